// The end-to-end run: the real program, under Xvfb with SDL's dummy sound, plays the scored run
// of tests/e2e/scored_run.txt on the sample content against the real score server (started by
// the CTest fixture), and the trace, the server's stored run and its report mail are checked;
// beside it the same run again for determinism, a practice run, a run whose server is down, a
// run on content with a screen script missing and a run cut short by the frame limit. All the
// runs start together and the tests below read what they left.
#include "game/common/ScoreRecord.h"
#include "ScoreServer.h"
#include "PictureColours.h"
#include "TestSupport.h"
#include "core/Bytes.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{
const std::string kScripts = TOLVANE_E2E_SCRIPTS;

// ---------------------------------------------------------------------------------------------
// Reading the trace and the scripts

struct StatePhase
{
    int32_t state;
    int32_t phase;
    bool operator==(const StatePhase &) const = default;
};

std::string Text(const StatePhase &s)
{
    return std::to_string(s.state) + "." + std::to_string(s.phase);
}

// The states and phases the trace went through, in order.
std::vector<StatePhase> TraceStates(const std::string &trace)
{
    std::vector<StatePhase> states;
    std::istringstream in(trace);
    std::string line;
    static const std::regex kState(R"(^pass \d+ state (-?\d+) phase (-?\d+)$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kState))
            states.push_back({std::stoi(m[1]), std::stoi(m[2])});
    return states;
}

// Empty when the expected states come in this order among the trace's (others may lie between),
// else what went wrong: the first expected state not reached and the last state the trace shows.
std::string CheckStateOrder(const std::string &trace, const std::vector<StatePhase> &expected)
{
    const std::vector<StatePhase> states = TraceStates(trace);
    size_t at = 0;
    for (size_t i = 0; i < expected.size(); ++i)
    {
        while (at < states.size() && !(states[at] == expected[i]))
            ++at;
        if (at == states.size())
            return "state " + Text(expected[i]) + " (expected state " + std::to_string(i + 1) +
                   ") never came; the last state was " +
                   (states.empty() ? std::string("none") : Text(states.back()));
        ++at;
    }
    return "";
}

struct ScriptEvent
{
    int32_t line;     // in the script file
    std::string text; // the event, without its comment
    StatePhase expected;
};

// The script's events with the state each names in its "# S.P" comment.
std::vector<ScriptEvent> ScriptEvents(const std::string &script)
{
    std::vector<ScriptEvent> events;
    std::istringstream in(script);
    std::string line;
    int32_t number = 0;
    static const std::regex kEvent(R"(^\s*(\d+ \S+ \S+ \S+)\s*#\s*(-?\d+)\.(-?\d+)\b.*$)");
    std::smatch m;
    while (std::getline(in, line))
    {
        ++number;
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        if (std::regex_match(line, m, kEvent))
            events.push_back({number, m[1], {std::stoi(m[2]), std::stoi(m[3])}});
        else
            events.push_back({number, line, {-1, -1}});
    }
    return events;
}

// Empty when every event of the script met the state its comment names, else the first that
// did not (or was never fed), by its line.
std::string CheckScriptEvents(const std::string &script, const std::string &trace)
{
    const std::vector<ScriptEvent> events = ScriptEvents(script);
    std::vector<StatePhase> met;
    std::istringstream in(trace);
    std::string line;
    static const std::regex kMet(R"(^pass \d+ event .* in state (-?\d+) phase (-?\d+)$)");
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kMet))
            met.push_back({std::stoi(m[1]), std::stoi(m[2])});
    for (size_t i = 0; i < events.size(); ++i)
    {
        const ScriptEvent &e = events[i];
        const std::string where = "script line " + std::to_string(e.line) + " (" + e.text + ")";
        if (e.expected.state < 0)
            return where + " names no state as \"# S.P\"";
        if (i >= met.size())
        {
            const std::vector<StatePhase> states = TraceStates(trace);
            return where + " was never fed; the last state was " +
                   (states.empty() ? std::string("none") : Text(states.back()));
        }
        if (!(met[i] == e.expected))
            return where + " expected state " + Text(e.expected) + " but met " + Text(met[i]);
    }
    return "";
}

// ---------------------------------------------------------------------------------------------
// The event as the trace shows it

// The sample square's layout that the run is judged by: the route runs north along the road
// 1 m east of its middle from z -110; the limousine starts 40 m along it at 6 mph and speeds up
// to 20 mph 1.5 s after the first shot; the follow-up car keeps 12 m behind it and the escort
// 12 m behind that; the target rides in the limousine's back seat, 0.45 m left of and 1.2 m
// behind its middle. A pass is 33 ms.
constexpr double kRouteX = 1.0;
constexpr double kRouteStartZ = -110.0;
constexpr double kLimoStartAlong = 40.0;
constexpr double kMph = 0.44704; // m/s
constexpr double kCruise = 6.0 * kMph;
constexpr double kSpeedUp = 20.0 * kMph;
constexpr double kSpeedUpDelay = 1.5;
constexpr double kFollowGap = 12.0;
constexpr double kSeatSide = -0.45;
constexpr double kSeatBack = -1.2;
constexpr double kPassSeconds = 0.033;
// The route ends at z 94, 2 m short of the "Terminal" building, whose south wall crosses the
// road at z 96: a car's nose reaches the wall before its middle reaches the route's end, so the
// cars come to a stop against it. A car's body reaches 3 m ahead of its middle at the most (the
// limousine's); past that the wall may push a car back.
constexpr double kTerminalWallZ = 96.0;
constexpr double kCarNose = 3.0 + 1.0;
const char *const kTargetCar = "the State Limo";
const char *const kTarget = "VESSAR";

struct Sample
{
    int32_t pass;
    double x, y, z;
};

// The positions the trace gives for a vehicle ("LIMO", ...) or, for "target", the target.
std::vector<Sample> Positions(const std::string &trace, const std::string &who)
{
    std::vector<Sample> out;
    const std::regex line(who == "target"
                              ? std::string(R"(^pass (\d+) target at (\S+) (\S+) (\S+)$)")
                              : R"(^pass (\d+) vehicle )" + who + R"( at (\S+) (\S+) (\S+)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line))
            out.push_back({std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    return out;
}

// The sample taken at a pass, or null.
const Sample *SampleAt(const std::vector<Sample> &samples, int32_t pass)
{
    for (const Sample &s : samples)
        if (s.pass == pass)
            return &s;
    return nullptr;
}

// The mean speed along z between two passes that have samples, m/s; -1 without them.
double SpeedBetween(const std::vector<Sample> &samples, int32_t from, int32_t to)
{
    const Sample *a = SampleAt(samples, from);
    const Sample *b = SampleAt(samples, to);
    if (!a || !b || to <= from)
        return -1.0;
    return (b->z - a->z) / ((to - from) * kPassSeconds);
}

struct TracedPath
{
    int32_t shot;
    int32_t path;
    uint32_t flags;
    std::string actor;
};

std::vector<TracedPath> Paths(const std::string &trace)
{
    std::vector<TracedPath> out;
    static const std::regex kPath(
        R"(^pass \d+ shot (\d+) path (\d+) flags ([0-9a-f]+) at \S+ \S+ \S+ actor (.*)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kPath))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]),
                           static_cast<uint32_t>(std::stoul(m[3], nullptr, 16)), m[4]});
    return out;
}

// The pass of the first trace line "pass N <rest>" whose rest matches the pattern; -1 when
// none does.
int32_t FirstPass(const std::string &trace, const std::string &rest)
{
    const std::regex line(R"(^pass (\d+) )" + rest + "$");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line))
            return std::stoi(m[1]);
    return -1;
}

// The pass at which the trace shows a casualty slot dead; -1 when it never does.
int32_t DeathPass(const std::string &trace, int32_t slot)
{
    return FirstPass(trace, "casualty " + std::to_string(slot) + " state 2");
}

// The pass at which a shot (1, 2, ...) was fired, from the trace; -1 when it was not.
int32_t FirePass(const std::string &trace, int32_t shot)
{
    return FirstPass(trace, "shot " + std::to_string(shot) + " fired from .*");
}

// The sound as the trace shows it

