// The mouse record (a PadState of type BZ_PAD_TYPE_MOUSE): read each frame from the input
// device layer's buffered mouse events in full screen, or fed by the window's button and wheel
// messages when it is system-fed. Its buttons show as BUTTON_A..BUTTON_C (down bits 24-26) and
// as keys 240-242 of the keyboard record.
#pragma once

#include "input/Pad.h"

#include <cstdint>

typedef PadState bzMouseDevice;

// Bits of the mouse record.
enum : uint32_t
{
    // The window messages feed the record only while it carries this flag.
    BZ_MOUSE_PRESENT = BZ_PAD_FLAG_SYSTEM_FED,
    BZ_MOUSE_BUTTON_LEFT = 1u << BZ_BUTTON_A,
    BZ_MOUSE_BUTTON_RIGHT = 1u << BZ_BUTTON_B,
    BZ_MOUSE_BUTTON_MIDDLE = 1u << BZ_BUTTON_C,
};

// Makes a system-fed mouse record outside the pad array (no button down, wheel 0) and makes it
// the mouse record; for the window-only set-up without the device layer.
PadState *bz_Mouse_Create();
void bz_Mouse_Destroy();

// Reads the layer's mouse events into the record: the frame's movement and wheel (a notch of
// 120 counts is 1), the buttons, and the position kept within the display.
void PDPollMouse(PadState *pad);

// While the mouse record is system-fed: sets (down 1) or clears the button bit and puts bit 0
// of the keyboard record's key to down.
void PDSetMouseButton(int32_t down, uint32_t buttonBit, int32_t keyEntry);
// While the mouse record is system-fed: adds the notches to its wheel movement.
void PDAddMouseWheel(int32_t notches);
