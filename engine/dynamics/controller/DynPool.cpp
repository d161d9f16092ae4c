/*
 * Fixed-size record pools: records are cut from heap blocks chained through a 16-byte header, and
 * handed out from a free list threaded through the free records' own first bytes. Create adds the
 * first block of perBlock records; Take grows the pool by growCount records once every record is
 * in use, and zeroes each record it hands out; Give pushes a record back; Destroy frees every
 * block but keeps the three sizes.
 */
#include "dynamics/controller/DynPool.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <cstring>

namespace
{
constexpr uint32_t kBlockHeader = 16; // the next-block link, kept 16-byte aligned

// Adds a block of count records to the free list; false when memory runs out.
bool AddBlock(bzDynPool *pool, uint32_t count)
{
    if (count == 0 || pool->recordSize == 0)
        return false;
    const uint64_t bytes = kBlockHeader + uint64_t(count) * pool->recordSize;
    if (bytes > BZ_MEM_MAX_BLOCK)
        return false;
    auto *block = static_cast<uint8_t *>(bz_MemAlloc(static_cast<uint32_t>(bytes), 0));
    if (!block)
        return false;
    std::memcpy(block, &pool->blocks, sizeof(void *));
    pool->blocks = block;
    uint8_t *records = block + kBlockHeader;
    // Pushing from the last record down leaves the free list in address order, record 0 first.
    for (uint32_t i = count; i-- > 0;)
    {
        uint8_t *record = records + size_t(i) * pool->recordSize;
        std::memcpy(record, &pool->freeHead, sizeof(void *));
        pool->freeHead = record;
    }
    pool->capacity += count;
    return true;
}
} // namespace

int32_t bz_DynRecPool_Create(bzDynPool *pool, uint32_t recordSize, uint32_t perBlock,
                             uint32_t growCount)
{
    *pool = bzDynPool{};
    // Rounds up to a multiple of 8: 20 becomes 27 & ~7 = 24.
    pool->recordSize = (recordSize < sizeof(void *) ? sizeof(void *) : recordSize + 7) & ~7u;
    pool->perBlock = perBlock;
    pool->growCount = growCount;
    if (!AddBlock(pool, perBlock))
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    return 0;
}

void bz_DynRecPool_Destroy(bzDynPool *pool)
{
    void *block = pool->blocks;
    while (block)
    {
        void *next;
        std::memcpy(&next, block, sizeof next);
        bz_MemFree(block);
        block = next;
    }
    const uint32_t size = pool->recordSize, perBlock = pool->perBlock, grow = pool->growCount;
    *pool = bzDynPool{};
    pool->recordSize = size;
    pool->perBlock = perBlock;
    pool->growCount = grow;
}

void *bz_DynRecPool_Take(bzDynPool *pool)
{
    // A failed growth sets the out-of-memory pair.
    if (pool->used == pool->capacity && !AddBlock(pool, pool->growCount))
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        bzgMemStatus = BZ_MEM_POOL_GROW;
        return nullptr;
    }
    if (!pool->freeHead)
        return nullptr;
    void *record = pool->freeHead;
    std::memcpy(&pool->freeHead, record, sizeof(void *));
    ++pool->used;
    // Zeroing also wipes the free-list link kept in the record's first bytes.
    std::memset(record, 0, pool->recordSize);
    return record;
}

void bz_DynRecPool_Give(bzDynPool *pool, void *record)
{
    if (!record)
        return;
    std::memcpy(record, &pool->freeHead, sizeof(void *));
    pool->freeHead = record;
    // The count stops at zero.
    if (pool->used)
        --pool->used;
}
