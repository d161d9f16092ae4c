// A skinned model read from a file with the OpenGL back end in the renderer table: the skeleton
// stored in the file carries no bind positions of its own, so skinning starts from the part's
// positions that the back end keeps for it, and the model can be posed.
#include "GlTestSupport.h"

#include "SkinnedLeg.h"
#include "core/Error.h"
#include "models/LoadOptions.h"
#include "models/Material.h"
#include "models/ModelFile.h"
#include "models/SkinInstance.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
class GlSkinnedModelFileTest : public GlFrameTest
{
protected:
    void SetUp() override
    {
        GlFrameTest::SetUp();
        bz_OpenMaterialLibrary();
    }
    void TearDown() override
    {
        bz_ReleaseMaterial(bzgMaterial_default);
        bzgModelLoadOptions = 0;
        GlFrameTest::TearDown();
    }
    ScopedTempDir dir_;
};

TEST_F(GlSkinnedModelFileTest, TheSkeletonOfAFileIsPosedFromThePartsPositions)
{
    // The leg's file with its source bones; read, it gets its skeleton, which is then written
    // as the file's skeleton block with the prep data alone.
    bzModel *leg = MakeLeg();
    ASSERT_EQ(bz_SaveModelToFile("leg.MDL", leg, 1, 0), 0);
    bz_ReleaseModel(leg);
    bzgModelLoadOptions = 1;
    leg = bz_ReadModelFile("leg", 0);
    ASSERT_NE(leg, nullptr);
    ASSERT_NE(leg->part->skeleton, nullptr);
    ASSERT_EQ(bz_SaveModelToFile("posed.MDL", leg, 0, 1), 0);
    bz_ReleaseModel(leg);

    bzgModelLoadOptions = 0;
    bzModel *m = bz_ReadModelFile("posed", 0);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->vertexData, nullptr);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertexPositions, nullptr);
    EXPECT_EQ(s->skinnedPositionsDefault, m->part->positions[0]);

    ExpectPosedFromThePartsPositions(m);
}
} // namespace
