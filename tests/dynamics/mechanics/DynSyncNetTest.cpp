// The synchronisation's network side over a network table of the test's: the registration,
// the time-sync rhythm and member choice, the time-sync handler's measures, and state
// messages (bases, then shorter differences) carried back into the handlers.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "core/Debug.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/MechFrame.h"
#include "maths/Matrix.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{
struct Sent
{
    std::string type;
    const void *member;
    std::vector<uint8_t> bytes;
};

struct Registered
{
    std::string name;
    bzDynSyncHandler handler;
    int32_t size;
    uint8_t options;
    uint32_t minInterval;
};

// The test's network: its state and flags, members (id, flags), what was registered and sent.
struct FakeNet
{
    int32_t state = 3;
    uint32_t flags = 0;
    std::vector<std::pair<int32_t, uint32_t>> members;
    std::vector<Registered> registered;
    std::vector<Sent> sent;
    int32_t failSends = 0;
    int32_t failRegistration = 0;
};
FakeNet gNet;

const bzDynSyncNetwork kTable = {
    [] { return gNet.state; },
    [] { return gNet.flags; },
    [](const char *name, bzDynSyncHandler handler, int32_t size, uint8_t options,
       uint32_t minInterval)
    {
        if (gNet.failRegistration)
            return gNet.failRegistration;
        gNet.registered.push_back({name, handler, size, options, minInterval});
        return 0;
    },
    [](const char *type, const void *member, const uint8_t *message, int32_t length)
    {
        if (gNet.failSends)
            return gNet.failSends;
        gNet.sent.push_back({type, member, std::vector<uint8_t>(message, message + length)});
        return 0;
    },
    [](const void *after, int32_t *id, uint32_t *flags) -> const void *
    {
        size_t next =
            after ? static_cast<size_t>(static_cast<const std::pair<int32_t, uint32_t> *>(after) -
                                        gNet.members.data()) +
                        1
                  : 0;
        if (next >= gNet.members.size())
            return nullptr;
        *id = gNet.members[next].first;
        *flags = gNet.members[next].second;
        return &gNet.members[next];
    },
    [](const void *member)
    { return static_cast<const std::pair<int32_t, uint32_t> *>(member)->first; },
};

std::vector<std::string> gDebug;

class DynSyncNetTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        gNet = FakeNet{};
        gDebug.clear();
        bz_DynSync_Reset();
        bz_DynSync_SetNetwork(&kTable);
        previousSink_ = bz_Debug_SetTextSink([](const char *line) { gDebug.push_back(line); });
    }
    void TearDown() override
    {
        bz_Debug_SetTextSink(previousSink_);
        bz_DynSync_Shutdown();
        bz_DynSync_SetNetwork(nullptr);
        bz_DynSync_SetTimeSyncValue(0);
        bz_DynSync_Reset();
        MechTest::TearDown();
    }
    static int32_t Get32(const uint8_t *p)
    {
        int32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    // The handler registered under the type.
    static bzDynSyncHandler Handler(const std::string &type)
    {
        for (const Registered &r : gNet.registered)
            if (r.name == type)
                return r.handler;
        return nullptr;
    }
    // Every message sent so far handed to its type's handler (the loopback), then forgotten.
    static void Deliver()
    {
        std::vector<Sent> sent;
        sent.swap(gNet.sent);
        static const int sender = 1;
        for (Sent &s : sent)
            Handler(s.type)(&sender, s.bytes.data(), static_cast<int32_t>(s.bytes.size()));
    }
    bzLump *Synced(uint16_t id, bzV3 at)
    {
        bzLump *l = BodyLump();
        EXPECT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SYNCHRONISED), 0);
        MoveTo(l, at);
        EXPECT_EQ(bz_DynSync_SetId(l, nullptr, id), 0);
        return l;
    }
    bzDebugTextSink previousSink_ = nullptr;
};

