/*
 * Exercises the model file reader and writer end to end. Load writes crafted bytes to a ".MDL"
 * file and reads them back through bz_ReadModelFile. Kind then sorts each result into a real
 * model, the cube "Box" the reader returns for refused files, or nothing. Table-driven tests pair
 * containers built by the fixtures' Container, TriangleFile and TrianglePayload, or by the local
 * OldPayload, with the expected outcome and bzgLastError. Other tests save models with
 * bz_SaveModelToFile and either compare the bytes or read them back; they also cover skeleton and
 * source-bone blocks, the bone limits of posing, sharing in bz_LoadModel, bz_TestModelFile, and
 * truncated or randomly changed files.
 */
#include "models/ModelFile.h"

#include "ModelFileFixtures.h"
#include "ModelsTestSupport.h"
#include "core/Bytes.h"
#include "core/Memory.h"
#include "core/NameHash.h"
#include "core/Progress.h"
#include "models/ModelPrepare.h"
#include "models/Animation.h"
#include "models/DisplayModels.h"
#include "models/MaterialFile.h"
#include "models/ModelFileOld.h"
#include "models/ModelLoad.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using ModelFileTest = ModelRecordsTest;

// The three outcomes a read is sorted into; the reader's fallback cube is told apart from a real
// model only by the checks in Kind.
enum class Got
{
    Model,
    Box,
    Null
};

// Counts a model as the fallback cube only when its name is "Box" and its vertex data holds
// exactly 8 vertices and 12 polygons; any other non-null model is Got::Model, and a null pointer
// is Got::Null.
Got Kind(const bzModel *m)
{
    if (!m)
        return Got::Null;
    // vertexData is tested before it is read, so a model loaded without app_data (vertexData null)
    // falls through to Got::Model here instead of being dereferenced.
    return std::strcmp(m->name, "Box") == 0 && m->vertexData && m->vertexData->vertexCount == 8 &&
                   m->vertexData->polygonCount == 12
               ? Got::Box
               : Got::Model;
}

// Writes the bytes to path + ".MDL" and reads them back through the file reader under the path as
// given, with that path's hash. For "models\\tri" the file goes to "models/tri.MDL", while the
// reader is asked for "models\\tri".
bzModel *Load(const std::string &bytes, const char *path = "tri")
{
    std::string name = std::string(path) + ".MDL";
    // Backslashes become slashes only for the host file system path, so the test can create
    // folders; the reader still sees the backslash form, which the material folder tests depend
    // on.
    for (char &c : name)
        if (c == '\\')
            c = '/';
    const std::filesystem::path p(name);
    // A path with a folder needs the folder to exist before WriteWholeFile can create the file in
    // it.
    if (p.has_parent_path())
        std::filesystem::create_directories(p.parent_path());
    WriteWholeFile(name, bytes);
    // Cleared so each call sees only the error set by this read; the rows that load cleanly expect
    // it to stay 0.
    bzgLastError = 0;
    return bz_ReadModelFile(path, bz_HashString(path));
}

// The table ties each container shape and option setting to an outcome and error code. Bad magic
// or a payload size of 0 give nothing with 29, and a container claiming two models gives nothing
// with 52. The unknown versions 0x510 and 0x401 give the cube with 58, and a payload size past the
// end gives the cube with 29. Prep data alone gives a model; app_data alone gives one only with
// option bit 0 set.
TEST_F(ModelFileTest, HeaderAndSwitchesDecideModelBoxOrNothing)
{
    // The default payload; the rows below treat it as carrying prep data and no app_data, since
    // they switch app on and prep off explicitly.
    const std::string prepOnly = TrianglePayload({});
    TriangleFields both;
    both.app = true;
    TriangleFields appOnly;
    appOnly.app = true;
    appOnly.prep = false;
    TriangleFields neither;
    neither.prep = false;
    // Each row holds a label, the file bytes, the value for bzgModelLoadOptions, the expected
    // outcome and the expected bzgLastError.
    struct Row
    {
        const char *what;
        std::string bytes;
        uint32_t options;
        Got got;
        int32_t error;
    };
    const Row rows[] = {
        {"short container of 2 models", Container(0x1234, 0x509, 0, prepOnly, -1, 2), 0, Got::Null,
         52},
        {"short container of 1 model", Container(0x1234, 0x509, 0, prepOnly), 0, Got::Model, 0},
        {"bad magic", Container(0x3456, 0x509, 0, prepOnly), 0, Got::Null, 29},
        {"payload size 0", Container(0x2345, 0x509, 0, prepOnly, 0), 0, Got::Null, 29},
        {"version 0x510", Container(0x2345, 0x510, 0, prepOnly), 0, Got::Box, 58},
        {"version 0x401", Container(0x2345, 0x401, 0, prepOnly), 0, Got::Box, 58},
        {"prep data", Container(0x2345, 0x509, 0, prepOnly), 0, Got::Model, 0},
        {"neither prep nor app_data", TriangleFile(neither), 1, Got::Box, 0},
        {"app_data without option bit 0", TriangleFile(both), 0, Got::Model, 0},
        {"app_data with option bit 0", TriangleFile(both), 1, Got::Model, 0},
        {"app_data only, option clear", TriangleFile(appOnly), 0, Got::Box, 0},
        {"app_data only, option set", TriangleFile(appOnly), 1, Got::Model, 0},
        {"payload size past the end", Container(0x2345, 0x509, 0, prepOnly, 5000), 0, Got::Box, 29},
        {"flag bit 0 ignores the size", Container(0x2345, 0x509, 1, TrianglePayload(both), 3), 1,
         Got::Model, 0},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        // The option word is a global the reader consults; each row sets its own so no setting
        // carries over from the row before.
        bzgModelLoadOptions = row.options;
        bzModel *m = Load(row.bytes);
        EXPECT_EQ(Kind(m), row.got);
        EXPECT_EQ(bzgLastError, row.error);
        // A real model takes the name it was asked for, the hash passed in, and one reference held
        // by the caller.
        if (m && row.got == Got::Model)
        {
            EXPECT_STREQ(m->name, "tri");
            EXPECT_EQ(m->nameHash, bz_HashString("tri"));
            EXPECT_EQ(m->refCount, 1);
        }
        // With option bit 0 clear the app_data block is passed over, so the model is built from
        // prep data only and carries no vertex data.
        if (m && std::string(row.what) == "app_data without option bit 0")
        {
            EXPECT_EQ(m->vertexData, nullptr);
        }
        // With option bit 0 set, the single stored polygon is kept in the vertex data.
        if (m && std::string(row.what) == "app_data with option bit 0")
        {
            ASSERT_NE(m->vertexData, nullptr);
            EXPECT_EQ(m->vertexData->polygonCount, 1);
        }
        // The cube is not given the path's hash, and its vertex 6 sits one unit from vertex 0
        // along x, the edge length of 1.
        if (m && row.got == Got::Box)
        {
            EXPECT_NE(m->nameHash, bz_HashString("tri"));
            EXPECT_FLOAT_EQ(m->vertexData->vertices[6].x - m->vertexData->vertices[0].x, 1.0f);
        }
        bz_ReleaseModel(m);
    }
    bzgLastError = 0;
    // Hash 0 is passed for a path with no file behind it; the reader returns null.
    EXPECT_EQ(bz_ReadModelFile("missing", 0), nullptr);
    EXPECT_EQ(bzgLastError, 0); // a file that does not open sets no error
}

// A default triangle file's prep data fills the part: one face whose third index is 2 with flags
// 0x20, three vertices, and one material entry of 3 list indices with radius 0.75. The file's
// checksum word is kept as fileWord2.
TEST_F(ModelFileTest, PrepDataFillsPartAndChecksumGoesToTheModel)
{
    bzModel *m = Load(TriangleFile({}));
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_EQ(m->fileWord2, 0x600DF00Du);
    bzModelPart *part = m->part;
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->faceCount, 1);
    EXPECT_EQ(part->faces[0].v[2], 2u);
    EXPECT_EQ(part->faces[0].flags, 0x20);
    ASSERT_EQ(part->vertexCount, 3);
    EXPECT_FLOAT_EQ(part->positions[0][1].x, 1.0f);
    // Index 2 * 2 + 1 picks the second coordinate of vertex 2 in texture set 1, stored in the file
    // as 2.0.
    EXPECT_FLOAT_EQ(part->uvs[1][2 * 2 + 1], 2.0f);
    ASSERT_EQ(part->entryCount, 1);
    EXPECT_EQ(part->entries[0].material, nullptr);
    EXPECT_EQ(part->entries[0].listIndexCount, 3u);
    EXPECT_FLOAT_EQ(part->entries[0].radius, 0.75f);
    // For this one-entry part the model radius equals the entry radius of 0.75.
    EXPECT_FLOAT_EQ(m->radius, 0.75f);
    // The stored centre (9, 9, 9) gives way to the middle of the box.
    EXPECT_FLOAT_EQ(m->centre.x, 0.5f);
    EXPECT_FLOAT_EQ(m->centre.z, 0.0f);
    bz_ReleaseModel(m);
}

// Bounds stored with min x 2 and max x 1 are swapped to 1 and 2. The centre then comes from the
// corrected box at 1.5, and one line naming the axis and the model is printed to stdout.
TEST_F(ModelFileTest, InvertedBoundsAreSwappedWithAMessage)
{
    TriangleFields s;
    s.minX = 2.0f;
    s.maxX = 1.0f;
    // Standard output is captured around the load only, so the text compared is exactly what the
    // reader printed.
    testing::internal::CaptureStdout();
    bzModel *m = Load(TriangleFile(s));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_FLOAT_EQ(m->boxMin.x, 1.0f);
    EXPECT_FLOAT_EQ(m->boxMax.x, 2.0f);
    EXPECT_FLOAT_EQ(m->centre.x, 1.5f);
    EXPECT_EQ(out, "model has invalid X bounding box, auto fixing! tri\n");
    bz_ReleaseModel(m);
}

