// The OpenGL display on a real window: the capability word, the pixel-format request, the
// full-screen rule, the projection, viewport clears read back from the frame, and a texture
// that lives through a change of display mode.
#include "GlTestSupport.h"
#include "ModeLayoutChecks.h"

#include "backends/gl/GlDraw2D.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "device/ViewportRecord.h"
#include "models/ModelLoad.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "support/TextColourDefaults.h"
#include "scene/Lump.h"

#include <GL/glext.h>

#include <cmath>
#include <cstring>

namespace
{
// Each pixel is four bytes, as ReadPixels returns them, so pixel i starts at byte i * 4. Only red,
// green and blue are compared; the fourth byte is ignored.
bool IsColour(const std::vector<uint8_t> &pixels, size_t i, uint8_t r, uint8_t g, uint8_t b)
{
    return pixels[i * 4] == r && pixels[i * 4 + 1] == g && pixels[i * 4 + 2] == b;
}
// Looks only at the first pixel, so callers read back a single pixel.
bool IsBlack(const std::vector<uint8_t> &pixels)
{
    return IsColour(pixels, 0, 0, 0, 0);
}

// The last pixel-format request seen by RecordRequest, read by the tests after OpenDisplay to see
// what the display set-up asked for.
PDGLPixelFormat gRequest;
// The stencil bit count FakeDescribe reports. It is set before each OpenDisplay to decide whether
// the described format has a stencil.
int32_t gFakeStencil;
// Copies the request, then hands it to the platform chooser, so the window still opens with a
// format the driver really has.
int32_t RecordRequest(const PDGLPixelFormat *request)
{
    gRequest = *request;
    return PDGLChoosePixelFormat(request);
}
// Describes a format with 24 colour and 24 depth bits and gFakeStencil stencil bits. Returning 0
// lets the set-up carry on with this description.
int32_t FakeDescribe(PDGLPixelFormat *out)
{
    *out = {24, 24, gFakeStencil, 1, 1};
    return 0;
}

// After a default 32-bit windowed set-up, checks the capability word, the texture environment and
// lighting state the set-up leaves, and the display record.
TEST_F(GlTest, CapabilityWordHoldsEveryExtensionButTheMatrixPalette)
{
    ASSERT_EQ(OpenDisplay(), 0);
    // Mesa lists every extension the word tests except the matrix palette; the 32-bit
    // request has stencil bits.
    EXPECT_EQ(bzgOGLCaps, 0x6FFu);
    // The set-up's own state changes are all accepted.
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
    GLint envMode = 0;
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
    EXPECT_EQ(envMode, GL_COMBINE);
    float bias = 0.0f;
    // The level-of-detail bias is read through the filter-control target; the set-up leaves unit 0
    // at -2.
    glGetTexEnvfv(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, &bias);
    EXPECT_EQ(bias, -2.0f);
    GLint colourControl = 0;
    glGetIntegerv(GL_LIGHT_MODEL_COLOR_CONTROL, &colourControl);
    EXPECT_EQ(colourControl, GL_SEPARATE_SPECULAR_COLOR);
    EXPECT_TRUE(glIsEnabled(GL_COLOR_MATERIAL));
    EXPECT_EQ(bzgOGLDisplay.screenWidth, kWidth);
    EXPECT_EQ(bzgOGLDisplay.halfHeight, kHeight / 2);
    EXPECT_EQ(bzgOGLDisplay.ready, 1);
    EXPECT_EQ(bzgWindowed, 1);
    GLint equation = 0;
    // With blend subtract available, the call reaches GL. The equation is put back to add
    // afterwards so later tests draw with the default.
    bzgOGLBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    glGetIntegerv(GL_BLEND_EQUATION, &equation);
    EXPECT_EQ(equation, GL_FUNC_REVERSE_SUBTRACT);
    bzgOGLBlendEquation(GL_FUNC_ADD);
}

// The extension list MaskedExtensions serves in place of the driver's, once the window system's
// extensions hook points at it.
const char *gMasked;
const char *MaskedExtensions()
{
    return gMasked;
}

// Reruns detection against a short extension list and checks that the entry points of the absent
// extensions leave GL state alone.
TEST_F(GlTest, MissingExtensionsLeaveTheirBitsClearAndTheirEntryPointsDoNothing)
{
    ASSERT_EQ(OpenDisplay(), 0);
    gMasked = "GL_EXT_bgra GL_ARB_texture_env_combine GL_EXT_texture_compression_s3tc";
    bzgOGLWindowSystem.extensions = MaskedExtensions;
    // Detection only sets bits, so the word is cleared first or the bits from the real list would
    // stay.
    bzgOGLCaps = 0;
    bz_OGLExtentions();
    EXPECT_EQ(bzgOGLCaps, 0x8Cu);
    // Blend subtract is not in the list, so the equation stays at add.
    bzgOGLBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    GLint value = 0;
    glGetIntegerv(GL_BLEND_EQUATION, &value);
    EXPECT_EQ(value, GL_FUNC_ADD);
    // Multitexture is not in the list, so the active unit stays at 0.
    OGL_ActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    EXPECT_TRUE(bz_OGL_HasExtension("GL_EXT_bgra"));
    // Names match whole: "GL_EXT" is a prefix of a listed name but is not found.
    EXPECT_FALSE(bz_OGL_HasExtension("GL_EXT"));

    // With the extension listed again the same entry point works.
    bz_OGL_ResetWindowSystem();
    // The window-system hooks are back to the platform's, so detection reads the driver's full
    // list again.
    bz_OGLExtentions();
    OGL_ActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE1);
    // Leaves unit 0 active for the tests that follow.
    OGL_ActiveTexture(GL_TEXTURE0);
}

