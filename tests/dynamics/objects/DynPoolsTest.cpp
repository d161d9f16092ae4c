// Dynamic-object pools: activation results, jointed chains, the bind table's limit, running dry
// with and without a priority, the rest sweep and the kill height, crushable cuboids, the
// collision seams, the replay events and the velocity packing.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "GroundScenario.h"
#include "RawAllocFailure.h"
#include "core/Clock.h"
#include "collision/DynamicsLink.h"
#include "collision/FaceList.h"
#include "collision/FormQuery.h"
#include "core/Memory.h"
#include "dynamics/objects/DynPools.h"
#include "dynamics/objects/Medium.h"
#include "maths/Pack.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "scene/ModelGeometry.h"

#include <cfloat>
#include <cstring>
#include <vector>

namespace
{
int gNoBody = 0;
uint32_t gNoBodyPool = 0;
void NoBody(uint32_t pool, bzLump *)
{
    gNoBody++;
    gNoBodyPool = pool;
}
float Low(bzLump *)
{
    return 1.0f;
}
float High(bzLump *)
{
    return 10.0f;
}

class DynPoolsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_DynObject_Init(), 0);
        gNoBody = 0;
    }
    void TearDown() override
    {
        bz_DynObject_Shutdown();
        MechTest::TearDown();
    }
    // A template lump with a body on a box and a pool of n bodies cloned from it.
    uint32_t Pool(uint32_t n, bzLump **templateOut = nullptr)
    {
        bzLump *t = BodyLump();
        bz_Mech_Body(t)->mass = 2.0f;
        if (templateOut)
            *templateOut = t;
        const int32_t pool = bz_DynPool_Create(t, n, 0, 0, 0);
        EXPECT_GE(pool, 1);
        return static_cast<uint32_t>(pool);
    }
    // A pool of n bodies on a unit box held by a pinned world joint; the pool's template owns
    // the form, which goes with the pool. 0 when it cannot be made.
    static uint32_t JointedPool(uint32_t n)
    {
        bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
        static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{V(0, 0, 0), V(1, 1, 1)};
        bz_Form_CalcBounds(form, 1);
        const int32_t number =
            bz_DynPool_CreateJointedObject("pinned", form, 3.0f, nullptr, nullptr, 0, 0, n, 0);
        return number >= 1 ? static_cast<uint32_t>(number) : 0u;
    }
    // A dormant lump bound to a new slot of the pool.
    bzLump *Dormant(uint32_t pool, bzLump *templateLump, bzDynPriorityFn priority = nullptr)
    {
        bzLump *l = Lump();
        EXPECT_NE(bz_DynPool_BindObject(templateLump, l, 0, 0, pool, nullptr, 0, 0, priority,
                                        NoBody, nullptr, nullptr),
                  0u);
        return l;
    }
};

TEST_F(DynPoolsTest, ActivationResults)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 1u);
    bzLump *loose = Lump();
    EXPECT_EQ(bz_DynObject_Activate(loose, nullptr), 0); // not bound
    bzLump *a = Dormant(pool, t);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 6); // bound, no body
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    BZDObject *body = bz_Mech_Body(a);
    ASSERT_NE(body, nullptr);
    EXPECT_GE(body, bz_DynPool_Get(pool)->bodies);
    EXPECT_FLOAT_EQ(body->mass, 2.0f);
    EXPECT_EQ(a->poolFlags & 0x3, 0x3);
    EXPECT_NE(body->mech.world, nullptr);
    EXPECT_NE(body->form, bz_Mech_Body(t)->form); // a copy of the template's form
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 0u);
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 1); // has a body already
    // Dry without a priority: the no-body callback and 4.
    bzLump *b = Dormant(pool, t);
    EXPECT_EQ(bz_DynObject_Activate(b, nullptr), 4);
    EXPECT_EQ(gNoBody, 1);
    EXPECT_EQ(gNoBodyPool, pool);
    EXPECT_EQ(bz_Mech_Body(b), nullptr);
    // Returned, the body is free again and the lump keeps 0x1 only.
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    EXPECT_EQ(a->poolFlags & 0x3, 0x1);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 1u);
    EXPECT_EQ(bz_DynObject_Deactivate(loose), 0);
    EXPECT_EQ(bz_DynObject_Deactivate(BodyLump()), 1); // a body of no slot
}

// One pool serving slots of different templates: a body handed to a slot takes that slot's
// template's form, mass and moments (not the pool template's shape), and keeps it only while
// out; the next slot's form replaces it and the forms stay their templates'.
TEST_F(DynPoolsTest, ASlotOfAnotherTemplateHandsOutItsOwnForm)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *wide = BodyLump();
    bzForm *wideForm = BoxForm(V(-2, 0, -2), V(2, 1, 2));
    bz_Mech_Body(wide)->form = wideForm;
    bz_Mech_Body(wide)->mass = 7.0f;
    bz_Mech_Body(wide)->principalMoments = V(1, 2, 3);
    bzLump *tall = BodyLump();
    bzForm *tallForm = BoxForm(V(0, 0, 0), V(1, 5, 1));
    bz_Mech_Body(tall)->form = tallForm;
    bzLump *a = Dormant(pool, wide);
    bzLump *b = Dormant(pool, tall);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    const BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->form, wideForm);
    EXPECT_FLOAT_EQ(body->mass, 7.0f);
    EXPECT_FLOAT_EQ(body->principalMoments.z, 3.0f);
    EXPECT_FLOAT_EQ(body->inverseMass, 1.0f / 7.0f); // not the pool template's 1 / 2
    EXPECT_FLOAT_EQ(body->inversePrincipalMoments.y, 0.5f);
    ASSERT_EQ(bz_DynObject_Deactivate(a), 7);
    ASSERT_EQ(bz_DynObject_Activate(b, nullptr), 3);
    EXPECT_EQ(bz_Mech_Body(b), body); // the same pool body
    EXPECT_EQ(bz_Mech_Body(b)->form, tallForm);
    ASSERT_EQ(bz_DynObject_Deactivate(b), 7);
    // The templates' forms are still whole (the pool freed neither).
    EXPECT_FLOAT_EQ(wideForm->bounds.max.x, 2.0f);
    EXPECT_FLOAT_EQ(tallForm->bounds.max.y, 5.0f);
    // The pool's own template still hands out copies of its form.
    bzLump *c = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(c, nullptr), 3);
    EXPECT_NE(bz_Mech_Body(c)->form, bz_Mech_Body(t)->form);
    EXPECT_NE(bz_Mech_Body(c)->form, tallForm);
    bz_DynObject_Deactivate(c);
}

TEST_F(DynPoolsTest, AToucherThatMayNotCollideLeavesTheLumpDormant)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(2, &t);
    bz_Mech_Body(t)->groupMask = 0x4;
    bzLump *a = Dormant(pool, t);
    bzLump *toucher = BodyLump();
    bz_Mech_Body(toucher)->ignoreMask = 0x4;
    EXPECT_EQ(bz_DynObject_Activate(a, toucher), 5);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    bz_Mech_Body(toucher)->ignoreMask = 0;
    EXPECT_EQ(bz_DynObject_Activate(a, toucher), 3);
}

// A body whose collision cache the physics refreshes wakes the dormant pooled lumps its gather
// reaches, though no octree holds them (the pool's box for the slot decides), as the body's own
// lump: a lump whose kind the body may not collide with stays dormant.
TEST_F(DynPoolsTest, TheCacheRefreshOfABodyWakesThePooledLumpsItReaches)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(2, &t);
    bz_Mech_Body(t)->groupMask = 0x4;
    bzLump *world = Lump();
    bzLump *a = Dormant(pool, t);
    bz_Lump_AppendChild(world, a);
    bzLump *toucher = BodyLump();
    BZDObject *body = bz_Mech_Body(toucher);
    bzDynFaceList *gather = bz_DynFaceList_Create(16);
    ASSERT_NE(gather, nullptr);
    body->collisionCache = bz_DynCollisionCache_Create(nullptr, world, gather, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(body->collisionCache, nullptr);

    body->ignoreMask = 0x4;
    EXPECT_EQ(bz_Phys_RefreshBodyCache(body), 0);
    EXPECT_EQ(bz_Mech_Body(a), nullptr) << "the toucher may not collide with the lump's kind";
    body->ignoreMask = 0;
    bz_DynCollisionCache_Invalidate(body->collisionCache);
    EXPECT_EQ(bz_Phys_RefreshBodyCache(body), 0);
    EXPECT_NE(bz_Mech_Body(a), nullptr);

    bz_Lump_Detach(a);
    bz_DynCollisionCache_Free(body->collisionCache);
    body->collisionCache = nullptr;
    bz_DynFaceList_Free(gather);
}