// A loop's volume ("panic", "film camera") each time the trace tells it: the pass and the
// volume in hundredths.
struct TracedLevel
{
    int32_t pass;
    int32_t level;
};
std::vector<TracedLevel> Levels(const std::string &trace, const std::string &loop)
{
    std::vector<TracedLevel> out;
    const std::regex line(R"(^pass (\d+) )" + loop + R"( (\d+)\.(\d\d)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, line))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]) * 100 + std::stoi(m[3])});
    return out;
}

// Each change of the music's mode or radio track the trace tells.
struct TracedMusic
{
    int32_t pass;
    int32_t mode; // 0 silent, 1 sombre music, 2 and 3 the radio messages
    int32_t track;
};
std::vector<TracedMusic> Music(const std::string &trace)
{
    std::vector<TracedMusic> out;
    static const std::regex kMusic(R"(^pass (\d+) music mode (-?\d+) track (-?\d+)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kMusic))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3])});
    return out;
}

// The state (0 unhurt, 1 wounded, 2 dead, 3 killed in the car crash) the trace last gives each
// of the casualty slots 0 to 3: the target and the other three riders of his car.
std::array<int32_t, 4> RidersStates(const std::string &trace)
{
    std::array<int32_t, 4> states = {};
    static const std::regex kCasualty(R"(^pass \d+ casualty ([0-3]) state (\d+)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kCasualty))
            states[static_cast<size_t>(std::stoi(m[1]))] = std::stoi(m[2]);
    return states;
}

// Empty when the radio messages follow the riders' states, else what went wrong. Each message
// has its condition: "Men Injured" (track 1) plays only while the target and the Minister (rider
// 2) are both hurt, "Target down" (3) and "Wheres the deputy" (6) only with the target down,
// "Post mortem" (5) only with one of the four down; the others always. A message that ends
// moves on to the next track whose condition holds (or to the sombre music, track 7, after
// the last), so no track between two that follow each other may hold its condition; only the
// analysis of a wound of the target moves the radio to "Target down" at any time.
std::string CheckRadio(const std::vector<TracedMusic> &music, const std::array<int32_t, 4> &riders)
{
    const auto down = [&](size_t i) { return riders[i] >= 2; };
    const auto hurt = [&](size_t i) { return riders[i] >= 1; };
    const auto holds = [&](int32_t track)
    {
        switch (track)
        {
        case 1: return hurt(0) && hurt(2);
        case 3:
        case 6: return down(0);
        case 5: return down(0) || down(1) || down(2) || down(3);
        default: return true;
        }
    };
    const auto radio = [](const TracedMusic &m)
    { return (m.mode == 2 || m.mode == 3) && m.track >= 0 && m.track <= 6; };
    for (size_t i = 0; i < music.size(); ++i)
    {
        const TracedMusic &m = music[i];
        const std::string at = " at pass " + std::to_string(m.pass);
        const bool analysed = m.mode == 3 && m.track == 3; // may come at any time
        if (radio(m) && !analysed && !holds(m.track))
            return "radio track " + std::to_string(m.track) + at + " without its condition";
        if (i == 0 || !radio(music[i - 1]))
            continue;
        const int32_t from = music[i - 1].track;
        const bool next = (radio(m) && m.track > from) || (m.mode == 1 && m.track == 7);
        if (!next || analysed)
            continue;
        for (int32_t skipped = from + 1; skipped < m.track; ++skipped)
            if (holds(skipped))
                return "radio track " + std::to_string(skipped) + " skipped" + at +
                       " though its condition holds";
    }
    return "";
}

// The sets of elements a screen showed, in order, each time the trace told them while it was
// the screen shown ("1 2 3").
std::vector<std::string> ShownOn(const std::string &trace, int32_t screen)
{
    std::vector<std::string> out;
    static const std::regex kScreen(R"(^pass \d+ screen (\d+)$)");
    static const std::regex kShown(R"(^pass \d+ elements shown ?(.*)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    bool on = false;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kScreen))
            on = std::stoi(m[1]) == screen;
        else if (on && std::regex_match(text, m, kShown))
            out.push_back(m[1]);
    return out;
}

// The elements chosen, in order, as "screen.element".
std::vector<std::string> Chosen(const std::string &trace)
{
    std::vector<std::string> out;
    static const std::regex kChoice(R"(^pass \d+ screen (\d+) element (\d+) chosen$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kChoice))
            out.push_back(std::string(m[1]) + "." + std::string(m[2]));
    return out;
}

// One line of the bullet camera in the trace: the shot (from 1) and piece it started to ride
// (0 the track, then the paths), or shot -1 when it let go, with the replay's view in force.
struct BulletLine
{
    int32_t pass;
    int32_t shot;
    int32_t piece;
    int32_t view;
};

// The bullet camera's lines of the first replay, from its start up to the analysis.
std::vector<BulletLine> FirstReplayBulletCamera(const std::string &trace)
{
    std::vector<BulletLine> out;
    static const std::regex kState(R"(^pass \d+ state (\d+) phase (\d+)$)");
    static const std::regex kView(R"(^pass \d+ replay view (-?\d+)$)");
    static const std::regex kRide(R"(^pass (\d+) bullet camera shot (\d+) piece (\d+)$)");
    static const std::regex kOff(R"(^pass (\d+) bullet camera off$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    bool replay = false;
    int32_t view = -1;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kState))
        {
            if (m[1] == "6" && m[2] == "11")
                replay = true;
            else if (replay && m[1] != "6")
                break;
        }
        else if (std::regex_match(text, m, kView))
            view = std::stoi(m[1]);
        else if (replay && std::regex_match(text, m, kRide))
            out.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), view});
        else if (replay && std::regex_match(text, m, kOff))
            out.push_back({std::stoi(m[1]), -1, -1, view});
    return out;
}

// The point a trace line shows after "<prefix>" ("fired from", "at"), for a shot's line.
bool TracedPoint(const std::string &trace, const std::string &line, double p[3])
{
    const std::regex kLine("^pass \\d+ " + line + R"( (\S+) (\S+) (\S+)\b.*$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kLine))
        {
            for (int32_t i = 0; i < 3; ++i)
                p[i] = std::stod(m[i + 1]);
            return true;
        }
    return false;
}

double Distance(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// ---------------------------------------------------------------------------------------------
// The texts drawn, as the trace tells them

// One text drawn: its box in screen pixels and the text.
struct DrawnText
{
    int32_t left, top, right, bottom;
    std::string text;
};

// The sets of texts the trace shows, by the pass whose frame drew them: the whole set of a
// frame each time it changed.
std::map<int32_t, std::vector<DrawnText>> TextsDrawn(const std::string &trace)
{
    std::map<int32_t, std::vector<DrawnText>> out;
    static const std::regex kSet(R"(^pass (\d+) texts \d+.*$)");
    static const std::regex kText(
        R"raw(^pass (\d+) text (-?\d+) (-?\d+) (-?\d+) (-?\d+) height \d+ "(.*)"$)raw");
    std::istringstream in(trace);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kSet))
            out[std::stoi(m[1])];
        else if (std::regex_match(line, m, kText))
            out[std::stoi(m[1])].push_back(
                {std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), m[6]});
    return out;
}

// The keys of the sample's text table.
std::vector<std::string> TextKeys()
{
    std::vector<std::string> keys;
    const std::string table = ReadWholeFile(std::string(TOLVANE_SAMPLE_DATA) + "/DATA/Text.TXT");
    static const std::regex kHeading(R"(^\[([A-Za-z0-9_]+)\])");
    std::istringstream in(table);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_search(line, m, kHeading))
        {
            std::string key = m[1];
            for (const char *platform : {"PC_", "PS2_", "XBOX_"})
                if (key.rfind(platform, 0) == 0)
                    key = key.substr(std::strlen(platform));
            keys.push_back(key);
        }
    return keys;
}

// What is wrong with a text the player reads: the fallback of a missing key, a placeholder
// left in it, or a key of the text table standing in it (as a whole word, for keys of more
// than one word, or as the whole text); empty when nothing is.
std::string RawTextFault(const std::string &text, const std::vector<std::string> &keys)
{
    if (text.find("NOT FOUND") != std::string::npos)
        return "a missing key";
    static const std::regex kPlaceholder(R"(%[aAbB])");
    if (std::regex_search(text, kPlaceholder))
        return "a placeholder";
    for (const std::string &key : keys)
    {
        if (text == key)
            return "the key " + key;
        if (key.find('_') == std::string::npos)
            continue;
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1))
        {
            const auto word = [](char c)
            { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
            const bool before = at > 0 && word(text[at - 1]);
            const bool after = at + key.size() < text.size() && word(text[at + key.size()]);
            if (!before && !after)
                return "the key " + key;
        }
    }
    return "";
}

bool Overlap(const DrawnText &a, const DrawnText &b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// ---------------------------------------------------------------------------------------------
// Running the program

struct GameRun
{
    std::string name;
    std::string dir; // its files: trace.txt, stdout.txt, stderr.txt, registry.dat
    int32_t exitCode = -1;
    std::string trace;
    std::string errors;
};

std::string BuildDir()
{
    return fs::path(TOLVANE_E2E_BUILD_DIR).string();
}

// The sample registry file with its renderer setting ("API", a 32-bit value) made 0, so that
// the program starts the Direct3D 8 back end, its own default; false when it has no such value.
// The file ends with the CRC-32 of what comes before it.
bool WriteDirect3DRegistry(const std::string &from, const std::string &to)
{
    std::string bytes = ReadWholeFile(from);
    const size_t name = bytes.find("API");
    if (bytes.size() < 8 || name == std::string::npos || name + 15 > bytes.size() - 4)
        return false;
    // After the name: the type (4, a 32-bit value), the size (4), then the value.
    for (size_t i = 0; i < 4; ++i)
        bytes[name + 11 + i] = 0;
    bytes.resize(bytes.size() - 4);
    uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes)
    {
        crc ^= uint8_t(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        bytes.push_back(char(crc >> (8 * i)));
    WriteWholeFile(to, bytes);
    return true;
}

// Runs the program on its own Xvfb display at 1024 x 768 on the given content; the exit code.
// It draws with OpenGL unless direct3D is set.
GameRun RunGameOn(const std::string &name, const std::string &root, const std::string &arguments,
                  bool direct3D)
{
    GameRun run;
    run.name = name;
    run.dir = BuildDir() + "/" + name;
    fs::remove_all(run.dir);
    fs::create_directories(run.dir);
    const fs::path registry = fs::path(TOLVANE_SAMPLE_DATA) / "registry.dat";
    if (!direct3D)
        fs::copy_file(registry, run.dir + "/registry.dat");
    else if (!WriteDirect3DRegistry(registry.string(), run.dir + "/registry.dat"))
        return run;
    const std::string command = "cd '" + run.dir + "' && TOLVANE_REGISTRY_FILE='" + run.dir +
                                "/registry.dat' SDL_AUDIODRIVER=dummy " + OwnDisplayCommand() +
                                TOLVANE_GAME_PROGRAM + " --root '" + root + "'" +
                                (direct3D ? "" : " -openGL") + " --frame-ms 33 --random-start 7 " +
                                arguments + " --trace '" + run.dir +
                                "/trace.txt' > stdout.txt 2> stderr.txt";
    const int status = std::system(command.c_str());
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.trace = fs::exists(run.dir + "/trace.txt") ? ReadWholeFile(run.dir + "/trace.txt") : "";
    run.errors = ReadWholeFile(run.dir + "/stderr.txt");
    return run;
}

GameRun RunGame(const std::string &name, const std::string &root, const std::string &arguments)
{
    return RunGameOn(name, root, arguments, false);
}

// The last line of the trace, for messages.
std::string LastLine(const std::string &text)
{
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    const size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

// A score server of the test's own, for the runs that must not touch the fixture's.
struct OwnServer
{
    std::string dir;
    std::string url;
    bool Start(const std::string &name)
    {
        dir = BuildDir() + "/" + name;
        const std::string command = std::string("bash '") + TOLVANE_E2E_SCRIPTS +
                                    "/score_server_fixture.sh' start '" +
                                    TOLVANE_SCORE_SERVER_PROGRAM + "' '" + TOLVANE_SCORE_REFERENCE +
                                    "' '" + dir + "' > /dev/null";
        if (std::system(command.c_str()) != 0)
            return false;
        url = ReadWholeFile(dir + "/url.txt");
        while (!url.empty() && (url.back() == '\n' || url.back() == '\r'))
            url.pop_back();
        return !url.empty();
    }
    void Stop() const
    {
        const std::string command = std::string("bash '") + TOLVANE_E2E_SCRIPTS +
                                    "/score_server_fixture.sh' stop '" + dir + "'";
        (void)std::system(command.c_str());
    }
};

// ---------------------------------------------------------------------------------------------
// Reading the server's database

struct StoredRun
{
    std::string cmd;
    std::string request; // the request body as it crossed the wire
    std::string answer;  // the answer body
};

struct StoredMail
{
    std::string subject;
    std::string html;
    std::string text;
};

struct Database
{
    std::vector<StoredRun> runs;
    std::vector<StoredMail> mails;
    std::string error;
};

std::string Column(sqlite3_stmt *s, int i)
{
    const void *bytes = sqlite3_column_blob(s, i);
    const int n = sqlite3_column_bytes(s, i);
    return bytes ? std::string(static_cast<const char *>(bytes), static_cast<size_t>(n)) : "";
}

Database ReadDatabase(const std::string &file)
{
    Database d;
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    {
        d.error = "cannot open " + file;
        sqlite3_close(db);
        return d;
    }
    sqlite3_busy_timeout(db, 5000);
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT cmd, request, answer FROM runs ORDER BY id", -1, &s,
                           nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            d.runs.push_back({Column(s, 0), Column(s, 1), Column(s, 2)});
    else
        d.error = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db, "SELECT subject, body_html, body_text FROM mails ORDER BY id", -1,
                           &s, nullptr) == SQLITE_OK)
        while (sqlite3_step(s) == SQLITE_ROW)
            d.mails.push_back({Column(s, 0), Column(s, 1), Column(s, 2)});
    else
        d.error = sqlite3_errmsg(db);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return d;
}

// The record bytes a stored body carries in its "data" field; empty when it carries none.
std::string RecordOf(const std::string &body)
{
    std::string text = body;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    std::map<std::string, std::string> fields;
    std::string error;
    std::string bytes;
    if (!Wire_ParseForm(text, &fields, &error) || !fields.count("data") ||
        !Wire_DecodeLetters(fields["data"], &bytes))
        return "";
    return bytes;
}

const StoredRun *FindRun(const Database &d, const std::string &cmd)
{
    for (const StoredRun &r : d.runs)
        if (r.cmd == cmd)
            return &r;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// The report's figures

using Figures = std::vector<std::pair<int64_t, int64_t>>;

// Every "A [points] out of a possible B" of a text, in order (any case).
Figures FiguresIn(const std::string &text)
{
    Figures out;
    static const std::regex kFigure(R"((-?\d+)\s+(?:points\s+)?out\s+of\s+a\s+possible\s+(-?\d+))",
                                    std::regex::icase);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), kFigure);
         it != std::sregex_iterator(); ++it)
        out.push_back({std::stoll((*it)[1]), std::stoll((*it)[2])});
    return out;
}

