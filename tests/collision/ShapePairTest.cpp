// The shape pair table and its dispatchers, point containment, the sphere, capsule and box
// pair tests against a double-precision distance oracle, and the half-space pair tests.
#include "PairTestShapes.h"
#include "collision/PairIntersections.h"
#include "collision/ShapeGeometry.h"
#include "collision/ShapePair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <limits>
#include <string>

using namespace pairtest;

namespace
{
// The first shape in the form's chain; the forms built by the helpers hold their shape there.
const bzShape *First(const FormPtr &f)
{
    return f->firstShape;
}

// The form-level query. As the dispatch tests show, it applies the bounds pre-test and walks both
// forms' chains.
int32_t Hit(const FormPtr &a, const bzM34 *pa, const FormPtr &b, const bzM34 *pb)
{
    return bz_Form_IntersectForm(a.get(), pa, b.get(), pb);
}

TEST(ShapePairTable, SupportedPairsAreTheLowerTriangleLessTheUnsupportedOnes)
{
    // Row 10 has no test against WireFrame, Cuboid or the half-spaces; rows 0 and 11 and
    // column 0 are empty.
    auto supported = [](int row, int column)
    {
        // Rows and columns are kind numbers 0 to 11, with the row as the higher kind (column <=
        // row). Only the lower triangle of rows 1 to 10 is filled: 55 cells less the 4 missing
        // from row 10, 51 in all.
        if (row < 1 || row > 10 || column < 1 || column > row)
            return false;
        return !(row == 10 && (column == 3 || column == 7 || column == 8 || column == 9));
    };
    // The table is row-major, with 12 cells per row.
    for (int row = 0; row < 12; row++)
        for (int column = 0; column < 12; column++)
            EXPECT_EQ(bzShapePairTable[12 * row + column] != nullptr, supported(row, column))
                << row << " " << column;
    // One algorithm under several names.
    EXPECT_EQ(bzShapePairTable[12 * 2 + 1], &IntersectPolyhedronAlignedCuboid);
    // Each check pins a cell to a named function; one function can serve the cells of several kind
    // pairs.
    EXPECT_EQ(bzShapePairTable[12 * 4 + 3], &IntersectPolyhedra);
    EXPECT_EQ(bzShapePairTable[12 * 7 + 3], &IntersectCuboidPolyhedron);
    EXPECT_EQ(bzShapePairTable[12 * 8 + 7], &IntersectAlignedHalfSpaceCuboid);
    EXPECT_EQ(bzShapePairTable[12 * 9 + 8], &IntersectHalfSpaceAlignedHalfSpace);
    EXPECT_EQ(bzShapePairTable[12 * 10 + 4], &IntersectRoundedPolyhedronPolyhedron);
}

TEST(ShapePairDispatch, HigherKindTakesTheRowAndEqualKindsPutFormBThere)
{
    FormPtr sphere = Sphere(V(0, 0, 0), 1.0f);
    FormPtr box = AlignedCuboid(V(0, 0, 0), V(1, 1, 1));
    const bzM34 shift = Translation(0.5f, 0, 0);
    // The aligned cuboid form comes first in the call, but the sphere is recorded as the higher
    // shape, and again when the order is swapped: the kind decides, not the argument order.
    ASSERT_EQ(Hit(box, nullptr, sphere, &shift), 1);
    EXPECT_EQ(bzgPairHigher, First(sphere));
    EXPECT_EQ(bzgPairLower, First(box));
    ASSERT_EQ(Hit(sphere, &shift, box, nullptr), 1);
    EXPECT_EQ(bzgPairHigher, First(sphere));

    // Two spheres: with equal kinds, the shape of the second form, b, takes the higher slot in
    // both orders.
    FormPtr other = Sphere(V(0, 0, 0), 1.0f);
    ASSERT_EQ(Hit(sphere, nullptr, other, &shift), 1);
    EXPECT_EQ(bzgPairHigher, First(other));
    ASSERT_EQ(Hit(other, nullptr, sphere, &shift), 1);
    EXPECT_EQ(bzgPairHigher, First(sphere));

    // A pair without a test is still the last pair tried.
    FormPtr rounded = Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)));
    FormPtr cuboid = Cuboid(V(0, 0, 0), V(1, 1, 1), Identity());
    // The pair has no table entry, so the answer is 0 even though the boxes coincide, yet the
    // globals still name the two shapes.
    ASSERT_EQ(Hit(rounded, nullptr, cuboid, nullptr), 0);
    EXPECT_EQ(bzgPairHigher, First(rounded));
    EXPECT_EQ(bzgPairLower, First(cuboid));

    // IntersectShapePair: the first is the higher when the second's kind is not above it.
    const bzM34 back = Translation(-0.5f, 0, 0);
    // The third matrix goes with the first shape and the fourth with the second. The pointer
    // comparisons show the globals keep the caller's matrix addresses, so they refer to those
    // matrices only while the matrices exist.
    EXPECT_EQ(IntersectShapePair(First(sphere), First(other), &back, &shift), 1);
    EXPECT_EQ(bzgPairHigher, First(sphere));
    EXPECT_EQ(bzgPairHigherToLower, &back);
    // Here the sphere is the second shape but still the higher kind. It takes the higher slot, its
    // matrix back is recorded with it, and shift goes with the box.
    EXPECT_EQ(IntersectShapePair(First(box), First(sphere), &shift, &back), 1);
    EXPECT_EQ(bzgPairHigher, First(sphere));
    EXPECT_EQ(bzgPairHigherToLower, &back);
    EXPECT_EQ(bzgPairLowerToHigher, &shift);
}

TEST(ShapePairDispatch, BoundsPreTestTouchingFacesAndUnboundedForms)
{
    FormPtr a = AlignedCuboid(V(0, 0, 0), V(1, 1, 1));
    // Bounds that only share the face x = 1 still count as touching, and the boxes themselves
    // touch there too. A gap of 0.001 gives 0.
    FormPtr b = AlignedCuboid(V(1, 0, 0), V(2, 1, 1)); // shares the face x = 1
    EXPECT_EQ(Hit(a, nullptr, b, nullptr), 1);
    const bzM34 apart = Translation(0.001f, 0, 0);
    EXPECT_EQ(Hit(a, nullptr, b, &apart), 0);

    // A half-space form has no bounds of its own; the pre-test is skipped for it.
    FormPtr ground = HalfSpace(V(0, 1, 0), 0.0f);
    // The unbounded flag is set on the half-space form itself.
    EXPECT_TRUE(ground->flags & BZ_FORM_UNBOUNDED);
    FormPtr far = Sphere(V(1000, -50, 1000), 1.0f);
    // The sphere at y = -50 lies deep in the solid y <= 0 but a thousand units out in x and z. It
    // can only be hit because no bounds test rejects it, and the answer is the same in both
    // orders.
    EXPECT_EQ(Hit(ground, nullptr, far, nullptr), 1);
    EXPECT_EQ(Hit(far, nullptr, ground, nullptr), 1);
    FormPtr above = Sphere(V(1000, 50, 1000), 1.0f);
    // At y = 50 the sphere's lowest point is 49 above the plane: no contact.
    EXPECT_EQ(Hit(ground, nullptr, above, nullptr), 0);

    // Empty and null forms.
    FormPtr empty(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL));
    // An empty form meets nothing, even with its bounds computed, and neither does a null form.
    bz_Form_CalcBounds(empty.get(), 1);
    EXPECT_EQ(Hit(empty, nullptr, a, nullptr), 0);
    EXPECT_EQ(bz_Form_IntersectForm(nullptr, nullptr, a.get(), nullptr), 0);
}

