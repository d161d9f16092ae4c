// Pair tests of convex polyhedral shapes: polyhedra, wire frames and polygons against each
// other and against boxes, spheres and tic-tacs, and the rounded polyhedron row. Outcodes
// against face planes keep one bit per face, so their rejections are exact for every face
// count the shapes may have.
#include "collision/PairMaths.h"
#include "collision/PairIntersections.h"
#include "collision/ShapePair.h"
#include "collision/ShapeRay.h"
#include "maths/Geometry.h"

#include <cmath>

using namespace bzPairMaths;

namespace
{
// Words needed for one bit per face. With 40 faces, for example, (40 + 31) / 32 = 2 words, bit f
// living in word f / 32.
constexpr int32_t kFaceWords = (BZ_SHAPE_MAX_FACES + 31) / 32;

// One bit per face plane that a vertex lies beyond.
struct FaceOutcode
{
    uint32_t w[kFaceWords];
};

// True when a bit is set in both codes within the first `words` words, meaning both points lie
// beyond the same face plane. A segment between them then lies wholly beyond that plane and cannot
// cross the solid. Words past `words` are never read.
bool Share(const FaceOutcode &a, const FaceOutcode &b, int32_t words)
{
    for (int32_t i = 0; i < words; i++)
        if (a.w[i] & b.w[i])
            return true;
    return false;
}

// Every pair test goes through this. A missing hull, or counts past the limits, gives nullptr, and
// the caller then answers 0.
const bzHull *HullOf(const bzShape *shape)
{
    const bzHull *hull = bz_Shape_Hull(shape);
    return hull && HullWithinLimits(hull) ? hull : nullptr;
}

// The face planes a shape is bounded by: none for wire frames and boxes.
int32_t FacesOf(const bzShape *shape, const bzPlane **planes)
{
    // Only these three kinds carry face planes. A hull whose plane array is null reports 0 faces,
    // so callers never index a null array.
    switch (shape->kind)
    {
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_POLYGON:
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        const bzHull &hull = static_cast<const bzPolyShape *>(shape)->hull;
        *planes = hull.planes;
        return hull.planes ? hull.faceCount : 0;
    }
    default: *planes = nullptr; return 0;
    }
}

// A negative rounding would shrink the shape inside out and NaN would poison every distance
// compared with it: bad data of the shape, taken as no rounding.
float RoundingOf(const bzShape *shape)
{
    const float r = static_cast<const bzPolyhedronShape *>(shape)->roundingRadius;
    return r > 0.0f ? r : 0.0f;
}

// Only the upper bound of each index is checked. An edge that fails is skipped by every loop here
// rather than ending the test.
bool EdgeValid(const bzHull *hull, int32_t e)
{
    return hull->edges[e].a < hull->vertexCount && hull->edges[e].b < hull->vertexCount;
}

// Two bits per axis: beyond max (strictly), below min (strictly).
uint32_t BoxOutcode(const bzV3 &p, const bzV3 &lo, const bzV3 &hi)
{
    // Bits 0, 2 and 4 mark beyond max on x, y and z; bits 1, 3 and 5 mark below min. For example,
    // p = (5, 0, -9) against lo = (-1, -1, -1) and hi = (4, 4, 4) gives 1 | 32 = 33. All codes fit
    // in 6 bits, which is why callers store them as uint8_t.
    uint32_t code = 0;
    for (int32_t i = 0; i < 3; i++)
    {
        if (p.v[i] > hi.v[i])
            code |= 1u << (2 * i);
        if (p.v[i] < lo.v[i])
            code |= 2u << (2 * i);
    }
    return code;
}

// Whether the solid (all hull vertices) lies farther than r from p along w.
bool FarAlong(const bzV3 &w, const bzV3 &p, const bzHull *hull, float r)
{
    // Minimum of the hull's projection on w; vertexCount must be at least 1. Callers check that
    // before calling.
    float lo = Dot(w, hull->vertices[0]);
    for (int32_t k = 1; k < hull->vertexCount; k++)
    {
        const float d = Dot(w, hull->vertices[k]);
        if (d < lo)
            lo = d;
    }
    const float wp = Dot(w, p);
    // w is not unit length, so the gap is compared squared against |w|^2 r^2. A zero w makes every
    // dot product 0, so wp < lo fails and no separation is claimed.
    return wp < lo && (lo - wp) * (lo - wp) > LengthSq(w) * r * r;
}