// The figures the report must show for a judged record, in the report's order: the four
// casualties, the casualty score, for each shot its time bonus, each path's score (and its
// accuracy bonus when the path scored) and the shot's score, then the final rating.
Figures ExpectedFigures(const ScoreResult &r)
{
    Figures out;
    for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
        out.push_back({r.casualtyPoints[slot], r.casualtyPossible[slot]});
    out.push_back({r.casualtyScore, r.casualtyScorePossible});
    for (int32_t i = 0; i < std::min(r.shotsFired, SCORE_SHOTS); ++i)
    {
        const ScoreShot &s = r.shots[i];
        out.push_back({s.timingPoints, s.timingPossible});
        for (int32_t j = 0; j < std::clamp(s.used, 0, SCORE_ENTRIES); ++j)
        {
            const ScoreWoundEntry &e = s.entries[j];
            const bool scored = e.correctTarget != 0 && e.points != 0;
            out.push_back({scored ? e.points : 0, e.possible});
            if (scored)
                out.push_back({e.accuracy, e.accuracyPossible});
        }
        out.push_back({s.shotPoints, s.shotPossible});
    }
    out.push_back({r.rating, r.ratingPossible});
    return out;
}

std::string StripTags(const std::string &html)
{
    std::string out;
    bool inTag = false;
    for (char c : html)
    {
        if (c == '<')
            inTag = true;
        else if (c == '>')
        {
            inTag = false;
            out += ' ';
        }
        else if (!inTag)
            out += c;
    }
    return std::regex_replace(out, std::regex("&nbsp;"), " ");
}

// ---------------------------------------------------------------------------------------------
// Pictures

// A PNG file's RGBA pixels and size; empty when it cannot be read.
std::vector<uint8_t> ReadPicture(const std::string &file, int32_t *width, int32_t *height)
{
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, file.c_str()) == 0)
        return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0)
    {
        png_image_free(&image);
        return {};
    }
    *width = static_cast<int32_t>(image.width);
    *height = static_cast<int32_t>(image.height);
    return rgba;
}

// How many distinct colours (to 4 bits a channel) a PNG file holds; 0 when it cannot be read.
size_t ColoursIn(const std::string &file, int32_t *width, int32_t *height)
{
    const std::vector<uint8_t> rgba = ReadPicture(file, width, height);
    return rgba.empty() ? 0 : DistinctColours(rgba);
}

// How many pixels of RGBA pixels pass the test.
size_t PixelsWhere(const std::vector<uint8_t> &rgba, bool (*test)(int r, int g, int b))
{
    size_t n = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
        n += test(rgba[i], rgba[i + 1], rgba[i + 2]) ? 1 : 0;
    return n;
}

// The pictures of the scored run: the pass each is taken from and its name.
const std::vector<std::pair<int32_t, std::string>> kPictures = {
    {30, "title"},
    {73, "main_menu"},
    {150, "play"},
    {195, "scope_before_shot"},
    {204, "scope_after_shot"},
    {2089, "replay_panel_and_view_popup"},
    {2112, "replay_panel"},
    {2130, "replay_follow_up_car_view"},
    {2152, "replay_bullet_camera"},
    {2240, "replay_scope_view"},
    {2305, "replay_bullet_through_body"},
    {2308, "replay_meat"},
    {2375, "replay_film_camera_view"},
    {2485, "analysis_trajectory"},
    {2610, "score_sheet"},
};

// The pass of the practice run at which its briefing stands whole on the screen: it opens at
// pass 78, a line begins every 3 s from 1 s on and grows in for 1.5 s, so the fifth is whole
// 14.5 s after the opening (pass 517); it fades out from 19 s on (pass 654).
constexpr int32_t kBriefingShown = 560;

// The states of the scored run, in order.
const std::vector<StatePhase> kScoredStates = {
    {0, 0},  {1, 3}, {2, 3}, {13, 0}, {3, 8}, {6, 11}, {7, 3},  {8, 3},
    {8, 14}, {9, 3}, {7, 3}, {6, 11}, {7, 3}, {9, 3},  {14, 0},
};

// ---------------------------------------------------------------------------------------------
// The runs, all started together once

struct Runs
{
    std::string fixtureDir; // the fixture's server folder
    OwnServer own;          // the second scored run's and the practice run's server
    bool ownStarted = false;
    // The analysis run's server: its upload is a scored run's too, and on the second scored
    // run's server it could arrive before that run's own (the runs go at the pace the machine
    // gives each), to be taken for it.
    OwnServer analysisServer;
    bool analysisServerStarted = false;
    OwnServer direct3D8Server; // the Direct3D 8 run's server
    bool direct3D8ServerStarted = false;
    GameRun scored, again, practice, down, broken, cut, analysis, direct3D8;
    std::string brokenRoot;
};

Runs *gRuns = nullptr;

class EndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (gRuns)
            return;
        gRuns = new Runs;
        Runs &r = *gRuns;
        const char *fixture = std::getenv("TOLVANE_E2E_SERVER_DIR");
        r.fixtureDir = fixture ? fixture : "";
        if (r.fixtureDir.empty() || std::system("command -v Xvfb > /dev/null 2>&1") != 0)
            return;
        const std::string url = [&]
        {
            std::string u = ReadWholeFile(r.fixtureDir + "/url.txt");
            while (!u.empty() && (u.back() == '\n' || u.back() == '\r'))
                u.pop_back();
            return u;
        }();
        r.ownStarted = r.own.Start("own_server");
        r.analysisServerStarted = r.analysisServer.Start("analysis_server");
        r.direct3D8ServerStarted = r.direct3D8Server.Start("direct3d8_server");

        // Content with the main menu's screen script gone: its name in the archive is changed.
        r.brokenRoot = BuildDir() + "/content_without_menu";
        fs::remove_all(r.brokenRoot);
        fs::copy(TOLVANE_SAMPLE_DATA, r.brokenRoot, fs::copy_options::recursive);
        {
            const std::string archive = r.brokenRoot + "/core000.WAD";
            std::string bytes = ReadWholeFile(archive);
            const size_t at = bytes.find("MAINMENUFULL.TXT");
            if (at != std::string::npos)
                bytes.replace(at, 16, "MAINMENUFULL.OLD");
            WriteWholeFile(archive, bytes);
        }

        // The second scored run takes the same pictures under other names: the physics orders
        // the pairs of bodies that touch by their addresses, so a run whose allocations differ
        // (as a run taking no pictures does) goes its own way once the bodies touch.
        std::string pictures, picturesAgain;
        for (const auto &[pass, name] : kPictures)
        {
            pictures +=
                " --screenshot " + std::to_string(pass) + ":" + BuildDir() + "/" + name + ".png";
            picturesAgain += " --screenshot " + std::to_string(pass) + ":" + BuildDir() +
                             "/scored_again/" + name + ".png";
        }
        const std::string scored = " --input-script " + kScripts + "/scored_run.txt";
        const std::string practice = " --input-script " + kScripts + "/practice_run.txt";
        const std::string sample = TOLVANE_SAMPLE_DATA;
        auto a = std::async(std::launch::async, RunGame, "scored", sample,
                            scored + " --max-frames 3620 --score-server " + url + pictures);
        auto b =
            std::async(std::launch::async, RunGame, "scored_again", sample,
                       scored + " --max-frames 3620 --score-server " + r.own.url + picturesAgain);
        // The practice run reads the briefing to its end and takes its picture.
        auto c = std::async(std::launch::async, RunGame, "practice", sample,
                            practice + " --max-frames 1660 --score-server " + r.own.url +
                                " --screenshot " + std::to_string(kBriefingShown) + ":" +
                                BuildDir() + "/briefing.png");
        // Nothing listens on port 1 of the loopback address.
        auto d = std::async(std::launch::async, RunGame, "server_down", sample,
                            " --input-script " + kScripts +
                                "/server_down.txt --max-frames 1200 --score-server "
                                "http://127.0.0.1:1/");
        auto e = std::async(std::launch::async, RunGame, "broken_content", r.brokenRoot,
                            std::string(" --max-frames 300"));
        auto f = std::async(std::launch::async, RunGame, "cut_short", sample,
                            scored + " --max-frames 150 --score-server " + r.own.url);
        auto g = std::async(std::launch::async, RunGame, "analysis", sample,
                            " --input-script " + kScripts +
                                "/analysis_run.txt --max-frames 3390 --score-server " +
                                r.analysisServer.url + " --screenshot 3385:" + BuildDir() +
                                "/analysis_limousine.png");
        // The same scored run on the program's default back end, Direct3D 8, to the score.
        auto h = std::async(std::launch::async, RunGameOn, "scored_direct3d8", sample,
                            scored + " --max-frames 3620 --score-server " + r.direct3D8Server.url +
                                " --screenshot 195:" + BuildDir() +
                                "/direct3d8_scope_before_shot.png --screenshot 2610:" + BuildDir() +
                                "/direct3d8_score_sheet.png",
                            true);
        r.scored = a.get();
        r.again = b.get();
        r.practice = c.get();
        r.down = d.get();
        r.broken = e.get();
        r.cut = f.get();
        r.analysis = g.get();
        r.direct3D8 = h.get();
    }

    // The servers of the test's own go with the runs.
    static void TearDownTestSuite()
    {
        if (!gRuns)
            return;
        if (gRuns->ownStarted)
            gRuns->own.Stop();
        if (gRuns->analysisServerStarted)
            gRuns->analysisServer.Stop();
        if (gRuns->direct3D8ServerStarted)
            gRuns->direct3D8Server.Stop();
        delete gRuns;
        gRuns = nullptr;
    }

    void SetUp() override
    {
        if (!gRuns || gRuns->fixtureDir.empty())
            GTEST_SKIP() << "no score server fixture (TOLVANE_E2E_SERVER_DIR; ctest -L e2e starts "
                            "one)";
        if (gRuns->scored.name.empty())
            GTEST_SKIP() << "Xvfb is not installed";
    }
    const Runs &R() const { return *gRuns; }
};

