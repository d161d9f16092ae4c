#include "backends/d3d8/D3d8Display.h"

#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8ReadBack.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Mdx.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Clock.h"
#include "core/Debug.h"
#include "console/ConsoleServices.h"
#include "core/Error.h"
#include "device/InitRecord.h"
#include "device/RenderTable.h"
#include "input/Pad.h"
#include "models/ModelLoad.h"
#include "pc/PcScreen.h"
#include "pc/PcWindow.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/RenderCommands.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

bzDX8Display bzgDX8Display;

namespace
{
constexpr uint32_t kMouseMove = 0x200;
constexpr uint32_t kNoVertexShaderVendor = 0x10DE;
constexpr uint32_t kNoVertexShaderDevice = 0x0174;
constexpr uint32_t kNoVertexShaderSubSys = 0x00D41028;

void StartServices()
{
    bz_Input_SetDisplay(bzgDX8Display.width, bzgDX8Display.height, bzgDX8Display.windowed);
    bz_Input_Init();
    // The sound starts with the first display; a later set-up finds it running.
    bz_Sound_Init();
    if (!bzgDX8Display.servicesStarted)
        bz_RenderState_InitDefaults();
    bzgDX8Display.servicesStarted = 1;
}

template <typename T> void ReleaseObject(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

void ClearAll(IDirect3DDevice8 *d)
{
    uint32_t flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
    if (bzgDX8Display.stencil && bzgDX8Display.stencilClear)
        flags |= D3DCLEAR_STENCIL;
    d->methods->Clear(d, 0, nullptr, flags, 0, 1.0f, 0);
}

// The refresh rate of a full-screen mode: the requested one, the highest listed with flag
// 0x400, else the desktop's; 1 means the adapter's default (0).
uint32_t DX8_ChooseRefreshRate(IDirect3D8 *d3d, uint32_t adapter, uint32_t width, uint32_t height,
                               uint32_t format, uint32_t flags, uint32_t requested,
                               uint32_t desktop)
{
    uint32_t rate = requested;
    if (rate == 0 && (flags & BZ_DX8_DISPLAY_HIGHEST_RATE))
    {
        const uint32_t count = d3d->methods->GetAdapterModeCount(d3d, adapter);
        for (uint32_t i = 0; i < count; ++i)
        {
            D3DDISPLAYMODE m;
            if (d3d->methods->EnumAdapterModes(d3d, adapter, i, &m) == D3D_OK && m.Width == width &&
                m.Height == height && m.Format == format && m.RefreshRate > rate)
                rate = m.RefreshRate;
        }
    }
    else if (rate == 0)
        rate = desktop;
    return rate == 1 ? 0 : rate;
}

// The first depth format of the list that matches; the last tried when none does (kept in
// *chosen only when keepLast), 0 otherwise.
bool TryDepth(IDirect3D8 *d3d, uint32_t adapter, uint32_t type, uint32_t adapterFormat,
              uint32_t backFormat, const uint32_t *list, uint32_t n, bool keepLast,
              uint32_t *chosen)
{
    for (uint32_t i = 0; i < n; ++i)
    {
        bzgDX8Display.lastCheck = d3d->methods->CheckDepthStencilMatch(
            d3d, adapter, type, adapterFormat, backFormat, list[i]);
        if (bzgDX8Display.lastCheck == D3D_OK)
        {
            *chosen = list[i];
            return true;
        }
    }
    *chosen = keepLast && n > 0 ? list[n - 1] : 0;
    return false;
}
} // namespace

bzDX8DisplayHooks bzgDX8DisplayHooks = {Direct3DCreate8, PDProcessMessages, StartServices};

void DX8_DefaultDisplayHooks()
{
    bzgDX8DisplayHooks = {Direct3DCreate8, PDProcessMessages, StartServices};
}

// The Direct3D 8 device is linked into the program (pc/d3d8, drawing through OpenGL), not a
// library found at run time: there is no library handle to load, resolve or free, so there are
// no separate load and unload steps. The entry is the hook's creation function, and a missing
// one answers 5 as a missing library would.
int32_t DX8_CreateDisplayInterface(const bzInitRecord *)
{
    // A second call keeps the object it made: a new one would strand the first, with the device
    // and every resource made through it.
    if (bzgDX8Display.d3d)
        return 0;
    IDirect3D8 *d3d = bzgDX8DisplayHooks.createObject
                          ? bzgDX8DisplayHooks.createObject(D3D_SDK_VERSION)
                          : nullptr;
    if (!d3d)
        return 5;
    bzgDX8Display.d3d = d3d;
    bzgDX8State.d3d = d3d;
    return 0;
}

namespace
{
// A Direct3D object of the look's own, or null.
IDirect3D8 *LookObject()
{
    return bzgDX8DisplayHooks.createObject ? bzgDX8DisplayHooks.createObject(D3D_SDK_VERSION)
                                           : nullptr;
}

int32_t Limit(int32_t capacity, uint32_t offered, int32_t most)
{
    const int64_t n = std::min<int64_t>({capacity, most, static_cast<int64_t>(offered)});
    return n > 0 ? static_cast<int32_t>(n) : 0;
}
} // namespace

int32_t DX8_EnumAdapters(bzDX8Adapter *out, int32_t capacity, int32_t *count)
{
    if (count)
        *count = 0;
    IDirect3D8 *d3d = LookObject();
    if (!d3d)
        return 5;
    const int32_t n =
        out ? Limit(capacity, d3d->methods->GetAdapterCount(d3d), BZ_DX8_MAX_ADAPTERS) : 0;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i)
    {
        D3DADAPTER_IDENTIFIER8 id = {};
        if (d3d->methods->GetAdapterIdentifier(d3d, static_cast<uint32_t>(i), 0, &id) != D3D_OK)
            continue;
        bzDX8Adapter &a = out[filled++];
        a = {};
        std::snprintf(a.driver, sizeof a.driver, "%.*s", D3D_IDENTIFIER_TEXT - 1, id.Driver);
        std::snprintf(a.description, sizeof a.description, "%.*s", D3D_IDENTIFIER_TEXT - 1,
                      id.Description);
        a.driverVersionLow = id.DriverVersionLowPart;
        a.driverVersionHigh = id.DriverVersionHighPart;
        a.vendor = id.VendorId;
        a.device = id.DeviceId;
        a.subSystem = id.SubSysId;
        a.revision = id.Revision;
        a.ordinal = static_cast<uint32_t>(i);
        a.isDefault = i == 0 ? 1 : 0;
    }
    ReleaseObject(d3d);
    if (count)
        *count = filled;
    return 0;
}

