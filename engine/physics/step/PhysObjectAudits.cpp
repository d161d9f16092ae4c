// The debug audits of joints and contact-point velocities.
#include "collision/CollisionContact.h"
#include "core/Debug.h"
#include "maths/Vector.h"
#include "pc/PcDebug.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/body/Body.h"
#include "physics/constraints/ConstraintMatrix.h"
#include "physics/constraints/ConstraintSolver.h"
#include "physics/body/Joint.h"
#include "physics/step/PhysObjectLists.h"
#include "physics/body/PhysSettings.h"

namespace
{
// The packed matrix of the contact factorisation, kept out of the stack for its size.
float gContactMatrix[BZ_SOLVER_MAX_ROWS * (BZ_SOLVER_MAX_ROWS + 1) / 2];

// The placement the body has reached: its transform when it has one, else its start placement, so
// that a body without a transform shows no motion.
const bzM34 *CurrentPlacement(const BZDObject *body)
{
    return body->transform ? body->transform : &body->startTransform;
}

// Walks the sibling chain and every subtree below it. Each body with a parent and a joint whose
// low two kind bits are both set has its two anchors placed by the start transforms. It is counted
// when they lie more than 0.01 apart (squared 0.0001); the negated test also counts a NaN
// distance.
int32_t JointsOfChain(const BZDObject *first)
{
    int32_t mismatches = 0;
    for (const BZDObject *b = first; b; b = b->nextSibling)
    {
        const BZDJoint *joint = b->parentJoint;
        if (b->parent && joint && (joint->kind & 0x3) == 0x3)
        {
            bzV3 own, parents;
            bz_M34_TransformPointInto(&b->startTransform, &own, &joint->childAnchor);
            bz_M34_TransformPointInto(&b->parent->startTransform, &parents, &joint->parentAnchor);
            if (!(bz_V3_DistanceSq(&own, &parents) <= 0.0001f))
            {
                PDDebugBreakMessage("Physics: a joint's anchors have come apart\n");
                ++mismatches;
            }
        }
        mismatches += JointsOfChain(b->firstChild);
    }
    return mismatches;
}

// The contact point's velocity from the body's velocities and from its two placements.
void PointVelocities(const BZDObject *body, const bzV3 &point, float step, bzV3 *fromVelocities,
                     bzV3 *fromPlacements)
{
    bzV3 spin, turned;
    // Angular velocity and point are taken in the body's frame, so the spin is turned into the
    // world by the start transform before the linear velocity is added.
    bz_V3_CrossInto(&body->angularVelocity, &point, &spin);
    bz_RotateV3Into(&body->startTransform, &turned, &spin);
    bz_V3_AddInto(&body->linearVelocity, &turned, fromVelocities);
    // The point is held relative to the centre of mass.
    bzV3 local, before, after;
    // The displacement of the point between the start and the current placement, divided by the
    // step; a step of 0 gives zero rather than a division by it.
    bz_V3_AddInto(&point, &body->centreOfMass, &local);
    bz_M34_TransformPointInto(&body->startTransform, &before, &local);
    bz_M34_TransformPointInto(CurrentPlacement(body), &after, &local);
    bz_V3_SubInto(&after, &before, fromPlacements);
    bz_V3_Scale(fromPlacements, step > 0.0f ? 1.0f / step : 0.0f);
}

bool Disagree(const bzV3 &fromVelocities, const bzV3 &fromPlacements)
{
    // The tolerance is half the placement speed. A placement speed of 2 against a velocity 0.8
    // away agrees, since 0.8 is within 1. A body that did not move has a tolerance of 0, so any
    // velocity disagrees, and a NaN always does.
    const float limit = 0.5f * bz_V3_Length(&fromPlacements);
    return !(bz_V3_Distance(&fromVelocities, &fromPlacements) <= limit);
}
} // namespace

int32_t bz_PhysObject_CheckJoints(BZDObject *first)
{
    return JointsOfChain(first);
}

int32_t bz_PhysContacts_CheckVelocities(int32_t count, const bzPhysRow *const *rows)
{
    if (!rows)
        return 0;
    const float step = bzPhysStepLength;
    int32_t mismatches = 0;
    // Rows that are null or have no first body are skipped. A row counts once, however many of its
    // tests fail.
    for (int32_t i = 0; i < count; ++i)
    {
        const bzPhysRow *row = rows[i];
        if (!row || !row->bodyA)
            continue;
        bzV3 v1, d1;
        PointVelocities(row->bodyA, row->rA, step, &v1, &d1);
        bool bad = Disagree(v1, d1);
        if (row->bodyB)
        {
            bzV3 v2, d2;
            PointVelocities(row->bodyB, row->rB, step, &v2, &d2);
            bad = bad || Disagree(v2, d2);
            // The two bodies' velocities are then compared as the motion of A relative to B.
            bz_V3_Sub(&v1, &v2);
            bz_V3_Sub(&d1, &d2);
            bad = bad || Disagree(v1, d1);
        }
        if (bad)
        {
            PDDebugBreakMessage("Physics: a contact point's velocity disagrees with its motion\n");
            ++mismatches;
        }
    }
    return mismatches;
}

// Gathers at most BZ_SOLVER_MAX_ROWS rows that name the body and reports their number through
// gathered. With none it returns 0. Otherwise it builds their packed matrix in the file's static
// buffer and returns what the factorisation returns.
int32_t bz_PhysObject_FactorContacts(const BZDObject *body, bzPhysRow *rows, int32_t count,
                                     int32_t *gathered)
{
    bzPhysRow *table[BZ_SOLVER_MAX_ROWS];
    int32_t n = 0;
    if (body && rows)
        for (int32_t i = 0; i < count && n < BZ_SOLVER_MAX_ROWS; i++)
            if (rows[i].bodyA == body || rows[i].bodyB == body)
                table[n++] = &rows[i];
    if (gathered)
        *gathered = n;
    if (n == 0)
        return 0;
    bz_Phys_BuildContactMatrix(0, gContactMatrix, table, n);
    return bz_Phys_FactorPackedMatrix(gContactMatrix, n);
}
