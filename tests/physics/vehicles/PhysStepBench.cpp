// Time per physics step of three scenes, side by side with the same scenes in the ODE peer
// engine: 40 boxes falling into a pile, 40 balls falling into a pile, and
// a 15-body chain hanging from a world anchor and swinging. Built as bench_physics_vehicles; not
// run by the tests.
//
// How the two are compared:
// - The same scenes: the same start poses (PileAt), sizes and masses (boxes of edge 0.5 m and
//   balls of radius 0.25 m, 1 kg; chain links 0.1 x 0.3 x 0.1 m, 1 kg, joined by ball joints
//   0.15 m either side of their centres, the chain held out level at the start), a floor at
//   y = 0, g = 10, one step of 0.04 s per timed iteration.
// - Ours: the game's frame around the step (weights as contacts, frame update), the real world
//   collision against a two-face floor 100 m across held in each body's collision cache, the
//   real object pair collision, the DEFAULT substance (mu 0.3), contact distance 0.001, T 0.025,
//   three friction passes, rest and sleep on; the direct force solve of each tree, up to 50
//   gather-and-solve iterations.
// - ODE: a hash space and a plane, dCollide with up to 8 contacts a pair, each contact
//   dContactApprox1 with mu 0.3 and no bounce, the default ERP and CFM, a contact surface layer
//   of 0.001, dWorldQuickStep with 20 iterations; its bodies never sleep (auto-disable off).
//   Each step of 0.04 s is split into the fewest quick steps (each with its own collision) that
//   keep the scene sound: one for the balls, two for the boxes and the chain. With one quick
//   step of 0.04 s a box of the pile ends 19 cm deep in the floor and the chain's joints come
//   a metre apart.
// - Whole scenes only: each scene is set up afresh every 100 steps, outside the timing, and both
//   engines time the same 3000 steps (30 scenes), so falling, landing and resting weigh alike.
//   The cost of a step depends on where in its scene it falls; a free iteration count would
//   time a different mix of steps for each engine.
// - Every scene is checked when it ends (SceneCheck): a pile must have fallen, with no body in
//   or under the floor and none risen, and the chain must have swung and stayed joined; a scene
//   that did not stops the run with an error, for either engine. The counters give the worst
//   figures of a run's scenes.
// - Bodies meet in the order of their addresses, and how long a pile takes depends on that order.
//   Each of the 30 scenes of a run puts its pile in one block in its own order (PileSlots), the
//   same in every run, so a run times the mean of the same 30 piles whatever the program
//   allocated before.
//
// Measured (Release, one pinned core of a loaded 8-core machine, median CPU time per step of 5
// interleaved repetitions): boxes 465 us against ODE's 325 us (1.43 times), balls 57.5 us
// against 49.9 us (1.15 times), the chain 14.6 us against 27.8 us (0.53 times).
//
// The chain alone at 10, 40 and 160 links (BM_OursChain, BM_OdeChain; Release, one pinned core
// of an 8-core machine under a load of about 48, median CPU time per step of 3 interleaved
// repetitions): 8.4, 41.8 and 273 us against ODE's 35.4, 189 and 1,531 us in 3, 4 and 8 quick
// steps (0.24, 0.22 and 0.18 times). With two quick steps a step, as the pile and the 15 links
// take, ODE's chains of 40 and 160 links come a metre and more apart at a joint. In one quick
// step a step, as ours takes one step, ODE takes 11.2, 46.7 and 197 us (ours 0.75, 0.90 and 1.38
// times), and none of its three chains stays joined: the worst joint ends 0.10, 8.9 and 9.1 m
// apart (counters "joint_gap" and "joined"); ours end within a micrometre. The packed
// form of the tree's factor (banded 0): 10.8 and 72.0 us at 10 and 40 links. Of ours at 160
// links about half goes to the gathering's test of the tree's bodies against each other (every
// pair walked, pruned by tree boxes: square in the links) and about 20 % to the tree's rows, their
// envelope, factor and solve.
//
// What each fast path buys (core/FastPaths.h), switched off alone (the "off" argument; Release,
// a quiet core, five repetitions interleaved, median CPU time per step), slower with it off on
// the boxes, the balls, the chain and the car: the kept turns 0, 14.4, 11.3 and 0 %. Taken out
// for buying less than 3 % on every scene: the kept moves (0, -1.6, 0 and 0 %), the kept patches
// of resting boxes (0.3, -0.5, 0 and 0 %), the kept start boxes (-0.4, 0, -1.2 and 0 %), the
// kept clips (1.4, 0, 0 and 0 %) and the eight-lane solver and matrix build (2.5, 0.5, 1.9 and
// 0 %), which left their four-lane forms.
#include "core/FastPaths.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/Joint.h"
#include "physics/step/PhysInstall.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/PhysStep.h"
#include "physics/body/Substance.h"

