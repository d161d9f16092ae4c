// The scene graph working on real models and materials: counted lumps, meshes and boxes for
// the ray queries, and the octree's checksum of the real geometry.
#include "models/SceneLink.h"

#include "ModelsTestSupport.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"
#include "models/SkinInstance.h"
#include "scene/Container.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/ModelGeometry.h"
#include "scene/Octree.h"
#include "scene/SceneServices.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
class SceneLinkTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        bz_Models_InstallSceneServices();
    }
    void TearDown() override
    {
        bz_Models_RemoveSceneServices();
        ModelsTest::TearDown();
    }
};

// A unit cube from (0, 0, 0) to (1, 1, 1): 8 corners, 12 faces.
constexpr std::array<bzV3, 8> kCorners = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};
// Each face is wound so that its face normal, (p0 - p1) x (p0 - p2), points out of the cube:
// its front, the side rays meet.
constexpr uint32_t kCubeFaces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7},
                                        {0, 1, 5}, {0, 5, 4}, {2, 3, 7}, {2, 7, 6},
                                        {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};

bzModel *Cube(const char *name, bzMaterial *material)
{
    std::array<bzModelFace, 12> faces{};
    for (int32_t f = 0; f < 12; ++f)
        for (int32_t k = 0; k < 3; ++k)
            faces[f].v[k] = kCubeFaces[f][k];
    return bz_Scene_CreateModel(name, kCorners.data(), 8, faces.data(), 12, material);
}

uint32_t Rotl1(uint32_t h)
{
    return (h << 1) | (h >> 31);
}

// The geometry checksum worked out from the part's arrays: the xor of each position's three
// float patterns, then the face count and each face's indices packed a | b << 8 | c << 16,
// rotated left one bit after every element.
uint32_t ExpectedChecksum(const bzModel *model)
{
    const bzModelPart *part = model->part;
    uint32_t h = 0;
    for (int32_t i = 0; i < part->vertexCount; ++i)
    {
        const bzV3 &p = part->positions[0][i];
        h ^= std::bit_cast<uint32_t>(p.x) ^ std::bit_cast<uint32_t>(p.y) ^
             std::bit_cast<uint32_t>(p.z);
        h = Rotl1(h);
    }
    h ^= static_cast<uint32_t>(part->faceCount);
    for (int32_t i = 0; i < part->faceCount; ++i)
    {
        const bzModelFace &f = part->faces[i];
        h ^= (f.v[2] << 16) ^ (f.v[1] << 8) ^ f.v[0];
        h = Rotl1(h);
    }
    return h;
}

TEST_F(SceneLinkTest, ModelsMadeForTheSceneAreRealModelsWithTheirMaterial)
{
    bzMaterial *material = bz_CreateMaterial("stone", 1);
    bzModel *model = Cube("a name longer than thirty-one characters", material);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->name, "a name longer than thirty-one c");
    EXPECT_STREQ(bz_Scene_GetModelName(model), model->name);

    bzModelMesh mesh{};
    ASSERT_EQ(bz_Scene_GetModelMesh(model, &mesh), 1);
    EXPECT_EQ(mesh.faceCount, 12u);
    EXPECT_GE(mesh.vertexCount, 8u);
    ASSERT_GE(mesh.materialEntryCount, 1u);
    for (uint32_t f = 0; f < mesh.faceCount; ++f)
        EXPECT_EQ(bz_Scene_GetFaceMaterial(&mesh, f), material) << "face " << f;

    bzBox box{};
    bzV3 centre{};
    float radius = 0;
    ASSERT_EQ(bz_Scene_GetModelBounds(model, &box, &centre, &radius), 1);
    // The model's box is padded by a millimetre.
    EXPECT_NEAR(box.min.x, 0.0f, 0.0011f);
    EXPECT_NEAR(box.max.z, 1.0f, 0.0011f);
    EXPECT_NEAR(centre.y, 0.5f, 0.0011f);
    EXPECT_GT(radius, 0.86f);

    // A face index past the vertices refuses the model.
    bzModelFace bad{{0, 1, 9}, 0, 0};
    EXPECT_EQ(bz_Scene_CreateModel("bad", kCorners.data(), 8, &bad, 1, material), nullptr);

    bz_ReleaseModel(model);
    bz_ReleaseMaterial(material);
}

