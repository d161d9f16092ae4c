#include "game/Level.h"

#include "game/GameLoop.h"

// The level module fills these in.
void Game_PrepareLevel() {}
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
