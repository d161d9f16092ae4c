// Batches and vertices of the Direct3D 8 back end's quad blocks, particles, lines, shadow
// volumes and wireframes on the recording device, with their bad input.
#include "D3d8BackendTestSupport.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/d3d8/D3d8Shadow.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Random.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "models/Model.h"
#include "models/ModelProcessing.h"
#include "render/FrameStats.h"
#include "render/RenderCommands.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"

#include <cmath>
#include <cstring>
#include <functional>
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
    VertexBufferRecord *r = VBPool_Find(0x804);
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
    bzParticleStats before{};
    bz_ParticleSystem_GetStats(&before);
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
    // The frame's statistics count them too: one emitter and 65 particles a drawing.
    bzParticleStats after{};
    bz_ParticleSystem_GetStats(&after);
    EXPECT_EQ(after.particlesDrawn - before.particlesDrawn, 130);
    EXPECT_EQ(after.emittersDrawn - before.emittersDrawn, 2);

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

TEST_F(D3d8BatchTest, TheSpriteStatesAreResetWholeWhateverCameBefore)
{
    // Everything the reset covers set the other way first.
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetCachedDepthStates(0, 1, D3DCMP_ALWAYS);
    SetCachedRenderState(D3DRS_SPECULARENABLE, 1);
    SetCachedClipping(0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetCachedStageState(0, D3DTSS_ADDRESSU, 1);
    SetCachedStageState(0, D3DTSS_ADDRESSV, 1);
    SetCachedStageState(0, D3DTSS_MIPFILTER, 2);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_ADD,
                D3DTA_CURRENT);
    SetStageOps(1, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTOP_MODULATE,
                D3DTA_CURRENT);
    ResetSpriteStates(nullptr);
    const struct
    {
        uint32_t state, want;
    } renderStates[] = {
        {D3DRS_CULLMODE, D3DCULL_NONE},  {D3DRS_ZENABLE, 1},         {D3DRS_ZWRITEENABLE, 0},
        {D3DRS_ZFUNC, D3DCMP_LESSEQUAL}, {D3DRS_SPECULARENABLE, 0},  {D3DRS_CLIPPING, 1},
        {D3DRS_ALPHABLENDENABLE, 1},     {D3DRS_ALPHATESTENABLE, 0},
    };
    for (const auto &c : renderStates)
        EXPECT_EQ(bzgDX8State.renderStates[c.state], c.want) << "render state " << c.state;
    const struct
    {
        uint32_t stage, state, want;
    } stageStates[] = {
        {0, D3DTSS_ADDRESSU, 3},
        {0, D3DTSS_ADDRESSV, 3},
        {0, D3DTSS_MIPFILTER, 0},
        {0, D3DTSS_COLOROP, D3DTOP_SELECTARG2}, // the diffuse colour alone without an image
        {0, D3DTSS_COLORARG2, D3DTA_DIFFUSE},
        {0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2},
        {1, D3DTSS_COLOROP, D3DTOP_DISABLE},
    };
    for (const auto &c : stageStates)
        EXPECT_EQ(bzgDX8State.stages.states[c.stage][c.state], c.want)
            << "stage " << c.stage << " state " << c.state;
}

