// The front end's named draw callbacks (the score sheet, the announcement, the upload status,
// the version, the activity text and the "recorded" notice), the announcement and activity-text
// state, and the choice handler: the one road from a click on a menu element to the game flow.
#pragma once

#include "game/common/TextTable.h"
#include "game/frontend/ScoreSheet.h"

#include <cstdint>

struct bzMaterial;
struct FrontEndScreen;
struct FrontEndElement;
struct GameContext;

struct FrontEndAnnouncement
{
    const char *lines[10];
    int32_t count;
    int32_t phase; // 1 showing, 2 fading out, 3 finished
};

// The briefing's lines.
constexpr int32_t FRONTEND_BRIEFING_LINES = 5;

struct FrontEndChoices
{
    FrontEndAnnouncement announce;
    char activeText[80]; // a text key; empty for none
    int32_t activeDots;
    float recordedUntil; // the "recorded" notice shows until then
    // The notice's picture: "RECORDED" of the FRONTEND folder, looked up on its first showing
    // (null when there is none), freed at the front end's shut-down.
    bzMaterial *recordedNotice;
    int32_t recordedLooked;
    // The briefing's lines, looked up when it is announced.
    char briefing[FRONTEND_BRIEFING_LINES][TEXT_LINE_SIZE];
};
extern FrontEndChoices gFrontEndChoices;

// Frees the "recorded" notice's picture.
void FrontEnd_FreeChoices();
// The choice handler: a click released over element `element` of a mouse screen.
void Game_FrontEndCallback(FrontEndScreen *screen, int32_t element, float time,
                           GameContext *context);
// The pending request's status line, drawn in place of a text holding "^".
void FrontEnd_DrawStatusLine(FrontEndScreen *screen, FrontEndElement *element, int32_t x, int32_t y,
                             float time);
// The text keys of the screens drawn here: the briefing's lines, the score upload's status line
// by upload status (SCORE_UPLOAD_*; null where a status shows no line) and the report mail's
// status line by the mail request's poll result 0-5.
constexpr int32_t FRONTEND_UPLOAD_STATUSES = 9;
constexpr int32_t FRONTEND_MAIL_STATUSES = 6;
extern const char *const gBriefingTextKeys[FRONTEND_BRIEFING_LINES];
extern const char *const gUploadStatusTextKeys[FRONTEND_UPLOAD_STATUSES];
extern const char *const gMailStatusTextKeys[FRONTEND_MAIL_STATUSES];
// The text a loader shows while it works (a text key), with animated dots when asked.
void FrontEnd_SetActiveText(const char *key, int32_t dots);
// The version string the "VERSION_NUMBER" item prints ("V1.0.1", " OpenGL" added under OpenGL).
void FrontEnd_VersionText(char *out, int32_t size, int32_t openGL);