TEST(ShapePairDispatch, FormChainsStopAtTheFirstHit)
{
    FormPtr form(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL));
    // Two unit spheres, at x = -10 and x = 10, in one form, appended in that order.
    bzShape *s1 = bz_Shape_Create(form.get(), BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(s1)->centre = V(-10, 0, 0);
    bz_Shape_AsSphere(s1)->radius = 1.0f;
    bzShape *s2 = bz_Shape_Create(form.get(), BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(s2)->centre = V(10, 0, 0);
    bz_Shape_AsSphere(s2)->radius = 1.0f;
    FormAppendShape(form.get(), s1);
    FormAppendShape(form.get(), s2);
    // The form's bounds are recomputed over both spheres before the form-level pre-test uses them.
    bz_Form_CalcBounds(form.get(), 1);
    FormPtr probe = AlignedCuboid(V(9.5f, -0.5f, -0.5f), V(10.5f, 0.5f, 0.5f));
    EXPECT_EQ(Hit(form, nullptr, probe, nullptr), 1);
    // The probe box around (10, 0, 0) meets only the second sphere. The last pair tried is that
    // sphere, so the walk ended with the hit.
    EXPECT_EQ(bzgPairHigher, s2);
    const bzM34 middle = Translation(-10, 0, 0);
    // Moved by -10, the probe sits at the origin, 9 from the surface of either sphere: no contact.
    EXPECT_EQ(Hit(form, nullptr, probe, &middle), 0);
}

// The boundary cases: each pair placed exactly at contact or just beyond.
TEST(ShapePairBoundaries, ExactContactTable)
{
    struct Case
    {
        const char *name;
        FormPtr a, b;
        int32_t expected;
    };
    // A turn of 0.01 about z; row 1, (-sin, cos, 0), is the turned y axis.
    const bzM34 tilt = []
    {
        bzM34 m = Identity();
        const float c = std::cos(0.01f), s = std::sin(0.01f);
        m.row[1] = V(-s, c, 0);
        m.row[0] = V(c, s, 0);
        return m;
    }();
    FormPtr tilted =
        MakeForm(BZ_SHAPE_HALF_SPACE,
                 [&](bzShape *s)
                 {
                     // The normal is row 1 negated, (sin 0.01, -cos 0.01, 0), with d -1. This is
                     // nearly the solid y >= 1 but tilted, so it crosses the ground y <= 0 far out
                     // along negative x. The pair meets despite the gap of 1 at x = 0.
                     bz_Shape_AsHalfSpace(s)->plane = {tilt.row[1], -1.0f};
                     bz_Shape_AsHalfSpace(s)->plane.n.x = -bz_Shape_AsHalfSpace(s)->plane.n.x;
                     bz_Shape_AsHalfSpace(s)->plane.n.y = -bz_Shape_AsHalfSpace(s)->plane.n.y;
                 });
    // Spheres at exactly r1 + r2 give 0 (strict), while capsule end spheres at exactly their reach
    // give 1 (inclusive). A sphere resting on a half-space's plane counts. The sphere just into
    // the box goes 0.0001 past the face x = 1. Crushable cuboids meet nothing. The rounded
    // polyhedron against the cuboid is the dispatch test's pair without a test, hence 0.
    Case cases[] = {
        {"spheres exactly touching", Sphere(V(0, 0, 0), 1.0f), Sphere(V(2, 0, 0), 1.0f), 0},
        {"spheres overlapping", Sphere(V(0, 0, 0), 1.0f), Sphere(V(1.99f, 0, 0), 1.0f), 1},
        {"capsule end spheres touching in line", TicTac(V(-2, 0, 0), V(0, 0, 0), 0.5f),
         TicTac(V(1, 0, 0), V(3, 0, 0), 0.5f), 1},
        {"capsule end spheres touching across", TicTac(V(0, -2, 0), V(0, 0, 0), 0.5f),
         TicTac(V(1, 0, 0), V(3, 0, 0), 0.5f), 1},
        {"capsule and sphere end touching", TicTac(V(-2, 0, 0), V(0, 0, 0), 0.5f),
         Sphere(V(1, 0, 0), 0.5f), 1},
        {"parallel capsules side by side", TicTac(V(0, 0, 0), V(4, 0, 0), 0.5f),
         TicTac(V(1, 0.9f, 0), V(3, 0.9f, 0), 0.5f), 1},
        {"parallel capsules apart", TicTac(V(0, 0, 0), V(4, 0, 0), 0.5f),
         TicTac(V(1, 1.1f, 0), V(3, 1.1f, 0), 0.5f), 0},
        {"point sphere on a box face", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         Sphere(V(1, 0.5f, 0.5f), 0.0f), 0},
        {"sphere just into a box face", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         Sphere(V(1.5f, 0.5f, 0.5f), 0.5001f), 1},
        {"capsule inside a box", AlignedCuboid(V(0, 0, 0), V(4, 4, 4)),
         TicTac(V(1, 1, 1), V(2, 2, 2), 0.1f), 1},
        {"capsule past a box corner", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         TicTac(V(1.3f, 0.5f, 1.3f), V(0.5f, 1.3f, 1.3f), 0.3f), 1},
        {"capsule clear of a box corner", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         TicTac(V(1.3f, 0.5f, 1.3f), V(0.5f, 1.3f, 1.3f), 0.1f), 0},
        {"opposite half-spaces with a gap", HalfSpace(V(0, 1, 0), 0.0f),
         HalfSpace(V(0, -1, 0), -1.0f), 0},
        {"opposite half-spaces on one plane", HalfSpace(V(0, 1, 0), 0.0f),
         HalfSpace(V(0, -1, 0), 0.0f), 1},
        {"half-spaces tilted across the gap", HalfSpace(V(0, 1, 0), 0.0f), std::move(tilted), 1},
        {"opposite aligned half-spaces with a gap", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f),
         AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, -1.0f), 0},
        {"opposite aligned half-spaces meeting", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f),
         AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, 0.0f), 1},
        {"aligned and plain half-space apart", AlignedHalfSpace(BZ_DIRECTION_Z_MINUS, -2.0f),
         HalfSpace(V(0, 0, 1), 1.0f), 0},
        {"same-facing half-spaces", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, -100.0f),
         HalfSpace(V(0, 1, 0), 100.0f), 1},
        {"sphere on a half-space plane", HalfSpace(V(0, 1, 0), 0.0f), Sphere(V(3, 1, 0), 1.0f), 1},
        {"sphere above a half-space", HalfSpace(V(0, 1, 0), 0.0f), Sphere(V(3, 1.01f, 0), 1.0f), 0},
        {"capsule end sphere below an aligned half-space",
         AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f), TicTac(V(0, 0.4f, 0), V(5, 3, 0), 0.5f), 1},
        {"capsule above an aligned half-space", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f),
         TicTac(V(0, 0.6f, 0), V(5, 3, 0), 0.5f), 0},
        {"XMinus against a straddling box", AlignedHalfSpace(BZ_DIRECTION_X_MINUS, 2.0f),
         AlignedCuboid(V(-3, 0, 0), V(-1, 1, 1)), 1},
        {"XMinus against a box beyond it", AlignedHalfSpace(BZ_DIRECTION_X_MINUS, 2.0f),
         AlignedCuboid(V(-5, 0, 0), V(-3, 1, 1)), 0},
        {"polyhedron vertex on a half-space plane", HalfSpace(V(0, 1, 0), 0.0f),
         Hull(BZ_SHAPE_POLYHEDRON, {V(0, 0, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 1, 1)}), 1},
        {"polyhedron above a half-space", HalfSpace(V(0, 1, 0), -0.001f),
         Hull(BZ_SHAPE_POLYHEDRON, {V(0, 0, 0), V(1, 1, 0), V(-1, 1, 0), V(0, 1, 1)}), 0},
        {"crushable against a sphere", CrushableCuboid(V(0, 0, 0), V(1, 1, 1)),
         Sphere(V(0.5f, 0.5f, 0.5f), 1.0f), 0},
        {"crushable against a box", CrushableCuboid(V(0, 0, 0), V(1, 1, 1)),
         AlignedCuboid(V(0, 0, 0), V(1, 1, 1)), 0},
        {"crushable against a half-space", CrushableCuboid(V(0, 0, 0), V(1, 1, 1)),
         HalfSpace(V(0, 1, 0), 5.0f), 0},
        {"crushable against a crushable", CrushableCuboid(V(0, 0, 0), V(1, 1, 1)),
         CrushableCuboid(V(0, 0, 0), V(1, 1, 1)), 0},
        {"rounded polyhedron against a cuboid",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
         Cuboid(V(0, 0, 0), V(1, 1, 1), Identity()), 0},
        {"cuboid against a polyhedron", Cuboid(V(0, 0, 0), V(1, 1, 1), Identity()),
         Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0.5f, 0.5f, 0.5f), V(2, 2, 2))), 1},
    };
    for (Case &c : cases)
    {
        // ASSERT, so that a helper which failed to build a form stops the case before the form is
        // used.
        ASSERT_TRUE(c.a && c.b) << c.name;
        EXPECT_EQ(Hit(c.a, nullptr, c.b, nullptr), c.expected) << c.name;
        // Every pair must give the same answer with the forms swapped.
        EXPECT_EQ(Hit(c.b, nullptr, c.a, nullptr), c.expected) << c.name << " (swapped)";
    }
}