TEST_F(SceneLinkTest, ModelsMadeFromFacesKeepEachFaceItsMaterialAndTextureCoordinates)
{
    // Two triangles apart, one vertex per corner: the first of stone, the second of wood (both
    // textured), and vertex i at texture coordinates (i / 8, 1 - i / 8).
    bzMaterial *stone = bz_CreateMaterial("stone", 1);
    bzMaterial *wood = bz_CreateMaterial("wood", 1);
    bz_IMGMAP *image = bz_CreateImgMap("grain", BZ_IMAGE_565, 2, 2, 0);
    bz_SetMaterialLayerTexture(stone, 0, image);
    bz_SetMaterialLayerTexture(wood, 0, image);
    const bzV3 corners[6] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}};
    bzV2 uvs[6];
    for (int32_t i = 0; i < 6; ++i)
        uvs[i] = {{{i / 8.0f, 1.0f - i / 8.0f}}};
    const bzModelFace faces[2] = {{{0, 1, 2}, 0, 0}, {{3, 4, 5}, 0, 0}};
    bzMaterial *const materials[2] = {stone, wood};
    bzModel *model = bz_Scene_CreateModelFromFaces("two", corners, uvs, 6, faces, materials, 2);
    ASSERT_NE(model, nullptr);
    bzModelMesh mesh{};
    ASSERT_EQ(bz_Scene_GetModelMesh(model, &mesh), 1);
    ASSERT_EQ(mesh.faceCount, 2u);
    for (uint32_t f = 0; f < mesh.faceCount; ++f)
    {
        // Which triangle the face is, by where it lies (the faces may be reordered by material).
        const bool second = mesh.positions[mesh.faces[f].v[0]].x > 2.5f;
        EXPECT_EQ(bz_Scene_GetFaceMaterial(&mesh, f), second ? wood : stone) << "face " << f;
        bzV2 got[3];
        ASSERT_EQ(bz_Scene_GetFaceTexCoords(model, f, got), 1) << "face " << f;
        for (int32_t k = 0; k < 3; ++k)
        {
            // The corner's vertex in the input, found by its position.
            const bzV3 &p = mesh.positions[mesh.faces[f].v[k]];
            int32_t i = 0;
            while (i < 6 && !(corners[i].x == p.x && corners[i].y == p.y && corners[i].z == p.z))
                ++i;
            ASSERT_LT(i, 6);
            EXPECT_FLOAT_EQ(got[k].x, uvs[i].x) << "face " << f << " corner " << k;
            EXPECT_FLOAT_EQ(got[k].y, uvs[i].y) << "face " << f << " corner " << k;
        }
    }
    bz_ReleaseModel(model);
    bz_ReleaseMaterial(stone);
    bz_ReleaseMaterial(wood);
    bz_ReleaseImgMap(image);
}

TEST_F(SceneLinkTest, LumpsCountTheirModelsAndRaysHitTheRealFaces)
{
    bzMaterial *material = bz_CreateMaterial("glass", 1);
    material->materialWord = 0x30;
    bzModel *model = Cube("cube", material);
    ASSERT_NE(model, nullptr);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *lump = bz_Lump_CreateModel(model);
    ASSERT_NE(lump, nullptr);
    EXPECT_EQ(model->refCount, 2);
    ASSERT_EQ(bz_Lump_Attach(root, lump), BZ_ERROR_NONE);

    // Down onto the cube's top face (z = 1) from z = 5.
    bzRay ray{{0.25f, 0.5f, 5.0f}, {0.0f, 0.0f, -10.0f}, 0};
    float t = 0;
    bzLumpRayHit hit{};
    ASSERT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, nullptr), 1);
    EXPECT_NEAR(t, 0.4f, 1e-6f);
    EXPECT_EQ(hit.lump, lump);
    EXPECT_EQ(hit.material, material);

    // The ray-class word filters the material.
    bzRayOptions options{};
    options.flags = 0x02;
    options.materialMask = 0xF0;
    options.materialValue = 0x20;
    EXPECT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, &options), 0);
    options.materialValue = 0x30;
    EXPECT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, &options), 1);

    // Flag 0x4000 of the material: never hit.
    material->flags |= 0x4000;
    EXPECT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, nullptr), 0);
    material->flags &= ~0x4000u;

    EXPECT_EQ(bz_Lump_DestroyTree(root), BZ_ERROR_NONE);
    EXPECT_EQ(model->refCount, 1);
    bz_ReleaseModel(model);
    bz_ReleaseMaterial(material);
}

