#include "backends/d3d8/D3d8Mdx.h"

#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8State.h"
#include "core/Ascii.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "files/File.h"
#include "models/LoadOptions.h"
#include "models/Material.h"
#include "models/MaterialFile.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/ModelFileCursor.h"
#include "models/Skeleton.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kMaxInfluences = 4;
// Bone links are signed bytes: at most 127 bones. A skeleton of more bones than the skeleton code
// poses (BZ_SKELETON_MAX_BONES, models/SkinInstance.h) is still read as stored, since the file
// format allows it: the skeleton code refuses it wherever it would be posed (no skin instance,
// 29 from every posing entry point), before any of its fixed pose arrays is touched.
constexpr uint32_t kMaxBones = 127;
const char kDefaultMaterial[] = "*****default_material*****";

IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

uint32_t BufferUsage()
{
    return bzgDX8State.hardwareVertices ? D3DUSAGE_WRITEONLY
                                        : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
}

template <typename T> T *Child(void *parent, uint32_t count)
{
    if (count == 0)
        return nullptr;
    return static_cast<T *>(
        bz_MemAlloc(count * uint32_t(sizeof(T)), BZ_MEM_CLEAR | BZ_MEM_PARENT, parent));
}

struct Header
{
    uint32_t version, entries, faces, vertices, format, stride;
    float radius;
    bzV3 boxMin, boxMax, centre;
    float batchExtent;
    uint32_t word2, sizes[5], word, flags;
};

bool ReadHeader(bzModelCursor &c, Header &h)
{
    h.version = c.U16();
    h.entries = c.U16();
    h.faces = c.U32();
    h.vertices = c.U32();
    h.format = c.U32();
    h.stride = c.U32();
    h.radius = c.F32();
    h.boxMin = c.V3();
    h.boxMax = c.V3();
    h.centre = c.V3();
    h.batchExtent = c.F32();
    h.word2 = c.U32();
    for (uint32_t &s : h.sizes)
        s = c.U32();
    h.word = c.U32();
    h.flags = c.U32();
    c.U32(); // not read
    static const uint32_t kSizes[5] = {BZ_MDX_ENTRY_BYTES, BZ_MDX_FACE_BYTES, 12, 8, 32};
    return !c.bad && h.version == BZ_MDX_VERSION &&
           std::memcmp(h.sizes, kSizes, sizeof kSizes) == 0;
}

// A filled 16-bit index buffer, or null.
IDirect3DIndexBuffer8 *IndexBuffer(const uint8_t *indices, uint32_t count)
{
    IDirect3DDevice8 *d = Device();
    IDirect3DIndexBuffer8 *ib = nullptr;
    if (!d || d->methods->CreateIndexBuffer(d, count * 2, BufferUsage(), D3DFMT_INDEX16,
                                            D3DPOOL_MANAGED, &ib) != 0)
        return nullptr;
    uint8_t *out = nullptr;
    if (ib->methods->Lock(ib, 0, 0, &out, D3DLOCK_NOSYSLOCK) != 0 || !out)
    {
        reinterpret_cast<PDComObject *>(ib)->methods->release(reinterpret_cast<PDComObject *>(ib));
        return nullptr;
    }
    std::memcpy(out, indices, count * 2);
    ib->methods->Unlock(ib);
    return ib;
}

struct Reader
{
    bzModelCursor c;
    const char *path;
    Header h{};
    bzModel *model = nullptr;
    bzMaterial **slots = nullptr; // one reference each
    const uint8_t *names = nullptr;
    int32_t *materialIndex = nullptr;

    ~Reader()
    {
        if (slots)
        {
            for (uint32_t i = h.entries; i-- > 0;)
                if (slots[i])
                    bz_ReleaseMaterial(slots[i]);
            bz_MemFree(slots);
        }
        bz_MemFree(materialIndex);
    }
    // Gives the model up: its part, buffers and all.
    bzModel *Fail()
    {
        if (model)
        {
            DX8_FreeModelBuffers(model);
            bz_ReleaseModel(model);
            model = nullptr;
        }
        return nullptr;
    }
};

