// The seams and hook tables as the running game has them: the program started as `tolvane`
// starts it (its developer options, the sample square, the real services, a scripted player who
// starts a run), and once the event plays every function slot of every record the game and the
// engine define is read back: the game's seams and tables (whatever their names), the engine's
// hook records that the game or the engine's start fills. A slot that is null, or that holds a
// function that does nothing (an empty body, one that only returns or stores constants, throws
// away what it reads, or only calls functions that do nothing; a lambda's or a header's alike),
// is a step the game never takes: the test names it, unless its record and slot stand in the
// short list below with the reason it is left so.
//
// The records and functions are found in the program's own symbol table, the records' slots are
// laid out from their types as the sources declare them (and checked against the records' sizes
// in the program), and the functions' bodies are read from the sources, so a seam added later
// with a null or do-nothing filler fails here without being registered anywhere.
#include "SeamReader.h"

#include "game/common/GameServices.h"
#include "game/common/GameState.h"
#include "game/script/ScriptActors.h"
#include "game/shell/DevOptions.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Startup.h"
#include "game/view/GameSound.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Slots the program leaves null or without effect on purpose: the record, the slot ("[*]" stands
// for any row of a table), and why.
struct LeftAlone
{
    const char *record;
    const char *slot;
    const char *reason;
};
constexpr const char kServicesCopy[] = "the developer options' copy of the services table";
constexpr const char kGlHasNoStep[] =
    "the OpenGL back end has no step of its own there (the slot serves the Direct3D 8 one)";
constexpr const char kOptionalEngineHook[] =
    "an application's optional hook: the engine does without it, and no step of the game sets it";
