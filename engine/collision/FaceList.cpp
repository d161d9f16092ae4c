/*
 * Creates, sizes, copies and frees the face-hit and vertex-hit lists of the collision, and the
 * per-object caches that pair a narrow list and a gather list with lump and material filters,
 * margins and placements. A face list owns its array (of whole records, or of record addresses
 * when compact), takes it from a temp stack, or is a window onto a rolling cache whose array
 * windows share in turn. bz_DynFaceList_OpenWindow starts a window at the cache's count, and
 * bz_DynFaceList_CloseWindow advances the cache past it. Generation numbers let
 * bz_DynFaceCache_IsValid tell whether a window's entries may have been overwritten.
 */
#include "collision/FaceList.h"

#include "collision/DynamicsLink.h"
#include "core/Debug.h"
#include "core/Memory.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
// Growth in entries for a cache's narrow list when growing is asked for, and for a gather list
// made by bz_DynCollisionCache_CreateWithList unless fixedSize is set.
constexpr int32_t kNarrowGrowStep = 10;
constexpr int32_t kGatherGrowStep = 10;
// A window opens at the cache's start when fewer entries than this are left.
constexpr int32_t kWindowReserve = 5;

// A compact list stores record addresses; a whole list stores the records themselves.
uint32_t EntrySize(const bzDynFaceList *list)
{
    return list->compact ? sizeof(bzDynFaceHit *) : sizeof(bzDynFaceHit);
}

bzDynFaceHit *Whole(const bzDynFaceList *list)
{
    return static_cast<bzDynFaceHit *>(list->entries);
}

// A list record with an array of capacity entries as its child block; null when either cannot
// be had.
bzDynFaceList *MakeList(void *parent, int32_t capacity, int32_t growStep, int32_t compact)
{
    // Negative capacity is refused, and 0 leaves entries null with capacity 0. The record is
    // cleared, so count, generation and rollingCache start at zero, and the array is made a child
    // block of the record.
    if (capacity < 0)
        return nullptr;
    auto *list = static_cast<bzDynFaceList *>(
        bz_MemAlloc(sizeof(bzDynFaceList), BZ_MEM_CLEAR | BZ_MEM_PARENT, parent));
    if (!list)
        return nullptr;
    list->compact = compact;
    list->growStep = growStep;
    if (capacity > 0)
    {
        list->entries = bz_MemAlloc(static_cast<uint32_t>(capacity) * EntrySize(list),
                                    BZ_MEM_CLEAR | BZ_MEM_PARENT, list);
        // Without its array, the record is given back and nothing is made.
        if (!list->entries)
        {
            bz_MemFree(list);
            return nullptr;
        }
    }
    list->capacity = capacity;
    return list;
}

bzDynFaceList *MakeTempList(int32_t stack, int32_t capacity, int32_t compact)
{
    if (capacity < 0)
        return nullptr;
    auto *list = static_cast<bzDynFaceList *>(
        bz_TempStack_Alloc(stack, sizeof(bzDynFaceList), BZ_MEM_CLEAR));
    if (!list)
        return nullptr;
    list->compact = compact;
    const uint32_t size = static_cast<uint32_t>(capacity) * EntrySize(list);
    // Entries are written before they are read (the count says how many), so the array is not
    // cleared: a list of thousands of entries made for each of many cells would pay for it.
    list->entries = bz_TempStack_Alloc(stack, size > 0 ? size : 1, 0);
    // A capacity of 0 still took one byte, so a null here means the stack had no room; the record
    // is then given back.
    if (!list->entries)
    {
        bz_TempStack_Free(stack, list);
        return nullptr;
    }
    list->capacity = capacity;
    return list;
}

