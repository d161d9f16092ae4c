#include "dynamics/mechanics/Springs.h"

#include "core/Error.h"
#include "dynamics/controller/DynPool.h"
#include "dynamics/mechanics/Joints.h"
#include "dynamics/mechanics/MechFrame.h"
#include "dynamics/mechanics/Mechanics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
constexpr float kTiny = 1.1920929e-07f;
constexpr float kHalfTurn = 1.5707964f;
constexpr float kTurn = 6.2831855f;

struct SpringState
{
    bzDynPool pool;
    int32_t poolUp;
    bzSpring *first;
    // The record the update walks to next. A break handler may remove records (its own, or every
    // record of a lump): a removed record goes back to the pool, whose free link overwrites its
    // next, so the update cannot keep a next of its own across the handler; the unlink moves this
    // one on instead.
    bzSpring *walkNext;
};
SpringState gSprings;

bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    bzV3 c;
    bz_V3_CrossInto(&a, &b, &c);
    return c;
}

float Dot(const bzV3 &a, const bzV3 &b)
{
    return bz_V3_Dot(&a, &b);
}

bzV3 Scale(const bzV3 &a, float s)
{
    return bzV3{{{a.x * s, a.y * s, a.z * s}}};
}

bzV3 Add(const bzV3 &a, const bzV3 &b)
{
    return bzV3{{{a.x + b.x, a.y + b.y, a.z + b.z}}};
}

bzV3 Sub(const bzV3 &a, const bzV3 &b)
{
    return bzV3{{{a.x - b.x, a.y - b.y, a.z - b.z}}};
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Direction and point out of a frame and into one (frames may be the identity of the world).
bzV3 Out(const bzM34 *m, const bzV3 &v)
{
    bzV3 out;
    bz_M33_RotateV3Into(m, &out, &v);
    return out;
}
bzV3 In(const bzM34 *m, const bzV3 &v)
{
    bzV3 out;
    bz_M34_InverseRotateV3Into(m, &out, &v);
    return out;
}
bzV3 PointOut(const bzM34 *m, const bzV3 &p)
{
    bzV3 out;
    bz_M34_TransformPointInto(m, &out, &p);
    return out;
}
bzV3 PointIn(const bzM34 *m, const bzV3 &p)
{
    bzV3 out;
    bz_M34_InverseTransformPointInto(m, &out, &p);
    return out;
}

// v / I per axis; a zero moment takes nothing.
bzV3 ByMoments(const bzV3 &v, const BZDObject *o)
{
    bzV3 out{};
    for (int i = 0; i < 3; ++i)
    {
        const float moment = o->principalMoments.v[i];
        out.v[i] = moment > 0.0f ? v.v[i] / moment : 0.0f;
    }
    return out;
}

float StepTime()
{
    const float dt = bz_Mech_GetStepTime();
    return dt > 0.0f ? dt : 0.04f;
}

// A fresh record at the tail of the global list and of A's body list; null when A has no body
// or element (and B, when given, none), or the pool cannot grow.
bzSpring *Append(bzLump *a, bzLump *b, int32_t kind, const bzM34 **ma, const bzM34 **mb)
{
    BZDObject *o = a ? bz_Mech_Body(a) : nullptr;
    if (!o || (b && !bz_Mech_Body(b)))
        return nullptr;
    *ma = bz_Joint_BodyMatrix(a);
    *mb = bz_Joint_BodyMatrix(b);
    if (!*ma || !*mb)
        return nullptr;
    if (!gSprings.poolUp)
    {
        if (bz_DynRecPool_Create(&gSprings.pool, sizeof(bzSpring), 8, 1) != 0)
            return nullptr;
        gSprings.poolUp = 1;
    }
    auto *s = static_cast<bzSpring *>(bz_DynRecPool_Take(&gSprings.pool));
    if (!s)
        return nullptr;
    bzSpring **at = &gSprings.first;
    while (*at)
        at = &(*at)->next;
    *at = s;
    auto **own = reinterpret_cast<bzSpring **>(&o->mech.springs);
    while (*own)
        own = &(*own)->nextOfBody;
    *own = s;
    s->kind = kind;
    s->a = a;
    s->b = b;
    return s;
}

// An axis the creators refuse, or a strength that is not a finite number.
bool BadAxis(const bzV3 *axis, float strength)
{
    return !axis || !Finite(*axis) || bz_V3_IsZero(axis) || !std::isfinite(strength);
}

// Points of kinds 2, 4 and 7: given ones stored, a missing one carried from the other.
void SetPoints(bzSpring *s, const bzM34 *ma, const bzM34 *mb, const bzV3 *pointA,
               const bzV3 *pointB)
{
    s->pointA = pointA ? *pointA : bzV3{};
    if (pointB)
        s->pointB = *pointB;
    if (!pointA && pointB)
        s->pointA = PointIn(ma, PointOut(mb, *pointB));
    else if (!pointB)
        s->pointB = PointIn(mb, PointOut(ma, s->pointA));
}

bzSpring *PointRecord(bzLump *a, bzLump *b, int32_t kind, const bzV3 *pointA, const bzV3 *pointB,
                      float coefficient)
{
    if ((pointA && !Finite(*pointA)) || (pointB && !Finite(*pointB)) || !std::isfinite(coefficient))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, kind, &ma, &mb);
    if (!s)
        return nullptr;
    SetPoints(s, ma, mb, pointA, pointB);
    s->coefficient = coefficient;
    return s;
}

