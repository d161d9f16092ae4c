// The synchronisation's network side over a network table of the test's: the registration,
// the time-sync rhythm and member choice, the time-sync handler's measures, and state
// messages (bases, then shorter differences) carried back into the handlers.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "RawAllocFailure.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "dynamics/controller/DynPool.h"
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
    // The object's state as a base message, stamped, handed to the registered handler under the
    // receive step.
    static void ReceiveBase(bzLump *l, int32_t stamp, int32_t step)
    {
        uint8_t m[BZ_DYNSYNC_MESSAGE_ROOM];
        const int32_t n = bz_DynSync_BuildBase(l, stamp, m, sizeof m);
        ASSERT_GT(n, 0);
        static const int sender = 1;
        bz_DynSync_SetReceiveStep(step);
        bzDynSyncHandler handler = Handler("bzNmDynbase");
        (handler ? handler : bz_DynSync_OnDynBase)(&sender, m, n);
    }
    // Buffers of the message pool in use; -1 without a pool.
    static int64_t BuffersUsed()
    {
        const bzDynPool *pool = bz_DynSync_MessagePool();
        return pool ? static_cast<int64_t>(pool->used) : -1;
    }
    // Whether any of the object's three received messages is filed.
    static bool Filed(bzLump *l)
    {
        bzDynSyncInfo info{};
        EXPECT_EQ(bz_DynSync_GetInfo(l, &info), 1);
        for (const int32_t step : info.priorities)
            if (step >= 0)
                return true;
        return false;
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

// The host's first time sync, at 0 ms of the real-time clock, is not late (its time was 0):
// it goes to the members of one id parity, the next to the others.
TEST_F(DynSyncNetTest, TheHostsFirstTimeSyncInTimeGoesToOneParity)
{
    VirtualCounter counter;
    ASSERT_EQ(bz_DynSync_Init(), 0);
    gNet.flags = 1;
    gNet.members = {{1, 0}, {2, 0}, {3, 0}, {4, 0}};
    std::vector<int32_t> ids[2];
    for (std::vector<int32_t> &sent : ids)
    {
        EXPECT_EQ(bz_DynSync_SendTimeSync(), 1);
        for (const Sent &s : gNet.sent)
            sent.push_back(static_cast<const std::pair<int32_t, uint32_t> *>(s.member)->first);
        gNet.sent.clear();
        counter.AdvanceMs(80);
    }
    ASSERT_EQ(ids[0].size(), 2u);
    EXPECT_EQ(ids[0][0] % 2, ids[0][1] % 2);
    ASSERT_EQ(ids[1].size(), 2u);
    EXPECT_NE(ids[1][0] % 2, ids[0][0] % 2);
    EXPECT_EQ(ids[1][0] % 2, ids[1][1] % 2);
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
// The start makes the pool of received-message buffers: 512 bytes each, 16 in the first block,
// growing by 2; a second start keeps it, and a start whose registration fails leaves none.
TEST_F(DynSyncNetTest, InitMakesThePoolOfMessageBuffers)
{
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    const bzDynPool *pool = bz_DynSync_MessagePool();
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->recordSize, 512u);
    EXPECT_EQ(pool->capacity, 16u);
    EXPECT_EQ(pool->growCount, 2u);
    EXPECT_EQ(pool->used, 0u);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    EXPECT_EQ(bz_DynSync_MessagePool(), pool);
    EXPECT_EQ(pool->capacity, 16u);

    bz_DynSync_Shutdown();
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
    gNet.failRegistration = 126;
    EXPECT_EQ(bz_DynSync_Init(), 126);
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
}

// Without memory for the pool the start returns 14 and registers no type: no handler can be
// reached, and nothing can be sent.
TEST_F(DynSyncNetTest, AStartWithoutMemoryForThePoolReturns14AndRegistersNothing)
{
    {
        RawAllocFailure failing;
        EXPECT_EQ(bz_DynSync_Init(), 14);
        EXPECT_GT(RawAllocFailure::Calls(), 0);
    }
    EXPECT_TRUE(gNet.registered.empty());
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
    const uint8_t m[8] = {};
    EXPECT_EQ(bz_DynSync_Send("bzNmTimeadjustment", m, 8), BZ_DYNSYNC_NOT_REGISTERED);
    // With memory back the start goes through.
    ASSERT_EQ(bz_DynSync_Init(), 0);
    EXPECT_EQ(gNet.registered.size(), 4u);
    EXPECT_NE(bz_DynSync_MessagePool(), nullptr);
}

// An object takes its three buffers from the pool with its first message and keeps them for
// the next; the pool grows by 2 when its 16 are not enough.
TEST_F(DynSyncNetTest, AnObjectTakesItsThreeBuffersWithItsFirstMessage)
{
    ASSERT_EQ(bz_DynSync_Init(), 0);
    std::vector<bzLump *> objects;
    for (uint16_t id = 1; id <= 6; ++id)
        objects.push_back(Synced(id, V(static_cast<float>(id), 0, 0)));
    EXPECT_EQ(BuffersUsed(), 0) << "none before a message";
    EXPECT_FALSE(Filed(objects[0]));
    struct Row
    {
        size_t object;
        int64_t used;
        uint32_t capacity;
    };
    const Row rows[] = {{0, 3, 16},  {0, 3, 16},  {1, 6, 16}, {2, 9, 16},
                        {3, 12, 16}, {4, 15, 16}, {5, 18, 18}};
    int32_t step = 100;
    for (const Row &row : rows)
    {
        SCOPED_TRACE(step);
        ReceiveBase(objects[row.object], step, step);
        EXPECT_TRUE(Filed(objects[row.object]));
        EXPECT_EQ(BuffersUsed(), row.used);
        EXPECT_EQ(bz_DynSync_MessagePool()->capacity, row.capacity);
        step += 40;
    }
    MoveTo(objects[5], V(0, 9, 0));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 6);
    EXPECT_NEAR(WhereIs(objects[5]).x, 6.0f, 1e-3f);
    EXPECT_NEAR(WhereIs(objects[5]).y, 0.0f, 1e-3f);
}

