#include "models/ModelFileOld.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "core/Progress.h"
#include "files/File.h"
#include "models/Material.h"
#include "models/MaterialFile.h"
#include "models/ModelCleanup.h"
#include "models/ModelFileCursor.h"
#include "models/ModelPrepare.h"

#include <cfloat>
#include <cstdio>
#include <cstring>

namespace
{
constexpr int32_t kTempStack = 1;
constexpr uint32_t kPrepareAll = 0xFFBF;
constexpr uint32_t kMaxMaterials = 1024;
constexpr uint32_t kNameRecord = 17;
} // namespace

bzModel *BuildModelFromFaceList(const bzLegacyFaceList *list)
{
    for (int32_t i = 0; i < list->faceCount; ++i)
        for (uint32_t v : list->faces[i].v)
            if (v >= static_cast<uint32_t>(list->vertexCount))
            {
                bzgLastError = BZ_ERROR_INVALID_PARAMETER;
                return nullptr;
            }
    bzModel *model = bz_CreateModel(list->faceCount, list->vertexCount);
    if (!model)
        return nullptr;
    // A model's name is a 32-byte NUL-terminated field of at most 31 characters, and every user
    // of it (look-ups by name, the file writer, messages) reads it as a string: a 32nd character
    // would take the terminator's place, so the copy ends at 31. Nothing of a file is lost: the
    // readers of 0x402 and 0x403 make the list's name from the file name cut to 31 characters.
    std::memcpy(model->name, list->name, sizeof model->name);
    model->name[sizeof model->name - 1] = 0;
    bzModelVertexData *data = model->vertexData;
    if (!data)
        return model;
    data->userWord = list->dataFlags;
    for (int32_t i = 0; i < list->vertexCount; ++i)
    {
        data->vertices[i].x = list->vertices[i].x;
        data->vertices[i].y = list->vertices[i].y;
        data->vertices[i].z = list->vertices[i].z;
    }
    for (int32_t i = 0; i < list->faceCount; ++i)
    {
        const bzLegacyFace &f = list->faces[i];
        bzModelPolygon &p = data->polygons[i];
        for (int32_t k = 0; k < 3; ++k)
        {
            p.v[k] = f.v[k];
            p.uv[k][0] = list->vertices[f.v[k]].u0;
            p.uv[k][1] = list->vertices[f.v[k]].v0;
            p.colours[k] = 0xFFFFFFFFu;
        }
        p.material = f.material;
        p.smoothing = f.flags;
        p.flags = 0;
    }
    // Degenerate polygons go by the engine's one rule: a cross product not above the
    // single-precision epsilon (a length of exactly the epsilon counts as degenerate here too).
    int32_t result = bz_WeldModelVertices(model);
    if (result == 0)
        result = bz_RemoveDegeneratePolygons(model);
    if (result == 0)
        result = bz_RemoveUnreferencedVertices(model);
    if (result != 0)
    {
        bz_ReleaseModel(model);
        bzgLastError = result;
        return nullptr;
    }
    return model;
}

