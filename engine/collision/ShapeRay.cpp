// Segment and ray queries on shapes and forms.
#include "collision/ShapeRay.h"

#include "collision/PairMaths.h"
#include "collision/PairIntersections.h"
#include "collision/ShapePair.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"

#include <cmath>

using namespace bzPairMaths;

namespace
{
// The largest finite float is the preset t of the form queries, so a hit whose written t lies in
// [0, 1] always beats it.
constexpr float kFloatMax = 3.4028235e38f;
// Below this squared length a segment has no direction to meet a sphere with.
constexpr float kShortSegment = 1e-6f;

// A ray whose numbers are not all finite goes nowhere: no shape is hit by it or holds its start.
bool FiniteRay(const bzRay *ray)
{
    // A finite number times zero gives 0, while an infinity or a NaN gives NaN, which carries
    // through the sum. For example, origin.x = inf gives inf * 0 = NaN, the sum is NaN, and the
    // comparison with 0 fails.
    float sum = 0.0f;
    for (int32_t k = 0; k < 3; k++)
        sum += ray->origin.v[k] * 0.0f + ray->delta.v[k] * 0.0f;
    return sum == 0.0f;
}

// An optional output is written only when the caller passed a place for it, so every output of the
// queries below may be null.
void Put(float *out, float value)
{
    if (out)
        *out = value;
}
void Put(bzV3 *out, const bzV3 &value)
{
    if (out)
        *out = value;
}

// start and end are n·x - d at the segment's two ends, with the solid lying where this is
// negative. A start strictly below the plane is inside: -1, with t left to the caller. Otherwise
// the hit is where that linear value crosses zero: start 2 and end -2 give t = 2 / 4 = 0.5. A
// start exactly on the plane whose end lies below enters at t = 0 with code 1.
int32_t RayHalfSpace(const bzRay *ray, const bzPlane &plane, float *tOut, bzV3 *pointOut,
                     bzV3 *normalOut)
{
    const float start = Dot(plane.n, ray->origin) - plane.d;
    if (start < 0.0f)
    {
        Put(pointOut, ray->origin);
        Put(normalOut, V(0.0f, 0.0f, 0.0f));
        return -1;
    }
    const float end = start + Dot(plane.n, ray->delta);
    if (!(end < 0.0f)) // also a plane at a distance that is not finite: it is nowhere
        return 0;
    const float t = start / (start - end);
    Put(tOut, t);
    Put(pointOut, AddScaled(ray->origin, ray->delta, t));
    Put(normalOut, plane.n);
    return 1;
}

// A centre strictly nearer than the radius means the start is inside; a start exactly on the
// surface is not. proj is the segment parameter closest to the centre, perp2 is the squared
// distance from the centre to the line, and t is the first crossing before proj. Example: origin
// (0,0,0), delta (10,0,0), centre (5,0,0), r2 = 1 give v length squared 25, length 100, proj 0.5,
// perp2 0, t = 0.5 - sqrt(1 / 100) = 0.4, point (4,0,0) and normal (-1,0,0).
int32_t RaySphere(const bzRay *ray, const bzSphereShape *s, float *tOut, bzV3 *pointOut,
                  bzV3 *normalOut)
{
    const bzV3 v = Sub(s->centre, ray->origin);
    const float r2 = s->radiusSquared;
    const float vLengthSq = LengthSq(v);
    if (vLengthSq < r2)
        return -1;
    const float length = LengthSq(ray->delta);
    if (length < kShortSegment)
        return 0;
    const float proj = Dot(v, ray->delta) / length;
    const float perp2 = vLengthSq - proj * proj * length;
    if (!(perp2 <= r2)) // also a sphere whose numbers are not finite: it bounds nothing
        return 0;
    const float t = proj - std::sqrt((r2 - perp2) / length);
    // t is written even when it falls outside [0, 1] and the answer is 0; the callers here read t
    // only after a non-zero code.
    Put(tOut, t);
    if (!(t >= 0.0f && t <= 1.0f))
        return 0;
    const bzV3 point = AddScaled(ray->origin, ray->delta, t);
    Put(pointOut, point);
    if (normalOut)
    {
        // A zero-radius sphere hit at its centre has no outward direction, so the normal falls
        // back to +z.
        const bzV3 out = Sub(point, s->centre);
        const float outLength = std::sqrt(LengthSq(out));
        *normalOut = outLength > 0.0f ? Scale(out, 1.0f / outLength) : V(0.0f, 0.0f, 1.0f);
    }
    return 1;
}

// The ray is taken into the box's frame through the general inverse of the placement, and the box
// test runs there. The map is affine, so the local segment parameter equals t in the form's frame
// and tOut needs no conversion. Only the point goes back through the placement.
int32_t RayCuboid(const bzRay *ray, const bzCuboidShape *c, float *tOut, bzV3 *pointOut,
                  bzV3 *normalOut)
{
    bzM34 inverse;
    bz_M34_Invert(&c->placement, &inverse);
    bzRay local;
    local.origin = Point(&inverse, ray->origin);
    local.delta = Direction(&inverse, ray->delta);
    // A cleared flag keeps the box test to the bounded segment t in [0, 1], which is how every
    // kind but the AlignedCuboid takes the ray.
    local.flag = 0;
    // A placement that is not finite places the box nowhere.
    if (!FiniteRay(&local))
        return 0;
    const bzBox box = {c->localMin, c->localMax};
    bzV3 localPoint;
    // The local point is always requested because the form-frame point is built from it. The
    // normal is not requested, since it is built below from the placement's rows.
    const int32_t code = bz_Ray_BoxIntersect(&local, &box, tOut, &localPoint, nullptr);
    if (code == BZ_BOX_FACE_NONE)
        return 0;
    if (normalOut)
    {
        // The arithmetic reads the face codes as consecutive, with the three maximum faces before
        // the three minimum ones. A maximum face's normal is the placement's row for its axis; a
        // minimum face's normal is that row negated.
        if (code <= BZ_BOX_FACE_MAX_Z)
            *normalOut = c->placement.row[code - BZ_BOX_FACE_MAX_X];
        else if (code <= BZ_BOX_FACE_MIN_Z)
            *normalOut = Scale(c->placement.row[code - BZ_BOX_FACE_MIN_X], -1.0f);
        else
            *normalOut = Scale(c->placement.row[2], -1.0f);
    }
    Put(pointOut, Point(&c->placement, localPoint));
    return code;
}

bool FiniteBox(const bzBox *box)
{
    // The two corners are packed as a ray's origin and delta so that FiniteRay checks all six
    // numbers.
    const bzRay corners = {box->min, box->max, 0};
    return FiniteRay(&corners);
}

// The hit code of a box test: the box test's own code for a start inside (7) becomes the -1
// that every kind gives for it.
int32_t BoxCode(int32_t code)
{
    return code == BZ_BOX_FACE_INSIDE ? -1 : code;
}

// Whether q lies on or inside every face plane but the one numbered skip.
bool WithinOtherFaces(const bzV3 &q, const bzPlane *planes, int32_t count, int32_t skip)
{
    // A point lying exactly on a plane counts as within it.
    for (int32_t k = 0; k < count; k++)
        if (k != skip && Dot(planes[k].n, q) > planes[k].d)
            return false;
    return true;
}

// The rounded-edge step: the segment against the capsules of radius r round the hull's edges.
int32_t RoundedEdges(const bzV3 *origin, const bzV3 *delta, const bzHull *hull, float r,
                     float *tOut, bzV3 *pointOut, bzV3 *normalOut)
{
    // best starts at 2, above any t in [0, 1], and a capsule hit replaces it only when strictly
    // earlier, so the first edge keeps a tie. A start inside any one capsule ends the search at
    // once with -1, t = 0, the start as the point and a zero normal. A hit on any edge answers 1,
    // not a face index.
    float best = 2.0f;
    bool hit = false;
    bzV3 bestPoint = *origin, bestNormal = V(0.0f, 0.0f, 0.0f);
    for (int32_t e = 0; e < hull->edgeCount; e++)
    {
        const bzHullEdge &edge = hull->edges[e];
        // An edge naming a vertex beyond the hull's vertex count is skipped rather than read.
        if (edge.a >= hull->vertexCount || edge.b >= hull->vertexCount)
            continue;
        // t is preset to 2 so that it is never compared while unset.
        float t = 2.0f;
        bzV3 point, normal;
        const int32_t code =
            bz_Ray_CapsuleIntersect(origin, delta, &hull->vertices[edge.a], &hull->vertices[edge.b],
                                    r, &point, &normal, &t);
        if (code < 0)
        {
            Put(tOut, 0.0f);
            Put(pointOut, *origin);
            Put(normalOut, V(0.0f, 0.0f, 0.0f));
            return -1;
        }
        if (code > 0 && t < best)
        {
            best = t;
            bestPoint = point;
            bestNormal = normal;
            hit = true;
        }
    }
    if (!hit)
        return 0;
    Put(tOut, best);
    Put(pointOut, bestPoint);
    Put(normalOut, bestNormal);
    return 1;
}
} // namespace

