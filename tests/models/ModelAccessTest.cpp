/*
 * Tests the model access layer: reading and writing vertices through bzVertexRecord, face and
 * material queries, face planes under skinning, bounds, the access marks with the buffer rebuild,
 * the vertex format rebuilt from arguments or materials, and the shared caches of bone names, name
 * tables and remaps. Most tests build a model with bz_CreateModel, give it a part through MakePart
 * from the test support, write through the API and check the part's arrays directly. The bone
 * tests expect the first table made in a test to get id 0.
 */
#include "models/ModelAccess.h"

#include "ModelsTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
using ModelAccessTest = ModelRecordsTest;

// Every field derives from base, so each vertex index gives distinct, predictable values: base 2
// gives position (2, 3, 4), colour 0xFF102032, u0 1, v0 0.5, u1 -2 and v1 12.
bzVertexRecord Record(float base)
{
    // Zero-initialised so that padding bytes match when ExpectSame compares whole records.
    bzVertexRecord r{};
    r.position = {base, base + 1, base + 2};
    r.normal = {0.0f, 0.0f, 1.0f};
    r.colour = 0xFF102030u + static_cast<uint32_t>(base);
    r.u0 = base * 0.5f;
    r.v0 = base * 0.25f;
    r.u1 = -base;
    r.v1 = base + 10;
    return r;
}

void ExpectSame(const bzVertexRecord &a, const bzVertexRecord &b)
{
    // A byte compare: floats must match bit for bit, and padding must match as well.
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
}

