/*
 * Carries input from the window system's back end to the engine through one global layer. The back
 * end chosen at PDInput_Open is copied into the layer and used until PDInput_Close. The
 * PDInput_Feed* calls update the shared key, button and motion state and append events to the ring
 * of each acquired device that has a buffer. PDDevice_GetDeviceState and PDDevice_GetDeviceData
 * read these, after pumping the back end so pending events are fed first. A device must be
 * created, given its data format and acquired before it can be read, and losing the focus
 * unacquires every foreground device.
 */
#include "pc/PcInput.h"

#include "pc/PcInputBackEnd.h"

#include <cstring>

// The window system's back end (PcInputSdl.cpp).
const PDInputBackEnd *PDInput_SystemBackEnd();

namespace
{
// Joystick slots: at most this many joysticks are open at once.
constexpr int32_t kMaxJoysticks = 8;
// Capacity of each device's event ring, and the largest size PDDevice_SetBufferSize accepts, so
// count can never pass the ring.
constexpr uint32_t kMaxBuffer = 1024;
// The back end's axis values run from kNativeMin to kNativeMin + kNativeSpan, that is -32768 to
// 32767.
constexpr int32_t kNativeMin = -32768;
constexpr int32_t kNativeSpan = 65535;
// The byte a held key or mouse button reads in the state and in its events; 0 when released.
constexpr uint32_t kDown = 0x80;
// The axis objects of a controller read in the game-controller layout.
constexpr uint32_t kControllerAxes[] = {PD_DIJOFS_X, PD_DIJOFS_Y, PD_DIJOFS_Z, PD_DIJOFS_RZ};
} // namespace

// Each device lives in static storage in gLayer, so a pointer handed out stays addressable after
// release; a freed slot has kind 0 and then fails Valid. format 0 means none set yet, and lost
// marks a foreground device unacquired by a focus loss. unplugged marks a failed joystick read and
// is cleared only by ResetDevice, so such a device must be released and created again. Per-axis
// ranges default to 0..65535.
struct PDInputDevice
{
    int32_t kind; // 0: free
    int32_t format;
    uint32_t level;
    uint32_t bufferSize;
    bool acquired;
    bool lost;
    bool unplugged;
    bool overflow;
    uint32_t head;
    uint32_t count;
    PDDeviceObjectData ring[kMaxBuffer];
    int32_t rangeMin[PD_DI_AXES];
    int32_t rangeMax[PD_DI_AXES];
    int32_t motion[3]; // mouse movement since the last state read
    void *joystick;
    PDJoystickInfo info;
};

