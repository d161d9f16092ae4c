// The start-up order of the engine and the game's modules, seen through recording services.
#include "core/Error.h"
#include "game/shell/Startup.h"
#include "game/characters/RagDoll.h"

#include "GameTestSupport.h"
#include "RegistryStore.h"
#include "device/RenderTable.h"
#include "dynamics/Dynamics.h"
#include "game/shell/GameServices.h"
#include "game/shell/RenderDriver.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "core/Memory.h"
#include "models/ImgMap.h"
#include "device/ViewportRecord.h"
#include "models/Material.h"
#include "scene/Flare.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/Path.h"
#include "pc/PcSystem.h"
#include "pc/PcGL.h"
#include "pc/PcWindow.h"
#include "pc/d3d8/D3d8.h"
#include "render/DebugDraw.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/ReplayPanel.h"
#include "console/Console.h"
#include "sound/Sound.h"
#include "support/BackEndSwitch.h"
#include "support/ConsoleCapture.h"
#include "support/RenderTableRecorder.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <GL/gl.h>
#include <SDL.h>

namespace
{
class StartupTest : public GameFrameTest
{
protected:
    void TearDown() override
    {
        bz_SetShutdownFunction(nullptr);
        GameFrameTest::TearDown();
    }
};

TEST_F(StartupTest, EngineThenGameInTheirOrderWithTheFirstRunLast)
{
    gGameSettings.reg.initState = 0;
    Game_StartEngine();
    Game_InitGame();
    const std::vector<std::string> expected = {
        "initEngine(0)",
        "seedRandom",
        "setTextureFolders(data\\Textures)",
        "mountArchives(core/d/d/d,oruprofile.txt,hires/d/d/d)",
        "loadTextTable",
        "readProfile",
        "renderInit",
        "frontEndInit",
        "loadControls",
        "setupPhysicsHooks",
        "registerModuleDebug",
        "initImpacts",
        "registerActorDebug",
        "setMasterVolume(1)",
        "setWaveStreamVolume(0)",
        "loadSoundBanks",
        "replayStart(3,32768,5000000)",
        "createReplayDiagnostics(170,84)",
        "registerAccessoryDebug",
        "renderBenchmark",
        "writeSettings",
    };
    EXPECT_EQ(TakeLog(), expected);
    // The measurement set bits 2 and 3 and gave both complexities its level.
    EXPECT_EQ(gGameSettings.reg.initState, 4 | 8);
    EXPECT_EQ(gGameSettings.reg.environmentComplexity, 2);
    EXPECT_EQ(gGameSettings.reg.motorcadeComplexity, 2);
}

TEST_F(StartupTest, AMeasuredMachineIsNotMeasuredAgainAndSampleRatesPassOnlyWhenGiven)
{
    gGameSettings.reg.initState = 4 | 2;
    gGameSettings.fixedFrameRate = 25;
    gGameSettings.maxSampleRate = 22050;
    Game_StartEngine();
    Game_InitGame();
    const std::vector<std::string> log = TakeLog();
    EXPECT_EQ(log.front(), "initEngine(25)");
    EXPECT_EQ(std::count(log.begin(), log.end(), "renderBenchmark"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "writeSettings"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "setSampleRates(0,22050)"), 1);
    EXPECT_EQ(log.back(), "registerAccessoryDebug");
}

// The real services of steps 5 and 6 reach the sound layer: a non-zero rate of the command
// line replaces its minimum or maximum sample rate, a zero one leaves it; the master volume
// is the layer's own.
TEST_F(StartupTest, TheSampleRatesAndTheMasterVolumeReachTheSoundLayer)
{
    const uint32_t savedMinimum = bz_Sound_GetMinSampleRate();
    const uint32_t savedMaximum = bz_Sound_GetMaxSampleRate();
    const float savedVolume = bz_Sound_GetMasterVolume();
    bz_Sound_SetMinSampleRate(100);
    bz_Sound_SetMaxSampleRate(200000);
    gGameServicesDefault.setSampleRates(0, 22050);
    EXPECT_EQ(bz_Sound_GetMinSampleRate(), 100u);
    EXPECT_EQ(bz_Sound_GetMaxSampleRate(), 22050u);
    gGameServicesDefault.setSampleRates(11025, 0);
    EXPECT_EQ(bz_Sound_GetMinSampleRate(), 11025u);
    EXPECT_EQ(bz_Sound_GetMaxSampleRate(), 22050u);
    bz_Sound_SetMasterVolume(0.25f);
    gGameServicesDefault.setMasterVolume(1.0f);
    EXPECT_FLOAT_EQ(bz_Sound_GetMasterVolume(), 1.0f);
    gGameServicesDefault.setMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(bz_Sound_GetMasterVolume(), 0.5f);
    bz_Sound_SetMinSampleRate(savedMinimum);
    bz_Sound_SetMaxSampleRate(savedMaximum);
    bz_Sound_SetMasterVolume(savedVolume);
}

// The engine's start copies "data\Textures" into both texture paths, each ending in a
// backslash: image maps and materials are both looked for in that folder first.
TEST_F(StartupTest, TheTextureFolderIsTheImageAndTheMaterialFolder)
{
    char savedImages[BZ_IMGMAP_FOLDER_SIZE];
    char savedMaterials[BZ_MATERIAL_FOLDER_SIZE];
    bz_SetImgMapFolder(savedImages, nullptr);
    bz_SetMaterialFolder(savedMaterials, nullptr);
    gGameServicesDefault.setTextureFolders("data\\Textures");
    EXPECT_STREQ(bzgImage_folder, "data\\Textures\\");
    EXPECT_STREQ(bzgMaterial_folder, "data\\Textures\\");
    EXPECT_STREQ(MaterialFolderPath("Props\\Chair"), "data\\Textures\\Chair");
    bz_SetImgMapFolder(nullptr, savedImages);
    bz_SetMaterialFolder(nullptr, savedMaterials);
}

// A run's start clears the message pump's total of long inactive waits.
TEST_F(StartupTest, TheRunsStartClearsTheWindowsInactiveTime)
{
    bzgLostTime = 1234;
    gGameServicesDefault.clearInactiveTime();
    EXPECT_EQ(bzgLostTime, 0u);
}

// The game's start makes the replay's diagnostics image and leaves the timing panel off; the
// console's bz_ShowAR later turns the panel on in that image, so that one image map
// "AR_Diagnostics" of 170 x 84 stands, in the format the panel has when it makes its own, and
// bz_HideAR lets it go.
TEST_F(StartupTest, TheTimingPanelTurnedOnAfterTheStartUsesTheImageTheStartMade)
{
    const auto images = []
    {
        int32_t n = 0;
        for (bz_IMGMAP *image = bzgImage_list; image; image = image->next)
            n += image->name && std::string(image->name) == "AR_Diagnostics";
        return n;
    };
    ASSERT_EQ(images(), 0);
    ASSERT_EQ(bz_Replay_GetTimingPanel(), nullptr);
    bz_Console_ExecLine("DEBUG");
    bz_Console_ExecLine("bz_ShowAR");
    ASSERT_NE(bz_Replay_GetTimingPanel(), nullptr);
    const uint8_t panelFormat = bz_Replay_GetTimingPanel()->format;
    bz_Console_ExecLine("bz_HideAR");
    ASSERT_EQ(images(), 0);

    gGameSettings.reg.initState = 4;
    gGameServices.createReplayDiagnostics = gGameServicesDefault.createReplayDiagnostics;
    Game_InitGame();
    bz_IMGMAP *image = bz_FindImgMap("AR_Diagnostics");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 170);
    EXPECT_EQ(image->height, 84);
    EXPECT_EQ(image->format, panelFormat);
    EXPECT_EQ(bz_Replay_GetTimingPanel(), nullptr);

