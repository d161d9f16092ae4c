// A point pushed onto a hull's surface: the nearest point of the hull among the projections of
// the point onto the planes near it, taken one, two and three at a time.
#include "collision/CollisionTolerance.h"
#include "collision/PairMaths.h"
#include "collision/SegmentQueries.h"

#include <cfloat>
#include <cmath>

using namespace bzPairMaths;

namespace
{
// The planes a point was put onto: one for a face, two for an edge line, three for a corner.
struct PlaneSet
{
    int32_t index[3];
    int32_t count;
};

struct PushSearch
{
    const bzHull *hull;
    bzV3 point;
    float slack;
    float bestSq = FLT_MAX;
    bzV3 best{};
    PlaneSet bestPlanes{};
    bool found = false;

    // A candidate counts when it lies on or inside every plane (within the slack).
    void Consider(const bzV3 &q, const PlaneSet &onto)
    {
        if (!(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)))
            return;
        for (int32_t i = 0; i < hull->faceCount; i++)
        {
            const bzPlane &plane = hull->planes[i];
            if (!(Dot(plane.n, q) - plane.d <= slack))
                return;
        }
        const float distanceSq = LengthSq(Sub(q, point));
        if (distanceSq < bestSq)
        {
            bestSq = distanceSq;
            best = q;
            bestPlanes = onto;
            found = true;
        }
    }
};

// The sum of the outward normals of the faces the pushed point q lies on: the planes it was put
// onto, and any other plane it lies on within the slack (a projection onto one face that lands
// on an edge). On one face that is its unit normal; on an edge or a corner the sum is longer and
// is not made unit: its length tells how many faces meet there, and a caller that wants a
// direction makes it unit itself (nothing in the engine takes it as a contact normal). The
// planes put onto are counted without the height test, which rounding in the projection of a
// point far from the origin could fail.
bzV3 SummedNormalAt(const bzHull *hull, const bzV3 &q, float slack, const PlaneSet &onto)
{
    bzV3 sum = V(0, 0, 0);
    for (int32_t i = 0; i < hull->faceCount; i++)
    {
        const bzPlane &plane = hull->planes[i];
        bool on = std::fabs(Dot(plane.n, q) - plane.d) <= slack;
        for (int32_t k = 0; k < onto.count; k++)
            on = on || onto.index[k] == i;
        if (on)
            sum = Add(sum, plane.n);
    }
    return sum;
}

int32_t NoProgress(bzV3 *pushOut, bzV3 *normalOut)
{
    *pushOut = V(0, 0, 0);
    *normalOut = V(1, 0, 0);
    return BZ_PUSH_NO_PROGRESS;
}
} // namespace

int32_t bz_Point_HullPush(const bzV3 *point, const bzHull *hull, float margin, bzV3 *pushOut,
                          bzV3 *normalOut)
{
    const int32_t faces = hull->faceCount;
    const bzV3 p = *point;
    if (faces <= 0 || faces > BZ_SEGMENT_HULL_MAX_FACES || !std::isfinite(margin) ||
        !(margin >= 0.0f) || !(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)))
        return 0;
    const float slack = bzCollisionTolerance * 0.01f;
    int32_t near[BZ_PUSH_MAX_NEAR_PLANES];
    float height[BZ_PUSH_MAX_NEAR_PLANES];
    int32_t nearCount = 0;
    bool tooMany = false, outside = false;
    int32_t nearest = -1;
    float nearestHeight = -FLT_MAX;
    for (int32_t i = 0; i < faces; i++)
    {
        const bzPlane &plane = hull->planes[i];
        const float e = Dot(plane.n, p) - plane.d;
        if (!(e <= margin))
            return 0; // outside by more than the margin (or a plane not finite)
        outside = outside || e > slack;
        if (e > nearestHeight)
        {
            nearestHeight = e;
            nearest = i;
        }
        // Only planes within the margin can hold the nearest point of a push that short.
        if (e >= -margin)
        {
            if (nearCount == BZ_PUSH_MAX_NEAR_PLANES)
                tooMany = true;
            else
            {
                near[nearCount] = i;
                height[nearCount++] = e;
            }
        }
    }
    if (!outside)
    {
        const float depth = nearestHeight < 0.0f ? -nearestHeight : 0.0f;
        if (depth > margin)
            return 0;
        *pushOut = Scale(hull->planes[nearest].n, depth);
        // Pushed out through its nearest plane, the point lies on it, and on any other plane
        // as near: a point on an edge or a corner gets the summed normal as from outside.
        *normalOut = SummedNormalAt(hull, AddScaled(p, hull->planes[nearest].n, depth), slack,
                                    {{nearest, 0, 0}, 1});
        return 1;
    }
    if (tooMany)
        return NoProgress(pushOut, normalOut);

    PushSearch search{hull, p, slack};
    const float edgeSq = slack * slack;
    for (int32_t a = 0; a < nearCount; a++)
    {
        const bzPlane &pa = hull->planes[near[a]];
        search.Consider(AddScaled(p, pa.n, -height[a]), {{near[a], 0, 0}, 1}); // the face
        for (int32_t b = a + 1; b < nearCount; b++)
        {
            const bzPlane &pb = hull->planes[near[b]];
            const bzV3 line = Cross(pa.n, pb.n);
            const float lineSq = LengthSq(line);
            // The search pairs every plane within the margin of the point, on either side, not
            // only the planes it lies outside of: the two faces of a slab thinner than the
            // margin, or one face given twice, come up here as parallel planes. They make no
            // edge, but a push through either face or through the other planes still stands, so
            // the pair is passed over; ending the search with no contact here would refuse every
            // push near such a slab.
            if (!(lineSq >= edgeSq))
                continue;
            // q = p - s na - u nb on both planes.
            const float c = Dot(pa.n, pb.n);
            const float s = (height[a] - c * height[b]) / lineSq;
            const float u = (height[b] - c * height[a]) / lineSq;
            search.Consider(AddScaled(AddScaled(p, pa.n, -s), pb.n, -u),
                            {{near[a], near[b], 0}, 2});
            for (int32_t k = b + 1; k < nearCount; k++)
            {
                const bzPlane &pk = hull->planes[near[k]];
                const float det = Dot(pk.n, line);
                if (!(std::fabs(det) >= slack))
                    continue; // no single corner
                const bzV3 corner =
                    Scale(Add(Add(Scale(Cross(pb.n, pk.n), pa.d), Scale(Cross(pk.n, pa.n), pb.d)),
                              Scale(line, pk.d)),
                          1.0f / det);
                search.Consider(corner, {{near[a], near[b], near[k]}, 3});
            }
        }
    }
    if (!search.found)
        return NoProgress(pushOut, normalOut);
    if (search.bestSq > margin * margin)
        return 0;
    *pushOut = Sub(search.best, p);
    *normalOut = SummedNormalAt(hull, search.best, slack, search.bestPlanes);
    return 1;
}
