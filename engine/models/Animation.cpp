#include "models/Animation.h"

#include "core/Error.h"
#include "core/Memory.h"

namespace
{
// A skin instance holds its current frame in an int16_t: a frame past 32,767 would be stored
// negative, which the skeleton update takes for a pose already written, so the pose would stop
// following the animation. An animation has no more frames than that field can hold.
constexpr int32_t kMaxFrames = 32767;
// A skeleton's pose arrays hold BZ_SKELETON_MAX_BONES (50) bones; an animation of more bones
// would have rotations no pose could take.
constexpr int32_t kMaxBones = 50;
} // namespace

bzAnimation *bz_CreateAnimation(int32_t poolId, int32_t frameCount, int32_t boneCount)
{
    if (frameCount < 1 || frameCount > kMaxFrames || boneCount < 1 || boneCount > kMaxBones)
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    auto *animation =
        static_cast<bzAnimation *>(poolId > 0 ? bz_Pool_Alloc(poolId, BZ_MEM_CLEAR)
                                              : bz_MemAlloc(sizeof(bzAnimation), BZ_MEM_CLEAR));
    if (!animation)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    const auto frames = static_cast<uint32_t>(frameCount);
    const uint32_t rotations = frames * static_cast<uint32_t>(boneCount);
    animation->fps = 25;
    animation->nameTable = -1;
    animation->frameCount = frameCount;
    animation->boneCount = boneCount;
    animation->poolId = poolId > 0 ? poolId : 0;
    animation->rootPositions = static_cast<bzV3 *>(
        bz_Animation_AllocTrack(animation, frames * sizeof(bzV3), BZ_MEM_CLEAR));
    animation->rotations =
        static_cast<bzQuat *>(bz_Animation_AllocTrack(animation, rotations * sizeof(bzQuat), 0));
    animation->motionPositions = static_cast<bzV3 *>(
        bz_Animation_AllocTrack(animation, frames * sizeof(bzV3), BZ_MEM_CLEAR));
    animation->motionRotations =
        static_cast<bzQuat *>(bz_Animation_AllocTrack(animation, frames * sizeof(bzQuat), 0));
    if (!animation->rootPositions || !animation->rotations || !animation->motionPositions ||
        !animation->motionRotations)
    {
        bz_ReleaseAnimation(animation, poolId);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    for (uint32_t i = 0; i < rotations; ++i)
        animation->rotations[i] = bzQuat{{0.0f, 0.0f, 0.0f, 1.0f}};
    for (uint32_t f = 0; f < frames; ++f)
        animation->motionRotations[f] = bzQuat{{0.0f, 0.0f, 0.0f, 1.0f}};
    return animation;
}

void bz_ReleaseAnimation(bzAnimation *animation, int32_t poolId)
{
    if (!animation)
        return;
    if (poolId > 0)
    {
        bz_MemFree(animation->rootPositions);
        bz_MemFree(animation->rotations);
        bz_MemFree(animation->motionPositions);
        bz_MemFree(animation->motionRotations);
        bz_Pool_FreeElement(poolId, animation);
    }
    else
    {
        bz_MemFree(animation); // its tracks with it
    }
}

void *bz_Animation_AllocTrack(bzAnimation *animation, uint32_t bytes, uint32_t flags)
{
    void *track = bz_MemAlloc(bytes, flags);
    // A pool element has no block header to hold a child list: a pooled record's tracks stay
    // blocks of their own.
    if (track && animation->poolId == 0 && bz_MemChild_Add(animation, track) != 0)
    {
        bz_MemFree(track);
        return nullptr;
    }
    return track;
}
