// Pair handlers of round shapes: spheres, tic-tacs and rounded polyhedra against each other and
// against polyhedral shapes.
//
// The round feature moves through the frame of the shape it meets: a sphere's centre or a
// tic-tac's end centres as prepared points, a vertex or edge of the other shape as its own
// geometry. A ball (a centre with a radius) meets a convex shape through its faces grown by the
// radius and its edges as cylinders; a tic-tac's axis meets edges and vertices with the quartic
// distance tests. The radius of a rounded polyhedron joins the ball's.
#include "collision/CollisionTolerance.h"
#include "collision/EdgePrimitives.h"
#include "collision/KindDispatch.h"
#include "collision/PairIntersections.h"
#include "collision/PairMaths.h"
#include "collision/SegmentQueries.h"
#include "collision/SweptContacts.h"
#include "physics/body/Body.h"
#include "physics/contacts/PairHandlers.h"
#include "physics/contacts/SweptInsert.h"

#include <cmath>
#include <initializer_list>
#include <utility>

using namespace bzPairMaths;

namespace
{
constexpr float kNoLimit = 2.0f;
constexpr float kFaceSlack = 1e-4f;

// Exchanges the roles of the two bodies in the pair state.
void SwapBodies()
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    std::swap(s.body[0], s.body[1]);
    std::swap(s.shape[0], s.shape[1]);
    std::swap(s.start[0], s.start[1]);
    std::swap(s.end[0], s.end[1]);
    std::swap(s.toFirst, s.toSecond);
    std::swap(s.codes[0], s.codes[1]);
    std::swap(s.centreDirection[0], s.centreDirection[1]);
}

// The frames of a swept test run in the frame of pair body `fixed`: its poses at the start and
// the end of the step, and its frame into the other body's at the start.
bzSweptFrames FramesOf(int32_t fixed)
{
    const bzPhysCollPair &s = bz_PhysColl_Pair();
    return bzSweptFrames{&s.start[fixed], &s.end[fixed],
                         fixed == 0 ? &s.toSecond[0] : &s.toFirst[0]};
}

// Adds the contact a swept test wrote in the frame of pair body `fixed` (bz_SweptEdgeEdge,
// bz_SweptSphereSegment): its point on that body, its world normal pushing that body away from
// the other, the other body's point in the other body's frame. As for every touch of a moving
// feature, the moving body is the row body.
void AddSwept(int32_t fixed, const bzCollisionContact &found, uint32_t tag)
{
    bz_PhysColl_Add(1 - fixed, Scale(found.normal, -1.0f), bz_PhysColl_EndOfStepTime(found.key),
                    found.otherPoint, found.point, tag);
}

// bz_SweptContact_Sink for the pair's list, with a touch exactly at the end of the step given the
// end-of-step mark (bz_PhysColl_EndOfStepTime).
int32_t PairSweptSink(void *context, const bzCollisionContact *contact, int32_t count)
{
    if (!contact)
        return bz_SweptContact_Sink(context, contact, count);
    bzCollisionContact c = *contact;
    c.key = bz_PhysColl_EndOfStepTime(c.key);
    return bz_SweptContact_Sink(context, &c, count);
}

// bz_SweptSphereSegment for the tic-tac pair: the fixed ball centre m against the moving segment
// (start a, velocity u, vector e, its rate w), radii r1 (the ball's) and r2. A touch only at the
// end of the step carries the pair's end-of-step time 1.05 rather than the test's own 1.01, as
// the pair's other end-of-step touches do: the pair's list, which keeps its earliest contacts,
// would otherwise rank an end ball resting beside the other axis before an end resting on the
// other's cylinder, both touching only at the end.
int32_t BallOnSegment(float r1, float r2, const bzV3 &m, const bzV3 &a, const bzV3 &u,
                      const bzV3 &e, const bzV3 &w, bzCollisionContact *found,
                      const bzSweptFrames &frames)
{
    const int32_t got = bz_SweptSphereSegment(r1, r2, &m, &a, &u, &e, &w, found, &frames);
    if (got > 0 && found->key >= 1.0f)
        found->key = BZ_PAIR_TIME_END_TOUCH;
    return got;
}

// A ball whose centre moves from c0 to c1 against the fixed point k with the radius sum r (two
// balls, or a ball and a vertex), by bz_SweptPointSphere: true with the time of the touch (0 when
// the centre starts within the tolerance shell round k, the end of the step's mark when it only
// ends the step in it) and the unit normal from the moving centre towards k.
// Every ball-to-ball touch of the pair handlers comes here rather than to
// bz_SweptPointAgainstSphere: that test answers a ball lying in the shell at the end of the step
// with the resting fraction 1.0, which no "time below 1" takes, and a ball starting in the shell
// with no touch at all, so two balls at rest on each other would get no contact and sink into
// each other; the pair's contacts carry such touches as 0 and 1.05, as this test gives them. A
// ball that reaches the shell exactly at the end of the step (the test's root t = 1) touches at
// the end of the step as well: 1.05.
bool BallOnBall(const bzV3 &c0, const bzV3 &c1, const bzV3 &k, float r, float *time, bzV3 *normal)
{
    const bzV3 d = Sub(c1, c0);
    bzCollisionContact found{};
    if (!bz_SweptPointSphere(&found, &c0, &d, &k, r, nullptr))
        return false;
    *time = bz_PhysColl_EndOfStepTime(found.key);
    *normal = found.normal;
    return true;
}

float Radius(const bzShape *shape)
{
    if (shape->kind == BZ_SHAPE_SPHERE)
        return static_cast<const bzSphereShape *>(shape)->radius;
    if (shape->kind == BZ_SHAPE_TIC_TAC)
        return static_cast<const bzTicTacShape *>(shape)->radius;
    return bz_PhysColl_Rounding(shape);
}

bool IsBox(const bzShape *shape)
{
    return shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID;
}

int32_t VertexCount(const bzShape *shape)
{
    if (IsBox(shape))
        return 8;
    const bzHull *hull = bz_Shape_Hull(shape);
    return hull ? hull->vertexCount : 0;
}

