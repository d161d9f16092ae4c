/*
 * Tests the spline module: a ring of knots joined by Hermite segments, with lengths,
 * distance-to-parameter lookups, editing, text and binary loading, saving, circle building,
 * reversal, automatic tangents, transforms, lump ownership and drawing. Build turns the test's own
 * knot lists into splines, and NumericLength measures the same curves independently by summing
 * fine chords, so stored and computed lengths can be checked against a second calculation. The
 * memory and render tests replace global hook tables and later put back the copies they saved, so
 * what they install can affect other calls only while those tests run.
 */
#include "scene/Spline.h"

#include "core/Bytes.h"
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "files/File.h"
#include "maths/Vector.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include "support/TestSupport.h"
#include "support/TextTestSupport.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Owns one spline and destroys it at scope exit; the default argument is evaluated at each
// construction, so a default holder gets a fresh empty spline.
struct SplineHolder
{
    bzSpline *spline;
    explicit SplineHolder(bzSpline *s = bz_Spline_Create()) : spline(s) {}
    ~SplineHolder() { bz_Spline_Destroy(spline); }
};

// Each coordinate is checked on its own, so a failure names the component that is off; the default
// tolerance suits exact inputs, and callers widen it for lengths and distance lookups.
void ExpectV3Near(const bzV3 &v, float x, float y, float z, float tolerance = 1e-5f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// A knot of the test's own: position with its in- and out-tangent.
struct TestKnot
{
    // Position, the tangent arriving at the knot and the tangent leaving it, passed unchanged to
    // the insert call.
    bzV3 p, in, out;
};

// Each knot is appended at index -1, the end of the ring, and every insertion is expected to
// return 0; closing comes last, so the closing segment runs from the final knot back to the first.
// The caller owns the result.
bzSpline *Build(const std::vector<TestKnot> &knots, bool closed)
{
    bzSpline *spline = bz_Spline_Create();
    for (const TestKnot &k : knots)
        EXPECT_EQ(bz_Spline_InsertKnot(&k.p, -1, spline, &k.in, &k.out), 0);
    if (closed)
        bz_Spline_Close(spline);
    return spline;
}

// The curve of the test knots evaluated on its own: the Hermite segment from knot i to the
// next with the out-tangent of i and the in-tangent of the next, summed in fine chords.
double NumericLength(const std::vector<TestKnot> &knots, bool closed, int segments,
                     double upTo = 1e30)
{
    // With n knots, segment i ends at knot (i + 1) % n, so when segments equals n the last segment
    // returns to the first knot and the closed case is measured without the flag.
    const int n = (int)knots.size();
    double total = 0.0;
    for (int i = 0; i < segments; i++)
    {
        const TestKnot &a = knots[i], &b = knots[(i + 1) % n];
        bzV3 previous = a.p;
        // 20000 chords per segment make the sum close enough to the true arc length for the
        // relative tolerance of 2e-3 used below.
        const int steps = 20000;
        for (int s = 1; s <= steps; s++)
        {
            bzV3 p;
            bz_V3_Hermite((float)s / steps, &a.p, &b.p, &a.out, &b.in, &p);
            total += bz_V3_Distance(&previous, &p);
            previous = p;
            // upTo is a fraction of the whole parameter range: with 3 segments and upTo 0.5 the
            // sum stops at 1.5 segments, that is at s = 10000 of segment 1. The default of 1e30 is
            // never reached, so the full length is returned.
            if (i + (double)s / steps >= upTo * segments)
                return total;
        }
    }
    (void)closed;
    return total;
}

// Knots 1 and 3 have in- and out-tangents that differ, so the curve bends at them; four knots give
// 3 segments open and 4 closed.
const std::vector<TestKnot> kCurved = {
    {V(0, 0, 0), V(2, 0, 0), V(2, 0, 0)},
    {V(4, 3, 0), V(0, 3, 1), V(1, 2, 0)},
    {V(8, 0, -2), V(3, -1, 0), V(3, -1, 0)},
    {V(5, -4, 1), V(-3, 0, 0), V(-4, 1, 0)},
};

// An empty spline reads as a point at the origin with no length; the 9s in p and d show the
// evaluators write their output even when there are no knots. Removal from an empty spline and an
// insertion with null arguments both return 29.
TEST(Spline, CreatedEmptyWithDrawingDefaults)
{
    SplineHolder s;
    ASSERT_NE(s.spline, nullptr);
    EXPECT_EQ(s.spline->first, nullptr);
    EXPECT_EQ(s.spline->segmentCount, 0);
    EXPECT_EQ(s.spline->closed, 0u);
    EXPECT_FLOAT_EQ(s.spline->samplesPerUnit, 3.0f);
    EXPECT_EQ(s.spline->colour, 0xFFFFFFFFu);
    bzV3 p = V(9, 9, 9), d = V(9, 9, 9);
    bz_Spline_PositionAtParam(s.spline, 0.5f, &p);
    bz_Spline_DerivativeAtParam(s.spline, 0.5f, &d);
    ExpectV3Near(p, 0, 0, 0);
    ExpectV3Near(d, 0, 0, 0);
    EXPECT_EQ(bz_Spline_GetTotalLength(s.spline), 0.0f);
    EXPECT_EQ(bz_Spline_ParamAtDistance(s.spline, 3.0f, 0.01f), 0.0f);
    EXPECT_EQ(bz_Spline_RemoveKnot(s.spline, 0), 29);
    EXPECT_EQ(bz_Spline_InsertKnot(nullptr, 0, nullptr, nullptr, nullptr), 29);
}

TEST(Spline, OneKnotHasNoSegmentsAndIsEverywhereThatKnot)
{
    SplineHolder s;
    const bzV3 p = V(1, 2, 3);
    ASSERT_EQ(bz_Spline_InsertKnot(&p, 0, s.spline, nullptr, nullptr), 0);
    // The same checks run open and then closed, since closing a single knot must still make no
    // segment.
    for (int closed = 0; closed < 2; closed++)
    {
        if (closed)
            bz_Spline_Close(s.spline);
        EXPECT_EQ(s.spline->segmentCount, 0);
        EXPECT_EQ(bz_Spline_GetTotalLength(s.spline), 0.0f);
        EXPECT_EQ(s.spline->totalLength, 0.0f);
        for (float u : {0.0f, 0.3f, 1.0f})
        {
            bzV3 out;
            bz_Spline_PositionAtParam(s.spline, u, &out);
            ExpectV3Near(out, 1, 2, 3);
            bz_Spline_DerivativeAtParam(s.spline, u, &out);
            ExpectV3Near(out, 0, 0, 0);
        }
        EXPECT_EQ(bz_Spline_ParamAtDistance(s.spline, 1.0f, 0.01f), 0.0f);
    }
}

// Zero tangents leave only the cubic blend 3t^2 - 2t^3, so the segment is the straight chord from
// (1, 1, 1) to (5, 4, 1) of length sqrt(16 + 9) = 5.
TEST(Spline, TwoKnotsWithoutTangentsMakeAStraightSegment)
{
    SplineHolder s(
        Build({{V(1, 1, 1), V(0, 0, 0), V(0, 0, 0)}, {V(5, 4, 1), V(0, 0, 0), V(0, 0, 0)}}, false));
    EXPECT_EQ(s.spline->segmentCount, 1);
    bzV3 mid;
    bz_Spline_PositionAtParam(s.spline, 0.5f, &mid);
    ExpectV3Near(mid, 3, 2.5f, 1);
    // Cubic timing: a quarter of the way in time is 3t^2 - 2t^3 = 0.15625 of the way.
    bzV3 quarter;
    bz_Spline_PositionAtParam(s.spline, 0.25f, &quarter);
    ExpectV3Near(quarter, 1 + 4 * 0.15625f, 1 + 3 * 0.15625f, 1);
    // The stored length is an estimate, hence the 0.01 tolerance rather than exact equality.
    EXPECT_NEAR(s.spline->totalLength, 5.0f, 0.01f);
    EXPECT_NEAR(bz_Spline_GetTotalLength(s.spline), 5.0f, 0.01f);
    bzV3 end;
    bz_Spline_PositionAtParam(s.spline, 1.0f, &end);
    ExpectV3Near(end, 5, 4, 1);
}

TEST(Spline, ParamAtDistancePastTheEnd)
{
    SplineHolder s(Build(
        {{V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)}, {V(10, 0, 0), V(0, 0, 0), V(0, 0, 0)}}, false));
    EXPECT_NEAR(s.spline->totalLength, 10.0f, 0.01f);
    // Distances past the end clamp to parameter 1 and negative ones to 0 while the spline is open.
    EXPECT_EQ(bz_Spline_ParamAtDistance(s.spline, 12.0f, 0.01f), 1.0f);
    EXPECT_EQ(bz_Spline_ParamAtDistance(s.spline, -1.0f, 0.01f), 0.0f);
    // Half way along a straight segment of cubic timing is half way in time.
    EXPECT_NEAR(bz_Spline_ParamAtDistance(s.spline, 5.0f, 0.01f), 0.5f, 1e-3f);

    // Closed, the way back is a second segment of 10 and distances wrap round the 20.
    bz_Spline_Close(s.spline);
    EXPECT_EQ(s.spline->segmentCount, 2);
    EXPECT_NEAR(s.spline->totalLength, 20.0f, 0.02f);
    // On the closed 20-unit loop 25 wraps to 5, half way along the first of two segments, so u =
    // 0.5 / 2 = 0.25; 15 is half way along the way back, u = 0.75, which is again at x = 5.
    EXPECT_NEAR(bz_Spline_ParamAtDistance(s.spline, 25.0f, 0.01f), 0.25f, 1e-3f);
    bzV3 p;
    bz_Spline_PositionAtDistance(s.spline, 25.0f, 0.01f, &p);
    ExpectV3Near(p, 5, 0, 0, 0.02f);
    EXPECT_NEAR(bz_Spline_ParamAtDistance(s.spline, 15.0f, 0.01f), 0.75f, 1e-3f);
    bz_Spline_PositionAtDistance(s.spline, 15.0f, 0.01f, &p);
    ExpectV3Near(p, 5, 0, 0, 0.02f);
    // A negative distance wraps too: -5 becomes 15, the point (5, 0, 0) on the way back.
    bz_Spline_PositionAtDistance(s.spline, -5.0f, 0.01f, &p);
    ExpectV3Near(p, 5, 0, 0, 0.02f);

    // Opening drops the closing segment and brings the total back to the single segment's 10.
    bz_Spline_Open(s.spline);
    EXPECT_EQ(s.spline->segmentCount, 1);
    EXPECT_NEAR(s.spline->totalLength, 10.0f, 0.01f);
}

