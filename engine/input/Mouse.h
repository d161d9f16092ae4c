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

// The buttons in the record's click word.
enum : uint32_t
{
    BZ_MOUSE_CLICK_LEFT = 0x1,
    BZ_MOUSE_CLICK_RIGHT = 0x2,
    BZ_MOUSE_CLICK_MIDDLE = 0x4,
};

// Makes a system-fed mouse record outside the pad array (no button down, wheel 0) and makes it
// the mouse record; for the window-only set-up without the device layer.
PadState *bz_Mouse_Create();
void bz_Mouse_Destroy();

// Reads the mouse into the record: the frame's movement and wheel, and the position kept
// within the display. From the layer's events in full screen (a notch of 120 counts is 1, the
// buttons too); from the window cursor when the record is system-fed: while recentring, the
// cursor's distance from the display centre (and the cursor goes back to the centre), else the
// cursor itself; the wheel is the notches the window messages brought since the last read.
void PDPollMouse(PadState *pad);
// No recentring, no movement or notches waiting; a new mouse record starts so.
void PDResetMouseState();
// Starts or prolongs recentring: while the mouse record is system-fed and no recentring runs,
// the cursor goes to the display centre; recentring then lasts ten reads (in window mode; in
// full screen until it is no longer called), after which the cursor is put at the mouse
// position, so that the pointer shows where the aim left it. The game calls it every frame it
// aims.
void PDSetCursorPos();
// Sets the record's position and wheel total; without recentring also moves the cursor there,
// keeping the cursor's distance from the old position as movement still to report.
void PDSetMousePosition(int32_t x, int32_t y, int32_t wheel);

// While the mouse record is system-fed: sets (down 1) or clears the button bit and puts bit 0
// of the keyboard record's key to down.
void PDSetMouseButton(int32_t down, uint32_t buttonBit, int32_t keyEntry);
// While the mouse record is system-fed: adds the notches to its wheel movement, reported by the
// next read.
void PDAddMouseWheel(int32_t notches);
