// Time ranges: the value of each curve kind at chosen times and cycle positions.
#include "dynamics/controller/TimeRange.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Builds the range's descriptor with bz_TimeRange_Make, hands it to the init handler and returns
// the filled record by value, so each caller gets its own copy; the source float is null unless a
// test passes one.
bzTimeRange Range(uint32_t kind, float period, float start, float end, float skew = 0.0f,
                  float blend = 0.0f, float phase = 0.0f, const float *source = nullptr)
{
    bzTimeRange r{};
    // The init handler's result is 0.
    EXPECT_EQ(bz_TimeRange_Init(
                  nullptr, nullptr, nullptr,
                  bz_TimeRange_Make(kind, period, phase, start, end, skew, blend, source), &r),
              0);
    return r;
}

// One row of the curve table: the kind and shape arguments, the time sampled and the value
// expected there.
struct Case
{
    const char *what;
    uint32_t kind;
    float period, start, end, skew, blend, now, expected;
};

// Worked ramp row: period 2, start 0, end 10; at 1 s the position is 0.5, giving 0 + 0.5 × 10 = 5,
// and at 2 s the position wraps back to 0, giving the start again.
TEST(TimeRange, CurvesAtChosenTimes)
{
    // The first three ramp cases take period 2, where the cycle position is half the time; the
    // rest take period 1, where the time is the cycle position p.
    const Case cases[] = {
        {"ramp at 0 s", 1, 2.0f, 0.0f, 10.0f, 0, 0, 0.0f, 0.0f},
        {"ramp at 1 s", 1, 2.0f, 0.0f, 10.0f, 0, 0, 1.0f, 5.0f},
        {"ramp at 2 s", 1, 2.0f, 0.0f, 10.0f, 0, 0, 2.0f, 0.0f},
        {"square first half", 3, 1.0f, 1.0f, 3.0f, 0, 0, 0.25f, 1.0f},
        {"square half-way", 3, 1.0f, 1.0f, 3.0f, 0, 0, 0.5f, 3.0f},
        {"square second half", 3, 1.0f, 1.0f, 3.0f, 0, 0, 0.75f, 3.0f},
        {"sine at p 0", 4, 1.0f, 0.0f, 1.0f, 0, 0, 0.0f, 0.0f},
        {"sine at p 0.25", 4, 1.0f, 0.0f, 1.0f, 0, 0, 0.25f, 0.5f},
        {"sine at p 0.5", 4, 1.0f, 0.0f, 1.0f, 0, 0, 0.5f, 1.0f},
        {"triangle at p 0.25", 2, 1.0f, 0.0f, 4.0f, 0, 0, 0.25f, 2.0f},
        {"triangle at p 0.75", 2, 1.0f, 0.0f, 4.0f, 0, 0, 0.75f, 2.0f},
        {"skew 0.5 ramp at p 0.75", 1, 1.0f, 0.0f, 8.0f, 0.5f, 0, 0.75f, 4.0f},
        {"skew 0.5 ramp at p 0.375", 1, 1.0f, 0.0f, 8.0f, 0.5f, 0, 0.375f, 2.0f},
        {"skew 1 stops half-way", 1, 1.0f, 0.0f, 8.0f, 1.0f, 0, 0.99f, 3.96f},
        {"kind 0 is 0, not the start", 0, 1.0f, 7.0f, 9.0f, 0, 0, 0.3f, 0.0f},
        {"kind 9 is the start", 9, 1.0f, 7.0f, 9.0f, 0, 0, 0.3f, 7.0f},
        {"period 0 is the start", 1, 0.0f, 7.0f, 9.0f, 0, 0, 0.3f, 7.0f},
    };
    // Each row's name goes into any failure message, and a NaN is reported on its own before the
    // tolerance check.
    for (const Case &c : cases)
    {
        const bzTimeRange r = Range(c.kind, c.period, c.start, c.end, c.skew, c.blend);
        const float v = bz_TimeRange_EvaluateAt(&r, c.now);
        EXPECT_FALSE(std::isnan(v)) << c.what;
        EXPECT_NEAR(v, c.expected, 1e-5f) << c.what;
    }
}

