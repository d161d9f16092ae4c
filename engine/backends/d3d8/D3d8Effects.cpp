#include "backends/d3d8/D3d8Effects.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VertexShader.h"

#include <cstring>

bzDX8Effects bzgDX8Effects;

namespace
{
// Pre-transformed positions with one, two and four texture sets.
constexpr uint32_t kOneSet = 0x1001;
constexpr uint32_t kTwoSets = 0x2001;
constexpr uint32_t kFourSets = 0x4001;

IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

template <typename T> void Release(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

// The u and v ranges of a quad's sets.
struct SetRange
{
    float u0, u1, v0, v1;
};

// Fills a quad of 6 (two triangles) or 4 (strip) vertices from -0.5 to size - 0.5; 1 when made.
int32_t MakeQuad(bzDX8StaticBuffer &quad, uint32_t format, uint32_t sets, bool strip, float width,
                 float height, const SetRange *ranges)
{
    const uint32_t count = strip ? 4 : 6;
    if (StaticVB_Create(&quad, format, count) != 0 || StaticVB_Lock(&quad, 0, 0) != 0)
        return 0;
    // Corner order: strip (0,0) (1,0) (0,1) (1,1); list (0,0) (1,0) (0,1), (1,0) (1,1) (0,1).
    static const uint8_t kStrip[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    static const uint8_t kList[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint8_t *c = strip ? kStrip[i] : kList[i];
        float v[4 + 2 * 4] = {c[0] ? width - 0.5f : -0.5f, c[1] ? height - 0.5f : -0.5f, 0.0f,
                              1.0f};
        for (uint32_t s = 0; s < sets; ++s)
        {
            v[4 + 2 * s] = c[0] ? ranges[s].u1 : ranges[s].u0;
            v[5 + 2 * s] = c[1] ? ranges[s].v1 : ranges[s].v0;
        }
        std::memcpy(quad.vertices + i * quad.stride, v, (4 + 2 * sets) * sizeof(float));
    }
    StaticVB_Unlock(&quad);
    return 1;
}

// The prepared quads over a width x height area, texture sets from 0 to 1: two triangles with
// one set and with two sets, and strips with one set at the back buffer's size and at its half.
constexpr SetRange kWhole = {0.0f, 1.0f, 0.0f, 1.0f};
int32_t FillScreenQuadOneSet(bzDX8StaticBuffer &quad, float width, float height)
{
    return MakeQuad(quad, kOneSet, 1, false, width, height, &kWhole);
}
int32_t FillScreenQuadTwoSets(bzDX8StaticBuffer &quad, float width, float height)
{
    const SetRange pair[2] = {kWhole, kWhole};
    return MakeQuad(quad, kTwoSets, 2, false, width, height, pair);
}
int32_t FillScreenStripQuad(bzDX8StaticBuffer &quad, float width, float height)
{
    return MakeQuad(quad, kOneSet, 1, true, width, height, &kWhole);
}
int32_t FillHalfScreenStripQuad(bzDX8StaticBuffer &quad, float halfWidth, float halfHeight)
{
    return MakeQuad(quad, kOneSet, 1, true, halfWidth, halfHeight, &kWhole);
}

IDirect3DTexture8 *MakeTarget(uint32_t width, uint32_t height, uint32_t format)
{
    IDirect3DDevice8 *d = Device();
    IDirect3DTexture8 *texture = nullptr;
    if (width == 0 || height == 0 ||
        d->methods->CreateTexture(d, width, height, 1, D3DUSAGE_RENDERTARGET, format,
                                  D3DPOOL_DEFAULT, &texture) != D3D_OK)
        return nullptr;
    return texture;
}

} // namespace

void DrawEffectQuad(bzDX8StaticBuffer &quad, uint32_t type)
{
    DrawFromVertexBuffer(quad, type, 0, 2);
}

void DrawBlurPass(IDirect3DTexture8 *destination, uint32_t direction)
{
    bzDX8Effects &e = bzgDX8Effects;
    // The two blur targets take turns: the pass reads the one it does not draw into.
    if (!destination || (destination != e.blurA && destination != e.blurB))
        return;
    IDirect3DTexture8 *source = destination == e.blurA ? e.blurB : e.blurA;
    // Direction 0 draws the glow's quad whose taps lie along u, 1 the one along v. Those are
    // made by the device-buffer slot, after the display set-up; until then (or when that slot
    // has not run) the four-tap quad made here with the targets, at their size, stands in for
    // both directions.
    bzDX8StaticBuffer &taps = bzgDX8Glow.quads[direction ? 1 : 0];
    bzDX8StaticBuffer &quad = taps.buffer ? taps : e.quads[BZ_DX8_QUAD_FOUR_TAP];
    SetRenderTargetTexture(destination, nullptr);
    SetScreenQuadStates();
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, bzgDX8Effects.blurFactor);
    for (uint32_t stage = 0; stage < 4; ++stage)
    {
        SetScreenStageSampling(stage, D3DTEXF_LINEAR);
        SetCachedStageTexture(stage, source);
        if (stage == 0)
            SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE,
                        D3DTOP_DISABLE, D3DTA_CURRENT);
        else
        {
            SetCachedStageState(stage, D3DTSS_COLORARG0, D3DTA_CURRENT);
            SetStageOps(stage, D3DTA_TEXTURE, D3DTOP_MULTIPLYADD, D3DTA_TFACTOR, D3DTA_TEXTURE,
                        D3DTOP_DISABLE, D3DTA_CURRENT);
        }
    }
    bzgDX8State.key.flags[0] &= uint8_t(~3u);
    DrawEffectQuad(quad, D3DPT_TRIANGLESTRIP);
}

