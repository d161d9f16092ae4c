// Recording stand-ins for every service of the game's frame: each call is written to one log
// as "name" or "name(arguments)", the answers come from a world record the test sets, and the
// process exit throws GameExited so that a test runs passes and the exit in process. The
// fixture also starts the settings and the flow from their defaults and puts everything back.
#pragma once

#include "game/frontend/FrontEnd.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/GameServices.h"
#include "game/common/Settings.h"
#include "pc/PcSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

struct GameExited
{
    // The code handed to exitProcess, so a test that catches the exception can check it.
    int32_t code;
};

// What the stand-ins answer.
struct FakeGameWorld
{
    // Each entry is one FakeLog call, in call order; a test reads and empties it with TakeLog.
    std::vector<std::string> log;
    uint32_t ms = 100000;
    int32_t frameMs = 33;
    int32_t frameEndMs = 5000;
    int32_t playingBack = 0;
    float replayTime = 0.0f;
    float replayLength = 0.0f;
    int32_t steps = 0;
    float origin = 0.0f;
    uint32_t pressed = 0; // bit per control
    uint32_t held = 0;
    float screenStart = 0.0f;
    int32_t announceState = 0;
    int32_t fading = 0;
    // Starts at 1; replayLockRecording sets it to 2 and replayUnlockRecording to 3, so later
    // replayLevel reads see the change.
    int32_t replayLevel = 1;
    // replayPause sets this to 0 and replayResume sets it to 1.
    int32_t replayRunning = 0;
    int32_t scoreAnswer = 1;
    int32_t hudTookMouse = 0;
    int32_t benchmark = 2;
    int32_t renderInitCode = 0;
    int32_t launchResult = 0;
    const char *browser = "browser";
    std::vector<int32_t> randomInts; // answers of randomInt, in turn; empty: the low end
    // currentElements hands out this array with elementCount as its length, so elementCount must
    // stay at or below 40.
    GameScreenElement elements[40] = {};
    int32_t elementCount = 0;
    // Sum of every stopClock argument, for example 10 then 20 gives 30.
    int32_t stopClockMs = 0;
};

inline FakeGameWorld *gFake;

