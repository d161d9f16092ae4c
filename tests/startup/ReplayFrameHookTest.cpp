// The action replay's frame hook after start-up: the engine installs it in the frame driver, so
// the end of each frame and the frame reset record a frame boundary while the replay records,
// and play one display frame while it plays back. The test program's main starts the engine
// with bz_InitEngine, and nothing in this program installs or removes the hook itself.
#include "ClockVirtualCounter.h"
#include "core/Clock.h"
#include "render/FrameDriver.h"
#include "replay/Replay.h"
#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayPlayback.h"

#include <gtest/gtest.h>

namespace
{
TEST(ReplayFrameHook, StartUpMakesTheFrameDriverCallTheReplaysHook)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    bzReplaySession *boundary = bz_Replay_GetFrameBoundarySession();
    ASSERT_NE(boundary, nullptr);

    // Recording: one frame boundary per frame end and per frame reset.
    bz_Engine_EndFrame();
    EXPECT_EQ(boundary->eventTotal, 1u);
    bz_Engine_EndFrame();
    bz_Engine_ResetFrame();
    bz_Engine_ClearResetFlag();
    EXPECT_EQ(boundary->eventTotal, 3u);

    // Playing back: the frame end plays one display frame at the rate (rewinding one frame),
    // and nothing more is recorded.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_Resume(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    bz_Engine_EndFrame();
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 0);
    EXPECT_EQ(boundary->eventTotal, 3u);
    bz_Replay_Shutdown();

    // Without a started replay the hook runs and records nothing.
    bz_Engine_EndFrame();
    EXPECT_EQ(bz_Replay_GetLevel(), BZ_REPLAY_LEVEL_OFF);
}

// The engine clock's frame timing is ticked by the replay's hook at the end of the frame, after
// the frame is shown; the frame's drawing (its frame-statistics print) only brings the replay's
// render times and frame periods from the clock as it stands.
TEST(ReplayFrameHook, TheClockTicksAtTheFrameEndAndTheDrawingOnlyReadsIt)
{
    VirtualCounter counter;
    counter.StartTimer();
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    counter.AdvanceMs(40);
    bz_Engine_EndFrame();
    EXPECT_EQ(bz_GetRawTimeMs(), 40);
    EXPECT_EQ(bz_GetRawFrameMs(), 40);

    counter.AdvanceMs(25);
    bz_Engine_FrameUpdate();
    bz_Engine_RenderFrame();
    EXPECT_EQ(bz_GetRawTimeMs(), 40);
    EXPECT_EQ(bz_GetRawFrameMs(), 40);
    EXPECT_FLOAT_EQ(bz_Replay_GetActualLastRenderTime(), 0.040f);
    EXPECT_FLOAT_EQ(bz_Replay_GetActualLastFramePeriod(), 0.040f);
    bz_Engine_PresentFrame();
    EXPECT_EQ(bz_GetRawTimeMs(), 40);
    bz_Engine_EndFrame();
    EXPECT_EQ(bz_GetRawTimeMs(), 65);
    EXPECT_EQ(bz_GetRawFrameMs(), 25);
    bz_Replay_Shutdown();
}
} // namespace
