/*
 * Round-trip, layout and refusal tests for material files. ByteWriter helpers build byte images of
 * each on-disk version, and Put places them where bz_LoadMaterial looks. Each test then checks the
 * loaded bzMaterial, the bytes bz_SaveMaterial writes, or that a refused file is left untouched.
 * LayerRecord and Tail produce a file's two variable parts, MaterialFile joins them behind a
 * version and a layer count, and SolidImg supplies the image that the texture name wall resolves
 * to. Several tests change globals such as bzgLoadFlags, bzgModelLoadOptions, the file I/O
 * handlers or the material folder; the handlers and the folder are put back before their test
 * ends.
 */
#include "models/MaterialFile.h"

#include "ImgFileWriter.h"
#include "ModelsTestSupport.h"

#include <cstring>
#include <string>

namespace
{
// Field values for one layer record as LayerRecord writes them; the address modes default to 1,
// inside the 1..4 range the loader accepts.
struct LayerDesc
{
    std::string texture;
    uint32_t blendKind = 0;
    float alpha = 1.0f;
    uint32_t texCoordKind = 0;
    // effect1 and the two scroll terms are floats written only in 62-byte records.
    float effect1 = 0.0f, scrollU = 0.0f, scrollV = 0.0f;
    // effect2, effect3 and flags are single bytes; a 48-byte record keeps flags alone of the
    // three, and a 47-byte record none of them.
    uint8_t addressU = 1, addressV = 1, set = 0, effect2 = 0, effect3 = 0, flags = 0;
};

// A layer record of 62 (version 0x0405 on), 48 (0x0403, 0x0404), 47 (0x0400, 0x0401) or 44
// (0x0302) bytes.
std::string LayerRecord(const LayerDesc &l, int size = 62)
{
    // Every size starts with the same 44 bytes: a 32-byte name and three 4-byte words. Any size
    // other than 44, 48 or 62 comes out as the 47-byte form.
    ByteWriter w;
    w.Name(l.texture, 32).U32(l.blendKind).F32(l.alpha).U32(l.texCoordKind);
    if (size == 44)
        return w.bytes;
    // The three floats take 44 to 56 bytes; the shorter forms skip them and go straight to the
    // address and set bytes.
    if (size == 62)
        w.F32(l.effect1).F32(l.scrollU).F32(l.scrollV);
    w.U8(l.addressU).U8(l.addressV).U8(l.set);
    // 56 + 3 + 3 = 62, or 44 + 3 + 1 = 48 with the flag byte alone.
    if (size == 62)
        w.U8(l.effect2).U8(l.effect3).U8(l.flags);
    else if (size == 48)
        w.U8(l.flags);
    return w.bytes;
}

// The fields after the layer records of versions 0x0405-0x0407.
std::string Tail(uint16_t version, uint32_t fileFlags, float effect = 0.75f)
{
    // Byte counts: 15 for the material word, lighting, material byte, specular and flag word, then
    // 12 + 12 + 16 for the effect, colour and extra terms, and 4 per further word. That gives 59
    // bytes for 0x0405 and 63 otherwise.
    ByteWriter w;
    // The 2-byte specular is 0x1234, and the flag word sits at offset 11 of the tail, where the
    // first test looks for it.
    w.U32(0xAABBCCDD).F32(0.5f).U8(9).U16(0x1234).U32(fileFlags);
    // The default 0.75 is in the range older versions use; a 0x0405 or 0x0406 file loads it as
    // 0.5.
    w.F32(effect).F32(0.25f).F32(1.0f); // effect terms
    w.F32(0.1f).F32(0.2f).F32(0.3f);    // colour
    w.F32(1).F32(2).F32(3).F32(4);      // extra terms
    w.U32(0x11111111);                  // further word 1
    if (version != 0x0405)
        w.U32(0x22222222); // further word 2
    return w.bytes;
}

// Writes a 2-byte version, a 4-byte layer count, 62-byte records and the tail. count defaults to
// the number of records; any other value makes the header disagree with the records that follow.
// One layer gives 2 + 4 + 62 + 59 = 127 bytes at 0x0405 and 131 at 0x0406 or 0x0407.
std::string MaterialFile(uint16_t version, const std::vector<LayerDesc> &layers,
                         uint32_t fileFlags = 0x4, uint32_t count = UINT32_MAX)
{
    ByteWriter w;
    w.U16(version).U32(count == UINT32_MAX ? static_cast<uint32_t>(layers.size()) : count);
    for (const LayerDesc &l : layers)
        w.Raw(LayerRecord(l));
    w.Raw(Tail(version, fileFlags));
    return w.bytes;
}

// A one-pixel image file; stored as wall.img, it is what the texture name wall finds.
std::string SolidImg()
{
    ImgFileLayout layout;
    layout.data = RawARGB({0xFF808080});
    return BuildImgFile(layout);
}

using MaterialFileTest = ModelsTest;

// Checks both the exact saved bytes and the reloaded values. Size 193 = 2 + 4 + 2 * 62 + 63: a
// header counting both layers, two records, and a tail with both further words.
TEST_F(MaterialFileTest, ATwoLayerMaterialSavesIn193BytesAndReloadsWithOneLayer)
{
    Put("wall.img", SolidImg());
    bzMaterial *m = bz_CreateMaterial("pair", 0);
    // Created with no layers, the material is given two here; only the first gets a texture.
    ASSERT_EQ(bz_ResizeMaterialLayers(m, 2), 0);
    bz_IMGMAP *wall = bz_GetImgMap("wall");
    bz_SetMaterialLayerTexture(m, 0, wall);
    // The test's own reference goes here; the reload still finds wall, so the layer keeps its
    // image.
    bz_ReleaseImgMap(wall);
    bzMaterialLayer &l = m->layers[0];
    l.blendKind = 3;
    l.alpha = 0.5f;
    l.texCoordKind = 8;
    l.effect[0] = 1.5f;
    // Stored as the byte 6, so it reads back as 6.0.
    l.effect[1] = 6.9f;
    l.effect[2] = 2.0f;
    l.scrollU = 0.125f;
    l.scrollV = -2.0f;
    l.addressU = 2;
    l.addressV = 4;
    l.flags = BZ_LAYER_FIRST | BZ_LAYER_FILE_BIT0 | BZ_LAYER_FILE_BIT1 | BZ_LAYER_SCROLLING;
    m->layers[1].flags = BZ_LAYER_OFF; // runtime state: not a bit of the file
    m->materialWord = 0x01020304;
    m->lighting = 0.75f;
    m->materialByte = 7;
    m->specular = 0x4321;
    // Material bits 0x2, 0x10 and 0x40000 map to file bits 0x4, 0x10 and 0x20000000 through the
    // flag table checked below.
    m->flags = 0x00000002 | 0x00000010 | 0x00040000;
    m->effectTerms[1] = 0.5f;
    m->red = 0.25f;
    m->extraTerms[3] = 9.0f;
    m->furtherWord1 = 5;
    m->furtherWord2 = 6;
    EXPECT_EQ(bz_SaveMaterial("pair.MTL", m), 0);
    bz_ReleaseMaterial(m);

    const std::string bytes = ReadWholeFile("pair.MTL");
    ASSERT_EQ(bytes.size(), 193u);
    // Version 0x0407, then a layer count of 2, both little-endian; the second layer is counted
    // even though it has no image.
    EXPECT_EQ(bytes.substr(0, 6), std::string("\x07\x04\x02\x00\x00\x00", 6));
    EXPECT_EQ(bytes.substr(6, 5), std::string("wall\0", 5));
    // Offset 56 of the first record: address modes 2 and 4, set 0, effect bytes 6 and 2, and the
    // layer flag byte 7 for the four layer flags set above.
    EXPECT_EQ(bytes.substr(6 + 56, 6), std::string("\x02\x04\x00\x06\x02\x07", 6));
    EXPECT_EQ(bytes.substr(6 + 62, 32), std::string(32, '\0')); // no texture
    // The second record's last byte is its flag byte; BZ_LAYER_OFF leaves it 0.
    EXPECT_EQ(bytes[6 + 62 + 61], '\0');
    // The tail begins after both records, with the material word stored low byte first.
    EXPECT_EQ(bytes.substr(6 + 124, 4), std::string("\x04\x03\x02\x01", 4));
    // The flag word in its file layout: 0x4, 0x10, 0x20000000.
    EXPECT_EQ(bytes.substr(6 + 124 + 11, 4), std::string("\x14\x00\x00\x20", 4));

    // The name is given without an extension; fullName comes back as pair.
    bzMaterial *back = bz_LoadMaterial("pair");
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->fullName, "pair");
    ASSERT_EQ(back->layerCount, 1); // the trailing layer without image is dropped
    const bzMaterialLayer &b = back->layers[0];
    ASSERT_NE(b.image, nullptr);
    EXPECT_STREQ(b.image->name, "wall");
    EXPECT_EQ(b.blendKind, 3);
    EXPECT_EQ(b.alpha, 0.5f);
    EXPECT_EQ(b.texCoordKind, 8);
    EXPECT_EQ(b.effect[0], 1.5f);
    EXPECT_EQ(b.effect[1], 6.0f);
    EXPECT_EQ(b.effect[2], 2.0f);
    EXPECT_EQ(b.scrollU, 0.125f);
    EXPECT_EQ(b.scrollV, -2.0f);
    EXPECT_EQ(b.addressU, 2);
    EXPECT_EQ(b.addressV, 4);
    EXPECT_EQ(b.flags,
              BZ_LAYER_FIRST | BZ_LAYER_FILE_BIT0 | BZ_LAYER_FILE_BIT1 | BZ_LAYER_SCROLLING);
    EXPECT_EQ(back->materialWord, 0x01020304u);
    EXPECT_EQ(back->lighting, 0.75f);
    EXPECT_EQ(back->materialByte, 7);
    EXPECT_EQ(back->specular, 0x4321);
    // Only the low 24 bits are compared; the loaded word's high byte is not checked here.
    EXPECT_EQ(back->flags & 0x00FFFFFFu, 0x00000002u | 0x00000010 | 0x00040000);
    EXPECT_EQ(back->effectTerms[1], 0.5f);
    EXPECT_EQ(back->red, 0.25f);
    EXPECT_EQ(back->extraTerms[3], 9.0f);
    EXPECT_EQ(back->furtherWord1, 5u);
    EXPECT_EQ(back->furtherWord2, 6u);
    bz_ReleaseMaterial(back);
}

