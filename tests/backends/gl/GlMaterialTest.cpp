// OpenGL material passes on a 640x480 frame: the combined two-layer passes, the pass colour,
// the special effects' texture state and the layer loop, read back from the frame.
#include "GlTestSupport.h"

#include "backends/gl/GlDraw2D.h"
#include "backends/gl/GlMaterial.h"
#include "backends/gl/GlStageState.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "device/MaterialRecord.h"
#include "maths/Matrix.h"
#include "models/DisplayModels.h"
#include "render/FrameDriver.h"
#include "support/RenderFrameSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// A material of n layers, white, unlit, every layer on with alpha 1.
struct TestMaterial
{
    std::vector<bzMaterialLayer> layers;
    bzMaterial m{};
    explicit TestMaterial(int n, int declared = -1)
    {
        layers.resize(size_t(n));
        for (auto &l : layers)
            l.alpha = 1.0f;
        m.layers = layers.data();
        m.layerCount = uint8_t(declared < 0 ? n : declared);
        m.red = m.green = m.blue = 1.0f;
        m.flags = BZ_MATERIAL_TWO_SIDED;
    }
};

std::vector<int32_t> gPasses;
// Draws a quad over the middle of the screen with texture coordinates on both units.
void DrawQuad(void *, int32_t pass)
{
    gPasses.push_back(pass);
    glBegin(GL_QUADS);
    const float xs[4] = {-0.5f, 0.5f, 0.5f, -0.5f};
    const float ys[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    for (int i = 0; i < 4; ++i)
    {
        glMultiTexCoord2f(GL_TEXTURE0, 0.5f, 0.5f);
        glMultiTexCoord2f(GL_TEXTURE1, 0.5f, 0.5f);
        glVertex3f(xs[i], ys[i], 0.0f);
    }
    glEnd();
}

float TenSeconds()
{
    return 10.0f;
}

class GlMaterialTest : public GlFrameTest
{
protected:
    void SetUp() override
    {
        GlFrameTest::SetUp();
        bzgOGLMaterialPasses = 3;
        gPasses.clear();
    }
    void TearDown() override
    {
        bzgOGLMaterialPasses = 3;
        bzgOGLSeconds = saved_;
        bz_Clock_SetReplayServices(nullptr);
        bz_Engine_SetFixedTime(0.0f);
        GlFrameTest::TearDown();
    }
    // Draws the material over the middle of the frame; the colour at the centre.
    std::array<int, 3> Draw(TestMaterial &t, const char *picture)
    {
        OGL_SetupMaterial(&t.m, 0);
        OGL_DrawMesh(&t.m, 0, DrawQuad, nullptr);
        ReadFrame(picture);
        EXPECT_EQ(At(0, 0), (std::array<int, 3>{0, 0, 0})) << "nothing drawn outside the quad";
        return At(kW / 2, kH / 2);
    }
    float (*saved_)() = bzgOGLSeconds;
};

void ExpectColour(std::array<int, 3> got, std::array<int, 3> want, int tolerance = 3)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], tolerance) << "channel " << c;
}

TEST_F(GlMaterialTest, AnAddPairAddsOrSubtractsTheSecondLayerInOnePass)
{
    struct Case
    {
        uint8_t blend;
        std::array<int, 3> want; // (100, 50, 200) and (60, 100, 30), clamped to 0..255
    };
    const Case cases[] = {{BZ_OGL_BLEND_ADD, {160, 150, 230}},
                          {BZ_OGL_BLEND_SUBTRACT, {40, 0, 170}}};
    SolidImage a(255, 100, 50, 200);
    SolidImage b(255, 60, 100, 30);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.blend);
        ClearFrame(kW, kH);
        gPasses.clear();
        TestMaterial t(2);
        t.layers[0].image = &a.image;
        t.layers[1].image = &b.image;
        t.layers[1].blendKind = c.blend;
        const auto got = Draw(t, c.blend == BZ_OGL_BLEND_ADD ? "gl_material_add_pair"
                                                             : "gl_material_subtract_pair");
        EXPECT_EQ(OGL_MaterialPass(&t.m), uint32_t{BZ_OGL_PASS_ADD_PAIR});
        EXPECT_EQ(gPasses, (std::vector<int32_t>{0}));
        ExpectColour(got, c.want);
    }
}