// Any case of "DEFAULT" gives an entry with no material. Any other name is loaded from its file,
// found in the model's own folder, and the material hook sees it once. After the load the entry
// alone holds it.
TEST_F(ModelFileTest, MaterialNamesDefaultAndFolders)
{
    std::filesystem::create_directories("models");
    bzMaterial *stone = bz_CreateMaterial("stone", 1);
    // The material is written to disk and its in-memory copy released, so the load below must read
    // "models\\stone.MTL" from the file.
    ASSERT_EQ(bz_SaveMaterial("models\\stone.MTL", stone), 0);
    bz_ReleaseMaterial(stone);
    // Three spellings of the default name, each expected to map to no material.
    for (const char *name : {"DEFAULT", "default", "DeFaUlT"})
    {
        TriangleFields s;
        s.materials = {name};
        bzModel *m = Load(TriangleFile(s), "models\\tri");
        ASSERT_EQ(Kind(m), Got::Model) << name;
        EXPECT_EQ(m->part->entries[0].material, nullptr) << name;
        bz_ReleaseModel(m);
    }
    // Static because the hook is a lambda without captures turned into a plain function pointer,
    // which can reach only statics and globals.
    static int32_t hooked;
    hooked = 0;
    bzgModel_materialHook = [](bzMaterial *) { ++hooked; };
    TriangleFields s;
    // Only "stone" from "textures\\stone" is looked for, in the model's folder "models", where the
    // material file was saved.
    s.materials = {"textures\\stone"};
    bzModel *m = Load(TriangleFile(s), "models\\tri");
    // Cleared right after the load so no later code calls it.
    bzgModel_materialHook = nullptr;
    ASSERT_EQ(Kind(m), Got::Model);
    bzMaterial *got = m->part->entries[0].material;
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->shortName, "stone");
    EXPECT_EQ(hooked, 1);
    // The entry holds the one reference left.
    EXPECT_EQ(got->refCount, 1);
    bz_ReleaseModel(m);
}

// Which material file each version asks for: 0x502 loads "DEFAULT" like any name, 0x503 on take
// it for no material; up to 0x505 the stored name is put whole behind the model's folder, from
// 0x506 only its part behind the last backslash.
TEST_F(ModelFileTest, EachVersionAsksForItsMaterialsByItsOwnRules)
{
    // Records every material name the reader fails to find; returning null makes the reader go on
    // without the material, and the model still loads as Got::Model.
    static std::vector<std::string> asked;
    bzgMaterial_missingHook = [](const char *name) -> bzMaterial *
    {
        asked.push_back(name);
        return nullptr;
    };
    struct Row
    {
        uint16_t version;
        const char *stored;
        std::vector<std::string> asked;
    };
    // A 0x505 file storing "textures\\rock" for the model "models\\tri" asks for
    // "models\\textures\\rock.MTL", while 0x506 asks for "models\\rock.MTL". An empty list means
    // the name was taken as no material and nothing was asked.
    const Row rows[] = {
        {0x502, "DEFAULT", {"models\\DEFAULT.MTL"}},
        {0x502, "rock", {"models\\rock.MTL"}},
        {0x503, "DEFAULT", {}},
        {0x505, "Default", {}},
        {0x505, "textures\\rock", {"models\\textures\\rock.MTL"}},
        {0x506, "textures\\rock", {"models\\rock.MTL"}},
        {0x509, "textures\\rock", {"models\\rock.MTL"}},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(std::to_string(row.version) + " " + row.stored);
        // Cleared per row so each row's expectation lists only the names its own load asked for.
        asked.clear();
        TriangleFields s;
        s.version = row.version;
        s.materials = {row.stored};
        bzModel *m = Load(TriangleFile(s), "models\\tri");
        EXPECT_EQ(Kind(m), Got::Model);
        EXPECT_EQ(asked, row.asked);
        bz_ReleaseModel(m);
    }
    // Cleared at the end so later tests see missing materials without this hook.
    bzgMaterial_missingHook = nullptr;
}

// The file lists materials "a" and "b", but its one entry uses only "a". After the load "b" is no
// longer findable, so the reader gave back the reference it took, and "a" keeps exactly one
// reference, the entry's.
TEST_F(ModelFileTest, MaterialSlotsNoEntryTakesAreReleased)
{
    bzMaterial *a = bz_CreateMaterial("a", 1);
    bzMaterial *b = bz_CreateMaterial("b", 1);
    ASSERT_EQ(bz_SaveMaterial("a.MTL", a), 0);
    ASSERT_EQ(bz_SaveMaterial("b.MTL", b), 0);
    bz_ReleaseMaterial(a);
    bz_ReleaseMaterial(b);
    TriangleFields s;
    s.materials = {"a", "b"}; // one entry: b is taken by none
    bzModel *m = Load(TriangleFile(s));
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_EQ(bz_FindMaterial("b"), nullptr);
    ASSERT_NE(bz_FindMaterial("a"), nullptr);
    EXPECT_EQ(bz_FindMaterial("a")->refCount, 1);
    bz_ReleaseModel(m);
}

// A 0x502 file stores no mesh block, so its part holds no material entries; read with
// app_data, its polygons keep the material they name (held by the part built from them), their
// colours are halved once, and the material goes with the model.
TEST_F(ModelFileTest, Version0x502PolygonsKeepTheirMaterials)
{
    bzMaterial *rock = bz_CreateMaterial("rock", 1);
    ASSERT_EQ(bz_SaveMaterial("rock.MTL", rock), 0);
    bz_ReleaseMaterial(rock);
    // Option bit 0 makes the reader keep app_data, which is where a 0x502 file keeps the polygons'
    // material.
    bzgModelLoadOptions = 1;
    TriangleFields s;
    s.version = 0x502;
    s.app = true;
    s.materials = {"rock"};
    s.polygonColour = 0xFFFFFFFF;
    bzModel *m = Load(TriangleFile(s));
    ASSERT_EQ(Kind(m), Got::Model);
    ASSERT_NE(m->vertexData, nullptr);
    bzMaterial *got = m->vertexData->polygons[0].material;
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->shortName, "rock");
    ASSERT_NE(m->part, nullptr);
    ASSERT_EQ(m->part->entryCount, 1);
    EXPECT_EQ(m->part->entries[0].material, got);
    EXPECT_EQ(got->refCount, 1);
    // Each of the three low bytes of 0xFFFFFFFF is halved to 0x7F while the top byte stays 0xFF,
    // giving 0xFF7F7F7F.
    EXPECT_EQ(m->vertexData->polygons[0].colours[0], 0xFF7F7F7Fu);
    bz_ReleaseModel(m);
    // With the model released nothing else holds "rock", so it is gone from the material list.
    EXPECT_EQ(bz_FindMaterial("rock"), nullptr);
}

// Polygon corner colours of 0xFFFFFFFF read back as 0xFF7F7F7F for 0x505 and 0x506, and unchanged
// from 0x507 on. The part's vertex colour, stored as 0, comes back as 0xFF000000 up to 0x506 and
// as 0 from 0x507.
TEST_F(ModelFileTest, ColoursAreHalvedBelowVersion0x507)
{
    bzgModelLoadOptions = 1;
    for (uint16_t version : {0x505, 0x506, 0x507, 0x508, 0x509})
    {
        SCOPED_TRACE(version);
        TriangleFields s;
        s.version = version;
        s.app = true;
        s.polygonColour = 0xFFFFFFFF;
        s.vertexColour = 0x00000000;
        bzModel *m = Load(TriangleFile(s));
        ASSERT_EQ(Kind(m), Got::Model);
        // For example, 0x506 expects 0xFF7F7F7F and 0x507 expects the stored 0xFFFFFFFF.
        const uint32_t expected = version < 0x507 ? 0xFF7F7F7F : 0xFFFFFFFF;
        EXPECT_EQ(m->vertexData->polygons[0].colours[2], expected);
        // The old mesh block halves vertex colours as it reads them.
        EXPECT_EQ(m->part->colours[0][0], version <= 0x506 ? 0xFF000000u : 0u);
        bz_ReleaseModel(m);
    }
}

// A part that an old file's reader builds from the polygons takes their colours as stored: the
// halving of the polygons' corner colours comes after the reader, as for 0x402 and 0x403.
TEST_F(ModelFileTest, PartsBuiltFromOldPolygonsKeepTheStoredColours)
{
    // Made only in memory with the vertex-colour flag set and applied through bz_UpdateMaterial;
    // the part built for it is expected to carry a colour set.
    bzMaterial *lit = bz_CreateMaterial("lit", 0);
    lit->flags |= BZ_MATERIAL_VERTEX_COLOURS;
    bz_UpdateMaterial(lit, -1);
    bzgModelLoadOptions = 1;
    for (uint16_t version : {0x502, 0x506})
    {
        SCOPED_TRACE(version);
        TriangleFields s;
        s.version = version;
        s.prep = false; // 0x506: no prep data; 0x502 stores no mesh block
        s.app = true;
        s.materials = {"lit"};
        s.polygonColour = 0xFFFFFFFF;
        bzModel *m = Load(TriangleFile(s));
        ASSERT_EQ(Kind(m), Got::Model);
        ASSERT_NE(m->part, nullptr);
        // The colour set must exist before its three values are compared.
        ASSERT_NE(m->part->colours[0], nullptr);
        ASSERT_EQ(m->part->vertexCount, 3);
        // Every vertex of the built part keeps the stored white, while the polygon corner checked
        // below is halved.
        for (int32_t v = 0; v < 3; ++v)
            EXPECT_EQ(m->part->colours[0][v], 0xFFFFFFFFu) << v;
        EXPECT_EQ(m->vertexData->polygons[0].colours[1], 0xFF7F7F7Fu);
        bz_ReleaseModel(m);
    }
    // Drops the test's own reference once the models that used the material are gone.
    bz_ReleaseMaterial(lit);
}

// Each version from 0x500 to 0x508 reads the same triangle, and the polygon keeps its smoothing
// group and vertices in every version. Face flags 0x20 appear from 0x504 and edge flags 0xA0 from
// 0x505. 0x500 and 0x501 build no part even with app_data read.
TEST_F(ModelFileTest, OlderVersionsReadTheirLayouts)
{
    bzgModelLoadOptions = 1;
    struct Row
    {
        uint16_t version;
        bool part;
        int32_t faces; // 0x502 has no mesh block: its stored faces name no vertex and are
                       // dropped, and its part is built from the app_data
        uint16_t faceFlags;
        int32_t entries;
        uint16_t edgeFlags;
    };
    const Row rows[] = {
        {0x500, false, 0, 0, 0, 0},      {0x501, false, 0, 0, 0, 0},
        {0x502, true, 1, 0, 1, 0},       {0x503, true, 1, 0, 1, 0},
        {0x504, true, 1, 0x20, 1, 0},    {0x505, true, 1, 0x20, 1, 0xA0},
        {0x506, true, 1, 0x20, 1, 0xA0}, {0x507, true, 1, 0x20, 1, 0xA0},
        {0x508, true, 1, 0x20, 1, 0xA0},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.version);
        TriangleFields s;
        s.version = row.version;
        s.app = true;
        s.faceTail = std::string(16, 'x'); // never read
        bzModel *m = Load(TriangleFile(s));
        ASSERT_EQ(Kind(m), Got::Model);
        EXPECT_EQ(bzgLastError, 0);
        ASSERT_NE(m->vertexData, nullptr);
        EXPECT_EQ(m->vertexData->polygonCount, 1);
        // Per the table, versions below 0x505 give edge flags 0.
        EXPECT_EQ(m->vertexData->polygons[0].flags, row.edgeFlags);
        EXPECT_EQ(m->vertexData->polygons[0].smoothing, 1);
        EXPECT_FLOAT_EQ(m->vertexData->vertices[1].x, 1.0f);
        EXPECT_EQ(m->part != nullptr, row.part);
        if (m->part)
        {
            ASSERT_EQ(m->part->faceCount, row.faces);
            if (row.faces > 0)
            {
                EXPECT_EQ(m->part->faces[0].v[1], 1u);
                EXPECT_EQ(m->part->faces[0].flags, row.faceFlags);
            }
            EXPECT_EQ(m->part->entryCount, row.entries);
        }
        // Only the rows that expect an entry look at it, since the part is null in the first two
        // rows.
        if (row.entries > 0)
        {
            // Entry bounds come from the vertices the indices name.
            EXPECT_FLOAT_EQ(m->part->entries[0].boxMax.y, 1.0f);
            EXPECT_FLOAT_EQ(m->part->entries[0].centre.x, 0.5f);
            // With corners spanning 0 to 1 in x and y, the box centre is (0.5, 0.5) and the
            // farthest corner lies sqrt(0.5), about 0.707, from it.
            EXPECT_FLOAT_EQ(m->part->entries[0].radius, std::sqrt(0.5f));
        }
        bz_ReleaseModel(m);
    }
}

