/*
 * Carries out the developer command-line options: parses them, applies them by swapping hooks and
 * service pointers, then does their work once per game-loop pass. Game_ParseDevOptions fills a
 * GameDevOptions and passes every argument without two leading dashes on as the game's own command
 * line. Game_ApplyDevOptions copies the options into gGameDev, saves the original gGameServices
 * and installs wrappers, the virtual counter source, the trace hooks and Game_DevPass as the
 * loop's pass hook. Each pass, FeedPass traces what changed, enforces the frame limit, moves the
 * virtual clock, arms pictures and feeds due scripted input. Game_EndDevOptions takes the hooks
 * and the clock back out.
 */
#include "game/shell/DevOptions.h"

#include "controls/Controls.h"
#include "core/Error.h"
#include "core/Random.h"
#include "game/forensics/Casualties.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/GameServices.h"
#include "game/shell/ScoreRequest.h"
#include "game/replay/ReplayControl.h"
#include "game/view/Screenshot.h"
#include "game/script/ScriptActors.h"
#include "game/forensics/Shots.h"
#include "game/view/Camera.h"
#include "game/view/GameSound.h"
#include "sound/SoundTypes.h"
#include "pc/PcInputBackEnd.h"
#include "pc/PcSystem.h"
#include "pc/PcTimer.h"
#include "render/Font.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

// The one state that every hook here reads and writes; the hooks are plain function pointers with
// no context argument, so the state is a global.
GameDevState gGameDev;

namespace
{
// The virtual counter's rate: a million counts a second, so one count is a microsecond and a 33 ms
// frame is 33,000 counts.
constexpr uint64_t kCountsPerSecond = 1000000;
// Where the virtual count begins, a thousand seconds' worth of counts rather than zero.
constexpr uint64_t kVirtualStart = 1000000000ull;
// Vehicles and the target are traced only on passes that are multiples of this: 0, 15, 30 and so
// on.
constexpr int32_t kVehicleTracePasses = 15;

// VirtualFrequency, VirtualRead and VirtualIdle form the counter source installed for --frame-ms;
// the count they report moves only when FeedPass adds a frame or an idle wait adds its length.
uint64_t VirtualFrequency()
{
    return kCountsPerSecond;
}

bool VirtualRead(uint64_t *count)
{
    *count = gGameDev.virtualCount;
    return true;
}

// A wait on the virtual clock moves it on.
bool VirtualIdle(uint64_t counts)
{
    // A wait of zero still adds one count, so two reads around any wait never give the same count.
    gGameDev.virtualCount += counts ? counts : 1;
    return true;
}

// A whole decimal number within [low, high]; fails on null or empty text, any trailing character
// ("12x", "12 "), overflow (errno set) or a value out of range, and leaves *out untouched on
// failure.
bool ReadNumber(const char *text, int64_t low, int64_t high, int64_t *out)
{
    if (!text || !*text)
        return false;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != 0 || value < low || value > high)
        return false;
    *out = value;
    return true;
}

void Trace(const char *format, ...) __attribute__((format(printf, 1, 2)));
// Writes one line to the trace file, adding the newline and flushing at once; does nothing when
// tracing is off, so callers need not check.
void Trace(const char *format, ...)
{
    if (!gGameDev.trace)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(gGameDev.trace, format, args);
    va_end(args);
    std::fputc('\n', gGameDev.trace);
    std::fflush(gGameDev.trace);
}

// Installed as gGameFlow.trace; the name picks the line's form and a and b fill its numbers, and
// any name not listed prints as a state and phase change.
void TraceFlow(const char *what, int32_t a, int32_t b)
{
    if (std::strcmp(what, "screen") == 0)
        Trace("pass %d screen %d", gGameLoop.passes, a);
    else if (std::strcmp(what, "answer") == 0)
        Trace("pass %d score answer crc %08x bytes %d", gGameLoop.passes, static_cast<uint32_t>(a),
              b);
    else if (std::strcmp(what, "kept") == 0)
        Trace("pass %d kept totals %d of %d", gGameLoop.passes, a, b);
    else if (std::strcmp(what, "upload") == 0)
        Trace("pass %d upload word %d", gGameLoop.passes, a);
    else if (std::strcmp(what, "choice") == 0)
        Trace("pass %d screen %d element %d chosen", gGameLoop.passes, a, b);
    else if (std::strcmp(what, "shown") == 0)
    {
        // The elements by their indices.
        std::string line = "pass " + std::to_string(gGameLoop.passes) + " elements shown";
        // a is a bit set of element indices: a = 5 gives " 0 2".
        for (int32_t i = 0; i < 32; ++i)
            if (static_cast<uint32_t>(a) & (1u << i))
                line += " " + std::to_string(i);
        Trace("%s", line.c_str());
    }
    else
        Trace("pass %d state %d phase %d", gGameLoop.passes, a, b);
}

