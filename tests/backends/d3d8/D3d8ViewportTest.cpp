// The per-viewport slots of the Direct3D 8 back end on the recording device: the projection,
// fog, the ambient constant, the world transform, viewport clears and drawing into a target
// image; and on the platform layer's Direct3D 8 device, read back, the rectangle a viewport's
// clear covers.
#include "D3d8BackendTestSupport.h"
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include <cstring>
#include <limits>

namespace
{
using D3d8ViewportTest = D3d8BackendTest;

float Register(uint32_t reg, int lane)
{
    float f;
    std::memcpy(&f, &bzgDX8State.constants[reg][lane], sizeof f);
    return f;
}

TEST_F(D3d8ViewportTest, PerspectiveProjectionOfThirtyDegreesAndFourThirds)
{
    ASSERT_EQ(Open(), 0);
    bzCamera camera{};
    camera.fieldOfView = 30.0f;
    camera.perspective = 1;
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_CAMERA;
    lump.object = &camera;
    bzViewport v{};
    v.camera = &lump;
    v.width = 640;
    v.height = 480;
    v.aspect = 4.0f / 3.0f;
    v.nearClip = 2.0f;
    v.farClip = 102.0f;
    v.depthScale = 1.0f / 100.0f;
    v.depthOffsetScale = 102.0f / 100.0f;
    ClearLog();
    DX8_SetProjection(&v);
    // tan 30 = 0.5773503, so 1/t = 1.7320508 and aspect / t = 2.3094011; q' = 1.02.
    const float want[4][4] = {
        {1.7320508f, 0, 0, 0}, {0, 2.3094011f, 0, 0}, {0, 0, 1.02f, 1.0f}, {0, 0, -2.04f, 0}};
    const bzV4 *rows = v.projection.row;
    for (int r = 0; r < 4; ++r)
    {
        EXPECT_NEAR(rows[r].x, want[r][0], 1e-5f) << r;
        EXPECT_NEAR(rows[r].y, want[r][1], 1e-5f) << r;
        EXPECT_NEAR(rows[r].z, want[r][2], 1e-5f) << r;
        EXPECT_NEAR(rows[r].w, want[r][3], 1e-5f) << r;
    }
    EXPECT_NEAR(v.tangent, 0.5773503f, 1e-6f);
    // The side normals: normalise(t, 0, 1) and normalise(0, t / aspect, 1).
    EXPECT_NEAR(v.sideX.x, 0.5f, 1e-5f);
    EXPECT_NEAR(v.sideX.z, 0.8660254f, 1e-5f);
    EXPECT_NEAR(v.sideY.y, 0.3973597f, 1e-5f);
    EXPECT_EQ(Log(), "SetTransform 3\n");

    // Orthographic: 2 / width, 2 / height, the orthographic depth factor.
    camera.perspective = 0;
    camera.orthoWidth = 8.0f;
    camera.orthoHeight = 4.0f;
    DX8_SetProjection(&v);
    EXPECT_FLOAT_EQ(rows[0].x, 0.25f);
    EXPECT_FLOAT_EQ(rows[1].y, 0.5f);
    EXPECT_FLOAT_EQ(rows[2].z, 0.01f);
    EXPECT_FLOAT_EQ(rows[3].z, -0.02f);
    EXPECT_FLOAT_EQ(rows[3].w, 1.0f);
    EXPECT_FLOAT_EQ(rows[2].w, 0.0f);

    // No camera: identity.
    v.camera = nullptr;
    DX8_SetProjection(&v);
    EXPECT_FLOAT_EQ(rows[0].x, 1.0f);
    EXPECT_FLOAT_EQ(rows[3].z, 0.0f);
    EXPECT_FLOAT_EQ(rows[3].w, 1.0f);
}

TEST_F(D3d8ViewportTest, FogConstantStretchesTheEndByTheColoursTopByte)
{
    ASSERT_EQ(Open(), 0);
    constexpr float kNoBound = std::numeric_limits<float>::infinity();
    const struct
    {
        uint32_t colour;
        float e;
    } cases[] = {
        {0xFF112233, 110.0f},
        // 10 + 100 x 255 / 127.
        {0x7F112233, 210.78740f},
        // A top byte of 0: 10 + 100 x 255 / A grows without bound as A falls to 0, and 1/E is 0.
        {0x00112233, kNoBound},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.colour);
        const bzDX8Fog fog = {10.0f, 110.0f, c.colour};
        DX8_SetFog(&fog);
        EXPECT_FLOAT_EQ(Register(16, 0), 10.0f);
        if (c.e == kNoBound)
        {
            EXPECT_EQ(Register(16, 1), kNoBound);
        }
        else
        {
            EXPECT_NEAR(Register(16, 1), c.e, 1e-3f);
        }
        EXPECT_NEAR(Register(16, 2), 1.0f / c.e, 1e-7f);
        EXPECT_FLOAT_EQ(Register(16, 3), 1.0f);
        // The shader's fog factor at depth d is c16.w - (d - c16.x) x c16.z (1 keeps the colour,
        // 0 is all fog): without a top byte it stays 1, no fog at any distance.
        if (c.e == kNoBound)
        {
            for (const float d : {10.0f, 110.0f, 5000.0f})
                EXPECT_EQ(Register(16, 3) - (d - Register(16, 0)) * Register(16, 2), 1.0f) << d;
        }
        EXPECT_EQ(GetCachedRenderState(D3DRS_FOGENABLE), 1u);
        EXPECT_EQ(GetCachedRenderState(D3DRS_FOGCOLOR), 0xFF112233u);
    }
    DX8_DisableFog(nullptr);
    EXPECT_EQ(GetCachedRenderState(D3DRS_FOGENABLE), 0u);

