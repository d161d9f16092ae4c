// The replay control: the game's hold on the action replay's playback once a run is over. It
// owns the replay state's entry and per-frame work, the tape transport at the bottom of the
// screen (fourteen buttons, the position slider and the pop-up of camera views), the keyboard
// controls of the transport, the twelve predefined camera views with their thirteen targets,
// the zoom, the start mark three seconds before the first shot and the way out into the
// analysis. Main thread only; the module state is one record. Every playback call goes through
// the hook table, unchecked: below replay level 2 the engine refuses and nothing happens.
#pragma once

#include "maths/Types.h"

#include <cstdint>

constexpr const char *REPLAY_SHOOTER_NAME = "Harrand"; // the shooter's script actor

struct LevelScript;
struct ShotRecord;

constexpr int32_t REPLAY_TARGET_COUNT = 13;
constexpr int32_t REPLAY_VIEW_COUNT = 12;
constexpr int32_t TAPE_BUTTON_COUNT = 14;
constexpr int32_t VIEW_POPUP_CELLS = 5;

// A place the camera stands at or looks at: an actor and an offset, or (no actor) a position.
struct ReplayTarget
{
    bzV3 offset;
    const char *actorName;
    void *actor;
    const char *captionKey;
    char caption[64];
};

struct ReplayView
{
    int32_t cameraTarget;  // -1 none
    int32_t watchedTarget; // -1 none
    float defaultFieldOfView;
    float fieldOfView; // 0 until first used
    int32_t cameraMode;
};

// Button flags.
enum : int32_t
{
    TAPE_MOMENTARY = 1,
    TAPE_HELD = 2,
    TAPE_POPUP = 4,
    TAPE_HIDDEN = 8,
};

enum TapeButtonIndex : int32_t
{
    TAPE_BACK_TO_START = 0,
    TAPE_REWIND,
    TAPE_REVERSE,
    TAPE_FRAME_RETREAT,
    TAPE_PAUSE,
    TAPE_FRAME_ADVANCE,
    TAPE_PLAY,
    TAPE_FFWD,
    TAPE_GO_TO_END,
    TAPE_ZOOM_OUT,
    TAPE_ZOOM_IN,
    TAPE_PREV,
    TAPE_SEQUENCE,
    TAPE_OK,
};

struct TapeButton
{
    int32_t imageOut; // HUD image indices; -1 none
    int32_t imageIn;
    int32_t imageSelected;
    int32_t imageInSelected;
    float lit; // 0 off, 1 lit
    float centreX;
    float centreY;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    const char *caption;
    int32_t flags;
    float pressTime;
    char captionText[64];
};

struct ViewPopupCell
{
    const char *imageName; // null: an empty cell
    void *image;
    int32_t view;
    int32_t cameraTarget;
    int32_t watchedTarget;
    int32_t flags; // bit 0 highlighted
    int32_t centreX;
    int32_t centreY;
};

struct ViewPopup
{
    int32_t columns;
    int32_t rows;
    int32_t stepAcross;
    int32_t stepDown;
    ViewPopupCell cells[VIEW_POPUP_CELLS][VIEW_POPUP_CELLS]; // [row][column]
};

enum ReplayViewMode : int32_t
{
    REPLAY_VIEW_UNTOUCHED = 0,
    REPLAY_VIEW_TOUCHED = 1,
    REPLAY_VIEW_FREE = 2,
};

// What the replay control reaches outside itself; a test puts recording stand-ins here.
struct ReplayControlHooks
{
    // The action replay.
    int32_t (*level)();
    int32_t (*isPlayingBack)();
    int32_t (*isPaused)();
    float (*rate)();
    float (*effectiveRate)();
    int32_t (*play)(int32_t frames);
    int32_t (*stepFrame)();
    int32_t (*playMany)();
    int32_t (*pause)();
    int32_t (*resume)();
    int32_t (*setRate)(float rate);
    int32_t (*stopAtEnd)();
    int32_t (*seekTo)(float time);
    int32_t (*seekBy)(float fraction);
    float (*position)();
    int32_t (*atOldestEnd)();
    int32_t (*atNewestEnd)();
    int32_t (*startPlayback)();
    void (*endPlayback)(); // clears the playing-back flag and the word beside it
    float *(*addTimeMark)(float delay);
    float (*markTime)(const float *mark);
    void (*clearMark)(float *mark);
    void (*setLevel3)();
    // The game camera: mode and field of view (half of the given angle, degrees).
    void (*cameraSetView)(int32_t mode, float fieldOfView);
    void (*cameraSetFieldOfView)(float fieldOfView);
    void (*cameraSetTargets)(const ReplayTarget *camera, const ReplayTarget *watched);
    void (*cameraPan)(float amount, float frameTime);
    // The shooter hidden (1) or shown (0, the muzzle flash cleared).
    void (*hideShooter)(int32_t hidden);
    // Screen fade: kind 1 in, 2 out; the fade level in [0, 1].
    void (*fade)(int32_t kind, float duration, float now);
    float (*fadeLevel)();
    void (*clearScreen)();
    void (*gotoAnalysis)();
    int32_t (*controlPressed)(int32_t control);
    int32_t (*controlHeld)(int32_t control);
    float (*lastFrameTime)(); // the last frame's length, seconds
    float (*lastShotTime)();  // fire time of the last shot, 0 when the run's reset cleared it
    int32_t (*shotCount)();
    float (*eventTime)(float now); // the event clock (film frames)
    const char *(*lookupText)(const char *key);
    const char *(*hudText)(int32_t index);
    int32_t (*imageWidth)(int32_t hudImage);
    // A pop-up cell's image ("DATA\HUD\TapeTransport\<name>"), or null.
    void *(*loadImage)(const char *name);
    // The current level's script (its actors and named positions), or null.
    LevelScript *(*levelScript)();
    // 1 when the level's lump tree hides the point of the target car's box at the fractions of
    // its half-extents (the game camera's test).
    int32_t (*targetCarBlocked)(float fx, float fy, float fz);
    // The shot record the bullet camera follows, or null.
    const ShotRecord *(*followedRecord)();
    // The single main view: the first game viewport on, the others off.
    void (*singleView)();
};

