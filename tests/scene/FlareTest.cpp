/*
 * Tests the flare module by standing in for the renderer's flare hooks. SetUp saves the render
 * table and points its draw and array-upload entries at recorders that fill gArrays and
 * gDrawCalls. It then starts the module and clears its intensity history, and TearDown releases
 * everything before putting the saved table back. The tests check the prebuilt ring and disc
 * shapes, how elements come from the starting word, screen culling, the vertex bytes handed over,
 * the four-entry history, the light sums and the texture setup.
 */
#include "scene/Flare.h"

#include "core/Random.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "scene/EffectServices.h"
#include "scene/Light.h"
#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// One PDSetFlareArrays call: its shape, vertex count, stride and index count, plus the vertex
// bytes copied at call time so later checks read exactly what was handed over.
struct Recorded
{
    int32_t shape, count, stride, indexCount;
    std::vector<uint8_t> bytes; // the vertex array as handed over
};
// Globals rather than fixture members, because the hooks are captureless lambdas that must convert
// to plain function pointers.
std::vector<Recorded> gArrays;
std::vector<bz_IMGMAP *> gDrawCalls;

class FlareTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The table is saved before any entry is replaced, so TearDown can restore the real hooks
        // after bz_Flare_ReleaseAll.
        saved = bzgRenderTable;
        gArrays.clear();
        gDrawCalls.clear();
        bzgRenderTable.PDDrawFlares = [](bz_IMGMAP *t) { gDrawCalls.push_back(t); };
        bzgRenderTable.PDSetFlareArrays = [](int32_t shape, const bzFlareVertex *v, int32_t n,
                                             int32_t stride, const uint16_t *, int32_t ni)
        {
            const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
            // Copies n * stride bytes; the index pointer is ignored and only its count is kept.
            gArrays.push_back({shape, n, stride, ni, std::vector<uint8_t>(p, p + n * stride)});
        };
        bz_Flare_InitModule();
        bz_Flare_ClearHistory();
    }
    void TearDown() override
    {
        bz_Flare_ReleaseAll();
        bzgRenderTable = saved;
    }
    PDRenderFunctionTable saved;
};

// Reads four bytes at a byte offset through memcpy, so an unaligned offset into the recorded bytes
// is still read correctly.
float F(const std::vector<uint8_t> &b, size_t at)
{
    float f;
    std::memcpy(&f, b.data() + at, 4);
    return f;
}
uint32_t U(const std::vector<uint8_t> &b, size_t at)
{
    uint32_t u;
    std::memcpy(&u, b.data() + at, 4);
    return u;
}

TEST_F(FlareTest, ShapesAreBuiltAsRingsAndDiscs)
{
    // Rings of n segments have 2n + 2 vertices and 6n indices, and discs have n + 2 vertices and
    // 3n indices. For example, shape 0 is a ring with 16 segments (34, 96) and shape 3 is a disc
    // with 48 segments (50, 144).
    const struct
    {
        int shape, vertices, indices;
    } sizes[] = {{0, 34, 96}, {1, 42, 120}, {2, 50, 144}, {3, 50, 144},
                 {4, 14, 36}, {5, 26, 72},  {6, 38, 108}, {7, 62, 180}};
    for (const auto &c : sizes)
    {
        const bzFlareShape *s = bz_Flare_GetShape(c.shape);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->vertexCount, c.vertices) << c.shape;
        EXPECT_EQ(s->indexCount, c.indices) << c.shape;
    }
    // Disc 3 has radius 48: vertex 0 is the centre at texture (0.5, 0.5), and the rim starts at
    // the top, (0, 48), stepping 360 / 48 = 7.5 degrees per vertex.
    const bzFlareShape *disc = bz_Flare_GetShape(3);
    EXPECT_EQ(disc->vertices[0].x, 0.0f);
    EXPECT_EQ(disc->vertices[0].u, 0.5f);
    EXPECT_EQ(disc->vertices[0].v, 0.5f);
    EXPECT_NEAR(disc->vertices[1].x, 0.0f, 1e-4f);
    EXPECT_NEAR(disc->vertices[1].y, 48.0f, 1e-4f);
    EXPECT_FLOAT_EQ(disc->vertices[1].u, 1.0f / 49.0f);
    EXPECT_EQ(disc->vertices[1].w, 1.0f);
    // k = 13: 360 - 12 x 7.5 = 270 degrees.
    EXPECT_NEAR(disc->vertices[13].x, -48.0f, 1e-4f);
    EXPECT_NEAR(disc->vertices[13].y, 0.0f, 1e-4f);
    // The first triangle runs centre, second rim vertex, first rim vertex, which fixes the winding
    // order.
    EXPECT_EQ(disc->indices[0], 0);
    EXPECT_EQ(disc->indices[1], 2);
    EXPECT_EQ(disc->indices[2], 1);
    // Ring 0 alternates outer radius 18 and inner radius 16. Its u flips between 1 and 0 from one
    // segment to the next, and each segment is the quad 0,1,2 / 2,1,3.
    const bzFlareShape *ring = bz_Flare_GetShape(0);
    EXPECT_NEAR(ring->vertices[0].y, 18.0f, 1e-4f);
    EXPECT_NEAR(ring->vertices[1].y, 16.0f, 1e-4f);
    EXPECT_EQ(ring->vertices[1].v, 1.0f);
    EXPECT_EQ(ring->vertices[2].u, 1.0f);
    EXPECT_EQ(ring->vertices[4].u, 0.0f);
    const uint16_t first[6] = {0, 1, 2, 2, 1, 3};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(ring->indices[i], first[i]);
}

