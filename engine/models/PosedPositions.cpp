#include "models/PosedPositions.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"
#include "models/Model.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"

#include <cfloat>
#include <cmath>

namespace
{
uint32_t gFrameStamp = 1;
} // namespace

void bz_Skeleton_NewFrame()
{
    // 0 marks a buffer never made, so the stamp skips it.
    if (++gFrameStamp == 0)
        gFrameStamp = 1;
}

uint32_t bz_Skeleton_GetFrameStamp()
{
    return gFrameStamp;
}

const bzV3 *bz_Skeleton_GetPosedPositions(bzLump *lump)
{
    if (!bz_Skeleton_IsPosable(lump))
        return nullptr;
    auto *instance = static_cast<bzSkinInstance *>(lump->object);
    bzModel *model = instance->model;
    const bzSkeleton *skeleton = model->part->skeleton;
    const int32_t count = model->part->vertexCount;
    if (count <= 0 || (!skeleton->vertexPositions && !skeleton->skinnedPositionsDefault))
        return nullptr;
    bz_Skeleton_Update(lump, model);
    if (!instance->posedPositions)
    {
        auto *buffer = static_cast<bzV3 *>(
            bz_MemAlloc(static_cast<uint32_t>(count) * static_cast<uint32_t>(sizeof(bzV3)), 0));
        if (!buffer)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
        // Freed with the instance.
        if (bz_MemChild_Add(instance, buffer) != 0)
        {
            bz_MemFree(buffer);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
        instance->posedPositions = buffer;
        instance->posedFrame = 0;
    }
    if (instance->posedFrame != gFrameStamp || instance->posedVersion != instance->poseVersion)
    {
        bz_Skeleton_SkinVertices(model, lump, instance->posedPositions, nullptr);
        instance->posedFrame = gFrameStamp;
        instance->posedVersion = instance->poseVersion;
    }
    return instance->posedPositions;
}

namespace
{
void EmptyBox(bzBox *box)
{
    box->min = {FLT_MAX, FLT_MAX, FLT_MAX};
    box->max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

// The box of the bind positions each bone drives, into boxes (one per bone; a bone that drives
// nothing keeps an empty box). 1 when every vertex's weights are at least 0 and sum to 1, 2
// when some sum to less, -1 when a weight is below 0 or not a number or a sum is above 1.
int32_t BoneVertexBoxes(const bzSkeleton *skeleton, const bzV3 *bind, int32_t count, bzBox *boxes)
{
    for (int32_t b = 0; b < skeleton->boneCount; ++b)
        EmptyBox(&boxes[b]);
    int32_t state = 1;
    for (int32_t v = 0; v < count; ++v)
    {
        const bzSkinInfluences &influences = skeleton->vertexInfluences[v];
        float sum = 0.0f;
        for (int32_t k = influences.first; k < influences.first + influences.count; ++k)
        {
            const float w = skeleton->influenceWeights[k];
            if (!(w >= 0.0f))
                return -1;
            sum += w;
            bz_Box_AddPoint(&boxes[skeleton->influenceBones[k]], &bind[v]);
        }
        // Rounding of the sum is covered by the widening of the posed box.
        if (sum > 1.00001f)
            return -1;
        if (sum < 0.99999f)
            state = 2;
    }
    return state;
}
} // namespace

int32_t bz_Skeleton_GetPosedVertexBounds(bzLump *lump, bzBox *out)
{
    if (!out || !bz_Skeleton_IsPosable(lump))
        return -1;
    auto *instance = static_cast<bzSkinInstance *>(lump->object);
    bzModel *model = instance->model;
    const bzSkeleton *skeleton = model->part->skeleton;
    const int32_t count = model->part->vertexCount;
    const bzV3 *bind =
        skeleton->vertexPositions ? skeleton->vertexPositions : skeleton->skinnedPositionsDefault;
    if (count <= 0 || !bind || !skeleton->vertexInfluences || !skeleton->influenceWeights ||
        !skeleton->influenceBones)
        return -1;
    if (instance->boneVertexBoxesState == 0)
    {
        // Made at the first use; a scaling of the skeleton has them made again in the same block.
        bzBox *boxes = instance->boneVertexBoxes;
        if (!boxes)
        {
            boxes = static_cast<bzBox *>(bz_MemAlloc(static_cast<uint32_t>(skeleton->boneCount) *
                                                         static_cast<uint32_t>(sizeof(bzBox)),
                                                     0));
            if (!boxes)
            {
                bzgLastError = BZ_ERROR_NO_MEMORY;
                return -1;
            }
            // Freed with the instance.
            if (bz_MemChild_Add(instance, boxes) != 0)
            {
                bz_MemFree(boxes);
                bzgLastError = BZ_ERROR_NO_MEMORY;
                return -1;
            }
            instance->boneVertexBoxes = boxes;
        }
        instance->boneVertexBoxesState = BoneVertexBoxes(skeleton, bind, count, boxes);
        instance->posedBoundsFrame = 0;
    }
    if (instance->boneVertexBoxesState < 0)
        return -1;
    bz_Skeleton_Update(lump, model);
    if (instance->posedBoundsFrame != gFrameStamp ||
        instance->posedBoundsVersion != instance->poseVersion)
    {
        bzBox box;
        EmptyBox(&box);
        if (instance->boneVertexBoxesState == 2)
        {
            const bzV3 origin{};
            bz_Box_AddPoint(&box, &origin);
        }
        for (int32_t b = 0; b < skeleton->boneCount; ++b)
        {
            const bzBox &bone = instance->boneVertexBoxes[b];
            bzM34 skin;
            if (bone.min.x > bone.max.x || bz_Skeleton_GetSkinMatrix(lump, model, b, &skin) != 0)
                continue;
            for (int32_t c = 0; c < 8; ++c)
            {
                bzV3 corner;
                bz_Box_Corner(&bone, c, &corner);
                bz_M34_TransformPoint(&skin, &corner);
                bz_Box_AddPoint(&box, &corner);
            }
        }
        // Room for the face test's tolerance (a hit may lie a ten-thousandth of the face's edges
        // outside it) and for rounding in the skinning.
        float reach = 0.0f, diagonal = 0.0f;
        for (int j = 0; j < 3; ++j)
        {
            const float extent = box.max.v[j] - box.min.v[j];
            diagonal += extent * extent;
            reach = std::fmax(reach, std::fmax(std::fabs(box.min.v[j]), std::fabs(box.max.v[j])));
        }
        const float margin = 1e-3f * std::sqrt(diagonal) + 1e-5f * reach + 1e-6f;
        for (int j = 0; j < 3; ++j)
        {
            box.min.v[j] -= margin;
            box.max.v[j] += margin;
        }
        instance->posedBounds = box;
        instance->posedBoundsFrame = gFrameStamp;
        instance->posedBoundsVersion = instance->poseVersion;
    }
    *out = instance->posedBounds;
    return 0;
}
