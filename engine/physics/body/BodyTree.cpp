// Velocity, stamp, orthonormalising, sleeping and free-motion walks over body trees.
#include "physics/body/BodyTree.h"

#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/PhysServices.h"
#include "physics/body/PhysSettings.h"

#include <cmath>

namespace
{
bzM34 *BodyMatrix(BZDObject *body)
{
    // Without a current transform pointer, the start-of-step copy is the body's only matrix, so
    // every walk reads and writes that copy.
    return body->transform ? body->transform : &body->startTransform;
}

void ScaleOne(BZDObject *b, float factor)
{
    bz_V3_Scale(&b->linearVelocity, factor);
    bz_V3_Scale(&b->localLinearVelocity, factor);
    bz_V3_Scale(&b->angularVelocity, factor);
    // Changing the velocities makes the body and each parent due for gathering again.
    bz_Phys_StampChain(b);
}

void ScaleList(BZDObject *first, float factor)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        ScaleOne(b, factor);
        ScaleList(b->firstChild, factor);
    }
}

void OrthonormaliseOne(BZDObject *b)
{
    // Bodies of mode BZ_PHYS_MODE_PAIR_CALLBACK keep their matrix untouched.
    if (b->mode != BZ_PHYS_MODE_PAIR_CALLBACK)
        bz_M33_Orthonormalise(BodyMatrix(b));
}

void OrthonormaliseChildren(BZDObject *first)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        OrthonormaliseOne(b);
        OrthonormaliseChildren(b->firstChild);
    }
}
// Depth-first and pre-order: a body is visited before its children, and its children before its
// next sibling. The first nonzero result stops the whole walk and is passed out unchanged.
int32_t WalkList(BZDObject *first, int32_t (*fn)(BZDObject *, void *), void *user)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        if (const int32_t r = fn(b, user))
            return r;
        if (const int32_t r = WalkList(b->firstChild, fn, user))
            return r;
    }
    return 0;
}

// Moves the children of a body, and their subtrees, by the motion of the body.
void CarryChildren(BZDObject *parent, const bzM34 &motion)
{
    for (BZDObject *c = parent->firstChild; c; c = c->nextSibling)
    {
        bzM34 moved;
        // Every descendant gets the same motion applied to its own start copy, so the subtree
        // moves rigidly with the body. When c has no current transform, this line and the next
        // write the same matrix.
        bz_MulM34Into(&motion, &moved, &c->startTransform); // its start, then the motion
        *BodyMatrix(c) = moved;
        c->startTransform = moved;
        CarryChildren(c, motion);
    }
}
} // namespace

int32_t bz_Phys_WalkDescendants(BZDObject *body, int32_t (*fn)(BZDObject *, void *), void *user)
{
    BZ_ASSERT(body && fn);
    if (!body || !fn)
        return 0;
    return WalkList(body->firstChild, fn, user);
}

void bz_Phys_CarryDescendants(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    // Transforms are rigid: the inverse of the start copy is its orthonormal inverse.
    bzM34 inverse = body->startTransform, motion;
    bz_M34_InvertOrtho(&inverse);
    // The motion is current × start⁻¹, so applying it to the body's start copy gives back its
    // current transform.
    bz_MulM34Into(BodyMatrix(body), &motion, &inverse); // start^-1 first, then current
    CarryChildren(body, motion);
    // The start copy is updated only after the children are carried. A second call with no new
    // motion then gives the identity and moves nothing.
    body->startTransform = *BodyMatrix(body);
}

void bz_Phys_ScaleTreeVelocities(BZDObject *body, float factor)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    ScaleOne(body, factor);
    ScaleList(body->firstChild, factor);
}

// The gathering reads a gather stamp of 0 as due to gather and writes the iteration in which it
// gathered a body (physics/body/Body.h): stamping a body for gathering again is writing 0. The
// iteration counter written here would read as "gathered in this iteration" and take a body that
// the solve had sent to gather again off the next gathering. The whole chain is walked: a body
// already due says nothing of its parents.
void bz_Phys_StampChain(BZDObject *body)
{
    for (BZDObject *b = body; b; b = b->parent)
    {
        b->gatherStamp = 0;
        b->contactStamp = 0;
    }
}

void PhysBody_RestoreAngularVelocity(BZDObject *first)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        b->angularVelocity = b->savedAngularVelocity;
        PhysBody_RestoreAngularVelocity(b->firstChild);
    }
}

void bz_Phys_RestoreRingAngularVelocity(BZDObject *first)
{
    BZDObject *b = first;
    do
    {
        // A null first, or a ring link that ends in null, stops the walk. Otherwise the walk stops
        // when it comes back round to first.
        if (!b)
            return;
        b->angularVelocity = b->savedAngularVelocity;
        PhysBody_RestoreAngularVelocity(b->firstChild);
        b = b->ring;
    } while (b != first);
}

void bz_Phys_OrthonormaliseTree(BZDObject *body)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    OrthonormaliseOne(body);
    OrthonormaliseChildren(body->firstChild);
}

void bz_Phys_OrthonormaliseList(BZDObject *first)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
        bz_Phys_OrthonormaliseTree(b);
}

