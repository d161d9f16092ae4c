// Records compared bit for bit: equal only when every bit is, whatever the values mean.
#include "core/SameBits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
struct Three // 12 bytes: compared four bytes at a time
{
    float v[3];
};
struct Six // 24 bytes: compared eight bytes at a time
{
    float v[6];
};

template <class T> void ExpectEachWordCounts()
{
    constexpr int n = sizeof(T) / sizeof(float);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    T a{};
    for (int i = 0; i < n; ++i)
        a.v[i] = 1.5f * static_cast<float>(i);
    a.v[n - 1] = nan;
    T b = a;
    EXPECT_TRUE(bz_SameBits(a, b)) << "a not-a-number equals its own bits";
    for (int i = 0; i < n; ++i)
    {
        SCOPED_TRACE(i);
        T c = a;
        // The lowest bit of one float, and 0 against -0.
        unsigned char bytes[sizeof(float)];
        std::memcpy(bytes, &c.v[i], sizeof bytes);
        bytes[0] ^= 1u;
        std::memcpy(&c.v[i], bytes, sizeof bytes);
        EXPECT_FALSE(bz_SameBits(a, c));
        EXPECT_FALSE(bz_SameBits(c, a));
        T z = a, m = a;
        z.v[i] = 0.0f;
        m.v[i] = -0.0f;
        EXPECT_FALSE(bz_SameBits(z, m)) << "0 and -0 are equal values, not equal bits";
    }
}

TEST(SameBits, EveryWordOfTheRecordCounts)
{
    ExpectEachWordCounts<Three>();
    ExpectEachWordCounts<Six>();
}
} // namespace
