// Materials, mesh drawing, lights and model buffers of the Direct3D 8 back end on the recording
// device: the pass words of each layer recipe, the fast path each recipe gets and its
// validation, the pass loop's edge cases, the light constants and the model's device buffers.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/Skeleton.h"
#include "core/Clock.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/RenderCommands.h"
#include "scene/Light.h"
#include "scene/Lump.h"

#include <cstring>
#include <vector>

namespace
{
// A material of n layers built in the test (no asset layer).
struct TestMaterial
{
    bzMaterial m = {};
    bzMaterialLayer layers[8] = {};
    bz_IMGMAP images[8] = {};

    explicit TestMaterial(int n, uint32_t flags = 0)
    {
        m.layers = layers;
        m.layerCount = uint8_t(n);
        m.flags = flags;
        m.red = m.green = m.blue = 1.0f;
        for (int i = 0; i < 8; ++i)
        {
            layers[i].alpha = 1.0f;
            layers[i].addressU = layers[i].addressV = 1;
            images[i].format = 7;
            images[i].deviceFormat = D3DFMT_X8R8G8B8;
        }
        for (int i = 0; i < n; ++i)
            layers[i].image = &images[i];
    }
    ~TestMaterial() { DX8_ReleaseMaterialBlock(&m); }
    const bzMaterialPass &Pass(int i) { return DX8_MaterialBlock(&m)->passes[i]; }
    bzDX8FastPath Fast() { return DX8_MaterialBlock(&m)->fastPath; }
    void Setup() { DX8_SetupMaterial(&m, 0x8E | 0x20); }
};

class D3d8MaterialTest : public D3d8BackendTest
{
protected:
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        bzgRenderDebug.multitextureLevel = 3;
        DX8_DisableLights();
    }
};

// Words: colour arg1, op, arg2; alpha arg1, op, arg2; blend, alpha test, reference, depth write;
// source, operation, destination.
struct PassCase
{
    const char *name;
    uint8_t blendKind;
    float alpha;
    uint32_t materialFlags;
    uint8_t imageFlags; // 0xFF: no image
    uint8_t imageFormat;
    uint32_t deviceFormat;
    uint8_t coordKind;
    uint32_t want[13];
};

constexpr uint32_t T = D3DTA_TEXTURE, D = D3DTA_DIFFUSE;
constexpr uint32_t S1 = D3DTOP_SELECTARG1, S2 = D3DTOP_SELECTARG2, MOD = D3DTOP_MODULATE;
constexpr uint32_t DIS = D3DTOP_DISABLE;

TEST_F(D3d8MaterialTest, EachLayerRecipeCompilesToItsPassWords)
{
    const PassCase cases[] = {
        // Opaque, no image, kind 0: untextured, no blend, depth writes.
        {"opaque plain", 0, 1.0f, 0, 0xFF, 7, 22, 0, {T, S2, D, T, S2, D, 0, 0, 0, 1, 5, 1, 6}},
        {"opaque textured", 0, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 0, 0, 0, 1, 5, 1, 6}},
        // Kind 1 opaque: blend ONE ADD ONE.
        {"opaque add", 1, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 1, 0, 0, 0, 2, 1, 2}},
        {"opaque multiply", 2, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 1, 0, 0, 0, 1, 1, 3}},
        {"opaque subtract", 3, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 1, 0, 0, 0, 5, 3, 2}},
        {"opaque darken", 4, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 1, 0, 0, 0, 1, 1, 4}},
        // Kind 5: specular additive, alpha disabled.
        {"kind 5", 5, 1.0f, 0, 0, 7, 22, 0, {T, MOD, D, T, DIS, D, 1, 0, 0, 1, 2, 1, 2}},
        {"translucent plain",
         0,
         0.5f,
         0,
         0xFF,
         7,
         22,
         0,
         {T, S2, D, T, S2, D, 1, 0, 0, 0, 5, 1, 6}},
        {"translucent full alpha",
         0,
         0.5f,
         0,
         8,
         7,
         21,
         0,
         {T, MOD, D, T, MOD, D, 1, 0, 0, 0, 5, 1, 6}},
        // An alpha-only image: colour from the diffuse only.
        {"translucent alpha image",
         0,
         0.5f,
         0,
         8,
         12,
         28,
         0,
         {T, S2, D, T, MOD, D, 1, 0, 0, 0, 5, 1, 6}},
        {"translucent one-bit",
         0,
         0.5f,
         0,
         4,
         7,
         25,
         0,
         {T, MOD, D, T, MOD, D, 1, 0, 0, 0, 5, 1, 6}},
        {"translucent no alpha",
         0,
         0.5f,
         0,
         0,
         7,
         22,
         0,
         {T, MOD, D, T, S2, D, 1, 0, 0, 0, 5, 1, 6}},
        {"always blended", 0, 1.0f, 0x80, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 1, 0, 0, 0, 5, 1, 6}},
        {"opaque one-bit", 0, 1.0f, 0, 4, 7, 25, 0, {T, MOD, D, T, S1, D, 1, 1, 254, 1, 5, 1, 6}},
        {"opaque full alpha", 0, 1.0f, 0, 8, 7, 21, 0, {T, MOD, D, T, S1, D, 1, 0, 0, 0, 5, 1, 6}},
        {"opaque A8", 0, 1.0f, 0, 8, 12, 28, 0, {T, S2, D, T, S1, D, 1, 0, 0, 0, 5, 1, 6}},
        // Coordinate kind 9: a cut-out, never blended.
        {"cut-out", 0, 0.5f, 0, 8, 7, 21, 9, {T, MOD, D, T, S1, D, 0, 1, 254, 0, 5, 1, 6}},
        // Flag 0x400: no depth writes even when opaque.
        {"no depth write", 0, 1.0f, 0x400, 0, 7, 22, 0, {T, MOD, D, T, S2, D, 0, 0, 0, 0, 5, 1, 6}},
        // Vertex colours without lighting: doubled.
        {"doubled",
         0,
         1.0f,
         0x4,
         0,
         7,
         22,
         0,
         {T, D3DTOP_MODULATE2X, D, T, S2, D, 0, 0, 0, 1, 5, 1, 6}},
        {"doubled plain",
         0,
         1.0f,
         0x4,
         0xFF,
         7,
         22,
         0,
         {D, D3DTOP_ADD, D, T, S2, D, 0, 0, 0, 1, 5, 1, 6}},
    };
    for (const PassCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        TestMaterial t(1, c.materialFlags);
        t.layers[0].blendKind = c.blendKind;
        t.layers[0].alpha = c.alpha;
        t.layers[0].texCoordKind = c.coordKind;
        if (c.imageFlags == 0xFF)
            t.layers[0].image = nullptr;
        else
        {
            t.images[0].flags = c.imageFlags;
            t.images[0].format = c.imageFormat;
            t.images[0].deviceFormat = c.deviceFormat;
        }
        t.Setup();
        const bzMaterialPass &p = t.Pass(0);
        const uint32_t got[13] = {
            p.colourArg1, p.colourOp, p.colourArg2, p.alphaArg1,   p.alphaOp, p.alphaArg2, p.blend,
            p.alphaTest,  p.alphaRef, p.depthWrite, p.sourceBlend, p.blendOp, p.destBlend};
        for (int w = 0; w < 13; ++w)
            EXPECT_EQ(got[w], c.want[w]) << "word " << w;
        EXPECT_EQ(p.stage, 0u);
        EXPECT_EQ(p.draw, 1u);
        EXPECT_EQ(t.Fast(), BZ_DX8_FAST_NONE); // one layer never gets a fast path
    }
}