namespace
{
// installed is kept across opens, while backEnd is the copy taken at PDInput_Open, so installing a
// back end while open only takes effect at the next open.
struct InputLayer
{
    bool open;
    bool haveBackEnd; // installed, else the system's
    PDInputBackEnd installed;
    PDInputBackEnd backEnd; // of the open layer
    PDInputDevice keyboard;
    PDInputDevice mouse;
    PDInputDevice joysticks[kMaxJoysticks];
    uint8_t keys[PD_DI_KEYS];
    uint8_t mouseButtons[4];
    bool focus;
    // Numbers fed events across all devices so keyboard and mouse events can be put in one order;
    // it advances for each fed event even when no ring takes it.
    uint32_t sequence;
};

InputLayer gLayer;

void ResetDevice(PDInputDevice *d, int32_t kind)
{
    // Zeroing also sets every rangeMin to 0 and format, level, bufferSize and all flags to none.
    std::memset(d, 0, sizeof *d);
    d->kind = kind;
    for (int32_t a = 0; a < PD_DI_AXES; ++a)
        d->rangeMax[a] = 65535;
}

void Pump()
{
    if (gLayer.open && gLayer.backEnd.pump)
        gLayer.backEnd.pump();
}

void Push(PDInputDevice *d, uint32_t offset, uint32_t data, uint32_t timeMs, uint32_t sequence)
{
    // Events reach only an acquired device with a nonzero buffer size; a full ring drops the new
    // event and flags the overflow, which the next PDDevice_GetDeviceData reports once.
    if (d->kind == 0 || !d->acquired || d->bufferSize == 0)
        return;
    if (d->count >= d->bufferSize)
    {
        d->overflow = true;
        return;
    }
    d->ring[(d->head + d->count) % kMaxBuffer] = {offset, data, timeMs, sequence};
    ++d->count;
}

void ClearBuffer(PDInputDevice *d)
{
    d->head = 0;
    d->count = 0;
    d->overflow = false;
}

bool Valid(const PDInputDevice *d)
{
    return gLayer.open && d && d->kind != 0;
}

// INPUTLOST when the focus or the joystick went away, so the caller knows to acquire again;
// NOTACQUIRED when the device was never acquired or was unacquired on purpose.
int32_t NotReadable(const PDInputDevice *d)
{
    return d->lost || d->unplugged ? PD_DIERR_INPUTLOST : PD_DIERR_NOTACQUIRED;
}

int32_t AxisIndex(uint32_t offset)
{
    // Axis offsets are multiples of 4, one slot each: offset 8 gives index 2, offset 6 or 4 *
    // PD_DI_AXES gives -1.
    if (offset % 4 != 0 || offset / 4 >= static_cast<uint32_t>(PD_DI_AXES))
        return -1;
    return static_cast<int32_t>(offset / 4);
}

int32_t Scale(const PDInputDevice *d, int32_t axis, int32_t native)
{
    // Clamps to the native range, then maps it linearly onto rangeMin..rangeMax. With the default
    // 0..65535, native 0 gives 32768; with -1000..1000, native 0 gives -1000 + 32768 * 2000 /
    // 65535 = 0. 64-bit arithmetic keeps the product from overflowing.
    int64_t v = native < kNativeMin ? kNativeMin : native > 32767 ? 32767 : native;
    int64_t lo = d->rangeMin[axis];
    int64_t hi = d->rangeMax[axis];
    return static_cast<int32_t>(lo + (v - kNativeMin) * (hi - lo) / kNativeSpan);
}

void SetRelative(const PDInputDevice *d, int32_t on)
{
    // Only the mouse in exclusive mode switches the back end to relative motion; the hook is
    // optional.
    if (d == &gLayer.mouse && (d->level & PD_DISCL_EXCLUSIVE) && gLayer.backEnd.setRelativeMouse)
        gLayer.backEnd.setRelativeMouse(on);
}

void LoseForeground(PDInputDevice *d)
{
    if (d->kind == 0 || !d->acquired || !(d->level & PD_DISCL_FOREGROUND))
        return;
    SetRelative(d, 0);
    d->acquired = false;
    d->lost = true;
}

// Wide characters of a UTF-8 name (code points cut to 16 bits; broken bytes pass as they are).
void Widen(const char *text, uint16_t out[PD_DI_NAME_SIZE])
{
    int32_t n = 0;
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    while (*s && n < PD_DI_NAME_SIZE - 1)
    {
        uint32_t c = *s++;
        // A lead byte sets how many continuation bytes follow and how many of its own bits count.
        // For "é", C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) | 0x29 = 0xE9. A stray continuation byte
        // has no follow-ups and passes as its own value. The loop stops at the first byte that is
        // not a continuation, and the output keeps at most PD_DI_NAME_SIZE - 1 characters plus the
        // terminator.
        int32_t more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        if (more)
            c &= 0x3Fu >> more;
        for (; more > 0 && (*s & 0xC0) == 0x80; --more)
            c = (c << 6) | (*s++ & 0x3Fu);
        out[n++] = static_cast<uint16_t>(c);
    }
    out[n] = 0;
}

// The only size PDDevice_GetDeviceState accepts for each format; 0 for an unset format.
uint32_t FormatSize(int32_t format)
{
    switch (format)
    {
    case PD_DI_FORMAT_KEYBOARD: return PD_DI_KEYS;
    case PD_DI_FORMAT_MOUSE: return sizeof(PDMouseState);
    case PD_DI_FORMAT_JOYSTICK2: return sizeof(PDJoyState2);
    default: return 0;
    }
}

void ReadJoystickState(PDInputDevice *d, PDJoyState2 *out)
{
    // POVs start centred, so ones the back end leaves alone read as centred.
    PDJoyState2 raw{};
    for (uint32_t &p : raw.pov)
        p = PD_DI_POV_CENTRED;
    // A failed read counts as unplugging: the device becomes unacquired and out is left as it was.
    if (!gLayer.backEnd.readJoystick(d->joystick, &raw))
    {
        d->unplugged = true;
        d->acquired = false;
        return;
    }
    *out = raw;
    // Axes the controller lacks read 0, whatever the range.
    bool has[PD_DI_AXES] = {};
    if (d->info.controller)
        for (uint32_t axis : kControllerAxes)
            has[axis / 4] = true;
    else
        for (int32_t a = 0; a < d->info.axes && a < PD_DI_AXES; ++a)
            has[a] = true;
    // The axes in offset order, so index a is the axis at offset a * 4, matching AxisIndex and the
    // per-axis ranges.
    int32_t *axes[PD_DI_AXES] = {&out->x,  &out->y,  &out->z,         &out->rx,
                                 &out->ry, &out->rz, &out->slider[0], &out->slider[1]};
    const int32_t *rawAxes[PD_DI_AXES] = {&raw.x,  &raw.y,  &raw.z,         &raw.rx,
                                          &raw.ry, &raw.rz, &raw.slider[0], &raw.slider[1]};
    for (int32_t a = 0; a < PD_DI_AXES; ++a)
        *axes[a] = has[a] ? Scale(d, a, *rawAxes[a]) : 0;
}
} // namespace

