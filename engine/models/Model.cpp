/*
 * Keeps the engine's model records: creation, a global list of them, reference counting, and
 * freeing with everything a model owns (vertex data, mesh work data, render part and octree). A
 * model holds two records: editable vertex data of polygons and vertices, and a render-ready part
 * of per-vertex arrays and material entries. Duplication copies the vertex data and rebuilds a
 * part from it, or copies the source's part when there is none. Each material entry holds one
 * reference on its material, taken on copy or set-up and released when the part is freed or the
 * material replaced. The checksum and centroid bracket their reads with BeginRead and EndRead on
 * the part's flags.
 */
#include "models/Model.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "core/Strings.h"
#include "device/RenderTable.h"
#include "models/ImgMap.h"
#include "models/LoadOptions.h"
#include "models/Material.h"
#include "models/MeshWork.h"
#include "models/ModelProcessing.h"
#include "models/ModelAccess.h"
#include "models/ModelPrepare.h"
#include "scene/Octree.h"

#include <cstdio>
#include <cstring>

// Head of the model list. The head's prev points at the last model and the last model's next is
// null, so appending and unlinking the tail need no walk.
bzModel *bzgModelList;
// Raised by bz_CreateModel and lowered by bz_ReleaseModel and by a failed duplicate. Linking and
// unlinking leave it alone.
int32_t bzgModelCount;
// The sum of the entry counts of the entry arrays made by bz_AllocModelMaterialEntries, lowered
// again by FreeModelPart.
int32_t bzgMaterialEntryCount;
// Raised by InitGeometryBatch for every list-index array it makes; nothing in this file lowers it.
uint32_t bzgModelIndexBytes;

namespace
{
// Zero-initialised as a namespace-scope object, so freeMeshWork is null until bz_SetModelServices
// installs one.
bzModelServices gServices;

// Asks the memory manager for count zero-filled elements; the byte size is passed as 32 bits.
template <typename T> T *AllocZeroed(size_t count)
{
    return static_cast<T *>(bz_MemAlloc(static_cast<uint32_t>(count * sizeof(T)), BZ_MEM_CLEAR));
}

// A null pointer is not passed to the memory manager. The pointer is nulled in every case, so
// clearing the same field twice frees it only once.
template <typename T> void FreeAndClear(T *&block)
{
    if (block)
        bz_MemFree(block);
    block = nullptr;
}

// Copies count elements into a new block, labelled for the memory manager when a label is
// given; null for none or when memory runs out.
template <typename T> T *CopyArray(const T *source, size_t count, const char *label = nullptr)
{
    if (!source || count == 0)
        return nullptr;
    const auto size = static_cast<uint32_t>(count * sizeof(T));
    // Without a label the flags are 0, so the block is not cleared; the memcpy below fills all of
    // it anyway.
    T *copy =
        static_cast<T *>(label ? bz_MemAlloc(size, BZ_MEM_LABEL, label) : bz_MemAlloc(size, 0));
    if (copy)
        std::memcpy(copy, source, count * sizeof(T));
    return copy;
}

// Frees every array of the record, then the bone arrays and the bone record, and last the record
// itself. The model's pointer to the record is left as it is; bz_FreeModelVertexData clears it.
void FreeVertexDataRecord(bzModelVertexData *data)
{
    FreeAndClear(data->polygons);
    FreeAndClear(data->vertices);
    FreeAndClear(data->faceToPolygon);
    FreeAndClear(data->table2);
    FreeAndClear(data->table3);
    if (bzModelBoneData *bones = data->boneData)
    {
        FreeAndClear(bones->bones);
        FreeAndClear(bones->weights);
        FreeAndClear(data->boneData);
    }
    bz_MemFree(data);
}

// Sets part bit 15 for a read, and clears bits 14 and 15 afterwards.
void BeginRead(bzModel *model)
{
    if (model->part)
        model->part->flags |= BZ_PART_ACCESSING;
}
void EndRead(bzModel *model)
{
    if (model->part)
        model->part->flags &= ~(BZ_PART_ACCESSING | BZ_PART_CHANGED);
}

// Reads the float's bit pattern through memcpy, which is defined behaviour where a pointer cast
// would not be; 1.0f gives 0x3F800000.
uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Rotates left by one bit, so the top bit wraps to bit 0: 0x80000001 becomes 0x00000003.
uint32_t Rotl1(uint32_t h)
{
    return h << 1 | h >> 31;
}

// Moves the material to the list end unless it is null or the one already recorded.
void MoveMaterial(bzMaterial *material, bzMaterial **first)
{
    if (!material || material == *first)
        return;
    // Because each moved material lands after the first one moved, walking next from *first
    // reaches every material moved. A material met again that is not the first is simply moved to
    // the end again.
    bz_UnlinkMaterial(material);
    bz_LinkMaterial(material);
    if (!*first)
        *first = material;
}
} // namespace

