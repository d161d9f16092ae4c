// The synchronisation over the real network session: a host and a member on UDP loopback, each
// a network stack of its own in this process (sharing the one dynamics world), with the
// network calls the game lends the dynamics. The types register on both machines, clock
// readings go from the host to the member and back, and a body's state goes out as a base and
// then as a difference and puts the body back where it was sent from.
#include "support/MechTestSupport.h"
#include "netsession/NetTestSupport.h"

#include "core/Error.h"
#include "dynamics/DynServices.h"
#include "dynamics/Dynamics.h"
#include "game/shell/NetworkSync.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <vector>

using namespace nettest;

namespace
{
// What the game's network calls hand a handler: the last message and how many came.
std::vector<uint8_t> gArrived;
int32_t gArrivals = 0;
void Capture(const void *, const uint8_t *message, int32_t length)
{
    gArrived.assign(message, message + length);
    ++gArrivals;
}

class NetworkSyncTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        bz_DynSync_Reset();
        NetworkSync_Install();
        // The dynamics' entries in the physics' table, as the engine's start installs them.
        physics_ = bzgPhysDynamics;
        bz_Dyn_InstallServices();
        bzNmDd_SetIdleHook(ServeOthers);
    }
    void TearDown() override
    {
        bzNmDd_SetIdleHook(nullptr);
        bzNm_SelectStack(nullptr);
        bzgPhysDynamics = physics_;
        bz_DynSync_Shutdown();
        bz_DynSync_SetNetwork(nullptr);
        bz_DynSync_SetTimeSyncValue(0);
        bz_DynSync_Reset();
        MechTest::TearDown();
    }
    // The host makes a session and the member joins it.
    static void StartSession(UdpMachine &host, UdpMachine &member)
    {
        host.Use();
        bzNmSessionDesc desc = {};
        std::snprintf(desc.name, sizeof desc.name, "%s", "Sync");
        desc.maxPlayers = 4;
        desc.maxMembers = 4;
        ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
        member.Use();
        bzNmSessionList list = {};
        ASSERT_EQ(bzNmNal_EnumSessions(&list, 0), 0);
        ASSERT_EQ(list.count, 1);
        ASSERT_EQ(bzNmNal_JoinSession(&list.sessions[0]), 0);
        RunAll(100);
        host.Use();
        ASSERT_EQ(bzNmNal_MemberCount(), 2);
    }
    KeepAlive keep_;
    bzPhysDynamicsServices physics_ = {};
};

