#include "game/GameInput.h"

// The game's input module fills these in.
void Input_LoadControls() {}
void Input_Poll(float, float, GameContext *) {}
void Input_Update(float, float) {}
