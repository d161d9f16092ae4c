// The segment against an aligned box: the plain formula first, then the lanes.
#include "collision/SegmentKernels.h"

#include "maths/Lanes.h"

// ---- The plain formula. ----

int32_t bz_Segment_AlignedBoxPlain(const bzV3 &start, const bzV3 &end, const bzBox &box,
                                   bzV3 *hitOut, float *tOut)
{
    // Per axis: below the box's min face, else above its max face; that face is the candidate.
    bool below[3], has[3];
    float candidate[3], d[3], t[3];
    bool any = false;
    for (int32_t k = 0; k < 3; k++)
    {
        below[k] = start.v[k] < box.min.v[k];
        has[k] = below[k] || start.v[k] > box.max.v[k];
        any = any || has[k];
        candidate[k] = below[k] ? box.min.v[k] : box.max.v[k];
        d[k] = end.v[k] - start.v[k];
        // Axes without a candidate or without movement take -1.
        t[k] = has[k] && d[k] != 0.0f ? (candidate[k] - start.v[k]) / d[k] : -1.0f;
    }
    if (!any)
    {
        *hitOut = start;
        return -1;
    }
    int32_t axis = t[0] < t[1] ? 1 : 0;
    if (t[axis] < t[2])
        axis = 2;
    const float best = t[axis];
    if (best < 0.0f || best > 1.0f)
        return 0;
    bzV3 hit;
    for (int32_t k = 0; k < 3; k++)
    {
        const float at = start.v[k] + best * d[k];
        if (k != axis && (at < box.min.v[k] || at > box.max.v[k]))
            return 0;
        hit.v[k] = k == axis ? candidate[k] : at;
    }
    *tOut = best;
    *hitOut = hit;
    return axis + 1 + (below[axis] ? 4 : 0);
}

// ---- The lanes. ----

bool bz_Segment_AlignedBoxLanes(const bzV3 &start, const bzV3 &end, const bzBox &box, bzV3 *hitOut,
                                float *tOut, int32_t *result)
{
    // The three axes side by side; the fourth lane starts and ends at 0 in a box from 0 to 0, so
    // it is finite, neither below nor above the box, never outside it and never the axis of the
    // hit.
    const bzLanes s = bz_Lanes(start);
    const bzLanes e = bz_Lanes(end);
    if (!bz_AllLanesHeld(bz_FiniteLanes(s) & bz_FiniteLanes(e)))
        return false;
    const bzLanes lo = bz_Lanes(box.min);
    const bzLanes hi = bz_Lanes(box.max);
    const bzLaneMask below = s < lo;
    const bzLaneMask above = (s > hi) & ~below;
    const bzLaneMask has = below | above;
    if (!bz_AnyLaneHeld(has))
    {
        *hitOut = start;
        *result = -1;
        return true;
    }
    const bzLanes d = e - s;
    const bzLanes candidate = below ? lo : hi;
    const bzLanes none = {-1.0f, -1.0f, -1.0f, -1.0f};
    const bzLanes t = (has & (d != 0.0f)) ? (candidate - s) / d : none;
    int32_t axis = t[0] < t[1] ? 1 : 0;
    if (t[axis] < t[2])
        axis = 2;
    const float best = t[axis];
    *result = 0;
    if (best < 0.0f || best > 1.0f)
        return true;
    const bzLanes at = s + bz_Splat(best) * d;
    bzLaneMask outside = (at < lo) | (at > hi);
    outside[axis] = 0;
    if (bz_AnyLaneHeld(outside))
        return true;
    bzV3 hit = bz_LanesV3(at);
    hit.v[axis] = candidate[axis];
    *tOut = best;
    *hitOut = hit;
    *result = axis + 1 + (below[axis] ? 4 : 0);
    return true;
}
