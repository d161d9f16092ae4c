// The overlap pass's handlers, which decide whether two shapes overlap at the start of the step
// and push interpenetrating polyhedra apart, and the two handler tables.
#include "collision/AxisExtents.h"
#include "collision/KindDispatch.h"
#include "collision/PairMaths.h"
#include "collision/PairIntersections.h"
#include "collision/SegmentQueries.h"
#include "collision/ShapePair.h"
#include "physics/body/Body.h"
#include "physics/contacts/PairHandlers.h"
#include "physics/constraints/RowTargets.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

using namespace bzPairMaths;

namespace
{
constexpr float kFacingLimit = -0.2f;
constexpr float kKeepAlong = 0.1f;
constexpr uint32_t kN = BZ_SHAPE_KIND_COUNT;

// The radius the clip grows the other shape's box by for this shape's points: a sphere's or a
// tic-tac's radius, a rounded polyhedron's rounding, else 0.
float ClipRadius(const bzShape *shape)
{
    if (shape->kind == BZ_SHAPE_SPHERE)
        return static_cast<const bzSphereShape *>(shape)->radius;
    if (shape->kind == BZ_SHAPE_TIC_TAC)
        return static_cast<const bzTicTacShape *>(shape)->radius;
    return bz_PhysColl_Rounding(shape);
}

// Sets the link partner of the body and of every body below it in its tree.
void LinkTree(BZDObject *top, BZDObject *partner)
{
    top->linkPartner = partner;
    BZDObject *b = top->firstChild;
    while (b)
    {
        b->linkPartner = partner;
        if (b->firstChild)
        {
            b = b->firstChild;
            continue;
        }
        while (b && b != top && !b->nextSibling)
            b = b->parent;
        if (!b || b == top)
            break;
        b = b->nextSibling;
    }
}

bool Link(BZDObject *a, BZDObject *b)
{
    if (a->linkPartner != b)
    {
        if (a->linkPartner)
            return false;
        LinkTree(a, b);
    }
    return true;
}

// The velocity of the body at a world point.
bzV3 VelocityAt(const BZDObject *body, const bzM34 &pose, const bzV3 &world)
{
    const bzV3 centre = Point(&pose, body->centreOfMass);
    const bzV3 spin = Direction(&pose, body->angularVelocity);
    return Add(body->linearVelocity, Cross(spin, Sub(world, centre)));
}

// While the handler runs, a rounded shape counts as a plain polyhedron (its rounding left out);
// the kinds come back after. Only the rounded kind is retyped. The other kinds that meet a
// rounded shape here would be harmed or left alike: a crushable cuboid builds no hull (its
// corners, faces and edges come from its box), and a wire frame's hull holds edges but no face
// planes, so read as a polyhedron either would take every point and every edge for inside it
// from the start and flag an overlap whatever the placement; a polygon already takes the
// polyhedron's tests, so retyping it would change nothing.
// Bodies of one template share its form, so both shapes may be one shape: both kinds are read
// before either is retyped, and they are put back in reverse order, so such a shape ends as it
// began.
struct AsPolyhedra
{
    bzShape *shapes[2];
    bzShapeKind kinds[2];
    AsPolyhedra()
    {
        bzPhysCollPair &s = bz_PhysColl_Pair();
        for (int32_t k = 0; k < 2; k++)
        {
            shapes[k] = const_cast<bzShape *>(s.shape[k]);
            kinds[k] = shapes[k]->kind;
        }
        for (int32_t k = 0; k < 2; k++)
            if (kinds[k] == BZ_SHAPE_ROUNDED_POLYHEDRON)
                shapes[k]->kind = BZ_SHAPE_POLYHEDRON;
    }
    ~AsPolyhedra()
    {
        for (int32_t k = 1; k >= 0; k--)
            shapes[k]->kind = kinds[k];
    }
};

struct Tables
{
    bzPhysPairHandler bzPhysPairContactTable[kN * kN]; // the contact pass
    bzPhysPairHandler bzPhysPairOverlapTable[kN * kN]; // the overlap pass
};

Tables MakeTables()
{
    Tables t{};
    for (uint32_t i = 0; i < kN * kN; i++)
    {
        t.bzPhysPairContactTable[i] = bz_PhysColl_PairUnsupported;
        t.bzPhysPairOverlapTable[i] = bz_PhysColl_OverlapUnsupported;
    }
    // The cells of the shapes that meet, by the kinds of the first and the second shape.
    const uint32_t poly[] = {1, 2, 3, 4, 11};
    auto c = [&](uint32_t r, uint32_t col, bzPhysPairHandler h)
    { t.bzPhysPairContactTable[r * kN + col] = h; };
    auto o = [&](uint32_t r, uint32_t col, bzPhysPairHandler h)
    { t.bzPhysPairOverlapTable[r * kN + col] = h; };
    for (uint32_t r : poly)
    {
        for (uint32_t col : poly)
            c(r, col, bz_PhysColl_PolyhedronPair);
        c(r, 5, bz_PhysColl_PolyhedronSphere);
        c(r, 6, bz_PhysColl_PolyhedronTicTac);
        c(r, 10, r == 1 || r == 11 ? bz_PhysColl_RoundedBox : bz_PhysColl_RoundedPolyhedron);
        c(5, r, bz_PhysColl_SpherePolyhedron);
        c(6, r, bz_PhysColl_TicTacPolyhedron);
        c(10, r, r == 1 ? bz_PhysColl_RoundedBox : bz_PhysColl_RoundedPolyhedron);
    }
    c(5, 5, bz_PhysColl_SphereSphere);
    c(5, 6, bz_PhysColl_SphereTicTac);
    c(5, 10, bz_PhysColl_RoundedSphere);
    c(6, 5, bz_PhysColl_TicTacSphere);
    c(6, 6, bz_PhysColl_TicTacTicTac);
    c(6, 10, bz_PhysColl_TicTacRounded);
    c(10, 5, bz_PhysColl_RoundedSphere);
    c(10, 6, bz_PhysColl_TicTacRounded);
    c(10, 10, bz_PhysColl_RoundedPolyhedron);

    // Overlap cells; the rest of the supported kinds do nothing.
    const uint32_t kinds[] = {1, 2, 3, 4, 5, 6, 10, 11};
    for (uint32_t r : kinds)
        for (uint32_t col : kinds)
            o(r, col, bz_PhysColl_OverlapNone);
    const uint32_t opp[][2] = {{1, 1}, {1, 2}, {1, 4},  {1, 11}, {2, 1},
                               {2, 2}, {2, 4}, {2, 11}, {4, 1},  {4, 11}};
    for (const auto &cell : opp)
    {
        o(cell[0], cell[1], bz_PhysColl_OverlapPolyhedronPair);
        if (cell[0] == 1)
            o(11, cell[1], bz_PhysColl_OverlapPolyhedronPair);
    }
    for (uint32_t r : {1u, 2u, 3u, 4u, 11u})
        o(r, 6, bz_PhysColl_OverlapShapes);
    for (uint32_t col : {2u, 3u, 4u})
        o(6, col, bz_PhysColl_OverlapShapes);
    o(5, 10, bz_PhysColl_OverlapShapes);
    o(6, 10, bz_PhysColl_OverlapShapes);
    o(10, 5, bz_PhysColl_OverlapShapes);
    o(10, 6, bz_PhysColl_OverlapShapes);
    o(1, 10, bz_PhysColl_OverlapPolyhedra);
    o(11, 10, bz_PhysColl_OverlapPolyhedra);
    o(10, 1, bz_PhysColl_OverlapPolyhedra);
    for (uint32_t r : {2u, 3u, 4u})
        o(r, 10, bz_PhysColl_RoundedPair);
    for (uint32_t col : {2u, 3u, 4u, 10u, 11u})
        o(10, col, bz_PhysColl_RoundedPair);

    for (uint32_t i = 0; i < kN; i++)
    {
        t.bzPhysPairContactTable[i] = t.bzPhysPairContactTable[i * kN] = bz_PhysColl_PairNull;
        t.bzPhysPairOverlapTable[i] = t.bzPhysPairOverlapTable[i * kN] = bz_PhysColl_PairNull;
    }
    return t;
}

Tables gTables = MakeTables();
} // namespace

