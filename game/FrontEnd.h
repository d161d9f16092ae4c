// The front end's entries that the game's frame calls: its start, its per-frame update, the
// screens it shows by number and the announcement screen. The screens themselves, their
// scripts and their drawing come with the front-end runtime; until then these entries keep
// their signatures and do nothing.
#pragma once

#include <cstdint>

struct GameContext;

// One element of the screen shown now, as the game's flow reads and marks it.
struct GameScreenElement
{
    int32_t firstWord;
    uint32_t flags;
    int32_t selected;
};
struct GameScreenElements
{
    GameScreenElement *elements;
    int32_t count;
};

void FrontEnd_Init();
void FrontEnd_Update(float delta, float time, GameContext *context);
// Shows a screen; the two further words pick an element and a mode (-1, -1: the defaults).
void FrontEnd_GotoScreen(int32_t screen, int32_t element, int32_t mode);
void FrontEnd_FreeScreen(int32_t screen);
// Shows lines on the announcement screen.
void FrontEnd_Announce(const char *const *lines, int32_t count);
// When the screen shown now was entered, seconds of game time (0 while none is shown).
float FrontEnd_GetScreenStartTime();
// The announcement screen's state (3 once the player has gone on; 0 while none is shown).
int32_t FrontEnd_GetAnnounceState();
// Shows the five briefing lines on the announcement screen.
void FrontEnd_AnnounceBriefing();
// The elements of the screen shown now; none while no screen is shown.
GameScreenElements FrontEnd_GetCurrentElements();