void bz_SetModelServices(const bzModelServices *services)
{
    // The table is copied by value. Null resets every entry to null, so freeing mesh work data
    // falls back to FreeMeshWorkData.
    gServices = services ? *services : bzModelServices{};
}

uint32_t bz_GetModelLoadOptions()
{
    return bzgModelLoadOptions;
}

void bz_SetModelLoadOptions(uint32_t options)
{
    bzgModelLoadOptions = options;
}

// ---------------------------------------------------------------------------------------------
// Records and list

bzModel *bz_CreateModel(int32_t polygonCount, int32_t vertexCount)
{
    // Both counts zero leave the model without vertex data. A negative count still makes a record,
    // with that array empty.
    auto *model = AllocZeroed<bzModel>(1);
    if (!model)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    if (bzgModelLoadOptions & BZ_MODELOPT_DEBUG_MODELS)
        model->flags |= BZ_MODEL_DEBUG;
    if (polygonCount != 0 || vertexCount != 0)
    {
        if (bz_CreateModelVertexData(model, vertexCount, polygonCount) != 0)
        {
            // The model is not yet linked or counted, so a plain free undoes it;
            // bz_CreateModelVertexData has already freed its partial record.
            bz_MemFree(model);
            bzgLastError = BZ_ERROR_NO_MEMORY;
            return nullptr;
        }
    }
    model->meshWork = nullptr;
    model->octree = nullptr;
    // -1 marks a model that has no index yet.
    model->index = -1;
    model->maxBatchExtent = BZ_MODEL_DEFAULT_BATCH_EXTENT;
    model->minBatchFaces = 0;
    // The new model goes to the list end and is counted, and its single reference belongs to the
    // caller.
    bz_LinkModel(model);
    ++bzgModelCount;
    model->refCount = 1;
    return model;
}

// Appends the model at the list end; on an empty list it becomes the head, its prev pointing at
// itself. A model that is already listed must not be linked again, because its links would be
// overwritten.
bzModel *bz_LinkModel(bzModel *model)
{
    if (!model)
        return nullptr;
    model->next = nullptr;
    if (!bzgModelList)
    {
        bzgModelList = model;
        model->prev = model;
        return model;
    }
    bzModel *last = bzgModelList->prev;
    last->next = model;
    model->prev = last;
    bzgModelList->prev = model;
    return model;
}

void bz_UnlinkModel(bzModel *model)
{
    // A null prev marks a model that is not in the list, so it is left alone.
    if (!model || !model->prev)
        return;
    // Only the head has a prev whose next is null, since the head's prev is the last model. In a
    // one-model list the head's prev is itself.
    if (!model->prev->next)
        bzgModelList = model->next; // the head
    else
        model->prev->next = model->next;
    // When the tail leaves, the head's prev must point at the new tail. For the list A, B,
    // unlinking B sets A's next to null and the head's prev to A.
    if (model->next)
        model->next->prev = model->prev;
    else if (bzgModelList)
        bzgModelList->prev = model->prev;
    model->prev = nullptr;
    model->next = nullptr;
}

bzModel *bz_FindModel(const char *fileName, uint32_t nameHash)
{
    if (!fileName)
        return nullptr;
    // A linear walk. A zero hash skips the hash test, so only the name decides.
    for (bzModel *model = bzgModelList; model; model = model->next)
    {
        if (nameHash != 0 && model->nameHash != nameHash)
            continue;
        if (bz_StrCompareNoCase(model->name, fileName) == 0)
            return model;
    }
    return nullptr;
}

void bz_AddModelReference(bzModel *model)
{
    BZ_ASSERT(model);
    if (model)
        ++model->refCount;
}

void bz_ReleaseModel(bzModel *model)
{
    if (!model)
        return;
    // A model is freed only when its count falls to zero or below; any earlier release just lowers
    // it.
    if (--model->refCount > 0)
        return;
    // bz_FreeModel does not touch the octree, so the octree is freed here first.
    bz_FreeModelOctree(model);
    bz_UnlinkModel(model);
    --bzgModelCount;
    bz_FreeModel(model);
}

void bz_FreeSkinInstance(void *instance)
{
    if (!instance)
        return;
    // Drops the one reference the instance's first word holds, then frees the instance block.
    bz_ReleaseModel(*static_cast<bzModel **>(instance));
    bz_MemFree(instance);
}

