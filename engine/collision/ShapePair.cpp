// The shape pair table and its dispatchers, and point containment.
#include "collision/ShapePair.h"

#include "collision/PairIntersections.h"
#include "collision/ShapePairDirect.h"
#include "core/Debug.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/RigidTransform.h"
#include "maths/Vector.h"

#include <cmath>
#include <limits>

const bzShape *bzgPairHigher = nullptr;
const bzShape *bzgPairLower = nullptr;
const bzM34 *bzgPairHigherToLower = nullptr;
const bzM34 *bzgPairLowerToHigher = nullptr;

namespace
{
constexpr int32_t kKinds = BZ_SHAPE_KIND_COUNT;

// Set while a pair test runs: a test that dispatches again would overwrite its own pair.
bool gInPairTest = false;

// The rigid-placement switch (bz_Shape_SetRigidPlacements).
int32_t gRigid = 1;

bool Finite(const bzM34 *m)
{
    return !m || bz_M34_IsFinite(m);
}

// The two relative transforms of a pair (bz_M34_RelativePair of placement B then A), 0 when
// a placement or either transform is not finite. With the switch on, two rigid placements take
// the transposed-rotation form (whose results are finite when it answers); anything else,
// and results that are not finite, the general inverses.
bool RelativeTransforms(const bzM34 *placementA, const bzM34 *placementB, bzM34 *aToB, bzM34 *bToA)
{
    if (gRigid && placementA && placementB &&
        bz_M34_RigidRelativePair(placementB, placementA, aToB, bToA))
        return true;
    if (!Finite(placementA) || !Finite(placementB))
        return false;
    bz_M34_RelativePair(placementB, placementA, aToB, bToA);
    return bz_M34_IsFinite(aToB) && bz_M34_IsFinite(bToA);
}

int32_t RunPair(const bzShape *higher, const bzShape *lower, const bzM34 *higherToLower,
                const bzM34 *lowerToHigher)
{
    if (higher->kind >= static_cast<bzShapeKind>(kKinds) ||
        lower->kind >= static_cast<bzShapeKind>(kKinds))
        return 0;
    BZ_ASSERT(!gInPairTest);
    if (gInPairTest)
        return 0;
    // The globals hold the last pair tried, an unsupported one included.
    bzgPairHigher = higher;
    bzgPairLower = lower;
    bzgPairHigherToLower = higherToLower;
    bzgPairLowerToHigher = lowerToHigher;
    const bzShapePairTest test = bzShapePairTable[kKinds * higher->kind + lower->kind];
    if (!test)
        return 0;
    gInPairTest = true;
    const int32_t result = test() != 0 ? 1 : 0;
    gInPairTest = false;
    return result;
}

// Shape a of form A against shape b of form B; equal kinds put b in the row slot.
int32_t FormPair(const bzShape *a, const bzShape *b, const bzM34 *aToB, const bzM34 *bToA)
{
    if (a->kind <= b->kind)
        return RunPair(b, a, bToA, aToB);
    return RunPair(a, b, aToB, bToA);
}

// The largest finite float: a containment measure counts only when it lies within it.
constexpr float kMostFinite = std::numeric_limits<float>::max();

bool FinitePoint(const bzV3 &p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

bool FiniteBox(const bzV3 &lo, const bzV3 &hi)
{
    return FinitePoint(lo) && FinitePoint(hi);
}

int32_t CuboidContains(const bzCuboidShape *c, const bzV3 *p)
{
    if (!bz_M34_IsFinite(&c->placement) || !FiniteBox(c->localMin, c->localMax))
        return 0;
    bzM34 inverse;
    CuboidInverse(c, &inverse);
    bzV3 local;
    bz_M34_TransformPointInto(&inverse, &local, p);
    const bzBox box = {c->localMin, c->localMax};
    return bz_Box_PointInside(&local, &box);
}
} // namespace

// clang-format off
const bzShapePairTest bzShapePairTable[BZ_SHAPE_KIND_COUNT * BZ_SHAPE_KIND_COUNT] = {
    // 0 Null
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 1 AlignedCuboid
    nullptr, IntersectAlignedCuboids, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 2 Polyhedron
    nullptr, IntersectPolyhedronAlignedCuboid, IntersectPolyhedra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 3 WireFrame
    nullptr, IntersectPolyhedronAlignedCuboid, IntersectPolyhedra, IntersectPolyhedra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 4 Polygon
    nullptr, IntersectPolyhedronAlignedCuboid, IntersectPolyhedra, IntersectPolyhedra, IntersectPolyhedra, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 5 Sphere
    nullptr, IntersectSphereAlignedCuboid, IntersectSpherePolyhedron, IntersectSpherePolyhedron, IntersectSpherePolyhedron, IntersectSpheres, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 6 TicTac
    nullptr, IntersectTicTacAlignedCuboid, IntersectTicTacPolyhedron, IntersectTicTacPolyhedron, IntersectTicTacPolyhedron, IntersectTicTacSphere, IntersectTicTacs, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 7 Cuboid
    nullptr, IntersectCuboidAlignedCuboid, IntersectCuboidPolyhedron, IntersectCuboidPolyhedron, IntersectCuboidPolyhedron, IntersectCuboidSphere, IntersectCuboidTicTac, IntersectCuboids, nullptr, nullptr, nullptr, nullptr,
    // 8 AlignedHalfSpace
    nullptr, IntersectAlignedHalfSpaceAlignedCuboid, IntersectAlignedHalfSpacePolyhedron, IntersectAlignedHalfSpacePolyhedron, IntersectAlignedHalfSpacePolyhedron, IntersectAlignedHalfSpaceSphere, IntersectAlignedHalfSpaceTicTac, IntersectAlignedHalfSpaceCuboid, IntersectAlignedHalfSpaces, nullptr, nullptr, nullptr,
    // 9 HalfSpace
    nullptr, IntersectHalfSpaceAlignedCuboid, IntersectHalfSpacePolyhedron, IntersectHalfSpacePolyhedron, IntersectHalfSpacePolyhedron, IntersectHalfSpaceSphere, IntersectHalfSpaceTicTac, IntersectHalfSpaceCuboid, IntersectHalfSpaceAlignedHalfSpace, IntersectHalfSpaces, nullptr, nullptr,
    // 10 RoundedPolyhedron
    nullptr, IntersectRoundedPolyhedronAlignedCuboid, IntersectRoundedPolyhedronPolyhedron, nullptr, IntersectRoundedPolyhedronPolyhedron, IntersectRoundedPolyhedronSphere, IntersectRoundedPolyhedronTicTac, nullptr, nullptr, nullptr, IntersectRoundedPolyhedra, nullptr,
    // 11 CrushableCuboid
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};
// clang-format on

int32_t bz_Form_IntersectForm(const bzForm *formA, const bzM34 *placementA, const bzForm *formB,
                              const bzM34 *placementB)
{
    bzM34 aToB, bToA;
    if (!formA || !formB || !RelativeTransforms(placementA, placementB, &aToB, &bToA))
        return 0;
    if (!((formA->flags | formB->flags) & BZ_FORM_UNBOUNDED))
    {
        bzBox bInA;
        bz_Box_TransformInto(&formB->bounds, &bToA, &bInA);
        if (!bz_Box_Overlap(&bInA, &formA->bounds))
            return 0;
    }
    for (const bzShape *a = formA->firstShape; a; a = a->next)
        for (const bzShape *b = formB->firstShape; b; b = b->next)
            if (FormPair(a, b, &aToB, &bToA))
                return 1;
    return 0;
}

int32_t bz_Shape_IntersectShape(const bzShape *shapeA, const bzM34 *placementA,
                                const bzShape *shapeB, const bzM34 *placementB)
{
    if (!shapeA || !shapeB)
        return 0;
    int32_t touching = 0;
    if (bz_Shape_DirectPair(shapeA, placementA, shapeB, placementB, &touching))
        return touching;
    bzM34 aToB, bToA;
    if (!RelativeTransforms(placementA, placementB, &aToB, &bToA))
        return 0;
    return FormPair(shapeA, shapeB, &aToB, &bToA);
}

int32_t IntersectShapePair(const bzShape *first, const bzShape *second, const bzM34 *firstToSecond,
                           const bzM34 *secondToFirst)
{
    if (!first || !second || !firstToSecond || !secondToFirst || !Finite(firstToSecond) ||
        !Finite(secondToFirst))
        return 0;
    if (second->kind <= first->kind)
        return RunPair(first, second, firstToSecond, secondToFirst);
    return RunPair(second, first, secondToFirst, firstToSecond);
}

int32_t bz_Shape_SetRigidPlacements(int32_t on)
{
    const int32_t previous = gRigid;
    gRigid = on ? 1 : 0;
    return previous;
}

int32_t bz_Shape_RigidPlacements()
{
    return gRigid;
}

void CuboidInverse(const bzCuboidShape *cuboid, bzM34 *out)
{
    if (!(gRigid && bz_M34_RigidInverse(&cuboid->placement, out)))
        bz_M34_Invert(&cuboid->placement, out);
}

int32_t HalfSpaceUnitPlane(const bzShape *shape, bzPlane *out)
{
    if (shape->kind == BZ_SHAPE_ALIGNED_HALF_SPACE)
        return AlignedHalfSpacePlane(static_cast<const bzHalfSpaceShape *>(shape), out);
    if (shape->kind != BZ_SHAPE_HALF_SPACE)
        return 0;
    const bzPlane &plane = static_cast<const bzHalfSpaceShape *>(shape)->plane;
    const float length = std::sqrt(bz_V3_LengthSq(&plane.n));
    if (!(length > 0.0f) || !std::isfinite(length))
        return 0;
    if (length == 1.0f)
    {
        *out = plane;
        return 1;
    }
    bz_V3_ScaleInto(&plane.n, &out->n, 1.0f / length);
    out->d = plane.d / length;
    return 1;
}

int32_t bz_Shape_ContainsPoint(const bzShape *shape, const bzV3 *point)
{
    // A point that is not finite lies in no shape (a half-space would otherwise hold a point at
    // minus infinity), and a shape whose own numbers are not finite holds no point: each kind
    // counts a point inside only when its measure is finite, so a half-space at an infinite or
    // undefined distance, a ball or capsule of infinite radius, a box reaching to infinity and
    // a shape moved by a matrix that is not finite are nowhere, as the ray and pair tests find
    // them. Finite shapes and points answer as before.
    if (!shape || !point || !FinitePoint(*point))
        return 0;
    switch (shape->kind)
    {
    case BZ_SHAPE_ALIGNED_CUBOID:
    {
        const bzBox &box = static_cast<const bzBoundedShape *>(shape)->bounds;
        return FiniteBox(box.min, box.max) && bz_Box_PointInside(point, &box);
    }
    case BZ_SHAPE_POLYHEDRON:
    {
        // A hull that failed (no face planes) bounds nothing and holds no point; counting every
        // point inside would put the whole level inside a broken shape.
        const bzHull &hull = static_cast<const bzPolyShape *>(shape)->hull;
        if (hull.faceCount <= 0)
            return 0;
        for (int32_t f = 0; f < hull.faceCount; f++)
        {
            const float d = bz_Plane_SignedDistance(&hull.planes[f], point);
            if (!(d <= 0.0f && d >= -kMostFinite))
                return 0;
        }
        return 1;
    }
    case BZ_SHAPE_SPHERE:
    {
        const auto *s = static_cast<const bzSphereShape *>(shape);
        return bz_V3_DistanceSq(point, &s->centre) <= s->radiusSquared &&
               s->radiusSquared <= kMostFinite;
    }
    case BZ_SHAPE_TIC_TAC:
    {
        const auto *t = static_cast<const bzTicTacShape *>(shape);
        return bz_Segment_ClosestPoint(&t->segmentStart, &t->segmentEnd, point, nullptr) <=
                   t->radius &&
               t->radius <= kMostFinite;
    }
    case BZ_SHAPE_CUBOID: return CuboidContains(static_cast<const bzCuboidShape *>(shape), point);
    case BZ_SHAPE_ALIGNED_HALF_SPACE:
    case BZ_SHAPE_HALF_SPACE:
    {
        // Both kinds as a plane with a unit normal: scaling n and d by one positive length keeps
        // the sign of n.p - d, and a normal of no length bounds nothing, as in the pair tests.
        bzPlane plane;
        if (!HalfSpaceUnitPlane(shape, &plane))
            return 0;
        const float d = bz_Plane_SignedDistance(&plane, point);
        return d < 0.0f && d >= -kMostFinite;
    }
    case BZ_SHAPE_ROUNDED_POLYHEDRON:
    {
        // Like the Polyhedron, a core hull without face planes holds nothing, as in the rounded
        // pair and ray tests; so does a rounding that is not finite.
        const auto *r = static_cast<const bzPolyhedronShape *>(shape);
        if (r->hull.faceCount <= 0 || !(r->roundingRadius <= kMostFinite))
            return 0;
        return SphereRoundedPolyhedronTouch(point, 0.0f, r->roundingRadius, shape, nullptr);
    }
    default: return 0; // WireFrame, Polygon, CrushableCuboid and unknown kinds
    }
}

int32_t bz_Form_ContainsPoint(const bzForm *form, const bzV3 *point)
{
    if (!form)
        return 0;
    for (const bzShape *s = form->firstShape; s; s = s->next)
        if (bz_Shape_ContainsPoint(s, point))
            return 1;
    return 0;
}