// A wake asked for while the collision code walks the scene (here by the activation of a pooled
// lump the walk reached) waits for the after-physics event, as one asked for during a step.
TEST_F(DynPoolsTest, AWakeDuringACollisionWalkWaitsForTheAfterPhysicsEvent)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    static bzLump *sleeper;
    static int32_t busyInWalk;
    sleeper = BodyLump();
    busyInWalk = -1;
    ASSERT_EQ(bz_Mech_AddToWorld(sleeper, nullptr, nullptr, nullptr, 0), 0);
    bz_Mech_Body(sleeper)->asleep = 1;
    bzLump *world = Lump();
    bzLump *a = Lump();
    ASSERT_NE(bz_DynPool_BindObject(
                  t, a, 0, 0, pool, nullptr, 0, 0, nullptr, NoBody,
                  [](bzLump *, bzLump *)
                  {
                      busyInWalk = bzgCollisionWalkBusy;
                      bz_Mech_Wake(sleeper);
                  },
                  nullptr),
              0u);
    bz_Lump_AppendChild(world, a);
    bzLump *toucher = BodyLump();
    BZDObject *body = bz_Mech_Body(toucher);
    bzDynFaceList *gather = bz_DynFaceList_Create(16);
    ASSERT_NE(gather, nullptr);
    body->collisionCache = bz_DynCollisionCache_Create(nullptr, world, gather, 0, 0, 0, 0, 0, 0);
    ASSERT_NE(body->collisionCache, nullptr);
    EXPECT_EQ(bz_Phys_RefreshBodyCache(body), 0);
    ASSERT_NE(bz_Mech_Body(a), nullptr) << "the walk reached the pooled lump";
    EXPECT_EQ(busyInWalk, 1);
    EXPECT_EQ(bzgCollisionWalkBusy, 0) << "the walk is over";
    EXPECT_EQ(bz_Mech_Body(sleeper)->asleep, 1) << "deferred";
    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    EXPECT_EQ(bz_Mech_Body(sleeper)->asleep, 0);

    bz_Lump_Detach(a);
    bz_DynCollisionCache_Free(body->collisionCache);
    body->collisionCache = nullptr;
    bz_DynFaceList_Free(gather);
}

// A template whose collision cache carries a narrow face list (a block of its own, as the
// collision code makes it) gives each clone a list of its own; the template's goes with the
// template's body when its element is destroyed with the body, as every other part of the cache.
TEST_F(DynPoolsTest, ANarrowFaceListOfACacheGoesWithItsBody)
{
    const auto freedWithBody = [](bzLump *l)
    {
        bzMemStats before = {}, after = {};
        bz_Mem_GetStats(&before);
        EXPECT_EQ(bz_Mech_DestroyElement(l, 1), 0);
        bz_Mem_GetStats(&after);
        return before.blockCount - after.blockCount;
    };
    bzLump *plain = BodyLump();
    ASSERT_NE(bz_DynCollision_CreateCache(plain), nullptr);
    bzLump *t = BodyLump();
    bzCollisionCache *cache = bz_DynCollision_CreateCache(t);
    ASSERT_NE(cache, nullptr);
    bzMemStats bare = {}, listed = {};
    bz_Mem_GetStats(&bare);
    cache->faces.narrowList = bz_DynFaceList_CreateCompact(8);
    ASSERT_NE(cache->faces.narrowList, nullptr);
    bz_Mem_GetStats(&listed);
    const uint32_t listBlocks = listed.blockCount - bare.blockCount; // the list and its entries
    const int32_t pool = bz_DynPool_Create(t, 1, 0, 0, 0);
    ASSERT_GE(pool, 1);
    const bzDynCollisionCache *clone =
        bz_DynPool_Get(static_cast<uint32_t>(pool))->bodies[0].collisionCache;
    ASSERT_NE(clone, nullptr);
    ASSERT_NE(clone->narrowList, nullptr);
    EXPECT_NE(clone->narrowList, cache->faces.narrowList);
    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);

    EXPECT_EQ(freedWithBody(t), freedWithBody(plain) + listBlocks);
}

TEST_F(DynPoolsTest, TheBindTableHolds255Slots)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *l = Lump();
    for (uint32_t k = 1; k <= 255; k++)
        ASSERT_EQ(bz_DynPool_BindObject(t, l, 0, 0, pool, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                        nullptr),
                  k);
    bzLump *late = Lump();
    EXPECT_EQ(bz_DynPool_BindObject(t, late, 0, 0, pool, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr),
              0u);
    EXPECT_EQ(late->poolSlot, 0);
    EXPECT_EQ(l->poolSlot, 255);
    bz_DynPool_UnbindSlot(3);
    EXPECT_EQ(bz_DynPool_BindObject(t, late, 0, 0, pool, nullptr, 0, 0, nullptr, nullptr, nullptr,
                                    nullptr),
              3u);
}

TEST_F(DynPoolsTest, AJointedChildWakesItsChainFromTheTop)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(4, &t);
    auto *joint = static_cast<BZDJoint *>(bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR));
    joint->kind = 3;
    bz_Mech_Body(t)->parentJoint = joint;
    bzLump *top = bz_Lump_Create(0, "top");
    bzLump *mid = bz_Lump_Create(0, "mid");
    bzLump *leaf = bz_Lump_Create(0, "leaf");
    bz_Lump_Attach(top, mid);
    bz_Lump_Attach(mid, leaf);
    ASSERT_NE(
        bz_DynPool_BindObject(t, top, 0, 0, pool, nullptr, 0, 0, nullptr, NoBody, nullptr, nullptr),
        0u);
    EXPECT_EQ(bz_DynObject_Activate(leaf, nullptr), 3);
    EXPECT_NE(bz_Mech_Body(top), nullptr);
    EXPECT_EQ(bz_Mech_Body(mid), nullptr);
    EXPECT_EQ(bz_Mech_Body(leaf), nullptr);
    EXPECT_EQ(bz_DynObject_Activate(leaf, nullptr), 3);
    EXPECT_NE(bz_Mech_Body(mid), nullptr);
    EXPECT_EQ(bz_DynObject_Activate(leaf, nullptr), 3);
    ASSERT_NE(bz_Mech_Body(leaf), nullptr);
    // The child hangs under its parent, sharing the template's joint.
    EXPECT_EQ(bz_Mech_Body(leaf)->mech.parent, mid);
    EXPECT_EQ(bz_Mech_Body(leaf)->parentJoint, joint);
    // Returning the top returns the chain below it.
    EXPECT_EQ(bz_DynObject_Deactivate(top), 7);
    EXPECT_EQ(bz_Mech_Body(mid), nullptr);
    EXPECT_EQ(bz_Mech_Body(leaf), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 4u);
    bz_DynPool_UnbindSlot(top->poolSlot);
    bz_Lump_DestroyTree(top);
}

TEST_F(DynPoolsTest, ADryPoolTakesBackALowerPriorityBody)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *low = Dormant(pool, t, Low);
    bzLump *high = Dormant(pool, t, High);
    ASSERT_EQ(bz_DynObject_Activate(low, nullptr), 3);
    EXPECT_EQ(bz_DynObject_Activate(high, nullptr), 3);
    EXPECT_EQ(bz_Mech_Body(low), nullptr);
    EXPECT_NE(bz_Mech_Body(high), nullptr);
    EXPECT_EQ(gNoBody, 0);
    // The low one cannot take it back from the higher one.
    EXPECT_EQ(bz_DynObject_Activate(low, nullptr), 4);
    EXPECT_EQ(gNoBody, 1);
    // A body taken back by priority carries physics flag 0x200 into its lump's bind flags.
    EXPECT_EQ(low->poolFlags & 0x10, 0x10);
}

TEST_F(DynPoolsTest, TheSweepReturnsAnIsolatedRestingBodyAndKeepsOneUnderAnAwakeBody)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(2, &t);
    bzLump *alone = Dormant(pool, t);
    bzLump *under = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(alone, nullptr), 3);
    ASSERT_EQ(bz_DynObject_Activate(under, nullptr), 3);
    bz_Mech_Body(alone)->bodyBox = bzBox{V(100, 0, 0), V(101, 1, 1)};
    bz_Mech_Body(under)->bodyBox = bzBox{V(0, 0, 0), V(1, 1, 1)};
    bzLump *awake = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(awake, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bz_Mech_Body(awake)->bodyBox = bzBox{V(0, 0.9f, 0), V(1, 2, 1)};
    bz_Mech_Body(awake)->asleep = 0;
    ASSERT_EQ(bz_Mech_Body(alone)->asleep, 1); // a root starts asleep
    for (int frame = 0; frame < 4; frame++)
        bz_DynPool_Sweep();
    EXPECT_EQ(bz_Mech_Body(alone), nullptr);
    EXPECT_NE(bz_Mech_Body(under), nullptr);
    // Once the body above rests too, the lower one still stays (something touches it).
    bz_Mech_Body(awake)->asleep = 1;
    for (int frame = 0; frame < 4; frame++)
        bz_DynPool_Sweep();
    EXPECT_NE(bz_Mech_Body(under), nullptr);
    bz_Mech_RemoveFromWorld(awake);
}

