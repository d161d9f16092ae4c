// CRC-32 throughput over 4 MB against zlib's crc32, in one run.
// Built as bench_core; not run by the tests. Every run first checks the checksum of the buffer
// against a plain bit-at-a-time reference (and the standard check value of "123456789",
// 0xCBF43926), and after timing that its last answer is the reference's; a difference stops it
// with an error.
#include "core/Strings.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <zlib.h>

namespace
{
constexpr size_t kSize = 4u << 20;

const std::vector<unsigned char> &Buffer()
{
    static const std::vector<unsigned char> buffer = []
    {
        std::vector<unsigned char> b(kSize);
        std::mt19937 engine(11);
        for (auto &byte : b)
            byte = static_cast<unsigned char>(engine());
        return b;
    }();
    return buffer;
}

// The reflected CRC of polynomial 0xEDB88320, one bit at a time.
uint32_t PlainCrc32(const unsigned char *data, size_t length)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++)
    {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t Reference()
{
    static const uint32_t crc = PlainCrc32(Buffer().data(), Buffer().size());
    return crc;
}

// An error unless the answer is the reference's (and the reference passes the check value).
bool Check(benchmark::State &state, uint32_t answer)
{
    const unsigned char check[] = "123456789";
    if (PlainCrc32(check, 9) != 0xCBF43926u)
    {
        state.SkipWithError("the plain reference misses the check value 0xCBF43926");
        return false;
    }
    if (answer != Reference())
    {
        char text[96];
        std::snprintf(text, sizeof text, "checksum %08X, the plain reference %08X",
                      unsigned(answer), unsigned(Reference()));
        state.SkipWithError(text);
        return false;
    }
    return true;
}

void BM_Crc32_Ours(benchmark::State &state)
{
    const std::vector<unsigned char> &b = Buffer();
    const unsigned char check[] = "123456789";
    if (bz_Crc32(0, 9, check) != 0xCBF43926u)
    {
        state.SkipWithError("bz_Crc32 misses the check value 0xCBF43926");
        return;
    }
    uint32_t crc = 0;
    if (!Check(state, bz_Crc32(0, static_cast<uint32_t>(b.size()), b.data())))
        return;
    for (auto _ : state)
    {
        crc = bz_Crc32(0, static_cast<uint32_t>(b.size()), b.data());
        benchmark::DoNotOptimize(crc);
    }
    Check(state, crc);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Crc32_Ours);

void BM_Crc32_Zlib(benchmark::State &state)
{
    const std::vector<unsigned char> &b = Buffer();
    uLong crc = 0;
    if (!Check(state, uint32_t(crc32(0L, b.data(), static_cast<uInt>(b.size())))))
        return;
    for (auto _ : state)
    {
        crc = crc32(0L, b.data(), static_cast<uInt>(b.size()));
        benchmark::DoNotOptimize(crc);
    }
    Check(state, uint32_t(crc));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kSize);
}
BENCHMARK(BM_Crc32_Zlib);
} // namespace
