// The physics step with scripted contact rows: preparation, sort and iteration order, the end
// of a tree's iterations, the stuck-tree fallback, pair call backs, joint weakness, the step
// call back's scaling, bodies added during a step and bad bodies; and the jointed reference
// scenarios that need no collision: free fall, a pendulum, a hinge and a breaking joint.
#include "core/Error.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyLinks.h"
#include "physics/constraints/BodyWeld.h"
#include "physics/step/StepState.h"
#include "physics/step/BodyPrepare.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/step/ContactGather.h"
#include "physics/body/Joint.h"
#include "physics/constraints/JointLimits.h"
#include "physics/constraints/JointWeakness.h"
#include "physics/constraints/JointedObjectSolve.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/PhysStep.h"
#include "physics/step/TreeRecord.h"
#include "physics/constraints/TreeFactor.h"
#include "physics/constraints/TreeStep.h"
#include "physics/step/TreeSolve.h"
#include "physics/body/Substance.h"

#include "PhysRealWorld.h"
#include "PhysStepWorld.h"
#include "WorldCollisionFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
using namespace physworld;

std::vector<int32_t> gErrors;

void RecordError(int32_t code, const char *)
{
    gErrors.push_back(code);
}

// The iteration counter and the running switch, which tests that drive the step's passes by hand
// set themselves. Those passes take the fixture's own step record, so nothing of one test's solves
// reaches the next.
void ClearTreeSolveState()
{
    bz_Phys_SetIteration(0);
    bz_Phys_SetStepping(0);
}

class PhysStepTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ClearTreeSolveState();
        GameSettings();
        bz_Phys_ResetServices();
        bz_Phys_SetCollisionProvider(nullptr);
        bz_Substance_RegisterBuiltIns();
        gErrors.clear();
        bz_Phys_SetErrorHook(RecordError);
        ASSERT_EQ(bz_PhysMem_Reserve(), 0);
    }
    void TearDown() override
    {
        ClearTreeSolveState();
        bz_PhysMem_Release();
        bz_Phys_SetErrorHook(nullptr);
        bz_Phys_SetCollisionProvider(nullptr);
        bz_Phys_ResetServices();
        bz_Phys_ResetSettings();
    }
    // The step record handed to the passes a test drives by hand.
    bzPhysStepState step;
};

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// ---------------------------------------------------------------------------------------------
// Free fall: the position follows semi-implicit Euler (v += g dt, then x += v dt) exactly as
// the same float arithmetic gives it.

TEST_F(PhysStepTest, FreeFallMatchesSemiImplicitEulerToFloatPrecision)
{
    Body box;
    box.Box("box", 2.0f, V(1, 1, 1), V(0.5f, 100.0f, -2.0f));
    box.b.linearVelocity = V(1.5f, 3.0f, 0.0f);
    BZDObject *head = Link({&box});
    float x = 0.5f, y = 100.0f, vx = 1.5f, vy = 3.0f;
    const float dt = 0.04f, g = 10.0f;
    for (int step = 0; step < 100; ++step)
    {
        Frame(&head, g);
        vy -= g * dt;
        x += dt * vx;
        y += dt * vy;
        ASSERT_FLOAT_EQ(box.Position().x, x) << "step " << step;
        ASSERT_FLOAT_EQ(box.Position().y, y) << "step " << step;
        ASSERT_FLOAT_EQ(box.b.linearVelocity.y, vy) << "step " << step;
    }
    // The start-of-step copy follows the moved body and the switch is down again.
    EXPECT_FLOAT_EQ(box.b.startTransform.row[3].y, y);
    EXPECT_EQ(bz_Phys_IsStepping(), 0);
    EXPECT_TRUE(gErrors.empty());
}

// ---------------------------------------------------------------------------------------------
// Preparation, sort and iteration order.