TEST_F(ModelAccessTest, VerticesReadBackAsWritten)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 4);
    // Per the VertexFormatSize cases, 0x2484 is position, normal, colour and two texture sets: 12
    // + 12 + 4 + 8 + 8 = 44 bytes.
    EXPECT_EQ(part->vertexFormat, 0x2484u);
    EXPECT_EQ(part->vertexStride, 44u);
    for (int32_t i = 0; i < 4; ++i)
    {
        const bzVertexRecord r = Record(static_cast<float>(i));
        bz_SetModelVertex(m, i, &r);
    }
    bzVertexRecord one{};
    bz_GetModelVertex(m, 2, &one);
    ExpectSame(one, Record(2.0f));
    // The second texture set holds u and v interleaved per vertex, so vertex 2's u is at index 4,
    // and Record(2) wrote u1 = -2 there.
    EXPECT_EQ(part->uvs[1][2 * 2], -2.0f);

    bzVertexRecord all[4] = {};
    // A last argument of -1 reads every vertex from the start index.
    bz_GetModelVertices(m, 0, all, -1);
    for (int32_t i = 0; i < 4; ++i)
        ExpectSame(all[i], Record(static_cast<float>(i)));
    bzVertexRecord none[1] = {};
    none[0].colour = 77;
    // With start and last argument both 2 no record is read, so the sentinel colour 77 survives.
    bz_GetModelVertices(m, 2, none, 2);
    EXPECT_EQ(none[0].colour, 77u);

    bzV3 p{}, n{};
    bz_GetModelVertexPosition(m, 3, &p);
    // Record(3) has z = 3 + 2 = 5.
    EXPECT_EQ(p.z, 5.0f);
    const bzV3 up = {0.0f, 1.0f, 0.0f};
    bz_SetModelVertexNormal(m, 3, &up);
    bz_GetModelVertexNormal(m, 3, &n);
    EXPECT_EQ(n.y, 1.0f);
    // The four values land in u0, v0, u1 and v1, in that order.
    bz_SetModelVertexUVs(m, 1, 0.1f, 0.2f, 0.3f, 0.4f);
    bz_GetModelVertex(m, 1, &one);
    EXPECT_EQ(one.u0, 0.1f);
    EXPECT_EQ(one.v1, 0.4f);
    bz_SetModelVertexColour(m, 0, 0x80FF0000u);
    EXPECT_EQ(bz_GetModelVertexColour(m, 0), 0x80FF0000u);
    EXPECT_EQ(bz_GetModelVertexCount(m), 4);
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, MissingArraysLeaveTheRecordAlone)
{
    bzModel *m = bz_CreateModel(0, 0);
    MakePart(m, 2);
    // Positions only.
    EXPECT_EQ(bz_SetModelVertexFormat(m, 1, 0, 0, 0, 0), 1);
    EXPECT_EQ(m->part->normals[0], nullptr);
    EXPECT_EQ(m->part->uvs[0], nullptr);
    // Only one three-float position per vertex remains.
    EXPECT_EQ(m->part->vertexStride, 12u);
    const bzVertexRecord written = Record(3.0f);
    bz_SetModelVertex(m, 1, &written);
    // Pre-filled from Record(9) so that fields with no array can be told apart from written ones.
    bzVertexRecord read = Record(9.0f);
    bz_GetModelVertex(m, 1, &read);
    EXPECT_EQ(read.position.x, 3.0f);
    // Normal, colour and u1 keep Record(9)'s values because the part has no array for them.
    EXPECT_EQ(read.normal.z, 1.0f);
    EXPECT_EQ(read.colour, 0xFF102030u + 9);
    EXPECT_EQ(read.u1, -9.0f);
    // The single-colour getter reports opaque white when there is no colour array, unlike the
    // record read.
    EXPECT_EQ(bz_GetModelVertexColour(m, 1), 0xFFFFFFFFu);
    bzV3 n = {7.0f, 7.0f, 7.0f};
    // Without a normal array the output is left untouched.
    bz_GetModelVertexNormal(m, 1, &n);
    EXPECT_EQ(n.x, 7.0f);
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, InfluencesReadTheBoneAndWeightBytes)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 3);
    // Only bit 0x20 is added to 0x2484; the other fields keep their arrays.
    EXPECT_EQ(bz_SetModelVertexFormat(m, -1, 2, -1, -1, -1), 1);
    EXPECT_EQ(part->vertexFormat, 0x24A4u);
    // Two influences give bone arrays 0 and 1 and nothing at 2.
    ASSERT_NE(part->boneIndices[1], nullptr);
    EXPECT_EQ(part->boneIndices[2], nullptr);
    part->boneIndices[1][2] = 9;
    // The weight byte reads back scaled by 1/255: 51 / 255 = 0.2.
    part->boneWeights[1][2] = 51;
    float weight = 0.0f;
    EXPECT_EQ(bz_GetModelVertexInfluence(m, 1, 2, &weight), 9);
    EXPECT_FLOAT_EQ(weight, 0.2f);
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, FacesAndTheirCorners)
{
    bzMaterial *entryMat = bz_CreateMaterial("entry", 1);
    bzMaterial *polyMat = bz_CreateMaterial("poly", 1);
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 4);
    SetFaces(part, {{0, 1, 2}, {1, 3, 2}});
    // Face 1 uses entry 1, which gets a material below; face 0 keeps entry 0, which has none.
    part->faces[1].entry = 1;
    part->faces[1].flags = 0x22;
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(part, 2, nullptr);
    e[1].material = bz_AddRefMaterial(entryMat);
    for (int32_t i = 0; i < 4; ++i)
    {
        const bzVertexRecord r = Record(static_cast<float>(i));
        bz_SetModelVertex(m, i, &r);
    }
    bzModelFace face{};
    bz_GetModelFace(m, 1, &face);
    EXPECT_EQ(face.v[1], 3u);
    EXPECT_EQ(face.entry, 1);
    bzModelFace *faces = nullptr;
    // The face array is both returned and written to the out pointer.
    EXPECT_EQ(bz_GetModelFaces(m, &faces), part->faces);
    EXPECT_EQ(faces, part->faces);
    EXPECT_EQ(bz_GetModelFaceFlags(m, 1), 0x22);
    bz_SetModelFaceFlags(m, 0, 0x5);
    EXPECT_EQ(part->faces[0].flags, 0x5);
    EXPECT_EQ(bz_GetModelFaceCount(m), 2);

    bzV3 a{}, b{}, c{};
    // Face 1 is (1, 3, 2), and Record gives each vertex an x equal to its index.
    bz_GetModelFaceVertices(m, 1, &a, &b, &c);
    EXPECT_EQ(a.x, 1.0f);
    EXPECT_EQ(b.x, 3.0f);
    EXPECT_EQ(c.x, 2.0f);
    bz_GetModelFaceNormals(m, 1, &a, &b, &c);
    // Record always writes the normal (0, 0, 1).
    EXPECT_EQ(c.z, 1.0f);

    // From the entry, until the vertex data maps faces to polygons.
    EXPECT_EQ(bz_GetModelFaceMaterial(m, 1), entryMat);
    EXPECT_EQ(bz_GetModelFaceMaterial(m, 0), nullptr);
    // Three polygons and no vertices, so polygon 2 exists to carry a material.
    bz_CreateModelVertexData(m, 0, 3);
    m->vertexData->polygons[2].material = polyMat;
    // Eight cleared bytes give two uint32 entries, one per face; face 1 is then pointed at polygon
    // 2.
    m->vertexData->faceToPolygon = static_cast<uint32_t *>(bz_MemAlloc(8, BZ_MEM_CLEAR));
    m->vertexData->faceToPolygon[1] = 2;
    // Once the face maps to a polygon, the polygon's material is returned instead of the entry's.
    EXPECT_EQ(bz_GetModelFaceMaterial(m, 1), polyMat);
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(entryMat);
    bz_ReleaseMaterial(polyMat);
}

