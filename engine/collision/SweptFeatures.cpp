// Feature tests of the swept collision.
#include "collision/SweptFeatures.h"

#include "collision/PairMaths.h"
#include "collision/Shape.h"
#include "maths/Approx.h"

#include <cfloat>
#include <cmath>

using namespace bzPairMaths;

namespace
{
// Threshold under which closing speeds, cross products and determinants count as zero; FLT_EPSILON
// is about 1.19e-7.
constexpr float kEps = FLT_EPSILON;

// The smaller real root of a t^2 + b t + c = 0.
bool SmallerRoot(float a, float b, float c, float *t)
{
    float first, second;
    if (!bz_SolveQuadratic(&first, &second, a, b, c))
        return false;
    *t = first < second ? first : second;
    // A NaN root counts as no root, so no caller compares NaN against its time bound.
    return !std::isnan(*t);
}

// T is both the bound and the result: a time strictly between 0 and the current T replaces it, so
// calls in any order leave the earliest. With T = 1, t = 0.4 gives 0.4, and a later 0.6 leaves it;
// a touch at exactly 0 is never taken.
void Accept(float t, float &T)
{
    if (t > 0.0f && t < T)
        T = t;
}

// The touch of point w (relative to the axis start) moving by d with the infinite cylinder of
// radius r round the axis a; accepted when its axis parameter lies strictly inside (0, 1).
void PointCylinder(const bzV3 &w, const bzV3 &d, const bzV3 &a, float r, float &T)
{
    // Setting the squared distance of w + t d from the axis line, |w + t d|^2 - ((w + t d).a)^2 /
    // aa, equal to r^2 and multiplying through by aa gives these coefficients.
    const float aa = Dot(a, a), ad = Dot(a, d), wa = Dot(w, a);
    float t;
    if (!SmallerRoot(Dot(d, d) * aa - ad * ad, 2.0f * (Dot(w, d) * aa - ad * wa),
                     Dot(w, w) * aa - wa * wa - r * r * aa, &t))
        return;
    if (!(t > 0.0f && t < T))
        return;
    // Axis parameter of the closest point at time t, 0 at the axis start and 1 at its end; touches
    // at or past the ends are left to other tests.
    const float u = (ad * t + wa) / aa;
    if (u > 0.0f && u < 1.0f)
        T = t;
}

// Only the upper bound is checked; the hull loops skip edges that fail it.
bool EdgeInRange(const bzHullEdge &e, int32_t vertexCount)
{
    return e.a < vertexCount && e.b < vertexCount;
}
} // namespace

// D is the speed at which the point closes on the plane; moving along or away from it (D at most
// kEps) never touches. Height 2, offset 0.5 and n.d = -3 give t = 0.5.
void SweptPointPlane(const bzV3 &p, const bzV3 &d, const bzPlane &plane, float offset, float &T)
{
    const float D = -Dot(plane.n, d);
    if (!(D > kEps))
        return;
    Accept((Dot(plane.n, p) - plane.d - offset) / D, T);
}

void SweptVerticesPlane(const bzV3 *vertices, int32_t count, const bzV3 &d, const bzPlane &plane,
                        float &T)
{
    const float D = -Dot(plane.n, d);
    if (!(D > kEps))
        return;
    const float inv = 1.0f / D;
    for (int32_t i = 0; i < count; i++)
        Accept((Dot(plane.n, vertices[i]) - plane.d) * inv, T);
}

