#include "MechTestSupport.h"
#include "physics/Physics.h"
#include "core/Memory.h"
#include "dynamics/Dynamics.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/files/DynRecordFile.h"
#include "dynamics/mechanics/DynSync.h"
#include "dynamics/mechanics/Joints.h"
#include "replay/Replay.h"
#include "SubstanceTestSupport.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "scene/Bounds.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// The substance table as the engine starts it, for one test; glass bounces off glass and off
// the world's surfaces.
struct StartUpSubstances
{
    StartUpSubstances() { ResetSubstancesToStartUp(); }
    ~StartUpSubstances() { RemoveAllSubstances(); }
};
constexpr int32_t glass = 12;

// A glass body record of unit mass in the test's own storage, as a pool keeps its bodies, on the
// given form. Whatever stops the test, neither of the two lumps keeps it past it.
struct GlassInStorage
{
    GlassInStorage(bzForm *form, bzLump *first, bzLump *second) : lumps{first, second}
    {
        body.substance = glass;
        body.mass = body.inverseMass = 1.0f;
        body.form = form;
    }
    ~GlassInStorage()
    {
        for (bzLump *l : lumps)
            if (l && bz_Mech_Body(l) == &body)
                bz_Mech_DestroyElement(l, 0);
    }
    BZDObject body = {};
    bzLump *lumps[2];
};

void ExpectV3Near(const bzV3 &got, const bzV3 &want, float tolerance)
{
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST_F(MechTest, ABodyWithoutFormOrShapesJoinsNoWorld)
{
    bzLump *bare = Lump();
    ASSERT_EQ(bz_Mech_CreateBody(bare, nullptr, nullptr), bare);
    EXPECT_EQ(bz_Mech_AddToWorld(bare, nullptr, nullptr, nullptr, 0), BZ_MECH_NO_FORM);
    bzLump *empty = Lump();
    bzForm *f = bz_Form_Alloc(nullptr, static_cast<bzShapeKind>(0));
    forms_.push_back(f);
    ASSERT_EQ(bz_Mech_CreateBody(empty, nullptr, f), empty);
    EXPECT_EQ(bz_Mech_AddToWorld(empty, nullptr, nullptr, nullptr, 0), BZ_MECH_NO_FORM);
    EXPECT_EQ(bz_Mech_GetWorld(bare), nullptr);
    EXPECT_EQ(bz_Mech_GetWorld(empty), nullptr);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, nullptr);
}

TEST_F(MechTest, WorldMembershipStatuses)
{
    bzLump *a = BodyLump();
    EXPECT_EQ(bz_Mech_RemoveFromWorld(a), BZ_MECH_NOT_IN_WORLD);
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0), BZ_MECH_IN_WORLD);
    EXPECT_EQ(bz_Mech_FreeBody(a), BZ_MECH_STILL_IN_WORLD);
    bzLump *none = Lump();
    EXPECT_EQ(bz_Mech_AddToWorld(none, nullptr, nullptr, nullptr, 0), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_AddToWorld(nullptr, nullptr, nullptr, nullptr, 0), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_CreateBody(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(bz_Mech_DestroyElement(none, 1), BZ_MECH_NOT_ELEMENT);
}

TEST_F(MechTest, PositionAndOffsetPlaceTheDynamicsMatrix)
{
    bzLump *a = BodyLump();
    const bzV3 p = V(5, 2, 1), c = V(1, 1, 1);
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, &p, &c, 0), 0);
    const bzV3 &t = bz_Mech_Body(a)->startTransform.row[3];
    EXPECT_FLOAT_EQ(t.x, 4.0f);
    EXPECT_FLOAT_EQ(t.y, 1.0f);
    EXPECT_FLOAT_EQ(t.z, 0.0f);
}

TEST_F(MechTest, ARemovedParentLeavesItsChildrenAsFreeTopLevelElementsWithTheirFlags)
{
    bzLump *parent = BodyLump();
    bzLump *child = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0x1000), 0);
    EXPECT_EQ(bz_Mech_Body(parent)->mech.firstChild, child);
    ASSERT_EQ(bz_Mech_RemoveFromWorld(parent), 0);
    EXPECT_EQ(bz_Mech_GetWorld(parent), nullptr);
    EXPECT_EQ(bz_Mech_GetWorld(child), bz_Mech_DefaultWorld());
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, nullptr);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, child);
    EXPECT_EQ(bz_Mech_GetFlags(child), 0x1000u);
    EXPECT_EQ(bz_Mech_Body(child)->parentJoint, nullptr);
}

// A child under a parent that is in no world is refused a world of its own (161): its one
// next-element word holds it in its parent's children, and linking it into the world's list
// would run the two lists into each other.
TEST_F(MechTest, AChildUnderAParentInNoWorldIsRefusedAWorld)
{
    bzLump *parent = BodyLump();
    bzLump *child = BodyLump();
    bzLump *free = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(free, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_AddToWorld(child, nullptr, nullptr, nullptr, 0), BZ_MECH_HAS_PARENT);
    EXPECT_EQ(bz_Mech_GetWorld(child), nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, parent);
    EXPECT_EQ(bz_Mech_Body(parent)->mech.firstChild, child);
    EXPECT_EQ(bz_Mech_Body(child)->mech.nextElement, nullptr) << "the child list ends with it";
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, free);
    EXPECT_EQ(bz_Mech_Body(free)->mech.nextElement, nullptr);
    // Detached, it joins a world as any free element does.
    ASSERT_EQ(bz_Mech_DetachChild(child), 0);
    EXPECT_EQ(bz_Mech_AddToWorld(child, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, child);
}

TEST_F(MechTest, SleepingASimulatedBodyOnlySetsItsByteANonSimulatedOneAlsoLosesItsContacts)
{
    bzLump *sim = BodyLump();
    bzLump *still = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(sim, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(still, nullptr, nullptr, nullptr, BZ_MECH_STEPPED), 0);
    const bzV3 push = V(0, 1, 0);
    ASSERT_NE(bz_Body_QueueForce(bz_Mech_Body(sim), 4, &push, nullptr, 0), nullptr);
    ASSERT_NE(bz_Body_AddContact(bz_Mech_Body(still), 4, 0.0f, 0), nullptr);
    ASSERT_NE(bz_Body_AddContact(bz_Mech_Body(sim), 4, 0.0f, 0), nullptr);
    EXPECT_EQ(bz_Mech_Sleep(sim), 0);
    EXPECT_EQ(bz_Mech_Sleep(still), 0);
    EXPECT_EQ(bz_Mech_Body(sim)->asleep, 1);
    EXPECT_EQ(bz_Mech_Body(still)->asleep, 1);
    EXPECT_NE(bz_Mech_Body(sim)->contactList, nullptr);
    EXPECT_EQ(bz_Mech_Body(still)->contactList, nullptr);
}

TEST_F(MechTest, AWokenBodyKeepsTheVelocityAndPushItIsGivenAfterItsSleep)
{
    // Put to sleep, a body that is not simulated is stopped at its next step; woken before that
    // step, what it is given from then on must survive the step.
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_STEPPED), 0);
    BZDObject *body = bz_Mech_Body(a);
    body->asleep = 0;
    ASSERT_EQ(bz_Mech_Sleep(a), 0);
    ASSERT_NE(body->forceList, nullptr); // the queued stop
    ASSERT_EQ(bz_Mech_Wake(a), 0);
    EXPECT_EQ(body->asleep, 0);
    body->linearVelocity = V(2, 0, 0);
    body->angularVelocity = V(0, 0, 3);
    const bzV3 up = V(0, 10, 0);
    ASSERT_NE(bz_Body_QueueForce(body, BZ_CONTACT_ACCELERATION, &up, nullptr, 0), nullptr);
    const bzV3 aim = V(0, 0, 5);
    ASSERT_NE(bz_Body_QueueForce(body, BZ_CONTACT_SET_VELOCITY, &aim, nullptr, 0), nullptr);
    bz_Body_ApplyForceList(body, 0.5f, 0);
    EXPECT_EQ(body->forceList, nullptr);
    // Queued last, the wanted velocity is set first (the list runs newest first); the push adds
    // 10 x 0.5 upwards; the angular velocity is kept.
    EXPECT_FLOAT_EQ(body->linearVelocity.x, 0.0f);
    EXPECT_FLOAT_EQ(body->linearVelocity.y, 5.0f);
    EXPECT_FLOAT_EQ(body->linearVelocity.z, 5.0f);
    EXPECT_FLOAT_EQ(body->angularVelocity.z, 3.0f);
}

