// Cost of the static shape-pair test (bz_Shape_IntersectShape: do two placed shapes touch?)
// for four pairs of kinds, side by side with ODE's collider (dCollide asked for one contact) on
// the same shapes at the same placements. Built as bench_physics_contacts;
// not run by the tests.
//
// How the two are compared:
// - The pairs: sphere-sphere, sphere-cuboid, capsule-capsule and capsule-cuboid, the cuboid an
//   oriented box (the Cuboid kind, its box centred on its form's origin) and the capsule a
//   TicTac along its form's z axis centred on the origin, as ODE's capsule lies. Each row times
//   one pass over the same 512 pairs of its kind: random sizes (radii, half extents and half
//   lengths from 0.1 to 1), random rotations and positions, about half of them touching. The
//   engine is handed the two shapes and their placements; ODE the two geoms, placed once at
//   set-up with the same numbers (ODE computes in double).
// - The answers: before timing, every pair is worked out by the engine, by ODE and by a plain
//   double-precision reference (the smallest distance between the two shapes less their radii,
//   PairTestShapes.h), and the run stops with an error at the first pair on which the engine or
//   ODE differs from the reference; after timing, the count of touching pairs of the last pass
//   must still be the reference's. The engine's pair test answers only whether the shapes touch
//   (it gives no depth or normal), so that is the answer compared; ODE's depth and normal are
//   computed but not used. Placements whose reference distance lies within 1e-4 of touching are
//   drawn again: the engine computes in single precision, and its worst error on these shapes
//   (coordinates below 4, some 20 roundings of at most 2.4e-7 each through the placements'
//   inverse and product and the distance) is some 5e-6, twenty times below that band, while
//   the engine's and ODE's rules for exactly touching shapes differ (engine: strictly closer
//   than the radii for spheres; ODE: not farther).
//
// Ours is timed three ways: with the direct tests and the rigid-placement switch on (the
// default: sphere-sphere, sphere-cuboid, capsule-capsule and capsule-cuboid take the direct
// tests of collision/ShapePairDirect.h, each shape into the world through its own placement and
// back by transposed rotations into the one frame the pair is measured in), with the direct
// tests off (the two relative transforms of rigid placements by transposed rotations,
// bz_Shape_SetRigidPlacements, and the pair table), and with both off (the general inverses).
//
// Measured (Release, CPU time per pass of 512 pairs, median of 5 interleaved repetitions, three
// runs pinned to two cores of an 8-core machine under a load of some 12-18; ours direct / ours
// through the table / ODE, and the two ratios to ODE): sphere-sphere 6.0-7.3 / 10.9 / 5.0-5.7 us
// (1.14-1.33, through the table 1.92-2.16), sphere-cuboid 10.9-12.0 / 19.1-19.8 / 9.5-10.4
// (1.07-1.15, table 1.89-2.02), capsule-capsule 18.0-18.6 / 19.8-21.2 / 17.1-18.5 (0.98-1.09,
// table 1.12-1.16), capsule-cuboid 35.3-40.7 / 38.0-42.5 / 27.9-30.5 (1.27-1.33, table
// 1.36-1.39). The direct sphere-cuboid row took 15.3-18.2 us (1.56-1.74) while it clamped the
// centre to the box with branches, mispredicted on the random sides of the box.
// A profile of the direct sphere-sphere row: a quarter of ours in the rigidity test of the
// frame the pair is measured in (bz_M34_IsRigid: six dot products and their comparisons, which
// the plain path's answer needs, as a placement that is not rigid changes the distance), most
// of the rest in the two placements' point transforms and the kind dispatch, 6 % in
// bz_Shape_IntersectShape's own entry; ODE compares two world positions it keeps ready. The
// direct sphere-cuboid row spends a third in the two rigidity tests (the cuboid's placement and
// its own), most of the rest in the three point transforms.
//
// Run with: bench_physics_contacts --benchmark_filter=ShapePair --benchmark_repetitions=5
// --benchmark_enable_random_interleaving=true
#include "../collision/PairTestShapes.h"
#include "collision/ShapePairDirect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <ode/ode.h>

