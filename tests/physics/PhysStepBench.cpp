// Time per physics step of three scenes, side by side with the same scenes in the ODE peer
// engine when it is installed: 40 boxes falling into a pile, 40 balls falling into a pile, and
// a 15-body chain hanging from a world anchor and swinging. Built as bench_physics; not run by
// the tests.
//
// How the two are compared:
// - The same scenes: the same start poses (PileAt), sizes and masses (boxes of edge 0.5 m and
//   balls of radius 0.25 m, 1 kg; chain links 0.1 x 0.3 x 0.1 m, 1 kg, joined by ball joints
//   0.15 m either side of their centres), a floor at y = 0, g = 10, one step of 0.04 s per
//   timed iteration.
// - Ours: the game's frame around the step (weights as contacts, frame update), the real world
//   collision against a two-face floor held in each body's collision cache, the real object
//   pair collision, the DEFAULT substance (mu 0.3), contact distance 0.001, T 0.025, three
//   friction passes, rest and sleep on; the direct force solve of each tree, up to 50
//   gather-and-solve iterations.
// - ODE: a hash space and a plane, dCollide with up to 8 contacts a pair, each contact
//   dContactApprox1 with mu 0.3 and no bounce, the default ERP and CFM, a contact surface layer
//   of 0.001, dWorldQuickStep with 20 iterations; its bodies never sleep (auto-disable off).
// - Whole scenes only: each scene is set up afresh every 100 steps, outside the timing, and both
//   engines time the same 3000 steps (30 scenes), so falling, landing and resting weigh alike.
//   The cost of a step depends on where in its scene it falls; a free iteration count would
//   time a different mix of steps for each engine.
// - Contacts per step: ODE makes about 122 (boxes) and 35 (balls). Ours gathered about 197 rows
//   (106 world, 91 pair) and 36 (30 world, 6 pair) over all the gatherings of a step while a
//   quarter of the ring's pairs went untested; every pair is tested now, and more pair rows
//   come with them.
// - The floor is 20 m x 20 m about the origin, and every pile body starts within 2 m of it:
//   a body that ends below the floor went through it, not off its edge.
// - The scenes do not end alike. After 100 steps ODE's boxes stand in a pile up to 2.2 m high and
//   all its balls are on the floor; its bodies never sleep. Of ours (over eight starts of the pile
//   shifted by 13 mm each) no box ends with its centre below the floor and none goes more than 1 mm
//   into it (over 248 starts, the eight shifts in 31 address orders, one of the 9,920 boxes goes
//   more than 1 cm in at some step, 1.1 cm), and while they fall two boxes can pass up to 22 cm
//   into each other within a step (up to 24 cm over 248 starts) before they are pushed apart; at
//   the end no two lie more than 1 cm inside each other (4.7 cm over 248 starts). Boxes that come
//   to rest lie flat on the floor or on each other, not above them. About 30 of the 40 sleep at the
//   end: the dropped wall collapses until about step 50, and after it boxes leaning on others slide
//   the boxes under them along the floor. No ball goes through the floor, and no two balls go more
//   than 5.4 cm into each other (9.4 cm over 248 starts).
// - Bodies meet in the order of their addresses, and how long a pile takes depends on that order.
//   Each of the 30 scenes of a run puts its pile in one block in its own order (PileSlots), the
//   same in every run, so a run times the mean of the same 30 piles whatever the program
//   allocated before.
//
// Measured (Release, an 8-core virtual machine, taskset to one core, three runs of 5 repetitions
// each, the programs alternating and the scenes in a fixed order, median CPU time per step; the
// machine's speed drifts now and then by up to a third, and runs caught in a drift are left out):
// boxes 401 us against ODE's 149.6 us, 2.68 times; balls 55.3 us against 46.2 us, 1.20 times; the
// chain 8.12 us against 13.8 us, 0.59 times. The code of the day before, in the same runs: boxes
// 409.9 us (2.74 times), balls 55.6 us, the chain 8.07 us. A contact met at the very start of a
// step where two boxes already rest on each other now takes that resting contact's place, and the
// hold row of a slow contact between bodies resting on each other asks no more than the contact
// would (a box set down tilted on another settles flat and sleeps; the pile sleeps 4 % more), and
// after ten iterations of a tree the hold rows that pushed nothing give their room to the rows
// found (no box of the pile goes centimetres into the floor); the rest came from speed-ups that
// change no result (the matrix build works out eight columns at a time, the entering row is found
// eight rows at a time and the residuals of all rows in one pass, the factor row visits only the
// columns that can come out non-zero, the world collision skips vertices and face edges that cannot
// meet a face four at a time and takes its work record only when some face is near, the edge loop
// of two boxes looks at four edges at once, the box edges that take part come as bits from the
// corners' codes, two resting boxes take their least face from their bounds and their contact patch
// is kept and taken again from the same start, two lone spheres take a short pair path, each body's
// last turn, start box and (for a free body) last move are kept and taken again from the same
// inputs, the tree solve finds its bodies and their world rows by index). The target is at most 1.5
// times ODE's quickstep: the balls and the chain meet it, the box pile misses it by 1.8 times. Much
// of the box pile's time goes to the landing (steps 6 to 18 of 100), where the pile is one ring
// that runs 30 to 46 gather-and-solve iterations a step with 52 to 59 rows a solve; the wall's
// collapse (steps 19 to 50) and the settling take the rest.
//
// What each fast path buys (core/FastPaths.h), switched off alone (the "off" argument; Release,
// one core of the loaded shared machine, ten repetitions interleaved, median CPU time per step,
// about 2 % noise), against all on (boxes 495 us, balls 71.2 us, chain 17.9 us, car 13.2 us):
// the kept turns 14 % on the balls and 12 % on the chain, nothing on the boxes and the car; the
// kept moves 2 % on the boxes; the wide lanes 2.6 % on the boxes; the kept patches 1 % on the
// boxes; the kept start boxes and clips nothing measurable. All of them off: boxes 8 %, balls
// 15 %, chain 14 %, car nothing.
#include "core/FastPaths.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Body.h"
#include "physics/Joint.h"
#include "physics/PhysInstall.h"
#include "physics/PhysMemory.h"
#include "physics/PhysSettings.h"
#include "physics/PhysStep.h"
#include "physics/Substance.h"

