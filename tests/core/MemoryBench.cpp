// Micro-benchmarks of the memory manager beside the C library's malloc and free, timed in the
// same run. Built as bench_core; not run by the tests. Compare medians of interleaved rounds
// on one pinned core, for example:
//   taskset -c 2 build/rel/tests/bench_core --benchmark_repetitions=9
//       --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
// Pairs: one allocation and its release per round. Batches: 64 allocations, then their
// releases in the same order. TempStackPastEnd: a mark, n blocks that do not fit in the stack
// and the pop of the mark; per_block is the time of one block.
//
// Answers: before timing, each row makes one checked round of its own work: every block is
// there (not null), aligned as its allocator promises, apart from every other block held at the
// same time, and holds what is written over its whole size until it is released; pools must
// be back to their count in use after the round and after timing. A wrong answer stops the row
// with an error.
#include "core/Memory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kBatch = 64;

// The first fault of blocks held at once: null, misaligned, overlapping another, or not keeping
// a pattern written over the whole of each; empty when there is none.
std::string CheckBlocks(void *const *blocks, int count, size_t size, uintptr_t alignment)
{
    std::vector<uintptr_t> at;
    for (int i = 0; i < count; i++)
    {
        if (!blocks[i])
            return "block " + std::to_string(i) + " is null";
        const uintptr_t p = reinterpret_cast<uintptr_t>(blocks[i]);
        if (alignment && p % alignment)
            return "block " + std::to_string(i) + " is not aligned to " + std::to_string(alignment);
        at.push_back(p);
        std::memset(blocks[i], 0x40 + i % 64, size);
    }
    std::sort(at.begin(), at.end());
    for (size_t i = 1; i < at.size(); i++)
        if (at[i] - at[i - 1] < size)
            return "two blocks overlap";
    for (int i = 0; i < count; i++)
        for (size_t k = 0; k < size; k++)
            if (static_cast<const unsigned char *>(blocks[i])[k] != 0x40 + i % 64)
                return "block " + std::to_string(i) + " lost its contents";
    return std::string();
}

// One checked round of a batch from a pool: the blocks, then the count in use back where it
// was.
std::string CheckPoolRound(int32_t id, size_t size)
{
    const uint32_t before = bz_Pool_GetUsed(id);
    void *els[kBatch];
    for (void *&e : els)
        e = bz_Pool_Alloc(id, 0);
    std::string failure = CheckBlocks(els, kBatch, size, bz_Pool_GetAlignment(id));
    if (failure.empty() && bz_Pool_GetUsed(id) != before + kBatch)
        failure = "the pool counts " + std::to_string(bz_Pool_GetUsed(id) - before) +
                  " blocks in use, not " + std::to_string(kBatch);
    for (void *e : els)
        if (e)
            bz_Pool_FreeElement(id, e);
    if (failure.empty() && bz_Pool_GetUsed(id) != before)
        failure = "the pool does not take its blocks back";
    return failure;
}

std::string CheckMallocRound(size_t size)
{
    void *els[kBatch];
    for (void *&e : els)
        e = std::malloc(size);
    const std::string failure = CheckBlocks(els, kBatch, size, alignof(std::max_align_t));
    for (void *e : els)
        std::free(e);
    return failure;
}

// Stops the row with the failure, if any; true when there is none.
bool Passed(benchmark::State &state, const std::string &failure)
{
    if (!failure.empty())
        state.SkipWithError(failure.c_str());
    return failure.empty();
}

int32_t PoolFor(uint32_t size)
{
    static int32_t ids[257];
    if (!ids[size])
        ids[size] = bz_Pool_Create(size, 0, 1, 0);
    return ids[size];
}