bool ReadEntries(Reader &r)
{
    bzModelPart *part = r.model->part;
    for (uint32_t i = 0; i < r.h.entries; ++i)
    {
        bzMaterialEntry &e = part->entries[i];
        const uint8_t *bounds = r.c.Take(40);
        const int32_t material = int32_t(r.c.U32());
        const uint32_t count = r.c.U32();
        const uint32_t used = r.c.U32();
        const uint32_t base = r.c.U32();
        if (r.c.bad || (material >= 0 && uint32_t(material) >= r.h.entries) ||
            uint64_t(base) + used > r.h.vertices)
            return false;
        r.materialIndex[i] = material;
        std::memcpy(&e.centre, bounds, 12);
        std::memcpy(&e.radius, bounds + 12, 4);
        std::memcpy(&e.boxMin, bounds + 16, 12);
        std::memcpy(&e.boxMax, bounds + 28, 12);
        e.stripIndexCount = count;
        e.verticesUsed = used;
        e.baseVertex = base;
        e.vertexFormat = r.h.format;
        e.vertexStride = r.h.stride;
        e.part = part;
        if (count == 0)
            continue;
        const uint8_t *indices = r.c.Take(size_t(count) * 2);
        if (!indices)
            return false;
        // Every index must name a vertex of the part.
        for (uint32_t k = 0; k < count; ++k)
            if (uint64_t(indices[2 * k] | indices[2 * k + 1] << 8) + base >= r.h.vertices)
                return false;
        e.stripBuffer = IndexBuffer(indices, count);
        if (!e.stripBuffer)
            return false;
        part->memSize += count * 2;
    }
    return true;
}

bool ReadSkeleton(Reader &r)
{
    bzModelPart *part = r.model->part;
    const uint32_t k = r.c.U32(), bones = r.c.U32(), root = r.c.U32();
    // A skinned model needs bones: with none, the root bone that every pose places would lie
    // outside the pose arrays (the ".MDL" reader refuses such a skeleton too).
    if (r.c.bad || k > kMaxInfluences || bones == 0 || bones > kMaxBones || root >= bones ||
        !r.c.Need(uint64_t(bones) * (36 + 32 + 32 + 16) + uint64_t(k) * 2 * r.h.vertices))
        return false;
    auto *s = Child<bzSkeleton>(part, 1);
    if (!s)
        return false;
    part->skeleton = s;
    s->influenceSlots = int16_t(k);
    s->boneCount = int16_t(bones);
    s->rootBone = int16_t(root);
    s->bones = Child<bzSkeletonBone>(s, bones);
    s->boneBoxes = Child<bzBox>(s, bones);
    s->bindPose = Child<bzBonePose>(s, bones);
    s->boneOffsets = Child<bzV3>(s, bones);
    if (!s->bones || !s->boneBoxes || !s->bindPose || !s->boneOffsets)
        return false;
    std::memcpy(s->bones, r.c.Take(size_t(bones) * 36), size_t(bones) * 36);
    if (bz_CheckSkeletonTree(s->bones, int32_t(bones), int32_t(root)) != 0)
        return false;
    // Each box is two 16-byte vectors, minimum then maximum; x, y, z of each are kept, so the
    // maximum starts 16 bytes in, past the minimum's fourth word.
    for (uint32_t b = 0; b < bones; ++b)
    {
        const uint8_t *box = r.c.Take(32);
        std::memcpy(&s->boneBoxes[b].min, box, 12);
        std::memcpy(&s->boneBoxes[b].max, box + 16, 12);
    }
    std::memcpy(s->bindPose, r.c.Take(size_t(bones) * 32), size_t(bones) * 32);
    for (uint32_t b = 0; b < bones; ++b)
        std::memcpy(&s->boneOffsets[b], r.c.Take(16), 12);
    for (uint32_t j = 0; j < k; ++j)
    {
        part->boneIndices[j] = static_cast<uint8_t *>(bz_MemAlloc(r.h.vertices, 0));
        part->boneWeights[j] = static_cast<uint8_t *>(bz_MemAlloc(r.h.vertices, 0));
        if (!part->boneIndices[j] || !part->boneWeights[j])
            return false;
        std::memcpy(part->boneIndices[j], r.c.Take(r.h.vertices), r.h.vertices);
        std::memcpy(part->boneWeights[j], r.c.Take(r.h.vertices), r.h.vertices);
    }
    s->nameTable = int16_t(bz_GetSkeletonNameTable(s->bones, int32_t(bones)));
    return !r.c.bad;
}

