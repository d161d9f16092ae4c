// The Direct3D 8 back end's materials and mesh drawing: a material's layers compiled once into
// pass records (one a layer: the stage ops, blend, alpha test and depth write it needs), the
// fast paths that draw two or three layers in one pass where the device validates them, and
// the drawing of a model's material groups from their device buffers with those passes.
//
// The pass records, the fast path and the pass flags live in a block of the back end's, hung
// on the material's renderer words and released with the material.
#pragma once

#include <cstdint>

struct bzMaterial;
struct bzMaterialEntry;
struct bzModel;
struct bzModelPart;
struct bzM34;
struct bzLump;
struct bzViewport;

// One layer's pass (Direct3D values; 18 words).
struct bzMaterialPass
{
    uint32_t stage; // 0; 1 when a merge puts the layer on the second stage
    uint32_t draw;  // 1: draw after this pass; 0: the next pass goes on in the next stage
    uint32_t colourArg1, colourOp, colourArg2;
    uint32_t alphaArg1, alphaOp, alphaArg2;
    uint32_t blend, alphaTest, alphaRef, depthWrite;
    uint32_t lighting, specular; // specular mode 0, 1 or 2
    uint32_t sourceBlend, blendOp, destBlend;
    uint32_t texCoordMode;
};
static_assert(sizeof(bzMaterialPass) == 72);

// The fast paths (none: every layer a pass). Each number names one routine of the material
// module: BZ_DX8_FAST_TEMP_ADD_SUB runs FastPathTempAddSub, BZ_DX8_FAST_FACTOR_OP
// FastPathFactorOp, and so on in the same order down to FastPathMultiplyAddThird.
enum bzDX8FastPath : int32_t
{
    BZ_DX8_FAST_NONE = 0,
    BZ_DX8_FAST_TEMP_ADD_SUB,
    BZ_DX8_FAST_FACTOR_OP,
    BZ_DX8_FAST_MULTIPLY_ADD,
    BZ_DX8_FAST_ALPHA_ADD_TEXTURE,
    BZ_DX8_FAST_DIFFUSE_ADD_SUB,
    BZ_DX8_FAST_FACTOR_BLEND,
    BZ_DX8_FAST_SPECULAR_ADD,
    BZ_DX8_FAST_SUBTRACT_THIRD,
    BZ_DX8_FAST_MULTIPLY_ADD_THIRD,
};

// A material may hold up to 255 layers, but a material entry keeps per-pass state for eight
// (bzMaterialEntry::displayLists, one a pass for a GL-style back end) and every pass is one more
// draw of the whole mesh: layers past the eighth are not drawn.
constexpr int32_t BZ_DX8_MATERIAL_PASSES = 8;

struct bzDX8MaterialBlock
{
    uint32_t magic;
    uint32_t passFlags; // bit 0: specular or a layer of kind 5
    bzDX8FastPath fastPath;
    bzMaterialPass passes[BZ_DX8_MATERIAL_PASSES];
};

typedef void (*bzDX8PassCallback)(void *argument, int32_t pass);

// The module's state (one record, static storage).
struct bzDX8Mesh
{
    int32_t windingSwapped; // 1 swaps clockwise and counter-clockwise culling
    float tint[4];          // the colour multiplier: the lump tint of the group being drawn
    uint32_t primitives;    // drawn since the last reset, for statistics
    uint32_t vertices;
    uint32_t validateResult; // the last ValidateDevice answer of a fast path
};
extern bzDX8Mesh bzgDX8Mesh;
// Counts a draw's primitives and vertices, here and in the frame's statistics.
void DX8_CountDrawn(uint32_t primitives, uint32_t vertices);
// The time in seconds that scrolling layers move by: under fixed stepping (the replay's fixed
// frame times) the sum of the fixed frame times presented so far (bz_Engine_Now()); else the
// millisecond clock x 0.001.
extern float (*bzgDX8Seconds)();

// The colour multiplier the material constants scale their colour by: four floats (red, green,
// blue, alpha), or null for the default (1, 1, 1, 1).
void DX8_SetColourMultiplier(const float *rgba);

// The back end's block of a material, made on first use (null without memory or material).
bzDX8MaterialBlock *DX8_MaterialBlock(bzMaterial *material);
// Frees the block (the material's release hook).
void DX8_ReleaseMaterialBlock(bzMaterial *material);

// Slot 63.
void DX8_SetDepthTest(bzMaterial *material);
// Slot 65: compiles the passes for change flags 0x02, 0x04, 0x08 or 0x80, the coordinate modes
// for 0x20, then chooses the fast path. 0.
int32_t DX8_SetupMaterial(bzMaterial *material, int32_t changes);
// The fast path the passes allow (kept only when ValidateFastPath gives 0).
bzDX8FastPath ChooseFastPath(bzMaterial *material);
// Runs the fast path once with no callback and asks the device (ValidateDevice): its answer,
// 0 when the device takes it. No placeholder matrix is passed: the fast-path routines read none.
int32_t ValidateFastPath(bzMaterial *material, bzDX8FastPath path);
// Runs a fast path (its routine, FastPathTempAddSub ... FastPathMultiplyAddThird): the layers
// it consumed (0 when it is none).
int32_t RunFastPath(bzMaterial *material, bzDX8FastPath path, bzDX8PassCallback callback,
                    void *argument);

// Slot 80: the passes of the material, the callback once a drawing pass.
void DX8_DrawMesh(bzMaterial *material, const bzM34 *matrix, bzDX8PassCallback callback,
                  void *argument);
// Slot 94.
void DX8_DrawMeshIndexed(bzMaterialEntry *entry, int32_t pass);
// Slot 79.
void DX8_DrawMaterialGroup(bzMaterialEntry *entry, bzMaterial *material, const bzM34 *matrix,
                           bzLump *lump, int32_t clip);
// Slot 87.
void DX8_DrawModelInstance(bzModel *model, const bzM34 *matrix, bzViewport *viewport, bzLump *lump);
// The key's specular mode (bits 2-3, with SPECULARENABLE = the mode, 2 written as 0) and
// lighting bit.
void SetKeyLighting(uint32_t specular, uint32_t lighting);
// The key's vertex-colour use (bits 5-6 of flag byte 0).
void SetKeyColourUse(uint32_t use);
// The key's point-size bit (bit 0 of flag byte 1: the shader writes the point size), with
// POINTSPRITEENABLE and POINTSCALEENABLE set to the same 0 or 1. The size itself is kept: it
// stays the frame constant's (c2.w).
void SetKeyPointSize(uint32_t on);
// The most bones the vertex shader skins (bone bytes 2b and registers c34 + 2b, up to c95).
constexpr int32_t BZ_DX8_DEVICE_BONES = 31;
// For a skinned-model lump posing the part, whose vertices carry bone data and whose skeleton
// has at most 31 bones: the pose's bone constants and the key's skinning bit; 1 then. Else the
// bit is cleared and 0 returned (the part is posed on the processor).
int32_t SetupBoneConstants(bzLump *lump, bzModelPart *part);
// The material colour constants c13-c15 for a layer's alpha. The colour multiplier replaces
// the material's red, green and blue under material flag 0x1 and scales them otherwise; the
// alpha is the one given, never scaled.
void SetMaterialConstants(const bzMaterial *material, float alpha);
