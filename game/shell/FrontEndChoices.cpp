#include "game/shell/FrontEndChoices.h"

#include "core/Error.h"
#include "core/Strings.h"
#include "device/RenderTable.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndScript.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/common/GameServices.h"
#include "game/shell/Platform.h"
#include "game/common/ScoreRecord.h"
#include "game/shell/ScoreRequest.h"
#include "game/frontend/ScoreSheet.h"
#include "game/view/GameSound.h"
#include "game/forensics/Shots.h"
#include "game/common/Settings.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "render/Font.h"
#include "render/FrameDriver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

FrontEndChoices gFrontEndChoices = {};
const char *const gBriefingTextKeys[FRONTEND_BRIEFING_LINES] = {
    "BRIEFING_1", "BRIEFING_2", "BRIEFING_3", "BRIEFING_4", "BRIEFING_5"};
const char *const gUploadStatusTextKeys[FRONTEND_UPLOAD_STATUSES] = {
    nullptr,           // SCORE_UPLOAD_DONE: the sheet shows instead
    "UPLOAD_STATUS_1", // SCORE_UPLOAD_BUSY
    "UPLOAD_STATUS_2", // SCORE_UPLOAD_POST_FAILED
    nullptr,
    "UPLOAD_STATUS_4", // SCORE_UPLOAD_TIMED_OUT
    nullptr,           nullptr, nullptr,
    "UPLOAD_STATUS_8", // SCORE_UPLOAD_FAILED
};
const char *const gMailStatusTextKeys[FRONTEND_MAIL_STATUSES] = {
    "BUTTON_EMAIL_SELF",         "BUTTON_EMAIL_PROGRESS",        "BUTTON_EMAIL_DONE",
    "BUTTON_EMAIL_CANT_CONNECT", "BUTTON_EMAIL_NETWORK_PROBLEM", "BUTTON_EMAIL_CONNECTION_TIMEOUT"};

