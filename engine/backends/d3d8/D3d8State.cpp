/*
 * Keeps a mirror of Direct3D 8 device state (render states, texture-stage states and textures,
 * vertex shader constants and stream 0), so that each setter sends a value to the device only when
 * it differs from the mirror. A setter still records the value when no device exists. The
 * Invalidate and Reset functions fill the mirrors with unknown markers, so that the next set of
 * each value reaches the device. The file also builds the blend-kind table from the device's blend
 * caps, maps vertex-format words to FVF codes and picks a texture format the adapter supports by
 * trying fallback lists.
 */
#include "backends/d3d8/D3d8State.h"

#include "render/FrameStats.h"

#include <cstring>
#include <initializer_list>

// The one shared mirror, read and written by every function here. Its device is null until a
// device exists, and every setter checks for that before calling it.
bzDX8State bzgDX8State;

namespace
{
IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

// Copies the float's bits rather than converting its value, so constants are compared bit for bit:
// 0.0 and -0.0 count as different, and a NaN with the same bits as the stored one counts as
// unchanged.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
} // namespace

// A state past the mirror's size is dropped, not sent. The mirror takes the value even with no
// device, so a value set then is not sent later unless the cache is invalidated first.
void SetCachedRenderState(uint32_t state, uint32_t value)
{
    if (state >= D3D_RENDER_STATE_COUNT || bzgDX8State.renderStates[state] == value)
        return;
    bzgDX8State.renderStates[state] = value;
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetRenderState(d, state, value);
}

uint32_t GetCachedRenderState(uint32_t state)
{
    // Colour-vertex use is read from bits 5 and 6 of the shader key's first flag byte, not from
    // the mirror; for example, a flags[0] of 0x40 answers 2.
    if (state == D3DRS_COLORVERTEX)
        return (bzgDX8State.key.flags[0] >> 5) & 3;
    return state < D3D_RENDER_STATE_COUNT ? bzgDX8State.renderStates[state]
                                          : BZ_DX8_UNKNOWN_RENDER_STATE;
}

// Afterwards every cached comparison fails, as long as no real value equals the unknown marker, so
// each state is sent again on its next set.
void InvalidateRenderStateCache()
{
    for (uint32_t &v : bzgDX8State.renderStates)
        v = BZ_DX8_UNKNOWN_RENDER_STATE;
}

void SetCachedDepthStates(uint32_t enable, uint32_t write, uint32_t function)
{
    SetCachedRenderState(D3DRS_ZENABLE, enable);
    SetCachedRenderState(D3DRS_ZWRITEENABLE, write);
    SetCachedRenderState(D3DRS_ZFUNC, function);
}

void SetCachedClipping(uint32_t on)
{
    SetCachedRenderState(D3DRS_CLIPPING, on);
}

// An operation of BZ_DX8_KEEP_BLEND leaves all three blend states as they are, so a caller passing
// it changes nothing.
void SetCachedBlend(uint32_t source, uint32_t operation, uint32_t dest)
{
    if (operation == BZ_DX8_KEEP_BLEND)
        return;
    SetCachedRenderState(D3DRS_SRCBLEND, source);
    SetCachedRenderState(D3DRS_BLENDOP, operation);
    SetCachedRenderState(D3DRS_DESTBLEND, dest);
}

// A kind outside the table falls back to the alpha kind rather than reading past the array; for
// example, -1 or BZ_DX8_BLEND_KINDS selects the alpha entry.
void SetBlendKind(int32_t kind)
{
    if (kind < 0 || kind >= BZ_DX8_BLEND_KINDS)
        kind = BZ_DX8_BLEND_ALPHA;
    const bzDX8BlendKind &k = bzgDX8State.blendKinds[kind];
    SetCachedBlend(k.source, k.operation, k.dest);
}

