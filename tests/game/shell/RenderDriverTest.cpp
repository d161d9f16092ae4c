// The render driver and the game's viewports through a recording renderer: the screen words,
// the video-mode request, the three viewports on two screen sizes, the view switches, the
// order of a frame, the fatal video mode, and the first-run measurement under a fake clock.
#include "RenderRecorder.h"

#include "game/shell/RenderDriver.h"
#include "game/view/Camera.h"
#include "game/common/ShotRecord.h"
#include "game/replay/BulletCamera.h"
#include "game/replay/ReplayControl.h"
#include "game/common/Settings.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"
#include "scene/Lump.h"
#include "core/Error.h"

#include "game/world/LevelLoad.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class RenderDriverTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        savedSettings_ = gGameSettings;
        savedDriver_ = gGameRenderDriver;
    }
    void TearDown() override
    {
        gGameRenderDriver = savedDriver_;
        gGameSettings = savedSettings_;
        RenderRecorderTest::TearDown();
    }
    // Opens the scene and the viewports on a screen of that size.
    void OpenViews(int32_t width, int32_t height)
    {
        GameRegistryValues reg = {};
        reg.width = width;
        reg.height = height;
        ViewPorts_SetupScreen(&reg);
        ViewPorts_CreateScene();
        ASSERT_EQ(ViewPorts_Init(1.0f, 200.0f), 0);
    }
    // One frame of the event with a 64 x 64 crosshair image.
    static void DrawEventFrameWithCrosshair()
    {
        bz_IMGMAP crosshair = {};
        crosshair.width = 64;
        crosshair.height = 64;
        gHud.images[HUD_IMAGE_CROSSHAIR] = &crosshair;
        gGameFlow.state = GAME_STATE_PLAY;
        Render_Frame(0.033f, 1.0f, nullptr);
        gHud.images[HUD_IMAGE_CROSSHAIR] = nullptr;
    }
    static std::vector<int32_t> Rect(int32_t index)
    {
        const bzViewport *v = gGameViewPorts.view[index];
        return {v->x, v->y, v->width, v->height};
    }

    GameSettings savedSettings_{};
    GameRenderDriver savedDriver_{};
    KeepAlive keepAlive_;
};

TEST_F(RenderDriverTest, ZeroWidthAndHeightMeanTheVirtualScreen)
{
    GameRegistryValues reg = {};
    ViewPorts_SetupScreen(&reg);
    const GameScreen &s = gGameViewPorts.screen;
    EXPECT_EQ(s.width, 1024);
    EXPECT_EQ(s.height, 768);
    EXPECT_EQ(s.usableWidth, 1024);
    EXPECT_EQ(s.usableHeight, 768);
    EXPECT_FLOAT_EQ(s.scaleX, 1.0f);
    EXPECT_NEAR(s.scaleY, 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(s.usableAspect, 0.75f);
    EXPECT_FLOAT_EQ(s.unitAspect, 1.0f);
    EXPECT_STREQ(s.fontFolder, "Fonts");
    EXPECT_EQ(s.windowed, 0);
}

TEST_F(RenderDriverTest, ViewportRectanglesOnTwoScreens)
{
    OpenViews(0, 0);
    EXPECT_EQ(Rect(GAME_VIEW_GAME), (std::vector<int32_t>{0, 0, 1024, 768}));
    EXPECT_EQ(Rect(GAME_VIEW_FRONTEND), (std::vector<int32_t>{0, 0, 1024, 768}));
    EXPECT_EQ(Rect(GAME_VIEW_INSET), (std::vector<int32_t>{90, 90, 833, 560}));
    // Only the game view is drawn at first; all three share the camera and clip distances.
    EXPECT_TRUE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_GAME]));
    EXPECT_FALSE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_FRONTEND]));
    EXPECT_FALSE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_INSET]));
    for (bzViewport *v : gGameViewPorts.view)
    {
        EXPECT_EQ(v->camera, gGameViewPorts.camera);
        EXPECT_FLOAT_EQ(v->nearClip, 1.0f);
        EXPECT_FLOAT_EQ(v->farClip, 200.0f);
        EXPECT_EQ(v->ambient, 0xFFFFFFFFu);
        EXPECT_EQ(v->background[0] | v->background[1] | v->background[2], 0);
    }
    EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_GAME]->sceneRoot, gGameViewPorts.world);
    EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_FRONTEND]->sceneRoot, gGameViewPorts.frontEnd);
    EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_INSET]->sceneRoot, nullptr);
    // The scene roots: "World" under "Root", the second "World" and "Vehicles" under it.
    EXPECT_EQ(gGameViewPorts.world->parent, gGameViewPorts.root);
    EXPECT_EQ(gGameViewPorts.level->parent, gGameViewPorts.world);
    EXPECT_EQ(gGameViewPorts.vehicles->parent, gGameViewPorts.world);
    EXPECT_EQ(gGameViewPorts.frontEnd->parent, nullptr);
    ViewPorts_Shutdown();

    OpenViews(1280, 1024);
    EXPECT_EQ(Rect(GAME_VIEW_GAME), (std::vector<int32_t>{0, 0, 1280, 1024}));
    EXPECT_EQ(Rect(GAME_VIEW_INSET), (std::vector<int32_t>{112, 120, 1041, 746}));
}

