/*
 * Answers joint-weakness events for a lump and its partner lump: the handlers break the joint,
 * loosen its angular constraint, add dampers or release the joint, and four of them are registered
 * by name at start-up. Work that has to wait is put off by ScheduleStep, which links the lump to
 * the mechanics' after-physics frame event with one of the two handler tables in gBreak, so
 * TorqueWeaknessStep or DetachFromParentStep runs after the next physics step. Those tables are
 * made by bz_JointBreak_Init and are null before it and after bz_JointBreak_Shutdown, so nothing
 * gets scheduled then. BreakJoint sets a broken flag on the lump's element, and later calls that
 * see it answer BZ_JOINT_BREAK_ALREADY.
 */
#include "dynamics/JointBreak.h"

#include "core/Callback.h"
#include "core/Error.h"
#include "dynamics/Joints.h"
#include "dynamics/MechFrame.h"
#include "dynamics/Mechanics.h"
#include "dynamics/Springs.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
// The joint flag value of the world joint's low mode bit.
constexpr uint32_t kWorldLowBit = 4;
// TorqueWeaknessStep writes this into the high byte of a joint's kind and keeps the low byte.
constexpr uint16_t kAngularLocked = 0x0300;

// The handler tables are made once in bz_JointBreak_Init, shared by every scheduled step, and
// nulled again at shut-down.
struct JointBreakState
{
    bzDynLinkHandlers *step;   // the deferred TorqueWeaknessStep
    bzDynLinkHandlers *detach; // the deferred DetachFromParentStep
};
JointBreakState gBreak;

// This is the address of the lump's element field, which the link code takes as the lump's slot.
bzDynSlot *SlotOf(bzLump *lump)
{
    return reinterpret_cast<bzDynSlot *>(&lump->dynamicsElement);
}

bzDynElement *ElementOf(bzLump *lump)
{
    return lump ? static_cast<bzDynElement *>(lump->dynamicsElement) : nullptr;
}

bool AlreadyBroken(bzLump *lump)
{
    const bzDynElement *element = ElementOf(lump);
    return element && (element->flags & BZ_DYN_ELEMENT_JOINT_BROKEN);
}

// Runs the deferred step (TorqueWeaknessStep by default) on the lump after the next physics
// step.
void ScheduleStep(bzLump *lump, bzDynLinkHandlers *step = gBreak.step)
{
    bzDynLinkHandlers *after = bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS);
    // A lump with no element gets no link, and neither does any lump before Init.
    if (step && after && lump->dynamicsElement)
    {
        const uint32_t force = 1; // runs whatever the lump's view flags
        bz_Dyn_AddLink(SlotOf(lump), after, step, 1, &force, nullptr);
    }
}

bzDynLinkHandlers *StepTable(bzDynLinkCall call)
{
    const bzDynLinkCallbacks callbacks = {nullptr, nullptr, call};
    return bz_Dyn_CreateHandlerTable(0, &callbacks);
}

// Once a registration fails, the names after it are skipped, and status keeps the first failure's
// code.
template <class F> void Register(F *function, const char *name, int32_t *status)
{
    if (*status == 0)
        *status = bz_RegisterNamedCallback(reinterpret_cast<bzCallbackFunction>(function), name);
}
} // namespace