// Arc lengths of a curved spline, open and closed, against a fine sum of chords of the curve.
TEST(Spline, ArcLengthsAgreeWithAFineNumericSum)
{
    for (bool closed : {false, true})
    {
        SCOPED_TRACE(closed ? "closed" : "open");
        SplineHolder s(Build(kCurved, closed));
        // Closing adds the fourth segment from the last knot back to the first.
        const int segments = closed ? 4 : 3;
        ASSERT_EQ(s.spline->segmentCount, segments);
        const double total = NumericLength(kCurved, closed, segments);
        EXPECT_NEAR(s.spline->totalLength, total, total * 2e-3);
        EXPECT_NEAR(bz_Spline_GetTotalLength(s.spline), total, total * 2e-3);
        for (double fraction : {0.1, 0.3, 0.5, 0.77, 0.95})
        {
            const float distance = (float)(fraction * total);
            // The lookup's tolerance of 0.001 is far below the comparison tolerance, so any error
            // seen comes from the lookup's method rather than its stopping rule.
            const float u = bz_Spline_ParamAtDistance(s.spline, distance, 0.001f);
            // Measuring the reference curve up to the returned parameter must give back the
            // distance asked for, which checks ParamAtDistance and LengthBetween from 0 against
            // the same independent sum.
            EXPECT_NEAR(NumericLength(kCurved, closed, segments, u), distance, total * 2e-3)
                << "at " << fraction;
            EXPECT_NEAR(bz_Spline_LengthBetween(s.spline, 0.0f, u, 0.001f), distance, total * 2e-3);
        }
        // Between two parameters inside one segment and across several.
        const double a = NumericLength(kCurved, closed, segments, 0.1);
        const double b = NumericLength(kCurved, closed, segments, 0.2);
        const double c = NumericLength(kCurved, closed, segments, 0.9);
        EXPECT_NEAR(bz_Spline_LengthBetween(s.spline, 0.1f, 0.2f, 0.001f), b - a, total * 2e-3);
        // The reversed pair (0.9, 0.1) is expected to give c - a, the length from 0.1 to 0.9, open
        // and closed alike, so swapped arguments measure the same span instead of wrapping round
        // the loop the other way.
        EXPECT_NEAR(bz_Spline_LengthBetween(s.spline, 0.9f, 0.1f, 0.001f), c - a, total * 2e-3);
        // Distances within one segment.
        const float half = s.spline->first->length * 0.5f;
        const float t = bz_Spline_SegmentParamAtDistance(s.spline, 0, half, 0.001f);
        EXPECT_NEAR(bz_Spline_LengthOnSegment(s.spline, 0, 0.0f, t, 0.001f), half, 2e-3f);
    }
}