// In a 0x503 file, a face whose entry field is 5000, past the 4095 the test's name gives, comes
// back with entry 0 and flags 0 rather than refusing the file.
TEST_F(ModelFileTest, Version0x503FaceEntryBeyond4095BecomesZero)
{
    TriangleFields s;
    s.version = 0x503;
    s.faceEntry = 5000;
    bzModel *m = Load(TriangleFile(s));
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_EQ(m->part->faces[0].entry, 0);
    EXPECT_EQ(m->part->faces[0].flags, 0);
    bz_ReleaseModel(m);
}

// With option bit 0 clear, a 0x500 file still yields a model, but with neither part nor vertex
// data: only its bounds and name.
TEST_F(ModelFileTest, Version0x500WithoutAppDataHasBoundsAndNameOnly)
{
    TriangleFields s;
    s.version = 0x500;
    s.app = true;
    bzModel *m = Load(TriangleFile(s)); // option bit 0 clear
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_EQ(m->part, nullptr);
    EXPECT_EQ(m->vertexData, nullptr);
    EXPECT_FLOAT_EQ(m->boxMax.x, 1.0f);
    EXPECT_STREQ(m->name, "tri");
    bz_ReleaseModel(m);
}

// A 0x402 or 0x403 payload of two triangles sharing an edge, the first 4 bytes unused; the
// unused vertices follow the four that the triangles name.
std::string OldPayload(bool v403, uint16_t materialIndex = 0, uint16_t materials = 1,
                       uint16_t unusedVertices = 0)
{
    // Payload header: an unused word, the vertex count (4 plus the unused ones), 2 faces, the
    // material count, then two zero words.
    ByteWriter w;
    w.U32(0xDEADBEEF);
    w.U16(4u + unusedVertices).U16(2).U16(materials).U32(0).U32(0);
    std::vector<std::array<float, 2>> pos = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    // Extra vertices at (5 + i, 5) come after the four that the faces name; the reader is expected
    // to drop them.
    for (uint16_t i = 0; i < unusedVertices; ++i)
        pos.push_back({5.0f + i, 5});
    for (const auto &p : pos)
    {
        // Each vertex is written as position x, y, 0, then twelve filler bytes of 0x7F, then
        // texture set 0 equal to the position's x and y. A 0x403 vertex adds a second set of (7,
        // 7), and every vertex ends with a zero word.
        w.F32(p[0]).F32(p[1]).F32(0).Raw(std::string(12, '\x7f'));
        w.F32(p[0]).F32(p[1]);
        if (v403)
            w.F32(7).F32(7);
        w.U32(0);
    }
    // Two faces, (0,1,2) and (2,1,3), share the edge from 1 to 2. Each is written as three
    // indices, eight zero bytes and a material index; only the first face's index is set by the
    // caller.
    w.U16(0).U16(1).U16(2).Raw(std::string(8, '\0')).U16(materialIndex);
    w.U16(2).U16(1).U16(3).Raw(std::string(8, '\0')).U16(0);
    // One name per material slot, each "DEFAULT", written through Name with 17 as its size
    // argument.
    for (uint16_t i = 0; i < materials; ++i)
        w.Name("DEFAULT", 17);
    return w.bytes;
}

// The same triangles stored in a 0x402 and a 0x403 payload give models with equal texture
// coordinates, face counts and checksums, since the 0x403 payload's extra set of (7, 7) is not
// used.
TEST_F(ModelFileTest, Versions0x402And0x403GiveTheSameModel)
{
    bzModel *a = Load(Container(0x2345, 0x402, 0, OldPayload(false)), "old2");
    bzModel *b = Load(Container(0x2345, 0x403, 0, OldPayload(true)), "old3");
    ASSERT_EQ(Kind(a), Got::Model);
    ASSERT_EQ(Kind(b), Got::Model);
    ASSERT_EQ(a->vertexData->vertexCount, 4);
    ASSERT_EQ(b->vertexData->vertexCount, 4);
    ASSERT_EQ(a->vertexData->polygonCount, 2);
    ASSERT_EQ(b->vertexData->polygonCount, 2);
    for (int32_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ(std::memcmp(a->vertexData->polygons[i].uv, b->vertexData->polygons[i].uv,
                              sizeof a->vertexData->polygons[i].uv),
                  0);
        EXPECT_FLOAT_EQ(b->vertexData->polygons[i].uv[0][2], 0.0f); // set 1 is not taken
    }
    EXPECT_EQ(a->part->faceCount, 2);
    // The face list's white corners are halved as in every file below 0x507.
    EXPECT_EQ(a->vertexData->polygons[0].colours[0], 0xFF7F7F7Fu);
    EXPECT_EQ(b->vertexData->polygons[1].colours[2], 0xFF7F7F7Fu);
    // The checksums, taken with the same arguments, must match, showing the two layouts load to
    // the same geometry.
    EXPECT_EQ(bz_ModelChecksum(a, 1, 1, 0), bz_ModelChecksum(b, 1, 1, 0));
    bz_ReleaseModel(a);
    bz_ReleaseModel(b);

    // A face naming a material past the list, or more than 1,024 materials, is refused.
    bzModel *c = Load(Container(0x2345, 0x402, 0, OldPayload(false, 3)), "old4");
    EXPECT_EQ(Kind(c), Got::Box);
    EXPECT_EQ(bzgLastError, 29);
    bz_ReleaseModel(c);
    // 1,025 materials, one more than the reader accepts.
    bzModel *d = Load(Container(0x2345, 0x402, 0, OldPayload(false, 0, 1025)), "old5");
    EXPECT_EQ(Kind(d), Got::Box);
    EXPECT_EQ(bzgLastError, 29);
    bz_ReleaseModel(d);
}

// Installs progress callbacks that record every message, begin, update and end into static lists,
// and removes them when it goes out of scope. The lists are static because the callbacks are
// capture-less lambdas.
struct MaterialProgress
{
    static inline std::vector<std::string> messages;
    static inline std::vector<std::pair<int32_t, int32_t>> begins;
    static inline std::vector<float> fractions;
    static inline int32_t ends = 0;
    MaterialProgress()
    {
        messages.clear();
        begins.clear();
        fractions.clear();
        ends = 0;
        bz_Progress_SetMessageCallback([](const char *text) { messages.push_back(text); });
        bz_Progress_SetBeginCallback(
            [](int32_t depth, int32_t count) {
                begins.push_back({depth, count});
            });
        bz_Progress_SetUpdateCallback([](float f) { fractions.push_back(f); });
        bz_Progress_SetEndCallback([]() { ++ends; });
    }
    ~MaterialProgress()
    {
        bz_Progress_SetMessageCallback(nullptr);
        bz_Progress_SetBeginCallback(nullptr);
        bz_Progress_SetUpdateCallback(nullptr);
        bz_Progress_SetEndCallback(nullptr);
    }
};

// The oldest readers load their materials as one progress level of a step a name, and say so.
TEST_F(ModelFileTest, Versions0x402And0x403ShowTheirMaterialsLoading)
{
    for (const uint16_t version : {uint16_t(0x402), uint16_t(0x403)})
    {
        SCOPED_TRACE(version);
        // Scoped to the iteration, so the callbacks are removed before the next version and its
        // lists start empty.
        MaterialProgress progress;
        bzModel *m =
            Load(Container(0x2345, version, 0, OldPayload(version == 0x403, 0, 2)), "oldprogress");
        ASSERT_EQ(Kind(m), Got::Model);
        // The materials first; the strips that the preparation builds say so after them.
        ASSERT_FALSE(MaterialProgress::messages.empty());
        EXPECT_EQ(MaterialProgress::messages[0], "Loading materials...");
        for (size_t i = 1; i < MaterialProgress::messages.size(); ++i)
            EXPECT_EQ(MaterialProgress::messages[i], "Building tri strips.");
        ASSERT_FALSE(MaterialProgress::begins.empty());
        // Depth 0 with 2 steps: one step per material name, of the two in the payload.
        EXPECT_EQ(MaterialProgress::begins[0], (std::pair<int32_t, int32_t>{0, 2}));
        ASSERT_GE(MaterialProgress::fractions.size(), 2u);
        // Each step advances by 1/2: 0.5 after the first name, 1.0 after the second.
        EXPECT_FLOAT_EQ(MaterialProgress::fractions[0], 0.5f);
        EXPECT_FLOAT_EQ(MaterialProgress::fractions[1], 1.0f);
        EXPECT_GE(MaterialProgress::ends, 1);
        // Every progress level the read opened is closed again.
        EXPECT_EQ(bz_Progress_GetDepth(), 0);
        bz_ReleaseModel(m);
    }
}

// The oldest readers build their face list (record, vertex array, face array) on temporary
// stack 1, above the payload, while the materials load; all of it is gone after the read.
uint32_t gStackSpaceWhileLoading = 0;

