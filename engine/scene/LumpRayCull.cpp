// The skinned-lump ray culling, apart from the plain test it speeds up.
#include "scene/LumpRayCull.h"

#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/ModelGeometry.h"
#include "scene/RayOptions.h"

#include <cmath>

namespace
{
int32_t gSkinnedCulling = 1;

// Children visited nearest first at most (more go through the plain walk).
constexpr int32_t kMaxOrdered = 64;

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

struct Ordered
{
    float entry;
    int32_t index; // in list order
    bzLump *child;
    bzM34 matrix; // the child's model space to the root's
};
} // namespace

int32_t bz_Lump_SetSkinnedRayCulling(int32_t on)
{
    const int32_t previous = gSkinnedCulling;
    gSkinnedCulling = on ? 1 : 0;
    return previous;
}

bool bz_Lump_SkinnedRayOutOfReach(bzLump *lump, const bzRay *ray, float bestT)
{
    bzBox box;
    if (!gSkinnedCulling || bz_Scene_CalcPosedVertexBounds(lump, &box) < 0)
        return false;
    return !SegmentMeetsBox(ray, &box, bestT);
}

int32_t bz_Lump_RayChildrenNearestFirst(bzLump *lump, const bzRay *ray, const bzRayOptions *options,
                                        float *bestT, const bzM34 *accumulated, bzM34 *toRoot,
                                        bzM34 *fromRoot, bzLump **hitLump)
{
    const uint32_t flags = options ? options->flags : 0;
    if (!gSkinnedCulling || !lump->firstChild || (flags & (BZ_RAY_FIRST_HIT | BZ_RAY_BOX_ONLY)) ||
        bz_Lump_GetFaceFilter())
        return -1;
    Ordered ordered[kMaxOrdered];
    int32_t count = 0, index = 0;
    for (bzLump *child = lump->firstChild; child; child = child->next, ++index)
    {
        if (child->firstChild || count == kMaxOrdered)
            return -1;
        // A child the walk does not test (inactive or hidden) gives no hit.
        if (!(child->flags & BZ_LUMP_ACTIVE) || (child->flags & BZ_LUMP_HIDDEN))
            continue;
        if ((child->flags & BZ_LUMP_OCTREE) || child->type != BZ_LUMP_TYPE_SKINNED_MODEL ||
            !bz_Lump_GetModel(child) || !bz_Scene_IsPosed(child))
            return -1;
        Ordered &o = ordered[count];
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
        if (!SegmentEntry(&local, &box, *bestT, &o.entry))
            continue;
        o.index = index;
        o.child = child;
        count++;
    }
    // Nearest box first; equal entries in list order (insertion sort: a few dozen at most).
    for (int32_t i = 1; i < count; ++i)
        for (int32_t j = i; j > 0 && (ordered[j].entry < ordered[j - 1].entry ||
                                      (ordered[j].entry == ordered[j - 1].entry &&
                                       ordered[j].index < ordered[j - 1].index));
             --j)
        {
            const Ordered swap = ordered[j];
            ordered[j] = ordered[j - 1];
            ordered[j - 1] = swap;
        }
    int32_t hit = 0, bestIndex = -1;
    for (int32_t i = 0; i < count; ++i)
    {
        const Ordered &o = ordered[i];
        if (o.entry > *bestT)
            break;
        float best = *bestT;
        if (hit && o.index < bestIndex)
            best = std::nextafter(best, INFINITY);
        if (bz_Lump_RayIntersectTree(o.child, ray, options, &best, &o.matrix, toRoot, fromRoot,
                                     hitLump))
        {
            *bestT = best;
            bestIndex = o.index;
            hit = 1;
        }
    }
    return hit;
}