TEST_F(D3d8MaterialTest, LightingUpperLayersCoordinateModesAndPassFlags)
{
    TestMaterial t(3, 0x8 | 0x10);
    t.layers[0].flags = 0x20 | 0x40; // lit, specular
    t.layers[1].flags = 0;           // upper layer ignores the vertex colour
    t.layers[2].flags = 0x20;        // lit upper layer keeps the modulate
    t.layers[0].texCoordKind = 4;    // mode 7
    t.layers[1].texCoordKind = 5;    // mode 4
    t.layers[2].texCoordKind = 11;   // mode 5
    t.layers[1].blendKind = 2;       // not a fast-path recipe
    t.layers[2].blendKind = 2;
    t.Setup();
    EXPECT_EQ(t.Pass(0).lighting, 1u);
    EXPECT_EQ(t.Pass(0).specular, 1u);
    EXPECT_EQ(t.Pass(1).lighting, 0u);
    EXPECT_EQ(t.Pass(1).colourOp, uint32_t(D3DTOP_SELECTARG1));
    EXPECT_EQ(t.Pass(1).colourArg2, uint32_t(D));
    EXPECT_EQ(t.Pass(2).colourOp, uint32_t(D3DTOP_MODULATE));
    EXPECT_EQ(t.Pass(0).texCoordMode, 7u);
    EXPECT_EQ(t.Pass(1).texCoordMode, 4u);
    EXPECT_EQ(t.Pass(2).texCoordMode, 5u);
    EXPECT_EQ(DX8_MaterialBlock(&t.m)->passFlags & 1u, 1u);

    // A layer without an image above layer 0 keeps its old record; kinds above 5 leave the
    // blend words as they were.
    TestMaterial u(2);
    u.layers[1].blendKind = 2;
    u.Setup();
    const bzMaterialPass before = u.Pass(1);
    u.layers[1].image = nullptr;
    u.layers[1].blendKind = 0;
    u.Setup();
    EXPECT_EQ(std::memcmp(&before, &u.Pass(1), sizeof before), 0);
    TestMaterial v(1);
    v.layers[0].blendKind = 9;
    v.Setup();
    EXPECT_EQ(v.Pass(0).blendOp, BZ_DX8_KEEP_BLEND); // never set
}

TEST_F(D3d8MaterialTest, EachFastPathIsChosenForItsRecipeAndKeptOnlyWhenValid)
{
    ASSERT_EQ(Open(), 0);
    struct Recipe
    {
        const char *name;
        bool untexturedBase;
        uint8_t kind1;
        float alpha1;
        int layers;
        uint8_t kind2;
        bzDX8FastPath want;
    };
    const Recipe recipes[] = {
        {"factor blend", true, 0, 1.0f, 2, 0, BZ_DX8_FAST_FACTOR_BLEND},
        {"diffuse add", true, 1, 1.0f, 2, 0, BZ_DX8_FAST_DIFFUSE_ADD_SUB},
        {"diffuse subtract", true, 3, 1.0f, 2, 0, BZ_DX8_FAST_DIFFUSE_ADD_SUB},
        {"factor op", true, 1, 0.5f, 2, 0, BZ_DX8_FAST_FACTOR_OP},
        {"multiply add third", true, 1, 0.5f, 3, 1, BZ_DX8_FAST_MULTIPLY_ADD_THIRD},
        {"subtract third", true, 1, 0.5f, 3, 3, BZ_DX8_FAST_SUBTRACT_THIRD},
        {"alpha add texture", false, 1, 0.5f, 2, 0, BZ_DX8_FAST_ALPHA_ADD_TEXTURE},
        {"temp subtract", false, 3, 0.5f, 2, 0, BZ_DX8_FAST_TEMP_ADD_SUB},
        // Both layers of kind 5 (alpha disabled), the second lit.
        {"specular add", false, 5, 1.0f, 2, 0, BZ_DX8_FAST_SPECULAR_ADD},
    };
    for (const Recipe &r : recipes)
    {
        SCOPED_TRACE(r.name);
        TestMaterial t(r.layers);
        if (r.untexturedBase)
            t.layers[0].image = nullptr;
        t.layers[1].blendKind = r.kind1;
        t.layers[1].alpha = r.alpha1;
        if (r.layers > 2)
            t.layers[2].blendKind = r.kind2;
        if (r.kind1 == 5)
        {
            t.layers[0].blendKind = 5;
            t.layers[1].flags = 0x20;
        }
        ClearLog();
        t.Setup();
        EXPECT_EQ(t.Fast(), r.want);
        EXPECT_FALSE(Calls("ValidateDevice").empty());

        // The device refuses it: one pass a layer.
        PD3DRecorderFail(Device(), "ValidateDevice", D3DERR_INVALIDCALL, 2);
        t.Setup();
        EXPECT_EQ(t.Fast(), BZ_DX8_FAST_NONE);
        PD3DRecorderFail(Device(), "ValidateDevice", 0, 0);
    }
    // Level 0: none at all.
    bzgRenderDebug.multitextureLevel = 0;
    TestMaterial off(2);
    off.layers[0].image = nullptr;
    off.Setup();
    EXPECT_EQ(off.Fast(), BZ_DX8_FAST_NONE);
}

TEST_F(D3d8MaterialTest, OpaquePairsMergeOntoTheSecondStageWithoutARoutine)
{
    TestMaterial t(2);
    t.layers[1].blendKind = 1;
    t.Setup();
    EXPECT_EQ(t.Fast(), BZ_DX8_FAST_NONE);
    EXPECT_EQ(t.Pass(0).draw, 0u);
    EXPECT_EQ(t.Pass(1).stage, 1u);
    EXPECT_EQ(t.Pass(1).colourArg1, uint32_t(D3DTA_CURRENT));
    EXPECT_EQ(t.Pass(1).colourOp, uint32_t(D3DTOP_ADD));
    EXPECT_EQ(t.Pass(1).blend, 0u);
    EXPECT_EQ(t.Pass(1).blendOp, BZ_DX8_KEEP_BLEND);
    EXPECT_EQ(t.Pass(1).depthWrite, t.Pass(0).depthWrite);

    TestMaterial decal(2);
    decal.layers[1].blendKind = 0;
    decal.Setup();
    EXPECT_EQ(decal.Pass(1).colourOp, uint32_t(D3DTOP_BLENDTEXTUREALPHA));
    EXPECT_EQ(decal.Pass(1).colourArg2, uint32_t(D3DTA_CURRENT));
}