// A resting body touched only by resting bodies stays, and the collision caches of its whole
// body tree start counting again, those of the bodies hung below it too.
TEST_F(DynPoolsTest, TheSweepRestartsTheCacheCountsOfATouchedRestingTree)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *under = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(under, nullptr), 3);
    bz_Mech_Body(under)->bodyBox = bzBox{V(0, 0, 0), V(1, 1, 1)};
    bzLump *hung = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(under, hung, nullptr, nullptr, 0), 0);
    bzLump *above = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(above, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bz_Mech_Body(above)->bodyBox = bzBox{V(0, 0.9f, 0), V(1, 2, 1)};
    bz_Mech_Body(above)->asleep = 1;
    bzCollisionCache *caches[2] = {bz_DynCollision_CreateCache(under),
                                   bz_DynCollision_CreateCache(hung)};
    for (bzCollisionCache *cache : caches)
    {
        ASSERT_NE(cache, nullptr);
        cache->faceCount = 5;
    }
    for (int frame = 0; frame < 4; frame++)
        bz_DynPool_Sweep();
    EXPECT_NE(bz_Mech_Body(under), nullptr);
    EXPECT_EQ(caches[0]->faceCount, 0u);
    EXPECT_EQ(caches[1]->faceCount, 0u) << "the body hung below the resting one";
    bz_Mech_DetachChild(hung);
    bz_Mech_RemoveFromWorld(above);
}

TEST_F(DynPoolsTest, TheKillHeightDropsTheLumpAndReturnsItsBody)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    bz_Mech_Body(a)->asleep = 0; // awake, so only the height can return it
    bz_Mech_Body(a)->startTransform.row[3].y = -1.0e30f;
    a->matrix.row[3].y = 5.0f;
    for (int frame = 0; frame < 8; frame++)
        bz_DynPool_Sweep();
    EXPECT_NE(bz_Mech_Body(a), nullptr); // the default kill height drops nothing
    bz_DynPool_SetKillHeight(-10.0f);
    for (int frame = 0; frame < 4; frame++)
        bz_DynPool_Sweep();
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    EXPECT_FLOAT_EQ(a->matrix.row[3].y, -995.0f);
    bz_DynPool_SetKillHeight(-FLT_MAX);
}

// The mechanics frame runs the sweep at its end: a body below the kill height goes back within
// four frames that step.
TEST_F(DynPoolsTest, TheMechanicsFrameRunsTheSweep)
{
    VirtualCounter counter;
    counter.StartTimer();
    counter.AdvanceMs(1000);
    bz_Timer_SmoothFrame();
    ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    a->matrix.row[3].y = -100.0f;
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    bz_DynPool_SetKillHeight(-10.0f);
    for (int frame = 0; frame < 4 && bz_Mech_Body(a); frame++)
    {
        counter.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
    }
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    EXPECT_LT(a->matrix.row[3].y, -1000.0f);
    bz_DynPool_SetKillHeight(-FLT_MAX);
}

TEST_F(DynPoolsTest, AFlaggedCrushableCuboidStaysDynamic)
{
    bzLump *t = Lump();
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_CRUSHABLE_CUBOID);
    ASSERT_NE(form, nullptr);
    ASSERT_NE(bz_Mech_CreateBody(t, nullptr, form), nullptr);
    bz_Mech_Body(t)->mech.sharingBits |= BZ_MECH_OWNS_FORM;
    bz_Mech_Body(t)->mass = 1.0f;
    // A crushable cuboid cannot be copied: the bodies share the template's form.
    const int32_t pool = bz_DynPool_Create(t, 1, 1, 0, 0);
    ASSERT_GE(pool, 1);
    bzLump *a = Dormant(static_cast<uint32_t>(pool), t);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    static_cast<bzCrushableCuboidShape *>(bz_Mech_Body(a)->form->firstShape)->crushState[0] = 1;
    EXPECT_EQ(bz_DynObject_Deactivate(a), 8);
    for (int frame = 0; frame < 4; frame++)
        bz_DynPool_Sweep();
    EXPECT_NE(bz_Mech_Body(a), nullptr);
    static_cast<bzCrushableCuboidShape *>(bz_Mech_Body(a)->form->firstShape)->crushState[0] = 0;
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
}

TEST_F(DynPoolsTest, PoolNumbersAndTheCollisionSeams)
{
    bzLump *t = nullptr;
    const uint32_t first = Pool(1, &t);
    EXPECT_EQ(bz_DynPool_First(), first);
    for (int k = 1; k < 50; k++)
        ASSERT_GE(bz_DynPool_Create(t, 0, 0, 0, 0), 1);
    EXPECT_EQ(bz_DynPool_Create(t, 0, 0, 0, 0), 173);
    EXPECT_EQ(bz_DynPool_Destroy(51), 174);
    EXPECT_EQ(bz_DynPool_Destroy(first + 1), 0);
    EXPECT_EQ(bz_DynPool_Next(first), first + 2);
    EXPECT_EQ(bz_DynPool_Destroy(first + 1), 174);
    // The collision code finds the slot's box and wakes lumps through its seams.
    bzLump *a = Dormant(first, t);
    const bzBox *box = bz_Collision_GetSlotBox(a);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(box->max.x, 1.0f);
    EXPECT_EQ(bz_Collision_GetSlotBox(Lump()), nullptr);
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    bz_DynObject_Shutdown();
    EXPECT_EQ(bz_Mech_Body(a), nullptr); // every body went back when the pools went
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 1);
    EXPECT_EQ(bz_Collision_GetSlotBox(a), nullptr);
    ASSERT_EQ(bz_DynObject_Init(), 0);
}

TEST_F(DynPoolsTest, APoolMadeWithItsOwnTemplateShrinksAndReportsItself)
{
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{V(-1, 0, -1), V(1, 2, 1)};
    bz_Form_CalcBounds(form, 1);
    const bzV3 moments = V(1, 2, 3);
    const int32_t pool =
        bz_DynPool_CreateObject("barrel", form, 40.0f, nullptr, &moments, 0x8, 0x3, 3, 77);
    ASSERT_GE(pool, 1);
    const BZDPool *p = bz_DynPool_Get(static_cast<uint32_t>(pool));
    EXPECT_EQ(p->ownsTemplate, 1);
    EXPECT_EQ(p->userValue, 77u);
    const BZDObject *t = bz_Mech_Body(p->templateLump);
    EXPECT_FLOAT_EQ(t->mass, 40.0f);
    EXPECT_FLOAT_EQ(t->principalMoments.z, 3.0f);
    EXPECT_FLOAT_EQ(t->centreOfMass.y, 1.0f); // the form's box centre
    EXPECT_EQ(t->groupMask, 0x8u);
    EXPECT_EQ(t->ignoreMask, 0x3u);
    EXPECT_EQ(t->mech.parameterMask & 0x6u, 0x6u);
    uint32_t capacity = 0, inUse = 9, bound = 9;
    uint16_t flags = 9;
    ASSERT_EQ(bz_DynPool_Info(static_cast<uint32_t>(pool), &capacity, &inUse, &bound, &flags), 0);
    EXPECT_EQ(capacity, 3u);
    EXPECT_EQ(inUse, 0u);
    EXPECT_EQ(bound, 0u);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(bz_DynPool_Info(99, &capacity, nullptr, nullptr, nullptr), 174);

    bzLump *a = Dormant(static_cast<uint32_t>(pool), p->templateLump);
    EXPECT_EQ(bz_DynObject_GetSlot(a), a->poolSlot);
    EXPECT_EQ(bz_DynObject_FreeBodies(a), 3u);
    bzV3 centre{};
    ASSERT_EQ(bz_DynObject_FormCentre(a, &centre), 1); // no body: the slot's form
    EXPECT_FLOAT_EQ(centre.y, 1.0f);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_EQ(bz_DynObject_FreeBodies(a), 2u);
    // Shrinking waits until no body is out.
    EXPECT_EQ(bz_DynPool_Shrink(static_cast<uint32_t>(pool), 1), 3u);
    // The kinetic measure against the template's mass.
    bz_Mech_Body(a)->linearVelocity = V(0.3f, 0, 0);
    EXPECT_EQ(bz_DynObject_IsMovingFast(a), 0);
    bz_Mech_Body(a)->linearVelocity = V(0.4f, 0, 0);
    EXPECT_EQ(bz_DynObject_IsMovingFast(a), 1);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    EXPECT_EQ(bz_DynPool_Shrink(static_cast<uint32_t>(pool), 3), 3u); // not below one body
    EXPECT_EQ(bz_DynPool_Shrink(static_cast<uint32_t>(pool), 2), 1u);
    EXPECT_EQ(bz_DynObject_FreeBodies(a), 1u);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    // The mark and the bind flags.
    EXPECT_EQ(bz_DynObject_GetMark(a), 0);
    bz_DynObject_SetMark(a);
    EXPECT_EQ(bz_DynObject_GetMark(a), 1);
    EXPECT_EQ(bz_DynObject_GetBindFlags(a) & 0x8, 0x8);
    bz_DynObject_ClearMark(a);
    EXPECT_EQ(bz_DynObject_GetMark(a), 0);
    bz_DynObject_SetBindFlags(a, 0x30, 0x10);
    EXPECT_EQ(bz_DynObject_GetBindFlags(a) & 0x30, 0x10);
    // Destroying the pool destroys the template it owns.
    bz_DynPool_UnbindSlot(a->poolSlot);
    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);
}