// The distance operations the capsule and box tests share, on their boundaries: the end-sphere
// test counts a touch at exactly the reach, the box-sphere overlap does not.
TEST(ShapePairDistances, SharedOperationsAtTheirBoundaries)
{
    const bzV3 o = V(0, 0, 0);
    struct Touch
    {
        const char *name;
        int32_t got, expected;
    };
    // Segments are passed as a start and a direction: along4 runs from the origin to (4, 0, 0),
    // and none gives a segment of no length.
    const bzV3 along4 = V(4, 0, 0), none = V(0, 0, 0);
    // Spheres: the two centres 2 apart with radii 1 and 1.
    const bzV3 two = V(2, 0, 0), twoAndABit = V(2.001f, 0, 0);
    // Points against the segment (0,0,0)-(4,0,0), radii 0.5 + 0.5.
    const bzV3 beside = V(2, 1, 0), besideOut = V(2, 1.01f, 0), beforeStart = V(-1, 0, 0),
               beforeStartOut = V(-0.8f, 0.7f, 0), pastEnd = V(4.6f, 0.6f, 0),
               onUnit = V(0, 0.99f, 0);
    // Capsules: segment 1 (0,0,0)-(2,0,0) against segments across it, beyond its reach, and
    // whose closest points lie past an end of one or both segments.
    const bzV3 d1 = V(2, 0, 0), across = V(0, 2, 0), up = V(0, 1, 0), shortX = V(1, 0, 0);
    // The second segment runs from (1, -1, z) along (0, 2, 0), crossing over the first segment's
    // midpoint (1, 0, 0) at height z. That is 0.9 against a reach of 0.45 + 0.45, then 0.91.
    const bzV3 crossAt = V(1, -1, 0.9f), crossAbove = V(1, -1, 0.91f);
    // pastSecond runs from (1, 1, 0.3) to (1, 2, 0.3); its start is sqrt(1.09) ≈ 1.044 from the
    // first segment, between the reaches 1.04 and 1.05. bothPast runs from (2, 1, 0) to (2, 2, 0),
    // sqrt(2) ≈ 1.4142 from the end (1, 0, 0) of the short first segment, between 1.41 and 1.42.
    const bzV3 pastSecond = V(1, 1, 0.3f), bothPast = V(2, 1, 0);
    // For the point cases: beforeStart is exactly 1 from the start, the reach 0.5 + 0.5.
    // beforeStartOut is sqrt(1.13) ≈ 1.063 from the start, though only 0.7 from the line. pastEnd
    // is sqrt(0.72) ≈ 0.849 from the end. onUnit is 0.99 from a segment that is a single point.
    Touch touches[] = {
        {"spheres at exactly r1 + r2", SpheresTouch(&o, &two, 1, 1), 1},
        {"spheres just apart", SpheresTouch(&o, &twoAndABit, 1, 1), 0},
        {"point beside the segment at the reach",
         SphereSegmentTouch(&o, &along4, &beside, 0.5f, 0.5f), 1},
        {"point beside the segment beyond it",
         SphereSegmentTouch(&o, &along4, &besideOut, 0.5f, 0.5f), 0},
        {"point before the start, at the start sphere's reach",
         SphereSegmentTouch(&o, &along4, &beforeStart, 0.5f, 0.5f), 1},
        {"point before the start, near the line but not the start",
         SphereSegmentTouch(&o, &along4, &beforeStartOut, 0.5f, 0.5f), 0},
        {"point past the end, near the end sphere",
         SphereSegmentTouch(&o, &along4, &pastEnd, 0.5f, 0.5f), 1},
        {"segment of no length is its start point",
         SphereSegmentTouch(&o, &none, &onUnit, 0.5f, 0.5f), 1},
        {"crossing segments 0.9 apart, radii 0.45 + 0.45",
         CapsulesTouch(&o, &d1, 0.45f, &crossAt, &across, 0.45f), 1},
        {"crossing segments 0.91 apart", CapsulesTouch(&o, &d1, 0.45f, &crossAbove, &across, 0.45f),
         0},
        // Lines closest at s = 0.5 and t = -1: the second segment's start, sqrt(1.09) away.
        {"second segment's start within reach",
         CapsulesTouch(&o, &d1, 0.525f, &pastSecond, &up, 0.525f), 1},
        {"second segment's start out of reach",
         CapsulesTouch(&o, &d1, 0.52f, &pastSecond, &up, 0.52f), 0},
        // Lines closest at s = 2 and t = -1: the nearer ends are sqrt(2) apart.
        {"both closest points past the ends, within reach",
         CapsulesTouch(&o, &shortX, 0.71f, &bothPast, &up, 0.71f), 1},
        {"both closest points past the ends, out of reach",
         CapsulesTouch(&o, &shortX, 0.705f, &bothPast, &up, 0.705f), 0},
    };
    for (const Touch &t : touches)
    {
        EXPECT_EQ(t.got, t.expected) << t.name;
    }

    // The box-sphere overlap nothing else calls: strictly below the squared radius.
    const bzBox box{V(0, 0, 0), V(1, 1, 1)};
    struct Overlap
    {
        const char *name;
        bzV3 centre;
        float radius;
        int32_t expected;
    } overlaps[] = {
        {"centre on a face, radius 0", V(1, 0.5f, 0.5f), 0.0f, 0},
        {"exactly the radius from a face", V(1.5f, 0.5f, 0.5f), 0.5f, 0},
        {"just into a face", V(1.5f, 0.5f, 0.5f), 0.5001f, 1},
        {"near a corner, diagonally", V(1.3f, 1.3f, 1.3f), 0.52f, 1},
        {"clear of a corner, diagonally", V(1.3f, 1.3f, 1.3f), 0.51f, 0},
    };
    // At (1.5, 0.5, 0.5) with radius 0.5, the squared distance 0.25 equals the squared radius and
    // does not count. The corner (1, 1, 1) is sqrt(0.27) ≈ 0.5196 from (1.3, 1.3, 1.3), between
    // the radii 0.51 and 0.52.
    for (const Overlap &c : overlaps)
    {
        EXPECT_EQ(SphereAlignedBoxOverlap(&box, &c.centre, c.radius), c.expected) << c.name;
    }

    // The segment against the edges of the unit box: it must pass within r of the nearest edge
    // at a point of the segment itself.
    const FormPtr unit = AlignedCuboid(V(0, 0, 0), V(1, 1, 1));
    ASSERT_TRUE(unit);
    struct Edges
    {
        const char *name;
        bzV3 start, dir;
        float r;
        int32_t expected;
    } edges[] = {
        // 0.3 above the corner (1,1,1), over the two top edges that meet there.
        {"past a corner, within reach", V(1.3f, 0.5f, 1.3f), V(-0.8f, 0.8f, 0), 0.31f, 1},
        {"past a corner, out of reach", V(1.3f, 0.5f, 1.3f), V(-0.8f, 0.8f, 0), 0.29f, 0},
        // The carrying line goes through the vertical edge at (1,1), half a segment behind the
        // start; turned round, the segment itself reaches it half way.
        {"line meets the edge behind the start", V(1.5f, 1.6f, 0.5f), V(1, 1.2f, 0), 2.0f, 0},
        {"segment reaches the edge", V(1.5f, 1.6f, 0.5f), V(-1, -1.2f, 0), 0.1f, 1},
        {"segment of no length", V(1, 1, 0.5f), V(0, 0, 0), 1.0f, 0},
    };
    // In the first pair, the segment crosses x = 1 at (1, 0.8, 1.3), 0.3 above the top edge
    // through (1, y, 1), between the radii 0.29 and 0.31. The third case's start is about 0.78
    // from the vertical edge, inside r = 2, yet the expected answer is 0: what counts is where the
    // carrying line comes closest, half a direction behind the start. A segment of no length gives
    // 0 even when it lies on an edge.
    for (const Edges &c : edges)
    {
        EXPECT_EQ(SegmentNearEdges(&c.start, &c.dir, First(unit), c.r), c.expected) << c.name;
    }
}

