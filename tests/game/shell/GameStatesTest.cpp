// The game states, the in-game menu and the flow actions, with recording services.
#include "core/Random.h"
#include "game/shell/ScoreRequest.h"

#include "GameTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>

namespace
{
using Log = std::vector<std::string>;

// Turns a control index into its mask in the pressed word, so that Bit(3) is 1u << 3 = 8. Masks of
// several controls are joined with |. The index must be 0 to 31, or the shift is undefined.
constexpr uint32_t Bit(int32_t control)
{
    return 1u << control;
}

// The fixture adds nothing of its own. world_ holds what the services answer and the names of the
// calls they record, Context() gives the game context, and TakeLog hands back the recorded calls.
class GameStatesTest : public GameFrameTest
{
};

TEST_F(GameStatesTest, EachStateAndPhaseGoesWhereTheFlowSays)
{
    // Each row sets a state and phase, runs one frame, and checks the state and phase it lands on.
    // It also checks the exact calls logged during that frame, in order.
    struct Case
    {
        int32_t state, phase;
        uint32_t pressed;
        // First-run bits, written into the settings before the frame; the loading rows test bits 1
        // and 3 of it.
        int32_t initState;
        // Written into the score status; the analysis rows at phase 13 branch on it.
        int32_t upload;
        // Passed as the second argument of Game_RunState; the title rows compare it against 2.0.
        float time;
        // What world_ answers when the flow asks to score the run; the analysis rows show that 0
        // and 1 lead to different states.
        int32_t scoreAnswer;
        int32_t enhancedOff;
        int32_t toState, toPhase;
        Log calls;
    };
    // Short names so the rows fit on one line.
    const int32_t A = GAME_CONTROL_ACCEPT, I = GAME_CONTROL_INTERRUPT, B = GAME_CONTROL_BACK,
                  N = GAME_CONTROL_BACK_NO_MOUSE, P = GAME_CONTROL_PAUSE;
    // A row reads: state, phase, pressed, initState, upload, time, scoreAnswer, enhancedOff, then
    // the expected state, phase and calls. In loading at phase 1, initState 0 (neither bit) goes
    // to first run (15, 1). initState 2 (bit 1) shows screen 3 at phase 3. initState 8 or 10 (bit
    // 3) goes to phase 4. In the analysis, a score answer of 0 skips its screen and moves on: to
    // (9, 1) from phase 1 and to (6, 9) from phase 2. With INTERRUPT and BACK_NO_MOUSE both
    // pressed, INTERRUPT wins and the phase becomes 13. At phase 13, upload -1 goes to state 9 and
    // both 0 and 7 go to 8.
    const Case cases[] = {
        // Start: the step hook, the material hook only with enhanced visuals off.
        {0, 0, 0, 6, 0, 0, 1, 0, 1, 1, {"installStepHook"}},
        {0, 0, 0, 6, 0, 0, 1, 1, 1, 1, {"installStepHook", "installMaterialReduction"}},
        // Title: 2.0 s after the screen started, or ACCEPT.
        {1, 1, 0, 6, 0, 0, 1, 0, 1, 3, {"useFrontEndView", "screen(2)"}},
        {1, 3, 0, 6, 0, 1.9f, 1, 0, 1, 3, {}},
        {1, 3, 0, 6, 0, 2.01f, 1, 0, 2, 1, {}},
        {1, 3, Bit(A), 6, 0, 0.5f, 1, 0, 2, 1, {}},
        // Level loading: the four combinations of the first-run bits 1 and 3.
        {2, 1, 0, 0, 0, 0, 1, 0, 15, 1, {"setMusicMode(1)", "prepareLevel", "writeSettings"}},
        {2, 1, 0, 2, 0, 0, 1, 0, 2, 3, {"setMusicMode(1)", "prepareLevel", "screen(3)"}},
        {2, 1, 0, 8, 0, 0, 1, 0, 2, 4, {"setMusicMode(1)", "prepareLevel", "writeSettings"}},
        {2, 1, 0, 10, 0, 0, 1, 0, 2, 4, {"setMusicMode(1)", "prepareLevel", "writeSettings"}},
        {2, 4, 0, 2, 0, 0, 1, 0, 2, 5, {"screen(11)"}},
        {2, 5, 0, 2, 0, 0, 1, 0, 2, 5, {}},
        {2, 6, 0, 2, 0, 0, 1, 0, 2, 3, {"screen(3)"}},
        {2, 6, 0, 0, 0, 0, 1, 0, 15, 1, {"writeSettings"}},
        // Playing.
        {3,
         7,
         0,
         6,
         0,
         0,
         1,
         0,
         3,
         8,
         {"resetScript", "clearInactiveTime", "setMusicMode(0)", "useGameView"}},
        {3, 8, 0, 6, 0, 0, 1, 0, 3, 8, {"updateFrame"}},
        // Menu and options.
        {4, 1, 0, 6, 0, 0, 1, 0, 4, 3, {"screen(3)"}},
        {5, 1, 0, 6, 0, 0, 1, 0, 5, 3, {"screen(7)"}},
        {5, 3, 0, 6, 0, 0, 1, 0, 5, 3, {}},
        // Replay.
        {6, 9, 0, 6, 0, 0, 1, 0, 6, 11, {"replayEnterState"}},
        {6, 10, 0, 6, 0, 0, 1, 0, 6, 11, {"replayEnterState"}},
        {6, 11, 0, 6, 0, 0, 1, 0, 6, 11, {"updateMuzzleFlash", "replayRunState"}},
        // Analysis.
        {7,
         1,
         0,
         6,
         0,
         0,
         1,
         0,
         7,
         3,
         {"setMusicMode(2)", "showThirdViewport(0)", "scoreRun(0,1)", "screen(9)",
          "showGameBehindFrontEnd"}},
        {7,
         1,
         0,
         6,
         0,
         0,
         0,
         0,
         9,
         1,
         {"setMusicMode(2)", "showThirdViewport(0)", "scoreRun(0,1)"}},
        {7,
         2,
         0,
         6,
         0,
         0,
         1,
         0,
         7,
         3,
         {"showThirdViewport(0)", "scoreRun(0,-1)", "screen(9)", "showGameBehindFrontEnd"}},
        {7, 2, 0, 6, 0, 0, 0, 0, 6, 9, {"showThirdViewport(0)", "scoreRun(0,-1)"}},
        {7, 3, 0, 6, 0, 0, 1, 0, 7, 3, {"replayShots", "drawShotCounter"}},
        {7, 3, Bit(I), 6, 0, 0, 1, 0, 7, 13, {"replayShots", "drawShotCounter"}},
        {7, 3, Bit(N), 6, 0, 0, 1, 0, 7, 12, {"replayShots", "drawShotCounter"}},
        {7, 3, Bit(I) | Bit(N), 6, 0, 0, 1, 0, 7, 13, {"replayShots", "drawShotCounter"}},
        {7, 12, 0, 6, 0, 0, 1, 0, 6, 10, {"setMusicMode(0)", "resetCharacters"}},
        {7, 13, 0, 6, 0, 0, 1, 0, 8, 1, {"resetCharacters"}},
        {7, 13, 0, 6, 7, 0, 1, 0, 8, 1, {"resetCharacters"}},
        {7, 13, 0, 6, -1, 0, 1, 0, 9, 1, {"resetCharacters"}},
        // Upload and result.
        {8, 1, 0, 6, 0, 0, 1, 0, 8, 3, {"startScoreResponse(30000)", "screen(16)"}},
        {8, 3, 0, 6, 0, 0, 1, 0, 8, 3, {}},
        {8, 3, Bit(B), 6, 0, 0, 1, 0, 7, 2, {}},
        {8, 14, 0, 6, 0, 0, 1, 0, 9, 1, {}},
        {9, 1, 0, 6, 0, 0, 1, 0, 9, 3, {"showThirdViewport(1)", "screen(8)"}},
        {9, 3, Bit(B), 6, 0, 0, 1, 0, 7, 2, {}},
        // Pause: back to the saved state (3, 7) on ACCEPT or PAUSE.
        {13, 0, 0, 6, 0, 0, 1, 0, 13, 0, {}},
        {13, 0, Bit(A), 6, 0, 0, 1, 0, 3, 7, {}},
        {13, 0, Bit(P), 6, 0, 0, 1, 0, 3, 7, {}},
        // First run.
        {15, 1, 0, 6, 0, 0, 1, 0, 15, 3, {"screen(17)"}},
        {15, 3, 0, 6, 0, 0, 1, 0, 15, 3, {}},
        // Unused states.
        {10, 1, Bit(A), 6, 0, 0, 1, 0, 10, 1, {}},
        {11, 1, Bit(A), 6, 0, 0, 1, 0, 11, 1, {}},
        {12, 3, Bit(A), 6, 0, 0, 1, 0, 12, 3, {}},
        {99, 1, Bit(A), 6, 0, 0, 1, 0, 99, 1, {}},
    };
    // The rows share globals, so every input a row depends on is written again on each pass. The
    // log is cleared so that only this frame's calls are compared.
    for (const Case &c : cases)
    {
        // Names the row's inputs, so a failure points to one row among many.
        SCOPED_TRACE(::testing::Message()
                     << "state " << c.state << " phase " << c.phase << " pressed " << c.pressed
                     << " init " << c.initState << " upload " << c.upload);
        gGameSettings.reg.initState = c.initState;
        gGameSettings.reg.enhancedVisualsOff = c.enhancedOff;
        gGameLoop.context.score->status = c.upload;
        // Every row starts with the same saved target (3, 7). The pause rows need it to show where
        // ACCEPT or PAUSE returns.
        gGameFlow.savedState = 3;
        gGameFlow.savedPhase = 7;
        world_.pressed = c.pressed;
        world_.scoreAnswer = c.scoreAnswer;
        world_.log.clear();
        Game_SetState(c.state, c.phase);
        // 0.033 is the frame step. c.time is the second argument, which the title rows compare
        // against 2.0.
        Game_RunState(0.033f, c.time, Context());
        EXPECT_EQ(gGameFlow.state, c.toState);
        EXPECT_EQ(gGameFlow.phase, c.toPhase);
        // Comparing whole vectors checks which calls were made and also their order.
        EXPECT_EQ(world_.log, c.calls);
    }
}

// While the mouse is taken by what is drawn over the view, the analysis's keys that leave it
// are not heard; once it is free again they are.
TEST_F(GameStatesTest, TheAnalysisIgnoresItsWayOutWhileTheMouseIsTaken)
{
    // tookMouse is what world_ reports when asked whether what is drawn over the view took the
    // mouse.
    struct Case
    {
        uint32_t pressed;
        int32_t tookMouse;
        int32_t toPhase;
    };
    // When free, INTERRUPT leads to phase 13 and BACK_NO_MOUSE to 12, matching the flow table.
    // When taken, both rows stay at phase 3.
    const Case cases[] = {
        {Bit(GAME_CONTROL_INTERRUPT), 1, 3},
        {Bit(GAME_CONTROL_BACK_NO_MOUSE), 1, 3},
        {Bit(GAME_CONTROL_INTERRUPT), 0, 13},
        {Bit(GAME_CONTROL_BACK_NO_MOUSE), 0, 12},
    };
    for (const Case &c : cases)
    {
        world_.pressed = c.pressed;
        world_.hudTookMouse = c.tookMouse;
        Game_SetState(GAME_STATE_ANALYSIS, 3);
        Game_RunState(0.033f, 1.0f, Context());
        EXPECT_EQ(gGameFlow.state, GAME_STATE_ANALYSIS);
        EXPECT_EQ(gGameFlow.phase, c.toPhase) << "pressed " << c.pressed << " took " << c.tookMouse;
    }
}

// With initState 0, the first call returns 0. It sets GAME_INIT_MENU_SHOWN, goes to first run and
// writes the settings. After that, calls return 1 and log screen 3, or screen 5 while menuOpen is
// set.
TEST_F(GameStatesTest, TheMainMenuIsTheInGameMenuWhileItIsOpenAndTheFirstRunScreenOnce)
{
    gGameSettings.reg.initState = 0;
    EXPECT_EQ(Game_ShowMainMenu(), 0);
    EXPECT_EQ(gGameSettings.reg.initState, GAME_INIT_MENU_SHOWN);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_FIRST_RUN);
    EXPECT_EQ(TakeLog(), Log{"writeSettings"});
    EXPECT_EQ(Game_ShowMainMenu(), 1);
    gGameFlow.menuOpen = 1;
    EXPECT_EQ(Game_ShowMainMenu(), 1);
    EXPECT_EQ(TakeLog(), (Log{"screen(3)", "screen(5)"}));
}

