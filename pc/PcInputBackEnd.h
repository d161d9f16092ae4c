// What feeds the input device layer (PcInput.h): a back end that lists and reads the attached
// controllers, and the feed through which keyboard, mouse and focus events reach the devices in
// arrival order. The window system's back end is the default; a test installs a stand-in and
// feeds events itself.
#pragma once

#include "pc/PcInput.h"

#include <cstdint>

struct PDJoystickInfo
{
    uint16_t vendor;
    uint16_t product;
    int32_t joystickId;         // 0 for the system's first controller
    int32_t controller;         // 1: reads in the game-controller layout; 0: raw
    int32_t axes;               // at most PD_DI_AXES
    int32_t buttons;            // at most PD_DI_BUTTONS
    int32_t povs;               // at most 4
    char name[PD_DI_NAME_SIZE]; // UTF-8
};

struct PDInputBackEnd
{
    // 1 when the back end started.
    int32_t (*open)();
    void (*close)();
    // Brings events that wait in the system into the feed; may be null.
    void (*pump)();
    int32_t (*joystickCount)();
    // 1 and the controller's description, 0 for an index out of range.
    int32_t (*joystickInfo)(int32_t index, PDJoystickInfo *info);
    // A handle of the opened controller, or null.
    void *(*openJoystick)(int32_t index);
    void (*closeJoystick)(void *handle);
    // Fills the state with axes in -32768..32767 (in the layout the info names), buttons 0x80
    // while down and points of view; 0 when the controller is gone.
    int32_t (*readJoystick)(void *handle, PDJoyState2 *state);
    // The exclusive mouse turns relative mouse motion on while acquired; may be null.
    void (*setRelativeMouse)(int32_t on);
    // The cursor in the engine window's client coordinates: 1 when it could be read. May be
    // null (no cursor).
    int32_t (*getCursor)(int32_t *x, int32_t *y);
    void (*setCursor)(int32_t x, int32_t y);
};

// Installs a back end (copied) for the next PDInput_Open; null puts the window system's back.
void PDInput_SetBackEnd(const PDInputBackEnd *backEnd);

// The feed. Events reach devices that are acquired, each with the next sequence number.
// A key went down (1) or up (0): its key code 0-255.
void PDInput_FeedKey(uint32_t code, int32_t down, uint32_t timeMs);
// Relative mouse motion on an axis offset (PD_DIMOFS_X, _Y, _Z).
void PDInput_FeedMouseAxis(uint32_t offset, int32_t value, uint32_t timeMs);
// A mouse button 0-3 went down or up.
void PDInput_FeedMouseButton(int32_t button, int32_t down, uint32_t timeMs);
// The window gained (1) or lost (0) the focus. Losing it releases every key held (as events
// the keyboard still reads) and loses the foreground devices.
void PDInput_FeedFocus(int32_t has, uint32_t timeMs);
int32_t PDInput_HasFocus();

// The engine's key code of a window-system scan code; 0 for keys without one.
uint32_t PDInput_ScancodeToKey(int32_t scancode);