// An insertion index names the knot after which the new one goes, and indices wrap round the ring
// in both directions.
TEST(Spline, InsertionPlacesKnotsAndKeepsSegmentsFresh)
{
    SplineHolder s;
    const bzV3 a = V(0, 0, 0), b = V(10, 0, 0), c = V(5, 5, 0), tangent = V(1, 0, 0);
    ASSERT_EQ(bz_Spline_InsertKnot(&a, 0, s.spline, nullptr, nullptr), 0);
    ASSERT_EQ(bz_Spline_InsertKnot(&b, -1, s.spline, nullptr, nullptr), 0);
    // After the first: between a and b; one tangent given serves as both.
    ASSERT_EQ(bz_Spline_InsertKnot(&c, 0, s.spline, &tangent, nullptr), 0);
    EXPECT_EQ(s.spline->segmentCount, 2);
    const bzKnot *k = bz_Spline_GetKnot(s.spline, 1);
    ExpectV3Near(k->position, 5, 5, 0);
    ExpectV3Near(k->in, 1, 0, 0);
    ExpectV3Near(k->out, 1, 0, 0);
    // With three knots, -1 wraps to index 2.
    EXPECT_EQ(bz_Spline_GetKnot(s.spline, -1), bz_Spline_GetKnot(s.spline, 2));
    // Whole turns of the ring count for nothing, however many.
    EXPECT_EQ(bz_Spline_GetKnot(s.spline, 3 * 1000000 + 1), k);
    // -2147483646 is a whole number of turns of three knots back.
    EXPECT_EQ(bz_Spline_GetKnot(s.spline, INT32_MIN + 2), s.spline->first);
    // Two steps back from knot 0 of three land on knot 1.
    EXPECT_EQ(bz_Spline_StepKnot(-2, s.spline->first), bz_Spline_GetKnot(s.spline, 1));
    // The segment into the new knot ends at it.
    bzV3 p;
    // GetKnotPosition evaluates segment 0 at its end parameter 1.0, which is the knot inserted at
    // index 1.
    bz_Spline_GetKnotPosition(s.spline, 0, &p, 1.0f);
    ExpectV3Near(p, 5, 5, 0);
    bz_Spline_GetKnotPosition(s.spline, 1, &p, 1.0f);
    ExpectV3Near(p, 10, 0, 0);

    // Moving a knot refreshes both of its segments and the total.
    const bzV3 moved = V(5, 0, 0);
    const bzV3 none = V(0, 0, 0);
    // With c moved onto the x axis and zero tangents, both segments lie along the chord from 0 to
    // 10, so the total is 10.
    ASSERT_EQ(bz_Spline_SetKnot(&moved, &none, &none, s.spline, 1), 0);
    EXPECT_NEAR(s.spline->totalLength, 10.0f, 0.01f);

    // Removing the first knot moves the first to the next one.
    ASSERT_EQ(bz_Spline_RemoveKnot(s.spline, 0), 0);
    ExpectV3Near(s.spline->first->position, 5, 0, 0);
    EXPECT_EQ(s.spline->segmentCount, 1);
    EXPECT_NEAR(s.spline->totalLength, 5.0f, 0.01f);
    ASSERT_EQ(bz_Spline_RemoveKnot(s.spline, 0), 0);
    ASSERT_EQ(bz_Spline_RemoveKnot(s.spline, 0), 0);
    EXPECT_EQ(s.spline->first, nullptr);
    EXPECT_EQ(s.spline->segmentCount, 0);
    EXPECT_EQ(s.spline->totalLength, 0.0f);
}