namespace
{
constexpr int32_t kAnnounceFont = 5;
constexpr int32_t kVersionFont = 4;
constexpr int32_t kMaxLines = 10;
constexpr int32_t kBriefingLines = FRONTEND_BRIEFING_LINES;
constexpr float kTextRoom = 984.0f; // the width a line of the screen may take
constexpr const char *const kDots[4] = {"   ", ".  ", ".. ", "..."};

void EndAnnounceFade(int32_t)
{
    gFrontEndChoices.announce.phase = 3;
}

const char *Dots(float time)
{
    return kDots[static_cast<int32_t>(time * 5.0f) % 4];
}

void Print(int32_t font, const char *text, uint32_t flags, float x, float y, float width)
{
    bz_Font_PrintString(Text_GetFont(font), text, flags, x, y, width);
}

void DrawVersion(FrontEndElement *, int32_t x, int32_t y, int32_t, int32_t, float, uint32_t,
                 uint32_t, int32_t, GameContext *)
{
    char text[48];
    FrontEnd_VersionText(text, sizeof text, gGamePlatform.direct3D ? 0 : 1);
    Print(kVersionFont, text, 2u, static_cast<float>(x), static_cast<float>(y), 0.0f);
}

void DrawActiveText(FrontEndElement *e, int32_t x, int32_t y, int32_t, int32_t, float time,
                    uint32_t, uint32_t, int32_t, GameContext *)
{
    const FrontEndChoices &c = gFrontEndChoices;
    if (!c.activeText[0])
        return;
    char line[TEXT_LINE_SIZE];
    Text_Lookup(line, c.activeText, sizeof line);
    if (c.activeDots)
        std::strncat(line, Dots(time), sizeof line - std::strlen(line) - 1);
    Print(e->font, line, 1u, static_cast<float>(x), static_cast<float>(y), 450.0f);
}

void DrawAnnounce(FrontEndElement *, int32_t, int32_t, int32_t, int32_t, float time, uint32_t,
                  uint32_t, int32_t, GameContext *)
{
    FrontEndAnnouncement &a = gFrontEndChoices.announce;
    const float u = (time - FrontEnd_GetScreenStartTime() - 1.0f) / 3.0f;
    if (u < 0.0f)
        return;
    const int32_t n = static_cast<int32_t>(u);
    const float f = u - static_cast<float>(n);
    // A finished fade (phase 3) is not started again: the game flow waits for phase 3, and a
    // fade begun anew each frame after it would put the phase back to 2 and black the screen.
    if (n >= a.count + 1 && a.phase != 2 && a.phase != 3)
    {
        a.phase = 2;
        bz_Engine_FadeScreen(EndAnnounceFade, 0, 2.0f, bzColour{0}, 1);
    }
    // The line growing in is scaled about its place; the screen's text scales stay under it.
    const float screenX = bzTextScaleX, screenY = bzTextScaleY;
    for (int32_t i = 0; i <= n && i < a.count; ++i)
    {
        const float scale = i == n && f < 0.5f ? 2.0f * f : 1.0f;
        if (!a.lines[i] || scale <= 0.0f)
            continue;
        bzTextScaleX = screenX * scale;
        bzTextScaleY = screenY * scale;
        const float y = static_cast<float>(static_cast<int32_t>(
            384.0f - (static_cast<float>(a.count - 1) * 0.5f - static_cast<float>(i)) * 75.0f));
        // A line that fits prints centred at (512, y); one too long for the screen is fitted
        // (wrapped or made smaller) into its 75-unit band rather than running off the edges.
        TextFit_Print(Text_GetFont(kAnnounceFont), a.lines[i], 36u, 512.0f / scale, y / scale,
                      kTextRoom / scale, 75.0f / scale);
    }
    bzTextScaleX = screenX;
    bzTextScaleY = screenY;
}

// The upload's status line, centred at the top of the screen; the waiting line is followed by
// its dots. A status the table does not name is a failed upload.
void PrintUploadStatus(uint32_t status, float time)
{
    const char *key = status < FRONTEND_UPLOAD_STATUSES ? gUploadStatusTextKeys[status] : nullptr;
    char line[TEXT_LINE_SIZE];
    Text_Lookup(line, key ? key : gUploadStatusTextKeys[SCORE_UPLOAD_FAILED], sizeof line);
    if (status == SCORE_UPLOAD_BUSY)
        std::strncat(line, Dots(time), sizeof line - std::strlen(line) - 1);
    // Centred at 512 in a width of 964: the box starts half of it to the left.
    Print(kAnnounceFont, line, 4u | 8u, 512.0f - 964.0f * 0.5f, 100.0f, 964.0f);
}

void DrawPolling(FrontEndElement *, int32_t, int32_t, int32_t, int32_t, float time, uint32_t,
                 uint32_t, int32_t, GameContext *context)
{
    FrontEnd_ShowElement(2, 0);
    FrontEnd_ShowElement(3, 0);
    ScoreResult *score = context ? context->score : nullptr;
    if (!score)
        return;
    const uint32_t status = static_cast<uint32_t>(score->status) & SCORE_UPLOAD_STATUS_MASK;
    if (score->status == SCORE_UPLOAD_DONE)
    {
        // Finished well: the sheet opens at its end and the game goes on to the result.
        gScoreSheet.scroll = 1.0f;
        // The request time of the status line: "run again" is held for its first half second.
        // Kept apart from the mail's poll time, which would make the poll report a mail that
        // could not be made for 3 s when no mail was asked for.
        gScoreRequests.answerTime = time;
        Score_WatchUpload(score);
        return;
    }
    // Finished and shown already: the game has gone on, nothing is printed.
    if (status == SCORE_UPLOAD_DONE)
        return;
    // Waiting: the waiting line with its dots is printed first, then the request is polled;
    // an answer taken now shows from the next frame on.
    if (status == SCORE_UPLOAD_BUSY)
    {
        PrintUploadStatus(status, time);
        Score_WatchUpload(score);
        return;
    }
    FrontEnd_ShowElement(2, 1);
    FrontEnd_ShowElement(3, 1);
    PrintUploadStatus(status, time);
}

void DrawScores(FrontEndElement *, int32_t, int32_t, int32_t, int32_t, float, uint32_t, uint32_t,
                int32_t, GameContext *context)
{
    if (context)
        ScoreSheet_Draw(context->score, static_cast<const ForensicRecord *>(context->forensic));
}

// The notice's picture at twice its size, placed at (x, y) by the element's alignment: the
// script places its elements by their alignment, so a centred notice element is centred on
// (x, y) as its text would be, rather than hanging from that point.
void DrawRecordedNotice(int32_t x, int32_t y, uint32_t alignX, uint32_t alignY)
{
    FrontEndChoices &c = gFrontEndChoices;
    if (!c.recordedLooked)
    {
        c.recordedLooked = 1;
        c.recordedNotice = FrontEnd_MakeImageMaterial("RECORDED", "Recorded", "FrontEnd", 1.0f);
    }
    bz_IMGMAP *image = FrontEnd_MaterialImage(c.recordedNotice);
    if (!image || !bzgRenderTable.PDDraw2DImageRotated)
        return;
    const float w = 2.0f * static_cast<float>(image->width);
    const float h = 2.0f * static_cast<float>(image->height);
    float left = static_cast<float>(x), top = static_cast<float>(y);
    if (alignX & 4u)
        left -= w * 0.5f;
    else if (alignX & 2u)
        left -= w;
    if (alignY & 32u)
        top -= h * 0.5f;
    else if (alignY & 16u)
        top -= h;
    bzgRenderTable.PDDraw2DImageRotated(left, top, w, h, 0, nullptr, 0, image, 0.0f, 1.0f);
}

void DrawRecorded(FrontEndElement *, int32_t x, int32_t y, int32_t, int32_t, float time,
                  uint32_t alignX, uint32_t alignY, int32_t, GameContext *)
{
    const bool showing = time < gFrontEndChoices.recordedUntil;
    if (showing)
        DrawRecordedNotice(x, y, alignX, alignY);
    for (int32_t i = 1; i <= 6; ++i)
        FrontEnd_EnableElement(i, showing ? 0 : 1);
    FrontEnd_ShowElement(9, showing ? 1 : 0);
}

const struct
{
    const char *name;
    FrontEndDrawFn draw;
} FrontEndDrawCallbackTable[] = {
    {"DRAW_SCORES", DrawScores},          {"ANNOUNCE_SCREEN", DrawAnnounce},
    {"DRAW_POLLING", DrawPolling},        {"VERSION_NUMBER", DrawVersion},
    {"DRAW_ACTIVE_TEXT", DrawActiveText}, {"RECORDED_MESSAGE", DrawRecorded},
};

// The option sets into the settings, then the option update.
void StoreOptions()
{
    Game_StoreOptions();
    Game_UpdateOptionElements();
}

void BackToMenus()
{
    if (Game_ShowMainMenu())
        Game_SetState(gGameFlow.menuOpen ? GAME_STATE_MENU : GAME_STATE_LOAD_LEVEL, GAME_PHASE_RUN);
}

void StartRun(GameContext *context, bool scored)
{
    // The forensic record is made ready before the run, and the score record is free to be
    // filled and sent once the run ends (a negative upload word would keep it back).
    // The record is given back and made afresh (zero-filled) rather than kept from the last
    // run: each run starts from a cleared record, as the first one does, so the last run's
    // shots past this run's count and its end-of-run character snapshots are never read as
    // this run's. This happens once a run, off the frame's path.
    Forensic_FreeRecord(context);
    Forensic_GetRecord(context);
    if (context && context->score)
        context->score->status = SCORE_UPLOAD_DONE;
    if (scored)
        Game_StartScoredRun();
    else
        Game_StartPracticeRun(context);
}
} // namespace

