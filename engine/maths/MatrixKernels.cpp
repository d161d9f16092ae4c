// The general 3x3 inverse and determinant: the plain formulas first, then the lanes.
#include "maths/MatrixKernels.h"

#include "core/Error.h"
#include "maths/Lanes.h"
#include "maths/Vector.h"

#include <cmath>
#include <cstring>

namespace bzMatrixKernels
{
// ---- The plain formulas. ----

namespace
{
// The triple products in the order of SplitDet and the adjugate (the inverse times det), each
// element in double.
void PlainAnalyse(const bzV3 *m, double *p, double adj[3][3])
{
    const double a = m[0].x, b = m[0].y, c = m[0].z;
    const double d = m[1].x, e = m[1].y, f = m[1].z;
    const double g = m[2].x, h = m[2].y, k = m[2].z;
    const double products[6] = {a * (e * k),    b * (f * g),    c * (d * h),
                                -(c * (e * g)), -(a * (f * h)), -(b * (d * k))};
    for (int i = 0; i < 6; i++)
        p[i] = products[i];
    if (!adj)
        return;
    const double rows[3][3] = {{e * k - f * h, c * h - b * k, b * f - c * e},
                               {f * g - d * k, a * k - c * g, c * d - a * f},
                               {d * h - e * g, b * g - a * h, a * e - b * d}};
    std::memcpy(adj, rows, sizeof rows);
}

SplitDet PlainSplit(const double *p)
{
    double pos = 0.0, neg = 0.0;
    for (int i = 0; i < 6; i++)
    {
        if (p[i] >= 0.0)
            pos += p[i];
        else
            neg += p[i];
    }
    return {pos + neg, pos - neg};
}
} // namespace

SplitDet SplitPlain(const bzV3 *m)
{
    double p[6];
    PlainAnalyse(m, p, nullptr);
    return PlainSplit(p);
}

void ExactInversePlain(const bzV3 *m, bzV3 *out, Tests tests, const char *caption)
{
    double p[6], adj[3][3];
    PlainAnalyse(m, p, adj);
    const SplitDet s = PlainSplit(p);
    ReportTests(s, tests, caption);
    const double inv = 1.0 / s.det;
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            out[i].v[j] = static_cast<float>(adj[i][j] * inv);
}

// ---- The lanes. ----

namespace
{
// ---------------------------------------------------------------------------------------------
// The general 3x3 inverse
//
// With the rows (a b c), (d e f), (g h k) the inverse is the adjugate over the split-sign
// determinant: the six triple products p0 = a e k, p1 = b f g, p2 = c d h, p3 = -c e g,
// p4 = -a f h, p5 = -b d k, in that order, each added to a positive sum P when >= 0, else to a
// negative sum N; det = P + N, and P - N (the sum of their magnitudes) measures cancellation.
// All in double, two lanes at a time. A product of two floats is exact in double, so a (e k)
// rounds exactly as (a e) k does, and the two-element products serve both the determinant and
// the adjugate.
//
// Adding each product to its own sum takes a branch per product that no predictor can learn
// for general matrices. So the sums are first taken in the quickest order (Inverse). The
// order only changes rounding, by at most about 10 u (P - N) (u = 2^-53) between any two
// orders of six doubles. When |det| >= 2^-10 (P - N) + 2^-20 that is at most a relative
// 1.3e-12 of det: no singularity test can come out differently (their thresholds, FLT_EPSILON
// and 1e-14, are far below both bounds), and the inverse, before it is rounded to float,
// differs by at most that relative amount, so each element is the same float or its
// neighbour. Any other matrix (near singular, NaN) is summed product by product (ExactSplit),
// exactly as the singularity tests require.
typedef bzDoubleLanes Lanes;
typedef bzDoubleMask LaneMask;
typedef bzLanes FloatLanes;
typedef bzWideDoubleLanes FourLanes;

inline Lanes Join(double x, double y)
{
    return Lanes{x, y};
}

// The six triple products, two to a vector: (p2, p0), (-p3, -p4), (p1, p5).
struct Products
{
    Lanes p2p0, n3n4, p1p5;
};

// The adjugate (the inverse times det), named by the place of each element in the output
// (row, column) and paired as computed.
struct Adjugate
{
    Lanes r20r00, r21r01, r22r02, r11r12;
    double r10;
};

// The triple products and, when asked, the adjugate of three rows.
template <bool kAdjugate> inline void Analyse(const bzV3 *m, Products *t, Adjugate *adj)
{
    // The nine elements in double, two by two: floats 0-3 and 4-7 of the rows, the last alone.
    FloatLanes first, second;
    memcpy(&first, m, sizeof first);
    memcpy(&second, reinterpret_cast<const unsigned char *>(m) + sizeof first, sizeof second);
    const FourLanes abcd = __builtin_convertvector(first, FourLanes);
    const FourLanes efgh = __builtin_convertvector(second, FourLanes);
    const double k = m[2].z;
    const Lanes ab = __builtin_shufflevector(abcd, abcd, 0, 1);
    const Lanes cd = __builtin_shufflevector(abcd, abcd, 2, 3);
    const Lanes ef = __builtin_shufflevector(efgh, efgh, 0, 1);
    const Lanes gh = __builtin_shufflevector(efgh, efgh, 2, 3);
    const Lanes de = __builtin_shufflevector(cd, ef, 1, 2);
    const Lanes hk = Join(gh[1], k);
    const Lanes ca = __builtin_shufflevector(cd, ab, 0, 2);

    const Lanes dhEk = de * hk;
    const Lanes egFh = ef * gh;
    const Lanes fgDk = __builtin_shufflevector(ef, cd, 1, 3) * Join(gh[0], k);
    t->p2p0 = ca * dhEk;
    t->n3n4 = ca * egFh;
    t->p1p5 = (Lanes)((LaneMask)(Join(ab[1], ab[1]) * fgDk) ^ LaneMask{0, INT64_MIN});

    if (kAdjugate)
    {
        const Lanes bc = __builtin_shufflevector(ab, cd, 1, 2);
        adj->r20r00 = dhEk - egFh;       // (d h - e g, e k - f h)
        adj->r21r01 = bc * gh - ab * hk; // (b g - a h, c h - b k)
        adj->r22r02 = ab * ef - bc * de; // (a e - b d, b f - c e)
        adj->r10 = fgDk[0] - fgDk[1];    // f g - d k
        adj->r11r12 = __builtin_shufflevector(ab, cd, 0, 2) * Join(k, cd[1]) -
                      ca * __builtin_shufflevector(gh, ef, 0, 3); // (a k - c g, c d - a f)
    }
}

// P and N product by product, in order.
inline SplitDet ExactSplit(const Products &t)
{
    const double p[6] = {t.p2p0[1], t.p1p5[0], t.p2p0[0], -t.n3n4[0], -t.n3n4[1], t.p1p5[1]};
    double pos = 0.0, neg = 0.0;
    for (double v : p)
    {
        if (v >= 0.0)
            pos += v;
        else
            neg += v;
    }
    return {pos + neg, pos - neg};
}

// The adjugate over det, stored as floats.
inline void StoreInverse(const Adjugate &adj, double det, bzV3 *out)
{
    const double inv = 1.0 / det;
    const Lanes scale = {inv, inv};
    const Lanes r20r00 = adj.r20r00 * scale, r21r01 = adj.r21r01 * scale;
    const Lanes r22r02 = adj.r22r02 * scale, r11r12 = adj.r11r12 * scale;
    out[0].x = static_cast<float>(r20r00[1]);
    out[0].y = static_cast<float>(r21r01[1]);
    out[0].z = static_cast<float>(r22r02[1]);
    out[1].x = static_cast<float>(adj.r10 * inv);
    out[1].y = static_cast<float>(r11r12[0]);
    out[1].z = static_cast<float>(r11r12[1]);
    out[2].x = static_cast<float>(r20r00[0]);
    out[2].y = static_cast<float>(r21r01[0]);
    out[2].z = static_cast<float>(r22r02[0]);
}

} // namespace

// The caller's tests of an inverse, reported under its caption.
void ReportTests(const SplitDet &s, Tests tests, const char *caption)
{
    if (tests == Tests::TwoTests)
    {
        // The two tests are separate: when the report returns (the keep-alive switch), a matrix
        // that fails both is reported twice, "(1)" first. A zero determinant of non-zero terms
        // fails both; the zero matrix (0 / 0 is no number) fails only the first.
        if (std::fabs(s.det) <= BZ_EPSILON)
        {
            BZ_SET_ORIGIN();
            bz_ReportError(caption, "matrix has no inverse(1)");
        }
        if (std::fabs(s.det / s.magnitude) < BZ_EPSILON)
        {
            BZ_SET_ORIGIN();
            bz_ReportError(caption, "matrix has no inverse(2)");
        }
    }
    else if (tests == Tests::Flag && TightlySingular(s))
    {
        BZ_SET_ORIGIN();
        bz_ReportError(caption, "matrix has no inverse(1)");
    }
}

SplitDet Split(const bzV3 *m)
{
    Products t;
    Analyse<false>(m, &t, nullptr);
    return ExactSplit(t);
}

void ExactInverse(const bzV3 *m, bzV3 *out, Tests tests, const char *caption)
{
    Products t;
    Adjugate adj;
    Analyse<true>(m, &t, &adj);
    const SplitDet s = ExactSplit(t);
    ReportTests(s, tests, caption);
    StoreInverse(adj, s.det, out);
}

namespace
{
// Lanes i and j of the four lanes of x and y (x's are 0 and 1, y's 2 and 3).
template <int i, int j> inline Lanes Pick(Lanes x, Lanes y)
{
    return __builtin_shufflevector(x, y, i, j);
}

// v with the bits of mask only.
inline Lanes Masked(Lanes v, Lanes mask)
{
    return (Lanes)((LaneMask)v & (LaneMask)mask);
}

// Two floats from p in double.
inline Lanes LoadPair(const float *p)
{
    return (Lanes)_mm_cvtps_pd(
        _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p))));
}

