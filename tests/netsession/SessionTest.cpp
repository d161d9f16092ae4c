#include "NetTestSupport.h"

#include "support/RawAllocFailure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

using namespace nettest;

namespace
{
struct Notices
{
    int sessionClosed = 0;
    int memberInfo = 0;
    int memberInfoState = -1;
    int playersCreated = 0;
    int playersDestroyed = 0;
    int membersJoined = 0;
    int membersLeft = 0;
};
std::map<bzNmStack *, Notices> gNotices;

void OnSessionClosed(const bzNmNotice *)
{
    ++gNotices[bzgNmStack].sessionClosed;
}
void OnMemberInfo(const bzNmNotice *n)
{
    ++gNotices[bzgNmStack].memberInfo;
    gNotices[bzgNmStack].memberInfoState = n->message[8];
}
void OnPlayerCreated(const bzNmNotice *)
{
    ++gNotices[bzgNmStack].playersCreated;
}
void OnPlayerDestroyed(const bzNmNotice *)
{
    ++gNotices[bzgNmStack].playersDestroyed;
}
void OnMemberJoined(const bzNmNotice *)
{
    ++gNotices[bzgNmStack].membersJoined;
}
void OnMemberLeft(const bzNmNotice *)
{
    ++gNotices[bzgNmStack].membersLeft;
}

class Machine : public UdpMachine
{
public:
    explicit Machine(uint16_t broadcastPort) : UdpMachine(broadcastPort)
    {
        bzNmDd_SetReceiveHandler(2, OnSessionClosed);
        bzNmDd_SetReceiveHandler(5, OnMemberInfo);
        bzNmDd_SetReceiveHandler(0, OnPlayerCreated);
        bzNmDd_SetReceiveHandler(1, OnPlayerDestroyed);
        bzNmDd_SetReceiveHandler(3, OnMemberJoined);
        bzNmDd_SetReceiveHandler(4, OnMemberLeft);
    }
    ~Machine() { gNotices.erase(Get()); }
    Notices &Heard() { return gNotices[Get()]; }
};

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override { bzNmDd_SetIdleHook(ServeOthers); }
    void TearDown() override
    {
        bzNmDd_SetIdleHook(nullptr);
        bzNm_SelectStack(nullptr);
    }
    int32_t Host(Machine &m, const char *name, uint16_t maxPlayers)
    {
        m.Use();
        bzNmSessionDesc desc = {};
        std::snprintf(desc.name, sizeof desc.name, "%s", name);
        desc.maxPlayers = maxPlayers;
        desc.maxMembers = 32;
        return bzNmNal_CreateSession(&desc);
    }
    int32_t Join(Machine &m)
    {
        m.Use();
        bzNmSessionList list = {};
        int32_t r = bzNmNal_EnumSessions(&list, 0);
        if (r != 0)
            return r;
        if (list.count != 1)
            return -1;
        return bzNmNal_JoinSession(&list.sessions[0]);
    }
    KeepAlive keep_;
};

// The first member as the dynamics synchronisation asks for it: 128 while the layer is not
// started (as in the game, which never starts it), none outside a session, then the session's
// first member.
TEST_F(SessionTest, TheFirstMemberIs128BeforeTheLayerStartsThenTheSessionsFirst)
{
    bzNmMember stale = {};
    bzNmMember *first = &stale;
    {
        Stack unstarted;
        EXPECT_EQ(bzNm_FirstMember(&first), 128);
        EXPECT_EQ(first, nullptr);
    }
    Machine h(FreePort());
    ASSERT_EQ(h.Result(), 0);
    h.Use();
    first = &stale;
    EXPECT_EQ(bzNm_FirstMember(&first), 0);
    EXPECT_EQ(first, nullptr);
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_NE(bzNmNal_FirstMember(), nullptr);
    EXPECT_EQ(bzNm_FirstMember(&first), 0);
    EXPECT_EQ(first, bzNmNal_FirstMember());
    EXPECT_EQ(bzNmNal_LeaveSession(), 0);
}

TEST_F(SessionTest, EnumeratingWithoutAHostEndsAfterASecondWithAnEmptyList)
{
    Machine a(FreePort());
    ASSERT_EQ(a.Result(), 0);
    a.Use();
    bzNmSessionList list = {};
    list.count = 5;
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(bzNmNal_EnumSessions(&list, 0), 0);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    EXPECT_EQ(list.count, 0);
    EXPECT_GE(ms, 990);
    EXPECT_LT(ms, 3000);
}