void Unlink(bzSpring *s)
{
    if (gSprings.walkNext == s)
        gSprings.walkNext = s->next;
    for (bzSpring **at = &gSprings.first; *at; at = &(*at)->next)
        if (*at == s)
        {
            *at = s->next;
            break;
        }
    if (BZDObject *o = s->a ? bz_Mech_Body(s->a) : nullptr)
        for (auto **at = reinterpret_cast<bzSpring **>(&o->mech.springs); *at;
             at = &(*at)->nextOfBody)
            if (*at == s)
            {
                *at = s->nextOfBody;
                break;
            }
}

// One end of a record while it steps.
struct End
{
    bzLump *lump;
    BZDObject *body;
    const bzM34 *m;
    bool acts;
};

End EndOf(bzLump *lump)
{
    End e{lump, nullptr, nullptr, false};
    if (!lump)
        return e;
    auto *element = static_cast<bzDynElement *>(lump->dynamicsElement);
    e.body = bz_Mech_Body(lump);
    // The velocities a record changes are the body's: a lump whose body was freed
    // (bz_Mech_FreeBody keeps the element) has none to change.
    e.acts = element && e.body && !(element->flags & BZ_DYN_ELEMENT_SUSPENDED);
    return e;
}

void Wake(const End &e)
{
    if (e.body->asleep)
        bz_Mech_Wake(e.lump);
}

// The world velocity of a body's point (world); zero for the world.
bzV3 PointVelocity(const End &e, const bzV3 &point)
{
    if (!e.body)
        return bzV3{};
    const bzV3 w = Out(e.m, e.body->angularVelocity);
    const bzV3 centre = PointOut(e.m, e.body->centreOfMass);
    return Add(e.body->linearVelocity, Cross(w, Sub(point, centre)));
}

// v turned by the shortest rotation that takes unit `from` onto unit `to`: the half-angle
// rotation built from the bisector of the two, so that the result turns smoothly with them up to
// opposite axes. Only axes opposite to within rounding have no shortest arc; they take a half turn
// about an axis across `to`.
bzV3 TurnShortest(const bzV3 &v, const bzV3 &from, const bzV3 &to)
{
    bzV3 half = Add(from, to);
    const float length = bz_V3_Length(&half);
    if (!(length > 1e-6f))
    {
        bzV3 axis;
        bz_V3_Perpendicular(&to, &axis);
        bz_V3_Normalise(&axis);
        return Sub(Scale(axis, 2.0f * Dot(axis, v)), v);
    }
    half = Scale(half, 1.0f / length);
    // The rotation's half-angle quaternion (w, u): w = from.bisector, u = from x bisector.
    const float w = Dot(from, half);
    const bzV3 u = Cross(from, half);
    const bzV3 uv = Cross(u, v);
    return Add(v, Add(Scale(uv, 2.0f * w), Scale(Cross(u, uv), 2.0f)));
}

bzV3 Unit(bzV3 v)
{
    bz_V3_Normalise(&v);
    return v;
}

