// The named joint-weakness handlers: registered under their names by the dynamics start-up,
// breaking a body's world joint, and the torque handlers' deferred step.
#include "JointTestSupport.h"

#include "core/Callback.h"
#include "dynamics/Dynamics.h"
#include "dynamics/objects/JointBreak.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/Springs.h"

namespace
{
TEST(JointBreakStart, TheDynamicsStartRegistersTheFourHandlersByName)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    struct
    {
        const char *name;
        bzCallbackFunction function;
    } const handlers[] = {
        {"ConstraintTorqueWeaknessCallBack",
         reinterpret_cast<bzCallbackFunction>(ConstraintTorqueWeaknessCallBack)},
        {"ConstraintTorqueWeaknessNoTwistCallBack",
         reinterpret_cast<bzCallbackFunction>(ConstraintTorqueWeaknessNoTwistCallBack)},
        {"ConstraintForceWeaknessCallBack",
         reinterpret_cast<bzCallbackFunction>(ConstraintForceWeaknessCallBack)},
        {"BreakJoint", reinterpret_cast<bzCallbackFunction>(BreakJoint)},
    };
    for (const auto &h : handlers)
        EXPECT_EQ(bz_FindNamedCallback(h.name), h.function) << h.name;
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0);
    EXPECT_EQ(bz_FindNamedCallback("BreakJoint"), nullptr);
    EXPECT_EQ(bz_Dynamics_Shutdown(), 0) << "down already";
    // Up again, as the other start-up tests leave it, with the names back.
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    EXPECT_NE(bz_FindNamedCallback("BreakJoint"), nullptr);
}

class JointBreakTest : public JointHandlerTest
{
protected:
    // A body with a world joint locked in both modes and a cone limit.
    bzLump *Jointed(BZDJoint **joint)
    {
        bzLump *l = BodyLump();
        bz_Joint_GetOrCreate(l, nullptr, joint);
        EXPECT_NE(*joint, nullptr);
        (*joint)->kind = 0x0303;
        const bzV3 axis = V(0, 1, 0);
        EXPECT_NE(bz_Joint_AddConeLimit(l, nullptr, &axis, &axis, 0.5f), nullptr);
        return l;
    }
    static uint8_t ElementFlags(bzLump *l)
    {
        return static_cast<bzDynElement *>(l->dynamicsElement)->flags;
    }
};

