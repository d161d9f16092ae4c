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

    ExpectPosedFromThePartsPositions(m);
    bz_ReleaseModel(m);
}
} // namespace
