#include "scene/Light.h"

#include "files/File.h"
#include "scene/Flare.h"
#include "scene/Lump.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
TEST(Light, CreateSetsTheDefaults)
{
    bzLight *light = bz_Light_Create(8, 0xFF102030, 0x41200000, nullptr);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->type, 8u);
    EXPECT_EQ(light->parameter1, 0xFF102030u);
    EXPECT_EQ(light->colour, 0xFF102030u);
    EXPECT_EQ(light->range, 10.0f);
    EXPECT_EQ(light->innerAngle, 22.5f);
    EXPECT_EQ(light->outerAngle, 45.0f);
    EXPECT_EQ(light->flare, nullptr);
    EXPECT_EQ(light->spare, 0u);
    EXPECT_EQ(light->constantAttenuation, 0.0f);
    EXPECT_EQ(light->linearAttenuation, 0.4f);
    EXPECT_EQ(light->quadraticAttenuation, 0.0f);
    bz_Light_Free(light);
}

TEST(Light, PayloadBytes)
{
    // Written to the stream that the container writer holds, after what it already wrote.
    ScopedTempDir dir;
    bzLight *light = bz_Light_Create(7, 0x11223344, 0x55667788, nullptr);
    bzFileHandle *file = bz_FileOpen("L.BIN", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(bz_FileWrite(file, "LITp", 4), 4u);
    EXPECT_EQ(bz_Light_Write(light, file), 16);
    EXPECT_EQ(bz_FileTell(file), 20);
    bz_FileClose(file);
    const std::string expected("LITp\x44\x33\x22\x11\x88\x77\x66\x55"
                               "\x00\x00\xB4\x41\x00\x00\x34\x42",
                               20);
    EXPECT_EQ(ReadWholeFile("L.BIN"), expected);
    EXPECT_EQ(bz_Light_Write(light, nullptr), 0);
    bz_Light_Free(light);
}

TEST(Light, StoredAnglesOverwriteTheDefaults)
{
    // Parameters 0xAABBCCDD and 7, angles 10.0 and 30.0.
    const uint8_t payload[16] = {0xDD, 0xCC, 0xBB, 0xAA, 0x07, 0x00, 0x00, 0x00,
                                 0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xF0, 0x41};
    const uint8_t *cursor = payload;
    bzLight *light = bz_Light_Read(6, &cursor);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(cursor, payload + 16);
    EXPECT_EQ(light->type, 6u);
    EXPECT_EQ(light->parameter1, 0xAABBCCDDu);
    EXPECT_EQ(light->parameter2, 7u);
    EXPECT_EQ(light->innerAngle, 10.0f);
    EXPECT_EQ(light->outerAngle, 30.0f);
    EXPECT_EQ(light->linearAttenuation, 0.4f);
    // Written back, the payload is the same bytes.
    {
        ScopedTempDir dir;
        bzFileHandle *file = bz_FileOpen("L.BIN", "wb");
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(bz_Light_Write(light, file), 16);
        bz_FileClose(file);
        EXPECT_EQ(ReadWholeFile("L.BIN"),
                  std::string(reinterpret_cast<const char *>(payload), sizeof payload));
    }
    bz_Light_Free(light);
    EXPECT_EQ(bz_Light_Read(6, nullptr), nullptr);
}

// The elements a flare of starting word 1 gets: the engine generator seeded with 1 (state x
// 214013 + 2531011, 15 bits of the high half), three steps giving the colour from bits 16 and
// 17 of the state, a fourth the shape, a fifth the distance in [0.5, 2.0].
void ExpectElementsOfStartingWordOne(const bzFlare *flare)
{
    uint32_t state = 1;
    auto step = [&]
    {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7FFF);
    };
    for (const bzFlareElement &e : flare->elements)
    {
        step();
        step();
        const uint32_t k = static_cast<uint32_t>(step()) & 3u;
        EXPECT_EQ(e.colour, 0xFF000000u + k * 0x202020u);
        EXPECT_EQ(e.shape, step() * 8 / 32768);
        EXPECT_NEAR(e.distance, 0.5f + 1.5f * static_cast<float>(step()) / 32767.0f, 1e-5f);
    }
}

