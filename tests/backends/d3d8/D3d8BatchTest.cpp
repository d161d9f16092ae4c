// Batches and vertices of the Direct3D 8 back end's quad blocks, particles, lines, shadow
// volumes and wireframes on the recording device, with their bad input.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8Shadow.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "collision/ShapeGeometry.h"
#include "core/Random.h"
#include "device/ViewportRecord.h"
#include "models/Model.h"
#include "models/ModelProcessing.h"
#include "render/RenderCommands.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"

#include <cstring>
#include <vector>

namespace
{
class D3d8BatchTest : public D3d8BackendTest
{
protected:
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        ASSERT_EQ(Open(), 0);
        viewport_.projection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, -0.1f, 0}}};
        DX8_BeginScene();
        bzgRenderDebug.noTriStrip = 0;
        bzgRenderDebug.noTriList = 0;
        DX8_DisableLights();
    }
    void TearDown() override
    {
        DX8_EndScene();
        D3d8BackendTest::TearDown();
    }
    // The primitive counts of the draws from the pool ("DrawPrimitive type first count").
    std::vector<uint32_t> DrawCounts(uint32_t type)
    {
        std::vector<uint32_t> out;
        for (const std::string &line : Calls("DrawPrimitive"))
        {
            uint32_t t = 0, first = 0, count = 0;
            if (std::sscanf(line.c_str(), "DrawPrimitive %u %u %u", &t, &first, &count) == 3 &&
                t == type)
                out.push_back(count);
        }
        return out;
    }
    bzViewport viewport_{};
};

TEST_F(D3d8BatchTest, QuadBlocksDrawInBatchesOf64AndHiddenQuadsTakeNoVertices)
{
    std::vector<bzQuad> quads(133);
    for (size_t i = 0; i < quads.size(); ++i)
        quads[i] = {{float(i), 0, 5}, BZ_QUAD_VISIBLE, 1, 1, 0xFFFFFFFFu, 0};
    // Three hidden quads: 130 visible ones remain.
    quads[5].flags = quads[70].flags = quads[132].flags = 0;
    bzQuadBlockArray array{};
    array.quads = quads.data();
    array.count = uint32_t(quads.size());
    array.columns = array.rows = 1;
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_QUADBLOCKARRAY;
    lump.object = &array;
    lump.worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    ClearLog();
    DX8_DrawQuadBlockArray(&viewport_, &lump);
    // 64, 64 and 2 quads: 128, 128 and 4 triangles.
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLELIST), (std::vector<uint32_t>{128, 128, 4}));

    // The first quad's corners: top-left P + U(c + b) - Ra with lift 0.5 of the height 1 ...
    array.count = 2;
    array.lift = 0.5f;
    quads[0] = {{0, 0, 5}, BZ_QUAD_VISIBLE, 2, 1, 0x80FF0000u, 3};
    ClearLog();
    DX8_DrawQuadBlockArray(&viewport_, &lump);
    bzDX8VertexBuffer *r = VBPool_Find(0x804);
    ASSERT_NE(r, nullptr);
    // The draw began 12 vertices before the write position.
    uint32_t first = r->writePosition - 12;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    float v[3];
    uint32_t colour = 0, corner = 0;
    std::memcpy(v, r->vertices + first * r->stride, 12);
    std::memcpy(&colour, r->vertices + first * r->stride + 12, 4);
    std::memcpy(&corner, r->vertices + first * r->stride + 16, 4);
    EXPECT_FLOAT_EQ(v[0], -1.0f); // - R x w / 2
    EXPECT_FLOAT_EQ(v[1], 1.0f);  // U x (0.5 + 0.5)
    EXPECT_EQ(colour, 0x80FF0000u);
    EXPECT_EQ(corner, 0x03000000u); // frame 3, corner (0, 0)
    std::memcpy(&corner, r->vertices + (first + 1) * r->stride + 16, 4);
    EXPECT_EQ(corner, 0x03FFFF00u); // bottom-right: (1, 1)
    r->buffer->methods->Unlock(r->buffer);

    // An empty array draws nothing.
    array.count = 0;
    ClearLog();
    DX8_DrawQuadBlockArray(&viewport_, &lump);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

