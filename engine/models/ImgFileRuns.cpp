// Run-length units of ".img" pixel data to and from plain memory and open files.
#include "core/Error.h"
#include "files/File.h"
#include "models/ImgFile.h"

#include <cstring>

namespace
{
// Largest value count of one unit: the count sits in the low seven bits of the unit's control
// byte, and the top bit marks a literal unit.
constexpr uint32_t kMaxUnit = 127;
// Runs this long or longer are stored as a repeat unit (control byte, one value); shorter ones go
// into literal units.
constexpr uint32_t kShortestRepeat = 4;

bool GoodValueSize(uint32_t valueSize)
{
    return valueSize == 1 || valueSize == 4;
}

// How many values from at on equal the one at at, at most kMaxUnit.
uint32_t RunLength(const uint8_t *values, uint32_t count, uint32_t valueSize, uint32_t at)
{
    uint32_t n = 1;
    while (n < kMaxUnit && at + n < count &&
           std::memcmp(values + (at + n) * valueSize, values + at * valueSize, valueSize) == 0)
        ++n;
    return n;
}

// Copies one unit's values to out from the value at out's position on; what runs past the end
// of out is dropped.
struct BufferSink
{
    uint8_t *out;
    uint32_t size;
    uint32_t at;

    bool Full() const { return at >= size; }
    void Put(const uint8_t *value, uint32_t valueSize)
    {
        if (Full())
            return;
        std::memcpy(out + at, value, valueSize);
        at += valueSize;
    }
};
} // namespace

// A repeat unit's control byte is the run length with the top bit clear; a literal unit's is 0x80
// | n, followed by n values. Returns the bytes written, or 0 when refused. With one-byte values A
// A A A A B C, the run of 5 gives 05 A, then B C gives 82 B C, 5 bytes in all.
uint32_t EncodeImgRuns(const uint8_t *values, uint32_t count, uint32_t valueSize, uint8_t *out,
                       uint32_t outSize)
{
    if (!values || !out || count == 0 || !GoodValueSize(valueSize) ||
        outSize < EncodeImgRunsBound(count, valueSize))
        return 0;
    uint32_t written = 0;
    uint32_t at = 0;
    while (at < count)
    {
        const uint32_t run = RunLength(values, count, valueSize, at);
        if (run >= kShortestRepeat)
        {
            out[written++] = static_cast<uint8_t>(run);
            std::memcpy(out + written, values + at * valueSize, valueSize);
            written += valueSize;
            at += run;
            continue;
        }
        // Literal values up to the next run long enough to repeat.
        uint32_t n = 0;
        // Stops before any position where a run of 4 begins, so a run of 3 stays inside the
        // literal. n ends at least 1, because the value at at itself starts a run shorter than 4.
        while (n < kMaxUnit && at + n < count &&
               RunLength(values, count, valueSize, at + n) < kShortestRepeat)
            ++n;
        out[written++] = static_cast<uint8_t>(0x80u | n);
        std::memcpy(out + written, values + at * valueSize, static_cast<size_t>(n) * valueSize);
        written += n * valueSize;
        at += n;
    }
    return written;
}

int32_t DecodeImgRunsToBuffer(const uint8_t *data, uint32_t size, uint32_t valueSize, uint8_t *out,
                              uint32_t outSize)
{
    if (!GoodValueSize(valueSize) || outSize % valueSize != 0 || (!out && outSize))
        return BZ_ERROR_INVALID_PARAMETER;
    if (!data && size)
        return BZ_ERROR_IMGMAP_VOID;
    BufferSink sink{out, outSize, 0};
    uint32_t at = 0;
    // Units are read until out is full, and the bytes after that unit are left unread. Data that
    // ends first gives BZ_ERROR_IMGMAP_VOID. With outSize 0, nothing is read and 0 is returned.
    while (!sink.Full())
    {
        if (at >= size)
            return BZ_ERROR_IMGMAP_VOID;
        const uint8_t control = data[at++];
        const uint32_t n = control & 0x7Fu;
        // A literal carries n values, and a repeat carries one value to be put n times. A control
        // byte with a count of 0 consumes its bytes and puts nothing.
        const uint32_t carried = control & 0x80 ? n * valueSize : valueSize;
        // at never passes size here, so the subtraction cannot wrap.
        if (size - at < carried)
            return BZ_ERROR_IMGMAP_VOID;
        for (uint32_t i = 0; i < n; ++i)
            sink.Put(data + at + (control & 0x80 ? i * valueSize : 0), valueSize);
        at += carried;
    }
    return 0;
}

int32_t ReadImgRunsFromFile(bzFileHandle *file, uint32_t valueSize, uint8_t *out, uint32_t outSize)
{
    if (!file || !GoodValueSize(valueSize) || outSize % valueSize != 0 || (!out && outSize))
        return BZ_ERROR_INVALID_PARAMETER;
    BufferSink sink{out, outSize, 0};
    // Room for the largest unit: 127 literal values of 4 bytes.
    uint8_t unit[kMaxUnit * 4];
    while (!sink.Full())
    {
        uint8_t control;
        if (bz_FileRead(file, &control, 1) != 1)
            return BZ_ERROR_IMGMAP_VOID;
        const uint32_t n = control & 0x7Fu;
        const uint32_t carried = control & 0x80 ? n * valueSize : valueSize;
        // The whole unit is read even when out fills partway through it, so the file is left just
        // past that unit.
        if (bz_FileRead(file, unit, carried) != carried)
            return BZ_ERROR_IMGMAP_VOID;
        for (uint32_t i = 0; i < n; ++i)
            sink.Put(unit + (control & 0x80 ? i * valueSize : 0), valueSize);
    }
    return 0;
}