// Each value goes into both effect bytes, at offsets 59 and 60 of the only record. 300.7 truncates
// to 300, and 300 - 256 = 44; -1.5 truncates to -1, whose low byte is 0xFF.
TEST_F(MaterialFileTest, EffectValuesTwoAndThreeAreSavedAsTheLowByteOfTheirWholeNumbers)
{
    struct Case
    {
        float value;
        uint8_t byte;
    };
    // Truncated toward zero, then kept to a byte.
    const Case cases[] = {{6.9f, 6},     {255.5f, 255}, {256.0f, 0}, {300.7f, 44},
                          {-1.5f, 0xFF}, {-0.5f, 0},    {-256.0f, 0}};
    // The same material is saved again for every case, and each save overwrites effects.MTL at 131
    // bytes.
    bzMaterial *m = bz_CreateMaterial("effects", 1);
    for (const Case &c : cases)
    {
        m->layers[0].effect[1] = c.value;
        m->layers[0].effect[2] = c.value;
        ASSERT_EQ(bz_SaveMaterial("effects", m), 0) << c.value;
        const std::string bytes = ReadWholeFile("effects.MTL");
        ASSERT_EQ(bytes.size(), 131u) << c.value;
        EXPECT_EQ(static_cast<uint8_t>(bytes[6 + 59]), c.byte) << c.value; // effect value 2
        EXPECT_EQ(static_cast<uint8_t>(bytes[6 + 60]), c.byte) << c.value; // effect value 3
    }
    bz_ReleaseMaterial(m);
}

