// A whole frame drawn end to end on the Direct3D 8 back end: a scene of lumps (a textured box, a
// ball and a ground plane under a sun, with their stencil shadows), fog, streaked particles, a
// 2-D box and a line of text, rendered by the frame driver's viewport walk, read back from the
// device and written as a picture. Where things land is worked out from the camera.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "core/Debug.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/DisplayModels.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "render/DebugDraw.h"
#include "render/DrawQueue.h"
#include "render/FrameDriver.h"
#include "render/Gui.h"
#include "render/RenderCommands.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "support/RenderFrameSupport.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using namespace d3d8pixels;

constexpr float kFieldOfView = 30.0f;
constexpr float kGroundY = -1.5f;
constexpr float kSun[3] = {0.48f, -0.64f, 0.6f};
constexpr float kBoxCentre[3] = {-1.8f, -0.5f, 12.0f};
constexpr float kBallCentre[3] = {1.8f, -0.5f, 11.0f};
constexpr uint32_t kSky = 0x466EAA;

// Where a camera-space point lands (the camera looks along +z).
std::pair<int, int> Project(float x, float y, float z)
{
    const float cot = 1.0f / std::tan(kFieldOfView * 3.14159265f / 180.0f);
    const float aspect = float(kW) / float(kH);
    return {int(std::lround((x * cot / z + 1.0f) * 0.5f * kW)),
            int(std::lround((1.0f - y * cot * aspect / z) * 0.5f * kH))};
}

class D3d8FrameTest : public D3d8PixelTest
{
protected:
    void SetUp() override
    {
        D3d8PixelTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        DX8_EndScene();
        bz_OpenMaterialLibrary();
        ASSERT_TRUE(ResetRenderFrame(kW, kH));
        bzgRenderDebug.multitextureLevel = 3;
        bzgRenderDebug.noTriList = 0;
        bzgRenderDebug.noTriStrip = 0;
    }
    void TearDown() override
    {
        bz_Engine_SetFrameHooks(&savedHooks_);
        FreeFrameScene(root_, camera_, models_, materials_, images_);
        bz_ClearDebugMessages();
        bz_DrawQueue_Free();
        bz_Scene_ResetBatches();
        bz_Models_RemoveSceneServices();
        D3d8PixelTest::TearDown();
    }

    // The frame went into the screen texture: it is put on the back buffer as the present
    // would.
    void ShowScreenTexture()
    {
        if (RenderToTextureActive())
            EndRenderToTexture();
    }

    bzLump *Model(bzModel *model, float x, float y, float z)
    {
        models_.push_back(model);
        bzLump *lump = bz_Lump_CreateModel(model);
        bz_M34_SetTranslation(&lump->matrix, x, y, z);
        bz_Lump_AppendChild(root_, lump);
        lump->flags |= BZ_LUMP_BATCH_CHAIN1;
        return lump;
    }
    bzMaterial *Material(const char *name, bzColour colour)
    {
        bzMaterial *m = bz_CreateMaterialWithColour(name, colour);
        materials_.push_back(m);
        return m;
    }

    bzLump *root_ = nullptr;
    bzLump *camera_ = nullptr;
    bzEngineFrameHooks savedHooks_ = bz_Engine_GetFrameHooks();
    std::vector<bzModel *> models_;
    std::vector<bzMaterial *> materials_;
    std::vector<bz_IMGMAP *> images_;
};

