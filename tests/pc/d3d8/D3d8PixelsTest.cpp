// Pixel conversions without a device: every packed pixel survives a trip through colour, and
// blocks of two exact colours and two alphas come back as they went in.
#include "pc/d3d8/D3d8Pixels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
TEST(D3d8Pixels, EveryPackedPixelSurvivesATripThroughColour)
{
    struct Case
    {
        uint32_t format;
        uint32_t bytes;
        uint32_t fixedBits; // bits the format stores without meaning (written as set)
    };
    for (const Case &c :
         {Case{D3DFMT_R5G6B5, 2, 0}, Case{D3DFMT_A1R5G5B5, 2, 0}, Case{D3DFMT_X1R5G5B5, 2, 0x8000},
          Case{D3DFMT_A4R4G4B4, 2, 0}, Case{D3DFMT_R3G3B2, 1, 0}, Case{D3DFMT_A8, 1, 0}})
    {
        const uint32_t count = c.bytes == 2 ? 65536 : 256;
        int wrong = 0;
        for (uint32_t v = 0; v < count; ++v)
        {
            const uint32_t word = v | c.fixedBits;
            uint8_t pixel[2] = {uint8_t(word), uint8_t(word >> 8)}, back[2] = {0, 0};
            uint8_t rgba[4];
            ASSERT_TRUE(PD3DDecodeRect(c.format, pixel, 2, 1, 1, nullptr, rgba));
            ASSERT_TRUE(PD3DEncodeRect(c.format, rgba, 1, 1, back, 2));
            wrong += std::memcmp(pixel, back, c.bytes) != 0;
        }
        EXPECT_EQ(wrong, 0) << c.format;
    }
}

TEST(D3d8Pixels, BlocksOfTwoExactColoursComeBackAsTheyWentIn)
{
    std::mt19937 random(2024);
    for (uint32_t format : {uint32_t(D3DFMT_DXT1), uint32_t(D3DFMT_DXT3), uint32_t(D3DFMT_DXT5)})
        for (int trial = 0; trial < 300; ++trial)
        {
            // Two colours that R5G6B5 holds exactly, two alphas (DXT1: opaque), on 8 x 4
            // texels (two blocks) in a random pattern.
            uint8_t colours[2][4];
            for (auto &colour : colours)
            {
                const uint32_t word = random() & 0xFFFF;
                const uint8_t pixel[2] = {uint8_t(word), uint8_t(word >> 8)};
                ASSERT_TRUE(PD3DDecodeRect(D3DFMT_R5G6B5, pixel, 2, 1, 1, nullptr, colour));
                colour[3] = format == D3DFMT_DXT1   ? 255
                            : format == D3DFMT_DXT3 ? uint8_t((random() % 16) * 17)
                                                    : uint8_t(random() % 256);
            }
            std::vector<uint8_t> rgba(8 * 4 * 4), back(8 * 4 * 4);
            for (int t = 0; t < 32; ++t)
                std::memcpy(&rgba[t * 4], colours[random() % 2], 4);
            uint32_t pitch = 0;
            uint64_t bytes = 0;
            ASSERT_TRUE(PD3DLevelLayout(format, 8, 4, &pitch, &bytes));
            std::vector<uint8_t> blocks(bytes);
            ASSERT_TRUE(PD3DEncodeRect(format, rgba.data(), 8, 4, blocks.data(), int32_t(pitch)));
            ASSERT_TRUE(
                PD3DDecodeRect(format, blocks.data(), int32_t(pitch), 8, 4, nullptr, back.data()));
            ASSERT_EQ(back, rgba) << "format " << format << " trial " << trial;
        }
}

TEST(D3d8Pixels, LayoutsRefuseEmptyUnknownAndOversizedLevels)
{
    uint32_t pitch = 0;
    uint64_t bytes = 0;
    EXPECT_FALSE(PD3DLevelLayout(D3DFMT_A8R8G8B8, 0, 4, &pitch, &bytes));
    EXPECT_FALSE(PD3DLevelLayout(999, 4, 4, &pitch, &bytes));
    EXPECT_FALSE(PD3DLevelLayout(D3DFMT_A8R8G8B8, 0x40000000, 0x40000000, &pitch, &bytes));
    ASSERT_TRUE(PD3DLevelLayout(D3DFMT_DXT1, 5, 5, &pitch, &bytes));
    EXPECT_EQ(pitch, 16u);
    EXPECT_EQ(bytes, 32u);
    ASSERT_TRUE(PD3DLevelLayout(D3DFMT_R8G8B8, 3, 2, &pitch, &bytes));
    EXPECT_EQ(pitch, 9u);
    EXPECT_EQ(bytes, 18u);
    // A palettised pixel without its palette cannot be read, and is never written.
    uint8_t p8 = 0, rgba[4];
    EXPECT_FALSE(PD3DDecodeRect(D3DFMT_P8, &p8, 1, 1, 1, nullptr, rgba));
    EXPECT_FALSE(PD3DEncodeRect(D3DFMT_P8, rgba, 1, 1, &p8, 1));
}
} // namespace
