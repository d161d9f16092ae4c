#include "dynamics/objects/JointBreak.h"

#include "core/Callback.h"
#include "core/Error.h"
#include "dynamics/objects/DynCore.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "dynamics/mechanics/Springs.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>

namespace
{
// The joint flag value of the world joint's low mode bit.
constexpr uint32_t kWorldLowBit = 4;
constexpr uint16_t kAngularLocked = 0x0300;

struct JointBreakState
{
    bzDynLinkHandlers *step;   // the deferred TorqueWeaknessStep
    bzDynLinkHandlers *detach; // the deferred DetachFromParentStep
    bzDynLinkHandlers *pin;    // the deferred PinWhenPastPlane, holding its plane
    bzDynReleaseTarget release;
};
JointBreakState gBreak;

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
// step, its data block filled from data.
void ScheduleStep(bzLump *lump, bzDynLinkHandlers *step = gBreak.step, const void *data = nullptr)
{
    bzDynLinkHandlers *after = bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS);
    if (step && after && lump->dynamicsElement)
    {
        const uint32_t force = 1; // runs whatever the lump's view flags
        bz_Dyn_AddLink(SlotOf(lump), after, step, 1, &force, data);
    }
}

// The deferred steps are action tables of their own, not bindings of the behaviour callback
// class: the pin step keeps its plane as the link's data, for which the class has no room (its
// data is the function pointer alone); the behaviour tables are freed first at shut-down, while
// a step scheduled here may still wait on the after-physics event; and a binding of the class
// takes a pool block for its function pointer (see the class's data).
bzDynLinkHandlers *StepTable(bzDynLinkCall call, uint32_t dataSize = 0)
{
    const bzDynLinkCallbacks callbacks = {nullptr, nullptr, call};
    return bz_Dyn_CreateHandlerTable(dataSize, &callbacks);
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool Applies(float threshold)
{
    return threshold > 0.0f && std::isfinite(threshold);
}

void SetLinearMode(BZDJoint *joint, uint8_t mode)
{
    joint->kind = static_cast<uint16_t>((joint->kind & 0xFF00) | mode);
}

// Pins A's world joint where A stands now: the world pivot is A's pivot carried into the world,
// so that pinning does not pull the body back to where the joint was made.
void PinHere(bzLump *lump)
{
    BZDJoint *joint = nullptr;
    if (!bz_Joint_GetOrCreate(lump, nullptr, &joint) || !joint)
        return;
    const bzV3 pivot = joint->childAnchor;
    bz_Joint_SetPivots(lump, nullptr, &pivot, nullptr);
    SetLinearMode(joint, BZ_JOINT_PINNED);
}

int32_t Release(bzLump *lump, bzLump *partner, bool unlink)
{
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return BZ_JOINT_BREAK_HANDLED;
    if (unlink && lump->dynamicsElement)
        bz_Dyn_DestroyElementLinks(SlotOf(lump));
    bz_Body_ReturnAllContacts(body);
    bz_Joint_ClearState(lump, partner);
    if (gBreak.release.tree && !bz_DynVolume_IsInTree(lump, gBreak.release.tree))
        bz_DynVolume_Create(gBreak.release.tree, lump, gBreak.release.testKind);
    body->mech.releaseState = 3;
    body->mech.releaseValue = gBreak.release.value;
    body->mech.released = 1;
    return BZ_JOINT_BREAK_HANDLED;
}

template <class F> void Register(F *function, const char *name, int32_t *status)
{
    if (*status == 0)
        *status = bz_RegisterNamedCallback(reinterpret_cast<bzCallbackFunction>(function), name);
}
} // namespace

