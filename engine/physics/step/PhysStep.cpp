// The physics step: preparation, sort, settling, the iterations of each awake tree, friction,
// the end-of-step pass and sleep.
#include "physics/step/PhysStep.h"

#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/BodyLinks.h"
#include "physics/step/BodyPrepare.h"
#include "physics/step/BodyRest.h"
#include "physics/body/BodySleep.h"
#include "physics/constraints/Bounce.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/body/CacheList.h"
#include "physics/constraints/ConstraintMatrix.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/step/ContactGather.h"
#include "physics/constraints/Impulses.h"
#include "physics/constraints/JointLimits.h"
#include "physics/constraints/JointPlacement.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"
#include "physics/constraints/RowTargets.h"
#include "physics/step/StepState.h"
#include "physics/step/TreeSolve.h"

#include <utility>

namespace
{
// The step's record, handed to its passes.
bzPhysStepState gStep;

float KeyX(const BZDObject *b)
{
    return b->startTransform.row[3].x;
}

void NextIteration()
{
    uint16_t next = static_cast<uint16_t>(bz_Phys_Iteration() + 1);
    bz_Phys_SetIteration(next ? next : 1);
}

// Runs the gather-and-solve iterations of one tree.
void IterateTree(BZDObject *root)
{
    if (root->firstChild && root->firstChild->parentJoint)
        bz_Phys_SetTreeGroup(root, bz_Phys_NewSolveGroup(gStep.solveGroups));
    bz_Phys_SetWeldedRows((root->physicsFlags & BZ_PHYS_WELDED_ROWS) ? 1 : 0);
    gStep.angularLimitRows = 0;
    gStep.restingEnergy = -1.0f;
    gStep.currentRoot = root;
    bzPhysRow first[BZ_PHYS_CONTACT_ARRAY], second[BZ_PHYS_CONTACT_ARRAY];
    bzPhysRow *in = first, *out = second;
    int32_t previous = 0;
    int32_t iterations = 0;
    for (; iterations < BZ_PHYS_MAX_ITERATIONS; ++iterations)
    {
        previous = bz_Phys_SolveTree(gStep, *gStep.worldHead, root, in, out, previous);
        NextIteration();
        std::swap(in, out);
        if (previous == 0)
            break;
    }
    if (iterations == BZ_PHYS_MAX_ITERATIONS)
        bz_Phys_SeparateStuckTree(gStep, *gStep.worldHead, root, in);
    gStep.currentRoot = nullptr;
}

bool InWorldList(const BZDObject *body, BZDObject *const *head)
{
    return body == *head || body->rootList != nullptr;
}
} // namespace

void PhysBody_SortList(BZDObject **head)
{
    if (!head)
        return;
    BZDObject *sorted = nullptr, *tail = nullptr;
    for (BZDObject *b = *head; b;)
    {
        BZDObject *next = b->nextSibling;
        BZDObject *after = tail;
        while (after && KeyX(after) > KeyX(b))
            after = after->rootList;
        if (!after)
        {
            b->rootList = nullptr;
            b->nextSibling = sorted;
            if (sorted)
                sorted->rootList = b;
            sorted = b;
            if (!tail)
                tail = b;
        }
        else
        {
            b->rootList = after;
            b->nextSibling = after->nextSibling;
            if (after->nextSibling)
                after->nextSibling->rootList = b;
            else
                tail = b;
            after->nextSibling = b;
        }
        b = next;
    }
    *head = sorted;
}