void Twist(bzSpring *s, End &ea, End &eb, float dt)
{
    const bzV3 axisA = Unit(s->axisA);
    const bzV3 target = Unit(In(ea.m, Out(eb.m, s->axisGiven)));
    const bzV3 reference = In(ea.m, Out(eb.m, s->referenceGiven));
    const bzV3 turned = TurnShortest(reference, target, axisA);
    const bzV3 across = Cross(turned, s->reference);
    const float c = Dot(turned, s->reference);
    float sine = bz_V3_Length(&across);
    if (Dot(across, axisA) < 0.0f)
        sine = -sine;
    const float t = std::atan2(sine, c);
    if (t < -kHalfTurn && s->previousAngle >= kHalfTurn)
        s->turns += 1.0f;
    else if (t >= kHalfTurn && s->previousAngle < -kHalfTurn)
        s->turns -= 1.0f;
    s->previousAngle = t;
    const float torque = (s->turns * kTurn + t) * s->stiffness;
    if (s->breakHandler && torque > s->breakThreshold &&
        s->breakHandler(s->a, s->b, s, s->breakThreshold) == BZ_SPRING_BROKEN)
        return;
    Wake(ea);
    const float impulse = dt * torque;
    if (eb.acts)
    {
        const bzV3 inB = In(eb.m, Out(ea.m, axisA));
        eb.body->angularVelocity =
            Add(eb.body->angularVelocity, ByMoments(Scale(inB, impulse), eb.body));
    }
    if (ea.acts)
        ea.body->angularVelocity =
            Sub(ea.body->angularVelocity, ByMoments(Scale(axisA, impulse), ea.body));
}

void AxisSpring(bzSpring *s, End &ea, End &eb, float dt)
{
    const bzV3 target = In(ea.m, Out(eb.m, s->axisGiven));
    const bzV3 c = Cross(target, s->axisA);
    const float length = bz_V3_Length(&c);
    s->misaligned = length > 0.02f ? 1u : 0u;
    // The spring turns A alone. A suspended A is not stepped, so its misalignment would never
    // shrink while each step's impulse piled up into a spin it would carry out on resuming:
    // with only B acting the flag above (B's turning moves the target) is all there is to do.
    if (!ea.acts || !(length > kTiny))
        return;
    Wake(ea);
    const float angle = std::atan2(length, Dot(target, s->axisA));
    const float k = -angle / length * s->stiffness * dt;
    ea.body->angularVelocity = Add(ea.body->angularVelocity, ByMoments(Scale(c, k), ea.body));
}

// The two points in world space and the unit direction from A's to B's; zero when they meet,
// so that the record pushes nothing but still wakes its bodies (and a damper tests its break).
void Points(const bzSpring *s, const End &ea, const End &eb, bzV3 *pa, bzV3 *pb, bzV3 *d,
            float *length)
{
    *pa = PointOut(ea.m, s->pointA);
    *pb = PointOut(eb.m, s->pointB);
    const bzV3 between = Sub(*pb, *pa);
    *length = bz_V3_Length(&between);
    *d = *length > kTiny ? Scale(between, 1.0f / *length) : bzV3{};
}

void Push(End &ea, End &eb, const bzV3 &force, const bzV3 &pa, const bzV3 &pb, float dt)
{
    if (ea.acts)
    {
        Wake(ea);
        bz_Body_ApplyImpulse(&force, ea.body, &pa, dt);
    }
    if (eb.acts)
    {
        Wake(eb);
        const bzV3 back = Scale(force, -1.0f);
        bz_Body_ApplyImpulse(&back, eb.body, &pb, dt);
    }
}

void LinearSpring(bzSpring *s, End &ea, End &eb, float dt)
{
    bzV3 pa, pb, d;
    float length;
    Points(s, ea, eb, &pa, &pb, &d, &length);
    const bzV3 force = Scale(d, (length - s->restLength) * s->stiffness);
    if (s->breakHandler && Dot(force, force) > s->breakThreshold * s->breakThreshold &&
        s->breakHandler(s->a, s->b, s, s->breakThreshold) == BZ_SPRING_BROKEN)
        return;
    Push(ea, eb, force, pa, pb, dt);
}