// Moving both forms by one placement changes nothing.
TEST(ShapePairBoundaries, CommonPlacementKeepsTheAnswer)
{
    std::mt19937 rng(17);
    FormPtr a = TicTac(V(-2, 0, 0), V(0, 0, 0), 0.5f);
    // The capsule reaches x = 0.5, and the cuboid, moved by 0.4, starts at x = 0.4, so they
    // overlap by 0.1 before any common placement.
    FormPtr b = Cuboid(V(0, -1, -1), V(2, 1, 1), Translation(0.4f, 0, 0));
    for (int i = 0; i < 20; i++)
    {
        const bzM34 m = RandomPlacement(rng, 5.0f);
        EXPECT_EQ(Hit(a, &m, b, &m), 1);
        const bzM34 moved = [&]
        {
            bzM34 r = m;
            r.row[3].x += 10.0f;
            return r;
        }();
        // Moving only b by 10 along x from the common placement parts the two.
        EXPECT_EQ(Hit(a, &m, b, &moved), 0);
    }
}

// About a thousand random placements per pair of the simple kinds against the oracle, outside
// a band of 1e-4 round contact.
TEST(ShapePairOracle, SimpleKindPairsAgreeWithDistanceOracle)
{
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.05f, 1.0f);
    auto randomForm = [&](bzShapeKind kind) -> FormPtr
    {
        switch (kind)
        {
        case BZ_SHAPE_ALIGNED_CUBOID:
        {
            // 0.5 u - 0.5 puts each box's low corner in [-1, 0) per axis, with sides from 0.05 to
            // 1.
            const bzV3 lo = V(0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f);
            return AlignedCuboid(lo, V(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)));
        }
        case BZ_SHAPE_SPHERE: return Sphere(V(u(rng), u(rng), u(rng)), size(rng));
        case BZ_SHAPE_TIC_TAC:
            // Every tenth capsule has no length.
            {
                const bzV3 a = V(u(rng), u(rng), u(rng));
                const bzV3 b = rng() % 10 == 0 ? a : V(u(rng), u(rng), u(rng));
                return TicTac(a, b, size(rng) * 0.5f);
            }
        default:
        {
            const bzV3 lo = V(0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f);
            return Cuboid(lo, V(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)),
                          RandomPlacement(rng, 0.3f));
        }
        }
    };
    const bzShapeKind kinds[] = {BZ_SHAPE_ALIGNED_CUBOID, BZ_SHAPE_SPHERE, BZ_SHAPE_TIC_TAC,
                                 BZ_SHAPE_CUBOID};
    for (bzShapeKind ka : kinds)
        for (bzShapeKind kb : kinds)
        {
            // Each unordered pair of kinds is run once; kb > ka is skipped because both argument
            // orders are checked inside.
            if (kb > ka)
                continue;
            int hits = 0, misses = 0, disagreements = 0;
            for (int i = 0; i < 1000; i++)
            {
                FormPtr a = randomForm(ka), b = randomForm(kb);
                const bzM34 pa = RandomPlacement(rng, 0.8f), pb = RandomPlacement(rng, 0.8f);
                // clearance is the oracle's double-precision separation of the placed shapes,
                // negative when they overlap.
                const double clearance = Clearance(Oracle(First(a), pa), Oracle(First(b), pb));
                const int32_t got = bz_Shape_IntersectShape(First(a), &pa, First(b), &pb);
                // The order check runs before the band skip, so it covers near-contact cases as
                // well.
                EXPECT_EQ(got, bz_Shape_IntersectShape(First(b), &pb, First(a), &pa));
                // Within 1e-4 of touching, float rounding may go either way, so the oracle is not
                // trusted there.
                if (std::fabs(clearance) < 1e-4)
                    continue;
                const int32_t expected = clearance < 0.0 ? 1 : 0;
                (expected ? hits : misses)++;
                // Only the first three disagreements are printed, but the count still covers all
                // of them.
                if (got != expected && ++disagreements <= 3)
                    ADD_FAILURE() << "kinds " << ka << " " << kb << " case " << i << " clearance "
                                  << clearance << " got " << got;
            }
            EXPECT_EQ(disagreements, 0) << "kinds " << ka << " " << kb;
            // Both outcomes must be well represented for the check to mean something.
            EXPECT_GT(hits, 50) << ka << " " << kb;
            EXPECT_GT(misses, 50) << ka << " " << kb;
        }
}

