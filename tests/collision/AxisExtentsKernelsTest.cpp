// The extents along the axes in lanes against the plain formula axis by axis, for sets of 0 to
// 20 points with zeros of either sign, huge, infinite and not-a-number coordinates among them:
// all four lanes equal bit for bit (any two not-a-number values count as equal).
#include "collision/AxisExtentsKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(AxisExtentsKernels, LanesEqualThePlainFormulaAxisByAxis)
{
    TestRandom rnd(20261220);
    const float odd[] = {0.0f,
                         -0.0f,
                         3e38f,
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    bzV3 points[20];
    for (int n = 0; n < 5000; n++)
    {
        const int32_t count = n % 21;
        for (int32_t i = 0; i < count; i++)
        {
            points[i] = rnd.Vec(5.0f);
            if (rnd.Chance(0.05f))
                points[i].v[i % 3] = odd[(n + i) % 6];
        }
        auto at = [&](int32_t i) { return points[i]; };
        const bzAxisExtents plain = bz_ExtentsAlongAxesPlain(count, at);
        const bzAxisExtents lanes = bz_ExtentsAlongAxes(count, at);
        for (int a = 0; a < 4; a++)
        {
            ASSERT_TRUE(SameBits(lanes.lo[a], plain.lo[a])) << n << " axis " << a;
            ASSERT_TRUE(SameBits(lanes.hi[a], plain.hi[a])) << n << " axis " << a;
        }
    }
}
