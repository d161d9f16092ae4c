// Rays, segments and spheres against one collision face: sides, flags, margins, the parallel
// and division guards and the tolerance at a segment's end.
#include "collision/CollisionTolerance.h"
#include "collision/FacePrimitives.h"
#include "collision/FaceRays.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// The triangle (0,0,0), (1,0,0), (0,0,1) in the plane y = 0, normal +y.
bzCollisionFace Floor(uint32_t flags = 0)
{
    // The face lies in the plane y = 0. Its long edge runs from (1,0,0) to (0,0,1), where x + z =
    // 1.
    bzCollisionFace f{};
    f.flags = flags;
    f.normal = V(0, 1, 0);
    f.distance = 0;
    f.corners[0] = V(0, 0, 0);
    f.corners[1] = V(1, 0, 0);
    f.corners[2] = V(0, 0, 1);
    return f;
}

// With BZ_FACE_INSIDE_HIGH the tests allow a little slack outside the edges. On the long edge,
// (0.50004, 0.50004) gives x + z = 1.00008, still inside, while 0.5002 gives 1.0004, outside.
// Beside x = 0, -0.00009 passes and -0.0002 fails.
TEST(FaceInside, MarginsAndDegenerateFaces)
{
    const bzCollisionFace f = Floor();
    struct Case
    {
        const char *name;
        bzV3 p;
        int32_t inside;
    } cases[] = {
        {"middle", V(0.25f, 0, 0.25f), 1},
        {"corner", V(0, 0, 0), 1},
        {"on the long edge", V(0.5f, 0, 0.5f), 1},
        {"just outside the long edge, within 1.0001", V(0.50004f, 0, 0.50004f), 1},
        {"outside the long edge", V(0.5002f, 0, 0.5002f), 0},
        {"just below x = 0, within -0.0001", V(-0.00009f, 0, 0.5f), 1},
        {"below x = 0", V(-0.0002f, 0, 0.5f), 0},
        {"below z = 0", V(0.5f, 0, -0.0002f), 0},
        {"far away", V(5, 0, 5), 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(bz_Face_PointInside(&f, &c.p, BZ_FACE_INSIDE_HIGH), c.inside) << c.name;
    }
    bzCollisionFace flat = Floor();
    // With all three corners on one line the face has no area, so even a point on that line counts
    // as outside.
    flat.corners[2] = V(2, 0, 0); // all three corners on one line
    const bzV3 p = V(0.5f, 0, 0);
    EXPECT_EQ(bz_Face_PointInside(&flat, &p, BZ_FACE_INSIDE_HIGH), 0);
}

// A wall in x = 2 and a face with a downward normal at z = -1. Both use the same corner layout, so
// the point at (0.25, 0.25) is inside and the point at (0.75, 0.75) is outside, with sums 0.5 and
// 1.5.
TEST(FaceInside, DropsTheDominantAxis)
{
    // The same triangle stood up in the x = 2 plane (normal +x) and in z = -1 (normal -z).
    bzCollisionFace wall{};
    wall.normal = V(1, 0, 0);
    wall.distance = 2;
    wall.corners[0] = V(2, 0, 0);
    wall.corners[1] = V(2, 1, 0);
    wall.corners[2] = V(2, 0, 1);
    const bzV3 in = V(2, 0.25f, 0.25f), out = V(2, 0.75f, 0.75f);
    EXPECT_EQ(bz_Face_PointInside(&wall, &in, BZ_FACE_INSIDE_HIGH), 1);
    EXPECT_EQ(bz_Face_PointInside(&wall, &out, BZ_FACE_INSIDE_HIGH), 0);
    bzCollisionFace back{};
    back.normal = V(0, 0, -1);
    back.distance = 1;
    back.corners[0] = V(0, 0, -1);
    back.corners[1] = V(1, 0, -1);
    back.corners[2] = V(0, 1, -1);
    const bzV3 in2 = V(0.25f, 0.25f, -1), out2 = V(0.75f, 0.75f, -1);
    EXPECT_EQ(bz_Face_PointInside(&back, &in2, BZ_FACE_INSIDE_HIGH), 1);
    EXPECT_EQ(bz_Face_PointInside(&back, &out2, BZ_FACE_INSIDE_HIGH), 0);
}

TEST(RaysIntersectFace, SidesFlagsAndGuards)
{
    const bzV3 down = V(0, -2, 0), up = V(0, 2, 0);
    const bzV3 starts[4] = {V(0.25f, 1, 0.25f), V(0.9f, 1, 0.9f), V(0.1f, 2, 0.1f),
                            V(0.2f, 3, 0.2f)};
    float fractions[4] = {-7, -7, -7, -7};
    bzV3 normal = V(7, 7, 7);
    bzCollisionFace f = Floor();
    // Each ray runs from its start along down, a motion of 2. The start at y = 1 reaches the plane
    // at 0.5; the start at y = 2 reaches it at exactly 1; the start at y = 3 ends at y = 1, short
    // of the plane. The start at (0.9, 0.9) misses because x + z = 1.8. A miss is written as 100,
    // and the call gives 1 if any ray hits.
    ASSERT_EQ(bz_RaysIntersectFace(&down, &f, 4, starts, &normal, fractions), 1);
    EXPECT_FLOAT_EQ(fractions[0], 0.5f);
    EXPECT_EQ(fractions[1], 100.0f) << "outside the triangle";
    EXPECT_FLOAT_EQ(fractions[2], 1.0f) << "ends exactly on the plane";
    EXPECT_EQ(fractions[3], 100.0f) << "stops short of the plane";
    EXPECT_EQ(normal.y, 1.0f);

    // From behind: single-sided gives 0 with nothing written; double-sided hits with the
    // normal turned to face the rays.
    const bzV3 below[1] = {V(0.25f, -1, 0.25f)};
    float one = -7;
    normal = V(7, 7, 7);
    // A single-sided face seen from behind gives 0 and writes neither the fraction nor the normal.
    EXPECT_EQ(bz_RaysIntersectFace(&up, &f, 1, below, &normal, &one), 0);
    EXPECT_EQ(one, -7.0f);
    EXPECT_EQ(normal.x, 7.0f);
    f = Floor(BZ_FACE_DOUBLE_SIDED);
    // Seen from behind, a double-sided face is hit, with the normal turned to -y to face the rays.
    ASSERT_EQ(bz_RaysIntersectFace(&up, &f, 1, below, &normal, &one), 1);
    EXPECT_FLOAT_EQ(one, 0.5f);
    EXPECT_EQ(normal.y, -1.0f);

    // A start on the plane hits at 0.
    const bzV3 onPlane[1] = {V(0.25f, 0, 0.25f)};
    f = Floor();
    ASSERT_EQ(bz_RaysIntersectFace(&down, &f, 1, onPlane, &normal, &one), 1);
    EXPECT_EQ(one, 0.0f);

    // Never-collide faces are skipped by the ray test.
    f = Floor(BZ_FACE_NEVER_COLLIDE | BZ_FACE_DOUBLE_SIDED);
    one = -7;
    // No fraction is written, even though the start lies above the inside of the triangle.
    EXPECT_EQ(bz_RaysIntersectFace(&down, &f, 1, starts, &normal, &one), 0);
    EXPECT_EQ(one, -7.0f);

    // Parallel: |D.n| below 2^-22 misses, at 2^-21 it is a direction.
    f = Floor();
    const bzV3 flat = V(1, -std::ldexp(1.0f, -23), 0);
    // A y-component of 2^-23 is below the 2^-22 limit, so the ray counts as parallel.
    EXPECT_EQ(bz_RaysIntersectFace(&flat, &f, 1, starts, &normal, &one), 0);
    EXPECT_EQ(one, -7.0f);
    const bzV3 steep = V(0, -std::ldexp(1.0f, -21), 0);
    const bzV3 close[1] = {V(0.25f, std::ldexp(1.0f, -22), 0.25f)};
    // The start lies 2^-22 above the plane and moves 2^-21 per unit, so it hits at fraction 0.5.
    ASSERT_EQ(bz_RaysIntersectFace(&steep, &f, 1, close, &normal, &one), 1);
    EXPECT_FLOAT_EQ(one, 0.5f);

    // The division guard: a start so far away that dist / k overflows ends the call with 0.
    const bzV3 slow = V(0, -0.5f, 0);
    const bzV3 farAway[2] = {V(0.25f, 0.5f, 0.25f), V(0.25f, 3e38f, 0.25f)};
    float two[2] = {-7, -7};
    // 3e38 divided by 0.5 is 6e38, beyond the largest float. The call ends with 0 and two[0] stays
    // unwritten, although its own ray would hit.
    EXPECT_EQ(bz_RaysIntersectFace(&slow, &f, 2, farAway, &normal, two), 0);
    EXPECT_EQ(two[0], -7.0f);
    const bzV3 badStart[1] = {V(NAN, 1, 0.25f)};
    // A start that is not a number gives 0, and so does a count of zero rays.
    EXPECT_EQ(bz_RaysIntersectFace(&down, &f, 1, badStart, &normal, &one), 0);
    EXPECT_EQ(bz_RaysIntersectFace(&down, &f, 0, starts, &normal, &one), 0);
}

// Nine rays, with start heights 0.1(i+1) and a motion of -1, so each fraction equals its height.
// All x + z values are at most 0.9, so every ray falls inside the face.
TEST(RaysIntersectFace, MoreThanFourRays)
{
    const bzCollisionFace f = Floor();
    const bzV3 down = V(0, -1, 0);
    bzV3 starts[9];
    float fractions[9];
    for (int i = 0; i < 9; i++)
        starts[i] = V(0.05f + 0.1f * i, 0.1f * (i + 1), 0.05f);
    bzV3 normal;
    ASSERT_EQ(bz_RaysIntersectFace(&down, &f, 9, starts, &normal, fractions), 1);
    for (int i = 0; i < 9; i++)
    {
        EXPECT_NEAR(fractions[i], 0.1f * (i + 1), 1e-6f) << i;
    }
}

TEST(SegmentIntersectFace, ToleranceAtTheEndSidesAndGuards)
{
    const float tol = bzCollisionTolerance;
    // The table's numbers assume a tolerance of 0.01.
    ASSERT_EQ(tol, 0.01f);
    bzCollisionFace f = Floor();
    struct Case
    {
        const char *name;
        uint32_t flags;
        bzV3 start, d;
        float fraction;
        // A miss is written as fraction 100. The normal and hit are checked only when the fraction
        // is at most 1.
        float normalY;
    } cases[] = {
        {"straight down", 0, V(0.25f, 1, 0.25f), V(0, -2, 0), 0.5f, 1},
        {"ends on the plane", 0, V(0.25f, 1, 0.25f), V(0, -1, 0), 1.0f, 1},
        {"ends within the tolerance", 0, V(0.25f, 1, 0.25f), V(0, -0.995f, 0), 1.0f, 1},
        {"ends past the tolerance", 0, V(0.25f, 1, 0.25f), V(0, -0.985f, 0), 100.0f, 0},
        {"starts on the plane", 0, V(0.25f, 0, 0.25f), V(0, -1, 0), 0.0f, 1},
        {"starts behind", 0, V(0.25f, -0.1f, 0.25f), V(0, -1, 0), 100.0f, 0},
        {"from behind, single-sided", 0, V(0.25f, -1, 0.25f), V(0, 2, 0), 100.0f, 0},
        {"from behind, double-sided", BZ_FACE_DOUBLE_SIDED, V(0.25f, -1, 0.25f), V(0, 2, 0), 0.5f,
         -1},
        {"outside the triangle", 0, V(0.75f, 1, 0.75f), V(0, -2, 0), 100.0f, 0},
        {"parallel", 0, V(0.25f, 1e-8f, 0.25f), V(1, 0, 0), 100.0f, 0},
        {"never-collide is not looked at", BZ_FACE_NEVER_COLLIDE, V(0.25f, 1, 0.25f), V(0, -2, 0),
         0.5f, 1},
        {"not a number", 0, V(NAN, 1, 0.25f), V(0, -2, 0), 100.0f, 0},
        {"infinite motion", 0, V(0.25f, 1, 0.25f), V(0, -INFINITY, 0), 100.0f, 0},
    };
    for (const Case &c : cases)
    {
        f.flags = c.flags;
        bzV3 hit = V(7, 7, 7), normal = V(7, 7, 7);
        float fraction = -7;
        bz_SegmentIntersectFace(&c.d, &f, &c.start, &hit, &normal, &fraction);
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.name;
        if (c.fraction <= 1.0f)
        {
            EXPECT_EQ(normal.y, c.normalY) << c.name;
            // The hit lies at start + fraction × d, so for the tolerance case 1 - 0.995 = 0.005.
            EXPECT_NEAR(hit.y, c.start.y + c.fraction * c.d.y, 1e-6f) << c.name;
        }
    }
    // Ending within the tolerance: the hit point is the end point itself.
    f.flags = 0;
    const bzV3 s = V(0.25f, 1, 0.25f), d = V(0, -0.995f, 0);
    bzV3 hit, normal;
    float fraction;
    bz_SegmentIntersectFace(&d, &f, &s, &hit, &normal, &fraction);
    // The hit is not moved onto the plane: it stays at y = 0.005.
    EXPECT_NEAR(hit.y, 0.005f, 1e-6f);
}

TEST(SweptSphereIntersectFace, SidesAndSweep)
{
    bzCollisionFace f = Floor();
    struct Case
    {
        const char *name;
        uint32_t flags;
        bzV3 a, b;
        float r;
        int32_t result;
        // result is 1 when both centres lie more than r in front of the plane, -1 when both lie
        // more than r behind, and otherwise 0, with a fraction that is 100 on a miss. For "drops
        // onto it", the centre goes from 3 to -1 and touches when it reaches y = 1: (3 - 1) / 4 =
        // 0.5. For "stops within the tolerance", the end at 1.005 lies 0.005 from touching, so the
        // fraction is 1.
        float fraction;
    } cases[] = {
        {"wholly in front", 0, V(0.25f, 2, 0.25f), V(0.25f, 1.02f, 0.25f), 1, 1, 100.0f},
        {"wholly behind", 0, V(0.25f, -2, 0.25f), V(0.25f, -1.02f, 0.25f), 1, -1, 100.0f},
        {"drops onto it", 0, V(0.25f, 3, 0.25f), V(0.25f, -1, 0.25f), 1, 0, 0.5f},
        {"starts within r", 0, V(0.25f, 0.5f, 0.25f), V(0.25f, -1, 0.25f), 1, 0, 100.0f},
        {"stops within the tolerance", 0, V(0.25f, 3, 0.25f), V(0.25f, 1.005f, 0.25f), 1, 0, 1.0f},
        {"beside the triangle", 0, V(2, 3, 2), V(2, -1, 2), 1, 0, 100.0f},
        {"from behind, single-sided", 0, V(0.25f, -3, 0.25f), V(0.25f, 1, 0.25f), 1, 0, 100.0f},
        {"from behind, double-sided", BZ_FACE_DOUBLE_SIDED, V(0.25f, -3, 0.25f), V(0.25f, 1, 0.25f),
         1, 0, 0.5f},
        {"never-collide", BZ_FACE_NEVER_COLLIDE, V(0.25f, 3, 0.25f), V(0.25f, -1, 0.25f), 1, 0,
         100.0f},
    };
    for (const Case &c : cases)
    {
        f.flags = c.flags;
        float fraction = -7;
        EXPECT_EQ(bz_SweptSphereIntersectFace(&f, &c.a, &c.b, c.r, &fraction), c.result) << c.name;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.name;
    }
}

TEST(SweptSphereAgainstFace, NormalSideAndBarycentricMargin)
{
    bzCollisionFace f = Floor(BZ_FACE_DOUBLE_SIDED);
    const bzV3 a = V(0.25f, -3, 0.25f), b = V(0.25f, 1, 0.25f);
    float fraction;
    bzV3 normal = V(7, 7, 7);
    // The two numbers after the ends are the ends' y values, which for this face are their signed
    // distances from the plane. Coming from -3, the sphere meets the back when its centre reaches
    // -1: (-1 - (-3)) / 4 = 0.5.
    ASSERT_EQ(bz_SweptSphereAgainstFace(&f, 1, &a, &b, -3, 1, &fraction, &normal), 1);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    EXPECT_EQ(normal.y, -1.0f);
    // Touching at the long edge's far side within 1.001: the numerator may pass its
    // denominator by 0.1 percent in this test, against 0.01 percent in the ray test.
    f = Floor();
    const bzV3 c = V(0.25f, 3, 0.25f), d = V(0.25f, -1, 0.25f);
    ASSERT_EQ(bz_SweptSphereAgainstFace(&f, 1, &c, &d, 3, -1, &fraction, nullptr), 1);
    const bzV3 e = V(-0.00005f, 3, 0.5f), g = V(-0.00005f, -1, 0.5f);
    // Just beside the edge x = 0, -0.00005 still counts and -0.0002 does not. A miss writes 100.
    EXPECT_EQ(bz_SweptSphereAgainstFace(&f, 1, &e, &g, 3, -1, &fraction, nullptr), 1);
    EXPECT_FLOAT_EQ(fraction, 0.5f);
    const bzV3 h = V(-0.0002f, 3, 0.5f), k = V(-0.0002f, -1, 0.5f);
    EXPECT_EQ(bz_SweptSphereAgainstFace(&f, 1, &h, &k, 3, -1, &fraction, nullptr), 0);
    EXPECT_EQ(fraction, 100.0f);
}

// 3e38 / 0.5 = 6e38 overflows, while 3e38 / 2 = 1.5e38 does not. 1 / 1e-39 = 1e39 overflows.
// Dividing 1 by 0 counts as overflow, but 0 / 0 does not. A NaN on either side counts as overflow.
TEST(DivideWouldOverflow, Table)
{
    struct Case
    {
        float a, b;
        int32_t result;
    } cases[] = {
        {1, 0.5f, 0},  {3e38f, 0.5f, 1},     {1, 0, 1},      {0, 0, 0},   {5, 2, 0},
        {3e38f, 2, 0}, {-1e-30f, 1e-30f, 0}, {1, 1e-39f, 1}, {NAN, 1, 1}, {1, NAN, 1},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(bz_DivideWouldOverflow(c.a, c.b), c.result) << c.a << " / " << c.b;
    }
}
} // namespace