// The face planes of a shape that has faces: its hull's, or the six of a box.
struct Faces
{
    bzPlane box[6];
    bzHull hull;
};

// A CrushableCuboid has the faces of its box here, as every other pair handler treats it as an
// aligned cuboid: without them a ball or a tic-tac end coming at the middle of one of its faces
// would meet none of its edges and pass through it.
bool FacesOf(const bzShape *shape, Faces *out)
{
    out->hull = bzHull{};
    if (IsBox(shape))
    {
        const bzBox *b = bz_Shape_Bounds(shape);
        for (int32_t axis = 0; axis < 3; axis++)
        {
            bzPlane &hi = out->box[axis], &lo = out->box[axis + 3];
            hi.n = V(0.0f, 0.0f, 0.0f);
            lo.n = V(0.0f, 0.0f, 0.0f);
            hi.n.v[axis] = 1.0f;
            hi.d = b->max.v[axis];
            lo.n.v[axis] = -1.0f;
            lo.d = -b->min.v[axis];
        }
        out->hull.faceCount = 6;
        out->hull.planes = out->box;
        return true;
    }
    if (shape->kind == BZ_SHAPE_POLYHEDRON || shape->kind == BZ_SHAPE_POLYGON ||
        shape->kind == BZ_SHAPE_ROUNDED_POLYHEDRON)
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        if (!hull->planes || hull->faceCount < 1)
            return false;
        out->hull = *hull;
        return true;
    }
    return false;
}

bool FootInside(const bzHull &hull, const bzV3 &foot, int32_t skip)
{
    for (int32_t j = 0; j < hull.faceCount; j++)
        if (j != skip && Dot(hull.planes[j].n, foot) - hull.planes[j].d > kFaceSlack)
            return false;
    return true;
}

int32_t Deepest(const bzHull &hull, const bzV3 &p, float *distance)
{
    int32_t best = -1;
    float d = -3.4e38f;
    for (int32_t j = 0; j < hull.faceCount; j++)
    {
        const float e = Dot(hull.planes[j].n, p) - hull.planes[j].d;
        if (e > d)
        {
            d = e;
            best = j;
        }
    }
    *distance = d;
    return best;
}

// A ball's touch on a face: its time, the face's outward normal and the touched point on the
// face grown by the shape's rounding, in the face body's frame.
struct FaceTouch
{
    float time;
    bzV3 normal;
    bzV3 hit;
};

// A ball of radius ballRadius + rounding whose centre moves from c0 to c1 through the frame of
// body `fixed` against the faces of its shape (grown by its rounding). -1 when the centre starts
// inside the shape, 1 with the touch written, else 0.
// This is the face entry of bz_SegmentAgainstRoundedHull with its edge flag clear (the planes
// shifted out by the radius, the touch kept only where its foot lies on the face; the edges and
// corners are the edge tests' to meet), answering a ball that starts inside as well: with the
// edge flag clear that test gives 0 for such a ball, and the handlers must mark the bodies
// inside; with it set, the test would answer edge touches that the face handlers have no use for.
int32_t BallOnFaces(int32_t fixed, const bzV3 &c0, const bzV3 &c1, float ballRadius, float rounding,
                    FaceTouch *out)
{
    const bzPhysCollPair &s = bz_PhysColl_Pair();
    Faces faces;
    if (!FacesOf(s.shape[fixed], &faces))
        return 0;
    const bzHull &hull = faces.hull;
    const float r = ballRadius + rounding;
    const float tol = bzCollisionTolerance;
    bzV3 hit;
    float t = 2.0f;
    const int32_t code = bz_Segment_Hull(&c0, &c1, &hull, r, &hit, &t);
    bzV3 foot;
    // An entry at time at most 1 is a touch. One exactly at the end of the step is the touch
    // found at the end of the step, with its time 1.05: the time 1.0 is the key of shapes
    // resting on each other at the start of the step (points at the start, the pair marked
    // resting), which this touch is not; at t = 1 the normal is the end frame's either way.
    if (code > 0 && t <= 1.0f)
    {
        const bzPlane &plane = hull.planes[code - 1];
        foot = AddScaled(hit, plane.n, -r);
        if (!FootInside(hull, foot, code - 1))
            return 0;
        out->time = t < 1.0f ? t : BZ_PAIR_TIME_END_TOUCH;
        out->normal = plane.n;
    }
    else if (code < 0)
    {
        float depth;
        const int32_t k = Deepest(hull, c0, &depth);
        if (k < 0)
            return 0;
        if (depth < 0.0f)
            return -1;
        // A centre that starts in the shell, within the tolerance inside the grown face, is a
        // touch at the start of the step (time 0). The face tests give such a ball nothing (the
        // swept sphere-against-face test answers "already touching", the rounded hull test with
        // its edge flag clear 0), but a ball at rest on a face lies just there: the solver holds
        // it within the tolerance of the face, as the end touch (1.05) leaves it. Without this
        // touch it would get no face contact in the next step, sink into the shape and fall
        // through it (a ball set down on a box ends up on the floor beneath the box); balls at
        // rest on each other get their touch at time 0 the same way (BallOnBall).
        const bzPlane &plane = hull.planes[k];
        foot = AddScaled(c0, plane.n, -depth);
        if (depth < r - tol || !FootInside(hull, foot, k))
            return 0;
        out->time = 0.0f;
        out->normal = plane.n;
    }
    else if (code == 0)
    {
        float depth;
        const int32_t k = Deepest(hull, c1, &depth);
        if (k < 0 || depth < r - tol || depth > r + tol)
            return 0;
        const bzPlane &plane = hull.planes[k];
        foot = AddScaled(c1, plane.n, -depth);
        if (!FootInside(hull, foot, k))
            return 0;
        out->time = BZ_PAIR_TIME_END_TOUCH;
        out->normal = plane.n;
    }
    else
        return 0;
    out->hit = AddScaled(foot, out->normal, rounding);
    return 1;
}

