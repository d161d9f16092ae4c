// The edge crossing of the object pair collision's polyhedron pairs, on prepared geometry and
// free of any body: a moving edge crossing a fixed edge, both of no radius, formed for the pair
// collision's loop over pairs of edges. It finds its crossings from the same side quadratic and
// roots as bz_SweptEdgeCrossing, but without a contact record or the bodies' frames, so that the
// loop can test four fixed edges at once and bring only a touch into the bodies' frames. (Round
// features, with radii, meet through the swept contact tests of SweptContacts.h.)
//
// Everything is given in one frame, the frame of the body that owns the fixed feature; the
// other feature moves linearly over the step: its start P(t) = P0 + t V and its vector
// E(t) = E0 + t W (t the step fraction). A touch gives the time, the parameter on each feature
// and the unit normal from the fixed feature towards the moving one at that time; the callers
// turn these into contact points on each body. A touch found only at the end of the step
// carries the time 1.05. Nothing here allocates or keeps state.
#pragma once

#include "collision/SweptRoots.h"
#include "maths/Types.h"

#include <bit>
#include <cmath>
#include <cstdint>

// The time of a touch found only at the end of the step. The pair collision gives every end
// touch this one time, a corner resting on a face as an edge resting on an edge, so that its
// contacts sort alike whichever feature met; the single-body edge test's 1.0 and 1.1 rank a
// world contact against the others of the body's step instead.
constexpr float BZ_PAIR_TIME_END_TOUCH = 1.05f;

struct bzPairTouch
{
    float time;
    float fixedParam;  // on the fixed feature (0 for a point)
    float movingParam; // on the moving feature (0 for a point)
    bzV3 normal;       // unit, from the fixed feature towards the moving one at the time
};

// The moving edge against the fixed edge Q + u F, both of no radius: the first time in [0, 1]
// at which they cross within both ends. 0 when the first crossing is not earlier than limit;
// when no crossing is found, the end positions within bzCollisionTolerance of each other give
// an end touch. 1 with the touch, else 0.
int32_t bz_PairEdgeCrossing(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                            const bzV3 &e0, const bzV3 &w, float limit, bzPairTouch *out);

// The parts of bz_PairEdgeCrossing. It is inline (bz_PairEdgeCrossingInline) for the pair
// collision's loop over pairs of edges, which then keeps each edge's coordinates at hand for all
// the edges it meets; the rarer paths stay out of line.
//
// The two edges at their end positions, once the closest points of their lines (s on the moving
// edge at P1 + s E1, r on the fixed one) lie on both: a touch when they lie within the
// tolerance. c0 is the side at the start (0 on the line: the normal then points to its negative
// side).
[[gnu::noinline]] int32_t bz_PairEdgeTouchAtTheEnd(const bzV3 &q, const bzV3 &f, const bzV3 &p1,
                                                   const bzV3 &e1, float s, float r, float c0,
                                                   bzPairTouch *out);
// The crossings of the lines within the step (count of them in kept, the first first; c0 the side
// at the start): the first that lies on both edges before the limit, else the edges at the end of
// the step.
[[gnu::noinline]] int32_t bz_PairEdgeCrossingInTheStep(const bzV3 &q, const bzV3 &f, const bzV3 &p0,
                                                       const bzV3 &v, const bzV3 &e0, const bzV3 &w,
                                                       float limit, float c0, const float *kept,
                                                       int32_t count, bzPairTouch *out);