// Frees in this order: vertex data, mesh work data (through the installed service when there is
// one), the part, then the record. The octree, the list links and the count are left to the
// caller, as bz_ReleaseModel does. It always returns 0.
int32_t bz_FreeModel(bzModel *model)
{
    if (!model)
        return 0;
    bz_FreeModelVertexData(model);
    if (model->meshWork)
    {
        if (gServices.freeMeshWork)
            gServices.freeMeshWork(model->meshWork);
        else
            FreeMeshWorkData(model->meshWork);
        model->meshWork = nullptr;
    }
    FreeModelPart(model);
    bz_MemFree(model);
    return 0;
}

void FreeModelPart(bzModel *model)
{
    if (!model)
        return;
    // The back end frees its buffers whenever the table has that entry, even for a model without a
    // part.
    if (bzgRenderTable.PDFreeModelBuffers)
        bzgRenderTable.PDFreeModelBuffers(model);
    bzModelPart *part = model->part;
    if (!part)
        return;
    // Each of the three position, normal, colour and uv sets and the four bone-index and
    // bone-weight sets is freed; unused sets are null.
    for (bzV3 *&a : part->positions)
        FreeAndClear(a);
    for (int32_t k = 0; k < 4; ++k)
    {
        FreeAndClear(part->boneWeights[k]);
        FreeAndClear(part->boneIndices[k]);
    }
    for (bzV3 *&a : part->normals)
        FreeAndClear(a);
    for (bzColour *&a : part->colours)
        FreeAndClear(a);
    for (float *&a : part->uvs)
        FreeAndClear(a);
    // Each entry gives back its two index arrays and its material reference before the entry array
    // goes, and the global entry count drops by this part's count.
    if (part->entries)
    {
        for (int32_t i = 0; i < part->entryCount; ++i)
        {
            bzMaterialEntry &entry = part->entries[i];
            FreeAndClear(entry.stripIndices);
            FreeAndClear(entry.listIndices);
            if (entry.material)
                bz_ReleaseMaterial(entry.material);
            entry.material = nullptr;
        }
        FreeAndClear(part->entries);
        bzgMaterialEntryCount -= part->entryCount;
        part->entryCount = 0;
    }
    FreeAndClear(part->faces);
    // The skeleton is a child of the part and goes with it; the layer colour arrays are the
    // renderer's and went with its PDFreeModelBuffers above.
    bz_MemFree(part);
    model->part = nullptr;
}

void bz_FreeModelOctree(bzModel *model)
{
    // The model's pointer is cleared before the octree is freed.
    if (!model || !model->octree)
        return;
    // The whole octree: its nodes live in its own pools, which go with it.
    bzOctree *octree = model->octree;
    model->octree = nullptr;
    bzOctree_Free(octree);
}

// Only forgets the list: no model is freed or unlinked, and their links still point at each other.
void bz_ResetModelList()
{
    bzgModelList = nullptr;
    bzgModelCount = 0;
}

bzModel *bz_CheckModelList()
{
    bzModel *model = bzgModelList;
    // At most count + 5 steps. A sound list of 3 models ends at null after 3 steps; a loop or a
    // list longer than 8 leaves a non-null model.
    for (int32_t steps = 0; model && steps < bzgModelCount + 5; ++steps)
        model = model->next;
    return model;
}

uint32_t bz_GetModelMemory()
{
    uint32_t total = 0;
    // The sum of memSize over every listed model that has a part.
    for (const bzModel *model = bzgModelList; model; model = model->next)
        if (model->part)
            total += model->part->memSize;
    return total;
}