// Two doubles stored at p as floats.
inline void StorePair(float *p, Lanes v)
{
    _mm_storel_pi(reinterpret_cast<__m64 *>(p), _mm_cvtpd_ps((__m128d)v));
}

// The constants of Inverse, read whole: left to itself the compiler builds each one from
// a scalar constant and a shuffle on every call.
alignas(16) const int64_t kMagnitudeBits[2] = {INT64_MAX, INT64_MAX};
alignas(16) const int64_t kFirstSign[2] = {INT64_MIN, 0};
alignas(16) const double kOnes[2] = {1.0, 1.0};

inline Lanes Constant(const void *p)
{
    const __m128d v = *static_cast<const volatile __m128d *>(p);
    return (Lanes)v;
}

// The inverse of a matrix the quick order turned down, from the rows it had read (the output may
// already have been written over them). Kept out of line, so that the common path stays small.
__attribute__((noinline)) void RedoExactly(Lanes ab, Lanes cd, Lanes ef, Lanes fg, Lanes hk,
                                           bzV3 *out, Tests tests, const char *caption)
{
    // Every lane holds a float exactly.
    bzV3 m[3];
    bz_V3_Set(&m[0], (float)ab[0], (float)ab[1], (float)cd[0]);
    bz_V3_Set(&m[1], (float)cd[1], (float)ef[0], (float)ef[1]);
    bz_V3_Set(&m[2], (float)fg[1], (float)hk[0], (float)hk[1]);
    ExactInverse(m, out, tests, caption);
}