// The shapes go with the release at shut-down and come back through their own builder, once.
TEST_F(FlareTest, ReleasedShapesAreBuiltAgainByTheirBuilder)
{
    // After release, GetShape returns nullptr until BuildShapes runs again.
    bz_Flare_ReleaseAll();
    EXPECT_EQ(bz_Flare_GetShape(0), nullptr);
    bz_Flare_BuildShapes();
    const bzFlareShape *ring = bz_Flare_GetShape(2);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->vertexCount, 2 * 24 + 2);
    EXPECT_EQ(ring->indexCount, 6 * 24);
    const bzFlareShape *disc = bz_Flare_GetShape(7);
    ASSERT_NE(disc, nullptr);
    EXPECT_EQ(disc->vertexCount, 60 + 2);
    // A second build is a no-op, so pointers taken earlier stay valid.
    bz_Flare_BuildShapes(); // made already: the same arrays stay
    EXPECT_EQ(bz_Flare_GetShape(7), disc);
    EXPECT_EQ(bz_Flare_GetShape(7)->vertices, disc->vertices);
}

// Elements from the starting word: a word of 0 gives what a word of 1 gives; the oracle draws
// the same numbers.
TEST_F(FlareTest, StartingWordZeroEqualsOne)
{
    bzFlare a = {}, b = {};
    a.words[0] = 0;
    b.words[0] = 1;
    // Init must reset cleared whatever it held before the call.
    a.cleared = 0x55;
    bz_Flare_Init(&a);
    bz_Flare_Init(&b);
    EXPECT_EQ(a.cleared, 0u);
    EXPECT_EQ(std::memcmp(a.elements, b.elements, sizeof a.elements), 0);
    bzFlare c = {};
    c.words[0] = 31337;
    bz_Flare_Init(&c);
    // The oracle reseeds the engine generator with the same word and replays five draws per
    // element. Two are discarded, one picks a grey level of 0 to 3 in 0x20 steps, one scales
    // 0..32767 to shape 0..7 (16384 gives 4), and one sets the distance.
    bz_RandomSeed(31337);
    for (const bzFlareElement &e : c.elements)
    {
        bz_RandomRaw();
        bz_RandomRaw();
        const uint32_t k = (uint32_t)bz_RandomRaw() & 3;
        EXPECT_EQ(e.colour, 0xFF000000u + k * 0x202020u);
        EXPECT_EQ(e.shape, bz_RandomRaw() * 8 / 32768);
        const float d = 0.5f + 1.5f * bz_RandomUnit();
        EXPECT_FLOAT_EQ(e.distance, d);
        EXPECT_GE(e.distance, 0.5f);
        EXPECT_LE(e.distance, 2.0f);
    }
}

// A viewport at (100, 50), 640 x 480, with an identity view-projection, so each test point is its
// own projected position.
bzFlareView View()
{
    bzFlareView v = {};
    v.x = 100;
    v.y = 50;
    v.width = 640;
    v.height = 480;
    v.aspect = 1.0f;
    for (int i = 0; i < 4; i++)
        v.viewProjection.row[i].v[i] = 1.0f;
    return v;
}

