// The moving edge's side of a fixed edge's line and the pair collision's edge crossing work
// three coordinates side by side in float lanes. Both are checked here on random edges against
// the plain formulas, one coordinate at a time, written out in this file: the floats must be
// equal bit for bit (any two not-a-number values count as equal).
#include "collision/CollisionTolerance.h"
#include "collision/PairEdgeCrossing.h"
#include "collision/SweptRoots.h"

#include "SameBits.h"
#include "TestRandom.h"
#include "TestVectors.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>

namespace
{
using testvec::Add;
using testvec::Cross;
using testvec::Dot;
using testvec::Scale;
using testvec::Sub;
// ---- The plain formulas. ----

bzV3 AddScaled(const bzV3 &a, const bzV3 &b, float s)
{
    return V(a.x + s * b.x, a.y + s * b.y, a.z + s * b.z);
}

constexpr float kZeroSq = 1.1920929e-7f;

bool InUnit(float x)
{
    return x >= 0.0f && x <= 1.0f;
}

bzV3 UnitOr(const bzV3 &v, const bzV3 &fallback)
{
    const float l2 = Dot(v, v);
    if (!(l2 > kZeroSq * kZeroSq))
        return fallback;
    return Scale(v, 1.0f / std::sqrt(l2));
}

bool ClosestOnLines(const bzV3 &p, const bzV3 &e, const bzV3 &q, const bzV3 &f, float *s, float *r)
{
    const bzV3 w0 = Sub(p, q);
    const float a = Dot(e, e), b = Dot(e, f), c = Dot(f, f);
    const float d = Dot(e, w0), g = Dot(f, w0);
    const float den = a * c - b * b;
    if (!(std::fabs(den) > kZeroSq * (a * c > 1.0f ? a * c : 1.0f)))
        return false;
    *s = (b * g - c * d) / den;
    *r = (a * g - b * d) / den;
    return true;
}

int32_t Touch(bzPairTouch *out, float time, float fixedParam, float movingParam, const bzV3 &n)
{
    *out = {time, fixedParam, movingParam, n};
    return 1;
}

// The two edges at the end of the step: a touch when the closest points of their lines lie on
// both edges within the tolerance of each other across the lines (c the side at the start).
// separation, when given, receives that distance.
int32_t PlainEdgesAtTheEnd(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                           const bzV3 &e0, const bzV3 &w, float limit, float c, bzPairTouch *out,
                           float *separationOut = nullptr)
{
    if (!(limit > 1.0f))
        return 0;
    const bzV3 p1 = Add(p0, v), e1 = Add(e0, w);
    float s, r;
    if (!ClosestOnLines(p1, e1, q, f, &s, &r) || !InUnit(s) || !InUnit(r))
        return 0;
    const bzV3 between = Sub(AddScaled(p1, e1, s), AddScaled(q, f, r));
    const bzV3 nEnd = Cross(e1, f);
    if (!(Dot(nEnd, nEnd) > kZeroSq))
        return 0;
    bzV3 normal = UnitOr(nEnd, V(1, 0, 0));
    const float separation = Dot(between, normal);
    if (separationOut)
        *separationOut = separation;
    if (!(std::fabs(separation) < bzCollisionTolerance))
        return 0;
    if (separation < 0.0f || (separation == 0.0f && c < 0.0f))
        normal = Scale(normal, -1.0f);
    return Touch(out, BZ_PAIR_TIME_END_TOUCH, r, s, normal);
}

// The moving edge against the fixed one: the crossings of the lines in the step, each kept when
// it lies on both edges, else the two edges within the tolerance at the end of the step.
int32_t PlainEdgeCrossing(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                          const bzV3 &e0, const bzV3 &w, float limit, bzPairTouch *out)
{
    const bzV3 n0 = Cross(e0, f), n1 = Cross(w, f);
    const bzV3 pq = Sub(p0, q);
    const float a = Dot(v, n1), b = Dot(pq, n1) + Dot(v, n0), c = Dot(pq, n0);
    auto atTheEnd = [&]() { return PlainEdgesAtTheEnd(q, f, p0, v, e0, w, limit, c, out); };
    float kept[2];
    const int32_t count = bz_EdgeCrossingTimes(a, b, c, kept);
    if (count == 0)
        return atTheEnd();
    if (!(kept[0] < limit))
        return 0;
    for (int32_t i = 0; i < count; i++)
    {
        const float t = kept[i];
        if (!(t < limit) || !(t < 1.0f))
            break;
        const bzV3 nt = AddScaled(n0, n1, t);
        if (Dot(nt, nt) < kZeroSq)
            continue;
        const bzV3 pt = AddScaled(p0, v, t), et = AddScaled(e0, w, t);
        const bzV3 across = Cross(f, nt);
        const float den = Dot(et, across);
        if (!(std::fabs(den) > kZeroSq * kZeroSq))
            continue;
        const float s = Dot(Sub(q, pt), across) / den;
        if (!InUnit(s))
            continue;
        int32_t axis = 0;
        for (int32_t k = 1; k < 3; k++)
            if (std::fabs(f.v[k]) > std::fabs(f.v[axis]))
                axis = k;
        if (!(std::fabs(f.v[axis]) > 0.0f))
            continue;
        const float r = (AddScaled(pt, et, s).v[axis] - q.v[axis]) / f.v[axis];
        if (!InUnit(r))
            continue;
        bzV3 normal = UnitOr(nt, V(1, 0, 0));
        if ((i == 0 && c < 0.0f) || (i != 0 && c >= 0.0f))
            normal = Scale(normal, -1.0f);
        return Touch(out, t, r, s, normal);
    }
    return atTheEnd();
}

// Random edges: a fixed edge and a moving one that mostly ends close to it (within a few
// tolerances, on either side), sometimes passes through it during the step, sometimes lies
// parallel to it or far off; now and then a coordinate is huge, zero or not finite.
struct Edges
{
    bzV3 q, f, p0, v, e0, w;
};

struct Random : TestRandom
{
    Random() : TestRandom(4711) {}

