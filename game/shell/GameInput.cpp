/*
 * Turns the mouse and the loaded controls into game actions once a pass. Input_Poll reads the
 * wheel and pointer, and only in the play state with the shooter camera hands the mouse movement
 * to Input_ApplyControls, which aims, toggles the scope, starts the eye transition and fires. It
 * then feeds the score sheet and, by state, the replay or result view. Input_Update then handles
 * the disturbance, the menu, the tape transport and quitting. Every action leaves through
 * gGameInput.hooks, and gGameInput also carries the pass's pointer, wheel, mouse movement and last
 * pick between these functions.
 */
#include "game/shell/GameInput.h"

#include "console/Console.h"
#include "controls/Controls.h"
#include "core/Error.h"
#include "device/ViewportRecord.h"
#include "game/view/Camera.h"
#include "game/forensics/Shots.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Level.h"
#include "game/replay/ReplayControl.h"
#include "game/script/ScriptActors.h"
#include "game/view/Hud.h"
#include "game/frontend/ScoreSheet.h"
#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"
#include "input/Mouse.h"
#include "input/Pad.h"
#include "maths/Vector.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

// Sized by CONTROL_COUNT and handed whole, with that count, to the key loader; a missing name
// leaves a null entry, and an extra one does not compile.
const char *const gGameControlNames[CONTROL_COUNT] = {
    "QUIT",
    "INTERRUPT",
    "ACCEPT",
    "BACK",
    "BACK_NO_MOUSE",
    "FRONT_END_LEFT",
    "FRONT_END_RIGHT",
    "FRONT_END_UP",
    "FRONT_END_DOWN",
    "FIRE",
    "SCOPE",
    "FORWARD",
    "BACKWARD",
    "LEFT_STRAFE",
    "RIGHT_STRAFE",
    "CROUCH",
    "JUMP",
    "CHANGE_WEAPON",
    "RUN",
    "PAUSE",
    "CAMERA_CHANGE_TARGET",
    "CAMERA_CHANGE_MOUNT",
    "AR_FORWARD",
    "AR_BACKWARD",
    "AR_PAUSE",
    "AR_START",
    "AR_END",
    "AR_FFWD",
    "AR_REWIND",
    "AR_FRAME_ADVANCE",
    "AR_FRAME_RETREAT",
    "AR_ZOOM_IN",
    "AR_ZOOM_OUT",
    "SCHEM_PREV_SHOT",
    "SCHEM_NEXT_SHOT",
    "SCHEMATIC_ZOOM_IN",
    "SCHEMATIC_ZOOM_OUT",
    "CHEAT",
    "CHEAT_CAM",
    "CHEAT_TOGGLE_FREEZE_SCRIPT",
    "CHEAT_TOGGLE_RESET_SCRIPT",
    "CHEAT_NEXT_ACTOR",
    "CHEAT_PREV_ACTOR",
    "CHEAT_DISABLE_HUD",
    "CHEAT_HALT_CARS",
    "CHEAT_DRIVE_CAR",
    "CHEAT_AMBREL",
};