void BuildBlendKindTable(uint32_t sourceCaps, uint32_t destCaps, uint32_t primitiveMiscCaps)
{
    // s and d test, through D3DPBLENDCAPS, whether the source or destination caps include a blend
    // factor.
    auto s = [&](uint32_t factor) { return (sourceCaps & D3DPBLENDCAPS(factor)) != 0; };
    auto d = [&](uint32_t factor) { return (destCaps & D3DPBLENDCAPS(factor)) != 0; };
    const bzDX8BlendKind alpha = {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, 0};
    bzDX8BlendKind *t = bzgDX8State.blendKinds;

    // Kind 0, plain alpha blending, is set without asking the caps, and its fourth field is 1,
    // where the fallback copy `alpha` carries 0.
    t[0] = {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA, 1};

    // Kind 1 adds the source to the target: weighted by source alpha when the caps allow, else at
    // full strength, else plain alpha.
    if (s(D3DBLEND_SRCALPHA) && d(D3DBLEND_ONE))
        t[1] = {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE, 1};
    else if (s(D3DBLEND_ONE) && d(D3DBLEND_ONE))
        t[1] = {D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, 0};
    else
        t[1] = alpha;

    // Kind 2 multiplies the target by the source colour, as target colour times source or as
    // target times source colour. Failing both, it takes source colour over inverse source colour,
    // then plain alpha.
    if (s(D3DBLEND_DESTCOLOR) && d(D3DBLEND_ZERO))
        t[2] = {D3DBLEND_DESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ZERO, 1};
    else if (s(D3DBLEND_ZERO) && d(D3DBLEND_SRCCOLOR))
        t[2] = {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR, 1};
    else if (s(D3DBLEND_SRCCOLOR) && d(D3DBLEND_INVSRCCOLOR))
        t[2] = {D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, 1};
    else
        t[2] = alpha;

    // Kind 3 subtracts. With the blend-op cap it is target minus source times alpha; without it,
    // target times one minus source colour, which also darkens; else plain alpha.
    const bool subtractSource = s(D3DBLEND_ZERO) || s(D3DBLEND_SRCCOLOR);
    if (subtractSource && (primitiveMiscCaps & D3DPMISCCAPS_BLENDOP) && d(D3DBLEND_ONE))
        t[3] = {D3DBLEND_SRCALPHA, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE, 1};
    else if (subtractSource && d(D3DBLEND_ONE))
        t[3] = {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, 0};
    else
        t[3] = alpha;

    // Kind 4 darkens the target by one minus the source colour. Without that destination factor it
    // falls back to zero and zero, which writes black.
    if (s(D3DBLEND_ZERO) && d(D3DBLEND_INVSRCCOLOR))
        t[4] = {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR, 1};
    else
        t[4] = {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_ZERO, 0};

    // Kind 5 is plain additive, one plus one, set without asking the caps.
    t[5] = {D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, 1};
}

// Stage states beyond the mirror are dropped. The statistics count only calls that reach a device,
// so a repeated value costs neither a call nor a count.
void SetCachedStageState(uint32_t stage, uint32_t state, uint32_t value)
{
    if (stage >= D3D_STAGE_COUNT || state >= D3D_STAGE_STATE_COUNT ||
        bzgDX8State.stages.states[stage][state] == value)
        return;
    bzgDX8State.stages.states[stage][state] = value;
    if (IDirect3DDevice8 *d = Device())
    {
        d->methods->SetTextureStageState(d, stage, state, value);
        ++bzgRenderStats.texStates;
    }
}

void SetCachedStageTexture(uint32_t stage, IDirect3DTexture8 *texture)
{
    if (stage >= D3D_STAGE_COUNT || bzgDX8State.stages.textures[stage] == texture)
        return;
    bzgDX8State.stages.textures[stage] = texture;
    if (IDirect3DDevice8 *d = Device())
    {
        d->methods->SetTexture(d, stage, texture);
        ++bzgRenderStats.texChangesPerFrame;
    }
}

