// The times worth a look in the swept tests.
#include "collision/SweptRoots.h"

#include "collision/PairMaths.h"

#include <cmath>

using namespace bzPairMaths;

bzAxisQuarticTerms bz_AxisQuarticTerms(const bzV3 &v, const bzV3 &e, const bzV3 &w, float growth)
{
    return {LengthSq(w), 2.0f * Dot(e, w), LengthSq(e), LengthSq(v) - growth * growth, Dot(v, w)};
}

void bz_PointAxisQuarticFrom(const bzAxisQuarticTerms &terms, const bzV3 &d, const bzV3 &v,
                             const bzV3 &e, const bzV3 &w, float radius, float growth, float *k)
{
    const float ww = terms.ww, ew2 = terms.ew2, ee = terms.ee, vv = terms.vv, vw = terms.vw;
    const float de = Dot(d, e);
    // b1 is g(t)'s linear coefficient, -2 d.V - 2 R growth; vv already holds its t^2 term, |V|^2 -
    // growth^2.
    const float b1 = -2.0f * Dot(d, v) - 2.0f * growth * radius;
    // m is the linear coefficient of (d - t V).(E + t W), whose constant is d.E and whose t^2 term
    // is -V.W.
    const float m = Dot(d, w) - Dot(e, v);
    const float g0 = LengthSq(d) - radius * radius;
    // Each k[i] collects the products of g's and |E(t)|^2's coefficients, minus the square of that
    // dot, from t^4 down.
    k[0] = vv * ww - vw * vw;
    k[1] = b1 * ww + vv * ew2 + 2.0f * vw * m;
    k[2] = b1 * ew2 + vv * ee + g0 * ww - (m * m - 2.0f * de * vw);
    k[3] = b1 * ee + ew2 * g0 - 2.0f * de * m;
    k[4] = ee * g0 - de * de;
}

void bz_PointAxisQuartic(const bzV3 &d, const bzV3 &v, const bzV3 &e, const bzV3 &w, float radius,
                         float growth, float *k)
{
    bz_PointAxisQuarticFrom(bz_AxisQuarticTerms(v, e, w, growth), d, v, e, w, radius, growth, k);
}

int32_t bz_EnteringRoots(const float *roots, int32_t n, bool startsWithin, float *picked)
{
    if (startsWithin)
    {
        // Starting within, a lone root is where they separate, so nothing enters.
        if (n < 2)
            return 0;
        picked[0] = roots[1];
        return 1;
    }
    int32_t k = 0;
    // For example, roots 0.1, 0.4 and 0.8 give the entries 0.1 and 0.8.
    for (int32_t i = 0; i < n; i += 2)
        picked[k++] = roots[i];
    return k;
}
