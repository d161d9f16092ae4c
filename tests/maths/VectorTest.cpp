// Vectors and 3x4 transforms.
#include "MathsTestUtil.h"
#include "core/Memory.h"
#include "maths/Vector.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <limits>

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each case normalises a copy in place. Lengths of 1e-7 and below, zero and -0.0 included, take
// the fallback (0, 0, 1). A length of exactly 1.1920929e-7 is divided normally. As a worked case,
// (0, 3, -4) has length 5 and gives (0, 0.6, -0.8).
TEST(Vector, NormaliseGuardsShortVectorsOnTheLength)
{
    struct Case
    {
        bzV3 in, want;
    };
    const Case cases[] = {
        {{0, 0, 0}, {0, 0, 1}},
        {{1e-8f, 0, 0}, {0, 0, 1}},
        {{-0.0f, 0, 0}, {0, 0, 1}},
        {{1e-7f, 0, 0}, {0, 0, 1}},
        // Exactly FLT_EPSILON long: divided normally.
        {{1.1920929e-7f, 0, 0}, {1, 0, 0}},
        {{0, 3, -4}, {0, 0.6f, -0.8f}},
    };
    for (const Case &c : cases)
    {
        bzV3 v = c.in;
        bz_V3_Normalise(&v);
        EXPECT_TRUE(V3Near(v, c.want, 1e-6f)) << c.in.x << " " << c.in.y << " " << c.in.z;
    }
    // No guard in the into form: a zero vector gives non-finite components, not a crash.
    bzV3 zero = {0, 0, 0}, out;
    bz_V3_NormaliseInto(&zero, &out);
    EXPECT_FALSE(std::isfinite(out.x));
}

// The zero tests compare exactly. -0.0 equals 0.0 as a float, so it counts as zero; 1e-30 does
// not. NaN compares unequal to everything, so it is not zero.
TEST(Vector, ZeroTestsAreExactAndNaNIsNotZero)
{
    const bzV3 negZero = {-0.0f, 0, 0}, tiny = {0, 1e-30f, 0}, nan = {kNaN, 0, 0};
    EXPECT_EQ(bz_V3_IsZero(&negZero), 1);
    EXPECT_EQ(bz_V3_IsZero(&tiny), 0);
    EXPECT_EQ(bz_V3_IsZero(&nan), 0);
    // The four-component test checks w as well: a w of -0.0 still counts as zero, and a w of 1e-30
    // does not.
    const bzV4 v4 = {0, 0, 0, -0.0f}, v4b = {0, 0, 0, 1e-30f};
    EXPECT_EQ(bz_V4_IsZero(&v4), 1);
    EXPECT_EQ(bz_V4_IsZero(&v4b), 0);
    const bzV3 x = {1, 0, 0}, x2 = {-2, 0, 0}, y = {0, 1, 0};
    // x and -2x point opposite ways, yet they count as parallel (0). Only the perpendicular pair
    // gives 1.
    EXPECT_EQ(bz_V3_NotParallel(&x, &x2), 0);
    EXPECT_EQ(bz_V3_NotParallel(&x, &y), 1);
}

// The comparison is on magnitude, not signed value. (-3, 2, -1) gives axis 2 because |-1| is
// smallest, and (5, -1, 3) gives axis 1. On equal magnitudes the lowest index wins, as in (1, 1,
// 1) giving 0.
TEST(Vector, SmallestAxisPrefersLowerAxesOnTies)
{
    struct Case
    {
        bzV3 v;
        int32_t axis;
    };
    const Case cases[] = {{{1, 1, 1}, 0},   {{2, 1, 1}, 1},     {{2, 2, 1}, 2},
                          {{-3, 2, -1}, 2}, {{0, -0.0f, 0}, 0}, {{5, -1, 3}, 1}};
    for (const Case &c : cases)
        EXPECT_EQ(bz_V3_SmallestAxis(&c.v), c.axis) << c.v.x << " " << c.v.y << " " << c.v.z;
}

TEST(Vector, PerpendicularIsUnitAndOrthogonal)
{
    MathsRandom rnd;
    // The dot-product tolerance is scaled by |v|, so longer random vectors may stray further from
    // exact orthogonality.
    for (int n = 0; n < 200; n++)
    {
        const bzV3 v = rnd.V3(-5, 5);
        bzV3 p;
        bz_V3_Perpendicular(&v, &p);
        EXPECT_NEAR(bz_V3_Length(&p), 1.0f, 1e-5f);
        EXPECT_NEAR(bz_V3_Dot(&p, &v), 0.0f, 1e-4f * bz_V3_Length(&v));
    }
}