namespace
{
constexpr const char *kControlsPath = "DATA\\Controls";
constexpr int32_t kControlsErrorLine = 156;
// Input_ApplyControls scales raw mouse counts by this, so a move of 10 counts gives 2.0 of yaw or
// pitch.
constexpr float kDegreesPerCount = 0.2f;
// Seconds after gGameLoop.scriptResetTime during which fire is ignored.
constexpr float kFireAfterReset = 2.0f;
constexpr float kDisturbanceDelay = 0.5f;
constexpr int32_t kDisturbanceBits = 1;

// The level's disturbance note, which ends a practice run.
void NoteDisturbance(int32_t bits, float delay, float time)
{
    Game_NoteDisturbance(static_cast<uint32_t>(bits), delay, time);
}
// The result state hands its mouse buttons and clock to the result screen's schematic view. That
// view is defined nowhere: no module draws a schematic or says what its buttons would do (the
// "SCHEMATIC" screen slot is an ordinary menu screen), so the hook keeps this empty entry on
// purpose rather than guess at one.
void NoResultView(GameContext *, const int32_t *, float) {}
// The view mode the replay hook reports for the free view; under any other mode the pick is
// cleared.
constexpr int32_t kReplayFreeView = 2;

// Held and pressed of CAMERA_CHANGE_TARGET, then of CAMERA_CHANGE_MOUNT.
void MouseButtons(int32_t *buttons)
{
    buttons[0] = bz_Control_Held(CONTROL_CAMERA_CHANGE_TARGET, 0);
    buttons[1] = bz_Control_Pressed(CONTROL_CAMERA_CHANGE_TARGET, 0);
    buttons[2] = bz_Control_Held(CONTROL_CAMERA_CHANGE_MOUNT, 0);
    buttons[3] = bz_Control_Pressed(CONTROL_CAMERA_CHANGE_MOUNT, 0);
}

int32_t Pressed(int32_t control)
{
    return bz_Control_Pressed(control, 0);
}

int32_t Held(int32_t control)
{
    return bz_Control_Held(control, 0);
}

// "RapidFire [0|1]": while set, FIRE held fires every frame.
int32_t RapidFireCommand(int32_t argc, char **argv)
{
    // With no argument the command only prints the value; any nonzero number turns rapid fire on,
    // and text atoi cannot read gives 0, so it turns it off.
    if (argc >= 1)
        gGameInput.rapidFire = std::atoi(argv[0]) != 0;
    bz_Console_Printf("RapidFire = %d\n", static_cast<int>(gGameInput.rapidFire));
    return 0;
}

bool AimIsSet(const float *aim)
{
    // The aim counts as set only when its squared length is positive and finite, so a zero vector
    // or one holding NaN or infinity is replaced by the camera's aim.
    const float lengthSq = aim[0] * aim[0] + aim[1] * aim[1] + aim[2] * aim[2];
    return lengthSq > 0.0f && std::isfinite(lengthSq);
}
} // namespace

const GameInputHooks gGameInputHooksDefault = {
    Forensic_FireShot,     NoteDisturbance,     Game_EnterMenu,
    Replay_HandleControls, Replay_ClearAndPost, TapePanel_InputHook,
    Replay_GetViewMode,    Replay_FreeView,     NoResultView};

GameInput gGameInput = {gGameInputHooksDefault, 0, 0, 0, 0, 0, 0, nullptr, 0,
                        {0.0f, 0.0f, 0.0f},     0};

void Input_LoadControls()
{
    // On a negative result bzgErrorFile and bzgErrorLine are filled first, so the report names
    // this place.
    if (bz_Controls_LoadKeys(gGameControlNames, kControlsPath, CONTROL_COUNT) < 0)
    {
        bzgErrorFile = "Input";
        bzgErrorLine = kControlsErrorLine;
        bz_ReportError("Couldn't initialise control wrapper", "(Filename = %s)", "Controls");
    }
    // Rapid fire starts off at every load, whatever the console set before.
    gGameInput.rapidFire = 0;
    bz_Console_RegisterCommand("RapidFire", "RAPIDFIRE [0|1]\nFire while the fire control is held",
                               BZ_CONSOLE_KIND_DEBUG_RUN, RapidFireCommand);
}

namespace
{
// The pointer words are in the game's 1024 x 768 screen, the pick's ray goes through a pixel of
// the game viewport: the point scaled back to the display and measured from the viewport's
// corner, so that at any display size the ray passes under the pointer.
void GameViewPixel(int32_t screenX, int32_t screenY, float *x, float *y)
{
    // A scale of zero or less counts as 1. With scaleX 1.25 and the viewport at x 40, pointer x
    // 512 becomes 640 on the display and 600 in the viewport.
    const GameScreen &s = gGameViewPorts.screen;
    *x = static_cast<float>(screenX) * (s.scaleX > 0.0f ? s.scaleX : 1.0f);
    *y = static_cast<float>(screenY) * (s.scaleY > 0.0f ? s.scaleY : 1.0f);
    if (const bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME])
    {
        *x -= static_cast<float>(view->x);
        *y -= static_cast<float>(view->y);
    }
}
} // namespace

void Input_GetPointer(int32_t *x, int32_t *y)
{
    const PadState *mouse = bzgMouseDevice;
    const GameScreen &s = gGameViewPorts.screen;
    const int32_t mx = mouse ? mouse->x : 0;
    const int32_t my = mouse ? mouse->y : 0;
    *x = s.scaleX > 0.0f ? static_cast<int32_t>(static_cast<float>(mx) / s.scaleX) : mx;
    *y = s.scaleY > 0.0f ? static_cast<int32_t>(static_cast<float>(my) / s.scaleY) : my;
}