bzPhysPairHandler bz_PhysColl_ContactHandler(uint32_t row, uint32_t column)
{
    return row < kN && column < kN ? gTables.bzPhysPairContactTable[row * kN + column]
                                   : bz_PhysColl_PairUnsupported;
}

bzPhysPairHandler bz_PhysColl_OverlapHandler(uint32_t row, uint32_t column)
{
    return row < kN && column < kN ? gTables.bzPhysPairOverlapTable[row * kN + column]
                                   : bz_PhysColl_OverlapUnsupported;
}

bzPhysPairHandler bz_PhysColl_SetContactHandler(uint32_t row, uint32_t column,
                                                bzPhysPairHandler handler)
{
    if (row >= kN || column >= kN)
        return nullptr;
    const bzPhysPairHandler old = gTables.bzPhysPairContactTable[row * kN + column];
    gTables.bzPhysPairContactTable[row * kN + column] = handler;
    return old;
}

bzPhysPairHandler bz_PhysColl_SetOverlapHandler(uint32_t row, uint32_t column,
                                                bzPhysPairHandler handler)
{
    if (row >= kN || column >= kN)
        return nullptr;
    const bzPhysPairHandler old = gTables.bzPhysPairOverlapTable[row * kN + column];
    gTables.bzPhysPairOverlapTable[row * kN + column] = handler;
    return old;
}

