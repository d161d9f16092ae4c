// Models, lights, stencil shadows, quad blocks, particles, lines and skid ribbons of the
// Direct3D 8 back end drawn on the platform layer's Direct3D 8 device in a 640 x 480 window,
// read back and compared with what the processor works out, and written as pictures.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8Shadow.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "maths/Matrix.h"
#include "models/Model.h"
#include "models/ModelProcessing.h"
#include "models/Skeleton.h"
#include "models/SkinInstance.h"
#include "render/DrawQueue.h"
#include "render/RenderCommands.h"
#include "render/RenderSlots.h"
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

    // The scene of CubeShadowScene (below) drawn, and its overlay through the overlay slot in
    // the shadow mode that the display set-up left.
    template <typename Scene> void DrawCubeShadow(Scene &s)
    {
        s.ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
        s.ground.Build();
        AddCube(s.cube, {0, 2, 0}, 1.0f);
        s.cube.Build();
        int32_t seams = 0;
        std::vector<bzShadowFace> records = SeamFaces(s.cube, &seams);
        EXPECT_EQ(seams, 24); // two triangles for each of the twelve edges
        DX8_SetShadowVolumeData(&s.cube.model, records.data(), seams);
        EXPECT_EQ(DX8_ShadowTriangles(&s.cube.part), 24u);
        EXPECT_EQ(s.cube.part.shadowSeamTriangles, 24); // the part records the count as well
        DirectionalLight({1, -1, 0}, 0x808080);
        const bzM34 identity = Translation(0, 0, 0);
        DrawMesh(s.ground, &s.white.m, identity);
        DrawMesh(s.cube, &s.white.m, identity);
        s.shadow = {&s.cube.model, 20.0f};
        s.lump.type = BZ_LUMP_TYPE_STENCIL_SHADOW;
        s.lump.object = &s.shadow;
        s.lump.worldMatrix = Multiply(identity, view_);
        DX8_SetWorldMatrix(&s.lump.worldMatrix, &viewport_);
        bzgRenderTable.PDDrawShadowVolume(&s.lump, nullptr);
        bzgRenderTable.PDDrawShadowVolume(&s.lump, nullptr);
        bzgRenderTable.PDDrawShadowOverlay(0, 0, kW, kH);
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

// A white cube from y 1 to 3 over a white ground under a light along (1, -1, 0), which throws its
// shadow onto x 0 to 4, z -1 to 1 of the ground, both drawn; then the cube's shadow volume twice
// over the same region (a count of 2 there) through the volume slot, and the overlay slot.
struct CubeShadowScene
{
    LitMaterial white{nullptr};
    Mesh ground, cube;
    bzLumpShadow shadow{};
    bzLump lump{};
};

// Lit ground: ambient 0x20 + light 0x80 x cos 45 degrees.
int LitGround()
{
    return int(
        std::lround(255.0f * (float(0x20) / 255.0f + float(0x80) / 255.0f * std::sqrt(0.5f))));
}

// The overlay slot darkens with one rectangle at black, alpha 127, over the viewport where the
// stencil is at least 1: the shadow is the lit ground times 128/255. So it is in the shadow mode
// the display set-up leaves (2, with the screen effect made), whose soft overlay belongs to the
// shadow set alone.
TEST_F(D3d8Draw3DTest, ACubesShadowHalvesExactlyItsRegionOnceWhateverTheVolumes)
{
    ASSERT_EQ((bzgDX8Effects.renderToTexture >> 3) & 3u, 2u);
    ASSERT_EQ(DX8_ScreenEffectsAvailable(), 1);
    CubeShadowScene scene;
    DrawCubeShadow(scene);
    Flush("d3d8_stencil_shadow");
    const int lit = LitGround();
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

// The shadow set's overlay in shadow mode 2 with the screen effect made takes the soft overlay:
// a closed box through the ground (x 1 to 4, z -1.5 to 1.5) marked by the shadow-set passes, the
// marked ground reduced, blurred and taken off the frame tinted by the factor 0x1FFFF989 (red
// 255, green 249, blue 137 at the weight 31/255), so the middle of the shadow is the lit ground
// less 31, 30 and 17 levels; the ground well away keeps its colour; across the shadow's edge the
// pixels step down through values between (a soft edge); and the counts are cleared, so that a
// second overlay changes nothing.
TEST_F(D3d8Draw3DTest, TheSoftOverlayTakesTheTintOffTheMarkedGroundWithASoftEdge)
{
    ResetGlowParams(); // the blur weighs its taps by the default parameters' colour word
    ASSERT_EQ(DX8_ScreenEffectsAvailable(), 1);
    LitMaterial white(nullptr);
    Mesh ground;
    ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
    ground.Build();
    Mesh volume;
    AddCube(volume, {2.5f, 0, 0}, 1.5f);
    volume.Build();
    DirectionalLight({1, -1, 0}, 0x808080);
    const bzM34 identity = Translation(0, 0, 0);
    DrawMesh(ground, &white.m, identity);
    const bzM34 m = Multiply(identity, view_);
    DX8_SetWorldMatrix(&m, &viewport_);
    bzModel *const volumes[1] = {&volume.model};
    DrawShadowVolumes(1, volumes);
    const uint32_t word = bzgDX8Effects.renderToTexture;
    bzgDX8Effects.renderToTexture = (word & ~(3u << 3)) | (2u << 3);
    DrawShadowOverlay(&viewport_);
    Flush("d3d8_shadow_set_soft_overlay");
    const int lit = LitGround();
    const int tint[3] = {31, 30, 17};
    const uint32_t dark =
        uint32_t(lit - tint[0]) << 16 | uint32_t(lit - tint[1]) << 8 | uint32_t(lit - tint[2]);
    for (V3 p : {V3{2.5f, 0, 0}, V3{2.0f, 0, 0.4f}, V3{3.0f, 0, -0.4f}})
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, dark, 3);
    }
    for (V3 p : {V3{-4.0f, 0, 0}, V3{2.5f, 0, -4.0f}, V3{7.0f, 0, 3.0f}})
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, uint32_t(lit) * 0x010101u, 3);
    }
    // Across the near edge (z -1.5) at x 2.5, from well outside to well inside: never lighter
    // than the lit ground, falling one way only, through more than two values between.
    int between = 0, previous = lit + 3;
    for (int i = 0; i <= 48; ++i)
    {
        const int red = int(AtWorld({2.5f, 0, -2.1f + 0.025f * float(i)}) >> 16 & 255);
        EXPECT_LE(red, previous + 1) << i;
        between += red < lit - 3 && red > lit - tint[0] + 3;
        previous = std::min(previous, red);
    }
    EXPECT_GT(between, 2);
    EXPECT_NEAR(previous, lit - tint[0], 3);
    const std::vector<uint32_t> before = frame_;
    DrawShadowOverlay(&viewport_);
    bzgDX8Effects.renderToTexture = word;
    Flush();
    EXPECT_EQ(frame_, before);
}

