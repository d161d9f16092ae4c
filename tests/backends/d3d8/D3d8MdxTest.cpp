// The ".mdx" reader of the Direct3D 8 back end on the recording device: files built here from
// the format's layout, its edge cases, drawing a read model, every truncation and a bounded
// fuzz of the bytes.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Mdx.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "core/Bytes.h"
#include "core/Error.h"
#include "files/File.h"
#include "models/LoadOptions.h"
#include "models/DisplayModels.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/ModelAccess.h"
#include "models/ModelFile.h"
#include "models/ModelLoad.h"
#include "models/Skeleton.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
// Little-endian writer for building file images. U16 and U32 put the low byte first by splitting
// the value into halves, and F32 writes the float's raw bit pattern through U32.
struct Bytes
{
    std::vector<uint8_t> b;
    void U8(uint32_t v) { b.push_back(uint8_t(v)); }
    void U16(uint32_t v)
    {
        U8(v);
        U8(v >> 8);
    }
    void U32(uint32_t v)
    {
        U16(v);
        U16(v >> 16);
    }
    void F32(float f)
    {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    // Writes a fixed 32-byte slot. snprintf cuts the name to 31 characters and ends it with a
    // zero, and the rest of the slot stays zero.
    void Name(const char *s)
    {
        char slot[32] = {};
        std::snprintf(slot, sizeof slot, "%s", s);
        b.insert(b.end(), slot, slot + 32);
    }
};

// One entry as the file stores it. material is signed but is written as a 32-bit word. used and
// base come back from the reader as the entry's verticesUsed and baseVertex.
struct Entry
{
    int32_t material;
    std::vector<uint16_t> strip;
    uint32_t used, base;
};

// An ".mdx" image of V vertices of format 0x84 (position and normal, 24 bytes).
struct MdxFile
{
    // The name table gets exactly one 32-byte slot per entry. Entries without a name get an empty
    // slot, and names beyond the entry count are not written.
    std::vector<std::string> names;
    std::vector<Entry> entries;
    uint32_t vertices = 4;
    uint32_t faces = 2;
    uint32_t flags = 0;
    // These are written only when flags has bit 4 set. An influence count of five is rejected
    // below.
    uint32_t influences = 2, bones = 2;
    uint32_t format = 0x84, stride = 24;