// A ball moving through the frame of body `fixed` against one edge a-b of its shape.
void BallOnEdge(int32_t fixed, const bzV3 &a, const bzV3 &b, const bzV3 &c0, const bzV3 &c1,
                float ballRadius, float rounding, const bzV3 &movingOwn, uint32_t tag)
{
    bzSphereShape ball{};
    ball.kind = BZ_SHAPE_SPHERE;
    ball.radius = ballRadius + rounding;
    ball.radiusSquared = ball.radius * ball.radius;
    float time = 100.0f;
    bzV3 point, normal;
    bz_SweptPointEdgeRadius(&a, &b, &c0, &c1, &ball, &time, &point, &normal, 0, 0);
    if (!(time <= 1.0f))
        return;
    bzPairTouch touch;
    touch.time = time < 1.0f ? time : BZ_PAIR_TIME_END_TOUCH;
    touch.fixedParam = 0.0f;
    touch.movingParam = 0.0f;
    touch.normal = Scale(normal, -1.0f);
    bz_PhysColl_AddTouch(fixed, touch, point, rounding, movingOwn, ballRadius, tag);
}

// The ball against every edge of the fixed shape whose ends' outcodes share no bit.
void BallOnEdges(int32_t fixed, const bzV3 &c0, const bzV3 &c1, float ballRadius, float rounding,
                 const bzV3 &movingOwn, uint32_t tag)
{
    const bzPhysCollPair &s = bz_PhysColl_Pair();
    const bzShape *shape = s.shape[fixed];
    int32_t count = 0;
    const bzHullEdge *edges = bz_PhysColl_Edges(shape, &count);
    const int32_t vertices = VertexCount(shape);
    for (int32_t i = 0; edges && i < count; i++)
    {
        const bzHullEdge &e = edges[i];
        if (e.a >= vertices || e.b >= vertices || (s.codes[fixed][e.a] & s.codes[fixed][e.b]))
            continue;
        BallOnEdge(fixed, bz_PhysColl_OwnPoint(shape, e.a), bz_PhysColl_OwnPoint(shape, e.b), c0,
                   c1, ballRadius, rounding, movingOwn, tag);
    }
}

// The sphere of body 0 against the convex shape of body 1 (rounded by its rounding radius).
void SphereConvex(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const float rs = Radius(s.shape[0]);
    const float rounding = bz_PhysColl_Rounding(s.shape[1]);
    if (!bz_PhysColl_ClipPoints(p1, 1, p2, n2, s.codes[0], s.codes[1], rs, rounding))
        return;
    const bzV3 own = bz_PhysColl_OwnPoint(s.shape[0], 0);
    if (rounding > 0.0f)
    {
        bz_PhysColl_RoundedPointsOnFaces(0, p1, 1, rs, rounding);
        bz_PhysColl_SphereRoundedEdges(1, p1[0].start, p1[0].end, rs, own);
        return;
    }
    FaceTouch face;
    if (BallOnFaces(1, p1[0].start, p1[0].end, rs, 0.0f, &face) > 0)
    {
        // A touch found only at the end of the step is held along the face's normal at the
        // start: the rows push the bodies as they are now, and the face body's turn over the
        // trial step (which the solve may undo) must not tilt the push. The contact takes its
        // normal through the end frame at this time, so it is given as the start normal there.
        if (face.time > 1.0f)
        {
            const bzV3 w = Direction(&s.start[1], face.normal);
            const bzM34 &e = s.end[1];
            face.normal = V(Dot(w, e.row[0]), Dot(w, e.row[1]), Dot(w, e.row[2]));
        }
        bz_PhysColl_AddSphereFaceContact(1, face.normal, face.time, face.hit, own, rs);
    }
    BallOnEdges(1, p1[0].start, p1[0].end, rs, 0.0f, own, BZ_PHYS_CONTACT_SPHERE_POLYHEDRON);
}

// The moving axis of body 0's tic-tac in body 1's frame.
struct MovingAxis
{
    bzV3 a, v, e, w;
};

MovingAxis AxisOf(const bzPhysShapePoint *ends)
{
    MovingAxis m;
    m.a = ends[0].start;
    m.v = Sub(ends[0].end, ends[0].start);
    m.e = Sub(ends[1].start, ends[0].start);
    m.w = Sub(Sub(ends[1].end, ends[0].end), m.e);
    return m;
}

// A touch of sphere-against-cylinder's row: the sphere (moving) met the axis x0 + u axis.
void AddCylinderRow(int32_t fixed, const bzCollisionContact &row, const bzV3 &c0, const bzV3 &c1,
                    const bzV3 &x0, const bzV3 &axis, float axisRadius, const bzV3 &movingOwn,
                    float ballRadius)
{
    const float t = row.key < 1.0f ? row.key : 1.0f;
    const bzV3 centre = AddScaled(c0, Sub(c1, c0), t);
    const float aa = LengthSq(axis);
    float u = aa > 0.0f ? Dot(Sub(centre, x0), axis) / aa : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    bzPairTouch touch;
    touch.time = row.key < 1.0f ? row.key : BZ_PAIR_TIME_END_TOUCH;
    touch.fixedParam = u;
    touch.movingParam = 0.0f;
    // The direction from the axis to the centre at the touch (the test's own normal is a blend
    // of the directions at the start and the end of the step).
    const bzV3 onAxis = AddScaled(x0, axis, u);
    const bzV3 across = Sub(centre, onAxis);
    const float l2 = LengthSq(across);
    touch.normal = l2 > 0.0f ? Scale(across, 1.0f / std::sqrt(l2)) : row.normal;
    bz_PhysColl_AddTouch(fixed, touch, onAxis, axisRadius, movingOwn, ballRadius,
                         BZ_PHYS_CONTACT_SEGMENT);
}

// One bit for each vertex a shape may have. A single 32-bit word indexed by the vertex number
// mod 32 would make vertex k and vertex k + 32 of a larger shape one vertex: once one of them
// was tried, the other's end ball would be skipped, and a rounded shape could pass through
// another at that corner.
struct VertexMask
{
    uint32_t words[(BZ_PHYS_PAIR_SHAPE_POINTS + 31) / 32];

