// Wave and RIFF files for the sound tests, built byte by byte (little-endian), and tones to
// fill them with.
#pragma once

#include "LittleEndianBytes.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// A chunk: tag, size, body and the pad byte that follows an odd body.
inline std::string RiffChunk(const char *tag, const std::string &body)
{
    std::string out(tag, 4);
    PutLE32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() & 1)
        out += '\0';
    return out;
}

// A list chunk ("RIFF" or "LIST"): its form type, then the chunks.
inline std::string RiffForm(const char *tag, const char *form, const std::string &chunks)
{
    return RiffChunk(tag, std::string(form, 4) + chunks);
}

// The 16 bytes of a "fmt " chunk's body; block align and byte rate from the other fields.
inline std::string WaveFormatBody(uint32_t tag, uint32_t channels, uint32_t rate, uint32_t bits)
{
    std::string body;
    PutLE16(body, tag);
    PutLE16(body, channels);
    PutLE32(body, rate);
    PutLE32(body, rate * channels * bits / 8);
    PutLE16(body, channels * bits / 8);
    PutLE16(body, bits);
    return body;
}

inline std::string WaveFile(uint32_t channels, uint32_t rate, uint32_t bits,
                            const std::string &data, uint32_t tag = 1)
{
    return RiffForm("RIFF", "WAVE",
                    RiffChunk("fmt ", WaveFormatBody(tag, channels, rate, bits)) +
                        RiffChunk("data", data));
}

// 16-bit frames of a sine of the frequency at the amplitude (1.0: full scale, 32767), the same
// on every channel.
inline std::string Tone16(double hz, uint32_t rate, uint32_t frames, uint32_t channels,
                          double amplitude = 1.0)
{
    std::string out;
    const double pi = 3.14159265358979323846;
    for (uint32_t i = 0; i < frames; ++i)
    {
        const auto v = static_cast<int32_t>(
            std::lround(32767.0 * amplitude * std::sin(2.0 * pi * hz * i / rate)));
        for (uint32_t c = 0; c < channels; ++c)
            PutLE16(out, static_cast<uint32_t>(v));
    }
    return out;
}