#include "PhysRealWorld.h"
#include "PhysStepWorld.h"
#include "StepVehicle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ode/ode.h>

namespace
{
using namespace physworld;

constexpr int kBodies = realworld::kPileBodies;
constexpr int kChain = realworld::kChainLinks;
constexpr int kStepsPerScene = 100;
// Whole scenes only: the cost of a step depends on where in its scene it falls, so both engines
// time the same steps, falling, landing and resting alike.
constexpr int kTimedSteps = 30 * kStepsPerScene;
constexpr float kG = 10.0f;

// Whether a scene moved as it should over its steps, from where its bodies started and ended:
// the pile fell (its mean height came down by at least half a metre: a box standing in a tower
// of ten falls 0.7 m on average), no body ended more than 10 cm higher than it started, and
// none ended with its centre more than 10 cm further into the floor than its half size allows;
// the chain swung (its free end came at least 2 m below the anchor's height) and stayed joined
// (no joint's two anchor points more than 5 cm apart at the end, the first link's within 5 cm
// of the world anchor). Failure gives what went wrong, or nothing; the worst figures of a
// run's scenes are reported as counters.
struct SceneCheck
{
    int scene = 0;
    std::vector<bzV3> start, end;
    float tipLowest = 1e9f;
    float highest = -1e9f; // the highest link centre over the scene's steps
    // The chain's height and linear motion energy per kilogram (every link weighs 1 kg) when
    // the scene starts and when it ends.
    double startEnergy = 0.0, endEnergy = 0.0;
    std::vector<std::pair<bzV3, bzV3>> joints; // each joint's two anchor points in the world

    std::string Failure(const char *engine, benchmark::State &state) const
    {
        char text[200];
        if (scene == 2)
        {
            float worst = 0.0f;
            size_t at = 0;
            for (size_t k = 0; k < joints.size(); ++k)
            {
                const bzV3 &a = joints[k].first, &b = joints[k].second;
                const float gap = std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) +
                                            (a.z - b.z) * (a.z - b.z));
                if (!(gap <= worst))
                {
                    worst = gap;
                    at = k;
                }
            }
            Worst(state, "tip_lowest_y", tipLowest, true);
            Worst(state, "joint_gap", worst, true);
            // 1 when every scene's chain ended joined (no gap over 5 cm), else 0.
            Worst(state, "joined", worst <= 0.05f ? 1.0f : 0.0f, false);
            Worst(state, "highest_y", highest, true);
            Worst(state, "energy_gain", static_cast<float>(endEnergy - startEnergy), true);
            if (!(tipLowest < 8.0f))
                std::snprintf(text, sizeof text,
                              "%s: the chain did not swing (its end never came below y = %.3f)",
                              engine, tipLowest);
            else if (!(worst <= 0.05f))
                std::snprintf(text, sizeof text, "%s: chain joint %zu came %.3f m apart", engine,
                              at, worst);
            else if (!(endEnergy <= startEnergy + 1e-3 * std::fabs(startEnergy)))
                std::snprintf(text, sizeof text,
                              "%s: the chain gained energy: %.1f J at the start, %.1f J at the "
                              "end",
                              engine, startEnergy, endEnergy);
            else
                return {};
            return text;
        }
        const float half = 0.25f;
        double before = 0.0, after = 0.0;
        size_t lowest = 0, rose = 0;
        for (size_t i = 0; i < start.size(); ++i)
        {
            before += start[i].y;
            after += end[i].y;
            lowest = end[i].y < end[lowest].y ? i : lowest;
            rose = end[i].y - start[i].y > end[rose].y - start[rose].y ? i : rose;
        }
        before /= static_cast<double>(start.size());
        after /= static_cast<double>(start.size());
        const bzV3 &low = end[lowest];
        Worst(state, "lowest_y", low.y, false);
        Worst(state, "mean_fall", static_cast<float>(before - after), false);
        if (!(low.y >= half - 0.1f))
            std::snprintf(text, sizeof text,
                          "%s: pile body %zu ended at (%.3f, %.3f, %.3f), in or under the floor",
                          engine, lowest, low.x, low.y, low.z);
        else if (!(end[rose].y - start[rose].y <= 0.1f))
            std::snprintf(text, sizeof text, "%s: pile body %zu rose from y = %.3f to %.3f", engine,
                          rose, start[rose].y, end[rose].y);
        else if (!(after <= before - 0.5))
            std::snprintf(text, sizeof text,
                          "%s: the pile did not fall (mean height %.3f m at the start, %.3f m at "
                          "the end)",
                          engine, before, after);
        else
            return {};
        return text;
    }
    // Keeps the worst value of a counter over the scenes of a run: the highest or the lowest.
    static void Worst(benchmark::State &state, const char *name, float value, bool highest)
    {
        auto it = state.counters.find(name);
        if (it == state.counters.end() ||
            (highest ? value > it->second.value : value < it->second.value))
            state.counters[name] = value;
    }
};

