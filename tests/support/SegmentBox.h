// The slab test of a segment against an axis-aligned box, as the benchmarks' plain peers use it
// to skip whatever the segment cannot reach.
#pragma once

#include "maths/Types.h"

#include <utility>

// Whether the segment origin + t delta, t in [0, limit], meets the box.
inline bool SegmentMeetsBox(const bzRay &ray, const bzBox &box, float limit = 1.0f)
{
    float t0 = 0.0f, t1 = limit;
    for (int j = 0; j < 3; j++)
    {
        const float o = ray.origin.v[j], d = ray.delta.v[j];
        if (d == 0.0f)
        {
            if (o < box.min.v[j] || o > box.max.v[j])
                return false;
            continue;
        }
        const float inv = 1.0f / d;
        float a = (box.min.v[j] - o) * inv, b = (box.max.v[j] - o) * inv;
        if (a > b)
            std::swap(a, b);
        t0 = a > t0 ? a : t0;
        t1 = b < t1 ? b : t1;
        if (t0 > t1)
            return false;
    }
    return true;
}