int32_t BreakJoint(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body)
        return BZ_JOINT_BREAK_HANDLED;
    // A joint already broken answers 9 and is left alone, as every named handler answers, not
    // 11 as if it broke again: the physics reads 9 as nothing happened and 11 as a break that
    // rebuilds the body tree's rows (PhysSettings.h), which a joint broken once must not cause on
    // every later step its limit is still pushed past.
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
    // The body's simulated flag (0x800) is left as it is: the physics breaks joints only of the
    // bodies it steps, which carry it already, and setting it alone would claim a body linked
    // into its world's trees that is not.
    body->mech.broken = 1;
    bz_Joint_DropLimits(lump, nullptr); // with the mid mode bit (value 32) only the list goes
    if (bzDynElement *element = ElementOf(lump))
        element->flags |= BZ_DYN_ELEMENT_JOINT_BROKEN;
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t BreakJointOnLimit(void *a, void *b, bzPhysLimit *, float, float force)
{
    return BreakJoint(a, b, 0, force);
}

namespace
{
// A weakness handler called as a limit handler: the limit record flag 1, the force.
template <int32_t (*F)(void *, void *, int32_t, float)>
int32_t OnLimit(void *a, void *b, bzPhysLimit *, float, float force)
{
    return F(a, b, 1, force);
}

struct LimitHandler
{
    const char *name;
    bzJointLimitHandler handler;
};
const LimitHandler kLimitHandlers[] = {
    {"ConstraintTorqueWeaknessCallBack", OnLimit<ConstraintTorqueWeaknessCallBack>},
    {"ConstraintTorqueWeaknessNoTwistCallBack", OnLimit<ConstraintTorqueWeaknessNoTwistCallBack>},
    {"ConstraintForceWeaknessCallBack", OnLimit<ConstraintForceWeaknessCallBack>},
    {"BreakJoint", BreakJointOnLimit},
};
} // namespace

bzJointLimitHandler bz_JointBreak_FindLimitHandler(const char *name)
{
    for (const LimitHandler &h : kLimitHandlers)
        if (name && std::strcmp(name, h.name) == 0)
            return h.handler;
    return nullptr;
}

const char *bz_JointBreak_LimitHandlerName(bzJointLimitHandler handler)
{
    for (const LimitHandler &h : kLimitHandlers)
        if (handler && handler == h.handler)
            return h.name;
    return nullptr;
}

int32_t ConstraintForceWeaknessCallBack(void *a, void *b, int32_t limit, float magnitude)
{
    return BreakJoint(a, b, limit, magnitude);
}

int32_t ConstraintTorqueWeaknessCallBack(void *a, void *b, int32_t, float)
{
    auto *lump = static_cast<bzLump *>(a);
    auto *partner = static_cast<bzLump *>(b);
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
    if (!lump || AlreadyBroken(lump) || bz_Joint_GetAngularMode(lump, partner) == 1)
        return BZ_JOINT_BREAK_ALREADY;
    bz_Joint_ClearAngularMode(lump, partner);
    if (const bzM34 *m = bz_Joint_BodyMatrix(lump))
    {
        const bzV3 y = m->row[1];
        bz_Joint_AddAngularAxis(lump, partner, &y);
    }
    bz_Joint_DisableSecondWeakness(lump, partner);
    ScheduleStep(lump);
    return BZ_JOINT_BREAK_HANDLED;
}

int32_t TorqueWeaknessStep(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    // A lump holds its owner slot as its first field.
    auto *lump = reinterpret_cast<bzLump *>(object);
    if (!lump || AlreadyBroken(lump) || !bz_Mech_Body(lump))
        return 1;
    BZDJoint *joint = nullptr;
    bz_Joint_GetOrCreate(lump, nullptr, &joint);
    if (joint)
        joint->kind = static_cast<uint16_t>((joint->kind & 0x00FF) | kAngularLocked);
    const bzV3 zero{};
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
        // The contacts go back and no more: the damper softens the motion, it does not stop it.
        bz_Body_ReturnAllContacts(body);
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
    bz_Body_ReturnAllContacts(body); // the spin stays for the damper to find
    const float spin = bz_V3_Length(&body->angularVelocity);
    if (spin > 0.0f && std::isfinite(spin))
    {
        const bzV3 axis{{{body->angularVelocity.x / spin, body->angularVelocity.y / spin,
                          body->angularVelocity.z / spin}}};
        bz_Spring_CreateAxisDamper(lump, static_cast<bzLump *>(b), &axis, 1.0f);
    }
    return BZ_JOINT_BREAK_HANDLED;
}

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
    BZDObject *body = bz_Mech_Body(lump);
    if (body && body->mech.parent)
    {
        bz_Mech_DetachChild(lump);
        body->mechanicsFlags |= BZ_MECH_RESHAPED;
    }
    return 1;
}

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

