// Segment and ray queries on every shape kind and on forms: hit codes, t, points and normals
// against analytic answers, starts inside, misses and out-of-limit shapes.
#include "PairTestShapes.h"
#include "collision/ShapeGeometry.h"
#include "collision/ShapeRay.h"
#include "maths/Matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace pairtest;

namespace
{
// Builds a bounded segment: flag 0 keeps a hit to t from 0 to 1 along delta, so a point is origin
// + t * delta. The unbounded test sets flag to 1 to drop that limit.
bzRay Segment(bzV3 origin, bzV3 delta)
{
    return bzRay{origin, delta, 0};
}

// Compares each of the three components within 1e-4 and names the failing component in the
// message, so a wrong normal or point shows which axis is off.
void ExpectV3(const bzV3 &got, bzV3 expected, const std::string &what)
{
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got.v[i], expected.v[i], 1e-4f) << what << " component " << i;
}

// One ray query with its analytic answer; the same case is run through the shape, form and segment
// entry points, which must all agree.
struct RayCase
{
    const char *name;
    FormPtr form;
    bzRay ray;
    int32_t code; // expected code; -2 for any face code above 0
    // A fraction of delta, not a distance: for origin -1 and delta 2 along x, the face x = 0 is
    // met at t = 0.5.
    float t;
    bzV3 point, normal;
};