TEST_F(MechTest, AWakeDuringAPhysicsStepWaitsForTheAfterPhysicsEvent)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0), 0);
    bz_Mech_Body(a)->asleep = 1;
    bz_Phys_SetStepping(1);
    EXPECT_EQ(bz_Mech_Wake(a), 0);
    bz_Phys_SetStepping(0);
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 1) << "deferred";
    EXPECT_EQ(bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS)), 0);
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 0);
    bz_Mech_Body(a)->asleep = 1;
    EXPECT_EQ(bz_Mech_Wake(a), 0);
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 0) << "at once outside a step";
}

// Kinds: a free lump; bound to a pool slot by its slot number or by its bind flags; placed in
// an octree (an octree object of its own); rooting an octree.
TEST_F(MechTest, FlagsZeroOnAPoolBoundOrOctreeLumpKeepsItWorldRelative)
{
    const bzV3 corners[] = {V(-5, 0, -5), V(5, 0, 5),  V(5, 0, -5),
                            V(-5, 0, -5), V(-5, 0, 5), V(5, 0, 5)};
    const bzModelFace faces[] = {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 0}};
    struct SceneServices
    {
        SceneServices() { bz_Models_InstallSceneServices(); }
        ~SceneServices() { bz_Models_RemoveSceneServices(); }
    } services;
    bzModel *model = bz_Scene_CreateModel("floor", corners, 6, faces, 2, nullptr);
    ASSERT_NE(model, nullptr);
    for (int kind = 0; kind < 5; ++kind)
    {
        bzLump *a = BodyLump();
        bzLump *root = nullptr;
        if (kind == 3)
        {
            root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "world");
            bz_Lump_AppendChild(root, bz_Lump_CreateModel(model));
            ASSERT_NE(bz_Lump_BuildOctree(root), nullptr);
            bz_Lump_AppendChild(root, a);
            const bzBox box{V(0, 0, 0), V(1, 1, 1)};
            ASSERT_NE(bzOctree_AddLumpObject(&box, nullptr, a), nullptr);
            ASSERT_EQ(a->flags & BZ_LUMP_OCTREE, 0u) << "an object, not a root";
        }
        if (kind == 4)
        {
            bz_Lump_AppendChild(a, bz_Lump_CreateModel(model));
            ASSERT_NE(bz_Lump_BuildOctree(a), nullptr);
        }
        ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
        ASSERT_TRUE(a->flags & BZ_LUMP_WORLD);
        if (kind == 1)
            a->poolSlot = 3;
        if (kind == 2)
            a->poolFlags = 1;
        EXPECT_EQ(bz_Mech_SetFlags(a, 0), 0);
        EXPECT_EQ((a->flags & BZ_LUMP_WORLD) != 0, kind != 0) << kind;
        a->poolWord = 0;
        if (kind == 3)
        {
            bzOctree_FreeObject(a->octree);
            bz_Lump_Detach(a);
            bz_Lump_DestroyTree(root);
        }
        if (kind == 4)
        {
            bz_Lump_FreeOctree(a);
            bz_Lump_DestroyTree(a->firstChild);
        }
    }
    bz_ReleaseModel(model);
}

// The wrappers that set or clear given bits of the flags, each change on the flags before it;
// a change that names a bit both ways clears it.
TEST_F(MechTest, FlagBitsAreSetAndClearedOnTheFlagsTheElementHas)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x5000), 0);
    struct Case
    {
        uint32_t set, clear, flags;
    };
    const Case cases[] = {{0x10000, 0, 0x15000},
                          {0, 0x4000, 0x11000},
                          {0x8000, 0x1000, 0x18000},
                          {0x1000, 0x1000, 0x18000}};
    for (const Case &k : cases)
    {
        if (k.set && k.clear)
            EXPECT_EQ(bz_Mech_ChangeFlagBits(a, k.set, k.clear), 0);
        else if (k.set)
            EXPECT_EQ(bz_Mech_SetFlagBits(a, k.set), 0);
        else
            EXPECT_EQ(bz_Mech_ClearFlagBits(a, k.clear), 0);
        EXPECT_EQ(bz_Mech_GetFlags(a), k.flags) << std::hex << k.set << " " << k.clear;
    }
    bzLump *none = Lump();
    EXPECT_EQ(bz_Mech_SetFlagBits(none, 0x1000), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_ClearFlagBits(none, 0x1000), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_ChangeFlagBits(none, 0x1000, 0), BZ_MECH_NOT_ELEMENT);
}

TEST_F(MechTest, TheTwentyFirstWorldEntryIsDropped)
{
    bzMechWorld *w = bz_Mech_CreateWorld(0);
    int values[21];
    for (int i = 0; i < 21; ++i)
        bz_MechWorld_AddEntry(w, &values[i]);
    bzDynCollisionCache **head = nullptr;
    void **entries = nullptr;
    uint32_t count = 0;
    bz_MechWorld_TakeEntries(w, &head, &entries, &count);
    EXPECT_EQ(count, 20u);
    EXPECT_EQ(entries[19], &values[19]);
    EXPECT_EQ(head, &w->cacheList);
    EXPECT_EQ(w->entryCount, 0u);
    bz_Mech_DestroyWorld(w);
}

TEST_F(MechTest, NonZeroFlagsMakeTheMatrixWorldRelativeAndZeroMakesItRelativeAgain)
{
    bzLump *root = Lump();
    bz_M34_SetIdentity(&root->matrix);
    root->matrix.row[3] = V(10, 0, 0);
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Lump_Attach(root, a), 0);
    a->matrix.row[3] = V(1, 2, 3);
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
    EXPECT_TRUE(a->flags & BZ_LUMP_WORLD);
    EXPECT_FLOAT_EQ(a->matrix.row[3].x, 11.0f);
    EXPECT_FLOAT_EQ(bz_Mech_Body(a)->startTransform.row[3].x, 11.0f);
    ASSERT_EQ(bz_Mech_SetFlags(a, 0), 0);
    EXPECT_FALSE(a->flags & BZ_LUMP_WORLD);
    EXPECT_FLOAT_EQ(a->matrix.row[3].x, 1.0f);
}