int32_t bz_Phys_Step(BZDObject **worldHead, bzPhysStepCallBack *callBack)
{
    if (!worldHead || !*worldHead || bz_Phys_IsStepping())
        return 0;
    bool reserved = false;
    if (!bz_PhysMem_HasWorkArea())
    {
        if (bz_PhysMem_Reserve() != 0)
        {
            bz_Phys_ReportError(BZ_PHYS_ERROR_WORK_AREA, nullptr);
            return 0;
        }
        reserved = true;
    }

    // 1. Step state. The per-tree preparation (representatives, coupled-joint markers, row
    // count) runs for every root as its tree record is built in the preparation below, the
    // first body's tree among them; a separate walk of the first body alone would only repeat
    // it. The step list is only ever added to, so it is cleared here once for the step.
    bz_Phys_SetStepping(1);
    gStep.solveGroups = {};
    gStep.solveFailures = 0;
    gStep.callBack = callBack;
    gStep.worldHead = worldHead;
    gStep.stepList = nullptr;
    gStep.heavyContact = 0;
    gStep.scaleRequested = 0;
    bz_Phys_ClearPush();
    bz_Phys_SetIteration(0);
    bz_Phys_SetStepNumber(bz_Phys_StepNumber() + 1);
    bz_Phys_SetWeldedRows(0);
    bz_Phys_ResetExtents();
    bz_Phys_ClearWorldContacts();
    // Cache refreshes during the step keep the first body's world's cache list.
    bz_Phys_SetCacheList(bzgPhysWorld.cacheList ? bzgPhysWorld.cacheList(*worldHead) : nullptr);

    // The bounce of the last step's contacts, then 2. every body prepared in list order.
    bz_Phys_ApplyBounceRecordsInList(*worldHead);
    bz_Phys_PrepareList(*worldHead, &gStep);

    // 3. Sorted by x for the broad phase; 4. fast spins settled.
    PhysBody_SortList(worldHead);
    bz_Phys_SettleContacts(gStep, *worldHead);

    // 5, 6. Each awake tree not yet solved iterates.
    bz_Phys_SetIteration(1);
    for (BZDObject *b = *worldHead; b; b = b->nextSibling)
    {
        if (b->solveGroup == 0 && !b->asleep)
            IterateTree(b);
    }

    // 7. Friction at the world contacts; 8. the end-of-step pass; 9. sleep. The friction pass
    // takes no call-back record: the step call back has seen every solved row already, in the
    // iteration that solved it, and the friction impulses are no rows of a solve.
    bz_Phys_FrictionPass();
    bz_Phys_EndStepList(*worldHead);
    bz_Phys_SleepQuietRings(*worldHead);

    // 10. The work area's records are gone.
    bz_PhysMem_ResetWorkArea();
    bz_Phys_SetCacheList(nullptr);
    gStep.worldHead = nullptr;
    gStep.callBack = nullptr;
    gStep.stepList = nullptr;
    bz_Phys_SetIteration(0);
    bz_Phys_SetStepping(0);
    if (reserved)
        bz_PhysMem_Release();
    return 0;
}

void bz_Phys_AddBody(BZDObject *body)
{
    if (!body || !bz_Phys_IsStepping() || !gStep.worldHead)
        return;
    body->treeStep = nullptr;
    bz_Phys_PrepareBody(body, &gStep);
    body->stepList = gStep.stepList;
    gStep.stepList = body;
    // Due for gathering in the current iteration, with its parent chain.
    for (BZDObject *b = body; b; b = b->parent)
        b->gatherStamp = 0;
    if (!body->parent)
    {
        BZDObject **head = gStep.worldHead;
        if (!InWorldList(body, head))
        {
            body->rootList = nullptr;
            body->nextSibling = *head;
            if (*head)
                (*head)->rootList = body;
            *head = body;
        }
        bz_Phys_ResortRootBody(body, head);
    }
    if (bz_Phys_WakeNesting() > 0 && body->mode == 0)
        bz_Phys_DeferWake(body);
}

int32_t SumIndexedScale(float limit, const int32_t *indices, int32_t count)
{
    if (!gStep.published || !indices || count <= 0)
        return 0;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i)
    {
        if (indices[i] >= 0 && indices[i] < gStep.publishedCount)
            sum += gStep.published[indices[i]];
    }
    // A sum of 0 or below asks for no scale even under a limit below it: limit / sum would
    // divide by 0 or turn every solved value round.
    if (!(sum > limit) || !(sum > 0.0f))
        return 0;
    bzgPhysSettings.forceScale = limit / sum;
    gStep.scaleRequested = 1;
    return 1;
}

int32_t bz_Phys_SolveFailures()
{
    return gStep.solveFailures;
}

void bz_Phys_SetTreeVelocity(BZDObject *body, const bzV3 *velocity)
{
    for (BZDObject *b = body; b; b = bz_Body_NextInSubtree(b, body))
    {
        b->linearVelocity = velocity ? *velocity : bzV3{};
        bz_M34_InverseRotateV3Into(&b->startTransform, &b->localLinearVelocity, &b->linearVelocity);
        b->angularVelocity = bzV3{};
    }
}

int32_t bz_Phys_IsBusyOrSolving(const BZDObject *body)
{
    if (!body)
        return 0;
    if (body->busy)
        return 1;
    const BZDObject *root = gStep.currentRoot;
    return root && root->solveGroup != 0 && body->solveGroup == root->solveGroup ? 1 : 0;
}

void bz_Phys_MarkSubtreeStuck(BZDObject *body)
{
    for (BZDObject *b = body; b; b = bz_Body_NextInSubtree(b, body))
    {
        b->stuck = 1;
        b->physicsFlags |= BZ_PHYS_YIELDED | BZ_PHYS_YIELD_MARK;
    }
}
