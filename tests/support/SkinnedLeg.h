// A small skinned model for the tests: two bones and one triangle, with its source bones and
// skin weights in its vertex data, as a file's app_data holds them.
#pragma once

#include "core/Error.h"
#include "core/Memory.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/SkinInstance.h"

#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <cstring>

struct LegCorner
{
    bzV3 position;
    int32_t influences;
    uint16_t bones[2];
    float weights[2];
};

// A hip at the origin with a knee below it at (0, -1, 0), both unrotated, and one triangle:
// a corner at the hip moved by the hip, one at (1, -1, 0) moved by the knee, one at (0, -2, 0)
// moved half by each.
inline const LegCorner kLegCorners[3] = {
    {{0, 0, 0}, 1, {0, 0}, {1.0f, 0}},
    {{1, -1, 0}, 1, {1, 0}, {1.0f, 0}},
    {{0, -2, 0}, 2, {0, 1}, {0.5f, 0.5f}},
};

inline bzModel *MakeLeg(const bzV3 &kneeRowX = {1, 0, 0}, const bzV3 &kneeRowY = {0, 1, 0})
{
    bzModel *m = bz_CreateModel(1, 3);
    std::strcpy(m->name, "leg");
    bzModelVertexData *d = m->vertexData;
    for (int32_t k = 0; k < 3; ++k)
    {
        d->vertices[k].x = kLegCorners[k].position.x;
        d->vertices[k].y = kLegCorners[k].position.y;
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
        skins[k].count = static_cast<int16_t>(kLegCorners[k].influences);
        for (int32_t i = 0; i < kLegCorners[k].influences; ++i)
        {
            skins[k].bones[i] = kLegCorners[k].bones[i];
            skins[k].weights[i] = kLegCorners[k].weights[i];
        }
    }
    m->flags |= BZ_MODEL_SKINNED;
    return m;
}

// Poses the leg directly in model space: the hip where it was, the knee turned half round
// about z at its place.
inline void PoseKneeHalfTurn(bzSkinInstance *instance)
{
    instance->frame = -1;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;
    instance->poses[0].rotation = {0, 0, 0, 1};
    instance->poses[0].position = {0, 0, 0};
    instance->poses[1].rotation = {0, 0, 1, 0};
    instance->poses[1].position = {0, -1, 0};
}

// Where a corner of the leg lies with the knee turned half round: the knee's corners mirror
// through the knee, and the corner it moves half way ends half way.
inline bzV3 HalfTurnPosition(const bzV3 &bind)
{
    if (bind.x == 1.0f)
        return {-1, -1, 0};
    if (bind.y == -2.0f)
        return {0, -1, 0};
    return bind;
}

// A skinned leg read from a file poses from the part's positions: with the knee turned half
// round each vertex skins to its place, and a ray test's deformed positions stand in for the
// part's own for a while, which come back afterwards.
inline void ExpectPosedFromThePartsPositions(bzModel *m)
{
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
        EXPECT_EQ(bz_Skeleton_SkinVertex(&skin, m, v, &out), 0) << v;
        const bzV3 want = HalfTurnPosition(m->part->positions[0][v]);
        EXPECT_NEAR(out.x, want.x, 1e-5f) << v;
        EXPECT_NEAR(out.y, want.y, 1e-5f) << v;
        EXPECT_NEAR(out.z, want.z, 1e-5f) << v;
    }
    const bzV3 *own = m->part->positions[0];
    EXPECT_EQ(bz_Skeleton_ComputeSkinnedPositions(&skin), 0);
    EXPECT_NE(m->part->positions[0], own);
    for (int32_t v = 0; v < 3 && m->part->positions[0] != own; ++v)
        EXPECT_NEAR(m->part->positions[0][v].y, HalfTurnPosition(own[v]).y, 1e-5f) << v;
    bz_Skeleton_ReleaseSkinnedPositions(&skin);
    EXPECT_EQ(m->part->positions[0], own);
    bz_FreeSkinInstance(instance);
}
