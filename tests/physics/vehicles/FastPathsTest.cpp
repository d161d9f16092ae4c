// The fast paths of the physics step against their plain references: the bench scenes and the
// reference scenarios run with every fast path off and then on end every step with the same
// poses and velocities, bit for bit, and a fast path switched off mid-run is not taken from the
// next step on, nor is anything it kept before taken once it is on again.
#include "PhysRealWorld.h"
#include "PhysStepWorld.h"
#include "StepVehicle.h"

#include "core/FastPaths.h"
#include "maths/Matrix.h"
#include "physics/body/Body.h"
#include "physics/body/BodyRotation.h"
#include "physics/constraints/Bounce.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/body/Joint.h"
#include "physics/contacts/PairCollision.h"
#include "physics/contacts/PairHandlers.h"
#include "physics/step/PhysInstall.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/TreeSolve.h"
#include "physics/contacts/WorldCollision.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using physworld::V;
using realworld::Ground;
using realworld::Solid;

// The memo tables: each one's name, how many results it gave so far and its switch.
struct MemoCase
{
    const char *name;
    int64_t (*taken)();
    bool *on;
};
const MemoCase kMemos[] = {
    {"turns", bz_Phys_KeptTurnsTaken, &bzgFastPaths.keptTurns},
};
constexpr size_t kMemoCount = sizeof(kMemos) / sizeof(kMemos[0]);

// How many results each memo table gave so far.
struct Taken
{
    std::array<int64_t, kMemoCount> n;

    static Taken Now()
    {
        Taken t;
        for (size_t i = 0; i < kMemoCount; ++i)
            t.n[i] = kMemos[i].taken();
        return t;
    }
    Taken Since(const Taken &before) const
    {
        Taken d;
        for (size_t i = 0; i < n.size(); ++i)
            d.n[i] = n[i] - before.n[i];
        return d;
    }
};

// The world of a scene with the real world and pair collision: the game's settings, gravity g
// and the physics memory; all put back when it goes, after the scene's bodies.
struct RealWorld
{
    explicit RealWorld(float g)
    {
        const auto install = []
        {
            bz_Phys_InstallServices();
            bz_PhysWorld_SetLevel(0.0f, 0);
        };
        physworld::StartScenario(g, install);
    }
    ~RealWorld()
    {
        bz_PhysMem_Release();
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
    }
    RealWorld(const RealWorld &) = delete;
    RealWorld &operator=(const RealWorld &) = delete;
};

// A scene: its bodies (whose poses and velocities are watched) and one frame of it.
struct Scene
{
    virtual ~Scene() = default;
    virtual void Frame() = 0;
    std::vector<BZDObject *> bodies;
};

// Solids of the real collision in one block (bodies meet in the order of their addresses, which
// one block keeps from run to run), on a floor.
struct SolidScene : Scene
{
    RealWorld world;
    float g;
    Ground ground;
    std::unique_ptr<Solid[]> solids;
    int count;
    BZDObject *head = nullptr;

    SolidScene(float gravity, int n) : world(gravity), g(gravity), solids(new Solid[n]), count(n) {}
    ~SolidScene() override
    {
        for (int i = 0; i < count; ++i)
            bz_Phys_ForgetBounceRecords(solids[i].b(), solids[i].b());
    }
    void Link()
    {
        std::vector<physworld::Body *> list;
        for (int i = 0; i < count; ++i)
        {
            list.push_back(&solids[i].body);
            bodies.push_back(solids[i].b());
        }
        head = physworld::Link(list);
    }
    void Frame() override { physworld::Frame(&head, g); }
};

// The bench piles: 40 boxes of edge 0.5 m or balls of radius 0.25 m, 1 kg, in four columns.
std::unique_ptr<Scene> Pile(bool boxes)
{
    auto s = std::make_unique<SolidScene>(10.0f, realworld::kPileBodies);
    for (int i = 0; i < realworld::kPileBodies; ++i)
        realworld::PileBody(s->solids[i], s->ground, boxes, i);
    s->Link();
    return s;
}

// The bench chain: 15 links of 0.1 x 0.3 x 0.1 m, 1 kg, joined by ball joints 0.15 m either side
// of their centres, the first hanging from a world anchor.
struct Chain : Scene
{
    RealWorld world{10.0f};
    std::unique_ptr<physworld::Body[]> links{new physworld::Body[realworld::kChainLinks]};
    std::array<BZDJoint, realworld::kChainLinks> joints{};
    BZDObject *head = nullptr;

    Chain()
    {
        for (int i = 0; i < realworld::kChainLinks; ++i)
        {
            realworld::ChainLink(links[i], joints[i], i, i ? &links[i - 1] : nullptr);
            bodies.push_back(&links[i].b);
        }
        head = physworld::Link({&links[0]});
    }
    ~Chain() override
    {
        for (int i = 0; i < realworld::kChainLinks; ++i)
            bz_Phys_ForgetBounceRecords(&links[i].b, &links[i].b);
    }
    void Frame() override { physworld::Frame(&head, 10.0f); }
};

