#include "backends/d3d8/D3d8Material.h"

#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Clock.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/RenderCommands.h"
#include "scene/Lump.h"

#include <cstddef>
#include <cstring>
#include <iterator>

bzDX8Mesh bzgDX8Mesh = {0, {1.0f, 1.0f, 1.0f, 1.0f}, 0, 0, 0};

void DX8_CountDrawn(uint32_t primitives, uint32_t vertices)
{
    bzgDX8Mesh.primitives += primitives;
    bzgDX8Mesh.vertices += vertices;
    bzgRenderStats.facesPerFrame += int32_t(primitives);
    bzgRenderStats.vertsPerFrame += int32_t(vertices);
}

namespace
{
// The engine's current time: while the replay plays back with fixed frame times the sum of
// those times, so that a scrolling layer stands where it stood when the frames were recorded
// (as the OpenGL back end's scrolling does); else the millisecond clock.
float ClockSeconds()
{
    float step = 0.0f;
    if (bz_Clock_GetFixedFrameTime(&step))
        return bz_Engine_Now();
    return float(bz_GetMilliseconds()) * 0.001f;
}
} // namespace

float (*bzgDX8Seconds)() = ClockSeconds;

namespace
{
constexpr uint32_t kBlockMagic = 0x50385844u; // "DX8P"

IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

uint8_t ImageAlpha(const bz_IMGMAP *image)
{
    return image ? image->flags & (BZ_IMGMAP_ONE_BIT_ALPHA | BZ_IMGMAP_HAS_ALPHA) : 0;
}

uint32_t AlphaByte(float alpha)
{
    const float a = alpha * 255.0f;
    return a <= 0.0f ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

void SetKeyForceAlphaZero(bool on)
{
    uint8_t &f = bzgDX8State.key.flags[2];
    f = uint8_t(on ? f | 8u : f & ~8u);
}

bool KeyAlphaCut()
{
    return (bzgDX8State.key.flags[2] & 1) != 0;
}

// The stage's coordinate source in its key byte; the transform bits are cleared.
void SetKeyStageSource(uint32_t stage, uint32_t mode)
{
    if (stage < 4)
        bzgDX8State.key.stage[stage] = uint8_t(mode & 7u);
}

// The layer's texture animation on the stage: its texture transform as the stage's matrix
// (c(34 + 4s) and c(35 + 4s), key bit 3), which bones own while the key skins; else, for a
// scrolling layer, the scroll offset (speed x seconds, c(18 + s), key bit 6).
//
// The atlas-frame bits of the key (0x30) are left clear for every material layer, whatever its
// flags 0x02 and 0x08 (the second kept from a material file's layer bit 0x02): with them the
// shader reads c(18 + s) as (1/columns, 1/rows, frame/columns) and draws one cell of the
// texture, but a material layer holds no atlas grid and no frame number (its record has the
// image, alpha, two scroll speeds, three effect values, kinds, addressing, flags and the
// transform), and the OpenGL back end maps such a layer's whole texture too. Drawing a cell
// would need values made up here and would change how stored materials with the file bit are
// drawn; the layer is drawn whole on both back ends instead. The atlas bits are set by the
// quad blocks and the particles, which carry their grid and frames.
void SetLayerTransform(uint32_t stage, const bzMaterialLayer &layer)
{
    if (stage >= 4)
        return;
    uint8_t &key = bzgDX8State.key.stage[stage];
    key &= uint8_t(~0x78u);
    const bool skinning = (bzgDX8State.key.flags[1] & 0x02u) != 0;
    if (const bzM23 *t = layer.transform; t && !skinning)
    {
        // u' = u a + v c + tx, v' = u b + v d + ty: the rows the shader dots (u, v, 1) with.
        SetCachedShaderConstantF(34 + 4 * stage, t->row[0].x, t->row[1].x, t->row[2].x, 0.0f);
        SetCachedShaderConstantF(35 + 4 * stage, t->row[0].y, t->row[1].y, t->row[2].y, 0.0f);
        key |= 0x08u;
    }
    else if (layer.flags & BZ_LAYER_SCROLLING)
    {
        const float seconds = bzgDX8Seconds();
        SetCachedShaderConstantF(18 + stage, layer.scrollU * seconds, layer.scrollV * seconds, 0.0f,
                                 0.0f);
        key |= 0x40u;
    }
}

void SetStageStage(uint32_t stage, const bzMaterialLayer &layer, uint32_t materialFlags)
{
    SetCachedStageState(stage, D3DTSS_MIPMAPLODBIAS, 0xC0000000u);
    const uint32_t filter = (materialFlags & 0x40000u) ? 2u : 1u;
    SetCachedStageState(stage, D3DTSS_MAGFILTER, filter);
    SetCachedStageState(stage, D3DTSS_MINFILTER, filter);
    SetCachedStageState(stage, D3DTSS_MIPFILTER, (materialFlags & 0x10000u) ? 1u : 0u);
    // An address mode of 0 is no D3DTADDRESS value (they start at WRAP, 1): a layer that names
    // none (a zeroed layer made in code; the material loaders give 1 to 4) gets the device's
    // default, WRAP, rather than a value the device refuses.
    SetCachedStageState(stage, D3DTSS_ADDRESSU, layer.addressU ? layer.addressU : 1u);
    SetCachedStageState(stage, D3DTSS_ADDRESSV, layer.addressV ? layer.addressV : 1u);
}

// Layer compilation: steps 1-7 for one layer.
void CompileLayer(const bzMaterial &m, int32_t index, bzMaterialPass &p)
{
    const bzMaterialLayer &layer = m.layers[index];
    p.stage = 0;
    p.draw = 1;
    p.depthWrite = 1;
    p.lighting = 0;
    p.specular = 0;
    if ((m.flags & 0x8u) && (layer.flags & 0x20u))
    {
        p.lighting = 1;
        p.specular = ((layer.flags & 0x40u) && (m.flags & 0x10u)) ? 1u : 0u;
    }
    static const uint32_t kBlend[6][3] = {
        {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA},
        {D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE},
        {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_SRCCOLOR},
        {D3DBLEND_SRCALPHA, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ONE},
        {D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_INVSRCCOLOR},
        {D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE},
    };
    const uint32_t kind = layer.blendKind;
    if (kind < 6)
    {
        p.sourceBlend = kBlend[kind][0];
        p.blendOp = kBlend[kind][1];
        p.destBlend = kBlend[kind][2];
    }
    const bz_IMGMAP *image = layer.image;
    const uint8_t alpha = ImageAlpha(image);
    const bool translucent = layer.alpha < 1.0f || (m.flags & 0x80u);
    auto colour = [&](uint32_t a1, uint32_t op, uint32_t a2)
    {
        p.colourArg1 = a1;
        p.colourOp = op;
        p.colourArg2 = a2;
    };
    auto alphaOps = [&](uint32_t a1, uint32_t op, uint32_t a2)
    {
        p.alphaArg1 = a1;
        p.alphaOp = op;
        p.alphaArg2 = a2;
    };
    const uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
    if (kind == 5)
    {
        p.blend = 1;
        p.alphaTest = 0;
        p.lighting = 1;
        p.specular = 2;
        colour(T, D3DTOP_MODULATE, D);
        alphaOps(T, D3DTOP_DISABLE, D);
    }
    else if (translucent)
    {
        p.depthWrite = 0;
        p.blend = 1;
        p.alphaTest = 0;
        if (!image)
        {
            colour(T, D3DTOP_SELECTARG2, D);
            alphaOps(T, D3DTOP_SELECTARG2, D);
        }
        else if (alpha & BZ_IMGMAP_HAS_ALPHA)
        {
            alphaOps(T, D3DTOP_MODULATE, D);
            if (image->format == BZ_IMAGE_ALPHA)
                colour(T, D3DTOP_SELECTARG2, D);
            else
                colour(T, D3DTOP_MODULATE, D);
        }
        else if (alpha & BZ_IMGMAP_ONE_BIT_ALPHA)
        {
            alphaOps(T, D3DTOP_MODULATE, D);
            colour(T, D3DTOP_MODULATE, D);
        }
        else
        {
            colour(T, D3DTOP_MODULATE, D);
            alphaOps(T, D3DTOP_SELECTARG2, D);
        }
    }
    else if (alpha & BZ_IMGMAP_ONE_BIT_ALPHA)
    {
        p.blend = 1;
        p.alphaTest = 1;
        p.alphaRef = 254;
        alphaOps(T, D3DTOP_SELECTARG1, D);
        colour(T, D3DTOP_MODULATE, D);
    }
    else if (alpha & BZ_IMGMAP_HAS_ALPHA)
    {
        p.depthWrite = 0;
        p.blend = 1;
        p.alphaTest = 0;
        alphaOps(T, D3DTOP_SELECTARG1, D);
        if (image->deviceFormat == D3DFMT_A8)
            colour(T, D3DTOP_SELECTARG2, D);
        else
            colour(T, D3DTOP_MODULATE, D);
    }
    else
    {
        p.alphaTest = 0;
        if (kind == 0)
        {
            p.blend = 0;
            p.depthWrite = 1;
        }
        else
        {
            p.blend = 1;
            p.depthWrite = 0;
            if (kind == 1)
            {
                p.sourceBlend = D3DBLEND_ONE;
                p.blendOp = D3DBLENDOP_ADD;
                p.destBlend = D3DBLEND_ONE;
            }
        }
        alphaOps(T, D3DTOP_SELECTARG2, D);
        if (image)
            colour(T, D3DTOP_MODULATE, D);
        else
            colour(T, D3DTOP_SELECTARG2, D);
    }
    if (layer.texCoordKind == 9)
    {
        p.blend = 0;
        p.alphaTest = 1;
        p.alphaRef = 254;
        alphaOps(T, D3DTOP_SELECTARG1, p.alphaArg2);
    }
    if (m.flags & 0x400u)
        p.depthWrite = 0;
    if ((m.flags & 0x4u) && !(m.flags & 0x8u))
    {
        if (p.colourOp == D3DTOP_MODULATE)
            p.colourOp = D3DTOP_MODULATE2X;
        else if (p.colourOp == D3DTOP_SELECTARG2)
            colour(D, D3DTOP_ADD, p.colourArg2);
    }
    if (index > 0 && !(layer.flags & 0x20u) && p.colourArg1 == T && p.colourOp == D3DTOP_MODULATE)
        colour(T, D3DTOP_SELECTARG1, D);
}

uint32_t CoordinateMode(const bzMaterialLayer &layer)
{
    switch (layer.texCoordKind)
    {
    case 4: return 7;
    case 5: return 4;
    case 11: return 5;
    default: return layer.texCoordSet;
    }
}

// A layer's image has neither alpha kind.
bool Opaque(const bzMaterialLayer &layer)
{
    return layer.image && ImageAlpha(layer.image) == 0;
}

bool ColourIs(const bzMaterialPass &p, uint32_t a1, uint32_t op, uint32_t a2)
{
    return p.colourArg1 == a1 && p.colourOp == op && p.colourArg2 == a2;
}

// Merges layer 1 onto stage 1 of layer 0's pass.
void MergeSecondLayer(bzMaterialPass &p0, bzMaterialPass &p1, uint32_t a1, uint32_t op, uint32_t a2)
{
    p0.draw = 0;
    p1.stage = 1;
    p1.colourArg1 = a1;
    p1.colourOp = op;
    p1.colourArg2 = a2;
    p1.alphaOp = D3DTOP_DISABLE;
    p1.blend = 0;
    p1.alphaTest = 0;
    p1.blendOp = BZ_DX8_KEEP_BLEND;
    p1.depthWrite = p0.depthWrite;
    p1.lighting = p0.lighting;
    p1.specular = p0.specular;
}

void SetOpaqueAlphaStates()
{
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (KeyAlphaCut())
    {
        SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
        SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        SetCachedRenderState(D3DRS_ALPHAREF, 127);
    }
    else
        SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
}

// The alpha op rewritten so that the diffuse alpha reaches the cut-off test.
void AlphaForCut(uint32_t &a1, uint32_t &op, uint32_t &a2)
{
    const uint32_t D = D3DTA_DIFFUSE;
    if (op == D3DTOP_DISABLE)
    {
        a1 = D;
        op = D3DTOP_SELECTARG1;
    }
    else if (op == D3DTOP_SELECTARG1 && (a1 & D3DTA_SELECTMASK) != D)
    {
        op = D3DTOP_MODULATE;
        a2 = D;
    }
    else if (op == D3DTOP_SELECTARG2 && (a2 & D3DTA_SELECTMASK) != D)
    {
        op = D3DTOP_MODULATE;
        a1 = D;
    }
}

// The block's address takes two of the material's last renderer words, on an 8-byte boundary
// (as an address must for the leak checker to follow it), with the magic word just before it:
// words 13-14 and magic word 12 where the renderer words start 4 bytes past an 8-byte boundary
// (byte 100 of bzMaterial on x86-64), else words 14-15 and magic word 13. The OpenGL back end's
// words, from 0 up, never reach them.
constexpr size_t kBlockWord = offsetof(bzMaterial, renderer) % 8 == 0 ? 14 : 13;
constexpr size_t kMagicWord = kBlockWord - 1;
static_assert((offsetof(bzMaterial, renderer) + 4 * kBlockWord) % 8 == 0);
static_assert(kBlockWord + 2 <= std::size(bzMaterial{}.renderer));
static_assert(offsetof(bzMaterial, renderer) != 100 || (kBlockWord == 13 && kMagicWord == 12));

void StoreBlock(bzMaterial *material, bzDX8MaterialBlock *block)
{
    std::memcpy(&material->renderer[kBlockWord], &block, sizeof block);
    material->renderer[kMagicWord] = block ? kBlockMagic : 0u;
}

bzDX8MaterialBlock *LoadBlock(const bzMaterial *material)
{
    if (material->renderer[kMagicWord] != kBlockMagic)
        return nullptr;
    bzDX8MaterialBlock *block = nullptr;
    std::memcpy(&block, &material->renderer[kBlockWord], sizeof block);
    return block && block->magic == kBlockMagic ? block : nullptr;
}
} // namespace

// The key's specular mode and lighting bits, and SPECULARENABLE (mode 2 written as 0).
void SetKeyLighting(uint32_t specular, uint32_t lighting)
{
    uint8_t &f = bzgDX8State.key.flags[0];
    f = uint8_t((f & ~0x1Cu) | ((specular & 3u) << 2) | (lighting ? 0x10u : 0u));
    SetCachedRenderState(D3DRS_SPECULARENABLE, specular == 2 ? 0u : specular);
}

void SetKeyColourUse(uint32_t use)
{
    uint8_t &f = bzgDX8State.key.flags[0];
    f = uint8_t((f & ~0x60u) | ((use & 3u) << 5));
}

void SetKeyPointSize(uint32_t on)
{
    const uint32_t v = on ? 1u : 0u;
    uint8_t &f = bzgDX8State.key.flags[1];
    f = uint8_t((f & ~0x01u) | v);
    SetCachedRenderState(D3DRS_POINTSPRITEENABLE, v);
    SetCachedRenderState(D3DRS_POINTSCALEENABLE, v);
}

bzDX8MaterialBlock *DX8_MaterialBlock(bzMaterial *material)
{
    if (!material)
        return nullptr;
    if (bzDX8MaterialBlock *block = LoadBlock(material))
        return block;
    auto *block =
        static_cast<bzDX8MaterialBlock *>(bz_MemAlloc(sizeof(bzDX8MaterialBlock), BZ_MEM_CLEAR));
    if (!block)
        return nullptr;
    block->magic = kBlockMagic;
    for (bzMaterialPass &p : block->passes)
        p.blendOp = BZ_DX8_KEEP_BLEND;
    StoreBlock(material, block);
    return block;
}

void DX8_ReleaseMaterialBlock(bzMaterial *material)
{
    if (!material)
        return;
    if (bzDX8MaterialBlock *block = LoadBlock(material))
    {
        block->magic = 0;
        bz_MemFree(block);
    }
    StoreBlock(material, nullptr);
}

void DX8_SetDepthTest(bzMaterial *material)
{
    if (!material)
        return;
    const uint32_t f = material->flags;
    const uint32_t function = (f & 0x800u)    ? D3DCMP_ALWAYS
                              : (f & 0x1000u) ? D3DCMP_GREATER
                                              : D3DCMP_LESSEQUAL;
    SetCachedRenderState(D3DRS_ZENABLE, 1);
    SetCachedRenderState(D3DRS_ZFUNC, function);
    SetKeyColourUse(!(f & 0x4u) ? 0u : !(f & 0x3u) ? 1u : 2u);
}

int32_t DX8_SetupMaterial(bzMaterial *material, int32_t changes)
{
    bzDX8MaterialBlock *b = DX8_MaterialBlock(material);
    if (!b || !material->layers)
        return 0;
    const int32_t count = material->layerCount < BZ_DX8_MATERIAL_PASSES ? material->layerCount
                                                                        : BZ_DX8_MATERIAL_PASSES;
    const bool rebuild = (changes & 0x8E) != 0;
    if (rebuild)
        for (int32_t i = count - 1; i >= 0; --i)
            if (i == 0 || material->layers[i].image)
                CompileLayer(*material, i, b->passes[i]);
    if (changes & 0x20)
        for (int32_t i = 0; i < count; ++i)
            b->passes[i].texCoordMode = CoordinateMode(material->layers[i]);
    if (rebuild)
    {
        b->fastPath = BZ_DX8_FAST_NONE;
        if (count >= 2 && bzgRenderDebug.multitextureLevel != 0)
        {
            const bzDX8FastPath path = ChooseFastPath(material);
            if (path != BZ_DX8_FAST_NONE && ValidateFastPath(material, path) == 0)
                b->fastPath = path;
        }
    }
    b->passFlags = (material->flags & 0x10u) ? 1u : 0u;
    for (int32_t i = 0; i < count; ++i)
        if (material->layers[i].blendKind == 5)
            b->passFlags |= 1u;
    return 0;
}

bzDX8FastPath ChooseFastPath(bzMaterial *material)
{
    bzDX8MaterialBlock *b = DX8_MaterialBlock(material);
    if (!b || material->layerCount < 2)
        return BZ_DX8_FAST_NONE;
    const bzMaterialLayer *L = material->layers;
    if (!L[1].image || (L[0].flags & 1) || (L[1].flags & 1))
        return BZ_DX8_FAST_NONE;
    bzMaterialPass &p0 = b->passes[0];
    bzMaterialPass &p1 = b->passes[1];
    const uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
    const int32_t level = bzgRenderDebug.multitextureLevel;
    const uint32_t k1 = L[1].blendKind;
    const bool p1Select = p1.colourArg1 == T && p1.colourOp == D3DTOP_SELECTARG1;
    // 1: an untextured layer 0 under one textured layer.
    if (p0.colourOp == D3DTOP_SELECTARG2 && p0.colourArg2 == D && p1Select && L[0].alpha == 1.0f &&
        Opaque(L[1]))
    {
        if (k1 == 0)
            return BZ_DX8_FAST_FACTOR_BLEND;
        if (k1 == 1 || k1 == 3)
        {
            p1.colourOp = k1 == 1 ? D3DTOP_ADD : D3DTOP_SUBTRACT;
            if (L[1].alpha == 1.0f)
                return BZ_DX8_FAST_DIFFUSE_ADD_SUB;
            if (material->layerCount >= 3 && L[2].image && Opaque(L[2]) &&
                b->passes[2].colourArg1 == T && b->passes[2].colourOp == D3DTOP_SELECTARG1 &&
                (L[2].blendKind == 1 || L[2].blendKind == 3))
            {
                if (L[2].blendKind == 1 && level == 3)
                {
                    b->passes[2].colourOp = D3DTOP_ADD;
                    return BZ_DX8_FAST_MULTIPLY_ADD_THIRD;
                }
                if (k1 == 1 && level >= 2)
                {
                    b->passes[2].colourOp = D3DTOP_SUBTRACT;
                    return BZ_DX8_FAST_SUBTRACT_THIRD;
                }
            }
            return BZ_DX8_FAST_FACTOR_OP;
        }
        return BZ_DX8_FAST_NONE;
    }
    const bool p0Modulate = ColourIs(p0, T, D3DTOP_MODULATE, D);
    // 2: two opaque images, the second added or subtracted: one pass, no routine.
    if (p0Modulate && p1Select && L[0].blendKind == 0 && L[0].alpha == 1.0f && Opaque(L[0]) &&
        Opaque(L[1]) && L[1].alpha == 1.0f && (k1 == 1 || k1 == 3))
    {
        MergeSecondLayer(p0, p1, D3DTA_CURRENT, k1 == 1 ? D3DTOP_ADD : D3DTOP_SUBTRACT, T);
        return BZ_DX8_FAST_NONE;
    }
    // 3: an opaque textured layer 0 under a blended layer 1.
    if (p0Modulate && p0.alphaOp == D3DTOP_SELECTARG2 && p0.alphaArg2 == D && p1Select &&
        L[0].blendKind == 0 && L[0].alpha == 1.0f && Opaque(L[0]))
    {
        if (k1 == 1)
        {
            if (ValidateFastPath(material, BZ_DX8_FAST_ALPHA_ADD_TEXTURE) == 0)
                return BZ_DX8_FAST_ALPHA_ADD_TEXTURE;
            return BZ_DX8_FAST_TEMP_ADD_SUB;
        }
        if (k1 == 3)
            return BZ_DX8_FAST_TEMP_ADD_SUB;
        if (k1 == 0 && L[1].alpha == 1.0f)
        {
            MergeSecondLayer(p0, p1, T, D3DTOP_BLENDTEXTUREALPHA, D3DTA_CURRENT);
            return BZ_DX8_FAST_NONE;
        }
        return BZ_DX8_FAST_NONE;
    }
    // 4: a specular layer of kind 5 over a textured layer.
    if (k1 == 5 && p0Modulate && p0.alphaOp == D3DTOP_DISABLE &&
        ColourIs(p1, T, D3DTOP_MODULATE, D) && p1.alphaOp == D3DTOP_DISABLE)
        return BZ_DX8_FAST_SPECULAR_ADD;
    return BZ_DX8_FAST_NONE;
}

namespace
{
// Pass words of a fast-path stage.
struct FastStage
{
    int32_t layer; // the layer whose image the stage binds, -1 none
    uint32_t colourArg1, colourOp, colourArg2, colourArg0;
    uint32_t alphaArg1, alphaOp, alphaArg2;
    uint32_t result;
};

// A fast path's stage program: its stages, the count used, the layers it consumes, its texture
// factor (set only when a stage reads it; a factor of 0, a faded-out upper layer, is a value
// like any other and is written) and whether it switches the device's specular on.
struct FastProgram
{
    FastStage stages[3];
    int32_t used;
    int32_t layers;
    bool factorUsed;
    uint32_t factor;
    bool specularOn;
};

// The body every fast path shares: the states, the textures and stages of the program, the
// material constants, one callback with (argument, 0), stage results back to CURRENT. The layers
// consumed (0 when the material has fewer layers than the program reads).
int32_t RunFastProgram(bzMaterial *material, const FastProgram &program, bzDX8PassCallback callback,
                       void *argument)
{
    bzDX8MaterialBlock *b = DX8_MaterialBlock(material);
    if (!b || program.used == 0 || program.layers > material->layerCount)
        return 0;
    const bzMaterialPass &p0 = b->passes[0];
    // The key's lighting bit and specular mode come from pass 0, except for a program that
    // switches the device's specular on (FastPathSpecularAdd): that one takes mode 1. Its pass 0
    // is a layer of kind 5, specular mode 2, whose shader puts the specular colour in the first
    // colour output and writes no second one; but its stage 1 modulates layer 1's texture by the
    // second colour (SPECULAR), which under mode 2 is never written, so layer 1 would vanish from
    // the pass. Under mode 1 the shader writes the lit diffuse to the first output and the
    // specular to the second, the two colours the stages add, and SPECULARENABLE is 1.
    SetKeyLighting(program.specularOn ? 1u : p0.specular, p0.lighting);
    SetCachedRenderState(D3DRS_ZWRITEENABLE, p0.depthWrite);
    const int32_t used = program.used;
    for (int32_t s = 0; s < 4; ++s)
    {
        const int32_t layer = s < used ? program.stages[s].layer : -1;
        SetCachedTexture(uint32_t(s), layer >= 0 ? material->layers[layer].image : nullptr);
    }
    SetOpaqueAlphaStates();
    if (program.factorUsed)
        SetCachedRenderState(D3DRS_TEXTUREFACTOR, program.factor);
    for (int32_t s = 0; s < used; ++s)
    {
        const FastStage &st = program.stages[s];
        const uint32_t stage = uint32_t(s);
        SetStageOps(stage, st.colourArg1, st.colourOp, st.colourArg2, st.alphaArg1, st.alphaOp,
                    st.alphaArg2);
        if (st.colourOp == D3DTOP_MULTIPLYADD)
            SetCachedStageState(stage, D3DTSS_COLORARG0, st.colourArg0);
        SetCachedStageState(stage, D3DTSS_RESULTARG, st.result);
        const int32_t l = st.layer >= 0 ? st.layer : 0;
        SetStageStage(stage, material->layers[l], material->flags);
        SetKeyStageSource(stage, b->passes[l].texCoordMode);
        if (st.layer >= 0)
            SetLayerTransform(stage, material->layers[l]);
    }
    SetMaterialConstants(material, material->layers[0].alpha);
    DisableStagesFrom(uint32_t(used));
    if (callback)
        callback(argument, 0);
    SetCachedStageState(0, D3DTSS_RESULTARG, D3DTA_CURRENT);
    for (int32_t s = 1; s < used; ++s)
        SetCachedStageState(uint32_t(s), D3DTSS_RESULTARG, D3DTA_CURRENT);
    return program.layers;
}

constexpr uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE, C = D3DTA_CURRENT, F = D3DTA_TFACTOR;
constexpr uint32_t TMP = D3DTA_TEMP, S = D3DTA_SPECULAR, AR = D3DTA_ALPHAREPLICATE;

// Layer 1 added (kind 1) or subtracted.
uint32_t AddSubOp(const bzMaterial &m)
{
    return m.layers[1].blendKind == 1 ? D3DTOP_ADD : D3DTOP_SUBTRACT;
}

uint32_t FactorOpFactor(const bzMaterial &m)
{
    const uint32_t rgb = AlphaByte(m.layers[1].alpha);
    // Without a third layer no stage reads the factor's alpha: keep it opaque.
    const uint32_t a = m.layerCount > 2 ? AlphaByte(m.layers[2].alpha) : 255u;
    return (a << 24) | (rgb << 16) | (rgb << 8) | rgb;
}

// Shared stages: FastPathFactorOp's two (the second takes pass 1's colour op) and
// FastPathMultiplyAdd's one.
constexpr FastStage kFactorOp0 = {1, T, D3DTOP_MODULATE, F, C, T, D3DTOP_SELECTARG2, D, C};
FastStage FactorOp1(bzMaterial *material)
{
    return {-1, D, DX8_MaterialBlock(material)->passes[1].colourOp, C, C, C, D3DTOP_SELECTARG1,
            D,  C};
}
constexpr FastStage kMultiplyAdd0 = {1, T, D3DTOP_MULTIPLYADD, F, D, T, D3DTOP_SELECTARG2, D, C};

int32_t FastPathTempAddSub(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = {0, T, D3DTOP_MODULATE, D, C, D, D3DTOP_SELECTARG1, D, TMP};
    p.stages[1] = {1, T, D3DTOP_MODULATE, D | AR, C, T, D3DTOP_SELECTARG2, D, C};
    p.stages[2] = {-1, TMP, AddSubOp(*material), C, C, C, D3DTOP_DISABLE, C, C};
    p.used = 3;
    p.layers = 2;
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathFactorOp(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = kFactorOp0;
    p.stages[1] = FactorOp1(material);
    p.used = 2;
    p.layers = 2;
    p.factorUsed = true;
    p.factor = FactorOpFactor(*material);
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathMultiplyAdd(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = kMultiplyAdd0;
    p.used = 1;
    p.layers = 2;
    p.factorUsed = true;
    p.factor = FactorOpFactor(*material);
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathAlphaAddTexture(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = {0, T, D3DTOP_MODULATE, D, C, D, D3DTOP_SELECTARG1, D, C};
    p.stages[1] = {1, C, D3DTOP_MODULATEALPHA_ADDCOLOR, T, C, C, D3DTOP_SELECTARG1, D, C};
    p.used = 2;
    p.layers = 2;
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathDiffuseAddSub(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = {1, D, AddSubOp(*material), T, C, D, D3DTOP_SELECTARG1, D, C};
    p.used = 1;
    p.layers = 2;
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathFactorBlend(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = {1, T, D3DTOP_BLENDFACTORALPHA, D, C, D, D3DTOP_SELECTARG1, D, C};
    p.used = 1;
    p.layers = 2;
    p.factorUsed = true;
    p.factor = AlphaByte(material->layers[1].alpha) << 24;
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathSpecularAdd(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = {0, T, D3DTOP_MODULATE, D, C, T, D3DTOP_DISABLE, D, C};
    p.stages[1] = {1, T, D3DTOP_MODULATE, S, C, C, D3DTOP_SELECTARG1, D, TMP};
    p.stages[2] = {-1, C, D3DTOP_ADD, TMP, C, C, D3DTOP_SELECTARG1, D, C};
    p.used = 3;
    p.layers = 2;
    p.specularOn = true; // and specular mode 1: see RunFastProgram
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathSubtractThird(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = kMultiplyAdd0;
    p.stages[1] = {2, F | AR, D3DTOP_MODULATE, T, C, C, D3DTOP_SELECTARG1, D, TMP};
    p.stages[2] = {-1, C, D3DTOP_SUBTRACT, TMP, C, C, D3DTOP_SELECTARG1, D, C};
    p.used = 3;
    p.layers = 3;
    p.factorUsed = true;
    p.factor = FactorOpFactor(*material);
    return RunFastProgram(material, p, callback, argument);
}

int32_t FastPathMultiplyAddThird(bzMaterial *material, bzDX8PassCallback callback, void *argument)
{
    FastProgram p = {};
    p.stages[0] = kFactorOp0;
    p.stages[1] = FactorOp1(material);
    p.stages[2] = {2, F | AR, D3DTOP_MULTIPLYADD, T, C, C, D3DTOP_SELECTARG1, D, C};
    p.used = 3;
    p.layers = 3;
    p.factorUsed = true;
    p.factor = FactorOpFactor(*material);
    return RunFastProgram(material, p, callback, argument);
}

// The routines by their bzDX8FastPath number. The material's block keeps the number rather than
// the routine's address: ChooseFastPath's answer, the block and the statistics name the choice
// outside this file, where the routines are not seen.
typedef int32_t (*FastPathRoutine)(bzMaterial *material, bzDX8PassCallback callback,
                                   void *argument);
constexpr FastPathRoutine kFastPathRoutines[] = {
    nullptr,                 // BZ_DX8_FAST_NONE
    FastPathTempAddSub,      // BZ_DX8_FAST_TEMP_ADD_SUB
    FastPathFactorOp,        // BZ_DX8_FAST_FACTOR_OP
    FastPathMultiplyAdd,     // BZ_DX8_FAST_MULTIPLY_ADD
    FastPathAlphaAddTexture, // BZ_DX8_FAST_ALPHA_ADD_TEXTURE
    FastPathDiffuseAddSub,   // BZ_DX8_FAST_DIFFUSE_ADD_SUB
    FastPathFactorBlend,     // BZ_DX8_FAST_FACTOR_BLEND
    FastPathSpecularAdd,     // BZ_DX8_FAST_SPECULAR_ADD
    FastPathSubtractThird,   // BZ_DX8_FAST_SUBTRACT_THIRD
    FastPathMultiplyAddThird // BZ_DX8_FAST_MULTIPLY_ADD_THIRD
};
static_assert(std::size(kFastPathRoutines) == BZ_DX8_FAST_MULTIPLY_ADD_THIRD + 1);
} // namespace

int32_t RunFastPath(bzMaterial *material, bzDX8FastPath path, bzDX8PassCallback callback,
                    void *argument)
{
    if (!material || path <= BZ_DX8_FAST_NONE || size_t(path) >= std::size(kFastPathRoutines) ||
        !DX8_MaterialBlock(material))
        return 0;
    return kFastPathRoutines[path](material, callback, argument);
}

int32_t ValidateFastPath(bzMaterial *material, bzDX8FastPath path)
{
    IDirect3DDevice8 *d = Device();
    if (!d)
        return -1;
    RunFastPath(material, path, nullptr, nullptr);
    uint32_t passes = 0;
    const int32_t result = d->methods->ValidateDevice(d, &passes);
    bzgDX8Mesh.validateResult = uint32_t(result);
    return result;
}

// Material flag: only red, green and blue are written; the emissive constant's w then makes
// the specular alpha threshold -2.0 in place of 0.5.
constexpr uint32_t kColourOnlyWrites = 0x8000000u;
// Material flag bits 0-1 choose how the colour multiplier meets the material's colour: bit 0
// (the material is tinted by its lump's override) replaces it by the multiplier, which is the
// override's colour, or white without one; bit 1 (baked colours tinted, set on every loaded
// material that names none of the low three bits) or neither scales it, so a plain material
// keeps its own colour. With both bits the lump's override wins.
constexpr uint32_t kTintByLump = 0x1u;

void SetMaterialConstants(const bzMaterial *material, float alpha)
{
    const float *t = bzgDX8Mesh.tint;
    const bool replace = (material->flags & kTintByLump) != 0;
    // The alpha is the layer's own: the multiplier never reaches it.
    const float colour[4] = {replace ? t[0] : material->red * t[0],
                             replace ? t[1] : material->green * t[1],
                             replace ? t[2] : material->blue * t[2], alpha};
    const float words[12] = {colour[0],
                             colour[1],
                             colour[2],
                             colour[3],
                             material->extraTerms[0],
                             material->extraTerms[1],
                             material->extraTerms[2],
                             material->extraTerms[3],
                             material->effectTerms[0],
                             material->effectTerms[1],
                             material->effectTerms[2],
                             (material->flags & kColourOnlyWrites) ? -2.0f : 0.5f};
    uint32_t bits[12];
    for (int i = 0; i < 12; ++i)
        bits[i] = Bits(words[i]);
    SetShaderConstants(13, 3, bits);
}

void DX8_DrawMesh(bzMaterial *material, const bzM34 *matrix, bzDX8PassCallback callback,
                  void *argument)
{
    bzDX8MaterialBlock *b = material ? DX8_MaterialBlock(material) : nullptr;
    if (!b || !material->layers || material->layerCount == 0)
        return;
    // A light wants specular: every light set this frame does (each sets its specular bit), so
    // the key's light count stands for the light word's bit 0.
    if ((b->passFlags & 1u) && (bzgDX8State.key.lightCount > 0) && matrix)
        DX8_SetEyeConstant(matrix);
    SetCachedRenderState(D3DRS_COLORWRITEENABLE, (material->flags & kColourOnlyWrites) ? 7u : 15u);
    SetKeyForceAlphaZero((material->flags & 0x80000u) != 0);
    const int32_t fast = RunFastPath(material, b->fastPath, callback, argument);
    const int32_t count = material->layerCount < BZ_DX8_MATERIAL_PASSES ? material->layerCount
                                                                        : BZ_DX8_MATERIAL_PASSES;
    bool firstDrawn = fast == 0;
    for (int32_t i = fast; i < count; ++i)
    {
        const bzMaterialLayer &layer = material->layers[i];
        const bzMaterialPass &p = b->passes[i];
        if (i > 0 && !layer.image)
            break;
        if (i > 0 && b->passes[i - 1].draw)
        {
            SetCachedRenderState(D3DRS_COLORWRITEENABLE, 7);
            SetKeyForceAlphaZero(false);
        }
        if ((layer.flags & 1u) || (p.blend && layer.alpha == 0.0f))
            continue;
        const uint32_t stage = p.stage < 4 ? p.stage : 0;
        SetStageStage(stage, layer, material->flags);
        SetKeyLighting(p.specular, p.lighting);
        if (firstDrawn)
            SetCachedRenderState(D3DRS_ZWRITEENABLE, p.depthWrite);
        firstDrawn = false;
        SetCachedTexture(stage, layer.image);
        SetCachedRenderState(D3DRS_ALPHABLENDENABLE, p.blend);
        if (p.blend)
            SetCachedBlend(p.sourceBlend, p.blendOp, p.destBlend);
        uint32_t a1 = p.alphaArg1, aop = p.alphaOp, a2 = p.alphaArg2;
        if (KeyAlphaCut())
        {
            const float a0 = material->layers[0].alpha;
            SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
            SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            SetCachedRenderState(D3DRS_ALPHAREF, a0 >= 0.5f ? 127u : AlphaByte(a0));
            AlphaForCut(a1, aop, a2);
        }
        else if (layer.texCoordKind == 9)
        {
            SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
            SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
            SetCachedRenderState(D3DRS_ALPHAREF, AlphaByte(layer.alpha));
        }
        else
        {
            SetCachedRenderState(D3DRS_ALPHATESTENABLE, p.alphaTest);
            if (p.alphaTest)
            {
                SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
                SetCachedRenderState(D3DRS_ALPHAREF, p.alphaRef);
            }
        }
        SetStageOps(stage, p.colourArg1, p.colourOp, p.colourArg2, a1, aop, a2);
        SetCachedStageState(stage, D3DTSS_RESULTARG, D3DTA_CURRENT);
        SetKeyStageSource(stage, p.texCoordMode);
        if (stage < 4 && material->fullName && i == 2 &&
            std::strcmp(material->fullName, "PRISMATIC") == 0)
        {
            // The prismatic offset is kept at zero: the scroll constant of the stage.
            SetCachedShaderConstantF(18 + stage, 0.0f, 0.0f, 0.0f, 0.0f);
            bzgDX8State.key.stage[stage] = uint8_t((bzgDX8State.key.stage[stage] & ~0x30u) | 0x40u);
        }
        else
            SetLayerTransform(stage, layer);
        SetMaterialConstants(material, layer.alpha);
        if (p.draw)
        {
            DisableStagesFrom(stage + 1);
            if (callback)
                callback(argument, i);
            SetCachedRenderState(D3DRS_COLORWRITEENABLE, 7);
        }
    }
}

void DX8_DrawMeshIndexed(bzMaterialEntry *entry, int32_t pass)
{
    if (!entry || !entry->part)
        return;
    bzModelPart *part = entry->part;
    auto *vb = static_cast<IDirect3DVertexBuffer8 *>(part->deviceBuffers[0]);
    IDirect3DDevice8 *d = Device();
    if (!vb || !d)
        return;
    SetCachedStreamSource(0, vb, entry->vertexStride);
    // The entry's slots are 32 bits wide and keep the handle, not the record: the hint is the
    // shader this draw took last, which the groups and passes of one material drawn in a row share.
    static bzDX8ShaderHint hint = {};
    bzDX8VertexShaderRecord *record = SelectVertexShader(part->vertexFormat, &hint);
    const uint32_t slot = uint32_t(pass) & 7u;
    entry->backEnd[slot] = record ? record->handle : 0u;
    // Handle 0 (the shader could not be made) leaves the device without a vertex layout for the
    // stream, so it refuses any draw (INVALIDCALL): none is asked for, and nothing is counted.
    if (record && record->handle == 0)
        return;
    auto *strip = static_cast<IDirect3DIndexBuffer8 *>(entry->stripBuffer);
    if (!bzgRenderDebug.noTriStrip && strip && entry->stripIndexCount >= 3)
    {
        d->methods->SetIndices(d, strip, entry->baseVertex);
        const uint32_t primitives = entry->stripIndexCount - 2;
        if (d->methods->DrawIndexedPrimitive(d, D3DPT_TRIANGLESTRIP, 0, entry->verticesUsed, 0,
                                             primitives) == 0)
        {
            DX8_CountDrawn(primitives, entry->verticesUsed);
        }
    }
    auto *list = static_cast<IDirect3DIndexBuffer8 *>(entry->listBuffer);
    if (!bzgRenderDebug.noTriList && list && entry->listIndexCount >= 3)
    {
        d->methods->SetIndices(d, list, entry->listBaseVertex);
        const uint32_t primitives = entry->listIndexCount / 3;
        if (d->methods->DrawIndexedPrimitive(d, D3DPT_TRIANGLELIST, 0, entry->listVertexSpan, 0,
                                             primitives) == 0)
        {
            DX8_CountDrawn(primitives, entry->listVertexSpan);
        }
    }
}

namespace
{
void DrawIndexedPass(void *argument, int32_t pass)
{
    DX8_DrawMeshIndexed(static_cast<bzMaterialEntry *>(argument), pass);
}

// The posable instance of a skinned-model lump that poses this part, or null.
const bzSkinInstance *PosingInstance(bzLump *lump, const bzModelPart *part)
{
    if (!lump || lump->type != BZ_LUMP_TYPE_SKINNED_MODEL || !part || !part->skeleton ||
        !part->deviceBuffers[0] || !bz_Skeleton_IsPosable(lump))
        return nullptr;
    const auto *instance = static_cast<const bzSkinInstance *>(lump->object);
    return instance->model && instance->model->part == part ? instance : nullptr;
}
} // namespace

int32_t SetupBoneConstants(bzLump *lump, bzModelPart *part)
{
    // Flag byte 1 bit 1 is skinning on; flag byte 3 holds the weights a vertex (the bone kind)
    // while it is on, 0 otherwise. The generator reads the kind from the vertex format; the count
    // keeps the key of a skinned draw apart from an unskinned one of the same state.
    bzgDX8State.key.flags[1] &= uint8_t(~0x02u);
    bzgDX8State.key.flags[3] = 0;
    const bzSkinInstance *instance = PosingInstance(lump, part);
    const uint32_t boneKind = part ? (part->vertexFormat >> BZ_VF_BONE_SHIFT) & 7u : 0u;
    if (!instance || boneKind == 0 || boneKind > 4 || !instance->poses ||
        part->skeleton->boneCount > BZ_DX8_DEVICE_BONES || part->skeleton->boneCount <= 0)
        return 0;
    bz_Skeleton_Update(lump, instance->model);
    // Bone b: its rotation in c(34 + 2b), its translation in c(35 + 2b).
    for (int32_t b = 0; b < part->skeleton->boneCount; ++b)
    {
        const bzBonePose &pose = instance->poses[b];
        SetCachedShaderConstantF(34 + 2 * uint32_t(b), pose.rotation.x, pose.rotation.y,
                                 pose.rotation.z, pose.rotation.w);
        SetCachedShaderConstantF(35 + 2 * uint32_t(b), pose.position.x, pose.position.y,
                                 pose.position.z, 0.0f);
    }
    bzgDX8State.key.flags[1] |= 0x02u;
    bzgDX8State.key.flags[3] = uint8_t(boneKind);
    return 1;
}

namespace
{
// A skinned-model lump's part skinned on the processor for the draw: the posed positions put
// in the part's vertex buffer, and the bind positions put back afterwards (the buffer is the
// model's, shared by every lump that draws it). Nothing for a lump that is not posable or a
// part the instance does not pose.
class SkinnedDraw
{
public:
    SkinnedDraw(bzLump *lump, bzModelPart *part)
    {
        if (!PosingInstance(lump, part))
            return;
        // Skinning in place would lose the bind positions the next frame starts from.
        if (part->positions[0] && part->positions[0] == part->skeleton->vertexPositions)
            return;
        if (bz_Skeleton_ComputeSkinnedPositions(lump) != 0)
            return;
        lump_ = lump;
        part_ = part;
        FillModelVertexBuffer(part);
    }
    ~SkinnedDraw()
    {
        if (!lump_)
            return;
        bz_Skeleton_ReleaseSkinnedPositions(lump_);
        FillModelVertexBuffer(part_);
    }
    SkinnedDraw(const SkinnedDraw &) = delete;
    SkinnedDraw &operator=(const SkinnedDraw &) = delete;

private:
    bzLump *lump_ = nullptr;
    bzModelPart *part_ = nullptr;
};
} // namespace

namespace
{
// Material flag: the object matrix goes to c8-c10 (its transpose: a column a register).
constexpr uint32_t kUploadObjectMatrix = 0x20000000u;

void UploadObjectMatrix(const bzM34 &m)
{
    uint32_t words[12];
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 4; ++r)
        {
            const bzV3 &row = m.row[r];
            words[c * 4 + r] = Bits(c == 0 ? row.x : c == 1 ? row.y : row.z);
        }
    SetShaderConstants(8, 3, words);
}

// A clipped-model lump's plane goes to c17 (negated unless its keep-side word is set) with the
// key's alpha cut-off bit; any other lump clears the bit.
void SetClipPlane(const bzLump *lump)
{
    uint8_t &f = bzgDX8State.key.flags[2];
    const auto *clipped = lump && lump->type == BZ_LUMP_TYPE_CLIPPED_MODEL
                              ? static_cast<const bzLumpClipped *>(lump->object)
                              : nullptr;
    if (!clipped)
    {
        f &= uint8_t(~0x01u);
        return;
    }
    const float s = clipped->side ? 1.0f : -1.0f;
    const bzPlane &p = clipped->plane;
    SetCachedShaderConstantF(17, s * p.n.x, s * p.n.y, s * p.n.z, s * p.d);
    f |= 0x01u;
}

// The lump tint: the override material's colour and layer-0 alpha for a material tinted by
// its lump, else white. A lump's override is always a material, never a bare colour of four
// floats, so there is no colour to take in its place.
void SetLumpTint(const bzMaterial &material, const bzLump *lump)
{
    const bzMaterial *o = lump && (lump->flags & BZ_LUMP_HAS_MATERIAL) ? lump->material : nullptr;
    if (!(material.flags & kTintByLump) || !o)
    {
        DX8_SetColourMultiplier(nullptr);
        return;
    }
    const float t[4] = {o->red, o->green, o->blue,
                        o->layers && o->layerCount > 0 ? o->layers[0].alpha : 1.0f};
    DX8_SetColourMultiplier(t);
}
} // namespace

void DX8_SetColourMultiplier(const float *rgba)
{
    for (int32_t i = 0; i < 4; ++i)
        bzgDX8Mesh.tint[i] = rgba ? rgba[i] : 1.0f;
}

void DX8_DrawMaterialGroup(bzMaterialEntry *entry, bzMaterial *material, const bzM34 *matrix,
                           bzLump *lump, int32_t clip)
{
    if (!entry || !material)
        return;
    SetCachedClipping(clip ? 1u : 0u);
    if ((material->flags & kUploadObjectMatrix) && matrix)
        UploadObjectMatrix(*matrix);
    // A skinned part of at most 31 bones with bone data in its vertices is skinned by the
    // vertex shader; any other is posed on the processor with the skinning bit off.
    const bool onDevice = SetupBoneConstants(lump, entry->part);
    const SkinnedDraw skinned(onDevice ? nullptr : lump, entry->part);
    uint32_t cull = D3DCULL_CCW;
    if (material->flags & 0x40u)
        cull = D3DCULL_NONE;
    else
    {
        bool clockwise = lump && (lump->flags & 0x2u);
        if (bzgDX8Mesh.windingSwapped)
            clockwise = !clockwise;
        cull = clockwise ? D3DCULL_CW : D3DCULL_CCW;
    }
    SetCachedRenderState(D3DRS_CULLMODE, cull);
    if (matrix)
        DX8_SetObjectLighting(matrix);
    SetClipPlane(lump);
    SetLumpTint(*material, lump);
    ++bzgRenderStats.matGroupsPerFrame;
    DX8_DrawMesh(material, matrix, DrawIndexedPass, entry);
}

void DX8_DrawModelInstance(bzModel *model, const bzM34 *matrix, bzViewport *viewport, bzLump *lump)
{
    if (!model || !model->part || !model->part->entries)
        return;
    const bool onDevice = SetupBoneConstants(lump, model->part);
    const SkinnedDraw skinned(onDevice ? nullptr : lump, model->part);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedClipping(1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    DX8_SetWorldMatrix(matrix, viewport);
    bzModelPart *part = model->part;
    for (int32_t i = 0; i < part->entryCount; ++i)
    {
        bzMaterialEntry &entry = part->entries[i];
        bzMaterial *material = entry.material ? entry.material : bzgMaterial_default;
        if (!material)
            continue;
        DX8_SetDepthTest(material);
        SetCachedDepthStates(0, 0, D3DCMP_ALWAYS);
        ++bzgRenderStats.matGroupsPerFrame;
        DX8_DrawMesh(material, matrix, DrawIndexedPass, &entry);
    }
}
