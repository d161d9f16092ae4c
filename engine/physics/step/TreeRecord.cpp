// Tree step records: the joint rows of a body tree built, factored, solved and checked for
// weakness once per step, and the tree moved over the step.
#include "physics/step/TreeRecord.h"

#include "core/Debug.h"
#include "core/FastPaths.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/BodyTree.h"
#include "physics/body/PhysServices.h"
#include "physics/step/BodyPrepare.h"
#include "physics/constraints/BodyWeld.h"
#include "physics/constraints/ConstraintMatrix.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/constraints/Impulses.h"
#include "physics/constraints/JointMotion.h"
#include "physics/constraints/JointRows.h"
#include "physics/constraints/JointWeakness.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysSettings.h"
#include "physics/constraints/RowTargets.h"
#include "physics/step/StepState.h"
#include "physics/constraints/TreeFactor.h"
#include "physics/constraints/TreeStep.h"

#include <cmath>

namespace
{
// The most rows one body's joints make.
constexpr int32_t kBodyRows = 18;

bzPhysExtraSolve gExtraSolve = nullptr;

uint64_t PackedFloats(int32_t n)
{
    return static_cast<uint64_t>(n) * static_cast<uint64_t>(n + 1) / 2u;
}

// Writes the joint rows of the tree's bodies, depth first, into rows (room for capacity);
// returns the count. weaknessReset is raised when a joint with a weakness record is met.
int32_t FillRows(BZDObject *root, bzPhysRow *rows, int32_t capacity, int32_t *weaknessReset)
{
    int32_t n = 0;
    for (BZDObject *b = root; b; b = bz_Body_NextInSubtree(b, root))
    {
        bzPhysRow local[kBodyRows];
        const int32_t made = bz_Phys_BodyJointRows(b, local, weaknessReset);
        for (int32_t i = 0; i < made && n < capacity; ++i)
            rows[n++] = local[i];
    }
    return n;
}

// Floats taken from the work area; null after error 6 (and for a size past 32 bits).
float *TakeFloats(uint64_t floats)
{
    if (floats > UINT32_MAX / sizeof(float))
        return static_cast<float *>(bz_PhysMem_Advance(UINT32_MAX));
    return static_cast<float *>(bz_PhysMem_Advance(static_cast<uint32_t>(floats * sizeof(float))));
}

// The record's rows' matrix built and factored in the envelope form, its band taken from the
// work area when the one it has is too small. False when the work area is exhausted.
bool FactorEnvelope(bzPhysTreeStep *record, int32_t n)
{
    const uint32_t scratchBytes = bz_Phys_TreeEnvelopeScratchBytes(n);
    // The scratch table holds pointers.
    void *scratch =
        bz_PhysMem_AlignTop(alignof(void *)) == 0 ? bz_PhysMem_Peek(scratchBytes) : nullptr;
    const int64_t floats = scratch
                               ? bz_Phys_TreeEnvelope(record->pointers, n, record->from, record->at,
                                                      record->reach, scratch, scratchBytes)
                               : -1;
    if (floats < 0)
        return false;
    if (floats > record->bandCapacity)
    {
        // The scratch lies where the band goes: it is no longer needed.
        float *band = TakeFloats(static_cast<uint64_t>(floats));
        if (!band)
            return false;
        record->band = band;
        record->bandCapacity = floats;
    }
    bz_Phys_BuildEnvelopeMatrix(record->band, record->at, record->from, record->pointers, n);
    bz_Phys_AddTreeFactorWork(static_cast<uint64_t>(floats));
    bz_Phys_FactorEnvelope(record->band, record->at, record->from, n);
    record->banded = 1;
    record->factor = nullptr;
    return true;
}

// The same in the packed form, the plain reference.
bool FactorPacked(bzPhysTreeStep *record, int32_t n)
{
    if (record->packedCapacity < n)
    {
        float *packed = TakeFloats(PackedFloats(n));
        if (!packed)
            return false;
        record->packed = packed;
        record->packedCapacity = n;
    }
    record->factor = record->packed;
    record->banded = 0;
    bz_Phys_BuildWholeMatrix(record->factor, record->pointers, n);
    bz_Phys_AddTreeFactorWork(PackedFloats(n));
    bz_Phys_FactorPackedMatrix(record->factor, n);
    return true;
}

// Rows and factor of the root's record: the rows written into the root's joint-row array (room
// for the record's rows), their matrix built and factored into the record in the form the fast
// path switch chooses. False when the work area is exhausted.
bool FillAndFactor(BZDObject *root, bzPhysTreeStep *record, bzPhysRow *rows, int32_t n)
{
    int32_t reset = 0;
    n = FillRows(root, rows, n < record->rowCapacity ? n : record->rowCapacity, &reset);
    root->jointRows = rows;
    root->jointRowCount = n;
    record->rowCount = n;
    record->state = reset ? 1 : 0;
    for (int32_t i = 0; i < n; ++i)
        record->pointers[i] = &rows[i];
    return bzgFastPaths.bandedTreeFactor ? FactorEnvelope(record, n) : FactorPacked(record, n);
}

// Takes a record with room for n rows, their pointers, impulses, right-hand sides and envelope
// from the work area (the factor is taken when it is made); null after error 6.
bzPhysTreeStep *TakeRecord(int32_t n, bzPhysRow **rows)
{
    const uint64_t rowBytes = static_cast<uint64_t>(n) * sizeof(bzPhysRow);
    const uint64_t perRow = sizeof(bzPhysRow *) + 2 * sizeof(float) + 3 * sizeof(int32_t);
    const uint64_t recordBytes = sizeof(bzPhysTreeStep) + static_cast<uint64_t>(n) * perRow;
    if (rowBytes + recordBytes + 64 > UINT32_MAX)
        return nullptr;
    void *rowBlock = bz_PhysMem_Peek(static_cast<uint32_t>(rowBytes + recordBytes + 64));
    // Rows and record hold pointers: they start on an aligned address, and the rows' whole
    // number of rows keeps the record on one too; the pointers follow the record.
    static_assert(sizeof(bzPhysRow) % alignof(bzPhysTreeStep) == 0, "record alignment");
    static_assert(sizeof(bzPhysTreeStep) % alignof(bzPhysRow *) == 0, "pointer alignment");
    if (!rowBlock || bz_PhysMem_AlignTop(alignof(bzPhysRow)) != 0)
        return nullptr;
    rowBlock = bz_PhysMem_Advance(static_cast<uint32_t>(rowBytes));
    void *recordBlock = rowBlock ? bz_PhysMem_Advance(static_cast<uint32_t>(recordBytes)) : nullptr;
    if (!recordBlock)
        return nullptr;
    auto *record = static_cast<bzPhysTreeStep *>(recordBlock);
    *record = bzPhysTreeStep{};
    record->rowCapacity = n;
    record->pointers = reinterpret_cast<bzPhysRow **>(record + 1);
    record->impulses = reinterpret_cast<float *>(record->pointers + n);
    record->rhs = record->impulses + n;
    record->from = reinterpret_cast<int32_t *>(record->rhs + n);
    record->at = record->from + n;
    record->reach = record->at + n;
    *rows = static_cast<bzPhysRow *>(rowBlock);
    return record;
}

// Solves the joint rows of the record against the tree's velocities and applies the impulses
// (into the record's impulses), after the weakness check has had its say. Returns 1 when a
// joint broke.
int32_t SolveJointRows(BZDObject *root, bzPhysTreeStep *record, const bzPhysStepState *step)
{
    const int32_t n = record->rowCount;
    auto *rows = static_cast<bzPhysRow *>(root->jointRows);
    bzPhysRow **pointers = record->pointers;
    float *x = record->impulses;
    float *rhs = record->rhs;
    for (int32_t i = 0; i < n; ++i)
        pointers[i] = &rows[i];
    bz_Phys_JointRowTargets(rhs, pointers, n);
    if (record->banded)
        bz_Phys_SolveEnvelopeFactor(n, record->band, record->at, record->from, record->reach, rhs,
                                    x);
    else
        bz_Phys_SolvePackedFactor(n, record->factor, rhs, x);
    int32_t broke = 0;
    if (record->state > 0)
    {
        BZDObject **head = step ? step->worldHead : nullptr;
        broke = bz_Phys_CheckWeakness(x, n, pointers, 0, n, head ? *head : nullptr);
    }
    for (int32_t i = 0; i < n; ++i)
        rows[i].value = x[i];
    for (int32_t i = 0; i < n;)
    {
        const int32_t size = bz_Phys_ApplyBundleImpulses(&pointers[i], &x[i]);
        i += size > 0 ? size : 1;
    }
    return broke;
}

// Added to the step: the height a jointed tree's placement adds in a step of fast turns. The
// move places each child on its parent's turned anchor, not where its own velocity carries it:
// the placement turns each lever by its whole turn t, the velocity carries it along the tangent,
// and the two differ by about t / 2 of the lever's travel. In a swing the next velocity solve
// takes back what that lifts, and the tree keeps its energy
// (ChainSolveTest.APendulumKeepsItsSwingAndItsPeriodAtEitherStep,
// ChainSolveTest.AChainOfFiveReleasedAtThirtyDegreesKeepsItsSwing). In a long chain at the
// game's step a link near the anchor, pulled hard at both ends, turns by up to a radian in one
// step; the placement then lifts the links below while their velocities still carry them down,
// gravity goes on feeding those velocities, and the chain gained energy from step to step until
// it rose above its anchor. So in a step where a body of the tree turns by more than kFastTurn,
// what the placement adds to the tree's height energy over the free move of each body is taken
// out of its kinetic energy
// (ChainSolveTest.AHangingFreeChainGainsNoEnergyAndNeverRisesAboveItsAnchor). The test's chains
// gain no energy with steps of up to 0.4 rad left alone, and gain with 0.5 rad; a swing of a metre
// at 90 degrees turns 0.18 rad in a step of 0.04 s, the chain of five released at 30 degrees 0.26
// rad.
constexpr float kFastTurn = 0.3f;

// The bodies of the tree that carry their own mass (a welded body's is its representative's).
bool OwnMass(const BZDObject *b)
{
    return !(b->physicsFlags & (BZ_PHYS_WELDED | BZ_PHYS_INF_MASS));
}

bzV3 Centre(const BZDObject *b, const bzM34 &m)
{
    bzV3 c;
    bz_M34_TransformPointInto(&m, &c, &b->centreOfMass);
    return c;
}

// The sum over the tree of mass times gravity . centre: of the centres each body's velocity
// carries it to over time (free), or of the centres where the bodies stand.
double GravityMoment(BZDObject *root, float time, bool free)
{
    double sum = 0.0;
    for (BZDObject *b = root; b; b = bz_Body_NextInSubtree(b, root))
    {
        if (!OwnMass(b))
            continue;
        bzV3 g;
        bz_Phys_WorldGravity(b, &g);
        bzV3 c;
        if (free)
        {
            c = Centre(b, b->startTransform);
            bz_V3_AddScaled(&c, &b->linearVelocity, time);
        }
        else
            c = Centre(b, b->transform ? *b->transform : b->startTransform);
        sum += static_cast<double>(b->mass) * bz_V3_Dot(&g, &c);
    }
    return sum;
}

double KineticEnergy(BZDObject *root)
{
    double e = 0.0;
    for (BZDObject *b = root; b; b = bz_Body_NextInSubtree(b, root))
    {
        if (!OwnMass(b))
            continue;
        e += 0.5 * b->mass * bz_V3_Dot(&b->linearVelocity, &b->linearVelocity);
        for (int k = 0; k < 3; ++k)
            e += 0.5 * b->principalMoments.v[k] * b->angularVelocity.v[k] * b->angularVelocity.v[k];
    }
    return e;
}

// The largest angle by which a body of the tree turns over time.
float LargestTurn(BZDObject *root, float time)
{
    float most = 0.0f;
    for (BZDObject *b = root; b; b = bz_Body_NextInSubtree(b, root))
        most = std::fmax(most, time * bz_V3_Length(&b->angularVelocity));
    return most;
}

// Moves the tree over time; in a step of fast turns takes what the placement added to its height
// energy out of its kinetic energy (all of it, when it added more).
void MoveTree(BZDObject *root, float time)
{
    if (!(LargestTurn(root, time) > kFastTurn))
    {
        bz_Phys_MoveJointedTree(root, time);
        return;
    }
    const double free = GravityMoment(root, time, true);
    bz_Phys_MoveJointedTree(root, time);
    // Height energy is minus the moment: the placement added free - placed.
    const double added = free - GravityMoment(root, time, false);
    if (!(added > 0.0))
        return;
    const double kinetic = KineticEnergy(root);
    if (!(kinetic > 0.0))
        return;
    const double left = kinetic > added ? kinetic - added : 0.0;
    bz_Phys_ScaleTreeVelocities(root, static_cast<float>(std::sqrt(left / kinetic)));
}

} // namespace

