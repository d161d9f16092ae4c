// Joints: the ties between the body (BZDObject) of one lump, lump A, and a partner, lump B: its
// parent body, one other body, or the world (a null B). A body carries at most three joints,
// one per slot of its body: the parent joint, the world joint and the cross joint (to its one
// cross partner). The joint code builds and edits the records; the physics step reads them
// every step and enforces them (physics/JointRows.h, JointMotion.h, JointLimits.h,
// JointWeakness.h).
//
// The records are the physics' (physics/Joint.h, physics/JointLimits.h), whose field order
// follows the joint's. The joint's names of their fields:
//   BZDJoint:  linear and angular mode = kind (low and high byte, one 16-bit state word);
//              pivot in A = childAnchor, pivot in B = parentAnchor (world space for a world
//              joint); constrained directions = linearAxis[0..1]; constrained axes =
//              angularAxis[0..1]; hinge axis in B = parentHingeAxis; free direction (A's
//              frame) = childHingeAxis.
//   bzJointLimit (bzPhysLimit): first and second value = value1, value2; limit handler =
//              weakness; first and second vector = vectors[0..1]; the float the text format
//              keeps = threshold (the physics' force threshold of the handler); third and
//              fourth vector = secondaryAxes[0..1].
//   bzJointWeakness (bzPhysJointWeakness): the first weakness is the linear (force) one
//              (linearThreshold, linear, linearName, linearVector), the second the angular
//              (limit, torque) one (angularThreshold, angular, savedAngular, angularName,
//              angularVector).
// Joints are child blocks of their body, limits and weakness records child blocks of their
// joint, taken from the two joint pools (bz_Joint_InitPools, at dynamics start-up).
//
// Operations name lump A and lump B; vectors may be null where a comment says so. Those that
// need a body's matrix read its dynamics matrix through the controller; lump A must be a
// mechanics element, and B too unless it is null. A lump that is not answers
// BZ_MECH_NOT_ELEMENT (160), or a null record.
#pragma once

#include "core/Callback.h"
#include "dynamics/controller/DynController.h"
#include "maths/Types.h"
#include "physics/Physics.h"

#include <cstdint>

struct bzLump;
struct BZDObject;

typedef bzPhysLimit bzJointLimit;
typedef bzPhysJointWeakness bzJointWeakness;

// Joint modes.
enum : uint8_t
{
    BZ_JOINT_FREE = 0,
    BZ_JOINT_PINNED = 3,     // linear: the two pivots coincide; angular: locked
    BZ_JOINT_CYLINDRICAL = 4 // angular, with linear mode 2
};
// Answers of bz_Joint_GetOrCreate.
enum : int32_t
{
    BZ_JOINT_PARENT = 1,
    BZ_JOINT_CROSS = 2,
    BZ_JOINT_WORLD = 3,
};

// The dynamics matrix of a lump through the controller, brought up to date; the identity for
// the world (null); null for a lump without an element.
const bzM34 *bz_Joint_BodyMatrix(bzLump *lump);

// The joint pools (limits: 32 a block; weakness records: 24 a block). 0, or 14.
int32_t bz_Joint_InitPools();
void bz_Joint_FreePools();
// 1 while both pools are there.
int32_t bz_Joint_PoolsUp();