bzModel *bz_DuplicateModel(const bzModel *source)
{
    BZ_ASSERT(source);
    if (!source)
        return nullptr;
    // Starts as an empty model that is already linked and counted, so a failure below must unlink
    // and uncount it.
    bzModel *model = bz_CreateModel(0, 0);
    if (!model)
        return nullptr;
    // The memcpy copies every field, name, hash, bounds and flags included. The copy's own list
    // links are kept across it, and the owned pointers are cleared so that nothing is shared with
    // the source.
    bzModel *const prev = model->prev;
    bzModel *const next = model->next;
    std::memcpy(static_cast<void *>(model), source, sizeof *model);
    model->prev = prev;
    model->next = next;
    model->refCount = 1;
    model->part = nullptr;
    model->vertexData = nullptr;
    model->meshWork = nullptr;
    model->octree = nullptr;

    // The first failure's code: 14 when memory runs out, else the preparation's own code (bone
    // data the skeleton cannot be built from gives 29).
    int32_t code = 0;
    if (const bzModelVertexData *from = source->vertexData)
    {
        // A new empty record; the arrays are then copied over at the source's counts.
        if (bz_CreateModelVertexData(model, 0, 0) != 0)
            code = BZ_ERROR_NO_MEMORY;
        else
        {
            bzModelVertexData *to = model->vertexData;
            to->userWord = from->userWord;
            to->vertexCount = from->vertexCount;
            to->polygonCount = from->polygonCount;
            to->vertices = CopyArray(from->vertices, static_cast<size_t>(from->vertexCount),
                                     "[bz] Duplicate model vertex array");
            to->polygons = CopyArray(from->polygons, static_cast<size_t>(from->polygonCount),
                                     "[bz] Duplicate model face array");
            // A null copy counts as a failure only when the source had data; an empty array copies
            // to null.
            if ((from->vertices && from->vertexCount > 0 && !to->vertices) ||
                (from->polygons && from->polygonCount > 0 && !to->polygons))
                code = BZ_ERROR_NO_MEMORY;
            // The runs into the output-vertex table belong to the source's table.
            if (to->vertices)
                for (int32_t i = 0; i < to->vertexCount; ++i)
                {
                    to->vertices[i].run = nullptr;
                    to->vertices[i].runCount = 0;
                }
            if (code == 0 && from->boneData)
            {
                const bzModelBoneData *fb = from->boneData;
                // A shallow copy of the bone record whose two block pointers are then replaced by
                // copies of their own.
                to->boneData = CopyArray(fb, 1);
                if (!to->boneData)
                    code = BZ_ERROR_NO_MEMORY;
                else
                {
                    to->boneData->bones = nullptr;
                    to->boneData->weights = nullptr;
                    if (fb->bones)
                        to->boneData->bones = CopyArray(static_cast<const uint8_t *>(fb->bones),
                                                        bz_MemSize(fb->bones));
                    if (fb->weights)
                        to->boneData->weights = CopyArray(static_cast<const uint8_t *>(fb->weights),
                                                          bz_MemSize(fb->weights));
                    if ((fb->bones && !to->boneData->bones) ||
                        (fb->weights && !to->boneData->weights))
                        code = BZ_ERROR_NO_MEMORY;
                }
            }
        }
    }
    // A copy with source geometry builds its own part from it (every step but the one of
    // bit 6); one without copies the source's part.
    if (code == 0 && model->vertexData)
        code = bz_PrepareModelGeometry(model, 0xFFFFFBF);
    else if (code == 0 && source->part)
        code = CopyModelPart(model, source);
    // Freeing the model also frees any vertex data or part made before the failure.
    if (code != 0)
    {
        bz_UnlinkModel(model);
        --bzgModelCount;
        bz_FreeModel(model);
        // Set after the freeing, which rewrites the last error.
        bzgLastError = code;
        return nullptr;
    }
    return model;
}

void bz_DumpModel(const bzModel *model)
{
    if (!model)
        return;
    const bzModelVertexData *data = model->vertexData;
    if (!data)
    {
        // Output goes to standard output; pointers are printed as their low 32 bits.
        std::printf("No app_data data for model: %s\n", model->name);
        return;
    }
    std::printf("MODEL:0x%08x \"%s\"\n", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(model)),
                model->name);
    std::printf("Total vertices:  %i\n", data->vertexCount);
    std::printf("Total faces:     %i\n", data->polygonCount);
    std::printf("bounds Rad:      %3.3f\n", static_cast<double>(model->radius));
    std::printf("bounds min:      X:%3.3f Y:%3.3f Z:%3.3f\n", static_cast<double>(model->boxMin.x),
                static_cast<double>(model->boxMin.y), static_cast<double>(model->boxMin.z));
    std::printf("bounds max:      X:%3.3f Y:%3.3f Z:%3.3f\n", static_cast<double>(model->boxMax.x),
                static_cast<double>(model->boxMax.y), static_cast<double>(model->boxMax.z));
    char text[16];
    // The lambda writes into the one shared buffer. Each result is therefore printed before the
    // next call overwrites it, which the two separate printf calls below do.
    auto address = [&](const void *p) -> const char *
    {
        if (!p)
            return "NULL";
        std::snprintf(text, sizeof text, "0x%08x",
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
        return text;
    };
    std::printf("faces Ptr:       %s\n", address(data->polygons));
    std::printf("vertices Ptr:    %s\n", address(data->vertices));
}

// ---------------------------------------------------------------------------------------------
// Vertex data and part

