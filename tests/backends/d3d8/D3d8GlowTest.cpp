// The glow parameters and quads on the recording device.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "render/FrameDriver.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace
{
class D3d8GlowTest : public D3d8BackendTest
{
protected:
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        bzgDX8Glow = {};
        ResetGlowParams();
    }
    void TearDown() override
    {
        DX8_ReleaseDeviceBuffers();
        D3d8BackendTest::TearDown();
    }
    // The u, v of tap t at vertex i of quad q.
    std::pair<float, float> Tap(uint32_t q, uint32_t i, uint32_t t)
    {
        bzDX8StaticBuffer &quad = bzgDX8Glow.quads[q];
        float v[12];
        EXPECT_EQ(StaticVB_Lock(&quad, 0, 0), 0);
        std::memcpy(v, quad.vertices + i * quad.stride, sizeof v);
        StaticVB_Unlock(&quad);
        return {v[4 + 2 * t], v[5 + 2 * t]};
    }
};

TEST_F(D3d8GlowTest, ColourWordScalesTheColourByTheIntensity)
{
    float intensity = 0;
    uint32_t colour = 0;
    float nearOffset = 0, farOffset = 0;
    DX8_GetEffectParams(&intensity, &colour, &nearOffset, &farOffset);
    EXPECT_EQ(intensity, 0.3f);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    EXPECT_EQ(nearOffset, 1.0f);
    EXPECT_EQ(farOffset, 2.0f);
    EXPECT_EQ(bzgDX8Glow.colourWord, 0xFF4C4C4Cu); // 255 x 0.3 = 76.5, truncated

    DX8_SetEffectParams(0, 0xFF8040FFu, 1.0f, 2.0f);
    EXPECT_EQ(bzgDX8Glow.colourWord, 0xFF000000u);
    DX8_SetEffectParams(1, 0x00804020u, 1.0f, 2.0f);
    EXPECT_EQ(bzgDX8Glow.colourWord, 0xFF804020u);
    // Above 1 each channel saturates on its own.
    DX8_SetEffectParams(3, 0x00804020u, 1.0f, 2.0f);
    EXPECT_EQ(bzgDX8Glow.colourWord, 0xFFFFC060u);
}

TEST_F(D3d8GlowTest, NewOffsetsRefillBothQuads)
{
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    // The display's effect resources ask for the glow; the device buffers switch it on.
    EXPECT_NE(DX8_GlowRequested() & BZ_DX8_GLOW_POSSIBLE, 0u);
    EXPECT_EQ(DX8_GlowEnabled() & BZ_DX8_GLOW_ON, 0u);
    DX8_CreateDeviceBuffers();
    ASSERT_NE(bzgDX8Glow.quads[0].buffer, nullptr);
    ASSERT_NE(bzgDX8Glow.quads[1].buffer, nullptr);
    EXPECT_EQ(DX8_GlowRequested() & BZ_DX8_GLOW_ON, uint32_t(BZ_DX8_GLOW_ON));
    EXPECT_EQ(DX8_GlowEnabled() & BZ_DX8_GLOW_ON, uint32_t(BZ_DX8_GLOW_ON));
    // Defaults: taps 1 and 2 texels of the 320 x 240 target.
    EXPECT_FLOAT_EQ(Tap(0, 0, 0).first, -1.0f / 320.0f);
    EXPECT_FLOAT_EQ(Tap(1, 3, 3).second, 1.0f + 2.0f / 240.0f);

    DX8_SetEffectParams(1, 0xFFFFFFFFu, 4.0f, 8.0f);
    // Along u: (u - a, v), (u + a, v), (u - b, v), (u + b, v), a = 4 / 320, b = 8 / 320.
    EXPECT_FLOAT_EQ(Tap(0, 1, 0).first, 1.0f - 4.0f / 320.0f);
    EXPECT_FLOAT_EQ(Tap(0, 1, 1).first, 1.0f + 4.0f / 320.0f);
    EXPECT_FLOAT_EQ(Tap(0, 1, 2).first, 1.0f - 8.0f / 320.0f);
    EXPECT_FLOAT_EQ(Tap(0, 1, 3).first, 1.0f + 8.0f / 320.0f);
    EXPECT_FLOAT_EQ(Tap(0, 1, 3).second, 0.0f);
    // Along v, a = 4 / 240, b = 8 / 240.
    EXPECT_FLOAT_EQ(Tap(1, 2, 0).second, 1.0f - 4.0f / 240.0f);
    EXPECT_FLOAT_EQ(Tap(1, 2, 3).second, 1.0f + 8.0f / 240.0f);
    EXPECT_FLOAT_EQ(Tap(1, 2, 3).first, 0.0f);
}

