#include "input/Devices.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "pc/PcWindow.h"

#include <cstring>

namespace
{
constexpr uint32_t kKeyboardBuffer = 50;
constexpr uint32_t kMouseBuffer = 256;
constexpr int32_t kAxisRange = 32767;

// Where a layout finds its right stick and D-pad.
enum RightStick
{
    kNoRightStick,
    kRightFromZRz, // X = -Z, Y = -Rz
    kRightFromRzZ, // X = Rz, Y = -Z
};
enum DPad
{
    kDPadFromRxSlider,
    kDPadFromPov,
    kDPadFromButtons, // 12 up, 13 right, 14 down, 15 left
};

struct Layout
{
    uint32_t vidPid; // 0: any other
    uint32_t analogCaps;
    uint32_t secondCaps;
    RightStick right;
    DPad dpad;
    // Raw button of A, B, C, D, R1, R2, L1, L2, left and right stick press, START, SELECT;
    // -1 where the layout reads it elsewhere.
    int8_t buttons[12];
};

constexpr int32_t kLayoutButtons[12] = {BZ_BUTTON_A,
                                        BZ_BUTTON_B,
                                        BZ_BUTTON_C,
                                        BZ_BUTTON_D,
                                        BZ_BUTTON_SHOULDER_R1,
                                        BZ_BUTTON_SHOULDER_R2,
                                        BZ_BUTTON_SHOULDER_L1,
                                        BZ_BUTTON_SHOULDER_L2,
                                        BZ_BUTTON_LEFT_STICK_PRESSED,
                                        BZ_BUTTON_RIGHT_STICK_PRESSED,
                                        BZ_BUTTON_START,
                                        BZ_BUTTON_SELECT};

constexpr Layout kLayouts[] = {
    {0x4003047D,
     0x3F,
     0x3F,
     kNoRightStick,
     kDPadFromRxSlider,
     {0, 3, 4, 1, -1, 6, -1, 7, 2, 5, 9, 8}},
    {0x88660925,
     0x1FBF,
     0x1FBF,
     kRightFromZRz,
     kDPadFromPov,
     {2, 1, 0, 3, 7, 5, 6, 4, 10, 11, 8, 9}},
    {0x00010B43,
     0x1FBF,
     0x1FBF,
     kRightFromRzZ,
     kDPadFromButtons,
     {2, 1, 0, 3, 7, 5, 6, 4, 10, 11, 9, 8}},
    {0, 0x1FBF, 0x3F, kRightFromRzZ, kDPadFromButtons, {0, 1, 2, 3, 7, 5, 6, 4, 10, 11, 9, 8}},
};

// The buttons a joystick emulates after its mapping.
constexpr int32_t kEmulated[] = {6, 13, 20, 21, 22, 23, 24, 25, 26, 27, 28};
// The rocker axis of the first layout counts as a shoulder button beyond this, either way: L1
// below -1000, R1 above 1000. The rocker rests at 0, so a rocker read as L1 anywhere below
// +1000 would hold L1 down whenever it is let go.
constexpr int32_t kRockerThreshold = 1000;

struct DeviceLayer
{
    bool open;
    // The keyboard and mouse records when four joysticks took the array.
    PadState separateKeyboard;
    PadState separateMouse;
    // Keys the keyboard itself holds, whatever else (the joystick mirror) holds them too.
    bool held[BZ_KEY_COUNT];
};
DeviceLayer gDevices;

uint32_t Bit(int32_t button)
{
    return 1u << button;
}

uint32_t Bits(int32_t a, int32_t b)
{
    return Bit(a) | Bit(b);
}

bool RawDown(const PDJoyState2 &raw, int32_t button)
{
    return button >= 0 && button < PD_DI_BUTTONS && (raw.buttons[button] & 0x80) != 0;
}

const Layout &LayoutFor(uint32_t vidPid)
{
    for (const Layout &l : kLayouts)
        if (l.vidPid == vidPid)
            return l;
    return kLayouts[sizeof kLayouts / sizeof kLayouts[0] - 1];
}

void DPadBits(PadState *pad, bool up, bool down, bool left, bool right)
{
    if (up)
        pad->down |= Bits(BZ_BUTTON_DPAD_Y, BZ_BUTTON_DPAD_UP);
    if (down)
        pad->down |= Bits(BZ_BUTTON_DPAD_Y, BZ_BUTTON_DPAD_DOWN);
    if (left)
        pad->down |= Bits(BZ_BUTTON_DPAD_X, BZ_BUTTON_DPAD_LEFT);
    if (right)
        pad->down |= Bits(BZ_BUTTON_DPAD_X, BZ_BUTTON_DPAD_RIGHT);
}

// The raw state into the logical buttons and axes, by the joystick's layout.
void MapJoystick(PadState *pad)
{
    const PDJoyState2 &raw = pad->raw;
    const Layout &layout = LayoutFor(pad->vidPid);
    pad->analogCaps = layout.analogCaps;
    pad->secondCaps = layout.secondCaps;
    // Up is positive: the Y and Z axes are negated.
    bz_Pad_SetStick(pad, raw.x, -raw.y, BZ_BUTTON_LEFT_STICK_X, BZ_BUTTON_LEFT_STICK_Y,
                    pad->deadZones[0], pad->deadZones[1], pad->crossDeadZones[0],
                    pad->crossDeadZones[1]);
    bz_Pad_SplitAxis(pad, 0, 1, 2, Bits(0, 1), Bits(0, 2));
    bz_Pad_SplitAxis(pad, 3, 5, 4, Bits(3, 5), Bits(3, 4));
    if (layout.right != kNoRightStick)
    {
        int32_t x = layout.right == kRightFromZRz ? -raw.z : raw.rz;
        int32_t y = layout.right == kRightFromZRz ? -raw.rz : -raw.z;
        bz_Pad_SetStick(pad, x, y, BZ_BUTTON_RIGHT_STICK_X, BZ_BUTTON_RIGHT_STICK_Y,
                        pad->deadZones[2], pad->deadZones[3], pad->crossDeadZones[2],
                        pad->crossDeadZones[3]);
        bz_Pad_SplitAxis(pad, 7, 8, 9, Bits(7, 8), Bits(7, 9));
        bz_Pad_SplitAxis(pad, 10, 12, 11, Bits(10, 12), Bits(10, 11));
    }
    switch (layout.dpad)
    {
    case kDPadFromRxSlider:
        DPadBits(pad, raw.rx<0, raw.rx> 0, raw.slider[0]<0, raw.slider[0]> 0);
        break;
    case kDPadFromPov:
        DPadBits(pad, raw.pov[0] == 0, raw.pov[0] == 18000, raw.pov[0] == 27000,
                 raw.pov[0] == 9000);
        break;
    case kDPadFromButtons:
        DPadBits(pad, RawDown(raw, 12), RawDown(raw, 14), RawDown(raw, 15), RawDown(raw, 13));
        break;
    }
    bz_Pad_EmulateAxis(pad, 14, 15, 16);
    bz_Pad_EmulateAxis(pad, 17, 19, 18);
    for (int32_t i = 0; i < 12; ++i)
        if (RawDown(raw, layout.buttons[i]))
            pad->down |= Bit(kLayoutButtons[i]);
    if (layout.dpad == kDPadFromRxSlider)
    {
        // The first layout's shoulder rocker, and its second SELECT button.
        if (raw.rz < -kRockerThreshold)
            pad->down |= Bit(BZ_BUTTON_SHOULDER_L1);
        if (raw.rz > kRockerThreshold)
            pad->down |= Bit(BZ_BUTTON_SHOULDER_R1);
        if (RawDown(raw, 10))
            pad->down |= Bit(BZ_BUTTON_SELECT);
    }
    for (int32_t b : kEmulated)
        bz_Pad_EmulateButton(pad, b);
}

// The next array record, or the separate block when the array is full.
PadState *NextRecord(PadState *separate)
{
    if (bzgPadsTaken < BZ_INPUT_PADS)
        return &bzgPads[bzgPadsTaken];
    std::memset(separate, 0, sizeof *separate);
    bz_Pad_SetDefaults(separate);
    return separate;
}

void Take(PadState *record)
{
    if (record >= bzgPads && record < bzgPads + BZ_INPUT_PADS)
        ++bzgPadsTaken;
}

void MakeMouseRecord(PadState *pad, bool systemFed)
{
    pad->type = BZ_PAD_TYPE_MOUSE;
    pad->flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE |
                 (systemFed ? uint32_t{BZ_PAD_FLAG_SYSTEM_FED} : 0u);
    bzgMouseDevice = pad;
    PDResetMouseState();
}

// Takes the buffered events, acquiring once again when the device was lost. The layer's
// acquire answers at once, with the focus or without it, and never with "lost": one attempt a
// frame is all a retry loop could do, and a loop on "lost" could hold the frame for ever.
int32_t ReadEvents(PDInputDevice *device, PDDeviceObjectData *events, uint32_t *count)
{
    uint32_t wanted = *count;
    int32_t result = PDDevice_GetDeviceData(device, events, count);
    if (result >= 0)
        return result;
    if (PDDevice_Acquire(device) < 0)
    {
        *count = 0;
        return result;
    }
    *count = wanted;
    return PDDevice_GetDeviceData(device, events, count);
}
} // namespace

