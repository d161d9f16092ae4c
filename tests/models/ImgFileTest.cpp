/*
 * Tests the image file loader, the texture file loader and the run-length encoder and decoders
 * that both use. Each test builds a file in memory with BuildImgFile or BuildTdxFile, places it
 * with Put, loads it and checks the format, flags and pixels through Pixel, Index and the memory
 * device's recorded calls. Refusals are checked four ways: a null result, the code left in
 * bzgLastError, no image counted in bzgImage_count and no file left open. Tests that make a memory
 * device slot fail with bz_MemDevice_SetSlotResult set it back to 0 before going on, so later
 * loads succeed.
 */
#include "models/ImgFile.h"

#include "ImgFileWriter.h"
#include "ModelsTestSupport.h"
#include "files/File.h"
#include "support/TestSupport.h"

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
using ImgFileTest = ModelsTest;

TEST_F(ImgFileTest, RawColourPixelsReadAsAlphaRedGreenBlue)
{
    ImgFileLayout layout;
    layout.width = layout.height = 2;
    // Four pixels of four bytes each, stored row by row, so the 2 by 2 image takes exactly 16
    // bytes.
    layout.data =
        std::string("\x10\x11\x12\x13\x20\x21\x22\x23\x30\x31\x32\x33\x40\x41\x42\x43", 16);
    Put("pic.img", BuildImgFile(layout));
    bz_IMGMAP *image = bz_Image_Load("pic");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, BZ_IMAGE_888);
    EXPECT_EQ(image->flags & BZ_IMGMAP_HAS_ALPHA, 0);
    // Collects the first four calls on slot 6. As the expected table shows, args[1] and args[2]
    // are x and y, and args[3] to args[6] are the pixel's four bytes in file order. x runs
    // fastest, then y.
    const bzMemDeviceCall *calls[4] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < bz_MemDevice_KeptCalls(); ++i)
        if (bz_MemDevice_GetCall(i)->slot == 6 && n < 4)
            calls[n++] = bz_MemDevice_GetCall(i);
    ASSERT_EQ(n, 4u);
    const uint64_t expected[4][6] = {{0, 0, 0x10, 0x11, 0x12, 0x13},
                                     {1, 0, 0x20, 0x21, 0x22, 0x23},
                                     {0, 1, 0x30, 0x31, 0x32, 0x33},
                                     {1, 1, 0x40, 0x41, 0x42, 0x43}};
    for (int p = 0; p < 4; ++p)
        for (int k = 0; k < 6; ++k)
            EXPECT_EQ(calls[p]->args[k + 1], expected[p][k]) << p << " " << k;
    // The last pixel's bytes are 40 41 42 43. Red, green and blue come out as 41 42 43, and the
    // 0x40 is replaced by full alpha.
    EXPECT_EQ(Pixel(image, 1, 1), 0xFF414243u); // 888 holds no alpha
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, PaletteKindsReadThePaletteAndTheIndices)
{
    ImgFileLayout layout;
    layout.kind = 3;
    layout.width = 3;
    layout.height = 1;
    layout.palette.assign(16, 0);
    // Palette entries hold 0 in their top byte, yet Pixel reports 0xFF alpha for them (see the
    // check on pixel 1).
    layout.palette[1] = 0x00102030;
    layout.palette[15] = 0x00F0E0D0;
    layout.data = std::string("\x1F\x1E", 2); // the second byte's low nibble is not used
    Put("clut4.img", BuildImgFile(layout));
    // Loading by "clut4.img" still names the image "clut4": the extension is not kept in the name.
    bz_IMGMAP *image = bz_Image_Load("clut4.img");
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->name, "clut4");
    EXPECT_EQ(image->format, BZ_IMAGE_CLUT4);
    // The bytes 0x1F 0x1E give, high nibble first: pixel 0 = 1, pixel 1 = 15 and pixel 2 = 1, the
    // high nibble of the second byte.
    EXPECT_EQ(Index(image, 0, 0), 1);
    EXPECT_EQ(Index(image, 1, 0), 15);
    EXPECT_EQ(Index(image, 2, 0), 1);
    EXPECT_EQ(Pixel(image, 1, 0), 0xFFF0E0D0u);
    bz_ReleaseImgMap(image);

    // One byte short of the two the 3 by 1 image needs.
    layout.data.resize(1);
    Put("short4.img", BuildImgFile(layout));
    // Three 4-bit pixels need two bytes, since 3 nibbles round up to 2 bytes. One byte is refused
    // with the void code.
    EXPECT_EQ(bz_Image_Load("short4"), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);

    layout.kind = 4;
    layout.width = layout.height = 2;
    layout.palette.assign(256, 0);
    layout.palette[200] = 0x00ABCDEF;
    // Rows of one-byte indices: row 0 is 0 and 200, row 1 is 1 and 200. Pixel (1,1) is
    // palette[200] with full alpha.
    layout.data = std::string("\x00\xC8\x01\xC8", 4);
    Put("clut8.img", BuildImgFile(layout));
    image = bz_Image_Load("clut8");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, BZ_IMAGE_CLUT8);
    EXPECT_EQ(Index(image, 1, 0), 200);
    EXPECT_EQ(Pixel(image, 1, 1), 0xFFABCDEFu);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, RunLengthUnitsFillThePixels)
{
    ImgFileLayout layout;
    layout.kind = 1;
    // Header flag 0x0002 marks the data as run-length units rather than raw values, here as in
    // every test below that sets it.
    layout.flags = 0x0002;
    layout.width = 8;
    layout.height = 1;
    // Three literal pixels, then five copies of one.
    layout.data = std::string("\x83"
                              "\x01\x02\x03\x04"
                              "\x05\x06\x07\x08"
                              "\x09\x0A\x0B\x0C"
                              "\x05"
                              "\xFF\x11\x22\x33",
                              18);
    // 0x83 has the high bit set, so it is a literal unit of 0x83 & 0x7F = 3 four-byte values. 0x05
    // is a repeat unit of 5 copies of the one value after it. 3 + 5 fills the 8 pixels.
    Put("runs.img", BuildImgFile(layout));
    bz_IMGMAP *image = bz_Image_Load("runs");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, BZ_IMAGE_8888);
    EXPECT_NE(image->flags & BZ_IMGMAP_HAS_ALPHA, 0);
    const uint32_t expected[] = {0x01020304, 0x05060708, 0x090A0B0C, 0xFF112233,
                                 0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233};
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(Pixel(image, x, 0), expected[x]) << x;
    // The five repeated pixels each make their own slot 6 call, so 8 calls in all.
    EXPECT_EQ(bz_MemDevice_CallCount(6), 8u);
    bz_ReleaseImgMap(image);

    // A repeat unit with n = 0 carries its value and writes nothing; alpha-only pixels.
    layout.kind = 2;
    layout.width = 3;
    // Kind 2 takes one-byte values. "\x00\x99" repeats 0x99 zero times, then "\x03\x42" writes
    // 0x42 three times, filling width 3.
    layout.data = std::string("\x00\x99\x03\x42", 4);
    Put("zero.img", BuildImgFile(layout));
    image = bz_Image_Load("zero");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, BZ_IMAGE_ALPHA);
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(Index(image, x, 0), 0x42);
    bz_ReleaseImgMap(image);

    // 4-bit pairs: each value byte is two pixels, high nibble first.
    layout.kind = 3;
    layout.width = 5;
    layout.palette.assign(16, 0);
    // 0x81 is a literal of one byte, 0x12, which gives pixels 1 and 2. 0x02 repeats 0x34 twice,
    // which gives 3, 4, 3, 4. That makes six nibbles, and the sixth falls past width 5.
    layout.data = std::string("\x81\x12\x02\x34", 4);
    Put("pairs.img", BuildImgFile(layout));
    image = bz_Image_Load("pairs");
    ASSERT_NE(image, nullptr);
    const uint8_t indices[] = {1, 2, 3, 4, 3};
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Index(image, x, 0), indices[x]) << x;
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, AShortRunLengthStreamIsAnError)
{
    const std::vector<std::string> streams = {
        std::string(""),                        // nothing at all
        std::string("\x83\x01\x02\x03\x04", 5), // a literal unit short of its values
        std::string("\x05", 1),                 // a repeat unit without its value
        std::string("\x02\x01\x02\x03\x04", 5), // too few pixels written
        std::string("\x00\x01\x02\x03\x04\x00\x01\x02\x03\x04", 10),
    };
    // Each stream must fill 8 pixels of four-byte values. The last is two repeat units of count
    // zero: they use all 10 bytes and write no pixel.
    ImgFileLayout layout;
    layout.kind = 0;
    layout.flags = 0x0002;
    layout.width = 8;
    layout.height = 1;
    for (const std::string &stream : streams)
    {
        layout.data = stream;
        Put("bad.img", BuildImgFile(layout));
        bzgLastError = 0;
        EXPECT_EQ(bz_Image_Load("bad"), nullptr) << stream.size();
        EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
        // A refused stream leaves no image counted and no file open, so the failure path gives
        // back what the load took.
        EXPECT_EQ(bzgImage_count, 0);
        EXPECT_EQ(OpenFiles(), 0);
    }
}