void CreateScreenEffectResources()
{
    bzDX8Effects &e = bzgDX8Effects;
    const bzDX8Display &s = bzgDX8Display;
    IDirect3DDevice8 *d = Device();
    // Made again: nothing of the last set is held, and the effect is off (bit 0 of the
    // availability word) until every part is made. Too few stages or no device end here with
    // the render-to-texture word as it was: the cleared availability bit is enough, since the
    // frame switch and the glow's passes each ask for it as well as for the word's bit 0.
    // Bit 0 of each word is this module's; the glow keeps its switches in the others.
    ReleaseScreenEffectResources();
    if (!d || s.caps.MaxSimultaneousTextures < 4)
        return;
    e.renderToTexture = (e.renderToTexture & ~8u) | 0x11;
    const uint32_t width = s.params.BackBufferWidth, height = s.params.BackBufferHeight;
    e.screen = MakeTarget(width, height, D3DFMT_A8R8G8B8);
    if (!e.screen)
        return;
    // Cleared once to black, the target and depth surface kept around it.
    IDirect3DSurface8 *target = nullptr, *depth = nullptr;
    d->methods->GetRenderTarget(d, &target);
    d->methods->GetDepthStencilSurface(d, &depth);
    SetRenderTargetTexture(e.screen, depth);
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    d->methods->SetRenderTarget(d, target, depth);
    Release(target);
    Release(depth);

    const float w = float(width), h = float(height);
    e.blurWidth = width / 2;
    e.blurHeight = height / 2;
    // The four taps cover the screen scaled about its centre by d = 3 / target size.
    const float du = e.blurWidth ? 3.0f / float(e.blurWidth) : 0.0f;
    const float dv = e.blurHeight ? 3.0f / float(e.blurHeight) : 0.0f;
    const SetRange taps[4] = {{-du, 1.0f + du, -dv, 1.0f + dv},
                              kWhole,
                              {du, 1.0f - du, dv, 1.0f - dv},
                              {2 * du, 1.0f - 2 * du, 2 * dv, 1.0f - 2 * dv}};
    int32_t made =
        FillScreenQuadOneSet(e.quads[BZ_DX8_QUAD_SCREEN], float(s.viewWidth), float(s.viewHeight));
    made &= FillScreenQuadOneSet(e.quads[BZ_DX8_QUAD_ONE_SET], w, h);
    made &= FillScreenQuadTwoSets(e.quads[BZ_DX8_QUAD_TWO_SETS], w, h);
    made &= MakeQuad(e.quads[BZ_DX8_QUAD_FOUR_TAP], kFourSets, 4, true, float(e.blurWidth),
                     float(e.blurHeight), taps);
    made &= FillScreenStripQuad(e.quads[BZ_DX8_QUAD_STRIP], w, h);
    made &= FillHalfScreenStripQuad(e.quads[BZ_DX8_QUAD_HALF_STRIP], float(e.blurWidth),
                                    float(e.blurHeight));
    e.blurA = MakeTarget(e.blurWidth, e.blurHeight, s.params.BackBufferFormat);
    e.blurB = MakeTarget(e.blurWidth, e.blurHeight, s.params.BackBufferFormat);
    e.work = MakeTarget(width, height, s.params.BackBufferFormat);
    // Any part missing (a 1-pixel back buffer has no halves): the effect stays off.
    if (!made || !e.blurA || !e.blurB || !e.work)
    {
        ReleaseScreenEffectResources();
        return;
    }
    e.available |= 1u;
}

