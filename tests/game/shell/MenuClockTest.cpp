// The in-game menu stops the game clock: on the engine's real clock, run on a virtual counter,
// game time after a menu of 5 s goes on from where it stood when the menu opened.
#include "core/Clock.h"
#include "game/shell/GameServices.h"

#include "ClockVirtualCounter.h"
#include "GameTestSupport.h"

#include <gtest/gtest.h>

namespace
{
class MenuClockTest : public GameFrameTest
{
protected:
    void SetUp() override
    {
        GameFrameTest::SetUp();
        // The clock services are the engine's own.
        gGameServices.milliseconds = gGameServicesDefault.milliseconds;
        gGameServices.frameMs = gGameServicesDefault.frameMs;
        gGameServices.frameEndMs = gGameServicesDefault.frameEndMs;
        gGameServices.stopClock = gGameServicesDefault.stopClock;
        counter_.StartTimer();
    }
    // Frames of 20 ms for ms milliseconds.
    void RunFrames(int32_t ms)
    {
        for (int32_t t = 0; t < ms; t += 20)
        {
            counter_.AdvanceMs(20);
            bz_Timer_FrameTick();
        }
    }
    float GameTime()
    {
        float delta = 0.0f;
        float time = 0.0f;
        Game_UpdateFrameTimes(&delta, &time);
        return time;
    }

    VirtualCounter counter_;
};

TEST_F(MenuClockTest, AFiveSecondMenuLeavesGameTimeWhereItStood)
{
    RunFrames(3000);
    Game_SetState(GAME_STATE_PLAY, 8);
    const float before = GameTime();
    EXPECT_NEAR(before, 3.0f, 0.05f);

    Game_EnterMenu();
    RunFrames(2000);
    Game_EnterMenu(); // a nested menu stops nothing more
    RunFrames(3000);
    Game_LeaveMenu();
    EXPECT_NEAR(GameTime(), before + 5.0f, 0.05f); // still open: the clock ran on
    Game_ResumeFromMenu(Context());
    RunFrames(20);
    EXPECT_NEAR(GameTime(), before + 0.02f, 0.03f);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_PLAY);
    EXPECT_EQ(gGameFlow.phase, 8);

    // The event time of the playing run, which counts steps, did not move either way; in
    // playback it follows game time, so it stands too.
    world_.replayTime = GameTime();
    world_.playingBack = 1;
    Game_ResetEventClock(before - 30.23f);
    EXPECT_NEAR(Game_GetEventTime(world_.replayTime), 226.0f + 0.02f * 18.3f, 0.6f);
}
} // namespace