void SweptPointAlignedBox(const bzV3 &p, const bzV3 &d, const bzBox &box, float &T)
{
    // Slab test: tIn is the latest entry and tOut the earliest exit. Starting tOut at T rejects
    // entries after the current best; starting tIn at -1 means a point already inside gives no
    // time. Box [0, 1] on x, p = -1, d = 2 gives tIn 0.5, tOut 1.
    float tIn = -1.0f, tOut = T;
    for (int32_t i = 0; i < 3; i++)
    {
        // Moving towards smaller values, the point enters at max and leaves at min, so the two
        // faces swap roles.
        if (d.v[i] < -kEps)
        {
            tOut = std::fmin(tOut, (box.min.v[i] - p.v[i]) / d.v[i]);
            tIn = std::fmax(tIn, (box.max.v[i] - p.v[i]) / d.v[i]);
        }
        else if (d.v[i] > kEps)
        {
            tIn = std::fmax(tIn, (box.min.v[i] - p.v[i]) / d.v[i]);
            tOut = std::fmin(tOut, (box.max.v[i] - p.v[i]) / d.v[i]);
        }
        else if (!(p.v[i] >= box.min.v[i] && p.v[i] <= box.max.v[i]))
            return;
    }
    // An entry at exactly 0 passes this check and is taken, unlike in Accept.
    if (tIn < 0.0f)
        return;
    if (tIn < tOut)
        T = tIn;
}

void SweptEdgeEdge(const bzV3 &p1, const bzV3 &e1, const bzV3 &d, const bzV3 &p2, const bzV3 &e2,
                   float &T)
{
    // Edge 1, moving by d, lies in one plane with edge 2 when c.(p2 - p1 - t d) = 0, which gives
    // t; motion within that plane (D near zero) gives no time.
    const bzV3 c = Cross(e1, e2);
    const float D = Dot(c, d);
    if (!(std::fabs(D) >= kEps))
        return;
    const float t = Dot(c, Sub(p2, p1)) / D;
    if (!(t >= 0.0f && t <= T))
        return;
    const float a = Dot(e1, e1), b = Dot(e2, e2), m = Dot(e1, e2);
    const float det = a * b - m * m;
    if (!(std::fabs(det) >= kEps))
        return;
    // Dotting p1 + t d + s e1 = p2 + u e2 with e1 and e2 gives a 2x2 system with determinant a b -
    // m^2. Here s runs along edge 1 and u along edge 2, both ends included.
    const bzV3 r = Sub(Sub(p2, p1), Scale(d, t));
    const float p = Dot(r, e1), q = Dot(r, e2);
    const float s = (b * p - m * q) / det;
    const float u = (m * p - a * q) / det;
    if (s >= 0.0f && s <= 1.0f && u >= 0.0f && u <= 1.0f)
        T = t;
}

void SweptPointHull(const bzV3 &p, const bzV3 &d, const bzPlane *planes, int32_t count, float &T)
{
    // entryT fixes one time window for every plane while tOut narrows; normals point outwards, so
    // h <= 0 is inside.
    const float entryT = T;
    float tIn = -1.0f, tOut = T;
    for (int32_t i = 0; i < count; i++)
    {
        const float nd = Dot(planes[i].n, d);
        const float h = Dot(planes[i].n, p) - planes[i].d;
        // A plane the motion runs along, or one not crossed within the window, bounds nothing: a
        // point outside it stays outside, so the test gives no time.
        if (!(std::fabs(nd) >= kEps))
        {
            if (!(h <= 0.0f))
                return;
            continue;
        }
        const float t = -h / nd;
        if (!(t >= 0.0f && t <= entryT))
        {
            if (!(h <= 0.0f))
                return;
            continue;
        }
        // Moving against the normal crosses the plane inwards, an entry; otherwise the crossing is
        // an exit.
        if (nd <= 0.0f)
            tIn = std::fmax(tIn, t);
        else
            tOut = std::fmin(tOut, t);
    }
    if (tIn < 0.0f)
        return;
    if (tIn < tOut)
        T = tIn;
}

void SweptSphereSphere(const bzV3 &c1, float r1, const bzV3 &d, const bzV3 &c2, float r2, float &T)
{
    // c1 moves by d against c2. The smaller root of |w + t d|^2 = (r1 + r2)^2 is the first touch;
    // overlapping spheres give a negative root, which Accept drops.
    const bzV3 w = Sub(c1, c2);
    const float R = r1 + r2;
    float t;
    if (SmallerRoot(Dot(d, d), 2.0f * Dot(w, d), Dot(w, w) - R * R, &t))
        Accept(t, T);
}

