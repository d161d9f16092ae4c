// The least and greatest dot products of points with the three axes (1, 0, 0), (0, 1, 0) and
// (0, 0, 1) (collision/AxisExtents.h): the plain formula, axis by axis, then one pass over the
// points four float lanes wide. Each lane forms its axis's dot product a.x * n.x + a.y * n.y +
// a.z * n.z with the same products and sums in the same order as the plain one, zeros included,
// so the extents are equal bit for bit (-ffp-contract=off holds for the whole build).
#pragma once

#include "maths/Lanes.h"
#include "maths/Types.h"

#include <cfloat>
#include <cstdint>
#include <cstring>

struct bzAxisExtents
{
    float lo[4], hi[4]; // per axis; the fourth lane is of no axis
};

// pointAt(i) gives point i (a bzV3) for i in [0, count). With no points, lo is FLT_MAX and hi
// -FLT_MAX. The fourth lane's axis is (0, 0, 0).
template <typename PointAt> bzAxisExtents bz_ExtentsAlongAxesPlain(int32_t count, PointAt pointAt)
{
    bzAxisExtents out;
    for (int32_t a = 0; a < 4; a++)
    {
        const float n[3] = {a == 0 ? 1.0f : 0.0f, a == 1 ? 1.0f : 0.0f, a == 2 ? 1.0f : 0.0f};
        float lo = FLT_MAX, hi = -FLT_MAX;
        for (int32_t i = 0; i < count; i++)
        {
            const bzV3 p = pointAt(i);
            const float d = p.x * n[0] + p.y * n[1] + p.z * n[2];
            lo = d < lo ? d : lo;
            hi = d > hi ? d : hi;
        }
        out.lo[a] = lo;
        out.hi[a] = hi;
    }
    return out;
}

// The same in four lanes, one pass over the points.
// pointAt(i) gives point i (a bzV3) for i in [0, count). With no points, lo is FLT_MAX and hi
// -FLT_MAX.
template <typename PointAt> bzAxisExtents bz_ExtentsAlongAxes(int32_t count, PointAt pointAt)
{
    typedef bzLanes Lanes;
    const Lanes nx = {1.0f, 0.0f, 0.0f, 0.0f}, ny = {0.0f, 1.0f, 0.0f, 0.0f},
                nz = {0.0f, 0.0f, 1.0f, 0.0f};
    Lanes lo = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    Lanes hi = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t i = 0; i < count; i++)
    {
        const bzV3 p = pointAt(i);
        const Lanes x = {p.x, p.x, p.x, p.x}, y = {p.y, p.y, p.y, p.y}, z = {p.z, p.z, p.z, p.z};
        const Lanes d = x * nx + y * ny + z * nz;
        lo = d < lo ? d : lo;
        hi = d > hi ? d : hi;
    }
    bzAxisExtents out;
    std::memcpy(out.lo, &lo, sizeof out.lo);
    std::memcpy(out.hi, &hi, sizeof out.hi);
    return out;
}
