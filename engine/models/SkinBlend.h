// The speed path of whole-model skinning (bz_Skeleton_SkinVertices): each bone's skinning
// transform made into a 3x4 matrix once, and each vertex put through the blend of its
// influences' matrices, weighted as stored. The sum over a vertex's influences of weight times
// (rotation applied to the point plus position) is the blended matrix applied to the point, so
// the two agree to rounding (about a millionth of the coordinates). The plain form, which turns
// the point by each influence's quaternion, stays the reference: with the switch off the whole
// model is skinned that way, as bz_Skeleton_SkinVertex skins one vertex.
#pragma once

#include "maths/Quat.h"
#include "maths/Types.h"

#include <cstdint>

struct bzSkeleton;

// The switch (on by default); gives the previous setting.
int32_t bz_Skeleton_SetBlendedSkinning(int32_t on);
int32_t bz_Skeleton_GetBlendedSkinning();

// Skins count vertices from in into out with the skeleton's influences and one skinning
// transform per bone. The skeleton has at most BZ_SKELETON_MAX_BONES bones (models/SkinInstance.h;
// bz_Skeleton_SkinVertices refuses any other before calling): the matrices are made in a fixed
// array of that size.
void bz_Skeleton_SkinVerticesBlended(const bzSkeleton *skeleton, const bzQuatPos *transforms,
                                     int32_t count, const bzV3 *in, bzV3 *out);