// row[0] is a file bit and row[1] its material bit; each must convert in both directions, alone
// and all together.
TEST_F(MaterialFileTest, TheFlagTableMapsBothWays)
{
    const uint32_t table[][2] = {
        {0x00000001, 0x00000001}, {0x00000002, 0x00000080}, {0x00000004, 0x00000002},
        {0x00000008, 0x00080000}, {0x00000010, 0x00000010}, {0x00000020, 0x00100000},
        {0x00000040, 0x00002000}, {0x00000200, 0x00000200}, {0x00000400, 0x00000008},
        {0x00000800, 0x00000004}, {0x00010000, 0x00000100}, {0x00040000, 0x00000040},
        {0x00080000, 0x00004000}, {0x00800000, 0x00008000}, {0x02000000, 0x00010000},
        {0x10000000, 0x00020000}, {0x20000000, 0x00040000},
    };
    uint32_t allFile = 0, allMaterial = 0;
    for (const auto &row : table)
    {
        EXPECT_EQ(ConvertMaterialFileFlags(row[0]), row[1]) << std::hex << row[0];
        EXPECT_EQ(MaterialFlagsToFile(row[1]), row[0]) << std::hex << row[1];
        allFile |= row[0];
        allMaterial |= row[1];
    }
    // Converting all 17 bits at once gives the union of the rows, so no two rows interfere.
    EXPECT_EQ(ConvertMaterialFileFlags(allFile), allMaterial);
    EXPECT_EQ(MaterialFlagsToFile(allMaterial), allFile);
    // Other bits are dropped; 0x00100000 and 0x00008000 replace the low four material bits.
    EXPECT_EQ(ConvertMaterialFileFlags(0x00000100 | 0x40000000), 0u);
    // File bits 0x1, 0x4 and 0x400 would give material 0x1, 0x2 and 0x8; file bit 0x00100000
    // removes those and leaves only 0x4.
    EXPECT_EQ(ConvertMaterialFileFlags(0x00100000 | 0x1 | 0x4 | 0x400), 0x4u);
    // File bit 0x00008000 does the same with 0x2: the 0x4 from file bit 0x800 is replaced, while
    // 0x10 is kept.
    EXPECT_EQ(ConvertMaterialFileFlags(0x00008000 | 0x800 | 0x10), 0x2u | 0x10);
    // When both special bits are set, 0x00100000 decides and the result is 0x4.
    EXPECT_EQ(ConvertMaterialFileFlags(0x00108000), 0x4u);
    // None of these three is the material side of a row, so all are dropped.
    EXPECT_EQ(MaterialFlagsToFile(0x08000000 | 0x40000000 | 0x20000000), 0u);
}