namespace
{
int gIdleCalls = 0;
// Waits for nothing: the first wait raises the stop flag, later ones are counted.
void RaiseStopOnce()
{
    if (gIdleCalls++ == 0)
        bzNmDd_SetOption(1, BZ_NM_DD_STOP);
}
} // namespace

TEST_F(SessionTest, EnumeratingEndsWhenTheStopFlagIsRaised)
{
    Machine a(FreePort());
    ASSERT_EQ(a.Result(), 0);
    a.Use();
    gIdleCalls = 0;
    bzNmDd_SetIdleHook(RaiseStopOnce);
    bzNmSessionList list = {};
    ASSERT_EQ(bzNmNal_EnumSessions(&list, 0), 0);
    bzNmDd_SetIdleHook(ServeOthers);
    // The pump looks at the flag before it waits again: one wait, then the end.
    EXPECT_EQ(gIdleCalls, 1);
    EXPECT_EQ(list.count, 0);
}

TEST_F(SessionTest, CreatingNeedsAConnectionAndAName)
{
    Stack bare;
    ASSERT_EQ(bzNmNal_Init(), 0);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "Square");
    EXPECT_EQ(bzNmNal_CreateSession(&desc), 127);
    Machine h(FreePort());
    ASSERT_EQ(h.Result(), 0);
    EXPECT_EQ(Host(h, "", 4), 129);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_CONNECTED);
    ASSERT_EQ(Host(h, "Square", 4), 0);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_SESSION);
    EXPECT_EQ(bzNmNal_IsHosting(), 1);
    EXPECT_EQ(bzNmNal_MemberCount(), 1);
    ASSERT_NE(bzNmNal_HostMember(), nullptr);
    EXPECT_EQ(bzNmNal_HostMember(), bzNmNal_LocalMember());
    EXPECT_EQ(bzNmNal_HostMember()->flags, BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_HOST);
    bzNmSessionDesc now = {};
    ASSERT_EQ(bzNmNal_GetSession(&now), 0);
    EXPECT_STREQ(now.name, "Square");
    EXPECT_EQ(now.maxPlayers, 4);
    char text[BZ_NM_SESSION_INFO_MAX + 1];
    bzNmNal_SessionInfoText(text, sizeof text);
    EXPECT_STREQ(text, "\\name\\Square\\players\\0\\max_players\\4\\members\\1\\max_members\\32");
}

// Joining needs a started connection of a local-network or dial-up link; without one the
// service is invalid.
TEST_F(SessionTest, JoiningWithoutAStartedConnectionIsAnInvalidService)
{
    Machine h(FreePort());
    ASSERT_EQ(h.Result(), 0);
    ASSERT_EQ(Host(h, "Square", 4), 0);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "Square");
    desc.host = Ip(1, h.Port());
    desc.maxPlayers = 4;
    {
        Stack bare;
        EXPECT_EQ(bzNmNal_JoinSession(&desc), 122) << "not initialised";
        ASSERT_EQ(bzNmNal_Init(), 0);
        EXPECT_EQ(bzNmNal_JoinSession(&desc), 122) << "initialised, no connection";
        EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_INITIALISED);
    }
    Machine a(h.Port());
    ASSERT_EQ(a.Result(), 0);
    a.Use();
    ASSERT_EQ(bzNmDd_StopConnection(), 0);
    EXPECT_EQ(bzNmNal_JoinSession(&desc), 122) << "connection stopped";
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 1);
}

namespace
{
int32_t TypeNamed(const char *name)
{
    for (int32_t id = 0; id < bzNmDd_TypeCount(); ++id)
        if (!std::strcmp(bzNmDd_GetType(id)->name, name))
            return id;
    return -1;
}
} // namespace

// The host notes the address of a machine that announces its join, and drops the note once
// that machine has joined.
TEST_F(SessionTest, TheHostNotesAPrejoinSenderUntilItJoins)
{
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    ASSERT_EQ(a.Result(), 0);
    ASSERT_EQ(Host(h, "Square", 8), 0);
    const bzNmAddress aAddress = Ip(1, a.Port());
    const bzNmAddress bAddress = Ip(1, b.Port());
    const bzNmAddress hostAddress = Ip(1, h.Port());
    a.Use();
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(TypeNamed("bzNmNalPrejoin"));
    r.style = BZ_NM_STYLE_ADDRESS;
    r.address = hostAddress;
    r.sendFlags = BZ_NM_SEND_GUARANTEED;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    RunAll(100);
    h.Use();
    EXPECT_EQ(bzNmNal_IsPendingJoiner(&aAddress), 1);
    EXPECT_EQ(bzNmNal_IsPendingJoiner(&bAddress), 0);
    EXPECT_EQ(bzNmNal_MemberCount(), 1) << "a note is not a member";
    ASSERT_EQ(Join(a), 0);
    RunAll(100);
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 2);
    EXPECT_EQ(bzNmNal_IsPendingJoiner(&aAddress), 0);
}