#include "PhysRealWorld.h"
#include "PhysStepWorld.h"
#include "StepVehicle.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#if defined(TOLVANE_BENCH_ODE)
#include <ode/ode.h>
#endif

namespace
{
using namespace physworld;

constexpr int kBodies = 40;
constexpr int kChain = 15;
constexpr int kStepsPerScene = 100;
// Whole scenes only: the cost of a step depends on where in its scene it falls, so both engines
// time the same steps, falling, landing and resting alike.
constexpr int kTimedSteps = 30 * kStepsPerScene;
constexpr float kG = 10.0f;

// Where body i of the two piles starts: four columns, each body a little off the one below.
bzV3 PileAt(int i, float x0, float y0)
{
    return V(x0 + 0.55f * (i % 4) + 0.05f * ((i / 4) % 2), y0 + 0.6f * (i / 4),
             0.1f * ((i / 2) % 3));
}

struct OurScene
{
    realworld::Ground ground;
    std::unique_ptr<realworld::Solid[]> solids;
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<BZDJoint> joints;
    BZDObject *head = nullptr;

    OurScene(int scene, int made)
    {
        GameSettings();
        WorldGravity(kG);
        std::vector<Body *> list;
        if (scene == 2)
        {
            joints.resize(kChain);
            for (int i = 0; i < kChain; ++i)
            {
                bodies.push_back(std::make_unique<Body>());
                Body &b = *bodies.back();
                b.Box("link", 1.0f, V(0.1f, 0.3f, 0.1f), V(0.3f * i, 10.0f, 0.0f));
                BZDJoint &j = joints[i];
                j.kind = 0x0003;
                j.childAnchor = V(-0.15f, 0.0f, 0.0f);
                j.parentAnchor = V(0.15f, 0.0f, 0.0f);
                if (i == 0)
                {
                    b.b.worldJoint = &j;
                    b.b.worldAnchor = V(-0.15f, 10.0f, 0.0f);
                    list.push_back(&b);
                }
                else
                {
                    b.b.parentJoint = &j;
                    Body &parent = *bodies[i - 1];
                    b.b.parent = &parent.b;
                    parent.b.firstChild = &b.b;
                }
            }
        }
        else
        {
            solids = std::make_unique<realworld::Solid[]>(kBodies);
            // The scenes of one run go through 30 orders of their bodies' addresses, the same in
            // every run: how long a pile takes depends on the order in which its bodies meet, so
            // a run times the mean of 30 piles, whatever the program allocated before it.
            const std::array<int, kBodies> slots = realworld::BlockSlots<kBodies>(made);
            for (int i = 0; i < kBodies; ++i)
            {
                realworld::Solid &b = solids[slots[i]];
                if (scene == 0)
                    b.Box(ground, 1.0f, 0.5f, PileAt(i, 0.0f, 0.5f));
                else
                    b.Ball(ground, 1.0f, 0.25f, PileAt(i, 0.0f, 0.5f));
                list.push_back(&b.body);
            }
        }
        head = Link(list);
    }
    ~OurScene()
    {
        for (auto &b : bodies)
            bz_Phys_ForgetBounceRecords(&b->b, &b->b);
        for (int i = 0; solids && i < kBodies; ++i)
            bz_Phys_ForgetBounceRecords(solids[i].b(), solids[i].b());
    }
};

// The fast paths a run switches off (its "off" argument): none (-1), one memo table (0 kept
// moves, 1 turns, 2 patches, 3 start boxes, 4 clips), the wide lanes (5) or all of them (6).
void SwitchOff(int which)
{
    bz_FastPaths_SetAll(which != 6);
    bool *const memos[] = {&bzgFastPaths.keptMoves, &bzgFastPaths.keptTurns,
                           &bzgFastPaths.keptPatches, &bzgFastPaths.keptStartBoxes,
                           &bzgFastPaths.keptClips};
    if (which >= 0 && which < 5)
        *memos[which] = false;
    if (which == 5)
        bzgFastPaths.solverWideLanes = bzgFastPaths.matrixWideLanes = false;
}

void BM_Ours(benchmark::State &state)
{
    SwitchOff(static_cast<int>(state.range(1)));
    if (bz_PhysMem_Reserve() != 0)
    {
        state.SkipWithError("no physics work area");
        return;
    }
    bz_Substance_RegisterBuiltIns();
    bz_Phys_InstallServices();
    const int scene = static_cast<int>(state.range(0));
    std::unique_ptr<OurScene> s;
    int steps = kStepsPerScene;
    int made = 0;
    for (auto _ : state)
    {
        if (steps == kStepsPerScene)
        {
            state.PauseTiming();
            s.reset();
            s = std::make_unique<OurScene>(scene, made++);
            steps = 0;
            state.ResumeTiming();
        }
        Frame(&s->head, kG);
        ++steps;
    }
    s.reset();
    bz_Phys_RemoveServices();
    bz_PhysMem_Release();
    bz_FastPaths_SetAll(true);
}
BENCHMARK(BM_Ours)
    ->ArgsProduct({{0, 1, 2}, {-1, 0, 1, 2, 3, 4, 5, 6}})
    ->ArgNames({"scene", "off"})
    ->Iterations(kTimedSteps);

// The default car through the whole step (StepVehicle.h): let down from 5 cm, at full throttle,
// turning left from the second half of its scene; set up afresh every 100 steps.
void BM_OursCar(benchmark::State &state)
{
    SwitchOff(static_cast<int>(state.range(0)));
    std::unique_ptr<cartest::StepVehicle> car;
    int steps = kStepsPerScene;
    for (auto _ : state)
    {
        if (steps == kStepsPerScene)
        {
            state.PauseTiming();
            car.reset();
            car = std::make_unique<cartest::StepVehicle>(0.05f);
            steps = 0;
            state.ResumeTiming();
        }
        if (steps == kStepsPerScene / 2)
        {
            car->car->carFlags |= BZ_CAR_ANALOG_STEER;
            car->car->steerLeft = 0.3f;
        }
        car->car->throttle = 1.0f;
        car->Frame();
        ++steps;
    }
    car.reset();
    bz_FastPaths_SetAll(true);
}
BENCHMARK(BM_OursCar)
    ->ArgsProduct({{-1, 0, 1, 2, 3, 4, 5, 6}})
    ->ArgNames({"off"})
    ->Iterations(kTimedSteps);

#if defined(TOLVANE_BENCH_ODE)
struct OdeScene
{
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    dGeomID ground;