// A 0x0405 file is corrected on load and rewritten as a 131-byte 0x0407 file; the later blocks
// show when that rewrite does not happen.
TEST_F(MaterialFileTest, AnOlderFileIsConvertedAndRewrittenInTheCurrentVersion)
{
    LayerDesc layer;
    layer.addressU = 0; // outside 1..4
    layer.addressV = 5;
    // 127 bytes = 2 + 4 + 62 + 59, the 0x0405 tail having one further word.
    const std::string old = MaterialFile(0x0405, {layer});
    ASSERT_EQ(old.size(), 127u);
    Put("old.MTL", old);
    bzMaterial *m = bz_LoadMaterial("old");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->layers[0].addressU, 1);
    // Both out-of-range address modes come back as 1.
    EXPECT_EQ(m->layers[0].addressV, 1);
    EXPECT_EQ(m->effectTerms[0], 0.5f); // 0.75 in the old range
    EXPECT_EQ(m->effectTerms[1], 0.0f); // 0.25
    EXPECT_EQ(m->effectTerms[2], 1.0f);
    EXPECT_EQ(m->furtherWord1, 0x11111111u);
    // 0x0405 has no second further word, so it loads as 0.
    EXPECT_EQ(m->furtherWord2, 0u);
    EXPECT_EQ(m->specular, 0x1234);
    const std::string now = ReadWholeFile("old.MTL");
    // The rewrite adds the second further word, so 127 becomes 131.
    ASSERT_EQ(now.size(), 131u);
    EXPECT_EQ(now.substr(0, 2), std::string("\x07\x04", 2));
    bz_ReleaseMaterial(m);

    // Read back as current, the same material comes out.
    bzgLoadFlags = BZ_LOADFLAG_FRESH_MATERIALS;
    // A fresh load reads the rewritten file instead of sharing a loaded material, and the effect
    // term is still 0.5, not converted a second time.
    m = bz_LoadMaterial("old");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->effectTerms[0], 0.5f);
    EXPECT_EQ(m->furtherWord1, 0x11111111u);
    bz_ReleaseMaterial(m);

    // A rewrite that cannot be made leaves the old file and still gives the material.
    Put("locked.MTL", old);
    {
        // Static so that the lambda below can call it without a capture; only a captureless lambda
        // converts to the handler's function-pointer type.
        static bzFileHandle *(*open)(const char *, const char *);
        bzFileIOHandlers saved;
        bz_FileIO_GetHandlers(&saved);
        open = saved.open;
        bzFileIOHandlers hooks = {};
        hooks.open = [](const char *name, const char *mode) -> bzFileHandle *
        { return mode[0] == 'w' ? nullptr : open(name, mode); };
        bz_FileIO_SetHandlers(&hooks);
        m = bz_LoadMaterial("locked");
        // Restored before any assertion can end the test early.
        bz_FileIO_SetHandlers(&saved);
    }
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->effectTerms[0], 0.5f);
    // Still the 127-byte 0x0405 file, byte for byte.
    EXPECT_EQ(ReadWholeFile("locked.MTL"), old);
    bz_ReleaseMaterial(m);

    // With conversion blocked, the file stays as it was.
    Put("kept.MTL", old);
    // The load still succeeds, and the file keeps its 0x0405 bytes.
    bzgModelLoadOptions = BZ_MODELOPT_NO_MATERIAL_CONVERSION;
    m = bz_LoadMaterial("kept");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ReadWholeFile("kept.MTL"), old);
    bz_ReleaseMaterial(m);
}

