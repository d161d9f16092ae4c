// Bit-for-bit equality of floats and of the records made of them, for tests that hold a routine
// working in lanes to its plain formula. Two values are the same when their bits are; any two
// not-a-number values count as the same (which operand's payload an operation passes on is the
// processor's choice).
#pragma once

#include "maths/Types.h"

#include <bit>
#include <cstdint>

inline bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (a != a && b != b);
}

inline bool SameBits(double a, double b)
{
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b) || (a != a && b != b);
}

inline bool SameBits(const bzV3 &a, const bzV3 &b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

inline bool SameBits(const bzBox &a, const bzBox &b)
{
    return SameBits(a.min, b.min) && SameBits(a.max, b.max);
}

inline bool SameBits(const bzM34 &a, const bzM34 &b)
{
    for (int i = 0; i < 4; i++)
        if (!SameBits(a.row[i], b.row[i]))
            return false;
    return true;
}
