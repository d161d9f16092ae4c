// The device methods shared by every kind of device: each call is checked, states, bindings and
// references are kept here, and what draws is left to the device's back end.
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Pixels.h"
#include "pc/d3d8/D3d8Shader.h"

#include "pc/PcGL.h"
#include "pc/PcScreen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace
{
// The interface pointer a program holds is the device's own address, so the cast is the whole
// conversion; PD3DStartDevice points the device's methods field at kPD3DDeviceMethods.
PD3DDevice *AsDevice(IDirect3DDevice8 *self)
{
    return reinterpret_cast<PD3DDevice *>(self);
}

// Tells the back end of a call that passed its checks: the recording device logs it and may
// fail it. The device's context is made current only where a call reaches the back end
// (PD3DActiveBackEnd): a call that only keeps a state then leaves the caller's context alone.
int32_t Enter(PD3DDevice *d, const char *format, ...) __attribute__((format(printf, 2, 3)));
// With no call hook in the back end, every call passes and no text is formatted. Otherwise the
// hook's result is returned as it stands, and a nonzero result becomes the method's own result
// through ENTER.
int32_t Enter(PD3DDevice *d, const char *format, ...)
{
    if (!d->backEnd->call)
        return D3D_OK;
    // vsnprintf cuts longer text to 191 characters and always ends it with a terminator, so a long
    // format can't overrun the buffer.
    char text[192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return d->backEnd->call(d, text);
}

// Each method places this after its argument checks and before it changes anything, so a call
// failed by the back end leaves the device untouched. The do/while makes the macro a single
// statement after an if.
#define ENTER(device, ...)                                                                         \
    do                                                                                             \
    {                                                                                              \
        if (const int32_t entered = Enter(device, __VA_ARGS__))                                    \
            return entered;                                                                        \
    } while (0)

// Render states the device knows, with their values at creation and reset.
struct StateDefault
{
    // A D3DRS_ index, used directly as the slot in renderStates and in kStateIndex.known.
    uint32_t state;
    uint32_t value;
};
// Float states such as fog end and density are held as their raw IEEE bits, because the state
// table stores only uint32_t.
constexpr uint32_t kOneBits = 0x3F800000; // 1.0f
// Besides the defaults, this list decides which render states SetRenderState and GetRenderState
// accept, through kStateIndex; a state left out is refused. DefaultStates replaces the ZENABLE
// value here with one taken from the parameters.
const StateDefault kRenderStates[] = {
    {D3DRS_ZENABLE, 1},
    {D3DRS_FILLMODE, D3DFILL_SOLID},
    {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
    {D3DRS_ZWRITEENABLE, 1},
    {D3DRS_ALPHATESTENABLE, 0},
    {D3DRS_SRCBLEND, D3DBLEND_ONE},
    {D3DRS_DESTBLEND, D3DBLEND_ZERO},
    {D3DRS_CULLMODE, D3DCULL_CCW},
    {D3DRS_ZFUNC, D3DCMP_LESSEQUAL},
    {D3DRS_ALPHAREF, 0},
    {D3DRS_ALPHAFUNC, D3DCMP_ALWAYS},
    {D3DRS_ALPHABLENDENABLE, 0},
    {D3DRS_FOGENABLE, 0},
    {D3DRS_SPECULARENABLE, 0},
    {D3DRS_FOGCOLOR, 0},
    {D3DRS_FOGTABLEMODE, D3DFOG_NONE},
    {D3DRS_FOGSTART, 0},
    {D3DRS_FOGEND, kOneBits},
    {D3DRS_FOGDENSITY, kOneBits},
    {D3DRS_ZBIAS, 0},
    {D3DRS_STENCILENABLE, 0},
    {D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILPASS, D3DSTENCILOP_KEEP},
    {D3DRS_STENCILFUNC, D3DCMP_ALWAYS},
    {D3DRS_STENCILREF, 0},
    {D3DRS_STENCILMASK, 0xFFFFFFFF},
    {D3DRS_STENCILWRITEMASK, 0xFFFFFFFF},
    {D3DRS_TEXTUREFACTOR, 0xFFFFFFFF},
    {D3DRS_CLIPPING, 1},
    {D3DRS_FOGVERTEXMODE, D3DFOG_NONE},
    {D3DRS_COLORVERTEX, 1},
    {D3DRS_POINTSPRITEENABLE, 0},
    {D3DRS_POINTSCALEENABLE, 0},
    {D3DRS_MULTISAMPLEANTIALIAS, 1},
    {D3DRS_COLORWRITEENABLE, 0xF},
    {D3DRS_BLENDOP, D3DBLENDOP_ADD},
};
// Fills state slots that no table names. Get calls never return it, because unknown states are
// refused before the read.
constexpr uint32_t kUnknownState = 0xFFFFFFFF;
// The render states' index in kRenderStates, built once.
struct StateIndex
{
    // Nonzero at the index of each listed state. Every state in kRenderStates must be below
    // D3D_RENDER_STATE_COUNT, since it is used as an index here and in renderStates.
    uint8_t known[D3D_RENDER_STATE_COUNT];
    StateIndex()
    {
        std::memset(known, 0, sizeof known);
        for (const StateDefault &d : kRenderStates)
            known[d.state] = 1;
    }
};
// A namespace-scope object, so it is built during static initialisation, before any device method
// can read it.
const StateIndex kStateIndex;

// The sixteen stage states that Set and GetTextureStageState accept; any other index is refused
// before it reaches stageStates.
const uint32_t kStageStates[] = {
    D3DTSS_COLOROP,     D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
    D3DTSS_ALPHAARG1,   D3DTSS_ALPHAARG2, D3DTSS_ADDRESSU,  D3DTSS_ADDRESSV,
    D3DTSS_MAGFILTER,   D3DTSS_MINFILTER, D3DTSS_MIPFILTER, D3DTSS_MIPMAPLODBIAS,
    D3DTSS_MAXMIPLEVEL, D3DTSS_COLORARG0, D3DTSS_ALPHAARG0, D3DTSS_RESULTARG,
};

// A linear scan over the sixteen entries of kStageStates.
bool KnownStageState(uint32_t state)
{
    for (uint32_t s : kStageStates)
        if (s == state)
            return true;
    return false;
}

// The operations accepted for COLOROP and ALPHAOP; any other D3DTOP value is refused by
// SetTextureStageState.
bool KnownOperation(uint32_t op)
{
    switch (op)
    {
    case D3DTOP_DISABLE:
    case D3DTOP_SELECTARG1:
    case D3DTOP_SELECTARG2:
    case D3DTOP_MODULATE:
    case D3DTOP_MODULATE2X:
    case D3DTOP_ADD:
    case D3DTOP_SUBTRACT:
    case D3DTOP_BLENDTEXTUREALPHA:
    case D3DTOP_BLENDFACTORALPHA:
    case D3DTOP_MODULATEALPHA_ADDCOLOR:
    case D3DTOP_MULTIPLYADD: return true;
    default: return false;
    }
}

bool StageValueValid(uint32_t state, uint32_t value)
{
    switch (state)
    {
    case D3DTSS_COLOROP:
    case D3DTSS_ALPHAOP: return KnownOperation(value);
    case D3DTSS_COLORARG0:
    case D3DTSS_COLORARG1:
    case D3DTSS_COLORARG2:
    case D3DTSS_ALPHAARG0:
    case D3DTSS_ALPHAARG1:
    case D3DTSS_ALPHAARG2:
        // Accepts any selector up to D3DTA_TEMP, optionally with D3DTA_COMPLEMENT and/or
        // D3DTA_ALPHAREPLICATE. Any other bit refuses the value, for example a selector past
        // D3DTA_TEMP.
        return (value & D3DTA_SELECTMASK) <= D3DTA_TEMP &&
               (value & ~(D3DTA_SELECTMASK | D3DTA_COMPLEMENT | D3DTA_ALPHAREPLICATE)) == 0;
    // The result goes only to the current register or the temporary one.
    case D3DTSS_RESULTARG: return value == D3DTA_CURRENT || value == D3DTA_TEMP;
    case D3DTSS_ADDRESSU:
    // Relies on the address modes being consecutive from WRAP to BORDER, so every mode between
    // them is accepted.
    case D3DTSS_ADDRESSV: return value >= D3DTADDRESS_WRAP && value <= D3DTADDRESS_BORDER;
    case D3DTSS_MAGFILTER:
    // Only point and linear sampling; anisotropic and other filters are refused.
    case D3DTSS_MINFILTER: return value == D3DTEXF_POINT || value == D3DTEXF_LINEAR;
    // NONE, POINT and LINEAR are the three lowest filter values, so mip filtering may also be off.
    case D3DTSS_MIPFILTER: return value <= D3DTEXF_LINEAR;
    // States with no case here, such as MIPMAPLODBIAS and MAXMIPLEVEL, take any value.
    default: return true;
    }
}

// Any comparison from NEVER through ALWAYS.
bool Compare(uint32_t v)
{
    return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS;
}
// Only these five operations; the saturating and inverting stencil operations are refused.
bool StencilOp(uint32_t v)
{
    return v == D3DSTENCILOP_KEEP || v == D3DSTENCILOP_ZERO || v == D3DSTENCILOP_REPLACE ||
           v == D3DSTENCILOP_INCR || v == D3DSTENCILOP_DECR;
}

// Only enumerated states are range-checked. States with no case, such as the enables, the colours
// and the fog floats, accept any value once kStateIndex has admitted the state.
bool RenderValueValid(uint32_t state, uint32_t value)
{
    switch (state)
    {
    // Point fill mode is refused.
    case D3DRS_FILLMODE: return value == D3DFILL_SOLID || value == D3DFILL_WIREFRAME;
    case D3DRS_SHADEMODE: return value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD;
    case D3DRS_SRCBLEND:
    // Blend factors from ZERO to INVDESTCOLOR; the factors past it are refused.
    case D3DRS_DESTBLEND: return value >= D3DBLEND_ZERO && value <= D3DBLEND_INVDESTCOLOR;
    case D3DRS_CULLMODE: return value >= D3DCULL_NONE && value <= D3DCULL_CCW;
    case D3DRS_ZFUNC:
    case D3DRS_ALPHAFUNC:
    case D3DRS_STENCILFUNC: return Compare(value);
    case D3DRS_ALPHAREF: return value <= 255;
    case D3DRS_STENCILFAIL:
    case D3DRS_STENCILZFAIL:
    case D3DRS_STENCILPASS: return StencilOp(value);
    // ADD through REVSUBTRACT; MIN and MAX are refused.
    case D3DRS_BLENDOP: return value >= D3DBLENDOP_ADD && value <= D3DBLENDOP_REVSUBTRACT;
    // Only the four channel bits may be set.
    case D3DRS_COLORWRITEENABLE: return value <= 0xF;
    default: return true;
    }
}

// Covers the whole current target with depth 0 to 1. It is called whenever the target changes, so
// the viewport can never reach past the new target's edges.
void FullViewport(PD3DDevice *d)
{
    d->viewport = {0, 0, d->target->width, d->target->height, 0.0f, 1.0f};
}

// Runs at creation and after each successful reset, so every state and stage state returns to its
// default value.
void DefaultStates(PD3DDevice *d)
{
    // Filling every slot first means slots no table names hold kUnknownState, not values left from
    // before a reset.
    for (uint32_t &v : d->renderStates)
        v = kUnknownState;
    for (const StateDefault &s : kRenderStates)
        d->renderStates[s.state] = s.value;
    // Depth testing starts on only when the parameters asked for an automatic depth buffer.
    d->renderStates[D3DRS_ZENABLE] = d->params.EnableAutoDepthStencil ? 1 : 0;
    for (uint32_t stage = 0; stage < D3D_STAGE_COUNT; ++stage)
    {
        uint32_t *s = d->stageStates[stage];
        for (uint32_t i = 0; i < D3D_STAGE_STATE_COUNT; ++i)
            s[i] = kUnknownState;
        // Stage 0 modulates the texture by the current colour and takes alpha from the texture;
        // every later stage starts disabled.
        s[D3DTSS_COLOROP] = stage == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        s[D3DTSS_ALPHAOP] = stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        s[D3DTSS_COLORARG1] = s[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        s[D3DTSS_COLORARG2] = s[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        s[D3DTSS_COLORARG0] = s[D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        s[D3DTSS_RESULTARG] = D3DTA_CURRENT;
        s[D3DTSS_ADDRESSU] = s[D3DTSS_ADDRESSV] = D3DTADDRESS_WRAP;
        s[D3DTSS_MAGFILTER] = s[D3DTSS_MINFILTER] = D3DTEXF_POINT;
        s[D3DTSS_MIPFILTER] = D3DTEXF_NONE;
        s[D3DTSS_MIPMAPLODBIAS] = 0;
        s[D3DTSS_MAXMIPLEVEL] = 0;
    }
}

// Drops the device's reference on each bound texture, the stream and the index buffer, and clears
// the slots. Reset and destruction both call it before the surfaces change.
void ReleaseBindings(PD3DDevice *d)
{
    for (PD3DTexture *&t : d->textures)
    {
        PD3DRelease(t ? &t->base : nullptr);
        t = nullptr;
    }
    PD3DRelease(d->stream ? &d->stream->base : nullptr);
    d->stream = nullptr;
    PD3DRelease(d->indices ? &d->indices->base : nullptr);
    d->indices = nullptr;
}

// The back buffer and depth at the size of the parameters, drawn into from now on.
bool ResizeBuffers(PD3DDevice *d)
{
    // The size comes from d->params, so callers store new parameters before calling this.
    const uint32_t w = d->params.BackBufferWidth, h = d->params.BackBufferHeight;
    // The back buffer's copy is laid out for its new format (a reset may change it).
    const uint32_t format = d->backBuffer->base.format;
    // The new format is set before the resize so the surface is laid out for it. On failure the
    // old format is restored, keeping the format consistent with the old bits.
    d->backBuffer->base.format = d->params.BackBufferFormat;
    if (!PD3DResizeSurface(d->backBuffer, w, h))
    {
        d->backBuffer->base.format = format;
        return false;
    }
    // The depth surface is resized to the back buffer's size even when no automatic depth buffer
    // is asked for.
    if (!PD3DResizeSurface(d->depth, w, h))
        return false;
    // D24S8 when no automatic depth is asked for, matching the format PD3DStartDevice creates it
    // with.
    d->depth->base.format =
        d->params.EnableAutoDepthStencil ? d->params.AutoDepthStencilFormat : D3DFMT_D24S8;
    // A render target chosen earlier with SetRenderTarget is released here, and the target returns
    // to the back buffer with a reference of its own.
    PD3DRelease(d->target ? &d->target->base : nullptr);
    d->target = d->backBuffer;
    PD3DAddRef(&d->target->base);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    // Without automatic depth no depth surface is bound, so Clear refuses Z and stencil flags and
    // GetDepthStencilSurface answers NOTAVAILABLE.
    d->targetDepth = d->params.EnableAutoDepthStencil ? d->depth : nullptr;
    PD3DAddRef(d->targetDepth ? &d->targetDepth->base : nullptr);
    FullViewport(d);
    // The back end sizes its own storage only after both surfaces and the viewport are updated. It
    // binds the target only if sizing succeeded.
    if (!PD3DActiveBackEnd(d)->sizeBuffers(d))
        return false;
    PD3DActiveBackEnd(d)->bindTarget(d);
    return true;
}

// Reached only through PD3DDeviceEntry in the method table. The count is not checked against zero.
uint32_t DevAddRef(PDComObject *object)
{
    return ++reinterpret_cast<PD3DDevice *>(object)->refs;
}

// Also undoes a failed PD3DStartDevice, so every release here first checks that its pointer is
// set.
void DestroyDevice(PD3DDevice *d)
{
    // Makes the device's context current first, so back-end work done while resources are released
    // runs on it.
    PD3DActivate(d);
    ReleaseBindings(d);
    // target and targetDepth hold references separate from backBuffer and depth, so each pair is
    // released separately, even when both point to the same surface.
    PD3DRelease(d->target ? &d->target->base : nullptr);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    PD3DRelease(d->backBuffer ? &d->backBuffer->base : nullptr);
    PD3DRelease(d->depth ? &d->depth->base : nullptr);
    // What the program still holds outlives the device, refusing every call but Release.
    PD3DOrphanResources(d);
    PD3DFreeVertexShaders(d);
    delete[] d->scratch;
    // The back end is destroyed last, after every resource that may still call into it is released
    // or orphaned.
    d->backEnd->destroy(d);
    // Matches the PD3DCountObject(1) at the start of PD3DStartDevice.
    PD3DCountObject(-1);
}

// Not a guarded entry: the lock goes with the device.
uint32_t DevRelease(PDComObject *object)
{
    // The outer guard, with no device, takes no lock but raises the thread's call depth. The inner
    // guard's end then gives nothing back, and the caller's context is restored only when the
    // outer guard ends, after DestroyDevice.
    PD3DDevice *d = reinterpret_cast<PD3DDevice *>(object);
    // Gives back the caller's context after the destruction too.
    const PD3DCallGuard call(nullptr);
    {
        // For a multithreaded device this holds the device lock only while the count changes. The
        // scope ends before DestroyDevice, so the lock is not held while the device is torn down.
        const PD3DCallGuard guard(d);
        // A release at zero returns 0 and does not destroy the device again.
        if (d->refs == 0)
            return 0;
        if (--d->refs != 0)
            return d->refs;
    }
    // The last reference went: no other thread may call the device now.
    DestroyDevice(d);
    return 0;
}

int32_t TestCooperativeLevel(IDirect3DDevice8 *self)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    ENTER(d, "TestCooperativeLevel");
    // The back end's answer wins unless it is D3D_OK. Example: after a failed reset the back end
    // answers D3D_OK, and the call returns D3DERR_DEVICENOTRESET because awaitingReset is set.
    const int32_t level = d->backEnd->cooperativeLevel(d);
    return level == D3D_OK && d->awaitingReset ? D3DERR_DEVICENOTRESET : level;
}

// Accepts any byte count and discards nothing; the back end only logs or fails the call.
int32_t ResourceManagerDiscardBytes(IDirect3DDevice8 *self, uint32_t bytes)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "ResourceManagerDiscardBytes %u", bytes);
    return D3D_OK;
}

int32_t DevGetDeviceCaps(IDirect3DDevice8 *self, D3DCAPS8 *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "GetDeviceCaps");
    *out = AsDevice(self)->caps;
    return D3D_OK;
}

int32_t DevGetDisplayMode(IDirect3DDevice8 *self, D3DDISPLAYMODE *out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "GetDisplayMode");
    // Asks the back end directly, without PD3DActiveBackEnd, so the device's context is not made
    // current for this call.
    return AsDevice(self)->backEnd->displayMode(AsDevice(self), out);
}

// The reset of a device once its parameters are taken: its result.
int32_t ResetTo(PD3DDevice *d, const D3DPRESENT_PARAMETERS &p)
{
    // ENTER comes first, so the back end can fail a reset before anything is checked against the
    // device's resources.
    ENTER(d, "Reset %ux%u", p.BackBufferWidth, p.BackBufferHeight);
    // Default-pool resources do not survive a reset: the program must release them first.
    if (PD3DHasDefaultPoolResources(d, &d->backBuffer->base, &d->depth->base))
        return D3DERR_INVALIDCALL;
    // Bindings are dropped before the parameters change. A failed reset therefore leaves nothing
    // bound, and the new parameters stored.
    ReleaseBindings(d);
    d->params = p;
    // Must follow the parameter store, because ResizeBuffers reads size, format and depth choice
    // from d->params.
    if (!ResizeBuffers(d))
        return D3DERR_OUTOFVIDEOMEMORY;
    // States return to their defaults only when the buffers were resized; a failed reset keeps the
    // old states.
    DefaultStates(d);
    return D3D_OK;
}

int32_t Reset(IDirect3DDevice8 *self, D3DPRESENT_PARAMETERS *parameters)
{
    if (!self || !parameters)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    // A copy, so filling in the window size never writes into the program's structure.
    D3DPRESENT_PARAMETERS p = *parameters;
    // A zero width or height takes the window's client size before validation.
    PD3DFillWindowSize(&p);
    // Parameters the device cannot take, or a reset inside a scene, are refused before anything
    // changes: the device stays as it was, working. Were it left not reset, a program recovering
    // it would try the same parameters again and again for ever.
    if (!PD3DParametersValid(&p) || d->inScene)
        return D3DERR_INVALIDCALL;
    // A reset that fails once begun leaves the device not reset: it answers so to the test of its
    // cooperative level and its present answers that it is lost, until a reset succeeds, so that
    // the program, which released what the device does not keep over a reset, finds the failure
    // at its next present and recovers (resets again and makes its resources again).
    const int32_t result = ResetTo(d, p);
    // Set on every outcome of ResetTo and cleared only by a success.
    d->awaitingReset = result != D3D_OK;
    return result;
}

// The source and destination rectangles, window override and dirty region are ignored; the whole
// back buffer is presented.
int32_t Present(IDirect3DDevice8 *self, const D3DRECT *, const D3DRECT *, void *, const void *)
{
    // A present inside a scene is refused before ENTER, so the back end never sees it.
    if (!self || AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "Present");
    // A device not reset presents nothing.
    if (AsDevice(self)->awaitingReset)
        return D3DERR_DEVICELOST;
    return PD3DActiveBackEnd(AsDevice(self))->present(AsDevice(self));
}

int32_t GetBackBuffer(IDirect3DDevice8 *self, uint32_t index, uint32_t type,
                      IDirect3DSurface8 **out)
{
    // Only the first mono back buffer exists.
    if (!self || !out || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "GetBackBuffer %u", index);
    // The caller receives a reference of its own and must release it.
    PD3DAddRef(&AsDevice(self)->backBuffer->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(AsDevice(self)->backBuffer);
    return D3D_OK;
}

int32_t GetFrontBuffer(IDirect3DDevice8 *self, IDirect3DSurface8 *dest)
{
    if (!self || !dest)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    PD3DSurface *s = reinterpret_cast<PD3DSurface *>(dest);
    // The destination must be an unlocked image surface of this device in A8R8G8B8, because the
    // loop below writes four bytes per pixel into its bits.
    if (s->base.device != d || s->role != PD3D_SURFACE_IMAGE || s->base.format != D3DFMT_A8R8G8B8 ||
        s->locked)
        return D3DERR_INVALIDCALL;
    // The back buffer's size is used, not the current render target's.
    const uint32_t w = d->backBuffer->width, h = d->backBuffer->height;
    ENTER(d, "GetFrontBuffer");
    // The scratch buffer grows to four bytes for each back-buffer pixel and is kept for later
    // calls. The size is computed in 64 bits.
    if (!PD3DEnsureScratch(d, uint64_t(w) * h * 4) ||
        !PD3DActiveBackEnd(d)->readFront(d, d->scratch))
        return D3DERR_OUTOFVIDEOMEMORY;
    int32_t left = 0, top = 0;
    // The surface stands for the screen. Back-buffer pixel (0,0) lands at the client area's screen
    // origin; for example, left=100 and top=50 put it at surface (100,50).
    PDClientToScreen(&left, &top);
    // Everything outside the window's image stays zero.
    std::memset(s->bits, 0, s->bytes);
    for (uint32_t y = 0; y < h; ++y)
    {
        const int64_t sy = int64_t(top) + y;
        // Rows and columns that fall off the surface, including those at negative screen
        // positions, are skipped one by one rather than clipped up front.
        if (sy < 0 || sy >= int64_t(s->height))
            continue;
        for (uint32_t x = 0; x < w; ++x)
        {
            const int64_t sx = int64_t(left) + x;
            if (sx < 0 || sx >= int64_t(s->width))
                continue;
            const uint8_t *from = d->scratch + (uint64_t(y) * w + x) * 4;
            uint8_t *to = s->bits + uint64_t(sy) * s->pitch + uint64_t(sx) * 4;
            // Swaps the first and third bytes, moving each pixel from scratch's order into the
            // blue, green, red, alpha byte order of A8R8G8B8 in memory.
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            // Alpha is always opaque, whatever the back end read.
            to[3] = 255;
        }
    }
    return D3D_OK;
}

int32_t CreateTexture(IDirect3DDevice8 *self, uint32_t width, uint32_t height, uint32_t levels,
                      uint32_t usage, uint32_t format, uint32_t pool, IDirect3DTexture8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Sizes from 1 to 4096. The only allowed usage is RENDERTARGET, the back end must take the
    // format, the pool must be default or managed, and a render target must be in the default
    // pool.
    if (!self || width == 0 || height == 0 || width > 4096 || height > 4096 ||
        (usage & ~D3DUSAGE_RENDERTARGET) != 0 ||
        !AsDevice(self)->backEnd->textureFormat(AsDevice(self), format, usage) ||
        (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED) ||
        ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CreateTexture %ux%u %u 0x%x %u %u", width, height, levels, usage, format,
          pool);
    const uint32_t full = PD3DFullChain(width, height);
    // Zero levels, or more than the full chain holds, means the full chain.
    if (levels == 0 || levels > full)
        levels = full;
    // A render target gets one level whatever was asked.
    if ((usage & D3DUSAGE_RENDERTARGET) && levels != 1)
        levels = 1;
    PD3DDevice *d = AsDevice(self);
    PD3DTexture *t = PD3DNewTexture(width, height, levels, usage, format, pool);
    if (!t)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Linked before the back end is asked, so the release on failure removes the texture through
    // the device's usual path.
    PD3DLink(d, &t->base);
    if (!PD3DActiveBackEnd(d)->makeTexture(d, t))
    {
        PD3DRelease(&t->base);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // Each level is uploaded once, so the back end starts from the texture's initial bits.
    for (uint32_t i = 0; i < levels; ++i)
        PD3DActiveBackEnd(d)->upload(d, t, i);
    *out = reinterpret_cast<IDirect3DTexture8 *>(t);
    return D3D_OK;
}

bool BufferArgsValid(uint32_t length, uint32_t usage, uint32_t pool)
{
    const uint32_t known = D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC | D3DUSAGE_SOFTWAREPROCESSING;
    // The length must be 1 to 0x7FFFFFFF bytes. Usage may hold only the three listed bits, and the
    // pool must be default, managed or system memory. DYNAMIC with MANAGED is refused.
    return length > 0 && length <= 0x7FFFFFFF && (usage & ~known) == 0 &&
           (pool == D3DPOOL_DEFAULT || pool == D3DPOOL_MANAGED || pool == D3DPOOL_SYSTEMMEM) &&
           !((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED);
}

int32_t CreateVertexBuffer(IDirect3DDevice8 *self, uint32_t length, uint32_t usage, uint32_t fvf,
                           uint32_t pool, IDirect3DVertexBuffer8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || !BufferArgsValid(length, usage, pool))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CreateVertexBuffer %u 0x%x 0x%x %u", length, usage, fvf, pool);
    // The FVF is stored unchecked; vertex layouts are checked at draw time by StreamReady. No
    // back-end object is made here, and draws read the buffer's bits.
    PD3DBuffer *b =
        PD3DNewBuffer(PD3D_KIND_VERTEX_BUFFER, length, usage, D3DFMT_UNKNOWN, fvf, pool);
    if (!b)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(AsDevice(self), &b->base);
    *out = reinterpret_cast<IDirect3DVertexBuffer8 *>(b);
    return D3D_OK;
}

int32_t CreateIndexBuffer(IDirect3DDevice8 *self, uint32_t length, uint32_t usage, uint32_t format,
                          uint32_t pool, IDirect3DIndexBuffer8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only 16-bit indices; the draw code reads each index as two little-endian bytes.
    if (!self || !BufferArgsValid(length, usage, pool) || format != D3DFMT_INDEX16)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CreateIndexBuffer %u 0x%x %u %u", length, usage, format, pool);
    PD3DBuffer *b = PD3DNewBuffer(PD3D_KIND_INDEX_BUFFER, length, usage, format, 0, pool);
    if (!b)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(AsDevice(self), &b->base);
    *out = reinterpret_cast<IDirect3DIndexBuffer8 *>(b);
    return D3D_OK;
}

// Formats CreateImageSurface accepts; depth formats and anything else are refused.
bool ImageFormat(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8:
    case D3DFMT_DXT1:
    case D3DFMT_DXT3:
    case D3DFMT_DXT5: return true;
    default: return false;
    }
}

int32_t CreateImageSurface(IDirect3DDevice8 *self, uint32_t width, uint32_t height, uint32_t format,
                           IDirect3DSurface8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!self || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        !ImageFormat(format))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CreateImageSurface %ux%u %u", width, height, format);
    // Image surfaces always live in system memory, with no usage bits, so SetRenderTarget can
    // never bind one.
    PD3DSurface *s =
        PD3DNewSurface(PD3D_SURFACE_IMAGE, width, height, format, 0, D3DPOOL_SYSTEMMEM);
    if (!s)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DLink(AsDevice(self), &s->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(s);
    return D3D_OK;
}

int32_t CopyRects(IDirect3DDevice8 *self, IDirect3DSurface8 *source, const D3DRECT *rects,
                  uint32_t count, IDirect3DSurface8 *dest, const D3DPOINT *points)
{
    // A null rectangle list is allowed only with a count of zero, which copies the whole source.
    if (!self || !source || !dest || source == dest || (count > 0 && !rects))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CopyRects %u", count);
    PD3DDevice *d = AsDevice(self);
    PD3DSurface *from = reinterpret_cast<PD3DSurface *>(source);
    PD3DSurface *to = reinterpret_cast<PD3DSurface *>(dest);
    // Both surfaces must belong to this device and share a format, neither may be depth or locked,
    // and the destination may not be the back buffer or a render target.
    if (from->base.device != d || to->base.device != d || from->base.format != to->base.format ||
        from->role == PD3D_SURFACE_DEPTH || to->role == PD3D_SURFACE_DEPTH ||
        to->role == PD3D_SURFACE_BACK_BUFFER || (to->base.usage & D3DUSAGE_RENDERTARGET) ||
        from->locked || to->locked)
        return D3DERR_INVALIDCALL;
    const D3DRECT whole = {0, 0, int32_t(from->width), int32_t(from->height)};
    // A count of zero copies one rectangle, the whole source, to its own position unless points[0]
    // moves it.
    const uint32_t n = count ? count : 1;
    const bool blocks = PD3DIsBlockFormat(from->base.format);
    // Block formats are copied in 4x4 blocks, 8 bytes each for DXT1 and 16 for DXT3/DXT5.
    const uint32_t unit = blocks ? 4 : 1;
    const uint32_t unitBytes =
        blocks ? (from->base.format == D3DFMT_DXT1 ? 8 : 16) : PD3DPixelBytes(from->base.format);
    // Check every rectangle before copying any.
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DRECT &r = count ? rects[i] : whole;
        // Held in 64 bits, so adding a rectangle's width to a destination point can't wrap.
        const int64_t x = points ? points[i].x : r.left, y = points ? points[i].y : r.top;
        if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top ||
            uint32_t(r.right) > from->width || uint32_t(r.bottom) > from->height || x < 0 ||
            y < 0 || x + (r.right - r.left) > to->width || y + (r.bottom - r.top) > to->height)
            return D3DERR_INVALIDCALL;
        // Block copies must start on block boundaries; ends need not, and are rounded up to whole
        // blocks below.
        if (blocks && (r.left % 4 || r.top % 4 || x % 4 || y % 4))
            return D3DERR_INVALIDCALL;
    }
    // The contents of a render target live in the back end, so they are read into the surface's
    // bits before any row is copied.
    if (from->role == PD3D_SURFACE_BACK_BUFFER || (from->base.usage & D3DUSAGE_RENDERTARGET))
        PD3DActiveBackEnd(d)->readBack(d, from);
    for (uint32_t i = 0; i < n; ++i)
    {
        const D3DRECT &r = count ? rects[i] : whole;
        const uint32_t x = uint32_t(points ? points[i].x : r.left);
        const uint32_t y = uint32_t(points ? points[i].y : r.top);
        // Columns and rows counted in units, rounded up. Example: DXT5 rectangle (0,0)-(10,6)
        // gives cols=(10+3)/4=3 and rows=(6+3)/4=2, so each row copies 3*16=48 bytes.
        const uint32_t cols = (uint32_t(r.right - r.left) + unit - 1) / unit;
        const uint32_t rows = (uint32_t(r.bottom - r.top) + unit - 1) / unit;
        for (uint32_t row = 0; row < rows; ++row)
            std::memcpy(to->bits + uint64_t(y / unit + row) * to->pitch +
                            uint64_t(x / unit) * unitBytes,
                        from->bits + uint64_t(r.top / unit + row) * from->pitch +
                            uint64_t(r.left / unit) * unitBytes,
                        uint64_t(cols) * unitBytes);
    }
    PD3DSurfaceChanged(to);
    return D3D_OK;
}