// Vertices (entry i * stride) against face planes grown by r: 1 when a vertex lies inside the
// unmargined solid, 0 when one plane has every vertex beyond it, -1 to go on. A shape without
// face planes (a hull that could not be built) holds no vertex: 0, not 1 for the first vertex
// that no plane has beyond it. A distance that is not finite counts as beyond.
int32_t VerticesAgainstFaces(const bzV3 *v, int32_t count, int32_t stride, const bzPlane *planes,
                             int32_t faceCount, float r, FaceOutcode *codes)
{
    // Without planes nothing can be inside, so the pair is answered 0 here before any vertex is
    // read.
    if (faceCount <= 0)
        return 0;
    const int32_t words = (faceCount + 31) / 32;
    FaceOutcode all;
    for (int32_t i = 0; i < kFaceWords; i++)
        all.w[i] = ~0u;
    for (int32_t i = 0; i < count; i++)
    {
        const bzV3 &p = v[i * stride];
        FaceOutcode &code = codes[i];
        bool beyond = false;
        for (int32_t w = 0; w < kFaceWords; w++)
            code.w[w] = 0;
        for (int32_t f = 0; f < faceCount; f++)
        {
            // dist is n.p - d. It is positive beyond the face, and it measures true distance only
            // if the plane normals are unit length.
            const float dist = Dot(planes[f].n, p) - planes[f].d;
            // The negated test makes NaN count as beyond. A vertex is inside the bare solid only
            // if no plane has it beyond.
            if (!(dist <= 0.0f))
                beyond = true;
            // The outcode bit uses the margin r. With r = 0.5, a vertex 0.3 beyond a face is not
            // inside, yet it sets no bit for that face.
            if (!(dist <= r))
                code.w[f / 32] |= 1u << (f % 32);
        }
        // One vertex inside the unmargined solid already proves contact, so the codes of later
        // vertices are left unwritten. They are only read after a -1 return, when every vertex has
        // been coded.
        if (!beyond)
            return 1;
        for (int32_t w = 0; w < words; w++)
            all.w[w] &= code.w[w];
    }
    // A bit surviving the AND over all vertices names a face plane that every vertex lies farther
    // than r beyond. That plane separates the shapes.
    for (int32_t w = 0; w < words; w++)
        if (all.w[w])
            return 0;
    return -1;
}

// Interval [lo, hi] of the vertices' dot products with an axis that need not be unit length. count
// must be at least 1.
void Project(const bzV3 *v, int32_t count, int32_t stride, const bzV3 &axis, float *lo, float *hi)
{
    *lo = *hi = Dot(axis, v[0]);
    for (int32_t i = 1; i < count; i++)
    {
        const float d = Dot(axis, v[i * stride]);
        if (d < *lo)
            *lo = d;
        if (d > *hi)
            *hi = d;
    }
}

// The phases shared by the two separating tests once the candidate edges are known. lowerOwn
// is L's vertices in its own frame (stride 1), the other arrays as the tests take them.
struct SeparationInput
{
    // lower is L's hull, or the box's eight-corner hull in the box test; higher is H's hull.
    const bzHull *lower;
    const bzHull *higher;
    const bzV3 *lowerOwn;
    // lowerInHigher and higherInLower use `stride`; lowerOwn is always stride 1.
    const bzV3 *lowerInHigher;
    const bzV3 *higherInLower;
    int32_t stride;
    float r;
    // Indices into each hull's edge array of the edges that survived outcode pruning.
    const uint8_t *lowerEdges;
    int32_t lowerEdgeCount;
    const uint8_t *higherEdges;
    int32_t higherEdgeCount;
};