// A list of n particles linked in order.
struct Particles
{
    std::vector<bzParticle> p;
    bzParticleSystem system{};
    bzLump lump{}; // the emitter lump the slots are handed
    explicit Particles(int n)
    {
        lump.type = BZ_LUMP_TYPE_PARTICLE_EMITTER;
        lump.object = &system;
        p.resize(size_t(n));
        for (int i = 0; i < n; ++i)
        {
            std::memset(&p[size_t(i)], 0, sizeof(bzParticle));
            p[size_t(i)].position = {float(i), 0, 5};
            p[size_t(i)].velocity = {0, 1, 0};
            p[size_t(i)].startColour = 0xFF102030u;
            p[size_t(i)].next = i + 1 < n ? &p[size_t(i) + 1] : nullptr;
        }
        system.layers[0].head = n ? p.data() : nullptr;
        system.layers[0].count = n;
        system.renderFactors[0] = 2.0f; // base length
        system.renderFactors[1] = 0.5f; // width
        system.renderFactors[2] = 1.0f; // per squared speed
        system.startSize = system.endSize = 1.0f;
    }
};

TEST_F(D3d8BatchTest, ParticlesDrawInBatchesOf64AndOnlyStreaksUseUpTheCounts)
{
    Particles ps(65);
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&m, &viewport_);
    bzgDX8Particles.particles = 0;
    bzgDX8Particles.emitters = 0;
    ClearLog();
    DX8_DrawSprites(&ps.lump, nullptr);
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLELIST), (std::vector<uint32_t>{128, 2}));
    EXPECT_EQ(ps.system.layers[0].count, 65);
    ClearLog();
    DX8_PrepareSprites(&ps.lump, nullptr);
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLELIST), (std::vector<uint32_t>{128, 2}));
    EXPECT_EQ(ps.system.layers[0].count, 0);
    EXPECT_EQ(bzgDX8Particles.particles, 130u);
    EXPECT_EQ(bzgDX8Particles.emitters, 2u);

    // Empty lists draw nothing.
    Particles none(0);
    ClearLog();
    DX8_PrepareSprites(&none.lump, nullptr);
    DX8_DrawSprites(&none.lump, nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());

    // Handed a viewport, both draw under its view matrix (the particles are in world space).
    bzM34 view = m;
    view.row[3] = {1.0f, 2.0f, 3.0f};
    viewport_.viewMatrix = view;
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_DrawSprites(&ps.lump, &viewport_);
    EXPECT_EQ(DX8_CurrentWorldMatrix().row[3].y, 2.0f);
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_PrepareSprites(&ps.lump, &viewport_);
    EXPECT_EQ(DX8_CurrentWorldMatrix().row[3].z, 3.0f);
}

TEST_F(D3d8BatchTest, AParticleAtRestTrailsAlongXByTheBaseLength)
{
    Particles ps(1);
    ps.p[0].velocity = {0, 0, 0};
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_PrepareSprites(&ps.lump, nullptr);
    bzDX8VertexBuffer *r = VBPool_Find(0x1404);
    ASSERT_NE(r, nullptr);
    const uint32_t first = r->writePosition - 6;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    float head[3], tail[3];
    uint32_t headColour = 0, tailColour = 0;
    // Vertex 0 is p - s, vertex 2 is p + t - s: their difference is t.
    std::memcpy(head, r->vertices + first * r->stride, 12);
    std::memcpy(&headColour, r->vertices + first * r->stride + 12, 4);
    std::memcpy(tail, r->vertices + (first + 2) * r->stride, 12);
    std::memcpy(&tailColour, r->vertices + (first + 2) * r->stride + 12, 4);
    r->buffer->methods->Unlock(r->buffer);
    EXPECT_FLOAT_EQ(tail[0] - head[0], 2.0f);
    EXPECT_FLOAT_EQ(tail[1] - head[1], 0.0f);
    EXPECT_FLOAT_EQ(tail[2] - head[2], 0.0f);
    EXPECT_EQ(headColour, 0xFF102030u);
    EXPECT_EQ(tailColour, 0x00102030u);
}

TEST_F(D3d8BatchTest, TheColourRampHoldsTheBaseColourToThreeQuartersOfLife)
{
    bzParticle p{};
    p.startColour = 0x80402010u;
    p.deltaRG[0] = 100;  // red
    p.deltaRG[1] = -32;  // green
    p.deltaBA[0] = 0;    // blue
    p.deltaBA[1] = -128; // alpha
    for (float life : {0.0f, 0.3f, 0.75f})
    {
        p.age = life;
        EXPECT_EQ(DX8_ParticleColour(p, 0, 65536.0f), 0x80402010u) << life;
    }
    // At the end: base plus delta (K 65536 gives exactly the delta).
    p.age = 1.0f;
    EXPECT_EQ(DX8_ParticleColour(p, 0, 65536.0f), 0x00A40010u);
    // Halfway along the last quarter: half the delta.
    p.age = 0.875f;
    EXPECT_EQ(DX8_ParticleColour(p, 0, 65536.0f), 0x40721010u);
    // Linear ramp: r = life.
    p.age = 0.5f;
    EXPECT_EQ(DX8_ParticleColour(p, 0x800, 65536.0f), 0x40721010u);
    // Fade-in: at birth the full change.
    p.age = 0.0f;
    EXPECT_EQ(DX8_ParticleColour(p, 0x40, 65536.0f), 0x00A40010u);
}

