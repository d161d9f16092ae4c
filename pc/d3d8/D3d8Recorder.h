// A recording Direct3D 8 device: the same object and device interface, with CPU resources and
// no drawing. Its Direct3D object answers what the test sets (capabilities, adapter, modes,
// formats, multisampling, device creation); its devices log every call that passes the
// device's checks, fail the calls a test names, and lose themselves when told to, for the
// tests of the code above the device (state mirrors, pools, format choice, lost devices).
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>

constexpr uint32_t PD3D_RECORDER_MAX_LIST = 64;

// What the recording object answers. The lists are copied.
struct PD3DRecorderConfig
{
    D3DCAPS8 caps;
    D3DADAPTER_IDENTIFIER8 identifier;
    D3DDISPLAYMODE modes[PD3D_RECORDER_MAX_LIST];
    uint32_t modeCount;
    D3DDISPLAYMODE displayMode;
    D3DRECT workArea;
    uint32_t textureFormats[PD3D_RECORDER_MAX_LIST]; // taken as textures
    uint32_t textureFormatCount;
    uint32_t targetFormats[PD3D_RECORDER_MAX_LIST]; // taken as render-target textures
    uint32_t targetFormatCount;
    uint32_t depthFormats[PD3D_RECORDER_MAX_LIST]; // taken as depth-stencil buffers
    uint32_t depthFormatCount;
    uint32_t multisampleMask;   // bit n set: n samples pass (bit 0: none)
    int32_t createDeviceResult; // 0: devices are made; else CreateDevice's code
};

// The answers of the OpenGL device, with one 640 x 480 mode in formats 22 and 23.
void PD3DRecorderDefaults(PD3DRecorderConfig *out);
// A recording Direct3D object (reference-counted as any), or null.
IDirect3D8 *PD3DCreateRecorder(const PD3DRecorderConfig *config);

// The calls a recording device took, one a line ("SetRenderState 7 0x1"), since the last clear;
// "" for a device that does not record.
const char *PD3DRecorderLog(IDirect3DDevice8 *device);
void PD3DRecorderClearLog(IDirect3DDevice8 *device);
// The next times calls named call (the first word of its log line) fail with code. "LockRect"
// names the locks of surfaces and texture levels, and "GetLevelDesc" the descriptions of
// texture levels, which are not logged.
void PD3DRecorderFail(IDirect3DDevice8 *device, const char *call, int32_t code, uint32_t times);
// Loses the device: Present answers DEVICELOST, TestCooperativeLevel answers DEVICELOST for
// lostTests calls, then DEVICENOTRESET until a Reset succeeds.
void PD3DRecorderLoseDevice(IDirect3DDevice8 *device, uint32_t lostTests);
// Frames presented by a recording device.
uint32_t PD3DRecorderPresentCount(IDirect3DDevice8 *device);
