// Preparing bodies for the physics step.
#include "collision/PairTestShapes.h"
#include "maths/Matrix.h"
#include "physics/body/Body.h"
#include "physics/body/BodyMass.h"
#include "physics/step/BodyPrepare.h"
#include "physics/body/BodyTree.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/TreeRecord.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
using pairtest::V;

// A box no preparation computes: a body whose box is still this had no boxes computed.
const bzBox kUncomputedBox = {V(100, 100, 100), V(101, 101, 101)};

bool BoxesComputed(const BZDObject &body)
{
    return !(body.bodyBox.min.x == kUncomputedBox.min.x &&
             body.bodyBox.max.x == kUncomputedBox.max.x);
}

// Records the tree record builds the preparation asks for, through the seam up to the step, and
// what was done before each: whether the root's first child was prepared and its boxes computed.
struct Calls
{
    static inline std::vector<std::string> log;
    static inline float time;
    static inline bool childrenBeforeTree;
    static inline bool boxesBeforeTree;
    Calls()
    {
        log.clear();
        time = 0.0f;
        childrenBeforeTree = false;
        boxesBeforeTree = false;
        bz_Phys_ResetServices();
        bzgPhysTreeRecordBuilder = [](BZDObject *root, float t, const bzPhysStepState *)
        {
            log.push_back("tree");
            time = t;
            childrenBeforeTree = root->firstChild && root->firstChild->ring == root->firstChild;
            boxesBeforeTree = BoxesComputed(*root);
        };
    }
    ~Calls() { bz_Phys_ResetServices(); }
};

struct PreparedBody
{
    BZDObject body = {};
    bzM34 current;
    PreparedBody()
    {
        bz_M34_SetIdentity(&current);
        body.transform = &current;
        // A start-of-step rotation of 90 degrees about z, slightly skewed, at (4, 5, 6).
        bz_M34_SetIdentity(&body.startTransform);
        body.startTransform.row[0] = V(0, 1.01f, 0);
        body.startTransform.row[1] = V(-1, 0, 0);
        body.startTransform.row[3] = V(4, 5, 6);
        body.mass = 2.0f;
        body.inertiaScale = 1.0f;
        body.principalMoments = V(1, 2, 4);
        body.linearVelocity = V(1, 0, 0);
        body.angularVelocity = V(0, 0, 3);
        body.physicsFlags = BZ_PHYS_YIELD_MARK | BZ_PHYS_PREP_MARK | BZ_PHYS_SLOW_TURN |
                            BZ_PHYS_YIELDED | BZ_PHYS_HEAVY;
        body.solveGroup = 4;
        body.contactKind = 3;
        body.disturbed = 1;
        body.excluded = 1;
        body.contactSpeedScale = 0.5f;
        body.gatherStamp = 3;
        body.contactStamp = 2;
        body.bodyBox = kUncomputedBox;
    }
};

// Hangs the child below the parent, first of its children.
void Attach(PreparedBody &child, PreparedBody &parent)
{
    child.body.parent = &parent.body;
    child.body.nextSibling = parent.body.firstChild;
    parent.body.firstChild = &child.body;
}

// A body the preparation reached holds itself alone in its ring.
bool Prepared(const PreparedBody &p)
{
    return p.body.ring == &p.body;
}

