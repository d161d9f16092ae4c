// The render driver on the OpenGL back end under a real (virtual) X display: the start-up
// opens the 1024 x 768 video mode and the viewports, and a frame of the event with the scope
// mask is read back as it is shown: the bars are black, the scope's clear centre shows the
// game view. The frame is written as a picture into the build folder for a person to look at.
#include "game/view/Camera.h"
#include "game/frontend/FrontEnd.h"
#include "game/shell/GameFlow.h"
#include "game/view/Hud.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/common/GameServices.h"
#include "input/Pad.h"
#include "models/SceneLink.h"
#include "render/Viewport.h"
#include "scene/Lump.h"
#include "render/FrameDriver.h"
#include "support/TestSupport.h"

#include "CubeModel.h"
#include "DrawnTexts.h"
#include "GameGlFrame.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>

namespace
{
using namespace game_gl_frame;

// A 32-bit image in OpenGL, each texel painted by paint(x, y) -> {alpha, red, green, blue}.
struct PaintedImage
{
    bz_IMGMAP image{};
    template <typename Paint> PaintedImage(int width, int height, Paint paint)
    {
        image.width = static_cast<uint16_t>(width);
        image.height = static_cast<uint16_t>(height);
        image.format = BZ_IMAGE_8888;
        image.refCount = 1;
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(OGL_LockImgMap(&image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
            {
                const std::array<int, 4> c = paint(x, y);
                OGL_PutImgMapPixel(&image, x, y, c[0], c[1], c[2], c[3]);
            }
        EXPECT_EQ(OGL_UnlockImgMap(&image), 0);
        OGL_MakeImgMapATexture(&image);
    }
    PaintedImage(const PaintedImage &) = delete;
    PaintedImage &operator=(const PaintedImage &) = delete;
    ~PaintedImage() { OGL_FreeImgMapTexture(&image); }
};

// A scope picture: clear inside a circle, a dark ring and red cross hairs.
struct ScopeImage : PaintedImage
{
    static constexpr int kW = 600;
    static constexpr int kH = 400;
    ScopeImage() : PaintedImage(kW, kH, Texel) {}
    static std::array<int, 4> Texel(int x, int y)
    {
        const float dx = x - kW / 2.0f, dy = y - kH / 2.0f;
        if (std::sqrt(dx * dx + dy * dy) >= 180.0f)
            return {255, 20, 20, 20};
        if (std::fabs(dx) < 1.5f || std::fabs(dy) < 1.5f)
            return {255, 220, 0, 0};
        return {0, 20, 20, 20};
    }
};

// An opaque image of one colour.
struct SolidImage : PaintedImage
{
    SolidImage(int width, int height, int red, int green, int blue)
        : PaintedImage(width, height,
                       [=](int, int) {
                           return std::array<int, 4>{255, red, green, blue};
                       })
    {
    }
};

class RenderGlTest : public GameGlTest
{
protected:
    void SetUp() override
    {
        GameGlTest::SetUp();
        if (IsSkipped())
            return;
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
            gGameCamera.zoomed = 0;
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
        gGameCamera.zoomed = 1; // the HUD follows the camera's zoom
        gGameFlow.state = GAME_STATE_PLAY;
    }
    // Pixel (x, y) of the shown frame, y from the top.
    static std::array<int, 3> At(int x, int y)
    {
        const int w = bzgOGLDisplay.screenWidth, h = bzgOGLDisplay.screenHeight;
        const size_t i = (size_t(h - 1 - y) * w + x) * 4;
        return {gShown[i], gShown[i + 1], gShown[i + 2]};
    }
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
    gGameCamera.zoomed = 0;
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
// The scope follows the camera: the zoom control's toggle narrows the view and the HUD draws the
// scope picture with its black surround, so the zoomed frame is black at its corners and shows
// the scene (the game view's sky) in the scope's clear middle; zoomed out again, the whole view.
TEST_F(RenderGlTest, AZoomedFrameIsBlackAtItsCornersAndShowsTheSceneInTheScope)
{
    ASSERT_EQ(StartRender(), 0);
    GameCamera *camera = Camera_Get();
    ASSERT_NE(camera, nullptr);
    ScopeImage scope;
    bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    view->background[0] = 60;
    view->background[1] = 110;
    view->background[2] = 200;
    gHud.images[HUD_IMAGE_SCOPE] = &scope.image;
    gGameFlow.state = GAME_STATE_PLAY;
    gGameFlow.scoredRun = 0;
    GameContext context = {};
    Camera_SetMode(CAMERA_MODE_SHOOTER);
    const std::vector<uint8_t> plain = DrawFrame(1.0f, &context);
    Camera_ToggleZoom(camera);
    ASSERT_EQ(gGameCamera.zoomed, 1);
    const std::vector<uint8_t> zoomed = DrawFrame(2.0f, &context);
    SavePicture("game_zoomed_scope_view", kScreenW, kScreenH, zoomed);
    ASSERT_EQ(plain.size(), size_t(kScreenW) * kScreenH * 4);
    ASSERT_EQ(zoomed.size(), size_t(kScreenW) * kScreenH * 4);
    const auto at = [](const std::vector<uint8_t> &f, int x, int y)
    {
        const size_t i = (size_t(kScreenH - 1 - y) * kScreenW + x) * 4;
        return std::array<int, 3>{f[i], f[i + 1], f[i + 2]};
    };
    const auto isSky = [](const std::array<int, 3> &c)
    { return std::abs(c[0] - 60) <= 3 && std::abs(c[1] - 110) <= 3 && std::abs(c[2] - 200) <= 3; };
    const std::array<int, 3> black{0, 0, 0};
    for (auto [x, y] : {std::pair{3, 3}, {1020, 3}, {3, 764}, {1020, 764}, {100, 384}})
    {
        EXPECT_EQ(at(zoomed, x, y), black) << x << ", " << y;
        EXPECT_TRUE(isSky(at(plain, x, y))) << x << ", " << y;
    }
    for (auto [x, y] : {std::pair{600, 300}, {430, 450}, {560, 420}})
    {
        EXPECT_TRUE(isSky(at(zoomed, x, y))) << x << ", " << y;
        EXPECT_TRUE(isSky(at(plain, x, y))) << x << ", " << y;
    }
    // Zoomed out again the surround goes.
    Camera_ToggleZoom(camera);
    DrawFrame(3.0f, &context);
    EXPECT_TRUE(isSky(at(gShown, 3, 3)));
    EXPECT_TRUE(isSky(at(gShown, 100, 384)));
}

// On a 1280 x 1024 display the HUD's 1024 x 768 units are scaled to the screen (x 1.25 across,
// x 4/3 down): the crosshair, 40 units square at the centre (512, 384), lands 50 pixels wide
// and 50 tall around (640, 512), and the scope's black bars reach the display's far corner.
TEST_F(RenderGlTest, OnA1280By1024DisplayTheHudIsScaledToTheScreen)
{
    gGameSettings.reg.width = 1280;
    gGameSettings.reg.height = 1024;
    ASSERT_EQ(StartRender(), 0);
    ASSERT_EQ(bzgOGLDisplay.screenWidth, 1280);
    ASSERT_EQ(bzgOGLDisplay.screenHeight, 1024);
    SolidImage crosshair(40, 40, 230, 0, 0);
    ScopeImage scope;
    ShowScopeOverSky(&scope);
    gHud.images[HUD_IMAGE_CROSSHAIR] = &crosshair.image;
    gGameCamera.zoomed = 0;
    gGameFlow.scoredRun = 0;

    DrawFrame(1.0f, nullptr);
    ASSERT_EQ(gShown.size(), size_t(1280) * 1024 * 4);
    SavePicture("game_hud_1280x1024", 1280, 1024, gShown);
    const auto red = [](const std::array<int, 3> &c) { return c[0] > 180 && c[1] < 40; };
    const auto sky = [](const std::array<int, 3> &c)
    { return std::abs(c[0] - 60) <= 3 && std::abs(c[1] - 110) <= 3 && std::abs(c[2] - 200) <= 3; };
    // Across: 615 to 665.
    for (int x : {617, 640, 663})
        EXPECT_TRUE(red(At(x, 512))) << x;
    for (int x : {611, 669, 512})
        EXPECT_TRUE(sky(At(x, 512))) << x;
    // Down: the square crosshair stays square on the player's screen, 50 pixels tall too
    // (487 to 537): its 40 units are corrected by 0.9375 for the taller display, then x 4/3.
    for (int y : {489, 512, 535})
        EXPECT_TRUE(red(At(640, y))) << y;
    for (int y : {483, 541, 384})
        EXPECT_TRUE(sky(At(640, y))) << y;

    // The scope: the bars cover the whole display, to its far corner.
    gGameCamera.zoomed = 1;
    DrawFrame(2.0f, nullptr);
    ASSERT_EQ(gShown.size(), size_t(1280) * 1024 * 4);
    const std::array<int, 3> black{0, 0, 0};
    for (auto [x, y] : {std::pair{2, 2}, {1277, 1021}, {1100, 512}, {640, 1000}, {1277, 2}})
        EXPECT_EQ(At(x, y), black) << x << ", " << y;
    EXPECT_TRUE(sky(At(700, 450)));
}

// On a wide 1280 x 720 display the units stretch more across (x 1.25) than down (x 0.9375):
// the 40-unit crosshair is corrected by 4/3 in height and shows as the square it is, 50 x 50
// pixels around (640, 360), as on any other display.
TEST_F(RenderGlTest, OnAWideDisplayTheCrosshairKeepsItsShape)
{
    gGameSettings.reg.width = 1280;
    gGameSettings.reg.height = 720;
    ASSERT_EQ(StartRender(), 0);
    ASSERT_EQ(bzgOGLDisplay.screenWidth, 1280);
    ASSERT_EQ(bzgOGLDisplay.screenHeight, 720);
    SolidImage crosshair(40, 40, 230, 0, 0);
    ScopeImage scope;
    ShowScopeOverSky(&scope);
    gHud.images[HUD_IMAGE_CROSSHAIR] = &crosshair.image;
    gGameCamera.zoomed = 0;
    gGameFlow.scoredRun = 0;

    DrawFrame(1.0f, nullptr);
    ASSERT_EQ(gShown.size(), size_t(1280) * 720 * 4);
    SavePicture("game_hud_1280x720", 1280, 720, gShown);
    const auto red = [](const std::array<int, 3> &c) { return c[0] > 180 && c[1] < 40; };
    const auto sky = [](const std::array<int, 3> &c)
    { return std::abs(c[0] - 60) <= 3 && std::abs(c[1] - 110) <= 3 && std::abs(c[2] - 200) <= 3; };
    // Across 615 to 665, down 335 to 385.
    for (int x : {617, 640, 663})
        EXPECT_TRUE(red(At(x, 360))) << x;
    for (int x : {611, 669})
        EXPECT_TRUE(sky(At(x, 360))) << x;
    for (int y : {337, 360, 383})
        EXPECT_TRUE(red(At(640, y))) << y;
    for (int y : {331, 389})
        EXPECT_TRUE(sky(At(640, y))) << y;
}

// The front end on a display of another size: one screen with a 512 x 384 picture at (256, 192)
// in the front end's 1024 x 768 units over the front-end view's background; the picture lands
// on the middle quarter of the display and the view covers it all. Then, back in the game view,
// a full tint covers the whole display. Both frames are written as pictures.
class RenderGlFrontEndTest : public RenderGlTest
{
protected:
    void TearDown() override
    {
        if (!IsSkipped())
        {
            FrontEnd_FreeAllScreens();
            bz_Engine_ClearFade();
            gGameFlow.frontEndActive = 0;
        }
        RenderGlTest::TearDown();
    }

    // A ".img" file of one opaque colour (kind 0: alpha, red, green, blue a pixel).
    static std::string SolidImgFile(int width, int height, uint8_t r, uint8_t g, uint8_t b)
    {
        std::string file(24, '\0');
        file.replace(0, 8, "IMAGEMAP");
        file[9] = 1; // version 0x0100
        const uint32_t bytes = uint32_t(width) * height * 4;
        for (int i = 0; i < 4; ++i)
            file[16 + i] = char(bytes >> (8 * i));
        file[20] = char(width & 0xFF);
        file[21] = char(width >> 8);
        file[22] = char(height & 0xFF);
        file[23] = char(height >> 8);
        for (int i = 0; i < width * height; ++i)
            file += std::string{char(255), char(r), char(g), char(b)};
        return file;
    }

    // The front end showing its screen "HELP": a 512 x 384 picture (or 512 x `height`) at
    // (256, 192) over the front-end view cleared in green (30, 120, 60), with the element's
    // further keywords `look`; with the mouse, a screen that takes it. The data folder is the
    // current directory's.
    static void ShowPanelScreen(bool mouse, int height = 384, const std::string &look = "")
    {
        mkdir("DATA", 0755);
        mkdir("DATA/FRONTEND", 0755);
        WriteWholeFile("DATA/COLOURS.TXT", "255 255 255 255\n");
        WriteWholeFile("DATA/FRONTEND/XGRID.TXT", "0\n1\n");
        WriteWholeFile("DATA/FRONTEND/YGRID.TXT", "0\n1\n");
        WriteWholeFile("DATA/FRONTEND/PANEL.img", SolidImgFile(512, height, 220, 30, 30));
        WriteWholeFile("DATA/FRONTEND/HELP.TXT",
                       std::string(mouse ? "[MOUSEPOINTER]\n" : "") +
                           "[ELEMENT]\n<IMAGEMAP>\nPANEL\n<X_POSITION>\nLEFT\n256\nLEFT\n0\n"
                           "<Y_POSITION>\nTOP\n192\nTOP\n0\n" +
                           look);
        FrontEnd_Init();
        ViewPorts_UseFrontEndView();
        gGameFlow.frontEndActive = 1;
        FrontEnd_GotoScreen(17, -1, -1);
        ASSERT_NE(gFrontEnd.current, nullptr);
        bzViewport *view = gGameViewPorts.view[GAME_VIEW_FRONTEND];
        ASSERT_NE(view, nullptr);
        view->background[0] = 30;
        view->background[1] = 120;
        view->background[2] = 60;
        // Cleared in its colour, to show where it reaches (a screen's sky covers it else).
        bz_Viewport_SetFlags(view, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
        bz_Engine_ClearFade(); // the fade from black of the screen's entry
    }

    // The pointer on a menu of a display of w x h: the HUD's pointer picture, an arrow whose tip
    // is the picture's centre, drawn with its centre on the mouse over the screen's picture;
    // a screen that does not take the mouse shows no pointer.
    void CheckPointer(int w, int h)
    {
        gGameSettings.reg.width = w;
        gGameSettings.reg.height = h;
        ASSERT_EQ(StartRender(), 0);
        ASSERT_EQ(bzgOGLDisplay.screenWidth, w);
        const float sx = w / 1024.0f, sy = h / 768.0f;
        const auto px = [&](float u) { return int(u * sx); };
        const auto py = [&](float v) { return int(v * sy); };
        // 64 x 64 units: opaque yellow right of and below the centre up to the diagonal.
        PaintedImage arrow(64, 64,
                           [](int x, int y)
                           {
                               const bool in = x >= 32 && y >= 32 && x - 32 <= y - 32;
                               return std::array<int, 4>{in ? 255 : 0, 250, 220, 0};
                           });
        PadState mouse{};
        PadState *savedMouse = bzgMouseDevice;
        bzgMouseDevice = &mouse;
        const float mx = 600.0f, my = 300.0f; // over the screen's picture
        mouse.x = px(mx);
        mouse.y = py(my);
        gGameFlow.state = GAME_STATE_MENU;
        std::vector<uint8_t> withPointer, without;
        {
            ScopedTempDir dir;
            ShowPanelScreen(true);
            gHud.images[HUD_IMAGE_POINTER] = &arrow.image;
            withPointer = DrawFrame(1.0f, nullptr);
            FrontEnd_FreeAllScreens();
            ShowPanelScreen(false);
            gHud.images[HUD_IMAGE_POINTER] = &arrow.image;
            without = DrawFrame(2.0f, nullptr);
        }
        bzgMouseDevice = savedMouse;
        ASSERT_EQ(withPointer.size(), size_t(w) * h * 4);
        ASSERT_EQ(without.size(), size_t(w) * h * 4);
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        SavePicture("game_menu_pointer_" + size, w, h, withPointer);
        const auto at = [&](const std::vector<uint8_t> &f, float u, float v)
        {
            const size_t i = (size_t(h - 1 - py(v)) * w + px(u)) * 4;
            return std::array<int, 3>{f[i], f[i + 1], f[i + 2]};
        };
        const auto yellow = [](const std::array<int, 3> &c)
        { return c[0] > 230 && c[1] > 200 && c[2] < 30; };
        const auto panel = [](const std::array<int, 3> &c) {
            return std::abs(c[0] - 220) <= 3 && std::abs(c[1] - 30) <= 3 &&
                   std::abs(c[2] - 30) <= 3;
        };
        // The arrow's body below and right of the mouse, in the picture's units.
        for (auto [du, dv] : {std::pair{2.0f, 12.0f}, {8.0f, 24.0f}, {20.0f, 28.0f}})
        {
            EXPECT_TRUE(yellow(at(withPointer, mx + du, my + dv))) << du << ", " << dv;
            EXPECT_TRUE(panel(at(without, mx + du, my + dv))) << du << ", " << dv;
        }
        // The clear parts of the picture and the screen beyond it show the screen.
        for (auto [du, dv] : {std::pair{24.0f, 8.0f},
                              {-12.0f, -12.0f},
                              {-20.0f, 20.0f},
                              {40.0f, 40.0f},
                              {-100.0f, 0.0f}})
            EXPECT_TRUE(panel(at(withPointer, mx + du, my + dv))) << du << ", " << dv;
    }

    void Check(int w, int h)
    {
        gGameSettings.reg.width = w;
        gGameSettings.reg.height = h;
        ASSERT_EQ(StartRender(), 0);
        ASSERT_EQ(bzgOGLDisplay.screenWidth, w);
        ASSERT_EQ(bzgOGLDisplay.screenHeight, h);
        std::vector<uint8_t> menu, faded;
        {
            ScopedTempDir dir;
            ShowPanelScreen(false);
            menu = DrawFrame(1.0f, nullptr);

            // The game view after the front end, under a full tint.
            gGameFlow.frontEndActive = 0;
            ViewPorts_UseGameView();
            bz_Engine_SetTint(0x00C020C0u, 1.0f);
            faded = DrawFrame(2.0f, nullptr);
            bz_Engine_ClearFade();
        }
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        ASSERT_EQ(menu.size(), size_t(w) * h * 4);
        ASSERT_EQ(faded.size(), size_t(w) * h * 4);
        SavePicture("game_frontend_" + size, w, h, menu);
        SavePicture("game_frontend_faded_" + size, w, h, faded);

        const auto at = [&](const std::vector<uint8_t> &f, int x, int y)
        {
            const size_t i = (size_t(h - 1 - y) * w + x) * 4;
            return std::array<int, 3>{f[i], f[i + 1], f[i + 2]};
        };
        const auto near = [](const std::array<int, 3> &c, std::array<int, 3> want)
        {
            for (int k = 0; k < 3; ++k)
                if (std::abs(c[k] - want[k]) > 3)
                    return false;
            return true;
        };
        const std::array<int, 3> panel{220, 30, 30}, green{30, 120, 60}, tint{192, 32, 192};
        // Display pixels of front-end units.
        const float sx = w / 1024.0f, sy = h / 768.0f;
        const auto px = [&](float u) { return int(u * sx); };
        const auto py = [&](float v) { return int(v * sy); };
        // The picture from (256, 192) to (768, 576) units: inside just within its edges,
        // outside just beyond them.
        for (auto [u, v] : {std::pair{260.0f, 196.0f},
                            {764.0f, 572.0f},
                            {512.0f, 384.0f},
                            {764.0f, 196.0f},
                            {260.0f, 572.0f}})
            EXPECT_TRUE(near(at(menu, px(u), py(v)), panel)) << "panel at " << u << ", " << v;
        for (auto [u, v] :
             {std::pair{250.0f, 384.0f}, {774.0f, 384.0f}, {512.0f, 186.0f}, {512.0f, 582.0f}})
            EXPECT_TRUE(near(at(menu, px(u), py(v)), green)) << "view at " << u << ", " << v;
        // The front-end view reaches the display's far edges and corner.
        for (auto [x, y] :
             {std::pair{w - 2, h - 2}, {w - 2, 2}, {2, h - 2}, {w - 2, h / 2}, {w / 2, h - 2}})
            EXPECT_TRUE(near(at(menu, x, y), green)) << "view at pixel " << x << ", " << y;
        // The tint after the front end covers every pixel to the far edges (the OpenGL 2-D layer
        // puts a rectangle's corners on pixel centres, so the top row, on the edge, may stay).
        size_t untinted = 0;
        for (int y = 1; y < h; ++y)
            for (int x = 0; x < w; ++x)
                untinted += !near(at(faded, x, y), tint);
        EXPECT_EQ(untinted, 0u);
    }
};

// The analysis screen stands over the scene of the shot: its picture over the game view (here
// its sky), although the screen asks for no sky of its own; the in-game menu, shown next, hides
// the game view under the front-end view's own clear; back in the analysis the scene shows.
TEST_F(RenderGlFrontEndTest, TheAnalysisScreenShowsTheSceneBehindItAndTheMenuHidesIt)
{
    ASSERT_EQ(StartRender(), 0);
    bzViewport *game = gGameViewPorts.view[GAME_VIEW_GAME];
    bzViewport *front = gGameViewPorts.view[GAME_VIEW_FRONTEND];
    ASSERT_TRUE(game && front);
    const uint8_t sky[3] = {60, 110, 200}, green[3] = {30, 120, 60};
    std::memcpy(game->background, sky, 3);
    std::memcpy(front->background, green, 3);
    std::vector<uint8_t> analysis, menu, again;
    int32_t analysisViews[2] = {}, menuViews[2] = {};
    {
        ScopedTempDir dir; // the screens' files; the pictures go to the build folder after
        ShowPanelScreen(false);
        FrontEnd_FreeAllScreens();
        // Both screens: the panel picture, and no sky ("<SUPPRESS>": the front-end view clears).
        const std::string panel = "[BACKGROUND]\n<SUPPRESS>\n[ELEMENT]\n<IMAGEMAP>\nPANEL\n"
                                  "<X_POSITION>\nLEFT\n256\nLEFT\n0\n"
                                  "<Y_POSITION>\nTOP\n192\nTOP\n0\n";
        WriteWholeFile("DATA/FRONTEND/SCHEMATIC.TXT", panel);
        WriteWholeFile("DATA/FRONTEND/MAINMENUPAUSE.TXT", panel);
        const GameServices saved = gGameServices;
        gGameServices.scoreRun = [](GameContext *, int32_t, int32_t) { return 1; }; // shots fired
        gGameFlow.state = GAME_STATE_MENU;
        GameContext context = {};

        // From the replay (the game view on) into the analysis, to the menu, and back.
        ViewPorts_UseGameView();
        gGameFlow.frontEndActive = 0;
        ASSERT_EQ(Game_ScoreAndShowAnalysis(&context, 1), 1);
        bz_Engine_ClearFade();
        analysis = DrawFrame(1.0f, nullptr);
        analysisViews[0] = gGameViewPorts.active[GAME_VIEW_GAME];
        analysisViews[1] = gGameViewPorts.active[GAME_VIEW_FRONTEND];
        Game_ShowScreen(GAME_SCREEN_IN_GAME_MENU);
        bz_Engine_ClearFade();
        menu = DrawFrame(2.0f, nullptr);
        menuViews[0] = gGameViewPorts.active[GAME_VIEW_GAME];
        menuViews[1] = gGameViewPorts.active[GAME_VIEW_FRONTEND];
        ASSERT_EQ(Game_ScoreAndShowAnalysis(&context, 0), 1);
        bz_Engine_ClearFade();
        again = DrawFrame(3.0f, nullptr);
        gGameServices = saved;
    }

    ASSERT_EQ(analysis.size(), size_t(kScreenW) * kScreenH * 4);
    ASSERT_EQ(menu.size(), analysis.size());
    ASSERT_EQ(again.size(), analysis.size());
    SavePicture("game_analysis_over_scene", kScreenW, kScreenH, analysis);
    SavePicture("game_menu_hides_scene", kScreenW, kScreenH, menu);
    EXPECT_EQ(analysisViews[0], 1);
    EXPECT_EQ(analysisViews[1], 0);
    EXPECT_EQ(menuViews[0], 0);
    EXPECT_EQ(menuViews[1], 1);
    const auto at = [](const std::vector<uint8_t> &f, int x, int y)
    {
        const size_t i = (size_t(kScreenH - 1 - y) * kScreenW + x) * 4;
        return std::array<int, 3>{f[i], f[i + 1], f[i + 2]};
    };
    const auto is = [](const std::array<int, 3> &c, const uint8_t *want)
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs(c[k] - want[k]) > 3)
                return false;
        return true;
    };
    const uint8_t red[3] = {220, 30, 30};
    for (const std::vector<uint8_t> *f : {&analysis, &menu, &again})
        EXPECT_TRUE(is(at(*f, 512, 384), red)) << "the screen's picture";
    // Around the picture: the scene under the analysis, the front-end view under the menu.
    for (auto [x, y] : {std::pair{5, 5}, {100, 384}, {900, 700}, {1018, 762}, {512, 100}})
    {
        EXPECT_TRUE(is(at(analysis, x, y), sky)) << x << ", " << y;
        EXPECT_TRUE(is(at(again, x, y), sky)) << x << ", " << y;
        EXPECT_TRUE(is(at(menu, x, y), green)) << x << ", " << y;
    }
}

// Leaving the analysis for the replay, by Esc (its phase 12) or when the analysis has no shot
// to show (its phase 2, back from the upload and result screens): the frame the replay shows
// holds none of the analysis's words, though the analysis's frame did.
TEST_F(RenderGlFrontEndTest, TheReplayShowsNoneOfTheAnalysissWords)
{
    ASSERT_EQ(StartRender(), 0);
    struct Road
    {
        const char *name;
        int32_t phase;
    };
    const Road roads[] = {{"Esc", 12}, {"no shot to show", 2}};
    for (const Road &road : roads)
    {
        SCOPED_TRACE(road.name);
        std::vector<std::string> analysisTexts, replayTexts;
        int32_t state = 0, phase = 0;
        {
            ScopedTempDir dir;
            ShowPanelScreen(false);
            FrontEnd_FreeAllScreens();
            WriteWholeFile("DATA/TEXT.TXT", "[SCHEM_TITLE] Analysis\n"
                                            "[SCHEM_HINT] Esc: the replay\n");
            Text_LoadTable();
            WriteWholeFile("DATA/FRONTEND/SCHEMATIC.TXT",
                           "[BACKGROUND]\n<SUPPRESS>\n"
                           "[ELEMENT]\n<TAGTEXT>\nSCHEM_TITLE\n<Y_POSITION>\nTOP\n40\nTOP\n0\n"
                           "[ELEMENT]\n<TAGTEXT>\nSCHEM_HINT\n<Y_POSITION>\nTOP\n730\nTOP\n0\n");
            const GameServices saved = gGameServices;
            // A run with shots for the analysis's way in, none for phase 2's; the music and
            // the characters' states are not what this frame shows.
            gGameServices.scoreRun = [](GameContext *, int32_t, int32_t step)
            { return step == 1 ? 1 : 0; };
            gGameServices.setMusicMode = [](int32_t) {};
            gGameServices.resetCharacters = [](GameContext *) {};
            GameContext context = {};
            ViewPorts_UseGameView();
            gGameFlow.frontEndActive = 0;
            Game_SetState(GAME_STATE_ANALYSIS, GAME_PHASE_ENTER);
            Game_RunState(0.033f, 1.0f, &context);
            bz_Engine_ClearFade();
            bzgTextDrawnHook = KeepDrawnTextBox;
            DrawnTextBoxes().clear();
            DrawFrame(1.0f, &context);
            for (const DrawnTextBox &t : DrawnTextBoxes())
                analysisTexts.push_back(t.text);
            // Into the replay.
            Game_SetState(GAME_STATE_ANALYSIS, road.phase);
            Game_RunState(0.033f, 2.0f, &context);
            state = gGameFlow.state;
            phase = gGameFlow.phase;
            DrawnTextBoxes().clear();
            DrawFrame(2.0f, &context);
            for (const DrawnTextBox &t : DrawnTextBoxes())
                replayTexts.push_back(t.text);
            bzgTextDrawnHook = nullptr;
            gGameServices = saved;
            Text_FreeTable();
            FrontEnd_FreeAllScreens();
        }
        EXPECT_EQ(state, GAME_STATE_REPLAY);
        EXPECT_TRUE(phase == 9 || phase == 10) << phase;
        EXPECT_NE(std::find(analysisTexts.begin(), analysisTexts.end(), "Analysis"),
                  analysisTexts.end());
        EXPECT_NE(std::find(analysisTexts.begin(), analysisTexts.end(), "Esc: the replay"),
                  analysisTexts.end());
        for (const std::string &t : replayTexts)
            EXPECT_TRUE(t != "Analysis" && t != "Esc: the replay") << t;
    }
}

// A picture turned a quarter about its centre and half faded, as the player sees it: a 512 x 128
// bar centred on (512, 256) stands upright there, half over the view's green, and the places
// the unturned bar would cover show the view.
TEST_F(RenderGlFrontEndTest, ATurnedFadedPictureStandsTurnedAndShowsTheViewThroughIt)
{
    gGameSettings.reg.width = 1024;
    gGameSettings.reg.height = 768;
    ASSERT_EQ(StartRender(), 0);
    std::vector<uint8_t> menu;
    {
        ScopedTempDir dir;
        ShowPanelScreen(false, 128, "<ROTATION>\n90\n<ALPHA>\n0.5\n");
        menu = DrawFrame(1.0f, nullptr);
    }
    ASSERT_EQ(menu.size(), size_t(1024) * 768 * 4);
    SavePicture("game_frontend_turned", 1024, 768, menu);
    const auto at = [&](int x, int y)
    {
        const size_t i = (size_t(767 - y) * 1024 + x) * 4;
        return std::array<int, 3>{menu[i], menu[i + 1], menu[i + 2]};
    };
    const auto near = [](const std::array<int, 3> &c, std::array<int, 3> want)
    {
        for (int k = 0; k < 3; ++k)
            if (std::abs(c[k] - want[k]) > 4)
                return false;
        return true;
    };
    // Half the panel (220, 30, 30) over half the green (30, 120, 60).
    const std::array<int, 3> half{125, 75, 45}, green{30, 120, 60};
    for (auto [x, y] : {std::pair{512, 256}, {512, 40}, {512, 470}, {460, 256}, {564, 256}})
        EXPECT_TRUE(near(at(x, y), half)) << "turned bar at " << x << ", " << y;
    for (auto [x, y] : {std::pair{300, 256}, {720, 256}, {300, 200}, {720, 310}, {512, 530}})
        EXPECT_TRUE(near(at(x, y), green)) << "view at " << x << ", " << y;
}

TEST_F(RenderGlFrontEndTest, OnA1280By1024DisplayTheFrontEndAndTheFadeCoverTheScreen)
{
    Check(1280, 1024);
}

TEST_F(RenderGlFrontEndTest, OnA640By480DisplayTheFrontEndAndTheFadeCoverTheScreen)
{
    Check(640, 480);
}

TEST_F(RenderGlFrontEndTest, AMouseScreenDrawsThePointerAtTheMouse)
{
    CheckPointer(1024, 768);
}

TEST_F(RenderGlFrontEndTest, OnA640By480DisplayThePointerStandsAtTheMouse)
{
    CheckPointer(640, 480);
}
} // namespace