// The narrow list is compact and a block of its own. The gather list is left null for the public
// constructors to set, and valid starts at 0 from the clearing.
bzDynCollisionCache *MakeCache(void *parent, bzLump *root, int32_t narrowCapacity,
                               int32_t narrowGrows, uint32_t lumpMask, uint32_t lumpValue,
                               uint32_t materialMask, uint32_t materialValue)
{
    auto *cache = static_cast<bzDynCollisionCache *>(
        bz_MemAlloc(sizeof(bzDynCollisionCache), BZ_MEM_CLEAR | BZ_MEM_PARENT, parent));
    if (!cache)
        return nullptr;
    cache->root = root;
    cache->lumpMask = lumpMask;
    cache->lumpValue = lumpValue;
    cache->materialMask = materialMask;
    cache->materialValue = materialValue;
    if (narrowCapacity > 0)
    {
        // A block of its own, released with the cache by bz_DynCollisionCache_Free.
        cache->narrowList = MakeList(nullptr, narrowCapacity, narrowGrows ? kNarrowGrowStep : 0, 1);
        if (!cache->narrowList)
        {
            bz_MemFree(cache);
            return nullptr;
        }
    }
    return cache;
}

// Moves the list's entries into a new array of the capacity (whole entries when whole is set);
// false when it cannot be had.
bool Reallocate(bzDynFaceList *list, int32_t capacity, int32_t keep, uint32_t entrySize)
{
    void *array = bz_MemAlloc(static_cast<uint32_t>(capacity > 0 ? capacity : 1) * entrySize,
                              BZ_MEM_CLEAR | BZ_MEM_PARENT, list);
    if (!array)
        return false;
    if (keep > 0 && list->entries)
        std::memcpy(array, list->entries, static_cast<size_t>(keep) * entrySize);
    if (list->entries)
        bz_MemFree(list->entries);
    list->entries = array;
    list->capacity = capacity;
    return true;
}

// The index of the window's first entry in its cache's array; it has meaning only once a window
// has been opened.
int32_t WindowStart(const bzDynFaceList *list)
{
    const bzDynFaceList *cache = list->rollingCache;
    return static_cast<int32_t>(Whole(list) - Whole(cache));
}
} // namespace

// i must lie below the list's count. A compact list hands back the stored address, a whole list
// the record's place in its array.
bzDynFaceHit *bz_DynFaceList_Entry(const bzDynFaceList *list, int32_t i)
{
    if (list->compact)
        return static_cast<bzDynFaceHit **>(list->entries)[i];
    return Whole(list) + i;
}

bzDynFaceList *bz_DynFaceList_Create(int32_t capacity)
{
    return MakeList(nullptr, capacity, 0, 0);
}

bzDynFaceList *bz_DynFaceList_CreateChild(void *parent, int32_t capacity)
{
    return MakeList(parent, capacity, 0, 0);
}

bzDynFaceList *bz_DynFaceList_CreateGrowing(void *parent, int32_t capacity, int32_t growStep)
{
    return MakeList(parent, capacity, growStep > 0 ? growStep : 0, 0);
}

bzDynFaceList *bz_DynFaceList_CreateCompact(int32_t capacity)
{
    return MakeList(nullptr, capacity, 0, 1);
}

bzDynFaceList *bz_DynFaceList_CreateOnCache(void *parent, bzDynFaceList *rollingCache)
{
    // Only a whole list that is not itself a window can be a rolling cache, so windows never nest.
    if (!rollingCache || rollingCache->compact || rollingCache->rollingCache)
        return nullptr;
    bzDynFaceList *list = MakeList(parent, 0, 0, 0);
    if (!list)
        return nullptr;
    // No window yet: the list holds nothing of the cache's until its first gather opens one.
    list->rollingCache = rollingCache;
    return list;
}

bzDynFaceList *bz_DynFaceList_CreateCompactTemp(int32_t stack, int32_t capacity)
{
    return MakeTempList(stack, capacity, 1);
}

bzDynFaceList *bz_DynFaceList_CreateTemp(int32_t stack, int32_t capacity)
{
    return MakeTempList(stack, capacity, 0);
}

// The entries go back to the stack before the record, the reverse of the order they were taken.
void bz_DynFaceList_FreeTemp(int32_t stack, bzDynFaceList *list)
{
    if (!list)
        return;
    bz_TempStack_Free(stack, list->entries);
    bz_TempStack_Free(stack, list);
}

// Only the record is freed here; its array was allocated as a child block of it.
void bz_DynFaceList_Free(bzDynFaceList *list)
{
    if (list)
        bz_MemFree(list);
}

void bz_DynFaceList_FreeChild(void *parent, bzDynFaceList *list)
{
    // The block leaves its parent's list as it is freed.
    (void)parent;
    bz_DynFaceList_Free(list);
}