TEST(BodyPrepareTest, AwakeRootIsSetUpForTheStep)
{
    Calls calls;
    bzgPhysCollisionMasks[2] = 0x100;
    PreparedBody p, kid;
    Attach(kid, p);
    EXPECT_EQ(bz_Phys_PrepareBody(&p.body), 0);
    EXPECT_EQ(p.body.physicsFlags, uint32_t(BZ_PHYS_YIELDED | BZ_PHYS_HEAVY));
    EXPECT_EQ(p.body.solveGroup, 0);
    EXPECT_EQ(p.body.contactKind, 0);
    EXPECT_EQ(p.body.disturbed, 0);
    EXPECT_EQ(p.body.excluded, 0);
    EXPECT_EQ(p.body.ring, &p.body);
    EXPECT_EQ(p.body.contactSpeedScale, 1.0f);
    EXPECT_EQ(p.body.gatherStamp, 0);
    EXPECT_EQ(p.body.contactStamp, 0);
    EXPECT_EQ(p.body.inverseMass, 0.5f);
    EXPECT_EQ(p.body.inversePrincipalMoments.z, 0.25f);
    // The velocity (1, 0, 0) in the frame whose x axis points along y: (0, -1, 0) in it.
    EXPECT_NEAR(p.body.localLinearVelocity.x, 0.0f, 1e-6);
    EXPECT_NEAR(p.body.localLinearVelocity.y, -1.0f, 1e-6);
    EXPECT_EQ(p.body.stepLinearVelocity.x, 1.0f);
    EXPECT_EQ(p.body.stepAngularVelocity.z, 3.0f);
    EXPECT_EQ(p.body.collisionMask, 0x100u);
    // The current transform: the start-of-step one, orthonormalised.
    EXPECT_NEAR(p.current.row[0].y, 1.0f, 1e-6);
    EXPECT_EQ(p.current.row[3].z, 6.0f);
    EXPECT_EQ(p.body.startTransform.row[0].y, 1.01f) << "the copy itself is kept";
    // Children reset, then the tree record with the time step, then the boxes.
    EXPECT_TRUE(Prepared(kid));
    EXPECT_EQ(Calls::log, (std::vector<std::string>{"tree"}));
    EXPECT_TRUE(Calls::childrenBeforeTree);
    EXPECT_FALSE(Calls::boxesBeforeTree);
    EXPECT_TRUE(BoxesComputed(p.body));
    EXPECT_EQ(Calls::time, 0.04f);
}

TEST(BodyPrepareTest, AwakeChildBuildsNoTreeRecordAndTakesItsParentsSleep)
{
    Calls calls;
    PreparedBody parent, child, grandchild;
    Attach(child, parent);
    Attach(grandchild, child);
    EXPECT_EQ(bz_Phys_PrepareBody(&child.body), 0);
    // Its children reset; no tree record, and a child's boxes lie in its top's.
    EXPECT_TRUE(Prepared(grandchild));
    EXPECT_TRUE(Calls::log.empty());
    EXPECT_FALSE(BoxesComputed(child.body));

    Calls again;
    grandchild.body.ring = nullptr;
    parent.body.asleep = 1;
    child.current.row[3] = V(9, 9, 9);
    EXPECT_EQ(bz_Phys_PrepareBody(&child.body), 0);
    EXPECT_EQ(child.body.asleep, 1);
    EXPECT_EQ(child.body.wasAsleep, 0);
    // Asleep: the current transform takes the start copy back; a child computes no boxes.
    EXPECT_EQ(bz_Phys_MatricesEqual(&child.current, &child.body.startTransform), 1);
    EXPECT_EQ(child.body.savedAngularVelocity.z, 3.0f);
    EXPECT_TRUE(Prepared(grandchild));
    EXPECT_TRUE(Calls::log.empty());
    EXPECT_FALSE(BoxesComputed(child.body));
}

TEST(BodyPrepareTest, SleepingRootAndBodiesOfModeTwo)
{
    {
        Calls calls;
        PreparedBody p, kid;
        Attach(kid, p);
        p.body.asleep = 1;
        bz_Phys_PrepareBody(&p.body);
        EXPECT_EQ(p.body.wasAsleep, 1);
        EXPECT_EQ(bz_Phys_MatricesEqual(&p.current, &p.body.startTransform), 1);
        // Children reset and boxes, no tree record.
        EXPECT_TRUE(Prepared(kid));
        EXPECT_TRUE(Calls::log.empty());
        EXPECT_TRUE(BoxesComputed(p.body));
    }
    for (int moved = 0; moved < 2; ++moved)
    {
        Calls calls;
        PreparedBody parent, p, kid;
        p.body.parent = &parent.body;
        Attach(kid, p);
        parent.body.asleep = 1;
        p.body.mode = BZ_PHYS_MODE_PAIR_CALLBACK;
        p.current = p.body.startTransform;
        if (moved)
            p.current.row[3].x += 0.5f;
        bz_Phys_PrepareBody(&p.body);
        EXPECT_EQ(p.body.top, &parent.body);
        EXPECT_EQ(p.body.asleep, moved ? 0 : 1) << "it wakes when the game moved it";
        EXPECT_EQ(p.current.row[3].x, moved ? 4.5f : 4.0f) << "its transform is the game's";
        EXPECT_EQ(p.body.collisionMask, 0u);
        EXPECT_TRUE(Prepared(kid));
        EXPECT_TRUE(Calls::log.empty());
        EXPECT_FALSE(BoxesComputed(p.body));
    }
}

