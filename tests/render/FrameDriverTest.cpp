// The engine frame driver through a recording renderer table: the slot order of one frame,
// viewports skipped by their before-render callback, the screen fade and tint, the blocking
// fade loop on a fixed-step clock, the frame-rate meter, the built-in mouse pointer, the text
// render-state setters, and a steady frame that takes nothing from the system heap.
#include "render/FrameDriver.h"

#include "ModelsTestSupport.h"
#include "ModeLayoutChecks.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "core/Clock.h"
#include "core/Debug.h"
#include "device/ImageRecord.h"
#include "input/Mouse.h"
#include "maths/Matrix.h"
#include "models/ImgMap.h"
#include "models/PosedPositions.h"
#include "models/SceneLink.h"
#include "pc/PcWindow.h"
#include "render/DrawQueue.h"
#include "render/Font.h"
#include "render/FrameStats.h"
#include "render/Gui.h"
#include "render/ReplayPanel.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/PooledEmitter.h"
#include "support/CubeModel.h"
#include "support/InputRecords.h"
#include "support/RawAllocFailure.h"
#include "support/RenderFrameSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

// The counter of the program's operator new (support/CountingNew.h, included once elsewhere).
inline std::atomic<long> gNewCalls{0};

namespace
{
struct Rect
{
    float x, y, w, h;
    uint32_t colour;
    bz_IMGMAP *image;
};
std::vector<int> gSlots;
std::vector<Rect> gRects;
int gShown = 0;

void S3()
{
    gSlots.push_back(3);
}
void S86()
{
    gSlots.push_back(86);
}
void S35()
{
    gSlots.push_back(35);
}
void S91()
{
    gSlots.push_back(91);
}
void S50()
{
    gSlots.push_back(50);
    ++gShown;
}
void S46(uint32_t)
{
    gSlots.push_back(46);
}
void S45(bzViewport *)
{
    gSlots.push_back(45);
}
int32_t S47(bzViewport *)
{
    gSlots.push_back(47);
    return 0;
}
int32_t S39(bzViewport *)
{
    gSlots.push_back(39);
    return 0;
}
void S74()
{
    gSlots.push_back(74);
}
int32_t S32(float x, float y, float w, float h, uint32_t colour, int32_t, bz_IMGMAP *image,
            const float *)
{
    gSlots.push_back(32);
    gRects.push_back({x, y, w, h, colour, image});
    return 0;
}

std::vector<int32_t> gFadeCalls;
void OnFade(int32_t fadedIn)
{
    gFadeCalls.push_back(fadedIn);
}

bzReplayTiming gTiming{};

class FrameDriverTest : public ModelsTest
{
protected:
    void SetUp() override
    {
        ModelsTest::SetUp();
        ASSERT_TRUE(ResetRenderFrame(640, 480));
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        bzTextScaleX = bzTextScaleY = 1.0f;
        gSlots.clear();
        gRects.clear();
        gFadeCalls.clear();
        gShown = 0;
        // Fixed-step time starts at 0: a later start can round a fade's last step short.
        bz_Engine_SetFixedTime(0.0f);
        auto &t = bzgRenderTable;
        t.PDSetFrameShaderConstants = S3;
        t.PDBeginScene = S86;
        t.PDFlush2D = S35;
        t.PDSetupGlowTarget = S91;
        t.PDShowFrame = S50;
        t.PDSetAmbientLight = S46;
        t.PDSetProjection = S45;
        t.PDSetViewport = S47;
        t.PDClearViewport = S39;
        t.PDDisableLights = S74;
        t.PDDraw2DRect = S32;
    }
    void TearDown() override
    {
        // What the tests changed of the shared render state goes back to its defaults.
        bzTextScaleX = bzTextScaleY = 1.0f;
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        bz_Engine_ClearFade();
        bzgEngineSwitches = {};
        bzgPixelAspect = 1.0f;
        bz_Display_SetSize(640, 480);
        bz_Clock_SetReplayServices(nullptr);
        bz_Engine_SetFixedTime(0.0f);
        bz_MousePointer_Release();
        while (bzViewport *v = bz_Viewport_GetFirst())
            bz_Viewport_Destroy(v);
        for (bzLump *l : lumps_)
            bz_Lump_DestroyTree(l);
        bz_Font_ReleaseDefault();
        bz_DrawQueue_Free();
        bz_Models_RemoveSceneServices();
        ModelsTest::TearDown();
    }
    // Engine time runs in fixed steps of dt while this is installed.
    void FixedClock(float dt)
    {
        gTiming = {};
        gTiming.playbackMode = 2;
        gTiming.fixedTimes = 1;
        gTiming.fixedFrameTime = dt;
        gTiming.speed = 0.0f;
        bzClockReplayServices services{};
        services.timing = &gTiming;
        bz_Clock_SetReplayServices(&services);
    }
    void Frame()
    {
        bz_Engine_FrameUpdate();
        bz_Engine_RenderFrame();
        bz_Engine_PresentFrame();
        bz_Engine_EndFrame();
    }
    std::vector<bzLump *> lumps_;
};

int32_t Refuse(bzViewport *, int32_t)
{
    return 0;
}

TEST_F(FrameDriverTest, SlotOrderOfOneFrame)
{
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 45.0f);
    lumps_ = {root, camera};
    bz_Viewport_Create(0, camera, root, 0, 0, 64, 48);
    bzViewport *skipped = bz_Viewport_Create(1, camera, root, 0, 0, 64, 48);
    bz_Viewport_SetBeforeRenderCallback(skipped, Refuse);
    bzViewport *off = bz_Viewport_Create(2, camera, root, 0, 0, 64, 48);
    bz_Viewport_Disable(off);
    bzgEngineSwitches.glow = 1;
    EXPECT_EQ(bz_Engine_RenderFrame(), 0);
    // One viewport drawn; the refused and the disabled ones not at all.
    EXPECT_EQ(gSlots, (std::vector<int>{3, 86, 46, 45, 47, 39, 74, 91, 35}));
    gSlots.clear();
    bz_Engine_PresentFrame();
    EXPECT_EQ(gSlots, std::vector<int>{50});
    const uint32_t frame = bzgFrameCounter;
    const uint32_t skeletonFrame = bz_Skeleton_GetFrameStamp();
    bz_Engine_EndFrame();
    EXPECT_EQ(bzgFrameCounter, frame + 1);
    // The posed positions that skinned lumps keep for ray queries go stale with the frame.
    EXPECT_NE(bz_Skeleton_GetFrameStamp(), skeletonFrame);
}