void bz_Phys_SleepTree(BZDObject *first)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
    {
        // The sleep links run before any state changes, so the handlers still see the body awake
        // with its old velocities.
        bz_Phys_CallLinkHandlers(b, bzgPhysSleepEvent);
        b->asleep = 1;
        bz_V3_Set(&b->linearVelocity, 0.0f, 0.0f, 0.0f);
        bz_V3_Set(&b->angularVelocity, 0.0f, 0.0f, 0.0f);
        b->quiet = 0;
        bz_Phys_SleepTree(b->firstChild);
    }
}

int32_t bz_Phys_MatricesEqual(const bzM34 *a, const bzM34 *b)
{
    BZ_ASSERT(a && b);
    // Floats are compared exactly, so +0 equals -0 and any NaN makes the matrices unequal.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (a->row[r].v[c] != b->row[r].v[c])
                return 0;
    return 1;
}

float bz_Phys_TimeToDistance(int32_t dims, const bzV3 *p, const bzV3 *d, float r2)
{
    BZ_ASSERT(p && d);
    if (dims < 1 || dims > 3)
        return 0.0f;
    bzV3 q0 = {}, dd = {};
    for (int i = 0; i < dims; ++i)
    {
        // Only the first dims components are filled; the rest stay 0, so the circle and interval
        // cases reuse the 3-D length and dot products.
        q0.v[i] = p->v[i] - d->v[i];
        dd.v[i] = d->v[i];
    }
    if (bz_V3_LengthSq(&q0) > r2)
        return 0.0f;
    if (dims == 1)
    {
        if (std::fabs(dd.x) < 1.1920929e-07f)
            return 1.0f;
        float s = std::sqrt(r2);
        if (dd.x < 0.0f)
            s = -s;
        // Solves q0 + t·d = ±√r2 on the side d points to. Example: p = 0, d = 1, r2 = 4 gives a
        // start of -1, s = 2 and t = (2 + 1 − 0)/1 = 3, where -1 + 3 reaches 2.
        return (s + dd.x - p->x) / dd.x;
    }
    const float a = bz_V3_LengthSq(&dd);
    const float b = 2.0f * bz_V3_Dot(&q0, &dd);
    const float c = bz_V3_LengthSq(&q0) - r2;
    // This threshold is tested against the squared length of d, and it is the square of the 1-D
    // threshold.
    if (a < 1.4210855e-14f)
        return 1.0f;
    const float disc = b * b - 4.0f * a * c;
    // The larger root of a·t² + b·t + c = 0, where c ≤ 0 because the start is inside. Example: p =
    // d = (1,0,0), r2 = 4 gives a = 1, b = 0, c = −4 and t = 2. A negative discriminant can only
    // come from rounding; the vertex −b/2a is then returned.
    return disc >= 0.0f ? (std::sqrt(disc) - b) / (2.0f * a) : -b / (2.0f * a);
}

void bz_Phys_RotateAboutCentre(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    if (!body || body->asleep)
        return;
    const float angle = dt * bz_V3_Length(&body->savedAngularVelocity);
    // The negated test also skips a NaN angle.
    if (!(angle >= 0.0001f))
        return;
    bzM34 turn;
    // The axis-angle builder takes degrees, so radians are scaled by 180/π. The centre of mass is
    // passed as stored, in body frame.
    bz_M34_FromAxisAngleAbout(&turn, &body->centreOfMass, &body->savedAngularVelocity,
                              angle * 57.29578f);
    bz_M34_PreMul(BodyMatrix(body), &turn);
}

void bz_Phys_MoveTreeFree(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    bz_V3_AddScaled(&BodyMatrix(body)->row[3], &body->linearVelocity, dt);
    bz_Phys_RotateAboutCentre(body, dt);
    bz_Phys_MoveListFree(body->firstChild, dt);
}

void bz_Phys_MoveListFree(BZDObject *first, float dt)
{
    for (BZDObject *b = first; b; b = b->nextSibling)
        bz_Phys_MoveTreeFree(b, dt);
}

void bz_Phys_MoveTreeFreeWorldSpin(BZDObject *body, float dt)
{
    BZ_ASSERT(body);
    if (!body)
        return;
    bzM34 *m = BodyMatrix(body);
    bz_V3_AddScaled(&m->row[3], &body->linearVelocity, dt);
    const float angle = dt * bz_V3_Length(&body->savedAngularVelocity);
    if (!body->asleep && angle >= 0.0001f)
    {
        bzV3 centre;
        // Unlike bz_Phys_RotateAboutCentre, the centre of mass is first carried into world space
        // by the already translated matrix.
        bz_M34_TransformPointInto(m, &centre, &body->centreOfMass);
        bzM34 turn;
        bz_M34_FromAxisAngleAbout(&turn, &centre, &body->savedAngularVelocity, angle * 57.29578f);
        bz_M34_PostMul(m, &turn);
    }
    for (BZDObject *c = body->firstChild; c; c = c->nextSibling)
        bz_Phys_MoveTreeFreeWorldSpin(c, dt);
}