// The rigid-placement switch against the general inverses of the plain path: the same answers
// for every pair of the kinds that read a placement's inverse (spheres, capsules, both cuboid
// kinds, a polyhedron and the half-spaces) away from touching, and bit for bit the plain path's
// answers, even at exact contact, for placements that are not rigid (the switch leaves them to
// the general inverses). Containment in a Cuboid takes the same switch.
TEST(ShapePairRigidPlacements, TheSwitchKeepsTheAnswers)
{
    std::mt19937 rng(606);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.05f, 1.0f);
    // Kind 0 is an aligned cuboid, 1 a sphere, 2 a capsule, 3 a cuboid, 4 a polyhedron over the
    // box corners and 5 a half-space. lo and hi are drawn first whatever the kind.
    auto randomForm = [&](int kind) -> FormPtr
    {
        const bzV3 lo = V(0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f, 0.5f * u(rng) - 0.5f);
        const bzV3 hi = V(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng));
        switch (kind)
        {
        case 0: return AlignedCuboid(lo, hi);
        case 1: return Sphere(V(u(rng), u(rng), u(rng)), size(rng));
        case 2: return TicTac(V(u(rng), u(rng), u(rng)), V(u(rng), u(rng), u(rng)), size(rng));
        case 3: return Cuboid(lo, hi, RandomPlacement(rng, 0.3f));
        case 4: return Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(lo, hi));
        default: return HalfSpace(V(u(rng), u(rng), u(rng)), u(rng));
        }
    };
    auto answers =
        [&](int32_t rigid, const FormPtr &a, const bzM34 *pa, const FormPtr &b, const bzM34 *pb)
    {
        const int32_t previous = bz_Shape_SetRigidPlacements(rigid);
        // Packs both answers into one number, the shape level plus twice the form level (0 to 3),
        // so a single comparison checks both paths.
        const int32_t got = bz_Shape_IntersectShape(First(a), pa, First(b), pb) +
                            2 * bz_Form_IntersectForm(a.get(), pa, b.get(), pb);
        bz_Shape_SetRigidPlacements(previous);
        return got;
    };
    EXPECT_EQ(bz_Shape_RigidPlacements(), 1) << "on by default";
    for (int ka = 0; ka < 6; ka++)
        for (int kb = 0; kb <= ka; kb++)
        {
            int disagreements = 0, hits = 0, misses = 0;
            for (int i = 0; i < 400; i++)
            {
                FormPtr a = randomForm(ka), b = randomForm(kb);
                const bzM34 pa = RandomPlacement(rng, 0.8f), pb = RandomPlacement(rng, 0.8f);
                const int32_t on = answers(1, a, &pa, b, &pb);
                const int32_t off = answers(0, a, &pa, b, &pb);
                (off ? hits : misses)++;
                if (on != off)
                {
                    // Only shapes within rounding of touching may be answered apart: moving
                    // one form by 1e-3 towards and away from the other must then give both
                    // answers under the plain path.
                    bzM34 near = pb, far = pb;
                    const bzV3 along = V(pa.row[3].x - pb.row[3].x, pa.row[3].y - pb.row[3].y,
                                         pa.row[3].z - pb.row[3].z);
                    for (int c = 0; c < 3; c++)
                    {
                        near.row[3].v[c] += 1e-3f * along.v[c];
                        far.row[3].v[c] -= 1e-3f * along.v[c];
                    }
                    if (answers(0, a, &pa, b, &near) == answers(0, a, &pa, b, &far) &&
                        ++disagreements <= 3)
                        ADD_FAILURE() << "kinds " << ka << " " << kb << " case " << i
                                      << ": switch on " << on << ", off " << off;
                }
                // A placement scaled by 2 is not rigid: the same arithmetic either way.
                bzM34 scaled = pb;
                for (int r = 0; r < 3; r++)
                    for (int c = 0; c < 3; c++)
                        scaled.row[r].v[c] *= 2.0f;
                EXPECT_EQ(answers(1, a, &pa, b, &scaled), answers(0, a, &pa, b, &scaled))
                    << "kinds " << ka << " " << kb << " case " << i;
            }
            EXPECT_EQ(disagreements, 0) << "kinds " << ka << " " << kb;
            EXPECT_GT(hits, 20) << "kinds " << ka << " " << kb;
            if (ka != 5 || kb != 5) // two half-spaces that are not parallel always meet
            {
                EXPECT_GT(misses, 20) << "kinds " << ka << " " << kb;
            }
        }

    // Containment in a Cuboid, points away from its faces, and exactly on them with the
    // identity in the cuboid's placement (whose transposed rotation is exact).
    for (int i = 0; i < 500; i++)
    {
        // A cuboid of half sizes 0.5, 0.4 and 0.3 at a random placement. The oracle at the
        // identity gives its box in world space.
        FormPtr c = Cuboid(V(-0.5f, -0.4f, -0.3f), V(0.5f, 0.4f, 0.3f), RandomPlacement(rng, 0.3f));
        const bzV3 p = V(u(rng), u(rng), u(rng));
        const int32_t previous = bz_Shape_SetRigidPlacements(1);
        const int32_t on = bz_Shape_ContainsPoint(First(c), &p);
        bz_Shape_SetRigidPlacements(0);
        const int32_t off = bz_Shape_ContainsPoint(First(c), &p);
        bz_Shape_SetRigidPlacements(previous);
        const OShape box = Oracle(First(c), Identity());
        const double h[3] = {box.half.x, box.half.y, box.half.z};
        // margin ends as the point's smallest distance from a face plane, measured along each box
        // axis. Only points more than 1e-4 from every face plane are compared.
        double margin = 1.0;
        for (int k = 0; k < 3; k++)
            margin = std::min(margin,
                              std::fabs(std::fabs(Dot(ToD(p) - box.centre, box.axis[k])) - h[k]));
        if (margin > 1e-4)
        {
            EXPECT_EQ(on, off) << "case " << i;
        }
    }
    // The cube of half size 1, moved by 0.5, spans x from -0.5 to 1.5. onFace lies on both the
    // face x = 1.5 and the face z = -1 and is inside. 1.5 + 1e-6, a separate float, is outside
    // under either setting.
    FormPtr unit = Cuboid(V(-1, -1, -1), V(1, 1, 1), Translation(0.5f, 0, 0));
    for (int32_t rigid : {1, 0})
    {
        const int32_t previous = bz_Shape_SetRigidPlacements(rigid);
        const bzV3 onFace = V(1.5f, 0.25f, -1.0f), outside = V(1.5f + 1e-6f, 0, 0);
        EXPECT_EQ(bz_Shape_ContainsPoint(First(unit), &onFace), 1) << rigid;
        EXPECT_EQ(bz_Shape_ContainsPoint(First(unit), &outside), 0) << rigid;
        bz_Shape_SetRigidPlacements(previous);
    }
}

TEST(ShapePairBadInput, NotFinitePlacementsAndBadHalfSpacesGiveNoContact)
{
    FormPtr a = Sphere(V(0, 0, 0), 1.0f);
    FormPtr b = Sphere(V(0.5f, 0, 0), 1.0f);
    bzM34 nan = Identity();
    // NaN in the translation, and below it infinity inside the rotation. Either one makes the pair
    // miss, though the unplaced spheres overlap.
    nan.row[3].x = std::numeric_limits<float>::quiet_NaN();
    bzM34 inf = Identity();
    inf.row[0].y = std::numeric_limits<float>::infinity();
    EXPECT_EQ(Hit(a, nullptr, b, nullptr), 1);
    EXPECT_EQ(Hit(a, &nan, b, nullptr), 0);
    EXPECT_EQ(Hit(a, nullptr, b, &inf), 0);
    // The shape-level query and the pair dispatcher give no contact too.
    EXPECT_EQ(bz_Shape_IntersectShape(First(a), &nan, First(b), nullptr), 0);
    EXPECT_EQ(IntersectShapePair(First(a), First(b), &nan, &nan), 0);

    // A direction outside 0 to 5 (written after creation) never touches anything.
    FormPtr bad = AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f);
    bz_Shape_AsHalfSpace(bad->firstShape)->direction = 6;
    FormPtr below = Sphere(V(0, -5, 0), 1.0f);
    FormPtr box = AlignedCuboid(V(-1, -1, -1), V(1, 1, 1));
    FormPtr ground = HalfSpace(V(0, 1, 0), 0.0f);
    // Even against itself, the half-space with the bad direction gives 0.
    EXPECT_EQ(Hit(bad, nullptr, below, nullptr), 0);
    EXPECT_EQ(Hit(bad, nullptr, box, nullptr), 0);
    EXPECT_EQ(Hit(bad, nullptr, ground, nullptr), 0);
    EXPECT_EQ(Hit(bad, nullptr, bad, nullptr), 0);

    // A plane normal that is not unit length acts as its unit plane; one of no length as
    // nothing.
    FormPtr scaled = HalfSpace(V(0, 2, 0), 2.0f); // y <= 1
    // As the unit plane y <= 1: the sphere at 1.9 reaches down to 0.9 and meets it, while the one
    // at 2.1 reaches only to 1.1.
    EXPECT_EQ(Hit(scaled, nullptr, Sphere(V(0, 1.9f, 0), 1.0f), nullptr), 1);
    EXPECT_EQ(Hit(scaled, nullptr, Sphere(V(0, 2.1f, 0), 1.0f), nullptr), 0);
    // The half-space with normal (0, -1, 0) and d -1.5 is y >= 1.5, half a unit above y <= 1: no
    // contact.
    EXPECT_EQ(Hit(scaled, nullptr, HalfSpace(V(0, -1, 0), -1.5f), nullptr), 0);
    FormPtr flat = HalfSpace(V(0, 0, 0), 1.0f);
    // With a zero normal the half-space holds nothing, even against the box at the origin.
    EXPECT_EQ(Hit(flat, nullptr, box, nullptr), 0);

    // A distance that is not finite places the plane nowhere: the half-space holds nothing.
    const float notANumber = std::numeric_limits<float>::quiet_NaN();
    FormPtr lost = HalfSpace(V(0, 1, 0), notANumber);
    FormPtr lostAligned = AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, notANumber);
    FormPtr ceiling = AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, 5.0f);
    FormPtr hull = Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(-1, -1, -1), V(1, 1, 1)));
    FormPtr capsule = TicTac(V(0, -1, 0), V(0, 1, 0), 0.5f);
    // Both lost half-spaces meet every other form in both orders, themselves included.
    for (const FormPtr *half : {&lost, &lostAligned})
        for (const FormPtr *other :
             {&below, &box, &ground, &ceiling, &hull, &capsule, &lost, &lostAligned})
        {
            EXPECT_EQ(Hit(*half, nullptr, *other, nullptr), 0)
                << bz_ShapeKind_Name((*half)->firstShape->kind) << " against "
                << bz_ShapeKind_Name((*other)->firstShape->kind);
            EXPECT_EQ(Hit(*other, nullptr, *half, nullptr), 0)
                << bz_ShapeKind_Name((*other)->firstShape->kind) << " against "
                << bz_ShapeKind_Name((*half)->firstShape->kind);
        }
}

