// Runs the image, texture, material and model readers over files written from random content
// (which must read back equal) and over damaged copies of them (which must either load or be
// refused with an error code, leaving no image, material or open file behind and rewriting
// nothing; a damaged model that loads must write and read back as itself).
#include "models/ImgFile.h"
#include "models/MaterialFile.h"
#include "models/ModelFile.h"

#include "ImgFileWriter.h"
#include "ModelRoundTrip.h"
#include "ModelsTestSupport.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Applies one to three random edits to a copy of the input, each chosen from five kinds: flip one
// bit, overwrite a four-byte little-endian word, truncate, append a run of one repeated byte, or
// overwrite one byte. Any case that needs bytes does nothing on an empty string, so every result
// is a valid string, possibly empty.
std::string Mutate(const std::string &in, std::mt19937 &random)
{
    std::string s = in;
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits; ++e)
    {
        const size_t size = s.size();
        switch (random() % 5)
        {
        case 0:
            if (size)
                s[random() % size] ^= static_cast<char>(1u << (random() % 8));
            break;
        case 1: // a random word, mostly in the header
            if (size >= 4)
            {
                // The word always fits: for a 10-byte string `at` is below 7, so the last byte
                // written is at most index 9; from 40 bytes up `at` stays below 37, so the word
                // lands within the first 40 bytes.
                const size_t at = random() % (size < 40 ? size - 3 : 37);
                // Half the words are full 32-bit values and half are below 300, so both huge and
                // plausible sizes or counts get tried.
                const uint32_t v = random() % 2 ? random() : random() % 300;
                for (int i = 0; i < 4; ++i)
                    s[at + i] = static_cast<char>(v >> (8 * i));
            }
            break;
        // Truncation always leaves fewer bytes than before: a 10-byte string becomes 0 to 9 bytes
        // long.
        case 2: s.resize(size ? random() % size : 0); break;
        // Appends 0 to 19 copies of one random byte, so this edit can also leave the string
        // unchanged.
        case 3: s.append(random() % 20, static_cast<char>(random())); break;
        default:
            if (size)
                s[random() % size] = static_cast<char>(random());
            break;
        }
    }
    return s;
}

// A random image: its file and the pixels (0xAARRGGBB, or indices) it must read back as.
struct RandomImage
{
    ImgFileLayout layout;
    std::vector<uint32_t> colours;
    std::vector<uint8_t> indices;
};

// Kinds 0 and 1 get ARGB pixels, while kinds 2 to 4 get byte indices. Kind 3 uses 16 values packed
// two to a byte with a 16-entry palette, kind 4 uses 256 values with a 256-entry palette, and kind
// 2 has no palette. Sizes run from 1x1 to 20x20.
RandomImage MakeImage(std::mt19937 &random)
{
    RandomImage r;
    ImgFileLayout &s = r.layout;
    s.kind = static_cast<uint8_t>(random() % 5);
    s.width = 1 + random() % 20;
    s.height = 1 + random() % 20;
    const bool runLength = random() % 2;
    // Flag 0x0002 marks the pixel data as run-length encoded. About one image in three also gets
    // flag 0x0010 with 0 to 8 extra bytes.
    s.flags = runLength ? 0x0002 : 0;
    if (random() % 3 == 0)
    {
        s.flags |= 0x0010;
        s.extra = std::string(random() % 9, 'e');
    }
    const size_t n = s.width * s.height;
    // Few distinct values, so that runs occur.
    const uint32_t palette[4] = {static_cast<uint32_t>(random()), static_cast<uint32_t>(random()),
                                 0xFF000000u, static_cast<uint32_t>(random())};
    if (s.kind <= 1)
    {
        for (size_t i = 0; i < n; ++i)
            r.colours.push_back(palette[random() % 4]);
        s.data = runLength ? EncodeRunsARGB(r.colours) : RawARGB(r.colours);
        // Run-length data may not be longer than 4 bytes a pixel: such an image goes raw.
        if (s.data.size() > n * 4)
        {
            s.flags &= static_cast<uint16_t>(~0x0002);
            s.data = RawARGB(r.colours);
        }
        return r;
    }
    const uint32_t range = s.kind == 3 ? 16 : 256;
    const uint8_t base = static_cast<uint8_t>(random() % range);
    for (size_t i = 0; i < n; ++i)
        r.indices.push_back(random() % 3 ? base : static_cast<uint8_t>(random() % range));
    if (s.kind == 3)
    {
        std::vector<uint8_t> packed = PackNibbles(r.indices);
        s.data = runLength ? EncodeRuns8(packed) : RawBytes(packed);
        // The palette is a constant fill because the test compares only indices, never the colours
        // they map to.
        s.palette.assign(16, 0x00102030);
    }
    else
    {
        s.data = runLength ? EncodeRuns8(r.indices) : RawBytes(r.indices);
        if (s.kind == 4)
            s.palette.assign(256, 0x00405060);
    }
    return r;
}