TEST_F(ModelAccessTest, FacePlanesUseTheDeformedCornersOfASkinnedLump)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 3);
    SetFaces(part, {{0, 1, 2}});
    part->positions[0][0] = {0.0f, 0.0f, 0.0f};
    part->positions[0][1] = {1.0f, 0.0f, 0.0f};
    part->positions[0][2] = {0.0f, 1.0f, 0.0f};
    // n = (p0 - p1) x (p0 - p2) normalised, the model's own face normal, d = n.p1
    bzPlane plane{};
    // p0 - p1 = (-1, 0, 0) and p0 - p2 = (0, -1, 0); their cross product is (0, 0, 1), and d =
    // n.p1 = 0.
    bz_CalcModelFaceNormal(m, 0, &plane, nullptr);
    EXPECT_EQ(plane.n.x, 0.0f);
    EXPECT_EQ(plane.n.y, 0.0f);
    EXPECT_EQ(plane.n.z, 1.0f);
    EXPECT_EQ(plane.d, 0.0f);

    // The skinning lifts each corner's y into z and moves it 2 along y.
    bz_SetModelSkinVertex(
        [](const void *, const bzModel *model, uint32_t vertex, bzV3 *out)
        {
            const bzV3 p = model->part->positions[0][vertex];
            *out = {p.x, 2.0f, p.y};
        });
    int32_t lump = 0;
    // The skin callback is not used while the part has no skeleton, so the plane stays at +z.
    bz_CalcModelFaceNormal(m, 0, &plane, &lump); // no skeleton: the stored positions
    EXPECT_EQ(plane.n.z, 1.0f);
    int32_t skeleton = 0;
    // Points at a local int only so the skeleton is non-null; it is cleared again before the
    // release.
    part->skeleton = reinterpret_cast<bzSkeleton *>(&skeleton);
    bz_CalcModelFaceNormal(m, 0, &plane, &lump);
    // (0, 2, 0), (1, 2, 0), (0, 2, 1): (-1, 0, 0) x (0, 0, -1) = (0, -1, 0).
    EXPECT_EQ(plane.n.x, 0.0f);
    EXPECT_EQ(plane.n.y, -1.0f);
    EXPECT_EQ(plane.n.z, 0.0f);
    // d = n.p1 = (0, -1, 0).(1, 2, 0) = -2.
    EXPECT_EQ(plane.d, -2.0f);
    bz_CalcModelFaceNormal(m, 0, &plane, nullptr); // no lump: the stored positions
    EXPECT_EQ(plane.n.z, 1.0f);

    // The slot count is whatever the installed query returns for the part's skeleton.
    bz_SetModelInfluenceSlotsQuery([](const bzSkeleton *) -> int16_t { return 3; });
    EXPECT_EQ(bz_GetModelInfluenceSlots(m), 3);
    part->skeleton = nullptr;
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, BoundsMoveTheEntryCentres)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(bz_CreateModelPart(m), 2, nullptr);
    e[0].centre = {1.0f, 1.0f, 1.0f};
    e[1].centre = {-1.0f, 0.0f, 2.0f};
    m->radius = 5.0f;
    m->centre = {0.0f, 0.0f, 0.0f};
    // Min x, y, z then max x, y, z: the centre becomes (1, 0, 0), moving each entry centre by +1
    // along x, so 1 becomes 2 and -1 becomes 0, with z unchanged.
    const float box[6] = {0.0f, -1.0f, -1.0f, 2.0f, 1.0f, 1.0f};
    bz_SetModelBounds(m, box, 0.0f);
    // A radius argument of 0 leaves the radius at 5.
    EXPECT_EQ(m->radius, 5.0f);
    EXPECT_EQ(m->centre.x, 1.0f);
    EXPECT_EQ(e[0].centre.x, 2.0f);
    EXPECT_EQ(e[1].centre.x, 0.0f);
    EXPECT_EQ(e[1].centre.z, 2.0f);
    // A null box sets only the radius; the centres do not move again.
    bz_SetModelBounds(m, nullptr, 3.0f);
    EXPECT_EQ(m->radius, 3.0f);
    EXPECT_EQ(e[0].centre.x, 2.0f);

    float out[6] = {};
    float radius = 0.0f;
    bz_GetModelBounds(m, out, &radius);
    EXPECT_EQ(0, std::memcmp(out, box, sizeof box));
    EXPECT_EQ(radius, 3.0f);
    bzV3 *boxPtr = nullptr;
    // The pointer is boxMin with boxMax right after it, so index 1 is the maximum corner.
    EXPECT_EQ(bz_GetModelBox(m, &boxPtr), &m->boxMin);
    EXPECT_EQ(boxPtr[1].x, 2.0f);
    bzV3 centre{};
    bz_GetModelCentre(m, &centre);
    EXPECT_EQ(centre.x, 1.0f);
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, AccessMarksAndTheBufferRebuild)
{
    bzModel *m = bz_CreateModel(0, 0);
    // A model without a part is refused with 76.
    EXPECT_EQ(bz_BeginModelAccess(0, m), 76);
    bzModelPart *part = bz_CreateModelPart(m);
    struct Case
    {
        int32_t mode;
        uint32_t bits;
    } cases[] = {{0, 0xC000}, {1, 0x8000}, {2, 0x4000}, {3, 0}, {-1, 0}};
    for (const Case &c : cases)
    {
        part->flags = 0;
        EXPECT_EQ(bz_BeginModelAccess(c.mode, m), 0);
        EXPECT_EQ(part->flags, c.bits) << "mode " << c.mode;
    }

    // A read ends without touching the change mark.
    part->flags = 0;
    bz_BeginModelAccess(1, m);
    // Slot 99 of the memory device counts rebuild calls, so a changed count means a rebuild ran.
    const uint32_t builds = bz_MemDevice_CallCount(99);
    EXPECT_EQ(bz_EndModelAccess(m, 0), 0);
    EXPECT_EQ(part->flags, 0u);
    // An edit ended without option bit 0 drops the change without a rebuild.
    bz_BeginModelAccess(0, m);
    EXPECT_EQ(bz_EndModelAccess(m, 0), 0);
    EXPECT_EQ(part->flags, 0u);
    EXPECT_EQ(bz_MemDevice_CallCount(99), builds);
    // A failing rebuild keeps the change mark for a later try.
    bz_BeginModelAccess(0, m);
    bz_MemDevice_SetSlotResult(99, 14);
    // The rebuild's 14 is passed up and the 0x4000 mark remains, so the next end with option 1
    // retries without a new begin.
    EXPECT_EQ(bz_EndModelAccess(m, 1), 14);
    EXPECT_EQ(part->flags, 0x4000u);
    bz_MemDevice_SetSlotResult(99, 0);
    EXPECT_EQ(bz_EndModelAccess(m, 1), 0);
    EXPECT_EQ(part->flags, 0u);
    // Two rebuilds: the failing one and the retry.
    EXPECT_EQ(bz_MemDevice_CallCount(99), builds + 2);
    EXPECT_EQ(bz_MemDevice_LastCall(99)->args[0], reinterpret_cast<uintptr_t>(m));
    bz_ReleaseModel(m);
}