// An ambient light stands at a place and casts the cube's volume away from it: from (-4, 6, 0)
// the rays past the cube (x -1 to 1, y 1 to 3, z -1 to 1) reach the ground at x 2 to 6 across
// its top and -0.4 to 2 across its bottom, so the ground beyond the cube from the light is in
// shadow and the ground between the light and the cube is not; from (4, 6, 0) the same
// mirrored. The ambient light is black, so the ground is lit by the directional light (second)
// alone, as in the cube scene above, and the overlay slot's rectangle halves what the volume
// marks.
TEST_F(D3d8Draw3DTest, AnAmbientLightsShadowFallsAwayFromWhereItStands)
{
    struct Case
    {
        float lightX;
        V3 inside[2], outside[3];
    } cases[] = {
        {-4.0f, {{3.5f, 0, 0}, {4.5f, 0, 0.5f}}, {{-3.0f, 0, 0}, {-3.5f, 0, 0.5f}, {3.5f, 0, -3}}},
        {4.0f, {{-3.5f, 0, 0}, {-4.5f, 0, 0.5f}}, {{3.0f, 0, 0}, {3.5f, 0, 0.5f}, {-3.5f, 0, -3}}},
    };
    const int lit = LitGround();
    const int dark = int(std::lround(lit * 128.0f / 255.0f));
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "ambient light at x " << c.lightX);
        DX8_DisableLights();
        bzgDX8State.key = {};
        DX8_ClearScreen(0, 0);
        CubeShadowScene s;
        s.ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
        s.ground.Build();
        AddCube(s.cube, {0, 2, 0}, 1.0f);
        s.cube.Build();
        int32_t seams = 0;
        std::vector<bzShadowFace> records = SeamFaces(s.cube, &seams);
        DX8_SetShadowVolumeData(&s.cube.model, records.data(), seams);

        bzLight ambient{};
        ambient.type = BZ_LUMP_TYPE_AMBIENTLIGHT;
        ambient.range = 100.0f;
        ambient.constantAttenuation = 1.0f;
        bzLump ambientLump{};
        ambientLump.type = BZ_LUMP_TYPE_AMBIENTLIGHT;
        ambientLump.flags = 1;
        ambientLump.object = &ambient;
        const bzM34 place = Multiply(Translation(c.lightX, 6, 0), view_);
        ASSERT_EQ(DX8_SetLight(0, &ambientLump, &place), 0);
        light_.type = BZ_LUMP_TYPE_DIRLIGHT;
        light_.parameter1 = 0x808080;
        light_.range = 100.0f;
        light_.constantAttenuation = 1.0f;
        lightLump_.type = BZ_LUMP_TYPE_DIRLIGHT;
        lightLump_.flags = 1;
        lightLump_.object = &light_;
        const V3 n = Norm({1, -1, 0});
        const bzM34 along = Multiply({{{1, 0, 0}, {0, 1, 0}, {n.x, n.y, n.z}, {0, 0, 0}}}, view_);
        ASSERT_EQ(DX8_SetLight(0, &lightLump_, &along), 1);

        const bzM34 identity = Translation(0, 0, 0);
        DrawMesh(s.ground, &s.white.m, identity);
        DrawMesh(s.cube, &s.white.m, identity);
        s.shadow = {&s.cube.model, 20.0f};
        s.lump.type = BZ_LUMP_TYPE_STENCIL_SHADOW;
        s.lump.object = &s.shadow;
        s.lump.worldMatrix = Multiply(identity, view_);
        DX8_SetWorldMatrix(&s.lump.worldMatrix, &viewport_);
        bzgRenderTable.PDDrawShadowVolume(&s.lump, nullptr); // light 0: the ambient light
        bzgRenderTable.PDDrawShadowOverlay(0, 0, kW, kH);
        Flush(c.lightX < 0 ? "d3d8_ambient_shadow_left" : "d3d8_ambient_shadow_right");
        for (V3 p : c.inside)
        {
            auto [x, y] = Project(p);
            ExpectNear(x, y, uint32_t(dark) * 0x010101u, 3);
        }
        for (V3 p : c.outside)
        {
            auto [x, y] = Project(p);
            ExpectNear(x, y, uint32_t(lit) * 0x010101u, 3);
        }
    }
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

