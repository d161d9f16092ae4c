#include "input/Mouse.h"

#include "input/Keyboard.h"

#include <cstring>

namespace
{
constexpr uint32_t kBatch = 256;
constexpr int32_t kButtonKeys[3] = {BZ_KEY_MOUSE_LEFT, BZ_KEY_MOUSE_RIGHT, BZ_KEY_MOUSE_MIDDLE};

struct MouseModule
{
    PadState windowMouse; // the record bz_Mouse_Create makes
    PDDeviceObjectData events[kBatch];
};
MouseModule gMouse;

bool SystemFed()
{
    return bzgMouseDevice && (bzgMouseDevice->flags & BZ_PAD_FLAG_SYSTEM_FED);
}

int32_t Add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

void SetKey(int32_t key, bool down)
{
    PadState *k = bzgKeyboardDevice;
    if (!k || !k->keyState || key < 0 || key >= BZ_KEY_COUNT)
        return;
    uint32_t &bits = k->keyState[key].bits;
    bits = (bits & ~BZ_KEY_STATE_DOWN) | (down ? uint32_t{BZ_KEY_STATE_DOWN} : 0u);
}

int32_t Within(int32_t v, int32_t limit)
{
    return v < 0 ? 0 : v > limit ? limit : v;
}
} // namespace

PadState *bz_Mouse_Create()
{
    PadState *m = &gMouse.windowMouse;
    std::memset(m, 0, sizeof *m);
    bz_Pad_SetDefaults(m);
    m->type = BZ_PAD_TYPE_MOUSE;
    m->flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE | BZ_PAD_FLAG_SYSTEM_FED;
    bzgMouseDevice = m;
    return m;
}

void bz_Mouse_Destroy()
{
    if (bzgMouseDevice == &gMouse.windowMouse)
        bzgMouseDevice = nullptr;
}

void PDPollMouse(PadState *pad)
{
    if (!pad || (pad->flags & BZ_PAD_FLAG_SYSTEM_FED) || !pad->device)
        return;
    pad->dx = 0;
    pad->dy = 0;
    pad->wheel = 0;
    bool reacquired = false;
    for (;;)
    {
        uint32_t count = kBatch;
        int32_t result = PDDevice_GetDeviceData(pad->device, gMouse.events, &count);
        if (result < 0)
        {
            // One new acquisition per read: a device that stays lost reads as nothing.
            if ((result != PD_DIERR_NOTACQUIRED && result != PD_DIERR_INPUTLOST) || reacquired ||
                PDDevice_Acquire(pad->device) < 0)
                return;
            reacquired = true;
            continue;
        }
        if (count == 0)
            break;
        for (uint32_t i = 0; i < count; ++i)
        {
            const PDDeviceObjectData &e = gMouse.events[i];
            auto value = static_cast<int32_t>(e.data);
            switch (e.offset)
            {
            case PD_DIMOFS_X: pad->dx = Add(pad->dx, value); break;
            case PD_DIMOFS_Y: pad->dy = Add(pad->dy, value); break;
            case PD_DIMOFS_Z: pad->wheel = Add(pad->wheel, ((value >> 4) + 1) >> 3); break;
            case PD_DIMOFS_BUTTON0:
            case PD_DIMOFS_BUTTON1:
            case PD_DIMOFS_BUTTON2:
            {
                int32_t b = static_cast<int32_t>(e.offset - PD_DIMOFS_BUTTON0);
                bool down = (e.data & 0x80) != 0;
                uint32_t bit = 1u << (BZ_BUTTON_A + b);
                pad->down = down ? pad->down | bit : pad->down & ~bit;
                SetKey(kButtonKeys[b], down);
                break;
            }
            default: break;
            }
        }
    }
    pad->x = Within(Add(pad->x, pad->dx), bz_Input_DisplayWidth());
    pad->y = Within(Add(pad->y, pad->dy), bz_Input_DisplayHeight());
    pad->wheelTotal = Add(pad->wheelTotal, pad->wheel);
}

void PDSetMouseButton(int32_t down, uint32_t buttonBit, int32_t keyEntry)
{
    if (!SystemFed())
        return;
    if (down)
        bzgMouseDevice->down |= buttonBit;
    else
        bzgMouseDevice->down &= ~buttonBit;
    SetKey(keyEntry, down != 0);
}

void PDAddMouseWheel(int32_t notches)
{
    if (!SystemFed())
        return;
    bzgMouseDevice->wheel = Add(bzgMouseDevice->wheel, notches);
}