    bz_Console_ExecLine("bz_ShowAR");
    EXPECT_EQ(bz_Replay_GetTimingPanel(), image);
    EXPECT_EQ(images(), 1);
    bz_Console_ExecLine("bz_HideAR");
    EXPECT_EQ(bz_Replay_GetTimingPanel(), nullptr);
    EXPECT_EQ(images(), 0);
    if (bz_IMGMAP *left = bz_FindImgMap("AR_Diagnostics"))
        bz_ReleaseImgMap(left);
}

TEST_F(StartupTest, AFailedEngineStartIsReportedUnderERROR)
{
    KeepAlive keep;
    gGameServices.initEngine = [](float) { return 14; };
    const uint32_t before = bz_Error_ReportCount();
    Game_StartEngine();
    ASSERT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "ERROR");
    EXPECT_EQ(std::string(bz_Error_LastReportText()), "Out of memory for operation\nInit 353");
}

TEST_F(StartupTest, AFailedVideoModeShutsDownAndExitsNonZero)
{
    world_.renderInitCode = 9;
    try
    {
        Game_InitGame();
        FAIL() << "the start carried on";
    }
    catch (const GameExited &e)
    {
        EXPECT_NE(e.code, 0);
    }
    const std::vector<std::string> expected = {"readProfile", "renderInit", "shutdown", "exit(2)"};
    EXPECT_EQ(TakeLog(), expected);
}
} // namespace

