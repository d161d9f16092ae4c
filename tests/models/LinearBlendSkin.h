// The skinning a caller would write with no engine to hand: each bone's skinning transform as a
// 3x4 matrix, taken once, and for each vertex the matrices of its influences blended by their
// weights and the bind position put through the blend. The skinning benchmarks time the engine
// against it and the model tests check that the two agree.
#pragma once

#include "maths/Types.h"
#include "models/Model.h"
#include "models/SkinInstance.h"

#include <cmath>
#include <cstdint>

namespace linearblend
{
// The skinning matrices of the lump's bones into out (one per bone of the model's skeleton).
// 0, or what the engine gives for a bone it cannot pose.
inline int32_t SkinMatrices(bzLump *lump, const bzModel *model, bzM34 *out)
{
    const bzSkeleton *skeleton = model->part->skeleton;
    for (int32_t b = 0; b < skeleton->boneCount; ++b)
        if (const int32_t result = bz_Skeleton_GetSkinMatrix(lump, model, b, &out[b]))
            return result;
    return 0;
}

// The skinned positions of count vertices with the skeleton's influences, from in (the bind
// positions) into out.
inline void Skin(const bzSkeleton *skeleton, const bzM34 *matrices, int32_t count, const bzV3 *in,
                 bzV3 *out)
{
    for (int32_t v = 0; v < count; ++v)
    {
        const bzSkinInfluences &influences = skeleton->vertexInfluences[v];
        float m[12] = {};
        for (int32_t k = influences.first; k < influences.first + influences.count; ++k)
        {
            const float w = skeleton->influenceWeights[k];
            const bzM34 &bone = matrices[skeleton->influenceBones[k]];
            for (int r = 0; r < 4; ++r)
                for (int j = 0; j < 3; ++j)
                    m[3 * r + j] += w * bone.row[r].v[j];
        }
        const float x = in[v].x, y = in[v].y, z = in[v].z;
        for (int j = 0; j < 3; ++j)
            out[v].v[j] = x * m[j] + y * m[3 + j] + z * m[6 + j] + m[9 + j];
    }
}

// The largest difference of any coordinate of two position arrays.
inline float MaxDifference(const bzV3 *a, const bzV3 *b, int32_t count)
{
    float worst = 0.0f;
    for (int32_t v = 0; v < count; ++v)
        for (int j = 0; j < 3; ++j)
            worst = std::fmax(worst, std::fabs(a[v].v[j] - b[v].v[j]));
    return worst;
}
} // namespace linearblend
