// The dynamics layer's record pools: fixed-size records taken from and returned to a free list,
// the first block of records made at creation and each later growth adding the pool's grow
// count of records, every block from the engine's allocator. Taking a record clears it. When a
// pool cannot grow the engine's last-error word is "Out of memory for operation" with the
// memory status "pool cannot grow" (97), and no record is taken.
//
// The dynamics records (the controller's seven pools, the link pools, springs, volumes, the
// behaviour bindings' and the synchronisation's records) are kept here rather than in the
// engine's element pools (bz_Pool_Create, core/Memory.h): an engine pool keeps no grow count and
// grows by a whole block of its first size, while each record type here has a first block and
// a growth of its own (elements 32 then 20 at a time, pending records 16 then 12, dependencies
// and flush records 16 then one, possessions 32 then 8). Both take and give through a free list
// with no tracker name; this one also takes no pool slot of the engine's 128. They are never
// trimmed, so their blocks need not be of one size.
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
int32_t bz_DynRecPool_Create(bzDynPool *pool, uint32_t recordSize, uint32_t perBlock,
                             uint32_t growCount);
// Frees every block; the records are gone.
void bz_DynRecPool_Destroy(bzDynPool *pool);
// A cleared record, or null when the pool is full and cannot grow.
void *bz_DynRecPool_Take(bzDynPool *pool);
// Returns a record of this pool; null is ignored.
void bz_DynRecPool_Give(bzDynPool *pool, void *record);
