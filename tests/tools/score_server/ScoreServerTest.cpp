// The score server over HTTP: judged uploads, the outbox, the pages, hostile requests, many
// uploads at once, restarts, a broken database file, and fuzzed parsers and requests.
#include "ScoreServerFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace
{
// The record in an answer body "data=<letters>\r\n"; false when it is not one.
bool AnswerRecord(const std::string &body, std::string *bytes)
{
    // A valid body needs the five letters of "data=", at least the two of the closing CRLF, and
    // nothing else around the letters. For example, "data=ab\r\n" (9 characters) gives substr(5,
    // 2) = "ab".
    if (body.rfind("data=", 0) != 0 || body.size() < 7 || body.substr(body.size() - 2) != "\r\n")
        return false;
    return Wire_DecodeLetters(body.substr(5, body.size() - 7), bytes);
}
} // namespace

using ScoreServerTest = ScoreServerFixture;

TEST_F(ScoreServerTest, AnUploadIsJudgedStoredAndAnsweredWithTheSealedRecord)
{
    const ScoreResult run = SampleRun(3);
    // The same run goes up twice: unsealed under cmd "score", then sealed under cmd "practice".
    // Both must come back judged and sealed, and both must be stored.
    for (bool seal : {false, true})
    {
        SCOPED_TRACE(seal ? "a sealed request" : "a request with CRC word 0");
        const std::string body = ScoreBody(run, seal ? "practice" : "score", seal);
        const RawAnswer a = Post("/score.aspx", body);
        ASSERT_EQ(a.status, 200) << a.body;
        EXPECT_TRUE(a.closed);
        std::string bytes;
        ASSERT_TRUE(AnswerRecord(a.body, &bytes)) << a.body.substr(0, 80);
        // The answer holds 6592 bytes, half of the 13184 letters the server demands, so each byte
        // takes two letters.
        ASSERT_EQ(bytes.size(), 6592u);
        EXPECT_EQ(ScoreRecord_CrcMatches(reinterpret_cast<const uint8_t *>(bytes.data())), 1);
        // The answer is the request's record as the reader gives it, judged.
        ScoreResult expected;
        // The expected answer is rebuilt without the server: the sent wire is read back, judged
        // against the same reference, then sealed. The reply must match it byte for byte.
        const std::string sent = ScoreWire(run);
        ScoreRecord_Read(reinterpret_cast<const uint8_t *>(sent.data()), 6592, &expected);
        JudgeReference ref;
        std::string error;
        ASSERT_TRUE(Judge_ParseReference(kTestReference, "t", &ref, &error));
        Judge_Score(ref, &expected);
        std::string want = ScoreWire(expected);
        ScoreRecord_Seal(reinterpret_cast<uint8_t *>(want.data()));
        EXPECT_EQ(bytes, want);
    }
    EXPECT_EQ(Runs(), 2);
    // The raw request and answer of each run can be fetched.
    const RawAnswer request = Get("/runs/1/request");
    EXPECT_EQ(request.status, 200);
    // Row 1 is the unsealed "score" upload, so its stored request must equal the default ScoreBody
    // of the run exactly.
    EXPECT_EQ(request.body, ScoreBody(run));
    const RawAnswer answer = Get("/runs/2/answer");
    EXPECT_EQ(answer.status, 200);
    std::string bytes;
    EXPECT_TRUE(AnswerRecord(answer.body, &bytes));
    // Only two rows exist, so row 3 answers 404.
    EXPECT_EQ(Get("/runs/3/answer").status, 404);
}

