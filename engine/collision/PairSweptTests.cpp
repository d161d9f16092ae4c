// Swept feature tests of the object pair collision.
#include "collision/PairSweptTests.h"

#include "collision/CollisionTolerance.h"
#include "collision/EdgeQuartic.h"
#include "collision/PairMaths.h"
#include "collision/SweptRoots.h"
#include "collision/UnitRoots.h"

#include <cmath>

using namespace bzPairMaths;

namespace
{
// Small threshold compared with squared lengths and denominators; several tests square it again,
// as kZeroSq * kZeroSq, for a much tighter cutoff.
constexpr float kZeroSq = 1.1920929e-7f;
// Slack allowed beyond [0, 1] on both closest-point parameters at a root inside the step, so a
// touch that rounds just past an end of either edge still counts.
constexpr float kEndSlack = 0.001f;
// Time written for a sphere–segment touch found only at the step's end; it is above 1, while every
// touch found inside the step is kept below 1.
constexpr float kSphereSegmentEndTime = 1.01f;

// Makes v unit, or returns fallback when its squared length is not above kZeroSq squared; the
// negated comparison also sends a NaN length to the fallback.
bzV3 UnitOr(const bzV3 &v, const bzV3 &fallback)
{
    const float l2 = LengthSq(v);
    if (!(l2 > kZeroSq * kZeroSq))
        return fallback;
    return Scale(v, 1.0f / std::sqrt(l2));
}

// The parameters of the closest points of the lines p + s e and q + r f; 0 when parallel.
bool ClosestOnLines(const bzV3 &p, const bzV3 &e, const bzV3 &q, const bzV3 &f, float *s, float *r)
{
    const bzV3 w0 = Sub(p, q);
    const float a = Dot(e, e), b = Dot(e, f), c = Dot(f, f);
    const float d = Dot(e, w0), g = Dot(f, w0);
    // den is |e|^2 |f|^2 - (e·f)^2, that is |e × f|^2, and it is compared with kZeroSq times a c
    // (at least 1), so the parallel test scales with the lines' lengths. Example: p = (0,0,1), e =
    // (1,0,0), q = 0, f = (0,1,0) gives a = c = 1, b = d = g = 0, den = 1 and s = r = 0.
    const float den = a * c - b * b;
    if (!(std::fabs(den) > kZeroSq * (a * c > 1.0f ? a * c : 1.0f)))
        return false;
    *s = (b * g - c * d) / den;
    *r = (a * g - b * d) / den;
    return true;
}

// Closed range, so the ends 0 and 1 count; NaN fails both comparisons and is rejected.
bool InUnit(float x)
{
    return x >= 0.0f && x <= 1.0f;
}

// Evaluates k[0] t^4 + k[1] t^3 + k[2] t^2 + k[3] t + k[4]; at t = 1 this is the sum of the
// coefficients.
float Horner(const float *k, float t)
{
    return (((k[0] * t + k[1]) * t + k[2]) * t + k[3]) * t + k[4];
}

// Writes the touch found; 1.
int32_t Touch(bzPairTouch *out, float time, float fixedParam, float movingParam, const bzV3 &normal)
{
    out->time = time;
    out->fixedParam = fixedParam;
    out->movingParam = movingParam;
    out->normal = normal;
    return 1;
}
} // namespace

int32_t bz_PairPointMovingSphere(float radius, const bzV3 &p, const bzV3 &c0, const bzV3 &d,
                                 bzPairTouch *out)
{
    const float tol = bzCollisionTolerance;
    const bzV3 w0 = Sub(p, c0);
    const float g0 = LengthSq(w0);
    const float r2 = radius * radius;
    float t = -1.0f;
    if (!std::isfinite(g0) || !std::isfinite(LengthSq(d)))
        return 0;
    // The sphere starts within r^2 + tol r of p: strictly inside gives no touch at all, while the
    // thin shell outside the radius touches at once, at time 0.
    if (g0 < (tol + radius) * radius)
    {
        if (g0 < r2)
            return 0;
        t = 0.0f;
    }
    else
    {
        // |w0 - t d|^2 = R^2
        const float a = LengthSq(d), b = -2.0f * Dot(w0, d), c = g0 - r2;
        if (a > kZeroSq * kZeroSq)
        {
            const float disc = b * b - 4.0f * a * c;
            if (disc >= 0.0f)
            {
                // The smaller root is the entry time and only counts in [0, 1). Example: r = 1, p
                // = 0, c0 = (3,0,0), d = (-4,0,0) gives a = 16, b = -24, c = 8, disc = 64 and root
                // 0.5, with the centre at (1,0,0).
                const float root = (-b - std::sqrt(disc)) / (2.0f * a);
                if (root >= 0.0f && root < 1.0f)
                    t = root;
            }
        }
        // No entry inside the step: the end position still touches, at BZ_PAIR_TIME_END_TOUCH,
        // when its squared distance lies from r^2 up to r^2 + tol r.
        if (t < 0.0f)
        {
            const float g1 = LengthSq(Sub(w0, d));
            if (!(g1 >= r2 && g1 <= (tol + radius) * radius))
                return 0;
            t = BZ_PAIR_TIME_END_TOUCH;
        }
    }
    // A time above 1 is clamped, so the centre is never placed past the step's end; the normal
    // runs from p to the centre, +x when they coincide.
    const float at = t > 1.0f ? 1.0f : t;
    const bzV3 centre = AddScaled(c0, d, at);
    return Touch(out, t, 0.0f, 0.0f, UnitOr(Sub(centre, p), V(1.0f, 0.0f, 0.0f)));
}