TEST_F(D3d8MaterialTest, FactorOpWithTwoLayersKeepsAnOpaqueFactorAlpha)
{
    ASSERT_EQ(Open(), 0);
    TestMaterial t(2);
    t.layers[0].image = nullptr;
    t.layers[1].blendKind = 1;
    t.layers[1].alpha = 0.5f;
    t.Setup();
    ASSERT_EQ(t.Fast(), BZ_DX8_FAST_FACTOR_OP);
    ClearLog();
    int calls = 0;
    DX8_DrawMesh(
        &t.m, nullptr, [](void *a, int32_t) { ++*static_cast<int *>(a); }, &calls);
    EXPECT_EQ(calls, 1);
    // 0.5 x 255 = 127.5, truncated; no third layer: alpha 255.
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_TEXTUREFACTOR], 0xFF7F7F7Fu);
    EXPECT_EQ(bzgDX8State.stages.states[1][D3DTSS_COLOROP], uint32_t(D3DTOP_ADD));
}

// The specular-add fast path (two lit layers of kind 5) modulates layer 1's texture by the
// second colour on stage 1: it draws with specular mode 1, whose shader writes the specular to
// the second colour output (oD1), and the device's specular on. Mode 2, pass 0's own, writes no
// second colour at all.
TEST_F(D3d8MaterialTest, TheSpecularAddPathDrawsWithTheSecondColourWritten)
{
    ASSERT_EQ(Open(), 0);
    TestMaterial t(2);
    t.layers[0].blendKind = 5;
    t.layers[1].blendKind = 5;
    t.layers[1].flags = 0x20;
    t.Setup();
    ASSERT_EQ(t.Fast(), BZ_DX8_FAST_SPECULAR_ADD);
    ASSERT_EQ(t.Pass(0).specular, 2u);
    struct Seen
    {
        int calls = 0;
        uint32_t mode = 0, specularEnable = 0, stage1Arg2 = 0;
        bool secondColour = false;
    } seen;
    DX8_DrawMesh(
        &t.m, nullptr,
        [](void *a, int32_t)
        {
            Seen &s = *static_cast<Seen *>(a);
            ++s.calls;
            s.mode = (bzgDX8State.key.flags[0] >> 2) & 3u;
            s.specularEnable = bzgDX8State.renderStates[D3DRS_SPECULARENABLE];
            s.stage1Arg2 = bzgDX8State.stages.states[1][D3DTSS_COLORARG2];
            // Positions, one normal, two coordinate sets.
            s.secondColour = BuildVertexShaderText(0x2084) == 1 &&
                             std::strstr(bzgDX8ShaderGen.text, "oD1") != nullptr;
        },
        &seen);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.stage1Arg2, uint32_t(D3DTA_SPECULAR));
    EXPECT_EQ(seen.mode, 1u);
    EXPECT_EQ(seen.specularEnable, 1u);
    EXPECT_TRUE(seen.secondColour);
}

TEST_F(D3d8MaterialTest, ThePassLoopSkipsAndStopsWhereItShould)
{
    ASSERT_EQ(Open(), 0);
    bzgRenderDebug.multitextureLevel = 0;
    std::vector<int32_t> drawn;
    auto record = [](void *a, int32_t pass)
    { static_cast<std::vector<int32_t> *>(a)->push_back(pass); };

    // Eight layers, blended upper layers: all drawn in order.
    TestMaterial eight(8);
    for (int i = 1; i < 8; ++i)
        eight.layers[i].blendKind = 2;
    eight.Setup();
    DX8_DrawMesh(&eight.m, nullptr, record, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

    // A blended layer of alpha 0 is not drawn; a switched-off layer neither; an upper layer
    // without an image ends the loop.
    drawn.clear();
    TestMaterial t(5);
    t.layers[1].blendKind = 2;
    t.layers[1].alpha = 0.0f;
    t.layers[2].blendKind = 2;
    t.layers[2].flags = 0x01;
    t.layers[3].blendKind = 2;
    t.Setup();
    t.layers[4].image = nullptr;
    DX8_DrawMesh(&t.m, nullptr, record, &drawn);
    EXPECT_EQ(drawn, (std::vector<int32_t>{0, 3}));
    // After the first drawing pass only colour is written.
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_COLORWRITEENABLE], 7u);
}

TEST_F(D3d8MaterialTest, DepthTestComparisonAndColourUse)
{
    ASSERT_EQ(Open(), 0);
    struct Case
    {
        uint32_t flags, function, use;
    } cases[] = {
        {0, D3DCMP_LESSEQUAL, 0},   {0x1000, D3DCMP_GREATER, 0}, {0x800, D3DCMP_ALWAYS, 0},
        {0x1800, D3DCMP_ALWAYS, 0}, {0x4, D3DCMP_LESSEQUAL, 1},  {0x5, D3DCMP_LESSEQUAL, 2},
        {0x6, D3DCMP_LESSEQUAL, 2},
    };
    for (const Case &c : cases)
    {
        TestMaterial t(1, c.flags);
        DX8_SetDepthTest(&t.m);
        EXPECT_EQ(bzgDX8State.renderStates[D3DRS_ZFUNC], c.function) << c.flags;
        EXPECT_EQ((bzgDX8State.key.flags[0] >> 5) & 3u, c.use) << c.flags;
        EXPECT_EQ(bzgDX8State.renderStates[D3DRS_ZENABLE], 1u);
    }
}

TEST_F(D3d8MaterialTest, ThePrismaticNameMovesOnlyLayerTwo)
{
    ASSERT_EQ(Open(), 0);
    bzgRenderDebug.multitextureLevel = 0;
    char name[] = "PRISMATIC";
    for (const char *n : {"PRISMATIC", "prismatic", "PRISMATIC2"})
    {
        TestMaterial t(3);
        std::strcpy(name, "");
        char buffer[16];
        std::strcpy(buffer, n);
        t.m.fullName = buffer;
        t.layers[1].blendKind = 2;
        t.layers[2].blendKind = 2;
        t.Setup();
        uint8_t seen[3] = {};
        auto each = [](void *a, int32_t pass)
        { static_cast<uint8_t *>(a)[pass] = bzgDX8State.key.stage[0]; };
        DX8_DrawMesh(&t.m, nullptr, each, seen);
        const bool exact = std::strcmp(n, "PRISMATIC") == 0;
        EXPECT_EQ(seen[2] & 0x40, exact ? 0x40 : 0) << n;
        EXPECT_EQ(seen[1] & 0x40, 0) << n;
        t.m.fullName = nullptr;
    }
}

// A light lump of the kind with its record.
struct TestLight
{
    bzLight record = {};
    bzLump lump = {};
    TestLight(uint8_t type, uint32_t colour, float range)
    {
        record.type = type;
        record.parameter1 = colour;
        record.range = range;
        record.constantAttenuation = 1.0f;
        lump.type = type;
        lump.flags = 1;
        lump.object = &record;
    }
};

float Constant(uint32_t reg, int i)
{
    float f;
    std::memcpy(&f, &bzgDX8State.constants[reg][i], 4);
    return f;
}