TEST_F(ScoreServerTest, HostileRequestsGetAClearErrorAndChangeNoRows)
{
    const ScoreResult run = SampleRun(4);
    std::string letters = Letters(run, false);
    std::string outside = letters;
    // 'q' is just past the letters a-p, so one letter at index 100 makes the data invalid without
    // changing its length.
    outside[100] = 'q';
    std::string sealedBad = Letters(run, true);
    sealedBad[17] = sealedBad[17] == 'a' ? 'b' : 'a'; // a byte of the CRC word changed
    const std::string huge(10 * 1024 * 1024, 'a');
    const struct
    {
        const char *what;
        std::string request;
        int status;
        const char *message;
    } cases[] = {
        {"13,183 letters", PostRequest("/score.aspx", "cmd=score&data=" + letters.substr(1)), 400,
         "error: data must be 13184 letters, not 13183"},
        {"a letter outside a-p", PostRequest("/score.aspx", "cmd=score&data=" + outside), 400,
         "error: data holds characters other than the letters a-p"},
        {"a 10 MB body", PostRequest("/score.aspx", "cmd=score&data=" + huge), 413,
         "error: the request is larger than"},
        {"a wrong CRC", PostRequest("/score.aspx", "cmd=score&data=" + sealedBad), 400,
         "error: bad CRC"},
        {"no data", PostRequest("/score.aspx", "cmd=score"), 400,
         "error: the field \"data\" is missing"},
        {"no cmd", PostRequest("/score.aspx", "data=" + letters), 400,
         "error: the field \"cmd\" is missing"},
        {"an unknown cmd", PostRequest("/score.aspx", "cmd=erase&data=" + letters), 400,
         "error: unknown cmd \"erase\""},
        {"a field twice", PostRequest("/score.aspx", "cmd=score&cmd=score&data=" + letters), 400,
         "error: the field \"cmd\" appears twice"},
        {"a GET on score.aspx", GetRequest("/score.aspx"), 405, "error: this page takes a POST"},
        {"a GET on email.aspx", GetRequest("/email.aspx"), 405, "error: this page takes a POST"},
        {"a mail with an unknown cmd", PostRequest("/email.aspx", "cmd=spam"), 400,
         "error: unknown cmd \"spam\""},
        {"a mail without bodies", PostRequest("/email.aspx", "cmd=send_mail&subject=x"), 400,
         "error: the field \"body_html\" is missing"},
        {"a mail body that is not letters",
         PostRequest("/email.aspx", "cmd=send_mail&subject=x&body_html=abc&body_text=ab"), 400,
         "error: a body holds characters other than the letters a-p"},
    };
    // Each case is checked by status and by the start of the body only. The row counts must stay
    // at zero after every case, so no rejected request may store anything.
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        const RawAnswer a = Exchange(port_, c.request);
        EXPECT_EQ(a.status, c.status) << a.headers;
        EXPECT_EQ(a.body.rfind(c.message, 0), 0u) << a.body;
        EXPECT_EQ(Runs(), 0);
        EXPECT_EQ(Mails(), 0);
    }

    // One byte a second: the read time-out closes the connection without an answer.
    const int fd = ConnectLoopback(port_);
    ASSERT_GE(fd, 0);
    // The slow request is sent one byte at a time, with up to a second of waiting after each. The
    // server must have closed the connection within these three bytes, or the closed check below
    // fails.
    const std::string slow = PostRequest("/score.aspx", "cmd=score&data=" + letters);
    RawAnswer a;
    for (size_t i = 0; i < 3 && !a.closed; ++i)
    {
        send(fd, slow.data() + i, 1, MSG_NOSIGNAL);
        a = ReadAnswer(fd, 1000);
    }
    close(fd);
    EXPECT_TRUE(a.closed);
    EXPECT_NE(a.status, 200);
    EXPECT_EQ(Runs(), 0);

    // And the server goes on serving.
    EXPECT_EQ(Post("/score.aspx", "cmd=score&data=" + letters).status, 200);
    // This same upload sent in full succeeds, which shows the slow one failed only for its pace.
    EXPECT_EQ(Runs(), 1);
}

TEST_F(ScoreServerTest, TwentyUploadsAtOnceAreAllStored)
{
    // All twenty threads send the identical body, and twenty rows must result. Identical uploads
    // are stored as separate runs, and concurrent posts must all be answered 200.
    const std::string body = ScoreBody(SampleRun(5));
    std::atomic<int> good{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < 20; ++i)
        clients.emplace_back(
            [&]
            {
                if (Post("/score.aspx", body).status == 200)
                    ++good;
            });
    for (std::thread &t : clients)
        t.join();
    EXPECT_EQ(good.load(), 20);
    EXPECT_EQ(Runs(), 20);
}

