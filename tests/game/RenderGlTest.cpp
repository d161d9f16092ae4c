// The render driver on the OpenGL back end under a real (virtual) X display: the start-up
// opens the 1024 x 768 video mode and the viewports, and a frame of the event with the scope
// mask is read back as it is shown: the bars are black, the scope's clear centre shows the
// game view. The frame is written as a picture into the build folder for a person to look at.
#include "game/Camera.h"
#include "game/GameFlow.h"
#include "game/Hud.h"
#include "game/Settings.h"
#include "game/TextTable.h"
#include "models/SceneLink.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include "CubeModel.h"
#include "GameGlFrame.h"

#include <cmath>

namespace
{
using namespace game_gl_frame;

// A scope picture: clear inside a circle, a dark ring and red cross hairs.
struct ScopeImage
{
    static constexpr int kW = 600;
    static constexpr int kH = 400;
    bz_IMGMAP image{};
    ScopeImage()
    {
        image.width = kW;
        image.height = kH;
        image.format = BZ_IMAGE_8888;
        image.refCount = 1;
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(OGL_LockImgMap(&image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const float dx = x - kW / 2.0f, dy = y - kH / 2.0f;
                const float r = std::sqrt(dx * dx + dy * dy);
                int a = 255, red = 20, green = 20, blue = 20;
                if (r < 180.0f)
                {
                    a = 0;
                    if (std::fabs(dx) < 1.5f || std::fabs(dy) < 1.5f)
                        a = 255, red = 220, green = blue = 0;
                }
                OGL_PutImgMapPixel(&image, x, y, a, red, green, blue);
            }
        EXPECT_EQ(OGL_UnlockImgMap(&image), 0);
        OGL_MakeImgMapATexture(&image);
    }
    ~ScopeImage() { OGL_FreeImgMapTexture(&image); }
};

class RenderGlTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        savedSettings_ = gGameSettings;
        savedFlow_ = gGameFlow;
        gGameSettings.reg = {};
        gGameSettings.reg.bits = 32;
        gGameSettings.nearClip[0] = 1.0f;
        gGameSettings.farClip[0] = 200.0f;
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            for (bz_IMGMAP *&image : gHud.images)
                image = nullptr;
            gHud = {};
            Text_FreeFonts();
            ViewPorts_Shutdown();
            gGameFlow = savedFlow_;
            gGameSettings = savedSettings_;
        }
        GlTest::TearDown();
    }
    // The game view's sky, for the picture: a clear blue where the scope is clear; the scope
    // up over it, in the event.
    static void ShowScopeOverSky(ScopeImage *scope)
    {
        bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
        view->background[0] = 60;
        view->background[1] = 110;
        view->background[2] = 200;
        gHud.images[HUD_IMAGE_SCOPE] = &scope->image;
        Hud_SetScope(1, 0.0f);
        gGameFlow.state = GAME_STATE_PLAY;
    }
    // Pixel (x, y) of the shown frame, y from the top.
    static std::array<int, 3> At(int x, int y)
    {
        const size_t i = (size_t(kScreenH - 1 - y) * kScreenW + x) * 4;
        return {gShown[i], gShown[i + 1], gShown[i + 2]};
    }

    GameSettings savedSettings_{};
    GameFlow savedFlow_{};
};