// A point x lies within face i of the grown solid when n·x <= d + margin. num is that slack at the
// origin and den is minus n·delta, so face i is crossed at t = -num / den and is being entered
// when den > 0. Entry is the latest entering t at or after 0. Example: n = (0,0,1), d = 0, origin
// z = 2, delta z = -4 give den 4, num -2, t = 0.5.
int32_t RayConvexPolyhedron(const bzV3 *origin, const bzV3 *delta, const bzPlane *planes,
                            int32_t faceCount, float margin, float *tOut, bzV3 *pointOut)
{
    // Without face planes (a hull that could not be built) the solid is empty, not everywhere.
    if (faceCount <= 0 || faceCount > BZ_SHAPE_MAX_FACES)
        return 0;
    bool inside = true;
    float best = 0.0f;
    int32_t bestFace = -1;
    for (int32_t i = 0; i < faceCount; i++)
    {
        const float den = -Dot(planes[i].n, *delta);
        const float num = planes[i].d + margin - Dot(planes[i].n, *origin);
        if (!(num >= 0.0f)) // a plane that is not finite holds no start either
            inside = false;
        // A segment parallel to a face never crosses it. Outside that face it misses the solid;
        // inside it the face sets no bound.
        if (den == 0.0f)
        {
            if (num < 0.0f)
                return 0;
            continue;
        }
        const float t = -num / den;
        // Entering crossings before the start (t < 0) are ignored, and a latest entry beyond the
        // end is a miss. Because of >=, a later face takes an equal t.
        if (den > 0.0f && t >= best)
        {
            if (t > 1.0f)
                return 0;
            best = t;
            bestFace = i;
        }
    }
    if (inside)
    {
        Put(tOut, 0.0f);
        return -1;
    }
    // Being outside some face while never entering one at or after 0 means the segment never
    // reaches the solid.
    if (bestFace < 0)
        return 0;
    // This second pass needs the final entry: a face the segment leaves before best means it was
    // out again before all faces were entered, so it misses.
    for (int32_t i = 0; i < faceCount; i++)
    {
        const float den = -Dot(planes[i].n, *delta);
        if (den < 0.0f)
        {
            const float num = planes[i].d + margin - Dot(planes[i].n, *origin);
            if (-num / den < best)
                return 0;
        }
    }
    Put(pointOut, AddScaled(*origin, *delta, best));
    Put(tOut, best);
    return bestFace + 1;
}

