#include "models/ModelPrepare.h"

#include "ModelsTestSupport.h"
#include "RawAllocFailure.h"
#include "models/ModelProcessing.h"
#include "models/TriStrips.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
using ModelPrepareTest = ModelRecordsTest;

TEST_F(ModelPrepareTest, BatchesAreCutAt16383Indices)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *m = MakeTriangles(5462, mat);
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    bzModelPart *part = m->part;
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->entryCount, 2);
    EXPECT_EQ(part->entries[0].listIndexCount, 16383u);
    EXPECT_EQ(part->entries[1].listIndexCount, 3u);
    EXPECT_EQ(part->entries[1].listBaseVertex, 16383u);
    EXPECT_EQ(part->entries[1].listVertexSpan, 3u);
    EXPECT_EQ(part->entries[0].material, mat);
    EXPECT_EQ(mat->refCount, 3);
    EXPECT_EQ(part->faceCount, 5462);
    EXPECT_EQ(part->vertexCount, 3 * 5462);
    EXPECT_EQ(part->faces[5461].entry, 1);
    // What the plain material asks for: one position array and one packed normal array.
    EXPECT_EQ(part->vertexFormat, 0x284u);
    EXPECT_EQ(part->vertexStride, 16u);
    EXPECT_EQ(m->vertexData->faceToPolygon[5461], 5461u);
    // Each source vertex made one part vertex.
    EXPECT_EQ(m->vertexData->vertices[7].runCount, 1);
    EXPECT_EQ(m->vertexData->vertices[7].run[0], 7u);
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

// Two faces share source vertex 0 with different texture coordinates.
TEST_F(ModelPrepareTest, CornersAreSharedByTheMaterialsMask)
{
    struct Case
    {
        uint32_t derived;
        int32_t vertices;
    } cases[] = {{0, 3}, {BZ_MATDERIVED_SET0, 4}, {BZ_MATDERIVED_SET1, 3}};
    for (const Case &c : cases)
    {
        bzMaterial *mat = bz_CreateMaterial("mat", 1);
        mat->derivedFlags = c.derived;
        bzModel *m = bz_CreateModel(2, 3);
        m->vertexData->vertices[1].x = 1;
        m->vertexData->vertices[2].y = 1;
        bzModelPolygon *p = m->vertexData->polygons;
        const uint32_t corners[2][3] = {{0, 1, 2}, {0, 2, 1}};
        for (int32_t f = 0; f < 2; ++f)
        {
            std::memcpy(p[f].v, corners[f], sizeof corners[f]);
            p[f].material = mat;
        }
        p[1].uv[0][0] = 0.5f; // corner 0 of the second face: another u of set 0
        EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
        EXPECT_EQ(m->part->vertexCount, c.vertices) << "mask " << c.derived;
        EXPECT_EQ(m->vertexData->vertices[0].runCount, c.vertices - 2);
        bz_ReleaseModel(m);
        bz_ReleaseMaterial(mat);
    }
}

