#include "game/shell/ScoreRequest.h"

#include "core/Memory.h"
#include "game/forensics/Report.h"
#include "game/shell/GameFlow.h"
#include "game/common/GameContext.h"
#include "game/shell/Level.h"
#include "game/common/ScoreRecord.h"
#include "game/common/TextTable.h"
#include "net/Http.h"
#include "core/Clock.h"

#include <cstdio>
#include <cstring>

ScoreRequests gScoreRequests = {nullptr, nullptr, 0.0f, 0, "http://127.0.0.1:8408/", 0, 0, 0.0f};

namespace
{
constexpr const char *kScorePage = "score.aspx";
constexpr const char *kMailPage = "email.aspx";
constexpr int32_t kProgressFrames = 3;

// The user agent: "ORU/" and the version text.
void UserAgent(char (&agent)[32])
{
    char version[16];
    std::snprintf(version, sizeof version, "V%d.%d.%d", 1, 0, 1);
    std::snprintf(agent, sizeof agent, "ORU/%s", version);
}

// Posts a new request to a page of the server: BZ_HTTP_OK or the client's code.
int32_t PostTo(const char *page, bzHttpRequest **out)
{
    char url[BZ_HTTP_MAX_URL + 1];
    char agent[32];
    UserAgent(agent);
    const int n = std::snprintf(url, sizeof url, "%s%s", gScoreRequests.server, page);
    if (n < 0 || static_cast<size_t>(n) >= sizeof url)
        return BZ_HTTP_CONNECT_FAILED;
    return bz_Http_Post(agent, url, out);
}

int32_t AddText(bzHttpRequest *request, const char *name, const char *text, int32_t encoding)
{
    text = text ? text : "";
    return bz_Http_AddField(request, name, text, static_cast<uint32_t>(std::strlen(text)),
                            encoding);
}

// Takes the finished answer: exactly one record with a good CRC word replaces the game's,
// keeping the game's own description references (they mean nothing outside the program).
// The record comes as the answer's "data" field in the letters of the upload, not as a bare
// body of the record's size: the engine's client hands over an answer only as the fields of its
// form line, and a bare record's bytes would be split at every "&" and "=" they hold. The
// letters decode to the record's 6,592 bytes, on which the size and CRC checks are made; the
// score server (tools/score_server) answers in the same form.
int32_t TakeAnswer(bzHttpRequest *request, ScoreResult *score)
{
    char *data = nullptr;
    int32_t length = 0;
    int32_t status = SCORE_UPLOAD_FAILED;
    if (bz_Http_EndResponse(request) == BZ_HTTP_OK &&
        bz_Http_GetField(request, "data", &data, &length, 1) == BZ_HTTP_OK && data &&
        static_cast<uint32_t>(length) == SCORE_RECORD_BYTES &&
        ScoreRecord_CrcMatches(reinterpret_cast<const uint8_t *>(data)))
    {
        ScoreResult answer;
        if (ScoreRecord_Read(reinterpret_cast<const uint8_t *>(data), SCORE_RECORD_BYTES,
                             &answer) == BZ_ERROR_NONE)
        {
            for (int32_t s = 0; s < SCORE_SHOTS; ++s)
                for (int32_t e = 0; e < SCORE_ENTRIES; ++e)
                    answer.shots[s].entries[e].description = score->shots[s].entries[e].description;
            *score = answer;
            gScoreRequests.keptRating = answer.rating;
            gScoreRequests.keptPossible = answer.ratingPossible;
            // The kept totals are the numbers the texts name by "%a" and "%b".
            Text_SetPollValues(answer.rating, answer.ratingPossible);
            status = SCORE_UPLOAD_DONE;
            if (gGameFlow.trace)
            {
                gGameFlow.trace("answer", static_cast<int32_t>(answer.crc), length);
                gGameFlow.trace("kept", answer.rating, answer.ratingPossible);
            }
        }
    }
    bz_MemFree(data);
    return status;
}

// The developer's trace notes the upload word a post left.
void TraceUpload(const ScoreResult *score)
{
    if (gGameFlow.trace)
        gGameFlow.trace("upload", score->status, 0);
}

// Frees a request and clears its handle.
void Forget(bzHttpRequest **request)
{
    bz_Http_Close(*request);
    *request = nullptr;
}
} // namespace

void Score_SetServer(const char *url)
{
    if (!url || !*url)
        return;
    const size_t length = std::strlen(url);
    const bool slash = url[length - 1] == '/';
    if (length + (slash ? 0 : 1) >= sizeof gScoreRequests.server)
        return;
    std::snprintf(gScoreRequests.server, sizeof gScoreRequests.server, "%s%s", url,
                  slash ? "" : "/");
}