FrontEndDrawFn FrontEnd_FindDrawCallback(const char *name)
{
    for (const auto &row : FrontEndDrawCallbackTable)
        if (bz_StrCompareNoCase(row.name, name) == 0)
            return row.draw;
    bzgErrorFile = "FrontEndSpecifics";
    bzgErrorLine = __LINE__;
    bz_ReportError("Couldn't understand callback in front-end sub-script", "Name = %s", name);
    return nullptr;
}

void FrontEnd_VersionText(char *out, int32_t size, int32_t openGL)
{
    char version[32];
    std::snprintf(version, sizeof version, "V%d.%d.%d", 1, 0, 1);
    if (openGL)
        std::snprintf(out, static_cast<size_t>(size), "%s OpenGL", version);
    else
        std::snprintf(out, static_cast<size_t>(size), "%s", version);
}

void FrontEnd_Announce(const char *const *lines, int32_t count)
{
    FrontEndAnnouncement &a = gFrontEndChoices.announce;
    a = {};
    for (int32_t i = 0; i < count && i < kMaxLines && lines; ++i)
        a.lines[a.count++] = lines[i];
    a.phase = 1;
    // No back link is given: the announcement keeps the one its script names.
    FrontEnd_GotoScreen(15, -1, -1);
}

void FrontEnd_AnnounceBriefing()
{
    const char *lines[kBriefingLines];
    for (int32_t i = 0; i < kBriefingLines; ++i)
    {
        Text_Lookup(gFrontEndChoices.briefing[i], gBriefingTextKeys[i],
                    sizeof gFrontEndChoices.briefing[i]);
        lines[i] = gFrontEndChoices.briefing[i];
    }
    FrontEnd_Announce(lines, kBriefingLines);
}