TEST_F(ModelPrepareTest, WideBatchesAreSplitAlongX)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *m = MakeTriangles(100, mat); // 0 to 101 along x
    m->flags |= BZ_MODEL_SPLIT_BATCHES;
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    EXPECT_EQ(m->flags & BZ_MODEL_BATCHES_SPLIT, BZ_MODEL_BATCHES_SPLIT);
    const bzModelPart *part = m->part;
    ASSERT_GT(part->entryCount, 1);
    std::vector<std::array<float, 3>> drawn;
    uint32_t faces = 0;
    for (int32_t i = 0; i < part->entryCount; ++i)
    {
        const bzMaterialEntry &e = part->entries[i];
        EXPECT_LE(e.boxMax.x - e.boxMin.x, 30.0f) << "batch " << i;
        EXPECT_EQ(e.material, mat);
        faces += e.listIndexCount / 3;
        for (uint32_t k = 0; k < e.listIndexCount; ++k)
        {
            const uint32_t v = e.listBaseVertex + e.listIndices[k];
            ASSERT_LT(v, static_cast<uint32_t>(part->vertexCount));
            ASSERT_LT(e.listIndices[k], e.listVertexSpan);
            const bzV3 &p = part->positions[0][v];
            drawn.push_back({p.x, p.y, p.z});
        }
    }
    EXPECT_EQ(faces, 100u);
    // Every triangle is drawn once: the corners (t, 0), (t + 1, 0), (t, 1) of every t.
    std::vector<std::array<float, 3>> expected;
    for (int32_t t = 0; t < 100; ++t)
        for (const auto &c : {std::array<float, 3>{static_cast<float>(t), 0, 0},
                              std::array<float, 3>{static_cast<float>(t + 1), 0, 0},
                              std::array<float, 3>{static_cast<float>(t), 1, 0}})
            expected.push_back(c);
    std::sort(drawn.begin(), drawn.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(drawn, expected);
    // The faces name their batch and its vertices.
    for (int32_t f = 0; f < part->faceCount; ++f)
    {
        const bzMaterialEntry &e = part->entries[part->faces[f].entry];
        for (uint32_t v : part->faces[f].v)
        {
            EXPECT_GE(v, e.listBaseVertex);
            EXPECT_LT(v, e.listBaseVertex + e.listVertexSpan);
        }
    }
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

// A batch is split at the middle of its box; a face goes to the new batch when at least half
// its area lies on the plane's positive side, a corner on the plane counting as on that side:
// a face lying in the plane goes to the new batch.
TEST_F(ModelPrepareTest, AFaceInTheSplitPlaneGoesToTheNewBatch)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    // Faces at x 0 to 1 (left), in the plane x = 5 (middle) and at x 9 to 10 (right): one
    // split of the 10-wide batch at x = 5 leaves batches no wider than 5.
    const bzV3 corners[3][3] = {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
                                {{5, 0, 0}, {5, 1, 0}, {5, 0, 1}},
                                {{9, 0, 0}, {10, 0, 0}, {9, 1, 0}}};
    bzModel *m = bz_CreateModel(3, 9);
    for (uint32_t f = 0; f < 3; ++f)
    {
        bzModelPolygon &p = m->vertexData->polygons[f];
        for (uint32_t k = 0; k < 3; ++k)
        {
            bzModelDataVertex &v = m->vertexData->vertices[3 * f + k];
            v.x = corners[f][k].x;
            v.y = corners[f][k].y;
            v.z = corners[f][k].z;
            p.v[k] = 3 * f + k;
        }
        p.material = mat;
    }
    m->flags |= BZ_MODEL_SPLIT_BATCHES;
    m->maxBatchExtent = 6.0f;
    ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    const bzModelPart *part = m->part;
    ASSERT_EQ(part->entryCount, 2);
    ASSERT_EQ(part->faceCount, 3);
    // The faces in the order of their source faces: left, middle, right.
    uint16_t entry[3] = {};
    for (int32_t f = 0; f < 3; ++f)
        entry[m->vertexData->faceToPolygon[f]] = part->faces[f].entry;
    EXPECT_EQ(entry[0], 0) << "the left face stays";
    EXPECT_EQ(entry[2], 1) << "the right face goes";
    EXPECT_EQ(entry[1], 1) << "the face in the plane goes with the right one";
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

// Splitting stops when the 4,096 batch records are taken; every face is still drawn.
TEST_F(ModelPrepareTest, SplittingStopsAtTheBatchLimit)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    bzModel *m = MakeTriangles(5000, nullptr);
    m->flags |= BZ_MODEL_SPLIT_BATCHES;
    m->maxBatchExtent = 0.25f;
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    const bzModelPart *part = m->part;
    EXPECT_EQ(part->entryCount, 4096);
    uint32_t indices = 0;
    for (int32_t i = 0; i < part->entryCount; ++i)
    {
        indices += part->entries[i].listIndexCount;
        EXPECT_GT(part->entries[i].listIndexCount, 0u);
    }
    EXPECT_EQ(indices, 15000u);
    EXPECT_EQ(part->faceCount, 5000);
    bz_ReleaseModel(m);
}

