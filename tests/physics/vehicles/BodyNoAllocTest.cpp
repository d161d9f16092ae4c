// The per-body operations of a step, and a vehicle's update with its car step, take nothing from
// the engine's memory manager or the system heap.
#include "core/Memory.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyMass.h"
#include "physics/body/BodyContact.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/BodyMotion.h"
#include "physics/step/BodyPrepare.h"
#include "physics/step/BodyRest.h"
#include "physics/body/BodyTree.h"
#include "physics/body/BodyRotation.h"
#include "physics/body/Joint.h"
#include "physics/contacts/PairCollision.h"
#include "physics/body/PhysMemory.h"
#include "physics/step/PhysStep.h"
#include "physics/body/Substance.h"

#include "PairTestBodies.h"
#include "PhysStepWorld.h"

#include "CountingNew.h"
#include "VehicleTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// gNewCalls counts the program's global new calls; the test reads it and the memory manager's
// block count and bytes in use before and after the work. An allocation between the two readings
// makes one of the three equalities at the end fail.
TEST(BodyNoAlloc, PerBodyStepOperationsTakeNoMemory)
{
    // The counter sees an allocation of this program.
    const long probe = gNewCalls.load();
    // The volatile pointer keeps this new and delete pair from being dropped, so the probe shows
    // that a real allocation reaches the counter and that a zero difference later means something.
    int *volatile box = new int(1);
    delete box;
    ASSERT_EQ(gNewCalls.load(), probe + 1);

    // The bodies are zeroed, and each one points at its own matrix in a separate array. All the
    // set-up happens before the first reading, so only the body operations in the loop below are
    // measured.
    BZDObject bodies[4] = {};
    bzM34 matrices[4];
    for (int i = 0; i < 4; ++i)
    {
        bz_M34_SetIdentity(&matrices[i]);
        bodies[i].transform = &matrices[i];
        bz_M34_SetIdentity(&bodies[i].startTransform);
        bodies[i].inertiaScale = 1.0f;
    }
    // Both counters are read after the set-up and before the loop, so the difference covers only
    // the mass, impulse, rotation and linear-motion calls.
    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    const bzV3 moments = {{{1.0f, 2.0f, 3.0f}}};
    for (int i = 0; i < 4; ++i)
    {
        BZDObject &b = bodies[i];
        // Masses come out as 1, 2, 3 and 4 for i = 0 to 3, with principal moments 1, 2 and 3. Each
        // call must return 0.
        EXPECT_EQ(bz_Body_SetMassProperties(&b, 1.0f + i, 0.0f, nullptr, &moments, 0), 0);
        const bzV3 j = {{{1.0f, 0.5f, 0.0f}}}, p = {{{0.0f, 1.0f, 1.0f}}};
        for (int step = 0; step < 50; ++step)
        {
            // The impulse scale falls as 1/(1+step): 1, 0.5, 0.333 and so on down to 1/50 over the
            // 50 steps.
            EXPECT_EQ(bz_Body_ApplyImpulse(&j, &b, &p, 1.0f / (1 + step)), 0);
            bz_Phys_IntegrateRotation(&b, 0.04f);
            bz_Body_MoveLinear(&b, 0.04f);
        }
        // A spin of 1e5 rad/s over 0.04 s makes the rotation integrator split the step, and the
        // return value is that sub-step count. This measures the sub-stepping path as well as the
        // single-step path above.
        b.angularVelocity = bzV3{{{1.0e5f, 0.0f, 0.0f}}}; // 400 sub-steps
        EXPECT_EQ(bz_Phys_IntegrateRotation(&b, 0.04f), 400);
    }
    const long newAfter = gNewCalls.load();
    bz_Mem_GetStats(&after);
    // The test passes only when there are no global new calls and neither the manager's block
    // count nor its bytes in use moved.
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

// The contact pools are created before the first reading, so their first blocks count as set-up.
// The 100 frames below must then run entirely out of those blocks.
TEST(BodyNoAlloc, QueuesFrameUpdatesAndStepPassesTakeNoMemory)
{
    ASSERT_EQ(bz_Phys_CreateContactPools(), 0);
    BZDObject root = {}, child = {};
    bzM34 matrices[2];
    BZDObject *bodies[2] = {&root, &child};
    for (int i = 0; i < 2; ++i)
    {
        bz_M34_SetIdentity(&matrices[i]);
        bodies[i]->transform = &matrices[i];
        bz_M34_SetIdentity(&bodies[i]->startTransform);
        bodies[i]->inertiaScale = 1.0f;
        const bzV3 moments = {{{1.0f, 2.0f, 3.0f}}};
        bz_Body_SetMassProperties(bodies[i], 2.0f, 0.0f, nullptr, &moments, 0);
        bodies[i]->mechanicsFlags = 0x7;
    }
    // Linking firstChild and parent makes a two-body tree, so the tree passes below (velocity
    // scaling, orthonormalising and the end of the step list) walk both bodies.
    root.firstChild = &child;
    child.parent = &root;

    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    const bzV3 push = {{{1.0f, 0.0f, 0.0f}}}, spin = {{{0.0f, 0.0f, 2.0f}}},
               at = {{{0.0f, 1.0f, 0.0f}}};
    // 100 frames of 30 queue calls make 3000 entries in all. That is far more than the few dozen
    // alive at once, so entries have to be handed back and reused between frames.
    for (int frame = 0; frame < 100; ++frame)
    {
        // At most a few dozen entries at once: the pools' first blocks hold them.
        for (int i = 0; i < 10; ++i)
        {
            // Three kinds of entry are queued: a force contact on root, a force at a point on
            // child, and a queued angular acceleration on root.
            bz_Body_AddForceContact(&root, &push, 0.08f, 1);
            bz_Body_AddForceAtPointContact(&child, &push, &at, 0.04f, 0);
            bz_Body_QueueForce(&root, BZ_CONTACT_ANGULAR_ACCEL, &spin, nullptr, 1);
        }
        bz_Body_FrameUpdate(&root, 0.04f);
        bz_Body_SetMotion(&child, 1, 0.04f, 1, 1);
        for (BZDObject *b : bodies)
            bz_Phys_PrepareBody(b);
        bz_Phys_ScaleTreeVelocities(&root, 0.99f);
        bz_Phys_OrthonormaliseTree(&root);
        bz_Phys_EndStepList(&root);
    }
    // Returning what is still queued on both bodies must bring the pools' records in use to 0.
    // This accounts for every record taken in the loop before the pools are freed.
    bz_Body_ReturnAllContacts(&root);
    bz_Body_ReturnAllContacts(&child);
    const long newAfter = gNewCalls.load();
    bz_Mem_GetStats(&after);
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(bz_Phys_ContactRecordsInUse(), 0u);
    bz_Phys_FreeContactPools();
}

// Whole steps of a world with boxes on the ground, a pendulum and a two-body chain hanging from
// it take nothing from the heap or the memory manager, once the world is set up.
TEST(BodyNoAlloc, WholePhysicsStepsTakeNoMemory)
{
    using namespace physworld;
    // Settings, services, built-in substances and the memory reservation are all set up before the
    // first reading, so only the 100 frames are measured.
    GameSettings();
    bz_Phys_ResetServices();
    bz_Substance_RegisterBuiltIns();
    ASSERT_EQ(bz_PhysMem_Reserve(), 0);
    Ground ground;
    // The boxes weigh 1, 2, 3 and 4, stand 2 apart along x (at 0, 2, 4 and 6), and start at
    // heights 0.4, 0.7, 1.0 and 1.3.
    Body boxes[4], bob, link;
    for (int i = 0; i < 4; ++i)
        boxes[i].Box("box", 1.0f + i, V(1, 1, 1), V(2.0f * i, 0.4f + 0.3f * i, 0));
    boxes[3].b.angularVelocity = V(0.5f, 1.0f, 0.0f);
    bob.Box("bob", 1.0f, V(0.2f, 0.2f, 0.2f), V(0.3f, 5.0f, 3.0f));
    // Bob's centre is at (0.3, 5, 3), so its child anchor (-0.3, 1, 0) starts exactly on the world
    // anchor (0, 6, 3). This is the height checked after the frames.
    BZDJoint worldJoint = {};
    worldJoint.kind = 0x0003;
    worldJoint.childAnchor = V(-0.3f, 1.0f, 0.0f);
    bob.b.worldAnchor = V(0.0f, 6.0f, 3.0f);
    bob.b.worldJoint = &worldJoint;
    // Link hangs 1 below bob. Its anchor (0, 0.5, 0) gives (0.3, 4.5, 3), and bob's anchor (0,
    // -0.5, 0) gives the same point, so the chain starts with its joint closed.
    link.Box("link", 1.0f, V(0.2f, 0.2f, 0.2f), V(0.3f, 4.0f, 3.0f));
    BZDJoint ball = {};
    ball.kind = 0x0003;
    ball.childAnchor = V(0.0f, 0.5f, 0.0f);
    ball.parentAnchor = V(0.0f, -0.5f, 0.0f);
    link.b.parentJoint = &ball;
    bz_Body_AttachChild(&link.b, &bob.b);
    // Link is left out of this list and is joined to bob only through bz_Body_AttachChild.
    BZDObject *head = Link({&boxes[0], &boxes[1], &boxes[2], &boxes[3], &bob});
    // The contact pools and the bodies' weight contacts belong to the world's set-up.
    ASSERT_EQ(bz_Phys_CreateContactPools(), 0);
    Weigh(head, 10.0f);

    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    // Frame takes the head's address, so a frame may change which body heads the list.
    for (int frame = 0; frame < 100; ++frame)
        Frame(&head, 10.0f);
    const long newAfter = gNewCalls.load();
    bz_Mem_GetStats(&after);
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    // The ground holds the boxes and the chain still hangs from its anchor.
    EXPECT_GT(boxes[0].Position().y, 0.399f);
    bzV3 at;
    // Bob's child anchor is carried through bob's matrix into world space. After 100 frames its
    // height must stay within 1e-4 of the anchor's 6.
    bz_M34_TransformPointInto(&bob.m, &at, &worldJoint.childAnchor);
    EXPECT_NEAR(at.y, 6.0f, 1e-4f);
    // The reservation and the settings are put back so that later tests in the program start from
    // the defaults.
    bz_PhysMem_Release();
    bz_Phys_ResetSettings();
}

// Nine pairs are each collided ten times, with each pair writing into one shared contact array
// from its own offset.
TEST(BodyNoAlloc, PairCollisionTakesNoMemory)
{
    using pairbody::PairBody;
    using pairtest::V;
    auto rounded = []
    {
        return pairtest::Hull(BZ_SHAPE_ROUNDED_POLYHEDRON,
                              pairtest::BoxPoints(V(-1, -1, -1), V(1, 1, 1)), 0.2f);
    };
    PairBody boxA(pairtest::AlignedCuboid(V(-1, -1, -1), V(1, 1, 1)), 2.0f),
        polyB(pairtest::Hull(BZ_SHAPE_POLYHEDRON, pairtest::BoxPoints(V(-1, -1, -1), V(1, 1, 1)))),
        roundA(rounded(), 2.0f), roundB(rounded()),
        capsule(pairtest::TicTac(V(0, -1, 0), V(0, 1, 0), 0.5f)),
        ball(pairtest::Sphere(V(0, 0, 0), 0.5f)),
        resting(pairtest::AlignedCuboid(V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)));
    // The contact pass of a rounded shape against a sphere (at a corner), a tic-tac and a box.
    PairBody roundC(rounded(), 2.0f), cornerBall(pairtest::Sphere(V(0, 0, 0), 0.3f)),
        sideCapsule(pairtest::TicTac(V(0, 0, -2), V(0, 0, 2), 0.25f)),
        boxC(pairtest::AlignedCuboid(V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f)));
    cornerBall.Move(V(3, 3, 3), V(1.1f, 1.1f, 1.1f));
    sideCapsule.Move(V(3.5f, 3.5f, 0), V(1.2f, 1.2f, 0));
    boxC.Move(V(4, 0.2f, 0), V(1.5f, 0.2f, 0));
    // A box resting on boxA's top face, half over its edge.
    resting.Move(V(1.0f, 1.5f, 0), V(1.0f, 1.5f, 0));
    polyB.Place(pairbody::RotationZ(0.7f, V(3, 0.2f, 0)), pairbody::RotationZ(0.7f, V(1.5f, 0, 0)));
    roundB.Move(V(3, 0.3f, 0), V(1.8f, 0.3f, 0));
    capsule.Move(V(0, 3, 0), V(0, 1.0f, 0));
    ball.Move(V(0, 0, 3), V(0, 0, 1.0f));
    // The array holds BZ_PHYS_STEP_CONTACTS rows, and the calls start at offsets 0, 4, 8 and so on
    // up to 32, one slice per pair.
    bzCollisionContact rows[BZ_PHYS_STEP_CONTACTS];
    // The overlap pass too.
    roundA.body.collisionState = BZ_BODY_INTERPENETRATING;
    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    int total = 0;
    for (int i = 0; i < 10; i++)
    {
        total += bz_PhysObject_CollidePair(boxA.get(), polyB.get(), rows, 0);
        total += bz_PhysObject_CollidePair(roundA.get(), roundB.get(), rows, 4);
        total += bz_PhysObject_CollidePair(boxA.get(), capsule.get(), rows, 8);
        total += bz_PhysObject_CollidePair(roundA.get(), ball.get(), rows, 12);
        total += bz_PhysObject_CollidePair(capsule.get(), ball.get(), rows, 16);
        total += bz_PhysObject_CollidePair(boxA.get(), resting.get(), rows, 20);
        total += bz_PhysObject_CollidePair(roundC.get(), cornerBall.get(), rows, 24);
        total += bz_PhysObject_CollidePair(roundC.get(), sideCapsule.get(), rows, 28);
        total += bz_PhysObject_CollidePair(roundC.get(), boxC.get(), rows, 32);
    }
    const long newAfter = gNewCalls.load();
    bz_Mem_GetStats(&after);
    // A positive total shows that at least one pair reported contacts, so the measured calls did
    // collision work.
    EXPECT_GT(total, 0);
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}
} // namespace

// The first Step, which applies the handling values, runs before the readings. The 100 measured
// steps then vary the inputs: throttle on steps 0 to 59, brake from step 60, steering for the
// first 10 steps of each 20, and handbrake from step 91.
TEST(VehicleNoAlloc, UpdatesAndCarStepsTakeNoMemory)
{
    cartest::TestVehicle t;
    ASSERT_NE(t.car, nullptr);
    t.Step(); // the first update applies the handling values
    bzMemStats before, after;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    for (int step = 0; step < 100; ++step)
    {
        t.car->throttle = step < 60 ? 1.0f : 0.0f;
        t.car->brake = step >= 60 ? 1.0f : 0.0f;
        t.car->steerLeft = step % 20 < 10 ? 1.0f : 0.0f;
        t.car->handbrake = step > 90 ? 1.0f : 0.0f;
        t.Step();
    }
    const long newAfter = gNewCalls.load();
    bz_Mem_GetStats(&after);
    EXPECT_EQ(newAfter, newBefore);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}