bzDynVertexList *bz_DynVertexList_Create(void *parent, int32_t capacity)
{
    return bz_DynVertexList_CreateGrowing(parent, capacity, 0);
}

// Vertex lists hold whole records only; a grow step of 0 or less means a fixed size.
bzDynVertexList *bz_DynVertexList_CreateGrowing(void *parent, int32_t capacity, int32_t growStep)
{
    if (capacity < 0)
        return nullptr;
    auto *list = static_cast<bzDynVertexList *>(
        bz_MemAlloc(sizeof(bzDynVertexList), BZ_MEM_CLEAR | BZ_MEM_PARENT, parent));
    if (!list)
        return nullptr;
    list->growStep = growStep > 0 ? growStep : 0;
    if (capacity > 0)
    {
        list->entries = static_cast<bzDynVertexHit *>(
            bz_MemAlloc(static_cast<uint32_t>(capacity) * sizeof(bzDynVertexHit),
                        BZ_MEM_CLEAR | BZ_MEM_PARENT, list));
        if (!list->entries)
        {
            bz_MemFree(list);
            return nullptr;
        }
    }
    list->capacity = capacity;
    return list;
}

void bz_DynVertexList_Free(bzDynVertexList *list)
{
    if (list)
        bz_MemFree(list);
}

// The gather list belongs to the caller: bz_DynCollisionCache_Free does not free it. The lists of
// the two constructors below are made as child blocks of the cache.
bzDynCollisionCache *bz_DynCollisionCache_Create(void *parent, bzLump *root,
                                                 bzDynFaceList *gatherList, int32_t narrowCapacity,
                                                 int32_t narrowGrows, uint32_t lumpMask,
                                                 uint32_t lumpValue, uint32_t materialMask,
                                                 uint32_t materialValue)
{
    bzDynCollisionCache *cache = MakeCache(parent, root, narrowCapacity, narrowGrows, lumpMask,
                                           lumpValue, materialMask, materialValue);
    if (cache)
        cache->gatherList = gatherList;
    return cache;
}

bzDynCollisionCache *bz_DynCollisionCache_CreateOnCache(
    void *parent, bzLump *root, int32_t narrowCapacity, int32_t narrowGrows, uint32_t lumpMask,
    uint32_t lumpValue, uint32_t materialMask, uint32_t materialValue, bzDynFaceList *rollingCache)
{
    bzDynCollisionCache *cache = MakeCache(parent, root, narrowCapacity, narrowGrows, lumpMask,
                                           lumpValue, materialMask, materialValue);
    if (!cache)
        return nullptr;
    // On failure the whole cache, its narrow list included, is given back.
    cache->gatherList = bz_DynFaceList_CreateOnCache(cache, rollingCache);
    if (!cache->gatherList)
    {
        bz_DynCollisionCache_Free(cache);
        return nullptr;
    }
    return cache;
}

bzDynCollisionCache *bz_DynCollisionCache_CreateWithList(void *parent, bzLump *root,
                                                         int32_t narrowCapacity,
                                                         int32_t narrowGrows, uint32_t lumpMask,
                                                         uint32_t lumpValue, uint32_t materialMask,
                                                         uint32_t materialValue,
                                                         int32_t gatherCapacity, int32_t fixedSize)
{
    bzDynCollisionCache *cache = MakeCache(parent, root, narrowCapacity, narrowGrows, lumpMask,
                                           lumpValue, materialMask, materialValue);
    if (!cache)
        return nullptr;
    // A whole list, made as a child block of the cache, that grows by 10 entries at a time unless
    // fixedSize is set.
    cache->gatherList =
        MakeList(cache, gatherCapacity, fixedSize ? 0 : kGatherGrowStep, /*compact*/ 0);
    if (!cache->gatherList)
    {
        bz_DynCollisionCache_Free(cache);
        return nullptr;
    }
    return cache;
}

// The narrow list was made with no parent, so it is freed on its own before the cache.
void bz_DynCollisionCache_Free(bzDynCollisionCache *cache)
{
    if (!cache)
        return;
    bz_DynFaceList_Free(cache->narrowList);
    bz_MemFree(cache);
}

void bz_DynCollisionCache_FreeChild(void *parent, bzDynCollisionCache *cache)
{
    (void)parent;
    bz_DynCollisionCache_Free(cache);
}