bool EdgeAxesSeparate(const SeparationInput &in)
{
    for (int32_t i = 0; i < in.lowerEdgeCount; i++)
    {
        const bzHullEdge &e = in.lower->edges[in.lowerEdges[i]];
        const bzV3 de = Sub(in.lowerOwn[e.b], in.lowerOwn[e.a]);
        for (int32_t j = 0; j < in.higherEdgeCount; j++)
        {
            const bzHullEdge &f = in.higher->edges[in.higherEdges[j]];
            const bzV3 df =
                Sub(in.higherInLower[f.b * in.stride], in.higherInLower[f.a * in.stride]);
            // Cross product of one edge of each shape, both taken in L's frame. For parallel edges
            // the axis is zero, both intervals collapse to 0, and the strict tests below never
            // separate on it.
            const bzV3 axis = Cross(de, df);
            float loL, hiL, loH, hiH;
            Project(in.lowerOwn, in.lower->vertexCount, 1, axis, &loL, &hiL);
            Project(in.higherInLower, in.higher->vertexCount, in.stride, axis, &loH, &hiH);
            // Projections are scaled by |axis|, so the margin r is scaled the same way. With
            // |axis| = 2 and r = 0.5 the gap is 1, so hiL = 3 and loH = 3.8 do not separate,
            // because 3 + 1 >= 3.8.
            const float gap = in.r * std::sqrt(LengthSq(axis));
            if ((hiL < loH && hiL + gap < loH) || (hiH < loL && hiH + gap < loL))
                return true;
        }
    }
    return false;
}

bool EdgesMeetAsCapsules(const SeparationInput &in)
{
    for (int32_t i = 0; i < in.lowerEdgeCount; i++)
    {
        const bzHullEdge &e = in.lower->edges[in.lowerEdges[i]];
        const bzV3 de = Sub(in.lowerOwn[e.b], in.lowerOwn[e.a]);
        for (int32_t j = 0; j < in.higherEdgeCount; j++)
        {
            const bzHullEdge &f = in.higher->edges[in.higherEdges[j]];
            // Both segments are in L's frame. A hit means the edges come within r of each other,
            // which is the last contact case after faces and vertices.
            if (bz_Ray_CapsuleIntersect(&in.lowerOwn[e.a], &de, &in.higherInLower[f.a * in.stride],
                                        &in.higherInLower[f.b * in.stride], in.r, nullptr, nullptr,
                                        nullptr) != 0)
                return true;
        }
    }
    return false;
}

// Capsule a-b of radius r against the convex shape k, both in k's frame.
int32_t CapsuleConvex(const bzV3 &a, const bzV3 &b, float r, const bzShape *k)
{
    if (!HullOf(k))
        return 0;
    // Order of checks: either end sphere touches the hull, then the bare segment crosses the
    // faces, then the segment passes within r of an edge.
    if (SphereRoundedPolyhedronTouch(&a, 0.0f, r, k, nullptr) ||
        SphereRoundedPolyhedronTouch(&b, 0.0f, r, k, nullptr))
        return 1;
    const bzV3 dir = Sub(b, a);
    const bzPlane *planes;
    const int32_t faces = FacesOf(k, &planes);
    // Shapes without face planes skip the crossing test and are left to the edge test.
    if (faces > 0 && RayConvexPolyhedron(&a, &dir, planes, faces, 0.0f, nullptr, nullptr) != 0)
        return 1;
    return SegmentNearEdges(&a, &dir, k, r);
}

// Edge-crossing test used by the polyhedron and cuboid rows, run both ways. Each shape's edges are
// carried into the other's frame by the pair matrices.
int32_t PierceEitherWay()
{
    if (!HullOf(bzgPairLower) || !HullOf(bzgPairHigher))
        return 0;
    return PolyhedronEdgesPierce(bzgPairLower, bzgPairLowerToHigher, bzgPairHigher) ||
           PolyhedronEdgesPierce(bzgPairHigher, bzgPairHigherToLower, bzgPairLower);
}
} // namespace

int32_t HullWithinLimits(const bzHull *hull)
{
    // Besides the count limits, a nonzero count requires its array to be present, so loops bounded
    // by the counts never read through null.
    return hull->vertexCount >= 0 && hull->vertexCount <= BZ_SHAPE_MAX_VERTICES &&
           hull->edgeCount >= 0 && hull->edgeCount <= BZ_SHAPE_MAX_EDGES && hull->faceCount >= 0 &&
           hull->faceCount <= BZ_SHAPE_MAX_FACES && (hull->vertexCount == 0 || hull->vertices) &&
           (hull->edgeCount == 0 || hull->edges);
}

void TransformShapeVertices(const bzShape *shape, const bzM34 *m, bzV3 *out)
{
    const bzHull *hull = HullOf(shape);
    if (!hull)
        return;
    // When the hull is refused, out is left unwritten. Callers check HullOf before reading it.
    for (int32_t i = 0; i < hull->vertexCount; i++)
        out[i] = Point(m, hull->vertices[i]);
}