TEST_F(MechTest, SimulatedBodiesAreLinkedIntoTheWorldsRootList)
{
    bzLump *a = BodyLump();
    bzLump *b = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(b, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bzMechWorld *w = bz_Mech_DefaultWorld();
    EXPECT_EQ(w->rootBodies, bz_Mech_Body(b));
    EXPECT_EQ(bz_Mech_Body(b)->nextSibling, bz_Mech_Body(a));
    ASSERT_EQ(bz_Mech_RemoveFromWorld(b), 0);
    EXPECT_EQ(w->rootBodies, bz_Mech_Body(a));
    EXPECT_EQ(bz_Mech_Body(a)->rootList, nullptr);
}

// The render matrix: translation less t v, a turn by -|w| t about w through the centre of mass.
TEST_F(MechTest, RenderMatrixTable)
{
    struct Case
    {
        uint32_t flags;
        float lag;
        bzV3 v, w;
        bool moved;
        bool turned;
    };
    const Case cases[] = {
        {BZ_MECH_INTERPOLATE, 0.02f, V(1, 0, 0), V(0, 0, 0), true, false},
        {BZ_MECH_INTERPOLATE, 0.02f, V(0, 0, 0), V(0, 2, 0), false, true},
        {BZ_MECH_INTERPOLATE, 0.02f, V(0, 0, 0), V(0, 0.004f, 0), false, false}, // 0.00008 rad
        {0x1000, 0.02f, V(1, 0, 0), V(0, 2, 0), false, false},
        {BZ_MECH_INTERPOLATE, 0.0f, V(1, 0, 0), V(0, 2, 0), false, false},
    };
    for (const Case &c : cases)
    {
        bzLump *a = BodyLump();
        BZDObject *body = bz_Mech_Body(a);
        ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, c.flags), 0);
        body->centreOfMass = V(0.5f, 0.5f, 0.5f);
        body->startTransform.row[3] = V(3, 0, 0);
        body->linearVelocity = c.v;
        body->mech.renderAngularVelocity = c.w;
        bzgMech.renderLag = c.lag;
        bzM34 r;
        bz_Mech_CalcRenderMatrix(a, &r);
        const float dx = r.row[3].x - (3.0f - (c.moved ? c.lag * c.v.x : 0.0f));
        if (!c.turned)
        {
            EXPECT_NEAR(dx, 0.0f, 1e-6f);
            EXPECT_FLOAT_EQ(r.row[0].x, 1.0f);
            continue;
        }
        const float angle = -bz_V3_Length(&c.w) * c.lag; // radians about +y
        EXPECT_NEAR(std::fabs(r.row[0].x), std::fabs(std::cos(angle)), 1e-5f);
        EXPECT_GT(std::fabs(r.row[0].z), 0.03f);
        // The centre of mass stays where it was.
        bzV3 before, after;
        bz_M34_TransformPointInto(&body->startTransform, &before, &body->centreOfMass);
        bz_M34_TransformPointInto(&r, &after, &body->centreOfMass);
        EXPECT_NEAR(bz_V3_Distance(&before, &after), 0.0f, 1e-5f);
    }
    bzgMech.renderLag = 0.0f;
}

TEST_F(MechTest, ThePackedDynamicsMatrixComesBackWithinRangeOver2To21)
{
    const float range = 10000.0f;
    bz_Mech_SetPackRange(range);
    bzM34 m;
    bz_M34_SetIdentity(&m);
    const bzV3 axis = V(1, 2, 3);
    bz_M34_FromAxisAngle(&m, &axis, 33.0f);
    for (float x : {-range, -1234.5f, 0.0f, 0.001f, 9999.9f, range})
    {
        m.row[3] = V(x, -x * 0.5f, 17.25f);
        uint8_t bytes[16];
        bz_Mech_PackMatrix(&m, bytes);
        bzM34 back;
        bz_Mech_UnpackMatrix(bytes, &back);
        // Half a code, plus the single-precision rounding of the unpacking at that magnitude.
        for (int i = 0; i < 3; ++i)
            EXPECT_LE(std::fabs(back.row[3].v[i] - m.row[3].v[i]),
                      range / 2097152.0f + 4.0f * range * 1.1920929e-07f)
                << x;
        for (int r = 0; r < 3; ++r)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(back.row[r].v[i], m.row[r].v[i], 1e-3f);
    }
}

TEST_F(MechTest, DeriveVelocitiesGivesTheChangesVelocities)
{
    bzLump *a = BodyLump();
    bzM34 before, after;
    bz_M34_SetIdentity(&before);
    after = before;
    after.row[3] = V(0.4f, 0, 0); // 0.4 m in one 40 ms step
    ASSERT_EQ(bz_Mech_DeriveVelocities(a, &after, &before), 0);
    const BZDObject *body = bz_Mech_Body(a);
    EXPECT_NEAR(body->linearVelocity.x, 10.0f, 1e-4f);
    EXPECT_NEAR(bz_V3_Length(&body->angularVelocity), 0.0f, 1e-6f);
    const bzV3 up = V(0, 1, 0);
    bz_M34_FromAxisAngle(&after, &up, 0.04f * 57.29578f); // 1 rad/s for one step
    ASSERT_EQ(bz_Mech_DeriveVelocities(a, &after, &before), 0);
    EXPECT_NEAR(bz_V3_Length(&body->angularVelocity), 1.0f, 1e-3f);
    EXPECT_FLOAT_EQ(body->mech.renderAngularVelocity.y, body->angularVelocity.y);
}

TEST_F(MechTest, TheRenderMatrixFollowsTheDynamicsMatrixThroughTheController)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
    bzM34 m;
    bz_M34_SetIdentity(&m);
    m.row[3] = V(7, 8, 9);
    ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement),
                                     BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr),
              0);
    auto *r = static_cast<bzM34 *>(
        bz_DynCtl_ReadAddress(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement), 0));
    ASSERT_NE(r, nullptr);
    EXPECT_FLOAT_EQ(r->row[3].y, 8.0f);
    EXPECT_FLOAT_EQ(bz_Lump_GetMatrix(a)->row[3].z, 9.0f);
}
} // namespace

namespace
{
TEST_F(MechTest, NonZeroFlagsRecordAWorldMatrixThatPlaysBackBothWays)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(2, 0, 100000), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    bzLump *root = Lump();
    bz_M34_SetIdentity(&root->matrix);
    root->matrix.row[3] = V(10, 0, 0);
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Lump_Attach(root, a), 0);
    bz_M34_SetIdentity(&a->matrix);
    a->matrix.row[3] = V(1, 0, 0);
    bzReplaySession *session = bz_Mech_MatrixGlobalSession();
    ASSERT_NE(session, nullptr);
    const uint32_t events = session->eventTotal;
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
    EXPECT_EQ(session->eventTotal, events + 1);
    ASSERT_TRUE(a->flags & BZ_LUMP_WORLD);
    // Backwards, value 3 makes the matrix parent-relative again; forwards, world-relative.
    const uint32_t three = 3;
    session->apply(session, &three, nullptr, reinterpret_cast<uintptr_t>(a), -1.0f);
    EXPECT_FALSE(a->flags & BZ_LUMP_WORLD);
    EXPECT_FLOAT_EQ(a->matrix.row[3].x, 1.0f);
    session->apply(session, &three, nullptr, reinterpret_cast<uintptr_t>(a), 1.0f);
    EXPECT_TRUE(a->flags & BZ_LUMP_WORLD);
    EXPECT_FLOAT_EQ(a->matrix.row[3].x, 11.0f);
    bz_Replay_Shutdown();
}

// One "MAKE_MATRIX_GLOBAL" session: a lump's own matrix switches (values 1 and 0) and those a
// body's flags make (3 and 2) are events of the same session, registered once.
TEST_F(MechTest, LumpsAndBodiesRecordTheirMatrixSwitchesIntoOneSession)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(2, 0, 100000), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
    ASSERT_EQ(bz_Mech_SetFlags(a, 0), 0);
    ASSERT_EQ(bz_Lump_MakeMatrixWorld(a), 0);
    ASSERT_EQ(bz_Lump_MakeMatrixRelative(a), 0);
    int named = 0;
    for (const bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        named += std::string(s->name) == "MAKE_MATRIX_GLOBAL";
    EXPECT_EQ(named, 1);
    const bzReplaySession *session = bz_Mech_MatrixGlobalSession();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session, bz_Scene_MatrixModeSession());
    EXPECT_EQ(session->eventTotal, 4u);
    bz_Replay_Shutdown();
}

