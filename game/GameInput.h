// The game's input handling as the frame sees it: the control table loaded at start-up, the
// poll that reads the pads and the mouse each pass, and the update that applies the controls
// (aiming, the scope, the in-game menu, quitting, firing). The handling itself comes with the
// game's input module; until then these entries do nothing.
#pragma once

struct GameContext;

void Input_LoadControls();
void Input_Poll(float delta, float time, GameContext *context);
void Input_Update(float delta, float time);
