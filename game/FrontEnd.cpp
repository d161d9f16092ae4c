/*
 * Gives each front-end entry its declared signature with an empty body, and the queries answer as
 * if no screen were shown: time 0, state 0, no elements.
 */
#include "game/FrontEnd.h"

// The front-end runtime fills these in.
void FrontEnd_Init() {}
void FrontEnd_Update(float, float, GameContext *) {}
void FrontEnd_GotoScreen(int32_t, int32_t, int32_t) {}
void FrontEnd_FreeScreen(int32_t) {}
void FrontEnd_Announce(const char *const *, int32_t) {}
float FrontEnd_GetScreenStartTime()
{
    return 0.0f;
}
int32_t FrontEnd_GetAnnounceState()
{
    return 0;
}
void FrontEnd_AnnounceBriefing() {}
GameScreenElements FrontEnd_GetCurrentElements()
{
    return {nullptr, 0};
}