int32_t bz_PairPointMovingAxis(float radius, const bzV3 &p, const bzV3 &a, const bzV3 &v,
                               const bzV3 &e, const bzV3 &w, bzPairTouch *out)
{
    const float tol = bzCollisionTolerance;
    const float ee = Dot(e, e);
    // An axis of near-zero length at the start falls back to the sphere swept from a along v.
    if (!(ee > kZeroSq))
        return bz_PairPointMovingSphere(radius, p, a, v, out);
    const bzV3 d = Sub(p, a);
    float k[5];
    bz_PointAxisQuartic(d, v, e, w, radius, tol, k);
    float roots[4];
    const int32_t n = bz_QuarticRootsInUnit(k[0], k[1], k[2], k[3], k[4], roots);
    const float q0 = k[4];
    // Sweeps the sphere at one end of the axis, either a moving by v or a + e moving by v + w, and
    // records movingParam 0 or 1 for that end.
    auto endSphere = [&](bool second)
    {
        const bzV3 c0 = second ? Add(a, e) : a;
        const bzV3 motion = second ? Add(v, w) : v;
        if (!bz_PairPointMovingSphere(radius, p, c0, motion, out))
            return 0;
        out->movingParam = second ? 1.0f : 0.0f;
        return 1;
    };
    // With the quartic negative at t = 0 and fewer than two roots in the step, the end sphere
    // decides: the far end when d·e / |e|^2 is positive, else the start end.
    if (q0 < 0.0f && n < 2)
        return endSphere(Dot(d, e) / ee > 0.0f);
    float kept[4];
    const int32_t count = bz_EnteringRoots(roots, n, q0 < 0.0f, kept);
    for (int32_t i = 0; i < count; i++)
    {
        const float t = kept[i];
        const bzV3 at = AddScaled(a, v, t), et = AddScaled(e, w, t);
        const float etl = LengthSq(et);
        // An axis that has shrunk to near zero length at time t gives no projection, so that time
        // is passed over.
        if (!(etl > kZeroSq))
            continue;
        const float u = Dot(et, Sub(p, at)) / etl;
        // p projects beyond an end of the axis at this time, so the end sphere on that side
        // decides the result.
        if (u < 0.0f || u > 1.0f)
            return endSphere(u > 1.0f);
        // A time of 1 or more is never reported here.
        if (!(t < 1.0f))
            continue;
        return Touch(out, t, 0.0f, u, UnitOr(Sub(AddScaled(at, et, u), p), V(1.0f, 0.0f, 0.0f)));
    }
    return 0;
}

