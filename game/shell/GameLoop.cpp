#include "game/shell/GameLoop.h"

#include "game/world/Impacts.h"
#include "game/shell/GameFlow.h"
#include "game/common/GameServices.h"
#include "game/forensics/Shots.h"

#include <cstdlib>

GameLoopState gGameLoop = {{}, {}, 0.0f, 0.0f, -1.0f, 0.0f, 0};

namespace
{
constexpr float kFilmFrame = 226.0f;
constexpr float kFilmFrameSeconds = 30.23f;
constexpr float kFilmRate = 18.3f;
constexpr float kFilmPeriod = 0.054644812f; // 1 / 18.3
constexpr float kStepSeconds = 0.04f;
constexpr int32_t kLongGapMs = 500;
} // namespace

void Game_UpdateFrameTimes(float *delta, float *time)
{
    const GameServices &s = gGameServices;
    if (s.replayPlayingBack())
    {
        *delta = s.replayFrameLength();
        *time = s.replayFrameTime();
        return;
    }
    *delta = static_cast<float>(s.frameMs()) * 0.001f;
    *time = static_cast<float>(s.frameEndMs()) * 0.001f;
}

namespace
{
// The frame times worked out afresh for the next call of the pass: a call before it may have
// started or stopped the replay's playback, after which the played frame's times (or the
// engine's again) are the ones that hold.
void FreshFrameTimes(float *delta, float *time)
{
    Game_UpdateFrameTimes(delta, time);
    gGameLoop.delta = *delta;
    gGameLoop.time = *time;
}
} // namespace

void Game_RunPassInput(GameContext *context, float *delta, float *time)
{
    const GameServices &s = gGameServices;
    FreshFrameTimes(delta, time);
    // The generator advances once a frame.
    s.randomFloat(0.0f, 1.0f);
    s.inputPoll(*delta, *time, context);
    FreshFrameTimes(delta, time);
    s.inputUpdate(*delta, *time);
}

void Game_RunPassOutput(GameContext *context)
{
    const GameServices &s = gGameServices;
    // A state just entered: nothing more is updated or drawn this pass.
    if (gGameFlow.phase == GAME_PHASE_ENTER)
        return;
    float delta = 0.0f;
    float time = 0.0f;
    if (!gGameFlow.menuOpen)
    {
        FreshFrameTimes(&delta, &time);
        s.burstUpdateSpin(delta, time);
        FreshFrameTimes(&delta, &time);
        s.burstUpdate(delta, time);
    }
    FreshFrameTimes(&delta, &time);
    s.soundUpdateAmbient(delta, time);
    FreshFrameTimes(&delta, &time);
    s.soundUpdateMusic(delta, time);
    if (gGameFlow.frontEndActive)
    {
        FreshFrameTimes(&delta, &time);
        s.frontEndUpdate(delta, time, context);
    }
    FreshFrameTimes(&delta, &time);
    s.renderFrame(delta, time, context);
}

void Game_RunPass(GameContext *context)
{
    ++gGameLoop.passes;
    if (gGameLoop.passHook)
        gGameLoop.passHook(context);
    float delta = 0.0f;
    float time = 0.0f;
    Game_RunPassInput(context, &delta, &time);
    FreshFrameTimes(&delta, &time);
    Game_RunState(delta, time, context);
    Game_RunPassOutput(context);
}

void Game_BeginLoop()
{
    gGameLoop.context = {};
    gGameLoop.scoreRecord = {};
    gGameLoop.scoreRecord.status = -1;
    gGameLoop.context.score = &gGameLoop.scoreRecord;
    gGameLoop.passes = 0;
    Game_SetState(GAME_STATE_START, 0);
}

void Game_MainLoop()
{
    // A block of 8 to 64 bytes that only moves the stack of what follows.
    const int32_t pad = (gGameServices.randomInt(1, 64) + 7) & ~7;
    volatile char *block = static_cast<volatile char *>(__builtin_alloca(pad));
    block[0] = 0;
    Game_BeginLoop();
    for (;;)
        Game_RunPass(&gGameLoop.context);
}

void Game_CountFrame(GameContext *context)
{
    const GameServices &s = gGameServices;
    const uint32_t now = s.milliseconds();
    const int32_t gap = static_cast<int32_t>(now - static_cast<uint32_t>(context->lastFrameMs));
    if (gap > kLongGapMs)
        context->pausedMs += gap;
    context->lastFrameMs = static_cast<int32_t>(now);
    ++context->frameCount;
    if (s.replayPlayingBack())
        context->eventMs += static_cast<int32_t>(s.replayFrameLength() * 1000.0f + 0.0001f);
    else
        context->eventMs += s.frameMs();
}

float Game_GetEventTime(float time)
{
    const GameServices &s = gGameServices;
    if (s.replayPlayingBack())
    {
        if (gGameLoop.frame226Time >= 0.0f)
            return kFilmFrame + (time - gGameLoop.frame226Time) * kFilmRate;
        return kFilmFrame + (time - gGameLoop.scriptResetTime - kFilmFrameSeconds) * kFilmRate;
    }
    const float seconds =
        static_cast<float>(s.dynamicsStepCount()) * kStepSeconds - s.dynamicsTimeOrigin();
    const float result = kFilmFrame + (seconds - kFilmFrameSeconds) * kFilmRate;
    if (result > kFilmFrame && gGameLoop.frame226Time < 0.0f)
        gGameLoop.frame226Time = time - (result - kFilmFrame) * kFilmPeriod;
    return result;
}

void Game_ResetEventClock(float resetTime)
{
    gGameLoop.frame226Time = -1.0f;
    gGameLoop.scriptResetTime = resetTime;
}

void Game_Exit()
{
    const GameServices &s = gGameServices;
    s.freeTextTable();
    Forensic_FreeRecord(&gGameLoop.context);
    Impacts_Free();
    s.shutdown();
    if (gGameFlow.launched)
    {
        gGameFlow.launched = 0;
        s.resume(Game_GetLaunchedProcess());
    }
    // A quit the player asked for ends with code 0, the success of this platform, in place of
    // 1: the run scripts and whatever started the program read any other code as a failure.
    Game_EndProcess(0);
}

void Game_EndProcess(int32_t code)
{
    gGameServices.exitProcess(code);
    // An exit that came back has nowhere to return to.
    std::abort();
}