TEST(ShapeRay, HitsOnEveryKindAgainstAnalyticAnswers)
{
    // Rows map local axes, so local x goes to +y and local y to -x. The cuboid (0,0,0)-(2,1,1)
    // then spans x from 9 to 10 and y from 0 to 2. Its local min x face lies on y = 0, facing -y,
    // and its max y face lies on x = 9, facing -x. The cases expect the same codes, 4 and 2, as
    // the aligned cuboid's faces.
    bzM34 turned = Identity(); // a quarter turn about z, then moved by (10, 0, 0)
    turned.row[0] = V(0, 1, 0);
    turned.row[1] = V(-1, 0, 0);
    turned.row[3] = V(10, 0, 0);
    // Where a diagonal ray meets a rounded edge of radius 0.5: the edge at x = y = 0 is met at
    // (-h, -h), since h * sqrt(2) = 0.5. From (-2, -2) with delta (4, 4), -2 + 4t = -h gives t =
    // (2 - h) / 4.
    const float h = 0.5f / std::sqrt(2.0f);
    // Worked answers: the unit sphere gives x^2 = 1 - 0.36, so x = -0.8 and t = (3 - 0.8) / 4 =
    // 0.55, with the normal equal to the point. The tic-tac end cap tops out at y = 5, so 8 - 4t =
    // 5 gives t = 0.75. The rounded box's grown face is at x = -0.5, so -2 + 4t = -0.5 gives t =
    // 0.375.
    RayCase cases[] = {
        {"aligned cuboid min x", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         Segment(V(-1, 0.5f, 0.5f), V(2, 0, 0)), 4, 0.5f, V(0, 0.5f, 0.5f), V(-1, 0, 0)},
        {"aligned cuboid max y", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)),
         Segment(V(0.5f, 3, 0.5f), V(0, -4, 0)), 2, 0.5f, V(0.5f, 1, 0.5f), V(0, 1, 0)},
        {"polyhedron box", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
         Segment(V(-1, 0.5f, 0.5f), V(2, 0, 0)), -2, 0.5f, V(0, 0.5f, 0.5f), V(-1, 0, 0)},
        {"sphere", Sphere(V(0, 0, 0), 1.0f), Segment(V(-3, 0.6f, 0), V(4, 0, 0)), 1, 0.55f,
         V(-0.8f, 0.6f, 0), V(-0.8f, 0.6f, 0)},
        {"tic-tac side", TicTac(V(0, 0, 0), V(0, 4, 0), 1.0f), Segment(V(-3, 2, 0), V(4, 0, 0)), 1,
         0.5f, V(-1, 2, 0), V(-1, 0, 0)},
        {"tic-tac end", TicTac(V(0, 0, 0), V(0, 4, 0), 1.0f), Segment(V(0, 8, 0), V(0, -4, 0)), 1,
         0.75f, V(0, 5, 0), V(0, 1, 0)},
        {"cuboid min x face", Cuboid(V(0, 0, 0), V(2, 1, 1), turned),
         Segment(V(9.5f, -1, 0.5f), V(0, 2, 0)), 4, 0.5f, V(9.5f, 0, 0.5f), V(0, -1, 0)},
        {"cuboid max y face", Cuboid(V(0, 0, 0), V(2, 1, 1), turned),
         Segment(V(8, 1, 0.5f), V(2, 0, 0)), 2, 0.5f, V(9, 1, 0.5f), V(-1, 0, 0)},
        {"aligned half-space YMinus", AlignedHalfSpace(BZ_DIRECTION_Y_MINUS, -1.0f),
         Segment(V(0, -1, 0), V(0, 4, 0)), 1, 0.5f, V(0, 1, 0), V(0, -1, 0)},
        {"half-space", HalfSpace(V(0, 1, 0), 0.0f), Segment(V(1, 2, 0), V(0, -4, 0)), 1, 0.5f,
         V(1, 0, 0), V(0, 1, 0)},
        {"rounded polyhedron face",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f),
         Segment(V(-2, 0.5f, 0.5f), V(4, 0, 0)), -2, 0.375f, V(-0.5f, 0.5f, 0.5f), V(-1, 0, 0)},
        {"rounded polyhedron edge",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f),
         Segment(V(-2, -2, 0.5f), V(4, 4, 0)), 1, (2.0f - h) / 4.0f, V(-h, -h, 0.5f),
         V(-0.70710678f, -0.70710678f, 0)},
    };
    for (RayCase &c : cases)
    {
        ASSERT_TRUE(c.form) << c.name;
        // Sentinels far from every answer, so a test passes only if the call writes t, the point
        // and the normal itself.
        float t = -5.0f;
        bzV3 point = V(99, 99, 99), normal = V(99, 99, 99);
        const int32_t code = bz_Shape_RayIntersect(&c.ray, c.form->firstShape, &t, &point, &normal);
        // Polyhedron face codes depend on how the hull numbered its faces, so only a positive code
        // is required there.
        if (c.code == -2)
            EXPECT_GT(code, 0) << c.name;
        else
            EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
        ExpectV3(point, c.point, std::string(c.name) + " point");
        ExpectV3(normal, c.normal, std::string(c.name) + " normal");
        // The same without outputs, and as a form query.
        EXPECT_EQ(bz_Shape_RayIntersect(&c.ray, c.form->firstShape, nullptr, nullptr, nullptr),
                  code)
            << c.name;
        // The form holds only this shape, so the form query must name it and give the same t.
        const bzShape *hit = nullptr;
        float formT = -1.0f;
        EXPECT_EQ(bz_Form_RayIntersect(c.form.get(), &c.ray, &formT, nullptr, nullptr, &hit), 1)
            << c.name;
        EXPECT_EQ(hit, c.form->firstShape) << c.name;
        EXPECT_FLOAT_EQ(formT, t) << c.name;
        // The segment entry points take two end points rather than a delta, so the end is rebuilt
        // as origin + delta.
        const bzV3 end = V(c.ray.origin.x + c.ray.delta.x, c.ray.origin.y + c.ray.delta.y,
                           c.ray.origin.z + c.ray.delta.z);
        // Must give the same code as the ray query, faces included, not just hit or miss.
        EXPECT_EQ(bz_Shape_SegmentIntersect(&c.ray.origin, &end, c.form->firstShape), code)
            << c.name;
        EXPECT_EQ(bz_Form_SegmentHit(&c.ray.origin, &end, c.form.get()), 1) << c.name;
    }
}

