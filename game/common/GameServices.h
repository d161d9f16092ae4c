// The table through which the game's frame (start-up, main loop, game states and settings)
// reaches the engine and the game's own modules, declared here for every folder; a test puts
// recording stand-ins in their place to see what the frame calls, in which order, with what.
// The real functions are filled in by shell/GameServices.cpp (game/shell/GameServices.h).
#pragma once

#include <cstdint>

struct GameContext;
struct bzProcess;
struct GameScreenElements;

struct GameServices
{
    // Start-up (Game_StartEngine and Game_InitGame).
    int32_t (*initEngine)(float fixedFrameRate); // 0 or the code of the failed start
    // Seeds the random numbers when needed, takes one step and keeps a block of 0 to 4,095
    // bytes by it, so that the heap layout differs from run to run.
    void (*seedRandom)();
    void (*setTextureFolders)(const char *folder);
    void (*mountArchives)(const char *first, const char *profile, const char *second);
    void (*loadTextTable)();
    void (*freeTextTable)();
    void (*readProfile)();
    int32_t (*renderInit)(); // 0 or the code of the failed video mode
    void (*frontEndInit)();
    void (*loadControls)();
    void (*setupPhysicsHooks)();
    void (*registerModuleDebug)(); // vehicles, "LevelWireFrame", HUD
    void (*initImpacts)();         // the replay sessions of the impacts and breakables, the file
    void (*registerActorDebug)();  // scripting, characters, rag-dolls, after the impacts
    void (*setSampleRates)(int32_t minimum, int32_t maximum);
    void (*setMasterVolume)(float volume);
    void (*setWaveStreamVolume)(float volume);
    void (*loadSoundBanks)();
    int32_t (*replayStart)(int32_t chunks, uint32_t chunkSize, uint32_t ringBytes);
    void (*createReplayDiagnostics)(int32_t width, int32_t height);
    void (*registerAccessoryDebug)();
    int32_t (*renderBenchmark)(); // the detail level 0 to 3 the machine manages
    void (*writeSettings)();
    void (*shutdown)();

    // Each pass of the main loop.
    void (*inputPoll)(float delta, float time, GameContext *context);
    void (*inputUpdate)(float delta, float time);
    void (*burstUpdateSpin)(float delta, float time);
    void (*burstUpdate)(float delta, float time);
    void (*soundUpdateAmbient)(float delta, float time);
    void (*soundUpdateMusic)(float delta, float time);
    // 1 when a control or an element took the frame (the loop goes on either way).
    int32_t (*frontEndUpdate)(float delta, float time, GameContext *context);
    void (*renderFrame)(float delta, float time, GameContext *context);

    // The clocks the frame reads.
    uint32_t (*milliseconds)();
    int32_t (*frameMs)();           // the engine frame's length (1 or more)
    int32_t (*frameEndMs)();        // the engine's frame-end time
    int32_t (*replayPlayingBack)(); // 1 while the action replay plays back (level 2 or more)
    float (*replayFrameTime)();     // the played frame's time and length, seconds
    float (*replayFrameLength)();
    int32_t (*dynamicsStepCount)(); // steps of 0.04 s counted by the per-step hook
    float (*dynamicsTimeOrigin)();  // seconds
    void (*stopClock)(int32_t ms);  // adds ms to the clock base and takes it off the frame end

    // The game states.
    int32_t (*controlPressed)(int32_t control); // on the first pad
    int32_t (*controlHeld)(int32_t control);
    int32_t (*controlPressedAnyPad)(int32_t control); // on any pad
    int32_t (*controlHeldAnyPad)(int32_t control);
    void (*frontEndGotoScreen)(int32_t screen);
    float (*frontEndScreenStartTime)();
    int32_t (*announcementState)();
    void (*frontEndAnnounce)(const char *const *lines, int32_t count);
    void (*announceBriefing)();
    GameScreenElements (*currentElements)();
    void (*frontEndFreeScreen)(int32_t screen);
    void (*useFrontEndView)();
    void (*useGameView)();
    void (*showThirdViewport)(int32_t on);
    void (*showGameBehindFrontEnd)();
    void (*installStepHook)();
    void (*installMaterialReduction)();
    void (*prepareLevel)();
    void (*resetScript)(float time);
    void (*clearInactiveTime)();
    void (*updateFrame)(float delta, float time, GameContext *context);
    int32_t (*screenFading)();
    void (*startEndFade)(float seconds);
    void (*clearHudCounters)();
    void (*setLimousineFlag)(int32_t on);
    void (*setMusicMode)(int32_t mode);
    void (*replayEnterState)(float time);
    void (*replayRunState)(float time);
    void (*updateMuzzleFlash)(float delta, float time);
    void (*replayClearAndPost)();
    int32_t (*replayLevel)();
    void (*replayLockRecording)();   // level 2
    void (*replayUnlockRecording)(); // level 3
    int32_t (*replayRunning)();      // playing back, unpaused, at a non-zero speed
    void (*replayPause)();
    void (*replayResume)();
    int32_t (*scoreRun)(GameContext *context, int32_t pausedMs, int32_t shotStep);
    void (*replayShots)(float delta, float time, GameContext *context);
    void (*drawShotCounter)(GameContext *context);
    int32_t (*hudTookMouse)();
    void (*resetCharacters)(GameContext *context);
    int32_t (*startScoreResponse)(uint32_t timeoutMs);
    void (*applyDetailLevel)(int32_t level);
    void (*setMusicVolume)(float volume);
    int32_t (*launch)(const char *program, const char *arguments, bzProcess *process);
    int32_t (*resume)(bzProcess *process);
    const char *(*browserCommand)();
    int32_t (*randomInt)(int32_t low, int32_t high);
    float (*randomFloat)(float low, float high);

    // Ends the process with a code; a test records it and unwinds instead.
    void (*exitProcess)(int32_t code);
};

extern GameServices gGameServices;