TEST_F(PhysStepTest, TheListIsSortedByXAndEachTreeIteratesInThatOrderUntilItFindsNoRows)
{
    Body a, b, c;
    a.Box("a", 1, V(1, 1, 1), V(30, 5, 0));
    b.Box("b", 1, V(1, 1, 1), V(10, 5, 0));
    c.Box("c", 1, V(1, 1, 1), V(20, 5, 0));
    c.b.linearVelocity = V(0, -1, 0);
    BZDObject *head = Link({&a, &b, &c});
    Script script;
    script.Name(a);
    script.Name(b);
    script.Name(c);
    // c rests on the world with one row in its first iteration.
    script.entries.push_back({&c.b, nullptr, {WorldRow(&c.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    bz_Phys_Step(&head, nullptr);

    // Sorted by x, with both links rebuilt.
    ASSERT_EQ(head, &b.b);
    EXPECT_EQ(b.b.nextSibling, &c.b);
    EXPECT_EQ(c.b.nextSibling, &a.b);
    EXPECT_EQ(a.b.nextSibling, nullptr);
    EXPECT_EQ(b.b.rootList, nullptr);
    EXPECT_EQ(c.b.rootList, &b.b);
    EXPECT_EQ(a.b.rootList, &c.b);
    // Prepared: inverses taken, the ring holds the body alone.
    EXPECT_FLOAT_EQ(a.b.inverseMass, 1.0f);
    EXPECT_FLOAT_EQ(a.b.inversePrincipalMoments.x, 6.0f);
    EXPECT_EQ(a.b.ring, &a.b);
    // b: one iteration without rows; c: a solve, then a gathering again after each solve that
    // changed its speed by more than four contact speed tolerances (0.1 m/s; the first one did:
    // its row pushed c, which fell at 1 m/s), at most the step's budget of gatherings again, then
    // an iteration that finds nothing new; a: one iteration. Each tree's iterations follow on.
    ASSERT_GE(script.log.size(), 4u);
    EXPECT_LE(script.log.size(), 3u + BZ_PHYS_REGATHER_BUDGET);
    EXPECT_EQ(script.log.front(), "W:b");
    EXPECT_EQ(script.log.back(), "W:a");
    const size_t last = script.log.size() - 1;
    for (size_t i = 1; i < last; ++i)
    {
        EXPECT_EQ(script.log[i], "W:c") << i;
        EXPECT_EQ(script.iterations[i], uint16_t(1 + i)) << i;
    }
    EXPECT_EQ(script.iterations.front(), 1);
    EXPECT_EQ(script.iterations.back(), uint16_t(script.iterations[last - 1] + 2));
    // The row pushed c up.
    EXPECT_GT(c.b.linearVelocity.y, -1.0f);
}

// The sort of the world list: ascending x, equal keys in their old order, the previous links
// rebuilt to match the next links.
TEST_F(PhysStepTest, SortingTheListKeepsEqualKeysInTheirOrderAndRebuildsThePreviousLinks)
{
    struct Case
    {
        std::vector<float> xs;
        std::vector<int> sorted; // indices into xs
    };
    const Case cases[] = {
        {{3, 1, 2, 1, 3, 0}, {5, 1, 3, 2, 0, 4}},
        {{1, 2, 3}, {0, 1, 2}},
        {{3, 2, 1}, {2, 1, 0}},
        {{2, 2, 2, 2}, {0, 1, 2, 3}},
        {{-1}, {0}},
    };
    for (const Case &k : cases)
    {
        std::vector<std::unique_ptr<Body>> bodies;
        std::vector<Body *> list;
        for (float x : k.xs)
        {
            bodies.push_back(std::make_unique<Body>());
            bodies.back()->Box("b", 1, V(1, 1, 1), V(x, 7, 0));
            list.push_back(bodies.back().get());
        }
        BZDObject *head = Link(list);
        // Stale previous links must not survive.
        for (Body *b : list)
            b->b.rootList = &list[0]->b;
        PhysBody_SortList(&head);
        BZDObject *previous = nullptr;
        BZDObject *b = head;
        for (size_t i = 0; i < k.sorted.size(); ++i, b = b->nextSibling)
        {
            ASSERT_EQ(b, &bodies[k.sorted[i]]->b) << "place " << i;
            EXPECT_EQ(b->rootList, previous) << "place " << i;
            previous = b;
        }
        EXPECT_EQ(b, nullptr);
    }
    BZDObject *empty = nullptr;
    PhysBody_SortList(&empty);
    EXPECT_EQ(empty, nullptr);
}

// A body whose newly found row had no room in the row buffer is due to gather again; the
// impulses that reach it in the same iteration (its hold row gives back what it carried, and the
// solve pushes it again) must not count as that gathering. Ring a-b, the iteration after a
// finished solve of 60 rows, all of b: as b finds a new world row, b's 60 rows come back as hold
// rows and fill the buffer, b's new row is dropped, and b looks for it again in the next
// iteration (a, which found nothing, does not).
TEST_F(PhysStepTest, ABodyWhoseRowFoundNoRoomStillGathersAfterImpulsesReachIt)
{
    Body a, b;
    a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
    b.Box("b", 1, V(1, 1, 1), V(5, 0.5f, 0));
    Script script;
    script.Name(a);
    script.Name(b);
    const bzPhysRow floorB = WorldRow(&b.b, V(0, -0.5f, 0), V(0, 1, 0));
    script.entries.push_back({&b.b, nullptr, {floorB}});
    bz_Phys_SetStepping(1);
    ASSERT_EQ(bz_Phys_PrepareBody(&a.b), 0);
    ASSERT_EQ(bz_Phys_PrepareBody(&b.b), 0);
    a.b.ring = &b.b;
    b.b.ring = &a.b;
    a.b.solveGroup = b.b.solveGroup = 1;
    a.b.linearVelocity = b.b.linearVelocity = V(0, -0.4f, 0);
    a.b.localLinearVelocity = b.b.localLinearVelocity = V(0, -0.4f, 0);

    std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
    for (int32_t i = 0; i + 1 < BZ_PHYS_CONTACT_ARRAY; ++i)
    {
        in[i] =
            WorldRow(&b.b, V(i % 2 ? 0.5f : -0.5f, -0.5f, (i / 2) % 2 ? 0.5f : -0.5f), V(0, 1, 0));
        in[i].value = 0.1f;
    }
    in[BZ_PHYS_CONTACT_ARRAY - 1] = floorB;
    in[BZ_PHYS_CONTACT_ARRAY - 1].value = 0.4f;

    bz_Phys_SetIteration(2);
    bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), BZ_PHYS_CONTACT_ARRAY);
    const std::vector<std::string> first = {"W:a", "W:b"};
    ASSERT_EQ(script.log, first);
    EXPECT_EQ(b.b.gatherStamp, 0) << "b is still due";
    EXPECT_NE(a.b.gatherStamp, 0) << "a found everything it had";

    bz_Phys_SetIteration(3);
    bz_Phys_SolveTree(step, nullptr, &a.b, out.data(), in.data(), 0);
    const std::vector<std::string> second = {"W:a", "W:b", "W:b"};
    EXPECT_EQ(script.log, second);
    const std::vector<uint16_t> iterations = {2, 2, 3};
    EXPECT_EQ(script.iterations, iterations);
    EXPECT_TRUE(Finite(a.b.linearVelocity) && Finite(b.b.linearVelocity));
    bz_Phys_SetIteration(0);
    bz_Phys_SetStepping(0);
}

// A ring whose first bodies fill the rows in every gathering must still reach its last body
// within the tree's iterations. Ring a-b-c on the floor, each falling at 0.4 m/s: a and b find
// 28 floor rows each (56, all the room the gathering has) and are due again before every
// iteration, as bodies whose speed the solve keeps changing are; c finds one floor row. Gathered
// in ring order alone, c would never be reached and would fall on into the floor.
TEST_F(PhysStepTest, ABodyLateInARingWhoseFirstBodiesFillTheRowsEveryTimeStillGathers)
{
    Body a, b, c;
    a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
    b.Box("b", 1, V(1, 1, 1), V(5, 0.5f, 0));
    c.Box("c", 1, V(1, 1, 1), V(10, 0.5f, 0));
    Script script;
    script.Name(a);
    script.Name(b);
    script.Name(c);
    for (Body *body : {&a, &b})
    {
        std::vector<bzPhysRow> floor;
        for (int32_t i = 0; i < 28; ++i)
            floor.push_back(WorldRow(
                &body->b, V(-0.45f + 0.15f * (i % 7), -0.5f, -0.45f + 0.3f * (i / 7)), V(0, 1, 0)));
        script.entries.push_back({&body->b, nullptr, floor});
    }
    script.entries.push_back({&c.b, nullptr, {WorldRow(&c.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    bz_Phys_SetStepping(1);
    bz_Phys_SetStepNumber(bz_Phys_StepNumber() + 1);
    for (Body *body : {&a, &b, &c})
    {
        ASSERT_EQ(bz_Phys_PrepareBody(&body->b), 0);
        body->b.solveGroup = 1;
        body->b.linearVelocity = body->b.localLinearVelocity = V(0, -0.4f, 0);
    }
    a.b.ring = &b.b;
    b.b.ring = &c.b;
    c.b.ring = &a.b;

    std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
    for (int32_t iteration = 1; iteration < BZ_PHYS_MAX_ITERATIONS; ++iteration)
    {
        bz_Phys_StampForGathering(step, &a.b);
        bz_Phys_StampForGathering(step, &b.b);
        bz_Phys_SetIteration(static_cast<uint16_t>(iteration));
        bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), 0);
    }
    EXPECT_GE(std::count(script.log.begin(), script.log.end(), "W:c"), 1) << "c never gathered";
    // Its floor row took away most of its 0.4 m/s into the floor (without it, all of it stays).
    EXPECT_GT(c.b.linearVelocity.y, -0.5f * 0.4f);
    bz_Phys_SetIteration(0);
    bz_Phys_SetStepping(0);
}

// After a finished solve, the rows found in the next iteration come with the last solve's rows
// of the bodies they name, as hold rows; the last solve's rows of the other bodies of the ring
// do not come back. Ring a-b-c, three boxes far apart, each on one floor row that carried 0.2 in
// the last solve; the table scripts what the gathering finds.
TEST_F(PhysStepTest, NewRowsBringBackTheLastSolvesRowsOfTheBodiesTheyNameAlone)
{
    struct Case
    {
        const char *name;
        const char *finder;            // the body whose gathering finds the new row ("" for none)
        const char *partner;           // its second body ("" for a world row)
        int32_t result;                // the iteration's result: held rows plus the new row
        std::vector<std::string> held; // the bodies of the hold rows, in order
    };
    const std::vector<Case> cases = {
        {"a world row of b", "b", "", 2, {"b"}},
        {"a world row of c", "c", "", 2, {"c"}},
        {"a row between a and c", "a", "c", 3, {"a", "c"}},
        {"nothing new", "", "", 0, {}},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a, b, c;
        a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
        b.Box("b", 1, V(1, 1, 1), V(5, 0.5f, 0));
        c.Box("c", 1, V(1, 1, 1), V(10, 0.5f, 0));
        Body *const bodies[3] = {&a, &b, &c};
        auto named = [&](const std::string &n) -> BZDObject *
        { return n.empty() ? nullptr : &bodies[n[0] - 'a']->b; };
        Script script;
        for (Body *body : bodies)
            script.Name(*body);
        if (BZDObject *finder = named(k.finder))
        {
            BZDObject *partner = named(k.partner);
            const bzPhysRow row = partner ? PairRow(finder, partner, V(0.5f, 0, 0), V(-1, 0, 0),
                                                    V(-0.5f, 0, 0), V(-1, 0, 0))
                                          : WorldRow(finder, V(0.5f, -0.5f, 0.5f), V(0, 1, 0));
            script.entries.push_back({finder, nullptr, {row}});
        }
        bz_Phys_SetStepping(1);
        std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
        for (int32_t i = 0; i < 3; ++i)
        {
            BZDObject *body = &bodies[i]->b;
            ASSERT_EQ(bz_Phys_PrepareBody(body), 0);
            body->ring = &bodies[(i + 1) % 3]->b;
            body->solveGroup = 1;
            body->linearVelocity = body->localLinearVelocity = V(0, -0.4f, 0);
            in[i] = WorldRow(body, V(-0.5f, -0.5f, -0.5f), V(0, 1, 0));
            in[i].value = 0.2f;
        }
        bz_Phys_SetIteration(2);
        const int32_t result = bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), 3);
        EXPECT_EQ(result, k.result);
        std::vector<std::string> held;
        for (int32_t i = 0; i < (result > 0 ? result : 0); ++i)
        {
            if ((out[i].type & ~BZ_ROW_OFF) == BZ_ROW_TARGET)
                held.push_back(script.Name(out[i].bodyA));
        }
        EXPECT_EQ(held, k.held);
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
    }
}

// Bodies a and b, named to the script, prepared in a step as one ring of one solve group, both
// gathered in the last iteration. False when either cannot be prepared.
bool GatheredPair(Body &a, Body &b, Script &script)
{
    script.Name(a);
    script.Name(b);
    bz_Phys_SetStepping(1);
    if (bz_Phys_PrepareBody(&a.b) != 0 || bz_Phys_PrepareBody(&b.b) != 0)
        return false;
    a.b.ring = &b.b;
    b.b.ring = &a.b;
    a.b.solveGroup = b.b.solveGroup = 1;
    a.b.gatherStamp = b.b.gatherStamp = 1;
    return true;
}

// The body contacts of one ring body: its tree against each candidate near it (boxes apart are
// never tested), then the pairs inside its own tree, where a parent is never tested with its own
// child. A candidate whose pair gave rows joins the body's ring.
TEST_F(PhysStepTest,
       RingBodyContactsTestTheTreeAgainstItsNeighboursAndItselfButNoParentWithItsChild)
{
    // r <- k <- g, o over r and k, its box well clear of g's below r, far away along x.
    Body r, k, g, o, far;
    r.Box("r", 1, V(1, 1, 1), V(0, 2, 0));
    k.Box("k", 1, V(1, 1, 1), V(0.6f, 2, 0));
    g.Box("g", 1, V(1, 1, 1), V(0, 1.1f, 0));
    o.Box("o", 1, V(1, 1, 1), V(0.3f, 2.9f, 0));
    far.Box("far", 1, V(1, 1, 1), V(9, 2, 0));
    BZDJoint jk = {}, jg = {};
    jk.kind = jg.kind = 0x0003;
    jk.parentAnchor = V(0.3f, 0, 0);
    jk.childAnchor = V(-0.3f, 0, 0);
    jg.parentAnchor = V(-0.3f, -0.45f, 0);
    jg.childAnchor = V(0.3f, 0.45f, 0);
    k.b.parentJoint = &jk;
    g.b.parentJoint = &jg;
    bz_Body_AttachChild(&k.b, &r.b);
    bz_Body_AttachChild(&g.b, &k.b);
    BZDObject *head = Link({&far, &o, &r});
    Script script;
    for (Body *b : {&r, &k, &g, &o, &far})
        script.Name(*b);
    script.entries.push_back(
        {&k.b,
         &o.b,
         {PairRow(&k.b, &o.b, V(0, 0.5f, 0), V(0, -1, 0), V(0, -0.5f, 0), V(0, 1, 0))}});
    bz_Phys_ResetExtents();
    bz_Phys_SetStepping(1);
    for (BZDObject *b = head; b; b = b->nextSibling)
        ASSERT_EQ(bz_Phys_PrepareBody(b), 0);
    PhysBody_SortList(&head);
    ASSERT_EQ(head, &r.b);
    bz_Phys_SetIteration(1);
    std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);

    // Rows gathered up to the limit: nothing is tested.
    EXPECT_EQ(bz_Phys_RingBodyContacts(step, nullptr, &r.b, rows.data(), 56), 56);
    EXPECT_TRUE(script.log.empty());
    // A body that takes no body contacts tests no pair, not even inside its tree.
    r.b.physicsFlags |= BZ_PHYS_NO_BODY_CONTACT;
    EXPECT_EQ(bz_Phys_RingBodyContacts(step, nullptr, &r.b, rows.data(), 0), 0);
    EXPECT_TRUE(script.log.empty());
    r.b.physicsFlags &= ~BZ_PHYS_NO_BODY_CONTACT;

    EXPECT_EQ(bz_Phys_RingBodyContacts(step, nullptr, &r.b, rows.data(), 0), 1);
    const std::vector<std::string> tested = {"P:r,o", "P:k,o", "P:r,g"};
    EXPECT_EQ(script.log, tested);
    EXPECT_EQ(rows[0].bodyA, &k.b);
    EXPECT_EQ(rows[0].bodyB, &o.b);
    EXPECT_EQ(r.b.ring, &o.b) << "o joined r's ring";
    EXPECT_EQ(o.b.ring, &r.b);
    EXPECT_NE(o.b.solveGroup, 0);
    EXPECT_EQ(o.b.solveGroup, r.b.solveGroup);
    bz_Phys_SetStepping(0);
}

// Proximity rows: two bodies with proximity radii whose centres, where the bodies are now, lie
// closer than the sum of the radii get a row of kind 5 that pushes along the line between their
// start-of-step centres (expressed in each body's frame); both get the proximity bit, the
// candidate joins the body's ring. Centres farther apart than the radii give no row.
TEST_F(PhysStepTest, ProximityRowsPushAlongTheLineBetweenTheStartOfStepCentres)
{
    struct Case
    {
        bzV3 nowB; // b's centre where it is now; it started at (1, 0, 0), a stays at the origin
        bool row;
    };
    const Case cases[] = {{V(0.6f, 0.8f, 0), true}, {V(2.5f, 0, 0), false}};
    for (const Case &k : cases)
    {
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", 1, V(1, 1, 1), V(1, 0, 0));
        a.b.proximityRadius = b.b.proximityRadius = 1.0f;
        BZDObject *head = Link({&a, &b});
        bz_Phys_ResetExtents();
        bz_Phys_SetStepping(1);
        for (BZDObject *p = head; p; p = p->nextSibling)
            ASSERT_EQ(bz_Phys_PrepareBody(p), 0);
        PhysBody_SortList(&head);
        bz_Phys_SetIteration(1);
        // b has moved in the step: its current transform is no longer its start.
        b.m.row[3] = k.nowB;
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        const int32_t n = bz_Phys_RingBodyContacts(step, nullptr, &a.b, rows.data(), 0);
        bz_Phys_SetStepping(0);
        if (!k.row)
        {
            EXPECT_EQ(n, 0);
            EXPECT_EQ(a.b.contactKind & BZ_PHYS_CONTACT_PROXIMITY, 0);
            continue;
        }
        ASSERT_EQ(n, 1);
        EXPECT_EQ(rows[0].type, BZ_ROW_CONTACT_TURN);
        EXPECT_EQ(rows[0].bodyA, &a.b);
        EXPECT_EQ(rows[0].bodyB, &b.b);
        for (const bzV3 &dir : {rows[0].nA, rows[0].nB})
        {
            EXPECT_NEAR(dir.x, 1.0f, 1e-6f);
            EXPECT_NEAR(dir.y, 0.0f, 1e-6f);
            EXPECT_NEAR(dir.z, 0.0f, 1e-6f);
        }
        EXPECT_NE(a.b.contactKind & BZ_PHYS_CONTACT_PROXIMITY, 0);
        EXPECT_NE(b.b.contactKind & BZ_PHYS_CONTACT_PROXIMITY, 0);
        EXPECT_EQ(a.b.ring, &b.b);
    }
}

// A body pushed by another gathers its contacts again: after its first push in the step; after
// any solve that changed its speed by more than four contact speed tolerances (4 T = 0.1 m/s);
// and, after a second push that changed it less, when it has rested on the world in this step
// and the solve held none of its world rows. All within the step's budget of gatherings again,
// but for a change that drives the body into the world: a body resting on the world moved by
// more than 4 T in a solve that held none of its world rows, or turned by more than 4 T at a
// corner into the face of a world row of the solve. Spent budget or not, it finds its world
// contacts again; else nothing holds it up in the solves that follow, and the step ends with it
// inside the world (a floor box that the boxes landing on it push down after its budget is
// spent sinks centimetres into the floor).
// Box b falls onto box a (a row between them, from the last iteration); neither gathers in this
// iteration. At 2 m/s the row takes a share of b's approach: a 1 kg box on a 1 kg box that no
// row holds changes its speed by far more than 4 T; at 0.02 m/s by less, however the approach
// is shared. Landing on a's top a quarter across from its middle, with a's world row under the
// bottom edge on the other side, b turns a about that row: by far more than 4 T at the bottom
// edge below b.
TEST_F(PhysStepTest, APushedBodyGathersAgainWithinTheStepsBudget)
{
    struct Case
    {
        const char *name;
        uint8_t kind;      // a's contact kinds in this step
        uint8_t gathered;  // a's gatherings again in this step
        bool worldRow;     // a's world row in the solve
        float fall;        // b's speed towards a
        float pairX;       // the pair row's x on a's top
        float worldX;      // the x of a's world row under it
        bool gathersAgain; // a is due to gather after the solve
    };
    const uint8_t world = BZ_PHYS_CONTACT_WORLD, spent = BZ_PHYS_REGATHER_BUDGET;
    const Case cases[] = {
        {"first push", 0, 0, false, 0.02f, 0.0f, 0.0f, true},
        {"its speed changed", 0, 1, false, 2.0f, 0.0f, 0.0f, true},
        {"its speed changed, the budget spent", 0, spent, false, 2.0f, 0.0f, 0.0f, false},
        {"on the world, no world row in the solve", world, 1, false, 0.02f, 0.0f, 0.0f, true},
        {"its world row in the solve", world, 1, true, 0.02f, 0.0f, 0.0f, false},
        {"never on the world", 0, 1, false, 0.02f, 0.0f, 0.0f, false},
        {"pushed twice already", world, 2, false, 0.02f, 0.0f, 0.0f, false},
        {"on the world, moved, no world row, the budget spent", world, spent, false, 2.0f, 0.0f,
         0.0f, true},
        {"on the world, moved a little, no world row, the budget spent", world, spent, false, 0.02f,
         0.0f, 0.0f, false},
        {"turned into its world row's face", world, 1, true, 2.0f, 0.25f, -0.5f, true},
        {"turned into its world row's face, the budget spent", world, spent, true, 2.0f, 0.25f,
         -0.5f, true},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
        b.Box("b", 1, V(1, 1, 1), V(0, 1.5f, 0));
        Script script;
        ASSERT_TRUE(GatheredPair(a, b, script));
        a.b.contactKind = k.kind;
        a.b.regathered = k.gathered;
        b.b.linearVelocity = b.b.localLinearVelocity = V(0, -k.fall, 0);
        std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
        in[0] =
            PairRow(&b.b, &a.b, V(k.pairX, -0.5f, 0), V(0, 1, 0), V(k.pairX, 0.5f, 0), V(0, 1, 0));
        int32_t n = 1;
        if (k.worldRow)
            in[n++] = WorldRow(&a.b, V(k.worldX, -0.5f, 0), V(0, 1, 0));
        bz_Phys_SetIteration(2);
        // A negative previous result: the rows come back as they are, without hold rows.
        const int32_t result = bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), -n);
        EXPECT_EQ(result, n);
        EXPECT_TRUE(script.log.empty());
        EXPECT_GT(b.b.linearVelocity.y, -k.fall) << "the row pushed b";
        if (k.worldRow)
        {
            EXPECT_GT(out[1].value, 0.0f) << "a's world row held (a row that held nothing sends "
                                             "its body back whatever the budget)";
        }
        EXPECT_EQ(a.b.gatherStamp == 0, k.gathersAgain);
        EXPECT_EQ(b.b.gatherStamp, 0) << "b's first push";
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
    }
}

