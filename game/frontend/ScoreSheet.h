// The score sheet of the "SCORES" screen: the run's points as rows 25 units apart (the title,
// the four key characters, each of the three shots with one row per bullet path, the totals),
// framed, with a scroll bar when there are more than 21 rows. The input handling scrolls it
// each frame with the mouse wheel, the thumb and the two arrows. Counts read from the score
// record are clamped before they index anything: the record comes from the score server.
#pragma once

#include <cstdint>

struct GameContext;
struct ScoreResult;
struct ForensicRecord;

constexpr float SCORE_SHEET_ROW_HEIGHT = 25.0f;
constexpr float SCORE_SHEET_VISIBLE_ROWS = 21.0f;
constexpr float SCORE_SHEET_BAR_X = 923.0f;
constexpr float SCORE_SHEET_TRACK_TOP = 171.0f;
constexpr float SCORE_SHEET_TRACK_LENGTH = 398.0f;

enum : int32_t
{
    SCORE_SHEET_UP = 0,
    SCORE_SHEET_DOWN = 1,
    SCORE_SHEET_THUMB = 2,
};

struct ScoreSheetState
{
    float scroll;       // 0 to 1
    int32_t noScroll;   // 1 while the sheet fits (21 rows or fewer)
    int32_t press[3];   // up, down, thumb: 0 none, 1 hover, 2 pressed
    int32_t dragging;   // the thumb follows the mouse while the button stays held
    float barHalfWidth; // half the arrow image's width (0 without the images)
};
extern ScoreSheetState gScoreSheet;

// What a sheet's row count comes from: the path rows of each shot (each clamped to 0-8, a shot
// not fired has none) and whether a casualty note is shown.
float ScoreSheet_Rows(const ScoreResult *score, int32_t note);
// The first row drawn for the row count at the scroll position: 0 up to 21 rows.
float ScoreSheet_FirstRow(float rows, float scroll);
// One frame of scrolling with the mouse in 1024 x 768 units, the button held, and the wheel's
// notches (positive up).
void ScoreSheet_Scroll(float rows, int32_t mouseX, int32_t mouseY, int32_t button, int32_t wheel);
// Draws the sheet of the score record (descriptions from the forensic record when given).
void ScoreSheet_Draw(const ScoreResult *score, const ForensicRecord *record);
// The input handling's call: scrolls the sheet while the "SCORES" screen is shown.
void ScoreSheet_Input(const GameContext *context, int32_t mouseX, int32_t mouseY, int32_t button,
                      int32_t wheel);

// The row count of the score sheet for the shots' path counts (each held to 8, at most 3 shots)
// and whether the run has a casualty note; the sheet scrolls above 21 rows.
float FrontEnd_ScoreRows(const int32_t *paths, int32_t shots, int32_t note);