TEST_F(ModelAccessTest, TheVertexFormatFollowsTheMaterials)
{
    // A null model, and a model without a part, both report no change.
    EXPECT_EQ(bz_SetModelVertexFormat(nullptr, 1, 1, 1, 1, 1), 0);
    bzModel *m = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_SetModelVertexFormat(m, 1, 1, 1, 1, 1), 0);
    bzModelPart *part = MakePart(m, 2);
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzMaterialEntry *e = bz_AllocModelMaterialEntries(part, 2, nullptr);
    e[0].material = bz_AddRefMaterial(mat);
    // A back-end slot the format change is expected to reset to 0.
    e[0].backEnd[3] = 99;
    // What the materials require: one position and one normal array (0x284), no colours and
    // no texture sets.
    mat->vertexFormat = 0x284;
    EXPECT_EQ(bz_SetModelVertexFormat(m, -1, -1, -1, -1, -1), 1);
    // Bit 0x200 of the material's word is not kept: per VertexFormatSize it packs a normal into
    // one word, while the part stores 12-byte normals, so the stride is 12 + 12 = 24.
    EXPECT_EQ(part->vertexFormat, 0x84u);
    EXPECT_EQ(part->vertexStride, 24u);
    EXPECT_EQ(part->colours[0], nullptr);
    EXPECT_EQ(part->uvs[0], nullptr);
    EXPECT_NE(part->positions[0], nullptr);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(e[i].vertexFormat, 0x84u);
        EXPECT_EQ(e[i].vertexStride, 24u);
    }
    EXPECT_EQ(e[0].backEnd[3], 0u);
    // Nothing left to change: the result is 0.
    EXPECT_EQ(bz_SetModelVertexFormat(m, -1, -1, -1, -1, -1), 0);
    // The default format of a textured material.
    mat->vertexFormat = 0x2484;
    EXPECT_EQ(bz_SetModelVertexFormat(m, -1, -1, -1, -1, -1), 1);
    EXPECT_EQ(part->vertexFormat, 0x2484u);
    EXPECT_EQ(part->vertexStride, 44u);
    EXPECT_NE(part->uvs[1], nullptr);
    EXPECT_EQ(part->uvs[2], nullptr);
    // Fields past what a part can keep are held at three arrays (four influences).
    EXPECT_EQ(bz_SetModelVertexFormat(m, 7, 7, -1, -1, 7), 1);
    // Positions and bone weights hold more arrays than the single ones asked for before, but not
    // the seven asked for here.
    EXPECT_EQ(part->vertexFormat, 0x34CCu);
    EXPECT_NE(part->positions[2], nullptr);
    EXPECT_NE(part->boneWeights[3], nullptr);
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