// Every text drawn: its box in screen pixels, its font's line height and the text (control
// characters as blanks, quotes as they are), kept for the end of the pass.
void KeepTextDrawn(const bzFont *font, const char *text, const float *box)
{
    // Builds the whole line in a local buffer, appends it to the pass's text buffer and folds its
    // bytes into the pass's hash.
    GameDevState &d = gGameDev;
    char line[512];
    // Whole pixels, halves up (a glyph's quad reaches half a pixel before its pen).
    auto pixel = [](float v) { return static_cast<int32_t>(std::floor(v + 0.5f)); };
    // The header reads, for example, text 10 20 110 36 height 16 followed by the opening quote; a
    // null font gives height 0.
    int32_t n = std::snprintf(line, sizeof line, "text %d %d %d %d height %d \"", pixel(box[0]),
                              pixel(box[1]), pixel(box[2]), pixel(box[3]),
                              pixel(font ? font->lineHeight : 0.0f));
    // Copying stops three bytes short of the buffer's end to leave room for the closing quote and
    // newline; control characters become blanks, so every kept line holds exactly one newline,
    // which TraceTexts splits on.
    for (const char *p = text; *p && n < static_cast<int32_t>(sizeof line) - 3; ++p)
        line[n++] = static_cast<unsigned char>(*p) < 32 ? ' ' : *p;
    line[n++] = '"';
    line[n++] = '\n';
    // A line that does not fit whole is dropped, never cut, and only counted, so the buffer always
    // holds complete lines.
    if (d.textLength + n > GAME_DEV_TEXT_BUFFER)
    {
        ++d.textsCut;
        return;
    }
    std::memcpy(d.texts + d.textLength, line, static_cast<size_t>(n));
    d.textLength += n;
    ++d.textCount;
    // A running 32-bit hash of every kept byte (xor, then multiply), which TraceTexts compares to
    // skip passes whose texts match the last ones traced.
    for (int32_t i = 0; i < n; ++i)
        d.textHash = (d.textHash ^ static_cast<uint8_t>(line[i])) * 16777619u;
}

// The texts of the pass that ended, when they differ from the last ones traced: a line with
// their count, then one line each.
void TraceTexts(int32_t pass)
{
    GameDevState &d = gGameDev;
    if (d.textHash != d.textHashTraced)
    {
        Trace("pass %d texts %d%s", pass, d.textCount, d.textsCut ? " (some cut)" : "");
        // Every kept line ends in a newline, so memchr always finds one inside the kept length.
        for (int32_t at = 0; at < d.textLength;)
        {
            const char *end = static_cast<const char *>(
                std::memchr(d.texts + at, '\n', static_cast<size_t>(d.textLength - at)));
            const int32_t length = static_cast<int32_t>(end - (d.texts + at));
            Trace("pass %d %.*s", pass, length, d.texts + at);
            at += length + 1;
        }
        d.textHashTraced = d.textHash;
    }
    // Reset whether or not anything was traced, so each pass collects only its own texts; the hash
    // restarts at the same value Game_ApplyDevOptions gives it.
    d.textLength = d.textCount = d.textsCut = 0;
    d.textHash = 2166136261u;
}

// The engine start-up used for --keep-alive: runs the saved start-up first, then sets
// bzgNoFatalExit, and passes the start-up's return code on unchanged.
int32_t InitEngineKeptAlive(float fixedFrameRate)
{
    const int32_t code = gGameDev.original.initEngine(fixedFrameRate);
    bzgNoFatalExit = 1;
    return code;
}

// The given start of the random numbers first; the start-up's own step then finds the
// generator started.
void StartRandomAsGiven()
{
    bz_RandomSeed(gGameDev.options.randomStart);
    gGameDev.original.seedRandom();
}

// Names by GameScriptEvent kind, indexed 0 key, 1 button, 2 move, as Game_ReadInputScript assigns
// them.
const char *const kEventKinds[] = {"key", "button", "move"};

// The profile's clock is the wall clock: the game's own may be the virtual one.
double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Adds wall seconds to a part of the run and of the kind of pass being run.
void AddToPart(GameProfilePart part, double seconds)
{
    // Each amount goes both to the run's total for the part and to the same part under the kind of
    // the current pass.
    GameDevState &d = gGameDev;
    d.profileSeconds[part] += seconds;
    d.profileKindSeconds[d.profileKind][part] += seconds;
}

// Adds the wall time of one call of a service to its part.
template <GameProfilePart Part, typename Function, typename... Args>
void Timed(Function function, Args... args)
{
    // Arguments are taken by value and passed on; a lambda works too, which ProfiledFrontEnd uses
    // to keep the service's return value.
    const double start = WallSeconds();
    function(args...);
    AddToPart(Part, WallSeconds() - start);
}

// The kind of the pass about to run, from the state it runs in.
GameProfileKind PassKind()
{
    // Aiming is playing with the camera zoomed; an open menu makes any pass count as other.
    if (gGameFlow.state == GAME_STATE_PLAY && !gGameFlow.menuOpen)
        return gGameCamera.zoomed ? GAME_PROFILE_AIMING : GAME_PROFILE_PLAYING;
    if (gGameFlow.state == GAME_STATE_REPLAY && !gGameFlow.menuOpen)
        return GAME_PROFILE_REPLAY;
    return GAME_PROFILE_OTHER;
}