namespace
{
using namespace pairtest;

constexpr int kPairs = 512;
// Placements nearer than this to touching are drawn again (see above).
constexpr double kBand = 1e-4;

enum PairKind
{
    kSphereSphere,
    kSphereCuboid,
    kCapsuleCapsule,
    kCapsuleCuboid,
    kPairKinds
};
const char *const kPairNames[kPairKinds] = {"sphere-sphere", "sphere-cuboid", "capsule-capsule",
                                            "capsule-cuboid"};

// One shape of a pair: its engine form and, with ODE, its geom.
struct Side
{
    FormPtr form;
    bzM34 at{};
    dGeomID geom = nullptr;
};

enum ShapeKind
{
    kSphere,
    kCapsule,
    kBox
};

struct Scene
{
    std::vector<Side> first, second;
    std::vector<uint8_t> touching; // the reference's answer per pair
    int touchingCount = 0;
    std::string failure;

    explicit Scene(int kind);
    ~Scene();
};

float Uniform(std::mt19937 &rng, float lo, float hi)
{
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

Side MakeSide(ShapeKind shape, std::mt19937 &rng)
{
    Side side;
    side.at = RandomPlacement(rng, 0.8f);
    if (shape == kSphere)
    {
        const float r = Uniform(rng, 0.1f, 1.0f);
        side.form = Sphere(V(0, 0, 0), r);
        side.geom = dCreateSphere(nullptr, r);
    }
    else if (shape == kCapsule)
    {
        const float r = Uniform(rng, 0.1f, 0.6f), half = Uniform(rng, 0.1f, 1.0f);
        side.form = TicTac(V(0, 0, -half), V(0, 0, half), r);
        side.geom = dCreateCapsule(nullptr, r, 2.0 * double(half));
    }
    else
    {
        const bzV3 h =
            V(Uniform(rng, 0.1f, 1.0f), Uniform(rng, 0.1f, 1.0f), Uniform(rng, 0.1f, 1.0f));
        side.form = Cuboid(V(-h.x, -h.y, -h.z), h, Identity());
        side.geom = dCreateBox(nullptr, 2.0 * double(h.x), 2.0 * double(h.y), 2.0 * double(h.z));
    }
    // The engine's placement carries a point p to p M (rows are the turned axes); ODE's rotation
    // carries it to R p, so R is the transpose of the rotation rows.
    dMatrix3 r;
    for (int i = 0; i < 3; i++)
    {
        for (int j = 0; j < 3; j++)
            r[4 * i + j] = side.at.row[j].v[i];
        r[4 * i + 3] = 0.0;
    }
    dGeomSetRotation(side.geom, r);
    dGeomSetPosition(side.geom, side.at.row[3].x, side.at.row[3].y, side.at.row[3].z);
    return side;
}

int Engine(const Side &a, const Side &b)
{
    return bz_Shape_IntersectShape(a.form->firstShape, &a.at, b.form->firstShape, &b.at);
}

int Ode(const Side &a, const Side &b, dContactGeom *contact)
{
    return dCollide(a.geom, b.geom, 1, contact, sizeof(dContactGeom));
}

Scene::Scene(int kind)
{
    static const ShapeKind kShapes[kPairKinds][2] = {
        {kSphere, kSphere}, {kSphere, kBox}, {kCapsule, kCapsule}, {kCapsule, kBox}};
    std::mt19937 rng(601u + unsigned(kind));
    while (int(first.size()) < kPairs)
    {
        Side a = MakeSide(kShapes[kind][0], rng), b = MakeSide(kShapes[kind][1], rng);
        const double clearance =
            Clearance(Oracle(a.form->firstShape, a.at), Oracle(b.form->firstShape, b.at));
        if (std::fabs(clearance) < kBand)
        {
            dGeomDestroy(a.geom);
            dGeomDestroy(b.geom);
            continue;
        }
        const int expected = clearance < 0.0 ? 1 : 0;
        const int engine = Engine(a, b);
        int peer = expected;
        dContactGeom contact;
        peer = Ode(a, b, &contact) > 0 ? 1 : 0;
        if (failure.empty() && (engine != expected || peer != expected))
            failure = std::string(kPairNames[kind]) + " pair " + std::to_string(first.size()) +
                      ": reference distance " + std::to_string(clearance) + ", engine " +
                      std::to_string(engine) + ", ODE " + std::to_string(peer);
        touching.push_back(uint8_t(expected));
        touchingCount += expected;
        first.push_back(std::move(a));
        second.push_back(std::move(b));
    }
}

Scene::~Scene()
{
    for (size_t i = 0; i < first.size(); i++)
    {
        dGeomDestroy(first[i].geom);
        dGeomDestroy(second[i].geom);
    }
}

// The figures every row reports; an error when the last pass's count is not the reference's.
void Finish(benchmark::State &state, const Scene &scene, int touched)
{
    state.SetLabel(kPairNames[state.range(0)]);
    state.counters["touching"] = scene.touchingCount;
    state.counters["per_pair"] = benchmark::Counter(
        kPairs, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    if (touched != scene.touchingCount)
    {
        const std::string text = std::string("the last pass found ") + std::to_string(touched) +
                                 " touching pairs, the reference " +
                                 std::to_string(scene.touchingCount);
        state.SkipWithError(text.c_str());
    }
}

struct OdeLife
{
    OdeLife() { dInitODE(); }
    ~OdeLife() { dCloseODE(); }
};

// Ours with the rigid-placement switch and the direct tests' switch as given (rigid on:
// transposed rotations, off: the general inverses they stand in for; direct on: the direct
// tests of collision/ShapePairDirect.h, off: the relative transforms and the pair table).
void Ours(benchmark::State &state, int32_t rigid, int32_t direct)
{
    OdeLife ode;
    const int32_t previous = bz_Shape_SetRigidPlacements(rigid);
    const int32_t previousDirect = bz_Shape_SetDirectPairs(direct);
    const Scene scene(int(state.range(0)));
    if (!scene.failure.empty())
    {
        bz_Shape_SetRigidPlacements(previous);
        bz_Shape_SetDirectPairs(previousDirect);
        state.SkipWithError(scene.failure.c_str());
        return;
    }
    int touched = 0;
    for (auto _ : state)
    {
        touched = 0;
        for (int i = 0; i < kPairs; i++)
            touched += Engine(scene.first[i], scene.second[i]);
        benchmark::DoNotOptimize(touched);
    }
    bz_Shape_SetRigidPlacements(previous);
    bz_Shape_SetDirectPairs(previousDirect);
    Finish(state, scene, touched);
}

void BM_ShapePairOurs(benchmark::State &state)
{
    Ours(state, 1, 1);
}
BENCHMARK(BM_ShapePairOurs)->DenseRange(0, kPairKinds - 1)->Unit(benchmark::kMicrosecond);

void BM_ShapePairOursThroughTheTable(benchmark::State &state)
{
    Ours(state, 1, 0);
}
BENCHMARK(BM_ShapePairOursThroughTheTable)
    ->DenseRange(0, kPairKinds - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_ShapePairOursGeneralInverses(benchmark::State &state)
{
    Ours(state, 0, 0);
}
BENCHMARK(BM_ShapePairOursGeneralInverses)
    ->DenseRange(0, kPairKinds - 1)
    ->Unit(benchmark::kMicrosecond);

void BM_ShapePairOde(benchmark::State &state)
{
    OdeLife ode;
    const Scene scene(int(state.range(0)));
    if (!scene.failure.empty())
    {
        state.SkipWithError(scene.failure.c_str());
        return;
    }
    int touched = 0;
    dContactGeom contact;
    for (auto _ : state)
    {
        touched = 0;
        for (int i = 0; i < kPairs; i++)
            touched += Ode(scene.first[i], scene.second[i], &contact) > 0 ? 1 : 0;
        benchmark::DoNotOptimize(touched);
        benchmark::DoNotOptimize(contact);
    }
    Finish(state, scene, touched);
}
BENCHMARK(BM_ShapePairOde)->DenseRange(0, kPairKinds - 1)->Unit(benchmark::kMicrosecond);
} // namespace