TEST_F(D3d8GlowTest, ThreeStagesOrNoRequestMakeNoQuads)
{
    Config().caps.MaxSimultaneousTextures = 3;
    Config().caps.MaxTextureBlendStages = 3;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(DX8_GlowRequested() & BZ_DX8_GLOW_POSSIBLE, 0u); // no effects on three stages
    DX8_GlowRequested() |= BZ_DX8_GLOW_POSSIBLE;
    ClearLog();
    DX8_CreateDeviceBuffers();
    EXPECT_EQ(bzgDX8Glow.quads[0].buffer, nullptr);
    EXPECT_EQ(bzgDX8Glow.screenQuad.buffer, nullptr);
    EXPECT_EQ(DX8_GlowEnabled() & (BZ_DX8_GLOW_ON | BZ_DX8_AFTER_IMAGE_ON), 0u);
    EXPECT_TRUE(Calls("CreateVertexBuffer").empty());
    DX8_GlowRequested() &= ~uint32_t(BZ_DX8_GLOW_POSSIBLE);
    bzgDX8Display.caps.MaxSimultaneousTextures = 4;
    DX8_CreateDeviceBuffers();
    EXPECT_TRUE(Calls("CreateVertexBuffer").empty());
}
TEST_F(D3d8GlowTest, TheFrontEndReachesTheParametersThroughTheTable)
{
    const PDRenderFunctionTable saved = bzgRenderTable;
    bzgRenderTable = {};
    PDInstallD3DRenderer(&bzgRenderTable);
    bz_RenderState_SetEffectParams(1, 0x00102030u, 3.0f, 5.0f);
    float intensity = 0, nearOffset = 0, farOffset = 0;
    uint32_t colour = 0;
    bz_RenderState_GetEffectParams(&intensity, &colour, &nearOffset, &farOffset);
    bzgRenderTable = saved;
    EXPECT_EQ(intensity, 1.0f);
    EXPECT_EQ(colour, 0x00102030u);
    EXPECT_EQ(nearOffset, 3.0f);
    EXPECT_EQ(farOffset, 5.0f);
    EXPECT_EQ(bzgDX8Glow.colourWord, 0xFF102030u);
}
// The blur weighs each of its taps by the glow colour word of the parameters set last: the
// parameter colour's channels times the intensity, truncated and saturated, alpha 0xFF. The
// parameters go in through the front end's slot and the glow frame runs through the glow slot.
TEST_F(D3d8GlowTest, TheBlurWeighsItsTapsByTheColourWordOfTheEffectParameters)
{
    const struct
    {
        int32_t intensity;
        uint32_t colour;
        uint32_t word;
    } cases[] = {
        {1, 0x00804020u, 0xFF804020u}, // each channel as it is
        {2, 0x00FF8000u, 0xFFFFFF00u}, // red and green saturate, blue stays 0
        {3, 0x00804020u, 0xFFFFC060u}, // 0x180 saturates, 0x40 x 3 = 0xC0, 0x20 x 3 = 0x60
    };
    ASSERT_EQ(Open(), 0);
    const PDRenderFunctionTable saved = bzgRenderTable;
    bzgRenderTable = {};
    PDInstallD3DRenderer(&bzgRenderTable);
    bzgRenderTable.PDCreateDeviceBuffers();
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.intensity);
        bz_RenderState_SetEffectParams(c.intensity, c.colour, 1.0f, 2.0f);
        DX8_BeginScene();
        ClearLog();
        bzgRenderTable.PDSetupGlowTarget();
        const std::vector<std::string> draws = Calls("DrawPrimitive");
        char factor[48];
        std::snprintf(factor, sizeof factor, "SetRenderState %u 0x%x",
                      uint32_t(D3DRS_TEXTUREFACTOR), c.word);
        // Set once, after the bright pass's black and before the four blur strips; the
        // composite that follows sets no factor.
        std::istringstream lines(Log());
        int blurDraws = -1;
        for (std::string line; std::getline(lines, line);)
            if (line == factor)
                blurDraws = 0;
            else if (blurDraws >= 0 && line.rfind("DrawPrimitive", 0) == 0)
                ++blurDraws;
        EXPECT_EQ(Calls(factor).size(), 1u) << Log();
        EXPECT_EQ(blurDraws, 5); // four blur strips and the composite
        EXPECT_EQ(draws.size(), 7u);
        EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], c.word);
        DX8_EndScene();
    }
    bzgRenderTable = saved;
}

