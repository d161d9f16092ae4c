// Beyond the basic step: the regathering of contacts within a step. The step gathers a body's
// contacts once an iteration while it is due, and due means not yet gathered in this step or
// stamped for gathering again. These passes stamp again the bodies whose speed a solve changed,
// that another body pushed, or whose rows found no room, so that their contacts are found again
// from where the solve sends them, within BZ_PHYS_REGATHER_BUDGET gatherings a step (more only
// when the change drives a body into the world).
//
// The fault they answer: found once a step, contacts miss what the solves that follow do to a
// body. A box that the boxes landing on it push down sinks into a floor none of its rows held,
// and a box lifted or turned by a solve passes into the one above it within the step.
// Pinned by PhysStepTest (ABodyWhoseRowFoundNoRoomStillGathersAfterImpulsesReachIt,
// ABodyLateInARingWhoseFirstBodiesFillTheRowsEveryTimeStillGathers,
// APushedBodyGathersAgainWithinTheStepsBudget,
// ABallWhoseSpeedChangedAlongTheWorldItRestsOnGathersItsPairsAlone,
// ABallGatheringItsPairsAloneSkipsTheBallItsSolveHeldItAgainst,
// APairsOnlyGatheringGivesWayToAWholeOneAndHoldsForTheNextIterationAlone) and PhysRealScenarioTest
// (InTheBenchmarksPileOfFortyBoxesNoBoxFallsIntoTheFloor,
// ABoxLandingOnARestingBoxNeverDrivesItIntoTheFloor,
// AColumnOfBoxesLandingOnEachOtherNeverDrivesOneIntoTheFloor).
#pragma once

#include "physics/body/Body.h"
#include "physics/body/BodyIndex.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/constraints/ConstraintSolver.h"

#include <cstdint>

struct bzPhysStepState;

// How often a body's contacts are gathered again in one step after their first gathering: after
// a solve that changed the speed of some point of it (within its radius) by more than four
// contact speed tolerances, and after a push from another body. A solve that drives the body
// into the world (turns a corner into the face of one of its world rows, or moves it while it
// rests on the world and the solve holds none of its world rows) sends it back beyond that.
constexpr uint8_t BZ_PHYS_REGATHER_BUDGET = 8;
// A body gathers again when some point of it changed its speed by more than this many contact
// speed tolerances: a smaller change moves the body within the slack its rows allow over a step.
constexpr float BZ_PHYS_REGATHER_SPEED_CHANGE = 4.0f;

// The body at the top of the body's jointed object: climbing parents while the body has a joint
// to its parent.
BZDObject *bz_Phys_TopOf(BZDObject *body);

// The velocities of the bodies of a solve's rows as the iteration found them, before any hold
// row gave back its impulse. A body whose velocity the solve then changes moves from where its
// contacts were found: its points reach places no row of the solve looked at (a box pushed down
// onto a floor none of its rows held, a box lifted into the one above, a box turned onto a
// corner). Such a body gathers its contacts again in the next iteration, within its budget for
// the step unless the change drives it into the world: turned into the face of one of its world
// rows in the solve, or moved while it rests on the world by a solve that held none of its world
// rows. A body solved alone is not sent back for what its own swept world contacts did: they
// were found along its whole path over the step, and found again from where that path now ends
// they would stop it short of the face they met (a ball would come to rest above the ground).
class bzPhysSpeedsBefore
{
public:
    bzPhysSpeedsBefore(bzPhysRow *const *rows, int32_t count);
    bzPhysSpeedsBefore(const bzPhysSpeedsBefore &) = delete;
    bzPhysSpeedsBefore &operator=(const bzPhysSpeedsBefore &) = delete;

    // After the impulses x of the rows (given: what hold rows gave back before the solve):
    // stamps for gathering the bodies some point of which (within the body's radius of its
    // centre) changed its speed by more than tolerance, within the budget, and those the change
    // drives into the world by more than tolerance, whatever the budget.
    void GatherChanged(bzPhysStepState &step, float tolerance, bzPhysRow *const *rows,
                       const float *x, const float *given, int32_t count);

    // Whether the rows given to GatherChanged hold a world contact row of the body (a body of
    // the solve's rows or any other).
    bool HasWorldRow(const BZDObject *b, bzPhysRow *const *rows, int32_t count) const;

private:
    static bool Unheld(const BZDObject *b, const bzV3 &dv, const bzV3 &dw, float tolerance,
                       int32_t worldRows);
    int32_t Find(const BZDObject *b) const;
    static bool IsWorldRow(const bzPhysRow *row);
    void IndexWorldRows(bzPhysRow *const *rows, int32_t count);
    void TakeOutOwnSweep(const bzPhysRow *row, float y);
    static void SkipHeldBalls(bzPhysStepState &step, BZDObject *ball, bzPhysRow *const *rows,
                              const float *x, int32_t count);
    static bool KeepsWorldRows(const BZDObject *b, const bzV3 &dv, const bzV3 &dw, float tolerance,
                               bzPhysRow *const *rows, int32_t worldRows, const int16_t *next);

    BZDObject *bodies_[2 * BZ_SOLVER_MAX_ACTIVE];
    bzV3 linear_[2 * BZ_SOLVER_MAX_ACTIVE];
    bzV3 angular_[2 * BZ_SOLVER_MAX_ACTIVE];
    int32_t n_ = 0;
    bzBodyIndex<1024> index_;
    // worldRows_[k]: the first world row of body k, -1 for none; next_[i]: the body's world row
    // after row i.
    int16_t worldRows_[2 * BZ_SOLVER_MAX_ACTIVE];
    int16_t next_[BZ_SOLVER_MAX_ACTIVE];
};

// A body that another body pushed (a contact row between the two with a positive impulse x) has
// moved against its own contacts since it gathered them: it gathers them again when it has not
// yet done so in this step; a second time when it has rested on the world in this step and the
// solve that pushed it again held none of its world rows (nothing in it kept the push from
// driving the body into the world).
void bz_Phys_RegatherPushedBodies(bzPhysStepState &step, bzPhysRow *const *rows, const float *x,
                                  int32_t count, const bzPhysSpeedsBefore &speeds);