TEST_F(D3d8MaterialTest, LightsFillTheirRegistersAndTheFifthIsRefused)
{
    ASSERT_EQ(Open(), 0);
    bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 2}, {5, 6, 7}}};
    TestLight dir(BZ_LUMP_TYPE_DIRLIGHT, 0x00FF8000u, 10.0f);
    TestLight point(BZ_LUMP_TYPE_POINTLIGHT, 0x00FFFFFFu, 0.0f);
    TestLight spot(BZ_LUMP_TYPE_SPOTLIGHT, 0x00FFFFFFu, 4.0f);
    TestLight ambient(BZ_LUMP_TYPE_AMBIENTLIGHT, 0x00202020u, 2.0f);
    TestLight flare(BZ_LUMP_TYPE_FLARELIGHT, 0, 1.0f);
    TestLight off(BZ_LUMP_TYPE_POINTLIGHT, 0, 1.0f);
    off.lump.flags = 0;
    EXPECT_EQ(DX8_SetLight(0, &flare.lump, &m), -1); // kind 9 refused
    EXPECT_EQ(DX8_SetLight(0, &off.lump, &m), -1);   // inactive lump refused
    EXPECT_EQ(DX8_SetLight(0, &dir.lump, &m), 0);
    EXPECT_EQ(DX8_SetLight(0, &point.lump, &m), 1);
    EXPECT_EQ(DX8_SetLight(0, &spot.lump, &m), 2);
    EXPECT_EQ(DX8_SetLight(0, &ambient.lump, &m), 3);
    EXPECT_EQ(bzgDX8State.key.lightCount, 4);
    EXPECT_EQ(bzgDX8State.key.lightKind[0], 0x8);
    EXPECT_EQ(bzgDX8State.key.lightKind[1], 0x9);
    EXPECT_EQ(bzgDX8State.key.lightKind[2], 0xA);
    EXPECT_EQ(bzgDX8State.key.lightKind[3], 0xB);
    EXPECT_EQ(bzgDX8Lights.nextRegister, 34u);
    // Colour bytes / 255 and 1 / range; range 0 gives 0.001.
    EXPECT_FLOAT_EQ(Constant(22, 0), 1.0f);
    EXPECT_FLOAT_EQ(Constant(22, 1), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(Constant(22, 3), 0.1f);
    EXPECT_FLOAT_EQ(Constant(25, 3), 0.001f);
    EXPECT_FLOAT_EQ(Constant(24, 3), 1.0f); // 1 / (1 + 0 + 0)

    // The fifth changes nothing.
    const bzDX8VertexShaderKey key = bzgDX8State.key;
    ClearLog();
    TestLight fifth(BZ_LUMP_TYPE_POINTLIGHT, 0x00FFFFFFu, 1.0f);
    EXPECT_EQ(DX8_SetLight(0, &fifth.lump, &m), -1);
    EXPECT_EQ(std::memcmp(&key, &bzgDX8State.key, sizeof key), 0);
    EXPECT_EQ(Log(), "");
    EXPECT_EQ(bzgDX8Lights.nextRegister, 34u);

    // Object lighting: the direction (0, 0, 1) of the third row through an identity object;
    // the point light at (5, 6, 7) seen from an object at (1, 1, 1); the spot gets nothing.
    const uint32_t spotBefore[4] = {bzgDX8State.constants[29][0], bzgDX8State.constants[29][1],
                                    bzgDX8State.constants[29][2], bzgDX8State.constants[29][3]};
    bzM34 object = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}};
    DX8_SetObjectLighting(&object);
    EXPECT_FLOAT_EQ(Constant(23, 2), 1.0f);
    EXPECT_FLOAT_EQ(Constant(26, 0), 4.0f);
    EXPECT_FLOAT_EQ(Constant(26, 1), 5.0f);
    EXPECT_FLOAT_EQ(Constant(26, 2), 6.0f);
    EXPECT_EQ(std::memcmp(spotBefore, bzgDX8State.constants[29], sizeof spotBefore), 0);
    // The half vector: normalise(1.001 x (0, 0, 1) + (0, 0, 1)).
    EXPECT_FLOAT_EQ(Constant(24, 2), 1.0f);

    DX8_DisableLights();
    EXPECT_EQ(bzgDX8State.key.lightCount, 0);
    EXPECT_EQ(bzgDX8Lights.nextRegister, 22u);
    EXPECT_EQ(bzgDX8State.key.lightKind[3], 0);
}

