// One pass of the main loop, the frame counting of a run, the event clock and the exit, with
// recording services in place of the engine and the game's modules.
#include "GameTestSupport.h"

#include <iterator>

#include <gtest/gtest.h>

namespace
{
class MainLoopTest : public GameFrameTest
{
};

TEST_F(MainLoopTest, APassThatEntersAStateEndsAfterTheStateFunction)
{
    world_.frameEndMs = 1000; // 1 s: the title stays
    // State 0 goes to the title state, phase 1: nothing after the state function.
    Game_RunPass(Context());
    EXPECT_EQ(gGameFlow.state, GAME_STATE_TITLE);
    EXPECT_EQ(gGameFlow.phase, GAME_PHASE_ENTER);
    const std::vector<std::string> entered = {"inputPoll", "inputUpdate", "installStepHook"};
    EXPECT_EQ(TakeLog(), entered);

    // The next pass runs the new state at once and, in its running phase, the rest in order;
    // the front end is updated only while it is on.
    Game_RunPass(Context());
    const std::vector<std::string> running = {
        "inputPoll",       "inputUpdate", "useFrontEndView",    "screen(2)",
        "burstUpdateSpin", "burstUpdate", "soundUpdateAmbient", "soundUpdateMusic",
        "frontEndUpdate",  "renderFrame"};
    EXPECT_EQ(TakeLog(), running);

    Game_FrontEndOff();
    gGameFlow.menuOpen = 1; // the burst effect rests while the in-game menu is open
    Game_RunPass(Context());
    const std::vector<std::string> quiet = {"inputPoll", "inputUpdate", "soundUpdateAmbient",
                                            "soundUpdateMusic", "renderFrame"};
    EXPECT_EQ(TakeLog(), quiet);
}

TEST_F(MainLoopTest, FrameTimesComeFromTheEngineFrameOrTheReplayedFrame)
{
    float delta = 0.0f;
    float time = 0.0f;
    world_.frameMs = 40;
    world_.frameEndMs = 12345;
    Game_UpdateFrameTimes(&delta, &time);
    EXPECT_FLOAT_EQ(delta, 0.04f);
    EXPECT_FLOAT_EQ(time, 12.345f);

    world_.playingBack = 1;
    world_.replayLength = 0.02f;
    world_.replayTime = 3.5f;
    Game_UpdateFrameTimes(&delta, &time);
    EXPECT_FLOAT_EQ(delta, 0.02f);
    EXPECT_FLOAT_EQ(time, 3.5f);
}

TEST_F(MainLoopTest, CountFrameAddsOnlyGapsLongerThan500MsToThePausedTotal)
{
    GameContext &c = *Context();
    c.lastFrameMs = 1000;
    world_.ms = 1500; // 500: not a pause
    world_.frameMs = 33;
    Game_CountFrame(&c);
    EXPECT_EQ(c.pausedMs, 0);
    EXPECT_EQ(c.frameCount, 1);
    EXPECT_EQ(c.eventMs, 33);
    EXPECT_EQ(c.lastFrameMs, 1500);

    world_.ms = 2001; // 501: the whole gap
    Game_CountFrame(&c);
    EXPECT_EQ(c.pausedMs, 501);
    EXPECT_EQ(c.frameCount, 2);

    // While the replay plays back, the played frame's length times 1000 (plus 0.0001).
    world_.playingBack = 1;
    world_.replayLength = 0.017f;
    world_.ms = 2020;
    Game_CountFrame(&c);
    EXPECT_EQ(c.eventMs, 33 + 33 + 17);
}

TEST_F(MainLoopTest, EventTimeIsFilmFrame226At30Point23SecondsAndRuns18Point3ASecond)
{
    // Steps of 0.04 s less the dynamics' time origin.
    world_.steps = 0;
    world_.origin = -30.23f;
    EXPECT_EQ(Game_GetEventTime(10.0f), 226.0f);
    world_.steps = 25; // one second on
    EXPECT_NEAR(Game_GetEventTime(11.0f), 226.0f + 18.3f, 1e-3f);
    world_.steps = 50;
    EXPECT_NEAR(Game_GetEventTime(12.0f), 226.0f + 2 * 18.3f, 1e-3f);
    world_.steps = 0;
    world_.origin = 0.0f;
    EXPECT_NEAR(Game_GetEventTime(0.0f), 226.0f - 30.23f * 18.3f, 1e-3f);

    // The first result beyond 226 noted when frame 226 was passed: at time 11 one second
    // beyond it, so at time 10; playback counts from there.
    world_.playingBack = 1;
    EXPECT_NEAR(Game_GetEventTime(10.0f), 226.0f, 1e-3f);
    EXPECT_NEAR(Game_GetEventTime(12.5f), 226.0f + 2.5f * 18.3f, 1e-3f);
}

TEST_F(MainLoopTest, PlaybackBeforeFrame226CountsFromTheScriptReset)
{
    Game_ResetEventClock(4.0f);
    world_.playingBack = 1;
    EXPECT_EQ(Game_GetEventTime(4.0f + 30.23f), 226.0f);
    EXPECT_NEAR(Game_GetEventTime(4.0f + 30.23f + 2.0f), 226.0f + 2 * 18.3f, 1e-3f);
    EXPECT_NEAR(Game_GetEventTime(4.0f), 226.0f - 30.23f * 18.3f, 1e-2f);
}

TEST_F(MainLoopTest, TheExitStateFreesShutsDownResumesALaunchAndExitsWithZero)
{
    Game_SetState(GAME_STATE_EXIT, 0);
    try
    {
        Game_RunPass(Context());
        FAIL() << "the exit state returned";
    }
    catch (const GameExited &e)
    {
        EXPECT_EQ(e.code, 0);
    }
    const std::vector<std::string> expected = {"inputPoll", "inputUpdate", "freeTextTable",
                                               "shutdown", "exit(0)"};
    EXPECT_EQ(TakeLog(), expected);

    // A program launched for the exit is resumed after the shut-down.
    gGameFlow.launched = 1;
    EXPECT_THROW(Game_Exit(), GameExited);
    const std::vector<std::string> launched = {"freeTextTable", "shutdown", "resume", "exit(0)"};
    EXPECT_EQ(TakeLog(), launched);
}

TEST_F(MainLoopTest, UnusedAndUnknownStatesRunNothing)
{
    for (int32_t state : {10, 11, 12, 16, 99, -5})
    {
        SCOPED_TRACE(state);
        Game_SetState(state, GAME_PHASE_RUN);
        world_.log.clear();
        Game_RunState(0.033f, 1.0f, Context());
        EXPECT_TRUE(world_.log.empty());
        EXPECT_EQ(gGameFlow.state, state);
        EXPECT_EQ(gGameFlow.phase, GAME_PHASE_RUN);
    }
}
} // namespace