// The rounded polyhedron's own test on the unit box rounded by 0.5: grown faces, rounded
// edges, starts inside, in the rounding over a face or an edge, and a pass by a corner beyond
// the rounding; the shape dispatch gives the same codes.
TEST(ShapeRay, TheRoundedPolyhedronTest)
{
    // The unit box grown by 0.5: faces pushed out to -0.5 and 1.5, with edges and corners rounded
    // to radius 0.5 about the box's own.
    FormPtr form = Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f);
    ASSERT_TRUE(form);
    // The polyhedron view reaches the hull planes, so a face code can be checked against its
    // plane.
    const bzPolyhedronShape *shape = bz_Shape_AsPolyhedron(form->firstShape);
    const float h = 0.5f / std::sqrt(2.0f);
    struct Case
    {
        const char *name;
        bzRay ray;
        int32_t code; // -2: a face code, whose plane must face -x
        float t;
        bzV3 point;
    };
    // Starting inside gives -1, t = 0 and the start as the point. (1.3, 1.3) is 0.3 * sqrt(2),
    // about 0.42, from the edge at (1, 1), so it lies inside the rounding. (1.45, 1.45) lies
    // within both grown slabs, but it is about 0.64 from that edge, beyond the 0.5 rounding, so
    // the ray along z passes by. The short segment ends at x = -1, before the grown face at -0.5.
    const Case cases[] = {
        {"grown face", Segment(V(-2, 0.5f, 0.5f), V(4, 0, 0)), -2, 0.375f, V(-0.5f, 0.5f, 0.5f)},
        {"rounded edge", Segment(V(-2, -2, 0.5f), V(4, 4, 0)), 1, (2.0f - h) / 4.0f,
         V(-h, -h, 0.5f)},
        {"inside", Segment(V(0.5f, 0.5f, 0.5f), V(1, 0, 0)), -1, 0, V(0.5f, 0.5f, 0.5f)},
        {"rounding over a face", Segment(V(1.3f, 0.5f, 0.5f), V(1, 0, 0)), -1, 0,
         V(1.3f, 0.5f, 0.5f)},
        {"rounding over an edge", Segment(V(1.3f, 1.3f, 0.5f), V(0, 0, 0.1f)), -1, 0,
         V(1.3f, 1.3f, 0.5f)},
        {"by a corner", Segment(V(1.45f, 1.45f, -2), V(0, 0, 4)), 0, 9, V(9, 9, 9)},
        {"short of the face", Segment(V(-2, 0.5f, 0.5f), V(1, 0, 0)), 0, 9, V(9, 9, 9)},
    };
    for (const Case &c : cases)
    {
        // On a miss the outputs must stay as they were, which is why the miss rows expect t = 9
        // and the point (9, 9, 9).
        float t = 9;
        bzV3 point = V(9, 9, 9), normal = V(9, 9, 9);
        const int32_t code = RayRoundedPolyhedron(&c.ray, shape, &t, &point, &normal);
        if (c.code == -2)
        {
            ASSERT_GT(code, 0) << c.name;
            // A face code is one more than the index of its plane in the hull, so code - 1 names
            // the face hit.
            ExpectV3(shape->hull.planes[code - 1].n, V(-1, 0, 0), c.name);
            ExpectV3(normal, V(-1, 0, 0), c.name);
        }
        else
            EXPECT_EQ(code, c.code) << c.name;
        EXPECT_NEAR(t, c.t, 1e-5f) << c.name;
        ExpectV3(point, c.point, c.name);
        // The general shape dispatch must route to this test and return its code unchanged.
        EXPECT_EQ(bz_Shape_RayIntersect(&c.ray, form->firstShape, nullptr, nullptr, nullptr), code)
            << c.name;
    }
}

// A tic-tac ray starting inside, in the cylinder or in either end cap: -1 with t, the point and
// the normal all zeroed.
TEST(ShapeRay, ATicTacRayStartingInsideZeroesItsOutputs)
{
    FormPtr form = TicTac(V(0, 0, 0), V(0, 4, 0), 1.0f);
    ASSERT_TRUE(form);
    struct Case
    {
        const char *what;
        bzRay ray;
    };
    // Each start is within 1 of the axis or of an end centre: 0.5 from the cylinder's axis, about
    // 0.58 and 0.63 from (0, 4, 0), and about 0.54 and 0.5 from the origin.
    const Case cases[] = {
        {"cylinder", Segment(V(0.5f, 2, 0), V(3, 0.5f, 0))},
        {"upper cap", Segment(V(0.3f, 4.5f, 0), V(0, 2, 0))},
        {"upper cap, sideways", Segment(V(0, 4.6f, 0.2f), V(2, 0, 1))},
        {"lower cap", Segment(V(0, -0.5f, 0.2f), V(0, -2, 0))},
        {"lower cap, sideways", Segment(V(0.4f, -0.3f, 0), V(2, 0, 0))},
    };
    for (const Case &c : cases)
    {
        // Sentinels of 9 tell a zeroed output apart from one left untouched.
        float t = 9.0f;
        bzV3 point = V(9, 9, 9), normal = V(9, 9, 9);
        EXPECT_EQ(bz_Shape_RayIntersect(&c.ray, form->firstShape, &t, &point, &normal), -1)
            << c.what;
        EXPECT_EQ(t, 0.0f) << c.what;
        ExpectV3(point, V(0, 0, 0), c.what);
        ExpectV3(normal, V(0, 0, 0), c.what);
    }
}

