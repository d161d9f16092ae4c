// Lane kernels of the object pair collision's handlers (PairHandlers.h), each beside its plain
// formula. The faces of an aligned box that a point lies beyond: the plain formula,
// bz_PhysColl_BoxFacesBeyondByPlanes, takes the six planes one by one; the lanes below take the
// three axes side by side for a finite point. Tests compare the two.
#pragma once

#include "maths/Lanes.h"
#include "maths/Types.h"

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
