// The motorcade's driving pass for one dynamics step: 20 vehicles on a winding road of 400
// nodes, each testing the 19 others for an obstacle ahead and steering along the path with its
// look-ahead points, against the same pass that searches every vehicle's nearest link afresh
// each step instead of keeping it (the plain reference). Before timing, both passes must give
// every vehicle the same controls. The counters "blocks" and "news" (the engine heap's block
// count and the calls of operator new over the timed steps) must stay 0. Built as bench_game;
// not run by the tests.
//
//     build/rel/tests/bench_game --benchmark_filter=Driving --benchmark_repetitions=5
#include "core/Memory.h"
#include "game/script/MotorcadeDriving.h"
#include "game/script/ScriptPaths.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <vector>

// The counter of CountingNew.h, which another file of this program includes.
inline std::atomic<long> gNewCalls{0};

namespace
{
constexpr int32_t kNodes = 400;
constexpr int32_t kVehicles = 20;
constexpr float kStep = 0.04f;

uint32_t HeapBlocks()
{
    bzMemStats stats;
    bz_Mem_GetStats(&stats);
    return stats.blockCount;
}

struct Road
{
    ScriptPath *path = nullptr;
    std::vector<DriveCar> cars;
    std::vector<DriveCursor> cursors;
    std::vector<DriveState> states;

    Road()
    {
        path = new ScriptPath{};
        path->nodeCount = kNodes;
        path->adjacencyCount = 2 * (kNodes - 1);
        path->nodes = new ScriptPathNode[kNodes]{};
        path->adjacency = new uint16_t[static_cast<size_t>(path->adjacencyCount)]{};
        int32_t entry = 0;
        for (int32_t i = 0; i < kNodes; ++i)
        {
            ScriptPathNode &n = path->nodes[i];
            const float z = 5.0f * static_cast<float>(i);
            n.position = {8.0f * std::sin(z * 0.02f), 0.0f, z};
            n.firstAdjacency = static_cast<uint16_t>(entry);
            if (i > 0)
                path->adjacency[entry++] = static_cast<uint16_t>(i - 1);
            if (i + 1 < kNodes)
                path->adjacency[entry++] = static_cast<uint16_t>(i + 1);
            n.neighbourCount = static_cast<uint8_t>(entry - n.firstAdjacency);
        }
        for (int32_t v = 0; v < kVehicles; ++v)
        {
            const int32_t at = 40 + 3 * v; // 15 m apart
            const bzV3 a = path->nodes[at].position, b = path->nodes[at + 1].position;
            const float dx = b.x - a.x, dz = b.z - a.z, l = std::sqrt(dx * dx + dz * dz);
            DriveCar car{};
            car.position = {a.x + 0.5f, 0.0f, a.z};
            car.forward = {dx / l, 0.0f, dz / l};
            car.right = {dz / l, 0.0f, -dx / l};
            car.speed = car.forwardSpeed = car.wheelSpeed = 9.0f;
            car.velocity = {car.forward.x * 9.0f, 0.0f, car.forward.z * 9.0f};
            car.steerLimit = 0.2f;
            car.grip = 2.0f;
            car.frontExtent = 2.5f;
            cars.push_back(car);
            cursors.push_back({-1, -1});
            states.push_back({});
        }
    }
    ~Road() { Scripting_FreePath(path); }

    // One step of every vehicle; the sum of the controls (so nothing is optimised away).
    float Step(DriveControls *out, bool keepLinks)
    {
        float sum = 0.0f;
        for (int32_t v = 0; v < kVehicles; ++v)
        {
            const DriveCar &car = cars[static_cast<size_t>(v)];
            int32_t blocked = 0;
            for (int32_t o = 0; o < kVehicles && !blocked; ++o)
                if (o != v)
                    blocked =
                        Drive_IsObstacle(car.position, car.forward, car.speed, car.frontExtent,
                                         cars[static_cast<size_t>(o)].position,
                                         cars[static_cast<size_t>(o)].velocity);
            DriveCursor &cursor = cursors[static_cast<size_t>(v)];
            if (!keepLinks)
                cursor = {-1, -1};
            const DriveControls c = Scripting_SteerAlongPath(
                path, &cursor, &states[static_cast<size_t>(v)], car, blocked ? 0.0f : 10.0f, kStep);
            out[v] = c;
            sum += c.accelerator + c.steering + c.handbrake;
        }
        return sum;
    }
};

void Measure(benchmark::State &state, bool keepLinks)
{
    Road road;
    DriveControls kept[kVehicles], fresh[kVehicles];
    road.Step(kept, true);
    Road other;
    other.Step(fresh, false);
    for (int32_t v = 0; v < kVehicles; ++v)
        if (kept[v].accelerator != fresh[v].accelerator || kept[v].steering != fresh[v].steering ||
            kept[v].handbrake != fresh[v].handbrake)
        {
            state.SkipWithError("the kept and the fresh links steer differently");
            return;
        }
    const uint32_t blocks = HeapBlocks();
    const long news = gNewCalls.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(road.Step(kept, keepLinks));
    const long takenNews = gNewCalls.load() - news;
    const int64_t takenBlocks = static_cast<int64_t>(HeapBlocks()) - blocks;
    state.counters["blocks"] = static_cast<double>(takenBlocks);
    state.counters["news"] = static_cast<double>(takenNews);
    state.counters["vehicles"] = kVehicles;
    if (takenBlocks != 0 || takenNews != 0)
        state.SkipWithError("a driving step took memory from the heap");
}

void BM_DrivingStepKeptLinks(benchmark::State &state)
{
    Measure(state, true);
}

void BM_DrivingStepNearestLinkSearch(benchmark::State &state)
{
    Measure(state, false);
}
} // namespace

BENCHMARK(BM_DrivingStepKeptLinks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrivingStepNearestLinkSearch)->Unit(benchmark::kMicrosecond);