// Phase 7 is not a menu phase the flow table uses. The frame count still rises once per
// Game_RunState, so two frames give 2.
TEST_F(GameStatesTest, TheMenuCountsFramesInEveryPhase)
{
    gGameSettings.reg.initState = 6;
    Game_SetState(GAME_STATE_MENU, 7);
    Game_RunState(0.033f, 1.0f, Context());
    Game_RunState(0.033f, 1.0f, Context());
    EXPECT_EQ(Context()->frameCount, 2);
}

// Entering play at phase 7 zeros the frame, event and paused counters and stores world_.ms as
// lastFrameMs. The next frame, at 4275 ms, adds 4275 − 4242 = 33 to eventMs and one to frameCount.
TEST_F(GameStatesTest, PlayingResetsTheRunCountersAndNotesTheClock)
{
    GameContext &c = *Context();
    c.frameCount = 9;
    c.eventMs = 900;
    c.pausedMs = 700;
    world_.ms = 4242;
    Game_SetState(GAME_STATE_PLAY, 7);
    Game_RunState(0.033f, 1.0f, &c);
    EXPECT_EQ(c.frameCount, 0);
    EXPECT_EQ(c.eventMs, 0);
    EXPECT_EQ(c.pausedMs, 0);
    EXPECT_EQ(c.lastFrameMs, 4242);
    world_.ms = 4275;
    Game_RunState(0.033f, 1.033f, &c);
    EXPECT_EQ(c.frameCount, 1);
    EXPECT_EQ(c.eventMs, 33);
}