// One bone at the origin that drives every vertex of the model fully, with the given box,
// hung on the model's part while it lives.
struct OneBone
{
    bzSkeletonBone bone{-1, -1, -1, -1, {}};
    bzBox box;
    bzBonePose bind{{{0.0f, 0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, 0.0f}, 0};
    bzV3 offset{};
    std::vector<bzV3> positions;
    std::vector<int16_t> bones;
    std::vector<float> weights;
    std::vector<bzSkinInfluences> influences;
    bzSkeleton skeleton{};

    OneBone(bzModel *model, const bzBox &boneBox) : box(boneBox)
    {
        const auto n = static_cast<size_t>(model->part->vertexCount);
        positions.assign(model->part->positions[0], model->part->positions[0] + n);
        bones.assign(n, 0);
        weights.assign(n, 1.0f);
        for (size_t v = 0; v < n; ++v)
            influences.push_back({1, {}, static_cast<int32_t>(v)});
        skeleton.boneCount = 1;
        skeleton.nameTable = -1;
        skeleton.bones = &bone;
        skeleton.boneBoxes = &box;
        skeleton.bindPose = &bind;
        skeleton.boneOffsets = &offset;
        skeleton.skinnedPositionsDefault = positions.data();
        skeleton.influenceBones = bones.data();
        skeleton.influenceWeights = weights.data();
        skeleton.vertexInfluences = influences.data();
        skeleton.influenceCount = static_cast<uint32_t>(n);
        model->part->skeleton = &skeleton;
    }
};

TEST_F(SceneLinkTest, ASkinnedLumpsFacesAreTestedOnlyWhenTheRayMeetsABoneBox)
{
    bzModel *model = Cube("body", nullptr);
    ASSERT_NE(model, nullptr);
    // The bone's box holds only the half x > 0.6 of the unit cube.
    OneBone one(model, {{0.6f, -0.5f, -0.5f}, {1.5f, 1.5f, 1.5f}});
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *lump = bz_Lump_CreateSkinnedModel(model);
    ASSERT_NE(lump, nullptr);
    ASSERT_EQ(bz_Lump_Attach(root, lump), BZ_ERROR_NONE);
    struct Case
    {
        float x, y;   // where a ray down from z = 10 starts
        int32_t bone; // the bone it picks
        int32_t hits; // whether it meets the top face
    };
    // x = 0.25 crosses the top face but no bone box; x = 0.75 crosses both; x = 5 neither (and
    // misses the sphere of twice the model's radius around the root bone).
    const Case cases[] = {{0.25f, 0.5f, -1, 0}, {0.75f, 0.5f, 0, 1}, {5.0f, 0.5f, -1, 0}};
    for (const Case &c : cases)
    {
        bzRay ray{{c.x, c.y, 10.0f}, {0.0f, 0.0f, -20.0f}, 0};
        EXPECT_EQ(bz_Skeleton_RayPickBone(&ray, lump, model), c.bone) << c.x;
        float t = -1.0f;
        bzLumpRayHit hit{};
        EXPECT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, nullptr), c.hits) << c.x;
        if (c.hits)
        {
            EXPECT_NEAR(t, 0.45f, 1e-5f);
        }
    }
    EXPECT_EQ(bz_Lump_DestroyTree(root), BZ_ERROR_NONE);
    model->part->skeleton = nullptr;
    bz_ReleaseModel(model);
}