// A four-vertex model of format position + normal with one strip entry and one list entry.
struct TestModel
{
    bzModel model = {};
    bzModelPart part = {};
    bzMaterialEntry entries[2] = {};
    bzV3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    bzV3 normals[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
    uint16_t strip[4] = {0, 1, 2, 3};
    uint16_t list[3] = {0, 1, 2};
    TestModel()
    {
        model.part = &part;
        part.model = &model;
        part.vertexCount = 4;
        part.vertexFormat = 0x84;
        part.vertexStride = 24;
        part.positions[0] = positions;
        part.normals[0] = normals;
        part.entries = entries;
        part.entryCount = 2;
        for (bzMaterialEntry &e : entries)
        {
            e.part = &part;
            e.vertexStride = 24;
            e.vertexFormat = 0x84;
        }
        entries[0].stripIndexCount = 4;
        entries[0].stripIndices = strip;
        entries[0].verticesUsed = 4;
        entries[1].stripIndexCount = 0;
        entries[1].listIndexCount = 3;
        entries[1].listIndices = list;
        entries[1].listVertexSpan = 3;
    }
    ~TestModel() { DX8_FreeModelBuffers(&model); }
};

TEST_F(D3d8MaterialTest, ModelBuffersHoldTheVerticesAndOnlyTheIndicesAnEntryHas)
{
    ASSERT_EQ(Open(), 0);
    TestModel t;
    // Entry 0 has strips only.
    t.entries[0].listIndexCount = 0;
    ClearLog();
    ASSERT_EQ(DX8_RebuildModelIndices(&t.model), 0);
    EXPECT_NE(t.part.deviceBuffers[0], nullptr);
    EXPECT_NE(t.entries[0].stripBuffer, nullptr);
    EXPECT_EQ(t.entries[0].listBuffer, nullptr);
    EXPECT_EQ(t.entries[1].stripBuffer, nullptr);
    EXPECT_NE(t.entries[1].listBuffer, nullptr);
    EXPECT_EQ(Calls("CreateVertexBuffer"),
              (std::vector<std::string>{"CreateVertexBuffer 96 0x8 0x0 1"}));
    EXPECT_EQ(Calls("CreateIndexBuffer").size(), 2u);

    // The vertex bytes: positions then normals, 24 bytes a vertex.
    auto *vb = static_cast<IDirect3DVertexBuffer8 *>(t.part.deviceBuffers[0]);
    uint8_t *bytes = nullptr;
    ASSERT_EQ(vb->methods->Lock(vb, 0, 0, &bytes, D3DLOCK_READONLY), 0);
    float v3[6];
    std::memcpy(v3, bytes + 3 * 24, sizeof v3);
    vb->methods->Unlock(vb);
    EXPECT_EQ(v3[0], 1.0f);
    EXPECT_EQ(v3[1], 1.0f);
    EXPECT_EQ(v3[5], 1.0f);

    // Drawing: entry 0 draws its strip only.
    bzgRenderDebug.noTriStrip = 0;
    bzgRenderDebug.noTriList = 0;
    DX8_BeginScene();
    ClearLog();
    DX8_DrawMeshIndexed(&t.entries[0], 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive 5 0 2"}));
    ClearLog();
    DX8_DrawMeshIndexed(&t.entries[1], 0);
    EXPECT_EQ(Calls("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 0 1"}));
    DX8_EndScene();

    // A buffer large enough is kept; a larger part gets a new one.
    ClearLog();
    ASSERT_EQ(DX8_BuildModelBuffers(&t.model), 0);
    EXPECT_TRUE(Calls("CreateVertexBuffer").empty());
    t.part.vertexCount = 3;
    ASSERT_EQ(DX8_BuildModelBuffers(&t.model), 0);
    EXPECT_TRUE(Calls("CreateVertexBuffer").empty());
    t.part.vertexCount = 4;
    t.part.vertexStride = 32;
    t.part.vertexFormat = 0x1084;
    float uvs[8] = {};
    t.part.uvs[0] = uvs;
    ASSERT_EQ(DX8_BuildModelBuffers(&t.model), 0);
    EXPECT_EQ(Calls("CreateVertexBuffer").size(), 1u);

    // A failed creation: 14 and no buffer.
    DX8_FreeModelBuffers(&t.model);
    EXPECT_EQ(t.part.deviceBuffers[0], nullptr);
    EXPECT_EQ(t.entries[0].stripBuffer, nullptr);
    PD3DRecorderFail(Device(), "CreateVertexBuffer", D3DERR_NOTAVAILABLE, 1);
    EXPECT_EQ(DX8_BuildModelBuffers(&t.model), 14);
    EXPECT_EQ(t.part.deviceBuffers[0], nullptr);
}

TEST_F(D3d8MaterialTest, PackSkinWeightsWritesScaledWeightsAndDoubledBones)
{
    TestModel t;
    bzSkeleton skeleton = {};
    bzSkinInfluences influences[4] = {{2, {}, 0}, {1, {}, 2}, {0, {}, 0}, {4, {}, 3}};
    int16_t bones[7] = {3, 5, 30, 1, 2, 3, 4};
    float weights[7] = {0.25f, 0.75f, 1.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    skeleton.vertexInfluences = influences;
    skeleton.influenceBones = bones;
    skeleton.influenceWeights = weights;
    skeleton.influenceCount = 7;
    t.part.skeleton = &skeleton;
    uint8_t w[4][4], b[4][4];
    std::memset(w, 0xEE, sizeof w);
    std::memset(b, 0xEE, sizeof b);
    for (int s = 0; s < 3; ++s) // the fourth arrays are missing: skipped
    {
        t.part.boneWeights[s] = w[s];
        t.part.boneIndices[s] = b[s];
    }
    PackSkinWeights(&t.part);
    EXPECT_EQ(w[0][0], 63);  // 0.25 x 255.0001
    EXPECT_EQ(w[1][0], 191); // 0.75 x 255.0001
    EXPECT_EQ(b[0][0], 6);
    EXPECT_EQ(b[1][0], 10);
    EXPECT_EQ(w[2][0], 0);
    EXPECT_EQ(b[2][0], 0);
    EXPECT_EQ(w[0][1], 255); // 1.0 x 255.0001 truncated
    EXPECT_EQ(b[0][1], 60);
    EXPECT_EQ(w[1][1], 0);
    EXPECT_EQ(w[0][2], 0);  // no influences
    EXPECT_EQ(w[2][3], 76); // 0.3 x 255.0001
    EXPECT_EQ(b[2][3], 6);
    EXPECT_EQ(w[3][0], 0xEE); // untouched
    t.part.skeleton = nullptr;
}

TEST_F(D3d8MaterialTest, AMaterialReleasedFreesItsBlock)
{
    const PDRenderFunctionTable saved = bzgRenderTable;
    PDInstallD3DRenderer(&bzgRenderTable);
    const uint32_t before = bzgMaterial_count;
    bzMaterial *m = bz_CreateMaterial("block test", 1);
    ASSERT_NE(m, nullptr);
    DX8_SetupMaterial(m, 0x8E);
    EXPECT_NE(DX8_MaterialBlock(m), nullptr);
    bz_ReleaseMaterial(m);
    EXPECT_EQ(uint32_t(bzgMaterial_count), before);
    bzgRenderTable = saved;
    bzgMaterial_releaseBackEnd = nullptr;
}
} // namespace

namespace
{
TEST_F(D3d8MaterialTest, TwoStagesReadingOneCoordinateSetMakeAUsableShader)
{
    ASSERT_EQ(Open(), 0);
    bzgDX8State.key = {};
    bzgDX8State.key.flags[0] = 3; // three stages, every one from set 0
    bzDX8VertexShaderRecord *record = SelectVertexShader(0x1084, nullptr);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(record->handle, 0u);
    // One input register for the set (unlit: no normal): the position v0, the set v1.
    EXPECT_EQ(bzgDX8ShaderGen.nextInput, 2u);
    EXPECT_NE(std::strstr(bzgDX8ShaderGen.text, "mov oT0.xy,v1.xy"), nullptr);
    EXPECT_NE(std::strstr(bzgDX8ShaderGen.text, "mov oT2.xy,v1.xy"), nullptr);
}
} // namespace

namespace
{
TEST_F(D3d8MaterialTest, TheMultitextureSetterSetsEveryMaterialUpAgain)
{
    ASSERT_EQ(Open(), 0);
    const PDRenderFunctionTable saved = bzgRenderTable;
    PDInstallD3DRenderer(&bzgRenderTable);
    bzMaterial *m = bz_CreateMaterial("multitexture test", 1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(bz_ResizeMaterialLayers(m, 2), 0);
    bz_IMGMAP image{};
    image.format = 7;
    image.refCount = 1000; // the test's own
    m->layers[0].alpha = m->layers[1].alpha = 1.0f;
    m->layers[1].blendKind = 1;
    // An untextured base under one added image: the diffuse add-or-subtract fast path.
    bz_SetMaterialLayerImageRaw(m, 1, &image, 1.0f);
    bz_Render_SetMultitextureLevel(3);
    EXPECT_EQ(DX8_MaterialBlock(m)->fastPath, BZ_DX8_FAST_DIFFUSE_ADD_SUB);
    bz_Render_SetMultitextureLevel(0);
    EXPECT_EQ(DX8_MaterialBlock(m)->fastPath, BZ_DX8_FAST_NONE);
    bz_Render_SetMultitextureLevel(3);
    EXPECT_EQ(DX8_MaterialBlock(m)->fastPath, BZ_DX8_FAST_DIFFUSE_ADD_SUB);
    m->layers[1].image = nullptr;
    bz_ReleaseMaterial(m);
    bzgRenderTable = saved;
    bzgMaterial_releaseBackEnd = nullptr;
}
} // namespace

namespace
{
TEST_F(D3d8MaterialTest, ModelsWithoutPartsEntriesOrKnownCoordinatesDrawNothingAndNeverCrash)
{
    ASSERT_EQ(Open(), 0);
    bzViewport viewport{};
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}}};
    bzModel bare{};
    DX8_BeginScene();
    ClearLog();
    DX8_DrawModelInstance(&bare, &m, &viewport, nullptr);
    DX8_DrawModelInstance(nullptr, &m, &viewport, nullptr);
    EXPECT_EQ(DX8_BuildModelBuffers(&bare), 0);
    EXPECT_EQ(DX8_RebuildModelIndices(&bare), 0);
    DX8_FreeModelBuffers(&bare);
    DX8_UpdateModelVertices(&bare);
    bzModelPart part{};
    bare.part = &part;
    part.model = &bare;
    DX8_DrawModelInstance(&bare, &m, &viewport, nullptr); // a part without entries
    EXPECT_EQ(DX8_RebuildModelIndices(&bare), 0);
    bzMaterialEntry entry{};
    entry.part = &part;
    DX8_DrawMeshIndexed(&entry, 7); // no vertex buffer
    DX8_DrawMeshIndexed(nullptr, 0);
    DX8_DrawMaterialGroup(&entry, nullptr, &m, nullptr, 1);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    EXPECT_TRUE(Calls("CreateVertexBuffer").empty());
    DX8_EndScene();