void PDInput_SetBackEnd(const PDInputBackEnd *backEnd)
{
    // Null goes back to the system's back end at the next open.
    gLayer.haveBackEnd = backEnd != nullptr;
    if (backEnd)
        gLayer.installed = *backEnd;
}

int32_t PDInput_Open()
{
    if (gLayer.open)
        return PD_DI_OK;
    PDInputBackEnd backEnd = gLayer.haveBackEnd ? gLayer.installed : *PDInput_SystemBackEnd();
    // These six entries are required; pump, close, the relative-mouse hook and the cursor hooks
    // are optional and checked wherever they are used.
    if (!backEnd.open || !backEnd.joystickCount || !backEnd.joystickInfo || !backEnd.openJoystick ||
        !backEnd.closeJoystick || !backEnd.readJoystick)
        return PD_DIERR_NOTLOADED;
    if (!backEnd.open())
        return PD_DIERR_NOTINITIALIZED;
    gLayer.backEnd = backEnd;
    ResetDevice(&gLayer.keyboard, 0);
    ResetDevice(&gLayer.mouse, 0);
    for (PDInputDevice &j : gLayer.joysticks)
        ResetDevice(&j, 0);
    std::memset(gLayer.keys, 0, sizeof gLayer.keys);
    std::memset(gLayer.mouseButtons, 0, sizeof gLayer.mouseButtons);
    // The layer starts out assuming it has the focus, so foreground devices can be acquired before
    // any focus event arrives.
    gLayer.focus = true;
    gLayer.open = true;
    return PD_DI_OK;
}

void PDInput_Close()
{
    if (!gLayer.open)
        return;
    // Devices are released while open is still set, since PDDevice_Release closes a joystick only
    // on an open layer.
    PDDevice_Release(&gLayer.keyboard);
    PDDevice_Release(&gLayer.mouse);
    for (PDInputDevice &j : gLayer.joysticks)
        PDDevice_Release(&j);
    gLayer.open = false;
    if (gLayer.backEnd.close)
        gLayer.backEnd.close();
}

int32_t PDInput_IsOpen()
{
    return gLayer.open ? 1 : 0;
}

int32_t PDInput_EnumJoysticks(int32_t (*callback)(const PDDeviceInstance *device, void *context),
                              void *context)
{
    if (!gLayer.open)
        return PD_DIERR_NOTINITIALIZED;
    if (!callback)
        return PD_DIERR_INVALIDPARAM;
    // Pumping first lets the back end take in pending device events before the count is read.
    Pump();
    int32_t count = gLayer.backEnd.joystickCount();
    for (int32_t i = 0; i < count; ++i)
    {
        PDJoystickInfo info{};
        // An index whose info cannot be read is skipped, not reported; the callback returning 0
        // stops the enumeration early.
        if (!gLayer.backEnd.joystickInfo(i, &info))
            continue;
        PDDeviceInstance instance{};
        // The back end's index, which PDInput_CreateDevice takes as its instance.
        instance.instance = i;
        std::memcpy(instance.name, info.name, sizeof instance.name);
        instance.name[PD_DI_NAME_SIZE - 1] = 0;
        if (!callback(&instance, context))
            break;
    }
    return PD_DI_OK;
}