TEST_F(DynPoolsTest, TheHandOutCallbackAndASlotFormAdjustTheBody)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    static int handOuts = 0;
    handOuts = 0;
    bz_DynPool_SetHandOut(a->poolSlot, [](bzLump *) { handOuts++; });
    bzForm *own = BoxForm(V(0, 0, 0), V(4, 4, 4));
    bz_DynPool_SetSlotForm(a->poolSlot, own);
    EXPECT_EQ(bz_DynPool_GetSlotForm(a->poolSlot), own);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_EQ(handOuts, 1);
    EXPECT_EQ(bz_Mech_Body(a)->form, own);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    EXPECT_EQ(bz_DynPool_GetSlotForm(999), nullptr);
}

TEST_F(DynPoolsTest, ActivatingChildrenWakesEachBoundChild)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(3, &t);
    bzLump *top = bz_Lump_Create(0, "top");
    bzLump *a = bz_Lump_Create(0, "a");
    bzLump *b = bz_Lump_Create(0, "b");
    bz_Lump_Attach(top, a);
    bz_Lump_Attach(top, b);
    ASSERT_NE(
        bz_DynPool_BindObject(t, top, 0, 0, pool, nullptr, 0, 0, nullptr, NoBody, nullptr, nullptr),
        0u);
    bz_DynObject_ActivateChildren(top);
    EXPECT_EQ(bz_Mech_Body(top), nullptr);
    EXPECT_NE(bz_Mech_Body(a), nullptr);
    EXPECT_NE(bz_Mech_Body(b), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 1u);
    bz_DynPool_UnbindSlot(top->poolSlot);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 3u);
    bz_Lump_DestroyTree(top);
}

TEST_F(DynPoolsTest, ALumpThatIsNotActiveIsLeftDormant)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    a->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 1);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 1u);
    a->flags |= BZ_LUMP_ACTIVE;
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_NE(bz_Mech_Body(a), nullptr);
}

TEST_F(DynPoolsTest, ASlotMadeFieldByFieldHandsOutItsOwnSettings)
{
    const uint32_t pool = Pool(2);
    bzForm *form = BoxForm(V(0, 0, 0), V(2, 1, 1));
    const bzV3 moments = V(1, 2, 3), centre = V(1, 0.5f, 0.5f);
    bzDynBindSettings s{};
    s.form = form;
    s.mass = 5.0f;
    s.moments = &moments;
    s.centreOfMass = &centre;
    s.mediumForceFlags = 1;
    s.mediumMode = 1;
    bzLump *a = Lump();
    const uint32_t slot = bz_DynPool_BindObjectExplicit(nullptr, a, 0, 0, pool, nullptr, 0, 0, &s,
                                                        nullptr, NoBody, nullptr, nullptr);
    ASSERT_NE(slot, 0u);
    const bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
    EXPECT_EQ(r->templateLump, nullptr);
    EXPECT_EQ(r->activationFlags, 0x17E07u);
    EXPECT_EQ(r->flags & 0x22u, 0x22u);
    EXPECT_EQ(r->world, bz_Mech_DefaultWorld());
    EXPECT_EQ(a->poolSlot, slot);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    const BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->mass, 5.0f);
    EXPECT_EQ(body->principalMoments.y, 2.0f);
    EXPECT_EQ(body->centreOfMass.x, 1.0f);
    EXPECT_EQ(body->form, form);
    EXPECT_EQ(bz_Mech_GetMediumFlags(a), 1u);
    // Without moments and centre the record claims neither, and the mass comes from the form
    // and the density: 2 cubic metres of density 3 with the factor 0.01 of a distribution 0.
    bzDynBindSettings bare{};
    bare.form = form;
    bare.density = 3.0f;
    bzLump *b = Lump();
    const uint32_t other = bz_DynPool_BindObjectExplicit(nullptr, b, 0, 0, pool, nullptr, 0x800, 0,
                                                         &bare, nullptr, NoBody, nullptr, nullptr);
    ASSERT_NE(other, 0u);
    EXPECT_EQ(bz_DynPool_GetSlot(other)->flags & 0x22u, 0u);
    EXPECT_EQ(bz_DynPool_GetSlot(other)->activationFlags, 0x800u);
    EXPECT_NEAR(bz_DynPool_GetSlot(other)->mass, 0.06f, 1e-6f);
}

TEST_F(DynPoolsTest, TheTwoShortBindingsTakeTheDefaultWorldFlagsAndMediumModeThree)
{
    const uint32_t pool = Pool(2);
    bzForm *form = BoxForm(V(0, 0, 0), V(1, 1, 1));
    bzLump *top = Lump();
    bzLump *child = Lump();
    bz_Lump_Attach(top, child);
    const uint32_t byForm = bz_DynPool_BindForm(top, pool, form, 4.0f, 0.0f, 0);
    ASSERT_NE(byForm, 0u);
    bzLump *c = Lump();
    const uint32_t byKind = bz_DynPool_BindFormKind(c, pool, 3, 0.0f, 2.0f, 0);
    ASSERT_NE(byKind, 0u);
    for (uint32_t slot : {byForm, byKind})
    {
        const bzDynBindRecord *r = bz_DynPool_GetSlot(slot);
        EXPECT_EQ(r->templateLump, nullptr);
        EXPECT_EQ(r->world, bz_Mech_DefaultWorld());
        EXPECT_EQ(r->activationFlags, 0x17E07u);
        EXPECT_EQ(r->mediumMode, 3u);
        EXPECT_EQ(r->mediumForceFlags, 3u);
    }
    EXPECT_EQ(bz_DynPool_GetSlot(byForm)->form, form);
    EXPECT_EQ(bz_DynPool_GetSlot(byForm)->mass, 4.0f);
    EXPECT_EQ(bz_DynPool_GetSlot(byKind)->formKind, 3);
    EXPECT_EQ(bz_DynPool_GetSlot(byKind)->density, 2.0f);
    // Every lump of the tree is bound.
    EXPECT_EQ(top->poolSlot, byForm);
    EXPECT_EQ(child->poolSlot, byForm);
    EXPECT_EQ(bz_DynPool_GetSlot(byForm)->bound, 2u);
    ASSERT_EQ(bz_DynObject_Activate(top, nullptr), 3);
    EXPECT_EQ(bz_Mech_Body(top)->mass, 4.0f);
    bz_Lump_Detach(child);
}

TEST_F(DynPoolsTest, ActivatingChildrenInAStepKeepsTheStepSwitchAsItWas)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(3, &t);
    for (int32_t adding : {1, 0})
    {
        bzLump *top = bz_Lump_Create(0, "top");
        bzLump *a = bz_Lump_Create(0, "a");
        bzLump *b = bz_Lump_Create(0, "b");
        bz_Lump_Attach(top, a);
        bz_Lump_Attach(top, b);
        const uint32_t slot = bz_DynPool_BindObject(t, top, 0, 0, pool, nullptr, 0, 0, nullptr,
                                                    NoBody, nullptr, nullptr);
        ASSERT_NE(slot, 0u);
        bz_Mech_SetAddToRunningStep(adding);
        EXPECT_EQ(bz_Mech_InFrame(), 0);
        bz_DynObject_ActivateChildrenInStep(top);
        EXPECT_EQ(bz_Mech_GetAddToRunningStep(), adding);
        EXPECT_EQ(bz_Mech_Body(top), nullptr);
        EXPECT_NE(bz_Mech_Body(a), nullptr);
        EXPECT_NE(bz_Mech_Body(b), nullptr);
        bz_DynPool_UnbindSlot(slot);
        EXPECT_EQ(bz_DynPool_FreeBodies(pool), 3u);
        bz_Lump_DestroyTree(top);
    }
    bz_Mech_SetAddToRunningStep(1);
}

// The velocity event's codes: the maths library's packing over [-500, 500], each component
// clamped and stored as round((v + 500) / 1000 x 65534); unpacked as u (1/65535) 1000 - 500.
TEST_F(DynPoolsTest, VelocitiesPackInSixBytes)
{
    struct Case
    {
        float v;
        uint16_t packed;
        float back;
    };
    const Case cases[] = {{0.0f, 32767, -0.0076f},
                          {499.0f, 65468, 498.9776f},
                          {-500.0f, 0, -500.0f},
                          {600.0f, 65534, 499.9847f}};
    for (const Case &c : cases)
    {
        const bzV3 v{{{c.v, -c.v, c.v}}};
        uint16_t packed[3];
        bz_PackV3_16(&v, packed, -500.0f, 500.0f);
        EXPECT_EQ(packed[0], c.packed) << c.v;
        bzV3 back;
        bz_UnpackV3_16(packed, &back);
        EXPECT_NEAR(back.x, c.back, 0.001f) << c.v;
        // Packed over 65534 steps and unpacked over 65535: near the top the two scales part by
        // up to 1000 / 65535.
        EXPECT_NEAR(back.x, c.v > 500.0f ? 500.0f : c.v, 0.05f) << c.v;
    }
}

