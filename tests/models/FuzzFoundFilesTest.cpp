// Files that random testing found to read or write wrongly, kept byte for byte: each model must
// read as a model (not the stand-in cube) that writes and reads back as the same model, and the
// material must share its pictures and keep its texture names over saves.
#include "ModelRoundTrip.h"
#include "ModelsTestSupport.h"
#include "core/NameHash.h"
#include "models/MaterialFile.h"
#include "models/ModelFile.h"

#include "ImgFileWriter.h"

#include <cstring>
#include <string>

namespace
{
using FuzzFoundFilesTest = ModelRecordsTest;

template <size_t N> std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// Version 0x506 with app_data only: one polygon of the "DEFAULT" material.
const std::string kMaterialNumber = Bytes(
    "\x45\x23\x06\x05\x01\x00\x00\x00\xeb\x00\x00\x00\x01\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
    "\x00\x01\x00\x44\x45\x46\x41\x55\x4c\x54\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x01\x00\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00"
    "\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x40\x40\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00\x40\x40\x05");

// Version 0x502: bounds, one material and one face, and no mesh block to give it vertices.
const std::string kFacesWithoutVertices = Bytes(
    "\x45\x23\x02\x05\x00\x00\x00\x00\x74\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40"
    "\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00"
    "\x00\x00\x00\x00\x10\x41\x00\x00\x10\x41\x00\x00\x10\x41\x01\x00\x44\x45\x46\x41\x55\x4c\x54"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00");

// Version 0x500: the bounds and nothing else.
const std::string kBoundsOnly = Bytes(
    "\x45\x23\x00\x05\x00\x00\x00\x00\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x40"
    "\x3f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3f\x00\x00\x80\x3f\x00\x00"
    "\x00\x00\x00\x00\x10\x41\x00\x00\x10\x41\x00\x00\x10\x41");

// Version 0x508 with app_data of no vertices and no polygons, and trailing bytes.
const std::string kEmptyAppData = Bytes(
    "\x45\x23\x08\x05\xaa\x1b\x25\x3f\xaa\x00\x10\x62\x00\x00\x67\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\xa7\x00\x00\x00\x00\x00\x00\x00\x45\x23\x08\x05\x0d\xf0\x0d\x60"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00");

// A material of version 0x0407 whose layers name the textures "H1", "T1", "t1.img" and
// 0x12345678's bytes.
const std::string kTextureNameCase = Bytes(
    "\x07\x04\x04\x00\x00\x00\x74\x30\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xc3\x00\x00\x00\x00\x00\x00\x3f"
    "\x00\x00\x00\x00\x00\x00\x00\x40\x00\x00\x80\x3e\x00\x00\x00\x00\x01\x02\x00\x07\x00\x03\x48"
    "\x31\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x07\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x3f\x03\x00\x00\x00\x00\x00\x00"
    "\x40\x00\x00\x80\x3e\x00\x00\x00\x00\x02\x02\x01\x07\x00\x03\x54\x31\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x02\x00\x00\x00\x00\x00\x00\x3f\x06\x00\x00\x00\x00\x00\x00\x40\x00\x00\x80\x3e\x00\x00"
    "\x00\x00\x03\x02\x00\x07\x00\x03\x74\x31\x2e\x69\x6d\x67\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x03\x00\x00\x00\x00\x00"
    "\x00\x3f\x0f\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x3e\x00\x00\x00\x00\x04\x02\x01\x07\x00"
    "\x03\x78\x56\x34\x12\x00\x00\x40\x3f\x00\x34\x12\x04\x04\x00\x28\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x3f\x00\x00\x00\x3f\x00\x00\x80\x3f\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00");

bool IsBox(const bzModel *m)
{
    return m && std::strcmp(m->name, "Box") == 0 && m->vertexData &&
           m->vertexData->vertexCount == 8 && m->vertexData->polygonCount == 12;
}

TEST_F(FuzzFoundFilesTest, ModelsReadBackAsTheModelsWritten)
{
    struct Row
    {
        const char *what;
        const std::string *bytes;
        int32_t faces;    // of the part read, -1 without a part
        int32_t vertices; // of the app_data read, -1 without app_data
    };
    const Row rows[] = {
        {"0x506 polygon of the default material", &kMaterialNumber, 1, 3},
        {"0x502 faces without vertices", &kFacesWithoutVertices, 0, -1},
        {"0x508 empty app_data", &kEmptyAppData, 0, 0},
    };
    for (uint32_t options : {0u, 1u})
        for (const Row &row : rows)
        {
            SCOPED_TRACE(std::string(row.what) + (options ? ", app_data option" : ""));
            bzgModelLoadOptions = options;
            Put("found.MDL", *row.bytes);
            bzgLastError = 0;
            bzModel *m = bz_ReadModelFile("found", 0);
            ASSERT_NE(m, nullptr) << bzgLastError;
            ASSERT_FALSE(IsBox(m));
            EXPECT_EQ(bzgLastError, 0);
            ASSERT_NE(m->part, nullptr);
            EXPECT_EQ(m->part->faceCount, row.faces);
            EXPECT_EQ(m->vertexData ? m->vertexData->vertexCount : -1, row.vertices);
            bzModel *back = WriteAndReadBack(m, "again");
            EXPECT_FALSE(IsBox(back));
            if (back)
                ExpectSameModel(m, back);
            bz_ReleaseModel(back);
            bz_ReleaseModel(m);
        }
}

TEST_F(FuzzFoundFilesTest, ABoundsOnlyModelIsNotWrittenAsAnEmptyFile)
{
    Put("found.MDL", kBoundsOnly);
    bzModel *m = bz_ReadModelFile("found", 0);
    ASSERT_NE(m, nullptr);
    ASSERT_FALSE(IsBox(m));
    EXPECT_EQ(m->part, nullptr);
    EXPECT_EQ(m->vertexData, nullptr);
    EXPECT_FLOAT_EQ(m->radius, 0.75f);
    EXPECT_FLOAT_EQ(m->boxMax.y, 1.0f);
    // Nothing of it fits a file that reads back: every way of writing it is refused, and what
    // is left reads as no model rather than as the stand-in cube.
    for (int32_t app : {0, 1})
        for (int32_t prep : {0, 1})
        {
            EXPECT_EQ(bz_SaveModelToFile("again.MDL", m, app, prep), 76) << app << prep;
            EXPECT_EQ(bz_ReadModelFile("again", 0), nullptr);
        }
    bz_ReleaseModel(m);
}
TEST_F(FuzzFoundFilesTest, ATextureNamedWithAndWithoutItsExtensionIsOnePicture)
{
    // Both spellings exist, as on a file system that ignores letter case.
    ImgFileLayout layout;
    layout.data = RawARGB({0xFF102030});
    for (const char *name : {"H1.img", "T1.img", "t1.img"})
        Put(name, BuildImgFile(layout));
    Put("case.MTL", kTextureNameCase);
    bzgLoadFlags = BZ_LOADFLAG_FRESH_MATERIALS;
    bzMaterial *m = bz_LoadMaterial("case");
    ASSERT_NE(m, nullptr) << bzgLastError;
    ASSERT_EQ(m->layerCount, 4);
    // Layers 2 and 3 name "T1" and "t1.img": one picture, loaded once.
    EXPECT_EQ(m->layers[2].image, m->layers[3].image);
    EXPECT_EQ(bzgImage_count, 2);
    ASSERT_NE(m->layers[3].image, nullptr);
    EXPECT_STREQ(m->layers[3].image->name, "T1");
    // Saving and loading again keeps the texture names: the second save writes the same file
    // as the first.
    ASSERT_EQ(bz_SaveMaterial("case", m), 0);
    const std::string first = ReadWholeFile("case.MTL");
    bz_ReleaseMaterial(m);
    m = bz_LoadMaterial("case");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(bzgImage_count, 2);
    ASSERT_EQ(bz_SaveMaterial("case", m), 0);
    EXPECT_EQ(ReadWholeFile("case.MTL"), first);
    bz_ReleaseMaterial(m);
}
} // namespace
