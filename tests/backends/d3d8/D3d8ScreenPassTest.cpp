// The Direct3D 8 back end's screen passes drawn on the platform layer's device and read back:
// a frame rendered through the screen texture against the same frame drawn straight, and a
// blur pass against the four taps worked out on the CPU.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8State.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
using namespace d3d8pixels;

template <typename T> void ReleaseObject(T *object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
}

class D3d8ScreenPassTest : public D3d8PixelTest
{
protected:
    void TearDown() override
    {
        DX8_ReleaseDeviceBuffers();
        ReleaseScreenEffectResources();
        D3d8PixelTest::TearDown();
    }

    // The second blur target black with one white texel at (x, y), the frame's target kept.
    void PaintBlurB(uint32_t x, uint32_t y)
    {
        IDirect3DDevice8 *d = bzgDX8Display.device;
        IDirect3DSurface8 *target = nullptr, *depth = nullptr;
        d->methods->GetRenderTarget(d, &target);
        d->methods->GetDepthStencilSurface(d, &depth);
        SetRenderTargetTexture(bzgDX8Effects.blurB, nullptr);
        d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        const D3DRECT texel = {int32_t(x), int32_t(y), int32_t(x + 1), int32_t(y + 1)};
        d->methods->Clear(d, 1, &texel, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        d->methods->SetRenderTarget(d, target, depth);
        ReleaseObject(target);
        ReleaseObject(depth);
    }

    // Level 0 of a 32-bit render-target texture as 0x..RRGGBB, top row first, copied through an
    // image surface.
    std::vector<uint32_t> ReadTarget(IDirect3DTexture8 *texture, uint32_t width, uint32_t height)
    {
        std::vector<uint32_t> pixels;
        IDirect3DDevice8 *d = bzgDX8Display.device;
        IDirect3DSurface8 *level = nullptr, *copy = nullptr;
        EXPECT_EQ(texture->methods->GetSurfaceLevel(texture, 0, &level), D3D_OK);
        D3DSURFACE_DESC desc{};
        if (level)
            level->methods->GetDesc(level, &desc);
        EXPECT_EQ(d->methods->CreateImageSurface(d, width, height, desc.Format, &copy), D3D_OK);
        const int32_t copied =
            level && copy ? d->methods->CopyRects(d, level, nullptr, 0, copy, nullptr) : -1;
        EXPECT_EQ(copied, D3D_OK);
        if (copied == D3D_OK)
        {
            D3DLOCKED_RECT locked;
            const int32_t lockedOk =
                copy->methods->LockRect(copy, &locked, nullptr, D3DLOCK_READONLY);
            EXPECT_EQ(lockedOk, D3D_OK);
            if (lockedOk == D3D_OK)
            {
                pixels.resize(size_t(width) * height);
                for (uint32_t y = 0; y < height; ++y)
                    std::memcpy(&pixels[size_t(y) * width],
                                static_cast<uint8_t *>(locked.pBits) + size_t(y) * locked.Pitch,
                                width * 4);
                copy->methods->UnlockRect(copy);
            }
        }
        ReleaseObject(level);
        ReleaseObject(copy);
        return pixels;
    }
};

// A frame of boxes, corner colours and a checked image; the 2-D queue drawn.
void DrawTestFrame(bz_IMGMAP *image)
{
    DX8_Draw2DBox(40, 30, 200, 120, 0xFFFF0000, 0xFF00FF00, 0);
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    DX8_Draw2DRectColours(300, 200, 180, 140, corners, 0, nullptr, nullptr);
    DX8_Draw2DImage(80, 260, 64, 64, 0, nullptr, 0, image, 0.0f, 1.0f);
    DX8_Flush2D();
}

// With four stages every frame goes through the screen texture and comes out on the back buffer
// pixel for pixel as it would have been drawn straight.
TEST_F(D3d8ScreenPassTest, AFrameThroughTheScreenTextureEqualsTheFrameDrawnStraight)
{
    TestImage checks(16, 16, BZ_IMAGE_8888,
                     [](int x, int y)
                     { return ((x / 4 + y / 4) & 1) ? 0xFFFFFF00u : 0xFF0000FFu; });
    DrawTestFrame(&checks.image);
    Flush("d3d8_frame_straight");
    const std::vector<uint32_t> straight = frame_;
    EXPECT_NE(At(100, 30), 0u) << "the frame drew something";

    CreateScreenEffectResources();
    ASSERT_NE(bzgDX8Effects.available & 1, 0u);
    ASSERT_EQ(RenderToTextureActive(), 1);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    // The back buffer is left red: whatever the screen texture does not cover shows.
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    BeginRenderToTexture();
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawTestFrame(&checks.image);
    EndRenderToTexture();
    Flush("d3d8_frame_through_texture");
    size_t differ = 0;
    for (size_t i = 0; i < frame_.size(); ++i)
        differ += (frame_[i] & 0xFFFFFF) != (straight[i] & 0xFFFFFF);
    EXPECT_EQ(differ, 0u);
}

// One blur pass of a single white texel in the second blur target into the first: each
// destination pixel is the sum of the four taps, each a linear sample of the source at the
// tap's scaled coordinates weighted by the glow colour word. Without the glow's quads both
// directions draw the four-tap quad.
TEST_F(D3d8ScreenPassTest, ABlurredWhiteTexelSpreadsAsTheFourTapsSay)
{
    CreateScreenEffectResources();
    ASSERT_NE(bzgDX8Effects.available & 1, 0u);
    const uint32_t w = bzgDX8Effects.blurWidth, h = bzgDX8Effects.blurHeight;
    ASSERT_EQ(w, uint32_t(kW / 2));
    ASSERT_EQ(h, uint32_t(kH / 2));
    const uint32_t px = w / 4, py = h / 4; // away from the centre, where the taps part
    PaintBlurB(px, py);

    // The glow parameters weigh each tap: colour 0x404040 at intensity 1 is the word
    // 0xFF404040, 64/255 a tap.
    DX8_SetEffectParams(1, 0x00404040u, 1.0f, 2.0f);
    DrawBlurPass(bzgDX8Effects.blurA, 1);
    const std::vector<uint32_t> got = ReadTarget(bzgDX8Effects.blurA, w, h);
    ASSERT_EQ(got.size(), size_t(w) * h);

    // The taps: the screen scaled about its centre by -d, 0, d and 2d, with d = 3 / size.
    const double du = 3.0 / w, dv = 3.0 / h;
    const double taps[4][4] = {{-du, 1 + du, -dv, 1 + dv},
                               {0, 1, 0, 1},
                               {du, 1 - du, dv, 1 - dv},
                               {2 * du, 1 - 2 * du, 2 * dv, 1 - 2 * dv}};
    // The weight of texel (px, py) in a linear sample at texel coordinates (tx, ty).
    auto weight = [&](double tx, double ty)
    {
        const double fx = tx - 0.5, fy = ty - 0.5;
        const double wx = std::max(0.0, 1.0 - std::fabs(fx - px));
        const double wy = std::max(0.0, 1.0 - std::fabs(fy - py));
        return wx * wy;
    };
    int worst = 0, lit = 0;
    double total = 0;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
        {
            const double fu = (x + 0.5) / w, fv = (y + 0.5) / h;
            double want = 0;
            for (const auto &t : taps)
                want += (64.0 / 255.0) *
                        weight((t[0] + (t[1] - t[0]) * fu) * w, (t[2] + (t[3] - t[2]) * fv) * h);
            const int expected = int(std::lround(std::min(1.0, want) * 255.0));
            const int red = int(got[size_t(y) * w + x] >> 16 & 255);
            worst = std::max(worst, std::abs(red - expected));
            lit += red > 0;
            total += red;
        }
    EXPECT_LE(worst, 4);
    // The white texel is spread over more than one pixel and keeps about its brightness.
    EXPECT_GT(lit, 4);
    EXPECT_NEAR(total, 255.0 * 4 * 64 / 255, 40.0);
}

// With the glow's quads made, the blur pass reads the other blur target through the quad of its
// direction: a white texel spreads along u only (direction 0) or along v only (direction 1),
// to the texels at the near and far offsets (1 and 2) on either side, each lit by one tap of
// 64/255; the texel itself and every other stays black.
TEST_F(D3d8ScreenPassTest, EachBlurDirectionSpreadsAWhiteTexelAlongItsOwnAxis)
{
    bzgDX8Glow = {};
    CreateScreenEffectResources();
    DX8_CreateDeviceBuffers();
    ASSERT_NE(bzgDX8Glow.quads[0].buffer, nullptr);
    ASSERT_NE(bzgDX8Glow.quads[1].buffer, nullptr);
    DX8_SetEffectParams(1, 0x00404040u, 1.0f, 2.0f);
    const int w = int(bzgDX8Effects.blurWidth), h = int(bzgDX8Effects.blurHeight);
    const int px = 100, py = 60;
    const struct
    {
        uint32_t direction;
        int dx, dy;
    } cases[] = {{0, 1, 0}, {1, 0, 1}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.direction);
        PaintBlurB(px, py);
        DrawBlurPass(bzgDX8Effects.blurA, c.direction);
        const std::vector<uint32_t> got = ReadTarget(bzgDX8Effects.blurA, w, h);
        ASSERT_EQ(got.size(), size_t(w) * h);
        int wrong = 0;
        std::string first;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                int taps = 0;
                for (const int k : {-2, -1, 1, 2})
                    taps += x == px + k * c.dx && y == py + k * c.dy;
                const int red = int(got[size_t(y) * w + x] >> 16 & 255);
                if (std::abs(red - taps * 64) > 2 && wrong++ == 0)
                    first =
                        std::to_string(x) + ", " + std::to_string(y) + ": " + std::to_string(red);
            }
        EXPECT_EQ(wrong, 0) << first;
    }
}