using AssetFuzzTest = ModelsTest;

// Each round writes a random image that must load back with the same size, extra bytes and pixels.
// It then loads four damaged copies, and each must either load or be refused with one of three
// error codes. Every load must end with no live image and no open file.
TEST_F(AssetFuzzTest, WrittenImagesReadBackAndDamagedOnesNeverHarm)
{
    std::mt19937 random(20261210u);
    FuzzRounds rounds(400, 20);
    int roundTrips = 0, damaged = 0, refused = 0;
    while (rounds.Next())
    {
        const RandomImage r = MakeImage(random);
        const std::string file = BuildImgFile(r.layout);
        Put("f.img", file);
        bz_IMGMAP *image = bz_Image_Load("f");
        ASSERT_NE(image, nullptr) << "kind " << int(r.layout.kind) << " " << r.layout.width << "x"
                                  << r.layout.height << " flags " << r.layout.flags << " error "
                                  << bzgLastError;
        ASSERT_EQ(image->width, static_cast<int16_t>(r.layout.width));
        ASSERT_EQ(image->height, static_cast<int16_t>(r.layout.height));
        ASSERT_EQ(image->extraSize, r.layout.extra.size());
        for (uint32_t y = 0; y < r.layout.height; ++y)
            for (uint32_t x = 0; x < r.layout.width; ++x)
            {
                const size_t i = y * r.layout.width + x;
                if (r.layout.kind <= 1)
                {
                    const uint32_t want =
                        r.layout.kind == 0 ? r.colours[i] | 0xFF000000u : r.colours[i];
                    ASSERT_EQ(Pixel(image, x, y), want) << i;
                }
                else
                    ASSERT_EQ(Index(image, x, y), r.indices[i]) << i;
            }
        bz_ReleaseImgMap(image);
        ++roundTrips;

        for (int k = 0; k < 4; ++k)
        {
            // Each damaged copy starts from the intact file, so the edits do not pile up across
            // the four tries.
            Put("f.img", Mutate(file, random));
            // The error is cleared first so that a code left by an earlier load cannot pass the
            // check below.
            bzgLastError = 0;
            image = bz_Image_Load("f");
            if (image)
                bz_ReleaseImgMap(image);
            else
            {
                const bzErrorCode code = bzgLastError;
                ASSERT_TRUE(code == BZ_ERROR_IMGMAP_VOID || code == BZ_ERROR_OUTDATED_VERSION ||
                            code == BZ_ERROR_NO_MEMORY)
                    << code;
                ++refused;
            }
            ++damaged;
            // These two checks run after every load, whether it succeeded or failed, so neither
            // path may leak an image or a file handle.
            ASSERT_EQ(bzgImage_count, 0);
            ASSERT_EQ(OpenFiles(), 0);
        }
    }
    EXPECT_GE(roundTrips, 20);
    EXPECT_GT(refused, 0);
    // At least one damaged copy must be refused, and not every one, so the damage neither always
    // misses nor always breaks the file.
    EXPECT_LT(refused, damaged);
}

TEST_F(AssetFuzzTest, DamagedTextureHeadersGiveAnImageAPlaceholderOrAnError)
{
    std::mt19937 random(7u);
    // One fixed texture file is built once, and each round loads a fresh mutation of it.
    const std::string file = BuildTdxFile(0x0200, 64, 32, 0x08, 0x03, 21, "extra", "payload");
    FuzzRounds rounds(150, 100);
    while (rounds.Next())
    {
        Put("t.tdx", Mutate(file, random));
        bzgLastError = 0;
        bz_IMGMAP *image = LoadTdxTexture("t");
        if (image)
        {
            // A damaged header that still loads must give an image with positive width and height.
            EXPECT_GT(image->width, 0);
            EXPECT_GT(image->height, 0);
            bz_ReleaseImgMap(image);
        }
        else
            ASSERT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
        ASSERT_EQ(bzgImage_count, 0);
        ASSERT_EQ(OpenFiles(), 0);
    }
}