TEST(Spline, PrependMakesTheNewKnotFirstWithTangents)
{
    SplineHolder s(
        Build({{V(0, 0, 0), V(1, 0, 0), V(1, 0, 0)}, {V(4, 0, 0), V(1, 0, 0), V(1, 0, 0)}}, false));
    const bzV3 p = V(-4, 0, 0);
    // The new knot at -4 becomes first; a total of 8 means the curve runs straight along the x
    // axis from -4 through 0 to 4.
    ASSERT_EQ(bz_Spline_PrependKnot(s.spline, &p), 0);
    ExpectV3Near(s.spline->first->position, -4, 0, 0);
    EXPECT_EQ(s.spline->segmentCount, 2);
    // A straight line: the end tangent of a straight neighbour along the chord is not written.
    EXPECT_NEAR(s.spline->totalLength, 8.0f, 0.02f);
}

// When the knot pool cannot grow, an insertion leaves the spline as it was and says 14.
TEST(Spline, InsertionWithoutMemoryLeavesTheSplineUnchanged)
{
    SplineHolder s(Build(kCurved, false));
    bzMemPrimitiveTable saved;
    bz_Mem_GetPrimitives(&saved);
    bzMemPrimitiveTable failing = saved;
    // A captureless lambda converts to the function pointer the table holds; returning null makes
    // every raw allocation fail.
    failing.allocRaw = [](uint32_t, size_t) -> void * { return nullptr; };
    bz_Mem_SetPrimitives(&failing);
    const bzV3 p = V(1, 1, 1);
    bzErrorCode code = 0;
    int inserted = 0;
    // The pool may still hold free knots; the first one it cannot give must fail cleanly.
    while (inserted < 100000 &&
           (code = bz_Spline_InsertKnot(&p, -1, s.spline, nullptr, nullptr)) == 0)
        inserted++;
    // Status and last error are read while the failing table is still installed, before the saved
    // primitives are put back.
    const int32_t status = bzgMemStatus;
    const bzErrorCode last = bzgLastError;
    bz_Mem_SetPrimitives(&saved);
    // A failed insertion reports 14, sets the memory status to 97 and leaves 14 as the last error.
    ASSERT_EQ(code, 14);
    EXPECT_EQ(status, 97);
    EXPECT_EQ(last, 14);
    const bzKnot *firstBefore = s.spline->first;
    const int32_t segments = s.spline->segmentCount;
    const float total = s.spline->totalLength;
    // One more failing attempt changes nothing.
    bz_Mem_SetPrimitives(&failing);
    EXPECT_EQ(bz_Spline_InsertKnot(&p, 0, s.spline, nullptr, nullptr), 14);
    bz_Mem_SetPrimitives(&saved);
    EXPECT_EQ(s.spline->first, firstBefore);
    EXPECT_EQ(s.spline->segmentCount, segments);
    EXPECT_EQ(s.spline->totalLength, total);
    // Every successful insertion added one knot and, on this open spline, one segment, so the
    // counts grow from 4 and 3 by the same number.
    EXPECT_EQ(s.spline->knotCount, 4 + inserted);
    EXPECT_EQ(segments, 3 + inserted);
    // And the list is still a sound ring.
    const bzKnot *k = s.spline->first;
    // Walking knotCount steps must find each knot's next pointing back to it, and must arrive at
    // first again.
    for (int i = 0; i < s.spline->knotCount; i++, k = k->next)
        EXPECT_EQ(k->next->previous, k);
    EXPECT_EQ(k, s.spline->first);
}