// The shadow-set passes mark the ground inside a closed volume (a box through the ground), and
// the hard overlay darkens exactly the marked pixels with its colour at half alpha, over the whole
// screen, leaving the rest of the frame as it was.
TEST_F(D3d8Draw3DTest, TheHardOverlayDarkensWhatTheShadowSetVolumesMark)
{
    LitMaterial white(nullptr);
    Mesh ground;
    ground.Quad({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, {8, 0, -8}, {0, 1, 0});
    ground.Build();
    Mesh volume;
    AddCube(volume, {2, 0, 0}, 1.0f); // x 1 to 3, y -1 to 1, z -1 to 1
    volume.Build();
    DirectionalLight({1, -1, 0}, 0x808080);
    const bzM34 identity = Translation(0, 0, 0);
    DrawMesh(ground, &white.m, identity);
    const bzM34 m = Multiply(identity, view_);
    DX8_SetWorldMatrix(&m, &viewport_);
    bzModel *const volumes[1] = {&volume.model};
    DrawShadowVolumes(1, volumes);
    const uint32_t word = bzgDX8Effects.renderToTexture;
    bzgDX8Effects.renderToTexture = (word & ~(3u << 3)) | (1u << 3); // shadow mode 1: hard
    DrawShadowOverlay(&viewport_);
    bzgDX8Effects.renderToTexture = word;
    Flush("d3d8_hard_shadow_overlay");

    const float lit = 255.0f * (float(0x20) / 255.0f + float(0x80) / 255.0f * std::sqrt(0.5f));
    const float a = 127.0f / 255.0f;
    auto over = [&](int c) { return uint32_t(std::lround(float(c) * a + lit * (1.0f - a))); };
    const uint32_t dark = over(0x40) << 16 | over(0x3A) << 8 | over(0x20);
    const uint32_t plain = uint32_t(std::lround(lit)) * 0x010101u;
    for (V3 p : {V3{2.0f, 0, 0}, V3{1.4f, 0, 0.6f}, V3{2.6f, 0, -0.6f}})
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, dark, 3);
    }
    for (V3 p : {V3{-3.0f, 0, 0}, V3{5.0f, 0, 0}, V3{2.0f, 0, -2.0f}, V3{2.0f, 0, 2.0f}})
    {
        auto [x, y] = Project(p);
        ExpectNear(x, y, plain, 3);
    }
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

