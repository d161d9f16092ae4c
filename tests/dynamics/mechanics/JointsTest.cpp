// Joints: the pair's joint, its modes, pivots, axes, limits and weakness, and the rag-doll
// builders, on bodies that are not stepped.
#include "MechTestSupport.h"

#include "core/Error.h"
#include "dynamics/mechanics/Joints.h"

#include <cfloat>
#include <cmath>
#include <cstring>

namespace
{
int32_t Handler(void *, void *, int32_t, float)
{
    return 11;
}
int32_t OtherHandler(void *, void *, int32_t, float)
{
    return 9;
}
bzCallbackFunction Fn(int32_t (*f)(void *, void *, int32_t, float))
{
    return reinterpret_cast<bzCallbackFunction>(f);
}

int CountLimits(const BZDJoint *j)
{
    int n = 0;
    for (const bzJointLimit *l = j ? j->limits : nullptr; l; l = l->next)
        ++n;
    return n;
}

class JointsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_Joint_InitPools(), 0);
    }
    // A body whose lump and dynamics matrix stand at p, at rest, centre of mass at its origin.
    bzLump *BodyAt(float x, float y, float z)
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        l->matrix.row[3] = V(x, y, z);
        EXPECT_EQ(bz_Mech_CreateBody(l, nullptr, BoxForm(V(-0.5f, -0.5f, -0.5f), V(.5f, .5f, .5f))),
                  l);
        bz_Mech_Body(l)->centreOfMass = V(0, 0, 0);
        return l;
    }
    static void ExpectV(const bzV3 &v, float x, float y, float z, const char *what)
    {
        EXPECT_NEAR(v.x, x, 1e-5f) << what;
        EXPECT_NEAR(v.y, y, 1e-5f) << what;
        EXPECT_NEAR(v.z, z, 1e-5f) << what;
    }
};

TEST_F(JointsTest, PairsFindAndMakeTheirJoints)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(1, 0, 0), *stranger = BodyAt(2, 0, 0);
    BZDJoint *j = reinterpret_cast<BZDJoint *>(1);
    EXPECT_EQ(bz_Joint_Find(a, b, &j), 0);
    EXPECT_EQ(j, nullptr);
    BZDJoint *cross = nullptr;
    ASSERT_EQ(bz_Joint_GetOrCreate(a, b, &cross), 2);
    ASSERT_NE(cross, nullptr);
    EXPECT_EQ(bz_Joint_Find(a, b, &j), 1);
    EXPECT_EQ(j, cross);
    // A stranger: Find knows nothing, GetOrCreate hands over the one cross joint, B stays
    // recorded.
    EXPECT_EQ(bz_Joint_Find(a, stranger, &j), 0);
    EXPECT_EQ(j, nullptr);
    EXPECT_EQ(bz_Joint_GetOrCreate(a, stranger, &j), 2);
    EXPECT_EQ(j, cross);
    EXPECT_EQ(bz_Mech_Body(a)->secondPartner, bz_Mech_Body(b));
    // The world joint takes A's translation as its anchor.
    bzLump *moved = BodyAt(3, 4, 5);
    EXPECT_EQ(bz_Joint_GetOrCreate(moved, nullptr, &j), 3);
    ExpectV(bz_Mech_Body(moved)->worldAnchor, 3, 4, 5, "anchor");
    EXPECT_EQ(bz_Joint_IsWorldJoint(moved), 1);
    EXPECT_EQ(bz_Joint_IsCrossJoint(moved), 0);
    EXPECT_EQ(bz_Joint_IsCrossJoint(a), 1);
    // Bad lumps: no body, no joint.
    bzLump *bare = Lump();
    EXPECT_EQ(bz_Joint_GetOrCreate(bare, nullptr, &j), 0);
    EXPECT_EQ(j, nullptr);
    EXPECT_EQ(bz_Joint_GetOrCreate(nullptr, b, &j), 0);
    EXPECT_EQ(bz_Joint_GetOrCreate(a, bare, &j), 0);
    EXPECT_EQ(bz_Joint_FreeAll(bare), 160);
    // Removing frees the joint and its slot.
    EXPECT_EQ(bz_Joint_Remove(a, b), 0);
    EXPECT_EQ(bz_Joint_IsCrossJoint(a), 0);
    EXPECT_EQ(bz_Joint_FreeAll(moved), 0);
    EXPECT_EQ(bz_Joint_IsWorldJoint(moved), 0);
}

