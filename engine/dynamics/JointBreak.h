// The joint-weakness handlers that dynamics descriptions name: the physics calls a joint's
// weakness handler with (owner A, owner B or null for the world, 1 for the angular record,
// magnitude), the owners being the bodies' lumps. Each answers 9 when A's joint is already
// broken (or, for the no-twist handler, its rotation is already held by one axis), else 11.
// The dynamics start-up registers them under their names and makes the table of the deferred
// step that the two torque handlers schedule on lump A after the physics step.
#pragma once

#include "dynamics/DynLink.h"

#include <cstdint>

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
int32_t bz_Dyn_DetachAndDestroyObject(struct bzLump *lump);

// Start-up: the deferred steps' tables and the four names (the two torque handlers, the force
// handler, BreakJoint). 0, or the first failure (14 when a table cannot be had).
int32_t bz_JointBreak_Init();
void bz_JointBreak_Shutdown();