TEST_F(D3d8BatchTest, AParticleAtRestTrailsAlongXByTheBaseLength)
{
    Particles ps(1);
    ps.p[0].velocity = {0, 0, 0};
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_PrepareSprites(&ps.lump, nullptr);
    VertexBufferRecord *r = VBPool_Find(0x1404);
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

// The kill walk holds an emitter while its live particles die out; they are drawn on with the
// ramp they had. An emitter whose own flags ask for the linear ramp keeps it through the kill.
TEST_F(D3d8BatchTest, AKilledEmittersParticlesKeepTheirColourRamp)
{
    const bzM34 m = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&m, &viewport_);
    struct Case
    {
        uint32_t flags;
        uint32_t want; // the head colour at half its life
    };
    // Start 0xFF102030; red rises by 64. At half its life the held ramp is still 0 (the base
    // colour); the linear ramp takes (64 x trunc(0.5 x 65791.742)) >> 16 = 32 of it.
    const Case cases[] = {{0u, 0xFF102030u}, {0x800u, 0xFF302030u}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.flags);
        Particles ps(1);
        ps.p[0].age = 0.5f;
        ps.p[0].deltaRG[0] = 64;
        ps.system.flags = c.flags;
        EXPECT_EQ(bz_ParticleEmitter_KillCallback(&ps.lump, nullptr), 0);
        EXPECT_NE(ps.system.flags & BZ_PS_STOPPING, 0u); // the walk did hold it
        DX8_PrepareSprites(&ps.lump, nullptr);
        VertexBufferRecord *r = VBPool_Find(0x1404);
        ASSERT_NE(r, nullptr);
        const uint32_t first = r->writePosition - 6;
        ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
        uint32_t head = 0;
        std::memcpy(&head, r->vertices + first * r->stride + 12, 4);
        r->buffer->methods->Unlock(r->buffer);
        EXPECT_EQ(head, c.want);
    }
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
    const bzRenderStats before = bzgRenderStats;
    DX8_DrawShadowVolume(&lump, nullptr);
    // The frame's statistics: in each of the two passes the caps (a strip of 2 triangles over
    // 4 vertices) and the sides (2 triangles over the part's 4 vertices).
    EXPECT_EQ(bzgRenderStats.facesPerFrame - before.facesPerFrame, 8);
    EXPECT_EQ(bzgRenderStats.vertsPerFrame - before.vertsPerFrame, 16);
    const std::vector<std::string> draws = Calls("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 4u);
    EXPECT_EQ(draws[0], "DrawIndexedPrimitive 5 0 2");    // caps, counting down
    EXPECT_EQ(draws[2], "DrawIndexedPrimitive 5 0 2");    // caps, counting up
    EXPECT_FALSE(Calls("SetRenderState 54 0x8").empty()); // depth fail: decrement
    EXPECT_FALSE(Calls("SetRenderState 54 0x7").empty()); // then increment
    // The stencil test goes on before flat shading, and colour writes go off last of all.
    const std::string log = Log();
    const size_t stencilOn = log.find("SetRenderState 52 0x1\n");
    const size_t flat = log.find("SetRenderState 9 0x1\n");
    const size_t always = log.find("SetRenderState 56 0x8\n");
    const size_t noColour = log.find("SetRenderState 168 0x0\n");
    ASSERT_NE(stencilOn, std::string::npos);
    ASSERT_NE(flat, std::string::npos);
    ASSERT_NE(always, std::string::npos);
    ASSERT_NE(noColour, std::string::npos);
    EXPECT_LT(stencilOn, flat);
    EXPECT_LT(flat, always);
    EXPECT_LT(always, noColour);
    EXPECT_LT(noColour, log.find("DrawIndexedPrimitive"));
    // The extrusion: c17 = the light's direction with the length as fourth value.
    float c17[4];
    std::memcpy(c17, bzgDX8State.constants[17], sizeof c17);
    EXPECT_FLOAT_EQ(c17[1], -1.0f);
    EXPECT_FLOAT_EQ(c17[3], 20.0f);
    EXPECT_EQ(bzgDX8State.key.flags[1] & 0xE0, 0); // extrusion off afterwards
    // Drawn again, the caps and the sides each take the shader of their last draw as the hint:
    // the shader list is not searched.
    const uint32_t searches = bzgDX8ShaderGen.searches;
    DX8_DrawShadowVolume(&lump, nullptr);
    EXPECT_EQ(bzgDX8ShaderGen.searches, searches);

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
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLESTRIP), (std::vector<uint32_t>{2}));
    bzgDX8Effects.renderToTexture = 0;
    ClearLog();
    DrawShadowOverlay(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

// The overlay slot of the installed table darkens the viewport's rectangle, one fan of two
// triangles, whatever the shadow mode (bits 3 and 4 of the effect word; the display set-up left
// mode 2 with the screen effect made) and whether the screen effect is made: no render target is
// switched and no viewport set. Colour writes are put back (red, green, blue) before the draw,
// since the volume passes leave them off, and the stencil test is off after it.
TEST_F(D3d8BatchTest, TheOverlaySlotDrawsTheViewportsRectangleWhateverTheShadowMode)
{
    ASSERT_EQ((bzgDX8Effects.renderToTexture >> 3) & 3u, 2u);
    ASSERT_EQ(bzgDX8Effects.available & 1u, 1u);
    PDRenderFunctionTable table = {};
    PDInstallD3DRenderer(&table);
    bzViewport small{};
    small.x = 100;
    small.y = 50;
    small.width = 200;
    small.height = 100;
    ASSERT_EQ(table.PDSetViewport(&small), 0);
    const uint32_t word = bzgDX8Effects.renderToTexture;
    const struct
    {
        uint32_t mode, available;
    } cases[] = {{2, 1}, {2, 0}, {1, 1}, {0, 1}, {3, 1}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " effect " << c.available);
        bzgDX8Effects.renderToTexture = (word & ~(3u << 3)) | (c.mode << 3);
        bzgDX8Effects.available = c.available;
        SetCachedRenderState(D3DRS_COLORWRITEENABLE, 0); // as the volume passes leave it
        ClearLog();
        table.PDDrawShadowOverlay(100, 50, 200, 100);
        EXPECT_TRUE(DrawCounts(D3DPT_TRIANGLESTRIP).empty());
        EXPECT_TRUE(DrawCounts(D3DPT_TRIANGLELIST).empty());
        EXPECT_EQ(DrawCounts(D3DPT_TRIANGLEFAN), (std::vector<uint32_t>{2}));
        const std::string log = Log();
        const size_t firstDraw = log.find("DrawPrimitive ");
        const size_t writes = log.find("SetRenderState 168 0x7");
        ASSERT_NE(firstDraw, std::string::npos);
        EXPECT_LT(writes, firstDraw);
        EXPECT_TRUE(Calls("SetRenderTarget").empty());
        EXPECT_TRUE(Calls("SetViewport").empty());
        // The rectangle's corners at half black.
        VertexBufferRecord *r = VBPool_Find(0x401);
        ASSERT_NE(r, nullptr);
        const uint32_t first = r->writePosition - 4;
        ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
        const float want[4][2] = {{100, 50}, {300, 50}, {300, 150}, {100, 150}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            const uint8_t *v = r->vertices + (first + i) * r->stride;
            float xy[2];
            uint32_t colour = 0;
            std::memcpy(xy, v, sizeof xy);
            std::memcpy(&colour, v + 16, 4);
            EXPECT_FLOAT_EQ(xy[0], want[i][0]) << i;
            EXPECT_FLOAT_EQ(xy[1], want[i][1]) << i;
            EXPECT_EQ(colour, 0x7F000000u) << i;
        }
        r->buffer->methods->Unlock(r->buffer);
        r->vertices = nullptr;
        EXPECT_EQ(GetCachedRenderState(D3DRS_STENCILENABLE), 0u);
    }
    bzgDX8Effects.renderToTexture = word;
    bzgDX8Effects.available = 1;
}