// One triangle for each of 4097 materials needs one batch more than the 4096 the build has
// room for: the build is refused with "Parameter out of range". A model built before keeps its
// part, and the source's vertex runs and face map still describe that part.
TEST_F(ModelPrepareTest, MoreMaterialsThanBatchRecordsAreRefused)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    constexpr int32_t kMaterials = 4097;
    bzModel *m = MakeTriangles(kMaterials, nullptr);
    std::vector<bzMaterial *> materials;
    for (int32_t t = 0; t < kMaterials; ++t)
    {
        char name[16];
        std::snprintf(name, sizeof name, "m%d", t);
        materials.push_back(bz_CreateMaterial(name, 1));
        ASSERT_NE(materials.back(), nullptr);
        m->vertexData->polygons[t].material = materials.back();
    }
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 20);
    EXPECT_EQ(m->part, nullptr);
    // No material gained a reference from the refused build.
    for (bzMaterial *mat : materials)
        EXPECT_EQ(mat->refCount, 1);

    // One material fewer fits: every batch record is used. The last triangle joins the first
    // one's batch, so the faces are drawn in the order 0, 4096, 1, 2, ...
    m->vertexData->polygons[kMaterials - 1].material = materials[0];
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    const bzModelPart *built = m->part;
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->entryCount, 4096);
    const bzModelVertexData *data = m->vertexData;
    ASSERT_EQ(data->faceToPolygon[1], 4096u);
    ASSERT_EQ(data->vertices[5].runCount, 1);
    const uint32_t madeFrom5 = data->vertices[5].run[0];

    // Back to 4097 materials: refused, and the model is left as the last build made it.
    m->vertexData->polygons[kMaterials - 1].material = materials[kMaterials - 1];
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 20);
    EXPECT_EQ(m->part, built);
    EXPECT_EQ(m->part->entryCount, 4096);
    EXPECT_EQ(data->faceToPolygon[1], 4096u);
    EXPECT_EQ(data->faceToPolygon[2], 1u);
    ASSERT_EQ(data->vertices[5].runCount, 1);
    ASSERT_NE(data->vertices[5].run, nullptr);
    EXPECT_EQ(data->vertices[5].run[0], madeFrom5);
    bz_ReleaseModel(m);
    for (bzMaterial *mat : materials)
        bz_ReleaseMaterial(mat);
}

// The model as a drawing and an edit see it: every source vertex's run of part vertices lies in
// the output-vertex table and names vertices of the part at the source vertex's place (a model
// without a part has no runs), and every face and index of the part names one of its vertices.
void ExpectWhole(const bzModel *m, const std::string &when)
{
    const bzModelVertexData *data = m->vertexData;
    const bzModelPart *part = m->part;
    const int32_t vertices = part ? part->vertexCount : 0;
    for (int32_t s = 0; s < data->vertexCount; ++s)
    {
        const bzModelDataVertex &v = data->vertices[s];
        if (v.runCount == 0)
            continue;
        ASSERT_NE(part, nullptr) << when << ": vertex " << s << " has a run but there is no part";
        ASSERT_NE(v.run, nullptr) << when << ": vertex " << s;
        ASSERT_NE(data->table3, nullptr) << when;
        ASSERT_NE(part->positions[0], nullptr) << when;
        for (int32_t k = 0; k < v.runCount; ++k)
        {
            const uint32_t out = v.run[k];
            ASSERT_LT(out, static_cast<uint32_t>(vertices)) << when << ": vertex " << s;
            EXPECT_EQ(part->positions[0][out].x, v.x) << when << ": vertex " << s;
            EXPECT_EQ(part->positions[0][out].y, v.y) << when << ": vertex " << s;
        }
    }
    if (!part)
        return;
    for (int32_t f = 0; f < part->faceCount; ++f)
        for (uint32_t v : part->faces[f].v)
            ASSERT_LT(v, static_cast<uint32_t>(vertices)) << when << ": face " << f;
    for (int32_t i = 0; i < part->entryCount; ++i)
    {
        const bzMaterialEntry &e = part->entries[i];
        ASSERT_TRUE(e.listIndexCount == 0 || e.listIndices) << when << ": entry " << i;
        ASSERT_TRUE(e.stripIndexCount == 0 || e.stripIndices) << when << ": entry " << i;
        for (uint32_t k = 0; k < e.listIndexCount; ++k)
            ASSERT_LT(e.listBaseVertex + e.listIndices[k], static_cast<uint32_t>(vertices)) << when;
        for (uint32_t k = 0; k < e.stripIndexCount; ++k)
            ASSERT_LT(e.baseVertex + e.stripIndices[k], static_cast<uint32_t>(vertices)) << when;
    }
}