// When an array cannot be made, the word keeps to the arrays the part holds: the fields whose
// arrays were made or kept change, the others stay, and the last error says 14.
TEST_F(ModelAccessTest, WithoutMemoryTheFormatSaysWhatThePartHolds)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 3);
    // Set up with one position, normal, colour and texture set.
    ASSERT_EQ(bz_SetModelVertexFormat(m, 1, 0, 1, 1, 1), 1);
    ASSERT_EQ(part->vertexFormat, 0x1484u);
    bzMemPrimitiveTable saved;
    bz_Mem_GetPrimitives(&saved);
    bzMemPrimitiveTable failing = saved;
    // Every raw allocation fails while this table is installed; the saved table is put back right
    // after each call.
    failing.allocRaw = [](uint32_t, size_t) -> void * { return nullptr; };
    bz_Mem_SetPrimitives(&failing);
    // More texture sets cannot be made; fewer colours need no memory.
    const int32_t result = bz_SetModelVertexFormat(m, -1, -1, -1, 0, 3);
    bz_Mem_SetPrimitives(&saved);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
    EXPECT_EQ(part->colours[0], nullptr);
    EXPECT_NE(part->uvs[0], nullptr);
    EXPECT_EQ(part->uvs[1], nullptr);
    // One position, one normal, no colours, one texture set.
    EXPECT_EQ(part->vertexFormat, 0x1084u);
    // The stride follows the word the part ended with, not the word requested.
    EXPECT_EQ(part->vertexStride, VertexFormatSize(0x1084u));
    // Nothing could be made and nothing was dropped: the word stays, and the result is 0.
    bz_Mem_SetPrimitives(&failing);
    // Nothing was made or dropped, so the result is 0.
    EXPECT_EQ(bz_SetModelVertexFormat(m, 2, -1, -1, -1, -1), 0);
    bz_Mem_SetPrimitives(&saved);
    EXPECT_EQ(part->vertexFormat, 0x1084u);
    EXPECT_EQ(part->positions[1], nullptr);
    bz_ReleaseModel(m);
}

