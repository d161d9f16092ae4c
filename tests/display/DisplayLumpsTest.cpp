/*
 * Tests the lump builders and the export of lump trees through bz_SaveLumpModels, each on a
 * ModelSceneTest fixture. A builder makes a lump that holds a new model named after it, and it
 * counts the references to that model and to any override material it is given. The save walks the
 * tree and writes each model lump as an .MDL file into the folder of the path, putting the
 * children of a LOD root into LOD<i> folders of their own. While a model is written, its polygons
 * without a material borrow the lump's override, and each polygon gets back its own material and
 * flags afterwards. The last tests load models by name through the scene bridge and check the
 * arrow, sky box and broken box builders.
 */
#include "display/DisplayLumps.h"

#include "ModelsTestSupport.h"
#include "RawAllocFailure.h"
#include "core/Bytes.h"
#include "display/ModelExport.h"
#include "maths/Matrix.h"
#include "models/ImgMap.h"
#include "models/SceneLink.h"
#include "models/DisplayModels.h"
#include "models/MaterialFile.h"
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "scene/SceneServices.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{
using DisplayLumpsTest = ModelSceneTest;

TEST_F(DisplayLumpsTest, BuildersNameTheLumpAndModelAndCountTheOverride)
{
    bzMaterial *mat = bz_CreateMaterial("paint", 1);
    bzLump *cube = bz_CreateCubeLump("crate", 2.0f, mat);
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->type, BZ_LUMP_TYPE_MODEL);
    EXPECT_STREQ(cube->name, "crate");
    bzModel *model = bz_Lump_GetModel(cube);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "crate");
    EXPECT_EQ(model->refCount, 1); // the lump's
    EXPECT_EQ(cube->material, mat);
    EXPECT_EQ(cube->flags & BZ_LUMP_UNCOUNTED, 0u);
    EXPECT_EQ(mat->refCount, 2 + 1); // ours, the model's entry, the lump's override
    const float box[6] = {0, 0, 0, 1, 2, 3};
    bzLump *cuboid = bz_CreateCuboidLump("box", box, 1, nullptr);
    ASSERT_NE(cuboid, nullptr);
    // The cuboid has 48 polygons, four times the 12 faces the cube reads back with in the tests
    // below.
    EXPECT_EQ(bz_Lump_GetModel(cuboid)->vertexData->polygonCount, 48);
    bzLump *sphere = bz_CreateSphereLump("ball", 1, 1.0f, nullptr);
    ASSERT_NE(sphere, nullptr);
    EXPECT_EQ(bz_Lump_GetModel(sphere)->vertexData->polygonCount, 32);
    bzLump *diamond = bz_CreateDiamondLump("gem", 1, 1, 1, nullptr);
    ASSERT_NE(diamond, nullptr);

    // The capsule lump takes the fixed name "Tic Tac"; only its model gets the name passed in, and
    // it has no override material.
    bzLump *capsule = bz_CreateTicTacLump("limb", 0.5f, 0.0f, 2.0f, 8);
    ASSERT_NE(capsule, nullptr);
    EXPECT_STREQ(capsule->name, "Tic Tac");
    EXPECT_STREQ(bz_Lump_GetModel(capsule)->name, "limb");
    EXPECT_EQ(capsule->material, nullptr);
    // Rebuilding an existing capsule in place returns 0 and moves its vertices, as the new first x
    // shows.
    EXPECT_EQ(bz_RebuildTicTacLump(capsule, 1.0f, 0.0f, 4.0f), 0);
    EXPECT_FLOAT_EQ(bz_Lump_GetModel(capsule)->vertexData->vertices[0].x, 5.0f);
    bzLump *empty = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "none");
    // A lump of type NULL holds no capsule model, so the rebuild returns 71 and leaves it alone.
    EXPECT_EQ(bz_RebuildTicTacLump(empty, 1, 0, 1), 71);
    // A last argument of 0 makes the builder return null instead of a lump.
    EXPECT_EQ(bz_CreateTicTacLump("bad", 1, 0, 1, 0), nullptr);

    // Destroying each tree drops the model's entry and the lump's override, so the material's
    // count falls back to our one reference.
    for (bzLump *l : {cube, cuboid, sphere, diamond, capsule, empty})
        bz_Lump_DestroyTree(l);
    EXPECT_EQ(mat->refCount, 1);
    bz_ReleaseMaterial(mat);
}

