// The speed path of the ray queries over skinned lumps (a crowd of characters under one lump):
// a posed lump whose posed vertex bounds the ray does not meet before its best distance cannot
// be hit, and is passed over without posing it or testing its faces; and the skinned children
// of a lump are visited nearest box first, so that the nearest character's hit leaves the
// others out of reach. The plain walk stays the reference: with the switch off
// (bz_Lump_SetSkinnedRayCulling) every posed lump is tested face by face in list order, and the
// hits are the same either way (see bz_Lump_RayChildrenNearestFirst for ties).
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzRayOptions;

// Whether the switch is on and the lump's posed vertex bounds (bz_Scene_CalcPosedVertexBounds)
// show that the ray, in the lump's model space, cannot meet any of its faces at a distance below
// bestT. False whenever there are no bounds.
bool bz_Lump_SkinnedRayOutOfReach(bzLump *lump, const bzRay *ray, float bestT);

// The children of the lump in the core's walk (bz_Lump_RayIntersectTree, step 7), nearest box
// first, when the switch is on, the options ask for the nearest hit (no first-hit or box-only
// test), no face filter is installed and every child is a posed skinned lump with no children,
// octree or other content and with posed vertex bounds; -1 otherwise (the caller walks the
// children in list order). The walk keeps the nearest hit and, of hits at an equal distance,
// the one first in list order: a child before the current best one in list order is tested
// with the best distance nudged up by one step so that an equal distance still replaces it, so
// the hit, its lump, face, weights and matrices are those of the walk in list order. 1 when a
// child gave a hit, else 0.
int32_t bz_Lump_RayChildrenNearestFirst(bzLump *lump, const bzRay *ray, const bzRayOptions *options,
                                        float *bestT, const bzM34 *accumulated, bzM34 *toRoot,
                                        bzM34 *fromRoot, bzLump **hitLump);