// With the render-skip switch (the front end's shut-down sets it) the frame draws no viewport:
// the scene's begin, the glow and the 2-D layers only; cleared, the viewport is drawn again.
TEST_F(FrameDriverTest, TheRenderSkipSwitchDrawsNoScene)
{
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 45.0f);
    lumps_ = {root, camera};
    bz_Viewport_Create(0, camera, root, 0, 0, 64, 48);
    bzgEngineSwitches.glow = 1;
    bzgEngineSwitches.renderSkip = 1;
    EXPECT_EQ(bz_Engine_RenderFrame(), 0);
    EXPECT_EQ(gSlots, (std::vector<int>{3, 86, 91, 35}));
    gSlots.clear();
    bzgEngineSwitches.renderSkip = 0;
    EXPECT_EQ(bz_Engine_RenderFrame(), 0);
    EXPECT_EQ(gSlots, (std::vector<int>{3, 86, 46, 45, 47, 39, 74, 91, 35}));
}

// A still frame shows the scene and the 2-D layers as they stand and runs nothing of a frame:
// the viewport, the fade's veil and the present, while the frame counter, the fixed-step time,
// the frame-end time and the skinned lumps' frame stamp stay where they were, and a fade that
// has reached its end is finished by the next real frame, not by the still one.
TEST_F(FrameDriverTest, AStillFrameShowsTheSceneWithoutRunningAFrame)
{
    FixedClock(0.25f);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 45.0f);
    lumps_ = {root, camera};
    bz_Viewport_Create(0, camera, root, 0, 0, 64, 48);
    Frame();
    bz_Engine_FadeOut(OnFade, 0.0f, 0x123456, 1);
    gSlots.clear();
    gShown = 0;
    const uint32_t frame = bzgFrameCounter;
    const float now = bz_Engine_Now();
    const int32_t timeMs = bz_GetTimeMs();
    const uint32_t skeletonFrame = bz_Skeleton_GetFrameStamp();
    bz_Engine_ShowStillFrame();
    bz_Engine_ShowStillFrame();
    EXPECT_EQ(gSlots, (std::vector<int>{3, 86, 46, 45, 47, 39, 74, 32, 35, 50,
                                        3, 86, 46, 45, 47, 39, 74, 32, 35, 50}));
    EXPECT_EQ(gShown, 2);
    EXPECT_EQ(bzgFrameCounter, frame);
    EXPECT_EQ(bz_Engine_Now(), now);
    EXPECT_EQ(bz_GetTimeMs(), timeMs);
    EXPECT_EQ(bz_Skeleton_GetFrameStamp(), skeletonFrame);
    EXPECT_TRUE(gFadeCalls.empty());
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
    // The next frame runs: the fade ends, the counter and the fixed-step time move on.
    Frame();
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{0});
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    EXPECT_EQ(bzgFrameCounter, frame + 1);
    EXPECT_FLOAT_EQ(bz_Engine_Now(), now + 0.25f);
}

int32_t gHiResSteps;
int32_t CountHiResStep(int32_t, int32_t)
{
    ++gHiResSteps;
    return 0;
}

// The first render point of every frame reads the high-resolution counter, which ticks the
// timer slots of kind 1 and measures the tick's deltas.
TEST_F(FrameDriverTest, EachFrameEndReadsTheHighResolutionCounter)
{
    gHiResSteps = 0;
    bzTimerSlot *slot = bz_TimerSlot_Set(1, 1000, 1, CountHiResStep, nullptr, nullptr);
    ASSERT_NE(slot, nullptr);
    bz_Engine_EndFrame();
    EXPECT_EQ(gHiResSteps, 1);
    bz_Engine_StartRenderPoint();
    EXPECT_GE(gHiResSteps, 1);
    bz_WaitMs(3);
    bz_Engine_StartRenderPoint();
    EXPECT_GE(bz_GetTickDeltaUs(), 2000u);
    slot->kind = 0; // writing kind 0 frees the slot
}

// Each frame steps the listed particle systems before the walk, so that the walk draws them;
// with the particles switched off, guarded or frozen nothing is stepped.
TEST_F(FrameDriverTest, EachFrameStepsTheParticleSystemsUnlessTheyAreOffOrFrozen)
{
    ASSERT_EQ(bz_ParticleSystem_InitPool(), BZ_ERROR_NONE);
    bzParticleSystem *system = nullptr;
    bzLump *emitter = bz_Lump_CreateEmitter("sparks", &system);
    ASSERT_NE(emitter, nullptr);
    lumps_.push_back(emitter);
    system->emissionRate = 0.0f;
    struct Case
    {
        const char *what;
        bzEngineSwitches switches;
        int32_t frozen;
        bool stepped;
    } cases[] = {
        {"running", {}, 0, true},
        {"particles off", {1, 0, 0, 0, 0}, 0, false},
        {"guarded", {0, 1, 0, 0, 0}, 0, false},
        {"frozen", {}, 1, false},
    };
    for (const Case &c : cases)
    {
        system->flags &= ~BZ_PS_STEPPED;
        bzgEngineSwitches = c.switches;
        bz_ParticleSystem_Freeze(c.frozen);
        bz_Engine_RenderFrame();
        EXPECT_EQ((system->flags & BZ_PS_STEPPED) != 0, c.stepped) << c.what;
    }
    bz_ParticleSystem_Freeze(0);
    bzgEngineSwitches = {};
}

TEST_F(FrameDriverTest, ZeroDurationFadesEndInTheFirstFrame)
{
    bz_Engine_FadeIn(OnFade, 0.0f, 0x123456, 1);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{1});
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OFF);
    EXPECT_TRUE(gRects.empty()); // faded in: alpha 0 draws nothing

    bz_Engine_FadeOut(OnFade, 0.0f, 0x123456, 1);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gFadeCalls, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    // Held out: the screen stays covered every frame, the callback is not called again.
    bz_Engine_DrawScreenFade();
    ASSERT_EQ(gRects.size(), 2u);
    EXPECT_EQ(gRects[1].colour, 0xFF123456u);
    EXPECT_EQ(gRects[1].w, 640.0f);
    EXPECT_EQ(gRects[1].h, 480.0f);
    EXPECT_EQ(gFadeCalls.size(), 2u);
    bz_Engine_ClearFade();
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gRects.size(), 2u);
}

void FadeInBehind(int32_t fadedIn)
{
    gFadeCalls.push_back(fadedIn);
    if (!fadedIn)
        bz_Engine_FadeIn(OnFade, 0.0f, 0x000000, 1);
}

// A fade out whose end starts a fade in: the fade in is kept (and ends in the next frame), the
// screen is not held covered.
TEST_F(FrameDriverTest, AFadeStartedByTheEndOfAnotherIsKept)
{
    bz_Engine_FadeOut(FadeInBehind, 0.0f, 0x123456, 1);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{0});
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gFadeCalls, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OFF);
}

