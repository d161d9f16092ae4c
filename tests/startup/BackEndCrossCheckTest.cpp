// The two back ends side by side: one 640 x 480 frame drawn through the renderer table by the
// OpenGL back end and again by the Direct3D 8 back end (each installed in turn, its display set
// up and shut down again), both read back, written as pictures with their difference (x 4), and
// compared: at most 3 levels per channel on pixels 2 or more pixels from an edge in either
// picture, and differing edge pixels at most 1% of the frame.
//
// Where the back ends draw apart by design, the scene keeps out of it or the edge allowance
// covers it:
// - OpenGL draws no 2-D boxes, no fog, glow, streaks or after-image, and its text drops vertex
//   alpha: the scene has none of them.
// - OpenGL puts a 2-D rectangle's corners on pixel centres, Direct3D 8 half a pixel up and left
//   on pixel corners: a rectangle's edge rows and columns may differ (edge pixels).
// - OpenGL draws a rectangle as one quad, which the driver splits on either diagonal; Direct3D 8
//   as two triangles over its first and third corners: four corner colours differ inside unless
//   they shade a plane (first + third = second + fourth), as the scene's do.
#include "backends/gl/GlTestSupport.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8ReadBack.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlReadBack.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlWindowSystem.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
constexpr int kW = 640;
constexpr int kH = 480;
using Frame = std::vector<uint8_t>; // red, green, blue, alpha; top row first

// A top-first frame as a picture into the build folder.
void WritePicture(const std::string &name, const Frame &rgba)
{
    Frame bottomFirst(rgba.size());
    const size_t row = size_t(kW) * 4;
    for (int y = 0; y < kH; ++y)
        std::memcpy(&bottomFirst[size_t(kH - 1 - y) * row], &rgba[size_t(y) * row], row);
    SavePicture(name, kW, kH, bottomFirst);
}

void NoServices() {}

// The largest difference of one channel between two pixels of the frames.
int ChannelDifference(const Frame &a, size_t i, const Frame &b, size_t j)
{
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(a[i * 4 + c]) - int(b[j * 4 + c])));
    return most;
}

// 1 for each pixel within 2 pixels of an edge: a neighbour of that reach differing from it by
// more than the tolerance (a gentle shading changes less over that reach).
std::vector<uint8_t> EdgeMask(const Frame &f)
{
    constexpr int kReach = 2;
    constexpr int kEdgeStep = 3;
    std::vector<uint8_t> mask(size_t(kW) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const size_t i = size_t(y) * kW + x;
            for (int dy = -kReach; dy <= kReach && !mask[i]; ++dy)
                for (int dx = -kReach; dx <= kReach && !mask[i]; ++dx)
                {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kW || ny >= kH)
                        continue;
                    if (ChannelDifference(f, i, f, size_t(ny) * kW + nx) > kEdgeStep)
                        mask[i] = 1;
                }
        }
    return mask;
}

class BackEndCrossCheckTest : public GlTest
{
protected:
    void TearDown() override
    {
        GlTest::TearDown();
        DX8_DefaultDisplayHooks();
    }

    // Installs one back end, sets up its 640 x 480 display, draws the scene through the table,
    // reads the frame back and shuts the display down again.
    template <typename Scene> Frame Draw(bool direct3D, Scene scene)
    {
        Frame frame(size_t(kW) * kH * 4, 0);
        bzgRenderTable = {};
        if (direct3D)
        {
            PDInstallD3DRenderer(&bzgRenderTable);
            DX8_DefaultDisplayHooks();
            bzgDX8DisplayHooks.startServices = NoServices;
        }
        else
        {
            PDInstallGLRenderer(&bzgRenderTable);
            bz_OGL_ResetWindowSystem();
        }
        const PDRenderFunctionTable &t = bzgRenderTable;
        int32_t code = t.PDSetDisplayMode(0, kW, kH, kW, kH, 0.0f, BZ_DISPLAY_32BIT, 0);
        for (int tries = 1; code != 0 && tries < 10; ++tries)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            code = t.PDSetDisplayMode(0, kW, kH, kW, kH, 0.0f, BZ_DISPLAY_32BIT, 0);
        }
        EXPECT_EQ(code, 0);
        if (code == 0)
        {
            t.PDCreate2DBuffers();
            if (direct3D)
                DX8_BeginScene();
            t.PDClearScreen(0, 0);
            scene(t);
            t.PDFlush2D();
            EXPECT_EQ(direct3D ? DX8_ReadFrame(frame.data(), kW, kH)
                               : OGL_ReadFrame(frame.data(), kW, kH),
                      0);
            if (direct3D)
                DX8_EndScene();
        }
        t.PDShutdownDisplay();
        if (!direct3D)
        {
            bz_Input_ShutdownAll();
            bz_Input_SetDisplay(0, 0, 0);
        }
        if (PDWindowExists())
            PDDestroyWindow();
        return frame;
    }

    // Both pictures and their difference (x 4) into the build folder, and the comparison.
    void Compare(const char *name, const Frame &gl, const Frame &d3d)
    {
        Frame difference(gl.size(), 255);
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
            for (int c = 0; c < 3; ++c)
                difference[i * 4 + c] =
                    uint8_t(std::min(255, 4 * std::abs(int(gl[i * 4 + c]) - int(d3d[i * 4 + c]))));
        WritePicture(std::string(name) + "_gl", gl);
        WritePicture(std::string(name) + "_d3d8", d3d);
        WritePicture(std::string(name) + "_difference", difference);

        const std::vector<uint8_t> edgeGl = EdgeMask(gl), edgeD3d = EdgeMask(d3d);
        size_t inner = 0, badInner = 0, badEdge = 0;
        int firstX = -1, firstY = -1;
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
        {
            const int d = ChannelDifference(gl, i, d3d, i);
            if (edgeGl[i] || edgeD3d[i])
                badEdge += d > 3;
            else
            {
                ++inner;
                if (d > 3 && badInner++ == 0)
                {
                    firstX = int(i % kW);
                    firstY = int(i / kW);
                }
            }
        }
        EXPECT_EQ(badInner, 0u) << "first at (" << firstX << ", " << firstY << ")";
        EXPECT_LE(badEdge, size_t(kW) * kH / 100);
        // The scene covers most of the frame away from its edges.
        EXPECT_GT(inner, size_t(kW) * kH / 2);
    }
};

