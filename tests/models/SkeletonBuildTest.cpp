// A skinned model whose file carries source bones and skin weights gets its skeleton when it is
// read, and can then be posed: its vertices follow the bones that move them.
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "models/SkinInstance.h"
#include "maths/Quat.h"

#include "ModelsTestSupport.h"
#include "SkinnedLeg.h"
#include "core/NameHash.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
using SkeletonBuildTest = ModelRecordsTest;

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
    PoseKneeHalfTurn(instance);
    bz_Skeleton_Update(&skin, m);
    for (int32_t v = 0; v < 3; ++v)
    {
        bzV3 out{};
        ASSERT_EQ(bz_Skeleton_SkinVertex(&skin, m, v, &out), 0);
        ExpectNear(out, HalfTurnPosition(m->part->positions[0][v]), "posed");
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

// A part vertex that no source vertex lists gets no influences, its first index 0; the others
// keep theirs, numbered on without it.
TEST_F(SkeletonBuildTest, AVertexWithoutSourceHasNoInfluencesAndStartsAtZero)
{
    bzModel *m = MakeLeg();
    ASSERT_EQ(bz_PrepareModelGeometry(m, 0xFFBF), 0);
    bzModelVertexData *data = m->vertexData;
    const int32_t last = data->vertexCount - 1;
    ASSERT_GT(data->vertices[last].runCount, 0);
    const uint32_t orphan = data->vertices[last].run[0];
    const int32_t total = static_cast<int32_t>(m->part->skeleton->influenceCount);
    const int32_t dropped = m->part->skeleton->vertexInfluences[orphan].count;
    ASSERT_GT(dropped, 0);
    data->vertices[last].runCount = 0; // the last source vertex no longer lists its part vertex
    ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_SKELETON), 0);
    const bzSkeleton *s = m->part->skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->vertexInfluences[orphan].count, 0);
    EXPECT_EQ(s->vertexInfluences[orphan].first, 0);
    EXPECT_EQ(static_cast<int32_t>(s->influenceCount), total - dropped);
    int32_t running = 0;
    for (int32_t v = 0; v < m->part->vertexCount; ++v)
        if (static_cast<uint32_t>(v) != orphan)
        {
            EXPECT_EQ(s->vertexInfluences[v].first, running) << v;
            running += s->vertexInfluences[v].count;
        }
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