    explicit OdeScene(int scene)
    {
        world = dWorldCreate();
        space = dHashSpaceCreate(nullptr);
        contacts = dJointGroupCreate(0);
        dWorldSetGravity(world, 0, -kG, 0);
        dWorldSetQuickStepNumIterations(world, 20);
        dWorldSetContactSurfaceLayer(world, 0.001);
        ground = dCreatePlane(space, 0, 1, 0, 0);
        dMass m;
        if (scene == 2)
        {
            dBodyID previous = nullptr;
            for (int i = 0; i < kChain; ++i)
            {
                dBodyID b = dBodyCreate(world);
                dMassSetBoxTotal(&m, 1.0, 0.1, 0.3, 0.1);
                dBodySetMass(b, &m);
                dBodySetPosition(b, 0.3 * i, 10.0, 0.0);
                dJointID j = dJointCreateBall(world, nullptr);
                dJointAttach(j, b, previous);
                dJointSetBallAnchor(j, 0.3 * i - 0.15, 10.0, 0.0);
                previous = b;
            }
            return;
        }
        for (int i = 0; i < kBodies; ++i)
        {
            dBodyID b = dBodyCreate(world);
            dGeomID g;
            if (scene == 0)
            {
                dMassSetBoxTotal(&m, 1.0, 0.5, 0.5, 0.5);
                g = dCreateBox(space, 0.5, 0.5, 0.5);
            }
            else
            {
                dMassSetSphereTotal(&m, 1.0, 0.25);
                g = dCreateSphere(space, 0.25);
            }
            const bzV3 at = PileAt(i, 0.0f, 0.5f);
            dBodySetPosition(b, at.x, at.y, at.z);
            dBodySetMass(b, &m);
            dGeomSetBody(g, b);
        }
    }
    ~OdeScene()
    {
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }
    static void Near(void *data, dGeomID a, dGeomID b)
    {
        auto *s = static_cast<OdeScene *>(data);
        dContact c[8];
        const int n = dCollide(a, b, 8, &c[0].geom, sizeof(dContact));
        for (int i = 0; i < n; ++i)
        {
            c[i].surface.mode = dContactApprox1;
            c[i].surface.mu = 0.3;
            dJointID j = dJointCreateContact(s->world, s->contacts, &c[i]);
            dJointAttach(j, dGeomGetBody(a), dGeomGetBody(b));
        }
    }
    void Step()
    {
        dSpaceCollide(space, this, Near);
        dWorldQuickStep(world, 0.04);
        dJointGroupEmpty(contacts);
    }
};

void BM_Ode(benchmark::State &state)
{
    dInitODE();
    const int scene = static_cast<int>(state.range(0));
    std::unique_ptr<OdeScene> s;
    int steps = kStepsPerScene;
    for (auto _ : state)
    {
        if (steps == kStepsPerScene)
        {
            state.PauseTiming();
            s.reset();
            s = std::make_unique<OdeScene>(scene);
            steps = 0;
            state.ResumeTiming();
        }
        s->Step();
        ++steps;
    }
    s.reset();
    dCloseODE();
}
BENCHMARK(BM_Ode)->Arg(0)->Arg(1)->Arg(2)->ArgNames({"scene"})->Iterations(kTimedSteps);
#endif
} // namespace