void Input_Poll(float delta, float time, GameContext *context)
{
    GameInput &in = gGameInput;
    PadState *mouse = bzgMouseDevice;
    if (mouse)
    {
        in.wheel = mouse->wheel;
        // The wheel is copied and zeroed, so each movement is seen in one pass only.
        mouse->wheel = 0;
        Input_GetPointer(&in.pointerX, &in.pointerY);
    }
    // Cleared each pass; only the replay view sets it again.
    in.mouseTaken = 0;
    const GameCamera *camera = Camera_Get();
    if (gGameFlow.state == GAME_STATE_PLAY && camera && camera->mode == CAMERA_MODE_SHOOTER)
    {
        int32_t dx = 0;
        int32_t dy = 0;
        if (mouse)
        {
            dx = mouse->dx;
            dy = mouse->dy;
            PDSetCursorPos();
        }
        // Only the vertical movement is inverted.
        if (Input_GetInvertMouse())
            dy = -dy;
        in.dx = dx;
        in.dy = dy;
        Input_ApplyControls(dx, dy, delta, time, context);
        if (mouse)
            mouse->dx = mouse->dy = 0;
    }
    if (mouse)
    {
        int32_t buttons[4];
        MouseButtons(buttons);
        // Only buttons[0], the held state of CAMERA_CHANGE_TARGET, reaches the score sheet as its
        // button.
        ScoreSheet_Input(context, in.pointerX, in.pointerY, buttons[0], in.wheel);
    }
    if (gGameFlow.state == GAME_STATE_REPLAY)
        Input_ReplayView(time);
    else if (gGameFlow.state == GAME_STATE_RESULT)
        Input_ResultView(context, time);
}

void Input_ReplayView(float time)
{
    GameInput &in = gGameInput;
    int32_t buttons[4];
    MouseButtons(buttons);
    // The tape panel hook returns nonzero when it used the mouse; then no pick is made, so a click
    // on the panel does not also move the camera.
    in.mouseTaken = in.hooks.tapePanelUpdate(buttons, time);
    if (!in.mouseTaken)
        Input_ReplayPick();
}

void Input_ReplayPick()
{
    GameInput &in = gGameInput;
    // Outside the free view the pick and the HUD's mount cursor are cleared.
    if (in.hooks.replayViewMode() != kReplayFreeView)
    {
        in.picked = nullptr;
        in.pickedFlag = 0;
        Hud_SetMouseMount(0, 0);
        return;
    }
    bzV3 point = {};
    void *actor = nullptr;
    float surface[4] = {};
    int32_t hit = 0;
    float x = 0.0f;
    float y = 0.0f;
    GameViewPixel(in.pointerX, in.pointerY, &x, &y);
    Camera_PickScreenPoint(x, y, &point, &actor, surface, &hit);
    if (actor)
    {
        // When both controls are pressed in one pass, the look-at change wins and the anchor is
        // untouched.
        if (Pressed(CONTROL_CAMERA_CHANGE_TARGET))
        {
            Camera_SetLookAt(actor, 0, nullptr);
            in.hooks.replayFreeView();
        }
        else if (Pressed(CONTROL_CAMERA_CHANGE_MOUNT))
        {
            Camera_SetAnchor(actor, 0, nullptr, nullptr);
            in.hooks.replayFreeView();
        }
    }
    // The free view's cursor shows whether the pointer stands on an actor the camera can ride
    // with, and whether that actor moves: it stood elsewhere at the last frame's pick.
    int32_t moving = 0;
    const bzM34 *at = actor ? Scripting_GetActorMatrix(static_cast<ScriptActor *>(actor)) : nullptr;
    if (at)
    {
        // Moving only when the same actor as last pass is picked and the fourth row of its matrix
        // differs: picked at (1, 0, 2) and now at (1, 0, 3) gives 1; the first pass on a new actor
        // gives 0.
        moving = actor == in.picked &&
                 (at->row[3].x != in.pickedAt[0] || at->row[3].y != in.pickedAt[1] ||
                  at->row[3].z != in.pickedAt[2]);
        in.pickedAt[0] = at->row[3].x;
        in.pickedAt[1] = at->row[3].y;
        in.pickedAt[2] = at->row[3].z;
    }
    in.picked = actor;
    in.pickedFlag = actor != nullptr;
    Hud_SetMouseMount(in.pickedFlag, moving);
}