// Starting inside gives -1 with t = 0 on every kind; too short, parallel or passing segments
// give 0; an unbounded ray beyond t = 1 reaches only the AlignedCuboid.
TEST(ShapeRay, InsideShortParallelAndUnbounded)
{
    // One start inside and one segment too short to reach, per kind, run through the same checks.
    struct KindCase
    {
        const char *name;
        FormPtr form;
        bzV3 inside;       // a start inside the shape
        bzRay beyondReach; // would hit at t = 2
    };
    // Each beyondReach segment has delta length 1 and meets its shape 2 units along. The cuboid's
    // min x face at 0 is met from -2, and the rounded box's grown face at -0.5 is met from -2.5.
    // So t = 2 lies past the segment's end.
    KindCase cases[] = {
        {"aligned cuboid", AlignedCuboid(V(0, 0, 0), V(1, 1, 1)), V(0.5f, 0.5f, 0.5f),
         Segment(V(-2, 0.5f, 0.5f), V(1, 0, 0))},
        {"polyhedron", Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))),
         V(0.5f, 0.5f, 0.5f), Segment(V(-2, 0.5f, 0.5f), V(1, 0, 0))},
        {"sphere", Sphere(V(0, 0, 0), 1.0f), V(0.2f, 0.2f, 0.2f), Segment(V(-3, 0, 0), V(1, 0, 0))},
        {"tic-tac", TicTac(V(0, 0, 0), V(0, 4, 0), 1.0f), V(0.5f, 3, 0),
         Segment(V(-3, 2, 0), V(1, 0, 0))},
        {"cuboid", Cuboid(V(0, 0, 0), V(1, 1, 1), Translation(5, 0, 0)), V(5.5f, 0.5f, 0.5f),
         Segment(V(3, 0.5f, 0.5f), V(1, 0, 0))},
        {"aligned half-space", AlignedHalfSpace(BZ_DIRECTION_X_MINUS, 0.0f), V(1, 0, 0),
         Segment(V(-2, 0, 0), V(1, 0, 0))},
        {"half-space", HalfSpace(V(1, 0, 0), 0.0f), V(-1, 0, 0), Segment(V(2, 0, 0), V(-1, 0, 0))},
        {"rounded polyhedron",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f),
         V(0.5f, 0.5f, 0.5f), Segment(V(-2.5f, 0.5f, 0.5f), V(1, 0, 0))},
        {"rounded polyhedron shell",
         Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.5f),
         V(1.3f, 0.5f, 0.5f), Segment(V(-2.5f, 0.5f, 0.5f), V(1, 0, 0))},
    };
    for (KindCase &c : cases)
    {
        ASSERT_TRUE(c.form) << c.name;
        const bzShape *shape = c.form->firstShape;
        // A tiny delta keeps the whole segment inside, so only the start decides the answer.
        const bzRay fromInside = Segment(c.inside, V(0.01f, 0.02f, 0.03f));
        float t = 7.0f;
        EXPECT_EQ(bz_Shape_RayIntersect(&fromInside, shape, &t, nullptr, nullptr), -1) << c.name;
        EXPECT_EQ(t, 0.0f) << c.name;
        // A form ranks the start inside first.
        const bzShape *hit = nullptr;
        // The form reports the inside start as a hit (1) with t = 0, rather than passing on the
        // -1.
        EXPECT_EQ(bz_Form_RayIntersect(c.form.get(), &fromInside, &t, nullptr, nullptr, &hit), 1);
        EXPECT_EQ(t, 0.0f) << c.name;

        // The bounded segment stops at t = 1, one unit short of the surface.
        EXPECT_EQ(bz_Shape_RayIntersect(&c.beyondReach, shape, nullptr, nullptr, nullptr), 0)
            << c.name;
        bzRay unbounded = c.beyondReach;
        unbounded.flag = 1;
        const int32_t code = bz_Shape_RayIntersect(&unbounded, shape, &t, nullptr, nullptr);
        // In this table only the aligned cuboid answers the unbounded ray beyond t = 1, through
        // its min x face (code 4) at t = 2. Every other kind still reports 0.
        if (shape->kind == BZ_SHAPE_ALIGNED_CUBOID)
        {
            EXPECT_EQ(code, 4);
            EXPECT_FLOAT_EQ(t, 2.0f);
        }
        else
            EXPECT_EQ(code, 0) << c.name;
    }

    // Parallel outside a face plane, or along a half-space's plane above it.
    FormPtr cube = Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)));
    // Runs at y = 1.5, parallel to the cube's top face at y = 1 and above the ground plane at y =
    // 0, so it never crosses either.
    const bzRay grazing = Segment(V(-1, 1.5f, 0.5f), V(3, 0, 0));
    EXPECT_EQ(bz_Shape_RayIntersect(&grazing, cube->firstShape, nullptr, nullptr, nullptr), 0);
    FormPtr ground = HalfSpace(V(0, 1, 0), 0.0f);
    EXPECT_EQ(bz_Shape_RayIntersect(&grazing, ground->firstShape, nullptr, nullptr, nullptr), 0);
    // On the plane is not inside: only a segment whose end goes strictly below hits.
    const bzRay onPlane = Segment(V(0, 0, 0), V(1, 0, 0));
    // Lying in the plane is neither inside nor a crossing.
    EXPECT_EQ(bz_Shape_RayIntersect(&onPlane, ground->firstShape, nullptr, nullptr, nullptr), 0);
    // Starting on the plane and going down is a hit at t = 0 with code 1, not an inside start.
    const bzRay down = Segment(V(0, 0, 0), V(0, -1, 0));
    float t = -1.0f;
    EXPECT_EQ(bz_Shape_RayIntersect(&down, ground->firstShape, &t, nullptr, nullptr), 1);
    EXPECT_EQ(t, 0.0f);
    // Leaving through one face before entering another: a miss past a cube's edge.
    const bzRay past = Segment(V(-1, 0.5f, 0.5f), V(1.8f, 1.8f, 0));
    EXPECT_EQ(bz_Shape_RayIntersect(&past, cube->firstShape, nullptr, nullptr, nullptr), 0);
    // A segment of no length never meets a sphere from outside.
    FormPtr ball = Sphere(V(0, 0, 0), 1.0f);
    // Zero delta from x = 2: the start is outside and the segment goes nowhere.
    const bzRay still = Segment(V(2, 0, 0), V(0, 0, 0));
    EXPECT_EQ(bz_Shape_RayIntersect(&still, ball->firstShape, nullptr, nullptr, nullptr), 0);
}

