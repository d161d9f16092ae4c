// Targets of contact, limit and joint rows, and the push that frees stuck contacts.
#include "physics/constraints/RowTargets.h"

#include "collision/CollisionFace.h"
#include "collision/CollisionTolerance.h"
#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/body/Body.h"
#include "physics/body/BodyKinematics.h"
#include "physics/constraints/FrictionRows.h"
#include "physics/body/Joint.h"
#include "physics/constraints/ConstraintRow.h"
#include "physics/body/PhysSettings.h"

#include <cfloat>
#include <cmath>

namespace
{
float gPush = 0.0f;
const BZDObject *gPushA = nullptr;
const BZDObject *gPushB = nullptr;

// A world contact's normal counts as its face's when the two are this close (cosine, about 18
// degrees), as the world collision's own agreement test takes them.
constexpr float kOnFaceNormal = 0.95f;

// Bodies found inside each other (or a body sunk into the world) are pushed apart over about
// this many steps, and never faster than the speed after it: a pile's boxes found half a box
// deep in each other come apart within a few dozen steps, and what the push leaves as their
// speed apart lifts a box by little more than a centimetre (v^2 / 2g).
constexpr float kPushOutSteps = 2.0f;
constexpr float kMostPushOut = 0.5f;

// A swept pair contact that closes no faster than this many times what its resting rows let it
// close at counts as the resting contact arriving, not as an impact (ArrivingAsAllowed).
constexpr float kArrivalSlack = 1.1f;

// Bodies resting on each other meet again during the step where one rocks or settles onto the
// other: a contact of theirs met during the step is the rest's own, not an impact, when it closes
// no faster than this many times T (RestsArriving).
constexpr float kRestingPairClosing = 2.5f;
// A contact of theirs met within this fraction of the start of the step is the arrival of what
// the resting rows of the step before let close: it may close as fast as they let a gap within
// the collision tolerance close (RestsArriving).
constexpr float kMetAtTheStart = BZ_PHYS_PAIR_TIME_AT_START;

// A contact of bodies resting on each other whose points move against each other, or either of
// them at all, faster than this many times T is one body thrown against the other or both carried
// along together (a pile coming down), not one rocking or settling on the other: its hold row
// keeps what it reached (bz_Phys_HoldRowTarget).
constexpr float kSettlingPointSpeeds = 20.0f;

// A world contact whose point lies above its face by more than the collision tolerance at the
// start of the step counts as coming down onto it, not as landing on it, when the point closed on
// the face at the start of the step, before the frame's forces (gravity) acted, at no more than
// this many times T.
constexpr float kComingDownSpeeds = 2.0f;

uint32_t Kind(const bzPhysRow *row)
{
    return row->type & ~BZ_ROW_OFF;
}

bool IsAngular(const bzPhysRow *row)
{
    return (row->type & BZ_ROW_ANGULAR) != 0;
}

bzV3 PointVelocity(const BZDObject *body, const bzV3 &r)
{
    return bz_Body_PointVelocity(body, r);
}

// A vector in from's start-of-step frame, in to's start-of-step frame.
bzV3 BetweenFrames(const BZDObject *from, const BZDObject *to, const bzV3 &v)
{
    return bz_Body_CarryDirection(&from->startTransform, &to->startTransform, v);
}

const bzM34 *Current(const BZDObject *body)
{
    return body->transform ? body->transform : &body->startTransform;
}

float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// A friction row asks for its sliding speed along its direction: the change that stops the slip
// and no more. It asks for no separating speed, which would turn the slip back, and a world
// friction row keeps its budget where a contact row keeps its point's velocity. A world friction
// row's point moves by its body's sliding turn about the contact's normal (kept in nB).
float FrictionTarget(const bzPhysRow *row)
{
    const BZDObject *a = row->bodyA;
    bzV3 va;
    if (row->bodyB)
        va = PointVelocity(a, row->rA);
    else
    {
        const bzV3 w = bz_Phys_SlidingTurn(a, row->nB);
        bz_V3_CrossInto(&w, &row->rA, &va);
        bz_V3_AddInto(&va, &a->localLinearVelocity, &va);
    }
    float t = -Dot(va, row->nA);
    if (row->bodyB)
        t += Dot(PointVelocity(row->bodyB, row->rB), row->nB);
    return t > 0.0f && std::isfinite(t) ? t : 0.0f;
}

// The target of a fast contact from how far the contact point moved over the step.
float FastTarget(const bzPhysRow *row, const BZDObject *a, const BZDObject *b, float dt)
{
    bzV3 p;
    bz_V3_AddInto(&a->centreOfMass, &row->rA, &p);
    bzV3 world;
    if (!b)
    {
        bzV3 q;
        bz_M34_TransformPointInto(Current(a), &world, &p);
        bz_M34_InverseTransformPointInto(&a->startTransform, &q, &world);
        bzV3 d;
        bz_V3_SubInto(&q, &p, &d);
        return 0.01f - Dot(d, row->nA) / dt;
    }
    bzV3 atStart, atEnd, d;
    bz_M34_TransformPointInto(&a->startTransform, &world, &p);
    bz_M34_InverseTransformPointInto(&b->startTransform, &atStart, &world);
    bz_M34_TransformPointInto(Current(a), &world, &p);
    bz_M34_InverseTransformPointInto(Current(b), &atEnd, &world);
    bz_V3_SubInto(&atEnd, &atStart, &d);
    float target = -Dot(d, row->nB) / dt;
    if (Kind(row) == BZ_ROW_CONTACT_TURN ||
        ((a->physicsFlags | b->physicsFlags) & BZ_PHYS_DOUBLE_OMEGA_LIMIT))
    {
        bzV3 e;
        bz_M33_RotateV3Into(&b->startTransform, &world, &d);
        bz_M34_InverseRotateV3Into(Current(b), &e, &world);
        const float turned = -Dot(e, d) / dt;
        if (turned > target)
            target = turned;
    }
    return target;
}
// How far a pair row's two points lie inside each other along the row's normal at the
// start-of-step poses (negative: apart by a gap).
float PairOverlap(const bzPhysRow *row, const BZDObject *a, const BZDObject *b)
{
    bzV3 pa, wa, n, pb, wb, d;
    bz_V3_AddInto(&a->centreOfMass, &row->rA, &pa);
    bz_M34_TransformPointInto(&a->startTransform, &wa, &pa);
    bz_M33_RotateV3Into(&a->startTransform, &n, &row->nA);
    bz_V3_AddInto(&b->centreOfMass, &row->rB, &pb);
    bz_M34_TransformPointInto(&b->startTransform, &wb, &pb);
    bz_V3_SubInto(&wa, &wb, &d);
    return -Dot(d, n);
}

// How far a world row's point lies below the face it was found on, along the face's normal at
// the start-of-step pose; false when the row's normal is not the face's.
bool WorldOverlap(const bzPhysRow *row, const BZDObject *a, float *overlap)
{
    const auto *face = static_cast<const bzCollisionFace *>(row->link.surface);
    if (row->bodyB || !face)
        return false;
    bzV3 pa, wa, n;
    bz_V3_AddInto(&a->centreOfMass, &row->rA, &pa);
    bz_M34_TransformPointInto(&a->startTransform, &wa, &pa);
    bz_M33_RotateV3Into(&a->startTransform, &n, &row->nA);
    if (!(Dot(n, face->normal) > kOnFaceNormal))
        return false;
    *overlap = face->distance - Dot(wa, face->normal);
    return true;
}

// The velocity of the point r (relative to the centre of mass) in the body's start-of-step frame
// as the step found it, less the velocity change of the frame (gravity and the frame's other
// forces): how the point moved before the frame pushed it.
bzV3 PointVelocityBeforeTheFrame(const BZDObject *body, const bzV3 &r)
{
    bzV3 v, w, local, out;
    bz_V3_SubInto(&body->stepLinearVelocity, &body->frameStartLinearVelocity, &v);
    bz_V3_SubInto(&body->stepAngularVelocity, &body->frameStartAngularVelocity, &w);
    bz_M34_InverseRotateV3Into(&body->startTransform, &local, &v);
    bz_V3_CrossInto(&w, &r, &out);
    bz_V3_AddInto(&out, &local, &out);
    return out;
}

// Whether a world contact's point closed on its face at no more than kComingDownSpeeds times T
// before the frame pushed the body: the body was (nearly) at rest above what it comes down on.
bool ComingDown(const bzPhysRow *row, const BZDObject *a)
{
    const float closing = -Dot(PointVelocityBeforeTheFrame(a, row->rA), row->nA);
    return closing <= kComingDownSpeeds * bzgPhysSettings.contactSpeedTolerance;
}

// Whether a swept pair contact (met during the step) is its bodies' resting contact arriving
// where the step's resting rows let it: its points were apart by no more than the collision
// tolerance at the start of the step, and it closes no faster (within kArrivalSlack) than the
// resting rows let such a gap close, the gap over the step or T when that is more. A body set
// down on another comes down onto it so, and meets it only at the end of the step. Asked for T
// apart as an impact, it would lift off again and come down in the next step, over and over: a
// box lying on another near its edge rocks on it and never counts to rest.
bool ArrivingAsAllowed(const bzPhysRow *row, const BZDObject *a, const BZDObject *b, float closing,
                       float dt)
{
    if (!b || !(row->weight < 1.0f) || !(dt > 0.0f))
        return false;
    const float overlap = PairOverlap(row, a, b);
    if (!(overlap >= -bzCollisionTolerance))
        return false;
    const float tol = bzgPhysSettings.contactSpeedTolerance;
    const float allowed = -overlap / dt > tol ? -overlap / dt : tol;
    return closing <= kArrivalSlack * allowed;
}

// Whether a pair contact row's bodies were found resting on each other when it was collided: the
// pair collision marks the contacts it keeps beside a resting one.
bool RestsOnEachOther(const bzPhysRow *row)
{
    return row->bodyB && Kind(row) >= BZ_ROW_CONTACT_TURN && Kind(row) < BZ_ROW_FRICTION &&
           row->link.restingPair != 0;
}

// Whether a swept contact (met during the step) between bodies resting on each other is their
// rest's own contact coming back, as one rocks or settles onto the other: it closes no faster
// than kRestingPairClosing times T, or it was met at the very start of the step (within
// kMetAtTheStart) and closes no faster (within kArrivalSlack) than the resting rows of the step
// before let a gap within the collision tolerance close. Asked for T apart as an impact, a
// corner of a box lying on another would lift off and come down again, turning the box to and
// fro on the other without end.
bool RestsArriving(const bzPhysRow *row, float closing, float dt)
{
    if (!(row->weight > 0.0f && row->weight < 1.0f) || !RestsOnEachOther(row))
        return false;
    const float tol = bzgPhysSettings.contactSpeedTolerance;
    if (closing <= kRestingPairClosing * tol)
        return true;
    return row->weight < kMetAtTheStart && dt > 0.0f &&
           closing <= kArrivalSlack * bzCollisionTolerance / dt;
}

// The separating speed a resting contact asks for. It corrects an overlap: what brings the
// contact apart within the step, at most the given speed. Apart by a gap, it is negative: the
// body may close the gap within the step and no more. Bodies resting on each other fall alike,
// and a body resting on the world is held still by its other contacts, so a separating speed
// once given would keep them drifting apart step after step. The overlap is measured along the
// contact's normal at the start-of-step poses: between the row's two points for a pair, from
// the face that was hit for a contact with the world (whose normal must then be the face's).
// Points apart by more than the collision tolerance are no touch the collision found at the
// start: the step's own motion brings them together. A world contact whose point was (nearly) at
// rest above its face before the frame pushed the body (ComingDown) is never pushed apart and may
// close at the contact speed tolerance T, no faster: a body set down or stopped just above the
// world comes down onto it within a few steps instead of hanging there, and does not arrive fast.
// A point that was already closing fast asks for the given speed, as any other contact: a body
// that falls or turns fast onto the contact is slowed before it lands. A pair's points keep it
// too (a body set down on another comes down onto it as a swept contact). Other rows (friction
// and other kinds, a world row off its face's normal) ask for the given speed.
float RestingSeparation(const bzPhysRow *row, const BZDObject *a, const BZDObject *b, float most,
                        float dt)
{
    if (Kind(row) >= BZ_ROW_FRICTION || !(dt > 0.0f))
        return most;
    bzV3 pa, wa, n;
    bz_V3_AddInto(&a->centreOfMass, &row->rA, &pa);
    bz_M34_TransformPointInto(&a->startTransform, &wa, &pa);
    bz_M33_RotateV3Into(&a->startTransform, &n, &row->nA);
    float overlap;
    if (b)
        overlap = PairOverlap(row, a, b);
    else
    {
        const auto *face = static_cast<const bzCollisionFace *>(row->link.surface);
        if (row->bodyB || !face || !(Dot(n, face->normal) > kOnFaceNormal))
            return most;
        overlap = face->distance - Dot(wa, face->normal);
    }
    if (!(overlap >= -bzCollisionTolerance))
        return !b && ComingDown(row, a) ? -bzgPhysSettings.contactSpeedTolerance : most;
    return overlap / dt < most ? overlap / dt : most;
}
} // namespace

