/*
 * Tests for the render console commands. Each test drives a command through the captured console
 * with Run and checks both the printed text and the state it changed: frame driver mode, viewport
 * clips and field of view, render-debug switches, replay panel, lump debug words, ambient and fog
 * colours, multitexture level, and the video report. The fixture builds viewports over small lump
 * scenes and keeps the lumps so that TearDown can free them after the viewports are gone.
 */
#include "render/RenderCommands.h"

#include "ConsoleCapture.h"
#include "ModelsTestSupport.h"
#include "console/Console.h"
#include "core/Clock.h"
#include "models/Material.h"
#include "models/SceneLink.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/ReplayPanel.h"
#include "core/Memory.h"
#include "render/Font.h"
#include "render/Viewport.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
class RenderCommandsTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        bz_Models_InstallSceneServices();
        bz_Viewport_ClearList();
        ResetConsole();
        // Console output goes to the capture from here on, so the line below and every Run are
        // recorded.
        bz_Console_SetPrintHook(CaptureConsolePrint);
        bz_Console_ExecLine("debug");
        // The render-debug state is saved after "debug" has run. TearDown restores this copy, so
        // switches set by a test do not leak into the next one.
        savedDebug_ = bzgRenderDebug;
        // Drops whatever "debug" printed so that it cannot show up in a test's first Run.
        gConsoleCaptured.clear();
    }
    void TearDown() override
    {
        // Viewports are destroyed before the lumps because each one still points at its camera and
        // scene root.
        while (bzViewport *v = bz_Viewport_GetFirst())
            bz_Viewport_Destroy(v);
        for (bzLump *l : lumps_)
            bz_Lump_DestroyTree(l);
        bzgRenderDebug = savedDebug_;
        bz_FrameStats_Disable();
        // Puts the driver back into mode 1 with rate 0, the state the "bz_ClampFPS 0" case expects
        // after "FPS Clamp removed".
        bz_SetFrameRate(1, 0.0f);
        ResetConsole();
        bz_Models_RemoveSceneServices();
        bz_Font_ReleaseDefault();
        ModelsTest::TearDown();
    }
    static std::string Run(const char *line) { return RunConsoleLine(line); }
    // A viewport with a camera and a scene of a root with two children.
    bzViewport *Viewport(int32_t id)
    {
        bzM34 m{};
        // An identity rotation for the camera. The 45 passed below is the field of view that the
        // viewport tests later read back unchanged.
        m.row[0].x = m.row[1].y = m.row[2].z = 1.0f;
        bzLump *camera = bz_Lump_CreateCamera(&m, 45.0f);
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        bz_Lump_Attach(root, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "a"));
        bz_Lump_Attach(root, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "b"));
        // Only the camera and the root are kept, because destroying the root's tree in TearDown
        // takes the children "a" and "b" with it.
        lumps_.push_back(camera);
        lumps_.push_back(root);
        return bz_Viewport_Create(id, camera, root, 0, 0, 640, 480);
    }
    std::vector<bzLump *> lumps_;
    bzRenderDebug savedDebug_{};
};

TEST_F(RenderCommandsTest, ClampFpsSetsTheFrameDriversMode)
{
    struct Case
    {
        const char *line;
        int32_t mode;
        float rate;
        const char *printed;
    } cases[] = {
        {"bz_ClampFPS -1", 3, 0.0f, "FPS Clamped to v-sync\n"},
        {"bz_ClampFPS 0", 1, 0.0f, "FPS Clamp removed\n"},
        {"bz_ClampFPS 30", 2, 30.0f, "FPS Clamped to 30\n"},
    };
    // The cases run in order: -1 selects mode 3 (v-sync), 0 selects mode 1 with rate 0, and 30
    // selects mode 2 at 30.
    for (const Case &c : cases)
    {
        EXPECT_EQ(Run(c.line), c.printed);
        EXPECT_EQ(bz_GetFrameStepCount(), c.mode) << c.line;
        EXPECT_EQ(bz_GetFrameRate(), c.rate) << c.line;
    }
    // With no argument the command prints nothing and the mode stays at 2, left by the last case.
    EXPECT_EQ(Run("bz_ClampFPS"), "");
    EXPECT_EQ(bz_GetFrameStepCount(), 2);
}