// Each block writes one older layout by hand and checks the fields that differ from the 0x0407
// layout.
TEST_F(MaterialFileTest, OlderLayoutsAreReadByTheirOwnBranch)
{
    Put("wall.img", SolidImg());
    LayerDesc l;
    l.texture = "wall";
    l.blendKind = 2;
    l.alpha = 0.5f;
    l.texCoordKind = 6;
    l.addressU = 2;
    l.addressV = 3;
    l.set = 1;
    l.flags = 0x01;

    {
        ByteWriter w; // 0x0404: 48-byte layers, no specular term
        w.U16(0x0404).U32(1).Raw(LayerRecord(l, 48));
        // 0x0404 tail: material word, lighting, material byte, flag word, three effect terms and
        // colour, with no 2-byte specular between the byte and the flags.
        w.U32(7).F32(0.5f).U8(3).U32(0x4).F32(1).F32(1).F32(1).F32(0.1f).F32(0.2f).F32(0.3f);
        w.F32(1).F32(2).F32(3).F32(4).U32(99);
        Put("v404.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v404");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->materialWord, 7u);
        EXPECT_EQ(m->materialByte, 3);
        // With no specular in the file, the loader gives 0xBFFC.
        EXPECT_EQ(m->specular, 0xBFFC);
        // The layer flag byte 0x01 sets BZ_LAYER_FILE_BIT0.
        EXPECT_EQ(m->layers[0].flags & BZ_LAYER_FILE_BIT0, BZ_LAYER_FILE_BIT0);
        EXPECT_EQ(m->layers[0].addressV, 3);
        EXPECT_EQ(m->extraTerms[3], 4.0f);
        EXPECT_EQ(m->furtherWord1, 99u);
        bz_ReleaseMaterial(m);
    }
    {
        // 0x0406: the current layout with the effect terms in the old range.
        Put("v406.MTL", MaterialFile(0x0406, {l}));
        bzMaterial *m = bz_LoadMaterial("v406");
        ASSERT_NE(m, nullptr);
        // 0.75 from Tail loads as 0.5, just as at 0x0405.
        EXPECT_EQ(m->effectTerms[0], 0.5f);
        EXPECT_EQ(m->furtherWord2, 0x22222222u);
        EXPECT_EQ(m->layers[0].texCoordKind, 6); // only the oldest layout renames kind 6
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0402: as 0x0403 without the material word
        w.U16(0x0402).U32(1).Raw(LayerRecord(l, 48));
        // The tail starts with lighting, because the 4-byte material word is absent.
        w.F32(0.5f).U8(3).U32(0x4).F32(1).F32(1).F32(1).F32(0.1f).F32(0.2f).F32(0.3f);
        w.F32(1).F32(2).F32(3).F32(4).U32(94);
        Put("v402.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v402");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->materialWord, 0u);
        EXPECT_EQ(m->lighting, 0.5f);
        EXPECT_EQ(m->furtherWord1, 94u);
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0400: 47-byte layers, no extra terms
        w.U16(0x0400).U32(1).Raw(LayerRecord(l, 47));
        // 0x0400 tail: flag word, three effect terms, colour and one further word, with no
        // lighting, material byte or extra terms.
        w.U32(0x4).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.1f).F32(0.2f).F32(0.3f).U32(93);
        Put("v400.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v400");
        ASSERT_NE(m, nullptr);
        EXPECT_FLOAT_EQ(m->blue, 0.3f);
        EXPECT_EQ(m->extraTerms[0], 0.0f);
        EXPECT_EQ(m->furtherWord1, 93u);
        bz_ReleaseMaterial(m);
    }
    {
        // 0x0401 adds the four extra terms to the 0x0400 tail but still stores no lighting, which
        // loads as 1.0.
        ByteWriter w; // 0x0401: 47-byte layers, lighting 1.0
        w.U16(0x0401).U32(1).Raw(LayerRecord(l, 47));
        w.U32(0x4).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.1f).F32(0.2f).F32(0.3f);
        w.F32(1).F32(2).F32(3).F32(4).U32(98);
        Put("v401.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v401");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->lighting, 1.0f);
        // A 47-byte record has no flag byte, so l.flags = 0x01 never reaches the file.
        EXPECT_EQ(m->layers[0].flags & BZ_LAYER_FILE_BIT0, 0);
        EXPECT_EQ(m->furtherWord1, 98u);
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0302: 44-byte layers; kind 6 becomes 0 with set 1
        // The 44-byte record ends after the coordinate kind, so the address modes and set are not
        // in the file.
        w.U16(0x0302).U32(1).Raw(LayerRecord(l, 44));
        w.U32(0x4).F32(0.5f).F32(0.5f).F32(0.5f).F32(0.1f).F32(0.2f).F32(0.3f).U32(97);
        Put("v302.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v302");
        ASSERT_NE(m, nullptr);
        // Kind 6 loads as kind 0 with coordinate set 1, although the record holds no set byte.
        EXPECT_EQ(m->layers[0].texCoordKind, 0);
        EXPECT_EQ(m->layers[0].texCoordSet, 1);
        // The missing address mode defaults to 1.
        EXPECT_EQ(m->layers[0].addressU, 1);
        EXPECT_EQ(m->layers[0].blendKind, 2);
        EXPECT_EQ(m->furtherWord1, 97u);
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0301: three layers, percent terms
        // 0x0301 stores all three 32-byte names first, then the flag word, then a blend, alpha and
        // coordinate-kind triple per layer, six single bytes and one further word.
        w.U16(0x0301).Name("wall", 32).Name("", 32).Name("wall", 32).U32(0x4);
        w.U32(3).F32(0.5f).U32(1);
        // Blend 0xFF loads as blend 0 with coordinate kind 3, whatever kind was stored (2 here).
        w.U32(0xFF).F32(0.25f).U32(2);
        w.U32(5).F32(1.0f).U32(7);
        w.U8(0).U8(0).U8(0).U8(0).U8(0).U8(0).U32(92);
        Put("v301.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v301");
        ASSERT_NE(m, nullptr);
        // The empty middle name is kept because the last layer has a texture.
        ASSERT_EQ(m->layerCount, 3);
        EXPECT_EQ(m->layers[0].blendKind, 3); // kept as read
        EXPECT_EQ(m->layers[1].blendKind, 0);
        EXPECT_EQ(m->layers[1].texCoordKind, 3);
        EXPECT_EQ(m->layers[2].blendKind, 5);
        EXPECT_EQ(m->layers[2].texCoordKind, 7);
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0300: three layers, percent terms, alpha sources renumbered
        w.U16(0x0300).Name("wall", 32).Name("", 32).Name("", 32).U32(0x4);
        w.U32(0xFF).F32(0.5f).U32(1);
        w.U32(3).F32(0.25f).U32(2);
        w.U32(5).F32(1.0f).U32(7);
        // Bytes 100 and 50 load as effect terms 1.0 and 0.0, and 10 loads as red 0.1.
        w.U8(100).U8(50).U8(0).U8(10).U8(20).U8(30).U32(96);
        // Layers 1 and 2: alpha sources 3 and 5 become 2 and 4 (seen before the trailing trim
        // through a texture on the last layer).
        w.bytes.replace(2 + 64, 4, "wall");
        Put("v300.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v300");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->layers[0].blendKind, 0); // 0xFF: none, kind 3
        EXPECT_EQ(m->layers[0].texCoordKind, 3);
        EXPECT_EQ(m->effectTerms[0], 1.0f);
        EXPECT_EQ(m->effectTerms[1], 0.0f);
        EXPECT_FLOAT_EQ(m->red, 0.1f);
        ASSERT_EQ(m->layerCount, 3);
        // Unlike 0x0301, blend 3 is renumbered to 2 here, and 5 to 4.
        EXPECT_EQ(m->layers[1].blendKind, 2);
        EXPECT_EQ(m->layers[2].blendKind, 4);
        EXPECT_EQ(m->furtherWord1, 96u);
        bz_ReleaseMaterial(m);
    }
    {
        ByteWriter w; // 0x0203: 66 bytes
        // Two 16-byte names instead of 32-byte ones: 2 + 32 + 16 + 6 + 5 + 1 + 4 = 66 bytes.
        w.U16(0x0203).Name("wall", 16).Name("wall", 16).U32(0).U32(1).U32(4).U32(5);
        w.U8(100).U8(0).U8(0).U8(100).U8(100).U8(100).Name("", 5).U8(50).U32(95);
        ASSERT_EQ(w.bytes.size(), 66u);
        Put("v203.MTL", w.bytes);
        bzMaterial *m = bz_LoadMaterial("v203");
        ASSERT_NE(m, nullptr);
        // Only the low three material flag bits are checked; they come out as 0x2.
        EXPECT_EQ(m->flags & 0x7, 0x2u);
        ASSERT_EQ(m->layerCount, 2);
        EXPECT_EQ(m->layers[1].blendKind, 1);
        EXPECT_EQ(m->layers[1].alpha, 0.5f);
        EXPECT_EQ(m->layers[1].texCoordKind, 5);
        EXPECT_EQ(m->furtherWord1, 95u);
        bz_ReleaseMaterial(m);
    }
}