void ReleaseScreenEffectResources()
{
    bzDX8Effects &e = bzgDX8Effects;
    Release(e.savedTarget);
    Release(e.savedDepth);
    Release(e.screen);
    Release(e.blurA);
    Release(e.blurB);
    Release(e.work);
    for (bzDX8StaticBuffer &quad : e.quads)
        StaticVB_Release(&quad);
    e.available &= ~1u;
}

int32_t DX8_ScreenEffectsAvailable()
{
    return (bzgDX8Effects.available & 1u) ? 1 : 0;
}

int32_t RenderToTextureActive()
{
    const bzDX8Effects &e = bzgDX8Effects;
    return (e.available & 1) && (e.renderToTexture & 1) && e.screen && Device();
}

void BeginRenderToTexture()
{
    bzDX8Effects &e = bzgDX8Effects;
    // A target already saved means a frame start with no frame end since: saving again would
    // overwrite (and leak) the back buffer's references and leave the screen texture as the
    // target to go back to, so the second start is ignored.
    if (!RenderToTextureActive() || e.savedTarget)
        return;
    IDirect3DDevice8 *d = Device();
    d->methods->GetDepthStencilSurface(d, &e.savedDepth);
    d->methods->GetRenderTarget(d, &e.savedTarget);
    SetRenderTargetTexture(e.screen, e.savedDepth);
}

void EndRenderToTexture()
{
    bzDX8Effects &e = bzgDX8Effects;
    // Nothing saved means no frame start went before (the effect came on mid-frame, or a second
    // frame end): there is no target to go back to, and drawing the screen texture over the
    // current one would lay a stale frame on it, so an unbalanced end is ignored.
    if (!RenderToTextureActive() || !e.savedTarget)
        return;
    IDirect3DDevice8 *d = Device();
    d->methods->SetRenderTarget(d, e.savedTarget, e.savedDepth);
    Release(e.savedTarget);
    Release(e.savedDepth);
    DrawScreenTexture();
}

void SetRenderTargetTexture(IDirect3DTexture8 *texture, IDirect3DSurface8 *depth)
{
    IDirect3DDevice8 *d = Device();
    IDirect3DSurface8 *level = nullptr;
    if (!d || !texture || texture->methods->GetSurfaceLevel(texture, 0, &level) != D3D_OK)
        return;
    d->methods->SetRenderTarget(d, level, depth);
    Release(level);
}

void SetScreenQuadStates()
{
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    // The blend back to the first kind (source alpha over the rest), whatever a pass left.
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    key.flags[0] = uint8_t((key.flags[0] & ~0x60u) | 0x20u | 0x80u);
}

void SetScreenStageSampling(uint32_t stage, uint32_t filter)
{
    SetCachedStageState(stage, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetCachedStageState(stage, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetCachedStageState(stage, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    SetCachedStageState(stage, D3DTSS_MAGFILTER, filter);
    SetCachedStageState(stage, D3DTSS_MINFILTER, filter);
    SetCachedStageState(stage, D3DTSS_MAXMIPLEVEL, 0);
    if (stage < 4)
        bzgDX8State.key.stage[stage] = uint8_t(stage);
}

void DrawScreenTexture()
{
    bzDX8Effects &e = bzgDX8Effects;
    if (!Device() || !e.screen)
        return;
    SetScreenStageSampling(0, D3DTEXF_POINT);
    bzgDX8State.key.stage[0] = 0;
    SetScreenQuadStates();
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR,
                D3DTOP_SELECTARG1, D3DTA_CURRENT);
    SetCachedStageTexture(0, e.screen);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_SCREEN], D3DPT_TRIANGLELIST);
    SetCachedTexture(0, nullptr);
}