TEST_F(GlMaterialTest, ADecalPairLaysTheSecondLayerOverByItsAlpha)
{
    SolidImage a(255, 200, 0, 0);
    SolidImage b(64, 0, 0, 200, BZ_IMGMAP_HAS_ALPHA);
    TestMaterial t(2);
    t.layers[0].image = &a.image;
    t.layers[1].image = &b.image;
    const auto got = Draw(t, "gl_material_decal_pair");
    EXPECT_EQ(OGL_MaterialPass(&t.m), uint32_t{BZ_OGL_PASS_DECAL_PAIR});
    const float k = 64.0f / 255.0f;
    ExpectColour(got, {int(200 * (1 - k) + 0.5f), 0, int(200 * k + 0.5f)});
}

TEST_F(GlMaterialTest, WhichMaterialsGetACombinedPass)
{
    SolidImage plain(255, 10, 10, 10);
    SolidImage keyed(255, 10, 10, 10, BZ_IMGMAP_ONE_BIT_ALPHA);
    struct Case
    {
        const char *what;
        bz_IMGMAP *a;
        bz_IMGMAP *b;
        uint8_t blendB;
        float alphaA;
        uint32_t flags;
        float effectB;
        uint32_t want;
    };
    const Case cases[] = {
        {"add pair", &plain.image, &plain.image, 1, 1.0f, 0, 0, BZ_OGL_PASS_ADD_PAIR},
        {"colour-keyed first image", &keyed.image, &plain.image, 1, 1.0f, 0, 0, BZ_OGL_PASS_LAYERS},
        {"first layer not opaque", &plain.image, &plain.image, 1, 0.5f, 0, 0, BZ_OGL_PASS_LAYERS},
        {"vertex colours", &plain.image, &plain.image, 1, 1.0f, BZ_MATERIAL_VERTEX_COLOURS, 0,
         BZ_OGL_PASS_LAYERS},
        {"untextured base", nullptr, &plain.image, 1, 1.0f, 0, 0, BZ_OGL_PASS_LAYER1_COMBINE},
        {"multiplying second layer", &plain.image, &plain.image, 2, 1.0f, 0, 0, BZ_OGL_PASS_LAYERS},
        {"unknown effect", &plain.image, &plain.image, 1, 1.0f, 0, 3, BZ_OGL_PASS_LAYERS},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        TestMaterial t(2);
        t.layers[0].image = c.a;
        t.layers[0].alpha = c.alphaA;
        t.layers[1].image = c.b;
        t.layers[1].blendKind = c.blendB;
        t.layers[1].effect[0] = c.effectB;
        t.m.flags |= c.flags;
        OGL_SetupMaterial(&t.m, 0);
        EXPECT_EQ(OGL_MaterialPass(&t.m), c.want);
    }
    // The setting 0 draws every material one layer a pass.
    bzgOGLMaterialPasses = 0;
    TestMaterial t(2);
    t.layers[0].image = &plain.image;
    t.layers[1].image = &plain.image;
    t.layers[1].blendKind = 1;
    OGL_SetupMaterial(&t.m, 0);
    EXPECT_EQ(OGL_MaterialPass(&t.m), uint32_t{BZ_OGL_PASS_LAYERS});
}

TEST_F(GlMaterialTest, EffectNineDrawsWithPassAlphaOne)
{
    for (float effect : {9.0f, 0.0f})
    {
        SCOPED_TRACE(effect);
        ClearFrame(kW, kH);
        TestMaterial t(1);
        t.m.red = 1.0f;
        t.m.green = 0.5f;
        t.m.blue = 0.0f;
        t.m.flags |= BZ_MATERIAL_BLENDED; // the first layer blends by its alpha
        t.layers[0].alpha = 0.25f;
        t.layers[0].effect[0] = effect;
        const auto got = Draw(t, effect == 9.0f ? "gl_material_effect9" : "gl_material_effect0");
        if (effect == 9.0f)
            ExpectColour(got, {255, 128, 0});
        else
            ExpectColour(got, {64, 32, 0});
    }
}

// A white layer scrolling at speeds (1, 1).
struct ScrollingMaterial
{
    SolidImage a{255, 255, 255, 255};
    TestMaterial t{1};
    ScrollingMaterial()
    {
        t.layers[0].image = &a.image;
        t.layers[0].flags = BZ_LAYER_SCROLLING;
        t.layers[0].scrollU = 1.0f;
        t.layers[0].scrollV = 1.0f;
    }
};