TEST_F(MechTest, BodiesStillInAWorldOrUnderAParentAreNotFreed)
{
    bzLump *parent = BodyLump();
    bzLump *child = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_FreeBody(child), BZ_MECH_HAS_PARENT);
    ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_FreeBody(parent), BZ_MECH_STILL_IN_WORLD);
    // Destroying the parent detaches the child, which stays a body in the parent's world.
    ASSERT_EQ(bz_Mech_DestroyElement(parent, 1), 0);
    EXPECT_EQ(bz_Mech_Body(parent), nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, nullptr);
    EXPECT_EQ(bz_Mech_GetWorld(child), bz_Mech_DefaultWorld());
    EXPECT_EQ(bz_Mech_DetachChild(nullptr), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_Sleep(nullptr), BZ_MECH_NOT_ELEMENT);
    EXPECT_EQ(bz_Mech_SetFlags(nullptr, 1), BZ_MECH_NOT_ELEMENT);
}

// A body's bounce records (a restitutive pair: two glass bodies, or glass on the world) end
// with the body: destroying it frees its own records and drops the records of the world's
// bodies that name it, and a body record that the mechanics takes again starts with none.
TEST_F(MechTest, BounceRecordsGoWithTheirBodyAndNameNoBodyThatIsGone)
{
    StartUpSubstances substances;
    bzLump *light = BodyLump(), *heavy = BodyLump(), *plain = BodyLump(), *other = Lump();
    for (bzLump *l : {light, heavy, plain})
    {
        ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        bz_Mech_Body(l)->substance = glass;
    }
    BZDObject *a = bz_Mech_Body(light), *b = bz_Mech_Body(heavy);
    a->mass = a->inverseMass = 1.0f;
    b->mass = 2.0f;
    b->inverseMass = 0.5f;
    bzPhysRow pair = {}, ground = {};
    pair.bodyA = a;
    pair.bodyB = b;
    pair.nA = V(0, 1, 0);
    ground.bodyA = a;
    ground.nA = V(0, 1, 0);
    // The lighter body keeps the pair's record and its record against the world.
    ASSERT_EQ(bz_Phys_RecordBounce(a, b, &pair, 1.0f), 1);
    ASSERT_EQ(bz_Phys_RecordBounce(a, nullptr, &ground, 1.0f), 1);
    ASSERT_EQ(a->bounceCount, 2);
    ASSERT_EQ(b->bounceCount, 0);
    ASSERT_EQ(bz_Mech_DestroyElement(heavy, 1), 0);
    ASSERT_EQ(a->bounceCount, 1); // the record naming the heavy body went with it
    EXPECT_EQ(static_cast<const bzPhysBounce *>(a->bounces)->ownerB, nullptr);
    // Destroying a body without records frees some blocks; one with records one more, its array.
    bzMemStats s0 = {}, s1 = {}, s2 = {};
    bz_Mem_GetStats(&s0);
    ASSERT_EQ(bz_Mech_DestroyElement(plain, 1), 0);
    bz_Mem_GetStats(&s1);
    ASSERT_EQ(bz_Mech_DestroyElement(light, 1), 0);
    bz_Mem_GetStats(&s2);
    EXPECT_EQ(s1.blockCount - s2.blockCount, s0.blockCount - s1.blockCount + 1);

    // A body record in the caller's storage, destroyed without being freed and taken again.
    bzLump *pooled = Lump();
    GlassInStorage glassBody(BoxForm(V(0, 0, 0), V(1, 1, 1)), pooled, other);
    BZDObject &storage = glassBody.body;
    ASSERT_EQ(bz_Mech_CreateBody(pooled, &storage, storage.form), pooled);
    ASSERT_EQ(bz_Mech_AddToWorld(pooled, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ground.bodyA = &storage;
    ASSERT_EQ(bz_Phys_RecordBounce(&storage, nullptr, &ground, 1.0f), 1);
    ASSERT_EQ(bz_Mech_DestroyElement(pooled, 0), 0);
    EXPECT_EQ(storage.bounceCount, 0);
    EXPECT_EQ(storage.bounces, nullptr);
    // Records made while it lay unused do not follow it to its next lump.
    ASSERT_EQ(bz_Phys_RecordBounce(&storage, nullptr, &ground, 1.0f), 1);
    ASSERT_EQ(bz_Mech_CreateBody(other, &storage, storage.form), other);
    EXPECT_EQ(storage.bounceCount, 0);
    EXPECT_EQ(storage.bounces, nullptr);
    ASSERT_EQ(bz_Mech_DestroyElement(other, 0), 0);
}

// A tree that leaves its world takes every one of its bodies out: each drops its own bounce
// records, and the bodies left in the world drop their records that name any of them.
TEST_F(MechTest, ATreeLeavingItsWorldTakesTheBounceRecordsOfEachOfItsBodies)
{
    StartUpSubstances substances;
    bzLump *stay = BodyLump(), *parent = BodyLump(), *child = BodyLump();
    for (bzLump *l : {stay, parent, child})
    {
        bz_Mech_Body(l)->substance = glass;
        bz_Mech_Body(l)->mass = 1.0f;
        bz_Mech_Body(l)->inverseMass = 1.0f;
    }
    // The body that stays is the lighter one of each pair, so it keeps the pair's record.
    BZDObject *s = bz_Mech_Body(stay), *p = bz_Mech_Body(parent), *c = bz_Mech_Body(child);
    p->mass = c->mass = 2.0f;
    p->inverseMass = c->inverseMass = 0.5f;
    ASSERT_EQ(bz_Mech_AddToWorld(stay, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bzPhysRow row = {};
    row.nA = V(0, 1, 0);
    for (BZDObject *partner : {p, c})
    {
        row.bodyA = s;
        row.bodyB = partner;
        ASSERT_EQ(bz_Phys_RecordBounce(s, partner, &row, 1.0f), 1);
        row.bodyA = partner;
        row.bodyB = nullptr;
        ASSERT_EQ(bz_Phys_RecordBounce(partner, nullptr, &row, 1.0f), 1);
    }
    row.bodyA = s;
    ASSERT_EQ(bz_Phys_RecordBounce(s, nullptr, &row, 1.0f), 1);
    ASSERT_EQ(s->bounceCount, 3);
    ASSERT_EQ(bz_Mech_RemoveTreeFromWorld(parent), 0);
    for (BZDObject *gone : {p, c})
    {
        EXPECT_EQ(gone->bounceCount, 0);
        EXPECT_EQ(gone->bounces, nullptr);
    }
    // Only the staying body's record against the world is left.
    ASSERT_EQ(s->bounceCount, 1);
    EXPECT_EQ(static_cast<const bzPhysBounce *>(s->bounces)->ownerB, nullptr);
}

// A body in its caller's storage (as a pool's bodies are) that holds bounce records while out of
// every world (made after it left) is destroyed and freed: the freeing drops its records and
// gives their array back to the heap, so the storage carries no record into its next use and
// nothing is lost when the storage itself is thrown away.
TEST_F(MechTest, FreeingABodyOutOfItsWorldGivesBackItsBounceRecords)
{
    StartUpSubstances substances;
    bzLump *lump = Lump();
    GlassInStorage glassBody(BoxForm(V(0, 0, 0), V(1, 1, 1)), lump, nullptr);
    BZDObject &storage = glassBody.body;
    // The controller takes its element records from a pool that grows on first use: one body
    // made and destroyed first, so that the counts below hold only what this body takes.
    ASSERT_EQ(bz_Mech_DestroyElement(BodyLump(), 1), 0);
    bzMemStats before = {}, after = {};
    bz_Mem_GetStats(&before);
    ASSERT_EQ(bz_Mech_CreateBody(lump, &storage, storage.form), lump);
    ASSERT_EQ(bz_Mech_AddToWorld(lump, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bzPhysRow ground = {};
    ground.bodyA = &storage;
    ground.nA = V(0, 1, 0);
    ASSERT_EQ(bz_Mech_RemoveTreeFromWorld(lump), 0);
    // Leaving drops the records; one made afterwards is the freeing's to give back.
    ASSERT_EQ(bz_Phys_RecordBounce(&storage, nullptr, &ground, 1.0f), 1);
    ASSERT_EQ(storage.bounceCount, 1);
    ASSERT_EQ(bz_Mech_DestroyElement(lump, 1), 0);
    EXPECT_EQ(storage.bounceCount, 0);
    EXPECT_EQ(storage.bounces, nullptr);
    // Everything the body took from the heap went back with it, its record array included.
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}

TEST_F(MechTest, ALumpDestroyedWithItsBodyInAWorldLeavesTheWorld)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    lumps_.erase(std::find(lumps_.begin(), lumps_.end(), a));
    ASSERT_EQ(bz_Lump_Destroy(a), 0);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, nullptr);
    EXPECT_EQ(bz_Mech_DefaultWorld()->rootBodies, nullptr);
}

TEST_F(MechTest, AWakeAskedForByALinkHandlerDuringAStepWaitsForTheAfterPhysicsEvent)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    bz_Mech_Body(a)->asleep = 1;
    static bzLump *target;
    target = a;
    const bzDynLinkCallbacks waker{nullptr, nullptr,
                                   [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
                                   {
                                       bz_Phys_SetStepping(1);
                                       bz_Mech_Wake(target);
                                       bz_Phys_SetStepping(0);
                                       return 0;
                                   }};
    bzDynLinkHandlers *action = bz_Dyn_CreateShortHandlerTable(0, &waker);
    // The events are every-time gates: a forced link runs whatever the lump's view flags.
    const uint32_t force = 1;
    ASSERT_NE(bz_Dyn_AddLink(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement),
                             bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS), action, 0, &force,
                             nullptr),
              nullptr);
    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS));
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 1);
    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    EXPECT_EQ(bz_Mech_Body(a)->asleep, 0);
    bz_Dyn_DestroyElementLinks(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement));
    bz_Dyn_DestroyHandlerTable(action);
}