// The projected x of a screen column of the view above.
float ColumnToProjected(float sx)
{
    // Column 100 maps to -1 and 740 to +1; for example, 260 gives (160 / 320) - 1 = -0.5.
    return (sx - 100.0f) / 320.0f - 1.0f;
}

TEST_F(FlareTest, CullingMarginIsTwoHundredPixels)
{
    bzFlare f = {};
    f.words[0] = 5;
    bz_Flare_Init(&f);
    const bzFlareView v = View();
    // Points 150 pixels past either edge are still drawn and points 250 past are not, which places
    // the cutoff between the two.
    const struct
    {
        float screenX;
        int drawn;
    } cases[] = {{100 - 150, 1}, {100 - 250, 0}, {740 + 150, 1}, {740 + 250, 0}, {400, 1}};
    for (const auto &c : cases)
    {
        const bzV3 p = {{{ColumnToProjected(c.screenX), 0.0f, 0.0f}}};
        gDrawCalls.clear();
        // A drawn flare returns 1 and makes exactly one draw call; a culled one makes none.
        EXPECT_EQ(bz_Flare_Project(&v, &f, &p, 1.0f), c.drawn) << c.screenX;
        EXPECT_EQ(gDrawCalls.size(), (size_t)c.drawn);
    }
    // Behind the eye (w not above 0) nothing is drawn.
    bzFlareView behind = v;
    // A w entry of -1 makes the projected w negative for any point.
    behind.viewProjection.row[3].v[3] = -1.0f;
    const bzV3 centre = {{{0, 0, 0}}};
    EXPECT_EQ(bz_Flare_Project(&behind, &f, &centre, 1.0f), 0);
}

// The recorded arrays: stride 28, the colour at byte 16 with the element's alpha, the first
// element at the light's screen position and the next one step x distance further on.
TEST_F(FlareTest, RecordedArraysAndIntensityClamp)
{
    // Every element is grey disc 3 at distance 1, except element 1, which is ring 0 at distance 2.
    bzFlare f = {};
    for (bzFlareElement &e : f.elements)
        e = {0xFF404040u, 3, 1.0f};
    f.elements[1] = {0xFF202020u, 0, 2.0f};
    const bzFlareView v = View();
    // Projected (-0.5, 0) lands at screen (260, 290), since y is 50 + 480 / 2; the screen centre
    // is (420, 290).
    const bzV3 p = {{{ColumnToProjected(260.0f), 0.0f, 0.0f}}};
    // Intensity is clamped to [0, 1] and NaN gives 0. Alpha is the clamped intensity times 255,
    // truncated, so 0.5 gives 127. The ring values are the disc ones times 0.3, truncated: 76.5
    // becomes 76 and 38.25 becomes 38.
    const struct
    {
        float intensity;
        uint32_t discAlpha, ringAlpha;
    } cases[] = {{1.5f, 255, 76},
                 {-0.5f, 0, 0},
                 {0.5f, 127, 38},
                 {std::numeric_limits<float>::quiet_NaN(), 0, 0}};
    for (const auto &c : cases)
    {
        gArrays.clear();
        ASSERT_EQ(bz_Flare_Project(&v, &f, &p, c.intensity), 1);
        // Each drawn flare makes ten array uploads.
        ASSERT_EQ(gArrays.size(), 10u);
        // Vertex layout at stride 28: x at byte 0, y at 4, colour at 16, u at 20.
        const Recorded &disc = gArrays[0];
        EXPECT_EQ(disc.stride, 28);
        EXPECT_EQ(disc.shape, 3);
        EXPECT_EQ(disc.count, 50);
        EXPECT_EQ(U(disc.bytes, 16) >> 24, c.discAlpha) << c.intensity;
        EXPECT_EQ(U(disc.bytes, 16) & 0xFFFFFF, 0x404040u);
        // This reads the colour word of the sixth vertex in the ring's array.
        EXPECT_EQ(U(gArrays[1].bytes, 28 * 5 + 16) >> 24, c.ringAlpha) << c.intensity;
        // Centre vertex of the first element: the light's screen position.
        EXPECT_NEAR(F(disc.bytes, 0), 260.0f, 1e-3f);
        EXPECT_NEAR(F(disc.bytes, 4), 290.0f, 1e-3f);
        EXPECT_EQ(F(disc.bytes, 20), 0.5f);
        // Step = (centre - position) x 0.2 = (420 - 260) x 0.2 = 32 along x.
        const Recorded &ring = gArrays[1];
        EXPECT_NEAR(F(ring.bytes, 0), 260.0f + 32.0f, 1e-3f);
        EXPECT_NEAR(F(ring.bytes, 4), 290.0f + 18.0f, 1e-3f);
        // The offsets add up the earlier elements' distances: element 2 sits at 260 + 32 x (1 + 2)
        // = 356.
        EXPECT_NEAR(F(gArrays[2].bytes, 0), 260.0f + 32.0f * 3, 1e-3f);
    }
    // The shapes themselves never move.
    EXPECT_EQ(bz_Flare_GetShape(3)->vertices[0].x, 0.0f);
}