TEST_F(JointsTest, ShapingOperationsSetModesAndAxes)
{
    struct Case
    {
        const char *name;
        void (*shape)(bzLump *a);
        uint16_t state;
    };
    static const Case cases[] = {
        {"three linear axes pin",
         [](bzLump *a)
         {
             const bzV3 x = V(1, 0, 0), y = V(0, 1, 0), z = V(0, 0, 1);
             bz_Joint_AddLinearAxis(a, nullptr, &x);
             bz_Joint_AddLinearAxis(a, nullptr, &y);
             bz_Joint_AddLinearAxis(a, nullptr, &z);
         },
         0x0003},
        {"a fourth changes nothing",
         [](bzLump *a)
         {
             const bzV3 x = V(1, 0, 0), y = V(0, 1, 0), z = V(0, 0, 1);
             bz_Joint_AddLinearAxis(a, nullptr, &x);
             bz_Joint_AddLinearAxis(a, nullptr, &y);
             bz_Joint_AddLinearAxis(a, nullptr, &z);
             bz_Joint_AddLinearAxis(a, nullptr, &z);
         },
         0x0003},
        {"two angular axes hinge",
         [](bzLump *a)
         {
             const bzV3 x = V(1, 0, 0), y = V(0, 1, 0);
             bz_Joint_AddAngularAxis(a, nullptr, &x);
             bz_Joint_AddAngularAxis(a, nullptr, &y);
         },
         0x0200},
        {"slider along (0, 0, 2)",
         [](bzLump *a)
         {
             const bzV3 d = V(0, 0, 2);
             bz_Joint_SetAxisDirection(&d, a, nullptr);
         },
         0x0002},
        {"cylinder",
         [](bzLump *a)
         {
             const bzV3 d = V(0, 1, 0);
             bz_Joint_MakeCylinder(&d, a, nullptr, nullptr, nullptr, nullptr);
         },
         0x0402},
        {"weld", [](bzLump *a) { bz_Joint_MakeWeld(a, nullptr); }, 0x0303},
    };
    for (const Case &c : cases)
    {
        bzLump *a = BodyAt(0, 0, 0);
        c.shape(a);
        BZDJoint *j = nullptr;
        ASSERT_EQ(bz_Joint_Find(a, nullptr, &j), 1) << c.name;
        EXPECT_EQ(j->kind, c.state) << c.name;
        if (!std::strcmp(c.name, "three linear axes pin") ||
            !std::strcmp(c.name, "a fourth changes nothing"))
        {
            ExpectV(j->linearAxis[0], 1, 0, 0, c.name);
            ExpectV(j->linearAxis[1], 0, 1, 0, c.name);
            ExpectV(j->childHingeAxis, 0, 0, 1, c.name);
        }
        if (!std::strcmp(c.name, "two angular axes hinge"))
        {
            ExpectV(j->childHingeAxis, 0, 0, 1, "free axis");
            ExpectV(j->parentHingeAxis, 0, 0, 1, "hinge axis in B");
        }
        if (!std::strcmp(c.name, "slider along (0, 0, 2)"))
            ExpectV(j->childHingeAxis, 0, 0, -1, "free direction");
    }
}

TEST_F(JointsTest, TheHingeAxisInBIsCarriedThroughBothFrames)
{
    bzLump *b = BodyAt(0, 0, 0);
    // A turned a quarter turn about z: its x is the world's y.
    bzLump *a = Lump();
    bz_M34_SetIdentity(&a->matrix);
    a->matrix.row[0] = V(0, 1, 0);
    a->matrix.row[1] = V(-1, 0, 0);
    ASSERT_EQ(bz_Mech_CreateBody(a, nullptr, BoxForm(V(0, 0, 0), V(1, 1, 1))), a);
    const bzV3 y = V(0, 1, 0), z = V(0, 0, 1);
    // The free axis in A is z x y = -x: the world's -y, and so -y in B (at the identity).
    EXPECT_EQ(bz_Joint_AddAngularAxis(a, b, &z), 0);
    EXPECT_EQ(bz_Joint_AddAngularAxis(a, b, &y), 0);
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, b, &j), 1);
    ExpectV(j->childHingeAxis, -1, 0, 0, "free axis in A");
    ExpectV(j->parentHingeAxis, 0, -1, 0, "hinge axis in B");
    // A third locks the rotation and records A's pose relative to B.
    EXPECT_EQ(bz_Joint_AddAngularAxis(a, b, &y), 0);
    EXPECT_EQ(bz_Joint_GetAngularMode(a, b), 3);
    ExpectV(bz_Mech_Body(a)->weldTransform.row[0], 0, 1, 0, "relative pose");
}