// Checks that the extension-listing command is registered once, however many set-ups run, and that
// its output puts each name on its own line.
TEST_F(GlTest, ConsoleCommandListsEachExtensionOnItsOwnLine)
{
    // Starts from an empty console so only the set-up's registrations are counted.
    ResetConsole();
    ASSERT_EQ(OpenDisplay(), 0);
    const bzConsoleState *state = bz_Console_GetState();
    int32_t rows = 0;
    for (int32_t i = 0; i < state->commandCount; ++i)
        if (std::strcmp(state->commands[i].name, "bz_OGLExtentions") == 0)
        {
            ++rows;
            EXPECT_STREQ(state->commands[i].help, "List opengl extensions\n");
        }
    EXPECT_EQ(rows, 1);
    // A second set-up does not register it again.
    ASSERT_EQ(OpenDisplay(), 0);
    int32_t again = 0;
    for (int32_t i = 0; i < state->commandCount; ++i)
        again += std::strcmp(state->commands[i].name, "bz_OGLExtentions") == 0;
    EXPECT_EQ(again, 1);
    // The doubled space between GL_A and GL_B must not produce an empty line.
    gMasked = "GL_A  GL_B GL_C";
    bzgOGLWindowSystem.extensions = MaskedExtensions;
    // Output already in the console, or none, is skipped so only the listing's own text is
    // compared.
    const size_t before = state->text ? state->length : 0;
    // The command handler is called directly, with no arguments.
    OGL_ListExtensions(0, nullptr);
    ASSERT_NE(state->text, nullptr);
    EXPECT_EQ(std::string(state->text + before, state->length - before), "GL_A\nGL_B\nGL_C\n");
    ResetConsole();
}

// The stencil bit follows the format each set-up is given, not the first one.
TEST_F(GlTest, SixteenBitRequestAsksForNoStencilAndAFormatWithoutOneClearsTheBit)
{
    bzgOGLWindowSystem.choosePixelFormat = RecordRequest;
    bzgOGLWindowSystem.describePixelFormat = FakeDescribe;
    gFakeStencil = 0;
    // Flags of 0 carry no 32-bit flag, so this is a 16-bit request.
    ASSERT_EQ(OpenDisplay(0), 0);
    EXPECT_EQ(gRequest.colourBits, 16);
    EXPECT_EQ(gRequest.depthBits, 16);
    EXPECT_EQ(gRequest.stencilBits, 0);
    // The described format has no stencil, so the bit is clear even if detection would set it.
    EXPECT_EQ(bzgOGLCaps & BZ_OGL_CAP_STENCIL, 0u);
    gFakeStencil = 8;
    // Default flags with an 8-bit stencil set the bit; the next 16-bit set-up clears it again.
    ASSERT_EQ(OpenDisplay(), 0);
    EXPECT_EQ(bzgOGLCaps & BZ_OGL_CAP_STENCIL, BZ_OGL_CAP_STENCIL);
    gFakeStencil = 0;
    ASSERT_EQ(OpenDisplay(0), 0);
    EXPECT_EQ(bzgOGLCaps & BZ_OGL_CAP_STENCIL, 0u);
}