// The hard overlay: a strip of two triangles over the whole screen, drawn where the stencil
// count is at least 1 and zeroing it there, under the screen's viewport; the viewport of the
// overlay's caller is set again afterwards.
TEST_F(D3d8BatchTest, TheHardOverlayIsAFullScreenStripUnderTheScreensViewport)
{
    bzgDX8Effects.available = 0;
    bzgDX8Effects.renderToTexture = 1u << 3;
    bzViewport small{};
    small.x = 100;
    small.y = 50;
    small.width = 200;
    small.height = 100;
    small.nearClip = 1.0f;
    small.farClip = 200.0f;
    ClearLog();
    DrawShadowOverlay(&small);
    const std::vector<std::string> viewports = Calls("SetViewport");
    ASSERT_GE(viewports.size(), 2u);
    EXPECT_EQ(viewports.front(), "SetViewport 0 0 640 480");
    EXPECT_EQ(viewports.back().rfind("SetViewport 100 50 200 100", 0), 0u) << viewports.back();
    // The strip's draw lies between the two viewports.
    const std::string log = Log();
    const size_t full = log.find("SetViewport 0 0 640 480");
    const size_t draw = log.find("DrawPrimitive 5 ");
    const size_t back = log.rfind("SetViewport 100 50 200 100");
    ASSERT_NE(draw, std::string::npos) << log;
    EXPECT_LT(full, draw);
    EXPECT_LT(draw, back);
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLESTRIP), (std::vector<uint32_t>{2}));

    // The corners: (0, 0), (640, 0), (0, 480), (640, 480).
    VertexBufferRecord *r = VBPool_Find(0x401);
    ASSERT_NE(r, nullptr);
    const uint32_t first = r->writePosition - 4;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    const float want[4][2] = {{0, 0}, {640, 0}, {0, 480}, {640, 480}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        float v[4];
        std::memcpy(v, r->vertices + (first + i) * r->stride, sizeof v);
        EXPECT_EQ(v[0], want[i][0]) << i;
        EXPECT_EQ(v[1], want[i][1]) << i;
    }
    r->buffer->methods->Unlock(r->buffer);
    // Stencil reference 1, function LESSEQUAL (4), pass ZERO (2), clipping off, no z writes;
    // the stencil is off again afterwards.
    EXPECT_FALSE(Calls("SetRenderState 57 0x1").empty());
    EXPECT_FALSE(Calls("SetRenderState 56 0x4").empty());
    EXPECT_FALSE(Calls("SetRenderState 55 0x2").empty());
    EXPECT_EQ(GetCachedRenderState(D3DRS_CLIPPING), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZWRITEENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_STENCILENABLE), 0u);
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_ALPHAOP], uint32_t(D3DTOP_DISABLE));
    bzgDX8Effects.renderToTexture = 0;
}

// The shadow-set passes: every volume drawn counter-clockwise-culled with the depth-fail
// decrement, then every volume again clockwise-culled with the increment, into the stencil only
// (blend ZERO, ONE), flat shaded; Gouraud shading after.
TEST_F(D3d8BatchTest, ShadowSetVolumesDrawTwiceIntoTheStencilOnly)
{
    Part a, b;
    bzModel *const volumes[3] = {&a.model, nullptr, &b.model};
    bzgDX8State.key.flags[0] = 0x1C; // lighting and specular on before
    ClearLog();
    DrawShadowVolumes(3, volumes);
    const std::string log = Log();
    std::vector<size_t> draws;
    for (size_t at = log.find("DrawIndexedPrimitive"); at != std::string::npos;
         at = log.find("DrawIndexedPrimitive", at + 1))
        draws.push_back(at);
    ASSERT_EQ(draws.size(), 4u) << log;
    const size_t ccw = log.find("SetRenderState 22 0x3");
    const size_t decrement = log.find("SetRenderState 54 0x8");
    const size_t cw = log.find("SetRenderState 22 0x2");
    const size_t increment = log.find("SetRenderState 54 0x7");
    ASSERT_NE(cw, std::string::npos) << log;
    ASSERT_NE(increment, std::string::npos) << log;
    EXPECT_LT(ccw, draws[0]);
    EXPECT_LT(decrement, draws[0]);
    EXPECT_LT(draws[1], cw);
    EXPECT_LT(draws[1], increment);
    EXPECT_LT(cw, draws[2]);
    EXPECT_LT(increment, draws[2]);
    const size_t flat = log.find("SetRenderState 9 0x1");
    const size_t gouraud = log.rfind("SetRenderState 9 0x2");
    EXPECT_LT(flat, draws[0]);
    ASSERT_NE(gouraud, std::string::npos);
    EXPECT_GT(gouraud, draws[3]);
    // Stencil: on, function ALWAYS (8), fail KEEP (1), pass KEEP (1), reference 1, both masks
    // all ones; blend on with ZERO (1) and ONE (2): the colour stays as it was.
    struct State
    {
        uint32_t state, value;
    };
    const State states[] = {{D3DRS_STENCILENABLE, 1},
                            {D3DRS_STENCILFUNC, 8},
                            {D3DRS_STENCILFAIL, 1},
                            {D3DRS_STENCILPASS, 1},
                            {D3DRS_STENCILREF, 1},
                            {D3DRS_STENCILMASK, 0xFFFFFFFFu},
                            {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
                            {D3DRS_ALPHABLENDENABLE, 1},
                            {D3DRS_SRCBLEND, 1},
                            {D3DRS_DESTBLEND, 2},
                            {D3DRS_ZENABLE, 1},
                            {D3DRS_ZWRITEENABLE, 0},
                            {D3DRS_ZFUNC, 4},
                            {D3DRS_FOGENABLE, 0},
                            {D3DRS_ALPHATESTENABLE, 0},
                            {D3DRS_SPECULARENABLE, 0},
                            {D3DRS_CULLMODE, 2},
                            {D3DRS_STENCILZFAIL, 7}};
    for (const State &st : states)
        EXPECT_EQ(GetCachedRenderState(st.state), st.value) << "state " << st.state;
    // Stage 0 the diffuse colour alone, no texture, alpha off, the stages above off; the key
    // unlit, no specular, the vertex colour as the diffuse material.
    EXPECT_EQ(bzgDX8State.stages.textures[0], nullptr);
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_COLORARG1], uint32_t(D3DTA_DIFFUSE));
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_COLOROP], uint32_t(D3DTOP_SELECTARG1));
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_ALPHAOP], uint32_t(D3DTOP_DISABLE));
    EXPECT_EQ(bzgDX8State.stages.states[1][D3DTSS_COLOROP], uint32_t(D3DTOP_DISABLE));
    EXPECT_EQ(bzgDX8State.key.flags[0] & 0x7C, 0x20);

    // No volumes: no states and no draws.
    ClearLog();
    DrawShadowVolumes(0, volumes);
    DrawShadowVolumes(2, nullptr);
    EXPECT_EQ(Log(), "");
}