// The relative spin about u (A's frame) and the impulse that stops it. B's spin and moments are
// in B's frame, so B's side reads them along u carried into that frame (u_B): u itself would
// mix A's frame into B's components whenever the two bodies stand turned to each other.
float SpinAbout(const End &ea, const End &eb, const bzV3 &u, bzV3 *uB, float *full)
{
    float w = Dot(u, ea.body ? ea.body->angularVelocity : bzV3{});
    float den = ea.body ? Dot(u, ByMoments(u, ea.body)) : 0.0f;
    *uB = In(eb.m, Out(ea.m, u));
    if (eb.body)
    {
        w -= Dot(*uB, eb.body->angularVelocity);
        den += Dot(*uB, ByMoments(*uB, eb.body));
    }
    *full = den > 0.0f ? -w / den : 0.0f;
    return w;
}

void Spin(End &ea, End &eb, const bzV3 &u, const bzV3 &uB, float j)
{
    if (ea.acts)
        ea.body->angularVelocity = Add(ea.body->angularVelocity, ByMoments(Scale(u, j), ea.body));
    if (eb.acts)
        eb.body->angularVelocity = Sub(eb.body->angularVelocity, ByMoments(Scale(uB, j), eb.body));
}

void AxisFriction(bzSpring *s, End &ea, End &eb, float dt)
{
    const bzV3 u = Unit(Add(s->axisA, In(ea.m, Out(eb.m, s->axisGiven))));
    bzV3 uB;
    float j;
    SpinAbout(ea, eb, u, &uB, &j);
    const float cap = dt * s->frictionTorque;
    if (std::fabs(j) > cap)
        j = j < 0.0f ? -cap : cap;
    Spin(ea, eb, u, uB, j);
}

void PointFriction(bzSpring *s, End &ea, End &eb, float dt)
{
    bzV3 pa, pb, d;
    float length;
    Points(s, ea, eb, &pa, &pb, &d, &length);
    const float closing = Dot(Sub(PointVelocity(eb, pb), PointVelocity(ea, pa)), d);
    Push(ea, eb, Scale(d, closing < 0.0f ? -s->coefficient : s->coefficient), pa, pb, dt);
}

void AngularDamper(bzSpring *s, End &ea, End &eb, float dt)
{
    if (!s->b)
    {
        if (ea.acts)
            for (int i = 0; i < 3; ++i)
                ea.body->angularVelocity.v[i] *= s->reference.v[i];
        return;
    }
    const bzV3 relative = Sub(Out(ea.m, ea.body->angularVelocity),
                              eb.body ? Out(eb.m, eb.body->angularVelocity) : bzV3{});
    const bzV3 impulse = Scale(relative, -(dt * s->coefficient));
    // Each side changes only when it acts, as with every other kind. A suspended body is not
    // stepped: each step's impulse would drag its spin after its partner's while it stands still,
    // and it would carry that spin out on resuming.
    if (ea.acts)
        ea.body->angularVelocity =
            Add(ea.body->angularVelocity, ByMoments(In(ea.m, impulse), ea.body));
    if (eb.acts)
        eb.body->angularVelocity =
            Sub(eb.body->angularVelocity, ByMoments(In(eb.m, impulse), eb.body));
}

void AxisDamper(bzSpring *s, End &ea, End &eb, float dt)
{
    const bzV3 u = Unit(Add(s->axisA, In(ea.m, Out(eb.m, s->axisGiven))));
    bzV3 uB;
    float full;
    const float w = SpinAbout(ea, eb, u, &uB, &full);
    const float damp = -(dt * s->coefficient * w);
    const float j = std::fabs(full) < std::fabs(damp) ? full : damp;
    if (s->breakHandler && std::fabs(j) > dt * s->breakThreshold &&
        s->breakHandler(s->a, s->b, s, s->breakThreshold) == BZ_SPRING_DAMPER_BROKEN)
        return;
    Spin(ea, eb, u, uB, j);
}

void PointDamper(bzSpring *s, End &ea, End &eb, float dt)
{
    bzV3 pa, pb, d;
    float length;
    Points(s, ea, eb, &pa, &pb, &d, &length);
    const float j = Dot(Sub(PointVelocity(eb, pb), PointVelocity(ea, pa)), d) * s->coefficient * dt;
    if (s->breakHandler && j > s->breakThreshold &&
        s->breakHandler(s->a, s->b, s, s->breakThreshold) == BZ_SPRING_DAMPER_BROKEN)
        return;
    Push(ea, eb, Scale(d, j), pa, pb, dt);
}
} // namespace

