// Where a body stands in a caller's list of bodies, found from its address in a few probes
// rather than by walking the list. The passes of one solve ask this for every row's bodies;
// walking a list of up to 300 bodies for each of them cost more than the rest of the pass.
#pragma once

#include "core/Memo.h"

#include <bit>
#include <cstdint>
#include <cstring>

struct BZDObject;

// kSlots: a power of two, at least twice the most bodies the list will hold, and at most 32768.
template <int32_t kSlots> class bzBodyIndex
{
    static_assert(kSlots > 1 && std::has_single_bit(uint32_t(kSlots)) && kSlots <= 32768);

public:
    bzBodyIndex() { std::memset(slots_, 0xff, sizeof slots_); }
    bzBodyIndex(const bzBodyIndex &) = delete;
    bzBodyIndex &operator=(const bzBodyIndex &) = delete;

    // The position of b in list (holding the bodies added so far), or -1.
    int32_t Find(const BZDObject *b, BZDObject *const *list) const
    {
        for (uint32_t h = Home(b);; h = (h + 1) & kMask)
        {
            const int32_t k = slots_[h];
            if (k < 0 || list[k] == b)
                return k;
        }
    }

    // Notes that b, not added before, stands at position k of the list.
    void Add(const BZDObject *b, int32_t k)
    {
        uint32_t h = Home(b);
        while (slots_[h] >= 0)
            h = (h + 1) & kMask;
        slots_[h] = int16_t(k);
    }

private:
    static constexpr uint32_t kMask = uint32_t(kSlots) - 1;
    static constexpr int kShift = 64 - std::countr_zero(uint32_t(kSlots));

    // The address's bits spread by a Fibonacci multiply, top bits kept: bodies a fixed size apart
    // land in different slots.
    static uint32_t Home(const BZDObject *b)
    {
        const uint64_t a = uint64_t(reinterpret_cast<uintptr_t>(b));
        return uint32_t((a * BZ_HASH_MULTIPLIER) >> kShift) & kMask;
    }

    int16_t slots_[kSlots];
};
