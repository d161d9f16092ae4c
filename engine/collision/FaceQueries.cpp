// Queries of gathered world faces against shapes, rays, planes and triangles.
#include "collision/FaceQueries.h"

#include "collision/FormQuery.h"
#include "collision/PairMaths.h"
#include "collision/ShapeRay.h"
#include "core/Error.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "models/ModelAccess.h"
#include "scene/ModelGeometry.h"

#include <cmath>

using namespace bzPairMaths;

// The do-while wrapper makes the origin mark and the report a single statement, so a switch case
// can follow it with its own return.
#define REPORT(caption, text)                                                                      \
    do                                                                                             \
    {                                                                                              \
        BZ_SET_ORIGIN();                                                                           \
        bz_ReportError(caption, text);                                                             \
    } while (0)

namespace
{
// The smallest magnitude of normal·direction that the ray and line tests accept. Anything smaller,
// or NaN, is taken as parallel to the face and misses.
constexpr float kParallel = 2.3841858e-07f;
// The parameter bound for a bounded ray. It is slightly above 1, so a crossing exactly at the
// segment's end, or a rounding hair past it, still counts.
constexpr float kSegmentLimit = 1.0001f;
// The largest finite float, used as the bound for a ray whose flag is nonzero, so such a ray runs
// on without end.
constexpr float kUnbounded = 3.4028235e38f;
// A squared edge length at or below this makes the clipping in bz_DynFace_IntersectTriangle use
// the edge to the third vertex instead.
constexpr float kDegenerateEdgeSq = 1.4210855e-14f;

// A null matrix leaves the point as it is, so callers can pass null for an identity placement.
bzV3 Carry(const bzM34 *m, const bzV3 &p)
{
    return m ? Point(m, p) : p;
}

// Two-sided for the length of one test.
class TwoSided
{
public:
    // Saves the global two-sided flag and forces it to 1. The destructor restores it on every
    // exit, including the early return 1 statements inside the guarded loops.
    TwoSided() : saved_(bzgDynTwoSided) { bzgDynTwoSided = 1; }
    ~TwoSided() { bzgDynTwoSided = saved_; }
    TwoSided(const TwoSided &) = delete;
    TwoSided &operator=(const TwoSided &) = delete;

private:
    // The flag's value at construction. Nested guards therefore restore in order.
    uint32_t saved_;
};

// The 2-D inside test of a point on the face's plane: the weights (of vertex 1, of vertex 2)
// of its place against the first vertex.
bool InsideFace(const bzDynFaceHit &face, const bzV3 &p, float *w1, float *w2)
{
    // Projects onto the two axes other than the normal's largest component. This keeps the
    // projected triangle as large as possible and its 2-D cross products away from zero.
    const bzV3 &n = face.plane.n;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Covers the default case, where x dominates and y and z are kept. A dominant z keeps x and y,
    // and a dominant y keeps x and z.
    int32_t i = 1, j = 2; // x dropped
    if (az > ax && az > ay)
        i = 0, j = 1;
    else if (ay > ax)
        i = 0, j = 2;
    const bzV3 e1 = Sub(face.vertices[1], face.vertices[0]);
    const bzV3 e2 = Sub(face.vertices[2], face.vertices[0]);
    const bzV3 q = Sub(p, face.vertices[0]);
    // u is the weight of edge e2 and v the weight of e1, each a ratio of 2-D cross products. For p
    // = v0 + 0.25·e1 + 0.5·e2, v is 0.25 and u is 0.5, so w1 = 0.25 and w2 = 0.5.
    const float uNum = q.v[j] * e1.v[i] - q.v[i] * e1.v[j];
    const float uDen = e2.v[j] * e1.v[i] - e2.v[i] * e1.v[j];
    const float vNum = q.v[j] * e2.v[i] - q.v[i] * e2.v[j];
    const float vDen = e1.v[j] * e2.v[i] - e1.v[i] * e2.v[j];
    // Rejects before dividing: a zero denominator means the projected triangle is degenerate, and
    // a numerator above 1.0001 times its denominator already puts that weight out of range.
    if (uDen == 0.0f || vDen == 0.0f || std::fabs(uNum) > 1.0001f * std::fabs(uDen) ||
        std::fabs(vNum) > 1.0001f * std::fabs(vDen))
        return false;
    const float u = uNum / uDen, v = vNum / vDen;
    // The negated test also rejects NaN weights. The tolerance is 0.0001 on each bound, so points
    // a hair outside an edge still count.
    if (!(u >= -0.0001f && v >= -0.0001f && u + v <= 1.0001f))
        return false;
    *w1 = v;
    *w2 = u;
    return true;
}

// Interpolates the corners' texture coordinates with the same weights. With corners (0,0), (1,0),
// (0,1) and weights 0.25 and 0.5, the result is (0.25, 0.5). Without a model, a face index, or
// coordinates from the service, the output is zeroed.
void TexCoordsAt(const bzDynFaceHit &face, float w1, float w2, bzV2 *uvOut)
{
    bzV2 corners[3] = {};
    const bzModel *model = face.lump ? bz_Lump_GetModel(face.lump) : nullptr;
    // The geometry service gives 1 with the corners' coordinates and 0 when there are none.
    if (!model || face.faceIndex < 0 ||
        bz_Scene_GetFaceTexCoords(model, static_cast<uint32_t>(face.faceIndex), corners) == 0)
    {
        *uvOut = bzV2{};
        return;
    }
    for (int32_t k = 0; k < 2; k++)
        uvOut->v[k] = corners[0].v[k] + w1 * (corners[1].v[k] - corners[0].v[k]) +
                      w2 * (corners[2].v[k] - corners[0].v[k]);
}

// Within the three edge slabs of the face (inclusive).
bool WithinEdgeSlabs(const bzDynFaceHit &face, const bzV3 &p)
{
    // For each edge, m lies in the plane at right angles to the edge. The point must project
    // between the edge's line and the parallel line through the opposite vertex. The three slabs
    // together form the triangle's prism, so the point's distance from the plane is not checked
    // here.
    for (int32_t k = 0; k < 3; k++)
    {
        const bzV3 &a = face.vertices[k];
        const bzV3 &b = face.vertices[(k + 1) % 3];
        const bzV3 &c = face.vertices[(k + 2) % 3];
        const bzV3 m = Cross(Sub(b, a), face.plane.n);
        const float edge = Dot(m, a), opposite = Dot(m, c), value = Dot(m, p);
        const float lo = std::fmin(edge, opposite), hi = std::fmax(edge, opposite);
        if (!(value >= lo && value <= hi))
            return false;
    }
    return true;
}

// A thin use of the ray test from a to b, bounded at 1.0001. It follows the current global
// two-sided flag and the face's own flag, and wants neither point nor texture coordinates.
bool SegmentHitsFace(const bzDynFaceHit &face, const bzV3 &a, const bzV3 &b)
{
    const bzV3 delta = Sub(b, a);
    float t = kSegmentLimit;
    return bz_DynFace_RayHit(&face, &a, &delta, &t, nullptr, nullptr) != 0;
}

// As used here, m1 carries world points into the shape's frame and m2 carries the shape's points
// into the world. Three stages run in turn: face edges against the shape, shape edges against the
// face, and shape vertices as spheres against the face. The first hit ends with 1.
int32_t RoundedPolyhedronFaceTest(const bzDynFaceHit *face, const bzShape *shape, const bzM34 *m1,
                                  const bzM34 *m2)
{
    const bzHull *hull = bz_Shape_Hull(shape);
    // Only the rounded kind has a radius. The other kinds routed here test their vertices as
    // spheres of radius 0.
    const float rounding = shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON
                               ? static_cast<const bzPolyhedronShape *>(shape)->roundingRadius
                               : 0.0f;
    bzV3 local[3];
    for (int32_t k = 0; k < 3; k++)
        local[k] = Carry(m1, face->vertices[k]);
    for (int32_t k = 0; k < 3; k++)
        if (bz_Shape_SegmentIntersect(&local[k], &local[(k + 1) % 3], shape) != 0)
            return 1;
    // The shape's edges are tested two-sided, as the plain polyhedron test does: an edge that
    // leaves the solid through the back of a face touches it all the same, and a one-sided test
    // would let a thin wall pass between the edges that enter from the front.
    {
        TwoSided both;
        for (int32_t e = 0; e < hull->edgeCount; e++)
        {
            const bzHullEdge &edge = hull->edges[e];
            // Edges naming a vertex beyond the hull's count are skipped rather than read.
            if (edge.a >= hull->vertexCount || edge.b >= hull->vertexCount)
                continue;
            if (SegmentHitsFace(*face, Carry(m2, hull->vertices[edge.a]),
                                Carry(m2, hull->vertices[edge.b])))
                return 1;
        }
    }
    // Every vertex, also without rounding: a flat shape lying in the face's plane has no edge
    // that crosses it, and only its vertices, spheres of radius 0, find the contact.
    for (int32_t v = 0; v < hull->vertexCount; v++)
    {
        const bzV3 centre = Carry(m2, hull->vertices[v]);
        if (bz_DynFace_IntersectSphere(face, &centre, rounding))
            return 1;
    }
    return 0;
}

// The box from lo to hi placed by the matrix against the list.
int32_t PlacedBoxAgainstList(const bzDynFaceList *list, const bzBox &box, const bzM34 *matrix)
{
    return bz_DynFaceList_IntersectBox(list, &box, matrix);
}

// A null list gives 0. Entries are fetched through bz_DynFaceList_Entry, so compact lists that
// hold addresses work too. The scan stops at the first face the test accepts.
template <typename Test> int32_t AnyFace(const bzDynFaceList *list, Test test)
{
    if (!list)
        return 0;
    for (int32_t i = 0; i < list->count; i++)
        if (test(bz_DynFaceList_Entry(list, i)))
            return 1;
    return 0;
}

int32_t ListAgainstShape(const bzDynFaceList *list, const bzShape *shape, const bzM34 *m1,
                         const bzM34 *m2, bool withMargin, float margin)
{
    // Box kinds are tested as a whole against the list, and the other kinds face by face. The
    // margin is applied only where the case code uses it.
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    {
        // The margin, when asked for, grows the aligned box's bounds. The grown box is then placed
        // in the world by m2.
        bzBox box = *bz_Shape_Bounds(shape);
        if (withMargin)
            bz_Box_Grow(&box, margin, &box);
        return PlacedBoxAgainstList(list, box, m2);
    }
    case BZ_SHAPE_CUBOID:
    {
        const bzCuboidShape *c = static_cast<const bzCuboidShape *>(shape);
        // The cuboid's own placement is used, combined with m2 when one is given. Its local
        // corners give the box.
        bzM34 placed = c->placement;
        if (m2)
            bz_MulM34Into(m2, &placed, &c->placement);
        return PlacedBoxAgainstList(list, {c->localMin, c->localMax}, &placed);
    }
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON:
        return AnyFace(list,
                       [&](const bzDynFaceHit *f)
                       {
                           // With a margin, these kinds go through the rounded test.
                           return withMargin ? RoundedPolyhedronFaceTest(f, shape, m1, m2)
                                             : bz_DynFace_IntersectPolyhedron(f, shape, m1, m2);
                       });
    case BZ_SHAPE_SPHERE:
        return AnyFace(list,
                       [&](const bzDynFaceHit *f)
                       {
                           // The margin is added to the sphere's radius, and likewise to the
                           // tic-tac's radius below.
                           return bz_DynFace_IntersectSphereShapeWithMargin(
                               f, shape, m1, m2, withMargin ? margin : 0.0f);
                       });
    case BZ_SHAPE_TIC_TAC:
        return AnyFace(list,
                       [&](const bzDynFaceHit *f) {
                           return bz_DynFace_IntersectTicTacWithMargin(f, shape, m1, m2,
                                                                       withMargin ? margin : 0.0f);
                       });
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
        return AnyFace(list, [&](const bzDynFaceHit *f)
                       { return RoundedPolyhedronFaceTest(f, shape, m1, m2); });
    // Any other kind is reported and counts as no contact.
    default: REPORT("FaceListToFormIntersection", "Unsupported shape"); return 0;
    }
}

