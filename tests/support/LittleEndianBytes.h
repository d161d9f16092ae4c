// Little-endian numbers appended to a byte string, for tests that build files byte by byte.
#pragma once

#include <cstdint>
#include <string>

inline void PutLE32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xff);
}

inline void PutLE16(std::string &out, uint32_t v)
{
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}