// Opaque rectangles, corner-coloured rectangles, lines and alpha-blended rectangles over them.
void TwoDScene(const PDRenderFunctionTable &t)
{
    // Corner colours that shade a plane: red + green = (red and green) + black.
    const uint32_t corners[4] = {0xFFC80000, 0xFFC8C800, 0xFF00C800, 0xFF000000};
    EXPECT_EQ(t.PDDraw2DRect(0, 0, 640, 480, 0xFF203040, 0, nullptr, 0), 0);
    EXPECT_EQ(t.PDDraw2DRectColours(40, 40, 200, 160, corners, 0, nullptr, 0), 0);
    EXPECT_EQ(t.PDDraw2DRect(300, 60, 120, 90, 0xFFC08020, 0, nullptr, 0), 0);
    EXPECT_EQ(t.PDDraw2DLine(40, 260, 600, 260, 0xFFFFFF00, 0), 0);
    EXPECT_EQ(t.PDDraw2DLine(320, 280, 320, 460, 0xFFFF00FF, 0), 0);
    // Translucent: half over the opaque rectangle, half over the background.
    EXPECT_EQ(t.PDDraw2DRect(360, 100, 160, 120, 0x8000FF00, 1, nullptr, 0), 0);
    const uint32_t fading[4] = {0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(t.PDDraw2DRectColours(40, 300, 240, 140, fading, 1, nullptr, 0), 0);
    const uint32_t shaded[4] = {0xFF4080FF, 0xFF4080FF, 0x204080FF, 0x204080FF};
    EXPECT_EQ(t.PDDraw2DRectColours(400, 300, 200, 140, shaded, 0, nullptr, 0), 0);
}

// A 32-bit uncompressed image made through the table of the back end installed: a 16 x 16
// checker of four colours, opaque.
struct TableImage
{
    bz_IMGMAP image{};
    explicit TableImage(const PDRenderFunctionTable &t)
    {
        image.width = 16;
        image.height = 16;
        image.format = BZ_IMAGE_8888;
        image.refCount = 1;
        image.flags = uint8_t(BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(t.PDUpdateImgMapTexture(&image), 0);
        EXPECT_EQ(t.PDLockImgMap(&image, BZ_LOCK_WRITE), 0);
        static constexpr uint8_t kColours[4][3] = {
            {220, 40, 40}, {40, 200, 60}, {50, 70, 230}, {240, 230, 200}};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const uint8_t *c = kColours[(x / 8) + 2 * (y / 8)];
                EXPECT_EQ(t.PDPutImgMapPixel(&image, x, y, 255, c[0], c[1], c[2]), 0);
            }
        EXPECT_EQ(t.PDUnlockImgMap(&image), 0);
        t.PDMakeImgMapATexture(&image);
        free_ = t.PDFreeImgMapTexture;
    }
    ~TableImage() { free_(&image); }
    void (*free_)(bz_IMGMAP *) = nullptr;
};

// Images drawn straight, scaled by whole factors, turned a quarter and tinted by the rectangle's
// colour.
void ImageScene(const PDRenderFunctionTable &t)
{
    TableImage checker(t);
    EXPECT_EQ(t.PDDraw2DImage(40, 40, 128, 128, 0, nullptr, 0, &checker.image, 0.0f, 1.0f), 0);
    EXPECT_EQ(t.PDDraw2DImageRotated(300, 60, 160, 96, 0, nullptr, 0, &checker.image, 90.0f, 1.0f),
              0);
    EXPECT_EQ(t.PDDraw2DRect(60, 260, 192, 160, 0xFFFFFF80, 0, &checker.image, 0), 0);
    EXPECT_EQ(t.PDDraw2DRect(360, 260, 240, 180, 0x80FFFFFF, 0, &checker.image, 0), 0);
    // The queue holds its own references until the flush.
    t.PDFlush2D();
}

TEST_F(BackEndCrossCheckTest, ImagesAreDrawnAlikeByBothBackEnds)
{
    const Frame gl = Draw(false, ImageScene);
    const Frame d3d = Draw(true, ImageScene);
    Compare("cross_check_images", gl, d3d);
}

TEST_F(BackEndCrossCheckTest, TwoDShapesAreDrawnAlikeByBothBackEnds)
{
    const Frame gl = Draw(false, TwoDScene);
    const Frame d3d = Draw(true, TwoDScene);
    Compare("cross_check_2d", gl, d3d);
    // The table was switched each time: nothing of the other back end's display is left.
    EXPECT_EQ(bzgDX8Display.device, nullptr);
    EXPECT_EQ(bzgOGLDisplay.context, nullptr);
}
} // namespace
