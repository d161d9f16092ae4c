// The plain peers the model benchmarks time the engine against: the linear-blend loop skins the
// skinning benchmark's character as the engine does, and the box-first crowd loop finds the
// bullet benchmark's hits where the engine's ray query does, so that the figures compare two
// right answers.
#include "BulletCrowd.h"
#include "LinearBlendSkin.h"
#include "SkinningCharacter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(BenchPeers, LinearBlendLoopSkinsTheCharacterAsTheEngineDoes)
{
    using namespace skinningbench;
    Character c;
    std::vector<bzV3> ours(kVertices), plain(kVertices), bind(kVertices);
    bz_Skeleton_SkinVertices(c.model, &c.lump, ours.data(), nullptr);
    std::vector<bzM34> matrices(kBones);
    ASSERT_EQ(linearblend::SkinMatrices(&c.lump, c.model, matrices.data()), 0);
    linearblend::Skin(&c.skeleton, matrices.data(), kVertices, c.positions.data(), plain.data());
    EXPECT_LE(linearblend::MaxDifference(ours.data(), plain.data(), kVertices), 1e-5f);
    // The pose moves the character: the comparison is not between two copies of the bind
    // positions.
    EXPECT_GT(linearblend::MaxDifference(ours.data(), c.positions.data(), kVertices), 0.1f);
}

TEST(BenchPeers, PlainCrowdLoopFindsTheEngineHits)
{
    using namespace bulletcrowd;
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    PlainCrowd plain(crowd);
    bz_Skeleton_NewFrame();
    crowd.Step();
    plain.SkinAll();
    // The first and the last ray of a frame: low and high on the row, two depths.
    for (int32_t q : {0, kQueries - 1})
    {
        const Hit ours = EngineQuery(crowd, q), peer = plain.Query(q);
        EXPECT_EQ(ours.hit, 1) << "query " << q;
        EXPECT_TRUE(SameHit(ours, peer))
            << "query " << q << ": engine " << ours.character << " at " << ours.t << ", plain "
            << peer.character << " at " << peer.t;
    }
}
} // namespace