float bz_Phys_PushOutSpeed(float depth)
{
    const float dt = bzgPhysSettings.timeStep;
    if (!(depth > 0.0f) || !(dt > 0.0f))
        return 0.0f;
    const float speed = depth / (kPushOutSteps * dt);
    return speed < kMostPushOut ? speed : kMostPushOut;
}

void bz_Phys_ClearPush()
{
    gPush = 0.0f;
    gPushA = gPushB = nullptr;
}

float bz_Phys_PushValue()
{
    return gPush;
}

int32_t bz_Phys_ContactRowTarget(bzPhysRow *row, float *target)
{
    BZ_ASSERT(row && row->bodyA && target);
    if (!row || !row->bodyA || !target)
        return 1;
    if (Kind(row) == BZ_ROW_TARGET)
    {
        // A hold row that lets its point slow down or close a gap (a negative target) is no
        // more settled than the contact it stands for.
        *target = row->value;
        return row->value > 0.0f;
    }
    if (Kind(row) == BZ_ROW_FRICTION)
    {
        // A friction row stops a slip: it asks for no separation, and whether its contact is
        // stuck is its contact row's to say. It answers settled: counted as not settled, it lets
        // the push arm on a box sliding to a stop, whose contacts ask for nothing then, and the
        // push, doubling on its lightest contact, lifts the box and drives it back as it stops.
        *target = FrictionTarget(row);
        return 1;
    }
    const float tol = bzgPhysSettings.contactSpeedTolerance;
    const float dt = bzgPhysSettings.timeStep;
    const BZDObject *a = row->bodyA;
    const BZDObject *b = Kind(row) == BZ_ROW_ONE_SIDED ? nullptr : row->bodyB;
    int32_t settled = 1;
    bool slowPair = false;
    float speedSq = FLT_MAX;
    bzV3 va = PointVelocity(a, row->rA);
    float t = -Dot(va, row->nA);
    bzV3 vb = {};
    if (b)
    {
        vb = PointVelocity(b, row->rB);
        t += Dot(vb, row->nB);
    }
    else if (!row->bodyB)
        row->rB = va;
    const float approach = t;
    if (!(t >= tol))
    {
        if (b)
        {
            // The contact's speed is the one between its bodies: bodyB's point velocity,
            // carried into bodyA's frame, is taken from bodyA's. Adding the two would give a
            // pair carried along together the speed of a fast contact.
            const bzV3 moved = BetweenFrames(b, a, vb);
            bz_V3_SubInto(&va, &moved, &va);
        }
        const float s = Dot(va, va);
        if (s <= tol * tol)
        {
            slowPair = b != nullptr;
            if (t < 0.0f || row->weight < 1.0f)
                settled = 0;
        }
        else
        {
            // Only a fast contact is held to its own speed: a slow one keeps the tolerance it
            // is given below, so a resting contact still asks for a third of it.
            speedSq = s;
            t = dt > 0.0f ? FastTarget(row, a, b, dt) : 0.0f;
            if (t < tol)
                settled = 0;
            // A contact met during the step that slides or turns faster than T but closes only
            // as the resting rows let it is arriving, as a slower one.
            if (row->weight > 0.0f && ArrivingAsAllowed(row, a, b, t, dt))
                slowPair = true;
        }
    }
    else if (ArrivingAsAllowed(row, a, b, t, dt))
        slowPair = true;
    if (b && RestsArriving(row, approach, dt))
        slowPair = true;
    if (t > 0.1f)
    {
        float f = 1.0f - row->weight;
        f = f > 1.0f ? 1.0f : (f < 0.1f ? 0.1f : f);
        t = (t - 0.1f) * f + 0.1f;
    }
    if (!std::isfinite(t))
        t = 0.0f;
    // The row asks for a separating speed of T (T/3 when resting) in all; one that already
    // separates asks only for what it lacks, so gathering it again asks for no more. A resting
    // contact apart by a gap keeps its negative target: the row holds only what would cross it.
    // A slow swept pair (two bodies touching as the step sweeps them, barely moving, or closing
    // only as their resting rows let them) asks, as a resting one, only for what undoes its
    // overlap, here at most T.
    const float separation = row->weight >= 1.0f
                                 ? RestingSeparation(row, a, b, tol * 0.33333334f, dt)
                                 : (slowPair ? RestingSeparation(row, a, b, tol, dt) : tol);
    t += separation;
    if (t < 0.0f && separation >= 0.0f)
        t = 0.0f;
    // Only a push is held to the contact's own speed: a gap's negative target stays as it is.
    if (t > 0.0f && t * t > speedSq)
    {
        t = std::sqrt(speedSq);
        if (t < 0.1f * tol)
            t = 0.1f * tol;
    }
    // Bodies found inside each other ask at least for the speed apart that undoes the overlap
    // over a few steps, whatever their contact's own speed: nothing else would ever take them
    // out. That is a pair contact found at the very start of the step (the overlap pass's, which
    // carry the depth between their points; a swept contact met later in the step has its
    // points apart at the start, and a resting one keeps its own correction above), and a world
    // contact whose point lies deeper below its face than the collision's tolerance (less is the
    // resting contact's own correction above). The push is a row of the solve like any other, so
    // what holds either body (the world under it, the bodies on it) holds against it too.
    float depth = 0.0f;
    if (Kind(row) < BZ_ROW_FRICTION)
    {
        if (b && !(row->weight > 0.0f))
            depth = PairOverlap(row, a, b);
        else if (!row->bodyB && WorldOverlap(row, a, &depth))
            depth -= bzCollisionTolerance;
    }
    const float out = bz_Phys_PushOutSpeed(depth);
    if (out > 0.0f)
    {
        const float need = approach + out;
        if (need > t && std::isfinite(need))
            t = need;
        // Settled: the row asks for what takes the bodies out, and is moving them out. Counted
        // as not settled, a set of such rows at rest would arm the push, and the push becomes
        // the lightest row's target in place of what the row asks: on the next step a pair row
        // found inside, weight 0 and so the lightest, would ask for 2T instead of its speed
        // out, and a rag-doll slumped in a car seat sinks through the car's floor.
        settled = 1;
    }
    *target = t;
    return settled;
}