// The edges of body `owner`'s shape (start positions in the other body's frame) crossing into
// the other shape with one end inside: contacts at time 0 that push them apart.
void bz_PhysColl_OverlapCrossings(int32_t owner, const bzPhysShapePoint *points, int32_t count)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (owner != 0 && owner != 1)
        return;
    const int32_t other = 1 - owner;
    // The owner already linked to a third body: the first crossing that could push them apart
    // ends the routine at the link, so the edges can only mark the overlap, and once it is
    // marked they have nothing left to give.
    const BZDObject *partner = s.body[owner]->linkPartner;
    const bool linkClosed = partner && partner != s.body[other];
    if (linkClosed && s.overlap)
        return;
    const bzShape *shape = s.shape[owner];
    int32_t edgeCount = 0;
    const bzHullEdge *edges = bz_PhysColl_Edges(shape, &edgeCount);
    // Against a box the segment test starts by asking whether the segment's start lies in the
    // box (or either end is not finite); that is asked once per point here, and only segments
    // that start outside it are tested.
    const bzBox *box = nullptr;
    if ((s.shape[other]->kind == BZ_SHAPE_ALIGNED_CUBOID ||
         s.shape[other]->kind == BZ_SHAPE_CRUSHABLE_CUBOID) &&
        count <= BZ_PHYS_PAIR_SHAPE_POINTS)
        box = bz_Shape_Bounds(s.shape[other]);
    // Per point: 0 not yet asked, else 1 | 2 finite | 4 inside the box.
    uint8_t where[BZ_PHYS_PAIR_SHAPE_POINTS];
    if (box)
        std::memset(where, 0, static_cast<size_t>(count));
    const bzPhysCollBoxSides sides(box);
    auto whereIs = [&](int32_t i) -> uint32_t
    {
        if (!where[i])
            where[i] = static_cast<uint8_t>(sides.Where(points[i].start));
        return where[i];
    };
    auto enters = [&](int32_t from, int32_t to, bzV3 *hit, float *t, bzV3 *n) -> int32_t
    {
        const bzV3 &p = points[from].start, &q = points[to].start;
        if (!box)
            return bz_SegmentEntersShape_ByKind(&p, &q, s.shape[other], hit, t, n);
        const uint32_t wf = whereIs(from);
        if (!(wf & whereIs(to) & 2))
            return 0;
        if (wf & 4)
            return -1;
        const int32_t code = bz_Segment_AlignedBox(&p, &q, box, hit, t);
        if (code > 0)
        {
            *n = V(0, 0, 0);
            n->v[(code - 1) & 3] = (code & 4) ? 1.0f : -1.0f;
        }
        return code;
    };
    // The box kinds' list names corners 0 to 7 only: with eight points each of its edges is valid.
    const bool boxEdges = edges == CuboidEdges && count >= 8;
    // One edge whose end outcodes share no bit; true when the pass ends.
    auto crossing = [&](const bzHullEdge &e) __attribute__((always_inline))
    {
        // An edge with both ends outside the box has no end to push out: passing through it,
        // it only marks the overlap, and once that is marked it has nothing more to give.
        const bool bothOutside = box && !((whereIs(e.a) | whereIs(e.b)) & 4);
        if (bothOutside && s.overlap)
            return false;
        bzV3 hitF, hitB, nF = V(0, 0, 0), nB = V(0, 0, 0);
        float tF = 0.0f, tB = 0.0f;
        const int32_t forward = enters(e.a, e.b, &hitF, &tF, &nF);
        if (!forward)
            return false;
        s.overlap = 1;
        if (linkClosed)
            return true;
        if (bothOutside)
            return false;
        const int32_t backward = enters(e.b, e.a, &hitB, &tB, &nB);
        // Exactly one end inside: one test starts inside, the other enters.
        if (!backward || (forward < 0) == (backward < 0))
            return false;
        const bool useForward = forward > 0;
        const float t = useForward ? tF : 1.0f - tB;
        const bzV3 hit = useForward ? hitF : hitB;
        const bzV3 outward = Scale(useForward ? nF : nB, -1.0f);
        if (!(Dot(outward, s.centreDirection[other]) <= kFacingLimit))
            return false;
        if (!Link(s.body[owner], s.body[other]) || !Link(s.body[other], s.body[owner]))
            return true;
        const bzV3 ownA = bz_PhysColl_OwnPoint(shape, e.a);
        const bzV3 own = AddScaled(ownA, Sub(bz_PhysColl_OwnPoint(shape, e.b), ownA), t);
        const bzV3 world = Point(&s.start[owner], own);
        const bzV3 normal = Direction(&s.start[other], outward);
        const bzV3 relative = Sub(VelocityAt(s.body[other], s.start[other], world),
                                  VelocityAt(s.body[owner], s.start[owner], world));
        if (Dot(relative, normal) > 0.0f)
            bz_PhysColl_Add(owner, normal, 0.0f, own, hit, BZ_PHYS_CONTACT_SEGMENT);
        return false;
    };
    if (boxEdges)
    {
        for (uint32_t bits = bz_PhysColl_BoxEdgesSharingNoBit(s.codes[owner]); bits;
             bits &= bits - 1)
            if (crossing(edges[std::countr_zero(bits)]))
                return;
        return;
    }
    for (int32_t i = 0; edges && i < edgeCount; i++)
    {
        const bzHullEdge &e = edges[i];
        if (e.a >= count || e.b >= count || (s.codes[owner][e.a] & s.codes[owner][e.b]))
            continue;
        if (crossing(e))
            return;
    }
}