// The soft shadow overlay blurs through the same passes, so with the glow's quads made it draws
// their taps: at offsets of 0 texels every tap samples the texel itself, 4 x 64/255 saturates,
// and the first blur target ends up holding the reduced mask unsoftened, the marked square
// (240, 160)-(400, 320) halved, white inside and black outside.
TEST_F(D3d8ScreenPassTest, TheSoftShadowBlurDrawsTheGlowQuadsOnceTheyAreMade)
{
    bzgDX8Glow = {};
    CreateScreenEffectResources();
    DX8_CreateDeviceBuffers();
    ASSERT_NE(bzgDX8Glow.quads[0].buffer, nullptr);
    DX8_SetEffectParams(1, 0x00404040u, 0.0f, 0.0f);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFF808080u, 1.0f, 0);
    const D3DRECT marked = {240, 160, 400, 320};
    d->methods->Clear(d, 1, &marked, D3DCLEAR_STENCIL, 0, 1.0f, 1);
    DrawSoftShadowOverlay();
    const int w = int(bzgDX8Effects.blurWidth), h = int(bzgDX8Effects.blurHeight);
    const std::vector<uint32_t> a = ReadTarget(bzgDX8Effects.blurA, w, h);
    ASSERT_EQ(a.size(), size_t(w) * h);
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const bool inside = x >= 120 && x < 200 && y >= 80 && y < 160;
            wrong += int(a[size_t(y) * w + x] >> 16 & 255) != (inside ? 255 : 0);
        }
    EXPECT_EQ(wrong, 0);
}