namespace
{
// The two halves of a pass on their own: the input half works out the frame's times and reads
// the controls; the output half draws nothing in a pass whose state was just entered, and
// otherwise updates and draws in the loop's order.
TEST_F(MainLoopTest, EachHalfOfAPassRunsItsOwnStepsInOrder)
{
    world_.frameMs = 40;
    world_.frameEndMs = 2500;
    float delta = 0.0f;
    float time = 0.0f;
    Game_RunPassInput(Context(), &delta, &time);
    EXPECT_FLOAT_EQ(delta, 0.04f);
    EXPECT_FLOAT_EQ(time, 2.5f);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"inputPoll", "inputUpdate"}));

    const struct
    {
        int32_t phase, menuOpen, frontEnd;
        std::vector<std::string> calls;
    } cases[] = {
        {GAME_PHASE_ENTER, 0, 1, {}},
        {GAME_PHASE_RUN,
         0,
         1,
         {"burstUpdateSpin", "burstUpdate", "soundUpdateAmbient", "soundUpdateMusic",
          "frontEndUpdate", "renderFrame"}},
        {GAME_PHASE_RUN, 1, 0, {"soundUpdateAmbient", "soundUpdateMusic", "renderFrame"}},
    };
    for (const auto &c : cases)
    {
        gGameFlow.phase = c.phase;
        gGameFlow.menuOpen = c.menuOpen;
        gGameFlow.frontEndActive = c.frontEnd;
        Game_RunPassOutput(Context());
        EXPECT_EQ(TakeLog(), c.calls) << c.phase << " " << c.menuOpen;
    }
}
} // namespace

namespace
{
// What each call of a pass was given: its name and the (delta, time) it saw.
struct SeenTimes
{
    std::string call;
    float delta, time;
};
std::vector<SeenTimes> gSeen;

// A call may start or stop the replay's playback: every later call of the same pass gets the
// frame times worked out after it, the played frame's while the playback runs and the engine's
// once it has stopped.
TEST_F(MainLoopTest, APlaybackStartedOrStoppedInAPassGivesTheLaterCallsTheirNewTimes)
{
    gSeen.clear();
    world_.frameMs = 40;
    world_.frameEndMs = 9000;
    world_.replayLength = 0.02f;
    world_.replayTime = 3.5f;
    // The input poll starts the playback; the state function (playing, running) is given the
    // played frame's times; the sound's ambient update stops the playback again.
    gGameServices.inputPoll = [](float d, float t, GameContext *)
    {
        gSeen.push_back({"inputPoll", d, t});
        gFake->playingBack = 1;
    };
    gGameServices.inputUpdate = [](float d, float t) { gSeen.push_back({"inputUpdate", d, t}); };
    gGameServices.updateFrame = [](float d, float t, GameContext *) {
        gSeen.push_back({"updateFrame", d, t});
    };
    gGameServices.burstUpdate = [](float d, float t) { gSeen.push_back({"burstUpdate", d, t}); };
    gGameServices.soundUpdateAmbient = [](float d, float t)
    {
        gSeen.push_back({"soundUpdateAmbient", d, t});
        gFake->playingBack = 0;
    };
    gGameServices.soundUpdateMusic = [](float d, float t) {
        gSeen.push_back({"soundUpdateMusic", d, t});
    };
    gGameServices.renderFrame = [](float d, float t, GameContext *) {
        gSeen.push_back({"renderFrame", d, t});
    };
    Game_SetState(GAME_STATE_PLAY, 8);
    gGameFlow.frontEndActive = 0;
    gGameFlow.menuOpen = 0;
    Game_RunPass(Context());

    const SeenTimes expected[] = {
        {"inputPoll", 0.04f, 9.0f},          {"inputUpdate", 0.02f, 3.5f},
        {"updateFrame", 0.02f, 3.5f},        {"burstUpdate", 0.02f, 3.5f},
        {"soundUpdateAmbient", 0.02f, 3.5f}, {"soundUpdateMusic", 0.04f, 9.0f},
        {"renderFrame", 0.04f, 9.0f},
    };
    ASSERT_EQ(gSeen.size(), std::size(expected));
    for (size_t i = 0; i < gSeen.size(); ++i)
    {
        SCOPED_TRACE(expected[i].call);
        EXPECT_EQ(gSeen[i].call, expected[i].call);
        EXPECT_FLOAT_EQ(gSeen[i].delta, expected[i].delta);
        EXPECT_FLOAT_EQ(gSeen[i].time, expected[i].time);
    }
    // The pass's kept times are the last call's.
    EXPECT_FLOAT_EQ(gGameLoop.time, 9.0f);
}
} // namespace
