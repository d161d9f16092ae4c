/*
 * Connects the model code to the scene. bz_Models_InstallSceneServices fills three service tables
 * (geometry, models, images) with small adapters over model parts, materials, skeletons and image
 * maps, and hands them to the scene together with the per-vertex skinning hook and the
 * influence-slots query. bz_Models_RemoveSceneServices sets each of those back to null. The
 * adapters keep no state of their own: skinned queries use the posed positions and bounds kept
 * with each skin instance. Models built from bare positions and faces go through MakeModel, which
 * fills the model's vertex data and prepares its geometry before handing it back.
 */
#include "models/SceneLink.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "maths/Geometry.h"
#include "maths/Vector.h"
#include "models/ImgFill.h"
#include "models/ImgMap.h"
#include "models/LumpResourceFiles.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/ModelCleanup.h"
#include "models/ModelLoad.h"
#include "models/ModelPrepare.h"
#include "models/ModelProcessing.h"
#include "models/PosedPositions.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "scene/EffectServices.h"
#include "scene/Lump.h"
#include "scene/ModelGeometry.h"
#include "scene/SceneServices.h"

#include <cfloat>
#include <cstring>
#include <cmath>

// The scene tests the value returned by GetModelFlags with its own constant, so the two constants
// must share one value.
static_assert(BZ_MODEL_FLAG_SKINNED == BZ_MODEL_SKINNED, "the scene reads the models' flag");

