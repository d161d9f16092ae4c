// The dynamics core's joint operations: a joint that breaks at its cone, pinning a body once it
// has been pushed past a plane, a pinned spinning hinge, and letting a joint go into a volume.
#include "JointTestSupport.h"

#include "dynamics/files/DynText.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/files/JointText.h"
#include "maths/Matrix.h"
#include "physics/Physics.h"

#include <cmath>

namespace
{
constexpr float kTwoPi = 6.2831855f;

class JointPinTest : public JointHandlerTest
{
protected:
    void TearDown() override
    {
        bz_JointBreak_SetReleaseTarget(nullptr);
        for (bzDynVolumeTree *t : trees_)
            bz_DynVolumeTree_Destroy(t);
        JointHandlerTest::TearDown();
    }
    static bzDynSlot *Slot(bzLump *l) { return reinterpret_cast<bzDynSlot *>(&l->dynamicsElement); }
    // A body lump standing at p.
    bzLump *BodyAt(bzV3 p)
    {
        bzLump *l = BodyLump();
        bzM34 m;
        bz_M34_SetIdentity(&m);
        m.row[3] = p;
        EXPECT_EQ(bz_DynCtl_SetAttribute(Slot(l), BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr), 0);
        return l;
    }
    static int32_t Links(bzLump *l)
    {
        int32_t n = 0;
        const auto *e = static_cast<bzDynElement *>(l->dynamicsElement);
        for (const bzDynLinkNode *node = e ? e->links : nullptr; node; node = node->nextByElement)
            ++n;
        return n;
    }
    static int32_t Contacts(bzLump *l)
    {
        int32_t n = 0;
        for (const bzPhysContactLink *c = bz_Mech_Body(l)->contactList; c; c = c->next)
            ++n;
        return n;
    }
    static void RunAfterPhysics()
    {
        bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    }
    std::vector<bzDynVolumeTree *> trees_;
};

bzCallbackFunction Fn(int32_t (*f)(void *, void *, int32_t, float))
{
    return reinterpret_cast<bzCallbackFunction>(f);
}

TEST_F(JointPinTest, ABreakableJointBreaksThroughItsConeHandler)
{
    bzLump *a = BodyAt(V(0, 2, 0));
    const bzV3 pivot = V(0, 1, 0);
    ASSERT_EQ(bz_Dyn_CreateBreakableJoint(a, nullptr, &pivot, nullptr, 50.0f, 20.0f, 30.0f), 0);
    BZDJoint *joint = bz_Mech_Body(a)->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind, 0x0303);
    EXPECT_FLOAT_EQ(joint->childAnchor.y, 1.0f);
    EXPECT_FLOAT_EQ(joint->parentAnchor.y, 3.0f) << "A's pivot carried into the world";
    // The thresholds are kept without handlers: the record holds nothing that acts.
    bzCallbackFunction handler = Fn(BreakJoint);
    bz_Joint_GetFirstWeakness(a, nullptr, nullptr, &handler);
    EXPECT_EQ(handler, nullptr);
    bzJointLimit *cone = joint->limits;
    ASSERT_NE(cone, nullptr);
    EXPECT_EQ(cone->kind, 1u);
    EXPECT_NEAR(cone->value1, 0.8660254f, 1e-6f);
    EXPECT_FLOAT_EQ(cone->vectors[0].y, 1.0f);
    EXPECT_FLOAT_EQ(cone->vectors[1].y, 1.0f);
    ASSERT_NE(cone->weakness, nullptr);
    // The physics calls it with (A, B, limit, threshold, force): broken, then already broken.
    EXPECT_EQ(cone->weakness(a, nullptr, cone, 0.0f, 12.0f), 11);
    EXPECT_EQ(joint->kind, 0);
    EXPECT_EQ(joint->limits, nullptr);
    EXPECT_EQ(bz_Mech_Body(a)->mech.broken, 1);
    EXPECT_EQ(BreakJointOnLimit(a, nullptr, nullptr, 0.0f, 12.0f), 9);

