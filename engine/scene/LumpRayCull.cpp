// The skinned-lump ray culling, apart from the plain test it speeds up.
#include "scene/LumpRayCull.h"

#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/ModelGeometry.h"
#include "scene/RayOptions.h"

#include <algorithm>
#include <cmath>

namespace
{

// Whether origin + t delta meets the box for some t in [0, limit], and the first such t. A NaN
// anywhere makes it meet at 0, so that nothing is passed over on a doubtful answer.
bool SegmentEntry(const bzRay *ray, const bzBox *box, float limit, float *entry)
{
    float t0 = 0.0f, t1 = limit;
    for (int j = 0; j < 3; j++)
    {
        const float o = ray->origin.v[j], d = ray->delta.v[j];
        const float lo = box->min.v[j], hi = box->max.v[j];
        if (d == 0.0f)
        {
            if (o < lo || o > hi)
                return false;
            continue;
        }
        float a = (lo - o) / d, b = (hi - o) / d;
        if (a > b)
        {
            const float swap = a;
            a = b;
            b = swap;
        }
        if (a > t0)
            t0 = a;
        if (b < t1)
            t1 = b;
        if (t0 > t1)
            return false;
    }
    *entry = t0 == t0 ? t0 : 0.0f;
    return true;
}

bool SegmentMeetsBox(const bzRay *ray, const bzBox *box, float limit)
{
    float entry;
    return SegmentEntry(ray, box, limit, &entry);
}

// A child met by the ray: the sort key, and where its lump and matrix are kept.
struct OrderKey
{
    float entry;
    int32_t index; // in list order
    int32_t slot;
};

struct OrderedChild
{
    bzLump *child;
    bzM34 matrix; // the child's model space to the root's
};

// The module's state: the switch, the buffers of the children visited nearest first (one
// lump's children at a time: the children ordered are leaves, so no ordering nests) and the
// vertex codes of one mesh (no query starts inside another).
struct CullState
{
    int32_t skinnedCulling = 1;
    OrderKey keys[BZ_LUMP_RAY_MAX_ORDERED];
    OrderedChild children[BZ_LUMP_RAY_MAX_ORDERED];
    // The face pre-test's vertex codes of the mesh being tested.
    uint8_t codes[BZ_LUMP_RAY_MAX_CODED];
};
CullState gCull;

// The widening for rounding of a coordinate of this size.
float Slack(float a, float b)
{
    return 1e-5f * (std::fabs(a) + std::fabs(b)) + 1e-30f;
}
} // namespace

int32_t bz_Lump_SetSkinnedRayCulling(int32_t on)
{
    const int32_t previous = gCull.skinnedCulling;
    gCull.skinnedCulling = on ? 1 : 0;
    return previous;
}

void bz_Lump_RaySpanPrepare(bzLumpRaySpan *span, const bzRay *ray, float bestT,
                            const bzV3 *positions, uint32_t vertexCount, const bzBox *bounds)
{
    span->codes = nullptr;
    if (!gCull.skinnedCulling || !positions || vertexCount == 0 ||
        vertexCount > BZ_LUMP_RAY_MAX_CODED)
        return;
    // The box of the mesh (plain comparisons: a coordinate not a number is left out; such a
    // vertex gets no bits below, and a face with one is never hit anyway).
    bzV3 low = bounds ? bounds->min : positions[0], high = bounds ? bounds->max : positions[0];
    for (uint32_t i = bounds ? vertexCount : 1; i < vertexCount; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const float c = positions[i].v[j];
            low.v[j] = c < low.v[j] ? c : low.v[j];
            high.v[j] = c > high.v[j] ? c : high.v[j];
        }
    // No face is wider than the mesh: a thousandth of the mesh's extents covers the weights'
    // tolerance (a ten-thousandth) and their rounding on any face.
    const float widen = 1e-3f * ((high.x - low.x) + (high.y - low.y) + (high.z - low.z)) + 1e-30f;
    bzV3 end;
    bz_V3_AddScaledInto(&ray->origin, &ray->delta, bestT, &end);
    for (int j = 0; j < 3; ++j)
    {
        const float o = ray->origin.v[j];
        const float e = ray->delta.v[j] == 0.0f ? o : end.v[j];
        // An end beyond the floats (a ray) leaves that side open.
        const float margin =
            widen + 2.0f * Slack(o, std::isfinite(e) ? e : o) + 2.0f * Slack(low.v[j], high.v[j]);
        span->lo.v[j] = (o < e ? o : e) - margin;
        span->hi.v[j] = (o < e ? e : o) + margin;
        // Not a number anywhere (or infinite extents): no pre-test.
        if (!(span->lo.v[j] <= span->hi.v[j]) || margin != margin || !std::isfinite(margin))
            return;
    }
    // The bounds in locals: the codes' stores may alias anything.
    const float lx = span->lo.x, hx = span->hi.x, ly = span->lo.y, hy = span->hi.y;
    const float lz = span->lo.z, hz = span->hi.z;
    uint8_t *codes = gCull.codes;
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        const float x = positions[i].x, y = positions[i].y, z = positions[i].z;
        codes[i] =
            static_cast<uint8_t>((x < lx ? 1u : 0u) | (x > hx ? 2u : 0u) | (y < ly ? 4u : 0u) |
                                 (y > hy ? 8u : 0u) | (z < lz ? 16u : 0u) | (z > hz ? 32u : 0u));
    }
    span->codes = codes;
}