// A rebuild that runs out of memory at any of its allocations, before or after the old part is
// given up, leaves a model that is whole: its runs name no vertex of a part that is gone, its
// positions can be updated through them, and it rebuilds and frees as usual.
TEST_F(ModelPrepareTest, ARebuildOutOfMemoryLeavesNoRunIntoAFreedPart)
{
    bzMaterial *a = bz_CreateMaterial("a", 1);
    bzMaterial *b = bz_CreateMaterial("b", 1);
    bzModel *m = MakeTriangles(6, a);
    m->vertexData->polygons[1].material = m->vertexData->polygons[4].material = b;
    ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    ExpectWhole(m, "first build");
    // The work arrays lie on temporary stack 1. Taken up whole, the stack has each of them
    // taken from the heap instead, where it is made to fail like the part's own blocks.
    for (const bool stackFull : {false, true})
    {
        struct Filler
        {
            void *block;
            ~Filler() { bz_TempStack_Free(1, block); }
        } filler{stackFull ? bz_TempStack_Alloc(1, bz_TempStack_SpaceLeft(1, 0), 0) : nullptr};
        ASSERT_EQ(filler.block != nullptr, stackFull);
        int32_t failures = 0;
        int32_t stripFailures = 0;
        bool finished = false;
        for (int32_t n = 0; !finished && n < 100; ++n)
        {
            const std::string when = std::string(stackFull ? "stack full, " : "") + "allocation " +
                                     std::to_string(n) + " failing";
            int32_t code = 0;
            int32_t calls = 0;
            {
                RawAllocFailure fail(n);
                code = bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD);
                calls = RawAllocFailure::Calls();
            }
            if (calls <= n)
            {
                EXPECT_EQ(code, 0) << when;
                finished = true;
            }
            else if (code == 0)
            {
                // Only the strips ran out: the part stands, its entries left as lists.
                ASSERT_NE(m->part, nullptr) << when;
                EXPECT_EQ(ModelHasTriStrips(m), 0) << when;
                ++stripFailures;
            }
            else
            {
                EXPECT_EQ(code, 14) << when;
                ++failures;
            }
            ExpectWhole(m, when);
            // A move of the source vertices reaches the part through the runs.
            m->vertexData->vertices[0].y = 0.5f;
            UpdateModelPartPositions(m);
            ExpectWhole(m, when + ", positions updated");
            m->vertexData->vertices[0].y = 0.0f;
            ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0) << when;
            ExpectWhole(m, when + ", rebuilt");
            ASSERT_NE(m->part, nullptr) << when;
            for (int32_t s = 0; s < m->vertexData->vertexCount; ++s)
                EXPECT_EQ(m->vertexData->vertices[s].runCount, 1) << when << ": vertex " << s;
        }
        EXPECT_TRUE(finished);
        // The new part's arrays and entries, the output-vertex table and, with the stack full,
        // the work arrays: every one of them was made to fail once; and the strips' indices,
        // with the stack full their work arrays too.
        EXPECT_GE(failures, stackFull ? 20 : 10);
        EXPECT_GE(stripFailures, stackFull ? 5 : 1);
    }
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(a);
    bz_ReleaseMaterial(b);
}

// The build's work arrays lie on temporary stack 1 while the new part is made (when the old
// part is freed), and all of them are given back when the build ends.
uint32_t gSpaceWhileBuilding = 0;
void (*gFreeBuffers)(bzModel *) = nullptr;

TEST_F(ModelPrepareTest, WorkArraysLieOnTheTemporaryStackUntilTheBuildEnds)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    bzModel *m = MakeTriangles(20, mat);
    ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    gFreeBuffers = bzgRenderTable.PDFreeModelBuffers;
    bzgRenderTable.PDFreeModelBuffers = [](bzModel *model)
    {
        gSpaceWhileBuilding = bz_TempStack_SpaceLeft(1, 0);
        gFreeBuffers(model);
    };
    const uint32_t before = bz_TempStack_SpaceLeft(1, 0);
    gSpaceWhileBuilding = before;
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    bzgRenderTable.PDFreeModelBuffers = gFreeBuffers;
    // At least the work vertices (three 44-byte records a face) and the 16-byte output faces.
    EXPECT_GE(before - gSpaceWhileBuilding, 20u * (3u * 44u + 16u));
    EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), before);
    EXPECT_EQ(m->part->faceCount, 20);
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

