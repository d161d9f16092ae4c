// The level as the frame sees it: its preparation (level and environment scripts, actors,
// vehicles, items), the script reset at the start of a run, the per-frame update of the
// event, the per-step hook of the dynamics that counts steps of 0.04 s, the end-of-run fade
// and the limousine's body lump. They come with the level module; until then the entries do
// nothing, no step is counted and no fade runs.
#pragma once

#include <cstdint>

struct GameContext;

void Game_PrepareLevel();
void Game_ResetScript(float time);
void Game_UpdateFrame(float delta, float time, GameContext *context);
// Installs the per-step hook into the dynamics' mechanics hook record.
void Game_InstallStepHook();
// Steps counted by the per-step hook since the last script reset.
int32_t Game_GetStepCount();
// The dynamics controller's time origin, seconds.
float Game_GetDynamicsTimeOrigin();
// 1 while the end-of-run screen fade runs.
int32_t Game_IsFading();
// A new end-of-run fade of that length to opaque black; its end requests the end of the run.
void Game_StartEndFade(float seconds);
// Sets (1) or clears (0) bit 0 of the limousine body lump's flags word.
void Game_SetLimousineFlag(int32_t on);

// The loading screen: the text key of the current loading step (empty for none), which the
// front end's loading screen shows, and 1 while the level is being prepared.
constexpr int32_t GAME_LOADING_MESSAGE_SIZE = 64;
struct GameLoading
{
    char message[GAME_LOADING_MESSAGE_SIZE];
    int32_t loading;
    int32_t progressSteps; // progress frames drawn since the progress began
};
extern GameLoading gGameLoading;

void Game_SetLoadingMessage(const char *key);
// One progress frame while long work runs: the frame times afresh, the front end's update
// while it is active, and the render driver's frame without a context.
void Game_DrawLoadingProgress();
