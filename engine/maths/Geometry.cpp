// Boxes, planes, rays and intersection tests.
#include "maths/Geometry.h"

#include "maths/Approx.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"

#include <cmath>

namespace
{
// The projection step of the convex-region query gives up after this many moves (regions that
// are empty or nearly flat would otherwise keep it going).
constexpr int32_t kConvexMaxSteps = 1000;

// Signed height of p over a plane held as (n, w) with n·p - w; positive means outside the region.
// An n that is not unit scales the height by its length.
inline float Height(const bzV4 *plane, const bzV3 *p)
{
    return plane->x * p->x + plane->y * p->y + plane->z * p->z - plane->w;
}

// n' = R^-1 n for the rotation rows of a general M.
void InverseTransposedNormal(const bzM34 *m, const bzV3 *n, bzV3 *out)
{
    // The resulting normal is not unit length; the callers divide it by its length afterwards.
    bzM33 inv;
    bz_InverseM33IntoSigned(m, &inv);
    bz_M34_InverseRotateV3Into(&inv, out, n);
}

// Lets every query take null for an output its caller does not need.
void SetOptional(bzV3 *out, const bzV3 *value)
{
    if (out)
        *out = *value;
}

// The foot of p on the line through a along dir (a zero dir gives a).
void LineFoot(const bzV3 *a, const bzV3 *dir, const bzV3 *p, bzV3 *out)
{
    const float lenSq = bz_V3_LengthSq(dir);
    bzV3 w;
    bz_V3_SubInto(p, a, &w);
    // t is the projection parameter along dir. A dir of no length gives t = 0, so out becomes a.
    const float t = lenSq > 0.0f ? bz_V3_Dot(&w, dir) / lenSq : 0.0f;
    bz_V3_AddScaledInto(a, dir, t, out);
}

// Interval of the box placed by m projected on axis.
void ProjectPlaced(const bzM34 *m, const bzBox *box, const bzV3 *axis, float *lo, float *hi)
{
    // The centre of the local box goes through m. The radius sums each half-extent times |row_i ·
    // axis|. For a box from 0 to 1 under the identity with axis (1,0,0), the centre projects to
    // 0.5 and the radius is 0.5, giving [0, 1].
    bzV3 centre, local;
    for (int i = 0; i < 3; i++)
        local.v[i] = 0.5f * (box->min.v[i] + box->max.v[i]);
    bz_M34_TransformPointInto(m, &centre, &local);
    float radius = 0.0f;
    for (int i = 0; i < 3; i++)
        radius += 0.5f * (box->max.v[i] - box->min.v[i]) * std::fabs(bz_V3_Dot(&m->row[i], axis));
    const float c = bz_V3_Dot(&centre, axis);
    *lo = c - radius;
    *hi = c + radius;
}

// Interval of the axis-aligned box projected on axis.
void ProjectAligned(const bzBox *box, const bzV3 *axis, float *lo, float *hi)
{
    // Same projection for an unplaced box: the axis components take the place of the rows of m.
    float c = 0.0f, radius = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        c += 0.5f * (box->min.v[i] + box->max.v[i]) * axis->v[i];
        radius += 0.5f * (box->max.v[i] - box->min.v[i]) * std::fabs(axis->v[i]);
    }
    *lo = c - radius;
    *hi = c + radius;
}

