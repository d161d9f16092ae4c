// The tree step record of a jointed body tree for one physics step: its joint rows are built,
// factored and solved, the weakness of breakable joints is checked on the solved impulses, and
// the tree is moved over the step. Records and rows come from the physics work area.
#pragma once

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintRow.h"

#include <cstdint>

struct bzPhysStepState;

// Builds the root's tree step record for time (the time step, or -1.0 to rebuild without
// solving; 0 builds and factors without solving or moving). When the root has no record or its
// state is negative the joint rows are counted: with none the record is cleared and, for a
// positive time, the tree is moved over it; with rows, the record and the rows are taken from
// the work area, filled, factored and, for a positive time, solved and applied with the
// weakness of the tree's joints checked (a joint that breaks has its tree rebuilt once with
// -1.0), the extra solve of BZ_PHYS_EXTRA_SOLVE run and the tree moved. An existing record is
// refreshed in place (rows and factor again, then solved and moved likewise). When the work
// area is exhausted (error 6) the tree has no record and moves freely. step is the running
// step's record: a broken tree's sleeping top is woken in its world (step->worldHead); null
// outside a step, when no top is woken.
void bz_Phys_BuildTreeRecord(BZDObject *root, float time, const bzPhysStepState *step = nullptr);
// It is also the builder of the one seam up from the bodies, bzgPhysTreeRecordBuilder
// (physics/body/PhysServices.h), which bz_Phys_InstallServices installs.

// Takes the body's world joint away and builds its tree's joint rows again in place: the root's
// joint rows are generated anew into the root's joint-row array, their number stored in the
// root's tree step record, and their whole matrix built into the record and factored. A root
// without a record (or rows) keeps none; rows that would not fit where the old ones were mark
// the record for a whole rebuild (state -1) instead.
void bz_Phys_RebuildTreeJointRows(BZDObject *body);

// Prepares each child of the body for the step (bz_Phys_PrepareBody), which in turn resets its
// own children: every descendant takes its inverses, its body-frame velocity and its step
// copies, its parent's sleep, and its current transform from its start-of-step one (the rotation
// orthonormalised). The joint rows of a tree are built from these.
void bz_Phys_ResetChildren(BZDObject *body);

// The extra jointed-object solve of BZ_PHYS_EXTRA_SOLVE trees (bz_Phys_RunExtraJointSolves of the
// jointed-object solve has this form): called after the tree's joint rows are solved, with the
// root, its joint rows and their impulses, and no contact rows. Empty until installed.
typedef int32_t (*bzPhysExtraSolve)(BZDObject *root, bzPhysRow *const *jointRows,
                                    int32_t jointCount, const float *impulses,
                                    bzPhysRow *const *contactRows, int32_t contactCount);
void bz_Phys_SetExtraSolve(bzPhysExtraSolve solve);