bzSpring *bz_Spring_CreateTwist(bzLump *a, bzLump *b, const bzV3 *axis, float stiffness)
{
    if (BadAxis(axis, stiffness))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, 0, &ma, &mb);
    if (!s)
        return nullptr;
    s->axisGiven = *axis;
    bz_V3_Perpendicular(axis, &s->referenceGiven);
    s->axisA = In(ma, Out(mb, *axis));
    s->reference = In(ma, Out(mb, s->referenceGiven));
    s->stiffness = stiffness;
    return s;
}

bzSpring *bz_Spring_CreateAxis(bzLump *a, bzLump *b, const bzV3 *axis, float stiffness)
{
    if (BadAxis(axis, stiffness))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, 1, &ma, &mb);
    if (!s)
        return nullptr;
    s->axisGiven = *axis;
    s->axisA = In(ma, Out(mb, *axis));
    s->stiffness = stiffness;
    return s;
}

bzSpring *bz_Spring_CreateLinear(bzLump *a, bzLump *b, const bzV3 *pointA, const bzV3 *pointB,
                                 float stiffness)
{
    bzSpring *s = PointRecord(a, b, 2, pointA, pointB, stiffness);
    if (!s)
        return nullptr;
    s->coefficient = 0.0f;
    s->stiffness = stiffness;
    const bzV3 between = Sub(PointOut(bz_Joint_BodyMatrix(b), s->pointB),
                             PointOut(bz_Joint_BodyMatrix(a), s->pointA));
    s->restLength = bz_V3_Length(&between);
    return s;
}

bzSpring *bz_Spring_CreateAxisFriction(bzLump *a, bzLump *b, const bzV3 *axis, float torque)
{
    if (BadAxis(axis, torque))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, 3, &ma, &mb);
    if (!s)
        return nullptr;
    s->axisGiven = *axis;
    // With a partner the axis in B's frame; for the world the axis carried into A's frame.
    s->axisA = b ? In(mb, *axis) : In(ma, *axis);
    s->frictionTorque = torque;
    return s;
}

bzSpring *bz_Spring_CreatePointFriction(bzLump *a, bzLump *b, const bzV3 *pointA,
                                        const bzV3 *pointB, float coefficient)
{
    return PointRecord(a, b, 4, pointA, pointB, coefficient);
}

bzSpring *bz_Spring_CreateAngularDamper(bzLump *a, bzLump *b, float coefficient)
{
    if (!std::isfinite(coefficient))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, 5, &ma, &mb);
    if (!s)
        return nullptr;
    s->coefficient = coefficient;
    const BZDObject *o = bz_Mech_Body(a);
    const float dt = StepTime();
    for (int i = 0; i < 3; ++i)
    {
        const float moment = o->principalMoments.v[i];
        // c / 0 is infinite: a decay of 0 would stop the body about an axis it has no moment
        // about (one no torque can turn), and a zero coefficient over it a NaN that would spread
        // through the spin. Such an axis is left undamped.
        s->reference.v[i] = moment > 0.0f ? std::exp(-(coefficient / moment) * dt) : 1.0f;
    }
    return s;
}

bzSpring *bz_Spring_CreateAxisDamper(bzLump *a, bzLump *b, const bzV3 *axis, float coefficient)
{
    if (BadAxis(axis, coefficient))
        return nullptr;
    const bzM34 *ma, *mb;
    bzSpring *s = Append(a, b, 6, &ma, &mb);
    if (!s)
        return nullptr;
    s->axisGiven = *axis;
    s->axisA = In(ma, *axis);
    s->coefficient = coefficient;
    return s;
}

bzSpring *bz_Spring_CreatePointDamper(bzLump *a, bzLump *b, const bzV3 *pointA, const bzV3 *pointB,
                                      float coefficient)
{
    return PointRecord(a, b, 7, pointA, pointB, coefficient);
}

int32_t bz_Spring_SetBreak(bzSpring *record, float threshold, bzSpringBreak handler)
{
    if (!record || std::isnan(threshold))
        return BZ_ERROR_INVALID_PARAMETER;
    record->breakThreshold = threshold;
    record->breakHandler = handler;
    return 0;
}

