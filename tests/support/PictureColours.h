// Counting the colours of a picture read back from the screen or a PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How many distinct colours (to 4 bits a channel) red, green, blue, alpha pixels hold.
inline size_t DistinctColours(const std::vector<uint8_t> &rgba)
{
    std::vector<bool> seen(4096);
    size_t count = 0;
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        const size_t key = (rgba[i] >> 4) << 8 | (rgba[i + 1] >> 4) << 4 | rgba[i + 2] >> 4;
        if (!seen[key])
        {
            seen[key] = true;
            ++count;
        }
    }
    return count;
}