TEST(ShapeRay, NeverHitKindsAndBadShapes)
{
    const bzRay through = Segment(V(-2, 0.5f, 0.5f), V(4, 0, 0));
    // Wire frames and crushable cuboids return 0 even for a ray straight through their box.
    FormPtr wire = Hull(BZ_SHAPE_WIRE_FRAME, BoxPoints(V(0, 0, 0), V(1, 1, 1)));
    FormPtr crush = CrushableCuboid(V(0, 0, 0), V(1, 1, 1));
    EXPECT_EQ(bz_Shape_RayIntersect(&through, wire->firstShape, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_Shape_RayIntersect(&through, crush->firstShape, nullptr, nullptr, nullptr), 0);
    FormPtr bad = AlignedHalfSpace(BZ_DIRECTION_X_PLUS, 0.0f);
    // Direction 6 is outside the range the half-space directions use; the query returns 0 rather
    // than hit.
    bz_Shape_AsHalfSpace(bad->firstShape)->direction = 6;
    EXPECT_EQ(bz_Shape_RayIntersect(&through, bad->firstShape, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(bz_Shape_RayIntersect(nullptr, wire->firstShape, nullptr, nullptr, nullptr), 0);

    // Counts past the working limits are refused at entry rather than read past their arrays.
    FormPtr cube = Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)));
    // The face count is raised past BZ_SHAPE_MAX_FACES and then restored. A hit after restoring
    // shows that the 0 came from the count alone.
    bzHull *hull = bz_Shape_Hull(cube->firstShape);
    const int16_t faces = hull->faceCount;
    hull->faceCount = BZ_SHAPE_MAX_FACES + 1;
    EXPECT_EQ(bz_Shape_RayIntersect(&through, cube->firstShape, nullptr, nullptr, nullptr), 0);
    hull->faceCount = faces;
    EXPECT_GT(bz_Shape_RayIntersect(&through, cube->firstShape, nullptr, nullptr, nullptr), 0);

    // A degenerate face (no normal, distance 0) bounds nothing: the cube keeps its answers.
    const bzPlane saved = hull->planes[0];
    // A zero normal with distance 0: every point gives 0 against it, so containment and the hit
    // must come from the other five faces.
    hull->planes[0] = {V(0, 0, 0), 0.0f};
    const bzV3 centre = V(0.5f, 0.5f, 0.5f), outside = V(3, 0.5f, 0.5f);
    EXPECT_EQ(bz_Shape_ContainsPoint(cube->firstShape, &centre), 1);
    EXPECT_EQ(bz_Shape_ContainsPoint(cube->firstShape, &outside), 0);
    float t = -1.0f;
    // The ray from -2 with delta 4 reaches the face x = 0 at t = 0.5, as with the plane intact.
    EXPECT_GT(bz_Shape_RayIntersect(&through, cube->firstShape, &t, nullptr, nullptr), 0);
    EXPECT_NEAR(t, 0.5f, 1e-6f);
    // Puts the plane back, since the hull is shared with the form for the rest of its life.
    hull->planes[0] = saved;
}