// Only indices 0 and 1 pick x and y. Every other index, negative ones included, reads z.
TEST(Vector, ComponentIndexBeyondTwoIsZ)
{
    const bzV3 v = {1, 2, 3};
    EXPECT_EQ(bz_V3_Component(0, &v), 1.0f);
    EXPECT_EQ(bz_V3_Component(1, &v), 2.0f);
    EXPECT_EQ(bz_V3_Component(2, &v), 3.0f);
    EXPECT_EQ(bz_V3_Component(7, &v), 3.0f);
    EXPECT_EQ(bz_V3_Component(-1, &v), 3.0f);
}

// Worked case for a: x goes 1 - 2, stopping at 0 rather than -1. y is -1 against a positive 0.5,
// so it is opposed and left alone. z goes 0.5 - 0.25 = 0.25. For b: x goes -3 - (-1) = -2, y stays
// 0, and z goes 1 - 1 = 0.
TEST(Vector, ReduceTowardsZeroStopsAtZeroAndSkipsOpposedAxes)
{
    bzV3 a = {1, -1, 0.5f};
    const bzV3 r = {2, 0.5f, 0.25f};
    bz_V3_ReduceTowardsZero(&a, &r);
    EXPECT_TRUE(V3Near(a, bzV3{0, -1, 0.25f}, 0.0f));
    bzV3 b = {-3, 0, 1};
    const bzV3 s = {-1, 1, 1};
    bz_V3_ReduceTowardsZero(&b, &s);
    EXPECT_TRUE(V3Near(b, bzV3{-2, 0, 0}, 0.0f));
}

// Components are sorted by signed value and weighted 0.9398, 0.3893 and 0.2987 from largest to
// smallest. For (-3, 0, 0) the two zeros take the large weights, so the result is negative. The
// distance form measures the second argument minus the first: a - b = (6, 4, 0).
TEST(Vector, ApproximateLengthUsesSignedComponents)
{
    const bzV3 a = {3, 4, 0}, b = {-3, 0, 0}, c = {1, 2, 3};
    EXPECT_NEAR(bz_V3_LengthApprox(&a), 0.9398f * 4 + 0.3893f * 3, 1e-6f);
    // Sorted by value, -3 is the smallest component.
    EXPECT_NEAR(bz_V3_LengthApprox(&b), 0.2987f * -3, 1e-6f);
    EXPECT_NEAR(bz_V3_LengthApprox(&c), 0.9398f * 3 + 0.3893f * 2 + 0.2987f, 1e-6f);
    EXPECT_NEAR(bz_V3_DistanceApprox(&b, &a), 0.9398f * 6 + 0.3893f * 4, 1e-5f);
    const bzV2 d = {-1, 2};
    EXPECT_NEAR(bz_V2_LengthApprox(&d), 0.9604f * 2 - 0.3978f, 1e-6f);
}

// Angles are in degrees. A quarter turn takes x to y about z, y to z about x, and z to x about y.
// The in-place and into forms must agree exactly, with tolerance 0.
TEST(Vector, AxisRotationsAreRightHanded)
{
    struct Case
    {
        int axis;
        bzV3 in, want;
    };
    const Case cases[] = {
        {2, {1, 0, 0}, {0, 1, 0}},  {2, {0, 1, 0}, {-1, 0, 0}}, {0, {0, 1, 0}, {0, 0, 1}},
        {0, {0, 0, 1}, {0, -1, 0}}, {1, {0, 0, 1}, {1, 0, 0}},  {1, {1, 0, 0}, {0, 0, -1}},
    };
    for (const Case &c : cases)
    {
        bzV3 v = c.in, out;
        if (c.axis == 0)
        {
            bz_V3_RotateX(&v, 90);
            bz_V3_RotateXInto(&c.in, &out, 90);
        }
        else if (c.axis == 1)
        {
            bz_V3_RotateY(&v, 90);
            bz_V3_RotateYInto(&c.in, &out, 90);
        }
        else
        {
            bz_V3_RotateZ(&v, 90);
            bz_V3_RotateZInto(&c.in, &out, 90);
        }
        EXPECT_TRUE(V3Near(v, c.want, 1e-6f)) << "axis " << c.axis;
        EXPECT_TRUE(V3Near(out, v, 0.0f));
    }
    bzV2 v2 = {1, 0};
    // This rotates a two-component vector as a turn about z: (1, 0) goes to (0, 1).
    bz_V3_RotateZ2(&v2, 90);
    EXPECT_NEAR(v2.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v2.y, 1.0f, 1e-6f);
}

