// The segment against an aligned box in lanes against its plain formula: segments from inside,
// outside and on the faces, moving along an axis, not moving, entering through edges and
// corners, and with coordinates that are not finite (which the lanes refuse). Results, fractions
// and hit points equal bit for bit.
#include "collision/SegmentKernels.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace
{
bool SameBits(const bzV3 &a, const bzV3 &b)
{
    for (int k = 0; k < 3; k++)
        if (std::bit_cast<uint32_t>(a.v[k]) != std::bit_cast<uint32_t>(b.v[k]))
            return false;
    return true;
}
} // namespace

TEST(SegmentKernels, SegmentAgainstAlignedBoxEqualsThePlainFormula)
{
    TestRandom rnd(20261218);
    int32_t counts[3] = {0, 0, 0}; // inside, no hit, hit
    for (int n = 0; n < 30000; n++)
    {
        bzBox box;
        for (int k = 0; k < 3; k++)
        {
            box.min.v[k] = rnd.Uniform(-1.0f, 0.0f);
            box.max.v[k] = rnd.Chance(0.05f) ? box.min.v[k] : rnd.Uniform(box.min.v[k], 1.0f);
        }
        bzV3 start = rnd.Vec(1.2f), end = rnd.Vec(2.0f);
        for (int k = 0; k < 3; k++)
        {
            if (rnd.Chance(0.15f)) // on a face's plane
                start.v[k] = rnd.Chance(0.5f) ? box.min.v[k] : box.max.v[k];
            if (rnd.Chance(0.15f)) // no movement along the axis
                end.v[k] = start.v[k];
        }
        const bool odd = rnd.Chance(0.03f);
        if (odd)
            (rnd.Chance(0.5f) ? start : end).v[n % 3] =
                rnd.Chance(0.5f) ? std::numeric_limits<float>::quiet_NaN()
                                 : -std::numeric_limits<float>::infinity();
        bzV3 hit{}, plainHit{};
        float t = 7.0f, plainT = 7.0f;
        int32_t result = 99;
        const bool taken = bz_Segment_AlignedBoxLanes(start, end, box, &hit, &t, &result);
        ASSERT_EQ(taken, !odd) << n;
        if (!taken)
        {
            ASSERT_EQ(result, 99) << n;
            continue;
        }
        const int32_t want = bz_Segment_AlignedBoxPlain(start, end, box, &plainHit, &plainT);
        ASSERT_EQ(result, want) << n;
        ASSERT_TRUE(SameBits(hit, plainHit)) << n;
        ASSERT_EQ(std::bit_cast<uint32_t>(t), std::bit_cast<uint32_t>(plainT)) << n;
        counts[want < 0 ? 0 : (want == 0 ? 1 : 2)]++;
    }
    EXPECT_GT(counts[0], 1500);
    EXPECT_GT(counts[1], 3000);
    EXPECT_GT(counts[2], 3000);
}