    // Writes the image in file order: two lead words, a 100-byte header block counted from byte 8,
    // the name table, the entries with their strips, the faces, the vertex block, a 16-byte record
    // per vertex, and, when flags has bit 4, the skeleton tail.
    std::vector<uint8_t> Build() const
    {
        Bytes f;
        const uint32_t m = uint32_t(entries.size());
        // The lead word. Reads with 101 or 99 here are expected to fail.
        f.U32(100);
        // Size of the header block plus the name table, counted from byte 8. With M = 3 this is
        // 196, so the names end and the entries begin at byte 204. With M = 0 it is exactly 100.
        f.U32(100 + 32 * m);
        // Version 0x101. Setting byte 8 to 0x02 makes it 0x102, which the reader refuses.
        f.U16(0x101);
        f.U16(m);
        f.U32(faces);
        f.U32(vertices);
        f.U32(format);
        f.U32(stride);
        f.F32(2.5f); // radius
        // Box minimum (-1, -1, -1), maximum (1, 1, 1), then the centre (0, 0.5, 0), which the
        // first test reads back as centre.y.
        for (float v : {-1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.5f, 0.0f})
            f.F32(v);
        f.F32(12.0f); // batch extent
        f.U32(0xAB);  // word 2
        // The first of these words sits at offset 8 + 0x44 = 76 and is the entry size word. 56
        // matches the 10 floats and 4 words of each entry record below, and a test sets it to 57
        // to make the read fail.
        for (uint32_t s : {56u, 16u, 12u, 8u, 32u})
            f.U32(s);
        f.U32(0xCD); // word
        // Bit 4 adds the skeleton tail. The tests expect 4 | 1 to give a model that is both
        // skinned and split into batches.
        f.U32(flags);
        f.U32(0);
        for (uint32_t i = 0; i < m; ++i)
            f.Name(i < names.size() ? names[i].c_str() : "");
        for (const Entry &e : entries)
        {
            // Floats 0 to 9 all differ, so each field shows where it came from: the entry's radius
            // comes out as 3 and its box maximum's z as 9.
            for (int k = 0; k < 10; ++k)
                f.F32(float(k));
            f.U32(uint32_t(e.material));
            f.U32(uint32_t(e.strip.size()));
            f.U32(e.used);
            f.U32(e.base);
            for (uint16_t i : e.strip)
                f.U16(i);
        }
        // Face i joins vertices i, i + 1 and i + 2 modulo V, so face 1 of a 4-vertex file is (1,
        // 2, 3). Two 16-bit zeros follow, making 16 bytes per face.
        for (uint32_t i = 0; i < faces; ++i)
        {
            f.U32(i % vertices);
            f.U32((i + 1) % vertices);
            f.U32((i + 2) % vertices);
            f.U16(0);
            f.U16(0);
        }
        // Float k of vertex v is v * 100 + k. So the float at byte 3 * 24 + 4 of the device buffer
        // is 301.
        for (uint32_t v = 0; v < vertices; ++v)
            for (uint32_t k = 0; k < stride / 4; ++k)
                f.F32(float(v * 100 + k));
        // One 16-byte record per vertex: x = v, y = v + 0.5, z = -v, then a zero word. Vertex 3
        // reads back y = 3.5.
        for (uint32_t v = 0; v < vertices; ++v)
        {
            f.F32(float(v));
            f.F32(float(v) + 0.5f);
            f.F32(-float(v));
            f.U32(0);
        }
        if (flags & 4)
        {
            // Influence count K, bone count, then a zero word.
            f.U32(influences);
            f.U32(bones);
            f.U32(0);
            for (uint32_t b = 0; b < bones; ++b)
            {
                // Bone 0 the root with bone 1 its only child.
                f.U8(b == 0 ? 0xFF : 0);
                f.U8(b == 0 && bones > 1 ? 1 : 0xFF);
                f.U8(0xFF);
                f.U8(0xFF);
                char name[32] = {};
                std::snprintf(name, sizeof name, "mdxbone%u", b);
                f.b.insert(f.b.end(), name, name + 32);
            }
            // Eight floats b + k per bone, so bone 1 gets 1 to 8. The reader makes its box from
            // words 0 to 2 and words 4 to 6.
            for (uint32_t b = 0; b < bones; ++b)
                for (int k = 0; k < 8; ++k)
                    f.F32(float(b + k));
            for (uint32_t b = 0; b < bones * 8; ++b)
                f.F32(b % 4 == 3 ? 1.0f : 0.0f);
            // Four floats 0, 1, 2, 3 per bone. The reader's bone offset takes its z from the third
            // one, 2.
            for (uint32_t b = 0; b < bones; ++b)
                for (int k = 0; k < 4; ++k)
                    f.F32(float(k));
            // For each influence j: V index bytes equal to j, then V weight bytes equal to 200 +
            // j. Influence 1 therefore reads back index 1 and weight 201.
            for (uint32_t j = 0; j < influences; ++j)
            {
                for (uint32_t v = 0; v < vertices; ++v)
                    f.U8(j);
                for (uint32_t v = 0; v < vertices; ++v)
                    f.U8(200 + j);
            }
        }
        return f.b;
    }
};

// Three entries over four vertices. Entry 0 strips all four vertices. Entry 1 has an empty strip.
// Entry 2 strips 0 to 2 from base vertex 1, reaching vertex 3. Entries 0 and 1 use material 0,
// entry 2 uses the default-material name, and resize adds an empty third name.
MdxFile Typical()
{
    MdxFile f;
    f.names = {"stone", "*****DEFAULT_MATERIAL*****"};
    f.entries = {{0, {0, 1, 2, 3}, 4, 0}, {0, {}, 0, 0}, {1, {0, 1, 2}, 3, 1}};
    f.names.resize(3);
    return f;
}

// Reached through bzgMaterial_missingHook. It makes a material for a name, so the material names
// in these files can give materials.
bzMaterial *MakeMissing(const char *name)
{
    return bz_CreateMaterial(name, 0);
}

class D3d8MdxTest : public D3d8BackendTest
{
protected:
    // Opens the recording device and installs the Direct3D 8 render table. It saves the old table,
    // the load options and the model and material counts for TearDown.
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        ASSERT_EQ(Open(), 0);
        saved_ = bzgRenderTable;
        PDInstallD3DRenderer(&bzgRenderTable);
        options_ = bzgModelLoadOptions;
        bzgMaterial_missingHook = MakeMissing;
        models_ = bzgModelCount;
        materials_ = bzgMaterial_count;
    }
    // The count checks fail unless every model read was released and every failed read left
    // nothing behind. Afterwards the globals that SetUp and the renderer install touched are
    // reset.
    void TearDown() override
    {
        bzgMaterial_missingHook = nullptr;
        bzgModelLoadOptions = options_;
        EXPECT_EQ(bzgModelCount, models_);
        EXPECT_EQ(bzgMaterial_count, materials_);
        DX8_ShutdownDisplay();
        bzgRenderTable = saved_;
        bzgModel_mdxLoader = nullptr;
        bzgMaterial_releaseBackEnd = nullptr;
        D3d8BackendTest::TearDown();
    }
    // The test expects the model name to lose the path's directory part, and 0x1234 to come back
    // as the name hash.
    bzModel *Read(const std::vector<uint8_t> &bytes, const char *path = "models\\rock")
    {
        return DX8_ReadMdxImage(bytes.data(), uint32_t(bytes.size()), path, 0x1234);
    }
    PDRenderFunctionTable saved_{};
    uint32_t options_ = 0;
    int32_t models_ = 0;
    int32_t materials_ = 0;
};