int32_t SweptSphereCylinder(const bzV3 &c, float rs, const bzV3 &d, const bzV3 &p0, const bzV3 &p1,
                            float rc, float &T, float *axisOut, float *rootOut)
{
    const bzV3 A = Sub(p1, p0), w = Sub(c, p0);
    const float R = rs + rc;
    // axisOut is written whenever a root exists, rootOut only when asked for, and T changes only
    // for a side touch strictly inside both the step and the axis.
    const float aa = Dot(A, A), ad = Dot(A, d), wa = Dot(w, A);
    float t;
    if (!SmallerRoot(Dot(d, d) * aa - ad * ad, 2.0f * (Dot(w, d) * aa - wa * ad),
                     Dot(w, w) * aa - wa * wa - R * R * aa, &t))
        return BZ_SWEPT_CYLINDER_NO_ROOT;
    if (rootOut)
        *rootOut = t;
    *axisOut = (ad * t + wa) / aa;
    if (!(t > 0.0f && t < T))
        return BZ_SWEPT_CYLINDER_NOT_IN_STEP;
    if (*axisOut > 0.0f && *axisOut < 1.0f)
    {
        T = t;
        return BZ_SWEPT_CYLINDER_SIDE;
    }
    return BZ_SWEPT_CYLINDER_BEYOND_END;
}

void SweptSphereTicTac(const bzV3 &c, float rs, const bzV3 &d, const bzV3 &p0, const bzV3 &p1,
                       float rc, float &T)
{
    // u and root keep these values when no root is found; the default branch then tries both end
    // spheres.
    float u = 0.0f, root = 0.0f;
    const int32_t result = SweptSphereCylinder(c, rs, d, p0, p1, rc, T, &u, &root);
    switch (result)
    {
    case BZ_SWEPT_CYLINDER_SIDE: return;
    case BZ_SWEPT_CYLINDER_BEYOND_END:
        // The first touch of the infinite cylinder lies beyond an end: only that end's sphere
        // can be met first (at u exactly 0 or 1 both the side and the end sphere touch).
        if (u <= 0.0f)
            SweptSphereSphere(c, rs, d, p0, rc, T);
        if (u >= 1.0f)
            SweptSphereSphere(c, rs, d, p1, rc, T);
        return;
    case BZ_SWEPT_CYLINDER_NOT_IN_STEP:
        // A first touch at or after the step's time cannot be beaten by the ends, which lie
        // inside the cylinder. A root at or before the start means the sphere already reaches
        // the axis line: it can still meet an end sphere later.
        if (!(root <= 0.0f))
            return;
        break;
    default: break;
    }
    // Reached when there is no root or the first root is at or before the start; each end sphere
    // keeps only an earlier time.
    SweptSphereSphere(c, rs, d, p0, rc, T);
    SweptSphereSphere(c, rs, d, p1, rc, T);
}

void SweptEdgeSphere(const bzV3 &p, const bzV3 &e, const bzV3 &d, const bzV3 &c, float r, float &T)
{
    // The edge p + s e moves by d against the fixed sphere (c, r); the side quadratic is the
    // PointCylinder one with e as the axis.
    const bzV3 w = Sub(p, c);
    const float dd = Dot(d, d), ee = Dot(e, e), ed = Dot(e, d), wd = Dot(w, d), we = Dot(w, e),
                ww = Dot(w, w);
    float t;
    if (SmallerRoot(dd * ee - ed * ed, 2.0f * (wd * ee - ed * we), ww * ee - we * we - r * r * ee,
                    &t) &&
        t > 0.0f && t < T)
    {
        // Since w runs from c to p, the closest-point parameter carries a minus sign; only 0 < s <
        // 1 counts as a side touch.
        const float s = -(ed * t + we) / ee;
        if (s > 0.0f && s < 1.0f)
            T = t;
    }
    // The end points p (w) and p + e (w1) are then swept as spheres; Accept keeps the earliest of
    // the three.
    if (SmallerRoot(dd, 2.0f * wd, ww - r * r, &t))
        Accept(t, T);
    const bzV3 w1 = Add(w, e);
    if (SmallerRoot(dd, 2.0f * Dot(w1, d), Dot(w1, w1) - r * r, &t))
        Accept(t, T);
}