namespace
{
// A shape's own points, asked for once: a box's corners straight from its bounds (x fastest, as
// bz_PhysColl_OwnPoint gives them), a few hull vertices copied, or none when there are too many
// to keep here (then each is asked for where it is used).
constexpr int32_t kKeptOwnPoints = 16;
struct OwnPoints
{
    const bzShape *shape;
    int32_t count;
    bool kept;
    bzV3 at[kKeptOwnPoints];
    OwnPoints(const bzShape *s, int32_t n) : shape(s), count(n), kept(n <= kKeptOwnPoints)
    {
        if (!kept)
            return;
        if (s->kind == BZ_SHAPE_ALIGNED_CUBOID || s->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
        {
            const bzBox &box = static_cast<const bzBoundedShape *>(s)->bounds;
            for (int32_t i = 0; i < n; i++)
            {
                const int32_t k = i & 7;
                at[i] = V((k & 1) ? box.max.x : box.min.x, (k & 2) ? box.max.y : box.min.y,
                          (k & 4) ? box.max.z : box.min.z);
            }
            return;
        }
        for (int32_t i = 0; i < n; i++)
            at[i] = bz_PhysColl_OwnPoint(s, i);
    }
    bzV3 operator[](int32_t i) const { return kept ? at[i] : bz_PhysColl_OwnPoint(shape, i); }
};

// The extent of a shape's own points along a direction of its own frame.
void OwnExtent(const OwnPoints &own, const bzV3 &n, float *lo, float *hi)
{
    *lo = FLT_MAX;
    *hi = -FLT_MAX;
    for (int32_t i = 0; i < own.count; i++)
    {
        const float d = Dot(own[i], n);
        *lo = d < *lo ? d : *lo;
        *hi = d > *hi ? d : *hi;
    }
}

// The extent of the other body's points (start positions, already in this shape's frame).
void PointsExtent(const bzPhysShapePoint *points, int32_t count, const bzV3 &n, float *lo,
                  float *hi)
{
    *lo = FLT_MAX;
    *hi = -FLT_MAX;
    for (int32_t i = 0; i < count; i++)
    {
        const float d = Dot(points[i].start, n);
        *lo = d < *lo ? d : *lo;
        *hi = d > *hi ? d : *hi;
    }
}

// A face direction of a polyhedral shape (its own frame): an aligned box's three axes, or the
// outward normals of a hull's faces. False past the last.
bool FaceAxis(const bzShape *shape, int32_t k, bzV3 *n)
{
    if (shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID)
    {
        if (k >= 3)
            return false;
        *n = V(0, 0, 0);
        n->v[k] = 1.0f;
        return true;
    }
    const bzHull *hull = bz_Shape_Hull(shape);
    if (!hull || !hull->planes || k >= hull->faceCount)
        return false;
    *n = hull->planes[k].n;
    return true;
}

// Two polyhedra found inside each other whose edge crossings gave no contact to push them apart
// with (the crossings give one only where the bodies close on each other, none where edges lie
// in each other's faces, and none at all once a body is linked to a third body): of the face
// directions of either shape, the one along which they lie least deep in each other is the way
// out. The body on the far side of that face is pushed out along it at its points that lie behind
// the face, the deepest first, each contact carrying how deep its point lies, wherever the bodies
// do not already part faster than the push would part them. Bodies that still close on each other
// there get the contact too: nothing else would stop them, and one box would go on into the other
// by its speed times the step, step after step.
void PushOutAlongLeastDepth(const bzPhysShapePoint *const points[2], const int32_t counts[2],
                            bool mayLink)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    float best = FLT_MAX;
    int32_t face = -1;
    bzV3 out = V(0, 0, 0);
    float plane = 0.0f;
    const OwnPoints own[2] = {OwnPoints(s.shape[0], counts[0]), OwnPoints(s.shape[1], counts[1])};
    for (int32_t k = 0; k < 2; k++)
    {
        // Along a box's three axes both extents are taken in one pass over the points.
        const bool box = s.shape[k]->kind == BZ_SHAPE_ALIGNED_CUBOID ||
                         s.shape[k]->kind == BZ_SHAPE_CRUSHABLE_CUBOID;
        bzAxisExtents ownAxes, otherAxes;
        if (box)
        {
            ownAxes = bz_ExtentsAlongAxes(own[k].count, [&](int32_t i) { return own[k][i]; });
            otherAxes = bz_ExtentsAlongAxes(counts[1 - k],
                                            [&](int32_t i) { return points[1 - k][i].start; });
        }
        bzV3 n;
        for (int32_t f = 0; FaceAxis(s.shape[k], f, &n); f++)
        {
            float ownLo, ownHi, lo, hi;
            if (box)
            {
                ownLo = ownAxes.lo[f];
                ownHi = ownAxes.hi[f];
                lo = otherAxes.lo[f];
                hi = otherAxes.hi[f];
            }
            else
            {
                OwnExtent(own[k], n, &ownLo, &ownHi);
                PointsExtent(points[1 - k], counts[1 - k], n, &lo, &hi);
            }
            const float up = ownHi - lo, down = hi - ownLo;
            if (!(up > 0.0f) || !(down > 0.0f))
                return; // apart along this direction: nothing to push
            const float depth = up < down ? up : down;
            if (depth < best)
            {
                best = depth;
                face = k;
                out = up < down ? n : Scale(n, -1.0f);
                plane = up < down ? ownHi : -ownLo;
            }
        }
    }
    if (face < 0)
        return;
    const int32_t pushed = 1 - face;
    if (mayLink && (!Link(s.body[pushed], s.body[face]) || !Link(s.body[face], s.body[pushed])))
        return;
    const bzV3 normal = Direction(&s.start[face], out);
    // The deepest points first, as many as the pair's contacts hold. A few points' depths are
    // worked out once for all the rounds.
    const int32_t pushedCount = counts[pushed];
    const bool fewPoints = pushedCount <= kKeptOwnPoints;
    float depths[kKeptOwnPoints];
    for (int32_t i = 0; fewPoints && i < pushedCount; i++)
        depths[i] = plane - Dot(points[pushed][i].start, out);
    int32_t taken[BZ_CONTACTS_PER_BODY];
    int32_t n = 0;
    // The first few points taken are also bits.
    uint32_t takenBits = 0;
    for (int32_t round = 0; round < BZ_CONTACTS_PER_BODY; round++)
    {
        int32_t pick = -1;
        float deepest = 0.0f;
        for (int32_t i = 0; i < pushedCount; i++)
        {
            const float depth = fewPoints ? depths[i] : plane - Dot(points[pushed][i].start, out);
            bool used = false;
            if (i < 32)
                used = (takenBits >> i) & 1;
            else
                for (int32_t j = 0; j < n; j++)
                    used = used || taken[j] == i;
            if (!used && depth > deepest)
            {
                deepest = depth;
                pick = i;
            }
        }
        if (pick < 0)
            break;
        taken[n++] = pick;
        if (pick < 32)
            takenBits |= 1u << pick;
        const bzV3 ownPoint = own[pushed][pick];
        const bzV3 world = Point(&s.start[pushed], ownPoint);
        const bzV3 relative = Sub(VelocityAt(s.body[face], s.start[face], world),
                                  VelocityAt(s.body[pushed], s.start[pushed], world));
        const float closing = Dot(relative, normal);
        if (closing > -bz_Phys_PushOutSpeed(deepest))
            bz_PhysColl_Add(pushed, normal, 0.0f, ownPoint,
                            AddScaled(points[pushed][pick].start, out, deepest),
                            BZ_PHYS_CONTACT_SEGMENT);
    }
}
} // namespace

