// The matrix library.
#include "MathsTestUtil.h"
#include "maths/Matrix.h"
#include "support/TestSupport.h"

#include "core/Error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>

namespace
{
// Quarter turns make the order of a product visible: a row vector (0, 1, 0) ends in a different
// place depending on which rotation acts first.
TEST(Matrix, ProductOrderAppliesTheSecondOperandFirst)
{
    bzM33 rz, rx, out;
    bz_M33_RotationZ(&rz, 90);
    bz_M33_RotationX(&rx, 90);
    // out sends a row vector through rx first and then rz. The 3x4 and 4x4 products below follow
    // the same pattern: the third argument acts first.
    bz_MulM33Into(&rz, &out, &rx);
    // (0, 1, 0) goes by Rx to (0, 0, 1), which Rz leaves alone; the other order gives (-1, 0, 0).
    const bzV3 y = {0, 1, 0};
    bzV3 v;
    // bz_M33_RotateV3Into multiplies the row vector by the matrix. y picks Rx's second row, (0, c,
    // s), which is (0, 0, 1) at 90 degrees.
    bz_M33_RotateV3Into(&out, &v, &y);
    EXPECT_TRUE(V3Near(v, bzV3{0, 0, 1}, 1e-6f));

    // Each in-place form starts from its own copy of rz.
    bzM33 pre = rz, post = rz;
    bz_M33_PreMul(&pre, &rx); // rx then rz
    // Tolerance 0: the in-place pre-multiply must give exactly out's bits.
    EXPECT_TRUE(RowsNear(pre, out, 3, 0.0f));
    bz_M33_PostMul(&post, &rx); // rz then rx
    // Worked: y through rz first meets row (-s, c, 0) = (-1, 0, 0) at 90 degrees, and rx leaves
    // the x axis where it is.
    bz_M33_RotateV3Into(&post, &v, &y);
    EXPECT_TRUE(V3Near(v, bzV3{-1, 0, 0}, 1e-6f));

    // A bzM34's rotation rows take part directly.
    bzM34 m34;
    bz_M34_RotationX(&m34, 90);
    bz_M34_SetTranslation(&m34, 1, 2, 3);
    bzM33 mixed;
    // Only the three rotation rows of m34 are read. The translation set just above has no effect,
    // so mixed equals out exactly.
    bz_MulM33Into(&rz, &mixed, &m34);
    EXPECT_TRUE(RowsNear(mixed, out, 3, 0.0f));
}

TEST(Matrix, TransposedProductsAndRelativeFrames)
{
    // Fixed seeds make each run draw the same matrices, so a failure repeats.
    MathsRandom rnd(11);
    for (int n = 0; n < 50; n++)
    {
        const bzM34 a = rnd.Rotation(true), b = rnd.Rotation(true);
        bzM34 rel;
        // rel carries b's frame into a's: b first, then the inverse of a.
        bz_RelativeM34Into(&a, &rel, &b);
        // b then a^-1.
        bzM34 aInv, expect;
        // a comes from rnd.Rotation, so its orthonormal inverse serves as the reference here.
        bz_InverseOrthoM34Into(&a, &aInv);
        // bz_MulM34Into(&aInv, &expect, &b) applies b first, then aInv. The 1e-4 tolerance allows
        // for the two routes rounding differently.
        bz_MulM34Into(&aInv, &expect, &b);
        EXPECT_TRUE(RowsNear(rel, expect, 4, 1e-4f));
        bzM34 inPlace = b;
        // The in-place form overwrites its first argument with rel's bits exactly.
        bz_M34_MakeRelative(&inPlace, &a);
        EXPECT_TRUE(RowsNear(inPlace, rel, 4, 0.0f));
        bzM33 t, m = {{b.row[0], b.row[1], b.row[2]}};
        // The transposed product uses a's rotation rows transposed, which for a rotation is its
        // inverse. It must equal both the in-place 3x3 relative and rel's rotation rows bit for
        // bit.
        bz_MulM33TransposedInto(&a, &t, &b);
        bz_M33_MakeRelative(&m, &a);
        EXPECT_TRUE(RowsNear(t, m, 3, 0.0f));
        EXPECT_TRUE(RowsNear(t, rel, 3, 0.0f));
    }
}

TEST(Matrix, FourByFourProducts)
{
    MathsRandom rnd(12);
    const bzM34 a = rnd.Rotation(true), b = rnd.Rotation(true);
    bzM44 a4, b4, p4;
    // Widening adds the column (0, 0, 0, 1), so the products of widened matrices stay affine.
    bz_M34ToM44(&a4, &a);
    bz_M34ToM44(&b4, &b);
    bz_MulM44Into(&a4, &p4, &b4);
    bzM34 p, back;
    bz_MulM34Into(&a, &p, &b);
    bz_M44ToM34(&p4, &back);
    EXPECT_TRUE(RowsNear(back, p, 4, 1e-5f));
    // Worked: row 3's w sums a4's row 3 times b4's w column (0, 0, 0, 1), leaving only 1 times 1.
    // Row 0's w leaves only 0 times 1, so both are exact.
    EXPECT_EQ(p4.row[3].w, 1.0f);
    EXPECT_EQ(p4.row[0].w, 0.0f);

    bzM44 cm;
    // A column-major product of the same storage, transposed back, must match the row-major
    // product element for element with no tolerance.
    bz_MulM44ColumnMajorInto(&a4, &cm, &b4);
    bz_M44_Transpose(&cm);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_EQ(cm.row[i].v[j], p4.row[i].v[j]);
    bzM44 cm2;
    // b enters as a bzM34, with its absent column taken as (0, 0, 0, 1). This result is held only
    // to 1e-6.
    bz_MulM34M44ColumnMajorInto(&a4, &cm2, &b);
    // Source and destination are the same matrix, so the transpose must cope with the aliasing.
    bz_TransposeM44Into(&cm2, &cm2);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(cm2.row[i].v[j], p4.row[i].v[j], 1e-6f);

    // out = m44 m34 with the bzM34 read as four rows of three.
    bzM44 m44;
    // The rows are (1, 0, 0, 0), (0, 2, 0, 0), (0, 0, 3, 0) and (1, 1, 1, 1).
    bz_M44_Set(&m44, 1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 1, 1, 1, 1);
    bzM34 m34, out;
    bz_M34_Set(&m34, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    // Worked: out = m44 times m34, with m44 standing on the left although it is the last argument.
    // Row 1 is 2 times (4, 5, 6) = (8, 10, 12). Row 3 sums all four rows of m34: (1 + 4 + 7 + 10,
    // ...) = (22, 26, 30).
    bz_MulM44M34Into(&m34, &out, &m44);
    EXPECT_TRUE(V3Near(out.row[0], bzV3{1, 2, 3}, 0.0f));
    EXPECT_TRUE(V3Near(out.row[1], bzV3{8, 10, 12}, 0.0f));
    EXPECT_TRUE(V3Near(out.row[2], bzV3{21, 24, 27}, 0.0f));
    EXPECT_TRUE(V3Near(out.row[3], bzV3{22, 26, 30}, 0.0f));

    bzM44 post = a4;
    // PostMul applies its argument after the matrix: post becomes a4 then b4, the same bits as
    // bz_MulM44Into(&b4, &expect, &a4).
    bz_M44_PostMul(&post, &b4);
    bzM44 expect;
    bz_MulM44Into(&b4, &expect, &a4);
    EXPECT_EQ(std::memcmp(&post, &expect, sizeof post), 0);

    const bzV4 v = {1, 2, 3, 1};
    bzV4 row, column;
    // v with w = 1, as a row vector through a4, is the point (1, 2, 3) transformed by a, so its x,
    // y and z must match t3.
    bz_M44_MulV4Into(&a4, &row, &v);
    bzV3 p3 = {1, 2, 3}, t3;
    bz_M34_TransformPointInto(&a, &t3, &p3);
    EXPECT_TRUE(V3Near(bzV3{row.x, row.y, row.z}, t3, 1e-5f));
    // The in-place point transform through the 4x4 must agree with the 3x4 result.
    bz_M44_TransformPoint(&a4, &p3);
    EXPECT_TRUE(V3Near(p3, t3, 1e-5f));
    bzM44 at;
    bz_TransposeM44Into(&a4, &at);
    // A column vector times the transpose makes the same sums as the row vector times a4. It must
    // match exactly, w included.
    bz_M44_MulColumnV4Into(&at, &column, &v);
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(column.v[i], row.v[i]);
}

TEST(Matrix, TwoDimensionalProducts)
{
    bzM23 r, t, out;
    bz_M23_Rotation(&r, 90);
    bz_M23_Translation(&t, 5, 0);
    // Worked: (1, 0) moved by (5, 0) becomes (6, 0). The quarter turn's first row (0, 1), scaled
    // by 6, gives (0, 6).
    bz_MulM23Into(&r, &out, &t); // translate, then rotate
    bzV2 p = {1, 0};
    bz_M23_TransformPoint(&out, &p);
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 6.0f, 1e-6f);
    bzM23 post = t, pre = t;
    // bz_M23_PostMul takes the later transform first and writes its second argument: post becomes
    // t then r, bit for bit equal to out.
    bz_M23_PostMul(&r, &post);
    EXPECT_EQ(std::memcmp(&post, &out, sizeof out), 0);
    // Worked: (1, 0) turns to (0, 1), then moves by (5, 0) to (5, 1).
    bz_M23_PreMul(&pre, &r); // rotate, then translate
    p = {1, 0};
    bz_M23_TransformPoint(&pre, &p);
    EXPECT_NEAR(p.x, 5.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);

    bzM22 a, b, c;
    bz_M22_Rotation(&a, 30);
    bz_M22_Rotation(&b, 60);
    // Worked: 30 + 60 = 90 degrees, whose first row is (cos 90, sin 90) = (0, 1).
    bz_MulM22Into(&a, &c, &b);
    EXPECT_NEAR(c.row[0].x, 0.0f, 1e-6f);
    EXPECT_NEAR(c.row[0].y, 1.0f, 1e-6f);
    // Here a is overwritten, and its bits must equal c's from bz_MulM22Into(&a, &c, &b).
    bz_M22_PostMul(&a, &b);
    EXPECT_EQ(std::memcmp(&a, &c, sizeof c), 0);
    bzM22 d = *bz_M22_Identity();
    // d is overwritten with the product of the identity and b, which must be b's bits unchanged.
    bz_M22_PreMul(&d, &b);
    EXPECT_EQ(std::memcmp(&d, &b, sizeof d), 0);

    bzM23 about;
    const bzV2 pivot = {3, 4};
    // A 77-degree turn about (3, 4) must send the pivot to itself.
    bz_M23_RotationAbout(&about, &pivot, 77);
    bzV2 q = pivot;
    bz_M23_TransformPoint(&about, &q);
    EXPECT_NEAR(q.x, 3.0f, 1e-5f);
    EXPECT_NEAR(q.y, 4.0f, 1e-5f);
}

TEST(Matrix, RotationInverseEqualsTheOrthonormalInverseWithoutAReport)
{
    KeepAlive keep;
    MathsRandom rnd(13);
    // The report counter is global. Reading it before and after the loop shows that no inverse of
    // a rotation may report.
    const uint32_t before = bz_Error_ReportCount();
    for (int n = 0; n < 100; n++)
    {
        const bzM34 m = rnd.Rotation(true);
        bzM34 general, ortho, invert;
        // The general inverse is held against the orthonormal one within 2e-5.
        bz_InverseM34Into(&m, &general);
        bz_InverseOrthoM34Into(&m, &ortho);
        bz_M34_Invert(&m, &invert);
        EXPECT_TRUE(RowsNear(general, ortho, 4, 2e-5f));
        EXPECT_TRUE(RowsNear(invert, ortho, 4, 2e-5f));
        bzM34 inPlace = m;
        // The in-place orthonormal inverse must give ortho's bits exactly.
        bz_M34_InvertOrtho(&inPlace);
        EXPECT_TRUE(RowsNear(inPlace, ortho, 4, 0.0f));
        bzM33 r33, i33;
        // bz_M33_Copy takes the three rotation rows of a bzM34.
        bz_M33_Copy(&m, &r33);
        bz_InverseM33Into(&r33, &i33);
        // Only three rows are compared: i33 against ortho's rotation rows.
        EXPECT_TRUE(RowsNear(i33, ortho, 3, 2e-5f));
    }
    EXPECT_EQ(bz_Error_ReportCount(), before);
}

TEST(Matrix, GeneralInversesUndoScaledTransforms)
{
    MathsRandom rnd(14);
    for (int n = 0; n < 100; n++)
    {
        bzM34 m = rnd.Rotation(true);
        // Scaling the columns by 0.3 to 3 leaves m no longer orthonormal, so only a general
        // inverse undoes it.
        bz_M34_ScaleColumns(&m, rnd.Uniform(0.3f, 3), rnd.Uniform(0.3f, 3), rnd.Uniform(0.3f, 3));
        bzM34 inv, product;
        bz_InverseM34Into(&m, &inv);
        // The product applies m and then inv. All four rows, the zero translation included, must
        // be the identity's within 1e-4.
        bz_MulM34Into(&inv, &product, &m);
        EXPECT_TRUE(RowsNear(product, *bz_M34_Identity(), 4, 1e-4f));

        bzM44 m4, i4, p4;
        bz_M34ToM44(&m4, &m);
        // Nonzero w in rows 0 and 2 takes the last column away from (0, 0, 0, 1), so the 4x4
        // inverse is exercised off the affine case.
        m4.row[0].w = rnd.Uniform(-0.5f, 0.5f); // a projective column too
        m4.row[2].w = rnd.Uniform(-0.5f, 0.5f);
        bz_InverseM44Into(&m4, &i4);
        bz_MulM44Into(&i4, &p4, &m4);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 4; j++)
                EXPECT_NEAR(p4.row[i].v[j], i == j ? 1.0f : 0.0f, 1e-4f);
        bzM44 adj;
        bz_M44_Adjugate(&m4, &adj);
        const float det = bz_M44_Determinant(&m4);
        // The inverse equals the adjugate over the determinant, checked here on element (1, 2).
        EXPECT_NEAR(adj.row[1].z / det, i4.row[1].z, 1e-4f);
        bzM44 again = m4;
        bz_M44_Invert(&again);
        // Invert in place must reproduce bz_InverseM44Into's bits.
        EXPECT_EQ(std::memcmp(&again, &i4, sizeof again), 0);

        bzM33 r;
        // The rotation rows of m's inverse go into a bzM33 and are compared with inv's first three
        // rows.
        bz_InverseM34RotationIntoM33(&m, &r);
        EXPECT_TRUE(RowsNear(r, inv, 3, 1e-4f));
        bzM33 signedInv;
        // The unchecked 3x3 inverse of m's rotation rows must agree with inv's rotation rows to
        // 1e-6.
        bz_InverseM33IntoSigned(&m, &signedInv);
        EXPECT_TRUE(RowsNear(signedInv, inv, 3, 1e-6f));
    }
}

