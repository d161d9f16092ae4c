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

namespace
{
// The posed vertex bounds of every character of the crowd, over several frames of poses: every
// posed vertex lies inside, and no side lies further out than the posed positions' own box by
// more than a twentieth of the box's size plus 5 cm.
TEST(PosedVertexBounds, HoldEveryPosedVertexOfTheCrowd)
{
    using namespace bulletcrowd;
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    const int32_t count = crowd.body->model->part->vertexCount;
    for (int32_t frame = 0; frame < 4; ++frame)
    {
        bz_Skeleton_NewFrame();
        crowd.Step();
        for (int32_t c = 0; c < kCharacters; c += 7)
        {
            bzBox bounds;
            ASSERT_EQ(bz_Skeleton_GetPosedVertexBounds(crowd.lumps[c], &bounds), 0);
            const bzV3 *posed = bz_Skeleton_GetPosedPositions(crowd.lumps[c]);
            ASSERT_NE(posed, nullptr);
            bzBox tight;
            bz_Box_FromPoints(posed, count, &tight);
            for (int j = 0; j < 3; ++j)
            {
                const float size = tight.max.v[j] - tight.min.v[j];
                EXPECT_LE(bounds.min.v[j], tight.min.v[j]) << c << " axis " << j;
                EXPECT_GE(bounds.max.v[j], tight.max.v[j]) << c << " axis " << j;
                EXPECT_GE(bounds.min.v[j], tight.min.v[j] - 0.05f * (size + 1.0f)) << c;
                EXPECT_LE(bounds.max.v[j], tight.max.v[j] + 0.05f * (size + 1.0f)) << c;
            }
        }
    }
}
} // namespace

namespace
{
// Weights the box cannot stand for (a weight below 0, or a vertex's weights summing past 1)
// give no bounds, so that a ray query tests such a character face by face; weights that sum to
// less than 1 (drawing the vertex towards the model-space origin) give a box that holds it.
TEST(PosedVertexBounds, WeightsOutsideTheLimitsGiveNone)
{
    using namespace bulletcrowd;
    struct Case
    {
        float first, second; // the first vertex's two weights
        int32_t result;
    } cases[] = {{-0.1f, 1.1f, -1}, {0.7f, 0.7f, -1}, {0.2f, 0.3f, 0}};
    for (const Case &c : cases)
    {
        Crowd crowd;
        ASSERT_NE(crowd.body->model, nullptr);
        const int32_t first = crowd.body->influences[0].first;
        crowd.body->weights[first] = c.first;
        crowd.body->weights[first + 1] = c.second;
        bz_Skeleton_NewFrame();
        bzBox box;
        EXPECT_EQ(bz_Skeleton_GetPosedVertexBounds(crowd.lumps[0], &box), c.result) << c.first;
        if (c.result == 0)
        {
            const bzV3 &v = bz_Skeleton_GetPosedPositions(crowd.lumps[0])[0];
            EXPECT_TRUE(v.x >= box.min.x && v.y >= box.min.y && v.z >= box.min.z &&
                        v.x <= box.max.x && v.y <= box.max.y && v.z <= box.max.z);
        }
    }
}
} // namespace
