// Models, lights, stencil shadows, quad blocks, particles, lines and skid ribbons of the
// Direct3D 8 back end drawn on the platform layer's Direct3D 8 device in a 640 x 480 window,
// read back and compared with what the processor works out, and written as pictures.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8Shadow.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "collision/ShapeGeometry.h"
#include "models/Model.h"
#include "models/ModelProcessing.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "render/RenderCommands.h"
#include "render/SkidRibbon.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace d3d8pixels;

struct V3
{
    float x, y, z;
};
V3 Sub(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
float Dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
V3 Cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 Norm(V3 a)
{
    const float l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

bzM34 Multiply(const bzM34 &a, const bzM34 &b)
{
    bzM34 out{};
    for (int r = 0; r < 4; ++r)
    {
        const bzV3 &ar = a.row[r];
        const float in[3] = {ar.x, ar.y, ar.z};
        float o[3];
        for (int c = 0; c < 3; ++c)
        {
            o[c] = in[0] * (&b.row[0].x)[c] + in[1] * (&b.row[1].x)[c] + in[2] * (&b.row[2].x)[c];
            if (r == 3)
                o[c] += (&b.row[3].x)[c];
        }
        out.row[r] = {o[0], o[1], o[2]};
    }
    return out;
}

bzM34 Translation(float x, float y, float z)
{
    return {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {x, y, z}}};
}

// The camera at eye looking at target, y up (x right, z forward).
bzM34 LookAt(V3 eye, V3 target)
{
    const V3 f = Norm(Sub(target, eye));
    const V3 r = Norm(Cross({0, 1, 0}, f));
    const V3 u = Cross(f, r);
    return {{{r.x, u.x, f.x},
             {r.y, u.y, f.y},
             {r.z, u.z, f.z},
             {-Dot(eye, r), -Dot(eye, u), -Dot(eye, f)}}};
}

// One material entry drawn as a triangle list from a part of position, normal and one
// coordinate pair (format 0x1084, 32 bytes).
struct Mesh
{
    bzModel model{};
    bzModelPart part{};
    bzMaterialEntry entry{};
    std::vector<bzV3> positions, normals;
    std::vector<float> uvs;
    std::vector<uint16_t> indices;

    void Quad(V3 a, V3 b, V3 c, V3 d, V3 n)
    {
        const uint16_t base = uint16_t(positions.size());
        for (V3 p : {a, b, c, d})
        {
            positions.push_back({p.x, p.y, p.z});
            normals.push_back({n.x, n.y, n.z});
        }
        const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
        uvs.insert(uvs.end(), uv, uv + 8);
        // a b c d clockwise seen from outside.
        for (uint16_t i : {0, 1, 2, 0, 2, 3})
            indices.push_back(uint16_t(base + i));
    }
    void Build()
    {
        model.part = &part;
        model.index = -1;
        part.model = &model;
        part.vertexCount = int32_t(positions.size());
        part.vertexFormat = 0x1084;
        part.vertexStride = 32;
        part.positions[0] = positions.data();
        part.normals[0] = normals.data();
        part.uvs[0] = uvs.data();
        part.entries = &entry;
        part.entryCount = 1;
        entry.part = &part;
        entry.vertexStride = 32;
        entry.vertexFormat = 0x1084;
        entry.listIndices = indices.data();
        entry.listIndexCount = uint32_t(indices.size());
        entry.listVertexSpan = uint32_t(positions.size());
        part.faceCount = int32_t(indices.size() / 3);
        ASSERT_EQ(DX8_RebuildModelIndices(&model), 0);
    }
    ~Mesh() { DX8_FreeModelBuffers(&model); }
};

// A cube of half size h about c, faces wound clockwise from outside.
void AddCube(Mesh &m, V3 c, float h)
{
    auto P = [&](float x, float y, float z) { return V3{c.x + x * h, c.y + y * h, c.z + z * h}; };
    m.Quad(P(-1, 1, -1), P(-1, 1, 1), P(1, 1, 1), P(1, 1, -1), {0, 1, 0});      // top
    m.Quad(P(-1, -1, 1), P(-1, -1, -1), P(1, -1, -1), P(1, -1, 1), {0, -1, 0}); // bottom
    m.Quad(P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1), P(1, -1, -1), {0, 0, -1}); // front
    m.Quad(P(1, -1, 1), P(1, 1, 1), P(-1, 1, 1), P(-1, -1, 1), {0, 0, 1});      // back
    m.Quad(P(-1, -1, 1), P(-1, 1, 1), P(-1, 1, -1), P(-1, -1, -1), {-1, 0, 0}); // left
    m.Quad(P(1, -1, -1), P(1, 1, -1), P(1, 1, 1), P(1, -1, 1), {1, 0, 0});      // right
}