// A contact row comes back in the next solve as a hold row, which asks its point to keep the
// speed it reached. Between bodies resting on each other that is more than the contact asks for
// where the point left the other body or never reached it: held so, a point that a turn of the
// last solve lifted keeps lifting and tips the body over the other's edge, and a point still
// millimetres apart props the body where nothing touches it (a box let go tilted onto another,
// touching it at one corner of the lower top, would hang there tilted and sleep so). The hold
// row of such a contact asks only what the contact itself asks of a slow point: that it separate
// at T/3 (T for one met during the step) where it touches, or close no more than what is left of
// its gap (the gap at the start of the step less what it has closed since). A hold row of bodies
// thrown against each other, or carried along fast together, keeps what it reached.
float bz_Phys_HoldRowTarget(const bzPhysRow *row)
{
    const float dt = bzgPhysSettings.timeStep;
    if (!row || !row->bodyA || !RestsOnEachOther(row) || !(dt > 0.0f))
        return 0.0f;
    const BZDObject *a = row->bodyA, *b = row->bodyB;
    const float tol = bzgPhysSettings.contactSpeedTolerance;
    bzV3 relative = PointVelocity(a, row->rA);
    const bzV3 moved = BetweenFrames(b, a, PointVelocity(b, row->rB));
    bz_V3_SubInto(&relative, &moved, &relative);
    const float fastest = kSettlingPointSpeeds * tol;
    if (!(Dot(relative, relative) <= fastest * fastest))
        return 0.0f;
    const bzV3 pointA = PointVelocity(a, row->rA), pointB = PointVelocity(b, row->rB);
    if (!(Dot(pointA, pointA) <= fastest * fastest) || !(Dot(pointB, pointB) <= fastest * fastest))
        return 0.0f;
    const float approach =
        Dot(PointVelocity(b, row->rB), row->nB) - Dot(PointVelocity(a, row->rA), row->nA);
    const float most = row->weight >= 1.0f ? tol * 0.33333334f : tol;
    const float t = approach + RestingSeparation(row, a, b, most, dt);
    return t < 0.0f && std::isfinite(t) ? t : 0.0f;
}