int32_t FormAgainstList(const bzForm *form, const bzDynFaceList *list, const bzM34 *placement,
                        bool withMargin, float margin)
{
    // A null form or list gives 0. The pair of matrices is built once from the placement and
    // shared by every shape of the form, and the first shape that touches ends the walk with 1.
    if (!form || !list)
        return 0;
    bzM34 m1, m2;
    bz_M34_RelativePair(placement, nullptr, &m1, &m2);
    for (const bzShape *s = form->firstShape; s; s = s->next)
        if (ListAgainstShape(list, s, &m1, &m2, withMargin, margin))
            return 1;
    return 0;
}

// Positive in front of the plane, along its normal, and negative behind it. It is a true distance
// only when n has unit length.
float Side(const bzPlane &plane, const bzV3 &p)
{
    return Dot(plane.n, p) - plane.d;
}
} // namespace

int32_t bz_DynFaceList_IntersectForm(const bzForm *form, const bzDynFaceList *list,
                                     const bzM34 *placement)
{
    return FormAgainstList(form, list, placement, false, 0.0f);
}

int32_t bz_DynFaceList_IntersectFormWithMargin(const bzForm *form, const bzDynFaceList *list,
                                               const bzM34 *placement, float margin)
{
    return FormAgainstList(form, list, placement, true, margin);
}

