// The 2-D layer of the Direct3D 8 back end drawn on the Direct3D 8 device of the platform layer
// in a 640 x 480 window: boxes, lines, coloured and textured quads, rotated and alpha images,
// text, 2-D viewports and the screen grab, read back from the device and written as pictures.
#include "D3d8PixelTestSupport.h"

namespace
{
using namespace d3d8pixels;

TEST_F(D3d8PixelTest, BoxesLinesAndCornerColours)
{
    EXPECT_EQ(DX8_Draw2DBox(100, 100, 50, 40, 0xFFFF0000, 0xFF00FF00, 0), 0);
    EXPECT_EQ(DX8_Draw2DLine(200, 50, 300, 50, 0xFFFFFFFF, 0), 0);
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    EXPECT_EQ(DX8_Draw2DRectColours(300, 200, 100, 100, corners, 0, nullptr, nullptr), 0);
    Flush("d3d8_2d_shapes");
    // Top and left edges in colour 1, bottom and right in colour 2; inside untouched.
    ExpectNear(125, 100, 0xFF0000);
    ExpectNear(100, 120, 0xFF0000);
    ExpectNear(125, 139, 0x00FF00);
    ExpectNear(149, 120, 0x00FF00);
    ExpectNear(125, 120, 0x000000, 0);
    ExpectNear(125, 99, 0x000000, 0);
    ExpectNear(150, 120, 0x000000, 0);
    // The line: its row only.
    ExpectNear(250, 50, 0xFFFFFF);
    ExpectNear(250, 49, 0x000000, 0);
    ExpectNear(250, 51, 0x000000, 0);
    // The four corners' colours, pixel for pixel from (300, 200) to (399, 299).
    ExpectNear(300, 200, 0xFF0000, 12);
    ExpectNear(399, 200, 0x00FF00, 12);
    ExpectNear(399, 299, 0x0000FF, 12);
    ExpectNear(300, 299, 0xFFFFFF, 12);
    ExpectNear(299, 250, 0x000000, 0);
    ExpectNear(400, 250, 0x000000, 0);
}

TEST_F(D3d8PixelTest, OpaqueRecordsAreDrawnUnblendedAndTranslucentOnesBlended)
{
    DX8_Draw2DRect(0, 0, 200, 100, 0xFFFF0000, 0, nullptr, nullptr);
    DX8_Draw2DRect(10, 10, 50, 50, 0xFF00FF00, 0, nullptr, nullptr);
    DX8_Draw2DRect(100, 10, 50, 50, 0x8000FF00, 0, nullptr, nullptr);
    const TwoDPrimRecord *r = DX8_2DQueueHead();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->next->blended, 0u);
    EXPECT_EQ(r->next->next->blended, 1u);
    // Zero size and no image: nothing queued.
    EXPECT_EQ(DX8_Draw2DRect(10, 10, 0, 50, 0xFF00FF00, 0, nullptr, nullptr), 0);
    EXPECT_EQ(r->next->next->next, nullptr);
    Flush("d3d8_2d_blend");
    ExpectNear(30, 30, 0x00FF00);
    ExpectNear(125, 30, 0x7F8000, 3);
    EXPECT_EQ(DX8_2DQueueHead(), nullptr);
}

TEST_F(D3d8PixelTest, ATwoDViewportMovesEveryCorner)
{
    bzViewport target{};
    target.x = 100;
    target.y = 50;
    target.width = 300;
    target.height = 300;
    bzg2DDrawMode = &target;
    DX8_Draw2DRect(10, 10, 20, 20, 0xFF0000FF, 0, nullptr, nullptr);
    DX8_Draw2DBox(40, 10, 20, 20, 0xFFFFFF00, 0xFFFFFF00, 0);
    DX8_Draw2DLine(0, 100, 50, 100, 0xFFFFFFFF, 0);
    bzg2DDrawMode = nullptr;
    Flush("d3d8_2d_viewport");
    ExpectNear(120, 70, 0x0000FF);
    ExpectNear(20, 20, 0x000000, 0);
    ExpectNear(140, 65, 0xFFFF00);
    ExpectNear(120, 150, 0xFFFFFF);
    ExpectNear(20, 100, 0x000000, 0);
}