TEST(Spline, KnotLineExchangesYAndZ)
{
    ScopedTempDir dir;
    // Sections are found by their bracketed name; the line after the section name ("Knots 3" here)
    // is not read as a knot.
    bzTextReader *reader = ReaderOver("[Other]\n"
                                      "x\n"
                                      "[Route]\n"
                                      "Knots 3\n"
                                      "Knot 0: 1 2 3 In: 1 2 3 Out: 1 2 3\n"
                                      "Knot 1: 4 0 0 In: 3 0 1 Out: 6 2 -1\n"
                                      "Knot 2: 9 9 9 In: 9 9 9 Out: 9 9\n"
                                      "Knot 3: 7 7 7 In: 7 7 7 Out: 7 7 7\n");
    ASSERT_NE(reader, nullptr);
    bzSpline *spline = bz_Spline_LoadText(reader, "Route");
    ASSERT_NE(spline, nullptr);
    // The line giving eight numbers ends the reading.
    ASSERT_EQ(spline->knotCount, 2);
    const bzKnot *k = spline->first;
    // Y and z are exchanged on reading: file (1, 2, 3) becomes (1, 3, 2). Each tangent equal to
    // its position gives zero, since in is 3 (P - In) and out is 3 (Out - P).
    ExpectV3Near(k->position, 1, 3, 2);
    ExpectV3Near(k->in, 0, 0, 0);
    ExpectV3Near(k->out, 0, 0, 0);
    // Knot 2 gives only eight numbers, so reading stops there and knot 3 is never reached.
    k = k->next;
    // P (4, 0, 0); In (3, 1, 0); Out (6, -1, 2): in 3 (P - In), out 3 (Out - P).
    ExpectV3Near(k->position, 4, 0, 0);
    ExpectV3Near(k->in, 3, -3, 0);
    ExpectV3Near(k->out, 6, -3, 6);
    bz_Spline_Destroy(spline);

    // The same reader can be searched again; an absent section and a null reader both give null.
    EXPECT_EQ(bz_Spline_LoadText(reader, "Missing"), nullptr);
    EXPECT_EQ(bz_Spline_LoadText(nullptr, "Route"), nullptr);
    bz_Text_Close(reader);
}

TEST(Spline, KnotLinesStopAtTheNextSectionAndAtNonFiniteNumbers)
{
    ScopedTempDir dir;
    // Reading a section stops at the next section header, at a knot line holding a non-finite
    // number and, for a section with only its header line, at once.
    bzTextReader *reader = ReaderOver("[A]\n"
                                      "header\n"
                                      "Knot 0: 0 0 0 In: 0 0 0 Out: 0 0 0\n"
                                      "Knot 1: 1 0 0 In: 1 0 0 Out: 1 0 0\n"
                                      "[B]\n"
                                      "header\n"
                                      "Knot 0: 0 0 0 In: 0 0 0 Out: 0 0 0\n"
                                      "Knot 1: nan 0 0 In: 0 0 0 Out: 0 0 0\n"
                                      "Knot 2: 1 0 0 In: 0 0 0 Out: 0 0 0\n"
                                      "[C]\n"
                                      "header only\n");
    ASSERT_NE(reader, nullptr);
    const struct
    {
        const char *section;
        int32_t knots;
    } cases[] = {{"A", 2}, {"B", 1}, {"C", 0}};
    for (const auto &c : cases)
    {
        bzSpline *spline = bz_Spline_LoadText(reader, c.section);
        ASSERT_NE(spline, nullptr) << c.section;
        EXPECT_EQ(spline->knotCount, c.knots) << c.section;
        bz_Spline_Destroy(spline);
    }
    bz_Text_Close(reader);
}

// The binary layout: the tag BLPS, a little-endian 32-bit knot count, nine little-endian floats
// per knot, a 32-bit closed word, then the tag ELPS. withClosed lets a test leave the closed word
// out.
std::vector<uint8_t> Payload(uint32_t count, const std::vector<float> &floats, int32_t closed,
                             bool withClosed = true)
{
    std::vector<uint8_t> bytes = {'B', 'L', 'P', 'S', 0, 0, 0, 0};
    bz_PutU32LE(bytes.data() + 4, count);
    for (float f : floats)
    {
        uint8_t b[4];
        bz_PutF32LE(b, f);
        bytes.insert(bytes.end(), b, b + 4);
    }
    if (withClosed)
    {
        uint8_t b[4];
        bz_PutU32LE(b, (uint32_t)closed);
        bytes.insert(bytes.end(), b, b + 4);
    }
    bytes.insert(bytes.end(), {'E', 'L', 'P', 'S'});
    return bytes;
}

TEST(SplinePayload, NoKnotsReadsNoClosedWord)
{
    // With a count of 0 no closed word is read: the cursor stops after ELPS at byte 12 and the
    // trailing 0xAA is left.
    const std::vector<uint8_t> bytes = {'B', 'L', 'P', 'S', 0, 0, 0, 0, 'E', 'L', 'P', 'S', 0xAA};
    const uint8_t *cursor = bytes.data();
    bzSpline *spline = bz_Spline_Read(&cursor, bytes.data() + bytes.size());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(cursor, bytes.data() + 12);
    EXPECT_EQ(spline->first, nullptr);
    EXPECT_EQ(spline->closed, 0u);
    bz_Spline_Destroy(spline);
}

TEST(SplinePayload, KnotsAndClosedWordReadField)
{
    const std::vector<uint8_t> bytes =
        Payload(2, {1, 2, 3, 0, 0, 1, 0, 0, 2, /**/ 4, 5, 6, 1, 0, 0, 3, 0, 0}, 7);
    // 8 bytes of tag and count, 2 knots of 36 bytes, the closed word and the end tag: 88 in all.
    ASSERT_EQ(bytes.size(), 4u + 4u + 72u + 4u + 4u);
    const uint8_t *cursor = bytes.data();
    bzSpline *spline = bz_Spline_Read(&cursor, bytes.data() + bytes.size());
    ASSERT_NE(spline, nullptr);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
    // A closed word of 7 is read as closed and stored as 1, and closing the two knots gives 2
    // segments.
    EXPECT_EQ(spline->closed, 1u);
    EXPECT_EQ(spline->segmentCount, 2);
    ExpectV3Near(spline->first->position, 1, 2, 3);
    ExpectV3Near(spline->first->in, 0, 0, 1);
    ExpectV3Near(spline->first->out, 0, 0, 2);
    ExpectV3Near(spline->first->next->position, 4, 5, 6);
    ExpectV3Near(spline->first->next->in, 1, 0, 0);
    ExpectV3Near(spline->first->next->out, 3, 0, 0);
    bz_Spline_Destroy(spline);
}