// The default car let down from 5 cm, at full throttle, turning left after four seconds.
struct Car : Scene
{
    cartest::StepVehicle car{0.05f};
    int step = 0;

    Car() { bodies.push_back(&car.body); }
    void Frame() override
    {
        car.car->throttle = 1.0f;
        if (++step > 100)
        {
            car.car->carFlags |= BZ_CAR_ANALOG_STEER;
            car.car->steerLeft = 0.3f;
        }
        car.Frame();
    }
};

// Three unit boxes stacked on the floor.
std::unique_ptr<Scene> Stack()
{
    auto s = std::make_unique<SolidScene>(10.0f, 3);
    for (int i = 0; i < 3; ++i)
        s->solids[i].Box(s->ground, 1.0f, 1.0f, V(0, 0.5f + float(i), 0));
    s->Link();
    return s;
}

// A box of edge 0.5 m tilted by 8 degrees let down 6 cm above a resting box, 10 cm off centre.
std::unique_ptr<Scene> TiltedOnResting()
{
    auto s = std::make_unique<SolidScene>(10.0f, 2);
    const float a = 8.0f * realworld::kPi / 180.0f, c = std::cos(a), n = std::sin(a);
    s->solids[0].Box(s->ground, 1.0f, 0.5f, V(0, 0.251f, 0));
    s->solids[1].Box(s->ground, 1.0f, 0.5f, V(0.0f, 0.5f + 0.001f + 0.06f + 0.25f * (c + n), 0.1f));
    BZDObject *upper = s->solids[1].b();
    upper->startTransform.row[1] = V(0.0f, c, n);
    upper->startTransform.row[2] = V(0.0f, -n, c);
    s->solids[1].body.m = upper->startTransform;
    s->Link();
    return s;
}

// A ball of radius 0.25 m dropped from 2 m onto a resting unit box, off its centre.
std::unique_ptr<Scene> BallOnBox()
{
    auto s = std::make_unique<SolidScene>(10.0f, 2);
    s->solids[0].Box(s->ground, 1.0f, 1.0f, V(0, 0.5f, 0));
    s->solids[1].Ball(s->ground, 0.5f, 0.25f, V(0.2f, 2.0f, -0.1f));
    s->Link();
    return s;
}

// Two unit boxes meeting head-on at 2 m/s each in zero gravity, one turning.
std::unique_ptr<Scene> HeadOn()
{
    auto s = std::make_unique<SolidScene>(0.0f, 2);
    s->solids[0].Box(s->ground, 1.0f, 1.0f, V(-1.5f, 3.0f, 0));
    s->solids[1].Box(s->ground, 2.0f, 1.0f, V(1.5f, 3.2f, 0.1f));
    s->solids[0].b()->linearVelocity = V(2.0f, 0, 0);
    s->solids[1].b()->linearVelocity = V(-2.0f, 0, 0);
    s->solids[1].b()->angularVelocity = V(0.5f, 1.0f, 0);
    s->Link();
    return s;
}

// A unit box sliding at 5 m/s along the floor.
std::unique_ptr<Scene> Sliding()
{
    auto s = std::make_unique<SolidScene>(10.0f, 1);
    s->solids[0].Box(s->ground, 1.0f, 1.0f, V(0, 0.501f, 0));
    s->solids[0].b()->linearVelocity = V(5.0f, 0, 0);
    s->Link();
    return s;
}

struct SceneCase
{
    const char *name;
    std::function<std::unique_ptr<Scene>()> make;
};

const SceneCase kScenes[] = {
    {"box pile", [] { return Pile(true); }},
    {"ball pile", [] { return Pile(false); }},
    {"chain", [] { return std::make_unique<Chain>(); }},
    {"car", [] { return std::make_unique<Car>(); }},
    {"stack of three", Stack},
    {"tilted box on a resting box", TiltedOnResting},
    {"ball on a resting box", BallOnBox},
    {"head-on in zero gravity", HeadOn},
    {"sliding box", Sliding},
};

// The poses and velocities of a scene's bodies after each step.
struct Trace
{
    std::vector<bzM34> poses;
    std::vector<bzV3> speeds;

    void Add(const Scene &s)
    {
        for (const BZDObject *b : s.bodies)
        {
            poses.push_back(b->transform ? *b->transform : b->startTransform);
            speeds.push_back(b->linearVelocity);
            speeds.push_back(b->angularVelocity);
        }
    }
    // The first step after which the two differ, or -1.
    int FirstDifference(const Trace &o, size_t bodies) const
    {
        if (poses.size() != o.poses.size() || speeds.size() != o.speeds.size())
            return 0;
        for (size_t i = 0; i < poses.size(); ++i)
        {
            if (std::memcmp(&poses[i], &o.poses[i], sizeof(bzM34)) != 0 ||
                std::memcmp(&speeds[2 * i], &o.speeds[2 * i], 2 * sizeof(bzV3)) != 0)
                return static_cast<int>(i / bodies);
        }
        return -1;
    }
};