// The quad-block states by the array's image: an image that is not an alpha image modulates
// colour and alpha by the diffuse, an alpha image gives its alpha only, no image the diffuse
// alone; the rest is the same for every array.
TEST_F(D3d8BatchTest, QuadBlockStatesFollowTheArraysImageAndBlend)
{
    bz_IMGMAP plain{}, alpha{};
    for (bz_IMGMAP *image : {&plain, &alpha})
    {
        image->width = image->height = 4;
        image->flags = BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
        image->refCount = 1;
    }
    plain.format = BZ_IMAGE_8888;
    alpha.format = BZ_IMAGE_ALPHA;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&plain), 0);
    ASSERT_EQ(DX8_UpdateImgMapTexture(&alpha), 0);
    struct Case
    {
        const char *name;
        bz_IMGMAP *image;
        int32_t blend;
        uint32_t colourOp, alphaOp;
        uint32_t source, dest;
    };
    const Case cases[] = {
        {"plain image, alpha blend", &plain, 0, D3DTOP_MODULATE, D3DTOP_MODULATE, D3DBLEND_SRCALPHA,
         D3DBLEND_INVSRCALPHA},
        {"alpha image, additive", &alpha, 1, D3DTOP_SELECTARG2, D3DTOP_MODULATE, D3DBLEND_SRCALPHA,
         D3DBLEND_ONE},
        {"no image, additive by one", nullptr, 5, D3DTOP_SELECTARG2, D3DTOP_SELECTARG2,
         D3DBLEND_ONE, D3DBLEND_ONE},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        bzQuadBlockArray array{};
        array.image = c.image;
        array.blend = c.blend;
        array.columns = 4;
        array.rows = 2;
        bzgDX8State.key = {};
        bzgDX8State.key.flags[0] = 0x1C; // lit with specular before
        SetCachedRenderState(D3DRS_SPECULARENABLE, 1);
        SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
        SetupQuadBlockStates(&array);
        const uint32_t(&s0)[D3D_STAGE_STATE_COUNT] = bzgDX8State.stages.states[0];
        EXPECT_EQ(s0[D3DTSS_COLORARG1], uint32_t(D3DTA_TEXTURE));
        EXPECT_EQ(s0[D3DTSS_COLOROP], c.colourOp);
        EXPECT_EQ(s0[D3DTSS_COLORARG2], uint32_t(D3DTA_DIFFUSE));
        EXPECT_EQ(s0[D3DTSS_ALPHAOP], c.alphaOp);
        EXPECT_EQ(s0[D3DTSS_ALPHAARG2], uint32_t(D3DTA_DIFFUSE));
        EXPECT_EQ(static_cast<void *>(bzgDX8State.stages.textures[0]),
                  c.image ? c.image->texture : nullptr);
        EXPECT_EQ(GetCachedRenderState(D3DRS_SRCBLEND), c.source);
        EXPECT_EQ(GetCachedRenderState(D3DRS_DESTBLEND), c.dest);
        // Clamped in u and v, point mip filter, linear both ways; stage 1 off.
        EXPECT_EQ(s0[D3DTSS_ADDRESSU], uint32_t(D3DTADDRESS_CLAMP));
        EXPECT_EQ(s0[D3DTSS_ADDRESSV], uint32_t(D3DTADDRESS_CLAMP));
        EXPECT_EQ(s0[D3DTSS_MIPFILTER], uint32_t(D3DTEXF_POINT));
        EXPECT_EQ(s0[D3DTSS_MAGFILTER], uint32_t(D3DTEXF_LINEAR));
        EXPECT_EQ(s0[D3DTSS_MINFILTER], uint32_t(D3DTEXF_LINEAR));
        EXPECT_EQ(bzgDX8State.stages.states[1][D3DTSS_COLOROP], uint32_t(D3DTOP_DISABLE));
        // No culling, no specular, clipping and blending on, no alpha test.
        EXPECT_EQ(GetCachedRenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
        EXPECT_EQ(GetCachedRenderState(D3DRS_SPECULARENABLE), 0u);
        EXPECT_EQ(GetCachedRenderState(D3DRS_CLIPPING), 1u);
        EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHABLENDENABLE), 1u);
        EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHATESTENABLE), 0u);
        // The key: one stage whose coordinates come from the next colour item with the atlas
        // frame in its alpha (0xB0), unlit, no specular, the vertex colour as the diffuse
        // material (use 1) with its alpha.
        EXPECT_EQ(bzgDX8State.key.stage[0], 0xB0);
        EXPECT_EQ(bzgDX8State.key.flags[0], 0x80 | 0x20 | 0x01);
        // c18: one over the columns and the rows.
        float c18[4];
        std::memcpy(c18, bzgDX8State.constants[18], sizeof c18);
        EXPECT_EQ(c18[0], 0.25f);
        EXPECT_EQ(c18[1], 0.5f);
        EXPECT_EQ(c18[2], 0.0f);
        EXPECT_EQ(c18[3], 0.0f);
    }
    DX8_FreeImgMapTexture(&plain);
    DX8_FreeImgMapTexture(&alpha);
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