// An inline static member, so the captureless alpha callback can record into it.
struct AlphaLog
{
    static inline std::vector<float> alphas;
};

TEST_F(FlareTest, IntensityHistoryKeepsTheLastFour)
{
    // Only the last service, the material alpha callback, is supplied here.
    const bzSceneImageServices services = {
        nullptr, nullptr, nullptr,
        nullptr, nullptr, [](bzMaterial *, float a) { AlphaLog::alphas.push_back(a); }};
    bz_Scene_SetImageServices(&services);
    AlphaLog::alphas.clear();
    const uint32_t tmpl[6] = {7, 0, 0, 0, 0, 0};
    const bzLightParameters params = {0xFFFFFFFF, 0, tmpl};
    std::vector<bzLump *> lights;
    for (int i = 0; i < 5; i++)
    {
        bzLump *l = bz_Lump_CreateLight(BZ_LUMP_TYPE_FLARELIGHT, nullptr, &params);
        ASSERT_NE(l, nullptr);
        // Tags each flare with its light's index so history entries can be matched back to their
        // light.
        static_cast<bzLight *>(l->object)->flare->words[2] = (uint32_t)i;
        lights.push_back(l);
    }
    // The light's flare was given its elements when made.
    bzFlare expected = {};
    expected.words[0] = 7;
    bz_Flare_Init(&expected);
    const bzFlare *first = static_cast<bzLight *>(lights[0]->object)->flare;
    EXPECT_EQ(std::memcmp(first->elements, expected.elements, sizeof expected.elements), 0);

    // The callback ignores its material argument; this address only gives lights[4] a non-null
    // material.
    bzMaterial *material = reinterpret_cast<bzMaterial *>(&AlphaLog::alphas);
    lights[4]->material = material; // counted: its alpha follows the intensity
    for (int i = 0; i < 5; i++)
    {
        const bzV3 at = {{{(float)i, 0, 0}}};
        // Five intensities go into a four-entry history, so light 0 drops out and entries 0 to 3
        // hold lights 1 to 4 at x = 1 to 4.
        bz_Flare_SetIntensity(lights[i], &at, i == 4 ? 3.0f : 0.5f);
    }
    // Cleared before the lumps are destroyed, since the address points at the log and not at a
    // real material.
    lights[4]->material = nullptr;
    for (int k = 0; k < 4; k++)
    {
        const bzFlareHistoryEntry *h = bz_Flare_GetHistory(k);
        EXPECT_EQ(h->inUse, 1u);
        EXPECT_EQ(h->position.x, (float)(k + 1));
        bzFlare copy;
        std::memcpy(&copy, h->flare, sizeof copy);
        EXPECT_EQ(copy.words[2], (uint32_t)(k + 1));
    }
    EXPECT_FLOAT_EQ(bz_Flare_GetDimIntensity(static_cast<bzLight *>(lights[4]->object)->flare),
                    0.2f);
    EXPECT_FLOAT_EQ(bz_Flare_GetDimIntensity(static_cast<bzLight *>(lights[0]->object)->flare),
                    0.1f);
    // Only the light with a material reports an alpha, once, with its intensity of 3 clamped to 1.
    EXPECT_EQ(AlphaLog::alphas, std::vector<float>{1.0f});
    for (bzLump *l : lights)
        bz_Lump_Destroy(l);
    bz_Scene_SetImageServices(nullptr);
}