// ---------------------------------------------------------------------------------------------
// Containment

struct PointCase
{
    bzV3 p;
    // 1 if the point is expected inside, 0 if outside.
    int32_t inside;
};

// Each point is checked at the shape level and at the form level, which must agree.
void ExpectContains(const FormPtr &form, std::initializer_list<PointCase> cases, const char *name)
{
    ASSERT_TRUE(form) << name;
    for (const PointCase &c : cases)
    {
        EXPECT_EQ(bz_Shape_ContainsPoint(First(form), &c.p), c.inside)
            << name << " (" << c.p.x << ", " << c.p.y << ", " << c.p.z << ")";
        EXPECT_EQ(bz_Form_ContainsPoint(form.get(), &c.p), c.inside) << name;
    }
}

TEST(ShapeContainment, PerKindTables)
{
    // Faces and corners of the aligned cuboid count as inside; 0.001 past a face does not.
    ExpectContains(AlignedCuboid(V(0, 0, 0), V(1, 2, 3)),
                   {{V(0.5f, 1, 1), 1},
                    {V(1, 2, 3), 1},
                    {V(0, 1, 1), 1},
                    {V(1.001f, 1, 1), 0},
                    {V(0.5f, -0.001f, 1), 0}},
                   "AlignedCuboid");
    ExpectContains(Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
                   {{V(0.5f, 0.5f, 0.5f), 1}, {V(1, 0.5f, 0.5f), 1}, {V(1.01f, 0.5f, 0.5f), 0}},
                   "Polyhedron");
    // A wire frame and a polygon hold no points, not even one in their middle.
    ExpectContains(Hull(BZ_SHAPE_WIRE_FRAME, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
                   {{V(0.5f, 0.5f, 0.5f), 0}}, "WireFrame");
    ExpectContains(Hull(BZ_SHAPE_POLYGON, {V(0, 0, 0), V(1, 0, 0), V(0, 1, 0)}),
                   {{V(0.2f, 0.2f, 0), 0}}, "Polygon");
    // The sphere's surface counts as inside.
    ExpectContains(Sphere(V(1, 1, 1), 2.0f),
                   {{V(1, 1, 1), 1}, {V(3, 1, 1), 1}, {V(3.01f, 1, 1), 0}}, "Sphere");
    // For radius 1 around (0,0,0)-(4,0,0), (-0.6, 0.8, 0) is exactly 1 from the start and (5, 0,
    // 0) exactly 1 past the end; both count.
    ExpectContains(TicTac(V(0, 0, 0), V(4, 0, 0), 1.0f),
                   {{V(2, 1, 0), 1},
                    {V(5, 0, 0), 1},
                    {V(-0.6f, 0.8f, 0), 1},
                    {V(2, 1.01f, 0), 0},
                    {V(5.01f, 0, 0), 0}},
                   "TicTac");
    bzM34 turned = Identity(); // a quarter turn about z, then moved by (10, 0, 0)
    turned.row[0] = V(0, 1, 0);
    turned.row[1] = V(-1, 0, 0);
    turned.row[3] = V(10, 0, 0);
    // Row 0 sends local x to world y and row 1 sends local y to world -x. The local box 0..2 by
    // 0..1 by 0..1 covers x from 9 to 10, y from 0 to 2 and z from 0 to 1, corners included.
    ExpectContains(Cuboid(V(0, 0, 0), V(2, 1, 1), turned),
                   {{V(9.5f, 1, 0.5f), 1},
                    {V(10, 2, 1), 1},
                    {V(9, 0, 0), 1},
                    {V(11, 1, 0.5f), 0},
                    {V(9.5f, 2.01f, 0.5f), 0}},
                   "Cuboid");
    // XMinus 2 holds x > -2 strictly, so -2 itself is out. ZPlus 1 holds z < 1, and the plain
    // half-space leaves its plane y = 1 out as well. The pair tests, by contrast, count a sphere
    // resting on the plane.
    ExpectContains(AlignedHalfSpace(BZ_DIRECTION_X_MINUS, 2.0f),
                   {{V(-1.9f, 0, 0), 1}, {V(-2, 0, 0), 0}, {V(-2.1f, 0, 0), 0}, {V(5, 0, 0), 1}},
                   "AlignedHalfSpace XMinus");
    ExpectContains(AlignedHalfSpace(BZ_DIRECTION_Z_PLUS, 1.0f),
                   {{V(0, 0, 0.9f), 1}, {V(0, 0, 1), 0}, {V(0, 0, -7), 1}},
                   "AlignedHalfSpace ZPlus");
    ExpectContains(HalfSpace(V(0, 1, 0), 1.0f),
                   {{V(0, 0.99f, 0), 1}, {V(5, 1, 5), 0}, {V(0, 1.01f, 0), 0}}, "HalfSpace");
    // Rounded by 0.5, x = 1.49 is in and x = 1.51 out. Near the edge x = y = 1 the rounding is
    // curved: (1.3, 1.3) is sqrt(0.18) ≈ 0.424 from it and in, while (1.4, 1.4) is ≈ 0.566 from it
    // and out.
    ExpectContains(Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f),
                   {{V(0.5f, 0.5f, 0.5f), 1},
                    {V(1.49f, 0.5f, 0.5f), 1},
                    {V(1.51f, 0.5f, 0.5f), 0},
                    {V(1.3f, 1.3f, 0.5f), 1},
                    {V(1.4f, 1.4f, 0.5f), 0}},
                   "RoundedPolyhedron");
    // A crushable cuboid holds nothing, and neither does a half-space whose direction is not one
    // of the six.
    ExpectContains(CrushableCuboid(V(0, 0, 0), V(1, 1, 1)), {{V(0.5f, 0.5f, 0.5f), 0}},
                   "CrushableCuboid");
    FormPtr bad = AlignedHalfSpace(BZ_DIRECTION_X_PLUS, 0.0f);
    bz_Shape_AsHalfSpace(bad->firstShape)->direction = 9;
    ExpectContains(bad, {{V(-5, 0, 0), 0}}, "bad direction");
}