// An object that goes gives its buffers back: its body destroyed, its record forgotten, or
// every record dropped.
TEST_F(DynSyncNetTest, AnObjectThatGoesGivesItsBuffersBack)
{
    ASSERT_EQ(bz_DynSync_Init(), 0);
    bzLump *a = Synced(1, V(1, 0, 0)), *b = Synced(2, V(2, 0, 0)), *c = Synced(3, V(3, 0, 0));
    for (bzLump *l : {a, b, c})
        ReceiveBase(l, 100, 100);
    ASSERT_EQ(BuffersUsed(), 9);
    ASSERT_EQ(bz_Mech_DestroyElement(a, 1), 0);
    EXPECT_EQ(BuffersUsed(), 6);
    bz_DynSync_Forget(b);
    EXPECT_EQ(BuffersUsed(), 3);
    bz_DynSync_Reset();
    EXPECT_EQ(BuffersUsed(), 0);
    EXPECT_EQ(bz_DynSync_MessagePool()->capacity, 16u);
}

// The shut-down takes every object's buffers back and frees the pool, leaving the heap as it
// was before the start; the objects keep their ids, and the next start serves them anew.
TEST_F(DynSyncNetTest, ShutdownGivesEveryBufferBackAndFreesThePool)
{
    bzLump *a = Synced(1, V(1, 0, 0)), *b = Synced(2, V(2, 0, 0));
    bzMemStats before{}, after{};
    bz_Mem_GetStats(&before);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    for (bzLump *l : {a, b})
        ReceiveBase(l, 100, 100);
    ASSERT_EQ(BuffersUsed(), 6);
    bz_DynSync_Shutdown();
    bz_Mem_GetStats(&after);
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_FALSE(Filed(a));
    EXPECT_FALSE(Filed(b));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 0) << "their messages went with the buffers";
    EXPECT_EQ(bz_DynSync_FindById(1), a);

    ASSERT_EQ(bz_DynSync_Init(), 0);
    EXPECT_EQ(BuffersUsed(), 0);
    ReceiveBase(a, 200, 200);
    EXPECT_EQ(BuffersUsed(), 3);
    MoveTo(a, V(0, 0, 0));
    EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
    EXPECT_NEAR(WhereIs(a).x, 1.0f, 1e-3f);
}

