// The navigation mesh builder on a floor of 60 x 60 cells (7,200 faces, one lump per row, the
// rows at varying heights): the whole build, whose neighbour search sweeps the edges in order of
// x, against the brute-force pairing of every edge with every other under the same neighbour
// test (the part of the build the sweep replaces). Built as bench_scene; not run by the tests.
//
// Answers: before timing, both rows count the pairs of edges the brute force finds (every
// shared edge of the floor: a grid of n x n cells has n^2 + 2 n (n - 1) of them) and the edges
// the built mesh leads somewhere (to a face, a join or a multi-join: two per shared edge); a
// count that differs stops the row with an error.
#include "NavMeshTestSupport.h"

#include "scene/Lump.h"
#include "scene/NavMesh.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
constexpr int kCells = 60;

struct Bench : NavTestWorld
{
    std::vector<bzV3> corners; // three per face

    Bench()
    {
        for (int z = 0; z < kCells; z++)
        {
            std::vector<bzV3> row;
            const float h = (float)(z % 4) * 0.3f;
            for (int x = 0; x < kCells; x++)
            {
                const float x0 = (float)x, z0 = (float)z;
                for (bzV3 v : {bzV3{{{x0, h, z0}}}, bzV3{{{x0 + 1, h, z0}}},
                               bzV3{{{x0, h, z0 + 1}}}, bzV3{{{x0 + 1, h, z0}}},
                               bzV3{{{x0 + 1, h, z0 + 1}}}, bzV3{{{x0, h, z0 + 1}}}})
                    row.push_back(v);
            }
            corners.insert(corners.end(), row.begin(), row.end());
            bz_Lump_AppendChild(world, bz_Lump_CreateModel(models.NewMesh("row", row)));
        }
    }
};

// The neighbour test of two edges in the x-z plane: parallel, on one line, overlapping.
bool Neighbours(const bzV3 &a0, const bzV3 &a1, const bzV3 &b0, const bzV3 &b1)
{
    const float ax = a1.x - a0.x, az = a1.z - a0.z, bx = b1.x - b0.x, bz = b1.z - b0.z;
    const float la = std::sqrt(ax * ax + az * az), lb = std::sqrt(bx * bx + bz * bz);
    const float ux = ax / la, uz = az / la;
    if (std::fabs(ux * bx / lb + uz * bz / lb) < 0.9986295f)
        return false;
    const float d0 = ux * (b0.z - a0.z) - uz * (b0.x - a0.x);
    const float d1 = ux * (b1.z - a0.z) - uz * (b1.x - a0.x);
    if (std::fabs(d0) > 0.001f || std::fabs(d1) > 0.001f)
        return false;
    const float s0 = ux * (b0.x - a0.x) + uz * (b0.z - a0.z);
    const float s1 = ux * (b1.x - a0.x) + uz * (b1.z - a0.z);
    return std::fmin(la, std::fmax(s0, s1)) - std::fmax(0.0f, std::fmin(s0, s1)) > 0.001f;
}

// The pairs of neighbouring edges by the brute force.
int BruteForcePairs(const std::vector<bzV3> &c)
{
    const size_t edges = c.size();
    int pairs = 0;
    for (size_t p = 0; p < edges; p++)
        for (size_t q = p + 1; q < edges; q++)
        {
            const size_t fp = p / 3 * 3, fq = q / 3 * 3;
            if (fp != fq &&
                Neighbours(c[p], c[fp + (p - fp + 1) % 3], c[q], c[fq + (q - fq + 1) % 3]))
                pairs++;
        }
    return pairs;
}

// The edges of a built mesh that lead to a face, a join or a multi-join.
int LinkedEdges(const bzNavMesh *mesh)
{
    int linked = 0;
    for (int32_t r = 0; r < mesh->regionCount; r++)
        for (int32_t g = 0; g < mesh->regions[r].groupCount; g++)
        {
            const bzNavFaceGroup &group = mesh->regions[r].groups[g];
            for (int32_t f = 0; f < group.faceCount; f++)
                for (uint16_t reference : group.faces[f].edges)
                {
                    int32_t number = 0;
                    const bzNavEdgeKind kind = bz_NavMesh_DecodeEdge(reference, &number);
                    linked += kind == BZ_NAV_EDGE_FACE || kind == BZ_NAV_EDGE_JOIN ||
                              kind == BZ_NAV_EDGE_MULTI;
                }
        }
    return linked;
}

// The first disagreement between the build, the brute force and the grid; empty when none.
std::string Check(Bench &bench)
{
    const int shared = kCells * kCells + 2 * kCells * (kCells - 1);
    const int pairs = BruteForcePairs(bench.corners);
    bzNavMesh *mesh = bz_NavMesh_BuildMesh(&bench.setup, nullptr, nullptr);
    if (!mesh)
        return "no mesh";
    const int linked = LinkedEdges(mesh);
    bz_NavMesh_Free(mesh);
    if (pairs != shared)
        return "the brute force finds " + std::to_string(pairs) + " pairs, the grid has " +
               std::to_string(shared);
    if (linked != 2 * pairs)
        return "the mesh links " + std::to_string(linked) + " edges, the brute force " +
               std::to_string(2 * pairs);
    return std::string();
}

void BM_NavMeshBuild(benchmark::State &state)
{
    Bench bench;
    const std::string failure = Check(bench);
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    for (auto _ : state)
    {
        bzNavMesh *mesh = bz_NavMesh_BuildMesh(&bench.setup, nullptr, nullptr);
        benchmark::DoNotOptimize(mesh);
        bz_NavMesh_Free(mesh);
    }
}
BENCHMARK(BM_NavMeshBuild)->Unit(benchmark::kMillisecond);

void BM_BruteForceEdgePairs(benchmark::State &state)
{
    Bench bench;
    const std::string failure = Check(bench);
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    for (auto _ : state)
    {
        const int pairs = BruteForcePairs(bench.corners);
        benchmark::DoNotOptimize(pairs);
    }
}
BENCHMARK(BM_BruteForceEdgePairs)->Unit(benchmark::kMillisecond);
} // namespace