// For every case the load must return nullptr with the listed error, leave the bytes on disk
// unchanged, add no material besides Default, and leave no file open.
TEST_F(MaterialFileTest, BadFilesAreRefusedAndNeverOverwritten)
{
    LayerDesc plain;
    struct Case
    {
        const char *what;
        std::string bytes;
        bzErrorCode code;
    };
    // 0x0100 and 0x0303 have no reading branch, while 0x0408 is newer and gets a different error.
    // Counts of 0, 1000 and 256 are refused, the last although all 256 records are present. A
    // count of 3 with one record runs past the end of the file.
    const std::vector<Case> cases = {
        {"a version no branch reads", MaterialFile(0x0100, {plain}), BZ_ERROR_BAD_DATA_FORMAT},
        {"another unread version", MaterialFile(0x0303, {plain}), BZ_ERROR_BAD_DATA_FORMAT},
        {"a newer version", MaterialFile(0x0408, {plain}), BZ_ERROR_INVALID_PARAMETER},
        {"no layers", MaterialFile(0x0405, {}, 4, 0), BZ_ERROR_BAD_DATA_FORMAT},
        {"a thousand layers", MaterialFile(0x0405, {plain}, 4, 1000), BZ_ERROR_BAD_DATA_FORMAT},
        {"256 layer records, all there", MaterialFile(0x0407, std::vector<LayerDesc>(256)),
         BZ_ERROR_BAD_DATA_FORMAT},
        {"more layers than the file", MaterialFile(0x0405, {plain}, 4, 3),
         BZ_ERROR_BAD_DATA_FORMAT},
        {"empty", std::string(), BZ_ERROR_BAD_DATA_FORMAT},
        {"one byte", std::string("\x05", 1), BZ_ERROR_BAD_DATA_FORMAT},
    };
    for (const Case &c : cases)
    {
        Put("bad.MTL", c.bytes);
        // Cleared so each case shows only the error its own load set.
        bzgLastError = 0;
        EXPECT_EQ(bz_LoadMaterial("bad"), nullptr) << c.what;
        EXPECT_EQ(bzgLastError, c.code) << c.what;
        EXPECT_EQ(ReadWholeFile("bad.MTL"), c.bytes) << c.what;
        EXPECT_EQ(bzgMaterial_count, 1) << c.what; // "Default" alone
        EXPECT_EQ(OpenFiles(), 0) << c.what;
    }
}