// The shadow records of a mesh of separate flat faces: for every edge whose other side lies on
// another face, the seam quad (b, a, a') (b, a', b') on the first of the two triangles.
std::vector<bzShadowFace> SeamFaces(const Mesh &m, int32_t *seamTriangles)
{
    const size_t faces = m.indices.size() / 3;
    std::vector<bzShadowFace> out(faces);
    auto same = [&](uint16_t i, uint16_t j)
    {
        const bzV3 &a = m.positions[i], &b = m.positions[j];
        return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f &&
               std::fabs(a.z - b.z) < 1e-5f;
    };
    *seamTriangles = 0;
    for (size_t f = 0; f < faces; ++f)
    {
        std::memset(&out[f], 0, sizeof out[f]);
        for (int e = 0; e < 3; ++e)
        {
            const uint16_t a = m.indices[f * 3 + e], b = m.indices[f * 3 + (e + 1) % 3];
            for (size_t g = 0; g < f; ++g)
                for (int k = 0; k < 3; ++k)
                {
                    const uint16_t a2 = m.indices[g * 3 + (k + 1) % 3], b2 = m.indices[g * 3 + k];
                    if (same(a, a2) && same(b, b2) && (a != a2 || b != b2))
                    {
                        const uint32_t seam[6] = {b, a, a2, b, a2, b2};
                        std::memcpy(out[f].seams[e], seam, sizeof seam);
                        out[f].seamFlags[e] = 1;
                        *seamTriangles += 2;
                    }
                }
        }
    }
    return out;
}

class D3d8Draw3DTest : public D3d8PixelTest
{
protected:
    void SetUp() override
    {
        D3d8PixelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        bzgRenderDebug.multitextureLevel = 3;
        bzgRenderDebug.noTriList = 0;
        bzgRenderDebug.noTriStrip = 0;
        viewport_.width = kW;
        viewport_.height = kH;
        const float fov = 60.0f * 3.14159265f / 180.0f;
        const float ys = 1.0f / std::tan(fov * 0.5f), xs = ys * float(kH) / float(kW);
        const float zn = 0.5f, zf = 200.0f;
        viewport_.projection = {{{xs, 0, 0, 0},
                                 {0, ys, 0, 0},
                                 {0, 0, zf / (zf - zn), 1},
                                 {0, 0, -zn * zf / (zf - zn), 0}}};
        view_ = LookAt({0, 6, -10}, {1, 0, 0});
        DX8_SetFrameShaderConstants();
        DX8_DisableLights();
        DX8_SetAmbientLight(0x202020);
        bzgDX8State.key = {};
    }
    void TearDown() override
    {
        DX8_EndScene();
        D3d8PixelTest::TearDown();
    }

    // Screen position of a world point.
    std::pair<int, int> Project(V3 p) const
    {
        const bzM34 &v = view_;
        const float c[3] = {p.x * v.row[0].x + p.y * v.row[1].x + p.z * v.row[2].x + v.row[3].x,
                            p.x * v.row[0].y + p.y * v.row[1].y + p.z * v.row[2].y + v.row[3].y,
                            p.x * v.row[0].z + p.y * v.row[1].z + p.z * v.row[2].z + v.row[3].z};
        const bzM44 &m = viewport_.projection;
        const float x = c[0] * m.row[0].x, y = c[1] * m.row[1].y, w = c[2];
        return {int(std::lround((x / w * 0.5f + 0.5f) * kW - 0.5f)),
                int(std::lround((0.5f - y / w * 0.5f) * kH - 0.5f))};
    }
    uint32_t AtWorld(V3 p) const
    {
        auto [x, y] = Project(p);
        return At(x, y);
    }

    // A directional light shining along d (world), set through the slot.
    void DirectionalLight(V3 d, uint32_t colour)
    {
        light_.type = BZ_LUMP_TYPE_DIRLIGHT;
        light_.parameter1 = colour;
        light_.range = 100.0f;
        light_.constantAttenuation = 1.0f;
        lightLump_.type = BZ_LUMP_TYPE_DIRLIGHT;
        lightLump_.flags = 1;
        lightLump_.object = &light_;
        const V3 n = Norm(d);
        bzM34 world = {{{1, 0, 0}, {0, 1, 0}, {n.x, n.y, n.z}, {0, 0, 0}}};
        const bzM34 camera = Multiply(world, view_);
        ASSERT_EQ(DX8_SetLight(0, &lightLump_, &camera), 0);
    }

    void DrawMesh(Mesh &mesh, bzMaterial *material, const bzM34 &objectWorld)
    {
        const bzM34 m = Multiply(objectWorld, view_);
        DX8_SetWorldMatrix(&m, &viewport_);
        DX8_SetDepthTest(material);
        SetCachedRenderState(D3DRS_ZWRITEENABLE, 1);
        DX8_DrawMaterialGroup(&mesh.entry, material, &m, nullptr, 1);
    }

    bzViewport viewport_{};
    bzM34 view_{};
    bzLight light_{};
    bzLump lightLump_{};
};

// A lit material of one layer (image or none), colour white.
struct LitMaterial
{
    bzMaterial m{};
    bzMaterialLayer layer{};
    LitMaterial(bz_IMGMAP *image, uint32_t flags = 0x8)
    {
        m.flags = flags;
        m.red = m.green = m.blue = 1.0f;
        m.layers = &layer;
        m.layerCount = 1;
        layer.image = image;
        layer.alpha = 1.0f;
        layer.flags = 0x20;
        layer.addressU = layer.addressV = 1;
        DX8_SetupMaterial(&m, 0x8E | 0x20);
    }
    ~LitMaterial() { DX8_ReleaseMaterialBlock(&m); }
};

