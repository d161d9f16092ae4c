// The box tests and box arithmetic that the broad phase and the collision code ask of many
// boxes, each plain formula first, then its lanes (maths/Geometry.h and Geometry.cpp call the
// lanes). The two give the same results bit for bit; tests compare them.
#pragma once

#include "maths/Lanes.h"
#include "maths/Types.h"

#include <cmath>
#include <cstdint>

// ---- The plain formulas. ----

// 1 unless separated on some axis (strictly): touching boxes overlap.
inline int32_t bz_Box_OverlapPlain(const bzBox *a, const bzBox *b)
{
    const bool apart = (a->min.x > b->max.x) | (b->min.x > a->max.x) | (a->min.y > b->max.y) |
                       (b->min.y > a->max.y) | (a->min.z > b->max.z) | (b->min.z > a->max.z);
    return apart ? 0 : 1;
}

// The box around both, axis by axis: the lesser low and the greater high, of two equal ones
// (zeros of either sign) the low b's and the high a's; a coordinate that is not a number goes by
// std::fmin and std::fmax (the other one unless both are not numbers, or one signals).
inline void bz_Box_UnionPlain(const bzBox *a, const bzBox *b, bzBox *out)
{
    for (int i = 0; i < 3; i++)
    {
        const float la = a->min.v[i], lb = b->min.v[i], ha = a->max.v[i], hb = b->max.v[i];
        const float lo = std::isnan(la) || std::isnan(lb) ? std::fmin(la, lb) : (la < lb ? la : lb);
        const float hi = std::isnan(ha) || std::isnan(hb) ? std::fmax(ha, hb) : (hb > ha ? hb : ha);
        out->min.v[i] = lo;
        out->max.v[i] = hi;
    }
}

// The box of the eight corners of box under m: from the placed min corner
// ((min.x m0 + min.y m1) + min.z m2) + m3, each row scaled by the box's extent along it goes to
// the max in the coordinates where it is >= 0 and to the min in the others, row after row.
inline void bz_Box_TransformPlain(const bzBox *box, const bzM34 *m, bzBox *out)
{
    const bzBox b = *box;
    bzBox r;
    for (int j = 0; j < 3; j++)
    {
        const float corner =
            ((b.min.x * m->row[0].v[j] + b.min.y * m->row[1].v[j]) + b.min.z * m->row[2].v[j]) +
            m->row[3].v[j];
        float lo = corner, hi = corner;
        for (int i = 0; i < 3; i++)
        {
            const float v = (b.max.v[i] - b.min.v[i]) * m->row[i].v[j];
            if (v >= 0.0f)
                hi = hi + v;
            else
                lo = lo + v;
        }
        r.min.v[j] = lo;
        r.max.v[j] = hi;
    }
    *out = r;
}

// ---- The lanes. ----

inline int32_t bz_Box_OverlapLanes(const bzBox *a, const bzBox *b)
{
#if defined(__SSE__)
    // One box's min x, y, z against the other's max x, y, z, three lanes at a time (the fourth
    // lane is left out).
    auto beyond = [](const bzBox *p, const bzBox *q)
    {
        const __m128 low = _mm_loadu_ps(&p->min.x);  // min x, y, z, max x
        const __m128 high = _mm_loadu_ps(&q->min.z); // min z, max x, y, z
        return _mm_cmpgt_ps(low, _mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 2, 1)));
    };
    return (_mm_movemask_ps(_mm_or_ps(beyond(a, b), beyond(b, a))) & 7) ? 0 : 1;
#else
    return bz_Box_OverlapPlain(a, b);
#endif
}

inline void bz_Box_UnionLanes(const bzBox *a, const bzBox *b, bzBox *out)
{
#if defined(__SSE__)
    // Both boxes as two overlapping loads each: min x, y, z, max x and min z, max x, y, z. With
    // no coordinate that is not a number, each low is the lesser and each high the greater, and of
    // two equal ones the low is b's and the high a's (minps and maxps give their second operand).
    const __m128 a0 = _mm_loadu_ps(&a->min.x), a1 = _mm_loadu_ps(&a->min.z);
    const __m128 b0 = _mm_loadu_ps(&b->min.x), b1 = _mm_loadu_ps(&b->min.z);
    const __m128 unordered = _mm_or_ps(_mm_cmpunord_ps(a0, b0), _mm_cmpunord_ps(a1, b1));
    if (_mm_movemask_ps(unordered) == 0)
    {
        const __m128 lo = _mm_min_ps(a0, b0), hi = _mm_max_ps(b1, a1);
        // min x, y, z and max x in one store, then max y, z.
        const __m128 t = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(1, 1, 2, 2));
        _mm_storeu_ps(&out->min.x, _mm_shuffle_ps(lo, t, _MM_SHUFFLE(2, 0, 1, 0)));
        _mm_storel_pi(reinterpret_cast<__m64 *>(&out->max.y), _mm_movehl_ps(hi, hi));
        return;
    }
#endif
    bz_Box_UnionPlain(a, b, out);
}

// The three coordinates side by side in four lanes; each lane makes the sums a coordinate would.
inline void bz_Box_TransformLanes(const bzBox *box, const bzM34 *m, bzBox *out)
{
    const bzBox b = *box;
    bzLanes rows[4];
    for (int i = 0; i < 4; i++)
        rows[i] = bzLanes{m->row[i].x, m->row[i].y, m->row[i].z, 0.0f};
    const bzLanes corner = ((b.min.x * rows[0] + b.min.y * rows[1]) + b.min.z * rows[2]) + rows[3];
    bzLanes lo = corner, hi = corner;
    for (int i = 0; i < 3; i++)
    {
        const bzLanes v = (b.max.v[i] - b.min.v[i]) * rows[i];
        const bzLaneMask up = v >= 0.0f;
        hi = up ? hi + v : hi;
        lo = up ? lo : lo + v;
    }
    *out = bzBox{{{{lo[0], lo[1], lo[2]}}}, {{{hi[0], hi[1], hi[2]}}}};
}