TEST_F(D3d8MdxTest, ATypicalFileGivesItsModelPartEntriesAndBuffers)
{
    const std::vector<uint8_t> bytes = Typical().Build();
    ClearLog();
    bzModel *model = Read(bytes);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->refCount, 1);
    EXPECT_EQ(model->flags & BZ_MODEL_FROM_MDX, BZ_MODEL_FROM_MDX);
    EXPECT_EQ(model->fileWord, 0xCDu);
    EXPECT_EQ(model->fileWord2, 0xABu);
    EXPECT_EQ(model->radius, 2.5f);
    EXPECT_EQ(model->centre.y, 0.5f);
    EXPECT_EQ(model->maxBatchExtent, 12.0f);
    EXPECT_STREQ(model->name, "rock");
    EXPECT_EQ(model->nameHash, 0x1234u);
    bzModelPart *part = model->part;
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->vertexCount, 4);
    EXPECT_EQ(part->vertexStride, 24u);
    ASSERT_EQ(part->entryCount, 3);
    EXPECT_NE(part->entries[0].stripBuffer, nullptr);
    // A strip count of 0: no buffer.
    EXPECT_EQ(part->entries[1].stripBuffer, nullptr);
    EXPECT_EQ(part->entries[2].baseVertex, 1u);
    EXPECT_EQ(part->entries[0].stripIndices, nullptr); // none kept in memory
    EXPECT_EQ(part->entries[0].radius, 3.0f);
    EXPECT_EQ(part->entries[0].boxMax.z, 9.0f);
    // Entries 0 and 1 share material 0: one reference each; entry 2's default name: none.
    ASSERT_NE(part->entries[0].material, nullptr);
    EXPECT_EQ(part->entries[0].material, part->entries[1].material);
    EXPECT_EQ(part->entries[0].material->refCount, 2);
    EXPECT_EQ(part->entries[2].material, nullptr);
    EXPECT_EQ(part->faceCount, 2);
    EXPECT_EQ(part->faces[1].v[2], 3u);
    EXPECT_EQ(part->positions[0][3].y, 3.5f);
    EXPECT_EQ(part->skeleton, nullptr);
    // The vertex block went into the device buffer as it stood.
    auto *vb = static_cast<IDirect3DVertexBuffer8 *>(part->deviceBuffers[0]);
    ASSERT_NE(vb, nullptr);
    uint8_t *v = nullptr;
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &v, D3DLOCK_READONLY), 0);
    float f;
    std::memcpy(&f, v + 3 * 24 + 4, 4);
    vb->methods->Unlock(vb);
    EXPECT_EQ(f, 301.0f);

    // It draws: the strips of entries 0 and 2.
    DX8_BeginScene();
    ClearLog();
    // Primitive type 5 is D3DPT_TRIANGLESTRIP. A strip of n indices draws n - 2 triangles: 4
    // indices give 2 and 3 give 1.
    DX8_DrawMeshIndexed(&part->entries[0], 0);
    DX8_DrawMeshIndexed(&part->entries[2], 0);
    DX8_EndScene();
    EXPECT_EQ(
        Calls("DrawIndexedPrimitive"),
        (std::vector<std::string>{"DrawIndexedPrimitive 5 0 2", "DrawIndexedPrimitive 5 0 1"}));
    bz_ReleaseModel(model);
}