// A new skinned lump's instance holds the skeleton's rest pose as model-space poses, with the
// mode word 2 (the pose awaits an update) and the animation index 0xFFFF (no frame). The first
// update turns those poses into skinning transforms, the identity for the rest pose; the bone's
// model-space pose is the rest pose before and after.
TEST_F(SceneLinkTest, ANewSkinnedLumpHoldsTheRestPoseAwaitingAnUpdate)
{
    bzModel *model = Cube("body", nullptr);
    ASSERT_NE(model, nullptr);
    OneBone one(model, {{-0.5f, -0.5f, -0.5f}, {1.5f, 1.5f, 1.5f}});
    // A rest pose turned a quarter about z, (0, 0, sin 45, cos 45), at (1, 2, 3).
    const float h = 0.70710678f;
    one.bind = {{{0.0f, 0.0f, h, h}}, {1.0f, 2.0f, 3.0f}, 0};
    auto V3Near = [](const bzV3 &a, const bzV3 &b, float tolerance)
    {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    };
    bzLump *lump = bz_Lump_CreateSkinnedModel(model);
    ASSERT_NE(lump, nullptr);
    auto *instance = static_cast<bzSkinInstance *>(lump->object);
    ASSERT_NE(instance->poses, nullptr);
    EXPECT_EQ(instance->flags, 2);
    EXPECT_EQ(static_cast<uint16_t>(instance->frame), 0xFFFFu);
    const bzBonePose &pose = instance->poses[0];
    EXPECT_EQ(pose.rotation.z, h);
    EXPECT_EQ(pose.rotation.w, h);
    EXPECT_TRUE(V3Near(pose.position, bzV3{1.0f, 2.0f, 3.0f}, 0.0f));

    // The quarter turn takes x to y; the translation row is the rest position.
    bzM34 before{}, after{};
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(lump, model, 0, &before), 0);
    EXPECT_TRUE(V3Near(before.row[0], bzV3{0.0f, 1.0f, 0.0f}, 1e-6f));
    EXPECT_TRUE(V3Near(before.row[3], bzV3{1.0f, 2.0f, 3.0f}, 1e-6f));
    bz_Skeleton_Update(lump, model);
    EXPECT_EQ(instance->flags & 2, 0);
    EXPECT_NEAR(std::fabs(pose.rotation.w), 1.0f, 1e-6f);
    EXPECT_TRUE(V3Near(pose.position, bzV3{0.0f, 0.0f, 0.0f}, 1e-6f));
    ASSERT_EQ(bz_Skeleton_GetBoneMatrix(lump, model, 0, &after), 0);
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(V3Near(after.row[r], before.row[r], 1e-6f)) << r;

    bz_Lump_Destroy(lump);
    EXPECT_EQ(model->refCount, 1);
    model->part->skeleton = nullptr;
    bz_ReleaseModel(model);
}

TEST_F(SceneLinkTest, RaysMeetSkinnedLumpsInTheirCurrentPose)
{
    bzModel *model = Cube("body", nullptr);
    ASSERT_NE(model, nullptr);
    // A lump of a model without skeleton holds an instance with no bones, which nothing poses.
    bzLump *rigid = bz_Lump_CreateSkinnedModel(model);
    ASSERT_NE(rigid, nullptr);
    EXPECT_EQ(model->refCount, 2);
    EXPECT_EQ(static_cast<const bzSkinInstance *>(rigid->object)->poses, nullptr);
    EXPECT_EQ(bz_Skeleton_IsPosable(rigid), 0);
    bz_Lump_Destroy(rigid);
    EXPECT_EQ(model->refCount, 1);
    OneBone one(model, {{-0.5f, -0.5f, -0.5f}, {1.5f, 1.5f, 1.5f}});
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *lump = bz_Lump_CreateSkinnedModel(model);
    ASSERT_NE(lump, nullptr);
    EXPECT_EQ(model->refCount, 2);
    auto *instance = static_cast<bzSkinInstance *>(lump->object);
    EXPECT_EQ(bz_Lump_GetSkinModel(instance), model);
    ASSERT_NE(instance->poses, nullptr);
    EXPECT_FLOAT_EQ(instance->poses[0].rotation.w, 1.0f); // the bind pose
    ASSERT_EQ(bz_Lump_Attach(root, lump), BZ_ERROR_NONE);
    EXPECT_EQ(bz_Scene_IsPosed(lump), 1);

    // The parameter of the first hit of a ray down from z = 10, which must be on the lump.
    auto downAt = [root, lump]
    {
        bzRay ray{{0.25f, 0.5f, 10.0f}, {0.0f, 0.0f, -20.0f}, 0};
        float t = -1.0f;
        bzLumpRayHit hit{};
        EXPECT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, nullptr), 1);
        EXPECT_EQ(hit.lump, lump);
        return t;
    };
    // In the bind pose the top face (z = 1) is met 9 of 20 units down; posed 3 higher, 6.
    EXPECT_NEAR(downAt(), 0.45f, 1e-5f);
    bzAnimation *lift = bz_CreateAnimation(0, 1, 1);
    lift->rootPositions[0] = {0.0f, 0.0f, 3.0f};
    instance->anim = lift;
    instance->frame = 0;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    EXPECT_NEAR(downAt(), 0.3f, 1e-5f);
    bzBox bounds{};
    ASSERT_EQ(bz_Scene_CalcSkinnedBounds(lump, &bounds), 0);
    EXPECT_NEAR(bounds.max.z, 4.5f, 1e-5f);
    // Face normals of a skinned lump use the deformed corners.
    bzPlane plane{};
    bz_CalcModelFaceNormal(model, 2, &plane, lump);
    EXPECT_NEAR(std::fabs(plane.d), 4.0f, 1e-5f);

    EXPECT_EQ(bz_Lump_DestroyTree(root), BZ_ERROR_NONE);
    EXPECT_EQ(model->refCount, 1);
    bz_ReleaseAnimation(lift, 0);
    model->part->skeleton = nullptr;
    bz_ReleaseModel(model);
}