TEST_F(AssetFuzzTest, SavedMaterialsReadBackAndDamagedOnesAreNeverRewritten)
{
    // Two one-pixel images that the material layers can name as textures.
    for (const char *name : {"t0.img", "t1.img"})
    {
        ImgFileLayout layout;
        layout.data = RawARGB({0xFF000000});
        Put(name, BuildImgFile(layout));
    }
    uint32_t tableBits = 0;
    // Tests each of the 32 single bits. The loop ends when the shift moves the bit past bit 31 and
    // it becomes 0, leaving in `tableBits` every flag bit that `MaterialFlagsToFile` maps to
    // something nonzero.
    for (uint32_t bit = 1; bit; bit <<= 1)
        if (MaterialFlagsToFile(bit))
            tableBits |= bit;
    bzgLoadFlags = BZ_LOADFLAG_FRESH_MATERIALS;
    std::mt19937 random(99u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    FuzzRounds rounds(400, 20);
    int roundTrips = 0;
    while (rounds.Next())
    {
        bzMaterial *m = bz_CreateMaterial("fz", 0);
        const int32_t count = 1 + static_cast<int32_t>(random() % 8);
        ASSERT_EQ(bz_ResizeMaterialLayers(m, count), 0);
        // Holds the highest textured layer index, or 0 when no layer has a texture.
        int32_t lastTextured = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            bzMaterialLayer &l = m->layers[i];
            if (random() % 2)
            {
                bz_IMGMAP *image = bz_GetImgMap(random() % 2 ? "t0" : "t1");
                bz_SetMaterialLayerTexture(m, i, image);
                // Only the test's own handle is released here; the pointer check on `image` below
                // still expects the read-back layer to name the same image object.
                bz_ReleaseImgMap(image);
                lastTextured = i;
            }
            l.blendKind = static_cast<uint8_t>(random() % 6);
            l.alpha = unit(random);
            l.texCoordKind = static_cast<uint8_t>(random() % 12);
            l.effect[0] = unit(random) * 10.0f;
            l.effect[1] = static_cast<float>(random() % 256);
            l.effect[2] = static_cast<float>(random() % 256);
            l.scrollU = unit(random) - 0.5f;
            l.scrollV = unit(random);
            l.addressU = static_cast<uint8_t>(1 + random() % 4);
            l.addressV = static_cast<uint8_t>(1 + random() % 4);
            l.texCoordSet = static_cast<uint8_t>(random() % 2);
            // Only layer 0 carries `BZ_LAYER_FIRST`, and the random bits are limited to mask 0x1C.
            l.flags = static_cast<uint8_t>((i == 0 ? BZ_LAYER_FIRST : 0) | (random() & 0x1C));
        }
        m->materialWord = random();
        m->lighting = unit(random);
        m->materialByte = static_cast<uint8_t>(random());
        m->specular = static_cast<uint16_t>(random());
        // Material flags are limited to bits the file table knows, so every bit set here can be
        // written.
        m->flags = random() & tableBits;
        for (float &t : m->effectTerms)
            t = unit(random);
        m->red = unit(random);
        m->green = unit(random);
        m->blue = unit(random);
        for (float &t : m->extraTerms)
            t = unit(random) * 4.0f;
        m->furtherWord1 = random();
        m->furtherWord2 = random();
        ASSERT_EQ(bz_SaveMaterial("fz", m), 0);

        bzMaterial *back = bz_LoadMaterial("fz");
        ASSERT_NE(back, nullptr);
        // Layers after the last textured one do not come back. With 5 layers textured at 1 and 3,
        // 4 layers return; with no texture at all, 1 layer returns.
        ASSERT_EQ(back->layerCount, lastTextured + 1);
        for (int32_t i = 0; i < back->layerCount; ++i)
        {
            const bzMaterialLayer &a = m->layers[i], &b = back->layers[i];
            ASSERT_EQ(a.image, b.image) << i;
            ASSERT_EQ(a.blendKind, b.blendKind);
            ASSERT_EQ(a.alpha, b.alpha);
            ASSERT_EQ(a.texCoordKind, b.texCoordKind);
            ASSERT_EQ(a.effect[0], b.effect[0]);
            ASSERT_EQ(a.effect[1], b.effect[1]);
            ASSERT_EQ(a.effect[2], b.effect[2]);
            ASSERT_EQ(a.scrollU, b.scrollU);
            ASSERT_EQ(a.scrollV, b.scrollV);
            ASSERT_EQ(a.addressU, b.addressU);
            ASSERT_EQ(a.addressV, b.addressV);
            ASSERT_EQ(a.texCoordSet, b.texCoordSet);
            ASSERT_EQ(a.flags, b.flags) << i;
        }
        // When none of the low three flag bits is set, bit 0x2 comes back set. For example, flags
        // 0x8 are expected back as 0xA, while flags 0x1 come back unchanged.
        const uint32_t low = (m->flags & 0x7) ? 0 : 0x2;
        ASSERT_EQ(back->flags & tableBits, (m->flags | low) & tableBits);
        ASSERT_EQ(back->materialWord, m->materialWord);
        ASSERT_EQ(back->lighting, m->lighting);
        ASSERT_EQ(back->materialByte, m->materialByte);
        ASSERT_EQ(back->specular, m->specular);
        ASSERT_EQ(back->red, m->red);
        ASSERT_EQ(back->blue, m->blue);
        ASSERT_EQ(back->effectTerms[2], m->effectTerms[2]);
        ASSERT_EQ(back->extraTerms[3], m->extraTerms[3]);
        ASSERT_EQ(back->furtherWord1, m->furtherWord1);
        ASSERT_EQ(back->furtherWord2, m->furtherWord2);
        bz_ReleaseMaterial(back);
        bz_ReleaseMaterial(m);
        ++roundTrips;

        const std::string file = ReadWholeFile("fz.MTL");
        for (int k = 0; k < 4; ++k)
        {
            const std::string bad = Mutate(file, random);
            Put("fz.MTL", bad);
            bzgLastError = 0;
            bzMaterial *loaded = bz_LoadMaterial("fz");
            if (loaded)
                bz_ReleaseMaterial(loaded);
            else
            {
                const bzErrorCode code = bzgLastError;
                ASSERT_TRUE(code == BZ_ERROR_BAD_DATA_FORMAT ||
                            code == BZ_ERROR_INVALID_PARAMETER || code == BZ_ERROR_NO_MEMORY)
                    << code;
                // A refused material file must be left byte for byte as it was put.
                ASSERT_EQ(ReadWholeFile("fz.MTL"), bad);
            }
            // The material count must stay at 1 across every damaged load, whether it is refused
            // or loaded and released, so neither path may leave an extra material behind.
            ASSERT_EQ(bzgMaterial_count, 1);
            ASSERT_EQ(bzgImage_count, 0);
            ASSERT_EQ(OpenFiles(), 0);
        }
    }
    EXPECT_GE(roundTrips, 20);
}

