// Pair handlers of two polyhedral shapes: vertices swept onto faces and edges swept across
// edges; and the handlers of the null and unsupported cells.
#include "collision/CollisionTolerance.h"
#include "collision/KindDispatch.h"
#include "collision/PairMaths.h"
#include "collision/PointPrimitives.h"
#include "core/Error.h"
#include "physics/body/Body.h"
#include "physics/contacts/PairHandlers.h"

#include <bit>

using namespace bzPairMaths;

namespace
{
constexpr float kNoLimit = 2.0f;

void Report(const char *text)
{
    bzgErrorFile = "bz_PhysObjectColl";
    bzgErrorLine = 0;
    bz_ReportError("Physics", "%s", text);
}

bool Valid(const bzHullEdge &e, int32_t count)
{
    return e.a < count && e.b < count;
}

bool IsBox(const bzShape *shape)
{
    return shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID;
}
} // namespace

void bz_PhysColl_PairNull(const bzPhysShapePoint *, const bzPhysShapePoint *, int32_t, int32_t)
{
    Report("Null form");
}

void bz_PhysColl_PairUnsupported(const bzPhysShapePoint *, const bzPhysShapePoint *, int32_t,
                                 int32_t)
{
    Report("Unsupported form");
}

void bz_PhysColl_OverlapUnsupported(const bzPhysShapePoint *, const bzPhysShapePoint *, int32_t,
                                    int32_t)
{
    Report("Unsupported form");
}

void bz_PhysColl_OverlapNone(const bzPhysShapePoint *, const bzPhysShapePoint *, int32_t, int32_t)
{
}

void bz_PhysColl_VerticesOnFaces(int32_t own, const bzPhysShapePoint *points, int32_t count)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const int32_t other = 1 - own;
    // One point whose outcode leaves it in: marked inside, or its touch on the other's faces.
    auto vertex = [&](int32_t i) __attribute__((always_inline))
    {
        float t = 2.0f, mark = 0.0f;
        bzV3 hit = V(0.0f, 0.0f, 0.0f), n = V(0.0f, 0.0f, 0.0f);
        const int32_t result = bz_PointAgainstShape_ByKind(s.shape[other], &points[i].start,
                                                           &points[i].end, &t, &hit, &n, &mark);
        if (result == 0)
            return;
        if (result < 0)
        {
            s.codes[own][i] = 0xFF;
            if (!s.resting)
                bz_PhysColl_MarkInside(own);
            return;
        }
        t = result & BZ_NEAR_SURFACE ? BZ_PAIR_TIME_END_TOUCH : bz_PhysColl_EndOfStepTime(t);
        const bzV3 world = Scale(bz_PhysColl_NormalToWorld(other, n, t), -1.0f);
        bz_PhysColl_Add(own, world, t, bz_PhysColl_OwnPoint(s.shape[own], i), hit,
                        BZ_PHYS_CONTACT_VERTEX_FACE);
    };
    // A box's eight points whose codes are 0 come as bits, in order (a point's test changes no
    // other point's code).
    if (count == 8)
    {
        for (uint32_t bits = bz_PhysColl_ZeroCodes(s.codes[own]); bits; bits &= bits - 1)
            vertex(std::countr_zero(bits));
        return;
    }
    for (int32_t i = 0; i < count; i++)
        if (!s.codes[own][i])
            vertex(i);
}