TEST_F(GlTest, ThirtyTwoBitRequestAsksForDepthAndStencil)
{
    bzgOGLWindowSystem.choosePixelFormat = RecordRequest;
    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT), 0);
    EXPECT_EQ(gRequest.colourBits, 24);
    EXPECT_EQ(gRequest.depthBits, 24);
    EXPECT_EQ(gRequest.stencilBits, 8);
    // 24-bit colour and depth, an 8-bit stencil and double buffering.
    EXPECT_EQ(gRequest.doubleBuffer, 1);
}

// The last mode passed to FakeChange, read after each full-screen set-up.
PDDisplayMode gAsked;
// The desktop is 1024x768 at 32 bits and 60 Hz.
int32_t FakeDesktop(PDDisplayMode *out)
{
    *out = {1024, 768, 32, 60};
    return 0;
}
// Grants only the desktop size at 60 Hz and returns 1 for anything else, so a set-up that asks
// otherwise is refused.
int32_t FakeChange(const PDDisplayMode *mode)
{
    gAsked = *mode;
    return (mode->width == 1024 && mode->height == 768 && mode->refreshRate == 60) ? 0 : 1;
}

// A refresh of 0 or 1 takes the desktop's 60 Hz; 60 and 75 are asked as given. The 75 Hz mode and
// the 800x600 mode are refused, so those set-ups end windowed.
TEST_F(GlTest, FullScreenTakesTheDesktopRateAndARefusedChangeStaysWindowed)
{
    bzgOGLWindowSystem.getDesktopMode = FakeDesktop;
    bzgOGLWindowSystem.changeDisplayMode = FakeChange;
    struct Case
    {
        int32_t refresh;
        int32_t width;
        int32_t askedRate;
        int32_t windowed;
    };
    const Case cases[] = {
        {0, 1024, 60, 0}, {1, 1024, 60, 0}, {60, 1024, 60, 0}, {75, 1024, 75, 1}, {0, 800, 60, 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.refresh);
        SCOPED_TRACE(c.width);
        // Each width is paired with its 4:3 height: 1024 with 768, 800 with 600.
        const int height = c.width == 1024 ? 768 : 600;
        ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT | BZ_DISPLAY_FULLSCREEN, c.width, height, c.refresh),
                  0);
        EXPECT_EQ(gAsked.refreshRate, c.askedRate);
        EXPECT_EQ(gAsked.bitsPerPixel, 32);
        EXPECT_EQ(bzgWindowed, c.windowed);
        // The desktop mode is saved on every full-screen set-up, refused or not.
        EXPECT_EQ(bzgOGLDisplay.desktopSaved, 1);
    }
}

// Each set-up starts the input with its own size and windowed state, and connects the keyboard and
// mouse.
TEST_F(GlTest, DisplaySetUpStartsTheInputWithItsSizeAndMode)
{
    bzgOGLWindowSystem.getDesktopMode = FakeDesktop;
    bzgOGLWindowSystem.changeDisplayMode = FakeChange;
    struct Case
    {
        uint32_t flags;
        int32_t width;
        int32_t height;
        int32_t windowed;
    };
    const Case cases[] = {
        {BZ_DISPLAY_32BIT, 320, 240, 1},
        {BZ_DISPLAY_32BIT | BZ_DISPLAY_FULLSCREEN, 1024, 768, 0},
        {BZ_DISPLAY_32BIT | BZ_DISPLAY_FULLSCREEN, 800, 600, 1}, // refused: a window
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.width);
        // Input is shut down first, so the devices found afterwards can only come from the set-up.
        bz_Input_ShutdownAll();
        ASSERT_EQ(bzgKeyboardDevice, nullptr);
        ASSERT_EQ(OpenDisplay(c.flags, c.width, c.height), 0);
        EXPECT_EQ(bz_Input_DisplayWidth(), c.width);
        EXPECT_EQ(bz_Input_DisplayHeight(), c.height);
        EXPECT_EQ(bz_Input_Windowed(), c.windowed);
        ASSERT_NE(bzgKeyboardDevice, nullptr);
        EXPECT_NE(bzgKeyboardDevice->flags & BZ_PAD_FLAG_CONNECTED, 0u);
        ASSERT_NE(bzgMouseDevice, nullptr);
        EXPECT_NE(bzgMouseDevice->flags & BZ_PAD_FLAG_CONNECTED, 0u);
    }
}