TEST_F(DynPoolsTest, BindAndVelocityEventsReplayBothWays)
{
    ASSERT_EQ(bz_Replay_Start(4, 0, 1), 0);
    bz_Replay_RecordOn();
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    bzReplaySession *bind = bz_DynPool_BindSession();
    const uint32_t before = bind->eventTotal;
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_EQ(bind->eventTotal, before + 1);
    BZDObject *body = bz_Mech_Body(a);
    bz_Mech_Body(a)->linearVelocity = V(3, -4, 5);
    bzReplaySession *velocity = bz_DynPool_VelocitySession();
    const uint32_t velocities = velocity->eventTotal;
    bz_DynObject_RecordVelocity(a);
    EXPECT_EQ(velocity->eventTotal, velocities + 1);

    // The bind event played backwards takes the body away, forwards gives it back.
    uint8_t event[12] = {1, 1, 0, 0};
    std::memcpy(event + 4, &body, sizeof body);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), -1.0f);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_EQ(bz_Mech_Body(a), body);
    // The velocity event sets the velocity through the controller.
    uint16_t packed[4] = {};
    const bzV3 v = V(10, 20, -30);
    bz_PackV3_16(&v, packed, -500.0f, 500.0f);
    velocity->apply(velocity, packed, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_NEAR(bz_Mech_Body(a)->linearVelocity.y, 20.0f, 0.02f);
    // The unbind event: backwards gives the body back, forwards takes it.
    event[0] = 0;
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_EQ(bz_Mech_Body(a), nullptr);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), -1.0f);
    EXPECT_EQ(bz_Mech_Body(a), body);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    bz_DynObject_Shutdown();
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_DynObject_Init(), 0);
}
} // namespace

// Resetting the run returns every body of every pool, stilled and asleep; the lumps go dormant
// and may be activated again.
TEST_F(DynPoolsTest, TheRunResetReturnsEveryBodyOfEveryPool)
{
    bzLump *t1 = nullptr, *t2 = nullptr;
    const uint32_t p1 = Pool(2, &t1), p2 = Pool(1, &t2);
    bzLump *a = Dormant(p1, t1), *b = Dormant(p1, t1), *c = Dormant(p2, t2);
    for (bzLump *l : {a, b, c})
    {
        ASSERT_EQ(bz_DynObject_Activate(l, nullptr), 3);
        bz_Mech_Body(l)->linearVelocity = V(1, 2, 3);
    }
    BZDObject *bodyA = bz_Mech_Body(a);
    EXPECT_EQ(bz_DynPool_FreeBodies(p1), 0u);
    EXPECT_EQ(bz_DynPool_FreeBodies(p2), 0u);
    bz_DynPool_ResetAll();
    for (bzLump *l : {a, b, c})
    {
        EXPECT_EQ(bz_Mech_Body(l), nullptr);
        EXPECT_EQ(l->poolFlags & 0x3, 0x1);
    }
    EXPECT_EQ(bodyA->linearVelocity.x, 0.0f);
    EXPECT_EQ(bodyA->asleep, 1);
    EXPECT_EQ(bz_DynPool_FreeBodies(p1), 2u);
    EXPECT_EQ(bz_DynPool_FreeBodies(p2), 1u);
    EXPECT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    bz_DynPool_ResetAll();
    bz_DynPool_ResetAll(); // nothing left to return
    EXPECT_EQ(bz_DynPool_FreeBodies(p1), 2u);
}

// The run reset returns a pool body that hangs under a body of no pool too, not only the roots.
TEST_F(DynPoolsTest, TheRunResetReturnsAPoolBodyHungUnderABodyOfNoPool)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    auto *joint = static_cast<BZDJoint *>(bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR));
    joint->kind = 3;
    bz_Mech_Body(t)->parentJoint = joint;
    bzLump *holder = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(holder, nullptr, nullptr, nullptr, 0), 0);
    bzLump *hung = Dormant(pool, t);
    bz_Lump_Attach(holder, hung);
    ASSERT_EQ(bz_DynObject_Activate(hung, nullptr), 3);
    ASSERT_EQ(bz_Mech_Body(hung)->mech.parent, holder);
    BZDObject *body = bz_Mech_Body(hung);
    body->linearVelocity = V(1, 2, 3);
    body->asleep = 0;
    bz_DynPool_ResetAll();
    EXPECT_EQ(bz_Mech_Body(hung), nullptr);
    EXPECT_EQ(bz_DynPool_FreeBodies(pool), 1u);
    EXPECT_EQ(body->linearVelocity.x, 0.0f);
    EXPECT_EQ(body->asleep, 1);
    EXPECT_NE(bz_Mech_Body(holder), nullptr); // the holder is no pool's and stays
    bz_Lump_Detach(hung);
    bz_Mech_RemoveFromWorld(holder);
}

// A slot takes its template's medium: the handed-out body feels the default medium and the
// lump's bind flags say the settings were applied.
TEST_F(DynPoolsTest, AHandedOutBodyTakesTheTemplatesMedium)
{
    ASSERT_EQ(bz_Medium_IsUp(), 1);
    bzLump *t = nullptr;
    const uint32_t pool = Pool(2, &t);
    bz_Mech_Body(t)->mech.mediumForceFlags = 3;
    bzLump *a = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_NE(bz_Mech_GetMedium(a), nullptr);
    EXPECT_EQ(bz_Mech_Body(a)->mech.mediumForceFlags, 3u);
    EXPECT_EQ(a->poolFlags & 0x4, 0x4);
    // Without medium flags no medium is given, and the lump still says the record's settings
    // were applied.
    bz_Mech_Body(t)->mech.mediumForceFlags = 0;
    bzLump *b = Dormant(pool, t);
    EXPECT_EQ(b->poolFlags & 0x4, 0);
    ASSERT_EQ(bz_DynObject_Activate(b, nullptr), 3);
    EXPECT_EQ(bz_Mech_GetMedium(b), nullptr);
    EXPECT_EQ(b->poolFlags & 0x4, 0x4);
    bz_DynPool_ResetAll();
}

// The jointed template: a pinned world joint with a weakness record, which bodies handed out
// with flag 0x40 share (not a lump with bind mark 0x8) and give back on return.
TEST_F(DynPoolsTest, AJointedTemplateSharesItsWorldJoint)
{
    const uint32_t pool = JointedPool(2);
    ASSERT_NE(pool, 0u);
    bzLump *t = bz_DynPool_Get(pool)->templateLump;
    const BZDObject *tb = bz_Mech_Body(t);
    ASSERT_NE(tb->worldJoint, nullptr);
    EXPECT_EQ(tb->worldJoint->kind & 0xFF, 3);
    EXPECT_NE(tb->worldJoint->weakness, nullptr);
    bzLump *a = Lump(), *marked = Lump();
    ASSERT_NE(bz_DynPool_BindObject(t, a, 0, 0, pool, nullptr, 0, 0x40, nullptr, NoBody, nullptr,
                                    nullptr),
              0u);
    ASSERT_NE(bz_DynPool_BindObject(t, marked, 0, 0, pool, nullptr, 0, 0x40, nullptr, NoBody,
                                    nullptr, nullptr),
              0u);
    marked->poolFlags |= 0x8;
    // The hand-out callback finds the body already holding the template's world joint (the
    // body about to be handed out is the first free one: the pool's first body).
    static const BZDJoint *seen;
    static const BZDObject *first;
    seen = nullptr;
    first = &bz_DynPool_Get(pool)->bodies[0];
    bz_DynPool_SetHandOut(a->poolSlot, [](bzLump *) { seen = first->worldJoint; });
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    EXPECT_EQ(seen, tb->worldJoint);
    ASSERT_EQ(bz_DynObject_Activate(marked, nullptr), 3);
    BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->worldJoint, tb->worldJoint);
    EXPECT_EQ(body->mech.sharingBits & 0x4u, 0x4u); // shares the template's world joint
    EXPECT_EQ(bz_Mech_Body(marked)->worldJoint, nullptr);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    EXPECT_EQ(body->worldJoint, nullptr);
    EXPECT_NE(tb->worldJoint, nullptr); // the template keeps it
    EXPECT_EQ(bz_DynPool_Destroy(pool), 0);
}