TEST_F(JointsTest, PlaneLimitsAndRangesStoreTheirBounds)
{
    bzLump *a = BodyAt(0, 0, 0);
    const bzPlane plane = {V(0, 1, 0), 2.0f};
    bzJointLimit *l = bz_Joint_AddPlaneLimit(a, nullptr, &plane);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->kind, 11u);
    EXPECT_EQ(l->value1, 3.4028235e38f);
    EXPECT_EQ(l->value2, 2.0f);
    ExpectV(l->vectors[1], 0, 1, 0, "axis");
    const bzV3 x = V(1, 0, 0);
    bzJointLimit *r = bz_Joint_AddCentredRange(a, nullptr, &x, 1.0f, 0.25f);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->value1, 1.25f);
    EXPECT_EQ(r->value2, 0.75f);
    bzJointLimit *d = bz_Joint_AddDistanceLimit(a, nullptr, nullptr, nullptr, 3.0f);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->value2, 9.0f);
    // New limits go to the head.
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, nullptr, &j), 1);
    EXPECT_EQ(j->limits, d);
    EXPECT_EQ(d->next, r);
    EXPECT_EQ(r->next, l);
    // The plane moves the world anchor onto it.
    const bzPlane floor = {V(0, 1, 0), 0.5f};
    EXPECT_EQ(bz_Joint_AddPlane(a, nullptr, &floor), 0);
    ExpectV(bz_Mech_Body(a)->worldAnchor, 0, 0.5f, 0, "anchor on the plane");
    EXPECT_EQ(bz_Joint_RemoveAllLimits(a, nullptr), 0);
    EXPECT_EQ(CountLimits(j), 0);
}

TEST_F(JointsTest, PinnedPivotsMoveAOntoBAndHandItBsMotion)
{
    bzLump *a = BodyAt(5, 0, 0), *b = BodyAt(0, 0, 0);
    bz_Mech_Body(b)->angularVelocity = V(0, 0, 1);
    bz_Mech_Body(b)->linearVelocity = V(1, 0, 0);
    EXPECT_EQ(bz_Joint_PinPoint(a, b), 0);
    const bzV3 pa = V(0, 0, 0), pb = V(2, 0, 0);
    EXPECT_EQ(bz_Joint_SetPivots(a, b, &pa, &pb), 0);
    ExpectV(bz_Mech_Body(a)->startTransform.row[3], 2, 0, 0, "A on B's pivot");
    // w x r = (0, 0, 1) x (2, 0, 0) = (0, 2, 0).
    ExpectV(bz_Mech_Body(a)->linearVelocity, 1, 2, 0, "v");
    ExpectV(bz_Mech_Body(a)->angularVelocity, 0, 0, 1, "w");
    bzV3 outA, outB;
    EXPECT_EQ(bz_Joint_GetPivots(a, b, &outA, nullptr), 0);
    EXPECT_EQ(bz_Joint_GetPivots(a, b, nullptr, &outB), 0);
    ExpectV(outB, 2, 0, 0, "pivot in B");
    // One pivot: the other carried through world space.
    const bzV3 only = V(1, 0, 0);
    bzLump *c = BodyAt(0, 3, 0);
    EXPECT_EQ(bz_Joint_SetPivots(c, nullptr, &only, nullptr), 0);
    ExpectV(bz_Mech_Body(c)->worldAnchor, 1, 3, 0, "world pivot");
}

// A pinned A is moved by the transform its pivots are placed by, its placement in the scene,
// not by a dynamics matrix that stands elsewhere: the rotation of that placement turns A's
// pivot, and the placement with its new translation becomes A's dynamics matrix.
TEST_F(JointsTest, APinnedAMovesFromItsScenePlacement)
{
    bzLump *a = BodyAt(5, 0, 0), *b = BodyAt(0, 0, 0);
    ASSERT_EQ(a->flags & BZ_LUMP_WORLD, 0u);
    // The body's dynamics matrix turned a quarter turn about z, its lump not.
    bzM34 &dynamics = bz_Mech_Body(a)->startTransform;
    dynamics.row[0] = V(0, 1, 0);
    dynamics.row[1] = V(-1, 0, 0);
    EXPECT_EQ(bz_Joint_PinPoint(a, b), 0);
    const bzV3 pa = V(1, 0, 0), pb = V(2, 0, 0);
    EXPECT_EQ(bz_Joint_SetPivots(a, b, &pa, &pb), 0);
    // (2, 0, 0) on B less (1, 0, 0) turned by the scene placement's rotation (none).
    ExpectV(dynamics.row[3], 1, 0, 0, "A's pivot on B's");
    ExpectV(dynamics.row[0], 1, 0, 0, "x row of the placement");
    ExpectV(dynamics.row[1], 0, 1, 0, "y row of the placement");
    ExpectV(dynamics.row[2], 0, 0, 1, "z row of the placement");
}

// A hinge frame derives its missing axis through the lumps' transforms relative to the scene
// root, also for a world-relative lump whose dynamics matrix stands otherwise.
TEST_F(JointsTest, AHingeAxisIsDerivedThroughTheScenePlacement)
{
    bzLump *a = BodyAt(0, 0, 0);
    a->flags |= BZ_LUMP_WORLD;
    // The lump turned a quarter turn about z (its x is the world's y), its body not.
    a->matrix.row[0] = V(0, 1, 0);
    a->matrix.row[1] = V(-1, 0, 0);
    const bzV3 y = V(0, 1, 0);
    EXPECT_EQ(bz_Joint_SetHingeFrame(a, nullptr, nullptr, &y), 0);
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, nullptr, &j), 1);
    ExpectV(j->childHingeAxis, 1, 0, 0, "the world's y in the lump's frame");
    ExpectV(j->parentHingeAxis, 0, 1, 0, "as given");
}