// Uses the platform calls directly: the desktop's own mode is granted, and the same mode 16 pixels
// narrower is refused with 1.
TEST_F(GlTest, DesktopSizeIsTheOnlyFullScreenModeThePlatformGrants)
{
    PDDisplayMode desktop;
    ASSERT_EQ(PDGetDesktopMode(&desktop), 0);
    PDDisplayMode same = desktop;
    EXPECT_EQ(PDChangeDisplayMode(&same), 0);
    PDDisplayMode other = desktop;
    other.width -= 16;
    EXPECT_EQ(PDChangeDisplayMode(&other), 1);
}

// This back end reads no ".mdx" models: its display set-up takes away a reader another back
// end's display named (the table's installer does not).
TEST_F(GlTest, TheDisplaySetUpTakesAwayTheMdxReader)
{
    // A non-null reader is put in place so the test can see the set-up clear it. The saved reader
    // is put back afterwards for other tests.
    const auto savedLoader = bzgModel_mdxLoader;
    bzgModel_mdxLoader = [](const char *, uint32_t) -> bzModel * { return nullptr; };
    ASSERT_EQ(OpenDisplay(), 0);
    EXPECT_EQ(bzgModel_mdxLoader, nullptr);
    bzgModel_mdxLoader = savedLoader;
}

// Width 0 and height 0 are each rejected with 7, before the context or the screen size changes.
TEST_F(GlTest, ZeroSizesAreTheWindowsErrorAndLeaveTheDisplayAsItWas)
{
    ASSERT_EQ(OpenDisplay(), 0);
    void *context = bzgOGLDisplay.context;
    EXPECT_EQ(OGL_SetDisplayMode(0, 0, 240, 0, 240, 0.0f, BZ_DISPLAY_32BIT, 0), 7);
    EXPECT_EQ(OGL_SetDisplayMode(0, 320, 0, 320, 0, 0.0f, BZ_DISPLAY_32BIT, 0), 7);
    EXPECT_EQ(bzgOGLDisplay.context, context);
    EXPECT_EQ(bzgOGLDisplay.screenWidth, kWidth);
}

// The display set-up leaves its mode's size in the display size, which the front end's screen
// fade and 2-D layer cover, and lays the console out over it (x = half the width - (width -
// 100) / 2, y 20, width - 100, height - 40); a display change through the front end keeps that,
// and a size of 0, which this back end refuses, leaves both as they were.
TEST_F(GlTest, TheDisplaySetUpLeavesItsModeInTheDisplaySize)
{
    // The screen size and console layout are global, so both are saved here and restored at the
    // end.
    const bzScreenSize savedScreen = bzgScreenSize;
    bzConsoleConfig savedConsole{};
    bz_Console_GetConfig(&savedConsole);
    // The display size and screen size are spoiled first, so the right values afterwards can only
    // come from the set-up.
    bz_Display_SetSize(1, 1);
    bzgScreenSize = {};
    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT, 400, 300), 0);
    // For 400x300 the console is at x = 200 - 150 = 50, y 20, width 300 and height 260.
    ExpectLaidOutOverTheMode(400, 300);
    bz_Display_SetSize(1, 1);
    ASSERT_EQ(bz_Display_ChangeMode(0, 512, 384, 512, 384, 0.0f, BZ_DISPLAY_32BIT, 0), 0);
    ExpectLaidOutOverTheMode(512, 384);
    // A size of 0 is refused with 7, and the 512x384 layout stays.
    EXPECT_EQ(bz_Display_ChangeMode(0, 0, 0, 0, 0, 0.0f, BZ_DISPLAY_32BIT, 0), 7);
    ExpectLaidOutOverTheMode(512, 384);
    bz_Display_SetSize(640, 480);
    bzgScreenSize = savedScreen;
    bz_Console_Configure(&savedConsole);
}

// Near 1 and far 201 give a depth range of 200. The projection test's terms come from it: (1 +
// 201) / 200 = 1.01 and -2 x 201 / 200 = -2.01.
bzViewport MakeViewport(bzLump *camera, int32_t x, int32_t y, int32_t w, int32_t h)
{
    bzViewport v{};
    v.camera = camera;
    v.x = x;
    v.y = y;
    v.width = w;
    v.height = h;
    v.nearClip = 1.0f;
    v.farClip = 201.0f;
    return v;
}