int32_t PDInput_CreateDevice(int32_t kind, int32_t instance, PDInputDevice **out)
{
    if (!out)
        return PD_DIERR_INVALIDPARAM;
    *out = nullptr;
    if (!gLayer.open)
        return PD_DIERR_NOTINITIALIZED;
    PDInputDevice *d = nullptr;
    if (kind == PD_DI_KEYBOARD || kind == PD_DI_MOUSE)
    {
        d = kind == PD_DI_KEYBOARD ? &gLayer.keyboard : &gLayer.mouse;
        if (d->kind != 0)
            return PD_DIERR_GENERIC; // one system device of each kind
        ResetDevice(d, kind);
        *out = d;
        return PD_DI_OK;
    }
    if (kind != PD_DI_JOYSTICK)
        return PD_DIERR_INVALIDPARAM;
    // The first free slot; when all kMaxJoysticks are in use the result is DEVICENOTREG.
    for (PDInputDevice &j : gLayer.joysticks)
        if (j.kind == 0)
        {
            d = &j;
            break;
        }
    PDJoystickInfo info{};
    // The info is read before the joystick is opened, so a failed look-up leaves nothing open.
    if (!d || !gLayer.backEnd.joystickInfo(instance, &info))
        return PD_DIERR_DEVICENOTREG;
    void *handle = gLayer.backEnd.openJoystick(instance);
    if (!handle)
        return PD_DIERR_DEVICENOTREG;
    ResetDevice(d, kind);
    d->info = info;
    d->info.name[PD_DI_NAME_SIZE - 1] = 0;
    d->joystick = handle;
    *out = d;
    return PD_DI_OK;
}

int32_t PDDevice_SetDataFormat(PDInputDevice *device, int32_t format)
{
    if (!Valid(device))
        return PD_DIERR_INVALIDPARAM;
    // Each kind accepts only its own format; format stays 0 until this succeeds, and acquiring or
    // reading needs it.
    int32_t wanted = device->kind == PD_DI_KEYBOARD ? PD_DI_FORMAT_KEYBOARD
                     : device->kind == PD_DI_MOUSE  ? PD_DI_FORMAT_MOUSE
                                                    : PD_DI_FORMAT_JOYSTICK2;
    if (format != wanted)
        return PD_DIERR_INVALIDPARAM;
    device->format = format;
    return PD_DI_OK;
}

int32_t PDDevice_SetCooperativeLevel(PDInputDevice *device, void *, uint32_t level)
{
    if (!Valid(device))
        return PD_DIERR_INVALIDPARAM;
    bool exclusive = (level & PD_DISCL_EXCLUSIVE) != 0;
    bool foreground = (level & PD_DISCL_FOREGROUND) != 0;
    // Exactly one of exclusive and nonexclusive, and exactly one of foreground and background,
    // must be set. The window argument is not used.
    if (exclusive == ((level & PD_DISCL_NONEXCLUSIVE) != 0) ||
        foreground == ((level & PD_DISCL_BACKGROUND) != 0))
        return PD_DIERR_INVALIDPARAM;
    device->level = level;
    return PD_DI_OK;
}

int32_t PDDevice_SetBufferSize(PDInputDevice *device, uint32_t events)
{
    if (!Valid(device) || events > kMaxBuffer)
        return PD_DIERR_INVALIDPARAM;
    // 0 turns buffering off; any events already buffered are discarded.
    device->bufferSize = events;
    ClearBuffer(device);
    return PD_DI_OK;
}

int32_t PDDevice_SetRange(PDInputDevice *device, uint32_t axis, int32_t minimum, int32_t maximum)
{
    int32_t a = AxisIndex(axis);
    // Joysticks only, and the range must be nonempty; offsets are checked as in AxisIndex.
    if (!Valid(device) || device->kind != PD_DI_JOYSTICK || a < 0 || minimum >= maximum)
        return PD_DIERR_INVALIDPARAM;
    device->rangeMin[a] = minimum;
    device->rangeMax[a] = maximum;
    return PD_DI_OK;
}

