// Welding, tree preparation and welded velocities.
#include "physics/constraints/BodyWeld.h"

#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/body/Joint.h"
#include "physics/body/PhysSettings.h"

#include <cmath>

namespace
{
// a then the inverse of b (a expressed in b's frame), with the inverse orthonormalised when
// asked, or the product orthonormalised otherwise.
void RelativeTo(const bzM34 *a, const bzM34 *b, bool orthonormaliseInverse, bzM34 *out)
{
    // b is inverted first. The flag chooses which result is orthonormalised: the inverse when
    // building the weld transform, the product when updating the masses.
    bzM34 inverse;
    bz_InverseM34Into(b, &inverse);
    if (orthonormaliseInverse)
        bz_M33_Orthonormalise(&inverse);
    bz_MulM34Into(&inverse, out, a);
    if (!orthonormaliseInverse)
        bz_M33_Orthonormalise(out);
}

// Parallel-axis terms of an offset d: (dy^2 + dz^2, dx^2 + dz^2, dx^2 + dy^2) times mass.
void AddParallelAxis(bzV3 *moments, const bzV3 &d, float mass)
{
    // Adds mass times the squared distance from each axis, for an offset measured from the new
    // combined centre.
    moments->x += mass * (d.y * d.y + d.z * d.z);
    moments->y += mass * (d.x * d.x + d.z * d.z);
    moments->z += mass * (d.x * d.x + d.y * d.y);
}

bool IsWelded(const BZDObject *b)
{
    return (b->physicsFlags & BZ_PHYS_WELDED) != 0;
}

int32_t WorldJointRows(const BZDObject *body)
{
    // As the masks below show, the high byte counts the angular rows and the low byte the linear
    // ones. With both flags set the word is 0.
    uint16_t word = body->worldJoint->kind;
    if (body->physicsFlags & BZ_PHYS_INF_MI)
        word &= 0x00ff;
    if (body->physicsFlags & BZ_PHYS_INF_MASS)
        word &= 0xff00;
    return bz_JointRowCount(word);
}
} // namespace

void bz_Phys_WeldToAncestor(BZDObject *body)
{
    BZ_ASSERT(body);
    // A body that is already welded returns before any mass is added, so welding twice never
    // counts it twice.
    if (!body || !body->parent || IsWelded(body))
        return;
    BZDObject *parent = body->parent;
    // Set before the climb, but the climb starts at the parent, so the body's own flag does not
    // affect it.
    body->physicsFlags |= BZ_PHYS_WELDED;
    parent->physicsFlags |= BZ_PHYS_WELDED_ROWS;
    BZDObject *rep = parent;
    // Climbs through welded ancestors to the nearest unwelded one, or to the root, which becomes
    // the representative even if it is welded.
    while (IsWelded(rep) && rep->parent)
        rep = rep->parent;

    bzM34 relative;
    // The body's frame relative to the representative at the start of the step, so cB is the
    // body's centre in the representative's frame.
    RelativeTo(&body->startTransform, &rep->startTransform, false, &relative);
    bzV3 cB;
    bz_M34_TransformPointInto(&relative, &cB, &body->centreOfMass);
    const bzV3 cR = rep->centreOfMass;
    const float mR = rep->mass, mB = body->mass, total = mR + mB;
    bzV3 c = cR;
    // Example: mR = 2 at the origin and mB = 1 at (3, 0, 0) give c = (1, 0, 0).
    if (std::isfinite(total) && total > 0.0f)
    {
        for (int i = 0; i < 3; ++i)
            c.v[i] = (mR * cR.v[i] + mB * cB.v[i]) / total;
    }
    bzV3 dR, dB;
    // Offsets from the new centre. In the example dR = (-1, 0, 0) and dB = (2, 0, 0), so the y and
    // z moments each gain 2 x 1 + 1 x 4 = 6.
    bz_V3_SubInto(&cR, &c, &dR);
    bz_V3_SubInto(&cB, &c, &dB);
    AddParallelAxis(&rep->principalMoments, dR, mR);
    AddParallelAxis(&rep->principalMoments, dB, mB);
    // Row j of the relative rotation is the body's axis j in the representative's frame.
    for (int i = 0; i < 3; ++i)
    {
        // Only principal moments are kept, so the welded body's moments are projected using the
        // absolute rotation entries rather than a full tensor rotation.
        for (int j = 0; j < 3; ++j)
            rep->principalMoments.v[i] +=
                std::fabs(relative.row[j].v[i]) * body->principalMoments.v[j];
    }
    rep->centreOfMass = c;
    rep->mass = total;
    // Stored relative to the parent, not the representative, and built with the inverse
    // orthonormalised.
    RelativeTo(&body->startTransform, &parent->startTransform, true, &body->weldTransform);
}