    DX8_SetAmbientLight(0x336699);
    EXPECT_FLOAT_EQ(Register(11, 0), 0.2f);
    EXPECT_FLOAT_EQ(Register(11, 1), 0.4f);
    EXPECT_FLOAT_EQ(Register(11, 2), 0.6f);
    EXPECT_FLOAT_EQ(Register(11, 3), 1.0f);
}

TEST_F(D3d8ViewportTest, FogSlotTakesTheViewportsColourAndClipDistances)
{
    ASSERT_EQ(Open(), 0);
    // The sample level's fog (186, 198, 214, 255) over a view from 0.5 to 400.
    bzViewport v{};
    v.nearClip = 0.5f;
    v.farClip = 400.0f;
    v.fogColour = 0xFFBAC6D6u;
    DX8_SetFogSlot(&v);
    EXPECT_FLOAT_EQ(Register(16, 0), 0.5f);
    EXPECT_FLOAT_EQ(Register(16, 1), 400.0f);
    EXPECT_EQ(GetCachedRenderState(D3DRS_FOGCOLOR), 0xFFBAC6D6u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_FOGENABLE), 1u);
    float start = 0.0f, end = 0.0f;
    const uint32_t startBits = GetCachedRenderState(D3DRS_FOGSTART);
    const uint32_t endBits = GetCachedRenderState(D3DRS_FOGEND);
    std::memcpy(&start, &startBits, 4);
    std::memcpy(&end, &endBits, 4);
    EXPECT_FLOAT_EQ(start, 0.5f);
    EXPECT_FLOAT_EQ(end, 400.0f);
    // Another viewport's fog follows its own record; half alpha reaches full strength later.
    v.nearClip = 2.0f;
    v.farClip = 102.0f;
    v.fogColour = 0x80102030u;
    DX8_SetFogSlot(&v);
    EXPECT_FLOAT_EQ(Register(16, 0), 2.0f);
    EXPECT_NEAR(Register(16, 1), 2.0f + 100.0f * 255.0f / 128.0f, 1e-3f);
    EXPECT_EQ(GetCachedRenderState(D3DRS_FOGCOLOR), 0xFF102030u);
    // No viewport: nothing changes.
    DX8_SetFogSlot(nullptr);
    EXPECT_FLOAT_EQ(Register(16, 0), 2.0f);
}

TEST_F(D3d8ViewportTest, WorldMatrixLoadsTheTransposedObjectToClipRowsOnlyOnAChange)
{
    ASSERT_EQ(Open(), 0);
    bzViewport v{};
    v.projection.row[0] = {2, 0, 0, 0};
    v.projection.row[1] = {0, 3, 0, 0};
    v.projection.row[2] = {0, 0, 1, 1};
    v.projection.row[3] = {0, 0, -1, 0};
    bzM34 m{};
    m.row[0] = {1, 0, 0};
    m.row[1] = {0, 1, 0};
    m.row[2] = {0, 0, 1};
    m.row[3] = {5, 6, 7};
    ClearLog();
    DX8_SetWorldMatrix(&m, &v);
    DX8_SetWorldMatrix(&m, &v);
    EXPECT_EQ(Log(), "SetVertexShaderConstant 4 4\n");
    // c4 = the first column of object-to-clip: (2, 0, 0, 10); c7 = (0, 0, 1, 7).
    EXPECT_FLOAT_EQ(Register(4, 0), 2.0f);
    EXPECT_FLOAT_EQ(Register(4, 3), 10.0f);
    EXPECT_FLOAT_EQ(Register(5, 3), 18.0f);
    EXPECT_FLOAT_EQ(Register(6, 3), 6.0f);
    EXPECT_FLOAT_EQ(Register(7, 2), 1.0f);
    EXPECT_FLOAT_EQ(Register(7, 3), 7.0f);
}