void bz_JointBreak_SetReleaseTarget(const bzDynReleaseTarget *target)
{
    gBreak.release = target ? *target : bzDynReleaseTarget{};
}

int32_t ReleaseJointToVolume(void *a, void *b, int32_t, float)
{
    return Release(static_cast<bzLump *>(a), static_cast<bzLump *>(b), false);
}

int32_t ReleaseJointToVolumeUnlinked(void *a, void *b, int32_t, float)
{
    return Release(static_cast<bzLump *>(a), static_cast<bzLump *>(b), true);
}

bzDynStatus bz_Dyn_CreateBreakableJoint(bzLump *a, bzLump *b, const bzV3 *pivotA,
                                        const bzV3 *pivotB, float firstThreshold,
                                        float secondThreshold, float degrees)
{
    if (!a || !bz_Mech_Body(a))
        return BZ_MECH_NOT_ELEMENT;
    if (!std::isfinite(degrees))
        return BZ_ERROR_INVALID_PARAMETER;
    bzDynStatus status = bz_Joint_SetPivots(a, b, pivotA, pivotB);
    if (status != BZ_DYN_OK)
        return status;
    // The world joint is the one locked, whatever the partner: it is the joint the cone's
    // handler breaks (BreakJoint lets A's world joint go). With a partner it gets A's pivot
    // where A stands first, so that locking it holds A in place instead of pulling A's origin
    // onto the world's.
    if (b && (status = bz_Joint_SetPivots(a, nullptr, pivotA, nullptr)) != BZ_DYN_OK)
        return status;
    BZDJoint *joint = nullptr;
    if (!bz_Joint_GetOrCreate(a, nullptr, &joint) || !joint)
        return BZ_ERROR_NO_MEMORY;
    joint->kind = static_cast<uint16_t>(BZ_JOINT_PINNED << 8 | BZ_JOINT_PINNED);
    bz_Joint_SetSecondWeakness(a, b, secondThreshold, nullptr);
    bz_Joint_SetFirstWeakness(a, b, firstThreshold, nullptr);
    const bzV3 up{{{0.0f, 1.0f, 0.0f}}};
    bzJointLimit *cone = bz_Joint_AddConeLimit(a, b, &up, &up, std::cos(degrees * 0.017453292f));
    if (!cone)
        return BZ_ERROR_NO_MEMORY;
    cone->weakness = BreakJointOnLimit;
    // The cone breaks the joint when it pushes harder than the second (angular) threshold, the
    // one the weakness record keeps for limit rows; left at 0 it would break at the first push.
    cone->threshold = secondThreshold;
    return BZ_DYN_OK;
}

int32_t PinWhenPastPlane(bzDynSlot *object, bzDynLinkHandlers *, bzDynLinkHandlers *, void *data)
{
    auto *lump = reinterpret_cast<bzLump *>(object);
    BZDObject *body = lump ? bz_Mech_Body(lump) : nullptr;
    if (!body || !data)
        return 1;
    bzPlane plane;
    std::memcpy(&plane, data, sizeof plane);
    if (!bz_DynObject_PointOnPositiveSide(lump, &plane))
        return 0;
    bz_Body_ClearContacts(body, 0);
    PinHere(lump);
    bz_Dyn_DestroyElementLinks(object); // this link too: the walk steps past it
    return 1;
}