TEST_F(GlTest, PerspectiveProjectionOfThirtyDegreesAndFourThirds)
{
    ASSERT_EQ(OpenDisplay(), 0);
    // A field of view of 30 degrees. This camera differs from the orthographic test's only in its
    // last field.
    bzCamera camera{30.0f, 10.0f, 5.0f, 0, 1};
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_CAMERA;
    lump.object = &camera;
    bzViewport v = MakeViewport(&lump, 0, 0, 400, 300);
    OGL_SetProjection(&v);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    // cot 30 degrees = 1.7320508; y scale 4/3 of it; (1 + 201) / 200; -2 x 201 / 200.
    const float expected[16] = {1.7320508f, 0, 0,     0, 0, 2.3094011f, 0,      0,
                                0,          0, 1.01f, 1, 0, 0,          -2.01f, 0};
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], 1e-5f) << i;
    // tan 30 = 0.5773503, the reciprocal of the cotangent.
    EXPECT_NEAR(v.tangent, 0.5773503f, 1e-6f);
    EXPECT_NEAR(v.cotangent, 1.7320508f, 1e-6f);
    // These match (tan 30, 0, 1) at unit length: a length of 1.1547005 gives (0.5, 0, 0.8660254).
    EXPECT_NEAR(v.sideX.x, 0.5f, 1e-6f);
    EXPECT_NEAR(v.sideX.z, 0.8660254f, 1e-6f);
    // (0, tan / aspect, 1) = (0, 0.4330127, 1) at unit length.
    EXPECT_NEAR(v.sideY.y, 0.3973597f, 1e-6f);
    EXPECT_NEAR(v.sideY.z, 0.9176629f, 1e-6f);
    // The cached field of view and aspect (400 / 300) decide whether the next call recomputes the
    // terms.
    EXPECT_FLOAT_EQ(v.cachedFieldOfView, 30.0f);
    EXPECT_NEAR(v.cachedAspect, 4.0f / 3.0f, 1e-6f);
    // The viewport keeps its own copy of the matrix, with the depth translation term in row 3.
    EXPECT_NEAR(v.projection.row[3].z, -2.01f, 1e-5f);
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_EQ(depthWrites, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));

    // The same field of view and aspect leave the cached terms alone.
    v.cotangent = 99.0f;
    OGL_SetProjection(&v);
    EXPECT_EQ(v.cotangent, 99.0f);
    // A new field of view forces recomputation; cot 45 = 1.
    camera.fieldOfView = 45.0f;
    OGL_SetProjection(&v);
    EXPECT_NEAR(v.cotangent, 1.0f, 1e-6f);
}

// With near 1 and far 11, the depth terms are 2 / 10 = 0.2 and -(11 + 1) / 10 = -1.2, so depth
// grows towards the far plane.
TEST_F(GlTest, OrthographicProjectionMapsNearAndFarToTheClipRange)
{
    ASSERT_EQ(OpenDisplay(), 0);
    bzCamera camera{30.0f, 10.0f, 5.0f, 0, 0};
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_CAMERA;
    lump.object = &camera;
    bzViewport v = MakeViewport(&lump, 0, 0, 400, 300);
    v.farClip = 11.0f;
    OGL_SetProjection(&v);
    float m[16];
    glGetFloatv(GL_PROJECTION_MATRIX, m);
    EXPECT_NEAR(m[0], 0.2f, 1e-6f);
    EXPECT_NEAR(m[5], 0.4f, 1e-6f);
    EXPECT_NEAR(m[10], 0.2f, 1e-6f);
    EXPECT_NEAR(m[14], -1.2f, 1e-6f);
    EXPECT_EQ(m[15], 1.0f);
    // Near (z 1) and far (z 11) land on -1 and +1.
    EXPECT_NEAR(m[10] * 1.0f + m[14], -1.0f, 1e-6f);
    EXPECT_NEAR(m[10] * 11.0f + m[14], 1.0f, 1e-6f);
}

