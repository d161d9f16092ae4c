// The force solve's lane kernels against their plain formulas on random input: sums equal bit
// for bit, choices equal exactly, in four lanes and (where the processor has them) in eight.
#include "physics/constraints/SolverKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

using namespace bzSolverKernels;

namespace
{
struct Random : TestRandom
{
    Random() : TestRandom(20261212) {}
    int32_t Int(int32_t lo, int32_t hi) // lo..hi
    {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    }
    uint64_t Bits() { return (uint64_t(rng()) << 32) ^ rng(); }
    // Mostly ordinary values, now and then a zero of either sign, a tiny or a huge one.
    float Value()
    {
        if (Chance(0.05f))
            return Chance(0.5f) ? 0.0f : -0.0f;
        if (Chance(0.05f))
            return Uniform(-1e-30f, 1e-30f);
        if (Chance(0.02f))
            return Uniform(-1e30f, 1e30f);
        return Uniform(-10.0f, 10.0f);
    }
};

// The plain first choice of the inactive list: the lowest open residual below the limit, then
// the first entry of the list that has it.
int32_t PlainFirstLowest(const float *residual, int32_t pushing, uint64_t active,
                         const std::vector<uint8_t> &inactive, int32_t nb, float limit)
{
    const float low = LowestOpenPlain(residual, pushing, active, limit);
    if (inactive.empty() || !(low < 0.0f))
        return -1;
    for (size_t e = 0; e < inactive.size(); e++)
        if (residual[inactive[e] - nb] == low)
            return static_cast<int32_t>(e);
    return -2; // cannot happen: the lowest is an open row's
}
} // namespace

// Random masks over every count up to 64, the floats outside the mask anything at all: the one-
// and two-product sums give the plain four-sum order's floats.
TEST(SolverKernels, SparseDotsEqualThePlainSumsBitForBit)
{
    Random rnd;
    float a[68], b[68], c[68];
    for (int n = 0; n < 5000; n++)
    {
        const int32_t count = rnd.Int(0, 64);
        uint64_t m = rnd.Bits() & BitsBelow(count);
        if (rnd.Chance(0.3f))
            m &= rnd.Bits(); // sparser
        for (int32_t k = 0; k < 68; k++)
        {
            a[k] = rnd.Value();
            b[k] = rnd.Value();
            c[k] = rnd.Value();
        }
        const float want = SparseDotPlain(a, b, m, count);
        ASSERT_TRUE(SameBits(SparseDot(a, b, m, count), want)) << n;
        float ab = 1.0f, ac = 1.0f;
        SparseDotPair(a, b, c, m, count, &ab, &ac);
        ASSERT_TRUE(SameBits(ab, want)) << n;
        ASSERT_TRUE(SameBits(ac, SparseDotPlain(a, c, m, count))) << n;
    }
}

// Every count of pushing rows from 1 to 64 (so every tail after groups of four) and of active
// positions: four lanes give the row-at-a-time residuals bit for bit.
TEST(SolverKernels, ResidualsEqualThePlainSumsBitForBit)
{
    Random rnd;
    for (int n = 0; n < 600; n++)
    {
        const int32_t np = n < 64 ? n + 1 : rnd.Int(1, 64);
        const int32_t rows = np + rnd.Int(0, 16);
        const int32_t count = rnd.Int(0, std::min(rows, 40));
        std::vector<float> columns(static_cast<size_t>(rows * np + 8)), b(64 + 8), f(40);
        std::vector<uint8_t> perm(40);
        for (float &x : columns)
            x = rnd.Value();
        for (float &x : b)
            x = rnd.Value();
        for (float &x : f)
            x = rnd.Chance(0.2f) ? 0.0f : rnd.Uniform(0.0f, 50.0f);
        for (uint8_t &p : perm)
            p = static_cast<uint8_t>(rnd.Int(0, rows - 1));
        const PushSums sums{columns.data(), b.data(), perm.data(), f.data(), count, np};
        float want[72], got[72];
        ResidualsPlain(sums, want);
        ResidualsLanes(sums, got);
        for (int32_t k = 0; k < np; k++)
            ASSERT_TRUE(SameBits(got[k], want[k])) << n << " row " << k;
    }
}

// Residuals with ties, with none below the limit, with rows active: the lowest open residual from
// four lanes and the places of the list's entries from its byte search are the plain ones.
TEST(SolverKernels, LowestOpenResidualAndItsPlaceEqualThePlainChoice)
{
    Random rnd;
    const float limit = -0.001f;
    const float levels[] = {-3.0f, -1.5f, -0.001f, -0.0005f, 0.0f, 2.0f};
    int32_t chosen = 0, none = 0;
    for (int n = 0; n < 6000; n++)
    {
        const int32_t pushing = rnd.Int(1, 64);
        const int32_t nb = rnd.Int(0, 10);
        uint64_t active = rnd.Chance(0.3f) ? 0 : rnd.Bits();
        active &= BitsBelow(pushing);
        float residual[72];
        for (float &x : residual)
            x = rnd.Chance(0.5f) ? levels[rnd.Int(0, 5)] : rnd.Uniform(-2.0f, 1.0f);
        std::vector<uint8_t> inactive;
        for (int32_t k = 0; k < pushing; k++)
            if (!((active >> k) & 1))
                inactive.push_back(static_cast<uint8_t>(nb + k));
        std::shuffle(inactive.begin(), inactive.end(), rnd.rng);
        const float plainLow = LowestOpenPlain(residual, pushing, active, limit);
        const int32_t want = PlainFirstLowest(residual, pushing, active, inactive, nb, limit);
        (want >= 0 ? chosen : none)++;
        float lanes[72];
        std::copy(residual, residual + 72, lanes);
        ASSERT_TRUE(SameBits(LowestOpenLanes(lanes, pushing, active, limit), plainLow)) << n;
        for (int32_t k = 0; k < pushing; k++)
            ASSERT_TRUE(SameBits(lanes[k], residual[k])) << n; // only the tail is cleared
        for (const uint8_t row : inactive)
            ASSERT_EQ(PlaceInList(inactive.data(), static_cast<int32_t>(inactive.size()), row),
                      PlaceInListPlain(inactive.data(), row))
                << n;
    }
    EXPECT_GT(chosen, 1500);
    EXPECT_GT(none, 150);
}