// The same entry search as RayConvexPolyhedron runs on the faces grown by r. It also tracks out,
// the origin's distance outside each unexpanded face, and worst, the face the origin is farthest
// outside. The entry point is pulled back by r along the entering normal. If it then lies within
// every other face, the hit is on the flat face; otherwise the entry is over an edge or corner and
// the edge capsules decide. Example: r = 0.5, face z <= 0, origin z = 2, delta z = -4 give num
// -1.5, den 4, t = 0.375, point z 0.5, pulled-back z 0.
int32_t SegmentRoundedPolyhedron(const bzV3 *origin, const bzV3 *delta, const bzPlane *planes,
                                 int32_t faceCount, const bzHull *hull, float r, float *tOut,
                                 bzV3 *pointOut, bzV3 *normalOut)
{
    // Without face planes (a hull that could not be built) the solid is empty, not everywhere.
    if (faceCount <= 0 || faceCount > BZ_SHAPE_MAX_FACES || !HullWithinLimits(hull))
        return 0;
    // A radius that is not positive, NaN included, becomes 0.
    if (!(r > 0.0f))
        r = 0.0f;
    // shell stays true while the origin is no more than r outside every face, that is, within
    // every grown face.
    bool inside = true, shell = true;
    float best = 0.0f, worstOut = 0.0f;
    int32_t enter = -1, worst = -1;
    for (int32_t i = 0; i < faceCount; i++)
    {
        const float den = -Dot(planes[i].n, *delta);
        const float out = Dot(planes[i].n, *origin) - planes[i].d;
        // A plane that is not finite holds no start, in the solid or in its shell.
        if (!(out <= 0.0f))
        {
            inside = false;
            if (out > 0.0f && (worst < 0 || out > worstOut))
            {
                worst = i;
                worstOut = out;
            }
            if (!(out <= r))
                shell = false;
        }
        const float num = planes[i].d + r - Dot(planes[i].n, *origin);
        if (den == 0.0f)
        {
            if (num < 0.0f)
                return 0;
            continue;
        }
        const float t = (-1.0f / den) * num;
        if (den > 0.0f && t >= best)
        {
            if (t > 1.0f)
                return 0;
            best = t;
            enter = i;
        }
    }
    if (inside)
    {
        Put(tOut, 0.0f);
        Put(pointOut, *origin);
        Put(normalOut, V(0.0f, 0.0f, 0.0f));
        return -1;
    }
    // Here no grown face is entered at or after 0. Outside the shell that is a miss. Inside the
    // shell, inside can fail only on a face with out > 0, because a NaN out clears shell, so worst
    // is set. If the origin projected onto its farthest face lies within the other faces, it sits
    // in the rounding over that face, which counts as a start inside.
    if (enter < 0)
    {
        if (!shell)
            return 0;
        const bzV3 q = AddScaled(*origin, planes[worst].n, -worstOut);
        if (WithinOtherFaces(q, planes, faceCount, worst))
        {
            Put(tOut, 0.0f);
            Put(pointOut, *origin);
            Put(normalOut, V(0.0f, 0.0f, 0.0f));
            return -1;
        }
        // Otherwise the origin sits in the shell beyond an edge or corner, where only the edge
        // capsules bound the shape.
        return RoundedEdges(origin, delta, hull, r, tOut, pointOut, normalOut);
    }
    for (int32_t i = 0; i < faceCount; i++)
    {
        const float den = -Dot(planes[i].n, *delta);
        if (den < 0.0f)
        {
            const float num = planes[i].d + r - Dot(planes[i].n, *origin);
            if ((-1.0f / den) * num < best)
                return 0;
        }
    }
    const bzV3 point = AddScaled(*origin, *delta, best);
    const bzV3 q = AddScaled(point, planes[enter].n, -r);
    if (WithinOtherFaces(q, planes, faceCount, enter))
    {
        Put(tOut, best);
        Put(pointOut, point);
        Put(normalOut, planes[enter].n);
        return enter + 1;
    }
    return RoundedEdges(origin, delta, hull, r, tOut, pointOut, normalOut);
}