void bz_PhysColl_OverlapPolyhedronPair(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2,
                                       int32_t n1, int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], 0.0f, 0.0f))
        return;
    // Whether these two shapes overlap, apart from what other shape pairs of the bodies found.
    const int32_t before = s.count;
    const int32_t overlapBefore = s.overlap;
    s.overlap = 0;
    bz_PhysColl_OverlapCrossings(0, p1, n1);
    bz_PhysColl_OverlapCrossings(1, p2, n2);
    // Shapes crossed edge over edge have no edge with one end inside: they overlap all the same.
    const bool found = s.overlap != 0 ||
                       bz_PhysColl_EdgesInside(
                           p1, p2, n1, n2, bz_PhysColl_LeastFaceDepth(p1, p2, n1, n2, 0.0f, 0.0f));
    s.overlap |= overlapBefore | int32_t(found);
    if (!found || s.count != before)
        return;
    // Inside each other with nothing from the crossings to push them apart: along the least
    // depth. A body the pass has linked to a third body keeps that link; the pair is then pushed
    // apart without linking it.
    const BZDObject *link0 = s.body[0]->linkPartner, *link1 = s.body[1]->linkPartner;
    const bool mayLink = (!link0 || link0 == s.body[1]) && (!link1 || link1 == s.body[0]);
    const bzPhysShapePoint *points[2] = {p1, p2};
    const int32_t counts[2] = {n1, n2};
    PushOutAlongLeastDepth(points, counts, mayLink);
}