// The pass being run ends: its whole wall time goes to its kind.
void EndProfiledPass(double now)
{
    GameDevState &d = gGameDev;
    // profilePassStart is zero when no pass is open (before the first pass and after one has
    // ended), so no pass is counted twice.
    if (d.profilePassStart <= 0.0)
        return;
    // The slot past the last part holds each kind's whole pass time, from which that kind's "rest"
    // is found at shutdown.
    d.profileKindSeconds[d.profileKind][GAME_PROFILE_PARTS] += now - d.profilePassStart;
    ++d.profileKindPasses[d.profileKind];
    d.profilePassStart = 0.0;
}

// These wrappers replace gGameServices entries and call the saved originals through Timed, each
// charging its own part: input, event, front end or render.
void ProfiledPoll(float delta, float time, GameContext *context)
{
    Timed<GAME_PROFILE_INPUT>(gGameDev.original.inputPoll, delta, time, context);
}
void ProfiledInputUpdate(float delta, float time)
{
    Timed<GAME_PROFILE_INPUT>(gGameDev.original.inputUpdate, delta, time);
}
void ProfiledUpdateFrame(float delta, float time, GameContext *context)
{
    Timed<GAME_PROFILE_EVENT>(gGameDev.original.updateFrame, delta, time, context);
}
int32_t ProfiledFrontEnd(float delta, float time, GameContext *context)
{
    int32_t taken = 0;
    Timed<GAME_PROFILE_FRONT>([&]
                              { taken = gGameDev.original.frontEndUpdate(delta, time, context); });
    return taken;
}
void ProfiledRender(float delta, float time, GameContext *context)
{
    Timed<GAME_PROFILE_RENDER>(gGameDev.original.renderFrame, delta, time, context);
}

// The profile goes to standard error as the program shuts down, on every road out.
void ProfiledShutdown()
{
    GameDevState &d = gGameDev;
    const double now = WallSeconds();
    // Set only while FeedPass runs; when the frame limit shuts down from inside FeedPass, the
    // feeding time so far is charged here.
    if (d.profileFeedStart > 0.0)
    {
        AddToPart(GAME_PROFILE_INPUT, now - d.profileFeedStart);
        d.profileFeedStart = 0.0;
    }
    EndProfiledPass(now);
    // With no passes the wall time is zero and the divisor one, so nothing divides by zero.
    const double wall = d.profilePasses > 0 ? now - d.profileStart : 0.0;
    const int32_t passes = d.profilePasses > 0 ? d.profilePasses : 1;
    // Game time is passes times the virtual frame: 300 passes at --frame-ms 33 give 9.9 s; without
    // --frame-ms it is zero, and so is the rate.
    const double game = static_cast<double>(d.profilePasses) * d.options.frameMs * 0.001;
    double parts = 0.0;
    for (const double seconds : d.profileSeconds)
        parts += seconds;
    // The rest is wall time since the first pass that none of the timed parts took.
    const auto perPass = [&](double seconds) { return seconds * 1000.0 / passes; };
    std::fprintf(stderr,
                 "tolvane profile: %d passes, %.2f s of wall time, %.2f s of game time, %.2f game "
                 "seconds per wall second\n"
                 "tolvane profile: ms per pass: input and script %.3f, event update (script "
                 "actors, shots) %.3f, front end %.3f, engine frame (physics steps, scene update, "
                 "drawing, present) %.3f, the rest %.3f\n",
                 d.profilePasses, wall, game, wall > 0.0 ? game / wall : 0.0,
                 perPass(d.profileSeconds[GAME_PROFILE_INPUT]),
                 perPass(d.profileSeconds[GAME_PROFILE_EVENT]),
                 perPass(d.profileSeconds[GAME_PROFILE_FRONT]),
                 perPass(d.profileSeconds[GAME_PROFILE_RENDER]), perPass(wall - parts));
    static const char *const kKindNames[GAME_PROFILE_KINDS] = {"aiming", "playing", "replay",
                                                               "other"};
    // Kinds with no finished pass are left out; each row's total comes from EndProfiledPass, and
    // its rest is that total minus its parts.
    for (int32_t k = 0; k < GAME_PROFILE_KINDS; ++k)
    {
        const double *seconds = d.profileKindSeconds[k];
        const int32_t n = d.profileKindPasses[k];
        if (n == 0)
            continue;
        double kindParts = 0.0;
        for (int32_t p = 0; p < GAME_PROFILE_PARTS; ++p)
            kindParts += seconds[p];
        const auto ms = [n](double s) { return s * 1000.0 / n; };
        std::fprintf(stderr,
                     "tolvane profile: %s, %d passes, ms per pass %.3f: input and script %.3f, "
                     "event update %.3f, front end %.3f, engine frame %.3f, the rest %.3f\n",
                     kKindNames[k], n, ms(seconds[GAME_PROFILE_PARTS]),
                     ms(seconds[GAME_PROFILE_INPUT]), ms(seconds[GAME_PROFILE_EVENT]),
                     ms(seconds[GAME_PROFILE_FRONT]), ms(seconds[GAME_PROFILE_RENDER]),
                     ms(seconds[GAME_PROFILE_PARTS] - kindParts));
    }
    gGameDev.original.shutdown();
}
} // namespace