// A body whose speed a solve changed gathers again in the next iteration; whether that gathering
// asks the world again depends on what the body is and where the change took it. Body b (a 1 kg
// box) comes at a (1 kg, 1 m across, pushed once already in this step) along x at 2 m/s and the
// row between them pushes them apart. A ball turns without moving its surface, so a ball pushed
// along the floor it rests on (the floor row's speed unchanged) meets no world its gathering did
// not see: it tests its pairs alone. A box pushed the same way may tip a corner into the floor,
// and a ball with no world row in the solve knows nothing of the world: these ask it again.
TEST_F(PhysStepTest, ABallWhoseSpeedChangedAlongTheWorldItRestsOnGathersItsPairsAlone)
{
    struct Case
    {
        const char *name;
        bool ball;
        bool floor;     // a's floor row in the solve
        float vb;       // b's speed along x (a rests)
        bool asksWorld; // a's next gathering asks the world
    };
    const Case cases[] = {
        {"ball pushed along the floor", true, true, -2.0f, false},
        {"box pushed along the floor", false, true, -2.0f, true},
        {"ball with no world row in the solve", true, false, -2.0f, true},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        const worldfixture::FormPtr sphere = worldfixture::SphereForm(0.5f);
        ASSERT_TRUE(sphere);
        Body a, b;
        if (k.ball)
        {
            a.Sphere("a", 1, 0.5f, V(0, 0.5f, 0));
            a.form.firstShape = sphere->firstShape;
        }
        else
            a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
        b.Box("b", 1, V(1, 1, 1), V(1, 0.5f, 0));
        Script script;
        ASSERT_TRUE(GatheredPair(a, b, script));
        a.b.regathered = 1; // pushed already: only its change of speed sends it back
        b.b.linearVelocity = b.b.localLinearVelocity = V(k.vb, 0, 0);
        std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
        in[0] = PairRow(&b.b, &a.b, V(-0.5f, 0, 0), V(1, 0, 0), V(0.5f, 0, 0), V(1, 0, 0));
        int32_t n = 1;
        if (k.floor)
            in[n++] = WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0));
        bz_Phys_SetIteration(2);
        const int32_t result = bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), -n);
        EXPECT_EQ(result, n);
        // The row pushed both apart along x, a by more than 4 T.
        EXPECT_GT(b.b.linearVelocity.x, k.vb);
        EXPECT_LT(a.b.linearVelocity.x, -4.0f * bzgPhysSettings.contactSpeedTolerance);
        EXPECT_EQ(a.b.gatherStamp, 0) << "a's speed changed by more than 4 T";
        EXPECT_EQ(b.b.gatherStamp, 0);

        bz_Phys_SetIteration(3);
        script.log.clear();
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        bz_Phys_GatherContacts(step, nullptr, &a.b, rows.data(), 0);
        EXPECT_EQ(a.b.gatherStamp, 3) << "a gathered";
        const auto asked = [&](const char *entry)
        { return std::find(script.log.begin(), script.log.end(), entry) != script.log.end(); };
        EXPECT_EQ(asked("W:a"), k.asksWorld);
        EXPECT_TRUE(asked("W:b")) << "b has no world row in the solve";
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
        a.form.firstShape = nullptr;
    }
}

// Two balls touch at one point. A ball that gathers its pairs alone after a solve that held its
// contact with another ball finds that contact again as it was: the pair is not tested again.
// Ball a rests on the floor (its row in the solve) and b, 1 kg like a, comes at it along x at
// 2 m/s; the row between them pushes a by far more than 4 T along the floor. A box in b's place
// touches a at a point that turning moves: that pair is tested again.
TEST_F(PhysStepTest, ABallGatheringItsPairsAloneSkipsTheBallItsSolveHeldItAgainst)
{
    struct Case
    {
        const char *name;
        bool ballB;
        bool pairTested; // a's next gathering tests the pair of a and b
    };
    const Case cases[] = {
        {"a ball against a ball", true, false},
        {"a ball against a box", false, true},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        const worldfixture::FormPtr sphereA = worldfixture::SphereForm(0.5f);
        const worldfixture::FormPtr sphereB = worldfixture::SphereForm(0.5f);
        ASSERT_TRUE(sphereA && sphereB);
        Body a, b;
        a.Sphere("a", 1, 0.5f, V(0, 0.5f, 0));
        a.form.firstShape = sphereA->firstShape;
        if (k.ballB)
        {
            b.Sphere("b", 1, 0.5f, V(0.99f, 0.5f, 0));
            b.form.firstShape = sphereB->firstShape;
        }
        else
            b.Box("b", 1, V(1, 1, 1), V(0.99f, 0.5f, 0));
        Link({&a, &b});
        Script script;
        ASSERT_TRUE(GatheredPair(a, b, script));
        a.b.regathered = 1;
        b.b.linearVelocity = b.b.localLinearVelocity = V(-2.0f, 0, 0);
        std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
        in[0] = PairRow(&b.b, &a.b, V(-0.5f, 0, 0), V(1, 0, 0), V(0.49f, 0, 0), V(1, 0, 0));
        in[1] = WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0));
        bz_Phys_SetIteration(2);
        EXPECT_EQ(bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), -2), 2);
        EXPECT_LT(a.b.linearVelocity.x, -4.0f * bzgPhysSettings.contactSpeedTolerance);
        EXPECT_GT(out[0].value, 0.0f) << "the pair's row held";

        bz_Phys_SetIteration(3);
        script.log.clear();
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        bz_Phys_GatherContacts(step, nullptr, &a.b, rows.data(), 0);
        const auto asked = [&](const char *entry)
        { return std::find(script.log.begin(), script.log.end(), entry) != script.log.end(); };
        EXPECT_FALSE(asked("W:a")) << "a gathers its pairs alone";
        EXPECT_TRUE(asked("W:b"));
        EXPECT_EQ(asked("P:a,b") || asked("P:b,a"), k.pairTested);
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
        a.form.firstShape = nullptr;
        b.form.firstShape = nullptr;
    }
}

// A ball that a solve stamps to gather its pairs alone gathers everything when it is stamped
// again before the gathering comes, and when the gathering comes an iteration late.
TEST_F(PhysStepTest, APairsOnlyGatheringGivesWayToAWholeOneAndHoldsForTheNextIterationAlone)
{
    struct Case
    {
        const char *name;
        bool stampedAgain;  // a whole stamp follows before the gathering
        uint16_t gathersAt; // the iteration of the gathering (the stamp falls in iteration 2)
        bool asksWorld;
    };
    const Case cases[] = {
        {"pairs alone", false, 3, false},
        {"stamped again", true, 3, true},
        {"gathered an iteration late", false, 4, true},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a;
        a.Sphere("a", 1, 0.5f, V(0, 0.5f, 0));
        Script script;
        script.Name(a);
        bz_Phys_SetStepping(1);
        ASSERT_EQ(bz_Phys_PrepareBody(&a.b), 0);
        a.b.ring = &a.b;
        a.b.solveGroup = 1;
        a.b.gatherStamp = 1;
        bz_Phys_SetIteration(2);
        bz_Phys_StampPairsForGathering(step, &a.b);
        EXPECT_EQ(a.b.gatherStamp, 0);
        if (k.stampedAgain)
            bz_Phys_StampForGathering(step, &a.b);
        bz_Phys_SetIteration(k.gathersAt);
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        bz_Phys_GatherContacts(step, nullptr, &a.b, rows.data(), 0);
        EXPECT_EQ(a.b.gatherStamp, k.gathersAt);
        const bool asked =
            std::find(script.log.begin(), script.log.end(), "W:a") != script.log.end();
        EXPECT_EQ(asked, k.asksWorld);
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
    }
}

TEST_F(PhysStepTest, ASleepingTreeIsNotIteratedAndATreeTakenIntoAnotherRingIsNotSolvedAgain)
{
    // One array: when both bodies of a pair gather, the one at the lower address tests it, and
    // here that is a, whatever the stack's layout.
    Body bodies[3];
    Body &sleeper = bodies[0], &a = bodies[1], &b = bodies[2];
    sleeper.Box("sleeper", 1, V(1, 1, 1), V(-10, 0, 0));
    sleeper.b.asleep = 1;
    a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
    b.Box("b", 1, V(1, 1, 1), V(0.9f, 0, 0));
    BZDObject *head = Link({&sleeper, &a, &b});
    Script script;
    script.Name(sleeper);
    script.Name(a);
    script.Name(b);
    // The row joins a's right face to b's left face: the boxes overlap by 0.1 m.
    script.entries.push_back(
        {&a.b,
         &b.b,
         {PairRow(&a.b, &b.b, V(0.5f, 0, 0), V(-1, 0, 0), V(-0.5f, 0, 0), V(-1, 0, 0))}});
    bz_Phys_Step(&head, nullptr);
    // a gathers first (world, then its pair with b); b joins a's ring, gathers in a's ring and
    // is not iterated as a root of its own. The pair's row pushed both, so both gather once more
    // in the next iteration, where a, at the lower address, tests the pair.
    const std::vector<std::string> order = {"W:a", "P:a,b", "W:b", "W:a", "P:a,b", "W:b"};
    EXPECT_EQ(script.log, order);
    EXPECT_NE(a.b.solveGroup, 0);
    EXPECT_EQ(a.b.solveGroup, b.b.solveGroup);
    EXPECT_EQ(sleeper.b.asleep, 1);
}

// Resting contacts settle for every body of the list: a sleeping body spun past the limit has
// its spin brought down to the limit's 0.8 like an awake one, and still sleeps.
TEST_F(PhysStepTest, ASleepingBodySpunPastTheLimitIsSettledAndStaysAsleep)
{
    const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
    Body a;
    a.Box("a", 1, V(1, 1, 1), V(0, 10, 0));
    a.b.asleep = 1;
    a.b.angularVelocity = V(0.0f, 0.0f, 2.0f * L);
    BZDObject *head = Link({&a});
    bz_Phys_Step(&head, nullptr);
    EXPECT_NEAR(bz_V3_Length(&a.b.angularVelocity), 0.8f * L, 0.01f * L);
    EXPECT_EQ(a.b.asleep, 1);
    EXPECT_FLOAT_EQ(a.b.startTransform.row[3].y, 10.0f);
    EXPECT_TRUE(gErrors.empty());
}

// ---------------------------------------------------------------------------------------------
// The stuck-tree fallback: a tree still gathering rows after 50 iterations.

struct AlwaysScale
{
    static inline int calls = 0;
    static void Fn(bzPhysRow *, int32_t count)
    {
        ++calls;
        std::vector<int32_t> all;
        for (int32_t i = 0; i < count; ++i)
            all.push_back(i);
        SumIndexedScale(1e-6f, all.data(), count);
    }
};