int32_t SetRenderTarget(IDirect3DDevice8 *self, IDirect3DSurface8 *target, IDirect3DSurface8 *depth)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetRenderTarget %p %p", static_cast<void *>(target),
          static_cast<void *>(depth));
    PD3DDevice *d = AsDevice(self);
    // A null target keeps the current one, so the call can change only the depth surface.
    PD3DSurface *t = target ? reinterpret_cast<PD3DSurface *>(target) : d->target;
    // A null depth unbinds depth, so later Z and stencil clears are refused.
    PD3DSurface *z = reinterpret_cast<PD3DSurface *>(depth);
    if (t->base.device != d ||
        !(t->role == PD3D_SURFACE_BACK_BUFFER || (t->base.usage & D3DUSAGE_RENDERTARGET)))
        return D3DERR_INVALIDCALL;
    // Only the device's own depth surface may be bound, and only when it is at least as large as
    // the target.
    if (z && (z != d->depth || t->width > z->width || t->height > z->height))
        return D3DERR_INVALIDCALL;
    // References are added before the old ones are released, so setting the same surface again
    // never drops its count to zero in between.
    PD3DAddRef(&t->base);
    PD3DAddRef(z ? &z->base : nullptr);
    PD3DRelease(&d->target->base);
    PD3DRelease(d->targetDepth ? &d->targetDepth->base : nullptr);
    d->target = t;
    d->targetDepth = z;
    PD3DActiveBackEnd(d)->bindTarget(d);
    // After every target change the viewport covers the whole new target.
    FullViewport(d);
    return D3D_OK;
}

