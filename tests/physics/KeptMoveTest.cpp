// The kept moves of a ring's post-solve pass: a free body's move from the same inputs as its last
// one writes what that move wrote, and a move from any other inputs is worked out afresh.
#include "collision/PairTestShapes.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Body.h"
#include "physics/BroadPhase.h"
#include "physics/PhysSettings.h"
#include "physics/TreeSolve.h"
#include "PhysRealWorld.h"
#include "RealScenarioFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace
{
using physworld::V;

// Everything a post-solve move of a free body writes.
struct MoveOutcome
{
    bzM34 pose;
    bzV3 w;
    bzV3 saved;
    uint32_t flags;
    bzBox bodyBox;
    bzBox treeBox;
    bzBox altTreeBox;
    float forward;
    float backward;
    bool operator==(const MoveOutcome &o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};

// What a move is made from: the body's pose and speeds, its mass properties, its form's box,
// its flags and the settings.
struct MoveSetUp
{
    bzM34 start;
    bzM34 current; // the current transform before the move, which the move starts over
    bzV3 linear;
    bzV3 w;
    bzV3 centre;
    bzV3 moments;
    bzV3 inverse;
    float scale;
    bzBox bounds;
    bool otherForm; // the body takes a second form with the same bounds
    uint32_t flags;
    float dt;
    float contactDistance;
};

// A body moved alone by the post-solve pass of its own ring.
struct RingBody
{
    BZDObject body = {};
    bzM34 matrix;
    bzForm form = {};
    bzForm second = {};

    MoveOutcome Move(const MoveSetUp &u)
    {
        body.startTransform = u.start;
        matrix = u.current;
        body.transform = &matrix;
        body.linearVelocity = u.linear;
        body.angularVelocity = u.w;
        body.savedAngularVelocity = V(0, 0, 0);
        body.centreOfMass = u.centre;
        body.principalMoments = u.moments;
        body.inversePrincipalMoments = u.inverse;
        body.inertiaScale = u.scale;
        form.bounds = u.bounds;
        second.bounds = u.bounds;
        body.form = u.otherForm ? &second : &form;
        body.physicsFlags = u.flags;
        body.bodyBox = body.treeBox = body.altTreeBox = bzBox{V(9, 9, 9), V(9, 9, 9)};
        body.ring = &body;
        const float dt = bzgPhysSettings.timeStep, distance = bzgPhysSettings.contactDistance;
        bzgPhysSettings.timeStep = u.dt;
        bzgPhysSettings.contactDistance = u.contactDistance;
        bz_Phys_ResetExtents();
        bz_Phys_PostSolveRing(&body);
        bzgPhysSettings.timeStep = dt;
        bzgPhysSettings.contactDistance = distance;
        MoveOutcome o;
        std::memset(&o, 0, sizeof o);
        o.pose = matrix;
        o.w = body.angularVelocity;
        o.saved = body.savedAngularVelocity;
        o.flags = body.physicsFlags;
        o.bodyBox = body.bodyBox;
        o.treeBox = body.treeBox;
        o.altTreeBox = body.altTreeBox;
        o.forward = bz_Phys_ForwardExtent();
        o.backward = bz_Phys_BackwardExtent();
        return o;
    }
};

MoveOutcome FreshMove(RingBody &r, const MoveSetUp &u)
{
    const bool was = bz_Phys_KeepMoves(false);
    const MoveOutcome o = r.Move(u);
    bz_Phys_KeepMoves(was);
    return o;
}

// A body moved once and then again, each time from a fresh current transform, takes its kept
// move when nothing the move reads changed, and ends where a fresh move takes it, bit for bit.
// With any one input changed after the first move it takes no kept move, and ends where a fresh
// move of the changed inputs takes it, which differs from the unchanged one. The current
// transform, which the move starts over, changes nothing, even when it is not orthonormal.
TEST(KeptMoveTest, KeptMovesAreTakenOnlyFromTheSameInputs)
{
    const std::pair<const char *, std::function<void(MoveSetUp &)>> changes[] = {
        {"none", [](MoveSetUp &) {}},
        {"current", [](MoveSetUp &u) { u.current.row[3].x += 1.0f; }},
        {"current skewed", [](MoveSetUp &u) { u.current.row[0].x *= 2.0f; }},
        {"start rotation", [](MoveSetUp &u) { u.start.row[0].y += 0.001f; }},
        {"start x", [](MoveSetUp &u) { u.start.row[3].x += 0.01f; }},
        {"start z", [](MoveSetUp &u) { u.start.row[3].z += 0.01f; }},
        {"v.x", [](MoveSetUp &u) { u.linear.x *= 1.01f; }},
        {"v.z", [](MoveSetUp &u) { u.linear.z *= 1.01f; }},
        {"w.x", [](MoveSetUp &u) { u.w.x *= 1.001f; }},
        {"w.z", [](MoveSetUp &u) { u.w.z *= 1.001f; }},
        {"centre", [](MoveSetUp &u) { u.centre.y += 0.01f; }},
        {"moment", [](MoveSetUp &u) { u.moments.z *= 1.01f; }},
        {"inverse", [](MoveSetUp &u) { u.inverse.x *= 1.01f; }},
        {"scale", [](MoveSetUp &u) { u.scale *= 1.01f; }},
        {"bounds", [](MoveSetUp &u) { u.bounds.max.y += 0.01f; }},
        {"form", [](MoveSetUp &u) { u.otherForm = true; }},
        {"alternative tree box", [](MoveSetUp &u) { u.flags ^= BZ_PHYS_ALT_TREE_BOX; }},
        {"step", [](MoveSetUp &u) { u.dt *= 1.01f; }},
        {"contact distance", [](MoveSetUp &u) { u.contactDistance *= 2.0f; }},
    };
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), side(-1.0f, 1.0f);
    const bool was = bz_Phys_KeepMoves(true);
    auto r = std::make_unique<RingBody>();
    int slow = 0;
    for (int trial = 0; trial < 40; ++trial)
    {
        MoveSetUp u;
        u.start = pairtest::RandomPlacement(rng, 2.0f);
        u.current = pairtest::RandomPlacement(rng, 2.0f);
        u.linear = V(side(rng), side(rng), side(rng));
        // Every fourth body turns too slowly to be turned (slow turn).
        const float speed = trial % 4 == 0 ? 1e-4f : 3.0f;
        u.w = V(speed * side(rng), speed * side(rng), speed * side(rng));
        u.centre = V(0.1f * side(rng), 0.1f * side(rng), 0.1f * side(rng));
        u.moments = V(0.2f + unit(rng), 0.2f + unit(rng), 0.2f + unit(rng));
        u.scale = 1.0f;
        u.inverse = V(1 / u.moments.x, 1 / u.moments.y, 1 / u.moments.z);
        u.bounds = {V(-0.3f, -0.2f, -0.25f), V(0.3f, 0.2f, 0.25f)};
        u.otherForm = false;
        u.flags = (trial % 2 ? BZ_PHYS_ALT_TREE_BOX : 0u) | (trial % 3 ? BZ_PHYS_SLOW_TURN : 0u);
        u.dt = 0.04f;
        u.contactDistance = 0.01f;
        const MoveOutcome unchanged = FreshMove(*r, u);
        slow += (unchanged.flags & BZ_PHYS_SLOW_TURN) != 0;
        for (const auto &[name, change] : changes)
        {
            MoveSetUp changed = u;
            change(changed);
            const MoveOutcome expected = FreshMove(*r, changed);
            const bool same =
                std::strcmp(name, "none") == 0 || std::strncmp(name, "current", 7) == 0;
            // The slow turn leaves the moments unread; the form's address moves nothing.
            const bool readsIt =
                !(trial % 4 == 0 &&
                  (std::strcmp(name, "moment") == 0 || std::strcmp(name, "inverse") == 0 ||
                   std::strcmp(name, "scale") == 0 || std::strcmp(name, "centre") == 0)) &&
                std::strcmp(name, "form") != 0;
            if (!same && readsIt)
            {
                ASSERT_FALSE(expected == unchanged) << name << " trial " << trial;
            }
            bz_Phys_KeepMoves(true);
            r->Move(u);
            const int64_t before = bz_Phys_KeptMovesTaken();
            EXPECT_TRUE(r->Move(changed) == expected) << name << " trial " << trial;
            if (same)
            {
                EXPECT_TRUE(expected == unchanged) << name << " trial " << trial;
            }
            EXPECT_EQ(bz_Phys_KeptMovesTaken() - before, same ? 1 : 0)
                << name << " trial " << trial;
        }
    }
    bz_Phys_KeepMoves(was);
    // Both turned and slow bodies came up.
    EXPECT_GT(slow, 5);
    EXPECT_LT(slow, 35);
}

// A body with a child and a body without a current transform of its own (which moves its start
// pose) are moved afresh at every move.
TEST(KeptMoveTest, OnlyFreeBodiesKeepTheirMoves)
{
    const bool was = bz_Phys_KeepMoves(true);
    BZDObject parent = {}, child = {}, bare = {};
    bzM34 parentMatrix, childMatrix;
    bzForm form = {};
    form.bounds = {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)};
    for (BZDObject *b : {&parent, &child, &bare})
    {
        bz_M34_SetIdentity(&b->startTransform);
        b->inertiaScale = 1.0f;
        b->principalMoments = V(1, 1, 1);
        b->inversePrincipalMoments = V(1, 1, 1);
        b->linearVelocity = V(0.5f, 0, 0);
        b->form = &form;
    }
    bz_M34_SetIdentity(&parentMatrix);
    bz_M34_SetIdentity(&childMatrix);
    parent.transform = &parentMatrix;
    parent.firstChild = &child;
    child.transform = &childMatrix;
    child.parent = &parent;
    parent.ring = &bare;
    bare.ring = &parent;
    const float dt = bzgPhysSettings.timeStep;
    const int64_t before = bz_Phys_KeptMovesTaken();
    for (int k = 0; k < 3; ++k)
    {
        bz_Phys_PostSolveRing(&parent);
        // The body without a transform of its own moves its start pose.
        EXPECT_FLOAT_EQ(bare.startTransform.row[3].x, 0.5f * dt * float(k + 1));
    }
    EXPECT_EQ(bz_Phys_KeptMovesTaken(), before);
    EXPECT_FLOAT_EQ(parentMatrix.row[3].x, 0.5f * dt);
    EXPECT_FLOAT_EQ(childMatrix.row[3].x, 0.5f * dt);
    bz_Phys_KeepMoves(was);
}

