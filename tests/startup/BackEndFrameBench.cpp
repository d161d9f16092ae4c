// One whole frame of the same scene drawn through the renderer table by each back end in turn, in
// one run: OpenGL (the peer), Direct3D 8 as it starts (the frame through the screen texture, glow
// off), Direct3D 8 with the glow on, Direct3D 8 with its device sending every OpenGL state,
// sampler parameter and uniform on every draw (the device's reference path, beside its default
// that sends only what changed), and Direct3D 8 with its device converting the frame it reads
// back at every lock of the back buffer itself (the reference, beside its default where OpenGL
// writes it in the surface's layout). The display is opened as the game opens it: full screen,
// 32-bit with a stencil, presenting without waiting, so that Direct3D 8 locks the whole back buffer
// once a frame. The scene at 640 x 480 or 1024 x 768: 200 lit spheres of 512 triangles (20
// materials over one 32-bit checker texture) and 2,000 camera-facing sprites. Built as
// bench_startup; not run by the tests; needs an X display of the size (xvfb-run -a -s '-screen 0
// 1024x768x24'): the rows of the other size are skipped.
//
// Full screen (Release, llvmpipe under Xvfb, pinned to one core of a shared 8-core machine at
// load 50, interleaved repetitions of 40 frames, processor time, whose real times scatter by
// several times), every lock reading the frame back: 640 x 480 (3 repetitions) OpenGL median
// 15.5 ms (13.8-21.1), Direct3D 8 16.6 (15.7-17.8, 1.07 times), converting the read-back itself
// 17.4 (16.9-19.6); 1024 x 768 (5 repetitions) OpenGL 20.8 ms (18.7-24.3), Direct3D 8 30.6
// (29.7-37.8, 1.47 times), converting 34.4 (29.0-37.4).
//
// Each benchmark installs its back end, opens its display, builds the scene under it, draws two
// frames before timing (the Direct3D 8 back end builds its vertex shaders on first use, so that
// work stays out of the timing), checks one frame (see below), times whole frames (render,
// present, end of frame) and takes everything down again. The target: Direct3D 8 within 1.3 times
// the OpenGL frame time; the counter "against_gl" is that ratio for the Direct3D 8 benchmarks.
// Measured windowed at 640 x 480 (Release, llvmpipe under Xvfb, one pinned core of a shared 8-core
// machine, five interleaved repetitions of 40 frames, load 10): OpenGL 12.2 ms a frame, Direct3D
// 8 15.4 ms (1.26 times), the device sending every state 17.5 ms (1.43 times), Direct3D 8 with the
// glow 26.7 ms (2.19 times); the processor time of the same run (all of Mesa's drawing runs on the
// calling thread, so it holds under load where the real times scatter) 9.7, 12.1 (1.24), 14.5
// (1.49) and 21.0 ms (2.16). Before the device sent only changed states it was 1.4-3.0 times;
// before it drew each set of stage states with a fragment program made for it, 5.1-5.9 times.
// Where the rest goes (the scene cut down to one sphere and 50 sprites, 400 frames a row,
// processor time): OpenGL 0.4 ms, Direct3D 8 3.0-3.9 ms, of which 1.5-2 ms is the copy of the
// back buffer into the window at the present (writing the window's pixels: without the y-flip
// it costs nearly the same) and most of the rest the screen texture drawn into the back buffer;
// drawing straight into the window's framebuffer would take the first away. Copying the back
// buffer into a front texture at each present (now handed over instead) cost about 0.5 ms.
// Drawing the device's static vertex and index buffers from OpenGL buffer objects instead of
// its CPU copies was tried and made the Direct3D 8 frame slower on Mesa's software renderer
// (median 67 ms against 44 ms, five interleaved rounds on a loaded machine), so the device hands
// OpenGL its copies.
//
// Answers: before timing, one frame must draw every model's material group once (200 draws) and
// the sprites once; read back, the middle of every model must match the OpenGL benchmark's
// picture within 3 levels a channel and the peer's steepest step to a neighbour there (3-D
// pixels sit half a pixel apart between the back ends), and the sprite band must cover its row. The
// timed frames must draw the same counts. Any difference stops the run with an error.
#include "backends/d3d8/D3d8ReadBack.h"
#include "backends/gl/GlReadBack.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "maths/Matrix.h"
#include "models/DisplayModels.h"
#include "render/FrameDriver.h"
#include "render/Font.h"
#include "scene/Light.h"
#include "scene/ParticleSystem.h"
#include "pc/PcGL.h"
#include "pc/d3d8/D3d8Device.h"
#include "../support/BackEndSwitch.h"
#include "../support/RenderFrameSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The size of the benchmark running (one of kSizes), which must be the screen's: the display
// is opened full-screen, as the game opens it.
int kW = 640;
int kH = 480;
constexpr int kSizes[2][2] = {{640, 480}, {1024, 768}};
// The game's display: full screen, 32-bit colour with a stencil, presenting without waiting;
// under Direct3D 8 the back buffer is then lockable and locked once a frame.
constexpr uint32_t kGameDisplay = BZ_DISPLAY_STENCIL | BZ_DISPLAY_32BIT | BZ_DISPLAY_FULLSCREEN |
                                  BZ_DX8_DISPLAY_IMMEDIATE | BZ_DX8_DISPLAY_HIGHEST_RATE;