int32_t FaceListToFormIntersectionNoMargin(const bzDynFaceList *list, const bzShape *shape,
                                           const bzM34 *m1, const bzM34 *m2)
{
    // A null list or shape gives 0 without touching the other arguments.
    return list && shape ? ListAgainstShape(list, shape, m1, m2, false, 0.0f) : 0;
}

int32_t FaceListToFormIntersection(const bzDynFaceList *list, const bzShape *shape, const bzM34 *m1,
                                   const bzM34 *m2, float margin)
{
    return list && shape ? ListAgainstShape(list, shape, m1, m2, true, margin) : 0;
}

int32_t bz_DynFace_IntersectsForm(const bzDynFaceHit *face, const bzShape *shape,
                                  const bzM34 *placement)
{
    if (!face || !shape)
        return 0;
    bzM34 m1, m2;
    bz_M34_RelativePair(placement, nullptr, &m1, &m2);
    // Only single-face tests for the hull and round kinds are here. Cuboid kinds are handled only
    // in the list form and reach the report here.
    switch (shape->kind)
    {
    case BZ_SHAPE_POLYHEDRON:
    case BZ_SHAPE_WIRE_FRAME:
    case BZ_SHAPE_POLYGON: return bz_DynFace_IntersectPolyhedron(face, shape, &m1, &m2);
    case BZ_SHAPE_SPHERE: return bz_DynFace_IntersectSphereShape(face, shape, &m1, &m2);
    case BZ_SHAPE_TIC_TAC: return bz_DynFace_IntersectTicTac(face, shape, &m1, &m2);
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
        return bz_DynFace_IntersectRoundedPolyhedron(face, shape, &m1, &m2);
    default: REPORT("bz_DynFace_IntersectsForm", "Unsupported form"); return 0;
    }
}