int32_t DX8_EnumAdapterModes(uint32_t adapter, D3DDISPLAYMODE *out, int32_t capacity,
                             int32_t *count)
{
    if (count)
        *count = 0;
    IDirect3D8 *d3d = LookObject();
    if (!d3d)
        return 5;
    const int32_t n =
        out ? Limit(capacity, d3d->methods->GetAdapterModeCount(d3d, adapter), BZ_DX8_MAX_MODES)
            : 0;
    int32_t filled = 0;
    for (int32_t i = 0; i < n; ++i)
        if (d3d->methods->EnumAdapterModes(d3d, adapter, static_cast<uint32_t>(i), &out[filled]) ==
            D3D_OK)
            ++filled;
    ReleaseObject(d3d);
    if (count)
        *count = filled;
    return 0;
}

// The application's name is the start-up record's window title, cut to 32 characters, or
// "My Application" when the record names none; the window this back end makes carries it as
// its caption. The record has no window-creation field to keep: the window is the platform
// layer's, made by PDCreateWindow.
int32_t DX8_InitWindow(const bzInitRecord *record)
{
    const char *name = record && record->windowTitle && record->windowTitle[0] ? record->windowTitle
                                                                               : "My Application";
    std::snprintf(bzgDX8Display.appName, sizeof bzgDX8Display.appName, "%.*s",
                  int(sizeof bzgDX8Display.appName - 1), name);
    PDInitTimer();
    return 0;
}

const char *DX8_GetDriverName()
{
    return "DX8.1";
}

namespace
{
// The name of a back buffer's format, or null for one without a name here.
const char *FormatName(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return "D3DFMT_R8G8B8";
    case D3DFMT_A8R8G8B8: return "D3DFMT_A8R8G8B8";
    case D3DFMT_X8R8G8B8: return "D3DFMT_X8R8G8B8";
    case D3DFMT_R5G6B5: return "D3DFMT_R5G6B5";
    case D3DFMT_X1R5G5B5: return "D3DFMT_X1R5G5B5";
    case D3DFMT_A1R5G5B5: return "D3DFMT_A1R5G5B5";
    case D3DFMT_A4R4G4B4: return "D3DFMT_A4R4G4B4";
    case D3DFMT_R3G3B2: return "D3DFMT_R3G3B2";
    case D3DFMT_A8R3G3B2: return "D3DFMT_A8R3G3B2";
    case D3DFMT_X4R4G4B4: return "D3DFMT_X4R4G4B4";
    case D3DFMT_A2B10G10R10: return "D3DFMT_A2B10G10R10";
    default: return nullptr;
    }
}
} // namespace