void BoxCornersPlaced(const bzBox *box, const bzM34 *m, bzV3 *out)
{
    // Corner i starts at the carried min and adds row k of m scaled by the extent along axis k
    // when bit k of i is set. For example, i = 5 (bits 1 and 4) gives the carried (max.x, min.y,
    // max.z).
    const bzV3 origin = Point(m, box->min);
    const bzV3 ex = Scale(m->row[0], box->max.x - box->min.x);
    const bzV3 ey = Scale(m->row[1], box->max.y - box->min.y);
    const bzV3 ez = Scale(m->row[2], box->max.z - box->min.z);
    for (int32_t i = 0; i < 8; i++)
    {
        bzV3 c = origin;
        if (i & 1)
            c = Add(c, ex);
        if (i & 2)
            c = Add(c, ey);
        if (i & 4)
            c = Add(c, ez);
        out[i] = c;
    }
}

int32_t PolyhedronEdgesPierce(const bzShape *edgeShape, const bzM34 *m, const bzShape *target)
{
    const bzHull *hull = HullOf(edgeShape);
    const bzBox *bounds = bz_Shape_Bounds(target);
    if (!hull || !bounds)
        return 0;
    bzV3 carried[BZ_SHAPE_MAX_VERTICES];
    uint8_t codes[BZ_SHAPE_MAX_VERTICES];
    // Vertices are carried once into the target's frame and outcoded against its bounds, so each
    // edge costs only an AND before the exact segment test.
    for (int32_t i = 0; i < hull->vertexCount; i++)
    {
        carried[i] = Point(m, hull->vertices[i]);
        codes[i] = static_cast<uint8_t>(BoxOutcode(carried[i], bounds->min, bounds->max));
    }
    for (int32_t e = 0; e < hull->edgeCount; e++)
    {
        if (!EdgeValid(hull, e))
            continue;
        const bzHullEdge &edge = hull->edges[e];
        // Both ends beyond the same side of the bounds: the edge cannot reach the target.
        if (codes[edge.a] & codes[edge.b])
            continue;
        if (bz_Shape_SegmentIntersect(&carried[edge.a], &carried[edge.b], target) != 0)
            return 1;
    }
    return 0;
}

