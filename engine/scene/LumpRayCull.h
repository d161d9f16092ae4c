// The speed path of the ray queries over skinned lumps (a crowd of characters under one lump):
// a posed lump whose posed vertex bounds the ray does not meet before its best distance cannot
// be hit, and is passed over without posing it or testing its faces; and the skinned children
// of a lump are visited nearest box first, so that the nearest character's hit leaves the
// others out of reach. The plain walk stays the reference: with the switch off
// (bz_Lump_SetSkinnedRayCulling) every posed lump is tested face by face in list order, and the
// hits are the same either way (see bz_Lump_RayChildrenNearestFirst for ties). The same switch
// turns on the face pre-test of the face loop (bz_Lump_FaceOutOfSpan): a face whose vertices
// all lie beyond one side of the box the ray covers up to the best distance is passed over
// before its plane is made.
#pragma once

#include "maths/Types.h"
#include "maths/Vector.h"

#include <cstdint>

struct bzLump;
struct bzRayOptions;

// The most children of one lump visited nearest first.
constexpr int32_t BZ_LUMP_RAY_MAX_ORDERED = 1024;

// Whether the switch is on and the lump's posed vertex bounds (bz_Scene_CalcPosedVertexBounds)
// show that the ray, in the lump's model space, cannot meet any of its faces at a distance below
// bestT. False whenever there are no bounds.
bool bz_Lump_SkinnedRayOutOfReach(bzLump *lump, const bzRay *ray, float bestT);

// The face pre-test of one mesh and one ray: every vertex is classified once against the box
// the ray covers from its origin up to the best distance, widened by a thousandth of the
// mesh's extents (more than the face test's tolerance moves a hit off any of its faces) and
// for rounding: one bit for each side of each axis the vertex lies beyond. codes is null when
// the switch is off, the box is not a number or the mesh has more vertices than the buffer
// (BZ_LUMP_RAY_MAX_CODED); the codes live in a buffer of the module until the next mesh.
// bounds, when given, is a box that holds every vertex (else the vertices' box is made).
struct bzLumpRaySpan
{
    bzV3 lo, hi;
    const uint8_t *codes;
};
constexpr uint32_t BZ_LUMP_RAY_MAX_CODED = 65536;
void bz_Lump_RaySpanPrepare(bzLumpRaySpan *span, const bzRay *ray, float bestT,
                            const bzV3 *positions, uint32_t vertexCount, const bzBox *bounds);
// Of a face whose three vertices lie beyond the same side of one axis only (side, one bit of
// the codes): whether that axis is one the face test projects the hit point onto, not the axis
// of the largest component of the face's normal, where the hit point is not checked against
// the face. The normal is made as the face's plane is made ((p2 - p1) x (p0 - p1)).
// (Inline: it runs for many of a mesh's faces.)
inline bool bz_Lump_FaceApartOnProjectedAxis(uint32_t side, const bzV3 *p0, const bzV3 *p1,
                                             const bzV3 *p2)
{
    const int axis = side & 3u ? 0 : (side & 12u ? 1 : 2);
    bzV3 ab, cb, n;
    bz_V3_SubInto(p2, p1, &ab);
    bz_V3_SubInto(p0, p1, &cb);
    bz_V3_CrossInto(&ab, &cb, &n);
    const float lengthSq = bz_V3_LengthSq(&n);
    if (lengthSq != lengthSq)
        return false;
    // A face too small for a normal has the normal (1, 0, 0).
    if (lengthSq <= BZ_SQ_EPSILON)
        return axis != 0;
    const float x = n.x < 0 ? -n.x : n.x, y = n.y < 0 ? -n.y : n.y, z = n.z < 0 ? -n.z : n.z;
    const float largest = x < y ? (y < z ? z : y) : (x < z ? z : x);
    const float own = axis == 0 ? x : (axis == 1 ? y : z);
    return own < 0.99f * largest;
}
// Whether the face (vertex indices in the order the face test reads them) certainly cannot be
// hit within the span: its three vertices lie beyond the same side of two axes, or of one axis
// the face test projects onto. False when in doubt: the face is then tested in full.
inline bool bz_Lump_FaceOutOfSpan(const bzLumpRaySpan *span, const uint32_t v[3],
                                  const bzV3 *positions)
{
    if (!span->codes)
        return false;
    const uint32_t side = span->codes[v[0]] & span->codes[v[1]] & span->codes[v[2]];
    if (!side)
        return false;
    // At most one side of an axis: two bits are two axes, one of them projected onto.
    if (side & (side - 1))
        return true;
    return bz_Lump_FaceApartOnProjectedAxis(side, &positions[v[0]], &positions[v[1]],
                                            &positions[v[2]]);
}

// The children of the lump in the core's walk (bz_Lump_RayIntersectTree, step 7), nearest box
// first, when the switch is on, the options ask for the nearest hit (no first-hit or box-only
// test), no face filter is installed and every child is a posed skinned lump with no children,
// octree or other content and with posed vertex bounds; -1 otherwise (the caller walks the
// children in list order). The walk keeps the nearest hit and, of hits at an equal distance,
// the one first in list order: a child before the current best one in list order is tested
// with the best distance nudged up by one step so that an equal distance still replaces it, so
// the hit, its lump, face, weights and matrices are those of the walk in list order. Up to
// BZ_LUMP_RAY_MAX_ORDERED children are ordered from a buffer kept with the module (a sort of
// n log n; nothing taken from the heap); a lump with more is walked in list order. 1 when a
// child gave a hit, else 0.
int32_t bz_Lump_RayChildrenNearestFirst(bzLump *lump, const bzRay *ray, const bzRayOptions *options,
                                        float *bestT, const bzM34 *accumulated, bzM34 *toRoot,
                                        bzM34 *fromRoot, bzLump **hitLump);