TEST_F(D3d8BatchTest, AnOddPolylineDrawsHalfItsPointsAsSegments)
{
    float points[7][11] = {};
    for (int i = 0; i < 7; ++i)
        points[i][0] = float(i);
    DX8_SetupLineDrawing(0x80FF0000u);
    EXPECT_FLOAT_EQ(float(bzgDX8State.constants[13][0] == 0), 0.0f);
    ClearLog();
    EXPECT_EQ(DX8_DrawPolyline(points, 7), 0);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{3}));
    // The line colour: four floats / 255.
    float c[4];
    std::memcpy(c, bzgDX8State.constants[13], sizeof c);
    EXPECT_FLOAT_EQ(c[0], 1.0f);
    EXPECT_FLOAT_EQ(c[3], 128.0f / 255.0f);
    // No vertices to be had: 10.
    ClearLog();
    EXPECT_EQ(DX8_DrawPolyline(points, 1), 0);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
    std::vector<float> many(size_t(70000) * 11);
    EXPECT_EQ(DX8_DrawPolyline(many.data(), 70000), 10);
}

TEST_F(D3d8BatchTest, EndSceneOutsideASceneLeavesTheDeviceAlone)
{
    DX8_EndScene();
    ClearLog();
    DX8_EndScene();
    EXPECT_EQ(Log(), "");
    DX8_BeginScene();
    ClearLog();
    DX8_EndScene();
    EXPECT_EQ(Calls("EndScene").size(), 1u);
    DX8_BeginScene();
}

// A two-triangle part with one strip entry of format position + normal.
struct Part
{
    bzModel model{};
    bzModelPart part{};
    bzMaterialEntry entry{};
    bzV3 positions[4] = {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, {1, 1, 5}};
    bzV3 normals[4] = {{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {0, 0, -1}};
    uint16_t strip[4] = {0, 1, 2, 3};
    Part()
    {
        model.part = &part;
        model.index = -1;
        part.model = &model;
        part.vertexCount = 4;
        part.faceCount = 2;
        part.vertexFormat = 0x84;
        part.vertexStride = 24;
        part.positions[0] = positions;
        part.normals[0] = normals;
        part.entries = &entry;
        part.entryCount = 1;
        entry.part = &part;
        entry.vertexStride = 24;
        entry.stripIndices = strip;
        entry.stripIndexCount = 4;
        entry.verticesUsed = 4;
        EXPECT_EQ(DX8_RebuildModelIndices(&model), 0);
    }
    ~Part() { DX8_FreeModelBuffers(&model); }
};

TEST_F(D3d8BatchTest, ShadowVolumesMarkTheirCapsAndStopAtTheIndexBuffersEnd)
{
    Part caster;
    // Both faces flag all three edges: 36 indices, but the buffer holds 2 triangles (6).
    bzShadowFace faces[2];
    std::memset(faces, 0, sizeof faces);
    for (bzShadowFace &f : faces)
        for (int e = 0; e < 3; ++e)
        {
            f.seamFlags[e] = 1;
            for (int k = 0; k < 6; ++k)
                f.seams[e][k] = uint32_t(0x10000 + e + k % 3); // only the low 16 bits count
        }
    DX8_SetShadowVolumeData(&caster.model, faces, 2);
    ASSERT_EQ(DX8_ShadowTriangles(&caster.part), 2u);
    auto *ib = static_cast<IDirect3DIndexBuffer8 *>(caster.part.deviceBuffers[1]);
    uint8_t *bytes = nullptr;
    ASSERT_EQ(ib->methods->Lock(ib, 0, 0, &bytes, D3DLOCK_READONLY), 0);
    uint16_t indices[6];
    std::memcpy(indices, bytes, sizeof indices);
    ib->methods->Unlock(ib);
    EXPECT_EQ(indices[0], 0);
    EXPECT_EQ(indices[5], 2);
    // A triangle count of 0: nothing.
    ClearLog();
    DX8_SetShadowVolumeData(&caster.model, faces, 0);
    EXPECT_TRUE(Calls("CreateIndexBuffer").empty());

    // A light for the volume.
    bzLight light{};
    light.type = BZ_LUMP_TYPE_DIRLIGHT;
    light.range = 10;
    bzLump lightLump{};
    lightLump.type = BZ_LUMP_TYPE_DIRLIGHT;
    lightLump.flags = 1;
    lightLump.object = &light;
    const bzM34 lm = {{{1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 0}}};
    bzLumpShadow shadow{&caster.model, 20.0f};
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_STENCIL_SHADOW;
    lump.object = &shadow;
    lump.worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    // Without a light: no volume.
    ClearLog();
    DX8_DrawShadowVolume(&lump, nullptr);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    ASSERT_EQ(DX8_SetLight(0, &lightLump, &lm), 0);

    // Edges all unflagged: the caps are still drawn in both passes, no side quads.
    Part bare;
    std::memset(faces, 0, sizeof faces);
    DX8_SetShadowVolumeData(&bare.model, faces, 2);
    shadow.model = &bare.model;
    ClearLog();
    DX8_DrawShadowVolume(&lump, nullptr);
    const std::vector<std::string> draws = Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0], "DrawIndexedPrimitive 5 0 2");    // caps, counting down
    EXPECT_EQ(draws[2], "DrawIndexedPrimitive 5 0 2");    // caps, counting up
    EXPECT_FALSE(Calls("SetRenderState 54 0x8").empty()); // depth fail: decrement
    EXPECT_FALSE(Calls("SetRenderState 54 0x7").empty()); // then increment
    // The extrusion: c17 = the light's direction with the length as fourth value.
    float c17[4];
    std::memcpy(c17, bzgDX8State.constants[17], sizeof c17);
    EXPECT_FLOAT_EQ(c17[1], -1.0f);
    EXPECT_FLOAT_EQ(c17[3], 20.0f);
    EXPECT_EQ(bzgDX8State.key.flags[1] & 0xE0, 0); // extrusion off afterwards

    // Extrusion 0.0005: nothing.
    shadow.extrusion = 0.0005f;
    ClearLog();
    DX8_DrawShadowVolume(&lump, nullptr);
    EXPECT_EQ(Log(), "");
}

