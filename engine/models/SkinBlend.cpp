// Whole-model skinning by blended matrices, apart from the plain quaternion form.
#include "models/SkinBlend.h"

#include "models/SkinInstance.h"

namespace
{
// One global switch, on at start-up.
int32_t gBlended = 1;
} // namespace

// Any non-zero value turns it on; the previous setting is returned so a caller can restore it.
int32_t bz_Skeleton_SetBlendedSkinning(int32_t on)
{
    const int32_t previous = gBlended;
    gBlended = on ? 1 : 0;
    return previous;
}

int32_t bz_Skeleton_GetBlendedSkinning()
{
    return gBlended;
}

void bz_Skeleton_SkinVerticesBlended(const bzSkeleton *skeleton, const bzQuatPos *transforms,
                                     int32_t count, const bzV3 *in, bzV3 *out)
{
    // boneCount must not exceed BZ_SKELETON_MAX_BONES, the size of this array.
    bzM34 matrices[BZ_SKELETON_MAX_BONES];
    for (int32_t b = 0; b < skeleton->boneCount; ++b)
        bz_QuatPos_ToM34(&transforms[b], &matrices[b]);
    for (int32_t v = 0; v < count; ++v)
    {
        const bzSkinInfluences &influences = skeleton->vertexInfluences[v];
        // Sums the weighted 3x4 bone matrices. A vertex with no influences keeps a zero matrix and
        // lands at the origin.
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
        // The position is taken as a row vector; row 3 adds the translation.
        for (int j = 0; j < 3; ++j)
            out[v].v[j] = x * m[j] + y * m[3 + j] + z * m[6 + j] + m[9 + j];
    }
}