TEST_F(FrameDriverTest, TintCoversTheScreenUntilCleared)
{
    bzTextScaleX = 2.0f;
    bz_Engine_SetTint(0xAA336699, 0.5f);
    for (int i = 0; i < 3; ++i)
        bz_Engine_DrawScreenFade();
    ASSERT_EQ(gRects.size(), 3u);
    EXPECT_EQ(gRects[2].colour, 0x7F336699u); // a = 127, the colour's low 24 bits
    EXPECT_EQ(gRects[2].w, 320.0f);
    EXPECT_EQ(gRects[2].h, 480.0f);
    bz_Engine_SetTint(0xFFFFFFFF, 0.0f);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gRects.size(), 3u);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OFF);
}

TEST_F(FrameDriverTest, BlockingFadeLoopEndsOnAFixedStepClock)
{
    FixedClock(0.1f);
    // Half a second at 0.1 s a frame: the loop draws frames until the fade is complete.
    bz_Engine_FadeOut(OnFade, 0.5f, 0x000000, 0);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{0});
    EXPECT_GE(gShown, 5);
    EXPECT_LE(gShown, 6);
    // The alphas drawn rise frame by frame to full cover.
    ASSERT_FALSE(gRects.empty());
    for (size_t i = 1; i < gRects.size(); ++i)
        EXPECT_GE(gRects[i].colour >> 24, gRects[i - 1].colour >> 24);
    EXPECT_EQ(gRects.back().colour >> 24, 255u);
}

// A fade keeps its progress when the time it reads switches between the real clock and the
// fixed-step time of a playback, whichever the two clocks stand at.
TEST_F(FrameDriverTest, AFadeKeepsItsProgressWhenItsClockSwitches)
{
    auto alpha = []
    {
        gRects.clear();
        bz_Engine_DrawScreenFade();
        return gRects.empty() ? 0u : gRects.back().colour >> 24;
    };
    // Begun on the fixed-step time far ahead of the real clock, then read on the real clock:
    // half faded in, it stays about half (it was covered full again without the rebase).
    FixedClock(0.1f);
    bz_Engine_SetFixedTime(500.0f);
    bz_Engine_FadeIn(OnFade, 1.0f, 0x000000, 1);
    for (int i = 0; i < 5; ++i)
        Frame();
    const uint32_t half = alpha();
    EXPECT_NEAR(static_cast<double>(half), 127.0, 2.0);
    bz_Clock_SetReplayServices(nullptr);
    EXPECT_NEAR(static_cast<double>(alpha()), 127.0, 26.0);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    // Back on the fixed-step time, now far behind where it was: the fade goes on from about
    // half and ends after about five more steps (it stood still for 500 s without the rebase).
    FixedClock(0.1f);
    bz_Engine_SetFixedTime(3.0f);
    EXPECT_LE(alpha(), half);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    for (int i = 0; i < 7 && bz_Engine_GetFadeMode() == BZ_FADE_IN; ++i)
        Frame();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OFF);
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{1});

    // Begun on the real clock and read on a fixed-step time far ahead: it starts from full
    // cover (it ended at once without the rebase) and ends on the fixed steps.
    bz_Clock_SetReplayServices(nullptr);
    bz_Engine_FadeOut(OnFade, 1.0f, 0x000000, 1);
    FixedClock(0.25f);
    bz_Engine_SetFixedTime(900.0f);
    EXPECT_LE(alpha(), 26u);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
    for (int i = 0; i < 2 && bz_Engine_GetFadeMode() == BZ_FADE_OUT; ++i)
        Frame();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    EXPECT_EQ(gFadeCalls, (std::vector<int32_t>{1, 0}));
}

// A paused playback's fixed-step time stands still: a fade then runs on the real clock, so that
// a fade out to leave a paused replay ends.
TEST_F(FrameDriverTest, AFadeEndsWhileAPlaybackIsPaused)
{
    FixedClock(0.0f);
    bz_Engine_SetFixedTime(40.0f);
    bz_Engine_FadeOut(OnFade, 0.5f, 0x000000, 1);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OUT);
    bz_SetTimeMark(-600); // the real clock 0.6 s on
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_HELD);
    EXPECT_EQ(gFadeCalls, std::vector<int32_t>{0});
}

// The frames shown when each input read ran.
std::vector<int> gShownAtInputRead;
void RecordInputRead()
{
    gShownAtInputRead.push_back(gShown);
}

TEST_F(FrameDriverTest, EachFrameOfABlockingFadeReadsTheInputAfterItIsShown)
{
    FixedClock(0.1f);
    gShownAtInputRead.clear();
    const bzEngineFrameHooks hooks = {nullptr, RecordInputRead, nullptr, nullptr};
    bz_Engine_SetFrameHooks(&hooks);
    // Input keeps being read while the fade holds the program in its loop; without the reads a
    // key pressed during the fade would never arrive.
    bz_Engine_FadeIn(OnFade, 0.3f, 0x000000, 0);
    bz_Engine_SetFrameHooks(nullptr);
    ASSERT_GE(gShown, 3);
    std::vector<int> expected;
    for (int frame = 1; frame <= gShown; ++frame)
        expected.push_back(frame);
    EXPECT_EQ(gShownAtInputRead, expected);
    // Without waiting, no frame runs and no input is read.
    gShownAtInputRead.clear();
    bz_Engine_SetFrameHooks(&hooks);
    bz_Engine_FadeOut(OnFade, 0.3f, 0x000000, 1);
    bz_Engine_SetFrameHooks(nullptr);
    EXPECT_TRUE(gShownAtInputRead.empty());
}

TEST_F(FrameDriverTest, FrameRateAppearsOnTheTenthCall)
{
    FixedClock(0.02f);
    bz_Engine_ResetFrameRate();
    // The meter counts frames; the fixed clock advances by one step per present.
    for (int i = 0; i < 9; ++i)
    {
        bz_Engine_PresentFrame();
        EXPECT_EQ(bz_Engine_GetFrameRate(), 0.0f) << i;
    }
    bz_Engine_PresentFrame();
    EXPECT_NEAR(bz_Engine_GetFrameRate(), 50.0f, 0.01f);
    for (int i = 0; i < 9; ++i)
        bz_Engine_PresentFrame();
    EXPECT_NEAR(bz_Engine_GetFrameRate(), 50.0f, 0.01f);
}