TEST_F(MechTest, AnAttachedChildsOwnJointIsSetUpWithTheTwoPivots)
{
    // Parent at the origin, child at (2, 0, 0), both unrotated: a pivot on one side is the same
    // world point on the other.
    struct Case
    {
        bool childGiven, parentGiven;
        bzV3 child, parent; // the pivots given
        bzV3 wantChild, wantParent;
        bzV3 wantAt; // the child's place afterwards
    };
    // The new joint is pinned (its first word 3): given both pivots, the child moves so that
    // they meet, to (3, 0, 0) - (0, 2, 0).
    const Case cases[] = {
        {true, false, V(-1, 0, 0), V(0, 0, 0), V(-1, 0, 0), V(1, 0, 0), V(2, 0, 0)},
        {false, true, V(0, 0, 0), V(0.5f, 1, 0), V(-1.5f, 1, 0), V(0.5f, 1, 0), V(2, 0, 0)},
        {true, true, V(0, 2, 0), V(3, 0, 0), V(0, 2, 0), V(3, 0, 0), V(3, -2, 0)},
    };
    for (const Case &c : cases)
    {
        bzLump *parent = BodyLump(), *child = BodyLump();
        MoveTo(parent, V(0, 0, 0));
        MoveTo(child, V(2, 0, 0));
        ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, 0), 0);
        ASSERT_EQ(bz_Mech_AttachChild(parent, child, c.childGiven ? &c.child : nullptr,
                                      c.parentGiven ? &c.parent : nullptr, 0),
                  0);
        const BZDJoint *j = bz_Mech_Body(child)->parentJoint;
        ASSERT_NE(j, nullptr);
        ExpectV3Near(j->childAnchor, c.wantChild, 1e-5f);
        ExpectV3Near(j->parentAnchor, c.wantParent, 1e-5f);
        ExpectV3Near(bz_Mech_Body(child)->startTransform.row[3], c.wantAt, 1e-5f);
        bz_Mech_DestroyElement(child, 1);
        bz_Mech_DestroyElement(parent, 1);
    }
    // No pivot: the new joint stays free and empty; a shared joint is not touched.
    bzLump *parent = BodyLump(), *child = BodyLump(), *other = BodyLump();
    MoveTo(child, V(2, 0, 0));
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    const BZDJoint *fresh = bz_Mech_Body(child)->parentJoint;
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->kind, 3);
    ExpectV3Near(fresh->parentAnchor, V(0, 0, 0), 0.0f);
    BZDJoint shared{};
    shared.parentAnchor = V(7, 7, 7);
    BZDObject *ob = bz_Mech_Body(other);
    ob->parentJoint = &shared;
    ob->mech.sharingBits |= BZ_MECH_SHARED_PARENT_JOINT;
    const bzV3 pivot = V(1, 0, 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, other, &pivot, nullptr, 0), 0);
    ExpectV3Near(shared.parentAnchor, V(7, 7, 7), 0.0f);
    ExpectV3Near(shared.childAnchor, V(0, 0, 0), 0.0f);
    ASSERT_EQ(bz_Mech_DetachChild(other), 0);
    EXPECT_EQ(ob->parentJoint, nullptr);
}

// Flags given to an element whose matrix is already world-relative write the element's current
// matrix into its dynamics matrix: the matrix brought up to date from the dynamics matrix, not a
// render matrix left from before it was last written.
TEST_F(MechTest, FlagsOnAWorldRelativeElementKeepItsCurrentDynamicsMatrix)
{
    enum Entry
    {
        kSetFlags,
        kDetach
    };
    for (Entry entry : {kSetFlags, kDetach})
    {
        bzLump *parent = BodyLump(), *a = BodyLump();
        ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, 0x1000), 0);
        if (entry == kDetach)
            ASSERT_EQ(bz_Mech_AttachChild(parent, a, nullptr, nullptr, 0x1000), 0);
        else
            ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, 0x1000), 0);
        ASSERT_TRUE(a->flags & BZ_LUMP_WORLD);
        bzM34 m;
        bz_M34_SetIdentity(&m);
        m.row[3] = V(5, 6, 7);
        ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement),
                                         BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr),
                  0);
        if (entry == kDetach)
            ASSERT_EQ(bz_Mech_DetachChild(a), 0);
        else
            ASSERT_EQ(bz_Mech_SetFlags(a, 0x1 | 0x1000), 0);
        ExpectV3Near(bz_Mech_Body(a)->startTransform.row[3], V(5, 6, 7), 0.0f);
        ExpectV3Near(bz_Lump_GetMatrix(a)->row[3], V(5, 6, 7), 0.0f);
    }
}

