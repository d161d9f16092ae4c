// The score server's requests: the upload of the run's score record to "score.aspx" with the
// watch on its answer, and the report mail posted to "email.aspx" with its poll. Both are
// form posts of the engine's HTTP client, followed frame by frame without blocking.
#pragma once

#include <cstdint>

struct bzHttpRequest;
struct GameContext;
struct ScoreResult;

// The score server's address by default; "--score-server URL" sets another.
constexpr const char *SCORE_DEFAULT_SERVER = "http://127.0.0.1:8408/";
// How long a post may take to send, and its answer to arrive.
constexpr uint32_t SCORE_REQUEST_TIMEOUT_MS = 30000;
// How long a mail's result is shown before a new mail may be sent.
constexpr float SCORE_MAIL_RESULT_SECONDS = 3.0f;

// Results of Game_PollRequest.
enum : int32_t
{
    MAIL_IDLE = 0,      // nothing under way; a new mail may be sent
    MAIL_BUSY = 1,      // sending or waiting for the answer
    MAIL_SENT = 2,      // the server answered "SENT"
    MAIL_NOT_MADE = 3,  // the request could not be made (shown for 3 s)
    MAIL_FAILED = 4,    // (shown for 3 s)
    MAIL_TIMED_OUT = 5, // (shown for 3 s)
};

struct ScoreRequests
{
    // The posted score request: the polling screen's watch closes it once its result is
    // taken (the result stays in the score record), so no request is left open behind it.
    bzHttpRequest *score;
    bzHttpRequest *mail; // the report mail, until the poll closes it
    float mailPollTime;  // when the mail started or its result came; 0.0 when none is under way
    int32_t sending;     // 1 while Game_UploadScore sends: the watch leaves the request alone
    char server[256];    // the server's address, ending in "/"
    // The game's two kept totals: the final rating and its possible of the last answer taken.
    // "Run again" keeps them in the cleared record.
    int32_t keptRating;
    int32_t keptPossible;
    // When the upload's answer was taken and the result shown; 0.0 when none. The status line
    // holds "run again" for its first half second as it does after a mail's start or result.
    float answerTime;
};

extern ScoreRequests gScoreRequests;

// Sets the server's address ("/" is added when missing); null or too long keeps the old one.
void Score_SetServer(const char *url);
const char *Score_GetServer();
// The developer's score server: the requests go there and the flow's home page (the server's
// scores page, Game_GetHomePage) follows it. A null url changes nothing.
void Game_SetScoreServer(const char *url);
// Starts waiting up to timeoutMs for the answer of the posted score request: the HTTP client's
// code, or BZ_HTTP_NOT_SENT while none is posted.
int32_t Score_StartResponse(uint32_t timeoutMs);
// Posts the record ("score" for a scored run, "practice" otherwise) with its send time set;
// startReceive also starts waiting for the answer. The upload status becomes
// SCORE_UPLOAD_BUSY, or SCORE_UPLOAD_POST_FAILED when the post cannot be made or sent.
void Game_UploadScore(int32_t startReceive, ScoreResult *score);
// One frame of the watch on the upload while its status is SCORE_UPLOAD_BUSY: a complete answer
// of exactly one record with a good CRC word replaces the record (its status then
// SCORE_UPLOAD_DONE); another answer gives SCORE_UPLOAD_FAILED, no answer in time
// SCORE_UPLOAD_TIMED_OUT. A finished upload (SCORE_UPLOAD_DONE) is marked shown
// (SCORE_UPLOAD_SHOWN) and moves the game on (state 8, phase 14). While the upload is still
// being sent (the sending flag) nothing is polled. Returns the status word.
int32_t Score_WatchUpload(ScoreResult *score);
// Posts the report mail; `time` starts the poll's clock.
void Game_MailReport(const char *subject, const char *plainText, const char *htmlText, float time);
// The mail's state, MAIL_*.
int32_t Game_PollRequest(float time);
// Writes the report in both forms and mails it, unless a mail is still under way or its result
// is still shown.
void Game_SendReport(float time, GameContext *context);
// Closes both requests and forgets them.
void Score_CloseRequests();
