// Lane kernels of the object pair collision's handlers (PairHandlers.h), each beside its plain
// formula; tests compare the two.
#pragma once

#include "maths/Lanes.h"
#include "maths/Types.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

// The faces (+x, +y, +z, -x, -y, -z as bits 0 to 5) of the box that the point lies beyond by
// more than margin, one plane at a time: the dot product of the face's outward unit normal with
// the point, less the plane's distance (max along +axis, -min along -axis), above margin.
uint32_t bz_PhysColl_BoxFacesBeyondByPlanes(const bzBox &box, const bzV3 &point, float margin);

// The same for a point with every coordinate finite (the other terms of each dot product are
// then zeros, which leave the coordinate's value); false for any other point, whose faces are
// left unwritten.
inline bool bz_PhysColl_BoxFacesBeyondLanes(const bzBox &box, const bzV3 &point, float margin,
                                            uint32_t *faces)
{
    const bzLanes p = bz_Lanes(point), d = p - p;
    if (!(d[0] == 0.0f && d[1] == 0.0f && d[2] == 0.0f))
        return false;
    const bzLanes m = bz_Splat(margin);
    *faces = static_cast<uint32_t>(bz_LanesHeld(p - bz_Lanes(box.max) > m) |
                                   (bz_LanesHeld(-p - -bz_Lanes(box.min) > m) << 3));
    return true;
}

// Where a point's start lies against an aligned box (null: no box, every point inside): 1, plus
// 2 when every coordinate is finite, plus 4 when no coordinate lies beyond a side of the box (a
// coordinate that is not a number is beyond none).
inline uint32_t bz_PhysColl_PointWherePlain(const bzBox *box, const bzV3 &p)
{
    bool finite = true, inside = true;
    for (int32_t k = 0; k < 3; k++)
    {
        finite = finite && std::fabs(p.v[k]) <= FLT_MAX;
        inside = inside && !(box && (p.v[k] < box->min.v[k] || p.v[k] > box->max.v[k]));
    }
    return 1u | (finite ? 2u : 0u) | (inside ? 4u : 0u);
}

// The same with the three axes side by side: the box's sides set up once for many points. The
// fourth lane never lies outside and is always finite.
struct bzPhysCollBoxSides
{
    explicit bzPhysCollBoxSides(const bzBox *box)
    {
        const float far = INFINITY;
        lo = bzLanes{-far, -far, -far, -far};
        hi = bzLanes{far, far, far, far};
        if (box)
        {
            lo = bzLanes{box->min.x, box->min.y, box->min.z, -far};
            hi = bzLanes{box->max.x, box->max.y, box->max.z, far};
        }
    }

    uint32_t Where(const bzV3 &p) const
    {
        const bzLanes l = {p.x, p.y, p.z, 0.0f};
        const bzLanes most = bz_Splat(FLT_MAX);
        // |p| <= FLT_MAX fails for a NaN as for an infinity; a NaN is never beyond a side.
        const bool finite = bz_AllLanesHeld((l <= most) & (l >= -most));
        const bool inside = !bz_AnyLaneHeld((l < lo) | (l > hi));
        return 1u | (finite ? 2u : 0u) | (inside ? 4u : 0u);
    }

    bzLanes lo, hi;
};