// Each frame's render starts the drawing statistics at 0 with the frame rate the meter last
// measured, which the panel then shows.
TEST_F(FrameDriverTest, EachFrameStartsTheDrawingStatisticsAtZeroWithTheFrameRate)
{
    FixedClock(0.02f);
    bz_Engine_ResetFrameRate();
    bzgRenderStats = {7.0f, 1, 2, 3, 4, 5};
    bz_Engine_RenderFrame();
    EXPECT_EQ(bzgRenderStats.framesPerSecond, 0.0f); // nothing measured yet
    for (int i = 0; i < 10; ++i)
        bz_Engine_PresentFrame();
    bzgRenderStats = {7.0f, 1, 2, 3, 4, 5};
    bz_Engine_RenderFrame();
    EXPECT_NEAR(bzgRenderStats.framesPerSecond, 50.0f, 0.01f);
    EXPECT_EQ(bzgRenderStats.facesPerFrame, 0);
    EXPECT_EQ(bzgRenderStats.vertsPerFrame, 0);
    EXPECT_EQ(bzgRenderStats.matGroupsPerFrame, 0);
    EXPECT_EQ(bzgRenderStats.texStates, 0);
    EXPECT_EQ(bzgRenderStats.texChangesPerFrame, 0);
    bzgRenderStats = {};
}