int32_t PDDevice_GetVidPid(PDInputDevice *device, uint32_t *vidPid)
{
    if (!Valid(device) || device->kind != PD_DI_JOYSTICK || !vidPid)
        return PD_DIERR_INVALIDPARAM;
    *vidPid = device->info.vendor | static_cast<uint32_t>(device->info.product) << 16;
    return PD_DI_OK;
}

int32_t PDDevice_GetProductName(PDInputDevice *device, uint16_t name[PD_DI_NAME_SIZE])
{
    if (!Valid(device) || !name)
        return PD_DIERR_INVALIDPARAM;
    const char *text = device->kind == PD_DI_KEYBOARD ? "Keyboard"
                       : device->kind == PD_DI_MOUSE  ? "Mouse"
                                                      : device->info.name;
    Widen(text, name);
    return PD_DI_OK;
}

int32_t PDDevice_GetJoystickId(PDInputDevice *device, int32_t *id)
{
    if (!Valid(device) || device->kind != PD_DI_JOYSTICK || !id)
        return PD_DIERR_INVALIDPARAM;
    *id = device->info.joystickId;
    return PD_DI_OK;
}

int32_t PDDevice_EnumAxes(PDInputDevice *device, int32_t (*callback)(uint32_t axis, void *context),
                          void *context)
{
    if (!Valid(device) || !callback)
        return PD_DIERR_INVALIDPARAM;
    if (device->kind != PD_DI_JOYSTICK)
        return PD_DI_OK;
    // A controller reports the four game-controller axes; any other joystick reports offsets 0, 4,
    // 8 and so on for its first axes, at most PD_DI_AXES.
    if (device->info.controller)
    {
        for (uint32_t axis : kControllerAxes)
            if (!callback(axis, context))
                break;
        return PD_DI_OK;
    }
    int32_t axes = device->info.axes < PD_DI_AXES ? device->info.axes : PD_DI_AXES;
    for (int32_t a = 0; a < axes; ++a)
        if (!callback(static_cast<uint32_t>(a) * 4, context))
            break;
    return PD_DI_OK;
}

int32_t PDDevice_GetCapabilities(PDInputDevice *device, PDDeviceCaps *caps)
{
    if (!Valid(device) || !caps)
        return PD_DIERR_INVALIDPARAM;
    *caps = {};
    caps->kind = static_cast<uint32_t>(device->kind);
    if (device->kind == PD_DI_KEYBOARD)
        caps->buttons = PD_DI_KEYS;
    else if (device->kind == PD_DI_MOUSE)
    {
        caps->axes = 3;
        caps->buttons = 4;
    }
    else
    {
        caps->axes = static_cast<uint32_t>(device->info.axes);
        caps->buttons = static_cast<uint32_t>(device->info.buttons);
        caps->povs = static_cast<uint32_t>(device->info.povs);
    }
    return PD_DI_OK;
}

int32_t PDDevice_Acquire(PDInputDevice *device)
{
    if (!Valid(device))
        return PD_DIERR_INVALIDPARAM;
    // The checks run in this order, so an unset format is reported before unplugging, and an
    // acquired device succeeds again without the focus check.
    if (device->format == 0)
        return PD_DIERR_NOTINITIALIZED;
    if (device->unplugged)
        return PD_DIERR_UNPLUGGED;
    if (device->acquired)
        return PD_DI_OK;
    if ((device->level & PD_DISCL_FOREGROUND) && !gLayer.focus)
        return PD_DIERR_OTHERAPPHASPRIO;
    if (device->kind == PD_DI_JOYSTICK)
    {
        // A trial read confirms the joystick still answers; a failure leaves it unplugged.
        PDJoyState2 probe{};
        ReadJoystickState(device, &probe);
        if (device->unplugged)
            return PD_DIERR_UNPLUGGED;
    }
    device->acquired = true;
    device->lost = false;
    // Events and motion from before acquiring are dropped, so the first reads start fresh.
    ClearBuffer(device);
    std::memset(device->motion, 0, sizeof device->motion);
    SetRelative(device, 1);
    return PD_DI_OK;
}

