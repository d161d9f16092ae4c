// Bullet-length segments through a generated level of 10 to 1,000 lumps of 200 faces each: the
// lump ray query through the level's octree against what a caller without the octree would
// write, a loop over the lumps that tests each lump's model box first and searches the faces of
// only the models whose box the segment meets. Every benchmark builds its own level (and the
// model services it stands on), and before timing both answer every segment: the two must find
// the same hits at the same distances on the same lumps, and the octree's timed answers must
// match the ones it gave then; a disagreement or a level that the segments do not hit stops the
// run with an error. Built as bench_scene; not run by the tests. The counter "blocks" is the
// change in the engine heap's block count over the timed queries (0: nothing allocated per
// query).
//
//     taskset -c 7 build/rel/tests/bench_scene --benchmark_filter=Segments
//         --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
#include "TestLevel.h"

#include "core/Memory.h"
#include "maths/Matrix.h"
#include "scene/Bounds.h"
#include "scene/LumpRay.h"
#include "scene/Octree.h"

#include <benchmark/benchmark.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
// Lumps of 200 faces over a level of 1 km; segments of 15 m (a bullet's flight over one frame
// at 900 m/s).
constexpr int kFacesPerLump = 200;
constexpr float kLevelSize = 1000.0f;
constexpr float kSegment = 15.0f;
constexpr int kSegments = 4096;

struct Answer
{
    int32_t hit;
    float t;
    bzLump *lump;
};

struct Bench
{
    FakeModels models;
    TestLevel level;
    BoxFirstLevel boxes;
    std::vector<bzRay> segments;
    std::vector<Answer> answers; // the box-first loop's
    int hits = 0;

    explicit Bench(int lumps)
    {
        level = MakeTestLevel(models, 21u, lumps, kFacesPerLump, kLevelSize, 12.0f, 2.0f);
        bz_Lump_BuildOctree(level.root);
        boxes = MakeBoxFirstLevel(level);
        std::mt19937 rng(4u);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (int k = 0; k < kSegments; k++)
        {
            bzRay ray;
            // Half the shots start near a lump, half anywhere in the level.
            if (k % 2)
                ray.origin = level.lumps[(size_t)k % level.lumps.size()]->matrix.row[3];
            else
                ray.origin = {
                    {{(unit(rng) - 0.5f) * kLevelSize, (unit(rng) - 0.5f) * kLevelSize * 0.25f,
                      (unit(rng) - 0.5f) * kLevelSize}}};
            bzV3 dir = {{{unit(rng) - 0.5f, unit(rng) - 0.5f, unit(rng) - 0.5f}}};
            bz_V3_Normalise(&dir);
            bz_V3_SubScaled(&ray.origin, &dir, kSegment * 0.5f);
            bz_V3_ScaleInto(&dir, &ray.delta, kSegment);
            ray.flag = 0;
            segments.push_back(ray);
        }
        for (const bzRay &ray : segments)
        {
            Answer a;
            a.hit = BoxFirstNearestHit(level, boxes, ray, &a.t, &a.lump);
            hits += a.hit;
            answers.push_back(a);
        }
    }
    ~Bench() { bz_Lump_DestroyTree(level.root); }

    Answer Octree(const bzRay &ray) const
    {
        Answer a;
        a.hit = bz_Lump_RayIntersect(level.root, &ray, nullptr, &a.t, &a.lump, nullptr, nullptr,
                                     nullptr, nullptr, nullptr);
        return a;
    }

    // The first segment on which the octree and the box-first loop disagree, described; empty
    // when they agree on every one and the segments hit the level.
    std::string Disagreement() const
    {
        if (hits < kSegments / 40)
            return "the segments hit only " + std::to_string(hits) + " times";
        for (size_t k = 0; k < segments.size(); k++)
        {
            const Answer o = Octree(segments[k]), p = answers[k];
            const bool same =
                o.hit == p.hit &&
                (!o.hit || (std::fabs(o.t - p.t) <= 1e-4f && (o.lump == p.lump || o.t == p.t)));
            if (!same)
            {
                char text[160];
                std::snprintf(text, sizeof text,
                              "segment %zu: octree hit %d t %.6f lump %p, box-first loop hit %d "
                              "t %.6f lump %p",
                              k, o.hit, o.t, (void *)o.lump, p.hit, p.t, (void *)p.lump);
                return text;
            }
        }
        return {};
    }
};

uint32_t HeapBlocks()
{
    bzMemStats stats;
    bz_Mem_GetStats(&stats);
    return stats.blockCount;
}

// The timed answers against the ones given before timing.
bool SameAsBefore(const std::vector<Answer> &timed, const Bench &b, bool octree)
{
    for (size_t k = 0; k < timed.size(); k++)
    {
        const Answer before = octree ? b.Octree(b.segments[k]) : b.answers[k];
        if (timed[k].hit != before.hit || timed[k].t != before.t || timed[k].lump != before.lump)
            return false;
    }
    return true;
}

void Segments(benchmark::State &state, bool octree)
{
    Bench b(static_cast<int>(state.range(0)));
    const std::string wrong = b.Disagreement();
    if (!wrong.empty())
    {
        state.SkipWithError(wrong.c_str());
        return;
    }
    std::vector<Answer> timed(b.segments.size(), Answer{0, 0.0f, nullptr});
    size_t k = 0;
    const uint32_t before = HeapBlocks();
    for (auto _ : state)
    {
        const bzRay &ray = b.segments[k];
        Answer &a = timed[k];
        if (octree)
            a = b.Octree(ray);
        else
            a.hit = BoxFirstNearestHit(b.level, b.boxes, ray, &a.t, &a.lump);
        if (++k == b.segments.size())
            k = 0;
        benchmark::DoNotOptimize(a);
    }
    state.counters["blocks"] = (double)HeapBlocks() - (double)before;
    state.counters["hits"] = b.hits;
    if (static_cast<size_t>(state.iterations()) < b.segments.size())
        timed.resize(static_cast<size_t>(state.iterations()));
    if (!SameAsBefore(timed, b, octree))
        state.SkipWithError("a timed query gave another answer than before timing");
}

void BM_OctreeSegments(benchmark::State &state)
{
    Segments(state, true);
}
void BM_BoxFirstLoopSegments(benchmark::State &state)
{
    Segments(state, false);
}

BENCHMARK(BM_OctreeSegments)->Arg(10)->Arg(30)->Arg(100)->Arg(250)->Arg(1000)->ArgNames({"lumps"});
BENCHMARK(BM_BoxFirstLoopSegments)
    ->Arg(10)
    ->Arg(30)
    ->Arg(100)
    ->Arg(250)
    ->Arg(1000)
    ->ArgNames({"lumps"});
} // namespace
