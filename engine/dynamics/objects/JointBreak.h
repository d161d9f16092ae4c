// The joint-weakness handlers that dynamics descriptions name: the physics calls a joint's
// weakness handler with (owner A, owner B or null for the world, 1 for the angular record,
// magnitude), the owners being the bodies' lumps. Each answers 9 when A's joint is already
// broken (or, for the no-twist handler, its rotation is already held by one axis), else 11.
// The dynamics start-up registers them under their names and makes the table of the deferred
// step that the two torque handlers schedule on lump A after the physics step.
#pragma once

#include "dynamics/controller/DynLink.h"
#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzPhysLimit;
struct bzDynVolumeTree;

enum : int32_t
{
    BZ_JOINT_BREAK_ALREADY = 9,
    BZ_JOINT_BREAK_HANDLED = 11,
};

// Breaks A's world joint: with B null and the world joint's low mode bit (value 4 of the joint
// flags) only forgets the world joint and clears that bit; otherwise frees both modes, marks
// the body breaking, removes the world joint's limits (with the mid mode bit, value 32, only
// empties its list) and marks A's element broken.
int32_t BreakJoint(void *a, void *b, int32_t limit, float magnitude);
int32_t ConstraintForceWeaknessCallBack(void *a, void *b, int32_t limit, float magnitude);
// Frees the pair's rotation and schedules TorqueWeaknessStep on A.
int32_t ConstraintTorqueWeaknessCallBack(void *a, void *b, int32_t limit, float magnitude);
// As above, keeping one constrained axis along the y row of A's matrix and switching the
// second weakness handler off until the step.
int32_t ConstraintTorqueWeaknessNoTwistCallBack(void *a, void *b, int32_t limit, float magnitude);
// The deferred step: locks the world joint's rotation (angular mode 3), stops the body and
// switches its second weakness handler on again; 1 (done).
int32_t TorqueWeaknessStep(bzDynSlot *object, bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
                           void *data);

// Weakness handlers that soften instead of breaking: the body's contacts go back to the physics
// and a damper joins the pair, on their points (coefficient 1) or along the body's spin axis
// (coefficient 1; a body without spin gets none). 11, or 11 with nothing done without a body.
int32_t DampOnWeakness(void *a, void *b, int32_t limit, float magnitude);
int32_t DampSpinOnWeakness(void *a, void *b, int32_t limit, float magnitude);
// Lets the pair's joint go (state cleared, limits removed) and detaches A from its parent after
// the next physics step (DetachFromParentStep); 11.
int32_t ScheduleJointRelease(void *a, void *b, int32_t limit, float magnitude);
// The deferred step: detaches the object from its parent element when it has one; 1 (done).
int32_t DetachFromParentStep(bzDynSlot *object, bzDynLinkHandlers *action,
                             bzDynLinkHandlers *trigger, void *data);
// Removes the lump's dynamics links, detaches it from its parent and destroys its body and
// element; 160 without a body.
int32_t bz_Dyn_DetachAndDestroyObject(bzLump *lump);

// BreakJoint in the limit handler's form (owner A, owner B or null, limit, threshold, force),
// for a limit whose handler breaks the joint: 11 (broken, the rows rebuilt), or 9 when A's
// joint is already broken.
int32_t BreakJointOnLimit(void *a, void *b, bzPhysLimit *limit, float threshold, float force);

// The named handlers in the limit handler's form, for a "[DYNAMICS]" limit that names one: the
// handler of the name (null for another name), and the name of such a handler (null for
// another function).
typedef int32_t (*bzJointLimitHandler)(void *a, void *b, bzPhysLimit *limit, float threshold,
                                       float force);
bzJointLimitHandler bz_JointBreak_FindLimitHandler(const char *name);
const char *bz_JointBreak_LimitHandlerName(bzJointLimitHandler handler);

// Where a joint let go to a volume puts its body: the volume tree it is linked to (null: none),
// with the link's test kind, and the value the body takes over as its release value.
struct bzDynReleaseTarget
{
    bzDynVolumeTree *tree;
    uint32_t value;
    int32_t testKind;
};
void bz_JointBreak_SetReleaseTarget(const bzDynReleaseTarget *target);
// Weakness handler: the body's contacts go back, the pair's joint is freed (both modes), the
// body is linked to the release target's volume tree and takes release state 3, the target's
// value and the released flag 1; 11. The twin first removes the lump's dynamics links.
int32_t ReleaseJointToVolume(void *a, void *b, int32_t limit, float magnitude);
int32_t ReleaseJointToVolumeUnlinked(void *a, void *b, int32_t limit, float magnitude);

// On A's pair with B (null: the world): the pivots; A's world joint's two modes locked (3);
// on the pair the two weakness thresholds kept without handlers, and a cone about (0, 1, 0) of the
// given half angle in degrees whose handler breaks the joint (BreakJointOnLimit). 0, 160 for
// a lump without a body, 29 for a cone that cannot be made (angle not finite).
bzDynStatus bz_Dyn_CreateBreakableJoint(bzLump *a, bzLump *b, const bzV3 *pivotA,
                                        const bzV3 *pivotB, float firstThreshold,
                                        float secondThreshold, float degrees);

// Optional weakness thresholds of the pin operations: a threshold is applied when it is
// positive and finite.
struct bzDynPinWeakness
{
    float first;  // linear (force)
    float second; // angular (torque)
};
// Drops A's dynamics links and returns its contacts, locks its world joint's rotation and lets
// it slide along the direction only; the thresholds given get ReleaseJointToVolumeUnlinked
// (second) and DampOnWeakness (first). When A lies on or in front of the plane the joint is
// pinned at once; otherwise A is pushed (scale x direction, until pinned) and
// PinWhenPastPlane, holding the plane, pins it once A has passed the plane. 0, 160 for a lump
// without a body, 29 for a direction that is zero or not finite.
bzDynStatus bz_Dyn_PinAfterImpulse(bzLump *a, const bzV3 *direction, float scale,
                                   const bzPlane *plane, const bzDynPinWeakness *weakness);
// The deferred step: 0 (waits) while the lump lies behind the plane held in data; then its
// contacts are cleared, its links dropped and its world joint pinned (linear mode 3); 1.
int32_t PinWhenPastPlane(bzDynSlot *object, bzDynLinkHandlers *action, bzDynLinkHandlers *trigger,
                         void *data);
// Pins A's world joint, makes it a hinge about the axis (A's frame), applies the thresholds
// given (no handlers) and spins the body about the axis at rate turns a second (a standing
// angular velocity contact). 0, 160 for a lump without a body, 29 for a zero or non-finite
// axis or rate.
bzDynStatus bz_Dyn_PinWithSpin(bzLump *a, const bzV3 *axis, float rate,
                               const bzDynPinWeakness *weakness);

// Start-up: the deferred steps' tables and the four names (the two torque handlers, the force
// handler, BreakJoint). 0, or the first failure (14 when a table cannot be had).
int32_t bz_JointBreak_Init();
void bz_JointBreak_Shutdown();