class FastPathsTest : public ::testing::Test
{
protected:
    void TearDown() override { bz_FastPaths_SetAll(true); }
};

constexpr int kSteps = 200;

// Each scene runs 200 steps with every fast path off and then on: the same poses and velocities
// after every step, bit for bit. Every memo table gives results in the runs with them on, and
// none with them off.
TEST_F(FastPathsTest, EveryFastPathOffAndOnGivesTheSameSteps)
{
    Taken tookOff{}, tookOn{};
    for (const SceneCase &c : kScenes)
    {
        SCOPED_TRACE(c.name);
        Trace traces[2];
        size_t bodies = 0;
        for (int on = 0; on < 2; ++on)
        {
            bz_FastPaths_SetAll(on != 0);
            std::unique_ptr<Scene> s = c.make();
            bodies = s->bodies.size();
            const Taken before = Taken::Now();
            for (int step = 0; step < kSteps; ++step)
            {
                s->Frame();
                traces[on].Add(*s);
            }
            const Taken d = Taken::Now().Since(before);
            for (size_t i = 0; i < d.n.size(); ++i)
                (on ? tookOn : tookOff).n[i] += d.n[i];
        }
        ASSERT_EQ(traces[0].poses.size(), kSteps * bodies);
        EXPECT_EQ(traces[0].FirstDifference(traces[1], bodies), -1);
    }
    for (size_t i = 0; i < tookOn.n.size(); ++i)
    {
        EXPECT_EQ(tookOff.n[i], 0) << kMemos[i].name;
        EXPECT_GT(tookOn.n[i], 100) << kMemos[i].name;
    }
}

// The box pile with every fast path on for 50 steps, off for 50 and on again for 50: while off
// no memo table gives anything, from the first step after the switch; once on again they give
// again; and every step ends as the run with every fast path off ends it, bit for bit.
TEST_F(FastPathsTest, AFastPathSwitchedOffMidRunIsNotTakenFromTheNextStep)
{
    Trace traces[2];
    size_t bodies = 0;
    Taken back{}; // what the tables gave once on again
    for (int run = 0; run < 2; ++run)
    {
        std::unique_ptr<Scene> s = Pile(true);
        bodies = s->bodies.size();
        for (int step = 0; step < 150; ++step)
        {
            const bool on = run == 1 && (step < 50 || step >= 100);
            bz_FastPaths_SetAll(on);
            const Taken before = Taken::Now();
            s->Frame();
            traces[run].Add(*s);
            const Taken d = Taken::Now().Since(before);
            for (size_t i = 0; !on && i < d.n.size(); ++i)
            {
                ASSERT_EQ(d.n[i], 0) << kMemos[i].name << " step " << step << " run " << run;
            }
            if (run == 1 && step >= 100)
            {
                for (size_t i = 0; i < d.n.size(); ++i)
                    back.n[i] += d.n[i];
            }
        }
    }
    EXPECT_EQ(traces[0].FirstDifference(traces[1], bodies), -1);
    for (size_t i = 0; i < back.n.size(); ++i)
        EXPECT_GT(back.n[i], 0) << kMemos[i].name;
}

// Each memo table switched off alone in the box pile's fall: from the next step it gives
// nothing, the others still give, and the steps end as with every fast path off, bit for bit.
TEST_F(FastPathsTest, EachMemoTableSwitchesOffAloneAtTheNextStep)
{
    constexpr int kRun = 40, kOffAt = 20;
    auto run = [&](int off, Taken *after)
    {
        std::unique_ptr<Scene> s = Pile(true);
        Trace t;
        *after = Taken{};
        for (int step = 0; step < kRun; ++step)
        {
            bz_FastPaths_SetAll(off >= 0);
            if (off >= 0 && step >= kOffAt)
                *kMemos[off].on = false;
            const Taken before = Taken::Now();
            s->Frame();
            t.Add(*s);
            const Taken d = Taken::Now().Since(before);
            for (size_t i = 0; step >= kOffAt && i < d.n.size(); ++i)
                after->n[i] += d.n[i];
            if (off >= 0 && step >= kOffAt)
            {
                EXPECT_EQ(d.n[off], 0) << kMemos[off].name << " step " << step;
            }
        }
        return t;
    };
    Taken none;
    const Trace reference = run(-1, &none);
    for (int off = 0; off < int(kMemoCount); ++off)
    {
        SCOPED_TRACE(kMemos[off].name);
        Taken after;
        const Trace t = run(off, &after);
        EXPECT_EQ(reference.FirstDifference(t, 40), -1);
        for (int i = 0; i < int(kMemoCount); ++i)
        {
            if (i != off)
            {
                EXPECT_GT(after.n[i], 0) << kMemos[i].name << " still gives";
            }
        }
    }
}
} // namespace