TEST_F(ModelFileTest, Versions0x402And0x403BuildTheirFaceListOnTheTemporaryStack)
{
    for (const uint16_t version : {uint16_t(0x402), uint16_t(0x403)})
    {
        SCOPED_TRACE(version);
        // 300 unused vertices make the face list large enough to measure: 304 × 28 + 2 × 20 =
        // 8,552 bytes above the payload.
        const uint16_t vertices = 4 + 300;
        const std::string payload = OldPayload(version == 0x403, 0, 1, vertices - 4);
        gStackSpaceWhileLoading = 0;
        bz_Progress_SetMessageCallback(
            [](const char *text)
            {
                if (std::strcmp(text, "Loading materials...") == 0)
                    gStackSpaceWhileLoading = bz_TempStack_SpaceLeft(1, 0);
            });
        // Space before the read, compared both with the sample and with the space after.
        const uint32_t before = bz_TempStack_SpaceLeft(1, 0);
        bzModel *m = Load(Container(0x2345, version, 0, payload), "oldstack");
        bz_Progress_SetMessageCallback(nullptr);
        ASSERT_EQ(Kind(m), Got::Model);
        EXPECT_EQ(m->vertexData->vertexCount, 4); // the unused vertices are dropped
        // The payload, then the face list's vertices of 28 bytes (x, y, z and two texture
        // sets) and faces of 20 bytes (three indices, a material, a flag word).
        const uint32_t atLeast = static_cast<uint32_t>(payload.size()) + vertices * 28u + 2 * 20u;
        ASSERT_NE(gStackSpaceWhileLoading, 0u);
        // The sample must sit below the starting space by at least the payload plus the face list.
        EXPECT_GE(before - gStackSpaceWhileLoading, atLeast);
        // Every temporary block is given back by the time the read returns.
        EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), before);
        bz_ReleaseModel(m);
    }
}

// Memory that runs out while the model's records are built ends the load with the "Box" model
// and error 14; the same file with memory to spare reads whole.
TEST_F(ModelFileTest, RunningOutOfMemoryGivesTheBoxAndError14)
{
    // A triangle's payload whose one face record stands 5,000 times: a face array of 80,000
    // bytes, far the largest block of the read.
    const std::string one = TrianglePayload({});
    // countAt is the offset of the face count in the default payload. The payload is cut there, a
    // count of 5000 is written in its place, the 16-byte face record after the count is repeated
    // 5,000 times, and the rest is copied on.
    const size_t countAt = 12 + 40 + 2 + 32;
    std::string payload = one.substr(0, countAt);
    ByteWriter count;
    count.U32(5000);
    payload += count.bytes;
    for (int32_t i = 0; i < 5000; ++i)
        payload += one.substr(countAt + 4, 16);
    payload += one.substr(countAt + 4 + 16);
    const std::string image = Container(0x2345, 0x509, 0, payload);
    // Reads from memory through bz_ReadModelImage, so no file is written and both reads see the
    // same bytes.
    auto read = [&]()
    {
        return bz_ReadModelImage(reinterpret_cast<const uint8_t *>(image.data()),
                                 static_cast<uint32_t>(image.size()), "tri", bz_HashString("tri"));
    };
    bzgLastError = 0;
    // Control case: with normal memory the 5,000-face file loads whole and sets no error.
    bzModel *whole = read();
    ASSERT_EQ(Kind(whole), Got::Model);
    EXPECT_EQ(whole->part->faceCount, 5000);
    EXPECT_EQ(bzgLastError, 0);
    bz_ReleaseModel(whole);

    // The current allocators are kept so they can be restored right after the failing read, before
    // any check can end the test early.
    bzMemPrimitiveTable saved;
    bz_Mem_GetPrimitives(&saved);
    // The first block above 60,000 bytes cannot be had; the "Box" is made afterwards.
    static bzMemPrimitiveTable held;
    static int32_t refusals;
    held = saved;
    refusals = 1;
    bzMemPrimitiveTable failing = saved;
    // Refuses only the first request above 60,000 bytes and passes every other request to the
    // saved allocator, so the cube built after the failure can still be allocated.
    failing.allocRaw = [](uint32_t kind, size_t size) -> void *
    {
        if (size > 60000 && refusals > 0)
        {
            --refusals;
            return nullptr;
        }
        return held.allocRaw(kind, size);
    };
    bz_Mem_SetPrimitives(&failing);
    bzgLastError = 0;
    bzModel *box = read();
    const int32_t error = bzgLastError;
    bz_Mem_SetPrimitives(&saved);
    // Reaching 0 shows the large request was made and refused.
    EXPECT_EQ(refusals, 0);
    EXPECT_EQ(Kind(box), Got::Box);
    EXPECT_EQ(error, 14);
    bz_ReleaseModel(box);
}

// Each row makes one field of the app_data triangle point outside what it indexes, and every one
// gives the cube and 29. Option bit 0 is set so the app_data fields are read and checked too.
TEST_F(ModelFileTest, LyingFieldsGiveTheBoxAndError29)
{
    bzgModelLoadOptions = 1;
    struct Row
    {
        const char *what;
        TriangleFields fields;
    };
    std::vector<Row> rows;
    // Builds a row from an app_data triangle with one change applied, so each row differs from the
    // good file in a single field.
    auto add = [&](const char *what, auto change)
    {
        TriangleFields s;
        s.app = true;
        change(s);
        rows.push_back({what, s});
    };
    add("face vertex past the mesh", [](TriangleFields &s) { s.faceVertex2 = 3; });
    add("face entry past the entries", [](TriangleFields &s) { s.faceEntry = 1; });
    add("more entries than materials", [](TriangleFields &s) { s.entryCount = 2; });
    add("list index past the mesh", [](TriangleFields &s) { s.listIndex2 = 3; });
    // Strips are switched on so index 70000 lands among the strip indices, a value far past the
    // three vertices.
    add("strip index past the mesh",
        [](TriangleFields &s)
        {
            s.strips = true;
            s.listIndex2 = 70000;
        });
    add("polygon material past the list", [](TriangleFields &s) { s.polygonMaterial = 2; });
    add("polygon vertex past the data", [](TriangleFields &s) { s.polygonVertex2 = 3; });
    add("face polygon past the polygons", [](TriangleFields &s) { s.faceToPolygon = 1; });
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        bzModel *m = Load(TriangleFile(row.fields));
        EXPECT_EQ(Kind(m), Got::Box);
        EXPECT_EQ(bzgLastError, 29);
        bz_ReleaseModel(m);
    }
}

// A skinned model: the triangle with a three-bone skeleton written by the writer.
bzModel *SkinnedTriangle()
{
    bzModel *m = Load(TriangleFile({}));
    bzModelPart *part = m->part;
    // The skeleton is allocated cleared, with the part passed as the third argument; its bones are
    // allocated against the skeleton.
    auto *s = static_cast<bzSkeleton *>(bz_MemAlloc(sizeof(bzSkeleton), BZ_MEM_CLEAR | 0x80, part));
    part->skeleton = s;
    s->boneCount = 3;
    s->influenceSlots = 1;
    s->rootBone = 0;
    s->bones = static_cast<bzSkeletonBone *>(bz_MemAlloc(3 * 36, BZ_MEM_CLEAR | 0x80, s));
    // Each row gives parent, first child and next sibling, with -1 for none. Bone 0 is the root
    // with first child 1, bone 1 has parent 0 and next sibling 2, and bone 2 has parent 0.
    const int8_t links[3][3] = {{-1, 1, -1}, {0, -1, 2}, {0, -1, -1}};
    // memcpy copies strlen bytes and no terminator; the shorter names end in the zeros left by the
    // clearing allocation, while the 32-character name fills all 32 bytes.
    const char *names[3] = {"root", "arm", "a_bone_name_of_thirty-two_chars!"};
    for (int32_t b = 0; b < 3; ++b)
    {
        s->bones[b].parent = links[b][0];
        s->bones[b].firstChild = links[b][1];
        s->bones[b].nextSibling = links[b][2];
        std::memcpy(s->bones[b].name, names[b], std::strlen(names[b]));
    }
    s->vertexInfluences =
        static_cast<bzSkinInfluences *>(bz_MemAlloc(3 * 8, BZ_MEM_CLEAR | 0x80, part));
    for (int32_t v = 0; v < 3; ++v)
        s->vertexInfluences[v] = {1, {0, 0}, v};
    s->influenceCount = 3;
    s->influenceBones = static_cast<int16_t *>(bz_MemAlloc(6, 0x80, part));
    s->influenceWeights = static_cast<float *>(bz_MemAlloc(12, 0x80, part));
    for (int32_t i = 0; i < 3; ++i)
    {
        s->influenceBones[i] = static_cast<int16_t>(i);
        s->influenceWeights[i] = 1.0f;
    }
    // Set by hand because the skeleton was attached directly to the part.
    m->flags |= BZ_MODEL_SKINNED;
    return m;
}

TEST_F(ModelFileTest, SkeletonBlockRoundTripsAndBadTreesAreRefused)
{
    bzModel *m = SkinnedTriangle();
    // Saved without app_data and with prep data.
    ASSERT_EQ(bz_SaveModelToFile("skin.MDL", m, 0, 1), 0);
    bz_ReleaseModel(m);
    const std::string bytes = ReadWholeFile("skin.MDL");
    // The low six bits of the header's third word are expected to be 0x28 for this skinned file.
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(bytes.data()) + 8) & 0x3F, 0x28u);
    bzModel *back = bz_ReadModelFile("skin", 0);
    ASSERT_EQ(Kind(back), Got::Model);
    const bzSkeleton *s = back->part->skeleton;
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->boneCount, 3);
    EXPECT_EQ(s->bones[1].nextSibling, 2);
    // Bones read from a file start with lumpSlot -1.
    EXPECT_EQ(s->bones[2].lumpSlot, -1);
    // All 32 bytes of the unterminated name come back.
    EXPECT_EQ(std::string(s->bones[2].name, 32), "a_bone_name_of_thirty-two_chars!");
    EXPECT_EQ(s->vertexInfluences[2].first, 2);
    EXPECT_EQ(s->influenceBones[2], 2);
    EXPECT_NE(back->flags & BZ_MODEL_SKINNED, 0);
    // A skeleton read from a file can be posed: its instance starts in the bind pose.
    bzSkinInstance *instance = bz_CreateSkinInstance(back);
    ASSERT_NE(instance, nullptr);
    // The search matches "THIRTY-TWO" to bone 2, whose name holds those letters in lower case.
    EXPECT_EQ(bz_Skeleton_FindBone(back, nullptr, 0, "THIRTY-TWO"), 2);
    bzLump skin{};
    skin.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    skin.object = instance;
    bzM34 transform{};
    // In the bind pose, bone 2's skin matrix is exactly the identity.
    ASSERT_EQ(bz_Skeleton_GetSkinMatrix(&skin, back, 2, &transform), 0);
    EXPECT_EQ(std::memcmp(&transform, bz_M34_Identity(), sizeof transform), 0);
    bz_FreeSkinInstance(instance);
    bz_ReleaseModel(back);

    // The hierarchy bytes follow the names; flip links to make bad trees.
    const size_t names = bytes.find("a_bone_name") + 33;
    const size_t links = names + 36; // bone 0's links after its boxes and offset
    struct Row
    {
        const char *what;
        size_t at;
        int8_t value;
    };
    // The rows set bone 0's parent to 2 and bone 1's parent to 7 with only 3 bones. They also make
    // bone 1 its own next sibling, give bone 2 parent 1 though bone 1 lists no such child, and put
    // 'x' in the byte after the 32-character name.
    const Row rows[] = {
        {"root with a parent", links, 2},
        {"parent out of range", links + 39, 7},
        {"cycle of siblings", links + 39 + 2, 1},
        {"child that names another parent", links + 2 * 39, 1},
        {"name without terminator", names - 1, 'x'},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string bad = bytes;
        bad[row.at] = static_cast<char>(row.value);
        // Load rewrites skin.MDL with the changed bytes under the same name.
        bzModel *b = Load(bad, "skin");
        EXPECT_EQ(Kind(b), Got::Box);
        EXPECT_EQ(bzgLastError, 29);
        bz_ReleaseModel(b);
    }
}