int32_t PDDevice_Unacquire(PDInputDevice *device)
{
    if (!Valid(device))
        return PD_DIERR_INVALIDPARAM;
    SetRelative(device, 0);
    device->acquired = false;
    // Clearing lost makes later reads report NOTACQUIRED rather than INPUTLOST; buffered events
    // stay in the ring.
    device->lost = false;
    return PD_DI_OK;
}

int32_t PDDevice_Poll(PDInputDevice *device)
{
    if (!Valid(device))
        return PD_DIERR_INVALIDPARAM;
    Pump();
    return device->acquired ? PD_DI_OK : NotReadable(device);
}

int32_t PDDevice_GetDeviceState(PDInputDevice *device, uint32_t size, void *state)
{
    if (!Valid(device) || !state)
        return PD_DIERR_INVALIDPARAM;
    if (device->format == 0)
        return PD_DIERR_NOTINITIALIZED;
    if (size != FormatSize(device->format))
        return PD_DIERR_INVALIDPARAM;
    // Pumping before the acquired check lets a focus loss that the back end reports now turn into
    // INPUTLOST in this same read.
    Pump();
    if (!device->acquired)
        return NotReadable(device);
    if (device->kind == PD_DI_KEYBOARD)
    {
        std::memcpy(state, gLayer.keys, PD_DI_KEYS);
        return PD_DI_OK;
    }
    if (device->kind == PD_DI_MOUSE)
    {
        // The mouse reports motion since the previous state read and then resets it, so each
        // movement is counted once.
        PDMouseState m{device->motion[0], device->motion[1], device->motion[2], {}};
        std::memcpy(m.buttons, gLayer.mouseButtons, sizeof m.buttons);
        std::memset(device->motion, 0, sizeof device->motion);
        std::memcpy(state, &m, sizeof m);
        return PD_DI_OK;
    }
    PDJoyState2 joy{};
    ReadJoystickState(device, &joy);
    if (device->unplugged)
        return PD_DIERR_INPUTLOST;
    std::memcpy(state, &joy, sizeof joy);
    return PD_DI_OK;
}

int32_t PDDevice_GetDeviceData(PDInputDevice *device, PDDeviceObjectData *events, uint32_t *count)
{
    // count holds the room in events on entry and the number taken on return; null events is
    // allowed only with a count of 0.
    if (!Valid(device) || !count || (!events && *count != 0))
        return PD_DIERR_INVALIDPARAM;
    if (device->format == 0)
        return PD_DIERR_NOTINITIALIZED;
    Pump();
    // A device that was lost still hands over what it buffered before (the releases of the
    // keys held when the focus went); after that it reads as lost.
    if (!device->acquired && (device->count == 0 || !device->lost))
    {
        *count = 0;
        return NotReadable(device);
    }
    // Takes the oldest events first, no more than there is room for; the rest wait for the next
    // call.
    uint32_t taken = *count < device->count ? *count : device->count;
    for (uint32_t i = 0; i < taken; ++i)
        events[i] = device->ring[(device->head + i) % kMaxBuffer];
    device->head = (device->head + taken) % kMaxBuffer;
    device->count -= taken;
    *count = taken;
    // The overflow is reported once, on the first read after it happened.
    int32_t result = device->overflow ? PD_DI_BUFFEROVERFLOW : PD_DI_OK;
    device->overflow = false;
    return result;
}

void PDDevice_Release(PDInputDevice *device)
{
    if (!device || device->kind == 0)
        return;
    SetRelative(device, 0);
    // A joystick is closed only while the layer is open.
    if (device->joystick && gLayer.open)
        gLayer.backEnd.closeJoystick(device->joystick);
    // The slot becomes free, so the same pointer now fails every PDDevice_ call and the slot can
    // be created again.
    ResetDevice(device, 0);
}

namespace
{
const PDInputBackEnd &CursorBackEnd()
{
    // The cursor calls do not need an open layer: they use the installed back end, or the
    // system's.
    return gLayer.haveBackEnd ? gLayer.installed : *PDInput_SystemBackEnd();
}
} // namespace

int32_t PDInput_GetCursorPos(int32_t *x, int32_t *y)
{
    const PDInputBackEnd &b = CursorBackEnd();
    int32_t cx = 0;
    int32_t cy = 0;
    if (!b.getCursor || !b.getCursor(&cx, &cy))
        return 0;
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    return 1;
}