int32_t bz_DynFace_IntersectSphereShape(const bzDynFaceHit *face, const bzShape *shape,
                                        const bzM34 *m1, const bzM34 *m2)
{
    return bz_DynFace_IntersectSphereShapeWithMargin(face, shape, m1, m2, 0.0f);
}

int32_t bz_DynFace_IntersectSphereShapeWithMargin(const bzDynFaceHit *face, const bzShape *shape,
                                                  const bzM34 *, const bzM34 *m2, float margin)
{
    const bzSphereShape *s = static_cast<const bzSphereShape *>(shape);
    // The centre is carried into the world by m2 and tested with the radius grown by the margin.
    const bzV3 centre = Carry(m2, s->centre);
    return bz_DynFace_IntersectSphere(face, &centre, s->radius + margin);
}

int32_t bz_DynFace_IntersectTicTac(const bzDynFaceHit *face, const bzShape *shape, const bzM34 *m1,
                                   const bzM34 *m2)
{
    return bz_DynFace_IntersectTicTacWithMargin(face, shape, m1, m2, 0.0f);
}

int32_t bz_DynFace_IntersectTicTacWithMargin(const bzDynFaceHit *face, const bzShape *shape,
                                             const bzM34 *m1, const bzM34 *m2, float margin)
{
    const bzTicTacShape *t = static_cast<const bzTicTacShape *>(shape);
    const float r = t->radius + margin;
    const bzV3 a = Carry(m2, t->segmentStart), b = Carry(m2, t->segmentEnd);
    const float da = Side(face->plane, a), db = Side(face->plane, b);
    // Quick rejection when both segment ends lie beyond the grown radius on the same side. With r
    // = 0.5, da = 0.7 and db = 1.2, the result is 0 before any edge work.
    if ((da > r && db > r) || (da < -r && db < -r))
        return 0;
    // Face vertices must be in the capsule's frame. Without m1, the inverse of m2 is used,
    // computed as the inverse of an orthonormal placement.
    bzM34 inverse;
    const bzM34 *toShape = m1;
    if (!toShape && m2)
    {
        bz_InverseOrthoM34Into(m2, &inverse);
        toShape = &inverse;
    }
    bzV3 local[3];
    for (int32_t k = 0; k < 3; k++)
        local[k] = Carry(toShape, face->vertices[k]);
    for (int32_t k = 0; k < 3; k++)
    {
        // Each face edge is a ray from one vertex to the next, tested against the capsule's core
        // and radius.
        const bzV3 delta = Sub(local[(k + 1) % 3], local[k]);
        bzV3 point, normal;
        float hit;
        if (bz_Ray_CapsuleIntersect(&local[k], &delta, &t->segmentStart, &t->segmentEnd, t->radius,
                                    &point, &normal, &hit) != 0)
            return 1;
    }
    {
        // The core segment crossing the face, tested two-sided, catches a capsule that pierces the
        // face's interior without touching an edge.
        TwoSided both;
        if (SegmentHitsFace(*face, a, b))
            return 1;
    }
    // A segment end within r of the plane whose projection falls inside the triangle touches the
    // face from above or below.
    if (std::fabs(da) <= r && WithinEdgeSlabs(*face, a))
        return 1;
    if (std::fabs(db) <= r && WithinEdgeSlabs(*face, b))
        return 1;
    return 0;
}

