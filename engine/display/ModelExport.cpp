#include "display/ModelExport.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "files/File.h"
#include "models/ModelFile.h"

#include <cstdio>
#include <cstring>

char bzgModel_exportFolder[BZ_EXPORT_FOLDER_SIZE];

namespace
{
int32_t gFirstError;

void SetFolder(const char *folder)
{
    std::snprintf(bzgModel_exportFolder, sizeof bzgModel_exportFolder, "%s", folder ? folder : "");
}
} // namespace

intptr_t SaveLumpModel(bzLump *lump, void *packed)
{
    if (!lump || (lump->type != BZ_LUMP_TYPE_MODEL && lump->type != BZ_LUMP_TYPE_SKINNED_MODEL))
        return 0;
    bzModel *model = bz_Lump_GetModel(lump);
    const char *name = bz_Lump_GetObjectName(lump);
    if (!model || !name || !name[0])
        return 0;
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(packed));
    // Polygons without a material take the lump's counted override while they are written.
    // Which ones were lent it is noted in a block of one bit a polygon, not in the polygons'
    // flags: every flag bit already means something (0x0100 is the copy selection of the
    // construction tools), so a mark there would take a bit from a polygon that had it. Without
    // memory for the note nothing is lent and the model is not written (14), rather than be
    // written without the lump's material.
    bzMaterial *override =
        lump->material && !(lump->flags & BZ_LUMP_UNCOUNTED) ? lump->material : nullptr;
    bzModelVertexData *data = model->vertexData;
    const int32_t polygons = override && data && data->polygons ? data->polygonCount : 0;
    uint8_t *lent = nullptr;
    if (polygons > 0)
    {
        lent = static_cast<uint8_t *>(
            bz_MemAlloc((static_cast<uint32_t>(polygons) + 7) / 8, BZ_MEM_CLEAR));
        if (!lent)
        {
            bzgLastError = BZ_ERROR_NO_MEMORY;
            if (gFirstError == 0)
                gFirstError = BZ_ERROR_NO_MEMORY;
            return 0;
        }
        for (int32_t i = 0; i < polygons; ++i)
            if (!data->polygons[i].material)
            {
                data->polygons[i].material = override;
                lent[i / 8] = static_cast<uint8_t>(lent[i / 8] | (1u << (i % 8)));
            }
    }
    char path[BZ_FILE_PATH_SIZE + BZ_EXPORT_FOLDER_SIZE];
    std::snprintf(path, sizeof path, "%s", bzgModel_exportFolder);
    bz_AppendBackslash(path);
    const size_t used = std::strlen(path);
    std::snprintf(path + used, sizeof path - used, "%s", name);
    const int32_t result = bz_SaveModel(path, model, static_cast<int32_t>(word & 0xFFFF),
                                        static_cast<int32_t>(word >> 16));
    // A model that could not be written is kept for the export's result (the first such code),
    // so that a file that failed never passes for a saved one; the walk still goes on to the rest.
    if (result != 0 && gFirstError == 0)
        gFirstError = result;
    // The writer changes no polygon's material nor the polygon count, so the noted polygons
    // are the ones to give back.
    for (int32_t i = 0; i < polygons; ++i)
        if (lent[i / 8] & (1u << (i % 8)))
            data->polygons[i].material = nullptr;
    bz_MemFree(lent);
    return 0;
}

int32_t bz_SaveLumpModels(const char *folder, bzLump *lump, int32_t withAppData,
                          int32_t withPrepData)
{
    if (!lump)
        return 0;
    gFirstError = 0;
    void *packed = reinterpret_cast<void *>(
        static_cast<uintptr_t>((static_cast<uint32_t>(withAppData) & 0xFFFF) |
                               (static_cast<uint32_t>(withPrepData) << 16)));
    if (lump->type == BZ_LUMP_TYPE_LOD)
    {
        // Room for "LOD<i>\" behind the folder.
        char base[BZ_EXPORT_FOLDER_SIZE - 16];
        std::snprintf(base, sizeof base, "%s", bz_GetPathDrive(folder ? folder : ""));
        const size_t used = std::strlen(base);
        std::snprintf(base + used, sizeof base - used, "%s",
                      bz_GetPathDirectory(folder ? folder : ""));
        int32_t i = 0;
        for (bzLump *child = lump->firstChild; child; child = child->next, ++i)
        {
            std::snprintf(bzgModel_exportFolder, sizeof bzgModel_exportFolder, "%.239sLOD%i\\",
                          base, i % 10000);
            bz_MakeDirectory(bzgModel_exportFolder);
            bz_Lump_Walk(child, SaveLumpModel, packed);
        }
    }
    else
    {
        SetFolder(folder);
        bz_Lump_Walk(lump, SaveLumpModel, packed);
    }
    // 0 only when every model of the subtree was written: the first failure's code otherwise,
    // rather than an unconditional 0 that would report a missing or short file as success.
    return gFirstError;
}
