#include "backends/d3d8/D3d8Glow.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8State.h"

#include <cstring>

bzDX8Glow bzgDX8Glow;

namespace
{
constexpr uint32_t kFourSets = 0x4001; // pre-transformed, four texture sets
constexpr uint32_t kTwoSets = 0x2001;  // pre-transformed, two texture sets

uint32_t ScaleChannel(uint32_t channel, float intensity)
{
    const float v = float(channel) / 255.0f * intensity * 255.0f;
    // Intensities above 1 saturate the channel instead of spilling into the next one.
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
}

// The colour word, recomputed whenever the parameters change, is also the texture factor that
// weighs each tap of the screen effects' blur pass (the glow's and the soft shadow's).
void ComputeColourWord()
{
    bzDX8Glow &g = bzgDX8Glow;
    const uint32_t c = g.params.colour;
    const float intensity = g.params.intensity;
    g.colourWord = 0xFF000000u | ScaleChannel((c >> 16) & 0xFF, intensity) << 16 |
                   ScaleChannel((c >> 8) & 0xFF, intensity) << 8 |
                   ScaleChannel(c & 0xFF, intensity);
    bzgDX8Effects.blurFactor = g.colourWord;
}

// The full-screen quad of the after-image: corners at -0.5 and the screen size - 0.5, both
// coordinate pairs 0 to 1.
void FillScreenQuad(bzDX8StaticBuffer &quad, float w, float h)
{
    if (StaticVB_Lock(&quad, 0, 0) != 0)
        return;
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float u = float(i & 1), v = float(i >> 1);
        const float out[8] = {u ? w - 0.5f : -0.5f, v ? h - 0.5f : -0.5f, 0.0f, 1.0f, u, v, u, v};
        std::memcpy(quad.vertices + i * quad.stride, out, sizeof out);
    }
    StaticVB_Unlock(&quad);
}

void FillQuad(bzDX8StaticBuffer &quad, bool alongV)
{
    const bzDX8Glow &g = bzgDX8Glow;
    if (!quad.buffer || StaticVB_Lock(&quad, 0, 0) != 0)
        return;
    const float w = g.targetWidth, h = g.targetHeight;
    const float size = alongV ? h : w;
    const float a = size > 0.0f ? g.params.nearOffset / size : 0.0f;
    const float b = size > 0.0f ? g.params.farOffset / size : 0.0f;
    const float taps[4] = {-a, a, -b, b};
    for (uint32_t i = 0; i < 4; ++i)
    {
        const float u = float(i & 1), v = float(i >> 1);
        float out[12] = {u ? w - 0.5f : -0.5f, v ? h - 0.5f : -0.5f, 0.0f, 1.0f};
        for (uint32_t t = 0; t < 4; ++t)
        {
            out[4 + 2 * t] = alongV ? u : u + taps[t];
            out[5 + 2 * t] = alongV ? v + taps[t] : v;
        }
        std::memcpy(quad.vertices + i * quad.stride, out, sizeof out);
    }
    StaticVB_Unlock(&quad);
}
} // namespace

uint32_t &DX8_GlowRequested()
{
    return bzgDX8Effects.renderToTexture;
}

uint32_t &DX8_GlowEnabled()
{
    return bzgDX8Effects.available;
}

void ResetGlowParams()
{
    bzgDX8Glow.params = GlowParams{};
    ComputeColourWord();
}

void DX8_GetEffectParams(float *intensity, uint32_t *colour, float *nearOffset, float *farOffset)
{
    const GlowParams &p = bzgDX8Glow.params;
    if (intensity)
        *intensity = p.intensity;
    if (colour)
        *colour = p.colour;
    if (nearOffset)
        *nearOffset = p.nearOffset;
    if (farOffset)
        *farOffset = p.farOffset;
}

void DX8_SetEffectParams(int32_t intensity, uint32_t colour, float nearOffset, float farOffset)
{
    bzgDX8Glow.params = {colour, float(intensity), nearOffset, farOffset};
    RefillGlowQuads();
    ComputeColourWord();
}

void RefillGlowQuads()
{
    FillQuad(bzgDX8Glow.quads[0], false);
    FillQuad(bzgDX8Glow.quads[1], true);
}