TEST(Matrix, NearSingularMatricesAreReported)
{
    KeepAlive keep;
    // Each case gives the number of new reports, the prefix of the last report's text, and the
    // flag bz_M33_Determinant writes.
    struct Case
    {
        // This label names the case in failure messages.
        const char *what;
        bzM33 m;
        // The number of reports the call must add to the global count.
        uint32_t reports;
        const char *text; // the last report's text; null: no report
        // The value bz_M33_Determinant must write through its flag pointer.
        int32_t flag;
    };
    // Entries near 1e8 (2^26 and its neighbours) whose determinant is exactly 1 but whose six
    // products cancel to within FLT_EPSILON of their magnitude.
    const float a = 67108872.0f, b = 67108864.0f, c = 67108880.0f, d = 67108872.0f;
    // Worked for "cancelling": with x = 2^26, a d - b c = (x + 8)^2 - x (x + 16) = 64, and the
    // third row's 1/64 makes det exactly 1, above FLT_EPSILON. The magnitude is about 2 x^2 / 64 =
    // 2^47, so det / magnitude is 2^-47. That is below FLT_EPSILON, so only "(2)" is reported, and
    // below 1e-14, so the flag is 1.
    const Case cases[] = {
        {"determinant 1e-8",
         {{{{{1e-2f, 0, 0}}}, {{{0, 1e-3f, 0}}}, {{{0, 0, 1e-3f}}}}},
         1,
         "matrix has no inverse(1)",
         0},
        // 0 / 0 is not below FLT_EPSILON: only the first test holds.
        {"zero", {}, 1, "matrix has no inverse(1)", 1},
        {"cancelling",
         {{{{{a, b, 0}}}, {{{c, d, 0}}}, {{{0, 0, 1.0f / 64}}}}},
         1,
         "matrix has no inverse(2)",
         1},
        // Determinant 0 from the products 4 and -4: both tests hold, and each is reported, the
        // first, then the second.
        {"dependent rows",
         {{{{{1, 2, 0}}}, {{{2, 4, 0}}}, {{{0, 0, 1}}}}},
         2,
         "matrix has no inverse(2)",
         1},
        // The test is |det| <= FLT_EPSILON (1.19e-7): a determinant of 1e-6 is above it and not
        // reported.
        {"determinant 1e-6",
         {{{{{1e-2f, 0, 0}}}, {{{0, 1e-2f, 0}}}, {{{0, 0, 1e-2f}}}}},
         0,
         nullptr,
         0},
    };
    // For "determinant 1e-8", 1e-2 times 1e-3 times 1e-3 is at most FLT_EPSILON. With one nonzero
    // product its ratio to the magnitude is 1, so only "(1)" is reported, and the flag stays 0.
    for (const Case &k : cases)
    {
        const uint32_t before = bz_Error_ReportCount();
        bzM33 out;
        // Reports go to the global error log rather than a return value, so each case is judged by
        // how much the count grows.
        bz_InverseM33Into(&k.m, &out);
        if (!k.text)
        {
            EXPECT_EQ(bz_Error_ReportCount(), before) << k.what;
            continue;
        }
        EXPECT_EQ(bz_Error_ReportCount(), before + k.reports) << k.what;
        // The caption names the function that reported.
        EXPECT_STREQ(bz_Error_LastReportCaption(), "bz_InverseM33Into") << k.what;
        // rfind(text, 0) == 0 is a prefix match, so the report may carry more after the listed
        // words.
        EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind(k.text, 0), 0u)
            << k.what << ": " << bz_Error_LastReportText();
        // -1 is neither 0 nor 1, so the check fails if the flag is never written.
        int32_t flag = -1;
        bz_M33_Determinant(&k.m, &flag);
        EXPECT_EQ(flag, k.flag) << k.what;
    }
    // The cancelling matrix still has its inverse computed.
    bzM33 out;
    // A report does not stop the work: the cancelling matrix still gets an inverse with no
    // infinity or NaN in it.
    bz_InverseM33Into(&cases[2].m, &out);
    EXPECT_EQ(bz_M33_IsInvalid(&out), 0);
    // Tolerance 0: the determinant comes out exactly 1, although a d and b c differ only by 64
    // near 2^52.
    EXPECT_NEAR(bz_M33_Determinant(&cases[2].m), 1.0f, 0.0f);

    bzM34 m34 = {};
    bzM34 inv;
    // A zero 3x4 is reported under the 3x4 function's own caption.
    bz_InverseM34Into(&m34, &inv);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "bz_InverseM34Into");
    // The 3x4 inverse makes both reports of the dependent rows too.
    for (int r = 0; r < 3; r++)
        m34.row[r] = cases[3].m.row[r];
    const uint32_t before = bz_Error_ReportCount();
    // With the dependent rows and a zero translation, the 3x4 inverse reports "(1)" and then
    // "(2)": two reports, the last being "(2)".
    bz_InverseM34Into(&m34, &inv);
    EXPECT_EQ(bz_Error_ReportCount(), before + 2);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "bz_InverseM34Into");
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("matrix has no inverse(2)", 0), 0u);
    m34 = {};
    // bz_M34_Invert reports under its own caption, and for the zero matrix its text is "(1)".
    bz_M34_Invert(&m34, &inv);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "bz_M34_Invert");
    EXPECT_EQ(std::string(bz_Error_LastReportText()).rfind("matrix has no inverse(1)", 0), 0u);
}

// The 3x3 inverse written out plainly in double: the six triple products, each added to the
// positive or the negative sum by its sign, the cofactors over their sum.
struct ReferenceInverse
{
    // The signed sum of the six triple products.
    double det;
    // The sum of the products' absolute values, the scale against which det is judged.
    double magnitude;
    // The inverse in row-major order, each element rounded to float once from double.
    float inv[9];
    int outcome;  // what the checked inverse reports: bit 0 "(1)", bit 1 "(2)", each in turn
    int32_t flag; // the bz_M33_Determinant flag
};

// The reports an outcome makes, and the text of its last one.
uint32_t ReportsOf(int outcome)
{
    // Worked: outcome 3 gives 1 + 1 = 2 reports, outcome 2 gives 0 + 1, and outcome 1 gives 1 + 0.
    return (outcome & 1) + (outcome >> 1);
}
const char *LastReportOf(int outcome)
{
    // When both bits are set, the "(2)" report comes second and is therefore the last.
    return outcome & 2 ? "matrix has no inverse(2)" : "matrix has no inverse(1)";
}

ReferenceInverse Reference(const bzM33 &m)
{
    // The letters name the elements row by row: a b c, d e f, g h k.
    const double a = m.row[0].x, b = m.row[0].y, c = m.row[0].z;
    const double d = m.row[1].x, e = m.row[1].y, f = m.row[1].z;
    const double g = m.row[2].x, h = m.row[2].y, k = m.row[2].z;
    // The six terms of the 3x3 determinant expansion, each product formed in double.
    const double p[6] = {a * e * k, b * f * g, c * d * h, -c * e * g, -a * f * h, -b * d * k};
    double pos = 0, neg = 0;
    for (double v : p)
    {
        // Each term goes to a sum by the sign of its value, so a zero, even -0.0, goes to pos.
        // Worked for rows (1, 2, 0), (2, 4, 0), (0, 0, 1): pos = 4 and neg = -4, so det = 0 and
        // magnitude = 8, which gives outcome 3.
        if (v >= 0)
            pos += v;
        else
            neg += v;
    }
    ReferenceInverse r;
    r.det = pos + neg;
    r.magnitude = pos - neg;
    // The adjugate row by row, that is, the cofactors transposed, so inv[i] is element i of the
    // inverse in row-major order.
    const double cof[9] = {e * k - f * h, c * h - b * k, b * f - c * e,
                           f * g - d * k, a * k - c * g, c * d - a * f,
                           d * h - e * g, b * g - a * h, a * e - b * d};
    for (int i = 0; i < 9; i++)
        r.inv[i] = (float)(cof[i] * (1.0 / r.det));
    // The float constant is widened to double, so the comparisons use exactly FLT_EPSILON's value.
    const double epsilon = 1.1920929e-7f; // FLT_EPSILON
    r.outcome =
        (std::fabs(r.det) <= epsilon ? 1 : 0) | (std::fabs(r.det / r.magnitude) < epsilon ? 2 : 0);
    // The flag applies the much tighter bound 1e-14 to both tests. The zero matrix sets it through
    // the first.
    r.flag = std::fabs(r.det) <= 1e-14 || std::fabs(r.det / r.magnitude) < 1e-14;
    return r;
}

// Equal, or next to each other as floats (NaN matches NaN).
bool WithinOneStep(float x, float reference)
{
    // With a NaN reference only NaN passes. A NaN x fails every == below.
    if (std::isnan(reference))
        return std::isnan(x);
    // Neighbours come from nextafter in both directions. An infinite reference also accepts
    // FLT_MAX, a zero one accepts the smallest subnormals of either sign, and 0 and -0 compare
    // equal.
    return x == reference || x == std::nextafter(reference, INFINITY) ||
           x == std::nextafter(reference, -INFINITY);
}