// A shape the ray starts inside ranks at t = 0 in a form, ahead of every hit from outside,
// whichever kind reports it.
TEST(ShapeRay, FormRanksAStartInsideFirst)
{
    // A form built by hand: shapes are created in it, then appended, and its bounds are computed
    // before any query.
    FormPtr form(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL));
    bzShape *ball = bz_Shape_Create(form.get(), BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(ball)->centre = V(3, 0, 0);
    bz_Shape_AsSphere(ball)->radius = 1.0f;
    bzShape *ground = bz_Shape_Create(form.get(), BZ_SHAPE_HALF_SPACE, 0, 0, 0);
    // With normal +y and d = 1, points with y below 1 count as inside, so the ray's start at the
    // origin is inside.
    bz_Shape_AsHalfSpace(ground)->plane = {V(0, 1, 0), 1.0f};
    FormAppendShape(form.get(), ball);
    FormAppendShape(form.get(), ground);
    bz_Form_CalcBounds(form.get(), 1);
    const bzRay ray = Segment(V(0, 0, 0), V(10, 0, 0));
    float t = -1.0f;
    const bzShape *hit = nullptr;
    // The ground is appended after the ball but still wins, with t = 0 ahead of the ball's later
    // hit.
    EXPECT_EQ(bz_Form_RayIntersect(form.get(), &ray, &t, nullptr, nullptr, &hit), 1);
    EXPECT_EQ(hit, ground);
    EXPECT_EQ(t, 0.0f);
    bz_Shape_AsHalfSpace(ground)->plane.d = -1.0f; // now the ray starts above the ground
    EXPECT_EQ(bz_Form_RayIntersect(form.get(), &ray, &t, nullptr, nullptr, &hit), 1);
    EXPECT_EQ(hit, ball);
    // The ball's near side is at x = 2, so 10t = 2 gives t = 0.2.
    EXPECT_NEAR(t, 0.2f, 1e-6f);
}