void Input_ResultView(GameContext *context, float time)
{
    int32_t buttons[4];
    MouseButtons(buttons);
    gGameInput.hooks.resultView(context, buttons, time);
}

void Input_ApplyControls(int32_t dx, int32_t dy, float delta, float time, GameContext *context)
{
    GameInput &in = gGameInput;
    GameCameraState &c = gGameCamera;
    // Horizontal counts become yaw and vertical become pitch by the same factor.
    const float yaw = static_cast<float>(dx) * kDegreesPerCount;
    const float pitch = static_cast<float>(dy) * kDegreesPerCount;
    // The rifle starts along the scope's view.
    if (context && !AimIsSet(context->aim))
    {
        context->aim[0] = c.aim.x;
        context->aim[1] = c.aim.y;
        context->aim[2] = c.aim.z;
    }
    const int32_t flags = Camera_UpdateUserControl(yaw, pitch, time);
    // Zooming out is always allowed; zooming in is refused while gShots.rifleState is 1.
    if (Pressed(CONTROL_SCOPE) && (c.zoomed || gShots.rifleState != 1))
    {
        c.zoomed = !c.zoomed;
        Camera_SetFieldOfView(&c.camera);
    }
    if (Pressed(CONTROL_CROUCH))
        Camera_StartEyeTransition(time);
    if (context)
    {
        bzV3 direction = {{{context->aim[0], context->aim[1], context->aim[2]}}};
        const bzV3 up = {{{0.0f, 1.0f, 0.0f}}};
        // The aim is turned by the mouse about the world's y axis as up, and written back into the
        // context.
        Camera_MoveByMouse(flags, static_cast<float>(dx), static_cast<float>(dy), &up, &direction);
        context->aim[0] = direction.x;
        context->aim[1] = direction.y;
        context->aim[2] = direction.z;
    }
    // With rapid fire the held state fires on every pass the control is down; otherwise only the
    // pass it is pressed.
    const int32_t fire = in.rapidFire ? Held(CONTROL_FIRE) : Pressed(CONTROL_FIRE);
    // Fires only with rifleState 2 and once the reset delay has passed: with a reset at 10.0, a
    // press at 11.5 is ignored and one at 12.0 fires. Without a context the hook gets a null aim.
    if (fire && time - gGameLoop.scriptResetTime >= kFireAfterReset && gShots.rifleState == 2)
        in.hooks.fireShot(delta, time, context, context ? context->aim : nullptr);
    // The walking controls are read and do nothing.
    for (const int32_t control : {CONTROL_FORWARD, CONTROL_BACKWARD, CONTROL_LEFT_STRAFE,
                                  CONTROL_RIGHT_STRAFE, CONTROL_RUN})
        (void)Held(control);
}

void Input_Update(float delta, float time)
{
    GameInput &in = gGameInput;
    const int32_t state = gGameFlow.state;
    // Only practice runs take a disturbance; scored runs ignore INTERRUPT.
    if (state == GAME_STATE_PLAY && !gGameFlow.scoredRun && Pressed(CONTROL_INTERRUPT))
        in.hooks.noteDisturbance(kDisturbanceBits, kDisturbanceDelay, time);
    if ((state == GAME_STATE_PLAY || state == GAME_STATE_REPLAY || state == GAME_STATE_ANALYSIS ||
         state == GAME_STATE_RESULT) &&
        Pressed(CONTROL_PAUSE))
        in.hooks.enterMenu();
    in.hooks.replayHandleControls(delta, time);
    if (Held(CONTROL_QUIT))
    {
        // With the menu open, the state the menu was opened from decides, so quitting from a menu
        // over a replay still clears the replay.
        const int32_t under = gGameFlow.menuOpen ? gGameFlow.menuFromState : state;
        if (state == GAME_STATE_REPLAY || under == GAME_STATE_REPLAY)
            in.hooks.replayClearAndPost();
        // The flag is set before the state change, so whatever Game_SetState triggers already sees
        // the exit requested.
        gGameFlow.exitRequested = 1;
        Game_SetState(GAME_STATE_EXIT, 0);
    }
}

void Input_SetInvertMouse(int32_t value)
{
    // Read by Input_Poll each pass, so a change takes effect on the next pass.
    gGameSettings.runtime.invertMouse = value;
}

int32_t Input_GetInvertMouse()
{
    return gGameSettings.runtime.invertMouse;
}

int32_t Input_MouseTaken()
{
    return gGameInput.mouseTaken;
}
