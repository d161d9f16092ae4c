#include "ClockVirtualCounter.h"
#include "core/Clock.h"
#include "core/TimingStats.h"
#include "render/FrameStats.h"
#include "render/Font.h"
#include "replay/Replay.h"
#include "replay/ReplayDiagnostics.h"
#include "support/TestSupport.h"
#include "device/RenderTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct FakePanel
{
    static inline std::vector<std::string> printed;
    static inline std::vector<bzViewport *> notes;
    static inline std::vector<uint32_t> rects;
    static inline bzRenderStats stats;
    static void Note(bzViewport *v) { notes.push_back(v); }
    static int32_t Rect(float, float, float, float h, uint32_t colour, int32_t, bz_IMGMAP *,
                        const float *)
    {
        rects.push_back(colour);
        EXPECT_GT(h, 0.0f);
        EXPECT_EQ(bzg2DDrawMode, nullptr); // drawn to the whole screen
        return 0;
    }
    // Every text run the panel prints; each line is one run.
    static void Print(bzTextRun *run)
    {
        printed.emplace_back(run->start, run->end);
        std::vector<bzTextVertex> vertices(static_cast<size_t>(run->vertexCount));
        run->fill(run, vertices.data());
    }
    FakePanel()
    {
        printed.clear();
        notes.clear();
        rects.clear();
        stats = {50.0f, 20000, 30000, 12, 3, 4};
        bz_FrameStats_SetRenderStats(&stats);
        bzgRenderTable.PDNote2DViewport = Note;
        bzgRenderTable.PDDraw2DRect = Rect;
        bzgRenderTable.PDAdd2DVertexList = Print;
    }
    ~FakePanel()
    {
        bz_FrameStats_SetRenderStats(nullptr);
        bzgRenderTable = PDRenderFunctionTable{};
        bz_Font_ReleaseDefault();
    }
};

// The action replay started and recording, its frame hook ticking the engine clock and the
// frame-statistics print bringing the replay's timing values from it; shut down at the end of
// its life.
struct RecordingReplay
{
    RecordingReplay()
    {
        bz_Replay_Shutdown();
        EXPECT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
    }
    ~RecordingReplay() { bz_Replay_Shutdown(); }
};

TEST(FrameStats, FrameStatisticsPanel)
{
    VirtualCounter counter;
    counter.StartTimer();
    FakePanel panel;
    RecordingReplay replay;
    bzViewport *target = reinterpret_cast<bzViewport *>(&panel); // any address will do
    bzg2DDrawMode = target;

    counter.AdvanceMs(50);
    bz_Replay_Frame();    // the frame hook ticks the clock
    bz_PrintFrameStats(); // off: nothing drawn
    EXPECT_TRUE(panel.printed.empty());
    EXPECT_EQ(bz_GetRawTimeMs(), 50);

    counter.AdvanceMs(20);
    bz_Replay_Frame(); // the next frame
    bz_FrameStats_Toggle();
    EXPECT_EQ(bz_FrameStats_IsEnabled(), 1);
    bz_PrintFrameStats();
    EXPECT_EQ(bz_GetRawTimeMs(), 70);
    const std::vector<std::string> expected = {"FRAMES:\t\t\t50.00",     "FACES PF:\t\t\t20000",
                                               "M FACES PS:\t\t1.0000",  "VERTS PF:\t\t\t30000",
                                               "M VERTS PS:\t\t1.5000",  "MATGROUP PF:\t\t12",
                                               "MATGROUP PS:\t\t600.00", "TEX STATES:\t\t3",
                                               "TEX CHANGES:\t\t4",      "S DRAW:     @J(120)0.00"};
    EXPECT_EQ(panel.printed, expected);
    EXPECT_EQ(panel.rects, (std::vector<uint32_t>{0x80000000u}));
    EXPECT_EQ(panel.notes, (std::vector<bzViewport *>{nullptr, target}));
    EXPECT_EQ(bzg2DDrawMode, target); // restored

    bz_FrameStats_Toggle();
    EXPECT_EQ(bz_FrameStats_IsEnabled(), 0);
    panel.printed.clear();
    bz_PrintFrameStats();
    EXPECT_TRUE(panel.printed.empty());
    bzg2DDrawMode = nullptr;
}

// A disabled panel draws nothing, while each call still brings the replay's estimated and
// actual render times and frame periods from the engine clock, which it never ticks itself (the
// frame hook does); enabled again it draws. Without a renderer or a font it draws nowhere and
// takes no harm.
TEST(FrameStats, DisabledPanelDrawsNothingButStillUpdatesTheReplay)
{
    VirtualCounter counter;
    counter.StartTimer();
    {
        FakePanel panel;
        RecordingReplay replay;
        bz_FrameStats_Enable();
        counter.AdvanceMs(10);
        bz_Replay_Frame();
        bz_PrintFrameStats();
        EXPECT_EQ(bz_GetRawTimeMs(), 10);
        EXPECT_FLOAT_EQ(bz_Replay_GetActualLastRenderTime(), 0.010f);
        EXPECT_EQ(panel.printed.size(), 10u);
        EXPECT_EQ(panel.rects.size(), 1u);
        bz_FrameStats_Disable();
        bz_FrameStats_Disable(); // twice is once
        panel.printed.clear();
        panel.rects.clear();
        counter.AdvanceMs(30);
        bz_PrintFrameStats();
        bz_PrintFrameStats();
        EXPECT_EQ(bz_GetRawTimeMs(), 10); // not ticked by the print
        bz_Replay_Frame();
        EXPECT_EQ(bz_GetRawTimeMs(), 40);
        EXPECT_FLOAT_EQ(bz_Replay_GetActualLastRenderTime(), 0.010f); // until the next print
        bz_PrintFrameStats();
        const struct
        {
            float replay;
            int32_t engineMs;
        } values[] = {
            {bz_Replay_GetNextRenderTime(), bz_GetTimeMs()},
            {bz_Replay_GetLastRenderTime(), bz_GetPrevTimeMs()},
            {bz_Replay_GetActualLastRenderTime(), 40},
            {bz_Replay_GetNextFramePeriod(), bz_GetFrameMs()},
            {bz_Replay_GetLastFramePeriod(), bz_GetPrevFrameMs()},
            {bz_Replay_GetActualLastFramePeriod(), 30},
        };
        for (const auto &v : values)
            EXPECT_FLOAT_EQ(v.replay, static_cast<float>(v.engineMs) * 0.001f);
        EXPECT_TRUE(panel.printed.empty());
        EXPECT_TRUE(panel.rects.empty());
        bz_FrameStats_Toggle(); // from disabled: enabled
        bz_PrintFrameStats();
        EXPECT_EQ(panel.printed.size(), 10u);
        bz_FrameStats_Disable();
    }
    // No services installed: nothing to draw with, nothing to update.
    bz_FrameStats_Enable();
    bz_PrintFrameStats();
    bz_FrameStats_Disable();
    EXPECT_EQ(bz_FrameStats_IsEnabled(), 0);
    bz_Font_ReleaseDefault(); // the default font the last call made
}

// ---------------------------------------------------------------------------------------
// Waves

} // namespace
