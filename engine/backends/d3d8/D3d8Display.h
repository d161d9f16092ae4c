// The display side of the Direct3D 8 back end: the Direct3D object, the choice of adapter,
// display mode, back-buffer, depth-stencil, multisample and refresh settings, the device's
// creation and reset, each frame's present with lost-device recovery, clearing the screen and
// shut-down, and the capability values the rest of the back end reads.
//
// The processor's floating-point control (single precision, round to nearest), set after the
// device is made and after each present, needs nothing on x86-64: every float operation is
// rounded to single precision already.
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>

struct bzInitRecord;

// Display request flags of PDSetDisplayMode beyond the shared three (device/RenderTable.h).
enum : uint32_t
{
    BZ_DX8_DISPLAY_MULTISAMPLE = 0x8,
    BZ_DX8_DISPLAY_NO_WINDOW = 0x20,   // no window is made, none is cleared or presented
    BZ_DX8_DISPLAY_KEEP_WINDOW = 0x40, // a re-set leaves the window where it is
    BZ_DX8_DISPLAY_IMMEDIATE = 0x80,   // full screen presents without waiting
    BZ_DX8_DISPLAY_FRAME_LOCK = 0x100, // lockable back buffer, locked once a frame
    BZ_DX8_DISPLAY_NO_GLOW = 0x200,
    BZ_DX8_DISPLAY_HIGHEST_RATE = 0x400, // the highest refresh rate listed
    BZ_DX8_DISPLAY_REFERENCE = 0x2000,   // the reference device
    BZ_DX8_DISPLAY_TWO_BUFFERS = 0x4000,
    BZ_DX8_DISPLAY_RENDER_AHEAD = 0x8000, // no per-frame back-buffer lock
};

// What the display set-up reaches outside the device; tests replace them.
struct bzDX8DisplayHooks
{
    IDirect3D8 *(*createObject)(uint32_t sdkVersion); // Direct3DCreate8
    int32_t (*pump)();       // runs the window's messages; 1 when it was activated again
    void (*startServices)(); // input and the front end's render-state defaults
};

struct bzDX8Display
{
    IDirect3D8 *d3d;
    IDirect3DDevice8 *device;
    D3DPRESENT_PARAMETERS params; // kept: a reset reuses them
    D3DCAPS8 caps;
    D3DADAPTER_IDENTIFIER8 identifier;
    uint32_t deviceType;
    uint32_t behaviour;
    uint32_t vertexShaderVersion; // low 16 bits; 0 for the adapter that has none
    uint32_t adapter;
    int32_t width; // screen size
    int32_t height;
    int32_t viewWidth; // the size of the aspect ratio and the effect targets
    int32_t viewHeight;
    float aspect;
    uint32_t flags;   // the request flags as the format choice left them
    uint32_t refresh; // chosen refresh rate
    int32_t windowed;
    int32_t stencil;   // stencil in use
    int32_t frameLock; // the back buffer is locked once a frame
    int32_t inScene;
    void *window;
    char appName[33];   // the start-up record's window title or "My Application"; the caption
    D3DRECT workArea;   // the monitor's work area of a windowed mode; kept, read by nothing
    int32_t lightLimit; // 1..28
    int32_t edgeAntialias;
    int32_t glow;         // glow available (never while its targets cannot be set up)
    int32_t colourClass;  // 2 for 16-bit back buffers, else 1
    int32_t stencilClear; // stencil clears allowed (D24S8)
    int32_t pointerX;
    int32_t pointerY;
    D3DVIEWPORT8 fullViewport;
    D3DVIEWPORT8 currentViewport;
    int32_t servicesStarted;
    int32_t lastCheck; // the last depth-stencil check's result
};

extern bzDX8Display bzgDX8Display;
extern bzDX8DisplayHooks bzgDX8DisplayHooks;
// Puts the hooks back to the system's.
void DX8_DefaultDisplayHooks();

// Slots (device/RenderTable.h).
int32_t DX8_CreateDisplayInterface(const bzInitRecord *record); // 0, or 5 without Direct3D
int32_t DX8_InitWindow(const bzInitRecord *record);
// 0, 9 when no device or depth format can be had, 5 without Direct3D, or the window's code.
int32_t DX8_SetDisplayMode(int32_t adapter, int32_t width, int32_t height, int32_t viewWidth,
                           int32_t viewHeight, float aspect, uint32_t flags, int32_t refreshRate);
void DX8_ShowFrame();
void DX8_ClearScreen(int32_t present, int32_t count);
void DX8_ShutdownDisplay();
const char *DX8_GetDriverName();
struct bzVideoInfo;
// The console's video report: the adapter's description and driver, the screen's size and the
// name of the back buffer's format; nothing unless this back end is the renderer in use and
// its device stands.
void DX8_DescribeVideo(bzVideoInfo *out);
// Scene brackets: the device's scene opens once per frame (drawing needs it) and closes at the
// latest when the frame is shown.
void DX8_BeginScene();
void DX8_EndScene();
// 1 between DX8_BeginScene and DX8_EndScene, else 0.
int32_t InSceneFlag();
// 1 when there is a device and it can draw now (not lost), else 0.
int32_t DeviceIsUsable();

// The adapters and display modes the Direct3D object offers, for a chooser of the display.
constexpr int32_t BZ_DX8_MAX_ADAPTERS = 8;
constexpr int32_t BZ_DX8_MAX_MODES = 256;
struct bzDX8Adapter
{
    char driver[D3D_IDENTIFIER_TEXT];
    char description[D3D_IDENTIFIER_TEXT];
    uint32_t driverVersionLow;
    uint32_t driverVersionHigh;
    uint32_t vendor;
    uint32_t device;
    uint32_t subSystem;
    uint32_t revision;
    uint32_t ordinal;
    int32_t isDefault; // the first adapter
};
// Each makes a Direct3D object of its own for the look and releases it after. The adapters'
// identifiers, at most BZ_DX8_MAX_ADAPTERS and capacity, in order of their ordinals; the modes of
// one adapter, at most BZ_DX8_MAX_MODES and capacity. *count is the number of records filled
// (0 on failure). 0, or 5 without Direct3D.
int32_t DX8_EnumAdapters(bzDX8Adapter *out, int32_t capacity, int32_t *count);
int32_t DX8_EnumAdapterModes(uint32_t adapter, D3DDISPLAYMODE *out, int32_t capacity,
                             int32_t *count);

// The format choice: may change the adapter, size, flags and refresh rate; 0 or 9.
int32_t DX8_ChooseDisplayFormats(uint32_t *adapter, int32_t *width, int32_t *height,
                                 uint32_t *flags, uint32_t *refresh);
// Resets the device with the kept parameters; 0 or the device's code.
int32_t DX8_ResetDevice();
void PDD3DReadDeviceCaps();
void DX8_SetDisplayInfo();
// The whole-screen viewport (0, 0, view width, view height).
void SetFullScreenViewport();