int32_t bz_CreateModelVertexData(bzModel *model, int32_t vertexCount, int32_t polygonCount)
{
    BZ_ASSERT(model);
    if (!model)
        return BZ_ERROR_INVALID_PARAMETER;
    auto *data = AllocZeroed<bzModelVertexData>(1);
    if (!data)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    data->model = model;
    // Non-positive counts make no array.
    if (vertexCount > 0)
        data->vertices = AllocZeroed<bzModelDataVertex>(static_cast<size_t>(vertexCount));
    if (polygonCount > 0)
        data->polygons = AllocZeroed<bzModelPolygon>(static_cast<size_t>(polygonCount));
    // On a partial failure whatever was made is freed, and the model keeps the vertex data it had.
    if ((vertexCount > 0 && !data->vertices) || (polygonCount > 0 && !data->polygons))
    {
        FreeVertexDataRecord(data);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    // Negative counts are stored as 0, so the counts always match the arrays.
    data->vertexCount = vertexCount > 0 ? vertexCount : 0;
    data->polygonCount = polygonCount > 0 ? polygonCount : 0;
    data->userWord = 0;
    // Vertex data that the model held already is freed once the new record stands, so that
    // making it again loses no memory.
    if (model->vertexData)
        bz_FreeModelVertexData(model);
    model->vertexData = data;
    return 0;
}

namespace
{
// Grows to count + extra zeroed elements, keeps the old ones and returns the index of the first
// new one: count 10 with extra 5 gives 15 elements and returns 10. extra ≤ 0 returns count
// unchanged. On failure it returns 0 and leaves array and count alone, so only the unchanged count
// and bzgLastError tell a failure from growing an empty array.
template <typename T> int32_t Grow(T *&array, int32_t &count, int32_t extra)
{
    if (extra <= 0)
        return count;
    T *grown = AllocZeroed<T>(static_cast<size_t>(count) + static_cast<size_t>(extra));
    if (!grown)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return 0;
    }
    // A bytewise copy, so the old elements' pointers, such as a vertex's run, carry over
    // unchanged.
    if (array && count > 0)
        std::memcpy(static_cast<void *>(grown), array, static_cast<size_t>(count) * sizeof(T));
    if (array)
        bz_MemFree(array);
    array = grown;
    const int32_t first = count;
    count += extra;
    return first;
}
} // namespace

int32_t bz_GrowModelPolygons(bzModel *model, int32_t extra)
{
    BZ_ASSERT(model && model->vertexData);
    if (!model || !model->vertexData)
        return 0;
    // Returns the index of the first added polygon, or 0 for a model without vertex data.
    return Grow(model->vertexData->polygons, model->vertexData->polygonCount, extra);
}

int32_t bz_GrowModelVertices(bzModel *model, int32_t extra)
{
    BZ_ASSERT(model && model->vertexData);
    if (!model || !model->vertexData)
        return 0;
    return Grow(model->vertexData->vertices, model->vertexData->vertexCount, extra);
}

void bz_FreeModelVertexData(bzModel *model)
{
    if (!model || !model->vertexData)
        return;
    FreeVertexDataRecord(model->vertexData);
    model->vertexData = nullptr;
}

bzModelPart *bz_CreateModelPart(bzModel *model)
{
    BZ_ASSERT(model);
    if (!model)
        return nullptr;
    // A part already there is freed first, the back end's buffers with it.
    if (model->part)
        FreeModelPart(model);
    auto *part = AllocZeroed<bzModelPart>(1);
    if (!part)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    // memSize starts at the record alone; every copy or allocation added to the part adds its own
    // bytes.
    part->memSize = sizeof(bzModelPart); // the bytes it takes here (see memSize)
    part->model = model;
    model->part = part;
    return part;
}

