// Checks that a model the engine writes reads back as the same model: the part's faces,
// vertices and material entries, the bounds and the app_data's vertices and polygons.
#pragma once

#include "core/Error.h"
#include "models/LoadOptions.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

// The name a material is written under: its own short name, "Default" for none.
inline std::string WrittenMaterialName(const bzMaterial *material)
{
    return material && material->shortName ? material->shortName : "Default";
}

// Adds a failure for every way b differs from a.
inline void ExpectSameModel(const bzModel *a, const bzModel *b)
{
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::memcmp(&a->radius, &b->radius, 40), 0) << "bounds";
    EXPECT_EQ(a->flags & 0x1E, b->flags & 0x1E);
    ASSERT_EQ(a->part != nullptr, b->part != nullptr);
    if (a->part)
    {
        const bzModelPart *pa = a->part, *pb = b->part;
        ASSERT_EQ(pa->faceCount, pb->faceCount);
        if (pa->faceCount > 0)
        {
            EXPECT_EQ(std::memcmp(pa->faces, pb->faces, sizeof(bzModelFace) * pa->faceCount), 0);
        }
        ASSERT_EQ(pa->vertexCount, pb->vertexCount);
        for (int32_t v = 0; v < pa->vertexCount; ++v)
        {
            bzVertexRecord x{}, y{};
            bz_GetModelVertex(const_cast<bzModel *>(a), v, &x);
            bz_GetModelVertex(const_cast<bzModel *>(b), v, &y);
            EXPECT_EQ(std::memcmp(&x.position, &y.position, sizeof x.position), 0) << v;
        }
        ASSERT_EQ(pa->entryCount, pb->entryCount);
        for (int32_t e = 0; e < pa->entryCount; ++e)
        {
            const bzMaterialEntry &ea = pa->entries[e], &eb = pb->entries[e];
            EXPECT_EQ(ea.material, eb.material)
                << "entry " << e << ": " << WrittenMaterialName(ea.material) << " / "
                << WrittenMaterialName(eb.material);
            EXPECT_EQ(ea.stripIndexCount + ea.listIndexCount,
                      eb.stripIndexCount + eb.listIndexCount)
                << e;
        }
    }
    ASSERT_EQ(a->vertexData != nullptr, b->vertexData != nullptr);
    if (a->vertexData)
    {
        const bzModelVertexData *da = a->vertexData, *db = b->vertexData;
        ASSERT_EQ(da->vertexCount, db->vertexCount);
        ASSERT_EQ(da->polygonCount, db->polygonCount);
        for (int32_t v = 0; v < da->vertexCount; ++v)
        {
            EXPECT_EQ(da->vertices[v].x, db->vertices[v].x) << v;
            EXPECT_EQ(da->vertices[v].z, db->vertices[v].z) << v;
        }
        for (int32_t p = 0; p < da->polygonCount; ++p)
        {
            EXPECT_EQ(std::memcmp(da->polygons[p].v, db->polygons[p].v, 12), 0) << p;
            EXPECT_EQ(da->polygons[p].material, db->polygons[p].material) << p;
        }
    }
}

// Writes the model with what it has (app_data when it has vertex data, prep data when it has a
// part) and reads the file back; null when either step failed (a failure is added).
inline bzModel *WriteAndReadBack(bzModel *model, const char *name)
{
    const int32_t app = model->vertexData ? 1 : 0;
    const int32_t prep = model->part ? 1 : 0;
    const std::string file = std::string(name) + ".MDL";
    const int32_t written = bz_SaveModelToFile(file.c_str(), model, app, prep);
    EXPECT_EQ(written, 0);
    if (written != 0)
        return nullptr;
    // The app_data of the current version is read only when the options ask for it.
    const uint32_t options = bzgModelLoadOptions;
    bzgModelLoadOptions |= 1;
    bzgLastError = 0;
    bzModel *back = bz_ReadModelFile(name, 0);
    bzgModelLoadOptions = options;
    EXPECT_NE(back, nullptr) << bzgLastError;
    return back;
}