struct OurScene
{
    realworld::Ground ground;
    std::unique_ptr<realworld::Solid[]> solids;
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<BZDJoint> joints;
    BZDObject *head = nullptr;

    OurScene(int scene, int made, int links = kChain)
    {
        GameSettings();
        // The floor 100 m across: a ball that rolls 10 m from the pile in 4 s stays on it.
        for (bzDynFaceHit &f : ground.faces)
            for (bzV3 &v : f.vertices)
                v = V(v.x * 10.0f, v.y, v.z * 10.0f);
        WorldGravity(kG);
        std::vector<Body *> list;
        if (scene == 2)
        {
            joints.resize(links);
            for (int i = 0; i < links; ++i)
            {
                bodies.push_back(std::make_unique<Body>());
                realworld::ChainLink(*bodies.back(), joints[i], i,
                                     i ? bodies[i - 1].get() : nullptr);
                if (i == 0)
                    list.push_back(bodies.back().get());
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
                realworld::PileBody(b, ground, scene == 0, i);
                list.push_back(&b.body);
            }
        }
        head = Link(list);
        check.scene = scene;
        for (const Body *b : Bodies())
            check.start.push_back(b->Position());
        check.startEnergy = ChainEnergy();
    }
    std::vector<const Body *> Bodies() const
    {
        std::vector<const Body *> out;
        for (const auto &b : bodies)
            out.push_back(b.get());
        for (int i = 0; solids && i < kBodies; ++i)
            out.push_back(&solids[i].body);
        return out;
    }
    // Called after every step: the free end of the chain.
    void Note()
    {
        if (bodies.empty())
            return;
        check.tipLowest = std::min(check.tipLowest, bodies.back()->Position().y);
        for (const auto &b : bodies)
            check.highest = std::max(check.highest, b->Position().y);
    }
    // Height and linear motion energy of the chain's links per kilogram.
    double ChainEnergy() const
    {
        double e = 0.0;
        for (const auto &b : bodies)
            e += kG * b->Position().y + 0.5 * bz_V3_Dot(&b->b.linearVelocity, &b->b.linearVelocity);
        return e;
    }
    std::string Failure(benchmark::State &state)
    {
        check.endEnergy = ChainEnergy();
        for (const Body *b : Bodies())
            check.end.push_back(b->Position());
        for (size_t i = 0; i < bodies.size(); ++i)
        {
            bzV3 child, parent;
            bz_M34_TransformPointInto(&bodies[i]->m, &child, &joints[i].childAnchor);
            if (i == 0)
                parent = bodies[i]->b.worldAnchor;
            else
                bz_M34_TransformPointInto(&bodies[i - 1]->m, &parent, &joints[i].parentAnchor);
            check.joints.emplace_back(child, parent);
        }
        return check.Failure("ours", state);
    }
    SceneCheck check;
    ~OurScene()
    {
        for (auto &b : bodies)
            bz_Phys_ForgetBounceRecords(&b->b, &b->b);
        for (int i = 0; solids && i < kBodies; ++i)
            bz_Phys_ForgetBounceRecords(solids[i].b(), solids[i].b());
    }
};