TEST_F(JointsTest, FramesBuildHalfSpaceConesByTheirRanges)
{
    bzLump *a = BodyAt(0, 1, 0), *b = BodyAt(0, 0, 0);
    const bzV3 primary = V(0, 1, 0), secondary = V(1, 0, 0), pivot = V(0, 0.5f, 0);
    ASSERT_EQ(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &secondary, &pivot, nullptr,
                                        &primary, -90, 90, -90, 90),
              0);
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, b, &j), 1);
    EXPECT_EQ(j->kind & 0xff, 3);
    ASSERT_EQ(CountLimits(j), 1);
    EXPECT_EQ(j->limits->kind, 1u);
    EXPECT_EQ(j->limits->value1, 0.0f);
    ExpectV(j->limits->vectors[1], 0, 1, 0, "unrotated primary axis in B");
    ASSERT_EQ(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &secondary, &pivot, nullptr,
                                        &primary, -45, 90, -90, 90),
              0);
    EXPECT_EQ(CountLimits(j), 3);
    for (const bzJointLimit *l = j->limits; l; l = l->next)
        EXPECT_EQ(l->value1, 0.0f);
    // The two first-pair half-spaces are mirror images about the primary axis.
    const bzJointLimit *second = j->limits->next, *first = second->next;
    EXPECT_NEAR(first->vectors[1].y, std::cos(45 * 0.017453292f), 1e-5f);
    EXPECT_NEAR(second->vectors[1].y, first->vectors[1].y, 1e-5f);
    EXPECT_NEAR(second->vectors[1].x + first->vectors[1].x, 0.0f, 1e-5f);
    EXPECT_NEAR(second->vectors[1].z + first->vectors[1].z, 0.0f, 1e-5f);
    // An angle past a half turn is a turn like any other: -270 turns the primary axis in B by
    // -180 degrees about n, onto (0, -1, 0), and the range of 360 needs no second half-space.
    ASSERT_EQ(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &secondary, &pivot, nullptr,
                                        &primary, -270, 90, -90, 90),
              0);
    ASSERT_EQ(CountLimits(j), 1);
    ExpectV(j->limits->vectors[1], 0, -1, 0, "primary axis in B turned a half turn");
    // Bad frames: an angle that is no number, parallel axes; nothing is added.
    EXPECT_NE(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &secondary, &pivot, nullptr,
                                        &primary, NAN, 90, -90, 90),
              0);
    EXPECT_NE(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &secondary, &pivot, nullptr,
                                        &primary, -90, 90, -90, INFINITY),
              0);
    EXPECT_EQ(CountLimits(j), 1) << "refused before anything was changed";
    EXPECT_NE(bz_Joint_CreateFromFrames(a, b, nullptr, &primary, &primary, &pivot, nullptr,
                                        &primary, -90, 90, -90, 90),
              0);
    EXPECT_EQ(CountLimits(j), 0) << "the parallel frame removed the earlier limits only";
    const bzV3 nan = V(NAN, 0, 0);
    EXPECT_EQ(bz_Joint_AddConeLimit(a, b, &nan, nullptr, 0.5f), nullptr);
    EXPECT_EQ(bz_Joint_AddConeLimit(a, b, nullptr, nullptr, 0.5f), nullptr);
    EXPECT_NE(bz_Joint_SetAxisDirection(&nan, a, b), 0);
}

TEST_F(JointsTest, ConeLimitedJointsAndTwistsStoreTheirCosines)
{
    bzLump *a = BodyAt(0, 1, 0), *b = BodyAt(0, 0, 0);
    const bzV3 y = V(0, 1, 0), x = V(1, 0, 0);
    ASSERT_EQ(bz_Joint_CreateConeLimited(a, b, nullptr, nullptr, &x, nullptr, &y, nullptr, 35), 0);
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, b, &j), 1);
    EXPECT_EQ(j->kind, 0x0203);
    ASSERT_EQ(CountLimits(j), 1);
    EXPECT_EQ(j->limits->value1, std::cos(35.0f * 0.017453292f));
    ExpectV(j->childHingeAxis, 1, 0, 0, "hinge in A");
    bzJointLimit *t = bz_Joint_Create(a, b, &y, nullptr, nullptr, nullptr, 90);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->kind, 2u);
    EXPECT_NEAR(t->value1, 0.0f, 1e-6f);
    ExpectV(t->vectors[1], 0, 1, 0, "primary in B");
    EXPECT_NEAR(bz_V3_Dot(&t->secondaryAxes[0], &y), 0.0f, 1e-6f);
}