namespace
{
TEST_F(StartupTest, TheEntryReadsTheLineStartsEverythingAndLoopsUntilTheExitState)
{
    ScopedRegistryStore store;
    PDRenderFunctionTable savedTable = bzgRenderTable;
    // The third pass asks for the exit.
    gGameLoop.passHook = [](GameContext *)
    {
        if (gGameLoop.passes == 3)
            Game_RequestExit();
    };
    try
    {
        Game_Main("-w 640 -openGL -set_fps 30");
        FAIL() << "the main loop returned";
    }
    catch (const GameExited &e)
    {
        EXPECT_EQ(e.code, 0);
    }
    gGameLoop.passHook = nullptr;
    bzgRenderTable = savedTable;
    EXPECT_STREQ(Game_GetCommandLine(), "-w 640 -openGL -set_fps 30");
    EXPECT_EQ(gGameSettings.reg.width, 640);
    EXPECT_EQ(gGameSettings.reg.api, 2);
    const std::vector<std::string> log = TakeLog();
    ASSERT_GE(log.size(), 4u);
    // The settings are applied (music on), then the engine starts with the fixed frame rate.
    EXPECT_EQ(log[0], "setMusicVolume(1)");
    EXPECT_EQ(log[1], "initEngine(30)");
    const std::vector<std::string> tail(log.end() - 5, log.end());
    const std::vector<std::string> expected = {"inputPoll", "inputUpdate", "freeTextTable",
                                               "shutdown", "exit(0)"};
    EXPECT_EQ(tail, expected);
    EXPECT_EQ(gGameLoop.passes, 3); // the exit state ran in the pass that asked for it
}

// A first run on a machine whose registry holds nothing: every value is its built-in default,
// whatever the words held before the program started, but for the two detail levels, which the
// first run's measurement of the machine chooses.
TEST_F(StartupTest, AnEmptyRegistryLeavesEveryBuiltInDefault)
{
    ScopedRegistryStore store;
    PDRenderFunctionTable savedTable = bzgRenderTable;
    std::memset(&gGameSettings.reg, 0, sizeof gGameSettings.reg);
    gGameSettings.fieldOfView = 0.0f;
    gGameLoop.passHook = [](GameContext *) { Game_RequestExit(); };
    try
    {
        Game_Main("");
        FAIL() << "the main loop returned";
    }
    catch (const GameExited &)
    {
    }
    gGameLoop.passHook = nullptr;
    bzgRenderTable = savedTable;
    const GameRegistryValues &r = gGameSettings.reg;
    const int32_t expected[][2] = {
        {r.width, 1024},         {r.height, 768},     {r.bits, 32},
        {r.noVsync, 0},          {r.prerender, 0},    {r.refreshRate, -1},
        {r.textureSize, 2048},   {r.blood, 1},        {r.music, 1},
        {r.ambient, 1},          {r.psychoLevel, 0},  {r.api, 0},
        {r.invertMouse, 0},      {r.particlesOff, 0}, {r.enhancedVisualsOff, 0},
        {r.vehicleShadowsOff, 0}};
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(expected[i][0], expected[i][1]) << "value " << i;
    EXPECT_FLOAT_EQ(gGameSettings.fieldOfView, 90.0f);
}
} // namespace