// Random matrices from plainly invertible to cancelling to the last bit (a third row that is
// nearly a combination of the other two), against the plain double computation: the checked,
// unchecked and in-place inverses agree with it to the last float step, the checked ones report
// exactly what it says, and the determinant and its flag are its own.
TEST(Matrix, ThreeByThreeInversesAgreeWithAPlainDoubleComputation)
{
    KeepAlive keep;
    MathsRandom rnd(2024);
    // The tally is indexed by the reference outcome, 0 to 3.
    int reports[4] = {}; // none, (1), (2), both
    for (int n = 0; n < 20000; n++)
    {
        bzM33 m;
        // scale is an exact power of two, between about 2^-11 and 2^11, after the uniform exponent
        // is truncated toward zero.
        const float scale = std::ldexp(1.0f, (int)rnd.Uniform(-12, 12));
        m.row[0] = rnd.V3(-scale, scale);
        m.row[1] = rnd.V3(-scale, scale);
        // Odd n gets three independent rows. Even n gets a nearly dependent third row, which
        // produces the cancelling outcomes.
        if (n % 2)
            m.row[2] = rnd.V3(-scale, scale);
        else
        {
            // Nearly dependent: a combination of the first two rows plus a little noise.
            const float s = rnd.Uniform(-2, 2), t = rnd.Uniform(-2, 2);
            // The noise runs from about 2^-39 of scale up to scale itself, so the rows range from
            // dependent to their last bits to barely dependent.
            const float noise = scale * std::ldexp(1.0f, (int)rnd.Uniform(-40, 0));
            const bzV3 jitter = rnd.V3(-noise, noise);
            for (int i = 0; i < 3; i++)
                m.row[2].v[i] = s * m.row[0].v[i] + t * m.row[1].v[i] + jitter.v[i];
        }
        // The reference is computed from the untouched m before any call.
        const ReferenceInverse ref = Reference(m);

        const uint32_t before = bz_Error_ReportCount();
        bzM33 checked, unchecked, inPlace = m;
        bz_InverseM33Into(&m, &checked);
        // The checked inverse must make exactly the reports that the reference outcome predicts.
        ASSERT_EQ(bz_Error_ReportCount(), before + ReportsOf(ref.outcome)) << n;
        if (ref.outcome)
        {
            // Only the last report's text can be read, so for outcome 3 only the "(2)" text is
            // checked.
            ASSERT_EQ(std::string(bz_Error_LastReportText()).rfind(LastReportOf(ref.outcome), 0),
                      0u)
                << n << ": " << bz_Error_LastReportText();
        }
        reports[ref.outcome]++;
        // The unchecked inverse is compared element by element only; its report count is not
        // checked here.
        bz_InverseM33IntoSigned(&m, &unchecked);
        // The same pointer goes in and out, and the in-place result must still equal checked bit
        // for bit.
        bz_InverseM33Into(&inPlace, &inPlace);
        ASSERT_EQ(std::memcmp(&inPlace, &checked, sizeof checked), 0) << n;
        for (int i = 0; i < 9; i++)
        {
            // Element i sits at row i / 3, column i % 3, matching the reference's row-major order.
            ASSERT_TRUE(WithinOneStep(checked.row[i / 3].v[i % 3], ref.inv[i]))
                << n << " element " << i << ": " << checked.row[i / 3].v[i % 3] << " vs "
                << ref.inv[i];
            ASSERT_TRUE(WithinOneStep(unchecked.row[i / 3].v[i % 3], ref.inv[i])) << n;
        }
        int32_t flag = -1;
        // The float determinant must be the double determinant rounded once to float, exactly.
        ASSERT_EQ(bz_M33_Determinant(&m, &flag), (float)ref.det) << n;
        // The flag must follow the reference's 1e-14 tests.
        ASSERT_EQ(flag, ref.flag) << n;
    }
    // The sweep reaches every outcome.
    EXPECT_GT(reports[0], 1000);
    // These bounds show that the nearly dependent half reaches each reporting outcome more than
    // 100 times in 20000 draws.
    EXPECT_GT(reports[1], 100);
    EXPECT_GT(reports[2], 100);
    EXPECT_GT(reports[3], 100);
}

// Every general 3x3 inverse of m against the plain double computation: the checked inverse
// reports what it says under its own caption, the unchecked one nothing, each element is the
// reference's float or its neighbour (NaN where it has NaN), in place gives the same bits, and
// the 3x4 forms give the same rotation rows with their own reports.
::testing::AssertionResult InversesMatchReference(const bzM33 &m)
{
    const ReferenceInverse ref = Reference(m);
    // The lambda returns an empty string on success; otherwise the string names the first
    // mismatch.
    auto reported = [](uint32_t before, int outcome, const char *caption) -> std::string
    {
        // Only reports made since before are counted, so earlier reports in the run do not matter.
        if (bz_Error_ReportCount() != before + ReportsOf(outcome))
            return "report count " + std::to_string(bz_Error_ReportCount() - before);
        // Caption and text matter only when a report is expected; with outcome 0 the last report
        // belongs to some earlier call.
        if (outcome && std::string(bz_Error_LastReportCaption()) != caption)
            return std::string("caption ") + bz_Error_LastReportCaption();
        if (outcome && std::string(bz_Error_LastReportText()).rfind(LastReportOf(outcome), 0) != 0)
            return std::string("text ") + bz_Error_LastReportText();
        return "";
    };
    std::string fault;
    uint32_t before = bz_Error_ReportCount();
    bzM33 checked, unchecked, inPlace = m;
    bz_InverseM33Into(&m, &checked);
    fault = reported(before, ref.outcome, "bz_InverseM33Into");
    if (!fault.empty())
        return ::testing::AssertionFailure() << "checked: " << fault;
    before = bz_Error_ReportCount();
    // The unchecked inverse must not report at all, whatever the matrix.
    bz_InverseM33IntoSigned(&m, &unchecked);
    if (bz_Error_ReportCount() != before)
        return ::testing::AssertionFailure() << "the unchecked inverse reported";
    before = bz_Error_ReportCount();
    // In place, the checked inverse must make the same reports and leave the same bits.
    bz_InverseM33Into(&inPlace, &inPlace);
    fault = reported(before, ref.outcome, "bz_InverseM33Into");
    if (!fault.empty() || std::memcmp(&inPlace, &checked, sizeof checked) != 0)
        return ::testing::AssertionFailure() << "in place: " << fault;
    for (int i = 0; i < 9; i++)
    {
        // c is the checked element and u the unchecked one, at row i / 3, column i % 3.
        const float c = checked.row[i / 3].v[i % 3], u = unchecked.row[i / 3].v[i % 3];
        if (!WithinOneStep(c, ref.inv[i]) || !WithinOneStep(u, ref.inv[i]))
            return ::testing::AssertionFailure()
                   << "element " << i << ": " << c << ", " << u << " against " << ref.inv[i];
    }

    bzM34 m34, general, inverted;
    for (int r = 0; r < 3; r++)
        m34.row[r] = m.row[r];
    // This translation row must not influence the rotation rows of the inverse.
    m34.row[3] = bzV3{1, 2, 3};
    before = bz_Error_ReportCount();
    bz_InverseM34Into(&m34, &general);
    fault = reported(before, ref.outcome, "bz_InverseM34Into");
    // memcmp over sizeof checked compares only the first three rows of the 3x4 inverse with the
    // 3x3 inverse, bit for bit. The inverted translation row is left out.
    if (!fault.empty() || std::memcmp(general.row, checked.row, sizeof checked) != 0)
        return ::testing::AssertionFailure() << "bz_InverseM34Into: " << fault;
    bzM34 generalInPlace = m34;
    // Aliasing in the 3x4 inverse must change nothing, the translation row included.
    bz_InverseM34Into(&generalInPlace, &generalInPlace);
    if (std::memcmp(&generalInPlace, &general, sizeof general) != 0)
        return ::testing::AssertionFailure() << "bz_InverseM34Into in place";
    before = bz_Error_ReportCount();
    bz_M34_Invert(&m34, &inverted);
    // bz_M34_Invert's reports follow the determinant flag, not the outcome. Worked: flag 1 gives
    // ReportsOf(1) = 1 report with LastReportOf(1), the "(1)" text, under this caption; flag 0
    // gives none.
    fault = reported(before, ref.flag, "bz_M34_Invert");
    if (!fault.empty() || std::memcmp(inverted.row, checked.row, sizeof checked) != 0)
        return ::testing::AssertionFailure() << "bz_M34_Invert: " << fault;
    return ::testing::AssertionSuccess();
}

// Entries from subnormal to near the float limit, alike in a matrix or spread across it, plainly
// invertible or nearly dependent rows.
TEST(Matrix, ThreeByThreeInversesOfHugeAndTinyEntriesAgreeWithAPlainDoubleComputation)
{
    KeepAlive keep;
    MathsRandom rnd(77);
    int reports[4] = {};
    // The exponents run from -135, below float's smallest normal 2^-126, up to 120, near the
    // largest exponent.
    const int exponents[] = {-135, -100, -60, -30, -12, 12, 30, 60, 100, 120};
    for (int e : exponents)
    {
        for (int n = 0; n < 300; n++)
        {
            bzM33 m;
            for (int r = 0; r < 3; r++)
                m.row[r] = rnd.V3(-1, 1);
            // n % 3 cycles through plain (0), nearly dependent (1) and spread-scale (2) matrices.
            if (n % 3 == 1)
            {
                // Nearly dependent third row.
                const float s = rnd.Uniform(-2, 2), t = rnd.Uniform(-2, 2);
                // The noise lies between about 2^-29 and 1, against entries of magnitude up to 1.
                const float noise = std::ldexp(1.0f, (int)rnd.Uniform(-30, 0));
                for (int i = 0; i < 3; i++)
                    m.row[2].v[i] =
                        s * m.row[0].v[i] + t * m.row[1].v[i] + noise * rnd.Uniform(-1, 1);
            }
            for (int i = 0; i < 9; i++)
            {
                // n % 3 == 2: each element at its own scale within 2^-40 to 2^40 of e's.
                const int own = n % 3 == 2 ? (int)rnd.Uniform(-40, 40) : 0;
                float &x = m.row[i / 3].v[i % 3];
                // The clamp keeps the exponent passed to ldexp within -140 to 126. At -140,
                // entries near 1 land among the subnormals rather than at zero.
                x = std::ldexp(x, std::clamp(e + own, -140, 126));
            }
            // Each outcome is tallied from the reference before the match check.
            reports[Reference(m).outcome]++;
            ASSERT_TRUE(InversesMatchReference(m)) << "exponent " << e << ", matrix " << n;
        }
    }
    EXPECT_GT(reports[0], 500);
    EXPECT_GT(reports[1], 500);
    EXPECT_GT(reports[2], 50);
    EXPECT_GT(reports[3], 50);
}

// A NaN or an infinity at each place of an invertible matrix, and matrices made of them.
TEST(Matrix, ThreeByThreeInversesOfNaNAndInfiniteEntriesAgreeWithAPlainDoubleComputation)
{
    KeepAlive keep;
    // Worked: the determinant of base is 3 (-8 - 0.25) - 1 (2 - 1) - 1 (0.125 + 2) = -24.75 - 1 -
    // 2.125 = -27.875, well clear of both tests.
    const bzM33 base = {{{{{3, 1, -1}}}, {{{0.5f, -2, 1}}}, {{{1, 0.25f, 4}}}}};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float specials[] = {nan, inf, -inf};
    for (float special : specials)
    {
        for (int i = 0; i < 9; i++)
        {
            bzM33 m = base;
            // One special value sits at position i, row i / 3, column i % 3.
            m.row[i / 3].v[i % 3] = special;
            EXPECT_TRUE(InversesMatchReference(m)) << special << " at " << i;
        }
        bzM33 all;
        for (int i = 0; i < 9; i++)
            all.row[i / 3].v[i % 3] = special;
        EXPECT_TRUE(InversesMatchReference(all)) << special << " everywhere";
        // With zeros off the diagonal, terms such as 0 times 0 times infinity are NaN in the
        // reference, and the inverses must match that.
        bzM33 diagonal = {};
        for (int i = 0; i < 3; i++)
            diagonal.row[i].v[i] = special;
        EXPECT_TRUE(InversesMatchReference(diagonal)) << special << " on the diagonal";
    }
    // NaN anywhere leaves nothing but NaN, with no report.
    bzM33 m = base, out;
    // Worked: a NaN at the centre enters det, so 1 / det is NaN and every cofactor times it is
    // NaN, even the cofactor that does not contain e. NaN fails both comparisons, so nothing is
    // reported.
    m.row[1].y = nan;
    const uint32_t before = bz_Error_ReportCount();
    bz_InverseM33Into(&m, &out);
    EXPECT_EQ(bz_Error_ReportCount(), before);
    for (int i = 0; i < 9; i++)
        EXPECT_TRUE(std::isnan(out.row[i / 3].v[i % 3])) << i;
}

// Matrices on either side of where the determinant comes near FLT_EPSILON or near 2^-20, or
// cancels to about 2^-10 of its terms' magnitude: each inverse is still the reference's.
TEST(Matrix, ThreeByThreeInversesNearTheSingularityBoundsAgreeWithAPlainDoubleComputation)
{
    KeepAlive keep;
    const float eps = std::numeric_limits<float>::epsilon();
    // For the positive values used here, below steps toward zero and above steps away from it.
    auto below = [](float x) { return std::nextafter(x, 0.0f); };
    auto above = [](float x) { return std::nextafter(x, 1.0f); };
    struct Case
    {
        const char *what;
        float a, b, c; // diagonal (a, b, c), or rows (s, s, 0), (s, s (1 + t), 0), (0, 0, 1)
                       // with t = a and s = b: det = s^2 t against products of magnitude
                       // s^2 (2 + t)
        bool diagonal;
        int outcome; // worked out by hand: bit 0 "(1)", bit 1 "(2)"
    };
    // Worked for the diagonal cases: det = a b c is the single nonzero product, so det / magnitude
    // is 1 and bit 1 never sets. det equal to FLT_EPSILON sets bit 0 because the test is <=. For
    // the row cases, det / magnitude = t / (2 + t), about t / 2.
    const Case cases[] = {
        {"det FLT_EPSILON", 1, 1, eps, true, 1},
        {"det just above FLT_EPSILON", 1, 1, above(eps), true, 0},
        {"det just below FLT_EPSILON", 1, 1, below(eps), true, 1},
        {"det 2^-20", 0x1p-7f, 0x1p-7f, 0x1p-6f, true, 0},
        {"det just below 2^-20", 0x1p-7f, 0x1p-7f, below(0x1p-6f), true, 0},
        {"det just above 2^-20", 0x1p-7f, 0x1p-7f, above(0x1p-6f), true, 0},
        {"negative det 2^-20", -0x1p-7f, 0x1p-7f, 0x1p-6f, true, 0},
        {"det/magnitude about 2^-8", 0x1p-7f, 1, 0, false, 0},
        {"det/magnitude about 2^-9", 0x1p-8f, 1, 0, false, 0},
        {"det/magnitude just above 2^-10", 0x1p-9f + 0x1p-17f, 1, 0, false, 0},
        {"det/magnitude just below 2^-10", 0x1p-9f, 1, 0, false, 0},
        {"det/magnitude about 2^-11", 0x1p-10f, 1, 0, false, 0},
        {"det/magnitude about 2^-11, scaled", 0x1p-10f, 0x1p6f, 0, false, 0},
        {"det/magnitude about 2^-24", 0x1p-23f, 0x1p12f, 0, false, 2},
        {"det 2^-23 from cancelling products", 0x1p-23f, 1, 0, false, 3},
    };
    // Worked for the last two cases: 1 + 2^-23 is exact in float. With s = 2^12, det = 2^24 times
    // 2^-23 = 2, above FLT_EPSILON, and the ratio is about 2^-24, below it, giving outcome 2. With
    // s = 1, det = 2^-23 = FLT_EPSILON, so both bits are set, giving outcome 3.
    for (const Case &k : cases)
    {
        bzM33 m = {};
        if (k.diagonal)
        {
            m.row[0].x = k.a;
            m.row[1].y = k.b;
            m.row[2].z = k.c;
        }
        else
        {
            m.row[0] = bzV3{k.b, k.b, 0};
            m.row[1] = bzV3{k.b, k.b * (1 + k.a), 0};
            m.row[2] = bzV3{0, 0, 1};
        }
        // The hand-worked outcome must agree with the reference before the inverses are compared
        // against it.
        EXPECT_EQ(Reference(m).outcome, k.outcome) << k.what;
        EXPECT_TRUE(InversesMatchReference(m)) << k.what;
    }
}