int32_t RayRoundedPolyhedron(const bzRay *ray, const bzPolyhedronShape *shape, float *tOut,
                             bzV3 *pointOut, bzV3 *normalOut)
{
    if (!ray || !shape)
        return 0;
    return SegmentRoundedPolyhedron(&ray->origin, &ray->delta, shape->hull.planes,
                                    shape->hull.faceCount, &shape->hull, shape->roundingRadius,
                                    tOut, pointOut, normalOut);
}

// Face j lies on axis j / 2. An even j is the maximum face, with n = +axis and d = max. An odd j
// is the minimum face, with n = -axis and d = -min, so -x <= -min keeps x >= min. The corners and
// the shared cuboid edge table form a hull on the stack that lives only for this call; the hull is
// passed as const, so the table is only read.
int32_t SegmentRoundedBox(const bzV3 *origin, const bzV3 *delta, const bzBox *box, float r)
{
    bzPlane planes[6];
    for (int32_t j = 0; j < 6; j++)
    {
        const int32_t axis = j / 2;
        const bool maximum = (j & 1) == 0;
        planes[j].n = V(0.0f, 0.0f, 0.0f);
        planes[j].n.v[axis] = maximum ? 1.0f : -1.0f;
        planes[j].d = maximum ? box->max.v[axis] : -box->min.v[axis];
    }
    bzV3 corners[8];
    for (int32_t i = 0; i < 8; i++)
        bz_Box_Corner(box, i, &corners[i]);
    bzHull hull = {};
    hull.vertexCount = hull.vertexRoom = 8;
    hull.edgeCount = hull.edgeRoom = BZ_CUBOID_EDGE_COUNT;
    hull.vertices = corners;
    hull.edges = const_cast<bzHullEdge *>(CuboidEdges);
    return SegmentRoundedPolyhedron(origin, delta, planes, 6, &hull, r, nullptr, nullptr, nullptr);
}