TEST_F(JointsTest, WeaknessHandlersPairUpAndFreeTheRecord)
{
    bzLump *a = BodyAt(0, 0, 0);
    EXPECT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 5.0f, Fn(Handler)), 0);
    EXPECT_EQ(bz_Joint_SetSecondWeakness(a, nullptr, 7.0f, Fn(OtherHandler)), 0);
    float threshold = 0;
    bzCallbackFunction fn = nullptr;
    EXPECT_EQ(bz_Joint_GetFirstWeakness(a, nullptr, &threshold, &fn), 1);
    EXPECT_EQ(threshold, 5.0f);
    EXPECT_EQ(fn, Fn(Handler));
    BZDJoint *j = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, nullptr, &j), 1);
    ASSERT_NE(j->weakness, nullptr);
    EXPECT_EQ(j->weakness->angular, Fn(OtherHandler));
    // Off twice saves the cleared slot: on has nothing to bring back.
    EXPECT_EQ(bz_Joint_DisableSecondWeakness(a, nullptr), 0);
    EXPECT_EQ(j->weakness->savedAngular, Fn(OtherHandler));
    EXPECT_EQ(bz_Joint_EnableSecondWeakness(a, nullptr), 0);
    EXPECT_EQ(j->weakness->angular, Fn(OtherHandler));
    EXPECT_EQ(bz_Joint_DisableSecondWeakness(a, nullptr), 0);
    EXPECT_EQ(bz_Joint_DisableSecondWeakness(a, nullptr), 0);
    EXPECT_EQ(bz_Joint_EnableSecondWeakness(a, nullptr), 0);
    EXPECT_EQ(j->weakness->angular, nullptr);
    // Both handlers null: the record goes.
    EXPECT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 0.0f, nullptr), 0);
    EXPECT_EQ(j->weakness, nullptr);
    EXPECT_EQ(bz_Joint_GetSecondWeakness(nullptr, nullptr, &threshold, &fn), 0);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(threshold, 0.0f);
}

TEST_F(JointsTest, CopiesKeepLimitOrderAndWeakness)
{
    bzLump *a = BodyAt(0, 0, 0), *t = BodyAt(1, 0, 0);
    const bzV3 x = V(1, 0, 0);
    bzJointLimit *first = bz_Joint_AddRangeLimit(a, nullptr, &x, -1, 1);
    bzJointLimit *second = bz_Joint_AddRangeLimit(a, nullptr, &x, -2, 2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 3.0f, Fn(Handler)), 0);
    // The target's own world joint makes way for the copy.
    ASSERT_NE(bz_Joint_AddRangeLimit(t, nullptr, &x, -5, 5), nullptr);
    EXPECT_EQ(bz_Joint_CopyAll(bz_Mech_Body(a), bz_Mech_Body(t)), 0);
    const BZDJoint *copy = bz_Mech_Body(t)->worldJoint;
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(CountLimits(copy), 2);
    EXPECT_EQ(copy->limits->value1, 2.0f);
    EXPECT_EQ(copy->limits->next->value1, 1.0f);
    EXPECT_EQ(copy->limits->joint, copy);
    EXPECT_NE(copy->limits, second);
    ASSERT_NE(copy->weakness, nullptr);
    EXPECT_NE(copy->weakness, bz_Mech_Body(a)->worldJoint->weakness);
    EXPECT_EQ(copy->weakness->linearThreshold, 3.0f);
}