int32_t bz_DynFace_IntersectPolyhedron(const bzDynFaceHit *face, const bzShape *shape,
                                       const bzM34 *m1, const bzM34 *m2)
{
    const bzHull *hull = bz_Shape_Hull(shape);
    // The side array is sized by the maximum. A hull outside 1 to that count is not tested and
    // gives 0.
    if (hull->vertexCount <= 0 || hull->vertexCount > BZ_SHAPE_MAX_VERTICES)
        return 0;
    // The face's plane in the shape's frame, through a carried point and normal.
    const bzV3 onPlane = Carry(m1, face->vertices[0]);
    const bzV3 n = m1 ? Direction(m1, face->plane.n) : face->plane.n;
    int8_t side[BZ_SHAPE_MAX_VERTICES];
    bool mixed = false;
    for (int32_t v = 0; v < hull->vertexCount; v++)
    {
        const float s = Dot(n, Sub(hull->vertices[v], onPlane));
        // Each vertex gets a side of -1, 0 or +1. An edge running from 0 to +1 still counts as
        // crossing.
        side[v] = static_cast<int8_t>(s > 0.0f ? 1 : s < 0.0f ? -1 : 0);
        mixed = mixed || side[v] != side[0];
    }
    // A crossing edge is tested up to the segment limit of the ray test (1.0001), not to 1: the
    // vertices are classed in the shape's frame, the edge is tested in the world, and a vertex
    // lying on the plane in the one frame can come out a hair beyond it in the other by rounding,
    // putting the crossing just past the edge's end. Bounded at 1 such a touching vertex inside
    // the face would be missed, since no face edge meets the shape there either.
    {
        TwoSided both;
        for (int32_t e = 0; e < hull->edgeCount; e++)
        {
            const bzHullEdge &edge = hull->edges[e];
            // Only edges whose ends lie on different sides can cross the plane. Equal sides,
            // including both on the plane, are skipped.
            if (edge.a >= hull->vertexCount || edge.b >= hull->vertexCount ||
                side[edge.a] == side[edge.b])
                continue;
            if (SegmentHitsFace(*face, Carry(m2, hull->vertices[edge.a]),
                                Carry(m2, hull->vertices[edge.b])))
                return 1;
        }
    }
    // All vertices share one side, or all lie on the plane, so no face edge can enter the solid.
    if (!mixed)
        return 0;
    bzV3 local[3];
    for (int32_t k = 0; k < 3; k++)
        local[k] = Carry(m1, face->vertices[k]);
    for (int32_t k = 0; k < 3; k++)
    {
        // A flag of 0 makes the ray a bounded segment from one vertex to the next in the shape's
        // frame.
        const bzRay ray = {local[k], Sub(local[(k + 1) % 3], local[k]), 0};
        float t;
        if (bz_Shape_RayIntersect(&ray, shape, &t, nullptr, nullptr) != 0)
            return 1;
    }
    return 0;
}

int32_t bz_DynFace_IntersectPolyhedronWithMargin(const bzDynFaceHit *face, const bzShape *shape,
                                                 const bzM34 *m1, const bzM34 *m2, float)
{
    return RoundedPolyhedronFaceTest(face, shape, m1, m2);
}

int32_t bz_DynFace_IntersectRoundedPolyhedron(const bzDynFaceHit *face, const bzShape *shape,
                                              const bzM34 *m1, const bzM34 *m2)
{
    return RoundedPolyhedronFaceTest(face, shape, m1, m2);
}

int32_t bz_DynFace_IntersectRoundedPolyhedronWithMargin(const bzDynFaceHit *face,
                                                        const bzShape *shape, const bzM34 *m1,
                                                        const bzM34 *m2, float)
{
    return RoundedPolyhedronFaceTest(face, shape, m1, m2);
}