bzDynFaceList *bz_DynCollisionCache_GetGatherList(const bzDynCollisionCache *cache)
{
    return cache ? cache->gatherList : nullptr;
}

bzDynFaceList *bz_DynCollisionCache_GetNarrowList(const bzDynCollisionCache *cache)
{
    return cache ? cache->narrowList : nullptr;
}

// The getters copy out only where both the cache and the out pointer are given, and they return 0
// in every case.
int32_t bz_DynCollisionCache_GetMargins(const bzDynCollisionCache *cache, float *out6)
{
    if (cache && out6)
        std::memcpy(out6, cache->margins, sizeof cache->margins);
    return 0;
}

int32_t bz_DynCollisionCache_GetLumpFilter(const bzDynCollisionCache *cache, uint32_t *mask,
                                           uint32_t *value)
{
    if (cache && mask)
        *mask = cache->lumpMask;
    if (cache && value)
        *value = cache->lumpValue;
    return 0;
}

int32_t bz_DynCollisionCache_GetMaterialFilter(const bzDynCollisionCache *cache, uint32_t *mask,
                                               uint32_t *value)
{
    if (cache && mask)
        *mask = cache->materialMask;
    if (cache && value)
        *value = cache->materialValue;
    return 0;
}

int32_t bz_DynCollisionCache_GetGatherPlacement(const bzDynCollisionCache *cache, bzM34 *matrix,
                                                bzBox *box)
{
    if (cache && matrix)
        *matrix = cache->gatherMatrix;
    if (cache && box)
        *box = cache->gatherBox;
    return 0;
}

int32_t bz_DynCollisionCache_GetNarrowPlacement(const bzDynCollisionCache *cache, bzM34 *matrix,
                                                bzBox *box)
{
    if (cache && matrix)
        *matrix = cache->narrowMatrix;
    if (cache && box)
        *box = cache->narrowBox;
    return 0;
}

// Each setter clears valid, so bz_DynCollisionCache_IsValid reports 0 until valid is set again. A
// null cache is ignored, and 0 is returned.
int32_t bz_DynCollisionCache_SetRoot(bzDynCollisionCache *cache, bzLump *root)
{
    if (cache)
    {
        cache->root = root;
        cache->valid = 0;
    }
    return 0;
}

int32_t bz_DynCollisionCache_SetMargins(bzDynCollisionCache *cache, const float *margins6)
{
    if (cache && margins6)
    {
        std::memcpy(cache->margins, margins6, sizeof cache->margins);
        cache->valid = 0;
    }
    return 0;
}

int32_t bz_DynCollisionCache_SetLumpFilter(bzDynCollisionCache *cache, uint32_t mask,
                                           uint32_t value)
{
    if (cache)
    {
        cache->lumpMask = mask;
        cache->lumpValue = value;
        cache->valid = 0;
    }
    return 0;
}

int32_t bz_DynCollisionCache_SetMaterialFilter(bzDynCollisionCache *cache, uint32_t mask,
                                               uint32_t value)
{
    if (cache)
    {
        cache->materialMask = mask;
        cache->materialValue = value;
        cache->valid = 0;
    }
    return 0;
}

int32_t bz_DynCollisionCache_Invalidate(bzDynCollisionCache *cache)
{
    if (cache)
        cache->valid = 0;
    return 0;
}

// Hands back the root (null for no cache) as well as clearing valid.
int32_t bz_DynFaceCache_Invalidate(bzDynCollisionCache *cache, bzLump **root)
{
    if (root)
        *root = cache ? cache->root : nullptr;
    if (cache)
        cache->valid = 0;
    return 0;
}

// Goes through the dynamics services, so the result is null without an installed table or a
// dynamics object.
bzDynCollisionCache *bz_DynForm_GetCollisionCache(const bzLump *lump)
{
    return lump ? bz_Collision_GetObjectCache(lump->dynamicsObject) : nullptr;
}

namespace
{
// out gets the chosen list, or null when the lump has no cache; that case is also recorded in
// bzgLastError.
bzErrorCode ListOfLump(const bzLump *lump, bool narrow, bzDynFaceList **out)
{
    bzDynCollisionCache *cache = bz_DynForm_GetCollisionCache(lump);
    if (out)
        *out = cache ? (narrow ? cache->narrowList : cache->gatherList) : nullptr;
    if (!cache)
        return bzgLastError = BZ_ERROR_OBJECT_HAS_NO_CACHE;
    return BZ_ERROR_NONE;
}
} // namespace