// An element taken from its world into another element's children keeps its own children
// under it, in the elements and in the bodies the physics steps.
TEST_F(MechTest, AnElementAttachedFromItsWorldKeepsItsOwnChildren)
{
    bzLump *parent = BodyLump(), *child = BodyLump(), *grandchild = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(child, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(child, grandchild, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    BZDObject *pb = bz_Mech_Body(parent), *cb = bz_Mech_Body(child), *gb = bz_Mech_Body(grandchild);
    EXPECT_EQ(cb->mech.parent, parent);
    EXPECT_EQ(pb->mech.firstChild, child);
    EXPECT_EQ(gb->mech.parent, child);
    EXPECT_EQ(cb->mech.firstChild, grandchild);
    for (bzLump *l : {parent, child, grandchild})
        EXPECT_EQ(bz_Mech_GetWorld(l), bz_Mech_DefaultWorld());
    // Only the parent is left at the top of the world.
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, parent);
    EXPECT_EQ(pb->mech.nextElement, nullptr);
    // The body trees follow: one root, the child's body under it, the grandchild's under that.
    EXPECT_EQ(bz_Mech_DefaultWorld()->rootBodies, pb);
    EXPECT_EQ(pb->nextSibling, nullptr);
    EXPECT_EQ(cb->parent, pb);
    EXPECT_EQ(pb->firstChild, cb);
    EXPECT_EQ(gb->parent, cb);
    EXPECT_EQ(cb->firstChild, gb);
    // The whole tree leaves its world by its top.
    ASSERT_EQ(bz_Mech_RemoveSubtree(parent), 0);
    for (bzLump *l : {parent, child, grandchild})
        EXPECT_EQ(bz_Mech_GetWorld(l), nullptr);
    // An element that has a parent already is not taken by another.
    bzLump *other = BodyLump(), *held = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(parent, held, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_AttachChild(other, held, nullptr, nullptr, 0), BZ_MECH_HAS_PARENT);
    EXPECT_EQ(bz_Mech_Body(held)->mech.parent, parent);
    EXPECT_EQ(bz_Mech_Body(other)->mech.firstChild, nullptr);
}

// The joint record an attach makes is a memory child of the child's body (freed with it); a
// body in its caller's storage is no heap block, and its joint is a block of its own.
TEST_F(MechTest, TheParentJointIsAMemoryChildOfTheChildsBody)
{
    bzLump *parent = BodyLump(), *child = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    BZDObject *cb = bz_Mech_Body(child);
    ASSERT_NE(cb->parentJoint, nullptr);
    bzMemStats before{}, after{};
    bz_Mem_GetStats(&before);
    // Let go by its parent, the joint is freed.
    bz_MemChild_Remove(cb, cb->parentJoint);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount + 1, before.blockCount);
    if (after.blockCount + 1 != before.blockCount)
        bz_MemFree(cb->parentJoint);
    cb->parentJoint = nullptr;
    ASSERT_EQ(bz_Mech_DetachChild(child), 0);
    // In caller storage: a block of its own, freed on detach.
    BZDObject storage{};
    storage.form = BoxForm(V(0, 0, 0), V(1, 1, 1));
    bzLump *stored = Lump();
    ASSERT_EQ(bz_Mech_CreateBody(stored, &storage, nullptr), stored);
    ASSERT_EQ(bz_Mech_AttachChild(parent, stored, nullptr, nullptr, 0), 0);
    ASSERT_NE(storage.parentJoint, nullptr);
    EXPECT_EQ(storage.parentJoint->kind, 3);
    bz_Mem_GetStats(&before);
    ASSERT_EQ(bz_Mech_DetachChild(stored), 0);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount + 1, before.blockCount);
    bz_Mech_DestroyElement(stored, 0);
}

// A world made by a caller starts disabled: no walk and no step sees it until it is enabled.
// The default world starts enabled.
TEST_F(MechTest, ANewWorldStartsDisabled)
{
    EXPECT_EQ(bz_Mech_DefaultWorld()->enabled, 1u);
    bzMechWorld *w = bz_Mech_CreateWorld(0x1000);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->enabled, 0u);
    EXPECT_EQ(w->defaultFlags, 0x1000u);
    EXPECT_EQ(w->collisionDefaults[BZ_COLL_COLLIDES_WITH], 0xFFFFFFFFu);
    int seen = 0;
    auto count = [](bzMechWorld *world, void *user)
    {
        (void)world;
        ++*static_cast<int *>(user);
    };
    bz_Mech_ForEachWorld(count, &seen);
    EXPECT_EQ(seen, 1) << "the default world alone";
    bz_Mech_EnableWorld(w);
    seen = 0;
    bz_Mech_ForEachWorld(count, &seen);
    EXPECT_EQ(seen, 2);
    bz_Mech_DestroyWorld(w);
}

TEST_F(MechTest, ATreeLeavesItsWorldWithItsChildrenStillAttached)
{
    bzLump *parent = BodyLump(), *child = BodyLump(), *grandchild = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(parent, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0x1000), 0);
    ASSERT_EQ(bz_Mech_AttachChild(child, grandchild, nullptr, nullptr, 0x1000), 0);
    ASSERT_EQ(bz_Mech_RemoveTreeFromWorld(child), 0);
    // Detached from its parent, out of the world, its own child still under it.
    EXPECT_EQ(bz_Mech_Body(parent)->mech.firstChild, nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, nullptr);
    EXPECT_EQ(bz_Mech_GetWorld(child), nullptr);
    EXPECT_EQ(bz_Mech_GetFlags(child), 0u);
    EXPECT_EQ(bz_Mech_Body(child)->mech.firstChild, grandchild);
    EXPECT_EQ(bz_Mech_Body(grandchild)->mech.parent, child);
    EXPECT_EQ(bz_Mech_GetWorld(grandchild), nullptr);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, parent);
    EXPECT_EQ(bz_Mech_Body(parent)->mech.nextElement, nullptr);
    EXPECT_EQ(bz_Mech_RemoveTreeFromWorld(child), BZ_MECH_NOT_IN_WORLD);
    EXPECT_EQ(bz_Mech_RemoveTreeFromWorld(Lump()), BZ_MECH_NOT_ELEMENT);
    // A top-level tree leaves whole too.
    ASSERT_EQ(bz_Mech_RemoveTreeFromWorld(parent), 0);
    EXPECT_EQ(bz_Mech_DefaultWorld()->firstElement, nullptr);
}

TEST_F(MechTest, SubtreeRemovalTakesChildrenOutOfTheWorldInsteadOfFreeingThem)
{
    // Two top-level trees a (children a1, a2; a1 has a11) and b, in one world; each entry of the
    // removal takes its part out, children included (removing a parent alone would leave them).
    enum Entry
    {
        kElement,
        kSiblings,
        kWorld
    };
    struct Case
    {
        Entry entry;
        bool aLeft, bLeft; // still in the world afterwards
    };
    const Case cases[] = {
        {kElement, false, true}, {kSiblings, false, false}, {kWorld, false, false}};
    for (const Case &c : cases)
    {
        bzMechWorld *world = bz_Mech_CreateWorld(0);
        bzLump *b = BodyLump(), *a = BodyLump(), *a1 = BodyLump(), *a2 = BodyLump(),
               *a11 = BodyLump();
        ASSERT_EQ(bz_Mech_AddToWorld(b, world, nullptr, nullptr, 0), 0);
        ASSERT_EQ(bz_Mech_AddToWorld(a, world, nullptr, nullptr, 0), 0); // the head: a, then b
        ASSERT_EQ(bz_Mech_AttachChild(a, a1, nullptr, nullptr, 0), 0);
        ASSERT_EQ(bz_Mech_AttachChild(a, a2, nullptr, nullptr, 0), 0);
        ASSERT_EQ(bz_Mech_AttachChild(a1, a11, nullptr, nullptr, 0), 0);
        const bzDynStatus s = c.entry == kElement    ? bz_Mech_RemoveSubtree(a)
                              : c.entry == kSiblings ? bz_Mech_RemoveSubtrees(a)
                                                     : bz_Mech_RemoveWorldElements(world);
        EXPECT_EQ(s, 0);
        for (bzLump *l : {a, a1, a2, a11})
        {
            EXPECT_EQ(bz_Mech_GetWorld(l), nullptr) << c.entry;
            EXPECT_EQ(bz_Mech_Body(l)->mech.parent, nullptr) << c.entry;
        }
        EXPECT_EQ(bz_Mech_GetWorld(b), c.bLeft ? world : nullptr) << c.entry;
        EXPECT_EQ(world->firstElement, c.bLeft ? b : nullptr) << c.entry;
        bz_Mech_DestroyWorld(world);
    }
    // The walk stops at the first failure: a child outside every world gives 163 first.
    bzLump *p = BodyLump(), *q = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(p, q, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_RemoveSubtree(p), BZ_MECH_NOT_IN_WORLD);
    EXPECT_EQ(bz_Mech_Body(q)->mech.parent, p) << "the walk stopped before the parent";
    EXPECT_EQ(bz_Mech_RemoveWorldElements(nullptr), 0);
}