// The text printed for --help; its developer options are the ones Game_ParseDevOptions accepts.
const char *Game_DevOptionsHelp()
{
    return "Usage: tolvane [game options] [developer options]\n"
           "Game options:\n"
           "  -openGL              draw with OpenGL; without it the game draws with the\n"
           "                       renderer its settings name (\"API\" in the registry file),\n"
           "                       Direct3D 8 when they name none\n"
           "  -w N, -h N           the window's width and height\n"
           "  -set_fps N, -invert_mouse, -blood, -environment_complexity N,\n"
           "  -motorcade_complexity N, -min_sample N, -max_sample N, -refresh_rate N,\n"
           "  -screen_bits N, -novsync, -prerender, -TextureSize N, -particles_off,\n"
           "  -enhanced_visuals_off, -vehicle_shadows_off\n"
           "Developer options (additions of this build):\n"
           "  --root DIR           run in DIR (where the data folders are)\n"
           "  --score-server URL   the score server's address (http://127.0.0.1:8408/ by default)\n"
           "  --keep-alive         error reports return instead of ending the program\n"
           "  --random-start N     start the random numbers from N\n"
           "  --frame-ms N         a virtual clock that moves N ms each frame\n"
           "  --input-script FILE  feed timed key and mouse events: FRAME key NAME down|up,\n"
           "                       FRAME button N down|up, FRAME move DX DY\n"
           "  --max-frames N       end after N frames with exit code 3\n"
           "  --trace [FILE]       write state and phase changes, screens, their elements\n"
           "                       shown and chosen, scripted events and, in a run, the\n"
           "                       vehicles, shots and casualties, and the texts drawn\n"
           "                       with their boxes to FILE (standard output without one)\n"
           "  --profile            at the end, the wall time per frame in the loop's parts,\n"
           "                       for the whole run and for aiming, playing, the replay\n"
           "                       and the rest\n"
           "  --screenshot N:FILE  write the first frame shown from pass N on as a PNG\n"
           "                       picture FILE (again for more, up to 16)\n"
           "  --help               show this text\n";
}

// Returns 0, or -1 after printing why; arguments without two leading dashes, single-dash game
// options among them, are joined with spaces into the game's command line.
int32_t Game_ParseDevOptions(int32_t argc, const char *const *argv, GameDevOptions *options)
{
    *options = {};
    std::string game;
    for (int32_t i = 0; i < argc; ++i)
    {
        const char *arg = argv[i];
        const char *next = i + 1 < argc ? argv[i + 1] : nullptr;
        int64_t number = 0;
        auto needs = [&](const char *what)
        {
            std::fprintf(stderr, "tolvane: %s needs %s\n", arg, what);
            return -1;
        };
        if (std::strncmp(arg, "--", 2) != 0)
        {
            if (!game.empty())
                game += ' ';
            game += arg;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0)
            options->help = 1;
        else if (std::strcmp(arg, "--keep-alive") == 0)
            options->keepAlive = 1;
        else if (std::strcmp(arg, "--profile") == 0)
            options->profile = 1;
        else if (std::strcmp(arg, "--trace") == 0)
        {
            options->trace = 1;
            // The file is optional: the next argument is taken only when it does not start with a
            // dash, so "--trace -w 640" writes to standard output.
            if (next && next[0] != '-')
                options->traceFile = argv[++i];
        }
        else if (std::strcmp(arg, "--root") == 0)
        {
            if (!next)
                return needs("a directory");
            // Stored paths point at argv's own strings, which must stay alive as long as the
            // options are used.
            options->root = argv[++i];
        }
        else if (std::strcmp(arg, "--score-server") == 0)
        {
            if (!next)
                return needs("an address");
            options->scoreServer = argv[++i];
        }
        else if (std::strcmp(arg, "--input-script") == 0)
        {
            if (!next)
                return needs("a file");
            options->inputScript = argv[++i];
        }
        else if (std::strcmp(arg, "--random-start") == 0)
        {
            // ReadNumber fails on a null next, so a missing number and a bad one both land here;
            // the ++i below skips the number once it is read.
            if (!ReadNumber(next, 0, UINT32_MAX, &number))
                return needs("a number from 0 to 4294967295");
            options->randomStartGiven = 1;
            options->randomStart = static_cast<uint32_t>(number);
            ++i;
        }
        else if (std::strcmp(arg, "--frame-ms") == 0)
        {
            if (!ReadNumber(next, 1, 10000, &number))
                return needs("a number of milliseconds from 1 to 10000");
            options->frameMs = static_cast<int32_t>(number);
            ++i;
        }
        else if (std::strcmp(arg, "--max-frames") == 0)
        {
            if (!ReadNumber(next, 1, INT32_MAX, &number))
                return needs("a positive number of frames");
            options->maxFrames = static_cast<int32_t>(number);
            ++i;
        }
        else if (std::strcmp(arg, "--screenshot") == 0)
        {
            // "120:shot.png" gives frame 120 and the file "shot.png", kept as a pointer just past
            // the colon inside argv; an empty file or a bad frame fails.
            const char *colon = next ? std::strchr(next, ':') : nullptr;
            const std::string frame = colon ? std::string(next, colon) : std::string();
            if (!colon || !colon[1] || !ReadNumber(frame.c_str(), 1, INT32_MAX, &number))
                return needs("a frame and a file, as N:FILE");
            // A picture past the table's capacity and a second picture for the same pass are both
            // refused.
            if (options->screenshotCount >= GAME_DEV_SCREENSHOTS)
                return needs("at most 16 pictures");
            for (int32_t k = 0; k < options->screenshotCount; ++k)
                if (options->screenshotFrame[k] == number)
                    return needs("a pass of its own for each picture");
            options->screenshotFrame[options->screenshotCount] = static_cast<int32_t>(number);
            options->screenshotFile[options->screenshotCount++] = colon + 1;
            ++i;
        }
        else
        {
            std::fprintf(stderr, "tolvane: unknown option %s (see --help)\n", arg);
            return -1;
        }
    }
    // The options were zeroed on entry, so the last byte of commandLine stays zero and a long
    // command line is cut but still terminated.
    std::strncpy(options->commandLine, game.c_str(), sizeof options->commandLine - 1);
    return 0;
}