TEST(ShapeContainment, ShapesAndPointsThatBoundNothingHoldNothing)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each shape holds the point given with it while everything is finite.
    struct Held
    {
        const char *name;
        FormPtr form;
        bzV3 inside;
    };
    // The forms are built afresh on each call, because the second pass transforms them in place.
    auto heldShapes = []
    {
        std::vector<Held> h;
        h.push_back({"AlignedCuboid", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)), V(0.5f, 0.5f, 0.5f)});
        h.push_back({"Polyhedron", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
                     V(0.5f, 0.5f, 0.5f)});
        h.push_back({"Sphere", Sphere(V(0.5f, 0.5f, 0.5f), 0.5f), V(0.5f, 0.6f, 0.5f)});
        h.push_back({"TicTac", TicTac(V(0, 0, 0), V(1, 1, 1), 0.5f), V(0.5f, 0.6f, 0.5f)});
        h.push_back(
            {"Cuboid", Cuboid(V(0, 0, 0), V(1, 1, 1), Translation(0, 0, 0)), V(0.5f, 0.5f, 0.5f)});
        h.push_back({"AlignedHalfSpace", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 1.0f), V(0, -5, 0)});
        h.push_back({"HalfSpace", HalfSpace(V(0, 1, 0), 1.0f), V(0, -5, 0)});
        h.push_back({"RoundedPolyhedron",
                     Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.2f),
                     V(0.5f, 0.5f, 0.5f)});
        return h;
    };
    // Points that are not finite: one coordinate NaN, or infinite on the side the half-spaces
    // open to (y towards minus infinity lies below every ground plane).
    const bzV3 badPoints[] = {V(nan, 0.5f, 0.5f), V(0.5f, -inf, 0.5f), V(0.5f, 0.5f, inf),
                              V(-inf, -inf, -inf)};
    for (const Held &h : heldShapes())
    {
        ASSERT_TRUE(h.form) << h.name;
        // The held point is confirmed inside first, so each 0 that follows comes from the bad
        // point and not from a shape that holds nothing.
        EXPECT_EQ(bz_Shape_ContainsPoint(First(h.form), &h.inside), 1) << h.name;
        for (const bzV3 &p : badPoints)
        {
            EXPECT_EQ(bz_Shape_ContainsPoint(First(h.form), &p), 0)
                << h.name << " (" << p.x << ", " << p.y << ", " << p.z << ")";
            EXPECT_EQ(bz_Form_ContainsPoint(h.form.get(), &p), 0) << h.name;
        }
    }

    // Moved by a matrix that is not finite, a shape is nowhere.
    bzM34 nanMatrix = Identity();
    nanMatrix.row[0].x = nan;
    bzM34 infMatrix = Identity();
    infMatrix.row[3].y = -inf;
    const std::pair<const char *, const bzM34 *> broken[] = {{"NaN", &nanMatrix},
                                                             {"inf", &infMatrix}};
    for (const auto &[what, m] : broken)
        for (const Held &h : heldShapes())
        {
            ASSERT_TRUE(h.form) << h.name;
            bz_Form_TransformShapes(h.form.get(), m, 1);
            // After such a move, neither the held point, nor the origin, nor a point deep below
            // the half-spaces' planes is inside.
            for (const bzV3 &p : {h.inside, V(0, 0, 0), V(0.5f, -5, 0.5f)})
            {
                EXPECT_EQ(bz_Shape_ContainsPoint(First(h.form), &p), 0)
                    << h.name << " moved by a matrix with " << what << " at (" << p.x << ", " << p.y
                    << ", " << p.z << ")";
            }
        }

    // Shapes whose own numbers are not finite or whose hull failed (no face planes): a
    // half-space at an infinite or undefined distance or with a normal of no length, a ball or
    // capsule of infinite radius, boxes reaching to infinity, a rounding without end, hulls of one
    // point or of a segment.
    struct Empty
    {
        const char *name;
        FormPtr form;
        bool faceless = false;
    };
    // Four copies of one point, and four collinear points: the hull gets no faces.
    const std::vector<bzV3> onePoint = {V(1, 1, 1), V(1, 1, 1), V(1, 1, 1), V(1, 1, 1)};
    const std::vector<bzV3> segment = {V(0, 0, 0), V(2, 2, 2), V(1, 1, 1), V(0, 0, 0)};
    Empty empty[] = {
        {"HalfSpace at +inf", HalfSpace(V(0, 1, 0), inf)},
        {"HalfSpace at NaN", HalfSpace(V(0, 1, 0), nan)},
        {"HalfSpace of no normal", HalfSpace(V(0, 0, 0), 1.0f)},
        {"AlignedHalfSpace at +inf", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, inf)},
        {"AlignedHalfSpace at NaN", AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, nan)},
        {"Sphere of infinite radius", Sphere(V(0, 0, 0), inf)},
        {"TicTac of infinite radius", TicTac(V(0, 0, 0), V(1, 0, 0), inf)},
        {"AlignedCuboid to infinity", AlignedCuboid(V(-inf, -inf, -inf), V(inf, inf, inf))},
        {"Cuboid to infinity", Cuboid(V(-inf, -inf, -inf), V(inf, inf, inf), Identity())},
        {"RoundedPolyhedron of infinite rounding",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), inf)},
        {"Polyhedron of one point", Hull(BZ_SHAPE_POLYHEDRON, onePoint), true},
        {"Polyhedron of a segment", Hull(BZ_SHAPE_POLYHEDRON, segment), true},
        {"RoundedPolyhedron of one point", Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, onePoint, 0.5f), true},
        {"RoundedPolyhedron of a segment", Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, segment, 0.5f), true},
    };
    for (const Empty &e : empty)
    {
        ASSERT_TRUE(e.form) << e.name;
        // The face count is checked only for the hull cases, and it must be 0 there.
        if (e.faceless)
        {
            ASSERT_EQ(bz_Shape_Hull(First(e.form))->faceCount, 0) << e.name;
        }
        // (0, -5, 0) lies below the ground planes, where a working half-space would hold it.
        for (const bzV3 &p : {V(1, 1, 1), V(0.5f, 0.5f, 0.5f), V(0, 0, 0), V(0, -5, 0)})
        {
            EXPECT_EQ(bz_Shape_ContainsPoint(First(e.form), &p), 0)
                << e.name << " at (" << p.x << ", " << p.y << ", " << p.z << ")";
            EXPECT_EQ(bz_Form_ContainsPoint(e.form.get(), &p), 0) << e.name;
        }
    }
}

TEST(ShapeContainment, FormChainAnswersForAnyShape)
{
    FormPtr form(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL));
    bzV3 p = V(0, 0, 0);
    // An empty form holds nothing.
    EXPECT_EQ(bz_Form_ContainsPoint(form.get(), &p), 0);
    bzShape *s1 = bz_Shape_Create(form.get(), BZ_SHAPE_SPHERE, 0, 0, 0);
    // The sphere's centre is never set, and the origin is expected inside it.
    bz_Shape_AsSphere(s1)->radius = 1.0f;
    bzShape *s2 = bz_Shape_Create(form.get(), BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(s2) = {V(5, 5, 5), V(6, 6, 6)};
    FormAppendShape(form.get(), s1);
    FormAppendShape(form.get(), s2);
    bz_Form_CalcBounds(form.get(), 1);
    bzV3 inSecond = V(5.5f, 5.5f, 5.5f), nowhere = V(3, 3, 3);
    // Any shape of the chain that holds the point makes the answer 1: the origin is in the first,
    // (5.5, 5.5, 5.5) in the second, and (3, 3, 3) in neither.
    EXPECT_EQ(bz_Form_ContainsPoint(form.get(), &p), 1);
    EXPECT_EQ(bz_Form_ContainsPoint(form.get(), &inSecond), 1);
    EXPECT_EQ(bz_Form_ContainsPoint(form.get(), &nowhere), 0);
    EXPECT_EQ(bz_Form_ContainsPoint(nullptr, &p), 0);
}
} // namespace