void DX8_DescribeVideo(bzVideoInfo *out)
{
    const bzDX8Display &s = bzgDX8Display;
    // Only while Direct3D 8 is the renderer in use (its display set-up is the table's), and its
    // device stands (the identifier and the parameters are those of the device's mode).
    if (bzgRenderTable.PDSetDisplayMode != DX8_SetDisplayMode || !s.device)
        return;
    // A longer text is cut to the report's field.
    std::snprintf(out->adapter, sizeof out->adapter, "%.*s", int(sizeof out->adapter - 1),
                  s.identifier.Description);
    std::snprintf(out->driver, sizeof out->driver, "%.*s", int(sizeof out->driver - 1),
                  s.identifier.Driver);
    out->width = s.width;
    out->height = s.height;
    const uint32_t format = s.params.BackBufferFormat;
    if (const char *name = FormatName(format))
        std::snprintf(out->format, sizeof out->format, "%s", name);
    else
        std::snprintf(out->format, sizeof out->format, "format %u", format);
}

int32_t DX8_ChooseDisplayFormats(uint32_t *adapterInOut, int32_t *widthInOut, int32_t *heightInOut,
                                 uint32_t *flagsInOut, uint32_t *refreshInOut)
{
    bzDX8Display &s = bzgDX8Display;
    IDirect3D8 *d3d = s.d3d;
    if (!d3d)
        return BZ_ERROR_UNSUPPORTED_VIDEO_MODE;
    uint32_t flags = *flagsInOut;
    s.deviceType = (flags & BZ_DX8_DISPLAY_REFERENCE) ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL;
    int32_t width = *widthInOut < 10 ? 640 : *widthInOut;
    int32_t height = *heightInOut < 10 ? 480 : *heightInOut;
    uint32_t adapter = *adapterInOut;
    if (adapter >= d3d->methods->GetAdapterCount(d3d))
        adapter = 0;

    if (flags & BZ_DISPLAY_STENCIL)
    {
        flags |= BZ_DISPLAY_32BIT;
        s.stencil = 1;
    }
    else
        s.stencil = 0;
    if ((flags & BZ_DISPLAY_FULLSCREEN) && !(flags & BZ_DX8_DISPLAY_RENDER_AHEAD))
    {
        flags |= BZ_DX8_DISPLAY_FRAME_LOCK;
        s.frameLock = 1;
    }
    else
        s.frameLock = 0;

    D3DPRESENT_PARAMETERS &p = s.params;
    p = {};
    s.caps = {};
    s.identifier = {};
    d3d->methods->GetDeviceCaps(d3d, adapter, s.deviceType, &s.caps);
    d3d->methods->GetAdapterIdentifier(d3d, adapter, D3DENUM_NO_WHQL_LEVEL, &s.identifier);
    s.vertexShaderVersion = s.caps.VertexShaderVersion & 0xFFFF;
    if (s.identifier.VendorId == kNoVertexShaderVendor &&
        s.identifier.DeviceId == kNoVertexShaderDevice &&
        s.identifier.SubSysId == kNoVertexShaderSubSys)
        s.vertexShaderVersion = 0;

    uint32_t format = 0;
    uint32_t refresh = *refreshInOut;
    D3DDISPLAYMODE desktop = {};
    d3d->methods->GetAdapterDisplayMode(d3d, adapter, &desktop);
    if ((s.caps.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !(flags & BZ_DISPLAY_FULLSCREEN))
    {
        format = desktop.Format;
        s.windowed = 1;
        // The work area of the adapter's monitor, else the desktop's (the system's) work area;
        // when neither can be read, the whole desktop mode. Nothing places the window by it (the
        // window layer centres the window on the desktop itself): it is kept for the record.
        if (d3d->methods->GetAdapterMonitor(d3d, adapter, &s.workArea) != D3D_OK)
        {
            PDScreenRect area;
            if (PDGetDesktopWorkArea(&area) == 0)
                s.workArea = {area.left, area.top, area.right, area.bottom};
            else
                s.workArea = {0, 0, int32_t(desktop.Width), int32_t(desktop.Height)};
        }
    }
    else
    {
        s.windowed = 0;
        const uint32_t desktopRate = desktop.RefreshRate <= 1 ? 0 : desktop.RefreshRate;
        const uint32_t count = d3d->methods->GetAdapterModeCount(d3d, adapter);
        uint32_t bestW = 0xFFFFFF, bestH = 0xFFFFFF;
        uint32_t w = 0, h = 0;
        for (uint32_t i = count; i-- > 0;)
        {
            D3DDISPLAYMODE m;
            if (d3d->methods->EnumAdapterModes(d3d, adapter, i, &m) != D3D_OK)
                continue;
            if (int64_t(m.Width) == width && int64_t(m.Height) == height)
            {
                w = m.Width;
                h = m.Height;
                break;
            }
            const uint32_t dw = uint32_t(std::abs(int64_t(m.Width) - width));
            const uint32_t dh = uint32_t(std::abs(int64_t(m.Height) - height));
            if (dw <= bestW && dh <= bestH)
            {
                bestW = dw;
                bestH = dh;
                w = m.Width;
                h = m.Height;
            }
        }
        width = int32_t(w);
        height = int32_t(h);
        const uint32_t wanted = (flags & BZ_DISPLAY_32BIT) ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        for (uint32_t i = count; i-- > 0 && format == 0;)
        {
            D3DDISPLAYMODE m;
            if (d3d->methods->EnumAdapterModes(d3d, adapter, i, &m) == D3D_OK && m.Width == w &&
                m.Height == h && m.Format == wanted)
                format = wanted;
        }
        for (uint32_t i = count; i-- > 0 && format == 0;)
        {
            D3DDISPLAYMODE m;
            if (d3d->methods->EnumAdapterModes(d3d, adapter, i, &m) == D3D_OK && m.Width == w &&
                m.Height == h)
                format = m.Format;
        }
        refresh = DX8_ChooseRefreshRate(d3d, adapter, w, h, format, flags, refresh, desktopRate);
    }

    if (BytesPerPixelOfFormat(format) < 4)
    {
        flags &= ~uint32_t(BZ_DISPLAY_STENCIL | BZ_DISPLAY_32BIT);
        s.stencil = 0;
    }

    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.BackBufferFormat = format;
    p.BackBufferCount = (flags & BZ_DX8_DISPLAY_TWO_BUFFERS) ? 2 : 1;
    p.EnableAutoDepthStencil = 1;
    p.BackBufferWidth = uint32_t(width);
    p.BackBufferHeight = uint32_t(height);
    p.Windowed = s.windowed;
    // A windowed device takes no refresh rate of its own (the device refuses any other than 0
    // there: the desktop's rate holds); the chosen rate is a full-screen mode's.
    p.FullScreen_RefreshRateInHz = s.windowed ? 0 : refresh;
    p.Flags =
        (flags & BZ_DX8_DISPLAY_FRAME_LOCK) ? uint32_t(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) : 0u;
    if (s.windowed)
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    else
        p.FullScreen_PresentationInterval = (flags & BZ_DX8_DISPLAY_IMMEDIATE)
                                                ? uint32_t(D3DPRESENT_INTERVAL_IMMEDIATE)
                                                : uint32_t(D3DPRESENT_INTERVAL_ONE);

    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (flags & BZ_DX8_DISPLAY_MULTISAMPLE)
    {
        for (uint32_t samples : {4u, 2u})
            if (d3d->methods->CheckDeviceMultiSampleType(d3d, adapter, s.deviceType, format, 1,
                                                         samples) == D3D_OK)
            {
                p.MultiSampleType = samples;
                break;
            }
    }

    const uint32_t adapterFormat = s.windowed ? desktop.Format : format;
    uint32_t depth = 0;
    s.lastCheck = D3D_OK;
    bool found = false;
    if (flags & BZ_DISPLAY_STENCIL)
    {
        const uint32_t list[] = {D3DFMT_D24S8, D3DFMT_D32, D3DFMT_D24X4S4, D3DFMT_D24X8,
                                 D3DFMT_D16};
        found = TryDepth(d3d, adapter, s.deviceType, adapterFormat, format, list, 5, false, &depth);
        if (!found)
        {
            flags &= ~uint32_t(BZ_DISPLAY_STENCIL);
            s.stencil = 0;
        }
    }
    if (!found && (flags & BZ_DISPLAY_32BIT))
    {
        const uint32_t list[] = {D3DFMT_D32, D3DFMT_D24S8};
        found = TryDepth(d3d, adapter, s.deviceType, adapterFormat, format, list, 2, false, &depth);
        if (!found)
            flags &= ~uint32_t(BZ_DISPLAY_32BIT);
    }
    if (!found)
    {
        const uint32_t list[] = {D3DFMT_D16, D3DFMT_D15S1, D3DFMT_D32};
        TryDepth(d3d, adapter, s.deviceType, adapterFormat, format, list, 3, true, &depth);
    }
    p.AutoDepthStencilFormat = depth;

    *adapterInOut = adapter;
    *widthInOut = width;
    *heightInOut = height;
    *flagsInOut = flags;
    *refreshInOut = refresh;
    if (s.lastCheck == D3DERR_INVALIDCALL || depth == 0)
    {
        bz_ReportError("Error in choosing depth&stencil buffer format.", "%s",
                       DXGetErrorDescription8A(s.lastCheck));
        return BZ_ERROR_UNSUPPORTED_VIDEO_MODE;
    }
    return 0;
}

void PDD3DReadDeviceCaps()
{
    bzDX8Display &s = bzgDX8Display;
    if (!s.device)
        return;
    s.device->methods->GetDeviceCaps(s.device, &s.caps);
    BuildBlendKindTable(s.caps.SrcBlendCaps, s.caps.DestBlendCaps, s.caps.PrimitiveMiscCaps);
    const int32_t lights = int32_t(s.caps.MaxActiveLights);
    s.lightLimit = (lights < 1 || lights > 28) ? 28 : lights;
    s.edgeAntialias = (s.caps.RasterCaps & D3DPRASTERCAPS_ANTIALIASEDGES) ? 1 : 0;
    s.glow = (s.caps.TextureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) ? 1 : 0;
    bzgDX8State.textureCaps = s.caps.TextureCaps;
}

void DX8_SetDisplayInfo()
{
    bzDX8Display &s = bzgDX8Display;
    const uint32_t f = s.params.BackBufferFormat;
    s.colourClass = (f >= D3DFMT_R5G6B5 && f <= D3DFMT_A1R5G5B5) ? 2 : 1;
    s.stencilClear = s.params.AutoDepthStencilFormat == D3DFMT_D24S8 ? 1 : 0;
    s.pointerX = s.viewWidth / 2;
    s.pointerY = s.viewHeight / 2;
    s.fullViewport = {0, 0, uint32_t(s.viewWidth), uint32_t(s.viewHeight), 0.0f, 1.0f};
    s.currentViewport = s.fullViewport;
}

void SetFullScreenViewport()
{
    if (IDirect3DDevice8 *d = bzgDX8Display.device)
        d->methods->SetViewport(d, &bzgDX8Display.fullViewport);
}

int32_t DX8_ResetDevice()
{
    bzDX8Display &s = bzgDX8Display;
    if (!s.device)
        return D3DERR_INVALIDCALL;
    // The device keeps no default-pool object over a reset: every one is released first. A
    // viewport drawing into a target image gives the back buffer back before the target goes.
    DX8_ReleaseViewportTargets();
    ReleaseScreenEffectResources();
    DX8_ReleaseDeviceObjects();
    VBPool_ReleaseBuffers();
    DX8_Release2DBuffers();
    ForgetStreamAndShader();
    const int32_t r = s.device->methods->Reset(s.device, &s.params);
    if (r != D3D_OK)
        return r;
    InvalidateRenderStateCache();
    ResetTextureStages();
    ResetShaderConstants();
    DX8_SetDisplayInfo();
    DX8_RestoreDeviceObjects();
    if (s.glow)
        CreateScreenEffectResources();
    return 0;
}

namespace
{
// The shape the picture is meant to have (0: the view's own) is kept, and the engine's display
// takes the mode's size and that aspect, so that every viewport's aspect holds the pixel aspect.
void NoteDisplayShape(int32_t width, int32_t height, int32_t viewWidth, int32_t viewHeight,
                      float aspect)
{
    bzDX8Display &s = bzgDX8Display;
    s.aspect = aspect == 0.0f ? float(viewWidth) / float(viewHeight) : aspect;
    bz_Display_SetSize(width, height);
    bz_Display_SetAspect(s.aspect);
    // The console's video report asks the back end whose display this is, and ".mdx" models
    // are read while this back end's device stands (the reader needs it to make the model's
    // buffers); the table's installer leaves both alone.
    bz_Render_SetVideoInfoSource(DX8_DescribeVideo);
    bzgModel_mdxLoader = PDLoadMdxModel;
    // A developer picture reads this display's back buffer.
    bz_Display_SetFrameReader(DX8_ReadFrame);
}
} // namespace

int32_t DX8_SetDisplayMode(int32_t adapterIn, int32_t width, int32_t height, int32_t viewWidth,
                           int32_t viewHeight, float aspect, uint32_t flags, int32_t refreshRate)
{
    bzDX8Display &s = bzgDX8Display;
    // The display shut-down releases the object with the device, so a set-up after it (or one
    // made before the engine's start-up made the object) makes it here as the start-up would,
    // rather than reading its modes through a null object.
    if (!s.d3d)
    {
        if (int32_t code = DX8_CreateDisplayInterface(nullptr))
            return code;
    }
    // A view side below 1 is the request's side; only such a view follows the choice when the
    // choice replaces the request below.
    const bool viewWidthAsked = viewWidth >= 1, viewHeightAsked = viewHeight >= 1;
    if (!viewWidthAsked)
        viewWidth = width;
    if (!viewHeightAsked)
        viewHeight = height;
    uint32_t adapter = adapterIn < 0 ? 0xFFFFFFFFu : uint32_t(adapterIn);
    uint32_t refresh = refreshRate < 0 ? 0 : uint32_t(refreshRate);
    const int32_t requestedWidth = width, requestedHeight = height;
    // The choice writes the kept presentation parameters and what it reads of the adapter
    // (windowed, stencil in use, frame lock, capabilities). A request refused here leaves all
    // of it as the standing device's mode has it: that device keeps its mode, and a later reset
    // of it (a lost device) must find that mode's parameters, not the refused one's.
    const bzDX8Display kept = s;
    if (int32_t code = DX8_ChooseDisplayFormats(&adapter, &width, &height, &flags, &refresh))
    {
        s = kept;
        return code;
    }
    // A view taken from a request side the choice replaced (below 10: 0 asks for 640 x 480) is
    // the chosen side, not the side refused: a view of 0 x 0 would give no aspect ratio. A view
    // asked for, even a small one, stays as asked.
    if (!viewWidthAsked && requestedWidth < 10)
        viewWidth = width;
    if (!viewHeightAsked && requestedHeight < 10)
        viewHeight = height;
    // A full-screen request is met by the nearest listed mode, which may be smaller than the
    // view asked for (the game asks for its whole screen as the view, so a screen larger than
    // every listed mode asks for a view larger than the mode). The view is drawn inside the
    // screen (its size is the aspect's and the effect targets'), so it is cut to the mode
    // chosen rather than the request refused: the display comes up at the nearest mode.
    viewWidth = std::min(viewWidth, width);
    viewHeight = std::min(viewHeight, height);
    s.flags = flags;
    s.refresh = refresh;
    // The display layer's windowed flag follows every set-up, a re-set and one that keeps the
    // window (0x20) alike, not only the one that makes the window: the window's procedures and
    // the mode search (bz_Display_FindMode) read it.
    bzgWindowed = s.windowed;

    if (s.device)
    {
        s.params.hDeviceWindow = s.window;
        s.adapter = adapter;
        s.width = width;
        s.height = height;
        s.viewWidth = viewWidth;
        s.viewHeight = viewHeight;
        bzgDX8State.adapter = adapter;
        bzgDX8State.adapterFormat = s.params.BackBufferFormat;
        bzgScreenSize = {width, height, width / 2};
        // A failed reset still answers 0: the device is left not reset, so the next present
        // finds it lost and recovers (resets again and makes the released objects again).
        DX8_ResetDevice();
        if (!(flags & BZ_DX8_DISPLAY_KEEP_WINDOW))
            PDSetWindowPos(width, height);
        NoteDisplayShape(width, height, viewWidth, viewHeight, aspect);
        return 0;
    }

    if (!(flags & BZ_DX8_DISPLAY_NO_WINDOW))
    {
        // The window is captioned with the application's name (DX8_InitWindow).
        if (s.appName[0])
            std::snprintf(bzgWindowTitle, sizeof bzgWindowTitle, "%s", s.appName);
        if (int32_t code = PDCreateWindow(width, height))
            return code;
    }
    s.window = bzgWindow;
    s.params.hDeviceWindow = s.window;

    s.behaviour =
        s.vertexShaderVersion != 0
            ? D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE | D3DCREATE_MULTITHREADED
            : D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED;
    IDirect3DDevice8 *device = nullptr;
    if (s.d3d->methods->CreateDevice(s.d3d, adapter, s.deviceType, s.window, s.behaviour, &s.params,
                                     &device) != D3D_OK ||
        !device)
        return BZ_ERROR_UNSUPPORTED_VIDEO_MODE;
    s.device = device;
    bzgDX8State.device = device;
    bzgDX8State.d3d = s.d3d;
    bzgDX8State.adapter = adapter;
    bzgDX8State.adapterFormat = s.params.BackBufferFormat;
    bzgDX8State.hardwareVertices = s.vertexShaderVersion != 0;

    VBPool_Forget();
    ForgetStreamAndShader();
    InitVertexShaderState();
    DX8_ResetGammaRamp();
    PDD3DReadDeviceCaps();
    InvalidateRenderStateCache();
    ResetTextureStages();

    // The mode's sizes and the display descriptor are stored before the services start and the
    // start-up frames are shown, not after them: the input started below takes the display's
    // size and windowed flag from here (the last mode's, or none on a first device, otherwise),
    // and the mouse-move message finds the pointer centred on this mode. The glow's set-up below
    // may still change the view size, and the descriptor is filled again after it.
    s.adapter = adapter;
    s.width = width;
    s.height = height;
    s.viewWidth = viewWidth;
    s.viewHeight = viewHeight;
    DX8_SetDisplayInfo();
    // The console lays itself out over the screen of the mode chosen.
    bzgScreenSize = {width, height, width / 2};

    if (s.window)
        bz_SendWindowMessage(0, kMouseMove, 0);
    SetCachedRenderState(D3DRS_MULTISAMPLEANTIALIAS, (flags & BZ_DX8_DISPLAY_MULTISAMPLE) ? 1 : 0);
    if (bzgDX8DisplayHooks.startServices)
        bzgDX8DisplayHooks.startServices();

    if (!(flags & BZ_DX8_DISPLAY_NO_WINDOW))
    {
        if (bzgDX8DisplayHooks.pump)
            bzgDX8DisplayHooks.pump();
        for (uint32_t i = 0; i < s.params.BackBufferCount + 1; ++i)
        {
            ClearAll(device);
            DX8_ShowFrame();
        }
    }

    // Flag 0x200 turns glow off. Glow, when available, sets up its render targets (the screen
    // texture and the blur targets of the screen effects); when they cannot be made it is
    // unavailable after all. Without glow no target is made, nothing renders through the
    // screen texture (the glow is not possible) and the view is the screen.
    if (flags & BZ_DX8_DISPLAY_NO_GLOW)
        s.glow = 0;
    if (s.glow)
    {
        CreateScreenEffectResources();
        if (!DX8_ScreenEffectsAvailable())
            s.glow = 0;
    }
    if (!s.glow)
    {
        ReleaseScreenEffectResources();
        DX8_GlowRequested() &= ~uint32_t(BZ_DX8_GLOW_POSSIBLE);
        s.viewWidth = width;
        s.viewHeight = height;
    }
    DX8_SetDisplayInfo();
    CreateParticleSeedBuffers();
    NoteDisplayShape(width, height, viewWidth, viewHeight, aspect);
    // The window's client rectangle is not read here: nothing would keep it, and the one reader
    // of the client area, the screen grab, reads it when it grabs (the window may have changed
    // since).
    return 0;
}

namespace
{
// The present: alpha blending off, every dynamic buffer (and the text buffer) to start again
// at its next lock, then the device's Present; its result.
int32_t DX8_Present(IDirect3DDevice8 *d)
{
    if (GetCachedRenderState(D3DRS_ALPHABLENDENABLE) != 0)
        SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    VBPool_MarkDiscard();
    DX8_Mark2DFrameStart();
    // The back end keeps no pointer image of its own to draw here: nothing sets one, and the
    // engine's pointer is drawn by the front end as a 2-D image inside the frame.
    return d->methods->Present(d, nullptr, nullptr, nullptr, nullptr);
}

// The once-a-frame lock of the back buffer; a failing step puts the device's error text on the
// developer stream and the frame goes on.
void LockBackBufferOnce(IDirect3DDevice8 *d)
{
    IDirect3DSurface8 *back = nullptr;
    int32_t r = d->methods->GetBackBuffer(d, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    if (r == D3D_OK && back)
    {
        D3DLOCKED_RECT locked;
        r = back->methods->LockRect(back, &locked, nullptr,
                                    D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE);
        if (r == D3D_OK)
            r = back->methods->UnlockRect(back);
    }
    ReleaseObject(back);
    if (r != D3D_OK)
        bz_Debug_Text(DXGetErrorDescription8A(r));
}
} // namespace

void DX8_ShowFrame()
{
    bzDX8Display &s = bzgDX8Display;
    IDirect3DDevice8 *d = s.device;
    if (!d)
        return;
    // The frame drawn into the screen texture goes onto the back buffer inside the scene.
    EndRenderToTexture();
    if (s.inScene)
    {
        d->methods->EndScene(d);
        s.inScene = 0;
    }
    if (s.frameLock)
        LockBackBufferOnce(d);
    int32_t presented = DX8_Present(d);

    int32_t reactivated = bzgDX8DisplayHooks.pump ? bzgDX8DisplayHooks.pump() : 0;
    while (reactivated || presented == D3DERR_DEVICELOST)
    {
        presented = D3D_OK;
        for (;;)
        {
            PDSleep(1000);
            if (bzgDX8DisplayHooks.pump)
                bzgDX8DisplayHooks.pump();
            // No frame comes round to read the input while the device is lost: each turn reads
            // it in the frame's place, after the pump has brought the window's messages.
            bz_Input_Update();
            int32_t r = s.device->methods->TestCooperativeLevel(s.device);
            if (r == D3DERR_DEVICENOTRESET)
                r = DX8_ResetDevice();
            if (r == D3D_OK)
                break;
        }
        reactivated = bzgDX8DisplayHooks.pump ? bzgDX8DisplayHooks.pump() : 0;
    }
}

// The scene brackets answer nothing through the table: no caller reads the device's answer,
// which decides the in-scene flag instead. A scene already begun is not begun again (the
// device refuses a nested scene), and only a scene begun is ended.
void DX8_BeginScene()
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (d && !bzgDX8Display.inScene && d->methods->BeginScene(d) == D3D_OK)
        bzgDX8Display.inScene = 1;
}

int32_t InSceneFlag()
{
    return bzgDX8Display.inScene ? 1 : 0;
}

int32_t DeviceIsUsable()
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    return d && d->methods->TestCooperativeLevel(d) == D3D_OK ? 1 : 0;
}