int32_t FrontEnd_GetAnnounceState()
{
    return gFrontEnd.current ? gFrontEndChoices.announce.phase : 0;
}

void FrontEnd_SetActiveText(const char *key, int32_t dots)
{
    std::snprintf(gFrontEndChoices.activeText, sizeof gFrontEndChoices.activeText, "%s",
                  key ? key : "");
    gFrontEndChoices.activeDots = dots;
}

void FrontEnd_DrawStatusLine(FrontEndScreen *, FrontEndElement *e, int32_t x, int32_t y, float time)
{
    const int32_t poll = Game_PollRequest(time);
    const float since = time - std::max(gScoreRequests.mailPollTime, gScoreRequests.answerTime);
    FrontEnd_EnableElement(3, since >= 0.5f ? 1 : 0);
    FrontEnd_EnableElement(2, 1);
    char line[TEXT_LINE_SIZE];
    Text_Lookup(line, gMailStatusTextKeys[poll >= 0 && poll < FRONTEND_MAIL_STATUSES ? poll : 0],
                sizeof line);
    if (poll == MAIL_BUSY)
    {
        FrontEnd_EnableElement(2, 0);
        FrontEnd_EnableElement(3, 0);
        const int32_t k =
            static_cast<int32_t>((time - 3.0f * std::floor(time / 3.0f)) * 5.0f / 3.0f);
        const int32_t cut = 4 - (k < 0 ? 0 : k > 4 ? 4 : k);
        const size_t len = std::strlen(line);
        line[len > static_cast<size_t>(cut) ? len - static_cast<size_t>(cut) : 0] = 0;
    }
    Print(e->font, line, 4u | 8u, static_cast<float>(x), static_cast<float>(y), 0.0f);
}