int32_t bz_Body_CountTreeRows(BZDObject *body, BZDObject *representative)
{
    BZ_ASSERT(body);
    if (!body)
        return 0;
    // A representative is visited before its descendants, so clearing coupling here removes any
    // marker left by an earlier preparation before a child can test it.
    body->top = representative;
    body->coupling = nullptr;
    int32_t rows = 0;
    // A welded body adds no rows for its parent joint, but its second joint and world joint still
    // count.
    if (body->parentJoint && !IsWelded(body))
    {
        BZDJoint *joint = body->parentJoint;
        if (joint->kind == BZ_JOINT_COUPLED && representative)
        {
            // The first coupled joint under a representative keeps its kind and marks both bodies.
            // Each later one under the same representative becomes BZ_JOINT_DEMOTED, and that
            // change stays on the joint.
            if (representative->coupling == BZ_PHYS_COUPLING_MARKER)
                joint->kind = BZ_JOINT_DEMOTED;
            else
                body->coupling = representative->coupling = BZ_PHYS_COUPLING_MARKER;
        }
        rows += bz_JointRowCount(joint->kind);
    }
    if (body->secondJoint)
        rows += bz_JointRowCount(body->secondJoint->kind);
    if (body->worldJoint)
        rows += WorldJointRows(body);
    // A welded body passes its own representative down, so a chain of welds shares one
    // representative.
    BZDObject *childRep = IsWelded(body) ? representative : body;
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
        rows += bz_Body_CountTreeRows(c, childRep);
    return rows;
}

void bz_Body_SetWeldedVelocity(BZDObject *child, const bzV3 *parentBase, const bzV3 *childBase)
{
    BZ_ASSERT(child && child->parent && parentBase && childBase);
    if (!child || !child->parent || !parentBase || !childBase)
        return;
    const BZDObject *parent = child->parent;
    // The parent's change of angular velocity, through the world into the child's frame.
    bzV3 change, world;
    // This is the parent's change in angular velocity since parentBase, in the parent's body
    // frame. It is rotated into the world with the parent's start transform, then into the child's
    // frame.
    bz_V3_SubInto(&parent->angularVelocity, parentBase, &change);
    bz_M33_RotateV3Into(&parent->startTransform, &world, &change);
    bzV3 local;
    bz_M34_InverseRotateV3Into(&child->startTransform, &local, &world);
    bz_V3_AddInto(childBase, &local, &child->angularVelocity);

    bzV3 parentCentre, childCentre, parentAnchor, childAnchor;
    bz_M34_TransformPointInto(&parent->startTransform, &parentCentre, &parent->centreOfMass);
    bz_M34_TransformPointInto(&child->startTransform, &childCentre, &child->centreOfMass);
    if (const BZDJoint *joint = child->parentJoint)
    {
        bz_M34_TransformPointInto(&parent->startTransform, &parentAnchor, &joint->parentAnchor);
        bz_M34_TransformPointInto(&child->startTransform, &childAnchor, &joint->childAnchor);
    }
    else
    {
        // Without a joint, both anchors are the child's centre. The child's own turn term is then
        // zero, and the parent turns about its arm to the child's centre.
        parentAnchor = childCentre;
        childAnchor = childCentre;
    }
    bzV3 wParent, wChild, arm, turn;
    bz_M33_RotateV3Into(&parent->startTransform, &wParent, &parent->angularVelocity);
    // Uses the child's angular velocity set just above, so the angular step must come before the
    // linear one.
    bz_M33_RotateV3Into(&child->startTransform, &wChild, &child->angularVelocity);
    bzV3 v = parent->linearVelocity;
    // v = parent velocity + wParent x (parentAnchor - parentCentre) + wChild x (childCentre -
    // childAnchor).
    bz_V3_SubInto(&parentAnchor, &parentCentre, &arm);
    bz_V3_CrossInto(&wParent, &arm, &turn);
    bz_V3_AddInto(&v, &turn, &v);
    bz_V3_SubInto(&childCentre, &childAnchor, &arm);
    bz_V3_CrossInto(&wChild, &arm, &turn);
    bz_V3_AddInto(&v, &turn, &v);
    child->linearVelocity = v;
    bz_M34_InverseRotateV3Into(&child->startTransform, &child->localLinearVelocity, &v);
}

void bz_Body_PropagateWeldedVelocities(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    // Recurses into every child, welded or not, so welded bodies below an unwelded child are
    // reached. Each welded child is set before its own children read it as their parent.
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
    {
        if (IsWelded(c))
        {
            // The child's saved angular velocity is its base, and the body's saved one is the
            // parent's base.
            const bzV3 childBase = c->savedAngularVelocity;
            bz_Body_SetWeldedVelocity(c, &body->savedAngularVelocity, &childBase);
        }
        bz_Body_PropagateWeldedVelocities(c);
    }
}