// A pool body that has a world joint of its own gets a copy of the template's record in it,
// keeping its own weakness record; with flag 0x100 a body without one shares the template's and
// a body with one gets a copy of it. Given back, the body lets go of the template's limits and
// weakness; a marked lump empties the body's own joint.
TEST_F(DynPoolsTest, ABodyWithAWorldJointOfItsOwnGetsACopyOfTheTemplates)
{
    const uint32_t pool = JointedPool(3);
    ASSERT_NE(pool, 0u);
    bzLump *t = bz_DynPool_Get(pool)->templateLump;
    const BZDObject *tb = bz_Mech_Body(t);
    ASSERT_NE(tb->worldJoint, nullptr);
    ASSERT_NE(tb->worldJoint->weakness, nullptr);
    tb->worldJoint->weakness->linearThreshold = 7.5f;
    bzPhysLimit limit{};
    tb->worldJoint->limits = &limit;
    // Every body of the pool has a world joint of its own; the second also a weakness record.
    BZDObject *bodies = bz_DynPool_Get(pool)->bodies;
    auto *ownWeakness =
        static_cast<bzPhysJointWeakness *>(bz_MemAlloc(sizeof(bzPhysJointWeakness), BZ_MEM_CLEAR));
    for (int32_t i = 0; i < 3; ++i)
    {
        bodies[i].worldJoint = static_cast<BZDJoint *>(bz_MemAlloc(sizeof(BZDJoint), BZ_MEM_CLEAR));
        bodies[i].worldJoint->kind = 0x0101;
    }
    bodies[1].worldJoint->weakness = ownWeakness;
    const uint32_t flags = 0x40 | 0x100; // share the world joint, and its weakness record
    bzLump *lumps[3] = {Lump(), Lump(), Lump()};
    for (bzLump *l : lumps)
        ASSERT_NE(bz_DynPool_BindObject(t, l, 0, 0, pool, nullptr, 0, flags, nullptr, NoBody,
                                        nullptr, nullptr),
                  0u);
    lumps[2]->poolFlags |= 0x8; // the caller's mark
    for (bzLump *l : lumps)
        ASSERT_EQ(bz_DynObject_Activate(l, nullptr), 3);
    for (int32_t i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        BZDObject *body = bz_Mech_Body(lumps[i]);
        ASSERT_NE(body->worldJoint, nullptr);
        EXPECT_NE(body->worldJoint, tb->worldJoint); // its own record
        EXPECT_EQ(body->worldJoint->kind, tb->worldJoint->kind);
        EXPECT_EQ(body->worldJoint->limits, &limit);
        EXPECT_EQ(body->mech.sharingBits & 0x20u, 0x20u); // a copy of the template's record
        if (body == &bodies[1])
        {
            EXPECT_EQ(body->worldJoint->weakness, ownWeakness);
            EXPECT_FLOAT_EQ(ownWeakness->linearThreshold, 7.5f);
            EXPECT_EQ(body->mech.sharingBits & 0x100u, 0u); // its own weakness record
        }
        else
        {
            EXPECT_EQ(body->worldJoint->weakness, tb->worldJoint->weakness);
            EXPECT_EQ(body->mech.sharingBits & 0x100u, 0x100u); // the template's
        }
    }
    BZDObject *marked = bz_Mech_Body(lumps[2]);
    ASSERT_NE(marked->worldJoint, nullptr);
    EXPECT_EQ(marked->worldJoint->kind, 0);
    EXPECT_EQ(marked->worldJoint->limits, nullptr);
    // Given back: the template's limits and weakness stay with the template.
    for (int32_t i = 0; i < 2; ++i)
    {
        BZDObject *body = bz_Mech_Body(lumps[i]);
        ASSERT_EQ(bz_DynObject_Deactivate(lumps[i]), 7);
        ASSERT_NE(body->worldJoint, nullptr);
        EXPECT_EQ(body->worldJoint->limits, nullptr);
        EXPECT_NE(body->worldJoint->weakness, tb->worldJoint->weakness);
        EXPECT_EQ(body->mech.sharingBits & (0x20u | 0x100u), 0u);
    }
    tb->worldJoint->limits = nullptr;
    EXPECT_EQ(bz_DynPool_Destroy(pool), 0);
    bz_MemFree(ownWeakness);
}

// A template with child bodies: each pool body comes with clones of them, and the lumps under a
// woken root take their parent's clones (the i-th child lump the template's i-th child), hanging
// under their parents with the template children's joints.
TEST_F(DynPoolsTest, ATemplatesChildBodiesComeWithEachPoolBody)
{
    // Template: root (mass 2) with children a (mass 5, jointed) and b (mass 7); a has a1 (mass 11).
    bzLump *t = bz_Lump_Create(0, "t");
    bzLump *ta = bz_Lump_Create(0, "ta");
    bzLump *ta1 = bz_Lump_Create(0, "ta1");
    bzLump *tb = bz_Lump_Create(0, "tb");
    bz_Lump_Attach(t, tb);
    bz_Lump_Attach(t, ta); // lump order: whatever the scene keeps; looked up below
    bz_Lump_Attach(ta, ta1);
    const float masses[4] = {2.0f, 5.0f, 11.0f, 7.0f};
    bzLump *templates[4] = {t, ta, ta1, tb};
    for (int i = 0; i < 4; i++)
    {
        ASSERT_EQ(bz_Mech_CreateBody(templates[i], nullptr, BoxForm(V(0, 0, 0), V(1, 1, 1))),
                  templates[i]);
        bz_Mech_Body(templates[i])->mass = masses[i];
    }
    ASSERT_EQ(bz_Mech_AttachChild(t, ta, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(t, tb, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(ta, ta1, nullptr, nullptr, 0), 0);
    BZDJoint *jointA = bz_Mech_Body(ta)->parentJoint;
    ASSERT_NE(jointA, nullptr);
    jointA->kind = 5;
    const int32_t pool = bz_DynPool_Create(t, 2, 0, 0, 0);
    ASSERT_GE(pool, 1);
    EXPECT_EQ(bz_DynPool_Get(static_cast<uint32_t>(pool))->childCount, 3u);

    // Two bound trees shaped like the template: top, its children in the template's lump order,
    // and a grandchild under the counterpart of ta.
    const bool aFirst = t->firstChild == ta;
    auto tree = [&](bzLump **top, bzLump **a, bzLump **a1, bzLump **b)
    {
        *top = bz_Lump_Create(0, "top");
        *a = bz_Lump_Create(0, "a");
        *b = bz_Lump_Create(0, "b");
        *a1 = bz_Lump_Create(0, "a1");
        bz_Lump_Attach(*top, aFirst ? *b : *a);
        bz_Lump_Attach(*top, aFirst ? *a : *b);
        ASSERT_EQ((*top)->firstChild == *a, aFirst);
        bz_Lump_Attach(*a, *a1);
        ASSERT_NE(bz_DynPool_BindObject(t, *top, 0, 0, static_cast<uint32_t>(pool), nullptr, 0, 0,
                                        nullptr, NoBody, nullptr, nullptr),
                  0u);
    };
    bzLump *top, *a, *a1, *b, *top2, *a2, *a21, *b2;
    tree(&top, &a, &a1, &b);
    tree(&top2, &a2, &a21, &b2);
    EXPECT_EQ(top->poolFlags & 0x40, 0x40); // its children wake with it

    // Waking the top brings the whole tree, from one pool body and its clones.
    ASSERT_EQ(bz_DynObject_Activate(top, nullptr), 3);
    EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(pool)), 1u);
    bzLump *woken[4] = {top, a, a1, b};
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        BZDObject *body = bz_Mech_Body(woken[i]);
        ASSERT_NE(body, nullptr);
        EXPECT_FLOAT_EQ(body->mass, masses[i]);
        EXPECT_NE(body, bz_Mech_Body(templates[i]));
        ASSERT_NE(body->form, nullptr);
        EXPECT_NE(body->form, bz_Mech_Body(templates[i])->form); // a copy of its own
        EXPECT_EQ(woken[i]->poolFlags & 0x3, 0x3);
    }
    EXPECT_EQ(bz_Mech_Body(a)->mech.parent, top);
    EXPECT_EQ(bz_Mech_Body(b)->mech.parent, top);
    EXPECT_EQ(bz_Mech_Body(a1)->mech.parent, a);
    EXPECT_EQ(bz_Mech_Body(a)->parentJoint, jointA);           // the template child's joint, shared
    EXPECT_EQ(bz_Mech_Body(a)->mech.sharingBits & 0x2u, 0x2u); // the parent joint, shared
    EXPECT_EQ(bz_Mech_Body(top)->mech.parent, nullptr);

    // Touching a child of the dormant second tree wakes it from its top, on the other pool body.
    ASSERT_EQ(bz_DynObject_Activate(a21, nullptr), 3);
    EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(pool)), 0u);
    bzLump *second[4] = {top2, a2, a21, b2};
    for (int i = 0; i < 4; i++)
    {
        SCOPED_TRACE(i);
        ASSERT_NE(bz_Mech_Body(second[i]), nullptr);
        EXPECT_FLOAT_EQ(bz_Mech_Body(second[i])->mass, masses[i]);
        EXPECT_NE(bz_Mech_Body(second[i]), bz_Mech_Body(woken[i]));
    }
    EXPECT_EQ(bz_Mech_Body(a21)->mech.parent, a2);

    // Giving the top back returns its clones with it; waking it again hands out the same set.
    BZDObject *before[4];
    for (int i = 0; i < 4; i++)
        before[i] = bz_Mech_Body(woken[i]);
    EXPECT_EQ(bz_DynObject_Deactivate(top), 7);
    for (bzLump *l : woken)
    {
        EXPECT_EQ(bz_Mech_Body(l), nullptr);
        EXPECT_EQ(l->poolFlags & 0x2, 0);
    }
    EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(pool)), 1u);
    ASSERT_EQ(bz_DynObject_Activate(top, nullptr), 3);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(bz_Mech_Body(woken[i]), before[i]);
    EXPECT_EQ(bz_Mech_Body(a)->parentJoint, jointA);

    // A lump with no counterpart in the template takes a body of its own from the pool.
    bzLump *extra = bz_Lump_Create(0, "extra");
    bz_Lump_Attach(b, extra);
    bz_DynPool_Bind(extra, top->poolSlot);
    EXPECT_EQ(bz_DynObject_Activate(extra, nullptr), 4); // the pool is dry
    EXPECT_EQ(bz_Mech_Body(extra), nullptr);

    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);
    for (bzLump *l : {top, top2})
    {
        EXPECT_EQ(bz_Mech_Body(l), nullptr);
        bz_DynPool_UnbindSlot(l->poolSlot);
        bz_Lump_DestroyTree(l);
    }
    for (int i = 3; i >= 0; i--)
        bz_Mech_DestroyElement(templates[i], 1);
    bz_Lump_DestroyTree(t);
}

