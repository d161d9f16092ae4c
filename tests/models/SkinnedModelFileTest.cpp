// A skinned model read from a model file's skeleton block under the in-memory back end (the
// tools' and tests' renderer, which keeps no vertex copy of its own): the skeleton carries no
// bind positions, so skinning starts from the part's positions, and the model can be posed and
// ray-tested as with a drawing back end.
#include "ModelsTestSupport.h"
#include "SkinnedLeg.h"

#include "models/ModelFile.h"
#include "models/SkinInstance.h"

namespace
{
using SkinnedModelFileTest = ModelRecordsTest;

TEST_F(SkinnedModelFileTest, TheSkeletonOfAFileIsPosedFromThePartsPositions)
{
    bzModel *leg = MakeLeg();
    ASSERT_EQ(bz_SaveModelToFile("leg.MDL", leg, 1, 0), 0);
    bz_ReleaseModel(leg);
    bzgModelLoadOptions = 1;
    leg = bz_ReadModelFile("leg", 0);
    bzgModelLoadOptions = 0;
    ASSERT_NE(leg, nullptr);
    ASSERT_NE(leg->part->skeleton, nullptr);
    ASSERT_EQ(bz_SaveModelToFile("posed.MDL", leg, 0, 1), 0);
    bz_ReleaseModel(leg);

    bzModel *m = bz_ReadModelFile("posed", 0);
    ASSERT_NE(m, nullptr);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertexPositions, nullptr) << "the file's skeleton holds no bind positions";
    EXPECT_EQ(s->skinnedPositionsDefault, m->part->positions[0]);
    EXPECT_NE(bz_MemDevice_CallCount(98), 0u) << "the back end was given the vertices";

    bzSkinInstance *instance = bz_CreateSkinInstance(m);
    ASSERT_NE(instance, nullptr) << bzgLastError;
    bzLump skin{};
    skin.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    skin.object = instance;
    PoseKneeHalfTurn(instance);
    bz_Skeleton_Update(&skin, m);
    ASSERT_EQ(m->part->vertexCount, 3);
    for (int32_t v = 0; v < 3; ++v)
    {
        bzV3 out{};
        ASSERT_EQ(bz_Skeleton_SkinVertex(&skin, m, v, &out), 0) << v;
        const bzV3 want = HalfTurnPosition(m->part->positions[0][v]);
        EXPECT_NEAR(out.x, want.x, 1e-5f) << v;
        EXPECT_NEAR(out.y, want.y, 1e-5f) << v;
        EXPECT_NEAR(out.z, want.z, 1e-5f) << v;
    }
    // A ray test deforms the positions into a buffer of its own for a while and gives the
    // part's own back afterwards.
    const bzV3 *own = m->part->positions[0];
    ASSERT_EQ(bz_Skeleton_ComputeSkinnedPositions(&skin), 0);
    EXPECT_NE(m->part->positions[0], own);
    for (int32_t v = 0; v < 3; ++v)
    {
        const bzV3 want = HalfTurnPosition(own[v]);
        EXPECT_NEAR(m->part->positions[0][v].y, want.y, 1e-5f) << v;
    }
    bz_Skeleton_ReleaseSkinnedPositions(&skin);
    EXPECT_EQ(m->part->positions[0], own);
    bz_FreeSkinInstance(instance);
    bz_ReleaseModel(m);
}
} // namespace
