// Bullet queries against a crowd: 5, 20 or 80 skinned characters of 3,000 vertices and 27 bones
// stand in a row under one lump, every frame each is stepped to a new pose and 8 rays are cast
// along the row, each from just before a different character on through all those behind it
// (the lump's list runs from the far end of the row, the worst order for a walk in list
// order). The
// engine's query poses every character whose bounds a ray meets and keeps the posed positions
// for the frame; the peer is what a caller would write, every character skinned once a frame by
// a plain linear-blend loop and each ray tested against the characters' boxes and then the
// faces of those it meets. A third figure times the engine against itself, its posed positions
// made stale before every query so that every query skins every character it meets again.
// Before timing, both answer every query of a frame and must hit the same character at the same
// distance, the character the ray aims at, and every ray must hit; every timed query must hit as
// well, or the run stops with an error. Built as bench_models; not run by the tests. The time
// is per frame of 8 queries; the argument is the number of characters.
#include "BulletCrowd.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace
{
using namespace bulletcrowd;

// The first query on which the engine and the plain peer disagree, described; empty when all
// agree and all hit.
std::string Disagreement(Crowd &crowd, PlainCrowd &plain)
{
    bz_Skeleton_NewFrame();
    crowd.Step();
    plain.SkinAll();
    for (int32_t q = 0; q < kQueries; ++q)
    {
        const bzRay ray = crowd.AimedRay(q);
        const Hit ours = EngineQuery(crowd, ray), peer = plain.Query(ray);
        if (!SameHit(ours, peer) || !ours.hit || ours.character != crowd.Target(q))
        {
            char text[160];
            std::snprintf(text, sizeof text,
                          "query %d: the engine hit %d character %d at %.6f, the plain loop %d "
                          "character %d at %.6f",
                          q, ours.hit, ours.character, ours.t, peer.hit, peer.character, peer.t);
            return text;
        }
    }
    return {};
}

enum class Way
{
    Engine,
    EngineSkinningEveryQuery,
    Plain,
};

void Frames(benchmark::State &state, Way way)
{
    Crowd crowd(static_cast<int32_t>(state.range(0)));
    if (!crowd.body->model)
    {
        state.SkipWithError("no model");
        return;
    }
    PlainCrowd plain(crowd);
    const std::string wrong = Disagreement(crowd, plain);
    if (!wrong.empty())
    {
        state.SkipWithError(wrong.c_str());
        return;
    }
    int32_t hits = 0;
    for (auto _ : state)
    {
        bz_Skeleton_NewFrame();
        crowd.Step();
        if (way == Way::Plain)
            plain.SkinAll();
        for (int32_t q = 0; q < kQueries; ++q)
        {
            if (way == Way::EngineSkinningEveryQuery)
                bz_Skeleton_NewFrame();
            const bzRay ray = crowd.AimedRay(q);
            hits += way == Way::Plain ? plain.Query(ray).hit : EngineQuery(crowd, ray).hit;
        }
    }
    benchmark::DoNotOptimize(hits);
    if (hits != static_cast<int32_t>(state.iterations()) * kQueries)
        state.SkipWithError("a bullet missed the crowd");
    state.SetItemsProcessed(state.iterations() * kQueries);
}

void BM_BulletQueriesEngine(benchmark::State &state)
{
    Frames(state, Way::Engine);
}
BENCHMARK(BM_BulletQueriesEngine)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

void BM_BulletQueriesPlainPeer(benchmark::State &state)
{
    Frames(state, Way::Plain);
}
BENCHMARK(BM_BulletQueriesPlainPeer)->Arg(5)->Arg(20)->Arg(80)->Unit(benchmark::kMicrosecond);

void BM_BulletQueriesSkinningEveryQuerySelfComparison(benchmark::State &state)
{
    Frames(state, Way::EngineSkinningEveryQuery);
}
BENCHMARK(BM_BulletQueriesSkinningEveryQuerySelfComparison)->Arg(20)->Unit(benchmark::kMicrosecond);
} // namespace