    // Unknown coordinate kinds take the layer's coordinate set; the passes still compile.
    TestMaterial t(2);
    t.layers[0].texCoordKind = 200;
    t.layers[0].texCoordSet = 1;
    t.layers[1].texCoordKind = 77;
    t.Setup();
    EXPECT_EQ(t.Pass(0).texCoordMode, 1u);
    EXPECT_EQ(t.Pass(1).texCoordMode, 0u);
    EXPECT_EQ(t.Pass(0).colourOp, uint32_t(D3DTOP_MODULATE));
    // A material without layers sets nothing up.
    bzMaterial empty{};
    EXPECT_EQ(DX8_SetupMaterial(&empty, 0x8E), 0);
    DX8_DrawMesh(&empty, &m, nullptr, nullptr);
    DX8_ReleaseMaterialBlock(&empty);
}
} // namespace

namespace
{
// A model drawn on top of the scene: fog off, clipping on, no culling, the world matrix of the
// instance; each entry with its material (or the default one for an entry without), whose depth
// comparison is set and then overridden by depth test off and ALWAYS before its passes draw.
TEST_F(D3d8MaterialTest, AModelInstanceDrawsEveryGroupWithoutTheDepthTest)
{
    ASSERT_EQ(Open(), 0);
    TestModel t;
    ASSERT_EQ(DX8_RebuildModelIndices(&t.model), 0);
    TestMaterial greater(1, 0x1000u | 0x4u); // depth GREATER, vertex colours
    greater.layers[0].image = nullptr;
    greater.Setup();
    TestMaterial fallback(1);
    fallback.layers[0].image = nullptr;
    fallback.Setup();
    bzMaterial *const keptDefault = bzgMaterial_default;
    bzgMaterial_default = &fallback.m;
    t.entries[0].material = &greater.m;
    t.entries[1].material = nullptr;
    bzViewport viewport{};
    viewport.width = 640;
    viewport.height = 480;
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}}};
    SetCachedRenderState(D3DRS_FOGENABLE, 1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    SetCachedClipping(0);
    DX8_BeginScene();
    ClearLog();
    DX8_DrawModelInstance(&t.model, &m, &viewport, nullptr);
    const std::string log = Log();
    DX8_EndScene();
    bzgMaterial_default = keptDefault;

    // One draw an entry: the strip of entry 0, the list of entry 1.
    const std::vector<std::string> draws = Calls("DrawIndexedPrimitive");
    EXPECT_EQ(draws, (std::vector<std::string>{"DrawIndexedPrimitive 5 0 2",
                                               "DrawIndexedPrimitive 4 0 1"}))
        << log;
    // Before the first draw: fog off (28), clipping on (136), cull NONE (22), the comparison
    // GREATER (23 = 5) of entry 0's material, then the depth test off (7 = 0) and ALWAYS (8).
    const size_t draw = log.find("DrawIndexedPrimitive");
    ASSERT_NE(draw, std::string::npos);
    for (const char *line : {"SetRenderState 28 0x0", "SetRenderState 136 0x1",
                             "SetRenderState 22 0x1", "SetRenderState 7 0x0"})
        EXPECT_LT(log.find(line), draw) << line;
    const size_t greaterAt = log.find("SetRenderState 23 0x5");
    const size_t alwaysAt = log.find("SetRenderState 23 0x8");
    EXPECT_LT(greaterAt, alwaysAt);
    EXPECT_LT(alwaysAt, draw);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZFUNC), uint32_t(D3DCMP_ALWAYS));
    // The default material's depth set-up ran for entry 1: its comparison LESSEQUAL (4) was
    // set between the two draws, and its colour use is 0 (no vertex colours).
    const size_t second = log.find("DrawIndexedPrimitive", draw + 1);
    const size_t lessEqual = log.find("SetRenderState 23 0x4", draw);
    EXPECT_LT(lessEqual, second);
    EXPECT_EQ(bzgDX8State.key.flags[0] & 0x60, 0);
}

// The frame's drawing statistics as the back end adds to them, drawn through its renderer
// table: a model instance of two groups and one group on its own count three material groups;
// each draw counts its triangles and the vertices they span (the strip of entry 0: 4 indices,
// 2 triangles over 4 vertices; the list of entry 1: 1 triangle over 3 vertices); every stage
// state and every texture that reaches the device counts once, as the device's log shows them.
TEST_F(D3d8MaterialTest, DrawingAddsGroupsTrianglesStageStatesAndTexturesToTheFrameStatistics)
{
    ASSERT_EQ(Open(), 0);
    PDRenderFunctionTable table{};
    PDInstallD3DRenderer(&table);
    TestModel t;
    ASSERT_EQ(table.PDRebuildModelIndices(&t.model), 0);
    TestMaterial a(1), b(1);
    for (bz_IMGMAP *image : {&a.images[0], &b.images[0]})
    {
        image->width = image->height = 4;
        image->format = BZ_IMAGE_8888;
        image->flags = BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
        image->refCount = 1;
        ASSERT_EQ(DX8_UpdateImgMapTexture(image), 0);
        ASSERT_NE(image->texture, nullptr);
    }
    a.Setup();
    b.Setup();
    t.entries[0].material = &a.m;
    t.entries[1].material = &b.m;
    bzViewport viewport{};
    viewport.width = 640;
    viewport.height = 480;
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}}};
    DX8_BeginScene();
    ClearLog();
    const bzRenderStats before = bzgRenderStats;
    table.PDDrawModelInstance(&t.model, &m, &viewport, nullptr);
    table.PDDrawMaterialGroup(&t.entries[0], &a.m, &m, nullptr, 1);
    const bzRenderStats after = bzgRenderStats;
    const std::string log = Log();
    DX8_EndScene();

    // One pass a group: entry 0, entry 1, entry 0 again.
    ASSERT_EQ(Calls("DrawIndexedPrimitive").size(), 3u) << log;
    EXPECT_EQ(after.matGroupsPerFrame - before.matGroupsPerFrame, 3);
    EXPECT_EQ(after.facesPerFrame - before.facesPerFrame, 2 + 1 + 2);
    EXPECT_EQ(after.vertsPerFrame - before.vertsPerFrame, 4 + 3 + 4);
    // Stage 0 takes texture a, then b, then a again.
    const std::vector<std::string> textures = Calls("SetTexture");
    EXPECT_EQ(textures.size(), 3u) << log;
    EXPECT_EQ(after.texChangesPerFrame - before.texChangesPerFrame, int32_t(textures.size()));
    const size_t states = Calls("SetTextureStageState").size();
    EXPECT_GT(states, 0u);
    EXPECT_EQ(after.texStates - before.texStates, int32_t(states));
    DX8_FreeImgMapTexture(&a.images[0]);
    DX8_FreeImgMapTexture(&b.images[0]);
}