void SweptHullSphere(const bzHull &hull, int32_t vertexCount, int32_t edgeCount, int32_t faceCount,
                     const bzV3 &d, const bzV3 &c, float r, float &T)
{
    for (int32_t i = 0; i < edgeCount; i++)
    {
        const bzHullEdge &edge = hull.edges[i];
        if (!EdgeInRange(edge, vertexCount))
            continue;
        const bzV3 &a = hull.vertices[edge.a];
        SweptEdgeSphere(a, Sub(hull.vertices[edge.b], a), d, c, r, T);
    }
    float tIn = -1.0f;
    int32_t face = 0;
    for (int32_t i = 0; i < faceCount; i++)
    {
        const bzPlane &plane = hull.planes[i];
        const float nd = Dot(plane.n, d);
        // The hull moves by d against the sphere; h is the centre's height above the face less r,
        // and t is when the face reaches it.
        const float h = Dot(plane.n, c) - plane.d - r;
        const float t = h / nd;
        // A face not reached within the window while the sphere lies outside it rules out any face
        // touch; edge times already in T stay.
        if (!(std::fabs(nd) >= kEps) || !(t >= 0.0f) || t > T)
        {
            if (!(h <= 0.0f))
                return;
            continue;
        }
        if (nd > 0.0f && t > tIn)
        {
            tIn = t;
            face = i;
        }
    }
    if (!(tIn > 0.0f && tIn < T))
        return;
    // The sphere's point nearest the face at tIn, carried back by the hull's motion; the touch
    // counts only inside every other face plane.
    const bzV3 q = Sub(Sub(c, Scale(d, tIn)), Scale(hull.planes[face].n, r));
    for (int32_t j = 0; j < faceCount; j++)
        if (j != face && !(Dot(hull.planes[j].n, q) - hull.planes[j].d <= 0.0f))
            return;
    T = tIn;
}

void SweptBoxSphere(const bzV3 *corners, const bzBox &box, const bzM34 *toFrame, const bzV3 &d,
                    const bzV3 &c, float r, float &T)
{
    for (const bzHullEdge &edge : CuboidEdges)
        SweptEdgeSphere(corners[edge.a], Sub(corners[edge.b], corners[edge.a]), d, c, r, T);
    // Edges are swept in the test frame; faces are tested in the box's frame through toFrame (null
    // means the same frame).
    const bzV3 lc = toFrame ? Point(toFrame, c) : c;
    const bzV3 ld = toFrame ? Direction(toFrame, d) : d;
    float tIn = -1.0f;
    int32_t axis = -1;
    for (int32_t i = 0; i < 3; i++)
    {
        float t;
        // Relative to the box, the centre moves by -ld, so a negative ld meets the min face from
        // below and a positive one the max face from above.
        if (ld.v[i] < -kEps)
            t = (lc.v[i] + r - box.min.v[i]) / ld.v[i];
        else if (ld.v[i] > kEps)
            t = (lc.v[i] - r - box.max.v[i]) / ld.v[i];
        else
        {
            if (!(lc.v[i] >= box.min.v[i] && lc.v[i] <= box.max.v[i]))
                return;
            continue;
        }
        if (t > tIn)
        {
            tIn = t;
            axis = i;
        }
    }
    if (axis < 0 || !(tIn > 0.0f && tIn < T))
        return;
    // The centre at tIn must lie within the face's range on the other two axes (axis 2 checks 0
    // and 1); otherwise only edge times stand.
    for (int32_t k = 1; k <= 2; k++)
    {
        const int32_t j = (axis + k) % 3;
        const float q = lc.v[j] - tIn * ld.v[j];
        if (!(q >= box.min.v[j] && q <= box.max.v[j]))
            return;
    }
    T = tIn;
}

