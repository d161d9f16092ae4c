// The set of bodies the mechanics made: an open-addressed table of body addresses, so that a
// service table handed any object can tell a mechanics body from something else without
// reading the object. Grown on registration (never during a step's walk), or ahead of time by
// a reservation, emptied at shut-down. A body taken out closes its gap (the entries after it in
// its run move up), so that no marks of gone bodies build up: a table rebuilt to clear such marks
// would take a block from the heap whenever a pool hands out and takes back bodies often enough,
// frame after frame; this one grows only when more bodies are in it at once than ever before.
#include "core/Memo.h"
#include "core/Memory.h"
#include "dynamics/mechanics/MechState.h"

#include <cstdint>

namespace
{
struct RegistryState
{
    uintptr_t *slots;
    uint32_t capacity; // a power of two, or 0
    uint32_t bodies;
};
RegistryState gRegistry;

uint32_t Home(uintptr_t key, uint32_t capacity)
{
    uint64_t h = static_cast<uint64_t>(key) >> 4;
    h *= BZ_HASH_MULTIPLIER;
    return static_cast<uint32_t>(h >> 32) & (capacity - 1);
}

// The slot of the key, or of the empty slot where it would go; null without a table.
uintptr_t *Find(uintptr_t key)
{
    if (!gRegistry.capacity)
        return nullptr;
    for (uint32_t i = Home(key, gRegistry.capacity);; i = (i + 1) & (gRegistry.capacity - 1))
        if (gRegistry.slots[i] == key || gRegistry.slots[i] == 0)
            return &gRegistry.slots[i];
}

// Room for that many bodies: the table at least twice their number.
bool Grow(uint32_t bodies)
{
    uint32_t capacity = gRegistry.capacity ? gRegistry.capacity : 64;
    while (bodies > capacity / 2)
        capacity *= 2;
    if (capacity == gRegistry.capacity)
        return true;
    auto *slots = static_cast<uintptr_t *>(bz_MemAlloc(capacity * sizeof(uintptr_t), BZ_MEM_CLEAR));
    if (!slots)
        return false;
    uintptr_t *old = gRegistry.slots;
    const uint32_t oldCapacity = gRegistry.capacity;
    gRegistry.slots = slots;
    gRegistry.capacity = capacity;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i])
            *Find(old[i]) = old[i];
    if (old)
        bz_MemFree(old);
    return true;
}
} // namespace

bool MechRegistry_Add(const BZDObject *body)
{
    const auto key = reinterpret_cast<uintptr_t>(body);
    if (!key)
        return false;
    if (uintptr_t *slot = Find(key); slot && *slot == key)
        return true;
    if (!Grow(gRegistry.bodies + 1))
        return false;
    *Find(key) = key;
    ++gRegistry.bodies;
    return true;
}

void MechRegistry_Remove(const BZDObject *body)
{
    const auto key = reinterpret_cast<uintptr_t>(body);
    uintptr_t *slot = key ? Find(key) : nullptr;
    if (!slot || *slot != key)
        return;
    // The entries after the gap in its run move up into it when their home does not lie between
    // the gap and where they stand, so that a search from their home still reaches them.
    const uint32_t mask = gRegistry.capacity - 1;
    uint32_t gap = static_cast<uint32_t>(slot - gRegistry.slots);
    for (uint32_t i = (gap + 1) & mask; gRegistry.slots[i]; i = (i + 1) & mask)
    {
        const uint32_t home = Home(gRegistry.slots[i], gRegistry.capacity);
        if (((i - home) & mask) >= ((i - gap) & mask))
        {
            gRegistry.slots[gap] = gRegistry.slots[i];
            gap = i;
        }
    }
    gRegistry.slots[gap] = 0;
    --gRegistry.bodies;
}

void MechRegistry_Clear()
{
    if (gRegistry.slots)
        bz_MemFree(gRegistry.slots);
    gRegistry = RegistryState{};
}

int32_t bz_Mech_ReserveBodies(uint32_t count)
{
    return Grow(gRegistry.bodies + count) ? 1 : 0;
}

int32_t bz_Mech_IsBody(const void *object)
{
    const auto key = reinterpret_cast<uintptr_t>(object);
    const uintptr_t *slot = key ? Find(key) : nullptr;
    return slot && *slot == key ? 1 : 0;
}

BZDObject *bz_Mech_BodyOf(void *object)
{
    return bz_Mech_IsBody(object) ? static_cast<BZDObject *>(object) : nullptr;
}