    void Fill(bool set)
    {
        for (uint32_t &word : words)
            word = set ? ~0u : 0u;
    }
    bool Has(int32_t vertex) const { return ((words[vertex >> 5] >> (vertex & 31)) & 1u) != 0; }
    void Set(int32_t vertex) { words[vertex >> 5] |= 1u << (vertex & 31); }
};

// A tic-tac's axis is the one edge of its side.
constexpr bzHullEdge kAxisEdge[1] = {{0, 1}};

const bzHullEdge *EdgesOf(const bzShape *shape, int32_t *count, int32_t *vertices)
{
    if (shape->kind == BZ_SHAPE_TIC_TAC)
    {
        *count = 1;
        *vertices = 2;
        return kAxisEdge;
    }
    const int32_t n = VertexCount(shape);
    *vertices = n < BZ_PHYS_PAIR_SHAPE_POINTS ? n : BZ_PHYS_PAIR_SHAPE_POINTS;
    return bz_PhysColl_Edges(shape, count);
}

// The edges of body `collected`'s shape held in its frame (radius rC) against the edges of the
// other body's shape moving through that frame (movingPoints, radius rM). Only edges whose end
// outcodes share no bit and are not both 0xFF take part.
//
// Each moving edge meets each collected edge with both radii. When their lines come within
// reach only beyond an end, the ends decide: the moving edge's end balls against the collected
// edge, the collected edge's end balls against the moving edge, and two ends that are each
// other's nearest ball to ball; the earliest touch among them makes the one contact of the two
// edges. A moving vertex's ball is tried with the first moving edge it belongs to (against every
// collected edge), a collected vertex's once for each moving edge; the masks hold a bit for
// every vertex a shape may have. With collectedVerticesDone the collected vertices are left out
// of the end tests (the caller has tried them against the moving edges).
void RoundedEdges(int32_t collected, const bzPhysShapePoint *movingPoints, float rC, float rM,
                  bool collectedVerticesDone)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if ((collected != 0 && collected != 1) || !movingPoints || !(rC >= 0.0f) || !(rM >= 0.0f) ||
        !std::isfinite(rC + rM))
        return;
    const int32_t moving = 1 - collected;
    const bzShape *cs = s.shape[collected], *ms = s.shape[moving];
    int32_t cCount = 0, mCount = 0, cVertices = 0, mVertices = 0;
    const bzHullEdge *cEdges = EdgesOf(cs, &cCount, &cVertices);
    const bzHullEdge *mEdges = EdgesOf(ms, &mCount, &mVertices);
    if (!cEdges || !mEdges)
        return;
    const uint8_t *cCodes = s.codes[collected], *mCodes = s.codes[moving];
    auto usable = [](const bzHullEdge &e, int32_t vertices, const uint8_t *codes)
    {
        if (e.a >= vertices || e.b >= vertices)
            return false;
        return !(codes[e.a] & codes[e.b]) && (codes[e.a] | codes[e.b]) != 0xFF;
    };
    const float r = rC + rM;
    const bzSweptFrames frames = FramesOf(collected);
    // The finished marks of the collected shape start again from the caller's for every outer
    // edge: a collected vertex finished against one outer edge has not yet been tried as a ball
    // against the next, and marks carried over would drop those end contacts for every outer edge
    // after the first.
    VertexMask movingDone, collectedDone;
    movingDone.Fill(false);
    for (int32_t m = 0; m < mCount; m++)
    {
        const bzHullEdge &me = mEdges[m];
        if (!usable(me, mVertices, mCodes))
            continue;
        const int32_t mEnd[2] = {me.a, me.b};
        const bzPhysShapePoint &ma = movingPoints[me.a], &mb = movingPoints[me.b];
        const bzV3 p0 = ma.start, v = Sub(ma.end, ma.start);
        const bzV3 e0 = Sub(mb.start, ma.start);
        const bzV3 w = Sub(Sub(mb.end, ma.end), e0);
        collectedDone.Fill(collectedVerticesDone);
        for (int32_t c = 0; c < cCount; c++)
        {
            const bzHullEdge &ce = cEdges[c];
            if (!usable(ce, cVertices, cCodes))
                continue;
            const int32_t cEnd[2] = {ce.a, ce.b};
            const bzV3 q = bz_PhysColl_OwnPoint(cs, ce.a);
            const bzV3 f = Sub(bz_PhysColl_OwnPoint(cs, ce.b), q);
            bzCollisionContact found{};
            const int32_t result =
                bz_SweptEdgeEdge(rC, rM, &q, &f, &p0, &v, &e0, &w, &found, &frames);
            if (result == 1)
                AddSwept(collected, found, BZ_PHYS_CONTACT_SEGMENT);
            else if (result != BZ_SWEPT_EDGES_APART)
            {
                // The ends decide: every end ball still to try against the other edge, the
                // earliest touch making the contact. Every end test and the ball test run even
                // after one touches, so that the contact is the first touch in the step rather
                // than the first in the order the ends are tried: a later end touching earlier
                // would otherwise be lost, the bodies passing into each other up to it. Each test
                // that finds none names the nearest end of the other edge (-1 the first, -2 the
                // second), 0 when the end was not tried or passes clear.
                int32_t movingNearest[2] = {0, 0}, collectedNearest[2] = {0, 0};
                float earliest = kNoLimit;
                int32_t best = -1; // 0, 1 a moving end; 2, 3 a collected end; 4, 5 two balls
                bool touched[2] = {false, false};
                bzCollisionContact rows[2], segments[2];
                for (int32_t j = 0; j < 2; j++)
                {
                    const int32_t vertex = mEnd[j];
                    if (mCodes[vertex] || movingDone.Has(vertex))
                        continue;
                    const bzPhysShapePoint &end = movingPoints[vertex];
                    rows[j] = bzCollisionContact{};
                    rows[j].key = kNoLimit;
                    const int32_t got = bz_SweptSphereAgainstCylinder(&end.start, &end.end, &q, &f,
                                                                      rM, rC, &rows[j], nullptr);
                    // A touch only at the end of the step comes after every touch within it.
                    const float time = rows[j].key < 1.0f ? rows[j].key : BZ_PAIR_TIME_END_TOUCH;
                    touched[j] = got > 0;
                    if (got > 0 && time < earliest)
                    {
                        earliest = time;
                        best = j;
                    }
                    else if (got < 0)
                        movingNearest[j] = got;
                }
                for (int32_t k = 0; k < 2; k++)
                {
                    const int32_t vertex = cEnd[k];
                    if (cCodes[vertex] || collectedDone.Has(vertex))
                        continue;
                    const bzV3 centre = bz_PhysColl_OwnPoint(cs, vertex);
                    segments[k] = bzCollisionContact{};
                    // Unlike the tic-tac pair, these edges keep the segment test's own 1.01 for a
                    // ball that only ends the step beside the moving edge, not the pair's 1.05:
                    // it sorts ahead of the other end-of-step touches in the pair's list, and so
                    // in the solve, and wins this earliest-touch choice. A rag doll slumped in a
                    // car seat rests on such touches, its torso's corner balls beside the edges of
                    // the car's boxes; with them at 1.05, ranked after the others, the torso works
                    // its way down through the car's floor.
                    // A root exactly at the end of the step takes the same 1.01.
                    const int32_t got = bz_SweptSphereSegment(rC, rM, &centre, &p0, &v, &e0, &w,
                                                              &segments[k], &frames);
                    segments[k].key =
                        bz_PhysColl_EndOfStepTime(segments[k].key, BZ_SWEPT_END_SEGMENT);
                    if (got > 0 && segments[k].key < earliest)
                    {
                        earliest = segments[k].key;
                        best = 2 + k;
                    }
                    else if (got < 0)
                        collectedNearest[k] = got;
                }
                // Two ends nearest to each other meet as balls.
                bzV3 ballNormal[2];
                for (int32_t k = 0; k < 2; k++)
                {
                    const int32_t jj = -1 - collectedNearest[k];
                    if (jj < 0 || jj > 1 || movingNearest[jj] != -1 - k)
                        continue;
                    const bzPhysShapePoint &end = movingPoints[mEnd[jj]];
                    float time = kNoLimit;
                    if (BallOnBall(end.start, end.end, bz_PhysColl_OwnPoint(cs, cEnd[k]), r, &time,
                                   &ballNormal[k]) &&
                        time < earliest)
                    {
                        earliest = time;
                        best = 4 + k;
                    }
                }
                if (best >= 4)
                {
                    const int32_t k = best - 4, jj = -1 - collectedNearest[k];
                    bz_PhysColl_AddRadiusContact(
                        collected, ballNormal[k], bz_PhysColl_OwnPoint(cs, cEnd[k]),
                        bz_PhysColl_OwnPoint(ms, mEnd[jj]), earliest, rC, rM);
                }
                else if (best >= 2)
                    AddSwept(collected, segments[best - 2], BZ_PHYS_CONTACT_SEGMENT);
                else if (best >= 0)
                {
                    // A tic-tac's two end balls (the collected vertices tried by the caller, so
                    // no collected end and no ball pair can be nearer) each add their touch: a
                    // tic-tac lying along an edge is held there at both ends, not pivoting about
                    // one. Between rounded edges the earliest end touch stays the one contact.
                    for (int32_t j = 0; j < 2; j++)
                    {
                        if (j != best && !(collectedVerticesDone && touched[j]))
                            continue;
                        const bzPhysShapePoint &end = movingPoints[mEnd[j]];
                        AddCylinderRow(collected, rows[j], end.start, end.end, q, f, rC,
                                       bz_PhysColl_OwnPoint(ms, mEnd[j]), rM);
                    }
                }
            }
            collectedDone.Set(ce.a);
            collectedDone.Set(ce.b);
        }
        movingDone.Set(me.a);
        movingDone.Set(me.b);
    }
}