namespace
{
// The engine started, the game's video mode set and everything shut down again under one back
// end, in a program of its own (the engine starts afresh), its renderer table recorded: the
// calls of the renderer's start-up, display and shut-down slots in their order.
// The engine started and the game's video mode set under one back end, as the program starts
// them, its renderer table recorded.
// With record false the table is left as the back end filled it; settings, when given, change
// the settings after they are reset.
void StartRendered(bool direct3D, bool record = true, void (*settings)() = nullptr)
{
    InstallBackEnd(direct3D);
    if (record)
        RecordRenderTable();
    GameServices services = gGameServicesDefault;
    services.mountArchives = [](const char *, const char *, const char *) {};
    services.loadTextTable = [] {};
    gGameServices = services;
    Game_ResetSettings();
    if (settings)
        settings();
    // The test program's start left the dynamics standing on the memory the engine's start
    // now takes back.
    bz_Dynamics_Shutdown();
    Game_StartEngine();
    // The engine's start opened the material library: its "Default" material, grey 0xFFA0A0A0
    // and marked 0x40000001, stands first in the list until shut-down.
    const bzMaterial *fallback = bz_GetDefaultMaterial();
    EXPECT_NE(fallback, nullptr);
    if (fallback)
    {
        EXPECT_EQ(bz_FindMaterial("Default"), fallback);
        EXPECT_EQ(bzgMaterial_list, fallback);
        EXPECT_EQ(fallback->flags & 0x40000001u, 0x40000001u);
        EXPECT_FLOAT_EQ(fallback->red, 0xA0 / 255.0f);
        EXPECT_FLOAT_EQ(fallback->green, 0xA0 / 255.0f);
        EXPECT_FLOAT_EQ(fallback->blue, 0xA0 / 255.0f);
        EXPECT_FLOAT_EQ(fallback->layers[0].alpha, 1.0f);
    }
    bzgNoFatalExit = 1; // a report is recorded, the run goes on
    int32_t code = Render_Init();
    for (int tries = 1; code != 0 && tries < 10; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ViewPorts_Shutdown();
        code = Render_Init();
    }
    EXPECT_EQ(code, 0);
}

std::vector<std::string> StartAndShutDownRecorded(bool direct3D)
{
    StartRendered(direct3D);
    Startup_Shutdown();
    EXPECT_EQ(bz_GetDefaultMaterial(), nullptr);
    EXPECT_EQ(bz_FindMaterial("Default"), nullptr);
    static const char *const kLifeSlots[] = {"PDPreStartup",
                                             "PDInitWindow",
                                             "PDInitImageResources",
                                             "PDMaterialCreated",
                                             "PDCreateDisplayInterface",
                                             "PDSetDisplayMode",
                                             "PDCreateDeviceBuffers",
                                             "PDClearScreen",
                                             "PDReleaseDeviceBuffers",
                                             "PDRelease2DBuffers",
                                             "PDReleaseImageResources",
                                             "PDShutdownDisplay",
                                             "PDPreShutdownDisplay"};
    std::vector<std::string> calls;
    for (const std::string &name : RenderTableLog())
        if (std::find(std::begin(kLifeSlots), std::end(kLifeSlots), name) != std::end(kLifeSlots))
            calls.push_back(name);
    return calls;
}

void ExpectTheLifeOrder(bool direct3D)
{
    const std::vector<std::string> calls = StartAndShutDownRecorded(direct3D);
    // The engine's start: the renderer's start-up, the window, the image library's opening, the
    // material library's opening, and last the display interface; the game's render start: the
    // display mode (the OpenGL display clears the screen itself as it sets the mode up), the device
    // buffers made after it, the whole screen cleared; the shut-down: the device buffers first,
    // then the 2-D buffers, the image resources, the display, and last the pre-shut-down slot.
    std::vector<std::string> expected = {"PDPreStartup",
                                         "PDInitWindow",
                                         "PDInitImageResources",
                                         "PDMaterialCreated",
                                         "PDCreateDisplayInterface",
                                         "PDSetDisplayMode"};
    if (!direct3D)
        expected.push_back("PDClearScreen");
    for (const char *name :
         {"PDCreateDeviceBuffers", "PDClearScreen", "PDReleaseDeviceBuffers", "PDRelease2DBuffers",
          "PDReleaseImageResources", "PDShutdownDisplay", "PDPreShutdownDisplay"})
        expected.push_back(name);
    EXPECT_EQ(calls, expected);
    // The child's failures go to its standard output: the calls go to the error output too.
    for (const std::string &name : calls)
        std::fprintf(stderr, "%s ", name.c_str());
    std::fprintf(stderr, "\n");
}
} // namespace