namespace
{
// The world plane of a half-space shape placed by m, in double, unit normal.
void WorldPlane(const bzShape *s, const bzM34 &m, D3 *n, double *d)
{
    bzPlane local;
    // The local plane comes back with a unit normal. ASSERT is allowed here because the function
    // returns void.
    ASSERT_TRUE(HalfSpaceUnitPlane(s, &local));
    D3 wn = Turn(m, ToD(local.n));
    // The point n d lies on the local plane, since n is unit length; placed by m, it fixes the
    // world plane's distance.
    const D3 onPlane = Place(m, ToD(local.n) * local.d);
    // Renormalised so that d comes out as a true distance, even if the turned normal is not unit
    // length.
    wn = wn * (1.0 / Length(wn));
    *n = wn;
    *d = Dot(wn, onPlane);
}

// Half-spaces of both kinds against boxes, spheres, tic-tacs and polyhedra at random
// placements: the deepest point of the other shape decides.
TEST(ShapePairOracle, HalfSpacesAgreeWithDeepestPointOracle)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), size(0.1f, 1.0f);
    int disagreements = 0, hits = 0, misses = 0;
    for (int i = 0; i < 2000; i++)
    {
        // Even cases use an aligned half-space with a random direction from 0 to 5, odd cases a
        // plain one.
        const bool aligned = i % 2 == 0;
        FormPtr h = aligned ? AlignedHalfSpace((uint32_t)(rng() % 6), 0.5f * u(rng))
                            : HalfSpace(V(u(rng), u(rng), u(rng) + 0.01f), 0.5f * u(rng));
        FormPtr other;
        const bzV3 c = V(0.5f * u(rng), 0.5f * u(rng), 0.5f * u(rng));
        // i / 2 % 5 changes the other kind every two cases, so each kind meets both half-space
        // kinds.
        switch (i / 2 % 5)
        {
        case 0:
            other = AlignedCuboid(c, V(c.x + size(rng), c.y + size(rng), c.z + size(rng)));
            break;
        case 1: other = Sphere(c, 0.5f * size(rng)); break;
        case 2: other = TicTac(c, V(u(rng), u(rng), u(rng)), 0.3f * size(rng)); break;
        case 3:
            other = Cuboid(c, V(c.x + size(rng), c.y + size(rng), c.z + size(rng)),
                           RandomPlacement(rng, 0.3f));
            break;
        default:
            other =
                Hull(BZ_SHAPE_POLYHEDRON, {c, V(u(rng), u(rng), u(rng)), V(u(rng), u(rng), u(rng)),
                                           V(u(rng), u(rng), u(rng)), V(u(rng), u(rng), u(rng))});
            break;
        }
        // Skips a form that failed to build, and random hull points that prepared into a flat
        // polygon.
        if (!other || !other->firstShape || other->firstShape->kind == BZ_SHAPE_POLYGON)
            continue;
        const bzM34 ph = RandomPlacement(rng, 0.8f), po = RandomPlacement(rng, 0.8f);
        D3 n = {};
        double d = 0.0;
        WorldPlane(h->firstShape, ph, &n, &d);
        const bzShape *s = other->firstShape;
        double deepest;
        if (s->kind == BZ_SHAPE_SPHERE || s->kind == BZ_SHAPE_TIC_TAC)
        {
            const OShape o = Oracle(s, po);
            // The solid is n·p <= d. A capsule's lowest point along n is at one of the oracle's
            // segment ends a and b, less the radius r.
            deepest = std::min(Dot(n, o.a), Dot(n, o.b)) - d - o.r;
        }
        else if (s->kind == BZ_SHAPE_POLYHEDRON)
        {
            deepest = 1e300;
            const bzHull *hull = bz_Shape_Hull(s);
            // A polyhedron's deepest point is one of its vertices.
            for (int k = 0; k < hull->vertexCount; k++)
                deepest = std::min(deepest, Dot(n, Place(po, ToD(hull->vertices[k]))) - d);
        }
        else
        {
            const OShape o = Oracle(s, po);
            // A box's deepest point along n is its centre less each half size times the absolute
            // projection of that box axis on n.
            deepest = Dot(n, o.centre) - d - o.half.x * std::fabs(Dot(n, o.axis[0])) -
                      o.half.y * std::fabs(Dot(n, o.axis[1])) -
                      o.half.z * std::fabs(Dot(n, o.axis[2]));
        }
        const int32_t got = bz_Form_IntersectForm(h.get(), &ph, other.get(), &po);
        // The order check runs before the band skip, as in the other oracle test.
        EXPECT_EQ(got, bz_Form_IntersectForm(other.get(), &po, h.get(), &ph));
        if (std::fabs(deepest) < 1e-4)
            continue;
        // deepest < 0 means some point is strictly inside the solid.
        const int32_t expected = deepest < 0.0 ? 1 : 0;
        (expected ? hits : misses)++;
        if (got != expected && ++disagreements <= 3)
            ADD_FAILURE() << "case " << i << " kind " << s->kind << " deepest " << deepest;
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}
} // namespace

namespace
{
TEST(ShapePlaneQueries, TouchAndStraddleTablesPerKind)
{
    // Written as n·p = d: the normal (0, 1, 0) with d 0.
    const bzPlane ground = {V(0, 1, 0), 0.0f}; // the solid y <= 0
    struct Case
    {
        const char *name;
        FormPtr form;
        int32_t touches, straddles;
    };
    // Touching means any part reaches the solid y <= 0, plane included. The box resting on y = 0
    // and the sphere touching from above count for both queries; the shapes wholly below touch
    // without straddling. The tic-tac's lower end reaches 0.5 - 0.6 = -0.1 in one case and stays
    // 0.1 above in the other. The rounded polyhedron gives 0 for both, though it spans y from -1
    // to 1.
    Case cases[] = {
        {"box across", AlignedCuboid(V(0, -1, 0), V(1, 1, 1)), 1, 1},
        {"box resting on the plane", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)), 1, 1},
        {"box above", AlignedCuboid(V(0, 0.5f, 0), V(1, 1, 1)), 0, 0},
        {"box below", AlignedCuboid(V(0, -3, 0), V(1, -2, 1)), 1, 0},
        {"polyhedron above", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 1, 0), V(1, 2, 1))), 0, 0},
        {"polyhedron across", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, -1, 0), V(1, 2, 1))), 1, 1},
        {"cuboid below", Cuboid(V(0, 0, 0), V(1, 1, 1), Translation(0, -5, 0)), 1, 0},
        {"sphere touching from above", Sphere(V(0, 1, 0), 1.0f), 1, 1},
        {"sphere above", Sphere(V(0, 1.5f, 0), 1.0f), 0, 0},
        {"sphere deep below", Sphere(V(0, -5, 0), 1.0f), 1, 0},
        {"tic-tac end dipping", TicTac(V(0, 0.5f, 0), V(0, 5, 0), 0.6f), 1, 1},
        {"tic-tac above", TicTac(V(0, 0.7f, 0), V(0, 5, 0), 0.6f), 0, 0},
        {"opposite half-space apart", HalfSpace(V(0, -1, 0), -1.0f), 0, 0},
        {"tilted half-space", HalfSpace(V(0.6f, -0.8f, 0), -1.0f), 1, 1},
        {"aligned half-space apart", AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, -1.0f), 0, 0},
        {"aligned half-space across", AlignedHalfSpace(BZ_DIRECTION_X_PLUS, 0.0f), 1, 1},
        {"rounded polyhedron",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, -1, 0), V(1, 1, 1))), 0, 0},
    };
    for (Case &c : cases)
    {
        ASSERT_TRUE(c.form) << c.name;
        EXPECT_EQ(ShapeTouchesHalfSpace(c.form->firstShape, &ground), c.touches) << c.name;
        EXPECT_EQ(ShapeStraddlesPlane(c.form->firstShape, &ground), c.straddles) << c.name;
        // The form-level queries must agree with the shape-level ones.
        EXPECT_EQ(bz_Form_TouchesHalfSpace(c.form.get(), &ground), c.touches) << c.name;
        EXPECT_EQ(bz_Form_StraddlesPlane(c.form.get(), &ground), c.straddles) << c.name;
        // A plane whose numbers are not finite bounds nothing: no shape reaches or crosses it.
        const float nan = std::nanf("");
        // A NaN in the normal, a NaN distance, and an infinite normal component.
        for (const bzPlane &bad : {bzPlane{V(0, nan, 0), 0.0f}, bzPlane{V(0, 1, 0), nan},
                                   bzPlane{V(INFINITY, 1, 0), 0.0f}})
        {
            EXPECT_EQ(ShapeTouchesHalfSpace(c.form->firstShape, &bad), 0) << c.name;
            EXPECT_EQ(ShapeStraddlesPlane(c.form->firstShape, &bad), 0) << c.name;
        }
    }
}

} // namespace
