// Joints made by the joint operations, enforced by the physics through the mechanics frame on
// real ground with g = 10: a rag-doll chain that folds up as it falls, a pendulum held by a cone,
// a slider and a weak joint.
#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "PhysStepWorld.h"
#include "dynamics/objects/BodySetup.h"
#include "dynamics/DynServices.h"
#include "dynamics/files/DynText.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/files/JointText.h"
#include "dynamics/mechanics/Springs.h"
#include "physics/vehicles/CarTestSupport.h"
#include "physics/Physics.h"

#include <cmath>
#include <vector>

namespace
{
std::vector<bzLump *> gRoots; // the bodies whose trees take their weight each step

void PrePhysics()
{
    for (bzLump *l : gRoots)
        if (BZDObject *b = bz_Mech_Body(l))
        {
            BZDObject *next = b->nextSibling;
            b->nextSibling = nullptr; // this tree only
            physworld::Weigh(b, 10.0f);
            b->nextSibling = next;
        }
}

int gBreaks;
int gHits;
void CountHit(void *, void *, bzPhysLimit *, int32_t)
{
    ++gHits;
}
int32_t BreakOnce(void *owner, void *, int32_t, float)
{
    ++gBreaks;
    // The joint lets go (free in both senses); the physics rebuilds the tree's rows.
    bz_Joint_ClearState(static_cast<bzLump *>(owner), nullptr);
    return 11;
}

class JointSceneTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_Joint_InitPools(), 0);
        physworld::StartScenario(10.0f,
                                 []
                                 {
                                     bz_Phys_InstallServices();
                                     bz_PhysWorld_SetLevel(0.0f, 0);
                                 });
        bz_PhysMem_Release();
        bz_Dyn_InstallServices();
        physworld::WorldGravity(10.0f);
        cartest::AddGround(faces_, 0.0f, 4000.0f);
        list_.capacity = list_.count = static_cast<int32_t>(faces_.size());
        list_.entries = faces_.data();
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
        bz_Mech_SetTime(1000);
        gRoots.clear();
        gBreaks = 0;
        bzMechHooks hooks{};
        hooks.prePhysics = PrePhysics;
        bz_Mech_SetHooks(&hooks);
    }
    void TearDown() override
    {
        bz_Mech_SetHooks(nullptr);
        gRoots.clear();
        bz_Spring_Shutdown();
        // Children first, so that every body leaves its tree before it goes.
        for (auto it = lumps_.rbegin(); it != lumps_.rend(); ++it)
            if (bz_Mech_Body(*it))
                bz_Mech_DestroyElement(*it, 1);
        MechTest::TearDown();
        bz_Phys_RemoveServices();
        bz_Phys_ResetSettings();
        bz_Phys_InstallServices();
        bz_Dyn_InstallServices();
    }
    // A simulated box body of mass m and size s at p, colliding with the ground.
    bzLump *Box(bzV3 size, bzV3 at, float mass = 1.0f)
    {
        bzLump *l = Lump();
        bz_M34_SetIdentity(&l->matrix);
        const bzV3 h = V(size.x * 0.5f, size.y * 0.5f, size.z * 0.5f);
        EXPECT_EQ(bz_Dyn_CreateObjectInWorld(l, 0, mass, 0.5f, BoxForm(V(-h.x, -h.y, -h.z), h), &at,
                                             BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  l);
        bzCollisionCache *cache = bz_DynCollision_CreateCache(l);
        EXPECT_NE(cache, nullptr);
        if (cache)
        {
            cache->faces.gatherList = &list_;
            cache->faces.valid = 1;
            bz_M34_SetIdentity(&cache->faces.gatherMatrix);
            bz_M34_SetIdentity(&cache->faces.gatherInverse);
            cache->faces.gatherBox = {V(-1e4f, -1e4f, -1e4f), V(1e4f, 1e4f, 1e4f)};
        }
        bz_Mech_Body(l)->inertiaScale = 1.0f;
        return l;
    }
    void Frame()
    {
        counter_.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
    }
    static bzV3 PointOf(bzLump *l, const bzV3 &p)
    {
        bzV3 out;
        bz_M34_TransformPointInto(&bz_Mech_Body(l)->startTransform, &out, &p);
        return out;
    }
    std::vector<bzDynFaceHit> faces_;
    bzDynFaceList list_{};
    VirtualCounter counter_;
};