// The triangle skinned to a chain of bones one unit apart along +x (bone 0 the root at the
// origin, each bone the first child of the one before), written by the writer and read back
// through the reader; corner 2 follows the last bone.
bzModel *ChainOfBones(int32_t count, const char *name)
{
    bzModel *m = Load(TriangleFile({}));
    bzModelPart *part = m->part;
    auto *s = static_cast<bzSkeleton *>(
        bz_MemAlloc(sizeof(bzSkeleton), BZ_MEM_CLEAR | BZ_MEM_PARENT, part));
    part->skeleton = s;
    s->boneCount = static_cast<int16_t>(count);
    s->influenceSlots = 1;
    const auto n = static_cast<uint32_t>(count);
    s->bones = static_cast<bzSkeletonBone *>(
        bz_MemAlloc(n * sizeof(bzSkeletonBone), BZ_MEM_CLEAR | BZ_MEM_PARENT, s));
    s->boneOffsets =
        static_cast<bzV3 *>(bz_MemAlloc(n * sizeof(bzV3), BZ_MEM_CLEAR | BZ_MEM_PARENT, s));
    s->bindPose = static_cast<bzBonePose *>(
        bz_MemAlloc(n * sizeof(bzBonePose), BZ_MEM_CLEAR | BZ_MEM_PARENT, s));
    for (int32_t b = 0; b < count; ++b)
    {
        // Bone b's parent is b - 1, so bone 0 gets -1; the int8_t links can name bones only up to
        // 127.
        s->bones[b].parent = static_cast<int8_t>(b - 1);
        s->bones[b].firstChild = static_cast<int8_t>(b + 1 < count ? b + 1 : -1);
        s->bones[b].nextSibling = -1;
        std::snprintf(s->bones[b].name, sizeof s->bones[b].name, "bone%d", b);
        // Every bone but the root sits one unit along +x from its parent, and its bind pose is the
        // identity rotation at (b, 0, 0), so bone 49 sits at x = 49.
        s->boneOffsets[b] = b ? bzV3{1.0f, 0.0f, 0.0f} : bzV3{};
        s->bindPose[b] = {{{0.0f, 0.0f, 0.0f, 1.0f}}, {static_cast<float>(b), 0.0f, 0.0f}, 0};
    }
    s->vertexInfluences = static_cast<bzSkinInfluences *>(
        bz_MemAlloc(3 * sizeof(bzSkinInfluences), BZ_MEM_CLEAR | BZ_MEM_PARENT, part));
    s->influenceCount = 3;
    s->influenceBones = static_cast<int16_t *>(bz_MemAlloc(3 * 2, BZ_MEM_PARENT, part));
    s->influenceWeights = static_cast<float *>(bz_MemAlloc(3 * 4, BZ_MEM_PARENT, part));
    for (int32_t v = 0; v < 3; ++v)
    {
        s->vertexInfluences[v] = {1, {0, 0}, v};
        // Corners 0 and 1 follow bones 0 and 1, and corner 2 follows the last bone, each with
        // weight 1.
        s->influenceBones[v] = static_cast<int16_t>(v < 2 ? v : count - 1);
        s->influenceWeights[v] = 1.0f;
    }
    m->flags |= BZ_MODEL_SKINNED;
    const std::string file = std::string(name) + ".MDL";
    // Saved without app_data and read back, so the returned model's skeleton is the reader's, not
    // the one built here.
    EXPECT_EQ(bz_SaveModelToFile(file.c_str(), m, 0, 1), 0);
    bz_ReleaseModel(m);
    return bz_ReadModelFile(name, 0);
}

// A model file may link up to 127 bones, but a skeleton is posed in arrays of 50 poses (the most
// a skin instance or an animation holds) and in the instance's own pose array. The operations
// that take a model, not an instance, refuse one that does not fit, a model of 60 bones or one of
// more bones than the instance beside it, instead of posing it past those arrays; a model of 50
// bones is posed.
TEST_F(ModelFileTest, SkeletonsOfMoreBonesThanThePoseArraysHoldAreRefusedWhenPosed)
{
    bzModel *fifty = ChainOfBones(50, "fifty");
    bzModel *sixty = ChainOfBones(60, "sixty");
    bzModel *three = ChainOfBones(3, "three");
    ASSERT_EQ(Kind(fifty), Got::Model);
    ASSERT_EQ(Kind(sixty), Got::Model);
    ASSERT_EQ(Kind(three), Got::Model);
    ASSERT_EQ(sixty->part->skeleton->boneCount, 60) << "the reader keeps what the file links";
    // No instance is made for 60 bones.
    EXPECT_EQ(bz_CreateSkinInstance(sixty), nullptr);
    bzSkinInstance *instance = bz_CreateSkinInstance(fifty);
    ASSERT_NE(instance, nullptr);
    bzLump skin{};
    skin.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    skin.object = instance;
    bzSkinInstance *small = bz_CreateSkinInstance(three);
    ASSERT_NE(small, nullptr);
    bzLump smallSkin{};
    smallSkin.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    smallSkin.object = small;
    bzAnimation *still = bz_CreateAnimation(0, 1, 50); // identity rotations, root at the origin
    ASSERT_NE(still, nullptr);

    // Fifty bones: each bone sits at its parent's position plus its offset, and the bind pose
    // skins the corners to where they are.
    bzV3 at{};
    // Bone 49 sits 49 one-unit offsets from the root at the origin: x = 49.
    ASSERT_EQ(bz_Skeleton_GetAnimBonePosition(fifty, still, 0, 49, &at), 0);
    EXPECT_FLOAT_EQ(at.x, 49.0f);
    bzV3 skinned[3] = {};
    ASSERT_EQ(bz_Skeleton_SkinVertices(fifty, &skin, skinned, nullptr), 0);
    // Skinning in the bind pose returns the stored corner positions unchanged, bit for bit.
    EXPECT_EQ(std::memcmp(skinned, fifty->part->positions[0], sizeof skinned), 0);

    // Sentinel written into the outputs and poses before each refused call, to show the call wrote
    // nothing.
    const bzV3 untouched{-7.0f, -7.0f, -7.0f};
    bzBonePose poses[50];
    // One signature for every posing call so the table can drive them alike; each lambda ignores
    // the arguments its call does not take.
    struct Row
    {
        const char *what;
        int32_t (*call)(bzModel *model, bzLump *lump, bzBonePose *poses, bzV3 *out,
                        bzAnimation *animation);
        bzModel *model;
        bzLump *lump;
    };
    const Row rows[] = {
        {"bone position in a frame, 60 bones",
         [](bzModel *m, bzLump *, bzBonePose *, bzV3 *out, bzAnimation *a)
         { return bz_Skeleton_GetAnimBonePosition(m, a, 0, 55, out); },
         sixty, nullptr},
        {"frame pose, 60 bones",
         [](bzModel *m, bzLump *, bzBonePose *p, bzV3 *, bzAnimation *a)
         { return bz_Skeleton_ApplyAnimFrame(nullptr, m, a, 0, p); },
         sixty, nullptr},
        {"bind pose, 60 bones",
         [](bzModel *m, bzLump *, bzBonePose *p, bzV3 *, bzAnimation *)
         { return bz_Skeleton_CopyBindPose(m, p); },
         sixty, nullptr},
        {"all vertices, 60 bones",
         [](bzModel *m, bzLump *l, bzBonePose *, bzV3 *out, bzAnimation *)
         { return bz_Skeleton_SkinVertices(m, l, out, nullptr); },
         sixty, &skin},
        {"all vertices, 50 bones beside an instance of 3",
         [](bzModel *m, bzLump *l, bzBonePose *, bzV3 *out, bzAnimation *)
         { return bz_Skeleton_SkinVertices(m, l, out, nullptr); },
         fifty, &smallSkin},
        {"one vertex, 60 bones",
         [](bzModel *m, bzLump *l, bzBonePose *, bzV3 *out, bzAnimation *)
         { return bz_Skeleton_SkinVertex(l, m, 2, out); },
         sixty, &skin},
        {"pose update, 50 bones beside an instance of 3",
         [](bzModel *m, bzLump *l, bzBonePose *, bzV3 *, bzAnimation *a)
         {
             // The update reports through bzgLastError, not a return value, so the error is
             // cleared first and read after.
             bzgLastError = 0;
             auto *playing = static_cast<bzSkinInstance *>(l->object);
             playing->anim = a;
             playing->frame = 0;
             // Marks the instance as needing an update, so bz_Skeleton_Update has a frame to pose
             // from the animation.
             playing->flags |= BZ_SKIN_NEEDS_UPDATE;
             bz_Skeleton_Update(l, m);
             return bzgLastError;
         },
         fifty, &smallSkin},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        bzV3 out[3] = {untouched, untouched, untouched};
        for (bzBonePose &p : poses)
            p.position = untouched;
        // Every row is refused with BZ_ERROR_INVALID_PARAMETER.
        EXPECT_EQ(row.call(row.model, row.lump, poses, out, still), BZ_ERROR_INVALID_PARAMETER);
        // Output corner 2 and the first pose must still hold the sentinel.
        EXPECT_EQ(std::memcmp(&out[2], &untouched, sizeof untouched), 0);
        EXPECT_EQ(std::memcmp(&poses[0].position, &untouched, sizeof untouched), 0);
    }
    EXPECT_NE(small->flags & BZ_SKIN_NEEDS_UPDATE, 0) << "the refused update left the pose";

    bz_ReleaseAnimation(still, 0);
    bz_FreeSkinInstance(small);
    bz_FreeSkinInstance(instance);
    bz_ReleaseModel(three);
    bz_ReleaseModel(sixty);
    bz_ReleaseModel(fifty);
}