// The tic-tac of body 0 against the convex shape of body 1: its end balls against the shape's
// faces, then its axis against the shape's edges and vertices. A rounded shape meets the axis
// by the rounded edge tests; a plain one has its vertices tried against the moving axis first
// (the axis grown by the tolerance over the step), then its edges against the axis and the end
// balls.
void TicTacConvex(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const bzShape *tictac = s.shape[0];
    const bzShape *convex = s.shape[1];
    const float rt = Radius(tictac);
    const float rounding = bz_PhysColl_Rounding(convex);
    if (!bz_PhysColl_ClipPoints(p1, 2, p2, n2, s.codes[0], s.codes[1], rt, rounding))
        return;
    if (convex->kind == BZ_SHAPE_ROUNDED_POLYHEDRON)
    {
        bz_PhysColl_RoundedPointsOnFaces(0, p1, 2, rt, rounding);
        bz_PhysColl_RoundedTicTac(p1, rt, rounding);
        return;
    }
    for (int32_t k = 0; k < 2; k++)
    {
        FaceTouch face;
        const int32_t got =
            s.codes[0][k] ? 0 : BallOnFaces(1, p1[k].start, p1[k].end, rt, 0.0f, &face);
        if (got < 0)
            bz_PhysColl_MarkInside(0);
        else if (got > 0)
            bz_PhysColl_AddSphereFaceContact(1, face.normal, face.time, face.hit,
                                             bz_PhysColl_OwnPoint(tictac, k), rt);
    }
    // The vertices against the axis moving through the shape's frame; the contacts go straight
    // into the pair's list.
    const MovingAxis axis = AxisOf(p1);
    int32_t vertices = VertexCount(convex);
    vertices = vertices < BZ_PHYS_PAIR_SHAPE_POINTS ? vertices : BZ_PHYS_PAIR_SHAPE_POINTS;
    bzV3 own[BZ_PHYS_PAIR_SHAPE_POINTS];
    for (int32_t i = 0; i < vertices; i++)
        own[i] = bz_PhysColl_OwnPoint(convex, i);
    const bzSweptFrames frames = FramesOf(1);
    bzSweptInsertTarget target{s.body[1], s.body[0], s.out};
    s.count = bz_SweptPointsTicTac(0.0f, rt, own, s.codes[1], vertices, &axis.a, &axis.v, &axis.e,
                                   &axis.w, &frames, PairSweptSink, &target, s.count);
    // The edges against the axis; where the lines meet only beyond an end, the end balls are
    // swept against the edge held in the shape's frame (bz_SweptSphereAgainstCylinder). That is
    // the touch bz_SweptSphereAgainstLine finds with the edge moving against a ball held still,
    // and it also holds a ball that ends the step resting on the edge (1.05), which the line
    // test never reports; each end ball that touches the edge adds its contact.
    RoundedEdges(1, p1, 0.0f, rt, true);
}

} // namespace