// A clone of a template child taken with its parent's pool body goes through the slot's hand-out
// as the pool body does: the hand-out callback is called with its lump and the lump's bind flag
// 0x10 becomes the body's physics flag 0x200.
TEST_F(DynPoolsTest, AChildCloneIsHandedOutThroughTheSlot)
{
    bzLump *t = bz_Lump_Create(0, "t");
    bzLump *tc = bz_Lump_Create(0, "tc");
    bz_Lump_Attach(t, tc);
    for (bzLump *l : {t, tc})
        ASSERT_EQ(bz_Mech_CreateBody(l, nullptr, BoxForm(V(0, 0, 0), V(1, 1, 1))), l);
    ASSERT_EQ(bz_Mech_AttachChild(t, tc, nullptr, nullptr, 0), 0);
    const int32_t pool = bz_DynPool_Create(t, 1, 0, 0, 0);
    ASSERT_GE(pool, 1);
    bzLump *top = bz_Lump_Create(0, "top");
    bzLump *child = bz_Lump_Create(0, "child");
    bz_Lump_Attach(top, child);
    const uint32_t slot = bz_DynPool_BindObject(t, top, 0, 0, static_cast<uint32_t>(pool), nullptr,
                                                0, 0, nullptr, NoBody, nullptr, nullptr);
    ASSERT_NE(slot, 0u);
    static std::vector<bzLump *> handedTo;
    handedTo.clear();
    bz_DynPool_SetHandOut(slot, [](bzLump *l) { handedTo.push_back(l); });
    child->poolFlags |= 0x10;
    ASSERT_EQ(bz_DynObject_Activate(top, nullptr), 3);
    ASSERT_NE(bz_Mech_Body(child), nullptr);
    EXPECT_EQ(handedTo, (std::vector<bzLump *>{top, child}));
    EXPECT_EQ(bz_Mech_Body(child)->physicsFlags & 0x200u, 0x200u);
    EXPECT_EQ(bz_Mech_Body(top)->physicsFlags & 0x200u, 0u);

    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);
    bz_DynPool_UnbindSlot(slot);
    bz_Lump_DestroyTree(top);
    bz_Mech_DestroyElement(tc, 1);
    bz_Mech_DestroyElement(t, 1);
    bz_Lump_DestroyTree(t);
}

// A handed-out body takes the template's collision settings: its group bits, the groups it
// ignores and its no-collision bit, whatever the body carried from the pool's template; the
// settings set explicitly on the template stay so on the body, so its world's defaults do not
// undo them.
TEST_F(DynPoolsTest, AHandedOutBodyTakesTheTemplatesCollisionSettings)
{
    // The pool's own template, which takes the form over.
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{V(0, 0, 0), V(1, 1, 1)};
    bz_Form_CalcBounds(form, 1);
    const int32_t pool =
        bz_DynPool_CreateObject("crate", form, 2.0f, nullptr, nullptr, 0x8, 0x3, 1, 0);
    ASSERT_GE(pool, 1);
    bzLump *t = bz_DynPool_Get(static_cast<uint32_t>(pool))->templateLump;
    bz_Mech_Body(t)->physicsFlags |= 0x4; // collides with nothing, set after the pool was made
    bzLump *a = Dormant(static_cast<uint32_t>(pool), t);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    const BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(body->groupMask, 0x8u);
    EXPECT_EQ(body->ignoreMask, 0x3u);
    EXPECT_EQ(body->physicsFlags & 0x4u, 0x4u);
    EXPECT_EQ(body->mech.parameterMask & 0x6u, 0x6u);
    ASSERT_EQ(bz_DynObject_Deactivate(a), 7);
    // The same body handed to a slot of a plain template: its world's groups, and it collides.
    bzLump *plain = BodyLump();
    bzLump *b = Dormant(static_cast<uint32_t>(pool), plain);
    ASSERT_EQ(bz_DynObject_Activate(b, nullptr), 3);
    EXPECT_EQ(bz_Mech_Body(b), body);
    EXPECT_EQ(body->groupMask, 0u);
    EXPECT_EQ(body->ignoreMask, 0u);
    EXPECT_EQ(body->physicsFlags & 0x4u, 0u);
    ASSERT_EQ(bz_DynObject_Deactivate(b), 7);
    bz_DynPool_UnbindSlot(a->poolSlot);
    bz_DynPool_UnbindSlot(b->poolSlot);
    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);
}

// With record flag 0x200 a handed-out body takes the template's collision box and cache box, as
// set explicitly on the template; without it the body keeps its own (its form's box grown by
// 0.015, and the cache box of 0.1 about its origin).
TEST_F(DynPoolsTest, RecordFlag200GivesTheTemplatesBoxes)
{
    bzLump *t = BodyLump();
    const bzBox box{V(-2, -2, -2), V(2, 2, 2)}, cacheBox{V(-3, -3, -3), V(3, 3, 3)};
    ASSERT_NE(bz_DynCollision_CreateCache(t), nullptr);
    bz_DynCollision_SetParameterBit(13, t, reinterpret_cast<uintptr_t>(&box));
    bz_DynCollision_SetParameterBit(14, t, reinterpret_cast<uintptr_t>(&cacheBox));
    const int32_t made = bz_DynPool_Create(t, 1, 0, 0, 0);
    ASSERT_GE(made, 1);
    const auto pool = static_cast<uint32_t>(made);
    struct Case
    {
        uint32_t flags;
        float boxMax, cacheMax;
        uint32_t explicitBits;
    };
    for (const Case &c : {Case{0x200, 2.0f, 3.0f, 0x6000u}, Case{0, 1.015f, 0.1f, 0u}})
    {
        SCOPED_TRACE(c.flags);
        bzLump *l = Lump();
        ASSERT_NE(bz_DynPool_BindObject(t, l, 0, 0, pool, nullptr, 0, c.flags, nullptr, NoBody,
                                        nullptr, nullptr),
                  0u);
        ASSERT_EQ(bz_DynObject_Activate(l, nullptr), 3);
        const BZDObject *body = bz_Mech_Body(l);
        EXPECT_FLOAT_EQ(body->mech.collisionBox.max.y, c.boxMax);
        bzBox got{};
        ASSERT_EQ(bz_DynCollision_CacheBox(l, &got), 1);
        EXPECT_FLOAT_EQ(got.max.y, c.cacheMax);
        EXPECT_EQ(body->mech.parameterMask & 0x6000u, c.explicitBits);
        ASSERT_EQ(bz_DynObject_Deactivate(l), 7);
        bz_DynPool_UnbindSlot(l->poolSlot);
        // The next case starts from a body without the boxes set explicitly.
        bz_DynPool_Get(pool)->bodies[0].mech.parameterMask &= ~0x6000u;
    }
}

// Collision parameter 7 of a handed-out body: the slot's value, or else the template's own when
// it set one explicitly (a cache of the body's own then holds it).
TEST_F(DynPoolsTest, CollisionParameter7ComesFromTheSlotOrElseTheTemplate)
{
    bzLump *t = BodyLump();
    ASSERT_EQ(bz_DynCollision_ResetCacheExplicit(t, 0x1234), 0);
    const int32_t made = bz_DynPool_Create(t, 1, 0, 0, 0);
    ASSERT_GE(made, 1);
    const auto pool = static_cast<uint32_t>(made);
    bzDynBindSettings s{};
    for (uintptr_t slotValue : {uintptr_t{0}, uintptr_t{0x5678}})
    {
        SCOPED_TRACE(slotValue);
        s.parameter7 = slotValue;
        bzLump *l = Lump();
        ASSERT_NE(bz_DynPool_BindObjectExplicit(t, l, 0, 0, pool, nullptr, 0, 0, &s, nullptr,
                                                NoBody, nullptr, nullptr),
                  0u);
        ASSERT_EQ(bz_DynObject_Activate(l, nullptr), 3);
        const bzCollisionCache *cache = bz_DynCollision_GetCache(l);
        ASSERT_NE(cache, nullptr);
        EXPECT_NE(cache, bz_DynCollision_GetCache(t)); // a cache of its own
        EXPECT_EQ(cache->owner, slotValue ? slotValue : uintptr_t{0x1234});
        EXPECT_EQ(bz_Mech_Body(l)->mech.parameterMask & 0x80u, 0x80u);
        ASSERT_EQ(bz_DynObject_Deactivate(l), 7);
        bz_DynPool_UnbindSlot(l->poolSlot);
    }
}