TEST_F(GlMaterialTest, AScrollingLayerAtTenSecondsIsTranslatedByOneAndAHalfAndTen)
{
    ScrollingMaterial scrolling;
    TestMaterial &t = scrolling.t;
    bzgOGLSeconds = TenSeconds;
    EXPECT_EQ(PDSetupTextureStage(0, 0, &t.m), 1);
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_NEAR(m[12], 1.5f, 1e-5f);
    EXPECT_NEAR(m[13], 10.0f, 1e-5f);
    EXPECT_EQ(m[0], 1.0f);
    // The next plain layer brings the matrix back to the identity.
    t.layers[0].flags = 0;
    PDSetupTextureStage(0, 0, &t.m);
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[13], 0.0f);
}

TEST_F(GlMaterialTest, WhileTheReplayPlaysInFixedStepsScrollingFollowsTheFixedStepTime)
{
    // The replay plays back with fixed frame times: the engine's current time is their sum,
    // whatever the millisecond clock says.
    bzReplayTiming timing{};
    timing.playbackMode = 2;
    timing.fixedTimes = 1;
    timing.fixedFrameTime = 0.02f;
    bzClockReplayServices services{};
    services.timing = &timing;
    bz_Clock_SetReplayServices(&services);
    ScrollingMaterial scrolling;
    TestMaterial &t = scrolling.t;
    const struct
    {
        float now, u, v;
    } cases[] = {{10.0f, 1.5f, 10.0f}, {4.0f, 0.6f, 4.0f}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.now);
        bz_Engine_SetFixedTime(c.now);
        t.layers[0].flags = 0; // back to the identity first
        PDSetupTextureStage(0, 0, &t.m);
        t.layers[0].flags = BZ_LAYER_SCROLLING;
        EXPECT_EQ(PDSetupTextureStage(0, 0, &t.m), 1);
        float m[16];
        glGetFloatv(GL_TEXTURE_MATRIX, m);
        EXPECT_NEAR(m[12], c.u, 1e-5f);
        EXPECT_NEAR(m[13], c.v, 1e-5f);
    }
}

TEST_F(GlMaterialTest, SphereMapGeneratesCoordinatesAndFlipsV)
{
    // The state the effect sets, and a frame drawn with it.
    SolidImage a(255, 0, 255, 0);
    TestMaterial t(1);
    t.layers[0].image = &a.image;
    t.layers[0].effect[0] = 4;
    PDSetupTextureStage(0, 0, &t.m);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
    GLint mode = 0;
    glGetTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    glGetTexGeniv(GL_T, GL_TEXTURE_GEN_MODE, &mode);
    EXPECT_EQ(mode, GL_SPHERE_MAP);
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[5], -1.0f);
    EXPECT_EQ(bzgOGLTexCoordSource[0], 0);
    const auto got = Draw(t, "gl_material_sphere_map");
    ExpectColour(got, {0, 255, 0});
    // Effect 0 turns generation off again and takes the coordinate set.
    t.layers[0].effect[0] = 0;
    t.layers[0].texCoordSet = 1;
    PDSetupTextureStage(0, 0, &t.m);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
    EXPECT_EQ(bzgOGLTexCoordSource[0], 2);
}

TEST_F(GlMaterialTest, AnUnknownEffectIsReportedAndItsLayerDrawsNothing)
{
    SolidImage a(255, 255, 255, 255);
    for (float code : {3.0f, 6.0f, 8.0f, 10.0f, 100.0f})
    {
        SCOPED_TRACE(code);
        gPasses.clear();
        ClearFrame(kW, kH);
        const uint32_t before = bz_Error_ReportCount();
        TestMaterial t(1);
        t.layers[0].image = &a.image;
        t.layers[0].effect[0] = code;
        const auto got = Draw(t, "gl_material_unknown_effect");
        EXPECT_GE(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), "PDSetupTextureStage");
        EXPECT_STREQ(bz_Error_LastReportText(), "Unknown special effect");
        EXPECT_TRUE(gPasses.empty());
        ExpectColour(got, {0, 0, 0}, 0);
    }
}