TEST_F(MechTest, TheWalksVisitTopElementsAndWorldsOfEnabledWorldsOnly)
{
    bzMechWorld *second = bz_Mech_CreateWorld(0), *off = bz_Mech_CreateWorld(0),
                *empty = bz_Mech_CreateWorld(0);
    bz_Mech_EnableWorld(second);
    bz_Mech_EnableWorld(empty);
    bz_Mech_DisableWorld(off);
    bzLump *top1 = BodyLump(), *top2 = BodyLump(), *child = BodyLump(), *hidden = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(top1, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(top2, second, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(top1, child, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(hidden, off, nullptr, nullptr, 0), 0);
    std::vector<bzLump *> seen;
    auto collect = [](bzLump *l, void *user)
    { static_cast<std::vector<bzLump *> *>(user)->push_back(l); };
    bz_Mech_ForEachTopElement(collect, &seen);
    std::sort(seen.begin(), seen.end());
    std::vector<bzLump *> want{top1, top2};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    seen.clear();
    bz_Mech_ForEachWorldFirst(collect, &seen);
    want = {top1, top2, nullptr}; // the empty world's first element is null
    std::sort(seen.begin(), seen.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(seen, want);
    std::vector<bzMechWorld *> worlds, wantWorlds{bz_Mech_DefaultWorld(), second, empty};
    bz_Mech_ForEachWorld([](bzMechWorld *w, void *user)
                         { static_cast<std::vector<bzMechWorld *> *>(user)->push_back(w); },
                         &worlds);
    std::sort(worlds.begin(), worlds.end());
    std::sort(wantWorlds.begin(), wantWorlds.end());
    EXPECT_EQ(worlds, wantWorlds);
    bz_Mech_RemoveFromWorld(hidden);
    bz_Mech_DestroyWorld(off);
}

TEST_F(MechTest, TheSecondBodyEntryTheDestroyWrapperAndTheSmallAccessors)
{
    bzLump *l = Lump();
    bzForm *form = BoxForm(V(0, 0, 0), V(1, 2, 3));
    ASSERT_EQ(bz_Mech_CreateBodyWithForm(l, form), l);
    EXPECT_EQ(bz_Mech_Body(l)->form, form);
    EXPECT_EQ(bz_Mech_CreateBodyWithForm(l, form), nullptr) << "already a body";
    EXPECT_NEAR(bz_Mech_FormVolume(l), 6.0f, 1e-4f);
    EXPECT_EQ(bz_Mech_IsAsleep(l), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_Sleep(l), 0);
    EXPECT_EQ(bz_Mech_IsAsleep(l), 1);
    bzMechWorld *w = bz_Mech_DefaultWorld();
    EXPECT_EQ(bz_MechWorld_FirstElement(w), l);
    EXPECT_EQ(bz_MechWorld_RootBodies(w), bz_Mech_Body(l));
    EXPECT_EQ(bz_MechWorld_Entries(w), &w->entries[0]);
    ASSERT_NE(bz_MechWorld_CollisionDefaults(w), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(bz_MechWorld_CollisionDefaults(w)[2]), 0xFFFFFFFFu);
    EXPECT_EQ(bz_MechWorld_CacheList(w), &w->cacheList);
    EXPECT_EQ(bz_MechWorld_FirstElement(nullptr), nullptr);
    EXPECT_EQ(bz_Mech_FormVolume(Lump()), 0.0f);
    // The wrapper: the lump once the body is gone (leaving its world on the way), null when
    // there is no body.
    EXPECT_EQ(bz_Mech_Destroy(l), l);
    EXPECT_EQ(bz_Mech_Body(l), nullptr);
    EXPECT_EQ(l->dynamicsElement, nullptr);
    EXPECT_EQ(bz_Mech_Destroy(l), nullptr) << "no body";
}

TEST_F(MechTest, MoveToSetsAStillElementsMatrixAndDrivesASimulatedOne)
{
    bzM34 target;
    const bzV3 up = V(0, 1, 0);
    bz_M34_FromAxisAngle(&target, &up, 0.04f * 57.29578f); // 1 rad/s over one 40 ms step
    target.row[3] = V(0.4f, 0, -0.2f);                     // (10, 0, -5) m/s over one step
    bzLump *still = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(still, nullptr, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_MoveTo(still, &target), 0);
    const BZDObject *sb = bz_Mech_Body(still);
    ExpectV3Near(sb->startTransform.row[3], V(0.4f, 0, -0.2f), 1e-6f);
    ExpectV3Near(sb->startTransform.row[0], target.row[0], 1e-6f);
    EXPECT_EQ(sb->mech.lockState, 0u);
    ExpectV3Near(sb->linearVelocity, V(0, 0, 0), 0.0f);

    bzLump *moving = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(moving, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_Sleep(moving), 0);
    ASSERT_EQ(bz_Mech_MoveTo(moving, &target), 0);
    const BZDObject *mb = bz_Mech_Body(moving);
    ExpectV3Near(mb->linearVelocity, V(10, 0, -5), 1e-4f);
    EXPECT_NEAR(std::fabs(mb->angularVelocity.y), 1.0f, 1e-3f);
    EXPECT_NEAR(std::fabs(mb->angularVelocity.x) + std::fabs(mb->angularVelocity.z), 0.0f, 1e-4f);
    ExpectV3Near(moving->matrix.row[3], V(0.4f, 0, -0.2f), 1e-6f);
    EXPECT_EQ(mb->mech.lockState, 2u);
    EXPECT_EQ(mb->asleep, 0) << "woken";
    // The dynamics matrix itself is left for the step to move.
    ExpectV3Near(mb->startTransform.row[3], V(0, 0, 0), 0.0f);
    EXPECT_EQ(bz_Mech_MoveTo(Lump(), &target), BZ_MECH_NOT_ELEMENT);
}

// The start of the mechanics: the default world first, then the frame's clock with "MECHANICS",
// then "MAKE_MATRIX_GLOBAL".
TEST_F(MechTest, TheStartRegistersMechanicsBeforeMakeMatrixGlobal)
{
    bz_Mech_Shutdown();
    bz_Replay_Shutdown(); // a table of sessions made afresh
    ASSERT_EQ(bz_Mech_Init(), 0);
    const bzReplaySession *mechanics = bz_Mech_Session();
    const bzReplaySession *global = bz_Mech_MatrixGlobalSession();
    ASSERT_NE(mechanics, nullptr);
    ASSERT_NE(global, nullptr);
    EXPECT_LT(mechanics->index, global->index);
    EXPECT_EQ(std::string(global->name), "MAKE_MATRIX_GLOBAL");
}

// The mechanics class's twelve attributes, registered once, in their order with their sizes.
TEST_F(MechTest, TheAttributesAreRegisteredOnceInTheirOrder)
{
    bz_Mech_Shutdown();
    bz_DynCtl_Shutdown();
    ASSERT_EQ(bz_DynCtl_Init(), 0);
    bzDynElementClass *cls = bz_DynCtl_DefaultClass(0);
    ASSERT_EQ(cls->base->attributes[0], nullptr);
    ASSERT_EQ(bz_Mech_RegisterAttributes(), 0);
    const uint32_t sizes[] = {48, 48, 12, 12, 4, 12, 12, 4, sizeof(void *), 4, 12, 48};
    for (int i = 0; i < 12; ++i)
    {
        ASSERT_NE(cls->base->attributes[i], nullptr) << i;
        EXPECT_EQ(cls->base->attributes[i]->size, sizes[i]) << i;
    }
    EXPECT_EQ(cls->base->attributes[12], nullptr);
    const bzDynAttribute *first = cls->base->attributes[0];
    ASSERT_EQ(bz_Mech_RegisterAttributes(), 0);
    EXPECT_EQ(cls->base->attributes[0], first);
    EXPECT_EQ(cls->base->attributes[12], nullptr) << "not registered twice";
    ASSERT_EQ(bz_Mech_Init(), 0);
}

TEST(MechStart, TheDynamicsStartBringsTheControllerAndTheMechanicsUp)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_DynCtl_IsUp(), 1);
    EXPECT_EQ(bz_Mech_IsUp(), 1);
    EXPECT_EQ(bz_Dyn_LinkPoolsUp(), 1);
    ASSERT_NE(bz_Mech_DefaultWorld(), nullptr);
    EXPECT_EQ(bz_Mech_DefaultWorld()->enabled, 1u);
    EXPECT_EQ(bz_Mech_DefaultWorld()->defaultFlags, 0u);
    EXPECT_EQ(bz_Mech_DefaultWorld()->collisionDefaults[BZ_COLL_COLLIDES_WITH], 0xFFFFFFFFu);
    EXPECT_EQ(bz_Mech_GetStepPeriod(), 40);
    EXPECT_EQ(bz_Mech_Class(), bz_DynCtl_DefaultClass(0));
    // A wake deferred to the after-physics event is still pending at the shut-down.
    bzLump *lump = bz_Lump_Create(0, "late");
    ASSERT_EQ(bz_Mech_CreateBody(lump, nullptr, nullptr), lump);
    bz_Mech_Body(lump)->asleep = 1;
    bz_Phys_SetStepping(1);
    EXPECT_EQ(bz_Mech_Wake(lump), 0);
    bz_Phys_SetStepping(0);
    bzDynLinkNode **links =
        bz_DynCtl_GetLinkList(reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement));
    ASSERT_NE(links, nullptr);
    ASSERT_NE(*links, nullptr) << "the deferred wake's link";
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    EXPECT_EQ(lump->dynamicsElement, nullptr) << "the controller took its element down";
    bz_MemFree(lump->dynamicsObject);
    lump->dynamicsObject = nullptr;
    bz_Lump_Destroy(lump);
    EXPECT_EQ(bz_Mech_IsUp(), 0);
    EXPECT_EQ(bz_DynCtl_IsUp(), 0);
    EXPECT_EQ(bz_Joint_PoolsUp(), 0) << "the joint pools go last";
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0) << "down already";
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_Joint_PoolsUp(), 1);
}

