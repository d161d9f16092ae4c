// One gather-and-solve iteration of a tree, the post-solve pass of a ring, the angular-speed
// limit rows and the settling of fast spins.
#include "physics/step/TreeSolve.h"
#include "physics/step/PhysObjectLists.h"

#include "collision/CollisionContact.h"
#include "collision/Shape.h"
#include "core/Debug.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/BodyIndex.h"
#include "physics/body/BodyKinematics.h"
#include "physics/body/BodyLinks.h"
#include "physics/body/BodyTree.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/constraints/ConstraintMatrix.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/step/ContactGather.h"
#include "physics/constraints/FrictionRows.h"
#include "physics/step/HoldRows.h"
#include "physics/constraints/Impulses.h"
#include "physics/body/Joint.h"
#include "physics/constraints/JointLimits.h"
#include "physics/constraints/JointMotion.h"
#include "physics/constraints/JointWeakness.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/step/Regather.h"
#include "physics/constraints/RowTargets.h"
#include "physics/step/StepState.h"
#include "physics/step/StepTypes.h"
#include "physics/step/TreeRecord.h"
#include "physics/constraints/TreeStep.h"

#include <cmath>

namespace
{
constexpr int32_t kMaxSolveRows = BZ_SOLVER_MAX_ACTIVE; // joint and contact rows of one solve
constexpr int32_t kMaxRecords = BZ_ROW_JOINT_GATHER_LIMIT;
constexpr float kPi = 3.14159265f;

// The packed matrix of one solve; the solve never runs inside another.
float gMatrix[kMaxSolveRows * (kMaxSolveRows + 1) / 2];
// The rows handed to the step call back, in their owners' terms.
bzPhysRow gPublished[BZ_PHYS_CONTACT_ARRAY];

typedef int32_t (*PostSolveCallBack)(BZDObject *body);

float LimitSpeed()
{
    const float dt = bzgPhysSettings.timeStep;
    return dt > 0.0f ? (kPi / 2.0f / dt) / 2.0f : 0.0f;
}

// The ring's energy over its mass is the physics lists' group measure (twice the kinetic
// energy over the mass of every body, a fixed body's mass counted without energy of its own).
void EnergyCheck(bzPhysStepState &step, BZDObject *root)
{
    const float value = bz_PhysGroup_MeanEnergy(root);
    const float reference = step.restingEnergy;
    if (reference < 0.0f)
    {
        step.restingEnergy = value;
        return;
    }
    if (value > 1.25f * reference + 0.03f && value > 0.0f)
    {
        const float f = std::sqrt(reference / value);
        BZDObject *r = root;
        do
        {
            bz_Phys_ScaleTreeVelocities(r, f);
            r = r->ring;
        } while (r && r != root);
        // The value that passed the limit becomes the reference, so a ring whose energy was
        // already scaled down once is not cut again for holding that level.
        step.restingEnergy = value;
    }
}

// Angular-limit rows of every body of the ring.
int32_t RingAngularLimitRows(bzPhysStepState &step, BZDObject *root, bzPhysRow *rows, int32_t count)
{
    BZDObject *r = root;
    do
    {
        count = bz_Phys_AngularLimitRows(step, r, rows, count);
        r = r->ring;
    } while (r && r != root);
    return count;
}

// Builds the pointer array of a solve: the ring's joint rows, then the contact rows (capped so
// that the two never pass kMaxSolveRows). Returns the joint row count; *contacts is capped.
int32_t SolvePointers(BZDObject *root, bzPhysRow *rows, int32_t *contacts, bzPhysRow **pointers,
                      bzPhysTreeStep **records, int32_t *recordCount)
{
    const int32_t nb = bz_Phys_GatherJointRows(root, records, recordCount, pointers);
    if (nb + *contacts > kMaxSolveRows)
        *contacts = kMaxSolveRows - nb > 0 ? kMaxSolveRows - nb : 0;
    for (int32_t i = 0; i < *contacts; ++i)
        pointers[nb + i] = &rows[i];
    return nb;
}

// Targets of a solve into rhs. Angular-limit rows of the step carry their own target.
void Targets(float *rhs, bzPhysRow **pointers, int32_t nb, int32_t count, bool ownTargets)
{
    bz_Phys_JointRowTargets(rhs, pointers, nb);
    bz_Phys_ContactRowTargets(rhs + nb, pointers + nb, count, 0, count);
    if (ownTargets)
    {
        for (int32_t i = 0; i < count; ++i)
            rhs[nb + i] = pointers[nb + i]->rB.x;
    }
    const float small = 0.001f * bzgPhysSettings.contactSpeedTolerance;
    for (int32_t i = 0; i < nb + count; ++i)
    {
        if (std::fabs(rhs[i]) < small)
            rhs[i] = 0.0f;
    }
}

// Matrix and solve; returns the solver's result.
int32_t Solve(float *rhs, float *x, bzPhysRow **pointers, int32_t nb, int32_t count,
              bzPhysTreeStep **records, int32_t recordCount)
{
    const int32_t n = nb + count;
    bz_Phys_MoveWeldedRows(n, pointers);
    // The whole matrix is built, the joint block too, though the solver takes that block from
    // the trees' stored factors and never reads it here. Building a row also writes its angular
    // responses and coupling words (wA, wB, couplingA, couplingB), which the impulses applied
    // after the solve read, in the terms of this solve: with the welded-rows switch on, the rows
    // are carried onto their representatives just above, and a joint row whose responses were
    // left as its tree's record wrote them (for the welded body itself) would be applied with
    // responses that do not match its row of the system. The block is bounded by the 152 rows
    // of a solve.
    bz_Phys_BuildWholeMatrix(gMatrix, pointers, n);
    uint8_t inactive[BZ_SOLVER_MAX_ROWS];
    int32_t inactiveCount = 0;
    for (int32_t i = 0; i < n; ++i)
        x[i] = 0.0f;
    const int32_t r = bz_Phys_SolveConstraintForces(gMatrix, rhs, x, n, inactive, &inactiveCount,
                                                    nb, records, recordCount);
    bz_Phys_RestoreWeldedRows(n, pointers);
    for (int32_t i = 0; i < n; ++i)
    {
        if (!std::isfinite(x[i]))
            x[i] = 0.0f;
    }
    return r;
}

void ApplyAll(bzPhysRow **pointers, const float *x, int32_t nb, int32_t count)
{
    for (int32_t i = 0; i < nb;)
    {
        const int32_t size = bz_Phys_ApplyBundleImpulses(&pointers[i], &x[i]);
        i += size > 0 ? size : 1;
    }
    bz_Phys_ApplyContactImpulses(pointers + nb, x + nb, count);
}

// The contact-kind bit of a solved row that bears force. A proximity row (type 5) counts as a
// body contact here; its proximity bit was set on both bodies when it was gathered. A row of
// kind 96 gives its bit with a second body or against the world alike; the angular-limit bit
// comes only from the spin limit's own rows, set when they are added. A limit with a weakness
// call back makes its rows kind 33 or 97 instead of 32 or 96: the call back changes nothing of
// what holds the body, so they give the bit of their plain kind.
uint8_t ContactBits(const bzPhysRow *row)
{
    const uint32_t type = row->type & ~BZ_ROW_OFF;
    if (type == BZ_ROW_LINEAR_JOINT || type == BZ_ROW_LINEAR_JOINT_WEAK)
        return BZ_PHYS_CONTACT_KIND_32;
    if (type == BZ_ROW_ANGULAR_JOINT || type == BZ_ROW_ANGULAR_JOINT_WEAK)
        return BZ_PHYS_CONTACT_KIND_96;
    if (type == BZ_ROW_TARGET)
        return BZ_PHYS_CONTACT_KIND_13;
    return row->bodyB ? BZ_PHYS_CONTACT_BODY : BZ_PHYS_CONTACT_WORLD;
}

void StampRowBodies(bzPhysStepState &step, const bzPhysRow *row)
{
    bz_Phys_StampForGathering(step, row->bodyA);
    if (row->bodyB)
        bz_Phys_StampForGathering(step, row->bodyB);
}

// Hands the contact rows to the step call back in their owners' terms; returns 1 when it asked
// for the solve to be scaled.
int32_t CallStepCallBack(bzPhysStepState &step, bzPhysRow **pointers, int32_t nb, int32_t count,
                         const float *x)
{
    const bzPhysStepCallBack *callBack = step.callBack;
    if (!callBack || !callBack->function || count <= 0)
        return 0;
    bzPhysRow *list[BZ_PHYS_CONTACT_ARRAY];
    for (int32_t i = 0; i < count; ++i)
    {
        gPublished[i] = *pointers[nb + i];
        gPublished[i].value = x[nb + i];
        list[i] = &gPublished[i];
    }
    bz_Phys_UnrebaseRows(count, list);
    step.scaleRequested = 0;
    step.published = x + nb;
    step.publishedCount = count;
    callBack->function(gPublished, count);
    // The call back is handed copies of the rows, so the solve's own rows never leave the
    // bodies' terms: nothing is taken back into them (bz_Phys_RebaseRows) after the call.
    step.published = nullptr;
    step.publishedCount = 0;
    const int32_t scaled = step.scaleRequested;
    step.scaleRequested = 0;
    return scaled;
}

// One iteration's solve: its rows, their pointers (joint rows first), targets and impulses.
// given[i]: the impulse that hold row i gives back, 0 for every other row (HoldRows.h).
struct Iteration
{
    Iteration(bzPhysStepState &s, BZDObject *w, BZDObject *r, bzPhysRow *out)
        : step(s), world(w), root(r), rows(out)
    {
    }
    bzPhysStepState &step;
    BZDObject *world;
    BZDObject *root;
    bzPhysRow *rows;      // this iteration's contact rows (the out buffer)
    int32_t count = 0;    // contact rows
    int32_t carried = 0;  // of them, the rows kept from the last iteration (merged or held)
    bzPhysHeldRange held; // the hold rows among the carried ones
    bool limitRows = false;
    float given[BZ_PHYS_CONTACT_ARRAY] = {};
    bzPhysRow *pointers[kMaxSolveRows];
    bzPhysTreeStep *records[kMaxRecords];
    int32_t recordCount = 0;
    int32_t nb = 0; // joint rows
    float rhs[kMaxSolveRows];
    float x[kMaxSolveRows];
};

// 1. Rows: the ring's angular-limit rows alone, or the rows of the previous iteration (merged
// after a call for more, else turned into friction rows) with the contacts gathered now. After
// a finished solve its contact rows come back as hold rows (beyond the basic step,
// HoldRows.h). Returns the contact row count.
int32_t GatherRows(Iteration &it, bzPhysRow *rowsIn, int32_t previous)
{
    it.count = RingAngularLimitRows(it.step, it.root, it.rows, 0);
    it.limitRows = it.count > 0;
    if (it.limitRows)
    {
        it.step.angularLimitRows = 1;
        it.held = bzPhysHeldRange{it.rows, 0, 0};
        return it.count;
    }
    int32_t previousCount = previous < 0 ? -previous : previous;
    if (previousCount > BZ_PHYS_CONTACT_ARRAY)
        previousCount = BZ_PHYS_CONTACT_ARRAY;
    int32_t count = 0;
    if (previous < 0)
        count = bz_Phys_MergeContactRows(it.rows, 0, rowsIn, previousCount);
    else if (previous > 0)
    {
        float frictionRhs[BZ_FRICTION_ROW_LIMIT];
        count = bz_Phys_AddFrictionRows(it.rows, 0, rowsIn, previousCount, frictionRhs);
    }
    bzPhysRow gathered[BZ_PHYS_CONTACT_ARRAY];
    const int32_t found = bz_Phys_GatherContacts(it.step, it.world, it.root, gathered, 0);
    int32_t holdStart = 0, holdEnd = 0;
    // An iteration with neither friction rows nor new rows after a finished solve ends the tree.
    if (previous > 0 && (count > 0 || found > 0))
    {
        holdStart = count;
        count = bz_Phys_CarryHoldRows(it.rows, count, rowsIn, previousCount, it.step.held, gathered,
                                      found, it.step.treeIteration, it.given);
        holdEnd = count;
    }
    // Gathered rows past the room the carried ones leave find none in the solve.
    if (found > BZ_ROW_MERGE_LIMIT - count)
        bz_Phys_KeepRowBodiesDue(it.step, gathered + BZ_ROW_MERGE_LIMIT - count,
                                 found - (BZ_ROW_MERGE_LIMIT - count));
    it.carried = count;
    it.held = bzPhysHeldRange{it.rows, holdStart, holdEnd};
    it.count = bz_Phys_MergeContactRows(it.rows, count, gathered, found);
    return it.count;
}

// 4. A pushing row that leaned on a joint row (solver result solved) makes that joint give: the
// top's tree is rebuilt, what the hold rows gave back is put back, and the first body of each
// contact row is stamped for gathering again.
void GiveWay(Iteration &it, int32_t solved)
{
    const bzPhysRow *jointRow = it.pointers[solved - 1];
    bz_Phys_BreakRowJoint(jointRow);
    BZDObject *top = bz_Phys_TopOf(jointRow->bodyA);
    if (top->treeStep)
        top->treeStep->state = -1;
    bz_Phys_BuildTreeRecord(top, -1.0f, &it.step);
    bz_Phys_RestoreHeld(it.pointers, it.nb, it.count, it.given);
    for (int32_t i = 0; i < it.count; ++i)
        bz_Phys_StampForGathering(it.step, it.rows[i].bodyA);
}

// 5. Weakness: limit call backs, then each joint group's breakable joints; the friction budget
// scales what this solve adds (a hold row's impulse less what it gave back), and contacts whose
// push was scaled down did not get what they asked for: their bodies gather them again in the
// next iteration. Returns 1 when a weakness check asked for more.
int32_t Weakness(Iteration &it)
{
    const int32_t nb = it.nb, count = it.count;
    float *x = it.x;
    int32_t more = 0;
    if (bz_Phys_LimitWeaknessSeen())
        bz_Phys_LimitWeakness(x, it.pointers + nb, count, nb);
    for (int32_t k = 0, start = 0; k < it.recordCount; ++k)
    {
        if (it.records[k]->rowCount > 0 && it.records[k]->state > 0)
            more |= bz_Phys_CheckWeakness(x, nb + count, it.pointers, start,
                                          it.records[k]->rowCount, it.world);
        start += it.records[k]->rowCount;
    }
    for (int32_t i = 0; i < count; ++i)
        x[nb + i] -= it.given[i];
    if (bz_Phys_ClipFrictionForces(0, it.pointers + nb, count, nb, x))
    {
        for (int32_t i = 0; i < count; ++i)
        {
            const uint32_t type = it.pointers[nb + i]->type & ~BZ_ROW_OFF;
            if (x[nb + i] > 0.0f && type != BZ_ROW_FRICTION && type != BZ_ROW_TARGET &&
                type < BZ_ROW_LINEAR_JOINT)
                StampRowBodies(it.step, it.pointers[nb + i]);
        }
    }
    for (int32_t i = 0; i < count; ++i)
        x[nb + i] += it.given[i];
    return more;
}

// 6. The solved values recorded with the contact-kind bits of their bodies; rows that carried
// nothing are switched off, and when they came from the previous iteration their bodies gather
// again. The rows of a body that a linear limit row (type 32) held in this solve are not
// switched off after it: they are the contacts that hold the body up (a sliding item on the
// floor), and without them the next iteration would solve the limit without what the body
// rests on. They stay in the solve until they carry nothing, like any other contact.
void RecordSolved(Iteration &it)
{
    for (int32_t i = 0; i < it.count; ++i)
    {
        bzPhysRow *row = it.pointers[it.nb + i];
        if (it.x[it.nb + i] > 0.0f)
        {
            row->value = it.x[it.nb + i];
            const uint8_t bits = ContactBits(row);
            row->bodyA->contactKind |= bits;
            if (row->bodyB)
                row->bodyB->contactKind |= bits;
            continue;
        }
        row->value = 0.0f;
        it.x[it.nb + i] = 0.0f;
        row->type |= BZ_ROW_OFF;
        // A hold row that held nothing names a contact gathered already: gathering it again
        // would find it again and carry it again, iteration after iteration.
        if (i < it.carried && !(i >= it.held.start && i < it.held.end))
            StampRowBodies(it.step, row);
    }
}

// 7. The step call back may ask for the whole solve to be scaled down; then the impulses are
// applied. Returns 1 when the call back asked
// for a scale.
int32_t CallBackAndApply(Iteration &it)
{
    int32_t more = 0;
    if (CallStepCallBack(it.step, it.pointers, it.nb, it.count, it.x))
    {
        const float s = bzgPhysSettings.forceScale;
        for (int32_t i = 0; i < it.nb + it.count; ++i)
            it.x[i] *= s;
        for (int32_t i = 0; i < it.count; ++i)
            it.pointers[it.nb + i]->value = it.x[it.nb + i];
        more = 1;
    }
    ApplyAll(it.pointers, it.x, it.nb, it.count);
    return more;
}

// 9. Trees whose joints broke are rebuilt; then the ring moves. Returns the iteration's result:
// the contact row count, or minus it (with the bodies of the rows that carried nothing stamped
// for gathering again) when more was asked for.
int32_t MoveRing(Iteration &it, int32_t more)
{
    BZDObject *r = it.root;
    do
    {
        if (r->treeStep && r->treeStep->state < 0)
            bz_Phys_BuildTreeRecord(r, -1.0f, &it.step);
        r = r->ring;
    } while (r && r != it.root);
    more |= bz_Phys_PostSolveRing(it.root);
    if (!more)
        return it.count;
    for (int32_t i = 0; i < it.count; ++i)
    {
        if (it.pointers[it.nb + i]->value == 0.0f)
            StampRowBodies(it.step, it.pointers[it.nb + i]);
    }
    return -it.count;
}

// Moves and boxes a ring body as bz_Phys_PostSolveRing does.
void MoveRingBody(BZDObject *b, float dt)
{
    // The move starts the body's current transform over from its start pose: re-orthonormalising
    // a current transform of its own, with no child's below it, is undone at once.
    if (b->firstChild || !b->transform || b->transform == &b->startTransform)
        bz_Phys_OrthonormaliseTree(b);
    bz_Phys_MoveJointedTree(b, dt);
    bz_Phys_ComputeBoxes(b, b, nullptr);
}
} // namespace