    Edges Next()
    {
        Edges g;
        g.q = Vec(1.0f);
        g.f = Vec(1.0f);
        // The moving edge at the end: through a point near the fixed edge.
        const bzV3 e1 = Chance(0.1f) ? Scale(g.f, Uniform(-2.0f, 2.0f)) : Vec(1.0f);
        const bzV3 across = Cross(e1, g.f);
        const float len = std::sqrt(Dot(across, across));
        const bzV3 n = len > 1e-6f ? Scale(across, 1.0f / len) : V(0, 1, 0);
        const float gap = bzCollisionTolerance * Uniform(-3.0f, 3.0f);
        const bzV3 meet = AddScaled(AddScaled(g.q, g.f, Uniform(-0.2f, 1.2f)), n, gap);
        const bzV3 p1 = AddScaled(meet, e1, -Uniform(-0.2f, 1.2f));
        // Its motion over the step: mostly from the far side of the fixed edge or from near it.
        g.v = Chance(0.5f) ? Scale(n, Uniform(-0.3f, 0.3f)) : Vec(0.3f);
        g.w = Chance(0.2f) ? V(0, 0, 0) : Vec(0.2f);
        g.p0 = Sub(p1, g.v);
        g.e0 = Sub(e1, g.w);
        if (Chance(0.05f))
            g.p0 = Vec(5.0f); // far off
        if (Chance(0.02f))
        {
            bzV3 *pick[6] = {&g.q, &g.f, &g.p0, &g.v, &g.e0, &g.w};
            const float odd[4] = {std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(), 3e38f, 0.0f};
            pick[int(Uniform(0.0f, 5.99f))]->v[int(Uniform(0.0f, 2.99f))] =
                odd[int(Uniform(0.0f, 3.99f))];
        }
        return g;
    }
};
} // namespace

