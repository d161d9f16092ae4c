// A skinned model read from a model file's skeleton block under the in-memory back end (the
// tools' and tests' renderer, which keeps no vertex copy of its own): the skeleton carries no
// bind positions, so skinning starts from the part's positions, and the model can be posed and
// ray-tested as with a drawing back end.
#include "ModelsTestSupport.h"
#include "SkinnedLeg.h"

#include "models/ModelAccess.h"
#include "models/ModelFile.h"
#include "models/ModelLoad.h"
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

    ExpectPosedFromThePartsPositions(m);
    bz_ReleaseModel(m);
}

// The bone-name table of a skeleton read from a file keeps each bone's parent: an animation that
// lacks the knee moves it with the hip, its nearest ancestor that the animation has, rather than
// with the animation's first bone.
TEST_F(SkinnedModelFileTest, TheSkeletonOfAFileKeepsItsBonesParents)
{
    bzModel *leg = MakeLeg();
    ASSERT_EQ(bz_SaveModelToFile("leg.MDL", leg, 1, 0), 0);
    bz_ReleaseModel(leg);
    bzgModelLoadOptions = 1;
    leg = bz_ReadModelFile("leg", 0);
    bzgModelLoadOptions = 0;
    ASSERT_NE(leg, nullptr);
    ASSERT_EQ(bz_SaveModelToFile("posed.MDL", leg, 0, 1), 0);
    bz_ReleaseModel(leg);
    // The table made from the leg's source bones goes: only the file's skeleton block names it.
    bz_ResetBoneNameTables();

    bzModel *m = bz_LoadModel("posed");
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertexData, nullptr);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    ASSERT_GE(s->nameTable, 0);
    // An animation of a spine and the hip, without the knee.
    char names[2][32] = {"spine", "hip"};
    const int32_t animation = bz_GetBoneNameTable(names[0], 2, 32, nullptr);
    ASSERT_GE(animation, 0);
    const uint8_t *remap = bz_GetBoneRemap(animation, s->nameTable);
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(remap[0], 1) << "the hip is the animation's bone 1";
    EXPECT_EQ(remap[1], 1) << "the knee follows its parent, the hip";
    bz_ReleaseModel(m);
}
} // namespace