int32_t bz_Phys_PostSolveRing(BZDObject *root)
{
    if (!root)
        return 0;
    const float dt = bzgPhysSettings.timeStep;
    int32_t result = 0;
    BZDObject *b = root;
    do
    {
        BZDObject *next = b->ring;
        if (!b->asleep)
        {
            MoveRingBody(b, dt);
            if (b->postSolveCallBack)
                result |= reinterpret_cast<PostSolveCallBack>(b->postSolveCallBack)(b);
        }
        b = next;
    } while (b && b != root);
    return result;
}

int32_t bz_Phys_AngularLimitRows(bzPhysStepState &step, BZDObject *body, bzPhysRow *rows,
                                 int32_t count)
{
    if (!body || !rows)
        return count;
    const float L = LimitSpeed();
    const float dt = bzgPhysSettings.timeStep;
    for (BZDObject *b = body; b; b = bz_Body_NextInSubtree(b, body))
    {
        if (b->physicsFlags & BZ_PHYS_WELDED)
            continue;
        const uint8_t angularKind = b->parentJoint ? uint8_t(b->parentJoint->kind >> 8) : 0;
        const bool oneAxis = b->parentJoint && (angularKind == 2 || angularKind == 4);
        bzV3 axis = b->savedAngularVelocity;
        float speed;
        if (oneAxis)
        {
            bzV3 hinge = b->parentJoint->childHingeAxis;
            bz_V3_Normalise(&hinge);
            const float along = bz_V3_Dot(&hinge, &b->savedAngularVelocity);
            speed = std::fabs(along);
            bz_V3_ScaleInto(&hinge, &axis, along < 0.0f ? -1.0f : 1.0f);
        }
        else
        {
            speed = bz_V3_Length(&b->savedAngularVelocity);
            if (speed > 0.0f)
                bz_V3_ScaleInto(&axis, &axis, 1.0f / speed);
        }
        if (!(speed > L) || count > BZ_PHYS_CONTACT_ARRAY - 1)
            continue;
        if ((b->physicsFlags & BZ_PHYS_CLAMP_OMEGA) && !oneAxis)
        {
            const float f = (L / 2.0f) / speed;
            bz_V3_ScaleInto(&b->savedAngularVelocity, &b->savedAngularVelocity, f);
            bz_V3_ScaleInto(&b->inversePrincipalMoments, &b->inversePrincipalMoments, f);
            b->contactSpeedScale /= f;
            BZDObject *top = bz_Phys_TopOf(b);
            for (BZDObject *d = top; d; d = bz_Body_NextInSubtree(d, top))
                d->angularVelocity = d->savedAngularVelocity;
            // The clamp changes spins and inverse moments only: the linear velocities and their
            // body-frame copies stand, so no velocity is derived again before the rebuild, which
            // solves the joints from the restored spins.
            bz_Phys_StampForGathering(step, top);
            bz_Phys_BuildTreeRecord(top, dt, &step);
            continue;
        }
        const bool doubled = (b->physicsFlags & BZ_PHYS_DOUBLE_OMEGA_LIMIT) != 0;
        if (doubled && !(speed > 2.0f * L))
            continue;
        bzPhysRow &row = rows[count++];
        row = bzPhysRow{};
        row.bodyA = b;
        row.type = BZ_ROW_ANGULAR_JOINT;
        bz_V3_NegateInto(&axis, &row.nA);
        // The row's own target, read by the solve in place of the generic angular target.
        row.rB.x = speed - (doubled ? 1.6f : 0.8f) * L;
        b->contactKind |= BZ_PHYS_CONTACT_ANGULAR_LIMIT;
    }
    return count;
}