// Parses the whole script in file order into events and returns their count, or -1 after printing
// the first bad line's number and reason; blank lines and lines starting with # are skipped.
int32_t Game_ReadInputScript(const char *text, GameScriptEvent *events, int32_t capacity)
{
    int32_t count = 0;
    int32_t lineNumber = 0;
    const char *at = text;
    while (*at)
    {
        ++lineNumber;
        const char *end = std::strchr(at, '\n');
        const size_t length = end ? static_cast<size_t>(end - at) : std::strlen(at);
        const std::string line(at, length);
        // Steps past the line and its newline; the last line needs no newline.
        at += length + (end ? 1 : 0);

        // Up to four words of at most 63 characters each; anything after the fourth word is not
        // read.
        char words[4][64] = {};
        const int32_t n = std::sscanf(line.c_str(), "%63s %63s %63s %63s", words[0], words[1],
                                      words[2], words[3]);
        if (n <= 0 || words[0][0] == '#')
            continue;
        auto bad = [&](const char *why)
        {
            std::fprintf(stderr, "tolvane: input script line %d: %s\n", lineNumber, why);
            return -1;
        };
        // Capacity is checked only for lines that hold an event, so comments after a full table do
        // not fail.
        if (count >= capacity)
            return bad("too many events");
        GameScriptEvent e = {};
        int64_t number = 0;
        // Every event needs a frame of 1 or more and at least two more words.
        if (n < 3 || !ReadNumber(words[0], 1, INT32_MAX, &number))
            return bad("expected FRAME key|button|move ...");
        e.frame = static_cast<int32_t>(number);
        if (std::strcmp(words[1], "move") == 0)
        {
            int64_t dx = 0;
            int64_t dy = 0;
            if (n != 4 || !ReadNumber(words[2], -10000, 10000, &dx) ||
                !ReadNumber(words[3], -10000, 10000, &dy))
                return bad("expected FRAME move DX DY");
            // A move keeps DX in the down field and DY in dy: "40 move 5 -3" gives frame 40, kind
            // 2, down 5, dy -3.
            e.kind = 2;
            e.down = static_cast<int32_t>(dx);
            e.dy = static_cast<int32_t>(dy);
        }
        else
        {
            if (n != 4 || (std::strcmp(words[3], "down") != 0 && std::strcmp(words[3], "up") != 0))
                return bad("expected down or up");
            e.down = std::strcmp(words[3], "down") == 0 ? 1 : 0;
            if (std::strcmp(words[1], "key") == 0)
            {
                // Only keyboard names whose code lies in 0 to 255 are accepted; names of other
                // devices fail as unknown.
                const int32_t row = bz_Controls_FindKeyName(words[2]);
                if (row < 0 || bzgControlKeyNames[row].device != BZ_CONTROL_DEVICE_KEYBOARD ||
                    bzgControlKeyNames[row].code < 0 || bzgControlKeyNames[row].code > 255)
                    return bad("unknown key name");
                e.kind = 0;
                e.code = bzgControlKeyNames[row].code;
            }
            else if (std::strcmp(words[1], "button") == 0)
            {
                if (!ReadNumber(words[2], 0, 3, &number))
                    return bad("mouse buttons are 0 to 3");
                e.kind = 1;
                e.code = static_cast<int32_t>(number);
            }
            else
                return bad("expected key, button or move");
        }
        // Frames need not rise: FeedPass takes events in this order and stops at the first one not
        // yet due, so a later line with an earlier frame waits behind it.
        events[count++] = e;
    }
    return count;
}