TEST_F(SceneLinkTest, TheOctreeChecksumIsTheRealGeometryChecksum)
{
    bzMaterial *material = bz_CreateMaterial("brick", 1);
    bzModel *a = Cube("a", material);
    bzModel *b = Cube("b", material);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    b->fileWord2 = 0x12345678; // read from its file
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *la = bz_Lump_CreateModel(a);
    bzLump *lb = bz_Lump_CreateModel(b);
    ASSERT_EQ(bz_Lump_Attach(root, la), BZ_ERROR_NONE);
    ASSERT_EQ(bz_Lump_Attach(root, lb), BZ_ERROR_NONE);
    bzOctree *octree = bzOctree_Build(root);
    ASSERT_NE(octree, nullptr);

    const uint32_t expected = ExpectedChecksum(a) ^ 0x12345678u;
    EXPECT_EQ(bzOctree_Checksum(octree, 5), expected);
    EXPECT_EQ(bz_ModelChecksum(a, 1, 1, 1), ExpectedChecksum(a));

    // A model read from an ".mdx" file without a stored word has no checksum, and neither has
    // the octree.
    a->flags |= BZ_MODEL_FROM_MDX;
    EXPECT_EQ(bzOctree_Checksum(octree, 5), 0u);

    bzOctree_Free(octree);
    EXPECT_EQ(bz_Lump_DestroyTree(root), BZ_ERROR_NONE);
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);
    bz_ReleaseMaterial(material);
}

// A model may carry an octree of its own over its faces. Releasing the model frees that octree
// whole (record, entries, nodes, leaves and the pools they live in); a model without one frees
// only itself. Either way the memory in use is back where it was before the model was made.
TEST_F(SceneLinkTest, ReleasingAModelFreesItsWholeOwnOctreeAndAModelWithoutOneLeavesNothing)
{
    bzMaterial *material = bz_CreateMaterial("stone", 1);
    for (const bool withOctree : {true, false})
    {
        SCOPED_TRACE(withOctree ? "with an octree" : "without an octree");
        bzMemStats before;
        bz_Mem_GetStats(&before);
        bzModel *cube = Cube("cube", material);
        ASSERT_NE(cube, nullptr);
        if (withOctree)
        {
            // Built over a lump that holds the cube away from the origin, then the lump goes.
            bzLump *holder = bz_Lump_CreateModel(cube);
            ASSERT_NE(holder, nullptr);
            bz_M34_SetTranslation(&holder->matrix, 3, 0, 0);
            cube->octree = bzOctree_Build(holder);
            ASSERT_NE(cube->octree, nullptr);
            ASSERT_NE(cube->octree->root, nullptr);
            EXPECT_EQ(cube->octree->entryCount, 1);
            bz_Lump_Destroy(holder);
        }
        EXPECT_EQ(cube->refCount, 1);
        bz_ReleaseModel(cube);
        bzMemStats after;
        bz_Mem_GetStats(&after);
        EXPECT_EQ(after.blockCount, before.blockCount);
        EXPECT_EQ(after.bytesInUse, before.bytesInUse);
    }
    bz_ReleaseMaterial(material);
}