// A message whose object cannot have its buffers is dropped whole with 14: no pool at all, or
// a pool with one buffer left that cannot grow (the one buffer goes back). Nothing of it
// reaches the accept hook, the catching-up or the body, and no buffer stays taken; the same
// message is kept once the pool can serve it.
TEST_F(DynSyncNetTest, AMessageThatCannotBeKeptIsDroppedWholeWith14)
{
    struct Case
    {
        const char *name;
        bool start;      // the pool made
        int32_t holders; // objects that took their buffers before
        bool failing;    // memory runs out
    };
    const Case cases[] = {{"no pool", false, 0, false}, {"pool full", true, 5, true}};
    static int32_t accepted;
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        bz_DynSync_Shutdown();
        bz_DynSync_Reset();
        if (k.start)
        {
            ASSERT_EQ(bz_DynSync_Init(), 0);
        }
        for (int32_t h = 0; h < k.holders; ++h)
            ReceiveBase(Synced(static_cast<uint16_t>(10 + h), V(0, 0, 0)), 100, 100);
        bz_DynSync_ApplyReceived();
        EXPECT_EQ(bz_DynSync_StepsToCatchUp(2000), k.holders ? 4 : 0); // clears the mark
        const int64_t used = BuffersUsed();
        EXPECT_EQ(used, k.start ? 3 * k.holders : -1); // 15 of the first block's 16
        bzLump *a = Synced(1, V(5, 6, 7));
        uint8_t m[BZ_DYNSYNC_MESSAGE_ROOM];
        const int32_t n = bz_DynSync_BuildBase(a, 900, m, sizeof m);
        ASSERT_GT(n, 0);
        MoveTo(a, V(0, 0, 0));
        accepted = 0;
        // An accept hook that counts what reaches it (a start puts the defaults back).
        auto Counting = []
        {
            return bz_DynSync_SetHooks(2, nullptr, nullptr,
                                       [](bzLump *, const uint8_t *, int32_t)
                                       {
                                           ++accepted;
                                           return 1;
                                       });
        };
        ASSERT_EQ(Counting(), 0);
        static const int sender = 1;
        bz_DynSync_SetReceiveStep(1880);
        {
            RawAllocFailure failing;
            if (!k.failing)
                failing.Restore();
            bzgLastError = BZ_ERROR_NONE;
            bz_DynSync_OnDynBase(&sender, m, n);
            EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
        }
        EXPECT_EQ(accepted, 0);
        EXPECT_EQ(BuffersUsed(), used);
        EXPECT_FALSE(Filed(a));
        EXPECT_EQ(bz_DynSync_StepsToCatchUp(2000), 0);
        EXPECT_EQ(bz_DynSync_ApplyReceived(), 0);
        EXPECT_EQ(WhereIs(a).x, 0.0f);

        if (!k.start)
        {
            ASSERT_EQ(bz_DynSync_Init(), 0);
            ASSERT_EQ(Counting(), 0);
        }
        bz_DynSync_OnDynBase(&sender, m, n);
        EXPECT_EQ(accepted, 1);
        EXPECT_EQ(BuffersUsed(), (k.start ? used : 0) + 3);
        EXPECT_TRUE(Filed(a));
        EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
        EXPECT_NEAR(WhereIs(a).x, 5.0f, 1e-3f);
        ASSERT_EQ(bz_DynSync_SetHooks(0, nullptr, nullptr, nullptr), 0);
    }
}
} // namespace