TEST_F(DynSyncNetTest, InitRegistersTheFourTypesAndWithoutATableNothingIsSent)
{
    ASSERT_EQ(bz_DynSync_Init(), 0);
    ASSERT_EQ(gNet.registered.size(), 4u);
    // Name, handler, size, option byte and, for the states, 80 ms at least between sends.
    const Registered expected[] = {{"bzNmDynbase", bz_DynSync_OnDynBase, 6, 8, 80},
                                   {"Dyn Diff", bz_DynSync_OnDynDiff, 6, 8, 80},
                                   {"bzNmTimesync", bz_DynSync_OnTimeSync, 20, 12, 0},
                                   {"bzNmTimeadjustment", bz_DynSync_OnTimeAdjustment, 8, 8, 0}};
    for (size_t k = 0; k < 4; ++k)
    {
        SCOPED_TRACE(k);
        EXPECT_EQ(gNet.registered[k].name, expected[k].name);
        EXPECT_EQ(gNet.registered[k].handler, expected[k].handler);
        EXPECT_EQ(gNet.registered[k].size, expected[k].size);
        EXPECT_EQ(gNet.registered[k].options, expected[k].options);
        EXPECT_EQ(gNet.registered[k].minInterval, expected[k].minInterval);
    }
    const uint8_t m[8] = {};
    EXPECT_EQ(bz_DynSync_Send("bzNmTimeadjustment", m, 8), 0);
    EXPECT_EQ(gNet.sent.size(), 1u);

    // A failing registration is answered; without a table nothing registers or sends.
    bz_DynSync_Shutdown();
    gNet.failRegistration = 126;
    EXPECT_EQ(bz_DynSync_Init(), 126);
    EXPECT_EQ(bz_DynSync_Send("bzNmTimeadjustment", m, 8), BZ_DYNSYNC_NOT_REGISTERED);
    bz_DynSync_SetNetwork(nullptr);
    EXPECT_EQ(bz_DynSync_Init(), BZ_DYNSYNC_NOT_REGISTERED);
    EXPECT_EQ(bz_DynSync_NetworkState(), 0);
    EXPECT_EQ(bz_DynSync_SendStates(), 0);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
}

// Off the host one message goes to the host every 80 ms; on it the members are taken by the
// parity of their ids in turn, all of them when the call is 40 ms late, this machine's and
// leaving members never.
TEST_F(DynSyncNetTest, TimeSyncsKeepTheirRhythmAndChooseTheirMembers)
{
    VirtualCounter counter;
    ASSERT_EQ(bz_DynSync_Init(), 0);
    bz_Mech_SetTime(5000);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    ASSERT_EQ(gNet.sent.size(), 1u);
    EXPECT_EQ(gNet.sent[0].type, "bzNmTimesync");
    EXPECT_EQ(gNet.sent[0].member, nullptr);
    ASSERT_EQ(gNet.sent[0].bytes.size(), 20u);
    EXPECT_EQ(Get32(gNet.sent[0].bytes.data() + 4), static_cast<int32_t>(bz_GetMark()));
    EXPECT_EQ(Get32(gNet.sent[0].bytes.data() + 8), 5000);
    counter.AdvanceMs(79);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
    counter.AdvanceMs(1);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    EXPECT_EQ(gNet.sent.size(), 2u);
    gNet.failSends = 126;
    counter.AdvanceMs(80);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
    gNet.failSends = 0;

    // The host.
    gNet.sent.clear();
    gNet.flags = 1;
    gNet.members = {{0, 1}, {1, 0}, {2, 0}, {3, 0}, {4, 2}};
    auto Ids = []
    {
        std::vector<int32_t> ids;
        for (const Sent &s : gNet.sent)
            ids.push_back(static_cast<const std::pair<int32_t, uint32_t> *>(s.member)->first);
        gNet.sent.clear();
        return ids;
    };
    counter.AdvanceMs(80);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2}));
    counter.AdvanceMs(80);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 3}));
    counter.AdvanceMs(80 + 39);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{2}));
    counter.AdvanceMs(80 + 40);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    EXPECT_EQ(Ids(), (std::vector<int32_t>{1, 2, 3}));
    gNet.state = 2;
    counter.AdvanceMs(500);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
}