TEST(StartupRendererDeathTest, OpenGLIsStartedAndShutDownInTheTablesOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit([] { ExpectTheLifeOrder(false); }), ::testing::ExitedWithCode(0), "");
}

TEST(StartupRendererDeathTest, Direct3D8IsStartedAndShutDownInTheTablesOrder)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit([] { ExpectTheLifeOrder(true); }), ::testing::ExitedWithCode(0), "");
}

namespace
{
// Started and shut down, then started and shut down again, in a program of its own: the
// shut-down frees the scene-root tree with the viewports and the camera (no lump is left), the
// second round gives back every heap block it took, and (the tests run under AddressSanitizer)
// no step of either shut-down reads what an earlier step freed.
TEST(StartupRendererDeathTest, AStartAfterAShutDownFindsNothingLeftAndNothingFreedIsRead)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        const int32_t lumps = bz_Lump_GetTotalCount();
                        uint32_t blocks[2] = {};
                        for (uint32_t &left : blocks)
                        {
                            StartAndShutDownRecorded(false);
                            EXPECT_EQ(bz_Lump_GetTotalCount(), lumps);
                            EXPECT_EQ(gGameViewPorts.root, nullptr);
                            EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_GAME], nullptr);
                            bzMemStats stats = {};
                            bz_Mem_GetStats(&stats);
                            left = stats.blockCount;
                        }
                        // The engine's start counts the heap's blocks afresh: the round that
                        // starts after a shut-down gives back every block it took.
                        EXPECT_EQ(blocks[1], 0u);
                        // The child's failures go to its standard output: the figures to the
                        // error output too.
                        std::fprintf(stderr, "lumps %d of %d, blocks %u then %u\n",
                                     bz_Lump_GetTotalCount(), lumps, blocks[0], blocks[1]);
                    }),
                ::testing::ExitedWithCode(0), "");
}
} // namespace

namespace
{
// The engine started by the game and the video mode set, in a program of its own: the window
// the display made carries the game's title.
TEST(StartupRendererDeathTest, TheGamesWindowCarriesItsTitle)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        bzgWindowTitle[0] = 0;
                        StartRendered(false);
                        auto *window = static_cast<SDL_Window *>(bzgWindow);
                        EXPECT_STREQ(window ? SDL_GetWindowTitle(window) : "(no window)",
                                     "Tolvane");
                        Startup_Shutdown();
                    }),
                ::testing::ExitedWithCode(0), "");
}
} // namespace