bool Separates(const bzM34 *m, const bzBox *placed, const bzBox *box, const bzV3 *axis)
{
    float lb, hb, la, ha;
    ProjectPlaced(m, placed, axis, &lb, &hb);
    ProjectAligned(box, axis, &la, &ha);
    // Only strictly disjoint intervals separate; touching intervals (lb == ha) count as
    // overlapping.
    return lb > ha || la > hb;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Planes

void bz_Plane_FromPoints(const bzV3 *a, const bzV3 *b, const bzV3 *c, bzPlane *out)
{
    // The normal is ab × cb. For a = (1,0,0), b = origin and c = (0,1,0) that gives (0,0,1).
    bzV3 ab, cb, n;
    bz_V3_SubInto(a, b, &ab);
    bz_V3_SubInto(c, b, &cb);
    bz_V3_CrossInto(&ab, &cb, &n);
    const float lenSq = bz_V3_LengthSq(&n);
    // Collinear or coincident points fall back to the x axis as normal; the plane still passes
    // through b.
    if (lenSq <= BZ_SQ_EPSILON)
        bz_V3_Set(&n, 1.0f, 0.0f, 0.0f);
    else
        bz_V3_Scale(&n, 1.0f / std::sqrt(lenSq));
    // d = n·b, so the points x of the plane satisfy n·x = d; b is the corner both edges share.
    const float d = bz_V3_Dot(&n, b);
    out->n = n;
    out->d = d;
}

float bz_Plane_SignedDistance(const bzPlane *plane, const bzV3 *p)
{
    // Positive on the side n points to; this is a true distance only for a unit n.
    return bz_V3_Dot(&plane->n, p) - plane->d;
}

float bz_Plane_SignedDistance(const bzPlane *plane, float x, float y, float z)
{
    return plane->n.x * x + plane->n.y * y + plane->n.z * z - plane->d;
}

float bz_Plane_AbsDistance(const bzPlane *plane, const bzV3 *p)
{
    return std::fabs(bz_Plane_SignedDistance(plane, p));
}

// Returns the signed height. out is p - h n, which is the foot on the plane only when n is unit.
float bz_Plane_ProjectPoint(const bzPlane *plane, const bzV3 *p, bzV3 *out)
{
    const float h = bz_Plane_SignedDistance(plane, p);
    if (out)
        bz_V3_SubScaledInto(p, &plane->n, h, out);
    return h;
}

int32_t bz_Plane_NearPoint(const bzPlane *plane, const bzV3 *p, float tolerance)
{
    // The tolerance is inclusive: a point exactly tolerance away counts as near.
    return bz_Plane_AbsDistance(plane, p) <= tolerance;
}

// The equation here is n·x + w = 0, the opposite sign of w from bzPlane's n·x = d. Dividing by
// |n|^2 lets n have any length; a zero n divides by zero.
void bz_Plane_ProjectOnEquation(const bzV4 *e, const bzV3 *p, bzV3 *out)
{
    const bzV3 n = {e->x, e->y, e->z};
    const float k = (bz_V3_Dot(&n, p) + e->w) / bz_V3_LengthSq(&n);
    bz_V3_SubScaledInto(p, &n, k, out);
}

float bz_Plane_EquationDistance(const bzV4 *e, const bzV3 *p)
{
    bzV3 q;
    bz_Plane_ProjectOnEquation(e, p, &q);
    return std::sqrt(bz_V3_Dot(&q, p));
}

void bz_Plane_ToLocal(const bzPlane *plane, const bzM34 *m, bzPlane *out)
{
    // Copied first because out may be plane itself, as ToLocalInPlace passes.
    const bzPlane p = *plane;
    bz_M34_InverseRotateV3Into(m, &out->n, &p.n);
    // The offset loses the translation row projected on the world normal.
    out->d = p.d - bz_V3_Dot(&m->row[3], &p.n);
}

void bz_Plane_ToLocalInPlace(bzPlane *plane, const bzM34 *m)
{
    bz_Plane_ToLocal(plane, m, plane);
}

void bz_Plane_TransformOrthoInto(const bzPlane *plane, const bzM34 *m, bzPlane *out)
{
    // The copy guards the in-place call, where out and plane are the same record.
    const bzPlane p = *plane;
    bz_RotateV3Into(m, &out->n, &p.n);
    // The offset grows by the translation along the new normal: the plane z = 0 with translation
    // (0,0,5) gets d = 5.
    out->d = p.d + bz_V3_Dot(&out->n, &m->row[3]);
}

void bz_Plane_TransformOrtho(bzPlane *plane, const bzM34 *m)
{
    bz_Plane_TransformOrthoInto(plane, m, plane);
}

void bz_Plane_TransformByM34(const bzM34 *m, const bzPlane *plane, bzPlane *out)
{
    // Copied for the in-place form; the general M may scale or shear, hence the inverse-transposed
    // normal.
    const bzPlane p = *plane;
    bzV3 n;
    InverseTransposedNormal(m, &p.n, &n);
    const float d = p.d + bz_V3_Dot(&n, &m->row[3]);
    // n and d are divided by the same length, so the set of points on the plane is kept while the
    // normal becomes unit.
    const float inv = 1.0f / bz_V3_Length(&n);
    bz_V3_ScaleInto(&n, &out->n, inv);
    out->d = d * inv;
}

void bz_Plane_TransformByM34Normalised(bzPlane *plane, const bzM34 *m)
{
    bz_Plane_TransformByM34(m, plane, plane);
}

void bz_Plane_RotateByM34Into(const bzM34 *m, const bzPlane *plane, bzPlane *out)
{
    // Same as TransformByM34 but without the translation: only the normal changes direction, and d
    // is rescaled by the same factor.
    const bzPlane p = *plane;
    bzV3 n;
    InverseTransposedNormal(m, &p.n, &n);
    const float inv = 1.0f / bz_V3_Length(&n);
    bz_V3_ScaleInto(&n, &out->n, inv);
    out->d = p.d * inv;
}

void bz_Plane_RotateByM34(const bzM34 *m, bzPlane *plane)
{
    bz_Plane_RotateByM34Into(m, plane, plane);
}

int32_t bz_LinePlaneIntersect(const bzPlane *plane, const bzV3 *p, const bzV3 *dir, bzV3 *out)
{
    // A line parallel to the plane, lying in it included, gives 0 with out untouched.
    const float nd = bz_V3_Dot(&plane->n, dir);
    if (nd == 0.0f)
        return 0;
    // t is not bounded, so points behind p count: this tests the whole line, not a ray.
    const float t = -bz_Plane_SignedDistance(plane, p) / nd;
    if (out)
        bz_V3_AddScaledInto(p, dir, t, out);
    return 1;
}

int32_t bz_Plane_SegmentIntersect(const bzPlane *plane, const bzV3 *a, const bzV3 *b, bzV3 *out)
{
    const float ha = bz_Plane_SignedDistance(plane, a);
    const float hb = bz_Plane_SignedDistance(plane, b);
    // Both ends strictly on the same side give 0. An end on the plane (height 0) counts as a
    // crossing.
    if (ha * hb > 0.0f)
        return 0;
    // With no out, the call still reports whether the segment crosses.
    if (!out)
        return 1;
    const float den = hb - ha;
    // A segment lying in the plane (den 0) or an a on it gives a.
    if (den == 0.0f || ha == 0.0f)
        *out = *a;
    else if (hb == 0.0f)
        *out = *b;
    else
        for (int i = 0; i < 3; i++)
            out->v[i] = (hb * a->v[i] - ha * b->v[i]) / den;
    // The point comes from (hb a - ha b) / (hb - ha). For ha = -1 and hb = 3 that is (3a + b) / 4,
    // a quarter of the way from a.
    return 1;
}

int32_t bz_Plane_PlaneIntersect(const bzPlane *a, const bzPlane *b, bzV3 *pointOut, bzV3 *dirOut)
{
    bzV3 dir;
    // The direction of the meeting line is na × nb. Planes with |na × nb|^2 at or below
    // BZ_SQ_EPSILON count as parallel and give 0.
    bz_V3_CrossInto(&a->n, &b->n, &dir);
    const float lenSq = bz_V3_LengthSq(&dir);
    if (lenSq <= BZ_SQ_EPSILON)
        return 0;
    bz_V3_Scale(&dir, 1.0f / std::sqrt(lenSq));
    bzV3 p0, w;
    // p0 = da na lies on plane a for a unit na. w is nb with its na part removed, so moving along
    // w stays on plane a.
    bz_V3_ScaleInto(&a->n, &p0, a->d);
    bz_V3_SubScaledInto(&b->n, &a->n, bz_V3_Dot(&a->n, &b->n), &w);
    const float den = bz_V3_Dot(&w, &b->n);
    if (std::fabs(den) < BZ_SQ_EPSILON)
        return 0;
    // k solves nb·(p0 + k w) = db, which puts the point on plane b as well.
    const float k = -(bz_V3_Dot(&b->n, &p0) - b->d) / den;
    if (pointOut)
        bz_V3_AddScaledInto(&p0, &w, k, pointOut);
    if (dirOut)
        *dirOut = dir;
    return 1;
}

int32_t bz_Plane_NotBackToBack(const bzPlane *a, const bzPlane *b)
{
    // Gives 0 only when the normals' dot is exactly -1 and -a.d exceeds b.d; any dot not exactly
    // -1 gives 1.
    return !(bz_V3_Dot(&a->n, &b->n) == -1.0f && -a->d > b->d);
}

// Compares n·corner with d directly. front counts the corners on or in front of the plane.
float bz_Triangle_PlaneFraction(const bzV3 *corners, const bzPlane *plane)
{
    const float d = plane->d;
    float h[3];
    int front = 0;
    for (int i = 0; i < 3; i++)
    {
        h[i] = bz_V3_Dot(&plane->n, &corners[i]);
        front += h[i] >= d;
    }
    if (front == 0)
        return 0.0f;
    if (front == 3)
        return 1.0f;
    // The corner alone on its side of the plane.
    int lone = 0;
    // With one corner in front this picks that corner; with two in front it picks the one behind.
    for (int i = 0; i < 3; i++)
        if ((h[i] >= d) == (front == 1))
            lone = i;
    const float x = h[lone], y = h[(lone + 1) % 3], z = h[(lone + 2) % 3];
    // The two edges from the lone corner are cut at fractions (d - x)/(y - x) and (d - x)/(z - x).
    // Their product is the share of the area on the lone corner's side. Cuts at 0.5 each give
    // 0.25: that is the answer if the lone corner is in front, else 0.75.
    const float f = ((d - x) / (y - x)) * ((d - x) / (z - x));
    return x >= d ? f : 1.0f - f;
}

int32_t bz_Triangle_PlaneCut(const bzV3 *corners, const bzPlane *plane, float *fractionOut)
{
    // The fraction is written before the test. The result is 1 when any corner is on or in front.
    const float f = bz_Triangle_PlaneFraction(corners, plane);
    if (fractionOut)
        *fractionOut = f;
    for (int i = 0; i < 3; i++)
        if (bz_V3_Dot(&plane->n, &corners[i]) >= plane->d)
            return 1;
    return 0;
}

int32_t bz_Triangle_ProjectOnAxis(const bzV3 *n, float d, const bzV3 *p0, const bzV3 *p1,
                                  const bzV3 *p2, float *fractionOut)
{
    // With p1 null, p0 is read as an array of three consecutive corners.
    const bzV3 corners[3] = {*p0, p1 ? *p1 : p0[1], p1 ? *p2 : p0[2]};
    const bzPlane plane = {*n, d};
    return bz_Triangle_PlaneCut(corners, &plane, fractionOut);
}

int32_t bz_ConvexPlanes_ClosestPoint(const bzV3 *p, int32_t count, const bzV4 *planes, float reach,
                                     bzV3 *out, float *distanceOut)
{
    // best is the plane p is furthest outside. other is some other plane p is outside: the best it
    // displaced, or else the first other positive plane. It is not always the second highest.
    int32_t positive = 0, best = -1, other = -1;
    float hBest = 0.0f;
    for (int32_t i = 0; i < count; i++)
    {
        const float h = Height(&planes[i], p);
        if (h > 0.0f)
        {
            positive++;
            if (best < 0 || h > hBest)
            {
                if (best >= 0)
                    other = best;
                best = i;
                hBest = h;
            }
            else if (other < 0)
                other = i;
        }
    }
    // If p is further than reach outside any single plane, no point of the region is within reach:
    // 0, and nothing is written.
    if (best >= 0 && hBest > reach)
        return 0;
    // Inside every plane: p itself, at distance 0.
    if (positive == 0)
    {
        SetOptional(out, p);
        if (distanceOut)
            *distanceOut = 0.0f;
        return 1;
    }
    const bzV3 nBest = {planes[best].x, planes[best].y, planes[best].z};
    bzV3 q;
    // Drops p onto the best plane; for a unit normal this is the exact foot.
    bz_V3_SubScaledInto(p, &nBest, hBest, &q);
    if (positive == 1)
    {
        SetOptional(out, &q);
        if (distanceOut)
            *distanceOut = hBest;
        return 1;
    }
    if (positive == 2)
    {
        // Still outside the second plane: slide along the first plane onto the line where the
        // two meet.
        const bzV3 nOther = {planes[other].x, planes[other].y, planes[other].z};
        // c is the cosine between the two normals, and den = 1 - c^2 its squared sine.
        // Near-parallel pairs skip the slide.
        const float c = bz_V3_Dot(&nOther, &nBest);
        const float hOther = Height(&planes[other], &q);
        const float den = 1.0f - c * c;
        if (hOther > 0.0f && den > BZ_SQ_EPSILON)
        {
            bzV3 w;
            bz_V3_SubScaledInto(&nOther, &nBest, c, &w);
            // For unit normals, w·nBest = c - c = 0, so the height over the best plane is kept.
            // w·nOther = 1 - c^2 = den, so the step lowers the other plane's height by exactly
            // hOther and lands on the meeting line.
            bz_V3_AddScaled(&q, &w, -hOther / den);
        }
    }
    else
    {
        // Three or more planes outside: each step pushes q onto the plane it is furthest outside.
        // Heights up to 1e-6 count as inside, and the loop stops after kConvexMaxSteps.
        for (int32_t step = 0; step < kConvexMaxSteps; step++)
        {
            int32_t worst = -1;
            float hWorst = 1e-6f;
            for (int32_t i = 0; i < count; i++)
            {
                const float h = Height(&planes[i], &q);
                if (h > hWorst)
                {
                    hWorst = h;
                    worst = i;
                }
            }
            if (worst < 0)
                break;
            const bzV3 n = {planes[worst].x, planes[worst].y, planes[worst].z};
            bz_V3_SubScaled(&q, &n, hWorst);
        }
    }
    // out is written even when the call then returns 0 for a point beyond reach; distanceOut is
    // written only on success.
    const float distSq = bz_V3_DistanceSq(&q, p);
    SetOptional(out, &q);
    if (distSq > reach * reach)
        return 0;
    if (distanceOut)
        *distanceOut = std::sqrt(distSq);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Boxes

void bz_Box_Copy(const bzBox *box, bzBox *out)
{
    *out = *box;
}

// Scales both corners about the origin. A negative s leaves min above max, which bz_Box_Order puts
// right.
void bz_Box_Scale(bzBox *box, float s)
{
    bz_V3_Scale(&box->min, s);
    bz_V3_Scale(&box->max, s);
}

// A negative margin shrinks the box and can leave min above max.
void bz_Box_Grow(const bzBox *box, float margin, bzBox *out)
{
    for (int i = 0; i < 3; i++)
    {
        out->min.v[i] = box->min.v[i] - margin;
        out->max.v[i] = box->max.v[i] + margin;
    }
}

void bz_Box_Order(const bzBox *in, bzBox *out)
{
    // Copied because Order runs in place through OrderInPlace.
    const bzBox b = *in;
    for (int i = 0; i < 3; i++)
    {
        const bool swap = b.min.v[i] > b.max.v[i];
        out->min.v[i] = swap ? b.max.v[i] : b.min.v[i];
        out->max.v[i] = swap ? b.min.v[i] : b.max.v[i];
    }
}

void bz_Box_OrderInPlace(bzBox *box)
{
    bz_Box_Order(box, box);
}

// Half the diagonal: the radius of the sphere around the box centre through its corners.
float bz_Box_Radius(const bzBox *box)
{
    return 0.5f * bz_V3_Distance(&box->max, &box->min);
}

// A null array gives the zero box; a count of 1 gives a box of no size at points[0].
void bz_Box_FromPoints(const bzV3 *points, int32_t count, bzBox *out)
{
    if (!points)
    {
        *out = bzBox{};
        return;
    }
    out->min = points[0];
    out->max = points[0];
    for (int32_t k = 1; k < count; k++)
        for (int i = 0; i < 3; i++)
        {
            const float v = points[k].v[i];
            // After seeding, min ≤ max on each axis, so a value below min cannot also be above
            // max; the else is enough.
            if (v < out->min.v[i])
                out->min.v[i] = v;
            else if (v > out->max.v[i])
                out->max.v[i] = v;
        }
}

// Only grows the box: a point already inside changes nothing.
void bz_Box_AddPoint(bzBox *box, const bzV3 *p)
{
    for (int i = 0; i < 3; i++)
    {
        if (p->v[i] > box->max.v[i])
            box->max.v[i] = p->v[i];
        if (p->v[i] < box->min.v[i])
            box->min.v[i] = p->v[i];
    }
}

// Bit 0 picks x, bit 1 y, bit 2 z; i = 5 gives (max.x, min.y, max.z). Bits above the third are
// ignored.
void bz_Box_Corner(const bzBox *box, int32_t i, bzV3 *out)
{
    out->x = (i & 1) ? box->max.x : box->min.x;
    out->y = (i & 2) ? box->max.y : box->min.y;
    out->z = (i & 4) ? box->max.z : box->min.z;
}

void bz_Box_UnionInto(const bzBox *a, const bzBox *b, bzBox *out)
{
    bz_Box_UnionLanes(a, b, out);
}

int32_t bz_Box_PointInside(const bzV3 *p, const bzBox *box)
{
    // The negated test makes a NaN coordinate count as outside. Both bounds are inclusive.
    for (int i = 0; i < 3; i++)
        if (!(p->v[i] >= box->min.v[i] && p->v[i] <= box->max.v[i]))
            return 0;
    return 1;
}

int32_t bz_Box_ClampPoint(const bzV3 *p, const bzBox *box, bzV3 *out)
{
    // A point on a face stays inside (1); only a coordinate actually moved clears the flag.
    int32_t inside = 1;
    bzV3 r = *p;
    for (int i = 0; i < 3; i++)
    {
        if (r.v[i] < box->min.v[i])
        {
            r.v[i] = box->min.v[i];
            inside = 0;
        }
        else if (r.v[i] > box->max.v[i])
        {
            r.v[i] = box->max.v[i];
            inside = 0;
        }
    }
    SetOptional(out, &r);
    return inside;
}

// 0 inside the box. For the box [0,1]^3 and p = (2, 0.5, -1): 1 + 0 + 1 = 2.
float bz_Box_PointDistanceSq(const bzBox *box, const bzV3 *p)
{
    float sum = 0.0f;
    for (int i = 0; i < 3; i++)
    {
        float d = 0.0f;
        if (p->v[i] > box->max.v[i])
            d = p->v[i] - box->max.v[i];
        else if (p->v[i] < box->min.v[i])
            d = box->min.v[i] - p->v[i];
        sum += d * d;
    }
    return sum;
}

// The smallest gap to any face, negative when outside. The seed equals the first value the loop
// tests, so it does not change the result.
float bz_Box_InsideDepth(const bzV3 *p, const bzBox *box)
{
    float depth = p->x - box->min.x;
    for (int i = 0; i < 3; i++)
    {
        depth = std::fmin(depth, p->v[i] - box->min.v[i]);
        depth = std::fmin(depth, box->max.v[i] - p->v[i]);
    }
    return depth;
}

int32_t bz_Box_SphereOverlap(const bzV3 *centre, const bzBox *box, bzV3 *out, float r2)
{
    bzV3 clamped;
    // Clamping gives the point of the box nearest the centre. r2 is a squared radius, and the
    // comparison is inclusive.
    bz_Box_ClampPoint(centre, box, &clamped);
    SetOptional(out, &clamped);
    return bz_V3_DistanceSq(&clamped, centre) <= r2;
}

int32_t bz_Box_SphereOverlapRadius(const bzV3 *centre, const bzBox *box, bzV3 *out, float r)
{
    return bz_Box_SphereOverlap(centre, box, out, r * r);
}

int32_t bz_Box_NotInFrontOfPlane(const bzBox *box, const bzPlane *plane)
{
    // Takes the corner with the smallest signed distance. Returns 1 when that corner is on or
    // behind the plane, that is when the box is not wholly in front.
    bzV3 corner;
    for (int i = 0; i < 3; i++)
        corner.v[i] = plane->n.v[i] >= 0.0f ? box->min.v[i] : box->max.v[i];
    return bz_Plane_SignedDistance(plane, &corner) <= 0.0f;
}

int32_t bz_Box_BehindPlane(const bzPlane *plane, const bzBox *box)
{
    // The same test with the arguments in the other order.
    return bz_Box_NotInFrontOfPlane(box, plane);
}

int32_t bz_Box_StraddlesPlane(const bzBox *box, const bzPlane *plane)
{
    // lo is the corner of least signed distance and hi the greatest. A box straddles when lo ≤ 0 ≤
    // hi, so a box touching the plane counts.
    bzV3 lo, hi;
    for (int i = 0; i < 3; i++)
    {
        const bool positive = plane->n.v[i] >= 0.0f;
        lo.v[i] = positive ? box->min.v[i] : box->max.v[i];
        hi.v[i] = positive ? box->max.v[i] : box->min.v[i];
    }
    return bz_Plane_SignedDistance(plane, &lo) <= 0.0f &&
           bz_Plane_SignedDistance(plane, &hi) >= 0.0f;
}

void bz_Box_TransformInto(const bzBox *box, const bzM34 *m, bzBox *out)
{
    bz_Box_TransformLanes(box, m, out);
}

void bz_Box_Transform(bzBox *box, const bzM34 *m)
{
    bz_Box_TransformInto(box, m, box);
}

// Separating-axis test between placed, set in the frame m, and the unplaced box. The world axes
// are covered by the enclosing-box test. The loops add placed's three rows and the nine cross
// products of rows with world axes.
int32_t bz_Box_OrientedOverlap(const bzM34 *m, const bzBox *placed, const bzBox *box)
{
    bzBox enclosing;
    bz_Box_TransformInto(placed, m, &enclosing);
    // Rejects early on the aligned box that encloses the transformed placed.
    if (!bz_Box_Overlap(&enclosing, box))
        return 0;
    for (int i = 0; i < 3; i++)
        if (Separates(m, placed, box, &m->row[i]))
            return 0;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
        {
            // A row parallel to the world axis gives a zero axis. Both projections are then [0,
            // 0], which overlap, so that axis never separates.
            bzV3 world = {0.0f, 0.0f, 0.0f}, axis;
            world.v[j] = 1.0f;
            bz_V3_CrossInto(&m->row[i], &world, &axis);
            if (Separates(m, placed, box, &axis))
                return 0;
        }
    return 1;
}

int32_t bz_Box_OverlapPlaced(const bzBox *a, const bzM34 *ma, const bzBox *b, const bzM34 *mb)
{
    // With both boxes placed, the two matrices are combined into one, and b is tested as unplaced
    // in its own frame.
    if (ma && mb)
    {
        bzM34 rel;
        bz_RelativeM34Into(mb, &rel, ma);
        return bz_Box_OrientedOverlap(&rel, a, b);
    }
    if (ma)
        return bz_Box_OrientedOverlap(ma, a, b);
    // Only b is placed: the roles swap, which is allowed because overlap is symmetric.
    if (mb)
        return bz_Box_OrientedOverlap(mb, b, a);
    // Neither is placed: the plain aligned test.
    return bz_Box_Overlap(a, b);
}

// ---------------------------------------------------------------------------------------------
// Rays and segments

void bz_Ray_Copy(const bzRay *ray, bzRay *out)
{
    *out = *ray;
}

void bz_Ray_ToLocal(const bzM34 *m, const bzRay *ray, bzRay *out)
{
    // Copied so that out may be ray itself.
    const bzRay r = *ray;
    bz_M34_InverseTransformPointInto(m, &out->origin, &r.origin);
    bz_M34_InverseRotateV3Into(m, &out->delta, &r.delta);
    // The flag passes through unchanged: 0 limits BoxIntersect to t ≤ 1, any other value leaves t
    // unbounded.
    out->flag = r.flag;
}

void bz_Ray_Transform(const bzM34 *m, const bzRay *ray, bzRay *out)
{
    const bzRay r = *ray;
    bz_M34_TransformPointInto(m, &out->origin, &r.origin);
    bz_RotateV3Into(m, &out->delta, &r.delta);
    out->flag = r.flag;
}

void bz_Ray_TransformInPlace(const bzM34 *m, bzRay *ray)
{
    bz_Ray_Transform(m, ray, ray);
}

bzBoxFace bz_Ray_BoxIntersect(const bzRay *ray, const bzBox *box, float *tOut, bzV3 *pointOut,
                              bzV3 *normalOut)
{
    // For an origin outside, each axis names the face turned toward it. The hit lies on the axis
    // with the largest entry t, the last slab entered.
    const bzV3 &o = ray->origin, &d = ray->delta;
    // Per axis: -1 below the box (the minimum face faces the ray), 1 above, 0 between.
    int side[3];
    float plane[3];
    bool inside = true;
    for (int i = 0; i < 3; i++)
    {
        side[i] = 0;
        plane[i] = 0.0f;
        if (o.v[i] < box->min.v[i])
        {
            side[i] = -1;
            plane[i] = box->min.v[i];
            inside = false;
        }
        else if (o.v[i] > box->max.v[i])
        {
            side[i] = 1;
            plane[i] = box->max.v[i];
            inside = false;
        }
    }
    // An origin inside or on the box gives INSIDE with t = 0; normalOut is left untouched.
    if (inside)
    {
        if (tOut)
            *tOut = 0.0f;
        SetOptional(pointOut, &o);
        return BZ_BOX_FACE_INSIDE;
    }
    float t[3];
    for (int i = 0; i < 3; i++)
        t[i] = side[i] != 0 && d.v[i] != 0.0f ? (plane[i] - o.v[i]) / d.v[i] : -1.0f;
    int axis = 0;
    for (int i = 1; i < 3; i++)
        if (t[i] > t[axis])
            axis = i;
    const float tHit = t[axis];
    // The negated test also rejects NaN. A ray moving away gives a negative t, and a segment (flag
    // 0) rejects t > 1.
    if (!(tHit >= 0.0f) || (ray->flag == 0 && tHit > 1.0f))
        return BZ_BOX_FACE_NONE;
    bzV3 hit;
    for (int i = 0; i < 3; i++)
    {
        if (i == axis)
        {
            // The hit axis takes the face coordinate exactly, so rounding cannot push the hit off
            // the face.
            hit.v[i] = plane[i];
            continue;
        }
        hit.v[i] = o.v[i] + tHit * d.v[i];
        // The other two coordinates must lie within the face, or the ray passes beside the box.
        if (hit.v[i] < box->min.v[i] || hit.v[i] > box->max.v[i])
            return BZ_BOX_FACE_NONE;
    }
    if (tOut)
        *tOut = tHit;
    SetOptional(pointOut, &hit);
    if (normalOut)
    {
        bz_V3_Set(normalOut, 0.0f, 0.0f, 0.0f);
        // The normal is ±1 along the hit axis, -1 for a minimum face.
        normalOut->v[axis] = static_cast<float>(side[axis]);
    }
    // The face value is MAX_X or MIN_X offset by the axis index.
    return side[axis] > 0 ? BZ_BOX_FACE_MAX_X + axis : BZ_BOX_FACE_MIN_X + axis;
}

bzBoxFace bz_Segment_BoxIntersect(const bzV3 *a, const bzV3 *b, const bzBox *box)
{
    bzRay ray;
    // delta = b - a with flag 0 limits t to [0, 1]: exactly the segment.
    ray.origin = *a;
    bz_V3_SubInto(b, a, &ray.delta);
    ray.flag = 0;
    return bz_Ray_BoxIntersect(&ray, box, nullptr, nullptr, nullptr);
}

bzBoxFace bz_Segment_BoxIntersectPlaced(const bzV3 *a, const bzV3 *b, const bzBox *box,
                                        const bzM34 *m)
{
    if (!m)
        return bz_Segment_BoxIntersect(a, b, box);
    bzV3 la, lb;
    // Both ends move into the box's frame, where the box is unplaced.
    bz_M34_InverseTransformPointInto(m, &la, a);
    bz_M34_InverseTransformPointInto(m, &lb, b);
    return bz_Segment_BoxIntersect(&la, &lb, box);
}

int32_t bz_Line_BoxIntersect(const bzV3 *origin, const bzV3 *delta, const bzBox *box,
                             bzV3 *pointOut)
{
    // Flag 1 leaves the forward half unbounded; on a miss the reversed delta covers the backward
    // half, so the whole line is tested.
    bzRay ray = {*origin, *delta, 1};
    if (bz_Ray_BoxIntersect(&ray, box, nullptr, pointOut, nullptr) != BZ_BOX_FACE_NONE)
        return 1;
    bz_V3_Negate(&ray.delta);
    return bz_Ray_BoxIntersect(&ray, box, nullptr, pointOut, nullptr);
}

int32_t bz_Ray_SphereIntersect(const bzRay *ray, const bzV3 *centre, float radius, float *tOut,
                               bzV3 *pointOut, bzV3 *normalOut)
{
    bzV3 w;
    bz_V3_SubInto(&ray->origin, centre, &w);
    const bzV3 &d = ray->delta;
    float r1, r2;
    // Solves |w + t d|^2 = r^2 with coefficients d·d, 2 w·d and w·w - r^2. A delta of no length
    // goes to the linear case, and then gives no root.
    if (!bz_SolveQuadratic(&r1, &r2, bz_V3_LengthSq(&d), 2.0f * bz_V3_Dot(&w, &d),
                           bz_V3_LengthSq(&w) - radius * radius))
        return 0;
    // An origin inside the sphere (one root negative, one positive) gives t = 0, a hit at the
    // origin.
    float t = std::fmin(r1, r2);
    const float larger = std::fmax(r1, r2);
    if (t < 0.0f)
    {
        if (larger < 0.0f)
            return 0;
        t = 0.0f;
    }
    // A segment rejects an entry past its end.
    if (ray->flag == 0 && t > 1.0f)
        return 0;
    if (tOut)
        *tOut = t;
    if (pointOut || normalOut)
    {
        bzV3 point;
        bz_V3_AddScaledInto(&ray->origin, &d, t, &point);
        SetOptional(pointOut, &point);
        if (normalOut)
        {
            bzV3 n;
            bz_V3_SubInto(&point, centre, &n);
            // Normalised from the centre to the hit point.
            bz_V3_NormaliseInto(&n, normalOut);
        }
    }
    return 1;
}

namespace
{
// The answer of a start inside the capsule, on the wall or in an end cap alike: -1 with every
// output zeroed, so that no caller reads a point, normal or t that was never written.
int32_t StartInsideCapsule(bzV3 *pointOut, bzV3 *normalOut, float *tOut)
{
    const bzV3 zero = {0.0f, 0.0f, 0.0f};
    SetOptional(pointOut, &zero);
    SetOptional(normalOut, &zero);
    if (tOut)
        *tOut = 0.0f;
    return -1;
}
} // namespace

int32_t bz_Ray_CapsuleIntersect(const bzV3 *start, const bzV3 *delta, const bzV3 *p, const bzV3 *q,
                                float radius, bzV3 *pointOut, bzV3 *normalOut, float *tOut)
{
    // Tests the wall first as an infinite cylinder around PQ, kept where the axis position u lies
    // in [0, 1). The end caps follow as spheres.
    const float eps = 1e-7f;
    const float r2 = radius * radius;
    const bzV3 a = *start, d = *delta, P = *p, Q = *q;
    bzV3 e, w, n;
    bz_V3_SubInto(&Q, &P, &e);
    bz_V3_SubInto(&P, &a, &w);
    // n = e × d is perpendicular to the axis and the ray; |n·w| / |n| is the distance between
    // their carrier lines.
    bz_V3_CrossInto(&e, &d, &n);
    const float eLenSq = bz_V3_LengthSq(&e);
    float u = 0.0f;
    if (eLenSq > 0.0f)
    {
        const float nLenSq = bz_V3_LengthSq(&n);
        // nLenSq below eps means a ray parallel to the axis, or a zero delta; the else branch
        // handles that.
        if (nLenSq >= eps)
        {
            const float nw = bz_V3_Dot(&n, &w);
            const float dist2 = nw * nw / nLenSq;
            // Both caps lie inside the same infinite cylinder, so carrier lines further apart than
            // the radius hit nothing.
            if (dist2 > r2)
                return 0;
            bzV3 m;
            bz_V3_CrossInto(&n, &e, &m);
            const float md = bz_V3_Dot(&m, &d);
            // s is the ray parameter nearest the axis line, and h the half-width in t of the span
            // inside the cylinder: that span is [s - h, s + h].
            const float s = bz_V3_Dot(&m, &w) / md;
            const float h = std::sqrt((r2 - dist2) * bz_V3_LengthSq(&m)) / md;
            // The span misses t in [0, 1] entirely.
            if (s - h > 1.0f || s + h < 0.0f)
                return 0;
            const float t = std::fmax(s - h, 0.0f);
            bzV3 hit;
            bz_V3_AddScaledInto(&a, &d, t, &hit);
            // u is the hit's position along the axis: 0 at P, 1 at Q.
            u = (bz_V3_Dot(&e, &hit) - bz_V3_Dot(&e, &P)) / eLenSq;
            if (u >= 0.0f && u < 1.0f)
            {
                // Entry before the start while the clamped point still lies on the wall span: the
                // start is inside.
                if (s - h < 0.0f)
                    return StartInsideCapsule(pointOut, normalOut, tOut);
                SetOptional(pointOut, &hit);
                if (normalOut)
                {
                    bzV3 axisPoint;
                    bz_V3_AddScaledInto(&P, &e, u, &axisPoint);
                    bz_V3_SubInto(&hit, &axisPoint, normalOut);
                    // The hit is at distance radius from its axis point, so dividing by radius
                    // gives a unit normal.
                    bz_V3_Scale(normalOut, 1.0f / radius);
                }
                if (tOut)
                    *tOut = t;
                return 1;
            }
        }
        else
        {
            bzV3 perp;
            // Parallel case: w with its e part removed is the gap between the ray's line and the
            // axis.
            bz_V3_SubScaledInto(&w, &e, bz_V3_Dot(&w, &e) / eLenSq, &perp);
            if (bz_V3_LengthSq(&perp) > r2)
                return 0;
            // The start's axis position: inside the wall span means the start lies inside the
            // capsule.
            u = (bz_V3_Dot(&e, &a) - bz_V3_Dot(&e, &P)) / eLenSq;
            if (u >= 0.0f && u < 1.0f)
                return StartInsideCapsule(pointOut, normalOut, tOut);
        }
    }
    // The end cap nearer the hit: a sphere at Q when u > 0, else at P.
    const bzV3 c = u > 0.0f ? Q : P;
    bzV3 wc;
    bz_V3_SubInto(&c, &a, &wc);
    const float wcLenSq = bz_V3_LengthSq(&wc);
    // A start inside the chosen cap sphere.
    if (wcLenSq < r2)
        return StartInsideCapsule(pointOut, normalOut, tOut);
    const float dLenSq = bz_V3_LengthSq(&d);
    if (dLenSq < eps)
        return 0;
    // proj is the ray parameter nearest c, and m2 the squared distance from c to the ray's line.
    const float proj = bz_V3_Dot(&wc, &d) / dLenSq;
    const float m2 = wcLenSq - proj * proj * dLenSq;
    if (m2 > r2)
        return 0;
    // The smaller root: the entry into the cap sphere.
    const float t = proj - std::sqrt((r2 - m2) / dLenSq);
    // t is written before the range test, so it is set even when 0 follows for a t outside [0, 1].
    if (tOut)
        *tOut = t;
    // The cap hit is bounded to [0, 1] in every case, so delta's length sets how far the test
    // reaches.
    if (!(t >= 0.0f && t <= 1.0f))
        return 0;
    bzV3 hit;
    bz_V3_AddScaledInto(&a, &d, t, &hit);
    SetOptional(pointOut, &hit);
    if (normalOut)
    {
        bzV3 nrm;
        bz_V3_SubInto(&hit, &c, &nrm);
        bz_V3_NormaliseInto(&nrm, normalOut);
    }
    return 1;
}

int32_t bz_Segment_CapsuleIntersect(const bzV3 *a, const bzV3 *b, const bzV3 *p, const bzV3 *q,
                                    float radius, bzV3 *pointOut, bzV3 *normalOut, float *tOut)
{
    bzV3 d;
    bz_V3_SubInto(b, a, &d);
    // delta = b - a, so t in [0, 1] spans the segment.
    return bz_Ray_CapsuleIntersect(a, &d, p, q, radius, pointOut, normalOut, tOut);
}

// ---------------------------------------------------------------------------------------------
// Distances and closest points

float bz_PointSegmentDistance(const bzV3 *p, const bzV3 *a, const bzV3 *b, bzV3 *pointOut,
                              float *tOut)
{
    bzV3 ab, ap;
    bz_V3_SubInto(b, a, &ab);
    bz_V3_SubInto(p, a, &ap);
    const float lenSq = bz_V3_LengthSq(&ab);
    // A segment of no length is its start point.
    float t = lenSq > 0.0f ? bz_V3_Dot(&ap, &ab) / lenSq : 0.0f;
    // The negated test also clamps NaN to the start.
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    bzV3 point;
    bz_V3_AddScaledInto(a, &ab, t, &point);
    // Returns the squared distance; bz_Segment_ClosestPoint takes the root.
    const float distSq = bz_V3_DistanceSq(p, &point);
    SetOptional(pointOut, &point);
    if (tOut)
        *tOut = t;
    return distSq;
}

float bz_Segment_ClosestPoint(const bzV3 *a, const bzV3 *b, const bzV3 *p, bzV3 *pointOut)
{
    return std::sqrt(bz_PointSegmentDistance(p, a, b, pointOut, nullptr));
}

int32_t bz_Segment_SphereTouch(const bzV3 *a, const bzV3 *b, const bzV3 *centre, float r)
{
    // Strict: a sphere touching the segment at exactly r does not count.
    return r * r > bz_PointSegmentDistance(centre, a, b, nullptr, nullptr);
}

int32_t bz_Line_SphereTouch(const bzV3 *a, const bzV3 *dir, const bzV3 *centre, float r)
{
    return r * r > bz_V3_LineDistanceSq(dir, a, centre);
}

float bz_Line_LineClosest(const bzV3 *p1, const bzV3 *d1, const bzV3 *p2, const bzV3 *d2,
                          bzV3 *point1, bzV3 *point2, float *sOut, float *tOut)
{
    bzV3 c, w;
    // With c = d1 × d2 and w = p2 - p1: s = (w × d2)·c / |c|^2 and t = (w × d1)·c / |c|^2. For p1
    // at the origin along x and p2 = (0,0,1) along y, s = t = 0 and the distance is 1.
    bz_V3_CrossInto(d1, d2, &c);
    bz_V3_SubInto(p2, p1, &w);
    const float cLenSq = bz_V3_LengthSq(&c);
    if (cLenSq > BZ_SQ_EPSILON)
    {
        bzV3 w2, w1;
        bz_V3_CrossInto(&w, d2, &w2);
        bz_V3_CrossInto(&w, d1, &w1);
        const float s = bz_V3_Dot(&w2, &c) / cLenSq;
        const float t = bz_V3_Dot(&w1, &c) / cLenSq;
        bzV3 q1, q2;
        bz_V3_AddScaledInto(p1, d1, s, &q1);
        bz_V3_AddScaledInto(p2, d2, t, &q2);
        SetOptional(point1, &q1);
        SetOptional(point2, &q2);
        if (sOut)
            *sOut = s;
        if (tOut)
            *tOut = t;
        // Signed: the sign tells which side of the second line the first lies, along c.
        // SegmentSegment takes its absolute value.
        return bz_V3_Dot(&w, &c) / std::sqrt(cLenSq);
    }
    // Parallel: point2 is the foot of p1 on the second line. For unit directions that is
    // p2 - ((p2 - p1).d1) d1; here the projection is divided by the direction's squared length
    // instead, which gives the same point for unit directions and keeps it the foot for
    // directions of any length (the bare product moves by |d|^2 times too far). The second
    // line's own direction is used, parallel to d1 here, so that a first direction of no length
    // (which also lands here) still gives the foot; d1 serves when d2 has no length.
    bzV3 foot;
    LineFoot(p2, bz_V3_LengthSq(d2) > 0.0f ? d2 : d1, p1, &foot);
    const bzV3 q1 = *p1;
    SetOptional(point1, &q1);
    SetOptional(point2, &foot);
    // This parallel answer is unsigned, and sOut and tOut are left untouched.
    return bz_V3_Distance(&foot, &q1);
}

float bz_Segment_SegmentClosest(const bzV3 *a1, const bzV3 *b1, const bzV3 *a2, const bzV3 *b2,
                                bzV3 *point1, bzV3 *point2)
{
    bzV3 d1, d2, c;
    bz_V3_SubInto(b1, a1, &d1);
    bz_V3_SubInto(b2, a2, &d2);
    bz_V3_CrossInto(&d1, &d2, &c);
    const float cLenSq = bz_V3_LengthSq(&c);
    bzV3 q1, q2;
    float dist;
    if (cLenSq <= BZ_SQ_EPSILON)
    {
        // Parallel: a1 and its distance from the second carrier line.
        q1 = *a1;
        // Parallel: the distance to the second carrier line, not clamped to the second segment's
        // ends.
        LineFoot(a2, bz_V3_LengthSq(&d2) > 0.0f ? &d2 : &d1, &q1, &q2);
        dist = bz_V3_Distance(&q1, &q2);
    }
    else
    {
        float s, t;
        // The cross product here matches cLenSq > BZ_SQ_EPSILON, so LineLineClosest takes its
        // non-parallel path.
        bz_Line_LineClosest(a1, &d1, a2, &d2, &q1, &q2, &s, &t);
        const bool sIn = s >= 0.0f && s <= 1.0f, tIn = t >= 0.0f && t <= 1.0f;
        // Both parameters in range: the closest points are interior, and the distance is |w·c| /
        // |c|.
        if (sIn && tIn)
        {
            bzV3 w;
            bz_V3_SubInto(a2, a1, &w);
            dist = std::fabs(bz_V3_Dot(&w, &c)) / std::sqrt(cLenSq);
        }
        else
        {
            // A parameter outside its segment: that segment's end on that side, and the other
            // segment's closest point to it. With both outside, the nearer of the two pairs.
            float best = 0.0f;
            bool have = false;
            if (!sIn)
            {
                const bzV3 end = s < 0.0f ? *a1 : *b1;
                bzV3 other;
                best = bz_Segment_ClosestPoint(a2, b2, &end, &other);
                q1 = end;
                q2 = other;
                have = true;
            }
            if (!tIn)
            {
                const bzV3 end = t < 0.0f ? *a2 : *b2;
                bzV3 other;
                const float dd = bz_Segment_ClosestPoint(a1, b1, &end, &other);
                // Keeps the nearer of the two candidate pairs.
                if (!have || dd < best)
                {
                    best = dd;
                    q1 = other;
                    q2 = end;
                }
            }
            // ClosestPoint returns roots, so this is a real distance like the in-range one.
            dist = best;
        }
    }
    SetOptional(point1, &q1);
    SetOptional(point2, &q2);
    return dist;
}

float bz_Triangle_ClosestPoint(const bzV3 *p, const bzV3 *a, const bzV3 *b, const bzV3 *c,
                               bzV3 *out)
{
    bzV3 e1, e2, w;
    bz_V3_SubInto(b, a, &e1);
    bz_V3_SubInto(c, a, &e2);
    bz_V3_SubInto(p, a, &w);
    // Gram products for solving p - a ≈ u e1 + v e2.
    const float e11 = bz_V3_Dot(&e1, &e1), e12 = bz_V3_Dot(&e1, &e2), e22 = bz_V3_Dot(&e2, &e2);
    const float w1 = bz_V3_Dot(&w, &e1), w2 = bz_V3_Dot(&w, &e2);
    const float det = e11 * e22 - e12 * e12;
    bzV3 point;
    // Scaled by e11 e22, the flatness test does not depend on the triangle's size; the negated
    // form also sends NaN here.
    if (!(std::fabs(det) > BZ_SQ_EPSILON * (e11 * e22)))
    {
        // A flat triangle: the nearest point of its three edges.
        bzV3 q;
        // Squared distances are compared; the nearest edge point wins.
        float best = bz_PointSegmentDistance(p, a, b, &point, nullptr);
        float d = bz_PointSegmentDistance(p, b, c, &q, nullptr);
        if (d < best)
        {
            best = d;
            point = q;
        }
        d = bz_PointSegmentDistance(p, c, a, &q, nullptr);
        if (d < best)
            point = q;
    }
    else
    {
        // In-plane parameters of p along e1 and e2.
        const float u = (e22 * w1 - e12 * w2) / det;
        const float v = (e11 * w2 - e12 * w1) / det;
        // Below the bc edge: u < 0 clamps onto edge ac, v < 0 onto edge ab, otherwise p projects
        // inside.
        if (u + v <= 1.0f)
        {
            if (u < 0.0f)
                bz_V3_AddScaledInto(a, &e2, std::fmin(std::fmax(v, 0.0f), 1.0f), &point);
            else if (v < 0.0f)
                bz_V3_AddScaledInto(a, &e1, std::fmin(u, 1.0f), &point);
            else
            {
                bz_V3_AddScaledInto(a, &e1, u, &point);
                bz_V3_AddScaled(&point, &e2, v);
            }
        }
        else if (u < 0.0f)
            point = *c;
        else if (v < 0.0f)
            point = *b;
        else
        {
            // Otherwise u and v are scaled to sum to 1, a point on bc: u = v = 0.75 gives 0.5
            // each, the midpoint.
            const float sum = u + v;
            bz_V3_AddScaledInto(a, &e1, u / sum, &point);
            bz_V3_AddScaled(&point, &e2, v / sum);
        }
    }
    // A real distance, not squared.
    const float dist = bz_V3_Distance(&point, p);
    SetOptional(out, &point);
    return dist;
}

int32_t bz_PointInTriangle2D(const bzV2 *p, const bzV2 *a, const bzV2 *b, const bzV2 *c)
{
    // Counts crossings of a ray from p toward +x. The half-open y test counts a shared vertex once
    // and never takes a horizontal edge, so no division by zero.
    const bzV2 *v[3] = {a, b, c};
    int32_t inside = 0;
    for (int i = 0; i < 3; i++)
    {
        const bzV2 *s = v[i], *e = v[(i + 1) % 3];
        if ((s->y <= p->y && p->y < e->y) || (e->y <= p->y && p->y < s->y))
        {
            const float x = s->x + (p->y - s->y) * (e->x - s->x) / (e->y - s->y);
            // Each crossing strictly right of p flips the flag; an odd count means inside.
            if (x > p->x)
                inside = !inside;
        }
    }
    return inside;
}

int32_t bz_Segment2D_Cross(const bzV2 *a1, const bzV2 *b1, const bzV2 *a2, const bzV2 *b2)
{
    const float e1x = b1->x - a1->x, e1y = b1->y - a1->y;
    const float e2x = b2->x - a2->x, e2y = b2->y - a2->y;
    // den is the cross product of the two directions; |den| < 0.001, an absolute limit, counts as
    // parallel.
    const float den = e2x * e1y - e2y * e1x;
    if (!(std::fabs(den) >= 0.001f))
        return 0;
    const float wx = a2->x - a1->x, wy = a2->y - a1->y;
    // s is the parameter along the first segment, t along the second.
    const float s = (e2x * wy - wx * e2y) / den;
    const float t = (e1x * wy - wx * e1y) / den;
    // The 0.001 margins exclude the ends: segments meeting only at or near an endpoint do not
    // count.
    return s >= 0.001f && s <= 0.999f && t >= 0.001f && t <= 0.999f;
}

int32_t bz_Spheres_Overlap(const bzV3 *c1, const bzV3 *c2, float r1, float r2)
{
    const float r = r1 + r2;
    // Strict: touching spheres do not overlap.
    return r * r > bz_V3_DistanceSq(c1, c2);
}

int32_t bz_Cone_PointInside(const bzV3 *p, const bzV3 *origin, const bzV3 *dir, float *heightOut,
                            float r0, float r1, float length)
{
    bzV3 w;
    bz_V3_SubInto(p, origin, &w);
    // h is the height along dir, a length only for a unit dir.
    const float h = bz_V3_Dot(&w, dir);
    if (heightOut)
        *heightOut = h;
    // heightOut is written before the range check.
    if (h < 0.0f || h > length)
        return 0;
    bzV3 off;
    bz_V3_SubScaledInto(&w, dir, h, &off);
    // The radius runs linearly from r0 at the origin to r1 at length; the test is strict.
    return bz_V3_Length(&off) < r0 + (r1 - r0) * h / length;
}