// ---------------------------------------------------------------------------------------------
// The checker itself, on made-up traces

TEST(EndToEndChecker, AScriptEventInTheWrongStateIsNamedFirst)
{
    const std::string script = "# a comment\n10 key PC_I down   # 3.8\n\n"
                               "12 key PC_I up # 3.8\n20 button 0 down # 7.3\n";
    const std::string good = "pass 0 state 0 phase 0\npass 10 event key 23 1 in state 3 phase 8\n"
                             "pass 12 event key 23 0 in state 3 phase 8\npass 15 state 7 phase 3\n"
                             "pass 20 event button 0 1 in state 7 phase 3\n";
    EXPECT_EQ(CheckScriptEvents(script, good), "");
    std::string wrong = good;
    wrong.replace(wrong.find("23 0 in state 3 phase 8"), 23, "23 0 in state 6 phase 11");
    EXPECT_EQ(CheckScriptEvents(script, wrong),
              "script line 4 (12 key PC_I up) expected state 3.8 but met 6.11");
    // A run that ended early names the first event never fed, and where the game stood.
    const std::string early = good.substr(0, good.find("pass 15"));
    EXPECT_EQ(CheckScriptEvents(script, early),
              "script line 5 (20 button 0 down) was never fed; the last state was 0.0");
    EXPECT_EQ(CheckScriptEvents("5 key PC_I down\n", good),
              "script line 1 (5 key PC_I down) names no state as \"# S.P\"");
}

TEST(EndToEndChecker, StatesMustComeInOrder)
{
    const std::string trace = "pass 0 state 0 phase 0\npass 1 state 1 phase 1\n"
                              "pass 2 screen 2\npass 2 state 1 phase 3\npass 9 state 2 phase 3\n";
    EXPECT_EQ(CheckStateOrder(trace, {{0, 0}, {1, 3}, {2, 3}}), "");
    EXPECT_EQ(CheckStateOrder(trace, {{1, 3}, {0, 0}}),
              "state 0.0 (expected state 2) never came; the last state was 2.3");
    EXPECT_EQ(CheckStateOrder(trace, {{0, 0}, {9, 3}}),
              "state 9.3 (expected state 2) never came; the last state was 2.3");
}

TEST(EndToEndChecker, TheEventIsReadFromTheTrace)
{
    const std::string trace = "pass 135 vehicle LIMO at 1.00 -0.00 -69.78\n"
                              "pass 135 vehicle FOLLOWUP at 1.00 0.00 -82.01\n"
                              "pass 135 target at 0.55 0.30 -70.98\n"
                              "pass 150 vehicle LIMO at 1.00 -0.00 -69.01\n"
                              "pass 202 shot 1 fired from -13.40 16.90 -15.00 along 0 0 1\n"
                              "pass 204 shot 1 path 1 flags 00011a06 at 0.63 1.53 11.55 actor "
                              "the State Limo\n"
                              "pass 204 casualty 0 state 1\npass 210 casualty 0 state 2\n"
                              "pass 300 screen 16\npass 300 elements shown 0 1\n"
                              "pass 320 elements shown 0 1 2 3\npass 330 screen 3\n"
                              "pass 330 elements shown 0 2\npass 340 screen 3 element 2 chosen\n";
    const std::vector<Sample> limo = Positions(trace, "LIMO");
    ASSERT_EQ(limo.size(), 2u);
    EXPECT_EQ(limo[1].pass, 150);
    EXPECT_DOUBLE_EQ(limo[1].z, -69.01);
    EXPECT_EQ(Positions(trace, "target").size(), 1u);
    EXPECT_NEAR(SpeedBetween(limo, 135, 150), 0.77 / (15 * kPassSeconds), 1e-9);
    EXPECT_EQ(SpeedBetween(limo, 135, 140), -1.0);
    EXPECT_EQ(FirePass(trace, 1), 202);
    EXPECT_EQ(FirePass(trace, 2), -1);
    EXPECT_EQ(DeathPass(trace, 0), 210);
    const std::vector<TracedPath> paths = Paths(trace);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].flags, 0x11a06u);
    EXPECT_EQ(paths[0].actor, "the State Limo");
    EXPECT_EQ(ShownOn(trace, 16), (std::vector<std::string>{"0 1", "0 1 2 3"}));
    EXPECT_EQ(Chosen(trace), std::vector<std::string>{"3.2"});
}

TEST(EndToEndChecker, TheSoundIsReadFromTheTrace)
{
    const std::string trace = "pass 200 panic 0.20\npass 210 casualty 0 state 2\n"
                              "pass 210 panic 1.00\npass 300 film camera 0.50\n"
                              "pass 400 music mode 2 track 0\npass 430 music mode 2 track 2\n"
                              "pass 440 music mode 3 track 3\npass 470 music mode 3 track 4\n"
                              "pass 500 music mode 3 track 5\npass 530 music mode 3 track 6\n"
                              "pass 560 music mode 1 track 7\n";
    const std::vector<TracedLevel> panic = Levels(trace, "panic");
    ASSERT_EQ(panic.size(), 2u);
    EXPECT_EQ(panic[1].pass, 210);
    EXPECT_EQ(panic[1].level, 100);
    EXPECT_EQ(Levels(trace, "film camera").at(0).level, 50);
    const std::vector<TracedMusic> music = Music(trace);
    ASSERT_EQ(music.size(), 7u);
    const std::array<int32_t, 4> riders = RidersStates(trace);
    EXPECT_EQ(riders, (std::array<int32_t, 4>{2, 0, 0, 0}));
    EXPECT_EQ(CheckRadio(music, riders), "");
    // With nobody down the messages about the dead are out of place; with the target down they
    // may not be skipped.
    EXPECT_EQ(CheckRadio(music, {1, 0, 1, 0}),
              "radio track 1 skipped at pass 430 though its condition holds");
    EXPECT_EQ(CheckRadio(music, {0, 0, 0, 0}), "radio track 5 at pass 500 without its condition");
    std::vector<TracedMusic> skipping = music;
    skipping.erase(skipping.begin() + 4, skipping.begin() + 6);
    EXPECT_EQ(CheckRadio(skipping, riders),
              "radio track 5 skipped at pass 560 though its condition holds");
}

TEST(EndToEndChecker, ReportFiguresAreReadInOrderInAnyCase)
{
    EXPECT_EQ(FiguresIn("Score: 500 points out of a possible 500\nTime bonus: 0 out of a "
                        "possible 300\nSCORE: 1000 POINTS OUT OF A POSSIBLE 5950"),
              (Figures{{500, 500}, {0, 300}, {1000, 5950}}));
    EXPECT_EQ(FiguresIn(StripTags("<p>SCORE: <b>7</b> POINTS OUT OF A&nbsp;POSSIBLE 9</p>")),
              (Figures{{7, 9}}));
}

// ---------------------------------------------------------------------------------------------
// The scored run

TEST_F(EndToEnd, TheScoredRunGoesThroughEveryStateAndEndsWell)
{
    const GameRun &run = R().scored;
    EXPECT_EQ(run.exitCode, 0) << "last trace line: " << LastLine(run.trace) << "\n" << run.errors;
    EXPECT_EQ(CheckStateOrder(run.trace, kScoredStates), "");
    EXPECT_EQ(CheckScriptEvents(ReadWholeFile(kScripts + "/scored_run.txt"), run.trace), "");
    // The polling screen, entered twice (the second time with the record judged), never shows
    // its retry and back buttons: the uploads went well. The menu's "Forensic run" (3.2) and
    // the score sheet's "Mail the report" were the elements chosen.
    const std::vector<std::string> polling = ShownOn(run.trace, 16);
    EXPECT_FALSE(polling.empty());
    for (const std::string &shown : polling)
        EXPECT_EQ(shown, "0 1");
    const std::vector<std::string> chosen = Chosen(run.trace);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], "3.2");
}

// The motorcade, as the trace shows it twice a second while the run is played, keeps to its
// route at the speeds the event script gives, the other cars behind the limousine, and the
// target rides in the limousine's back seat while he lives.
TEST_F(EndToEnd, TheMotorcadeDrivesItsRoute)
{
    const std::string &trace = R().scored.trace;
    const std::vector<Sample> limo = Positions(trace, "LIMO");
    const std::vector<Sample> followUp = Positions(trace, "FOLLOWUP");
    const std::vector<Sample> escort = Positions(trace, "ESCORT");
    const std::vector<Sample> target = Positions(trace, "target");
    ASSERT_GE(limo.size(), 20u);
    ASSERT_EQ(followUp.size(), limo.size());
    ASSERT_EQ(escort.size(), limo.size());
    ASSERT_EQ(target.size(), limo.size());
    EXPECT_NEAR(limo.front().z, kRouteStartZ + kLimoStartAlong, 1.5);
    for (const std::vector<Sample> *car : {&limo, &followUp, &escort})
        for (size_t i = 0; i < car->size(); ++i)
        {
            const Sample &s = (*car)[i];
            SCOPED_TRACE("pass " + std::to_string(s.pass));
            EXPECT_NEAR(s.x, kRouteX, 0.3);
            EXPECT_NEAR(s.y, 0.0, 0.3);
            // Never backwards while the way ahead is clear, and never into the building.
            const double previous = i > 0 ? (*car)[i - 1].z : s.z;
            if (previous < kTerminalWallZ - kCarNose)
            {
                EXPECT_GE(s.z, previous - 0.05);
            }
            EXPECT_LT(s.z, kTerminalWallZ);
        }
    const int32_t first = FirePass(trace, 1);
    ASSERT_GT(first, 0);
    const int32_t died = DeathPass(trace, 0);
    // The cruise over the second before the first shot, and the speed from 3 s after the
    // speed-up for 2 s.
    const int32_t before = limo.front().pass + (first - limo.front().pass) / 15 * 15;
    EXPECT_NEAR(SpeedBetween(limo, before - 30, before), kCruise, 0.15 * kCruise);
    const int32_t fast =
        before + static_cast<int32_t>((kSpeedUpDelay + 3.0) / kPassSeconds) / 15 * 15;
    EXPECT_NEAR(SpeedBetween(limo, fast, fast + 60), kSpeedUp, 0.1 * kSpeedUp);
    for (size_t i = 0; i < limo.size(); ++i)
    {
        SCOPED_TRACE("pass " + std::to_string(limo[i].pass));
        if (limo[i].pass < first)
        {
            EXPECT_NEAR(limo[i].z - followUp[i].z, kFollowGap, 3.0);
            EXPECT_NEAR(followUp[i].z - escort[i].z, kFollowGap, 3.0);
        }
        if (died < 0 || limo[i].pass <= died)
        {
            EXPECT_NEAR(target[i].x, limo[i].x + kSeatSide, 0.05);
            EXPECT_NEAR(target[i].z, limo[i].z + kSeatBack, 0.05);
        }
    }
}