TEST(SplinePayload, WriteGivesTheLayoutFieldByField)
{
    ScopedTempDir dir;
    SplineHolder s(
        Build({{V(1, 2, 3), V(0, 0, 1), V(0, 0, 2)}, {V(4, 5, 6), V(1, 0, 0), V(3, 0, 0)}}, true));
    bzFileHandle *file = bz_FileOpen("S.BIN", "wb");
    ASSERT_NE(file, nullptr);
    // Write returns the number of bytes written, which matches the file position afterwards.
    EXPECT_EQ(bz_Spline_Write(file, s.spline), 88);
    EXPECT_EQ(bz_FileTell(file), 88);
    bz_FileClose(file);
    const std::string written = ReadWholeFile("S.BIN");
    const std::vector<uint8_t> expected =
        Payload(2, {1, 2, 3, 0, 0, 1, 0, 0, 2, /**/ 4, 5, 6, 1, 0, 0, 3, 0, 0}, 1);
    EXPECT_EQ(std::vector<uint8_t>(written.begin(), written.end()), expected);

    // An empty spline writes no closed word.
    SplineHolder empty;
    file = bz_FileOpen("E.BIN", "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(bz_Spline_Write(file, empty.spline), 12);
    bz_FileClose(file);
    // 4 + 4 + 4 bytes: tag, zero count and end tag.
    EXPECT_EQ(ReadWholeFile("E.BIN"), std::string("BLPS\0\0\0\0ELPS", 12));
}

TEST(SplinePayload, CutShortLyingOrNonFinitePayloadsAreRefused)
{
    const std::vector<uint8_t> good =
        Payload(2, {1, 2, 3, 0, 0, 1, 0, 0, 2, /**/ 4, 5, 6, 1, 0, 0, 3, 0, 0}, 0);
    // Every proper prefix of a good payload, down to zero bytes, must be refused with error 59 and
    // leave the cursor where it started.
    for (size_t length = 0; length < good.size(); length++)
    {
        // A copy of exactly that length, so a read past it is seen by the sanitizer.
        std::unique_ptr<uint8_t[]> cut(new uint8_t[length]);
        std::memcpy(cut.get(), good.data(), length);
        const uint8_t *begin = cut.get(), *cursor = begin;
        // Clearing the global first means the 59 seen must come from this call.
        bzgLastError = 0;
        EXPECT_EQ(bz_Spline_Read(&cursor, begin + length), nullptr) << length;
        EXPECT_EQ(bzgLastError, 59) << length;
        EXPECT_EQ(cursor, begin);
    }
    const struct
    {
        const char *what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"count past the end", Payload(3, {1, 2, 3, 0, 0, 1, 0, 0, 2}, 0)},
        {"largest count", Payload(0xFFFFFFFFu, {}, 0)},
        {"count whose size wraps", Payload(0x71C71C72u, {1, 2, 3}, 0)},
        {"NaN position",
         Payload(1, {std::numeric_limits<float>::quiet_NaN(), 0, 0, 0, 0, 0, 0, 0, 0}, 0)},
        {"infinite tangent",
         Payload(1, {0, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, 0, 0, 0}, 0)},
    };
    for (const auto &c : cases)
    {
        const uint8_t *cursor = c.bytes.data();
        bzgLastError = 0;
        EXPECT_EQ(bz_Spline_Read(&cursor, c.bytes.data() + c.bytes.size()), nullptr) << c.what;
        EXPECT_EQ(bzgLastError, 59) << c.what;
        EXPECT_EQ(cursor, c.bytes.data()) << c.what;
    }
}

TEST(Spline, CircleOfDefaults)
{
    // Radius 0, count 0 and colour 0 select the defaults: a unit circle of 8 knots, closed, in
    // white.
    SplineHolder s(bz_Spline_CreateCircle(0.0f, 0, 0));
    ASSERT_NE(s.spline, nullptr);
    EXPECT_EQ(s.spline->knotCount, 8);
    EXPECT_EQ(s.spline->closed, 1u);
    EXPECT_EQ(s.spline->segmentCount, 8);
    EXPECT_EQ(s.spline->colour, 0xFFFFFFFFu);
    // Knot i at i x 45 degrees on the unit circle in the x-z plane, both tangents
    // (P[i+1] - P[i-1]) / 2 = sin 45 (-sin a, 0, cos a).
    const float c45 = 0.70710678f;
    const float expected[8][2] = {{1, 0},  {c45, c45},   {0, 1},  {-c45, c45},
                                  {-1, 0}, {-c45, -c45}, {0, -1}, {c45, -c45}};
    const bzKnot *k = s.spline->first;
    for (int i = 0; i < 8; i++, k = k->next)
    {
        SCOPED_TRACE(i);
        ExpectV3Near(k->position, expected[i][0], 0, expected[i][1]);
        ExpectV3Near(k->in, -c45 * expected[i][1], 0, c45 * expected[i][0]);
        ExpectV3Near(k->out, -c45 * expected[i][1], 0, c45 * expected[i][0]);
    }
    // Close to the circumference 2 pi.
    EXPECT_NEAR(s.spline->totalLength, 6.2831855f, 0.1f);

    // Radius 2 with four knots puts knot 1 a quarter turn round, at (0, 0, 2).
    SplineHolder coloured(bz_Spline_CreateCircle(2.0f, 4, 0xFF00FF00u));
    EXPECT_EQ(coloured.spline->knotCount, 4);
    EXPECT_EQ(coloured.spline->colour, 0xFF00FF00u);
    ExpectV3Near(coloured.spline->first->next->position, 0, 0, 2);
}

