// The in-memory back end put into the renderer table, for the tests of areas above the asset
// layer that compare it with the real back ends.
#pragma once

#include "device/RenderTable.h"
#include "memdevice/MemDevice.h"

inline void InstallMemoryBackEnd()
{
    bzgRenderTable = {};
    bz_MemDevice_Install(&bzgRenderTable);
}