// Only the first entry stops recording (replayLevel 3 → 2) and notes the time, 10000. The entry at
// 12000 only raises the depth to 2. The leave at 15000 only lowers it. The last leave at 16000
// passes 16000 − 10000 = 6000 to the stop clock and puts recording back to 3.
TEST_F(GameStatesTest, NestedMenusStopTheClockOnceAndRestoreItWhenTheLastLeaves)
{
    gGameSettings.reg.initState = 6;
    Game_SetState(GAME_STATE_PLAY, 8);
    world_.ms = 10000;
    world_.replayLevel = 3;
    Game_EnterMenu();
    EXPECT_EQ(gGameFlow.state, GAME_STATE_MENU);
    EXPECT_EQ(gGameFlow.phase, GAME_PHASE_ENTER);
    EXPECT_EQ(gGameFlow.menuFromState, GAME_STATE_PLAY);
    EXPECT_EQ(world_.replayLevel, 2); // recording stops
    world_.ms = 12000;
    Game_EnterMenu(); // nested: no second stop time
    EXPECT_EQ(gGameFlow.menuDepth, 2);
    world_.ms = 15000;
    Game_LeaveMenu();
    EXPECT_EQ(world_.stopClockMs, 0);
    world_.ms = 16000;
    Game_LeaveMenu();
    EXPECT_EQ(world_.stopClockMs, 6000); // from the first entry to the last leave
    EXPECT_EQ(gGameFlow.menuDepth, 0);
    EXPECT_EQ(world_.replayLevel, 3); // recording resumes
    // A leave with no menu open changes no clock and no depth.
    Game_LeaveMenu();
    EXPECT_EQ(gGameFlow.menuDepth, 0);
    EXPECT_EQ(world_.stopClockMs, 6000);
}