// Binding takes the template lump's bind flags but not its 0x1 and 0x2, which tell of a lump's
// own body: a lump bound again while it holds its body keeps them, a lump never handed a body
// does not take them from the template.
// A flag mask binds only the lumps whose body flags AND mask equal the value; a dormant lump,
// which has no body yet, is judged by the template body its body will be copied from.
TEST_F(DynPoolsTest, AFlagMaskJudgesADormantLumpByItsTemplatesBody)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bz_Mech_Body(t)->mechanicsFlags = 0x4 | 0x1;
    struct Case
    {
        uint32_t mask, value;
        bool bound;
    };
    for (const Case &c : {Case{0x4, 0x0, false}, Case{0x4, 0x4, true}, Case{0x6, 0x4, true},
                          Case{0x6, 0x6, false}, Case{0x0, 0x2, true}})
    {
        SCOPED_TRACE(c.mask * 16 + c.value);
        bzLump *l = Lump();
        const uint32_t slot = bz_DynPool_BindObject(t, l, c.mask, c.value, pool, nullptr, 0, 0,
                                                    nullptr, NoBody, nullptr, nullptr);
        ASSERT_NE(slot, 0u);
        EXPECT_EQ(l->poolSlot, c.bound ? slot : 0u);
        bz_DynPool_UnbindSlot(slot);
    }
}

TEST_F(DynPoolsTest, BindingKeepsTheLumpsOwnBodyBits)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(2, &t);
    bzLump *a = Dormant(pool, t);
    const uint32_t first = a->poolSlot;
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    ASSERT_EQ(a->poolFlags & 0x3, 0x3);
    bzLump *model = BodyLump();
    model->poolFlags = 0x8 | 0x3;
    bzLump *fresh = Lump();
    const uint32_t second = bz_DynPool_BindObject(model, fresh, 0, 0, pool, nullptr, 0, 0, nullptr,
                                                  NoBody, nullptr, nullptr);
    ASSERT_NE(second, 0u);
    EXPECT_EQ(fresh->poolFlags, 0x8);
    bz_DynPool_Bind(a, second);
    EXPECT_EQ(a->poolFlags & 0xB, 0xB); // the template's mark, its own body bits
    bz_DynPool_Bind(a, first);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
    EXPECT_EQ(a->poolFlags & 0x3, 0x1);
}

// A recorded bind event played forwards gives the lump its body again over a suspended element
// (which gives way), but never over a live one.
TEST_F(DynPoolsTest, ABindEventReplacesOnlyASuspendedElement)
{
    bzLump *t = nullptr;
    const uint32_t pool = Pool(1, &t);
    bzLump *a = Dormant(pool, t);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    BZDObject *body = bz_Mech_Body(a);
    bzReplaySession *bind = bz_DynPool_BindSession();
    ASSERT_NE(bind, nullptr);
    uint8_t event[12] = {1, 0, 0, 0};
    std::memcpy(event + 4, &body, sizeof body);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), -1.0f);
    ASSERT_EQ(bz_Mech_Body(a), nullptr);
    auto *slot = reinterpret_cast<bzDynSlot *>(&a->dynamicsElement);
    ASSERT_EQ(bz_DynCtl_AddElement(slot, bz_Mech_Class()), 0);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_EQ(bz_Mech_Body(a), nullptr) << "a live element stays";
    ASSERT_EQ(bz_DynCtl_SuspendElement(slot), 0);
    bind->apply(bind, event, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_EQ(bz_Mech_Body(a), body);
    EXPECT_EQ(bz_DynObject_Deactivate(a), 7);
}

// Memory that runs out while a pool is filled gives no pool at all (0, last error 14), not one
// of fewer bodies than asked; whatever point it runs out at.
TEST_F(DynPoolsTest, APoolThatCannotBeFilledIsNotMade)
{
    bzLump *t = nullptr;
    Pool(0, &t);
    const uint32_t before = bz_DynPool_First();
    ASSERT_NE(before, 0u);
    bool made = false;
    for (int succeeding = 0; succeeding < 64 && !made; ++succeeding)
    {
        SCOPED_TRACE(succeeding);
        bzgLastError = 0;
        RawAllocFailure failure(succeeding);
        const int32_t number = bz_DynPool_Create(t, 3, 0, 0, 0);
        failure.Restore();
        if (number >= 1)
        {
            made = true;
            EXPECT_EQ(bz_DynPool_Get(static_cast<uint32_t>(number))->capacity, 3u);
            EXPECT_EQ(bz_DynPool_FreeBodies(static_cast<uint32_t>(number)), 3u);
            EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(number)), 0);
            continue;
        }
        EXPECT_EQ(number, 0);
        EXPECT_EQ(bzgLastError, 14);
        EXPECT_EQ(bz_DynPool_Next(before), 0u); // nothing but the first pool
    }
    EXPECT_TRUE(made);
}

// Pools over a floor of real faces: the physics and the medium's gravity as the game sets them,
// and a floor model under a world lump that a collision cache searches.
class DynPoolsWorldTest : public DynPoolsTest
{
protected:
    void SetUp() override
    {
        DynPoolsTest::SetUp();
        bz_Models_InstallSceneServices();
        ASSERT_TRUE(ground_.Start());
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        world_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
        // A floor at y = 0 from -5 to 5 in x and z, facing up.
        const bzV3 corners[6] = {V(-5, 0, -5), V(5, 0, 5),  V(5, 0, -5),
                                 V(-5, 0, -5), V(-5, 0, 5), V(5, 0, 5)};
        const bzModelFace faces[2] = {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 0}};
        floor_ = bz_Scene_CreateModel("floor", corners, 6, faces, 2, nullptr);
        ASSERT_NE(floor_, nullptr);
        bzLump *lump = bz_Lump_CreateModel(floor_);
        bz_M34_SetIdentity(&lump->matrix);
        bz_Lump_AppendChild(world_, lump);
    }
    void TearDown() override
    {
        DynPoolsTest::TearDown();
        ground_.Stop();
        bz_Lump_DestroyTree(world_);
        if (floor_)
            bz_ReleaseModel(floor_);
        bz_Models_RemoveSceneServices();
    }
    void Frame()
    {
        counter_.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
    }
    GroundScenario ground_;
    VirtualCounter counter_;
    bzLump *world_ = nullptr;
    bzModel *floor_ = nullptr;
};

// The pool's bodies search the world as the template's cache does, each with a cache of its own:
// a body handed out above the floor falls onto it and rests there, with nothing done to it after
// its activation.
TEST_F(DynPoolsWorldTest, AHandedOutBodyCollidesWithTheFloorItsTemplatesCacheSearches)
{
    bzLump *t = BodyLump();
    BZDObject *tb = bz_Mech_Body(t);
    tb->mass = 1.0f;
    tb->inertiaScale = 1.0f;
    tb->mech.mediumForceFlags = BZ_MEDIUM_WEIGHT;
    bzCollisionCache *cache = bz_DynCollision_CreateCache(t);
    ASSERT_NE(cache, nullptr);
    cache->faces.gatherList = bz_DynFaceList_CreateChild(cache, 16);
    ASSERT_NE(cache->faces.gatherList, nullptr);
    bz_DynCollisionCache_SetRoot(&cache->faces, world_);
    const float margins[6] = {-0.5f, -0.5f, -0.5f, 0.5f, 0.5f, 0.5f};
    bz_DynCollisionCache_SetMargins(&cache->faces, margins);
    const int32_t pool = bz_DynPool_Create(t, 2, 0, 0, 0);
    ASSERT_GE(pool, 1);
    bzLump *a = Lump();
    a->matrix.row[3] = V(0, 0.5f, 0); // the unit box's bottom half a metre above the floor
    ASSERT_NE(bz_DynPool_BindObject(t, a, 0, 0, static_cast<uint32_t>(pool), nullptr, 0, 0, nullptr,
                                    NoBody, nullptr, nullptr),
              0u);
    ASSERT_EQ(bz_DynObject_Activate(a, nullptr), 3);
    BZDObject *body = bz_Mech_Body(a);
    ASSERT_NE(body->collisionCache, nullptr);
    EXPECT_NE(body->collisionCache, tb->collisionCache);
    EXPECT_NE(body->collisionCache->gatherList, cache->faces.gatherList);
    EXPECT_EQ(body->collisionCache->root, world_);
    body->physicsFlags |= 0x8000000; // the rest sweep leaves it out once it rests
    bz_Mech_SetAsleep(a, 0);
    for (int frame = 0; frame < 40; ++frame)
        Frame();
    EXPECT_GT(body->startTransform.row[3].y, -0.05f) << "fell through the floor";
    EXPECT_LT(body->startTransform.row[3].y, 0.1f) << "did not come down";
    ASSERT_EQ(bz_DynObject_Deactivate(a), 7);
    bz_DynPool_UnbindSlot(a->poolSlot);
    EXPECT_EQ(bz_DynPool_Destroy(static_cast<uint32_t>(pool)), 0);
}
