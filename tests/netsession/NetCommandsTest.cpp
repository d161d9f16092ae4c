/*
 * Tests the console commands that the net layer registers: their order and help text, the errors
 * printed when arguments or the run level are wrong, how Net_Show picks its mode, the ignore test,
 * and the guarantee test between two in-memory stacks. A last test checks that, under loss, each
 * guaranteed message ends either delivered or failed exactly once. The fixture resets command and
 * guarantee state around each test and calls bzNmNal_Init, and console output is captured so that
 * Run returns only what one command line printed. Tests that build their own Stacks select stack_
 * again before they end.
 */
#include "NetTestSupport.h"

#include "support/ClockVirtualCounter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace nettest;

namespace
{
class NetCommandsTest : public ::testing::Test
{
protected:
    // Resetting before bzNmNal_Init means commands are registered from a clean list; an ASSERT
    // failure here stops the test before its body runs.
    void SetUp() override
    {
        bzNm_ResetCommands();
        bzNm_GuaranteeReset();
        ASSERT_EQ(bzNmNal_Init(), 0);
    }
    void TearDown() override
    {
        bzNm_ResetCommands();
        bzNm_GuaranteeReset();
    }
    // The capture is cleared first, so the returned text belongs to this line alone; an empty
    // string means the command printed nothing.
    std::string Run(const char *line)
    {
        console_.Clear();
        bz_Console_ExecLine(line);
        return console_.Text();
    }
    // Members are built in this order and destroyed in reverse, so stack_ is created last and goes
    // first.
    KeepAlive keep_;
    ConsoleCapture console_;
    Stack stack_;
};

TEST_F(NetCommandsTest, TheTwentyOneCommandsAreRegisteredInOrder)
{
    const char *names[] = {"Net_EnumConnections",
                           "Net_StartConnection",
                           "Net_StopConnection",
                           "Net_EnumSessions",
                           "Net_CreateSession",
                           "Net_JoinSession",
                           "Net_LeaveSession",
                           "Net_CreatePlayer",
                           "Net_DestroyPlayer",
                           "Net_Players",
                           "Net_TraceLevel",
                           "Net_DumpState",
                           "Net_Test",
                           "Net_LostTime",
                           "Net_BundleDelay",
                           "Net_SyncInfo",
                           "Net_GuaranteeTest",
                           "Net_PortNumber",
                           "Net_BroadcastAddress",
                           "Net_Show",
                           "Net_RecordPacketContents"};
    // The block is located by the name of its first command and then checked as 21 consecutive
    // entries that all share the first one's kind.
    const bzConsoleState *c = bz_Console_GetState();
    int first = -1;
    for (int i = 0; i < c->commandCount; ++i)
        if (!std::strcmp(c->commands[i].name, names[0]))
            first = i;
    ASSERT_GE(first, 0);
    ASSERT_LE(first + 21, c->commandCount);
    for (int i = 0; i < 21; ++i)
    {
        EXPECT_STREQ(c->commands[first + i].name, names[i]);
        EXPECT_EQ(c->commands[first + i].kind, c->commands[first].kind);
    }
    // Entry 19 of the block is Net_Show.
    EXPECT_STREQ(c->commands[first + 19].help,
                 "Net_Show \"<name>\"\nShows net info.\n<name> can be off, delay, bandwidth, "
                 "packets");
    EXPECT_EQ(bzNmDd_TraceLevel(), 3);
    // A second initialisation registers nothing again.
    int count = c->commandCount;
    // Creating another Stack and initialising again must leave the count unchanged; stack_ is
    // selected afterwards so the fixture's stack is current again.
    Stack other;
    ASSERT_EQ(bzNmNal_Init(), 0);
    EXPECT_EQ(c->commandCount, count);
    stack_.Select();
}

TEST_F(NetCommandsTest, IndexCommandsNeedTheirListFirst)
{
    // A refused join leaves the run level at initialised.
    EXPECT_EQ(Run("Net_JoinSession 1"), "Error: You must use 'EnumSessions' first.\n");
    EXPECT_EQ(bzNmDd_RunLevel(), BZ_NM_LEVEL_INITIALISED);
    EXPECT_EQ(Run("Net_StartConnection 1"), "Error: You must use 'EnumConnections' first.\n");
    std::string listed = Run("Net_EnumConnections");
    // The list depends on the host, so both an empty result and a numbered entry starting at 1 are
    // accepted.
    EXPECT_TRUE(listed == "No available connections.\n" ||
                listed.rfind("1) WinSock: UDP/IP: ", 0) == 0)
        << listed;
    EXPECT_EQ(Run("Net_StartConnection"), "Error: Invalid args.\n");
    EXPECT_EQ(Run("Net_StartConnection x"), "Error: Invalid args.\n");
    // Indexes start at 1, so 0 is as invalid as 99.
    EXPECT_EQ(Run("Net_StartConnection 0"), "Error: Invalid connection index.\n");
    EXPECT_EQ(Run("Net_StartConnection 99"), "Error: Invalid connection index.\n");
    // Listing sessions needs a higher run level than a plain initialisation gives.
    EXPECT_EQ(Run("Net_EnumSessions"), "Error: DD: Invalid run-level.\n");
}

TEST_F(NetCommandsTest, TheShowModeIsChosenByTheFirstLetter)
{
    const struct
    {
        const char *line;
        int32_t mode;
    } rows[] = {{"Net_Show bandwidth", 3},
                {"Net_Show Bx", 3},
                {"Net_Show zzz", 3},
                {"Net_Show packets", 1},
                {"Net_Show D", 2},
                {"Net_Show OFF", 0},
                {"Net_Show", 0}};
    // The first letter picks the mode, case-insensitively: p gives 1, d gives 2, o or no argument
    // gives 0, and b or an unknown letter such as z gives 3; no row prints anything.
    for (const auto &row : rows)
    {
        EXPECT_EQ(Run(row.line), "");
        EXPECT_EQ(bzNmDd_GetShowMode(), row.mode) << row.line;
    }
}

TEST_F(NetCommandsTest, CommandsPrintTheirTexts)
{
    const struct
    {
        const char *line;
        const char *text;
    } rows[] = {
        {"Net_CreatePlayer Ann", "Error: DD: Invalid run-level.\n"},
        {"Net_CreatePlayer", "Invalid arguments.\n"},
        {"Net_DestroyPlayer", "Invalid arguments.\n"},
        {"Net_DestroyPlayer 3", "Error: DD: Invalid run-level.\n"},
        {"Net_CreateSession Square", "Invalid arguments.\n"},
        {"Net_CreateSession Square 4", "Error: DD: Invalid run-level.\n"},
        {"Net_Test", "Must specify at least the name of the test.\n"},
        {"Net_BundleDelay", "Delay = 0ms\n"},
        {"Net_BundleDelay 250", ""},
        {"Net_BundleDelay", "Delay = 250ms\n"},
        {"Net_PortNumber", "Port 50000\n"},
        {"Net_PortNumber 40123", ""},
        {"Net_PortNumber", "Port 40123\n"},
        {"Net_BroadcastAddress 127.0.0.1:4000", "Address:127.0.0.1:4000\n"},
        {"Net_BroadcastAddress", "Address:127.0.0.1:4000\n"},
        {"Net_TraceLevel 0", ""},
        {"Net_GuaranteeTest", "Invalid arguments.\n"},
        {"Net_StopConnection", "Error: DD: Invalid run-level.\n"},
    };
    // Rows run in order and depend on earlier rows: a setter prints nothing, and the bare command
    // that follows reports the value just set, e.g. 250 ms after "Net_BundleDelay 250".
    for (const auto &row : rows)
        EXPECT_EQ(Run(row.line), row.text) << row.line;
    EXPECT_EQ(bzNmDd_TraceLevel(), 3);
    // The dump opens with the header row, has a zeroed row for the built-in Guarantee Test type
    // and a Totals row, and then lists member states.
    std::string dump = Run("Net_DumpState");
    EXPECT_EQ(dump.rfind("Message class states:\n@Mname:                           #T:     #R:"
                         "     bT:     bR:     usR:    \n",
                         0),
              0u)
        << dump;
    EXPECT_NE(dump.find("@MGuarantee Test                  0       0       0       0       0"),
              std::string::npos);
    EXPECT_NE(dump.find("@M                       Totals:  0       0       0       0       \n"),
              std::string::npos);
    EXPECT_NE(dump.find("Member states:\n"), std::string::npos);
}

TEST_F(NetCommandsTest, TheIgnoreTestHoldsTraffic)
{
    // Net_Test ignore only acts on a running UDP connection, which also lets Net_StopConnection
    // succeed at the end.
    uint16_t port = FreePort();
    ASSERT_EQ(StartUdp(port, FreePort()), 0);
    EXPECT_EQ(Run("Net_Test ignore 300"), "");
    EXPECT_EQ(stack_.Get()->udp.holdBack, 300u);
    EXPECT_EQ(stack_.Get()->udp.holding, 1);
    EXPECT_EQ(Run("Net_StopConnection"), "Connection stopped.\n");
}

TEST_F(NetCommandsTest, TheGuaranteeTestRunsToItsTargetBetweenTwoMachines)
{
    // The stopped virtual counter moves only through AdvanceMs, so each round below takes exactly
    // 1 ms of the net layer's time.
    VirtualCounter counter(VirtualCounter::kStopped);
    counter.StartTimer();
    Stack a, b;
    b.Select();
    ASSERT_EQ(b.StartMemory(Ip(2, 50000)), 0);
    a.Select();
    ASSERT_EQ(a.StartMemory(Ip(1, 50000)), 0);
    // Pairing the lines makes each memory stack's output arrive at the other.
    Lines()[a.Get()].peer = b.Get();
    Lines()[b.Get()].peer = a.Get();
    bzNmAddress to = Ip(2, 50000);
    // The guarantee test sends to the broadcast address, so pointing it at b makes a the sender
    // and b the receiver.
    bz_NmUdp_SetBroadcastAddress(&to);
    std::string text = Run("Net_GuaranteeTest 1");
    EXPECT_EQ(text.rfind("Starting Guarantee Test\n", 0), 0u) << text;
    console_.Clear();
    bzNmGuaranteeStats stats = {};
    // At most 5000 rounds, 5 s of virtual time; each round flushes and pumps both stacks.
    for (int i = 0; i < 5000 && stats.done < BZ_NM_GUARANTEE_TARGET; ++i)
    {
        for (Stack *s : {&a, &b})
        {
            s->Select();
            ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
            ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        }
        counter.AdvanceMs(1);
        bzNm_GuaranteeStats(&stats);
    }
    // With no loss, all 800 messages are sent, received and confirmed once, with no duplicates or
    // failures.
    EXPECT_EQ(stats.sent, 800);
    EXPECT_EQ(stats.done, 800);
    EXPECT_EQ(stats.received, 800);
    EXPECT_EQ(stats.duplicates, 0);
    EXPECT_EQ(stats.failed, 0);
    const std::string &out = console_.Text();
    // Numbers run from 0 to 799, so "GT Done 800" never appears; the receive totals are printed at
    // 100 and 800.
    EXPECT_NE(out.find("GT Rec 0\n"), std::string::npos);
    EXPECT_NE(out.find("GT Done 0\n"), std::string::npos);
    EXPECT_NE(out.find("GT Rec 799\n"), std::string::npos);
    EXPECT_NE(out.find("GT Received 100 with 0 duplicates\n"), std::string::npos);
    EXPECT_NE(out.find("GT Received 800 with 0 duplicates\n"), std::string::npos);
    EXPECT_EQ(out.find("GT Done 800\n"), std::string::npos);
    // A number from 800 on is always new; one below that seen again is a duplicate.
    uint8_t message[8] = {8, 0, 8, 0, 0x20, 0x03, 0, 0};
    // Bytes 4 and 5 hold the number low byte first: 0x20 | 0x03 << 8 = 800.
    bzNmNotice n = {};
    n.size = 8;
    n.message = message;
    console_.Clear();
    bzNm_GuaranteeTestReceived(&n);
    bzNm_GuaranteeTestReceived(&n);
    // Number 5 was received during the run, so it is reported as a duplicate.
    message[4] = 5;
    message[5] = 0;
    bzNm_GuaranteeTestReceived(&n);
    EXPECT_EQ(console_.Text(), "GT Rec 800\nGT Rec 800\nGT Duplicate 5\n");
    // A failure notice prints the number from the same two bytes.
    bzNm_GuaranteeTestFailed(&n);
    EXPECT_NE(console_.Text().find("GT Failed 5\n"), std::string::npos);
    stack_.Select();
}

// Each list gathers the number carried by every delivered or failed notice, so a message that
// ended twice shows up twice.
std::vector<uint32_t> gDone, gLost;
void Done(const bzNmNotice *n)
{
    gDone.push_back(n->message[4] | (n->message[5] << 8));
}
void Lost(const bzNmNotice *n)
{
    gLost.push_back(n->message[4] | (n->message[5] << 8));
}

TEST_F(NetCommandsTest, UnderHeavyLossEveryMessageEndsDeliveredOrFailedNeverBoth)
{
    VirtualCounter counter(VirtualCounter::kStopped);
    counter.StartTimer();
    gDone.clear();
    gLost.clear();
    Stack a, b;
    bzNmMessageType t = {};
    // Both stacks register the type; id keeps the index from a, which is registered last and is
    // the sender.
    t.name = "Lossy";
    t.size = 8;
    t.flags = 1;
    t.onDelivered = Done;
    t.onFailed = Lost;
    int32_t id = 0;
    for (Stack *s : {&b, &a})
    {
        s->Select();
        ASSERT_EQ(s->StartMemory(Ip(s == &a ? 1 : 2, 50000)), 0);
        ASSERT_EQ(bzNmDd_RegisterType(&t), 0);
        id = bzNmDd_TypeCount() - 1;
        // The send-drop option is set to 50 on each stack, so traffic in both directions is
        // affected.
        bzNmDd_SetOption(50, BZ_NM_DD_SEND_DROP);
    }
    Lines()[a.Get()].peer = b.Get();
    Lines()[b.Get()].peer = a.Get();
    a.Select();
    bzNmAddress to = Ip(2, 50000);
    const int kMessages = 200;
    // The stacks are pumped after every 20th send, e.g. after i = 19 and i = 39, so sends never
    // pile up all at once.
    for (int i = 0; i < kMessages; ++i)
    {
        bzNmSendRecord r = {};
        r.type = static_cast<uint16_t>(id);
        r.style = BZ_NM_STYLE_ADDRESS;
        r.address = to;
        r.sendFlags = BZ_NM_SEND_GUARANTEED;
        ASSERT_EQ(bzNmDd_Send(&r), 0);
        r.message[4] = static_cast<uint8_t>(i);
        r.message[5] = static_cast<uint8_t>(i >> 8);
        if (i % 20 == 19)
        {
            for (Stack *s : {&a, &b})
            {
                s->Select();
                bzNmDd_Flush(BZ_NM_FLUSH_ALL);
                bzNmDd_Pump(nullptr);
            }
            a.Select();
        }
    }
    // Up to 120 s of virtual time in 5 ms steps, ending early once every message has reported one
    // end.
    for (int ms = 0; ms < 120000 && gDone.size() + gLost.size() < kMessages; ms += 5)
    {
        for (Stack *s : {&a, &b})
        {
            s->Select();
            ASSERT_EQ(bzNmDd_Flush(BZ_NM_FLUSH_ALL), 0);
            ASSERT_EQ(bzNmDd_Pump(nullptr), 0);
        }
        counter.AdvanceMs(5);
    }
    // at() throws on a number outside 0..199, and every message must have exactly one end, neither
    // none nor two.
    std::vector<int> ends(kMessages, 0);
    for (uint32_t n : gDone)
        ++ends.at(n);
    for (uint32_t n : gLost)
        ++ends.at(n);
    for (int i = 0; i < kMessages; ++i)
        EXPECT_EQ(ends[i], 1) << "message " << i;
    // More than 180 of the 200 must be delivered, not failed.
    EXPECT_GT(gDone.size(), kMessages * 9u / 10);
    a.Select();
    // More bundles than messages shows that resends took place.
    EXPECT_GT(a.Get()->dd.bundleCount, static_cast<uint32_t>(kMessages)) << "messages were resent";
    stack_.Select();
}
} // namespace