// The target's body once he is dead lies on the road, or rides on in the limousine: it never
// sinks below the road.
TEST_F(EndToEnd, TheDeadTargetStaysAboveTheRoad)
{
    const std::string &trace = R().scored.trace;
    const int32_t died = DeathPass(trace, 0);
    ASSERT_GT(died, 0);
    for (const Sample &s : Positions(trace, "target"))
        if (s.pass > died)
        {
            EXPECT_GT(s.y, -0.5) << "pass " << s.pass;
        }
}

// The shots as traced: the first and third strike the target car, the second passes through
// the target, who dies of it.
TEST_F(EndToEnd, TheShotsHitTheTargetCarAndKillTheTarget)
{
    const std::string &trace = R().scored.trace;
    const std::vector<TracedPath> paths = Paths(trace);
    auto hit = [&](int32_t shot, const std::string &actor, uint32_t flag)
    {
        for (const TracedPath &p : paths)
            if (p.shot == shot && p.actor == actor && (p.flags & flag))
                return true;
        return false;
    };
    EXPECT_TRUE(hit(1, kTargetCar, 0x8));
    EXPECT_TRUE(hit(2, kTarget, 0x4));
    EXPECT_TRUE(hit(3, kTargetCar, 0x8));
    // Each shot comes from outside: its first path meets a face from the front, not as an
    // exit (flag 0x10000); so does the first path into the target.
    bool intoTarget = false;
    for (const TracedPath &p : paths)
    {
        if (p.path == 1)
        {
            EXPECT_EQ(p.flags & 0x10000u, 0u) << "shot " << p.shot;
        }
        if (p.actor == kTarget && !intoTarget)
        {
            intoTarget = true;
            EXPECT_EQ(p.flags & 0x10000u, 0u) << "shot " << p.shot << " path " << p.path;
        }
    }
    EXPECT_TRUE(intoTarget);
    // The target (casualty slot 0) dies once the second shot's flight is over, and nobody else
    // of the judged casualties is hurt.
    static const std::regex kCasualty(R"(^pass (\d+) casualty (\d+) state (\d+)$)");
    std::istringstream in(trace);
    std::string text;
    std::smatch m;
    std::vector<std::string> changes;
    int32_t diedAt = -1;
    while (std::getline(in, text))
        if (std::regex_match(text, m, kCasualty))
        {
            changes.push_back(std::string(m[2]) + "." + std::string(m[3]));
            if (m[2] == "0" && m[3] == "2")
                diedAt = std::stoi(m[1]);
        }
    EXPECT_EQ(changes, std::vector<std::string>{"0.2"});
    EXPECT_GE(diedAt, FirePass(trace, 2));
    EXPECT_LT(diedAt, FirePass(trace, 3));
}

// The game's sound hears the casualties. The panic loop, at 0.2 after the first shot (nobody
// hurt), is at its full 1.0 once the target is down from the second shot, before the third is
// fired. The police-radio messages that the analysis starts follow the riders' states: "Target
// down" comes with the analysis of the second shot, and no message is played without its
// condition or skipped while its condition holds (how far the messages get depends on the
// sound device's own clock). In the replay the film camera whirs at 0.5 in its view.
TEST_F(EndToEnd, TheSoundFollowsTheCasualties)
{
    const std::string &trace = R().scored.trace;
    const int32_t first = FirePass(trace, 1);
    const int32_t died = DeathPass(trace, 0);
    const int32_t third = FirePass(trace, 3);
    ASSERT_GT(first, 0);
    ASSERT_GT(died, first);
    ASSERT_GT(third, died);
    const std::vector<TracedLevel> panic = Levels(trace, "panic");
    ASSERT_FALSE(panic.empty()) << "the trace tells no panic level";
    const auto after = [&](int32_t pass)
    {
        for (const TracedLevel &p : panic)
            if (p.pass >= pass)
                return p;
        return TracedLevel{-1, -1};
    };
    EXPECT_EQ(after(first).level, 20);
    EXPECT_LT(after(first).pass, FirePass(trace, 2));
    const TracedLevel full = after(died);
    EXPECT_EQ(full.level, 100);
    EXPECT_LT(full.pass, third) << "the panic rose only with the third shot";
    for (const TracedLevel &p : panic)
        if (p.pass < died)
        {
            EXPECT_LT(p.level, 100) << "pass " << p.pass;
        }

    const std::vector<TracedMusic> music = Music(trace);
    const std::array<int32_t, 4> riders = RidersStates(trace);
    EXPECT_EQ(riders[0], 2);
    EXPECT_EQ(CheckRadio(music, riders), "");
    const auto targetDown =
        std::find_if(music.begin(), music.end(),
                     [](const TracedMusic &m) { return m.mode == 3 && m.track == 3; });
    EXPECT_NE(targetDown, music.end()) << "\"Target down\" never came";
    std::string heard;
    for (const TracedMusic &m : music)
        heard += " " + std::to_string(m.mode) + "." + std::to_string(m.track);
    RecordProperty("radio", heard);

    const std::vector<TracedLevel> film = Levels(trace, "film camera");
    EXPECT_TRUE(
        std::any_of(film.begin(), film.end(), [](const TracedLevel &f) { return f.level == 50; }))
        << "the film camera never sounded in the replay";
}

TEST_F(EndToEnd, TheServerStoredTheScoredRunAndTheGameTookItsAnswer)
{
    const Database db = ReadDatabase(R().fixtureDir + "/scores.db");
    ASSERT_EQ(db.error, "");
    ASSERT_EQ(db.runs.size(), 1u);
    const StoredRun &run = db.runs[0];
    EXPECT_EQ(run.cmd, "score");
    const std::string request = RecordOf(run.request);
    ASSERT_EQ(request.size(), 6592u);
    const auto *bytes = reinterpret_cast<const uint8_t *>(request.data());
    EXPECT_EQ(bz_GetU32LE(bytes + 104), 3u); // shots fired
    ScoreResult sent;
    ASSERT_EQ(ScoreRecord_Read(bytes, 6592, &sent), BZ_ERROR_NONE);
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE("shot " + std::to_string(i + 1));
        const bzV3 &z = sent.shots[i].rifle.row[2];
        EXPECT_NEAR(std::sqrt(z.x * z.x + z.y * z.y + z.z * z.z), 1.0, 1e-4);
        EXPECT_GE(sent.shots[i].used, 1);
    }
    // The first and third shots struck the target car, the second killed the target (slot 0);
    // the sample square has none of the other judged casualties.
    auto hasEntry = [&](int32_t shot, auto match)
    {
        const ScoreShot &s = sent.shots[shot];
        for (int32_t j = 0; j < std::clamp(s.used, 0, SCORE_ENTRIES); ++j)
            if (match(s.entries[j]))
                return true;
        return false;
    };
    const auto onTargetCar = [](const ScoreWoundEntry &e)
    { return e.kind == SCORE_HIT_TARGET_CAR; };
    const auto onTarget = [](const ScoreWoundEntry &e)
    {
        return e.slot == 0 &&
               (e.kind == SCORE_HIT_CHARACTER || e.kind == SCORE_HIT_CHARACTER_DOWN ||
                e.kind == SCORE_HIT_EXIT_WOUND);
    };
    EXPECT_TRUE(hasEntry(0, onTargetCar));
    EXPECT_TRUE(hasEntry(1, onTarget));
    EXPECT_TRUE(hasEntry(2, onTargetCar));
    EXPECT_EQ(sent.casualtyState[0], SCORE_CASUALTY_DEAD);
    for (int32_t slot = 1; slot < SCORE_SLOTS; ++slot)
        EXPECT_EQ(sent.casualtyState[slot], SCORE_CASUALTY_UNHURT) << "slot " << slot;

    const std::string answer = RecordOf(run.answer);
    ASSERT_EQ(answer.size(), 6592u);
    const auto *answerBytes = reinterpret_cast<const uint8_t *>(answer.data());
    EXPECT_EQ(ScoreRecord_CrcMatches(answerBytes), 1);
    char line[64];
    std::snprintf(line, sizeof line, "score answer crc %08x bytes 6592\n",
                  bz_GetU32LE(answerBytes + 8));
    EXPECT_NE(R().scored.trace.find(line), std::string::npos)
        << "the trace holds no \"" << line << "\"";
    // The answer's final rating and its possible became the game's two kept totals.
    std::snprintf(line, sizeof line, " kept totals %d of %d\n",
                  static_cast<int32_t>(bz_GetU32LE(answerBytes + 112)),
                  static_cast<int32_t>(bz_GetU32LE(answerBytes + 116)));
    EXPECT_NE(R().scored.trace.find(line), std::string::npos)
        << "the trace holds no \"" << line << "\"";
}