// A viewport smaller than the screen gets its background colour and a depth clear even with no
// clear flags.
TEST_F(GlTest, ASubViewportIsFilledWithItsBackgroundWhateverItsFlags)
{
    ASSERT_EQ(OpenDisplay(), 0);
    // The whole frame is cleared to black first, so pixels outside the rectangle can be told from
    // it.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    bzViewport v = MakeViewport(nullptr, 10, 20, 100, 50);
    v.flags = 0;
    // Red 255 and green 128; blue stays 0 from the zeroed record.
    v.background[0] = 255;
    v.background[1] = 128;
    ASSERT_EQ(OGL_ClearViewport(&v), 0);
    glFinish();
    const auto frame = ReadPixels(0, 0, kWidth, kHeight);
    SavePicture("gl_subviewport_clear", kWidth, kHeight, frame);
    // The rectangle from the top (10, 20) is, from the bottom, rows 240 - 20 - 50 = 170 to 219.
    auto at = [&](int x, int y) { return size_t(y) * kWidth + x; };
    // The first two checks are opposite corners inside the rectangle. The next four are one pixel
    // past each edge, so the fill is exactly 100 x 50.
    EXPECT_TRUE(IsColour(frame, at(10, 170), 255, 128, 0));
    EXPECT_TRUE(IsColour(frame, at(109, 219), 255, 128, 0));
    EXPECT_TRUE(IsColour(frame, at(9, 170), 0, 0, 0));
    EXPECT_TRUE(IsColour(frame, at(110, 170), 0, 0, 0));
    EXPECT_TRUE(IsColour(frame, at(10, 169), 0, 0, 0));
    EXPECT_TRUE(IsColour(frame, at(10, 220), 0, 0, 0));
    float depth = 0.0f;
    // The point (50, 200) lies inside the rectangle, and its depth was cleared to the far value.
    glReadPixels(50, 200, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_EQ(depth, 1.0f);
    GLint func = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &func);
    EXPECT_EQ(func, GL_LESS);
}

// A viewport covering the whole screen leaves the colour alone unless BZ_VIEWPORT_CLEAR_COLOUR is
// set.
TEST_F(GlTest, AWholeScreenViewportClearsOnlyWhatItsFlagsAsk)
{
    ASSERT_EQ(OpenDisplay(), 0);
    glViewport(0, 0, kWidth, kHeight);
    // A blue ground, so an untouched frame stays blue.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    bzViewport v = MakeViewport(nullptr, 0, 0, kWidth, kHeight);
    v.background[1] = 255;
    v.flags = 0;
    OGL_ClearViewport(&v);
    // Still blue with flags 0; green only once the colour flag is set.
    EXPECT_TRUE(IsColour(ReadPixels(5, 5, 1, 1), 0, 0, 0, 255));
    v.flags = BZ_VIEWPORT_CLEAR_COLOUR;
    OGL_ClearViewport(&v);
    EXPECT_TRUE(IsColour(ReadPixels(5, 5, 1, 1), 0, 0, 255, 0));
}

// A texture made before a windowed resize and a switch to full screen keeps its name and its
// texels, because the context is kept.
TEST_F(GlTest, ATextureLivesThroughChangesOfDisplayMode)
{
    ASSERT_EQ(OpenDisplay(), 0);
    void *context = bzgOGLDisplay.context;
    bz_IMGMAP image{};
    image.width = 2;
    image.height = 2;
    image.format = BZ_IMAGE_8888;
    // A single level, so only level 0 is uploaded and read back.
    image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
    ASSERT_EQ(OGL_LockImgMap(&image, BZ_LOCK_WRITE), 0);
    // Pixel i sits at (i % 2, i / 2) with red 10 x i, green 20 and blue 30. Pixel 3, at (1, 1),
    // has red 30.
    for (int i = 0; i < 4; ++i)
        OGL_PutImgMapPixel(&image, i % 2, i / 2, 255, 10 * i, 20, 30);
    ASSERT_EQ(OGL_UnlockImgMap(&image), 0);
    OGL_MakeImgMapATexture(&image);
    ASSERT_NE(image.textureName, 0u);

    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT, 400, 300), 0);
    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT | BZ_DISPLAY_FULLSCREEN, 400, 300), 0);
    EXPECT_EQ(bzgOGLDisplay.context, context);
    EXPECT_EQ(bzgOGLDisplay.screenWidth, 400);
    EXPECT_TRUE(glIsTexture(image.textureName));
    uint8_t pixels[16] = {};
    glBindTexture(GL_TEXTURE_2D, image.textureName);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    // Bytes 12 to 14 are pixel 3 in RGBA order: 30, 20, 30.
    EXPECT_EQ(pixels[12], 30);
    EXPECT_EQ(pixels[13], 20);
    EXPECT_EQ(pixels[14], 30);
    // The texture is freed so it does not outlive this test.
    OGL_FreeImgMapTexture(&image);
}

// Counts swaps and still swaps the real buffers, so the frame is shown.
int32_t gSwaps;
void CountSwap()
{
    ++gSwaps;
    PDGLSwapBuffers();
}
// Every entry-point lookup fails.
void *NoEntryPoints(const char *)
{
    return nullptr;
}