TEST(VertexFormatSize, CountsEachArray)
{
    struct Case
    {
        uint32_t format, bytes;
    } cases[] = {
        {0x2484, 44},                             // position, normal, colour, two texture sets
        {0x0004, 12}, {0x0084, 24}, {0x0284, 16}, // bit 9: one word a normal
        {0xA484, 36},                             // bit 15: 4-byte texture sets
        {0x0014, 16}, {0x0034, 20}, {0x0044, 20}, {0x0001, 16}, {0x10004, 14},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VertexFormatSize(c.format), c.bytes) << std::hex << c.format;
}

// Names in records of a given stride, as the file and application bone records hold them.
std::vector<char> Names(const std::vector<std::string> &names, size_t stride)
{
    // Zero-filled, so a name shorter than its stride ends at the padding of its record; the extra
    // byte leaves a zero after the last record.
    std::vector<char> bytes(names.size() * stride + 1, '\0');
    for (size_t i = 0; i < names.size(); ++i)
        std::memcpy(&bytes[i * stride], names[i].c_str(), names[i].size());
    return bytes;
}

TEST_F(ModelAccessTest, BoneTablesShareNamesAndTables)
{
    const auto a = Names({"Pelvis", "Spine", "Head"}, 36);
    const auto b = Names({"PELVIS", "spine", "head"}, 84);
    const int32_t ta = bz_GetBoneNameTable(a.data(), 3, 36, nullptr);
    EXPECT_EQ(ta, 0);
    // Names match regardless of case and record stride, so this list finds table 0.
    EXPECT_EQ(bz_GetBoneNameTable(b.data(), 3, 84, nullptr), ta);
    EXPECT_STREQ(bz_GetBoneNameFromTable(ta, 1), "Spine");
    // An index past the three names, a negative index and an unknown table all give null.
    EXPECT_EQ(bz_GetBoneNameFromTable(ta, 3), nullptr);
    EXPECT_EQ(bz_GetBoneNameFromTable(ta, -1), nullptr);
    EXPECT_EQ(bz_GetBoneNameFromTable(5, 0), nullptr);
    // Bone ids follow the order in which names were first seen, so Head is 2.
    EXPECT_STREQ(bz_GetBoneName(2), "Head");
    EXPECT_EQ(bz_GetBoneName(255), nullptr);

    const auto reordered = Names({"Spine", "Pelvis", "Head"}, 32);
    // The same names in another order make a new table.
    EXPECT_EQ(bz_GetBoneNameTable(reordered.data(), 3, 32, nullptr), 1);
    const auto empty = Names({"Pelvis", ""}, 32);
    // An empty name rejects the whole list.
    EXPECT_EQ(bz_GetBoneNameTable(empty.data(), 2, 32, nullptr), -1);
}

