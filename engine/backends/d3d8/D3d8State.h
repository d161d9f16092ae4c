// The Direct3D 8 back end's mirrors of the device state: render states, texture-stage states
// and stage textures, vertex-shader constants, the stream source and the current vertex shader.
// Every state change of the back end goes through them, so that a value equal to the mirrored
// one never reaches the device. Beside them: the blend kinds built from the device's blend
// capabilities, the supported-texture-format fallback, the engine's vertex-format word with its
// size and flexible-vertex-format code, and the global drawing key that selects the vertex
// shader.
#pragma once

#include "device/ImageRecord.h"
#include "models/ModelAccess.h"
#include "pc/d3d8/D3d8.h"

#include <cstdint>

// Mirror values that mean "not known": the next set always reaches the device.
constexpr uint32_t BZ_DX8_UNKNOWN_RENDER_STATE = 0x12345678u;
constexpr uint32_t BZ_DX8_UNKNOWN_STAGE_STATE = 0x12345675u;
constexpr uint32_t BZ_DX8_UNKNOWN_CONSTANT = 0x7F7FFFFFu;
constexpr uint32_t BZ_DX8_CONSTANT_COUNT = 96;
// A blend operation of this value leaves the blend untouched.
constexpr uint32_t BZ_DX8_KEEP_BLEND = 0x7FFFFFFFu;

// Blend kinds of material layers, sprites and 2-D records.
enum : int32_t
{
    BZ_DX8_BLEND_ALPHA = 0,
    BZ_DX8_BLEND_ADD = 1,      // additive by source alpha
    BZ_DX8_BLEND_MULTIPLY = 2, // multiplying
    BZ_DX8_BLEND_SUBTRACT = 3, // subtractive
    BZ_DX8_BLEND_DARKEN = 4,   // darkening by the inverse source colour
    BZ_DX8_BLEND_ADD_ONE = 5,  // additive, source one
    BZ_DX8_BLEND_KINDS = 6,
};

struct bzDX8BlendKind
{
    uint32_t source;
    uint32_t operation;
    uint32_t dest;
    uint32_t exact; // 1 when the wanted factors are supported, 0 for a substitute
};

// The global drawing key that selects the generated vertex shader. Stage bytes: bits 0-2
// coordinate source, 3 texture matrix, 4 atlas frame, 5 frame from a colour's alpha, 6 scroll,
// 7 coordinates from the next colour item. Flag byte 0: bits 0-1 texture stages used, 2-3
// specular mode, 4 lighting, 5-6 vertex-colour use, 7 alpha from the vertex colour. Flag byte
// 1: bit 0 point size, 1 skinning, 5 shadow extrusion, 6-7 extrusion light kind. Flag byte 2:
// bit 0 alpha cut-off, 1-2 particle mode, 3 alpha forced to zero. Flag byte 3: key only.
struct bzDX8VertexShaderKey
{
    uint8_t stage[4];
    uint8_t flags[4];
    int32_t lightCount;
    uint8_t lightKind[8]; // bits 0-2 kind, bit 3 specular wanted
};

// Bits of the engine's vertex-format word.
enum : uint32_t
{
    BZ_VF_PRETRANSFORMED_MASK = 0x3, // pre-transformed positions (x, y, z, 1/w)
    BZ_VF_POSITION_MASK = 0xC,       // positions (x, y, z)
    BZ_VF_BONE_SHIFT = 4,            // bone data kind, 3 bits
    BZ_VF_NORMAL_SHIFT = 7,          // normals, 2 bits
    BZ_VF_PACKED_NORMALS = 0x200,
    BZ_VF_COLOUR_SHIFT = 10,  // 32-bit colours, 2 bits
    BZ_VF_TEXTURE_SHIFT = 12, // texture-coordinate sets, 3 bits
    BZ_VF_SHORT_TEXTURE = 0x8000,
    BZ_VF_PARTICLE_SHIFT = 16, // particle data kind, 3 bits
};

struct bzDX8VertexShaderRecord;

// The mirrors. RenderStateCache: the value last set of each render state, by its number
// (BZ_DX8_UNKNOWN_RENDER_STATE: not known).
using RenderStateCache = uint32_t[D3D_RENDER_STATE_COUNT];
// TextureStageCache: the texture-stage states of each of the four stages, by number
// (BZ_DX8_UNKNOWN_STAGE_STATE: not known), and the texture bound to each stage (null: none).
struct TextureStageCache
{
    uint32_t states[D3D_STAGE_COUNT][D3D_STAGE_STATE_COUNT];
    IDirect3DTexture8 *textures[D3D_STAGE_COUNT];
};
// ShaderConstantCache: the four words last loaded into each vertex-shader constant register
// c0-c95 (BZ_DX8_UNKNOWN_CONSTANT in all four: not loaded).
using ShaderConstantCache = uint32_t[BZ_DX8_CONSTANT_COUNT][4];