// A random source model: positions on a coarse grid (so that some coincide), triangles naming
// them (now and then one vertex twice), corners with a few texture coordinates and colours, and
// materials from the list (null among them); prepared for drawing.
bzModel *RandomModel(std::mt19937 &random, bzMaterial *const *materials, uint32_t materialCount)
{
    const int32_t vertexCount = 3 + static_cast<int32_t>(random() % 20);
    const int32_t polygonCount = 1 + static_cast<int32_t>(random() % 20);
    bzModel *m = bz_CreateModel(polygonCount, vertexCount);
    if (!m)
        return nullptr;
    std::strcpy(m->name, "fz");
    // Gives one of nine values from -2.0 to 2.0 in steps of 0.5 (`random() % 9` is 0 to 8, minus
    // 4, times 0.5), so separate vertices often share a position.
    auto grid = [&] { return static_cast<float>(static_cast<int32_t>(random() % 9) - 4) * 0.5f; };
    bzModelVertexData *d = m->vertexData;
    for (int32_t v = 0; v < vertexCount; ++v)
    {
        d->vertices[v].x = grid();
        d->vertices[v].y = grid();
        d->vertices[v].z = grid();
    }
    const float coords[4] = {0.0f, 0.25f, 0.5f, 1.0f};
    const uint32_t colours[3] = {0xFFFFFFFFu, 0xFF336699u, 0x80FF0000u};
    for (int32_t p = 0; p < polygonCount; ++p)
    {
        bzModelPolygon &poly = d->polygons[p];
        for (int32_t k = 0; k < 3; ++k)
        {
            // Each corner picks its vertex on its own, so a triangle can name the same vertex
            // twice.
            poly.v[k] = static_cast<uint32_t>(random() % static_cast<uint32_t>(vertexCount));
            for (float &c : poly.uv[k])
                c = coords[random() % 4];
            poly.colours[k] = colours[random() % 3];
        }
        // The list may hold null, so some polygons have no material.
        poly.material = materials[random() % materialCount];
        poly.smoothing = static_cast<uint16_t>(random() % 4);
    }
    // On failure the model is released and null is returned, so a caller never receives a model
    // that was not prepared.
    if (bz_PrepareModelGeometry(m, 0xFFBF) != 0)
    {
        bz_ReleaseModel(m);
        return nullptr;
    }
    return m;
}