TEST_F(ScoreServerTest, PagesListRunsAndMailsEscapedAndReportsForbidScripts)
{
    ASSERT_EQ(Post("/score.aspx", ScoreBody(SampleRun(6), "practice")).status, 200);
    const std::string subject = "<script>alert('x')</script> & \"more\"";
    const std::string html = "<p>YOU TRIED</p><script>alert(1)</script>";
    const std::string text = "plain <b>text</b>";
    // The subject is form-encoded (%3C is '<', %26 is '&', + is a space). The two bodies go as
    // letters, because the server rejects bodies that are not letters.
    const RawAnswer sent = Post(
        "/email.aspx", "cmd=send_mail&subject=%3Cscript%3Ealert(%27x%27)%3C%2F"
                       "script%3E+%26+%22more%22&body_html=" +
                           Wire_EncodeLetters(html) + "&body_text=" + Wire_EncodeLetters(text));
    ASSERT_EQ(sent.status, 200);
    EXPECT_EQ(sent.body, "data=SENT\r\n");
    EXPECT_EQ(Mails(), 1);

    const RawAnswer scores = Get("/");
    EXPECT_EQ(scores.status, 200);
    EXPECT_NE(scores.body.find("<td>practice</td>"), std::string::npos);
    EXPECT_NE(scores.body.find("href='/runs/1/answer'"), std::string::npos);

    const RawAnswer outbox = Get("/outbox");
    EXPECT_EQ(outbox.status, 200);
    // The mail list page must not contain "<script" anywhere. The subject must appear with every
    // one of <, >, ', & and " escaped.
    EXPECT_EQ(outbox.body.find("<script"), std::string::npos);
    EXPECT_NE(
        outbox.body.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;more&quot;"),
        std::string::npos)
        << outbox.body;

    const RawAnswer report = Get("/outbox/1");
    EXPECT_EQ(report.status, 200);
    // The report is served verbatim, script included. Its protection rests on the
    // Content-Security-Policy header, which must allow no scripts, only inline styles, and must
    // sandbox the page.
    EXPECT_EQ(report.body, html);
    EXPECT_NE(report.headers.find("Content-Security-Policy: default-src 'none'; "
                                  "style-src 'unsafe-inline'"),
              std::string::npos)
        << report.headers;
    EXPECT_EQ(report.headers.find("script-src"), std::string::npos);
    EXPECT_NE(report.headers.find("sandbox"), std::string::npos);
    EXPECT_EQ(Get("/outbox/1/text").body, text);
    // Only one mail exists, so mail 2 answers 404.
    EXPECT_EQ(Get("/outbox/2").status, 404);
}

TEST_F(ScoreServerTest, TheDatabaseSurvivesARestart)
{
    const std::string body = ScoreBody(SampleRun(7));
    ASSERT_EQ(Post("/score.aspx", body).status, 200);
    // Empty body_html and body_text are accepted: an empty letter string decodes to zero bytes.
    ASSERT_EQ(Post("/email.aspx", "cmd=send_mail&subject=s&body_html=&body_text=").status, 200);
    const std::string answer = Get("/runs/1/answer").body;
    Restart();
    EXPECT_EQ(Runs(), 1);
    EXPECT_EQ(Mails(), 1);
    // After the restart, the stored request and answer of run 1 must read back unchanged, and a
    // new upload becomes row 2.
    EXPECT_EQ(Get("/runs/1/request").body, body);
    EXPECT_EQ(Get("/runs/1/answer").body, answer);
    ASSERT_EQ(Post("/score.aspx", body).status, 200);
    EXPECT_EQ(Runs(), 2);
}

TEST_F(ScoreServerTest, ABrokenDatabaseFileOrReferenceStopsTheStartWithAClearMessage)
{
    ScoreServerOptions o = Options();
    o.database = Path("not_a_database.db");
    // 4096 bytes of 'x' are not an SQLite file. The start must fail with SQLite's own message
    // added to the database path.
    WriteFile(o.database, std::string(4096, 'x'));
    std::string error;
    EXPECT_EQ(Server_Start(o, &error), nullptr);
    EXPECT_EQ(error, "the database " + o.database + " cannot be used: file is not a database");

    o = Options();
    o.reference = Path("broken.txt");
    WriteFile(o.reference, "[CASUALTIES]\n0 0 1\n1 0 1\n2 0 1\n3 0 1\n[SHOT]\ntiming 1 0 1 1\n");
    EXPECT_EQ(Server_Start(o, &error), nullptr);
    EXPECT_EQ(error, o.reference + ": line 8: the section [PENALTY] is missing (end of the file)");

    // o still holds the earlier broken reference's options with only the path changed. error is
    // reused, so each expected message must replace the last one.
    o.reference = Path("missing.txt");
    EXPECT_EQ(Server_Start(o, &error), nullptr);
    EXPECT_EQ(error, o.reference + ": cannot be read");
}