// The application hears of every member added or removed and every player lost: the host of
// itself at creation, a joiner of the host and itself, every machine of all it drops when it
// leaves or the session ends.
TEST_F(SessionTest, TheApplicationHearsOfMembersAtCreationJoiningLeavingAndTheEnd)
{
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    RunAll(50);
    EXPECT_EQ(h.Heard().membersJoined, 1);
    ASSERT_EQ(Join(a), 0);
    RunAll(100);
    ASSERT_EQ(Join(b), 0);
    RunAll(100);
    for (Machine *m : {&h, &a, &b})
    {
        m->Use();
        ASSERT_EQ(bzNmNal_MemberCount(), 3);
        EXPECT_EQ(m->Heard().membersJoined, 3);
    }
    a.Use();
    ASSERT_EQ(bzNmNal_CreatePlayer("Ann", 0), 0);
    RunAll(100);
    a.Use();
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    RunAll(150);
    EXPECT_EQ(a.Heard().membersLeft, 3) << "the host, the other member and itself";
    EXPECT_EQ(a.Heard().playersDestroyed, 1);
    for (Machine *m : {&h, &b})
    {
        EXPECT_EQ(m->Heard().membersLeft, 1);
        EXPECT_EQ(m->Heard().playersDestroyed, 1);
    }
    EXPECT_EQ(a.Heard().sessionClosed, 0) << "a member's leaving does not end the session";
    h.Use();
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    RunAll(150);
    EXPECT_EQ(h.Heard().membersLeft, 3);
    EXPECT_EQ(b.Heard().membersLeft, 3);
    EXPECT_EQ(b.Heard().sessionClosed, 1);
    EXPECT_EQ(h.Heard().sessionClosed, 1) << "the host's own application hears the end too";
    b.Use();
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_CONNECTED);
}

TEST_F(SessionTest, MachinesJoinUntilTheSessionIsFullAndLearnOfEachOther)
{
    Machine h(FreePort());
    ASSERT_EQ(h.Result(), 0);
    Machine a(h.Port()), b(h.Port()), c(h.Port());
    ASSERT_EQ(a.Result(), 0);
    ASSERT_EQ(Host(h, "Square", 3), 0);
    a.Use();
    bzNmSessionList list = {};
    ASSERT_EQ(bzNmNal_EnumSessions(&list, 0), 0);
    ASSERT_EQ(list.count, 1);
    EXPECT_STREQ(list.sessions[0].name, "Square");
    EXPECT_EQ(list.sessions[0].maxPlayers, 3);
    EXPECT_EQ(list.sessions[0].members, 1);
    EXPECT_EQ(list.sessions[0].host.data[3], h.Port() & 0xFF);
    ASSERT_EQ(bzNmNal_JoinSession(&list.sessions[0]), 0);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_SESSION);
    EXPECT_EQ(bzgNmStack->session.joinResult, 3);
    ASSERT_EQ(Join(b), 0);
    RunAll(100);
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 3);
    a.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 3) << "the first joiner learnt of the second";
    b.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 3);
    // Three members reach the maximum of three: the fourth is refused and stays connected.
    EXPECT_NE(Join(c), 0);
    c.Use();
    EXPECT_EQ(bzgNmStack->session.joinResult, 1);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_CONNECTED);
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 3);
}