namespace
{
bool IsBoxKind(const bzShape *shape)
{
    return shape->kind == BZ_SHAPE_ALIGNED_CUBOID || shape->kind == BZ_SHAPE_CRUSHABLE_CUBOID;
}

// A box kind as the plain polyhedron it is: its eight corners (x fastest, the order of its
// prepared points), its twelve edges and its six face planes. The box's own record holds no face
// planes.
struct BoxAsPolyhedron
{
    bzPolyhedronShape shape{};
    bzV3 corners[8];
    bzPlane planes[6];

    explicit BoxAsPolyhedron(const bzShape *box)
    {
        const bzBox &b = static_cast<const bzBoundedShape *>(box)->bounds;
        for (int32_t k = 0; k < 8; k++)
            corners[k] = V((k & 1) ? b.max.x : b.min.x, (k & 2) ? b.max.y : b.min.y,
                           (k & 4) ? b.max.z : b.min.z);
        for (int32_t axis = 0; axis < 3; axis++)
        {
            bzPlane &hi = planes[axis], &lo = planes[axis + 3];
            hi.n = V(0.0f, 0.0f, 0.0f);
            lo.n = V(0.0f, 0.0f, 0.0f);
            hi.n.v[axis] = 1.0f;
            hi.d = b.max.v[axis];
            lo.n.v[axis] = -1.0f;
            lo.d = -b.min.v[axis];
        }
        shape.kind = BZ_SHAPE_POLYHEDRON;
        shape.bounds = b;
        bzHull &hull = shape.hull;
        hull.vertexCount = hull.vertexRoom = 8;
        hull.edgeCount = hull.edgeRoom = BZ_CUBOID_EDGE_COUNT;
        hull.faceCount = hull.faceRoom = 6;
        hull.vertices = corners;
        hull.edges = const_cast<bzHullEdge *>(CuboidEdges);
        hull.planes = planes;
    }
    BoxAsPolyhedron(const BoxAsPolyhedron &) = delete;
    BoxAsPolyhedron &operator=(const BoxAsPolyhedron &) = delete;
};

// Whether an edge of the wire frame of body `wire` (start positions, in the other body's frame)
// reaches into the other shape's hull: passes through it or has an end inside.
bool WireFrameEntersHull(int32_t wire, const bzPhysShapePoint *points, int32_t count)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    const bzHull *hull = bz_Shape_Hull(s.shape[1 - wire]);
    if (!hull || !hull->planes || hull->faceCount <= 0)
        return false;
    int32_t edgeCount = 0;
    const bzHullEdge *edges = bz_PhysColl_Edges(s.shape[wire], &edgeCount);
    for (int32_t i = 0; edges && i < edgeCount; i++)
    {
        const bzHullEdge &e = edges[i];
        if (e.a >= count || e.b >= count)
            continue;
        bzV3 hit;
        float t = 2.0f;
        if (bz_Segment_Hull(&points[e.a].start, &points[e.b].start, hull, 0.0f, &hit, &t) != 0)
            return true;
    }
    return false;
}