const LeftAlone kLeftAlone[] = {
    // The game's records.
    {"gGameInput", "hooks.resultView",
     "the result view's hook: the schematic view it would show is defined nowhere"},
    {"gGameServices", "burstUpdate",
     "the burst effect's updates: nothing in the program spawns a burst, so there is none to move"},
    {"gGameServices", "burstUpdateSpin", "the burst effect's spin: likewise"},
    {"gGameDev", "original.burstUpdate", kServicesCopy},
    {"gGameDev", "original.burstUpdateSpin", kServicesCopy},
    {"gGameRunCalls", "scriptHeld",
     "the script's hold that delays the end of a disturbed run: named there, defined nowhere, so "
     "never active"},
    {"gActiveItems", "callbacks.effects[4].function",
     "\"ITEM_SWING\" returns the state it is given and does nothing else"},
    {"gActiveItems", "effects[*].callback",
     "a sound effect has no callback, and an \"ITEM_SWING\" effect's does nothing"},
    {"gActiveItems", "items[*].activate", "an item without \"<ACTIVATE>\" has no activation"},
    {"gActiveItems", "triggers[*].check",
     "only a \"LIMIT\" trigger named with a check callback has one"},
    {"gAccessories", "types[*].dynamicsCallback",
     "only a type with \"<dynamics_call_back>\" has a dynamics callback"},
    {"gFrontEndScripts", "work[*].draw", "an element without a draw callback is drawn by its kind"},
    {"gFrontEndScripts", "work[*].action.callback", "an element without an action chooses nothing"},
    {"gFrontEndScripts", "work[*].controls[*]", "an element answers only the controls it names"},
    {"gGameFlow", "trace", "the flow's trace: set only by the developer option that asks for it"},
    {"gHud", "eventTime", "a test's stand-in for the event clock: none takes the game's own"},
    {"gShot", "realShow", "the frame's real show, kept only while a screenshot is armed"},
    {"gGameMechanicsWorld", "setFloatTuning",
     "the physics has no float tuning value of its own to take the game's"},
    {"gGamePhysicsHooks", "world.setFloatTuning", "the same slot, copied into the hooks in use"},
    {"kOptions", "[5].target",
     "\"-openGL\" chooses the renderer in the option reader itself; it stores no value"},
    // The engine's hook records.
    {"bzgImage_preLoadHook", "", kOptionalEngineHook},
    {"bzgImage_missingHook", "", kOptionalEngineHook},
    {"bzgImage_loadedHook", "", kOptionalEngineHook},
    {"bzgLoadingCallback", "", kOptionalEngineHook},
    {"bzgMaterial_missingHook", "", kOptionalEngineHook},
    {"bzgModel_missingHook", "", kOptionalEngineHook},
    {"bzgTextDrawnHook", "", "set only by the developer option that records the texts drawn"},
    {"bzgModel_materialHook", "",
     "set while the level loads, and by the settings when the texture size asks for reduced "
     "materials"},
    {"bzgModel_mdxLoader", "", "the Direct3D 8 back end's model reader; OpenGL has none"},
    {"bzgMaterial_releaseBackEnd", "",
     "the OpenGL back end hangs nothing on a material that needs releasing"},
    {"bzgPhysWorld", "reference", "empty takes the zero vector as the rest test's reference"},
    {"bzgVehicleServices", "bodyBox", "empty takes the model boxes of the car's body lumps"},
    {"bzgVehicleServices", "modelCheckSum", "empty takes the vehicle shapes' own checksum"},
    {"bzgRendererProbes", "directXVersion", "this platform has no DirectX: the probe reports none"},
    {"bzgRendererProbes", "systemVersion", "this platform reports no system version"},
    {"bzgRenderTable", "PDBeginScene", kGlHasNoStep},
    {"bzgRenderTable", "PDEndScene", kGlHasNoStep},
    {"bzgRenderTable", "PDCreate2DBuffers", kGlHasNoStep},
    {"bzgRenderTable", "PDRelease2DBuffers", kGlHasNoStep},
    {"bzgRenderTable", "PDCreateDeviceBuffers", kGlHasNoStep},
    {"bzgRenderTable", "PDReleaseDeviceBuffers", kGlHasNoStep},
    {"bzgRenderTable", "PDCreateDisplayInterface", kGlHasNoStep},
    {"bzgRenderTable", "PDDebugDrawFormSolid", kGlHasNoStep},
    {"bzgRenderTable", "PDDisableFog", kGlHasNoStep},
    {"bzgRenderTable", "PDSetFog", kGlHasNoStep},
    {"bzgRenderTable", "PDDraw2DBox", kGlHasNoStep},
    {"bzgRenderTable", "PDDrawIndexedOnce", kGlHasNoStep},
    {"bzgRenderTable", "PDDrawLineList", kGlHasNoStep},
    {"bzgRenderTable", "PDDrawScreenImage", kGlHasNoStep},
    {"bzgRenderTable", "PDDrawMaterialLabel", kGlHasNoStep},
    {"bzgRenderTable", "PDEndItemDraw", kGlHasNoStep},
    {"bzgRenderTable", "PDGetDriverName",
     "OpenGL's driver name is a constant text, and nothing calls the slot"},
    {"bzgRenderTable", "PDGetEffectParams", kGlHasNoStep},
    {"bzgRenderTable", "PDSetEffectParams", kGlHasNoStep},
    {"bzgRenderTable", "PDGetImgMapPalette", kGlHasNoStep},
    {"bzgRenderTable", "PDGetImgMapPixelIndex", kGlHasNoStep},
    {"bzgRenderTable", "PDGetTextureMemory", kGlHasNoStep},
    {"bzgRenderTable", "PDInitEmitterData", kGlHasNoStep},
    {"bzgRenderTable", "PDReleaseEmitterData", kGlHasNoStep},
    {"bzgRenderTable", "PDInitImageResources", kGlHasNoStep},
    {"bzgRenderTable", "PDReleaseImageResources", kGlHasNoStep},
    {"bzgRenderTable", "PDMakeImgMapMipMaps", kGlHasNoStep},
    {"bzgRenderTable", "PDMaterialCreated", kGlHasNoStep},
    {"bzgRenderTable", "PDNote2DViewport", kGlHasNoStep},
    {"bzgRenderTable", "PDViewportCreated", kGlHasNoStep},
    {"bzgRenderTable", "PDPreShutdownDisplay", kGlHasNoStep},
    {"bzgRenderTable", "PDPreStartup", kGlHasNoStep},
    {"bzgRenderTable", "PDPrepareSprites", kGlHasNoStep},
    {"bzgRenderTable", "PDRefreshImgMapPixels", kGlHasNoStep},
    {"bzgRenderTable", "PDReleaseHardwareData", kGlHasNoStep},
    {"bzgRenderTable", "PDResetGammaRamp", kGlHasNoStep},
    {"bzgRenderTable", "PDSetFrameShaderConstants", kGlHasNoStep},
    {"bzgRenderTable", "PDSetObjectLighting", kGlHasNoStep},
    {"bzgRenderTable", "PDSetupGlowTarget", kGlHasNoStep},
    {"bzgRenderTable", "PDSetupMaterialPass", kGlHasNoStep},
    {"bzgRenderTable", "PDUnlockLineVertices", kGlHasNoStep},
    {"bzgRenderTable", "PDReserved01", "a reserved slot: no step is defined for it"},
    {"bzgRenderTable", "PDReserved28", "a reserved slot: no step is defined for it"},
    {"bzgRenderTable", "PDReserved29", "a reserved slot: no step is defined for it"},
    {"bzgRenderTable", "PDReserved81", "a reserved slot: no step is defined for it"},
    {"bzgRenderTable", "PDReserved92", "a reserved slot: no step is defined for it"},
};