TEST_F(DisplayLumpsTest, LodChildrenAreExportedIntoFoldersOfTheirOwn)
{
    std::filesystem::create_directories("Out");
    bzLump *lod = bz_Lump_Create(BZ_LUMP_TYPE_LOD, "lod");
    for (const char *name : {"near", "mid", "far"})
        ASSERT_EQ(bz_Lump_Attach(lod, bz_CreateCubeLump(name, 1.0f, nullptr)), 0);
    // Only the folder of the path is used: the file name "ignored" is never written, and each LOD
    // child goes into its own LOD<i> folder.
    EXPECT_EQ(bz_SaveLumpModels("Out\\ignored", lod, 0, 1), 0);
    // The export folder global is left at the last level folder the walk wrote into.
    EXPECT_STREQ(bzgModel_exportFolder, "Out\\LOD2\\");
    // Children attach at the front: the last attached is child 0.
    EXPECT_TRUE(std::filesystem::exists("Out/LOD0/far.MDL"));
    EXPECT_TRUE(std::filesystem::exists("Out/LOD1/mid.MDL"));
    EXPECT_TRUE(std::filesystem::exists("Out/LOD2/near.MDL"));
    EXPECT_FALSE(std::filesystem::exists("Out/ignored"));
    // The model is read back by its path without the extension.
    bzModel *back = bz_ReadModelFile("Out\\LOD1\\mid", 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->part->faceCount, 12);
    bz_ReleaseModel(back);
    bz_Lump_DestroyTree(lod);

    // A tree without models writes nothing.
    std::filesystem::create_directories("Empty");
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bz_Lump_Attach(root, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "child"));
    // A tree of null lumps holds no models, so the save returns 0 and the folder stays empty.
    EXPECT_EQ(bz_SaveLumpModels("Empty\\", root, 1, 1), 0);
    EXPECT_TRUE(std::filesystem::is_empty("Empty"));
    bz_Lump_DestroyTree(root);
}

// A model that cannot be written makes the export report its error, and the walk still writes
// the models after it.
TEST_F(DisplayLumpsTest, AModelThatCannotBeWrittenIsReportedAndTheRestAreWritten)
{
    std::filesystem::create_directories("Part");
    bzModel *bare = bz_CreateModel(0, 0); // no part to write the prep data from
    ASSERT_NE(bare, nullptr);
    std::snprintf(bare->name, sizeof bare->name, "%s", "bare");
    bzLump *root = bz_Lump_CreateModel(bare);
    // The lump keeps its own reference, so dropping ours here leaves the model to the tree.
    bz_ReleaseModel(bare);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(bz_Lump_Attach(root, bz_CreateCubeLump("whole", 1.0f, nullptr)), 0);
    // The bare model makes the save return 76, yet the walk goes on, and the cube after it still
    // reads back whole.
    EXPECT_EQ(bz_SaveLumpModels("Part\\", root, 0, 1), 76);
    bzModel *back = bz_ReadModelFile("Part\\whole", 0);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->part->faceCount, 12);
    bz_ReleaseModel(back);
    bz_Lump_DestroyTree(root);
}