TEST_F(PhysStepTest, ATreeStillGatheringAfterFiftyIterationsMarksTheLighterBodyYielded)
{
    struct Case
    {
        float massA, massB;
        bool aYields;
    };
    for (const Case &k : {Case{1.0f, 3.0f, true}, Case{3.0f, 1.0f, false}, Case{2.0f, 2.0f, false}})
    {
        Body a, b;
        a.Box("a", k.massA, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", k.massB, V(1, 1, 1), V(0.9f, 0, 0));
        a.b.linearVelocity = V(1, 0, 0);
        BZDObject *head = Link({&a, &b});
        Script script;
        script.entries.push_back(
            {&a.b,
             &b.b,
             {PairRow(&a.b, &b.b, V(0.5f, 0, 0), V(-1, 0, 0), V(-0.4f, 0, 0), V(-1, 0, 0))}});
        AlwaysScale::calls = 0;
        bzPhysStepCallBack cb = {AlwaysScale::Fn};
        bz_Phys_Step(&head, &cb);
        EXPECT_EQ(AlwaysScale::calls, BZ_PHYS_MAX_ITERATIONS);
        const uint32_t yielded = BZ_PHYS_YIELDED | BZ_PHYS_YIELD_MARK;
        BZDObject *lighter = k.aYields ? &a.b : &b.b;
        BZDObject *other = k.aYields ? &b.b : &a.b;
        EXPECT_EQ(lighter->physicsFlags & yielded, yielded) << k.massA << " " << k.massB;
        EXPECT_EQ(other->physicsFlags & yielded, 0u) << k.massA << " " << k.massB;
        EXPECT_EQ(a.b.stuck, 0);
    }
}

TEST_F(PhysStepTest, ABodyStuckOnTheWorldAfterFiftyIterationsGetsTheStuckByte)
{
    Body a;
    a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
    a.b.linearVelocity = V(0, -1, 0);
    BZDObject *head = Link({&a});
    Script script;
    script.entries.push_back({&a.b, nullptr, {WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    AlwaysScale::calls = 0;
    bzPhysStepCallBack cb = {AlwaysScale::Fn};
    bz_Phys_Step(&head, &cb);
    EXPECT_EQ(AlwaysScale::calls, BZ_PHYS_MAX_ITERATIONS);
    EXPECT_EQ(a.b.stuck, 1);
    EXPECT_EQ(a.b.physicsFlags & BZ_PHYS_YIELDED, 0u);
}

// ---------------------------------------------------------------------------------------------
// The step call back and SumIndexedScale.

struct ScaleOnce
{
    static inline std::vector<float> seen;
    static inline std::vector<void *> owners;
    static inline float limit = 0.0f;
    static inline int32_t answer = -1;
    static void Fn(bzPhysRow *rows, int32_t count)
    {
        ASSERT_GE(count, 1);
        seen.push_back(rows[0].value);
        owners.push_back(rows[0].bodyA);
        const int32_t index = 0;
        if (seen.size() == 1)
            answer = SumIndexedScale(limit, &index, 1);
    }
};

TEST_F(PhysStepTest, TheStepCallBackScalesTheSolveAndTheRestIsSolvedInAnotherIteration)
{
    Body a;
    a.Box("a", 2.0f, V(1, 1, 1), V(0, 0.5f, 0));
    a.b.linearVelocity = V(0, -0.4f, 0);
    BZDObject *head = Link({&a});
    Script script;
    script.entries.push_back({&a.b, nullptr, {WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    ScaleOnce::seen.clear();
    ScaleOnce::owners.clear();
    ScaleOnce::limit = 0.05f;
    bzPhysStepCallBack cb = {ScaleOnce::Fn};
    // Outside a call back nothing is published.
    const int32_t zero = 0;
    EXPECT_EQ(SumIndexedScale(0.0f, &zero, 1), 0);
    bz_Phys_Step(&head, &cb);

    ASSERT_GE(ScaleOnce::seen.size(), 2u);
    EXPECT_EQ(ScaleOnce::answer, 1);
    // The rows reach the call back in their owners' terms.
    EXPECT_EQ(ScaleOnce::owners[0], &a.owner);
    const float first = ScaleOnce::seen[0];
    ASSERT_GT(first, ScaleOnce::limit);
    EXPECT_FLOAT_EQ(bzgPhysSettings.forceScale, ScaleOnce::limit / first);
    // The first solve was cut to the limit (the 2 kg body's speed changed by limit / 2); the
    // next iterations solved what was left of the approach: the body, which fell at 0.4 m/s,
    // neither approaches the world nor leaves it faster than the contact speed tolerance.
    EXPECT_GT(ScaleOnce::seen[1], 0.0f);
    EXPECT_GT(a.b.linearVelocity.y, -0.4f + (ScaleOnce::limit + ScaleOnce::seen[1]) / 2.0f - 1e-5f);
    EXPECT_NEAR(a.b.linearVelocity.y, 0.0f, bzgPhysSettings.contactSpeedTolerance);
}

// ---------------------------------------------------------------------------------------------
// Pair call backs.

struct PairAnswers
{
    static inline int32_t answer = 10;
    static inline int calls = 0; // with a partner
    static inline int alone = 0; // with none
    static int32_t Fn(void *, void *partner)
    {
        ++(partner ? calls : alone);
        return answer;
    }
};

TEST_F(PhysStepTest, APairCallBackAnsweringOtherValuesRepeatsThePairAtMostTwiceThenCountsAsDefault)
{
    struct Case
    {
        int32_t answer;
        int pairTests;
        bool joined;
        int alone; // calls with no partner: one after each gathering that kept the pair's rows
    };
    // A pair whose row pushed both bodies is gathered once more in the step (10 and 7): the
    // repeats count again in that gathering.
    // The row joins a's right face to b's left face: the boxes overlap by 0.1 m.
    for (const Case &k : {Case{10, 2, true, 2}, Case{11, 1, false, 0}, Case{7, 6, true, 2}})
    {
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", 1, V(1, 1, 1), V(0.9f, 0, 0));
        a.b.mode = BZ_PHYS_MODE_PAIR_CALLBACK;
        a.b.pairCallBack = reinterpret_cast<bzPhysCallBack>(PairAnswers::Fn);
        BZDObject *head = Link({&a, &b});
        Script script;
        script.Name(a);
        script.Name(b);
        script.entries.push_back(
            {&a.b,
             &b.b,
             {PairRow(&a.b, &b.b, V(0.5f, 0, 0), V(-1, 0, 0), V(-0.5f, 0, 0), V(-1, 0, 0))}});
        PairAnswers::answer = k.answer;
        PairAnswers::calls = 0;
        PairAnswers::alone = 0;
        bz_Phys_Step(&head, nullptr);
        int pairTests = 0;
        for (const std::string &s : script.log)
            pairTests += s == "P:a,b";
        EXPECT_EQ(pairTests, k.pairTests) << "answer " << k.answer;
        EXPECT_EQ(PairAnswers::calls, k.pairTests) << "answer " << k.answer;
        EXPECT_EQ(PairAnswers::alone, k.alone) << "answer " << k.answer;
        EXPECT_EQ(a.b.solveGroup != 0 && a.b.solveGroup == b.b.solveGroup, k.joined)
            << "answer " << k.answer;
    }
}

// A body of the pair call-back mode that crosses a joint limit is handled as one that finds a
// world contact: its pair call back is asked with no partner, and on 10 (go on) its top is
// stamped for gathering again. A body of another mode, or one whose limits add no row, is not.
struct LimitPairAnswers
{
    static inline int32_t answer = 10;
    static inline std::vector<std::pair<void *, void *>> calls;
    static int32_t Fn(void *owner, void *partner)
    {
        calls.emplace_back(owner, partner);
        return answer;
    }
};

TEST_F(PhysStepTest, APairCallBackBodyCrossingALimitIsAskedWithNoPartnerAndGathersAgain)
{
    struct Case
    {
        const char *name;
        uint32_t mode;
        float endX; // where the step leaves the body; the world box ends at x = 1
        int32_t answer;
        int calls;
        uint16_t stamp; // the body's gathering stamp after the gathering of iteration 3
    };
    const Case cases[] = {
        {"crossing, answer 10", BZ_PHYS_MODE_PAIR_CALLBACK, 1.5f, 10, 1, 0},
        {"crossing, answer 11 keeps the stamp", BZ_PHYS_MODE_PAIR_CALLBACK, 1.5f, 11, 1, 3},
        {"inside the box", BZ_PHYS_MODE_PAIR_CALLBACK, 0.8f, 10, 0, 3},
        {"a plain body crossing", 0, 1.5f, 10, 0, 3},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a;
        a.Box("a", 1, V(0.2f, 0.2f, 0.2f), V(0.5f, 0, 0));
        a.m.row[3] = V(k.endX, 0, 0);
        bzPhysLimit box = {};
        box.kind = BZ_LIMIT_WORLD_BOX;
        box.vectors[0] = V(-1, -1, -1);
        box.vectors[1] = V(1, 1, 1);
        BZDJoint world = {};
        world.limits = &box;
        a.b.worldJoint = &world;
        a.b.mode = k.mode;
        a.b.pairCallBack = reinterpret_cast<bzPhysCallBack>(LimitPairAnswers::Fn);
        LimitPairAnswers::answer = k.answer;
        LimitPairAnswers::calls.clear();
        bz_Phys_SetIteration(3);
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        const int32_t n = bz_Phys_GatherContacts(step, nullptr, &a.b, rows.data(), 0);
        EXPECT_EQ(n, k.endX > 1.0f ? 1 : 0);
        ASSERT_EQ(static_cast<int>(LimitPairAnswers::calls.size()), k.calls);
        if (k.calls)
        {
            EXPECT_EQ(LimitPairAnswers::calls[0].first, a.b.owner);
            EXPECT_EQ(LimitPairAnswers::calls[0].second, nullptr);
        }
        EXPECT_EQ(a.b.gatherStamp, k.stamp);
        bz_Phys_SetIteration(0);
        a.b.worldJoint = nullptr;
    }
}

// A body's world-contact call back is handed the first free row and no room: it is called only
// while fewer than 56 rows are gathered, so it can never write past the 60-row buffer.
struct WorldContactAnswers
{
    static inline std::vector<void *> calls;
    static int32_t Fn(void *owner, bzPhysRow *firstFree)
    {
        calls.push_back(owner);
        firstFree[0] = bzPhysRow{};
        return 1;
    }
};

TEST_F(PhysStepTest, AWorldContactCallBackIsCalledOnlyBelowFiftySixGatheredRows)
{
    struct Case
    {
        int32_t worldRows; // what the world collision gives the body first
        int calls;
    };
    const Case cases[] = {{0, 1}, {55, 1}, {56, 0}, {57, 0}, {59, 0}};
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.worldRows);
        Body a;
        a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
        a.b.worldContactCallBack = reinterpret_cast<bzPhysCallBack>(WorldContactAnswers::Fn);
        Script script;
        script.Name(a);
        script.entries.push_back(
            {&a.b, nullptr,
             std::vector<bzPhysRow>(k.worldRows, WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0)))});
        WorldContactAnswers::calls.clear();
        bz_Phys_SetIteration(1);
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        const int32_t n = bz_Phys_GatherContacts(step, nullptr, &a.b, rows.data(), 0);
        ASSERT_EQ(static_cast<int>(WorldContactAnswers::calls.size()), k.calls);
        if (k.calls)
        {
            EXPECT_EQ(WorldContactAnswers::calls[0], a.b.owner);
        }
        EXPECT_EQ(n, k.worldRows + k.calls);
        bz_Phys_SetIteration(0);
    }
}

// A body of the pair call-back mode whose walk of its broad-phase candidates added rows is asked
// once more with no partner, after the pair; a body that found no rows, or one of another mode,
// is not.
TEST_F(PhysStepTest, APairCallBackBodyThatFoundOtherBodiesIsAskedWithNoPartnerAfterThePairs)
{
    struct Case
    {
        const char *name;
        uint32_t mode;
        bool touching;
        int calls; // calls of a's call back in the gathering
    };
    const Case cases[] = {
        {"touching", BZ_PHYS_MODE_PAIR_CALLBACK, true, 2},
        {"no rows", BZ_PHYS_MODE_PAIR_CALLBACK, false, 0},
        {"a plain body touching", 0, true, 0},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", 1, V(1, 1, 1), V(0.9f, 0, 0));
        a.b.mode = k.mode;
        a.b.pairCallBack = reinterpret_cast<bzPhysCallBack>(LimitPairAnswers::Fn);
        LimitPairAnswers::answer = 10;
        LimitPairAnswers::calls.clear();
        BZDObject *head = Link({&a, &b});
        Script script;
        if (k.touching)
            script.entries.push_back(
                {&a.b,
                 &b.b,
                 {PairRow(&a.b, &b.b, V(0.5f, 0, 0), V(-1, 0, 0), V(-0.5f, 0, 0), V(-1, 0, 0))}});
        bz_Phys_ResetExtents();
        bz_Phys_SetStepping(1);
        for (BZDObject *p = head; p; p = p->nextSibling)
            ASSERT_EQ(bz_Phys_PrepareBody(p), 0);
        PhysBody_SortList(&head);
        bz_Phys_SetIteration(1);
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        const int32_t n = bz_Phys_RingBodyContacts(step, nullptr, &a.b, rows.data(), 0);
        bz_Phys_SetStepping(0);
        EXPECT_EQ(n, k.touching ? 1 : 0);
        ASSERT_EQ(static_cast<int>(LimitPairAnswers::calls.size()), k.calls);
        if (k.calls)
        {
            EXPECT_EQ(LimitPairAnswers::calls[0].first, a.b.owner);
            EXPECT_EQ(LimitPairAnswers::calls[0].second, b.b.owner);
            EXPECT_EQ(LimitPairAnswers::calls[1].first, a.b.owner);
            EXPECT_EQ(LimitPairAnswers::calls[1].second, nullptr);
        }
    }
}

// Three overlapping unit boxes side by side (x 0, 0.3 and 0.6 in every arrangement), each pair
// with a row that joins them into one ring, stepped once: every pair must be tested once in the
// first iteration. The box numbered lone (none when -1) gathers no contacts with other trees
// and does not stand first.
namespace
{
void ExpectEveryPairOfTheRingTestedOnce(int lone)
{
    const float places[6][3] = {{0.0f, 0.3f, 0.6f}, {0.0f, 0.6f, 0.3f}, {0.3f, 0.0f, 0.6f},
                                {0.3f, 0.6f, 0.0f}, {0.6f, 0.0f, 0.3f}, {0.6f, 0.3f, 0.0f}};
    for (const auto &at : places)
    {
        // A ring begins at its first body in x order: one taking no body contacts takes no
        // others into it there.
        if (lone >= 0 && at[lone] == 0.0f)
            continue;
        Body box[3]; // in one array: their addresses order them 0, 1, 2
        const char *names[3] = {"0", "1", "2"};
        for (int i = 0; i < 3; ++i)
            box[i].Box(names[i], 1, V(1, 1, 1), V(at[i], 5, 0));
        if (lone >= 0)
            box[lone].b.physicsFlags |= BZ_PHYS_NO_BODY_CONTACT;
        BZDObject *head = Link({&box[0], &box[1], &box[2]});
        Script script;
        for (Body &b : box)
            script.Name(b);
        for (int i = 0; i < 3; ++i)
        {
            for (int j = 0; j < 3; ++j)
            {
                if (i == j)
                    continue;
                const float side = at[i] < at[j] ? 1.0f : -1.0f;
                script.entries.push_back(
                    {&box[i].b,
                     &box[j].b,
                     {PairRow(&box[i].b, &box[j].b, V(0.5f * side, 0, 0), V(-side, 0, 0),
                              V(-0.5f * side, 0, 0), V(-side, 0, 0))}});
            }
        }
        bz_Phys_Step(&head, nullptr);
        const std::string arrangement =
            std::to_string(at[0]) + " " + std::to_string(at[1]) + " " + std::to_string(at[2]) +
            (lone >= 0 ? " with box " + std::to_string(lone) + " taking no body contacts" : "");
        ASSERT_TRUE(box[0].b.solveGroup != 0 && box[0].b.solveGroup == box[1].b.solveGroup &&
                    box[1].b.solveGroup == box[2].b.solveGroup)
            << arrangement;
        for (int i = 0; i < 3; ++i)
        {
            for (int j = i + 1; j < 3; ++j)
            {
                int tests = 0;
                for (size_t k = 0; k < script.log.size(); ++k)
                {
                    if (script.iterations[k] == 1 &&
                        (script.log[k] == "P:" + std::string(names[i]) + "," + names[j] ||
                         script.log[k] == "P:" + std::string(names[j]) + "," + names[i]))
                        ++tests;
                }
                EXPECT_EQ(tests, 1) << "pair " << i << "," << j << " at " << arrangement;
            }
        }
    }
}

} // namespace

// Each pair of a ring is tested once in an iteration in which both its bodies gather, whatever
// order the ring gathers them in. Three overlapping unit boxes side by side (x 0, 0.3 and 0.6 in
// every arrangement), each pair with a row that joins them into one ring: the first body in x
// order takes the others into its ring, and in the first iteration every body gathers. A body
// that gathers before a partner ordering before it in memory leaves the pair to that partner;
// it must still test the pair although it then finds the body gathered already.
TEST_F(PhysStepTest, EveryPairOfARingIsTestedOnceInAnIterationInWhichBothGather)
{
    ExpectEveryPairOfTheRingTestedOnce(-1);
}

// A body that gathers no contacts with other trees (a car) tests none of its pairs: the other
// body of each pair tests it, even when it finds that body gathered already or orders after it.
TEST_F(PhysStepTest, APairWithABodyTakingNoBodyContactsIsTestedByItsPartner)
{
    for (int lone = 0; lone < 3; ++lone)
        ExpectEveryPairOfTheRingTestedOnce(lone);
}

TEST_F(PhysStepTest, ABodyWithoutCollisionIsNeverPaired)
{
    for (int which = 0; which < 2; ++which)
    {
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", 1, V(1, 1, 1), V(0.9f, 0, 0));
        (which ? b : a).b.physicsFlags |= BZ_PHYS_NO_COLLISION;
        BZDObject *head = Link({&a, &b});
        Script script;
        script.Name(a);
        script.Name(b);
        bz_Phys_Step(&head, nullptr);
        for (const std::string &s : script.log)
            EXPECT_EQ(s.rfind("P:", 0), std::string::npos) << s;
    }
}

// World contacts are gathered depth first over a tree; a body flagged to take none is passed by
// with the bodies below it, at the top or further down. The tree: p with children c (over g)
// and d.
TEST_F(PhysStepTest, ABodyTakingNoWorldContactsIsPassedByWithItsSubtreeAnywhereInTheTree)
{
    struct Case
    {
        const char *flagged; // "" for none
        std::vector<std::string> gathered;
    };
    const Case cases[] = {
        {"", {"W:p", "W:c", "W:g", "W:d"}},
        {"p", {}},
        {"c", {"W:p", "W:d"}},
        {"g", {"W:p", "W:c", "W:d"}},
        {"d", {"W:p", "W:c", "W:g"}},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.flagged);
        Body p, c, g, d;
        p.Box("p", 1, V(1, 1, 1), V(0, 0, 0));
        c.Box("c", 1, V(1, 1, 1), V(0, -1, 0));
        g.Box("g", 1, V(1, 1, 1), V(0, -2, 0));
        d.Box("d", 1, V(1, 1, 1), V(1, -1, 0));
        p.b.firstChild = &c.b;
        c.b.parent = d.b.parent = &p.b;
        c.b.nextSibling = &d.b;
        c.b.firstChild = &g.b;
        g.b.parent = &c.b;
        Script script;
        for (Body *b : {&p, &c, &g, &d})
        {
            script.Name(*b);
            if (b->name == k.flagged)
                b->b.physicsFlags |= BZ_PHYS_NO_WORLD_CONTACTS;
        }
        bz_Phys_SetIteration(1);
        std::vector<bzPhysRow> rows(BZ_PHYS_CONTACT_ARRAY);
        bz_Phys_GatherContacts(step, nullptr, &p.b, rows.data(), 0);
        std::vector<std::string> world;
        for (const std::string &e : script.log)
        {
            if (e.rfind("W:", 0) == 0)
                world.push_back(e);
        }
        EXPECT_EQ(world, k.gathered);
        bz_Phys_SetIteration(0);
    }
}

// ---------------------------------------------------------------------------------------------
// Joint weakness: 9 leaves the solve alone, 11 scales it by t and rebuilds the tree.

struct Weakness
{
    static inline int32_t answer = 9;
    static inline int calls = 0;
    static inline std::vector<float> magnitudes;
    static inline std::vector<int32_t> limitFlags;
    static inline BZDObject *breakBody = nullptr;
    static int32_t Fn(void *, void *partner, int32_t limit, float magnitude)
    {
        ++calls;
        magnitudes.push_back(magnitude);
        limitFlags.push_back(limit);
        EXPECT_EQ(partner, nullptr);
        if (answer == BZ_PHYS_CB_BROKE && breakBody)
            breakBody->worldJoint = nullptr;
        return answer;
    }
    static void Reset(int32_t a, BZDObject *body)
    {
        answer = a;
        calls = 0;
        magnitudes.clear();
        limitFlags.clear();
        breakBody = body;
    }
};

// A unit mass hanging from a ball joint to the world at anchor, 1 m above its centre.
struct Hanging
{
    Body bob;
    BZDJoint joint = {};
    bzPhysJointWeakness weak = {};
    Hanging(float x, float y, const bzV3 &anchor, float mass = 1.0f)
    {
        bob.Box("bob", mass, V(0.1f, 0.1f, 0.1f), V(x, y, 0));
        joint.kind = 0x0003;
        bzV3 local;
        bz_M34_InverseTransformPointInto(&bob.b.startTransform, &local, &anchor);
        joint.childAnchor = local;
        joint.parentAnchor = anchor;
        bob.b.worldAnchor = anchor;
        bob.b.worldJoint = &joint;
    }
    void Breakable(float threshold)
    {
        weak.linear = reinterpret_cast<void (*)()>(Weakness::Fn);
        weak.linearThreshold = threshold;
        weak.angularThreshold = -1.0f;
        joint.weakness = &weak;
    }
    float AnchorError() const
    {
        bzV3 at, d;
        bz_M34_TransformPointInto(&bob.m, &at, &joint.childAnchor);
        bz_V3_SubInto(&at, &bob.b.worldAnchor, &d);
        return bz_V3_Length(&d);
    }
};

TEST_F(PhysStepTest, AWeaknessCallBackAnsweringNineLeavesTheJointHoldingFully)
{
    Hanging h(0, 0, V(0, 1, 0));
    h.Breakable(5.0f); // below the static load of 10 N
    BZDObject *head = Link({&h.bob});
    Weakness::Reset(BZ_PHYS_CB_NOTHING, &h.bob.b);
    for (int i = 0; i < 10; ++i)
        Frame(&head, 10.0f);
    EXPECT_EQ(Weakness::calls, 10);
    EXPECT_FLOAT_EQ(Weakness::magnitudes[0], std::sqrt(5.0f));
    EXPECT_EQ(Weakness::limitFlags[0], 0);
    EXPECT_LT(h.AnchorError(), 1e-5f);
    EXPECT_NEAR(h.bob.b.linearVelocity.y, 0.0f, 1e-4f);
    EXPECT_NE(h.bob.b.worldJoint, nullptr);
}

TEST_F(PhysStepTest, AJointBelowTheStaticLoadBreaksOnceAndTheBodyThenFallsFreely)
{
    Hanging h(0, 0, V(0, 1, 0));
    h.Breakable(5.0f);
    BZDObject *head = Link({&h.bob});
    Weakness::Reset(BZ_PHYS_CB_BROKE, &h.bob.b);
    Frame(&head, 10.0f);
    ASSERT_EQ(Weakness::calls, 1);
    EXPECT_EQ(h.bob.b.worldJoint, nullptr);
    // The joint held until its impulse reached dt x threshold = 0.2 of the 0.4 it needed: the
    // solve was cut at t = 0.5, so the body keeps half its fall speed.
    float vy = -0.4f + 0.2f;
    EXPECT_NEAR(h.bob.b.linearVelocity.y, vy, 1e-5f);
    float y = vy * 0.04f;
    EXPECT_NEAR(h.bob.Position().y, y, 1e-6f);
    for (int i = 0; i < 20; ++i)
    {
        Frame(&head, 10.0f);
        vy -= 0.4f;
        y += 0.04f * vy;
    }
    EXPECT_EQ(Weakness::calls, 1);
    EXPECT_NEAR(h.bob.b.linearVelocity.y, vy, 1e-4f);
    EXPECT_NEAR(h.bob.Position().y, y, 1e-4f);
}

TEST_F(PhysStepTest, OfTwoRecordsPassingTheirThresholdsOnlyTheEarlierBreaksAndTiesGoToTheFirst)
{
    struct Case
    {
        float thresholdA, thresholdB;
        int expectedRecord; // 0 the first, 1 the second
    };
    for (const Case &k : {Case{3.0f, 6.0f, 0}, Case{6.0f, 3.0f, 1}, Case{4.0f, 4.0f, 0}})
    {
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        b.Box("b", 1, V(1, 1, 1), V(5, 0, 0));
        BZDJoint ja = {}, jb = {};
        bzPhysJointWeakness wa = {}, wb = {};
        static int32_t chosen;
        chosen = -1;
        struct Cb
        {
            static int32_t A(void *, void *, int32_t, float)
            {
                chosen = 0;
                return BZ_PHYS_CB_BROKE;
            }
            static int32_t B(void *, void *, int32_t, float)
            {
                chosen = 1;
                return BZ_PHYS_CB_BROKE;
            }
        };
        wa.linear = reinterpret_cast<void (*)()>(Cb::A);
        wa.linearThreshold = k.thresholdA;
        wb.linear = reinterpret_cast<void (*)()>(Cb::B);
        wb.linearThreshold = k.thresholdB;
        ja.weakness = &wa;
        jb.weakness = &wb;
        a.b.worldJoint = &ja;
        b.b.worldJoint = &jb;
        // One run of one row each, carrying 0.4 this step.
        bzPhysRow rows[2] = {};
        rows[0].bodyA = &a.b;
        rows[0].type = BZ_ROW_LINEAR_JOINT_WEAK;
        rows[1].bodyA = &b.b;
        rows[1].type = BZ_ROW_LINEAR_JOINT_WEAK;
        bzPhysRow *pointers[2] = {&rows[0], &rows[1]};
        float values[2] = {0.4f, 0.4f};
        EXPECT_EQ(bz_Phys_CheckWeakness(values, 2, pointers, 0, 2, nullptr), 1);
        EXPECT_EQ(chosen, k.expectedRecord);
        // t = dt x threshold / 0.4 of the chosen record scales every value.
        const float t = 0.04f * (k.expectedRecord ? k.thresholdB : k.thresholdA) / 0.4f;
        EXPECT_NEAR(values[0], 0.4f * t, 1e-6f);
        EXPECT_NEAR(values[1], 0.4f * t, 1e-6f);
        // Each active accumulator keeps only the part of this step's impulse up to t.
        EXPECT_NEAR(wa.linearImpulse.x, 0.4f * t, 1e-6f);
        EXPECT_NEAR(wb.linearImpulse.x, 0.4f * t, 1e-6f);
    }
}

// The partner a weakness call back is given for a row against the body's top (a welded chain:
// the child's top is its grandparent): the weakness check names the body's parent, a limit row
// that gives way names the row's second body as it stands.
TEST_F(PhysStepTest, AGivingLimitRowNamesItsSecondBodyAndTheWeaknessCheckTheParent)
{
    Body grand, parent, child;
    grand.Box("grand", 1, V(1, 1, 1), V(0, 0, 0));
    parent.Box("parent", 1, V(1, 1, 1), V(1, 0, 0));
    child.Box("child", 1, V(1, 1, 1), V(2, 0, 0));
    grand.b.owner = &grand;
    parent.b.owner = &parent;
    child.b.owner = &child;
    child.b.parent = &parent.b;
    child.b.top = &grand.b;
    BZDJoint joint = {};
    bzPhysJointWeakness weak = {};
    static void *partner;
    struct Cb
    {
        static int32_t Fn(void *, void *other, int32_t, float)
        {
            partner = other;
            return BZ_PHYS_CB_BROKE;
        }
    };
    weak.linear = reinterpret_cast<void (*)()>(Cb::Fn);
    weak.linearThreshold = 1.0f;
    joint.weakness = &weak;
    child.b.parentJoint = &joint;
    bzPhysRow row = {};
    row.bodyA = &child.b;
    row.bodyB = &grand.b;
    row.type = BZ_ROW_LINEAR_JOINT_WEAK;
    partner = nullptr;
    bz_Phys_BreakRowJoint(&row);
    EXPECT_EQ(partner, &grand);
    partner = nullptr;
    bzPhysRow *pointers[1] = {&row};
    float values[1] = {1.0f};
    EXPECT_EQ(bz_Phys_CheckWeakness(values, 1, pointers, 0, 1, nullptr), 1);
    EXPECT_EQ(partner, &parent);
}

TEST_F(PhysStepTest, AnInvalidWeaknessAnswerIsReportedAndTheValuesAreStillScaled)
{
    Body a;
    a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
    BZDJoint j = {};
    bzPhysJointWeakness w = {};
    struct Cb
    {
        static int32_t Fn(void *, void *, int32_t, float) { return 42; }
    };
    w.linear = reinterpret_cast<void (*)()>(Cb::Fn);
    w.linearThreshold = 5.0f;
    j.weakness = &w;
    a.b.worldJoint = &j;
    bzPhysRow row = {};
    row.bodyA = &a.b;
    row.type = BZ_ROW_LINEAR_JOINT_WEAK;
    bzPhysRow *pointers[1] = {&row};
    float values[1] = {0.4f};
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(bz_Phys_CheckWeakness(values, 1, pointers, 0, 1, nullptr), 1);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "constraint weakness call back");
    EXPECT_NEAR(values[0], 0.2f, 1e-6f);
    // A negative threshold is inert.
    w.linearThreshold = -1.0f;
    w.linearImpulse = bzV3{};
    values[0] = 100.0f;
    EXPECT_EQ(bz_Phys_CheckWeakness(values, 1, pointers, 0, 1, nullptr), 0);
    EXPECT_FLOAT_EQ(values[0], 100.0f);
}

// A world box on a body's world joint, with a weakness call back and no other weak limit in the
// world: a body falling through the box's floor within a step is pushed back by the box's row,
// and the step asks the box's call back about that row's force (threshold 0, so any push).
TEST_F(PhysStepTest, AWeakWorldBoxAloneHasItsCallBackAskedInAStep)
{
    Body box;
    box.Box("box", 1, V(0.2f, 0.2f, 0.2f), V(0, 0.05f, 0));
    box.b.linearVelocity = V(0, -2, 0);
    BZDJoint world = {}; // free: no joint rows, the limit alone holds the body
    bzPhysLimit floor = {};
    floor.kind = BZ_LIMIT_WORLD_BOX;
    floor.vectors[0] = V(-10, 0, -10);
    floor.vectors[1] = V(10, 10, 10);
    static int calls;
    static float force;
    calls = 0;
    force = 0.0f;
    floor.weakness = [](void *, void *, bzPhysLimit *, float, float f) -> int32_t
    {
        ++calls;
        force = f;
        return BZ_PHYS_CB_NOTHING;
    };
    floor.threshold = 0.0f;
    world.limits = &floor;
    floor.joint = &world;
    box.b.worldJoint = &world;
    box.b.worldAnchor = V(0, 0.05f, 0);
    BZDObject *head = Link({&box});
    bz_Phys_ResetLimits(); // no weak limit seen before this step
    Frame(&head, 10.0f);
    EXPECT_GE(calls, 1);
    EXPECT_GT(force, 0.0f);
    EXPECT_GE(box.Position().y, -1e-3f) << "held at the box's floor";
    EXPECT_TRUE(gErrors.empty());
}

// A cone with a weakness call back on the joint of a body whose parent is welded to the root:
// the body's representative is the root, its limit row names the parent, and the step still
// asks the cone's own call back about the row's force.
TEST_F(PhysStepTest, AWeakConeToAWeldedParentHasItsCallBackAskedInAStep)
{
    Body root, parent, child;
    root.Box("root", 1, V(1, 1, 1), V(0, 0, 0));
    parent.Box("parent", 1, V(1, 1, 1), V(1, 0, 0));
    child.Box("child", 1, V(1, 1, 1), V(2, 0, 0));
    BZDJoint weld = {}, ball = {};
    weld.kind = 0x0003;
    weld.childAnchor = V(-0.5f, 0, 0);
    weld.parentAnchor = V(0.5f, 0, 0);
    ball.kind = 0x0003;
    ball.childAnchor = V(-0.5f, 0, 0);
    ball.parentAnchor = V(0.5f, 0, 0);
    parent.b.parent = &root.b;
    parent.b.parentJoint = &weld;
    root.b.firstChild = &parent.b;
    child.b.parent = &parent.b;
    child.b.parentJoint = &ball;
    parent.b.firstChild = &child.b;
    bz_Phys_WeldToAncestor(&parent.b);
    ASSERT_NE(parent.b.physicsFlags & BZ_PHYS_WELDED, 0u);
    // The child's y may lean no more than 0.05 rad from the parent's; leaning 0.02 rad and
    // turning at 2 rad/s about z it leaves the cone within the step.
    bz_M34_RotationZ(&child.b.startTransform, 0.02f * 180.0f / 3.14159265f);
    child.b.startTransform.row[3] = V(2, 0, 0);
    child.m = child.b.startTransform;
    bzPhysLimit cone = {};
    cone.kind = BZ_LIMIT_CONE;
    cone.value1 = std::cos(0.05f);
    cone.vectors[0] = V(0, 1, 0);
    cone.vectors[1] = V(0, 1, 0);
    static int calls;
    static void *partner;
    calls = 0;
    partner = nullptr;
    cone.weakness = [](void *, void *other, bzPhysLimit *, float, float) -> int32_t
    {
        ++calls;
        partner = other;
        return BZ_PHYS_CB_NOTHING;
    };
    cone.threshold = 0.0f;
    cone.joint = &ball;
    ball.limits = &cone;
    child.b.angularVelocity = V(0, 0, 2);
    BZDObject *head = Link({&root});
    bz_Phys_ResetLimits();
    Frame(&head, 0.0f);
    EXPECT_GE(calls, 1);
    EXPECT_EQ(partner, parent.b.owner);
    EXPECT_TRUE(gErrors.empty());
}

// ---------------------------------------------------------------------------------------------
// Jointed scenarios without collision.

TEST_F(PhysStepTest, AOneMetrePendulumKeepsItsAnchorAndSwingsWithThePeriodOfTheSmallAngleFormula)
{
    // 5 degrees out from under the anchor at (0, 1, 0).
    const float angle = 5.0f * 3.14159265f / 180.0f;
    Hanging h(std::sin(angle), 1.0f - std::cos(angle), V(0, 1, 0));
    BZDObject *head = Link({&h.bob});
    std::vector<float> crossings;
    float lastX = h.bob.Position().x;
    float worst = 0.0f;
    for (int step = 1; step <= 250; ++step)
    {
        Frame(&head, 10.0f);
        worst = std::fmax(worst, h.AnchorError());
        const float x = h.bob.Position().x;
        if ((lastX > 0.0f) != (x > 0.0f))
            crossings.push_back((step - 1 + lastX / (lastX - x)) * 0.04f);
        lastX = x;
    }
    EXPECT_LT(worst, 1e-5f);
    ASSERT_GE(crossings.size(), 6u);
    // Two crossings a period.
    const float period = 2.0f * (crossings.back() - crossings.front()) / (crossings.size() - 1);
    const float expected = 2.0f * 3.14159265f * std::sqrt(1.0f / 10.0f); // 1.987 s
    EXPECT_NEAR(period, expected, 0.03f * expected);
    EXPECT_NEAR(period, 1.99f, 0.03f * 1.99f);
    EXPECT_TRUE(Finite(h.bob.b.linearVelocity));
}

TEST_F(PhysStepTest, AHingeToTheWorldKeepsItsAxis)
{
    Hanging h(0, 0, V(0, 1, 0));
    h.joint.kind = 0x0203; // ball and a hinge about z
    h.joint.angularAxis[0] = V(1, 0, 0);
    h.joint.angularAxis[1] = V(0, 1, 0);
    h.joint.parentHingeAxis = V(0, 0, 1);
    h.joint.childHingeAxis = V(0, 0, 1);
    h.bob.b.angularVelocity = V(2.0f, -1.5f, 3.0f);
    h.bob.b.linearVelocity = V(1.0f, 0.0f, 0.5f);
    BZDObject *head = Link({&h.bob});
    for (int step = 0; step < 100; ++step)
    {
        Frame(&head, 10.0f);
        bzV3 axis;
        bz_M33_RotateV3Into(&h.bob.m, &axis, &h.joint.childHingeAxis);
        ASSERT_NEAR(axis.z, 1.0f, 1e-4f) << "step " << step;
        ASSERT_LT(h.AnchorError(), 1e-5f) << "step " << step;
    }
    // It swung about z and the spin about the other axes is gone.
    EXPECT_NEAR(h.bob.b.angularVelocity.x, 0.0f, 1e-3f);
    EXPECT_NEAR(h.bob.b.angularVelocity.y, 0.0f, 1e-3f);
}

// A chain of links (boxes 0.3 x 0.1 x 0.1 m of 1 kg, long along their own x) joined end to end by
// ball joints 0.15 m either side of their centres, the first held by a ball joint to the world
// at the anchor. It starts straight and at rest, pointing 45 degrees below the horizontal.
struct Chain
{
    std::vector<std::unique_ptr<Body>> links;
    std::vector<BZDJoint> joints;
    bzV3 anchor;
    BZDObject *head = nullptr;

    Chain(int n, bool attach, uint32_t rootFlags, const bzV3 &at) : joints(n), anchor(at)
    {
        const float c = std::sqrt(0.5f);
        for (int i = 0; i < n; ++i)
        {
            links.push_back(std::make_unique<Body>());
            Body &b = *links.back();
            const float along = 0.3f * i + 0.15f;
            b.Box("link", 1.0f, V(0.3f, 0.1f, 0.1f), V(at.x + c * along, at.y - c * along, 0));
            b.b.startTransform.row[0] = V(c, -c, 0);
            b.b.startTransform.row[1] = V(c, c, 0);
            b.m = b.b.startTransform;
            BZDJoint &j = joints[i];
            j.kind = 0x0003;
            j.childAnchor = V(-0.15f, 0, 0);
            j.parentAnchor = V(0.15f, 0, 0);
            if (i == 0)
            {
                b.b.worldJoint = &j;
                b.b.worldAnchor = at;
                b.b.physicsFlags |= rootFlags;
                continue;
            }
            b.b.parentJoint = &j;
            BZDObject &parent = links[i - 1]->b;
            if (attach)
                bz_Body_AttachChild(&b.b, &parent);
            else
            {
                b.b.parent = &parent;
                parent.firstChild = &b.b;
            }
        }
        head = Link({links[0].get()});
    }
    // The largest gap between the two anchors of any joint, the world's included.
    float AnchorError() const
    {
        bzV3 on, d;
        bz_M34_TransformPointInto(&links[0]->m, &on, &joints[0].childAnchor);
        bz_V3_SubInto(&on, &anchor, &d);
        float worst = bz_V3_Length(&d);
        for (size_t i = 1; i < links.size(); ++i)
        {
            bzV3 onParent;
            bz_M34_TransformPointInto(&links[i]->m, &on, &joints[i].childAnchor);
            bz_M34_TransformPointInto(&links[i - 1]->m, &onParent, &joints[i].parentAnchor);
            bz_V3_SubInto(&on, &onParent, &d);
            worst = std::fmax(worst, bz_V3_Length(&d));
        }
        return worst;
    }
    double Energy(float g) const { return realworld::ChainEnergy(links, g); }
    bzV3 Centre() const
    {
        bzV3 c = {};
        for (const auto &l : links)
            bz_V3_AddScaled(&c, &l->m.row[3], 1.0f / links.size());
        return c;
    }
};

TEST_F(PhysStepTest, AChainOfLinksReleasedAt45DegreesSwingsDownLikeAPendulumAndGainsNoEnergy)
{
    WorldGravity(10.0f);
    bz_Phys_SetExtraSolve(bz_Phys_RunExtraJointSolves);
    struct Guard
    {
        ~Guard() { bz_Phys_SetExtraSolve(nullptr); }
    } guard;
    struct Case
    {
        int links;
        bool attach; // linked with bz_Body_AttachChild, else by hand
        uint32_t rootFlags;
    };
    // A long chain pulls hard on its upper links: it asks for the jointed-object solve.
    const Case cases[] = {
        {5, false, 0},
        {5, true, BZ_PHYS_NO_REST_TEST | BZ_PHYS_EXTRA_SOLVE},
        {15, true, BZ_PHYS_EXTRA_SOLVE},
        {15, false, BZ_PHYS_NO_REST_TEST | BZ_PHYS_EXTRA_SOLVE},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(::testing::Message() << k.links << " links, flags " << k.rootFlags);
        Chain chain(k.links, k.attach, k.rootFlags, V(0, 2, 0));
        const bzV3 start = chain.Centre();
        std::vector<bzV3> starts;
        for (const auto &l : chain.links)
            starts.push_back(l->Position());
        const double e0 = chain.Energy(10.0f);
        // Held straight, the chain's centre (half its length from the anchor) would drop by
        // L/2 (1 - cos 45) on its way under the anchor.
        const float length = 0.3f * k.links;
        const float rigidDrop = 0.5f * length * (1.0f - std::sqrt(0.5f));
        double previous = e0;
        float lowest = start.y, leftmost = start.x, worstGap = 0.0f, worstRise = 0.0f;
        int under = -1;
        for (int step = 1; step <= 150; ++step)
        {
            Frame(&chain.head, 10.0f);
            worstGap = std::fmax(worstGap, chain.AnchorError());
            const double e = chain.Energy(10.0f);
            ASSERT_LE(e, e0 + 1e-3) << "step " << step;
            worstRise = std::fmax(worstRise, float(e - previous));
            previous = e;
            const bzV3 c = chain.Centre();
            lowest = std::fmin(lowest, c.y);
            leftmost = std::fmin(leftmost, c.x);
            if (under < 0 && c.x < chain.anchor.x)
                under = step;
            if (step == 10)
            {
                for (size_t i = 0; i < chain.links.size(); ++i)
                {
                    bzV3 d;
                    bz_V3_SubInto(&chain.links[i]->m.row[3], &starts[i], &d);
                    EXPECT_GT(bz_V3_Length(&d), 0.01f) << "link " << i << " never moved";
                }
            }
        }
        EXPECT_LT(worstGap, 1e-4f);
        // Every link moves, the centre passes under the anchor within the first second, nearly
        // as low as a stiff chain's, and swings out to the other side.
        EXPECT_GT(under, 0);
        EXPECT_LE(under, 25);
        EXPECT_GT(start.y - lowest, 0.8f * rigidDrop);
        EXPECT_LT(leftmost, -0.5f * (start.x - chain.anchor.x));
        // No step gains more than a small part of what the swing exchanges.
        EXPECT_LT(worstRise, 0.04f * k.links);
        for (const auto &l : chain.links)
            EXPECT_TRUE(Finite(l->b.linearVelocity) && Finite(l->b.angularVelocity));
    }
}

// At the game's 0.04 s step a link near the anchor of a chain of 12 or more links, pulled hard at
// both ends, turns by up to a radian in one step and the links below are placed on its turned
// anchor, higher than their velocities carried them (the move takes that height back out of the
// tree's kinetic energy: ChainSolveTest). At half that step the turns stay small, and 15 and 30
// links swing for 6 s without the jointed-object solve, never above their starting energy.
TEST_F(PhysStepTest, LongChainsWithoutTheJointedObjectSolveGainNoEnergyAtAHalvedStep)
{
    WorldGravity(10.0f);
    bzgPhysSettings.timeStep = 0.02f;
    for (int links : {15, 30})
    {
        SCOPED_TRACE(::testing::Message() << links << " links");
        Chain chain(links, true, BZ_PHYS_NO_REST_TEST, V(0, 2, 0));
        const float startY = chain.Centre().y;
        const double e0 = chain.Energy(10.0f);
        float lowest = startY, worstGap = 0.0f;
        for (int step = 1; step <= 300; ++step)
        {
            Frame(&chain.head, 10.0f);
            ASSERT_LE(chain.Energy(10.0f), e0 + 1e-3) << "step " << step;
            worstGap = std::fmax(worstGap, chain.AnchorError());
            lowest = std::fmin(lowest, chain.Centre().y);
        }
        EXPECT_LT(worstGap, 1e-4f);
        // It swung: the centre went at least half a stiff chain's drop below its start.
        EXPECT_GT(startY - lowest, 0.5f * 0.5f * 0.3f * links * (1.0f - std::sqrt(0.5f)));
    }
}

// Rebuilding a tree's joint rows without a body's world joint gives the rows and the factor of a
// tree built without it, in the room the old rows had.
TEST_F(PhysStepTest, RebuildingTheJointRowsWithoutAWorldJointMatchesATreeBuiltWithoutIt)
{
    // Two links: the first held by the world, the second hanging from it.
    Chain held(2, true, 0, V(0, 2, 0));
    BZDObject *root = &held.links[0]->b;
    BZDObject *child = &held.links[1]->b;
    bz_Phys_PrepareBody(child);
    bz_Phys_PrepareBody(root);
    bz_Phys_BuildTreeRecord(root, 0.0f);
    ASSERT_NE(root->treeStep, nullptr);
    ASSERT_EQ(root->treeStep->rowCount, 6);
    const void *rows = root->jointRows;

    // The same tree with the world joint taken away before its rows were built.
    Chain loose(2, true, 0, V(0, 2, 0));
    BZDObject *looseRoot = &loose.links[0]->b;
    looseRoot->worldJoint = nullptr;
    bz_Phys_PrepareBody(&loose.links[1]->b);
    bz_Phys_PrepareBody(looseRoot);
    bz_Phys_BuildTreeRecord(looseRoot, 0.0f);
    ASSERT_NE(looseRoot->treeStep, nullptr);
    ASSERT_EQ(looseRoot->treeStep->rowCount, 3);

    // Called on any body of the tree: that body's world joint goes.
    bz_Phys_RebuildTreeJointRows(root);
    EXPECT_EQ(root->worldJoint, nullptr);
    EXPECT_EQ(root->jointRows, rows) << "the rows are written where they were";
    ASSERT_EQ(root->treeStep->rowCount, 3);
    EXPECT_EQ(root->jointRowCount, 3);
    const auto *rebuilt = static_cast<const bzPhysRow *>(root->jointRows);
    const auto *fresh = static_cast<const bzPhysRow *>(looseRoot->jointRows);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rebuilt[i].bodyA, child) << i;
        EXPECT_EQ(rebuilt[i].bodyB, root) << i;
        EXPECT_EQ(rebuilt[i].type, fresh[i].type) << i;
        EXPECT_FLOAT_EQ(rebuilt[i].nA.x, fresh[i].nA.x) << i;
        EXPECT_FLOAT_EQ(rebuilt[i].nA.y, fresh[i].nA.y) << i;
    }
    // The factor of the three rows: lower triangle, six floats.
    const float *factor = bz_Phys_TreeStepPackedFactor(root->treeStep);
    const float *looseFactor = bz_Phys_TreeStepPackedFactor(looseRoot->treeStep);
    ASSERT_TRUE(factor && looseFactor);
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(factor[i], looseFactor[i]) << i;

    // More rows than the old ones had room for: the record asks for a whole rebuild.
    BZDJoint extra = {};
    extra.kind = 0x0303;
    child->worldJoint = &extra;
    BZDJoint second = {};
    second.kind = 0x0003;
    root->worldJoint = &second;
    bz_Phys_RebuildTreeJointRows(child);
    EXPECT_EQ(child->worldJoint, nullptr);
    EXPECT_EQ(root->treeStep->rowCount, 3) << "nothing written past the old rows";
    EXPECT_LT(root->treeStep->state, 0);

    // A tree without a record only loses the world joint.
    Chain bare(1, false, 0, V(0, 2, 0));
    bz_Phys_RebuildTreeJointRows(&bare.links[0]->b);
    EXPECT_EQ(bare.links[0]->b.worldJoint, nullptr);
    EXPECT_EQ(bare.links[0]->b.treeStep, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Bad bodies and bodies added during a step.

TEST_F(PhysStepTest, AMassOfZeroIsReportedAndNeverDividedBy)
{
    Body bad, good;
    bad.Box("bad", 0.0f, V(1, 1, 1), V(0, 0, 0));
    bad.b.linearVelocity = V(0, -1, 0);
    good.Box("good", 1.0f, V(1, 1, 1), V(5, 0, 0));
    BZDObject *head = Link({&bad, &good});
    Frame(&head, 10.0f);
    ASSERT_FALSE(gErrors.empty());
    EXPECT_EQ(gErrors[0], BZ_PHYS_ERROR_ZERO_MASS);
    EXPECT_FLOAT_EQ(bad.b.inverseMass, 0.0f);
    EXPECT_TRUE(Finite(bad.b.linearVelocity));
    EXPECT_TRUE(Finite(bad.Position()));
    EXPECT_FLOAT_EQ(good.Position().y, -0.4f * 0.04f);
}

TEST_F(PhysStepTest, EveryBadMassIsReportedAsCodeThirteenAndTheOtherBodiesStepOn)
{
    // Zero, negative, infinite and NaN masses: each preparation reports code 13 once, the body
    // is never divided by, and a good body beside it falls as it would alone.
    const float bad[] = {0.0f, -2.0f, INFINITY, NAN};
    for (float mass : bad)
    {
        SCOPED_TRACE(mass);
        gErrors.clear();
        Body odd, good;
        odd.Box("odd", mass, V(1, 1, 1), V(0, 0, 0));
        odd.b.linearVelocity = V(0, -1, 0);
        good.Box("good", 1.0f, V(1, 1, 1), V(5, 0, 0));
        BZDObject *head = Link({&odd, &good});
        Frame(&head, 10.0f);
        EXPECT_EQ(gErrors, std::vector<int32_t>{BZ_PHYS_ERROR_ZERO_MASS});
        EXPECT_EQ(odd.b.inverseMass, 0.0f);
        EXPECT_TRUE(Finite(odd.b.linearVelocity));
        EXPECT_TRUE(Finite(odd.Position()));
        EXPECT_FLOAT_EQ(good.Position().y, -0.4f * 0.04f);
    }
}

TEST_F(PhysStepTest, NaNPosesAndVelocitiesDoNotStopTheStep)
{
    Body bad, good;
    bad.Box("bad", 1.0f, V(1, 1, 1), V(0, 5, 0));
    bad.b.angularVelocity = V(NAN, 0, 0);
    bad.b.linearVelocity = V(0, NAN, 0);
    good.Box("good", 1.0f, V(1, 1, 1), V(5, 5, 0));
    BZDObject *head = Link({&bad, &good});
    Ground ground;
    Frame(&head, 10.0f);
    EXPECT_FLOAT_EQ(good.Position().y, 5.0f - 0.4f * 0.04f);
}

TEST_F(PhysStepTest, AnExhaustedWorkAreaIsReportedAndTheTreeMovesByItsJointPlacementAlone)
{
    const float angle = 0.3f;
    Hanging h(std::sin(angle), 1.0f - std::cos(angle), V(0, 1, 0));
    BZDObject *head = Link({&h.bob});
    // Everything but a few bytes of the work area is taken.
    const uint32_t room = bz_PhysMem_WorkAreaCapacity();
    ASSERT_NE(bz_PhysMem_Advance(room - 64), nullptr);
    // One frame's fall from rest.
    h.bob.b.linearVelocity = V(0.0f, -0.4f, 0.0f);
    const float x = h.bob.Position().x, y = h.bob.Position().y;
    // The step resets the top at its end, so the area is full again only for this step.
    bz_Phys_Step(&head, nullptr);
    ASSERT_FALSE(gErrors.empty());
    EXPECT_EQ(gErrors[0], BZ_PHYS_ERROR_WORK_AREA);
    // No rows were solved: the velocity keeps its fall, and the ball joint's placement puts
    // the body back on its anchor.
    EXPECT_FLOAT_EQ(h.bob.b.linearVelocity.y, -0.4f);
    EXPECT_NEAR(h.bob.Position().x, x, 1e-6f);
    EXPECT_NEAR(h.bob.Position().y, y, 1e-6f);
    EXPECT_LT(h.AnchorError(), 1e-5f);
    // With the area back, the joint holds again.
    gErrors.clear();
    for (int i = 0; i < 10; ++i)
        Frame(&head, 10.0f);
    EXPECT_TRUE(gErrors.empty());
    EXPECT_TRUE(Finite(h.bob.Position()));
}

TEST_F(PhysStepTest, InterpenetratingStartsAndVeryFastBodiesStayFinite)
{
    Ground ground;
    Body sunk, fast, spinning;
    sunk.Box("sunk", 1.0f, V(1, 1, 1), V(0, -0.3f, 0));
    fast.Box("fast", 1.0f, V(1, 1, 1), V(5, 0.4f, 0));
    fast.b.linearVelocity = V(3.0e4f, -2.0e4f, 1.0e4f);
    spinning.Box("spinning", 1.0f, V(1, 1, 1), V(-5, 0.5f, 0));
    spinning.b.angularVelocity = V(1.0e3f, 0.0f, 500.0f);
    BZDObject *head = Link({&sunk, &fast, &spinning});
    for (int i = 0; i < 25; ++i)
        Frame(&head, 10.0f);
    for (Body *b : {&sunk, &fast, &spinning})
    {
        EXPECT_TRUE(Finite(b->Position())) << b->name;
        EXPECT_TRUE(Finite(b->b.linearVelocity)) << b->name;
        EXPECT_TRUE(Finite(b->b.angularVelocity)) << b->name;
    }
    // The sunken box is pushed up, not down.
    EXPECT_GT(sunk.Position().y, -0.3f);
}

TEST_F(PhysStepTest, ASpinAtTheLimitSpeedGetsNoRowAndJustAboveItARowAimingAtFourFifths)
{
    // L = (pi / 2 / dt) / 2 with dt = 0.04.
    const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
    struct Case
    {
        float speed;
        uint32_t flags;
        bool row;
        float target;
    };
    for (const Case &k : {Case{L, 0, false, 0.0f}, Case{L * 1.01f, 0, true, L * 1.01f - 0.8f * L},
                          Case{L * 1.5f, BZ_PHYS_DOUBLE_OMEGA_LIMIT, false, 0.0f},
                          Case{L * 2.5f, BZ_PHYS_DOUBLE_OMEGA_LIMIT, true, L * 2.5f - 1.6f * L}})
    {
        Body a;
        a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
        a.b.physicsFlags = k.flags;
        a.b.savedAngularVelocity = V(0.0f, 0.0f, -k.speed);
        bzPhysRow rows[BZ_PHYS_CONTACT_ARRAY];
        const int32_t n = bz_Phys_AngularLimitRows(step, &a.b, rows, 0);
        ASSERT_EQ(n, k.row ? 1 : 0) << k.speed;
        if (!k.row)
            continue;
        EXPECT_EQ(rows[0].type, BZ_ROW_ANGULAR_JOINT);
        EXPECT_EQ(rows[0].bodyA, &a.b);
        EXPECT_EQ(rows[0].bodyB, nullptr);
        // Against the spin.
        EXPECT_FLOAT_EQ(rows[0].nA.z, 1.0f);
        EXPECT_NEAR(rows[0].rB.x, k.target, 1e-3f);
        EXPECT_EQ(a.b.contactKind & BZ_PHYS_CONTACT_ANGULAR_LIMIT, BZ_PHYS_CONTACT_ANGULAR_LIMIT);
    }
}

// The contact-kind bits a solved row that bears force leaves on its bodies: a row of kind 96
// gives 0x40, with a second body or against the world alike; 0x8 comes only from the spin limit's
// own rows when they are added. A row of kind 32 gives 0x20, a world contact 0x1.
TEST_F(PhysStepTest, ASolvedRowLeavesTheContactKindBitsOfItsKindOnItsBodies)
{
    struct Case
    {
        const char *name;
        uint32_t type;
        bool partner;
        uint8_t bits;
    };
    const Case cases[] = {
        {"kind 96 against the world", BZ_ROW_ANGULAR_JOINT, false, 0x40},
        {"kind 96 between two bodies", BZ_ROW_ANGULAR_JOINT, true, 0x40},
        {"kind 32 against the world", BZ_ROW_LINEAR_JOINT, false, 0x20},
        {"a world contact", BZ_ROW_CONTACT_PULLED, false, 0x1},
    };
    for (const Case &k : cases)
    {
        SCOPED_TRACE(k.name);
        Body a, b;
        a.Box("a", 1, V(1, 1, 1), V(0, 10, 0));
        b.Box("b", 1, V(1, 1, 1), V(3, 10, 0));
        Script script;
        ASSERT_TRUE(GatheredPair(a, b, script));
        // a turns about z (and falls) against the row's direction: the row pushes.
        a.b.angularVelocity = a.b.savedAngularVelocity = V(0, 0, -2);
        a.b.linearVelocity = a.b.localLinearVelocity = V(0, -2, 0);
        bz_Phys_SetIteration(2);
        std::vector<bzPhysRow> in(BZ_PHYS_CONTACT_ARRAY), out(BZ_PHYS_CONTACT_ARRAY);
        if (k.type == BZ_ROW_ANGULAR_JOINT)
        {
            in[0] = WorldRow(&a.b, V(0, 0, 0), V(0, 0, 1));
            if (k.partner)
            {
                in[0].bodyB = &b.b;
                in[0].nB = V(0, 0, 1);
            }
        }
        else
            in[0] = WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0));
        in[0].type = k.type;
        in[0].weight = 0.0f;
        const int32_t result = bz_Phys_SolveTree(step, nullptr, &a.b, in.data(), out.data(), -1);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(a.b.contactKind, k.bits);
        EXPECT_EQ(b.b.contactKind, k.partner ? k.bits : 0);
        bz_Phys_SetIteration(0);
        bz_Phys_SetStepping(0);
    }
}