TEST_F(JointBreakTest, BreakJointFreesTheWorldJointOnce)
{
    BZDJoint *joint = nullptr;
    bzLump *l = Jointed(&joint);
    EXPECT_EQ(ConstraintForceWeaknessCallBack(l, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(joint->kind, 0);
    EXPECT_EQ(joint->limits, nullptr);
    EXPECT_EQ(bz_Mech_Body(l)->mech.broken, 1);
    EXPECT_TRUE(ElementFlags(l) & BZ_DYN_ELEMENT_JOINT_BROKEN);
    // Already broken: 9, nothing changes.
    joint->kind = 0x0101;
    EXPECT_EQ(BreakJoint(l, nullptr, 0, 1.0f), 9);
    EXPECT_EQ(joint->kind, 0x0101);
    EXPECT_EQ(ConstraintTorqueWeaknessCallBack(l, nullptr, 1, 1.0f), 9);
}

TEST_F(JointBreakTest, BreakJointCasesByJointFlags)
{
    // Value 4 with no partner: the world joint is only forgotten and the bit cleared.
    BZDJoint *joint = nullptr;
    bzLump *l = Jointed(&joint);
    BZDObject *body = bz_Mech_Body(l);
    body->mech.jointFlags |= 4;
    EXPECT_EQ(BreakJoint(l, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(body->worldJoint, nullptr);
    EXPECT_EQ(body->mech.jointFlags & 4, 0u);
    EXPECT_EQ(joint->kind, 0x0303) << "the joint itself is left as it was";
    EXPECT_EQ(ElementFlags(l) & BZ_DYN_ELEMENT_JOINT_BROKEN, 0);
    body->worldJoint = joint; // back, for the body's release

    // Value 32: the limit list is emptied, the limits not removed one by one.
    BZDJoint *second = nullptr;
    bzLump *m = Jointed(&second);
    bzJointLimit *limit = second->limits;
    bz_Mech_Body(m)->mech.jointFlags |= 32;
    EXPECT_EQ(BreakJoint(m, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(second->limits, nullptr);
    EXPECT_EQ(second->kind, 0);
    second->limits = limit;
    bz_Mech_Body(m)->mech.jointFlags &= ~32u;
    EXPECT_EQ(bz_Joint_RemoveAllLimits(m, nullptr), 0);

    // A body with no controller record breaks without a mark to set.
    BZDJoint *third = nullptr;
    bzLump *n = Jointed(&third);
    void *element = n->dynamicsElement;
    n->dynamicsElement = nullptr;
    EXPECT_EQ(BreakJoint(n, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(third->kind, 0);
    n->dynamicsElement = element;
    EXPECT_EQ(ElementFlags(n) & BZ_DYN_ELEMENT_JOINT_BROKEN, 0);
    // No lump, or a lump without a body.
    EXPECT_EQ(BreakJoint(nullptr, nullptr, 0, 1.0f), 11);
    EXPECT_EQ(BreakJoint(Lump(), nullptr, 0, 1.0f), 11);
}

int32_t SecondHandler(void *, void *, int32_t, float)
{
    return 11;
}

TEST_F(JointBreakTest, TorqueStepLocksRotationAndRestoresTheSecondWeakness)
{
    BZDJoint *joint = nullptr;
    bzLump *l = Jointed(&joint);
    joint->kind = 0x0203;
    const auto handler = reinterpret_cast<bzCallbackFunction>(SecondHandler);
    ASSERT_EQ(bz_Joint_SetSecondWeakness(l, nullptr, 5.0f, handler), 0);
    const bzV3 spin = V(1, 2, 3);
    ASSERT_EQ(bz_DynCtl_SetAttribute(reinterpret_cast<bzDynSlot *>(&l->dynamicsElement),
                                     BZ_MECH_OMEGA, &spin, 0, 0, nullptr),
              0);
    EXPECT_EQ(ConstraintTorqueWeaknessNoTwistCallBack(l, nullptr, 1, 1.0f), 11);
    EXPECT_EQ(bz_Joint_GetSecondWeakness(l, nullptr, nullptr, nullptr), 1);
    bzCallbackFunction now = handler;
    bz_Joint_GetSecondWeakness(l, nullptr, nullptr, &now);
    EXPECT_EQ(now, nullptr) << "switched off until the step";
    EXPECT_EQ(joint->kind >> 8, 1) << "one constrained axis along A's y row";
    // Angular mode 1 now: the no-twist handler does nothing more.
    EXPECT_EQ(ConstraintTorqueWeaknessNoTwistCallBack(l, nullptr, 1, 1.0f), 9);

    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    EXPECT_EQ(joint->kind >> 8, 3);
    EXPECT_EQ(joint->kind & 0xFF, 3);
    bz_Joint_GetSecondWeakness(l, nullptr, nullptr, &now);
    EXPECT_EQ(now, handler);
    EXPECT_EQ(bz_Mech_Body(l)->angularVelocity.y, 0.0f);
    // The step was self-destroying: a second run changes nothing.
    joint->kind = 0x0003;
    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    EXPECT_EQ(joint->kind, 0x0003);
}
// The softening handlers add a damper to the pair; the release lets the joint go at once and
// detaches the child after the physics step; the destroyer takes links, parent and body.
TEST_F(JointBreakTest, DampersReleaseAndDestroy)
{
    bzLump *parent = BodyLump();
    bzLump *child = BodyLump();
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    auto springsOf = [](bzLump *l)
    { return static_cast<bzSpring *>(bz_Mech_Body(l)->mech.springs); };
    // The body's contacts go back, and nothing stops it: no velocities are queued.
    const bzV3 push = V(0, 1, 0);
    ASSERT_NE(bz_Body_AddForceContact(bz_Mech_Body(child), &push, 0.0f, 0), nullptr);
    EXPECT_EQ(DampOnWeakness(child, parent, 0, 10.0f), 11);
    EXPECT_EQ(bz_Mech_Body(child)->contactList, nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->forceList, nullptr);
    ASSERT_NE(springsOf(child), nullptr);
    EXPECT_EQ(springsOf(child)->kind, 7); // a point damper
    EXPECT_FLOAT_EQ(springsOf(child)->coefficient, 1.0f);
    bz_Spring_RemoveAllOfLump(child);
    // Without spin no axis damper; with spin one along its unit direction.
    EXPECT_EQ(DampSpinOnWeakness(child, parent, 1, 10.0f), 11);
    EXPECT_EQ(springsOf(child), nullptr);
    bz_Mech_Body(child)->angularVelocity = V(0, 0, -4);
    EXPECT_EQ(DampSpinOnWeakness(child, parent, 1, 10.0f), 11);
    EXPECT_EQ(bz_Mech_Body(child)->forceList, nullptr);
    ASSERT_NE(springsOf(child), nullptr);
    EXPECT_EQ(springsOf(child)->kind, 6);
    EXPECT_FLOAT_EQ(springsOf(child)->axisGiven.z, -1.0f);
    bz_Spring_RemoveAllOfLump(child);
    EXPECT_EQ(DampOnWeakness(nullptr, nullptr, 0, 1.0f), 11);

    BZDJoint *joint = nullptr;
    ASSERT_EQ(bz_Joint_GetOrCreate(child, parent, &joint), BZ_JOINT_PARENT);
    joint->kind = 0x0303;
    const bzV3 axis = V(0, 1, 0);
    ASSERT_NE(bz_Joint_AddConeLimit(child, parent, &axis, &axis, 0.5f), nullptr);
    EXPECT_EQ(ScheduleJointRelease(child, parent, 0, 1.0f), 11);
    EXPECT_EQ(joint->kind, 0);
    EXPECT_EQ(joint->limits, nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, parent); // still attached until the step
    EXPECT_EQ(bz_Mech_Body(child)->mechanicsFlags & 0x200u, 0u);
    bz_Dyn_RunHandlerLinks(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS));
    EXPECT_EQ(bz_Mech_Body(child)->mech.parent, nullptr);
    EXPECT_EQ(bz_Mech_Body(child)->mechanicsFlags & 0x200u, 0x200u) << "marked as detached";

    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Dyn_DetachAndDestroyObject(child), 0);
    EXPECT_EQ(bz_Mech_Body(child), nullptr);
    EXPECT_EQ(child->dynamicsElement, nullptr);
    EXPECT_EQ(bz_Mech_Body(parent)->mech.firstChild, nullptr);
    EXPECT_EQ(bz_Dyn_DetachAndDestroyObject(child), 160);
}
} // namespace
