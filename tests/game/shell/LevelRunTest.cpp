// The run of the event with recording stand-ins for the modules it calls: the script reset's
// calls in their order with the fade in from black, the frame update's order, a disturbance
// under a virtual clock that starts the fade out and stills that frame, the earlier of two
// disturbances, the interrupt cue, a frozen script, the end of the run, and the step counter
// on the event clock.
#include "game/shell/Level.h"
#include "dynamics/Dynamics.h"

#include "GameTestSupport.h"

#include "game/script/ScriptActors.h"
#include "game/view/Hud.h"
#include "render/Font.h"
#include "render/FrameDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct RunFake
{
    int32_t frozen = 0;
    int32_t held = 0;
    void (*fadeDone)(int32_t) = nullptr;
};
RunFake *gRun;

GameRunCalls RecordingRunCalls()
{
    GameRunCalls c = {};
    c.resetPools = [] { FakeLog("resetPools"); };
    c.frontEndOff = [] { FakeLog("frontEndOff"); };
    c.resetShotState = [] { FakeLog("resetShotState"); };
    c.resetImpacts = [] { FakeLog("resetImpacts"); };
    c.resetAccessories = [] { FakeLog("resetAccessories"); };
    c.clearHud = [] { FakeLog("clearHud"); };
    c.showMessage = [](const char *text) { FakeLog("showMessage(%s)", text); };
    c.startScript = [](LevelScript *, GameLevel *, int32_t restart)
    { FakeLog("startScript(%d)", restart); };
    c.resetReplay = [] { FakeLog("resetReplay"); };
    c.resetCamera = [](int32_t code) { FakeLog("resetCamera(%d)", code); };
    c.fade = [](void (*done)(int32_t), int32_t mode, float seconds, uint32_t colour)
    {
        FakeLog("fade(%s,%d,%g,%08X)", done ? "callback" : "none", mode, seconds, colour);
        gRun->fadeDone = done;
    };
    c.useGameView = [] { FakeLog("useGameView"); };
    c.hideShooter = [] { FakeLog("hideShooter"); };
    c.updateMuzzleFlash = [](float, float) { FakeLog("muzzleFlash"); };
    c.updateActors = [](LevelScript *, float, float) { FakeLog("actors"); };
    c.replayFrameCheck = [](float) { FakeLog("replayCheck"); };
    c.scriptFrozen = [] { return gRun->frozen; };
    c.scriptHeld = [] { return gRun->held; };
    c.playCue = [](int32_t cue) { FakeLog("cue(%d)", cue); };
    c.vehiclesPostUpdate = [](float, float) { FakeLog("vehiclesPost"); };
    c.mechanicsFrame = [] { FakeLog("mechanics"); };
    c.vehiclesUpdate = [](float, float) { FakeLog("vehicles"); };
    c.itemsUpdate = [](float, float) { FakeLog("items"); };
    c.updateShots = [](float, float, GameContext *) { FakeLog("shots"); };
    c.updateLookAts = [](float) { FakeLog("lookAts"); };
    c.updateDriving = [](LevelScript *, float step, float time)
    { FakeLog("driving(%g,%g)", step, time); };
    c.clearHudCounters = [] { FakeLog("clearHudCounters"); };
    c.resetSoundWords = [] { FakeLog("resetSoundWords"); };
    c.stepBullets = [](float time, GameContext *) { FakeLog("stepBullets(%g)", time); };
    c.clearDebugMessages = [] { FakeLog("clearDebugMessages"); };
    c.setAmbientIdle = [] { FakeLog("ambientIdle"); };
    c.setState = [](int32_t state, int32_t phase) { FakeLog("setState(%d,%d)", state, phase); };
    return c;
}

const std::vector<std::string> kMovingFrame = {"muzzleFlash",  "actors",    "replayCheck",
                                               "vehiclesPost", "mechanics", "vehicles",
                                               "items",        "shots",     "lookAts"};

class LevelRunTest : public GameFrameTest
{
protected:
    void SetUp() override
    {
        GameFrameTest::SetUp();
        gRun = &run_;
        gGameRunCalls = RecordingRunCalls();
        gGameLevel.run = GameRun{};
    }
    void TearDown() override
    {
        gGameRunCalls = gGameRunCallsDefault;
        gGameLevel.run = GameRun{};
        gRun = nullptr;
        GameFrameTest::TearDown();
    }
    std::vector<std::string> Frame(float time)
    {
        Game_UpdateFrame(0.033f, time, Context());
        return TakeLog();
    }
    RunFake run_;
};