int32_t SphereRoundedPolyhedronTouch(const bzV3 *p, float r1, float r2, const bzShape *shape,
                                     bzV3 *nearestOut)
{
    const bzHull *hull = HullOf(shape);
    if (!hull)
        return 0;
    // A negative sum (a radius of bad data) would turn the faces' margin into a shrinking and
    // NaN would poison every comparison: either is taken as the bare polyhedron.
    float r = r1 + r2;
    if (!(r > 0.0f))
        r = 0.0f;
    const bzPlane *planes;
    const int32_t faces = FacesOf(shape, &planes);
    int32_t nearestFace = -1;
    float nearestDepth = 0.0f;
    for (int32_t i = 0; i < faces; i++)
    {
        // Signed distance inside face i, for unit normals. It is negative when p lies beyond the
        // face.
        const float depth = planes[i].d - Dot(planes[i].n, *p);
        // p is farther than r beyond one face, so that face plane separates. NaN also lands here
        // and answers 0.
        if (!(depth >= -r))
            return 0;
        // Keeps the face with the least depth, the one p is nearest to or farthest beyond. The
        // nearest-point step starts from it.
        if (nearestFace < 0 || depth < nearestDepth)
        {
            nearestFace = i;
            nearestDepth = depth;
        }
    }
    if (hull->vertexCount == 0)
        return 0;
    // A cube of half-size r around p. A vertex whose code shares a bit with every other vertex's
    // code leaves the whole hull beyond one side of the cube.
    const bzV3 lo = V(p->x - r, p->y - r, p->z - r);
    const bzV3 hi = V(p->x + r, p->y + r, p->z + r);
    uint8_t codes[BZ_SHAPE_MAX_VERTICES];
    uint32_t all = ~0u;
    for (int32_t j = 0; j < hull->vertexCount; j++)
    {
        codes[j] = static_cast<uint8_t>(BoxOutcode(hull->vertices[j], lo, hi));
        // A vertex inside the cube is a candidate nearest feature. Its direction from p is tried
        // as a separating axis.
        if (codes[j] == 0 && FarAlong(Sub(hull->vertices[j], *p), *p, hull, r))
            return 0;
        all &= codes[j];
    }
    if (all)
        return 0;
    // For each edge not wholly beyond a cube side, w runs from p square to the edge's carrying
    // line. It is tried as a separating axis in the same way.
    for (int32_t e = 0; e < hull->edgeCount; e++)
    {
        if (!EdgeValid(hull, e))
            continue;
        const bzHullEdge &edge = hull->edges[e];
        if (codes[edge.a] & codes[edge.b])
            continue;
        const bzV3 &a = hull->vertices[edge.a];
        const bzV3 ab = Sub(hull->vertices[edge.b], a);
        const float lengthSq = LengthSq(ab);
        if (!(lengthSq > 0.0f))
            continue;
        const bzV3 ap = Sub(a, *p);
        // ap minus its component along ab. The result lies along the line from p to the nearest
        // point of the carrying line.
        const bzV3 w = AddScaled(ap, ab, -Dot(ap, ab) / lengthSq);
        if (FarAlong(w, *p, hull, r))
            return 0;
    }
    if (nearestOut)
    {
        bzV3 q = *p;
        if (nearestFace >= 0)
        {
            const bzPlane &f = planes[nearestFace];
            // p is projected onto the nearest face plane (for a unit normal). If it still lies
            // outside neighbouring faces, it is pulled onto the line where the worst of them meets
            // that plane.
            q = AddScaled(*p, f.n, nearestDepth);
            float bestExcess = 0.0f;
            bzV3 bestN = V(0.0f, 0.0f, 0.0f);
            float bestD = 0.0f;
            for (int32_t k = 0; k < faces; k++)
            {
                // Only faces that p lies beyond can pull the projected point further.
                if (!(planes[k].d - Dot(planes[k].n, *p) < 0.0f))
                    continue;
                const float c = Dot(planes[k].n, f.n);
                // Face k's plane is restricted to face f's plane. The component of its normal
                // along f.n is removed and its offset adjusted, so that excess measures how far q
                // lies beyond face k within face f.
                const bzV3 n = AddScaled(planes[k].n, f.n, -c);
                const float d = planes[k].d - c * f.d;
                const float excess = Dot(n, q) - d;
                if (excess > bestExcess)
                {
                    bestExcess = excess;
                    bestN = n;
                    bestD = d;
                }
            }
            // The move along the unnormalised bestN is exact only when that vector has unit
            // length. The result is the nearest point for use by callers, not a checked distance.
            if (bestExcess > 0.0f)
                q = AddScaled(q, bestN, bestD - Dot(bestN, q));
        }
        *nearestOut = q;
    }
    return 1;
}

int32_t SphereRoundedPolyhedronPoint(const bzV3 *p, float radius, const bzShape *shape,
                                     bzV3 *nearestOut)
{
    return SphereRoundedPolyhedronTouch(p, 0.0f, radius, shape, nearestOut);
}