bool bz_Lump_SkinnedRayOutOfReach(bzLump *lump, const bzRay *ray, float bestT)
{
    bzBox box;
    if (!gCull.skinnedCulling || bz_Scene_CalcPosedVertexBounds(lump, &box) < 0)
        return false;
    return !SegmentMeetsBox(ray, &box, bestT);
}

int32_t bz_Lump_RayChildrenNearestFirst(bzLump *lump, const bzRay *ray, const bzRayOptions *options,
                                        float *bestT, const bzM34 *accumulated, bzM34 *toRoot,
                                        bzM34 *fromRoot, bzLump **hitLump)
{
    const uint32_t flags = options ? options->flags : 0;
    if (!gCull.skinnedCulling || !lump->firstChild ||
        (flags & (BZ_RAY_FIRST_HIT | BZ_RAY_BOX_ONLY)) || bz_Lump_GetFaceFilter())
        return -1;
    OrderKey *keys = gCull.keys;
    OrderedChild *kept = gCull.children;
    int32_t count = 0, index = 0;
    for (bzLump *child = lump->firstChild; child; child = child->next, ++index)
    {
        if (child->firstChild || count == BZ_LUMP_RAY_MAX_ORDERED)
            return -1;
        // A child the walk does not test (inactive or hidden) gives no hit.
        if (!(child->flags & BZ_LUMP_ACTIVE) || (child->flags & BZ_LUMP_HIDDEN))
            continue;
        if ((child->flags & BZ_LUMP_OCTREE) || child->type != BZ_LUMP_TYPE_SKINNED_MODEL ||
            !bz_Lump_GetModel(child) || !bz_Scene_IsPosed(child))
            return -1;
        OrderedChild &o = kept[count];
        if (child->flags & BZ_LUMP_WORLD)
            bz_Lump_GetRelativeMatrix(&o.matrix, child, lump);
        else
            o.matrix = *bz_Lump_GetMatrix(child);
        if (accumulated)
            bz_M34_PostMul(&o.matrix, accumulated);
        const float det = bz_M33_DeterminantPlain(&o.matrix);
        bzBox box;
        if (!(det > BZ_EPSILON || det < -BZ_EPSILON) ||
            bz_Scene_CalcPosedVertexBounds(child, &box) < 0)
            return -1;
        bzM34 inverse;
        bzRay local;
        bz_InverseM34Into(&o.matrix, &inverse);
        bz_Ray_Transform(&inverse, ray, &local);
        float entry;
        if (!SegmentEntry(&local, &box, *bestT, &entry))
            continue;
        o.child = child;
        keys[count] = {entry, index, count};
        count++;
    }
    // Nearest box first; equal entries in list order (the keys are all different).
    std::sort(keys, keys + count,
              [](const OrderKey &a, const OrderKey &b)
              { return a.entry < b.entry || (a.entry == b.entry && a.index < b.index); });
    int32_t hit = 0, bestIndex = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        const OrderKey &key = keys[i];
        if (key.entry > *bestT)
            break;
        const OrderedChild &o = kept[key.slot];
        float best = *bestT;
        if (hit && key.index < bestIndex)
            best = std::nextafter(best, INFINITY);
        if (bz_Lump_RayIntersectTree(o.child, ray, options, &best, &o.matrix, toRoot, fromRoot,
                                     hitLump))
        {
            *bestT = best;
            bestIndex = key.index;
            hit = 1;
        }
    }
    return hit;
}