void LoadMaterials(Reader &r)
{
    char folder[BZ_FILE_PATH_SIZE];
    std::snprintf(folder, sizeof folder, "%s", bz_GetPathDirectory(r.path));
    for (uint32_t i = r.h.entries; i-- > 0;)
    {
        char name[BZ_MDX_NAME_BYTES + 1] = {};
        std::memcpy(name, r.names + size_t(i) * BZ_MDX_NAME_BYTES, BZ_MDX_NAME_BYTES);
        // An empty slot names no material file: the folder alone is not one.
        if (bz_AsciiEqualNoCase(name, kDefaultMaterial) || !name[0])
            continue;
        char materialPath[BZ_FILE_PATH_SIZE + BZ_MDX_NAME_BYTES + 2];
        std::snprintf(materialPath, sizeof materialPath, "%s%s", folder, name);
        r.slots[i] = bz_LoadMaterial(materialPath);
    }
    bzModelPart *part = r.model->part;
    for (uint32_t i = r.h.entries; i-- > 0;)
    {
        const int32_t m = r.materialIndex[i];
        bzMaterial *material = m >= 0 ? r.slots[m] : nullptr;
        part->entries[i].material = material ? bz_AddRefMaterial(material) : nullptr;
    }
}
} // namespace

namespace
{
bzModel *ReadImage(const uint8_t *bytes, uint32_t length, const char *path, uint32_t nameHash)
{
    if (!bytes || !path || !Device())
        return nullptr;
    Reader r;
    r.c = {bytes, bytes + length};
    r.path = path;
    const uint32_t headerSize = r.c.U32();
    const uint32_t block = r.c.U32();
    if (r.c.bad || headerSize != BZ_MDX_HEADER_BYTES)
        return nullptr;
    const uint8_t *headerBytes = r.c.Take(block);
    if (!headerBytes || block < BZ_MDX_HEADER_BYTES)
        return nullptr;
    bzModelCursor header{headerBytes, headerBytes + block};
    if (!ReadHeader(header, r.h))
        return nullptr;
    if (uint64_t(block) < BZ_MDX_HEADER_BYTES + uint64_t(BZ_MDX_NAME_BYTES) * r.h.entries ||
        r.h.stride == 0 || r.h.stride != VertexFormatSize(r.h.format))
        return nullptr;
    r.names = headerBytes + BZ_MDX_HEADER_BYTES;

    r.model = bz_CreateModel(0, 0);
    if (!r.model)
        return nullptr;
    bzModel *model = r.model;
    model->flags |= BZ_MODEL_FROM_MDX;
    model->fileWord2 = r.h.word2;
    bzModelPart *part = bz_CreateModelPart(model);
    if (!part)
        return r.Fail();
    if (r.h.entries)
    {
        if (!bz_AllocModelMaterialEntries(part, int32_t(r.h.entries), nullptr))
            return r.Fail();
        // The material slots and each entry's material index come from ordinary memory, not
        // temporary stack 1: a level container keeps its whole file on that stack while it
        // loads its models, so a file of many materials (up to 65,535 slots, 8 bytes each)
        // could find no room there, and the read would then fail without a word and fall back
        // to the ".MDL" file. The header and the face records need no block of their own: they
        // are read in place from the file's image. The reader frees both arrays on every path.
        r.slots = static_cast<bzMaterial **>(
            bz_MemAlloc(r.h.entries * uint32_t(sizeof(bzMaterial *)), BZ_MEM_CLEAR));
        r.materialIndex =
            static_cast<int32_t *>(bz_MemAlloc(r.h.entries * uint32_t(sizeof(int32_t)), 0));
        if (!r.slots || !r.materialIndex)
            return r.Fail();
    }
    part->vertexCount = int32_t(r.h.vertices);
    part->vertexFormat = r.h.format;
    part->vertexStride = r.h.stride;
    model->radius = r.h.radius;
    model->boxMin = r.h.boxMin;
    model->boxMax = r.h.boxMax;
    model->centre = r.h.centre;
    model->maxBatchExtent = r.h.batchExtent;
    model->fileWord = r.h.word;
    if (r.h.flags & 1)
        model->flags |= BZ_MODEL_SPLIT_BATCHES;
    if (r.h.flags & 2)
        model->flags |= BZ_MODEL_BATCHES_SPLIT;
    if (r.h.flags & 4)
        model->flags |= BZ_MODEL_SKINNED;

    if (!ReadEntries(r))
        return r.Fail();

    const bool keepFaces = !(bzgModelLoadOptions & BZ_MODELOPT_MDX_NO_FACES);
    const uint8_t *faces = r.c.Take(size_t(r.h.faces) * BZ_MDX_FACE_BYTES);
    if (!faces)
        return r.Fail();
    const uint8_t *vertices = r.c.Take(size_t(r.h.vertices) * r.h.stride);
    const uint8_t *positions = r.c.Take(size_t(r.h.vertices) * 16);
    if (!vertices || !positions)
        return r.Fail();
    if (r.h.vertices)
    {
        if (CreateModelVertexBuffers(part) != 0 || !part->deviceBuffers[0])
            return r.Fail();
        auto *vb = static_cast<IDirect3DVertexBuffer8 *>(part->deviceBuffers[0]);
        uint8_t *out = nullptr;
        if (vb->methods->Lock(vb, 0, 0, &out, D3DLOCK_NOSYSLOCK) != 0 || !out)
            return r.Fail();
        std::memcpy(out, vertices, size_t(r.h.vertices) * r.h.stride);
        vb->methods->Unlock(vb);
        part->positions[0] = static_cast<bzV3 *>(bz_MemAlloc(r.h.vertices * 12, 0));
        if (!part->positions[0])
            return r.Fail();
        for (uint32_t v = 0; v < r.h.vertices; ++v)
            std::memcpy(&part->positions[0][v], positions + size_t(v) * 16, 12);
    }
    if ((model->flags & BZ_MODEL_SKINNED) && !ReadSkeleton(r))
        return r.Fail();

    if (keepFaces && r.h.faces)
    {
        part->faces = static_cast<bzModelFace *>(
            bz_MemAlloc(r.h.faces * uint32_t(sizeof(bzModelFace)), BZ_MEM_CLEAR));
        if (!part->faces)
            return r.Fail();
        part->faceCount = int32_t(r.h.faces);
        part->memSize += r.h.faces * 16;
        for (uint32_t f = r.h.faces; f-- > 0;)
        {
            const uint8_t *in = faces + size_t(f) * BZ_MDX_FACE_BYTES;
            bzModelFace &face = part->faces[f];
            for (int k = 0; k < 3; ++k)
            {
                face.v[k] = uint32_t(in[4 * k]) | uint32_t(in[4 * k + 1]) << 8 |
                            uint32_t(in[4 * k + 2]) << 16 | uint32_t(in[4 * k + 3]) << 24;
                if (face.v[k] >= r.h.vertices)
                    return r.Fail();
            }
            face.entry = uint16_t(in[12] | in[13] << 8);
            if (face.entry >= r.h.entries)
                return r.Fail();
        }
    }
    LoadMaterials(r);
    model->nameHash = nameHash;
    std::memset(model->name, 0, sizeof model->name);
    std::strncat(model->name, bz_GetPathFileName(path), sizeof model->name - 1);
    r.model = nullptr;
    return model;
}
} // namespace