    // With a partner body the pivots and the cone are the pair's; the world joint is the one
    // locked (where A stands), and the one the cone's handler lets go.
    bzLump *c = BodyAt(V(0, 2, 0));
    bzLump *d = BodyAt(V(0, 5, 0));
    ASSERT_EQ(bz_Dyn_CreateBreakableJoint(c, d, &pivot, nullptr, 50.0f, 20.0f, 30.0f), 0);
    const BZDJoint *held = bz_Mech_Body(c)->worldJoint;
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->kind, 0x0303);
    EXPECT_FLOAT_EQ(held->parentAnchor.y, 3.0f) << "A's pivot carried into the world";
    BZDJoint *pair = nullptr;
    ASSERT_EQ(bz_Joint_Find(c, d, &pair), 1);
    EXPECT_FLOAT_EQ(pair->childAnchor.y, 1.0f);
    ASSERT_NE(pair->limits, nullptr);
    EXPECT_EQ(pair->limits->weakness(c, d, pair->limits, 0.0f, 12.0f), 11);
    EXPECT_EQ(held->kind, 0);

    EXPECT_EQ(bz_Dyn_CreateBreakableJoint(Lump(), nullptr, nullptr, nullptr, 1, 1, 30), 160);
    EXPECT_EQ(bz_Dyn_CreateBreakableJoint(nullptr, nullptr, nullptr, nullptr, 1, 1, 30), 160);
    EXPECT_EQ(bz_Dyn_CreateBreakableJoint(BodyLump(), nullptr, nullptr, nullptr, 1, 1, NAN), 29);
}

TEST_F(JointPinTest, PinAfterImpulsePushesThenPinsWhereTheBodyPassedThePlane)
{
    bzLump *a = BodyAt(V(0, 0, 0));
    // A link of the body's own, dropped by the operation.
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS),
                             bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS), 0, nullptr, nullptr),
              nullptr);
    const bzV3 along = V(1, 0, 0);
    const bzPlane plane{V(1, 0, 0), 3.0f}; // x >= 3 lies in front
    const bzDynPinWeakness weak{40.0f, 25.0f};
    ASSERT_EQ(bz_Dyn_PinAfterImpulse(a, &along, 5.0f, &plane, &weak), 0);
    BZDJoint *joint = bz_Mech_Body(a)->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind, 0x0302) << "rotation locked, sliding along the direction";
    bzCallbackFunction first = nullptr, second = nullptr;
    float firstThreshold = 0, secondThreshold = 0;
    bz_Joint_GetFirstWeakness(a, nullptr, &firstThreshold, &first);
    bz_Joint_GetSecondWeakness(a, nullptr, &secondThreshold, &second);
    EXPECT_EQ(first, Fn(DampOnWeakness));
    EXPECT_EQ(second, Fn(ReleaseJointToVolumeUnlinked));
    EXPECT_EQ(firstThreshold, 40.0f);
    EXPECT_EQ(secondThreshold, 25.0f);
    // The push: an acceleration of scale x direction at the body's point, until pinned.
    ASSERT_EQ(Contacts(a), 1);
    const bzPhysContact *push = bz_Mech_Body(a)->contactList->record;
    EXPECT_EQ(push->kind, BZ_CONTACT_ACCELERATION);
    EXPECT_FLOAT_EQ(push->vector.x, 5.0f);
    EXPECT_EQ(Links(a), 1) << "only the waiting pin step";

    // Still behind: the step waits.
    RunAfterPhysics();
    EXPECT_EQ(joint->kind & 0xFF, 2);
    EXPECT_EQ(Links(a), 1);
    // Past the plane: contacts cleared, links gone, pinned where it stands.
    bzM34 m;
    bz_M34_SetIdentity(&m);
    m.row[3] = V(3.5f, 0, 0);
    ASSERT_EQ(bz_DynCtl_SetAttribute(Slot(a), BZ_MECH_DYNAMICS_MATRIX, &m, 0, 0, nullptr), 0);
    RunAfterPhysics();
    EXPECT_EQ(joint->kind, 0x0303);
    EXPECT_EQ(Contacts(a), 0);
    EXPECT_EQ(Links(a), 0);
    EXPECT_NEAR(joint->parentAnchor.x, 3.5f, 1e-5f) << "pinned where it passed, not at the start";
    RunAfterPhysics();
    EXPECT_EQ(joint->kind, 0x0303);

    // Already in front: pinned at once, no push, no step; no thresholds asked, none set.
    bzLump *b = BodyAt(V(4, 0, 0));
    ASSERT_EQ(bz_Dyn_PinAfterImpulse(b, &along, 5.0f, &plane, nullptr), 0);
    EXPECT_EQ(bz_Mech_Body(b)->worldJoint->kind, 0x0303);
    EXPECT_NEAR(bz_Mech_Body(b)->worldJoint->parentAnchor.x, 4.0f, 1e-5f);
    EXPECT_EQ(Contacts(b), 0);
    EXPECT_EQ(Links(b), 0);
    bzCallbackFunction none = Fn(BreakJoint);
    bz_Joint_GetFirstWeakness(b, nullptr, nullptr, &none);
    EXPECT_EQ(none, nullptr);

    // Bad input.
    const bzV3 zero = V(0, 0, 0), bad = V(NAN, 0, 0);
    EXPECT_EQ(bz_Dyn_PinAfterImpulse(b, &zero, 1.0f, &plane, nullptr), 29);
    EXPECT_EQ(bz_Dyn_PinAfterImpulse(b, &bad, 1.0f, &plane, nullptr), 29);
    EXPECT_EQ(bz_Dyn_PinAfterImpulse(b, &along, 1.0f, nullptr, nullptr), 29);
    EXPECT_EQ(bz_Dyn_PinAfterImpulse(Lump(), &along, 1.0f, &plane, nullptr), 160);
}