constexpr int kModels = 200;
constexpr int kMaterials = 20;
constexpr int kParticles = 2000;
constexpr float kFieldOfView = 30.0f; // half-angle across the width
constexpr float kDepth = 20.0f;       // of the models

// Where model k stands: 20 to a row, 10 rows.
float ModelX(int k)
{
    return (float(k % 20) - 9.5f) * 0.8f;
}
float ModelY(int k)
{
    return float(k / 20) * 0.8f - 1.0f;
}

enum class BackEnd
{
    OpenGL,
    Direct3D8,
    Direct3D8Glow,
    Direct3D8EveryState,        // the device sending every state on every draw (its reference path)
    Direct3D8ConvertedReadBack, // the device converting its read-backs itself (its reference)
};
constexpr int kBackEnds = 5;

// The drawing slots counted, then the back end's own.
struct Counts
{
    decltype(bzgRenderTable.PDDrawMaterialGroup) group = nullptr;
    decltype(bzgRenderTable.PDDrawSprites) sprites = nullptr;
    int64_t groups = 0, spriteDraws = 0;
};
Counts gCounts;
void CountedGroup(bzMaterialEntry *group, bzMaterial *material, const bzM34 *matrix, bzLump *lump,
                  int32_t clip)
{
    ++gCounts.groups;
    gCounts.group(group, material, matrix, lump, clip);
}
void CountedSprites(bzLump *lump, bzViewport *viewport)
{
    ++gCounts.spriteDraws;
    gCounts.sprites(lump, viewport);
}

// The OpenGL frame of the first benchmark, the answer the others are checked against.
std::vector<uint8_t> gPeerPicture;
// Frame times in milliseconds, by size and back end.
double gFrameMs[2][kBackEnds] = {};