// A material group drawn for a lump: the object matrix in c8-c10 for material flag 0x20000000,
// the clipped-model lump's plane in c17 with the alpha cut-off bit, and the lump tint applied to
// the material colour constant c13.
TEST_F(D3d8MaterialTest, AGroupTakesTheObjectMatrixClipPlaneAndTintOfItsLump)
{
    ASSERT_EQ(Open(), 0);
    const bzM34 m = {{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}}};
    bzMaterialEntry entry{}; // no part: the states are set, nothing is drawn
    DX8_BeginScene();

    // The transposed 3x4 matrix: a column a register, the translation last.
    TestMaterial upload(1, 0x20000000u);
    upload.Setup();
    DX8_DrawMaterialGroup(&entry, &upload.m, &m, nullptr, 1);
    const float columns[3][4] = {{1, 4, 7, 10}, {2, 5, 8, 11}, {3, 6, 9, 12}};
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Constant(8 + uint32_t(r), i), columns[r][i]) << r << " " << i;
    // Without the flag the registers are left alone.
    TestMaterial plain(1);
    plain.Setup();
    const bzM34 other = {{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}}};
    DX8_DrawMaterialGroup(&entry, &plain.m, &other, nullptr, 1);
    EXPECT_EQ(Constant(8, 0), 1.0f);
    EXPECT_EQ(Constant(10, 3), 12.0f);

    // Clip planes: negated unless the keep-side word is set; other lumps clear the cut-off.
    bzLumpClipped clipped{};
    clipped.plane = {{0.0f, 1.0f, 0.0f}, 2.5f};
    bzLump clipLump{};
    clipLump.type = BZ_LUMP_TYPE_CLIPPED_MODEL;
    clipLump.object = &clipped;
    for (uint32_t side : {0u, 7u})
    {
        clipped.side = side;
        bzgDX8State.key.flags[2] = 0;
        DX8_DrawMaterialGroup(&entry, &plain.m, &m, &clipLump, 1);
        const float s = side ? 1.0f : -1.0f;
        EXPECT_EQ(Constant(17, 0), 0.0f * s);
        EXPECT_EQ(Constant(17, 1), s) << side;
        EXPECT_EQ(Constant(17, 2), 0.0f * s);
        EXPECT_EQ(Constant(17, 3), 2.5f * s) << side;
        EXPECT_EQ(bzgDX8State.key.flags[2] & 1, 1) << side;
    }
    bzLump modelLump{};
    modelLump.type = BZ_LUMP_TYPE_MODEL;
    DX8_DrawMaterialGroup(&entry, &plain.m, &m, &modelLump, 1);
    EXPECT_EQ(bzgDX8State.key.flags[2] & 1, 0);

    // The tint: the override's red, green, blue and layer-0 alpha for material flag 0x1 with
    // an override; white otherwise. Flag 0x1 takes the tint's colour in place of the material's
    // own; the alpha stays the layer's.
    TestMaterial override(1);
    override.m.red = 0.5f;
    override.m.green = 0.25f;
    override.m.blue = 0.75f;
    override.layers[0].alpha = 0.5f;
    modelLump.material = &override.m;
    modelLump.flags = BZ_LUMP_HAS_MATERIAL;
    struct Case
    {
        uint32_t materialFlags;
        bool withOverride;
        float colour[4];
    } cases[] = {
        {0x1u, true, {0.5f, 0.25f, 0.75f, 1.0f}},
        {0x1u, false, {1.0f, 1.0f, 1.0f, 1.0f}},
        {0x0u, true, {0.8f, 0.6f, 0.4f, 1.0f}},
        {0x2u, true, {0.8f, 0.6f, 0.4f, 1.0f}},
    };
    for (const Case &c : cases)
    {
        TestMaterial tinted(1, c.materialFlags);
        tinted.m.red = 0.8f;
        tinted.m.green = 0.6f;
        tinted.m.blue = 0.4f;
        tinted.Setup();
        modelLump.flags = c.withOverride ? BZ_LUMP_HAS_MATERIAL : 0u;
        DX8_DrawMaterialGroup(&entry, &tinted.m, &m, &modelLump, 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(Constant(13, i), c.colour[i])
                << c.materialFlags << " " << c.withOverride << " " << i;
    }
    modelLump.material = nullptr;
    DX8_EndScene();
}
} // namespace

namespace
{
// The material constants c13-c15: the colour scaled by the colour multiplier (default white,
// restored by the setter given nothing), or replaced by it under material flag 0x1 (also with
// 0x2 beside it), while 0x2 alone scales; the alpha is the layer's, never scaled; the specular
// terms; and the emissive terms whose w is the specular alpha threshold: 0.5, or -2.0 for a
// material writing red, green and blue only (flag 0x8000000).
TEST_F(D3d8MaterialTest, MaterialConstantsTakeTheColourMultiplierAndTheAlphaThreshold)
{
    ASSERT_EQ(Open(), 0);
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_BeginScene();
    static const float kScale[4] = {0.5f, 2.0f, 0.25f, 0.5f};
    static const float kNoGreen[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    const struct
    {
        uint32_t flags;
        const float *multiplier;
        float colour[4];
        float threshold;
    } cases[] = {
        {0x0u, nullptr, {0.8f, 0.6f, 0.4f, 0.5f}, 0.5f},
        {0x8000000u, nullptr, {0.8f, 0.6f, 0.4f, 0.5f}, -2.0f},
        {0x0u, kScale, {0.4f, 1.2f, 0.1f, 0.5f}, 0.5f},
        {0x8000000u, kNoGreen, {0.8f, 0.0f, 0.4f, 0.5f}, -2.0f},
        {0x2u, kScale, {0.4f, 1.2f, 0.1f, 0.5f}, 0.5f},
        {0x1u, kScale, {0.5f, 2.0f, 0.25f, 0.5f}, 0.5f},
        {0x3u, kScale, {0.5f, 2.0f, 0.25f, 0.5f}, 0.5f},
        {0x1u, nullptr, {1.0f, 1.0f, 1.0f, 0.5f}, 0.5f},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.flags);
        TestMaterial t(1, c.flags);
        t.m.red = 0.8f;
        t.m.green = 0.6f;
        t.m.blue = 0.4f;
        t.layers[0].alpha = 0.5f;
        t.m.effectTerms[0] = 0.1f;
        t.Setup();
        DX8_SetColourMultiplier(c.multiplier);
        DX8_DrawMesh(&t.m, &m, nullptr, nullptr);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(Constant(13, i), c.colour[i]) << i;
        EXPECT_FLOAT_EQ(Constant(15, 0), 0.1f);
        EXPECT_FLOAT_EQ(Constant(15, 3), c.threshold);
    }
    DX8_SetColourMultiplier(nullptr);
    DX8_EndScene();
}
} // namespace