TEST_F(JointPinTest, PinWithSpinMakesAPinnedHingeTurningAtItsRate)
{
    bzLump *a = BodyAt(V(1, 2, 3));
    const bzV3 axis = V(0, 0, 2); // not unit: the rate is in turns a second all the same
    const bzDynPinWeakness weak{0.0f, 15.0f};
    ASSERT_EQ(bz_Dyn_PinWithSpin(a, &axis, 0.5f, &weak), 0);
    const BZDJoint *joint = bz_Mech_Body(a)->worldJoint;
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->kind & 0xFF, 3);
    EXPECT_EQ(joint->kind >> 8, 2);
    EXPECT_NEAR(joint->childHingeAxis.z /
                    std::sqrt(bz_V3_Dot(&joint->childHingeAxis, &joint->childHingeAxis)),
                1.0f, 1e-6f);
    float threshold = -1.0f;
    bz_Joint_GetFirstWeakness(a, nullptr, &threshold, nullptr);
    EXPECT_EQ(threshold, 0.0f) << "a zero threshold is not applied";
    bz_Joint_GetSecondWeakness(a, nullptr, &threshold, nullptr);
    EXPECT_EQ(threshold, 0.0f) << "no handler: the record is not kept";
    ASSERT_EQ(Contacts(a), 1);
    const bzPhysContact *spin = bz_Mech_Body(a)->contactList->record;
    EXPECT_EQ(spin->kind, 9u);
    EXPECT_NEAR(spin->vector.z, 0.5f * kTwoPi, 1e-5f);
    EXPECT_EQ(spin->vector.x, 0.0f);
    EXPECT_EQ(spin->vector.y, 0.0f);

    const bzV3 zero = V(0, 0, 0);
    EXPECT_EQ(bz_Dyn_PinWithSpin(a, &zero, 1.0f, nullptr), 29);
    EXPECT_EQ(bz_Dyn_PinWithSpin(a, &axis, INFINITY, nullptr), 29);
    EXPECT_EQ(bz_Dyn_PinWithSpin(Lump(), &axis, 1.0f, nullptr), 160);
}