// Reversal gives the same curve traversed backwards: P'(u) = P(1 - u), for knots whose two
// tangents agree and for knots whose tangents differ.
TEST(Spline, ReverseTraversesTheSameCurveBackwards)
{
    const std::vector<TestKnot> equal = {
        {V(0, 0, 0), V(2, 1, 0), V(2, 1, 0)},
        {V(4, 3, 0), V(1, 2, 1), V(1, 2, 1)},
        {V(8, 0, -2), V(3, -1, 0), V(3, -1, 0)},
    };
    for (const auto *knots : {&equal, &kCurved})
        for (bool closed : {false, true})
        {
            SCOPED_TRACE(closed ? "closed" : "open");
            SplineHolder forward(Build(*knots, closed));
            SplineHolder backward(Build(*knots, closed));
            bz_Spline_Reverse(backward.spline);
            // Open, the old last knot becomes first; closed, only the direction of travel is
            // checked.
            if (!closed)
                ExpectV3Near(backward.spline->first->position, knots->back().p.x, knots->back().p.y,
                             knots->back().p.z);
            EXPECT_NEAR(backward.spline->totalLength, forward.spline->totalLength, 1e-3f);
            for (int i = 0; i <= 20; i++)
            {
                const float u = i / 20.0f;
                bzV3 a, b, da, db;
                bz_Spline_PositionAtParam(forward.spline, 1.0f - u, &a);
                bz_Spline_PositionAtParam(backward.spline, u, &b);
                ExpectV3Near(b, a.x, a.y, a.z, 1e-4f);
                // Inside segments only: at a knot whose tangents differ the two sides differ.
                const float x = u * (float)forward.spline->segmentCount;
                if (x != std::floor(x))
                {
                    bz_Spline_DerivativeAtParam(forward.spline, 1.0f - u, &da);
                    bz_Spline_DerivativeAtParam(backward.spline, u, &db);
                    // Travelling backwards negates the derivative, so each component of db is
                    // compared with minus the forward value.
                    ExpectV3Near(db, -da.x, -da.y, -da.z, 1e-3f);
                }
            }
        }
}

TEST(Spline, AutomaticTangents)
{
    // Middle knots: both missing from the neighbours, one missing from the other.
    SplineHolder s(Build({{V(0, 0, 0), V(1, 0, 0), V(1, 0, 0)},
                          {V(2, 2, 0), V(0, 0, 0), V(0, 0, 0)},
                          {V(4, 0, 0), V(0, 0, 0), V(0, -3, 0)},
                          {V(6, 0, 0), V(0, 1, 0), V(0, 0, 0)},
                          {V(8, 0, 0), V(1, 0, 0), V(1, 0, 0)}},
                         false));
    bz_Spline_AutoTangents(s.spline);
    // Knot 1 had both tangents zero and gets (P2 - P0) / 2 = ((4, 0, 0) - (0, 0, 0)) / 2 = (2, 0,
    // 0) for each; knot 2 had a zero in, which takes its out, and knot 3 a zero out, which takes
    // its in.
    const bzKnot *k = s.spline->first->next;
    ExpectV3Near(k->in, 2, 0, 0);
    ExpectV3Near(k->out, 2, 0, 0);
    ExpectV3Near(k->next->in, 0, -3, 0);
    ExpectV3Near(k->next->next->out, 0, 1, 0);

    // Open ends follow the circle that the neighbour's tangent starts: a quarter of the unit
    // circle on each side of the top knot, end tangents of length pi / 2 along the way.
    SplineHolder arc(Build({{V(1, 0, 0), V(0, 0, 0), V(0, 0, 0)},
                            {V(0, 1, 0), V(-1.5707964f, 0, 0), V(-1.5707964f, 0, 0)},
                            {V(-1, 0, 0), V(0, 0, 0), V(0, 0, 0)}},
                           false));
    bz_Spline_AutoTangents(arc.spline);
    const float halfPi = 1.5707964f;
    // The open end knots get tangents of length pi / 2 along the circle, set on both sides.
    ExpectV3Near(arc.spline->first->out, 0, halfPi, 0);
    ExpectV3Near(arc.spline->first->in, 0, halfPi, 0);
    const bzKnot *last = arc.spline->first->previous;
    ExpectV3Near(last->in, 0, -halfPi, 0);
    ExpectV3Near(last->out, 0, -halfPi, 0);
    // Half the unit circle, close to pi.
    EXPECT_NEAR(arc.spline->totalLength, 3.1415927f, 0.05f);

    // With fewer than two segments nothing is filled.
    SplineHolder two(
        Build({{V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)}, {V(1, 1, 0), V(0, 0, 0), V(0, 0, 0)}}, false));
    // Two knots make one segment, too few, so the zero tangents stay.
    bz_Spline_AutoTangents(two.spline);
    ExpectV3Near(two.spline->first->out, 0, 0, 0);
}

