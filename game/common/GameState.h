// The game flow's state word as every folder may read it: the states, phases, flow controls and
// screens, and the seam through which the lower folders read the words of the flow and of the
// frame (never writing them) and make the few flow calls they need. The flow and the frame live
// in shell/ (GameFlow, GameLoop, GameInput, Level, ScoreRequest); shell/Wiring.cpp fills the seam.
#pragma once

#include <cstdint>

struct GameContext;
struct GameInput;
struct ScoreResult;

enum GameState : int32_t
{
    GAME_STATE_NONE = -1, // before the main loop
    GAME_STATE_START = 0,
    GAME_STATE_TITLE = 1,
    GAME_STATE_LOAD_LEVEL = 2,
    GAME_STATE_PLAY = 3,
    GAME_STATE_MENU = 4,
    GAME_STATE_OPTIONS = 5,
    GAME_STATE_REPLAY = 6,
    GAME_STATE_ANALYSIS = 7,
    GAME_STATE_UPLOAD = 8,
    GAME_STATE_RESULT = 9,
    GAME_STATE_PAUSE = 13,
    GAME_STATE_EXIT = 14,
    GAME_STATE_FIRST_RUN = 15,
};

// Phases: 1 just entered, 3 running; some states use further phases for entries from
// elsewhere.
constexpr int32_t GAME_PHASE_ENTER = 1;
constexpr int32_t GAME_PHASE_RUN = 3;

// Controls of the control table the flow reads.
enum : int32_t
{
    GAME_CONTROL_QUIT = 0,
    GAME_CONTROL_INTERRUPT = 1,
    GAME_CONTROL_ACCEPT = 2,
    GAME_CONTROL_BACK = 3,
    GAME_CONTROL_BACK_NO_MOUSE = 4,
    GAME_CONTROL_PAUSE = 19,
};

// Front-end screens by number.
enum : int32_t
{
    GAME_SCREEN_TITLE = 2,
    GAME_SCREEN_MAIN_MENU = 3,
    GAME_SCREEN_IN_GAME_MENU = 5,
    GAME_SCREEN_OPTIONS = 7,
    GAME_SCREEN_RESULT = 8,
    GAME_SCREEN_ANALYSIS = 9,
    GAME_SCREEN_AFTER_FIRST_LOAD = 11,
    GAME_SCREEN_START_RUN = 12,
    GAME_SCREEN_CONFIRM = 14,
    GAME_SCREEN_UPLOAD_WAIT = 16,
    GAME_SCREEN_FIRST_RUN = 17,
};

// What the lower folders read of the flow and the frame, and the flow calls they make.
struct GameShell
{
    const int32_t *state;         // the flow's state word (GameState)
    const int32_t *phase;         // and its phase word
    const int32_t *scoredRun;     // 1 in a scored run
    const int32_t *menuOpen;      // 1 while the in-game menu is open
    const float *time;            // the pass's frame-end time, seconds
    const float *scriptResetTime; // the time given to the last script reset
    GameContext *context;         // the main loop's context
    GameInput *input;             // the input's record of this pass (pointer, wheel, movement)
    // The event time as a frame number of the reference film.
    float (*eventTime)(float time);
    // Works out the frame's delta and time afresh.
    void (*updateFrameTimes)(float *delta, float *time);
    void (*setState)(int32_t state, int32_t phase);
    void (*setPhase)(int32_t phase);
    void (*quit)();
    // Notes a disturbance of the run (bits, delay in seconds): ends a practice run.
    void (*noteDisturbance)(uint32_t bits, float delay, float time);
    // The flow's trace hook (null for none), told of screens shown and elements chosen.
    void (*const *flowTrace)(const char *what, int32_t a, int32_t b);
    // The pointer in 1024 x 768 units.
    void (*pointer)(int32_t *x, int32_t *y);
    // Sends the run's score record to the score server (and waits for the answer when
    // startReceive is 1).
    void (*uploadScore)(int32_t startReceive, ScoreResult *score);
};

extern const GameShell gGameShell;