const char *Score_GetServer()
{
    return gScoreRequests.server;
}

int32_t Score_StartResponse(uint32_t timeoutMs)
{
    if (!gScoreRequests.score)
        return BZ_HTTP_NOT_SENT;
    return bz_Http_StartResponse(gScoreRequests.score, timeoutMs);
}

void Game_UploadScore(int32_t startReceive, ScoreResult *score)
{
    score->status = SCORE_UPLOAD_BUSY;
    Forget(&gScoreRequests.score);
    if (PostTo(kScorePage, &gScoreRequests.score) != BZ_HTTP_OK)
    {
        Forget(&gScoreRequests.score);
        score->status = SCORE_UPLOAD_POST_FAILED;
        TraceUpload(score);
        return;
    }
    score->sendTime = static_cast<float>(PDGetMilliseconds()) * 0.001f;
    uint8_t wire[SCORE_RECORD_BYTES];
    ScoreRecord_Write(score, wire);
    bzHttpRequest *request = gScoreRequests.score;
    if (AddText(request, "cmd", gGameFlow.scoredRun ? "score" : "practice", BZ_HTTP_ENCODE_URL) !=
            BZ_HTTP_OK ||
        bz_Http_AddField(request, "data", wire, SCORE_RECORD_BYTES, BZ_HTTP_ENCODE_LETTERS) !=
            BZ_HTTP_OK)
    {
        Forget(&gScoreRequests.score);
        score->status = SCORE_UPLOAD_POST_FAILED;
        TraceUpload(score);
        return;
    }
    gScoreRequests.sending = 1;
    for (int32_t i = 0; i < kProgressFrames; ++i)
        Game_DrawLoadingProgress();
    if (bz_Http_ConnectAndSend(request, SCORE_REQUEST_TIMEOUT_MS) != BZ_HTTP_OK)
        score->status = SCORE_UPLOAD_POST_FAILED;
    else if (startReceive)
        bz_Http_StartResponse(request, SCORE_REQUEST_TIMEOUT_MS);
    gScoreRequests.sending = 0;
    TraceUpload(score);
}

int32_t Score_WatchUpload(ScoreResult *score)
{
    const int32_t status =
        static_cast<int32_t>(static_cast<uint32_t>(score->status) & SCORE_UPLOAD_STATUS_MASK);
    if (score->status == SCORE_UPLOAD_DONE)
    {
        score->status =
            static_cast<int32_t>(static_cast<uint32_t>(score->status) | SCORE_UPLOAD_SHOWN);
        Game_SetState(GAME_STATE_UPLOAD, 14);
        return score->status;
    }
    if (status != SCORE_UPLOAD_BUSY || score->status < 0)
        return score->status;
    // The send draws progress frames before the request goes out, and the polling screen's
    // drawing watches the upload in each of them: while the sending flag is up the request is
    // not sent yet, so it is shown as waiting and left alone (a poll would take it for a failed
    // request and close it under the send).
    if (gScoreRequests.sending)
        return score->status;
    const int32_t code = bz_Http_Poll(gScoreRequests.score);
    if (code == BZ_HTTP_BUSY)
        return score->status;
    if (code == BZ_HTTP_OK || code == BZ_HTTP_CLOSED)
        score->status = TakeAnswer(gScoreRequests.score, score);
    else
        score->status = code == BZ_HTTP_TIMEOUT ? SCORE_UPLOAD_TIMED_OUT : SCORE_UPLOAD_FAILED;
    Forget(&gScoreRequests.score);
    return score->status;
}

void Game_MailReport(const char *subject, const char *plainText, const char *htmlText, float time)
{
    gScoreRequests.mailPollTime = time;
    Forget(&gScoreRequests.mail);
    // A report that could not be composed (no memory for its text) is a mail not made.
    if (!subject || !plainText || !htmlText)
        return;
    if (PostTo(kMailPage, &gScoreRequests.mail) != BZ_HTTP_OK)
    {
        Forget(&gScoreRequests.mail);
        return;
    }
    bzHttpRequest *request = gScoreRequests.mail;
    // A post that cannot be built (a field that does not fit in memory) was not made, and the
    // poll shows that for 3 s; a mail without its report is not sent as if whole. A mail that
    // was built but could not be sent keeps its request with the failure in its status, so that
    // the poll shows why for 3 s: a refused or broken connection as failed, a send that ran out
    // of time as timed out.
    if (AddText(request, "cmd", "send_mail", BZ_HTTP_ENCODE_URL) != BZ_HTTP_OK ||
        AddText(request, "subject", subject, BZ_HTTP_ENCODE_URL) != BZ_HTTP_OK ||
        AddText(request, "body_html", htmlText, BZ_HTTP_ENCODE_LETTERS) != BZ_HTTP_OK ||
        AddText(request, "body_text", plainText, BZ_HTTP_ENCODE_LETTERS) != BZ_HTTP_OK)
    {
        Forget(&gScoreRequests.mail);
        return;
    }
    if (bz_Http_ConnectAndSend(request, SCORE_REQUEST_TIMEOUT_MS) == BZ_HTTP_OK)
        bz_Http_StartResponse(request, SCORE_REQUEST_TIMEOUT_MS);
}