TEST_F(D3d8Draw3DTest, ALitTexturedCubeMatchesTheLightingWorkedOutOnTheProcessor)
{
    TestImage texture(8, 8, BZ_IMAGE_8888, [](int, int) { return 0xFFC08040u; });
    LitMaterial material(&texture.image);
    Mesh cube;
    AddCube(cube, {0, 0, 0}, 1.0f);
    cube.Build();
    const V3 d = Norm({0.3f, -1.0f, 0.6f});
    DirectionalLight(d, 0xB0B0B0);
    // Turned so that three faces show.
    const float a = 0.5f;
    bzM34 turn = {
        {{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}, {1, 1, 0}}};
    DrawMesh(cube, &material.m, turn);
    Flush("d3d8_lit_cube");

    // Each visible face: texel x (ambient + light x max(0, n . -d)), clamped to 1.
    const float ambient = float(0x20) / 255.0f, lightLevel = float(0xB0) / 255.0f;
    struct Face
    {
        V3 normal, centre;
    } faces[] = {{{0, 1, 0}, {0, 1, 0}}, {{0, 0, -1}, {0, 0, -1}}, {{1, 0, 0}, {1, 0, 0}}};
    int checked = 0;
    for (const Face &f : faces)
    {
        // The face's normal and centre turned into the world.
        const V3 n = {
            f.normal.x * turn.row[0].x + f.normal.y * turn.row[1].x + f.normal.z * turn.row[2].x,
            f.normal.x * turn.row[0].y + f.normal.y * turn.row[1].y + f.normal.z * turn.row[2].y,
            f.normal.x * turn.row[0].z + f.normal.y * turn.row[1].z + f.normal.z * turn.row[2].z};
        const V3 c = {f.centre.x * turn.row[0].x + f.centre.y * turn.row[1].x +
                          f.centre.z * turn.row[2].x + 1,
                      f.centre.x * turn.row[0].y + f.centre.y * turn.row[1].y +
                          f.centre.z * turn.row[2].y + 1,
                      f.centre.x * turn.row[0].z + f.centre.y * turn.row[1].z +
                          f.centre.z * turn.row[2].z};
        const float lit = std::min(1.0f, ambient + lightLevel * std::max(0.0f, -Dot(n, d)));
        const uint32_t want = uint32_t(std::lround(0xC0 * lit)) << 16 |
                              uint32_t(std::lround(0x80 * lit)) << 8 |
                              uint32_t(std::lround(0x40 * lit));
        auto [x, y] = Project(c);
        ExpectNear(x, y, want, 3);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST_F(D3d8Draw3DTest, ACubesShadowHalvesExactlyItsRegionOnceWhateverTheVolumes)
{
    LitMaterial white(nullptr);
    Mesh ground;
    ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
    ground.Build();
    Mesh cube;
    AddCube(cube, {0, 2, 0}, 1.0f);
    cube.Build();
    int32_t seams = 0;
    std::vector<bzShadowFace> records = SeamFaces(cube, &seams);
    EXPECT_EQ(seams, 24); // two triangles for each of the twelve edges
    DX8_SetShadowVolumeData(&cube.model, records.data(), seams);
    EXPECT_EQ(DX8_ShadowTriangles(&cube.part), 24u);

    // Light along (1, -1, 0): the box from y 1 to 3 throws x 0 to 4, z -1 to 1 on the ground.
    DirectionalLight({1, -1, 0}, 0x808080);
    const bzM34 identity = Translation(0, 0, 0);
    DrawMesh(ground, &white.m, identity);
    DrawMesh(cube, &white.m, identity);

    bzLumpShadow shadow{&cube.model, 20.0f};
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_STENCIL_SHADOW;
    lump.object = &shadow;
    lump.worldMatrix = Multiply(identity, view_);
    DX8_SetWorldMatrix(&lump.worldMatrix, &viewport_);
    // Two volumes over the same region: the count is 2 there, still darkened once.
    DX8_DrawShadowVolume(&lump, nullptr);
    DX8_DrawShadowVolume(&lump, nullptr);
    DX8_DrawShadowOverlay(0, 0, kW, kH);
    Flush("d3d8_stencil_shadow");

    // Lit ground: ambient 0x20 + light 0x80 x cos 45 degrees.
    const int lit =
        int(std::lround(255.0f * (float(0x20) / 255.0f + float(0x80) / 255.0f * std::sqrt(0.5f))));
    const int dark = int(std::lround(lit * 128.0f / 255.0f));
    const V3 inside[] = {{2.5f, 0, 0}, {3.5f, 0, -0.5f}, {1.5f, 0, -0.8f}};
    const V3 outside[] = {{2.5f, 0, -2}, {-3, 0, 0}, {5, 0, 0}, {2.5f, 0, -1.4f}};
    for (V3 p : inside)
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, uint32_t(dark) * 0x010101u, 3);
    }
    for (V3 p : outside)
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, uint32_t(lit) * 0x010101u, 3);
    }
    // The count was cleared where the overlay drew: a second overlay changes nothing.
    const std::vector<uint32_t> before = frame_;
    DX8_DrawShadowOverlay(0, 0, kW, kH);
    Flush();
    EXPECT_EQ(frame_, before);
}