// The front end reaches this back end only through the renderer table, so the slot the
// display set-up and every mode change call also makes the after-image's full-screen quad
// (CreateStaticVertexBuffer) under the same conditions. The parameters kept from before (the
// defaults at first) fill the quads and the colour word here, which is what setting them once
// after the buffers are made would do; start-up does not pass them through PDSetEffectParams,
// whose whole-number intensity would turn the default 0.3 into 0 and put the glow out.
void DX8_CreateDeviceBuffers()
{
    bzDX8Glow &g = bzgDX8Glow;
    const bzDX8Display &s = bzgDX8Display;
    uint32_t &requested = DX8_GlowRequested(), &enabled = DX8_GlowEnabled();
    requested &= ~uint32_t(BZ_DX8_GLOW_ON);
    enabled &= ~uint32_t(BZ_DX8_GLOW_ON);
    if (!(requested & BZ_DX8_GLOW_POSSIBLE) || !s.device || s.caps.MaxSimultaneousTextures <= 3)
    {
        CreateStaticVertexBuffer();
        return;
    }
    g.targetWidth = float(s.params.BackBufferWidth / 2);
    g.targetHeight = float(s.params.BackBufferHeight / 2);
    requested |= BZ_DX8_GLOW_ON;
    enabled |= BZ_DX8_GLOW_ON;
    // The quads go in the managed pool with hardware vertex processing as well (the usage
    // still follows it: software processing only without it). A default-pool buffer has to be
    // released before every device reset, and the display's reset (a mode change, or a lost
    // device coming back) does not release these quads, which are made once and live until
    // shut-down; the runtime keeps a managed buffer and its vertices across the reset.
    for (bzDX8StaticBuffer &quad : g.quads)
        if (!quad.buffer)
            StaticVB_Create(&quad, kFourSets, 4);
    RefillGlowQuads();
    ComputeColourWord();
    CreateStaticVertexBuffer();
}

// The shut-down reaches the after-image's full-screen quad only through this slot, so it is
// freed here too (FreeScreenQuad).
void DX8_ReleaseDeviceBuffers()
{
    for (bzDX8StaticBuffer &quad : bzgDX8Glow.quads)
        StaticVB_Release(&quad);
    FreeScreenQuad();
    // Without their buffers neither pass can run.
    const uint32_t passes = BZ_DX8_GLOW_ON | BZ_DX8_AFTER_IMAGE_ON;
    DX8_GlowRequested() &= ~passes;
    DX8_GlowEnabled() &= ~passes;
}

void CreateStaticVertexBuffer()
{
    bzDX8StaticBuffer &quad = bzgDX8Glow.screenQuad;
    const bzDX8Display &s = bzgDX8Display;
    uint32_t &requested = DX8_GlowRequested(), &enabled = DX8_GlowEnabled();
    requested &= ~uint32_t(BZ_DX8_AFTER_IMAGE_ON);
    enabled &= ~uint32_t(BZ_DX8_AFTER_IMAGE_ON);
    if (!(requested & BZ_DX8_GLOW_POSSIBLE) || !s.device || s.caps.MaxSimultaneousTextures <= 3)
        return;
    requested |= BZ_DX8_AFTER_IMAGE_ON;
    enabled |= BZ_DX8_AFTER_IMAGE_ON;
    if (!quad.buffer && StaticVB_Create(&quad, kTwoSets, 4) != 0)
        return;
    FillScreenQuad(quad, float(s.params.BackBufferWidth), float(s.params.BackBufferHeight));
}

void FreeScreenQuad()
{
    StaticVB_Release(&bzgDX8Glow.screenQuad);
}

namespace
{
void ReleaseSurface(IDirect3DSurface8 *surface)
{
    if (surface)
        reinterpret_cast<PDComObject *>(surface)->methods->release(
            reinterpret_cast<PDComObject *>(surface));
}

// Black, then the scene's pixels whose inverted alpha passes above 254, into the glow target.
void GlowBrightPass(bzDX8Effects &e)
{
    bzDX8StaticBuffer &half = e.quads[BZ_DX8_QUAD_HALF_STRIP];
    SetScreenQuadStates();
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0xFF000000u);
    DrawEffectQuad(half, D3DPT_TRIANGLESTRIP);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetCachedRenderState(D3DRS_ALPHAREF, 254);
    SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT,
                D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTOP_SELECTARG1, D3DTA_CURRENT);
    SetCachedStageTexture(0, e.screen);
    DrawEffectQuad(half, D3DPT_TRIANGLESTRIP);
    SetCachedTexture(0, nullptr);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
}

// The blurred glow (the first glow texture) added over the frame.
void GlowComposite(bzDX8Effects &e)
{
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendKind(BZ_DX8_BLEND_ADD);
    SetCachedStageTexture(0, e.blurA);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_STRIP], D3DPT_TRIANGLESTRIP);
}

// Four taps of the texture on all four stages, summed with the factor 0x3F3F3F3F each, into
// the render target set.
void BlurFourTaps(bzDX8Effects &e, IDirect3DTexture8 *texture)
{
    SetScreenQuadStates();
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    for (uint32_t stage = 4; stage-- > 0;)
    {
        SetScreenStageSampling(stage, D3DTEXF_LINEAR);
        SetCachedStageTexture(stage, texture);
    }
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    for (uint32_t stage = 1; stage < 4; ++stage)
    {
        SetCachedStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT);
        SetStageOps(stage, D3DTA_TEXTURE, D3DTOP_MULTIPLYADD, D3DTA_TFACTOR, D3DTA_TEXTURE,
                    D3DTOP_DISABLE, D3DTA_CURRENT);
    }
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0x3F3F3F3Fu);
    bzgDX8State.key.flags[0] &= uint8_t(~3u);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_FOUR_TAP], D3DPT_TRIANGLESTRIP);
}
} // namespace