namespace
{
// c12 is the eye in the object's space for the specular half vector: the point the object's
// matrix takes to the view's origin, so e x M = 0 (a flipped sign lands it at twice the
// translation). A specular material drawn under a light loads it; without a light it is left.
TEST_F(D3d8MaterialTest, EyeConstantIsTheViewOriginInTheObjectsSpace)
{
    ASSERT_EQ(Open(), 0);
    const struct
    {
        bzM34 m;
        float eye[3];
    } cases[] = {
        {{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 6, 7}}}, {-5, -6, -7}},
        // A quarter turn about y: the rows are the object's axes in the view.
        {{{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {5, 6, 7}}}, {7, -6, -5}},
        {{{{0.6f, 0.8f, 0}, {-0.8f, 0.6f, 0}, {0, 0, 1}, {0, 0, 10}}}, {0, 0, -10}},
    };
    DX8_BeginScene();
    TestMaterial specular(1, 0x10u);
    specular.Setup();
    ASSERT_EQ(DX8_MaterialBlock(&specular.m)->passFlags & 1u, 1u);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.eye[0]);
        bzgDX8State.key.lightCount = 1;
        DX8_DrawMesh(&specular.m, &c.m, nullptr, nullptr);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Constant(12, i), c.eye[i], 1e-5f) << i;
        EXPECT_EQ(Constant(12, 3), 0.0f);
        for (int j = 0; j < 3; ++j)
        {
            float at = c.m.row[3].v[j];
            for (int i = 0; i < 3; ++i)
                at += Constant(12, i) * c.m.row[i].v[j];
            EXPECT_NEAR(at, 0.0f, 1e-5f) << "the eye goes to the view origin, axis " << j;
        }
    }
    // No light: the eye is not loaded.
    bzgDX8State.key.lightCount = 0;
    const bzM34 moved = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}};
    DX8_DrawMesh(&specular.m, &moved, nullptr, nullptr);
    EXPECT_NEAR(Constant(12, 0), 0.0f, 1e-5f);
    DX8_EndScene();
}
} // namespace

namespace
{
// What the one drawing pass of a merged pair saw of the first two stage bytes.
struct StageBytes
{
    int calls;
    uint8_t stage[2];
};

void SeeStages(void *argument, int32_t)
{
    auto *seen = static_cast<StageBytes *>(argument);
    ++seen->calls;
    seen->stage[0] = bzgDX8State.key.stage[0];
    seen->stage[1] = bzgDX8State.key.stage[1];
}

// A layer's texture transform becomes its stage's matrix rows c(34 + 4s), c(35 + 4s) with the
// stage's matrix bit (0x08); a scrolling layer (flag 0x10) moves by speed x seconds in
// c(18 + s) with the scroll bit (0x40); while the key skins, bones own c34 onwards.
TEST_F(D3d8MaterialTest, LayerTransformsAndScrollingReachTheirStageConstants)
{
    ASSERT_EQ(Open(), 0);
    float (*const keptClock)() = bzgDX8Seconds;
    bzgDX8Seconds = [] { return 2.5f; };
    // An opaque pair merged into one pass: layer 0 on stage 0, layer 1 (additive) on stage 1.
    TestMaterial t(2);
    t.layers[1].blendKind = 1;
    // x axis (a, b) = (0, 1), y axis (c, d) = (-2, 0), translation (0.25, 0.75):
    // u' = a u + c v + tx, v' = b u + d v + ty.
    bzM23 turn = {{{0.0f, 1.0f}, {-2.0f, 0.0f}, {0.25f, 0.75f}}};
    t.layers[0].transform = &turn;
    t.layers[1].flags = BZ_LAYER_SCROLLING;
    t.layers[1].scrollU = 0.4f;
    t.layers[1].scrollV = -1.0f;
    t.Setup();
    ASSERT_EQ(t.Fast(), BZ_DX8_FAST_NONE);
    ASSERT_EQ(t.Pass(1).stage, 1u);

    DX8_BeginScene();
    bzgDX8State.key.stage[0] = bzgDX8State.key.stage[1] = 0x78;
    StageBytes seen{};
    DX8_DrawMesh(&t.m, nullptr, SeeStages, &seen);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.stage[0] & 0x78, 0x08);
    EXPECT_EQ(seen.stage[1] & 0x78, 0x40);
    const float rows[2][4] = {{0.0f, -2.0f, 0.25f, 0.0f}, {1.0f, 0.0f, 0.75f, 0.0f}};
    for (int r = 0; r < 2; ++r)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Constant(34 + uint32_t(r), i), rows[r][i]) << r << " " << i;
    const float scroll[4] = {0.4f * 2.5f, -1.0f * 2.5f, 0.0f, 0.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(Constant(19, i), scroll[i]) << i;

    // Skinning: the bone in c34 stays, and stage 0 has neither bit.
    bzgDX8State.key.flags[1] |= 0x02u;
    SetCachedShaderConstantF(34, 7.0f, 7.0f, 7.0f, 7.0f);
    bzgDX8State.key.stage[0] = 0x78;
    seen = {};
    DX8_DrawMesh(&t.m, nullptr, SeeStages, &seen);
    EXPECT_EQ(seen.stage[0] & 0x78, 0);
    EXPECT_EQ(seen.stage[1] & 0x78, 0x40);
    EXPECT_EQ(Constant(34, 0), 7.0f);
    bzgDX8State.key.flags[1] &= uint8_t(~0x02u);

    // One layer a pass: the second layer's scroll goes to stage 0's register.
    bzgRenderDebug.multitextureLevel = 0;
    t.layers[0].transform = nullptr;
    t.Setup();
    uint8_t perPass[2] = {};
    DX8_DrawMesh(
        &t.m, nullptr,
        [](void *a, int32_t pass)
        { static_cast<uint8_t *>(a)[pass & 1] = bzgDX8State.key.stage[0]; },
        perPass);
    EXPECT_EQ(perPass[0] & 0x78, 0);
    EXPECT_EQ(perPass[1] & 0x78, 0x40);
    EXPECT_FLOAT_EQ(Constant(18, 1), -2.5f);
    DX8_EndScene();
    bzgDX8Seconds = keptClock;
}
// The scrolling clock is the engine's current time: while the replay plays back with fixed frame
// times it is their sum, whatever the millisecond clock says.
TEST_F(D3d8MaterialTest, WhileTheReplayPlaysInFixedStepsScrollingFollowsTheFixedStepTime)
{
    bzReplayTiming timing{};
    timing.playbackMode = 2;
    timing.fixedTimes = 1;
    timing.fixedFrameTime = 0.02f;
    bzClockReplayServices services{};
    services.timing = &timing;
    bz_Clock_SetReplayServices(&services);
    for (float now : {10.0f, 4.0f})
    {
        bz_Engine_SetFixedTime(now);
        EXPECT_FLOAT_EQ(bzgDX8Seconds(), now);
    }
    bz_Clock_SetReplayServices(nullptr);
    bz_Engine_SetFixedTime(0.0f);
}
} // namespace