void bz_PhysColl_EdgesOnEdges(int32_t collected, const bzPhysShapePoint *p1,
                              const bzPhysShapePoint *p2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const int32_t moving = 1 - collected;
    const bzShape *fixedShape = s.shape[collected];
    const bzShape *movingShape = s.shape[moving];
    const bzPhysShapePoint *movingPoints = moving == 0 ? p1 : p2;
    const bzPhysShapePoint *fixedPoints = collected == 0 ? p1 : p2;
    const uint8_t *fixedCodes = s.codes[collected];
    const uint8_t *movingCodes = s.codes[moving];
    int32_t fixedCount = 0, movingCount = 0;
    const bzHullEdge *fixedEdges = bz_PhysColl_Edges(fixedShape, &fixedCount);
    const bzHullEdge *movingEdges = bz_PhysColl_Edges(movingShape, &movingCount);
    if (!fixedEdges || !movingEdges)
        return;
    int32_t fixedVertices = 0, movingVertices = 0;
    if (fixedShape->kind == BZ_SHAPE_ALIGNED_CUBOID ||
        fixedShape->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
        fixedVertices = 8;
    else
        fixedVertices = bz_Shape_Hull(fixedShape)->vertexCount;
    if (movingShape->kind == BZ_SHAPE_ALIGNED_CUBOID ||
        movingShape->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
        movingVertices = 8;
    else
        movingVertices = bz_Shape_Hull(movingShape)->vertexCount;

    // A box's corners are asked for once here, not for every pair of edges.
    constexpr int32_t kCorners = 8;
    bzV3 corners[kCorners];
    const bool fewCorners = fixedVertices <= kCorners;
    if (fewCorners && (fixedShape->kind == BZ_SHAPE_ALIGNED_CUBOID ||
                       fixedShape->kind == BZ_SHAPE_CRUSHABLE_CUBOID))
    {
        // A box's corners straight from its bounds, x fastest, as bz_PhysColl_OwnPoint picks them.
        const bzBox &box = static_cast<const bzBoundedShape *>(fixedShape)->bounds;
        for (int32_t k = 0; k < kCorners; k++)
            corners[k] = V((k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                           (k & 4) ? box.max.z : box.min.z);
    }
    else if (fewCorners)
        for (int32_t k = 0; k < fixedVertices; k++)
            corners[k] = bz_PhysColl_OwnPoint(fixedShape, k);
    auto corner = [&](int32_t k)
    { return fewCorners ? corners[k] : bz_PhysColl_OwnPoint(fixedShape, k); };
    // Whether a fixed edge takes part does not depend on the moving edge: with few enough
    // edges, those that do are listed once, with their start and direction.
    constexpr int32_t kListed = 16;
    struct FixedEdge
    {
        int32_t index;
        bzV3 q, fv;
    };
    FixedEdge listed[kListed];
    int32_t listedCount = 0;
    // Whether an edge's start lies through the other box: the same for every edge it meets, so
    // asked once per edge (-1 until asked). Only for box shapes, whose segment test has no other
    // effect.
    const bool fixedIsBox = IsBox(fixedShape), movingIsBox = IsBox(movingShape);
    int8_t listedEnters[kListed];
    const bool listFixed = fixedCount <= kListed;
    // The box kinds' fixed edge list names corners 0 to 7 only: with eight corners each of its
    // edges is valid.
    const bool fixedBoxEdges = fixedEdges == CuboidEdges && fixedVertices >= kCorners;
    const bool movingBoxEdges = movingEdges == CuboidEdges && movingVertices >= kCorners;
    auto takesPart = [&](const bzHullEdge &fe)
    {
        if (!fixedBoxEdges && !Valid(fe, fixedVertices))
            return false;
        const uint8_t fa = fixedCodes[fe.a], fb = fixedCodes[fe.b];
        return !((fa & fb) || (fa | fb) == 0xFF);
    };
    auto list = [&](int32_t f)
    {
        const bzV3 q = corner(fixedEdges[f].a);
        listedEnters[listedCount] = -1;
        listed[listedCount++] = {f, q, Sub(corner(fixedEdges[f].b), q)};
    };
    // The box list's edges that take part come as bits, in the list's order.
    if (listFixed && fixedBoxEdges)
        for (uint32_t bits = bz_PhysColl_BoxEdgesTakingPart(fixedCodes); bits; bits &= bits - 1)
            list(std::countr_zero(bits));
    else if (listFixed)
        for (int32_t f = 0; f < fixedCount; f++)
            if (takesPart(fixedEdges[f]))
                list(f);
    // The listed edges also side by side, four to a set, for a first look at each moving edge.
    bzFixedEdgeLanes lanes[kListed / 4];
    if (listFixed)
    {
        bzV3 q[kListed], fv[kListed];
        for (int32_t k = 0; k < listedCount; k++)
        {
            q[k] = listed[k].q;
            fv[k] = listed[k].fv;
        }
        for (int32_t k = listedCount; k % 4 != 0; k++)
            q[k] = fv[k] = V(0.0f, 0.0f, 0.0f);
        for (int32_t first = 0; first < listedCount; first += 4)
            lanes[first / 4] = bz_FixedEdgeLanes(q + first, fv + first);
    }
    // The edge pairs meet through the pair collision's own edge crossing (PairEdgeCrossing.h), not
    // the contact-record test bz_SweptEdgeCrossing: the same side quadratic, roots and edge
    // parameters, but taken four fixed edges at a time from the lanes above and brought into the
    // bodies' frames only for a touch. Its end touch carries the pair's end-of-step time 1.05,
    // as a vertex resting on a face does here, not the world contact's 1.0 or 1.1, so that the
    // pair's contacts sort alike whichever features met.
    //
    // Every edge pair is tested over the whole step: no limit runs from one pair to the next. A
    // limit taken from each touch and put back only when the touch is added would keep the time
    // of a touch refused below (its edges already through the other shape at the start) and
    // drop every later crossing of other edges, elsewhere on the shapes, until some touch is
    // added; which edge contacts a step keeps would then hang on the order the edges are listed
    // in, and the dropped edges could pass through each other. An added touch puts such a
    // limit back to the start value anyway.
    constexpr float limit = kNoLimit;
    // One moving edge whose end outcodes leave it in against the fixed edges.
    auto movingEdge = [&](int32_t m) __attribute__((always_inline))
    {
        const bzHullEdge &me = movingEdges[m];
        const bzPhysShapePoint &a = movingPoints[me.a], &b = movingPoints[me.b];
        const bzV3 p0 = a.start, v = Sub(a.end, a.start);
        const bzV3 e0 = Sub(b.start, a.start);
        const bzV3 w = Sub(Sub(b.end, a.end), e0);
        int8_t movingEnters = -1;
        auto enters =
            [](int8_t *known, bool keep, const bzV3 &start, const bzV3 &end, const bzShape *shape)
        {
            if (*known >= 0)
                return *known != 0;
            bzV3 hit;
            float at;
            const bool through =
                bz_SegmentEntersShape_ByKind(&start, &end, shape, &hit, &at, nullptr) != 0;
            if (keep)
                *known = through ? 1 : 0;
            return through;
        };
        // Inline in both loops, so that the moving edge's coordinates stay at hand for every
        // fixed edge.
        // crossing(touch) is the edge crossing's test of the pair.
        auto against = [&](const bzHullEdge &fe, const bzV3 &q, const bzV3 &fv, int8_t *fixedEnters,
                           auto crossing) __attribute__((always_inline))
        {
            bzPairTouch touch;
            if (!crossing(&touch))
                return;
            // Edges that already pierce the other shape at the start belong to the overlap.
            if (enters(&movingEnters, fixedIsBox, a.start, b.start, fixedShape))
                return;
            if (enters(fixedEnters, movingIsBox, fixedPoints[fe.a].start, fixedPoints[fe.b].start,
                       movingShape))
                return;
            const bzV3 ownA = bz_PhysColl_OwnPoint(movingShape, me.a);
            const bzV3 ownB = bz_PhysColl_OwnPoint(movingShape, me.b);
            const bzV3 movingOwn = AddScaled(ownA, Sub(ownB, ownA), touch.movingParam);
            bz_PhysColl_AddTouch(collected, touch, AddScaled(q, fv, touch.fixedParam), 0.0f,
                                 movingOwn, 0.0f, BZ_PHYS_CONTACT_SEGMENT);
        };
        if (listFixed)
        {
            // Only the listed edges the crossing may find a touch with, in the list's order.
            const float movingMost = bz_MovingEdgeMost(p0, v, e0, w);
            for (int32_t first = 0; first < listedCount; first += 4)
            {
                const uint32_t inSet =
                    listedCount - first >= 4 ? 0xFu : (1u << (listedCount - first)) - 1u;
                bzEdgeCandidateLanes kept;
                uint32_t bits = bz_PairEdgeCrossingCandidates(lanes[first / 4], p0, v, e0, w,
                                                              movingMost, limit, inSet, &kept);
                for (; bits; bits &= bits - 1)
                {
                    const int32_t lane = std::countr_zero(bits), k = first + lane;
                    const bzV3 &q = listed[k].q, &fv = listed[k].fv;
                    against(fixedEdges[listed[k].index], q, fv, &listedEnters[k],
                            [&](bzPairTouch *touch) {
                                return bz_PairEdgeCrossingOfCandidate(kept, lane, q, fv, p0, v, e0,
                                                                      w, limit, touch);
                            });
                }
            }
            return;
        }
        for (int32_t f = 0; f < fixedCount; f++)
        {
            const bzHullEdge &fe = fixedEdges[f];
            if (!takesPart(fe))
                continue;
            const bzV3 q = corner(fe.a), fv = Sub(corner(fe.b), q);
            int8_t unknown = -1;
            against(fe, q, fv, &unknown,
                    [&](bzPairTouch *touch)
                    { return bz_PairEdgeCrossingInline(q, fv, p0, v, e0, w, limit, touch); });
        }
    };
    if (movingBoxEdges)
    {
        for (uint32_t bits = bz_PhysColl_BoxEdgesTakingPart(movingCodes); bits; bits &= bits - 1)
            movingEdge(std::countr_zero(bits));
        return;
    }
    for (int32_t m = 0; m < movingCount; m++)
    {
        const bzHullEdge &me = movingEdges[m];
        if (!Valid(me, movingVertices))
            continue;
        const uint8_t ca = movingCodes[me.a], cb = movingCodes[me.b];
        if ((ca & cb) || (ca | cb) == 0xFF)
            continue;
        movingEdge(m);
    }
}

bool bz_PhysColl_EdgesInside(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                             int32_t n2, float faceDepth)
{
    if (!(faceDepth > bzCollisionTolerance))
        return false;
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const bzPhysShapePoint *points[2] = {p1, p2};
    const int32_t counts[2] = {n1, n2};
    for (int32_t k = 0; k < 2; k++)
    {
        int32_t edgeCount = 0;
        const bzHullEdge *edges = bz_PhysColl_Edges(s.shape[k], &edgeCount);
        auto passes = [&](const bzHullEdge &edge)
        {
            bzV3 hit;
            float at;
            return bz_SegmentEntersShape_ByKind(&points[k][edge.a].start, &points[k][edge.b].start,
                                                s.shape[1 - k], &hit, &at, nullptr) != 0;
        };
        // Ends beyond one side of the other shape, or both accounted for: no passage.
        if (edges == CuboidEdges && counts[k] >= 8)
        {
            for (uint32_t bits = bz_PhysColl_BoxEdgesTakingPart(s.codes[k]); bits; bits &= bits - 1)
                if (passes(edges[std::countr_zero(bits)]))
                    return true;
            continue;
        }
        for (int32_t e = 0; edges && e < edgeCount; e++)
        {
            const bzHullEdge &edge = edges[e];
            if (!Valid(edge, counts[k]))
                continue;
            const uint8_t ca = s.codes[k][edge.a], cb = s.codes[k][edge.b];
            if ((ca & cb) || (ca | cb) == 0xFF)
                continue;
            if (passes(edge))
                return true;
        }
    }
    return false;
}

void bz_PhysColl_PolyhedronPair(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                                int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], 0.0f, 0.0f))
        return;
    float faceDepth = 0.0f;
    bz_PhysColl_RestingFaces(p1, p2, n1, n2, 0.0f, 0.0f, &faceDepth);
    if (s.shape[1]->kind != BZ_SHAPE_WIRE_FRAME)
        bz_PhysColl_VerticesOnFaces(0, p1, n1);
    if (s.shape[0]->kind != BZ_SHAPE_WIRE_FRAME)
        bz_PhysColl_VerticesOnFaces(1, p2, n2);
    const int32_t collected = (s.count == 0 || s.out[0].body == s.body[0]) ? 0 : 1;
    bz_PhysColl_EdgesOnEdges(collected, p1, p2);
    // No corner of either inside the other, yet deeper in each other than a touch: the overlap
    // pass takes them apart, as it does shapes with a corner inside.
    if (!s.resting && bz_PhysColl_EdgesInside(p1, p2, n1, n2, faceDepth))
        bz_PhysColl_MarkInside(0);
}
