// Engine start-up.
#pragma once

#include "core/Memory.h"
#include "pc/PcWindow.h"

#include <cstdint>

// The engine's start-up record. The memory manager reads the 2nd, 5th and 6th words.
struct bzInitRecord
{
    bzMemSettings memory;
    int32_t frameCapMode; // 1 = none, 2 = cap (0 = none)
    float frameRate;      // frames per second of the cap
    // The application's own window procedure, given each window message first (null = none).
    PDWindowProcedure applicationHook;
    // The window's title, copied into the window title buffer before the window is made (null:
    // the buffer is left as it is).
    const char *windowTitle;
};

// Starts the engine core: memory manager and clock, the platform hooks, input, the console and
// its view (its built-in table and the vehicles' commands registered last), the models' tables in
// the scene graph, the physics' services, the vehicles' shape reader, the builders of forms from
// models, the face lists of the portal room calculation, the action replay's frame hook in the
// frame driver, the service tables of the dents and the key-frame animation
// (startup/ServiceTables.h); clears the keep-alive switch. The installed renderer is told in its
// order: its start-up and the window (whose code, when not 0, ends the start-up and is returned),
// the image library's opening, last its display interface. A dynamics that cannot start makes
// the result its code (the later steps still run).
int32_t bz_InitEngine(const bzInitRecord *record);