void bz_Phys_SetExtraSolve(bzPhysExtraSolve solve)
{
    gExtraSolve = solve;
}

void bz_Phys_ResetChildren(BZDObject *body)
{
    if (!body)
        return;
    // Each child is prepared like a root (and resets its own children in turn), so that the
    // joint rows of the tree see its inverses and its body-frame velocity of this step.
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
        bz_Phys_PrepareBody(c);
}

void bz_Phys_RebuildTreeJointRows(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    BZDObject *root = bz_Body_Root(body);
    body->worldJoint = nullptr;
    bzPhysTreeStep *record = root->treeStep;
    if (!record || !root->jointRows)
        return;
    const int32_t n = bz_Body_CountTreeRows(root, nullptr);
    // The rows are written over the old ones: more than they held waits for a whole rebuild.
    if (n > record->rowCount || n > record->rowCapacity)
    {
        record->state = -1;
        return;
    }
    if (!FillAndFactor(root, record, static_cast<bzPhysRow *>(root->jointRows), n))
        record->state = -1;
}

void bz_Phys_BuildTreeRecord(BZDObject *root, float time, const bzPhysStepState *step)
{
    BZ_ASSERT(root);
    if (!root)
        return;
    bzPhysTreeStep *record = root->treeStep;
    const int32_t n = bz_Body_CountTreeRows(root, nullptr);
    bool made = true;
    if (!record || record->state < 0 || record->rowCount != n || n > record->rowCapacity ||
        !root->jointRows)
    {
        root->treeStep = nullptr;
        root->jointRows = nullptr;
        root->jointRowCount = 0;
        if (n == 0)
        {
            // Without joint rows the tree moves as one: the jointed-tree move integrates the
            // root and carries each child with it along its joint, which for a root without
            // children is the root's own integration. A rebuild without solving (time -1.0)
            // moves nothing.
            if (time > 0.0f)
                bz_Phys_MoveJointedTree(root, time);
            return;
        }
        bzPhysRow *rows = nullptr;
        record = TakeRecord(n, &rows);
        made = record && FillAndFactor(root, record, rows, n);
        if (made)
            root->treeStep = record;
    }
    else
        made = FillAndFactor(root, record, static_cast<bzPhysRow *>(root->jointRows), n);
    if (!made)
    {
        // No room: the tree moves as if it had no joints this step.
        root->treeStep = nullptr;
        root->jointRows = nullptr;
        root->jointRowCount = 0;
        if (time > 0.0f)
            bz_Phys_MoveJointedTree(root, time);
        return;
    }

    if (time > 0.0f && root->treeStep)
    {
        bzPhysTreeStep *solved = root->treeStep;
        SolveJointRows(root, solved, step);
        // A tree that broke a joint gets no extra solve after its rebuild: the extra solve works
        // on solved joint rows behind the root's factored block (root->treeStep), and after the
        // rebuild that block is the new record's, factored for the rows without the broken
        // joint and never solved, while the solved rows and impulses are the old record's. Run
        // on either it would solve rows that do not match the factor, or impulses nothing
        // solved. The tree's next solve looks at its joints again.
        if (root->treeStep && root->treeStep->state < 0)
            bz_Phys_BuildTreeRecord(root, -1.0f, step);
        // The extra solve follows the solve just made, which held the tree's joint rows alone:
        // it runs as the tree is prepared, before the step gathers any contact (or when the spin
        // clamp rebuilds the tree from its restored spins between iterations), so no contact row
        // carries an impulse of it, and there is none to copy behind the new rows.
        else if ((root->physicsFlags & BZ_PHYS_EXTRA_SOLVE) && gExtraSolve)
            gExtraSolve(root, solved->pointers, solved->rowCount, solved->impulses, nullptr, 0);
    }
    if (time > 0.0f)
        MoveTree(root, time);
}