namespace
{
struct ExitReached
{
};

// The poly-line markers the debug drawing makes on first use go at the shut-down, with their
// materials.
TEST(StartupRendererDeathTest, TheShutDownFreesThePolyLineMarkers)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        StartRendered(false);
                        bzPath *path = bz_Path_Create();
                        ASSERT_NE(path, nullptr);
                        bz_Path_AppendPoint(path, 0.0f, 0.0f, 5.0f);
                        bz_Path_AppendPoint(path, 1.0f, 0.0f, 5.0f);
                        path->flags = BZ_PATH_DIAMONDS | BZ_PATH_ARROWS;
                        bzLump *line = bz_Lump_Create(BZ_LUMP_TYPE_POLYLINE, "line");
                        ASSERT_NE(line, nullptr);
                        line->object = path;
                        bzViewport view{};
                        PDDrawPolyLine(line, &view);
                        bz_Lump_Destroy(line);
                        ASSERT_NE(bz_FindMaterial("PolyLineDiamondMat"), nullptr);
                        ASSERT_NE(bz_FindMaterial("PolyLineArrow"), nullptr);
                        Startup_Shutdown();
                        EXPECT_EQ(bz_FindMaterial("PolyLineDiamondMat"), nullptr);
                        EXPECT_EQ(bz_FindMaterial("PolyLineArrow"), nullptr);
                    }),
                ::testing::ExitedWithCode(0), "");
}

// The rag-dolls' start (as the game's modules start it) makes the free limb lumps; the shut-down
// gives every one of them back.
TEST(StartupRendererDeathTest, TheShutDownFreesTheRagDollsLimbLumps)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        StartRendered(false);
                        const int32_t lumps = bz_Lump_GetTotalCount();
                        Ragdoll_RegisterDebugVariables();
                        EXPECT_EQ(bz_Lump_GetTotalCount(), lumps + 60);
                        Startup_Shutdown();
                        EXPECT_LE(bz_Lump_GetTotalCount(), lumps);
                        std::fprintf(stderr, "lumps %d of %d\n", bz_Lump_GetTotalCount(), lumps);
                    }),
                ::testing::ExitedWithCode(0), "");
}

// A flare light made after the start (as a level's set-up makes one) gives the flares their
// texture, handed to the renderer; the shut-down gives it back while the image library and the
// display still stand: the renderer frees no texture after its image resources are released,
// and the library's count of image maps ends at 0, not below.
TEST(StartupRendererDeathTest, TheShutDownGivesBackTheFlareTextureBeforeTheDisplayGoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        StartRendered(false);
                        RecordRenderSlot<&PDRenderFunctionTable::PDFreeImgMapTexture>(
                            "PDFreeImgMapTexture");
                        const uint32_t flareTemplate[6] = {7, 0, 0, 0, 0, 0};
                        const bzLightParameters params = {0xFFFFFFFF, 0, flareTemplate};
                        bzLump *light =
                            bz_Lump_CreateLight(BZ_LUMP_TYPE_FLARELIGHT, nullptr, &params);
                        ASSERT_NE(light, nullptr);
                        bz_Lump_Destroy(light);
                        ASSERT_NE(bz_Flare_GetTexture(), nullptr);
                        RenderTableLog().clear();
                        Startup_Shutdown();
                        EXPECT_EQ(bz_Flare_GetTexture(), nullptr);
                        EXPECT_EQ(bzgImage_count, 0);
                        const std::vector<std::string> &log = RenderTableLog();
                        const auto closed =
                            std::find(log.begin(), log.end(), "PDReleaseImageResources");
                        ASSERT_NE(closed, log.end());
                        EXPECT_NE(std::find(log.begin(), closed, "PDFreeImgMapTexture"), closed);
                        EXPECT_EQ(std::find(closed, log.end(), "PDFreeImgMapTexture"), log.end());
                        // The child's failures go to its standard output: the calls go to the
                        // error output too.
                        for (const std::string &name : log)
                            std::fprintf(stderr, "%s ", name.c_str());
                        std::fprintf(stderr, "\nimage maps %d\n", bzgImage_count);
                    }),
                ::testing::ExitedWithCode(0), "");
}