TEST(Spline, TransformMovesPositionsAndTurnsTangents)
{
    SplineHolder s(
        Build({{V(1, 0, 0), V(1, 0, 0), V(1, 0, 0)}, {V(3, 0, 0), V(0, 1, 0), V(0, 1, 0)}}, false));
    // A quarter turn about z (x to y) and a move by (0, 0, 5).
    bzM34 m;
    bz_M34_SetIdentity(&m);
    m.row[0] = V(0, 1, 0);
    m.row[1] = V(-1, 0, 0);
    m.row[3] = V(0, 0, 5);
    const float before = s.spline->totalLength;
    bz_Spline_Transform(s.spline, &m);
    // (1, 0, 0) turns to (0, 1, 0) and moves by (0, 0, 5); the second in-tangent (0, 1, 0) turns
    // to (-1, 0, 0).
    ExpectV3Near(s.spline->first->position, 0, 1, 5);
    ExpectV3Near(s.spline->first->out, 0, 1, 0);
    ExpectV3Near(s.spline->first->next->position, 0, 3, 5);
    ExpectV3Near(s.spline->first->next->in, -1, 0, 0);
    // A turn and a move keep lengths, so the refreshed total matches the one before.
    EXPECT_NEAR(s.spline->totalLength, before, 1e-4f);
}

TEST(Spline, SplineLumpsFreeTheirSpline)
{
    bzMemStats before, after;
    // Memory taken on first use by the spline hooks and knot pool is taken here, so it does not
    // show in the comparison below.
    bzSpline *warm = bz_Spline_Create(); // makes the hooks and the pool ready
    const bzV3 p = V(0, 0, 0);
    bz_Spline_InsertKnot(&p, 0, warm, nullptr, nullptr);
    bz_Spline_Destroy(warm);
    bz_Mem_GetStats(&before);
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_SPLINE, "route");
    bzSpline *spline = bz_Spline_CreateCircle(3.0f, 6, 0);
    // Setting a spline as a spline lump's object hands it over; destroying the lump must return
    // every byte and block taken since the first snapshot.
    ASSERT_EQ(bz_Lump_SetObject(lump, spline), 0);
    bz_Lump_Destroy(lump);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    EXPECT_EQ(after.blockCount, before.blockCount);
}
} // namespace

namespace
{
// Static members because the table holds plain function pointers, which only captureless lambdas
// convert to; the lambdas record what they receive here.
struct DrawnLine
{
    static inline uint32_t colour;
    static inline std::vector<bzV3> points;
    static inline int setups;
};

TEST(Spline, RenderSamplesThePerUnitCountAlongTheSpline)
{
    const PDRenderFunctionTable saved = bzgRenderTable;
    DrawnLine::points.clear();
    DrawnLine::setups = 0;
    bzgRenderTable.PDSetupLineDrawing = [](uint32_t colour)
    {
        DrawnLine::colour = colour;
        DrawnLine::setups++;
    };
    bzgRenderTable.PDDrawPolyline = [](const void *points, int32_t n) -> int32_t
    {
        for (int32_t i = 0; i < n; i++)
        {
            bzV3 p;
            // Vertices are 44 bytes apart, and the test reads the position from the first 12 bytes
            // of each.
            std::memcpy(p.v, (const uint8_t *)points + i * 44, 12);
            DrawnLine::points.push_back(p);
        }
        return 0;
    };
    // Length 4 at 3 samples a unit: 12 steps, 13 points from one end to the other.
    SplineHolder s(
        Build({{V(0, 0, 0), V(0, 0, 0), V(0, 0, 0)}, {V(4, 0, 0), V(0, 0, 0), V(0, 0, 0)}}, false));
    // Drawing uses the spline's colour once per line set, checked through setups and colour.
    bz_Spline_SetColour(0xFF112233u, s.spline);
    bz_Spline_Render(s.spline);
    EXPECT_EQ(DrawnLine::setups, 1);
    EXPECT_EQ(DrawnLine::colour, 0xFF112233u);
    ASSERT_EQ(DrawnLine::points.size(), 13u);
    ExpectV3Near(DrawnLine::points[0], 0, 0, 0);
    // Half way in time: the midpoint.
    ExpectV3Near(DrawnLine::points[6], 2, 0, 0);
    ExpectV3Near(DrawnLine::points[12], 4, 0, 0);

    // Nothing to draw for a spline of no length.
    SplineHolder single;
    const bzV3 p = V(1, 1, 1);
    bz_Spline_InsertKnot(&p, 0, single.spline, nullptr, nullptr);
    // A single knot has no length, so no line is set up and setups stays at 1.
    bz_Spline_Render(single.spline);
    EXPECT_EQ(DrawnLine::setups, 1);
    // The table is put back so that later drawing goes through the original functions.
    bzgRenderTable = saved;
}
} // namespace