TEST_F(FrameDriverTest, BuiltInPointerPixels)
{
    InputRecords input;
    PadState &mouse = input.Mouse();
    mouse.x = 17;
    mouse.y = 23;
    bz_MousePointer_Set(nullptr);
    bz_IMGMAP *image = bz_MousePointer_GetImage();
    ASSERT_NE(image, nullptr);
    EXPECT_STREQ(image->name, "MousePointer");
    EXPECT_EQ(image->width, 32);
    EXPECT_EQ(bz_MousePointer_IsVisible(), 1);
    ASSERT_EQ(bzgRenderTable.PDLockImgMap(image, 1), 0);
    // 0 clear, 1 black, 2 white, read back as the rows say (a run from x0 to x1 covers x0 to
    // x1 - 1).
    auto at = [&](int x, int y)
    {
        uint8_t a, r, g, b;
        bzgRenderTable.PDGetImgMapPixel(image, x, y, &a, &r, &g, &b);
        return a == 0 ? 0 : (r == 0 ? 1 : 2);
    };
    const struct
    {
        int x, y, expected;
    } cases[] = {
        {0, 0, 1},   {0, 5, 1},   {1, 5, 2},   {3, 5, 2},   {4, 5, 0},   {5, 5, 1},
        {6, 5, 0},   {9, 17, 1},  {15, 17, 1}, {16, 17, 0}, {17, 17, 1}, {0, 20, 1},
        {1, 20, 2},  {2, 20, 2},  {3, 20, 0},  {4, 20, 1},  {9, 18, 1},  {4, 18, 2},
        {7, 18, 2},  {8, 18, 0},  {11, 23, 1}, {7, 23, 1},  {8, 23, 2},  {9, 23, 2},
        {10, 23, 0}, {10, 28, 1}, {11, 28, 1}, {12, 28, 0}, {31, 31, 0}, {20, 2, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(at(c.x, c.y), c.expected) << c.x << "," << c.y;
    bzgRenderTable.PDUnlockImgMap(image);

    // Drawn at the mouse's position in white.
    bz_MousePointer_Draw();
    ASSERT_EQ(gRects.size(), 1u);
    EXPECT_EQ(gRects[0].x, 17.0f);
    EXPECT_EQ(gRects[0].y, 23.0f);
    EXPECT_EQ(gRects[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(gRects[0].image, image);
    // Under a 2-D scale (a front end laid out in 1024 x 768 units on a 1280 x 1024 display) the
    // pointer still lands on the mouse's display pixel.
    bz_Engine_Set2DScale(1.25f, 0.5f);
    bz_MousePointer_Draw();
    bz_Engine_Set2DScale(1.0f, 1.0f);
    ASSERT_EQ(gRects.size(), 2u);
    EXPECT_FLOAT_EQ(gRects[1].x, 13.6f);
    EXPECT_FLOAT_EQ(gRects[1].y, 46.0f);
    gRects.pop_back();
    bz_MousePointer_Hide();
    bz_MousePointer_Draw();
    EXPECT_EQ(gRects.size(), 1u);

    uint32_t clicks = 0;
    int32_t x = 0;
    mouse.click = 3;
    bz_Mouse_GetPosition(&x, nullptr, &clicks);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(clicks, 3u);
    EXPECT_EQ(mouse.click, 0u);
}

TEST_F(FrameDriverTest, TakingTheMouseMovementReadsTheMouse)
{
    InputRecords input;
    PadState &mouse = input.Mouse();
    mouse.flags |= BZ_PAD_FLAG_SYSTEM_FED;
    PDResetMouseState();
    mouse.dx = 5;
    mouse.dy = -3;
    mouse.click = 2;
    // Two notches wait for the mouse's next read, which adds them to the wheel total.
    PDAddMouseWheel(2);
    const int32_t total = mouse.wheelTotal;

    // The click word alone does not read the mouse.
    uint32_t clicks = 0;
    bz_Mouse_GetMovement(nullptr, nullptr, &clicks);
    EXPECT_EQ(clicks, 2u);
    EXPECT_EQ(mouse.click, 0u);
    EXPECT_EQ(mouse.wheelTotal, total);

    // The movement is handed out as it stood; then the mouse is read.
    int32_t dx = 0;
    int32_t dy = 0;
    bz_Mouse_GetMovement(&dx, &dy, nullptr);
    EXPECT_EQ(dx, 5);
    EXPECT_EQ(dy, -3);
    EXPECT_EQ(mouse.wheel, 2);
    EXPECT_EQ(mouse.wheelTotal, total + 2);
    PDResetMouseState();
}

TEST_F(FrameDriverTest, TextRenderStateSetters)
{
    bz_RenderState_SetColourSet(7, 1, 2, 3, 4, 5);
    EXPECT_EQ(bzgTextColours[7].corners[0], 2u);
    EXPECT_EQ(bzgTextColours[7].corners[1], 1u);
    EXPECT_EQ(bzgTextColours[7].corners[2], 3u);
    EXPECT_EQ(bzgTextColours[7].corners[3], 4u);
    EXPECT_EQ(bzgTextColours[7].flags, 5u);
    bz_RenderState_SetColourSet(32, 9, 9, 9, 9, 9); // outside the table: ignored
    bz_RenderState_SetColourSet(-1, 9, 9, 9, 9, 9);
    EXPECT_EQ(bzgTextColours[31].corners[0], 0xFF000000u);
    EXPECT_EQ(bz_Font_GetFromTable(32), nullptr);
    EXPECT_EQ(bz_Font_GetFromTable(-1), nullptr);
    bzFont *font = bz_Font_GetDefault();
    bzFontTable[3] = font;
    EXPECT_EQ(bz_Font_GetFromTable(3), font);
    bzFontTable[3] = nullptr;
    const int32_t before = font->colourIndex;
    EXPECT_EQ(bz_Font_SetColourIndex(font, 4), before);
    EXPECT_EQ(bz_Font_SetColourIndex(font, before), 4);
    EXPECT_EQ(bz_Font_SetColourIndex(nullptr, 4), 0);
    bz_Font_SetScale(nullptr, 2, 2);
    bz_Text_SetScale(1.5f, 2.5f);
    EXPECT_EQ(bzTextScaleX, 1.5f);
    EXPECT_EQ(bzTextScaleY, 2.5f);
}

TEST_F(FrameDriverTest, DisplayAspectReachesEveryViewport)
{
    bzViewport *v = bz_Viewport_Create(0, nullptr, nullptr, 0, 0, 100, 100);
    bz_Display_SetSize(800, 600);
    bz_Display_SetAspect(16.0f / 9.0f);
    // pixel aspect = (16/9) / (4/3) = 4/3
    EXPECT_NEAR(bzgPixelAspect, 4.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(v->aspect, 4.0f / 3.0f, 1e-6f);
    bz_Display_SetAspect(4.0f / 3.0f);
    EXPECT_NEAR(v->aspect, 1.0f, 1e-6f);
    bz_Display_SetSize(0, 0);
    bz_Display_SetAspect(1.0f);
    EXPECT_EQ(bzgPixelAspect, 1.0f);
}

TEST_F(FrameDriverTest, ASteadyFrameTakesNothingFromTheHeap)
{
    bzMaterial *material = bz_CreateMaterial("m", 1);
    bzMaterial *glass = bz_CreateMaterial("g", 1);
    glass->flags = (glass->flags | 0x8000000u) & ~0x100u;
    bzModel *cube = MakeCubeModel("c", material, -0.5f, 0.5f);
    bzModel *glassCube = MakeCubeModel("g", glass, -0.5f, 0.5f);
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzLump *camera = bz_Lump_CreateCamera(nullptr, 45.0f);
    lumps_ = {root, camera};
    for (int i = 0; i < 50; ++i)
    {
        bzLump *l = bz_Lump_CreateModel(i % 2 ? cube : glassCube);
        bz_M34_SetTranslation(&l->matrix, static_cast<float>(i % 7 - 3), 0.0f,
                              static_cast<float>(5 + i));
        bz_Lump_AppendChild(root, l);
    }
    bz_Viewport_Create(0, camera, root, 0, 0, 64, 48);
    bz_Engine_SetTint(0x000000, 0.25f);
    // Recorders that keep their calls in growing vectors stand aside here.
    bzgRenderTable.PDDraw2DRect = nullptr;
    for (PDGenericSlot *slot : {&bzgRenderTable.PDSetFrameShaderConstants,
                                &bzgRenderTable.PDBeginScene, &bzgRenderTable.PDFlush2D})
        *slot = nullptr;
    bzgRenderTable.PDDisableLights = nullptr;
    bzgRenderTable.PDShowFrame = nullptr;
    bzgRenderTable.PDSetAmbientLight = nullptr;
    bzgRenderTable.PDSetProjection = nullptr;
    bzgRenderTable.PDSetViewport = nullptr;
    bzgRenderTable.PDClearViewport = nullptr;
    Frame(); // the first frame may fill pools
    RawAllocFailure failing;
    const long news = gNewCalls.load();
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_EQ(RawAllocFailure::Calls(), 0);
    EXPECT_EQ(gNewCalls.load(), news);
    failing.Restore();
    bz_ReleaseModel(cube);
    bz_ReleaseModel(glassCube);
    bz_ReleaseMaterial(material);
    bz_ReleaseMaterial(glass);
}
std::vector<std::string> gDebugLines;
void KeepLine(const char *line)
{
    if (std::string(line) != "\n")
        gDebugLines.push_back(line);
}

TEST_F(FrameDriverTest, MemoryDiagnosticsByLevel)
{
    bzDebugTextSink saved = bz_Debug_SetTextSink(KeepLine);
    gDebugLines.clear();
    bzgEngineDiagnostics = 1;
    bz_Engine_PresentFrame();
    EXPECT_EQ(bzgEngineDiagnostics, 0); // the request is answered once
    const std::vector<std::string> summary = {"\n\n\n",
                                              "* * * Memory diagnostics * * *",
                                              ">>> 98304K over 32MB <<<",
                                              "Available     : 0K",
                                              "Largest block : 0K",
                                              "Texturemem    : 0k",
                                              "Modelmem      : 0k",
                                              "\n\n\n"};
    // The texture and model memory lines depend on what is loaded: compare their heads.
    ASSERT_EQ(gDebugLines.size(), summary.size());
    for (size_t i = 0; i < summary.size(); ++i)
        EXPECT_EQ(gDebugLines[i].substr(0, 16), summary[i].substr(0, 16)) << i;

    gDebugLines.clear();
    bz_Engine_PresentFrame(); // no request: nothing printed
    EXPECT_TRUE(gDebugLines.empty());

    // A scene of a root with two NULL children, one of which holds one NULL child: the root
    // holds two and is not reported; the other three NULL lumps hold fewer than two.
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    lumps_.push_back(root);
    bzLump *leaf = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "leaf");
    bzLump *single = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "single");
    bz_Lump_AppendChild(root, leaf);
    bz_Lump_AppendChild(root, single);
    bz_Lump_AppendChild(single, bz_Lump_Create(BZ_LUMP_TYPE_NULL, "inner"));
    bzViewport *view = bz_Viewport_Create(7, nullptr, root, 0, 0, 64, 48);
    bzgEngineDiagnostics = 4;
    testing::internal::CaptureStdout(); // the report lists each lump it counts
    bz_Engine_PresentFrame();
    const std::string listed = testing::internal::GetCapturedStdout();
    bz_Viewport_Destroy(view);
    ASSERT_GE(gDebugLines.size(), summary.size() + 3 + 2 * 23 + 1);
    EXPECT_EQ(gDebugLines[8], "* * * Lump allocation count * * *");
    EXPECT_EQ(gDebugLines[9].rfind("BZ_LUMP_TYPE_NULL - ", 0), 0u);
    EXPECT_GE(std::stoi(gDebugLines[9].substr(20)), 1);
    EXPECT_EQ(gDebugLines[9 + 23], "\n* * * Lump processed count * * *");
    EXPECT_EQ(gDebugLines[9 + 47], "\n* * * Per viewport superfluous lump count * * *");
    const std::vector<std::string> perViewport(gDebugLines.begin() + 9 + 48, gDebugLines.end());
    EXPECT_NE(std::find(perViewport.begin(), perViewport.end(),
                        "Viewport 7 reports 3 superfluous null lumps"),
              perViewport.end());
    EXPECT_NE(listed.find("SuperfluousNullLump single - ACTIVE - NChidren 1"), std::string::npos);
    // Counted, not taken out: the scene is as it was.
    EXPECT_EQ(bz_Lump_CountChildren(root), 2);
    EXPECT_EQ(bz_Lump_CountChildren(single), 1);
    bz_Debug_SetTextSink(saved);
}
int gBuffersMade = 0;
void MakeBuffers()
{
    ++gBuffersMade;
}

TEST_F(FrameDriverTest, RenderStateDefaultsAreSetOnce)
{
    bzgRenderTable.PDCreate2DBuffers = MakeBuffers;
    gBuffersMade = 0;
    bz_RenderState_SetColourSet(12, 1, 2, 3, 4, 5);
    bzFontTable[2] = bz_Font_GetDefault();
    bz_RenderState_ResetDefaults();
    bz_RenderState_InitDefaults();
    EXPECT_EQ(gBuffersMade, 1);
    // The font table is cleared, row 12 back to zero with its flag word.
    EXPECT_EQ(bz_Font_GetFromTable(2), nullptr);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(bzgTextColours[12].corners[k], 0u);
    for (const bzTextColourRow &row : bzgTextColours)
        EXPECT_EQ(row.flags, 0u);
    bz_RenderState_InitDefaults();
    EXPECT_EQ(gBuffersMade, 1);
    bzgRenderTable.PDCreate2DBuffers = nullptr;
}
int gModeSets = 0, gBuffers = 0;
int32_t gModeResult = 0;
// The modes of the stand-in back end below, smallest first; none: it runs in a window.
std::vector<bzDisplayMode> gFullScreenModes;
// A back end's mode set-up as the real ones do it, leaving the size of the mode it chose in the
// display size. In a window the mode is the size asked for, a size below 10 taking 640 x 480;
// full screen it is the first listed mode that holds the size asked for, else the last.
int32_t SetMode(int32_t, int32_t width, int32_t height, int32_t, int32_t, float, uint32_t, int32_t)
{
    ++gModeSets;
    if (gModeResult)
        return gModeResult;
    if (width < 10)
        width = 640;
    if (height < 10)
        height = 480;
    if (!gFullScreenModes.empty())
    {
        const bzDisplayMode *chosen = &gFullScreenModes.back();
        for (auto m = gFullScreenModes.rbegin(); m != gFullScreenModes.rend(); ++m)
            if (m->width >= width && m->height >= height)
                chosen = &*m;
        width = chosen->width;
        height = chosen->height;
    }
    bz_Display_SetSize(width, height);
    return 0;
}
void CreateBuffers()
{
    ++gBuffers;
}

TEST_F(FrameDriverTest, DisplayModesFoundAndChanged)
{
    const bzDisplayMode modes[] = {{640, 480, 22}, {800, 600, 23}, {800, 600, 22}, {1024, 768, 24}};
    EXPECT_EQ(bz_Display_FindMode(modes, 4, 800, 600, 16), 1);
    EXPECT_EQ(bz_Display_FindMode(modes, 4, 800, 600, 32), 2);
    bzgLastError = 0;
    EXPECT_EQ(bz_Display_FindMode(modes, 4, 1024, 768, 24), -1); // other depths never match
    EXPECT_EQ(bzgLastError, 9);
    EXPECT_EQ(bz_Display_FindMode(modes, 4, 320, 200, 16), -1);
    EXPECT_EQ(bz_Display_FindMode(nullptr, 4, 640, 480, 32), -1);
    bz_Display_SetWindowed(1);
    EXPECT_EQ(bz_Display_FindMode(modes, 4, 800, 600, 16), 27);
    bz_Display_SetWindowed(0);

    bzgRenderTable.PDSetDisplayMode = SetMode;
    bzgRenderTable.PDCreateDeviceBuffers = CreateBuffers;
    gModeSets = gBuffers = 0;
    int32_t savedWidth = 0, savedHeight = 0, width = 0, height = 0;
    bz_Display_GetSize(&savedWidth, &savedHeight);
    bz_Display_SetSize(640, 480);
    gModeResult = 9;
    EXPECT_EQ(bz_Display_ChangeMode(0, 800, 600, 800, 600, 0.0f, 0, 0), 9);
    EXPECT_EQ(gBuffers, 0); // a refused mode skips the rebuilds and keeps the size
    bz_Display_GetSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    gModeResult = 0;
    EXPECT_EQ(bz_Display_ChangeMode(0, 800, 600, 800, 600, 0.0f, 0, 0), 0);
    EXPECT_EQ(gModeSets, 2);
    EXPECT_EQ(gBuffers, 1);
    bz_Display_GetSize(&width, &height); // the screen fade covers the new display
    EXPECT_EQ(width, 800);
    EXPECT_EQ(height, 600);
    bz_Display_SetSize(savedWidth, savedHeight);
    bzgRenderTable.PDSetDisplayMode = nullptr;
    bzgRenderTable.PDCreateDeviceBuffers = nullptr;
}
int gEmitterInits = 0;
void InitEmitterData()
{
    ++gEmitterInits;
}

// Each display-mode set resets the emitter pool and ends in the renderer's emitter set-up (slot
// 23): the first makes the 32 "PPEMIT" lumps (type 21), each record out of use; a later one takes
// every record out of use again, and the effects that were playing are no longer in the scene,
// with the same 32 lumps, none made twice, and slot 23 called once more. After it all 32 records
// can be taken again.
TEST_F(FrameDriverTest, EveryModeSetResetsTheEmitterPoolAndTellsTheRenderer)
{
    bz_ParticleEmitter_FreeAll(); // no pool yet, as before the first mode set
    bzgRenderTable.PDSetDisplayMode = SetMode;
    bzgRenderTable.PDCreateDeviceBuffers = CreateBuffers;
    bzgRenderTable.PDInitEmitterData = InitEmitterData;
    gModeResult = 0;
    gEmitterInits = 0;
    const int32_t lumpsBefore = bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_POOLED_EMITTER);

    ASSERT_EQ(bz_Display_ChangeMode(0, 800, 600, 800, 600, 0.0f, 0, 0), 0);
    EXPECT_EQ(gEmitterInits, 1);
    EXPECT_EQ(bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_POOLED_EMITTER), lumpsBefore + 32);
    std::vector<bzLump *> made;
    for (int32_t i = 0; i < 32; ++i)
    {
        const bzParticleEmitter *e = bz_ParticleEmitter_GetSlot(i);
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->lump, nullptr);
        EXPECT_STREQ(bz_Lump_GetName(e->lump), "PPEMIT");
        EXPECT_EQ(e->inUse, 0);
        made.push_back(e->lump);
    }
    // Three effects playing in the scene.
    bzLump *scene = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Scene");
    ASSERT_NE(scene, nullptr);
    lumps_.push_back(scene);
    for (int k = 0; k < 3; ++k)
    {
        bzParticleEmitter *e = bz_ParticleEmitter_Create();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(bz_Lump_AppendChild(scene, e->lump), 0);
    }
    ASSERT_EQ(bz_Lump_CountChildren(scene), 3);

    ASSERT_EQ(bz_Display_ChangeMode(0, 1024, 768, 1024, 768, 0.0f, 0, 0), 0);
    EXPECT_EQ(gEmitterInits, 2);
    EXPECT_EQ(bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_POOLED_EMITTER), lumpsBefore + 32);
    EXPECT_EQ(bz_Lump_CountChildren(scene), 0);
    for (int32_t i = 0; i < 32; ++i)
    {
        const bzParticleEmitter *e = bz_ParticleEmitter_GetSlot(i);
        EXPECT_EQ(e->lump, made[size_t(i)]) << i;
        EXPECT_EQ(e->inUse, 0) << i;
        EXPECT_EQ(e->lump->parent, nullptr) << i;
    }
    for (int32_t i = 0; i < 32; ++i)
        EXPECT_NE(bz_ParticleEmitter_Create(), nullptr) << i;
    EXPECT_EQ(bz_ParticleEmitter_Create(), nullptr);

    bz_ParticleEmitter_FreeAll();
    EXPECT_EQ(bz_Lump_GetTypeCounter(BZ_LUMP_TYPE_POOLED_EMITTER), lumpsBefore);
    bzgRenderTable.PDSetDisplayMode = nullptr;
    bzgRenderTable.PDCreateDeviceBuffers = nullptr;
    bzgRenderTable.PDInitEmitterData = nullptr;
}