TEST_F(LevelRunTest, TheScriptResetMakesItsCallsInOrderAndFadesInFromBlack)
{
    gGameLoop.context.score->runCode = 0x789ABCDE;
    gGameLevel.run.steps = 40;
    Game_NoteDisturbance(1, 0.5f, 3.0f);
    world_.replayLevel = 3;
    Game_ResetScript(12.5f);
    EXPECT_EQ(TakeLog(),
              (std::vector<std::string>{
                  "resetPools", "frontEndOff", "resetShotState", "resetImpacts", "resetAccessories",
                  "clearHud", "showMessage(Script has been reset)", "startScript(1)", "resetReplay",
                  "resetCamera(2023406814)", "fade(none,1,1,FF000000)", "useGameView", "replayLock",
                  "hideShooter"}));
    EXPECT_EQ(Game_GetStepCount(), 0);
    EXPECT_EQ(gGameLevel.run.disturbanceTime, 0.0f);
    EXPECT_EQ(gGameLevel.run.disturbanceMask, 0u);
    EXPECT_EQ(Game_IsDisturbed(), 0);
    EXPECT_FLOAT_EQ(gGameLevel.run.resetTime, 12.5f);
    EXPECT_FLOAT_EQ(gGameLoop.scriptResetTime, 12.5f);
    // The script's impacts count from the reset's time.
    EXPECT_FLOAT_EQ(gScriptActors.startTime, 12.5f);
    // At replay level 1 recording is left alone.
    world_.replayLevel = 1;
    Game_ResetScript(0.0f);
    for (const std::string &call : TakeLog())
        EXPECT_NE(call, "replayLock");
}

// The replay's part of the reset releases the frame's render lists as the end of a frame does:
// the first render point's lists run once more before the replay's frame.
TEST_F(LevelRunTest, TheReplaysResetReleasesTheRenderListsWithTheFirstRenderPoint)
{
    const bzEngineFrameHooks saved = bz_Engine_GetFrameHooks();
    bzEngineFrameHooks hooks = saved;
    hooks.renderPoint = [](int32_t n) { FakeLog("renderPoint(%d)", n); };
    bz_Engine_SetFrameHooks(&hooks);
    gGameRunCallsDefault.resetReplay();
    bz_Engine_SetFrameHooks(&saved);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"renderPoint(0)"}));
}

// The reset takes the last run's banner and messages off the HUD (with the game's own HUD
// calls), then shows its own message.
TEST_F(LevelRunTest, TheScriptResetClearsTheLastRunsBannerAndMessages)
{
    gGameRunCalls.clearHud = gGameRunCallsDefault.clearHud;
    gGameRunCalls.showMessage = gGameRunCallsDefault.showMessage;
    bzFont font{};
    Hud_AddMessage(&font, "Shot 1", 36, 0, 0, 0.05f, 3.0f, 1.0f, 0.0f, 1);
    Hud_AddMessage(&font, "Shot 2", 36, 0, 25, 0.05f, 3.0f, 1.0f, 0.0f, 1);
    char text[] = "Get ready";
    gHud.texts[0] = text;
    Hud_ShowTimedImage(0, 0.0f);
    ASSERT_EQ(gHud.bannerText, text);
    Game_ResetScript(0.0f);
    EXPECT_EQ(gHud.bannerText, nullptr);
    int32_t reset = 0;
    for (const HudMessage &m : gHud.messages)
    {
        EXPECT_NE(m.font, &font) << m.text;
        reset += std::string(m.text) == "Script has been reset";
    }
    EXPECT_EQ(reset, 1);
    gHud.texts[0] = nullptr;
    Hud_ClearAll();
}