int32_t bz_DynFace_IntersectSphere(const bzDynFaceHit *face, const bzV3 *centre, float radius)
{
    const bzV3 &c = *centre;
    // The sphere must reach the plane first. The negated test also rejects NaN.
    const float dist = Side(face->plane, c);
    if (!(std::fabs(dist) <= radius))
        return 0;
    bool outside = false;
    for (int32_t k = 0; k < 3; k++)
    {
        const bzV3 &a = face->vertices[k];
        const bzV3 &b = face->vertices[(k + 1) % 3];
        const bzV3 &third = face->vertices[(k + 2) % 3];
        const bzV3 edge = Sub(b, a);
        const bzV3 m = Cross(edge, face->plane.n);
        // cs and ts are the centre's and the third vertex's places across the edge. A negative
        // product means the centre lies outside this edge.
        const float cs = Dot(m, c) - Dot(m, a), ts = Dot(m, third) - Dot(m, a);
        if (!(cs * ts < 0.0f))
            continue;
        // Compares the squared distance of the centre's projection from the edge line, cs²/|m|²,
        // with the squared radius of the sphere's circle on the plane, r² − d². If it is farther,
        // there is no contact.
        if (LengthSq(m) * (radius * radius - dist * dist) < cs * cs)
            return 0;
        // The projection parameter of the centre on the edge, scaled by ee. Within [0, ee], the
        // nearest point is inside the edge and the circle reaches it. For example, with edge
        // (0,0,0)–(1,0,0), normal z, third vertex (0,1,0), centre (0.5,−0.3,0.4) and radius 0.5:
        // cs² equals 0.09 = r² − d², and s = 0.5 lies in [0, 1], so the result is 1.
        const float s = Dot(edge, Sub(c, a)), ee = LengthSq(edge);
        if (s >= 0.0f && s <= ee)
            return 1;
        // Past either end, the nearer vertex must lie within the radius in 3-D.
        const bzV3 &end = s < 0.0f ? a : b;
        if (LengthSq(Sub(c, end)) <= radius * radius)
            return 1;
        outside = true;
    }
    // A centre inside all three edges lies over the face and touches it. Otherwise every outside
    // edge has already failed.
    return outside ? 0 : 1;
}

int32_t bz_DynFace_RayHit(const bzDynFaceHit *face, const bzV3 *origin, const bzV3 *delta, float *t,
                          bzV3 *pointOut, bzV2 *uvOut)
{
    const bzV3 &n = face->plane.n;
    const float den = Dot(n, *delta);
    // A positive den means the ray travels along the normal, entering from behind. That is
    // rejected unless the global flag or the face's flag allows two sides.
    if (bzgDynTwoSided == 0 && !(face->flags & BZ_DYNFACE_TWO_SIDED) && den > 0.0f)
        return 0;
    if (!(std::fabs(den) >= kParallel))
        return 0;
    const float num = Dot(Sub(*origin, face->vertices[0]), n);
    const float limit = *t;
    // Checks that the crossing lies in [0, limit] without dividing, one form for each sign of den.
    // For example, with normal z, the face at z = 0, origin z = 2, delta (0,0,−4) and limit
    // 1.0001: den is −4, num is 2, and 2 ≤ 4.0004, so the hit is at 0.5.
    if (den < 0.0f ? !(num >= 0.0f && num <= -den * limit) : !(num <= 0.0f && -num <= den * limit))
        return 0;
    const float hit = -num / den;
    const bzV3 p = AddScaled(*origin, *delta, hit);
    float w1, w2;
    if (!InsideFace(*face, p, &w1, &w2))
        return 0;
    *t = hit;
    if (pointOut)
        *pointOut = p;
    if (uvOut)
        TexCoordsAt(*face, w1, w2, uvOut);
    return 1;
}

int32_t bz_DynFace_RayHitNoPoint(const bzDynFaceHit *face, const bzV3 *origin, const bzV3 *delta,
                                 float *t, bzV2 *uvOut)
{
    return bz_DynFace_RayHit(face, origin, delta, t, nullptr, uvOut);
}

int32_t bz_DynFace_RayHitOne(const bzDynFaceHit *face, const bzRay *ray, float *tOut,
                             bzV3 *pointOut)
{
    // Flag 0 bounds the ray at the segment limit. Any other flag leaves it unbounded.
    float t = ray->flag == 0 ? kSegmentLimit : kUnbounded;
    if (!bz_DynFace_RayHit(face, &ray->origin, &ray->delta, &t, pointOut, nullptr))
        return 0;
    if (tOut)
        *tOut = t;
    return 1;
}

