// Whole frames of a scene at 640x480 on the OpenGL back end (llvmpipe under Xvfb in this
// build): the frame driver's render (the scene walk of one viewport, its material batches and
// depth queue through the OpenGL table), the present with the buffer swap, and the end of the
// frame. The scene: 200 distinct models (a sphere of 512 triangles each, 20 textured materials
// between them, lit by a directional light) and a particle system of 2,000 sprites. Built as
// bench_backends_gl; not run by the tests; needs an X display (xvfb-run -a).
//
// Its measure is a frame rate against a 60 fps target (no peer renders this scene); the
// counter "fps" is frames a second of wall time, "slots_ms" the time a frame spends inside the
// three slots that draw (material groups, sprites, the swap: our back end and the driver),
// the rest of the frame being the engine's walk, batching and state changes.
//
// Measured (Release, one pinned core of a loaded 8-core machine, llvmpipe under Xvfb, median
// of 5 interleaved repetitions): 9.2 ms a frame, 109 fps (1.8 times the 60 fps target), 8.5 ms
// of it inside the drawing slots. A profile by library puts 86 % of the frame in the driver
// (swrast_dri and the code it compiles), 6 % in the C library (mostly the driver's copies),
// 3.5 % in the kernel and 2 % in this program (the engine, the back end and the benchmark).
//
// Answers: before timing, one frame is checked as drawn: every model's material group is
// drawn once (200 draws), the sprites once, the swap once; read back before the swap, the
// middle of a model of the top row shows the model, the particle band shows particles, and a
// corner where nothing is drawn shows the background. The timed frames must draw the same
// counts. Any difference stops the run with an error.
#include "GlBenchDisplay.h"

#include "maths/Matrix.h"
#include "models/DisplayModels.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "render/FrameDriver.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "../../support/RenderFrameSupport.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int kW = kBenchWidth;
constexpr int kH = kBenchHeight;
constexpr int kModels = 200;
constexpr int kMaterials = 20;
constexpr int kParticles = 2000;
constexpr float kFieldOfView = 30.0f; // half-angle across the width
const int kBackground[3] = {40, 90, 60};

// The drawing slots wrapped: counted and timed, then the back end's own.
struct Slots
{
    decltype(bzgRenderTable.PDDrawMaterialGroup) group = nullptr;
    decltype(bzgRenderTable.PDDrawSprites) sprites = nullptr;
    decltype(bzgRenderTable.PDShowFrame) show = nullptr;
    int64_t groups = 0, spriteDraws = 0, swaps = 0;
    std::chrono::steady_clock::duration inside{};
};
Slots gSlots;

template <class F> void Timed(F f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    gSlots.inside += std::chrono::steady_clock::now() - start;
}
void CountedGroup(bzMaterialEntry *group, bzMaterial *material, const bzM34 *matrix, bzLump *lump,
                  int32_t clip)
{
    ++gSlots.groups;
    Timed([&] { gSlots.group(group, material, matrix, lump, clip); });
}
void CountedSprites(bzLump *lump, bzViewport *viewport)
{
    ++gSlots.spriteDraws;
    Timed([&] { gSlots.sprites(lump, viewport); });
}
void CountedShow()
{
    ++gSlots.swaps;
    Timed([&] { gSlots.show(); });
}

// Where a camera-space point lands (x from the left, y from the top).
void Project(float x, float y, float z, int *px, int *py)
{
    const float cot = 1.0f / std::tan(kFieldOfView * 3.14159265f / 180.0f);
    *px = int(std::lround((x * cot / z + 1.0f) * 0.5f * kW));
    *py = int(std::lround((1.0f - y * cot * (float(kW) / kH) / z) * 0.5f * kH));
}

struct FrameScene
{
    bool ready = false;
    std::string failure;
    bzLump *root = nullptr;
    bzLump *camera = nullptr;
    bzViewport *view = nullptr;
    std::vector<bzParticle> particles;
    bz_IMGMAP checker{};
    int modelPixel[2] = {0, 0};