TEST_F(PhysStepTest, AFastSpinIsSlowedBeforeTheTreesAreSolved)
{
    Body a;
    a.Box("a", 1, V(1, 1, 1), V(0, 10, 0));
    a.b.angularVelocity = V(0.0f, 0.0f, 40.0f);
    BZDObject *head = Link({&a});
    bz_Phys_Step(&head, nullptr); // the saved spin is the step's own
    bz_Phys_Step(&head, nullptr);
    const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
    EXPECT_LT(bz_V3_Length(&a.b.angularVelocity), 40.0f);
    EXPECT_GT(bz_V3_Length(&a.b.angularVelocity), 0.5f * L);
    EXPECT_TRUE(Finite(a.b.angularVelocity));
}

// The energy check scales a ring's velocities when its energy has grown past the reference taken
// while its spin was limited; a body whose velocities it scales gathers its contacts again in the
// next iteration, and so does one that the solve had sent to gather again. A box stands on the
// floor; its owner spins it past the limit after the first solve (an angular-limit row then holds
// it, and the reference is taken), then sends it sliding at 10 m/s after the second, so that the
// third solve, which finds the floor again, ends with the energy above the reference.
// Sends a body sliding along x at the given speed, with the body-frame copy the step reads.
void Slide(BZDObject *body, float speed)
{
    body->linearVelocity.x = speed;
    const bzM34 &m = body->startTransform;
    body->localLinearVelocity =
        V(bz_V3_Dot(&body->linearVelocity, &m.row[0]), bz_V3_Dot(&body->linearVelocity, &m.row[1]),
          bz_V3_Dot(&body->linearVelocity, &m.row[2]));
}

