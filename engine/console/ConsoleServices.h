// The screen size the console is laid out over: set by the display set-up of either back end,
// read by the console's layout and the frame driver. The typed-key queue is the keyboard's
// (input/Keyboard.h); the input line's editor is the GUI's, reached through the console's view
// (console/Console.h).
#pragma once

#include "input/Keyboard.h"

#include <cstdint>

// The current screen size, set by the display set-up.
struct bzScreenSize
{
    int32_t width;
    int32_t height;
    int32_t halfWidth;
};

extern bzScreenSize bzgScreenSize;