// Bounded: the form and letter parsers against their round trips and a plain reference, and
// damaged uploads that the server answers with 200 or a clear 400, never anything else.
TEST_F(ScoreServerTest, FuzzedFormsLettersAndUploads)
{
    // The fixed seed makes every run of this test draw the same inputs.
    std::mt19937 rng(99);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int run = 0; run < 300; ++run)
    {
        std::string bytes(static_cast<size_t>(pick(0, 64)), '\0');
        for (char &c : bytes)
            c = static_cast<char>(pick(0, 255));
        std::string back;
        // Any 0 to 64 bytes, NUL and high bytes included, must come back unchanged through
        // encoding and decoding.
        ASSERT_TRUE(Wire_DecodeLetters(Wire_EncodeLetters(bytes), &back));
        ASSERT_EQ(back, bytes);

        std::string noise(static_cast<size_t>(pick(0, 12)), 'a');
        // The draw picks from 11 characters, indices 0 to 10. Only a, b, o and p are letters, so
        // decoding must succeed exactly when the length is even and every character is one of
        // those. The empty string counts as valid.
        for (char &c : noise)
            c = "abopqz%&=+A"[pick(0, 10)];
        bool plain = noise.size() % 2 == 0;
        for (char c : noise)
            plain = plain && c >= 'a' && c <= 'p';
        ASSERT_EQ(Wire_DecodeLetters(noise, &back), plain) << noise;

        std::map<std::string, std::string> fields, parsed;
        std::string body;
        // Field names n1 to n4 count down and never repeat, so the duplicate-field error cannot
        // arise. Every value byte is written as %XX in upper-case hex, and the form parser must
        // give back the same map.
        for (int f = pick(1, 4); f > 0; --f)
        {
            std::string name = "n" + std::to_string(f),
                        value(static_cast<size_t>(pick(0, 8)), '\0');
            for (char &c : value)
                c = static_cast<char>(pick(0, 255));
            fields[name] = value;
            body += (body.empty() ? "" : "&") + name + "=";
            for (unsigned char c : value)
            {
                char hex[4];
                // The buffer of 4 holds '%', two hex digits and the terminating NUL.
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                body += hex;
            }
        }
        std::string error;
        ASSERT_TRUE(Wire_ParseForm(body, &parsed, &error)) << error;
        ASSERT_EQ(parsed, fields);
    }

    const std::string good = ScoreBody(SampleRun(8), "score", true);
    int answered = 0;
    for (int run = 0; run < 40; ++run)
    {
        std::string body = good;
        // One to three characters of a good sealed body are overwritten. A draw may hit the form
        // text or the letters, or even leave a character unchanged, so both 200 and 400 are
        // allowed.
        for (int k = pick(1, 3); k > 0; --k)
            body[static_cast<size_t>(pick(0, static_cast<int>(body.size()) - 1))] =
                "aqp&=%z"[pick(0, 6)];
        const RawAnswer a = Post("/score.aspx", body);
        ASSERT_TRUE(a.status == 200 || a.status == 400) << a.status << " " << a.body;
        answered += a.status == 200;
    }
    // Every 200 must have stored exactly one row, and no 400 any.
    EXPECT_EQ(Runs(), answered);
    EXPECT_EQ(Post("/score.aspx", good).status, 200);
}

// The program itself: it prints the address it serves on a free port, serves, refuses a broken
// reference by its line, and ends cleanly on SIGTERM with its rows kept.
TEST_F(ScoreServerTest, TheProgramServesOnAFreePortAndEndsOnSigterm)
{
    // The spawned program opens the same database file, so the in-process server is stopped first.
    Server_Stop(server_); // the program uses the same database file
    server_ = nullptr;
    auto run = [&](std::vector<std::string> args, pid_t *pid, int *out)
    {
        args.insert(args.begin(), TOLVANE_SCORE_SERVER_PROGRAM);
        // ASSERT_TRUE inside the lambda returns only from the lambda, so a failed spawn leaves pid
        // and out as they were.
        ASSERT_TRUE(SpawnProgram(args, pid, out));
    };

    pid_t pid = 0;
    int out = -1;
    run({"--reference", Path("reference.txt"), "--database", Path("scores.db"), "--port", "0"},
        &pid, &out);
    // The program's first output line carries the port it chose. ListeningPort gives 0 for any
    // other line, and the assertion then prints that line.
    const std::string line = ReadLine(out);
    const int port = ListeningPort(line);
    ASSERT_GT(port, 0) << line;
    EXPECT_EQ(Exchange(port, PostRequest("/score.aspx", ScoreBody(SampleRun(9)))).status, 200);
    EXPECT_EQ(Exchange(port, GetRequest("/score.aspx")).status, 405);
    // SIGTERM must end the program with exit status 0.
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    WriteFile(Path("broken.txt"), "[CASUALTIES]\n0 0 1\n");
    run({"--reference", Path("broken.txt"), "--port", "0"}, &pid, &out);
    EXPECT_EQ(ReadLine(out),
              "score_server: " + Path("broken.txt") +
                  ": line 3: the section [CASUALTIES] of line 1 has no line for slot 1\n");
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;

    // A new in-process server opens the database the program wrote, and it must still find the
    // program's one run.
    Start();
    EXPECT_EQ(Runs(), 1);
}
