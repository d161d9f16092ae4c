// The set of bodies the mechanics made: an open-addressed table of body addresses, so that a
// service table handed any object can tell a mechanics body from something else without
// reading the object. Grown on registration (never during a step's walk), emptied at shut-down.
#include "core/Memo.h"
#include "core/Memory.h"
#include "dynamics/mechanics/MechState.h"

#include <cstdint>

namespace
{
// A slot that held a body since taken out: searches go on past it.
const uintptr_t kGone = 1;

struct RegistryState
{
    uintptr_t *slots;
    uint32_t capacity; // a power of two, or 0
    uint32_t used;     // bodies and gone slots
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

bool Grow()
{
    uint32_t capacity = gRegistry.capacity ? gRegistry.capacity : 64;
    // Rebuilt at the same size when gone slots fill it, doubled when bodies do.
    if (gRegistry.bodies * 4 >= capacity)
        capacity *= 2;
    auto *slots = static_cast<uintptr_t *>(bz_MemAlloc(capacity * sizeof(uintptr_t), BZ_MEM_CLEAR));
    if (!slots)
        return false;
    uintptr_t *old = gRegistry.slots;
    const uint32_t oldCapacity = gRegistry.capacity;
    gRegistry.slots = slots;
    gRegistry.capacity = capacity;
    gRegistry.used = gRegistry.bodies;
    for (uint32_t i = 0; i < oldCapacity; ++i)
        if (old[i] > kGone)
            *Find(old[i]) = old[i];
    if (old)
        bz_MemFree(old);
    return true;
}
} // namespace

bool MechRegistry_Add(const BZDObject *body)
{
    const auto key = reinterpret_cast<uintptr_t>(body);
    if (key <= kGone)
        return false;
    if (uintptr_t *slot = Find(key); slot && *slot == key)
        return true;
    if ((gRegistry.used + 1) * 2 > gRegistry.capacity && !Grow())
        return false;
    *Find(key) = key;
    ++gRegistry.used;
    ++gRegistry.bodies;
    return true;
}

void MechRegistry_Remove(const BZDObject *body)
{
    const auto key = reinterpret_cast<uintptr_t>(body);
    uintptr_t *slot = key > kGone ? Find(key) : nullptr;
    if (slot && *slot == key)
    {
        *slot = kGone;
        --gRegistry.bodies;
    }
}

void MechRegistry_Clear()
{
    if (gRegistry.slots)
        bz_MemFree(gRegistry.slots);
    gRegistry = RegistryState{};
}

int32_t bz_Mech_IsBody(const void *object)
{
    const auto key = reinterpret_cast<uintptr_t>(object);
    const uintptr_t *slot = key > kGone ? Find(key) : nullptr;
    return slot && *slot == key ? 1 : 0;
}

BZDObject *bz_Mech_BodyOf(void *object)
{
    return bz_Mech_IsBody(object) ? static_cast<BZDObject *>(object) : nullptr;
}
