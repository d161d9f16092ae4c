#include "backends/d3d8/D3d8Glow.h"

#include "backends/d3d8/D3d8Display.h"

#include <cstring>

bzDX8Glow bzgDX8Glow;

namespace
{
constexpr uint32_t kFourSets = 0x4001; // pre-transformed, four texture sets

uint32_t ScaleChannel(uint32_t channel, float intensity)
{
    const float v = float(channel) / 255.0f * intensity * 255.0f;
    // Intensities above 1 saturate the channel instead of spilling into the next one.
    return v <= 0.0f ? 0u : v >= 255.0f ? 255u : uint32_t(v);
}

void ComputeColourWord()
{
    bzDX8Glow &g = bzgDX8Glow;
    const uint32_t c = g.colour;
    g.colourWord = 0xFF000000u | ScaleChannel((c >> 16) & 0xFF, g.intensity) << 16 |
                   ScaleChannel((c >> 8) & 0xFF, g.intensity) << 8 |
                   ScaleChannel(c & 0xFF, g.intensity);
}

void FillQuad(bzDX8StaticBuffer &quad, bool alongV)
{
    const bzDX8Glow &g = bzgDX8Glow;
    if (!quad.buffer || StaticVB_Lock(&quad, 0, 0) != 0)
        return;
    const float w = g.targetWidth, h = g.targetHeight;
    const float size = alongV ? h : w;
    const float a = size > 0.0f ? g.nearOffset / size : 0.0f;
    const float b = size > 0.0f ? g.farOffset / size : 0.0f;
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

void ResetGlowParams()
{
    bzDX8Glow &g = bzgDX8Glow;
    g.colour = 0xFFFFFFFFu;
    g.intensity = 0.3f;
    g.nearOffset = 1.0f;
    g.farOffset = 2.0f;
    ComputeColourWord();
}

void DX8_GetEffectParams(float *intensity, uint32_t *colour, float *nearOffset, float *farOffset)
{
    const bzDX8Glow &g = bzgDX8Glow;
    if (intensity)
        *intensity = g.intensity;
    if (colour)
        *colour = g.colour;
    if (nearOffset)
        *nearOffset = g.nearOffset;
    if (farOffset)
        *farOffset = g.farOffset;
}

void DX8_SetEffectParams(int32_t intensity, uint32_t colour, float nearOffset, float farOffset)
{
    bzDX8Glow &g = bzgDX8Glow;
    g.intensity = float(intensity);
    g.colour = colour;
    g.nearOffset = nearOffset;
    g.farOffset = farOffset;
    RefillGlowQuads();
    ComputeColourWord();
}

void RefillGlowQuads()
{
    FillQuad(bzgDX8Glow.quads[0], false);
    FillQuad(bzgDX8Glow.quads[1], true);
}

void DX8_CreateDeviceBuffers()
{
    bzDX8Glow &g = bzgDX8Glow;
    const bzDX8Display &s = bzgDX8Display;
    g.requested &= ~uint32_t(BZ_DX8_GLOW_ON);
    g.enabled &= ~uint32_t(BZ_DX8_GLOW_ON);
    if (!(g.requested & BZ_DX8_GLOW_POSSIBLE) || !s.device || s.caps.MaxSimultaneousTextures <= 3)
        return;
    g.targetWidth = float(s.params.BackBufferWidth / 2);
    g.targetHeight = float(s.params.BackBufferHeight / 2);
    g.requested |= BZ_DX8_GLOW_ON;
    g.enabled |= BZ_DX8_GLOW_ON;
    for (bzDX8StaticBuffer &quad : g.quads)
        if (!quad.buffer)
            StaticVB_Create(&quad, kFourSets, 4);
    RefillGlowQuads();
    ComputeColourWord();
}

void DX8_ReleaseDeviceBuffers()
{
    for (bzDX8StaticBuffer &quad : bzgDX8Glow.quads)
        StaticVB_Release(&quad);
}
