// A model copied with the OpenGL back end in the renderer table: a model read from a file keeps
// its part but no source geometry, so its copy takes a copy of the part, whose material entries
// the back end records lists for. The copy's lists are its own; the model it was copied from
// still draws from the lists recorded for it, also after the copy is gone.
#include "GlTestSupport.h"

#include "core/Error.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"

#include <array>

namespace
{
class GlModelCopyTest : public GlFrameTest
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
        GlFrameTest::TearDown();
    }
    // The model drawn alone on a cleared frame; the colour at the middle of the frame.
    std::array<int, 3> DrawnAtMiddle(bzModel *model)
    {
        ClearFrame(kW, kH);
        bzgRenderTable.PDDrawModelInstance(model, bz_M34_Identity(), nullptr, nullptr);
        ReadFrame();
        return At(kW / 2, kH / 2);
    }
    ScopedTempDir dir_;
};

// A square from -0.5 to 0.5 in clip space, two faces of one two-sided unlit material, written
// to "square.MDL" as the part alone and read back.
bzModel *ReadSquare(bzMaterial *material)
{
    bzModel *made = bz_CreateModel(2, 4);
    const bzV3 corners[4] = {
        {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, 0.5f}};
    for (int32_t i = 0; i < 4; ++i)
    {
        made->vertexData->vertices[i].x = corners[i].x;
        made->vertexData->vertices[i].y = corners[i].y;
        made->vertexData->vertices[i].z = corners[i].z;
    }
    const uint32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
    for (int32_t f = 0; f < 2; ++f)
    {
        bzModelPolygon &p = made->vertexData->polygons[f];
        for (int32_t k = 0; k < 3; ++k)
        {
            p.v[k] = faces[f][k];
            p.colours[k] = 0xFFFFFFFFu;
        }
        p.material = material;
        p.smoothing = 1;
    }
    EXPECT_EQ(bz_PrepareModelGeometry(made, 0xFFFFFBF), 0);
    EXPECT_EQ(bz_SaveModelToFile("square.MDL", made, 0, 1), 0);
    bz_ReleaseModel(made);
    return bz_ReadModelFile("square", 0);
}

TEST_F(GlModelCopyTest, ACopiedPartRecordsListsOfItsOwnAndTheOriginalStillDraws)
{
    bzMaterial *material = bz_CreateMaterialWithColour("copied", 0xFFC81E14u);
    ASSERT_NE(material, nullptr);
    material->flags = (material->flags | BZ_MATERIAL_TWO_SIDED) & ~uint32_t(BZ_MATERIAL_LIGHTING);
    bzModel *original = ReadSquare(material);
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(original->vertexData, nullptr);
    ASSERT_NE(original->part, nullptr);
    ASSERT_EQ(original->part->entryCount, 1);
    const bzMaterialEntry &from = original->part->entries[0];
    const uint32_t list = from.displayLists[0];
    ASSERT_NE(list, 0u) << "the read recorded the original's list";
    const std::array<int, 3> drawn = DrawnAtMiddle(original);
    ASSERT_NE(drawn, (std::array<int, 3>{0, 0, 0})) << "the square is drawn";

    bzModel *copy = bz_DuplicateModel(original);
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->vertexData, nullptr);
    ASSERT_NE(copy->part, nullptr);
    const uint32_t copyList = copy->part->entries[0].displayLists[0];
    EXPECT_NE(copyList, 0u);
    EXPECT_NE(copyList, list) << "the copy records a list of its own";
    EXPECT_EQ(from.displayLists[0], list);
    EXPECT_EQ(glIsList(list), GLboolean{GL_TRUE});
    EXPECT_EQ(DrawnAtMiddle(copy), drawn);
    EXPECT_EQ(DrawnAtMiddle(original), drawn);

    // Freeing the copy deletes its lists only.
    bz_ReleaseModel(copy);
    EXPECT_EQ(from.displayLists[0], list);
    EXPECT_EQ(glIsList(list), GLboolean{GL_TRUE});
    EXPECT_EQ(DrawnAtMiddle(original), drawn);

    bz_ReleaseModel(original);
    EXPECT_EQ(glIsList(list), GLboolean{GL_FALSE}) << "freeing the original deletes its list";
    bz_ReleaseMaterial(material);
    EXPECT_EQ(glGetError(), GLenum{GL_NO_ERROR});
}
} // namespace
