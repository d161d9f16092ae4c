// The level as the frame sees it: its preparation (once per process), the script reset at the
// start of every run, the per-frame update of the event, the per-step hook of the dynamics that
// counts steps of 0.04 s, the disturbances that end a run through a fade to black, the end of
// the run, the loading screen's progress frames, and the limousine's body lump.
#pragma once

#include "game/world/LevelLoad.h"

#include <cstdint>

struct GameContext;
struct GameLevel;
struct LevelScript;

void Game_PrepareLevel();
void Game_ResetScript(float time);
void Game_UpdateFrame(float delta, float time, GameContext *context);
// Installs the per-step hook into the dynamics' mechanics hook record.
void Game_InstallStepHook();
// Steps counted by the per-step hook since the last script reset.
int32_t Game_GetStepCount();
// The dynamics controller's time origin, seconds.
float Game_GetDynamicsTimeOrigin();
// 1 while the end-of-run screen fade runs.
int32_t Game_IsFading();
// A new end-of-run fade of that length to opaque black; its end requests the end of the run.
void Game_StartEndFade(float seconds);
// Sets (1) or clears (0) bit 0 of the limousine body lump's flags word.
void Game_SetLimousineFlag(int32_t on);
// The last step of the script reset alone: the shooter's actor is hidden, out of the scene.
void Game_HideShooterActor();
// The first step of the frame update alone: the shooter's muzzle flash for the frame's times
// (the played frame's while the replay plays back).
void Game_UpdateMuzzleFlash(GameContext *context);

// The loading screen: the progress frames drawn.
struct GameLoading
{
    int32_t progressSteps; // progress frames drawn since the progress began
    // 1 while the level's preparation starts the script: a progress frame then shows the
    // loading screen as it stands and runs no game frame (Render_StillFrame).
    int32_t stillFrames;
};

// The text key of the current loading step (empty for none): the loaders' one text, which the
// screen shown while they work draws through its "DRAW_ACTIVE_TEXT" item, with dots that move
// while a step is named.
void Game_SetLoadingMessage(const char *key);
// Progress from 0: the step counter cleared and the front-end view on; the progress as steps x
// 0.01; the front-end view and the inset off at the end.
void Game_BeginLoadingProgress();
float Game_GetLoadingProgress();
void Game_EndLoadingProgress();
// One progress frame while long work runs: the frame times afresh, the front end's update
// while it is active, and the render driver's frame without a context.
void Game_DrawLoadingProgress();

// The run of the event: steps counted since the last reset, the pending disturbance, the reset
// and end times and the end-of-run request.
struct GameRun
{
    int32_t steps;
    uint32_t disturbanceMask;
    float disturbanceTime; // 0.0 none; -1.0 once the end fade has started
    float resetTime;
    float endTime;
    int32_t endRequested;
    int32_t fading; // 1 while the end fade runs
};

// The level module's state: the loading screen's step and the run of the event.
struct GameLevelState
{
    GameLoading loading;
    GameRun run;
};
extern GameLevelState gGameLevel;

// The calls the reset, the frame update and the end of the run make into the modules of the
// event. The defaults are the real functions; the entries of modules still to come (the
// dynamic-object pools, the shots, impacts, accessories, actors, vehicles, active items, the
// mechanics frame and the game camera) do nothing until those modules fill them in. A test puts
// recording stand-ins in their place.
struct GameRunCalls
{
    // The script reset.
    void (*resetPools)(); // every dynamic-object pool 1 to 50 that exists
    void (*frontEndOff)();
    void (*resetShotState)();
    void (*resetImpacts)(); // puffs and marks
    void (*resetAccessories)();
    void (*clearHud)(); // the last run's banner and messages
    void (*showMessage)(const char *text);
    void (*startScript)(LevelScript *script, GameLevel *level, int32_t restart);
    // The start mark cleared, the replay reset with its restart request clear, recording
    // switched on, the render lists released, one replay frame.
    void (*resetReplay)();
    void (*resetCamera)(int32_t runCode);
    // Screen fade: mode 1 in from the colour, 2 out to it; the callback when it completes.
    void (*fade)(void (*done)(int32_t), int32_t mode, float seconds, uint32_t colour);
    void (*useGameView)();
    void (*hideShooter)();
    // The frame update.
    void (*updateMuzzleFlash)(float delta, float time);
    void (*updateActors)(LevelScript *script, float delta, float time);
    void (*replayFrameCheck)(float time); // the replay's start mark
    int32_t (*scriptFrozen)();
    int32_t (*scriptHeld)(); // none is ever held: the actors keep no hold
    void (*playCue)(int32_t cue);
    void (*vehiclesPostUpdate)(float delta, float time);
    void (*mechanicsFrame)(); // the dynamics step, which runs Game_StepHook
    void (*vehiclesUpdate)(float delta, float time);
    void (*itemsUpdate)(float delta, float time);
    void (*updateShots)(float delta, float time, GameContext *context);
    void (*updateLookAts)(float delta);
    void (*updateDriving)(LevelScript *script, float step, float time);
    // The end of the run.
    void (*clearHudCounters)();
    void (*resetSoundWords)(); // the two control words of the sound layer back to 1 and 0
    void (*stepBullets)(float time, GameContext *context);
    void (*clearDebugMessages)();
    void (*setAmbientIdle)();
    void (*setState)(int32_t state, int32_t phase);
};
extern GameRunCalls gGameRunCalls;
extern const GameRunCalls gGameRunCallsDefault;

// Shows the reset message and restarts the script, nothing else.
void Game_RestartScript(float time);
// The dynamics step's hook: one step more and the actors' driving for the step.
void Game_StepHook();
// mask |= bits; the disturbance time becomes time + delay when none is set or that is earlier.
void Game_NoteDisturbance(uint32_t bits, float delay, float time);
// 1 when a disturbance time is set and the mask is not 0.
int32_t Game_IsDisturbed();
// Ends the run at the next frame update.
void Game_RequestEndOfRun();
// Ends the run: bullets in flight finish, recording stops, the replay state's entry follows.
void Game_EndRun(GameContext *context);
