// Building a skinned model's skeleton from its source bones and per-vertex skin weights: the
// bone hierarchy and bind pose, the bone boxes and the influences of every part vertex.
#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Quat.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"
#include "models/ModelPrepare.h"
#include "models/SkinInstance.h"
#include "models/Skeleton.h"

#include <cfloat>
#include <cstring>

namespace
{
constexpr float kBoxWeight = 0.1f; // influences above this weight widen their bone's box

float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The point p in the frame of a source bone: its offset from the bone dotted with the rows.
bzV3 InBoneFrame(const bzModelDataBone &bone, const bzV3 &p)
{
    const bzV3 d = {p.x - bone.position.x, p.y - bone.position.y, p.z - bone.position.z};
    return {Dot(d, bone.rows[0]), Dot(d, bone.rows[1]), Dot(d, bone.rows[2])};
}

void Widen(bzBox &box, const bzV3 &p)
{
    box.min = {p.x < box.min.x ? p.x : box.min.x, p.y < box.min.y ? p.y : box.min.y,
               p.z < box.min.z ? p.z : box.min.z};
    box.max = {p.x > box.max.x ? p.x : box.max.x, p.y > box.max.y ? p.y : box.max.y,
               p.z > box.max.z ? p.z : box.max.z};
}

template <typename T> T *Child(void *parent, uint32_t count)
{
    if (count == 0)
        return nullptr;
    return static_cast<T *>(bz_MemAlloc(count * static_cast<uint32_t>(sizeof(T)),
                                        BZ_MEM_CLEAR | BZ_MEM_PARENT, parent));
}

// The influence count of a source vertex's weight record, 0 when it has none.
int32_t InfluenceCount(const bzModelBoneData *source, int32_t s)
{
    if (s < 0 || static_cast<uint32_t>(s) >= source->weightCount || !source->weights)
        return 0;
    const int16_t n = static_cast<const bzModelSkinVertex *>(source->weights)[s].count;
    return n < 0 ? 0 : (n > BZ_SKIN_MAX_INFLUENCES ? BZ_SKIN_MAX_INFLUENCES : n);
}

// The hierarchy, bind pose, offsets and cleared boxes; false when the links are no tree.
bool BuildBones(bzSkeleton *s, const bzModelDataBone *bones, int32_t count)
{
    for (int32_t b = 0; b < count; ++b)
    {
        const bzModelDataBone &src = bones[b];
        if (src.parent < -1 || src.parent >= count)
            return false;
        bzSkeletonBone &bone = s->bones[b];
        std::memcpy(bone.name, src.name, BZ_BONE_NAME_LENGTH);
        bone.parent = src.parent;
        bone.firstChild = bone.nextSibling = bone.lumpSlot = -1;
        if (src.parent >= 0)
        {
            const bzModelDataBone &p = bones[src.parent];
            const bzV3 d = {src.position.x - p.position.x, src.position.y - p.position.y,
                            src.position.z - p.position.z};
            s->boneOffsets[b] = {Dot(d, p.rows[0]), Dot(d, p.rows[1]), Dot(d, p.rows[2])};
        }
        bzM33 rows;
        std::memcpy(rows.row, src.rows, sizeof rows.row);
        bz_Quat_FromM33(&rows, &s->bindPose[b].rotation);
        s->bindPose[b].position = src.position;
        s->boneBoxes[b] = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    }
    // Children are put at the front of their parent's list, so they are listed last-first.
    for (int32_t b = 0; b < count; ++b)
    {
        bzSkeletonBone &bone = s->bones[b];
        if (bone.parent < 0)
        {
            s->rootBone = static_cast<int16_t>(b);
            continue;
        }
        bzSkeletonBone &p = s->bones[bone.parent];
        bone.nextSibling = p.firstChild;
        p.firstChild = static_cast<int8_t>(b);
    }
    return bz_CheckSkeletonTree(s->bones, count, s->rootBone) == 0;
}
} // namespace