int32_t CopyModelPart(bzModel *destination, const bzModel *source)
{
    BZ_ASSERT(destination && source);
    // A source without a part gives 29 and leaves the destination untouched.
    if (!destination || !source || !source->part)
        return BZ_ERROR_INVALID_PARAMETER;
    const bzModelPart *from = source->part;
    // Frees any part the destination had before the copy.
    bzModelPart *to = bz_CreateModelPart(destination);
    if (!to)
        return BZ_ERROR_NO_MEMORY;
    to->flags = from->flags;
    to->vertexCount = from->vertexCount;
    to->faceCount = from->faceCount;
    const size_t v = static_cast<size_t>(from->vertexCount);
    bool failed = false;
    // Copies one array and adds its bytes to memSize. A null or empty source leaves the
    // destination array null, which is not a failure.
    auto copy = [&](auto *&dst, const auto *src, size_t count)
    {
        if (!src || count == 0)
            return;
        dst = CopyArray(src, count);
        if (!dst)
            failed = true;
        else
            to->memSize += static_cast<uint32_t>(count * sizeof *src);
    };
    for (int32_t k = 0; k < 3; ++k)
    {
        copy(to->positions[k], from->positions[k], v);
        copy(to->normals[k], from->normals[k], v);
        copy(to->colours[k], from->colours[k], v);
        // Two floats a vertex.
        copy(to->uvs[k], from->uvs[k], 2 * v);
    }
    for (int32_t k = 0; k < 4; ++k)
    {
        // One byte a vertex in each of the four bone sets.
        copy(to->boneIndices[k], from->boneIndices[k], v);
        copy(to->boneWeights[k], from->boneWeights[k], v);
    }
    // The faces go with the part, so that a copy draws and is shot like its source.
    copy(to->faces, from->faces, static_cast<size_t>(from->faceCount));
    if (!failed && from->entryCount > 0 && from->entries)
    {
        // The entries are copied bytewise, each set to point at the new part, with their bytes and
        // count added to memSize and the global count.
        if (!bz_AllocModelMaterialEntries(to, from->entryCount, from->entries))
            failed = true;
        else
            for (int32_t i = 0; i < to->entryCount; ++i)
            {
                bzMaterialEntry &entry = to->entries[i];
                const bzMaterialEntry &src = from->entries[i];
                // Each copied entry holds its own reference, released when this part is freed.
                if (entry.material)
                    bz_AddRefMaterial(entry.material);
                entry.stripIndices = nullptr;
                entry.listIndices = nullptr;
                // The copy starts with no back-end words of either kind (its renderer words
                // are cleared with its vertex format below): the source's index buffers and
                // display-list names are the source's. Kept, the back end would delete the
                // source's lists when it records the copy's and again when the copy is freed,
                // and the source would draw nothing (or another model's list).
                entry.stripBuffer = nullptr;
                entry.listBuffer = nullptr;
                std::memset(entry.displayLists, 0, sizeof entry.displayLists);
                entry.nextEntry = nullptr;
                // The pointers were just nulled, so these calls make the copy's own arrays at the
                // source's counts and add them to memSize.
                copy(entry.listIndices, src.listIndices, src.listIndexCount);
                copy(entry.stripIndices, src.stripIndices, src.stripIndexCount);
                entry.centre = src.centre;
            }
    }
    // Any failed copy frees the whole new part, leaving the destination without one.
    if (failed)
    {
        FreeModelPart(destination);
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return BZ_ERROR_NO_MEMORY;
    }
    // The vertex format is worked out again for the copy's arrays, the entries take it, and the
    // back end then builds the destination's index data.
    to->vertexFormat = ComputeModelVertexFormat(to);
    SetModelEntryVertexFormat(to);
    if (bzgRenderTable.PDRebuildModelIndices)
        bzgRenderTable.PDRebuildModelIndices(destination);
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Material entries

bzMaterialEntry *bz_AllocModelMaterialEntries(bzModelPart *part, int32_t count,
                                              const bzMaterialEntry *source)
{
    BZ_ASSERT(part && count >= 0);
    // A count of zero or less makes nothing and sets no error.
    if (!part || count <= 0)
        return nullptr;
    // A copied source is taken bytewise, material pointers included, without adding references;
    // CopyModelPart adds them.
    bzMaterialEntry *entries = source ? CopyArray(source, static_cast<size_t>(count))
                                      : AllocZeroed<bzMaterialEntry>(static_cast<size_t>(count));
    if (!entries)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    for (int32_t i = 0; i < count; ++i)
        entries[i].part = part;
    part->memSize += static_cast<uint32_t>(count * sizeof(bzMaterialEntry)); // see memSize
    part->entryCount = count;
    part->entries = entries;
    bzgMaterialEntryCount += count;
    return entries;
}

void InitGeometryBatch(bzMaterialEntry *entry, bzMaterial *material, uint32_t firstVertex,
                       uint32_t endVertex, uint32_t indexCount, const uint32_t *indices,
                       const bzVertexRecord *vertices)
{
    BZ_ASSERT(entry);
    if (!entry)
        return;
    // Setting an entry up again replaces what it held.
    if (material)
        bz_AddRefMaterial(material);
    if (entry->material)
        bz_ReleaseMaterial(entry->material);
    entry->material = material;
    if (entry->listIndices)
        bz_MemFree(entry->listIndices);
    entry->listBaseVertex = firstVertex;
    // Unsigned, so endVertex must not be below firstVertex.
    entry->listVertexSpan = endVertex - firstVertex;
    entry->listIndexCount = indexCount;
    entry->listIndices = nullptr;
    if (indexCount > 0)
    {
        entry->listIndices = static_cast<uint16_t *>(
            bz_MemAlloc(indexCount * static_cast<uint32_t>(sizeof(uint16_t)), 0));
        if (!entry->listIndices)
        {
            entry->listIndexCount = 0;
            bzgLastError = BZ_ERROR_NO_MEMORY;
        }
        else
        {
            // Each index must fit in 16 bits; higher bits are dropped.
            for (uint32_t i = 0; i < indexCount; ++i)
                entry->listIndices[i] = static_cast<uint16_t>(indices[i]);
            bzgModelIndexBytes += 2 * indexCount;
        }
    }
    // The centre comes from the entry's box as it stands, which this call does not set, so the box
    // must be filled beforehand.
    entry->centre = {(entry->boxMin.x + entry->boxMax.x) * 0.5f,
                     (entry->boxMin.y + entry->boxMax.y) * 0.5f,
                     (entry->boxMin.z + entry->boxMax.z) * 0.5f};
    // Strip data is cleared, leaving the entry with list indices only.
    entry->stripIndexCount = 0;
    entry->verticesUsed = 0;
    entry->baseVertex = 0;
    if (entry->stripIndices)
        bz_MemFree(entry->stripIndices);
    entry->stripIndices = nullptr;
    // Keeps the largest squared distance and takes one root at the end. With the centre at the
    // origin and vertices at (3, 4, 0) and (1, 0, 0), 25 becomes radius 5. With no list indices,
    // for example after a failed allocation, the radius is 0.
    float largest = 0.0f;
    for (uint32_t i = 0; i < entry->listIndexCount; ++i)
    {
        // The stored, 16-bit index names the vertex.
        const bzV3 &p = vertices[firstVertex + entry->listIndices[i]].position;
        const float dx = p.x - entry->centre.x, dy = p.y - entry->centre.y,
                    dz = p.z - entry->centre.z;
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 > largest)
            largest = d2;
    }
    entry->radius = __builtin_sqrtf(largest);
}

