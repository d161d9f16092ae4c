// The Direct3D 8 back end's screen effects: the frame rendered into an off-screen screen
// texture and put on the screen as a full-screen quad, so that screen-space passes can run
// between; the half-size blur targets and the full-size work target of those passes, and the
// prepared screen quads they draw. Every effect needs four texture stages; when the device has
// fewer, glow is not available, or any texture or target cannot be made, the effect stays off
// and the frame renders straight to the back buffer.
#pragma once

#include "backends/d3d8/D3d8VBPool.h"
#include "pc/d3d8/D3d8.h"

#include <cstdint>

// The prepared screen quads.
enum : uint32_t
{
    BZ_DX8_QUAD_SCREEN = 0,     // two triangles, the screen texture at window size
    BZ_DX8_QUAD_ONE_SET = 1,    // two triangles, one set, back-buffer size
    BZ_DX8_QUAD_TWO_SETS = 2,   // two triangles, two sets with equal coordinates
    BZ_DX8_QUAD_FOUR_TAP = 3,   // strip at blur-target size, four sets scaled about the centre
    BZ_DX8_QUAD_STRIP = 4,      // strip, one set, back-buffer size
    BZ_DX8_QUAD_HALF_STRIP = 5, // strip, one set, half back-buffer size
    BZ_DX8_QUAD_COUNT = 6,
};

struct bzDX8Effects
{
    uint32_t available;       // word A: bit 0 effect available
    uint32_t renderToTexture; // word B: bit 0 render-to-texture on, bit 4 resources made
    IDirect3DSurface8 *savedTarget;
    IDirect3DSurface8 *savedDepth;
    // Texture factor of the blur pass: the glow colour word, written whenever the glow
    // parameters change (D3d8Glow.h); before that, the word of the default parameters (white at
    // intensity 0.3).
    uint32_t blurFactor = 0xFF4C4C4Cu;
    IDirect3DTexture8 *screen;
    IDirect3DTexture8 *blurA;
    IDirect3DTexture8 *blurB;
    IDirect3DTexture8 *work;
    uint32_t blurWidth, blurHeight; // the integer halves of the back buffer
    // The quads' records are held here, one per kind, and made again in place by each display
    // set-up; the pool's allocated records (CreateVertexBufferRecord) are not used, so a
    // release lets go of each buffer (StaticVB_Release) and has no record to free.
    bzDX8StaticBuffer quads[BZ_DX8_QUAD_COUNT];
};

extern bzDX8Effects bzgDX8Effects;

// After the device exists and again after a reset, while glow is available (these are the
// glow's render targets): the screen texture cleared to black, the quads and the targets.
void CreateScreenEffectResources();
// Releases every texture and quad (display shut-down, before a reset).
void ReleaseScreenEffectResources();
// 1 when the last set-up made every texture and quad (the glow's render targets among them).
int32_t DX8_ScreenEffectsAvailable();
// 1 when this frame renders through the screen texture.
int32_t RenderToTextureActive();
// Frame start: the screen texture becomes the target, keeping the depth surface.
void BeginRenderToTexture();
// Frame end, before the frame is shown: the target back, the screen texture drawn onto it.
void EndRenderToTexture();
// Two triangles of a prepared quad (a list of 6 or a strip of 4 vertices).
void DrawEffectQuad(bzDX8StaticBuffer &quad, uint32_t type);
// One blur pass into the destination's level 0 (no depth), which is one of the two blur
// targets; the other is the source, sampled on all four stages through the four tap sets of
// the direction's quad (0: the glow's taps along u, 1: along v; the four-tap quad while those
// are not made), each tap weighted by the blur factor and summed.
void DrawBlurPass(IDirect3DTexture8 *destination, uint32_t direction);
// The screen texture as a full-screen quad.
void DrawScreenTexture();
// Level 0 of the texture as the render target with the given depth surface.
void SetRenderTargetTexture(IDirect3DTexture8 *texture, IDirect3DSurface8 *depth);
// Fog, alpha test and culling off, solid fill; the key takes the vertex colour with its alpha.
void SetScreenQuadStates();
// The stage clamped, no mip filter, the filter both ways, the key byte its own set.
void SetScreenStageSampling(uint32_t stage, uint32_t filter);
// The soft shadow overlay: the stencil-marked pixels into the work target, reduced and blurred
// between the two blur targets, and laid over the screen as a darkening with soft edges. Only
// the shadow set's overlay (DrawShadowOverlay) draws it, which nothing in the game calls.
void DrawSoftShadowOverlay();
