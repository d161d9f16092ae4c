// The dynamics layer's record pools: fixed-size records taken from and returned to a free list,
// the first block of records made at creation and each later growth adding the pool's grow
// count of records, every block from the engine's allocator. Taking a record clears it. When a
// pool cannot grow the engine's last-error word is "Out of memory for operation" with the
// memory status "pool cannot grow" (97), and no record is taken.
#pragma once

#include <cstdint>

struct bzDynPool
{
    uint32_t recordSize; // bytes, at least a pointer: a free record holds the free-list link
    uint32_t perBlock;   // records of the first block
    uint32_t growCount;  // records added by each growth
    uint32_t capacity;
    uint32_t used;
    void *freeHead;
    void *blocks; // each block's first word links the next block
};

// Makes the pool with its first block; 0, or 14 when the block cannot be had (the pool is then
// empty and every take fails).
int32_t bz_DynPool_Create(bzDynPool *pool, uint32_t recordSize, uint32_t perBlock,
                          uint32_t growCount);
// Frees every block; the records are gone.
void bz_DynPool_Destroy(bzDynPool *pool);
// A cleared record, or null when the pool is full and cannot grow.
void *bz_DynPool_Take(bzDynPool *pool);
// Returns a record of this pool; null is ignored.
void bz_DynPool_Give(bzDynPool *pool, void *record);
