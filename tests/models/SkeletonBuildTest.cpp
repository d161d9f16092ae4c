// A skinned model whose file carries source bones and skin weights gets its skeleton when it is
// read, and can then be posed: its vertices follow the bones that move them.
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "models/SkinInstance.h"
#include "maths/Quat.h"

#include "ModelsTestSupport.h"
#include "core/NameHash.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
using SkeletonBuildTest = ModelRecordsTest;

struct Corner
{
    bzV3 position;
    int32_t influences;
    uint16_t bones[2];
    float weights[2];
};

// A hip at the origin with a knee below it at (0, -1, 0), both unrotated, and one triangle:
// a corner at the hip moved by the hip, one at (1, -1, 0) moved by the knee, one at (0, -2, 0)
// moved half by each.
const Corner kCorners[3] = {
    {{0, 0, 0}, 1, {0, 0}, {1.0f, 0}},
    {{1, -1, 0}, 1, {1, 0}, {1.0f, 0}},
    {{0, -2, 0}, 2, {0, 1}, {0.5f, 0.5f}},
};

bzModel *MakeLeg(const bzV3 &kneeRowX = {1, 0, 0}, const bzV3 &kneeRowY = {0, 1, 0})
{
    bzModel *m = bz_CreateModel(1, 3);
    std::strcpy(m->name, "leg");
    bzModelVertexData *d = m->vertexData;
    for (int32_t k = 0; k < 3; ++k)
    {
        d->vertices[k].x = kCorners[k].position.x;
        d->vertices[k].y = kCorners[k].position.y;
        d->polygons[0].v[k] = static_cast<uint32_t>(k);
    }
    d->polygons[0].smoothing = 1;
    d->userWord = BZ_VDATA_BONES;
    auto *bones =
        static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), BZ_MEM_CLEAR));
    d->boneData = bones;
    bones->boneCount = 2;
    auto *records =
        static_cast<bzModelDataBone *>(bz_MemAlloc(2 * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
    bones->bones = records;
    std::strcpy(records[0].name, "hip");
    records[0].parent = -1;
    records[0].rows[0] = {1, 0, 0};
    records[0].rows[1] = {0, 1, 0};
    records[0].rows[2] = {0, 0, 1};
    std::strcpy(records[1].name, "knee");
    records[1].parent = 0;
    records[1].rows[0] = kneeRowX;
    records[1].rows[1] = kneeRowY;
    records[1].rows[2] = {0, 0, 1};
    records[1].position = {0, -1, 0};
    bones->weightCount = 3;
    auto *skins =
        static_cast<bzModelSkinVertex *>(bz_MemAlloc(3 * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
    bones->weights = skins;
    for (int32_t k = 0; k < 3; ++k)
    {
        skins[k].count = static_cast<int16_t>(kCorners[k].influences);
        for (int32_t i = 0; i < kCorners[k].influences; ++i)
        {
            skins[k].bones[i] = kCorners[k].bones[i];
            skins[k].weights[i] = kCorners[k].weights[i];
        }
    }
    m->flags |= BZ_MODEL_SKINNED;
    return m;
}

// The leg written with its app_data only and read back, which builds its part and skeleton.
bzModel *LoadLeg()
{
    bzModel *m = MakeLeg();
    EXPECT_EQ(bz_SaveModelToFile("leg.MDL", m, 1, 0), 0);
    bz_ReleaseModel(m);
    bzgModelLoadOptions = 1;
    bzgLastError = 0;
    bzModel *back = bz_ReadModelFile("leg", bz_HashString("leg"));
    EXPECT_EQ(bzgLastError, 0);
    return back;
}

void ExpectNear(const bzV3 &got, const bzV3 &want, const char *what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST_F(SkeletonBuildTest, ASkinnedModelReadFromAFileCanBePosed)
{
    bzModel *m = LoadLeg();
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->part, nullptr);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->boneCount, 2);
    EXPECT_EQ(s->rootBone, 0);
    EXPECT_EQ(s->bones[0].firstChild, 1);
    EXPECT_EQ(s->bones[1].parent, 0);
    EXPECT_EQ(s->bones[1].nextSibling, -1);
    EXPECT_EQ(s->bones[1].lumpSlot, -1);
    ExpectNear(s->boneOffsets[1], {0, -1, 0}, "knee offset");
    EXPECT_EQ(s->influenceSlots, 2);
    EXPECT_EQ(s->influenceCount, 4u);
    EXPECT_STREQ(bz_GetBoneNameFromTable(s->nameTable, 1), "knee");
    // The knee's box holds the corners it moves with weight above 0.1, in its own frame:
    // (1, 0, 0) and (0, -1, 0).
    ExpectNear(s->boneBoxes[1].min, {0, -1, 0}, "knee box min");
    ExpectNear(s->boneBoxes[1].max, {1, 0, 0}, "knee box max");
    ASSERT_EQ(m->part->vertexCount, 3);

    bzSkinInstance *instance = bz_CreateSkinInstance(m);
    ASSERT_NE(instance, nullptr) << bzgLastError;
    bzLump skin{};
    skin.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    skin.object = instance;
    // The bind pose leaves every corner where it is.
    for (int32_t v = 0; v < 3; ++v)
    {
        bzV3 out{};
        ASSERT_EQ(bz_Skeleton_SkinVertex(&skin, m, v, &out), 0);
        ExpectNear(out, m->part->positions[0][v], "bind pose");
    }
    // The knee turned half round about z at its place: its corners mirror through the knee,
    // and the corner it moves half way ends half way.
    instance->frame = -1;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    instance->poses[0].rotation = {0, 0, 0, 1};
    instance->poses[0].position = {0, 0, 0};
    instance->poses[1].rotation = {0, 0, 1, 0};
    instance->poses[1].position = {0, -1, 0};
    bz_Skeleton_Update(&skin, m);
    for (int32_t v = 0; v < 3; ++v)
    {
        const bzV3 bind = m->part->positions[0][v];
        bzV3 want = bind;
        if (bind.x == 1.0f)
            want = {-1, -1, 0};
        else if (bind.y == -2.0f)
            want = {0, -1, 0};
        bzV3 out{};
        ASSERT_EQ(bz_Skeleton_SkinVertex(&skin, m, v, &out), 0);
        ExpectNear(out, want, "posed");
    }
    bz_FreeSkinInstance(instance);
    bz_ReleaseModel(m);
}

TEST_F(SkeletonBuildTest, BindPoseAndBoxesFollowTheBoneRows)
{
    // The knee's frame turned a quarter round: its x axis along model y, its y axis along -x.
    bzModel *m = MakeLeg({0, 1, 0}, {-1, 0, 0});
    ASSERT_EQ(bz_PrepareModelGeometry(m, 0xFFBF), 0);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    // Rows (0,1,0), (-1,0,0), (0,0,1) are a quarter turn about z: (0, 0, +-sin 45, +-cos 45).
    const bzQuat q = s->bindPose[1].rotation;
    const float h = std::sqrt(0.5f);
    EXPECT_NEAR(std::fabs(q.v[2]), h, 1e-5f);
    EXPECT_NEAR(std::fabs(q.v[3]), h, 1e-5f);
    EXPECT_NEAR(q.v[0], 0.0f, 1e-6f);
    // The bind pose carries knee-frame points to the model: the point 1 along the knee's -y is
    // 1 along model x from the knee, (1, -1, 0).
    const bzQuatPos pose{q, s->bindPose[1].position};
    const bzV3 local{0, -1, 0};
    bzV3 model{};
    bz_QuatPos_TransformPoint(&pose, &model, &local);
    ExpectNear(model, {1, -1, 0}, "knee-frame point in the model");
    ExpectNear(s->bindPose[1].position, {0, -1, 0}, "knee bind position");
    // Corner (1, -1, 0) lies 1 along model x from the knee: knee-frame (0, -1, 0); corner
    // (0, -2, 0) lies 1 along -y: knee-frame (-1, 0, 0).
    ExpectNear(s->boneBoxes[1].min, {-1, -1, 0}, "knee box min");
    ExpectNear(s->boneBoxes[1].max, {0, 0, 0}, "knee box max");
    bz_ReleaseModel(m);
}

TEST_F(SkeletonBuildTest, BonesThatAreNoTreeOrInfluencesOfMissingBonesGiveNoSkeleton)
{
    struct Row
    {
        const char *what;
        int8_t kneeParent;
        uint16_t corner2Bone;
        int16_t boneCount;
    };
    const Row rows[] = {
        {"a bone its own parent", 1, 1, 2},         {"two roots", -1, 1, 2},
        {"parent past the bones", 5, 1, 2},         {"influence of a bone past the bones", 0, 2, 2},
        {"more bones than a pose holds", 0, 1, 51},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        bzModel *m = MakeLeg();
        auto *records = static_cast<bzModelDataBone *>(m->vertexData->boneData->bones);
        records[1].parent = row.kneeParent;
        static_cast<bzModelSkinVertex *>(m->vertexData->boneData->weights)[2].bones[1] =
            row.corner2Bone;
        if (row.boneCount > 2)
        {
            auto *many = static_cast<bzModelDataBone *>(bz_MemAlloc(
                static_cast<uint32_t>(row.boneCount) * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
            for (int32_t b = 0; b < row.boneCount; ++b)
            {
                std::snprintf(many[b].name, sizeof many[b].name, "b%d", b);
                many[b].parent = static_cast<int8_t>(b - 1);
            }
            bz_MemFree(records);
            m->vertexData->boneData->bones = many;
            m->vertexData->boneData->boneCount = row.boneCount;
        }
        EXPECT_EQ(bz_PrepareModelGeometry(m, 0xFFBF), 29);
        ASSERT_NE(m->part, nullptr);
        EXPECT_EQ(m->part->skeleton, nullptr);
        bz_ReleaseModel(m);
    }
}
} // namespace