bzErrorCode bz_DynCollision_GetGatherList(const bzLump *lump, bzDynFaceList **out)
{
    return ListOfLump(lump, false, out);
}

bzErrorCode bz_DynCollision_GetNarrowList(const bzLump *lump, bzDynFaceList **out)
{
    return ListOfLump(lump, true, out);
}

bzErrorCode bz_DynCollision_Invalidate(const bzLump *lump)
{
    bzDynCollisionCache *cache = bz_DynForm_GetCollisionCache(lump);
    if (!cache)
        return bzgLastError = BZ_ERROR_OBJECT_HAS_NO_CACHE;
    cache->valid = 0;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_DynFaceList_Copy(bzDynFaceList *destination, const bzDynFaceList *source)
{
    // Whole and compact entries differ in size, so both lists must be of one kind.
    BZ_ASSERT(destination && source && destination->compact == source->compact);
    if (!destination || !source || destination->compact != source->compact)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    // As many entries as fit are copied. A source that is too long still fills the destination and
    // sets its count before the error is returned; memmove lets the arrays overlap.
    const int32_t n = source->count < destination->capacity ? source->count : destination->capacity;
    if (n > 0)
        std::memmove(destination->entries, source->entries,
                     static_cast<size_t>(n) * EntrySize(source));
    destination->count = n;
    if (n < source->count)
        return bzgLastError = BZ_ERROR_COPY_FACES_TOO_BIG;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_DynVertexList_Copy(bzDynVertexList *destination, const bzDynVertexList *source)
{
    if (!destination || !source)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    // The same rule as the face copy: what fits is copied and counted, then the overflow is
    // reported.
    const int32_t n = source->count < destination->capacity ? source->count : destination->capacity;
    if (n > 0)
        std::memmove(destination->entries, source->entries,
                     static_cast<size_t>(n) * sizeof(bzDynVertexHit));
    destination->count = n;
    if (n < source->count)
        return bzgLastError = BZ_ERROR_COPY_VERTICES_TOO_BIG;
    return BZ_ERROR_NONE;
}

// A list with no rolling cache is valid. A window is valid at its cache's generation, or one
// generation behind when its start is still at or past the cache's count. Example: capacity 100
// and a window opened at 90; the cache wraps and refills to 60, so 90 >= 60 holds, but once the
// count passes 90 it fails.
int32_t bz_DynFaceCache_IsValid(const bzDynFaceList *list)
{
    if (!list)
        return 0;
    const bzDynFaceList *cache = list->rollingCache;
    if (!cache)
        return 1;
    if (list->generation == cache->generation)
        return 1;
    // A list that never opened a window has no start to compare with the mark.
    return cache->generation == list->generation + 1 && list->entries &&
           WindowStart(list) >= cache->count;
}

// Needs both the valid flag and a valid gather list; a null gather list counts as invalid.
int32_t bz_DynCollisionCache_IsValid(const bzDynCollisionCache *cache)
{
    if (!cache || !cache->valid)
        return 0;
    return bz_DynFaceCache_IsValid(cache->gatherList);
}

void bz_DynFaceList_InvalidateAll(bzDynFaceList *rollingCache)
{
    // Adding 2 leaves every window at least two generations behind, which bz_DynFaceCache_IsValid
    // never accepts.
    if (rollingCache)
        rollingCache->generation += 2;
}

void bz_DynFaceList_OpenWindow(bzDynFaceList *list)
{
    if (!list)
        return;
    if (bzDynFaceList *cache = list->rollingCache)
    {
        // With fewer than kWindowReserve free entries the cache wraps to its start and advances
        // one generation: capacity 100 and count 96 wrap.
        if (cache->count > cache->capacity - kWindowReserve)
        {
            cache->count = 0;
            cache->generation++;
        }
        // The window takes every entry left after the cache's count.
        list->entries = Whole(cache) + cache->count;
        list->capacity = cache->capacity - cache->count;
        list->generation = cache->generation;
    }
    // A list with no cache is only emptied.
    list->count = 0;
}

void bz_DynFaceList_CloseWindow(bzDynFaceList *list)
{
    if (!list || !list->rollingCache)
        return;
    // The cache's count moves past the window's entries, so the next window starts after them, and
    // the window's capacity shrinks to what it holds.
    list->rollingCache->count += list->count;
    list->capacity = list->count;
}

// Returns 0 when room was made and 1 when not. An own list with a grow step is reallocated larger.
// A window not at its cache's start moves its entries to the start and takes the cache's whole
// capacity; the cache resets its count to 0 and advances a generation, which the window takes. A
// fixed list, or a window already at the start, gets nothing.
int32_t MakeRoomInFaceList(bzDynFaceList *list)
{
    if (list->growStep > 0 && !list->rollingCache)
        return Reallocate(list, list->capacity + list->growStep, list->count, EntrySize(list)) ? 0
                                                                                               : 1;
    bzDynFaceList *cache = list->rollingCache;
    if (cache && Whole(list) != Whole(cache))
    {
        if (list->count > 0)
            std::memmove(cache->entries, list->entries,
                         static_cast<size_t>(list->count) * sizeof(bzDynFaceHit));
        list->entries = cache->entries;
        list->capacity = cache->capacity;
        cache->generation++;
        list->generation = cache->generation;
        cache->count = 0;
        return 0;
    }
    return 1;
}

// Returns 0 when the array grew by growStep, and 1 with no grow step or no memory; the old array
// stays on failure.
int32_t GrowVertexList(bzDynVertexList *list)
{
    if (list->growStep <= 0)
        return 1;
    const int32_t capacity = list->capacity + list->growStep;
    auto *array = static_cast<bzDynVertexHit *>(
        bz_MemAlloc(static_cast<uint32_t>(capacity) * sizeof(bzDynVertexHit),
                    BZ_MEM_CLEAR | BZ_MEM_PARENT, list));
    if (!array)
        return 1;
    if (list->count > 0)
        std::memcpy(array, list->entries, static_cast<size_t>(list->count) * sizeof(*array));
    if (list->entries)
        bz_MemFree(list->entries);
    list->entries = array;
    list->capacity = capacity;
    return 0;
}

bzErrorCode bz_DynFaceList_Resize(bzDynFaceList *list, int32_t capacity)
{
    if (!list || capacity < 0)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    // A window's array belongs to its cache and cannot be reallocated.
    if (list->rollingCache)
        return bzgLastError = BZ_ERROR_RESIZE_ROLLING_CACHE;
    if (capacity == list->capacity)
        return BZ_ERROR_NONE;
    // Shrinking keeps the first entries that fit and drops the rest.
    const int32_t keep = list->count < capacity ? list->count : capacity;
    // A compact list keeps addresses in its new array: copying whole records out of an array of
    // addresses would read past its end and turn the addresses into garbage records.
    if (!Reallocate(list, capacity, keep,
                    list->compact ? sizeof(bzDynFaceHit *) : sizeof(bzDynFaceHit)))
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    list->count = keep;
    // Windows opened on this list pointed into the freed array; adding 2 makes
    // bz_DynFaceCache_IsValid reject them.
    list->generation += 2;
    return BZ_ERROR_NONE;
}

bzErrorCode bz_DynVertexList_Resize(bzDynVertexList *list, int32_t capacity)
{
    if (!list || capacity < 0)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    if (capacity == list->capacity)
        return BZ_ERROR_NONE;
    // Works like the face resize, but with no windows or generation: the count drops to the new
    // capacity when the list shrinks.
    const int32_t keep = list->count < capacity ? list->count : capacity;
    auto *array = static_cast<bzDynVertexHit *>(
        bz_MemAlloc(static_cast<uint32_t>(capacity > 0 ? capacity : 1) * sizeof(bzDynVertexHit),
                    BZ_MEM_CLEAR | BZ_MEM_PARENT, list));
    if (!array)
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    if (keep > 0)
        std::memcpy(array, list->entries, static_cast<size_t>(keep) * sizeof(*array));
    if (list->entries)
        bz_MemFree(list->entries);
    list->entries = array;
    list->count = keep;
    list->capacity = capacity;
    return BZ_ERROR_NONE;
}