struct ReplayControlState
{
    ReplayControlHooks hooks;
    ReplayTarget targets[REPLAY_TARGET_COUNT];
    ReplayView views[REPLAY_VIEW_COUNT];
    TapeButton buttons[TAPE_BUTTON_COUNT];
    ViewPopup popupRecord;
    int32_t currentView;
    int32_t cameraTarget;
    int32_t watchedTarget;
    int32_t viewMode;
    int32_t active;
    float playbackStart;
    float *startMark;
    int32_t targetsResolved;
    int32_t hovered;
    float hoverTime;
    float openFraction;
    float outsideTime;
    uint32_t panelClockMs; // the system clock at the panel's last update; 0 none yet
    ViewPopup *popup;      // the open pop-up, else null
    int32_t popupColumn;
    int32_t popupRow;
    float popupClosedTime;
    float sliderFraction; // -1 while not dragged
    int32_t sliderWasPaused;
    int32_t sliderHovered;
    float sliderX;
    float sliderY;
    int32_t targetChanged; // the camera's targets changed since the camera last asked
    int32_t followedShot;  // the bullet camera's shot, -1 none
    int32_t followedPiece;
    float followStart;
    // The pointer (1024 x 768) and the wheel of this frame.
    int32_t mouseX;
    int32_t mouseY;
    int32_t wheel;
};

extern ReplayControlState gReplayControl;
extern const ReplayControlHooks gReplayControlHooksDefault;

// Puts the tables back to their first state (hooks kept).
void Replay_ResetModule();

void Replay_EnterState(float now);
void Replay_RunState(float now);
void Replay_BeginPlayback(int32_t view, float now);
void Replay_SelectView(int32_t view, int32_t cameraTarget, int32_t watchedTarget);
void Replay_PressButton(int32_t button, float frameTime, float now);
void Replay_HandleControls(float frameTime, float now);
void Replay_SyncButtons(float now);
void Replay_Zoom(float amount, float frameTime);
void Replay_EnsureMoving(float frameTime, float now);
void Replay_MarkShot(float now);
void Replay_UpdateMarks(float now);
void Replay_BeginExit();
// Ends playback (at its newest end); also the level reset's and the front end's way out.
void Replay_ClearAndPost();
void Replay_GoToStart();
// The caption into out (size bytes).
void Replay_GetViewCaption(char *out, int32_t size);
void Replay_GetCurrentView(int32_t *view, int32_t *cameraTarget, int32_t *watchedTarget);
int32_t Replay_GetViewMode();
void Replay_ClearStartMark();
int32_t Replay_RaiseViewMode(int32_t mode);
void Replay_FreeView();
int32_t Replay_IsFilmCameraView();
// 1 while playing back, watching target 0 and following no bullet, when all three top points
// of the target car's box (rear, middle, front) are hidden from the camera.
int32_t Replay_IsTargetCarHidden();
// The game camera's question: 1 once after the replay changed its targets.
int32_t Replay_TakeTargetChanged();
// The playback callback handed to the action replay: after each frame played (forwards or
// backwards, delta then negative) the level's persons step and pose their characters; 0.
int32_t Replay_StepActorsCallback(float delta, float time);

void TapePanel_Layout();
int32_t TapePanel_Update(int32_t held, int32_t pressed, float frameTime, float now);
void TapePanel_HandleMouse(int32_t held, int32_t pressed, float frameTime, float now);
int32_t TapePanel_DragSlider(int32_t held);
void TapePanel_ExpireButtons(float now);
void TapePanel_ReleaseHeldButtons();
void TapePanel_UnlightTransport();
void TapePanel_LightButton(int32_t button, float now);
void TapePanel_UnlightButton(int32_t button);
int32_t TapePanel_IsLit(int32_t button);
void TapePanel_Close();
// Draws the panel, the pop-up and the pointer (the HUD calls it in the replay state).
void TapePanel_Draw();
void ViewPopup_Draw();
void TapePanel_Reset(float now);
// The input handling's hook: the four mouse-button states (target held, pressed, mount held,
// pressed); 1 when the panel took the mouse.
int32_t TapePanel_InputHook(const int32_t *buttons, float now);

int32_t ViewPopup_Toggle(float now);
void ViewPopup_Open(ViewPopup *popup, int32_t cameraTarget, int32_t watchedTarget, int32_t view);
void ViewPopup_Hover();
void ViewPopup_Pick(int32_t column, int32_t row);
int32_t ViewPopup_IsOpen();
void ViewPopup_Close(float now);

// The burst effect beside the replay control; nothing spawns one, so they do nothing.
void Burst_UpdateSpin(float delta, float time);
void Burst_Update(float delta, float time);

// The bullet camera's words in the replay control's state: 1 while it follows a shot; the
// start time of the piece it follows; following nothing (no shot, piece 0, start 0).
int32_t Sound_IsBulletViewOn();
void Sound_SetBulletViewTime(float t);
void Sound_ClearBulletView();