// The general 3x3 inverse of three rows into three rows (which may be the same), its sums
// taken in the quickest order. The nine elements a-k are read as the pairs ab, cd, ef, fg and
// hk, and the output is written as the pairs (0, 1), (2, 3), (5, 6), (7, 8) of its nine floats
// and element 4 alone, each pair of adjugate elements computed together. The inverse is stored
// before the order is checked; when it cannot be trusted, the inverse is computed again.
} // namespace

void Inverse(const bzV3 *rows, bzV3 *out, Tests tests, const char *caption)
{
    const float *m = &rows->x;
    const Lanes ab = LoadPair(m), cd = LoadPair(m + 2), ef = LoadPair(m + 4);
    const Lanes fg = LoadPair(m + 5), hk = LoadPair(m + 7);
    const Lanes magnitudeBits = Constant(kMagnitudeBits), firstSign = Constant(kFirstSign);
    const Lanes ones = Constant(kOnes);
    const Lanes ec = Pick<0, 2>(ef, cd), kh = Pick<1, 0>(hk, hk);
    const Lanes fb = Pick<1, 3>(ef, ab), bf = Pick<1, 3>(ab, ef);
    const Lanes ek = Pick<0, 3>(ef, hk), dh = Pick<1, 2>(cd, hk);
    const Lanes ae = Pick<0, 2>(ab, ef), hd = Pick<0, 3>(hk, cd);
    const Lanes ga = Pick<1, 2>(fg, ab), be = Pick<1, 2>(ab, ef);
    const Lanes ad = Pick<0, 3>(ab, cd);

    // The adjugate: (e k - f h, c h - b k), (b f - c e, f g - d k), a k - c g,
    // (c d - a f, d h - e g), (b g - a h, a e - b d).
    const Lanes ekCh = ec * kh, fhBk = hk * fb;
    const Lanes bfFg = fg * bf, ceDk = cd * ek;
    const Lanes bgAe = ga * be, ahBd = ab * hd;
    const Lanes r01 = ekCh - fhBk, r23 = bfFg - ceDk;
    const double r4 = ab[0] * kh[0] - cd[0] * ga[0];
    const Lanes r56 = cd * dh - ae * fg, r78 = bgAe - ahBd;

    // The triple products (p0, p2), (-p4, -p3), (-p5, p1), summed as
    // ((p0 + p4) + p5) + ((p2 + p3) + p1) with det in both lanes, and their magnitudes alike.
    const Lanes t1 = ad * ekCh, t2 = Pick<0, 2>(ahBd, ceDk) * fg;
    const Lanes t3 = Pick<1, 2>(ceDk, bgAe) * bf;
    const Lanes sum = (t1 - t2) + (Lanes)((LaneMask)t3 ^ (LaneMask)firstSign);
    const Lanes size =
        (Masked(t1, magnitudeBits) + Masked(t2, magnitudeBits)) + Masked(t3, magnitudeBits);
    const Lanes det = sum + Pick<1, 0>(sum, sum);
    const Lanes magnitude = size + Pick<1, 0>(size, size);
    const Lanes inv = ones / det;

    float *o = &out->x;
    StorePair(o, r01 * inv);
    StorePair(o + 2, r23 * inv);
    o[4] = static_cast<float>(r4 * inv[0]);
    StorePair(o + 5, r56 * inv);
    StorePair(o + 7, r78 * inv);
    const double absDet = Masked(det, magnitudeBits)[0];
    if (!(absDet >= 0x1p-10 * magnitude[0] + 0x1p-20))
        RedoExactly(ab, cd, ef, fg, hk, out, tests, caption);
}

} // namespace bzMatrixKernels