int32_t GetRenderTarget(IDirect3DDevice8 *self, IDirect3DSurface8 **out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "GetRenderTarget");
    // The caller receives a reference of its own and must release it.
    PD3DAddRef(&AsDevice(self)->target->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(AsDevice(self)->target);
    return D3D_OK;
}

int32_t GetDepthStencilSurface(IDirect3DDevice8 *self, IDirect3DSurface8 **out)
{
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "GetDepthStencilSurface");
    *out = nullptr;
    PD3DSurface *z = AsDevice(self)->targetDepth;
    if (!z)
        return D3DERR_NOTAVAILABLE;
    PD3DAddRef(&z->base);
    *out = reinterpret_cast<IDirect3DSurface8 *>(z);
    return D3D_OK;
}

int32_t BeginScene(IDirect3DDevice8 *self)
{
    // Scenes do not nest. Present and Reset are refused while one is open.
    if (!self || AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "BeginScene");
    AsDevice(self)->inScene = 1;
    return D3D_OK;
}

int32_t EndScene(IDirect3DDevice8 *self)
{
    if (!self || !AsDevice(self)->inScene)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "EndScene");
    // The scene is closed before the back end is told, so the flag is clear even if the back end
    // call fails.
    AsDevice(self)->inScene = 0;
    PD3DActiveBackEnd(AsDevice(self))->endScene(AsDevice(self));
    return D3D_OK;
}

