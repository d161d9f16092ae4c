// The program's frame: the game context that the main loop hands to every per-frame call, the
// frame times, one pass of the main loop, the frame counting of a run, the event clock and the
// exit.
#pragma once

#include "game/common/GameContext.h"
#include "game/common/ScoreRecord.h"

#include <cstdint>

struct GameLoopState
{
    GameContext context;
    // The run's score record that the context points to, held by the loop from its start:
    // the flow and the front end read it outside any run, and it must stay while the forensic
    // record is made afresh at each run's start.
    ScoreResult scoreRecord;
    float delta; // the frame times of this pass, seconds
    float time;
    float frame226Time;    // when film frame 226 was passed (time argument); < 0 not yet
    float scriptResetTime; // the time given to the last script reset
    int32_t passes;        // passes run
    // A developer's hook called at the start of each pass (virtual clock, scripted input, frame
    // limit); null for none.
    void (*passHook)(GameContext *context) = nullptr;
};

extern GameLoopState gGameLoop;

// Work out delta and time afresh: the engine frame's length and frame-end time in ms x 0.001,
// or the played frame's while the action replay plays back.
void Game_UpdateFrameTimes(float *delta, float *time);
// One pass of the main loop with the context.
void Game_RunPass(GameContext *context);
// The pass is built of its two halves below, which Game_RunPass calls in turn (the main loop's
// tests run either alone), rather than repeating them beside it unused.
// The first half of a pass: the frame times worked out, the random draw, the input poll and
// update, each call with the times worked out just before it; delta and time are left with
// the input update's.
void Game_RunPassInput(GameContext *context, float *delta, float *time);
// The second half, after the state function: nothing when a state was just entered (phase 1),
// else the burst effect (unless the in-game menu is open), the game sound, the front end while
// it is on, and the frame's rendering, each with the frame times worked out just before it.
void Game_RunPassOutput(GameContext *context);
// The once-only set-up of the loop (state 0), then passes for ever.
[[noreturn]] void Game_MainLoop();
// The set-up alone: state and phase 0, a fresh context.
void Game_BeginLoop();
void Game_CountFrame(GameContext *context);
// The event time as a frame number of the reference film: 226.0 at 30.23 s, 18.3 a second.
float Game_GetEventTime(float time);
// Forgets when film frame 226 was passed and keeps the reset time (the script reset calls it).
void Game_ResetEventClock(float resetTime);
// Frees the game's blocks, shuts down, resumes a launched program and ends the process with
// the exit code: 0 for a requested quit.
[[noreturn]] void Game_Exit();
// Ends the process with a code through the services' exit; never returns.
[[noreturn]] void Game_EndProcess(int32_t code);