// The limit and weakness copies on their own: whole records after the target joint's own
// limits, each owned by the target joint, the source untouched; a weakness copied into the
// target's record.
TEST_F(JointsTest, LimitsAndWeaknessCopyOntoAnotherJoint)
{
    bzLump *a = BodyAt(0, 0, 0), *t = BodyAt(1, 0, 0);
    const bzV3 x = V(1, 0, 0), y = V(0, 1, 0);
    ASSERT_NE(bz_Joint_AddRangeLimit(a, nullptr, &x, -1, 1), nullptr);
    ASSERT_NE(bz_Joint_AddDistanceLimit(a, nullptr, &x, nullptr, 2.0f), nullptr);
    bzJointLimit *own = bz_Joint_AddRangeLimit(t, nullptr, &y, -7, 7);
    ASSERT_NE(own, nullptr);
    BZDJoint *from = bz_Mech_Body(a)->worldJoint, *to = bz_Mech_Body(t)->worldJoint;
    ASSERT_TRUE(from && to);
    EXPECT_EQ(bz_Joint_CopyLimits(from, to), 0);
    ASSERT_EQ(CountLimits(to), 3);
    EXPECT_EQ(to->limits, own) << "the target's own limit stays first";
    const bzJointLimit *c1 = own->next, *c2 = c1->next;
    EXPECT_EQ(c1->kind, 14u);
    EXPECT_EQ(c1->value1, 2.0f);
    EXPECT_EQ(c1->value2, 4.0f);
    EXPECT_EQ(c2->kind, 11u);
    EXPECT_EQ(c2->value1, 1.0f);
    EXPECT_EQ(c2->value2, -1.0f);
    EXPECT_EQ(c2->next, nullptr);
    for (const bzJointLimit *c : {c1, c2})
    {
        EXPECT_EQ(c->joint, to);
        EXPECT_NE(c, from->limits);
        EXPECT_NE(c, from->limits->next);
    }
    EXPECT_EQ(CountLimits(from), 2) << "the source keeps its own";
    EXPECT_EQ(from->limits->joint, from);
    // The copies are the target's: removing them leaves the source as it was.
    EXPECT_EQ(bz_Joint_RemoveAllLimits(t, nullptr), 0);
    EXPECT_EQ(CountLimits(from), 2);

    // No weakness to copy: nothing made.
    EXPECT_EQ(bz_Joint_CopyWeakness(from, to), 0);
    EXPECT_EQ(to->weakness, nullptr);
    EXPECT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 3.0f, Fn(Handler)), 0);
    EXPECT_EQ(bz_Joint_SetSecondWeakness(a, nullptr, 5.0f, Fn(OtherHandler)), 0);
    EXPECT_EQ(bz_Joint_CopyWeakness(from, to), 0);
    ASSERT_NE(to->weakness, nullptr);
    EXPECT_NE(to->weakness, from->weakness);
    bzJointWeakness *kept = to->weakness;
    float threshold = 0.0f;
    bzCallbackFunction fn = nullptr;
    EXPECT_EQ(bz_Joint_GetSecondWeakness(t, nullptr, &threshold, &fn), 1);
    EXPECT_EQ(threshold, 5.0f);
    EXPECT_EQ(fn, Fn(OtherHandler));
    // Copied again: into the record the target has.
    EXPECT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 4.0f, Fn(Handler)), 0);
    EXPECT_EQ(bz_Joint_CopyWeakness(from, to), 0);
    EXPECT_EQ(to->weakness, kept);
    EXPECT_EQ(bz_Joint_GetFirstWeakness(t, nullptr, &threshold, &fn), 1);
    EXPECT_EQ(threshold, 4.0f);
    EXPECT_EQ(fn, Fn(Handler));
    // Nothing to copy from or to.
    EXPECT_EQ(bz_Joint_CopyLimits(nullptr, to), BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bz_Joint_CopyLimits(from, from), BZ_ERROR_INVALID_PARAMETER);
    EXPECT_EQ(bz_Joint_CopyWeakness(from, nullptr), BZ_ERROR_INVALID_PARAMETER);
}

// The pair operations no other test reaches: a weld with its relative pose, the modes
// cleared one at a time, a hinge frame set directly, a bare limit filled as a range, a joint
// with a twist, and the destroy wrapper.
TEST_F(JointsTest, WeldModesHingeFrameBareLimitTwistAndDestroy)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(0, 2, 0);
    EXPECT_EQ(bz_Joint_Weld(a, b), 0);
    EXPECT_EQ(bz_Joint_GetLinearMode(a, b), 3);
    EXPECT_EQ(bz_Joint_GetAngularMode(a, b), 3);
    ExpectV(bz_Mech_Body(a)->weldTransform.row[3], 0, -2, 0, "A relative to B");
    EXPECT_EQ(bz_Joint_ClearLinearMode(a, b), 0);
    EXPECT_EQ(bz_Joint_GetLinearMode(a, b), 0);
    EXPECT_EQ(bz_Joint_GetAngularMode(a, b), 3);
    EXPECT_EQ(bz_Joint_ClearAngularMode(a, b), 0);
    EXPECT_EQ(bz_Joint_GetAngularMode(a, b), 0);

    // A hinge about A's x against the world: two constrained axes across it, x free on both.
    const bzV3 x = V(1, 0, 0), y = V(0, 1, 0);
    EXPECT_EQ(bz_Joint_SetHingeFrame(a, nullptr, &x, nullptr), 0);
    BZDJoint *w = nullptr;
    ASSERT_EQ(bz_Joint_Find(a, nullptr, &w), 1);
    EXPECT_EQ(w->kind, 0x0200);
    ExpectV(w->childHingeAxis, 1, 0, 0, "free direction");
    ExpectV(w->parentHingeAxis, 1, 0, 0, "hinge axis in the world");
    EXPECT_NEAR(bz_V3_Dot(&w->angularAxis[0], &x), 0.0f, 1e-6f);
    EXPECT_NEAR(bz_V3_Dot(&w->angularAxis[1], &x), 0.0f, 1e-6f);
    EXPECT_NEAR(bz_V3_Dot(&w->angularAxis[0], &w->angularAxis[1]), 0.0f, 1e-6f);
    EXPECT_NEAR(bz_V3_Length(&w->angularAxis[1]), 1.0f, 1e-6f);

    // A bare limit: only its joint and link, then filled as a range (maximum first).
    bzJointLimit *bare = bz_Joint_AddBareLimit(a, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->kind, 0u);
    EXPECT_EQ(bare->joint, w);
    EXPECT_EQ(w->limits, bare);
    EXPECT_EQ(bz_Joint_FillRangeLimit(bare, &y, -1.0f, 2.0f), 0);
    EXPECT_EQ(bare->kind, 11u);
    EXPECT_EQ(bare->value1, 2.0f);
    EXPECT_EQ(bare->value2, -1.0f);
    ExpectV(bare->vectors[1], 0, 1, 0, "axis");
    EXPECT_EQ(bz_Joint_FillRangeLimit(bare, nullptr, -3.0f, 3.0f), 0);
    ExpectV(bare->vectors[1], 0, 1, 0, "axis kept");
    EXPECT_EQ(bare->value1, 3.0f);
    EXPECT_EQ(bz_Joint_FillRangeLimit(nullptr, &y, 0, 1), BZ_ERROR_INVALID_PARAMETER);

    // Frames with ranges of 180 and maxima of 90 give one half-space; the twist adds its
    // cone-and-twist limit at the head, about axes of its own.
    bzLump *c = BodyAt(0, 1, 0), *d = BodyAt(0, 0, 0);
    const bzV3 z = V(0, 0, 1), slant = V(0, -0.7071068f, 0.7071068f);
    EXPECT_EQ(bz_Joint_CreateWithTwist(c, d, nullptr, &y, &z, nullptr, nullptr, nullptr, -90, 90,
                                       -90, 90, &slant, &x, &slant, nullptr, 60),
              0);
    BZDJoint *t = nullptr;
    ASSERT_EQ(bz_Joint_Find(c, d, &t), 1);
    EXPECT_EQ(t->kind & 0xFF, 3) << "a ball joint";
    ASSERT_EQ(CountLimits(t), 2);
    EXPECT_EQ(t->limits->kind, 2u);
    EXPECT_EQ(t->limits->value1, std::cos(60.0f * 0.017453292f));
    ExpectV(t->limits->vectors[0], 0, -0.7071068f, 0.7071068f, "twist primary in A");
    ExpectV(t->limits->vectors[1], 0, -0.7071068f, 0.7071068f, "twist primary in B");
    ExpectV(t->limits->secondaryAxes[0], 1, 0, 0, "twist secondary in A");
    ExpectV(t->limits->secondaryAxes[1], 1, 0, 0, "twist secondary in B, carried from A");
    EXPECT_EQ(t->limits->next->kind, 1u);
    EXPECT_EQ(t->limits->next->value1, 0.0f);
    ExpectV(t->limits->next->vectors[0], 0, 1, 0, "the frame's primary in A");

    EXPECT_EQ(bz_Joint_Destroy(c, d), 0);
    EXPECT_EQ(bz_Joint_IsCrossJoint(c), 0);
    EXPECT_EQ(bz_Joint_Find(c, d, &t), 0);
}