TEST_F(D3d8ViewportTest, ClearsFollowTheViewportsFlags)
{
    ASSERT_EQ(Open(BZ_DISPLAY_STENCIL), 0);
    bzViewport v{};
    v.x = 10;
    v.y = 20;
    v.width = 100;
    v.height = 50;
    // The inner clear rectangle as bz_Viewport_Create gives it: the whole viewport.
    v.subWidth = 100;
    v.subHeight = 50;
    v.background[0] = 0x10;
    v.background[1] = 0x20;
    v.background[2] = 0x30;
    ClearLog();
    EXPECT_EQ(DX8_ClearViewport(nullptr), 1);
    EXPECT_EQ(DX8_ClearViewport(&v), 0);
    EXPECT_EQ(Log(), "");
    v.flags = BZ_VIEWPORT_CLEAR_COLOUR;
    DX8_ClearViewport(&v);
    v.flags = BZ_VIEWPORT_CLEAR_DEPTH;
    DX8_ClearViewport(&v);
    EXPECT_EQ(Log(), "Clear 1 0x1 0xff102030 1 0\nClear 1 0x6 0xff102030 1 0\n");
    EXPECT_EQ(DX8_SetViewport(&v), 0);
    EXPECT_EQ(Calls("SetViewport").back(), "SetViewport 10 20 100 50");
    v.width = -5;
    EXPECT_EQ(DX8_SetViewport(&v), 29);
}

TEST_F(D3d8ViewportTest, ATargetImageViewportKeepsAndRestoresTheBackBuffer)
{
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP target{};
    target.width = 64;
    target.height = 32;
    target.format = BZ_IMAGE_RENDER_TARGET;
    target.flags = BZ_IMGMAP_TEXTURE;
    target.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&target), 0);
    ASSERT_NE(target.texture, nullptr);
    // No compression not asked for: the first format of the default chain the device takes.
    EXPECT_EQ(target.deviceFormat, uint32_t(D3DFMT_R5G6B5));
    bzViewport into{};
    into.width = 640;
    into.height = 480;
    into.flags = 0;
    into.renderTarget = &target;
    bzViewport screen{};
    screen.width = 640;
    screen.height = 480;
    ClearLog();
    EXPECT_EQ(DX8_SetViewport(&into), 0);
    EXPECT_EQ(Calls("GetRenderTarget").size(), 1u);
    EXPECT_EQ(Calls("GetDepthStencilSurface").size(), 1u);
    EXPECT_EQ(Calls("SetRenderTarget").size(), 1u);
    EXPECT_EQ(Calls("SetViewport").back(), "SetViewport 0 0 64 32");
    // A target viewport clears the whole target; with no flags there is nothing to clear.
    DX8_ClearViewport(&into);
    EXPECT_EQ(Calls("Clear").size(), 0u);
    into.flags = BZ_VIEWPORT_CLEAR_COLOUR;
    DX8_ClearViewport(&into);
    EXPECT_EQ(Calls("Clear").size(), 1u);
    // A second target viewport keeps the first kept pair.
    EXPECT_EQ(DX8_SetViewport(&into), 0);
    EXPECT_EQ(Calls("GetRenderTarget").size(), 1u);
    EXPECT_EQ(DX8_SetViewport(&screen), 0);
    EXPECT_EQ(Calls("SetRenderTarget").size(), 3u);
    EXPECT_EQ(Calls("SetViewport").back(), "SetViewport 0 0 640 480");
    DX8_FreeImgMapTexture(&target);
}