// Two machines' clocks through the handler: the echo of our own time gives the round trip,
// the time difference adds half of it to theirs, the least is kept, and the values travel back.
TEST_F(DynSyncNetTest, TheTimeSyncHandlerMeasuresTheRoundTripAndTheDifference)
{
    VirtualCounter counter;
    ASSERT_EQ(bz_DynSync_Init(), 0);
    const int sender = 1;
    auto Message = [](int32_t theirs, int32_t echo, int32_t value)
    {
        std::vector<uint8_t> m(20, 0);
        std::memcpy(m.data() + 8, &theirs, 4);
        std::memcpy(m.data() + 12, &echo, 4);
        std::memcpy(m.data() + 16, &value, 4);
        return m;
    };
    bz_Mech_SetTime(10000);
    std::vector<uint8_t> m = Message(10250, 0, -5000);
    bz_DynSync_OnTimeSync(&sender, m.data(), 19); // short: nothing
    bz_DynSync_OnTimeSync(nullptr, m.data(), 20); // no sender: nothing
    bzDynSyncMemberTime t{};
    ASSERT_EQ(bz_DynSync_MemberTime(0, &t), 0);
    EXPECT_EQ(t.heard, 0);
    bz_DynSync_OnTimeSync(&sender, m.data(), 20);
    ASSERT_EQ(bz_DynSync_MemberTime(0, &t), 0);
    EXPECT_EQ(t.heard, 1);
    EXPECT_FLOAT_EQ(t.roundTrip, 0.0f);
    EXPECT_FLOAT_EQ(t.timeDiff, 250.0f);
    EXPECT_EQ(t.echo, 10250);
    EXPECT_EQ(t.peerValue, -5000);
    ASSERT_FALSE(gDebug.empty());
    EXPECT_EQ(gDebug.back(), "time_diff 250.000000 min time diff 250.000000");

    // Our reply echoes their time; theirs comes back 40 ms after we sent ours.
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    ASSERT_EQ(gNet.sent.size(), 1u);
    EXPECT_EQ(Get32(gNet.sent[0].bytes.data() + 12), 10250);
    bz_Mech_SetTime(10040);
    m = Message(10270, 10000, 0);
    bz_DynSync_OnTimeSync(&sender, m.data(), 20);
    ASSERT_EQ(bz_DynSync_MemberTime(0, &t), 0);
    EXPECT_FLOAT_EQ(t.roundTrip, 40.0f);
    EXPECT_FLOAT_EQ(t.timeDiff, 10270.0f + 20.0f - 10040.0f);
    EXPECT_FLOAT_EQ(t.minTimeDiff, 250.0f);
    bz_Mech_SetTime(10120);       // mechanics times are whole steps of 40 ms
    m = Message(10200, 10100, 0); // a 20 ms trip: smoothed 3:1
    bz_DynSync_OnTimeSync(&sender, m.data(), 20);
    ASSERT_EQ(bz_DynSync_MemberTime(0, &t), 0);
    EXPECT_FLOAT_EQ(t.roundTrip, 35.0f);
    EXPECT_FLOAT_EQ(t.timeDiff, 10200.0f + 17.5f - 10120.0f);
    EXPECT_FLOAT_EQ(t.minTimeDiff, 97.5f);
    counter.AdvanceMs(80);
    gNet.sent.clear();
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
    ASSERT_EQ(gNet.sent.size(), 1u);
    const uint8_t *out = gNet.sent[0].bytes.data();
    EXPECT_EQ(out[2] | out[3] << 8, 35);
    EXPECT_EQ(Get32(out + 12), 10200);

    // A missing base lowers our value for the sender by 5000; each time sync gives 1000 back.
    bz_DynSync_SetTimeSyncValue(0);
    std::vector<uint8_t> diff(12, 0);
    diff[2] = 12;
    diff[3] = 9;
    bzLump *a = Synced(9, V(0, 0, 0));
    (void)a;
    bz_DynSync_OnDynDiff(&sender, diff.data(), 12);
    EXPECT_EQ(bz_DynSync_TimeSyncValue(), -5000);
    bz_DynSync_OnTimeSync(&sender, m.data(), 20);
    EXPECT_EQ(bz_DynSync_TimeSyncValue(), -4000);
    // On the host the sending member's own value goes down.
    gNet.flags = 1;
    const std::pair<int32_t, uint32_t> member{5, 0};
    bz_DynSync_OnDynDiff(&member, diff.data(), 12);
    ASSERT_EQ(bz_DynSync_MemberTime(5, &t), 0);
    EXPECT_EQ(t.value, -5000);
    EXPECT_EQ(bz_DynSync_TimeSyncValue(), -4000);
    EXPECT_EQ(bz_DynSync_MemberTime(33, &t), -1);
}