TEST(Matrix, TwoByTwoInversesRefuseMirrors)
{
    bzM22 mirror = {{{{{1, 0}}}, {{{0, -1}}}}};
    bzM22 out = {{{{{7, 7}}}, {{{7, 7}}}}};
    // A matrix with determinant -1 is refused: the call returns 1, and the checked elements keep
    // their 7s.
    EXPECT_EQ(bz_InverseM22Into(&mirror, &out), 1);
    EXPECT_EQ(out.row[0].x, 7.0f);
    EXPECT_EQ(out.row[1].y, 7.0f);

    bzM23 m, inv, product;
    bz_M23_Rotation(&m, 40);
    // Rows scaled by 2 and 3 give determinant 6, which is positive, so the inverse is accepted
    // with return 0.
    bz_M23_ScaleRows(&m, 2, 3);
    m.row[2] = bzV2{5, -1};
    EXPECT_EQ(bz_InverseM23Into(&m, &inv), 0);
    // The product applies m and then inv. Rows 0 and 2 must be the identity's first row and a zero
    // translation.
    bz_MulM23Into(&inv, &product, &m);
    EXPECT_NEAR(product.row[0].x, 1.0f, 1e-5f);
    EXPECT_NEAR(product.row[0].y, 0.0f, 1e-5f);
    EXPECT_NEAR(product.row[2].x, 0.0f, 1e-5f);
    EXPECT_NEAR(product.row[2].y, 0.0f, 1e-5f);
    EXPECT_EQ(bz_M22_Determinant(bz_M22_Identity()), 1.0f);
    // Worked: 1 times 4 minus 2 times 3 = -2.
    EXPECT_EQ(bz_Det22(1, 2, 3, 4), -2.0f);
    // Worked: the diagonal product 2 times 3 times 4 = 24.
    EXPECT_EQ(bz_Det33(2, 0, 0, 0, 3, 0, 0, 0, 4), 24.0f);
}

TEST(Matrix, RotationsAndTheirFamily)
{
    bzM34 rz, fromAxis;
    bz_M34_RotationZ(&rz, 30);
    const bzV3 z = {0, 0, 2};
    // The axis (0, 0, 2) is not unit, yet the turn equals RotationZ(30), so its length is
    // normalised away.
    bz_M34_FromAxisAngle(&fromAxis, &z, 30);
    EXPECT_TRUE(RowsNear(fromAxis, rz, 4, 1e-6f));
    const bzV3 zero = {0, 0, 0};
    // An axis of zero length gives the identity.
    bz_M34_FromAxisAngle(&fromAxis, &zero, 30);
    EXPECT_EQ(bz_M34_IsIdentity(&fromAxis), 1);

    // Pre turns about the matrix's own axis (the translation stays), post about the parent's.
    bzM34 m;
    bz_M34_Translation(&m, 5, 0, 0);
    bzM34 pre = m, post = m;
    // PreRotateZ turns only the rotation rows, and the translation (5, 0, 0) stays.
    bz_M34_PreRotateZ(&pre, 90);
    // Worked: PostRotateZ turns the translation too: (5, 0, 0) times rows (0, 1, 0) and (-1, 0, 0)
    // gives (0, 5, 0).
    bz_M34_PostRotateZ(&post, 90);
    EXPECT_TRUE(V3Near(pre.row[3], bzV3{5, 0, 0}, 1e-6f));
    EXPECT_TRUE(V3Near(post.row[3], bzV3{0, 5, 0}, 1e-5f));
    bzM34 rz90;
    bz_M34_RotationZ(&rz90, 90);
    // m's rotation was the identity, so both results carry exactly Rz(90)'s rotation rows.
    EXPECT_TRUE(RowsNear(pre, rz90, 3, 0.0f));
    EXPECT_TRUE(RowsNear(post, rz90, 3, 0.0f));

    MathsRandom rnd(15);
    const bzM34 a = rnd.Rotation(true);
    const bzV3 axis = rnd.Axis();
    for (int axisIndex = 0; axisIndex < 3; axisIndex++)
    {
        // Choosing the X, Y or Z variants lets one loop body check all three axes.
        void (*build)(bzM34 *, float) =
            axisIndex == 0 ? bz_M34_RotationX
                           : (axisIndex == 1 ? bz_M34_RotationY : bz_M34_RotationZ);
        void (*preInto)(const bzM34 *, bzM34 *, float) =
            axisIndex == 0 ? bz_PreRotateXM34Into
                           : (axisIndex == 1 ? bz_PreRotateYM34Into : bz_PreRotateZM34Into);
        void (*postInto)(const bzM34 *, bzM34 *, float) =
            axisIndex == 0 ? bz_PostRotateXM34Into
                           : (axisIndex == 1 ? bz_PostRotateYM34Into : bz_PostRotateZM34Into);
        bzM34 r, expectPre, expectPost, got;
        build(&r, 33);
        // Pre: r is applied first, then a.
        bz_MulM34Into(&a, &expectPre, &r);
        // Post: a is applied first, then r.
        bz_MulM34Into(&r, &expectPost, &a);
        preInto(&a, &got, 33);
        // Tolerance 0: the specialised forms must match the general product bit for bit.
        EXPECT_TRUE(RowsNear(got, expectPre, 4, 0.0f)) << axisIndex;
        postInto(&a, &got, 33);
        EXPECT_TRUE(RowsNear(got, expectPost, 4, 0.0f)) << axisIndex;
    }
    bzM34 viaAxis = a, expect;
    // Pre-rotation about an arbitrary axis, in place and into a copy, must agree exactly.
    bz_M34_PreRotateAxis(&viaAxis, &axis, 50);
    bz_PreRotateAxisM34Into(&a, &expect, &axis, 50);
    EXPECT_TRUE(RowsNear(viaAxis, expect, 4, 0.0f));
    bzM34 r;
    bz_M34_FromAxisAngle(&r, &axis, 50);
    bz_MulM34Into(&a, &expect, &r);
    // Both must also equal the product with the axis-angle matrix applied first.
    EXPECT_TRUE(RowsNear(viaAxis, expect, 4, 0.0f));
    bz_M34_PostRotateAxis(&viaAxis, &axis, -50);
    // Input and output are both expect, so the into form must cope with the aliasing.
    bz_PostRotateAxisM34Into(&expect, &expect, &axis, -50);
    // Post-rotating by -50 after pre-rotating by 50 gives r a r^-1, not a, so only the two forms
    // are compared with each other.
    EXPECT_TRUE(RowsNear(viaAxis, expect, 4, 0.0f));

    bzM33 m33 = {{a.row[0], a.row[1], a.row[2]}}, r33, got33;
    bz_M33_RotationY(&r33, 12);
    bz_PreRotateYM33Into(&m33, &got33, 12);
    // The into form and the in-place form must agree exactly.
    bz_M33_PreRotateY(&m33, 12);
    EXPECT_TRUE(RowsNear(m33, got33, 3, 0.0f));
    bz_M33_PostRotateX(&m33, 10);
    // Turning by +10 and then -10 about x undoes itself within 1e-5, leaving the pre-rotated m33.
    bz_M33_PostRotateX(&m33, -10);
    EXPECT_TRUE(RowsNear(m33, got33, 3, 1e-5f));

    bzM44 a4, r4, got4, expect4;
    bz_M34ToM44(&a4, &a);
    bz_M44_RotationX(&r4, 21);
    // PostRotateXM44Into applies a4 and then r4, bit for bit the same as the general product.
    bz_PostRotateXM44Into(&a4, &got4, 21);
    bz_MulM44Into(&r4, &expect4, &a4);
    EXPECT_EQ(std::memcmp(&got4, &expect4, sizeof got4), 0);
    // The 4x4 rotation keeps w = 1 in its corner.
    EXPECT_EQ(r4.row[3].w, 1.0f);

    bzM23 t, rotated;
    bz_M23_Translation(&t, 2, 3);
    // Worked: the quarter turn sets row 0 to (cos 90, sin 90) = (0, 1), while the translation (2,
    // 3) is copied unchanged.
    bz_PreRotateZM23Into(&t, &rotated, 90);
    EXPECT_EQ(rotated.row[2].x, 2.0f);
    EXPECT_NEAR(rotated.row[0].y, 1.0f, 1e-6f);
    bzM22 m22 = *bz_M22_Identity();
    bz_M22_PreRotateZ(&m22, 45);
    // Worked: 45 + 45 = 90 degrees, so row 0's y is sin 90 = 1.
    bz_M22_PostRotateZ(&m22, 45);
    EXPECT_NEAR(m22.row[0].y, 1.0f, 1e-6f);
}

TEST(Matrix, AboutPivotKeepsThePivotFixed)
{
    const bzV3 pivot = {1, 2, 3}, axis = {0.3f, 1, -0.2f};
    bzM34 m;
    // A 70-degree rotation about a non-unit axis through the pivot (1, 2, 3).
    bz_M34_FromAxisAngleAbout(&m, &pivot, &axis, 70);
    bzV3 p = pivot;
    bz_M34_TransformPoint(&m, &p);
    EXPECT_TRUE(V3Near(p, pivot, 1e-5f));
    bzM23 m2;
    bz_M23_Rotation(&m2, 50);
    const bzV2 pv = {4, -1};
    // bz_M23_AboutPivot turns m2 in place into the same rotation about (4, -1).
    bz_M23_AboutPivot(&m2, &pv);
    bzV2 q = pv;
    bz_M23_TransformPoint(&m2, &q);
    EXPECT_NEAR(q.x, 4.0f, 1e-5f);
    EXPECT_NEAR(q.y, -1.0f, 1e-5f);
}