// The engine started and the video mode set on the sample content (the game's fonts are read
// from it, each with its image map), then shut down: the renderer's device buffers go before
// any other renderer call of the shut-down, and the fonts' and the other image maps' textures
// are given back after them.
void ExpectTheDeviceBuffersGoFirst(bool direct3D)
{
    ASSERT_TRUE(PDSetCurrentDirectory(TOLVANE_SAMPLE_DATA) == 1);
    StartRendered(direct3D);
    RecordRenderSlot<&PDRenderFunctionTable::PDFreeImgMapTexture>("PDFreeImgMapTexture");
    RecordRenderSlot<&PDRenderFunctionTable::PDReleaseHardwareData>("PDReleaseHardwareData");
    RecordRenderSlot<&PDRenderFunctionTable::PDFreeModelBuffers>("PDFreeModelBuffers");
    RecordRenderSlot<&PDRenderFunctionTable::PDFreeLineVertices>("PDFreeLineVertices");
    ASSERT_NE(Text_GetFont(0), nullptr);
    ASSERT_NE(Text_GetFont(0), bz_Font_GetDefault());
    RenderTableLog().clear();
    Startup_Shutdown();
    const std::vector<std::string> &log = RenderTableLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "PDReleaseDeviceBuffers");
    EXPECT_NE(std::find(log.begin(), log.end(), "PDFreeImgMapTexture"), log.end());
    // The child's failures go to its standard output: the calls go to the error output too.
    for (const std::string &name : log)
        std::fprintf(stderr, "%s ", name.c_str());
    std::fprintf(stderr, "\n");
}

TEST(StartupRendererDeathTest, OpenGLShutDownReleasesTheDeviceBuffersFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit([] { ExpectTheDeviceBuffersGoFirst(false); }),
                ::testing::ExitedWithCode(0), "");
}

TEST(StartupRendererDeathTest, Direct3D8ShutDownReleasesTheDeviceBuffersFirst)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit([] { ExpectTheDeviceBuffersGoFirst(true); }),
                ::testing::ExitedWithCode(0), "");
}

// The program's quit on the sample content, in a program of its own: after a first round that
// leaves the heap's count afresh, the engine started and the video mode set (which loads the
// game's fonts from the content), then the exit state's own way out (the text table freed,
// everything shut down): the fonts are given back with every other block.
TEST(StartupRendererDeathTest, TheExitStateGivesBackTheFontsWithEveryOtherBlock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(
                    []
                    {
                        ASSERT_TRUE(PDSetCurrentDirectory(TOLVANE_SAMPLE_DATA) == 1);
                        StartAndShutDownRecorded(false);
                        StartRendered(false);
                        // Each font read from the content, none the built-in one.
                        for (int32_t slot = 0; slot < TEXT_FONTS_LOADED; ++slot)
                        {
                            ASSERT_NE(Text_GetFont(slot), nullptr) << slot;
                            EXPECT_NE(Text_GetFont(slot), bz_Font_GetDefault()) << slot;
                        }
                        static uint32_t sLeft;
                        static int32_t sCode;
                        gGameServices.exitProcess = [](int32_t code)
                        {
                            bzMemStats stats = {};
                            bz_Mem_GetStats(&stats);
                            sLeft = stats.blockCount;
                            sCode = code;
                            throw ExitReached{};
                        };
                        EXPECT_THROW(Game_Exit(), ExitReached);
                        EXPECT_EQ(sCode, 0);
                        EXPECT_EQ(sLeft, 0u);
                        for (int32_t slot = 0; slot < TEXT_FONT_SLOTS; ++slot)
                            EXPECT_EQ(Text_GetFont(slot), nullptr) << slot;
                        // The child's failures go to its standard output: the figure to the error
                        // output too.
                        std::fprintf(stderr, "blocks left at the exit %u\n", sLeft);
                    }),
                ::testing::ExitedWithCode(0), "");
}
} // namespace