namespace
{
// Geometry prepared for a model made from bare positions and faces: everything but the
// skeleton's re-read.
constexpr uint32_t kPrepareAll = 0xFFBF;

// Returns 0 without a part and leaves out untouched. Each count is 0 when its array is null, so
// the scene never walks a missing array. Material entries go out as bytes plus the record size, so
// the scene can step through them without knowing bzMaterialEntry.
int32_t GetMesh(const bzModel *model, bzModelMesh *out)
{
    const bzModelPart *part = model->part;
    if (!part)
        return 0;
    out->positions = part->positions[0];
    out->vertexCount = part->positions[0] ? static_cast<uint32_t>(part->vertexCount) : 0;
    out->faces = part->faces;
    out->faceCount = part->faces ? static_cast<uint32_t>(part->faceCount) : 0;
    out->materialEntries = reinterpret_cast<const uint8_t *>(part->entries);
    out->materialEntryCount = part->entries ? static_cast<uint32_t>(part->entryCount) : 0;
    out->materialEntrySize = sizeof(bzMaterialEntry);
    return 1;
}

// Copies the box, centre and radius already stored on the model; nothing is recomputed here.
// Returns 0 without a part.
int32_t GetBounds(const bzModel *model, bzBox *box, bzV3 *centre, float *radius)
{
    if (!model->part)
        return 0;
    box->min = model->boxMin;
    box->max = model->boxMax;
    *centre = model->centre;
    *radius = model->radius;
    return 1;
}

void GetMaterialRayInfo(const bzMaterial *material, bzMaterialRayInfo *out)
{
    out->flags = material->flags;
    // The side bits are the low byte of the same flags word.
    out->sideFlags = static_cast<uint8_t>(material->flags & 0xFF);
    out->rayClass = material->materialWord;
}

int32_t GetFaceTexCoords(const bzModel *model, uint32_t face, bzV2 *out3)
{
    const bzModelPart *part = model->part;
    // Returns 0 for a missing part, missing faces or texture set 0, or a face past the count.
    if (!part || !part->faces || !part->uvs[0] || face >= static_cast<uint32_t>(part->faceCount))
        return 0;
    const bzModelFace &f = part->faces[face];
    for (int32_t i = 0; i < 3; ++i)
    {
        // A corner past the vertex count also returns 0; the corners before it may already be
        // written to out3.
        if (f.v[i] >= static_cast<uint32_t>(part->vertexCount))
            return 0;
        // Set 0 holds two floats per vertex, so vertex 5 reads uvs[0][10] and uvs[0][11].
        out3[i] = {part->uvs[0][2 * f.v[i]], part->uvs[0][2 * f.v[i] + 1]};
    }
    return 1;
}

uint32_t GetChecksumWord(const bzModel *model)
{
    return model->fileWord2;
}

uint32_t GetModelFlags(const bzModel *model)
{
    return model->flags;
}

uint32_t ComputeChecksum(const bzModel *model, int32_t withVertices, int32_t withFaces,
                         int32_t rotate)
{
    // The checksum only reads the part; its access bits are restored before it returns.
    return bz_ModelChecksum(const_cast<bzModel *>(model), withVertices, withFaces, rotate);
}

void SetMaterialFlags(bzMaterial *material, uint32_t bits)
{
    material->flags |= bits;
}

bzOctree *GetModelOctree(const bzModel *model)
{
    return model->octree;
}

// A model of bare positions and faces; face f draws with materials[f] when given, else with
// material, and vertex i carries texCoords[i] (set 0) when given.
bzModel *MakeModel(const char *name, const bzV3 *positions, const bzV2 *texCoords,
                   uint32_t vertexCount, const bzModelFace *faces, bzMaterial *const *materials,
                   bzMaterial *material, uint32_t faceCount)
{
    // bz_CreateModel takes signed 32-bit counts, so anything above INT32_MAX is refused before the
    // cast.
    if (vertexCount > 0x7FFFFFFF || faceCount > 0x7FFFFFFF)
        return nullptr;
    bzModel *model =
        bz_CreateModel(static_cast<int32_t>(faceCount), static_cast<int32_t>(vertexCount));
    if (!model)
        return nullptr;
    if (name)
    {
        // The name is cut to BZ_MODEL_NAME_SIZE - 1 characters so the terminator always fits, and
        // strnlen reads no further than that.
        const size_t length = strnlen(name, BZ_MODEL_NAME_SIZE - 1);
        std::memcpy(model->name, name, length);
        model->name[length] = '\0';
    }
    bzModelVertexData *data = model->vertexData;
    // Without vertex data, both fill loops are skipped and the model goes on to preparation as it
    // was created.
    for (uint32_t i = 0; data && i < vertexCount; ++i)
    {
        data->vertices[i].x = positions[i].x;
        data->vertices[i].y = positions[i].y;
        data->vertices[i].z = positions[i].z;
    }
    for (uint32_t f = 0; data && f < faceCount; ++f)
    {
        bzModelPolygon &p = data->polygons[f];
        for (int32_t k = 0; k < 3; ++k)
        {
            // Checked before the index is stored. A bad corner releases the partly filled model
            // and the call returns null.
            if (faces[f].v[k] >= vertexCount)
            {
                bz_ReleaseModel(model);
                return nullptr;
            }
            p.v[k] = faces[f].v[k];
            // Every corner colour has all bits set.
            p.colours[k] = 0xFFFFFFFF;
            if (texCoords)
            {
                // Texture coordinates are per vertex in the input, so every face that shares a
                // vertex gets the same coordinates at that corner.
                p.uv[k][0] = texCoords[faces[f].v[k]].x;
                p.uv[k][1] = texCoords[faces[f].v[k]].y;
            }
        }
        p.material = materials ? materials[f] : material;
        p.flags = faces[f].flags;
        // Every face is put in smoothing group 1, so the corner-normal smoothing treats the whole
        // model as one group.
        p.smoothing = 1;
    }
    // Everything except the skeleton re-read is prepared. A failure releases the model, so the
    // caller never receives a half-prepared one.
    if (bz_PrepareModelGeometry(model, kPrepareAll) != 0)
    {
        bz_ReleaseModel(model);
        return nullptr;
    }
    return model;
}

bzModel *CreateModel(const char *name, const bzV3 *positions, uint32_t vertexCount,
                     const bzModelFace *faces, uint32_t faceCount, bzMaterial *material)
{
    return MakeModel(name, positions, nullptr, vertexCount, faces, nullptr, material, faceCount);
}

bzModel *CreateModelFromFaces(const char *name, const bzV3 *positions, const bzV2 *texCoords,
                              uint32_t vertexCount, const bzModelFace *faces,
                              bzMaterial *const *materials, uint32_t faceCount)
{
    return MakeModel(name, positions, texCoords, vertexCount, faces, materials, nullptr, faceCount);
}

void AddModelRef(bzModel *model)
{
    bz_AddModelReference(model);
}

void ReleaseModel(bzModel *model)
{
    bz_ReleaseModel(model);
}

const char *GetModelName(const bzModel *model)
{
    return model->name;
}

bzMaterial *CreateMaterialWithColour(const char *name, bzColour colour)
{
    return bz_CreateMaterialWithColour(name, colour);
}

void ClearMaterialFlags(bzMaterial *material, uint32_t bits)
{
    material->flags &= ~bits;
}

void UpdateMaterial(bzMaterial *material, uint32_t value)
{
    bz_UpdateMaterial(material, static_cast<int32_t>(value));
}

void AddMaterialRef(bzMaterial *material)
{
    bz_AddRefMaterial(material);
}

void ReleaseMaterial(bzMaterial *material)
{
    bz_ReleaseMaterial(material);
}

// A ramp of at most this many stops is handed to the fill.
constexpr int32_t kMaxRampStops = 32;

int32_t FillImgMapRamp(bz_IMGMAP *image, const bzColour *stops, int32_t count)
{
    // The ramp record has fixed room, so only 1 to kMaxRampStops stops are accepted.
    if (!image || !stops || count <= 0 || count > kMaxRampStops)
        return BZ_ERROR_INVALID_PARAMETER;
    // The fill reads a ramp record: its count, then the stops.
    struct
    {
        int32_t count;
        bzColour entries[kMaxRampStops];
    } ramp{};
    ramp.count = count;
    for (int32_t i = 0; i < count; ++i)
        ramp.entries[i] = stops[i];
    return bz_FillImgMapRamp(image, reinterpret_cast<const bzColourRamp *>(&ramp));
}

void SetMaterialAlpha(bzMaterial *material, float alpha)
{
    // Only layer 0 is touched. A material without it is left as it is.
    if (bzMaterialLayer *layer = bz_GetMaterialLayer(material, 0))
    {
        // Called every frame for a flare light: the value only, nothing rebuilt. Not a number
        // counts as no light.
        layer->alpha = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    }
}

void PrepareShadow(bzModel *model)
{
    // The edges are built only when the part does not already carry BZ_PART_SHADOW_WELDED. The
    // build's result code is dropped.
    if (model->part && !(model->part->flags & BZ_PART_SHADOW_WELDED))
        bz_BuildModelShadowEdges(model);
}
// Posed skinned lumps: the box of the bone boxes in their current pose, in the lump's model
// space; -1 when the lump cannot be posed.
int32_t CalcSkinnedBounds(bzLump *lump, bzBox *out)
{
    bzModel *model = bz_Lump_GetModel(lump);
    // Needs the skeleton's per-bone boxes as well as a posable lump.
    if (!bz_Skeleton_IsPosable(lump) || !model->part->skeleton->boneBoxes)
        return -1;
    // The pose is brought up to date before any bone matrix is read.
    bz_Skeleton_Update(lump, model);
    const bzSkeleton *skeleton = model->part->skeleton;
    // Starts inverted, so the first bone's extents replace it.
    out->min = {FLT_MAX, FLT_MAX, FLT_MAX};
    out->max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int32_t b = 0; b < skeleton->boneCount; ++b)
    {
        bzM34 pose;
        bz_Skeleton_GetBoneMatrix(lump, model, b, &pose);
        // The turned box's centre and half extents (rows: the images of the axes).
        const bzBox &box = skeleton->boneBoxes[b];
        bzV3 centre, half;
        for (int j = 0; j < 3; ++j)
        {
            centre.v[j] = 0.5f * (box.min.v[j] + box.max.v[j]);
            half.v[j] = 0.5f * (box.max.v[j] - box.min.v[j]);
        }
        bz_M34_TransformPoint(&pose, &centre);
        for (int j = 0; j < 3; ++j)
        {
            // The box's reach along world axis j: each half extent weighted by how much its axis
            // points along j. For example, half (1, 2, 0) under a quarter turn whose rows have x
            // parts 0, 1 and 0 gives reach 2 along x, so the extents swap.
            const float reach = half.x * std::fabs(pose.row[0].v[j]) +
                                half.y * std::fabs(pose.row[1].v[j]) +
                                half.z * std::fabs(pose.row[2].v[j]);
            // Each bone's axis-aligned extent is merged into out, growing min and max
            // independently per axis.
            const float lo = centre.v[j] - reach, hi = centre.v[j] + reach;
            out->min.v[j] = lo < out->min.v[j] ? lo : out->min.v[j];
            out->max.v[j] = hi > out->max.v[j] ? hi : out->max.v[j];
        }
    }
    return 0;
}

