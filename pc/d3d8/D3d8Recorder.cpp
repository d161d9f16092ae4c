/*
 * A Direct3D 8 object and device that answer from a configuration instead of drawing. The object's
 * methods return the configured identifier, modes, work area, caps and format lists. CreateDevice
 * validates its arguments and starts a RecorderDevice on a back end that draws nothing. Instead,
 * that back end logs each call's text, fails a named call a set number of times, and acts out a
 * lost device. Loss runs in order: PD3DRecorderLoseDevice sets it, CooperativeLevel reports
 * DEVICELOST lostTests times and then DEVICENOTRESET, Reset is refused while tests remain, and a
 * successful SizeBuffers clears it.
 */
#include "pc/d3d8/D3d8Recorder.h"

#include "pc/d3d8/D3d8Device.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

namespace
{

struct RecorderDevice
{
    // Kept first so that a PD3DDevice pointer from the shared device code can be cast straight
    // back to a RecorderDevice.
    PD3DDevice base;
    PD3DRecorderConfig config;
    // One line per logged call, each ending in a newline.
    std::string log;
    // The call name to fail, truncated to 63 characters when it is set.
    char failCall[64];
    int32_t failCode;
    // How many more matching calls fail; 0 disarms the failure.
    uint32_t failTimes;
    int32_t lost;
    // How many more CooperativeLevel queries report DEVICELOST before it reports DEVICENOTRESET.
    uint32_t lostTests;
    uint32_t presents;
};

// The answers of a recording object.
struct RecorderAnswers
{
    PD3DRecorderConfig config;
};

// The extra pointer that PD3DCreateRecorder attached to the object.
RecorderAnswers *AsObject(IDirect3D8 *self)
{
    return static_cast<RecorderAnswers *>(reinterpret_cast<PD3DObject *>(self)->extra);
}

void FreeAnswers(void *answers)
{
    delete static_cast<RecorderAnswers *>(answers);
}

RecorderDevice *AsRecorder(PD3DDevice *device)
{
    return reinterpret_cast<RecorderDevice *>(device);
}

// The search stops at PD3D_RECORDER_MAX_LIST, so a count larger than the array never reads past
// it.
bool Listed(const uint32_t *list, uint32_t count, uint32_t value)
{
    for (uint32_t i = 0; i < count && i < PD3D_RECORDER_MAX_LIST; ++i)
        if (list[i] == value)
            return true;
    return false;
}

// The code a call named by its first name characters fails with, or 0 (one use of the failure
// taken).
int32_t Failure(RecorderDevice *r, const char *name, size_t length)
{
    // The whole name must match: failCall "Present" matches the text "Present 1" (length 7) but
    // not "PresentX".
    if (r->failTimes > 0 && std::strlen(r->failCall) == length &&
        std::strncmp(name, r->failCall, length) == 0)
    {
        --r->failTimes;
        return r->failCode;
    }
    return D3D_OK;
}

int32_t Call(PD3DDevice *device, const char *text)
{
    RecorderDevice *r = AsRecorder(device);
    r->log += text;
    r->log += '\n';
    // The call name is the text up to its first space.
    const size_t name = std::strcspn(text, " ");
    // A lost device cannot be reset until it reports that it can.
    if (r->lost && r->lostTests > 0 && name == 5 && std::strncmp(text, "Reset", 5) == 0)
        return D3DERR_DEVICELOST;
    return Failure(r, text, name);
}

// Locks are not logged (they are no device calls) but fail as "LockRect" when asked.
int32_t Lock(PD3DDevice *device)
{
    // sizeof counts the terminator, hence the minus one.
    constexpr char kLock[] = "LockRect";
    return Failure(AsRecorder(device), kLock, sizeof kLock - 1);
}

// Texture level descriptions are not logged either, and fail as "GetLevelDesc" when asked.
int32_t Describe(PD3DDevice *device)
{
    constexpr char kDescribe[] = "GetLevelDesc";
    return Failure(AsRecorder(device), kDescribe, sizeof kDescribe - 1);
}

bool TextureFormat(PD3DDevice *device, uint32_t format, uint32_t usage)
{
    const PD3DRecorderConfig &c = AsRecorder(device)->config;
    // Render-target usage is checked against the target list; any other usage is checked against
    // the texture list.
    return (usage & D3DUSAGE_RENDERTARGET) ? Listed(c.targetFormats, c.targetFormatCount, format)
                                           : Listed(c.textureFormats, c.textureFormatCount, format);
}

int32_t DisplayMode(PD3DDevice *device, D3DDISPLAYMODE *out)
{
    *out = AsRecorder(device)->config.displayMode;
    return D3D_OK;
}

// Each DEVICELOST answer uses up one test. Once the tests run out, the device reports it can be
// reset.
int32_t CooperativeLevel(PD3DDevice *device)
{
    RecorderDevice *r = AsRecorder(device);
    if (!r->lost)
        return D3D_OK;
    if (r->lostTests > 0)
    {
        --r->lostTests;
        return D3DERR_DEVICELOST;
    }
    return D3DERR_DEVICENOTRESET;
}

bool MakeTexture(PD3DDevice *, PD3DTexture *)
{
    return true;
}

// A successful reset finds the device again.
bool SizeBuffers(PD3DDevice *device)
{
    // This is reached only when a Reset gets past Call, and it clears the loss.
    AsRecorder(device)->lost = 0;
    return true;
}

void BindTarget(PD3DDevice *) {}
void Clear(PD3DDevice *, const D3DRECT &, uint32_t, uint32_t, float, uint32_t) {}
void Draw(PD3DDevice *, const PD3DVertexLayout &, const uint8_t *, uint32_t, uint32_t,
          const uint8_t *)
{
}
void EndScene(PD3DDevice *) {}

// A Present while lost fails and is not counted.
int32_t Present(PD3DDevice *device)
{
    RecorderDevice *r = AsRecorder(device);
    if (r->lost)
        return D3DERR_DEVICELOST;
    ++r->presents;
    return D3D_OK;
}

bool ReadFront(PD3DDevice *device, uint8_t *rgba)
{
    // The front buffer always reads as zeros, width x height x 4 bytes.
    std::memset(rgba, 0, uint64_t(device->backBuffer->width) * device->backBuffer->height * 4);
    return true;
}

void Upload(PD3DDevice *, PD3DTexture *, uint32_t) {}

// The recording device's back buffer keeps what was written into its CPU copy.
void ReadBack(PD3DDevice *, PD3DSurface *) {}
void Forget(PD3DDevice *, PD3DResource *) {}

void Destroy(PD3DDevice *device)
{
    delete AsRecorder(device);
}

// The fields are positional and follow PD3DBackEnd's order, with Lock and Describe last.
const PD3DBackEnd kRecorderBackEnd = {
    Call,       nullptr, TextureFormat, DisplayMode, CooperativeLevel, MakeTexture, SizeBuffers,
    BindTarget, Clear,   Draw,          nullptr,     nullptr,          EndScene,    Present,
    ReadFront,  Upload,  ReadBack,      Forget,      Destroy,          Lock,        Describe,
};

// The recorder is recognised by its back-end table. A null pointer or another device gives
// nullptr, so the exported helpers do nothing for it.
RecorderDevice *Recorder(IDirect3DDevice8 *device)
{
    PD3DDevice *d = reinterpret_cast<PD3DDevice *>(device);
    return d && d->backEnd == &kRecorderBackEnd ? AsRecorder(d) : nullptr;
}

uint32_t GetAdapterCount(IDirect3D8 *)
{
    return 1;
}

int32_t GetAdapterIdentifier(IDirect3D8 *self, uint32_t adapter, uint32_t,
                             D3DADAPTER_IDENTIFIER8 *out)
{
    if (adapter != 0 || !out)
        return D3DERR_INVALIDCALL;
    *out = AsObject(self)->config.identifier;
    return D3D_OK;
}

uint32_t GetAdapterModeCount(IDirect3D8 *self, uint32_t adapter)
{
    return adapter == 0 ? AsObject(self)->config.modeCount : 0;
}

int32_t EnumAdapterModes(IDirect3D8 *self, uint32_t adapter, uint32_t mode, D3DDISPLAYMODE *out)
{
    if (adapter != 0 || !out || mode >= AsObject(self)->config.modeCount)
        return D3DERR_INVALIDCALL;
    *out = AsObject(self)->config.modes[mode];
    return D3D_OK;
}

int32_t GetAdapterDisplayMode(IDirect3D8 *self, uint32_t adapter, D3DDISPLAYMODE *out)
{
    if (adapter != 0 || !out)
        return D3DERR_INVALIDCALL;
    *out = AsObject(self)->config.displayMode;
    return D3D_OK;
}

int32_t GetAdapterMonitor(IDirect3D8 *self, uint32_t adapter, D3DRECT *workArea)
{
    if (adapter != 0 || !workArea)
        return D3DERR_INVALIDCALL;
    *workArea = AsObject(self)->config.workArea;
    return D3D_OK;
}

int32_t GetDeviceCaps(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType, D3DCAPS8 *out)
{
    if (adapter != 0 || !out || (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF))
        return D3DERR_INVALIDCALL;
    *out = AsObject(self)->config.caps;
    out->DeviceType = deviceType;
    return D3D_OK;
}

int32_t CheckDeviceFormat(IDirect3D8 *self, uint32_t adapter, uint32_t, uint32_t, uint32_t usage,
                          uint32_t resourceType, uint32_t format)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    const PD3DRecorderConfig &c = AsObject(self)->config;
    // Only textures can pass, even when the format is listed.
    const bool taken = (usage & D3DUSAGE_RENDERTARGET)
                           ? Listed(c.targetFormats, c.targetFormatCount, format)
                           : Listed(c.textureFormats, c.textureFormatCount, format);
    return resourceType == D3DRTYPE_TEXTURE && taken ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int32_t CheckDeviceMultiSampleType(IDirect3D8 *self, uint32_t adapter, uint32_t, uint32_t, int32_t,
                                   uint32_t samples)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    // Bit n of the mask allows n samples, and samples < 32 keeps the shift in range. The default
    // mask of 1 allows D3DMULTISAMPLE_NONE only, while a mask of 5 would also allow 2.
    return samples < 32 && (AsObject(self)->config.multisampleMask >> samples & 1)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

int32_t CheckDepthStencilMatch(IDirect3D8 *self, uint32_t adapter, uint32_t, uint32_t, uint32_t,
                               uint32_t depthFormat)
{
    if (adapter != 0)
        return D3DERR_INVALIDCALL;
    const PD3DRecorderConfig &c = AsObject(self)->config;
    return Listed(c.depthFormats, c.depthFormatCount, depthFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

int32_t CreateDevice(IDirect3D8 *self, uint32_t adapter, uint32_t deviceType, void *,
                     uint32_t behaviour, D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice8 **out)
{
    if (!out)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    const PD3DRecorderConfig &c = AsObject(self)->config;
    // behaviour must include one of the two vertex-processing flags.
    if (adapter != 0 || !parameters ||
        (deviceType != D3DDEVTYPE_HAL && deviceType != D3DDEVTYPE_REF) ||
        !(behaviour & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING)))
        return D3DERR_INVALIDCALL;
    // A configured failure is returned only after the argument checks pass.
    if (c.createDeviceResult != D3D_OK)
        return c.createDeviceResult;
    // The parameters are validated on a local copy, and that copy is what the device starts with.
    D3DPRESENT_PARAMETERS p = *parameters;
    if (!PD3DParametersValid(&p) ||
        (p.EnableAutoDepthStencil &&
         !Listed(c.depthFormats, c.depthFormatCount, p.AutoDepthStencilFormat)))
        return D3DERR_INVALIDCALL;
    // Value-initialised, so the counters and lost flag start at zero and failCall is empty.
    RecorderDevice *r = new (std::nothrow) RecorderDevice();
    if (!r)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Each device takes its own copy of the object's configuration.
    r->config = c;
    D3DCAPS8 caps = c.caps;
    caps.DeviceType = deviceType;
    const int32_t result =
        PD3DStartDevice(&r->base, &kRecorderBackEnd, deviceType, behaviour, p, caps);
    if (result != D3D_OK)
        return result;
    *out = reinterpret_cast<IDirect3DDevice8 *>(&r->base);
    return D3D_OK;
}

const IDirect3D8Methods kRecorderObjectMethods = {{PD3DObjectAddRef, PD3DObjectRelease},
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

// The defaults are HAL caps and one 640 x 480 mode offered as X8R8G8B8 and as R5G6B5. There are
// ten texture formats, three target formats and three depth formats, with multisampling off.
void PD3DRecorderDefaults(PD3DRecorderConfig *out)
{
    *out = {};
    PD3DFillCaps(D3DDEVTYPE_HAL, &out->caps);
    std::snprintf(out->identifier.Description, sizeof out->identifier.Description, "%s",
                  "Tolvane recording Direct3D 8 device");
    std::snprintf(out->identifier.Driver, sizeof out->identifier.Driver, "%s", "tolvane-record");
    out->modes[0] = {640, 480, 60, D3DFMT_X8R8G8B8};
    out->modes[1] = {640, 480, 60, D3DFMT_R5G6B5};
    out->modeCount = 2;
    out->displayMode = {640, 480, 60, D3DFMT_X8R8G8B8};
    out->workArea = {0, 0, 640, 480};
    const uint32_t textures[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                 D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8,     D3DFMT_DXT1,
                                 D3DFMT_DXT3,     D3DFMT_DXT5};
    for (uint32_t f : textures)
        out->textureFormats[out->textureFormatCount++] = f;
    for (uint32_t f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5})
        out->targetFormats[out->targetFormatCount++] = f;
    for (uint32_t f : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16})
        out->depthFormats[out->depthFormatCount++] = f;
    out->multisampleMask = 1;
    out->createDeviceResult = D3D_OK;
}

IDirect3D8 *PD3DCreateRecorder(const PD3DRecorderConfig *config)
{
    if (!config)
        return nullptr;
    // The answers belong to the object: FreeAnswers deletes them on the last Release, and they are
    // deleted here if the object cannot be made.
    RecorderAnswers *answers = new (std::nothrow) RecorderAnswers{*config};
    if (!answers)
        return nullptr;
    IDirect3D8 *object = PD3DNewObject(&kRecorderObjectMethods, answers, FreeAnswers);
    if (!object)
        delete answers;
    return object;
}

const char *PD3DRecorderLog(IDirect3DDevice8 *device)
{
    RecorderDevice *r = Recorder(device);
    // Returns an empty string for anything other than a recorder. The pointer stays usable until
    // the log next changes.
    return r ? r->log.c_str() : "";
}

void PD3DRecorderClearLog(IDirect3DDevice8 *device)
{
    if (RecorderDevice *r = Recorder(device))
        r->log.clear();
}

void PD3DRecorderFail(IDirect3DDevice8 *device, const char *call, int32_t code, uint32_t times)
{
    RecorderDevice *r = Recorder(device);
    if (!r || !call)
        return;
    // Arming replaces any earlier failure; times 0 disarms.
    std::snprintf(r->failCall, sizeof r->failCall, "%s", call);
    r->failCode = code;
    r->failTimes = times;
}

void PD3DRecorderLoseDevice(IDirect3DDevice8 *device, uint32_t lostTests)
{
    if (RecorderDevice *r = Recorder(device))
    {
        // The device stays lost through Present and Reset until a Reset succeeds after lostTests
        // queries.
        r->lost = 1;
        r->lostTests = lostTests;
    }
}

uint32_t PD3DRecorderPresentCount(IDirect3DDevice8 *device)
{
    // Counts successful Presents only; returns 0 for anything other than a recorder.
    RecorderDevice *r = Recorder(device);
    return r ? r->presents : 0;
}