void DX8_SetupGlowTarget()
{
    bzDX8Effects &e = bzgDX8Effects;
    IDirect3DDevice8 *d = bzgDX8State.device;
    const uint32_t requested = DX8_GlowRequested(), enabled = DX8_GlowEnabled();
    if (!(requested & BZ_DX8_GLOW_ON) || !(enabled & BZ_DX8_GLOW_ON) ||
        !(enabled & BZ_DX8_GLOW_POSSIBLE) || !d || !e.blurA || !e.blurB)
        return;
    SetCachedRenderState(D3DRS_COLORWRITEENABLE, 15);
    IDirect3DSurface8 *target = nullptr, *depth = nullptr;
    d->methods->GetRenderTarget(d, &target);
    d->methods->GetDepthStencilSurface(d, &depth);
    SetRenderTargetTexture(e.blurA, nullptr);

    GlowBrightPass(e);
    // Blur: along v into B, along u back into A, twice; the blur pass draws this module's tap
    // quad of each direction and reads the glow target it does not draw into. The directions
    // go 1, 0, 1, 0, but the first pass draws into the second glow target, not the first: the
    // bright pass has just filled the first and the second holds nothing yet, so starting
    // with the first as the destination would blur an empty texture over it. This way each
    // pass reads the one before it, and the last leaves the glow in the first target, which
    // the composite and the after-image read.
    for (int i = 0; i < 2; ++i)
    {
        DrawBlurPass(e.blurB, 1);
        DrawBlurPass(e.blurA, 0);
    }
    d->methods->SetRenderTarget(d, target, depth);
    ReleaseSurface(target);
    ReleaseSurface(depth);
    for (uint32_t stage = 1; stage < 4; ++stage)
        SetCachedTexture(stage, nullptr);
    GlowComposite(e);
    for (uint32_t stage = 0; stage < 4; ++stage)
        SetCachedTexture(stage, nullptr);
}

void RenderGlowEffect()
{
    bzDX8Glow &g = bzgDX8Glow;
    bzDX8Effects &e = bzgDX8Effects;
    IDirect3DDevice8 *d = bzgDX8State.device;
    const uint32_t requested = DX8_GlowRequested(), enabled = DX8_GlowEnabled();
    if (!(requested & BZ_DX8_AFTER_IMAGE_ON) || !(enabled & BZ_DX8_AFTER_IMAGE_ON) ||
        !(enabled & BZ_DX8_GLOW_POSSIBLE) || !(g.afterImage >= 0.001f) || !d || !e.blurA ||
        !e.blurB)
        return;
    if (g.afterImage > 1.0f)
        g.afterImage = 1.0f;
    IDirect3DSurface8 *target = nullptr, *depth = nullptr;
    d->methods->GetRenderTarget(d, &target);
    d->methods->GetDepthStencilSurface(d, &depth);
    // Four taps of the glow into the second glow target: the taps read the first, which
    // therefore cannot be the target the glow itself draws into.
    SetRenderTargetTexture(e.blurB, nullptr);
    BlurFourTaps(e, e.blurA);
    d->methods->SetRenderTarget(d, target, depth);
    ReleaseSurface(target);
    ReleaseSurface(depth);
    // The render states the passes change all go through the mirrors, so there is no saved
    // set to push back here: the next draw sets what it needs and only changes reach the device.

    // Over the frame with the strength as alpha.
    for (uint32_t stage = 1; stage < 4; ++stage)
    {
        SetCachedTexture(stage, nullptr);
        SetStageOps(stage, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT,
                    D3DTOP_DISABLE, D3DTA_CURRENT);
    }
    SetCachedStageTexture(0, e.blurB);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, uint32_t(g.afterImage * 255.0f) << 24 | 0xFFFFFFu);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    if (g.screenQuad.buffer)
    {
        // Two stages: the alpha is the glow target's alpha times the strength.
        SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_CURRENT,
                    D3DTOP_SELECTARG1, D3DTA_CURRENT);
        SetCachedStageTexture(1, e.blurA);
        SetStageOps(1, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE,
                    D3DTOP_MODULATE, D3DTA_TFACTOR);
        DrawEffectQuad(g.screenQuad, D3DPT_TRIANGLESTRIP);
        SetCachedTexture(1, nullptr);
        SetStageOps(1, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE,
                    D3DTA_CURRENT);
    }
    else
    {
        SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR,
                    D3DTOP_SELECTARG1, D3DTA_CURRENT);
        DrawEffectQuad(e.quads[BZ_DX8_QUAD_STRIP], D3DPT_TRIANGLESTRIP);
    }
    SetCachedTexture(0, nullptr);
}

void DX8_GlowAndAfterImage()
{
    DX8_SetupGlowTarget();
    RenderGlowEffect();
}