// The set-up presents one black frame, and an entry point that cannot be looked up does nothing
// even when its extension is listed.
TEST_F(GlTest, SetUpShowsOneBlackFrameAndAnEntryPointThatCannotBeFoundDoesNothing)
{
    gSwaps = 0;
    bzgOGLWindowSystem.swapBuffers = CountSwap;
    bzgOGLWindowSystem.getProcAddress = NoEntryPoints;
    ASSERT_EQ(OpenDisplay(), 0);
    EXPECT_EQ(gSwaps, 1);
    EXPECT_TRUE(IsBlack(ReadPixels(kWidth / 2, kHeight / 2, 1, 1)));
    // Multitexture is listed, but its entry point cannot be had: the call does nothing.
    EXPECT_NE(bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE, 0u);
    GLint value = 0;
    OGL_ActiveTexture(GL_TEXTURE1);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE0);
    // The first argument decides the present: 0 clears without swapping, 1 swaps.
    OGL_ClearScreen(0, 3);
    EXPECT_EQ(gSwaps, 1);
    OGL_ClearScreen(1, 3);
    EXPECT_EQ(gSwaps, 2);
}

int32_t gInputUpdates;
void CountInputUpdate()
{
    ++gInputUpdates;
}

TEST_F(GlTest, DisplaySetUpGivesTheTextItsColoursAndPrintedTextLeavesInk)
{
    // As before any display: the one-time defaults not yet taken, every colour row 0.
    bz_RenderState_ResetDefaults();
    std::memset(bzgTextColours, 0, sizeof bzgTextColours);
    bz_Font_ReleaseDefault();
    constexpr int kW = 640, kH = 480;
    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT, kW, kH), 0);
    ExpectDefaultTextColours();

    // White text of the built-in font on a black frame leaves white pixels.
    ClearFrame(kW, kH);
    bz_Font_PrintString(nullptr, "INK 0123", 0, 20.0f, 20.0f, 0.0f);
    // The text is queued in the 2-D layer, so it appears only after the flush.
    OGL_Flush2D();
    glFinish();
    // GL rows count from the bottom, so starting at kH - 60 reads the top 60 rows, where text at y
    // 20 lands.
    const std::vector<uint8_t> text = ReadPixels(0, kH - 60, 200, 60);
    int inked = 0;
    for (size_t i = 0; i < text.size() / 4; ++i)
        inked += text[i * 4] > 200 && text[i * 4 + 1] > 200 && text[i * 4 + 2] > 200;
    EXPECT_GT(inked, 40);
    bz_Font_ReleaseDefault();
}

// Each presenting clear runs the frame hooks, takes any requested memory report and counts towards
// the frame rate.
TEST_F(GlTest, APresentingScreenClearRunsTheWholeFrameTurn)
{
    ASSERT_EQ(OpenDisplay(), 0);
    gInputUpdates = 0;
    // Only the second hook, the input update, is set.
    const bzEngineFrameHooks hooks = {nullptr, CountInputUpdate, nullptr, nullptr};
    bz_Engine_SetFrameHooks(&hooks);
    // A memory report asked for is made by the next turn, which clears the request.
    bzgEngineDiagnostics = 1;
    bz_Engine_ResetFrameRate();
    // Ten turns of at least 10 ms each refresh the frame rate: at most 100 frames a second.
    for (int turn = 0; turn < 10; ++turn)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        OGL_ClearScreen(1, 3);
    }
    EXPECT_EQ(gInputUpdates, 10);
    EXPECT_EQ(bzgEngineDiagnostics, 0);
    EXPECT_GT(bz_Engine_GetFrameRate(), 0.0f);
    // The 101 leaves room for timer rounding above the 100-frame cap the 10 ms sleeps allow.
    EXPECT_LE(bz_Engine_GetFrameRate(), 101.0f);
    // A clear without the present runs none of it.
    OGL_ClearScreen(0, 3);
    EXPECT_EQ(gInputUpdates, 10);
    // Hooks are cleared so later clears run none of this test's hooks.
    bz_Engine_SetFrameHooks(nullptr);
}