TEST_F(FlareTest, LightSums)
{
    bz_Flare_ResetLights();
    const bzLightParameters first = {0xFF102030u, 0, nullptr};
    const bzLightParameters second = {0xFF010203u, 0, nullptr};
    bzLump *a = bz_Lump_CreateLight(BZ_LUMP_TYPE_POINTLIGHT, nullptr, &first);
    bzLump *b = bz_Lump_CreateLight(BZ_LUMP_TYPE_AMBIENTLIGHT, nullptr, &second);
    // Neither this lump of another type nor a null lump changes the sums.
    bzLump *notALight = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "null");
    ASSERT_TRUE(a && b && notALight);
    bz_Flare_AddLight(a, 0.5f);
    bz_Flare_AddLight(b, 1.0f);
    // Neither a lump of another type nor none adds anything.
    bz_Flare_AddLight(notALight, 4.0f);
    bz_Flare_AddLight(nullptr, 4.0f);
    // The lumps are destroyed before the stats are read, so the sums must live in module state.
    for (bzLump *l : {a, b, notALight})
        bz_Lump_Destroy(l);
    bzFlareLightStats s;
    bz_Flare_GetLightStats(&s);
    EXPECT_EQ(s.count, 2);
    // The weights add up to 0.5 + 1 = 1.5. The colour channels add unweighted: 0x10 + 0x01 = 0x11,
    // and likewise 0x22 and 0x33.
    EXPECT_FLOAT_EQ(s.weightSum, 1.5f);
    EXPECT_FLOAT_EQ(s.red, 0x11);
    EXPECT_FLOAT_EQ(s.green, 0x22);
    EXPECT_FLOAT_EQ(s.blue, 0x33);
    EXPECT_EQ(s.added, 1);
    bz_Flare_ResetLights();
    bz_Flare_GetLightStats(&s);
    EXPECT_EQ(s.count, 0);
    EXPECT_EQ(s.added, 0);
}

// The texture: 64 x 64, format 2, flags 0x41, handed to the renderer and filled with the
// four-stop ramp; without a texture from the renderer, none.
TEST_F(FlareTest, Texture)
{
    // Static, so the captureless service lambdas can reach them.
    static bz_IMGMAP image;
    static std::vector<bzColour> ramp;
    static int released;
    // The first pass lets the renderer accept the texture. In the second, PDUpdateImgMapTexture
    // returns nonzero, and the image is released once and never filled.
    for (int fail = 0; fail < 2; fail++)
    {
        // Releasing first makes InitModule create the texture again under the services set below.
        bz_Flare_ReleaseAll();
        image = {};
        ramp.clear();
        released = 0;
        const bzSceneImageServices services = {
            nullptr,
            nullptr,
            [](bz_IMGMAP *) { released++; },
            []() -> bz_IMGMAP * { return &image; },
            [](bz_IMGMAP *, const bzColour *stops, int32_t n) -> int32_t
            {
                ramp.assign(stops, stops + n);
                return 0;
            },
            nullptr};
        bz_Scene_SetImageServices(&services);
        static int failing;
        failing = fail;
        // A return of 0 counts as success here; any other value makes InitModule drop the texture.
        bzgRenderTable.PDUpdateImgMapTexture = [](bz_IMGMAP *) -> int32_t { return failing; };
        bz_Flare_InitModule();
        if (!fail)
        {
            EXPECT_EQ(bz_Flare_GetTexture(), &image);
            EXPECT_EQ(image.width, 64);
            EXPECT_EQ(image.height, 64);
            EXPECT_EQ(image.format, 2);
            EXPECT_EQ(image.flags, 0x41);
            EXPECT_EQ(ramp,
                      (std::vector<bzColour>{0xFF000000u, 0xFFC0C0C0u, 0xFFC0C0C0u, 0xFF000000u}));
        }
        else
        {
            EXPECT_EQ(bz_Flare_GetTexture(), nullptr);
            EXPECT_EQ(released, 1);
            EXPECT_TRUE(ramp.empty());
        }
        bz_Flare_ReleaseAll();
        bz_Scene_SetImageServices(nullptr);
    }
}
} // namespace