    FrameScene()
    {
        if (!OpenBenchDisplay())
        {
            failure = "no OpenGL display (run under xvfb-run)";
            return;
        }
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        if (!ResetRenderFrame(kW, kH))
        {
            failure = "no draw queues";
            return;
        }
        // The particle systems are filled here, not stepped: the frame draws them as they are.
        bzgEngineSwitches.particlesOff = 1;
        root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        camera = bz_Lump_CreateCamera(nullptr, kFieldOfView);
        bzM34 sun{};
        sun.row[0] = {{{1, 0, 0}}};
        sun.row[1] = {{{0, 1, 0}}};
        sun.row[2] = {{{0, 0, 1}}};
        const bzLightParameters white = {0xFFFFFFFF, 0, nullptr};
        bz_Lump_AppendChild(root, bz_Lump_CreateLight(BZ_LUMP_TYPE_DIRLIGHT, &sun, &white));
        // An 8x8 checker texture with its mip levels, on every material.
        MakeCheckerTexture(&checker, 160, 220, 200);
        // 20 x 10 spheres of radius 0.35 at depth 20, rows from y = -1 up to 6.2.
        std::vector<bzMaterial *> materials;
        for (int m = 0; m < kMaterials; ++m)
        {
            char name[16];
            std::snprintf(name, sizeof name, "colour%d", m);
            bzMaterial *material = bz_CreateMaterialWithColour(
                name, 0xFF000000u | uint32_t(40 + 10 * m) << 16 | uint32_t(200 - 8 * m) << 8 |
                          uint32_t(60 + 9 * m));
            if (!material || !bz_GetMaterialLayer(material, 0))
            {
                failure = "no material";
                return;
            }
            bz_SetMaterialLayerTexture(material, 0, &checker);
            materials.push_back(material);
        }
        for (int k = 0; k < kModels; ++k)
        {
            char name[16];
            std::snprintf(name, sizeof name, "ball%d", k);
            bzModel *model =
                bz_CreateSphereModel(name, materials[size_t(k % kMaterials)], 3, 0.35f);
            if (!model)
            {
                failure = "no sphere model";
                return;
            }
            bzLump *lump = bz_Lump_CreateModel(model);
            const float x = (float(k % 20) - 9.5f) * 0.8f, y = float(k / 20) * 0.8f - 1.0f;
            bz_M34_SetTranslation(&lump->matrix, x, y, 20.0f);
            bz_Lump_AppendChild(root, lump);
            if (k == 190)
                Project(x, y, 20.0f, &modelPixel[0], &modelPixel[1]);
        }
        // 50 x 40 sprites in a band at depth 12 across the bottom of the frame.
        bzParticleSystem *system = nullptr;
        bzLump *sparks = bz_Lump_CreateEmitter("sparks", &system);
        if (!sparks || !system)
        {
            failure = "no particle system";
            return;
        }
        particles.resize(kParticles);
        for (int k = 0; k < kParticles; ++k)
        {
            bzParticle &p = particles[size_t(k)];
            p = bzParticle{};
            p.position = {{{-6.0f + float(k % 50) * (12.0f / 49.0f),
                            -5.0f + float(k / 50) * (2.0f / 39.0f), 12.0f}}};
            p.age = float(k % 100) / 100.0f;
            p.startColour = 0xC0FFC040;
            p.next = k + 1 < kParticles ? &particles[size_t(k + 1)] : nullptr;
        }
        system->drawKind = BZ_PARTICLE_DRAW_SPRITES;
        system->layers[0].head = particles.data();
        system->layers[0].count = kParticles;
        system->layers[0].mode = 1;
        system->startSize = 0.2f;
        system->endSize = 0.3f;
        system->boundingRadius = 30.0f;
        system->flags |= BZ_PS_STEPPED;
        // The particles are in world space; the walk culls the lump, at the band's middle,
        // with the bounding radius.
        bz_M34_SetTranslation(&sparks->matrix, 0.0f, -4.0f, 12.0f);
        bz_Lump_AppendChild(root, sparks);

        view = bz_Viewport_Create(0, camera, root, 0, 0, kW, kH);
        if (!view)
        {
            failure = "no viewport";
            return;
        }
        bz_Viewport_SetFlags(view, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
        for (int c = 0; c < 3; ++c)
            view->background[c] = uint8_t(kBackground[c]);
        bz_Viewport_SetAmbientColour(view, 0xFF404040);
        bz_Viewport_SetClipPlanes(view, 1.0f, 100.0f);

        gSlots.group = bzgRenderTable.PDDrawMaterialGroup;
        gSlots.sprites = bzgRenderTable.PDDrawSprites;
        gSlots.show = bzgRenderTable.PDShowFrame;
        if (!gSlots.group || !gSlots.sprites || !gSlots.show || !bzgRenderTable.PDSetWorldMatrix)
        {
            failure = "the OpenGL table lacks a drawing slot";
            return;
        }
        bzgRenderTable.PDDrawMaterialGroup = CountedGroup;
        bzgRenderTable.PDDrawSprites = CountedSprites;
        bzgRenderTable.PDShowFrame = CountedShow;
        ready = true;
    }

    // One whole frame; the picture is read back before the swap when asked.
    void Frame(std::vector<unsigned char> *picture = nullptr)
    {
        bz_Engine_RenderFrame();
        if (picture)
        {
            picture->assign(size_t(kW) * kH * 4, 0);
            glFinish();
            glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, picture->data());
        }
        bz_Engine_PresentFrame();
        bz_Engine_EndFrame();
    }