int32_t Clear(IDirect3DDevice8 *self, uint32_t count, const D3DRECT *rects, uint32_t flags,
              uint32_t colour, float z, uint32_t stencil)
{
    const uint32_t known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    // Only the three known flags, with at least one set. The negated comparison also refuses a NaN
    // z.
    if (!self || flags == 0 || (flags & ~known) || (count > 0 && !rects) || !(z >= 0.0f) ||
        z > 1.0f)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    // Z or stencil clears need a bound depth surface.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !d->targetDepth)
        return D3DERR_INVALIDCALL;
    ENTER(d, "Clear %u 0x%x 0x%08x %g %u", count, flags, colour, double(z), stencil);
    const D3DVIEWPORT8 &v = d->viewport;
    // Each rectangle is intersected with the viewport, and empty results are skipped. Example:
    // viewport (0,0,640,480) and rectangle (600,400,700,500) clear (600,400,640,480). A count of
    // zero clears the viewport itself.
    for (uint32_t i = 0; i < (count ? count : 1); ++i)
    {
        // Computed in 64 bits, so X+Width can't wrap.
        int64_t left = v.X, top = v.Y, right = int64_t(v.X) + v.Width,
                bottom = int64_t(v.Y) + v.Height;
        if (count)
        {
            left = rects[i].left > left ? rects[i].left : left;
            top = rects[i].top > top ? rects[i].top : top;
            right = rects[i].right < right ? rects[i].right : right;
            bottom = rects[i].bottom < bottom ? rects[i].bottom : bottom;
        }
        if (right <= left || bottom <= top)
            continue;
        const D3DRECT area = {int32_t(left), int32_t(top), int32_t(right), int32_t(bottom)};
        PD3DActiveBackEnd(d)->clear(d, area, flags, colour, z, stencil);
    }
    return D3D_OK;
}