// A box standing on the floor, whose post-solve call back is its owner's, through one frame.
void FrameOnFloor(Body &a, Script &script, int32_t (*owner)(BZDObject *))
{
    a.Box("a", 1, V(1, 1, 1), V(0, 0.5f, 0));
    a.b.postSolveCallBack = reinterpret_cast<bzPhysCallBack>(owner);
    script.Name(a);
    script.entries.push_back({&a.b, nullptr, {WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    BZDObject *head = Link({&a});
    Frame(&head, 10.0f);
}

struct SpinningOwner
{
    static inline int calls = 0;
    static int32_t Fn(BZDObject *body)
    {
        const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
        ++calls;
        if (bz_Phys_Iteration() == 1)
            body->angularVelocity = body->savedAngularVelocity = V(0.0f, 2.0f * L, 0.0f);
        else if (bz_Phys_Iteration() == 2)
            Slide(body, 10.0f);
        return bz_Phys_Iteration() <= 2 ? 1 : 0;
    }
};

TEST_F(PhysStepTest, ABodyWhoseVelocitiesTheEnergyCheckScalesGathersAgainInTheNextIteration)
{
    SpinningOwner::calls = 0;
    Body a;
    Script script;
    FrameOnFloor(a, script, &SpinningOwner::Fn);
    ASSERT_GE(SpinningOwner::calls, 3);
    // The third solve ended above the reference (a spin of 0.8 L, far less than the slide's
    // energy): the slide was scaled down.
    ASSERT_LT(a.b.linearVelocity.x, 0.9f * 10.0f);
    // Gathered in the first iteration, not in the second (its angular-limit row is solved
    // alone), again in the third, and again in the fourth after the scale.
    const std::vector<uint16_t> expected = {1, 3, 4};
    const auto end = script.iterations.begin() + std::min<size_t>(3, script.iterations.size());
    EXPECT_EQ(std::vector<uint16_t>(script.iterations.begin(), end), expected);
    EXPECT_TRUE(gErrors.empty());
}

// A body with BZ_PHYS_CLAMP_OMEGA spinning past the limit has its spin clamped and its tree
// rebuilt from its top, which is stamped for gathering: it gathers its contacts in that very
// iteration, although the rebuild's joint solve pushes its bodies. A box stands on the floor
// with a second box hanging off its side on a ball joint; its owner spins it to twice the limit
// after the first solve.
struct ClampedSpin
{
    static int32_t Fn(BZDObject *body)
    {
        const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
        if (bz_Phys_Iteration() != 1)
            return 0;
        body->angularVelocity = body->savedAngularVelocity = V(0.0f, 2.0f * L, 0.0f);
        return 1;
    }
};

TEST_F(PhysStepTest, ATreeWhoseSpinIsClampedGathersItsContactsInThatIteration)
{
    Body r, k;
    r.Box("r", 1, V(1, 1, 1), V(0, 0.5f, 0));
    k.Box("k", 1, V(1, 1, 1), V(1, 0.5f, 0));
    BZDJoint ball = {};
    ball.kind = 0x0003; // three linear rows
    ball.parentAnchor = V(0.5f, 0, 0);
    ball.childAnchor = V(-0.5f, 0, 0);
    k.b.parentJoint = &ball;
    bz_Body_AttachChild(&k.b, &r.b);
    r.b.physicsFlags |= BZ_PHYS_CLAMP_OMEGA;
    r.b.postSolveCallBack = reinterpret_cast<bzPhysCallBack>(&ClampedSpin::Fn);
    Script script;
    script.Name(r);
    script.Name(k);
    script.entries.push_back({&r.b, nullptr, {WorldRow(&r.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    BZDObject *head = Link({&r});
    Frame(&head, 10.0f);
    // The spin of 2 L was clamped (by (L / 2) / 2 L = 1/4), not held by an angular-limit row:
    // the contact speed scale was divided by that factor and the inverse moments (6 for a
    // 1 kg unit cube) scaled by it.
    EXPECT_NEAR(r.b.contactSpeedScale, 4.0f, 1e-4f);
    EXPECT_NEAR(r.b.inversePrincipalMoments.y, 1.5f, 1e-4f);
    // The tree gathered its world contacts in the first iteration and in the second, whose
    // clamp stamped it.
    ASSERT_GE(script.iterations.size(), 4u);
    const std::vector<std::string> log = {"W:r", "W:k"};
    EXPECT_EQ(std::vector<std::string>(script.log.begin(), script.log.begin() + 2), log);
    EXPECT_EQ(script.iterations[0], 1);
    EXPECT_EQ(script.iterations[2], 2);
    EXPECT_EQ(script.log[2], "W:r");
    EXPECT_TRUE(gErrors.empty());
}

// After a scale the energy that passed the limit is the reference: the owner sends the box
// sliding at 10 m/s after the second solve and again after the third (whose energy check scaled
// the first slide down); the second slide holds the energy that became the reference, so the
// fourth solve leaves it alone.
struct SlidingTwice
{
    static int32_t Fn(BZDObject *body)
    {
        const float L = 3.14159265f / 2.0f / 0.04f / 2.0f;
        if (bz_Phys_Iteration() == 1)
            body->angularVelocity = body->savedAngularVelocity = V(0.0f, 2.0f * L, 0.0f);
        else if (bz_Phys_Iteration() == 2 || bz_Phys_Iteration() == 3)
            Slide(body, 10.0f);
        return bz_Phys_Iteration() <= 3 ? 1 : 0;
    }
};

TEST_F(PhysStepTest, AfterAnEnergyScaleTheEnergyThatPassedTheLimitIsTheReference)
{
    Body a;
    Script script;
    FrameOnFloor(a, script, &SlidingTwice::Fn);
    ASSERT_GE(script.iterations.size(), 3u);
    // The second slide is not cut back towards the spin's energy.
    EXPECT_GT(a.b.linearVelocity.x, 0.9f * 10.0f);
    EXPECT_TRUE(gErrors.empty());
}

struct ExtraSolve
{
    static inline int calls = 0;
    static inline int32_t rows = 0;
    static inline float firstImpulse = 0.0f;
    static int32_t Fn(BZDObject *, bzPhysRow *const *jointRows, int32_t jointCount,
                      const float *impulses, bzPhysRow *const *, int32_t contactCount)
    {
        ++calls;
        rows = jointCount;
        EXPECT_EQ(contactCount, 0);
        EXPECT_NE(jointRows[0], nullptr);
        firstImpulse = std::fabs(impulses[0]) + std::fabs(impulses[1]) + std::fabs(impulses[2]);
        return 0;
    }
};

TEST_F(PhysStepTest, TheExtraSolveRunsForTreesThatAskForItWithTheirSolvedJointRows)
{
    for (const bool ask : {false, true})
    {
        Hanging h(0, 0, V(0, 1, 0));
        if (ask)
            h.bob.b.physicsFlags |= BZ_PHYS_EXTRA_SOLVE;
        BZDObject *head = Link({&h.bob});
        ExtraSolve::calls = 0;
        bz_Phys_SetExtraSolve(ExtraSolve::Fn);
        Frame(&head, 10.0f);
        bz_Phys_SetExtraSolve(nullptr);
        EXPECT_EQ(ExtraSolve::calls, ask ? 1 : 0);
        if (ask)
        {
            // The ball joint's three rows, holding the 0.4 of one step's fall.
            EXPECT_EQ(ExtraSolve::rows, 3);
            EXPECT_NEAR(ExtraSolve::firstImpulse, 0.4f, 1e-4f);
        }
    }
}

TEST_F(PhysStepTest, ThePairFilterTakesGroupsFlagsBoxesAndJointedObjectsIntoAccount)
{
    Body a, b;
    a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
    b.Box("b", 1, V(1, 1, 1), V(1, 0, 0));
    auto boxes = [&](float gap)
    {
        a.b.bodyBox = {V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)};
        b.b.bodyBox = {V(0.5f + gap, -0.5f, -0.5f), V(1.5f + gap, 0.5f, 0.5f)};
    };
    boxes(0.0f); // touching counts as overlap
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 1);
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &a.b), 0);
    boxes(0.01f);
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 0);
    boxes(0.0f);
    a.b.ignoreMask = b.b.groupMask;
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 0);
    EXPECT_EQ(bz_Phys_PairAllowed(&b.b, &a.b), 0);
    a.b.ignoreMask = 0;
    a.b.physicsFlags = BZ_PHYS_PAIR_EXCLUSIVE;
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 1);
    b.b.physicsFlags = BZ_PHYS_PAIR_EXCLUSIVE;
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 0);
    a.b.physicsFlags = b.b.physicsFlags = 0;
    // Inside one jointed object: a body never meets its own top, nor a body welded under the
    // same top.
    bz_Body_AttachChild(&b.b, &a.b);
    b.b.top = &a.b;
    EXPECT_EQ(bz_Phys_PairAllowed(&a.b, &b.b), 0);
    Body c;
    c.Box("c", 1, V(1, 1, 1), V(1, 0, 0));
    c.b.bodyBox = b.b.bodyBox;
    bz_Body_AttachChild(&c.b, &a.b);
    c.b.top = &a.b;
    EXPECT_EQ(bz_Phys_PairAllowed(&b.b, &c.b), 1);
    c.b.physicsFlags = BZ_PHYS_WELDED;
    EXPECT_EQ(bz_Phys_PairAllowed(&b.b, &c.b), 0);
}