// A rebuild whose strips run out of memory still stands: the entry stays the triangle list it
// was built as, the back end rebuilds its index data from it, and the build reports success.
TEST_F(ModelPrepareTest, StripsOutOfMemoryLeaveTheListAndTheBackEndStillRebuildsTheIndices)
{
    bzMaterial *mat = bz_CreateMaterial("mat", 1);
    // A quad of two faces sharing an edge, wound alike: one strip of four when memory allows.
    bzModel *m = bz_CreateModel(2, 4);
    const float corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int32_t i = 0; i < 4; ++i)
    {
        m->vertexData->vertices[i].x = corners[i][0];
        m->vertexData->vertices[i].y = corners[i][1];
    }
    const uint32_t faces[2][3] = {{0, 1, 2}, {2, 1, 3}};
    for (int32_t f = 0; f < 2; ++f)
    {
        std::memcpy(m->vertexData->polygons[f].v, faces[f], sizeof faces[f]);
        m->vertexData->polygons[f].material = mat;
    }
    ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
    ASSERT_EQ(m->part->entries[0].stripIndexCount, 4u);
    int32_t unstripped = 0;
    bool finished = false;
    for (int32_t n = 0; !finished && n < 100; ++n)
    {
        const std::string when = "allocation " + std::to_string(n) + " failing";
        const uint32_t rebuilds = bz_MemDevice_CallCount(101);
        int32_t code = 0;
        int32_t calls = 0;
        {
            RawAllocFailure fail(n);
            code = bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD);
            calls = RawAllocFailure::Calls();
        }
        finished = calls <= n;
        if (code != 0)
        {
            // The part itself could not be built.
            EXPECT_EQ(code, 14) << when;
            continue;
        }
        ASSERT_NE(m->part, nullptr) << when;
        EXPECT_EQ(bz_MemDevice_CallCount(101), rebuilds + 1) << when;
        const bzMaterialEntry &e = m->part->entries[0];
        if (e.stripIndexCount != 0)
        {
            EXPECT_EQ(e.stripIndexCount, 4u) << when;
            continue;
        }
        ++unstripped;
        ASSERT_EQ(e.listIndexCount, 6u) << when;
        ASSERT_NE(e.listIndices, nullptr) << when;
        for (int32_t f = 0; f < 2; ++f)
            for (int32_t k = 0; k < 3; ++k)
            {
                const bzV3 &p = m->part->positions[0][e.listBaseVertex + e.listIndices[3 * f + k]];
                EXPECT_EQ(p.x, corners[faces[f][k]][0]) << when;
                EXPECT_EQ(p.y, corners[faces[f][k]][1]) << when;
            }
    }
    EXPECT_TRUE(finished);
    EXPECT_GE(unstripped, 1) << "no allocation of the strips was made to fail";
    bz_ReleaseModel(m);
    bz_ReleaseMaterial(mat);
}

TEST_F(ModelPrepareTest, PackedVertices)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 1);
    part->vertexFormat = 0x2484 | 0x200 | 0x8000;
    part->positions[0][0] = {1.5f, 0, 0};
    part->normals[0][0] = {0, 0, 1};
    part->colours[0][0] = 0x11223344u;
    part->uvs[0][0] = 1.0f;
    part->uvs[0][1] = -0.5f;
    part->uvs[1][0] = 0.25f;
    uint8_t bytes[32];
    std::memset(bytes, 0xEE, sizeof bytes);
    PackModelVertex(part, 0, bytes);
    const uint8_t expected[28] = {
        0x00, 0x00, 0xC0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, // position
        254,  127,  127,  0,                            // normal z, y, x, 0
        0x44, 0x33, 0x22, 0x11,                         // colour
        0xFF, 0x07, 0x01, 0xFC,                         // 2047, -1023
        0xFF, 0x01, 0x00, 0x00,                         // 511, 0
    };
    EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof expected));
    EXPECT_EQ(bytes[28], 0xEE);
    EXPECT_EQ(VertexFormatSize(part->vertexFormat), 28u);

    // Two influences: weights 0 and 1, then indices 0 and 1; floats for the normal.
    part->vertexFormat = 0x0004 | 0x0020 | 0x0080;
    EXPECT_EQ(AllocModelPartArrays(part, 1, 2, 1, 0, 0), 0);
    part->boneWeights[0][0] = 200;
    part->boneWeights[1][0] = 55;
    part->boneIndices[0][0] = 3;
    part->boneIndices[1][0] = 9;
    PackModelVertex(part, 0, bytes);
    const uint8_t bones[4] = {200, 55, 3, 9};
    EXPECT_EQ(0, std::memcmp(bytes + 12, bones, 4));
    float nz = 0;
    std::memcpy(&nz, bytes + 24, 4);
    EXPECT_EQ(nz, 1.0f);
    bz_ReleaseModel(m);
}

