// The general 3x3 inverse and determinant in lanes against the plain formulas, on random
// matrices, singular and near singular ones, and ones with huge, tiny, infinite and
// not-a-number elements: the split determinant and the product-by-product inverse equal bit
// for bit; the quick inverse gives each element the same float or its neighbour.
#include "maths/MatrixKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace bzMatrixKernels;

namespace
{
// Floats apart, counting along the number line (+0 and -0 one apart); NaNs none apart.
int64_t Steps(float a, float b)
{
    if (a != a || b != b)
        return (a != a && b != b) ? 0 : INT64_MAX;
    auto line = [](float x)
    {
        const int32_t i = std::bit_cast<int32_t>(x);
        return i < 0 ? -int64_t(i & 0x7fffffff) - 1 : int64_t(i);
    };
    return std::llabs(line(a) - line(b));
}

struct Random : TestRandom
{
    Random() : TestRandom(20261216) {}
    float Element()
    {
        const float odd[] = {0.0f,
                             -0.0f,
                             1e30f,
                             1e-30f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
        return Chance(0.03f) ? odd[int(Uniform(0.0f, 5.99f))] : Uniform(-3.0f, 3.0f);
    }
};
} // namespace

TEST(MatrixKernels, InverseAndDeterminantEqualThePlainFormulas)
{
    Random rnd;
    int32_t singular = 0;
    for (int n = 0; n < 20000; n++)
    {
        bzV3 m[3];
        for (bzV3 &row : m)
            for (float &x : row.v)
                x = rnd.Element();
        if (n % 5 == 0) // a row the sum of the others, or nearly
            for (int j = 0; j < 3; j++)
                m[2].v[j] = m[0].v[j] + m[1].v[j] * (n % 10 == 0 ? 1.0f : 1.0001f);
        const SplitDet plain = SplitPlain(m), lanes = Split(m);
        ASSERT_TRUE(SameBits(lanes.det, plain.det) && SameBits(lanes.magnitude, plain.magnitude))
            << n;
        singular += TightlySingular(plain);
        bzV3 want[3], exact[3], quick[3];
        ExactInversePlain(m, want, Tests::None, nullptr);
        ExactInverse(m, exact, Tests::None, nullptr);
        Inverse(m, quick, Tests::None, nullptr);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
            {
                ASSERT_EQ(Steps(exact[i].v[j], want[i].v[j]), 0) << n << " element " << i << j;
                ASSERT_LE(Steps(quick[i].v[j], want[i].v[j]), 1) << n << " element " << i << j;
            }
    }
    EXPECT_GT(singular, 1000);
}