TEST_F(D3d8PixelTest, RotatedAndAlphaImages)
{
    // Left half red, right half blue.
    TestImage halves(16, 8, BZ_IMAGE_8888,
                     [](int x, int) { return x < 8 ? 0xFFFF0000u : 0xFF0000FFu; });
    // A quarter-turn about the centre (332, 316) of a 64 x 32 quad: it stands 32 wide, 64 high.
    EXPECT_EQ(DX8_Draw2DImage(300, 300, 64, 32, 0, nullptr, 0, &halves.image, 90.0f, 1.0f), 0);
    EXPECT_EQ(halves.image.refCount, 2);
    // An alpha image: the vertex colour where its alpha is set, nothing where it is 0.
    TestImage alpha(8, 8, BZ_IMAGE_ALPHA, [](int x, int) { return x < 4 ? 0xFF000000u : 0u; });
    EXPECT_EQ(alpha.image.deviceFormat, uint32_t(D3DFMT_A8));
    DX8_Draw2DRect(100, 300, 80, 40, 0xFFFFFF00, 0, &alpha.image, nullptr);
    Flush("d3d8_2d_images");
    EXPECT_EQ(halves.image.refCount, 1);
    const uint32_t above = At(332, 316 - 24), below = At(332, 316 + 24);
    EXPECT_TRUE((above == 0xFF0000 && below == 0x0000FF) ||
                (above == 0x0000FF && below == 0xFF0000))
        << std::hex << above << " " << below;
    ExpectNear(332 - 24, 316, 0x000000, 0);
    ExpectNear(332 + 24, 316, 0x000000, 0);
    ExpectNear(120, 320, 0xFFFF00);
    ExpectNear(170, 320, 0x000000, 0);
}

// A negative width or height draws the rectangle mirrored across its given corner: it reaches
// back from x (or up from y), and its texture runs the other way.
TEST_F(D3d8PixelTest, NegativeSizesDrawTheRectangleMirrored)
{
    // Left half red, right half blue.
    TestImage halves(16, 8, BZ_IMAGE_8888,
                     [](int x, int) { return x < 8 ? 0xFFFF0000u : 0xFF0000FFu; });
    ASSERT_EQ(DX8_Draw2DRect(200, 100, -64, 32, 0xFFFFFFFF, 0, &halves.image, nullptr), 0);
    ASSERT_EQ(DX8_Draw2DRect(300, 200, 64, -32, 0xFF00FF00, 0, nullptr, nullptr), 0);
    ASSERT_EQ(DX8_Draw2DRect(400, 300, -20, -20, 0xFFFFFF00, 0, nullptr, nullptr), 0);
    Flush("d3d8_2d_mirrored");
    // From x 136 to 199: red (the texture's left) at the right, blue at the left.
    ExpectNear(195, 116, 0xFF0000);
    ExpectNear(140, 116, 0x0000FF);
    ExpectNear(205, 116, 0x000000, 0);
    ExpectNear(130, 116, 0x000000, 0);
    // From y 168 to 199.
    ExpectNear(332, 185, 0x00FF00);
    ExpectNear(332, 205, 0x000000, 0);
    ExpectNear(332, 160, 0x000000, 0);
    // Both mirrored: from (380, 280) to (399, 299).
    ExpectNear(390, 290, 0xFFFF00);
    ExpectNear(405, 305, 0x000000, 0);
}

// The 1024 x 768 layout on a 640 x 480 display: every 2-D coordinate is scaled by 0.625, so a
// picture (or a glyph) drawn at its texel size covers fewer pixels than it has texels. A
// picture of one-texel black and white columns must reach the screen blended: columns of grey
// between the two. Point sampling would show each pixel one whole texel, black or white, and
// drop every other stroke.
TEST_F(D3d8PixelTest, APictureDrawnSmallerThanItsTexelsIsFilteredNotPointSampled)
{
    struct LayoutScale
    {
        float x = bzgDX82DScaleX, y = bzgDX82DScaleY;
        ~LayoutScale()
        {
            bzgDX82DScaleX = x;
            bzgDX82DScaleY = y;
        }
    } restore;
    bzgDX82DScaleX = 640.0f / 1024.0f;
    bzgDX82DScaleY = 480.0f / 768.0f;
    TestImage columns(128, 128, BZ_IMAGE_8888,
                      [](int x, int) { return x % 2 ? 0xFFFFFFFFu : 0xFF000000u; });
    // At (160, 160) in the layout, 128 x 128: (100, 100) to (180, 180) on the screen.
    ASSERT_EQ(DX8_Draw2DRect(160, 160, 128, 128, 0xFFFFFFFF, 0, &columns.image, nullptr), 0);
    Flush("d3d8_2d_minified");
    int grey = 0, lit = 0;
    for (int x = 102; x < 178; ++x)
    {
        const int level = int(At(x, 140) >> 8 & 255);
        grey += level > 40 && level < 215;
        lit += level > 0;
    }
    // 76 columns looked at; their sample points fall at every fraction of a texel, so most lie
    // well between two texel centres.
    EXPECT_GT(grey, 38) << "columns between black and white";
    EXPECT_GT(lit, 60);
    // Outside the picture: nothing drawn.
    ExpectNear(96, 140, 0x000000, 0);
    ExpectNear(184, 140, 0x000000, 0);
}

