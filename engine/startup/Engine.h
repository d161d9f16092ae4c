// Engine start-up.
#pragma once

#include "device/InitRecord.h"

#include <cstdint>

// The engine's start-up record (bzInitRecord) is the renderer's too: device/InitRecord.h.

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

// The engine's start block: cleared by each start right after the memory manager, it keeps for
// the engine's life the two element pools the start makes, one of 64 four-byte elements and one
// of 512 sixteen-byte elements (0 when a pool could not be made). Nothing in this engine takes
// from them yet: they stand ready, as every start makes them.
struct bzEngineStartBlock
{
    int32_t wordPool;   // 64 elements of 4 bytes
    int32_t recordPool; // 512 elements of 16 bytes
};
const bzEngineStartBlock *bz_Engine_GetStartBlock();
// Destroys the start block's pools and clears it. The shut-down calls it before the memory
// pools go; a start that finds them still made (no shut-down since the last start) calls it
// before the memory manager starts again, while the manager still counts their blocks.
void bz_Engine_ReleaseStartBlock();