TEST_F(SessionTest, PlayersAreAnnouncedAndTheThirtyThirdIsRefused)
{
    Machine h(FreePort());
    Machine a(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    h.Use();
    ASSERT_EQ(bzNmNal_CreatePlayer("Ann", 7), 0);
    a.Use();
    ASSERT_EQ(bzNmNal_CreatePlayer("Bob", 9), 0);
    RunAll(150);
    for (Machine *m : {&h, &a})
    {
        m->Use();
        EXPECT_EQ(bzNmNal_PlayerCount(), 2);
        bzNmPlayer *ann = nullptr, *bob = nullptr;
        bzNmPlayer *p = nullptr;
        ASSERT_EQ(bzNmNal_FirstPlayer(&p), 0);
        for (; p; bzNmNal_NextPlayer(p, &p))
        {
            if (!std::strcmp(p->name, "Ann"))
                ann = p;
            if (!std::strcmp(p->name, "Bob"))
                bob = p;
        }
        ASSERT_NE(ann, nullptr);
        ASSERT_NE(bob, nullptr);
        bool onHost = m == &h;
        EXPECT_EQ((ann->flags & BZ_NM_PLAYER_LOCAL) != 0, onHost);
        EXPECT_EQ((bob->flags & BZ_NM_PLAYER_LOCAL) != 0, !onHost);
        EXPECT_EQ(ann->owner, bzNmNal_HostMember());
        EXPECT_EQ(bob->user, onHost ? 9u : 9u) << "the owner and the host know the user value";
        EXPECT_EQ(m->Heard().playersCreated, 2);
    }
    h.Use();
    for (int i = 2; i < 32; ++i)
        ASSERT_EQ(bzNmNal_CreatePlayer("Extra", 0), 0) << i;
    EXPECT_EQ(bzNmNal_CreatePlayer("ThirtyThird", 0), 126);
    // Destroying one frees its id for the next.
    bzNmPlayer *p = nullptr;
    ASSERT_EQ(bzNmNal_FindPlayer(5, &p), 0);
    ASSERT_EQ(bzNmNal_DestroyPlayer(5), 0);
    EXPECT_EQ(bzNmNal_FindPlayer(5, &p), 33);
    EXPECT_EQ(bzNmNal_DestroyPlayer(40), 33);
    RunAll(50);
    h.Use();
    EXPECT_EQ(bzNmNal_CreatePlayer("Again", 0), 0);
    ASSERT_EQ(bzNmNal_FindPlayer(5, &p), 0);
    EXPECT_STREQ(p->name, "Again");
}

TEST_F(SessionTest, TheHostLeavingEndsTheSessionForTheOthers)
{
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    ASSERT_EQ(Join(b), 0);
    RunAll(100);
    h.Use();
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_CONNECTED);
    EXPECT_EQ(bzNmNal_MemberCount(), 0);
    RunAll(150);
    for (Machine *m : {&a, &b})
    {
        m->Use();
        EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_CONNECTED);
        EXPECT_EQ(bzNmNal_MemberCount(), 0);
        EXPECT_EQ(m->Heard().sessionClosed, 1);
        bzNmPlayer *p = nullptr;
        EXPECT_EQ(bzNmNal_FirstPlayer(&p), 127);
    }
}

namespace
{
// What a handler of the leaving host saw during its last pump.
struct LastPump
{
    int calls = 0;
    uint8_t localFlags = 0, remoteFlags = 0;
    bool sessionMessageKept = false;
};
LastPump gLastPump;
int32_t gLastPumpType = -1;

void SeeMembersWhileLeaving(const bzNmNotice *)
{
    ++gLastPump.calls;
    for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
        (m->flags & BZ_NM_MEMBER_LOCAL ? gLastPump.localFlags : gLastPump.remoteFlags) = m->flags;
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(gLastPumpType);
    r.style = BZ_NM_STYLE_SESSION;
    r.sendFlags = BZ_NM_SEND_GUARANTEED;
    gLastPump.sessionMessageKept = bzNmDd_Send(&r) == 0 && r.message != nullptr;
}
} // namespace