// Each drawing caller hands the shader it drew with last to its next selection: drawn again with
// the same key, the selection takes that record with one comparison and the shader list is not
// searched.
TEST_F(D3d8BatchTest, EachDrawingCallerHandsItsLastShaderAsTheNextHint)
{
    Part part;
    Particles ps(10);
    bzDX8StaticBuffer fixed{};
    ASSERT_EQ(StaticVB_Create(&fixed, 0x84, 3), 0);
    const struct
    {
        const char *name;
        std::function<void()> draw;
    } cases[] = {
        {"mesh group", [&] { DX8_DrawMeshIndexed(&part.entry, 0); }},
        {"dynamic pool",
         []
         {
             uint32_t first = 0;
             VertexBufferRecord *b = VBPool_Reserve(0x84, 3, &first);
             ASSERT_NE(b, nullptr);
             VBPool_UnlockDraw(b, D3DPT_TRIANGLELIST, first, 1);
         }},
        {"static buffer", [&] { DrawFromVertexBuffer(fixed, D3DPT_TRIANGLELIST, 0, 1); }},
        {"particles of mode 1", [&] { DrawParticlesMode1(&ps.system, nullptr); }},
        {"particles of mode 2", [&] { DrawParticlesMode2(&ps.system); }},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        c.draw();
        const uint32_t searches = bzgDX8ShaderGen.searches;
        c.draw();
        EXPECT_EQ(bzgDX8ShaderGen.searches, searches);
    }
    StaticVB_Release(&fixed);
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
    DrawParticlesMode1(&ps.system, nullptr);
    EXPECT_EQ(DrawCounts(D3DPT_POINTLIST).size(), 8u); // 2048 in sets of 256
    EXPECT_EQ(bzgDX8State.key.flags[2] & 6, 0);
}

// The point-size factor of the particle constants (c72.x): half the back buffer's width (640),
// over tan(fov / 2) for the perspective camera of mode 1.
TEST_F(D3d8BatchTest, TheParticlePointSizeFactorComesFromTheCameraAndTheBackBufferWidth)
{
    Particles ps(10);
    bzCamera camera{};
    camera.perspective = 1;
    bzLump cameraLump{};
    cameraLump.type = BZ_LUMP_TYPE_CAMERA;
    cameraLump.object = &camera;
    struct Case
    {
        const char *name;
        float fieldOfView;
        uint32_t perspective;
        bool withCamera;
        float want;
    };
    const Case cases[] = {
        {"90 degrees", 90.0f, 1, true, 320.0f},
        {"60 degrees", 60.0f, 1, true, 320.0f / 0.57735027f},
        {"orthographic", 60.0f, 0, true, 320.0f},
        {"no camera", 60.0f, 1, false, 320.0f},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        camera.fieldOfView = c.fieldOfView;
        camera.perspective = c.perspective;
        DrawParticlesMode1(&ps.system, c.withCamera ? &cameraLump : nullptr);
        float c72[4];
        std::memcpy(c72, bzgDX8State.constants[72], sizeof c72);
        EXPECT_NEAR(c72[0], c.want, c.want * 1e-5f);
    }
    // Mode 2 has no camera: half the width.
    DrawParticlesMode2(&ps.system);
    float c72[4];
    std::memcpy(c72, bzgDX8State.constants[72], sizeof c72);
    EXPECT_EQ(c72[0], 320.0f);
}

// c71 of the particle constants is one constant of reciprocals (1/a, 1/b, c/a, c/b) of the
// emitter's two sizes (a at birth, b at death) and its scale word c, in both modes.
TEST_F(D3d8BatchTest, TheParticleReciprocalsAreOfTheTwoSizesAndTheScaleWord)
{
    Particles ps(10);
    ps.system.startSize = 2.0f;
    ps.system.endSize = 8.0f;
    ps.system.scaleWord = 3.0f;
    const float want[4] = {0.5f, 0.125f, 1.5f, 0.375f}; // 1/2, 1/8, 3/2, 3/8
    for (int mode = 1; mode <= 2; ++mode)
    {
        SCOPED_TRACE(mode);
        if (mode == 1)
            DrawParticlesMode1(&ps.system, nullptr);
        else
            DrawParticlesMode2(&ps.system);
        float c71[4];
        std::memcpy(c71, bzgDX8State.constants[71], sizeof c71);
        for (int k = 0; k < 4; ++k)
            EXPECT_FLOAT_EQ(c71[k], want[k]) << k;
    }
}

// The particles' random buffers are filled from the engine's generator, and the generator is put
// back as it was: the numbers the game draws next are those it would draw without a display set up,
// on either back end and after every set-up.
TEST_F(D3d8BatchTest, FillingTheSeedBuffersLeavesTheEnginesRandomNumbersAsTheyWere)
{
    // The engine's generator: state = state x 214013 + 2531011, output (state >> 16) & 0x7FFF.
    uint32_t state = 7;
    std::vector<int32_t> draws;
    for (int i = 0; i < 7; ++i)
    {
        state = state * 214013u + 2531011u;
        draws.push_back(int32_t((state >> 16) & 0x7FFF));
    }
    bz_RandomSeed(7);
    CreateParticleSeedBuffers();
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(bz_RandomDraw(), draws[i]) << "draw " << i;

    // Buffer A's first item from the generator's first seven draws: three bytes
    // round((r - 0.5) x 127 + 127), then r x 255, then three bytes r x 255, r = draw / 32,768.
    bzDX8StaticBuffer &a = bzgDX8Particles.randomA;
    ASSERT_EQ(StaticVB_Lock(&a, 0, 0), 0);
    const std::vector<uint8_t> first(a.vertices, a.vertices + 8);
    StaticVB_Unlock(&a);
    const auto r = [&](size_t i) { return float(draws[i]) / 32768.0f; };
    std::vector<uint8_t> want;
    for (size_t k = 0; k < 3; ++k)
        want.push_back(uint8_t(std::lround((r(k) - 0.5f) * 127.0f + 127.0f)));
    want.push_back(uint8_t(r(3) * 255.0f));
    for (size_t k = 4; k < 7; ++k)
        want.push_back(uint8_t(r(k) * 255.0f));
    want.push_back(0);
    EXPECT_EQ(first, want);

    // Set up again (as at a change of display mode): the game's numbers still go on unmoved.
    CreateParticleSeedBuffers();
    for (size_t i = 4; i < 7; ++i)
        EXPECT_EQ(bz_RandomDraw(), draws[i]) << "draw " << i;
}
} // namespace