// bzgMaterial_lastLoadedFlag follows each load: a good load sets it from the file, and a refused
// one clears it to 0, whether refused by version or by length.
TEST_F(MaterialFileTest, TheKeptFlagDescribesTheLastLoadEvenARefusedOne)
{
    // File flag 0x02000000 is material flag 0x00010000, the bit the loader keeps.
    const std::string flagged = MaterialFile(0x0407, {LayerDesc{}}, 0x02000004);
    struct Case
    {
        const char *what;
        std::string bytes;
    };
    // The cut keeps the header, one 62-byte record and the 4-byte material word, ending 7 bytes
    // before the flag word.
    const std::vector<Case> cases = {
        {"a newer version", MaterialFile(0x0408, {LayerDesc{}}, 0x02000004)},
        {"a version no branch reads", MaterialFile(0x0100, {LayerDesc{}}, 0x02000004)},
        {"cut before its flags", flagged.substr(0, 2 + 4 + 62 + 4)},
        {"one byte", std::string("\x07", 1)},
    };
    for (const Case &c : cases)
    {
        // The good file is loaded first in every round, so each refusal has a set flag to clear.
        Put("kept.MTL", flagged);
        bzMaterial *kept = bz_LoadMaterial("kept");
        ASSERT_NE(kept, nullptr) << c.what;
        EXPECT_EQ(bzgMaterial_lastLoadedFlag, 0x00010000u) << c.what;
        bz_ReleaseMaterial(kept);
        Put("bad.MTL", c.bytes);
        EXPECT_EQ(bz_LoadMaterial("bad"), nullptr) << c.what;
        EXPECT_EQ(bzgMaterial_lastLoadedFlag, 0u) << c.what;
    }
}

// Every prefix of a complete two-layer file, from empty to one byte short, must be refused as bad
// data.
TEST_F(MaterialFileTest, EveryTruncationIsRefusedAndNothingIsRewritten)
{
    Put("wall.img", SolidImg());
    LayerDesc l;
    l.texture = "wall";
    // 0x0405 is included because a whole file of that version would be rewritten; a cut one must
    // not be.
    for (uint16_t version : {uint16_t(0x0407), uint16_t(0x0405)})
    {
        const std::string whole = MaterialFile(version, {l, l});
        for (size_t length = 0; length < whole.size(); ++length)
        {
            const std::string cut = whole.substr(0, length);
            Put("cut.MTL", cut);
            bzgLastError = 0;
            EXPECT_EQ(bz_LoadMaterial("cut"), nullptr) << version << " " << length;
            EXPECT_EQ(bzgLastError, BZ_ERROR_BAD_DATA_FORMAT) << length;
            EXPECT_EQ(ReadWholeFile("cut.MTL"), cut) << length;
            // Cuts past byte 38 hold the first record's full name wall, so any image loaded for it
            // must be released again.
            EXPECT_EQ(bzgImage_count, 0) << length;
        }
    }
}