// A negative x, y, width or height is refused (29) without reaching the device, but only in the
// rectangle the device would be given: a viewport drawing into a target image is given the
// target's whole size, whatever its own rectangle holds.
TEST_F(D3d8ViewportTest, ANegativeRectangleIsRefusedOnlyWhenItIsTheOneHandedOn)
{
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP target{};
    target.width = 64;
    target.height = 32;
    target.format = BZ_IMAGE_RENDER_TARGET;
    target.flags = BZ_IMGMAP_TEXTURE;
    target.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&target), 0);
    const struct
    {
        bool intoTarget;
        int32_t x, y, width, height;
        int32_t code;
        const char *handedOn; // the device's SetViewport line, or "" for none
    } cases[] = {
        {false, 10, 20, 100, 50, 0, "SetViewport 10 20 100 50"},
        {false, -1, 20, 100, 50, 29, ""},
        {false, 10, -1, 100, 50, 29, ""},
        {false, 10, 20, -5, 50, 29, ""},
        {false, 10, 20, 100, -5, 29, ""},
        {true, -1, 20, 100, 50, 0, "SetViewport 0 0 64 32"},
        {true, 10, -1, 100, 50, 0, "SetViewport 0 0 64 32"},
        {true, 10, 20, -5, 50, 0, "SetViewport 0 0 64 32"},
        {true, 10, 20, 100, -5, 0, "SetViewport 0 0 64 32"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.intoTarget << " " << c.x << " " << c.y << " "
                                        << c.width << " " << c.height);
        bzViewport v{};
        v.x = c.x;
        v.y = c.y;
        v.width = c.width;
        v.height = c.height;
        v.renderTarget = c.intoTarget ? &target : nullptr;
        ClearLog();
        EXPECT_EQ(DX8_SetViewport(&v), c.code);
        const std::vector<std::string> handedOn = Calls("SetViewport");
        if (c.handedOn[0])
            EXPECT_EQ(handedOn, std::vector<std::string>{c.handedOn});
        else
            EXPECT_TRUE(handedOn.empty());
    }
    DX8_ReleaseViewportTargets();
    DX8_FreeImgMapTexture(&target);
}
} // namespace

namespace
{
// A 4 x 4 image to be made into a texture.
bz_IMGMAP TextureImage()
{
    bz_IMGMAP image{};
    image.width = 4;
    image.height = 4;
    image.format = BZ_IMAGE_8888;
    image.flags = BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
    image.refCount = 1;
    return image;
}

TEST_F(D3d8ViewportTest, AnImageDrawnAtAScreenRectangle)
{
    bz_IMGMAP image = TextureImage();
    // No device: the pool has no vertices to give.
    EXPECT_EQ(DrawImgMapScreenRect(0, 0, 10, 10, &image, nullptr), 10);
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    EXPECT_EQ(DrawImgMapScreenRect(0, 0, 10, 10, nullptr, nullptr), 29);
    // No texture yet: drawn with none bound to stage 0.
    ClearLog();
    EXPECT_EQ(DrawImgMapScreenRect(0, 0, 10, 10, &image, nullptr), 0);
    EXPECT_EQ(Calls("SetVertexShader"), std::vector<std::string>{"SetVertexShader 0x104"});
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 6 0 2"});
    EXPECT_EQ(bzgDX8State.stages.textures[0], nullptr);
    ASSERT_EQ(DX8_UpdateImgMapTexture(&image), 0);
    ClearLog();
    EXPECT_EQ(DrawImgMapScreenRect(5, 6, 10, 10, &image, nullptr), 0);
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>{"DrawPrimitive 6 4 2"});
    EXPECT_EQ(bzgDX8State.stages.textures[0], image.texture);
    DX8_FreeImgMapTexture(&image);
}

// A viewport with a background image draws it over its size and clears depth only; an image
// without a texture leaves the colour clear.
TEST_F(D3d8ViewportTest, ABackgroundImageReplacesTheColourClear)
{
    ASSERT_EQ(Open(), 0);
    DX8_BeginScene();
    bz_IMGMAP image = TextureImage();
    bzViewport v{};
    v.width = 320;
    v.height = 200;
    v.subWidth = 320;
    v.subHeight = 200;
    v.flags = BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH;
    v.backgroundImage = &image;
    ClearLog();
    DX8_ClearViewport(&v); // no texture yet: an ordinary clear
    EXPECT_EQ(Calls("DrawPrimitive").size(), 0u);
    EXPECT_EQ(Calls("Clear").back(), "Clear 1 0x3 0xff000000 1 0");
    ASSERT_EQ(DX8_UpdateImgMapTexture(&image), 0);
    ClearLog();
    DX8_ClearViewport(&v);
    EXPECT_EQ(Calls("DrawPrimitive").size(), 1u);
    EXPECT_EQ(Calls("Clear").back(), "Clear 1 0x2 0xff000000 1 0");
    // Colour only: the image is drawn and nothing is cleared.
    v.flags = BZ_VIEWPORT_CLEAR_COLOUR;
    ClearLog();
    DX8_ClearViewport(&v);
    EXPECT_EQ(Calls("DrawPrimitive").size(), 1u);
    EXPECT_EQ(Calls("Clear").size(), 0u);
    DX8_FreeImgMapTexture(&image);
}
} // namespace