// The display layer's windowed flag, as a back end's display set-up leaves it, decides: a display
// in a window has no modes to find (27), a full-screen one finds them.
TEST_F(FrameDriverTest, AModeIsNotLookedForWhileTheDisplayRunsInAWindow)
{
    const int32_t saved = bzgWindowed;
    const bzDisplayMode modes[] = {{640, 480, 22}, {800, 600, 23}};
    bzgWindowed = 1;
    EXPECT_EQ(bz_Display_FindMode(modes, 2, 800, 600, 16), 27);
    bzgWindowed = 0;
    EXPECT_EQ(bz_Display_FindMode(modes, 2, 800, 600, 16), 1);
    bzgWindowed = saved;
}

// A display set-up that leaves the mode's size in the display size alone, not in the console's
// screen size: the console is laid out over the mode's display all the same, and a refused mode
// leaves it.
TEST_F(FrameDriverTest, AChangedModeLaysTheConsoleOutOverTheNewDisplay)
{
    bzConsoleConfig saved{};
    bz_Console_GetConfig(&saved);
    const bzScreenSize savedScreen = bzgScreenSize;
    int32_t savedWidth = 0, savedHeight = 0;
    bz_Display_GetSize(&savedWidth, &savedHeight);
    bzgRenderTable.PDSetDisplayMode = SetMode;
    bzgRenderTable.PDCreateDeviceBuffers = CreateBuffers;

    struct Case
    {
        int32_t width, height, result;
        int32_t x, y, w, h; // the console's rectangle after the change
    };
    // Laid out over the screen: x = half the width - (width - 100) / 2, y 20, width - 100,
    // height - 40. A refused mode keeps the console as it was (here 10, 10, 300 x 200).
    const Case cases[] = {
        {800, 600, 0, 50, 20, 700, 560},
        {1024, 768, 0, 50, 20, 924, 728},
        {641, 480, 0, 50, 20, 541, 440},
        {800, 600, 9, 10, 10, 300, 200},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " -> " << c.result);
        bzConsoleConfig before = saved;
        before.x = 10;
        before.y = 10;
        before.width = 300;
        before.height = 200;
        bz_Console_Configure(&before);
        bzgScreenSize = {};
        gModeResult = c.result;
        EXPECT_EQ(bz_Display_ChangeMode(0, c.width, c.height, c.width, c.height, 0.0f, 0, 0),
                  c.result);
        bzConsoleConfig after{};
        bz_Console_GetConfig(&after);
        EXPECT_EQ(after.x, c.x);
        EXPECT_EQ(after.y, c.y);
        EXPECT_EQ(after.width, c.w);
        EXPECT_EQ(after.height, c.h);
    }

    gModeResult = 0;
    bzgRenderTable.PDSetDisplayMode = nullptr;
    bzgRenderTable.PDCreateDeviceBuffers = nullptr;
    bz_Display_SetSize(savedWidth, savedHeight);
    bzgScreenSize = savedScreen;
    bz_Console_Configure(&saved);
}
// A back end that does not have the size asked for chooses a mode of its own: the nearest it
// lists full screen (here the first of 640 x 480, 800 x 600 and 1024 x 768 that holds the size
// asked for, else the largest), 640 x 480 for a size of 0. The display size that the 2-D layer
// reads, the screen fade's full-screen rectangle, the timing panel at the display's right edge
// and the console's rectangle (x = half the width - (width - 100) / 2, y 20, width - 100,
// height - 40) all take the chosen mode's size, not the one asked for.
TEST_F(FrameDriverTest, AChangedModeCoversTheModeTheBackEndChoseNotTheOneAskedFor)
{
    bzConsoleConfig saved{};
    bz_Console_GetConfig(&saved);
    const bzScreenSize savedScreen = bzgScreenSize;
    bzgRenderTable.PDSetDisplayMode = SetMode;
    bzgRenderTable.PDCreateDeviceBuffers = CreateBuffers;
    gFullScreenModes = {{640, 480, 22}, {800, 600, 22}, {1024, 768, 22}};
    ASSERT_EQ(bz_Replay_CreateTimingPanel(), 0);

    struct Case
    {
        int32_t askedWidth, askedHeight;
        int32_t width, height; // the mode chosen
    };
    const Case cases[] = {
        {1000, 700, 1024, 768},  {700, 500, 800, 600}, {0, 0, 640, 480},
        {2048, 1536, 1024, 768}, {800, 600, 800, 600},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.askedWidth << " x " << c.askedHeight);
        bz_Display_SetSize(320, 240);
        bzgScreenSize = {};
        ASSERT_EQ(bz_Display_ChangeMode(0, c.askedWidth, c.askedHeight, c.askedWidth, c.askedHeight,
                                        0.0f, BZ_DISPLAY_FULLSCREEN, 0),
                  0);
        ExpectLaidOutOverTheMode(c.width, c.height);

        gRects.clear();
        bz_Engine_SetTint(0x102030, 1.0f);
        bz_Engine_DrawScreenFade();
        bz_Engine_ClearFade();
        ASSERT_EQ(gRects.size(), 1u);
        EXPECT_EQ(gRects[0].x, 0.0f);
        EXPECT_EQ(gRects[0].y, 0.0f);
        EXPECT_EQ(gRects[0].w, float(c.width));
        EXPECT_EQ(gRects[0].h, float(c.height));

        // The panel, 170 wide, 2 from the right edge, its top at half the height.
        gRects.clear();
        bzg2DDrawMode = nullptr;
        bz_Replay_DrawTimingPanel();
        ASSERT_FALSE(gRects.empty());
        EXPECT_EQ(gRects[0].x, float(c.width - 170 - 2));
        EXPECT_EQ(gRects[0].y, float(c.height / 2));
    }

    bz_ReleaseImgMap(bz_Replay_GetTimingPanel());
    bz_Replay_ForgetTimingPanel();
    gFullScreenModes.clear();
    bzgRenderTable.PDSetDisplayMode = nullptr;
    bzgRenderTable.PDCreateDeviceBuffers = nullptr;
    bzgScreenSize = savedScreen;
    bz_Console_Configure(&saved);
}
// Intensity, near and far offsets; the colour word apart.
float gEffect[3];
uint32_t gEffectColour;
void StoreEffect(int32_t intensity, uint32_t colour, float nearOffset, float farOffset)
{
    gEffect[0] = float(intensity);
    gEffectColour = colour;
    gEffect[1] = nearOffset;
    gEffect[2] = farOffset;
}
void LoadEffect(float *intensity, uint32_t *colour, float *nearOffset, float *farOffset)
{
    *intensity = gEffect[0];
    *colour = gEffectColour;
    *nearOffset = gEffect[1];
    *farOffset = gEffect[2];
}
int CompareInts(const void *a, const void *b)
{
    return *static_cast<const int *>(a) - *static_cast<const int *>(b);
}