int32_t PDEnumJoystickCallback(const PDDeviceInstance *instance, void *)
{
    if (bzgPadsTaken >= BZ_INPUT_PADS)
        return 0;
    PadState *pad = &bzgPads[bzgPadsTaken];
    if (PDInput_CreateDevice(PD_DI_JOYSTICK, instance->instance, &pad->device) == PD_DI_OK)
        ++bzgPadsTaken;
    return bzgPadsTaken < BZ_INPUT_PADS ? 1 : 0;
}

int32_t PDSetAxisRangeCallback(uint32_t axis, void *context)
{
    PDDevice_SetRange(static_cast<PadState *>(context)->device, axis, -kAxisRange - 1, kAxisRange);
    return 1;
}

void PDSetupJoystick(PadState *pad)
{
    pad->emulationSpeed = 2.0f;
    pad->repeatDelay = 0.2f;
    pad->repeatInterval = 0.1f;
    PDDevice_GetVidPid(pad->device, &pad->vidPid);
    uint16_t name[PD_DI_NAME_SIZE] = {};
    if (PDDevice_GetProductName(pad->device, name) == PD_DI_OK)
        for (int32_t i = 0; i < PD_DI_NAME_SIZE; ++i)
            pad->productName[i] = static_cast<char>(name[i] & 0xFF);
    pad->productName[PD_DI_NAME_SIZE - 1] = 0;
    int32_t id = -1;
    PDDevice_GetJoystickId(pad->device, &id);
    pad->firstJoystick = id == 0 ? 1 : 0;
    pad->flags |= BZ_PAD_FLAG_CONNECTED;
    if (PDDevice_SetDataFormat(pad->device, PD_DI_FORMAT_JOYSTICK2) != PD_DI_OK)
        return;
    pad->type = BZ_PAD_TYPE_PC_JOYPAD;
    PDDevice_SetCooperativeLevel(pad->device, bzgWindow, PD_DISCL_EXCLUSIVE | PD_DISCL_FOREGROUND);
    PDDevice_EnumAxes(pad->device, PDSetAxisRangeCallback, pad);
    PDDevice_GetCapabilities(pad->device, &pad->caps);
}