TEST_F(RenderGlTest, StartUpOpensTheModeAndAScopeFrameShowsBlackBars)
{
    ASSERT_EQ(StartRender(), 0);
    EXPECT_EQ(bzgOGLDisplay.screenWidth, kScreenW);
    EXPECT_EQ(bzgOGLDisplay.screenHeight, kScreenH);
    ASSERT_NE(gGameViewPorts.view[GAME_VIEW_GAME], nullptr);

    ScopeImage scope;
    ShowScopeOverSky(&scope);
    gGameFlow.scoredRun = 0;

    DrawFrame(1.0f, nullptr);
    ASSERT_EQ(gShown.size(), size_t(kScreenW) * kScreenH * 4);
    SavePicture("game_scope_frame", kScreenW, kScreenH, gShown);

    // The bars outside the scope image (212..812 x 184..584) are black.
    const std::array<int, 3> black{0, 0, 0};
    for (auto [x, y] : {std::pair{5, 5},
                        {100, 384},
                        {900, 384},
                        {512, 50},
                        {512, 700},
                        {1018, 762},
                        {211, 384},
                        {813, 384}})
        EXPECT_EQ(At(x, y), black) << x << ", " << y;
    // The scope's ring is its own dark grey; its clear centre shows the game view's sky.
    const auto ring = At(215, 384);
    EXPECT_NEAR(ring[0], 20, 3);
    const auto sky = At(600, 300);
    EXPECT_NEAR(sky[0], 60, 3);
    EXPECT_NEAR(sky[1], 110, 3);
    EXPECT_NEAR(sky[2], 200, 3);
    // The red cross hair through the centre.
    const auto cross = At(512, 300);
    EXPECT_GT(cross[0], 150);
    EXPECT_LT(cross[1], 60);
}

TEST_F(RenderGlTest, TheZoomedScopeAndATrackingViewDrawTheSameFramesTwiceFromTheSameInputs)
{
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    // A square in the level (a model without a material, which this back end does not draw yet:
    // the pictures show the scope and the sky).
    bz_Models_InstallSceneServices();
    bzLump *square = bz_Lump_CreateModel(MakeCubeModel("Square", nullptr, -1.0f, 1.0f));
    ASSERT_NE(square, nullptr);
    square->matrix.row[3] = {{{0.0f, 0.0f, 12.0f}}};
    bz_Lump_Attach(gGameViewPorts.level, square);
    ScopeImage scope;
    ShowScopeOverSky(&scope);
    GameContext context = {};

    // Frames from the same inputs: the camera reset, zoomed, the eye raised.
    auto scopeFrame = [&]
    {
        const bzV3 viewpoint[3] = {
            {{{0.0f, -0.5f, 0.0f}}}, {{{0.0f, 0.0f, 12.0f}}}, {{{0.0f, 0.0f, 0.0f}}}};
        Camera_Reset(camera, viewpoint);
        Camera_SetMode(CAMERA_MODE_SHOOTER);
        gGameCamera.eyeStart = 0.0f;
        gGameCamera.eyeState = 1;
        gGameCamera.zoomed = 1;
        Camera_SetFieldOfView(camera);
        gGameCamera.aim = {{{0.0f, 0.0f, 1.0f}}};
        Camera_UpdateUserControl(0.0f, 0.0f, 1.0f);
        return DrawFrame(1.0f, &context);
    };
    const std::vector<uint8_t> first = scopeFrame();
    const std::vector<uint8_t> second = scopeFrame();
    ASSERT_EQ(first.size(), size_t(kScreenW) * kScreenH * 4);
    EXPECT_TRUE(first == second);
    SavePicture("game_camera_scope", kScreenW, kScreenH, first);
    EXPECT_FLOAT_EQ(camera->lump->matrix.row[3].y, 0.0f); // the raised eye

    // The tracking view from the side, looking at the square.
    Hud_SetScope(0, 0.0f);
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 side = {{{8.0f, 2.0f, 4.0f}}};
    Camera_SetAnchor(nullptr, 1, nullptr, &side);
    const bzV3 target = {{{0.0f, 0.0f, 12.0f}}};
    Camera_SetLookAt(nullptr, 1, &target);
    const std::vector<uint8_t> tracked = DrawFrame(2.0f, &context);
    EXPECT_TRUE(tracked == DrawFrame(2.0f, &context));
    SavePicture("game_camera_tracking", kScreenW, kScreenH, tracked);
    EXPECT_FLOAT_EQ(camera->lump->matrix.row[3].x, 8.0f);
    EXPECT_FLOAT_EQ(camera->lump->matrix.row[3].y, 3.0f); // the offset plus the up vector
}
} // namespace