TEST_F(D3d8GlowTest, GlowPassBrightensBlursTwiceAndAddsBackOnlyWhenOn)
{
    ASSERT_EQ(Open(), 0);
    ClearLog();
    DX8_SetupGlowTarget(); // glow not asked for: nothing
    EXPECT_EQ(Log(), "");

    DX8_CreateDeviceBuffers();
    DX8_BeginScene();
    ClearLog();
    DX8_SetupGlowTarget();
    // Glow target, four blur targets, the frame's target back.
    EXPECT_EQ(Calls("SetRenderTarget").size(), 6u);
    // Two bright-pass strips, four blur strips, the composite.
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>(7, "DrawPrimitive 5 0 2"));
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_COLORWRITEENABLE], 15u);
    // The blur weighs each of its four taps by the default parameters' colour word: white at
    // intensity 0.3, 255 x 0.3 = 76.5 truncated to 0x4C in each channel.
    char weight[48];
    std::snprintf(weight, sizeof weight, "SetRenderState %u 0xff4c4c4c",
                  uint32_t(D3DRS_TEXTUREFACTOR));
    EXPECT_EQ(Calls(weight).size(), 1u);
    for (IDirect3DTexture8 *t : bzgDX8State.stages.textures)
        EXPECT_EQ(t, nullptr);
    DX8_EndScene();

    // Off in the enabled word: nothing.
    DX8_GlowEnabled() &= ~uint32_t(BZ_DX8_GLOW_ON);
    ClearLog();
    DX8_SetupGlowTarget();
    EXPECT_EQ(Log(), "");
}
TEST_F(D3d8GlowTest, AfterImageIsClampedToOneAndSkippedWhenFaint)
{
    ASSERT_EQ(Open(), 0);
    DX8_GlowRequested() |= BZ_DX8_AFTER_IMAGE_ON;
    DX8_GlowEnabled() |= BZ_DX8_AFTER_IMAGE_ON;
    DX8_BeginScene();
    bzgDX8Glow.afterImage = 0.0005f;
    ClearLog();
    RenderGlowEffect();
    EXPECT_EQ(Log(), "");

    bzgDX8Glow.afterImage = 3.0f;
    RenderGlowEffect();
    EXPECT_EQ(bzgDX8Glow.afterImage, 1.0f);
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], 0xFFFFFFFFu);
    // The four taps into the second glow target, then the frame's target and the overlay.
    EXPECT_EQ(Calls("SetRenderTarget").size(), 2u);
    EXPECT_EQ(Calls("DrawPrimitive"), std::vector<std::string>(2, "DrawPrimitive 5 0 2"));
    for (IDirect3DTexture8 *t : bzgDX8State.stages.textures)
        EXPECT_EQ(t, nullptr);

    bzgDX8Glow.afterImage = 0.5f;
    RenderGlowEffect();
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], 0x7FFFFFFFu);
    DX8_EndScene();
}

// The device buffers switch the after-image on in both words with its full-screen quad of two
// coordinate sets; the overlay then takes two stages, its alpha the glow's times the strength.
// Releasing the buffers switches both passes off.
TEST_F(D3d8GlowTest, TheFullScreenQuadGivesTheAfterImageItsTwoStageSetting)
{
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    DX8_CreateDeviceBuffers();
    const uint32_t both = BZ_DX8_GLOW_ON | BZ_DX8_AFTER_IMAGE_ON;
    EXPECT_EQ(DX8_GlowRequested() & both, both);
    EXPECT_EQ(DX8_GlowEnabled() & both, both);
    bzDX8StaticBuffer &quad = bzgDX8Glow.screenQuad;
    ASSERT_NE(quad.buffer, nullptr);
    EXPECT_EQ(quad.stride, 32u);
    float v[8];
    ASSERT_EQ(StaticVB_Lock(&quad, 0, 0), 0);
    std::memcpy(v, quad.vertices + 3 * quad.stride, sizeof v);
    StaticVB_Unlock(&quad);
    const float want[8] = {639.5f, 479.5f, 0.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    for (int i = 0; i < 8; ++i)
        EXPECT_FLOAT_EQ(v[i], want[i]) << i;

    DX8_BeginScene();
    bzgDX8Glow.afterImage = 0.5f;
    ClearLog();
    RenderGlowEffect();
    EXPECT_EQ(Calls("DrawPrimitive").size(), 2u);
    EXPECT_EQ(bzgDX8State.stages.states[1][D3DTSS_ALPHAOP], uint32_t(D3DTOP_DISABLE));
    char alpha[64];
    std::snprintf(alpha, sizeof alpha, "SetTextureStageState 1 %u 0x%x", uint32_t(D3DTSS_ALPHAOP),
                  uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(Calls(alpha).size(), 1u) << Log();
    DX8_EndScene();

    DX8_ReleaseDeviceBuffers();
    EXPECT_EQ(quad.buffer, nullptr);
    EXPECT_EQ(DX8_GlowRequested() & both, 0u);
    EXPECT_EQ(DX8_GlowEnabled() & both, 0u);
}
} // namespace