TEST(Vector, RotateXYZIntoMatchesInPlaceAndMatrixBuilder)
{
    MathsRandom rnd;
    for (int n = 0; n < 50; n++)
    {
        const bzV3 v = rnd.V3(-3, 3);
        const float ax = rnd.Uniform(-180, 180), ay = rnd.Uniform(-180, 180),
                    az = rnd.Uniform(-180, 180);
        bzV3 inPlace = v, into;
        bz_V3_RotateXYZ(&inPlace, ax, ay, az);
        bz_V3_RotateXYZInto(&v, &into, ax, ay, az);
        // The two Euler forms must match bit for bit. The matrix path is only required to agree
        // within 2e-5.
        EXPECT_TRUE(V3Near(into, inPlace, 0.0f));
        bzM34 m;
        bz_M34_FromEulerXYZ(&m, ax, ay, az);
        bzV3 viaMatrix;
        bz_RotateV3Into(&m, &viaMatrix, &v);
        EXPECT_TRUE(V3Near(viaMatrix, inPlace, 2e-5f));
    }
}

TEST(Vector, RotateAboutAxisFollowsTheAxisAngleMatrix)
{
    bzV3 v = {1, 0, 0};
    // Only the axis direction matters: (0, 0, 5) gives the same quarter turn as the unit z axis,
    // taking x to y.
    const bzV3 axis = {0, 0, 5}; // normalised by the builder
    bz_V3_RotateAboutAxis(&v, &axis, 90);
    EXPECT_TRUE(V3Near(v, bzV3{0, 1, 0}, 1e-6f));
}

TEST(Vector, ProductAppliesTheSecondOperandFirst)
{
    MathsRandom rnd;
    for (int n = 0; n < 50; n++)
    {
        bzM34 a = rnd.Rotation(true), b = rnd.Rotation(true), out;
        // Scaling the rows unevenly makes b more than a rotation, so getting the product order
        // wrong would show in the comparison.
        bz_M34_ScaleRows(&b, 1.5f, 0.5f, 2.0f);
        // The output is the middle argument. Transforming by out equals transforming by b first
        // and then by a.
        bz_MulM34Into(&a, &out, &b);
        const bzV3 p = rnd.V3(-5, 5);
        bzV3 viaProduct, viaSteps;
        bz_M34_TransformPointInto(&out, &viaProduct, &p);
        bz_M34_TransformPointInto(&b, &viaSteps, &p);
        bz_M34_TransformPoint(&a, &viaSteps);
        EXPECT_TRUE(V3Near(viaProduct, viaSteps, 1e-4f));

        // PostMul (m, a): m then a; PreMul (m, a): a then m.
        bzM34 post = b, pre = b, expectPre;
        bz_M34_PostMul(&post, &a);
        // The in-place products must equal MulM34Into exactly, which the tolerance of 0 asserts.
        EXPECT_TRUE(RowsNear(post, out, 4, 0.0f));
        bz_M34_PreMul(&pre, &a);
        bz_MulM34Into(&b, &expectPre, &a);
        EXPECT_TRUE(RowsNear(pre, expectPre, 4, 0.0f));
    }
}

TEST(Vector, PostAndPreMulWithATranslation)
{
    bzM34 m;
    bz_M34_RotationZ(&m, 90);
    bz_M34_SetTranslation(&m, 1, 2, 3);
    bzM34 t;
    bz_M34_Translation(&t, 10, 0, 0);

    // Applying m then t leaves the three rotation rows alone and adds (10, 0, 0) to m's
    // translation, giving (11, 2, 3).
    bzM34 post = m;
    bz_M34_PostMul(&post, &t);
    EXPECT_TRUE(RowsNear(post, m, 3, 0.0f));
    EXPECT_TRUE(V3Near(post.row[3], bzV3{11, 2, 3}, 1e-6f));

    // The translation turned by m's rotation: (10, 0, 0) R = (0, 10, 0).
    bzM34 pre = m;
    bz_M34_PreMul(&pre, &t);
    EXPECT_TRUE(RowsNear(pre, m, 3, 0.0f));
    // The expected value is m's own translation (1, 2, 3) plus the turned (0, 10, 0).
    EXPECT_TRUE(V3Near(pre.row[3], bzV3{1, 12, 3}, 1e-5f));
}

TEST(Vector, InverseTransformsUndoTheTransforms)
{
    MathsRandom rnd;
    for (int n = 0; n < 50; n++)
    {
        // The rotation-only inverses assume a rigid m. Only the General and ByInverse forms are
        // checked on the row-scaled copy.
        const bzM34 m = rnd.Rotation(true);
        const bzV3 p = rnd.V3(-5, 5);
        bzV3 world, local;
        bz_M34_TransformPointInto(&m, &world, &p);
        bz_M34_InverseTransformPointInto(&m, &local, &world);
        EXPECT_TRUE(V3Near(local, p, 1e-4f));
        bzV3 dir, back;
        bz_RotateV3Into(&m, &dir, &p);
        bz_M34_InverseRotateV3Into(&m, &back, &dir);
        EXPECT_TRUE(V3Near(back, p, 1e-4f));
        // This form takes the vector first and the matrix second, unlike the Into forms. Its
        // result must be bit-identical to InverseRotateV3Into.
        bz_V3_InverseRotate(&dir, &m);
        EXPECT_TRUE(V3Near(dir, back, 0.0f));

        // The general inverse also undoes a scaled transform.
        bzM34 s = m;
        bz_M34_ScaleRows(&s, 2.0f, 0.5f, 3.0f);
        bzV3 q = p, r;
        bz_M34_TransformPoint(&s, &q);
        // Input comes before output here, the reverse of TransformPointInto's order.
        bz_M34_InverseTransformPointGeneral(&s, &q, &r);
        EXPECT_TRUE(V3Near(r, p, 1e-4f));
        bz_M34_TransformPointByInverse(&s, &q);
        EXPECT_TRUE(V3Near(q, p, 1e-4f));
    }
}

