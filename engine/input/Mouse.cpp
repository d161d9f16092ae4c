/*
 * Keeps the mouse record's position, movement, wheel and buttons, drawn from one of two sources
 * chosen by the record's system-fed flag. A device-layer record is read by PDPollMouse in batches
 * of buffered events. Their sums become the frame's movement and wheel, and their button events
 * set the down and click words and the keyboard record's mouse keys. A window-fed record follows
 * the window cursor, and window messages feed its buttons and wheel through PDSetMouseButton and
 * PDAddMouseWheel. PDSetCursorPos switches the window-fed record to recentring, where each read
 * warps the cursor to the screen centre and reports its offset as movement.
 */
#include "input/Mouse.h"

#include "input/Keyboard.h"

#include <cstring>

namespace
{
// Events asked for per device read; the read loop repeats until a read returns none.
constexpr uint32_t kBatch = 256;
// Indexed by button 0 to 2, the same index SetButton shifts into the down and click words.
constexpr int32_t kButtonKeys[3] = {BZ_KEY_MOUSE_LEFT, BZ_KEY_MOUSE_RIGHT, BZ_KEY_MOUSE_MIDDLE};

constexpr int32_t kRecentreReads = 10;

struct MouseModule
{
    PadState windowMouse; // the record bz_Mouse_Create makes
    PDDeviceObjectData events[kBatch];
    int32_t recentring; // reads left; 0: tracking the cursor
    int32_t pendingX;   // movement still to report
    int32_t pendingY;
    int32_t pendingWheel; // notches since the last read
};
MouseModule gMouse;

bool SystemFed()
{
    return bzgMouseDevice && (bzgMouseDevice->flags & BZ_PAD_FLAG_SYSTEM_FED);
}

// Adds with unsigned wrap-around, so an overflowing sum wraps instead of overflowing a signed int:
// 2147483647 plus 1 gives -2147483648.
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

// Sets or clears a button of the record's down word, its click word and its key.
void SetButton(PadState *pad, int32_t button, bool down)
{
    // Button 1 sets 1 << (BZ_BUTTON_A + 1) in down and 2 in click; PDSetMouseButton derives the
    // same click bit from the down bit.
    const uint32_t bit = 1u << (BZ_BUTTON_A + button);
    const uint32_t click = 1u << button;
    pad->down = down ? pad->down | bit : pad->down & ~bit;
    pad->click = down ? pad->click | click : pad->click & ~click;
    SetKey(kButtonKeys[button], down);
}

int32_t Within(int32_t v, int32_t limit)
{
    // Clamps to 0..limit with the limit itself allowed, so x can equal the display width.
    return v < 0 ? 0 : v > limit ? limit : v;
}

int32_t CentreX()
{
    return bz_Input_DisplayWidth() / 2;
}

int32_t CentreY()
{
    return bz_Input_DisplayHeight() / 2;
}

void KeepWithinScreen(PadState *pad)
{
    pad->x = Within(pad->x, bz_Input_DisplayWidth());
    pad->y = Within(pad->y, bz_Input_DisplayHeight());
}

void PollCursor(PadState *pad)
{
    int32_t cx = 0;
    int32_t cy = 0;
    const bool haveCursor = PDInput_GetCursorPos(&cx, &cy) != 0;
    // Each read reports the notches since the last one, and adds them to the total.
    pad->wheel = gMouse.pendingWheel;
    gMouse.pendingWheel = 0;
    pad->wheelTotal = Add(pad->wheelTotal, pad->wheel);
    if (gMouse.recentring)
    {
        // The offset from the centre is the movement. Without a cursor position it is 0, yet the
        // cursor is still warped back.
        pad->dx = haveCursor ? cx - CentreX() : 0;
        pad->dy = haveCursor ? cy - CentreY() : 0;
        PDInput_SetCursorPos(CentreX(), CentreY());
        pad->x = Add(pad->x, pad->dx);
        pad->y = Add(pad->y, pad->dy);
        // Kept within the screen before the cursor is put there, not after: put at a position
        // past the edge, the pointer would show outside the window, and the next read, which
        // takes the cursor as the position, would report the overshoot as a movement and leave
        // the position off the screen.
        KeepWithinScreen(pad);
        // Outside windowed mode the count never falls, so recentring goes on until
        // PDResetMouseState.
        if (bz_Input_Windowed() && --gMouse.recentring == 0)
            PDInput_SetCursorPos(pad->x, pad->y);
        return;
    }
    if (!haveCursor)
    {
        pad->dx = 0;
        pad->dy = 0;
        return;
    }
    // Movement is the cursor's change since the last read plus what PDSetMousePosition set aside
    // before warping the cursor.
    pad->dx = Add(cx - pad->x, gMouse.pendingX);
    pad->dy = Add(cy - pad->y, gMouse.pendingY);
    gMouse.pendingX = 0;
    gMouse.pendingY = 0;
    pad->x = cx;
    pad->y = cy;
}
} // namespace