// Entering the menu with the replay running stops it and sets replayWasRunning to 0. Resuming then
// logs replayResume after the view switch.
TEST_F(GameStatesTest, AMenuOverTheReplayPausesARunningReplayAndResumesIt)
{
    Game_SetState(GAME_STATE_REPLAY, 11);
    world_.replayRunning = 1;
    Game_EnterMenu();
    EXPECT_EQ(gGameFlow.replayWasRunning, 0);
    EXPECT_EQ(world_.replayRunning, 0);
    world_.log.clear();
    Game_ResumeFromMenu(Context());
    EXPECT_EQ(TakeLog(), (Log{"stopClock(0)", "useGameView", "replayResume"}));
    EXPECT_EQ(gGameFlow.state, GAME_STATE_REPLAY);
    EXPECT_EQ(gGameFlow.phase, 11);

    // A paused replay is left paused.
    world_.replayRunning = 0;
    // With the replay already stopped, the flag is 1 and resuming logs no replayResume.
    Game_EnterMenu();
    EXPECT_EQ(gGameFlow.replayWasRunning, 1);
    world_.log.clear();
    Game_ResumeFromMenu(Context());
    EXPECT_EQ(TakeLog(), (Log{"stopClock(0)", "useGameView"}));
}

// A resume always logs stopClock(0) and useGameView first. The calls that follow depend on the
// state the menu was opened from. Play with a fade pending restarts the end fade. The analysis
// redraws its phase-3 screen. State 9 returns to its phase 1, and options (5) returns to the menu
// state 4 at phase 1.
TEST_F(GameStatesTest, ResumingGoesBackToTheStateTheMenuWasOpenedFrom)
{
    struct Case
    {
        int32_t from, fromPhase;
        int32_t fading;
        int32_t toState, toPhase;
        Log afterView;
    };
    const Case cases[] = {
        {3, 8, 0, 3, 8, {}},
        {3, 8, 1, 3, 8, {"startEndFade(0.01)"}},
        {7,
         3,
         0,
         7,
         3,
         {"setLimousineFlag(1)", "showThirdViewport(0)", "scoreRun(0,0)", "screen(9)",
          "showGameBehindFrontEnd"}},
        {9, 3, 0, 9, 1, {}},
        {5, 3, 0, 4, 1, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.from);
        // fadePending takes world_.fading at entry, and the resume clears it again.
        world_.fading = c.fading;
        Game_SetState(c.from, c.fromPhase);
        Game_EnterMenu();
        EXPECT_EQ(gGameFlow.fadePending, c.fading);
        world_.log.clear();
        Game_ResumeFromMenu(Context());
        Log expected = {"stopClock(0)", "useGameView"};
        expected.insert(expected.end(), c.afterView.begin(), c.afterView.end());
        EXPECT_EQ(world_.log, expected);
        EXPECT_EQ(gGameFlow.state, c.toState);
        EXPECT_EQ(gGameFlow.phase, c.toPhase);
        EXPECT_EQ(gGameFlow.fadePending, 0);
        EXPECT_EQ(gGameFlow.menuOpen, 0);
    }
}

