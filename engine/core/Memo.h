// Memo tables: the results of earlier work, each kept with the inputs record it was made from,
// and taken again in place of the work for inputs equal bit for bit (bz_SameBits: 0 and -0
// differ, a not-a-number equals itself).
//
// The inputs record is the whole key. It is filled by one function from what the work reads
// (the body, the pair), so that an input the work reads is in the key; it must have no padding
// (each record checks its size). An entry belongs to an owner, a body or a pair of bodies, whose
// address picks one of the table's sets; a set holds the entries of kWays owners, a new owner
// taking the set's ways in turn.
//
// Each table follows a switch of bzgFastPaths (core/FastPaths.h), read at every use: switched
// off, the table neither gives nor keeps anything, and the first use after it is switched on
// again forgets every entry, so that nothing kept before is taken after.
#pragma once

#include "core/SameBits.h"

#include <cstdint>

// The multiplier of every hashed table of addresses in the engine (the memo tables below, the
// pools' child links, the mechanics' registry, the body index, the constraint matrix's and the
// tree factor's body slots): 2^64 over the golden ratio, which spreads keys a fixed stride apart
// over the whole word, so that the top bits of the product pick the slot.
constexpr uint64_t BZ_HASH_MULTIPLIER = 0x9E3779B97F4A7C15ull;

// The set of an address among 2^bits sets (bits 0 to 16). The one hash of addresses of the memo
// tables.
inline uint32_t bz_Memo_AddressSet(const void *address, uint32_t bits)
{
    if (bits == 0)
        return 0;
    const uint64_t a = reinterpret_cast<uintptr_t>(address) >> 4;
    return static_cast<uint32_t>((a * BZ_HASH_MULTIPLIER) >> (64 - bits));
}

// The set of a pair of addresses among 2^bits sets (bits 0 to 16); the pair (a, b) and the pair
// (b, a) may take different sets.
inline uint32_t bz_Memo_PairSet(const void *a, const void *b, uint32_t bits)
{
    if (bits == 0)
        return 0;
    const uint64_t x = reinterpret_cast<uintptr_t>(a) >> 4, y = reinterpret_cast<uintptr_t>(b) >> 4;
    return static_cast<uint32_t>(((x * BZ_HASH_MULTIPLIER) ^ (y * 0xC2B2AE3D27D4EB4Full)) >>
                                 (64 - bits));
}

// A table of 2^kSetBits sets of kWays entries. Owners are compared by address: the owner of a
// pair is the address of its first body, its set picked with bz_Memo_PairSet by the caller.
template <class In, class Out, uint32_t kSetBits, uint32_t kWays = 1> class bzMemoTable
{
    static_assert(kSetBits <= 16 && kWays >= 1 && kWays <= 255);

public:
    struct Entry
    {
        In in;
        Out out;
        bool valid;
    };

    // The kept outputs of the owner's work on these inputs, or null (always while off).
    const Out *Find(uint32_t set, const void *owner, const In &in, bool on)
    {
        if (!Usable(on))
            return nullptr;
        Entry &e = Of(set, owner);
        if (!e.valid || !bz_SameBits(e.in, in))
            return nullptr;
        ++taken_;
        return &e.out;
    }
    const Out *Find(const void *owner, const In &in, bool on)
    {
        return Find(bz_Memo_AddressSet(owner, kSetBits), owner, in, on);
    }

    // The owner's last kept entry, whatever its inputs, or null (always while off).
    const Entry *Last(const void *owner, bool on)
    {
        if (!Usable(on))
            return nullptr;
        const uint32_t s = bz_Memo_AddressSet(owner, kSetBits);
        for (uint32_t k = 0; k < kWays; ++k)
        {
            if (owners_[s][k] == owner && entries_[s][k].valid)
                return &entries_[s][k];
        }
        return nullptr;
    }

    // Keeps the owner's work on these inputs: the place its outputs are written to (nothing is
    // kept, and null returned, while off).
    Out *Keep(uint32_t set, const void *owner, const In &in, bool on)
    {
        if (!Usable(on))
            return nullptr;
        Entry &e = Of(set, owner);
        e.in = in;
        e.valid = true;
        return &e.out;
    }
    Out *Keep(const void *owner, const In &in, bool on)
    {
        return Keep(bz_Memo_AddressSet(owner, kSetBits), owner, in, on);
    }

    // Forgets every entry.
    void Forget()
    {
        for (uint32_t s = 0; s < kSets; ++s)
        {
            next_[s] = 0;
            for (uint32_t k = 0; k < kWays; ++k)
            {
                owners_[s][k] = nullptr;
                entries_[s][k].valid = false;
            }
        }
        stale_ = false;
    }

    // How many results were taken from the table since the program started.
    int64_t Taken() const { return taken_; }

    // Whether the table may be used under its switch: false while off, and the first use after a
    // use while off forgets every entry. For a caller that fills its inputs only when they will
    // be looked up.
    bool Usable(bool on)
    {
        if (!on)
        {
            stale_ = true;
            return false;
        }
        if (stale_)
            Forget();
        return true;
    }

private:
    static constexpr uint32_t kSets = 1u << kSetBits;

    // The owner's entry: its own when the set holds one, else the set's next way, emptied.
    Entry &Of(uint32_t s, const void *owner)
    {
        const void **owners = owners_[s];
        for (uint32_t k = 0; k < kWays; ++k)
        {
            if (owners[k] == owner)
                return entries_[s][k];
        }
        uint8_t &next = next_[s];
        Entry &e = entries_[s][next];
        owners[next] = owner;
        next = static_cast<uint8_t>((next + 1) % kWays);
        e.valid = false;
        return e;
    }

    // The owners of a set's ways side by side, apart from their entries, so that a look-up reads
    // one line.
    const void *owners_[kSets][kWays] = {};
    Entry entries_[kSets][kWays] = {};
    uint8_t next_[kSets] = {};
    bool stale_ = false;
    int64_t taken_ = 0;
};