void PDInput_SetCursorPos(int32_t x, int32_t y)
{
    const PDInputBackEnd &b = CursorBackEnd();
    if (b.setCursor)
        b.setCursor(x, y);
}

const char *PDInput_ResultText(int32_t result)
{
    switch (result)
    {
    case PD_DI_OK: return "The operation completed successfully.";
    case PD_DI_BUFFEROVERFLOW: return "The device buffer overflowed and some input was lost.";
    case PD_DIERR_INPUTLOST: return "Access to the input device has been lost.";
    case PD_DIERR_NOTACQUIRED:
        return "The operation cannot be performed unless the device is acquired.";
    case PD_DIERR_INVALIDPARAM: return "An invalid parameter was passed.";
    case PD_DIERR_NOTINITIALIZED: return "The input system or the device has not been initialized.";
    case PD_DIERR_UNPLUGGED: return "The device has been unplugged.";
    case PD_DIERR_OTHERAPPHASPRIO: return "Another window has the focus.";
    case PD_DIERR_DEVICENOTREG: return "The device is not attached.";
    case PD_DIERR_NOTLOADED: return "The input system is not available.";
    default: return "An undetermined error occurred inside the input system.";
    }
}

void PDInput_FeedKey(uint32_t code, int32_t down, uint32_t timeMs)
{
    if (!gLayer.open || code >= static_cast<uint32_t>(PD_DI_KEYS))
        return;
    uint8_t value = down ? kDown : 0;
    // An unchanged value is not buffered, so key repeats produce no events and the releases that
    // were fed at focus loss are not given twice.
    if (gLayer.keys[code] == value)
        return; // an auto-repeat, or a release already given at focus loss
    gLayer.keys[code] = value;
    Push(&gLayer.keyboard, code, value, timeMs, ++gLayer.sequence);
}

void PDInput_FeedMouseAxis(uint32_t offset, int32_t value, uint32_t timeMs)
{
    if (!gLayer.open || (offset != PD_DIMOFS_X && offset != PD_DIMOFS_Y && offset != PD_DIMOFS_Z) ||
        value == 0)
        return;
    PDInputDevice *m = &gLayer.mouse;
    if (m->kind != 0 && m->acquired)
    {
        int32_t &sum = m->motion[offset / 4];
        // Summed in unsigned arithmetic, so a very large total wraps around instead of overflowing
        // a signed integer.
        sum = static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(value));
    }
    // A negative movement goes into the event's data as its two's-complement bit pattern.
    Push(m, offset, static_cast<uint32_t>(value), timeMs, ++gLayer.sequence);
}

void PDInput_FeedMouseButton(int32_t button, int32_t down, uint32_t timeMs)
{
    if (!gLayer.open || button < 0 || button > 3)
        return;
    uint8_t value = down ? kDown : 0;
    if (gLayer.mouseButtons[button] == value)
        return;
    gLayer.mouseButtons[button] = value;
    Push(&gLayer.mouse, PD_DIMOFS_BUTTON0 + static_cast<uint32_t>(button), value, timeMs,
         ++gLayer.sequence);
}

void PDInput_FeedFocus(int32_t has, uint32_t timeMs)
{
    if (!gLayer.open)
        return;
    // Regaining the focus does not reacquire anything: devices lost earlier stay unacquired until
    // the caller acquires them again.
    if (has)
    {
        gLayer.focus = true;
        return;
    }
    // Nothing stays held while another window has the keyboard and the mouse.
    for (uint32_t code = 0; code < static_cast<uint32_t>(PD_DI_KEYS); ++code)
        PDInput_FeedKey(code, 0, timeMs);
    for (int32_t b = 0; b < 4; ++b)
        PDInput_FeedMouseButton(b, 0, timeMs);
    gLayer.focus = false;
    // Only foreground devices are unacquired; background ones keep reading.
    LoseForeground(&gLayer.keyboard);
    LoseForeground(&gLayer.mouse);
    for (PDInputDevice &j : gLayer.joysticks)
        LoseForeground(&j);
}

int32_t PDInput_HasFocus()
{
    return gLayer.open && gLayer.focus ? 1 : 0;
}