namespace
{
// A model of n vertices along x at z 5, each with the normal (0, 1, 0), faces of three
// neighbouring vertices, bounding radius 20 (normal lines two units long), box (-1, -2, -3) to
// (1, 2, 3), reference point (4, 5, 6), and three material groups (the second hidden from the
// debug views), as the object of a model lump.
struct ViewModel
{
    bzModel model{};
    bzModelPart part{};
    bzMaterialEntry entries[3]{};
    std::vector<bzV3> positions, normals;
    std::vector<bzModelFace> faces;
    bzLump lump{};
    explicit ViewModel(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
        {
            positions.push_back({{{float(i), 0.0f, 5.0f}}});
            normals.push_back({{{0.0f, 1.0f, 0.0f}}});
            faces.push_back({{uint32_t(i), uint32_t((i + 1) % n), uint32_t((i + 2) % n)}, 0, 0});
        }
        model.part = &part;
        model.radius = 20.0f;
        model.boxMin = {{{-1.0f, -2.0f, -3.0f}}};
        model.boxMax = {{{1.0f, 2.0f, 3.0f}}};
        model.centre = {{{4.0f, 5.0f, 6.0f}}};
        model.index = -1;
        part.model = &model;
        part.vertexCount = n;
        part.positions[0] = positions.data();
        part.normals[0] = normals.data();
        part.faceCount = n;
        part.faces = faces.data();
        part.entries = entries;
        part.entryCount = 3;
        for (int e = 0; e < 3; ++e)
        {
            entries[e].part = &part;
            entries[e].boxMin = {{{float(10 * e), 0.0f, 0.0f}}};
            entries[e].boxMax = {{{float(10 * e + 1), 1.0f, 1.0f}}};
        }
        entries[1].entryFlags = 1;
        lump.type = BZ_LUMP_TYPE_MODEL;
        lump.object = &model;
        lump.matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    }
};

// The position-only buffers of the pool start again from their first vertex at the next
// reservation, so that the vertices of the draws that follow stay in the first buffer.
void RestartLineBuffers()
{
    for (VertexBufferRecord *r = VBPool_Find(4); r && r->format == 4; r = r->next)
        r->discard = 1;
}

// The positions of the last vertices reserved in the first position-only buffer.
std::vector<bzV3> LastLineVertices(uint32_t count)
{
    std::vector<bzV3> out;
    VertexBufferRecord *r = VBPool_Find(4);
    if (!r || r->writePosition < count)
        return out;
    const uint32_t first = r->writePosition - count;
    if (r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY) != 0)
        return out;
    for (uint32_t i = 0; i < count; ++i)
    {
        float v[3];
        std::memcpy(v, r->vertices + (first + i) * r->stride, 12);
        out.push_back({{{v[0], v[1], v[2]}}});
    }
    r->buffer->methods->Unlock(r->buffer);
    return out;
}

void ExpectPoint(const bzV3 &got, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(got.x, x);
    EXPECT_FLOAT_EQ(got.y, y);
    EXPECT_FLOAT_EQ(got.z, z);
}

std::vector<float> LineColour()
{
    float c[4];
    std::memcpy(c, bzgDX8State.constants[13], sizeof c);
    return {c[0], c[1], c[2], c[3]};
}

