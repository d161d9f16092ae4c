// A skinned figure for the character tests: a chain of named bones, each moving one corner of a
// small fan of triangles, prepared so that it has its skeleton, in a skinned-model lump.
#pragma once

#include "core/Memory.h"
#include "models/Model.h"
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "models/Animation.h"
#include "scene/Lump.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// The n vertices as a fan of n - 2 triangles, and room for count bones (returned).
inline bzModelDataBone *FigureFanAndBones(bzModelVertexData *d, int32_t n, int32_t count)
{
    for (int32_t p = 0; p < n - 2; ++p)
    {
        d->polygons[p].v[0] = 0;
        d->polygons[p].v[1] = static_cast<uint32_t>(p + 1);
        d->polygons[p].v[2] = static_cast<uint32_t>(p + 2);
        d->polygons[p].smoothing = 1;
    }
    d->userWord = BZ_VDATA_BONES;
    auto *data = static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), BZ_MEM_CLEAR));
    d->boneData = data;
    data->boneCount = count;
    auto *records = static_cast<bzModelDataBone *>(
        bz_MemAlloc(static_cast<uint32_t>(count) * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
    data->bones = records;
    return records;
}

// Bone i hangs under bone i - 1, 0.1 above it; its corner sits beside it.
inline bzModel *MakeFigureModel(const std::vector<const char *> &bones)
{
    const int32_t n = static_cast<int32_t>(bones.size() < 3 ? 3 : bones.size());
    bzModel *m = bz_CreateModel(n - 2, n);
    std::snprintf(m->name, sizeof m->name, "figure");
    bzModelVertexData *d = m->vertexData;
    for (int32_t k = 0; k < n; ++k)
    {
        d->vertices[k].x = (k % 2) ? 0.1f : -0.1f;
        d->vertices[k].y = 0.1f * static_cast<float>(k);
    }
    const int32_t count = static_cast<int32_t>(bones.size());
    bzModelDataBone *records = FigureFanAndBones(d, n, count);
    for (int32_t b = 0; b < count; ++b)
    {
        std::snprintf(records[b].name, sizeof records[b].name, "%s", bones[b]);
        records[b].parent = static_cast<int8_t>(b - 1);
        records[b].rows[0] = {1, 0, 0};
        records[b].rows[1] = {0, 1, 0};
        records[b].rows[2] = {0, 0, 1};
        records[b].position = {0, b ? 0.1f : 0.0f, 0};
    }
    bzModelBoneData *data = d->boneData;
    data->weightCount = n;
    auto *skins = static_cast<bzModelSkinVertex *>(
        bz_MemAlloc(static_cast<uint32_t>(n) * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
    data->weights = skins;
    for (int32_t k = 0; k < n; ++k)
    {
        skins[k].count = 1;
        skins[k].bones[0] = static_cast<uint16_t>(k < count ? k : count - 1);
        skins[k].weights[0] = 1.0f;
    }
    m->flags |= BZ_MODEL_SKINNED;
    bz_PrepareModelGeometry(m, 0xFFBF);
    return m;
}

// The figure in a skinned-model lump under a null root, as a body-form container holds it.
inline bzLump *MakeFigureTree(const std::vector<const char *> &bones)
{
    bzModel *model = MakeFigureModel(bones);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bodyform");
    bzLump *skin = bz_Lump_CreateSkinnedModel(model);
    bz_ReleaseModel(model); // the instance holds its own use
    if (skin)
        bz_Lump_Attach(root, skin);
    return root;
}

// A file under the current folder, its folders made.
inline void WriteDataFile(const std::string &path, const std::string &text)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// DATA\CHARACTERS\TYPES\<name>.TXT.
inline void WriteCharType(const std::string &name, const std::string &text)
{
    WriteDataFile("DATA/CHARACTERS/TYPES/" + name + ".TXT", text);
}

// DATA\CHARACTERS\ANIMATIONS\<name>.ANM at 25 frames a second, the root moving step along z a
// frame; false when it cannot be written.
inline bool WriteCharAnim(const std::string &name, int32_t frames, int32_t bones, float step)
{
    std::filesystem::create_directories("DATA/CHARACTERS/ANIMATIONS");
    bzAnimation *a = bz_CreateAnimation(0, frames, bones);
    if (!a)
        return false;
    for (int32_t f = 0; f < frames; ++f)
        a->rootPositions[f] = {0, 0, step * static_cast<float>(f)};
    const int32_t code =
        bz_SaveAnimation(a, ("DATA/CHARACTERS/ANIMATIONS/" + name + ".ANM").c_str());
    bz_ReleaseAnimation(a, 0);
    return code == 0;
}