TEST_F(RenderDriverTest, TheViewSwitchesSetTheRenderSizeAndTheActiveViews)
{
    OpenViews(1280, 1024);
    ViewPorts_UseFrontEndView();
    EXPECT_EQ(gGameViewPorts.screen.renderWidth, 1024);
    EXPECT_EQ(gGameViewPorts.screen.renderHeight, 768);
    // The front-end view covers the whole screen; its 2-D layer and text map 1024 x 768 onto it.
    EXPECT_EQ(Rect(GAME_VIEW_FRONTEND), (std::vector<int32_t>{0, 0, 1280, 1024}));
    EXPECT_FLOAT_EQ(bzTextScaleX, 1.25f);
    EXPECT_NEAR(bzTextScaleY, 1.3333334f, 1e-5);
    EXPECT_FLOAT_EQ(bzg2DScaleX, 1.25f);
    EXPECT_NEAR(bzg2DScaleY, 1.3333334f, 1e-5);
    EXPECT_FALSE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_GAME]));
    EXPECT_TRUE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_FRONTEND]));
    ViewPorts_ShowThird(1);
    EXPECT_TRUE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_INSET]));
    ViewPorts_UseGameView();
    EXPECT_EQ(gGameViewPorts.screen.renderWidth, 1280);
    EXPECT_EQ(gGameViewPorts.screen.renderHeight, 1024);
    // Display pixels again outside the HUD.
    EXPECT_FLOAT_EQ(bzTextScaleX, 1.0f);
    EXPECT_FLOAT_EQ(bzTextScaleY, 1.0f);
    EXPECT_FLOAT_EQ(bzg2DScaleX, 1.0f);
    EXPECT_FLOAT_EQ(bzg2DScaleY, 1.0f);
    EXPECT_TRUE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_GAME]));
    EXPECT_FALSE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_FRONTEND]));
    EXPECT_FALSE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_INSET]));
}

TEST_F(RenderDriverTest, VideoFlagsFollowTheSettings)
{
    struct Case
    {
        int32_t bits, noVsync, fixedFps, refresh, prerender;
        uint32_t flags;
        int32_t rate;
    };
    const Case cases[] = {
        {16, 0, 0, 60, 0, 0x4, 60},    {32, 0, 0, 60, 0, 0x7, 60},   {16, 1, 0, 60, 0, 0x84, 60},
        {16, 0, 30, 60, 0, 0x84, 60},  {16, 0, 0, 0, 0, 0x404, 0},   {16, 0, 0, -5, 0, 0x4, 0},
        {16, 0, 0, 60, 1, 0x8004, 60}, {32, 1, 25, 0, 1, 0x8487, 0},
    };
    for (const Case &c : cases)
    {
        GameRegistryValues reg = {};
        reg.bits = c.bits;
        reg.noVsync = c.noVsync;
        reg.refreshRate = c.refresh;
        reg.prerender = c.prerender;
        EXPECT_EQ(ViewPorts_VideoFlags(&reg, c.fixedFps), c.flags) << c.bits << " " << c.refresh;
        EXPECT_EQ(ViewPorts_RefreshRate(&reg), c.rate);
    }
}