using ModelFuzzTest = ModelRecordsTest;

TEST_F(ModelFuzzTest, RandomModelsAndDamagedCopiesReadBackAsWritten)
{
    bzMaterial *red = bz_CreateMaterial("red", 1);
    bzMaterial *blue = bz_CreateMaterial("blue", 1);
    ASSERT_EQ(bz_SaveMaterial("red.MTL", red), 0);
    ASSERT_EQ(bz_SaveMaterial("blue.MTL", blue), 0);
    // The null entry lets random polygons go without a material.
    bzMaterial *const materials[3] = {red, blue, nullptr};
    std::mt19937 random(2026u);
    FuzzRounds rounds(1200, 20);
    int models = 0, damagedModels = 0;
    // The loop stops after the first failed round so one fault does not repeat across every
    // remaining round.
    while (rounds.Next() && !HasFailure())
    {
        SCOPED_TRACE("round " + std::to_string(rounds.Done()));
        bzModel *m = RandomModel(random, materials, 3);
        ASSERT_NE(m, nullptr) << bzgLastError;
        // Written with app_data and prep data, it reads back as itself and writes again to the
        // same bytes.
        bzModel *back = WriteAndReadBack(m, "fz");
        ASSERT_NE(back, nullptr);
        ExpectSameModel(m, back);
        const std::string file = ReadWholeFile("fz.MDL");
        EXPECT_EQ(bz_SaveModelToFile("again.MDL", back, 1, 1), 0);
        // Writing the read-back model must reproduce the first file byte for byte.
        EXPECT_EQ(ReadWholeFile("again.MDL"), file);
        bz_ReleaseModel(back);
        bz_ReleaseModel(m);
        ++models;

        // Option 1 applies only to the damaged reads below and is set back to 0 before the next
        // round writes its intact model.
        bzgModelLoadOptions = 1;
        for (int k = 0; k < 4; ++k)
        {
            const std::string bad = Mutate(file, random);
            bzgLastError = 0;
            // The damaged bytes are read from memory, not from a file, so no `Put` is needed.
            bzModel *damaged = bz_ReadModelImage(reinterpret_cast<const uint8_t *>(bad.data()),
                                                 static_cast<uint32_t>(bad.size()), "fz", 0);
            // Only a result not named "Box" that has a part or vertex data is written and read
            // back. Every non-null result is still released below.
            if (damaged && std::strcmp(damaged->name, "Box") != 0 &&
                (damaged->part || damaged->vertexData))
            {
                bzModel *again = WriteAndReadBack(damaged, "damaged");
                if (again)
                    ExpectSameModel(damaged, again);
                bz_ReleaseModel(again);
                // The count covers only damaged models that went through the write-and-read check,
                // and at least one must do so.
                ++damagedModels;
            }
            bz_ReleaseModel(damaged);
            // Whatever the outcome, no damaged read may leave a file open.
            ASSERT_EQ(OpenFiles(), 0);
        }
        bzgModelLoadOptions = 0;
    }
    bz_ReleaseMaterial(red);
    bz_ReleaseMaterial(blue);
    EXPECT_GE(models, 20);
    EXPECT_GT(damagedModels, 0);
}
} // namespace