namespace
{
// The renderer table's driver-name slot, standing in for the back end's: counts its calls.
int gDriverNameCalls = 0;
const char *CountedDriverName()
{
    ++gDriverNameCalls;
    return "slot 51";
}

// The game started under each back end, in a program of its own: the console's bz_Video names
// the driver the display runs on, from the display's own data (the platform's Direct3D adapter
// driver, or the OpenGL context's version), never the renderer table's fixed driver name.
void TheVideoCommandNamesTheDisplaysDriver(bool direct3D)
{
    StartRendered(direct3D, false);
    std::string driver;
    if (direct3D)
    {
        IDirect3D8 *d3d = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        D3DADAPTER_IDENTIFIER8 id = {};
        ASSERT_EQ(d3d->methods->GetAdapterIdentifier(d3d, 0, 0, &id), D3D_OK);
        reinterpret_cast<PDComObject *>(d3d)->methods->release(
            reinterpret_cast<PDComObject *>(d3d));
        driver = id.Driver;
    }
    else
        driver = std::string("OpenGL ") + reinterpret_cast<const char *>(glGetString(GL_VERSION));
    ASSERT_FALSE(driver.empty());
    gDriverNameCalls = 0;
    bzgRenderTable.PDGetDriverName = CountedDriverName;
    bz_Console_SetPrintHook(CaptureConsolePrint);
    bz_Console_ExecLine("debug");
    const std::string printed = RunConsoleLine("bz_Video");
    bz_Console_SetPrintHook(nullptr);
    EXPECT_NE(printed.find("DRIVER:\n\t" + driver + "\n\n"), std::string::npos) << printed;
    EXPECT_EQ(gDriverNameCalls, 0);
    Startup_Shutdown();
}

TEST(StartupRendererDeathTest, TheVideoCommandNamesTheDriverTheDisplayRunsOn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        EXPECT_EXIT(RunAndExit([direct3D] { TheVideoCommandNamesTheDisplaysDriver(direct3D); }),
                    ::testing::ExitedWithCode(0), "");
    }
}

// A screen size in the settings larger than the desktop (and so than every mode the Direct3D
// adapter lists), the game started under each back end, in a program of its own: the video mode
// is set, not refused. Direct3D 8 comes up at the listed mode nearest in width and height, the
// desktop's own (no listed mode is larger); OpenGL, whose full-screen change takes only the
// desktop's size, goes on in a window of the size asked for. Either way the game's screen and
// its game view lie on the display the back end set up.
void ALargerScreenThanTheDesktopStarts(bool direct3D)
{
    PDDisplayMode desktop = {};
    ASSERT_EQ(PDGetDesktopMode(&desktop), 0);
    static int32_t sWidth, sHeight;
    sWidth = desktop.width + 256;
    sHeight = desktop.height + 256;
    StartRendered(direct3D, false,
                  []
                  {
                      gGameSettings.reg.width = sWidth;
                      gGameSettings.reg.height = sHeight;
                  });
    int32_t width = 0, height = 0;
    bz_Display_GetSize(&width, &height);
    EXPECT_EQ(width, direct3D ? desktop.width : sWidth);
    EXPECT_EQ(height, direct3D ? desktop.height : sHeight);
    const GameScreen &screen = gGameViewPorts.screen;
    EXPECT_EQ(screen.width, width);
    EXPECT_EQ(screen.height, height);
    const bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    ASSERT_NE(view, nullptr);
    EXPECT_LE(view->x + view->width, width);
    EXPECT_LE(view->y + view->height, height);
    // The game view's rectangle is one the device takes.
    EXPECT_EQ(bzgRenderTable.PDSetViewport(gGameViewPorts.view[GAME_VIEW_GAME]), 0);
    Startup_Shutdown();
}

TEST(StartupRendererDeathTest, AScreenLargerThanTheDesktopStillSetsAVideoMode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        EXPECT_EXIT(RunAndExit([direct3D] { ALargerScreenThanTheDesktopStarts(direct3D); }),
                    ::testing::ExitedWithCode(0), "");
    }
}
} // namespace