int32_t bz_Phys_AngularRowTarget(const bzPhysRow *row, float *target)
{
    BZ_ASSERT(row && row->bodyA && target);
    if (!row || !row->bodyA || !target)
        return 1;
    float v = -Dot(row->nA, row->bodyA->angularVelocity);
    if (row->bodyB && Kind(row) != BZ_ROW_ONE_SIDED)
        v += Dot(row->nB, row->bodyB->angularVelocity);
    v = (1.0f - 0.9f * row->weight) * v + 0.001f;
    const float dt = bzgPhysSettings.timeStep;
    const float limit = dt > 0.0f ? 0.001f - row->value / dt : 0.001f;
    float t;
    if (v < 0.001f)
    {
        t = -0.25f * v;
        if (limit > t)
            t = limit;
    }
    else
        t = limit > v ? (v + limit) * 0.5f : v;
    *target = std::isfinite(t) ? t : 0.0f;
    return 1;
}

int32_t bz_Phys_ContactRowTargets(float *rhs, bzPhysRow *const *rows, int32_t count, int32_t first,
                                  int32_t end)
{
    BZ_ASSERT(rhs && (rows || count <= 0));
    if (!rhs || (!rows && count > 0))
        return 1;
    for (int32_t i = first; i < end; ++i)
        rhs[i] = 0.0f;
    int32_t any = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bzPhysRow *row = rows[i];
        if (row->weight > 10.0f)
            row->weight -= 10.0f;
        any |= IsAngular(row) ? bz_Phys_AngularRowTarget(row, &rhs[i])
                              : bz_Phys_ContactRowTarget(row, &rhs[i]);
    }
    if (any || count <= 0)
    {
        gPush = 0.0f;
        return any ? 0 : 1;
    }
    int32_t k = 0;
    for (int32_t i = 1; i < count; ++i)
    {
        if (rows[i]->weight < rows[k]->weight)
            k = i;
    }
    if (gPush != 0.0f && rows[k]->bodyA == gPushA && rows[k]->bodyB == gPushB)
    {
        gPush = gPush * 2.0f > 2.0f ? 2.0f : gPush * 2.0f;
        rhs[k] = gPush;
    }
    else
    {
        gPush = bzgPhysSettings.contactSpeedTolerance;
        gPushA = rows[k]->bodyA;
        gPushB = rows[k]->bodyB;
    }
    return 1;
}