TEST_F(GameStatesTest, QuitFromTheReplayOrItsMenuClearsTheReplayFirst)
{
    // Game_Quit clears the replay whether it is called straight from the replay or from a menu
    // opened over it. Either way the state becomes exit, phase 0, and an exit is requested.
    for (bool viaMenu : {false, true})
    {
        SCOPED_TRACE(viaMenu);
        gGameFlow.exitRequested = 0;
        Game_SetState(GAME_STATE_REPLAY, 11);
        if (viaMenu)
            Game_EnterMenu();
        world_.log.clear();
        Game_Quit();
        EXPECT_EQ(TakeLog(), Log{"replayClearAndPost"});
        EXPECT_EQ(gGameFlow.state, GAME_STATE_EXIT);
        EXPECT_EQ(gGameFlow.phase, 0);
        EXPECT_EQ(Game_IsExitRequested(), 1);
        // Closes the menu so that the next pass starts without one open.
        gGameFlow.menuOpen = 0;
    }
    // From play there is no replay to clear, so nothing is logged.
    Game_SetState(GAME_STATE_PLAY, 8);
    Game_Quit();
    EXPECT_TRUE(world_.log.empty());
}

// Leaving while paused (the front end's EXIT action) acts on the state the pause returns to: a
// pause over the replay clears the replay, one over the play has no replay to clear.
TEST_F(GameStatesTest, QuitWhilePausedActsOnTheStateThePauseReturnsTo)
{
    // One line of pause text, passed with a count of 1.
    const char *const lines[] = {"LINE"};
    gGameFlow.exitRequested = 0;
    Game_SetState(GAME_STATE_REPLAY, 11);
    Game_EnterPause(GAME_STATE_REPLAY, 11, lines, 1);
    ASSERT_EQ(gGameFlow.state, GAME_STATE_PAUSE);
    world_.log.clear();
    // The first pause returns to the replay, so quit clears it. The second is entered while in the
    // replay but returns to play, so nothing is logged, yet the state still becomes exit.
    gGameShell.quit();
    EXPECT_EQ(TakeLog(), Log{"replayClearAndPost"});
    EXPECT_EQ(gGameFlow.state, GAME_STATE_EXIT);
    EXPECT_EQ(gGameFlow.phase, 0);
    EXPECT_EQ(Game_IsExitRequested(), 1);

    Game_SetState(GAME_STATE_REPLAY, 11);
    Game_EnterPause(GAME_STATE_PLAY, 7, lines, 1);
    world_.log.clear();
    gGameShell.quit();
    EXPECT_TRUE(world_.log.empty());
    EXPECT_EQ(gGameFlow.state, GAME_STATE_EXIT);
}