// The two edges at their end positions within the tolerance (only with an open limit). The
// closest points of the lines come from the products of the closest points of two lines
// (a = E1.E1, b = E1.F, c = F.F, d = E1.W0, g = F.W0, W0 = P1 - Q; s = (b g - c d) / den,
// r = (a g - b d) / den, den = a c - b^2, none when |den| <= 2^-23 max(a c, 1)), formed side by
// side; most pairs end here with a point off one of the edges.
inline int32_t bz_PairEdgesAtTheEnd(const bzV3 &q, const bzV3 &f, const bzV3 &p0, const bzV3 &v,
                                    const bzV3 &e0, const bzV3 &w, float limit, float c0,
                                    bzPairTouch *out)
{
    constexpr float zeroSq = 1.1920929e-7f;
    if (!(limit > 1.0f))
        return 0;
    const bzLanes fl = bz_Lanes(f);
    const bzLanes p1l = bz_Lanes(p0) + bz_Lanes(v), e1l = bz_Lanes(e0) + bz_Lanes(w);
    const bzLanes w0l = p1l - bz_Lanes(q);
    // Dot(e1, e1), Dot(e1, f), Dot(f, f), Dot(e1, w0); then Dot(f, w0).
    const bzLanes ee = bz_SumsOfFour(e1l * e1l, e1l * fl, fl * fl, e1l * w0l);
    const bzLanes fw = fl * w0l;
    const float ea = ee[0], eb = ee[1], ec = ee[2], ed = ee[3];
    const float eg = fw[0] + fw[1] + fw[2];
    const float den = ea * ec - eb * eb;
    if (!(std::fabs(den) > zeroSq * (ea * ec > 1.0f ? ea * ec : 1.0f)))
        return 0;
    const float s = (eb * eg - ec * ed) / den;
    if (!(s >= 0.0f && s <= 1.0f))
        return 0;
    const float r = (ea * eg - eb * ed) / den;
    if (!(r >= 0.0f && r <= 1.0f))
        return 0;
    return bz_PairEdgeTouchAtTheEnd(q, f, bz_LanesV3(p1l), bz_LanesV3(e1l), s, r, c0, out);
}

// bz_PairEdgeCrossing itself: the side of the fixed line over the step, the times it changes
// sign, then the crossings or the end positions.
[[gnu::always_inline]] inline int32_t bz_PairEdgeCrossingInline(const bzV3 &q, const bzV3 &f,
                                                                const bzV3 &p0, const bzV3 &v,
                                                                const bzV3 &e0, const bzV3 &w,
                                                                float limit, bzPairTouch *out)
{
    const bzEdgeSide side = bz_EdgeSide(q, f, p0, v, e0, w);
    float kept[2];
    const int32_t count = bz_EdgeCrossingTimes(side.a, side.b, side.c, kept);
    if (count != 0)
        return bz_PairEdgeCrossingInTheStep(q, f, p0, v, e0, w, limit, side.c, kept, count, out);
    if (bz_EdgeLinesApartAtTheEnd(side, q, f, p0, v, e0, w))
        return 0;
    return bz_PairEdgesAtTheEnd(q, f, p0, v, e0, w, limit, side.c, out);
}

// Four fixed edges side by side, lane k for the k-th: the start Q and direction F coordinate by
// coordinate, F . F (as Dot forms it) and the largest magnitude among the six coordinates.
struct bzFixedEdgeLanes
{
    bzLanes qx, qy, qz, fx, fy, fz, ff, most;
};

// The fixed edges of starts q[0..3] and directions f[0..3] side by side.
inline bzFixedEdgeLanes bz_FixedEdgeLanes(const bzV3 *q, const bzV3 *f)
{
    // Four vectors of three coordinates into three lanes of four.
    auto transpose = [](const bzV3 *v, bzLanes *x, bzLanes *y, bzLanes *z)
    {
        const bzLanes r0 = bz_Lanes(v[0]), r1 = bz_Lanes(v[1]), r2 = bz_Lanes(v[2]),
                      r3 = bz_Lanes(v[3]);
        const bzLaneMask lo = {0, 4, 1, 5}, hi = {2, 6, 3, 7};
        const bzLanes t0 = __builtin_shuffle(r0, r1, lo), t1 = __builtin_shuffle(r2, r3, lo);
        const bzLanes t2 = __builtin_shuffle(r0, r1, hi), t3 = __builtin_shuffle(r2, r3, hi);
        const bzLaneMask first = {0, 1, 4, 5}, second = {2, 3, 6, 7};
        *x = __builtin_shuffle(t0, t1, first);
        *y = __builtin_shuffle(t0, t1, second);
        *z = __builtin_shuffle(t2, t3, first);
    };
    bzFixedEdgeLanes lanes;
    transpose(q, &lanes.qx, &lanes.qy, &lanes.qz);
    transpose(f, &lanes.fx, &lanes.fy, &lanes.fz);
    lanes.ff = (lanes.fx * lanes.fx + lanes.fy * lanes.fy) + lanes.fz * lanes.fz;
    const bzLaneMask noSign = bzLaneMask{} + 0x7FFFFFFF;
    auto magnitude = [&](bzLanes x)
    { return std::bit_cast<bzLanes>(std::bit_cast<bzLaneMask>(x) & noSign); };
    auto most = [&](bzLanes x, bzLanes y)
    {
        x = magnitude(x);
        y = magnitude(y);
        return x > y ? x : y;
    };
    const bzLanes m = most(most(lanes.qx, lanes.qy), most(lanes.qz, lanes.fx));
    const bzLanes n = most(lanes.fy, lanes.fz);
    lanes.most = m > n ? m : n;
    return lanes;
}