void bz_Phys_SettleContacts(bzPhysStepState &step, BZDObject *first)
{
    // Every body of the list settles, a sleeping one too: its spin is brought within the limit
    // here, while the post-solve pass leaves it where it lies.
    for (BZDObject *body = first; body; body = body->nextSibling)
    {
        bzPhysRow rows[BZ_PHYS_CONTACT_ARRAY];
        int32_t kept = 0;
        for (int32_t pass = 0; pass < 5; ++pass)
        {
            int32_t count = bz_Phys_AngularLimitRows(step, body, rows, kept);
            if (count == kept)
                break;
            bzPhysRow *pointers[kMaxSolveRows];
            bzPhysTreeStep *records[kMaxRecords];
            int32_t recordCount = 0;
            bz_Phys_RestoreRingAngularVelocity(body);
            const int32_t nb = SolvePointers(body, rows, &count, pointers, records, &recordCount);
            float rhs[kMaxSolveRows], x[kMaxSolveRows];
            Targets(rhs, pointers, nb, count, true);
            Solve(rhs, x, pointers, nb, count, records, recordCount);
            ApplyAll(pointers, x, nb, count);
            bz_Phys_PostSolveRing(body);
            kept = 0;
            for (int32_t i = 0; i < count; ++i)
            {
                if (x[nb + i] > 0.0f)
                    rows[kept++] = rows[i];
            }
        }
    }
}