// The span is end minus start, here 5 − 1 = 4.
TEST(TimeRange, InitCopiesTheDescriptorAndWorksOutTheSpan)
{
    float src = 0.25f;
    const bzTimeRange r = Range(6, 2.0f, 1.0f, 5.0f, 0.5f, -0.5f, 0.125f, &src);
    EXPECT_EQ(r.kind, 6u);
    EXPECT_FLOAT_EQ(r.period, 2.0f);
    EXPECT_FLOAT_EQ(r.phase, 0.125f);
    EXPECT_FLOAT_EQ(r.span, 4.0f);
    EXPECT_FLOAT_EQ(r.skew, 0.5f);
    EXPECT_FLOAT_EQ(r.blend, -0.5f);
    // The source kind follows the float, whatever the time.
    EXPECT_FLOAT_EQ(bz_TimeRange_Evaluate(&r), 2.0f);
    // With start 1 and span 4, a source of 0.25 gave 1 + 0.25 × 4 = 2; at 1 it gives 5, even at an
    // unrelated time of 123.
    src = 1.0f;
    EXPECT_FLOAT_EQ(bz_TimeRange_EvaluateAt(&r, 123.0f), 5.0f);
    // A null descriptor leaves the record cleared.
    bzTimeRange cleared;
    // The kind is made non-zero first so the check proves the init cleared it.
    cleared.kind = 4;
    EXPECT_EQ(bz_TimeRange_Init(nullptr, nullptr, nullptr, nullptr, &cleared), 0);
    EXPECT_EQ(cleared.kind, 0u);
    EXPECT_EQ(cleared.source, nullptr);
}

// Kind 5 with blend −1 must match the sine and with blend +1 the triangle, over one cycle of the
// same range.
TEST(TimeRange, BlendEndsAreSineAndTriangle)
{
    const bzTimeRange sine = Range(4, 1.0f, 2.0f, 6.0f);
    const bzTimeRange tri = Range(2, 1.0f, 2.0f, 6.0f);
    const bzTimeRange toSine = Range(5, 1.0f, 2.0f, 6.0f, 0.0f, -1.0f);
    const bzTimeRange toTri = Range(5, 1.0f, 2.0f, 6.0f, 0.0f, 1.0f);
    // A step of 0.0625 is exact in binary, so sixteen samples cover the cycle without drift.
    for (float t = 0.0f; t < 1.0f; t += 0.0625f)
    {
        EXPECT_NEAR(bz_TimeRange_EvaluateAt(&toSine, t), bz_TimeRange_EvaluateAt(&sine, t), 1e-5f);
        EXPECT_NEAR(bz_TimeRange_EvaluateAt(&toTri, t), bz_TimeRange_EvaluateAt(&tri, t), 1e-5f);
    }
}

TEST(TimeRange, PhaseShiftsAndNegativeTimesStayInTheCycle)
{
    // A quarter cycle of phase puts the ramp a quarter up at time 0.
    const bzTimeRange r = Range(1, 4.0f, 0.0f, 8.0f, 0, 0, 0.25f);
    // A phase of 0.25 puts time 0 at position 0.25, so the value is 0.25 × 8 = 2.
    EXPECT_NEAR(bz_TimeRange_EvaluateAt(&r, 0.0f), 2.0f, 1e-5f);
    // Negative times, with period 1.5 and phase 0.1, must still map into [0, 1).
    for (float t = -100.0f; t < 0.0f; t += 0.37f)
    {
        const float p = bz_TimeRange_Position(t, 1.5f, 0.1f);
        EXPECT_GE(p, 0.0f) << t;
        EXPECT_LT(p, 1.0f) << t;
    }
    // −0.5 s with period 2 is −0.25 of a cycle, which wraps to 0.75.
    EXPECT_NEAR(bz_TimeRange_Position(-0.5f, 2.0f, 0.0f), 0.75f, 1e-6f);
    // A tiny negative time must wrap below 1 rather than round up to it.
    EXPECT_GE(bz_TimeRange_Position(-1e-9f, 1.0f, 0.0f), 0.0f);
    EXPECT_LT(bz_TimeRange_Position(-1e-9f, 1.0f, 0.0f), 1.0f);
}

// Make hands back the same descriptor each call, so a second call overwrites the first's fields.
TEST(TimeRange, MakeKeepsOneDescriptor)
{
    const bzTimeRangeDesc *a = bz_TimeRange_Make(1, 2.0f, 0, 0, 1, 0, 0, nullptr);
    const bzTimeRangeDesc *b = bz_TimeRange_Make(3, 5.0f, 0, 0, 1, 0, 0, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(b->kind, 3u);
    EXPECT_FLOAT_EQ(b->period, 5.0f);
}
} // namespace