void DX8_EndScene()
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (d && bzgDX8Display.inScene)
        d->methods->EndScene(d);
    bzgDX8Display.inScene = 0;
}

void DX8_ClearScreen(int32_t, int32_t)
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (!d)
        return;
    SetFullScreenViewport();
    ClearAll(d);
    d->methods->SetViewport(d, &bzgDX8Display.currentViewport);
}

void DX8_ShutdownDisplay()
{
    bzDX8Display &s = bzgDX8Display;
    // The glow targets first (a viewport drawing into a target image gives the back buffer
    // back before them), then the stage textures and the index buffer unbound, the vertex
    // shaders and then the vertex-buffer pool.
    DX8_ReleaseViewportTargets();
    ReleaseScreenEffectResources();
    if (s.device)
    {
        for (uint32_t stage = 0; stage < D3D_STAGE_COUNT; ++stage)
            if (bzgDX8State.stages.textures[stage])
                SetCachedTexture(stage, nullptr);
        s.device->methods->SetIndices(s.device, nullptr, 0);
    }
    ReleaseVertexShaders();
    ForgetStreamAndShader();
    VBPool_Destroy();
    // The 2-D layer's text buffer and the glow quads have slots of their own that shut-down
    // calls first; they, the records still queued and the particles' random-start buffers (made
    // with the display) are let go here as well, so that no buffer or image reference of this back
    // end outlives the device when a caller ends the display alone.
    DX8_Release2DBuffers();
    DX8_Clear2DQueue();
    DX8_ReleaseDeviceBuffers();
    ReleaseParticleSeedBuffers();
    ReleaseObject(s.device);
    ReleaseObject(s.d3d);
    bzgDX8State.device = nullptr;
    bzgDX8State.d3d = nullptr;
    s.inScene = 0;
}