// A packed coordinate is the value x 2047.9375 in 16 bits, from -16 to just below 16: one past
// either end is held at that end, and one that is not a number packs as 0.
TEST_F(ModelPrepareTest, PackedTexCoordsOutsideTheirRangeAreHeldAtItsEnds)
{
    bzModel *m = bz_CreateModel(0, 0);
    bzModelPart *part = MakePart(m, 1);
    part->vertexFormat = 0x1004 | 0x8000; // a position and one packed coordinate set
    ASSERT_EQ(VertexFormatSize(part->vertexFormat), 16u);
    struct Case
    {
        float u, v;
        int16_t pu, pv;
    };
    const Case cases[] = {
        {15.5f, -15.5f, 31743, -31743},  // inside: 15.5 x 2047.9375 = 31743.03
        {16.0f, -16.0f, 32767, -32767},  // 16 x 2047.9375 = 32767, -32767
        {17.25f, -40.0f, 32767, -32768}, // beyond: held at the ends
        {1e9f, -1e9f, 32767, -32768},    // far beyond
        {std::nanf(""), 0.5f, 0, 1023},  // not a number
    };
    for (const Case &c : cases)
    {
        part->uvs[0][0] = c.u;
        part->uvs[0][1] = c.v;
        uint8_t bytes[16];
        PackModelVertex(part, 0, bytes);
        int16_t pu = 0, pv = 0;
        std::memcpy(&pu, bytes + 12, 2);
        std::memcpy(&pv, bytes + 14, 2);
        EXPECT_EQ(pu, c.pu) << c.u;
        EXPECT_EQ(pv, c.pv) << c.v;
    }
    bz_ReleaseModel(m);
}

int32_t gSkeletons;

TEST_F(ModelPrepareTest, SkeletonDataAloneDoesNotRebuild)
{
    bzModel *m = MakeTriangles(2, nullptr);
    m->vertexData->userWord = BZ_VDATA_BONES;
    EXPECT_EQ(bz_PrepareModelGeometry(m, 0xFFFFFBF & ~0x800u), 0);
    // A batch of faces without a material keeps none (the render walk draws it with the
    // default one), so that it is written and read back as none.
    EXPECT_EQ(m->part->entries[0].material, nullptr);
    const bzModelPart *part = m->part;
    gSkeletons = 0;
    bz_SetModelSkeletonBuilder(
        [](bzModel *)
        {
            ++gSkeletons;
            return 0;
        });
    const uint32_t rebuilds = bz_MemDevice_CallCount(101);
    const uint32_t updates = bz_MemDevice_CallCount(98);
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_SKELETON), 0);
    EXPECT_EQ(m->part, part);
    EXPECT_EQ(bz_MemDevice_CallCount(101), rebuilds);
    EXPECT_EQ(bz_MemDevice_CallCount(98), updates + 1);
    EXPECT_EQ(gSkeletons, 1);
    // Not skinned: nothing.
    m->vertexData->userWord = 0;
    EXPECT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_SKELETON), 0);
    EXPECT_EQ(gSkeletons, 1);
    bz_SetModelSkeletonBuilder(nullptr);
    bz_ReleaseModel(m);
}