int32_t bz_Phys_SolveTree(bzPhysStepState &step, BZDObject *world, BZDObject *root,
                          bzPhysRow *rowsIn, bzPhysRow *rowsOut, int32_t previous)
{
    BZ_ASSERT(root && rowsIn && rowsOut);
    if (!root || !rowsIn || !rowsOut)
        return 0;
    step.treeIteration = previous == 0 ? 0 : step.treeIteration + 1;
    Iteration it(step, world, root, rowsOut);

    // 1. Rows; none ends the tree.
    const int32_t rows = GatherRows(it, rowsIn, previous);
    step.held = it.held;
    if (rows == 0)
        return 0;

    // 2. Joint rows first, then the contact rows, 152 at most.
    it.nb = SolvePointers(root, rowsOut, &it.count, it.pointers, it.records, &it.recordCount);
    if (it.count == 0)
        return 0;

    // 3. Targets; rows against heavy bodies act on the other body alone. Beyond the basic
    // step: the speeds before the solve are noted for the regathering, and the hold rows give
    // back what they carried.
    Targets(it.rhs, it.pointers, it.nb, it.count, it.limitRows);
    if (step.heavyContact)
        bz_Phys_PinHeavyBodies(rowsOut, it.count);
    bzPhysSpeedsBefore speeds(it.pointers + it.nb, it.count);
    bz_Phys_GiveBackHeld(it.pointers, it.nb, it.count, it.given, it.rhs);

    // 4. Solve; a pushing row that leaned on a joint row makes that joint give. A solve that
    // found no answer in its iterations (-1) is counted as a failure of the step and keeps the
    // last forces it wrote, which are applied as they are.
    const int32_t solved =
        Solve(it.rhs, it.x, it.pointers, it.nb, it.count, it.records, it.recordCount);
    if (solved < 0)
        ++step.solveFailures;
    if (solved > 0 && solved <= it.nb)
    {
        GiveWay(it, solved);
        return -1;
    }

    // 5. Weakness and the friction budget; 6. the solved values recorded.
    int32_t more = Weakness(it);
    RecordSolved(it);

    // 7. The step call back, then the impulses, applied once, here: applying adds each impulse
    // to the bodies' velocities (and copies the world contacts into the friction list and the
    // bounce records), so applying before the weakness checks and again after would give the
    // bodies every impulse twice; and the weakness checks (a breaking joint scales the whole
    // solve by its fraction) and the call back's scale change the values, so that applying
    // before them would give what the solve asked for, not what was allowed. A weakness call
    // back therefore sees the bodies as they were before this solve. Beyond the basic step:
    // bodies whose speed the solve changed, and bodies another body pushed, gather again
    // (Regather.h).
    more |= CallBackAndApply(it);
    speeds.GatherChanged(step,
                         BZ_PHYS_REGATHER_SPEED_CHANGE * bzgPhysSettings.contactSpeedTolerance,
                         it.pointers + it.nb, it.x + it.nb, it.given, it.count);
    bz_Phys_SpendWorldContactFriction(it.pointers + it.nb, it.x + it.nb, it.count);
    bz_Phys_RegatherPushedBodies(step, it.pointers + it.nb, it.x + it.nb, it.count, speeds);

    // 8. Energy check while angular-limit rows are solved.
    if (step.angularLimitRows)
        EnergyCheck(step, root);

    // 9. Broken trees rebuilt, the ring moved.
    return MoveRing(it, more);
}