int32_t bz_PairSphereMovingSegment(float radius, const bzV3 &m, const bzV3 &a, const bzV3 &u,
                                   const bzV3 &e, const bzV3 &w, bzPairTouch *out)
{
    const float tol = bzCollisionTolerance;
    const float ee = Dot(e, e);
    if (!(ee > kZeroSq))
        return 0;
    const bzV3 d = Sub(m, a);
    float k[5];
    // The same quartic as the point test, built with zero tolerance.
    bz_PointAxisQuartic(d, u, e, w, radius, 0.0f, k);
    float roots[4];
    const int32_t n = bz_QuarticRootsInUnit(k[0], k[1], k[2], k[3], k[4], roots);
    const float q0 = k[4];
    // Only the start position is judged here: the code of the end p projects beyond, or 0 when it
    // projects within the segment.
    if (q0 < 0.0f && n < 2)
    {
        const float s = Dot(d, e) / ee;
        return s < 0.0f ? BZ_PAIR_NEAREST_FIRST_END : (s > 1.0f ? BZ_PAIR_NEAREST_SECOND_END : 0);
    }
    float kept[4];
    const int32_t count = bz_EnteringRoots(roots, n, q0 < 0.0f, kept);
    int32_t result = 0;
    // Rebuilds the segment at time t and projects m onto it; beyond an end it records that end's
    // code in result and finds no touch, so the search goes on; within, it writes a touch at the
    // given time, which differs from t only in the end-of-step check.
    auto touch = [&](float t, float time)
    {
        const bzV3 at = AddScaled(a, u, t), et = AddScaled(e, w, t);
        const float etl = LengthSq(et);
        if (!(etl > kZeroSq))
            return 0;
        const float s = Dot(et, Sub(m, at)) / etl;
        if (s < 0.0f)
        {
            result = BZ_PAIR_NEAREST_FIRST_END;
            return 0;
        }
        if (s > 1.0f)
        {
            result = BZ_PAIR_NEAREST_SECOND_END;
            return 0;
        }
        return Touch(out, time, 0.0f, s, UnitOr(Sub(AddScaled(at, et, s), m), V(1.0f, 0.0f, 0.0f)));
    };
    for (int32_t i = 0; i < count; i++)
        if (kept[i] < 1.0f && touch(kept[i], kept[i]))
            return 1;
    // No touch inside the step: the end position is tried when the quartic at t = 1 is
    // non-negative and below 2 tol radius |e1|^2, with e1 the segment's direction at the end.
    const float q1 = Horner(k, 1.0f);
    const bzV3 e1 = Add(e, w);
    if (q1 >= 0.0f && q1 < 2.0f * tol * radius * LengthSq(e1))
    {
        const float s1 = Dot(e1, Sub(m, Add(a, u))) / LengthSq(e1);
        // m must project into [0, 1) on the end segment; the touch is then written with time
        // kSphereSegmentEndTime.
        if (s1 >= 0.0f && s1 < 1.0f && touch(1.0f, kSphereSegmentEndTime))
            return 1;
    }
    // With no touch, this is the last end code the lambda recorded, or 0 if it recorded none.
    return result;
}

int32_t bz_PairEdgesWithRadii(float radius, const bzV3 &q, const bzV3 &f, const bzV3 &p0,
                              const bzV3 &v, const bzV3 &e0, const bzV3 &w, float limit,
                              bzPairTouch *out)
{
    const float tol = bzCollisionTolerance;
    // The common normal at time t is n0 + t n1 = (e0 + t w) × f, because the cross product is
    // linear in its first argument.
    const bzV3 n0 = Cross(e0, f), n1 = Cross(w, f);
    // Edges that stay parallel have no closest points of their own: the ends decide.
    if (LengthSq(n0) < kZeroSq && LengthSq(n1) < kZeroSq)
        return BZ_PAIR_NEAREST_FIRST_END;
    float roots[4], q1 = 0.0f;
    const int32_t found = bz_EdgeEdgeDistanceQuartic(radius, &q, &f, &p0, &v, &e0, &w, roots, &q1);
    int32_t result = 0;
    float kept[4];
    int32_t count = 0;
    // A negative count gives n = -1 - found; result starts as the first-end code and only
    // roots[1], when n is 2 or more, is tried. Otherwise every other root, from the first, is
    // kept.
    if (found < 0)
    {
        result = BZ_PAIR_NEAREST_FIRST_END;
        const int32_t n = -1 - found;
        if (n >= 2)
            kept[count++] = roots[1];
    }
    else
        for (int32_t i = 0; i < found; i += 2)
            kept[count++] = roots[i];

    // Tests the edges at time t: it skips a near-zero normal, finds the closest parameters s on
    // the moving edge and r on the fixed one, and needs both in [lo, hi], else it records the
    // first-end code. It then clamps both into [0, 1] and turns the unit normal to point from the
    // fixed edge's point to the moving edge's point.
    auto touchAt = [&](float t, float time, float lo, float hi)
    {
        const bzV3 nt = AddScaled(n0, n1, t);
        if (!(LengthSq(nt) >= kZeroSq))
            return 0;
        const bzV3 pt = AddScaled(p0, v, t), et = AddScaled(e0, w, t);
        float s, r;
        if (!ClosestOnLines(pt, et, q, f, &s, &r))
            return 0;
        if (!(s >= lo && s <= hi && r >= lo && r <= hi))
        {
            result = BZ_PAIR_NEAREST_FIRST_END;
            return 0;
        }
        s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
        r = r < 0.0f ? 0.0f : (r > 1.0f ? 1.0f : r);
        bzV3 normal = UnitOr(nt, V(1.0f, 0.0f, 0.0f));
        const bzV3 between = Sub(AddScaled(pt, et, s), AddScaled(q, f, r));
        if (Dot(between, normal) < 0.0f)
            normal = Scale(normal, -1.0f);
        return Touch(out, time, r, s, normal);
    };
    for (int32_t i = 0; i < count; i++)
    {
        // The walk stops at the first kept time that is at or past limit, or at or past 1.
        if (!(kept[i] < limit) || !(kept[i] < 1.0f))
            break;
        if (touchAt(kept[i], kept[i], -kEndSlack, 1.0f + kEndSlack))
            return 1;
    }
    // With limit past 1, an end-of-step touch is tried when q1 lies in [0, 2 |n0 + n1|^2 radius
    // tol], with parameters capped just under 1; a failure there restores result, so an end code
    // recorded there does not replace the earlier one.
    if (limit > 1.0f)
    {
        const bzV3 n1End = Add(n0, n1);
        if (q1 >= 0.0f && q1 <= 2.0f * LengthSq(n1End) * radius * tol)
        {
            const int32_t before = result;
            if (touchAt(1.0f, BZ_PAIR_TIME_END_TOUCH, 0.0f, 0.99999994f))
                return 1;
            result = before;
        }
    }
    return result;
}