TEST_F(PhysStepTest, AContactWithAHeavyBodyActsOnTheOtherBodyAlone)
{
    Body light, heavy;
    light.Box("light", 1, V(1, 1, 1), V(0, 0, 0));
    heavy.Box("heavy", 1, V(1, 1, 1), V(0.9f, 0, 0));
    heavy.b.physicsFlags = BZ_PHYS_HEAVY;
    light.b.linearVelocity = V(1, 0, 0);
    BZDObject *head = Link({&light, &heavy});
    Script script;
    script.entries.push_back(
        {&light.b,
         &heavy.b,
         {PairRow(&light.b, &heavy.b, V(0.5f, 0, 0), V(-1, 0, 0), V(-0.4f, 0, 0), V(-1, 0, 0))}});
    bz_Phys_Step(&head, nullptr);
    EXPECT_LT(light.b.linearVelocity.x, 1.0f);
    EXPECT_FLOAT_EQ(heavy.b.linearVelocity.x, 0.0f);
    // Not joined: each ring holds its body alone.
    EXPECT_EQ(light.b.ring, &light.b);
    EXPECT_EQ(heavy.b.ring, &heavy.b);
}

struct AddDuringStep
{
    static inline BZDObject *added = nullptr;
    static inline int calls = 0;
    static int32_t PostSolve(BZDObject *)
    {
        if (calls++ == 0)
            bz_Phys_AddBody(added);
        return 0;
    }
};