// The display of one back end, and the scene built under it; all taken down on destruction.
class BenchFrame
{
public:
    explicit BenchFrame(BackEnd backEnd) : backEnd_(backEnd)
    {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "0", 0);
        PD3DGLSetStateShadow(backEnd_ == BackEnd::Direct3D8EveryState ? 0 : 1);
        PD3DGLSetDirectReadBack(backEnd_ == BackEnd::Direct3D8ConvertedReadBack ? 0 : 1);
        PDSetKeepActive(1);
        PDSetMessageWaitLimit(20);
        const int32_t code = OpenBackEnd(direct3D(), kW, kH, kGameDisplay);
        const PDRenderFunctionTable &t = bzgRenderTable;
        if (code != 0)
        {
            failure_ = "the display could not be opened (run under xvfb-run)";
            return;
        }
        t.PDCreate2DBuffers();
        if (backEnd_ == BackEnd::Direct3D8Glow)
            t.PDCreateDeviceBuffers(); // the glow's quads, which switch the glow on
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Font_ReleaseDefault();
        if (!ResetRenderFrame(kW, kH))
        {
            failure_ = "no draw queues";
            return;
        }
        Build();
    }
    ~BenchFrame()
    {
        if (system_)
            for (bzParticleLayer &layer : system_->layers)
                layer.head = nullptr, layer.count = 0;
        bzgRenderTable.PDDrawMaterialGroup = gCounts.group ? gCounts.group : nullptr;
        bzgRenderTable.PDDrawSprites = gCounts.sprites ? gCounts.sprites : nullptr;
        FreeFrameScene(root_, camera_, models_, materials_, {checker_});
        bz_Font_ReleaseDefault();
        bz_DrawQueue_Free();
        bz_Scene_ResetBatches();
        bz_Models_RemoveSceneServices();
        bzgEngineSwitches = {};
        CloseBackEnd(direct3D());
        DX8_DefaultDisplayHooks();
        PD3DGLSetStateShadow(1);
        PD3DGLSetDirectReadBack(1);
        gCounts = {};
    }

    const std::string &failure() const { return failure_; }
    bool direct3D() const { return backEnd_ != BackEnd::OpenGL; }

    // One whole frame; the picture read back before the present when asked.
    void Frame(std::vector<uint8_t> *picture = nullptr)
    {
        bz_Engine_RenderFrame();
        if (picture)
        {
            picture->assign(size_t(kW) * kH * 4, 0);
            if ((direct3D() ? DX8_ReadFrame(picture->data(), kW, kH)
                            : OGL_ReadFrame(picture->data(), kW, kH)) != 0)
                picture->clear();
        }
        bz_Engine_PresentFrame();
        bz_Engine_EndFrame();
    }

    // The first fault of one frame's drawing; empty when it drew what it should.
    std::string Check()
    {
        const Counts before = gCounts;
        std::vector<uint8_t> picture;
        Frame(&picture);
        if (gCounts.groups - before.groups != kModels)
            return "a frame drew " + std::to_string(gCounts.groups - before.groups) +
                   " material groups, not " + std::to_string(kModels);
        if (gCounts.spriteDraws - before.spriteDraws != 1)
            return "a frame drew the sprites other than once";
        if (picture.empty())
            return "the frame could not be read back";
        if (!direct3D())
        {
            gPeerPicture = picture;
            return std::string();
        }
        if (gPeerPicture.size() != picture.size())
            return "no OpenGL frame to check against (run the OpenGL benchmark first)";
        // The middle of every model against the peer's (a model's outline sits half a pixel apart
        // between the back ends); the sprite band, thousands of overlapping outlines, for its
        // cover only.
        const float cot = 1.0f / std::tan(kFieldOfView * 3.14159265f / 180.0f);
        int apart = 0;
        for (int k = 0; k < kModels; ++k)
        {
            const int x = int(std::lround((ModelX(k) * cot / kDepth + 1.0f) * 0.5f * kW));
            const int y =
                int(std::lround((1.0f - ModelY(k) * cot * (float(kW) / kH) / kDepth) * 0.5f * kH));
            // Within 3 levels and the peer's steepest step to a neighbour there: on a small
            // round model the shading runs steeply, and half a pixel moves it by up to a step.
            const auto peer = [](int px, int py, size_t c)
            { return int(gPeerPicture[(size_t(py) * kW + size_t(px)) * 4 + c]); };
            for (size_t c = 0; c < 3; ++c)
            {
                int step = 0;
                for (const auto &[dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}})
                    step = std::max(step, std::abs(peer(x + dx, y + dy, c) - peer(x, y, c)));
                const int ours = picture[(size_t(y) * kW + size_t(x)) * 4 + c];
                if (std::abs(ours - peer(x, y, c)) > 3 + step)
                {
                    ++apart;
                    break;
                }
            }
        }
        // The glow brightens what is bright; the comparison is of the plain frame.
        if (backEnd_ != BackEnd::Direct3D8Glow && apart > 0)
            return std::to_string(apart) + " models differ from the OpenGL frame in the middle";
        size_t covered = 0;
        for (int x = 60; x < 580; x += 52)
            covered += picture[(size_t(420 * kH / 480) * kW + size_t(x * kW / 640)) * 4 + 1] > 200;
        if (covered < 10)
            return "the sprite band is not covered";
        return std::string();
    }