// The translation (7, 8, 9) must have no effect. The same call accepts a 3x4 and a 3x3 record and
// gives identical results.
TEST(Vector, RotationOnlyOperationsTakeEitherRecord)
{
    bzM34 m34;
    bz_M34_RotationZ(&m34, 90);
    bz_M34_SetTranslation(&m34, 7, 8, 9);
    bzM33 m33;
    bz_M33_RotationZ(&m33, 90);
    const bzV3 v = {1, 0, 0};
    bzV3 a, b;
    bz_RotateV3Into(&m34, &a, &v);
    bz_RotateV3Into(&m33, &b, &v);
    EXPECT_TRUE(V3Near(a, b, 0.0f));
    EXPECT_TRUE(V3Near(a, bzV3{0, 1, 0}, 1e-6f));
}

TEST(Vector, TwoDimensionalTransforms)
{
    bzM23 m;
    bz_M23_Rotation(&m, 90);
    // Row 2 of the 2-D record holds the translation. (1, 0) turned to (0, 1) plus (5, 6) gives (5,
    // 7), while RotateV2 ignores row 2.
    m.row[2] = bzV2{5, 6};
    bzV2 p = {1, 0}, q;
    bz_M23_TransformPointInto(&m, &q, &p);
    EXPECT_NEAR(q.x, 5.0f, 1e-6f);
    EXPECT_NEAR(q.y, 7.0f, 1e-6f);
    bz_M23_RotateV2(&m, &p);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
}

TEST(Vector, HermiteAndCatmullRomPassThroughTheirEnds)
{
    const bzV3 q0 = {0, 0, 0}, q1 = {1, 2, 3}, q2 = {4, 0, -1}, q3 = {6, 6, 6};
    bzV3 out;
    // At t = 0 the curve must give q1 exactly. At t = 1 it gives q2 within 1e-6.
    bz_V3_CatmullRom(&q0, &q1, &q2, &q3, 0.0f, &out);
    EXPECT_TRUE(V3Near(out, q1, 0.0f));
    bz_V3_CatmullRom(&q0, &q1, &q2, &q3, 1.0f, &out);
    EXPECT_TRUE(V3Near(out, q2, 1e-6f));
    // With tangents of the straight line, the Hermite curve is the line itself.
    const bzV3 d = {3, -2, -4};
    // Both tangents are q2 - q1 = (3, -2, -4). At 0.25 the point is q1 + 0.25 d = (1.75, 1.5, 2).
    bz_V3_Hermite(0.25f, &q1, &q2, &d, &d, &out);
    EXPECT_TRUE(V3Near(out, bzV3{1.75f, 1.5f, 2.0f}, 1e-6f));
}

TEST(Vector, LerpRejectAndLineDistance)
{
    const bzV3 from = {0, 0, 0}, to = {2, 4, 6};
    bzV3 out;
    // The argument order is target, output, start, t. The result lies a quarter of the way from
    // the third argument toward the first.
    bz_V3_Lerp(&to, &out, &from, 0.25f);
    EXPECT_TRUE(V3Near(out, bzV3{0.5f, 1, 1.5f}, 0.0f));
    const bzV3 axis = {0, 1, 0}, v = {3, 5, 7};
    // Reject removes the part along the axis: (3, 5, 7) loses its 5 along y.
    bz_V3_Reject(&axis, &out, &v);
    EXPECT_TRUE(V3Near(out, bzV3{3, 0, 7}, 0.0f));
    const bzV3 dir = {0, 0, 2}, a = {1, 1, 0}, p = {4, 5, 100};
    // The direction (0, 0, 2) is not unit. p lies (3, 4) off the line in xy, so the squared
    // distance is 25.
    EXPECT_NEAR(bz_V3_LineDistanceSq(&dir, &a, &p), 25.0f, 1e-2f);
    // The result is (p - a)·(v - a) = (3, 4, 100)·(2, 4, 7) = 722.
    EXPECT_NEAR(bz_V3_DotOfDifferences(&a, &p, &v), 3 * 2 + 4 * 4 + 100 * 7, 1e-3f);
    const bzV3 u = {1, 0, 0}, w = {0.8f, 0.6f, 0};
    // The angle between u and w is acos(0.8), about 36.87 degrees: inside 40, outside 30.
    EXPECT_EQ(bz_V3_WithinAngle(&u, &w, 40), 1);
    EXPECT_EQ(bz_V3_WithinAngle(&u, &w, 30), 0);
}

