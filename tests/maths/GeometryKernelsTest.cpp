// The box kernels' lanes against their plain formulas on random boxes, with equal coordinates,
// zeros of either sign, infinities and values that are not numbers among them: overlaps equal,
// unions and transformed boxes equal bit for bit (any two not-a-number values count as equal).
#include "maths/GeometryKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace
{
struct Random : TestRandom
{
    Random() : TestRandom(20261214) {}
    float Coordinate()
    {
        const float odd[] = {0.0f,
                             -0.0f,
                             1.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
        if (Chance(0.08f))
            return odd[int(Uniform(0.0f, 5.99f))];
        return Uniform(-2.0f, 2.0f);
    }
    bzBox Box()
    {
        bzBox b;
        for (int k = 0; k < 3; k++)
        {
            b.min.v[k] = Coordinate();
            const float r = Uniform(0.0f, 2.0f);
            b.max.v[k] = Chance(0.1f) ? b.min.v[k] : (Chance(0.1f) ? Coordinate() : b.min.v[k] + r);
        }
        return b;
    }
};
} // namespace

TEST(GeometryKernels, BoxOverlapUnionAndTransformEqualThePlainFormulas)
{
    Random rnd;
    int32_t overlaps[2] = {0, 0};
    for (int n = 0; n < 20000; n++)
    {
        const bzBox a = rnd.Box(), b = n % 7 == 0 ? a : rnd.Box();
        const int32_t overlap = bz_Box_OverlapPlain(&a, &b);
        ASSERT_EQ(bz_Box_OverlapLanes(&a, &b), overlap) << n;
        overlaps[overlap]++;
        bzBox plain, lanes;
        bz_Box_UnionPlain(&a, &b, &plain);
        bz_Box_UnionLanes(&a, &b, &lanes);
        ASSERT_TRUE(SameBits(lanes, plain)) << n;
        bzM34 m;
        for (bzV3 &row : m.row)
            for (float &x : row.v)
                x = rnd.Chance(0.02f) ? rnd.Coordinate() : rnd.Uniform(-2.0f, 2.0f);
        bz_Box_TransformPlain(&a, &m, &plain);
        bz_Box_TransformLanes(&a, &m, &lanes);
        ASSERT_TRUE(SameBits(lanes, plain)) << n;
    }
    EXPECT_GT(overlaps[0], 2000);
    EXPECT_GT(overlaps[1], 2000);
}