TEST_F(D3d8BatchTest, NormalViewsDrawALineAVertexOrFaceInBatchesOfAThousand)
{
    ViewModel m(1500);
    const bzM34 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&identity, &viewport_);
    DX8_SetupLineDrawing(0xFF00FF00u);

    // Vertex normals: one line a vertex, a tenth of the radius 20 long.
    RestartLineBuffers();
    ClearLog();
    DX8_DebugDrawFormWire(&m.lump);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{1000, 500}));
    std::vector<bzV3> v = LastLineVertices(1000);
    ASSERT_EQ(v.size(), 1000u);
    ExpectPoint(v[0], 1000.0f, 0.0f, 5.0f); // the second batch starts at vertex 1000
    ExpectPoint(v[1], 1000.0f, 2.0f, 5.0f);
    EXPECT_EQ(LineColour(), (std::vector<float>{0.0f, 1.0f, 0.0f, 1.0f})); // the colour set

    // Face normals in magenta; a face naming a vertex past the count is left out.
    m.faces[1200].v[2] = 1500;
    RestartLineBuffers();
    ClearLog();
    DX8_DebugDrawFormSolid(&m.lump);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{1000, 499}));
    EXPECT_EQ(LineColour(), (std::vector<float>{1.0f, 0.0f, 1.0f, 1.0f}));
    v = LastLineVertices(1000); // reserved for 500 lines, 499 written
    ASSERT_EQ(v.size(), 1000u);
    // Face 1000 of vertices 1000, 1001 and 1002 on the line y = 0: its centroid is
    // 3003 x 0.33333334; the normal of a face with no area is left as it comes (zero).
    EXPECT_FLOAT_EQ(v[0].x, 3003.0f * 0.33333334f);
    ExpectPoint(v[1], v[0].x, 0.0f, 5.0f * 3.0f * 0.33333334f);

    // A lump without a model, or none, draws nothing.
    bzLump empty{};
    empty.type = BZ_LUMP_TYPE_MODEL;
    ClearLog();
    DX8_DebugDrawFormWire(&empty);
    DX8_DebugDrawFormSolid(&empty);
    DX8_DebugDrawFormWire(nullptr);
    DX8_DebugDrawFormSolid(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

TEST_F(D3d8BatchTest, ModelPointsAreRedInBatchesOfAThousandAndTheRadiusIsACircle)
{
    ViewModel m(1500);
    const bzM34 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&identity, &viewport_);
    RestartLineBuffers();
    ClearLog();
    DrawModelPoints(&m.lump);
    EXPECT_EQ(DrawCounts(D3DPT_POINTLIST), (std::vector<uint32_t>{1000, 500}));
    EXPECT_EQ(LineColour(), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
    std::vector<bzV3> v = LastLineVertices(500);
    ASSERT_EQ(v.size(), 500u);
    ExpectPoint(v[0], 1000.0f, 0.0f, 5.0f); // the second batch starts at vertex 1000
    ExpectPoint(v[499], 1499.0f, 0.0f, 5.0f);

    // The bounding radius 20 about the reference point (4, 5, 6): 65 points from angle 0,
    // (x + sin a r, y + cos a r), a strip of 64 segments.
    RestartLineBuffers();
    ClearLog();
    DrawModelRadii(&m.lump);
    EXPECT_EQ(DrawCounts(D3DPT_LINESTRIP), (std::vector<uint32_t>{64}));
    v = LastLineVertices(65);
    ASSERT_EQ(v.size(), 65u);
    ExpectPoint(v[0], 4.0f, 25.0f, 6.0f);
    EXPECT_NEAR(v[16].x, 24.0f, 1e-4f); // 90 degrees
    EXPECT_NEAR(v[16].y, 5.0f, 1e-4f);
    EXPECT_NEAR(v[64].x, 4.0f, 1e-4f); // 360 degrees: back at the start
    EXPECT_NEAR(v[64].y, 25.0f, 1e-4f);

    // A lump without a model draws nothing.
    bzLump empty{};
    empty.type = BZ_LUMP_TYPE_MODEL;
    ClearLog();
    DrawModelPoints(&empty);
    DrawModelRadii(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

TEST_F(D3d8BatchTest, TheSceneFlagFollowsTheBracketsAndAWorkingDeviceIsUsable)
{
    // The fixture has begun a scene.
    EXPECT_EQ(InSceneFlag(), 1);
    EXPECT_EQ(DeviceIsUsable(), 1);
    DX8_EndScene();
    EXPECT_EQ(InSceneFlag(), 0);
    DX8_BeginScene();
    EXPECT_EQ(InSceneFlag(), 1);
    // A lost device is not usable until it has been reset.
    PD3DRecorderLoseDevice(Device(), 1);
    EXPECT_EQ(DeviceIsUsable(), 0); // lost
    EXPECT_EQ(DeviceIsUsable(), 0); // not reset yet
}

TEST_F(D3d8BatchTest, BoxViewsDrawAxesThroughTheOriginAndTheReferencePointAndCornerMarks)
{
    ViewModel m(3);
    const bzM34 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&identity, &viewport_);

    // Axes: three lines from twice the box's maximum to twice its minimum through the origin,
    // then through the reference point (4, 5, 6), the second set red.
    RestartLineBuffers();
    ClearLog();
    DX8_DebugDrawForm(&m.lump);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{3, 3}));
    EXPECT_FALSE(Calls("SetVertexShaderConstant 13").empty());
    EXPECT_EQ(LineColour(), (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
    const std::vector<bzV3> axes = LastLineVertices(6);
    ASSERT_EQ(axes.size(), 6u);
    ExpectPoint(axes[0], 4.0f + 2.0f, 5.0f, 6.0f);
    ExpectPoint(axes[1], 4.0f - 2.0f, 5.0f, 6.0f);
    ExpectPoint(axes[2], 4.0f, 5.0f + 4.0f, 6.0f);
    ExpectPoint(axes[3], 4.0f, 5.0f - 4.0f, 6.0f);
    ExpectPoint(axes[4], 4.0f, 5.0f, 6.0f + 6.0f);
    ExpectPoint(axes[5], 4.0f, 5.0f, 6.0f - 6.0f);

    // Corner marks of the box under the lump's matrix then the given one: 24 segments, white,
    // the first from the moved minimum 0.3 x the box's size inwards along x.
    m.lump.matrix.row[3] = {{{10.0f, 0.0f, 0.0f}}};
    const bzM34 lifted = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 100, 0}}};
    ClearLog();
    DX8_DebugDrawFormAt(&m.lump, &lifted);
    EXPECT_EQ(DrawCounts(D3DPT_LINELIST), (std::vector<uint32_t>{24}));
    EXPECT_EQ(LineColour(), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    const std::vector<bzV3> marks = LastLineVertices(48);
    ASSERT_EQ(marks.size(), 48u);
    ExpectPoint(marks[0], 9.0f, 98.0f, -3.0f);
    ExpectPoint(marks[1], 9.0f + 0.6f, 98.0f, -3.0f);

    // Marks by the lump's debug word: none without its bits; the model's box with 0x2; the
    // groups not hidden (the first and third) with 0x80; all three with both.
    struct Case
    {
        uint16_t debugWord;
        size_t draws;
    } const cases[] = {{0x0, 0}, {0x2, 1}, {0x80, 2}, {0x82, 3}, {0x7D, 0}};
    for (const Case &c : cases)
    {
        m.lump.debugDraw = c.debugWord;
        ClearLog();
        DX8_DebugDrawFormMark(&m.lump);
        EXPECT_EQ(DrawCounts(D3DPT_LINELIST), std::vector<uint32_t>(c.draws, 24u))
            << "debug word 0x" << std::hex << c.debugWord;
    }
    m.lump.debugDraw = 0x80;
    DX8_DebugDrawFormMark(&m.lump);
    // The last group's box (20, 0, 0) to (21, 1, 1): its first corner mark.
    const std::vector<bzV3> last = LastLineVertices(48);
    ASSERT_EQ(last.size(), 48u);
    ExpectPoint(last[0], 20.0f, 0.0f, 0.0f);
    ExpectPoint(last[1], 20.3f, 0.0f, 0.0f);

    ClearLog();
    DX8_DebugDrawForm(nullptr);
    DX8_DebugDrawFormAt(nullptr, &lifted);
    DX8_DebugDrawFormAt(&m.lump, nullptr);
    DX8_DebugDrawFormMark(nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

// The collision mesh of a lump: its triangles in batches of 250 (750 vertices), each vertex in
// its class colour, under the matrix seen from the camera lump.
TEST_F(D3d8BatchTest, ACollisionMeshIsDrawnByClassInBatchesOf750VerticesFromTheCamera)
{
    std::vector<bzDX8ClassVertex> vertices;
    std::vector<uint16_t> faces;
    for (int i = 0; i < 302; ++i)
        vertices.push_back({float(i), 0.0f, 0.0f, int16_t(i % 13)});
    for (int f = 0; f < 300; ++f)
        for (int k = 0; k < 3; ++k)
            faces.push_back(uint16_t(f + k));
    bzDX8ClassMesh mesh{int32_t(vertices.size()), vertices.data(), 300, faces.data()};
    bzLump lump{};
    lump.object = &mesh;
    bzLump camera{};
    camera.worldMatrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, -5}}};
    const bzM34 matrix = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 0}}};
    DX8_SetWorldMatrix(&matrix, &viewport_);
    ClearLog();
    DX8_SetupMaterialPass(&lump, &matrix, &camera);
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLELIST), (std::vector<uint32_t>{250, 50}));
    // Seen from a camera 5 back: the object 5 ahead of it.
    const bzM34 &world = DX8_CurrentWorldMatrix();
    EXPECT_FLOAT_EQ(world.row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(world.row[3].y, 2.0f);
    EXPECT_FLOAT_EQ(world.row[3].z, 5.0f);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZFUNC), uint32_t(D3DCMP_LESSEQUAL));
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZWRITEENABLE), 1u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_NONE));
    EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHABLENDENABLE), 0u);
    // The last batch: faces 250 to 299; face 250's first vertex is of class 250 % 13 = 3
    // (green), its second of class 4 (cyan); class 12 is drawn white.
    VertexBufferRecord *r = VBPool_Find(0x404);
    ASSERT_NE(r, nullptr);
    const uint32_t first = r->writePosition - 150;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    uint32_t colours[3] = {};
    for (uint32_t i = 0; i < 3; ++i)
        std::memcpy(&colours[i], r->vertices + (first + i) * r->stride + 12, 4);
    uint32_t twelve = 0; // face 257's third vertex is vertex 259, of class 12
    std::memcpy(&twelve, r->vertices + (first + 7 * 3 + 2) * r->stride + 12, 4);
    r->buffer->methods->Unlock(r->buffer);
    EXPECT_EQ(colours[0], 0xFF00FF00u);
    EXPECT_EQ(colours[1], 0xFF00FFFFu);
    EXPECT_EQ(colours[2], 0xFFFF0000u);
    EXPECT_EQ(twelve, 0xFFFFFFFFu);

    // No object, no lump, no matrix: nothing.
    lump.object = nullptr;
    ClearLog();
    DX8_SetupMaterialPass(&lump, &matrix, &camera);
    DX8_SetupMaterialPass(nullptr, &matrix, &camera);
    lump.object = &mesh;
    DX8_SetupMaterialPass(&lump, nullptr, &camera);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
}

