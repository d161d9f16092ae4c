// The device readers under the pad layer: the input device layer's keyboard, mouse and up to
// four joysticks, each in a PadState record (Pad.h). Start-up opens the layer, creates the
// joysticks first (the system's joystick 0 becomes pad 0), then the keyboard and the mouse
// (separate records when four joysticks took the array); every frame each joystick's raw
// state is translated into logical buttons and axes by its vendor and product, and the
// keyboard's buffered events into key states. Without the layer the keyboard and mouse records
// are still made and are fed by window messages and the window cursor.
#pragma once

#include "input/Pad.h"

#include <cstdint>

// Opens the layer, or makes the window-fed keyboard and mouse records when it cannot be opened.
void PDInitInput();
// 1 when the layer is open and the devices are made, else 0. A layer that is there but fails
// to start is reported ("Direct input failed", fatal unless the program is kept alive); a
// system without the layer is not.
int32_t PDLoadDirectInput();
// Reads one joystick record.
void PDPollInputDevice(PadState *pad);
// Reads the keyboard's buffered events into the key state.
void PDReadKeyboard(PadState *pad);
// Each 1 when the device was made.
int32_t PDCreateKeyboardDevice(PadState *pad);
int32_t PDCreateMouseDevice(PadState *pad);
void PDSetupJoystick(PadState *pad);
int32_t PDEnumJoystickCallback(const PDDeviceInstance *instance, void *context);
int32_t PDSetAxisRangeCallback(uint32_t axis, void *context);
void PDReleaseDevice(PadState *pad);
// 1 while the keyboard device itself holds the key down.
int32_t PDKeyboardHolds(int32_t key);
// Forgets the separate keyboard and mouse records and closes the layer.
void PDShutdownInput();