TEST_F(FrameDriverTest, DisplayObjectEffectParamsAndSort)
{
    // The current display object holds one reference, given back when another replaces it.
    bz_IMGMAP *a = bz_CreateImgMap("displayA", BZ_IMAGE_1555, 4, 4, 0);
    bz_IMGMAP *b = bz_CreateImgMap("displayB", BZ_IMAGE_1555, 4, 4, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    bz_Display_SetCurrent(a);
    EXPECT_EQ(a->refCount, 2);
    bz_Display_SetCurrent(a); // the same one again keeps one reference
    EXPECT_EQ(a->refCount, 2);
    bz_Display_SetCurrent(b);
    EXPECT_EQ(a->refCount, 1);
    EXPECT_EQ(b->refCount, 2);
    EXPECT_EQ(bz_Display_GetCurrent(), b);
    bz_Display_SetCurrent(nullptr);
    EXPECT_EQ(b->refCount, 1);
    bz_ReleaseImgMap(a);
    bz_ReleaseImgMap(b);

    bzgRenderTable.PDSetEffectParams = StoreEffect;
    bzgRenderTable.PDGetEffectParams = LoadEffect;
    bz_RenderState_SetEffectParams(1, 0xFF102030u, 3.0f, 4.0f);
    float p[3] = {};
    uint32_t colour = 0;
    bz_RenderState_GetEffectParams(&p[0], &colour, &p[1], &p[2]);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(colour, 0xFF102030u);
    EXPECT_EQ(p[1], 3.0f);
    EXPECT_EQ(p[2], 4.0f);
    bzgRenderTable.PDSetEffectParams = nullptr;
    bzgRenderTable.PDGetEffectParams = nullptr;
    bz_RenderState_SetEffectParams(9, 9u, 9.0f, 9.0f); // no renderer slot: nothing
    EXPECT_EQ(gEffect[0], 1.0f);

    int values[] = {5, -2, 9, 0, 3};
    bz_Sort(values, 5, sizeof(int), CompareInts);
    EXPECT_EQ(std::vector<int>(values, values + 5), (std::vector<int>{-2, 0, 3, 5, 9}));
    bz_Sort(nullptr, 3, sizeof(int), CompareInts);
}

std::vector<bzViewport *> gNoted;
void Note43(bzViewport *v)
{
    gNoted.push_back(v);
}
int gImageInits = 0;
void Init21()
{
    ++gImageInits;
}

TEST_F(FrameDriverTest, RenderStateNoteAndImageResources)
{
    const PDRenderFunctionTable saved = bzgRenderTable;
    bzViewport *savedTarget = bzg2DDrawMode;
    bzgRenderTable.PDNote2DViewport = Note43;
    gNoted.clear();
    bzViewport a{}, b{};
    bzg2DDrawMode = &a;
    // The new state goes to the renderer and becomes current; the one before is answered.
    EXPECT_EQ(bz_RenderState_Note(&b), &a);
    EXPECT_EQ(bzg2DDrawMode, &b);
    EXPECT_EQ(bz_RenderState_Note(nullptr), &b);
    EXPECT_EQ(gNoted, (std::vector<bzViewport *>{&b, nullptr}));
    // Without the slot the state is still kept.
    bzgRenderTable.PDNote2DViewport = nullptr;
    EXPECT_EQ(bz_RenderState_Note(&a), nullptr);
    EXPECT_EQ(bzg2DDrawMode, &a);
    // The screen fade draws on the whole screen and gives the state back.
    bzgRenderTable.PDNote2DViewport = Note43;
    gNoted.clear();
    bz_Engine_SetTint(0xFF0000, 0.5f);
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(gNoted, (std::vector<bzViewport *>{nullptr, &a}));
    EXPECT_EQ(bzg2DDrawMode, &a);
    ASSERT_EQ(gRects.size(), 1u);
    EXPECT_EQ(gRects[0].colour, 0x7FFF0000u);

    // The image layer: marked started, its folder cleared, then the renderer's slot 21.
    const int32_t open = bzgImage_libraryOpen;
    char folder[BZ_IMGMAP_FOLDER_SIZE];
    std::memcpy(folder, bzgImage_folder, sizeof folder);
    bzgImage_libraryOpen = 0;
    std::memset(bzgImage_folder, 'x', sizeof bzgImage_folder);
    gImageInits = 0;
    bzgRenderTable.PDInitImageResources = Init21;
    bz_Engine_InitImageResources();
    EXPECT_EQ(bzgImage_libraryOpen, 1);
    EXPECT_EQ(std::count(bzgImage_folder, bzgImage_folder + BZ_IMGMAP_FOLDER_SIZE, 0),
              BZ_IMGMAP_FOLDER_SIZE);
    EXPECT_EQ(gImageInits, 1);
    bzgImage_libraryOpen = open;
    std::memcpy(bzgImage_folder, folder, sizeof folder);
    bzg2DDrawMode = savedTarget;
    bzgRenderTable = saved;
}
} // namespace