TEST_F(NetworkSyncTest, ClocksAndStatesTravelBetweenAHostAndAMemberOnLoopback)
{
    // Outside a session nothing is sent.
    EXPECT_EQ(bz_DynSync_NetworkState(), 0);
    EXPECT_EQ(bz_DynSync_SendTimeSync(), 0);
    // The physics asks the dynamics whether a session runs: the same answer.
    ASSERT_NE(bzgPhysDynamics.networkSession, nullptr);
    EXPECT_EQ(bzgPhysDynamics.networkSession(), 0);

    UdpMachine host(FreePort());
    ASSERT_EQ(host.Result(), 0);
    UdpMachine member(host.Port());
    ASSERT_EQ(member.Result(), 0);
    host.Use();
    // Connected, with no session made yet: the network layer already gives a session record,
    // and the physics rounds its rotations from then on.
    ASSERT_EQ(bzNm_GetSessionInfo(nullptr), 0);
    EXPECT_EQ(bzgPhysDynamics.networkSession(), 1);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "%s", "Sync");
    desc.maxPlayers = 4;
    desc.maxMembers = 4;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    EXPECT_EQ(bz_DynSync_NetworkState(), 3);
    EXPECT_EQ(bz_DynSync_SessionFlags(), 1u);
    EXPECT_EQ(bzgPhysDynamics.networkSession(), 1);
    member.Use();
    bzNmSessionList list = {};
    ASSERT_EQ(bzNmNal_EnumSessions(&list, 0), 0);
    ASSERT_EQ(list.count, 1);
    ASSERT_EQ(bzNmNal_JoinSession(&list.sessions[0]), 0);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    EXPECT_EQ(bz_DynSync_NetworkState(), 3);
    EXPECT_EQ(bz_DynSync_SessionFlags(), 0u);
    RunAll(100);
    const int32_t memberId = bzNmNal_LocalMember()->id;
    host.Use();
    ASSERT_EQ(bzNmNal_MemberCount(), 2);

    // The host's clock reading reaches the member (filed as its host's, index 0) ...
    bz_Mech_SetTime(4000);
    ASSERT_EQ(bz_DynSync_SendTimeSync(), 1);
    RunAll(100);
    bzDynSyncMemberTime t{};
    member.Use();
    ASSERT_EQ(bz_DynSync_MemberTime(0, &t), 0);
    EXPECT_EQ(t.heard, 1);
    EXPECT_EQ(t.echo, 4000);
    // ... and the member's comes back to the host under the member's id, echoing the host's.
    bz_Mech_SetTime(4040);
    ASSERT_EQ(bz_DynSync_SendTimeSync(), 1);
    RunAll(100);
    host.Use();
    ASSERT_EQ(bz_DynSync_MemberTime(memberId, &t), 0);
    EXPECT_EQ(t.heard, 1);
    EXPECT_EQ(t.echo, 4040);
    EXPECT_FLOAT_EQ(t.roundTrip, 40.0f); // sent at 4000, its echo back at 4040

    // A body's state: a base, then a difference against it, each put back into the body.
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SYNCHRONISED), 0);
    ASSERT_EQ(bz_DynSync_SetId(a, nullptr, 12), 0);
    const bzV3 sent[2] = {V(1, 2, 3), V(1, 2, 4.5f)};
    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        MoveTo(a, sent[k]);
        const uint32_t step = 4080 + 40u * static_cast<uint32_t>(k);
        host.Use();
        bz_Mech_SetTime(step);
        bz_DynSync_SetReceiveStep(static_cast<int32_t>(step));
        ASSERT_EQ(bz_DynSync_SendStates(), 1);
        RunAll(100);
        MoveTo(a, V(-7, -7, -7));
        EXPECT_EQ(bz_DynSync_ApplyReceived(), 1);
        EXPECT_NEAR(WhereIs(a).y, sent[k].y, 1e-3f);
        EXPECT_NEAR(WhereIs(a).z, sent[k].z, 1e-3f);
    }
    // The first went as a base, the second as a difference.
    host.Use();
    auto Sent = [](const char *name)
    {
        for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
            if (std::strcmp(bzNmDd_GetType(id)->name, name) == 0)
                return static_cast<int32_t>(bzNmDd_GetType(id)->sent);
        return -1;
    };
    EXPECT_EQ(Sent("bzNmDynbase"), 1);
    EXPECT_EQ(Sent("Dyn Diff"), 1);
    // The states' types were registered with 80 ms at least between two sends, the clocks'
    // with none.
    const std::pair<const char *, uint32_t> intervals[] = {
        {"bzNmDynbase", 80}, {"Dyn Diff", 80}, {"bzNmTimesync", 0}, {"bzNmTimeadjustment", 0}};
    for (const auto &[name, interval] : intervals)
    {
        int32_t found = 0;
        for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
            if (std::strcmp(bzNmDd_GetType(id)->name, name) == 0)
            {
                EXPECT_EQ(bzNmDd_GetType(id)->minInterval, interval) << name;
                ++found;
            }
        EXPECT_EQ(found, 1) << name;
    }
    member.Use();
    bzNmNal_LeaveSession();
    host.Use();
    bzNmNal_LeaveSession();
}

// Messages from a member to its host through the game's network calls: every byte the
// synchronisation wrote from byte 2 on arrives as it was sent, with the length sent, also from
// 256 bytes on, where the layer's header takes bytes 2-3 for a two-byte size and the
// synchronisation keeps its length byte and object id there. A message longer than the largest
// the synchronisation keeps (512 bytes) is refused.
TEST_F(NetworkSyncTest, MessagesOfEverySizeArriveAsTheyWereSent)
{
    const bzDynSyncNetwork *net = NetworkSync_Install();
    UdpMachine host(FreePort());
    ASSERT_EQ(host.Result(), 0);
    UdpMachine member(host.Port());
    ASSERT_EQ(member.Result(), 0);
    StartSession(host, member);
    // A name of the synchronisation's own, which the game's four handler rows always hold.
    for (UdpMachine *m : {&host, &member})
    {
        m->Use();
        ASSERT_EQ(net->registerType("bzNmTimeadjustment", Capture, 8, 8, 0), 0);
    }
    for (const int32_t length : {8, 255, 256, 300, 512})
    {
        SCOPED_TRACE(length);
        std::vector<uint8_t> sent(static_cast<size_t>(length));
        for (size_t k = 0; k < sent.size(); ++k)
            sent[k] = static_cast<uint8_t>(k * 7 + 1);
        sent[2] = static_cast<uint8_t>(length); // the length byte, its low byte from 256 on
        sent[3] = 0xA5;                         // where the synchronisation's object id goes
        gArrived.clear();
        gArrivals = 0;
        member.Use();
        ASSERT_EQ(net->send("bzNmTimeadjustment", nullptr, sent.data(), length), 0);
        RunAll(100);
        EXPECT_EQ(gArrivals, 1);
        ASSERT_EQ(gArrived.size(), sent.size());
        EXPECT_TRUE(std::equal(sent.begin() + 2, sent.end(), gArrived.begin() + 2));
    }
    member.Use();
    std::vector<uint8_t> longer(513);
    EXPECT_EQ(net->send("bzNmTimeadjustment", nullptr, longer.data(), 513),
              BZ_ERROR_PARAMETER_OUT_OF_RANGE);
    // The synchronisation's own handler again, for the tests after this one.
    host.Use();
    EXPECT_EQ(net->registerType("bzNmTimeadjustment", bz_DynSync_OnTimeAdjustment, 8, 8, 0), 0);
    member.Use();
    bzNmNal_LeaveSession();
    host.Use();
    bzNmNal_LeaveSession();
}