TEST_F(D3d8MdxTest, NoEntriesSkippedFacesSkeletonsAndLongNames)
{
    // M = 0: the header block is exactly 100 bytes.
    MdxFile empty;
    // No faces either, so the image is only the header, the vertex block and the per-vertex
    // records.
    empty.faces = 0;
    const std::vector<uint8_t> emptyBytes = empty.Build();
    EXPECT_EQ(emptyBytes[4], 100);
    bzModel *model = Read(emptyBytes);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->part->entryCount, 0);
    bz_ReleaseModel(model);

    // Option 0x20: faces skipped, the vertex block still read from its place.
    bzgModelLoadOptions |= BZ_MODELOPT_MDX_NO_FACES;
    // withFaces is read with the option briefly cleared, then the option is set again. The two
    // reads see the same bytes and differ only in the option.
    bzModel *withFaces = nullptr;
    {
        bzgModelLoadOptions &= ~uint32_t(BZ_MODELOPT_MDX_NO_FACES);
        withFaces = Read(Typical().Build());
        bzgModelLoadOptions |= BZ_MODELOPT_MDX_NO_FACES;
    }
    model = Read(Typical().Build());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(withFaces, nullptr);
    // Each kept face adds its 16 bytes to the part's size.
    EXPECT_EQ(withFaces->part->memSize - model->part->memSize, 2u * 16u);
    bz_ReleaseModel(withFaces);
    EXPECT_EQ(model->part->faceCount, 0);
    EXPECT_EQ(model->part->faces, nullptr);
    EXPECT_EQ(model->part->positions[0][2].x, 2.0f);
    bz_ReleaseModel(model);
    bzgModelLoadOptions &= ~uint32_t(BZ_MODELOPT_MDX_NO_FACES);

    // A skeleton with two influences.
    MdxFile skinned = Typical();
    skinned.flags = 4 | 1;
    model = Read(skinned.Build());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->flags & (BZ_MODEL_SKINNED | BZ_MODEL_SPLIT_BATCHES),
              BZ_MODEL_SKINNED | BZ_MODEL_SPLIT_BATCHES);
    const bzSkeleton *s = model->part->skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->influenceSlots, 2);
    EXPECT_EQ(s->boneCount, 2);
    EXPECT_STREQ(s->bones[1].name, "mdxbone1");
    // Bone 1's box is the floats 1 to 8: the minimum (1, 2, 3) and, past its fourth word, the
    // maximum (5, 6, 7).
    EXPECT_EQ(s->boneBoxes[1].min.x, 1.0f);
    EXPECT_EQ(s->boneBoxes[1].min.z, 3.0f);
    EXPECT_EQ(s->boneBoxes[1].max.x, 5.0f);
    EXPECT_EQ(s->boneBoxes[1].max.z, 7.0f);
    EXPECT_EQ(s->boneOffsets[0].z, 2.0f);
    ASSERT_NE(model->part->boneWeights[1], nullptr);
    EXPECT_EQ(model->part->boneWeights[1][3], 201);
    EXPECT_EQ(model->part->boneIndices[1][0], 1);
    EXPECT_EQ(model->part->boneIndices[2], nullptr);
    bz_ReleaseModel(model);

    // The skeleton bit with K = 0: a skeleton, no influence arrays.
    skinned.influences = 0;
    model = Read(skinned.Build());
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->part->skeleton, nullptr);
    EXPECT_EQ(model->part->boneIndices[0], nullptr);
    bz_ReleaseModel(model);

    // A long name is cut to 31 characters.
    model = Read(Typical().Build(), "models\\a_very_long_model_name_of_forty_characters");
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(std::strlen(model->name), 31u);
    EXPECT_EQ(std::strncmp(model->name, "a_very_long_model_name_of_forty", 31), 0);
    bz_ReleaseModel(model);
}