// The side's normals, offset and coefficients are the plain products and sums bit for bit.
TEST(EdgeLanes, TheSideOfTheFixedLineEqualsThePlainFormulasBitForBit)
{
    Random rnd;
    for (int n = 0; n < 20000; n++)
    {
        const Edges g = rnd.Next();
        const bzEdgeSide got = bz_EdgeSide(g.q, g.f, g.p0, g.v, g.e0, g.w);
        const bzV3 n0 = Cross(g.e0, g.f), n1 = Cross(g.w, g.f), pq = Sub(g.p0, g.q);
        ASSERT_TRUE(SameBits(got.n0, n0) && SameBits(got.n1, n1) && SameBits(got.offset, pq)) << n;
        ASSERT_TRUE(SameBits(got.a, Dot(g.v, n1))) << n;
        ASSERT_TRUE(SameBits(got.b, Dot(pq, n1) + Dot(g.v, n0))) << n;
        ASSERT_TRUE(SameBits(got.c, Dot(pq, n0))) << n;
    }
}

// The edge crossing gives the plain test's answer, time, parameters and normal bit for bit, with
// the limit open, at 1 and cutting into the step; crossings during the step, touches at its end
// and misses all come up in numbers.
TEST(EdgeLanes, TheEdgeCrossingEqualsThePlainTestBitForBit)
{
    Random rnd;
    int32_t during = 0, atEnd = 0, none = 0;
    for (int n = 0; n < 40000; n++)
    {
        const Edges g = rnd.Next();
        const float limit = n % 5 == 0 ? 0.5f : (n % 7 == 0 ? 1.0f : 2.0f);
        bzPairTouch got{9, 9, 9, V(9, 9, 9)}, want = got;
        const int32_t r = bz_PairEdgeCrossing(g.q, g.f, g.p0, g.v, g.e0, g.w, limit, &got);
        ASSERT_EQ(r, PlainEdgeCrossing(g.q, g.f, g.p0, g.v, g.e0, g.w, limit, &want)) << n;
        ASSERT_TRUE(SameBits(got.time, want.time) && SameBits(got.fixedParam, want.fixedParam) &&
                    SameBits(got.movingParam, want.movingParam) &&
                    SameBits(got.normal, want.normal))
            << n;
        (r == 0 ? none : (want.time < 1.0f ? during : atEnd))++;
    }
    EXPECT_GT(during, 2000);
    EXPECT_GT(atEnd, 2000);
    EXPECT_GT(none, 2000);
}

namespace
{
// Edges that end on the edge of the tolerance: the moving edge's line at the end lies a hair
// under or over the tolerance from the fixed edge's line (down to a few units of the last
// place), across a point of both edges; the lines end square, slanted or nearly parallel (down
// to where the end test still finds a direction between them); the edges are short or long and
// lie near the origin or far from it; now and then one end sits exactly on the fixed line.
Edges OnTheTolerance(TestRandom &rnd)
{
    const float scale = std::pow(10.0f, rnd.Uniform(-1.0f, 2.0f));
    Edges g;
    g.q = rnd.Vec(scale);
    g.f = rnd.Vec(scale);
    const float flen = std::sqrt(Dot(g.f, g.f));
    const bzV3 fu = Scale(g.f, 1.0f / flen);
    // A direction across the fixed edge, and the end direction tilted off the fixed edge's by an
    // angle from about 1e-4 to a right angle.
    bzV3 side = Cross(fu, rnd.Vec(1.0f));
    side = Scale(side, 1.0f / std::sqrt(Dot(side, side)));
    const float tilt = std::pow(10.0f, rnd.Uniform(-4.0f, 0.2f));
    const float length = scale * rnd.Uniform(0.05f, 2.0f);
    const bzV3 e1 = Scale(AddScaled(fu, side, rnd.Chance(0.5f) ? tilt : -tilt), length);
    const bzV3 across = Cross(e1, g.f);
    const float alen = std::sqrt(Dot(across, across));
    if (!(alen > 0.0f))
        return g;
    const bzV3 n = Scale(across, 1.0f / alen);
    // The distance: the tolerance less or plus a few units of its last place, or a small share of
    // it, or 0.
    const float tol = bzCollisionTolerance;
    const int pick = int(rnd.Uniform(0.0f, 3.99f));
    float gap = tol;
    if (pick == 0)
        gap = tol * (1.0f + std::ldexp(rnd.Uniform(-8.0f, 8.0f), -24));
    else if (pick == 1)
        gap = tol * (1.0f + rnd.Uniform(-1e-3f, 1e-3f));
    else if (pick == 2)
        gap = tol * rnd.Uniform(-3.0f, 3.0f);
    else if (rnd.Chance(0.5f))
        gap = 0.0f;
    const bzV3 meet = AddScaled(AddScaled(g.q, g.f, rnd.Uniform(-0.1f, 1.1f)), n, gap);
    const bzV3 p1 = AddScaled(meet, e1, -rnd.Uniform(-0.1f, 1.1f));
    // Motion that keeps the side's sign over the step mostly: along the lines, or off them.
    g.v = rnd.Chance(0.5f) ? Scale(e1, rnd.Uniform(-0.5f, 0.5f)) : rnd.Vec(0.2f * scale);
    g.w = rnd.Chance(0.5f) ? bzV3{} : rnd.Vec(0.05f * length);
    g.p0 = Sub(p1, g.v);
    g.e0 = Sub(e1, g.w);
    return g;
}
} // namespace