int32_t SetTransform(IDirect3DDevice8 *self, uint32_t type, const D3DMATRIX *matrix)
{
    // Only the projection, the view and type 256 are accepted. Only the projection is stored; the
    // others are checked and dropped.
    if (!self || !matrix || (type != D3DTS_PROJECTION && type != D3DTS_VIEW && type != 256))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetTransform %u", type);
    // Positions reach the device transformed: the matrices are kept, not used.
    if (type == D3DTS_PROJECTION)
        AsDevice(self)->projection = *matrix;
    return D3D_OK;
}

int32_t SetViewport(IDirect3DDevice8 *self, const D3DVIEWPORT8 *viewport)
{
    if (!self || !viewport)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetViewport %u %u %u %u", viewport->X, viewport->Y, viewport->Width,
          viewport->Height);
    PD3DDevice *d = AsDevice(self);
    const D3DVIEWPORT8 &v = *viewport;
    // The viewport must be nonempty and lie within the current target, with 0 ≤ MinZ ≤ MaxZ ≤ 1; a
    // NaN fails the negated tests. The sums are taken in 64 bits so a large X can't wrap.
    if (v.Width == 0 || v.Height == 0 || uint64_t(v.X) + v.Width > d->target->width ||
        uint64_t(v.Y) + v.Height > d->target->height || !(v.MinZ >= 0.0f) || !(v.MaxZ <= 1.0f) ||
        v.MinZ > v.MaxZ)
        return D3DERR_INVALIDCALL;
    d->viewport = v;
    return D3D_OK;
}

int32_t GetViewport(IDirect3DDevice8 *self, D3DVIEWPORT8 *out)
{
    // Get calls skip ENTER, so the back end neither logs nor fails them.
    if (!self || !out)
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->viewport;
    return D3D_OK;
}