inline void FakeLog(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a 256-byte buffer, so a longer entry is cut short, then appends it to the log; the
// format attribute lets the compiler check the arguments against the format.
inline void FakeLog(const char *format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gFake->log.push_back(text);
}

// Starts from a value-initialised GameServices, so any member not assigned below stays empty.
inline GameServices RecordingServices()
{
    GameServices s = {};
    s.initEngine = [](float fps)
    {
        FakeLog("initEngine(%g)", fps);
        return 0;
    };
    s.seedRandom = [] { FakeLog("seedRandom"); };
    s.setTextureFolders = [](const char *f) { FakeLog("setTextureFolders(%s)", f); };
    s.mountArchives = [](const char *a, const char *p, const char *b)
    { FakeLog("mountArchives(%s,%s,%s)", a, p, b); };
    s.loadTextTable = [] { FakeLog("loadTextTable"); };
    s.freeTextTable = [] { FakeLog("freeTextTable"); };
    s.readProfile = [] { FakeLog("readProfile"); };
    s.renderInit = []
    {
        FakeLog("renderInit");
        return gFake->renderInitCode;
    };
    s.frontEndInit = [] { FakeLog("frontEndInit"); };
    s.loadControls = [] { FakeLog("loadControls"); };
    s.setupPhysicsHooks = [] { FakeLog("setupPhysicsHooks"); };
    s.registerModuleDebug = [] { FakeLog("registerModuleDebug"); };
    s.initImpacts = [] { FakeLog("initImpacts"); };
    s.registerActorDebug = [] { FakeLog("registerActorDebug"); };
    s.setSampleRates = [](int32_t a, int32_t b) { FakeLog("setSampleRates(%d,%d)", a, b); };
    s.setMasterVolume = [](float v) { FakeLog("setMasterVolume(%g)", v); };
    s.setWaveStreamVolume = [](float v) { FakeLog("setWaveStreamVolume(%g)", v); };
    s.loadSoundBanks = [] { FakeLog("loadSoundBanks"); };
    s.replayStart = [](int32_t c, uint32_t size, uint32_t ring)
    {
        FakeLog("replayStart(%d,%u,%u)", c, size, ring);
        // Answers 180 whatever the arguments are.
        return 180;
    };
    s.createReplayDiagnostics = [](int32_t w, int32_t h)
    { FakeLog("createReplayDiagnostics(%d,%d)", w, h); };
    s.registerAccessoryDebug = [] { FakeLog("registerAccessoryDebug"); };
    s.renderBenchmark = []
    {
        FakeLog("renderBenchmark");
        return gFake->benchmark;
    };
    s.writeSettings = [] { FakeLog("writeSettings"); };
    s.shutdown = [] { FakeLog("shutdown"); };

    s.inputPoll = [](float, float, GameContext *) { FakeLog("inputPoll"); };
    s.inputUpdate = [](float, float) { FakeLog("inputUpdate"); };
    s.burstUpdateSpin = [](float, float) { FakeLog("burstUpdateSpin"); };
    s.burstUpdate = [](float, float) { FakeLog("burstUpdate"); };
    s.soundUpdateAmbient = [](float, float) { FakeLog("soundUpdateAmbient"); };
    s.soundUpdateMusic = [](float, float) { FakeLog("soundUpdateMusic"); };
    s.frontEndUpdate = [](float, float, GameContext *)
    {
        FakeLog("frontEndUpdate");
        return 0;
    };
    s.renderFrame = [](float, float, GameContext *) { FakeLog("renderFrame"); };

    // The queries from here on read gFake without logging, so answering a poll adds nothing to the
    // log.
    s.milliseconds = [] { return gFake->ms; };
    s.frameMs = [] { return gFake->frameMs; };
    s.frameEndMs = [] { return gFake->frameEndMs; };
    s.replayPlayingBack = [] { return gFake->playingBack; };
    s.replayFrameTime = [] { return gFake->replayTime; };
    s.replayFrameLength = [] { return gFake->replayLength; };
    s.dynamicsStepCount = [] { return gFake->steps; };
    s.dynamicsTimeOrigin = [] { return gFake->origin; };
    s.stopClock = [](int32_t ms)
    {
        FakeLog("stopClock(%d)", ms);
        gFake->stopClockMs += ms;
    };

    // One bit per control index: with pressed = 0b100, control 2 answers 1 and every other control
    // 0.
    s.controlPressed = [](int32_t c) { return static_cast<int32_t>((gFake->pressed >> c) & 1); };
    s.controlHeld = [](int32_t c) { return static_cast<int32_t>((gFake->held >> c) & 1); };
    // The any-pad queries share the single-pad lambdas, so they answer from the same pressed and
    // held bits.
    s.controlPressedAnyPad = s.controlPressed; // the fake's one pad is every pad
    s.controlHeldAnyPad = s.controlHeld;
    s.frontEndGotoScreen = [](int32_t screen) { FakeLog("screen(%d)", screen); };
    s.frontEndScreenStartTime = [] { return gFake->screenStart; };
    s.announcementState = [] { return gFake->announceState; };
    s.frontEndAnnounce = [](const char *const *, int32_t n) { FakeLog("announce(%d)", n); };
    s.announceBriefing = [] { FakeLog("announceBriefing"); };
    s.currentElements = [] { return GameScreenElements{gFake->elements, gFake->elementCount}; };
    s.frontEndFreeScreen = [](int32_t screen) { FakeLog("freeScreen(%d)", screen); };
    s.useFrontEndView = [] { FakeLog("useFrontEndView"); };
    s.useGameView = [] { FakeLog("useGameView"); };
    s.showThirdViewport = [](int32_t on) { FakeLog("showThirdViewport(%d)", on); };
    s.showGameBehindFrontEnd = [] { FakeLog("showGameBehindFrontEnd"); };
    s.installStepHook = [] { FakeLog("installStepHook"); };
    s.installMaterialReduction = [] { FakeLog("installMaterialReduction"); };
    s.prepareLevel = [] { FakeLog("prepareLevel"); };
    s.resetScript = [](float) { FakeLog("resetScript"); };
    s.clearInactiveTime = [] { FakeLog("clearInactiveTime"); };
    s.updateFrame = [](float, float, GameContext *) { FakeLog("updateFrame"); };
    s.screenFading = [] { return gFake->fading; };
    s.startEndFade = [](float t) { FakeLog("startEndFade(%g)", t); };
    s.clearHudCounters = [] { FakeLog("clearHudCounters"); };
    s.setLimousineFlag = [](int32_t on) { FakeLog("setLimousineFlag(%d)", on); };
    s.setMusicMode = [](int32_t mode) { FakeLog("setMusicMode(%d)", mode); };
    s.replayEnterState = [](float) { FakeLog("replayEnterState"); };
    s.replayRunState = [](float) { FakeLog("replayRunState"); };
    s.updateMuzzleFlash = [](float, float) { FakeLog("updateMuzzleFlash"); };
    s.replayClearAndPost = [] { FakeLog("replayClearAndPost"); };
    s.replayLevel = [] { return gFake->replayLevel; };
    s.replayLockRecording = []
    {
        FakeLog("replayLock");
        gFake->replayLevel = 2;
    };
    s.replayUnlockRecording = []
    {
        FakeLog("replayUnlock");
        gFake->replayLevel = 3;
    };
    s.replayRunning = [] { return gFake->replayRunning; };
    s.replayPause = []
    {
        FakeLog("replayPause");
        gFake->replayRunning = 0;
    };
    s.replayResume = []
    {
        FakeLog("replayResume");
        gFake->replayRunning = 1;
    };
    s.scoreRun = [](GameContext *, int32_t paused, int32_t step)
    {
        FakeLog("scoreRun(%d,%d)", paused, step);
        return gFake->scoreAnswer;
    };
    s.replayShots = [](float, float, GameContext *) { FakeLog("replayShots"); };
    s.drawShotCounter = [](GameContext *) { FakeLog("drawShotCounter"); };
    s.hudTookMouse = [] { return gFake->hudTookMouse; };
    s.resetCharacters = [](GameContext *) { FakeLog("resetCharacters"); };
    s.startScoreResponse = [](uint32_t ms)
    {
        FakeLog("startScoreResponse(%u)", ms);
        return 0;
    };
    s.applyDetailLevel = [](int32_t level) { FakeLog("applyDetailLevel(%d)", level); };
    s.setMusicVolume = [](float v) { FakeLog("setMusicVolume(%g)", v); };
    s.launch = [](const char *program, const char *arguments, bzProcess *)
    {
        FakeLog("launch(%s,%s)", program, arguments);
        return gFake->launchResult;
    };
    s.resume = [](bzProcess *)
    {
        FakeLog("resume");
        return 0;
    };
    s.browserCommand = [] { return gFake->browser; };
    // Takes answers from the front of randomInts in turn: {4, 7} gives 4, then 7, then the low
    // bound on every later call.
    s.randomInt = [](int32_t low, int32_t)
    {
        if (gFake->randomInts.empty())
            return low;
        const int32_t v = gFake->randomInts.front();
        gFake->randomInts.erase(gFake->randomInts.begin());
        return v;
    };
    // Always answers the low bound.
    s.randomFloat = [](float low, float) { return low; };
    // The exit is logged before the throw, so a test that catches GameExited still finds it in the
    // log.
    s.exitProcess = [](int32_t code)
    {
        FakeLog("exit(%d)", code);
        throw GameExited{code};
    };
    return s;
}

// Every service recorded; settings at their defaults; the flow before the main loop.
class GameFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gFake = &world_;
        saved_ = gGameServices;
        gGameServices = RecordingServices();
        Game_ResetSettings();
        // The same flow record TearDown writes back, so every test begins and ends from one state.
        gGameFlow = {GAME_STATE_NONE, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        Game_BeginLoop();
        Game_ResetEventClock(0.0f);
        // Cleared last, so entries made during setup never reach a test.
        world_.log.clear();
    }
    // Restores the services, resets the settings and the flow record, and nulls gFake; gGameLoop
    // itself is left as the test left it.
    void TearDown() override
    {
        gGameServices = saved_;
        Game_ResetSettings();
        gGameFlow = {GAME_STATE_NONE, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0};
        gFake = nullptr;
    }
    // The log since the last call, then cleared.
    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> log;
        // The swap hands over the entries and leaves world_.log empty for the next call.
        log.swap(world_.log);
        return log;
    }
    // The loop's own context, for passing to the services that take a GameContext pointer.
    GameContext *Context() { return &gGameLoop.context; }

    FakeGameWorld world_;
    // The services that were in place before SetUp, restored in TearDown.
    GameServices saved_ = {};
};
