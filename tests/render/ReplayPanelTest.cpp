// The action replay's timing panel through a recording renderer table: drawn by the
// frame-statistics print beside the current 2-D viewport, with the engine clock's values
// outside playback and the playback clock's while the replay plays back.
#include "ClockVirtualCounter.h"
#include "RecordingRenderTable.h"
#include "core/Clock.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "models/ImgMap.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/FrameStats.h"
#include "render/ReplayPanel.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
using renderrecorder::Recorder;
using renderrecorder::Rect;

float QuarterSecondLag()
{
    return 0.25f;
}

class ReplayPanel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Replay_Shutdown();
        bz_Replay_ForgetTimingPanel();
        bz_FrameStats_Disable();
        Recorder::Install(bz_Replay_GetTimingPanel);
        bz_Replay_SetPanelLagSource(QuarterSecondLag);
    }
    void TearDown() override
    {
        bz_Replay_Shutdown();
        if (bz_IMGMAP *image = bz_Replay_GetTimingPanel())
            bz_ReleaseImgMap(image);
        bz_Replay_ForgetTimingPanel();
        bz_Replay_SetPanelLagSource(nullptr);
        bzg2DDrawMode = nullptr;
        bzgRenderTable = {};
        bz_Font_ReleaseDefault();
        bz_Display_SetSize(640, 480);
    }
    static int32_t PanelImages()
    {
        int32_t n = 0;
        for (bz_IMGMAP *image = bzgImage_list; image; image = image->next)
            n += image->name && std::string(image->name) == "AR_Diagnostics";
        return n;
    }
};

TEST_F(ReplayPanel, NothingIsDrawnWithoutAPanelAndOneImageMapIsMadeOnce)
{
    bz_PrintFrameStats();
    EXPECT_TRUE(Recorder::rects.empty());
    EXPECT_TRUE(Recorder::text.empty());

    EXPECT_EQ(bz_Replay_CreateTimingPanel(), 0);
    bz_IMGMAP *panel = bz_Replay_GetTimingPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(bz_Replay_CreateTimingPanel(), 0);
    EXPECT_EQ(bz_Replay_GetTimingPanel(), panel);
    EXPECT_EQ(PanelImages(), 1);
    EXPECT_EQ(panel->width, 170);
    EXPECT_EQ(panel->height, 84);

    // Forgotten, the panel draws nothing; its image map is left to its owner.
    bz_Replay_ForgetTimingPanel();
    bz_PrintFrameStats();
    EXPECT_TRUE(Recorder::rects.empty());
    EXPECT_EQ(PanelImages(), 1);
    bz_ReleaseImgMap(panel);
    EXPECT_EQ(PanelImages(), 0);
}

TEST_F(ReplayPanel, ARefusedImageMapLeavesNoPanel)
{
    bzgRenderTable.PDUpdateImgMapTexture = [](bz_IMGMAP *) -> int32_t { return 12; };
    EXPECT_EQ(bz_Replay_CreateTimingPanel(), 10);
    EXPECT_EQ(bz_Replay_GetTimingPanel(), nullptr);
    EXPECT_EQ(PanelImages(), 0);
    bz_Replay_DrawTimingPanel();
    EXPECT_TRUE(Recorder::rects.empty());
    EXPECT_TRUE(Recorder::text.empty());
}