// The glow: a white square whose inverted alpha passes the bright test is blurred into the
// half-size target and added over the frame; its neighbours within the taps' reach brighten,
// pixels well beyond stay black, and a grey square that does not pass adds nothing.
TEST_F(D3d8ScreenPassTest, GlowBrightensTheNeighboursOfABrightSquareWithinTheTapsOnly)
{
    bzgDX8Glow = {}; // the default parameters
    CreateScreenEffectResources();
    DX8_CreateDeviceBuffers();
    ASSERT_NE(bzgDX8Effects.available & 1, 0u);
    ASSERT_NE(DX8_GlowEnabled() & BZ_DX8_GLOW_ON, 0u);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    BeginRenderToTexture();
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    // Alpha 0 marks the glowing square; the grey one is opaque and does not glow.
    const D3DRECT bright = {200, 200, 240, 240}, grey = {440, 200, 480, 240};
    d->methods->Clear(d, 1, &bright, D3DCLEAR_TARGET, 0x00FFFFFFu, 1.0f, 0);
    d->methods->Clear(d, 1, &grey, D3DCLEAR_TARGET, 0xFF808080u, 1.0f, 0);
    DX8_SetupGlowTarget();
    EndRenderToTexture();
    Flush("d3d8_glow");
    DX8_ReleaseDeviceBuffers();

    ExpectNear(220, 220, 0xFFFFFF);
    // Just outside the bright square, left, right, above and below: lit by the glow.
    for (const auto &xy :
         {std::pair{196, 220}, std::pair{243, 220}, std::pair{220, 196}, std::pair{220, 243}})
        EXPECT_GT(At(xy.first, xy.second) & 0xFF, 8u)
            << "(" << xy.first << ", " << xy.second << ")";
    // Well beyond the taps' reach: black.
    for (const auto &xy :
         {std::pair{150, 220}, std::pair{290, 220}, std::pair{220, 150}, std::pair{220, 290}})
        EXPECT_EQ(At(xy.first, xy.second), 0u) << "(" << xy.first << ", " << xy.second << ")";
    // The grey square keeps its colour and lights nothing around it.
    ExpectNear(460, 220, 0x808080);
    EXPECT_EQ(At(436, 220), 0u);
    EXPECT_EQ(At(484, 220), 0u);
}
} // namespace