int32_t bz_DynFace_LineHit(const bzDynFaceHit *face, const bzV3 *origin, const bzV3 *direction,
                           float *tOut, bzV3 *pointOut)
{
    // Unlike the ray test, this has no side rule and no range, so the hit parameter may be
    // negative: the line runs both ways.
    const float den = Dot(face->plane.n, *direction);
    if (!(std::fabs(den) >= kParallel))
        return 0;
    const float hit = -Dot(Sub(*origin, face->vertices[0]), face->plane.n) / den;
    const bzV3 p = AddScaled(*origin, *direction, hit);
    float w1, w2;
    if (!InsideFace(*face, p, &w1, &w2))
        return 0;
    if (tOut)
        *tOut = hit;
    if (pointOut)
        *pointOut = p;
    return 1;
}

int32_t bz_DynForm_TestFaces(const bzDynFaceList *list, const bzRay *ray, float *t,
                             const int32_t *twoSided, const bzDynFaceHit **faceOut, bzV3 *pointOut,
                             bzV2 *uvOut)
{
    *t = ray->flag == 0 ? kSegmentLimit : kUnbounded;
    if (!list)
        return 0;
    const uint32_t saved = bzgDynTwoSided;
    // The two-sided pointer is optional. The global flag is raised only for the scan and restored
    // afterwards.
    if (twoSided && *twoSided)
        bzgDynTwoSided = 1;
    int32_t found = 0;
    for (int32_t i = 0; i < list->count; i++)
    {
        const bzDynFaceHit *face = bz_DynFaceList_Entry(list, i);
        // Every face is tried, and each hit shrinks *t. The face, point and coordinates written
        // last therefore belong to the nearest hit.
        if (bz_DynFace_RayHit(face, &ray->origin, &ray->delta, t, pointOut, uvOut))
        {
            found = 1;
            if (faceOut)
                *faceOut = face;
        }
    }
    bzgDynTwoSided = saved;
    return found;
}

int32_t bz_DynFaceList_RayHit(const bzDynFaceList *list, const bzRay *ray,
                              const bzDynFaceHit **faceOut, int32_t twoSided, float *t)
{
    return bz_DynForm_TestFaces(list, ray, t, &twoSided, faceOut, nullptr, nullptr);
}

int32_t bz_DynFaceList_SegmentHit(const bzDynFaceList *list, const bzV3 *start, const bzV3 *end,
                                  bzV3 *pointOut)
{
    // The segment from start to end, bounded at the segment limit and tested two-sided.
    const bzRay ray = {*start, Sub(*end, *start), 0};
    const int32_t twoSided = 1;
    float t;
    return bz_DynForm_TestFaces(list, &ray, &t, &twoSided, nullptr, pointOut, nullptr);
}

int32_t bz_DynFaceList_IntersectLine(const bzDynFaceList *list, const bzV3 *origin,
                                     const bzV3 *direction)
{
    return AnyFace(list, [&](const bzDynFaceHit *f)
                   { return bz_DynFace_LineHit(f, origin, direction, nullptr, nullptr); });
}

int32_t bz_DynFace_IntersectPlane(const bzDynFaceHit *face, const bzPlane *plane)
{
    int32_t above = 0, below = 0;
    for (int32_t k = 0; k < 3; k++)
    {
        const float s = Side(*plane, face->vertices[k]);
        above += s > 0.0f ? 1 : 0;
        below += s < 0.0f ? 1 : 0;
    }
    // Touching counts. Sides of (0, 1, 2) give above = 2 and below = 0, so the result is 1. Only
    // all three vertices strictly on one side give 0.
    return above == 3 || below == 3 ? 0 : 1;
}

// Returns on the first face that meets the plane. faceOut is written only then.
int32_t bz_DynFaceList_IntersectPlane(const bzDynFaceList *list, const bzPlane *plane,
                                      const bzDynFaceHit **faceOut)
{
    if (!list)
        return 0;
    for (int32_t i = 0; i < list->count; i++)
    {
        const bzDynFaceHit *face = bz_DynFaceList_Entry(list, i);
        if (bz_DynFace_IntersectPlane(face, plane))
        {
            if (faceOut)
                *faceOut = face;
            return 1;
        }
    }
    return 0;
}

int32_t bz_DynFace_BehindPlane(const bzDynFaceHit *face, const bzPlane *plane)
{
    // One vertex on or behind the plane is enough to give 1.
    for (int32_t k = 0; k < 3; k++)
        if (Side(*plane, face->vertices[k]) <= 0.0f)
            return 1;
    return 0;
}

