// What the model files that keep their work arrays on a temporary memory stack share (clean-up,
// part building, strip making): the stack they use and the taking and giving back of one array.
// Each of those files says at its own use why its work lives there.
#pragma once

#include "core/Memory.h"

#include <cstdint>

namespace bzModelWork
{
// The temporary memory stack that holds the work arrays.
constexpr int32_t kWorkStack = 1;

// An array of count records of T (room for one when count is 0) from the work stack, cleared
// with BZ_MEM_CLEAR in flags; null when the stack and the heap behind it have no room or when
// the array would be larger than a block can be (4 GiB less one byte). The size is checked as a
// count so that a count near the top of its range cannot wrap the byte size to a small block.
template <typename T> T *TakeWork(uint64_t count, uint32_t flags = 0)
{
    const uint64_t records = count > 0 ? count : 1;
    if (records > UINT32_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(
        bz_TempStack_Alloc(kWorkStack, static_cast<uint32_t>(records * sizeof(T)), flags));
}

// Gives back the newest array taken from the work stack (null is ignored).
inline void GiveWork(void *block)
{
    if (block)
        bz_TempStack_Free(kWorkStack, block);
}
} // namespace bzModelWork