// Each draw fills one byte of runCode, the first draw in the top byte: 'K', '4', 'q', '7' gives
// 0x4B347137. A practice run also clears scoredRun and enters the pause with (GAME_STATE_PLAY, 7)
// saved as its return.
TEST_F(GameStatesTest, PracticeRunCodesAreLetterDigitLetterDigitHighByteFirst)
{
    // The draws as the engine's generator would give them for fixed seeds.
    struct Case
    {
        std::vector<int32_t> draws;
        uint32_t code;
    };
    const Case cases[] = {
        {{'A', '0', 'a', '0'}, 0x41306130u},
        {{'Z', '9', 'z', '9'}, 0x5A397A39u},
        {{'K', '4', 'q', '7'}, 0x4B347137u},
    };
    for (const Case &c : cases)
    {
        world_.randomInts = c.draws;
        Context()->score->runCode = 0;
        Game_StartPracticeRun(Context());
        EXPECT_EQ(Context()->score->runCode, c.code);
        EXPECT_EQ(gGameFlow.scoredRun, 0);
        EXPECT_EQ(gGameFlow.state, GAME_STATE_PAUSE);
        EXPECT_EQ(gGameFlow.savedState, GAME_STATE_PLAY);
        EXPECT_EQ(gGameFlow.savedPhase, 7);
    }
    // The ranges asked of the generator, in order.
    static std::vector<std::pair<int32_t, int32_t>> asked;
    asked.clear();
    gGameServices.randomInt = [](int32_t low, int32_t high)
    {
        asked.emplace_back(low, high);
        return low;
    };
    Game_StartPracticeRun(Context());
    const std::vector<std::pair<int32_t, int32_t>> ranges = {
        {'A', 'Z'}, {'0', '9'}, {'a', 'z'}, {'0', '9'}};
    EXPECT_EQ(asked, ranges);

    // A scored run writes no code.
    Context()->score->runCode = 1234;
    world_.log.clear();
    Game_StartScoredRun();
    EXPECT_EQ(Context()->score->runCode, 1234u);
    EXPECT_EQ(gGameFlow.scoredRun, 1);
    EXPECT_EQ(TakeLog(), (Log{"freeScreen(12)", "announceBriefing"}));
}

// During a scored run, Game_RestartFromMenu(1) only shows screen 14 and leaves confirmAction at 0.
// Game_QuitFromMenu(1) then sets confirmAction to 1 and stays in the menu. Game_RestartFromMenu(0)
// goes to level loading at GAME_PHASE_ENTER and closes every menu level.
TEST_F(GameStatesTest, RestartAsksDuringTheScoredRunAndOtherwiseReloads)
{
    gGameFlow.scoredRun = 1;
    Game_SetState(GAME_STATE_PLAY, 8);
    Game_EnterMenu();
    world_.log.clear();
    Game_RestartFromMenu(1, Context());
    EXPECT_EQ(gGameFlow.confirmAction, 0);
    EXPECT_EQ(TakeLog(), Log{"screen(14)"});
    Game_QuitFromMenu(1);
    EXPECT_EQ(gGameFlow.confirmAction, 1);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_MENU);

    Game_RestartFromMenu(0, Context());
    EXPECT_EQ(gGameFlow.state, GAME_STATE_LOAD_LEVEL);
    EXPECT_EQ(gGameFlow.phase, GAME_PHASE_ENTER);
    EXPECT_EQ(gGameFlow.menuOpen, 0);
    EXPECT_EQ(gGameFlow.menuDepth, 0);

    // From the analysis the key characters are put back first.
    gGameFlow.scoredRun = 0;
    // Not a scored run, from the analysis, so the restart proceeds. Only the first logged call is
    // checked.
    Game_SetState(GAME_STATE_ANALYSIS, 3);
    Game_EnterMenu();
    world_.log.clear();
    Game_RestartFromMenu(1, Context());
    EXPECT_EQ(world_.log.front(), "resetCharacters");
}

