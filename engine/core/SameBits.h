// Whether two records hold the same bits: the test behind the kept results that are taken again
// only for inputs equal bit for bit (not by value: 0 and -0 differ, and a not-a-number equals
// itself). The record must have no padding, or its padding must be set; it is read eight bytes
// at a time when its size allows, else four, with no early exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

template <class T> bool bz_SameBits(const T &a, const T &b)
{
    static_assert(sizeof(T) % 4 == 0, "records of whole words only");
    using Word = std::conditional_t<sizeof(T) % 8 == 0, uint64_t, uint32_t>;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&a);
    const unsigned char *q = reinterpret_cast<const unsigned char *>(&b);
    Word differ = 0;
    for (size_t i = 0; i < sizeof(T); i += sizeof(Word))
    {
        Word x, y;
        std::memcpy(&x, p + i, sizeof(Word));
        std::memcpy(&y, q + i, sizeof(Word));
        differ |= x ^ y;
    }
    return differ == 0;
}
