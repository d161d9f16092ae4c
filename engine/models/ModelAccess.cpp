/*
 * Gives checked, per-index access to one model part's vertex arrays, faces, bounds and packed
 * vertex-format word. Most accessors go through VertexPart or Face, which check the index and
 * return null instead of reading outside the arrays. Access begins with bz_BeginModelAccess, which
 * marks the part as being accessed and, in the edit and changed modes, as changed.
 * bz_EndModelAccess can then have the back end rebuild the part's buffers. The format word packs
 * one count per kind of per-vertex array; bz_SetModelVertexFormat reallocates the arrays to match
 * it and copies it and its stride to every material entry. Skinned face planes and influence-slot
 * counts go through two function pointers that the skeleton code installs.
 */
#include "models/ModelAccess.h"

#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/RenderTable.h"
#include "maths/Geometry.h"
#include "models/ModelPrepare.h"

#include <cstring>

namespace
{
// Null until bz_SetModelSkinVertex installs it; while it is null, bz_CalcModelFaceNormal uses the
// stored positions.
bzModelSkinVertexFn gSkinVertex;
// Null until installed; while it is null, bz_GetModelInfluenceSlots returns 0.
int16_t (*gInfluenceSlots)(const bzSkeleton *skeleton);

// The part, with the index checked against the vertex count (an index outside gives null).
bzModelPart *VertexPart(const bzModel *model, int32_t index)
{
    BZ_ASSERT(model && model->part);
    // The assert only reports the problem; this repeated check makes builds without asserts return
    // null instead of indexing outside the arrays.
    if (!model || !model->part)
        return nullptr;
    BZ_ASSERT(index >= 0 && index < model->part->vertexCount);
    if (index < 0 || index >= model->part->vertexCount)
        return nullptr;
    return model->part;
}

// The face, checked against the face count; its vertex indices are checked by FaceVertex.
const bzModelFace *Face(const bzModel *model, int32_t index)
{
    BZ_ASSERT(model && model->part);
    if (!model || !model->part || !model->part->faces)
        return nullptr;
    BZ_ASSERT(index >= 0 && index < model->part->faceCount);
    if (index < 0 || index >= model->part->faceCount)
        return nullptr;
    return &model->part->faces[index];
}

// Both sides are compared as unsigned. Callers skip a bad corner (face vertices, face normals) or
// give up on the whole face (bz_CalcModelFaceNormal).
bool FaceVertexValid(const bzModelPart *part, uint32_t vertex)
{
    BZ_ASSERT(vertex < static_cast<uint32_t>(part->vertexCount));
    return vertex < static_cast<uint32_t>(part->vertexCount);
}

// For example, format 0x1084 with shift 12 and mask 7 gives 1.
int32_t Field(uint32_t format, uint32_t shift, uint32_t mask)
{
    return static_cast<int32_t>((format >> shift) & mask);
}

// The fields of the arrays a part holds: for each kind, the arrays present from the first on
// (an influence counts when both its bone-index and its weight array are there).
bzVertexFormatFields HeldFields(const bzModelPart *part)
{
    // Counts leading non-null arrays and stops at the first gap: positions {p, p, null} gives 2,
    // while {null, p, p} gives 0.
    auto leading = [](const auto *const *arrays, int32_t slots)
    {
        int32_t n = 0;
        while (n < slots && arrays[n])
            ++n;
        return n;
    };
    int32_t influences = 0;
    // An influence slot counts only when both its index and weight arrays exist, up to four slots.
    while (influences < 4 && part->boneIndices[influences] && part->boneWeights[influences])
        ++influences;
    return {leading(part->positions, 3), influences, leading(part->normals, 3),
            leading(part->colours, 3), leading(part->uvs, 3)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Vertex format

bzVertexFormatFields bz_VertexFormatFields(uint32_t format)
{
    // Two-bit fields use mask 3 and three-bit fields use mask 7, at the shifts bz_MakeVertexFormat
    // multiplies by.
    return {Field(format, BZ_VFMT_POSITIONS_SHIFT, 3), Field(format, BZ_VFMT_INFLUENCES_SHIFT, 7),
            Field(format, BZ_VFMT_NORMALS_SHIFT, 3), Field(format, BZ_VFMT_COLOURS_SHIFT, 3),
            Field(format, BZ_VFMT_UVSETS_SHIFT, 7)};
}

uint32_t bz_MakeVertexFormat(const bzVertexFormatFields &f)
{
    // Each multiplier is 1 << shift. Values are added without masking, so each must fit its field
    // (influences and uvSets up to 7, the others up to 3). Example: positions 1, normals 1, uvSets
    // 1 gives 4 + 128 + 4096 = 0x1084.
    return static_cast<uint32_t>(f.positions) * 4 + static_cast<uint32_t>(f.influences) * 16 +
           static_cast<uint32_t>(f.normals) * 128 + static_cast<uint32_t>(f.colours) * 1024 +
           static_cast<uint32_t>(f.uvSets) * 4096;
}

// Worked example for 0x1084: 0 + 12 for positions, 12 for normals (bit 0x200 clear), 0 for the
// bits 16 and 10 fields, 8 for one UV set (bit 0x8000 clear), 0 for influences: 32 bytes.
uint32_t VertexFormatSize(uint32_t format)
{
    const uint32_t normals = (format >> 7) & 3;
    uint32_t size = 16 * (format & 3) + 12 * ((format >> 2) & 3);
    // Bit 0x200 stores each normal in 4 bytes instead of 12.
    size += 4 * ((format & 0x200) ? normals : normals * 3);
    size += 2 * (((format >> 16) & 7) + 2 * ((format >> 10) & 3));
    // Bit 0x8000 stores each UV set in 4 bytes instead of 8.
    size += ((format >> 12) & 7) * ((format & 0x8000) ? 4 : 8);
    // Influences are packed: 1 or 2 take 4 bytes, 3 or 4 take 8, and 5 to 7 add nothing.
    const uint32_t influences = (format >> 4) & 7;
    if (influences == 1 || influences == 2)
        size += 4;
    else if (influences == 3 || influences == 4)
        size += 8;
    return size;
}

uint32_t ComputeModelVertexFormat(const bzModelPart *part)
{
    BZ_ASSERT(part);
    // Starts empty and, field by field, keeps the largest count any material asks for. Materials
    // that are null are skipped.
    uint32_t word = 0;
    for (int32_t i = 0; part && part->entries && i < part->entryCount; ++i)
    {
        const bzMaterial *material = part->entries[i].material;
        if (!material)
            continue;
        const uint32_t m = material->vertexFormat;
        static const struct
        {
            uint32_t shift, mask;
        } fields[] = {{0, 3}, {2, 3}, {4, 7}, {7, 3}, {10, 3}, {12, 7}};
        for (const auto &f : fields)
        {
            const uint32_t have = (word >> f.shift) & f.mask;
            const uint32_t want = (m >> f.shift) & f.mask;
            // Replaces only this field. For example, materials asking for 1 and then 2 positions
            // leave 2.
            if (want > have)
                word = (word & ~(f.mask << f.shift)) | want << f.shift;
        }
        // These two size bits are ORed in, so the word has one set when any material sets it.
        word |= m & (0x200u | 0x8000u);
    }
    // With no material asking for anything (or a debug model), the default word is used.
    if (word == 0 || (part && part->model && (part->model->flags & BZ_MODEL_DEBUG)))
        word = BZ_VERTEX_FORMAT_DEFAULT;
    return word;
}

void SetModelEntryVertexFormat(bzModelPart *part)
{
    BZ_ASSERT(part);
    if (!part)
        return;
    // The stride is computed before the loop because every entry copies it.
    part->vertexStride = VertexFormatSize(part->vertexFormat);
    for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
    {
        bzMaterialEntry &entry = part->entries[i];
        entry.vertexFormat = part->vertexFormat;
        entry.vertexStride = part->vertexStride;
        // The renderer words cleared here are backEnd, which only notes per pass what the back
        // end last drew with. The display-list names beside them name lists that the OpenGL
        // context holds and only the back end deletes (when it frees or rebuilds the part's
        // buffers): cleared on a part that is drawn already (bz_SetModelVertexFormat), its
        // lists would stay in the context with no name left to delete them. A new part's
        // entries start without lists: made cleared, or cleared by CopyModelPart for a copy.
        std::memset(entry.backEnd, 0, sizeof entry.backEnd);
    }
}

void bz_SetModelSkinVertex(bzModelSkinVertexFn fn)
{
    // Installing null switches skinned face planes back to stored positions.
    gSkinVertex = fn;
}

void bz_SetModelInfluenceSlotsQuery(int16_t (*query)(const bzSkeleton *skeleton))
{
    gInfluenceSlots = query;
}

// ---------------------------------------------------------------------------------------------
// Vertices

void bz_GetModelVertex(const bzModel *model, int32_t index, bzVertexRecord *out)
{
    // Fields of out whose array is absent are left as they were, so the caller should initialise
    // the record.
    const bzModelPart *part = VertexPart(model, index);
    BZ_ASSERT(out);
    if (!part || !out)
        return;
    if (part->positions[0])
        out->position = part->positions[0][index];
    if (part->normals[0])
        out->normal = part->normals[0][index];
    if (part->colours[0])
        out->colour = part->colours[0][index];
    if (part->uvs[0])
    {
        // UVs are stored as interleaved pairs: vertex 5 uses floats 10 and 11.
        out->u0 = part->uvs[0][2 * index];
        out->v0 = part->uvs[0][2 * index + 1];
    }
    if (part->uvs[1])
    {
        out->u1 = part->uvs[1][2 * index];
        out->v1 = part->uvs[1][2 * index + 1];
    }
}

void bz_SetModelVertex(bzModel *model, int32_t index, const bzVertexRecord *record)
{
    // Writes only into arrays the part has, and only the first array of each kind plus UV sets 0
    // and 1; the other record fields are dropped.
    bzModelPart *part = VertexPart(model, index);
    BZ_ASSERT(record);
    if (!part || !record)
        return;
    if (part->positions[0])
        part->positions[0][index] = record->position;
    if (part->normals[0])
        part->normals[0][index] = record->normal;
    if (part->colours[0])
        part->colours[0][index] = record->colour;
    if (part->uvs[0])
    {
        part->uvs[0][2 * index] = record->u0;
        part->uvs[0][2 * index + 1] = record->v0;
    }
    if (part->uvs[1])
    {
        part->uvs[1][2 * index] = record->u1;
        part->uvs[1][2 * index + 1] = record->v1;
    }
}

void bz_GetModelVertices(const bzModel *model, int32_t first, bzVertexRecord *out, int32_t end)
{
    BZ_ASSERT(model && model->part);
    if (!model || !model->part)
        return;
    // With first 0, end becomes the vertex count and the whole part is read. out must hold end -
    // first records, because record i - first receives vertex i.
    if (end == -1)
        end = model->part->vertexCount - first;
    for (int32_t i = first; i < end; ++i)
        bz_GetModelVertex(model, i, &out[i - first]);
}

void bz_GetModelVertexPosition(const bzModel *model, int32_t index, bzV3 *out)
{
    // On a bad index or a missing array, *out is left untouched.
    if (const bzModelPart *part = VertexPart(model, index); part && part->positions[0])
        *out = part->positions[0][index];
}

void bz_GetModelVertexNormal(const bzModel *model, int32_t index, bzV3 *out)
{
    if (const bzModelPart *part = VertexPart(model, index); part && part->normals[0])
        *out = part->normals[0][index];
}

void bz_SetModelVertexNormal(bzModel *model, int32_t index, const bzV3 *normal)
{
    if (bzModelPart *part = VertexPart(model, index); part && part->normals[0])
        part->normals[0][index] = *normal;
}

void bz_SetModelVertexUVs(bzModel *model, int32_t index, float u0, float v0, float u1, float v1)
{
    bzModelPart *part = VertexPart(model, index);
    if (!part)
        return;
    if (part->uvs[0])
    {
        part->uvs[0][2 * index] = u0;
        part->uvs[0][2 * index + 1] = v0;
    }
    if (part->uvs[1])
    {
        part->uvs[1][2 * index] = u1;
        part->uvs[1][2 * index + 1] = v1;
    }
}

uint32_t bz_GetModelVertexColour(const bzModel *model, int32_t index)
{
    const bzModelPart *part = VertexPart(model, index);
    // Returns 0xFFFFFFFF both for a bad index and for a part without colours.
    if (!part || !part->colours[0])
        return 0xFFFFFFFFu;
    return part->colours[0][index];
}

void bz_SetModelVertexColour(bzModel *model, int32_t index, uint32_t colour)
{
    if (bzModelPart *part = VertexPart(model, index); part && part->colours[0])
        part->colours[0][index] = colour;
}

int32_t bz_GetModelVertexInfluence(const bzModel *model, int32_t slot, int32_t index, float *weight)
{
    const bzModelPart *part = VertexPart(model, index);
    BZ_ASSERT(slot >= 0 && slot < 4);
    if (!part || slot < 0 || slot >= 4)
        return 0;
    if (weight)
        *weight = part->boneWeights[slot]
                      ? static_cast<float>(part->boneWeights[slot][index]) / 255.0f
                      : 0.0f;
    // A slot without an index array returns 0, which cannot be told apart from bone 0.
    return part->boneIndices[slot] ? part->boneIndices[slot][index] : 0;
}

// ---------------------------------------------------------------------------------------------
// Faces

void bz_GetModelFace(const bzModel *model, int32_t index, bzModelFace *out)
{
    if (const bzModelFace *face = Face(model, index))
        *out = *face;
}

bzModelFace *bz_GetModelFaces(const bzModel *model, bzModelFace **out)
{
    // Returns the part's own array, so writes through it change the model.
    bzModelFace *faces = model && model->part ? model->part->faces : nullptr;
    if (out)
        *out = faces;
    return faces;
}

uint16_t bz_GetModelFaceFlags(const bzModel *model, int32_t index)
{
    const bzModelFace *face = Face(model, index);
    return face ? face->flags : 0;
}

void bz_SetModelFaceFlags(bzModel *model, int32_t index, uint16_t flags)
{
    // The cast is allowed because the face array itself is writable; bz_GetModelFaces hands it out
    // as non-const.
    if (const bzModelFace *face = Face(model, index))
        const_cast<bzModelFace *>(face)->flags = flags;
}

void bz_GetModelFaceVertices(const bzModel *model, int32_t index, bzV3 *a, bzV3 *b, bzV3 *c)
{
    const bzModelFace *face = Face(model, index);
    // Without positions no output is written. A corner with an out-of-range index is skipped while
    // the others are still written.
    if (!face || !model->part->positions[0])
        return;
    bzV3 *out[3] = {a, b, c};
    for (int32_t k = 0; k < 3; ++k)
        if (FaceVertexValid(model->part, face->v[k]))
            *out[k] = model->part->positions[0][face->v[k]];
}

void bz_GetModelFaceNormals(const bzModel *model, int32_t index, bzV3 *a, bzV3 *b, bzV3 *c)
{
    const bzModelFace *face = Face(model, index);
    if (!face || !model->part->normals[0])
        return;
    bzV3 *out[3] = {a, b, c};
    for (int32_t k = 0; k < 3; ++k)
        if (FaceVertexValid(model->part, face->v[k]))
            *out[k] = model->part->normals[0][face->v[k]];
}

bzMaterial *bz_GetModelFaceMaterial(const bzModel *model, int32_t index)
{
    const bzModelFace *face = Face(model, index);
    if (!face)
        return nullptr;
    const bzModelVertexData *data = model->vertexData;
    // When the model has a polygon table and a face-to-polygon map, that mapping decides the
    // material and the face's entry field is not consulted.
    if (data && data->polygons && data->faceToPolygon)
    {
        const uint32_t polygon = data->faceToPolygon[index];
        BZ_ASSERT(polygon < static_cast<uint32_t>(data->polygonCount));
        return polygon < static_cast<uint32_t>(data->polygonCount)
                   ? data->polygons[polygon].material
                   : nullptr;
    }
    const bzModelPart *part = model->part;
    BZ_ASSERT(face->entry < part->entryCount);
    if (!part->entries || face->entry >= part->entryCount)
        return nullptr;
    return part->entries[face->entry].material;
}

void bz_CalcModelFaceNormal(const bzModel *model, int32_t index, bzPlane *out, const void *skinLump)
{
    const bzModelFace *face = Face(model, index);
    BZ_ASSERT(out);
    if (!face || !out)
        return;
    const bzModelPart *part = model->part;
    bzV3 corner[3] = {};
    for (int32_t k = 0; k < 3; ++k)
    {
        // One bad corner returns before the plane is built, leaving *out untouched.
        if (!FaceVertexValid(part, face->v[k]))
            return;
        // A corner is skinned only when a lump, a skeleton and an installed skinning function are
        // all present. With neither skinning nor positions, the corner stays at zero.
        if (skinLump && part->skeleton && gSkinVertex)
            gSkinVertex(skinLump, model, face->v[k], &corner[k]);
        else if (part->positions[0])
            corner[k] = part->positions[0][face->v[k]];
    }
    // The plane faces where the model's own face normal, (p0 - p1) x (p0 - p2), points: the
    // front that drawing, lighting and the one-sided ray tests take, so that a ray meeting the
    // face from outside meets it against its normal. From the corners taken as 2, 1, 0.
    bz_Plane_FromPoints(&corner[2], &corner[1], &corner[0], out);
}

int32_t bz_GetModelFaceCount(const bzModel *model)
{
    return model && model->part ? model->part->faceCount : 0;
}

int32_t bz_GetModelVertexCount(const bzModel *model)
{
    return model && model->part ? model->part->vertexCount : 0;
}

int16_t bz_GetModelInfluenceSlots(const bzModel *model)
{
    BZ_ASSERT(model && model->part && model->part->skeleton);
    // Returns 0 when there is no skeleton or no installed query.
    if (!model || !model->part || !model->part->skeleton || !gInfluenceSlots)
        return 0;
    return gInfluenceSlots(model->part->skeleton);
}

// ---------------------------------------------------------------------------------------------
// Bounds

bzV3 *bz_GetModelBox(bzModel *model, bzV3 **out)
{
    // This is the address of boxMin inside the model itself, so writes through it move the stored
    // box.
    bzV3 *box = model ? &model->boxMin : nullptr;
    if (out)
        *out = box;
    return box;
}

void bz_GetModelBounds(const bzModel *model, float *box, float *radius)
{
    BZ_ASSERT(model);
    if (!model)
        return;
    if (box)
    {
        // The layout is min x, y, z then max x, y, z, the same order bz_SetModelBounds reads.
        const float values[6] = {model->boxMin.x, model->boxMin.y, model->boxMin.z,
                                 model->boxMax.x, model->boxMax.y, model->boxMax.z};
        std::memcpy(box, values, sizeof values);
    }
    if (radius)
        *radius = model->radius;
}

void bz_GetModelCentre(const bzModel *model, bzV3 *out)
{
    BZ_ASSERT(model && out);
    if (model && out)
        *out = model->centre;
}

void bz_SetModelBounds(bzModel *model, const float *box, float radius)
{
    BZ_ASSERT(model);
    if (!model)
        return;
    if (box)
    {
        model->boxMin = {box[0], box[1], box[2]};
        model->boxMax = {box[3], box[4], box[5]};
        // Example: box (0,0,0)-(2,4,6) gives centre (1,2,3). With an old centre of (0,0,0), the
        // shift is (1,2,3).
        const bzV3 centre = {(box[0] + box[3]) * 0.5f, (box[1] + box[4]) * 0.5f,
                             (box[2] + box[5]) * 0.5f};
        const bzV3 shift = {centre.x - model->centre.x, centre.y - model->centre.y,
                            centre.z - model->centre.z};
        model->centre = centre;
        if (bzModelPart *part = model->part)
            for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
            {
                bzV3 &c = part->entries[i].centre;
                c = {c.x + shift.x, c.y + shift.y, c.z + shift.z};
            }
    }
    // A radius of 0 keeps the stored radius, so only the box can be changed by passing 0.
    if (radius != 0.0f)
        model->radius = radius;
}

// ---------------------------------------------------------------------------------------------
// Access and format

int32_t bz_BeginModelAccess(int32_t mode, bzModel *model)
{
    if (!model || !model->part)
        return BZ_ERROR_NO_MODEL_PART;
    // An unknown mode changes no flags and still returns 0.
    switch (mode)
    {
    case BZ_ACCESS_EDIT: model->part->flags |= BZ_PART_CHANGED | BZ_PART_ACCESSING; break;
    case BZ_ACCESS_READ: model->part->flags |= BZ_PART_ACCESSING; break;
    case BZ_ACCESS_CHANGED: model->part->flags |= BZ_PART_CHANGED; break;
    default: break;
    }
    return 0;
}

int32_t bz_EndModelAccess(bzModel *model, uint32_t options)
{
    if (!model || !model->part)
        return BZ_ERROR_NO_MODEL_PART;
    bzModelPart *part = model->part;
    // The accessing mark is cleared even when no rebuild follows.
    part->flags &= ~BZ_PART_ACCESSING;
    if (!(part->flags & BZ_PART_CHANGED))
        return 0;
    // The rebuild runs only with option bit 0 and an installed builder. If it fails, its code is
    // returned with the changed flag still set, so a later end can retry. Without bit 0, the flag
    // is cleared and nothing is rebuilt.
    if ((options & 1) && bzgRenderTable.PDBuildModelBuffers)
        if (const int32_t result = bzgRenderTable.PDBuildModelBuffers(model))
            return result;
    part->flags &= ~BZ_PART_CHANGED;
    return 0;
}

int32_t bz_SetModelVertexFormat(bzModel *model, int32_t positions, int32_t influences,
                                int32_t normals, int32_t colours, int32_t uvSets)
{
    if (!model || !model->part)
        return 0;
    bzModelPart *part = model->part;
    bzVertexFormatFields want = {positions, influences, normals, colours, uvSets};
    // Only when every argument is negative are the fields taken from the materials, as the largest
    // count each asks for. A mix of negative and non-negative values is left to pick.
    if (positions < 0 && influences < 0 && normals < 0 && colours < 0 && uvSets < 0)
    {
        want = {0, 0, 0, 0, 0};
        for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
        {
            const bzMaterial *material = part->entries[i].material;
            if (!material)
                continue;
            const bzVertexFormatFields m = bz_VertexFormatFields(material->vertexFormat);
            want.positions = m.positions > want.positions ? m.positions : want.positions;
            want.influences = m.influences > want.influences ? m.influences : want.influences;
            want.normals = m.normals > want.normals ? m.normals : want.normals;
            want.colours = m.colours > want.colours ? m.colours : want.colours;
            want.uvSets = m.uvSets > want.uvSets ? m.uvSets : want.uvSets;
        }
    }
    const bzVertexFormatFields now = bz_VertexFormatFields(part->vertexFormat);
    // Each field is bounded by the arrays a part can keep.
    auto pick = [](int32_t value, int32_t current, int32_t most)
    {
        if (value < 0)
            return current;
        return value > most ? most : value;
    };
    want = {pick(want.positions, now.positions, 3), pick(want.influences, now.influences, 4),
            pick(want.normals, now.normals, 3), pick(want.colours, now.colours, 3),
            pick(want.uvSets, now.uvSets, 3)};
    // Only the five fields are compared, so a call that matches them returns 0 without touching
    // the word's other bits.
    if (want.positions == now.positions && want.influences == now.influences &&
        want.normals == now.normals && want.colours == now.colours && want.uvSets == now.uvSets)
        return 0;
    // The arrays follow the fields. When memory runs out for one of them, the word says what
    // the part holds after all (the arrays made and those it kept), never an array it lacks,
    // so that the back end reads no array that is not there; the last error says 14.
    if (AllocModelPartArrays(part, want.positions, want.influences, want.normals, want.colours,
                             want.uvSets) != 0)
    {
        // If the held arrays add up to the current word, nothing changed and the call reports 0.
        want = HeldFields(part);
        if (bz_MakeVertexFormat(want) == part->vertexFormat)
            return 0;
    }
    // The new word is built from the five fields only, so the old word's bits outside them (bits 0
    // and 1, 0x200, 0x8000) are not carried over.
    part->vertexFormat = bz_MakeVertexFormat(want);
    // The entries and the stride must follow the new word; otherwise the back end would lay out
    // vertices with the old format.
    SetModelEntryVertexFormat(part);
    return 1;
}