// The bone-name table of a file's skeleton keeps each bone's parent: an animation without bone
// 1 moves it with bone 0, its parent, wherever the animation keeps that bone.
TEST_F(D3d8MdxTest, TheSkeletonsNameTableKeepsItsBonesParents)
{
    // Tables made by earlier reads of the same bone names would be found instead.
    bz_ResetBoneNameTables();
    MdxFile skinned = Typical();
    skinned.flags = 4;
    bzModel *model = Read(skinned.Build());
    ASSERT_NE(model, nullptr);
    const bzSkeleton *s = model->part->skeleton;
    ASSERT_NE(s, nullptr);
    // A non-negative index means the read made a bone-name table for the skeleton.
    ASSERT_GE(s->nameTable, 0);
    char names[2][32] = {"spine", "mdxbone0"};
    // An animation table naming "spine", then "mdxbone0". The remap is indexed by skeleton bone
    // and gives the animation bone: bone 0 matches slot 1, and bone 1, which is absent, takes its
    // parent's 1.
    const int32_t animation = bz_GetBoneNameTable(names[0], 2, 32, nullptr);
    ASSERT_GE(animation, 0);
    const uint8_t *remap = bz_GetBoneRemap(animation, s->nameTable);
    ASSERT_NE(remap, nullptr);
    EXPECT_EQ(remap[0], 1);
    EXPECT_EQ(remap[1], 1) << "bone 1 follows its parent";
    bz_ReleaseModel(model);
    bz_ResetBoneNameTables();
}

TEST_F(D3d8MdxTest, APartOfMoreThan65536VerticesIsReadWhole)
{
    // 16-bit strip indices reach past vertex 65,535 from an entry's base vertex, and faces name
    // vertices by 32-bit indices.
    MdxFile f = Typical();
    f.vertices = 65537;
    // Base 65534 plus strip index 2 reaches vertex 65536, the last one. used 3 makes base + used =
    // 65537 = V.
    f.entries[2] = {1, {0, 1, 2}, 3, 65534};
    bzModel *model = Read(f.Build());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->part->vertexCount, 65537);
    EXPECT_EQ(model->part->entries[2].baseVertex, 65534u);
    EXPECT_EQ(model->part->positions[0][65536].x, 65536.0f);
    bz_ReleaseModel(model);
}

TEST_F(D3d8MdxTest, LyingFilesGiveNoModelAndLeaveNothing)
{
    struct Case
    {
        const char *name;
        MdxFile file;
    };
    std::vector<Case> cases;
    MdxFile f = Typical();
    // Material indices run from 0 to M - 1 = 2.
    f.entries[2].material = 3; // past the table
    cases.push_back({"material index past M", f});
    f = Typical();
    f.stride = 28; // not the format's 24
    cases.push_back({"stride", f});
    f = Typical();
    f.entries[0].strip = {0, 1, 4};
    cases.push_back({"strip index past V", f});
    f = Typical();
    f.entries[2].strip = {0, 1, 3}; // 3 + base 1 = 4
    cases.push_back({"strip index plus base past V", f});
    f = Typical();
    f.flags = 4;
    f.influences = 5;
    cases.push_back({"five influences", f});
    f = Typical();
    f.flags = 4;
    f.bones = 0;
    cases.push_back({"a skeleton without bones", f});
    // Every case must give no model. TearDown's count check then shows these reads left no model
    // or material.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Read(c.file.Build()), nullptr);
    }
    // A header block shorter than its name table, a wrong lead word or version.
    std::vector<uint8_t> bytes = Typical().Build();
    std::vector<uint8_t> shortBlock = bytes;
    // 164 bytes holds only two 32-byte names, while the entry count in the header is three.
    shortBlock[4] = 100 + 32 * 2; // says two names, the header counts three
    EXPECT_EQ(Read(shortBlock), nullptr);
    std::vector<uint8_t> lead = bytes;
    lead[0] = 101;
    EXPECT_EQ(Read(lead), nullptr);
    std::vector<uint8_t> version = bytes;
    version[8] = 0x02;
    EXPECT_EQ(Read(version), nullptr);
    // A device that cannot make the vertex buffer.
    PD3DRecorderFail(Device(), "CreateVertexBuffer", D3DERR_NOTAVAILABLE, 1);
    EXPECT_EQ(Read(bytes), nullptr);
    PD3DRecorderFail(Device(), "CreateIndexBuffer", D3DERR_NOTAVAILABLE, 1);
    EXPECT_EQ(Read(bytes), nullptr);
}