TEST_F(GlMaterialTest, EightLayersEachDrawAPassAndNoMoreThanEightAreRead)
{
    // Eight untextured additive layers of 20 each; a record claiming 12 layers reads 8.
    TestMaterial t(8, 12);
    t.m.red = t.m.green = t.m.blue = 20.0f / 255.0f;
    t.m.flags |= BZ_MATERIAL_BLENDED;
    for (auto &l : t.layers)
        l.blendKind = BZ_OGL_BLEND_ADD;
    t.layers[3].flags = BZ_LAYER_OFF;
    const auto got = Draw(t, "gl_material_eight_layers");
    EXPECT_EQ(gPasses, (std::vector<int32_t>{0, 1, 2, 4, 5, 6, 7}));
    // Layer 0 adds the material colour, the others white (the pass colour of later layers).
    EXPECT_EQ(got[0], 255);
    TestMaterial none(0);
    none.m.layers = nullptr;
    none.m.layerCount = 5;
    gPasses.clear();
    OGL_DrawMesh(&none.m, 0, DrawQuad, nullptr);
    EXPECT_TRUE(gPasses.empty());
}
// An unlit, two-sided 20 x 20 plane in the x-y plane whose one layer has the image and the
// special effect, sampled nearest; made in a fresh frame state of the frame's size, freed with
// it.
struct MappedPlane
{
    bzMaterial *material = nullptr;
    bzModel *model = nullptr;
    MappedPlane(bz_IMGMAP *image, float effect, int32_t width, int32_t height)
    {
        EXPECT_TRUE(ResetRenderFrame(width, height));
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        material = bz_CreateMaterialWithColour("Mapped", 0xFFFFFFFF);
        if (!material)
            return;
        bz_SetMaterialLayerTexture(material, 0, image);
        material->flags = (material->flags | BZ_MATERIAL_TWO_SIDED) &
                          ~uint32_t(BZ_MATERIAL_LIGHTING | BZ_MATERIAL_LINEAR_MAGNIFY);
        material->layers[0].flags &= uint8_t(~BZ_LAYER_LIT);
        // Before the model is made: its recorded drawing takes the coordinates the effect asks.
        material->layers[0].effect[0] = effect;
        model = bz_CreateHalfSpaceModel("Plane", 20.0f, 20.0f, material);
    }
    void Free(bzLump *root, bzLump *camera)
    {
        FreeFrameScene(root, camera, {model}, {material}, {});
        bz_DrawQueue_Free();
        bz_Scene_ResetBatches();
        bz_Models_RemoveSceneServices();
    }
};

// Effects 1 and 2 map a layer by the drawn object's positions as the camera sees them. The plane
// turned half a turn about z stands 5 ahead of a camera moved to (-0.25, 0, -5), so that the
// object-to-camera matrix turns x to -x and moves by (0.25, 0, 5); the viewport's render draws it
// through the renderer table. Its image is a row of two texels, red then green, so a pixel shows
// red where the fraction of its s coordinate is below a half. Under the camera's field of view of
// 45 degrees each side the frame is 10 units across at depth 5: camera x lands on pixel
// 320 + 64 x.
TEST_F(GlMaterialTest, EffectsOneAndTwoMapByTheDrawnObjectsCameraMatrix)
{
    RowImage stripes({{255, 255, 0, 0}, {255, 0, 255, 0}});
    // The s coordinate at camera x: effect 1 takes the whole matrix, s = x; effect 2 its turn
    // alone with 0.5 added, s = -(object x) + 0.5 = (x - 0.25) + 0.5, clamped to 0..1.
    const struct
    {
        float effect;
        float (*s)(float x);
        const char *picture;
    } cases[] = {{1.0f, [](float x) { return x; }, "gl_material_effect1_camera"},
                 {2.0f, [](float x) { return std::clamp(x - 0.25f + 0.5f, 0.0f, 1.0f); },
                  "gl_material_effect2_camera"}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.effect);
        MappedPlane plane(&stripes.image, c.effect, kW, kH);
        ASSERT_NE(plane.model, nullptr);
        bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        bzLump *lump = bz_Lump_CreateModel(plane.model);
        lump->matrix.row[0] = {-1.0f, 0.0f, 0.0f};
        lump->matrix.row[1] = {0.0f, -1.0f, 0.0f};
        bz_Lump_AppendChild(root, lump);
        bzLump *camera = bz_Lump_CreateCamera(nullptr, 45.0f);
        bz_M34_SetTranslation(&camera->matrix, -0.25f, 0.0f, -5.0f);
        bzViewport *view = bz_Viewport_Create(0, camera, root, 0, 0, kW, kH);
        ASSERT_NE(view, nullptr);
        bz_Viewport_SetClipPlanes(view, 1.0f, 100.0f);
        view->flags |= BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH;

        bz_Viewport_Render(view);
        ReadFrame(c.picture);
        for (float x : {0.125f, 0.375f, 0.625f, 0.875f})
        {
            SCOPED_TRACE(x);
            const float s = c.s(x);
            // A clamped s of 1 takes the last texel.
            const bool red = s < 1.0f && s - std::floor(s) < 0.5f;
            ExpectNear(int(320.0f + 64.0f * x), 200,
                       red ? std::array<int, 3>{255, 0, 0} : std::array<int, 3>{0, 255, 0});
        }
        plane.Free(root, camera);
    }
}