namespace
{
using namespace d3d8pixels;
using D3d8ViewportPixelTest = D3d8PixelTest;

// A viewport's colour clear covers its inner clear rectangle, placed from the viewport's origin:
// the whole viewport as made, a part of it once one is set, nothing when the one set has no
// width or height (an all-zero one included); a record filled in by hand is cleared as its inner
// rectangle says.
TEST_F(D3d8ViewportPixelTest, TheColourClearCoversTheInnerClearRectangleAsGiven)
{
    bzViewport *made = bz_Viewport_Create(0, nullptr, nullptr, 100, 50, 200, 100);
    ASSERT_NE(made, nullptr);
    bzViewport byHand{};
    byHand.x = 100;
    byHand.y = 50;
    byHand.width = 200;
    byHand.height = 100;
    byHand.subX = 10;
    byHand.subY = 5;
    byHand.subWidth = 30;
    byHand.subHeight = 20;
    struct Case
    {
        const char *what;
        bzViewport *viewport;
        bool setInner;
        int32_t innerX, innerY, innerW, innerH;
        int left, top, right, bottom; // the green pixels: left <= x < right, top <= y < bottom
    };
    const Case cases[] = {
        {"as made", made, false, 0, 0, 0, 0, 100, 50, 300, 150},
        {"a part", made, true, 20, 10, 50, 40, 120, 60, 170, 100},
        {"no width", made, true, 20, 10, 0, 40, 0, 0, 0, 0},
        {"no height", made, true, 20, 10, 50, -5, 0, 0, 0, 0},
        {"all zero", made, true, 0, 0, 0, 0, 0, 0, 0, 0},
        {"by hand", &byHand, false, 0, 0, 0, 0, 110, 55, 140, 75},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bzViewport *v = c.viewport;
        if (c.setInner)
            bz_Viewport_SetSubRect(v, c.innerX, c.innerY, c.innerW, c.innerH);
        bz_Viewport_SetFlags(v, BZ_VIEWPORT_CLEAR_COLOUR);
        v->background[0] = 0;
        v->background[1] = 255;
        v->background[2] = 0;
        DX8_ClearScreen(0, 0);
        ASSERT_EQ(DX8_SetViewport(v), 0);
        EXPECT_EQ(DX8_ClearViewport(v), 0);
        Flush();
        int wrong = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
            {
                const bool inside = x >= c.left && x < c.right && y >= c.top && y < c.bottom;
                wrong += At(x, y) != (inside ? 0x00FF00u : 0x000000u);
            }
        EXPECT_EQ(wrong, 0);
    }
    bz_Viewport_Destroy(made);
}

// An image drawn at a screen rectangle of its own size puts each texel on one pixel, even
// under bilinear filtering (no texel blends with its neighbour), and covers no pixel beside the
// rectangle.
TEST_F(D3d8ViewportPixelTest, AnImageAtARectangleOfItsSizeShowsEachTexelOnOnePixel)
{
    const auto texel = [](int x, int y)
    { return 0xFF000000u | uint32_t(40 + 60 * x) << 16 | uint32_t(40 + 60 * y) << 8 | 0xC0u; };
    TestImage image(4, 4, BZ_IMAGE_8888, texel);
    SetCachedStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetCachedStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    ASSERT_EQ(DrawImgMapScreenRect(20, 30, 4, 4, &image.image, nullptr), 0);
    Flush();
    for (int y = 28; y < 36; ++y)
        for (int x = 18; x < 26; ++x)
        {
            const bool inside = x >= 20 && x < 24 && y >= 30 && y < 34;
            EXPECT_EQ(At(x, y), inside ? texel(x - 20, y - 30) & 0xFFFFFFu : 0u)
                << "pixel (" << x << ", " << y << ")";
        }
}
} // namespace