class KeptMovePileTest : public realworld::ScenarioTest<>
{
};

// The bench pile of 40 boxes falling onto the floor runs the same, bit for bit, with kept moves
// as without, and takes kept moves.
TEST_F(KeptMovePileTest, PileRunsTheSameWithKeptMoves)
{
    struct Run
    {
        std::vector<bzM34> poses;
        std::vector<bzV3> speeds;
        int64_t taken;
    };
    auto run = [](bool keep)
    {
        const bool was = bz_Phys_KeepMoves(keep);
        realworld::Ground ground;
        auto solids = std::make_unique<realworld::Solid[]>(40);
        std::vector<physworld::Body *> list;
        std::vector<std::unique_ptr<physworld::ForgetBounces>> forget;
        for (int i = 0; i < 40; ++i)
        {
            realworld::Solid &s = solids[i];
            s.Box(ground, 1.0f, 0.5f,
                  V(0.55f * (i % 4) + 0.05f * ((i / 4) % 2), 0.5f + 0.6f * (i / 4),
                    0.1f * ((i / 2) % 3)));
            list.push_back(&s.body);
            forget.emplace_back(new physworld::ForgetBounces{s.b()});
        }
        BZDObject *head = physworld::Link(list);
        const int64_t before = bz_Phys_KeptMovesTaken();
        Run out;
        for (int step = 0; step < 60; ++step)
        {
            physworld::Frame(&head, 10.0f);
            for (int i = 0; i < 40; ++i)
            {
                out.poses.push_back(solids[i].body.m);
                out.speeds.push_back(solids[i].b()->linearVelocity);
                out.speeds.push_back(solids[i].b()->angularVelocity);
            }
        }
        out.taken = bz_Phys_KeptMovesTaken() - before;
        bz_Phys_KeepMoves(was);
        return out;
    };
    const Run fresh = run(false);
    const Run kept = run(true);
    EXPECT_EQ(fresh.taken, 0);
    EXPECT_GT(kept.taken, 100);
    ASSERT_EQ(fresh.poses.size(), kept.poses.size());
    EXPECT_EQ(
        std::memcmp(fresh.poses.data(), kept.poses.data(), fresh.poses.size() * sizeof(bzM34)), 0);
    EXPECT_EQ(
        std::memcmp(fresh.speeds.data(), kept.speeds.data(), fresh.speeds.size() * sizeof(bzV3)),
        0);
}
} // namespace