int32_t ConvexPolyhedraTest(float r1, float r2, const bzV3 *lowerInHigher,
                            const bzV3 *higherInLower, int32_t stride)
{
    // Both hulls must exist, hold vertices and come with a positive stride. Otherwise the pair
    // answers 0.
    const bzHull *lower = HullOf(bzgPairLower);
    const bzHull *higher = HullOf(bzgPairHigher);
    if (!lower || !higher || lower->vertexCount == 0 || higher->vertexCount == 0 || stride < 1)
        return 0;
    // As for the sphere: a negative or NaN sum of the radii (bad data) tests the bare shapes,
    // never shapes shrunk inside out or distances that compare false everywhere.
    float r = r1 + r2;
    if (!(r > 0.0f))
        r = 0.0f;
    const bzPlane *lowerPlanes, *higherPlanes;
    const int32_t lowerFaces = FacesOf(bzgPairLower, &lowerPlanes);
    const int32_t higherFaces = FacesOf(bzgPairHigher, &higherPlanes);

    // Outcodes are kept per vertex, against the other shape's faces grown by r, for the edge
    // pruning that follows.
    FaceOutcode lowerCodes[BZ_SHAPE_MAX_VERTICES], higherCodes[BZ_SHAPE_MAX_VERTICES];
    // Phase 1 checks L's vertices in H's frame against H's faces. A shape with no face planes (a
    // wire frame, or a hull without planes) makes one of these two phases answer 0.
    int32_t phase = VerticesAgainstFaces(lowerInHigher, lower->vertexCount, stride, higherPlanes,
                                         higherFaces, r, lowerCodes);
    if (phase >= 0)
        return phase;
    // Phase 2 mirrors phase 1 with H's vertices in L's frame. Only a -1 from both phases goes on
    // to the edge work.
    phase = VerticesAgainstFaces(higherInLower, higher->vertexCount, stride, lowerPlanes,
                                 lowerFaces, r, higherCodes);
    if (phase >= 0)
        return phase;

    uint8_t lowerEdges[BZ_SHAPE_MAX_EDGES], higherEdges[BZ_SHAPE_MAX_EDGES];
    int32_t lowerCount = 0, higherCount = 0;
    const int32_t higherWords = (higherFaces + 31) / 32, lowerWords = (lowerFaces + 31) / 32;
    // An edge whose two ends are beyond the same grown face of the other shape cannot touch it, so
    // it is dropped from every later phase.
    for (int32_t e = 0; e < lower->edgeCount; e++)
        if (EdgeValid(lower, e) &&
            !Share(lowerCodes[lower->edges[e].a], lowerCodes[lower->edges[e].b], higherWords))
            lowerEdges[lowerCount++] = static_cast<uint8_t>(e);
    for (int32_t e = 0; e < higher->edgeCount; e++)
        if (EdgeValid(higher, e) &&
            !Share(higherCodes[higher->edges[e].a], higherCodes[higher->edges[e].b], lowerWords))
            higherEdges[higherCount++] = static_cast<uint8_t>(e);

    // L's own vertices are placed at stride 1 in the form SeparationInput takes. The edge-axis and
    // capsule phases work in L's frame, where the other arrays already supply H.
    bzV3 lowerOwn[BZ_SHAPE_MAX_VERTICES];
    for (int32_t i = 0; i < lower->vertexCount; i++)
        lowerOwn[i] = lower->vertices[i];
    const SeparationInput in = {lower, higher,     lowerOwn,   lowerInHigher, higherInLower, stride,
                                r,     lowerEdges, lowerCount, higherEdges,   higherCount};
    // Phase 3 looks for a separating axis along each cross product of surviving edges. Finding one
    // answers 0 before any segment is tested.
    if (EdgeAxesSeparate(in))
        return 0;
    // Phase 4 tests each surviving L edge in H's frame against H grown by r, then each H edge
    // against L. A hit is contact.
    for (int32_t i = 0; i < lowerCount; i++)
    {
        const bzHullEdge &e = lower->edges[lowerEdges[i]];
        const bzV3 &a = lowerInHigher[e.a * stride];
        const bzV3 d = Sub(lowerInHigher[e.b * stride], a);
        if (SegmentRoundedPolyhedron(&a, &d, higherPlanes, higherFaces, higher, r, nullptr, nullptr,
                                     nullptr) != 0)
            return 1;
    }
    for (int32_t i = 0; i < higherCount; i++)
    {
        const bzHullEdge &e = higher->edges[higherEdges[i]];
        const bzV3 &a = higherInLower[e.a * stride];
        const bzV3 d = Sub(higherInLower[e.b * stride], a);
        if (SegmentRoundedPolyhedron(&a, &d, lowerPlanes, lowerFaces, lower, r, nullptr, nullptr,
                                     nullptr) != 0)
            return 1;
    }
    // Phase 5: with no edge entering the other solid, contact is left only to two edges coming
    // within r of each other.
    return EdgesMeetAsCapsules(in) ? 1 : 0;
}

int32_t ConvexPolyhedraPlaced(float r1, float r2)
{
    const bzHull *lower = HullOf(bzgPairLower);
    const bzHull *higher = HullOf(bzgPairHigher);
    if (!lower || !higher)
        return 0;
    bzV3 lowerInHigher[BZ_SHAPE_MAX_VERTICES], higherInLower[BZ_SHAPE_MAX_VERTICES];
    TransformShapeVertices(bzgPairLower, bzgPairLowerToHigher, lowerInHigher);
    TransformShapeVertices(bzgPairHigher, bzgPairHigherToLower, higherInLower);
    return ConvexPolyhedraTest(r1, r2, lowerInHigher, higherInLower, 1);
}

int32_t ConvexPolyhedraEntry(const bzShape *lower, const bzShape *higher, const bzV3 *lowerInHigher,
                             float r1, float r2, const bzV3 *higherInLower)
{
    bzgPairLower = lower;
    bzgPairHigher = higher;
    // Stride 2 means the caller's arrays interleave, with vertex i at entry 2i.
    return ConvexPolyhedraTest(r1, r2, lowerInHigher, higherInLower, 2);
}