private:
    // 20 x 10 spheres of radius 0.35 at depth 20, lit by a sun from behind the camera; a band of
    // 50 x 40 sprites at depth 12 across the bottom of the frame.
    void Build()
    {
        const PDRenderFunctionTable &t = bzgRenderTable;
        bzgEngineSwitches.particleGuard = 1; // the particles are filled here, not stepped
        bzgEngineSwitches.glow = backEnd_ == BackEnd::Direct3D8Glow;
        root_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        camera_ = bz_Lump_CreateCamera(nullptr, kFieldOfView);
        bzM34 sun{};
        sun.row[0] = {1, 0, 0};
        sun.row[1] = {0, 0.8f, 0.6f};
        sun.row[2] = {0, -0.6f, 0.8f};
        const bzLightParameters sunLight = {0xFFFFFFFF, 0, nullptr};
        bz_Lump_AppendChild(root_, bz_Lump_CreateLight(BZ_LUMP_TYPE_DIRLIGHT, &sun, &sunLight));
        checker_ = bz_CreateImgMap("BenchChecker", BZ_IMAGE_8888, 8, 8, 0);
        if (!checker_)
        {
            failure_ = "no image";
            return;
        }
        checker_->flags |= uint8_t(BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        checker_->textureFlags |= BZ_IMGTEX_SINGLE_LEVEL;
        t.PDLockImgMap(checker_, BZ_LOCK_WRITE);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                t.PDPutImgMapPixel(checker_, x, y, 255, 240, 220, 200);
        t.PDUnlockImgMap(checker_);
        bz_EnsureImgMapTexture(checker_);
        for (int m = 0; m < kMaterials; ++m)
        {
            char name[16];
            std::snprintf(name, sizeof name, "tone%d", m);
            bzMaterial *material = bz_CreateMaterialWithColour(
                name, 0xFF000000u | uint32_t(40 + 10 * m) << 16 | uint32_t(200 - 8 * m) << 8 |
                          uint32_t(60 + 9 * m));
            if (!material)
            {
                failure_ = "no material";
                return;
            }
            materials_.push_back(material);
            bz_SetMaterialLayerTexture(material, 0, checker_);
        }
        for (int k = 0; k < kModels; ++k)
        {
            char name[16];
            std::snprintf(name, sizeof name, "sphere%d", k);
            bzModel *model =
                bz_CreateSphereModel(name, materials_[size_t(k % kMaterials)], 3, 0.35f);
            if (!model)
            {
                failure_ = "no sphere model";
                return;
            }
            models_.push_back(model);
            bzLump *lump = bz_Lump_CreateModel(model);
            bz_M34_SetTranslation(&lump->matrix, ModelX(k), ModelY(k), kDepth);
            bz_Lump_AppendChild(root_, lump);
        }
        bzLump *sprites = bz_Lump_CreateEmitter("BenchSprites", &system_);
        if (!sprites || !system_)
        {
            failure_ = "no particle system";
            return;
        }
        particles_.resize(kParticles);
        for (int k = 0; k < kParticles; ++k)
        {
            bzParticle &p = particles_[size_t(k)];
            p = bzParticle{};
            p.position = {-6.0f + float(k % 50) * (12.0f / 49.0f),
                          -5.0f + float(k / 50) * (2.0f / 39.0f), 12.0f};
            p.age = float(k % 100) / 100.0f;
            p.startColour = 0xC0FFC040;
            p.deltaRG[0] = -120;
            p.deltaBA[0] = 150;
            p.next = k + 1 < kParticles ? &particles_[size_t(k + 1)] : nullptr;
        }
        system_->drawKind = BZ_PARTICLE_DRAW_SPRITES;
        system_->layers[0].head = particles_.data();
        system_->layers[0].count = kParticles;
        system_->layers[0].mode = 1;
        system_->startSize = 0.2f;
        system_->endSize = 0.3f;
        system_->renderFactors[0] = 1.0f; // square under Direct3D 8 as under OpenGL
        system_->boundingRadius = 30.0f;
        system_->flags |= BZ_PS_STEPPED;
        bz_M34_SetTranslation(&sprites->matrix, 0.0f, -4.0f, 12.0f);
        bz_Lump_AppendChild(root_, sprites);

        bzViewport *view = bz_Viewport_Create(0, camera_, root_, 0, 0, kW, kH);
        if (!view)
        {
            failure_ = "no viewport";
            return;
        }
        bz_Viewport_SetFlags(view, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
        view->background[0] = 40;
        view->background[1] = 90;
        view->background[2] = 60;
        bz_Viewport_SetAmbientColour(view, 0xFF404040);
        bz_Viewport_SetClipPlanes(view, 1.0f, 100.0f);

        gCounts.group = bzgRenderTable.PDDrawMaterialGroup;
        gCounts.sprites = bzgRenderTable.PDDrawSprites;
        bzgRenderTable.PDDrawMaterialGroup = CountedGroup;
        bzgRenderTable.PDDrawSprites = CountedSprites;
        // Shaders, batches and buffers are built by the first frames, outside the timing.
        if (direct3D() && bzgRenderTable.PDEndScene)
            bzgRenderTable.PDEndScene();
        Frame();
        Frame();
    }

    BackEnd backEnd_;
    std::string failure_;
    bzLump *root_ = nullptr;
    bzLump *camera_ = nullptr;
    bz_IMGMAP *checker_ = nullptr;
    bzParticleSystem *system_ = nullptr;
    std::vector<bzModel *> models_;
    std::vector<bzMaterial *> materials_;
    std::vector<bzParticle> particles_;
};

void BM_TableFrame(benchmark::State &state)
{
    const auto backEnd = BackEnd(state.range(0));
    const int size = int(state.range(1));
    kW = kSizes[size][0];
    kH = kSizes[size][1];
    // Full screen takes the screen's size: only the rows of that size run.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    PDDisplayMode desktop = {};
    if (PDGetDesktopMode(&desktop) != 0 || desktop.width != kW || desktop.height != kH)
    {
        state.SkipWithError(("needs a screen of " + std::to_string(kW) + " x " +
                             std::to_string(kH) + " (xvfb-run -s '-screen 0 " + std::to_string(kW) +
                             "x" + std::to_string(kH) + "x24')")
                                .c_str());
        return;
    }
    const bzEngineFrameHooks savedHooks = bz_Engine_GetFrameHooks();
    bz_Engine_SetFrameHooks(nullptr);
    // The Direct3D 8 rows check their frame against the OpenGL one: when no OpenGL row has run
    // before (a filter, or interleaved repetitions), the OpenGL frame is drawn here first.
    std::string peerFailure;
    if (backEnd != BackEnd::OpenGL && gPeerPicture.size() != size_t(kW) * kH * 4)
    {
        BenchFrame peer(BackEnd::OpenGL);
        peerFailure = peer.failure();
        if (peerFailure.empty())
            peerFailure = peer.Check();
    }
    if (!peerFailure.empty())
        state.SkipWithError(("the OpenGL frame: " + peerFailure).c_str());
    else
    {
        BenchFrame frame(backEnd);
        std::string failure = frame.failure();
        if (failure.empty())
            failure = frame.Check();
        if (!failure.empty())
            state.SkipWithError(failure.c_str());
        else
        {
            const Counts before = gCounts;
            const auto start = std::chrono::steady_clock::now();
            for (auto _ : state)
                frame.Frame();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            const int64_t frames = int64_t(state.iterations());
            if (gCounts.groups - before.groups != kModels * frames ||
                gCounts.spriteDraws - before.spriteDraws != frames)
                state.SkipWithError("the timed frames drew other counts than the checked frame");
            else if (frames > 0)
            {
                double *sized = gFrameMs[size];
                sized[int(backEnd)] = ms / double(frames);
                state.counters["frame_ms"] = sized[int(backEnd)];
                if (backEnd != BackEnd::OpenGL && sized[0] > 0.0)
                    state.counters["against_gl"] = sized[int(backEnd)] / sized[0];
            }
        }
    }
    bz_Engine_SetFrameHooks(&savedHooks);
}
BENCHMARK(BM_TableFrame)
    ->ArgNames({"backend", "size"})
    ->ArgsProduct({{int(BackEnd::OpenGL), int(BackEnd::Direct3D8), int(BackEnd::Direct3D8Glow),
                    int(BackEnd::Direct3D8EveryState), int(BackEnd::Direct3D8ConvertedReadBack)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(40);
} // namespace