TEST_F(SceneLinkTest, ALevelFileLoadsItsModelsFromModelFiles)
{
    ScopedTempDir dir;
    bzMaterial *material = bz_CreateMaterial("stone", 1);
    bzModel *cube = Cube("block", material);
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(bz_SaveModelToFile("block.MDL", cube, 1, 1), 0);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "level");
    bzLump *lump = bz_Lump_CreateModel(cube);
    ASSERT_EQ(bz_Lump_Attach(root, lump), BZ_ERROR_NONE);
    ASSERT_EQ(bz_Lump_SaveCNT("level", root, 0), BZ_ERROR_NONE);
    bz_Lump_DestroyTree(root);
    bz_ReleaseModel(cube);

    // Read back from the files alone: the container names the model, the loader reads it.
    bzLump *loaded = bz_Lump_LoadCNT("level");
    ASSERT_NE(loaded, nullptr) << bzgLastError;
    bzModel *model = bz_Lump_GetModel(bz_Lump_GetChild(loaded, 0));
    ASSERT_NE(model, nullptr);
    bzModelMesh mesh{};
    ASSERT_EQ(bz_Scene_GetModelMesh(model, &mesh), 1);
    EXPECT_EQ(mesh.faceCount, 12u);
    bzRay ray{{0.25f, 0.5f, 5.0f}, {0.0f, 0.0f, -10.0f}, 0};
    float t = 0;
    bzLumpRayHit hit{};
    ASSERT_EQ(bz_Lump_RayIntersectFirst(&t, &hit, &ray, loaded, nullptr), 1);
    EXPECT_NEAR(t, 0.4f, 1e-6f);
    EXPECT_EQ(bz_Lump_DestroyTree(loaded), BZ_ERROR_NONE);
    bz_ReleaseMaterial(material);
}
// The model access reads a skinned model's influence-slot count from its skeleton.
TEST_F(SceneLinkTest, TheInfluenceSlotCountIsTheSkeletons)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = bz_CreateModelPart(m);
    ASSERT_NE(part, nullptr);
    bzSkeleton skeleton{};
    part->skeleton = &skeleton;
    for (int16_t slots : {1, 4})
    {
        skeleton.influenceSlots = slots;
        EXPECT_EQ(bz_GetModelInfluenceSlots(m), slots);
    }
    part->skeleton = nullptr;
    bz_ReleaseModel(m);
}
// Resetting the matrices of a tree bakes each lump's transform into the root's space into its
// model's positions, through the engine's own model services, and leaves every matrix the
// identity and every lump parent-relative.
TEST_F(SceneLinkTest, ResettingMatricesMovesTheRealModelsIntoTheRootsSpace)
{
    bzMaterial *material = bz_CreateMaterial("stone", 1);
    bzModel *upper = Cube("upper", material);
    bzModel *lower = Cube("lower", material);
    ASSERT_NE(upper, nullptr);
    ASSERT_NE(lower, nullptr);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *child = bz_Lump_CreateModel(upper);
    bzLump *grandchild = bz_Lump_CreateModel(lower);
    bz_M34_SetTranslation(&root->matrix, 100, 0, 0); // the root's own place is not baked
    bz_M34_SetTranslation(&child->matrix, 0, 5, 0);
    bz_M34_SetTranslation(&grandchild->matrix, 1, 0, 0);
    ASSERT_EQ(bz_Lump_Attach(root, child), BZ_ERROR_NONE);
    ASSERT_EQ(bz_Lump_Attach(child, grandchild), BZ_ERROR_NONE);
    child->flags |= BZ_LUMP_WORLD;

    bz_Lump_ResetMatrices(root);

    // The child (world-relative at (0, 5, 0)) lies 100 to the left of the root; the grandchild
    // one further right than its parent.
    struct Expect
    {
        const bzModel *model;
        bzV3 offset;
    };
    for (const Expect &e : {Expect{upper, {-100, 5, 0}}, Expect{lower, {-99, 5, 0}}})
    {
        // The unit cube's box (kept with a margin of a millimetre) moved by the offset, and
        // every drawn vertex with it.
        const float kMargin = 0.0015f;
        EXPECT_NEAR(e.model->boxMin.x, e.offset.x, kMargin) << e.model->name;
        EXPECT_NEAR(e.model->boxMin.y, e.offset.y, kMargin) << e.model->name;
        EXPECT_NEAR(e.model->boxMin.z, e.offset.z, kMargin) << e.model->name;
        EXPECT_NEAR(e.model->boxMax.x, e.offset.x + 1, kMargin) << e.model->name;
        EXPECT_NEAR(e.model->boxMax.y, e.offset.y + 1, kMargin) << e.model->name;
        EXPECT_NEAR(e.model->boxMax.z, e.offset.z + 1, kMargin) << e.model->name;
        const bzModelPart *part = e.model->part;
        ASSERT_NE(part, nullptr);
        for (int32_t i = 0; i < part->vertexCount; ++i)
        {
            const bzV3 &p = part->positions[0][i];
            const bzV3 corner = {p.x - e.offset.x, p.y - e.offset.y, p.z - e.offset.z};
            const bool isCorner =
                std::any_of(kCorners.begin(), kCorners.end(),
                            [&](const bzV3 &c) { return bz_V3_DistanceSq(&c, &corner) < 1e-8f; });
            EXPECT_TRUE(isCorner) << e.model->name << " " << i;
        }
    }
    for (const bzLump *l : {root, child, grandchild})
    {
        EXPECT_EQ(std::memcmp(&l->matrix, bz_M34_Identity(), sizeof(bzM34)), 0) << l->name;
        EXPECT_EQ(l->flags & BZ_LUMP_WORLD, 0u) << l->name;
    }
    bz_Lump_DestroyTree(root);
    bz_ReleaseModel(upper);
    bz_ReleaseModel(lower);
    bz_ReleaseMaterial(material);
}