// A ray with any non-finite number answers 0 before any kind's test runs; otherwise the shape's
// kind picks the test.
int32_t bz_Shape_RayIntersect(const bzRay *ray, const bzShape *shape, float *tOut, bzV3 *pointOut,
                              bzV3 *normalOut)
{
    if (!ray || !shape || !FiniteRay(ray))
        return 0;
    int32_t code = 0;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
        // A box whose corners are not finite bounds nothing.
        if (!FiniteBox(&static_cast<const bzBoundedShape *>(shape)->bounds))
            break;
        code = BoxCode(bz_Ray_BoxIntersect(ray, &static_cast<const bzBoundedShape *>(shape)->bounds,
                                           tOut, pointOut, normalOut));
        break;
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_POLYGON:
    {
        const bzHull &hull = static_cast<const bzPolyShape *>(shape)->hull;
        code = RayConvexPolyhedron(&ray->origin, &ray->delta, hull.planes, hull.faceCount, 0.0f,
                                   tOut, pointOut);
        // The code is the face index + 1, so code - 1 names the plane whose normal is the surface
        // normal.
        if (code > 0 && normalOut)
            *normalOut = hull.planes[code - 1].n;
        break;
    }
    case BZ_SHAPE_SPHERE:
        code = RaySphere(ray, static_cast<const bzSphereShape *>(shape), tOut, pointOut, normalOut);
        break;
    case BZ_SHAPE_TIC_TAC:
    {
        const auto *t = static_cast<const bzTicTacShape *>(shape);
        // This capsule test takes its outputs in the order point, normal, t.
        code = bz_Ray_CapsuleIntersect(&ray->origin, &ray->delta, &t->segmentStart, &t->segmentEnd,
                                       t->radius, pointOut, normalOut, tOut);
        break;
    }
    case BZ_SHAPE_CUBOID:
        code = BoxCode(
            RayCuboid(ray, static_cast<const bzCuboidShape *>(shape), tOut, pointOut, normalOut));
        break;
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
    case BZ_SHAPE_HALF_SPACE:
    {
        bzPlane plane;
        // A half-space whose plane cannot be formed is never hit.
        if (HalfSpaceUnitPlane(shape, &plane))
            code = RayHalfSpace(ray, plane, tOut, pointOut, normalOut);
        break;
    }
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        code = RayRoundedPolyhedron(ray, static_cast<const bzPolyhedronShape *>(shape), tOut,
                                    pointOut, normalOut);
        break;
    }
    default: break; // WireFrame, CrushableCuboid and unknown kinds are never hit
    }
    // A start inside gives t = 0 for every kind, the sphere's and the half-spaces' too, so that
    // no caller (the form query and the face tests read t after any non-zero code) reads a t
    // that was never written; a form then ranks that shape first.
    if (code < 0)
        Put(tOut, 0.0f);
    return code;
}

