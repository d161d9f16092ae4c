// The score server against slow, idle, half-closing and hostile clients, at its limits of
// connections and of stored rows, and killed in the middle of a burst of uploads.
#include "ScoreServerFixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

int ElapsedMs(Clock::time_point since)
{
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

bool SendAll(int fd, const std::string &text)
{
    for (size_t sent = 0; sent < text.size();)
    {
        const ssize_t n = send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// How often a header line stands in an answer's head.
int HeaderLines(const std::string &headers, const std::string &line)
{
    int count = 0;
    for (size_t at = headers.find("\r\n" + line + "\r\n"); at != std::string::npos;
         at = headers.find("\r\n" + line + "\r\n", at + 1))
        ++count;
    const size_t last = headers.rfind("\r\n" + line);
    if (last != std::string::npos && last + 2 + line.size() == headers.size())
        ++count;
    return count;
}

std::string MailBody(const std::string &subject)
{
    return "cmd=send_mail&subject=" + subject + "&body_html=" + Wire_EncodeLetters("<p>r</p>") +
           "&body_text=" + Wire_EncodeLetters("r");
}

// Opens a database file on its own, outside the server.
sqlite3 *OpenDatabase(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 5000);
    return db;
}

// The first column of the first row of a query with an optional blob bound to ?1.
std::string QueryText(sqlite3 *db, const char *sql, const std::string *blob = nullptr)
{
    sqlite3_stmt *s = nullptr;
    std::string out = "(no row)";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        return sqlite3_errmsg(db);
    if (blob)
        sqlite3_bind_blob(s, 1, blob->data(), static_cast<int>(blob->size()), SQLITE_STATIC);
    if (sqlite3_step(s) == SQLITE_ROW)
        out = reinterpret_cast<const char *>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return out;
}
} // namespace

using ClientsAndLimitsTest = ScoreServerFixture;

// A few hundred connections that send a request a byte every 300 ms, or nothing, hold no
// worker: pages and uploads beside them are answered at once. The slow ones are answered 408
// at the request deadline, the silent ones closed without an answer.
TEST_F(ClientsAndLimitsTest, SlowAndIdleClientsLeaveOrdinaryRequestsAnswered)
{
    ScoreServerOptions o = Options();
    o.readTimeoutMs = 1000; // room for a late byte of the slow clients' on a loaded machine
    Restart(o);
    constexpr int kSlow = 160, kIdle = 160, kDeadlineMs = 5000;
    const std::string slowRequest = PostRequest("/score.aspx", ScoreBody(SampleRun(30)));
    const Clock::time_point connected = Clock::now();
    std::vector<int> slow, idle;
    for (int i = 0; i < kSlow + kIdle; ++i)
    {
        const int fd = ConnectLoopback(port_);
        ASSERT_GE(fd, 0);
        (i < kSlow ? slow : idle).push_back(fd);
    }
    std::atomic<bool> done{false};
    std::thread dripper(
        [&]
        {
            for (size_t i = 0; i < 30 && !done; ++i)
            {
                for (int fd : slow)
                    send(fd, slowRequest.data() + i, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                const Clock::time_point next = connected + std::chrono::milliseconds(300 * (i + 1));
                while (!done && Clock::now() < next)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });

    // Ordinary requests beside them, pages and uploads by turns, for as long as the slow
    // clients surely last.
    std::vector<int> pageMs;
    int slowestMs = 0, uploads = 0;
    for (int i = 0; i < 12 && ElapsedMs(connected) < kDeadlineMs - 1500; ++i)
    {
        const Clock::time_point start = Clock::now();
        const bool upload = i % 3 == 2;
        const RawAnswer a = upload ? Post("/score.aspx", ScoreBody(SampleRun(40 + i))) : Get("/");
        const int ms = ElapsedMs(start);
        EXPECT_EQ(a.status, 200) << i;
        uploads += upload && a.status == 200;
        if (!upload)
            pageMs.push_back(ms);
        slowestMs = std::max(slowestMs, ms);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GE(pageMs.size(), 2u);
    std::sort(pageMs.begin(), pageMs.end());
    // The best page time against the 100 ms asked for (the load program gives the figures of
    // a build without sanitizers); the median and the slowest with room for a loaded machine.
    // A worker held by a slow client would hold a request for the 5,000 ms of the deadline.
    EXPECT_LT(pageMs.front(), 100);
    EXPECT_LT(pageMs[pageMs.size() / 2], 500);
    EXPECT_LT(slowestMs, 2500);

    // The slow clients are cut off at the deadline, not before, with a 408 that says why.
    int timedOut = 0;
    for (int fd : slow)
    {
        const RawAnswer a = ReadAnswer(fd, 8000);
        timedOut += a.status == 408 && a.closed &&
                    a.body == "error: the request was not whole within 5000 ms\n" &&
                    HeaderLines(a.headers, "X-Content-Type-Options: nosniff") == 1;
        close(fd);
    }
    const int slowMs = ElapsedMs(connected);
    EXPECT_EQ(timedOut, kSlow);
    EXPECT_GE(slowMs, kDeadlineMs - 100);
    EXPECT_LT(slowMs, kDeadlineMs + 6000);
    int silentlyClosed = 0;
    for (int fd : idle)
    {
        const RawAnswer a = ReadAnswer(fd, 100);
        silentlyClosed += a.closed && a.status == 0 && a.headers.empty();
        close(fd);
    }
    EXPECT_EQ(silentlyClosed, kIdle);
    done = true;
    dripper.join();
    EXPECT_EQ(Runs(), uploads); // the ordinary uploads alone
}

TEST_F(ClientsAndLimitsTest, IdleAndKeptAliveConnectionsAreClosedPromptly)
{
    // Nothing sent: closed after the read time-out (500 ms), without an answer.
    int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    Clock::time_point start = Clock::now();
    RawAnswer a = ReadAnswer(fd, 5000);
    int ms = ElapsedMs(start);
    close(fd);
    EXPECT_TRUE(a.closed);
    EXPECT_EQ(a.status, 0);
    EXPECT_GE(ms, 400);
    EXPECT_LT(ms, 2500);

    // A client that would keep the connection: answered and closed at once.
    fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    start = Clock::now();
    ASSERT_TRUE(SendAll(fd, "GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive\r\n\r\n"));
    a = ReadAnswer(fd, 5000);
    ms = ElapsedMs(start);
    close(fd);
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(HeaderLines(a.headers, "Connection: close"), 1) << a.headers;
    EXPECT_TRUE(a.closed);
    EXPECT_LT(ms, 2000);
}

TEST_F(ClientsAndLimitsTest, EveryRefusalHasItsCodeAndTextAndChangesNoRows)
{
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string upload = ScoreBody(SampleRun(50));
    auto post = [&](const std::string &path, const std::string &lines, const std::string &body)
    {
        return "POST " + path + " HTTP/1.0\r\n" + lines +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    auto headerLines = [](int n)
    {
        std::string lines;
        for (int i = 0; i < n; ++i)
            lines += "X-Line-" + std::to_string(i) + ": " + std::to_string(i) + "\r\n";
        return lines;
    };
    const struct
    {
        const char *what;
        std::string request;
        int status;
        const char *message;
        const char *allow;
    } cases[] = {
        {"a negative length",
         "POST /score.aspx HTTP/1.0\r\n" + form + "Content-Length: -5\r\n\r\n" + upload, 400,
         "error: the Content-Length \"-5\" is not a length\n", nullptr},
        {"a length that is not a number",
         "POST /score.aspx HTTP/1.0\r\n" + form + "Content-Length: 12x\r\n\r\n", 400,
         "error: the Content-Length \"12x\" is not a length\n", nullptr},
        {"two lengths that differ",
         "POST /score.aspx HTTP/1.0\r\n" + form + "Content-Length: 4\r\nContent-Length: 5\r\n\r\n",
         400, "error: the Content-Length \"5\" is not a length\n", nullptr},
        {"101 header lines", post("/score.aspx", form + headerLines(100), upload), 431,
         "error: the request has more than 100 header lines\n", nullptr},
        {"10,000 header lines", post("/score.aspx", form + headerLines(10000), upload), 431,
         "error: the request has more than 100 header lines\n", nullptr},
        {"a 40 KB header line",
         post("/score.aspx", form + "X-Long: " + std::string(40000, 'x') + "\r\n", upload), 431,
         "error: the request head is longer than 32768 bytes\n", nullptr},
        {"a chunked body",
         "POST /score.aspx HTTP/1.1\r\n" + form + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         411, "error: a request body needs a Content-Length\n", nullptr},
        {"a 20 KB POST to the scores page", post("/", form, std::string(20000, 'a')), 405,
         "error: this page takes a GET\n", "Allow: GET"},
        {"a 10 MB POST to a page that is not there",
         post("/nothing.aspx", form, std::string(10 * 1024 * 1024, 'a')), 404,
         "error: no such page\n", nullptr},
        {"a 20 KB POST to a report", post("/outbox/1", form, std::string(20000, 'a')), 405,
         "error: this page takes a GET\n", "Allow: GET"},
        {"a PUT on the score page", "PUT /score.aspx HTTP/1.0\r\nContent-Length: 3\r\n\r\nabc", 405,
         "error: this page takes a POST\n", "Allow: POST"},
        {"a plain-text body", post("/score.aspx", "Content-Type: text/plain\r\n", upload), 415,
         "error: the body must be application/x-www-form-urlencoded\n", nullptr},
        {"a body of no type", post("/email.aspx", "", MailBody("s")), 415,
         "error: the body must be application/x-www-form-urlencoded\n", nullptr},
        {"a multipart body",
         post("/score.aspx", "Content-Type: multipart/form-data; boundary=x\r\n", upload), 415,
         "error: the body must be application/x-www-form-urlencoded\n", nullptr},
        {"a GET of a page that is not there", GetRequest("/nothing"), 404, "error: no such page\n",
         nullptr},
        {"a request line that is not HTTP", "HELLO THERE\r\n\r\n", 400,
         "error: the request cannot be read\n", nullptr},
        {"a request the client ended early", "POST /score.aspx HTTP/1.0\r\nContent-Len", 400,
         "error: the request ended before it was whole\n", nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const int fd = ConnectLoopback(port_);
        ASSERT_GE(fd, 0);
        SendAll(fd, c.request);
        shutdown(fd, SHUT_WR); // the client has said all it will
        const RawAnswer a = ReadAnswer(fd, 5000);
        close(fd);
        EXPECT_EQ(a.status, c.status) << a.headers;
        EXPECT_EQ(a.body, c.message);
        EXPECT_EQ(HeaderLines(a.headers, "X-Content-Type-Options: nosniff"), 1) << a.headers;
        if (c.allow)
        {
            EXPECT_EQ(HeaderLines(a.headers, c.allow), 1) << a.headers;
        }
        EXPECT_EQ(Runs(), 0);
        EXPECT_EQ(Mails(), 0);
    }

    // The limits' other side: 100 header lines, a form type with its charset, and a client
    // that asks to be asked for its body are served; so is every page, with its nosniff.
    const RawAnswer taken =
        Exchange(port_, post("/score.aspx",
                             "Content-Type: Application/X-WWW-Form-URLEncoded; charset=utf-8\r\n"
                             "Expect: 100-continue\r\n" +
                                 headerLines(97),
                             upload));
    EXPECT_EQ(taken.status, 200) << taken.headers;
    EXPECT_EQ(Runs(), 1);
    for (const char *page : {"/", "/outbox", "/runs/1/request", "/runs/1/answer"})
    {
        SCOPED_TRACE(page);
        const RawAnswer a = Get(page);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(HeaderLines(a.headers, "X-Content-Type-Options: nosniff"), 1) << a.headers;
    }
}

// A line of a request head ends at CR LF. A line feed alone, or a carriage return without its
// line feed, would be read otherwise by the page than by the gate, and so hide a header from
// the gate's rules or route a request to no page at all: a head holding one is refused 400 and
// nothing is stored. Each case is sent whole, and again in two pieces cut where the stray byte
// is decided (a line feed first in the second piece, a carriage return last in the first).
TEST_F(ClientsAndLimitsTest, AHeadWhoseLinesDoNotEndInCrLfIsRefusedWholeOrInPieces)
{
    // The second piece must reach the gate before its read time-out, which a loaded machine
    // can stretch past the usual 500 ms; a late piece would be answered 408, not judged.
    ScoreServerOptions o = Options();
    o.readTimeoutMs = 5000;
    Restart(o);
    const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
    const std::string upload = ScoreBody(SampleRun(51));
    const std::string length = std::to_string(upload.size());
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", upload.size());
    const std::string chunked = size + upload + "\r\n0\r\n\r\n";
    const std::string lineFeed =
        "error: a line of the request head ends in a line feed without a carriage return\n";
    const std::string carriageReturn =
        "error: a line of the request head holds a carriage return without its line feed\n";
    const std::string big(20000, 'a');
    const struct
    {
        const char *what;
        std::string request;
        const std::string &message;
    } cases[] = {
        // Byte for byte as an outside tester sent it: a chunked post behind a header.
        {"a chunked body behind a line feed",
         std::string("POST /score.aspx HTTP/1.1\r\nHost: 127.0.0.1\r\nX: a\nTransfer-Encoding: "
                     "chunked\r\nContent-Length: 15\r\n\r\n5\r\nab=cd\r\n0\r\n\r\n"),
         lineFeed},
        {"a chunked upload behind a line feed",
         "POST /score.aspx HTTP/1.1\r\n" + form + "X: a\nTransfer-Encoding: chunked\r\n" +
             "Content-Length: " + std::to_string(chunked.size()) + "\r\n\r\n" + chunked,
         lineFeed},
        {"a second length behind a line feed",
         "POST /score.aspx HTTP/1.0\r\n" + form +
             "X: a\nContent-Length: 20\r\nContent-Length: " + length + "\r\n\r\n" + upload,
         lineFeed},
        {"a second length behind the request line's line feed",
         "POST /score.aspx HTTP/1.0\nContent-Length: 20\r\n" + form + "Content-Length: " + length +
             "\r\n\r\n" + upload,
         lineFeed},
        // The page would read the form type the gate never saw, and store the run.
        {"the form type behind a line feed",
         "POST /score.aspx HTTP/1.0\r\nX: a\n" + form + "Content-Length: " + length + "\r\n\r\n" +
             upload,
         lineFeed},
        {"a carriage return in the path of a 20 KB post",
         "POST /no\rpage.aspx HTTP/1.0\r\n" + form + "Content-Length: 20000\r\n\r\n" + big,
         carriageReturn},
        {"a carriage return in the path of a short post",
         "POST /no\rpage.aspx HTTP/1.0\r\n" + form + "Content-Length: 3\r\n\r\nabc",
         carriageReturn},
        {"a carriage return after the upload page's name",
         "POST /score.aspx\r HTTP/1.0\r\n" + form + "Content-Length: " + length + "\r\n\r\n" +
             upload,
         carriageReturn},
        {"a second length behind a carriage return",
         "POST /score.aspx HTTP/1.0\r\n" + form +
             "X: a\rContent-Length: 20\r\nContent-Length: " + length + "\r\n\r\n" + upload,
         carriageReturn},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The first stray byte: a line feed with no carriage return before it, or a carriage
        // return with no line feed after it.
        const bool lf = &c.message == &lineFeed;
        size_t stray = c.request.find(lf ? '\n' : '\r');
        while (stray != std::string::npos &&
               (lf ? c.request[stray - 1] == '\r' : c.request[stray + 1] == '\n'))
            stray = c.request.find(lf ? '\n' : '\r', stray + 1);
        ASSERT_NE(stray, std::string::npos);
        const size_t cut = lf ? stray : stray + 1;
        for (const bool split : {false, true})
        {
            SCOPED_TRACE(split ? "in two pieces" : "whole");
            RawAnswer a;
            if (!split)
                a = Exchange(port_, c.request);
            else
            {
                const int fd = ConnectLoopback(port_);
                ASSERT_GE(fd, 0);
                ASSERT_TRUE(SendAll(fd, c.request.substr(0, cut)));
                // Time for the gate to read the first piece on its own (it waits up to its
                // read time-out for the next); had it read both at once, the case is the
                // whole one again.
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                SendAll(fd, c.request.substr(cut));
                a = ReadAnswer(fd, 5000);
                close(fd);
            }
            EXPECT_EQ(a.status, 400) << a.headers;
            EXPECT_EQ(a.body, c.message);
            EXPECT_EQ(Runs(), 0);
            EXPECT_EQ(Mails(), 0);
        }
    }
    // The same upload with its lines ended as they should be is taken.
    const RawAnswer a = Post("/score.aspx", upload);
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(Runs(), 1);
}

// A client that asks to be asked for its body ("Expect: 100-continue") and waits is asked once,
// however many Expect lines its head holds; its upload is then answered and stored.
TEST_F(ClientsAndLimitsTest, AClientThatExpectsToBeAskedIsAskedOnce)
{
    const std::string upload = ScoreBody(SampleRun(52));
    const struct
    {
        const char *what, *lines;
    } cases[] = {
        {"one Expect line", "Expect: 100-continue\r\n"},
        {"two Expect lines", "Expect: 100-continue\r\nExpect: 100-continue\r\n"},
        {"two Expect lines in other cases", "expect: 100-Continue\r\nEXPECT:100-continue\r\n"},
        {"another expectation first", "Expect: x-other\r\nExpect: 100-continue\r\n"},
        {"three Expect lines apart",
         "Expect: 100-continue\r\nX-A: 1\r\nExpect: 100-continue\r\nX-B: 2\r\n"
         "Expect: 100-continue\r\n"},
    };
    int64_t stored = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const int fd = ConnectLoopback(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, std::string("POST /score.aspx HTTP/1.1\r\nHost: x\r\n") +
                                    "Content-Type: application/x-www-form-urlencoded\r\n" +
                                    c.lines + "Content-Length: " + std::to_string(upload.size()) +
                                    "\r\n\r\n"));
        // The head alone: the client waits to be asked.
        std::string asked;
        char piece[256];
        while (asked.find("\r\n\r\n") == std::string::npos)
        {
            pollfd p = {fd, POLLIN, 0};
            ASSERT_GT(poll(&p, 1, 5000), 0) << "not asked for the body";
            const ssize_t n = recv(fd, piece, sizeof piece, 0);
            ASSERT_GT(n, 0);
            asked.append(piece, static_cast<size_t>(n));
        }
        EXPECT_EQ(asked, "HTTP/1.1 100 Continue\r\n\r\n");
        ASSERT_TRUE(SendAll(fd, upload));
        const RawAnswer a = ReadAnswer(fd, 5000);
        close(fd);
        EXPECT_EQ(a.status, 200) << a.headers;
        EXPECT_EQ(a.headers.find("100 Continue"), std::string::npos) << a.headers;
        EXPECT_EQ(a.body.rfind("data=", 0), 0u) << a.body.substr(0, 40);
        EXPECT_EQ(Runs(), ++stored);
    }
}

TEST_F(ClientsAndLimitsTest, ASubjectThatIsNotUtf8IsRefused)
{
    const struct
    {
        const char *text;
        bool utf8;
    } texts[] = {
        {"", true},
        {"plain", true},
        {"caf\xC3\xA9", true},
        {"\xE2\x82\xAC 5", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
        {"\xC3\x28", false},         // a lead byte without its follower
        {"\xFF", false},             // never in UTF-8
        {"\x80", false},             // a follower alone
        {"\xC0\xAF", false},         // "/" in two bytes
        {"\xE0\x80\xAF", false},     // "/" in three bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE2\x82", false},         // cut short
        {"ok \xF0\x9F\x98", false},  // cut short at the end
        {"latin-1 caf\xE9 au lait", false},
    };
    int64_t stored = 0;
    for (const auto &t : texts)
    {
        SCOPED_TRACE(t.text);
        EXPECT_EQ(Wire_IsUtf8(t.text), t.utf8);
        std::string encoded;
        for (unsigned char c : std::string(t.text))
        {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
        const RawAnswer a = Post("/email.aspx", MailBody(encoded));
        if (t.utf8)
        {
            EXPECT_EQ(a.status, 200) << a.body;
            ++stored;
        }
        else
        {
            EXPECT_EQ(a.status, 400);
            EXPECT_EQ(a.body, "error: the subject is not UTF-8\n");
        }
        EXPECT_EQ(Mails(), stored);
    }
    EXPECT_NE(Get("/outbox").body.find("caf\xC3\xA9"), std::string::npos);
}

TEST_F(ClientsAndLimitsTest, BeyondTheStorageLimitPostsAreRefusedAndNoRowIsDropped)
{
    ScoreServerOptions o = Options();
    o.maxRuns = 3;
    o.maxMails = 2;
    Restart(o);
    std::vector<std::string> bodies;
    for (unsigned i = 0; i < 3; ++i)
    {
        bodies.push_back(ScoreBody(SampleRun(60 + i)));
        ASSERT_EQ(Post("/score.aspx", bodies.back()).status, 200);
    }
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(Post("/email.aspx", MailBody("m" + std::to_string(i))).status, 200);

    RawAnswer a = Post("/score.aspx", ScoreBody(SampleRun(63)));
    EXPECT_EQ(a.status, 507);
    EXPECT_EQ(a.body, "error: the server holds 3 runs, as many as it keeps; it takes no more\n");
    a = Post("/email.aspx", MailBody("m2"));
    EXPECT_EQ(a.status, 507);
    EXPECT_EQ(a.body, "error: the server holds 2 mails, as many as it keeps; it takes no more\n");
    EXPECT_EQ(Runs(), 3);
    EXPECT_EQ(Mails(), 2);
    for (size_t i = 0; i < bodies.size(); ++i)
        EXPECT_EQ(Get("/runs/" + std::to_string(i + 1) + "/request").body, bodies[i]) << i;

    // A row deleted by hand makes room without a restart, for one run only.
    sqlite3 *db = OpenDatabase(Path("scores.db"));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(sqlite3_exec(db, "DELETE FROM runs WHERE id = 1", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(Post("/score.aspx", ScoreBody(SampleRun(64))).status, 200);
    EXPECT_EQ(Post("/score.aspx", ScoreBody(SampleRun(65))).status, 507);
    EXPECT_EQ(Runs(), 3);

    // A higher limit takes more.
    o.maxRuns = 4;
    Restart(o);
    EXPECT_EQ(Post("/score.aspx", ScoreBody(SampleRun(66))).status, 200);
    EXPECT_EQ(Post("/score.aspx", ScoreBody(SampleRun(67))).status, 507);
    EXPECT_EQ(Runs(), 4);
}

TEST_F(ClientsAndLimitsTest, AClientThatHalfClosesAfterItsRequestGetsItsAnswer)
{
    const struct
    {
        const char *what;
        std::string request;
        const char *answerStart;
    } cases[] = {
        {"an upload", PostRequest("/score.aspx", ScoreBody(SampleRun(70))), "data="},
        {"a mail", PostRequest("/email.aspx", MailBody("s")), "data=SENT\r\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const int fd = ConnectLoopback(port_);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(SendAll(fd, c.request));
        ASSERT_EQ(shutdown(fd, SHUT_WR), 0);
        const RawAnswer a = ReadAnswer(fd, 5000);
        close(fd);
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body.rfind(c.answerStart, 0), 0u) << a.body.substr(0, 40);
    }
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Mails(), 1);
    EXPECT_EQ(Get("/runs/1/answer").body.size(), 5u + 13184u + 2u);
}

TEST_F(ClientsAndLimitsTest, ConnectionsBeyondTheLimitAreAnswered503)
{
    ScoreServerOptions o = Options();
    o.maxConnections = 4;
    Restart(o);
    std::vector<int> held;
    for (int i = 0; i < 4; ++i)
    {
        held.push_back(ConnectLoopback(port_));
        ASSERT_GE(held.back(), 0);
    }
    const int extra = ConnectLoopback(port_);
    ASSERT_GE(extra, 0);
    const RawAnswer refused = ReadAnswer(extra, 5000);
    close(extra);
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.body, "error: the server has too many connections open\n");
    EXPECT_EQ(HeaderLines(refused.headers, "X-Content-Type-Options: nosniff"), 1);
    // Once the silent ones are closed there is room again.
    for (int fd : held)
    {
        EXPECT_TRUE(ReadAnswer(fd, 5000).closed);
        close(fd);
    }
    EXPECT_EQ(Get("/").status, 200);
}

// The program killed with SIGKILL while eight clients post runs: the file passes SQLite's
// check, and every run that was answered 200 is in it.
TEST_F(ClientsAndLimitsTest, EveryAnsweredUploadSurvivesAKillInTheMiddleOfABurst)
{
    pid_t pid = 0;
    int out = -1;
    ASSERT_TRUE(SpawnProgram({TOLVANE_SCORE_SERVER_PROGRAM, "--reference", Path("reference.txt"),
                              "--database", Path("burst.db"), "--port", "0"},
                             &pid, &out));
    const std::string line = ReadLine(out);
    const int port = ListeningPort(line);
    if (port <= 0)
        kill(pid, SIGKILL);
    ASSERT_GT(port, 0) << line;

    std::mutex lock;
    std::vector<std::string> answered;
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (unsigned t = 0; t < 8; ++t)
        clients.emplace_back(
            [&, t]
            {
                for (unsigned k = 0; !stop; ++k)
                {
                    const std::string body = ScoreBody(SampleRun(1000 + t * 10000 + k));
                    if (Exchange(port, PostRequest("/score.aspx", body), 5000).status != 200)
                        continue;
                    std::lock_guard<std::mutex> hold(lock);
                    answered.push_back(body);
                }
            });
    const Clock::time_point start = Clock::now();
    for (;;)
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            if (answered.size() >= 24)
                break;
        }
        if (ElapsedMs(start) > 30000)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // posts in flight fail
    stop = true;
    for (std::thread &c : clients)
        c.join();
    ASSERT_GE(answered.size(), 8u); // a loaded machine may answer fewer in the time allowed

    sqlite3 *db = OpenDatabase(Path("burst.db"));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(QueryText(db, "PRAGMA integrity_check"), "ok");
    int missing = 0;
    for (const std::string &body : answered)
        missing += QueryText(db, "SELECT COUNT(*) FROM runs WHERE request = ?1", &body) != "1";
    EXPECT_EQ(missing, 0) << "of " << answered.size();
    // Besides the answered runs, at most the one in flight of each client.
    const int rows = std::atoi(QueryText(db, "SELECT COUNT(*) FROM runs").c_str());
    EXPECT_GE(rows, static_cast<int>(answered.size()));
    EXPECT_LE(rows, static_cast<int>(answered.size()) + 8);
    sqlite3_close(db);
}
