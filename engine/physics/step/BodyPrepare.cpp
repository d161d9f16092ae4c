// Preparing a body for the physics step.
#include "physics/step/BodyPrepare.h"

#include "collision/CollisionContact.h"

#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyMass.h"
#include "physics/body/BodyTree.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysServices.h"
#include "physics/step/TreeRecord.h"
#include "physics/body/PhysSettings.h"

namespace
{
// The boxes of a root (a child's lie in its top's, which the top computes).
void ComputeBoxes(BZDObject *body)
{
    if (!body->parent)
        bz_Phys_ComputeBoxes(body, body, nullptr);
}

// The root's tree record for the time step, through the seam when a builder is installed.
void BuildTreeRecord(BZDObject *root, const bzPhysStepState *step)
{
    if (bzgPhysTreeRecordBuilder)
        bzgPhysTreeRecordBuilder(root, bzgPhysSettings.timeStep, step);
    else
        bz_Phys_BuildTreeRecord(root, bzgPhysSettings.timeStep, step);
}
} // namespace

int32_t bz_Phys_PrepareBody(BZDObject *body, const bzPhysStepState *step)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    int32_t result = 0;
    // A mass of 0 is reported with code 13; so are a negative and a non-finite one, which
    // would otherwise go on into the inverses and the solve. None is divided by
    // (bz_Body_SetInverses gives such a body an inverse mass of 0).
    if (!bz_Phys_IsValidMass(body->mass))
    {
        bz_Phys_ReportError(BZ_PHYS_ERROR_ZERO_MASS, "");
        result = BZ_PHYS_ERROR_ZERO_MASS;
    }
    body->physicsFlags &= ~BZ_PHYS_PREP_CLEARED;
    // Found inside another body again in this step, or not: the end of the step tells.
    body->collisionState &= ~BZ_BODY_OVERLAPPING;
    // The overlap pass links a body to the one it is inside for the step that finds it there.
    body->linkPartner = nullptr;
    body->solveGroup = 0;
    body->regathered = 0;
    body->contactKind = 0;
    body->disturbed = 0;
    body->excluded = 0;
    body->ring = body;
    body->contactSpeedScale = 1.0f;
    body->gatherStamp = 0;
    body->contactStamp = 0;
    bz_Body_SetInverses(body);

    body->wasAsleep = body->asleep;
    for (int i = 0; i < 3; ++i)
        body->localLinearVelocity.v[i] =
            bz_V3_Dot(&body->startTransform.row[i], &body->linearVelocity);
    body->stepLinearVelocity = body->linearVelocity;
    body->stepAngularVelocity = body->angularVelocity;
    if (body->parent)
        body->asleep = body->parent->asleep;

    const bool pairMode = body->mode == BZ_PHYS_MODE_PAIR_CALLBACK;
    if (!body->asleep || pairMode)
    {
        if (!pairMode)
        {
            for (uint32_t m : bzgPhysCollisionMasks)
                body->collisionMask |= m;
            if (body->transform)
            {
                bz_M33_Orthonormalise(body->transform, &body->startTransform);
                body->transform->row[3] = body->startTransform.row[3];
            }
            bz_Phys_ResetChildren(body);
            if (!body->parent)
                BuildTreeRecord(body, step);
        }
        else
        {
            body->top = body->parent;
            if (body->transform && !bz_Phys_MatricesEqual(body->transform, &body->startTransform))
                body->asleep = 0;
            bz_Phys_ResetChildren(body);
        }
        ComputeBoxes(body);
    }
    else
    {
        if (body->transform)
            *body->transform = body->startTransform;
        body->savedAngularVelocity = body->angularVelocity;
        bz_Phys_ResetChildren(body);
        ComputeBoxes(body);
    }
    return result;
}

int32_t bz_Phys_PrepareList(BZDObject *first, const bzPhysStepState *step)
{
    int32_t result = 0;
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        if (bz_Phys_PrepareBody(b, step) != 0)
            result = BZ_PHYS_ERROR_ZERO_MASS;
    }
    return result;
}