// A host that leaves has told its members the session is lost before its last pump: while
// that pump runs, it and they are marked leaving (flag bit 1), and a guaranteed message to the
// session is dropped at once, as nobody remains to take it.
TEST_F(SessionTest, WhileTheHostLeavesItAndItsMembersAreMarkedLeaving)
{
    Machine h(FreePort());
    Machine a(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    RunAll(100);
    h.Use();
    ASSERT_EQ(bzNmNal_MemberCount(), 2);
    bzNmMessageType t = {};
    t.name = "Watch";
    t.size = 8;
    t.flags = 1;
    t.onReceived = SeeMembersWhileLeaving;
    ASSERT_EQ(bzNmDd_RegisterType(&t), 0);
    gLastPumpType = bzNmDd_TypeCount() - 1;
    gLastPump = {};
    for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
        EXPECT_EQ(m->flags & BZ_NM_MEMBER_LEAVING, 0) << "nobody is leaving before";
    // A message to this machine, taken in by the leave's own pump.
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(gLastPumpType);
    r.style = BZ_NM_STYLE_LOOPBACK;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    ASSERT_EQ(gLastPump.calls, 1);
    EXPECT_EQ(gLastPump.localFlags, BZ_NM_MEMBER_LOCAL | BZ_NM_MEMBER_LEAVING | BZ_NM_MEMBER_HOST);
    EXPECT_EQ(gLastPump.remoteFlags & BZ_NM_MEMBER_LEAVING, BZ_NM_MEMBER_LEAVING);
    EXPECT_FALSE(gLastPump.sessionMessageKept);
    RunAll(150);
    a.Use();
    EXPECT_EQ(a.Heard().sessionClosed, 1) << "the member was still told";
}

TEST_F(SessionTest, AMemberLeavingIsRemovedEverywhere)
{
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    ASSERT_EQ(Join(b), 0);
    RunAll(100);
    a.Use();
    ASSERT_EQ(bzNmNal_CreatePlayer("Ann", 0), 0);
    RunAll(100);
    b.Use();
    EXPECT_EQ(bzNmNal_PlayerCount(), 1);
    a.Use();
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    RunAll(150);
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 2);
    EXPECT_EQ(bzNmNal_PlayerCount(), 0);
    b.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 2);
    EXPECT_EQ(bzNmNal_PlayerCount(), 0);
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_SESSION);
}

namespace
{
struct Parcels
{
    int received = 0, delivered = 0, failed = 0;
};
std::map<bzNmStack *, Parcels> gParcels;

int32_t RegisterParcel()
{
    bzNmMessageType t = {};
    t.name = "Parcel";
    t.size = 8;
    t.flags = 1;
    t.onReceived = [](const bzNmNotice *) { ++gParcels[bzgNmStack].received; };
    t.onDelivered = [](const bzNmNotice *) { ++gParcels[bzgNmStack].delivered; };
    t.onFailed = [](const bzNmNotice *) { ++gParcels[bzgNmStack].failed; };
    return bzNmDd_RegisterType(&t) == 0 ? bzNmDd_TypeCount() - 1 : -1;
}
} // namespace

// Guaranteed messages still waiting for a member that leaves fail when it leaves: the next
// machine to join takes the departed member's id and must not be sent what was meant for it.
TEST_F(SessionTest, MessagesWaitingForAMemberThatLeavesFailAndNeverReachTheNextJoiner)
{
    gParcels.clear();
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    h.Use();
    const int32_t parcel = RegisterParcel();
    b.Use();
    ASSERT_EQ(RegisterParcel(), parcel);
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    RunAll(100);
    // The member leaves; the host has not yet read its word of it.
    a.Use();
    bzNmDd_SetIdleHook(nullptr);
    ASSERT_EQ(bzNmNal_LeaveSession(), 0);
    bzNmDd_SetIdleHook(ServeOthers);
    h.Use();
    ASSERT_EQ(bzNmNal_MemberCount(), 2);
    bzNmMember *leaving = nullptr;
    for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
        if (!(m->flags & BZ_NM_MEMBER_LOCAL))
            leaving = m;
    ASSERT_NE(leaving, nullptr);
    const int32_t leavingId = leaving->id;
    for (uint8_t style : {BZ_NM_STYLE_MEMBER, BZ_NM_STYLE_SESSION})
    {
        bzNmSendRecord r = {};
        r.type = static_cast<uint16_t>(parcel);
        r.style = style;
        r.member = leaving;
        r.sendFlags = BZ_NM_SEND_GUARANTEED;
        ASSERT_EQ(bzNmDd_Send(&r), 0);
    }
    // The host takes in the leave before it sends anything.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (bzNmNal_MemberCount() == 2 && std::chrono::steady_clock::now() < end)
    {
        ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(bzNmNal_MemberCount(), 1);
    EXPECT_EQ(gParcels[h.Get()].failed, 2);
    ASSERT_EQ(Join(b), 0);
    RunAll(1000);
    b.Use();
    ASSERT_NE(bzNmNal_LocalMember(), nullptr);
    EXPECT_EQ(bzNmNal_LocalMember()->id, leavingId) << "the newcomer has the departed id";
    EXPECT_EQ(gParcels[b.Get()].received, 0);
    EXPECT_EQ(gParcels[h.Get()].failed, 2);
    EXPECT_EQ(gParcels[h.Get()].delivered, 0);
    h.Use();
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 0);
}