bzMaterialEntry *bz_ChainModelMaterialEntries(bzModel *model, int32_t all, int32_t *counter)
{
    if (!model)
        return nullptr;
    if (counter)
        *counter = 0;
    bzMaterialEntry *chain = nullptr;
    // A non-zero all walks on through every later model in the list; otherwise only this model is
    // chained.
    for (bzModel *m = model; m; m = all ? m->next : nullptr)
    {
        bzModelPart *part = m->part;
        if (!part || !part->entries)
            continue;
        // Walks backwards and prepends, so each model keeps its own entries in order. Each later
        // model goes in front, though: entries e0, e1 followed by a later model's f0 chain as f0,
        // e0, e1. Every entry's nextEntry is overwritten.
        for (int32_t i = part->entryCount - 1; i >= 0; --i)
        {
            part->entries[i].nextEntry = chain;
            chain = &part->entries[i];
            if (counter)
                ++*counter;
        }
    }
    return chain;
}

int32_t bz_ModelUsesMaterial(const bzModel *model, const bzMaterial *material)
{
    if (!model)
        return 0;
    // Checks the part's entries first, then the polygons of the vertex data. A null material
    // matches an empty slot.
    if (const bzModelPart *part = model->part)
        for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
            if (part->entries[i].material == material)
                return 1;
    if (const bzModelVertexData *data = model->vertexData)
        for (int32_t i = 0; data->polygons && i < data->polygonCount; ++i)
            if (data->polygons[i].material == material)
                return 1;
    return 0;
}

int32_t bz_ReplaceModelMaterial(bzModel *model, bzMaterial *newMaterial, bzMaterial *oldMaterial)
{
    if (!model)
        return 0;
    int32_t result = 0;
    if (bzModelPart *part = model->part)
        for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
        {
            bzMaterialEntry &entry = part->entries[i];
            // In each matching entry the reference moves from the old material to the new one.
            if (entry.material != oldMaterial)
                continue;
            if (oldMaterial)
                bz_ReleaseMaterial(oldMaterial);
            if (newMaterial)
                bz_AddRefMaterial(newMaterial);
            entry.material = newMaterial;
            result = 1;
        }
    // Polygons hold no material reference, so they are only repointed.
    if (bzModelVertexData *data = model->vertexData)
        for (int32_t i = 0; data->polygons && i < data->polygonCount; ++i)
            if (data->polygons[i].material == oldMaterial)
            {
                data->polygons[i].material = newMaterial;
                result = 1;
            }
    // 1 when any entry or polygon changed, else 0.
    return result;
}

void bz_ReleaseModelMaterials(bzModel *model)
{
    if (!model || !model->part || !model->part->entries)
        return;
    bzModelPart *part = model->part;
    // Every entry's reference is released, last entry first, and each slot is left null.
    for (int32_t i = part->entryCount - 1; i >= 0; --i)
    {
        if (part->entries[i].material)
            bz_ReleaseMaterial(part->entries[i].material);
        part->entries[i].material = nullptr;
    }
}

void bz_MoveModelMaterialsToListEnd(bzModel *model, bzMaterial **first)
{
    if (!model || !model->part || !model->part->entries || !first)
        return;
    for (int32_t i = 0; i < model->part->entryCount; ++i)
        MoveMaterial(model->part->entries[i].material, first);
}