// The screen image: four pre-transformed white vertices of 28 bytes as a strip, corners in
// whole pixels with the sub-rectangle's coordinates, blended, with its states.
TEST_F(D3d8BatchTest, AScreenImageIsAStripOfFourWhiteVerticesWithItsStates)
{
    bz_IMGMAP image{};
    image.width = 4;
    image.height = 4;
    image.format = BZ_IMAGE_8888;
    image.flags = BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
    image.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&image), 0);
    const float uv[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    ClearLog();
    DX8_DrawScreenImage(&image, 10.7f, 20.2f, 30.9f, 40.0f, uv);
    EXPECT_EQ(Calls("SetVertexShader").back(), "SetVertexShader 0x144");
    EXPECT_EQ(DrawCounts(D3DPT_TRIANGLESTRIP), (std::vector<uint32_t>{2}));
    VertexBufferRecord *r = VBPool_Find(0x1401);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->stride, 28u);
    const uint32_t first = r->writePosition - 4;
    ASSERT_EQ(r->buffer->methods->Lock(r->buffer, 0, 0, &r->vertices, D3DLOCK_READONLY), 0);
    struct Corner
    {
        float x, y, z, w;
        uint32_t colour;
        float u, v;
    } corners[4];
    for (uint32_t i = 0; i < 4; ++i)
        std::memcpy(&corners[i], r->vertices + (first + i) * r->stride, 28);
    r->buffer->methods->Unlock(r->buffer);
    const float expected[4][4] = {{10, 20, 0.25f, 0.5f},
                                  {10 + 30, 20, 0.75f, 0.5f},
                                  {10, 20 + 40, 0.25f, 1.0f},
                                  {10 + 30, 20 + 40, 0.75f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(corners[i].x, expected[i][0]);
        EXPECT_EQ(corners[i].y, expected[i][1]);
        EXPECT_EQ(corners[i].z, 0.0f);
        EXPECT_EQ(corners[i].w, 1.0f);
        EXPECT_EQ(corners[i].colour, 0xFFFFFFFFu);
        EXPECT_EQ(corners[i].u, expected[i][2]);
        EXPECT_EQ(corners[i].v, expected[i][3]);
    }
    EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_CLIPPING), 1u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_CULLMODE), uint32_t(D3DCULL_CCW));
    EXPECT_EQ(GetCachedRenderState(D3DRS_FOGENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHATESTENABLE), 0u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_SHADEMODE), uint32_t(D3DSHADE_GOURAUD));
    EXPECT_EQ(GetCachedRenderState(D3DRS_SPECULARENABLE), 0u);
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_MAGFILTER], uint32_t(D3DTEXF_LINEAR));
    EXPECT_EQ(bzgDX8State.stages.states[0][D3DTSS_MINFILTER], uint32_t(D3DTEXF_LINEAR));
    EXPECT_EQ(static_cast<void *>(bzgDX8State.stages.textures[0]), image.texture);

    // Without an image, or an image without its texture: nothing.
    bz_IMGMAP bare = image;
    bare.texture = nullptr;
    ClearLog();
    DX8_DrawScreenImage(nullptr, 0, 0, 10, 10, nullptr);
    DX8_DrawScreenImage(&bare, 0, 0, 10, 10, nullptr);
    EXPECT_TRUE(Calls("DrawPrimitive").empty());
    DX8_FreeImgMapTexture(&image);
}
} // namespace
