// Skinning a character of 3,000 vertices and 27 bones, each vertex driven by up to four bones:
// the whole-model skinning, which takes each bone's transform once and turns each influence's
// point by its quaternion, against what a caller would write, a plain linear-blend loop that
// takes each bone's skinning matrix once and blends the 3x4 matrices of a vertex's influences
// (the matrices taken inside the timing). Before timing both skin the character and must agree
// to 1e-5 on every coordinate; a timed output that differs from the one checked stops the run
// with an error. The one-vertex form called for every vertex is timed against the whole-model
// form as a self-comparison. Built as bench_models; not run by the tests.
#include "LinearBlendSkin.h"
#include "SkinningCharacter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
using namespace skinningbench;

// The engine's and the plain loop's skinning of the character, compared; false (and the run
// stopped) when they differ by more than 1e-5.
bool Agree(benchmark::State &state, Character &c, std::vector<bzV3> &ours)
{
    bz_Skeleton_SkinVertices(c.model, &c.lump, ours.data(), nullptr);
    std::vector<bzM34> matrices(kBones);
    std::vector<bzV3> plain(kVertices);
    if (linearblend::SkinMatrices(&c.lump, c.model, matrices.data()) != 0)
    {
        state.SkipWithError("no skinning matrices");
        return false;
    }
    linearblend::Skin(&c.skeleton, matrices.data(), kVertices, c.positions.data(), plain.data());
    const float worst = linearblend::MaxDifference(ours.data(), plain.data(), kVertices);
    state.counters["max_difference"] = worst;
    if (!(worst <= 1e-5f))
    {
        const std::string text =
            "the engine's skinning and the linear-blend loop differ by " + std::to_string(worst);
        state.SkipWithError(text.c_str());
        return false;
    }
    return true;
}

void BM_SkinWholeModel(benchmark::State &state)
{
    Character c;
    std::vector<bzV3> checked(kVertices), out(kVertices);
    if (!Agree(state, c, checked))
        return;
    for (auto _ : state)
    {
        bz_Skeleton_SkinVertices(c.model, &c.lump, out.data(), nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    if (linearblend::MaxDifference(out.data(), checked.data(), kVertices) != 0.0f)
        state.SkipWithError("a timed skinning gave other positions than the one checked");
}
BENCHMARK(BM_SkinWholeModel);

void BM_SkinLinearBlendPeer(benchmark::State &state)
{
    Character c;
    std::vector<bzV3> ours(kVertices), out(kVertices);
    if (!Agree(state, c, ours))
        return;
    std::vector<bzM34> matrices(kBones);
    for (auto _ : state)
    {
        linearblend::SkinMatrices(&c.lump, c.model, matrices.data());
        linearblend::Skin(&c.skeleton, matrices.data(), kVertices, c.positions.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    if (!(linearblend::MaxDifference(ours.data(), out.data(), kVertices) <= 1e-5f))
        state.SkipWithError("a timed skinning gave other positions than the one checked");
}
BENCHMARK(BM_SkinLinearBlendPeer);

// Self-comparison: the one-vertex form for every vertex, which takes a bone's transform again
// for every influence, against the whole-model form above.
void BM_SkinVertexByVertexSelfComparison(benchmark::State &state)
{
    Character c;
    std::vector<bzV3> ours(kVertices), out(kVertices);
    if (!Agree(state, c, ours))
        return;
    for (auto _ : state)
    {
        for (int32_t v = 0; v < kVertices; ++v)
            bz_Skeleton_SkinVertex(&c.lump, c.model, v, &out[v]);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
    if (!(linearblend::MaxDifference(out.data(), ours.data(), kVertices) <= 1e-5f))
        state.SkipWithError("the one-vertex form gave other positions than the whole model");
}
BENCHMARK(BM_SkinVertexByVertexSelfComparison);

// The pose rebuilt from the animation frame and converted, as the render walk does once a
// frame for every visible character.
void BM_PoseUpdate(benchmark::State &state)
{
    Character c;
    for (auto _ : state)
    {
        c.instance->flags |= BZ_SKIN_NEEDS_UPDATE;
        bz_Skeleton_Update(&c.lump, c.model);
        benchmark::DoNotOptimize(c.instance->poses);
    }
}
BENCHMARK(BM_PoseUpdate);
} // namespace