namespace
{
// The source on stage 0 copied into the current target, cleared first. Every reduction and
// copy between the screen-size and half-size targets filters linearly.
void DrawCompositePass(IDirect3DTexture8 *source)
{
    IDirect3DDevice8 *d = Device();
    SetScreenStageSampling(0, D3DTEXF_LINEAR);
    SetScreenQuadStates();
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    // Stage 0 alone. A blur pass before leaves stages 1-3 adding taps of the other blur target,
    // and that is the target this copy draws into: a texture read while it is the render target
    // gives undefined texels. So the stages from 1 are turned off and all three unbound.
    DisableStagesFrom(1);
    SetCachedTexture(3, nullptr);
    SetCachedStageTexture(0, source);
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawEffectQuad(bzgDX8Effects.quads[BZ_DX8_QUAD_HALF_STRIP], D3DPT_TRIANGLESTRIP);
    SetCachedTexture(0, nullptr);
}

// The shadow mask: white where the stencil marks shadow, on black, drawn into the full-size work
// target, then reduced into blur target A. target and depth are the frame's, restored between.
void DrawShadowMask(IDirect3DSurface8 *target, IDirect3DSurface8 *depth)
{
    bzDX8Effects &e = bzgDX8Effects;
    IDirect3DDevice8 *d = Device();
    SetRenderTargetTexture(e.work, depth);
    SetCachedRenderState(D3DRS_STENCILENABLE, 1);
    SetCachedRenderState(D3DRS_STENCILREF, 1);
    SetCachedRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_STENCILPASS, 2);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
    // No culling: the volume passes before leave clockwise culling, which drops the strip.
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TFACTOR,
                D3DTOP_SELECTARG1, D3DTA_CURRENT);
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_STRIP], D3DPT_TRIANGLESTRIP);
    SetCachedRenderState(D3DRS_STENCILENABLE, 0);
    d->methods->SetRenderTarget(d, target, depth);
    SetRenderTargetTexture(e.blurA, nullptr);
    DrawCompositePass(e.work);
}
} // namespace

// No caller in the game: the scene's shadows are darkened by the overlay slot, whose darkening
// is the viewport's rectangle at half black; this soft overlay is one of the two that the shadow
// set's overlay (DrawShadowOverlay) chooses between, and nothing in the game draws a shadow set.
void DrawSoftShadowOverlay()
{
    bzDX8Effects &e = bzgDX8Effects;
    IDirect3DDevice8 *d = Device();
    if (!d || !(e.available & 1) || !e.work || !e.blurA || !e.blurB)
        return;
    IDirect3DSurface8 *target = nullptr, *depth = nullptr;
    d->methods->GetRenderTarget(d, &target);
    d->methods->GetDepthStencilSurface(d, &depth);

    DrawShadowMask(target, depth);

    // Blur into B, A, B, A with directions 1, 0, 1, 0. The reduced mask sits in A, and a pass
    // reads the target it does not draw into: starting with A as the destination would blur
    // the empty B over the mask. So the first pass draws into B, and the last leaves its
    // result in A.
    for (uint32_t pass = 0; pass < 4; ++pass)
        DrawBlurPass((pass & 1) ? e.blurA : e.blurB, (pass & 1) ? 0 : 1);
    SetRenderTargetTexture(e.blurB, nullptr);
    DrawCompositePass(e.blurA);

    // Combine: B x B x 2 x A, then A over the screen as the darkening. A pass cannot read the
    // target it draws into, so the product goes into the full-size work target, which is free
    // once the mask has been reduced out of it and is the size of the two-set quad; each stage
    // samples its texture through its own set, both scaled up linearly from the half size.
    SetRenderTargetTexture(e.work, nullptr);
    for (uint32_t stage = 2; stage < 4; ++stage)
        SetCachedTexture(stage, nullptr);
    SetScreenStageSampling(0, D3DTEXF_LINEAR);
    SetScreenStageSampling(1, D3DTEXF_LINEAR);
    SetCachedStageTexture(0, e.blurB);
    SetCachedStageTexture(1, e.blurA);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetStageOps(1, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_TEXTURE, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetStageOps(2, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_TWO_SETS], D3DPT_TRIANGLELIST);
    d->methods->SetRenderTarget(d, target, depth);
    SetCachedTexture(1, nullptr);
    SetStageOps(1, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_CURRENT, D3DTA_CURRENT, D3DTOP_DISABLE,
                D3DTA_CURRENT);
    SetCachedStageTexture(0, e.blurA);
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0x1FFFF989u);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_TEXTURE, D3DTOP_SELECTARG2,
                D3DTA_TFACTOR);
    // The softened mask, tinted and weighted by the factor's alpha, is taken off the frame:
    // shadowed pixels darken by up to an eighth of the tint, the black of the unmarked frame
    // takes nothing away. Blended over the frame instead, it would dim the whole frame and
    // lighten the shadow.
    SetBlendKind(BZ_DX8_BLEND_SUBTRACT);
    DrawEffectQuad(e.quads[BZ_DX8_QUAD_STRIP], D3DPT_TRIANGLESTRIP);
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    for (uint32_t stage = 0; stage < 4; ++stage)
        SetCachedTexture(stage, nullptr);
    Release(target);
    Release(depth);
}