// Effect 2 clamps the projected layer's own texture in s and t, whichever pass draws it and
// whatever texture was bound before: a texture bound earlier keeps its repeat. A new texture
// object wraps with GL_REPEAT.
TEST_F(GlMaterialTest, EffectTwoClampsTheProjectedLayersOwnTexture)
{
    struct Case
    {
        const char *what;
        int32_t projectedLayer; // the layer with effect 2
        bool untexturedBase;    // layer 0 without an image
        uint32_t pass;
    };
    const Case cases[] = {
        {"one layer a pass", 0, false, BZ_OGL_PASS_LAYERS},
        {"base layer of an add pair", 0, false, BZ_OGL_PASS_ADD_PAIR},
        {"second unit of an add pair", 1, false, BZ_OGL_PASS_ADD_PAIR},
        {"single combine pass", 1, true, BZ_OGL_PASS_LAYER1_COMBINE},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        SolidImage before(255, 10, 20, 30), projected(255, 200, 200, 200), other(255, 40, 40, 40);
        TestMaterial t(c.pass == BZ_OGL_PASS_LAYERS ? 1 : 2);
        t.layers[size_t(c.projectedLayer)].image = &projected.image;
        t.layers[size_t(c.projectedLayer)].effect[0] = 2.0f;
        if (t.layers.size() == 2)
        {
            t.layers[1].blendKind = BZ_OGL_BLEND_ADD;
            bzMaterialLayer &plain = t.layers[size_t(1 - c.projectedLayer)];
            plain.image = c.untexturedBase ? nullptr : &other.image;
        }
        OGL_SetupMaterial(&t.m, 0);
        ASSERT_EQ(OGL_MaterialPass(&t.m), c.pass);
        for (GLenum unit : {GL_TEXTURE1, GL_TEXTURE0})
        {
            OGL_ActiveTexture(unit);
            glBindTexture(GL_TEXTURE_2D, before.image.textureName);
        }
        OGL_DrawMesh(&t.m, 0, DrawQuad, nullptr);
        ReadFrame();
        OGL_ActiveTexture(GL_TEXTURE0);
        const struct
        {
            const bz_IMGMAP *image;
            GLint wrap;
        } wants[] = {{&projected.image, GL_CLAMP}, {&before.image, GL_REPEAT}};
        for (const auto &w : wants)
        {
            glBindTexture(GL_TEXTURE_2D, w.image->textureName);
            GLint s = 0, tw = 0;
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &s);
            glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &tw);
            EXPECT_EQ(s, w.wrap) << (w.image == &projected.image ? "projected" : "bound before");
            EXPECT_EQ(tw, w.wrap) << (w.image == &projected.image ? "projected" : "bound before");
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// A model drawn on top of the scene through the model-instance slot is mapped by the matrix it
// is drawn with, not by the world matrix set before it: effect 1 leaves that matrix, turned x
// to -x and moved by (0.25, 0, 5), in the texture matrix (column-major: the translation in
// entries 12-14).
TEST_F(GlMaterialTest, AModelInstanceIsMappedByTheMatrixItIsDrawnWith)
{
    SolidImage white(255, 255, 255, 255);
    MappedPlane plane(&white.image, 1.0f, kW, kH);
    ASSERT_NE(plane.model, nullptr);
    bzM34 before = *bz_M34_Identity();
    bz_M34_SetTranslation(&before, 1.0f, 2.0f, 3.0f);
    bzgRenderTable.PDSetWorldMatrix(&before, nullptr);
    bzM34 drawn = *bz_M34_Identity();
    drawn.row[0] = {-1.0f, 0.0f, 0.0f};
    bz_M34_SetTranslation(&drawn, 0.25f, 0.0f, 5.0f);
    bzgRenderTable.PDDrawModelInstance(plane.model, &drawn, nullptr, nullptr);
    float m[16];
    glGetFloatv(GL_TEXTURE_MATRIX, m);
    EXPECT_EQ(m[0], -1.0f);
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[12], 0.25f);
    EXPECT_EQ(m[13], 0.0f);
    EXPECT_EQ(m[14], 5.0f);
    plane.Free(nullptr, nullptr);
}
} // namespace
