// The game's input handling: the control table loaded at start-up from "Controls" (47 named
// controls), the poll that reads the mouse each pass (wheel, pointer scaled to the 1024 x 768
// screen, the aim movement) and the update that turns controls into game actions: aiming,
// the scope, raising and lowering the eye, firing, the in-game menu, a disturbance in a
// practice run, the tape transport and quitting. Main thread only.
#pragma once

#include <cstdint>

struct GameContext;

// The controls by their place in the list.
enum GameControl : int32_t
{
    CONTROL_QUIT = 0,
    CONTROL_INTERRUPT,
    CONTROL_ACCEPT,
    CONTROL_BACK,
    CONTROL_BACK_NO_MOUSE,
    CONTROL_FRONT_END_LEFT,
    CONTROL_FRONT_END_RIGHT,
    CONTROL_FRONT_END_UP,
    CONTROL_FRONT_END_DOWN,
    CONTROL_FIRE,
    CONTROL_SCOPE,
    CONTROL_FORWARD,
    CONTROL_BACKWARD,
    CONTROL_LEFT_STRAFE,
    CONTROL_RIGHT_STRAFE,
    CONTROL_CROUCH,
    CONTROL_JUMP,
    CONTROL_CHANGE_WEAPON,
    CONTROL_RUN,
    CONTROL_PAUSE,
    CONTROL_CAMERA_CHANGE_TARGET,
    CONTROL_CAMERA_CHANGE_MOUNT,
    CONTROL_AR_FORWARD,
    CONTROL_AR_BACKWARD,
    CONTROL_AR_PAUSE,
    CONTROL_AR_START,
    CONTROL_AR_END,
    CONTROL_AR_FFWD,
    CONTROL_AR_REWIND,
    CONTROL_AR_FRAME_ADVANCE,
    CONTROL_AR_FRAME_RETREAT,
    CONTROL_AR_ZOOM_IN,
    CONTROL_AR_ZOOM_OUT,
    CONTROL_SCHEM_PREV_SHOT,
    CONTROL_SCHEM_NEXT_SHOT,
    CONTROL_SCHEMATIC_ZOOM_IN,
    CONTROL_SCHEMATIC_ZOOM_OUT,
    CONTROL_CHEAT,
    CONTROL_CHEAT_CAM,
    CONTROL_CHEAT_TOGGLE_FREEZE_SCRIPT,
    CONTROL_CHEAT_TOGGLE_RESET_SCRIPT,
    CONTROL_CHEAT_NEXT_ACTOR,
    CONTROL_CHEAT_PREV_ACTOR,
    CONTROL_CHEAT_DISABLE_HUD,
    CONTROL_CHEAT_HALT_CARS,
    CONTROL_CHEAT_DRIVE_CAR,
    CONTROL_CHEAT_AMBREL,
    CONTROL_COUNT,
};

extern const char *const gGameControlNames[CONTROL_COUNT];

// What the controls reach in modules of their own; a test puts recording stand-ins here.
struct GameInputHooks
{
    void (*fireShot)(float delta, float time, GameContext *context, const float *aim);
    // Notes a disturbance of the run (bits, delay in seconds): ends a practice run.
    void (*noteDisturbance)(int32_t bits, float delay, float time);
    void (*enterMenu)();
    void (*replayHandleControls)(float delta, float time);
    void (*replayClearAndPost)();
    // The replay's tape panel with the four mouse-button states (target held, pressed, mount
    // held, pressed) and the clock: 1 when it took the mouse.
    int32_t (*tapePanelUpdate)(const int32_t *buttons, float clock);
    // The replay's view mode (2 the free view) and the switch to its free view.
    int32_t (*replayViewMode)();
    void (*replayFreeView)();
    // The result screen's schematic view with the same four button states and the clock.
    void (*resultView)(GameContext *context, const int32_t *buttons, float clock);
};

struct GameInput
{
    GameInputHooks hooks;
    int32_t dx; // the mouse's movement of this frame
    int32_t dy;
    int32_t wheel;
    int32_t pointerX; // the pointer in 1024 x 768 units
    int32_t pointerY;
    int32_t mouseTaken;
    void *picked; // the replay view's picked actor
    int32_t pickedFlag;
    int32_t rapidFire; // the debug variable "RapidFire": FIRE held fires
};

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
