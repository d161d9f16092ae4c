/*
 * Forwards model, mesh, material, skinning and form queries to two tables of function pointers
 * that the host installs. Most queries give a fixed fallback (0, -1 or null) when their table
 * entry is missing or the model or lump is null. Outputs are cleared before forwarding, so a
 * failed query leaves zeroed data behind. Face planes and face materials are computed here from
 * the mesh itself. A missing bone-picking entry counts as a meet rather than a miss.
 */
#include "scene/ModelGeometry.h"

#include "core/Memory.h"
#include "maths/Geometry.h"

#include <cstring>

namespace
{
// These tables start zeroed, so every query takes its fallback until a table is installed.
bzSceneGeometryServices gGeometry;
bzSceneFormServices gForms;
} // namespace

void bz_Scene_SetGeometryServices(const bzSceneGeometryServices *services)
{
    // The table is copied, so the caller's struct need not outlive the call. Passing null returns
    // every query to its fallback.
    gGeometry = services ? *services : bzSceneGeometryServices{};
}

void bz_Scene_SetFormServices(const bzSceneFormServices *services)
{
    gForms = services ? *services : bzSceneFormServices{};
}

// out is cleared both before and after a failed call, so a mesh that getMesh filled only partly is
// never seen.
int32_t bz_Scene_GetModelMesh(const bzModel *model, bzModelMesh *out)
{
    *out = bzModelMesh{};
    if (!model || !gGeometry.getMesh || !gGeometry.getMesh(model, out))
    {
        *out = bzModelMesh{};
        return 0;
    }
    return 1;
}

// Each output is optional. On failure the outputs get a zero box, a zero centre and a zero radius.
int32_t bz_Scene_GetModelBounds(const bzModel *model, bzBox *box, bzV3 *centre, float *radius)
{
    bzBox b{};
    bzV3 c{};
    float r = 0;
    const int32_t ok =
        model && gGeometry.getBounds ? (gGeometry.getBounds(model, &b, &c, &r) ? 1 : 0) : 0;
    if (box)
        *box = b;
    if (centre)
        *centre = c;
    if (radius)
        *radius = r;
    return ok;
}

void bz_Scene_FacePlane(const bzV3 *p0, const bzV3 *p1, const bzV3 *p2, bzPlane *out)
{
    // (p2 - p1) x (p0 - p1) = (p0 - p1) x (p0 - p2).
    bz_Plane_FromPoints(p2, p1, p0, out);
}

// Material entries are materialEntrySize bytes each and begin with a material pointer; the face's
// entry index selects one. With 16-byte entries, entry 3 is read from byte 48. memcpy reads the
// pointer whatever the entry's alignment.
bzMaterial *bz_Scene_GetFaceMaterial(const bzModelMesh *mesh, uint32_t face)
{
    if (face >= mesh->faceCount || !mesh->materialEntries ||
        mesh->materialEntrySize < sizeof(void *))
        return nullptr;
    const uint32_t entry = mesh->faces[face].entry;
    if (entry >= mesh->materialEntryCount)
        return nullptr;
    bzMaterial *material;
    std::memcpy(&material,
                mesh->materialEntries + static_cast<size_t>(entry) * mesh->materialEntrySize,
                sizeof material);
    return material;
}

// Without a service, the material gets all-zero ray info.
void bz_Scene_GetMaterialRayInfo(const bzMaterial *material, bzMaterialRayInfo *out)
{
    *out = bzMaterialRayInfo{};
    if (material && gGeometry.getMaterialRayInfo)
        gGeometry.getMaterialRayInfo(material, out);
}

int32_t bz_Scene_GetFaceTexCoords(const bzModel *model, uint32_t face, bzV2 *out3)
{
    for (int i = 0; i < 3; i++)
        out3[i] = bzV2{};
    return model && gGeometry.getFaceTexCoords ? gGeometry.getFaceTexCoords(model, face, out3) : 0;
}

uint32_t bz_Scene_GetChecksumWord(const bzModel *model)
{
    return model && gGeometry.getChecksumWord ? gGeometry.getChecksumWord(model) : 0;
}