int32_t PDCreateKeyboardDevice(PadState *pad)
{
    if (PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &pad->device) != PD_DI_OK)
        return 0;
    PDDevice_SetDataFormat(pad->device, PD_DI_FORMAT_KEYBOARD);
    PDDevice_SetCooperativeLevel(pad->device, bzgWindow,
                                 PD_DISCL_NONEXCLUSIVE | PD_DISCL_FOREGROUND | PD_DISCL_NOWINKEY);
    PDDevice_SetBufferSize(pad->device, kKeyboardBuffer);
    PDDevice_Acquire(pad->device);
    PDDevice_GetCapabilities(pad->device, &pad->caps);
    return 1;
}

int32_t PDCreateMouseDevice(PadState *pad)
{
    if (bz_Input_Windowed())
        return 1; // the window cursor feeds the mouse
    if (PDInput_CreateDevice(PD_DI_MOUSE, PD_DI_MOUSE, &pad->device) != PD_DI_OK)
        return 0;
    if (PDDevice_SetDataFormat(pad->device, PD_DI_FORMAT_MOUSE) != PD_DI_OK ||
        PDDevice_SetCooperativeLevel(pad->device, bzgWindow,
                                     PD_DISCL_EXCLUSIVE | PD_DISCL_FOREGROUND) != PD_DI_OK ||
        PDDevice_SetBufferSize(pad->device, kMouseBuffer) != PD_DI_OK)
    {
        PDDevice_Release(pad->device);
        pad->device = nullptr;
        return 0;
    }
    PDDevice_GetCapabilities(pad->device, &pad->caps);
    PDDevice_Acquire(pad->device);
    return 1;
}

