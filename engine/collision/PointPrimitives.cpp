// Point and sphere primitives of the collision handlers.
#include "collision/PointPrimitives.h"

#include "collision/CollisionTolerance.h"
#include "collision/FacePrimitives.h"
#include "collision/PairMaths.h"
#include "collision/SegmentQueries.h"

#include <cfloat>
#include <cmath>

using namespace bzPairMaths;

namespace
{
// Unit vector along v; a v of zero or NaN length comes back unchanged.
bzV3 Unit(const bzV3 &v)
{
    const float length = std::sqrt(LengthSq(v));
    return length > 0.0f ? Scale(v, 1.0f / length) : v;
}
} // namespace

void bz_SegmentClosestToSphere(const bzV3 *p, const bzV3 *a, const bzV3 *b, const bzV3 *d,
                               float lengthSq, float r, bzV3 *closestOut, bzV3 *normalOut,
                               float *markOut)
{
    const float t = Dot(Sub(*p, *a), *d) / lengthSq;
    bzV3 y;
    // The negated test also sends a NaN projection to a; the closest point is then clamped to b
    // from 1 upward.
    if (!(t > 0.0f))
        y = *a;
    else if (t < 1.0f)
        y = AddScaled(*a, *d, t);
    else
        y = *b;
    *closestOut = y;
    const bzV3 out = Sub(y, *p);
    const float g = LengthSq(out);
    // Only a closest point in the shell just outside r (r^2 < g < r^2 + 2 tol r) sets markOut and
    // a unit normal from p toward y; otherwise those two outputs are left as they were.
    if (r * r < g && g < r * r + 2.0f * bzCollisionTolerance * r)
    {
        *markOut = 1.0f;
        *normalOut = Scale(out, 1.0f / std::sqrt(g));
    }
}

int32_t bz_SweptSphereAgainstPoint(const bzV3 *q, const bzV3 *a, const bzV3 *d, float r2,
                                   float *fractionOut, bzV3 *pointOut, bzV3 *normalOut)
{
    const float dd = LengthSq(*d);
    if (!(dd > 0.0f))
        return 0;
    const bzV3 w = Sub(*q, *a);
    const float t0 = Dot(w, *d) / dd;
    const float h2 = LengthSq(w) - t0 * t0 * dd;
    if (!(h2 <= r2))
        return 0;
    // Entry time is the closest approach t0 minus half the chord over |d|. Example: a = 0, d =
    // (4,0,0), q = (2,0,0), r2 = 1 gives t0 = 0.5, h2 = 0 and t = 0.25, with the centre at
    // (1,0,0).
    const float t = t0 - std::sqrt((r2 - h2) / dd);
    if (!(t >= 0.0f && t <= 1.0f))
        return 0;
    *fractionOut = t;
    *pointOut = *q;
    *normalOut = Unit(Sub(*q, AddScaled(*a, *d, t)));
    return 1;
}

void bz_SweptPointAgainstSphere(const bzV3 *a, const bzV3 *b, const bzV3 *k, float r,
                                float *fractionOut, bzV3 *normalOut)
{
    *fractionOut = BZ_FRACTION_MISS;
    const bzV3 d = Sub(*b, *a);
    const float dd = LengthSq(d);
    // A path too short to sweep goes straight to the shell test at b.
    if (dd >= FLT_EPSILON)
    {
        const bzV3 w = Sub(*a, *k);
        const float s = -Dot(w, d) / dd;
        const float h2 = LengthSq(w) - s * s * dd;
        const float outer = r + bzCollisionTolerance;
        // Passing farther than r + tol from k is a miss; a path between r and r + tol also falls
        // to the shell test at b.
        if (!(h2 <= outer * outer))
            return;
        if (h2 <= r * r)
        {
            const float t = s - std::sqrt((r * r - h2) / dd);
            if (t >= 0.0f && t <= 1.0f)
            {
                *fractionOut = t;
                *normalOut = Unit(Sub(*k, AddScaled(*a, d, t)));
            }
            // A path that enters the sphere decides on its own: outside [0, 1] it stays a miss and
            // never reaches the shell test.
            return;
        }
    }
    bz_Point_InSphereShell(b, k, r, normalOut, fractionOut);
}

int32_t bz_PointNearSphereShell(const bzV3 *start, const bzV3 *end, const bzSphereShape *sphere,
                                float *fractionOut, bzV3 *pointOut, bzV3 *normalOut, float *markOut)
{
    // A hit, or the code for a start already inside, from bz_Segment_Sphere is passed on as it is.
    const int32_t code = bz_Segment_Sphere(start, end, sphere, fractionOut, pointOut, normalOut);
    if (code != 0)
        return code;
    const float r = sphere->radius;
    const bzV3 in = Sub(sphere->centre, *end);
    const float g = LengthSq(in);
    // Otherwise the end point must lie in the shell from r^2 to r^2 + 2 tol r around the centre,
    // and away from the centre, to give code 2.
    if (!(r * r <= g && g <= r * r + 2.0f * bzCollisionTolerance * r) || !(g > 0.0f))
        return 0;
    const bzV3 normal = Scale(in, 1.0f / std::sqrt(g));
    *normalOut = normal;
    // The contact point is the surface point nearest the end point, a radius back from the
    // centre against the normal; a radius along the normal is the far side of the sphere.
    *pointOut = AddScaled(sphere->centre, normal, -r);
    *markOut = 1.0f;
    return 2;
}

int32_t bz_PointOnBoxNormal(const bzV3 *start, const bzV3 *end, const bzBox *box,
                            float *fractionOut, bzV3 *pointOut, bzV3 *normalOut, float *markOut)
{
    const int32_t k = bz_Segment_AlignedBox(start, end, box, pointOut, fractionOut);
    if (k < 0)
        return k;
    if (k > 0)
    {
        bzV3 n = V(0.0f, 0.0f, 0.0f);
        // The face code is the axis plus 1, plus 4 for a min face: (k - 1) & 3 recovers the axis,
        // and a min face gets +1 on it, a max face -1. Example: k = 6 gives axis 1 and +1.
        n.v[(k - 1) & 3] = (k & 4) ? 1.0f : -1.0f;
        *normalOut = n;
        return k;
    }
    const float tol = bzCollisionTolerance;
    bzV3 nearest;
    if (!std::isfinite(end->x) || !std::isfinite(end->y) || !std::isfinite(end->z) ||
        !bz_Sphere_AlignedBox(end, box, tol * tol, &nearest))
        return 0;
    bzV3 n = V(0.0f, 0.0f, 0.0f);
    for (int32_t i = 0; i < 3; i++)
    {
        // Each max face the nearest point lies on adds -1 on its axis and each min face adds +1,
        // so after Unit an edge or a corner gives a diagonal normal.
        if (nearest.v[i] == box->max.v[i])
            n.v[i] -= 1.0f;
        if (nearest.v[i] == box->min.v[i])
            n.v[i] += 1.0f;
    }
    *pointOut = nearest;
    *normalOut = Unit(n);
    *markOut = 1.0f;
    return BZ_NEAR_SURFACE;
}
