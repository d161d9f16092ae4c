/*
 * Runs a host and a forked member process over UDP and checks that 1000 guaranteed messages, sent
 * through a filter that drops, duplicates and reorders datagrams, each arrive exactly once. The
 * host registers the Bulk type, creates the session and forks. It then waits for the join and for
 * pending guaranteed traffic to drain, turns on loss, and streams the messages within a sliding
 * window. Each message carries its index in bytes 4 and 5. The receive and delivery callbacks use
 * that index to count arrivals in gCounts and to mark acknowledgements in gDone. The child reports
 * its verdict only through its exit status, which the host decodes at the end.
 */
#include "NetTestSupport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace nettest;

namespace
{
constexpr int kMessages = 1000;
// Per-index arrival counts on the member side, sized to kMessages in Member before any traffic.
std::vector<int> gCounts;
int gDelivered, gFailed;

void OnBulk(const bzNmNotice *n)
{
    // The index is little-endian: index 300 is stored as bytes 44 and 1, giving 44 | 1 << 8 = 300.
    // Indices past the vector are ignored.
    uint32_t k = n->message[4] | (n->message[5] << 8);
    if (k < gCounts.size())
        ++gCounts[k];
}
// Host side: which indices have been acknowledged; the send loop finds the start of its window
// here.
std::vector<bool> gDone;
void OnBulkDelivered(const bzNmNotice *n)
{
    uint32_t k = n->message[4] | (n->message[5] << 8);
    if (k < gDone.size())
        gDone[k] = true;
    ++gDelivered;
}
void OnBulkFailed(const bzNmNotice *)
{
    ++gFailed;
}

int32_t RegisterBulk()
{
    bzNmMessageType t = {};
    t.name = "Bulk";
    t.size = 8;
    t.flags = 1;
    t.onReceived = OnBulk;
    t.onDelivered = OnBulkDelivered;
    t.onFailed = OnBulkFailed;
    if (bzNmDd_RegisterType(&t) != 0)
        return -1;
    // The new type is the last one registered, so its index is the count minus one; -1 tells the
    // caller registration failed.
    return bzNmDd_TypeCount() - 1;
}

void Lossy()
{
    // Affects only the current stack's filter, and is called only after joining, so the join
    // itself runs over a link without loss.
    FilterState &f = Filters()[bzgNmStack];
    // A fixed schedule whose first three datagrams are dropped, doubled and held back: every
    // run shows all three, however few datagrams its timing bundles the traffic into.
    f.random = std::mt19937(41u);
    f.dropPercent = 20;
    f.duplicatePercent = 10;
    f.reorderPercent = 20;
}

bool Before(std::chrono::steady_clock::time_point end)
{
    return std::chrono::steady_clock::now() < end;
}

// The member machine, in the child process: joins, then takes in what comes until all the
// messages are there and a little longer (so that resends meet their acknowledgements).
[[noreturn]] void Member(uint16_t hostPort)
{
    Stack stack;
    gCounts.assign(kMessages, 0);
    if (StartUdp(FreePort(), hostPort, FilterTable()) != 0 || RegisterBulk() < 0)
        _exit(10);
    bzNmSessionDesc desc = {};
    desc.host = Ip(1, hostPort);
    std::snprintf(desc.name, sizeof desc.name, "Two");
    bool joined = false;
    for (int attempt = 0; attempt < 5 && !joined; ++attempt)
        joined = bzNmNal_JoinSession(&desc) == 0;
    if (!joined)
        _exit(11);
    Lossy();
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    auto quietUntil = end;
    // Ends at the 40 s limit, or two seconds after every index has been counted; the quietUntil ==
    // end test arms that grace period only once.
    while (Before(end) && Before(quietUntil))
    {
        bzNmDd_Flush(BZ_NM_FLUSH_ALL);
        bzNmDd_Pump(nullptr);
        bool all = true;
        for (int c : gCounts)
            all = all && c >= 1;
        if (all && quietUntil == end)
            quietUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const FilterState &f = Filters()[bzgNmStack];
    // Exit codes 10 to 14 match the legend the host prints when it checks the status.
    if (f.dropped == 0 || f.duplicated == 0 || f.reordered == 0)
    {
        std::fprintf(stderr, "dropped %d duplicated %d reordered %d\n", f.dropped, f.duplicated,
                     f.reordered);
        _exit(14);
    }
    for (size_t k = 0; k < gCounts.size(); ++k)
        if (gCounts[k] != 1)
        {
            std::fprintf(stderr, "message %zu arrived %d times\n", k, gCounts[k]);
            _exit(gCounts[k] == 0 ? 12 : 13);
        }
    // _exit skips destructors and atexit handlers, so the child's copy of the test framework does
    // not report or tear down.
    _exit(0);
}

TEST(TwoProcessTest, AThousandGuaranteedMessagesArriveOnceEachUnderLoss)
{
    KeepAlive keep;
    Stack host;
    gDelivered = gFailed = 0;
    gDone.assign(kMessages, false);
    uint16_t port = FreePort();
    ASSERT_EQ(StartUdp(port, FreePort(), FilterTable()), 0);
    int32_t bulk = RegisterBulk();
    ASSERT_GE(bulk, 0);
    bzNmSessionDesc desc = {};
    std::snprintf(desc.name, sizeof desc.name, "Two");
    desc.maxPlayers = 4;
    ASSERT_EQ(bzNmNal_CreateSession(&desc), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        Member(port);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Before(end) && bzNmNal_MemberCount() < 2)
    {
        bzNmDd_Flush(BZ_NM_FLUSH_ALL);
        bzNmDd_Pump(nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bzNmMember *member = nullptr;
    // The member wanted is the record without the local flag, that is, the child.
    for (bzNmMember *m = bzNmNal_FirstMember(); m; m = bzNmNal_NextMember(m))
        if (!(m->flags & BZ_NM_MEMBER_LOCAL))
            member = m;
    if (!member)
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        FAIL() << "the member did not join";
    }
    // The join's own guaranteed messages settle first, so that only the bulk is in flight.
    end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Before(end) && bzNmDd_PendingGuaranteed() > 0)
    {
        bzNmDd_Flush(BZ_NM_FLUSH_ALL);
        bzNmDd_Pump(nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    Lossy();
    int sent = 0;
    end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (Before(end) && gDelivered + gFailed < kMessages)
    {
        // A receiver recognises a resend only among the last 32 serials it took from this
        // sender: the sender keeps every message in flight within 16 serials of the oldest
        // one not yet acknowledged, which leaves room for one reordered datagram.
        int oldest = 0;
        // Example: if indices 0 to 4 are acknowledged and 5 is not, oldest is 5 and sending goes
        // on while sent is below 21.
        while (oldest < kMessages && gDone[oldest])
            ++oldest;
        while (sent < kMessages && sent - oldest < 16)
        {
            bzNmSendRecord r = {};
            r.type = static_cast<uint16_t>(bulk);
            r.style = BZ_NM_STYLE_MEMBER;
            r.member = member;
            r.sendFlags = BZ_NM_SEND_GUARANTEED;
            ASSERT_EQ(bzNmDd_Send(&r), 0);
            // The index is written into the record's message after Send, in the layout OnBulk and
            // OnBulkDelivered read.
            r.message[4] = static_cast<uint8_t>(sent);
            r.message[5] = static_cast<uint8_t>(sent >> 8);
            ++sent;
        }
        bzNmDd_Flush(BZ_NM_FLUSH_ALL);
        bzNmDd_Pump(nullptr);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(gDelivered, kMessages);
    EXPECT_EQ(gFailed, 0);
    const FilterState &f = Filters()[bzgNmStack];
    EXPECT_GT(f.dropped, 0);
    EXPECT_GT(f.duplicated, 0);
    int status = 0;
    // Gives the child up to 60 s (600 polls of 100 ms) to finish its own loop before it is killed.
    for (int i = 0; i < 600 && waitpid(child, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (waitpid(child, &status, WNOHANG) == 0)
    {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the member ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 start, 11 join, 12 a message missing, 13 a message twice, 14 no loss shown";
    // Removes this stack's filter so that later tests run without loss.
    Filters().erase(bzgNmStack);
}
} // namespace