// The largest magnitude among the coordinates of the moving edge's P0, V, E0 and W.
inline float bz_MovingEdgeMost(const bzV3 &p0, const bzV3 &v, const bzV3 &e0, const bzV3 &w)
{
    const bzLaneMask noSign = bzLaneMask{} + 0x7FFFFFFF;
    auto magnitude = [&](const bzV3 &x)
    { return std::bit_cast<bzLanes>(std::bit_cast<bzLaneMask>(bz_Lanes(x)) & noSign); };
    auto most = [](bzLanes x, bzLanes y) { return x > y ? x : y; };
    const bzLanes m = most(most(magnitude(p0), magnitude(v)), most(magnitude(e0), magnitude(w)));
    const float a01 = m[0] > m[1] ? m[0] : m[1];
    return a01 > m[2] ? a01 : m[2];
}

// Which of the fixed edges side by side in the lanes of `lanes` (bits 0 to 3) bz_PairEdgeCrossing
// of the moving edge against them may find a touch with, told from the same products and sums,
// each formed in its lane exactly as the crossing forms it: a side that may change sign within
// the step (bz_EdgeCrossingTimes' first test); else, with an open limit, lines not apart at the
// end of the step (bz_EdgeLinesApartAtTheEnd) whose closest points there lie on both edges
// (bz_PairEdgesAtTheEnd). A clear bit is an edge the crossing finds no touch with. movingMost is
// bz_MovingEdgeMost of the moving edge.
//
// The largest magnitude is the largest of the eighteen here whatever the order it is taken in:
// magnitudes are never negative, and a coordinate that is not a number makes the side's sum at
// the end not a number, so that the lines never count as apart either way.
//
// What the full test of a candidate can take over from the lanes goes to `kept`: the side's
// coefficients, the bits of the edges whose side may change sign, and for the others the
// closest points' parameters at the end.
struct bzEdgeCandidateLanes
{
    bzLanes a, b, c, s, r;
    uint32_t crossing;
};