// The end test of the edge crossing is skipped for lines that end too far apart. On edges that
// end right at the tolerance (a few units of the last place either way, at every slant down to
// nearly parallel, short and long, near and far from the origin) the crossing still gives the
// plain test's answer bit for bit, and whatever the skip rules out the plain end test rejects.
// Many touches come up within a thousandth of the tolerance of its limit, and the skip does
// rule out lines that end within a hundredth of the tolerance over it.
TEST(EdgeLanes, TheEndTestIsSkippedOnlyForLinesThePlainTestFindsApart)
{
    TestRandom rnd(2718);
    Random mixed;
    int32_t touchesAtTheLimit = 0, skippedNearTheLimit = 0, skipped = 0;
    for (int n = 0; n < 60000; n++)
    {
        const Edges g = n % 4 == 3 ? mixed.Next() : OnTheTolerance(rnd);
        bzPairTouch got{9, 9, 9, V(9, 9, 9)}, want = got;
        const int32_t r = bz_PairEdgeCrossing(g.q, g.f, g.p0, g.v, g.e0, g.w, 2.0f, &got);
        ASSERT_EQ(r, PlainEdgeCrossing(g.q, g.f, g.p0, g.v, g.e0, g.w, 2.0f, &want)) << n;
        ASSERT_TRUE(SameBits(got.time, want.time) && SameBits(got.fixedParam, want.fixedParam) &&
                    SameBits(got.movingParam, want.movingParam) &&
                    SameBits(got.normal, want.normal))
            << n;

        // The skip against the plain end test on its own, whatever the crossings in the step.
        const bzEdgeSide side = bz_EdgeSide(g.q, g.f, g.p0, g.v, g.e0, g.w);
        const bool apart = bz_EdgeLinesApartAtTheEnd(side, g.q, g.f, g.p0, g.v, g.e0, g.w);
        bzPairTouch end;
        float separation = std::numeric_limits<float>::quiet_NaN();
        const int32_t touches =
            PlainEdgesAtTheEnd(g.q, g.f, g.p0, g.v, g.e0, g.w, 2.0f, side.c, &end, &separation);
        ASSERT_FALSE(apart && touches) << n;
        const float over = std::fabs(separation) - bzCollisionTolerance;
        if (touches && over > -1e-3f * bzCollisionTolerance)
            touchesAtTheLimit++;
        if (apart)
            skipped++;
        if (apart && over < bzCollisionTolerance)
            skippedNearTheLimit++;
    }
    EXPECT_GT(touchesAtTheLimit, 1000);
    EXPECT_GT(skippedNearTheLimit, 1000);
    EXPECT_GT(skipped, 5000);
}