TEST_F(D3d8BatchTest, ShadowModeTwoWithoutTheScreenEffectFallsBackToTheHardOverlay)
{
    bzgDX8Effects.available = 0;
    bzgDX8Effects.renderToTexture = 2u << 3;
    ClearLog();
    DrawShadowOverlay(nullptr);
    EXPECT_FALSE(Calls("SetRenderState 60 0xff403a20").empty());
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLEFAN), (std::vector<uint32_t>{2}));
    bzgDX8Effects.renderToTexture = 0;
    ClearLog();
    DrawShadowOverlay(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

TEST_F(D3d8BatchTest, WireframesSkipDegenerateStripTrianglesAndKeepNoIndices)
{
    Part part;
    uint16_t strip[6] = {0, 1, 2, 2, 2, 3};
    part.entry.stripIndices = strip;
    part.entry.stripIndexCount = 6;
    ClearLog();
    DX8_DrawMeshSimple(&part.entry);
    // Triangles (0 1 2), (1 2 2) no, (2 2 2) no, (2 2 3) no: one triangle.
    EXPECT_EQ(Calls("DrawIndexedPrimitive"),
              (std::vector<std::string>{"DrawIndexedPrimitive 4 0 1"}));
    EXPECT_FALSE(Calls("SetRenderState 8 0x2").empty());
    EXPECT_EQ(bzgDX8State.renderStates[D3DRS_FILLMODE], uint32_t(D3DFILL_SOLID));
    // The index word -1 of a new model: white.
    float c[4];
    std::memcpy(c, bzgDX8State.constants[13], sizeof c);
    EXPECT_EQ(c[0], 1.0f);
    EXPECT_EQ(c[3], 1.0f);
    // An entry read from a file keeps no strip indices: its strip part is skipped.
    part.entry.stripIndices = nullptr;
    ClearLog();
    DX8_DrawMeshSimple(&part.entry);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
    // A strip of fewer than three indices draws nothing either.
    uint16_t two[2] = {0, 1};
    part.entry.stripIndices = two;
    part.entry.stripIndexCount = 2;
    ClearLog();
    DX8_DrawMeshIndexed(&part.entry, 0);
    DX8_DrawMeshSimple(&part.entry);
    EXPECT_TRUE(Calls("DrawIndexedPrimitive").empty());
}

TEST_F(D3d8BatchTest, RandomBuffersHoldPackedRandomDirections)
{
    ASSERT_NE(bzgDX8Particles.randomA.buffer, nullptr);
    ASSERT_NE(bzgDX8Particles.randomB.buffer, nullptr);
    EXPECT_EQ(bzgDX8Particles.randomA.count, 2048u);
    EXPECT_EQ(bzgDX8Particles.randomB.count, 2048u);
    bzDX8StaticBuffer &a = bzgDX8Particles.randomA;
    ASSERT_EQ(StaticVB_Lock(&a, 0, 0), 0);
    int low = 255, high = 0;
    for (uint32_t i = 0; i < a.count; ++i)
        for (int k = 0; k < 3; ++k)
        {
            low = std::min(low, int(a.vertices[i * a.stride + k]));
            high = std::max(high, int(a.vertices[i * a.stride + k]));
        }
    StaticVB_Unlock(&a);
    EXPECT_GE(low, 63);
    EXPECT_LE(high, 190);
    EXPECT_LT(low, 70); // spread over the range
    EXPECT_GT(high, 183);

    // The two drawers: point lists of the clamped count.
    Particles ps(3000);
    ps.system.layers[0].count = 3000;
    ClearLog();
    DrawParticlesMode2(&ps.system);
    EXPECT_EQ(DrawCounts(D3DPT_POINTLIST), (std::vector<uint32_t>{2048}));
    ClearLog();
    DrawParticlesMode1(&ps.system);
    EXPECT_EQ(DrawCounts(D3DPT_POINTLIST).size(), 8u); // 2048 in sets of 256
    EXPECT_EQ(bzgDX8State.key.flags[2] & 6, 0);
}
} // namespace