int32_t SetRenderState(IDirect3DDevice8 *self, uint32_t state, uint32_t value)
{
    // Only states listed in kRenderStates are accepted; the bound check comes first, so known[] is
    // never read out of range.
    if (!self || state >= D3D_RENDER_STATE_COUNT || !kStateIndex.known[state] ||
        !RenderValueValid(state, value))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetRenderState %u 0x%x", state, value);
    AsDevice(self)->renderStates[state] = value;
    return D3D_OK;
}

int32_t GetRenderState(IDirect3DDevice8 *self, uint32_t state, uint32_t *out)
{
    // The same known-state check as the setter, so kUnknownState is never returned.
    if (!self || !out || state >= D3D_RENDER_STATE_COUNT || !kStateIndex.known[state])
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->renderStates[state];
    return D3D_OK;
}

int32_t SetTexture(IDirect3DDevice8 *self, uint32_t stage, IDirect3DTexture8 *texture)
{
    if (!self || stage >= D3D_STAGE_COUNT)
        return D3DERR_INVALIDCALL;
    // ENTER runs before the texture's device is checked, so the back end also sees calls refused
    // for a foreign texture.
    ENTER(AsDevice(self), "SetTexture %u %p", stage, static_cast<void *>(texture));
    PD3DDevice *d = AsDevice(self);
    PD3DTexture *t = reinterpret_cast<PD3DTexture *>(texture);
    // A null texture unbinds the stage.
    if (t && t->base.device != d)
        return D3DERR_INVALIDCALL;
    // A bound texture is held by the device until it is unbound.
    PD3DAddRef(t ? &t->base : nullptr);
    PD3DRelease(d->textures[stage] ? &d->textures[stage]->base : nullptr);
    d->textures[stage] = t;
    return D3D_OK;
}

int32_t SetTextureStageState(IDirect3DDevice8 *self, uint32_t stage, uint32_t state, uint32_t value)
{
    // The stage, the state index and its value are all checked before ENTER, so stageStates is
    // only indexed within range.
    if (!self || stage >= D3D_STAGE_COUNT || !KnownStageState(state) ||
        !StageValueValid(state, value))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetTextureStageState %u %u 0x%x", stage, state, value);
    AsDevice(self)->stageStates[stage][state] = value;
    return D3D_OK;
}

int32_t GetTextureStageState(IDirect3DDevice8 *self, uint32_t stage, uint32_t state, uint32_t *out)
{
    if (!self || !out || stage >= D3D_STAGE_COUNT || !KnownStageState(state))
        return D3DERR_INVALIDCALL;
    *out = AsDevice(self)->stageStates[stage][state];
    return D3D_OK;
}

// Every stage set the device takes it draws in one pass.
int32_t ValidateDevice(IDirect3DDevice8 *self, uint32_t *passes)
{
    if (!self || !passes)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "ValidateDevice");
    *passes = 1;
    return D3D_OK;
}

// Palettised textures are refused, so palettes are kept only.
int32_t SetPaletteEntries(IDirect3DDevice8 *self, uint32_t palette, const PALETTEENTRY *entries)
{
    if (!self || !entries || palette != 0)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetPaletteEntries %u", palette);
    // Copies the device's whole palette, so entries must hold at least that many bytes.
    std::memcpy(AsDevice(self)->palette, entries, sizeof AsDevice(self)->palette);
    return D3D_OK;
}

int32_t SetCurrentTexturePalette(IDirect3DDevice8 *self, uint32_t palette)
{
    // Only palette 0 exists; the call changes nothing.
    if (!self || palette != 0)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetCurrentTexturePalette %u", palette);
    return D3D_OK;
}

bool Layout(uint32_t fvf, PD3DVertexLayout *out)
{
    // Only pre-transformed XYZRHW vertices with diffuse, specular and texture coordinates are
    // accepted; normals and any other FVF bit are refused.
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZRHW || (fvf & D3DFVF_NORMAL) ||
        (fvf & ~(D3DFVF_POSITION_MASK | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEXCOUNT_MASK)))
        return false;
    // Four floats of position take the first 16 bytes. Diffuse and specular follow at 4 bytes
    // each, then the texture coordinate sets at two floats each. Example: XYZRHW|DIFFUSE|TEX1
    // gives diffuse 16, tex 20 and size 28.
    uint32_t offset = 16;
    out->diffuse = out->specular = -1;
    if (fvf & D3DFVF_DIFFUSE)
        out->diffuse = int32_t(offset), offset += 4;
    if (fvf & D3DFVF_SPECULAR)
        out->specular = int32_t(offset), offset += 4;
    out->tex = offset;
    // Pre-transformed layouts never carry fog or point size.
    out->fog = -1;
    out->pointSize = -1;
    out->texSets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (out->texSets > 8)
        return false;
    out->size = offset + 8 * out->texSets;
    return true;
}

int32_t SetVertexShader(IDirect3DDevice8 *self, uint32_t handle)
{
    PD3DVertexLayout layout;
    // A shader handle must name a shader of this device, and any other nonzero handle must be an
    // FVF that Layout accepts. Zero is allowed, but draws then fail in StreamReady, because Layout
    // refuses it.
    if (!self || (handle != 0 && !(PD3DIsShaderHandle(handle)
                                       ? PD3DFindVertexShader(AsDevice(self), handle) != nullptr
                                       : Layout(handle, &layout))))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetVertexShader 0x%x", handle);
    AsDevice(self)->fvf = handle;
    return D3D_OK;
}

int32_t CreateVertexShader(IDirect3DDevice8 *self, const uint32_t *declaration,
                           const uint32_t *function, uint32_t *handle, uint32_t usage)
{
    // Usage must be zero.
    if (!self || !declaration || !function || !handle || usage != 0)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "CreateVertexShader");
    return PD3DCreateVertexShader(AsDevice(self), declaration, function, handle);
}

int32_t DeleteVertexShader(IDirect3DDevice8 *self, uint32_t handle)
{
    if (!self || !PD3DFindVertexShader(AsDevice(self), handle))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "DeleteVertexShader 0x%x", handle);
    PD3DDeleteVertexShader(AsDevice(self), handle);
    // Deleting the bound shader leaves no vertex format bound.
    if (AsDevice(self)->fvf == handle)
        AsDevice(self)->fvf = 0;
    return D3D_OK;
}

int32_t SetVertexShaderConstant(IDirect3DDevice8 *self, uint32_t reg, const void *data,
                                uint32_t count)
{
    // Ninety-six registers of 16 bytes each; reg+count is summed in 64 bits so it can't wrap past
    // the limit.
    if (!self || !data || uint64_t(reg) + count > 96)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetVertexShaderConstant %u %u", reg, count);
    std::memcpy(AsDevice(self)->constants[reg], data, uint64_t(count) * 16);
    // Bumped on every successful set, even one with a count of zero.
    ++AsDevice(self)->constantsSerial;
    return D3D_OK;
}

int32_t SetStreamSource(IDirect3DDevice8 *self, uint32_t stream, IDirect3DVertexBuffer8 *buffer,
                        uint32_t stride)
{
    // Only stream 0. A buffer needs a stride from 1 to 1024 bytes; a null buffer unbinds the
    // stream and its stride becomes 0.
    if (!self || stream != 0 || (buffer && (stride == 0 || stride > 1024)))
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetStreamSource %u %p %u", stream, static_cast<void *>(buffer), stride);
    PD3DDevice *d = AsDevice(self);
    PD3DBuffer *b = reinterpret_cast<PD3DBuffer *>(buffer);
    if (b && b->base.device != d)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(b ? &b->base : nullptr);
    PD3DRelease(d->stream ? &d->stream->base : nullptr);
    d->stream = b;
    d->stride = b ? stride : 0;
    return D3D_OK;
}