void bz_PhysColl_RoundedRounded(int32_t collected, const bzPhysShapePoint *movingPoints, float r1,
                                float r2)
{
    RoundedEdges(collected, movingPoints, r1, r2, false);
}

// Each point of body `own`'s shape as a ball of its radius against the other shape's faces.
void bz_PhysColl_RoundedPointsOnFaces(int32_t own, const bzPhysShapePoint *points, int32_t count,
                                      float ownRadius, float otherRadius)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if ((own != 0 && own != 1) || !(ownRadius >= 0.0f) || !(otherRadius >= 0.0f))
        return;
    const int32_t other = 1 - own;
    count = count < BZ_PHYS_PAIR_SHAPE_POINTS ? count : BZ_PHYS_PAIR_SHAPE_POINTS;
    for (int32_t i = 0; i < count; i++)
    {
        if (s.codes[own][i])
            continue;
        FaceTouch face;
        const int32_t got =
            BallOnFaces(other, points[i].start, points[i].end, ownRadius, otherRadius, &face);
        if (got > 0)
        {
            bzPairTouch touch;
            touch.time = face.time;
            touch.fixedParam = 0.0f;
            touch.movingParam = 0.0f;
            touch.normal = face.normal;
            bz_PhysColl_AddTouch(other, touch, face.hit, 0.0f,
                                 bz_PhysColl_OwnPoint(s.shape[own], i), ownRadius,
                                 BZ_PHYS_CONTACT_VERTEX_FACE);
        }
        // A point that starts inside marks a body inside and goes on to the next point. Its
        // outcode stays as the clip left it: its edges still meet the other shape's edges, for
        // the swept edge and end-ball tests find no touch for features that start within reach
        // of each other, while the parts of those edges outside the other shape may yet strike
        // its edges during the step.
        else if (got < 0 && !s.resting)
            bz_PhysColl_MarkInside(own);
    }
}

void bz_PhysColl_RoundedPointsOnBox(int32_t own, const bzPhysShapePoint *points, int32_t count,
                                    float radius)
{
    const bzPhysCollPair &s = bz_PhysColl_Pair();
    if ((own != 0 && own != 1) || !IsBox(s.shape[1 - own]))
        return;
    bz_PhysColl_RoundedPointsOnFaces(own, points, count, radius, 0.0f);
}

void bz_PhysColl_SphereRoundedEdges(int32_t rounded, const bzV3 &c0, const bzV3 &c1, float radius,
                                    const bzV3 &own)
{
    const bzPhysCollPair &s = bz_PhysColl_Pair();
    if ((rounded != 0 && rounded != 1) || !(radius >= 0.0f))
        return;
    const bzShape *shape = s.shape[rounded];
    const float rounding = bz_PhysColl_Rounding(shape);
    int32_t count = 0;
    const bzHullEdge *edges = bz_PhysColl_Edges(shape, &count);
    const int32_t vertices = VertexCount(shape);
    // The end balls already tried: every edge of a corner may name it.
    uint32_t tried[(BZ_PHYS_PAIR_SHAPE_POINTS + 31) / 32] = {};
    for (int32_t i = 0; edges && i < count; i++)
    {
        const bzHullEdge &e = edges[i];
        if (e.a >= vertices || e.b >= vertices || e.a >= BZ_PHYS_PAIR_SHAPE_POINTS ||
            e.b >= BZ_PHYS_PAIR_SHAPE_POINTS || (s.codes[rounded][e.a] & s.codes[rounded][e.b]))
            continue;
        const bzV3 a = bz_PhysColl_OwnPoint(shape, e.a), b = bz_PhysColl_OwnPoint(shape, e.b);
        const bzV3 axis = Sub(b, a);
        bzCollisionContact row{};
        row.key = 2.0f;
        const int32_t result =
            bz_SweptSphereAgainstCylinder(&c0, &c1, &a, &axis, radius, rounding, &row, nullptr);
        if (result > 0)
        {
            AddCylinderRow(rounded, row, c0, c1, a, axis, rounding, own, radius);
            continue;
        }
        if (result == 0)
            continue;
        // Beyond an end: the ball at that end's vertex, once.
        const int32_t vertex = result == BZ_CYLINDER_PAST_END ? e.b : e.a;
        const uint32_t bit = 1u << (vertex & 31);
        if (tried[vertex >> 5] & bit)
            continue;
        tried[vertex >> 5] |= bit;
        const bzV3 &end = result == BZ_CYLINDER_PAST_END ? b : a;
        float time = 0.0f;
        bzV3 normal;
        if (BallOnBall(c0, c1, end, radius + rounding, &time, &normal))
            bz_PhysColl_AddRadiusContact(rounded, normal, end, own, time, rounding, radius);
    }
}

void bz_PhysColl_RoundedTicTac(const bzPhysShapePoint *ends, float radius, float rounding)
{
    // The tic-tac's axis is the one moving edge, the other shape's edges stay in its frame.
    RoundedEdges(1, ends, rounding, radius, false);
}

void bz_PhysColl_SphereSphere(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t,
                              int32_t)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const float r1 = Radius(s.shape[0]), r2 = Radius(s.shape[1]);
    if (!bz_PhysColl_ClipPoints(p1, 1, p2, 1, s.codes[0], s.codes[1], r1, r2))
        return;
    bz_PhysColl_SphereSphereTouch(p2[0], bz_PhysColl_OwnPoint(s.shape[0], 0),
                                  bz_PhysColl_OwnPoint(s.shape[1], 0), r1, r2);
}