TEST_F(LevelRunTest, ADisturbanceStartsTheFadeOutOnTheFirstFrameAtItsTime)
{
    EXPECT_EQ(Frame(1.0f), kMovingFrame);
    // Noted at t = 2.0 with a delay of 0.5 s: the fade starts at the first frame at 2.0 or later.
    Game_NoteDisturbance(1, 0.5f, 2.0f);
    EXPECT_EQ(Game_IsDisturbed(), 1);
    EXPECT_EQ(Frame(1.99f), kMovingFrame);
    // That frame moves no vehicle or item, and with a mask it plays no cue.
    EXPECT_EQ(Frame(2.0f), (std::vector<std::string>{"muzzleFlash", "actors", "replayCheck",
                                                     "fade(callback,2,2,FF000000)"}));
    EXPECT_EQ(Game_IsFading(), 1);
    EXPECT_FLOAT_EQ(gGameLevel.run.disturbanceTime, -1.0f);
    // The fade is not started twice.
    EXPECT_EQ(Frame(2.1f), kMovingFrame);
    // Its end requests the end of the run, which the next frame carries out.
    ASSERT_NE(run_.fadeDone, nullptr);
    run_.fadeDone(0);
    EXPECT_EQ(Game_IsFading(), 0);
    const std::vector<std::string> log = Frame(4.0f);
    ASSERT_GE(log.size(), kMovingFrame.size());
    EXPECT_EQ(log.back(), "setState(6,9)");
}

TEST_F(LevelRunTest, TwoDisturbancesKeepTheEarlierTimeAndBothBits)
{
    Game_NoteDisturbance(1, 0.5f, 5.0f);
    Game_NoteDisturbance(4, 0.5f, 3.0f);
    EXPECT_FLOAT_EQ(gGameLevel.run.disturbanceTime, 3.5f);
    Game_NoteDisturbance(2, 0.5f, 7.0f);
    EXPECT_FLOAT_EQ(gGameLevel.run.disturbanceTime, 3.5f);
    EXPECT_EQ(gGameLevel.run.disturbanceMask, 7u);
}

TEST_F(LevelRunTest, TheInterruptCuePlaysOnlyWithAnEmptyMask)
{
    Game_NoteDisturbance(0, 0.5f, 1.0f); // a time with no bits
    EXPECT_EQ(Game_IsDisturbed(), 0);
    const std::vector<std::string> log = Frame(1.0f);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "cue(10)");
}

TEST_F(LevelRunTest, AHeldScriptPutsTheFadeOff)
{
    Game_NoteDisturbance(1, 0.5f, 1.0f);
    run_.held = 1;
    EXPECT_EQ(Frame(2.0f), kMovingFrame);
    run_.held = 0;
    EXPECT_EQ(Frame(2.0f).back(), "fade(callback,2,2,FF000000)");
}

TEST_F(LevelRunTest, AFrozenScriptStillsVehiclesAndItemsWhileBulletsFly)
{
    run_.frozen = 1;
    Game_NoteDisturbance(1, 0.5f, 1.0f);
    EXPECT_EQ(Frame(5.0f), (std::vector<std::string>{"muzzleFlash", "actors", "replayCheck",
                                                     "shots", "lookAts"}));
    EXPECT_FLOAT_EQ(gGameLevel.run.disturbanceTime, 1.5f); // no fade while frozen
}

TEST_F(LevelRunTest, TheEndOfTheRunGoesToTheReplayAndStopsRecording)
{
    world_.replayLevel = 3;
    world_.frameEndMs = 7250;
    Game_RequestEndOfRun();
    Game_EndRun(Context());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{
                             "clearHudCounters", "resetSoundWords", "stepBullets(7.25)",
                             "replayLock", "clearDebugMessages", "ambientIdle", "setState(6,9)"}));
    EXPECT_EQ(world_.replayLevel, 2);
    EXPECT_EQ(gGameLevel.run.endRequested, 0);
    EXPECT_FLOAT_EQ(gGameLevel.run.endTime, 7.25f);
}

// The run's end and the menu's opening clear the HUD's three message slots through the
// game's own entries; the banner stays.
TEST_F(LevelRunTest, TheRunsEndAndTheMenuFreeTheHudsThreeMessageSlots)
{
    const GameHud savedHud = gHud;
    static char banner[] = "Banner";
    const auto fill = [&]
    {
        gHud.now = 1.0f;
        for (const char *text : {"one", "two", "three"})
            Hud_ShowMessage(text);
        gHud.bannerText = banner;
        for (const HudMessage &m : gHud.messages)
            ASSERT_NE(m.font, nullptr);
    };
    const auto expectFreed = [&](const char *by)
    {
        for (const HudMessage &m : gHud.messages)
        {
            EXPECT_EQ(m.font, nullptr) << by;
            EXPECT_EQ(m.text[0], 0) << by;
        }
        EXPECT_EQ(gHud.bannerText, banner) << by;
    };
    fill();
    gGameRunCalls.clearHudCounters = gGameRunCallsDefault.clearHudCounters;
    Game_RequestEndOfRun();
    Game_EndRun(Context());
    expectFreed("the run's end");

    fill();
    const GameServices savedServices = gGameServices;
    gGameServices.clearHudCounters = gGameServicesDefault.clearHudCounters;
    Game_SetState(GAME_STATE_PLAY, 8);
    Game_EnterMenu();
    expectFreed("the menu");
    gGameServices = savedServices;
    Game_LeaveMenu();
    gHud = savedHud;
}