TEST_F(D3d8Draw3DTest, AShortExtrusionDrawsNoShadow)
{
    LitMaterial white(nullptr);
    Mesh ground;
    ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
    ground.Build();
    Mesh cube;
    AddCube(cube, {0, 2, 0}, 1.0f);
    cube.Build();
    int32_t seams = 0;
    std::vector<bzShadowFace> records = SeamFaces(cube, &seams);
    DX8_SetShadowVolumeData(&cube.model, records.data(), seams);
    DirectionalLight({1, -1, 0}, 0x808080);
    const bzM34 identity = Translation(0, 0, 0);
    DrawMesh(ground, &white.m, identity);
    bzLumpShadow shadow{&cube.model, 0.0005f};
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_STENCIL_SHADOW;
    lump.object = &shadow;
    lump.worldMatrix = Multiply(identity, view_);
    DX8_DrawShadowVolume(&lump, nullptr);
    DX8_DrawShadowOverlay(0, 0, kW, kH);
    Flush("d3d8_short_extrusion");
    const int lit =
        int(std::lround(255.0f * (float(0x20) / 255.0f + float(0x80) / 255.0f * std::sqrt(0.5f))));
    auto [x, y] = Project({2.5f, 0, 0});
    ExpectNear(x, y, uint32_t(lit) * 0x010101u, 3);
}