// Whether two rows are the same contact: every word the contact's maker writes alike (the floats
// bit for bit). The solver's words are left out; a row takes them over from the slot it lands in.
bool SameContact(const bzCollisionContact &a, const bzCollisionContact &b)
{
    auto same = [](const void *x, const void *y, size_t n) { return std::memcmp(x, y, n) == 0; };
    return same(&a.key, &b.key, sizeof a.key) && a.body == b.body && a.otherBody == b.otherBody &&
           a.feature == b.feature && a.type == b.type && a.shape == b.shape &&
           a.otherShape == b.otherShape && same(&a.point, &b.point, sizeof a.point) &&
           same(&a.normal, &b.normal, sizeof a.normal) &&
           same(&a.otherPoint, &b.otherPoint, sizeof a.otherPoint) &&
           same(&a.otherNormal, &b.otherNormal, sizeof a.otherNormal);
}

// Whether the pair's two shapes, both taken as plain polyhedra (a rounded shape without its
// rounding), lie in each other at the start of the step: the separating test of two convex
// polyhedra. That test reads the faces each shape's record holds and finds nothing inside a
// shape that holds none, so taken as it stands it would never find a rounded shape inside a
// crushable box or a wire frame (nor, for a wire frame first, find more than a corner of the wire
// frame inside): such a shape would sink into the other unseen by the overlap pass. A box is
// therefore tested with its own six faces. A wire frame has no solid, only its edges, so it lies
// in the other shape where one of its edges reaches into that shape's hull.
// No rounding counts here, for a box either (unlike the rounded box test of the box-first
// cells): the rest of the handler takes the rounded shape for a plain polyhedron, so shapes that
// meet only within the rounding would get none of its contacts, and with the overlap found the
// contact pass, whose rounded tests hold them, would not run for the pair.
bool PlainPolyhedraOverlap(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                           int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (s.shape[0]->kind == BZ_SHAPE_WIRE_FRAME)
        return WireFrameEntersHull(0, p1, n1);
    if (s.shape[1]->kind == BZ_SHAPE_WIRE_FRAME)
        return WireFrameEntersHull(1, p2, n2);
    // The separating test reads the pair's shapes from the pair globals; the prepared points
    // interleave each vertex with a second vector, hence stride 2.
    bzgPairLower = s.shape[0];
    bzgPairHigher = s.shape[1];
    if (!IsBoxKind(s.shape[0]) && !IsBoxKind(s.shape[1]))
        return ConvexPolyhedraTest(0.0f, 0.0f, &p1[0].start, &p2[0].start, 2) != 0;
    const int32_t boxSide = IsBoxKind(s.shape[0]) ? 0 : 1;
    const BoxAsPolyhedron box(s.shape[boxSide]);
    (boxSide == 0 ? bzgPairLower : bzgPairHigher) = &box.shape;
    const bool overlap = ConvexPolyhedraTest(0.0f, 0.0f, &p1[0].start, &p2[0].start, 2) != 0;
    // The stand-in goes out of scope here: the globals name the pair's own shapes again.
    bzgPairLower = s.shape[0];
    bzgPairHigher = s.shape[1];
    return overlap;
}
} // namespace