TEST_F(D3d8PixelTest, DefaultFontTextIsDrawnFromTheTextBuffer)
{
    // The first run after a present is written at vertex 0.
    DX8_Draw2DRect(0, 0, 10, 10, 0xFF000000, 0, nullptr, nullptr);
    bz_Font_PrintString(nullptr, "DefaultFont", 0, 20, 20, 0);
    const TwoDPrimRecord *r = DX8_2DQueueHead();
    ASSERT_NE(r, nullptr);
    ASSERT_NE(r->next, nullptr);
    EXPECT_EQ(r->next->type, uint32_t(BZ_DX8_2D_TEXT));
    EXPECT_EQ(r->next->first, 0u);
    EXPECT_EQ(r->next->count, 2u * 11u);
    bz_Font_PrintString(nullptr, "again", 0, 20, 60, 0);
    EXPECT_EQ(r->next->next->first, 66u);
    Flush("d3d8_2d_text");
    int lit = 0;
    for (int y = 20; y < 40; ++y)
        for (int x = 20; x < 120; ++x)
            lit += At(x, y) != 0;
    EXPECT_GT(lit, 100);
    for (int y = 0; y < kH; ++y)
        EXPECT_EQ(At(200, y), 0u);

    DX8_EndScene();
    DX8_ShowFrame();
    DX8_BeginScene();
    bz_Font_PrintString(nullptr, "DefaultFont", 0, 20, 20, 0);
    EXPECT_EQ(DX8_2DQueueHead()->first, 0u);
    EXPECT_EQ(DX8_2DTextWritePosition(), 66u);
}

TEST_F(D3d8PixelTest, AScreenGrabHoldsWhatWasDrawn)
{
    DX8_Draw2DRect(0, 0, 320, 240, 0xFF2040C0, 0, nullptr, nullptr);
    DX8_Draw2DRect(320, 240, 320, 240, 0xFFC08020, 0, nullptr, nullptr);
    Flush();
    DX8_EndScene();
    DX8_ShowFrame();
    // Each grab: its name and size, then (x, y, red, green, blue) at a few of its pixels.
    const auto check =
        [](bz_IMGMAP *grab, int w, int h, std::initializer_list<std::array<int, 5>> pixels)
    {
        ASSERT_NE(grab, nullptr);
        EXPECT_STREQ(grab->name, "frame");
        EXPECT_EQ(grab->width, w);
        EXPECT_EQ(grab->height, h);
        ASSERT_EQ(DX8_LockImgMap(grab, BZ_LOCK_READ), 0);
        uint8_t a = 0, r = 0, g = 0, b = 0;
        for (const auto &p : pixels)
        {
            ASSERT_EQ(DX8_GetImgMapPixel(grab, p[0], p[1], &a, &r, &g, &b), 0);
            EXPECT_EQ(r, p[2]) << p[0] << "," << p[1];
            EXPECT_EQ(g, p[3]);
            EXPECT_EQ(b, p[4]);
        }
        EXPECT_EQ(DX8_UnlockImgMap(grab), 0);
    };
    const std::array<int, 5> blue = {0, 0, 0x20, 0x40, 0xC0}, orange = {0, 0, 0xC0, 0x80, 0x20};
    const auto at = [](std::array<int, 5> p, int x, int y)
    {
        p[0] = x;
        p[1] = y;
        return p;
    };
    bz_IMGMAP *grab = GrabScreenToImgMap(nullptr);
    check(grab, kW, kH,
          {at(blue, 10, 10), at(orange, 600, 400), at(blue, 319, 239), at(orange, 320, 240)});
    bz_ReleaseImgMap(grab);

    // A viewport's rectangle: image (19, 19) is screen (319, 239), image (20, 20) screen
    // (320, 240).
    bzViewport viewport = {};
    viewport.x = 300;
    viewport.y = 220;
    viewport.width = 40;
    viewport.height = 30;
    grab = GrabViewportToImgMap(&viewport);
    check(grab, 40, 30, {at(blue, 0, 0), at(blue, 19, 19), at(orange, 20, 20), at(orange, 39, 29)});
    bz_ReleaseImgMap(grab);
    EXPECT_EQ(GrabViewportToImgMap(nullptr), nullptr);

    // The whole window.
    grab = GrabWindowToImgMap();
    check(grab, kW, kH, {at(blue, 0, 0), at(orange, kW - 1, kH - 1)});
    bz_ReleaseImgMap(grab);

    // The whole window is its client area, not the stored view size (here a view of half the
    // window's size).
    const int32_t viewWidth = bzgDX8Display.viewWidth, viewHeight = bzgDX8Display.viewHeight;
    bzgDX8Display.viewWidth = kW / 2;
    bzgDX8Display.viewHeight = kH / 2;
    grab = GrabWindowToImgMap();
    bzgDX8Display.viewWidth = viewWidth;
    bzgDX8Display.viewHeight = viewHeight;
    check(grab, kW, kH, {at(blue, 0, 0), at(orange, kW - 1, kH - 1)});
    bz_ReleaseImgMap(grab);
}
} // namespace