TEST(Matrix, TranslationAndScaling)
{
    bzM34 m;
    bz_M34_RotationZ(&m, 90);
    bzM34 local;
    // Worked: a local move of x goes along row 0, which Rz(90) makes (0, 1, 0), so the translation
    // becomes (0, 1, 0).
    bz_TranslateLocalM34Into(&m, &local, 1, 0, 0);
    EXPECT_TRUE(V3Near(local.row[3], bzV3{0, 1, 0}, 1e-6f));
    bz_M34_TranslateLocal(&m, 1, 0, 0);
    EXPECT_TRUE(RowsNear(m, local, 4, 0.0f));
    // A parent-axis move adds (0, 0, 5) as it stands, giving (0, 1, 5).
    bz_M34_Translate(&m, 0, 0, 5);
    EXPECT_TRUE(V3Near(m.row[3], bzV3{0, 1, 5}, 1e-6f));
    bzM34 moved;
    // Worked: (0, 1, 5) + (1, 1, 1) = (1, 2, 6).
    bz_TranslateM34Into(&m, &moved, 1, 1, 1);
    EXPECT_TRUE(V3Near(moved.row[3], bzV3{1, 2, 6}, 1e-6f));

    bzM33 s;
    bz_M33_Set(&s, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    bzM33 cols, rows;
    // Worked on row 1, (4, 5, 6): column scaling multiplies each element by its column's factor,
    // giving (4, 50, 600); row scaling multiplies the whole row by 10, giving (40, 50, 60).
    bz_ScaleColumnsM33Into(&s, &cols, 1, 10, 100);
    bz_ScaleRowsM33Into(&s, &rows, 1, 10, 100);
    EXPECT_TRUE(V3Near(cols.row[1], bzV3{4, 50, 600}, 0.0f));
    EXPECT_TRUE(V3Near(rows.row[1], bzV3{40, 50, 60}, 0.0f));
    // Column scaling is m S, row scaling S m.
    bzM33 scale, viaProduct;
    bz_M33_Scaling(&scale, 1, 10, 100);
    // bz_MulM33Into(&scale, &out, &s) applies s and then scale, which is m S.
    bz_MulM33Into(&scale, &viaProduct, &s);
    EXPECT_TRUE(RowsNear(viaProduct, cols, 3, 0.0f));
    // This product applies scale and then s, which is S m.
    bz_MulM33Into(&s, &viaProduct, &scale);
    EXPECT_TRUE(RowsNear(viaProduct, rows, 3, 0.0f));

    bzM34 t;
    bz_M34_Set(&t, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    bzM34 tc = t, tr = t;
    // Worked: scaling column x by 2 reaches the translation row too, so 10 becomes 20.
    bz_M34_ScaleColumns(&tc, 2, 1, 1);
    // Row scaling touches row 0 only: the translation's 10 stays, and row 0's y goes from 2 to 4.
    bz_M34_ScaleRows(&tr, 2, 1, 1);
    EXPECT_EQ(tc.row[3].x, 20.0f);
    EXPECT_EQ(tr.row[3].x, 10.0f);
    EXPECT_EQ(tr.row[0].y, 4.0f);

    bzM44 m4;
    bz_M44_Translation(&m4, 1, 2, 3);
    bzM44 out4;
    // Zeroing out4 first shows which elements TranslateInto writes.
    bz_M44_Zero(&out4);
    // Worked: translation x becomes 1 + 1 = 2, while row 0 of out4 stays as zeroed.
    bz_M44_TranslateInto(&m4, &out4, 1, 1, 1);
    EXPECT_EQ(out4.row[3].x, 2.0f);
    EXPECT_EQ(out4.row[3].w, 0.0f); // only x, y, z of the translation row are written
    EXPECT_EQ(out4.row[0].x, 0.0f);

    bzM23 m23;
    bz_M23_Scaling(&m23, 2, 3);
    m23.row[2] = bzV2{1, 1};
    bzM23 out23;
    // Worked: scaling column y by 100 reaches the translation row: 1 becomes 100.
    bz_ScaleColumnsM23Into(&m23, &out23, 10, 100);
    EXPECT_EQ(out23.row[2].y, 100.0f);
    // Row scaling touches the two axis rows only: translation y stays 1, and row 1's y goes from 3
    // to 300.
    bz_ScaleRowsM23Into(&m23, &out23, 10, 100);
    EXPECT_EQ(out23.row[2].y, 1.0f);
    EXPECT_EQ(out23.row[1].y, 300.0f);
    bzM23 local23;
    // Worked: (1, 1) + 1 times (2, 0) + 1 times (0, 3) = (3, 4).
    bz_TranslateLocalM23Into(&m23, &local23, 1, 1);
    EXPECT_EQ(local23.row[2].x, 3.0f);
    EXPECT_EQ(local23.row[2].y, 4.0f);
}

TEST(Matrix, ReflectionsMirrorPoints)
{
    const bzPlane plane = {{0, 1, 0}, 2};
    bzM34 m;
    // The plane (0, 1, 0) with 2 mirrors about y = 2. Worked: 5 goes to 2 times 2 - 5 = -1.
    bz_M34_Reflection(&plane, &m);
    bzV3 p = {3, 5, -1};
    bz_M34_TransformPoint(&m, &p);
    EXPECT_TRUE(V3Near(p, bzV3{3, -1, -1}, 1e-6f));
    // A mirror's rotation rows have determinant -1.
    EXPECT_NEAR(bz_M33_DeterminantPlain(&m), -1.0f, 1e-6f);

    const bzV3 line = {1, 0, -2}; // x - 2 = 0 reads as d = -2
    bzM23 m23;
    // The line stores (nx, ny, d) for nx x + ny y + d = 0. Worked: x = 5 mirrored in x = 2 gives 2
    // times 2 - 5 = -1, with y unchanged.
    bz_M23_Reflection(&line, &m23);
    bzV2 q = {5, 7};
    bz_M23_TransformPoint(&m23, &q);
    EXPECT_NEAR(q.x, -1.0f, 1e-6f);
    EXPECT_NEAR(q.y, 7.0f, 1e-6f);

    const bzV2 n = {0, 1};
    bzM22 r = *bz_M22_Identity(), twice;
    // Reflecting the identity across the normal (0, 1) flips y, so row 1 becomes (0, -1).
    bz_M22_PreReflect(&r, &n);
    EXPECT_EQ(r.row[1].y, -1.0f);
    // A second reflection across the same normal restores the identity exactly.
    bz_PostReflectM22Into(&r, &twice, &n);
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++)
            EXPECT_EQ(twice.row[i].v[j], bz_M22_Identity()->row[i].v[j]);
}

TEST(Matrix, OrthonormalFrames)
{
    MathsRandom rnd(16);
    for (int n = 0; n < 50; n++)
    {
        const bzM34 r = rnd.Rotation(false);
        bzM33 skewed = {{r.row[0], r.row[1], r.row[2]}};
        // Rows scaled by 2, 3 and 4 stay orthogonal but are no longer unit.
        bz_M33_ScaleRows(&skewed, 2, 3, 4);
        bzM33 ortho, residual;
        // Output order is residual, then ortho. ortho must recover r, and residual the diagonal of
        // the three factors.
        bz_M33_OrthoResidualInto(&skewed, &residual, &ortho);
        EXPECT_TRUE(RowsNear(ortho, r, 3, 1e-5f));
        bzM33 diag;
        bz_M33_Scaling(&diag, 2, 3, 4);
        EXPECT_TRUE(RowsNear(residual, diag, 3, 1e-4f));
        bz_M33_Orthonormalise(&skewed);
        EXPECT_TRUE(RowsNear(skewed, r, 3, 1e-5f));
        bzM34 r34 = r;
        // Scaled rows plus a translation let the 3x4 form be checked for keeping that translation.
        bz_M34_ScaleRows(&r34, 5, 5, 5);
        bz_M34_SetTranslation(&r34, 1, 2, 3);
        bzM34 o34;
        // The destination comes first here, then the source.
        bz_OrthonormaliseM34Into(&o34, &r34);
        EXPECT_TRUE(RowsNear(o34, r, 3, 1e-5f));
        EXPECT_TRUE(V3Near(o34.row[3], bzV3{1, 2, 3}, 0.0f));
        bz_M33_Orthonormalise(&r34); // the rotation rows of a bzM34, in place
        EXPECT_TRUE(RowsNear(r34, r, 3, 1e-5f));
    }
    bzM33 rows;
    bz_M33_Set(&rows, 3, 0, 0, 0, 0, 0, 0, 0, 1e-9f);
    // Worked: (3, 0, 0) becomes (1, 0, 0). The zero row becomes (0, 0, 1), and (0, 0, 1e-9)
    // becomes (0, 0, 1).
    bz_M33_NormaliseRows(&rows);
    EXPECT_TRUE(V3Near(rows.row[0], bzV3{1, 0, 0}, 0.0f));
    EXPECT_TRUE(V3Near(rows.row[1], bzV3{0, 0, 1}, 0.0f));
    EXPECT_TRUE(V3Near(rows.row[2], bzV3{0, 0, 1}, 0.0f));
}

// A matrix passes when its elements are finite, m^T m is the identity within 1e-5, and its
// determinant is +1, which rules out mirrors.
bool IsOrthonormal(const bzM33 &m)
{
    bzM33 mt, p;
    bz_TransposeM33Into(&m, &mt);
    bz_MulM33Into(&mt, &p, &m);
    return bz_M33_IsInvalid(&m) == 0 && RowsNear(p, *bz_M33_Identity(), 3, 1e-5f) &&
           std::fabs(bz_M33_DeterminantPlain(&m) - 1.0f) < 1e-5f;
}

TEST(Matrix, FramesFromForwardAndUp)
{
    struct Case
    {
        // The forward direction, the up hint, and the expected third row.
        bzV3 dir, up, row2;
    };
    // The third row is the normalised direction. Worked for the zero up hint: (1, 1, 1) normalises
    // to 1 / sqrt 3, about 0.57735, in each place. The degenerate rows expect the values listed.
    const Case cases[] = {
        {{0, 0, 5}, {0, 1, 0}, {0, 0, 1}},
        {{0, 3, 0}, {0, 1, 0}, {0, 1, 0}},  // up along the direction
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}},  // no direction
        {{2, 0, 0}, {1, 0, 0}, {1, 0, 0}},  // along x: the quarter turn about x moves nothing
        {{0, 0, 0}, {-3, 0, 0}, {1, 0, 0}}, // both at once
        {{1, 1, 1}, {0, 0, 0}, {0.57735f, 0.57735f, 0.57735f}},
    };
    for (const Case &c : cases)
    {
        bzM33 m;
        bz_M33_FromForwardUp(&m, &c.dir, &c.up);
        EXPECT_TRUE(IsOrthonormal(m)) << c.dir.x << " " << c.dir.y << " " << c.dir.z;
        EXPECT_TRUE(V3Near(m.row[2], c.row2, 1e-5f));
        bzM34 t;
        // The transposed builder, transposed back, must match the plain one.
        bz_M34_FromForwardUpTransposed(&t, &c.dir, &c.up);
        bzM33 tt;
        bz_TransposeM33Into(&t, &tt);
        EXPECT_TRUE(RowsNear(tt, m, 3, 1e-6f));
    }
    // A plain case: y row is the up hint made perpendicular.
    const bzV3 dir = {0, 0, 1}, up = {0, 1, 1};
    bzM34 m;
    bz_M34_Translation(&m, 1, 1, 1);
    // A last argument of 0 keeps the existing translation (1, 1, 1); a 1 clears it, as checked
    // further down.
    bz_M34_FromForwardUp(&m, &dir, &up, 0);
    // Worked: the up hint (0, 1, 1) with forward z loses its z part and normalises to (0, 1, 0).
    // The x row completes the frame as (1, 0, 0).
    EXPECT_TRUE(V3Near(m.row[1], bzV3{0, 1, 0}, 1e-6f));
    EXPECT_TRUE(V3Near(m.row[0], bzV3{1, 0, 0}, 1e-6f));
    EXPECT_TRUE(V3Near(m.row[3], bzV3{1, 1, 1}, 0.0f));
    bz_M34_FromForwardUp(&m, &dir, &up, 1);
    EXPECT_TRUE(V3Near(m.row[3], bzV3{0, 0, 0}, 0.0f));

    const bzV3 target = {10, 0, 0}, eye = {0, 0, 0};
    bzM34 look;
    // Looking from the origin toward (10, 0, 0) gives the forward row (1, 0, 0). With a fourth
    // argument of 0 the up row is (0, 1, 0).
    bz_M34_LookAt(&look, &target, &eye, 0, 1);
    EXPECT_TRUE(V3Near(look.row[2], bzV3{1, 0, 0}, 1e-6f));
    EXPECT_TRUE(V3Near(look.row[1], bzV3{0, 1, 0}, 1e-6f));
    // A fourth argument of 90 turns the up row about the forward axis, from (0, 1, 0) to (0, 0,
    // 1).
    bz_M34_LookAt(&look, &target, &eye, 90, 1);
    EXPECT_TRUE(V3Near(look.row[2], bzV3{1, 0, 0}, 1e-6f));
    EXPECT_TRUE(V3Near(look.row[1], bzV3{0, 0, 1}, 1e-6f));
    const bzV3 high = {10, 10, 0};
    bzM33 pitch;
    bz_M33_LookAt(&pitch, &high, &eye, 0);
    // Worked: the target (10, 10, 0) rises 10 for 10 across, and atan(10 / 10) = 45 degrees.
    EXPECT_NEAR(bz_M33_GetPitch(&pitch), 45.0f, 1e-4f);
}

TEST(Matrix, RotationBetweenTwoVectors)
{
    MathsRandom rnd(17);
    for (int n = 0; n < 50; n++)
    {
        const bzV3 a = rnd.V3(-3, 3), b = rnd.V3(-3, 3);
        bzM33 m;
        // The rotation must turn a's direction onto b's, lengths ignored, and be a proper
        // rotation.
        bz_M33_FromTwoVectors(&a, &b, &m, 0);
        bzV3 turned;
        bz_M33_RotateV3Into(&m, &turned, &a);
        bzV3 unitTurned, unitB;
        bz_V3_NormaliseInto(&turned, &unitTurned);
        bz_V3_NormaliseInto(&b, &unitB);
        EXPECT_TRUE(V3Near(unitTurned, unitB, 1e-4f));
        EXPECT_TRUE(IsOrthonormal(m));
    }
    const bzV3 x = {1, 0, 0}, negX = {-1, 0, 0}, zero = {0, 0, 0};
    bzM33 m;
    // Equal vectors give the identity.
    bz_M33_FromTwoVectors(&x, &x, &m, 1);
    EXPECT_EQ(bz_M33_IsIdentity(&m), 1);
    // Opposite vectors turn half way round y.
    bz_M33_FromTwoVectors(&x, &negX, &m, 1);
    bzV3 v;
    // The half turn sends x to -x.
    bz_M33_RotateV3Into(&m, &v, &x);
    EXPECT_TRUE(V3Near(v, negX, 1e-6f));
    // A zero vector gives the identity.
    bz_M33_FromTwoVectors(&zero, &x, &m, 0);
    EXPECT_EQ(bz_M33_IsIdentity(&m), 1);
}