bzMaterial *bz_MoveAllModelMaterialsToListEnd(bzModel *model, int32_t all, int32_t *counter)
{
    if (!model)
        return nullptr;
    bzMaterial *first = nullptr;
    for (bzModel *m = model; m; m = all ? m->next : nullptr)
        if (m->part)
            bz_MoveModelMaterialsToListEnd(m, &first);
    // Since the moved materials sit at the list end from first on, this counts the distinct
    // materials moved.
    if (counter)
    {
        *counter = 0;
        for (bzMaterial *m = first; m; m = m->next)
            ++*counter;
    }
    return first;
}

bz_IMGMAP *bz_MoveModelImagesToListEnd(bzModel *model, int32_t all, int32_t *counter)
{
    // The materials go to the list end first. Their images are then moved the same way as
    // MoveMaterial moves materials, so walking from first reaches each distinct image moved.
    bzMaterial *firstMaterial = bz_MoveAllModelMaterialsToListEnd(model, all, nullptr);
    if (!firstMaterial)
        return nullptr;
    bz_IMGMAP *first = nullptr;
    for (bzMaterial *material = firstMaterial; material; material = material->next)
        for (int32_t l = 0; l < material->layerCount; ++l)
        {
            bz_IMGMAP *image = material->layers[l].image;
            if (!image || image == first)
                continue;
            bz_UnlinkImgMap(image);
            bz_LinkImgMap(image);
            if (!first)
                first = image;
        }
    if (counter)
    {
        *counter = 0;
        for (bz_IMGMAP *image = first; image; image = image->next)
            ++*counter;
    }
    return first;
}

int32_t bz_ForEachModelMaterial(bzModel *model, int32_t (*callback)(bzMaterial *, void *),
                                void *user)
{
    bzMaterial *first = nullptr;
    // Reorders the material list for this one model only, then calls back once for each distinct
    // material. The first non-zero result stops the walk and is returned; a null callback returns
    // 0.
    bz_MoveModelMaterialsToListEnd(model, &first);
    for (bzMaterial *material = first; material && callback; material = material->next)
        if (const int32_t result = callback(material, user))
            return result;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Geometry summaries

uint32_t bz_ModelChecksum(bzModel *model, int32_t withVertices, int32_t withFaces, int32_t rotate)
{
    if (!model)
        return 0;
    BeginRead(model);
    uint32_t h = 0;
    const bzModelPart *part = model->part;
    // XORs the bit patterns of the first position set. With rotate, a rotation after each vertex
    // makes order matter. Without it, order does not matter and two equal vertices cancel to 0.
    if (part && withVertices && part->positions[0])
        for (int32_t i = 0; i < part->vertexCount; ++i)
        {
            const bzV3 &p = part->positions[0][i];
            h ^= Bits(p.x) ^ Bits(p.y) ^ Bits(p.z);
            if (rotate)
                h = Rotl1(h);
        }
    if (part && withFaces)
    {
        h ^= static_cast<uint32_t>(part->faceCount);
        for (int32_t i = 0; part->faces && i < part->faceCount; ++i)
        {
            const bzModelFace &f = part->faces[i];
            // Packs the three indices a byte apart: v = {1, 2, 3} gives 0x030201. Indices above
            // 255 overlap the next byte.
            h ^= (((f.v[2] << 8) ^ f.v[1]) << 8) ^ f.v[0];
            if (rotate)
                h = Rotl1(h);
        }
    }
    EndRead(model);
    return h;
}

int32_t bz_RecalcModelEntryCentres(bzModel *model)
{
    if (!model)
    {
        bzgLastError = BZ_ERROR_NO_MODEL;
        return BZ_ERROR_NO_MODEL;
    }
    return RecalcModelEntryCentres(model);
}

int32_t bz_ModelCentroid(bzModel *model, bzV3 *out)
{
    // A null model returns the last error without setting it, and out is left untouched.
    if (!model)
        return bzgLastError;
    BZ_ASSERT(out);
    BeginRead(model);
    bzV3 sum{0.0f, 0.0f, 0.0f};
    const int32_t count = model->part ? model->part->vertexCount : 0;
    for (int32_t i = 0; i < count; ++i)
    {
        bzVertexRecord record{};
        // Each vertex is read through bz_GetModelVertex. Vertices (0, 0, 0) and (2, 4, 6) average
        // to (1, 2, 3).
        bz_GetModelVertex(model, i, &record);
        sum.x += record.position.x;
        sum.y += record.position.y;
        sum.z += record.position.z;
    }
    // An empty part has no average; its centroid is the origin.
    const float scale = count > 0 ? 1.0f / static_cast<float>(count) : 0.0f;
    *out = {sum.x * scale, sum.y * scale, sum.z * scale};
    EndRead(model);
    return 0;
}