// The joint of the pair: 1 with the joint, or 0 with null (also when B is neither the parent
// nor the recorded cross partner).
int32_t bz_Joint_Find(bzLump *a, bzLump *b, BZDJoint **out);
// The joint of the pair, made when missing: 1 parent, 2 cross, 3 world, 0 with null when A has
// no body or no record can be had. Every B other than the parent gets the single cross joint
// (a new one records B as the cross partner; an existing one is returned whatever its partner).
// A new world joint takes A's translation as the world anchor.
int32_t bz_Joint_GetOrCreate(bzLump *a, bzLump *b, BZDJoint **out);
// A's world joint (world set) or its joint to its parent, made when missing; null without a
// body or a record. The joint to the parent is made also while A hangs under no parent (a
// description read before the body is placed): the attach (bz_Mech_AttachChild) and a pool's
// activation under the parent (DynPools.h, the template's joint) keep it as the joint they give.
BZDJoint *bz_Joint_RecordOf(bzLump *a, int32_t world);
// The same operations on a joint record: a limit of no kind at the head of its list (null when
// none can be had), all its limits removed (0, or the first removal's failure; 29 for null),
// its weakness record (made when missing; null when none can be had) and the record freed.
bzJointLimit *bz_Joint_AddLimitTo(BZDJoint *joint);
bzDynStatus bz_Joint_RemoveLimitsOf(BZDJoint *joint);
bzJointWeakness *bz_Joint_WeaknessOf(BZDJoint *joint);
void bz_Joint_DropWeaknessOf(BZDJoint *joint);
int32_t bz_Joint_IsParentJoint(bzLump *a);
int32_t bz_Joint_IsWorldJoint(bzLump *a);
int32_t bz_Joint_IsCrossJoint(bzLump *a);
// One bit of the body's joint flag word by partner kind (parent, world, cross): low bits 1-3,
// mid bits 4-6, high bits 7-9.
int32_t bz_Joint_TestModeBitLow(bzLump *a, bzLump *b);
int32_t bz_Joint_TestModeBitMid(bzLump *a, bzLump *b);
int32_t bz_Joint_TestModeBitHigh(bzLump *a, bzLump *b);
int32_t bz_Joint_ClearOutput(uint32_t *out);
bzDynStatus bz_Joint_ClearState(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_ClearLinearMode(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_ClearAngularMode(bzLump *a, bzLump *b);
// The mode byte; 0 when the pair has no joint.
int32_t bz_Joint_GetLinearMode(bzLump *a, bzLump *b);
int32_t bz_Joint_GetAngularMode(bzLump *a, bzLump *b);

// Shaping (each makes the pair's joint when missing). Pivots may be null: a missing one is the
// other carried through world space, both missing: A's origin. A pinned joint moves A onto B's
// pivot; with a partner body A takes over B's rigid motion.
bzDynStatus bz_Joint_SetPivots(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB);
bzDynStatus bz_Joint_GetPivots(bzLump *a, bzLump *b, bzV3 *pivotA, bzV3 *pivotB);
bzDynStatus bz_Joint_PinPoint(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_PinAtPivots(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB);
// One more constrained direction (A's frame): 0 -> 1 -> 2 (free direction first x second) -> 3.
bzDynStatus bz_Joint_AddLinearAxis(bzLump *a, bzLump *b, const bzV3 *direction);
// One more constrained axis: 0 -> 1 -> 2 (hinge) -> locked.
bzDynStatus bz_Joint_AddAngularAxis(bzLump *a, bzLump *b, const bzV3 *axis);
// The plane's normal as a constrained direction; B's pivot (the world anchor for the world)
// moved onto the plane.
bzDynStatus bz_Joint_AddPlane(bzLump *a, bzLump *b, const bzPlane *plane);
// A slider along the direction: linear mode 2, free direction the negated unit direction.
bzDynStatus bz_Joint_SetAxisDirection(const bzV3 *direction, bzLump *a, bzLump *b);
// A hinge (angular mode 2) about the axis (one of the two may be null).
bzDynStatus bz_Joint_SetHingeFrame(bzLump *a, bzLump *b, const bzV3 *axisA, const bzV3 *axisB);
// Angular mode 3; with a partner body A's pose relative to B goes to A's local-to-parent
// attribute.
bzDynStatus bz_Joint_LockRotation(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_Weld(bzLump *a, bzLump *b);

// Limits, each put at the head of the pair's joint's list (made when missing); the limit, or
// null. A cone needs at least one of its axes; a twist's missing axes are derived.
bzJointLimit *bz_Joint_AddConeLimit(bzLump *a, bzLump *b, const bzV3 *axisA, const bzV3 *axisB,
                                    float cosine);
bzJointLimit *bz_Joint_Create(bzLump *a, bzLump *b, const bzV3 *primaryA, const bzV3 *secondaryA,
                              const bzV3 *primaryB, const bzV3 *secondaryB, float degrees);
bzJointLimit *bz_Joint_AddRangeLimit(bzLump *a, bzLump *b, const bzV3 *axis, float minimum,
                                     float maximum);
bzJointLimit *bz_Joint_AddPlaneLimit(bzLump *a, bzLump *b, const bzPlane *plane);
bzJointLimit *bz_Joint_AddCentredRange(bzLump *a, bzLump *b, const bzV3 *axis, float centre,
                                       float halfWidth);
bzJointLimit *bz_Joint_AddDistanceLimit(bzLump *a, bzLump *b, const bzV3 *pointA,
                                        const bzV3 *pointB, float radius);
bzJointLimit *bz_Joint_AddBareLimit(bzLump *a, bzLump *b);
int32_t bz_Joint_FillRangeLimit(bzJointLimit *limit, const bzV3 *axis, float minimum,
                                float maximum);
// Unlinks, marks (kind -1) and frees the limit. A limit that is not in its joint's list is
// reported ("dynamics Limits", "Unable to remove limit"), kept, and answers 29.
bzDynStatus bz_Joint_RemoveLimit(bzJointLimit *limit);
bzDynStatus bz_Joint_RemoveAllLimits(bzLump *a, bzLump *b);
// With the pair's mid mode bit set only empties the list; else bz_Joint_RemoveAllLimits.
bzDynStatus bz_Joint_DropLimits(bzLump *a, bzLump *b);

// Whole joints. Angles in degrees.
// A ball joint with angular range limits: half-space cones about the primary axis in B turned
// by (minimum + 90) about n = primaryB x secondaryB (and back when the range is below 180),
// then the same about the secondary axis in B.
bzDynStatus bz_Joint_CreateFromFrames(bzLump *a, bzLump *b, const bzV3 *pivotA,
                                      const bzV3 *primaryA, const bzV3 *secondaryA,
                                      const bzV3 *pivotB, const bzV3 *secondaryB,
                                      const bzV3 *primaryB, float firstMinimum, float firstMaximum,
                                      float secondMinimum, float secondMaximum);
// A ball joint with a hinge frame and one cone limit.
bzDynStatus bz_Joint_CreateConeLimited(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *pivotB,
                                       const bzV3 *hingeB, const bzV3 *hingeA, const bzV3 *coneA,
                                       const bzV3 *coneB, float degrees);
// bz_Joint_CreateFromFrames with the frame arguments, then bz_Joint_Create with the twist's own
// axes (primary in A, secondary in A, primary in B, secondary in B) and angle.
bzDynStatus bz_Joint_CreateWithTwist(bzLump *a, bzLump *b, const bzV3 *pivotA, const bzV3 *primaryA,
                                     const bzV3 *secondaryA, const bzV3 *pivotB,
                                     const bzV3 *secondaryB, const bzV3 *primaryB,
                                     float firstMinimum, float firstMaximum, float secondMinimum,
                                     float secondMaximum, const bzV3 *twistPrimaryA,
                                     const bzV3 *twistSecondaryA, const bzV3 *twistPrimaryB,
                                     const bzV3 *twistSecondaryB, float twist);
bzDynStatus bz_Joint_MakeWeld(bzLump *a, bzLump *b);
// A slider along the direction from -backward to +forward, no turning.
bzDynStatus bz_Joint_MakeSlider(const bzV3 *direction, bzLump *a, bzLump *b, float forward,
                                float backward);
// Slides along and turns about the direction (state word 0x402).
bzDynStatus bz_Joint_MakeCylinder(const bzV3 *direction, bzLump *a, bzLump *b, const bzV3 *pivotA,
                                  const bzV3 *pivotB, const bzV3 *hingeB);
// Frees the pair's joint with its limits and weakness and clears its slot.
bzDynStatus bz_Joint_Remove(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_Destroy(bzLump *a, bzLump *b);
// Every joint of A's body: all their limits first, then the three joints. 160 without a body,
// or the first limit's failure, with the three joints still on the body.
bzDynStatus bz_Joint_FreeAll(bzLump *a);
// Every element of the enabled worlds whose cross partner is the lump's body loses its cross
// joint (the lump's body is going).
void bz_Joint_ForgetPartner(bzLump *lump);
// The target gets copies of the source's world and parent joints, limits in order and weakness.
// 0; 14 when a record cannot be had (the copies made so far stay).
bzDynStatus bz_Joint_CopyAll(BZDObject *source, BZDObject *target);
// Copies of the source joint's limits, whole and in order, put after the target joint's own:
// each a child block of the target, its owning joint the target, the list ended with null.
// 0; 14 when a record cannot be had (the copies made so far stay); 29 for a null or the same
// joint.
bzDynStatus bz_Joint_CopyLimits(const BZDJoint *from, BZDJoint *to);
// The source joint's weakness record copied whole into the target's (made when missing); 0
// when the source has none; 14 when the record cannot be had; 29 for a null or the same joint.
bzDynStatus bz_Joint_CopyWeakness(const BZDJoint *from, BZDJoint *to);

// Hands A's body to the physics' chain preparation: the chain it hangs in is placed on its
// joints from the top down. 0, or 160 for a lump without a body.
bzDynStatus bz_Joint_PrepareChain(bzLump *a);

// Weakness. The record is made on first use; setting both handlers to null frees it.
bzJointWeakness *bz_Joint_GetWeakness(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_SetFirstWeakness(bzLump *a, bzLump *b, float threshold,
                                      bzCallbackFunction handler);
bzDynStatus bz_Joint_SetSecondWeakness(bzLump *a, bzLump *b, float threshold,
                                       bzCallbackFunction handler);
// 1 with the outputs filled (either may be null); 0 with a null handler and threshold 0.
int32_t bz_Joint_GetFirstWeakness(bzLump *a, bzLump *b, float *threshold,
                                  bzCallbackFunction *handler);
int32_t bz_Joint_GetSecondWeakness(bzLump *a, bzLump *b, float *threshold,
                                   bzCallbackFunction *handler);
// Switches the second handler off (kept in the saved slot) and on again. Switching it off twice
// saves the cleared slot: a later switch on has nothing to restore.
bzDynStatus bz_Joint_DisableSecondWeakness(bzLump *a, bzLump *b);
bzDynStatus bz_Joint_EnableSecondWeakness(bzLump *a, bzLump *b);
