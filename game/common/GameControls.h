// The game's controls by their place in the control table, and the input's record of each pass
// that the poll (shell/GameInput) fills: the mouse's movement, the wheel, the pointer, the
// replay view's pick. The camera, the HUD, the replay and the menus read it through the shell's
// seam (game/common/GameState.h).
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
    // Where the picked actor stood at the last pick (x, y, z), to tell a moving one.
    float pickedAt[3];
    int32_t rapidFire; // the debug variable "RapidFire": FIRE held fires
};