TEST_F(D3d8Draw3DTest, QuadBlocksFaceTheCameraInTheirColourAndAtlasCell)
{
    // A 2 x 2 atlas: cell 0 red, 1 green, 2 blue, 3 white.
    TestImage atlas(16, 16, BZ_IMAGE_8888,
                    [](int x, int y)
                    {
                        const int cell = (x >= 8) + 2 * (y >= 8);
                        const uint32_t c[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
                        return c[cell];
                    });
    std::vector<bzQuad> quads(130);
    for (size_t i = 0; i < quads.size(); ++i)
    {
        const float x = -6.0f + float(i % 13), z = -2.0f + float(i / 13) * 0.8f;
        quads[i] = {{x, 0.5f, z}, BZ_QUAD_VISIBLE, 0.6f, 0.6f, 0xFFFFFFFFu, uint32_t(i % 4)};
    }
    quads[0].flags = 0; // hidden
    bzQuadBlockArray array{};
    array.quads = quads.data();
    array.count = uint32_t(quads.size());
    array.image = &atlas.image;
    array.columns = 2;
    array.rows = 2;
    array.lift = 0.0f;
    array.blend = 0;
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_QUADBLOCKARRAY;
    lump.object = &array;
    lump.worldMatrix = view_;
    DX8_DrawQuadBlockArray(&viewport_, &lump);
    Flush("d3d8_quad_blocks");
    auto centre = [&](size_t i) { return Project({quads[i].centre.x, 0.5f, quads[i].centre.z}); };
    const uint32_t want[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (size_t i : {1u, 2u, 3u, 4u, 129u})
    {
        auto [x, y] = centre(i);
        ExpectNear(x, y, want[i % 4], 8);
    }
    // The hidden quad draws nothing.
    auto [hx, hy] = centre(0);
    ExpectNear(hx, hy, 0x000000, 0);
}

TEST_F(D3d8Draw3DTest, StreaksAndSquaresOfAnEmitter)
{
    std::vector<bzParticle> particles(3);
    for (size_t i = 0; i < particles.size(); ++i)
    {
        bzParticle &p = particles[i];
        std::memset(&p, 0, sizeof p);
        p.position = {-3.0f + 3.0f * float(i), 1.0f, 0.0f};
        p.velocity = {0.0f, i == 1 ? 0.0f : 2.0f, 0.0f};
        p.startColour = i == 2 ? 0xFF00FF00u : 0xFFFF8000u;
        p.age = 0.5f;
        p.next = i + 1 < particles.size() ? &particles[i + 1] : nullptr;
    }
    bzParticleSystem system{};
    system.layers[0].head = particles.data();
    system.layers[0].count = 3;
    system.layers[0].mode = 0;
    system.renderFactors[0] = 1.0f; // base length
    system.renderFactors[1] = 0.4f; // width
    system.renderFactors[2] = 0.25f;
    system.startSize = system.endSize = 1.0f;
    const bzM34 m = view_;
    DX8_SetWorldMatrix(&m, &viewport_);
    bzLump emitter{};
    emitter.type = BZ_LUMP_TYPE_PARTICLE_EMITTER;
    emitter.object = &system;
    DX8_PrepareSprites(&emitter, nullptr);
    EXPECT_EQ(system.layers[0].count, 0);
    Flush("d3d8_streaks");
    // The head of each streak in its colour (alpha 255 blended over black).
    ExpectNear(Project({-3.0f, 1.0f, 0.0f}).first, Project({-3.0f, 0.95f, 0.0f}).second, 0xFF8000,
               40);
    // Squares of the same particles, a little to the right.
    DX8_ClearScreen(0, 0);
    system.layers[0].count = 3;
    DX8_DrawSprites(&emitter, nullptr);
    EXPECT_EQ(system.layers[0].count, 3);
    Flush("d3d8_square_particles");
    auto [x, y] = Project({3.0f, 1.0f, 0.0f});
    ExpectNear(x, y, 0x00FF00, 8);
}

TEST_F(D3d8Draw3DTest, LinesSkidRibbonsScreenImagesAndClassColours)
{
    const bzM34 m = view_;
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_SetupLineDrawing(0xFFFF00FFu);
    // Three points: one segment; the third point draws nothing.
    float points[3][11] = {};
    points[0][0] = -4;
    points[1][0] = 4;
    points[2][0] = 4;
    points[2][1] = 4;
    EXPECT_EQ(DX8_DrawPolyline(points, 3), 0);

    // A skid ribbon quad on the ground, white, no image.
    bzRibbonVertex ribbon[6] = {
        {{-1, 0, 2}, 0xFFFFFFFFu, 0},        {{1, 0, 3}, 0xFFFFFFFFu, 0xFFFF00},
        {{-1, 0, 3}, 0xFFFFFFFFu, 0x00FF00}, {{-1, 0, 2}, 0xFFFFFFFFu, 0},
        {{1, 0, 2}, 0xFFFFFFFFu, 0xFF0000},  {{1, 0, 3}, 0xFFFFFFFFu, 0xFFFF00}};
    DX8_DrawSkidRibbon(ribbon, 6, nullptr, 0);

    // Class colours: class 12 white, class 5 red.
    const bzDX8ClassVertex vertices[6] = {{-4, 0, -3, 12}, {-4, 2, -3, 12}, {-2, 2, -3, 12},
                                          {2, 0, -3, 5},   {2, 2, -3, 5},   {4, 2, -3, 5}};
    const uint16_t faces[6] = {0, 1, 2, 3, 4, 5};
    DrawClassMesh(vertices, 6, faces, 2);

    TestImage picture(4, 4, BZ_IMAGE_8888, [](int, int) { return 0xFF2080C0u; });
    const float uv[4] = {0, 0, 1, 1};
    DrawImgMapScreenRect(20, 400, 40, 40, &picture.image, uv);
    Flush("d3d8_lines_ribbon_classes");

    // The one-pixel line within a row of where the processor puts it.
    auto [lx, ly] = Project({0, 0, 0});
    bool line = false;
    for (int dy = -1; dy <= 1; ++dy)
        line = line || At(lx, ly + dy) == 0xFF00FF;
    EXPECT_TRUE(line) << "no line at (" << lx << ", " << ly << ")";
    // The third point of the odd line drew nothing.
    auto [tx, ty] = Project({4, 2, 0});
    ExpectNear(tx, ty, 0x000000, 0);
    auto [rx, ry] = Project({0, 0, 2.5f});
    // Added by alpha over black: white.
    ExpectNear(rx, ry, 0xFFFFFF, 8);
    auto [wx, wy] = Project({-3.6f, 1.4f, -3});
    ExpectNear(wx, wy, 0xFFFFFF, 8);
    auto [cx, cy] = Project({2.4f, 1.4f, -3});
    ExpectNear(cx, cy, 0xFF0000, 8);
    ExpectNear(40, 420, 0x2080C0, 4);
    EXPECT_EQ(DX8_ClassColour(12), 0xFFFFFFFFu);
    EXPECT_EQ(DX8_ClassColour(8), 0xFFFFFFFFu);
    EXPECT_EQ(DX8_ClassColour(1), 0xFF000000u);
}
} // namespace

namespace
{
// A material of up to three layers for the fast-path pictures.
struct LayeredMaterial
{
    bzMaterial m{};
    bzMaterialLayer layers[3]{};
    LayeredMaterial(int count, bz_IMGMAP *image1, bz_IMGMAP *image2)
    {
        m.red = 0.5f;
        m.green = 0.25f;
        m.blue = 0.75f;
        m.layers = layers;
        m.layerCount = uint8_t(count);
        for (bzMaterialLayer &l : layers)
        {
            l.alpha = 1.0f;
            l.addressU = l.addressV = 1;
        }
        layers[1].image = image1;
        layers[2].image = image2;
    }
    ~LayeredMaterial() { DX8_ReleaseMaterialBlock(&m); }
};

TEST_F(D3d8Draw3DTest, EachFastPathDrawsWhatItsLayersDrawOneAPass)
{
    TestImage first(4, 4, BZ_IMAGE_8888, [](int, int) { return 0xFF406080u; });
    TestImage second(4, 4, BZ_IMAGE_8888, [](int, int) { return 0xFF302010u; });
    Mesh wall;
    wall.Quad({-3, -2, 2}, {-3, 2, 2}, {3, 2, 2}, {3, -2, 2}, {0, 0, -1});
    wall.Build();
    view_ = LookAt({0, 0, -6}, {0, 0, 0});
    struct Recipe
    {
        const char *name;
        int layers;
        uint8_t kind1;
        float alpha1;
        uint8_t kind2;
        float alpha2;
        bzDX8FastPath want;
    } recipes[] = {
        {"factor blend", 2, 0, 0.4f, 0, 1.0f, BZ_DX8_FAST_FACTOR_BLEND},
        {"diffuse add", 2, 1, 1.0f, 0, 1.0f, BZ_DX8_FAST_DIFFUSE_ADD_SUB},
        {"diffuse subtract", 2, 3, 1.0f, 0, 1.0f, BZ_DX8_FAST_DIFFUSE_ADD_SUB},
        {"factor op", 2, 1, 0.5f, 0, 1.0f, BZ_DX8_FAST_FACTOR_OP},
        {"multiply add third", 3, 1, 0.5f, 1, 0.6f, BZ_DX8_FAST_MULTIPLY_ADD_THIRD},
        {"subtract third", 3, 1, 0.5f, 3, 0.6f, BZ_DX8_FAST_SUBTRACT_THIRD},
    };
    const bzM34 identity = Translation(0, 0, 0);
    int i = 0;
    for (const Recipe &r : recipes)
    {
        SCOPED_TRACE(r.name);
        LayeredMaterial material(r.layers, &first.image, &second.image);
        material.layers[1].blendKind = r.kind1;
        material.layers[1].alpha = r.alpha1;
        material.layers[2].blendKind = r.kind2;
        material.layers[2].alpha = r.alpha2;
        uint32_t seen[2] = {};
        for (int level : {3, 0})
        {
            bzgRenderDebug.multitextureLevel = level;
            DX8_SetupMaterial(&material.m, 0x8E | 0x20);
            EXPECT_EQ(DX8_MaterialBlock(&material.m)->fastPath, level ? r.want : BZ_DX8_FAST_NONE);
            DX8_ClearScreen(0, 0);
            DrawMesh(wall, &material.m, identity);
            char name[64];
            std::snprintf(name, sizeof name, "d3d8_fast_path_%d_%s", i, level ? "one" : "layers");
            Flush(name);
            seen[level ? 0 : 1] = At(kW / 2, kH / 2);
        }
        // Within 3 levels a channel: the two ways round their products differently.
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int(seen[0] >> shift & 255), int(seen[1] >> shift & 255), 3)
                << std::hex << seen[0] << " against " << seen[1];
        ++i;
    }
}
} // namespace