TEST(Matrix, InterpolationBlendsQuaternionsWithoutRenormalising)
{
    MathsRandom rnd(18);
    const bzM34 a = rnd.Rotation(false), b = rnd.Rotation(false);
    bzM33 out;
    // t = 0 and t = 1 must return the two end rotations within 1e-5.
    bz_M33_Interpolate(&a, &out, &b, 0.0f);
    EXPECT_TRUE(RowsNear(out, a, 3, 1e-5f));
    bz_M33_Interpolate(&a, &out, &b, 1.0f);
    EXPECT_TRUE(RowsNear(out, b, 3, 1e-5f));

    // Rx(170) and Rx(-170) come out of the matrix conversion with opposite signs of w: half way
    // the blend is (x, 0, 0, 0) with x = sin 85 degrees, and its rows are not unit length.
    bzM33 p, q;
    bz_M33_RotationX(&p, 170);
    bz_M33_RotationX(&q, -170);
    bz_M33_Interpolate(&p, &out, &q, 0.5f);
    // 0.017453292 converts degrees to radians.
    const float s = std::sin(85.0f * 0.017453292f);
    // Worked: s = sin 85 degrees, about 0.9962, so 2 s^2 - 1 is about 0.985. Row 1 is thus about
    // 0.015 short of unit length, past the 0.01 bound checked next.
    EXPECT_NEAR(bz_V3_Length(&out.row[1]), 2 * s * s - 1, 1e-5f);
    EXPECT_GT(std::fabs(bz_V3_Length(&out.row[1]) - 1.0f), 0.01f);
}

TEST(Matrix, IdentityAndValidityTests)
{
    bzM34 m = *bz_M34_Identity();
    EXPECT_EQ(bz_M34_IsIdentity(&m), 1);
    // An offset of 1e-6 breaks the identity while 1e-8 does not, so the tolerance lies between
    // them.
    m.row[3].z = 1e-6f;
    EXPECT_EQ(bz_M34_IsIdentity(&m), 0);
    m.row[3].z = 1e-8f;
    EXPECT_EQ(bz_M34_IsIdentity(&m), 1);
    m.row[1].y = 1.0f + 1e-6f;
    EXPECT_EQ(bz_M34_IsIdentity(&m), 0);
    EXPECT_EQ(bz_M33_IsIdentity(bz_M33_Identity()), 1);

    EXPECT_EQ(bz_M34_IsInvalid(bz_M34_Identity()), 0);
    m = *bz_M34_Identity();
    m.row[3].y = std::numeric_limits<float>::infinity();
    // An infinite translation makes the bzM34 invalid.
    EXPECT_EQ(bz_M34_IsInvalid(&m), 1);
    EXPECT_EQ(bz_M33_IsInvalid(&m), 0); // the rotation rows are fine
    m.row[2].x = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(bz_M33_IsInvalid(&m), 1);
    EXPECT_EQ(bz_M34_IsIdentity(&m), 0);
    // FLT_MAX is finite and counts as valid; only the infinity and the NaN made these checks fail.
    m.row[2].x = std::numeric_limits<float>::max();
    EXPECT_EQ(bz_M33_IsInvalid(&m), 0);
}

// Every static identity holds exactly 1 on its diagonal and 0 elsewhere, lies in a block of its
// own, and leaves a matrix exactly as it is in a product from either side.
TEST(Matrix, StaticIdentities)
{
    // The two 3x3 identities are distinct objects with equal contents.
    EXPECT_NE(static_cast<const void *>(bz_M33_IdentityB()),
              static_cast<const void *>(bz_M33_Identity()));
    EXPECT_TRUE(RowsNear(*bz_M33_IdentityB(), *bz_M33_Identity(), 3, 0.0f));
    EXPECT_EQ(bz_M33_IsIdentity(bz_M33_IdentityB()), 1);
    EXPECT_EQ(bz_M34_IsIdentity(bz_M34_Identity()), 1);
    EXPECT_EQ(bz_M22_Determinant(bz_M22_Identity()), 1.0f);

    // Every element must be exact, the zeros included.
    for (const bzM33 *identity : {bz_M33_Identity(), bz_M33_IdentityB()})
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                EXPECT_EQ(identity->row[i].v[j], i == j ? 1.0f : 0.0f) << i << " " << j;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 3; j++)
            EXPECT_EQ(bz_M34_Identity()->row[i].v[j], i == j ? 1.0f : 0.0f) << i << " " << j;
    EXPECT_EQ(bz_M22_Identity()->row[0].x, 1.0f);
    EXPECT_EQ(bz_M22_Identity()->row[0].y, 0.0f);
    EXPECT_EQ(bz_M22_Identity()->row[1].x, 0.0f);
    EXPECT_EQ(bz_M22_Identity()->row[1].y, 1.0f);

    MathsRandom rnd(23);
    const bzM34 a = rnd.Rotation(true);
    bzM33 a33;
    for (int i = 0; i < 3; i++)
        a33.row[i] = a.row[i];
    for (const bzM33 *identity : {bz_M33_Identity(), bz_M33_IdentityB()})
    {
        bzM33 out;
        // The identity on either side must leave a33's bits unchanged.
        bz_MulM33Into(identity, &out, &a33);
        EXPECT_EQ(std::memcmp(&out, &a33, sizeof out), 0);
        bz_MulM33Into(&a33, &out, identity);
        EXPECT_EQ(std::memcmp(&out, &a33, sizeof out), 0);
    }
    bzM34 out34;
    bz_MulM34Into(bz_M34_Identity(), &out34, &a);
    EXPECT_EQ(std::memcmp(&out34, &a, sizeof out34), 0);
    bz_MulM34Into(&a, &out34, bz_M34_Identity());
    EXPECT_EQ(std::memcmp(&out34, &a, sizeof out34), 0);
    // Exact binary fractions make any change to the bits show.
    const bzM22 m22 = {{{0.25f, -3.5f}, {7.0f, 0.125f}}};
    bzM22 out22;
    bz_MulM22Into(bz_M22_Identity(), &out22, &m22);
    EXPECT_EQ(std::memcmp(&out22, &m22, sizeof out22), 0);
    bz_MulM22Into(&m22, &out22, bz_M22_Identity());
    EXPECT_EQ(std::memcmp(&out22, &m22, sizeof out22), 0);
}