int32_t BuildModelSkeletonData(bzModel *model)
{
    if (!model || !model->part || !model->vertexData)
        return BZ_ERROR_INVALID_PARAMETER;
    const int32_t lastError = bzgLastError; // freeing blocks rewrites it
    bzModelPart *part = model->part;
    const bzModelVertexData *data = model->vertexData;
    if (part->skeleton)
        bz_MemFree(part->skeleton);
    part->skeleton = nullptr;
    bzgLastError = lastError;
    if (!(data->userWord & BZ_VDATA_BONES))
        return 0;
    const bzModelBoneData *source = data->boneData;
    const int32_t boneCount = source ? source->boneCount : 0;
    if (boneCount < 1 || boneCount > BZ_SKELETON_MAX_BONES || !source->bones)
        return BZ_ERROR_INVALID_PARAMETER;
    const auto *bones = static_cast<const bzModelDataBone *>(source->bones);
    const auto *weights = static_cast<const bzModelSkinVertex *>(source->weights);
    const int32_t vertices = part->vertexCount > 0 ? part->vertexCount : 0;
    const auto bonesU = static_cast<uint32_t>(boneCount);
    const auto verticesU = static_cast<uint32_t>(vertices);

    auto *s = Child<bzSkeleton>(part, 1);
    if (!s)
        return BZ_ERROR_NO_MEMORY;
    s->boneCount = static_cast<int16_t>(boneCount);
    s->vertexInfluences = Child<bzSkinInfluences>(s, verticesU);
    s->boneOffsets = Child<bzV3>(s, bonesU);
    s->bindPose = Child<bzBonePose>(s, bonesU);
    s->bones = Child<bzSkeletonBone>(s, bonesU);
    s->boneBoxes = Child<bzBox>(s, bonesU);
    int32_t result = 0;
    if ((vertices > 0 && !s->vertexInfluences) || !s->boneOffsets || !s->bindPose || !s->bones ||
        !s->boneBoxes)
        result = BZ_ERROR_NO_MEMORY;
    else if (!BuildBones(s, bones, boneCount))
        result = BZ_ERROR_INVALID_PARAMETER;
    if (result == 0)
    {
        uint8_t parents[BZ_SKELETON_MAX_BONES];
        for (int32_t b = 0; b < boneCount; ++b)
            parents[b] =
                bones[b].parent < 0 ? BZ_BONE_NO_PARENT : static_cast<uint8_t>(bones[b].parent);
        s->nameTable = static_cast<int16_t>(
            bz_GetBoneNameTable(bones[0].name, boneCount, sizeof(bzModelDataBone), parents));
    }

    // Each part vertex's source vertex, from the source vertices' runs of part vertices.
    int32_t *sourceOf = nullptr;
    if (result == 0 && vertices > 0)
    {
        sourceOf = static_cast<int32_t *>(bz_MemAlloc(verticesU * 4u, 0));
        if (!sourceOf)
            result = BZ_ERROR_NO_MEMORY;
        for (int32_t v = 0; sourceOf && v < vertices; ++v)
            sourceOf[v] = -1;
        for (int32_t src = 0; sourceOf && src < data->vertexCount; ++src)
        {
            const bzModelDataVertex &dv = data->vertices[src];
            for (int32_t j = 0; dv.run && j < dv.runCount; ++j)
                if (dv.run[j] < verticesU)
                    sourceOf[dv.run[j]] = src;
        }
    }
    uint32_t total = 0;
    for (int32_t v = 0; result == 0 && v < vertices; ++v)
        total += static_cast<uint32_t>(InfluenceCount(source, sourceOf[v]));
    // Influences of a bone the source does not have make no skeleton.
    for (uint32_t src = 0; result == 0 && weights && src < source->weightCount; ++src)
        for (int32_t k = 0; k < InfluenceCount(source, static_cast<int32_t>(src)); ++k)
            if (weights[src].bones[k] >= bonesU)
                result = BZ_ERROR_INVALID_PARAMETER;
    // Bone boxes: the source positions of the vertices a bone moves with weight above 0.1.
    for (int32_t src = 0; result == 0 && src < data->vertexCount; ++src)
    {
        const bzModelDataVertex &dv = data->vertices[src];
        for (int32_t k = 0; k < InfluenceCount(source, src); ++k)
            if (weights[src].weights[k] > kBoxWeight)
            {
                const uint16_t b = weights[src].bones[k];
                Widen(s->boneBoxes[b], InBoneFrame(bones[b], {dv.x, dv.y, dv.z}));
            }
    }
    if (result == 0)
    {
        s->vertexPositions = Child<bzV3>(s, verticesU);
        s->influenceWeights = Child<float>(s, total);
        s->influenceBones = Child<int16_t>(s, total);
        s->normalsCopy = part->normals[0] ? Child<bzV3>(s, verticesU) : nullptr;
        if ((vertices > 0 && !s->vertexPositions) || (total > 0 && !s->influenceWeights) ||
            (total > 0 && !s->influenceBones) ||
            (vertices > 0 && part->normals[0] && !s->normalsCopy))
            result = BZ_ERROR_NO_MEMORY;
    }
    if (result == 0)
    {
        s->influenceCount = total;
        int32_t largest = 0;
        uint32_t running = 0;
        for (int32_t v = 0; v < vertices; ++v)
        {
            const int32_t src = sourceOf[v];
            bzSkinInfluences &in = s->vertexInfluences[v];
            // A vertex made from no source vertex has no influences and starts at 0.
            in.first = src < 0 ? 0 : static_cast<int32_t>(running);
            if (src < 0)
                continue;
            const int32_t n = InfluenceCount(source, src);
            in.count = static_cast<int16_t>(n);
            largest = n > largest ? n : largest;
            for (int32_t k = 0; k < n; ++k, ++running)
            {
                s->influenceBones[running] = static_cast<int16_t>(weights[src].bones[k]);
                s->influenceWeights[running] = weights[src].weights[k];
            }
            // The source position goes to the skeleton's vertex positions only. The weight record
            // is not written: its bytes from 124 on hold the per-influence offsets that the
            // model files read and write, which a position stored there would overwrite.
            const bzModelDataVertex &dv = data->vertices[src];
            s->vertexPositions[v] = {dv.x, dv.y, dv.z};
            if (s->normalsCopy)
                s->normalsCopy[v] = part->normals[0][v];
        }
        // The packed slots a vertex can carry bound the slot count.
        s->influenceSlots = static_cast<int16_t>(
            largest < BZ_SKELETON_MAX_INFLUENCES ? largest : BZ_SKELETON_MAX_INFLUENCES);
        part->skeleton = s;
    }
    bz_MemFree(sourceOf);
    if (result != 0)
        bz_MemFree(s);
    bzgLastError = result != 0 ? result : lastError;
    return result;
}
