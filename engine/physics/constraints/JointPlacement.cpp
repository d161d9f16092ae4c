// Joint placement, the angle between axes, solve groups and stale tree records.
#include "physics/constraints/JointPlacement.h"

#include "core/Debug.h"
#include "maths/Approx.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/body/Joint.h"
#include "physics/body/PhysMemory.h"
#include "physics/body/PhysSettings.h"
#include "physics/constraints/TreeStep.h"

#include <cmath>

namespace
{
// One flag for every tree: bz_Phys_MarkTreeStale raises it and only bz_Phys_ClearRebuildFlag
// lowers it, so a rebuild asked for by any body stays visible until it is cleared.
int32_t gRebuild = 0;

float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bzM34 *Matrix(BZDObject *body)
{
    return body->transform ? body->transform : &body->startTransform;
}

void Translate(bzM34 *m, const bzV3 &d, float s)
{
    bz_V3_AddScaled(&m->row[3], &d, s);
}

BZDObject *JointedRoot(BZDObject *b)
{
    // Climbs only while the body has both a parent and a joint to it, so a child attached without
    // a joint record stops the walk; the result is the top of the jointed tree, which can lie
    // below the top of the body tree.
    while (b->parent && b->parentJoint)
        b = b->parent;
    return b;
}

uint8_t NewGroup(bzPhysSolveGroups &groups)
{
    // Hands out the counter's current value and wraps the counter from 255 back to 1, skipping 0,
    // which means no group: next 255 returns 255 and leaves 1.
    const uint8_t g = groups.next;
    groups.next = groups.next == 255 ? 1 : uint8_t(groups.next + 1);
    return g;
}
} // namespace

float bz_Phys_AngleBetween(const bzV3 *a, const bzV3 *b, const bzV3 *n)
{
    BZ_ASSERT(a && b && n);
    if (!a || !b || !n)
        return 0.0f;
    // Example: a = (1,0,0), b = (-0.707,0.707,0), n = (0,0,-1) gives b x a = (0,0,-0.707), a dot
    // of 0.707 with n and asin pi/4; a . b is negative, so the result is 3pi/4.
    bzV3 c;
    bz_V3_CrossInto(b, a, &c);
    float s = Dot(c, *n);
    s = s > 1.0f ? 1.0f : (s < -1.0f ? -1.0f : s);
    float angle = bz_ASin(s);
    if (Dot(*a, *b) < 0.0f)
        angle = 3.14159265f - angle;
    return angle;
}

BZDJoint *bz_Phys_JointForPartner(const BZDObject *body, const BZDObject *partner)
{
    BZ_ASSERT(body);
    if (!body)
        return nullptr;
    // The second-partner test comes before the fallback, so a partner that is both parent and
    // second partner gets the second joint; any partner that is not the second partner gets the
    // parent joint.
    if (!partner)
        return body->worldJoint;
    if (partner == body->secondPartner)
        return body->secondJoint;
    return body->parentJoint;
}

void PhysBody_IntegratePosition(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    if (body)
        Translate(Matrix(body), body->linearVelocity, dt);
}

void PositionWorldJointedObject(BZDObject *body, float dt)
{
    BZ_ASSERT(body && body->worldJoint);
    if (!body || !body->worldJoint)
        return;
    const BZDJoint *joint = body->worldJoint;
    bzM34 *m = Matrix(body);
    const uint8_t kind = joint->kind & 0xff;
    // Kind 3 places the body from its current rotation alone, with no velocity step, so the child
    // anchor lands exactly on the world anchor.
    if (kind == 3)
    {
        bzV3 at, d;
        bz_M34_TransformPointInto(m, &at, &joint->childAnchor);
        bz_V3_SubInto(&body->worldAnchor, &at, &d);
        Translate(m, d, 1.0f);
        return;
    }
    PhysBody_IntegratePosition(body, dt);
    if (kind == 1)
    {
        // The gap is measured after the position step: the correction along the axis then
        // cancels what the step moved the anchor along it, and the body ends on its anchor. A
        // gap taken before the step would leave that motion in, and the body would drift off
        // the anchor by dt x its speed along the axis every step.
        bzV3 at, d;
        bz_M34_TransformPointInto(m, &at, &joint->childAnchor);
        bz_V3_SubInto(&body->worldAnchor, &at, &d);
        const bzV3 &a = joint->linearAxis[0];
        // With a unit axis this removes just the anchor's offset along it, and the body stays free
        // across the axis.
        Translate(m, a, Dot(d, a));
    }
    else if (kind != 0 && kind != 2)
        bz_Phys_ReportError(BZ_PHYS_ERROR_JOINT, "in PositionWorldJointedObject");
}

void bz_Phys_PrepareJointChain(BZDObject *body)
{
    if (!body)
        return;
    BZDObject *top = body;
    // Body trees nest no deeper than this; a longer walk would be a loop.
    for (int32_t depth = 0; top->parent && depth < 256; ++depth)
        top = top->parent;
    // Placing from the top of the body tree rather than from the body makes the joints above it
    // agree as well, because each child is placed from its parent's already placed transform.
    bz_Phys_PlaceJointedChildren(top);
}