TEST_F(ModelFileTest, TheWriterReproducesAFileByteForByte)
{
    // Written with strips and the name "Default", as the writer writes them; the checksum is
    // the writer's own.
    TriangleFields s;
    s.materials = {"Default"};
    s.strips = true;
    s.trueCentre = true;
    const std::string fixture = TriangleFile(s);
    bzModel *m = Load(fixture);
    ASSERT_EQ(Kind(m), Got::Model);
    ASSERT_EQ(bz_SaveModelToFile("again.MDL", m, 0, 1), 0);
    const std::string written = ReadWholeFile("again.MDL");
    ASSERT_EQ(written.size(), fixture.size());
    // Bytes 4 to 7 are left out of the comparison and checked instead against the model's
    // fileWord2 after the save.
    EXPECT_EQ(written.substr(0, 4), fixture.substr(0, 4));
    EXPECT_EQ(written.substr(8), fixture.substr(8));
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(written.data()) + 4), m->fileWord2);
    // The word at offset 12 is the payload size: the file length less the 16-byte header.
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(written.data()) + 12),
              written.size() - 16);
    bz_ReleaseModel(m);
}

// The lead word hasPrepData holds the prep-data switch as the caller gave it; any value but 0
// reads back as prep data.
TEST_F(ModelFileTest, TheWriterStoresThePrepDataSwitchAsGiven)
{
    bzModel *m = Load(TriangleFile({}));
    ASSERT_EQ(Kind(m), Got::Model);
    for (const int32_t prep : {1, 2, 7})
    {
        SCOPED_TRACE(prep);
        ASSERT_EQ(bz_SaveModelToFile("again.MDL", m, 0, prep), 0);
        const std::string written = ReadWholeFile("again.MDL");
        // The header plus three words must be present before the word at offset 24 is read.
        ASSERT_GE(written.size(), 28u);
        // After the 16-byte header: polygonCount, dataVertexCount, hasPrepData.
        EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(written.data()) + 24),
                  static_cast<uint32_t>(prep));
        bzModel *back = bz_ReadModelFile("again", 0);
        ASSERT_EQ(Kind(back), Got::Model);
        // Every non-zero switch reads back as prep data: the one face comes back.
        EXPECT_EQ(back->part->faceCount, 1);
        bz_ReleaseModel(back);
    }
    bz_ReleaseModel(m);
}

// Like the byte-for-byte test above, but saved with app_data as well; the fixture carries app_data
// and a polygon flag word of 1 so the writer's output can match it.
TEST_F(ModelFileTest, TheWriterReproducesAFileWithAppDataByteForByte)
{
    bzgModelLoadOptions = 1;
    TriangleFields s;
    s.materials = {"Default"};
    s.strips = true;
    s.trueCentre = true;
    s.app = true;
    s.polygonFlagWord = 1;
    const std::string fixture = TriangleFile(s);
    bzModel *m = Load(fixture);
    ASSERT_EQ(Kind(m), Got::Model);
    ASSERT_NE(m->vertexData, nullptr);
    // Saved with both app_data and prep data.
    ASSERT_EQ(bz_SaveModelToFile("again.MDL", m, 1, 1), 0);
    const std::string written = ReadWholeFile("again.MDL");
    ASSERT_EQ(written.size(), fixture.size());
    EXPECT_EQ(written.substr(0, 4), fixture.substr(0, 4));
    EXPECT_EQ(written.substr(8), fixture.substr(8));
    bz_ReleaseModel(m);
}

// A cube with a saved material and one polygon's material cleared is prepared, saved with both
// blocks and read back. The faces, vertex records, entries, bounds, polygon materials, copy list
// and face-to-polygon table must all come back the same.
TEST_F(ModelFileTest, WrittenModelsReadBackTheSame)
{
    bzMaterial *red = bz_CreateMaterial("red", 1);
    ASSERT_EQ(bz_SaveMaterial("red.MTL", red), 0);
    bzModel *cube = bz_CreateCubeModel("cube", red, 2.0f);
    cube->vertexData->polygons[3].material = nullptr;
    ASSERT_EQ(bz_PrepareModelGeometry(cube, 0xFFBF), 0);
    // The file red.MTL written above serves the read; the test's own reference is no longer
    // needed.
    bz_ReleaseMaterial(red);
    char path[] = "cube.xyz";
    // bz_SaveModel edits the path in place: "cube.xyz" becomes "cube", and the file is written as
    // cube.MDL.
    ASSERT_EQ(bz_SaveModel(path, cube, 1, 1), 0);
    EXPECT_STREQ(path, "cube");
    const std::string bytes = ReadWholeFile("cube.MDL");
    EXPECT_EQ(bz_GetU32LE(reinterpret_cast<const uint8_t *>(bytes.data()) + 12), bytes.size() - 16);
    bzgModelLoadOptions = 1;
    // Read with hash 7; the hash is not compared in this test.
    bzModel *back = bz_ReadModelFile("cube", 7);
    ASSERT_EQ(Kind(back), Got::Model);
    const bzModelPart *a = cube->part, *b = back->part;
    ASSERT_EQ(a->faceCount, b->faceCount);
    EXPECT_EQ(std::memcmp(a->faces, b->faces, sizeof(bzModelFace) * a->faceCount), 0);
    ASSERT_EQ(a->vertexCount, b->vertexCount);
    for (int32_t v = 0; v < a->vertexCount; ++v)
    {
        bzVertexRecord x{}, y{};
        bz_GetModelVertex(cube, v, &x);
        bz_GetModelVertex(back, v, &y);
        EXPECT_EQ(std::memcmp(&x.position, &y.position, sizeof x.position), 0) << v;
        EXPECT_EQ(std::memcmp(&x.normal, &y.normal, sizeof x.normal), 0) << v;
        EXPECT_EQ(x.colour, y.colour) << v;
        EXPECT_EQ(x.u0, y.u0) << v;
        EXPECT_EQ(x.v1, y.v1) << v;
    }
    ASSERT_EQ(a->entryCount, b->entryCount);
    bool sawNone = false;
    for (int32_t e = 0; e < a->entryCount; ++e)
    {
        // The grey default material is written as "Default" and read back as none.
        const bzMaterial *ma =
            a->entries[e].material == bzgMaterial_default ? nullptr : a->entries[e].material;
        EXPECT_EQ(ma ? std::string(ma->shortName) : "",
                  b->entries[e].material ? std::string(b->entries[e].material->shortName) : "");
        sawNone = sawNone || !b->entries[e].material;
        EXPECT_EQ(a->entries[e].stripIndexCount, b->entries[e].stripIndexCount);
        EXPECT_EQ(a->entries[e].listIndexCount, b->entries[e].listIndexCount);
        EXPECT_EQ(std::memcmp(&a->entries[e].centre, &b->entries[e].centre, 40), 0);
    }
    EXPECT_TRUE(sawNone);
    EXPECT_NE(bytes.find("Default"), std::string::npos);
    EXPECT_EQ(std::memcmp(&cube->radius, &back->radius, 40), 0);
    ASSERT_EQ(back->vertexData->polygonCount, 12);
    for (int32_t i = 0; i < 12; ++i)
        EXPECT_EQ(back->vertexData->polygons[i].material == nullptr, i == 3) << i;
    // The copy list and each data vertex's run of it.
    const bzModelVertexData *da = cube->vertexData, *db = back->vertexData;
    ASSERT_NE(da->table3, nullptr);
    ASSERT_NE(db->table3, nullptr);
    EXPECT_EQ(std::memcmp(da->table3, db->table3, 4u * static_cast<uint32_t>(a->vertexCount)), 0);
    ASSERT_EQ(da->vertexCount, db->vertexCount);
    for (int32_t v = 0; v < db->vertexCount; ++v)
    {
        EXPECT_EQ(db->vertices[v].runCount, da->vertices[v].runCount) << v;
        // Runs are compared as offsets into each model's own table3, since the two tables sit at
        // different addresses.
        EXPECT_EQ(db->vertices[v].run - db->table3, da->vertices[v].run - da->table3) << v;
    }
    ASSERT_NE(db->faceToPolygon, nullptr);
    EXPECT_EQ(
        std::memcmp(da->faceToPolygon, db->faceToPolygon, 4u * static_cast<uint32_t>(a->faceCount)),
        0);
    bz_ReleaseModel(back);
    bz_ReleaseModel(cube);
}

TEST_F(ModelFileTest, WriteFailuresAndCountsThatDoNotFitAreReported)
{
    bzModel *m = bz_CreateCubeModel("c", nullptr, 1.0f);
    bzFileIOHandlers saved;
    bz_FileIO_GetHandlers(&saved);
    bzFileIOHandlers failing = saved;
    // A write handler that reports 0 bytes written makes the save return 19.
    failing.write = [](const void *, size_t, size_t, bzFileHandle *) -> size_t { return 0; };
    bz_FileIO_SetHandlers(&failing);
    const int32_t result = bz_SaveModelToFile("fail.MDL", m, 1, 1);
    bz_FileIO_SetHandlers(&saved);
    EXPECT_EQ(result, 19);
    // A folder that does not exist also makes the save return 19.
    EXPECT_EQ(bz_SaveModelToFile("no_such_folder\\x.MDL", m, 1, 1), 19);
    // Prep data alone saves without error.
    EXPECT_EQ(bz_SaveModelToFile("nopart.MDL", m, 0, 1), 0);
    // Grows the cube's data vertices to 70,000, more than a 16-bit count holds; the call is
    // expected to return 8.
    ASSERT_EQ(bz_GrowModelVertices(m, 70000), 8);
    // app_data of 70,000 vertices is refused with 20.
    EXPECT_EQ(bz_SaveModelToFile("big.MDL", m, 1, 0), 20);
    bz_ReleaseModel(m);
}

// A save that is refused, or whose write fails, leaves the file it would have replaced as it
// was: the model is checked and its image made before the file is touched, and the bytes go to
// a file beside it that takes the name only once whole.
TEST_F(ModelFileTest, ARefusedOrFailedSaveLeavesTheOldFileAsItWas)
{
    bzModel *cube = bz_CreateCubeModel("c", nullptr, 1.0f);
    ASSERT_EQ(bz_SaveModelToFile("keep.MDL", cube, 1, 1), 0);
    const std::string before = ReadWholeFile("keep.MDL");
    ASSERT_GT(before.size(), 16u);
    bzModel *bare = bz_CreateModel(0, 0); // neither part nor vertex data
    bzModel *big = bz_CreateCubeModel("big", nullptr, 1.0f);
    ASSERT_EQ(bz_GrowModelVertices(big, 70000), 8);
    struct Row
    {
        const char *what;
        bzModel *model;
        int32_t app, prep, code;
        bool failingWrite;
    };
    // Expected codes: 71 for no model, 76 for prep data of a model with no part, 29 when neither
    // block is asked for, 20 for the vertex count, and 19 for the failed write.
    const Row rows[] = {
        {"no model", nullptr, 1, 1, 71, false},
        {"prep data of a model without part", bare, 0, 1, 76, false},
        {"neither form", cube, 0, 0, 29, false},
        {"more data vertices than 16 bits count", big, 1, 0, 20, false},
        {"a write that fails", cube, 1, 1, 19, true},
    };
    bzFileIOHandlers saved;
    bz_FileIO_GetHandlers(&saved);
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        bzFileIOHandlers failing = saved;
        // Installed only for the failing-write row; the saved handlers are restored right after
        // each save.
        failing.write = [](const void *, size_t, size_t, bzFileHandle *) -> size_t { return 0; };
        if (row.failingWrite)
            bz_FileIO_SetHandlers(&failing);
        const int32_t result = bz_SaveModelToFile("keep.MDL", row.model, row.app, row.prep);
        bz_FileIO_SetHandlers(&saved);
        EXPECT_EQ(result, row.code);
        // The old bytes are still in place, and no file beside it has been left behind.
        EXPECT_TRUE(ReadWholeFile("keep.MDL") == before);
        EXPECT_FALSE(std::filesystem::exists("keep.MDL.new"));
    }
    bz_ReleaseModel(big);
    bz_ReleaseModel(bare);
    bz_ReleaseModel(cube);
}