TEST_F(EndToEnd, TheMailedReportShowsTheServersFigures)
{
    const Database db = ReadDatabase(R().fixtureDir + "/scores.db");
    ASSERT_EQ(db.error, "");
    ASSERT_EQ(db.mails.size(), 1u);
    ASSERT_EQ(db.runs.size(), 1u);
    const StoredMail &mail = db.mails[0];
    // The second shot killed the target.
    EXPECT_EQ(mail.subject, "YOU KILLED VESSAR!");

    const std::string answer = RecordOf(db.runs[0].answer);
    ASSERT_EQ(answer.size(), 6592u);
    ScoreResult judged;
    ASSERT_EQ(ScoreRecord_Read(reinterpret_cast<const uint8_t *>(answer.data()), 6592, &judged),
              BZ_ERROR_NONE);
    const Figures expected = ExpectedFigures(judged);
    EXPECT_EQ(FiguresIn(mail.text), expected) << mail.text;
    EXPECT_EQ(FiguresIn(StripTags(mail.html)), expected);

    // The page is sound HTML, and a picture of it as a browser draws it lies beside the game's.
    const std::string page = BuildDir() + "/report.html";
    WriteWholeFile(page, mail.html);
    if (std::system("command -v tidy > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tidy is not installed (scripts/deps.sh test installs it)";
    const std::string tidy = "tidy -q -e '" + page + "' > '" + page + ".tidy.txt' 2>&1";
    EXPECT_EQ(std::system(tidy.c_str()), 0) << ReadWholeFile(page + ".tidy.txt");
    if (std::system("command -v chromium > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it): the report "
                        "was not drawn";
    const std::string picture = BuildDir() + "/report.png";
    fs::remove(picture);
    const std::string draw = "timeout 60 chromium --headless --no-sandbox --disable-gpu "
                             "--window-size=1024,1400 --screenshot='" +
                             picture + "' 'file://" + page + "' > /dev/null 2>&1";
    EXPECT_EQ(std::system(draw.c_str()), 0);
    int32_t w = 0;
    int32_t h = 0;
    EXPECT_GT(ColoursIn(picture, &w, &h), 1u) << picture;
}

TEST_F(EndToEnd, ThePicturesOfTheRunShowMoreThanOneColour)
{
    for (const auto &[pass, name] : kPictures)
    {
        const std::string file = BuildDir() + "/" + name + ".png";
        SCOPED_TRACE(file);
        int32_t w = 0;
        int32_t h = 0;
        EXPECT_GT(ColoursIn(file, &w, &h), 1u);
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 768);
    }
}

// The briefing's picture is taken with its five lines whole: at that pass the trace shows five
// texts (those of the last frame before it whose texts changed), each drawn in a box as tall as the
// font's line (a line growing in has a smaller one), and the picture holds light text pixels on
// each of the five rows, centred 75 pixels apart from y 234, and nothing else but the dark
// screen between them.
TEST_F(EndToEnd, TheBriefingsPictureShowsItsFiveLinesWhole)
{
    const GameRun &run = R().practice;
    // The trace writes the texts of a frame whose texts changed: the last such frame up to the
    // picture's pass is what the picture shows.
    static const std::regex kTextsLine(R"(pass (\d+) texts \d+)");
    std::vector<std::string> texts;
    std::istringstream lines(run.trace);
    std::string pass;
    for (std::string line; std::getline(lines, line);)
    {
        std::smatch m;
        if (std::regex_match(line, m, kTextsLine))
        {
            if (std::stoi(m[1].str()) > kBriefingShown)
                break;
            pass = "pass " + m[1].str() + " text ";
            texts.clear();
        }
        else if (!pass.empty() && line.rfind(pass, 0) == 0)
            texts.push_back(line);
    }
    ASSERT_EQ(texts.size(), 5u) << "the briefing is not whole at pass " << kBriefingShown;
    // Each box as tall as the font's line: a line still growing in has a smaller box.
    static const std::regex kBox(R"(text (-?\d+) (-?\d+) (-?\d+) (-?\d+) height (\d+) )");
    for (const std::string &t : texts)
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(t, m, kBox)) << t;
        EXPECT_GE(std::stoi(m[4].str()) - std::stoi(m[2].str()), std::stoi(m[5].str()) - 4) << t;
    }
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint8_t> rgba = ReadPicture(BuildDir() + "/briefing.png", &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    const auto lightOnRows = [&](int32_t top, int32_t bottom)
    {
        size_t n = 0;
        for (int32_t y = std::max(top, 0); y < std::min(bottom, h); ++y)
            for (int32_t x = 0; x < w; ++x)
            {
                const uint8_t *p = &rgba[(static_cast<size_t>(y) * w + x) * 4];
                n += p[0] > 150 && p[1] > 150 && p[2] > 150 ? 1 : 0;
            }
        return n;
    };
    for (int32_t i = 0; i < 5; ++i)
    {
        const int32_t y = 234 + 75 * i;
        EXPECT_GT(lightOnRows(y - 17, y + 17), 200u) << "line " << i + 1 << " at y " << y;
        // Between two lines the screen is dark.
        if (i < 4)
        {
            EXPECT_EQ(lightOnRows(y + 24, y + 51), 0u) << "below line " << i + 1;
        }
    }
}

// The bullet camera riding the second shot's way out through the Target's head shows the
// "MEAT" screen: the picture is taken while it rides that piece (the trace names the pieces it
// starts), and shows dark red flesh on black, none of the square's sky, grass or road.
TEST_F(EndToEnd, TheBulletCameraThroughTheTargetShowsTheMeatScreen)
{
    const GameRun &run = R().scored;
    // The exit path of the second shot is its second: it leaves the body (flag 0x10000) of a
    // character (0x4).
    static const std::regex kExit(
        R"(pass \d+ shot 2 path 2 flags ([0-9a-f]{8}) at [^\n]* actor VESSAR\n)");
    std::smatch exit;
    ASSERT_TRUE(std::regex_search(run.trace, exit, kExit)) << "the second shot has no exit path";
    const uint32_t flags = static_cast<uint32_t>(std::stoul(exit[1].str(), nullptr, 16));
    EXPECT_EQ(flags & 0x10004u, 0x10004u) << exit[0].str();
    // The camera starts the piece into that path before the picture and the next after it.
    static const std::regex kPiece(R"(pass (\d+) bullet camera shot 2 piece (\d+)\n)");
    int32_t into = -1, after = -1;
    for (auto it = std::sregex_iterator(run.trace.begin(), run.trace.end(), kPiece);
         it != std::sregex_iterator(); ++it)
    {
        const int32_t at = std::stoi((*it)[1].str()), piece = std::stoi((*it)[2].str());
        if (piece == 1)
            into = at;
        if (piece == 2)
            after = at;
    }
    ASSERT_GE(into, 0) << "the bullet camera never rode through the Target";
    EXPECT_LT(into, 2308);
    EXPECT_GT(after, 2308);
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint8_t> rgba = ReadPicture(BuildDir() + "/replay_meat.png", &w, &h);
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 768);
    const size_t all = size_t{1024} * 768;
    const size_t flesh =
        PixelsWhere(rgba, [](int r, int g, int b) { return r > 60 && g * 2 < r && b * 2 < r; });
    const size_t black =
        PixelsWhere(rgba, [](int r, int g, int b) { return r < 16 && g < 16 && b < 16; });
    const size_t reddish =
        PixelsWhere(rgba, [](int r, int g, int b) { return r >= g && r >= b && r >= 16; });
    const size_t scene =
        PixelsWhere(rgba, [](int r, int g, int b) { return b > r + 20 || g > r + 20; });
    EXPECT_GT(flesh, all / 4) << "too little flesh";
    EXPECT_GT(black + reddish, all * 98 / 100) << "colours of neither the flesh nor the black";
    EXPECT_LT(scene, all / 200) << "the square shows through";
}

// The replay's three views and the bullet camera show the square from four places: each two of
// the pictures differ in more than a third of their pixels, and only the shooter's scope view
// shows its red cross hair.
TEST_F(EndToEnd, TheReplaysViewsShowTheSquareFromTheirOwnPlaces)
{
    const std::vector<std::string> names = {"replay_follow_up_car_view", "replay_scope_view",
                                            "replay_film_camera_view", "replay_bullet_camera"};
    std::vector<std::vector<uint8_t>> pictures;
    for (const std::string &name : names)
    {
        int32_t w = 0;
        int32_t h = 0;
        pictures.push_back(ReadPicture(BuildDir() + "/" + name + ".png", &w, &h));
        ASSERT_EQ(pictures.back().size(), size_t{1024} * 768 * 4) << name;
    }
    for (size_t a = 0; a < names.size(); ++a)
        for (size_t b = a + 1; b < names.size(); ++b)
        {
            size_t differ = 0;
            for (size_t i = 0; i + 3 < pictures[a].size(); i += 4)
            {
                int32_t d = 0;
                for (size_t c = 0; c < 3; ++c)
                    d += std::abs(pictures[a][i + c] - pictures[b][i + c]);
                differ += d > 60 ? 1 : 0;
            }
            EXPECT_GT(differ, size_t{1024} * 768 / 3) << names[a] << " and " << names[b];
        }
    const auto red = [](int r, int g, int b) { return r > 200 && g < 60 && b < 60; };
    const size_t crossHair = PixelsWhere(pictures[1], red);
    EXPECT_GE(crossHair, 40u);
    for (size_t i : {size_t{0}, size_t{2}, size_t{3}})
        EXPECT_LT(PixelsWhere(pictures[i], red), crossHair / 4) << names[i];
}

TEST_F(EndToEnd, TheSameScriptAndStartGiveTheSameTraceAndRequest)
{
    ASSERT_TRUE(R().ownStarted);
    EXPECT_EQ(R().again.exitCode, 0) << LastLine(R().again.trace);
    // The texts drawn are left out: the mail's status line follows the wall clock; so are the
    // music's changes: a radio message ends when the sound device has played it.
    static const std::regex kTexts(R"(pass \d+ (texts?|music) [^\n]*\n)");
    EXPECT_EQ(std::regex_replace(R().again.trace, kTexts, ""),
              std::regex_replace(R().scored.trace, kTexts, ""));
    const Database first = ReadDatabase(R().fixtureDir + "/scores.db");
    const Database second = ReadDatabase(R().own.dir + "/scores.db");
    ASSERT_EQ(second.error, "");
    // The second run is the only scored run its server is sent: the record compared is its own,
    // whichever of the runs' uploads arrives first.
    EXPECT_EQ(std::count_if(second.runs.begin(), second.runs.end(),
                            [](const StoredRun &r) { return r.cmd == "score"; }),
              1);
    const StoredRun *a = FindRun(first, "score");
    const StoredRun *b = FindRun(second, "score");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->request, b->request);
}

// The first replay plays through the three shots at normal speed: the bullet camera rides each
// shot once, in order, in the view chosen for it (the follow-up car's, the scope's, the film
// camera's), and goes on to the next only after the replay moved on. It rides the track from
// the muzzle to the first hit at 150 m/s and each piece between two hits at 150 m/s, or at
// 2 m/s through a piece shorter than 1 m (at least 0.1 s), as the trace's passes of 33 ms show.
TEST_F(EndToEnd, TheBulletCameraRidesEachShotOnceInTheViewChosenForIt)
{
    const std::string &trace = R().scored.trace;
    const std::vector<BulletLine> lines = FirstReplayBulletCamera(trace);
    ASSERT_FALSE(lines.empty()) << "the bullet camera never rode in the replay";
    int32_t fired = 0;
    while (FirePass(trace, fired + 1) > 0)
        ++fired;
    ASSERT_EQ(fired, 3);
    // The flights, each from its track (piece 0) to the release.
    struct Flight
    {
        int32_t shot;
        int32_t view;
        std::vector<BulletLine> pieces;
        int32_t end = -1;
    };
    std::vector<Flight> flights;
    for (const BulletLine &l : lines)
    {
        if (l.shot > 0 && l.piece == 0)
            flights.push_back({l.shot, l.view, {}});
        ASSERT_FALSE(flights.empty()) << "pass " << l.pass << " rides no shot from its track";
        Flight &f = flights.back();
        if (l.shot < 0)
            f.end = l.pass;
        else
        {
            EXPECT_EQ(l.shot, f.shot) << "pass " << l.pass;
            EXPECT_EQ(l.view, f.view) << "pass " << l.pass;
            f.pieces.push_back(l);
        }
    }
    ASSERT_EQ(flights.size(), static_cast<size_t>(fired));
    // The shots each view saw ridden.
    std::map<int32_t, std::vector<int32_t>> byView;
    for (const Flight &f : flights)
        byView[f.view].push_back(f.shot);
    EXPECT_EQ(byView, (std::map<int32_t, std::vector<int32_t>>{{7, {1}}, {10, {2}}, {0, {3}}}));

    constexpr double kTrackSpeed = 150.0;
    constexpr double kSlowSpeed = 2.0;
    constexpr double kLeast = 0.1;
    constexpr double kSlack = 2.0; // passes
    for (const Flight &f : flights)
    {
        SCOPED_TRACE("shot " + std::to_string(f.shot));
        ASSERT_GT(f.end, 0) << "never released";
        // The shot's hit points, as its paths were traced.
        std::vector<std::array<double, 3>> hits;
        for (int32_t i = 1;; ++i)
        {
            double p[3];
            if (!TracedPoint(trace,
                             "shot " + std::to_string(f.shot) + " path " + std::to_string(i) +
                                 " flags \\S+ at",
                             p))
                break;
            hits.push_back({p[0], p[1], p[2]});
        }
        ASSERT_FALSE(hits.empty());
        const int32_t paths = static_cast<int32_t>(hits.size());
        // Pieces 0 .. paths - 1 (a shot of one path shows piece 1 for the pass that lets go).
        std::vector<int32_t> pieces;
        for (const BulletLine &l : f.pieces)
            pieces.push_back(l.piece);
        std::vector<int32_t> expected;
        for (int32_t p = 0; p < std::max(paths, 2); ++p)
            expected.push_back(p);
        ASSERT_EQ(pieces, expected);
        double muzzle[3];
        ASSERT_TRUE(TracedPoint(trace, "shot " + std::to_string(f.shot) + " fired from", muzzle));
        for (size_t i = 0; i < f.pieces.size(); ++i)
        {
            const int32_t piece = f.pieces[i].piece;
            if (piece >= paths)
                continue;
            const int32_t next = i + 1 < f.pieces.size() ? f.pieces[i + 1].pass : f.end;
            double seconds = 0.0;
            if (piece == 0)
                seconds = Distance(muzzle, hits[0].data()) / kTrackSpeed;
            else
            {
                const double length = Distance(hits[piece - 1].data(), hits[piece].data());
                const double v = length < 1.0 ? kSlowSpeed : kTrackSpeed;
                seconds = std::max(length, v * kLeast) / v;
            }
            EXPECT_NEAR(next - f.pieces[i].pass, seconds / kPassSeconds, kSlack)
                << "piece " << piece;
        }
    }
    // Between two flights the replay moved on: the shots come at least as far apart as fired.
    for (size_t i = 1; i < flights.size(); ++i)
        EXPECT_GE(flights[i].pieces.front().pass - flights[i - 1].end,
                  1 + (FirePass(trace, flights[i].shot) - FirePass(trace, flights[i - 1].shot)) /
                          10);
}