int32_t SetIndices(IDirect3DDevice8 *self, IDirect3DIndexBuffer8 *buffer, uint32_t baseVertex)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    ENTER(AsDevice(self), "SetIndices %p %u", static_cast<void *>(buffer), baseVertex);
    PD3DDevice *d = AsDevice(self);
    PD3DBuffer *b = reinterpret_cast<PD3DBuffer *>(buffer);
    if (b && b->base.device != d)
        return D3DERR_INVALIDCALL;
    PD3DAddRef(b ? &b->base : nullptr);
    PD3DRelease(d->indices ? &d->indices->base : nullptr);
    d->indices = b;
    // Added to every index at draw time, and part of DrawIndexedPrimitive's range check.
    d->baseVertex = baseVertex;
    return D3D_OK;
}

bool VertexCount(uint32_t type, uint32_t primitives, uint64_t *out)
{
    // Widened to 64 bits, so 3*n can't overflow. Example: a triangle strip of 10 primitives needs
    // 12 vertices.
    const uint64_t n = primitives;
    switch (type)
    {
    case D3DPT_POINTLIST: *out = n; return true;
    case D3DPT_LINELIST: *out = 2 * n; return true;
    case D3DPT_LINESTRIP: *out = n + 1; return true;
    case D3DPT_TRIANGLELIST: *out = 3 * n; return true;
    case D3DPT_TRIANGLESTRIP: *out = n + 2; return true;
    case D3DPT_TRIANGLEFAN: *out = n + 2; return true;
    default: return false;
    }
}

// Checks a draw's stream: the vertex layout fits the stride; a shader's declaration covers a
// vertex exactly. *shader is the bound shader, or null for pre-transformed vertices.
bool StreamReady(const PD3DDevice *d, PD3DVertexLayout *layout, PD3DVertexShader **shader)
{
    // Draws need an open scene and a bound stream whose buffer still has a device.
    if (!d->inScene || !d->stream || !d->stream->base.device)
        return false;
    *shader = nullptr;
    if (PD3DIsShaderHandle(d->fvf))
    {
        *shader = PD3DFindVertexShader(d, d->fvf);
        // A shader draw needs the shader's declared vertex size to equal the stream stride
        // exactly.
        return *shader && PD3DVertexShaderStride(*shader) == d->stride;
    }
    // The stride is set before Layout fills the rest; a layout smaller than the stride is allowed,
    // and the extra bytes are skipped.
    layout->stride = d->stride;
    return Layout(d->fvf, layout) && layout->size <= d->stride;
}

// Draws count vertices from first (relative to vertices), through the bound shader if any.
int32_t DrawVertices(PD3DDevice *d, PD3DVertexShader *shader, const PD3DVertexLayout &fvfLayout,
                     const uint8_t *vertices, uint32_t shadedCount, uint32_t type, uint32_t count,
                     const uint8_t *indices)
{
    if (!shader)
    {
        PD3DActiveBackEnd(d)->draw(d, fvfLayout, vertices, type, count, indices);
        return D3D_OK;
    }
    // The back end's own shader path is tried first, unless the interpreter is in use. If that
    // path is missing or declines, the vertices are shaded on the CPU and drawn like
    // pre-transformed ones.
    if (!PD3DShaderInterpreterUsed() && d->backEnd->drawShader &&
        PD3DActiveBackEnd(d)->drawShader(d, shader, vertices, type, count, indices))
        return D3D_OK;
    PD3DVertexLayout layout;
    // Shades shadedCount vertices from vertices and returns them with the layout the shader
    // produces; count and indices then refer to the shaded copy.
    const uint8_t *shaded = PD3DShadeVertices(d, shader, vertices, d->stride, shadedCount, &layout);
    if (!shaded)
        return D3DERR_OUTOFVIDEOMEMORY;
    PD3DActiveBackEnd(d)->draw(d, layout, shaded, type, count, indices);
    return D3D_OK;
}

int32_t DrawPrimitive(IDirect3DDevice8 *self, uint32_t type, uint32_t startVertex,
                      uint32_t primitiveCount)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    PD3DVertexLayout layout;
    PD3DVertexShader *shader = nullptr;
    uint64_t count = 0;
    // Every check comes before ENTER, so the back end never sees a refused draw.
    if (!StreamReady(d, &layout, &shader) || !VertexCount(type, primitiveCount, &count))
        return D3DERR_INVALIDCALL;
    // Counts come from files: a range past the buffer is refused, not read.
    const uint64_t available = d->stream->length / d->stride;
    // Example: a 280-byte buffer with stride 28 holds 10 vertices, so a list of 3 triangles from
    // vertex 2 needs 9 and reaches 11, and is refused.
    if (uint64_t(startVertex) + count > available)
        return D3DERR_INVALIDCALL;
    // A draw of no primitives succeeds without reaching the back end.
    if (primitiveCount == 0)
        return D3D_OK;
    ENTER(d, "DrawPrimitive %u %u %u", type, startVertex, primitiveCount);
    return DrawVertices(d, shader, layout, d->stream->bits + uint64_t(startVertex) * d->stride,
                        uint32_t(count), type, uint32_t(count), nullptr);
}

// The minimum-index and vertex-count arguments are ignored; the range is found from the indices
// themselves.
int32_t DrawIndexedPrimitive(IDirect3DDevice8 *self, uint32_t type, uint32_t, uint32_t,
                             uint32_t startIndex, uint32_t primitiveCount)
{
    if (!self)
        return D3DERR_INVALIDCALL;
    PD3DDevice *d = AsDevice(self);
    PD3DVertexLayout layout;
    PD3DVertexShader *shader = nullptr;
    uint64_t count = 0;
    if (!StreamReady(d, &layout, &shader) || !d->indices || !d->indices->base.device ||
        !VertexCount(type, primitiveCount, &count))
        return D3DERR_INVALIDCALL;
    // The index range must lie within the buffer's 16-bit entries.
    if (uint64_t(startIndex) + count > d->indices->length / 2)
        return D3DERR_INVALIDCALL;
    const uint64_t available = d->stream->length / d->stride;
    const uint8_t *indices = d->indices->bits + uint64_t(startIndex) * 2;
    uint32_t highest = 0;
    // Every index used, plus baseVertex, must name a vertex inside the stream. The highest one
    // decides how many vertices a shader must process.
    for (uint64_t i = 0; i < count; ++i)
    {
        // Read byte by byte as little-endian, with no alignment needed.
        const uint32_t index = uint32_t(indices[2 * i] | (indices[2 * i + 1] << 8));
        if (uint64_t(index) + d->baseVertex >= available)
            return D3DERR_INVALIDCALL;
        highest = index > highest ? index : highest;
    }
    if (primitiveCount == 0)
        return D3D_OK;
    ENTER(d, "DrawIndexedPrimitive %u %u %u", type, startIndex, primitiveCount);
    // Vertices are passed from baseVertex onward, and highest+1 of them are shaded. Example: with
    // baseVertex 4 and a highest index of 7, vertices 4 to 11 are shaded.
    return DrawVertices(d, shader, layout, d->stream->bits + uint64_t(d->baseVertex) * d->stride,
                        highest + 1, type, uint32_t(count), indices);
}