int32_t PDLoadDirectInput()
{
    const int32_t opened = PDInput_Open();
    if (opened == PD_DIERR_NOTLOADED)
        return 0; // no layer on this system: the window feeds the keyboard and mouse, silently
    if (opened != PD_DI_OK)
    {
        // The layer is there but would not start: reported (the program ends unless it is kept
        // alive), then the window feeds the keyboard and mouse.
        bz_SetErrorOrigin("bzDX8_InputDevice", 0, __LINE__);
        bz_ReportError("Direct input failed", "%s", PDInput_ResultText(opened));
        return 0;
    }
    gDevices.open = true;
    bzgPadsTaken = 0;
    PDInput_EnumJoysticks(PDEnumJoystickCallback, nullptr);
    for (int32_t n = 0; n < bzgPadsTaken; ++n)
        PDSetupJoystick(&bzgPads[n]);
    if (!bzgPads[0].firstJoystick)
        for (int32_t n = 1; n < bzgPadsTaken; ++n)
            if (bzgPads[n].firstJoystick)
            {
                PadState swap = bzgPads[0];
                bzgPads[0] = bzgPads[n];
                bzgPads[n] = swap;
                break;
            }

    PadState *keyboard = NextRecord(&gDevices.separateKeyboard);
    if (PDCreateKeyboardDevice(keyboard))
    {
        bz_Pad_MakeKeyboard(keyboard, 0);
        Take(keyboard);
    }

    PadState *mouse = NextRecord(&gDevices.separateMouse);
    if (!PDCreateMouseDevice(mouse) && mouse != &gDevices.separateMouse)
    {
        // No mouse device: the mouse record is a separate block all the same.
        mouse = &gDevices.separateMouse;
        std::memset(mouse, 0, sizeof *mouse);
        bz_Pad_SetDefaults(mouse);
    }
    else
        Take(mouse);
    MakeMouseRecord(mouse, bz_Input_Windowed() != 0);
    return 1;
}

void PDInitInput()
{
    if (PDLoadDirectInput())
        return;
    PadState *keyboard = NextRecord(&gDevices.separateKeyboard);
    bz_Pad_MakeKeyboard(keyboard, 1);
    Take(keyboard);
    PDInitVirtualKeyTable();
    PadState *mouse = NextRecord(&gDevices.separateMouse);
    MakeMouseRecord(mouse, true);
    Take(mouse);
}

