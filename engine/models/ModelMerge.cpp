#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/ModelCleanup.h"
#include "models/ModelPrepare.h"
#include "scene/Lump.h"

#include <cstring>

bzModel *bzgMergeModel;

namespace
{
constexpr uint32_t kRebuildAll = 0xFFFFFBF;

// Makes room for more records after the count held. Nothing to add keeps the array as it is:
// the memory manager gives no block of 0 bytes, and a model whose editable geometry has no
// polygons (or nothing at all) would otherwise end the merge as if memory had run out.
template <typename T> bool Grow(T **array, int32_t count, int32_t more)
{
    if (more <= 0)
        return true;
    auto *grown = static_cast<T *>(
        bz_MemAlloc(static_cast<uint32_t>((count + more) * sizeof(T)), BZ_MEM_CLEAR));
    if (!grown)
        return false;
    if (*array)
        std::memcpy(grown, *array, static_cast<size_t>(count) * sizeof(T));
    bz_MemFree(*array);
    *array = grown;
    return true;
}

// Results of appending one model, which end the walk when not 0.
constexpr intptr_t kNoMemory = 1;
constexpr intptr_t kDamaged = 2;

// Appends the lump's model's geometry, placed by the matrix, to the merge target. A model whose
// polygons name vertices it does not have ends the walk: raised by the target's vertex count,
// such an index would name another model's vertex, or lie past the merged array, which the
// clean-up would then read.
intptr_t Append(bzLump *lump, const bzM34 *matrix, void *)
{
    const bzModel *model = bz_Lump_GetModel(lump);
    const bzModelVertexData *from = model ? model->vertexData : nullptr;
    if (!(lump->flags & BZ_LUMP_ACTIVE) || !from || model == bzgMergeModel)
        return 0;
    if (from->vertexCount < 0 || from->polygonCount < 0 ||
        (from->polygonCount > 0 && (!from->polygons || !from->vertices)) ||
        !bz_PolygonCornersInRange(from))
        return kDamaged;
    bzModelVertexData *to = bzgMergeModel->vertexData;
    const int32_t base = to->vertexCount;
    if (!Grow(&to->vertices, to->vertexCount, from->vertexCount) ||
        !Grow(&to->polygons, to->polygonCount, from->polygonCount))
        return kNoMemory;
    for (int32_t v = 0; v < from->vertexCount; ++v)
    {
        bzV3 p{from->vertices[v].x, from->vertices[v].y, from->vertices[v].z};
        bz_M34_TransformPoint(matrix, &p);
        bzModelDataVertex &out = to->vertices[base + v];
        out.x = p.x;
        out.y = p.y;
        out.z = p.z;
    }
    for (int32_t i = 0; i < from->polygonCount; ++i)
    {
        bzModelPolygon p = from->polygons[i];
        for (uint32_t &v : p.v)
            v += static_cast<uint32_t>(base);
        to->polygons[to->polygonCount + i] = p;
    }
    to->vertexCount += from->vertexCount;
    to->polygonCount += from->polygonCount;
    return 0;
}
} // namespace

bzLump *bz_MergeLumpModels(bzLump *root, const char *name)
{
    bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_MODEL, root ? root->name : nullptr);
    bzModel *model = lump ? bz_CreateModel(0, 1) : nullptr;
    if (!model)
    {
        if (lump)
            bz_Lump_Destroy(lump);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    bzgMergeModel = model;
    intptr_t walk = 0;
    if (root)
        walk = bz_Lump_WalkWithMatrix(root, Append, bz_M34_Identity(), nullptr);
    if (name)
    {
        std::strncpy(model->name, name, sizeof model->name - 1);
        model->name[sizeof model->name - 1] = '\0';
    }
    const bzModelVertexData *data = model->vertexData;
    int32_t code = walk == kNoMemory ? BZ_ERROR_NO_MEMORY
                   : walk != 0       ? BZ_ERROR_INVALID_PARAMETER
                                     : 0;
    if (code == 0 && data->polygonCount > 0 && data->vertexCount > 0)
    {
        // A step that fails (without memory) gives nothing rather than a model cleaned half-way.
        lump->object = model;
        code = bz_WeldModelVertices(model);
        if (code == 0)
            code = bz_RemoveDegeneratePolygons(model);
        if (code == 0)
            code = bz_RemoveUnreferencedVertices(model);
        if (code == 0)
            code = bz_PrepareModelGeometry(model, kRebuildAll);
        if (code == 0)
            return lump;
        lump->object = nullptr;
    }
    // Nothing to give (no polygons or no vertices merged, or a step failed): the new lump and
    // its model are let go rather than left unreachable, and the merge model is cleared so it
    // names no freed model.
    bz_Lump_Destroy(lump);
    bz_ReleaseModel(model);
    bzgMergeModel = nullptr;
    if (code != 0)
        bzgLastError = code;
    return nullptr;
}