namespace
{
// The soft shadow overlay over a grey frame whose stencil marks a square: the marked pixels are
// reduced, blurred and taken off the frame, tinted by the factor 0x1FFFF989 (red 255, green
// 249, blue 137, weight 31/255). So the square's middle comes out darker than the frame in
// every channel, by about 31, 30 and 17 levels, the frame away from the square keeps its grey
// exactly, and between the two the pixels step down across the blur's reach (a soft edge).
TEST_F(D3d8ScreenPassTest, TheSoftShadowOverlayDarkensTheMarkedSquareWithSoftEdges)
{
    ResetGlowParams(); // the blur weighs its taps by the default parameters' colour word
    CreateScreenEffectResources();
    ASSERT_NE(bzgDX8Effects.available & 1, 0u);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFF808080u, 1.0f, 0);
    const D3DRECT marked = {240, 160, 400, 320};
    d->methods->Clear(d, 1, &marked, D3DCLEAR_STENCIL, 0, 1.0f, 1);
    DrawSoftShadowOverlay();
    Flush("d3d8_soft_shadow_overlay");
    const auto channel = [](uint32_t c, int shift) { return int((c >> shift) & 255); };
    // Away from the square (and inside the frame's corners) the grey is untouched.
    for (const auto &[x, y] : {std::pair{40, 40}, std::pair{600, 440}, std::pair{320, 60},
                               std::pair{100, 240}, std::pair{0, 0}, std::pair{639, 479}})
        EXPECT_EQ(At(x, y), 0x808080u) << x << ", " << y;
    // The middle of the square: 128 less the tint at the weight, each channel.
    const uint32_t middle = At(320, 240);
    EXPECT_NEAR(channel(middle, 16), 128 - 31, 3) << std::hex << middle;
    EXPECT_NEAR(channel(middle, 8), 128 - 30, 3) << std::hex << middle;
    EXPECT_NEAR(channel(middle, 0), 128 - 17, 3) << std::hex << middle;
    // Across the left side, from well outside to well inside: never lighter than the frame,
    // falling one way only, through values between over more than two pixels.
    int between = 0, previous = 128;
    for (int x = 220; x <= 260; ++x)
    {
        const int r = channel(At(x, 240), 16);
        EXPECT_LE(r, 128) << "at " << x;
        EXPECT_LE(r, previous) << "at " << x;
        between += r != 128 && r != channel(middle, 16);
        previous = r;
    }
    EXPECT_GT(between, 2);
    EXPECT_EQ(previous, channel(middle, 16));
}