// A failed read reports nothing and sets no error code, so that the ".MDL" reader that follows
// starts from the error the caller had.
TEST_F(D3d8MdxTest, AFailedReadLeavesTheLastErrorAsItWas)
{
    const std::string path = ::testing::TempDir() + "mdxsilent";
    const std::vector<uint8_t> good = Typical().Build();
    std::vector<uint8_t> lead = good;
    lead[0] = 99;
    std::vector<uint8_t> sizes = good;
    sizes[8 + 0x44] = 57; // entry size word
    // Drops the last three bytes, so the image ends inside the last per-vertex record.
    const std::vector<uint8_t> cut(good.begin(), good.begin() + long(good.size() - 3));
    struct Case
    {
        const char *what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty file", {}},
        {"first word 99", lead},
        {"entry size 57", sizes},
        {"three bytes short", cut},
    };
    // Each case is read twice, once with an error code already set and once with none. This shows
    // the read neither sets nor clears bzgLastError.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // PDLoadMdxModel is given the path without an extension and reads the file with ".mdx"
        // added.
        FILE *out = std::fopen((path + ".mdx").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        if (!c.bytes.empty())
            std::fwrite(c.bytes.data(), 1, c.bytes.size(), out);
        std::fclose(out);
        bzgLastError = BZ_ERROR_INVALID_HANDLE;
        EXPECT_EQ(PDLoadMdxModel(path.c_str(), 7), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_INVALID_HANDLE);
        bzgLastError = BZ_ERROR_NONE;
        EXPECT_EQ(PDLoadMdxModel(path.c_str(), 7), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_NONE);
    }
    std::remove((path + ".mdx").c_str());
    // A device that cannot make the vertex buffer: the model is given up, silently too.
    PD3DRecorderFail(Device(), "CreateVertexBuffer", D3DERR_NOTAVAILABLE, 1);
    bzgLastError = BZ_ERROR_NONE;
    EXPECT_EQ(Read(good), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_NONE);
}

TEST_F(D3d8MdxTest, EveryTruncationGivesNoModel)
{
    // Bit 4 is set so that cuts inside the skeleton tail are tried as well.
    MdxFile f = Typical();
    f.flags = 4;
    const std::vector<uint8_t> bytes = f.Build();
    // Every prefix from zero bytes up to one byte short must fail. The whole image still reads, so
    // each failure comes from the cut alone.
    for (size_t n = 0; n < bytes.size(); ++n)
    {
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
        ASSERT_EQ(Read(cut), nullptr) << "cut at " << n;
    }
    bzModel *whole = Read(bytes);
    ASSERT_NE(whole, nullptr);
    bz_ReleaseModel(whole);
}

TEST_F(D3d8MdxTest, FuzzedFilesGiveNoModelOrOneThatFitsItsBuffers)
{
    MdxFile f = Typical();
    f.flags = 4;
    const std::vector<uint8_t> original = f.Build();
    // A fixed seed, so every run makes the same changes.
    std::mt19937 random(20261212);
    int models = 0;
    for (FuzzRounds rounds(3000, 200, 4000); rounds.Next();)
    {
        std::vector<uint8_t> bytes = original;
        // One to four bytes change per round. One time in three a byte is replaced with a random
        // value; otherwise one of its bits is flipped.
        const int changes = 1 + int(random() % 4);
        for (int k = 0; k < changes; ++k)
        {
            const size_t at = random() % bytes.size();
            bytes[at] =
                random() % 3 == 0 ? uint8_t(random()) : uint8_t(bytes[at] ^ (1u << (random() % 8)));
        }
        bzModel *model = Read(bytes);
        if (!model)
            continue;
        ++models;
        const bzModelPart *part = model->part;
        ASSERT_NE(part, nullptr);
        // Whatever a changed file gives, any model that reads must keep every index inside its own
        // buffers.
        const uint32_t v = uint32_t(part->vertexCount);
        EXPECT_EQ(part->vertexStride, VertexFormatSize(part->vertexFormat));
        for (int32_t e = 0; e < part->entryCount; ++e)
        {
            const bzMaterialEntry &entry = part->entries[e];
            // The sum is 64-bit so that a huge base vertex cannot wrap around and pass the check.
            EXPECT_LE(uint64_t(entry.baseVertex) + entry.verticesUsed, v);
            auto *ib = static_cast<IDirect3DIndexBuffer8 *>(entry.stripBuffer);
            EXPECT_EQ(ib != nullptr, entry.stripIndexCount != 0);
            if (ib)
            {
                uint8_t *bytesIn = nullptr;
                ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &bytesIn, D3DLOCK_READONLY), 0);
                for (uint32_t i = 0; i < entry.stripIndexCount; ++i)
                    EXPECT_LT(uint32_t(bytesIn[2 * i] | bytesIn[2 * i + 1] << 8) + entry.baseVertex,
                              v);
                ib->methods->Unlock(ib);
            }
        }
        for (int32_t i = 0; i < part->faceCount; ++i)
        {
            for (uint32_t corner : part->faces[i].v)
            {
                EXPECT_LT(corner, v);
            }
            EXPECT_LT(part->faces[i].entry, uint32_t(part->entryCount));
        }
        if (part->skeleton)
        {
            for (int k = 0; k < 4; ++k)
            {
                // Exactly the first influenceSlots of the four index arrays exist.
                EXPECT_EQ(part->boneIndices[k] != nullptr, k < part->skeleton->influenceSlots);
            }
        }
        bz_ReleaseModel(model);
    }
    // At least one changed file must still read, so that the checks above actually ran.
    EXPECT_GT(models, 0);
}