TEST_F(ImgFileTest, HeaderFlagsAndTheExtraBlock)
{
    ImgFileLayout layout;
    layout.kind = 0;
    // 0x0010 adds the extra block, as in the extra-block tests below. The other bits are header
    // flags carried into the image.
    layout.flags = 0x0001 | 0x0004 | 0x0008 | 0x0010 | 0x0020 | 0x0040;
    layout.data = RawARGB({0xFF000000});
    layout.extra = "extra bytes";
    Put("flags.img", BuildImgFile(layout));
    bz_IMGMAP *image = bz_LoadImgFile("flags");
    ASSERT_NE(image, nullptr);
    // The six header bits come out as three bits of flags and two of textureFlags. Only their
    // presence is checked here.
    EXPECT_EQ(image->flags & (0x04 | 0x40 | 0x80), 0x04 | 0x40 | 0x80);
    EXPECT_EQ(image->textureFlags & (0x02 | 0x08), 0x02 | 0x08);
    ASSERT_EQ(image->extraSize, 11u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(image->extraData), 11), "extra bytes");
    // bz_Image_Load finds the image that bz_LoadImgFile already loaded under the same name and
    // returns that pointer, raising refCount to 2. Hence the two releases.
    EXPECT_EQ(bz_Image_Load("flags"), image); // loaded images are shared
    EXPECT_EQ(image->refCount, 2);
    bz_ReleaseImgMap(image);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, BadHeadersAndLyingSizesAreRefused)
{
    // A valid 2 by 2 kind 1 image of raw values. Each case below changes one field of a fresh
    // copy.
    const auto base = []
    {
        ImgFileLayout layout;
        layout.kind = 1;
        layout.width = 2;
        layout.height = 2;
        layout.data = RawARGB({1, 2, 3, 4});
        return layout;
    };
    struct Case
    {
        const char *what;
        ImgFileLayout layout;
        bzErrorCode code;
    };
    std::vector<Case> cases;
    {
        // A magic one letter off gives the same outdated-version code as a bad version number.
        Case c{"magic", base(), BZ_ERROR_OUTDATED_VERSION};
        c.layout.magic = "IMAGEMAQ";
        cases.push_back(c);
    }
    {
        Case c{"version", base(), BZ_ERROR_OUTDATED_VERSION};
        c.layout.version = 0x0101;
        cases.push_back(c);
    }
    {
        Case c{"kind 5", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.kind = 5;
        cases.push_back(c);
    }
    {
        // 17 bytes of run-length data pass the cap of 2 x 2 x 4 = 16 bytes.
        Case c{"data size past w x h x 4", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.flags = 0x0002;
        c.layout.dataSize = 17;
        cases.push_back(c);
    }
    {
        Case c{"data size past the file", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.flags = 0x0002;
        // 0x84 asks for four literal values, 16 bytes, but the file holds only the 4 after it.
        c.layout.data = std::string("\x84\x01\x02\x03\x04", 5);
        c.layout.dataSize = 16;
        cases.push_back(c);
    }
    // 0 and sizes from 32768 up are refused on either axis. Each bad width makes one case and each
    // bad height another.
    for (uint32_t width : {0u, 32768u, 65535u})
    {
        Case c{"width", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.width = width;
        cases.push_back(c);
        Case h{"height", base(), BZ_ERROR_IMGMAP_VOID};
        h.layout.height = width;
        cases.push_back(h);
    }
    {
        // 32767 x 32767 x 4 is 4,294,443,076 bytes, just under 2^32, and the file holds only 16
        // bytes of pixels.
        Case c{"huge raw image", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.width = c.layout.height = 32767;
        cases.push_back(c);
    }
    {
        Case c{"extra block past the file", base(), BZ_ERROR_IMGMAP_VOID};
        c.layout.flags = 0x0010;
        // This case is checked in place, not added to the list, because its bytes are edited after
        // BuildImgFile writes them.
        std::string file = BuildImgFile(c.layout);
        file.resize(file.size() - 4);                 // the empty block's size
        file += std::string("\x10\x00\x00\x00zz", 6); // claims 16 bytes, has 2
        Put("extra.img", file);
        EXPECT_EQ(bz_Image_Load("extra"), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
    }
    // Every case must leave nothing counted and nothing open as well as fail with its own code.
    for (const Case &c : cases)
    {
        Put("bad.img", BuildImgFile(c.layout));
        bzgLastError = 0;
        EXPECT_EQ(bz_Image_Load("bad"), nullptr) << c.what;
        EXPECT_EQ(bzgLastError, c.code) << c.what;
        EXPECT_EQ(bzgImage_count, 0) << c.what;
        EXPECT_EQ(OpenFiles(), 0) << c.what;
    }
    // A name with no file behind it also gives null.
    EXPECT_EQ(bz_Image_Load("missing"), nullptr);
}

TEST_F(ImgFileTest, EveryTruncationIsRefused)
{
    ImgFileLayout layout;
    layout.kind = 4;
    layout.flags = 0x0010;
    layout.width = 3;
    layout.height = 2;
    layout.palette.assign(256, 0x00123456);
    layout.data = std::string(6, '\x07');
    layout.extra = "tail";
    const std::string whole = BuildImgFile(layout);
    // Every prefix from 0 bytes up to one short of the whole file must fail with some nonzero
    // code. The cuts fall in the header, the 256-entry palette, the data and the "tail" extra
    // block.
    for (size_t length = 0; length < whole.size(); ++length)
    {
        Put("cut.img", whole.substr(0, length));
        bzgLastError = 0;
        EXPECT_EQ(bz_Image_Load("cut"), nullptr) << length;
        EXPECT_NE(bzgLastError, 0) << length;
        EXPECT_EQ(bzgImage_count, 0) << length;
    }
    // The uncut file loads, so each refusal above comes from the cut alone.
    Put("cut.img", whole);
    bz_IMGMAP *image = bz_Image_Load("cut");
    ASSERT_NE(image, nullptr);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, ARendererFailureGivesTheVoidCode)
{
    ImgFileLayout layout;
    layout.data = RawARGB({0});
    Put("one.img", BuildImgFile(layout));
    // The renderer's own error on slot 18 is not passed on: the load reports the void code.
    bz_MemDevice_SetSlotResult(18, BZ_ERROR_TEXTURE_NOT_CREATED);
    EXPECT_EQ(bz_Image_Load("one"), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
    // Reset, or the next load in this test would fail the same way.
    bz_MemDevice_SetSlotResult(18, 0);

    // A lock that fails leaves the image without its pixels.
    bz_MemDevice_SetSlotResult(11, BZ_ERROR_IMGMAP_LOCKED);
    bz_IMGMAP *image = bz_Image_Load("one");
    ASSERT_NE(image, nullptr);
    // No slot 6 call is made while the lock fails, yet the image is still returned.
    EXPECT_EQ(bz_MemDevice_CallCount(6), 0u);
    bz_MemDevice_SetSlotResult(11, 0);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, TextureFilesOfAnotherVersionGiveTheCheckerboard)
{
    // Version 0x0100 is not read as a texture. It gives a 32 by 32 placeholder in 565 format
    // instead of the 64 by 64 the file names.
    Put("old.tdx", BuildTdxFile(0x0100, 64, 64, 0, 0, 0));
    bz_IMGMAP *image = LoadTdxTexture("old");
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->name, "old");
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(image->height, 32);
    EXPECT_EQ(image->format, BZ_IMAGE_565);
    EXPECT_EQ(image->flags & 0x41, 0x41);
    EXPECT_NE(image->textureFlags & BZ_IMGTEX_PLACEHOLDER, 0);
    // Squares of 8 by 8 alternate, with red at the origin: (8,0) and (0,8) are green, (8,8) and
    // (31,31) are red.
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00;
    EXPECT_EQ(Pixel(image, 0, 0), red);
    EXPECT_EQ(Pixel(image, 7, 7), red);
    EXPECT_EQ(Pixel(image, 8, 0), green);
    EXPECT_EQ(Pixel(image, 0, 8), green);
    EXPECT_EQ(Pixel(image, 8, 8), red);
    EXPECT_EQ(Pixel(image, 31, 31), red);
    bz_ReleaseImgMap(image);
}

TEST_F(ImgFileTest, TextureFilesGoToTheBackEnd)
{
    // Each device number from the file picks a format. For device 41 the first flag byte chooses
    // among alpha, 4-bit and 8-bit palette. Device 99 and 0x31545844 both give format 13, and only
    // 0x31545844 sets the compressed flag.
    const struct
    {
        uint32_t device;
        uint8_t flagsA;
        uint8_t format;
    } cases[] = {
        {20, 0, BZ_IMAGE_888},      {22, 0, BZ_IMAGE_888},      {21, 0, BZ_IMAGE_8888},
        {23, 0, BZ_IMAGE_565},      {24, 0, BZ_IMAGE_565},      {25, 0, BZ_IMAGE_1555},
        {28, 0, BZ_IMAGE_ALPHA},    {41, 0x10, BZ_IMAGE_ALPHA}, {41, 0x01, BZ_IMAGE_CLUT4},
        {41, 0x00, BZ_IMAGE_CLUT8}, {0x31545844, 0, 13},        {99, 0, 13},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.device);
        Put("tex.tdx", BuildTdxFile(0x0200, 64, 32, c.flagsA, 0, c.device));
        bz_IMGMAP *image = LoadTdxTexture("tex");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->format, c.format);
        EXPECT_EQ(image->width, 64);
        EXPECT_EQ(image->height, 32);
        EXPECT_EQ((image->flags & BZ_IMGMAP_COMPRESSED) != 0, c.device == 0x31545844);
        bz_ReleaseImgMap(image);
    }
    // First flag byte 0x04|0x08|0x40|0x80 with device 21 gives those bits plus 0x01 in flags.
    // Second flag byte 0x01|0x02 gives textureFlags 0x02|0x04, and the 3 extra bytes are kept.
    Put("flags.tdx", BuildTdxFile(0x0200, 4, 4, 0x04 | 0x08 | 0x40 | 0x80, 0x01 | 0x02, 21, "xyz"));
    bz_IMGMAP *image = LoadTdxTexture("flags");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->flags, 0x01 | 0x04 | 0x08 | 0x40 | 0x80);
    EXPECT_EQ(image->textureFlags, 0x02 | 0x04);
    EXPECT_EQ(image->extraSize, 3u);
    bz_ReleaseImgMap(image);

    // Refusals: a short header, bad sizes, an extra block past the file, the back end's no.
    const std::string bad[] = {
        BuildTdxFile(0x0200, 4, 4, 0, 0, 21).substr(0, 15),
        BuildTdxFile(0x0200, 0, 4, 0, 0, 21),
        BuildTdxFile(0x0200, 4, 40000, 0, 0, 21),
        BuildTdxFile(0x0200, 4, 4, 0, 0x02, 21).substr(0, 18),
    };
    // The files, in order: a header cut to 15 bytes, width 0, height 40000, and one with the 0x02
    // bit of the second flag byte cut to 18 bytes.
    for (const std::string &file : bad)
    {
        Put("bad.tdx", file);
        EXPECT_EQ(LoadTdxTexture("bad"), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
    }
    Put("fine.tdx", BuildTdxFile(0x0200, 4, 4, 0, 0, 21));
    // With slot 15 returning 1 the load fails, and no image is left counted after it.
    bz_MemDevice_SetSlotResult(15, 1);
    EXPECT_EQ(LoadTdxTexture("fine"), nullptr);
    bz_MemDevice_SetSlotResult(15, 0);
    EXPECT_EQ(bzgImage_count, 0);
}
// Values of valueSize bytes spelled out one byte a character.
std::string Values(const std::vector<uint32_t> &values, uint32_t valueSize)
{
    std::string bytes;
    // For four-byte values the bytes go most significant first: 0x01020304 gives 01 02 03 04. For
    // one-byte values only the low byte is kept.
    for (uint32_t v : values)
        for (uint32_t b = 0; b < valueSize; ++b)
            bytes += static_cast<char>(valueSize == 4 ? v >> (24 - 8 * b) : v);
    return bytes;
}

// Sizes the output by EncodeImgRunsBound, encodes, then trims to the length EncodeImgRuns returns.
// A string that is not a whole number of values drops its last partial value.
std::string Encode(const std::string &values, uint32_t valueSize)
{
    const uint32_t count = static_cast<uint32_t>(values.size() / valueSize);
    std::string out(static_cast<size_t>(EncodeImgRunsBound(count, valueSize)), '\0');
    const uint32_t written =
        EncodeImgRuns(reinterpret_cast<const uint8_t *>(values.data()), count, valueSize,
                      reinterpret_cast<uint8_t *>(out.data()), static_cast<uint32_t>(out.size()));
    out.resize(written);
    return out;
}

// A run of four or more equal values is one repeat unit (at most 127 a unit); everything else
// goes into literal units of at most 127 values.
TEST_F(ImgFileTest, TheEncoderRepeatsRunsOfFourOrMoreAndCopiesTheRest)
{
    std::vector<uint32_t> distinct(200);
    for (uint32_t i = 0; i < 200; ++i)
        distinct[i] = i;
    // 200 distinct values take two literal units. 0xFF is 0x80 | 127, and 0xC9 is 0x80 | 73 for
    // the 200 - 127 values left.
    std::string distinctUnits =
        "\xFF" + Values(std::vector<uint32_t>(distinct.begin(), distinct.begin() + 127), 1);
    distinctUnits +=
        "\xC9" + Values(std::vector<uint32_t>(distinct.begin() + 127, distinct.end()), 1);
    struct Case
    {
        const char *what;
        uint32_t valueSize;
        std::string values;
        std::string units;
    };
    // Traces: "aaab" has a run of only three, so it is one literal of four. "aaaab" is a repeat of
    // 4 'a' then a literal of one 'b'. 300 values are 127 + 127 + 0x2E (46). 129 values are 127
    // repeated, then 2 left, too few to repeat, so a literal 0x82.
    const Case cases[] = {
        {"three pixels, then five copies", 4,
         Values({0x01020304, 0x05060708, 0x090A0B0C, 0xFF112233, 0xFF112233, 0xFF112233, 0xFF112233,
                 0xFF112233},
                4),
         std::string("\x83\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C"
                     "\x05\xFF\x11\x22\x33",
                     18)},
        {"a run of three is copied", 1, "aaab",
         "\x84"
         "aaab"},
        {"a run of four repeats", 1, "aaaab",
         std::string("\x04"
                     "a\x81"
                     "b",
                     4)},
        {"300 equal values", 1, std::string(300, 'v'), "\x7Fv\x7Fv\x2Ev"},
        {"129 equal values leave two to copy", 1, std::string(129, 'v'), "\x7Fv\x82vv"},
        {"200 different values", 1, Values(distinct, 1), distinctUnits},
        {"one value", 4, Values({0xA1B2C3D4}, 4), "\x81\xA1\xB2\xC3\xD4"},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(Encode(c.values, c.valueSize), c.units) << c.what;
        // Each expected unit string must also decode to exactly the values.
        std::string back(c.values.size(), '\0');
        EXPECT_EQ(DecodeImgRunsToBuffer(reinterpret_cast<const uint8_t *>(c.units.data()),
                                        static_cast<uint32_t>(c.units.size()), c.valueSize,
                                        reinterpret_cast<uint8_t *>(back.data()),
                                        static_cast<uint32_t>(back.size())),
                  0)
            << c.what;
        EXPECT_EQ(back, c.values) << c.what;
    }
    // Nothing to encode, a value size of 2 and a buffer short of the bound write nothing.
    uint8_t out[16];
    std::memset(out, 0xEE, sizeof out);
    const uint8_t values[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    // No values, a value size of 2 and too small a buffer each return 0. The 0xEE fill checked
    // below shows that none of them wrote a byte.
    EXPECT_EQ(EncodeImgRuns(values, 0, 1, out, sizeof out), 0u);
    EXPECT_EQ(EncodeImgRuns(values, 4, 2, out, sizeof out), 0u);
    EXPECT_EQ(EncodeImgRuns(values, 8, 1, out, 8), 0u); // the bound is 9
    for (uint8_t b : out)
        EXPECT_EQ(b, 0xEE);
    // With room for the bound, eight equal one-byte values become one repeat unit: header and
    // value, 2 bytes.
    EXPECT_EQ(EncodeImgRuns(values, 8, 1, out, 9), 2u);
}

// Whatever the encoder writes, the memory decoder, the file decoder and (when the units fit the
// image file's cap on run-length data) the image loader read back as the values it was given.
TEST_F(ImgFileTest, EncodedRunsReadBackFromMemoryFilesAndImageFiles)
{
    // A fixed seed makes every run draw the same values, so a failing round can be found again by
    // its number.
    std::mt19937 random(7);
    for (uint32_t valueSize : {1u, 4u})
        for (int round = 0; round < 20; ++round)
        {
            // Runs of 1 to 300 values drawn from a few values, so both kinds of unit occur.
            std::string values;
            const uint32_t runs = 1 + random() % 12;
            for (uint32_t r = 0; r < runs; ++r)
            {
                // One draw a statement: two draws in one expression come in an order the
                // compiler chooses, and a debug and an optimized build tested other values.
                // These draws include a one-pixel image (four-byte values, round 11), whose
                // units the loader refuses, see below.
                const uint32_t value = random() % 3 * 0x01010101u + 0x10203040u;
                const uint32_t draw = random();
                // Half the runs are at most 5 long and half up to 300, so short literals and long
                // repeats both occur.
                const uint32_t longest = random() % 2 ? 5 : 300;
                const uint32_t length = 1 + draw % longest;
                values += Values(std::vector<uint32_t>(length, value), valueSize);
            }
            const uint32_t bytes = static_cast<uint32_t>(values.size());
            const uint32_t count = bytes / valueSize;
            const std::string units = Encode(values, valueSize);
            ASSERT_FALSE(units.empty());
            EXPECT_LE(units.size(), EncodeImgRunsBound(count, valueSize));

            std::string fromMemory(bytes, '\0');
            EXPECT_EQ(DecodeImgRunsToBuffer(reinterpret_cast<const uint8_t *>(units.data()),
                                            static_cast<uint32_t>(units.size()), valueSize,
                                            reinterpret_cast<uint8_t *>(fromMemory.data()), bytes),
                      0);
            EXPECT_EQ(fromMemory, values) << valueSize << " " << round;

            // "tail" after the units shows that the file decoder reads only the units it needs and
            // leaves the file position at the first byte after them.
            Put("runs.bin", units + "tail");
            bzFileHandle *file = bz_FileOpen("runs.bin", "rb");
            ASSERT_NE(file, nullptr);
            std::string fromFile(bytes, '\0');
            EXPECT_EQ(ReadImgRunsFromFile(file, valueSize,
                                          reinterpret_cast<uint8_t *>(fromFile.data()), bytes),
                      0);
            EXPECT_EQ(fromFile, values) << valueSize << " " << round;
            char tail[5] = {};
            EXPECT_EQ(bz_FileRead(file, tail, 4), 4u);
            EXPECT_STREQ(tail, "tail");
            bz_FileClose(file);

            // Only four-byte values can form a kind 1 image, and widths above 0x7FFF are refused,
            // as the header tests show.
            if (valueSize != 4 || count > 0x7FFF)
                continue;
            ImgFileLayout layout;
            layout.kind = 1;
            layout.flags = 0x0002;
            layout.width = count;
            layout.height = 1;
            layout.data = units;
            Put("encoded.img", BuildImgFile(layout));
            // The header caps run-length data at width x height x 4 bytes, and units that do
            // not shrink the values (a single pixel takes 5) exceed it: such a file is refused.
            if (units.size() > static_cast<size_t>(count) * 4)
            {
                bzgLastError = 0;
                EXPECT_EQ(bz_Image_Load("encoded"), nullptr) << round;
                EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID) << round;
                continue;
            }
            bz_IMGMAP *image = bz_Image_Load("encoded");
            ASSERT_NE(image, nullptr) << round;
            for (uint32_t x = 0; x < count; ++x)
            {
                const auto *v = reinterpret_cast<const uint8_t *>(values.data()) + x * 4;
                // Rebuilds each pixel most significant byte first, as Values wrote it. Kind 1
                // keeps alpha, so Pixel must return it unchanged.
                const uint32_t argb =
                    static_cast<uint32_t>(v[0]) << 24 | v[1] << 16 | v[2] << 8 | v[3];
                ASSERT_EQ(Pixel(image, static_cast<int>(x), 0), argb) << x;
            }
            bz_ReleaseImgMap(image);
        }
}

// The buffer decoders stop at the end of the buffer, refuse data that ends first and value
// sizes they do not know.
TEST_F(ImgFileTest, RunDecodersStopAtTheBufferEndAndRefuseShortData)
{
    struct Case
    {
        const char *what;
        std::string units;
        uint32_t valueSize;
        uint32_t outSize;
        int32_t code;
        std::string written; // the buffer's first outSize bytes after a success
    };
    // Traces: "\x10z" repeats z 16 times but stops at the 3-byte buffer and succeeds.
    // "\x00q\x82xy" repeats q zero times, then copies "xy". "\x02z" writes only 2 of 3 bytes
    // before the data ends, which is an error. Size 2 is refused, and so is a 6-byte buffer for
    // 4-byte values.
    const Case cases[] = {
        {"a repeat unit longer than the buffer", "\x10z", 1, 3, 0, "zzz"},
        {"a literal unit longer than the buffer",
         "\x85"
         "abcde",
         1, 2, 0, "ab"},
        {"a repeat of no values carries its value", std::string("\x00q\x82xy", 5), 1, 2, 0, "xy"},
        {"four-byte values", "\x02wxyz", 4, 8, 0, "wxyzwxyz"},
        {"data ends before the buffer is full", "\x02z", 1, 3, BZ_ERROR_IMGMAP_VOID, ""},
        {"a literal unit short of its values",
         "\x84"
         "ab",
         1, 4, BZ_ERROR_IMGMAP_VOID, ""},
        {"a repeat unit without its value", "\x05", 1, 4, BZ_ERROR_IMGMAP_VOID, ""},
        {"a four-byte value cut short", "\x01wxy", 4, 4, BZ_ERROR_IMGMAP_VOID, ""},
        {"no data", "", 1, 1, BZ_ERROR_IMGMAP_VOID, ""},
        {"value size 2", "\x01zz", 2, 2, BZ_ERROR_INVALID_PARAMETER, ""},
        {"a buffer of no whole number of values", "\x02wxyz", 4, 6, BZ_ERROR_INVALID_PARAMETER, ""},
    };
    for (const Case &c : cases)
    {
        uint8_t memory[16];
        std::memset(memory, '#', sizeof memory);
        EXPECT_EQ(DecodeImgRunsToBuffer(reinterpret_cast<const uint8_t *>(c.units.data()),
                                        static_cast<uint32_t>(c.units.size()), c.valueSize, memory,
                                        c.outSize),
                  c.code)
            << c.what;
        // The file decoder must give the same code and, on success, the same bytes as the memory
        // decoder for the same units.
        Put("units.bin", c.units);
        bzFileHandle *file = bz_FileOpen("units.bin", "rb");
        ASSERT_NE(file, nullptr);
        uint8_t fromFile[16];
        std::memset(fromFile, '#', sizeof fromFile);
        EXPECT_EQ(ReadImgRunsFromFile(file, c.valueSize, fromFile, c.outSize), c.code) << c.what;
        bz_FileClose(file);
        if (c.code == 0)
        {
            EXPECT_EQ(std::string(reinterpret_cast<char *>(memory), c.outSize), c.written)
                << c.what;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(fromFile), c.outSize), c.written)
                << c.what;
        }
        // Nothing is written past the buffer's end.
        for (uint32_t i = c.outSize; i < sizeof memory; ++i)
        {
            EXPECT_EQ(memory[i], '#') << c.what;
            EXPECT_EQ(fromFile[i], '#') << c.what;
        }
    }
    // A null file is refused with the invalid-parameter code before anything is read.
    EXPECT_EQ(ReadImgRunsFromFile(nullptr, 1, nullptr, 0), BZ_ERROR_INVALID_PARAMETER);
}
} // namespace