// The entries follow the field order of IDirect3DDevice8Methods. Every method but DevRelease goes
// through PD3DDeviceEntry.
const IDirect3DDevice8Methods kPD3DDeviceMethods = {
    {PD3DDeviceEntry<DevAddRef>, DevRelease},
    PD3DDeviceEntry<TestCooperativeLevel>,
    PD3DDeviceEntry<ResourceManagerDiscardBytes>,
    PD3DDeviceEntry<DevGetDeviceCaps>,
    PD3DDeviceEntry<DevGetDisplayMode>,
    PD3DDeviceEntry<Reset>,
    PD3DDeviceEntry<Present>,
    PD3DDeviceEntry<GetBackBuffer>,
    PD3DDeviceEntry<GetFrontBuffer>,
    PD3DDeviceEntry<CreateTexture>,
    PD3DDeviceEntry<CreateVertexBuffer>,
    PD3DDeviceEntry<CreateIndexBuffer>,
    PD3DDeviceEntry<CreateImageSurface>,
    PD3DDeviceEntry<CopyRects>,
    PD3DDeviceEntry<SetRenderTarget>,
    PD3DDeviceEntry<GetRenderTarget>,
    PD3DDeviceEntry<GetDepthStencilSurface>,
    PD3DDeviceEntry<BeginScene>,
    PD3DDeviceEntry<EndScene>,
    PD3DDeviceEntry<Clear>,
    PD3DDeviceEntry<SetTransform>,
    PD3DDeviceEntry<SetViewport>,
    PD3DDeviceEntry<GetViewport>,
    PD3DDeviceEntry<SetRenderState>,
    PD3DDeviceEntry<GetRenderState>,
    PD3DDeviceEntry<SetTexture>,
    PD3DDeviceEntry<SetTextureStageState>,
    PD3DDeviceEntry<GetTextureStageState>,
    PD3DDeviceEntry<ValidateDevice>,
    PD3DDeviceEntry<SetPaletteEntries>,
    PD3DDeviceEntry<SetCurrentTexturePalette>,
    PD3DDeviceEntry<DrawPrimitive>,
    PD3DDeviceEntry<DrawIndexedPrimitive>,
    PD3DDeviceEntry<SetVertexShader>,
    PD3DDeviceEntry<SetVertexShaderConstant>,
    PD3DDeviceEntry<SetStreamSource>,
    PD3DDeviceEntry<SetIndices>,
    PD3DDeviceEntry<CreateVertexShader>,
    PD3DDeviceEntry<DeleteVertexShader>,
};
} // namespace

bool PD3DParametersValid(const D3DPRESENT_PARAMETERS *p)
{
    // The back buffer may be 1 to 8192 pixels on a side, in one of three formats, with at most two
    // back buffers and no multisampling. Its depth format is checked only when automatic depth is
    // asked for.
    return p->BackBufferWidth > 0 && p->BackBufferHeight > 0 && p->BackBufferWidth <= 8192 &&
           p->BackBufferHeight <= 8192 &&
           (p->BackBufferFormat == D3DFMT_X8R8G8B8 || p->BackBufferFormat == D3DFMT_R5G6B5 ||
            p->BackBufferFormat == D3DFMT_A8R8G8B8) &&
           p->BackBufferCount <= 2 && p->MultiSampleType == D3DMULTISAMPLE_NONE &&
           (!p->EnableAutoDepthStencil || PD3DDepthFormatSupported(p->AutoDepthStencilFormat));
}

void PD3DFillWindowSize(D3DPRESENT_PARAMETERS *p)
{
    PDScreenRect client;
    // A dimension is filled only when it is zero and the client rectangle can be read. If the read
    // fails, the zero stays and PD3DParametersValid refuses it.
    if ((p->BackBufferWidth == 0 || p->BackBufferHeight == 0) && PDGetClientRect(&client) == 0)
    {
        p->BackBufferWidth = p->BackBufferWidth ? p->BackBufferWidth : uint32_t(client.right);
        p->BackBufferHeight = p->BackBufferHeight ? p->BackBufferHeight : uint32_t(client.bottom);
    }
}

bool PD3DGrowBuffer(uint8_t **buffer, uint64_t *size, uint64_t bytes)
{
    // Never shrinks; a large enough buffer is kept as it is.
    if (bytes <= *size)
        return true;
    // Old contents are not copied, so callers must treat a grown buffer as undefined. On failure
    // the old buffer and size are left untouched.
    uint8_t *grown = new (std::nothrow) uint8_t[bytes];
    if (!grown)
        return false;
    uint8_t *old = *buffer;
    delete[] old;
    *buffer = grown;
    *size = bytes;
    return true;
}

bool PD3DEnsureScratch(PD3DDevice *d, uint64_t bytes)
{
    return PD3DGrowBuffer(&d->scratch, &d->scratchSize, bytes);
}

namespace
{
// The calls of the layer under way on this thread, and the context current when the outermost
// began, once a call noted it.
struct ThreadCalls
{
    // How many guards are open on this thread; only the last one to close gives the context back.
    uint32_t depth;
    // Whether the caller's binding has been captured during the current outermost call.
    bool noted;
    // The binding to restore when the outermost call ends.
    PDGLBinding callers;
    // The call's device was made without the multithreaded flag: when the thread had no context
    // current, the device's stays current after the call. No other thread may use the device,
    // and nothing of the program's is displaced, so giving back "none" would only cost a release
    // and a new binding (a flush and a round trip to the window system) at every call.
    bool keepOverNone;
};
// Per thread, so nested and concurrent calls on different threads don't share the noted binding.
thread_local ThreadCalls tCalls = {};
} // namespace

PD3DCallGuard::PD3DCallGuard(PD3DDevice *device)
    : lock_(device && device->multithreaded ? &device->lock : nullptr)
{
    if (lock_)
        lock_->lock();
    ++tCalls.depth;
}

PD3DCallGuard::~PD3DCallGuard()
{
    if (--tCalls.depth == 0 && tCalls.noted)
    {
        tCalls.noted = false;
        const PDGLBinding now = PDGLCurrentBinding();
        // Restored only when the binding changed, and not when the device stays current over a
        // caller that had no context.
        if ((now.context != tCalls.callers.context || now.window != tCalls.callers.window) &&
            !(tCalls.keepOverNone && !tCalls.callers.context))
            PDGLMakeBindingCurrent(tCalls.callers);
    }
    if (lock_)
        lock_->unlock();
}

void PD3DKeepCallersContext(const PD3DDevice *device)
{
    // Outside every call nothing is given back.
    if (tCalls.depth == 0 || tCalls.noted)
        return;
    tCalls.callers = PDGLCurrentBinding();
    tCalls.noted = true;
    // Decided by the device of that first activation.
    tCalls.keepOverNone = device && !device->multithreaded;
}

PD3DDevice *PD3DDeviceOfResource(const void *self)
{
    // A null resource gives a null device.
    return self ? static_cast<const PD3DResource *>(self)->device : nullptr;
}

void PD3DActivate(PD3DDevice *d)
{
    // A back end with no activate hook notes nothing, so no context is restored for it later.
    if (!d->backEnd->activate)
        return;
    PD3DKeepCallersContext(d);
    d->backEnd->activate(d);
}

int32_t PD3DStartDevice(PD3DDevice *d, const PD3DBackEnd *backEnd, uint32_t deviceType,
                        uint32_t behaviour, const D3DPRESENT_PARAMETERS &parameters,
                        const D3DCAPS8 &caps)
{
    // Counted first, so the -1 in DestroyDevice balances it even when creation fails below.
    PD3DCountObject(1);
    d->multithreaded = (behaviour & D3DCREATE_MULTITHREADED) != 0;
    d->methods = &kPD3DDeviceMethods;
    d->refs = 1;
    d->backEnd = backEnd;
    d->deviceType = deviceType;
    d->params = parameters;
    d->caps = caps;
    // The back buffer is a default-pool render target.
    d->backBuffer = PD3DNewSurface(PD3D_SURFACE_BACK_BUFFER, parameters.BackBufferWidth,
                                   parameters.BackBufferHeight, parameters.BackBufferFormat,
                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    // A depth surface is always made, even without automatic depth, so SetRenderTarget has a depth
    // surface it can accept.
    d->depth =
        PD3DNewSurface(PD3D_SURFACE_DEPTH, parameters.BackBufferWidth, parameters.BackBufferHeight,
                       D3DFMT_D24S8, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT);
    if (d->backBuffer)
        PD3DLink(d, &d->backBuffer->base);
    if (d->depth)
        PD3DLink(d, &d->depth->base);
    // Either surface may be missing here; DestroyDevice checks each pointer before releasing it.
    if (!d->backBuffer || !d->depth || !ResizeBuffers(d))
    {
        DestroyDevice(d);
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // States are set only once the buffers exist.
    DefaultStates(d);
    return D3D_OK;
}