TEST_F(PhysStepTest, ABodyAddedDuringTheStepIsPreparedAndSortedIntoTheList)
{
    Body a, b, late;
    a.Box("a", 1, V(1, 1, 1), V(0, 0, 0));
    b.Box("b", 1, V(1, 1, 1), V(10, 0, 0));
    late.Box("late", 4, V(1, 1, 1), V(5, 0, 0));
    a.b.postSolveCallBack = reinterpret_cast<bzPhysCallBack>(AddDuringStep::PostSolve);
    BZDObject *head = Link({&a, &b});
    Script script;
    script.entries.push_back({&a.b, nullptr, {WorldRow(&a.b, V(0, -0.5f, 0), V(0, 1, 0))}});
    AddDuringStep::added = &late.b;
    AddDuringStep::calls = 0;
    // Outside a step nothing happens.
    bz_Phys_AddBody(&late.b);
    EXPECT_FLOAT_EQ(late.b.inverseMass, 0.0f);
    Frame(&head, 10.0f);
    EXPECT_FLOAT_EQ(late.b.inverseMass, 0.25f);
    ASSERT_EQ(head, &a.b);
    EXPECT_EQ(a.b.nextSibling, &late.b);
    EXPECT_EQ(late.b.nextSibling, &b.b);
    EXPECT_EQ(late.b.rootList, &a.b);
    EXPECT_EQ(b.b.rootList, &late.b);
}

TEST_F(PhysStepTest, TheSmallOperationsSetVelocitiesAndMarkSubtrees)
{
    Body root, child;
    root.Box("root", 1, V(1, 1, 1), V(0, 0, 0));
    child.Box("child", 1, V(1, 1, 1), V(0, -1, 0));
    bz_Body_AttachChild(&child.b, &root.b);
    root.b.angularVelocity = V(1, 2, 3);
    child.b.angularVelocity = V(1, 2, 3);
    const bzV3 v = V(1, -2, 0.5f);
    bz_Phys_SetTreeVelocity(&root.b, &v);
    for (BZDObject *b : {&root.b, &child.b})
    {
        EXPECT_FLOAT_EQ(b->linearVelocity.y, -2.0f);
        EXPECT_FLOAT_EQ(b->localLinearVelocity.y, -2.0f);
        EXPECT_FLOAT_EQ(b->angularVelocity.z, 0.0f);
    }
    bz_Phys_SetTreeVelocity(&root.b, nullptr);
    EXPECT_FLOAT_EQ(child.b.linearVelocity.x, 0.0f);
    bz_Phys_MarkSubtreeStuck(&root.b);
    EXPECT_EQ(child.b.stuck, 1);
    EXPECT_EQ(child.b.physicsFlags & (BZ_PHYS_YIELDED | BZ_PHYS_YIELD_MARK),
              BZ_PHYS_YIELDED | BZ_PHYS_YIELD_MARK);
    EXPECT_EQ(bz_Phys_IsBusyOrSolving(&root.b), 0);
    root.b.busy = 1;
    EXPECT_EQ(bz_Phys_IsBusyOrSolving(&root.b), 1);
}
} // namespace
