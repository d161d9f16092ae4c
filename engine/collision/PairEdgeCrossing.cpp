// The edge crossing of the object pair collision.
#include "collision/PairEdgeCrossing.h"

#include "collision/CollisionTolerance.h"
#include "collision/PairMaths.h"
#include "collision/SweptRoots.h"

#include <cmath>

using namespace bzPairMaths;

namespace
{
constexpr float kZeroSq = 1.1920929e-7f;

bzV3 UnitOr(const bzV3 &v, const bzV3 &fallback)
{
    const float l2 = LengthSq(v);
    if (!(l2 > kZeroSq * kZeroSq))
        return fallback;
    return Scale(v, 1.0f / std::sqrt(l2));
}

bool InUnit(float x)
{
    return x >= 0.0f && x <= 1.0f;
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

int32_t bz_PairEdgeTouchAtTheEnd(const bzV3 &q, const bzV3 &f, const bzV3 &p1, const bzV3 &e1,
                                 float s, float r, float c0, bzPairTouch *out)
{
    // between runs from the fixed edge's point at r to the moving edge's point at s, both at the
    // end positions.
    const bzV3 between = Sub(AddScaled(p1, e1, s), AddScaled(q, f, r));
    const bzV3 nEnd = Cross(e1, f);
    // Parallel edges at the end give no normal to measure along, so they give no touch.
    if (!(LengthSq(nEnd) > kZeroSq))
        return 0;
    bzV3 normal = UnitOr(nEnd, V(1.0f, 0.0f, 0.0f));
    const float separation = Dot(between, normal);
    // Only a separation within bzCollisionTolerance makes a touch; a NaN separation fails this
    // test too.
    if (!(std::fabs(separation) < bzCollisionTolerance))
        return 0;
    // The normal is flipped to point from the fixed edge towards the moving one; with zero
    // separation the start side c0 decides, and negative c0 flips.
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
    // The times in kept rise, so when the first is not before limit none is, and the end test is
    // skipped.
    if (!(kept[0] < limit))
        return 0;
    for (int32_t i = 0; i < count; i++)
    {
        const float t = kept[i];
        // Rising times also mean the loop stops at the first time at or past limit or 1.
        if (!(t < limit) || !(t < 1.0f))
            break;
        const bzV3 nt = AddScaled(n0, n1, t);
        // Because F is fixed, E(t) x F is linear in t: n0 + t n1.
        if (LengthSq(nt) < kZeroSq)
            continue;
        const bzV3 pt = AddScaled(p0, v, t), et = AddScaled(e0, w, t);
        const bzV3 across = Cross(f, nt);
        const float den = Dot(et, across);
        if (!(std::fabs(den) > kZeroSq * kZeroSq))
            continue;
        // s puts the moving line's point on the plane through Q spanned by F and nt, whose normal
        // is across.
        const float s = Dot(Sub(q, pt), across) / den;
        if (!InUnit(s))
            continue;
        int32_t axis = 0;
        for (int32_t k = 1; k < 3; k++)
            if (std::fabs(f.v[k]) > std::fabs(f.v[axis]))
                axis = k;
        if (!(std::fabs(f.v[axis]) > 0.0f))
            continue;
        // r divides by F's largest coordinate: for F = (0.1, -3, 0.5) that is y, which keeps the
        // quotient steady.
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
    // No crossing lies on both edges, so the end positions decide, and only when limit > 1.
    return bz_PairEdgesAtTheEnd(q, f, p0, v, e0, w, limit, c0, out);
}

int32_t bz_PairEdgeCrossing(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                            const bzV3 &e0, const bzV3 &w, float limit, bzPairTouch *out)
{
    return bz_PairEdgeCrossingInline(q, f, p0, v, e0, w, limit, out);
}