// With no partner and the world joint's low mode bit set, only the world joint is unhooked and its
// bit cleared. Otherwise the joint's kind is zeroed, the body is marked broken, its limits are
// dropped and the element is flagged. Both paths, and a lump with no body, answer HANDLED.
int32_t BreakJoint(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return BZ_JOINT_BREAK_HANDLED;
    if (AlreadyBroken(lump))
        return BZ_JOINT_BREAK_ALREADY;
    if (!b && bz_Joint_TestModeBitLow(lump, nullptr))
    {
        body->worldJoint = nullptr;
        body->mech.jointFlags &= ~kWorldLowBit;
        return BZ_JOINT_BREAK_HANDLED;
    }
    BZDJoint *joint = body->worldJoint;
    if (joint)
        joint->kind = 0;
    body->mech.broken = 1;
    bz_Joint_DropLimits(lump, nullptr); // with the mid mode bit (value 32) only the list goes
    if (bzDynElement *element = ElementOf(lump))
        element->flags |= BZ_DYN_ELEMENT_JOINT_BROKEN;
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t ConstraintForceWeaknessCallBack(void *a, void *b, int32_t limit, float magnitude)
{
    return BreakJoint(a, b, limit, magnitude);
}

int32_t ConstraintTorqueWeaknessCallBack(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    auto *partner = static_cast<bzLump *>(b);
    // A null lump also answers ALREADY, so the caller cannot tell it apart from a broken joint.
    if (!lump || AlreadyBroken(lump))
        return BZ_JOINT_BREAK_ALREADY;
    BZDJoint *joint = nullptr;
    if (bz_Joint_Find(lump, partner, &joint) && joint)
        bz_Joint_ClearAngularMode(lump, partner);
    ScheduleStep(lump);
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t ConstraintTorqueWeaknessNoTwistCallBack(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    auto *partner = static_cast<bzLump *>(b);
    // An angular mode that already reads 1 is treated as handled before.
    if (!lump || AlreadyBroken(lump) || bz_Joint_GetAngularMode(lump, partner) == 1)
        return BZ_JOINT_BREAK_ALREADY;
    bz_Joint_ClearAngularMode(lump, partner);
    if (const bzM34 *m = bz_Joint_BodyMatrix(lump))
    {
        const bzV3 y = m->row[1];
        bz_Joint_AddAngularAxis(lump, partner, &y);
    }
    // The lump's second weakness stays off until TorqueWeaknessStep turns it back on.
    bz_Joint_DisableSecondWeakness(lump, partner);
    ScheduleStep(lump);
    return BZ_JOINT_BREAK_HANDLED;
}

// The link code calls this after the physics step. The slot is cast back to the lump because the
// slot is the lump's first field, and every path returns 1.
int32_t TorqueWeaknessStep(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    // A lump holds its owner slot as its first field.
    auto *lump = reinterpret_cast<bzLump *>(object);
    if (!lump || AlreadyBroken(lump) || !bz_Mech_Body(lump))
        return 1;
    BZDJoint *joint = nullptr;
    bz_Joint_GetOrCreate(lump, nullptr, &joint);
    // A kind of 0x0012, for example, becomes 0x0312.
    if (joint)
        joint->kind = static_cast<uint16_t>((joint->kind & 0x00FF) | kAngularLocked);
    const bzV3 zero{};
    // The velocities are set through the controller, so the change counts as an attribute change
    // of the element.
    bz_DynCtl_SetAttribute(object, BZ_MECH_VELOCITY, &zero, 0, 0, nullptr);
    bz_DynCtl_SetAttribute(object, BZ_MECH_OMEGA, &zero, 0, 0, nullptr);
    bz_Joint_EnableSecondWeakness(lump, nullptr);
    return 1;
}

int32_t DampOnWeakness(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    if (BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr)
    {
        bz_Body_ClearContacts(body, 0);
        bz_Spring_CreatePointDamper(lump, static_cast<bzLump *>(b), nullptr, nullptr, 1.0f);
    }
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t DampSpinOnWeakness(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return BZ_JOINT_BREAK_HANDLED;
    bz_Body_ClearContacts(body, 0);
    const float spin = bz_V3_Length(&body->angularVelocity);
    // A spin of zero or one that is not finite makes no damper and avoids a division by zero. An
    // angular velocity of (0,3,4), for example, gives a spin of 5 and an axis of (0,0.6,0.8).
    if (spin > 0.0f && std::isfinite(spin))
    {
        const bzV3 axis{{{body->angularVelocity.x / spin, body->angularVelocity.y / spin,
                          body->angularVelocity.z / spin}}};
        bz_Spring_CreateAxisDamper(lump, static_cast<bzLump *>(b), &axis, 1.0f);
    }
    return BZ_JOINT_BREAK_HANDLED;
}

// The joint's state and limits are cleared at once, but the detach waits until after the next
// physics step.
int32_t ScheduleJointRelease(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    if (!lump || !bz_Mech_Body(lump))
        return BZ_JOINT_BREAK_HANDLED;
    bz_Joint_ClearState(lump, static_cast<bzLump *>(b));
    bz_Joint_RemoveAllLimits(lump, static_cast<bzLump *>(b));
    ScheduleStep(lump, gBreak.detach);
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t DetachFromParentStep(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    auto *lump = reinterpret_cast<bzLump *>(object);
    const BZDObject *body = bz_Mech_Body(lump);
    // The child is detached only if it still has a parent when the step runs.
    if (body && body->mech.parent)
        bz_Mech_DetachChild(lump);
    return 1;
}

// The links go first, then the parent, then the element. A lump without a body answers
// BZ_MECH_NOT_ELEMENT.
int32_t bz_Dyn_DetachAndDestroyObject(bzLump *lump)
{
    const BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (lump->dynamicsElement)
        bz_Dyn_DestroyElementLinks(SlotOf(lump));
    if (body->mech.parent)
        bz_Mech_DetachChild(lump);
    return bz_Mech_DestroyElement(lump, 1);
}

int32_t bz_JointBreak_Init()
{
    // A repeated Init keeps the tables it already has.
    if (!gBreak.step)
        gBreak.step = StepTable(TorqueWeaknessStep);
    if (!gBreak.detach)
        gBreak.detach = StepTable(DetachFromParentStep);
    // A table that cannot be made stops Init before any name is registered.
    if (!gBreak.step || !gBreak.detach)
        return BZ_ERROR_NO_MEMORY;
    int32_t status = 0;
    Register(ConstraintTorqueWeaknessCallBack, "ConstraintTorqueWeaknessCallBack", &status);
    Register(ConstraintTorqueWeaknessNoTwistCallBack, "ConstraintTorqueWeaknessNoTwistCallBack",
             &status);
    Register(ConstraintForceWeaknessCallBack, "ConstraintForceWeaknessCallBack", &status);
    Register(BreakJoint, "BreakJoint", &status);
    return status;
}

void bz_JointBreak_Shutdown()
{
    if (gBreak.step)
        bz_Dyn_DestroyHandlerTable(gBreak.step);
    if (gBreak.detach)
        bz_Dyn_DestroyHandlerTable(gBreak.detach);
    // The state is reset to nulls so that the next Init makes new tables.
    gBreak = JointBreakState{};
}
