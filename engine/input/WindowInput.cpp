#include "input/WindowInput.h"

#include "core/Error.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "pc/PcWindow.h"

namespace
{
void MouseButton(int32_t down, int32_t button)
{
    switch (button)
    {
    case PD_MOUSE_LEFT: PDSetMouseButton(down, BZ_MOUSE_BUTTON_LEFT, BZ_KEY_MOUSE_LEFT); break;
    case PD_MOUSE_RIGHT: PDSetMouseButton(down, BZ_MOUSE_BUTTON_RIGHT, BZ_KEY_MOUSE_RIGHT); break;
    case PD_MOUSE_MIDDLE:
        PDSetMouseButton(down, BZ_MOUSE_BUTTON_MIDDLE, BZ_KEY_MOUSE_MIDDLE);
        break;
    default: break;
    }
}

// The full-screen window lets go of the right button by clearing its bit and key directly, but
// like every other button message only while the cursor feeds the mouse record: a DirectInput
// mouse reports its own releases, and a window message must not change a button state that the
// device keeps.
void ReleaseRightButton()
{
    if (!bzgMouseDevice || !(bzgMouseDevice->flags & BZ_PAD_FLAG_SYSTEM_FED))
        return;
    bzgMouseDevice->down &= ~BZ_MOUSE_BUTTON_RIGHT;
    if (bzgKeyboardDevice && bzgKeyboardDevice->keyState)
        bzgKeyboardDevice->keyState[BZ_KEY_MOUSE_RIGHT].bits &= ~BZ_KEY_STATE_DOWN;
}

void ReleaseKeys()
{
    if (bzgKeyboardDevice)
        PDClearKeyState();
}
} // namespace

void bz_Input_AttachWindow()
{
    PDWindowInput input = {};
    input.key = PDKeyboardMessage;
    input.mouseButton = MouseButton;
    input.releaseRightButton = ReleaseRightButton;
    input.wheel = PDAddMouseWheel;
    PDSetWindowInput(&input);
    bz_Error_SetReleaseInput(ReleaseKeys);
}