uint32_t bz_Scene_GetModelFlags(const bzModel *model)
{
    return model && gGeometry.getModelFlags ? gGeometry.getModelFlags(model) : 0;
}

uint32_t bz_Scene_ComputeModelChecksum(const bzModel *model, int32_t switch1, int32_t switch2,
                                       int32_t switch3)
{
    return model && gGeometry.computeChecksum
               ? gGeometry.computeChecksum(model, switch1, switch2, switch3)
               : 0;
}

void bz_Scene_SetMaterialFlags(bzMaterial *material, uint32_t bits)
{
    if (material && gGeometry.setMaterialFlags)
        gGeometry.setMaterialFlags(material, bits);
}

bzOctree *bz_Scene_GetModelOctree(const bzModel *model)
{
    return model && gGeometry.getModelOctree ? gGeometry.getModelOctree(model) : nullptr;
}

bzModel *bz_Scene_CreateModel(const char *name, const bzV3 *positions, uint32_t vertexCount,
                              const bzModelFace *faces, uint32_t faceCount, bzMaterial *material)
{
    return gGeometry.createModel
               ? gGeometry.createModel(name, positions, vertexCount, faces, faceCount, material)
               : nullptr;
}

bzModel *bz_Scene_CreateModelFromFaces(const char *name, const bzV3 *positions,
                                       const bzV2 *texCoords, uint32_t vertexCount,
                                       const bzModelFace *faces, bzMaterial *const *materials,
                                       uint32_t faceCount)
{
    // Unlike bz_Scene_CreateModel, this refuses a null materials array before forwarding.
    return gGeometry.createModelFromFaces && materials
               ? gGeometry.createModelFromFaces(name, positions, texCoords, vertexCount, faces,
                                                materials, faceCount)
               : nullptr;
}

int32_t bz_Scene_IsPosed(const bzLump *lump)
{
    return lump && gGeometry.isPosed ? gGeometry.isPosed(lump) : 0;
}

int32_t bz_Scene_CalcSkinnedBounds(bzLump *lump, bzBox *out)
{
    return lump && out && gGeometry.calcSkinnedBounds ? gGeometry.calcSkinnedBounds(lump, out) : -1;
}

// Without a bone-picking service every ray counts as meeting the bones. With one, a null ray or
// lump, or a negative pick, gives 0.
int32_t bz_Scene_RayMeetsBones(const bzRay *ray, bzLump *lump)
{
    if (!gGeometry.pickBone)
        return 1;
    return ray && lump && gGeometry.pickBone(ray, lump) >= 0 ? 1 : 0;
}

// -1 when the lump, output or service is missing. bz_Lump_SkinnedRayOutOfReach treats a negative
// result as having no bounds and culls nothing.
int32_t bz_Scene_CalcPosedVertexBounds(bzLump *lump, bzBox *out)
{
    return lump && out && gGeometry.calcPosedVertexBounds
               ? gGeometry.calcPosedVertexBounds(lump, out)
               : -1;
}

bzV3 *bz_Scene_ComputeSkinnedPositions(bzLump *lump)
{
    return lump && gGeometry.computeSkinnedPositions ? gGeometry.computeSkinnedPositions(lump)
                                                     : nullptr;
}

// Null positions are ignored. Without a release service, the buffer is freed to temp stack 1.
void bz_Scene_ReleaseSkinnedPositions(bzLump *lump, bzV3 *positions)
{
    if (!positions)
        return;
    if (gGeometry.releaseSkinnedPositions)
        gGeometry.releaseSkinnedPositions(lump, positions);
    else
        bz_TempStack_Free(1, positions);
}

int32_t bz_Scene_GatherFormFaces(bzForm *form, bzLump *tree, void *header, void *buffer,
                                 int32_t capacity)
{
    return form && tree && gForms.gatherFaces
               ? gForms.gatherFaces(form, tree, header, buffer, capacity)
               : 0;
}

int32_t bz_Scene_TestFormFaces(void *header, bzForm *form)
{
    return form && gForms.testForm ? gForms.testForm(header, form) : 0;
}