void BM_PoolPair(benchmark::State &state)
{
    int32_t id = PoolFor(static_cast<uint32_t>(state.range(0)));
    if (!Passed(state, CheckPoolRound(id, size_t(state.range(0)))))
        return;
    const uint32_t used = bz_Pool_GetUsed(id);
    for (auto _ : state)
    {
        void *p = bz_Pool_Alloc(id, 0);
        benchmark::DoNotOptimize(p);
        bz_Pool_FreeElement(id, p);
    }
    if (bz_Pool_GetUsed(id) != used)
        state.SkipWithError("the pool's count in use moved over the timed rounds");
}

void BM_MallocPair(benchmark::State &state)
{
    size_t size = static_cast<size_t>(state.range(0));
    if (!Passed(state, CheckMallocRound(size)))
        return;
    for (auto _ : state)
    {
        void *p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_HeapPair(benchmark::State &state)
{
    uint32_t size = static_cast<uint32_t>(state.range(0));
    {
        void *els[kBatch];
        for (void *&e : els)
            e = bz_MemAlloc(size, 0);
        const std::string failure = CheckBlocks(els, kBatch, size, bz_Mem_MinAlignment());
        for (void *e : els)
            if (e)
                bz_MemFree(e);
        if (!Passed(state, failure))
            return;
    }
    for (auto _ : state)
    {
        void *p = bz_MemAlloc(size, 0);
        benchmark::DoNotOptimize(p);
        bz_MemFree(p);
    }
}

void BM_PoolBatch(benchmark::State &state)
{
    int32_t id = PoolFor(static_cast<uint32_t>(state.range(0)));
    if (!Passed(state, CheckPoolRound(id, size_t(state.range(0)))))
        return;
    const uint32_t used = bz_Pool_GetUsed(id);
    void *els[kBatch];
    for (auto _ : state)
    {
        for (void *&e : els)
        {
            e = bz_Pool_Alloc(id, 0);
            benchmark::DoNotOptimize(e);
        }
        for (void *e : els)
            bz_Pool_FreeElement(id, e);
    }
    if (bz_Pool_GetUsed(id) != used)
        state.SkipWithError("the pool's count in use moved over the timed rounds");
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MallocBatch(benchmark::State &state)
{
    size_t size = static_cast<size_t>(state.range(0));
    if (!Passed(state, CheckMallocRound(size)))
        return;
    void *els[kBatch];
    for (auto _ : state)
    {
        for (void *&e : els)
        {
            e = std::malloc(size);
            benchmark::DoNotOptimize(e);
        }
        for (void *e : els)
            std::free(e);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_TempStackPastEnd(benchmark::State &state)
{
    const int64_t blocks = state.range(0);
    // Too small for even one block: every block goes to the heap.
    int32_t id = bz_TempStack_Create(32, 1);
    if (!id)
    {
        state.SkipWithError("no temporary stack");
        return;
    }
    {
        bz_TempStack_PushMark(id);
        std::vector<void *> held(size_t(std::min<int64_t>(blocks, 256)));
        for (void *&p : held)
            p = bz_TempStack_Alloc(id, 64, 0);
        const std::string failure = CheckBlocks(held.data(), int(held.size()), 64, 0);
        bz_TempStack_PopMark(id);
        if (!Passed(state, failure))
        {
            bz_TempStack_Destroy(id);
            return;
        }
    }
    for (auto _ : state)
    {
        bz_TempStack_PushMark(id);
        for (int64_t i = 0; i < blocks; ++i)
        {
            void *p = bz_TempStack_Alloc(id, 64, 0);
            benchmark::DoNotOptimize(p);
        }
        bz_TempStack_PopMark(id);
    }
    bz_TempStack_Destroy(id);
    state.counters["per_block"] = benchmark::Counter(static_cast<double>(blocks),
                                                     benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_PoolPair)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_MallocPair)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_HeapPair)->Arg(64);
BENCHMARK(BM_PoolBatch)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_MallocBatch)->Arg(16)->Arg(32)->Arg(64)->Arg(128);
BENCHMARK(BM_TempStackPastEnd)->Arg(256)->Arg(16384);