PadState *bz_Mouse_Create()
{
    PadState *m = &gMouse.windowMouse;
    std::memset(m, 0, sizeof *m);
    bz_Pad_SetDefaults(m);
    PDResetMouseState();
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

void PDResetMouseState()
{
    gMouse.recentring = 0;
    gMouse.pendingX = 0;
    gMouse.pendingY = 0;
    gMouse.pendingWheel = 0;
}

// The cursor is warped only when recentring is not already running; a call during it just restarts
// the count of reads.
void PDSetCursorPos()
{
    if (!SystemFed())
        return;
    if (gMouse.recentring == 0)
        PDInput_SetCursorPos(CentreX(), CentreY());
    gMouse.recentring = kRecentreReads;
}

void PDSetMousePosition(int32_t x, int32_t y, int32_t wheel)
{
    PadState *pad = bzgMouseDevice;
    if (!pad)
        return;
    // During recentring the cursor stays at the centre and only the tracked position changes.
    if (gMouse.recentring == 0)
    {
        int32_t cx = 0;
        int32_t cy = 0;
        if (PDInput_GetCursorPos(&cx, &cy))
        {
            // Tracked x 100, cursor moved to 130, position then set to 50 stores 30 here; a read
            // with the cursor still at 50 reports dx 30.
            gMouse.pendingX = Add(gMouse.pendingX, cx - pad->x);
            gMouse.pendingY = Add(gMouse.pendingY, cy - pad->y);
        }
        PDInput_SetCursorPos(x, y);
    }
    pad->x = x;
    pad->y = y;
    // The wheel argument replaces the running total rather than adding to it.
    pad->wheelTotal = wheel;
}

void PDPollMouse(PadState *pad)
{
    if (!pad)
        return;
    if (pad->flags & BZ_PAD_FLAG_SYSTEM_FED)
    {
        PollCursor(pad);
        return;
    }
    if (!pad->device)
        return;
    // Movement and wheel are sums over every event read in this call, so they start from 0.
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
            // Each wheel delta is shifted down to notches: 120 gives (7 + 1) >> 3 = 1, and -120
            // gives (-8 + 1) >> 3 = -1.
            case PD_DIMOFS_Z: pad->wheel = Add(pad->wheel, ((value >> 4) + 1) >> 3); break;
            case PD_DIMOFS_BUTTON0:
            case PD_DIMOFS_BUTTON1:
            case PD_DIMOFS_BUTTON2:
            {
                // The offset's distance from button 0 gives the button index 0 to 2; the 0x80 bit
                // of the data decides down or up.
                SetButton(pad, static_cast<int32_t>(e.offset - PD_DIMOFS_BUTTON0),
                          (e.data & 0x80) != 0);
                break;
            }
            default: break;
            }
        }
    }
    // The position is updated once, after all events, and clamped to the display.
    pad->x = Within(Add(pad->x, pad->dx), bz_Input_DisplayWidth());
    pad->y = Within(Add(pad->y, pad->dy), bz_Input_DisplayHeight());
    pad->wheelTotal = Add(pad->wheelTotal, pad->wheel);
}

void PDSetMouseButton(int32_t down, uint32_t buttonBit, int32_t keyEntry)
{
    if (!SystemFed())
        return;
    // The click bit is the down bit shifted back by BZ_BUTTON_A and kept to three buttons.
    const uint32_t click = (buttonBit >> BZ_BUTTON_A) & 0x7u;
    PadState *m = bzgMouseDevice;
    m->down = down ? m->down | buttonBit : m->down & ~buttonBit;
    m->click = down ? m->click | click : m->click & ~click;
    SetKey(keyEntry, down != 0);
}

void PDAddMouseWheel(int32_t notches)
{
    if (!SystemFed())
        return;
    // The notches show in wheel at once and are also held in pendingWheel, which the next read
    // turns into that read's wheel and adds to the total.
    bzgMouseDevice->wheel = Add(bzgMouseDevice->wheel, notches);
    gMouse.pendingWheel = Add(gMouse.pendingWheel, notches);
}
