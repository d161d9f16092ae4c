// Cost of the convex hull builder over point counts, for two kinds of cloud: points filling a
// ball (most end inside the hull) and points on a sphere (every point is a hull vertex, the
// worst case), timed beside a brute-force peer that keeps every triple of points whose plane
// has all the points on one side. Built as bench_collision; not run by the tests.
//
// Answers: before timing, each row builds the hull of its cloud once and checks it against
// plain references: every point of the cloud lies inside every face plane (within 1e-3),
// every hull vertex is a point of the cloud (within 1e-4), vertices - edges + faces = 2, and for
// the clouds the brute force covers (up to 200 points) the hull's vertices are exactly the points
// the brute force finds on a supporting plane. A wrong answer stops the row with an error.
#include "collision/Hull.h"
#include "core/Memory.h"
#include "maths/Vector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace
{
std::vector<bzV3> Cloud(int32_t n, bool onSphere)
{
    std::mt19937 engine(11u);
    std::normal_distribution<float> g(0.0f, 1.0f);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<bzV3> points((size_t)n);
    for (bzV3 &p : points)
    {
        p = {{{g(engine), g(engine), g(engine)}}};
        bz_V3_Normalise(&p);
        bz_V3_Scale(&p, onSphere ? 5.0f : 5.0f * std::cbrt(u(engine)));
    }
    return points;
}

// The points that lie on a supporting plane of the cloud (the brute force below), or the count
// of supporting triples.
int32_t SupportingTriples(const std::vector<bzV3> &points, std::vector<char> *extreme = nullptr);

// The hull of the cloud, built into the given arrays; BZ_HULL_SOLID or the builder's result.
int32_t Build(const std::vector<bzV3> &cloud, std::vector<bzV3> &points,
              std::vector<bzHullEdge> &edges, std::vector<bzPlane> &planes, bzHull *hull)
{
    points = cloud;
    *hull = {};
    hull->vertexCount = hull->vertexRoom = (int16_t)cloud.size();
    hull->edgeRoom = (int16_t)edges.size();
    hull->faceRoom = (int16_t)planes.size();
    hull->vertices = points.data();
    hull->edges = edges.data();
    hull->planes = planes.data();
    return bz_Hull_Build(hull, nullptr, nullptr);
}

// The first fault of the cloud's hull against the plain references above; empty when none.
std::string CheckHull(const std::vector<bzV3> &cloud)
{
    const size_t n = cloud.size();
    std::vector<bzV3> points;
    std::vector<bzHullEdge> edges((size_t)MaxEdgesForVertices((int32_t)n));
    std::vector<bzPlane> planes((size_t)MaxFacesForVertices((int32_t)n));
    bzHull hull;
    if (Build(cloud, points, edges, planes, &hull) != BZ_HULL_SOLID)
        return "no solid hull";
    if (hull.vertexCount - hull.edgeCount + hull.faceCount != 2)
        return "vertices - edges + faces is not 2";
    for (int32_t f = 0; f < hull.faceCount; f++)
        for (const bzV3 &p : cloud)
            if (bz_V3_Dot(&hull.planes[f].n, &p) - hull.planes[f].d > 1e-3f)
                return "a point of the cloud lies outside face " + std::to_string(f);
    std::vector<char> isVertex(n, 0);
    for (int32_t v = 0; v < hull.vertexCount; v++)
    {
        // The builder may move a vertex by its rounding (some 1e-5 on this cloud of radius 5).
        size_t at = 0;
        float nearest = 1e30f;
        for (size_t i = 0; i < n; i++)
        {
            const float d = bz_V3_Distance(&cloud[i], &hull.vertices[v]);
            if (d < nearest)
            {
                nearest = d;
                at = i;
            }
        }
        if (nearest > 1e-4f)
            return "hull vertex " + std::to_string(v) + " is no point of the cloud (the nearest " +
                   std::to_string(nearest) + " away)";
        isVertex[at] = 1;
    }
    if (n <= 200)
    {
        std::vector<char> extreme;
        SupportingTriples(cloud, &extreme);
        for (size_t i = 0; i < n; i++)
            if (extreme[i] != isVertex[i])
                return "point " + std::to_string(i) +
                       (extreme[i] ? " is on a supporting plane but no hull vertex"
                                   : " is a hull vertex on no supporting plane");
    }
    return std::string();
}

void HullOf(benchmark::State &state, bool onSphere)
{
    static const bool ready = []
    {
        bz_Mem_Init(nullptr);
        return true;
    }();
    (void)ready;
    const int32_t n = (int32_t)state.range(0);
    const std::vector<bzV3> cloud = Cloud(n, onSphere);
    const std::string failure = CheckHull(cloud);
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    std::vector<bzV3> points((size_t)n);
    std::vector<bzHullEdge> edges((size_t)MaxEdgesForVertices(n));
    std::vector<bzPlane> planes((size_t)MaxFacesForVertices(n));
    int32_t vertices = 0;
    for (auto _ : state)
    {
        points = cloud;
        bzHull hull = {};
        hull.vertexCount = hull.vertexRoom = (int16_t)n;
        hull.edgeRoom = (int16_t)edges.size();
        hull.faceRoom = (int16_t)planes.size();
        hull.vertices = points.data();
        hull.edges = edges.data();
        hull.planes = planes.data();
        const int32_t result = bz_Hull_Build(&hull, nullptr, nullptr);
        if (result != BZ_HULL_SOLID)
        {
            state.SkipWithError("no solid hull");
            break;
        }
        vertices = hull.vertexCount;
        benchmark::DoNotOptimize(planes.data());
    }
    state.counters["hullVertices"] = vertices;
    state.SetComplexityN(n);
}

void BM_HullOfBall(benchmark::State &state)
{
    HullOf(state, false);
}
void BM_HullOfSphere(benchmark::State &state)
{
    HullOf(state, true);
}
// The brute-force peer: the triples of points that span a supporting plane (and, when asked,
// which points are in one).
int32_t SupportingTriples(const std::vector<bzV3> &points, std::vector<char> *extreme)
{
    if (extreme)
        extreme->assign(points.size(), 0);
    const size_t n = points.size();
    int32_t found = 0;
    for (size_t i = 0; i < n; i++)
        for (size_t j = i + 1; j < n; j++)
            for (size_t k = j + 1; k < n; k++)
            {
                bzV3 e1 = points[j], e2 = points[k];
                bz_V3_Sub(&e1, &points[i]);
                bz_V3_Sub(&e2, &points[i]);
                bzV3 normal;
                bz_V3_CrossInto(&e1, &e2, &normal);
                const float d = bz_V3_Dot(&normal, &points[i]);
                const float slack = 1e-5f * bz_V3_Length(&normal);
                bool above = false, below = false;
                for (size_t m = 0; m < n && !(above && below); m++)
                {
                    const float s = bz_V3_Dot(&normal, &points[m]) - d;
                    above = above || s > slack;
                    below = below || s < -slack;
                }
                found += above != below;
                if (extreme && above != below)
                    (*extreme)[i] = (*extreme)[j] = (*extreme)[k] = 1;
            }
    return found;
}

void BruteForceOf(benchmark::State &state, bool onSphere)
{
    const std::vector<bzV3> cloud = Cloud((int32_t)state.range(0), onSphere);
    const std::string failure = CheckHull(cloud);
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    int32_t triples = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(triples = SupportingTriples(cloud));
    state.counters["supportingTriples"] = triples;
    state.SetComplexityN(state.range(0));
}

void BM_BruteForceHullOfBall(benchmark::State &state)
{
    BruteForceOf(state, false);
}
void BM_BruteForceHullOfSphere(benchmark::State &state)
{
    BruteForceOf(state, true);
}

BENCHMARK(BM_HullOfBall)->Arg(50)->Arg(200)->Arg(1000)->Complexity();
BENCHMARK(BM_HullOfSphere)->Arg(50)->Arg(200)->Arg(1000)->Complexity();
// The peer is quartic: 1,000 points would take minutes a run.
BENCHMARK(BM_BruteForceHullOfBall)->Arg(50)->Arg(200);
BENCHMARK(BM_BruteForceHullOfSphere)->Arg(50)->Arg(200);
} // namespace
