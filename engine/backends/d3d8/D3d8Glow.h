// The Direct3D 8 back end's glow parameters and the glow's quads: the glow colour, intensity and
// the two tap offsets (in texels of the half-size glow target), the colour word (the parameter
// colour scaled by the intensity) that weighs each tap of the blur, and the two four-tap quads
// that blur the glow target along u and along v. Both need four texture stages.
#pragma once

#include "backends/d3d8/D3d8VBPool.h"

#include <cstdint>

// Effect switches. They live in the screen effects' two words (D3d8Effects.h): the requested
// word is the render-to-texture word, whose bit 0 the effect resources set (the glow is possible
// once frames go through the screen texture), and the enabled word is the availability word.
enum : uint32_t
{
    BZ_DX8_GLOW_POSSIBLE = 1,
    BZ_DX8_GLOW_ON = 2,
    BZ_DX8_AFTER_IMAGE_ON = 4,
};

// The four glow parameters, at their defaults: white, intensity 0.3, taps 1 and 2 texels.
struct GlowParams
{
    uint32_t colour = 0xFFFFFFFFu; // parameter colour 0xAARRGGBB
    float intensity = 0.3f;
    float nearOffset = 1.0f;
    float farOffset = 2.0f;
};

// A glow record starts with the default parameters.
struct bzDX8Glow
{
    GlowParams params;
    uint32_t colourWord = 0xFF4C4C4Cu; // alpha 0xFF, each colour channel scaled by the intensity
    float targetWidth;                 // half the back buffer, integer halves
    float targetHeight;
    // The quads' records are held in this record rather than allocated from the pool
    // (CreateVertexBufferRecord), so releasing them lets go of the buffers (StaticVB_Release)
    // and leaves no record to free; the records stay for the next device buffers.
    bzDX8StaticBuffer quads[2];   // taps along u, taps along v
    bzDX8StaticBuffer screenQuad; // the full-screen quad of the after-image, two coordinate sets
    // Strength of the after-image, 0-1. The engine's own flow gives it no value, so the pass
    // stays off until a caller sets one.
    float afterImage;
};

// The requested and enabled switch words (the screen effects' render-to-texture and
// availability words).
uint32_t &DX8_GlowRequested();
uint32_t &DX8_GlowEnabled();

extern bzDX8Glow bzgDX8Glow;

// The parameters back to their defaults (white, 0.3, 1 and 2 texels).
void ResetGlowParams();
// Copies the four parameters.
void DX8_GetEffectParams(float *intensity, uint32_t *colour, float *nearOffset, float *farOffset);
// Stores them, refills both quads and recomputes the colour word (the blur's texture factor).
void DX8_SetEffectParams(int32_t intensity, uint32_t colour, float nearOffset, float farOffset);
// The glow quads when the glow is asked for and the device has four stages; then the
// after-image's full-screen quad under the same conditions (CreateStaticVertexBuffer).
void DX8_CreateDeviceBuffers();
// Releases the glow quads and the full-screen quad.
void DX8_ReleaseDeviceBuffers();
// Clears after-image-on; when the glow is possible and the device has four stages sets it in
// both words and makes the full-screen quad.
void CreateStaticVertexBuffer();
void FreeScreenQuad();
// Writes the tap coordinates of both quads.
void RefillGlowQuads();
// Slot PDSetupGlowTarget, after the scene: the frame's bright pixels into the half-size glow
// target, blurred along v and u twice, and added over the frame.
void DX8_SetupGlowTarget();
// The after-image of the frame: the glow blurred once more into the second glow target and laid
// over the frame with the strength as its alpha (a strength above 1 is stored back as 1).
void RenderGlowEffect();
// The glow slot: the glow pass, then the after-image.
void DX8_GlowAndAfterImage();
