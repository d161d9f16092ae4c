// The game's input handling: the control table loaded at start-up from "Controls" (47 named
// controls), the poll that reads the mouse each pass (wheel, pointer scaled to the 1024 x 768
// screen, the aim movement) and the update that turns controls into game actions: aiming,
// the scope, raising and lowering the eye, firing, the in-game menu, a disturbance in a
// practice run, the tape transport and quitting. Main thread only.
#pragma once

#include "game/common/GameControls.h"

#include <cstdint>

struct GameContext;

extern const char *const gGameControlNames[CONTROL_COUNT];

extern GameInput gGameInput;
extern const GameInputHooks gGameInputHooksDefault;

// Loads "Controls" under "DATA" with the 47 names (a file that cannot be used is fatal) and
// registers the debug command "RapidFire".
void Input_LoadControls();
void Input_Poll(float delta, float time, GameContext *context);
void Input_Update(float delta, float time);
void Input_ApplyControls(int32_t dx, int32_t dy, float delta, float time, GameContext *context);
// The replay view: the tape panel, else the pick of an actor under the pointer.
void Input_ReplayView(float time);
// In the replay's free view: the actor under the pointer, made the look-at actor by
// CAMERA_CHANGE_TARGET or the anchor by CAMERA_CHANGE_MOUNT.
void Input_ReplayPick();
void Input_ResultView(GameContext *context, float time);
void Input_SetInvertMouse(int32_t value);
int32_t Input_GetInvertMouse();
int32_t Input_MouseTaken();
// The mouse pointer in the HUD's 1024 x 768 units, whatever the display's size (0, 0 without a
// mouse).
void Input_GetPointer(int32_t *x, int32_t *y);