// near and twin both begin at x = 1 and are met at t = 0.1, ahead of the sphere's x = 4 at t =
// 0.4. On that tie the one appended first, near, is reported.
TEST(ShapeRay, FormTakesTheNearestShapeAndTheEarlierOnATie)
{
    FormPtr form(bz_Form_Alloc(nullptr, BZ_SHAPE_NULL));
    bzShape *far = bz_Shape_Create(form.get(), BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(far)->centre = V(5, 0, 0);
    bz_Shape_AsSphere(far)->radius = 1.0f;
    bzShape *near = bz_Shape_Create(form.get(), BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(near) = {V(1, -1, -1), V(2, 1, 1)};
    bzShape *twin = bz_Shape_Create(form.get(), BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(twin) = {V(1, -2, -2), V(3, 2, 2)};
    FormAppendShape(form.get(), far);
    FormAppendShape(form.get(), near);
    FormAppendShape(form.get(), twin);
    bz_Form_CalcBounds(form.get(), 1);
    const bzRay ray = Segment(V(0, 0, 0), V(10, 0, 0));
    float t = 0.0f;
    bzV3 point, normal;
    const bzShape *hit = nullptr;
    EXPECT_EQ(bz_Form_RayIntersect(form.get(), &ray, &t, &point, &normal, &hit), 1);
    EXPECT_EQ(hit, near);
    EXPECT_FLOAT_EQ(t, 0.1f);
    ExpectV3(point, V(1, 0, 0), "point");
    ExpectV3(normal, V(-1, 0, 0), "normal");
    // At y = 5 the ray clears every shape: the sphere reaches y = 1 and the cuboids y = 2.
    const bzRay miss = Segment(V(0, 5, 0), V(10, 0, 0));
    EXPECT_EQ(bz_Form_RayIntersect(form.get(), &miss, nullptr, nullptr, nullptr, nullptr), 0);
    const bzV3 a = V(0, 5, 0), b = V(10, 5, 0);
    EXPECT_EQ(bz_Form_SegmentHit(&a, &b, form.get()), 0);
    // The origin is zero, so delta and end point coincide here, whichever the second argument
    // means.
    EXPECT_EQ(FormSegmentHit(&ray.origin, &ray.delta, form.get()), 1);
}

TEST(ShapeRay, LinesThroughShapes)
{
    // Lines run both ways without limit, so only direction and offset decide a hit.
    const bzV3 origin = V(-10, 0.5f, 0.5f), alongX = V(1, 0, 0), alongY = V(0, 1, 0);
    FormPtr box = AlignedCuboid(V(0, 0, 0), V(1, 1, 1));
    FormPtr ball = Sphere(V(20, 0.5f, 0.5f), 1.0f);
    FormPtr wall = AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 0.0f);
    FormPtr plane = HalfSpace(V(0, 1, 0), 0.0f);
    EXPECT_EQ(ShapeLineHit(box->firstShape, &origin, &alongX), 1);
    EXPECT_EQ(ShapeLineHit(ball->firstShape, &origin, &alongX), 1); // the line runs both ways
    const bzV3 off = V(-10, 3, 0.5f);
    EXPECT_EQ(ShapeLineHit(box->firstShape, &off, &alongX), 0);
    // Parallel to the plane y = 0 at y = 0.5, the line never crosses it; along y it does.
    EXPECT_EQ(ShapeLineHit(wall->firstShape, &origin, &alongX), 0);
    EXPECT_EQ(ShapeLineHit(wall->firstShape, &origin, &alongY), 1);
    EXPECT_EQ(ShapeLineHit(plane->firstShape, &origin, &alongX), 0);
    EXPECT_EQ(ShapeLineHit(plane->firstShape, &origin, &alongY), 1);
    const bzV3 zero = V(0, 0, 0);
    // A zero direction is no line and gives 0.
    EXPECT_EQ(ShapeLineHit(box->firstShape, &origin, &zero), 0);
    EXPECT_EQ(bz_Form_LineHit(box.get(), &origin, &alongX), 1);
    EXPECT_EQ(bz_Form_LineHit(box.get(), &off, &alongX), 0);
}
} // namespace

// A shape whose hull could not be built, or whose numbers are not finite, bounds nothing: no
// ray hits it and none starts inside it. So does a ray whose numbers are not finite.
TEST(ShapeRay, ShapesAndRaysThatBoundNothingAreNeverHit)
{
    const float nan = std::nanf("");
    // Identity but for one NaN entry, so any shape moved by it gets coordinates that are not
    // finite.
    bzM34 broken = *bz_M34_Identity();
    broken.row[0].x = nan;
    std::vector<FormPtr> shapes;
    shapes.push_back(AlignedCuboid(V(0, 0, 0), V(1, 1, 1)));
    shapes.push_back(Hull(BZ_SHAPE_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1))));
    shapes.push_back(Hull(BZ_SHAPE_ROUNDED_POLYHEDRON, BoxPoints(V(0, 0, 0), V(1, 1, 1)), 0.2f));
    shapes.push_back(Sphere(V(0.5f, 0.5f, 0.5f), 0.5f));
    shapes.push_back(TicTac(V(0, 0, 0), V(1, 1, 1), 0.5f));
    shapes.push_back(Cuboid(V(0, 0, 0), V(1, 1, 1), Translation(0, 0, 0)));
    shapes.push_back(AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, 1.0f));
    shapes.push_back(HalfSpace(V(0, 1, 0), 1.0f));
    const bzRay through = Segment(V(-3, 0.5f, 0.5f), V(6, 0, 0));
    const bzRay missing = Segment(V(-3, 9, 9), V(1, 0, 0));
    const bzRay badRays[] = {Segment(V(nan, 0.5f, 0.5f), V(6, 0, 0)),
                             Segment(V(-3, 0.5f, 0.5f), V(nan, 0, 0)),
                             Segment(V(-3, 0.5f, 0.5f), V(INFINITY, 0, 0))};
    for (FormPtr &f : shapes)
    {
        ASSERT_TRUE(f);
        const bzShape *shape = f->firstShape;
        const std::string name = bz_ShapeKind_Name(shape->kind);
        // The finite shape answers the finite rays.
        EXPECT_NE(bz_Shape_RayIntersect(&through, shape, nullptr, nullptr, nullptr), 0) << name;
        // The half-spaces are unbounded, so the far ray is not checked as a miss on them.
        if (shape->kind != BZ_SHAPE_HALF_SPACE && shape->kind != BZ_SHAPE_ALIGNED_HALF_SPACE)
        {
            EXPECT_EQ(bz_Shape_RayIntersect(&missing, shape, nullptr, nullptr, nullptr), 0) << name;
        }
        for (const bzRay &bad : badRays)
        {
            EXPECT_EQ(bz_Shape_RayIntersect(&bad, shape, nullptr, nullptr, nullptr), 0) << name;
            EXPECT_EQ(bz_Form_RayIntersect(f.get(), &bad, nullptr, nullptr, nullptr, nullptr), 0)
                << name;
        }
        // Moves every shape in the form by the broken matrix. After that no ray may hit or start
        // inside it.
        bz_Form_TransformShapes(f.get(), &broken, 1);
        EXPECT_EQ(bz_Shape_RayIntersect(&through, shape, nullptr, nullptr, nullptr), 0)
            << name << " moved by a matrix that is not finite";
        EXPECT_EQ(bz_Shape_RayIntersect(&missing, shape, nullptr, nullptr, nullptr), 0) << name;
    }

    // A half-space at a distance that is not finite is nowhere.
    const bzRay down = Segment(V(0, 5, 0), V(0, -10, 0));
    FormPtr nowhere[2] = {HalfSpace(V(0, 1, 0), nan), AlignedHalfSpace(BZ_DIRECTION_Y_PLUS, nan)};
    for (const FormPtr &f : nowhere)
    {
        ASSERT_TRUE(f);
        EXPECT_EQ(bz_Shape_RayIntersect(&down, f->firstShape, nullptr, nullptr, nullptr), 0)
            << bz_ShapeKind_Name(f->firstShape->kind);
    }

    // Four points in one place make no hull: preparing empties the faces, and the shape holds
    // no start and takes no hit.
    for (bzShapeKind kind : {BZ_SHAPE_POLYHEDRON, BZ_SHAPE_ROUNDED_POLYHEDRON})
    {
        // Four copies of one point span no volume, so preparing the hull leaves zero faces, which
        // the next line requires.
        FormPtr f = Hull(kind, {V(1, 1, 1), V(1, 1, 1), V(1, 1, 1), V(1, 1, 1)});
        ASSERT_TRUE(f);
        ASSERT_EQ(bz_Shape_Hull(f->firstShape)->faceCount, 0);
        // Passes right through the single point (1, 1, 1), yet it must still miss.
        const bzRay at = Segment(V(0, 1, 1), V(2, 0, 0));
        const bzRay far = Segment(V(50, 50, 50), V(1, 0, 0));
        EXPECT_EQ(bz_Shape_RayIntersect(&at, f->firstShape, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(bz_Shape_RayIntersect(&far, f->firstShape, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(bz_Form_RayIntersect(f.get(), &far, nullptr, nullptr, nullptr, nullptr), 0);
    }
}