TEST_F(JointsTest, ALimitNotInItsListIsReportedAndKept)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(1, 0, 0);
    const bzV3 x = V(1, 0, 0);
    bzJointLimit *l = bz_Joint_AddRangeLimit(a, nullptr, &x, -1, 1);
    bzJointLimit *other = bz_Joint_AddRangeLimit(b, nullptr, &x, -1, 1);
    ASSERT_TRUE(l && other);
    // A limit whose owning joint does not list it.
    BZDJoint *stray = bz_Mech_Body(b)->worldJoint;
    l->joint = stray;
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_NE(bz_Joint_RemoveLimit(l), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "dynamics Limits");
    // The message, then the origin: the joints' source name and line 578.
    EXPECT_STREQ(bz_Error_LastReportText(), "Unable to remove limit\nbz_DynJointsEtc 578");
    EXPECT_EQ(l->kind, 11u) << "kept";
    EXPECT_EQ(bz_Mech_Body(a)->worldJoint->limits, l);
    l->joint = bz_Mech_Body(a)->worldJoint;
    EXPECT_EQ(bz_Joint_RemoveLimit(l), 0);
    // Removed twice: no longer in the list, reported again.
    EXPECT_NE(bz_Joint_RemoveLimit(l), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 2);
    EXPECT_EQ(bz_Mech_Body(a)->worldJoint->limits, nullptr);
    EXPECT_EQ(bz_Joint_AddRangeLimit(a, nullptr, &x, NAN, 1), nullptr);
    EXPECT_EQ(bz_Joint_RemoveLimit(nullptr), BZ_ERROR_INVALID_PARAMETER);
}

