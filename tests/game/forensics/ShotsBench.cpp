// One shot's whole flight through the sample square, tessellated as a level is (ground tiles
// and facade panels of 128 faces each, 233 lumps, 29,824 faces, under the level's octree): the
// game's flight (firing, every 0.02-s step through the bullet query, the hit and its wound, the end
// of the flight) against a brute-force test of each of the flight's step segments against every
// face of the level. Before timing, every step segment is asked of both: the bullet query and the
// brute force must give the same hit, face and t, and the last step the face and distance the shot
// recorded; any difference stops the run with an error. The counters "blocks" and "news" are the
// engine heap's block count and the calls of operator new over the timed flights: both must stay 0
// (nothing taken per step). Built as bench_game; not run by the tests.
//
//     build/rel/tests/bench_game --benchmark_filter=Flight --benchmark_repetitions=5
#include "core/Memory.h"
#include "game/view/Camera.h"
#include "game/common/GameContext.h"
#include "game/forensics/Shots.h"
#include "maths/Vector.h"
#include "models/ModelAccess.h"
#include "scene/Bounds.h"
#include "scene/LumpRay.h"
#include "scene/Octree.h"

#include "CountingNew.h"
#include "ShotTestWorld.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int32_t kCells = 8; // 128 faces a lump
constexpr float kTile = 10.0f;

struct Triangle
{
    bzV3 a, e1, e2;
    bzLump *lump;
    uint32_t face;
};

struct Answer
{
    int32_t hit = 0;
    float t = 0.0f;
    bzLump *lump = nullptr;
    uint32_t face = 0;
};

// The nearest hit along the segment over every triangle, both sides, t in [0, 1.00001]; the
// first of equal distances.
Answer BruteForce(const std::vector<Triangle> &triangles, const bzRay &ray)
{
    Answer best;
    best.t = BZ_SEGMENT_LIMIT;
    for (const Triangle &tri : triangles)
    {
        bzV3 p, s, q;
        bz_V3_CrossInto(&ray.delta, &tri.e2, &p);
        const float det = bz_V3_Dot(&tri.e1, &p);
        if (std::fabs(det) < 1e-12f)
            continue;
        const float inv = 1.0f / det;
        bz_V3_SubInto(&ray.origin, &tri.a, &s);
        const float u = bz_V3_Dot(&s, &p) * inv;
        if (u < 0.0f || u > 1.0f)
            continue;
        bz_V3_CrossInto(&s, &tri.e1, &q);
        const float v = bz_V3_Dot(&ray.delta, &q) * inv;
        if (v < 0.0f || u + v > 1.0f)
            continue;
        const float t = bz_V3_Dot(&tri.e2, &q) * inv;
        if (t >= 0.0f && t < best.t)
            best = {1, t, tri.lump, tri.face};
    }
    return best;
}

Answer Query(bzLump *world, const bzRay &ray)
{
    bzRayOptions query = {};
    query.flags = SHOT_QUERY_KIND;
    query.lumpMask = query.lumpValue = GAME_LUMP_SHOOTABLE;
    Answer a;
    a.t = BZ_SEGMENT_LIMIT;
    a.hit = bz_Lump_RayIntersect(world, &ray, &query, &a.t, &a.lump, &a.face, nullptr, nullptr,
                                 nullptr, nullptr);
    return a;
}

struct Flight
{
    ShotTestWorld level;
    GameContext context = {};
    GameCamera *camera = nullptr;
    std::vector<Triangle> triangles;
    std::vector<bzRay> segments; // the flight's steps
    ShotRecord recorded = {};