namespace
{
TEST_F(D3d8Draw3DTest, ASkinnedLumpDrawsItsPoseAndLeavesTheModelInItsBindPose)
{
    Mesh square;
    square.Quad({-1, -1, 2}, {-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {0, 0, -1});
    square.Build();
    // Two bones: the left corners on bone 0, the right ones on bone 1.
    bzSkeletonBone bones[2] = {{-1, 1, -1, -1, {}}, {0, -1, -1, -1, {}}};
    bzBox boxes[2] = {};
    bzBonePose bindPose[2] = {{{{0, 0, 0, 1}}, {0, 0, 0}, 0}, {{{0, 0, 0, 1}}, {0, 0, 0}, 0}};
    bzV3 offsets[2] = {};
    int16_t influenceBones[4] = {0, 0, 1, 1};
    float weights[4] = {1, 1, 1, 1};
    bzSkinInfluences influences[4] = {{1, {}, 0}, {1, {}, 1}, {1, {}, 2}, {1, {}, 3}};
    std::vector<bzV3> bind = square.positions;
    bzSkeleton skeleton{};
    skeleton.boneCount = 2;
    skeleton.nameTable = -1;
    skeleton.bones = bones;
    skeleton.boneBoxes = boxes;
    skeleton.bindPose = bindPose;
    skeleton.boneOffsets = offsets;
    skeleton.influenceBones = influenceBones;
    skeleton.influenceWeights = weights;
    skeleton.vertexInfluences = influences;
    skeleton.influenceCount = 4;
    skeleton.skinnedPositionsDefault = bind.data();
    square.part.positions[0] = bind.data();
    square.part.skeleton = &skeleton;
    square.model.flags = BZ_MODEL_SKINNED;
    square.model.refCount = 1; // the test's own: the instance's reference goes with it
    bzSkinInstance *instance = bz_CreateSkinInstance(&square.model);
    ASSERT_NE(instance, nullptr);
    bzLump lump{};
    lump.type = BZ_LUMP_TYPE_SKINNED_MODEL;
    lump.object = instance;
    instance->poses[0] = {{{0, 0, 0, 1}}, {0, 0, 0}, 0};
    instance->poses[1] = {{{0, 0, 0, 1}}, {1, 0, 0}, 0};
    instance->frame = -1;
    instance->flags |= BZ_SKIN_NEEDS_UPDATE;

    LitMaterial white(nullptr, 0);
    view_ = LookAt({0, 0, -6}, {0, 0, 0});
    const bzM34 m = view_;
    DX8_SetWorldMatrix(&m, &viewport_);
    DX8_SetDepthTest(&white.m);
    DX8_DrawMaterialGroup(&square.entry, &white.m, &m, &lump, 1);
    Flush("d3d8_skinned_posed");
    // The right corners moved 1 to the right; the left ones stayed.
    auto [rx, ry] = Project({1.6f, 0.0f, 2.0f});
    ExpectNear(rx, ry, 0xFFFFFF, 2);
    auto [lx, ly] = Project({-0.8f, 0.0f, 2.0f});
    ExpectNear(lx, ly, 0xFFFFFF, 2);
    auto [ox, oy] = Project({-1.3f, 0.0f, 2.0f});
    ExpectNear(ox, oy, 0x000000, 0);
    // The part keeps its bind positions; without the lump the bind pose is drawn.
    EXPECT_EQ(square.part.positions[0], bind.data());
    EXPECT_EQ(bind[3].x, 1.0f);
    DX8_ClearScreen(0, 0);
    DX8_DrawMaterialGroup(&square.entry, &white.m, &m, nullptr, 1);
    Flush();
    ExpectNear(rx, ry, 0x000000, 0);
    ExpectNear(lx, ly, 0xFFFFFF, 2);
    bz_FreeSkinInstance(instance);
    square.part.skeleton = nullptr;
}
} // namespace

namespace
{
TEST_F(D3d8Draw3DTest, BoneConstantsSkinOnTheDeviceUpTo31BonesAndTheProcessorPastThem)
{
    for (int16_t boneCount : {int16_t(2), int16_t(32)})
    {
        SCOPED_TRACE(boneCount);
        Mesh square;
        square.Quad({-1, -1, 2}, {-1, 1, 2}, {1, 1, 2}, {1, -1, 2}, {0, 0, -1});
        // One bone index a vertex in the buffer: bone byte 2b (bone 0 left, bone 1 right).
        uint8_t boneBytes[4] = {0, 0, 2, 2};
        square.part.boneIndices[0] = boneBytes;
        square.Build();
        square.part.vertexFormat = 0x1094;
        square.part.vertexStride = VertexFormatSize(0x1094);
        square.entry.vertexStride = square.part.vertexStride;
        ASSERT_EQ(DX8_RebuildModelIndices(&square.model), 0);

        std::vector<bzSkeletonBone> bones(size_t(boneCount), bzSkeletonBone{0, -1, -1, -1, {}});
        bones[0].parent = -1;
        bones[0].firstChild = 1;
        for (int b = 1; b + 1 < boneCount; ++b)
            bones[size_t(b)].nextSibling = int8_t(b + 1);
        std::vector<bzBox> boxes(static_cast<size_t>(boneCount), bzBox{});
        std::vector<bzBonePose> bindPose(size_t(boneCount),
                                         bzBonePose{{{0, 0, 0, 1}}, {0, 0, 0}, 0});
        std::vector<bzV3> offsets(static_cast<size_t>(boneCount), bzV3{});
        int16_t influenceBones[4] = {0, 0, 1, 1};
        float weights[4] = {1, 1, 1, 1};
        bzSkinInfluences influences[4] = {{1, {}, 0}, {1, {}, 1}, {1, {}, 2}, {1, {}, 3}};
        std::vector<bzV3> bind = square.positions;
        bzSkeleton skeleton{};
        skeleton.boneCount = boneCount;
        skeleton.nameTable = -1;
        skeleton.bones = bones.data();
        skeleton.boneBoxes = boxes.data();
        skeleton.bindPose = bindPose.data();
        skeleton.boneOffsets = offsets.data();
        skeleton.influenceBones = influenceBones;
        skeleton.influenceWeights = weights;
        skeleton.vertexInfluences = influences;
        skeleton.influenceCount = 4;
        skeleton.skinnedPositionsDefault = bind.data();
        square.part.positions[0] = bind.data();
        square.part.skeleton = &skeleton;
        square.model.flags = BZ_MODEL_SKINNED;
        square.model.refCount = 1;
        bzSkinInstance *instance = bz_CreateSkinInstance(&square.model);
        ASSERT_NE(instance, nullptr);
        bzLump lump{};
        lump.type = BZ_LUMP_TYPE_SKINNED_MODEL;
        lump.object = instance;
        for (int b = 0; b < boneCount; ++b)
            instance->poses[b] = {{{0, 0, 0, 1}}, {0, 0, 0}, 0};
        instance->poses[1] = {{{0, 0, 0, 1}}, {1, 0, 0}, 0};
        instance->frame = -1;
        instance->flags |= BZ_SKIN_NEEDS_UPDATE;

        LitMaterial white(nullptr, 0);
        view_ = LookAt({0, 0, -6}, {0, 0, 0});
        const bzM34 m = view_;
        DX8_ClearScreen(0, 0);
        DX8_SetWorldMatrix(&m, &viewport_);
        DX8_SetDepthTest(&white.m);
        EXPECT_EQ(SetupBoneConstants(&lump, &square.part), boneCount <= 31 ? 1 : 0);
        DX8_DrawMaterialGroup(&square.entry, &white.m, &m, &lump, 1);
        EXPECT_EQ((bzgDX8State.key.flags[1] & 2) != 0, boneCount <= 31);
        Flush(boneCount <= 31 ? "d3d8_skinned_on_device" : "d3d8_skinned_on_processor");
        auto [rx, ry] = Project({1.6f, 0.0f, 2.0f});
        ExpectNear(rx, ry, 0xFFFFFF, 2);
        auto [lx, ly] = Project({-0.8f, 0.0f, 2.0f});
        ExpectNear(lx, ly, 0xFFFFFF, 2);
        auto [ox, oy] = Project({-1.3f, 0.0f, 2.0f});
        ExpectNear(ox, oy, 0x000000, 0);
        if (boneCount <= 31)
        {
            // Bone 1's translation in c37.
            float c[4];
            std::memcpy(c, bzgDX8State.constants[37], sizeof c);
            EXPECT_EQ(c[0], 1.0f);
        }
        bzgDX8State.key.flags[1] &= uint8_t(~2u);
        bz_FreeSkinInstance(instance);
        square.part.skeleton = nullptr;
        square.part.boneIndices[0] = nullptr;
    }
}
} // namespace

namespace
{
TEST_F(D3d8Draw3DTest, TheClassLegendShowsEntriesOneToEightBesideTheViewport)
{
    viewport_.x = 100;
    viewport_.y = 50;
    DX8_DrawMaterialLabel(&viewport_);
    DX8_DrawMaterialLabel(nullptr);
    Flush("d3d8_class_legend");
    // Swatch c at (108, 58 + 16 (c - 1)), 12 pixels square.
    for (int32_t c = 1; c <= 8; ++c)
        ExpectNear(114, 64 + 16 * (c - 1), DX8_ClassColour(c) & 0xFFFFFF, 2);
    // The white box round them.
    ExpectNear(104, 100, 0xFFFFFF, 2);
}
} // namespace

namespace
{
// A form's edges under a matrix of their own: drawn where the matrix puts them, with the
// viewport's projection, and the world matrix set before is back afterwards.
TEST_F(D3d8Draw3DTest, AFormDrawnAtAMatrixLandsWhereTheMatrixPutsItAndTheWorldIsKept)
{
    bzForm *form = bz_Form_Alloc(nullptr, 0);
    ASSERT_NE(form, nullptr);
    bzShape *box = bz_Shape_Create(form, BZ_SHAPE_ALIGNED_CUBOID, 0, 0, 0);
    *bz_Shape_Bounds(box) = {{{{-0.5f, -0.5f, -0.5f}}}, {{{0.5f, 0.5f, 0.5f}}}};
    FormAppendShape(form, box);
    ASSERT_EQ(bz_Form_CalcBounds(form, 1), 0);

    DX8_SetWorldMatrix(&view_, &viewport_);
    uint32_t worldConstants[4][4];
    std::memcpy(worldConstants, bzgDX8State.constants[4], sizeof worldConstants);
    DX8_SetupLineDrawing(0xFFFFFF00u);
    const bzM34 moved = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {3, 1, 0}}};
    const bzM34 m = Multiply(moved, view_);
    DX8_DebugDrawFormAt(form, &m);
    DX8_DebugDrawFormAt(nullptr, &m);
    DX8_DebugDrawFormAt(form, nullptr);
    EXPECT_EQ(std::memcmp(worldConstants, bzgDX8State.constants[4], sizeof worldConstants), 0);
    EXPECT_EQ(std::memcmp(&DX8_CurrentWorldMatrix(), &view_, sizeof view_), 0);
    Flush("d3d8_form_at_matrix");