// The contact pools cannot be made (no pool slot is left for them, the parts made before them
// up already): the start fails with the dynamics' own out-of-memory code, and starts once a slot
// is free again.
TEST(MechStart, ContactPoolsThatCannotBeMadeFailTheStartAsOutOfMemory)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    ASSERT_EQ(bz_Dynamics_Shutdown(), 0);
    ASSERT_EQ(bz_Joint_InitPools(), 0);
    ASSERT_EQ(bz_DynCtl_Init(), 0);
    ASSERT_EQ(bz_Mech_RegisterAttributes(), 0);
    ASSERT_EQ(bz_Mech_Init(), 0);
    bz_Phys_FreeContactPools();
    std::vector<int32_t> taken;
    for (int32_t id; taken.size() < 1000 && (id = bz_Pool_Create(4, 1, 1, 0)) != 0;)
        taken.push_back(id);
    ASSERT_LT(taken.size(), 1000u);
    const bzDynStatus status = bz_Dynamics_Init();
    for (int32_t id : taken)
        bz_Pool_Destroy(id);
    EXPECT_EQ(status, 152) << "out of memory (a record could not be taken)";
    EXPECT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_Dyn_LinkPoolsUp(), 1);
}

// The dynamics' shut-down ends the synchronisation: the pool of received-message buffers that
// its start made is freed, and the next start of the synchronisation makes it anew.
TEST(MechStart, TheShutDownFreesTheSynchronisationsMessagePool)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_DynSync_SetNetwork(TypeTakingSyncNetwork());
    ASSERT_EQ(bz_DynSync_Init(), 0);
    ASSERT_NE(bz_DynSync_MessagePool(), nullptr);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    EXPECT_EQ(bz_DynSync_MessagePool(), nullptr);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    ASSERT_EQ(bz_DynSync_Init(), 0);
    ASSERT_NE(bz_DynSync_MessagePool(), nullptr);
    EXPECT_EQ(bz_DynSync_MessagePool()->capacity, 16u);
    bz_DynSync_Shutdown();
    bz_DynSync_SetNetwork(nullptr);
}

// A round of start and shut-down keeps no memory: the session the mechanics' recorded matrix
// attribute had in the round before is taken up again, not one more made each round; so are
// the replay sessions the other parts register at their start.
TEST(MechStart, ARoundOfStartAndShutDownKeepsNoMemory)
{
    // Whatever a test before this one left: the dynamics up, then the replay shut down under
    // it, which frees every session the parts registered. A part found up already keeps its
    // state at a start, so it makes its sessions again only at its next start from down.
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_Replay_Shutdown();
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    // One round from down makes them, once: the replay keeps a session until the replay
    // itself shuts down, so they are not the round's to give back.
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    bzMemStats before = {}, after = {};
    bz_Mem_GetStats(&before);
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_EQ(bz_Dynamics_Init(), 0);
        EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
        bz_Mem_GetStats(&after);
        EXPECT_EQ(after.blockCount, before.blockCount) << round;
        EXPECT_EQ(after.bytesInUse, before.bytesInUse) << round;
    }
    ASSERT_EQ(bz_Dynamics_Init(), 0);
}

// A start begins with an empty list of vehicle dynamics records: one left from before a
// shut-down (its body went with the shut-down) is no longer listed.
TEST(MechStart, AStartEmptiesTheVehicleList)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bzLump *carLump = bz_Lump_Create(0, "car");
    bzDynVehicle *car = bz_DynVehicle_Alloc(carLump);
    ASSERT_NE(car, nullptr);
    ASSERT_EQ(bz_DynVehicle_Find(carLump), car);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_DynVehicle_First(), nullptr);
    EXPECT_EQ(bz_DynVehicle_Find(carLump), nullptr);
    bz_MemFree(car);
    bz_Lump_Destroy(carLump);
}

// The shut-down takes the user substance labels and the record files' list nodes down with the
// pools they came from: a round of start, labels, a filed record and shut-down keeps no more
// memory than a plain round of start and shut-down.
TEST(MechStart, TheShutDownFreesTheLabelsAndTheRecordNodesWithTheirPools)
{
    // A plain shut-down and start first, as the measure of what one such round keeps; one
    // round before it takes down what a test before this one left in the pools.
    bzMemStats first = {}, started = {}, again = {};
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_Mem_GetStats(&first);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_Mem_GetStats(&started);
    ASSERT_NE(bz_Substance_AddNamed("Gravel"), 0);
    ASSERT_NE(bz_Substance_AddNamed("Mud"), 0);
    bzDynRecordSet set = {};
    int record = 0;
    ASSERT_NE(bz_DynIO_FileRecord(&record, BZ_BZD_SHAPE, &set), nullptr);
    // A set still holding its nodes keeps their pool through the shut-down; the pool goes with
    // the set's last node.
    EXPECT_EQ(bz_DynIO_Shutdown(), BZ_ERROR_POOLED_OBJECT_FOUND);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    bz_DynIO_FreeRecordSet(&set, 0, 0);
    EXPECT_EQ(bz_Substance_NamedCount(), 0u);
    EXPECT_EQ(bz_Dynamics_IsUp(), 0);
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bz_Mem_GetStats(&again);
    EXPECT_EQ(again.blockCount - started.blockCount, started.blockCount - first.blockCount);
    EXPECT_EQ(again.bytesInUse - started.bytesInUse, started.bytesInUse - first.bytesInUse);
    // Both pools are made again on their next use.
    EXPECT_NE(bz_Substance_AddNamed("Gravel"), 0);
    EXPECT_EQ(bz_Substance_NamedCount(), 1u);
    bz_Substance_FreeNamed();
    EXPECT_EQ(bz_Substance_NamedCount(), 0u);
    ASSERT_NE(bz_DynIO_FileRecord(&record, BZ_BZD_SHAPE, &set), nullptr);
    bz_DynIO_FreeRecordSet(&set, 0, 0);
    EXPECT_EQ(bz_DynIO_Shutdown(), 0);
}
} // namespace