void PDPollInputDevice(PadState *pad)
{
    if (!pad->device)
        return;
    // One acquire a frame, as for the keyboard's events (ReadEvents).
    if (PDDevice_Poll(pad->device) < 0 && PDDevice_Acquire(pad->device) == PD_DIERR_UNPLUGGED)
    {
        bz_Input_Shutdown(pad);
        return;
    }
    int32_t result = PDDevice_GetDeviceState(pad->device, sizeof pad->raw, &pad->raw);
    if ((result == PD_DIERR_INPUTLOST || result == PD_DIERR_NOTACQUIRED) &&
        PDDevice_Acquire(pad->device) == PD_DIERR_UNPLUGGED)
    {
        bz_Input_Shutdown(pad);
        return;
    }
    if (result == PD_DIERR_INPUTLOST || result == PD_DIERR_NOTACQUIRED)
    {
        // Lost for now (another window has the focus): every button reads as up, and the
        // joystick is kept. Releasing it here would lose it for the rest of the run each time
        // the window lost the focus; only a controller that is gone is released.
        std::memset(&pad->raw, 0, sizeof pad->raw);
        for (uint32_t &p : pad->raw.pov)
            p = PD_DI_POV_CENTRED;
    }
    else if (result < 0)
    {
        bz_Input_Shutdown(pad);
        return;
    }
    MapJoystick(pad);
    bz_Pad_UpdateRepeat(pad);
    bz_Pad_UpdateEdges(pad);
}

void PDReadKeyboard(PadState *pad)
{
    if (!pad->device || !pad->keyMap || !pad->keyState || (pad->flags & BZ_PAD_FLAG_SYSTEM_FED))
        return;
    const uint32_t now = PDGetMilliseconds();
    PDDeviceObjectData events[kKeyboardBuffer];
    uint32_t count = kKeyboardBuffer;
    if (ReadEvents(pad->device, events, &count) < 0)
        return;
    PDDropOldChars(now);
    for (int32_t key = 0; key < BZ_KEY_COUNT; ++key)
        if (pad->keyState[key].bits & BZ_KEY_STATE_RELEASE)
            pad->keyState[key].bits &= ~(BZ_KEY_STATE_DOWN | BZ_KEY_STATE_RELEASE);
    bool pressedNow[BZ_KEY_COUNT] = {};
    for (uint32_t i = 0; i < count; ++i)
    {
        uint32_t key = events[i].offset;
        if (key >= static_cast<uint32_t>(BZ_KEY_COUNT))
            continue;
        uint32_t &bits = pad->keyState[key].bits;
        if (events[i].data & 0x80)
        {
            // A press after a release in the same batch is held again: no release is pending.
            bits = (bits | BZ_KEY_STATE_DOWN) & ~BZ_KEY_STATE_RELEASE;
            pressedNow[key] = true;
            gDevices.held[key] = true;
            PDQueueTypedKey(now, static_cast<int32_t>(key));
        }
        else
        {
            gDevices.held[key] = false;
            if (pressedNow[key])
                bits |= BZ_KEY_STATE_RELEASE; // down for this frame, released at the next read
            else
                bits &= ~(BZ_KEY_STATE_DOWN | BZ_KEY_STATE_RELEASE);
        }
    }
}

int32_t PDKeyboardHolds(int32_t key)
{
    return key >= 0 && key < BZ_KEY_COUNT && gDevices.held[key] ? 1 : 0;
}

void PDReleaseDevice(PadState *pad)
{
    if (!pad || !pad->device)
        return;
    PDDevice_Unacquire(pad->device);
    PDDevice_Release(pad->device);
    pad->device = nullptr;
}

void PDShutdownInput()
{
    if (bzgKeyboardDevice == &gDevices.separateKeyboard)
        bzgKeyboardDevice = nullptr;
    if (bzgMouseDevice == &gDevices.separateMouse)
        bzgMouseDevice = nullptr;
    PDReleaseDevice(&gDevices.separateKeyboard);
    PDReleaseDevice(&gDevices.separateMouse);
    PDInput_Close();
    gDevices.open = false;
    std::memset(gDevices.held, 0, sizeof gDevices.held);
}