// bz_LoadModel returns the already loaded model, with a further reference, for the same path. It
// loads a new one when load flag 1 is set or when the loaded model is marked never shared, and a
// separate one for a different path to a file of the same base name. The device reader and the
// missing-model hook are checked in the second half.
TEST_F(ModelFileTest, SharingAndFreshLoads)
{
    Put("tri.MDL", TriangleFile({}));
    bzModel *a = bz_LoadModel("tri");
    bzModel *b = bz_LoadModel("tri");
    ASSERT_EQ(Kind(a), Got::Model);
    EXPECT_EQ(a, b);
    // Two loads of the same path give two references on one model.
    EXPECT_EQ(a->refCount, 2);
    // Load flag 1 makes the next load read afresh.
    bz_SetLoadFlags(1);
    bzModel *c = bz_LoadModel("tri");
    bz_SetLoadFlags(0);
    EXPECT_NE(c, a);
    a->flags |= BZ_MODEL_NEVER_SHARED;
    bzModel *d = bz_LoadModel("tri");
    EXPECT_NE(d, a); // the never-shared one is passed over and a new one loaded
    EXPECT_NE(d, c);
    Put("sub/tri.MDL", TriangleFile({}));
    // A different path to a file with the same base name gets its own model.
    bzModel *e = bz_LoadModel("sub\\tri");
    EXPECT_NE(e, c);
    EXPECT_NE(e, a);
    // A device reader comes first unless the options skip it; the hook comes last.
    static bzModel *stand;
    stand = bz_CreateCubeModel("mdx", nullptr, 1.0f);
    bzgModel_mdxLoader = [](const char *, uint32_t) { return stand; };
    // The fresh-load flag is set so the call does not simply return a shared model, and the loader
    // is reached.
    bz_SetLoadFlags(1);
    EXPECT_EQ(bz_LoadModel("tri"), stand);
    bzgModelLoadOptions = BZ_MODELOPT_NO_MDX;
    bzModel *f = bz_LoadModel("tri");
    EXPECT_NE(f, stand);
    bzgModel_missingHook = [](const char *) { return stand; };
    EXPECT_EQ(bz_LoadModel("nothing_here"), stand);
    bzgModel_missingHook = nullptr;
    bzgModel_mdxLoader = nullptr;
    bz_SetLoadFlags(0);
    // a appears twice because two loads shared it.
    for (bzModel *m : {a, a, c, d, e, f, stand})
        bz_ReleaseModel(m);
}

// Getting a model whose file holds an unknown version gives the cube "Box" of edge 1 and error
// 58; the cube does not carry the path's hash, so every later load makes a new one, and no
// missing-model hook is asked.
TEST_F(ModelFileTest, AnUnknownVersionGivesANewBoxOnEveryLoad)
{
    // Version 0x600 is outside the ones the reader knows.
    Put("odd.MDL", Container(0x2345, 0x600, 0, TrianglePayload({})));
    static int32_t hookCalls;
    hookCalls = 0;
    bzgModel_missingHook = [](const char *) -> bzModel *
    {
        ++hookCalls;
        return nullptr;
    };
    bzgLastError = 0;
    bzModel *first = bz_LoadModel("odd");
    EXPECT_EQ(bzgLastError, 58);
    bzModel *second = bz_LoadModel("odd");
    bzgModel_missingHook = nullptr;
    ASSERT_EQ(Kind(first), Got::Box);
    ASSERT_EQ(Kind(second), Got::Box);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->refCount, 1);
    EXPECT_NE(first->nameHash, bz_HashString("odd"));
    // Its corners span 1 on every axis.
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        // low and high start beyond any corner, so the first vertex sets both.
        float low = 1e9f, high = -1e9f;
        for (int32_t v = 0; v < first->vertexData->vertexCount; ++v)
        {
            const bzModelDataVertex &p = first->vertexData->vertices[v];
            const float x = axis == 0 ? p.x : axis == 1 ? p.y : p.z;
            low = std::min(low, x);
            high = std::max(high, x);
        }
        EXPECT_FLOAT_EQ(high - low, 1.0f) << axis;
    }
    EXPECT_EQ(hookCalls, 0);
    bz_ReleaseModel(first);
    bz_ReleaseModel(second);
}

// bz_TestModelFile loads a file and, when it gives a real model, writes it back at version 0x509
// under the same name and returns 1. A file that gives the cube or does not exist returns 0.
TEST_F(ModelFileTest, TestModelFileRewritesAsTheCurrentVersion)
{
    TriangleFields s;
    s.version = 0x505;
    Put("old.MDL", TriangleFile(s));
    char path[] = "old";
    EXPECT_EQ(bz_TestModelFile(path), 1);
    const std::string bytes = ReadWholeFile("old.MDL");
    // The version is the 16-bit word at offset 2 of the header.
    EXPECT_EQ(bz_GetU16LE(reinterpret_cast<const uint8_t *>(bytes.data()) + 2), 0x509);
    bzModel *m = bz_ReadModelFile("old", 0);
    ASSERT_EQ(Kind(m), Got::Model);
    // The rewritten file's checksum word is what the reader keeps as fileWord2.
    EXPECT_EQ(m->fileWord2, bz_GetU32LE(reinterpret_cast<const uint8_t *>(bytes.data()) + 4));
    EXPECT_EQ(m->part->faceCount, 1);
    bz_ReleaseModel(m);
    // A file that gives only the stand-in cube is left as it was.
    Put("bad.MDL", Container(0x2345, 0x600, 0, "xxxx"));
    char bad[] = "bad";
    EXPECT_EQ(bz_TestModelFile(bad), 0);
    EXPECT_EQ(ReadWholeFile("bad.MDL"), Container(0x2345, 0x600, 0, "xxxx"));
    char missing[] = "missing";
    EXPECT_EQ(bz_TestModelFile(missing), 0);
}

// During its one load the test forces a fresh read and lets the image maps try ".tdx" files;
// both switches are put back as they were.
TEST_F(ModelFileTest, TestModelFileLoadsFreshWithTdxFilesAllowed)
{
    Put("seen.MDL", TriangleFile({}));
    static int32_t skipSeen, flagsSeen, calls;
    skipSeen = flagsSeen = -1;
    calls = 0;
    // The device reader is asked first and answers nothing, so the ".MDL" reader goes on.
    bzgModel_mdxLoader = [](const char *, uint32_t) -> bzModel *
    {
        ++calls;
        skipSeen = bzgImage_skipTdx;
        flagsSeen = static_cast<int32_t>(bzgLoadFlags);
        return nullptr;
    };
    const int32_t skipBefore = bzgImage_skipTdx;
    const uint32_t flagsBefore = bzgLoadFlags;
    // Set opposite to what the load is expected to use, so the sampled values show the function
    // changed them.
    bzgImage_skipTdx = 1;
    bzgLoadFlags = 0;
    char path[] = "seen";
    EXPECT_EQ(bz_TestModelFile(path), 1);
    bzgModel_mdxLoader = nullptr;
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(skipSeen, 0);
    EXPECT_EQ(flagsSeen & 1, 1);
    // After the call both switches are back at the values set just before it.
    EXPECT_EQ(bzgImage_skipTdx, 1);
    EXPECT_EQ(bzgLoadFlags, 0u);
    // Restores the values the process had before the test.
    bzgImage_skipTdx = skipBefore;
    bzgLoadFlags = flagsBefore;
}

// Every proper prefix of three files must be refused, both from disk and from memory, never giving
// a real model; from disk it must also set an error. The files are a skinned triangle with both
// blocks, a 0x505 triangle and a 0x403 payload.
TEST_F(ModelFileTest, EveryTruncationGivesAClearError)
{
    bzgModelLoadOptions = 1;
    bzModel *skinned = SkinnedTriangle();
    // Adds vertex data to the skinned triangle so the saved file carries app_data besides the
    // skeleton.
    ASSERT_EQ(bz_CreateModelVertexData(skinned, 3, 1), 0);
    ASSERT_EQ(bz_SaveModelToFile("whole.MDL", skinned, 1, 1), 0);
    bz_ReleaseModel(skinned);
    const std::string whole = ReadWholeFile("whole.MDL");
    for (const std::string &file :
         {whole, TriangleFile({0x505, true, true}), Container(0x2345, 0x403, 0, OldPayload(true))})
        for (size_t n = 0; n < file.size(); ++n)
        {
            SCOPED_TRACE(n);
            // The payload runs to the end of the cut file when its size says more.
            std::string cut = file.substr(0, n);
            bzModel *m = Load(cut);
            EXPECT_NE(Kind(m), Got::Model);
            EXPECT_NE(bzgLastError, 0);
            bz_ReleaseModel(m);
            // In memory the same.
            m = bz_ReadModelImage(reinterpret_cast<const uint8_t *>(cut.data()),
                                  static_cast<uint32_t>(cut.size()), "tri", 0);
            EXPECT_NE(Kind(m), Got::Model);
            bz_ReleaseModel(m);
        }
}