// A slot's name against a name of the list, where "[*]" stands for any row.
bool SlotMatches(const std::string &pattern, const std::string &slot)
{
    size_t p = 0, s = 0;
    while (p < pattern.size() && s < slot.size())
    {
        if (pattern.compare(p, 3, "[*]") == 0 && slot[s] == '[')
        {
            const size_t close = slot.find(']', s);
            if (close == std::string::npos)
                return false;
            p += 3;
            s = close + 1;
            continue;
        }
        if (pattern[p++] != slot[s++])
            return false;
    }
    return p == pattern.size() && s == slot.size();
}

// What the guard names in the records as they stand: one line per slot or record.
std::vector<std::string> Findings(seam::Reader &reader)
{
    std::vector<seam::Entry> entries;
    std::vector<seam::Unreadable> unreadable;
    reader.ReadRecords({"game/"}, false, &entries, &unreadable);
    reader.ReadRecords({"engine/"}, true, &entries, &unreadable);
    std::vector<std::string> found;
    for (const seam::Unreadable &u : unreadable)
        found.push_back(u.record + ": " + u.why);
    std::set<std::pair<std::string, std::string>> seen;
    for (const seam::Entry &e : entries)
    {
        // A default is what a live copy starts from; the copy is what the program runs.
        if (e.record.ends_with("Default"))
            continue;
        const std::string where =
            e.record + (e.slot.empty() || e.slot[0] == '[' ? "" : ".") + e.slot;
        const LeftAlone *named = nullptr;
        for (const LeftAlone &l : kLeftAlone)
            if (e.record == l.record && SlotMatches(l.slot, e.slot))
                named = &l;
        if (named)
            seen.insert({named->record, named->slot});
        const bool idle = !e.function || e.verdict == seam::Verdict::DoesNothing;
        if (!e.function && !named)
            found.push_back(where + ": null");
        else if (e.verdict == seam::Verdict::DoesNothing && !named)
            found.push_back(where + ": " + e.functionName + " does nothing");
        else if (e.verdict == seam::Verdict::Unread)
            found.push_back(where + ": " + e.functionName + " was not read");
        else if (named && !idle && std::string(named->slot).find("[*]") == std::string::npos)
            found.push_back(where + ": left alone, but holds " + e.functionName);
    }
    for (const LeftAlone &l : kLeftAlone)
        if (!seen.count({l.record, l.slot}) && std::string(l.slot).find("[*]") == std::string::npos)
            found.push_back(std::string(l.record) + " " + l.slot +
                            ": left alone, but no such slot");
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

// ---- The program, started as tolvane starts it ----

// The scored run's opening: the menu's "Forensic run", then Return on the briefing; the event
// plays from pass 122.
constexpr const char *kStartARun = "70 move -2000 -2000\n"
                                   "71 move 512 320\n"
                                   "75 button 0 down\n"
                                   "77 button 0 up\n"
                                   "120 key PC_RETURN down\n"
                                   "122 key PC_RETURN up\n";
constexpr int32_t kCheckPass = 160;

void (*gDevPass)(GameContext *) = nullptr;

// A film camera view that answers "no" whatever the replay shows: a filler that does nothing,
// though it reads a record (and throws the value away) and calls a function (that does nothing).
int32_t NoFilmCamera()
{
    return 0;
}

int32_t PlantedFilmCameraView()
{
    (void)gGameLoop.passes;
    return NoFilmCamera();
}

std::string Joined(const std::vector<std::string> &entries)
{
    std::string out;
    for (const std::string &entry : entries)
        out += (out.empty() ? "" : "; ") + entry;
    return out;
}

// Once the event plays: the records as the program runs them, then with faults planted: a slot
// put back to a function that does nothing (one written here, one a module's own default, one
// a lambda), a null slot, a function left alone in one slot put in another, and an engine hook
// put back to what it holds before the engine's start.
void CheckWhilePlaying(GameContext *context)
{
    gDevPass(context);
    if (gGameLoop.passes < kCheckPass)
        return;
    if (*gGameShell.state != GAME_STATE_PLAY)
    {
        std::fprintf(stderr, "seam guard: the run did not start (state %d at pass %d)\n",
                     *gGameShell.state, gGameLoop.passes);
        std::_Exit(2);
    }
    const char *top = std::getenv("TOLVANE_SOURCE_DIR");
    seam::Reader reader(top ? top : "");
    if (!reader.Ready())
    {
        std::fprintf(stderr, "seam guard: no symbol table or no sources to read\n");
        std::_Exit(2);
    }
    const std::vector<std::string> live = Findings(reader);
    for (const std::string &entry : live)
        std::fprintf(stderr, "seam guard: %s\n", entry.c_str());
    std::fprintf(stderr, "seam guard: live records: %zu found\n", live.size());
    gGameSoundWorld.filmCameraView = PlantedFilmCameraView;
    gScriptPersonCalls.keyTest = gScriptPersonCallsDefault.keyTest;
    gGameServices.seedRandom = nullptr;
    gGameServices.soundUpdateAmbient = gGameServices.burstUpdate;
    gGameServices.setMasterVolume = [](float) {};
    bzgPhysWorld.gravity = nullptr;
    std::vector<std::string> planted;
    for (const std::string &entry : Findings(reader))
        if (std::find(live.begin(), live.end(), entry) == live.end())
            planted.push_back(entry);
    std::fprintf(stderr, "seam guard: planted: %s\n", Joined(planted).c_str());
    std::fflush(stderr);
    std::_Exit(0);
}

[[noreturn]] void PlayAndCheck()
{
    const std::string dir = fs::temp_directory_path() / ("seam_guard_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const std::string script = dir + "/input.txt";
    std::ofstream(script) << kStartARun;
    fs::copy_file(std::string(TOLVANE_SAMPLE_DATA) + "/registry.dat", dir + "/registry.dat",
                  fs::copy_options::overwrite_existing);
    setenv("TOLVANE_REGISTRY_FILE", (dir + "/registry.dat").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const std::string frames = std::to_string(kCheckPass + 10);
    const char *argv[] = {"--root",
                          TOLVANE_SAMPLE_DATA,
                          "-openGL",
                          "--frame-ms",
                          "33",
                          "--random-start",
                          "7",
                          "--input-script",
                          script.c_str(),
                          "--max-frames",
                          frames.c_str(),
                          "--score-server",
                          "http://127.0.0.1:9/"};
    static GameDevOptions options;
    if (Game_ParseDevOptions(static_cast<int32_t>(std::size(argv)), argv, &options) != 0 ||
        Game_ApplyDevOptions(&options) != 0)
    {
        std::fprintf(stderr, "seam guard: the options were refused\n");
        std::_Exit(2);
    }
    gDevPass = gGameLoop.passHook;
    gGameLoop.passHook = CheckWhilePlaying;
    Game_Main(options.commandLine);
    std::fprintf(stderr, "seam guard: the program ended before pass %d\n", kCheckPass);
    std::_Exit(2);
}

class SeamGuardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_X_DISPLAY();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

// One run of the program (it starts afresh in a child) for both halves: no slot of the running
// program is null or does nothing but those left so on purpose, and each planted fault is named.
TEST_F(SeamGuardTest, EveryEntryOfTheRunningGameDoesItsStepAndEachPlantedFaultIsNamed)
{
    EXPECT_EXIT(PlayAndCheck(), ::testing::ExitedWithCode(0),
                "live records: 0 found\n"
                "seam guard: planted: "
                "bzgPhysWorld\\.gravity: null; "
                "gGameServices\\.seedRandom: null; "
                "gGameServices\\.setMasterVolume: CheckWhilePlaying\\(GameContext\\*\\)::"
                "\\{lambda\\(float\\)#1\\}::_FUN\\(float\\) does nothing; "
                "gGameServices\\.soundUpdateAmbient: Burst_Update\\(float, float\\) does nothing; "
                "gGameSoundWorld\\.filmCameraView: PlantedFilmCameraView\\(\\) does nothing; "
                "gScriptPersonCalls\\.keyTest: KeyTestWithoutCharacters\\(int, float\\) does "
                "nothing\n");
}

// The game reaches whichever back end is installed only through the renderer table and the
// engine's display: no source of the game includes a back end's header or names a back end's
// function or record (DX8_ and OGL_ functions, bzgDX8 and bzgOGL records).
TEST(SeamGuardSources, NoSourceOfTheGameNamesABackEnd)
{
    const char *top = std::getenv("TOLVANE_SOURCE_DIR");
    ASSERT_NE(top, nullptr) << "TOLVANE_SOURCE_DIR names the source tree";
    const std::regex named(R"(#\s*include\s*"backends/|\b(DX8|OGL)_\w|\bbzg(DX8|OGL)\w)");
    int32_t files = 0;
    std::vector<std::string> found;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(fs::path(top) / "game"))
    {
        const std::string ext = e.path().extension().string();
        if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h"))
            continue;
        ++files;
        std::ifstream in(e.path());
        std::string line;
        for (int32_t n = 1; std::getline(in, line); ++n)
            if ((line.find("DX8") != std::string::npos || line.find("OGL") != std::string::npos ||
                 line.find("backends/") != std::string::npos) &&
                std::regex_search(line, named))
                found.push_back(fs::relative(e.path(), top).string() + ":" + std::to_string(n) +
                                ": " + line);
    }
    EXPECT_GT(files, 100);
    EXPECT_TRUE(found.empty()) << Joined(found);
}

// The body reader on a few shapes of body: alone, and resolving the functions it calls.
TEST(SeamGuardBodies, EmptyAndConstantBodiesDoNothingAndAnyWorkDoes)
{
    const struct
    {
        const char *body;
        bool idle;
    } cases[] = {
        {"", true},
        {" return 0; ", true},
        {"return nullptr;", true},
        {"return -1.0f;", true},
        {"*info = {0, 0, \"\", -1};", true},
        {"(void)actor;", true},
        {"return test == 1 || test == 2 ? 0 : 1;", true}, // from its arguments alone
        {"return Scripting_Find(actor);", false},
        {"gShots.count = 0;", false},
        {"*out = actor->flags;", false},
        {"return *gGameShell.state;", false},
        {"static int32_t n = 0; return ++n;", false},
        {"return camera.lump;", false},
        {"return \"a.b()\";", true}, // the words of a string are no calls
        {"*out = static_cast<const Contact *>(records)[i];", false},
        {"return *value;", false},
        // What is read and thrown away is no work.
        {"(void)context->flags; (void)gGameLoop.passes;", true},
        {"static_cast<void>(actor->lump); return 0;", true},
        {"(void)context; context->flags = 1;", false},
        {"return std::max(a, b);", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(seam::DoesNothing(seam::Tokenize(c.body), nullptr), c.idle)
            << "\"" << c.body << "\"";
}

// Functions and lambdas found by name in sources, their calls followed.
TEST(SeamGuardBodies, ACallToAFunctionThatDoesNothingIsNoWorkAndLambdasAreRead)
{
    seam::Sources sources;
    sources.files["game/a/A.cpp"] = seam::Tokenize(
        "int32_t NoFlags(int32_t) // none\n{\n    return 0;\n}\n"
        "const T gT = {NoFlags(1), Other};\n"
        "int32_t Flags(int32_t k) { return k * 2 + gCount; }\n"
        "int32_t OnlyNoFlags(int32_t k) { return NoFlags(k); }\n"
        "int32_t ThroughFlags(int32_t k) { return Flags(k); }\n"
        "void Both() { auto a = [](int32_t) {}; auto b = [](int32_t k) { gCount = k; }; }\n");
    sources.files["game/a/A.h"] =
        seam::Tokenize("inline int32_t InHeader(int32_t) { return 1; }\n");
    seam::Reader reader(std::move(sources));
    const struct
    {
        const char *name;
        seam::Verdict verdict;
    } names[] = {
        {"NoFlags", seam::Verdict::DoesNothing},     {"Flags", seam::Verdict::Works},
        {"OnlyNoFlags", seam::Verdict::DoesNothing}, {"ThroughFlags", seam::Verdict::Works},
        {"InHeader", seam::Verdict::DoesNothing},    {"Elsewhere", seam::Verdict::Outside},
    };
    for (const auto &n : names)
        EXPECT_EQ(reader.JudgeName(n.name, ""), n.verdict) << n.name;
    seam::Symbol first, second;
    first.name = "Both()::{lambda(int)#1}::_FUN(int)";
    second.name = "Both()::{lambda(int)#2}::_FUN(int)";
    EXPECT_EQ(reader.Judge(first), seam::Verdict::DoesNothing);
    EXPECT_EQ(reader.Judge(second), seam::Verdict::Works);
}

// Records laid out from their declarations: the offsets and names of their function slots.
TEST(SeamGuardLayouts, FunctionSlotsAreFoundAtTheirOffsetsPastOtherMembers)
{
    seam::Sources sources;
    sources.files["game/a/R.h"] =
        seam::Tokenize("#define COUNT 2\n"
                       "typedef void (*Hook)(int);\n"
                       "typedef int32_t Fn(float);\n"
                       "struct Inner { uint8_t flag; void (*draw)(); };\n"
                       "enum Small : uint8_t { A, B };\n"
                       "struct Record\n{\n"
                       "    int32_t count;     // 0\n"
                       "    Hook hooks[COUNT]; // 8, 16\n"
                       "    Small small;       // 24\n"
                       "    Inner inner[2];    // 32 (draw at 40), 48 (draw at 56)\n"
                       "    float x, y;        // 64, 68\n"
                       "    Fn *answer;        // 72\n"
                       "    const char *name;  // 80\n"
                       "    int32_t Count() const { return count; }\n"
                       "};\n");
    seam::Reader reader(std::move(sources));
    const seam::Layout layout = reader.LayoutOf("Record", "game/a/R.h");
    ASSERT_EQ(layout.error, "");
    EXPECT_EQ(layout.size, 88u);
    std::vector<std::pair<uint64_t, std::string>> slots;
    for (const seam::Slot &slot : layout.slots)
        slots.push_back({slot.offset, slot.name});
    const std::vector<std::pair<uint64_t, std::string>> expected = {{8, "hooks[0]"},
                                                                    {16, "hooks[1]"},
                                                                    {40, "inner[0].draw"},
                                                                    {56, "inner[1].draw"},
                                                                    {72, "answer"}};
    EXPECT_EQ(slots, expected);
}
} // namespace