// The texture compared is the image's device texture, so a null image and an image without a
// texture both unbind the stage. For an eight-bit paletted image with a palette, the entries go to
// palette 0, which is made current just before the bind.
void SetCachedTexture(uint32_t stage, const bz_IMGMAP *image)
{
    IDirect3DTexture8 *texture = image ? static_cast<IDirect3DTexture8 *>(image->texture) : nullptr;
    if (stage >= D3D_STAGE_COUNT || bzgDX8State.stages.textures[stage] == texture)
        return;
    IDirect3DDevice8 *d = Device();
    if (d && texture && image->deviceFormat == D3DFMT_P8 && image->palette)
    {
        d->methods->SetPaletteEntries(d, 0, reinterpret_cast<const PALETTEENTRY *>(image->palette));
        d->methods->SetCurrentTexturePalette(d, 0);
    }
    SetCachedStageTexture(stage, texture);
}

// Walks the stages from the highest down, clearing each one's texture and marking each of its
// states unknown, so every later stage set goes to the device.
void ResetTextureStages()
{
    IDirect3DDevice8 *d = Device();
    for (int32_t stage = D3D_STAGE_COUNT - 1; stage >= 0; --stage)
    {
        if (bzgDX8State.stages.textures[stage])
        {
            if (d)
                d->methods->SetTexture(d, uint32_t(stage), nullptr);
        }
        bzgDX8State.stages.textures[stage] = nullptr;
        // Once more, whatever the mirror held: a new or reset device may hold a texture the
        // mirror does not know of.
        if (d)
            d->methods->SetTexture(d, uint32_t(stage), nullptr);
        for (uint32_t &v : bzgDX8State.stages.states[stage])
            v = BZ_DX8_UNKNOWN_STAGE_STATE;
    }
}

