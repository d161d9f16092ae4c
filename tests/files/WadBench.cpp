// Archive open by name against a hash map: bz_FileOpen and bz_FileClose of a file of a mounted
// archive of 100, 1,000 and 10,000 files, against a std::unordered_map lookup of the same
// paths. The cost of an open should not grow with the number of files. Before timing, every
// path must open in both (the archive's file with its one byte "x"), and a path the archive
// does not hold must not; after timing, the count of opens that found their file must be the
// count of opens. Any other answer stops the run with an error.
//
// taskset -c 6 build/rel/tests/bench_files --benchmark_filter=WadOpen
//     --benchmark_repetitions=9 --benchmark_enable_random_interleaving=true
//     --benchmark_report_aggregates_only=true
#include "core/Error.h"
#include "core/Memory.h"
#include "files/File.h"
#include "files/Wad.h"
#include "../support/WadTestWriter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// An archive DATA with ten directories holding count files between them, and the paths of
// its files in a shuffled order, written in mixed case as callers write them.
struct Archive
{
    std::string image;
    std::vector<std::string> paths;
};

Archive MakeArchive(int32_t count)
{
    Archive out;
    WadTree root{"DATA", {}, {}};
    for (int d = 0; d < 10; ++d)
        root.directories.push_back(WadTree{"DIR" + std::to_string(d), {}, {}});
    for (int32_t i = 0; i < count; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "FILE%05d.TXT", static_cast<int>(i));
        WadTree &dir = root.directories[static_cast<size_t>(i % 10)];
        dir.files.push_back({name, "x"});
        char path[64];
        std::snprintf(path, sizeof path, "data\\Dir%d\\file%05d.txt", i % 10, static_cast<int>(i));
        out.paths.push_back(path);
    }
    out.image = BuildWad(root);
    std::mt19937 random(12345);
    std::shuffle(out.paths.begin(), out.paths.end(), random);
    return out;
}

void MountInMemory(const Archive &archive)
{
    bzgNoFatalExit = 1;
    bz_WAD_Init("NO_SUCH_ARCHIVE", 0, 1, 0, nullptr);
    void *image = bz_MemAlloc(static_cast<uint32_t>(archive.image.size()), 0);
    std::memcpy(image, archive.image.data(), archive.image.size());
    if (!bz_WAD_MountMemory(image, "BENCH.WAD"))
        std::abort();
}

// The first path whose file does not open as it should, or a path that opens but should not;
// empty when every answer is right.
std::string CheckArchive(const Archive &archive)
{
    for (const std::string &path : archive.paths)
    {
        bzFileHandle *file = bz_FileOpen(path.c_str(), "rb");
        if (!file)
            return path + " does not open";
        char byte = 0;
        const size_t read = bz_FileRead(file, &byte, 1);
        const int32_t length = file->length;
        bz_FileClose(file);
        if (length != 1 || read != 1 || byte != 'x')
            return path + " opens with other contents";
    }
    if (bzFileHandle *file = bz_FileOpen("data\\Dir1\\file99999.txt", "rb"))
    {
        bz_FileClose(file);
        return "a file the archive does not hold opens";
    }
    return std::string();
}

void Finish(benchmark::State &state, int64_t found)
{
    if (found != int64_t(state.iterations()))
        state.SkipWithError("an open in the timed loop found no file");
}

void BM_WadOpenByName(benchmark::State &state)
{
    const Archive archive = MakeArchive(static_cast<int32_t>(state.range(0)));
    MountInMemory(archive);
    const std::string failure = CheckArchive(archive);
    if (!failure.empty())
    {
        bz_WAD_Close();
        state.SkipWithError(failure.c_str());
        return;
    }
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        bzFileHandle *file = bz_FileOpen(archive.paths[next].c_str(), "rb");
        if (file)
        {
            ++found;
            benchmark::DoNotOptimize(file->length);
            bz_FileClose(file);
        }
        if (++next == archive.paths.size())
            next = 0;
    }
    bz_WAD_Close();
    Finish(state, found);
}
BENCHMARK(BM_WadOpenByName)->Arg(100)->Arg(1000)->Arg(10000);

// The peer: one lookup of the same path in a hash map of every path.
void BM_WadOpenHashMapPeer(benchmark::State &state)
{
    const Archive archive = MakeArchive(static_cast<int32_t>(state.range(0)));
    std::unordered_map<std::string, int32_t> map;
    for (size_t i = 0; i < archive.paths.size(); ++i)
        map.emplace(archive.paths[i], static_cast<int32_t>(i));
    for (size_t i = 0; i < archive.paths.size(); ++i)
    {
        auto at = map.find(archive.paths[i]);
        if (at == map.end() || at->second != static_cast<int32_t>(i))
        {
            state.SkipWithError((archive.paths[i] + " is not found in the map").c_str());
            return;
        }
    }
    if (map.count("data\\Dir1\\file99999.txt"))
    {
        state.SkipWithError("a path the map does not hold is found");
        return;
    }
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        auto at = map.find(archive.paths[next]);
        if (at != map.end())
        {
            ++found;
            benchmark::DoNotOptimize(at->second);
        }
        if (++next == archive.paths.size())
            next = 0;
    }
    Finish(state, found);
}
BENCHMARK(BM_WadOpenHashMapPeer)->Arg(100)->Arg(1000)->Arg(10000);
} // namespace
