// A standing figure for the rag-doll tests: a pelvis 1 m up, a spine and head, two arms and
// two legs of thigh, calf and foot, each bone moving a small box of vertices around it (the
// chest's as broad as the shoulders), so that
// the model's bounds are those of a person about 1.8 m tall. Bones may be left out by name.
#pragma once

#include "CharacterFigure.h"
#include "core/Memory.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "scene/Lump.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct RagDollFigureBone
{
    const char *name;
    int32_t parent;
    bzV3 offset; // from the parent (the model holds model-space positions)
};

inline const std::vector<RagDollFigureBone> &RagDollFigureBones()
{
    static const std::vector<RagDollFigureBone> bones = {
        {"Bip01 Pelvis", -1, {0, 1.0f, 0}},        {"Bip01 Spine", 0, {0, 0.1f, 0}},
        {"Bip01 Spine1", 1, {0, 0.2f, 0}},         {"Bip01 Head", 2, {0, 0.45f, 0}},
        {"Bip01 R UpperArm", 2, {-0.2f, 0.2f, 0}}, {"Bip01 R Forearm", 4, {0, -0.3f, 0}},
        {"Bip01 L UpperArm", 2, {0.2f, 0.2f, 0}},  {"Bip01 L Forearm", 6, {0, -0.3f, 0}},
        {"Bip01 R Thigh", 0, {-0.1f, -0.05f, 0}},  {"Bip01 R Calf", 8, {0, -0.45f, 0}},
        {"Bip01 R Foot", 9, {0, -0.42f, 0}},       {"Bip01 L Thigh", 0, {0.1f, -0.05f, 0}},
        {"Bip01 L Calf", 11, {0, -0.45f, 0}},      {"Bip01 L Foot", 12, {0, -0.42f, 0}},
    };
    return bones;
}

// The figure's model without the bones named in skip (their children hang on their parent).
inline bzModel *MakeRagDollFigureModel(const std::vector<std::string> &skip = {})
{
    std::vector<RagDollFigureBone> bones;
    std::vector<int32_t> map;
    std::vector<bzV3> at; // model-space positions
    for (const RagDollFigureBone &b : RagDollFigureBones())
    {
        int32_t parent = b.parent >= 0 ? map[static_cast<size_t>(b.parent)] : -1;
        bzV3 p = b.offset;
        if (b.parent >= 0)
        {
            const bzV3 &q = at[static_cast<size_t>(b.parent)];
            p = {q.x + p.x, q.y + p.y, q.z + p.z};
        }
        at.push_back(p);
        bool skipped = false;
        for (const std::string &s : skip)
            skipped = skipped || s == b.name;
        map.push_back(skipped ? parent : static_cast<int32_t>(bones.size()));
        if (!skipped)
            bones.push_back({b.name, parent, p});
    }
    const int32_t count = static_cast<int32_t>(bones.size());
    const int32_t n = count * 4;
    bzModel *m = bz_CreateModel(n - 2, n);
    std::snprintf(m->name, sizeof m->name, "ragdollfigure");
    bzModelVertexData *d = m->vertexData;
    for (int32_t b = 0; b < count; ++b)
        for (int32_t k = 0; k < 4; ++k)
        {
            const bzV3 &p = bones[static_cast<size_t>(b)].offset;
            // The chest as broad as the shoulders, the rest 16 cm boxes.
            const bool chest = std::strcmp(bones[static_cast<size_t>(b)].name, "Bip01 Spine1") == 0;
            const float half = chest ? 0.2f : 0.08f;
            {
                bzModelDataVertex &v = d->vertices[b * 4 + k];
                v.x = p.x + ((k & 1) ? half : -half);
                v.y = p.y + (k == 3 ? 0.08f : 0.0f);
                v.z = p.z + ((k & 2) ? 0.08f : -0.08f);
            }
        }
    // Every bone's box, and the ground under the feet.
    d->vertices[0].y = 0.0f;
    bzModelDataBone *records = FigureFanAndBones(d, n, count);
    for (int32_t b = 0; b < count; ++b)
    {
        const RagDollFigureBone &bone = bones[static_cast<size_t>(b)];
        std::snprintf(records[b].name, sizeof records[b].name, "%s", bone.name);
        records[b].parent = static_cast<int8_t>(bone.parent);
        records[b].rows[0] = {1, 0, 0};
        records[b].rows[1] = {0, 1, 0};
        records[b].rows[2] = {0, 0, 1};
        records[b].position = bone.offset; // the bind pose is in model space
    }
    bzModelBoneData *data = d->boneData;
    data->weightCount = n;
    auto *skins = static_cast<bzModelSkinVertex *>(
        bz_MemAlloc(static_cast<uint32_t>(n) * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
    data->weights = skins;
    for (int32_t k = 0; k < n; ++k)
    {
        skins[k].count = 1;
        skins[k].bones[0] = static_cast<uint16_t>(k / 4);
        skins[k].weights[0] = 1.0f;
    }
    m->flags |= BZ_MODEL_SKINNED;
    bz_PrepareModelGeometry(m, 0xFFBF);
    return m;
}

// The figure in a skinned-model lump under a null root, as a body-form container holds it.
inline bzLump *MakeRagDollFigureTree(const std::vector<std::string> &skip = {})
{
    bzModel *model = MakeRagDollFigureModel(skip);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bodyform");
    bzLump *skin = bz_Lump_CreateSkinnedModel(model);
    bz_ReleaseModel(model);
    if (skin)
        bz_Lump_Attach(root, skin);
    return root;
}