TEST_F(ModelAccessTest, FullCachesGiveNoNameAndNoTable)
{
    std::vector<std::string> fifty;
    for (int32_t i = 0; i < 50; ++i)
        fifty.push_back("bone" + std::to_string(i));
    const auto all = Names(fifty, 32);
    // Fifty names fill the name cache.
    EXPECT_EQ(bz_GetBoneNameTable(all.data(), 50, 32, nullptr), 0);
    EXPECT_STREQ(bz_GetBoneName(49), "bone49");
    // A fifty-first name has no id; its table names it 255 and yields no name for it.
    const auto extra = Names({"bone0", "tail"}, 32);
    const int32_t t = bz_GetBoneNameTable(extra.data(), 2, 32, nullptr);
    // The list still gets a table even though tail could not get an id.
    ASSERT_EQ(t, 1);
    EXPECT_STREQ(bz_GetBoneNameFromTable(t, 0), "bone0");
    EXPECT_EQ(bz_GetBoneNameFromTable(t, 1), nullptr);
    // More names than a table can hold.
    const auto tooMany = Names(std::vector<std::string>(51, "bone1"), 32);
    // Fifty-one names are more than a table holds, so the list is refused.
    EXPECT_EQ(bz_GetBoneNameTable(tooMany.data(), 51, 32, nullptr), -1);

    // Twenty tables fill the slots; a new list then has none.
    for (int32_t n = 2; n <= 19; ++n)
        EXPECT_EQ(bz_GetBoneNameTable(all.data(), n, 32, nullptr), n) << n;
    EXPECT_EQ(bz_GetBoneNameTable(all.data(), 20, 32, nullptr), -1);
    // A five-name list already exists, so its table is returned even though no slot is free.
    EXPECT_EQ(bz_GetBoneNameTable(all.data(), 5, 32, nullptr), 5); // found, not made
}

TEST_F(ModelAccessTest, TheRemapFallsBackToTheNearestAncestor)
{
    // Source skeleton: Root, Spine, Arm.
    const auto s = Names({"Root", "Spine", "Arm"}, 36);
    // 255 marks a bone without a parent.
    const uint8_t sParents[] = {255, 0, 1};
    const int32_t from = bz_GetBoneNameTable(s.data(), 3, 36, sParents);
    // Target: Root, Spine, Chest (missing; parent Spine), Hand (missing; parent Chest),
    // Arm, Tail (missing; no ancestor in the source).
    const auto t = Names({"Root", "Spine", "Chest", "Hand", "Arm", "Tail"}, 84);
    const uint8_t tParents[] = {255, 0, 1, 2, 1, 255};
    const int32_t to = bz_GetBoneNameTable(t.data(), 6, 84, tParents);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    const uint8_t *remap = bz_GetBoneRemap(from, to);
    ASSERT_NE(remap, nullptr);
    // Root 0, Spine 1, Chest to its parent Spine 1, Hand through Chest to Spine 1, Arm 2, and
    // Tail, with no ancestor in the source, 0.
    const uint8_t expected[] = {0, 1, 1, 1, 2, 0};
    EXPECT_EQ(0, std::memcmp(remap, expected, sizeof expected));
    // A second request returns the same remap.
    EXPECT_EQ(bz_GetBoneRemap(from, to), remap); // made once

    // Without parents a missing bone maps to 0.
    const auto plain = Names({"Arm", "Chest"}, 32);
    const int32_t noParents = bz_GetBoneNameTable(plain.data(), 2, 32, nullptr);
    const uint8_t *flat = bz_GetBoneRemap(from, noParents);
    // Arm is source bone 2; Chest, with no parents to walk, falls to 0.
    EXPECT_EQ(flat[0], 2);
    EXPECT_EQ(flat[1], 0);
    // And the other way: source bones found in the target.
    const uint8_t *back = bz_GetBoneRemap(to, from);
    // Source bone 2, Arm, is bone 4 of the target.
    EXPECT_EQ(back[2], 4);
}

TEST_F(ModelAccessTest, AParentLoopEndsTheAncestorWalk)
{
    const auto s = Names({"A"}, 32);
    const int32_t from = bz_GetBoneNameTable(s.data(), 1, 32, nullptr);
    const auto t = Names({"X", "Y"}, 32);
    // X and Y name each other as parent; neither is in the source, so the walk must stop and both
    // map to 0.
    const uint8_t loop[] = {1, 0};
    const int32_t to = bz_GetBoneNameTable(t.data(), 2, 32, loop);
    const uint8_t *remap = bz_GetBoneRemap(from, to);
    EXPECT_EQ(remap[0], 0);
    EXPECT_EQ(remap[1], 0);
}
} // namespace