// The deformed positions of the lump's model, kept with its instance for the frame: several
// queries in one frame pose the lump once.
bzV3 *ComputeSkinnedPositions(bzLump *lump)
{
    // The const is dropped only to fit the table's slot. Null passes through for a lump that
    // cannot be posed or has nothing to pose.
    return const_cast<bzV3 *>(bz_Skeleton_GetPosedPositions(lump));
}

// The kept positions stay with the instance.
void ReleaseSkinnedPositions(bzLump *, bzV3 *) {}

int32_t PickBone(const bzRay *ray, bzLump *lump)
{
    // The bone choice is made by the skeleton code on the lump's own model.
    return bz_Skeleton_RayPickBone(ray, lump, bz_Lump_GetModel(lump));
}

void SkinFaceCorner(const void *lump, const bzModel *model, uint32_t vertex, bzV3 *out)
{
    bzLump *skinned = static_cast<bzLump *>(const_cast<void *>(lump));
    // If skinning fails, the corner falls back to its bind position, or to the origin when the
    // part has no positions.
    if (bz_Skeleton_SkinVertex(skinned, model, static_cast<int32_t>(vertex), out) != 0)
        *out = model->part->positions[0] ? model->part->positions[0][vertex] : bzV3{};
}

void FreeSkinInstance(bzSkinInstance *instance)
{
    bz_FreeSkinInstance(instance);
}
} // namespace

