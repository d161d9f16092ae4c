// The physics step: advances every body of one dynamics world by one time step. It prepares
// the bodies, sorts the world's list for the broad phase, settles fast spins, then solves each
// awake tree of jointed bodies in repeated gather-and-solve iterations (world contacts, body
// contacts, joint rows, limits), breaks joints whose weakness threshold is passed, runs the
// friction pass and puts quiet rings to sleep.
//
// Contacts come from the collision provider, a record of call backs installed by the layer that
// owns the world and object collision. Without one (or with an empty slot) no contact is found.
//
// Nothing here takes memory from the system heap: rows live in fixed buffers and tree records
// in the physics work area (physics/body/PhysMemory.h), whose top the step resets at its end. When
// no work area is held the step reserves the frame blocks itself and gives them back at its end.
#pragma once

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/step/StepTypes.h"

#include <cstdint>

// Advances the bodies of the list at *worldHead (chained by their next-sibling links) by one
// time step (bzgPhysSettings.timeStep). The list is re-sorted by x, so *worldHead may change.
// callBack may be null. Returns 0.
int32_t bz_Phys_Step(BZDObject **worldHead, bzPhysStepCallBack *callBack);

// Adds a body that the dynamics layer creates while a step runs: it is prepared, linked on the
// step list, stamped (with its parent chain) for gathering in the current iteration, put at its
// place in the x-sorted world list and, while a wake is in progress and its mode word is 0,
// pushed on the deferred-wake list. Outside a step nothing happens.
void bz_Phys_AddBody(BZDObject *body);

// Sorts the list at *head (chained by next-sibling links) by the x of each body's start-of-step
// translation: an insertion sort scanning back from the sorted tail, so that bodies with equal
// keys keep their order; the previous links (rootList) are rebuilt, the first body's null.
void PhysBody_SortList(BZDObject **head);

// For the step call back: sums the published solved values at the given indices; when the sum
// exceeds the limit, sets the force scale to limit / sum, asks the step to scale the solve and
// returns 1; otherwise returns 0. Outside a call back (nothing published) it returns 0.
int32_t SumIndexedScale(float limit, const int32_t *indices, int32_t count);

// How many tree solves of the last step (of the running one, while it runs) found no answer
// within the force solver's iterations and went on with its last forces.
int32_t bz_Phys_SolveFailures();

// The most iterations of one tree in a step.
constexpr int32_t BZ_PHYS_MAX_ITERATIONS = 50;

// Small operations of the step that the rest of the system does not call; they are kept with
// the step they belong to (the stuck-tree fallback marks the bodies of its rows itself). Others
// of their kind are not kept: the body has no attached list with handler words to search or
// unlink, a record's two words and a body's vector fields are set and read in place, the world
// list is re-linked by PhysBody_SortList and bz_Phys_AddBody, and nothing calls a stub that
// returns 0.
//
// Sets the linear velocity of the body and all its descendants to velocity (zero when null),
// with the body-frame copies, and zeroes their angular velocities.
void bz_Phys_SetTreeVelocity(BZDObject *body, const bzV3 *velocity);
// 1 when the body is busy or belongs to the tree being solved (the same nonzero solve group as
// the current root), else 0.
int32_t bz_Phys_IsBusyOrSolving(const BZDObject *body);
// Marks the body and its descendants stuck: stuck byte set, BZ_PHYS_YIELDED and
// BZ_PHYS_YIELD_MARK set.
void bz_Phys_MarkSubtreeStuck(BZDObject *body);
