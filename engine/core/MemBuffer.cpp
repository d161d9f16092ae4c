// Growable buffers of the memory manager: eight slots, each a heap block that grows by a fixed
// step when a writer's cursor comes within the reserve of its end, moving the cursor along.
#include "core/Memory.h"

#include "core/Error.h"
#include "core/MemoryInternal.h"

using namespace bzMem;

namespace
{
struct bzMemBuffer
{
    uint8_t *base;
    uint32_t growth;
    uint32_t reserve;
    uint32_t size;
};

bzMemBuffer gBuffers[BZ_MEM_MAX_BUFFERS];
} // namespace

int32_t bz_MemBuffer_Create(uint32_t initialSize, uint32_t growthStep, uint32_t reserve)
{
    bzgLastError = BZ_ERROR_NO_MEMORY;
    for (int32_t i = 0; i < BZ_MEM_MAX_BUFFERS; ++i)
    {
        bzMemBuffer &mb = gBuffers[i];
        if (mb.base)
            continue;
        // The allocation set the status (0, or 80 with no block).
        mb.base = static_cast<uint8_t *>(bz_MemAlloc(initialSize, 0));
        if (!mb.base)
            return 0;
        mb.growth = growthStep;
        mb.reserve = reserve;
        mb.size = initialSize;
        return i + 1;
    }
    bzgMemStatus = BZ_MEM_NO_BUFFER;
    return 0;
}

void bz_MemBuffer_Ensure(int32_t id, uint8_t **cursor)
{
    bzgLastError = BZ_ERROR_NO_MEMORY;
    if (id < 1 || id > BZ_MEM_MAX_BUFFERS || !gBuffers[id - 1].base)
    {
        bzgMemStatus = BZ_MEM_BAD_ID;
        return;
    }
    bzgMemStatus = BZ_MEM_OK;
    if (!cursor)
        return;
    bzMemBuffer &mb = gBuffers[id - 1];
    int64_t offset = *cursor ? *cursor - mb.base : 0;
    while (offset > static_cast<int64_t>(mb.size) - static_cast<int64_t>(mb.reserve))
    {
        // A buffer without a growth step could never get past its reserve, nor one beyond the
        // largest block: it is left as it is rather than looping for ever, and the room that
        // cannot be had is reported as a failed allocation.
        uint64_t size = static_cast<uint64_t>(mb.size) + mb.growth;
        if (mb.growth == 0 || size > BZ_MEM_MAX_BLOCK)
        {
            bzgMemStatus = BZ_MEM_RAW_FAILED;
            break;
        }
        auto *base = static_cast<uint8_t *>(bz_MemRealloc(mb.base, static_cast<uint32_t>(size), 0));
        if (!base)
            break; // status 80; the buffer and the cursor stay as they were, still valid
        mb.base = base;
        mb.size = static_cast<uint32_t>(size);
    }
    *cursor = mb.base + offset;
}

uint8_t *bz_MemBuffer_Base(int32_t id)
{
    if (id < 1 || id > BZ_MEM_MAX_BUFFERS)
        return nullptr;
    return gBuffers[id - 1].base;
}

uint32_t bz_MemBuffer_Offset(const uint8_t *pointer, int32_t id)
{
    uint8_t *base = bz_MemBuffer_Base(id);
    return base && pointer ? static_cast<uint32_t>(pointer - base) : 0;
}

void bz_MemBuffer_Free(int32_t id)
{
    bzgLastError = BZ_ERROR_NO_MEMORY;
    if (id < 1 || id > BZ_MEM_MAX_BUFFERS)
    {
        bzgMemStatus = BZ_MEM_BAD_ID;
        return;
    }
    bz_MemFree(gBuffers[id - 1].base);
    gBuffers[id - 1] = {};
}

void bz_MemBuffer_ClearAll()
{
    for (int32_t id = 1; id <= BZ_MEM_MAX_BUFFERS; ++id)
        bz_MemBuffer_Free(id);
}