void bz_Models_InstallSceneServices()
{
    bzSceneGeometryServices geometry{};
    geometry.getMesh = GetMesh;
    geometry.getBounds = GetBounds;
    geometry.getMaterialRayInfo = GetMaterialRayInfo;
    geometry.getFaceTexCoords = GetFaceTexCoords;
    geometry.getChecksumWord = GetChecksumWord;
    geometry.getModelFlags = GetModelFlags;
    geometry.computeChecksum = ComputeChecksum;
    geometry.setMaterialFlags = SetMaterialFlags;
    geometry.getModelOctree = GetModelOctree;
    geometry.createModel = CreateModel;
    geometry.isPosed = bz_Skeleton_IsPosable;
    geometry.calcSkinnedBounds = CalcSkinnedBounds;
    geometry.computeSkinnedPositions = ComputeSkinnedPositions;
    geometry.releaseSkinnedPositions = ReleaseSkinnedPositions;
    geometry.calcPosedVertexBounds = bz_Skeleton_GetPosedVertexBounds;
    geometry.pickBone = PickBone;
    geometry.createModelFromFaces = CreateModelFromFaces;
    bz_Scene_SetGeometryServices(&geometry);
    bz_SetModelSkinVertex(SkinFaceCorner);
    // The scene asks the skeleton for its influence slot count through this lambda, without seeing
    // the skeleton's layout.
    bz_SetModelInfluenceSlotsQuery([](const bzSkeleton *skeleton) -> int16_t
                                   { return skeleton->influenceSlots; });

    bzSceneModelServices models{};
    models.addModelRef = AddModelRef;
    models.releaseModel = ReleaseModel;
    models.getModelName = GetModelName;
    models.createMaterialWithColour = CreateMaterialWithColour;
    models.clearMaterialFlags = ClearMaterialFlags;
    models.updateMaterial = UpdateMaterial;
    models.addMaterialRef = AddMaterialRef;
    models.releaseMaterial = ReleaseMaterial;
    models.loadModel = bz_LoadModel;
    models.transformModel = bz_TransformModel;
    models.prepareShadow = PrepareShadow;
    models.createSkinInstance = bz_CreateLumpSkinInstance;
    models.freeSkinInstance = FreeSkinInstance;
    // Hands out the address of the root held inside the instance, so it lives as long as the
    // instance.
    models.getSkinRoot = [](bzSkinInstance *instance) { return &instance->root; };
    models.saveTreeResources = bz_Lump_SaveResources;
    bz_Scene_SetModelServices(&models);

    bzSceneImageServices images{};
    images.getImgMap = bz_GetImgMap;
    images.addImgMapRef = [](bz_IMGMAP *image) { bz_AddRefImgMap(image); };
    images.releaseImgMap = bz_ReleaseImgMap;
    // The scene allocates image maps through this wrapper, which always passes a null argument.
    images.allocImgMap = [] { return bz_AllocImgMap(nullptr); };
    images.fillImgMapRamp = FillImgMapRamp;
    images.setMaterialAlpha = SetMaterialAlpha;
    bz_Scene_SetImageServices(&images);
}

void bz_Models_RemoveSceneServices()
{
    // Clears every table and hook that the install set, in the same order.
    bz_Scene_SetGeometryServices(nullptr);
    bz_SetModelSkinVertex(nullptr);
    bz_SetModelInfluenceSlotsQuery(nullptr);
    bz_Scene_SetModelServices(nullptr);
    bz_Scene_SetImageServices(nullptr);
}
