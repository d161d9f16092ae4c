// The Direct3D 8 device the Direct3D back end draws with: the Direct3D object (adapters, modes,
// capabilities, format checks, device creation), the device (reset, present, scenes, clears,
// states, textures, streams, draws, render targets, vs.1.1 vertex shaders with their
// declarations and constants), vertex and index buffers, textures and surfaces,
// reference-counted on pc/PcCom; and the extension-library functions that load and filter
// surfaces, assemble vertex shaders and name error codes. The device draws through OpenGL on
// the engine window, running vertex shaders translated to GLSL.
//
// Every object starts with a pointer to its methods, whose first two are the reference add and
// release of PDComObject; a method takes its object first. Methods that report a status return
// D3D_OK (0) or an error code (D3DERR_*).
//
// Conventions the device keeps: row 0 at the top of every target, texture and surface; depth 0
// (near) to 1 (far); pixel centres on integer coordinates (a quad from -0.5 to size - 0.5 covers
// a target texel for texel); clockwise on screen is front; a colour word is 0xAARRGGBB (bytes
// B, G, R, A in memory); each texture-stage result is clamped to 0..1, stage 0's CURRENT is the
// diffuse colour, TEMP starts at 0, and an alpha DISABLE beside an enabled colour operation
// passes the current alpha on; INCR and DECR stencil operations wrap.
//
// The floating-point control of the back end (single precision, round to nearest) needs
// nothing here: on x86-64 every float operation is rounded to single precision already.
#pragma once

#include "pc/PcCom.h"

#include <cstdint>

// Status codes.
constexpr int32_t D3D_OK = 0;
constexpr int32_t D3DERR_DEVICELOST = static_cast<int32_t>(0x88760868u);
constexpr int32_t D3DERR_DEVICENOTRESET = static_cast<int32_t>(0x88760869u);
constexpr int32_t D3DERR_NOTAVAILABLE = static_cast<int32_t>(0x8876086Au);
constexpr int32_t D3DERR_INVALIDCALL = static_cast<int32_t>(0x8876086Cu);
constexpr int32_t D3DERR_OUTOFVIDEOMEMORY = static_cast<int32_t>(0x8876017Cu);
constexpr int32_t D3DERR_WRONGTEXTUREFORMAT = static_cast<int32_t>(0x88760818u);
constexpr int32_t D3DERR_UNSUPPORTEDTEXTUREOP = static_cast<int32_t>(0x8876081Au);
constexpr int32_t D3DERR_TOOMANYOPERATIONS = static_cast<int32_t>(0x8876081Du);

// The version the Direct3D object is created with.
constexpr uint32_t D3D_SDK_VERSION = 220;

// Device types and behaviour flags of CreateDevice.
enum : uint32_t
{
    D3DDEVTYPE_HAL = 1,
    D3DDEVTYPE_REF = 2,
};
enum : uint32_t
{
    D3DCREATE_MULTITHREADED = 0x4,
    D3DCREATE_PUREDEVICE = 0x10,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
};

// Pixel, depth and index formats (D3DFORMAT).
enum : uint32_t
{
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_R3G3B2 = 27,
    D3DFMT_A8 = 28,
    D3DFMT_A8R3G3B2 = 29,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_G16R16 = 34,
    D3DFMT_A8P8 = 40,
    D3DFMT_P8 = 41,
    D3DFMT_L8 = 50,
    D3DFMT_D32 = 71,
    D3DFMT_D15S1 = 73,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D24X4S4 = 79,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    // Block-compressed formats: their four-character codes.
    D3DFMT_DXT1 = 0x31545844,
    D3DFMT_DXT2 = 0x32545844,
    D3DFMT_DXT3 = 0x33545844,
    D3DFMT_DXT4 = 0x34545844,
    D3DFMT_DXT5 = 0x35545844,
};

