#include "MathsTestUtil.h"
#include "core/Random.h"
#include "maths/Matrix.h"
#include "maths/RandomVector.h"
#include "pc/PcTime.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
float Length(const float v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

TEST(RandomVector, UnitVectorIsUnitAndTakesItsDrawsInOrder)
{
    bz_RandomSeed(1); // draws 41 then 18467
    float v[3];
    bz_RandomUnitVector(reinterpret_cast<bzV3 *>(v));
    EXPECT_EQ(v[2], 1.0f - 2.0f * (18467 * 3.051851e-5f));
    float azimuth = 41 * 3.051851e-5f * 360.0f * 0.017453292f;
    EXPECT_NEAR(std::atan2(v[1], v[0]), azimuth, 1e-5);
    double mean[3] = {};
    for (int i = 0; i < 20000; ++i)
    {
        bz_RandomUnitVector(reinterpret_cast<bzV3 *>(v));
        ASSERT_NEAR(Length(v), 1.0f, 1e-5);
        for (int k = 0; k < 3; ++k)
            mean[k] += v[k] / 20000.0;
    }
    for (double m : mean)
        EXPECT_NEAR(m, 0.0, 0.03);
}

TEST(RandomVector, ConeVectorKeepsLengthAndAngle)
{
    bz_RandomSeed(31);
    const float d[3] = {0.6f, -1.2f, 2.0f};
    const float length = Length(d);
    for (int i = 0; i < 2000; ++i)
    {
        float out[3] = {};
        bz_RandomVectorInCone(reinterpret_cast<const bzV3 *>(d), reinterpret_cast<bzV3 *>(out),
                              20.0f, 40.0f);
        ASSERT_NEAR(Length(out), length, 1e-4);
        float cosine = (d[0] * out[0] + d[1] * out[1] + d[2] * out[2]) / (length * length);
        float angle = std::acos(std::fmin(1.0f, cosine)) / 0.017453292f;
        ASSERT_GE(angle, 10.0f - 0.01f);
        ASSERT_LE(angle, 20.0f + 0.01f);
    }
    float fixed[3];
    bz_RandomVectorInCone(reinterpret_cast<const bzV3 *>(d), reinterpret_cast<bzV3 *>(fixed), 60.0f,
                          60.0f);
    float cosine = (d[0] * fixed[0] + d[1] * fixed[1] + d[2] * fixed[2]) / (length * length);
    EXPECT_NEAR(std::acos(cosine) / 0.017453292f, 30.0f, 0.01f);

    // A zero direction leaves the output as it was.
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    float untouched[3] = {7.0f, 8.0f, 9.0f};
    bz_RandomVectorInCone(reinterpret_cast<const bzV3 *>(zero), reinterpret_cast<bzV3 *>(untouched),
                          10.0f, 20.0f);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(untouched[2], 9.0f);
}

// A cone draw starts the generator first when nothing has started it, also when it finds no
// direction to turn and so draws nothing. The calendar reads 777 during the call and 999 after
// it, so a starting number of 777 can only have come from the call. The generator takes the
// calendar clock on its first use in a run only, so each case runs in a program of its own.
void ConeStartsTheGeneratorFirst(const bzV3 *direction)
{
    PDSetCalendarSource(
        [](int64_t *seconds)
        {
            *seconds = 777;
            return true;
        });
    bzV3 out = {7.0f, 8.0f, 9.0f};
    bz_RandomVectorInCone(direction, &out, 10.0f, 20.0f);
    PDSetCalendarSource(
        [](int64_t *seconds)
        {
            *seconds = 999;
            return true;
        });
    EXPECT_EQ(bz_RandomGetSeed(), 777u);
    PDSetCalendarSource(nullptr);
}

TEST(RandomVectorDeathTest, ConeStartsTheGeneratorFirstAlsoWithoutADirection)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    static const bzV3 kZero = {0.0f, 0.0f, 0.0f};
    static const bzV3 kBelowEpsilon = {1e-8f, 0.0f, 0.0f}; // length under 1.1920929e-7
    static const bzV3 kUsual = {0.0f, 0.0f, 2.0f};
    for (const bzV3 *direction :
         {static_cast<const bzV3 *>(nullptr), &kZero, &kBelowEpsilon, &kUsual})
    {
        EXPECT_EXIT(RunAndExit([direction] { ConeStartsTheGeneratorFirst(direction); }),
                    ::testing::ExitedWithCode(0), "");
    }
}

TEST(RandomVector, RandomRotationsAreRotationsAboutTheOrigin)
{
    bz_RandomSeed(1234);
    bzM34 first;
    bz_M34_RandomRotation(&first);
    bool differs = false;
    for (int n = 0; n < 50; n++)
    {
        bzM34 m;
        bz_M34_RandomRotation(&m);
        bzM33 mt, p;
        bz_TransposeM33Into(&m, &mt);
        bz_MulM33Into(&mt, &p, &m);
        EXPECT_TRUE(RowsNear(p, *bz_M33_Identity(), 3, 1e-5f));
        EXPECT_NEAR(bz_M33_DeterminantPlain(&m), 1.0f, 1e-5f);
        EXPECT_TRUE(V3Near(m.row[3], bzV3{0, 0, 0}, 0.0f));
        differs = differs || !RowsNear(m, first, 3, 1e-3f);
    }
    EXPECT_TRUE(differs);
    // The same starting value gives the same rotation.
    bz_RandomSeed(1234);
    bzM34 again;
    bz_M34_RandomRotation(&again);
    EXPECT_TRUE(RowsNear(again, first, 4, 0.0f));
}
} // namespace