TEST(Vector, ConstantVectorsAreRestoredOnEveryCall)
{
    // The returned pointer is writable, but each call rewrites the constant, so a write lasts only
    // until the next call.
    bzV3 *x = bz_V3_UnitX();
    x->x = 42;
    EXPECT_TRUE(V3Near(*bz_V3_UnitX(), bzV3{1, 0, 0}, 0.0f));
    bz_V3_Zero()->z = 5;
    EXPECT_TRUE(V3Near(*bz_V3_Zero(), bzV3{0, 0, 0}, 0.0f));
    EXPECT_TRUE(V3Near(*bz_V3_UnitY(), bzV3{0, 1, 0}, 0.0f));
    EXPECT_TRUE(V3Near(*bz_V3_UnitZ(), bzV3{0, 0, 1}, 0.0f));
    EXPECT_EQ(bz_V2_Half()->x, 0.5f);
    EXPECT_EQ(bz_V2_UnitY()->y, 1.0f);
    EXPECT_EQ(bz_V2_Zero()->x, 0.0f);
}

TEST(Vector, ByteCopyAndCompareSeeTheBits)
{
    const bzV3 a = {1, -0.0f, 3};
    bzV3 b;
    // -0.0 and 0.0 compare equal as floats but differ in their sign bit, which the byte compare
    // sees.
    bz_V3_CopyBytes(&a, &b);
    EXPECT_EQ(bz_V3_SameBytes(&a, &b), 1);
    b.y = 0.0f; // compares equal as a float, differs as bytes
    EXPECT_EQ(bz_V3_SameBytes(&a, &b), 0);
}

// The byte copy and compare are memory operations: each leaves the memory status word at 0
// (success) and, as every memory operation does, the engine's last error at 14 ("Out of memory
// for operation"), whatever an earlier operation left in either.
TEST(Vector, ByteCopyAndCompareLeaveTheMemoryStatusAtSuccess)
{
    const bzV3 a = {1, 2, 3};
    bzV3 b = {};
    // Both globals are set to other values first, so passing shows the call writes them rather
    // than leaving them.
    bzgMemStatus = BZ_MEM_POOL_GROW;
    bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
    bz_V3_CopyBytes(&a, &b);
    EXPECT_EQ(bzgMemStatus, 0);
    EXPECT_EQ(bzgLastError, 14);
    bzgMemStatus = BZ_MEM_POOL_GROW;
    bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
    EXPECT_EQ(bz_V3_SameBytes(&a, &b), 1);
    EXPECT_EQ(bzgMemStatus, 0);
    EXPECT_EQ(bzgLastError, 14);
}

// (0, 0) is a zero-initialised static that callers may write, unlike the three read-only 2-D
// constants; nothing rewrites it, so a caller that writes it puts it back.
TEST(Vector, TheTwoDimensionalZeroIsAWritableStatic)
{
    bzV2 *zero = bz_V2_Zero();
    EXPECT_EQ(zero->x, 0.0f);
    EXPECT_EQ(zero->y, 0.0f);
    zero->y = 7.0f;
    EXPECT_EQ(bz_V2_Zero(), zero);
    EXPECT_EQ(bz_V2_Zero()->y, 7.0f);
    // Put back so later tests read (0, 0) again.
    zero->y = 0.0f;
}

