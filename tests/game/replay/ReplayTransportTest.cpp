// The tape transport over the real action replay: a recording of ten frames, each with one
// counting event, played to either end, stepped by single frames each way, paused and resumed,
// and ended at the newest end.
#include "game/replay/ReplayControl.h"

#include "core/Clock.h"

#include "PlayingReplay.h"
#include "ShellSetUp.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "device/RenderTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
int32_t gCount = 0;

void ApplyCount(bzReplaySession *, const void *data, void *, uintptr_t, float weight)
{
    int32_t step = 0;
    std::memcpy(&step, data, sizeof step);
    gCount += weight > 0.0f ? step : -step;
}

class ReplayTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = gReplayControl.hooks;
        ReplayControlHooks h = gReplayControlHooksDefault;
        // Only the action replay is real here.
        h.cameraSetView = [](int32_t, float) {};
        h.cameraSetFieldOfView = [](float) {};
        h.cameraSetTargets = [](const ReplayTarget *, const ReplayTarget *) {};
        h.cameraPan = [](float, float) {};
        h.hideShooter = [](int32_t) {};
        h.fade = [](int32_t, float, float) {};
        h.fadeLevel = [] { return 1.0f; };
        h.clearScreen = [] {};
        h.gotoAnalysis = [] {};
        h.controlPressed = [](int32_t) { return 0; };
        h.controlHeld = [](int32_t) { return 0; };
        h.lookupText = [](const char *key) { return key; };
        h.levelScript = []() -> LevelScript * { return nullptr; };
        h.singleView = [] {};
        gReplayControl.hooks = h;
        Replay_ResetModule();

        bz_Replay_Shutdown();
        ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
        session_ = bz_Replay_CreateSession("Count", 4, nullptr, nullptr, ApplyCount,
                                           BZ_REPLAY_NO_KEY, 1, nullptr);
        ASSERT_NE(session_, nullptr);
        RecordFrames(1000, 10);
        ASSERT_FALSE(HasFailure());
    }
    void TearDown() override
    {
        Replay_ClearAndPost();
        bz_Replay_Shutdown();
        Replay_ResetModule();
        gReplayControl.hooks = saved_;
    }
    static void Frame(int32_t ms) { RecordFrameBoundary(ms, 40); }
    // Records frames of 40 ms from firstMs on, each with one counting event, then locks.
    void RecordFrames(int32_t firstMs, int32_t count)
    {
        gCount = 0;
        for (int32_t i = 0; i < count; ++i)
        {
            Frame(firstMs + 40 * i);
            const int32_t one = 1;
            ASSERT_EQ(bz_Replay_RecordEvent(session_, 0, &one), BZ_REPLAY_OK);
            gCount += 1;
        }
        Frame(firstMs + 40 * count);
        ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    }
    bzReplaySession *session_ = nullptr;
    ReplayControlHooks saved_{};
};

TEST_F(ReplayTransportTest, TheButtonsMoveTheRealPlayback)
{
    Replay_EnterState(0.0f);
    ASSERT_TRUE(bz_Replay_IsPlayingBack());
    EXPECT_TRUE(bz_Replay_AtOldestEnd());
    EXPECT_EQ(gCount, 0);
    EXPECT_EQ(bz_Replay_GetRate(), 1.0f);
    EXPECT_FALSE(bz_Replay_IsPaused());

    Replay_PressButton(TAPE_GO_TO_END, 0.04f, 1.0f);
    EXPECT_EQ(gCount, 10);
    EXPECT_TRUE(bz_Replay_AtNewestEnd());
    Replay_PressButton(TAPE_BACK_TO_START, 0.04f, 1.0f);
    EXPECT_EQ(gCount, 0);
    EXPECT_TRUE(bz_Replay_AtOldestEnd());

    Replay_PressButton(TAPE_FRAME_ADVANCE, 0.04f, 1.0f);
    Replay_PressButton(TAPE_FRAME_ADVANCE, 0.04f, 1.1f);
    const int32_t twoFrames = gCount;
    EXPECT_GT(twoFrames, 0);
    EXPECT_TRUE(bz_Replay_IsPaused());
    Replay_PressButton(TAPE_FRAME_RETREAT, 0.04f, 1.2f);
    EXPECT_LT(gCount, twoFrames);
    EXPECT_GE(gCount, 0);

    Replay_PressButton(TAPE_PAUSE, 0.04f, 1.3f); // paused: resumes
    EXPECT_NE(bz_Replay_GetEffectiveRate(), 0.0f);
    Replay_PressButton(TAPE_PAUSE, 0.04f, 1.4f);
    EXPECT_EQ(bz_Replay_GetEffectiveRate(), 0.0f);

    Replay_PressButton(TAPE_FFWD, 0.04f, 1.5f);
    EXPECT_EQ(bz_Replay_GetRate(), 9.0f);
    EXPECT_FALSE(bz_Replay_IsPaused());
    Replay_PressButton(TAPE_REWIND, 0.04f, 1.6f);
    EXPECT_EQ(bz_Replay_GetRate(), -9.0f);

    Replay_ClearAndPost();
    EXPECT_FALSE(bz_Replay_IsPlayingBack());
    EXPECT_EQ(gCount, 10);
}

// The start of playback clears both buffers of the screen to black (the renderer's clear with
// present 1 and count 3), before the first played frame.
TEST_F(ReplayTransportTest, PlaybackStartsOnAClearedScreen)
{
    static std::vector<std::pair<int32_t, int32_t>> sClears;
    sClears.clear();
    const PDRenderFunctionTable savedTable = bzgRenderTable;
    bzgRenderTable.PDClearScreen = [](int32_t present, int32_t count) {
        sClears.push_back({present, count});
    };
    gReplayControl.hooks.clearScreen = gReplayControlHooksDefault.clearScreen;
    Replay_EnterState(0.0f);
    EXPECT_TRUE(bz_Replay_IsPlayingBack());
    EXPECT_EQ(sClears, (std::vector<std::pair<int32_t, int32_t>>{{1, 3}}));
    Replay_BeginPlayback(2, 0.5f);
    EXPECT_EQ(sClears.size(), 2u);
    // Without a renderer nothing is cleared and nothing fails.
    bzgRenderTable.PDClearScreen = nullptr;
    Replay_BeginPlayback(0, 0.6f);
    EXPECT_EQ(sClears.size(), 2u);
    bzgRenderTable = savedTable;
}

// The run's reset (the game's own, with the recording switch off as the program starts it)
// records the new run; the replay after it then plays forwards frame by frame on the
// recorded frame times, so that the engine's fixed-step time moves.
TEST_F(ReplayTransportTest, ARunAfterTheResetIsRecordedAndPlaysForwards)
{
    bz_Replay_RecordOff();
    ShellSetUp_ResetReplay();
    EXPECT_FALSE(bz_Replay_IsPlayingBack());
    ASSERT_EQ(bz_Replay_UnlockRecording(), BZ_REPLAY_OK);
    RecordFrames(5000, 5);
    ASSERT_FALSE(HasFailure());

    Replay_EnterState(0.0f);
    ASSERT_TRUE(bz_Replay_IsPlayingBack());
    EXPECT_EQ(gCount, 0);
    for (int32_t i = 1; i <= 3; ++i)
    {
        bz_Replay_PlayFrame();
        EXPECT_EQ(gCount, i);
        float step = 0.0f;
        ASSERT_TRUE(bz_Clock_GetFixedFrameTime(&step));
        EXPECT_NEAR(step, 0.04f, 1e-6f);
    }
}
} // namespace