TEST(BodyPrepareTest, ZeroOrBadMassIsReportedAndTheBodyCannotMove)
{
    KeepAlive keep;
    static int32_t code;
    static std::string text;
    bz_Phys_SetErrorHook(
        [](int32_t c, const char *t)
        {
            code = c;
            text = t ? t : "(none)";
        });
    for (float mass : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()})
    {
        Calls calls;
        code = 0;
        text.clear();
        PreparedBody p;
        p.body.mass = mass;
        EXPECT_EQ(bz_Phys_PrepareBody(&p.body), 13);
        EXPECT_EQ(code, 13);
        EXPECT_EQ(text, "");
        EXPECT_EQ(p.body.inverseMass, 0.0f);
    }
    bz_Phys_SetErrorHook(nullptr);
}

TEST(BodyPrepareTest, AListIsPreparedBodyByBodyAndAZeroMassIsTold)
{
    KeepAlive keep;
    Calls calls;
    bz_Phys_SetErrorHook([](int32_t, const char *) {});
    PreparedBody a, b, c;
    a.body.nextSibling = &b.body;
    b.body.nextSibling = &c.body;
    EXPECT_EQ(bz_Phys_PrepareList(&a.body), 0);
    for (PreparedBody *p : {&a, &b, &c})
    {
        EXPECT_EQ(p->body.ring, &p->body);
        EXPECT_EQ(p->body.contactSpeedScale, 1.0f);
        EXPECT_EQ(p->body.inverseMass, 0.5f);
    }
    // Three roots: each builds its tree record once, in list order.
    EXPECT_EQ(std::count(Calls::log.begin(), Calls::log.end(), "tree"), 3);
    // A body of mass 0 in the middle: told, and the bodies after it are still prepared.
    PreparedBody d, e, f;
    d.body.nextSibling = &e.body;
    e.body.nextSibling = &f.body;
    e.body.mass = 0.0f;
    EXPECT_EQ(bz_Phys_PrepareList(&d.body), 13);
    EXPECT_EQ(f.body.ring, &f.body);
    EXPECT_EQ(f.body.inverseMass, 0.5f);
    EXPECT_EQ(bz_Phys_PrepareList(nullptr), 0);
    bz_Phys_SetErrorHook(nullptr);
}

// The step's own reset of a body's children prepares every descendant for the step, so that the
// joint rows of its tree see each body's inverses and body-frame velocity of this step.
TEST(BodyPrepareTest, ResettingChildrenPreparesEveryDescendantForTheStep)
{
    for (int asleep = 0; asleep < 2; ++asleep)
    {
        SCOPED_TRACE(asleep);
        bz_Phys_ResetServices();
        PreparedBody root, child, grandchild, sibling;
        root.body.asleep = static_cast<uint8_t>(asleep);
        child.body.parent = &root.body;
        sibling.body.parent = &root.body;
        root.body.firstChild = &child.body;
        child.body.nextSibling = &sibling.body;
        grandchild.body.parent = &child.body;
        child.body.firstChild = &grandchild.body;
        for (PreparedBody *p : {&child, &grandchild, &sibling})
        {
            p->body.inverseMass = 0.0f;
            p->current.row[3] = V(9, 9, 9);
        }
        bz_Phys_ResetChildren(&root.body);
        for (PreparedBody *p : {&child, &grandchild, &sibling})
        {
            EXPECT_EQ(p->body.inverseMass, 0.5f);
            EXPECT_EQ(p->body.inversePrincipalMoments.y, 0.5f);
            EXPECT_EQ(p->body.ring, &p->body);
            EXPECT_EQ(p->body.solveGroup, 0);
            EXPECT_EQ(p->body.gatherStamp, 0);
            EXPECT_EQ(p->body.contactStamp, 0);
            EXPECT_EQ(p->body.physicsFlags & BZ_PHYS_YIELD_MARK, 0u);
            // The velocity (1, 0, 0) in the frame whose x axis points along y: (0, -1, 0).
            EXPECT_NEAR(p->body.localLinearVelocity.y, -1.0f, 1e-6);
            EXPECT_EQ(p->body.stepAngularVelocity.z, 3.0f);
            EXPECT_EQ(p->body.asleep, asleep) << "a child takes its parent's sleep";
            EXPECT_EQ(p->current.row[3].x, 4.0f) << "the start-of-step place";
        }
        // The root itself is not touched.
        EXPECT_EQ(root.body.inverseMass, 0.0f);
        EXPECT_EQ(root.body.solveGroup, 4);
    }
    bz_Phys_ResetServices();
}
} // namespace