bzModel *DX8_ReadMdxImage(const uint8_t *bytes, uint32_t length, const char *path,
                          uint32_t nameHash)
{
    // A read that gives no model is silent: the model loader goes on to the ".MDL" file, and
    // the last error stays as it was, whatever a step on the way (a device buffer that could
    // not be made, an allocation) left in it.
    const int32_t before = bzgLastError;
    bzModel *model = ReadImage(bytes, length, path, nameHash);
    if (!model)
        bzgLastError = before;
    return model;
}

bzModel *PDLoadMdxModel(const char *path, uint32_t nameHash)
{
    // Only while this back end draws: under another one an ".mdx" file is never opened.
    if (!path || bzgRenderTable.PDBuildModelBuffers != DX8_BuildModelBuffers || !Device())
        return nullptr;
    char name[BZ_FILE_PATH_SIZE];
    if (std::snprintf(name, sizeof name, "%s.mdx", path) >= int(sizeof name))
        return nullptr;
    if (!bz_FileExists(name))
        return nullptr;
    // The whole file is taken into one block and read through a bounded cursor, so that every
    // count is checked against the bytes there are before a device buffer is made or filled.
    const int32_t before = bzgLastError;
    int32_t length = 0;
    void *bytes = bz_LoadFileToMemory(name, &length);
    if (!bytes)
    {
        bzgLastError = before; // an empty or unreadable file is no error of the load
        return nullptr;
    }
    bzModel *model =
        DX8_ReadMdxImage(static_cast<const uint8_t *>(bytes), uint32_t(length), path, nameHash);
    bz_MemFree(bytes);
    if (!model)
        bzgLastError = before;
    return model;
}
