// Beyond the basic step: the hold rows. The contact rows of one solve come back into the next
// iteration of the tree as rows that hold what their points reached (type BZ_ROW_TARGET, pushing
// only, their target from bz_Phys_HoldRowTarget), solved with the friction rows that the step
// makes of them and with the contacts found since. They give back the impulse they carried in
// the last solve, so that the solve shares the load anew, and a solve that ends without applying
// its impulses puts it back. Once a tree has run BZ_PHYS_IDLE_HOLDS_GIVE_WAY iterations, holds
// that pushed nothing give their place to found rows that lack room.
//
// The fault they answer: solved alone, the friction rows of a box turn it about its contact
// points and drive its other corners into the floor, and a box landing on a resting box pushes
// the lower one into the floor, whose rows the solve of the landing no longer holds; boxes then
// sink into the floor and pass into each other within a step.
// Pinned by PhysStepTest.NewRowsBringBackTheLastSolvesRowsOfTheBodiesTheyNameAlone,
// RowTargetsTest.AContactOfBodiesRestingOnEachOtherIsTheirRestComingBack and PhysRealScenarioTest
// (ABoxLandingOnARestingBoxNeverDrivesItIntoTheFloor,
// AColumnOfBoxesLandingOnEachOtherNeverDrivesOneIntoTheFloor,
// InTheBenchmarksPileOfFortyBoxesNoBoxFallsIntoTheFloor, APileOfBoxesDroppedOntoTheFloorStaysOnIt).
#pragma once

#include "physics/body/Body.h"
#include "physics/constraints/ConstraintRow.h"

#include <cstdint>

struct bzPhysStepState;

// From this iteration of a tree on, rows that pushed nothing give their place to found rows.
constexpr int32_t BZ_PHYS_IDLE_HOLDS_GIVE_WAY = 10;

// Where the hold rows of an iteration lie in the row buffer it wrote.
struct bzPhysHeldRange
{
    const bzPhysRow *rows = nullptr;
    int32_t start = 0, end = 0;
};

// After a finished solve (its count rows at previous, held: where its own hold rows lay) in
// which friction rows (count rows already in out) or newly found rows (found rows at gathered)
// are to be solved: appends to out the hold rows of the last solve's contact rows (with new rows
// alone, only those of the trees the new rows touch), and after them, within the room the found
// rows leave, the holds of the last solve that pushed. given[i] receives the impulse the row at
// out[i] carried in the last solve. treeIteration: the iterations the tree ran before this one.
// Returns the new count; the hold rows lie from count to it.
int32_t bz_Phys_CarryHoldRows(bzPhysRow *out, int32_t count, const bzPhysRow *previous,
                              int32_t previousCount, const bzPhysHeldRange &held,
                              const bzPhysRow *gathered, int32_t found, int32_t treeIteration,
                              float *given);

// The hold rows among the solve's contact rows (at pointers[nb..nb + count)) give back the
// impulses given[i] they carried in the last solve, and every row's target in rhs grows by what
// that took from its speed: the solve asks for the same speeds as before, but the contacts now
// share their load anew with the friction rows.
void bz_Phys_GiveBackHeld(bzPhysRow **pointers, int32_t nb, int32_t count, const float *given,
                          float *rhs);

// A solve that ends without applying its impulses puts back what the hold rows gave back.
void bz_Phys_RestoreHeld(bzPhysRow **pointers, int32_t nb, int32_t count, const float *given);