namespace
{
// The largest magnitude among the coordinates of the vectors given (NaNs passed over).
float LargestMagnitude(std::initializer_list<bzV3> vectors)
{
    float most = 0.0f;
    for (const bzV3 &v : vectors)
        for (const float x : v.v)
            most = std::fabs(x) > most ? std::fabs(x) : most;
    return most;
}

bool HasNaN(std::initializer_list<bzV3> vectors)
{
    for (const bzV3 &v : vectors)
        for (const float x : v.v)
            if (std::isnan(x))
                return true;
    return false;
}

// Whether the moving edge's line may cross the fixed edge's within the step, or, with an open
// limit, may end within the tolerance of it with the closest points of the lines on both edges:
// the edge crossing's tests before its time, parameters and normal are worked out, written out
// one coordinate at a time.
bool PlainMayTouch(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v, const bzV3 &e0,
                   const bzV3 &w, float limit)
{
    const bzV3 n0 = Cross(e0, f), n1 = Cross(w, f), pq = Sub(p0, q);
    const float a = Dot(v, n1), b = Dot(pq, n1) + Dot(v, n0), c = Dot(pq, n0);
    // The side a t^2 + b t + c changes sign within [0, 1] at an end or at its turning point.
    bool crossing = c * (a + b + c) <= 0.0f;
    if (!crossing && a != 0.0f)
    {
        const float ts = -b / (2.0f * a);
        crossing = ts >= 0.0f && ts <= 1.0f && c * ((a * ts + b) * ts + c) <= 0.0f;
    }
    if (crossing)
        return true;
    if (!(limit > 1.0f))
        return false;
    // Apart at the end: the side there beyond the tolerance times |n| and the rounding margin.
    const float big = LargestMagnitude({q, f, p0, v, e0, w});
    const bzV3 n = Add(n0, n1);
    const float margin = (5e-4f * big + 1e-5f) * big * big + 1e-30f;
    if (big <= 1e6f && std::fabs(a + b + c) > bzCollisionTolerance * std::sqrt(Dot(n, n)) + margin)
        return false;
    float s, r;
    return ClosestOnLines(Add(p0, v), Add(e0, w), q, f, &s, &r) && InUnit(s) && InUnit(r);
}

// Four fixed edges around the random case's one: its own, moved by a little or a lot, turned
// onto an axis (a box's edge: two coordinates exactly 0), reversed, or another case's.
void FourFixedEdges(TestRandom &rnd, Random &mixed, const Edges &g, bzV3 q[4], bzV3 f[4])
{
    for (int32_t k = 0; k < 4; k++)
    {
        q[k] = g.q;
        f[k] = g.f;
        const int pick = int(rnd.Uniform(0.0f, 4.99f));
        if (pick == 1)
            q[k] = Add(g.q, rnd.Vec(rnd.Chance(0.5f) ? 0.01f : 0.5f));
        else if (pick == 2)
        {
            const int axis = int(rnd.Uniform(0.0f, 2.99f));
            f[k] = V(0, 0, 0);
            f[k].v[axis] = g.f.v[axis] != 0.0f ? g.f.v[axis] : 1.0f;
            q[k] = Add(g.q, rnd.Vec(0.02f));
        }
        else if (pick == 3)
        {
            q[k] = Add(g.q, g.f);
            f[k] = Scale(g.f, -1.0f);
        }
        else if (pick == 4)
        {
            const Edges other = mixed.Next();
            q[k] = other.q;
            f[k] = other.f;
        }
    }
}
} // namespace

// Four fixed edges side by side: their coordinates, F . F and largest magnitudes are the plain
// ones bit for bit; the moving edge's largest magnitude too.
TEST(EdgeLanes, FixedEdgesSideBySideHoldThePlainCoordinatesBitForBit)
{
    TestRandom rnd(1618);
    Random mixed;
    int32_t nanCases = 0;
    for (int n = 0; n < 5000; n++)
    {
        const Edges g = mixed.Next();
        bzV3 q[4], f[4];
        FourFixedEdges(rnd, mixed, g, q, f);
        const bzFixedEdgeLanes lanes = bz_FixedEdgeLanes(q, f);
        for (int32_t k = 0; k < 4; k++)
        {
            ASSERT_TRUE(SameBits(V(lanes.qx[k], lanes.qy[k], lanes.qz[k]), q[k])) << n;
            ASSERT_TRUE(SameBits(V(lanes.fx[k], lanes.fy[k], lanes.fz[k]), f[k])) << n;
            ASSERT_TRUE(SameBits(lanes.ff[k], Dot(f[k], f[k]))) << n;
            // Which magnitude a NaN gives way to depends on the order they are taken in.
            if (!HasNaN({q[k], f[k]}))
            {
                ASSERT_TRUE(SameBits(lanes.most[k], LargestMagnitude({q[k], f[k]}))) << n;
            }
        }
        if (HasNaN({g.p0, g.v, g.e0, g.w}))
        {
            nanCases++;
            continue;
        }
        ASSERT_TRUE(SameBits(bz_MovingEdgeMost(g.p0, g.v, g.e0, g.w),
                             LargestMagnitude({g.p0, g.v, g.e0, g.w})))
            << n;
    }
    EXPECT_GT(nanCases, 10);
}