int32_t RoundedPolyhedronBoxTest(const bzV3 *lowerInHigher, const bzV3 *higherInLower,
                                 int32_t strideShift)
{
    const bzHull *higher = HullOf(bzgPairHigher);
    const bzBox *box = bz_Shape_Bounds(bzgPairLower);
    // strideShift is limited to 0 to 4, so strides run from 1 to 16.
    if (!higher || !box || higher->vertexCount == 0 || strideShift < 0 || strideShift > 4)
        return 0;
    const int32_t stride = 1 << strideShift;
    const float r = RoundingOf(bzgPairHigher);
    const bzPlane *higherPlanes;
    const int32_t higherFaces = FacesOf(bzgPairHigher, &higherPlanes);

    // Phase 1: the box corners against H's faces grown by r.
    FaceOutcode cornerCodes[8];
    // lowerInHigher must list the corners in the order bz_Box_Corner numbers them. One edge table,
    // CuboidEdges, indexes both that array and the own-frame corners below.
    const int32_t phase =
        VerticesAgainstFaces(lowerInHigher, 8, stride, higherPlanes, higherFaces, r, cornerCodes);
    if (phase >= 0)
        return phase;
    // Phase 2: H's vertices against the box grown by r.
    const bzV3 grownLo = V(box->min.x - r, box->min.y - r, box->min.z - r);
    const bzV3 grownHi = V(box->max.x + r, box->max.y + r, box->max.z + r);
    uint8_t vertexCodes[BZ_SHAPE_MAX_VERTICES];
    uint32_t all = ~0u;
    for (int32_t i = 0; i < higher->vertexCount; i++)
    {
        const bzV3 &v = higherInLower[i * stride];
        vertexCodes[i] = static_cast<uint8_t>(BoxOutcode(v, grownLo, grownHi));
        // A vertex inside the grown box is only a candidate; contact is proved only when it lies
        // inside the box itself.
        if (vertexCodes[i] == 0 && bz_Box_PointInside(&v, box))
            return 1;
        all &= vertexCodes[i];
    }
    // Every H vertex is beyond the same side of the grown box, so that side separates.
    if (all)
        return 0;

    // The box's own corners in its own frame, wrapped as an eight-vertex hull over CuboidEdges,
    // let the shared separation phases treat the box as L.
    bzV3 corners[8];
    for (int32_t i = 0; i < 8; i++)
        bz_Box_Corner(box, i, &corners[i]);
    bzHull boxHull = {};
    boxHull.vertexCount = boxHull.vertexRoom = 8;
    boxHull.edgeCount = boxHull.edgeRoom = BZ_CUBOID_EDGE_COUNT;
    boxHull.vertices = corners;
    boxHull.edges = const_cast<bzHullEdge *>(CuboidEdges);

    uint8_t lowerEdges[BZ_CUBOID_EDGE_COUNT], higherEdges[BZ_SHAPE_MAX_EDGES];
    int32_t lowerCount = 0, higherCount = 0;
    const int32_t words = (higherFaces + 31) / 32;
    // Box edges are pruned by face codes against H's grown faces; H edges below are pruned by
    // codes against the grown box.
    for (int32_t e = 0; e < BZ_CUBOID_EDGE_COUNT; e++)
        if (!Share(cornerCodes[CuboidEdges[e].a], cornerCodes[CuboidEdges[e].b], words))
            lowerEdges[lowerCount++] = static_cast<uint8_t>(e);
    for (int32_t e = 0; e < higher->edgeCount; e++)
        if (EdgeValid(higher, e) &&
            !(vertexCodes[higher->edges[e].a] & vertexCodes[higher->edges[e].b]))
            higherEdges[higherCount++] = static_cast<uint8_t>(e);

    // Here lowerOwn is the box corners, so the edge-axis and capsule phases run in the box's
    // frame.
    const SeparationInput in = {&boxHull,      higher,      corners,    lowerInHigher,
                                higherInLower, stride,      r,          lowerEdges,
                                lowerCount,    higherEdges, higherCount};
    if (EdgeAxesSeparate(in))
        return 0;
    for (int32_t i = 0; i < lowerCount; i++)
    {
        const bzHullEdge &e = CuboidEdges[lowerEdges[i]];
        const bzV3 &a = lowerInHigher[e.a * stride];
        const bzV3 d = Sub(lowerInHigher[e.b * stride], a);
        if (SegmentRoundedPolyhedron(&a, &d, higherPlanes, higherFaces, higher, r, nullptr, nullptr,
                                     nullptr) != 0)
            return 1;
    }
    for (int32_t i = 0; i < higherCount; i++)
    {
        const bzHullEdge &e = higher->edges[higherEdges[i]];
        const bzV3 &a = higherInLower[e.a * stride];
        const bzV3 d = Sub(higherInLower[e.b * stride], a);
        // H's edges are tested against the box grown by r, mirroring the box edges' test against H
        // grown by r above.
        if (SegmentRoundedBox(&a, &d, box, r) != 0)
            return 1;
    }
    return EdgesMeetAsCapsules(in) ? 1 : 0;
}