TEST(Light, CloneHasItsOwnFlare)
{
    // No flare module was started first: the first flare light's own creation draws its
    // elements.
    bz_Flare_ReleaseAll();
    const uint32_t flareTemplate[6] = {1, 2, 3, 4, 5, 6};
    bzLight *light = bz_Light_Create(9, 0xFFFFFFFF, 5, flareTemplate);
    ASSERT_NE(light, nullptr);
    ASSERT_NE(light->flare, nullptr);
    ExpectElementsOfStartingWordOne(light->flare);
    EXPECT_NE(bz_Flare_GetShape(0), nullptr);
    EXPECT_EQ(light->flare->words[5], 6u);
    EXPECT_EQ(light->flare->cleared, 0u);
    light->innerAngle = 12.0f;
    light->spare = 99;
    light->direction = {{{0, -1, 0}}};

    bzLight *copy = bz_Light_Clone(light);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->flare, nullptr);
    EXPECT_NE(copy->flare, light->flare);
    ExpectElementsOfStartingWordOne(copy->flare);
    EXPECT_EQ(std::memcmp(copy->flare->words, flareTemplate, sizeof flareTemplate), 0);
    EXPECT_EQ(copy->type, 9u);
    EXPECT_EQ(copy->innerAngle, 12.0f);
    EXPECT_EQ(copy->spare, 99u);
    EXPECT_EQ(copy->direction.y, -1.0f);
    bz_Light_Free(light);
    bz_Light_FreeFlareOf(copy);
    EXPECT_EQ(copy->flare, nullptr);
    bz_Light_Free(copy);
    bz_Flare_ReleaseAll();
    EXPECT_EQ(bz_Light_Clone(nullptr), nullptr);
}

TEST(Light, LightLumpDestroyFreesItsFlare)
{
    const uint32_t flareTemplate[6] = {7, 0, 0, 0, 0, 0};
    const bzLightParameters params = {0xFF808080, 0, flareTemplate};
    bzLump *lump = bz_Lump_CreateLight(BZ_LUMP_TYPE_FLARELIGHT, nullptr, &params);
    ASSERT_NE(lump, nullptr);
    bzLight *light = (bzLight *)lump->object;
    ASSERT_NE(light->flare, nullptr);
    EXPECT_EQ(light->flare->words[0], 7u);
    EXPECT_STREQ(bz_Lump_GetObjectName(lump), "FlareLight");
    bz_Light_FreeFlare(lump);
    EXPECT_EQ(light->flare, nullptr);
    bz_Lump_Destroy(lump); // ASan sees the record and the flare freed once each
}

TEST(Light, PointInCone)
{
    // Apex (1, 2, 3), axis along world x.
    const bzM34 m = {{{{{0, 1, 0}}}, {{{0, 0, 1}}}, {{{1, 0, 0}}}, {{{1, 2, 3}}}}};
    struct Case
    {
        bzV3 point;
        float range, angle;
        int32_t inside;
    };
    const Case cases[] = {
        {{{{11, 2, 3}}}, 10, 30, 1},    // on the axis at exactly the range
        {{{{11.5f, 2, 3}}}, 10, 30, 0}, // beyond the range
        {{{{0, 2, 3}}}, 10, 30, 0},     // directly behind the apex
        {{{{-5, 2, 3}}}, 10, 90, 0},    // behind, whatever the angle
        {{{{9, 6, 3}}}, 10, 30, 1},     // 26.6 degrees off the axis
        {{{{6, 7, 3}}}, 10, 30, 0},     // 45 degrees off the axis
        {{{{6, 7, 3}}}, 10, 50, 1},     {{{{6, 2, 8}}}, 10, 44, 0},
        {{{{1, 2, 3}}}, 10, 30, 1}, // the apex itself
    };
    for (const Case &c : cases)
        EXPECT_EQ(bz_Light_PointInCone(&c.point, &m, c.range, c.angle), c.inside)
            << c.point.x << "," << c.point.y << "," << c.point.z;
    EXPECT_EQ(bz_Light_PointInCone(nullptr, &m, 1, 1), 0);
}
} // namespace