// The edges a moving edge may touch among four side by side are those the plain tests before the
// crossing's time say it may, lane by lane, whichever lanes are asked for and whatever the
// limit, also for edges too large for the lines ever to count as apart; every touch the edge
// crossing finds is among them, and many edges are ruled out. Going on from what the lanes kept,
// a candidate's test gives the plain test's answer, time, parameters and normal bit for bit.
TEST(EdgeLanes, TheCandidateEdgesAreThoseThePlainTestsMayTouch)
{
    TestRandom rnd(3141);
    Random mixed;
    int32_t touches = 0, ruledOut = 0, atTheEndOnly = 0;
    for (int n = 0; n < 30000; n++)
    {
        Edges g = n % 4 == 3 ? OnTheTolerance(rnd) : mixed.Next();
        bzV3 q[4], f[4];
        FourFixedEdges(rnd, mixed, g, q, f);
        if (n % 10 == 1)
        {
            // Past the size up to which lines count as apart at all.
            const float huge = 3e6f;
            for (bzV3 *x :
                 {&g.p0, &g.v, &g.e0, &g.w, &q[0], &q[1], &q[2], &q[3], &f[0], &f[1], &f[2], &f[3]})
                *x = Scale(*x, huge);
        }
        const float limit = n % 5 == 0 ? 0.5f : (n % 7 == 0 ? 1.0f : 2.0f);
        const uint32_t asked = n % 3 == 0 ? 0xFu : (1u << int(rnd.Uniform(1.0f, 3.99f))) - 1u;
        bzEdgeCandidateLanes kept;
        const uint32_t got = bz_PairEdgeCrossingCandidates(
            bz_FixedEdgeLanes(q, f), g.p0, g.v, g.e0, g.w, bz_MovingEdgeMost(g.p0, g.v, g.e0, g.w),
            limit, asked, &kept);
        uint32_t want = 0;
        for (int32_t k = 0; k < 4; k++)
        {
            if (!(asked & (1u << k)))
                continue;
            if (PlainMayTouch(q[k], f[k], g.p0, g.v, g.e0, g.w, limit))
                want |= 1u << k;
            else
                ruledOut++;
            bzPairTouch want{9, 9, 9, V(9, 9, 9)};
            const int32_t touch = PlainEdgeCrossing(q[k], f[k], g.p0, g.v, g.e0, g.w, limit, &want);
            if (touch)
            {
                touches++;
                ASSERT_TRUE(got & (1u << k)) << n << " lane " << k;
                if (!PlainMayTouch(q[k], f[k], g.p0, g.v, g.e0, g.w, 0.5f))
                    atTheEndOnly++;
            }
            if (!(got & (1u << k)))
                continue;
            // A candidate's test going on from what the lanes kept is the plain test's.
            bzPairTouch from{9, 9, 9, V(9, 9, 9)};
            ASSERT_EQ(bz_PairEdgeCrossingOfCandidate(kept, k, q[k], f[k], g.p0, g.v, g.e0, g.w,
                                                     limit, &from),
                      touch)
                << n;
            ASSERT_TRUE(
                SameBits(from.time, want.time) && SameBits(from.fixedParam, want.fixedParam) &&
                SameBits(from.movingParam, want.movingParam) && SameBits(from.normal, want.normal))
                << n;
        }
        ASSERT_EQ(got, want) << n;
    }
    EXPECT_GT(touches, 5000);
    EXPECT_GT(atTheEndOnly, 1000);
    EXPECT_GT(ruledOut, 20000);
}