// The combine of the soft shadow overlay: the second blur target on stage 0 squared and doubled,
// times the first on stage 1, both sampled through the two-set quad over the full-size work
// target. Neither blurred texture is drawn into: the second keeps the copy of the first that the
// last reduction made, and each work pixel is min(1, 2 b^2) a of the two read back and sampled
// linearly at that pixel's centre.
TEST_F(D3d8ScreenPassTest, TheSoftShadowCombineDrawsBothBlurTargetsIntoTheWorkTarget)
{
    ResetGlowParams();
    CreateScreenEffectResources();
    ASSERT_NE(bzgDX8Effects.available & 1, 0u);
    IDirect3DDevice8 *d = bzgDX8Display.device;
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      0xFF808080u, 1.0f, 0);
    const D3DRECT marked = {240, 160, 400, 320};
    d->methods->Clear(d, 1, &marked, D3DCLEAR_STENCIL, 0, 1.0f, 1);
    DrawSoftShadowOverlay();
    const uint32_t w = bzgDX8Effects.blurWidth, h = bzgDX8Effects.blurHeight;
    const std::vector<uint32_t> a = ReadTarget(bzgDX8Effects.blurA, w, h);
    const std::vector<uint32_t> b = ReadTarget(bzgDX8Effects.blurB, w, h);
    const std::vector<uint32_t> work = ReadTarget(bzgDX8Effects.work, kW, kH);
    ASSERT_EQ(a.size(), size_t(w) * h);
    ASSERT_EQ(b.size(), a.size());
    ASSERT_EQ(work.size(), size_t(kW) * kH);
    size_t copyDiffers = 0;
    for (size_t i = 0; i < a.size(); ++i)
        copyDiffers += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    EXPECT_EQ(copyDiffers, 0u);
    // Red of a half-size target sampled linearly (clamped) at screen pixel (x, y)'s centre.
    const auto sample = [&](const std::vector<uint32_t> &t, int x, int y)
    {
        const double tx = (x + 0.5) / kW * w - 0.5, ty = (y + 0.5) / kH * h - 0.5;
        const int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
        const double fx = tx - x0, fy = ty - y0;
        const auto red = [&](int px, int py)
        {
            px = std::clamp(px, 0, int(w) - 1);
            py = std::clamp(py, 0, int(h) - 1);
            return double(t[size_t(py) * w + size_t(px)] >> 16 & 255) / 255.0;
        };
        return (1 - fy) * ((1 - fx) * red(x0, y0) + fx * red(x0 + 1, y0)) +
               fy * ((1 - fx) * red(x0, y0 + 1) + fx * red(x0 + 1, y0 + 1));
    };
    int worst = 0, between = 0;
    for (int y = 140; y < 340; y += 3)
        for (int x = 220; x < 420; ++x)
        {
            const double av = sample(a, x, y), bv = sample(b, x, y);
            const int expected = int(std::lround(std::min(1.0, 2 * bv * bv) * av * 255.0));
            const int got = int(work[size_t(y) * kW + size_t(x)] >> 16 & 255);
            worst = std::max(worst, std::abs(got - expected));
            between += expected > 8 && expected < 247;
        }
    EXPECT_LE(worst, 6);
    EXPECT_GT(between, 20); // the soft edge is in the rows compared
    // The middle of the square is fully marked in both, the far corner in neither.
    EXPECT_EQ(work[size_t(240) * kW + 320] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(work[size_t(20) * kW + 20] & 0xFFFFFF, 0u);
}
} // namespace
