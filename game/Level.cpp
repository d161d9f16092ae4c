#include "game/Level.h"

#include "game/GameFlow.h"
#include "game/GameLoop.h"
#include "game/GameServices.h"
#include "game/LevelLoad.h"
#include "game/Settings.h"
#include "game/TextLines.h"

GameLoading gGameLoading;

void Game_SetLoadingMessage(const char *key)
{
    TextLines_Copy(gGameLoading.message, key ? key : "", GAME_LOADING_MESSAGE_SIZE);
}

void Game_DrawLoadingProgress()
{
    ++gGameLoading.progressSteps;
    float delta = 0.0f;
    float time = 0.0f;
    Game_UpdateFrameTimes(&delta, &time);
    if (gGameFlow.frontEndActive && gGameServices.frontEndUpdate)
        gGameServices.frontEndUpdate(delta, time, nullptr);
    if (gGameServices.renderFrame)
        gGameServices.renderFrame(delta, time, nullptr);
}

void Game_PrepareLevel()
{
    if (gLevel.current)
        return;
    // The tape transport's buttons are laid out here once the replay control has them.
    const char *name = gGameSettings.level;
    if (!name || !name[0])
        return; // the general settings name no level: there is nothing to load
    GameLevel *level = Level_Load(name);
    gLevel.current = level;
    if (!level)
        return;
    Level_LoadEnvironment(level);
    Game_SetLoadingMessage("LOADING_PREPARE");
    gGameLoading.loading = 1;
    Game_DrawLoadingProgress();
    // The script's actors are started here once the event's actors exist; until then they are
    // read with the level and stay still.
    Game_SetLoadingMessage("");
    gGameLoading.loading = 0;
    Game_DrawLoadingProgress();
}
void Game_ResetScript(float time)
{
    // The script reset of the level module adds its own work here.
    Game_ResetEventClock(time);
}
void Game_UpdateFrame(float, float, GameContext *) {}
void Game_InstallStepHook() {}
int32_t Game_GetStepCount()
{
    return 0;
}
float Game_GetDynamicsTimeOrigin()
{
    return 0.0f;
}
int32_t Game_IsFading()
{
    return 0;
}
void Game_StartEndFade(float) {}
void Game_SetLimousineFlag(int32_t) {}