// The game keeps the handlers of four message type names. A fifth is refused with the layer's
// code for a full table (14) and registered nowhere, so that no type is sent and received
// without a handler; a name already held takes a new handler still. The install starts the
// table afresh, whatever the tests before this one registered.
TEST_F(NetworkSyncTest, AFifthTypeNameIsRefusedBeforeTheLayerTakesIt)
{
    Stack stack;
    ASSERT_EQ(bzNmDd_Init(), 0);
    const bzDynSyncNetwork *net = NetworkSync_Install();
    for (const char *name : {"Sync A", "Sync B", "Sync C", "Sync D"})
        ASSERT_EQ(net->registerType(name, Capture, 8, 8, 0), 0) << name;
    const int32_t types = bzNmDd_TypeCount();
    bzgLastError = 0;
    EXPECT_EQ(net->registerType("Sync E", Capture, 8, 8, 0), 14);
    EXPECT_EQ(bzgLastError, 14);
    EXPECT_EQ(bzNmDd_TypeCount(), types);
    for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
        EXPECT_STRNE(bzNmDd_GetType(id)->name, "Sync E");
    EXPECT_EQ(net->registerType("Sync B", Capture, 8, 8, 0), 0);
}

// The developer's Net_SyncInfo, installed with the game's network table, shows the
// synchronisation's figures of the car driven here ("Local") or of the copy the host drives
// ("Host"): when the last message was filed, the three kept messages' time stamps and receive
// steps, and the frame the last stamp fell in.
TEST_F(NetworkSyncTest, SyncInfoPrintsTheFiguresOfTheLocalCarAndOfTheHostsCopy)
{
    bzNm_RegisterCommands();
    // The start that makes the pool the received messages are kept in; its types register
    // only with a started layer (an unstarted one refuses them with 128).
    Stack stack;
    EXPECT_EQ(bz_DynSync_Init(), 128);
    ASSERT_EQ(bzNmDd_Init(), 0);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    ConsoleCapture console;
    bzLump *mine = BodyLump(), *hosts = BodyLump();
    for (bzLump *l : {mine, hosts})
        ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SYNCHRONISED), 0);
    bzDynVehicle *driven = bz_DynVehicle_Alloc(mine);
    bzDynVehicle *copy = bz_DynVehicle_Alloc(hosts);
    ASSERT_TRUE(driven && copy);
    driven->driven = 1;
    ASSERT_EQ(bz_DynSync_SetId(mine, nullptr, 3), 0);
    ASSERT_EQ(bz_DynSync_SetId(hosts, nullptr, 9), 0);
    auto Run = [&console](const char *line)
    {
        console.Clear();
        bz_Console_ExecLine(line);
        return console.Text();
    };
    // Nothing received yet for the car driven here.
    EXPECT_EQ(Run("Net_SyncInfo 1"), "Local\nDynTime = -1\nMessage Times = 0,0,0\n"
                                     "Priorities = -1,-1,-1\nColl Time = -1,\n");
    // Four messages for the host's copy: the fourth replaces the one of the lowest step.
    const int32_t stamps[4] = {1000, 1040, 1080, 1120};
    for (int32_t k = 0; k < 4; ++k)
    {
        uint8_t m[64] = {};
        uint8_t flags = 0;
        const int32_t n = HierarchyToBuffer(bz_Mech_Body(hosts), m + 5, 40, &flags);
        ASSERT_EQ(n, 32);
        std::memcpy(m + 5 + n, &stamps[k], 4);
        m[2] = static_cast<uint8_t>(5 + n + 4);
        m[3] = 9;
        m[4] = static_cast<uint8_t>(flags | BZ_DYNSYNC_EXTRA);
        bz_Mech_SetTime(static_cast<uint32_t>(2000 + 40 * k));
        bz_DynSync_SetReceiveStep(4 + k);
        bz_DynSync_OnDynBase(&console, m, m[2]);
    }
    // The frame of the last stamp.
    bz_Mech_SetTime(1120);
    bz_DynSync_StampFrame();
    EXPECT_EQ(Run("Net_SyncInfo 0"), "Host\nDynTime = 2120\nMessage Times = 1120,1040,1080\n"
                                     "Priorities = 7,5,6\nColl Time = 1120,\n");
    // Six frames on, the ring of six no longer holds the frame of the last stamp.
    for (int i = 0; i < 6; ++i)
    {
        bz_Mech_SetTime(static_cast<uint32_t>(3000 + 40 * i));
        bz_DynSync_StampFrame();
    }
    EXPECT_NE(Run("Net_SyncInfo 0").find("Coll Time = -1,\n"), std::string::npos);
    // Without a car driven elsewhere there is nothing to show.
    bz_DynVehicle_Destroy(copy);
    EXPECT_EQ(Run("Net_SyncInfo 0"), "");
    bz_DynVehicle_Destroy(driven);
}
} // namespace