void bz_PhysColl_RoundedPair(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                             int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1],
                                bz_PhysColl_Rounding(s.shape[0]), bz_PhysColl_Rounding(s.shape[1])))
        return;
    if (!PlainPolyhedraOverlap(p1, p2, n1, n2))
        return;
    AsPolyhedra plain;
    // The contacts earlier shape pairs of the bodies left, to tell this call's from them below.
    bzCollisionContact earlier[BZ_CONTACTS_PER_BODY];
    const int32_t before = s.count < BZ_CONTACTS_PER_BODY ? s.count : BZ_CONTACTS_PER_BODY;
    for (int32_t i = 0; i < before; i++)
        earlier[i] = s.out[i];
    s.overlap = 0;
    bz_PhysColl_OverlapPolyhedronPair(p1, p2, n1, n2);
    if (!s.overlap)
    {
        s.overlap = 1;
        bz_PhysColl_PolyhedronPair(p1, p2, n1, n2);
    }
    // Keep the contacts that push their body away from the other's centre. Only this call's
    // contacts are sifted: those of earlier rounded pairs already passed this sieve, the edge
    // crossings of earlier plain pairs passed a stricter one (their normal at least 0.2 along
    // the centre direction), and the least-depth push-outs of earlier plain pairs follow the way
    // out of the shapes that made them, which need not lie along the line between the bodies'
    // centres; sifting those here would keep or drop them by where the rounded shape stands in
    // the form.
    // This call's contacts are told from the earlier ones by what they hold, not by where they
    // stand: each is slotted in by its time, so one of time 0 lands before a later earlier
    // contact, pushes the latest out of a full list, or takes the place of a resting contact it
    // meets, and the rows from `before` on are then not this call's alone. An earlier contact
    // pushed out, or a resting one replaced, by one the sieve drops stays out, as the list's
    // rules have it.
    bool matched[BZ_CONTACTS_PER_BODY] = {};
    int32_t kept = 0;
    for (int32_t i = 0; i < s.count; i++)
    {
        const bzCollisionContact &c = s.out[i];
        bool earlierOne = false;
        for (int32_t j = 0; j < before && !earlierOne; j++)
            if (!matched[j] && SameContact(c, earlier[j]))
                matched[j] = earlierOne = true;
        const int32_t own = c.body == s.body[0] ? 0 : 1;
        if (earlierOne || Dot(c.normal, s.centreDirection[own]) >= kKeepAlong)
        {
            if (kept != i)
                s.out[kept] = s.out[i];
            kept++;
        }
    }
    s.count = kept;
}

void bz_PhysColl_OverlapShapes(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2, int32_t n1,
                               int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    // The cheap clip first: points wholly beyond one face of the other shape's grown box over the
    // whole step are beyond it at the start too, so the exact test could find no overlap.
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1], ClipRadius(s.shape[0]),
                                ClipRadius(s.shape[1])))
        return;
    if (IntersectShapePair(s.shape[1], s.shape[0], &s.toFirst[0], &s.toSecond[0]))
        s.overlap = 1;
}

void bz_PhysColl_OverlapPolyhedra(const bzPhysShapePoint *p1, const bzPhysShapePoint *p2,
                                  int32_t n1, int32_t n2)
{
    bzPhysCollPair &s = bz_PhysColl_Pair();
    if (!bz_PhysColl_ClipPoints(p1, n1, p2, n2, s.codes[0], s.codes[1],
                                bz_PhysColl_Rounding(s.shape[0]), bz_PhysColl_Rounding(s.shape[1])))
        return;
    const bool firstIsBox = s.shape[0]->kind != BZ_SHAPE_ROUNDED_POLYHEDRON;
    const bzShape *box = firstIsBox ? s.shape[0] : s.shape[1];
    const bzShape *rounded = firstIsBox ? s.shape[1] : s.shape[0];
    const bzPhysShapePoint *boxPoints = firstIsBox ? p1 : p2;
    const bzPhysShapePoint *roundedPoints = firstIsBox ? p2 : p1;
    // Stride shift 1: the same interleaved points as the rounded pair's.
    bzgPairLower = box;
    bzgPairHigher = rounded;
    if (RoundedPolyhedronBoxTest(&boxPoints[0].start, &roundedPoints[0].start, 1))
        s.overlap = 1;
}
