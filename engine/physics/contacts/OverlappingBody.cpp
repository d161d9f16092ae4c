// The overlap search of a body against the other bodies of its world.
#include "physics/contacts/OverlappingBody.h"

#include "collision/Shape.h"
#include "core/Debug.h"
#include "maths/Geometry.h"
#include "physics/contacts/BroadPhase.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/contacts/CollisionProvider.h"

namespace
{
// Scratch rows for the pair slot: only how many rows it adds is read, never the rows.
bzPhysRow gRows[BZ_ROW_MERGE_LIMIT];

// The pair collision with the candidate held at its start-of-step transform.
bool Touches(BZDObject *body, BZDObject *candidate)
{
    const bzPhysCollisionProvider &provider = bz_Phys_CollisionProvider();
    if (!provider.pair)
        return false;
    // The candidate is tested unmoved: its current pose is pointed at its start pose for the call
    // and put back after.
    bzM34 *held = candidate->transform;
    candidate->transform = &candidate->startTransform;
    const int32_t rows =
        provider.pair(body, candidate, reinterpret_cast<bzCollisionContact *>(gRows), 0);
    candidate->transform = held;
    return rows > 0;
}

bool Passed(const BZDObject *body, const BZDObject *candidate)
{
    // Skips the body itself and pairs bz_Phys_BodiesMayCollide keeps apart.
    return candidate == body || !bz_Phys_BodiesMayCollide(body, candidate);
}
} // namespace

int32_t bz_Phys_FindOverlappingBody(BZDObject *body, BZDObject *list)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    // Also widens the broad phase's extents, as for any top body.
    bz_Phys_ComputeBoxes(body, body, nullptr);
    for (BZDObject *c = list; c; c = c->nextSibling)
    {
        if (Passed(body, c) || !bz_Box_Overlap(&body->bodyBox, &c->bodyBox))
            continue;
        if (Touches(body, c))
            return 1;
    }
    // The next step's sweep then starts where the body stands.
    if (body->transform)
        body->startTransform = *body->transform;
    return 0;
}

int32_t bz_Phys_FindOverlappingBodyAt(BZDObject *body, BZDObject *list)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    bz_Phys_ComputeBoxes(body, body, nullptr);
    // Kept aside because the loop overwrites the start-of-step copy with each sweep.
    const bzM34 current = body->transform ? *body->transform : body->startTransform;
    bzM34 trial = body->startTransform;
    for (BZDObject *c = list; c; c = c->nextSibling)
    {
        if (Passed(body, c) || !c->form)
            continue;
        bzBox box;
        bz_Box_TransformInto(&c->form->bounds, &c->startTransform, &box);
        if (!bz_Box_Overlap(&body->bodyBox, &box))
            continue;
        // The sweep runs from the current transform (as the start) to the trial.
        bzM34 *held = body->transform;
        // Swept from current to trial; afterwards the pointer comes back and the start copy holds
        // the trial again for the next candidate.
        body->startTransform = current;
        body->transform = &trial;
        const bool hit = Touches(body, c);
        body->transform = held;
        body->startTransform = trial;
        if (hit)
        {
            // A hit leaves the body's start copy at its current pose instead of the trial.
            body->startTransform = current;
            return 1;
        }
    }
    return 0;
}