void SetStageOps(uint32_t stage, uint32_t colourArg1, uint32_t colourOp, uint32_t colourArg2,
                 uint32_t alphaArg1, uint32_t alphaOp, uint32_t alphaArg2)
{
    SetCachedStageState(stage, D3DTSS_COLORARG1, colourArg1);
    SetCachedStageState(stage, D3DTSS_COLOROP, colourOp);
    SetCachedStageState(stage, D3DTSS_COLORARG2, colourArg2);
    SetCachedStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    SetCachedStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    SetCachedStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

// Disables at most two stages, stage and stage + 1, within the stage count, and unbinds their
// textures. The low two bits of the key's first flag byte take the number of stages in use, capped
// at 3, and the key.stage entries from stage to 3 are cleared. For example, DisableStagesFrom(1)
// turns off stages 1 and 2, sets the bits to 1 and zeroes key.stage[1] to key.stage[3].
void DisableStagesFrom(uint32_t stage)
{
    for (uint32_t s = stage; s < stage + 2 && s < D3D_STAGE_COUNT; ++s)
    {
        SetCachedStageState(s, D3DTSS_COLOROP, D3DTOP_DISABLE);
        SetCachedStageState(s, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        SetCachedTexture(s, nullptr);
    }
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    const uint32_t used = stage > 3 ? 3 : stage;
    key.flags[0] = uint8_t((key.flags[0] & ~3u) | used);
    for (uint32_t s = stage; s < 4; ++s)
        key.stage[s] = 0;
}

// Marking every word unknown makes the next set of any register reach the device.
void ResetShaderConstants()
{
    for (auto &reg : bzgDX8State.constants)
        for (uint32_t &w : reg)
            w = BZ_DX8_UNKNOWN_CONSTANT;
}

// A register past the mirror is dropped, and one whose four words match the mirror byte for byte
// is not resent.
void SetCachedShaderConstant(uint32_t reg, const uint32_t words[4])
{
    if (reg >= BZ_DX8_CONSTANT_COUNT ||
        std::memcmp(bzgDX8State.constants[reg], words, 4 * sizeof(uint32_t)) == 0)
        return;
    std::memcpy(bzgDX8State.constants[reg], words, 4 * sizeof(uint32_t));
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetVertexShaderConstant(d, reg, words, 1);
}

void SetCachedShaderConstantF(uint32_t reg, float x, float y, float z, float w)
{
    const uint32_t words[4] = {FloatBits(x), FloatBits(y), FloatBits(z), FloatBits(w)};
    SetCachedShaderConstant(reg, words);
}

// Answers 0 for an empty range or one reaching past the mirror. Comparing count against the room
// left after first, rather than adding the two, cannot overflow, since first is already below the
// count. For example, first = BZ_DX8_CONSTANT_COUNT - 2 with count 3 answers 0.
int32_t ShaderConstantsChanged(uint32_t first, uint32_t count, const uint32_t *words)
{
    if (first >= BZ_DX8_CONSTANT_COUNT || count > BZ_DX8_CONSTANT_COUNT - first)
        return 0;
    return count != 0 &&
           std::memcmp(bzgDX8State.constants[first], words, count * 4 * sizeof(uint32_t)) != 0;
}

// One compare covers the whole range and one device call sends it, so a change in any register
// resends all count registers. A range that does not fit is neither stored nor sent.
void SetShaderConstants(uint32_t first, uint32_t count, const uint32_t *words)
{
    if (!ShaderConstantsChanged(first, count, words))
        return;
    std::memcpy(bzgDX8State.constants[first], words, count * 4 * sizeof(uint32_t));
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetVertexShaderConstant(d, first, words, count);
}

// A null buffer is never bound. Only stream 0 is mirrored; any other stream is sent to the device
// on every call.
void SetCachedStreamSource(uint32_t stream, IDirect3DVertexBuffer8 *buffer, uint32_t stride)
{
    if (!buffer)
        return;
    if (stream == 0)
    {
        if (bzgDX8State.stream == buffer && bzgDX8State.streamStride == stride)
            return;
        bzgDX8State.stream = buffer;
        bzgDX8State.streamStride = stride;
    }
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetStreamSource(d, stream, buffer, stride);
}

// Clears the mirror only, with no device call, so the next stream-0 bind is sent even when it
// names the same buffer.
void ForgetStreamAndShader()
{
    bzgDX8State.stream = nullptr;
    bzgDX8State.streamStride = 0;
    bzgDX8State.currentShader = 0;
}

// Builds an FVF code from the fields of the format word. A pre-transformed format ignores the bone
// field, and a colour field of 3 adds no colour. For example, bone field 2, normal field 1, colour
// field 2 and texture field 1 give XYZB2 | NORMAL | DIFFUSE | SPECULAR with a texture count of 1.
uint32_t VertexFormatToFVF(uint32_t format)
{
    uint32_t fvf;
    if (format & BZ_VF_PRETRANSFORMED_MASK)
        fvf = D3DFVF_XYZRHW;
    else
    {
        switch ((format >> BZ_VF_BONE_SHIFT) & 7)
        {
        case 1: fvf = D3DFVF_XYZB1; break;
        case 2: fvf = D3DFVF_XYZB2; break;
        case 3: fvf = D3DFVF_XYZB3; break;
        case 4: fvf = D3DFVF_XYZB4; break;
        default: fvf = D3DFVF_XYZ; break;
        }
    }
    if ((format >> BZ_VF_NORMAL_SHIFT) & 3)
        fvf |= D3DFVF_NORMAL;
    const uint32_t colours = (format >> BZ_VF_COLOUR_SHIFT) & 3;
    if (colours == 1)
        fvf |= D3DFVF_DIFFUSE;
    else if (colours == 2)
        fvf |= D3DFVF_DIFFUSE | D3DFVF_SPECULAR;
    fvf |= ((format >> BZ_VF_TEXTURE_SHIFT) & 7) << D3DFVF_TEXCOUNT_SHIFT;
    return fvf;
}

// Asks the runtime whether the HAL device on the mirror's adapter, in the adapter's format, takes
// the format as the given resource type with no usage flags. Format 0, or no Direct3D object,
// answers false without a call.
bool IsTextureFormatSupported(uint32_t format, uint32_t resourceType)
{
    IDirect3D8 *d3d = bzgDX8State.d3d;
    return d3d && format != 0 &&
           d3d->methods->CheckDeviceFormat(d3d, bzgDX8State.adapter, D3DDEVTYPE_HAL,
                                           bzgDX8State.adapterFormat, 0, resourceType,
                                           format) == D3D_OK;
}

namespace
{
// The formats tried for a requested one, in order (0 ends a list). A format not listed tries
// itself only when it is one of kAlone, and then the default chain.
struct FallbackChain
{
    // Matched exactly against the format asked for.
    uint32_t requested;
    // Up to three formats tried in order; a 0 ends the list early.
    uint32_t tried[3];
};
// A format listed here tries only its own list, in the order written, before the default chain.
constexpr FallbackChain kChains[] = {
    {D3DFMT_R8G8B8, {20, 22, 0}},   {D3DFMT_A8R8G8B8, {21, 26, 25}},
    {D3DFMT_X8R8G8B8, {22, 20, 0}}, {D3DFMT_A1R5G5B5, {25, 26, 21}},
    {D3DFMT_A4R4G4B4, {26, 21, 0}}, {D3DFMT_A8R3G3B2, {29, 26, 21}},
    {D3DFMT_X4R4G4B4, {30, 26, 0}}, {D3DFMT_A2B10G10R10, {31, 21, 26}},
    {D3DFMT_P8, {41, 0, 0}},        {D3DFMT_L8, {50, 41, 0}},
};
// A format named here is tried as itself alone before the default chain.
constexpr uint32_t kAlone[] = {D3DFMT_R5G6B5,
                               D3DFMT_X1R5G5B5,
                               D3DFMT_R3G3B2,
                               D3DFMT_G16R16,
                               D3DFMT_A8P8,
                               51,
                               52,
                               60,
                               61,
                               62,
                               63,
                               64,
                               65,
                               67,
                               D3DFMT_DXT1,
                               D3DFMT_DXT2,
                               D3DFMT_DXT3,
                               D3DFMT_DXT4,
                               D3DFMT_DXT5,
                               0x32595559,
                               0x59565955}; // the last two: YUY2, UYVY
// Tried in this order after any list, when nothing earlier is supported.
constexpr uint32_t kDefaultChain[] = {D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R8G8B8,
                                      D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8};
} // namespace

// Builds up to three candidates, tries them in order, then tries the default chain, and answers 0
// when the adapter takes none. noCompression matters only for A8. For example, A8 with
// noCompression 0 and the alpha-palette cap tries A8, DXT5, P8; a format in no table tries only
// the default chain.
uint32_t ChooseSupportedTextureFormat(uint32_t format, int32_t noCompression)
{
    uint32_t chain[3] = {};
    if (format == D3DFMT_A8)
    {
        chain[0] = D3DFMT_A8;
        chain[1] = noCompression ? D3DFMT_A8R8G8B8 : D3DFMT_DXT5;
        if (bzgDX8State.textureCaps & D3DPTEXTURECAPS_ALPHAPALETTE)
            chain[2] = D3DFMT_P8;
    }
    for (const FallbackChain &c : kChains)
        if (c.requested == format)
            std::memcpy(chain, c.tried, sizeof chain);
    for (uint32_t alone : kAlone)
        if (alone == format)
            chain[0] = format;
    // Zero entries are skipped, so a short chain does not stop the search.
    for (uint32_t f : chain)
        if (f != 0 && IsTextureFormatSupported(f, D3DRTYPE_TEXTURE))
            return f;
    for (uint32_t f : kDefaultChain)
        if (IsTextureFormatSupported(f, D3DRTYPE_TEXTURE))
            return f;
    return 0;
}

// Every format not listed, among them P8, A8, L8 and any unknown value, counts one byte.
uint32_t BytesPerPixelOfFormat(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case 62: // X8L8V8U8
    case 63: // Q8W8V8U8
    case 64: // V16U16
    case 65: // W11V11U10
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case 102: // INDEX32
        return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8R3G3B2:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8P8:
    case 51: // A8L8
    case 60: // V8U8
    case 61: // L6V5U5
    case 70: // D16_LOCKABLE
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_INDEX16:
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case 0x32595559: // YUY2
    case 0x59565955: // UYVY
        return 2;
    // R3G3B2 packs a pixel into one byte: at two, level data and pixel writes overran the
    // device's rows.
    case D3DFMT_R3G3B2:
    default: return 1;
    }
}