TEST_F(DisplayLumpsTest, TheOverrideStandsInForMissingMaterialsDuringTheWrite)
{
    std::filesystem::create_directories("Paint");
    bzMaterial *paint = bz_CreateMaterial("paint", 1);
    ASSERT_EQ(bz_SaveMaterial("Paint\\paint.MTL", paint), 0);
    bzLump *cube = bz_CreateCubeLump("painted", 1.0f, nullptr);
    bz_Lump_SetMaterial(cube, paint);
    bzModel *model = bz_Lump_GetModel(cube);
    model->vertexData->polygons[0].material = paint; // one polygon has its own
    ASSERT_EQ(bz_PrepareModelGeometry(model, 0xFFBF), 0);
    // A folder given without a trailing separator is accepted as well.
    EXPECT_EQ(bz_SaveLumpModels("Paint", cube, 1, 1), 0);
    // After the save, only polygon 0 still has the material; the others are back to none.
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(model->vertexData->polygons[i].material, i == 0 ? paint : nullptr) << i;
    bz_Lump_DestroyTree(cube);
    bz_ReleaseMaterial(paint);
    // No material named "paint" stays in memory, so the names found on read-back are the ones
    // written into the files.
    ASSERT_EQ(bz_FindMaterial("paint"), nullptr);

    // Read back, every polygon has the material: the others had it while they were written.
    bzgModelLoadOptions = 1;
    bzModel *back = bz_ReadModelFile("Paint\\painted", 0);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->vertexData, nullptr);
    ASSERT_EQ(back->vertexData->polygonCount, 12);
    for (int32_t i = 0; i < 12; ++i)
    {
        ASSERT_NE(back->vertexData->polygons[i].material, nullptr) << i;
        EXPECT_STREQ(back->vertexData->polygons[i].material->shortName, "paint");
    }
    bz_ReleaseModel(back);
}

// The export gives back exactly what it lent: every polygon's own material and its flags, the
// copy selection (0x0100) among them, are as they were before, whether or not it was lent the
// override. Without memory to note the lent polygons nothing is lent or written (14).
TEST_F(DisplayLumpsTest, TheExportGivesBackExactlyWhatItLent)
{
    std::filesystem::create_directories("Lend");
    bzMaterial *paint = bz_CreateMaterial("paint", 1);
    bzMaterial *own = bz_CreateMaterial("own", 1);
    bzLump *cube = bz_CreateCubeLump("lent", 1.0f, nullptr);
    bz_Lump_SetMaterial(cube, paint);
    bzModel *model = bz_Lump_GetModel(cube);
    bzModelPolygon *polygons = model->vertexData->polygons;
    polygons[0].material = own;
    polygons[0].flags |= 0x0100;  // its own material, selected for copying
    polygons[1].flags |= 0x0100;  // no material, selected for copying
    polygons[2].material = paint; // the override's material as its own
    // The snapshot is taken after the geometry is prepared, so whatever the preparation changed
    // counts as the state to be given back.
    ASSERT_EQ(bz_PrepareModelGeometry(model, 0xFFBF), 0);
    bzMaterial *materials[12];
    uint16_t flags[12];
    for (int32_t i = 0; i < 12; ++i)
    {
        materials[i] = polygons[i].material;
        flags[i] = polygons[i].flags;
    }
    auto same = [&](const char *what)
    {
        for (int32_t i = 0; i < 12; ++i)
        {
            EXPECT_EQ(polygons[i].material, materials[i]) << what << " " << i;
            EXPECT_EQ(polygons[i].flags, flags[i]) << what << " " << i;
        }
    };
    {
        // The allocation failure lasts only for this block, so the second save below runs with
        // memory again.
        RawAllocFailure failure;
        EXPECT_EQ(bz_SaveLumpModels("Lend", cube, 1, 1), 14);
    }
    same("without memory");
    EXPECT_FALSE(std::filesystem::exists("Lend/lent.MDL"));
    // A successful save also gives every polygon back exactly as the snapshot had it.
    EXPECT_EQ(bz_SaveLumpModels("Lend", cube, 1, 1), 0);
    same("written");
    EXPECT_TRUE(std::filesystem::exists("Lend/lent.MDL"));
    bz_Lump_DestroyTree(cube);
    bz_ReleaseMaterial(own);
    bz_ReleaseMaterial(paint);
}

