// The developer options of the Linux program, given before or among the game's own options
// and taken out before the game sees its command line: "--root DIR", "--score-server URL",
// "--keep-alive", "--random-start N", "--frame-ms N" (a virtual clock that moves N ms a pass),
// "--input-script FILE" (timed key and mouse events fed by pass), "--max-frames N" (exit code
// 3 after N passes), "--trace [FILE]" (state and phase changes, screens shown, the elements
// each shows and each element chosen, each scripted event with the state it met, and while a
// run is played the vehicles' positions, the shots and their paths, the casualties' states and
// the panic loop's volume, and in the replay its view, each piece the bullet camera rides and
// the film camera loop's volume, the music's mode and radio track, and the texts drawn on
// screen with their boxes, each time they change), "--screenshot N:FILE"
// (the first frame shown from pass N on as a PNG picture; given again for more pictures, each at a
// pass of its own), "--profile" (at the end, the wall time per pass spent in the parts of the loop,
// over the whole run and for each kind of pass: aiming, playing, the replay, the rest)
// and "--help".
#pragma once

#include "game/common/GameServices.h"
#include "game/forensics/Casualties.h"

#include <cstdint>
#include <cstdio>

constexpr int32_t GAME_EXIT_FRAME_LIMIT = 3;
constexpr int32_t GAME_DEV_SCRIPT_EVENTS = 1024;
constexpr int32_t GAME_DEV_SCREENSHOTS = 16;
constexpr int32_t GAME_DEV_TEXT_BUFFER = 32768;

// One scripted input event.
struct GameScriptEvent
{
    int32_t frame; // the pass (1 = the first) at whose start it is fed
    int32_t kind;  // 0 key, 1 mouse button, 2 mouse motion
    int32_t code;  // key code or button
    int32_t down;  // 1 down, 0 up; for motion the x amount
    int32_t dy;    // for motion the y amount
};

struct GameDevOptions
{
    const char *root;
    const char *scoreServer;
    int32_t keepAlive;
    int32_t randomStartGiven;
    uint32_t randomStart;
    int32_t frameMs; // 0: the real clock
    const char *inputScript;
    int32_t maxFrames; // 0: no limit
    int32_t trace;
    const char *traceFile; // null: standard output
    int32_t screenshotCount;
    int32_t screenshotFrame[GAME_DEV_SCREENSHOTS];    // the passes the pictures are taken from
    const char *screenshotFile[GAME_DEV_SCREENSHOTS]; // their files
    int32_t help;
    int32_t profile;
    // The game's own command line, the developer options taken out.
    char commandLine[1024];
};

// The parts of a pass the profile times.
enum GameProfilePart : int32_t
{
    GAME_PROFILE_INPUT,  // the scripted events, the input poll and the controls
    GAME_PROFILE_EVENT,  // the event's frame update: script actors, shots
    GAME_PROFILE_FRONT,  // the front end's update
    GAME_PROFILE_RENDER, // the engine's frame: physics steps, scene update, drawing, present
    GAME_PROFILE_PARTS,
};

// What the game did in a pass, for the profile's figures by kind of frame.
enum GameProfileKind : int32_t
{
    GAME_PROFILE_AIMING,  // the event played, seen through the scope
    GAME_PROFILE_PLAYING, // the event played, the scope down
    GAME_PROFILE_REPLAY,  // the replay
    GAME_PROFILE_OTHER,   // the front end, loading, the analysis, the menu
    GAME_PROFILE_KINDS,
};

struct GameDevState
{
    GameDevOptions options;
    // The services table as it stood before the options put their own entries in; those
    // entries call through to it.
    GameServices original;
    FILE *trace;
    GameScriptEvent events[GAME_DEV_SCRIPT_EVENTS];
    int32_t eventCount;
    int32_t nextEvent;
    uint64_t virtualCount; // the virtual clock's counter, microseconds
    // The profile: wall seconds in each part, and from the first pass on.
    double profileSeconds[GAME_PROFILE_PARTS];
    // The same by kind of pass, with the whole pass last, and the passes of each kind; the kind
    // of the pass being run and when it began (0 before the first).
    double profileKindSeconds[GAME_PROFILE_KINDS][GAME_PROFILE_PARTS + 1];
    int32_t profileKindPasses[GAME_PROFILE_KINDS];
    int32_t profileKind;
    double profilePassStart;
    double profileStart;
    // When the pass's own work (the events fed, the pictures armed) began; 0 outside it. A run
    // that ends inside it (at the frame limit) counts it up to the end.
    double profileFeedStart;
    int32_t profilePasses;
    // The event's trace: the shots fired and the shots whose flights were traced, and the
    // casualty states last traced.
    int32_t shotsTraced;
    int32_t shotsFlown;
    int32_t casualtyStates[CASUALTY_SLOTS];
    // The sound's trace: the panic and film camera loops' volumes last traced (hundredths, -1
    // without the loop) and the music mode and radio track last traced.
    int32_t panicTraced;
    int32_t filmCameraTraced;
    int32_t musicModeTraced;
    int32_t radioTrackTraced;
    // The replay's trace: the view last traced and the bullet camera's shot and piece (-1 none).
    int32_t replayView;
    int32_t bulletShot;
    int32_t bulletPiece;
    // The texts drawn in the pass, one line each (their boxes and texts), and a hash of them;
    // they are traced at the next pass when they differ from the last texts traced.
    char texts[GAME_DEV_TEXT_BUFFER];
    int32_t textLength;
    int32_t textCount;
    int32_t textsCut; // lines that did not fit the buffer
    uint32_t textHash;
    uint32_t textHashTraced;
};

extern GameDevState gGameDev;

// Splits the arguments (without the program name): 0, or -1 with a message on standard error
// for an option without its value or with a bad one.
int32_t Game_ParseDevOptions(int32_t argc, const char *const *argv, GameDevOptions *options);
// The text of "--help".
const char *Game_DevOptionsHelp();
// Reads an input script: lines "FRAME key NAME down|up", "FRAME button N down|up" and
// "FRAME move DX DY" (blank lines and lines starting with "#" skipped). The count of events,
// or -1 with a message on standard error naming the bad line.
int32_t Game_ReadInputScript(const char *text, GameScriptEvent *events, int32_t capacity);
// Puts the options in force: the virtual clock (before the engine starts), the trace, the
// input script, the per-pass hook and the start-up services they change. 0, or -1 with a
// message when a file cannot be read or written.
int32_t Game_ApplyDevOptions(const GameDevOptions *options);
// The per-pass work of the options: the virtual clock's step, the events of this pass and the
// frame limit.
void Game_DevPass(struct GameContext *context);
// Closes the trace and takes the virtual clock out.
void Game_EndDevOptions();