// The mirrors and what they need of the device (one record, static storage).
struct bzDX8State
{
    IDirect3D8 *d3d;
    IDirect3DDevice8 *device; // null while no device exists: every setter does nothing
    uint32_t adapter;
    uint32_t adapterFormat; // the back-buffer format, for format checks
    uint32_t textureCaps;
    int32_t hardwareVertices; // 1 when vertices are processed by the device
    RenderStateCache renderStates;
    TextureStageCache stages;
    ShaderConstantCache constants;
    IDirect3DVertexBuffer8 *stream;
    uint32_t streamStride;
    uint32_t currentShader; // a shader handle or an FVF code; 0 when forgotten
    bzDX8BlendKind blendKinds[BZ_DX8_BLEND_KINDS];
    bzDX8VertexShaderKey key;
};

extern bzDX8State bzgDX8State;

// Render states.
void SetCachedRenderState(uint32_t state, uint32_t value);
// The mirrored value; COLORVERTEX answers the key's vertex-colour bits.
uint32_t GetCachedRenderState(uint32_t state);
void InvalidateRenderStateCache();
// z enable, z write and z function, each through the mirror.
void SetCachedDepthStates(uint32_t enable, uint32_t write, uint32_t function);
// SRCBLEND, BLENDOP and DESTBLEND through the mirror; BZ_DX8_KEEP_BLEND as the operation
// leaves all three untouched.
void SetCachedBlend(uint32_t source, uint32_t operation, uint32_t dest);
// CLIPPING through the mirror.
void SetCachedClipping(uint32_t on);
// The blend of a kind (any value outside 0-5 is kind 0).
void SetBlendKind(int32_t kind);
// The six kinds from the device's source and destination blend capabilities and its
// miscellaneous primitive capabilities (BLENDOP).
void BuildBlendKindTable(uint32_t sourceCaps, uint32_t destCaps, uint32_t primitiveMiscCaps);

// Texture stages.
void SetCachedStageState(uint32_t stage, uint32_t state, uint32_t value);
// Binds an image map's texture (null: none) through the stage's mirror. A palettised texture
// (P8) with a palette loads its palette as palette 0 and makes it current before it is bound.
void SetCachedTexture(uint32_t stage, const bz_IMGMAP *image);
// Binds a texture that belongs to no image map (the screen effects' render targets; null:
// none) through the stage's mirror.
void SetCachedStageTexture(uint32_t stage, IDirect3DTexture8 *texture);
// Unbinds the textures of stages 3 down to 0 and makes every stage state unknown.
void ResetTextureStages();
// COLORARG1, COLOROP, COLORARG2, ALPHAARG1, ALPHAOP, ALPHAARG2, in that order.
void SetStageOps(uint32_t stage, uint32_t colourArg1, uint32_t colourOp, uint32_t colourArg2,
                 uint32_t alphaArg1, uint32_t alphaOp, uint32_t alphaArg2);
// Disables the stage and the next one (below 4), unbinding their textures; the key's stage
// count becomes the stage and its stage bytes from there on are cleared.
void DisableStagesFrom(uint32_t stage);

// Vertex-shader constants.
void ResetShaderConstants();
void SetCachedShaderConstant(uint32_t reg, const uint32_t words[4]);
void SetCachedShaderConstantF(uint32_t reg, float x, float y, float z, float w);
// 1 when any of count registers from first differs from the mirror.
int32_t ShaderConstantsChanged(uint32_t first, uint32_t count, const uint32_t *words);
// Loads count registers with one call when any differs, and mirrors them.
void SetShaderConstants(uint32_t first, uint32_t count, const uint32_t *words);

// Binds the buffer with its stride to the stream only when it differs from the mirror; no
// buffer leaves the stream as it is. Only stream 0 is mirrored (the only one drawn from);
// another stream is always set.
void SetCachedStreamSource(uint32_t stream, IDirect3DVertexBuffer8 *buffer, uint32_t stride);
// Forgets the stream and the current vertex shader (their objects are gone).
void ForgetStreamAndShader();

// Vertex formats (their sizes: VertexFormatSize of models/ModelAccess.h).
uint32_t VertexFormatToFVF(uint32_t format);
// A drawing caller's hint: the shader record it drew with last, and the serial number of the
// shader list that record belongs to. The serial number lets a hint outlive its list (a caller's
// hint stays when the device and its shaders go): a hint of an earlier list is never read.
struct bzDX8ShaderHint
{
    bzDX8VertexShaderRecord *record; // null: no hint yet
    uint32_t list;
};
// Selects the vertex shader of a format (backends/d3d8/D3d8VertexShader). A pre-transformed
// format selects its FVF code (when it differs from the current one) and answers null; any
// other answers the record of the generated shader of the format and the current key, made on
// first use (handle 0 when it could not be made), and binds its handle. A hint whose record is
// of the current list and equal to the key is taken with that one comparison, without a search
// of the list; the hint (when given) then holds the record selected.
bzDX8VertexShaderRecord *SelectVertexShader(uint32_t format, bzDX8ShaderHint *hint);

// The first format of the format's fallback chain the device takes as a texture, or 0.
uint32_t ChooseSupportedTextureFormat(uint32_t format, int32_t noCompression);
// Whether the device takes the format for a resource of the type (D3DRTYPE_TEXTURE for the
// fallback chain) on the current adapter and display format, usage 0.
bool IsTextureFormatSupported(uint32_t format, uint32_t resourceType);

// Bytes a pixel takes in a device format (block formats: 2; unknown codes: 1).
uint32_t BytesPerPixelOfFormat(uint32_t format);