namespace
{
TEST_F(D3d8BatchTest, FormDebugLinesDrawEachHullEdgeAndTheCuboidMark)
{
    // An aligned cuboid, a tetrahedron and a sphere (no edges).
    bzForm *form = bz_Form_Alloc(nullptr, 0);
    ASSERT_NE(form, nullptr);
    bzShape *box = bz_Shape_Create(form, BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(box) = {{{{-0.8f, -0.6f, 4.0f}}}, {{{-0.3f, -0.1f, 4.4f}}}};
    bzShape *tetra = bz_Shape_Create(form, BZ_SHAPE_POLYHEDRON, 4, 0, 0);
    bzHull *hull = bz_Shape_Hull(tetra);
    hull->vertices[0] = {{{0.1f, -0.6f, 4.0f}}};
    hull->vertices[1] = {{{0.6f, -0.6f, 4.0f}}};
    hull->vertices[2] = {{{0.35f, 0.1f, 4.0f}}};
    hull->vertices[3] = {{{0.3f, -0.4f, 4.6f}}};
    bzShape *sphere = bz_Shape_Create(form, BZ_SHAPE_SPHERE, 0, 0, 0);
    bz_Shape_AsSphere(sphere)->radius = 0.2f;
    FormAppendShape(form, box);
    FormAppendShape(form, tetra);
    FormAppendShape(form, sphere);
    ASSERT_EQ(bz_Form_CalcBounds(form, 1), 0);
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_SetupLineDrawing(0xFFFFFFFFu);

    ClearLog();
    DX8_DebugDrawForm(form);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{12, 6}));
    // The tetrahedron's edges in green, the odd ones at half intensity.
    bzDX8VertexBuffer *r = VBPool_Find(0x404);
    ASSERT_NE(r, nullptr);
    const uint32_t first = r->writePosition - 12;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    uint32_t even = 0, odd = 0;
    std::memcpy(&even, r->vertices + first * r->stride + 12, 4);
    std::memcpy(&odd, r->vertices + (first + 2) * r->stride + 12, 4);
    r->buffer->methods->Unlock(r->buffer);
    EXPECT_EQ(even, 0xFF00FF00u);
    EXPECT_EQ(odd, 0xFF007F00u);

    ClearLog();
    DX8_DebugDrawFormWire(form);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{12, 6}));
    ClearLog();
    DX8_DebugDrawFormMark(form);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{12}));
    float yellow[4];
    std::memcpy(yellow, bzgDX8State.constants[13], sizeof yellow);
    EXPECT_EQ(yellow[2], 0.0f);
    EXPECT_EQ(yellow[1], 1.0f);

    // The cuboid not first: no mark. No form: nothing.
    form->firstShape = tetra;
    ClearLog();
    DX8_DebugDrawFormMark(form);
    DX8_DebugDrawForm(nullptr);
    DX8_DebugDrawFormWire(nullptr);
    DX8_DebugDrawFormMark(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
    form->firstShape = box;
    bz_Form_Free(form);
}
} // namespace