// The memo tables a run can switch off alone.
bool *const kMemoSwitches[] = {&bzgFastPaths.keptTurns};
constexpr int kOffAll = int(sizeof(kMemoSwitches) / sizeof(kMemoSwitches[0]));

// The fast paths a run switches off (its "off" argument): none (-1), one memo table (its place
// in kMemoSwitches) or all of them (kOffAll).
void SwitchOff(int which)
{
    bz_FastPaths_SetAll(which != kOffAll);
    if (which >= 0 && which < kOffAll)
        *kMemoSwitches[which] = false;
}

// Times the scene (a chain of the given links for scene 2) over the state's iterations, set up
// afresh every kStepsPerScene steps.
void RunOurs(benchmark::State &state, int scene, int links)
{
    if (bz_PhysMem_Reserve() != 0)
    {
        state.SkipWithError("no physics work area");
        return;
    }
    bz_Substance_RegisterBuiltIns();
    bz_Phys_InstallServices();
    std::unique_ptr<OurScene> s;
    int steps = kStepsPerScene;
    int made = 0;
    std::string wrong;
    for (auto _ : state)
    {
        if (steps == kStepsPerScene)
        {
            state.PauseTiming();
            const std::string failure = s ? s->Failure(state) : std::string();
            if (wrong.empty())
                wrong = failure;
            s.reset();
            s = std::make_unique<OurScene>(scene, made++, links);
            steps = 0;
            state.ResumeTiming();
        }
        Frame(&s->head, kG);
        s->Note();
        ++steps;
    }
    if (wrong.empty() && steps == kStepsPerScene)
        wrong = s->Failure(state);
    s.reset();
    if (!wrong.empty())
        state.SkipWithError(wrong.c_str());
    bz_Phys_RemoveServices();
    bz_PhysMem_Release();
}

void BM_Ours(benchmark::State &state)
{
    SwitchOff(static_cast<int>(state.range(1)));
    RunOurs(state, static_cast<int>(state.range(0)), kChain);
    bz_FastPaths_SetAll(true);
}
BENCHMARK(BM_Ours)
    ->ArgsProduct({{0, 1, 2}, benchmark::CreateDenseRange(-1, kOffAll, 1)})
    ->ArgNames({"scene", "off"})
    ->Iterations(kTimedSteps);

// The chain alone at 10, 40 and 160 links (its "links" argument), against ODE's below: the
// tree's solve grows with the links.
void BM_OursChain(benchmark::State &state)
{
    bzgFastPaths.bandedTreeFactor = state.range(1) != 0;
    RunOurs(state, 2, static_cast<int>(state.range(0)));
    bz_FastPaths_SetAll(true);
}
// The packed form ("banded" 0) is the plain reference; its triangle of 480 rows does not fit the
// work area, so it runs to 40 links.
BENCHMARK(BM_OursChain)
    ->Args({10, 1})
    ->Args({40, 1})
    ->Args({160, 1})
    ->Args({10, 0})
    ->Args({40, 0})
    ->ArgNames({"links", "banded"})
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
    ->ArgsProduct({benchmark::CreateDenseRange(-1, kOffAll, 1)})
    ->ArgNames({"off"})
    ->Iterations(kTimedSteps);

struct OdeScene
{
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    dGeomID ground;
    std::vector<dBodyID> bodies;
    std::vector<dJointID> joints;
    SceneCheck check;

    int substeps; // quick steps the step of 0.04 s is split into