bzDynStatus bz_Dyn_PinAfterImpulse(bzLump *a, const bzV3 *direction, float scale,
                                   const bzPlane *plane, const bzDynPinWeakness *weakness)
{
    BZDObject *body = a ? bz_Mech_Body(a) : nullptr;
    if (!body || !a->dynamicsElement)
        return BZ_MECH_NOT_ELEMENT;
    if (!direction || !Finite(*direction) || bz_V3_IsZero(direction) || !std::isfinite(scale) ||
        !plane || !Finite(plane->n) || !std::isfinite(plane->d))
        return BZ_ERROR_INVALID_PARAMETER;
    bz_Dyn_DestroyElementLinks(SlotOf(a));
    bz_Body_ReturnAllContacts(body);
    BZDJoint *joint = nullptr;
    if (!bz_Joint_GetOrCreate(a, nullptr, &joint) || !joint)
        return BZ_ERROR_NO_MEMORY;
    bz_Joint_LockRotation(a, nullptr);
    // The joint's directions are A's own.
    bzV3 along = *direction;
    if (const bzM34 *m = bz_Joint_BodyMatrix(a))
        bz_M34_InverseRotateV3Into(m, &along, direction);
    bz_Joint_SetAxisDirection(&along, a, nullptr);
    if (weakness && Applies(weakness->second))
        bz_Joint_SetSecondWeakness(
            a, nullptr, weakness->second,
            reinterpret_cast<bzCallbackFunction>(ReleaseJointToVolumeUnlinked));
    if (weakness && Applies(weakness->first))
        bz_Joint_SetFirstWeakness(a, nullptr, weakness->first,
                                  reinterpret_cast<bzCallbackFunction>(DampOnWeakness));
    if (bz_DynObject_PointOnPositiveSide(a, plane))
    {
        PinHere(a);
        return BZ_DYN_OK;
    }
    const bzV3 push{{{direction->x * scale, direction->y * scale, direction->z * scale}}};
    const bzV3 at = body->startTransform.row[3];
    bz_Body_AddContactWake(body, &push, &at, 0.0f, 0);
    ScheduleStep(a, gBreak.pin, plane); // the link keeps the plane
    return BZ_DYN_OK;
}

bzDynStatus bz_Dyn_PinWithSpin(bzLump *a, const bzV3 *axis, float rate,
                               const bzDynPinWeakness *weakness)
{
    BZDObject *body = a ? bz_Mech_Body(a) : nullptr;
    if (!body)
        return BZ_MECH_NOT_ELEMENT;
    if (!axis || !Finite(*axis) || bz_V3_IsZero(axis) || !std::isfinite(rate))
        return BZ_ERROR_INVALID_PARAMETER;
    BZDJoint *joint = nullptr;
    if (!bz_Joint_GetOrCreate(a, nullptr, &joint) || !joint)
        return BZ_ERROR_NO_MEMORY;
    SetLinearMode(joint, BZ_JOINT_PINNED);
    const bzDynStatus status = bz_Joint_SetHingeFrame(a, nullptr, axis, nullptr);
    if (status != BZ_DYN_OK)
        return status;
    if (weakness && Applies(weakness->first))
        bz_Joint_SetFirstWeakness(a, nullptr, weakness->first, nullptr);
    if (weakness && Applies(weakness->second))
        bz_Joint_SetSecondWeakness(a, nullptr, weakness->second, nullptr);
    // The body's angular velocity is held in its own frame, where the hinge axis is given. The
    // spin is rate turns a second about the axis whatever the axis's length: the axis gives the
    // hinge its direction only, so it is taken as a unit direction here too (a unit axis gives
    // rate x 6.2831855 x axis).
    const float turn = rate * 6.2831855f / bz_V3_Length(axis);
    const bzV3 spin{{{axis->x * turn, axis->y * turn, axis->z * turn}}};
    return bz_Body_AddSetAngularVelocityContact(body, &spin, 0.0f, 0)
               ? BZ_DYN_OK
               : bzDynStatus{BZ_ERROR_NO_MEMORY};
}

int32_t bz_JointBreak_Init()
{
    if (!gBreak.step)
        gBreak.step = StepTable(TorqueWeaknessStep);
    if (!gBreak.detach)
        gBreak.detach = StepTable(DetachFromParentStep);
    if (!gBreak.pin)
        gBreak.pin = StepTable(PinWhenPastPlane, sizeof(bzPlane));
    if (!gBreak.step || !gBreak.detach || !gBreak.pin)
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
    if (gBreak.pin)
        bz_Dyn_DestroyHandlerTable(gBreak.pin);
    gBreak = JointBreakState{};
}
