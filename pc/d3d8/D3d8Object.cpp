// The Direct3D object: one adapter (the window system's first display), its modes and work
// area, the device's capabilities, format checks and device creation.
#include "pc/d3d8/D3d8Device.h"
#include "pc/d3d8/D3d8Pixels.h"

#include "pc/PcGL.h"
#include "pc/PcScreen.h"
#include "pc/PcWindow.h"

#include <SDL.h>

#include <cstdio>
#include <new>

namespace
{
// 1 by default. When PD3DSetAvailable sets it to 0, Direct3DCreate8 returns null.
int32_t gAvailable = 1;

uint32_t GetAdapterCount(IDirect3D8 *)
{
    return 1;
}

int32_t GetAdapterIdentifier(IDirect3D8 *, uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER8 *out)
{
    // The structure is zeroed first, so every field not written here reads as zero.
    if (adapter != 0 || !out)
        return D3DERR_INVALIDCALL;
    *out = {};
    std::snprintf(out->Driver, sizeof out->Driver, "%s", "tolvane-gl");
    std::snprintf(out->Description, sizeof out->Description, "%s",
                  "Tolvane Direct3D 8 device on OpenGL");
    out->DriverVersionHighPart = 0x00010000;
    out->DriverVersionLowPart = 0x00000001;
    return D3D_OK;
}

// The adapter's modes: the window system's, then the usual sizes that fit on the desktop and
// the window system does not list (the device shows a full-screen mode in a window of its size,
// so every size the desktop holds can be shown).
struct ModeList
{
    // At most 64 modes. Window-system modes beyond that are dropped, and usual sizes are added
    // only while room remains.
    static constexpr int kMax = 64;
    SDL_DisplayMode modes[kMax];
    int count;
};

bool Listed(const ModeList &list, int w, int h)
{
    for (int i = 0; i < list.count; ++i)
        if (list.modes[i].w == w && list.modes[i].h == h)
            return true;
    return false;
}

// Rebuilt on every call. If the window system cannot start, the list is empty. If the desktop mode
// cannot be read, only the window system's modes are listed. For example, with a 1280 x 1024
// desktop listing only 1280 x 1024 and 1024 x 768, five usual sizes are added (640 x 480 up to
// 1280 x 960), making 7 modes. 1600 x 1200 and 1920 x 1080 do not fit.
ModeList AdapterModes()
{
    ModeList list = {};
    if (!PDStartWindowSystem())
        return list;
    const int count = SDL_GetNumDisplayModes(0);
    // A negative count skips the loop. A mode that fails to read does not advance count, so the
    // next one reuses its slot.
    for (int i = 0; i < count && list.count < ModeList::kMax; ++i)
        if (SDL_GetDisplayMode(0, i, &list.modes[list.count]) == 0)
            ++list.count;
    PDDisplayMode desktop;
    if (PDGetDesktopMode(&desktop) != 0)
        return list;
    static constexpr int kUsual[][2] = {{640, 480},   {800, 600},   {1024, 768},
                                        {1152, 864},  {1280, 720},  {1280, 960},
                                        {1280, 1024}, {1600, 1200}, {1920, 1080}};
    // Added sizes take the desktop's refresh rate. Their stored pixel format is not used, since
    // EnumAdapterModes picks the format from the index.
    for (const auto &size : kUsual)
        if (size[0] <= desktop.width && size[1] <= desktop.height &&
            !Listed(list, size[0], size[1]) && list.count < ModeList::kMax)
            list.modes[list.count++] = {SDL_PIXELFORMAT_RGB888, size[0], size[1],
                                        desktop.refreshRate, nullptr};
    return list;
}

// Each of the adapter's modes is offered as X8R8G8B8 and as R5G6B5.
uint32_t GetAdapterModeCount(IDirect3D8 *, uint32_t adapter)
{
    // Each mode is counted twice, once per offered format.
    return adapter == 0 ? static_cast<uint32_t>(AdapterModes().count) * 2 : 0;
}

int32_t EnumAdapterModes(IDirect3D8 *, uint32_t adapter, uint32_t mode, D3DDISPLAYMODE *out)
{
    if (adapter != 0 || !out)
        return D3DERR_INVALIDCALL;
    const ModeList list = AdapterModes();
    // Even indices are X8R8G8B8 and odd ones R5G6B5, both for entry mode / 2. Mode 5 is entry 2 as
    // R5G6B5.
    if (mode / 2 >= static_cast<uint32_t>(list.count))
        return D3DERR_INVALIDCALL;
    const SDL_DisplayMode &sdl = list.modes[mode / 2];
    *out = {static_cast<uint32_t>(sdl.w), static_cast<uint32_t>(sdl.h),
            static_cast<uint32_t>(sdl.refresh_rate), mode % 2 ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8};
    return D3D_OK;
}

int32_t GetAdapterDisplayMode(IDirect3D8 *, uint32_t adapter, D3DDISPLAYMODE *out)
{
    PDDisplayMode mode;
    // A desktop deeper than 16 bits per pixel reports X8R8G8B8, and 16 or less reports R5G6B5.
    if (adapter != 0 || !out || PDGetDesktopMode(&mode) != 0)
        return D3DERR_INVALIDCALL;
    *out = {static_cast<uint32_t>(mode.width), static_cast<uint32_t>(mode.height),
            static_cast<uint32_t>(mode.refreshRate),
            mode.bitsPerPixel > 16 ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5};
    return D3D_OK;
}

int32_t GetAdapterMonitor(IDirect3D8 *, uint32_t adapter, D3DRECT *workArea)
{
    PDScreenRect area;
    if (adapter != 0 || !workArea || PDGetDesktopWorkArea(&area) != 0)
        return D3DERR_INVALIDCALL;
    *workArea = {area.left, area.top, area.right, area.bottom};
    return D3D_OK;
}

int32_t GetDeviceCaps(IDirect3D8 *, uint32_t adapter, uint32_t deviceType, D3DCAPS8 *out)
{
    if (adapter != 0 || !out || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    PD3DFillCaps(deviceType, out);
    return D3D_OK;
}

int32_t CheckDeviceFormat(IDirect3D8 *, uint32_t adapter, uint32_t deviceType, uint32_t,
                          uint32_t usage, uint32_t resourceType, uint32_t format)
{
    if (adapter != 0 || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    // Only textures can pass. The display format and device type go no further than the checks
    // above.
    if (resourceType != D3DRTYPE_TEXTURE)
        return D3DERR_NOTAVAILABLE;
    return PD3DTextureFormatSupported(format, usage) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

// The device draws without multisampling.
int32_t CheckDeviceMultiSampleType(IDirect3D8 *, uint32_t adapter, uint32_t, uint32_t, int32_t,
                                   uint32_t samples)
{
    // Only D3DMULTISAMPLE_NONE passes; the formats do not matter.
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    return samples == D3DMULTISAMPLE_NONE ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int32_t CheckDepthStencilMatch(IDirect3D8 *, uint32_t adapter, uint32_t, uint32_t, uint32_t,
                               uint32_t depthFormat)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    return PD3DDepthFormatSupported(depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int32_t CreateDevice(IDirect3D8 *, uint32_t adapter, uint32_t deviceType, void *window,
                     uint32_t behaviour, D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice8 **out)
{
    // *out is cleared before any further check, so every later failure leaves it null.
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (adapter != 0 || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    return PD3DCreateDevice(deviceType, window, behaviour, parameters, out);
}

// Entries are positional: each function fills the slot of IDirect3D8Methods at the same place,
// with the reference counting first.
const IDirect3D8Methods kObjectMethods = {{PD3DObjectAddRef, PD3DObjectRelease},
                                          GetAdapterCount,
                                          GetAdapterIdentifier,
                                          GetAdapterModeCount,
                                          EnumAdapterModes,
                                          GetAdapterDisplayMode,
                                          GetAdapterMonitor,
                                          GetDeviceCaps,
                                          CheckDeviceFormat,
                                          CheckDeviceMultiSampleType,
                                          CheckDepthStencilMatch,
                                          CreateDevice};
} // namespace

// Any nonzero value lets Direct3DCreate8 make objects again.
void PD3DSetAvailable(int32_t available)
{
    gAvailable = available;
}

uint32_t PD3DObjectAddRef(PDComObject *object)
{
    return ++reinterpret_cast<PD3DObject *>(object)->refs;
}

// A release at zero returns 0 without freeing again. The last release calls freeExtra with extra
// before deleting the object, and lowers the object count that PD3DNewObject raised.
uint32_t PD3DObjectRelease(PDComObject *object)
{
    PD3DObject *o = reinterpret_cast<PD3DObject *>(object);
    if (o->refs == 0)
        return 0;
    if (--o->refs == 0)
    {
        if (o->freeExtra)
            o->freeExtra(o->extra);
        delete o;
        PD3DCountObject(-1);
        return 0;
    }
    return o->refs;
}

IDirect3D8 *PD3DNewObject(const IDirect3D8Methods *methods, void *extra,
                          void (*freeExtra)(void *extra))
{
    // Starts with one reference, owned by the caller.
    PD3DObject *object = new (std::nothrow) PD3DObject{methods, 1, extra, freeExtra};
    if (!object)
        return nullptr;
    PD3DCountObject(1);
    return reinterpret_cast<IDirect3D8 *>(object);
}

IDirect3D8 *Direct3DCreate8(uint32_t sdkVersion)
{
    // Returns null when switched off through PD3DSetAvailable or when the version differs.
    if (!gAvailable || sdkVersion != D3D_SDK_VERSION)
        return nullptr;
    // The window the device will draw on is made after this: its format is asked for now.
    const PDGLPixelFormat format = {24, 24, 8, 1, 1};
    // If no pixel format can be chosen, no object is made.
    if (!PDGLChoosePixelFormat(&format))
        return nullptr;
    return PD3DNewObject(&kObjectMethods, nullptr, nullptr);
}