TEST_F(RenderDriverTest, InitAsksForTheModeThenOpensTheViews)
{
    gGameSettings.reg = {};
    gGameSettings.reg.bits = 32;
    gGameSettings.reg.refreshRate = 75;
    gGameSettings.nearClip[0] = 0.5f;
    gGameSettings.farClip[0] = 900.0f;
    gHud.ambient = 0;
    gLevel.missingOctree = 1;
    ASSERT_EQ(Render_Init(), 0);
    const auto modes = Calls("mode");
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].x, 1024.0f);
    EXPECT_EQ(modes[0].y, 768.0f);
    EXPECT_EQ(modes[0].w, 75.0f);
    EXPECT_EQ(modes[0].colour, 0x7u);
    EXPECT_FALSE(Calls("clear").empty());
    ASSERT_NE(gGameViewPorts.view[GAME_VIEW_GAME], nullptr);
    EXPECT_FLOAT_EQ(gGameViewPorts.view[GAME_VIEW_GAME]->nearClip, 0.5f);
    EXPECT_FLOAT_EQ(gGameViewPorts.view[GAME_VIEW_GAME]->farClip, 900.0f);
    ASSERT_NE(gGameViewPorts.camera, nullptr);
    EXPECT_FLOAT_EQ(static_cast<bzCamera *>(gGameViewPorts.camera->object)->fieldOfView, 30.0f);
    EXPECT_EQ(gHud.ambient, 0xFF666672u);
    // The level's flag of a container without its octree goes with the ambient colour.
    EXPECT_EQ(gLevel.missingOctree, 0);
    // Fonts that cannot be read are the default font.
    EXPECT_EQ(Text_GetFont(0), bz_Font_GetDefault());
}