TEST_F(DisplayLumpsTest, TheSceneLoadsModelsThroughTheBridge)
{
    bzModel *cube = bz_CreateCubeModel("cube", nullptr, 1.0f);
    // The cube is written into the working folder, where the scene bridge looks it up by bare
    // name.
    ASSERT_EQ(bz_SaveModelToFile("cube.MDL", cube, 0, 1), 0);
    bz_ReleaseModel(cube);
    bzModel *loaded = bz_Scene_LoadModel("cube");
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(bz_Scene_GetModelName(loaded), "cube");
    // A second load of the same name returns the same model and adds a reference, so the count is
    // 2 and it takes two releases.
    EXPECT_EQ(bz_Scene_LoadModel("cube"), loaded);
    EXPECT_EQ(loaded->refCount, 2);
    bz_Scene_ReleaseModel(loaded);
    bz_Scene_ReleaseModel(loaded);
    // A name with no file behind it loads nothing and returns null.
    EXPECT_EQ(bz_Scene_LoadModel("absent"), nullptr);
}

TEST_F(DisplayLumpsTest, ArrowOfShaftAndHeadAlongZ)
{
    bzLump *arrow = bz_CreateArrowLump("arrow", 0xFF00FF00, 4.0f, 0.1f, 0.3f);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->type, BZ_LUMP_TYPE_NULL);
    ASSERT_EQ(bz_Lump_CountChildren(arrow), 2);
    // Children attach at the front, so the head attached last is child 0 and the shaft is child 1.
    bzLump *head = bz_Lump_GetChild(arrow, 0);
    bzLump *shaft = bz_Lump_GetChild(arrow, 1);
    EXPECT_FLOAT_EQ(shaft->matrix.row[3].z, 1.5f);
    EXPECT_FLOAT_EQ(head->matrix.row[3].z, 3.0f);
    // The cone's apex (0, 1, 0) in its own frame lies at the arrow's tip.
    bzV3 apex = {0, 1.0f, 0};
    bzV3 tip;
    // The head's matrix carries the cone's own apex into the arrow's frame, where it must land on
    // z 4, the arrow's length.
    bz_M34_TransformPointInto(&head->matrix, &tip, &apex);
    EXPECT_NEAR(tip.z, 4.0f, 1e-5f);
    EXPECT_NEAR(tip.y, 0.0f, 1e-5f);
    bzMaterial *mat = shaft->material;
    ASSERT_NE(mat, nullptr);
    EXPECT_STREQ(mat->shortName, "ArrowMat");
    // Shaft and head share the one material the builder made.
    EXPECT_EQ(head->material, mat);
    EXPECT_EQ(bz_Lump_GetModel(shaft)->vertexData->polygonCount, 28);
    EXPECT_EQ(bz_Lump_GetModel(head)->vertexData->polygonCount, 14);
    bz_Lump_DestroyTree(arrow);
    // The builder's material has no reference outside the tree, so it is gone once the tree is
    // destroyed.
    EXPECT_EQ(bz_FindMaterial("ArrowMat"), nullptr);

    const float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    bzLump *lumps[] = {
        bz_CreatePlaneLump("plane", 1, 1, nullptr, uvs),
        bz_CreateHalfSpaceLump("half", 5, 5, nullptr),
        bz_CreateGridLump("grid", 2, 1, 1, 1, nullptr),
        bz_CreateDiscLump("disc", 6, 1, nullptr),
        bz_CreateAnnulusLump("ring", 6, 1, 2, nullptr),
        bz_CreateTorusLump("torus", 2, 1, 4, 4, nullptr),
        bz_CreatePointerLump("pointer", 1, nullptr),
        bz_CreateMarkerLump("marker", nullptr),
    };
    for (bzLump *l : lumps)
    {
        ASSERT_NE(l, nullptr);
        // Each builder names its model after the lump it returns.
        EXPECT_STREQ(bz_Lump_GetModel(l)->name, l->name);
        bz_Lump_DestroyTree(l);
    }
}