void bz_PhysColl_SphereSphereTouch(const bzPhysShapePoint &p2, const bzV3 &c1, const bzV3 &c2,
                                   float r1, float r2)
{
    float time = 0.0f;
    bzV3 normal;
    if (BallOnBall(p2.start, p2.end, c1, r1 + r2, &time, &normal))
    {
        bz_PhysColl_AddRadiusContact(0, normal, c1, c2, time, r1, r2);
        return;
    }
    // Balls that start the step inside each other find no entry in the sweep. While they do not
    // end it apart, they touch at the start along the line of their centres, so the contact
    // holds them instead of letting one pass on through the other.
    const float reach = r1 + r2;
    const bzV3 apart = Sub(p2.start, c1);
    const float g0 = LengthSq(apart);
    const float g1 = LengthSq(Sub(p2.end, c1));
    const float touching = reach + bzCollisionTolerance;
    if (g0 < reach * reach && g0 > 0.0f && g1 <= touching * touching)
        bz_PhysColl_AddRadiusContact(0, Scale(apart, -1.0f / std::sqrt(g0)), c1, c2, 0.0f, r1, r2);
}

void bz_PhysColl_TicTacSphere(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t,
                              int32_t)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const auto *tictac = static_cast<const bzTicTacShape *>(s.shape[0]);
    const float rt = tictac->radius, rs = Radius(s.shape[1]);
    if (!bz_PhysColl_ClipPoints(p1, 2, p2, 1, s.codes[0], s.codes[1], rt, rs))
        return;
    const bzV3 x0 = tictac->segmentStart;
    const bzV3 axis = Sub(tictac->segmentEnd, x0);
    const bzV3 own = bz_PhysColl_OwnPoint(s.shape[1], 0);
    bzCollisionContact row{};
    row.key = 2.0f;
    const int32_t result =
        bz_SweptSphereAgainstCylinder(&p2[0].start, &p2[0].end, &x0, &axis, rs, rt, &row, nullptr);
    if (result > 0)
    {
        AddCylinderRow(0, row, p2[0].start, p2[0].end, x0, axis, rt, own, rs);
        return;
    }
    if (result == 0)
        return;
    const bzV3 end = result == BZ_CYLINDER_PAST_END ? tictac->segmentEnd : x0;
    float time = 0.0f;
    bzV3 normal;
    if (BallOnBall(p2[0].start, p2[0].end, end, rt + rs, &time, &normal))
        bz_PhysColl_AddRadiusContact(0, normal, end, own, time, rt, rs);
}

void bz_PhysColl_SphereTicTac(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                              int32_t n2)
{
    SwapBodies();
    bz_PhysColl_TicTacSphere(p2, p1, n2, n1);
    SwapBodies();
}

void bz_PhysColl_SpherePolyhedron(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t,
                                  int32_t n2)
{
    SphereConvex(p1, p2, n2);
}

void bz_PhysColl_PolyhedronSphere(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2,
                                  int32_t n1, int32_t)
{
    SwapBodies();
    SphereConvex(p2, p1, n1);
    SwapBodies();
}

void bz_PhysColl_TicTacPolyhedron(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t,
                                  int32_t n2)
{
    TicTacConvex(p1, p2, n2);
}

void bz_PhysColl_PolyhedronTicTac(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2,
                                  int32_t n1, int32_t)
{
    SwapBodies();
    TicTacConvex(p2, p1, n1);
    SwapBodies();
}

void bz_PhysColl_TicTacTicTac(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t,
                              int32_t)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const auto *a = static_cast<const bzTicTacShape *>(s.shape[0]);
    const auto *b = static_cast<const bzTicTacShape *>(s.shape[1]);
    const float ra = a->radius, rb = b->radius, r = ra + rb;
    if (!bz_PhysColl_ClipPoints(p1, 2, p2, 2, s.codes[0], s.codes[1], ra, rb))
        return;
    // A tic-tac's second end takes part in the end tests below only when its shape's end flag
    // is 0 or both bodies have the same parent; two bodies without a parent count as sharing
    // one. The first end always takes part.
    const bool sameParent = s.body[0]->parent == s.body[1]->parent;
    const bool endOfA[2] = {true, sameParent || a->endFlag == 0};
    const bool endOfB[2] = {true, sameParent || b->endFlag == 0};
    // In A's frame: A's axis fixed, B's moving.
    const bzV3 q = a->segmentStart, f = Sub(a->segmentEnd, q);
    const MovingAxis axis = AxisOf(p2);
    const bzSweptFrames frames = FramesOf(0);
    bzCollisionContact found{};
    const int32_t result =
        bz_SweptEdgeEdge(ra, rb, &q, &f, &axis.a, &axis.v, &axis.e, &axis.w, &found, &frames);
    if (result == 1)
    {
        AddSwept(0, found, BZ_PHYS_CONTACT_SEGMENT);
        return;
    }
    // Axes that never come within reach of each other keep their ends apart too. Otherwise an
    // end is nearest: B's ends against A's cylinder, then A's ends against B's axis.
    if (result == BZ_SWEPT_EDGES_APART)
        return;
    int32_t nearestOfB[2] = {0, 0}, nearestOfA[2] = {0, 0};
    for (int32_t j = 0; j < 2; j++)
    {
        if (s.codes[1][j] || !endOfB[j])
            continue;
        bzCollisionContact row{};
        row.key = 2.0f;
        const int32_t got =
            bz_SweptSphereAgainstCylinder(&p2[j].start, &p2[j].end, &q, &f, rb, ra, &row, nullptr);
        if (got > 0)
            AddCylinderRow(0, row, p2[j].start, p2[j].end, q, f, ra, bz_PhysColl_OwnPoint(b, j),
                           rb);
        else
            nearestOfB[j] = got;
    }
    for (int32_t k = 0; k < 2; k++)
    {
        if (s.codes[0][k] || !endOfA[k])
            continue;
        const bzV3 centre = bz_PhysColl_OwnPoint(a, k);
        bzCollisionContact segment{};
        const int32_t got =
            BallOnSegment(ra, rb, centre, axis.a, axis.v, axis.e, axis.w, &segment, frames);
        if (got > 0)
            AddSwept(0, segment, BZ_PHYS_CONTACT_SEGMENT);
        else
            nearestOfA[k] = got;
    }
    for (int32_t k = 0; k < 2; k++)
    {
        const int32_t j = -1 - nearestOfA[k];
        if (j < 0 || j > 1 || !endOfB[j] || nearestOfB[j] == -1 - (1 - k))
            continue;
        const bzV3 centre = bz_PhysColl_OwnPoint(a, k);
        float time = 0.0f;
        bzV3 normal;
        if (BallOnBall(p2[j].start, p2[j].end, centre, r, &time, &normal))
            bz_PhysColl_AddRadiusContact(0, normal, centre, bz_PhysColl_OwnPoint(b, j), time, ra,
                                         rb);
    }
}