TEST_F(GameStatesTest, LaunchesQuitOnlyWhenTheyStart)
{
    // The companion options program does not ship: its launch fails and the state stays.
    Game_SetState(GAME_STATE_OPTIONS, 3);
    // A failed launch keeps the current state and leaves launched at 0. Only the last logged call
    // is checked, which is the launch.
    world_.launchResult = -1;
    Game_LaunchExtraOptions();
    EXPECT_EQ(gGameFlow.state, GAME_STATE_OPTIONS);
    EXPECT_EQ(gGameFlow.launched, 0);
    Log log = TakeLog();
    EXPECT_EQ(log.back(), "launch(.\\TolvaneExtraOptions,-quelmo)");

    // A launch that returns 0 sets launched and moves to exit. The logged launch carries the home
    // page.
    world_.launchResult = 0;
    Game_OpenWebSite();
    EXPECT_EQ(gGameFlow.state, GAME_STATE_EXIT);
    EXPECT_EQ(gGameFlow.launched, 1);
    EXPECT_EQ(TakeLog(), Log{std::string("launch(browser,") + Game_GetHomePage() + ")"});

    // No browser: nothing starts.
    Game_SetState(GAME_STATE_LOAD_LEVEL, 3);
    gGameFlow.launched = 0;
    // With no browser, no launch is logged and the state stays.
    world_.browser = nullptr;
    Game_OpenWebSite();
    EXPECT_EQ(gGameFlow.state, GAME_STATE_LOAD_LEVEL);
    EXPECT_TRUE(TakeLog().empty());
}

TEST_F(GameStatesTest, TheHomePageIsTheScoreServersScoresPage)
{
    // The scores page is the server's own first page; its requests go to the same place.
    Game_SetScoreServer("http://127.0.0.1:8123/tolvane");
    EXPECT_STREQ(Game_GetHomePage(), "http://127.0.0.1:8123/tolvane/");
    EXPECT_STREQ(Score_GetServer(), "http://127.0.0.1:8123/tolvane/");
    Game_SetScoreServer("http://127.0.0.1:8123/");
    EXPECT_STREQ(Game_GetHomePage(), "http://127.0.0.1:8123/");
    // The test sets the shared server once more before it ends.
    Game_SetScoreServer("http://127.0.0.1:8408/");
}

TEST_F(GameStatesTest, OptionsScreenShowsAndStoresTheSettingsKeptInRange)
{
    // The options screen is taken to have 34 elements.
    world_.elementCount = 34;
    GameRegistryValues &r = gGameSettings.reg;
    r.environmentComplexity = 2;
    r.motorcadeComplexity = 2;
    r.blood = 0;
    r.music = 1;
    r.ambient = 0;
    r.invertMouse = 1;
    // Each setting selects elements by index. Complexity c selects element 2 + c, so 2 selects 4.
    // Each on/off setting uses a pair, the first element meaning on: blood 0 selects 9 rather than
    // 8, and music 1 selects 11 rather than 12. The reaction level picks from 22 to 24, and 7
    // picks none of them.
    r.psychoLevel = 7; // out of range: none of the three levels is shown
    Game_OpenOptions();
    const GameScreenElement *e = world_.elements;
    for (int32_t i = 2; i <= 5; ++i)
        EXPECT_EQ(e[i].selected, i == 4) << i;
    EXPECT_EQ(e[8].selected, 0);
    EXPECT_EQ(e[9].selected, 1);
    EXPECT_EQ(e[11].selected, 1);
    EXPECT_EQ(e[12].selected, 0);
    EXPECT_EQ(e[14].selected, 0);
    EXPECT_EQ(e[15].selected, 1);
    EXPECT_EQ(e[17].selected, 1);
    EXPECT_EQ(e[18].selected, 0);
    EXPECT_EQ(e[22].selected + e[23].selected + e[24].selected, 0);
    // Equal complexities: bit 0 off on 1, 6, 25, 27 and on on 32, 33; always on on 20, 28-31.
    for (int32_t i : {1, 6, 25, 27})
        EXPECT_EQ(e[i].flags & 1u, 0u) << i;
    for (int32_t i : {32, 33, 20, 28, 29, 30, 31})
        EXPECT_EQ(e[i].flags & 1u, 1u) << i;
    EXPECT_EQ(e[2].firstWord, 0);

    // Complexity -1 picks nothing out of range; reaction level 2 shows its element alone.
    r.environmentComplexity = r.motorcadeComplexity = -1;
    r.psychoLevel = 2;
    Game_OpenOptions();
    EXPECT_EQ(world_.elements[2].selected, 1);
    EXPECT_EQ(e[22].selected + e[23].selected, 0);
    EXPECT_EQ(e[24].selected, 1);

    // Read back: complexity 3, blood on, music off, reaction level 1.
    for (GameScreenElement &x : world_.elements)
        x.selected = 0;
    world_.elements[5].selected = 1;
    world_.elements[8].selected = 1;
    world_.elements[12].selected = 1;
    world_.elements[23].selected = 1;
    world_.log.clear();
    // Element 5 reads as complexity 3 for both complexities and 23 as level 1. 8 reads as blood
    // on, and 12 as music off. Storing writes the settings once.
    Game_StoreOptions();
    EXPECT_EQ(r.environmentComplexity, 3);
    EXPECT_EQ(r.motorcadeComplexity, 3);
    EXPECT_EQ(r.blood, 1);
    EXPECT_EQ(r.music, 0);
    EXPECT_EQ(r.ambient, 0);
    EXPECT_EQ(r.psychoLevel, 1);
    EXPECT_EQ(TakeLog(), Log{"writeSettings"});

    // With no screen shown nothing is changed.
    world_.elementCount = 0;
    Game_StoreOptions();
    EXPECT_EQ(r.blood, 1);
    EXPECT_EQ(r.psychoLevel, 1);
}
} // namespace