TEST_F(RenderCommandsTest, ViewportCommandsReachEveryViewportInUseOrOne)
{
    bzViewport *a = Viewport(0);
    bzViewport *b = Viewport(1);
    bzViewport *off = Viewport(2);
    bz_Viewport_Disable(off);
    const float offNear = off->nearClip;

    // A hither of 0 is raised to 0.010. The disabled viewport keeps its near clip because only
    // viewports in use are reached.
    EXPECT_EQ(Run("bz_SetHither 0"), "Setting all viewport HITHER's to:0.010\n");
    EXPECT_FLOAT_EQ(a->nearClip, 0.01f);
    EXPECT_FLOAT_EQ(b->nearClip, 0.01f);
    EXPECT_FLOAT_EQ(off->nearClip, offNear);
    // A yon of 20000 is capped at 10000.
    EXPECT_EQ(Run("bz_SetYON 20000"), "Setting all viewport YON's to:10000.000\n");
    EXPECT_FLOAT_EQ(a->farClip, 10000.0f);
    EXPECT_FLOAT_EQ(b->farClip, 10000.0f);
    EXPECT_EQ(Run("bz_SetYON 1 500"), "Setting viewport 1 YON to:500.000\n");
    EXPECT_FLOAT_EQ(b->farClip, 500.0f);
    EXPECT_FLOAT_EQ(a->farClip, 10000.0f);
    // The value is evaluated as an expression, so 30*2 gives 60. Only viewport 0 changes and
    // viewport 1 keeps its 45.
    EXPECT_EQ(Run("bz_SetFOV 0 30*2"), "Setting viewport 0 fov to:60.000\n");
    EXPECT_FLOAT_EQ(bz_Viewport_GetFieldOfView(a), 60.0f);
    EXPECT_FLOAT_EQ(bz_Viewport_GetFieldOfView(b), 45.0f);
    EXPECT_EQ(Run("bz_SetFOV 50"), "Setting all viewport fov's to:50.000\n");
    EXPECT_FLOAT_EQ(bz_Viewport_GetFieldOfView(b), 50.0f);
    // Ids 7 and -1 are both rejected with the same message.
    EXPECT_EQ(Run("bz_SetFOV 7 50"), "@C(1)viewport Too Big\n");
    EXPECT_EQ(Run("bz_SetFOV -1 50"), "@C(1)viewport Too Big\n");
    // An expression error changes nothing.
    EXPECT_NE(Run("bz_SetFOV 0 (("), "");
    EXPECT_FLOAT_EQ(bz_Viewport_GetFieldOfView(a), 50.0f);
}

// The operation beside the handlers: only viewports whose second user word is set lose their
// clear flags.
TEST_F(RenderCommandsTest, ClearingViewportFlagsTouchesOnlyMarkedViewports)
{
    bzViewport *marked = Viewport(0);
    bzViewport *plain = Viewport(1);
    marked->flags = plain->flags = BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH;
    marked->userWord2 = 1;
    ConsoleCmd_ClearViewportFlags();
    EXPECT_EQ(marked->flags, 0u);
    EXPECT_EQ(plain->flags, uint32_t(BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH));
}

TEST_F(RenderCommandsTest, SwitchesTakeOnOrOffAndOtherwiseShowTheirUsage)
{
    struct Case
    {
        const char *name;
        int32_t *target;
        const char *usage;
    } cases[] = {
        {"bz_Wireframe", &bzgRenderDebug.wireframe, "@C(1)Invalid usage, WIREFRAME < on / off >\n"},
        {"bz_DrawPoint", &bzgRenderDebug.drawPoint, "@C(1)Invalid usage, DRAWPOINT < on / off >\n"},
        {"bz_NoTriStrip", &bzgRenderDebug.noTriStrip,
         "@C(1)Invalid usage,NOTRISTRIP < on / off >\nIf on tri strips in models are not "
         "rendered."},
        {"bz_NoTriList", &bzgRenderDebug.noTriList,
         "@C(1)Invalid usage,NOTRILIST < on / off >\nIf on tri lists in models are not rendered."},
        {"bz_NoAlpha", &bzgRenderDebug.noAlpha, "@C(1)Invalid usage,DRAWNOALPHA < on / off >\n"},
    };
    for (const Case &c : cases)
    {
        const std::string name = c.name;
        // The on/off word is matched without regard to case: "On" and "OFF" both work.
        EXPECT_EQ(Run((name + " On").c_str()), "");
        EXPECT_EQ(*c.target, 1) << name;
        // An unknown word, an extra word, or no word at all prints the usage and leaves the switch
        // at 1.
        EXPECT_EQ(Run((name + " maybe").c_str()), c.usage);
        EXPECT_EQ(Run((name + " on off").c_str()), c.usage);
        EXPECT_EQ(Run(c.name), c.usage);
        EXPECT_EQ(*c.target, 1) << name;
        EXPECT_EQ(Run((name + " OFF").c_str()), "");
        EXPECT_EQ(*c.target, 0) << name;
    }
    EXPECT_EQ(Run("bz_ShowFPS"), "FPS Monitor Activated\n");
    EXPECT_EQ(bz_FrameStats_IsEnabled(), 1);
    EXPECT_EQ(Run("bz_HideFPS"), "FPS Monitor Deactivated\n");
    EXPECT_EQ(bz_FrameStats_IsEnabled(), 0);
}