TEST_F(JointPinTest, ReleasingAJointHandsTheBodyToTheVolume)
{
    bzDynVolume *root =
        bz_DynVolume_New(BoxForm(V(-50, -50, -50), V(50, 50, 50)), nullptr, nullptr);
    ASSERT_NE(root, nullptr);
    bzDynVolumeTree *tree = bz_DynVolumeTree_Create(root, 0, 0.0f, nullptr, nullptr, nullptr, 1);
    ASSERT_NE(tree, nullptr);
    trees_.push_back(tree);
    const bzDynReleaseTarget target{tree, 77u, 0};
    bz_JointBreak_SetReleaseTarget(&target);

    bzLump *a = BodyAt(V(0, 1, 0));
    BZDJoint *joint = nullptr;
    ASSERT_EQ(bz_Joint_GetOrCreate(a, nullptr, &joint), BZ_JOINT_WORLD);
    joint->kind = 0x0303;
    const bzV3 up = V(0, 1, 0);
    ASSERT_NE(bz_Body_AddAccelerationContact(bz_Mech_Body(a), &up, 0.0f, 0), nullptr);
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS),
                             bz_Mech_FrameEvent(BZ_MECH_EVENT_BEFORE_PHYSICS), 0, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(ReleaseJointToVolume(a, nullptr, 1, 9.0f), 11);
    EXPECT_EQ(joint->kind, 0);
    EXPECT_EQ(Contacts(a), 0);
    EXPECT_EQ(Links(a), 1) << "the plain handler keeps the links";
    EXPECT_EQ(bz_DynVolume_IsInTree(a, tree), 1);
    const auto &mech = bz_Mech_Body(a)->mech;
    EXPECT_EQ(mech.releaseState, 3u);
    EXPECT_EQ(mech.releaseValue, 77u);
    EXPECT_EQ(mech.released, 1u);
    // Twice: still one link to the tree.
    EXPECT_EQ(ReleaseJointToVolume(a, nullptr, 1, 9.0f), 11);
    EXPECT_EQ(bz_DynVolume_RemoveLink(a, tree), 0);
    EXPECT_EQ(bz_DynVolume_RemoveLink(a, tree), 168);

    // The twin drops the links first.
    EXPECT_EQ(ReleaseJointToVolumeUnlinked(a, nullptr, 1, 9.0f), 11);
    EXPECT_EQ(Links(a), 0);
    // Without a target the body is only marked; without a body nothing happens.
    bz_JointBreak_SetReleaseTarget(nullptr);
    bzLump *b = BodyLump();
    EXPECT_EQ(ReleaseJointToVolume(b, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(bz_DynVolume_FirstLink(b), nullptr);
    EXPECT_EQ(bz_Mech_Body(b)->mech.releaseState, 3u);
    EXPECT_EQ(bz_Mech_Body(b)->mech.releaseValue, 0u);
    EXPECT_EQ(ReleaseJointToVolume(nullptr, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(ReleaseJointToVolume(Lump(), nullptr, 0, 1.0f), 11);
}
// A "[DYNAMICS]" limit naming one of the named handlers gets it in the limit handler's form,
// and the name is written back.
TEST_F(JointPinTest, ALimitNamingBreakJointGetsItInTheLimitForm)
{
    bzLump *a = BodyAt(V(0, 1, 0));
    bzDynJointText text;
    text.mode = 0x0003;
    bzDynJointLimitText cone;
    cone.kind = 1;
    cone.first = 0.5f;
    cone.vector1 = V(0, 1, 0);
    cone.vector2 = V(0, 1, 0);
    cone.handler = "BreakJoint";
    text.limits.push_back(cone);
    cone.handler = "ConstraintTorqueWeaknessCallBack";
    text.limits.push_back(cone);
    cone.handler = "NoSuchHandler";
    text.limits.push_back(cone);
    ASSERT_EQ(bz_Joint_SetFromText(a, 1, &text), 0);
    const BZDJoint *joint = bz_Mech_Body(a)->worldJoint;
    ASSERT_NE(joint, nullptr);
    const bzJointLimit *first = joint->limits;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    EXPECT_EQ(first->weakness, bz_JointBreak_FindLimitHandler("BreakJoint"));
    EXPECT_EQ(first->next->weakness,
              bz_JointBreak_FindLimitHandler("ConstraintTorqueWeaknessCallBack"));
    EXPECT_EQ(first->next->next->weakness, nullptr);
    bzDynJointText back;
    ASSERT_EQ(bz_Joint_GetText(a, 1, &back), 1);
    ASSERT_EQ(back.limits.size(), 3u);
    EXPECT_EQ(back.limits[0].handler, "BreakJoint");
    EXPECT_EQ(back.limits[1].handler, "ConstraintTorqueWeaknessCallBack");
    EXPECT_EQ(back.limits[2].handler, "NoSuchHandler");
    // Called as the physics calls a limit's handler: the joint breaks, once.
    EXPECT_EQ(first->weakness(a, nullptr, joint->limits, 0.0f, 3.0f), 11);
    EXPECT_EQ(bz_Mech_Body(a)->mech.broken, 1);
    EXPECT_EQ(BreakJointOnLimit(a, nullptr, nullptr, 0.0f, 3.0f), 9);
    EXPECT_EQ(bz_JointBreak_FindLimitHandler("DampOnWeakness"), nullptr);
    EXPECT_EQ(bz_JointBreak_FindLimitHandler(nullptr), nullptr);
    EXPECT_EQ(bz_JointBreak_LimitHandlerName(nullptr), nullptr);
}
} // namespace
