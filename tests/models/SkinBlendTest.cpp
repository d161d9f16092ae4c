// Whole-model skinning by blended matrices against the plain quaternion form (the switch off)
// and the one-vertex form: a character of 3,000 vertices with one to four influences each, in
// a pose with every bone turned, and the same with weights that sum to less than 1, must agree
// to a hundred-thousandth.
#include "SkinningCharacter.h"

#include "models/SkinBlend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace skinningbench;

std::vector<bzV3> SkinAll(Character &c, int32_t blended)
{
    const int32_t previous = bz_Skeleton_SetBlendedSkinning(blended);
    std::vector<bzV3> out(kVertices);
    bz_Skeleton_SkinVertices(c.model, &c.lump, out.data(), nullptr);
    bz_Skeleton_SetBlendedSkinning(previous);
    return out;
}

TEST(SkinBlend, BlendedMatricesSkinAsTheQuaternionForm)
{
    for (float scale : {1.0f, 0.6f})
    {
        Character c;
        for (float &w : c.weights)
            w *= scale;
        const std::vector<bzV3> fast = SkinAll(c, 1), plain = SkinAll(c, 0);
        float worst = 0.0f, moved = 0.0f;
        for (int32_t v = 0; v < kVertices; ++v)
        {
            bzV3 one;
            ASSERT_EQ(bz_Skeleton_SkinVertex(&c.lump, c.model, v, &one), 0);
            for (int j = 0; j < 3; ++j)
            {
                worst = std::fmax(worst, std::fabs(fast[v].v[j] - plain[v].v[j]));
                EXPECT_EQ(plain[v].v[j], one.v[j]) << v;
                moved = std::fmax(moved, std::fabs(plain[v].v[j] - c.positions[v].v[j]));
            }
        }
        EXPECT_LE(worst, 1e-5f) << scale;
        EXPECT_GT(moved, 0.1f) << scale; // the pose is not the bind pose
    }
}
} // namespace