int32_t RoundedPolyhedronBoxEntry(const bzShape *lower, const bzShape *higher,
                                  const bzV3 *lowerInHigher, const bzV3 *higherInLower)
{
    bzgPairLower = lower;
    bzgPairHigher = higher;
    return RoundedPolyhedronBoxTest(lowerInHigher, higherInLower, 1);
}

int32_t IntersectPolyhedronAlignedCuboid()
{
    // The polyhedron row of the table: contact means some edge of either shape crosses the other.
    return PierceEitherWay();
}

int32_t IntersectPolyhedra()
{
    return PierceEitherWay();
}

int32_t IntersectCuboidPolyhedron()
{
    return PierceEitherWay();
}

int32_t IntersectSpherePolyhedron()
{
    const auto *h = static_cast<const bzSphereShape *>(bzgPairHigher);
    // The sphere's centre is carried into the polyhedron's frame. The bare hull is tested with the
    // sphere's radius as the whole margin.
    const bzV3 centre = Point(bzgPairHigherToLower, h->centre);
    return SphereRoundedPolyhedronTouch(&centre, 0.0f, h->radius, bzgPairLower, nullptr);
}

int32_t IntersectTicTacPolyhedron()
{
    const auto *h = static_cast<const bzTicTacShape *>(bzgPairHigher);
    return CapsuleConvex(Point(bzgPairHigherToLower, h->segmentStart),
                         Point(bzgPairHigherToLower, h->segmentEnd), h->radius, bzgPairLower);
}

int32_t IntersectRoundedPolyhedronTicTac()
{
    const auto *l = static_cast<const bzTicTacShape *>(bzgPairLower);
    // The tic-tac ends are carried into H's frame. The rounding and the tic-tac's radius add into
    // one capsule radius against H's bare hull.
    return CapsuleConvex(Point(bzgPairLowerToHigher, l->segmentStart),
                         Point(bzgPairLowerToHigher, l->segmentEnd),
                         RoundingOf(bzgPairHigher) + l->radius, bzgPairHigher);
}

int32_t IntersectRoundedPolyhedronSphere()
{
    const auto *l = static_cast<const bzSphereShape *>(bzgPairLower);
    const bzV3 centre = Point(bzgPairLowerToHigher, l->centre);
    return SphereRoundedPolyhedronTouch(&centre, 0.0f, RoundingOf(bzgPairHigher) + l->radius,
                                        bzgPairHigher, nullptr);
}

int32_t IntersectRoundedPolyhedronAlignedCuboid()
{
    const bzHull *higher = HullOf(bzgPairHigher);
    if (!higher)
        return 0;
    bzV3 corners[8], vertices[BZ_SHAPE_MAX_VERTICES];
    // L is read through its bounds box. The corners are carried into H's frame and H's vertices
    // into L's frame, both at stride 1 (shift 0).
    BoxCornersPlaced(&static_cast<const bzBoundedShape *>(bzgPairLower)->bounds,
                     bzgPairLowerToHigher, corners);
    TransformShapeVertices(bzgPairHigher, bzgPairHigherToLower, vertices);
    return RoundedPolyhedronBoxTest(corners, vertices, 0);
}

int32_t IntersectRoundedPolyhedronPolyhedron()
{
    // Only H is rounded here, so its rounding radius is the whole margin.
    return ConvexPolyhedraPlaced(0.0f, RoundingOf(bzgPairHigher));
}

int32_t IntersectRoundedPolyhedra()
{
    return ConvexPolyhedraPlaced(RoundingOf(bzgPairLower), RoundingOf(bzgPairHigher));
}