void Game_FrontEndCallback(FrontEndScreen *screen, int32_t element, float time,
                           GameContext *context)
{
    if (!screen)
        return;
    if (gGameFlow.trace)
        gGameFlow.trace("choice", screen->number, element);
    GameFlow &f = gGameFlow;
    switch (screen->number)
    {
    case 3: // MAINMENUFULL
        switch (element)
        {
        case 1: StartRun(context, false); break;
        case 2: StartRun(context, true); break;
        case 3: Game_OpenWebSite(); break;
        case 4: Game_SetState(GAME_STATE_OPTIONS, GAME_PHASE_ENTER); break;
        case 5: Game_Quit(); break;
        case 6: Game_SetState(GAME_STATE_FIRST_RUN, GAME_PHASE_ENTER); break;
        default: break;
        }
        break;
    case 5: // MAINMENUPAUSE
        switch (element)
        {
        case 1: Game_ResumeFromMenu(context); break;
        case 2: Game_RestartFromMenu(1, context); break;
        case 3: Game_SetState(GAME_STATE_OPTIONS, GAME_PHASE_ENTER); break;
        case 4: Game_QuitFromMenu(1); break;
        case 5: Game_SetState(GAME_STATE_FIRST_RUN, GAME_PHASE_ENTER); break;
        default: break;
        }
        break;
    case 7: // OPTIONS
        if (element >= 2 && element <= 5)
        {
            FrontEnd_SelectRadio(element, 2, 5);
            StoreOptions();
        }
        else if (element == 8 || element == 9)
            FrontEnd_SelectRadio(element, 8, 9);
        else if (element == 11 || element == 12)
        {
            // The music follows the click at once; leaving the options stores the setting.
            FrontEnd_SelectRadio(element, 11, 12);
            gGameSettings.reg.music = FrontEnd_IsChecked(11);
            Sound_SetMusic(gGameSettings.reg.music);
        }
        else if (element == 14 || element == 15)
            FrontEnd_SelectRadio(element, 14, 15);
        else if (element == 17 || element == 18)
            FrontEnd_SelectRadio(element, 17, 18);
        else if (element >= 22 && element <= 24)
            FrontEnd_SelectRadio(element, 22, 24);
        else if (element == 19)
            Game_CloseOptions();
        else if (element == 26)
            Game_LaunchExtraOptions();
        break;
    case 8: // SCORES
        if (element == 2)
            Game_SendReport(time, context);
        else if (element == 3)
        {
            // The record is cleared for the next run but for the game's two kept totals, those
            // of the last answer the server gave.
            Score_CloseRequests();
            if (context && context->score)
            {
                *context->score = {};
                context->score->rating = gScoreRequests.keptRating;
                context->score->ratingPossible = gScoreRequests.keptPossible;
            }
            if (f.scoredRun)
                gFrontEndChoices.recordedUntil = time + 3.0f;
            gGameServices.showThirdViewport(0);
            Game_SetState(GAME_STATE_LOAD_LEVEL, GAME_PHASE_ENTER);
        }
        break;
    case 11: // FIRSTRUN
        f.phase = 6;
        break;
    case 14: // FORENSIC_WARNING
        // The leave-confirmation flag is the game flow's confirmAction, set by the restart (0)
        // and the quit (1) of the pause menu as they send a scored run here.
        gFrontEnd.current = nullptr;
        if (element == 1)
        {
            if (f.confirmAction == 1)
                Game_Quit();
            else
                Game_RestartFromMenu(0, context);
        }
        else if (element == 2)
            BackToMenus();
        break;
    case 16: // POLLING
        if (element == 2 && context && context->score)
            Game_UploadScore(1, context->score);
        else if (element == 3)
            Game_SetState(GAME_STATE_LOAD_LEVEL, GAME_PHASE_ENTER);
        break;
    case 17: // HELP
        if (Game_ShowMainMenu())
            Game_SetState(f.menuOpen ? GAME_STATE_MENU : GAME_STATE_LOAD_LEVEL, GAME_PHASE_RUN);
        break;
    default: break;
    }
}

void FrontEnd_FreeChoices()
{
    FrontEndChoices &c = gFrontEndChoices;
    bz_ReleaseMaterial(c.recordedNotice);
    c.recordedNotice = nullptr;
    c.recordedLooked = 0;
}