// ---------------------------------------------------------------------------------------------
// The variants

TEST_F(EndToEnd, APracticeRunIsUploadedAsPractice)
{
    const GameRun &run = R().practice;
    EXPECT_EQ(run.exitCode, 0) << LastLine(run.trace) << "\n" << run.errors;
    EXPECT_EQ(CheckScriptEvents(ReadWholeFile(kScripts + "/practice_run.txt"), run.trace), "");
    EXPECT_EQ(CheckStateOrder(run.trace,
                              {{13, 0}, {3, 8}, {6, 11}, {7, 3}, {8, 3}, {8, 14}, {9, 3}, {14, 0}}),
              "");
    ASSERT_TRUE(R().ownStarted);
    const Database db = ReadDatabase(R().own.dir + "/scores.db");
    const StoredRun *stored = FindRun(db, "practice");
    ASSERT_NE(stored, nullptr);
    const std::string request = RecordOf(stored->request);
    ASSERT_EQ(request.size(), 6592u);
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(request.data()) + 104), 1u);
}

TEST_F(EndToEnd, WithTheServerDownTheFailureIsShownAndBackLeadsToTheMenu)
{
    const GameRun &run = R().down;
    EXPECT_EQ(run.exitCode, 0) << LastLine(run.trace) << "\n" << run.errors;
    EXPECT_NE(run.trace.find("upload word 2\n"), std::string::npos);
    EXPECT_EQ(CheckScriptEvents(ReadWholeFile(kScripts + "/server_down.txt"), run.trace), "");
    // The polling screen (16), back to the level's main menu, then the exit.
    EXPECT_EQ(CheckStateOrder(run.trace, {{7, 3}, {8, 3}, {2, 1}, {2, 3}, {14, 0}}), "");
    EXPECT_NE(run.trace.find("screen 16\n"), std::string::npos);
    // The failure shows the retry (element 2) and back (3) buttons beside its text (1), and
    // the click chose back.
    EXPECT_EQ(ShownOn(run.trace, 16), std::vector<std::string>{"0 1 2 3"});
    const std::vector<std::string> chosen = Chosen(run.trace);
    EXPECT_EQ(std::count(chosen.begin(), chosen.end(), "16.3"), 1);
    EXPECT_EQ(std::count(chosen.begin(), chosen.end(), "16.2"), 0);
}

TEST_F(EndToEnd, AMissingScreenScriptEndsTheProgramWithItsReport)
{
    const GameRun &run = R().broken;
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.exitCode, 3); // not the frame limit
    EXPECT_NE(run.errors.find("Couldn't open front-end script"), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Name = MAINMENUFULL"), std::string::npos) << run.errors;
}

TEST_F(EndToEnd, AFrameLimitEndsAHungRunWithCodeThreeAndTheLastState)
{
    const GameRun &run = R().cut;
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_EQ(LastLine(run.trace), "pass 151 frame limit in state 3 phase 8");
    EXPECT_EQ(CheckScriptEvents(ReadWholeFile(kScripts + "/scored_run.txt"), run.trace),
              "script line 23 (160 move 722 0) was never fed; the last state was 3.8");
}
// ---------------------------------------------------------------------------------------------
// The analysis of a hit on the limousine

// One shot into the limousine (analysis_run.txt): the analysis opens on it and shows the
// limousine at the origin filling the view, without the square around it, with the shot's
// line in green (before its first hit) coming down into the car (analysis_limousine.png).
TEST_F(EndToEnd, TheAnalysisOfAHitOnTheLimousineShowsTheCarAndTheShotsGreenLine)
{
    ASSERT_TRUE(R().analysisServerStarted);
    const GameRun &run = R().analysis;
    EXPECT_EQ(run.exitCode, 3) << LastLine(run.trace) << "\n" << run.errors;
    // The run's record went to its server as a scored run's, with its one shot.
    const Database db = ReadDatabase(R().analysisServer.dir + "/scores.db");
    ASSERT_EQ(db.error, "");
    ASSERT_EQ(db.runs.size(), 1u);
    EXPECT_EQ(db.runs[0].cmd, "score");
    const std::string request = RecordOf(db.runs[0].request);
    ASSERT_EQ(request.size(), 6592u);
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(request.data()) + 104), 1u);
    EXPECT_EQ(
        CheckStateOrder(run.trace, {{0, 0}, {1, 3}, {2, 3}, {13, 0}, {3, 8}, {6, 11}, {7, 3}}), "");
    EXPECT_EQ(CheckScriptEvents(ReadWholeFile(kScripts + "/analysis_run.txt"), run.trace), "");
    int32_t w = 0;
    int32_t h = 0;
    const std::vector<uint8_t> rgba = ReadPicture(BuildDir() + "/analysis_limousine.png", &w, &h);
    ASSERT_EQ(rgba.size(), size_t{1024} * 768 * 4);
    // The line's colour 0xFF00FF00.
    const size_t green =
        PixelsWhere(rgba, [](int r, int g, int b) { return g > 200 && r < 60 && b < 60; });
    EXPECT_GE(green, 40u);
    // The limousine's dark blue paint, lit.
    const size_t paint =
        PixelsWhere(rgba, [](int r, int g, int b) { return r < 45 && g < 50 && b < 70 && b >= r; });
    EXPECT_GT(paint, size_t{1024} * 768 / 5);
    // Nothing of the square: neither its grass nor its yellow road marks.
    EXPECT_EQ(PixelsWhere(rgba, [](int r, int g, int b) { return g > 110 && r < 90 && b < 60; }),
              green);
    EXPECT_EQ(PixelsWhere(rgba, [](int r, int g, int b) { return r > 200 && g > 170 && b < 60; }),
              0u);
}

// What the player reads: every text drawn in the runs lies inside the 1024 x 768 screen, and
// none shows a missing key's fallback, a placeholder or a key of the text table.
TEST_F(EndToEnd, EveryTextDrawnLiesInsideTheScreenAndReadsAsText)
{
    const std::vector<std::string> keys = TextKeys();
    ASSERT_GT(keys.size(), 100u);
    for (const GameRun *run : {&R().scored, &R().practice, &R().down, &R().analysis})
    {
        SCOPED_TRACE(run->name);
        const auto drawn = TextsDrawn(run->trace);
        ASSERT_FALSE(drawn.empty()) << "the trace tells no text drawn";
        std::set<std::string> outside, raw;
        size_t texts = 0;
        for (const auto &[pass, set] : drawn)
            for (const DrawnText &t : set)
            {
                ++texts;
                const bool empty = t.left == t.right && t.top == t.bottom;
                if (!empty && (t.left < 0 || t.top < 0 || t.right > 1024 || t.bottom > 768))
                    outside.insert("pass " + std::to_string(pass) + " \"" + t.text + "\" at " +
                                   std::to_string(t.left) + " " + std::to_string(t.top) + " " +
                                   std::to_string(t.right) + " " + std::to_string(t.bottom));
                const std::string fault = RawTextFault(t.text, keys);
                if (!fault.empty())
                    raw.insert("\"" + t.text + "\": " + fault);
            }
        EXPECT_GT(texts, 20u);
        std::string list;
        for (const std::string &o : outside)
            list += "\n  " + o;
        EXPECT_TRUE(outside.empty()) << outside.size() << " texts run off the screen:" << list;
        list.clear();
        for (const std::string &r : raw)
            list += "\n  " + r;
        EXPECT_TRUE(raw.empty()) << raw.size() << " texts do not read as text:" << list;
    }
}

// The sets of texts drawn while the score sheet (screen 8) was the screen shown, by pass.
std::map<int32_t, std::vector<DrawnText>> SheetTextsDrawn(const std::string &trace)
{
    std::vector<std::pair<int32_t, bool>> screens;
    static const std::regex kScreen(R"(^pass (\d+) screen (\d+)$)");
    std::istringstream in(trace);
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
        if (std::regex_match(line, m, kScreen))
            screens.push_back({std::stoi(m[1]), std::stoi(m[2]) == 8});
    auto onSheet = [&](int32_t pass)
    {
        bool on = false;
        for (const auto &[at, sheet] : screens)
            if (at <= pass)
                on = sheet;
        return on;
    };
    std::map<int32_t, std::vector<DrawnText>> sheet;
    for (auto &[pass, set] : TextsDrawn(trace))
        if (onSheet(pass))
            sheet[pass] = std::move(set);
    return sheet;
}