float Distance(const bzV3 &a, const bzV3 &b)
{
    bzV3 d;
    bz_V3_SubInto(&a, &b, &d);
    return bz_V3_Length(&d);
}

TEST_F(JointSceneTest, ARagDollChainFallsRestsAndKeepsItsJoints)
{
    constexpr int kLinks = 15;
    const bzV3 size = V(0.3f, 0.1f, 0.1f);
    const bzV3 pivotA = V(-0.15f, 0, 0), pivotB = V(0.15f, 0, 0);
    const bzV3 x = V(1, 0, 0), y = V(0, 1, 0), z = V(0, 0, 1);
    std::vector<bzLump *> links;
    for (int i = 0; i < kLinks; ++i)
    {
        // Laid out straight along x, 0.3 m above the ground.
        links.push_back(Box(size, V(0.3f * float(i), 0.3f, 0)));
        if (!i)
            continue;
        bzLump *a = links[size_t(i)], *b = links[size_t(i - 1)];
        ASSERT_EQ(bz_Mech_AttachChild(b, a, nullptr, nullptr, BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  0);
        if (i == kLinks / 2)
            ASSERT_EQ(bz_Joint_CreateConeLimited(a, b, &pivotA, &pivotB, &z, &z, &x, &x, 35.0f), 0);
        else
        {
            ASSERT_EQ(bz_Joint_CreateFromFrames(a, b, &pivotA, &x, &y, &pivotB, nullptr, &x, -45,
                                                45, -90, 90),
                      0);
            ASSERT_NE(bz_Joint_Create(a, b, &x, &y, &x, nullptr, 90.0f), nullptr);
        }
    }
    for (int i = 1; i < kLinks; ++i)
        for (bzJointLimit *l = bz_Mech_Body(links[size_t(i)])->parentJoint->limits; l; l = l->next)
            l->onLimit = CountHit;
    gHits = 0;
    // Two links are thrown up and apart: the chain folds as it falls back, into its limits.
    bz_Mech_Body(links[3])->linearVelocity = V(0, 2.0f, 1.0f);
    bz_Mech_Body(links[11])->linearVelocity = V(0, 2.0f, -1.0f);
    gRoots.push_back(links[0]);
    float worstPivot = 0.0f;
    for (int frame = 0; frame < 250; ++frame)
    {
        Frame();
        for (int i = 1; i < kLinks; ++i)
        {
            bzLump *a = links[size_t(i)], *b = links[size_t(i - 1)];
            const BZDJoint *j = bz_Mech_Body(a)->parentJoint;
            ASSERT_NE(j, nullptr);
            const float gap = Distance(PointOf(a, j->childAnchor), PointOf(b, j->parentAnchor));
            ASSERT_TRUE(std::isfinite(gap)) << "frame " << frame;
            worstPivot = std::max(worstPivot, gap);
        }
    }
    EXPECT_LT(worstPivot, 0.002f);
    // The physics met the builders' limits as the chain folded.
    EXPECT_GT(gHits, 0);
    // At rest on the ground, or on the links lying there.
    for (int i = 0; i < kLinks; ++i)
    {
        const BZDObject *o = bz_Mech_Body(links[size_t(i)]);
        EXPECT_GT(o->startTransform.row[3].y, 0.0f) << i;
        EXPECT_LT(o->startTransform.row[3].y, 0.3f) << i;
        EXPECT_LT(bz_V3_Length(&o->linearVelocity), 0.05f) << i;
    }
    // At rest no limit is passed by more than 3 degrees.
    const float slack = 3.0f * 0.017453292f;
    for (int i = 1; i < kLinks; ++i)
    {
        const BZDObject *a = bz_Mech_Body(links[size_t(i)]),
                        *b = bz_Mech_Body(links[size_t(i - 1)]);
        for (const bzJointLimit *l = a->parentJoint->limits; l; l = l->next)
        {
            const float allowed = std::acos(std::clamp(l->value1, -1.0f, 1.0f)) + slack;
            if (l->kind == BZ_LIMIT_CONE)
            {
                bzV3 da, db;
                bz_M33_RotateV3Into(&a->startTransform, &da, &l->vectors[0]);
                bz_M33_RotateV3Into(&b->startTransform, &db, &l->vectors[1]);
                const float c = bz_V3_Dot(&da, &db) / (bz_V3_Length(&da) * bz_V3_Length(&db));
                EXPECT_LE(std::acos(std::clamp(c, -1.0f, 1.0f)), allowed) << "joint " << i;
            }
            else if (l->kind == BZ_LIMIT_TWIST)
            {
                EXPECT_EQ(bz_Phys_TwistBeyond(&a->startTransform, &b->startTransform,
                                              &l->vectors[0], &l->vectors[1], std::cos(allowed)),
                          0)
                    << "joint " << i;
            }
        }
    }
}

TEST_F(JointSceneTest, AWorldConeHoldsAKickedPendulum)
{
    bzLump *a = Box(V(0.1f, 0.3f, 0.1f), V(0, 2.7f, 0));
    const bzV3 down = V(0, -1, 0), top = V(0, 0.15f, 0);
    ASSERT_EQ(bz_Joint_PinAtPivots(a, nullptr, &top, nullptr), 0);
    bzJointLimit *cone =
        bz_Joint_AddConeLimit(a, nullptr, &down, nullptr, std::cos(30.0f * 0.017453292f));
    ASSERT_NE(cone, nullptr);
    cone->onLimit = CountHit;
    gHits = 0;
    gRoots.push_back(a);
    // Swinging well past 30 degrees when free, slowly enough that no step carries it past the
    // cone (a faster one: AConeHoldsAPendulumKickedPastItWithinOneStep).
    bz_Mech_Body(a)->linearVelocity = V(2.0f, 0, 0);
    float worst = 0.0f, gap = 0.0f;
    for (int frame = 0; frame < 50; ++frame)
    {
        Frame();
        bzV3 d;
        bz_M33_RotateV3Into(&bz_Mech_Body(a)->startTransform, &d, &down);
        worst = std::max(worst, std::acos(std::clamp(-d.y, -1.0f, 1.0f)) / 0.017453292f);
        gap = std::max(gap, Distance(PointOf(a, top), V(0, 2.85f, 0)));
    }
    EXPECT_GT(gHits, 0);
    EXPECT_GT(worst, 20.0f);
    EXPECT_LT(worst, 30.0f + 3.0f);
    EXPECT_LT(gap, 0.002f);
}

// Kicked hard enough that one 40 ms step carries the pendulum past its 30 degree world cone: the
// cone holds all the same (it swung to 99 degrees at 2.5 m/s when a cone was found only by a
// step starting inside it).
TEST_F(JointSceneTest, AConeHoldsAPendulumKickedPastItWithinOneStep)
{
    for (const float speed : {2.5f, 4.0f, 8.0f})
    {
        bzLump *a = Box(V(0.1f, 0.3f, 0.1f), V(0, 2.7f, 0));
        const bzV3 down = V(0, -1, 0), top = V(0, 0.15f, 0);
        ASSERT_EQ(bz_Joint_PinAtPivots(a, nullptr, &top, nullptr), 0);
        ASSERT_NE(bz_Joint_AddConeLimit(a, nullptr, &down, nullptr, std::cos(30.0f * 0.017453292f)),
                  nullptr);
        gRoots.assign(1, a);
        bz_Mech_Body(a)->linearVelocity = V(speed, 0, 0);
        float worst = 0.0f, settled = 0.0f, gap = 0.0f;
        for (int frame = 0; frame < 50; ++frame)
        {
            Frame();
            bzV3 d;
            bz_M33_RotateV3Into(&bz_Mech_Body(a)->startTransform, &d, &down);
            const float angle = std::acos(std::clamp(-d.y, -1.0f, 1.0f)) / 0.017453292f;
            worst = std::max(worst, angle);
            if (frame >= 2) // a step to meet the cone, one to come back to it
                settled = std::max(settled, angle);
            gap = std::max(gap, Distance(PointOf(a, top), V(0, 2.85f, 0)));
        }
        EXPECT_GT(worst, 25.0f) << speed << " m/s: swung out to the cone";
        EXPECT_LT(worst, 30.0f + 10.0f) << speed << " m/s";
        EXPECT_LT(settled, 30.0f + 3.0f) << speed << " m/s";
        EXPECT_LT(gap, 0.002f) << speed << " m/s";
        gRoots.clear();
        bz_Mech_DestroyElement(a, 1);
    }
}

TEST_F(JointSceneTest, ASliderStaysInItsRange)
{
    bzLump *a = Box(V(0.2f, 0.2f, 0.2f), V(0, 2, 0));
    const bzV3 up = V(0, 1, 0);
    // Slides along y from 0.5 below to 1 above where it starts; no turning.
    ASSERT_EQ(bz_Joint_SetPivots(a, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(bz_Joint_MakeSlider(&up, a, nullptr, 1.0f, 0.5f), 0);
    EXPECT_EQ(bz_Joint_GetLinearMode(a, nullptr), 2);
    EXPECT_EQ(bz_Joint_GetAngularMode(a, nullptr), 3);
    gRoots.push_back(a);
    bz_Mech_Body(a)->linearVelocity = V(0.5f, 0, 0.5f);
    float lowest = 2.0f, highest = 2.0f, sideways = 0.0f;
    for (int frame = 0; frame < 60; ++frame)
    {
        if (frame == 30)
            bz_Mech_Body(a)->linearVelocity = V(0, 20, 0); // thrown up hard
        Frame();
        const bzV3 at = bz_Mech_Body(a)->startTransform.row[3];
        lowest = std::min(lowest, at.y);
        highest = std::max(highest, at.y);
        sideways = std::max(sideways, std::fabs(at.x) + std::fabs(at.z));
    }
    EXPECT_GT(lowest, 1.5f - 0.01f);
    EXPECT_LT(lowest, 1.5f + 0.05f) << "it fell to its lower end";
    EXPECT_LT(highest, 3.0f + 0.01f);
    EXPECT_GT(highest, 2.5f) << "it was thrown towards its upper end";
    EXPECT_LT(sideways, 0.01f);
}

// A cylinder joint made by its operation: the child turns about the joint's direction only.
// Spun across it, its spin across it is taken up by the joint at once (the frame's placement
// keeps its axis on its parent's either way, so the spin is what shows the joint's hold), and
// its direction and pivot stay its parent's.
TEST_F(JointSceneTest, ACylinderJointHoldsItsDirectionToItsParent)
{
    // The parent held where it hangs, rotation locked; the child hangs below it.
    bzLump *parent = Box(V(0.3f, 0.3f, 0.3f), V(0, 3, 0));
    bzLump *child = Box(V(0.1f, 0.3f, 0.1f), V(0, 2.7f, 0));
    ASSERT_EQ(bz_Joint_PinAtPivots(parent, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(bz_Joint_LockRotation(parent, nullptr), 0);
    ASSERT_EQ(
        bz_Mech_AttachChild(parent, child, nullptr, nullptr, BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
        0);
    const bzV3 x = V(1, 0, 0), pivotChild = V(0, 0.15f, 0), pivotParent = V(0, -0.15f, 0);
    ASSERT_EQ(bz_Joint_MakeCylinder(&x, child, parent, &pivotChild, &pivotParent, nullptr), 0);
    EXPECT_EQ(bz_Joint_GetLinearMode(child, parent), 2);
    EXPECT_EQ(bz_Joint_GetAngularMode(child, parent), 4);
    gRoots.push_back(parent);
    // Spun about the direction and across it, and pushed sideways.
    bz_Mech_Body(child)->angularVelocity = V(2.0f, 3.0f, 3.0f);
    bz_Mech_Body(child)->linearVelocity = V(0, 0, 1.0f);
    float worstTurn = 0.0f, worstOff = 0.0f, worstSpinAcross = 0.0f;
    for (int frame = 0; frame < 40; ++frame)
    {
        Frame();
        const BZDObject *c = bz_Mech_Body(child), *p = bz_Mech_Body(parent);
        bzV3 along, held;
        bz_M33_RotateV3Into(&c->startTransform, &along, &x);
        bz_M33_RotateV3Into(&p->startTransform, &held, &x);
        const float cosine = bz_V3_Dot(&along, &held);
        ASSERT_TRUE(std::isfinite(cosine)) << "frame " << frame;
        worstTurn = std::max(worstTurn, std::acos(std::clamp(cosine, -1.0f, 1.0f)) / 0.017453292f);
        const bzV3 onChild = PointOf(child, pivotChild), onParent = PointOf(parent, pivotParent);
        bzV3 gap;
        bz_V3_SubInto(&onChild, &onParent, &gap);
        worstOff = std::max(worstOff, std::hypot(gap.y, gap.z));
        // The angular velocity is in the child's frame, whose x is the direction.
        worstSpinAcross =
            std::max(worstSpinAcross, std::hypot(c->angularVelocity.y, c->angularVelocity.z));
    }
    EXPECT_LT(worstSpinAcross, 0.05f) << "rad/s across the direction";
    EXPECT_LT(worstTurn, 2.0f) << "the child's direction stays its parent's";
    EXPECT_LT(worstOff, 0.005f) << "the pivot stays on the parent's line";
}

// A child whose rotation is locked to its parent's keeps the turn it had when locked, as the
// two rest on the ground: locked by the joint operation, or by a joint text given before or
// after the child was hung under its parent.
TEST_F(JointSceneTest, ALockedChildKeepsItsTurnRelativeToItsParent)
{
    enum How
    {
        kLockRotation,
        kTextBeforeAttach,
        kTextAfterAttach
    };
    for (How how : {kLockRotation, kTextBeforeAttach, kTextAfterAttach})
    {
        SCOPED_TRACE(how);
        // A heavy slab on the ground, and a small box held out beside it, turned 30 degrees
        // about y; their common centre of mass lies over the slab.
        bzLump *parent = Box(V(1.0f, 0.2f, 1.0f), V(0, 0.1f, 0), 4.0f);
        bzLump *child = Box(V(0.4f, 0.2f, 0.4f), V(1.0f, 0.3f, 0));
        const float c = std::cos(30.0f * 0.017453292f), s = std::sin(30.0f * 0.017453292f);
        bzM34 turned;
        bz_M34_SetIdentity(&turned);
        turned.row[0] = V(c, 0, -s);
        turned.row[2] = V(s, 0, c);
        turned.row[3] = V(1.0f, 0.3f, 0);
        ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&child->dynamicsElement),
                                         BZ_MECH_DYNAMICS_MATRIX, &turned, 0, 0, nullptr),
                  0);
        const bzV3 pivotChild = V(0, 0, 0), pivotParent = V(1.0f, 0.2f, 0);
        bzDynJointText text;
        text.mode = 0x0303; // pinned, rotation locked
        text.vectors[0] = pivotChild;
        text.vectors[1] = pivotParent;
        if (how == kTextBeforeAttach)
        {
            ASSERT_EQ(bz_Joint_SetFromText(child, 0, &text), 0);
        }
        ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr,
                                      BZ_MECH_SIMULATED | BZ_MECH_STEPPED),
                  0);
        if (how == kLockRotation)
        {
            ASSERT_EQ(bz_Joint_PinAtPivots(child, parent, &pivotChild, &pivotParent), 0);
            ASSERT_EQ(bz_Joint_LockRotation(child, parent), 0);
        }
        if (how == kTextAfterAttach)
        {
            ASSERT_EQ(bz_Joint_SetFromText(child, 0, &text), 0);
        }
        ASSERT_EQ(bz_Joint_GetAngularMode(child, parent), 3);
        gRoots.assign(1, parent);
        for (int frame = 0; frame < 25; ++frame)
            Frame();
        // The child's axes are its 30 degree turn carried by the parent's rotation.
        const BZDObject *p = bz_Mech_Body(parent), *o = bz_Mech_Body(child);
        for (int r = 0; r < 3; ++r)
        {
            bzV3 expected;
            bz_M33_RotateV3Into(&p->startTransform, &expected, &turned.row[r]);
            EXPECT_LT(Distance(o->startTransform.row[r], expected), 1e-3f) << "axis " << r;
        }
        EXPECT_LT(Distance(PointOf(child, pivotChild), PointOf(parent, pivotParent)), 2e-3f);
        EXPECT_LT(p->startTransform.row[3].y, 0.2f) << "the slab rests on the ground";
        bz_Mech_DestroyElement(child, 1);
        bz_Mech_DestroyElement(parent, 1);
    }
}

TEST_F(JointSceneTest, AWeakJointBreaksOnceAndTheBodyFalls)
{
    bzLump *a = Box(V(0.2f, 0.2f, 0.2f), V(0, 3, 0), 2.0f);
    const bzV3 top = V(0, 0.1f, 0);
    ASSERT_EQ(bz_Joint_PinAtPivots(a, nullptr, &top, nullptr), 0);
    // Its weight is 20 N; the joint gives at 5.
    ASSERT_EQ(bz_Joint_SetFirstWeakness(a, nullptr, 5.0f,
                                        reinterpret_cast<bzCallbackFunction>(BreakOnce)),
              0);
    gRoots.push_back(a);
    float lastY = 3.0f, fastest = 0.0f;
    for (int frame = 0; frame < 12; ++frame)
    {
        Frame();
        lastY = bz_Mech_Body(a)->startTransform.row[3].y;
        fastest = std::min(fastest, bz_Mech_Body(a)->linearVelocity.y);
    }
    EXPECT_EQ(gBreaks, 1);
    EXPECT_EQ(bz_Joint_GetLinearMode(a, nullptr), 0);
    // Falling freely for most of 0.48 s: well over a metre, at several metres a second.
    EXPECT_LT(lastY, 2.0f);
    EXPECT_LT(fastest, -3.0f);
}
// A joint text naming the "BreakJoint" handler, made by the text's joint code: the handler is
// found by name and breaks the joint under the body's weight; the body falls.
TEST_F(JointSceneTest, AJointTextNamingBreakJointBreaksUnderLoad)
{
    if (!bz_FindNamedCallback("BreakJoint"))
    {
        ASSERT_EQ(bz_JointBreak_Init(), 0);
    }
    bzLump *a = Box(V(0.2f, 0.2f, 0.2f), V(0, 3, 0), 2.0f);
    bzDynJointText text;
    text.mode = 3; // pinned, free to turn
    text.vectors[0] = V(0, 0.1f, 0);
    text.vectors[1] = V(0, 3.1f, 0);
    text.hasWeakness = true;
    text.weaknessHandler[0] = "BreakJoint";
    text.weaknessThreshold[0] = 5.0f; // its weight is 20 N
    text.weaknessThreshold[1] = -1.0f;
    ASSERT_EQ(bz_Joint_SetFromText(a, 1, &text), 0);
    ASSERT_EQ(bz_Joint_GetLinearMode(a, nullptr), 3);
    gRoots.push_back(a);
    float lastY = 3.0f;
    for (int frame = 0; frame < 12; ++frame)
    {
        Frame();
        lastY = bz_Mech_Body(a)->startTransform.row[3].y;
    }
    EXPECT_EQ(bz_Joint_GetLinearMode(a, nullptr), 0);
    const auto *element = static_cast<const bzDynElement *>(a->dynamicsElement);
    ASSERT_NE(element, nullptr);
    EXPECT_NE(element->flags & BZ_DYN_ELEMENT_JOINT_BROKEN, 0u);
    EXPECT_LT(lastY, 2.0f);
}

// A joint text's cone limit naming "BreakJoint" with its force threshold (the limit's float):
// a pendulum swinging into the cone breaks it only when the cone pushes harder than that.
TEST_F(JointSceneTest, AJointTextsConeBreaksOnlyAboveItsThreshold)
{
    if (!bz_FindNamedCallback("BreakJoint"))
    {
        ASSERT_EQ(bz_JointBreak_Init(), 0);
    }
    struct Case
    {
        float threshold;
        bool breaks;
    };
    // The 2 kg bob swung at 2 m/s into the cone meets it with a solved push of some 0.4: a
    // threshold of 0.1 lets go, one of 10 holds.
    for (const Case &c : {Case{0.1f, true}, Case{10.0f, false}})
    {
        SCOPED_TRACE(c.threshold);
        bzLump *a = Box(V(0.1f, 0.3f, 0.1f), V(0, 2.7f, 0), 2.0f);
        bzDynJointText text;
        text.mode = 3; // pinned, free to turn
        text.vectors[0] = V(0, 0.15f, 0);
        text.vectors[1] = V(0, 2.85f, 0);
        bzDynJointLimitText cone;
        cone.kind = BZ_LIMIT_CONE;
        cone.first = std::cos(30.0f * 0.017453292f);
        cone.vector1 = V(0, -1, 0);
        cone.vector2 = V(0, -1, 0);
        cone.textFloat = c.threshold;
        cone.handler = "BreakJoint";
        text.limits.push_back(cone);
        ASSERT_EQ(bz_Joint_SetFromText(a, 1, &text), 0);
        gRoots.assign(1, a);
        bz_Mech_Body(a)->linearVelocity = V(2.0f, 0, 0);
        for (int frame = 0; frame < 25; ++frame)
            Frame();
        EXPECT_EQ(bz_Joint_GetLinearMode(a, nullptr), c.breaks ? 0 : 3);
        gRoots.clear();
        bz_Mech_DestroyElement(a, 1);
    }
}

TEST_F(JointSceneTest, ADestroyedPartnerTakesItsCrossJointsAndSpringsAlong)
{
    bzLump *a = Box(V(0.2f, 0.2f, 0.2f), V(0, 1, 0)), *b = Box(V(0.2f, 0.2f, 0.2f), V(1, 1, 0));
    const bzV3 x = V(1, 0, 0);
    ASSERT_EQ(bz_Joint_PinPoint(a, b), 0);
    ASSERT_NE(bz_Joint_AddRangeLimit(a, b, &x, -1, 1), nullptr);
    ASSERT_NE(bz_Spring_CreateLinear(a, b, nullptr, nullptr, 1.0f), nullptr);
    ASSERT_EQ(bz_Mech_DestroyElement(b, 1), 0);
    EXPECT_EQ(bz_Mech_Body(a)->secondJoint, nullptr);
    EXPECT_EQ(bz_Mech_Body(a)->secondPartner, nullptr);
    EXPECT_EQ(bz_Spring_First(), nullptr);
    EXPECT_EQ(bz_Mech_Body(a)->mech.springs, nullptr);
    gRoots.push_back(a);
    for (int frame = 0; frame < 5; ++frame)
        Frame();
    EXPECT_LT(bz_Mech_Body(a)->startTransform.row[3].y, 1.0f) << "it falls freely";
}
TEST_F(JointSceneTest, EachMechanicsStepRunsTheSpringsAndDampers)
{
    // Weightless, far above the ground: only the damper changes the spin of the cube.
    bzLump *a = Box(V(0.2f, 0.2f, 0.2f), V(0, 50, 0));
    bz_Mech_Body(a)->angularVelocity = V(0, 3, 0);
    bzSpring *damper = bz_Spring_CreateAngularDamper(a, nullptr, 0.01f);
    ASSERT_NE(damper, nullptr);
    const float decay = damper->reference.y;
    ASSERT_LT(decay, 0.99f);
    const uint32_t steps = bz_Mech_StepsRun();
    for (int frame = 0; frame < 3; ++frame)
        Frame();
    const int ran = int(bz_Mech_StepsRun() - steps);
    ASSERT_GT(ran, 0);
    EXPECT_NEAR(bz_Mech_Body(a)->angularVelocity.y, 3.0f * std::pow(decay, float(ran)), 1e-3f);
}
} // namespace