TEST_F(SessionTest, ASilentMemberIsReportedOnce)
{
    Machine h(FreePort());
    Machine a(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    RunAll(50);
    // The joiner falls silent; only the host runs on.
    std::erase(Machines(), a.Get());
    h.Use();
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
    while (std::chrono::steady_clock::now() < end)
    {
        bzNmDd_Flush(BZ_NM_FLUSH_ALL);
        bzNmDd_Pump(nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(h.Heard().memberInfo, 1);
    EXPECT_EQ(h.Heard().memberInfoState, BZ_NM_MEMBER_SILENT);
    Machines().push_back(a.Get());
}

TEST_F(SessionTest, TheThirtyThirdMemberIsRefused)
{
    Machine h(FreePort());
    ASSERT_EQ(Host(h, "Crowd", 100), 0);
    std::vector<std::unique_ptr<Machine>> joiners;
    for (int i = 0; i < 32; ++i)
    {
        joiners.push_back(std::make_unique<Machine>(h.Port()));
        ASSERT_EQ(joiners.back()->Result(), 0);
        bool last = i == 31;
        // Joined straight from the host's address, without the second-long enumeration.
        joiners.back()->Use();
        bzNmSessionDesc desc = {};
        desc.host = Ip(1, h.Port());
        std::snprintf(desc.name, sizeof desc.name, "Crowd");
        EXPECT_EQ(bzNmNal_JoinSession(&desc) == 0, !last) << "joiner " << i;
        RunAll(5);
    }
    joiners.back()->Use();
    EXPECT_EQ(bzgNmStack->session.joinResult, 1);
    h.Use();
    EXPECT_EQ(bzNmNal_MemberCount(), 32);
}
} // namespace

namespace
{
void BigPairs(int32_t (*addPair)(const char *, const char *))
{
    std::string value(600, 'v');
    for (int i = 0; i < 5; ++i)
        addPair("extra", value.c_str());
}

TEST(SessionWireTest, TheSessionInformationAlwaysFitsInOnePacket)
{
    KeepAlive keep;
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    bzNmSessionDesc desc = {};
    std::memset(desc.name, 'n', sizeof desc.name - 1);
    desc.maxPlayers = 4;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    bzNmNal_SetSessionInfoHook(BigPairs);
    char text[BZ_NM_SESSION_INFO_MAX + 1];
    int32_t length = bzNmNal_SessionInfoText(text, sizeof text);
    EXPECT_EQ(length, static_cast<int32_t>(std::strlen(text)));
    EXPECT_LE(4 + length + 1, 1300 - 16) << "start, text and terminator fit behind the header";
    EXPECT_EQ(std::string(text).find("\\extra\\"), std::string(text).rfind("\\extra\\"))
        << "one 600-byte pair fits, a second does not";
    // Asked by another machine, the host answers with the whole text in one message.
    std::vector<uint8_t> ask = Header();
    ask.insert(ask.end(), {12, 0, 4, 0});
    FinishLength(ask);
    Line().inbox.push_back({ask, Ip(1, 50000), Ip(2, 50000)});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
    ASSERT_FALSE(Line().sent.empty());
    const std::vector<uint8_t> &answer = Line().sent.back().bytes;
    ASSERT_EQ(answer.size(), 16u + 4u + length + 1u);
    EXPECT_EQ(answer[16], 13) << "bzNmNalSessioninfo";
    EXPECT_EQ(std::memcmp(answer.data() + 20, text, length + 1), 0);
    bzNmNal_SetSessionInfoHook(nullptr);
}

TEST(SessionWireTest, TextsFromTheWireAreBoundedAndTerminated)
{
    KeepAlive keep;
    Stack s;
    ASSERT_EQ(s.StartMemory(Ip(1, 50000)), 0);
    // A session information text without a terminator, and one with a name longer than a name.
    std::vector<uint8_t> info = Header();
    std::string text = "\\name\\" + std::string(200, 'x') + "\\max_players\\99999";
    uint32_t size = 4 + static_cast<uint32_t>(text.size());
    info.insert(info.end(), {13, 0, static_cast<uint8_t>(size), 0});
    info.insert(info.end(), text.begin(), text.end());
    FinishLength(info);
    bzgNmStack->session.found.count = 0;
    Line().inbox.push_back({info, Ip(1, 50000), Ip(2, 50000)});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    ASSERT_EQ(bzgNmStack->session.found.count, 1);
    const bzNmSessionDesc &found = bzgNmStack->session.found.sessions[0];
    EXPECT_EQ(std::strlen(found.name), 127u);
    EXPECT_EQ(found.maxPlayers, 65535);

    // A member's player announcement with a name and an address text that run to their ends.
    bzNmSessionDesc desc = {};
    desc.host = Ip(2, 50000);
    bzgNmStack->dd.runLevel = BZ_NM_LEVEL_SESSION; // as if joined: the host is a member
    bzNmMember host = {};
    host.flags = BZ_NM_MEMBER_HOST;
    host.address = desc.host;
    bzgNmStack->session.members = &host;
    bzgNmStack->session.host = &host;
    bzgNmStack->session.memberCount = 1;
    std::vector<uint8_t> create = Header();
    std::vector<uint8_t> message(164, 'y');
    message[0] = 14; // bzNmNalCreateplayer
    message[1] = 0;
    message[2] = 164;
    message[4] = 4; // the host's
    message[157] = 3;
    create.insert(create.end(), message.begin(), message.end());
    FinishLength(create);
    Line().inbox.push_back({create, Ip(1, 50000), desc.host});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    bzNmPlayer *p = nullptr;
    ASSERT_EQ(bzNmNal_FindPlayer(3, &p), 0);
    EXPECT_EQ(std::strlen(p->name), 127u);
    EXPECT_EQ(p->owner, &host);
    // A player id beyond the 32 is refused.
    create[16 + 157] = 40;
    Line().inbox.push_back({create, Ip(1, 50000), desc.host});
    ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
    EXPECT_EQ(bzNmNal_PlayerCount(), 1);
    bzgNmStack->session.members = nullptr;
    bzgNmStack->session.host = nullptr;
    bzgNmStack->session.memberCount = 0;
    bzNmNal_DropAll();
}
} // namespace

namespace
{
std::map<bzNmStack *, int> gTakenIn;
int gDeliveredToAll = 0, gFailedNews = 0;
void OnFailedNews(const bzNmNotice *)
{
    ++gFailedNews;
}
void OnTakenIn(const bzNmNotice *)
{
    ++gTakenIn[bzgNmStack];
}
void OnDeliveredToAll(const bzNmNotice *)
{
    ++gDeliveredToAll;
}
int32_t RegisterNews()
{
    bzNmMessageType t = {};
    t.name = "News";
    t.size = 8;
    t.flags = 1;
    t.onReceived = OnTakenIn;
    t.onDelivered = OnDeliveredToAll;
    t.onFailed = OnFailedNews;
    int32_t r = bzNmDd_RegisterType(&t);
    return r == 0 ? bzNmDd_TypeCount() - 1 : -r;
}
} // namespace

// A guaranteed message to the whole session is complete only when every remote member has
// acknowledged it: with one of two members not answering it stays in the resend ring, and
// it is delivered once that member takes it in.
TEST_F(SessionTest, AGuaranteedSessionMessageWaitsForEveryMembersAcknowledgement)
{
    gTakenIn.clear();
    gDeliveredToAll = 0;
    gFailedNews = 0;
    Machine h(FreePort());
    Machine a(h.Port()), b(h.Port());
    ASSERT_EQ(Host(h, "Square", 8), 0);
    ASSERT_EQ(Join(a), 0);
    ASSERT_EQ(Join(b), 0);
    RunAll(100);
    int32_t type = -1;
    for (Machine *m : {&h, &a, &b})
    {
        m->Use();
        ASSERT_EQ(bzNmNal_MemberCount(), 3);
        type = RegisterNews();
        ASSERT_GE(type, 0);
    }
    // The second joiner stops reading its socket.
    std::erase(Machines(), b.Get());
    h.Use();
    bzNmSendRecord r = {};
    r.type = static_cast<uint16_t>(type);
    r.style = BZ_NM_STYLE_SESSION;
    r.sendFlags = BZ_NM_SEND_GUARANTEED;
    ASSERT_EQ(bzNmDd_Send(&r), 0);
    ASSERT_NE(r.message, nullptr);
    RunAll(400);
    EXPECT_EQ(gTakenIn[a.Get()], 1);
    EXPECT_EQ(gTakenIn[b.Get()], 0);
    h.Use();
    EXPECT_EQ(gDeliveredToAll, 0) << "one member's acknowledgement is not enough";
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 1);
    // It reads again: the resends reach it, it takes the message in once and answers.
    Machines().push_back(b.Get());
    for (int i = 0; i < 20 && gDeliveredToAll == 0; ++i)
        RunAll(100);
    EXPECT_EQ(gTakenIn[b.Get()], 1);
    EXPECT_EQ(gTakenIn[a.Get()], 1);
    h.Use();
    EXPECT_EQ(gDeliveredToAll, 1);
    EXPECT_EQ(gFailedNews, 0);
    EXPECT_EQ(bzNmDd_PendingGuaranteed(), 0);
}

// Memory that runs out while the session layer registers its types fails the start with 128 and
// leaves nothing half-made: a later start succeeds with one transport table installed, and the
// transport chain, which the connection enumeration and the shut-down walk, has an end.
TEST(SessionStartTest, AStartThatRanOutOfMemoryCanBeRepeated)
{
    int registrationFailures = 0;
    for (int succeeding = 0; succeeding < 400; ++succeeding)
    {
        Stack stack;
        RawAllocFailure failure(succeeding);
        const int32_t first = bzNmNal_Init();
        failure.Restore();
        if (first == 0)
            break;
        registrationFailures += first == BZ_ERROR_INVALID_MESSAGE_CLASS;
        ASSERT_EQ(bzNmNal_Init(), 0) << succeeding;
        int tables = 0;
        for (bzNmNalTransport *t = bz_NmNal_CurrentTransport(); t && tables < 4; t = t->previous)
            ++tables;
        EXPECT_EQ(tables, 1) << succeeding;
        EXPECT_EQ(bzNmDd_TypeCount(), 25) << "nine types of the layer below and sixteen";
        bzNmConnection *list = nullptr;
        if (tables != 1)
            bz_NmUdp_Table()->previous = nullptr; // lets the stack's shut-down end
        else
            EXPECT_EQ(bz_NmNal_EnumConnections(PD_FAMILY_IP, &list), 0);
        bz_NmNal_FreeConnections(list);
    }
    EXPECT_GT(registrationFailures, 0) << "memory ran out during the registrations at least once";
}

namespace
{
// A table put in front of the driver that notes the session leaving and the address texts
// asked of it, and writes its texts in brackets so that a print shows which table wrote it.
struct Noted
{
    int leaves = 0;
    int texts = 0;
};
Noted gNoted;
int32_t NotedLeave()
{
    ++gNoted.leaves;
    return bz_NmUdp_Table()->leaveSession();
}
int32_t NotedText(char *buffer, int32_t size, const bzNmAddress *address)
{
    ++gNoted.texts;
    char inner[32];
    int32_t r = bz_NmUdp_Table()->addressToText(inner, sizeof inner, address);
    if (r == 0)
        std::snprintf(buffer, static_cast<size_t>(size), "<%s>", inner);
    return r;
}
} // namespace

// Data distribution calls through the table of the connection it started: with a table pushed
// in front of the driver, a new source's address is printed in that table's words, and
// stopping the connection leaves the session through it.
TEST_F(SessionTest, APushedTransportTableCarriesTheLeavingAndTheAddressTexts)
{
    bzNmNalTransport noted = *bz_NmUdp_Table();
    noted.shutDown = nullptr; // the driver behind it is shut down once, by its own table
    noted.leaveSession = NotedLeave;
    noted.addressToText = NotedText;
    noted.previous = nullptr;
    gNoted = {};
    const uint16_t hostPort = FreePort();
    Stack hostStack;
    ASSERT_EQ(bzNmNal_Init(), 0);
    bz_NmNal_PushTransport(&noted);
    ASSERT_EQ(bz_NmNal_CurrentTransport(), &noted);
    ASSERT_EQ(StartUdp(hostPort, hostPort, &noted), 0);
    Machines().push_back(hostStack.Get());
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "%s", "Front");
    desc.maxPlayers = 8;
    desc.maxMembers = 8;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    ConsoleCapture console;
    {
        Machine a(hostPort);
        ASSERT_EQ(Join(a), 0);
        const std::string printed = "New address:<127.0.0.1:" + std::to_string(a.Port()) + ">\n";
        EXPECT_NE(console.Text().find(printed), std::string::npos) << console.Text();
        EXPECT_GT(gNoted.texts, 0);
        hostStack.Select();
        EXPECT_EQ(gNoted.leaves, 0);
        ASSERT_EQ(bzNmDd_StopConnection(), 0);
        EXPECT_EQ(gNoted.leaves, 1) << "the session is left through the pushed table";
        EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_INITIALISED);
        EXPECT_EQ(bzNmNal_MemberCount(), 0);
    }
    std::erase(Machines(), hostStack.Get());
}