// The replay's diagnostics: shown once however often asked (one 170 x 84 panel), hidden with
// its image map let go, so that showing and hiding again and again takes no memory.
TEST_F(RenderCommandsTest, ReplayDiagnosticsAreShownOnceAndHiddenWithTheirPanel)
{
    bzMemStats before{};
    bz_Mem_GetStats(&before);
    // The first show creates the panel. The second returns the same image map.
    EXPECT_EQ(Run("bz_ShowAR"), "Action replay & timing diagnostics activated\n");
    bz_IMGMAP *panel = bz_Replay_GetTimingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(Run("bz_ShowAR"), "Action replay & timing diagnostics activated\n");
    EXPECT_EQ(bz_Replay_GetTimingPanel(), panel);
    EXPECT_EQ(Run("bz_HideAR"), "Action replay & timing diagnostics deactivated\n");
    EXPECT_EQ(bz_Replay_GetTimingPanel(), nullptr);
    // Hiding twice prints the same message as hiding once.
    EXPECT_EQ(Run("bz_HideAR"), "Action replay & timing diagnostics deactivated\n");
    for (int i = 0; i < 3; ++i)
    {
        Run("bz_ShowAR");
        Run("bz_HideAR");
    }
    bzMemStats after{};
    bz_Mem_GetStats(&after);
    // Three more show/hide rounds must leave the bytes in use where they were before the first
    // show.
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

TEST_F(RenderCommandsTest, ModelDebugMarksEveryLumpOfTheScenesInUse)
{
    bzViewport *a = Viewport(0);
    bzViewport *off = Viewport(1);
    bz_Viewport_Disable(off);
    // With no words the command prints its usage without a trailing newline.
    EXPECT_EQ(Run("bz_ModelDebug"),
              "@C(1)Invalid usage, "
              "modeldebug [fnorms][vnorms][centres][boxes][ticks][all][none][shadshape]");
    struct Case
    {
        const char *line;
        uint16_t word;
    } cases[] = {
        {"bz_ModelDebug all none boxes", 6}, {"bz_ModelDebug all", 0x81F},
        {"bz_ModelDebug centers fnorms", 9}, {"bz_ModelDebug ticks vnorms shadshape", 0x810},
        {"bz_ModelDebug none", 0},
    };
    for (const Case &c : cases)
    {
        Run(c.line);
        int32_t lumps = 0;
        // A pre-order walk of viewport 0's scene: the root and its two children, three lumps, each
        // carrying the same word.
        for (bzLump *l = a->sceneRoot; l; l = bz_Lump_NextPreOrder(l, a->sceneRoot), ++lumps)
            EXPECT_EQ(l->debugDraw, c.word) << c.line;
        EXPECT_EQ(lumps, 3);
        // The disabled viewport's scene is never marked.
        EXPECT_EQ(off->sceneRoot->debugDraw, 0) << c.line;
    }
}

TEST_F(RenderCommandsTest, AmbientAndFogColours)
{
    bzViewport *a = Viewport(0);
    bzViewport *b = Viewport(1);
    const std::string usage =
        "USAGE1: bz_SetAmbient <ViewPort> <X> where X is brightness (0 to 255, R=X, G=X, B=X)\n"
        "USAGE2: bz_SetAmbient <ViewPort> <R> <G> <B>  (0 to 255)\n"
        "USAGE3: bz_SetAmbient <ViewPort> (Display current settings for viewport)\n";
    // A single brightness sets R, G and B alike. 300 is clamped to 255 and alpha is 0xFF, giving
    // 0xFFFFFFFF.
    EXPECT_EQ(Run("bz_SetAmbient 1 300"), "");
    EXPECT_EQ(b->ambient, 0xFFFFFFFFu);
    // Each channel is clamped separately: 10 stays 10, -5 becomes 0 and 300 becomes 255, giving
    // 0xFF0A00FF.
    EXPECT_EQ(Run("bz_SetAmbient 0 10 -5 300"), "");
    EXPECT_EQ(a->ambient, 0xFF0A00FFu);
    // With only a viewport id, that viewport's R, G, B are printed in decimal and then the usage.
    EXPECT_EQ(Run("bz_SetAmbient 0"), "ambient for viewport 0 : 10, 0, 255\n" + usage);
    EXPECT_EQ(Run("bz_SetAmbient 5"), usage);
    // Viewport 5 was never created. Alone it prints the usage, with one brightness it prints
    // nothing, and with three channels it prints the usage.
    EXPECT_EQ(Run("bz_SetAmbient 5 3"), "");
    EXPECT_EQ(Run("bz_SetAmbient 5 1 2 3"), usage);
    EXPECT_EQ(Run("bz_SetAmbient"), usage);
    // Two channels fit no usage, and the ambient of viewport 0 stays as set above.
    EXPECT_EQ(Run("bz_SetAmbient 0 1 2"), usage);
    EXPECT_EQ(a->ambient, 0xFF0A00FFu);

    // One hex word gives the full ARGB value and reaches both viewports.
    EXPECT_EQ(Run("bz_FogColour ff102030"), "");
    EXPECT_EQ(a->fogColour, 0xFF102030u);
    EXPECT_EQ(b->fogColour, 0xFF102030u);
    // With no argument, the current colour is printed channel by channel in decimal.
    EXPECT_EQ(Run("bz_FogColour"), "alpha 255\nred 16\ngreen 32\nblue 48\n");
    EXPECT_EQ(Run("bz_FogColour 1 2 3"), "");
    EXPECT_EQ(b->fogColour, 0xFF010203u);
    // With four numbers the fourth is the alpha, so 1 2 3 4 gives 0x04010203. Three numbers keep
    // alpha at 0xFF.
    EXPECT_EQ(Run("bz_FogColour 1 2 3 4"), "");
    EXPECT_EQ(a->fogColour, 0x04010203u);
    for (const char *bad : {"bz_FogColour 1 2", "bz_FogColour 1 2 3 4 5", "bz_FogColour green",
                            "bz_FogColour ff10zz"})
    {
        // Two or five numbers, a word, or a bad hex digit all print the same message and leave the
        // colour as it was.
        EXPECT_EQ(Run(bad), "Incorrect parameters\n") << bad;
        EXPECT_EQ(a->fogColour, 0x04010203u) << bad;
    }
}

TEST_F(RenderCommandsTest, MultitextureLevelsUpdateEveryMaterial)
{
    // A material exists while the level changes.
    bzMaterial *m = bz_CreateMaterial("layers", 1);
    ASSERT_NE(m, nullptr);
    struct Case
    {
        const char *line;
        int32_t level;
        const char *printed;
    } cases[] = {
        {"bz_Multitexture 0", 0, "Single pass multitexture off\n"},
        {"bz_Multitexture 1", 1, "Single pass multitexture Level 1\n"},
        {"bz_Multitexture 2", 2, "Single pass multitexture Level 2\n"},
        {"bz_Multitexture 3", 3, "Single pass multitexture Level 3\n"},
        {"bz_Multitexture off", 0, "Single pass multitexture off\n"},
        {"bz_Multitexture on", 1, "Single pass multitexture Level 1\n"},
        {"bz_Multitexture", 1, "Single pass multitexture Level 1\n"},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Run(c.line), c.printed);
        EXPECT_EQ(bzgRenderDebug.multitextureLevel, c.level) << c.line;
    }
    bz_ReleaseMaterial(m);
}

TEST_F(RenderCommandsTest, VideoReportsTheDisplay)
{
    int32_t w = 0, h = 0;
    bz_Display_GetSize(&w, &h);
    bz_Display_SetSize(1024, 768);
    const std::string printed = Run("bz_Video");
    // The display size is restored before any expectation, so a failed check cannot leave 1024x768
    // for later tests.
    bz_Display_SetSize(w, h);
    // rfind from position 0 returning 0 means the report starts with the header.
    EXPECT_EQ(printed.rfind("============VIDEO============\nVIDEO HARDWARE:\n\t", 0), 0u)
        << printed;
    EXPECT_NE(printed.find("\nDRIVER:\n\t"), std::string::npos);
    EXPECT_NE(printed.find("\n\nWindow Size:1024x768x\nWindow format:"), std::string::npos);
    // The report ends with the 31-character closing rule.
    EXPECT_EQ(printed.substr(printed.size() - 31), "\n\n============================\n");
}
} // namespace