namespace
{
// An ambient loop's volume in hundredths; -1 while the loop does not exist.
int32_t LoopHundredths(int32_t loop)
{
    // A volume of 0.755 gives 76 hundredths, traced as 0.76.
    const bzSoundInstance *instance = gGameSound.loops[loop];
    return instance ? static_cast<int32_t>(std::lround(instance->volume * 100.0f)) : -1;
}

// Traces a loop's volume as "pass N <name> V.VV" when it differs from the last traced.
void TraceLoop(int32_t pass, int32_t loop, const char *name, int32_t *traced)
{
    const int32_t now = LoopHundredths(loop);
    // Nothing is traced while the loop is gone, but -1 is stored, so a loop that comes back at its
    // old volume is traced again.
    if (now >= 0 && now != *traced)
        Trace("pass %d %s %d.%02d", pass, name, now / 100, now % 100);
    *traced = now;
}
} // namespace

// Copies the options into gGameDev and installs every hook they ask for; returns -1 after printing
// the reason when the root, input script or trace file fails, and 0 otherwise.
int32_t Game_ApplyDevOptions(const GameDevOptions *options)
{
    GameDevState &d = gGameDev;
    d.options = *options;
    d.eventCount = 0;
    d.nextEvent = 0;
    d.replayView = d.bulletShot = d.bulletPiece = -1;
    // The sound is traced from what it holds now on: its changes.
    d.panicTraced = LoopHundredths(SOUND_LOOP_PANIC);
    d.filmCameraTraced = LoopHundredths(SOUND_LOOP_FILM_CAMERA);
    d.musicModeTraced = Sound_GetMusicMode();
    d.radioTrackTraced = Sound_GetRadioTrack();
    // The directory changes first, so a relative input-script or trace-file path is opened inside
    // the root; a zero result from PDSetCurrentDirectory counts as failure.
    if (options->root && PDSetCurrentDirectory(options->root) == 0)
    {
        std::fprintf(stderr, "tolvane: cannot change to %s\n", options->root);
        return -1;
    }
    if (options->inputScript)
    {
        FILE *file = std::fopen(options->inputScript, "rb");
        if (!file)
        {
            std::fprintf(stderr, "tolvane: cannot read %s\n", options->inputScript);
            return -1;
        }
        std::string text;
        char buffer[4096];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, got);
        std::fclose(file);
        // A bad script yields -1, and the apply fails before any service or pass hook is replaced.
        d.eventCount = Game_ReadInputScript(text.c_str(), d.events, GAME_DEV_SCRIPT_EVENTS);
        if (d.eventCount < 0)
            return -1;
    }
    if (options->trace)
    {
        // Without a file name the trace goes to standard output, which Game_EndDevOptions flushes
        // but never closes.
        d.trace = options->traceFile ? std::fopen(options->traceFile, "w") : stdout;
        if (!d.trace)
        {
            std::fprintf(stderr, "tolvane: cannot write %s\n", options->traceFile);
            return -1;
        }
        gGameFlow.trace = TraceFlow;
        d.textLength = d.textCount = d.textsCut = 0;
        // Both hashes start equal, so a first pass that draws no text traces no texts line.
        d.textHash = d.textHashTraced = 2166136261u;
        bzgTextDrawnHook = KeepTextDrawn;
    }
    if (options->scoreServer)
        Game_SetScoreServer(options->scoreServer);
    if (options->frameMs > 0)
    {
        // Installed only with --frame-ms; from then on the game's counter reads
        // gGameDev.virtualCount.
        d.virtualCount = kVirtualStart;
        const PDCounterSource source = {VirtualFrequency, VirtualRead, VirtualIdle};
        PDSetCounterSource(&source);
    }
    // The services are saved before any is replaced, so each wrapper calls the game's own service
    // and never itself.
    gGameDev.original = gGameServices;
    if (options->keepAlive)
        gGameServices.initEngine = InitEngineKeptAlive;
    if (options->randomStartGiven)
        gGameServices.seedRandom = StartRandomAsGiven;
    if (options->profile)
    {
        for (double &seconds : d.profileSeconds)
            seconds = 0.0;
        for (int32_t k = 0; k < GAME_PROFILE_KINDS; ++k)
        {
            for (double &seconds : d.profileKindSeconds[k])
                seconds = 0.0;
            d.profileKindPasses[k] = 0;
        }
        d.profileKind = GAME_PROFILE_OTHER;
        d.profilePassStart = 0.0;
        d.profilePasses = 0;
        d.profileStart = 0.0;
        d.profileFeedStart = 0.0;
        gGameServices.inputPoll = ProfiledPoll;
        gGameServices.inputUpdate = ProfiledInputUpdate;
        gGameServices.updateFrame = ProfiledUpdateFrame;
        gGameServices.frontEndUpdate = ProfiledFrontEnd;
        gGameServices.renderFrame = ProfiledRender;
        gGameServices.shutdown = ProfiledShutdown;
    }
    // Installed last, once every option has applied without failure.
    gGameLoop.passHook = Game_DevPass;
    return 0;
}

namespace
{
// The per-pass work: the frame limit, the virtual clock, the pictures and the scripted events.
void FeedPass(int32_t pass);
} // namespace