int32_t Game_PollRequest(float time)
{
    ScoreRequests &r = gScoreRequests;
    if (r.mailPollTime == 0.0f)
        return MAIL_IDLE;
    const bool shown = time - r.mailPollTime < SCORE_MAIL_RESULT_SECONDS;
    if (!r.mail)
    {
        if (shown)
            return MAIL_NOT_MADE;
        r.mailPollTime = 0.0f;
        return MAIL_IDLE;
    }
    // The engine's client names the receiving steps apart: StartResponse starts receiving,
    // EndResponse continues once the answer is in and GetField reads a field of it. Its poll
    // gives BZ_HTTP_BAD_RESPONSE (7) only when the receive failed and the request has stopped
    // waiting, never while it is still under way: counting it as busy would show the mail as
    // sending for good, so it is a failure here, and only BZ_HTTP_BUSY is busy.
    if (bz_Http_IsBusy(r.mail))
    {
        const int32_t code = bz_Http_Poll(r.mail);
        if (code == BZ_HTTP_BUSY)
            return MAIL_BUSY;
        r.mailPollTime = time;
        // A wait that ran out of time is not continued with EndResponse: the poll has ended
        // the wait already, and taking the body of a timed-out request fails and rewrites its
        // status to BZ_HTTP_BAD_RESPONSE, which would show the time-out as a plain failure for
        // the rest of the 3 s.
        if (code == BZ_HTTP_TIMEOUT)
            return MAIL_TIMED_OUT;
        if (code == BZ_HTTP_OK || code == BZ_HTTP_CLOSED)
        {
            char *value = nullptr;
            int32_t length = 0;
            const bool sent = bz_Http_EndResponse(r.mail) == BZ_HTTP_OK &&
                              bz_Http_GetField(r.mail, "data", &value, &length, 0) == BZ_HTTP_OK &&
                              value && length == 4 && std::memcmp(value, "SENT", 4) == 0;
            bz_MemFree(value);
            if (sent)
                return MAIL_SENT;
        }
        // A broken receive (the only other code here) needs no step of its own to stop: the
        // client receives inside its poll, which has stopped waiting on the request already
        // and left nothing further to receive.
        r.mail->status = BZ_HTTP_BAD_RESPONSE;
        return MAIL_FAILED;
    }
    // A mail that was sent stays sent: the result of a sent mail is not taken back after the
    // three seconds a failure is shown for, so the report button keeps saying it was sent and
    // the same run's report is not mailed twice. The scores screen's "run again" closes the
    // request (Score_CloseRequests), and the next run's report may be mailed.
    const int32_t status = bz_Http_GetStatus(r.mail);
    if (status == BZ_HTTP_OK || status == BZ_HTTP_CLOSED)
        return MAIL_SENT;
    if (shown)
        return status == BZ_HTTP_TIMEOUT ? MAIL_TIMED_OUT : MAIL_FAILED;
    Forget(&r.mail);
    r.mailPollTime = 0.0f;
    return MAIL_IDLE;
}

void Game_SendReport(float time, GameContext *context)
{
    if (Game_PollRequest(time) != MAIL_IDLE || !context || !context->score)
        return;
    char *subject = nullptr;
    char *html = nullptr;
    char *plainSubject = nullptr;
    char *plain = nullptr;
    Forensic_WriteReport(&subject, &html, context->forensic, context->score, 1);
    Forensic_WriteReport(&plainSubject, &plain, context->forensic, context->score, 0);
    Game_MailReport(subject, plain, html, time);
    bz_MemFree(subject);
    bz_MemFree(html);
    bz_MemFree(plainSubject);
    bz_MemFree(plain);
}

void Score_CloseRequests()
{
    Forget(&gScoreRequests.score);
    Forget(&gScoreRequests.mail);
    gScoreRequests.mailPollTime = 0.0f;
    gScoreRequests.answerTime = 0.0f;
    gScoreRequests.sending = 0;
}

void Game_SetScoreServer(const char *url)
{
    if (!url)
        return;
    Score_SetServer(url);
    std::snprintf(gGameFlow.homePage, sizeof gGameFlow.homePage, "%s", Score_GetServer());
}