// Setting the video mode lays the console out over the new screen: x = half the width -
// (width - 100) / 2, y = 20, width - 100 wide, height - 40 high, whichever back end draws. The
// screen is the mode the back end chose: its own 640 x 480 for a mode asked for without a size,
// the nearest it lists for a size it does not list.
TEST_F(RenderDriverTest, TheVideoModeLaysTheConsoleOutOverItsScreen)
{
    bzConsoleConfig saved = {};
    bz_Console_GetConfig(&saved);
    const bzScreenSize savedSize = bzgScreenSize;
    const auto layout = []
    {
        bzConsoleConfig c = {};
        bz_Console_GetConfig(&c);
        EXPECT_EQ(c.background, 0x96000080u);
        EXPECT_GT(c.visibleLines, 0);
        return std::vector<int32_t>({c.x, c.y, c.width, c.height});
    };
    bzgScreenSize = {};
    gGameSettings.reg = {};
    gGameSettings.reg.width = 800;
    gGameSettings.reg.height = 600;
    ASSERT_EQ(Render_Init(), 0);
    EXPECT_EQ(layout(), std::vector<int32_t>({50, 20, 700, 560}));
    struct Case
    {
        int32_t width, height;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {{1024, 768, {50, 20, 924, 728}},
                          {1280, 1024, {50, 20, 1180, 984}},
                          {0, 0, {50, 20, 540, 440}},       // the back end's 640 x 480
                          {1000, 700, {50, 20, 924, 728}}}; // its nearest, 1024 x 768
    for (const Case &k : cases)
    {
        bzgScreenSize = {};
        bz_Display_SetSize(320, 240);
        ASSERT_EQ(bz_Display_ChangeMode(0, k.width, k.height, k.width, k.height, 0.0f, 0x4, 0), 0);
        EXPECT_EQ(layout(), k.expected) << k.width << " x " << k.height;
    }
    bz_Console_Configure(&saved);
    bzgScreenSize = savedSize;
}

TEST_F(RenderDriverTest, AVideoModeThatFailsIsReportedAndAnswered)
{
    gGameSettings.reg = {};
    gGameSettings.reg.width = 100000;
    gRecordedModeResult = 2;
    bzgErrorFile = nullptr;
    EXPECT_EQ(Render_Init(), 2);
    const std::string text = bz_Error_LastReportText();
    EXPECT_EQ(text.substr(text.rfind('\n') + 1), "Render 154");
    EXPECT_EQ(Calls("mode")[0].x, 100000.0f);
    // Nothing is opened after it.
    EXPECT_EQ(gGameViewPorts.view[GAME_VIEW_GAME], nullptr);
}

TEST_F(RenderDriverTest, AFrameNotesTheTargetDrawsTheHudThenTheEngineFrame)
{
    OpenViews(0, 0);
    DrawEventFrameWithCrosshair();
    EXPECT_EQ(Order(), "note image begin show") << Order();
}

// On a 640 x 480 screen the HUD's 1024 x 768 units land scaled by 0.625 both ways: the 64-unit
// crosshair centred on (512, 384) covers 40 pixels around (320, 240), the clock's (40, 728)
// is the pixel (25, 455). The scales of before come back after the HUD.
TEST_F(RenderDriverTest, OnA640By480ScreenTheHudLandsScaledToTheScreen)
{
    OpenViews(640, 480);
    gHud.eventTime = [](float) { return 12.0f; };
    Hud_ToggleClock();
    DrawEventFrameWithCrosshair();

    const auto images = Calls("image");
    ASSERT_EQ(images.size(), 1u);
    const RenderCall &c = images[0];
    EXPECT_FLOAT_EQ(c.scaleX, 0.625f);
    EXPECT_NEAR(c.scaleY, 0.625f, 1e-6);
    EXPECT_NEAR((c.x + c.w * 0.5f) * c.scaleX, 320.0f, 1e-3);
    EXPECT_NEAR((c.y + c.h * 0.5f) * c.scaleY, 240.0f, 1e-3);
    EXPECT_NEAR(c.w * c.scaleX, 40.0f, 1e-3);
    const auto texts = Calls("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "12");
    EXPECT_NEAR(texts[0].x, 25.0f, 1e-3);
    EXPECT_NEAR(texts[0].y, 455.0f, 1e-3);
    EXPECT_FLOAT_EQ(bzg2DScaleX, 1.0f);
    EXPECT_FLOAT_EQ(bzg2DScaleY, 1.0f);
    EXPECT_FLOAT_EQ(bzTextScaleX, 1.0f);
    EXPECT_FLOAT_EQ(bzTextScaleY, 1.0f);
}

// A clip set on a viewport keeps its far distance; a near distance of 0.0 takes the general
// settings' near clip of the camera's zoom: the second one through the scope at 16 bits or
// fewer, the first at deeper colour, as the camera's own field-of-view set-up takes it.
TEST_F(RenderDriverTest, ASetClipKeepsTheFarDistanceAndZeroTakesTheZoomsNearClip)
{
    OpenViews(0, 0);
    gGameSettings.nearClip[0] = 0.2f;
    gGameSettings.nearClip[1] = 0.75f;
    bzViewport *v = gGameViewPorts.view[GAME_VIEW_GAME];
    ASSERT_NE(v, nullptr);
    const int32_t savedZoom = gGameCamera.zoomed;
    const int32_t savedBits = gGameSettings.reg.bits;
    const struct
    {
        float asked;
        int32_t zoomed, bits;
        float expected;
    } cases[] = {{0.5f, 0, 16, 0.5f},  {0.5f, 1, 16, 0.5f}, {0.0f, 0, 16, 0.2f},
                 {0.0f, 1, 16, 0.75f}, {0.0f, 1, 32, 0.2f}, {0.0f, 0, 32, 0.2f}};
    for (const auto &c : cases)
    {
        gGameCamera.zoomed = c.zoomed;
        gGameSettings.reg.bits = c.bits;
        ViewPorts_SetClip(v, c.asked);
        EXPECT_FLOAT_EQ(v->nearClip, c.expected)
            << c.asked << " zoomed " << c.zoomed << " bits " << c.bits;
        EXPECT_FLOAT_EQ(v->farClip, 200.0f);
    }
    gGameCamera.zoomed = savedZoom;
    gGameSettings.reg.bits = savedBits;
    ViewPorts_SetClip(nullptr, 1.0f); // no viewport: nothing
}

// The render set-up gives the camera the game view that shows it; when the replay reaches a shot
// the bullet camera's start brings that view's near clip in to 0.005, its far clip kept, so that
// the camera riding just behind the bullet does not cut through what it flies past.
TEST_F(RenderDriverTest, TheBulletCamerasStartBringsTheGameViewsNearClipIn)
{
    gGameSettings.reg = {};
    gGameSettings.nearClip[0] = 0.5f;
    gGameSettings.farClip[0] = 900.0f;
    ASSERT_EQ(Render_Init(), 0);
    bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    ASSERT_NE(view, nullptr);
    ASSERT_NE(Camera_Get(), nullptr);
    EXPECT_EQ(Camera_Get()->viewport, view);
    const BulletCameraHooks savedHooks = gBulletCamera.hooks;
    gBulletCamera.hooks = gBulletCameraHooksDefault;
    gBulletCamera.hooks.replayRunning = [] { return 1; };
    gBulletCamera.hooks.shotCount = [] { return 1; };
    gBulletCamera.hooks.pauseReplay = [] { return 0; };
    BulletCamera_Reset();
    gReplayControl.followedShot = -1;
    auto record = std::make_unique<ForensicRecord>();
    record->shots[0].fireTime = 6.6f;
    record->shots[0].flightEndTime = 6.7f;
    EXPECT_EQ(Forensic_FollowBullet(gGameViewPorts.camera, 0, 6.6f, record.get()), 0);
    EXPECT_EQ(gReplayControl.followedShot, 0);
    EXPECT_FLOAT_EQ(view->nearClip, 0.005f);
    EXPECT_FLOAT_EQ(view->farClip, 900.0f);
    gReplayControl.followedShot = -1;
    BulletCamera_Reset();
    gBulletCamera.hooks = savedHooks;
}

TEST_F(RenderDriverTest, DetailLevelsOfMeasuredRates)
{
    const std::pair<float, int32_t> cases[] = {{300.1f, 3}, {300.0f, 2}, {200.5f, 2}, {200.0f, 1},
                                               {100.5f, 1}, {100.0f, 0}, {0.0f, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(Render_DetailLevel(c.first), c.second) << c.first;
}

float gFakeSeconds[2];
int32_t gFakeReads;
float FakeClock()
{
    return gFakeSeconds[gFakeReads++ % 2];
}

TEST_F(RenderDriverTest, TheMeasurementTimesAHundredFramesWithoutTheCar)
{
    OpenViews(0, 0);
    // The camera aimed elsewhere through the scope, from a place beside the car's.
    GameCameraState &camera = gGameCamera;
    ASSERT_NE(camera.camera.lump, nullptr);
    const int32_t savedMode = camera.camera.mode;
    const int32_t savedZoom = camera.zoomed;
    camera.camera.mode = CAMERA_MODE_SHOOTER;
    camera.zoomed = 1;
    camera.camera.lump->matrix.row[3] = {5.0f, 0.0f, 5.0f};
    gGameRenderDriver.clockSeconds = FakeClock;
    const std::pair<float, int32_t> cases[] = {{0.25f, 3}, {0.5f, 1}, {1.0f, 0}, {0.4f, 2}};
    for (const auto &c : cases)
    {
        gFakeSeconds[0] = 10.0f;
        gFakeSeconds[1] = 10.0f + c.first;
        gFakeReads = 0;
        RenderLog().clear();
        EXPECT_EQ(Render_Benchmark(), c.second) << c.first;
        EXPECT_EQ(gFakeReads, 2);
        EXPECT_EQ(Calls("end").size(), 100u);
        EXPECT_NEAR(gGameRenderDriver.benchmarkRate, 100.0f / c.first, 0.01f);
    }
    // The measurement leaves the front-end view on.
    EXPECT_TRUE(bz_Viewport_IsEnabled(gGameViewPorts.view[GAME_VIEW_FRONTEND]));
    // The camera watched the car at (0, 0, 5) in its car-orbit mode, the scope down: it looks
    // along -x from (5, 0, 5).
    EXPECT_EQ(camera.camera.mode, CAMERA_MODE_CAR_ORBIT);
    EXPECT_EQ(camera.zoomed, 0);
    const bzV3 &forward = camera.camera.lump->matrix.row[2];
    EXPECT_NEAR(forward.x, -1.0f, 1e-5f);
    EXPECT_NEAR(forward.y, 0.0f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    camera.camera.mode = savedMode;
    camera.zoomed = savedZoom;
}
} // namespace