int32_t bz_PairEdgeTouchAtTheEnd(const bzV3 &q, const bzV3 &f, const bzV3 &p1, const bzV3 &e1,
                                 float s, float r, float c0, bzPairTouch *out)
{
    const bzV3 between = Sub(AddScaled(p1, e1, s), AddScaled(q, f, r));
    const bzV3 nEnd = Cross(e1, f);
    // Edges parallel at the end have no common normal, so there is no touch.
    if (!(LengthSq(nEnd) > kZeroSq))
        return 0;
    bzV3 normal = UnitOr(nEnd, V(1.0f, 0.0f, 0.0f));
    const float separation = Dot(between, normal);
    if (!(std::fabs(separation) < bzCollisionTolerance))
        return 0;
    // The normal is turned toward the moving edge's side; at a separation of exactly 0, a negative
    // c0 turns it instead.
    if (separation < 0.0f || (separation == 0.0f && c0 < 0.0f))
        normal = Scale(normal, -1.0f);
    return Touch(out, BZ_PAIR_TIME_END_TOUCH, r, s, normal);
}

int32_t bz_PairEdgeCrossingInTheStep(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                                     const bzV3 &e0, const bzV3 &w, float limit, float c0,
                                     const float *kept, int32_t count, bzPairTouch *out)
{
    // The same n0 and n1 as bz_EdgeSide's, formed again here rather than kept by every call.
    const bzV3 n0 = Cross(e0, f), n1 = Cross(w, f);
    // kept[0] is read whatever count is, so at least one entry must be passed.
    if (!(kept[0] < limit))
        return 0;
    for (int32_t i = 0; i < count; i++)
    {
        const float t = kept[i];
        if (!(t < limit) || !(t < 1.0f))
            break;
        const bzV3 nt = AddScaled(n0, n1, t);
        if (LengthSq(nt) < kZeroSq)
            continue;
        const bzV3 pt = AddScaled(p0, v, t), et = AddScaled(e0, w, t);
        const bzV3 across = Cross(f, nt);
        const float den = Dot(et, across);
        if (!(std::fabs(den) > kZeroSq * kZeroSq))
            continue;
        // across = f × nt is normal to the plane through q spanned by f and nt; s places the
        // moving edge's point on that plane.
        const float s = Dot(Sub(q, pt), across) / den;
        if (!InUnit(s))
            continue;
        int32_t axis = 0;
        for (int32_t k = 1; k < 3; k++)
            if (std::fabs(f.v[k]) > std::fabs(f.v[axis]))
                axis = k;
        if (!(std::fabs(f.v[axis]) > 0.0f))
            continue;
        // r is measured on the axis where f has its largest component, which keeps the divisor as
        // large as possible. Example: f = (0, 2, 0.5) picks axis 1 and divides by 2.
        const float r = (AddScaled(pt, et, s).v[axis] - q.v[axis]) / f.v[axis];
        if (!InUnit(r))
            continue;
        bzV3 normal = UnitOr(nt, V(1.0f, 0.0f, 0.0f));
        // The normal points to the side the moving edge came from: the side of its start for
        // the first crossing, the other side for a crossing back.
        const bool firstCrossing = i == 0;
        if ((firstCrossing && c0 < 0.0f) || (!firstCrossing && c0 >= 0.0f))
            normal = Scale(normal, -1.0f);
        return Touch(out, t, r, s, normal);
    }
    // With no crossing inside the step, the result is that of bz_PairEdgesAtTheEnd on the same
    // inputs.
    return bz_PairEdgesAtTheEnd(q, f, p0, v, e0, w, limit, c0, out);
}

int32_t bz_PairEdgeCrossing(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                            const bzV3 &e0, const bzV3 &w, float limit, bzPairTouch *out)
{
    return bz_PairEdgeCrossingInline(q, f, p0, v, e0, w, limit, out);
}