TEST_F(GlTest, WorldMatrixAmbientLightAndStartUp)
{
    ASSERT_EQ(OpenDisplay(), 0);
    bzM34 m{};
    m.row[0] = {1, 0, 0};
    m.row[1] = {0, 2, 0};
    m.row[2] = {0, 0, 3};
    m.row[3] = {4, 5, 6};
    glMatrixMode(GL_MODELVIEW);
    // The rows of the 3x4 matrix become GL columns: the scales on the diagonal, row 3 in elements
    // 12 to 14, and 1 in element 15.
    OGL_SetWorldMatrix(&m, nullptr);
    float gl[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, gl);
    // Column-major: the translation in 12-14, the scales on the diagonal.
    const float expected[16] = {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 4, 5, 6, 1};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(gl[i], expected[i]) << i;

    // 0x336699 is packed red, green and blue; each byte is divided by 255 and alpha is 0.
    OGL_SetAmbientLight(0x336699);
    float ambient[4];
    glGetFloatv(GL_LIGHT_MODEL_AMBIENT, ambient);
    EXPECT_NEAR(ambient[0], 0x33 / 255.0f, 1e-6f);
    EXPECT_NEAR(ambient[1], 0x66 / 255.0f, 1e-6f);
    EXPECT_NEAR(ambient[2], 0x99 / 255.0f, 1e-6f);
    EXPECT_EQ(ambient[3], 0.0f);

    // Window start-up makes engine errors end the program again.
    bzgNoFatalExit = 1;
    // Window start-up returns 0 and clears the no-fatal-exit flag.
    EXPECT_EQ(OGL_InitWindow(nullptr), 0);
    EXPECT_EQ(bzgNoFatalExit, 0);
    // The flag is set back so later tests keep errors from ending the program.
    bzgNoFatalExit = 1;
}

// Shutdown clears the context and closes the window, and a new set-up still works afterwards.
TEST_F(GlTest, ShutdownReleasesTheContextAndTheWindow)
{
    ASSERT_EQ(OpenDisplay(), 0);
    OGL_ShutdownDisplay();
    EXPECT_EQ(bzgOGLDisplay.context, nullptr);
    EXPECT_FALSE(PDWindowExists());
    // A display can be set up again afterwards.
    ASSERT_EQ(OpenDisplay(), 0);
    EXPECT_NE(bzgOGLDisplay.context, nullptr);
}

} // namespace

namespace
{
// A white strip running away from the eye, from 1 to 199 units, across the frame.
void DrawStripAway()
{
    // The depth range of 0 to 200 holds the strip's z from -1 to -199.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -1.0, 1.0, 0.0, 200.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // Lighting, texturing, blending and the depth test are off, so the drawn colour is the vertex
    // colour and only fog could change it.
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    // The left edge lies at depth 1 and the right edge at 199, so distance grows across the frame.
    glVertex3f(-1.0f, -1.0f, -1.0f);
    glVertex3f(1.0f, -1.0f, -199.0f);
    glVertex3f(1.0f, 1.0f, -199.0f);
    glVertex3f(-1.0f, 1.0f, -1.0f);
    glEnd();
}
} // namespace

TEST_F(GlTest, TheFogSlotsDrawNoFog)
{
    ASSERT_EQ(OpenDisplay(), 0);
    // The sample level's fog colour (186, 198, 214) over clip distances 1 to 100: this back end
    // leaves fog to the Direct3D 8 one, and the strip stays white however far it runs.
    bzViewport v{};
    v.nearClip = 1.0f;
    v.farClip = 100.0f;
    v.fogColour = 0xFFBAC6D6u;
    v.flags = BZ_VIEWPORT_FOG;
    // The table is zeroed and reinstalled, so the fog slots come from the installer alone.
    bzgRenderTable = {};
    PDInstallGLRenderer(&bzgRenderTable);
    ASSERT_NE(bzgRenderTable.PDSetFog, nullptr);
    ASSERT_NE(bzgRenderTable.PDDisableFog, nullptr);
    // The slot is stored untyped, so it is cast to a function taking a viewport before the call.
    reinterpret_cast<void (*)(bzViewport *)>(bzgRenderTable.PDSetFog)(&v);
    EXPECT_FALSE(glIsEnabled(GL_FOG));

    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    DrawStripAway();
    const std::vector<uint8_t> drawn = ReadPixels(0, 0, kWidth, kHeight);
    SavePicture("gl_fog_strip", kWidth, kHeight, drawn);
    const size_t row = size_t(kHeight / 2) * kWidth;
    // Three points along the middle row, near the left edge, a quarter across and three quarters
    // across, sit at growing depth and must all stay white.
    for (const size_t at : {row + 1, row + size_t(kWidth) / 4, row + size_t(kWidth) * 3 / 4})
        EXPECT_TRUE(IsColour(drawn, at, 255, 255, 255)) << "pixel " << at - row << " across";

    // The disable slot also leaves fog off.
    reinterpret_cast<void (*)(bzViewport *)>(bzgRenderTable.PDDisableFog)(&v);
    EXPECT_FALSE(glIsEnabled(GL_FOG));
}