TEST_F(D3d8FrameTest, ABoxABallAndTheirShadowsWithFogTextAndATwoDBox)
{
    root_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    camera_ = bz_Lump_CreateCamera(nullptr, kFieldOfView);
    ASSERT_NE(root_, nullptr);
    ASSERT_NE(camera_, nullptr);

    bzM34 sun{};
    sun.row[2] = {kSun[0], kSun[1], kSun[2]};
    sun.row[0] = {0.8f, 0.0f, -0.64f};
    bz_V3_Normalise(&sun.row[0]);
    bz_V3_CrossInto(&sun.row[2], &sun.row[0], &sun.row[1]);
    const bzLightParameters white = {0xFFFFFFFF, 0, nullptr};
    bzLump *light = bz_Lump_CreateLight(BZ_LUMP_TYPE_DIRLIGHT, &sun, &white);
    ASSERT_NE(light, nullptr);
    bz_Lump_AppendChild(root_, light);

    bzModel *groundModel =
        bz_CreateHalfSpaceModel("Ground", 60.0f, 60.0f, Material("Ground", 0xFF96AA78));
    ASSERT_NE(groundModel, nullptr);
    bzLump *ground = Model(groundModel, 0, kGroundY, 20.0f);
    ground->matrix.row[0] = {1, 0, 0};
    ground->matrix.row[1] = {0, 0, 1};
    ground->matrix.row[2] = {0, -1, 0};

    bz_IMGMAP *checker = bz_CreateImgMap("BoxChecker", BZ_IMAGE_8888, 2, 2, 0);
    ASSERT_NE(checker, nullptr);
    images_.push_back(checker);
    checker->textureFlags |= BZ_IMGTEX_SINGLE_LEVEL;
    ASSERT_EQ(bzgRenderTable.PDLockImgMap(checker, BZ_LOCK_WRITE), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            bzgRenderTable.PDPutImgMapPixel(checker, x, y, 255, (x + y) % 2 ? 80 : 240,
                                            (x + y) % 2 ? 120 : 200, (x + y) % 2 ? 220 : 80);
    ASSERT_EQ(bzgRenderTable.PDUnlockImgMap(checker), 0);
    bz_EnsureImgMapTexture(checker);
    bzMaterial *boxMaterial = Material("BoxSkin", 0xFFFFFFFF);
    bz_SetMaterialLayerTexture(boxMaterial, 0, checker);
    bzModel *boxModel = bz_CreateCubeModel("Box", boxMaterial, 2.0f);
    ASSERT_NE(boxModel, nullptr);
    bzLump *box = Model(boxModel, kBoxCentre[0], kBoxCentre[1], kBoxCentre[2]);
    bzModel *ballModel = bz_CreateSphereModel("Ball", Material("Ball", 0xFF3050D0), 3, 1.0f);
    ASSERT_NE(ballModel, nullptr);
    bzLump *ball = Model(ballModel, kBallCentre[0], kBallCentre[1], kBallCentre[2]);

    for (auto [caster, name] : {std::pair{box, "BoxShadow"}, std::pair{ball, "BallShadow"}})
    {
        bzModel *model = caster == box ? bz_CreateCubeModel(name, boxMaterial, 2.0f)
                                       : bz_CreateSphereModel(name, materials_.back(), 3, 1.0f);
        ASSERT_NE(model, nullptr);
        models_.push_back(model);
        bzLump *shadow = bz_Lump_CreateStencilShadow(model->name, model);
        ASSERT_NE(shadow, nullptr);
        shadow->matrix = caster->matrix;
        bz_Lump_AppendChild(root_, shadow);
    }

    bzViewport *view = bz_Viewport_Create(0, camera_, root_, 0, 0, kW, kH);
    ASSERT_NE(view, nullptr);
    bz_Viewport_SetFlags(view, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
    bz_Viewport_SetClipPlanes(view, 0.5f, 200.0f);
    view->background[0] = 0x46;
    view->background[1] = 0x6E;
    view->background[2] = 0xAA;
    bz_Viewport_SetAmbientColour(view, 0xFF333333);
    bz_RenderState_ResetDefaults();
    bz_RenderState_InitDefaults();
    bz_ShowDebugMessage(1, "%s", "Tolvane: Direct3D 8");
    bzgEngineSwitches.debugMessages = 1;

    ASSERT_EQ(bz_Engine_RenderFrame(), 0);
    ShowScreenTexture();
    Flush("d3d8_frame_scene");
    const std::vector<uint32_t> plain = frame_;

    // The sky where nothing stands; the ground lit beside the ball and darker in the box's
    // shadow (behind the box, along the sun).
    ExpectNear(320, 100, kSky, 2);
    auto [gx, gy] = Project(4.0f, kGroundY, 10.0f);
    const uint32_t groundLit = At(gx, gy);
    EXPECT_GT(int(groundLit >> 8 & 255), 100) << std::hex << groundLit;
    // The box's top edge (x -0.8, y 0.5, z 11 to 13) falls along the sun to x 0.7, z 12.9 to
    // 14.9 on the ground: (0, ground, 13.4) lies in its shadow, right of the box itself.
    // The frame's overlay darkens the viewport's rectangle at black, alpha 127, where the volumes
    // marked: the shadow is the lit ground times 128/255, in the shadow mode the display set-up
    // leaves as well (2, with the screen effect made).
    ASSERT_EQ((bzgDX8Effects.renderToTexture >> 3) & 3u, 2u);
    ASSERT_EQ(bzgDX8Effects.available & 1u, 1u);
    auto [sx, sy] = Project(0.0f, kGroundY, 13.4f);
    const uint32_t shaded = At(sx, sy);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(int(shaded >> (16 - 8 * c) & 255),
                    int(std::lround(float(groundLit >> (16 - 8 * c) & 255) * 128.0f / 255.0f)), 3)
            << std::hex << shaded << " against " << groundLit;
    // The box's near face shows both checker colours.
    auto [bx0, by0] = Project(kBoxCentre[0] - 0.5f, kBoxCentre[1] + 0.5f, kBoxCentre[2] - 1.0f);
    auto [bx1, by1] = Project(kBoxCentre[0] + 0.5f, kBoxCentre[1] + 0.5f, kBoxCentre[2] - 1.0f);
    EXPECT_NE(At(bx0, by0), At(bx1, by1));
    // The ball is blue.
    auto [ballX, ballY] = Project(kBallCentre[0], kBallCentre[1], kBallCentre[2] - 1.0f);
    const uint32_t ballPixel = At(ballX, ballY);
    EXPECT_GT(int(ballPixel & 255), int(ballPixel >> 16 & 255) * 2) << std::hex << ballPixel;
    // Some text was drawn in white near the top left.
    int inked = 0;
    for (int y = 8; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            inked += At(x, y) == 0xFFFFFF;
    EXPECT_GT(inked, 50);

    // Fog towards grey: the far ground is pulled to the fog colour, the sky stays.
    view->farClip = 60.0f;
    view->fogColour = 0xFF808080u;
    view->flags |= BZ_VIEWPORT_FOG;
    DX8_ClearScreen(0, 0); // the back buffer, as the present leaves it
    DX8_EndScene();
    ASSERT_EQ(bz_Engine_RenderFrame(), 0);
    // Streaks in the scene, and a 2-D box over the frame.
    std::vector<bzParticle> particles(4);
    for (size_t i = 0; i < particles.size(); ++i)
    {
        std::memset(&particles[i], 0, sizeof particles[i]);
        particles[i].position = {-2.0f + float(i) * 1.3f, 2.0f, 14.0f};
        particles[i].velocity = {0.0f, 3.0f, 0.0f};
        particles[i].startColour = 0xFFFFE040u;
        particles[i].next = i + 1 < particles.size() ? &particles[i + 1] : nullptr;
    }
    bzParticleSystem system{};
    system.layers[0].head = particles.data();
    system.layers[0].count = int32_t(particles.size());
    system.layers[0].mode = 1;
    system.renderFactors[0] = 0.5f;
    system.renderFactors[1] = 0.15f;
    system.renderFactors[2] = 0.1f;
    const bzM34 identity = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
    DX8_SetWorldMatrix(&identity, view);
    bzLump emitter{};
    emitter.type = BZ_LUMP_TYPE_PARTICLE_EMITTER;
    emitter.object = &system;
    DX8_PrepareSprites(&emitter, nullptr);
    ShowScreenTexture();
    EXPECT_EQ(DX8_Draw2DBox(20, 400, 60, 40, 0xFFFF0000, 0xFF00FF00, 0), 0);
    Flush("d3d8_frame_fog_streaks");
    ExpectNear(320, 100, kSky, 2);
    // The far ground is greyer than before: its colour channels closer together.
    auto [fx, fy] = Project(0.0f, kGroundY, 40.0f);
    const uint32_t before = plain[size_t(fy) * kW + fx] & 0xFFFFFF, after = At(fx, fy);
    auto spread = [](uint32_t c)
    {
        const int r = int(c >> 16 & 255), g = int(c >> 8 & 255), b = int(c & 255);
        return std::max({r, g, b}) - std::min({r, g, b});
    };
    EXPECT_LT(spread(after), spread(before)) << std::hex << before << " -> " << after;
    ExpectNear(40, 400, 0xFF0000, 8); // the box's top edge
    auto [px, py] = Project(-2.0f, 1.95f, 14.0f);
    EXPECT_GT(int(At(px, py) >> 16 & 255), 200) << std::hex << At(px, py);
}
} // namespace