    Flight()
    {
        bzMaterial *tarmac = level.Material("Tarmac", 0.9f);
        bzMaterial *stone = level.Material("Stone", 0.9f);
        const bzV3 up = {{{0.0f, 1.0f, 0.0f}}};
        for (float x = -100.0f + kTile; x < 100.0f; x += 2.0f * kTile)
            for (float z = -100.0f + kTile; z < 100.0f; z += 2.0f * kTile)
                level.Quad({{{x, 0.0f, z}}}, up, kTile, tarmac, true, kCells);
        // Each building's four walls and roof in panels of at most 10 m.
        for (const ShotTestWorld::Building &b : ShotTestWorld::kSquare)
        {
            Panels(b, stone);
        }
        bz_Lump_BuildOctree(level.world);
        Collect();
        camera = Camera_Create(30.0f);
        Aim();
    }
    ~Flight()
    {
        Forensic_FreeRecord(&context);
        Forensic_ResetShotState();
        if (camera)
        {
            bzLump *lump = camera->lump;
            Camera_Destroy();
            bz_Lump_DestroyTree(lump);
        }
    }
    void Panels(const ShotTestWorld::Building &b, bzMaterial *material)
    {
        auto wall = [&](float u0, float u1, float v0, float v1, auto place)
        {
            const int32_t nu = static_cast<int32_t>(std::ceil((u1 - u0) / (2.0f * kTile)));
            const int32_t nv = static_cast<int32_t>(std::ceil((v1 - v0) / (2.0f * kTile)));
            const float hu = (u1 - u0) / static_cast<float>(2 * nu);
            const float hv = (v1 - v0) / static_cast<float>(2 * nv);
            const float half = std::fmax(hu, hv);
            for (int32_t i = 0; i < nu; ++i)
                for (int32_t j = 0; j < nv; ++j)
                    place(u0 + hu * static_cast<float>(2 * i + 1),
                          v0 + hv * static_cast<float>(2 * j + 1), half);
        };
        const bzV3 lo = b.lo, hi = b.hi;
        wall(lo.x, hi.x, lo.y, hi.y,
             [&](float u, float v, float h) {
                 level.Quad({{{u, v, lo.z}}}, {{{0, 0, -1}}}, h, material, true, kCells);
             });
        wall(lo.x, hi.x, lo.y, hi.y,
             [&](float u, float v, float h) {
                 level.Quad({{{u, v, hi.z}}}, {{{0, 0, 1}}}, h, material, true, kCells);
             });
        wall(lo.z, hi.z, lo.y, hi.y,
             [&](float u, float v, float h) {
                 level.Quad({{{lo.x, v, u}}}, {{{-1, 0, 0}}}, h, material, true, kCells);
             });
        wall(lo.z, hi.z, lo.y, hi.y,
             [&](float u, float v, float h) {
                 level.Quad({{{hi.x, v, u}}}, {{{1, 0, 0}}}, h, material, true, kCells);
             });
        wall(lo.x, hi.x, lo.z, hi.z,
             [&](float u, float v, float h) {
                 level.Quad({{{u, hi.y, v}}}, {{{0, 1, 0}}}, h, material, true, kCells);
             });
    }
    // Every face of the level in world space.
    void Collect()
    {
        for (bzLump *l = level.world->firstChild; l; l = l->next)
        {
            const bzModel *model = bz_Lump_GetModel(l);
            for (int32_t f = 0; model && f < bz_GetModelFaceCount(model); ++f)
            {
                bzV3 c[3];
                bz_GetModelFaceVertices(model, f, &c[0], &c[1], &c[2]);
                for (bzV3 &p : c)
                    bz_M34_TransformPoint(&l->matrix, &p);
                Triangle t;
                t.a = c[0];
                bz_V3_SubInto(&c[1], &c[0], &t.e1);
                bz_V3_SubInto(&c[2], &c[0], &t.e2);
                t.lump = l;
                t.face = static_cast<uint32_t>(f);
                triangles.push_back(t);
            }
        }
    }
    // The rifle at the shooter's window, aimed at the far facade.
    void Aim()
    {
        if (!camera)
            return;
        ShotTestWorld::Aim(&camera->lump->matrix, ShotTestWorld::kE0, {{{0.05f, -0.02f, 1.0f}}});
    }
    // One whole flight; the shot.
    const ShotRecord *Fly()
    {
        Forensic_ResetShotState();
        const float aim[3] = {0.0f, 0.0f, 1.0f};
        Forensic_FireShot(0.04f, 5.0f, &context, aim);
        ShotRecord *s = Forensic_LatestShot();
        float time = 5.0f;
        for (int32_t f = 0; s && f < 50 && s->bulletClock != 0.0f; ++f)
        {
            time += 0.04f;
            Forensic_UpdateShots(0.04f, time, &context);
        }
        return s;
    }
    // Flies once and checks every step's segment; an error text, or empty.
    std::string Check()
    {
        if (!camera)
            return "no camera";
        const ShotRecord *s = Fly();
        if (!s || s->bulletClock != 0.0f || s->pathCount < 1 || (s->paths[0].flags & PATH_OPEN_END))
            return "the flight hit nothing";
        recorded = *s;
        for (int32_t i = 0; i + 1 < s->trackCount; ++i)
        {
            bzRay r = {s->track[i].position, {}, 0};
            bz_V3_SubInto(&s->track[i + 1].position, &s->track[i].position, &r.delta);
            segments.push_back(r);
        }
        segments.push_back(s->paths[0].segment);
        for (size_t k = 0; k < segments.size(); ++k)
        {
            const Answer q = Query(level.world, segments[k]);
            const Answer b = BruteForce(triangles, segments[k]);
            const bool last = k + 1 == segments.size();
            if (q.hit != b.hit || q.hit != (last ? 1 : 0) ||
                (q.hit && (q.lump != b.lump || q.face != b.face || std::fabs(q.t - b.t) > 1e-4f)))
            {
                char text[200];
                std::snprintf(text, sizeof text,
                              "step %zu: query hit %d t %.6f face %u, brute force hit %d t %.6f "
                              "face %u",
                              k, q.hit, q.t, q.face, b.hit, b.t, b.face);
                return text;
            }
            if (last)
            {
                // The recorded distance is t times the step's length before the drop.
                const float length = bz_V3_Length(&segments[k].delta);
                if (std::fabs(q.t * length - s->paths[0].distance) > 0.05f ||
                    bz_GetModelFaceCount(bz_Lump_GetModel(q.lump)) <= 0)
                    return "the last step is not the recorded hit";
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

void BM_FlightThroughTheSquare(benchmark::State &state)
{
    Flight f;
    const std::string wrong = f.Check();
    if (!wrong.empty())
    {
        state.SkipWithError(wrong.c_str());
        return;
    }
    const uint32_t blocks = HeapBlocks();
    const long news = gNewCalls.load();
    bool same = true;
    for (auto _ : state)
    {
        const ShotRecord *s = f.Fly();
        same = same && s->pathCount == f.recorded.pathCount &&
               s->paths[0].distance == f.recorded.paths[0].distance;
        benchmark::DoNotOptimize(s);
    }
    // Read before the counters are stored (their map takes from the heap).
    const long takenNews = gNewCalls.load() - news;
    const int64_t takenBlocks = static_cast<int64_t>(HeapBlocks()) - blocks;
    state.counters["blocks"] = static_cast<double>(takenBlocks);
    state.counters["news"] = static_cast<double>(takenNews);
    state.counters["steps"] = static_cast<double>(f.segments.size());
    state.counters["faces"] = static_cast<double>(f.triangles.size());
    if (!same)
        state.SkipWithError("a timed flight ended elsewhere");
    else if (takenBlocks != 0 || takenNews != 0)
        state.SkipWithError("a flight took memory from the heap");
}

void BM_BruteForceFlightSegments(benchmark::State &state)
{
    Flight f;
    const std::string wrong = f.Check();
    if (!wrong.empty())
    {
        state.SkipWithError(wrong.c_str());
        return;
    }
    Answer last;
    for (auto _ : state)
    {
        for (const bzRay &ray : f.segments)
            last = BruteForce(f.triangles, ray);
        benchmark::DoNotOptimize(last);
    }
    state.counters["steps"] = static_cast<double>(f.segments.size());
    state.counters["faces"] = static_cast<double>(f.triangles.size());
    if (!last.hit)
        state.SkipWithError("the brute force missed the last step");
}

BENCHMARK(BM_FlightThroughTheSquare)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BruteForceFlightSegments)->Unit(benchmark::kMicrosecond);
} // namespace