// Random changes of one to four bytes in a saved cube must either be refused or give a model that
// the writer can save. A file it writes must read back with equal face, vertex and entry counts
// and the same presence of vertex data.
TEST_F(ModelFileTest, MutatedFilesReadBackConsistently)
{
    bzgModelLoadOptions = 1;
    bzModel *cube = bz_CreateCubeModel("cube", nullptr, 1.0f);
    ASSERT_EQ(bz_SaveModelToFile("mutable.MDL", cube, 1, 1), 0);
    bz_ReleaseModel(cube);
    const std::string base = ReadWholeFile("mutable.MDL");
    // A fixed seed makes every run try the same byte changes.
    std::mt19937 random(12345);
    int32_t models = 0;
    for (FuzzRounds rounds(1500, 100); rounds.Next();)
    {
        std::string bytes = base;
        const int32_t flips = 1 + static_cast<int32_t>(random() % 4);
        for (int32_t k = 0; k < flips; ++k)
            bytes[random() % bytes.size()] = static_cast<char>(random());
        bzModel *m = bz_ReadModelImage(reinterpret_cast<const uint8_t *>(bytes.data()),
                                       static_cast<uint32_t>(bytes.size()), "m", 0);
        if (Kind(m) == Got::Model)
        {
            // Whatever was accepted is a model the writer writes and the reader reads again to
            // the same counts.
            ++models;
            // Saves app_data only when the accepted model has vertex data.
            const int32_t app = m->vertexData ? 1 : 0;
            const int32_t written = bz_SaveModelToFile("again.MDL", m, app, 1);
            // Saves the writer refuses are allowed; only a file that was written must read back.
            if (written == 0)
            {
                bzModel *again = bz_ReadModelFile("again", 0);
                ASSERT_EQ(Kind(again), Got::Model);
                EXPECT_EQ(again->part->faceCount, m->part->faceCount);
                EXPECT_EQ(again->part->vertexCount, m->part->vertexCount);
                EXPECT_EQ(again->part->entryCount, m->part->entryCount);
                EXPECT_EQ(again->vertexData != nullptr, app == 1);
                bz_ReleaseModel(again);
            }
        }
        bz_ReleaseModel(m);
    }
    // At least one changed file must still load as a model, or the round trip was never exercised.
    EXPECT_GT(models, 0);
}
} // namespace

namespace
{
// The triangle with app_data and a source bone block of two bones and three skin vertices.
bzModel *BonedTriangle()
{
    TriangleFields s;
    s.app = true;
    bzModel *m = Load(TriangleFile(s));
    bzModelVertexData *d = m->vertexData;
    // Sets the flag that marks the vertex data as carrying bone data.
    d->userWord |= BZ_VDATA_BONES;
    auto *bones =
        static_cast<bzModelBoneData *>(bz_MemAlloc(sizeof(bzModelBoneData), BZ_MEM_CLEAR));
    d->boneData = bones;
    // The hip is the root; the knee is its child, one unit below at (0, -1, 0).
    bones->boneCount = 2;
    auto *records =
        static_cast<bzModelDataBone *>(bz_MemAlloc(2 * sizeof(bzModelDataBone), BZ_MEM_CLEAR));
    bones->bones = records;
    std::strcpy(records[0].name, "hip");
    records[0].parent = -1;
    std::strcpy(records[1].name, "knee");
    records[1].parent = 0;
    records[1].position = {0, -1, 0};
    bones->weightCount = 3;
    auto *skins =
        static_cast<bzModelSkinVertex *>(bz_MemAlloc(3 * sizeof(bzModelSkinVertex), BZ_MEM_CLEAR));
    bones->weights = skins;
    // Only skin vertex 1 has influences: two, weighted 0.25 and 0.75, the second on bone 1 with
    // offset (1, 2, 3). Vertices 0 and 2 stay cleared with count 0.
    skins[1].count = 2;
    skins[1].bones[1] = 1;
    skins[1].weights[0] = 0.25f;
    skins[1].weights[1] = 0.75f;
    skins[1].offsets[1] = {1, 2, 3};
    return m;
}
} // namespace

// The source bone block saved with app_data reads back whole and marks the model skinned. A skin
// record of 21 influences, an influence on a bone past the two, or a parent past the bones gives
// the cube and 29.
TEST_F(ModelFileTest, SourceBonesRoundTripAndOverfullSkinRecordsAreRefused)
{
    bzgModelLoadOptions = 1;
    bzModel *m = BonedTriangle();
    ASSERT_EQ(bz_SaveModelToFile("boned.MDL", m, 1, 1), 0);
    bz_ReleaseModel(m);
    const std::string bytes = ReadWholeFile("boned.MDL");
    bzModel *back = bz_ReadModelFile("boned", 0);
    ASSERT_EQ(Kind(back), Got::Model);
    EXPECT_NE(back->flags & BZ_MODEL_SKINNED, 0);
    const bzModelBoneData *bones = back->vertexData->boneData;
    ASSERT_NE(bones, nullptr);
    ASSERT_EQ(bones->boneCount, 2);
    const auto *records = static_cast<const bzModelDataBone *>(bones->bones);
    EXPECT_STREQ(records[1].name, "knee");
    EXPECT_EQ(records[0].parent, -1);
    EXPECT_FLOAT_EQ(records[1].position.y, -1.0f);
    ASSERT_EQ(bones->weightCount, 3u);
    const auto *skins = static_cast<const bzModelSkinVertex *>(bones->weights);
    EXPECT_EQ(skins[0].count, 0);
    EXPECT_EQ(skins[1].count, 2);
    EXPECT_EQ(skins[1].bones[1], 1);
    EXPECT_FLOAT_EQ(skins[1].weights[1], 0.75f);
    EXPECT_FLOAT_EQ(skins[1].offsets[1].z, 3.0f);
    bz_ReleaseModel(back);

    // The skin records are the file's last bytes: 2, then 2 + 2 x 18, then 2 bytes; before
    // them the skin count and the two 82-byte bones.
    const size_t second = bytes.size() - 2 - (2 + 2 * 18);
    const size_t knee = second - 2 - 4 - 82;
    // Each bone's parent follows its 32-byte name as a u16 carrying the signed byte: the hip's
    // -1 is 0xFFFF, the knee's 0 is 0x0000.
    EXPECT_EQ(bytes.substr(knee - 82 + 32, 2), std::string("\xFF\xFF", 2));
    EXPECT_EQ(bytes.substr(knee + 32, 2), std::string("\x00\x00", 2));
    struct Row
    {
        const char *what;
        size_t at;
        uint16_t value;
    };
    // The second row rewrites the first two bytes of skin vertex 1's second influence, turning its
    // bone 1 into bone 2.
    const Row rows[] = {
        {"21 influences", second, 21},
        {"influence of a bone past the list", second + 2 + 18, 2},
        {"parent past the bones", knee + 32, 5},
    };
    for (const Row &row : rows)
    {
        SCOPED_TRACE(row.what);
        std::string bad = bytes;
        // Each value is written as a little-endian 16-bit word at its position.
        bad[row.at] = static_cast<char>(row.value & 0xFF);
        bad[row.at + 1] = static_cast<char>(row.value >> 8);
        bzModel *b = Load(bad, "boned");
        EXPECT_EQ(Kind(b), Got::Box);
        EXPECT_EQ(bzgLastError, 29);
        bz_ReleaseModel(b);
    }
}

// Option bit 5 (0x20) together with bit 0 makes the reader drop the part's faces and the
// face-to-polygon table, while the vertices and polygons are still read.
TEST_F(ModelFileTest, OptionBit5SkipsTheFacesAndTheirPolygonTable)
{
    TriangleFields s;
    s.app = true;
    bzgModelLoadOptions = 1 | 0x20;
    bzModel *m = Load(TriangleFile(s));
    ASSERT_EQ(Kind(m), Got::Model);
    EXPECT_EQ(m->part->faceCount, 0);
    EXPECT_EQ(m->part->vertexCount, 3);
    EXPECT_EQ(m->vertexData->faceToPolygon, nullptr);
    EXPECT_EQ(m->vertexData->polygonCount, 1);
    bz_ReleaseModel(m);
}

namespace
{
// Two separate quads, each of two triangles sharing an edge with consistent winding, so that
// the strips are two strips of 4 joined into one.
bzModel *TwoQuads()
{
    // Sized for the 8 vertices and 4 polygons the loops below fill.
    bzModel *m = bz_CreateModel(4, 8);
    for (int32_t q = 0; q < 2; ++q)
    {
        // The second quad starts at x = 3, two units clear of the first.
        const float x = 3.0f * static_cast<float>(q);
        const float corners[4][2] = {{x, 0}, {x + 1, 0}, {x, 1}, {x + 1, 1}};
        for (int32_t k = 0; k < 4; ++k)
        {
            m->vertexData->vertices[4 * q + k].x = corners[k][0];
            m->vertexData->vertices[4 * q + k].y = corners[k][1];
        }
        const uint32_t b = static_cast<uint32_t>(4 * q);
        // (b, b+1, b+2) and (b+2, b+1, b+3) share the edge from b+1 to b+2 and run along it in
        // opposite directions, which is the consistent winding.
        const uint32_t tris[2][3] = {{b, b + 1, b + 2}, {b + 2, b + 1, b + 3}};
        for (int32_t t = 0; t < 2; ++t)
        {
            bzModelPolygon &p = m->vertexData->polygons[2 * q + t];
            std::memcpy(p.v, tris[t], sizeof p.v);
            p.smoothing = 1;
        }
    }
    // Preparing builds the part and its strips from the polygons.
    EXPECT_EQ(bz_PrepareModelGeometry(m, 0xFFBF), 0);
    return m;
}
} // namespace

// The writer stores each strip index as a 32-bit word and sets bit 31 on the words that complete
// join triangles. The reader turns them back into the same 16-bit strip and four faces.
TEST_F(ModelFileTest, StripWordsOfJoinTrianglesCarryBit31AndReadBack)
{
    bzModel *m = TwoQuads();
    const bzMaterialEntry &e = m->part->entries[0];
    // Strips of 4 and 4 join as S0[0..3], S0[3], S1[0], S1[0], S1[1], S1[2..3]: 10 words, of
    // which words 4 to 7 complete triangles with two equal indices.
    ASSERT_EQ(e.stripIndexCount, 10u);
    EXPECT_EQ(e.listIndexCount, 0u);
    std::vector<uint16_t> strip(e.stripIndices, e.stripIndices + e.stripIndexCount);
    ASSERT_EQ(bz_SaveModelToFile("quads.MDL", m, 0, 1), 0);
    const std::string bytes = ReadWholeFile("quads.MDL");
    ByteWriter words;
    words.U32(10);
    // Words 4 to 7 are written as index | 0x80000000, the rest as the bare index.
    for (size_t k = 0; k < strip.size(); ++k)
        words.U32(strip[k] | (k >= 4 && k <= 7 ? 0x80000000u : 0u));
    EXPECT_NE(bytes.find(words.bytes), std::string::npos) << "the strip's words as written";

    bzModel *back = bz_ReadModelFile("quads", 0);
    ASSERT_EQ(Kind(back), Got::Model) << bzgLastError;
    ASSERT_EQ(back->part->entries[0].stripIndexCount, 10u);
    // 20 bytes cover all ten 16-bit indices.
    EXPECT_EQ(std::memcmp(back->part->entries[0].stripIndices, strip.data(), 20), 0);
    EXPECT_EQ(back->part->faceCount, 4);
    bz_ReleaseModel(back);
    bz_ReleaseModel(m);
}