void SweptEdgeCapsuleSide(const bzV3 &p, const bzV3 &e, const bzV3 &d, const bzV3 &q, const bzV3 &a,
                          float r, float &T)
{
    const bzV3 w = Sub(p, q);
    const bzV3 n = Cross(e, a);
    const float nLength = std::sqrt(LengthSq(n));
    const float nd = Dot(n, d);
    if (nLength > kEps && std::fabs(nd) > kEps)
    {
        // The lines lie r apart when |(w + t d).n| = r |n|; t1 and t2 are its two roots, and the
        // earlier one is taken.
        const float k = -Dot(w, n);
        const float t1 = (nLength * r + k) / nd;
        const float t2 = (k - nLength * r) / nd;
        const float t = std::fmin(t1, t2);
        if (t > 0.0f && t < T)
        {
            const bzV3 wt = AddScaled(w, d, t);
            const float ee = Dot(e, e), ea = Dot(e, a), aa = Dot(a, a);
            float s, v;
            if (bz_Solve2x2(&s, &v, ee, -ea, -Dot(wt, e), ea, -aa, -Dot(wt, a)) && s > 0.0f &&
                s < 1.0f && v > 0.0f && v < 1.0f)
            {
                T = t;
                return;
            }
        }
    }
    // Failing a side touch, the edge's ends are tried against the cylinder within the axis length;
    // the capsule's end spheres are not tried here.
    PointCylinder(w, d, a, r, T);
    PointCylinder(Add(w, e), d, a, r, T);
}

void SweptEdgesCapsuleSide(const bzHull &hull, int32_t vertexCount, const bzHullEdge *edges,
                           int32_t edgeCount, const bzV3 &d, const bzV3 &q, const bzV3 &a, float r,
                           float &T)
{
    for (int32_t i = 0; i < edgeCount; i++)
    {
        if (!EdgeInRange(edges[i], vertexCount))
            continue;
        const bzV3 &p = hull.vertices[edges[i].a];
        SweptEdgeCapsuleSide(p, Sub(hull.vertices[edges[i].b], p), d, q, a, r, T);
    }
}

int32_t SweptSegmentSegment(const bzV3 &pa, const bzV3 &ea, const bzV3 &pb, const bzV3 &eb,
                            const bzV3 &d, float R, float &T)
{
    const bzV3 n = Cross(ea, eb);
    const float nLength = std::sqrt(LengthSq(n));
    if (!(nLength >= kEps))
        return BZ_SWEPT_SEGMENTS_PARALLEL;
    const bzV3 unit = Scale(n, 1.0f / nLength);
    const float nd = Dot(unit, d);
    const float h = Dot(unit, Sub(pa, pb));
    float t;
    if (std::fabs(h) < R)
        // The lines already lie within reach: any touch of the two sides would be an overlap
        // now, so the time is 0 and the ends decide the rest.
        t = 0.0f;
    else if (std::fabs(nd) >= kEps)
    {
        // The separation h - nd t reaches -R and R at these two times; h = 3, R = 1, nd = 4 gives
        // 1 and 0.5, so 0.5.
        t = std::fmin((R + h) / nd, (h - R) / nd);
        if (!(t >= 0.0f && t <= T))
            return BZ_SWEPT_SEGMENTS_NONE;
    }
    else
        return BZ_SWEPT_SEGMENTS_NONE;
    // The closest points of the two lines at time t: u on the row axis, v on the column axis.
    const bzV3 w = Sub(AddScaled(pb, d, t), pa);
    const float aa = Dot(ea, ea), ab = Dot(ea, eb), bb = Dot(eb, eb);
    float u, v;
    // Axes whose cross product passed the test above may still be too near parallel for the
    // closest points (the system's determinant is its squared length): they count as parallel,
    // so that the capsule pair tries every end sphere rather than take no time at all.
    if (!bz_Solve2x2(&u, &v, aa, -ab, Dot(w, ea), ab, -bb, Dot(w, eb)))
        return BZ_SWEPT_SEGMENTS_PARALLEL;
    // u adds 1 before ea's start or 2 past its end, and v adds 3 or 6. The result code + 1 is 1
    // inside both; u < 0 and v > 1 give 8.
    int32_t code = 0;
    if (u < 0.0f)
        code += 1;
    else if (u > 1.0f)
        code += 2;
    if (v < 0.0f)
        code += 3;
    else if (v > 1.0f)
        code += 6;
    // A touch inside both segments at exactly T returns 1 but leaves T unchanged.
    if (code == 0 && t < T)
        T = t;
    return code + 1;
}