namespace
{
bzModel *ReadLegacyPayload(const uint8_t *payload, uint32_t size, const char *path,
                           bool withSecondSet)
{
    bzModelCursor cur{payload, payload + size};
    const uint32_t vertexCount = cur.U16();
    const uint32_t faceCount = cur.U16();
    const uint32_t materialCount = cur.U16();
    // The slot table holds 1,024 materials: when the report returns, the read stops there.
    if (!cur.bad && materialCount > kMaxMaterials)
    {
        bz_SetErrorOrigin("bz_Model_IO", 0, __LINE__);
        bz_ReportError("SKRITCH", "TOO MANY MATERIALS");
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    const uint32_t dataFlags = cur.U32();
    cur.U32();
    const uint32_t vertexRecord = withSecondSet ? 44 : 36;
    if (cur.bad || !cur.NeedRecords(vertexCount, vertexRecord) ||
        !cur.Need(static_cast<uint64_t>(vertexCount) * vertexRecord +
                  static_cast<uint64_t>(faceCount) * 16 +
                  static_cast<uint64_t>(materialCount) * kNameRecord))
    {
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    // The face list (record, vertex array, face array) lives on temporary stack 1 above the
    // payload only while the model is built from it.
    auto *list = static_cast<bzLegacyFaceList *>(
        bz_TempStack_Alloc(kTempStack, sizeof(bzLegacyFaceList), BZ_MEM_CLEAR));
    if (list)
        list->vertices = static_cast<bzLegacyVertex *>(bz_TempStack_Alloc(
            kTempStack,
            (vertexCount ? vertexCount : 1) * static_cast<uint32_t>(sizeof(bzLegacyVertex)),
            BZ_MEM_CLEAR));
    if (list && list->vertices)
        list->faces = static_cast<bzLegacyFace *>(bz_TempStack_Alloc(
            kTempStack, (faceCount ? faceCount : 1) * static_cast<uint32_t>(sizeof(bzLegacyFace)),
            BZ_MEM_CLEAR));
    // Newest first, so that each block is at the stack's top when it goes.
    auto releaseList = [&]()
    {
        if (!list)
            return;
        bz_TempStack_Free(kTempStack, list->faces);
        bz_TempStack_Free(kTempStack, list->vertices);
        bz_TempStack_Free(kTempStack, list);
        list = nullptr;
    };
    auto **slots =
        list && list->faces
            ? static_cast<bzMaterial **>(bz_MemAlloc(
                  kMaxMaterials * static_cast<uint32_t>(sizeof(bzMaterial *)), BZ_MEM_CLEAR))
            : nullptr;
    // The slot table's references go when the read ends: the prepared part's entries hold their
    // own, and a polygon whose material no entry holds loses it, so that nothing dangles.
    auto release = [&]()
    {
        for (uint32_t i = 0; slots && i < materialCount; ++i)
            if (slots[i])
                bz_ReleaseMaterial(slots[i]);
        bz_MemFree(slots);
        releaseList();
    };
    if (!slots)
    {
        release();
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    list->vertexCount = static_cast<int32_t>(vertexCount);
    list->faceCount = static_cast<int32_t>(faceCount);
    list->dataFlags = dataFlags;
    std::snprintf(list->name, sizeof list->name, "%s", bz_GetPathFileName(path));
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
        bzLegacyVertex &v = list->vertices[i];
        v.x = cur.F32();
        v.y = cur.F32();
        v.z = cur.F32();
        cur.Skip(12);
        v.u0 = cur.F32();
        v.v0 = cur.F32();
        if (withSecondSet)
        {
            v.u1 = cur.F32();
            v.v1 = cur.F32();
        }
        cur.Skip(4);
    }
    bool ok = true;
    for (uint32_t i = 0; i < faceCount; ++i)
    {
        bzLegacyFace &f = list->faces[i];
        for (uint32_t &v : f.v)
            v = cur.U16();
        cur.Skip(8);
        f.flags = cur.U16();
        // A face naming a material past the list would take a slot the file never filled.
        if (f.flags >= materialCount && materialCount > 0)
            ok = false;
    }
    char folder[BZ_FILE_PATH_SIZE];
    std::snprintf(folder, sizeof folder, "%s", bz_GetPathDirectory(path));
    const size_t folderLength = std::strlen(folder);
    const char *separator = folderLength > 0 && folder[folderLength - 1] != '\\' ? "\\" : "";
    bz_Progress_Begin(static_cast<int32_t>(materialCount));
    bz_Progress_Message("Loading materials...");
    for (uint32_t i = 0; ok && i < materialCount; ++i)
    {
        char name[kNameRecord + 1] = {};
        std::memcpy(name, cur.Take(kNameRecord), kNameRecord);
        char materialPath[BZ_FILE_PATH_SIZE + 24];
        std::snprintf(materialPath, sizeof materialPath, "%s%s%s", folder, separator, name);
        slots[i] = bz_LoadMaterial(materialPath);
        bz_Progress_Step();
    }
    bz_Progress_End();
    if (!ok || cur.bad)
    {
        release();
        bzgLastError = BZ_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    for (uint32_t i = 0; i < faceCount; ++i)
        list->faces[i].material = materialCount > 0 ? slots[list->faces[i].flags] : nullptr;
    bzModel *model = BuildModelFromFaceList(list);
    const int32_t built = bzgLastError; // a stack release sets the last error of its own
    releaseList();
    bzgLastError = built;
    if (model)
        if (const int32_t result = bz_PrepareModelGeometry(model, kPrepareAll))
        {
            bz_ReleaseModel(model);
            bzgLastError = result;
            model = nullptr;
        }
    if (model)
        DropUnheldPolygonMaterials(model);
    const int32_t error = bzgLastError;
    release();
    bzgLastError = model ? bzgLastError : error;
    return model;
}
} // namespace

bzModel *ReadModelV402(const uint8_t *payload, uint32_t size, const char *path)
{
    return ReadLegacyPayload(payload, size, path, false);
}

bzModel *ReadModelV403(const uint8_t *payload, uint32_t size, const char *path)
{
    return ReadLegacyPayload(payload, size, path, true);
}
