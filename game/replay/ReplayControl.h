// The replay control: the game's hold on the action replay's playback once a run is over. It
// owns the replay state's entry and per-frame work, starting and ending the playback, the start
// mark three seconds before the first shot, the bullet camera's words (the shot it follows) and
// the way out into the analysis, and the hook table through which the replay's three modules
// reach the engine and the game. The tape transport (TapeTransport.h) and the views with their
// pop-up (ReplayViews.h) are its two other modules. Main thread only; the module state is one
// record. Every playback call goes through the hook table, unchecked: below replay level 2 the
// engine refuses and nothing happens.
#pragma once

#include "game/common/TextTable.h"
#include "game/replay/ReplayViews.h"
#include "game/replay/TapeTransport.h"

#include <cstdint>

constexpr const char *REPLAY_SHOOTER_NAME = "Harrand"; // the shooter's script actor

struct LevelScript;
struct ShotRecord;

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
    // The game camera: mode and field of view (half of the given angle, degrees; 0: the
    // settings' own angle, as the mode's change sets it).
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
    int32_t active;
    float playbackStart;
    float *startMark;
    int32_t targetsResolved;
    int32_t followedShot; // the bullet camera's shot, -1 none
    int32_t followedPiece;
    float followStart;
    char lookup[TEXT_LINE_SIZE]; // the caption text last looked up (buttons and views)
};

extern ReplayControlState gReplayControl;
extern const ReplayControlHooks gReplayControlHooksDefault;

// Puts the tables of the replay, its transport and its views back to their first state (hooks
// kept).
void Replay_ResetModule();

void Replay_EnterState(float now);
void Replay_RunState(float now);
void Replay_BeginPlayback(int32_t view, float now);
void Replay_MarkShot(float now);
void Replay_UpdateMarks(float now);
void Replay_BeginExit();
// Ends playback (at its newest end); also the level reset's and the front end's way out.
void Replay_ClearAndPost();
void Replay_ClearStartMark();
// The playback callback handed to the action replay: after each frame played (forwards or
// backwards, delta then negative) the level's persons step and pose their characters; 0.
int32_t Replay_StepActorsCallback(float delta, float time);

// The replay's diagnostics: starts the action replay with 3 chunks of the default size and a
// ring of 5,000,000 bytes (the engine's status), and makes the 170 x 84 image map
// "AR_Diagnostics" when there is none. The game's start does the same steps itself; nothing in
// the game calls this.
constexpr int32_t REPLAY_DIAGNOSTICS_CHUNKS = 3;
constexpr uint32_t REPLAY_DIAGNOSTICS_RING = 5000000;
constexpr int16_t REPLAY_DIAGNOSTICS_WIDTH = 170;
constexpr int16_t REPLAY_DIAGNOSTICS_HEIGHT = 84;
int32_t Replay_StartDiagnostics();

// The text (or nothing) into out, cut to size bytes.
void Replay_CopyText(char *out, int32_t size, const char *text);

// The burst effect beside the replay control; nothing spawns one, so they do nothing.
void Burst_UpdateSpin(float delta, float time);
void Burst_Update(float delta, float time);

// The bullet camera's words in the replay control's state: 1 while it follows a shot; the
// start time of the piece it follows; following nothing (no shot, piece 0, start 0).
int32_t Sound_IsBulletViewOn();
void Sound_SetBulletViewTime(float t);
void Sound_ClearBulletView();