[[gnu::always_inline]] inline uint32_t
bz_PairEdgeCrossingCandidates(const bzFixedEdgeLanes &fixed, const bzV3 &p0, const bzV3 &v,
                              const bzV3 &e0, const bzV3 &w, float movingMost, float limit,
                              uint32_t lanes, bzEdgeCandidateLanes *kept)
{
    using L = bzLanes;
    using M = bzLaneMask;
    const L zero = bz_Splat(0.0f), one = bz_Splat(1.0f);
    const L fx = fixed.fx, fy = fixed.fy, fz = fixed.fz;
    const L e0x = bz_Splat(e0.x), e0y = bz_Splat(e0.y), e0z = bz_Splat(e0.z);
    const L wx = bz_Splat(w.x), wy = bz_Splat(w.y), wz = bz_Splat(w.z);
    const L vx = bz_Splat(v.x), vy = bz_Splat(v.y), vz = bz_Splat(v.z);
    // n0 = E0 x F, n1 = W x F, offset = P0 - Q; the side a t^2 + b t + c (bz_EdgeSide).
    const L n0x = e0y * fz - e0z * fy, n0y = e0z * fx - e0x * fz, n0z = e0x * fy - e0y * fx;
    const L n1x = wy * fz - wz * fy, n1y = wz * fx - wx * fz, n1z = wx * fy - wy * fx;
    const L ox = bz_Splat(p0.x) - fixed.qx, oy = bz_Splat(p0.y) - fixed.qy,
            oz = bz_Splat(p0.z) - fixed.qz;
    const L a = (vx * n1x + vy * n1y) + vz * n1z;
    const L b = ((ox * n1x + oy * n1y) + oz * n1z) + ((vx * n0x + vy * n0y) + vz * n0z);
    const L c = (ox * n0x + oy * n0y) + oz * n0z;
    const L atEnd = (a + b) + c;
    // The side changes sign over the step, or may at its turning point.
    const L ts = -b / (bz_Splat(2.0f) * a);
    const M crossing = (c * atEnd <= zero) | ((a != zero) & (ts >= zero) & (ts <= one) &
                                              (c * ((a * ts + b) * ts + c) <= zero));
    const uint32_t bits = static_cast<uint32_t>(bz_LanesHeld4(crossing)) & lanes;
    kept->a = a;
    kept->b = b;
    kept->c = c;
    kept->crossing = bits;
    if (!(limit > 1.0f) || bits == lanes)
        return bits;
    // Lines apart at the end.
    const M noSign = M{} + 0x7FFFFFFF;
    auto magnitude = [&](L x) { return std::bit_cast<L>(std::bit_cast<M>(x) & noSign); };
    const L nx = n0x + n1x, ny = n0y + n1y, nz = n0z + n1z;
    const L length = bz_SqrtLanes((nx * nx + ny * ny) + nz * nz);
    const L mm = bz_Splat(movingMost);
    const L big = fixed.most > mm ? fixed.most : mm;
    const L margin = ((bz_Splat(5e-4f) * big + bz_Splat(1e-5f)) * big) * big + bz_Splat(1e-30f);
    const M apart = (big <= bz_Splat(1e6f)) &
                    (magnitude(atEnd) > bz_Splat(bzCollisionTolerance) * length + margin);
    const uint32_t open = lanes & ~bits & ~static_cast<uint32_t>(bz_LanesHeld4(apart));
    if (open == 0)
        return bits;
    // The closest points of the lines at the end, on both edges (bz_PairEdgesAtTheEnd).
    const float e1x = e0.x + w.x, e1y = e0.y + w.y, e1z = e0.z + w.z;
    const L w0x = bz_Splat(p0.x + v.x) - fixed.qx, w0y = bz_Splat(p0.y + v.y) - fixed.qy,
            w0z = bz_Splat(p0.z + v.z) - fixed.qz;
    const L ex = bz_Splat(e1x), ey = bz_Splat(e1y), ez = bz_Splat(e1z);
    const L ea = bz_Splat((e1x * e1x + e1y * e1y) + e1z * e1z);
    const L eb = (ex * fx + ey * fy) + ez * fz, ec = fixed.ff;
    const L ed = (ex * w0x + ey * w0y) + ez * w0z, eg = (fx * w0x + fy * w0y) + fz * w0z;
    const L den = ea * ec - eb * eb, eac = ea * ec;
    const M lines = magnitude(den) > bz_Splat(1.1920929e-7f) * (eac > one ? eac : one);
    const L s = (eb * eg - ec * ed) / den, r = (ea * eg - eb * ed) / den;
    const M onBoth = lines & (s >= zero) & (s <= one) & (r >= zero) & (r <= one);
    kept->s = s;
    kept->r = r;
    return bits | (open & static_cast<uint32_t>(bz_LanesHeld4(onBoth)));
}

// bz_PairEdgeCrossing of the moving edge against the fixed edge of lane `lane`, a candidate that
// bz_PairEdgeCrossingCandidates left in, going on from what it kept: the crossings in the step
// from the side's coefficients, or the touch at the end from the closest points' parameters.
inline int32_t bz_PairEdgeCrossingOfCandidate(const bzEdgeCandidateLanes &kept, int32_t lane,
                                              const bzV3 &q, const bzV3 &f, const bzV3 &p0,
                                              const bzV3 &v, const bzV3 &e0, const bzV3 &w,
                                              float limit, bzPairTouch *out)
{
    const float c = kept.c[lane];
    if (!((kept.crossing >> lane) & 1u))
    {
        const bzV3 p1 = bz_LanesV3(bz_Lanes(p0) + bz_Lanes(v));
        const bzV3 e1 = bz_LanesV3(bz_Lanes(e0) + bz_Lanes(w));
        return bz_PairEdgeTouchAtTheEnd(q, f, p1, e1, kept.s[lane], kept.r[lane], c, out);
    }
    float times[2];
    const int32_t count = bz_EdgeCrossingTimes(kept.a[lane], kept.b[lane], c, times);
    if (count != 0)
        return bz_PairEdgeCrossingInTheStep(q, f, p0, v, e0, w, limit, c, times, count, out);
    // A side whose sign may change finds no time after all: the end test decides, as there.
    return bz_PairEdgeCrossingInline(q, f, p0, v, e0, w, limit, out);
}