TEST_F(DisplayLumpsTest, SkyBoxAndBrokenBox)
{
    const char names[6][32] = {"n0", "n1", "n2", "n3", "n4", "n5"};
    bzMaterial *materials[6] = {};
    // The builder fills materials with new ones, and the caller owns a reference to each, which
    // the loop below releases.
    bzLump *sky = bz_CreateSkyBoxLump(names, materials);
    ASSERT_NE(sky, nullptr);
    EXPECT_STREQ(sky->name, "SB");
    bzModel *box = bz_Lump_GetModel(sky);
    EXPECT_STREQ(box->name, "skybox");
    ASSERT_EQ(box->vertexData->polygonCount, 12);
    EXPECT_FLOAT_EQ(box->vertexData->vertices[6].x, 50.0f);
    for (int32_t i = 0; i < 6; ++i)
    {
        ASSERT_NE(materials[i], nullptr);
        EXPECT_EQ(materials[i]->shortName, "skybox" + std::to_string(i));
        // Each face is two polygons, and the second one of pair i carries face i's material.
        EXPECT_EQ(box->vertexData->polygons[2 * i + 1].material, materials[i]);
        // No images named n0 to n5 exist, so each layer is left without an image.
        EXPECT_EQ(materials[i]->layers[0].image, nullptr); // no such images
        bz_ReleaseMaterial(materials[i]);
    }
    EXPECT_EQ(box->vertexData->polygons[0].colours[0], 0xFF7F7F7Fu);
    // Seen from inside: every face's normal points at the centre.
    for (int32_t i = 0; i < 12; ++i)
    {
        const bzModelPolygon &p = box->vertexData->polygons[i];
        const bzModelDataVertex &v = box->vertexData->vertices[p.v[0]];
        EXPECT_LT(p.faceNormal.x * v.x + p.faceNormal.y * v.y + p.faceNormal.z * v.z, 0.0f) << i;
    }
    bz_Lump_DestroyTree(sky);
    // With the caller's references released and the tree destroyed, none of the sky box materials
    // remains.
    EXPECT_EQ(bz_FindMaterial("skybox0"), nullptr);

    bz_IMGMAP *image = bz_CreateImgMap("sky", BZ_IMAGE_8888, 64, 64, 0);
    bzModel *fromImage = bz_CreateSkyBoxModelFromImage(image, nullptr);
    ASSERT_NE(fromImage, nullptr);
    EXPECT_EQ(fromImage->vertexData->polygons[4].material->layers[0].image, image);
    // 0.5 / 64 is half a texel of the 64-wide image, so this UV sits half a texel inside the
    // image's edge.
    EXPECT_FLOAT_EQ(fromImage->vertexData->polygons[0].uv[2][0], 0.5f / 64.0f);
    bz_ReleaseModel(fromImage);
    bz_ReleaseImgMap(image);

    bzLump *broken = bz_CreateBrokenBoxLump();
    ASSERT_NE(broken, nullptr);
    EXPECT_STREQ(broken->name, "BrokenBox");
    ASSERT_NE(broken->material, nullptr);
    EXPECT_STREQ(broken->material->shortName, "BrokenBoxMaterial");
    bz_IMGMAP *checker = broken->material->layers[0].image;
    ASSERT_NE(checker, nullptr);
    EXPECT_EQ(checker->width, 256);
    // Pixels at x 0 and x 64 differ in colour, so a checker square is at most 64 pixels wide.
    EXPECT_EQ(Pixel(checker, 0, 0) & 0x00FFFFFF, 0x0000FFu);
    EXPECT_EQ(Pixel(checker, 64, 0) & 0x00FFFFFF, 0xFF0000u);
    // The lump is named "BrokenBox" and its model "Broken Box"; the two names differ.
    EXPECT_STREQ(bz_Lump_GetModel(broken)->name, "Broken Box");
    bz_Lump_DestroyTree(broken);
}
} // namespace