// Each shape writes into locals preset to kFloatMax, the origin and a zero normal. A non-zero code
// with t strictly below the best so far replaces every output, so the outputs are written only
// when some shape answers, and the earlier shape in the list keeps a tie.
int32_t bz_Form_RayIntersect(const bzForm *form, const bzRay *ray, float *tOut, bzV3 *pointOut,
                             bzV3 *normalOut, const bzShape **shapeOut)
{
    if (!form || !ray)
        return 0;
    float best = kFloatMax;
    int32_t result = 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
    {
        float t = kFloatMax;
        bzV3 point = ray->origin, normal = V(0.0f, 0.0f, 0.0f);
        const int32_t code = bz_Shape_RayIntersect(ray, s, &t, &point, &normal);
        if (code != 0 && t < best)
        {
            best = t;
            result = 1;
            Put(tOut, t);
            Put(pointOut, point);
            Put(normalOut, normal);
            if (shapeOut)
                *shapeOut = s;
        }
    }
    return result;
}

// Builds the bounded segment from start to end with a cleared flag; a null shape gives 0 inside
// bz_Shape_RayIntersect.
int32_t bz_Shape_SegmentIntersect(const bzV3 *start, const bzV3 *end, const bzShape *shape)
{
    if (!start || !end)
        return 0;
    const bzRay ray = {*start, Sub(*end, *start), 0};
    return bz_Shape_RayIntersect(&ray, shape, nullptr, nullptr, nullptr);
}

// Only whether some shape answers is kept: the first non-zero code with t below the preset sets
// the result, and no later shape clears it.
int32_t bz_Form_SegmentHit(const bzV3 *start, const bzV3 *end, const bzForm *form)
{
    if (!start || !end || !form)
        return 0;
    const bzRay ray = {*start, Sub(*end, *start), 0};
    float best = kFloatMax;
    int32_t result = 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
    {
        float t = kFloatMax;
        if (bz_Shape_RayIntersect(&ray, s, &t, nullptr, nullptr) != 0 && t < best)
        {
            best = t;
            result = 1;
        }
    }
    return result;
}

// Forwards unchanged to bz_Form_SegmentHit.
int32_t FormSegmentHit(const bzV3 *start, const bzV3 *end, const bzForm *form)
{
    return bz_Form_SegmentHit(start, end, form);
}

// Any non-half-space shape is tested through a segment cut from the line between the planes x_k =
// min and x_k = max of the shape's bounds, k being the dominant axis of the direction. Example:
// point (0,0,0), direction (1,2,0.5) and bounds y from 4 to 10 give k = 1, along 2, origin (2,4,1)
// and delta (3,6,1.5), which reaches y = 10.
int32_t ShapeLineHit(const bzShape *shape, const bzV3 *point, const bzV3 *direction)
{
    if (!shape || !point || !direction)
        return 0;
    if (shape->kind == BZ_SHAPE_ALIGNED_HALF_SPACE || shape->kind == BZ_SHAPE_HALF_SPACE)
    {
        bzPlane plane;
        return HalfSpaceUnitPlane(shape, &plane) &&
               bz_LinePlaneIntersect(&plane, point, direction, nullptr);
    }
    const bzBox *box = bz_Shape_Bounds(shape);
    if (!box)
        return 0;
    // The dominant axis; on equal magnitudes x gives way to y and y to z.
    int32_t k = 0;
    for (int32_t i = 1; i < 3; i++)
        if (std::fabs(direction->v[i]) >= std::fabs(direction->v[k]))
            k = i;
    const float along = direction->v[k];
    // A zero direction has no dominant component and meets nothing.
    if (along == 0.0f)
        return 0;
    bzRay ray;
    ray.origin = AddScaled(*point, *direction, (box->min.v[k] - point->v[k]) / along);
    ray.delta = Scale(*direction, (box->max.v[k] - box->min.v[k]) / along);
    ray.flag = 0;
    return bz_Shape_RayIntersect(&ray, shape, nullptr, nullptr, nullptr) != 0;
}

// The loop stops at the first shape the line meets; a null point or direction gives 0 from
// ShapeLineHit for every shape.
int32_t bz_Form_LineHit(const bzForm *form, const bzV3 *point, const bzV3 *direction)
{
    if (!form)
        return 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
        if (ShapeLineHit(s, point, direction))
            return 1;
    return 0;
}
