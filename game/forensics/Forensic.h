// The forensic judgement as the frame sees it: the run's score record, the analysis view with
// its re-run shots and shot counter, and the reset of the key characters. They come with the
// forensic modules; until then these entries do nothing and no run is scored. Firing and the
// rifle's state are the shots' (Shots.h).
#pragma once

#include <cstdint>

struct GameContext;
struct ScoreResult;

// Keeps the key characters' end states, fills the score record and hands it to the upload
// (RunSummary.h); a non-zero step places the car and selects a shot for the analysis. 1 when
// shots were fired.
int32_t Forensic_ScoreRun(GameContext *context, int32_t pausedMs, int32_t shotStep);
void Forensic_ReplayShots(float delta, float time, GameContext *context);
void Forensic_DrawShotCounter(GameContext *context);
void Forensic_ResetCharacters(GameContext *context);
// The rifle's state: 0 just fired, 1 made ready after a shot (no zooming in, no firing), 2
// ready. The shots (Shots.h) keep it.
extern int32_t gForensicRifleState;
// Fires the next shot from the rifle, the game camera's lump, keeping the aim values (three
// floats); Shots.h.
void Forensic_FireShot(float delta, float time, GameContext *context, const float *aim);
// 1 when a HUD element took the mouse this frame.
int32_t Hud_TookMouse();
// Clears the HUD's three counters.
void Hud_ClearCounters();
// Composes the forensic report of the run from its record and score (html 1: the HTML page,
// 0: the plain text): the title and the text, new blocks for bz_MemFree (both null without a
// score record). Report.h.
void Forensic_WriteReport(char **title, char **text, void *forensicRecord, const ScoreResult *score,
                          int32_t html);