// Textures sit on the first, ninth and tenth records. Only the first eight records become layers,
// and trimming their seven untextured trailing layers leaves one.
TEST_F(MaterialFileTest, TenLayerRecordsKeepEightLayers)
{
    Put("wall.img", SolidImg());
    std::vector<LayerDesc> layers(10);
    layers[0].texture = "wall";
    layers[8].texture = "wall"; // the ninth and tenth are read over
    layers[9].texture = "wall";
    layers[8].alpha = 0.5f;
    Put("ten.MTL", MaterialFile(0x0407, layers));
    bzMaterial *m = bz_LoadMaterial("ten");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->layerCount, 1);
    EXPECT_EQ(m->furtherWord2, 0x22222222u); // the tail was found past all ten records
    // A single reference to wall shows the ninth and tenth names took no image reference.
    EXPECT_EQ(bzgImage_list->refCount, 1);
    bz_ReleaseMaterial(m);
}

// Loads under the same name, in any case and with or without the extension, return one shared
// material with its count raised. BZ_MATERIAL_NEVER_SHARED and BZ_LOADFLAG_FRESH_MATERIALS each
// force a new material.
TEST_F(MaterialFileTest, SharingByNameFoldersAndHooks)
{
    Put("shared.MTL", MaterialFile(0x0407, {LayerDesc{}}));
    bzMaterial *a = bz_LoadMaterial("shared");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(bz_LoadMaterial("SHARED.mtl"), a);
    EXPECT_EQ(a->refCount, 2);
    a->flags |= BZ_MATERIAL_NEVER_SHARED;
    bzMaterial *b = bz_LoadMaterial("shared");
    EXPECT_NE(b, a);
    a->flags &= ~BZ_MATERIAL_NEVER_SHARED;
    bzgLoadFlags = BZ_LOADFLAG_FRESH_MATERIALS;
    bzMaterial *c = bz_LoadMaterial("shared");
    EXPECT_NE(c, a);
    bzgLoadFlags = 0;
    // a was returned twice, so it is released twice.
    for (bzMaterial *m : {a, a, b, c})
        bz_ReleaseMaterial(m);

    // With the folder set, the given path Props is dropped, the file is found in Mats, and
    // fullName records that folder.
    bz_SetMaterialFolder(nullptr, "Mats");
    Put("Mats/chair.MTL", MaterialFile(0x0407, {LayerDesc{}}));
    bzMaterial *chair = bz_LoadMaterial("Props\\chair.MTL");
    ASSERT_NE(chair, nullptr);
    EXPECT_STREQ(chair->fullName, "Mats\\chair");
    EXPECT_NE(chair->flags & BZ_MATERIAL_FROM_FOLDER, 0u);
    // The short name finds the same material, which adds a second reference.
    EXPECT_EQ(bz_LoadMaterial("chair"), chair);
    bz_ReleaseMaterial(chair);
    bz_ReleaseMaterial(chair);

    // Static so that the captureless hook lambda can reach it.
    static bzMaterial *stand;
    stand = bz_CreateMaterial("stand-in", 1);
    // With no file found, the hook gets the name with .MTL added, and the load returns whatever
    // the hook returns.
    bzgMaterial_missingHook = [](const char *name) -> bzMaterial *
    { return std::strcmp(name, "nothing.MTL") == 0 ? bz_AddRefMaterial(stand) : nullptr; };
    EXPECT_EQ(bz_LoadMaterial("nothing"), stand);
    // One release for the creation's reference and one for the reference the hook added.
    bz_ReleaseMaterial(stand);
    bz_ReleaseMaterial(stand);
    bz_SetMaterialFolder(nullptr, nullptr);
}

// Saving the default material and saving nullptr are refused with different codes, and a path into
// a missing folder reports file not found.
TEST_F(MaterialFileTest, SavingRefusesTheDefaultAndReportsAFileThatCannotBeMade)
{
    EXPECT_EQ(bz_SaveMaterial("default", bz_GetDefaultMaterial()), BZ_ERROR_INVALID_MATERIAL);
    EXPECT_EQ(bz_SaveMaterial("x", nullptr), BZ_ERROR_NOT_A_MATERIAL);
    bzMaterial *m = bz_CreateMaterial("m", 1);
    EXPECT_EQ(bz_SaveMaterial("no_such_folder\\m", m), BZ_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(bz_SaveMaterial("named.old", m), 0); // the extension is replaced
    // 131 bytes, as for every one-layer material saved at 0x0407.
    EXPECT_EQ(ReadWholeFile("named.MTL").size(), 131u);
    bz_ReleaseMaterial(m);
}
} // namespace