namespace
{
// The inner entry keeps menuFromState at the replay and keeps the outer entry's replayWasRunning
// of 0. The resume after one leave therefore still returns to the replay at phase 11 and restarts
// it.
TEST_F(GameStatesTest, AMenuOpenedOverTheMenuKeepsWhereToReturnAndTheReplaysPause)
{
    Game_SetState(GAME_STATE_REPLAY, 11);
    world_.replayRunning = 1;
    Game_EnterMenu();
    Game_EnterMenu();
    EXPECT_EQ(gGameFlow.menuFromState, GAME_STATE_REPLAY);
    EXPECT_EQ(gGameFlow.replayWasRunning, 0);
    Game_LeaveMenu();
    gGameFlow.menuOpen = 1; // the outer menu is still shown
    world_.log.clear();
    Game_ResumeFromMenu(Context());
    EXPECT_EQ(TakeLog(), (Log{"stopClock(0)", "useGameView", "replayResume"}));
    EXPECT_EQ(gGameFlow.state, GAME_STATE_REPLAY);
    EXPECT_EQ(gGameFlow.phase, 11);
}
} // namespace

namespace
{
TEST_F(GameStatesTest, PracticeRunCodesFromTheEnginesGeneratorForFixedSeeds)
{
    // Puts back the default generator in place of any replacement, so that the codes come from
    // bz_RandomSeed.
    gGameServices.randomInt = gGameServicesDefault.randomInt;
    std::vector<uint32_t> codes;
    for (uint32_t start : {1u, 7u, 12345u, 0xDEADBEEFu})
    {
        SCOPED_TRACE(start);
        bz_RandomSeed(start);
        Game_StartPracticeRun(Context());
        const uint32_t code = Context()->score->runCode;
        // Splits the code into its four bytes, top byte first, to check each against its range.
        const char c[4] = {static_cast<char>(code >> 24), static_cast<char>(code >> 16),
                           static_cast<char>(code >> 8), static_cast<char>(code)};
        EXPECT_TRUE(c[0] >= 'A' && c[0] <= 'Z') << c[0];
        EXPECT_TRUE(c[1] >= '0' && c[1] <= '9') << c[1];
        EXPECT_TRUE(c[2] >= 'a' && c[2] <= 'z') << c[2];
        EXPECT_TRUE(c[3] >= '0' && c[3] <= '9') << c[3];
        // The same start gives the same code.
        bz_RandomSeed(start);
        Game_StartPracticeRun(Context());
        EXPECT_EQ(Context()->score->runCode, code);
        codes.push_back(code);
    }
    // After sorting, unique returns end only when no two codes are equal, so the four seeds gave
    // four different codes.
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(std::unique(codes.begin(), codes.end()), codes.end());
    bz_RandomSeedIfNeeded();
}
} // namespace