TEST(Vector, TrianglesAndTheTwoDimensionalTests)
{
    const bzV3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}};
    bzV3 n;
    // The winding seen from +z gives +z. The collinear triangle below has no normal direction and
    // gives the same (0, 0, 1).
    bz_Triangle_Normal(tri, &n);
    EXPECT_TRUE(V3Near(n, bzV3{0, 0, 1}, 0.0f));
    const bzV3 flat[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    bz_Triangle_Normal(flat, &n);
    EXPECT_TRUE(V3Near(n, bzV3{0, 0, 1}, 0.0f));
    EXPECT_NEAR(bz_Triangle_Area(&tri[0], &tri[1], &tri[2]), 2.0f, 1e-6f);
    bzV3 c;
    bz_Triangle_Centroid(&tri[0], &tri[1], &tri[2], &c);
    // Compared exactly: the centroid is the coordinate sum, here 2, times 0.3333 rather than
    // divided by 3.
    EXPECT_EQ(c.x, 2.0f * 0.3333f);

    const bzV2 a = {0, 0}, b = {4, 0}, d = {0, 2}, p = {1, 1};
    // Half the 2-D cross product of the edges: (4, 0) × (0, 2) = 8, halved to 4. Swapping two
    // vertices flips the sign.
    EXPECT_NEAR(bz_Triangle2D_SignedArea(&a, &b, &d), 4.0f, 1e-6f);
    EXPECT_NEAR(bz_Triangle2D_SignedArea(&a, &d, &b), -4.0f, 1e-6f);
    EXPECT_NEAR(bz_Triangle2D_Perimeter(&a, &b, &d), 6.0f + std::sqrt(20.0f), 1e-5f);
    float u = -1, v = -1;
    // p = (1, 1) gets weight 0.25 for b (x / 4) and 0.5 for d (y / 2), leaving 0.25 for a. The
    // return value 0 means success.
    EXPECT_EQ(bz_Triangle2D_Barycentric(&a, &b, &d, &p, &u, &v), 0);
    EXPECT_NEAR(u, 0.25f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    const float values[6] = {0, 10, 4, 10, 2, 10};
    float o0 = -1, o1 = -1;
    // The six values are two per vertex in vertex order. o0 = 0.25·0 + 0.25·4 + 0.5·2 = 2, and o1
    // is 10 everywhere.
    EXPECT_EQ(bz_Triangle2D_Interpolate(&a, &b, &d, &p, values, &o0, &o1), 0);
    EXPECT_NEAR(o0, 2.0f, 1e-6f);
    EXPECT_NEAR(o1, 10.0f, 1e-5f);

    // A degenerate triangle fails (1) and leaves the outputs alone.
    const bzV2 e = {8, 0};
    u = v = o0 = o1 = 77;
    EXPECT_EQ(bz_Triangle2D_Barycentric(&a, &b, &e, &p, &u, &v), 1);
    EXPECT_EQ(bz_Triangle2D_Interpolate(&a, &b, &e, &p, values, &o0, &o1), 1);
    EXPECT_EQ(u, 77.0f);
    EXPECT_EQ(o0, 77.0f);

    const bzV2 pts[4] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}};
    // Vertices are picked by index into pts.
    EXPECT_EQ(bz_V2_IsAntiClockwise(pts, 0, 1, 2), 1);
    EXPECT_EQ(bz_V2_IsClockwise(pts, 0, 1, 2), 0);
    EXPECT_EQ(bz_V2_IsClockwise(pts, 0, 2, 1), 1);
    // Collinear: neither.
    EXPECT_EQ(bz_V2_IsClockwise(pts, 0, 1, 3), 0);
    EXPECT_EQ(bz_V2_IsAntiClockwise(pts, 0, 1, 3), 0);
    // For the anticlockwise triple 0, 1, 2 this cross gives -1, the opposite sign to the winding
    // tests' sense.
    EXPECT_NEAR(bz_V2_CrossOfDifferences(&pts[0], &pts[1], &pts[2]), -1.0f, 0.0f);
}