TEST_F(LevelRunTest, TheStepHookCountsStepsOfTheEventClock)
{
    gGameServices.dynamicsStepCount = Game_GetStepCount;
    gGameServices.dynamicsTimeOrigin = Game_GetDynamicsTimeOrigin;
    // The driving gets the mechanics clock's time one step on: 100 s on that clock gives
    // 100.04 s, whatever the count of steps.
    const uint32_t savedMs = bz_Mech_GetTimeMs();
    bz_Mech_SetTime(100000);
    Game_StepHook();
    bz_Mech_SetTime(savedMs);
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"driving(0.04,100.04)"}));
    for (int i = 1; i < 756; ++i)
        Game_StepHook();
    EXPECT_EQ(Game_GetStepCount(), 756);
    // 756 x 0.04 = 30.24 s: 226 + (30.24 - 30.23) x 18.3.
    EXPECT_NEAR(Game_GetEventTime(0.0f), 226.183f, 1e-3f);
    // The controller's time origin is taken off: 30.24 - 0.4 = 29.84 s gives
    // 226 + (29.84 - 30.23) x 18.3.
    const float savedOrigin = bz_Mech_GetTimeOrigin();
    bz_Mech_SetTimeOrigin(0.4f);
    EXPECT_FLOAT_EQ(Game_GetDynamicsTimeOrigin(), 0.4f);
    EXPECT_NEAR(Game_GetEventTime(0.0f), 218.863f, 1e-3f);
    bz_Mech_SetTimeOrigin(savedOrigin);
}
} // namespace

namespace
{
int32_t KeepEveryContact(bzPhysRow *, int32_t count)
{
    return count;
}

// The step hook goes into the mechanics' hook record beside the hooks already there, and each
// mechanics step then runs it before its physics.
TEST_F(LevelRunTest, TheStepHookRunsBeforeEachMechanicsStep)
{
    ASSERT_EQ(bz_Dynamics_Init(), 0);
    bzMechHooks saved{};
    bz_Mech_GetHooks(&saved);
    bzMechHooks hooks{};
    hooks.contactFilter = KeepEveryContact;
    bz_Mech_SetHooks(&hooks);
    Game_InstallStepHook();
    bzMechHooks now{};
    bz_Mech_GetHooks(&now);
    EXPECT_EQ(now.contactFilter, KeepEveryContact);
    EXPECT_EQ(now.prePhysics, Game_StepHook);
    bz_Mech_Step(40);
    bz_Mech_Step(80);
    EXPECT_EQ(Game_GetStepCount(), 2);
    // Each step's driving gets the step's time on the mechanics clock plus one step.
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"driving(0.04,0.08)", "driving(0.04,0.12)"}));
    bz_Mech_SetHooks(&saved);
}
} // namespace

namespace
{
// The muzzle-flash step alone: only it runs, with the frame's length and time as the loop works
// them out, the played frame's while the replay plays back.
TEST_F(LevelRunTest, TheMuzzleFlashStepAloneGetsTheFramesTimes)
{
    gGameRunCalls.updateMuzzleFlash = [](float delta, float time)
    { FakeLog("muzzleFlash(%g,%g)", delta, time); };
    world_.frameMs = 40;
    world_.frameEndMs = 7250;
    Game_UpdateMuzzleFlash(Context());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"muzzleFlash(0.04,7.25)"}));
    world_.playingBack = 1;
    world_.replayLength = 0.02f;
    world_.replayTime = 3.5f;
    Game_UpdateMuzzleFlash(Context());
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"muzzleFlash(0.02,3.5)"}));
}
} // namespace