void bz_PhysColl_RoundedPolyhedron(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2,
                                   int32_t n1, int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const float r1 = bz_PhysColl_Rounding(s.shape[0]), r2 = bz_PhysColl_Rounding(s.shape[1]);
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], r1, r2))
        return;
    bz_PhysColl_RestingFaces(p1, p2, n1, n2, r1, r2);
    bz_PhysColl_RoundedPointsOnFaces(0, p1, n1, r1, r2);
    bz_PhysColl_RoundedRounded(0, p2, r1, r2);
    bz_PhysColl_RoundedPointsOnFaces(1, p2, n2, r2, r1);
}

void bz_PhysColl_RoundedBox(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                            int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const float r1 = bz_PhysColl_Rounding(s.shape[0]), r2 = bz_PhysColl_Rounding(s.shape[1]);
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], r1, r2))
        return;
    bz_PhysColl_RestingFaces(p1, p2, n1, n2, r1, r2);
    // The rounded shape's vertices against the box, the box's corners against the rounded
    // shape's grown faces, then the edges.
    const int32_t rounded = IsBox(s.shape[0]) ? 1 : 0;
    const bzPhysShapePoint *roundedPoints = rounded ? p2 : p1, *boxPoints = rounded ? p1 : p2;
    const float r = rounded ? r2 : r1;
    bz_PhysColl_RoundedPointsOnBox(rounded, roundedPoints, rounded ? n2 : n1, r);
    bz_PhysColl_RoundedPointsOnFaces(1 - rounded, boxPoints, rounded ? n1 : n2, 0.0f, r);
    // The edge tests run once, body 1's edges collected against body 2's: each pair of edges
    // meets once either way, and the end balls of both edges are tried within that one pass, so
    // a second pass the other way would find the same touches and add each contact twice.
    bz_PhysColl_RoundedRounded(0, p2, r1, r2);
}

void bz_PhysColl_RoundedSphere(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                               int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (s.shape[0]->kind == BZ_SHAPE_SPHERE)
    {
        SphereConvex(p1, p2, n2);
        return;
    }
    SwapBodies();
    SphereConvex(p2, p1, n1);
    SwapBodies();
}

void bz_PhysColl_TicTacRounded(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                               int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (s.shape[0]->kind == BZ_SHAPE_TIC_TAC)
    {
        TicTacConvex(p1, p2, n2);
        return;
    }
    SwapBodies();
    TicTacConvex(p2, p1, n1);
    SwapBodies();
}

int32_t bz_PhysColl_TicTacTouchesEdges(const bzV3 *endA, const bzV3 *endB, float radius,
                                       const bzShape *other, const bzHullEdge *edges,
                                       int32_t edgeCount, const bzV3 *vertices, int32_t vertexCount)
{
    const float r2 = radius * radius;
    if (other->kind == BZ_SHAPE_ALIGNED_CUBOID || other->kind == BZ_SHAPE_POLYHEDRON)
        for (const bzV3 *end : {endA, endB})
        {
            bzV3 closest;
            if (other->kind == BZ_SHAPE_ALIGNED_CUBOID
                    ? bz_Sphere_AlignedBox(end, bz_Shape_Bounds(other), r2, &closest) != 0
                    : SphereRoundedPolyhedronTouch(end, 0.0f, radius, other, nullptr) != 0)
                return 1;
        }
    const bzV3 axis = Sub(*endB, *endA);
    for (int32_t i = 0; edges && vertices && i < edgeCount; i++)
    {
        const bzHullEdge &e = edges[i];
        if (e.a >= vertexCount || e.b >= vertexCount)
            continue;
        const bzV3 a = vertices[e.a];
        const bzV3 edge = Sub(vertices[e.b], a);
        const bzV3 c = Cross(axis, edge);
        const float cc = LengthSq(c);
        const float ee = LengthSq(edge);
        if (cc < 1e-6f || !(ee > 0.0f))
            continue;
        const float across = Dot(Sub(a, *endA), c);
        if (across * across > r2 * cc)
            continue;
        // |(endA + u axis - a) x edge|^2 <= r^2 |edge|^2: a quadratic in u.
        const bzV3 w0 = Cross(Sub(*endA, a), edge), w1 = Cross(axis, edge);
        const float qa = LengthSq(w1), qb = 2.0f * Dot(w0, w1), qc = LengthSq(w0) - r2 * ee;
        const float disc = qb * qb - 4.0f * qa * qc;
        if (disc < 0.0f || !(qa > 0.0f))
            continue;
        const float root = std::sqrt(disc);
        float u0 = (-qb - root) / (2.0f * qa), u1 = (-qb + root) / (2.0f * qa);
        u0 = u0 < 0.0f ? 0.0f : u0;
        u1 = u1 > 1.0f ? 1.0f : u1;
        if (u0 > u1)
            continue;
        for (const float u : {u0, u1})
        {
            const float s = Dot(Sub(AddScaled(*endA, axis, u), a), edge) / ee;
            if (s >= 0.0f && s <= 1.0f)
                return 1;
        }
    }
    return 0;
}