TEST_F(D3d8MdxTest, TheLoaderReadsMdxFilesOnlyUnderThisBackEnd)
{
    const std::string folder = ::testing::TempDir();
    const std::string path = folder + "mdxloadtest";
    const std::vector<uint8_t> bytes = Typical().Build();
    FILE *out = std::fopen((path + ".mdx").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    // SetUp's install of this back end's render table is expected to have set the loader.
    EXPECT_EQ(bzgModel_mdxLoader, &PDLoadMdxModel);
    bzModel *model = PDLoadMdxModel(path.c_str(), 7);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->part->entryCount, 3);
    bz_ReleaseModel(model);
    // Another back end's table: the file is not read.
    const PDRenderFunctionTable ours = bzgRenderTable;
    // With PDBuildModelBuffers cleared, the loader gives no model even though the file is there.
    bzgRenderTable.PDBuildModelBuffers = nullptr;
    EXPECT_EQ(PDLoadMdxModel(path.c_str(), 7), nullptr);
    bzgRenderTable = ours;
    std::remove((path + ".mdx").c_str());
    // Once the file is removed, the missing file gives no model.
    EXPECT_EQ(PDLoadMdxModel(path.c_str(), 7), nullptr);
}

// The model loader as this back end fills it: an ".mdx" file is read first; a damaged one is
// passed over without a word, and the ".MDL" file beside it is read instead.
TEST_F(D3d8MdxTest, TheModelLoaderTriesTheMdxFileFirstAndPassesOverADamagedOne)
{
    const std::string path = ::testing::TempDir() + "mdxfirst";
    bzModel *cube = bz_CreateCubeModel("cube", nullptr, 2.0f);
    ASSERT_NE(cube, nullptr);
    // A 12-face cube saved as the ".MDL" file beside the ".mdx" file.
    ASSERT_EQ(bz_SaveModelToFile((path + ".MDL").c_str(), cube, 1, 1), 0);
    bz_ReleaseModel(cube);
    auto writeMdx = [&](std::vector<uint8_t> bytes)
    {
        FILE *out = std::fopen((path + ".mdx").c_str(), "wb");
        ASSERT_NE(out, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), out);
        std::fclose(out);
    };
    // TearDown restores the saved load options.
    bzgModelLoadOptions = 0;
    writeMdx(Typical().Build());
    bzModel *mdx = bz_LoadModel(path.c_str());
    ASSERT_NE(mdx, nullptr);
    EXPECT_NE(mdx->flags & BZ_MODEL_FROM_MDX, 0);
    EXPECT_EQ(mdx->part->entryCount, 3);
    bz_ReleaseModel(mdx);

    std::vector<uint8_t> damaged = Typical().Build();
    damaged[8] = 0x02; // version 0x102
    writeMdx(damaged);
    bzgLastError = BZ_ERROR_NONE;
    bzModel *mdl = bz_LoadModel(path.c_str());
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(mdl->flags & BZ_MODEL_FROM_MDX, 0);
    // The fallback model is named after the path's file part, and the passed-over ".mdx" read left
    // bzgLastError untouched.
    EXPECT_STREQ(mdl->name, "mdxfirst");
    ASSERT_NE(mdl->part, nullptr);
    EXPECT_EQ(mdl->part->faceCount, 12);
    EXPECT_EQ(bzgLastError, BZ_ERROR_NONE);
    bz_ReleaseModel(mdl);
    std::remove((path + ".mdx").c_str());
    std::remove((path + ".MDL").c_str());
}
} // namespace