void bz_Phys_PlaceJointedChildren(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    const bzM34 *pm = Matrix(body);
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
    {
        bzM34 *cm = Matrix(c);
        if (c->physicsFlags & BZ_PHYS_WELDED)
            bz_MulM34Into(pm, cm, &c->weldTransform);
        else if (const BZDJoint *joint = c->parentJoint)
        {
            bzV3 onParent, onChild, d;
            bz_M34_TransformPointInto(pm, &onParent, &joint->parentAnchor);
            bz_M34_TransformPointInto(cm, &onChild, &joint->childAnchor);
            // d is the world gap from the child's anchor to the parent's: kind 3 closes all of it,
            // while kinds 1 and 2 close only its parts along their axes, turned into world by the
            // parent's rotation.
            bz_V3_SubInto(&onParent, &onChild, &d);
            switch (joint->kind & 0xff)
            {
            case 0: break;
            case 3: Translate(cm, d, 1.0f); break;
            case 2:
            case 1:
            {
                if ((joint->kind & 0xff) == 2)
                {
                    bzV3 n;
                    bz_M33_RotateV3Into(pm, &n, &joint->linearAxis[1]);
                    const float t = Dot(d, n);
                    Translate(cm, n, t);
                    // What is left of the gap after the move along n (see the same step in
                    // JointMotion.cpp): d - n t, not d + n t.
                    bz_V3_AddScaled(&d, &n, -t);
                }
                bzV3 a;
                bz_M33_RotateV3Into(pm, &a, &joint->linearAxis[0]);
                Translate(cm, a, Dot(d, a));
                break;
            }
            default: bz_Phys_ReportError(BZ_PHYS_ERROR_JOINT, "Linear joint unknown"); break;
            }
        }
        bz_Phys_PlaceJointedChildren(c);
    }
}

uint8_t bz_Phys_NewSolveGroup(bzPhysSolveGroups &groups)
{
    return NewGroup(groups);
}

void bz_Phys_SetTreeGroup(BZDObject *body, uint8_t group)
{
    if (!body)
        return;
    body->solveGroup = group;
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
    {
        // Only children with a joint record are visited, so a child attached without one keeps its
        // old group, and so does everything below it.
        if (c->parentJoint)
            bz_Phys_SetTreeGroup(c, group);
    }
}

void bz_Phys_SetTreeMode(BZDObject *body, uint32_t mode)
{
    if (!body)
        return;
    body->mode = mode;
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
        bz_Phys_SetTreeMode(c, mode);
}

void bz_Phys_MergeSolveGroups(bzPhysSolveGroups &groups, BZDObject *a, BZDObject *b)
{
    BZ_ASSERT(a && b);
    if (!a || !b)
        return;
    // Groups and rings belong to jointed roots, so both bodies are lifted to the tops of their
    // jointed trees first.
    BZDObject *ra = JointedRoot(a), *rb = JointedRoot(b);
    // This check comes before the same-root return, so the switch is raised even when a and b
    // share one tree.
    if (rb->physicsFlags & BZ_PHYS_WELDED_ROWS)
        bz_Phys_SetWeldedRows(1);
    if (ra == rb)
        return;
    if (!ra->ring)
        ra->ring = ra;
    if (!rb->ring)
        rb->ring = rb;
    if (!ra->solveGroup && !rb->solveGroup)
    {
        const uint8_t g = NewGroup(groups);
        bz_Phys_SetTreeGroup(ra, g);
        bz_Phys_SetTreeGroup(rb, g);
        ra->ring = rb;
        rb->ring = ra;
        return;
    }
    if (!ra->solveGroup || !rb->solveGroup)
    {
        // The fresh root takes the grouped root's number and is spliced in just after it in its
        // ring.
        BZDObject *grouped = ra->solveGroup ? ra : rb, *fresh = ra->solveGroup ? rb : ra;
        bz_Phys_SetTreeGroup(fresh, grouped->solveGroup);
        fresh->ring = grouped->ring;
        grouped->ring = fresh;
        return;
    }
    if (ra->solveGroup == rb->solveGroup)
        return;
    BZDObject *r = rb;
    // Every tree in b's ring takes a's number; the walk stops on coming back to rb or at a null
    // link.
    do
    {
        bz_Phys_SetTreeGroup(r, ra->solveGroup);
        r = r->ring;
    } while (r && r != rb);
    // Swapping the two roots' next links joins the two cycles into one: the rings ra -> x -> ra
    // and rb -> y -> rb become ra -> y -> rb -> x -> ra.
    BZDObject *next = ra->ring;
    ra->ring = rb->ring;
    rb->ring = next;
}

void bz_Phys_MarkTreeStale(BZDObject *body)
{
    if (body && body->treeStep)
        body->treeStep->state = -1;
    gRebuild = 1;
}

int32_t bz_Phys_RebuildFlag()
{
    return gRebuild;
}

void bz_Phys_ClearRebuildFlag()
{
    gRebuild = 0;
}
