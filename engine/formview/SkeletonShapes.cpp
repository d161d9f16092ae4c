#include "formview/SkeletonShapes.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Error.h"
#include "formview/FormLumps.h"
#include "maths/Vector.h"
#include "models/SkeletonDebug.h"

#include <cmath>

namespace
{
bool FiniteV3(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bzV3 V3(float x, float y, float z)
{
    bzV3 v{};
    bz_V3_Set(&v, x, y, z);
    return v;
}

bzLump *Refuse()
{
    bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    return nullptr;
}

// The lump of a made shape; the shape is released either way.
bzLump *LumpOf(bzShape *shape)
{
    bzLump *lump = bz_Lump_CreateFromForm(shape);
    bz_Shape_Free(shape);
    return lump;
}

bzLump *TicTacLump(const bzV3 *points, float radius)
{
    if (points[0].x == points[1].x && points[0].y == points[1].y && points[0].z == points[1].z)
        return Refuse();
    bzShape *shape = bz_Shape_Create(nullptr, BZ_SHAPE_TIC_TAC, 0, 0, 0);
    if (!shape)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bzTicTacShape *capsule = bz_Shape_AsTicTac(shape);
    capsule->radius = radius;
    capsule->segmentStart = points[0];
    capsule->segmentEnd = points[1];
    bz_Shape_Prepare(shape);
    return LumpOf(shape);
}

// The rounded hull of the points as a lump, or null when preparation finds no solid hull.
bzLump *TryRoundedHull(const bzV3 *points, int32_t count, float radius)
{
    bzShape *shape =
        bz_Shape_Create(nullptr, BZ_SHAPE_ROUNDED_POLYHEDRON, static_cast<uint32_t>(count), 0, 0);
    if (!shape)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bzPolyhedronShape *poly = bz_Shape_AsPolyhedron(shape);
    for (int32_t i = 0; i < count; i++)
        poly->hull.vertices[i] = points[i];
    poly->roundingRadius = radius;
    // Preparation builds the hull; points that coincide or lie on one line give none, and
    // points in one plane a flat polygon (as many edges as vertices, where a solid has more),
    // whose sides have no loop for the hull model.
    if (bz_Shape_Prepare(shape) != 0 || poly->hull.faceCount == 0 ||
        poly->hull.edgeCount <= poly->hull.vertexCount)
    {
        bz_Shape_Free(shape);
        return Refuse();
    }
    return LumpOf(shape);
}

// The unit normal of the plane through the points, from the first point, the point farthest
// from it and the point farthest off their line; false when the points lie on one line.
bool PlaneNormal(const bzV3 *points, int32_t count, bzV3 *normal)
{
    const bzV3 a = points[0];
    int32_t farthest = 0;
    float farSq = 0.0f;
    for (int32_t i = 1; i < count; i++)
    {
        const bzV3 d = V3(points[i].x - a.x, points[i].y - a.y, points[i].z - a.z);
        const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
        if (sq > farSq)
            farSq = sq, farthest = i;
    }
    const bzV3 ab =
        V3(points[farthest].x - a.x, points[farthest].y - a.y, points[farthest].z - a.z);
    bzV3 best{};
    float bestSq = 0.0f;
    for (int32_t i = 1; i < count; i++)
    {
        const bzV3 ac = V3(points[i].x - a.x, points[i].y - a.y, points[i].z - a.z);
        const bzV3 n =
            V3(ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x);
        const float sq = n.x * n.x + n.y * n.y + n.z * n.z;
        if (sq > bestSq)
            bestSq = sq, best = n;
    }
    if (!(bestSq > 0.0f))
        return false;
    const float inv = 1.0f / std::sqrt(bestSq);
    *normal = V3(best.x * inv, best.y * inv, best.z * inv);
    return true;
}

bzLump *RoundedHullLump(const bzV3 *points, int32_t count, float radius)
{
    bzLump *lump = TryRoundedHull(points, count, radius);
    if (lump || bzgLastError == BZ_ERROR_NO_MEMORY)
        return lump;
    // Points in one plane have no solid hull, yet every bone with three points (two children
    // and its own origin) is such a set, and more than two points are to be shown as a rounded
    // hull. The flat set is thickened: a copy shifted a little each way along the plane's
    // normal gives a thin solid with the same outline, which the rounding then covers. The
    // shift is a small part of the radius, kept above the distance at which the hull builder
    // merges points (1e-3) so the two layers stay apart.
    bzV3 n{};
    if (!PlaneNormal(points, count, &n))
        return Refuse();
    const float shift = std::fmax(0.05f * radius, 2e-3f);
    bzV3 thick[BZ_SHAPE_MAX_VERTICES];
    int32_t thickCount = 0;
    if (2 * count <= BZ_SHAPE_MAX_VERTICES)
    {
        for (int32_t i = 0; i < count; i++)
        {
            thick[thickCount++] =
                V3(points[i].x + n.x * shift, points[i].y + n.y * shift, points[i].z + n.z * shift);
            thick[thickCount++] =
                V3(points[i].x - n.x * shift, points[i].y - n.y * shift, points[i].z - n.z * shift);
        }
    }
    else
    {
        // Too many points to double: each point is shifted one way, alternately up and down,
        // which keeps the count and still gives a solid within the shift of every point.
        for (int32_t i = 0; i < count; i++)
        {
            const float s = (i % 2 == 0) ? shift : -shift;
            thick[thickCount++] =
                V3(points[i].x + n.x * s, points[i].y + n.y * s, points[i].z + n.z * s);
        }
    }
    return TryRoundedHull(thick, thickCount, radius);
}
} // namespace

bzLump *bz_FormView_CreateSkeletonShapeLump(int32_t kind, const bzV3 *points, int32_t count,
                                            float radius)
{
    const bool tictac = kind == BZ_SKELETON_SHAPE_TICTAC;
    const bool rounded = kind == BZ_SKELETON_SHAPE_ROUNDED_POLYHEDRON;
    if (!(tictac && count == 2) && !(rounded && count >= 3 && count <= BZ_SHAPE_MAX_VERTICES))
        return Refuse();
    if (!points || !std::isfinite(radius) || radius < 0.0f)
        return Refuse();
    for (int32_t i = 0; i < count; i++)
        if (!FiniteV3(points[i]))
            return Refuse();
    return tictac ? TicTacLump(points, radius) : RoundedHullLump(points, count, radius);
}

void bz_FormView_InstallSkeletonShapes()
{
    const bzSkeletonShapeServices services = {bz_FormView_CreateSkeletonShapeLump};
    bz_Skeleton_SetShapeServices(&services);
}