// Runs at each loop pass through gGameLoop.passHook, and the context is not used; with --profile
// it also closes the previous pass's timing, sorts the new pass into a kind and charges FeedPass
// to input.
void Game_DevPass(GameContext *)
{
    GameDevState &d = gGameDev;
    const int32_t pass = gGameLoop.passes;
    if (d.options.profile)
    {
        // The profile starts with the first pass: the start-up before it is not counted.
        const double now = WallSeconds();
        if (d.profilePasses == 0)
            d.profileStart = now;
        ++d.profilePasses;
        // The previous pass ends at the instant this one starts, so passes are timed back to back
        // with no gap.
        EndProfiledPass(now);
        d.profileKind = PassKind();
        d.profilePassStart = now;
        d.profileFeedStart = now; // the events fed below count as input
        FeedPass(pass);
        AddToPart(GAME_PROFILE_INPUT, WallSeconds() - d.profileFeedStart);
        d.profileFeedStart = 0.0;
        return;
    }
    FeedPass(pass);
}

namespace
{
// The event as the trace shows it while a run is played: every vehicle actor's and the
// target's position twice a second, each shot when it is fired and each of its paths once its
// flight is over, and each change of a casualty's state.
void TraceEvent(int32_t pass)
{
    GameDevState &d = gGameDev;
    if (!d.trace || gGameFlow.state != GAME_STATE_PLAY)
        return;
    // Actors are walked from the last one back to the first through previous.
    if (pass % kVehicleTracePasses == 0 && gScriptActors.script)
        for (ScriptActor *a = gScriptActors.script->lastActor; a; a = a->previous)
            if (a->type == SCRIPT_ACTOR_VEHICLE)
            {
                const bzV3 p = Scripting_GetActorPosition(a);
                Trace("pass %d vehicle %s at %.2f %.2f %.2f", pass, a->objectName, p.x, p.y, p.z);
            }
    if (pass % kVehicleTracePasses == 0 && gScriptActors.key[SCRIPT_KEY_TARGET])
    {
        const bzV3 p = Scripting_GetActorPosition(gScriptActors.key[SCRIPT_KEY_TARGET]);
        Trace("pass %d target at %.2f %.2f %.2f", pass, p.x, p.y, p.z);
    }
    if (gShots.shotCount < d.shotsTraced)
        d.shotsTraced = d.shotsFlown = 0; // a new run
    const ForensicRecord *record = gShots.record;
    // Every shot fired since the last pass is traced once, from its rifle transform: row 3 gives
    // where it was fired from and row 2 the direction.
    for (; record && d.shotsTraced < gShots.shotCount; ++d.shotsTraced)
    {
        const ShotRecord &s = record->shots[d.shotsTraced];
        const bzV3 &o = s.rifleTransform.row[3];
        const bzV3 &z = s.rifleTransform.row[2];
        Trace("pass %d shot %d fired from %.2f %.2f %.2f along %.4f %.4f %.4f", pass,
              d.shotsTraced + 1, o.x, o.y, o.z, z.x, z.y, z.z);
    }
    // Paths are traced in shot order; the loop stops at the first shot whose bulletClock is not
    // yet zero, so later shots wait for it even when their own flight is over.
    for (; record && d.shotsFlown < d.shotsTraced; ++d.shotsFlown)
    {
        const ShotRecord &s = record->shots[d.shotsFlown];
        if (s.bulletClock != 0.0f)
            break;
        // At most SHOT_PATHS paths are traced, whatever pathCount says.
        for (int32_t i = 0; i < std::min(s.pathCount, SHOT_PATHS); ++i)
        {
            const BulletPath &p = s.paths[i];
            Trace("pass %d shot %d path %d flags %08x at %.2f %.2f %.2f actor %s", pass,
                  d.shotsFlown + 1, i + 1, p.flags, p.hitPoint.x, p.hitPoint.y, p.hitPoint.z,
                  p.actor ? p.actor->name : "-");
        }
    }
    // Each casualty slot's state is compared with the one seen on the last pass and traced only
    // when it changes.
    for (int32_t slot = 0; slot < CASUALTY_SLOTS; ++slot)
    {
        const int32_t state = static_cast<int32_t>(Forensic_CasualtyState(slot));
        if (state != d.casualtyStates[slot])
            Trace("pass %d casualty %d state %d", pass, slot, state);
        d.casualtyStates[slot] = state;
    }
    TraceLoop(pass, SOUND_LOOP_PANIC, "panic", &d.panicTraced);
}

// The music as the trace shows it, in every state: each change of its mode or of the radio
// track it plays (or will play next frame).
void TraceMusic(int32_t pass)
{
    GameDevState &d = gGameDev;
    if (!d.trace)
        return;
    const int32_t mode = Sound_GetMusicMode();
    const int32_t track = Sound_GetRadioTrack();
    // The first comparison is against the values taken in Game_ApplyDevOptions, so the music
    // playing at start is not traced.
    if (mode != d.musicModeTraced || track != d.radioTrackTraced)
        Trace("pass %d music mode %d track %d", pass, mode, track);
    d.musicModeTraced = mode;
    d.radioTrackTraced = track;
}

// The replay as the trace shows it: each view it changes to, and each shot (from 1) and piece
// (0 the track, then the paths) the bullet camera starts to ride, and when it lets go.
void TraceReplay(int32_t pass)
{
    GameDevState &d = gGameDev;
    if (!d.trace)
        return;
    // Leaving the replay forgets what was traced, so the next replay traces its first view, its
    // bullet camera and its film camera loop anew.
    if (gGameFlow.state != GAME_STATE_REPLAY)
    {
        d.replayView = d.bulletShot = d.bulletPiece = d.filmCameraTraced = -1;
        return;
    }
    const ReplayControlState &r = gReplayControl;
    const int32_t view = gReplayViews.currentView;
    if (view != d.replayView)
        Trace("pass %d replay view %d", pass, view);
    d.replayView = view;
    const int32_t shot = r.followedShot;
    // piece is -1 whenever no shot is followed, so "off" is traced once, when a followed shot
    // gives way to none.
    const int32_t piece = shot >= 0 ? r.followedPiece : -1;
    if (shot >= 0 && (shot != d.bulletShot || piece != d.bulletPiece))
        Trace("pass %d bullet camera shot %d piece %d", pass, shot + 1, piece);
    else if (shot < 0 && d.bulletShot >= 0)
        Trace("pass %d bullet camera off", pass);
    d.bulletShot = shot;
    d.bulletPiece = piece;
    TraceLoop(pass, SOUND_LOOP_FILM_CAMERA, "film camera", &d.filmCameraTraced);
}

// The finished pass's texts come first, then the changes, the frame limit, the clock, the pictures
// and last the scripted input.
void FeedPass(int32_t pass)
{
    GameDevState &d = gGameDev;
    // Texts collected during the previous pass are traced under that pass's number, before this
    // pass draws any.
    if (d.trace)
        TraceTexts(pass - 1);
    TraceEvent(pass);
    TraceReplay(pass);
    TraceMusic(pass);
    // --max-frames 100 lets passes up to 100 run and stops at the start of pass 101: shutdown
    // first, then the trace closes, then the process ends with the frame-limit code.
    if (d.options.maxFrames > 0 && pass > d.options.maxFrames)
    {
        Trace("pass %d frame limit in state %d phase %d", pass, gGameFlow.state, gGameFlow.phase);
        gGameServices.shutdown();
        Game_EndDevOptions();
        Game_EndProcess(GAME_EXIT_FRAME_LIMIT);
    }
    // The first pass keeps the starting count; each later pass adds one frame, so 33 ms adds 33 ×
    // 1000 = 33,000 counts.
    if (d.options.frameMs > 0 && pass > 1)
        d.virtualCount += static_cast<uint64_t>(d.options.frameMs) * (kCountsPerSecond / 1000);
    // Arming happens at the start of the pass, and the picture is of the first frame shown from
    // then on.
    for (int32_t k = 0; k < d.options.screenshotCount; ++k)
        if (pass == d.options.screenshotFrame[k])
            Game_ArmScreenshot(d.options.screenshotFile[k]);
    // Every event fed in this pass gets the same timestamp.
    const uint32_t now = gGameServices.milliseconds();
    // Every event due by this pass, including any whose frame is already past, is fed now.
    while (d.nextEvent < d.eventCount && d.events[d.nextEvent].frame <= pass)
    {
        const GameScriptEvent &e = d.events[d.nextEvent++];
        // A move shows its two amounts, a key or button its code and whether it went down.
        Trace("pass %d event %s %d %d in state %d phase %d", pass, kEventKinds[e.kind],
              e.kind == 2 ? e.down : e.code, e.kind == 2 ? e.dy : e.down, gGameFlow.state,
              gGameFlow.phase);
        if (e.kind == 0)
            PDInput_FeedKey(static_cast<uint32_t>(e.code), e.down, now);
        else if (e.kind == 1)
            PDInput_FeedMouseButton(e.code, e.down, now);
        else
        {
            // A move is fed as two relative axis amounts, X first and then Y.
            PDInput_FeedMouseAxis(PD_DIMOFS_X, e.down, now);
            PDInput_FeedMouseAxis(PD_DIMOFS_Y, e.dy, now);
        }
    }
}

} // namespace

// Removes the trace, text and pass hooks and the virtual clock; FeedPass calls it on the
// frame-limit road before the process ends.
void Game_EndDevOptions()
{
    GameDevState &d = gGameDev;
    if (d.trace && d.trace != stdout)
        std::fclose(d.trace);
    else if (d.trace)
        std::fflush(d.trace);
    d.trace = nullptr;
    gGameFlow.trace = nullptr;
    bzgTextDrawnHook = nullptr;
    gGameLoop.passHook = nullptr;
    // frameMs is zeroed so that a later call does not reset the counter source again.
    if (d.options.frameMs > 0)
        PDSetCounterSource(nullptr);
    d.options.frameMs = 0;
}