TEST(Matrix, TwoFactorScaleOfFourByFour)
{
    bzM44 s;
    bz_M44_Set(&s, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
    // Scale2 overwrites all sixteen 9s with diag(2, 3, 1, 1) and zeros elsewhere.
    bz_M44_Scale2(&s, 2, 3);
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
        {
            const float want = i != j ? 0.0f : (i == 0 ? 2.0f : (i == 1 ? 3.0f : 1.0f));
            EXPECT_EQ(s.row[i].v[j], want) << i << " " << j;
        }
    // Post: the matrix, then the scale; pre: the scale, then the matrix.
    MathsRandom rnd(20);
    const bzM34 a = rnd.Rotation(true);
    bzM44 m, post, pre, expect;
    bz_M34ToM44(&m, &a);
    // Post applies m and then s, the same bits as bz_MulM44Into(&s, &expect, &m).
    bz_PostScale2M44Into(&m, &post, 2, 3);
    bz_MulM44Into(&s, &expect, &m);
    EXPECT_EQ(std::memcmp(&post, &expect, sizeof post), 0);
    // Pre applies s and then m.
    bz_PreScale2M44Into(&m, &pre, 2, 3);
    bz_MulM44Into(&m, &expect, &s);
    EXPECT_EQ(std::memcmp(&pre, &expect, sizeof pre), 0);
    // A point: (1, 1, 1) scaled to (2, 3, 1), then placed by m.
    bzV3 p = {1, 1, 1}, q = {2, 3, 1};
    // (1, 1, 1) through pre equals (2, 3, 1) through m, since z's factor is 1.
    bz_M44_TransformPoint(&pre, &p);
    bz_M34_TransformPoint(&a, &q);
    EXPECT_TRUE(V3Near(p, q, 1e-5f));
}

TEST(Matrix, ConstructionAndConversion)
{
    bzM34 m;
    bz_M34_Set(&m, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    bzM44 wide;
    // Worked: row 1 of m is (4, 5, 6), so y is 5. The w column gets 0 in rows 0 to 2 and 1 in row
    // 3.
    bz_M34ToM44(&wide, &m);
    EXPECT_EQ(wide.row[1].y, 5.0f);
    EXPECT_EQ(wide.row[1].w, 0.0f);
    EXPECT_EQ(wide.row[3].w, 1.0f);
    bzV4 v4;
    const bzV3 v3 = {1, 2, 3};
    // The vector is widened as a point, with w = 1.
    bz_V3ToV4(&v4, &v3);
    EXPECT_EQ(v4.w, 1.0f);
    // The three rotation rows are transposed in place: row 0's y takes the old row 1's x, 4, and
    // the translation (10, 11, 12) is untouched.
    bz_M34_TransposeRotation(&m);
    EXPECT_EQ(m.row[0].y, 4.0f);
    EXPECT_EQ(m.row[3].x, 10.0f);
    bzM33 z;
    bz_M33_Zero(&z);
    // A zero matrix has determinant 0.
    EXPECT_EQ(bz_M33_DeterminantPlain(&z), 0.0f);
    bz_M34_Zero(&m);
    EXPECT_EQ(m.row[3].z, 0.0f);
    bzM23 i23;
    bz_M23_SetIdentity(&i23);
    EXPECT_EQ(i23.row[1].y, 1.0f);
    EXPECT_EQ(i23.row[2].x, 0.0f);
    bzM44 t;
    bz_M44_SetIdentity(&t);
    // SetTranslation writes x, y and z of row 3, and w keeps the identity's 1.
    bz_M44_SetTranslation(&t, 7, 8, 9);
    EXPECT_EQ(t.row[3].y, 8.0f);
    EXPECT_EQ(t.row[3].w, 1.0f);
    bz_M44_Clear(&t);
    EXPECT_EQ(t.row[0].x, 0.0f);
}

TEST(Matrix, RelativePairOfTwoFrames)
{
    MathsRandom rnd(19);
    const bzM34 a = rnd.Rotation(true), b = rnd.Rotation(true);
    bzM34 rel, inv;
    // rel carries points of b's frame into a's frame, and inv is rel's inverse.
    bz_M34_RelativePair(&a, &b, &rel, &inv);
    // A point of b's frame: through b to the world, then into a's frame.
    const bzV3 p = {1, -2, 0.5f};
    bzV3 world, inA, viaRel;
    bz_M34_TransformPointInto(&b, &world, &p);
    bz_M34_InverseTransformPointInto(&a, &inA, &world);
    bz_M34_TransformPointInto(&rel, &viaRel, &p);
    EXPECT_TRUE(V3Near(viaRel, inA, 1e-4f));
    bzM34 product;
    bz_MulM34Into(&inv, &product, &rel);
    EXPECT_TRUE(RowsNear(product, *bz_M34_Identity(), 4, 1e-4f));

    // A null frame stands for the identity, so two nulls give two identities.
    bz_M34_RelativePair(nullptr, nullptr, &rel, &inv);
    EXPECT_EQ(bz_M34_IsIdentity(&rel), 1);
    EXPECT_EQ(bz_M34_IsIdentity(&inv), 1);
    // With only a given, inv is a itself and rel is a's inverse.
    bz_M34_RelativePair(&a, nullptr, &rel, &inv);
    EXPECT_TRUE(RowsNear(inv, a, 4, 0.0f));
    bz_MulM34Into(&rel, &product, &a);
    EXPECT_TRUE(RowsNear(product, *bz_M34_Identity(), 4, 1e-4f));
    // With only b given, rel is b, and the inverse pointer may be null.
    bz_M34_RelativePair(nullptr, &b, &rel, nullptr);
    EXPECT_TRUE(RowsNear(rel, b, 4, 0.0f));
}

TEST(Matrix, DebugOutput)
{
    bzM34 m;
    bz_M34_Set(&m, 1, 0, 0, 0, -1, 0, 0, 0, 1, 12.5f, -3, 0.25f);
    // gtest's internal capture collects what bz_M34_Print writes to stdout.
    testing::internal::CaptureStdout();
    bz_M34_Print(&m);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Each line is "matrix.row[i]", two spaces, then the three values signed with three decimals,
    // separated by tabs.
    EXPECT_EQ(printed, "matrix.row[0]  +1.000\t+0.000\t+0.000\n"
                       "matrix.row[1]  +0.000\t-1.000\t+0.000\n"
                       "matrix.row[2]  +0.000\t+0.000\t+1.000\n"
                       "matrix.row[3]  +12.500\t-3.000\t+0.250\n");
    testing::internal::CaptureStdout();
    bz_M33_Print(bz_M33_Identity());
    const std::string three = testing::internal::GetCapturedStdout();
    // The 3x3 prints one line per row.
    EXPECT_EQ(std::count(three.begin(), three.end(), '\n'), 3);
}

// Dense double copies of the matrix records, each as a square homogeneous matrix (a bzM34 and a
// bzM23 gain the column (0, ..., 0, 1)), so that every product below is the plain sum of
// products, apart from the library's own code.
struct Dense
{
    // The order of the square matrix, 2 to 4.
    int n;
    // Only the top-left n by n block is used; the rest stays zero.
    double e[4][4];
};

// The identity is set first and the stored elements are written over it, so columns the record
// lacks keep their identity values, such as a bzM34's fourth column (0, 0, 0, 1).
template <class M> Dense Load(const M &m, int n, int rows, int cols)
{
    Dense d = {n, {}};
    for (int i = 0; i < n; i++)
        d.e[i][i] = 1.0;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            d.e[i][j] = m.row[i].v[j];
    return d;
}
Dense Load(const bzM22 &m)
{
    return Load(m, 2, 2, 2);
}
Dense Load(const bzM23 &m)
{
    return Load(m, 3, 3, 2);
}
Dense Load(const bzM33 &m)
{
    return Load(m, 3, 3, 3);
}
Dense Load(const bzM34 &m)
{
    return Load(m, 4, 4, 3);
}
Dense Load(const bzM44 &m)
{
    return Load(m, 4, 4, 4);
}

Dense Times(const Dense &a, const Dense &b)
{
    // r starts at zero by aggregate initialisation and collects the plain triple-loop sums in
    // double.
    Dense r = {a.n, {}};
    for (int i = 0; i < a.n; i++)
        for (int j = 0; j < a.n; j++)
            for (int k = 0; k < a.n; k++)
                r.e[i][j] += a.e[i][k] * b.e[k][j];
    return r;
}

// The axis rotations as their rows are written: x (1, 0, 0), (0, c, s), (0, -s, c);
// y (c, 0, -s), (0, 1, 0), (s, 0, c); z (c, s, 0), (-s, c, 0), (0, 0, 1); in 2-D (c, s), (-s, c).
// Embedded in an n x n identity.
Dense AxisRotation(int axis, double deg, int n)
{
    // c and s are computed in double from degrees turned into radians.
    const double r = deg * 0.017453292, c = std::cos(r), s = std::sin(r);
    Dense d = {n, {}};
    for (int i = 0; i < n; i++)
        d.e[i][i] = 1.0;
    // p and q are the two coordinates the turn mixes: (1, 2) for x, (0, 2) for y, (0, 1) for z.
    const int p = axis == 0 ? 1 : 0, q = axis == 2 ? 1 : 2;
    d.e[p][p] = c;
    d.e[q][q] = c;
    // y's signs are swapped, since its rows are (c, 0, -s) and (s, 0, c), so element (0, 2) gets
    // -s.
    d.e[p][q] = axis == 1 ? -s : s;
    d.e[q][p] = axis == 1 ? s : -s;
    return d;
}

// The axis-angle rows for a unit axis (x, y, z), k = 1 - c.
Dense AxisAngleRotation(const bzV3 &u, double deg)
{
    const double r = deg * 0.017453292, c = std::cos(r), s = std::sin(r), k = 1.0 - c;
    const double x = u.x, y = u.y, z = u.z;
    // The fourth row and column stay zero because only the 3x3 block is compared.
    return Dense{3,
                 {{k * x * x + c, k * x * y + s * z, k * x * z - s * y, 0},
                  {k * x * y - s * z, k * y * y + c, k * y * z + s * x, 0},
                  {k * x * z + s * y, k * y * z - s * x, k * z * z + c, 0},
                  {0, 0, 0, 0}}};
}

::testing::AssertionResult DenseNear(const Dense &a, const Dense &b, double tol)
{
    // The negated <= also fails a NaN, not only a large difference.
    for (int i = 0; i < a.n; i++)
        for (int j = 0; j < a.n; j++)
            if (!(std::fabs(a.e[i][j] - b.e[i][j]) <= tol))
                return ::testing::AssertionFailure() << "element (" << i << ", " << j << ") is "
                                                     << a.e[i][j] << ", expected " << b.e[i][j];
    return ::testing::AssertionSuccess();
}

template <class M> struct FamilyCase
{
    const char *name;
    int axis;
    bool pre; // pre: R m (the turn acts first); post: m R
    // Exactly one of inPlace and into is set in each case.
    void (*inPlace)(M *, float);
    void (*into)(const M *, M *, float);
};

template <class M> void CheckFamily(const M &m, const FamilyCase<M> *cases, size_t count, int n)
{
    const float deg = 33.0f;
    for (size_t i = 0; i < count; i++)
    {
        const FamilyCase<M> &c = cases[i];
        // For n = 2 with axis 2, this gives the plane rows (c, s) and (-s, c).
        const Dense r = AxisRotation(c.axis, deg, n);
        // Pre is R times m in dense form, so a row vector meets R first.
        const Dense want = c.pre ? Times(r, Load(m)) : Times(Load(m), r);
        M got = m;
        if (c.inPlace)
            c.inPlace(&got, deg);
        else
        {
            // Filling got with a byte pattern keeps elements that the into form leaves unwritten
            // from carrying m's values into the comparison.
            std::memset(&got, 0x55, sizeof got);
            // The copy is kept to check that the source is left unchanged.
            const M before = m;
            c.into(&m, &got, deg);
            EXPECT_EQ(std::memcmp(&before, &m, sizeof m), 0) << c.name << " changed its input";
        }
        // The results are compared as dense matrices, with bzM34 and bzM23 padded by their
        // identity columns.
        EXPECT_TRUE(DenseNear(Load(got), want, 2e-5)) << c.name;
    }
}

TEST(Matrix, EveryMemberOfTheRotationFamilyTurnsFirstOrLast)
{
    MathsRandom rnd(31);
    bzM34 m34;
    // Random rows, translation included, make the translation's handling matter in the 3x4 cases.
    for (int i = 0; i < 4; i++)
        m34.row[i] = rnd.V3(-2, 2);
    bzM33 m33;
    // m33 takes m34's three rotation rows.
    bz_M33_Copy(&m34, &m33);
    bzM44 m44;
    for (int i = 0; i < 4; i++)
        bz_V4_Set(&m44.row[i], rnd.Uniform(-2, 2), rnd.Uniform(-2, 2), rnd.Uniform(-2, 2),
                  rnd.Uniform(-2, 2));
    // m22 and m23 share the same axis rows.
    bzM22 m22 = {{{{{1.5f, -0.5f}}}, {{{0.25f, 2}}}}};
    const bzM23 m23 = {{{{{1.5f, -0.5f}}}, {{{0.25f, 2}}}, {{{7, -3}}}}};

    const FamilyCase<bzM34> c34[] = {
        {"bz_M34_PreRotateX", 0, true, bz_M34_PreRotateX, nullptr},
        {"bz_M34_PreRotateY", 1, true, bz_M34_PreRotateY, nullptr},
        {"bz_M34_PreRotateZ", 2, true, bz_M34_PreRotateZ, nullptr},
        {"bz_M34_PostRotateX", 0, false, bz_M34_PostRotateX, nullptr},
        {"bz_M34_PostRotateY", 1, false, bz_M34_PostRotateY, nullptr},
        {"bz_M34_PostRotateZ", 2, false, bz_M34_PostRotateZ, nullptr},
        {"bz_PreRotateXM34Into", 0, true, nullptr, bz_PreRotateXM34Into},
        {"bz_PreRotateYM34Into", 1, true, nullptr, bz_PreRotateYM34Into},
        {"bz_PreRotateZM34Into", 2, true, nullptr, bz_PreRotateZM34Into},
        {"bz_PostRotateXM34Into", 0, false, nullptr, bz_PostRotateXM34Into},
        {"bz_PostRotateYM34Into", 1, false, nullptr, bz_PostRotateYM34Into},
        {"bz_PostRotateZM34Into", 2, false, nullptr, bz_PostRotateZM34Into},
    };
    // n = 4: the bzM34 is padded with (0, 0, 0, 1).
    CheckFamily(m34, c34, std::size(c34), 4);
    const FamilyCase<bzM33> c33[] = {
        {"bz_M33_PreRotateX", 0, true, bz_M33_PreRotateX, nullptr},
        {"bz_M33_PreRotateY", 1, true, bz_M33_PreRotateY, nullptr},
        {"bz_M33_PreRotateZ", 2, true, bz_M33_PreRotateZ, nullptr},
        {"bz_M33_PostRotateX", 0, false, bz_M33_PostRotateX, nullptr},
        {"bz_M33_PostRotateY", 1, false, bz_M33_PostRotateY, nullptr},
        {"bz_M33_PostRotateZ", 2, false, bz_M33_PostRotateZ, nullptr},
        {"bz_PreRotateXM33Into", 0, true, nullptr, bz_PreRotateXM33Into},
        {"bz_PreRotateYM33Into", 1, true, nullptr, bz_PreRotateYM33Into},
        {"bz_PreRotateZM33Into", 2, true, nullptr, bz_PreRotateZM33Into},
        {"bz_PostRotateXM33Into", 0, false, nullptr, bz_PostRotateXM33Into},
        {"bz_PostRotateYM33Into", 1, false, nullptr, bz_PostRotateYM33Into},
        {"bz_PostRotateZM33Into", 2, false, nullptr, bz_PostRotateZM33Into},
    };
    // n = 3: the plain 3x3 forms.
    CheckFamily(m33, c33, std::size(c33), 3);
    const FamilyCase<bzM44> c44[] = {
        {"bz_PreRotateXM44Into", 0, true, nullptr, bz_PreRotateXM44Into},
        {"bz_PreRotateYM44Into", 1, true, nullptr, bz_PreRotateYM44Into},
        {"bz_PreRotateZM44Into", 2, true, nullptr, bz_PreRotateZM44Into},
        {"bz_PostRotateXM44Into", 0, false, nullptr, bz_PostRotateXM44Into},
        {"bz_PostRotateYM44Into", 1, false, nullptr, bz_PostRotateYM44Into},
        {"bz_PostRotateZM44Into", 2, false, nullptr, bz_PostRotateZM44Into},
    };
    CheckFamily(m44, c44, std::size(c44), 4);
    const FamilyCase<bzM22> c22[] = {
        {"bz_M22_PreRotateZ", 2, true, bz_M22_PreRotateZ, nullptr},
        {"bz_M22_PostRotateZ", 2, false, bz_M22_PostRotateZ, nullptr},
        {"bz_PreRotateZM22Into", 2, true, nullptr, bz_PreRotateZM22Into},
        {"bz_PostRotateZM22Into", 2, false, nullptr, bz_PostRotateZM22Into},
    };
    // Axis 2 with n = 2 gives the plane rotation.
    CheckFamily(m22, c22, std::size(c22), 2);
    // The 2x3 pre-rotation turns the two axis rows and copies the translation unchanged.
    const FamilyCase<bzM23> c23[] = {
        {"bz_PreRotateZM23Into", 2, true, nullptr, bz_PreRotateZM23Into},
    };
    // With n = 3, the z rotation's third row (0, 0, 1) picks m23's translation row unchanged in R
    // m.
    CheckFamily(m23, c23, std::size(c23), 3);

    // The four axis-angle forms of a bzM33, about a unit axis.
    const bzV3 axis = {0.48f, 0.6f, 0.64f};
    // The reference rows are built in double for -71 degrees.
    const Dense r = AxisAngleRotation(axis, -71.0);
    const Dense pre = Times(r, Load(m33)), post = Times(Load(m33), r);
    bzM33 got = m33;
    bz_M33_PreRotateAxis(&got, &axis, -71.0f);
    EXPECT_TRUE(DenseNear(Load(got), pre, 2e-5));
    got = m33;
    bz_M33_PostRotateAxis(&got, &axis, -71.0f);
    EXPECT_TRUE(DenseNear(Load(got), post, 2e-5));
    // The into forms must give the same pre and post results.
    bz_PreRotateAxisM33Into(&m33, &got, &axis, -71.0f);
    EXPECT_TRUE(DenseNear(Load(got), pre, 2e-5));
    bz_PostRotateAxisM33Into(&m33, &got, &axis, -71.0f);
    EXPECT_TRUE(DenseNear(Load(got), post, 2e-5));
    // The axis is normalised first: a longer axis along the same line gives the same turn.
    const bzV3 longAxis = {4.8f, 6.0f, 6.4f};
    // Ten times the axis, along the same line.
    bz_PreRotateAxisM33Into(&m33, &got, &longAxis, -71.0f);
    EXPECT_TRUE(DenseNear(Load(got), pre, 2e-5));
}

TEST(Matrix, TwoDimensionalScalesMirrorsAndMoves)
{
    const bzM22 m = {{{{{1, 2}}}, {{{3, 4}}}}};
    bzM22 out;
    // Worked: columns scaled by 10 and 100 turn (1, 2) into (10, 200) and (3, 4) into (30, 400).
    bz_ScaleColumnsM22Into(&m, &out, 10, 100);
    EXPECT_TRUE(DenseNear(Load(out), Dense{2, {{10, 200}, {30, 400}}}, 0.0));
    // Worked: rows scaled turn (1, 2) times 10 into (10, 20) and (3, 4) times 100 into (300, 400).
    bz_ScaleRowsM22Into(&m, &out, 10, 100);
    EXPECT_TRUE(DenseNear(Load(out), Dense{2, {{10, 20}, {300, 400}}}, 0.0));
    bzM22 inPlace = m;
    bz_M22_ScaleColumns(&inPlace, 10, 100);
    EXPECT_TRUE(DenseNear(Load(inPlace), Dense{2, {{10, 200}, {30, 400}}}, 0.0));
    inPlace = m;
    bz_M22_ScaleRows(&inPlace, 10, 100);
    EXPECT_TRUE(DenseNear(Load(inPlace), Dense{2, {{10, 20}, {300, 400}}}, 0.0));
    bz_M22_SetIdentity(&inPlace);
    EXPECT_TRUE(DenseNear(Load(inPlace), Dense{2, {{1, 0}, {0, 1}}}, 0.0));

    // The mirror across the unit normal (0.6, 0.8): rows (1 - 2x^2, -2xy), (-2xy, 1 - 2y^2).
    const bzV2 n = {0.6f, 0.8f};
    // Worked: 1 - 2 times 0.36 = 0.28, -2 times 0.48 = -0.96, and 1 - 2 times 0.64 = -0.28.
    const Dense mirror = {2, {{1 - 2 * 0.36, -2 * 0.48}, {-2 * 0.48, 1 - 2 * 0.64}}};
    bzM22 r;
    bz_M22_Reflection(&n, &r);
    EXPECT_TRUE(DenseNear(Load(r), mirror, 1e-6));
    // Pre applies the mirror first: M m.
    bz_PreReflectM22Into(&m, &out, &n);
    EXPECT_TRUE(DenseNear(Load(out), Times(mirror, Load(m)), 1e-5));
    // Post applies m first: m M.
    bz_PostReflectM22Into(&m, &out, &n);
    EXPECT_TRUE(DenseNear(Load(out), Times(Load(m), mirror), 1e-5));
    inPlace = m;
    bz_M22_PreReflect(&inPlace, &n);
    EXPECT_TRUE(DenseNear(Load(inPlace), Times(mirror, Load(m)), 1e-5));
    inPlace = m;
    bz_M22_PostReflect(&inPlace, &n);
    EXPECT_TRUE(DenseNear(Load(inPlace), Times(Load(m), mirror), 1e-5));

    // The 2x3 mirror of (nx, ny, d) adds the translation (-2 d nx, -2 d ny).
    const bzV3 line = {0.6f, 0.8f, 5};
    // Worked with d = 5: the translation is (-2 times 5 times 0.6, -2 times 5 times 0.8) = (-6,
    // -8).
    const Dense mirror23 = {3,
                            {{1 - 2 * 0.36, -2 * 0.48, 0},
                             {-2 * 0.48, 1 - 2 * 0.64, 0},
                             {-2 * 5 * 0.6, -2 * 5 * 0.8, 1}}};
    const bzM23 a = {{{{{1, 2}}}, {{{3, 4}}}, {{{5, 6}}}}};
    bzM23 out23;
    bz_PreReflectM23Into(&a, &out23, &line);
    EXPECT_TRUE(DenseNear(Load(out23), Times(mirror23, Load(a)), 1e-5));
    bz_PostReflectM23Into(&a, &out23, &line);
    EXPECT_TRUE(DenseNear(Load(out23), Times(Load(a), mirror23), 1e-5));
    bzM23 a23 = a;
    bz_M23_PreReflect(&a23, &line);
    EXPECT_TRUE(DenseNear(Load(a23), Times(mirror23, Load(a)), 1e-5));

    // Moves: parent axes add to the translation; local axes add x row0 + y row1.
    a23 = a;
    // Worked: (5, 6) + (1, -1) = (6, 5).
    bz_M23_Translate(&a23, 1, -1);
    EXPECT_TRUE(DenseNear(Load(a23), Dense{3, {{1, 2, 0}, {3, 4, 0}, {6, 5, 1}}}, 0.0));
    bz_TranslateM23Into(&a, &out23, 1, -1);
    EXPECT_TRUE(DenseNear(Load(out23), Dense{3, {{1, 2, 0}, {3, 4, 0}, {6, 5, 1}}}, 0.0));
    a23 = a;
    // Worked: (5, 6) + 1 times (1, 2) - 1 times (3, 4) = (3, 4).
    bz_M23_TranslateLocal(&a23, 1, -1);
    EXPECT_TRUE(DenseNear(Load(a23), Dense{3, {{1, 2, 0}, {3, 4, 0}, {3, 4, 1}}}, 0.0));
    bz_M23_Copy(&a, &out23);
    EXPECT_EQ(std::memcmp(&out23, &a, sizeof a), 0);
    bzM23 scaled = a;
    // The axis rows are scaled, and the translation (5, 6) is kept.
    bz_M23_ScaleRows(&scaled, 10, 100);
    EXPECT_TRUE(DenseNear(Load(scaled), Dense{3, {{10, 20, 0}, {300, 400, 0}, {5, 6, 1}}}, 0.0));
    bzV2 v = {1, 1}, w;
    // The translation plays no part. Worked: (1, 1) times rows (1, 2) and (3, 4) gives (4, 6).
    bz_M23_RotateV2Into(&a, &w, &v);
    EXPECT_EQ(w.x, 4.0f);
    EXPECT_EQ(w.y, 6.0f);
}

TEST(Matrix, ThreeDimensionalScalesMirrorsAndRowOperations)
{
    bzM34 t;
    bz_M34_Set(&t, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    bzM34 out;
    // Worked: columns are scaled by 2, 3 and 4, the translation row too: (10, 11, 12) becomes (20,
    // 33, 48).
    bz_ScaleColumnsM34Into(&t, &out, 2, 3, 4);
    EXPECT_TRUE(DenseNear(
        Load(out), Dense{4, {{2, 6, 12, 0}, {8, 15, 24, 0}, {14, 24, 36, 0}, {20, 33, 48, 1}}},
        0.0));
    // Rows 0 to 2 are scaled by 2, 3 and 4, and the translation row is unchanged.
    bz_ScaleRowsM34Into(&t, &out, 2, 3, 4);
    EXPECT_TRUE(DenseNear(
        Load(out), Dense{4, {{2, 4, 6, 0}, {12, 15, 18, 0}, {28, 32, 36, 0}, {10, 11, 12, 1}}},
        0.0));
    bzM33 s;
    bz_M33_Set(&s, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    bz_M33_ScaleColumns(&s, 2, 3, 4);
    EXPECT_TRUE(DenseNear(Load(s), Dense{3, {{2, 6, 12}, {8, 15, 24}, {14, 24, 36}}}, 0.0));
    // The scaled matrix is transposed in place.
    bz_M33_Transpose(&s);
    EXPECT_TRUE(DenseNear(Load(s), Dense{3, {{2, 8, 14}, {6, 15, 24}, {12, 24, 36}}}, 0.0));
    // Scaling writes a pure scale with a zero translation.
    bz_M34_Scaling(&out, 2, 3, 4);
    EXPECT_TRUE(DenseNear(Load(out),
                          Dense{4, {{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}}, 0.0));

    // The mirror in the unit normal (0, 0.6, 0.8): I - 2 n n^T.
    const bzV3 n = {0, 0.6f, 0.8f};
    bzM33 r;
    // Worked: 1 - 2 times 0.36 = 0.28, -2 times 0.48 = -0.96, and 1 - 2 times 0.64 = -0.28. The x
    // row is untouched since n.x = 0.
    bz_M33_Reflection(&n, &r);
    EXPECT_TRUE(DenseNear(
        Load(r), Dense{3, {{1, 0, 0}, {0, 1 - 2 * 0.36, -2 * 0.48}, {0, -2 * 0.48, 1 - 2 * 0.64}}},
        1e-6));

    // Rows made unit with no guard; the 3x4 form copies the translation.
    bz_M34_Set(&t, 3, 0, 4, 0, 0, -2, 0.5f, 0, 0, 7, 8, 9);
    // Worked: (3, 0, 4) / 5 = (0.6, 0, 0.8), (0, 0, -2) becomes (0, 0, -1), (0.5, 0, 0) becomes
    // (1, 0, 0), and the translation (7, 8, 9) is kept.
    bz_NormaliseRowsM34Into(&t, &out);
    EXPECT_TRUE(DenseNear(
        Load(out), Dense{4, {{0.6, 0, 0.8, 0}, {0, 0, -1, 0}, {1, 0, 0, 0}, {7, 8, 9, 1}}}, 1e-6));
    bzM33 t33, n33;
    // The 3x3 form is applied to the same three rows.
    bz_M33_Copy(&t, &t33);
    bz_NormaliseRowsM33Into(&t33, &n33);
    EXPECT_TRUE(DenseNear(Load(n33), Dense{3, {{0.6, 0, 0.8}, {0, 0, -1}, {1, 0, 0}}}, 1e-6));

    // About a pivot: T(-p) m T(p), so the pivot maps to itself and other points turn about it.
    bzM34 turn;
    bz_M34_RotationZ(&turn, 90);
    const bzV3 pivot = {1, 2, 3};
    // Worked: (2, 2, 3) lies (1, 0, 0) from the pivot. The quarter turn about z makes that (0, 1,
    // 0), so the point lands at (1, 3, 3).
    bz_M34_AboutPivot(&turn, &pivot);
    bzV3 p = {2, 2, 3};
    bz_M34_TransformPoint(&turn, &p);
    EXPECT_TRUE(V3Near(p, bzV3{1, 3, 3}, 1e-6f));

    // Vectors through rotation rows: v m, and the transpose (m.row i . v).
    bzM33 m33;
    bz_M33_Set(&m33, 1, 2, 3, 4, 5, 6, 7, 8, 10);
    bzV3 v = {1, -1, 2};
    // Worked: (1, -1, 2) times the rows gives (1 - 4 + 14, 2 - 5 + 16, 3 - 6 + 20) = (11, 13, 17).
    bz_M33_RotateV3InPlace(&m33, &v);
    EXPECT_TRUE(V3Near(v, bzV3{11, 13, 17}, 0.0f));
    const bzV3 u = {1, -1, 2};
    // Worked: each row dotted with u gives (1 - 2 + 6, 4 - 5 + 12, 7 - 8 + 20) = (5, 11, 19).
    bz_M33_InverseRotateV3Into(&m33, &v, &u);
    EXPECT_TRUE(V3Near(v, bzV3{5, 11, 19}, 0.0f));

    // The 4x4 copy, rotations about y and z, and the four-wide and point transforms.
    bzM44 y4, z4, copy;
    bz_M44_RotationY(&y4, 30);
    // Compared against the dense axis rotations embedded in a 4x4.
    EXPECT_TRUE(DenseNear(Load(y4), AxisRotation(1, 30, 4), 1e-6));
    bz_M44_RotationZ(&z4, -40);
    EXPECT_TRUE(DenseNear(Load(z4), AxisRotation(2, -40, 4), 1e-6));
    bz_M44_Copy(&z4, &copy);
    EXPECT_EQ(std::memcmp(&copy, &z4, sizeof z4), 0);
    bzM44 g;
    bz_M44_Set(&g, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const bzV4 q = {1, 0, -1, 2};
    bzV4 q2;
    // The row vector (1, 0, -1, 2) times g is row 0 - row 2 + 2 times row 3, so x = 1 - 9 + 26.
    bz_M44_TransformV4Into(&g, &q2, &q);
    EXPECT_EQ(q2.x, 1 - 9 + 26.0f);
    EXPECT_EQ(q2.w, 4 - 12 + 32.0f);
    const bzV3 pt = {1, 0, -1};
    bzV3 pt2;
    // The point takes w = 1, giving row 0 - row 2 + row 3 = (5, 6, 7). The result is not divided
    // by the w this would produce, 4 - 12 + 16 = 8.
    bz_M44_TransformPointInto(&g, &pt2, &pt);
    EXPECT_TRUE(V3Near(pt2, bzV3{1 - 9 + 13.0f, 2 - 10 + 14.0f, 3 - 11 + 15.0f}, 0.0f));
}

} // namespace
