#include "game/frontend/ScoreSheet.h"

#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "game/forensics/Casualties.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndScript.h"
#include "game/common/GameContext.h"
#include "game/view/Hud.h"
#include "game/common/ScoreRecord.h"
#include "game/common/ShotRecord.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "models/ImgMap.h"
#include "render/Font.h"

#include <cmath>
#include <cstdio>
#include <cstring>

ScoreSheetState gScoreSheet = {};

namespace
{
constexpr int32_t kScoresScreen = 8;
// The sheet's rows are 0.75 of a row (18.75 units) apart: the small font, whose lines are no
// higher than that.
constexpr int32_t kSheetFont = 4;
constexpr float kOriginX = 100.0f;
constexpr float kOriginY = 90.0f;
constexpr float kColumns[8] = {5.0f, 35.0f, 270.0f, 555.0f, 575.0f, 675.0f, 845.0f, 865.0f};
constexpr uint32_t kFrameColour = 0xFFA6A2B9u;
constexpr float kFrameBottom = 648.0f;
// A row's line, 12 units below its top: its tick or cross is centred on it, and so is its text,
// so that a mark of any height sits level with the words of its row.
constexpr float kRowLine = 12.0f;
// A text's column ends this far before the next column of its row; the last column of a row
// ends at the screen's right edge less the gap.
constexpr float kColumnGap = 8.0f;
constexpr int32_t kEdge = 8; // "column" of the screen's right edge
constexpr float kScreenRight = 1024.0f;

// The HUD images the sheet draws: the tick and the cross, then normal, hover and pressed of the
// up arrow, the down arrow and the thumb, and the track.
constexpr int32_t kTick = 8;
constexpr int32_t kCross = 9;
constexpr int32_t kTrack = 69;
constexpr int32_t kParts[3][3] = {{70, 71, 72}, {73, 74, 75}, {76, 77, 78}};
// HUD texts: the outcome words by outcome code 0-3, and the sheet's headings.
constexpr int32_t kOutcomeTexts[4] = {6, 5, 3, 4};
constexpr int32_t kTitleText = 16;
constexpr int32_t kPossibleText = 17;
constexpr int32_t kShotText = 18;
constexpr int32_t kSubtotalText = 19;
constexpr int32_t kFinalText = 20;
constexpr int32_t kTimeBonusText = 21;
constexpr int32_t kNotFiredText = 22;
constexpr int32_t kBonusText = 23;

bz_IMGMAP *HudImage(int32_t index)
{
    return gHud.images[index];
}

const char *HudText(int32_t index)
{
    return gHud.texts[index] ? gHud.texts[index] : "";
}

void MeasureBar()
{
    const bz_IMGMAP *up = HudImage(kParts[SCORE_SHEET_UP][0]);
    gScoreSheet.barHalfWidth = up ? static_cast<float>(up->width) * 0.5f : 8.0f;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : v > hi ? hi : v;
}

// Rows of a fired shot: its entries, at most 8; none for a shot not fired.
int32_t PathRows(const ScoreResult *score, int32_t shot)
{
    if (shot >= Clamp(score->shotsFired, 0, SCORE_SHOTS))
        return 0;
    return Clamp(score->shots[shot].used, 0, SCORE_ENTRIES);
}

float Clamp01(float v)
{
    return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

struct Sheet
{
    float first; // the first row drawn (0 or negative)
    float row;   // the row being laid out
};

// A row is drawn only while the room it takes (a row's height, or more for a text given more
// rows) lies wholly inside the frame: a scrolled sheet shows no row above the frame's top line
// nor across its bottom line.
bool Visible(const Sheet &s, float *y, float rows = 1.0f)
{
    const float r = s.row + s.first;
    *y = kOriginY + r * SCORE_SHEET_ROW_HEIGHT;
    const float room = (rows > 1.0f ? rows : 1.0f) * SCORE_SHEET_ROW_HEIGHT;
    return r >= -0.01f && *y + room <= kFrameBottom + 0.01f;
}

// Where a text of the height goes in the row at y: on the row's line when it fits in the row's
// height (or the more rows it is given), else as near it as they allow.
float LineTop(float y, float height, float room)
{
    if (room < SCORE_SHEET_ROW_HEIGHT)
        room = SCORE_SHEET_ROW_HEIGHT;
    float top = kRowLine - height * 0.5f;
    if (top > room - height)
        top = room - height;
    return y + (top > 0.0f ? top : 0.0f);
}

// Prints the text fitted to the room (width x height) with its lines centred on the row's line.
void PrintOnLine(bzFont *font, const char *text, uint32_t flags, float x, float y, float width,
                 float height)
{
    float wrap = 0.0f;
    float size[2] = {};
    TextFit_Measure(font, text, width, height, &wrap, size);
    TextFit_Print(font, text, flags, x, LineTop(y, size[1], height), width, height);
}

float ColumnX(int32_t column)
{
    return column >= kEdge ? kScreenRight : kOriginX + kColumns[column];
}

// A text in its column, fitted to the room up to the next column used on its row (until) and
// to the rows' height (rows of the sheet's row height).
void Text(const Sheet &s, int32_t column, int32_t until, int32_t font, const char *text,
          float rows = 0.75f)
{
    float y;
    if (Visible(s, &y, rows))
        PrintOnLine(Text_GetFont(font), text, 1u | 8u, ColumnX(column), y,
                    ColumnX(until) - ColumnX(column) - kColumnGap, rows * SCORE_SHEET_ROW_HEIGHT);
}

// An entry's score stands in column 6; one too wide for it (a score with its bonus) ends at the
// screen's edge instead and takes the room back to the tick or cross before it.
void Points(const Sheet &s, const char *text)
{
    float y;
    if (!Visible(s, &y))
        return;
    bzFont *font = Text_GetFont(kSheetFont);
    const float right = ColumnX(kEdge) - kColumnGap;
    if (bz_Font_GetStringWidth(font, text, 1u) <= right - ColumnX(6))
    {
        Text(s, 6, kEdge, kSheetFont, text);
        return;
    }
    const bz_IMGMAP *mark = HudImage(kTick);
    const float left = ColumnX(3) + (mark ? static_cast<float>(mark->width) : 0.0f) + kColumnGap;
    PrintOnLine(font, text, 2u | 8u, right, y, right - left, 0.75f * SCORE_SHEET_ROW_HEIGHT);
}

void Key(const Sheet &s, int32_t column, int32_t until, int32_t text, float rows = 0.75f)
{
    Text(s, column, until, kSheetFont, HudText(text), rows);
}

void Image(bz_IMGMAP *image, float x, float y, float w, float h)
{
    if (image && bzgRenderTable.PDDraw2DRect)
        bzgRenderTable.PDDraw2DRect(x, y, w, h, 0xFFFFFFFFu, 0, image, nullptr);
}

void Mark(const Sheet &s, bool good)
{
    float y;
    bz_IMGMAP *image = HudImage(good ? kTick : kCross);
    if (image && Visible(s, &y))
    {
        const float h = static_cast<float>(image->height);
        Image(image, kOriginX + kColumns[3], y + kRowLine - h * 0.5f, image->width, h);
    }
}

void Values(const Sheet &s, int32_t points, int32_t possible)
{
    char text[48];
    std::snprintf(text, sizeof text, "%d", points);
    Text(s, 5, 7, kSheetFont, text);
    std::snprintf(text, sizeof text, "%d", possible);
    Text(s, 7, kEdge, kSheetFont, text);
}

void PathRow(const Sheet &s, const ScoreResult *score, const ForensicRecord *record, int32_t shot,
             int32_t j)
{
    const ScoreWoundEntry &e = score->shots[shot].entries[j];
    char text[TEXT_LINE_SIZE + 48];
    text[0] = '\0';
    if (record && e.description >= 1 && e.description <= SHOT_PATHS)
    {
        const BulletPath &path = record->shots[shot].paths[e.description - 1];
        const size_t n = strnlen(path.description, SHOT_DESCRIPTION_SIZE);
        std::snprintf(text, sizeof text, "%.*s", static_cast<int>(n), path.description);
    }
    if (!text[0])
        std::snprintf(text, sizeof text, "%d", j + 1);
    Text(s, 1, 3, kSheetFont, text);
    Mark(s, e.correctTarget != 0);
    if (e.accuracy > 0)
        std::snprintf(text, sizeof text, "%d+%d %s", e.points, e.accuracy, HudText(kBonusText));
    else
        std::snprintf(text, sizeof text, "%d", e.points);
    Points(s, text);
}

void Line(float x0, float y0, float x1, float y1, bool vertical)
{
    if (!bzgRenderTable.PDDraw2DLine)
        return;
    bzgRenderTable.PDDraw2DLine(x0, y0, x1, y1, kFrameColour, 0);
    const float dx = vertical ? 1.0f : 0.0f, dy = vertical ? 0.0f : 1.0f;
    bzgRenderTable.PDDraw2DLine(x0 + dx, y0 + dy, x1 + dx, y1 + dy, kFrameColour, 0);
}

void DrawFrame(bool scrolls)
{
    const float half = gScoreSheet.barHalfWidth;
    Line(90.0f, 90.0f, SCORE_SHEET_BAR_X + half, 90.0f, false);
    Line(90.0f, kFrameBottom, SCORE_SHEET_BAR_X - half, kFrameBottom, false);
    Line(90.0f, 91.0f, 90.0f, 650.0f, true);
    if (!scrolls)
    {
        Line(SCORE_SHEET_BAR_X + half, 91.0f, SCORE_SHEET_BAR_X + half, 650.0f, true);
        Line(90.0f, kFrameBottom, SCORE_SHEET_BAR_X + half, kFrameBottom, false);
        return;
    }
    const ScoreSheetState &g = gScoreSheet;
    const float x = SCORE_SHEET_BAR_X - half;
    auto part = [&](int32_t which) { return HudImage(kParts[which][Clamp(g.press[which], 0, 2)]); };
    auto height = [](const bz_IMGMAP *image)
    { return image ? static_cast<float>(image->height) : 0.0f; };
    bz_IMGMAP *up = part(SCORE_SHEET_UP);
    Image(up, x, SCORE_SHEET_TRACK_TOP - height(up), 2.0f * half, height(up));
    Image(HudImage(kTrack), x, SCORE_SHEET_TRACK_TOP, 2.0f * half, SCORE_SHEET_TRACK_LENGTH);
    bz_IMGMAP *down = part(SCORE_SHEET_DOWN);
    Image(down, x, 569.0f, 2.0f * half, height(down));
    bz_IMGMAP *thumb = part(SCORE_SHEET_THUMB);
    Image(thumb, x, SCORE_SHEET_TRACK_TOP + g.scroll * SCORE_SHEET_TRACK_LENGTH, 2.0f * half,
          height(thumb));
}
} // namespace

float ScoreSheet_Rows(const ScoreResult *score, int32_t note)
{
    int32_t paths[SCORE_SHOTS] = {};
    for (int32_t s = 0; score && s < SCORE_SHOTS; ++s)
        paths[s] = PathRows(score, s);
    return FrontEnd_ScoreRows(paths, SCORE_SHOTS, note);
}

float ScoreSheet_FirstRow(float rows, float scroll)
{
    return rows > SCORE_SHEET_VISIBLE_ROWS ? -(rows - SCORE_SHEET_VISIBLE_ROWS) * Clamp01(scroll)
                                           : 0.0f;
}

void ScoreSheet_Scroll(float rows, int32_t mouseX, int32_t mouseY, int32_t button, int32_t wheel)
{
    ScoreSheetState &g = gScoreSheet;
    if (rows <= SCORE_SHEET_VISIBLE_ROWS)
    {
        g.scroll = 0.0f;
        g.noScroll = 1;
        g.dragging = 0;
        g.press[0] = g.press[1] = g.press[2] = 0;
        return;
    }
    g.noScroll = 0;
    const float step = 1.0f / (rows - SCORE_SHEET_VISIBLE_ROWS);
    const float x = static_cast<float>(mouseX), y = static_cast<float>(mouseY);
    g.scroll -= step * static_cast<float>(wheel);
    const bool column = std::fabs(x - SCORE_SHEET_BAR_X) < 10.0f;
    const bool onArrows = std::fabs(x - SCORE_SHEET_BAR_X) < g.barHalfWidth;
    const bool onUp = onArrows && y > 90.0f && y < SCORE_SHEET_TRACK_TOP;
    const bool onDown = onArrows && y > 569.0f && y < 650.0f;
    g.press[0] = g.press[1] = g.press[2] = 0;
    if (button && (g.dragging || (column && y >= 172.0f && y <= 568.0f)))
    {
        g.dragging = 1;
        g.press[SCORE_SHEET_THUMB] = 2;
        g.scroll = (y - SCORE_SHEET_TRACK_TOP) / SCORE_SHEET_TRACK_LENGTH;
    }
    else
    {
        g.dragging = 0;
        const float thumbY = SCORE_SHEET_TRACK_TOP + g.scroll * SCORE_SHEET_TRACK_LENGTH;
        if (!button && column && std::fabs(y - thumbY) < 10.0f)
            g.press[SCORE_SHEET_THUMB] = 1;
        if (onUp)
        {
            g.press[SCORE_SHEET_UP] = button ? 2 : 1;
            if (button)
                g.scroll -= step / 8.0f;
        }
        if (onDown)
        {
            g.press[SCORE_SHEET_DOWN] = button ? 2 : 1;
            if (button)
                g.scroll += step / 8.0f;
        }
    }
    g.scroll = Clamp01(g.scroll);
}

void ScoreSheet_Draw(const ScoreResult *score, const ForensicRecord *record)
{
    if (!score)
        return;
    MeasureBar();
    const float rows = ScoreSheet_Rows(score, 0);
    Sheet s = {ScoreSheet_FirstRow(rows, gScoreSheet.scroll), 0.0f};
    char text[TEXT_LINE_SIZE + 48];
    Key(s, 0, 6, kTitleText, 1.25f);
    Key(s, 6, kEdge, kPossibleText, 1.25f);
    s.row += 1.25f;
    for (int32_t i = 0; i < SCORE_SLOTS; ++i, s.row += 0.75f)
    {
        Text(s, 1, 2, kSheetFont, Forensic_CasualtyName(i));
        Key(s, 2, 3, kOutcomeTexts[score->casualtyState[i] & 3u]);
        Mark(s, score->casualtyPoints[i] > 0);
        std::snprintf(text, sizeof text, "%d", score->casualtyPoints[i]);
        Text(s, 6, kEdge, kSheetFont, text);
    }
    Key(s, 4, 5, kSubtotalText);
    Values(s, score->casualtyScore, score->casualtyScorePossible);
    s.row += 1.0f;
    for (int32_t shot = 0; shot < SCORE_SHOTS; ++shot)
    {
        std::snprintf(text, sizeof text, "%.*s %d", TEXT_LINE_SIZE, HudText(kShotText), shot + 1);
        Text(s, 0, kEdge, kSheetFont, text, 1.0f);
        s.row += 1.0f;
        const ScoreShot &sh = score->shots[shot];
        if (shot < Clamp(score->shotsFired, 0, SCORE_SHOTS))
        {
            for (int32_t j = 0; j < PathRows(score, shot); ++j, s.row += 0.75f)
                PathRow(s, score, record, shot, j);
            // The shot's total row: its time bonus.
            Key(s, 1, 5, kTimeBonusText);
            Values(s, sh.timingPoints, sh.timingPossible);
        }
        else
            Key(s, 1, 5, kNotFiredText);
        s.row += 0.75f + 0.25f;
        Key(s, 4, 5, kSubtotalText);
        Values(s, sh.shotPoints, sh.shotPossible);
        s.row += 2.0f;
    }
    // No casualty note row: the sheet reads the run's score record, the one the score server
    // judges and answers, and that record holds the casualties' states and points, the shots and
    // the totals but no note, nor does anything in the run write one. With no note to show, the
    // row is left out and the row count, here and in the scrolling, takes none.

    // The final row's text may name the score ("%a") and its possible ("%b"): they are the
    // row's two totals, looked up as the row is drawn (the polling screen's numbers are kept).
    const int32_t pollA = Text_GetPollValueA(), pollB = Text_GetPollValueB();
    Text_SetPollValues(score->rating, score->ratingPossible);
    char finalRow[TEXT_LINE_SIZE];
    Text_Lookup(finalRow, gHudTextKeys[kFinalText], sizeof finalRow);
    Text_SetPollValues(pollA, pollB);
    Text(s, 0, 5, kSheetFont, finalRow);
    Values(s, score->rating, score->ratingPossible);
    DrawFrame(rows > SCORE_SHEET_VISIBLE_ROWS);
}

void ScoreSheet_Input(const GameContext *context, int32_t mouseX, int32_t mouseY, int32_t button,
                      int32_t wheel)
{
    const FrontEndScreen *screen = gFrontEnd.current;
    if (!screen || screen->number != kScoresScreen || !context || !context->score)
        return;
    MeasureBar();
    // The run's record holds no casualty note (see the sheet's drawing): no note rows.
    ScoreSheet_Scroll(ScoreSheet_Rows(context->score, 0), mouseX, mouseY, button, wheel);
}

float FrontEnd_ScoreRows(const int32_t *paths, int32_t shots, int32_t note)
{
    float rows = 6.25f + 3.0f * (1.0f + 0.75f + 0.25f + 2.0f);
    for (int32_t s = 0; s < shots && s < 3; ++s)
    {
        const int32_t n = paths[s] < 0 ? 0 : paths[s] > 8 ? 8 : paths[s];
        rows += 0.75f * static_cast<float>(n);
    }
    return rows + (note ? 2.0f : 0.0f);
}