    // The first fault of one frame's drawing; empty when it drew what it should.
    std::string Check()
    {
        const Slots before = gSlots;
        std::vector<unsigned char> picture;
        Frame(&picture);
        if (gSlots.groups - before.groups != kModels)
            return "a frame drew " + std::to_string(gSlots.groups - before.groups) +
                   " material groups, not " + std::to_string(kModels);
        if (gSlots.spriteDraws - before.spriteDraws != 1 || gSlots.swaps - before.swaps != 1)
            return "a frame drew the sprites or swapped other than once";
        auto at = [&](int x, int y)
        {
            const unsigned char *p = &picture[(size_t(kH - 1 - y) * kW + size_t(x)) * 4];
            return std::vector<int>{p[0], p[1], p[2]};
        };
        auto isBackground = [&](int x, int y)
        {
            const std::vector<int> c = at(x, y);
            for (int i = 0; i < 3; ++i)
                if (std::abs(c[size_t(i)] - kBackground[i]) > 2)
                    return false;
            return true;
        };
        if (!isBackground(5, 5))
            return "the top left corner, where nothing is drawn, is not the background";
        if (isBackground(modelPixel[0], modelPixel[1]))
            return "the middle of a model of the top row shows the background";
        int px = 0, py = 0, covered = 0;
        for (int i = 0; i < 10; ++i)
        {
            Project(-5.0f + float(i), -4.0f, 12.0f, &px, &py);
            covered += isBackground(px, py) ? 0 : 1;
        }
        if (covered < 8)
            return "the particle band shows the background at " + std::to_string(10 - covered) +
                   " of 10 points";
        return std::string();
    }
};

FrameScene &TheFrameScene()
{
    static FrameScene *scene = new FrameScene;
    return *scene;
}

void BM_WholeFrame(benchmark::State &state)
{
    FrameScene &s = TheFrameScene();
    std::string failure = s.failure;
    if (failure.empty())
        failure = s.Check();
    if (!failure.empty())
    {
        state.SkipWithError(failure.c_str());
        return;
    }
    const Slots before = gSlots;
    for (auto _ : state)
        s.Frame();
    const int64_t frames = int64_t(state.iterations());
    if (gSlots.groups - before.groups != kModels * frames ||
        gSlots.spriteDraws - before.spriteDraws != frames || gSlots.swaps - before.swaps != frames)
    {
        state.SkipWithError("the timed frames drew other counts than the checked frame");
        return;
    }
    state.counters["fps"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
    state.counters["slots_ms"] =
        std::chrono::duration<double, std::milli>(gSlots.inside - before.inside).count() /
        double(frames);
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