TEST_F(ModelPrepareTest, BadAndEmptyInput)
{
    bzModel *bare = bz_CreateModel(0, 0);
    EXPECT_EQ(bz_PrepareModelGeometry(bare, BZ_PREPARE_REBUILD), 29);
    EXPECT_EQ(bare->part, nullptr);
    EXPECT_EQ(bz_PrepareModelGeometry(nullptr, BZ_PREPARE_REBUILD), 29);

    // Every face left out: one empty entry and no faces.
    bzModel *out = MakeTriangles(3, nullptr);
    for (int32_t f = 0; f < 3; ++f)
        out->vertexData->polygons[f].flags = BZ_POLYGON_LEFT_OUT;
    EXPECT_EQ(bz_PrepareModelGeometry(out, 0xFFFFFBF), 0);
    ASSERT_NE(out->part, nullptr);
    EXPECT_EQ(out->part->entryCount, 1);
    EXPECT_EQ(out->part->entries[0].listIndexCount, 0u);
    // The empty entry keeps the starting box: minimum +3.4028235e+38, maximum -3.4028235e+38;
    // its centre is their middle, the origin, and its radius 0.
    const bzMaterialEntry &empty = out->part->entries[0];
    for (float lo : {empty.boxMin.x, empty.boxMin.y, empty.boxMin.z})
        EXPECT_EQ(lo, 3.4028235e+38f);
    for (float hi : {empty.boxMax.x, empty.boxMax.y, empty.boxMax.z})
        EXPECT_EQ(hi, -3.4028235e+38f);
    for (float c : {empty.centre.x, empty.centre.y, empty.centre.z})
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(empty.radius, 0.0f);
    EXPECT_EQ(out->part->faceCount, 0);
    EXPECT_EQ(out->part->vertexCount, 0);

    // Degenerate faces are left out; planes mark them.
    bzModel *flat = MakeTriangles(2, nullptr);
    flat->vertexData->vertices[5].x = 2;
    flat->vertexData->vertices[5].y = 0; // triangle 1 collinear
    EXPECT_EQ(bz_PrepareModelGeometry(flat, 0xFFFFFBF), 0);
    EXPECT_EQ(flat->part->faceCount, 1);

    // Faces only, no vertices: an empty part and an empty box.
    bzModel *noVertices = bz_CreateModel(2, 0);
    EXPECT_EQ(bz_PrepareModelGeometry(noVertices, 0xFFFFFBF), 0);
    EXPECT_EQ(noVertices->part->faceCount, 0);
    EXPECT_EQ(noVertices->radius, 0.0f);

    // Rebuilding frees the old part; releasing leaves nothing behind.
    EXPECT_EQ(bz_PrepareModelGeometry(flat, BZ_PREPARE_REBUILD), 0);
    for (bzModel *x : {bare, out, flat, noVertices})
        bz_ReleaseModel(x);
}
// The materials' entries follow the order of each material's first face, whatever the
// materials' places in memory: faces alternating between two materials, the first face drawn
// with the material at the higher address, and then with the lower one first.
TEST_F(ModelPrepareTest, MaterialsTakeTheOrderOfTheirFirstFaceNotOfTheirAddresses)
{
    bz_SetModelLoadOptions(BZ_MODELOPT_NO_STRIPS);
    bzMaterial *a = bz_CreateMaterial("first", 1);
    bzMaterial *b = bz_CreateMaterial("second", 1);
    bzMaterial *high = a > b ? a : b;
    bzMaterial *low = a > b ? b : a;
    for (bzMaterial *lead : {high, low})
    {
        bzMaterial *other = lead == high ? low : high;
        bzModel *m = MakeTriangles(5, lead);
        bzModelPolygon *p = m->vertexData->polygons;
        p[1].material = p[3].material = other;
        ASSERT_EQ(bz_PrepareModelGeometry(m, BZ_PREPARE_REBUILD), 0);
        ASSERT_EQ(m->part->entryCount, 2);
        EXPECT_EQ(m->part->entries[0].material, lead)
            << (lead == high ? "high first" : "low first");
        EXPECT_EQ(m->part->entries[1].material, other);
        // Three faces of the first material, two of the second.
        int32_t faces[2] = {0, 0};
        for (int32_t f = 0; f < m->part->faceCount; ++f)
            ++faces[m->part->faces[f].entry];
        EXPECT_EQ(faces[0], 3);
        EXPECT_EQ(faces[1], 2);
        bz_ReleaseModel(m);
    }
    bz_ReleaseMaterial(a);
    bz_ReleaseMaterial(b);
}
} // namespace
