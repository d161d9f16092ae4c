// The engine's start-up record, as the engine's start receives it and hands it to the renderer's
// start-up slots (54 to 56).
#pragma once

#include "core/Memory.h"
#include "pc/PcWindow.h"

#include <cstdint>

// The memory manager reads the 2nd, 5th and 6th words.
struct bzInitRecord
{
    bzMemSettings memory;
    int32_t frameCapMode; // 1 = none, 2 = cap (0 = none)
    float frameRate;      // frames per second of the cap
    // The application's own window procedure, given each window message first (null = none).
    PDWindowProcedure applicationHook;
    // The window's title, copied into the window title buffer before the window is made (null:
    // the buffer is left as it is). It is also the application's name of the Direct3D 8 back
    // end, whose window carries it.
    const char *windowTitle;
};