// A wall behind a streak, then behind squares, in one viewport's draw queue under a fog that is
// full by the wall's distance: the wall, drawn after the particles, is the fog colour.
TEST_F(D3d8Draw3DTest, QueueItemsDrawnAfterParticlesInAViewportKeepItsFog)
{
    LitMaterial grey(nullptr);
    Mesh wall;
    wall.Quad({-3, -2, 2}, {-3, 2, 2}, {3, 2, 2}, {3, -2, 2}, {0, 0, -1});
    wall.Build();
    view_ = LookAt({0, 0, -6}, {0, 0, 0});
    viewport_.viewMatrix = view_;
    // Fog from 0.5 to 6 in the fog colour's full strength: at 8 the wall is all fog.
    viewport_.nearClip = 0.5f;
    viewport_.farClip = 6.0f;
    viewport_.fogColour = 0xFF3060C0u;
    bzLump wallLump{};
    wallLump.type = BZ_LUMP_TYPE_MODEL;
    bzM34 wallView = view_;

    for (uint32_t kind : {uint32_t(BZ_PARTICLE_DRAW_PREPARED), uint32_t(BZ_PARTICLE_DRAW_SPRITES)})
    {
        SCOPED_TRACE(kind == BZ_PARTICLE_DRAW_PREPARED ? "streak" : "square");
        bzParticle particle;
        std::memset(&particle, 0, sizeof particle);
        particle.position = {1.0f, 0.0f, -4.0f}; // beside the wall on the screen
        particle.velocity = {0.0f, 1.0f, 0.0f};
        particle.startColour = 0xFFFF8000u;
        bzParticleSystem system{};
        system.flags = BZ_PS_LISTED | BZ_PS_STEPPED;
        system.drawKind = kind;
        system.layers[0].head = &particle;
        system.layers[0].count = 1;
        system.renderFactors[0] = 0.5f; // a streak 0.5 long downwards
        system.renderFactors[1] = 0.2f;
        system.renderFactors[2] = 0.0f;
        system.startSize = system.endSize = 0.3f;
        bzLump emitter{};
        emitter.type = BZ_LUMP_TYPE_PARTICLE_EMITTER;
        emitter.object = &system;

        DX8_ClearScreen(0, 0);
        bzSlot::SetFog(&viewport_);
        bz_DrawQueue_Open();
        // The emitter's entry in the farther bucket: drawn first.
        bzDrawQueueEntry *first = bz_DrawQueue_Add(&viewport_, 5.0f);
        ASSERT_NE(first, nullptr);
        first->lump = &emitter;
        bzDrawQueueEntry *then = bz_DrawQueue_Add(&viewport_, 1.0f);
        ASSERT_NE(then, nullptr);
        then->lump = &wallLump;
        then->entry = &wall.entry;
        then->material = &grey.m;
        then->viewMatrix = &wallView;
        then->flags = 1;
        bz_DrawQueue_Flush(&viewport_);
        Flush(kind == BZ_PARTICLE_DRAW_PREPARED ? "d3d8_fog_after_streak"
                                                : "d3d8_fog_after_square");
        // The particle was drawn, 2 from the eye, partly fogged; the wall is the fog colour.
        auto [px, py] = Project({1.0f, -0.1f, -4.0f});
        EXPECT_NE(At(px, py), 0x3060C0u);
        EXPECT_NE(At(px, py), 0x000000u);
        auto [wx, wy] = Project({0.0f, 0.0f, 2.0f});
        ExpectNear(wx, wy, 0x3060C0, 4);
    }
    bz_DrawQueue_Free();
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
        // Faded out, drawn straight after the row above: the upper layer is not drawn at all,
        // not at the strength the row above left in the device.
        {"factor blend faded out", 2, 0, 0.0f, 0, 1.0f, BZ_DX8_FAST_FACTOR_BLEND},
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
        // A count left from an earlier skinned draw is not kept.
        bzgDX8State.key.flags[3] = 4;
        EXPECT_EQ(SetupBoneConstants(&lump, &square.part), boneCount <= 31 ? 1 : 0);
        DX8_DrawMaterialGroup(&square.entry, &white.m, &m, &lump, 1);
        EXPECT_EQ((bzgDX8State.key.flags[1] & 2) != 0, boneCount <= 31);
        // Skinned on the device the key holds the weights a vertex (one bone a vertex here).
        EXPECT_EQ(bzgDX8State.key.flags[3], boneCount <= 31 ? 1 : 0);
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
        bzgDX8State.key.flags[3] = 0;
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
// The debug views of a model lump, each drawn in a frame of its own and written as a picture:
// a cube of half size 1 at the origin (24 vertices with their face normals, 12 faces), its box,
// a reference point at (3, 0.5, 0), a bounding radius of 10 (normal lines one unit long), and
// two material groups, the second hidden from the debug views.
class D3d8DebugViewTest : public D3d8Draw3DTest
{
protected:
    void SetUp() override
    {
        D3d8Draw3DTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Mesh cube;
        AddCube(cube, {0, 0, 0}, 1.0f);
        positions_ = cube.positions;
        normals_ = cube.normals;
        for (size_t i = 0; i + 2 < cube.indices.size(); i += 3)
            faces_.push_back({{cube.indices[i], cube.indices[i + 1], cube.indices[i + 2]}, 0, 0});
        model_.part = &part_;
        model_.radius = 10.0f;
        model_.boxMin = {{{-1, -1, -1}}};
        model_.boxMax = {{{1, 1, 1}}};
        model_.centre = {{{3.0f, 0.5f, 0.0f}}};
        model_.index = -1;
        part_.model = &model_;
        part_.vertexCount = int32_t(positions_.size());
        part_.positions[0] = positions_.data();
        part_.normals[0] = normals_.data();
        part_.faceCount = int32_t(faces_.size());
        part_.faces = faces_.data();
        part_.entries = groups_;
        part_.entryCount = 2;
        groups_[0].part = groups_[1].part = &part_;
        groups_[0].boxMin = {{{2, 1, -1}}};
        groups_[0].boxMax = {{{4, 3, 1}}};
        groups_[1].boxMin = {{{-4, 1, -1}}};
        groups_[1].boxMax = {{{-2, 3, 1}}};
        groups_[1].entryFlags = 1;
        lump_.type = BZ_LUMP_TYPE_MODEL;
        lump_.object = &model_;
        lump_.matrix = Translation(0, 0, 0);
        DX8_SetWorldMatrix(&view_, &viewport_);
    }

    // One of the debug slots taking the lump alone.
    void View(PDGenericSlot slot) { reinterpret_cast<void (*)(const bzLump *)>(slot)(&lump_); }
    // A pixel of the colour within one pixel of where the processor puts the point.
    bool ColourNear(V3 p, uint32_t rgb) const
    {
        auto [x, y] = Project(p);
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (x + dx >= 0 && y + dy >= 0 && x + dx < kW && y + dy < kH &&
                    At(x + dx, y + dy) == rgb)
                    return true;
        return false;
    }
    int Count(uint32_t rgb) const
    {
        int n = 0;
        for (uint32_t p : frame_)
            n += (p & 0xFFFFFF) == rgb;
        return n;
    }
    // Everything not black is of the colour.
    void ExpectOnly(uint32_t rgb) const
    {
        int other = 0;
        for (uint32_t p : frame_)
            other += (p & 0xFFFFFF) != 0 && (p & 0xFFFFFF) != rgb;
        EXPECT_EQ(other, 0);
    }

    bzModel model_{};
    bzModelPart part_{};
    bzMaterialEntry groups_[2]{};
    std::vector<bzV3> positions_, normals_;
    std::vector<bzModelFace> faces_;
    bzLump lump_{};
};

// Slot 88: blue axes through the origin from twice the box's maximum to twice its minimum, red
// ones through the reference point.
TEST_F(D3d8DebugViewTest, TheBoundsViewDrawsBlueAxesThroughTheOriginAndRedOnesThroughTheReference)
{
    View(bzgRenderTable.PDDebugDrawForm);
    Flush("d3d8_debug_bounds_axes");
    constexpr uint32_t kBlue = 0x0000FF, kRed = 0xFF0000;
    for (V3 p : {V3{1.5f, 0, 0}, V3{-1.5f, 0, 0}, V3{0, 1.5f, 0}, V3{0, -1.5f, 0}, V3{0, 0, -1.5f}})
        EXPECT_TRUE(ColourNear(p, kBlue)) << p.x << ", " << p.y << ", " << p.z;
    for (V3 p :
         {V3{4.5f, 0.5f, 0}, V3{1.5f, 0.5f, 0}, V3{3, 2, 0}, V3{3, -1, 0}, V3{3, 0.5f, -1.5f}})
        EXPECT_TRUE(ColourNear(p, kRed)) << p.x << ", " << p.y << ", " << p.z;
    // Nothing off the lines; the lines end at twice the box.
    EXPECT_FALSE(ColourNear({1, 1, 0}, kBlue));
    EXPECT_FALSE(ColourNear({0, 2.5f, 0}, kBlue));
    EXPECT_GT(Count(kBlue), 100);
    EXPECT_GT(Count(kRed), 100);
}

// Slot 89: white corner marks of the box carried by the lump's matrix, then the given one.
TEST_F(D3d8DebugViewTest, TheBoxAtAMatrixIsMarkedAtItsCornersWhereTheMatricesPutIt)
{
    lump_.matrix = Translation(2, 0, 0);
    const bzM34 lifted = Translation(0, 1, 0);
    const bzM34 before = DX8_CurrentWorldMatrix();
    bzgRenderTable.PDSetupLineDrawing(0xFFFF0000u);
    reinterpret_cast<void (*)(const bzLump *, const bzM34 *)>(bzgRenderTable.PDDebugDrawFormAt)(
        &lump_, &lifted);
    EXPECT_EQ(std::memcmp(&DX8_CurrentWorldMatrix(), &before, sizeof before), 0);
    Flush("d3d8_debug_box_at_matrix");
    constexpr uint32_t kWhite = 0xFFFFFF;
    ExpectOnly(kWhite);
    // The box now spans (1, 0, -1) to (3, 2, 1); each mark is 0.6 long, from the corner inwards.
    EXPECT_TRUE(ColourNear({1.3f, 0, -1}, kWhite));
    EXPECT_TRUE(ColourNear({3, 1.7f, -1}, kWhite));
    EXPECT_TRUE(ColourNear({2.7f, 2, -1}, kWhite));
    // Not along the middle of an edge, and nothing where the box stands unmoved.
    EXPECT_FALSE(ColourNear({2, 0, -1}, kWhite));
    EXPECT_FALSE(ColourNear({-0.7f, -1, -1}, kWhite));
    EXPECT_GT(Count(kWhite), 100);
}

// Slot 90: the model's box with the debug word's 0x2, the groups' boxes but the hidden one's
// with its 0x80, nothing without them.
TEST_F(D3d8DebugViewTest, TheMarkViewFollowsTheLumpsDebugWord)
{
    constexpr uint32_t kWhite = 0xFFFFFF;
    lump_.debugDraw = 0x1;
    View(bzgRenderTable.PDDebugDrawFormMark);
    Flush();
    EXPECT_EQ(Count(kWhite), 0);

    lump_.debugDraw = 0x82;
    View(bzgRenderTable.PDDebugDrawFormMark);
    Flush("d3d8_debug_marks");
    ExpectOnly(kWhite);
    EXPECT_TRUE(ColourNear({-0.7f, -1, -1}, kWhite)); // the model's box
    EXPECT_TRUE(ColourNear({2.3f, 1, -1}, kWhite));   // the first group's
    EXPECT_FALSE(ColourNear({-3.7f, 1, -1}, kWhite)); // the hidden group's
    EXPECT_FALSE(ColourNear({-2.3f, 1, -1}, kWhite));
}

// Slot 95: a line from each vertex along its normal, a tenth of the radius long, in the line
// colour; slot 96: a magenta line from each face's centroid along the face's normal.
TEST_F(D3d8DebugViewTest, TheNormalViewsDrawVertexNormalsInTheLineColourAndFaceNormalsInMagenta)
{
    constexpr uint32_t kGreen = 0x00FF00, kMagenta = 0xFF00FF;
    bzgRenderTable.PDSetupLineDrawing(0xFF00FF00u);
    View(bzgRenderTable.PDDebugDrawFormWire);
    Flush("d3d8_debug_vertex_normals");
    ExpectOnly(kGreen);
    // The top's corner (1, 1, -1) up, the front's corner out towards the camera.
    EXPECT_TRUE(ColourNear({1, 1.5f, -1}, kGreen));
    EXPECT_TRUE(ColourNear({-1, -1, -1.5f}, kGreen));
    EXPECT_TRUE(ColourNear({1.5f, -1, -1}, kGreen));
    // No line from the middle of a face.
    EXPECT_FALSE(ColourNear({0, 1.5f, 0}, kGreen));
    EXPECT_GT(Count(kGreen), 60);

    DX8_ClearScreen(0, 0);
    View(bzgRenderTable.PDDebugDrawFormSolid);
    Flush("d3d8_debug_face_normals");
    ExpectOnly(kMagenta);
    // The top's two triangles: centroids (-1/3, 1, 1/3) and (1/3, 1, -1/3), lines up to y = 2.
    EXPECT_TRUE(ColourNear({-1.0f / 3, 1.5f, 1.0f / 3}, kMagenta));
    EXPECT_TRUE(ColourNear({1.0f / 3, 1.5f, -1.0f / 3}, kMagenta));
    // The front's (z = -1) out towards the camera.
    EXPECT_TRUE(ColourNear({-1.0f / 3, 1.0f / 3, -1.5f}, kMagenta));
    // None from the corners.
    EXPECT_FALSE(ColourNear({1, 1.5f, -1}, kMagenta));
    EXPECT_GT(Count(kMagenta), 30);
}

// Slot 77: the collision mesh in its class colours seen from the camera lump, depth tested.
TEST_F(D3d8DebugViewTest, TheCollisionMeshIsDrawnInItsClassColoursFromTheCamera)
{
    // A wall of three triangles at z 0 in classes 2 (blue), 3 (green) and 12 (white), and one
    // of class 5 (red) behind the green one.
    const bzDX8ClassVertex vertices[12] = {{-3, 0, 0, 2},    {-3, 2, 0, 2},    {-1, 2, 0, 2},
                                           {-1, 0, 0, 3},    {-1, 2, 0, 3},    {1, 2, 0, 3},
                                           {1, 0, 0, 12},    {1, 2, 0, 12},    {3, 2, 0, 12},
                                           {-1.5f, 0, 2, 5}, {-1.5f, 3, 2, 5}, {1.5f, 3, 2, 5}};
    const uint16_t faces[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    bzDX8ClassMesh mesh{12, vertices, 4, faces};
    bzLump meshLump{};
    meshLump.object = &mesh;
    // The camera lump's world matrix is the inverse of the view.
    bzLump camera{};
    bz_M34_Invert(&view_, &camera.worldMatrix);
    const bzM34 at = Translation(0, 0, 0);
    reinterpret_cast<void (*)(const bzLump *, const bzM34 *, const bzLump *)>(
        bzgRenderTable.PDSetupMaterialPass)(&meshLump, &at, &camera);
    Flush("d3d8_debug_collision_mesh");
    auto centroid = [&](int f)
    {
        const bzDX8ClassVertex &a = vertices[3 * f], &b = vertices[3 * f + 1],
                               &c = vertices[3 * f + 2];
        return V3{(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
    };
    ExpectNear(Project(centroid(0)).first, Project(centroid(0)).second, 0x0000FF, 0);
    ExpectNear(Project(centroid(1)).first, Project(centroid(1)).second, 0x00FF00, 0);
    ExpectNear(Project(centroid(2)).first, Project(centroid(2)).second, 0xFFFFFF, 0);
    // The red one behind shows above the wall and is hidden by the green one in front of it.
    ExpectNear(Project({-0.6f, 2.6f, 2}).first, Project({-0.6f, 2.6f, 2}).second, 0xFF0000, 0);
    ExpectNear(Project({-0.8f, 1.8f, 0}).first, Project({-0.8f, 1.8f, 0}).second, 0x00FF00, 0);
    EXPECT_GT(Count(0x0000FF), 500);
    EXPECT_GT(Count(0x00FF00), 500);
    EXPECT_GT(Count(0xFFFFFF), 500);
}

// Slot 82: an image's sub-rectangle on whole pixels, its texels linearly filtered and blended
// by their alpha over what is there.
TEST_F(D3d8DebugViewTest, TheScreenImageDrawsItsSubRectangleBlendedOverTheFrame)
{
    // Quarters: red, green / blue, half see-through white.
    TestImage quarters(
        4, 4, BZ_IMAGE_8888,
        [](int x, int y)
        {
            const uint32_t c[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0x80FFFFFFu};
            return c[(x / 2) + 2 * (y / 2)];
        });
    const float whole[4] = {0, 0, 1, 1};
    bzgRenderTable.PDDrawScreenImage(&quarters.image, 100, 80, 128, 128, whole);
    // The blue quarter alone over the green one: blue, opaque.
    const float blue[4] = {0, 0.5f, 0.5f, 1};
    bzgRenderTable.PDDrawScreenImage(&quarters.image, 400, 100, 64, 64, blue);
    // The half see-through quarter over the red one drawn just before.
    const float red[4] = {0, 0, 0.5f, 0.5f};
    const float clear[4] = {0.5f, 0.5f, 1, 1};
    bzgRenderTable.PDDrawScreenImage(&quarters.image, 400, 300, 64, 64, red);
    bzgRenderTable.PDDrawScreenImage(&quarters.image, 400, 300, 64, 64, clear);
    Flush("d3d8_screen_image");
    // Quarter centres of the whole image.
    ExpectNear(132, 112, 0xFF0000, 2);
    ExpectNear(196, 112, 0x00FF00, 2);
    ExpectNear(132, 176, 0x0000FF, 2);
    ExpectNear(196, 176, 0x808080, 3); // half white over black
    // The whole rectangle and nothing past it.
    EXPECT_NE(At(100, 80), 0u);
    EXPECT_NE(At(227, 207), 0u);
    EXPECT_EQ(At(99, 80), 0u);
    EXPECT_EQ(At(228, 207), 0u);
    EXPECT_EQ(At(100, 79), 0u);
    EXPECT_EQ(At(227, 208), 0u);
    ExpectNear(432, 132, 0x0000FF, 2);
    ExpectNear(432, 332, 0xFF8080, 3); // half white over red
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