// Freeing all of a body's joints takes off every limit first: a limit that cannot be removed
// stops it with all three joints still on the body.
TEST_F(JointsTest, FreeingAllStopsAtAStuckLimitWithEveryJointKept)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(1, 0, 0), *other = BodyAt(2, 0, 0);
    const bzV3 x = V(1, 0, 0);
    ASSERT_NE(bz_Joint_AddRangeLimit(a, nullptr, &x, -1, 1), nullptr);
    bz_Mech_Body(a)->mech.parent = other;
    ASSERT_NE(bz_Joint_AddRangeLimit(a, other, &x, -2, 2), nullptr);
    bzJointLimit *stuck = bz_Joint_AddRangeLimit(a, b, &x, -3, 3);
    ASSERT_NE(stuck, nullptr);
    BZDObject *o = bz_Mech_Body(a);
    BZDJoint *world = o->worldJoint, *parent = o->parentJoint, *cross = o->secondJoint;
    ASSERT_TRUE(world && parent && cross);
    // The cross joint's limit names another joint, which does not list it.
    ASSERT_NE(bz_Joint_AddRangeLimit(other, nullptr, &x, 0, 1), nullptr);
    stuck->joint = bz_Mech_Body(other)->worldJoint;
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_NE(bz_Joint_FreeAll(a), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    ASSERT_EQ(o->worldJoint, world);
    ASSERT_EQ(o->parentJoint, parent);
    ASSERT_EQ(o->secondJoint, cross);
    EXPECT_EQ(o->secondPartner, bz_Mech_Body(b));
    EXPECT_EQ(CountLimits(world), 0) << "the limits before the stuck one are gone";
    EXPECT_EQ(CountLimits(parent), 0);
    EXPECT_EQ(cross->limits, stuck);
    // Put right, the limit goes and so do the three joints.
    stuck->joint = cross;
    EXPECT_EQ(bz_Joint_FreeAll(a), 0);
    EXPECT_EQ(o->worldJoint, nullptr);
    EXPECT_EQ(o->parentJoint, nullptr);
    EXPECT_EQ(o->secondJoint, nullptr);
    EXPECT_EQ(o->secondPartner, nullptr);
    o->mech.parent = nullptr;
}

TEST_F(JointsTest, ModeBitsFollowThePartnerKind)
{
    bzLump *a = BodyAt(0, 0, 0), *b = BodyAt(1, 0, 0);
    bz_Mech_Body(a)->mech.jointFlags = (1u << 2) | (1u << 6) | (1u << 7);
    EXPECT_EQ(bz_Joint_TestModeBitLow(a, nullptr), 1); // world, bit 2
    EXPECT_EQ(bz_Joint_TestModeBitLow(a, b), 0);       // cross, bit 3
    EXPECT_EQ(bz_Joint_TestModeBitMid(a, b), 1);       // cross, bit 6
    EXPECT_EQ(bz_Joint_TestModeBitHigh(a, nullptr), 0);
    // With the mid bit of the pair set, dropping only empties the list.
    const bzV3 x = V(1, 0, 0);
    bzJointLimit *l = bz_Joint_AddRangeLimit(a, b, &x, -1, 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(bz_Joint_DropLimits(a, b), 0);
    EXPECT_EQ(bz_Mech_Body(a)->secondJoint->limits, nullptr);
    EXPECT_EQ(l->kind, 11u) << "not freed";
    uint32_t word = 7;
    EXPECT_EQ(bz_Joint_ClearOutput(&word), 0);
    EXPECT_EQ(word, 0u);
}
} // namespace

namespace
{
// The chain a body hangs in is placed on its joints from its top down: a grandchild whose
// pinned pivots were pulled apart is put back on them, through its parent.
TEST_F(JointsTest, PreparingAChainPlacesItOnItsJoints)
{
    bzLump *top = BodyAt(0, 0, 0), *mid = BodyAt(1, 0, 0), *low = BodyAt(2, 0, 0);
    BZDObject *t = bz_Mech_Body(top), *m = bz_Mech_Body(mid), *l = bz_Mech_Body(low);
    // The body tree as the world's step keeps it: top, its child mid, mid's child low.
    m->parent = t;
    t->firstChild = m;
    l->parent = m;
    m->firstChild = l;
    BZDJoint midJoint{}, lowJoint{};
    midJoint.kind = 0x0003; // pinned: mid's (-0.5, 0, 0) on top's (0.5, 0, 0)
    midJoint.childAnchor = V(-0.5f, 0, 0);
    midJoint.parentAnchor = V(0.5f, 0, 0);
    lowJoint = midJoint;
    m->parentJoint = &midJoint;
    l->parentJoint = &lowJoint;
    // Where the physics reads a body's placement: its current transform.
    auto at = [](BZDObject *b) -> bzV3 &
    { return (b->transform ? b->transform : &b->startTransform)->row[3]; };
    at(m) = V(1.3f, 0.4f, 0);
    at(l) = V(5, -2, 1);
    EXPECT_EQ(bz_Joint_PrepareChain(low), 0);
    ExpectV(at(m), 1, 0, 0, "mid back on top's pivot");
    ExpectV(at(l), 2, 0, 0, "low back on mid's pivot");
    ExpectV(at(t), 0, 0, 0, "the top stays");
    EXPECT_EQ(bz_Joint_PrepareChain(Lump()), 160);
    EXPECT_EQ(bz_Joint_PrepareChain(nullptr), 160);
    m->parentJoint = l->parentJoint = nullptr;
    m->parent = l->parent = nullptr;
    t->firstChild = m->firstChild = nullptr;
}
} // namespace