TEST_F(ReplayPanel, ThePanelStandsAtTheRightOfTheViewportHalfWayDown)
{
    ASSERT_EQ(bz_Replay_CreateTimingPanel(), 0);
    struct Case
    {
        bool viewport;
        int32_t x, y, width, height;
        float wantX, wantY;
    };
    // x + width - 172, y + height / 2 (halved towards zero); the whole display without a 2-D
    // viewport.
    const Case cases[] = {
        {true, 10, 20, 300, 201, 138.0f, 120.0f},
        {true, 0, 0, 172, 1, 0.0f, 0.0f},
        {false, 0, 0, 800, 600, 628.0f, 300.0f},
    };
    for (const Case &c : cases)
    {
        Recorder::Clear();
        bzViewport view{};
        view.x = c.x;
        view.y = c.y;
        view.width = c.width;
        view.height = c.height;
        bz_Display_SetSize(c.width, c.height);
        bzg2DDrawMode = c.viewport ? &view : nullptr;
        bz_PrintFrameStats();
        ASSERT_EQ(Recorder::rects.size(), 1u) << c.x;
        const Rect &r = Recorder::rects[0];
        EXPECT_EQ(r.x, c.wantX);
        EXPECT_EQ(r.y, c.wantY);
        EXPECT_EQ(r.w, 170.0f);
        EXPECT_EQ(r.h, 84.0f);
        EXPECT_EQ(r.colour, 0x80000080u);
        EXPECT_EQ(r.image, nullptr);
        EXPECT_EQ(Recorder::text.size(), 7u);
        // Its image map is filled with colour 0 each time.
        EXPECT_EQ(Recorder::locks, 1);
        EXPECT_EQ(Recorder::pixels, std::vector<int64_t>(170 * 84, 0));
        // The 2-D target is given back.
        EXPECT_EQ(bzg2DDrawMode, c.viewport ? &view : nullptr);
    }
    bzg2DDrawMode = nullptr;
}

// The seven frame-boundary events of a recording at 1000, 1040, ... ms, each recording a last
// render time 25 ms before its next render time and a last frame period 3 ms longer than its
// next one.
void RecordFrames()
{
    for (int32_t f = 0; f < 7; ++f)
    {
        const int32_t next = 1000 + 40 * f;
        const int8_t renderDiff = -25;
        const uint8_t data[8] = {static_cast<uint8_t>(next),
                                 static_cast<uint8_t>(next >> 8),
                                 0,
                                 0,
                                 40,
                                 0,
                                 static_cast<uint8_t>(renderDiff),
                                 3};
        ASSERT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data),
                  BZ_REPLAY_OK);
    }
}

TEST_F(ReplayPanel, TheEngineClocksValuesThenThePlaybackClocks)
{
    ASSERT_EQ(bz_Replay_CreateTimingPanel(), 0);
    VirtualCounter counter;
    counter.StartTimer();
    // From the reset (a steady 30 ms frame), a frame of 100 ms: the raw time 100, the average
    // (9 x 300 / 10 + 100) / 10 = 37 ahead of it gives 137, a period of 137 - 30 = 107; the
    // previous time and period stay at 30.
    counter.AdvanceMs(100);
    bz_Timer_SmoothFrame();
    bz_PrintFrameStats();
    const std::vector<std::string> engine = {
        "Estmtd next Render Time 0.137",  "Estmtd Last Render Time 0.030",
        "Actual Last Render Time 0.100",  "Estmtd next Frame Period 0.107",
        "Estmtd Last Frame Period 0.030", "Actual Last Frame Period 0.100",
        "Mechanics overrun 0.250"};
    EXPECT_EQ(Recorder::text, engine);

    // A recording that is not played back leaves the engine's values on show.
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    RecordFrames();
    Recorder::Clear();
    bz_Replay_DrawTimingPanel();
    EXPECT_EQ(Recorder::text, engine);

    // Played back one frame backwards from the newest end: the clock is seated from the two
    // newest boundaries, 1240 and 1200 ms. The playback time is the older one's, 1.200, its
    // last render time 0.025 earlier; the step is -0.040, the last step -0.003 - 0.040, and
    // the last frame periods 1 x -0.043 + -0.040.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    Recorder::Clear();
    bz_PrintFrameStats();
    const std::vector<std::string> playback = {
        "Estmtd next Render Time 1.200",   "Estmtd Last Render Time 1.175",
        "Actual Last Render Time 1.175",   "Estmtd next Frame Period -0.040",
        "Estmtd Last Frame Period -0.083", "Actual Last Frame Period -0.083",
        "Mechanics overrun 0.250"};
    EXPECT_EQ(Recorder::text, playback);

    // Stopped, the engine clock's values show again.
    ASSERT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
    Recorder::Clear();
    bz_Replay_DrawTimingPanel();
    EXPECT_EQ(Recorder::text, engine);
}
} // namespace