TEST(Vector, ScalarConversionsTruncateAndFloor)
{
    struct Case
    {
        float f;
        int32_t trunc;
        float floor;
    };
    // Conversion truncates toward zero while the floor goes toward minus infinity: -1.5 gives -1
    // and -2. 1e9 is exactly representable as a float.
    const Case cases[] = {{2.9f, 2, 2.0f},   {-1.5f, -1, -2.0f},       {-0.7f, 0, -1.0f},
                          {-0.0f, 0, -0.0f}, {1e9f, 1000000000, 1e9f}, {-3.0f, -3, -3.0f}};
    for (const Case &c : cases)
    {
        EXPECT_EQ(bz_FloatToInt(c.f), c.trunc) << c.f;
        EXPECT_EQ(bz_Floor(c.f), c.floor) << c.f;
    }
    // Out of range and NaN give the processor's indefinite value, never undefined behaviour.
    EXPECT_EQ(bz_FloatToInt(kNaN), INT_MIN);
    EXPECT_EQ(bz_FloatToInt(3e9f), INT_MIN);
    EXPECT_EQ(bz_IntToFloat(-7), -7.0f);
    EXPECT_NEAR(bz_CosDeg(60), 0.5f, 1e-6f);
    EXPECT_NEAR(bz_SinDeg(-30), -0.5f, 1e-6f);
    EXPECT_EQ(bz_ExpApprox(0.0f), 1.0f);
    // The approximation is (1 + x/32)^32. At 0 that is exactly 1; at 1 it is about 2.677, within
    // 0.05 of e.
    EXPECT_NEAR(bz_ExpApprox(1.0f), std::pow(1.0f + 1.0f / 32.0f, 32.0f), 1e-5f);
    EXPECT_NEAR(bz_ExpApprox(1.0f), 2.7183f, 0.05f);
}
// The conversion truncates and the floor rounds down whatever rounding mode the processor is
// left in, so neither has a mode to set or to put back.
TEST(Vector, ScalarConversionsIgnoreTheRoundingMode)
{
    // Floats near 1e9 are 64 apart, so 1e9 + 64 is exact and its integer must come out unchanged
    // in every mode.
    const float values[] = {2.5f, -2.5f, 2.7f, -2.7f, 0.5f, -0.5f, 1e9f + 64.0f};
    const int32_t truncated[] = {2, -2, 2, -2, 0, 0, 1000000064};
    const float floored[] = {2.0f, -3.0f, 2.0f, -3.0f, 0.0f, -1.0f, 1e9f + 64.0f};
    const int modes[] = {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO, FE_TONEAREST};
    for (int mode : modes)
        for (int i = 0; i < 7; i++)
        {
            // volatile keeps the calls from being folded or moved across fesetround, so they run
            // under the mode just set.
            volatile float in = values[i];
            ASSERT_EQ(std::fesetround(mode), 0);
            volatile int32_t t = bz_FloatToInt(in);
            volatile float f = bz_Floor(in);
            // The default mode comes back before the checks, so only the two calls run under the
            // test mode.
            std::fesetround(FE_TONEAREST);
            EXPECT_EQ(t, truncated[i]) << mode << " " << values[i];
            EXPECT_EQ(f, floored[i]) << mode << " " << values[i];
        }
}
TEST(Vector, SmallOperationsOfTwoThreeAndFourComponents)
{
    // bzV3: a := b - a, scaled sums into an output, division as times 1/s, the cross product in
    // place, the approximate normalisers and the rotation of a vector in place.
    bzV3 a = {1, 2, 3};
    const bzV3 b = {10, 20, 30};
    // SubFrom stores b - a into a: (10 - 1, 20 - 2, 30 - 3) = (9, 18, 27).
    bz_V3_SubFrom(&a, &b);
    EXPECT_TRUE(V3Near(a, bzV3{9, 18, 27}, 0.0f));
    bzV3 out;
    // AddScaled gives a + 0.5 b = (14, 28, 42); SubScaled below gives a - 0.5 b = (4, 8, 12).
    bz_V3_AddScaledInto(&a, &b, 0.5f, &out);
    EXPECT_TRUE(V3Near(out, bzV3{14, 28, 42}, 0.0f));
    bz_V3_SubScaledInto(&a, &b, 0.5f, &out);
    EXPECT_TRUE(V3Near(out, bzV3{4, 8, 12}, 0.0f));
    bz_V3_DivideInto(&out, &a, 4);
    EXPECT_TRUE(V3Near(a, bzV3{1, 2, 3}, 0.0f));
    // Times 1 / 0.5 = 2 is exact, hence the zero tolerance.
    bz_V3_Divide(&a, 0.5f);
    EXPECT_TRUE(V3Near(a, bzV3{2, 4, 6}, 0.0f));
    bz_V3_Copy(&b, &out);
    EXPECT_TRUE(V3Near(out, b, 0.0f));
    bzV3 x = {1, 0, 0};
    const bzV3 y = {0, 1, 0};
    bz_V3_CrossInPlace(&x, &y);
    EXPECT_TRUE(V3Near(x, bzV3{0, 0, 1}, 0.0f));
    bzV3 n = {3, 4, 0};
    // The approximate length here is about 4.928, not 5, so the "normalised" result is not unit
    // length.
    const float approx = 0.9398f * 4 + 0.3893f * 3;
    bz_V3_NormaliseApproxInto(&n, &out);
    EXPECT_TRUE(V3Near(out, bzV3{3 / approx, 4 / approx, 0}, 1e-6f));
    bz_V3_NormaliseApprox(&n);
    EXPECT_TRUE(V3Near(n, out, 0.0f));
    bzM34 rz;
    bz_M34_RotationZ(&rz, 90);
    bzV3 r = {1, 0, 5};
    // Only the rotation applies: z = 5 lies on the axis and stays.
    bz_V3_RotateInPlace(&r, &rz);
    EXPECT_TRUE(V3Near(r, bzV3{0, 1, 5}, 1e-6f));

    // bzV2.
    bzV2 p, q;
    bz_V2_Set(&p, 3, -4);
    EXPECT_EQ(bz_V2_LengthSq(&p), 25.0f);
    EXPECT_EQ(bz_V2_Length(&p), 5.0f);
    const bzV2 o = {0, 0}, half = {0.5f, 2};
    EXPECT_EQ(bz_V2_Distance(&p, &o), 5.0f);
    EXPECT_EQ(bz_V2_Dot(&p, &half), 1.5f - 8.0f);
    bz_V2_NegateInto(&p, &q);
    EXPECT_EQ(q.x, -3.0f);
    EXPECT_EQ(q.y, 4.0f);
    bz_V2_Negate(&q);
    EXPECT_EQ(q.x, 3.0f);
    bz_V2_ScaleInto(&p, &q, 2);
    EXPECT_EQ(q.y, -8.0f);
    bz_V2_Scale(&q, 0.5f);
    EXPECT_EQ(q.y, -4.0f);
    bz_V2_DivideInto(&p, &q, 0.5f);
    EXPECT_EQ(q.x, 6.0f);
    bz_V2_Divide(&q, 2);
    EXPECT_EQ(q.x, 3.0f);
    bz_V2_MulComponentsInto(&p, &half, &q);
    EXPECT_EQ(q.x, 1.5f);
    EXPECT_EQ(q.y, -8.0f);
    bz_V2_MulComponents(&q, &half);
    EXPECT_EQ(q.x, 0.75f);
    EXPECT_EQ(q.y, -16.0f);
    bz_V2_NormaliseInto(&p, &q);
    EXPECT_NEAR(q.x, 0.6f, 1e-6f);
    EXPECT_NEAR(q.y, -0.8f, 1e-6f);
    bzV2 unit = p;
    bz_V2_Normalise(&unit);
    EXPECT_EQ(unit.x, q.x);
    // The approximate normaliser on signed components: 0.9604 larger + 0.3978 smaller.
    const float approx2 = 0.9604f * 3 + 0.3978f * -4;
    bz_V2_NormaliseApproxInto(&p, &q);
    EXPECT_NEAR(q.x, 3 / approx2, 1e-5f);
    EXPECT_NEAR(q.y, -4 / approx2, 1e-5f);
    bz_V2_NormaliseApprox(&p);
    EXPECT_EQ(p.x, q.x);
    const bzV2 negZero = {-0.0f, 0}, tiny = {0, 1e-30f};
    EXPECT_EQ(bz_V2_IsZero(&negZero), 1);
    EXPECT_EQ(bz_V2_IsZero(&tiny), 0);
    EXPECT_EQ(bz_V2_UnitX()->x, 1.0f);
    EXPECT_EQ(bz_V2_UnitX()->y, 0.0f);

    // bzV4.
    bzV4 v, w;
    bz_V4_Set(&v, 1, 2, 3, 4);
    const bzV4 k = {10, 20, 30, 40};
    bz_V4_AddInto(&v, &k, &w);
    EXPECT_EQ(w.w, 44.0f);
    bz_V4_SubInto(&v, &k, &w);
    EXPECT_EQ(w.x, -9.0f);
    bz_V4_Copy(&v, &w);
    bz_V4_Add(&w, &k);
    EXPECT_EQ(w.z, 33.0f);
    bz_V4_Sub(&w, &k);
    EXPECT_EQ(w.z, 3.0f);
    bz_V4_Scale(&w, 2);
    EXPECT_EQ(w.w, 8.0f);
    bz_V4_ScaleInto(&v, &w, 3);
    EXPECT_EQ(w.y, 6.0f);
    bz_V4_DivideInto(&v, &w, 0.5f);
    EXPECT_EQ(w.w, 8.0f);
    bz_V4_NegateInto(&v, &w);
    EXPECT_EQ(w.x, -1.0f);
    EXPECT_EQ(w.w, -4.0f);

    // Two-dimensional triangles: the centroid with 0.3333, the blend of two values by weights,
    // and 0.5 sqrt(X^2 + Y^2) with X = a.x b.x + b.x c.x + a.x c.x (Y likewise).
    const bzV2 ta = {1, 2}, tb = {3, 4}, tc = {5, -6};
    bzV2 centre;
    bz_Triangle2D_Centroid(&ta, &tb, &tc, &centre);
    // (1 + 3 + 5) · 0.3333, compared exactly, like the 3-D centroid.
    EXPECT_EQ(centre.x, 9 * 0.3333f);
    EXPECT_EQ(centre.y, 0 * 0.3333f);
    float w0 = 0, w1 = 0;
    // With u = 0.25 and v = 0.5, the third value pair gets weight v and the other two get 0.25
    // each.
    bz_Triangle2D_Weights(0.25f, 0.5f, 4, 40, 8, 80, 16, 160, &w0, &w1);
    EXPECT_EQ(w0, 0.25f * 4 + 0.25f * 8 + 0.5f * 16);
    EXPECT_EQ(w1, 0.25f * 40 + 0.25f * 80 + 0.5f * 160);
    // Here X = 3 + 15 + 5 = 23 and Y = 8 - 24 - 12 = -28, so the length is 0.5 · sqrt(1313), about
    // 18.12.
    const float sx = 1 * 3 + 3 * 5 + 1 * 5, sy = 2 * 4 + 4 * -6 + 2 * -6;
    EXPECT_NEAR(bz_Triangle2D_DotSumLength(&ta, &tb, &tc), 0.5f * std::sqrt(sx * sx + sy * sy),
                1e-5f);
}

} // namespace
