// The game's score upload and report mail against the real score server on a free loopback
// port, with the engine clock on a virtual counter so that waits of 30,000 ms take none.
#include "ScoreServerFixture.h"

#include "core/Memory.h"
#include "game/forensics/Report.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/GameServices.h"
#include "game/shell/ScoreRequest.h"
#include "net/Http.h"

#include "support/ClockVirtualCounter.h"
#include "support/ScoreRecordSamples.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
int gFramesDrawn;
ScoreResult *gWatched; // the record the polling screen watches in each frame drawn, or null

void CountFrame(float, float, GameContext *)
{
    ++gFramesDrawn;
    // The polling screen's drawing watches the upload in every frame while it is under way.
    if (gWatched)
        Score_WatchUpload(gWatched);
}

// The record with its upload status and send time left out, for "the record stayed".
std::string RecordWithoutStatus(ScoreResult r)
{
    r.status = 0;
    r.sendTime = 0.0f;
    return ScoreWire(r);
}

// A listening socket on a free loopback port that keeps what one client sends.
class Capture
{
public:
    // receiveBuffer, when not 0, bounds what the connections take before they are read.
    explicit Capture(int receiveBuffer = 0)
    {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        if (receiveBuffer > 0)
            setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~Capture() { close(fd_); }
    int port() const { return port_; }
    // Takes one request and, when answer is given, writes it back before closing.
    std::string Take(const std::string *answer = nullptr)
    {
        pollfd p = {fd_, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            return {};
        const int client = accept(fd_, nullptr, nullptr);
        std::string all;
        char piece[65536];
        for (;;)
        {
            pollfd c = {client, POLLIN, 0};
            if (poll(&c, 1, 300) <= 0)
                break;
            const ssize_t n = recv(client, piece, sizeof piece, 0);
            if (n <= 0)
                break;
            all.append(piece, static_cast<size_t>(n));
        }
        if (answer)
            send(client, answer->data(), answer->size(), MSG_NOSIGNAL);
        close(client);
        return all;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};
} // namespace

class GameRequestsTest : public ScoreServerFixture
{
protected:
    void SetUp() override
    {
        ScoreServerFixture::SetUp();
        counter_.StartTimer();
        savedServices_ = gGameServices;
        savedFlow_ = gGameFlow;
        gGameServices.renderFrame = CountFrame;
        gGameServices.replayPlayingBack = [] { return 0; };
        gGameServices.frameMs = [] { return 33; };
        gGameServices.frameEndMs = [] { return 1000; };
        gGameFlow.frontEndActive = 0;
        gGameFlow.scoredRun = 1;
        gFramesDrawn = 0;
        gWatched = nullptr;
        Score_SetServer(Url().c_str());
    }
    void TearDown() override
    {
        gWatched = nullptr;
        Score_CloseRequests();
        Score_SetServer(SCORE_DEFAULT_SERVER);
        gGameServices = savedServices_;
        gGameFlow = savedFlow_;
        ScoreServerFixture::TearDown();
    }

    ScoreResult Run(unsigned start)
    {
        ScoreRecordSamples samples(start);
        ScoreResult r;
        samples.Random(&r);
        r.crc = 0;
        return r;
    }
    // Watches the upload frame by frame (bounded in real time) until it is no longer waiting.
    void WatchUntilDone(ScoreResult *r)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Score_WatchUpload(r) == SCORE_UPLOAD_BUSY && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Polls the mail at one time until it is no longer busy (bounded in real time).
    int32_t PollMailUntilDone(float time)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int32_t code;
        while ((code = Game_PollRequest(time)) == MAIL_BUSY &&
               std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return code;
    }
    void StopServer()
    {
        Server_Stop(server_);
        server_ = nullptr;
    }

    VirtualCounter counter_;
    GameServices savedServices_;
    GameFlow savedFlow_;
};

TEST_F(GameRequestsTest, AGoodAnswerReplacesTheRecordAndTheStatusGoesToZeroThenShown)
{
    ScoreResult r = Run(21);
    for (int32_t s = 0; s < SCORE_SHOTS; ++s)
        for (int32_t e = 0; e < SCORE_ENTRIES; ++e)
            r.shots[s].entries[e].description = 0xD000u + static_cast<uint32_t>(s * 8 + e);
    counter_.AdvanceMs(12345);
    Game_UploadScore(1, &r);
    EXPECT_EQ(r.status, SCORE_UPLOAD_BUSY);
    EXPECT_EQ(r.sendTime, 12.345f);
    EXPECT_EQ(gFramesDrawn, 3);
    EXPECT_EQ(gScoreRequests.sending, 0);
    const ScoreResult posted = r;

    WatchUntilDone(&r);
    ASSERT_EQ(r.status, SCORE_UPLOAD_DONE);
    // The server's judgement of the posted record, with the game's own description references.
    const std::string wire = ScoreWire(posted);
    ScoreResult judged;
    ScoreRecord_Read(reinterpret_cast<const uint8_t *>(wire.data()), SCORE_RECORD_BYTES, &judged);
    JudgeReference ref;
    std::string error;
    ASSERT_TRUE(Judge_ParseReference(kTestReference, "t", &ref, &error));
    Judge_Score(ref, &judged);
    std::string sealed = ScoreWire(judged);
    ScoreRecord_Seal(reinterpret_cast<uint8_t *>(sealed.data()));
    ScoreResult expected;
    ScoreRecord_Read(reinterpret_cast<const uint8_t *>(sealed.data()), SCORE_RECORD_BYTES,
                     &expected);
    expected.status = SCORE_UPLOAD_DONE;
    for (int32_t s = 0; s < SCORE_SHOTS; ++s)
        for (int32_t e = 0; e < SCORE_ENTRIES; ++e)
            expected.shots[s].entries[e].description = posted.shots[s].entries[e].description;
    EXPECT_EQ(std::memcmp(&r, &expected, sizeof r), 0);
    EXPECT_NE(r.ratingPossible, posted.ratingPossible);
    // The answer's two totals are the game's kept totals now.
    EXPECT_EQ(gScoreRequests.keptRating, expected.rating);
    EXPECT_EQ(gScoreRequests.keptPossible, expected.ratingPossible);

    // The server kept the game's request: the record byte for byte, as letters a-p.
    const RawAnswer request = Get("/runs/1/request");
    ASSERT_EQ(request.body.substr(0, 15), "cmd=score&data=");
    const std::string letters = request.body.substr(15);
    EXPECT_EQ(letters.size(), 13184u);
    EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnop"), std::string::npos);
    std::string bytes;
    ASSERT_TRUE(Wire_DecodeLetters(letters, &bytes));
    EXPECT_EQ(bytes, wire);

    // The next frame marks the finished upload shown and moves the game on.
    EXPECT_EQ(Score_WatchUpload(&r), static_cast<int32_t>(SCORE_UPLOAD_SHOWN));
    EXPECT_EQ(gGameFlow.state, GAME_STATE_UPLOAD);
    EXPECT_EQ(gGameFlow.phase, 14);
    EXPECT_EQ(gScoreRequests.score, nullptr);
}

// Posting again from the polling screen: its drawing watches the upload in the progress
// frames the send draws, before the request has gone out. The watch leaves a request that is
// still being sent alone, and the upload ends well once the answer comes.
TEST_F(GameRequestsTest, TheProgressFramesOfTheSendDoNotEndTheUpload)
{
    ScoreResult r = Run(23);
    gWatched = &r;
    Game_UploadScore(1, &r);
    EXPECT_EQ(gFramesDrawn, 3);
    EXPECT_EQ(r.status, SCORE_UPLOAD_BUSY);
    EXPECT_EQ(gScoreRequests.sending, 0);
    gWatched = nullptr;
    WatchUntilDone(&r);
    EXPECT_EQ(r.status, SCORE_UPLOAD_DONE);
    EXPECT_EQ(Get("/runs/1/request").body.substr(0, 15), "cmd=score&data=");
}

TEST_F(GameRequestsTest, TheUploadIsOnePostWithItsLengthLine)
{
    for (int32_t scored : {1, 0})
    {
        SCOPED_TRACE(scored ? "scored" : "practice");
        Capture capture;
        ASSERT_GT(capture.port(), 0);
        Score_SetServer(("http://127.0.0.1:" + std::to_string(capture.port())).c_str());
        gGameFlow.scoredRun = scored;
        ScoreResult r = Run(22);
        Game_UploadScore(0, &r);
        EXPECT_EQ(r.status, SCORE_UPLOAD_BUSY);
        const std::string sent = capture.Take();
        EXPECT_EQ(sent.rfind("POST /score.aspx HTTP/1.0\r\n", 0), 0u) << sent.substr(0, 200);
        EXPECT_NE(
            sent.find(scored ? "\r\nContent-length: 13199\r\n" : "\r\nContent-length: 13202\r\n"),
            std::string::npos)
            << sent.substr(0, 300);
        EXPECT_NE(sent.find("\r\nUser-Agent: ORU/V1.0.1"), std::string::npos)
            << sent.substr(0, 300);
        const size_t body = sent.find("\r\n\r\n") + 4;
        EXPECT_EQ(sent.substr(body, 15 + (scored ? 0 : 3)),
                  scored ? "cmd=score&data=" : "cmd=practice&data=");
        EXPECT_EQ(sent.size() - body, scored ? 13199u : 13202u);
    }
}

TEST_F(GameRequestsTest, ABrokenServerLeavesTheRecordAsItWas)
{
    const struct
    {
        ServerFault fault;
        const char *what;
        bool waitOut; // the answer never completes: 30,000 virtual ms pass
        int32_t status;
    } cases[] = {
        {ServerFault::Short, "6,591 bytes", false, SCORE_UPLOAD_FAILED},
        {ServerFault::Long, "6,593 bytes", false, SCORE_UPLOAD_FAILED},
        {ServerFault::BadCrc, "a wrong CRC", false, SCORE_UPLOAD_FAILED},
        {ServerFault::NotFound, "a 404", false, SCORE_UPLOAD_FAILED},
        {ServerFault::Drip, "a dripping body", true, SCORE_UPLOAD_TIMED_OUT},
        {ServerFault::Silent, "no answer", true, SCORE_UPLOAD_TIMED_OUT},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        Server_SetFault(server_, c.fault);
        ScoreResult r = Run(23);
        Game_UploadScore(1, &r);
        ASSERT_EQ(r.status, SCORE_UPLOAD_BUSY);
        const std::string before = RecordWithoutStatus(r);
        if (c.waitOut)
        {
            for (int i = 0; i < 50; ++i)
            {
                ASSERT_EQ(Score_WatchUpload(&r), SCORE_UPLOAD_BUSY);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            counter_.AdvanceMs(29990);
            EXPECT_EQ(Score_WatchUpload(&r), SCORE_UPLOAD_BUSY);
            counter_.AdvanceMs(11);
        }
        WatchUntilDone(&r);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(RecordWithoutStatus(r), before);
        EXPECT_EQ(gScoreRequests.score, nullptr);
        // A failed upload stays failed.
        EXPECT_EQ(Score_WatchUpload(&r), c.status);
    }
    // A refused connection: the post fails at once.
    StopServer();
    ScoreResult r = Run(24);
    Game_UploadScore(1, &r);
    EXPECT_EQ(r.status, SCORE_UPLOAD_POST_FAILED);
    EXPECT_EQ(Score_WatchUpload(&r), SCORE_UPLOAD_POST_FAILED);
}

// The upload status through the places that read it: the analysis state's phase 13 goes to
// the upload state only for a status of 0 or more, and the watch acts only on 0 and 1.
TEST_F(GameRequestsTest, OneUploadStatusDrivesTheFlowAndTheWatch)
{
    const struct
    {
        int32_t status;
        int32_t afterAnalysis;
        int32_t watched;
        int32_t afterWatch;
    } cases[] = {
        {-1, GAME_STATE_RESULT, -1, GAME_STATE_ANALYSIS},
        {static_cast<int32_t>(SCORE_UPLOAD_SHOWN), GAME_STATE_RESULT,
         static_cast<int32_t>(SCORE_UPLOAD_SHOWN), GAME_STATE_ANALYSIS},
        {SCORE_UPLOAD_DONE, GAME_STATE_UPLOAD, static_cast<int32_t>(SCORE_UPLOAD_SHOWN),
         GAME_STATE_UPLOAD},
        // Waiting with no request posted: nothing will come.
        {SCORE_UPLOAD_BUSY, GAME_STATE_UPLOAD, SCORE_UPLOAD_FAILED, GAME_STATE_ANALYSIS},
        {SCORE_UPLOAD_POST_FAILED, GAME_STATE_UPLOAD, SCORE_UPLOAD_POST_FAILED,
         GAME_STATE_ANALYSIS},
        {SCORE_UPLOAD_TIMED_OUT, GAME_STATE_UPLOAD, SCORE_UPLOAD_TIMED_OUT, GAME_STATE_ANALYSIS},
        {SCORE_UPLOAD_FAILED, GAME_STATE_UPLOAD, SCORE_UPLOAD_FAILED, GAME_STATE_ANALYSIS},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.status);
        ScoreResult r = {};
        r.status = c.status;
        GameContext context = {};
        context.score = &r;
        Game_SetState(GAME_STATE_ANALYSIS, 13);
        Game_StateAnalysis(0.0f, 0.0f, &context);
        EXPECT_EQ(gGameFlow.state, c.afterAnalysis);
        EXPECT_EQ(gGameFlow.phase, GAME_PHASE_ENTER);
        Game_SetState(GAME_STATE_ANALYSIS, GAME_PHASE_RUN);
        EXPECT_EQ(Score_WatchUpload(&r), c.watched);
        EXPECT_EQ(gGameFlow.state, c.afterWatch);
    }
}

TEST_F(GameRequestsTest, MailSentFailedOrNotMadeShowsItsResult)
{
    Game_MailReport("Subject <1> & more", "plain text", "<p>html</p>", 10.0f);
    EXPECT_EQ(Game_PollRequest(10.0f), MAIL_BUSY);
    EXPECT_EQ(PollMailUntilDone(10.5f), MAIL_SENT);
    // Until the next run closes it, the sent mail stays sent.
    EXPECT_EQ(Game_PollRequest(60.0f), MAIL_SENT);
    EXPECT_EQ(Mails(), 1);
    EXPECT_EQ(Get("/outbox/1").body, "<p>html</p>");
    EXPECT_EQ(Get("/outbox/1/text").body, "plain text");
    EXPECT_NE(Get("/outbox").body.find("Subject &lt;1&gt; &amp; more"), std::string::npos);
    Score_CloseRequests();

    for (ServerFault fault : {ServerFault::MailLower, ServerFault::MailSpace})
    {
        Server_SetFault(server_, fault);
        Game_MailReport("s", "t", "h", 100.0f);
        EXPECT_EQ(PollMailUntilDone(100.5f), MAIL_FAILED);
        EXPECT_EQ(Game_PollRequest(103.4f), MAIL_FAILED);
        EXPECT_EQ(Game_PollRequest(103.6f), MAIL_IDLE);
        EXPECT_EQ(Game_PollRequest(104.0f), MAIL_IDLE);
        EXPECT_EQ(gScoreRequests.mail, nullptr);
    }
    EXPECT_EQ(Mails(), 3);

    // No answer in 30,000 ms: timed out, shown for 3 s.
    Server_SetFault(server_, ServerFault::Silent);
    Game_MailReport("s", "t", "h", 150.0f);
    EXPECT_EQ(Game_PollRequest(150.1f), MAIL_BUSY);
    counter_.AdvanceMs(30001);
    EXPECT_EQ(Game_PollRequest(180.0f), MAIL_TIMED_OUT);
    EXPECT_EQ(Game_PollRequest(182.9f), MAIL_TIMED_OUT);
    EXPECT_EQ(Game_PollRequest(183.1f), MAIL_IDLE);

    // A refused connection: the mail was made but not sent, a network problem shown for 3 s,
    // and then the request is closed.
    StopServer();
    Game_MailReport("s", "t", "h", 200.0f);
    EXPECT_NE(gScoreRequests.mail, nullptr);
    EXPECT_EQ(Game_PollRequest(200.1f), MAIL_FAILED);
    EXPECT_EQ(Game_PollRequest(202.9f), MAIL_FAILED);
    EXPECT_EQ(Game_PollRequest(203.1f), MAIL_IDLE);
    EXPECT_EQ(gScoreRequests.mail, nullptr);
    EXPECT_EQ(Game_PollRequest(203.2f), MAIL_IDLE);

    // An address the client cannot post to (port 99999): the request was not made.
    Score_SetServer("http://127.0.0.1:99999/");
    Game_MailReport("s", "t", "h", 250.0f);
    EXPECT_EQ(gScoreRequests.mail, nullptr);
    EXPECT_EQ(Game_PollRequest(250.1f), MAIL_NOT_MADE);
    EXPECT_EQ(Game_PollRequest(252.9f), MAIL_NOT_MADE);
    EXPECT_EQ(Game_PollRequest(253.1f), MAIL_IDLE);
}

namespace
{
// A clock that moves on a second each time it is read, so that the mail's 30,000 ms send
// time-out comes after a few turns of the send's wait on a socket that takes nothing more.
std::atomic<uint64_t> gSteppingMs;
const PDCounterSource kSteppingClock = {
    [] { return uint64_t{1000}; },
    [](uint64_t *count)
    {
        *count = gSteppingMs.fetch_add(1000);
        return true;
    },
    [](uint64_t counts)
    {
        gSteppingMs.fetch_add(counts);
        return true;
    },
};
} // namespace

// A server that accepts the connection but never reads: the mail's send fills the socket and
// runs out of time. The mail shows as timed out for 3 s, then it is closed.
TEST_F(GameRequestsTest, AMailWhoseSendRunsOutOfTimeShowsTimedOut)
{
    Capture silent(4096);
    ASSERT_NE(silent.port(), 0);
    Score_SetServer(("http://127.0.0.1:" + std::to_string(silent.port()) + "/").c_str());
    gSteppingMs = 5000000;
    PDSetCounterSource(&kSteppingClock);
    PDInitTimer();
    counter_.StartTimer();
    // Far more than the socket's buffers on both ends hold: the send cannot finish.
    const std::string html(12u << 20, 'x');
    Game_MailReport("s", "t", html.c_str(), 300.0f);
    ASSERT_NE(gScoreRequests.mail, nullptr);
    EXPECT_EQ(bz_Http_GetStatus(gScoreRequests.mail), BZ_HTTP_TIMEOUT);
    EXPECT_EQ(Game_PollRequest(300.1f), MAIL_TIMED_OUT);
    EXPECT_EQ(Game_PollRequest(302.9f), MAIL_TIMED_OUT);
    EXPECT_EQ(Game_PollRequest(303.1f), MAIL_IDLE);
    EXPECT_EQ(gScoreRequests.mail, nullptr);
}

TEST_F(GameRequestsTest, TheReportIsNotSentWhileAResultIsShown)
{
    ScoreResult r = {};
    GameContext context = {};
    context.score = &r;
    Server_SetFault(server_, ServerFault::MailLower);
    Game_SendReport(50.0f, &context);
    EXPECT_EQ(PollMailUntilDone(50.2f), MAIL_FAILED);
    EXPECT_EQ(Mails(), 1);
    Server_SetFault(server_, ServerFault::None);
    Game_SendReport(51.0f, &context); // the failure is still shown
    EXPECT_EQ(Game_PollRequest(51.0f), MAIL_FAILED);
    EXPECT_EQ(Mails(), 1);
    Game_SendReport(53.5f, &context); // shown for 3 s, then a new mail may go
    EXPECT_EQ(PollMailUntilDone(53.6f), MAIL_SENT);
    EXPECT_EQ(Mails(), 2);
    Game_SendReport(54.0f, &context); // a sent mail is not sent twice
    EXPECT_EQ(Mails(), 2);
}

// Answers from a server that is not ours: each leaves the record as it was and fails the upload.
TEST_F(GameRequestsTest, HostileAnswersLeaveTheRecordAsItWas)
{
    ScoreResult good = Run(25);
    std::string sealed = ScoreWire(good);
    ScoreRecord_Seal(reinterpret_cast<uint8_t *>(sealed.data()));
    const std::string letters = Wire_EncodeLetters(sealed);
    const std::string ok = "HTTP/1.0 200 OK\r\nContent-Length: 13191\r\n\r\n";
    const struct
    {
        const char *what;
        std::string answer;
    } cases[] = {
        {"the record cut short", ok + "data=" + letters.substr(0, 8000)},
        {"an odd letter count", ok + "data=" + letters + "a\r\n"},
        {"a letter outside a-p", ok + "data=q" + letters.substr(1) + "\r\n"},
        {"no data field", ok + "rating=100\r\n"},
        {"an empty body", ok},
        {"no blank line after the head", "HTTP/1.0 200 OK\r\nContent-Length: 5"},
        {"a lying length line", "HTTP/1.0 200 OK\r\nContent-Length: 99\r\n\r\ndata=abcd\r\n"},
        {"not HTTP at all", std::string(300, 'x')},
        {"a flood past the client's limit", ok + "data=" + std::string(70000, 'a')},
        {"a 500 with a good record", "HTTP/1.0 500 Oops\r\n\r\ndata=" + letters + "\r\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.what);
        Capture capture;
        ASSERT_GT(capture.port(), 0);
        Score_SetServer(("http://127.0.0.1:" + std::to_string(capture.port()) + "/").c_str());
        ScoreResult r = Run(26);
        Game_UploadScore(1, &r);
        ASSERT_EQ(r.status, SCORE_UPLOAD_BUSY);
        const std::string before = RecordWithoutStatus(r);
        capture.Take(&c.answer);
        WatchUntilDone(&r);
        EXPECT_EQ(r.status, SCORE_UPLOAD_FAILED);
        EXPECT_EQ(RecordWithoutStatus(r), before);
    }
    // The same raw answer with the whole record is taken.
    Capture capture;
    Score_SetServer(("http://127.0.0.1:" + std::to_string(capture.port()) + "/").c_str());
    ScoreResult r = Run(26);
    Game_UploadScore(1, &r);
    const std::string answer = ok + "data=" + letters + "\r\n";
    capture.Take(&answer);
    WatchUntilDone(&r);
    EXPECT_EQ(r.status, SCORE_UPLOAD_DONE);
    EXPECT_EQ(r.runCode, good.runCode);
    EXPECT_EQ(r.crc, WireU32(sealed, 8));
}