// An object sends a base, then differences shorter than it; carried back through the handlers
// (filed under the step the difference names) they put the body where the sender had it.
TEST_F(DynSyncNetTest, StatesGoAsABaseThenShorterDifferencesThatRebuildIt)
{
    ASSERT_EQ(bz_DynSync_Init(), 0);
    bzLump *a = Synced(7, V(1, 2, 3));
    // The step's one message, of the type; what arrives meanwhile is filed under the step.
    auto Step = [](uint32_t step, const char *type)
    {
        bz_Mech_SetTime(step);
        bz_DynSync_SetReceiveStep(static_cast<int32_t>(step));
        EXPECT_EQ(bz_DynSync_SendStates(), 1);
        EXPECT_EQ(gNet.sent.size(), 1u);
        EXPECT_EQ(gNet.sent.back().type, type);
        return gNet.sent.back().bytes;
    };
    const std::vector<uint8_t> base = Step(1000, "bzNmDynbase");
    ASSERT_EQ(base.size(), 5u + 32u + 4u);
    EXPECT_EQ(base[2], base.size());
    EXPECT_EQ(base[3], 7);
    EXPECT_EQ(base[4], BZ_DYNSYNC_SINGLE | BZ_DYNSYNC_EXTRA);
    EXPECT_EQ(Get32(base.data() + base.size() - 4), 1000);
    Deliver();

    MoveTo(a, V(1, 2, 3.5f));
    const std::vector<uint8_t> diff = Step(1040, "Dyn Diff");
    EXPECT_LT(diff.size(), base.size());
    EXPECT_EQ(diff[3], 7);
    EXPECT_EQ(diff[4], 1);
    EXPECT_EQ(Get32(diff.data() + 6), 1000); // the base's step
    Deliver();
    MoveTo(a, V(9, 9, 9));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 1e-3f);
    EXPECT_NEAR(WhereIs(a).z, 3.5f, 1e-3f);

    // A member that lacked a base gets bases until its value is back at 0.
    gNet.flags = 1;
    gNet.members = {{1, 0}};
    // The member reports its value for us; the next step's message goes out.
    auto After = [](int32_t value, uint32_t step)
    {
        std::vector<uint8_t> report(20, 0);
        std::memcpy(report.data() + 16, &value, 4);
        bz_DynSync_OnTimeSync(&gNet.members[0], report.data(), 20);
        bz_Mech_SetTime(step);
        EXPECT_EQ(bz_DynSync_SendStates(), 1);
        return gNet.sent.back().type;
    };
    EXPECT_EQ(After(-5000, 1080), "bzNmDynbase");
    EXPECT_EQ(After(0, 1120), "Dyn Diff");

    // The fill hook holds messages back; the default sends them.
    ASSERT_EQ(bz_DynSync_SetHooks(
                  2, nullptr, [](uint8_t *, int32_t) { return 0; }, nullptr),
              0);
    gNet.sent.clear();
    EXPECT_EQ(bz_DynSync_SendStates(), 0);
    EXPECT_TRUE(gNet.sent.empty());
    ASSERT_EQ(bz_DynSync_SetHooks(0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_DynSync_SendStates(), 1);
}

TEST_F(DynSyncNetTest, BuildersRefuseWhatDoesNotPair)
{
    bzLump *a = Synced(3, V(0, 0, 0));
    bzLump *b = Synced(4, V(0, 0, 0));
    bzLump *unnamed = BodyLump();
    uint8_t m[512], n[512], out[512];
    EXPECT_EQ(bz_DynSync_BuildBase(unnamed, 0, m, sizeof m), -1);
    EXPECT_EQ(bz_DynSync_BuildBase(a, 0, m, 40), -1); // 41 bytes needed
    const int32_t la = bz_DynSync_BuildBase(a, 0, m, sizeof m);
    const int32_t lb = bz_DynSync_BuildBase(b, 0, n, sizeof n);
    ASSERT_EQ(la, 41);
    ASSERT_EQ(lb, 41);
    EXPECT_EQ(bz_DynSync_BuildDiff(m, la, n, lb, 0, out, sizeof out), -1); // other object
    EXPECT_EQ(bz_DynSync_BuildDiff(m, la, m, la - 1, 0, out, sizeof out), -1);
    // Equal messages code to the header and five all-equal masks.
    EXPECT_EQ(bz_DynSync_BuildDiff(m, la, m, la, 0, out, sizeof out), 10 + 5);
    EXPECT_EQ(bz_DynSync_BuildDiff(m, la, m, la, 0, out, 12), -1);
    // Nothing equal: not shorter than the message.
    uint8_t other[512];
    for (int32_t k = 0; k < la; ++k)
        other[k] = static_cast<uint8_t>(m[k] ^ 0x55);
    other[3] = m[3];
    EXPECT_EQ(bz_DynSync_BuildDiff(m, la, other, la, 0, out, sizeof out), -1);
}

// On the host the default accept hook refuses a message older than the last taken.
TEST_F(DynSyncNetTest, TheHostsDefaultAcceptRefusesOlderStamps)
{
    ASSERT_EQ(bz_DynSync_Init(), 0);
    gNet.flags = 1;
    bzLump *a = Synced(2, V(0, 0, 0));
    uint8_t newer[64], older[64];
    MoveTo(a, V(5, 0, 0));
    const int32_t n = bz_DynSync_BuildBase(a, 2000, newer, sizeof newer);
    MoveTo(a, V(-5, 0, 0));
    ASSERT_EQ(bz_DynSync_BuildBase(a, 1000, older, sizeof older), n);
    const int sender = 1;
    bz_DynSync_SetReceiveStep(1);
    bz_DynSync_OnDynBase(&sender, newer, n);
    bz_DynSync_SetReceiveStep(2);
    bz_DynSync_OnDynBase(&sender, older, n);
    MoveTo(a, V(0, 0, 0));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 5.0f, 1e-3f);
}
} // namespace