// The score sheet (screen 8) as drawn: its texts are there, and no two of them overlap, their
// boxes taken from the font's widths.
TEST_F(EndToEnd, NoTwoTextsOfTheScoreSheetOverlap)
{
    size_t sets = 0;
    std::set<std::string> overlaps;
    for (const auto &[pass, set] : SheetTextsDrawn(R().scored.trace))
    {
        ++sets;
        EXPECT_GE(set.size(), 20u) << "pass " << pass;
        for (size_t a = 0; a < set.size(); ++a)
            for (size_t b = a + 1; b < set.size(); ++b)
                if (Overlap(set[a], set[b]))
                    overlaps.insert("\"" + set[a].text + "\" and \"" + set[b].text + "\"");
    }
    EXPECT_GT(sets, 0u) << "the score sheet was never drawn";
    std::string list;
    for (const std::string &o : overlaps)
        list += "\n  " + o;
    EXPECT_TRUE(overlaps.empty()) << overlaps.size() << " pairs overlap:" << list;
}

// The scored run's sheet has more rows than its frame holds and is scrolled: every text of it
// (all that start above the frame's bottom line at 648; the screen's buttons stand below the
// frame) lies between the frame's doubled top line (90 and 91) and its bottom line.
TEST_F(EndToEnd, TheScoreSheetsRowsStayInsideItsFrame)
{
    size_t sets = 0;
    std::set<std::string> outside;
    for (const auto &[pass, set] : SheetTextsDrawn(R().scored.trace))
    {
        ++sets;
        size_t inside = 0;
        for (const DrawnText &t : set)
        {
            if (t.top >= 648)
                continue;
            if (t.top < 92 || t.bottom > 648)
                outside.insert("\"" + t.text + "\" from " + std::to_string(t.top) + " to " +
                               std::to_string(t.bottom));
            else
                ++inside;
        }
        EXPECT_GE(inside, 20u) << "pass " << pass;
    }
    EXPECT_GT(sets, 0u) << "the score sheet was never drawn";
    std::string list;
    for (const std::string &o : outside)
        list += "\n  " + o;
    EXPECT_TRUE(outside.empty()) << outside.size() << " texts stand outside the frame:" << list;
}

// The mailed report reads as text: neither its HTML nor its text body holds a missing key's
// fallback, a placeholder or a key of the text table.
TEST_F(EndToEnd, TheMailedReportHoldsNoKeyAndNoPlaceholder)
{
    const Database db = ReadDatabase(R().fixtureDir + "/scores.db");
    ASSERT_EQ(db.error, "");
    ASSERT_EQ(db.mails.size(), 1u);
    const std::vector<std::string> keys = TextKeys();
    for (const auto &[name, body] : {std::pair<std::string, std::string>{"text", db.mails[0].text},
                                     {"html", StripTags(db.mails[0].html)}})
    {
        SCOPED_TRACE(name);
        std::set<std::string> faults;
        std::istringstream in(body);
        std::string line;
        while (std::getline(in, line))
        {
            const std::string fault = RawTextFault(line, keys);
            if (!fault.empty())
                faults.insert("\"" + line + "\": " + fault);
        }
        std::string list;
        for (const std::string &f : faults)
            list += "\n  " + f;
        EXPECT_TRUE(faults.empty()) << faults.size() << " lines do not read as text:" << list;
    }
}

// The same play on the Direct3D 8 back end

// The lines of each shot's firing (where from and along which line), its paths up to its first
// strike of a character (flags, place and actor; of that strike the place and the actor), and
// the casualties, as a trace shows them.
std::string ShotLines(const std::string &trace)
{
    std::string out;
    std::istringstream in(trace);
    static const std::regex kFired(R"(^pass \d+ shot \d+ fired .*$)");
    static const std::regex kPath(
        R"(^(pass \d+ shot (\d+) path \d+) flags ([0-9a-f]+) (at .* actor .*)$)");
    static const std::regex kCasualty(R"(^pass \d+ casualty .*$)");
    std::set<std::string> struckCharacter;
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, kFired) || std::regex_match(line, kCasualty))
            out += line + "\n";
        else if (std::regex_match(line, m, kPath) && !struckCharacter.count(m[2]))
        {
            constexpr uint32_t kCharacter = 0x4;
            if (std::stoul(m[3], nullptr, 16) & kCharacter)
            {
                struckCharacter.insert(m[2]);
                out += m[1].str() + " strikes a character " + m[4].str() + "\n";
            }
            else
                out += line + "\n";
        }
    return out;
}

// The scored run played on the program's default back end, Direct3D 8, to the score: both back
// ends aim alike (a shot's aim comes from the mouse counts, never from the picture), so the
// shots leave from the same place along the same lines, first strike the same actors, hurt the
// same casualties, and the server judges the run to the same score. (After a first strike of a
// skinned character the paths still go their own ways: on Direct3D 8 the second shot's bullet
// finds no exit face where it leaves the target on OpenGL, and goes on through him into the
// car. Those paths, and their wound entries, are not compared.)
TEST_F(EndToEnd, TheDirect3D8RunFiresStrikesKillsAndScoresAsTheOpenGLRun)
{
    const GameRun &gl = R().scored, &d3d = R().direct3D8;
    ASSERT_TRUE(R().direct3D8ServerStarted);
    ASSERT_EQ(d3d.exitCode, 0) << LastLine(d3d.trace) << "\n" << d3d.errors;
    EXPECT_EQ(CheckStateOrder(d3d.trace, kScoredStates), "");
    const std::string lines = ShotLines(gl.trace);
    EXPECT_EQ(ShotLines(d3d.trace), lines);
    for (int32_t shot = 1; shot <= 3; ++shot)
        EXPECT_GE(FirePass(d3d.trace, shot), 0) << "shot " << shot << " was not fired";
    EXPECT_NE(lines.find("shot 1 fired from -13.40 16.90 -15.00 along"), std::string::npos)
        << lines;

    // The records sent and the answers: the same shots and casualties, each shot's wound entries
    // before its first strike of a character judged alike (every entry of a shot that strikes
    // none), that strike on the same casualty, and the same total.
    const Database a = ReadDatabase(R().fixtureDir + "/scores.db");
    const Database b = ReadDatabase(R().direct3D8Server.dir + "/scores.db");
    ASSERT_EQ(a.error, "");
    ASSERT_EQ(b.error, "");
    const StoredRun *glRun = FindRun(a, "score");
    const StoredRun *d3dRun = FindRun(b, "score");
    ASSERT_NE(glRun, nullptr);
    ASSERT_NE(d3dRun, nullptr);
    ScoreResult glSent, d3dSent, glJudged, d3dJudged;
    const auto read = [](const std::string &body, ScoreResult *out)
    {
        const std::string bytes = RecordOf(body);
        return ScoreRecord_Read(reinterpret_cast<const uint8_t *>(bytes.data()),
                                uint32_t(bytes.size()), out);
    };
    ASSERT_EQ(read(glRun->request, &glSent), BZ_ERROR_NONE);
    ASSERT_EQ(read(d3dRun->request, &d3dSent), BZ_ERROR_NONE);
    ASSERT_EQ(read(glRun->answer, &glJudged), BZ_ERROR_NONE);
    ASSERT_EQ(read(d3dRun->answer, &d3dJudged), BZ_ERROR_NONE);
    EXPECT_EQ(d3dSent.shotsFired, 3);
    EXPECT_EQ(d3dSent.shotsFired, glSent.shotsFired);
    for (int32_t slot = 0; slot < SCORE_SLOTS; ++slot)
        EXPECT_EQ(d3dSent.casualtyState[slot], glSent.casualtyState[slot]) << "slot " << slot;
    EXPECT_EQ(d3dSent.casualtyState[0], SCORE_CASUALTY_DEAD);
    const auto character = [](const ScoreWoundEntry &e)
    {
        return e.kind == SCORE_HIT_CHARACTER || e.kind == SCORE_HIT_CHARACTER_DOWN ||
               e.kind == SCORE_HIT_EXIT_WOUND;
    };
    for (int32_t i = 0; i < SCORE_SHOTS; ++i)
    {
        SCOPED_TRACE("shot " + std::to_string(i + 1));
        const ScoreShot &x = glJudged.shots[i], &y = d3dJudged.shots[i];
        ASSERT_GE(x.used, 1);
        ASSERT_GE(y.used, 1);
        bool throughCharacter = false;
        for (int32_t j = 0; j < std::clamp(x.used, 0, SCORE_ENTRIES) && !throughCharacter; ++j)
        {
            ASSERT_LT(j, y.used);
            throughCharacter = character(x.entries[j]);
            EXPECT_EQ(character(y.entries[j]), throughCharacter) << "entry " << j;
            EXPECT_EQ(y.entries[j].slot, x.entries[j].slot) << "entry " << j;
            if (throughCharacter)
                break; // how it is judged follows where the bullet leaves the body
            EXPECT_EQ(y.entries[j].kind, x.entries[j].kind) << "entry " << j;
            EXPECT_EQ(y.entries[j].points, x.entries[j].points) << "entry " << j;
            EXPECT_EQ(y.entries[j].accuracy, x.entries[j].accuracy) << "entry " << j;
        }
        if (!throughCharacter)
        {
            EXPECT_EQ(y.used, x.used);
            EXPECT_EQ(y.shotPoints, x.shotPoints);
        }
        EXPECT_EQ(y.timingPoints, x.timingPoints);
    }
    // The random numbers a bullet draws inside a body are the same on both back ends, so every
    // shot goes on alike after it strikes a character: each wound entry to where it lodges
    // (shot 2 enters the target's head, leaves it and lodges in the scenery).
    for (int32_t i = 0; i < SCORE_SHOTS; ++i)
    {
        SCOPED_TRACE("shot " + std::to_string(i + 1) + " whole");
        const ScoreShot &x = glJudged.shots[i], &y = d3dJudged.shots[i];
        ASSERT_EQ(y.used, x.used);
        for (int32_t j = 0; j < std::clamp(x.used, 0, SCORE_ENTRIES); ++j)
        {
            EXPECT_EQ(y.entries[j].kind, x.entries[j].kind) << "entry " << j;
            EXPECT_EQ(y.entries[j].slot, x.entries[j].slot) << "entry " << j;
            EXPECT_EQ(y.entries[j].points, x.entries[j].points) << "entry " << j;
            EXPECT_EQ(y.entries[j].accuracy, x.entries[j].accuracy) << "entry " << j;
        }
        EXPECT_EQ(y.shotPoints, x.shotPoints);
    }
    {
        const ScoreShot &two = glJudged.shots[1];
        ASSERT_GE(two.used, 3);
        EXPECT_EQ(two.entries[1].kind, SCORE_HIT_EXIT_WOUND);
    }
    EXPECT_EQ(d3dJudged.casualtyScore, glJudged.casualtyScore);
    EXPECT_EQ(d3dJudged.rating, glJudged.rating);
    EXPECT_EQ(d3dJudged.ratingPossible, glJudged.ratingPossible);
    EXPECT_GT(d3dJudged.rating, 0);
    // The game took the answer: its kept totals are the judged score.
    char line[64];
    std::snprintf(line, sizeof line, " kept totals %d of %d\n", d3dJudged.rating,
                  d3dJudged.ratingPossible);
    EXPECT_NE(d3d.trace.find(line), std::string::npos) << "the trace holds no \"" << line << "\"";
}
} // namespace