// Resource types of CheckDeviceFormat.
enum : uint32_t
{
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// Resource usages, pools and lock flags.
enum : uint32_t
{
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_SOFTWAREPROCESSING = 0x10,
    D3DUSAGE_DYNAMIC = 0x200,
};
enum : uint32_t
{
    D3DPOOL_DEFAULT = 0,
    D3DPOOL_MANAGED = 1,
    D3DPOOL_SYSTEMMEM = 2,
};
enum : uint32_t
{
    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOSYSLOCK = 0x800,
    D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000,
    D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};

// Multisample types, swap effects, presentation flags and intervals.
enum : uint32_t
{
    D3DMULTISAMPLE_NONE = 0,
    D3DSWAPEFFECT_DISCARD = 1,
    D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1,
    D3DPRESENT_INTERVAL_DEFAULT = 0,
    D3DPRESENT_INTERVAL_ONE = 1,
    D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u,
};

// Clear flags.
enum : uint32_t
{
    D3DCLEAR_TARGET = 1,
    D3DCLEAR_ZBUFFER = 2,
    D3DCLEAR_STENCIL = 4,
};

// Render states (below 256).
enum : uint32_t
{
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_ZBIAS = 47,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_CLIPPING = 136,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_POINTSPRITEENABLE = 156,
    D3DRS_POINTSCALEENABLE = 157,
    D3DRS_MULTISAMPLEANTIALIAS = 161,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
};
constexpr uint32_t D3D_RENDER_STATE_COUNT = 256;

// Render-state values.
enum : uint32_t
{
    D3DFILL_WIREFRAME = 2,
    D3DFILL_SOLID = 3,
    D3DSHADE_FLAT = 1,
    D3DSHADE_GOURAUD = 2,
    D3DCULL_NONE = 1,
    D3DCULL_CW = 2,
    D3DCULL_CCW = 3,
    D3DFOG_NONE = 0,
};
enum : uint32_t
{
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
};
enum : uint32_t
{
    D3DBLENDOP_ADD = 1,
    D3DBLENDOP_SUBTRACT = 2,
    D3DBLENDOP_REVSUBTRACT = 3,
};
enum : uint32_t
{
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : uint32_t
{
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCR = 7, // wraps 255 to 0
    D3DSTENCILOP_DECR = 8, // wraps 0 to 255
};
// Bits of COLORWRITEENABLE.
enum : uint32_t
{
    D3DCOLORWRITEENABLE_RED = 1,
    D3DCOLORWRITEENABLE_GREEN = 2,
    D3DCOLORWRITEENABLE_BLUE = 4,
    D3DCOLORWRITEENABLE_ALPHA = 8,
};

// Texture-stage states (below 32), four stages.
enum : uint32_t
{
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MIPMAPLODBIAS = 19, // the bits of a float
    D3DTSS_MAXMIPLEVEL = 20,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
};
constexpr uint32_t D3D_STAGE_STATE_COUNT = 32;
constexpr uint32_t D3D_STAGE_COUNT = 4;

// Stage operations.
enum : uint32_t
{
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_ADD = 7,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_MODULATEALPHA_ADDCOLOR = 18,
    D3DTOP_MULTIPLYADD = 25,
};
// Stage arguments and their modifiers.
enum : uint32_t
{
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SPECULAR = 4,
    D3DTA_TEMP = 5,
    D3DTA_SELECTMASK = 0xF,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};
// Addressing and filters.
enum : uint32_t
{
    D3DTADDRESS_WRAP = 1,
    D3DTADDRESS_MIRROR = 2,
    D3DTADDRESS_CLAMP = 3,
    D3DTADDRESS_BORDER = 4,
    D3DTEXF_NONE = 0,
    D3DTEXF_POINT = 1,
    D3DTEXF_LINEAR = 2,
};

// Primitive types.
enum : uint32_t
{
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Flexible vertex-format bits: the device draws pre-transformed vertices (XYZRHW) with an
// optional diffuse and specular colour and up to four sets of two texture coordinates, in that
// order. A vertex without a diffuse colour is white.
enum : uint32_t
{
    D3DFVF_XYZ = 0x2,
    D3DFVF_XYZRHW = 0x4,
    D3DFVF_XYZB1 = 0x6,
    D3DFVF_XYZB2 = 0x8,
    D3DFVF_XYZB3 = 0xA,
    D3DFVF_XYZB4 = 0xC,
    D3DFVF_POSITION_MASK = 0xE,
    D3DFVF_NORMAL = 0x10,
    D3DFVF_DIFFUSE = 0x40,
    D3DFVF_SPECULAR = 0x80,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
};

// Vertex declarations: a token list of STREAM(0), then REG (input register, type) and SKIP
// (dwords) in vertex order, then END. A vertex is the sum of the items' sizes.
enum : uint32_t
{
    D3DVSDT_FLOAT2 = 1,   // 8 bytes: (x, y, 0, 1)
    D3DVSDT_FLOAT3 = 2,   // 12 bytes: (x, y, z, 1)
    D3DVSDT_D3DCOLOR = 4, // 4 bytes 0xAARRGGBB: (red, green, blue, alpha) / 255
    D3DVSDT_SHORT2 = 6,   // 4 bytes: (x, y, 0, 1), not normalised
    D3DVSDT_SHORT4 = 7,   // 8 bytes, not normalised
};
constexpr uint32_t D3DVSD_STREAM(uint32_t stream)
{
    return 0x20000000u | stream;
}
constexpr uint32_t D3DVSD_REG(uint32_t reg, uint32_t type)
{
    return 0x40000000u | (type << 16) | reg;
}
constexpr uint32_t D3DVSD_SKIP(uint32_t dwords)
{
    return 0x50000000u | (dwords << 16);
}
constexpr uint32_t D3DVSD_END()
{
    return 0xFFFFFFFFu;
}

// Transforms (the projection is stored only: positions reach the device transformed).
enum : uint32_t
{
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
};

// Capability bits the back end reads.
enum : uint32_t
{
    D3DCAPS2_CANRENDERWINDOWED = 0x80000,
    D3DPRASTERCAPS_ANTIALIASEDGES = 0x1000,
    D3DPTEXTURECAPS_ALPHAPALETTE = 0x80,
    D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    D3DPMISCCAPS_BLENDOP = 0x800,
};
// Blend capability bit of a blend factor.
constexpr uint32_t D3DPBLENDCAPS(uint32_t factor)
{
    return 1u << (factor - 1);
}
constexpr uint32_t D3DVS_VERSION(uint32_t major, uint32_t minor)
{
    return 0xFFFE0000u | (major << 8) | minor;
}

constexpr uint32_t D3DADAPTER_DEFAULT = 0;
constexpr uint32_t D3DENUM_NO_WHQL_LEVEL = 2;
constexpr uint32_t D3DBACKBUFFER_TYPE_MONO = 0;

// Records.
struct D3DDISPLAYMODE
{
    uint32_t Width;
    uint32_t Height;
    uint32_t RefreshRate;
    uint32_t Format;
};

struct D3DPRESENT_PARAMETERS
{
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    uint32_t BackBufferFormat;
    uint32_t BackBufferCount;
    uint32_t MultiSampleType;
    uint32_t SwapEffect;
    void *hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    uint32_t AutoDepthStencilFormat;
    uint32_t Flags;
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t FullScreen_PresentationInterval;
};

struct D3DCAPS8
{
    uint32_t DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps2;
    uint32_t PrimitiveMiscCaps;
    uint32_t RasterCaps;
    uint32_t SrcBlendCaps;
    uint32_t DestBlendCaps;
    uint32_t TextureCaps;
    uint32_t MaxTextureWidth;
    uint32_t MaxTextureHeight;
    uint32_t MaxTextureBlendStages;
    uint32_t MaxSimultaneousTextures;
    uint32_t MaxActiveLights;
    uint32_t VertexShaderVersion;
    uint32_t MaxVertexShaderConst;
};

constexpr int32_t D3D_IDENTIFIER_TEXT = 512;
struct D3DADAPTER_IDENTIFIER8
{
    char Driver[D3D_IDENTIFIER_TEXT];
    char Description[D3D_IDENTIFIER_TEXT];
    uint32_t DriverVersionLowPart;
    uint32_t DriverVersionHighPart;
    uint32_t VendorId;
    uint32_t DeviceId;
    uint32_t SubSysId;
    uint32_t Revision;
    uint32_t WHQLLevel;
};

struct D3DRECT
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};
struct D3DPOINT
{
    int32_t x;
    int32_t y;
};

struct D3DVIEWPORT8
{
    uint32_t X;
    uint32_t Y;
    uint32_t Width;
    uint32_t Height;
    float MinZ;
    float MaxZ;
};

struct D3DMATRIX
{
    float m[4][4];
};

struct D3DLOCKED_RECT
{
    int32_t Pitch;
    void *pBits;
};

struct D3DSURFACE_DESC
{
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t Size;
    uint32_t MultiSampleType;
    uint32_t Width;
    uint32_t Height;
};

struct D3DVERTEXBUFFER_DESC
{
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t Size;
    uint32_t FVF;
};

struct D3DINDEXBUFFER_DESC
{
    uint32_t Format;
    uint32_t Type;
    uint32_t Usage;
    uint32_t Pool;
    uint32_t Size;
};

// A palette entry; flags is the entry's alpha.
struct PALETTEENTRY
{
    uint8_t peRed;
    uint8_t peGreen;
    uint8_t peBlue;
    uint8_t peFlags;
};

// The objects. Each is a PDComObject whose methods table begins with the reference pair.
struct IDirect3D8;
struct IDirect3DDevice8;
struct IDirect3DVertexBuffer8;
struct IDirect3DIndexBuffer8;
struct IDirect3DTexture8;
struct IDirect3DSurface8;

struct IDirect3D8Methods
{
    PDComMethods com;
    uint32_t (*GetAdapterCount)(IDirect3D8 *self);
    int32_t (*GetAdapterIdentifier)(IDirect3D8 *self, uint32_t adapter, uint32_t flags,
                                    D3DADAPTER_IDENTIFIER8 *out);
    uint32_t (*GetAdapterModeCount)(IDirect3D8 *self, uint32_t adapter);
    int32_t (*EnumAdapterModes)(IDirect3D8 *self, uint32_t adapter, uint32_t mode,
                                D3DDISPLAYMODE *out);
    int32_t (*GetAdapterDisplayMode)(IDirect3D8 *self, uint32_t adapter, D3DDISPLAYMODE *out);
    // The work area of the adapter's monitor (the desktop less its panels), else the desktop's.
    int32_t (*GetAdapterMonitor)(IDirect3D8 *self, uint32_t adapter, D3DRECT *workArea);
    int32_t (*GetDeviceCaps)(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType,
                             D3DCAPS8 *out);
    int32_t (*CheckDeviceFormat)(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType,
                                 uint32_t adapterFormat, uint32_t usage, uint32_t resourceType,
                                 uint32_t format);
    int32_t (*CheckDeviceMultiSampleType)(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType,
                                          uint32_t format, int32_t windowed, uint32_t samples);
    int32_t (*CheckDepthStencilMatch)(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType,
                                      uint32_t adapterFormat, uint32_t targetFormat,
                                      uint32_t depthFormat);
    int32_t (*CreateDevice)(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType, void *window,
                            uint32_t behaviour, D3DPRESENT_PARAMETERS *parameters,
                            IDirect3DDevice8 **out);
};
struct IDirect3D8
{
    const IDirect3D8Methods *methods;
};

struct IDirect3DDevice8Methods
{
    PDComMethods com;
    int32_t (*TestCooperativeLevel)(IDirect3DDevice8 *self);
    int32_t (*ResourceManagerDiscardBytes)(IDirect3DDevice8 *self, uint32_t bytes);
    int32_t (*GetDeviceCaps)(IDirect3DDevice8 *self, D3DCAPS8 *out);
    int32_t (*GetDisplayMode)(IDirect3DDevice8 *self, D3DDISPLAYMODE *out);
    // Refused (INVALIDCALL) while a default-pool resource lives.
    int32_t (*Reset)(IDirect3DDevice8 *self, D3DPRESENT_PARAMETERS *parameters);
    int32_t (*Present)(IDirect3DDevice8 *self, const D3DRECT *source, const D3DRECT *dest,
                       void *window, const void *dirtyRegion);
    int32_t (*GetBackBuffer)(IDirect3DDevice8 *self, uint32_t index, uint32_t type,
                             IDirect3DSurface8 **out);
    // The last presented frame into an A8R8G8B8 surface of the display's size, at the window's
    // client origin on the screen.
    int32_t (*GetFrontBuffer)(IDirect3DDevice8 *self, IDirect3DSurface8 *dest);
    int32_t (*CreateTexture)(IDirect3DDevice8 *self, uint32_t width, uint32_t height,
                             uint32_t levels, uint32_t usage, uint32_t format, uint32_t pool,
                             IDirect3DTexture8 **out);
    int32_t (*CreateVertexBuffer)(IDirect3DDevice8 *self, uint32_t length, uint32_t usage,
                                  uint32_t fvf, uint32_t pool, IDirect3DVertexBuffer8 **out);
    int32_t (*CreateIndexBuffer)(IDirect3DDevice8 *self, uint32_t length, uint32_t usage,
                                 uint32_t format, uint32_t pool, IDirect3DIndexBuffer8 **out);
    int32_t (*CreateImageSurface)(IDirect3DDevice8 *self, uint32_t width, uint32_t height,
                                  uint32_t format, IDirect3DSurface8 **out);
    // Copies rectangles between surfaces of one format (null rectangles: the whole surface).
    int32_t (*CopyRects)(IDirect3DDevice8 *self, IDirect3DSurface8 *source, const D3DRECT *rects,
                         uint32_t count, IDirect3DSurface8 *dest, const D3DPOINT *points);
    int32_t (*SetRenderTarget)(IDirect3DDevice8 *self, IDirect3DSurface8 *target,
                               IDirect3DSurface8 *depth);
    int32_t (*GetRenderTarget)(IDirect3DDevice8 *self, IDirect3DSurface8 **out);
    int32_t (*GetDepthStencilSurface)(IDirect3DDevice8 *self, IDirect3DSurface8 **out);
    int32_t (*BeginScene)(IDirect3DDevice8 *self);
    int32_t (*EndScene)(IDirect3DDevice8 *self);
    int32_t (*Clear)(IDirect3DDevice8 *self, uint32_t count, const D3DRECT *rects, uint32_t flags,
                     uint32_t colour, float z, uint32_t stencil);
    int32_t (*SetTransform)(IDirect3DDevice8 *self, uint32_t type, const D3DMATRIX *matrix);
    int32_t (*SetViewport)(IDirect3DDevice8 *self, const D3DVIEWPORT8 *viewport);
    int32_t (*GetViewport)(IDirect3DDevice8 *self, D3DVIEWPORT8 *out);
    int32_t (*SetRenderState)(IDirect3DDevice8 *self, uint32_t state, uint32_t value);
    int32_t (*GetRenderState)(IDirect3DDevice8 *self, uint32_t state, uint32_t *out);
    int32_t (*SetTexture)(IDirect3DDevice8 *self, uint32_t stage, IDirect3DTexture8 *texture);
    int32_t (*SetTextureStageState)(IDirect3DDevice8 *self, uint32_t stage, uint32_t state,
                                    uint32_t value);
    int32_t (*GetTextureStageState)(IDirect3DDevice8 *self, uint32_t stage, uint32_t state,
                                    uint32_t *out);
    int32_t (*ValidateDevice)(IDirect3DDevice8 *self, uint32_t *passes);
    int32_t (*SetPaletteEntries)(IDirect3DDevice8 *self, uint32_t palette,
                                 const PALETTEENTRY *entries);
    int32_t (*SetCurrentTexturePalette)(IDirect3DDevice8 *self, uint32_t palette);
    int32_t (*DrawPrimitive)(IDirect3DDevice8 *self, uint32_t type, uint32_t startVertex,
                             uint32_t primitiveCount);
    int32_t (*DrawIndexedPrimitive)(IDirect3DDevice8 *self, uint32_t type, uint32_t minIndex,
                                    uint32_t vertexCount, uint32_t startIndex,
                                    uint32_t primitiveCount);
    // A flexible vertex-format code of pre-transformed vertices (bit 0 clear), or a handle of
    // CreateVertexShader (bit 0 set); 0 binds nothing, and draws are refused until another is.
    int32_t (*SetVertexShader)(IDirect3DDevice8 *self, uint32_t handle);
    // Registers c0-c95, four floats each.
    int32_t (*SetVertexShaderConstant)(IDirect3DDevice8 *self, uint32_t reg, const void *data,
                                       uint32_t count);
    int32_t (*SetStreamSource)(IDirect3DDevice8 *self, uint32_t stream,
                               IDirect3DVertexBuffer8 *buffer, uint32_t stride);
    int32_t (*SetIndices)(IDirect3DDevice8 *self, IDirect3DIndexBuffer8 *buffer,
                          uint32_t baseVertex);
    // A vertex shader of a declaration (stream 0 only; ends with D3DVSD_END) and the tokens of
    // D3DXAssembleShader. INVALIDCALL for a declaration or token list the device cannot run, a
    // shader reading an input the declaration does not give, or usage other than 0.
    int32_t (*CreateVertexShader)(IDirect3DDevice8 *self, const uint32_t *declaration,
                                  const uint32_t *function, uint32_t *handle, uint32_t usage);
    // Deleting the bound shader leaves nothing bound.
    int32_t (*DeleteVertexShader)(IDirect3DDevice8 *self, uint32_t handle);
};
struct IDirect3DDevice8
{
    const IDirect3DDevice8Methods *methods;
};

struct IDirect3DVertexBuffer8Methods
{
    PDComMethods com;
    // size 0 with offset 0 locks the whole buffer.
    int32_t (*Lock)(IDirect3DVertexBuffer8 *self, uint32_t offset, uint32_t size, uint8_t **out,
                    uint32_t flags);
    int32_t (*Unlock)(IDirect3DVertexBuffer8 *self);
    int32_t (*GetDesc)(IDirect3DVertexBuffer8 *self, D3DVERTEXBUFFER_DESC *out);
};
struct IDirect3DVertexBuffer8
{
    const IDirect3DVertexBuffer8Methods *methods;
};

struct IDirect3DIndexBuffer8Methods
{
    PDComMethods com;
    int32_t (*Lock)(IDirect3DIndexBuffer8 *self, uint32_t offset, uint32_t size, uint8_t **out,
                    uint32_t flags);
    int32_t (*Unlock)(IDirect3DIndexBuffer8 *self);
    int32_t (*GetDesc)(IDirect3DIndexBuffer8 *self, D3DINDEXBUFFER_DESC *out);
};
struct IDirect3DIndexBuffer8
{
    const IDirect3DIndexBuffer8Methods *methods;
};

struct IDirect3DTexture8Methods
{
    PDComMethods com;
    uint32_t (*GetLevelCount)(IDirect3DTexture8 *self);
    int32_t (*GetLevelDesc)(IDirect3DTexture8 *self, uint32_t level, D3DSURFACE_DESC *out);
    // The level as a surface; it adds a reference to the texture.
    int32_t (*GetSurfaceLevel)(IDirect3DTexture8 *self, uint32_t level, IDirect3DSurface8 **out);
    // A block-compressed level locks as its blocks (pitch: blocks per row x 8 or 16).
    int32_t (*LockRect)(IDirect3DTexture8 *self, uint32_t level, D3DLOCKED_RECT *out,
                        const D3DRECT *rect, uint32_t flags);
    int32_t (*UnlockRect)(IDirect3DTexture8 *self, uint32_t level);
};
struct IDirect3DTexture8
{
    const IDirect3DTexture8Methods *methods;
};

struct IDirect3DSurface8Methods
{
    PDComMethods com;
    int32_t (*GetDesc)(IDirect3DSurface8 *self, D3DSURFACE_DESC *out);
    int32_t (*LockRect)(IDirect3DSurface8 *self, D3DLOCKED_RECT *out, const D3DRECT *rect,
                        uint32_t flags);
    int32_t (*UnlockRect)(IDirect3DSurface8 *self);
};
struct IDirect3DSurface8
{
    const IDirect3DSurface8Methods *methods;
};

// The library's entry: a new Direct3D object, or null when the version is not 220 or the
// layer was made unavailable. It asks the window system for an OpenGL-capable pixel format
// (with depth and stencil) for the windows made from now on, so it must come before the
// device's window is made.
IDirect3D8 *Direct3DCreate8(uint32_t sdkVersion);
// Makes the library entry fail (0) or work again (1), as a missing library would.
void PD3DSetAvailable(int32_t available);
// Direct3D objects, devices and resources alive now (a test's leak count).
int32_t PD3DLiveObjectCount();

// The extension library.
enum : uint32_t
{
    D3DX_FILTER_NONE = 1,
    D3DX_FILTER_POINT = 2,
    D3DX_FILTER_LINEAR = 3,
    D3DX_FILTER_TRIANGLE = 4,
    D3DX_FILTER_BOX = 5,
};
// Loads a rectangle of one surface into another, converting formats (P8 through its palette,
// colour into DXT1 or DXT5 blocks) and scaling: NONE takes the nearest source pixel,
// TRIANGLE averages each destination pixel's footprint. Palettes and rectangle may be null.
int32_t D3DXLoadSurfaceFromSurface(IDirect3DSurface8 *dest, const PALETTEENTRY *destPalette,
                                   const D3DRECT *destRect, IDirect3DSurface8 *source,
                                   const PALETTEENTRY *sourcePalette, const D3DRECT *sourceRect,
                                   uint32_t filter, uint32_t colourKey);
// Fills the levels below sourceLevel from it by box filtering.
int32_t D3DXFilterTexture(IDirect3DTexture8 *texture, const PALETTEENTRY *palette,
                          uint32_t sourceLevel, uint32_t filter);
// A block of bytes the extension library gives (assembled tokens, error text).
struct ID3DXBuffer;
struct ID3DXBufferMethods
{
    PDComMethods com;
    void *(*GetBufferPointer)(ID3DXBuffer *self);
    uint32_t (*GetBufferSize)(ID3DXBuffer *self);
};
struct ID3DXBuffer
{
    const ID3DXBufferMethods *methods;
};
// Bad shader text.
constexpr int32_t D3DXERR_INVALIDDATA = static_cast<int32_t>(0x88760B59u);
// Assembles vs.1.1 text of length characters into the tokens CreateVertexShader takes
// (*compiled). Bad text gives D3DXERR_INVALIDDATA and, when errors is given, a text naming the
// line ("line 4: unknown register 'r12'"). Flags must be 0; constants, compiled and errors may
// be null (compiled null only checks).
int32_t D3DXAssembleShader(const char *text, uint32_t length, uint32_t flags,
                           ID3DXBuffer **constants, ID3DXBuffer **compiled, ID3DXBuffer **errors);
// A text for a status code.
const char *DXGetErrorDescription8A(int32_t code);