void bz_Phys_JointRowTargets(float *rhs, bzPhysRow *const *rows, int32_t count)
{
    BZ_ASSERT(rhs && (rows || count <= 0));
    if (!rhs || (!rows && count > 0))
        return;
    for (int32_t i = 0; i < count;)
    {
        const bzPhysRow *row = rows[i];
        const BZDObject *a = row->bodyA;
        if (IsAngular(row))
        {
            float t = -Dot(row->nA, a->angularVelocity);
            if (row->bodyB)
                t += Dot(row->nB, row->bodyB->angularVelocity);
            rhs[i++] = t;
            continue;
        }
        bzV3 v = PointVelocity(a, row->rA);
        if (row->bodyB)
        {
            const BZDObject *b = row->bodyB == a->secondPartner ? row->bodyB : a->parent;
            if (b)
            {
                bzV3 lever = row->rB;
                if ((b->physicsFlags & BZ_PHYS_WELDED) && a->parentJoint)
                    bz_V3_SubInto(&a->parentJoint->parentAnchor, &b->centreOfMass, &lever);
                const bzV3 vb = BetweenFrames(b, a, PointVelocity(b, lever));
                bz_V3_SubInto(&v, &vb, &v);
            }
        }
        int32_t bundle = 1 + (row->link.sharedRows > 0 ? row->link.sharedRows : 0);
        if (i + bundle > count)
            bundle = count - i;
        for (int32_t j = 0; j < bundle; ++j, ++i)
            rhs[i] = -Dot(v, rows[i]->nA);
    }
}