int32_t bz_Spring_Remove(bzSpring *record)
{
    bzSpring *s = gSprings.first;
    while (s && s != record)
        s = s->next;
    if (!s)
        return bzgLastError = BZ_SPRING_UNKNOWN;
    Unlink(s);
    bz_DynRecPool_Give(&gSprings.pool, s);
    return 0;
}

int32_t bz_Spring_RemoveLinked(bzSpring *record)
{
    return bz_Spring_Remove(record);
}

int32_t bz_Spring_RemoveListed(bzSpring *record)
{
    return bz_Spring_Remove(record);
}

int32_t bz_Spring_RemoveAllOfLump(bzLump *lump)
{
    if (!lump)
        return 0;
    for (bzSpring *s = gSprings.first; s;)
    {
        bzSpring *next = s->next;
        if (s->a == lump || s->b == lump)
            bz_Spring_Remove(s);
        s = next;
    }
    return 0;
}

int32_t bz_Spring_CopyAll(bzLump *source, bzLump *target)
{
    BZDObject *from = source ? bz_Mech_Body(source) : nullptr;
    BZDObject *to = target ? bz_Mech_Body(target) : nullptr;
    if (!from || !to)
        return BZ_MECH_NOT_ELEMENT;
    // Only the records the source holds now are copied: a lump copied onto itself gets its
    // copies at the tail of the list being walked, and walking on into them would copy the
    // copies until the pool could not grow.
    auto *last = static_cast<bzSpring *>(from->mech.springs);
    while (last && last->nextOfBody)
        last = last->nextOfBody;
    for (auto *s = last ? static_cast<bzSpring *>(from->mech.springs) : nullptr; s;
         s = s == last ? nullptr : s->nextOfBody)
    {
        const bzM34 *ma, *mb;
        bzSpring *copy = Append(target, nullptr, s->kind, &ma, &mb);
        if (!copy)
            return BZ_ERROR_NO_MEMORY;
        bzSpring *next = copy->next, *nextOfBody = copy->nextOfBody;
        *copy = *s;
        copy->next = next;
        copy->nextOfBody = nextOfBody;
        copy->a = target;
        if (copy->b)
            copy->b = to->mech.parent;
    }
    return 0;
}

void bz_Spring_UpdateAll()
{
    const float dt = StepTime();
    for (bzSpring *s = gSprings.first; s; s = gSprings.walkNext)
    {
        gSprings.walkNext = s->next;
        End ea = EndOf(s->a), eb = EndOf(s->b);
        if (!ea.acts && !eb.acts)
            continue;
        // Null for a lump without an element, or whose body (which holds the matrix) was freed;
        // the world's is the identity.
        ea.m = bz_Joint_BodyMatrix(s->a);
        eb.m = bz_Joint_BodyMatrix(s->b);
        // Every kind places both ends by their matrices: A's holds the record's axis and point,
        // B's the target axis or point. An end with no matrix has no place to read a spin, a
        // point or an axis from, so the record waits rather than take that end for the world.
        if (!ea.m || !eb.m || !ea.body || (s->b && !eb.body))
            continue;
        switch (s->kind)
        {
        case 0: Twist(s, ea, eb, dt); break;
        case 1: AxisSpring(s, ea, eb, dt); break;
        case 2: LinearSpring(s, ea, eb, dt); break;
        case 3: AxisFriction(s, ea, eb, dt); break;
        case 4: PointFriction(s, ea, eb, dt); break;
        case 5: AngularDamper(s, ea, eb, dt); break;
        case 6: AxisDamper(s, ea, eb, dt); break;
        case 7: PointDamper(s, ea, eb, dt); break;
        default: break;
        }
    }
}

bzSpring *bz_Spring_First()
{
    return gSprings.first;
}

void bz_Spring_Shutdown()
{
    for (bzSpring *s = gSprings.first; s; s = s->next)
        if (BZDObject *o = s->a ? bz_Mech_Body(s->a) : nullptr)
            o->mech.springs = nullptr;
    gSprings.first = nullptr;
    if (gSprings.poolUp)
        bz_DynRecPool_Destroy(&gSprings.pool);
    gSprings = SpringState{};
}