    // A yellow pixel within one of where the processor puts a point.
    auto lineNear = [this](V3 p)
    {
        auto [x, y] = Project(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (At(x + dx, y + dy) == 0xFFFF00)
                    return true;
        return false;
    };
    // The middles of two edges of the moved box: (0, -0.5, -0.5) and (-0.5, 0, -0.5) + (3, 1, 0).
    EXPECT_TRUE(lineNear({3.0f, 0.5f, -0.5f}));
    EXPECT_TRUE(lineNear({2.5f, 1.0f, -0.5f}));
    // Nothing where the box stands without the matrix.
    EXPECT_FALSE(lineNear({0.0f, -0.5f, -0.5f}));
    EXPECT_FALSE(lineNear({-0.5f, 0.0f, -0.5f}));
    bz_Form_Free(form);
}
} // namespace

namespace
{
float gSeconds = 0.0f;
float TestSeconds()
{
    return gSeconds;
}

// A wall whose texture is red in its first column of texels and blue in its second: the layer's
// texture transform and its scrolling move the texture along u, wrapping round.
TEST_F(D3d8Draw3DTest, ALayersTextureTransformAndScrollMoveItsTexture)
{
    TestImage halves(2, 2, BZ_IMAGE_8888,
                     [](int x, int) { return x == 0 ? 0xFFFF0000u : 0xFF0000FFu; });
    Mesh wall; // u runs up the wall (0 at y = -2, 1 at y = 2)
    wall.Quad({-3, -2, 2}, {-3, 2, 2}, {3, 2, 2}, {3, -2, 2}, {0, 0, -1});
    wall.Build();
    view_ = LookAt({0, 0, -6}, {0, 0, 0});
    bzMaterial material{};
    bzMaterialLayer layer{};
    material.red = material.green = material.blue = 1.0f;
    material.layers = &layer;
    material.layerCount = 1;
    layer.image = &halves.image;
    layer.alpha = 1.0f;
    layer.addressU = layer.addressV = D3DTADDRESS_WRAP;
    float (*const keptClock)() = bzgDX8Seconds;
    bzgDX8Seconds = TestSeconds;
    const bzM34 identity = Translation(0, 0, 0);

    bzM23 half = {{{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.0f}}}; // u + 0.5
    struct Case
    {
        const char *name;
        bzM23 *transform;
        uint8_t flags;
        float scrollU, seconds;
        bool swapped;
    } cases[] = {
        {"plain", nullptr, 0, 0.0f, 0.0f, false},
        {"transform", &half, 0, 0.0f, 0.0f, true},
        {"scroll by half", nullptr, BZ_LAYER_SCROLLING, 0.25f, 2.0f, true},
        {"scroll round once", nullptr, BZ_LAYER_SCROLLING, 0.25f, 4.0f, false},
        {"transform before scroll", &half, BZ_LAYER_SCROLLING, 0.25f, 4.0f, true},
    };
    int i = 0;
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        layer.transform = c.transform;
        layer.flags = c.flags;
        layer.scrollU = c.scrollU;
        gSeconds = c.seconds;
        DX8_SetupMaterial(&material, 0x8E | 0x20);
        DX8_ClearScreen(0, 0);
        DrawMesh(wall, &material, identity);
        char name[64];
        std::snprintf(name, sizeof name, "d3d8_layer_transform_%d", i++);
        Flush(name);
        auto [lx, ly] = Project({0, -1, 2}); // u = 0.25
        auto [hx, hy] = Project({0, 1, 2});  // u = 0.75
        ExpectNear(lx, ly, c.swapped ? 0x0000FF : 0xFF0000, 4);
        ExpectNear(hx, hy, c.swapped ? 0xFF0000 : 0x0000FF, 4);
    }
    layer.transform = nullptr;
    DX8_ReleaseMaterialBlock(&material);
    bzgDX8Seconds = keptClock;
}
} // namespace