// Switching a skinned model's lump between parent-relative and world-relative carries its
// skin's root matrix along by the same transform, and back.
TEST_F(SceneLinkTest, SwitchingASkinnedLumpsMatrixModeMovesItsSkinRoot)
{
    bzMaterial *material = bz_CreateMaterial("cloth", 1);
    bzModel *model = Cube("figure", material);
    ASSERT_NE(model, nullptr);
    bzLump *parent = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "parent");
    bzLump *lump = bz_Lump_CreateSkinnedModel(model);
    ASSERT_NE(lump, nullptr);
    ASSERT_EQ(bz_Lump_Attach(parent, lump), BZ_ERROR_NONE);
    bz_M34_RotationZ(&parent->matrix, 90.0f); // x -> y, y -> -x
    bz_M34_SetTranslation(&parent->matrix, 5, 0, 0);
    bz_M34_SetTranslation(&lump->matrix, 1, 2, 3);
    bzSkinInstance *skin = static_cast<bzSkinInstance *>(lump->object);
    bz_M34_SetTranslation(&skin->root, 0, 4, 7);

    ASSERT_EQ(bz_Lump_MakeMatrixWorld(lump), BZ_ERROR_NONE);
    // (1, 2, 3) turned to (-2, 1, 3) and moved to (3, 1, 3); the root (0, 4, 7) to (1, 0, 7).
    const float kEps = 1e-5f;
    EXPECT_NEAR(lump->matrix.row[3].x, 3, kEps);
    EXPECT_NEAR(lump->matrix.row[3].y, 1, kEps);
    EXPECT_NEAR(lump->matrix.row[3].z, 3, kEps);
    EXPECT_NEAR(skin->root.row[3].x, 1, kEps);
    EXPECT_NEAR(skin->root.row[3].y, 0, kEps);
    EXPECT_NEAR(skin->root.row[3].z, 7, kEps);
    EXPECT_NEAR(skin->root.row[0].y, 1, kEps); // the root turned with the lump
    ASSERT_EQ(bz_Lump_MakeMatrixRelative(lump), BZ_ERROR_NONE);
    EXPECT_NEAR(skin->root.row[3].x, 0, kEps);
    EXPECT_NEAR(skin->root.row[3].y, 4, kEps);
    EXPECT_NEAR(skin->root.row[3].z, 7, kEps);
    EXPECT_NEAR(skin->root.row[0].x, 1, kEps);
    EXPECT_NEAR(lump->matrix.row[3].x, 1, kEps);
    EXPECT_NEAR(lump->matrix.row[3].y, 2, kEps);
    bz_Lump_DestroyTree(parent);
    bz_ReleaseModel(model);
    bz_ReleaseMaterial(material);
}
} // namespace