    OdeScene(int scene, int steps, int links = kChain) : substeps(steps)
    {
        check.scene = scene;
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
            for (int i = 0; i < links; ++i)
            {
                dBodyID b = dBodyCreate(world);
                dMassSetBoxTotal(&m, 1.0, 0.1, 0.3, 0.1);
                dBodySetMass(b, &m);
                dBodySetPosition(b, 0.3 * i, 10.0, 0.0);
                dJointID j = dJointCreateBall(world, nullptr);
                dJointAttach(j, b, previous);
                dJointSetBallAnchor(j, 0.3 * i - 0.15, 10.0, 0.0);
                previous = b;
                bodies.push_back(b);
                joints.push_back(j);
            }
            NoteStart();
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
            const bzV3 at = realworld::PileAt(i);
            dBodySetPosition(b, at.x, at.y, at.z);
            dBodySetMass(b, &m);
            dGeomSetBody(g, b);
            bodies.push_back(b);
        }
        NoteStart();
    }
    static bzV3 At(dBodyID b)
    {
        const dReal *p = dBodyGetPosition(b);
        return bzV3{
            {{static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2])}}};
    }
    double ChainEnergy() const
    {
        double e = 0.0;
        if (check.scene != 2)
            return e;
        for (dBodyID b : bodies)
        {
            const dReal *v = dBodyGetLinearVel(b);
            e += kG * dBodyGetPosition(b)[1] + 0.5 * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        }
        return e;
    }
    void NoteStart()
    {
        check.startEnergy = ChainEnergy();
        for (dBodyID b : bodies)
            check.start.push_back(At(b));
    }
    void Note()
    {
        if (check.scene != 2)
            return;
        check.tipLowest = std::min(check.tipLowest, At(bodies.back()).y);
        for (dBodyID b : bodies)
            check.highest = std::max(check.highest, At(b).y);
    }
    std::string Failure(benchmark::State &state)
    {
        check.endEnergy = ChainEnergy();
        for (dBodyID b : bodies)
            check.end.push_back(At(b));
        for (dJointID j : joints)
        {
            dVector3 a, b;
            dJointGetBallAnchor(j, a);
            dJointGetBallAnchor2(j, b);
            check.joints.emplace_back(bzV3{{{static_cast<float>(a[0]), static_cast<float>(a[1]),
                                             static_cast<float>(a[2])}}},
                                      bzV3{{{static_cast<float>(b[0]), static_cast<float>(b[1]),
                                             static_cast<float>(b[2])}}});
        }
        return check.Failure("ODE", state);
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
        for (int k = 0; k < substeps; ++k)
        {
            dSpaceCollide(space, this, Near);
            dWorldQuickStep(world, 0.04 / substeps);
            dJointGroupEmpty(contacts);
        }
    }
};

// ODE's scene in the given quick steps a step (a chain of the given links for scene 2), timed
// like RunOurs. Unless checked, a scene that fails its check does not stop the run: the
// counters tell how it ended.
void RunOde(benchmark::State &state, int scene, int substeps, int links, bool checked = true)
{
    dInitODE();
    std::unique_ptr<OdeScene> s;
    int steps = kStepsPerScene;
    std::string wrong;
    for (auto _ : state)
    {
        if (steps == kStepsPerScene)
        {
            state.PauseTiming();
            const std::string failure = s ? s->Failure(state) : std::string();
            if (wrong.empty())
                wrong = failure;
            s.reset();
            s = std::make_unique<OdeScene>(scene, substeps, links);
            steps = 0;
            state.ResumeTiming();
        }
        s->Step();
        s->Note();
        ++steps;
    }
    if (wrong.empty() && steps == kStepsPerScene)
        wrong = s->Failure(state);
    s.reset();
    if (!wrong.empty() && checked)
        state.SkipWithError(wrong.c_str());
    dCloseODE();
}

void BM_Ode(benchmark::State &state)
{
    RunOde(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), kChain);
}

// ODE's chain at 10, 40 and 160 links.
void BM_OdeChain(benchmark::State &state)
{
    RunOde(state, 2, static_cast<int>(state.range(1)), static_cast<int>(state.range(0)),
           state.range(1) > 1);
}
// The fewest quick steps that keep each chain sound: with two, the chain of 10 links comes 5 cm
// apart at its last joint in some runs (ODE's quick step orders its rows at random), those of
// 40 and 160 links more than a metre, and 160 links still do with four. Beside each, one quick
// step a step, as ours takes: timed whatever the chain does, "joined" and "joint_gap" tell
// whether it held.
BENCHMARK(BM_OdeChain)
    ->Args({10, 3})
    ->Args({10, 1})
    ->Args({40, 4})
    ->Args({40, 1})
    ->Args({160, 8})
    ->Args({160, 1})
    ->ArgNames({"links", "substeps"})
    ->Iterations(kTimedSteps);

BENCHMARK(BM_Ode)
    ->Args({0, 2})
    ->Args({1, 1})
    ->Args({2, 2})
    ->ArgNames({"scene", "substeps"})
    ->Iterations(kTimedSteps);
} // namespace