int32_t bz_DynFace_IntersectTriangle(const bzDynFaceHit *face, const bzV3 *triangle)
{
    float s[3];
    int32_t above = 0, below = 0;
    for (int32_t k = 0; k < 3; k++)
    {
        s[k] = Side(face->plane, triangle[k]);
        above += s[k] > 0.0f ? 1 : 0;
        below += s[k] < 0.0f ? 1 : 0;
    }
    if (above == 3 || below == 3)
        return 0;
    // The segment along which the triangle meets the face's plane.
    bzV3 ends[2];
    int32_t count = 0;
    // Collects the vertices lying on the face's plane and the points where edges cross it, up to
    // two. With sides 1 and −3 the crossing is a quarter of the way along the edge.
    for (int32_t k = 0; k < 3 && count < 2; k++)
    {
        const int32_t j = (k + 1) % 3;
        if (s[k] == 0.0f)
            ends[count++] = triangle[k];
        else if ((s[k] < 0.0f && s[j] > 0.0f) || (s[k] > 0.0f && s[j] < 0.0f))
            ends[count++] =
                AddScaled(triangle[k], Sub(triangle[j], triangle[k]), s[k] / (s[k] - s[j]));
    }
    // A single point, a vertex touching the plane, becomes a segment of zero length.
    if (count == 1)
        ends[1] = ends[0];
    if (count == 0)
        return 0;
    // Clip it by the face's three edge planes, each facing the third vertex.
    bzV3 p = ends[0], q = ends[1];
    // Each edge plane's in-plane normal is turned toward the third vertex. An end on the negative
    // side is moved to the crossing, and both ends outside means no contact.
    for (int32_t k = 0; k < 3; k++)
    {
        const bzV3 &a = face->vertices[k];
        const bzV3 &third = face->vertices[(k + 2) % 3];
        // A degenerate edge has no usable direction, so the edge to the third vertex stands in for
        // it.
        bzV3 edge = Sub(face->vertices[(k + 1) % 3], a);
        if (LengthSq(edge) <= kDegenerateEdgeSq)
            edge = Sub(third, a);
        bzV3 m = Cross(face->plane.n, edge);
        if (Dot(m, Sub(third, a)) < 0.0f)
            m = Scale(m, -1.0f);
        const float sp = Dot(m, Sub(p, a)), sq = Dot(m, Sub(q, a));
        if (sp < 0.0f && sq < 0.0f)
            return 0;
        if (sp < 0.0f)
            p = AddScaled(p, Sub(q, p), sp / (sp - sq));
        else if (sq < 0.0f)
            q = AddScaled(p, Sub(q, p), sp / (sp - sq));
    }
    return 1;
}

int32_t bz_DynModel_IntersectFaceList(const bzModel *model, const bzDynFaceList *list,
                                      const bzM34 *matrix)
{
    // A model without a part, or a null list, gives 0.
    if (!model || !model->part || !list)
        return 0;
    // Each model face is carried by the matrix into the world and tested against every listed
    // face. The first meeting ends with 1.
    const int32_t faces = bz_GetModelFaceCount(model);
    for (int32_t f = 0; f < faces; f++)
    {
        bzV3 corners[3] = {};
        bz_GetModelFaceVertices(model, f, &corners[0], &corners[1], &corners[2]);
        for (bzV3 &c : corners)
            c = Carry(matrix, c);
        if (AnyFace(list, [&](const bzDynFaceHit *face)
                    { return bz_DynFace_IntersectTriangle(face, corners); }))
            return 1;
    }
    return 0;
}

int32_t bz_DynLumpTree_IntersectFaceList(const bzLump *lump, const bzDynFaceList *list,
                                         const bzM34 *matrix)
{
    if (!lump || !list)
        return 0;
    // The lump's own matrix is combined with the one passed down. Each child then receives the
    // accumulated placement, and the tree is walked depth first until a hit.
    bzM34 placed = lump->matrix;
    if (matrix)
        bz_MulM34Into(matrix, &placed, &lump->matrix);
    if (const bzModel *model = bz_Lump_GetModel(lump))
        if (bz_DynModel_IntersectFaceList(model, list, &placed))
            return 1;
    for (const bzLump *child = lump->firstChild; child; child = child->next)
        if (bz_DynLumpTree_IntersectFaceList(child, list, &placed))
            return 1;
    return 0;
}
