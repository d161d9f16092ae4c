// The game's input handling on the scripted device layer: the 47 controls loaded from
// "Controls", aiming by the mouse with the invert setting, the scope, firing after the reset
// pause, the menu, a disturbance in a practice run, quitting, and the pointer scaled to the
// 1024 x 768 screen.
#include "console/Console.h"
#include "controls/Controls.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "game/view/Camera.h"
#include "game/forensics/Shots.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameInput.h"
#include "game/shell/GameServices.h"
#include "game/view/Hud.h"
#include "game/shell/Level.h"
#include "game/script/ScriptActors.h"
#include "game/shell/GameLoop.h"
#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

#include "ClockVirtualCounter.h"
#include "FakeInputBackEnd.h"
#include "GameInputDevice.h"
#include "SampleLevel.h"
#include "GameControlsFile.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kLeftControl = 29; // FIRE
constexpr uint32_t kLeftAlt = 56;     // QUIT with F4
constexpr uint32_t kF4 = 62;
constexpr uint32_t kI = 23; // INTERRUPT
constexpr uint32_t kP = 25; // PAUSE
constexpr uint32_t kC = 46; // CROUCH

std::vector<std::string> gCalls;

void RecordFire(float, float time, GameContext *, const float *aim)
{
    gCalls.push_back("fire " + std::to_string(time) + (aim ? " aim" : ""));
}
void RecordDisturbance(int32_t bits, float delay, float time)
{
    gCalls.push_back("disturbance " + std::to_string(bits) + " " + std::to_string(delay) + " " +
                     std::to_string(time));
}
void RecordMenu()
{
    gCalls.push_back("menu");
}
void RecordTape(float, float) {}
void RecordClear()
{
    gCalls.push_back("clear");
}

class InputTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        counter_.StartTimer();
        OpenGameInputDevice();
        WriteGameControls(dir_.path());
        ResetConsole();
        Input_LoadControls();
        Game_ResetSettings();
        gCalls.clear();
        gGameInput.hooks = gGameInputHooksDefault;
        gGameInput.hooks.fireShot = RecordFire;
        gGameInput.hooks.noteDisturbance = RecordDisturbance;
        gGameInput.hooks.enterMenu = RecordMenu;
        gGameInput.hooks.replayHandleControls = RecordTape;
        gGameInput.hooks.replayClearAndPost = RecordClear;
        camera_ = Camera_Create(30.0f);
        ASSERT_NE(camera_, nullptr);
        camera_->mode = CAMERA_MODE_SHOOTER;
        gGameFlow = {};
        gGameFlow.state = GAME_STATE_PLAY;
        gGameFlow.phase = GAME_PHASE_RUN;
        gGameLoop.scriptResetTime = 0.0f;
        gShots.rifleState = 2;
        context_ = {};
        savedInput_ = gGameInput;
        savedScreen_ = gGameViewPorts.screen;
        gGameViewPorts.screen.scaleX = gGameViewPorts.screen.scaleY = 1.0f;
    }
    void TearDown() override
    {
        bzLump *lump = camera_ ? camera_->lump : nullptr;
        Camera_Destroy();
        if (lump)
            bz_Lump_DestroyTree(lump);
        gGameViewPorts.screen = savedScreen_;
        Input_SetInvertMouse(0);
        gGameFlow = {};
        gShots.rifleState = 2;
        // The mouse's wheel, pointer and pick polled here would move the next test's camera.
        CloseGameInput(savedInput_);
        gGameInput.rapidFire = 0;
    }
    void Frame() { ReadGameInputFrame(counter_); }
    // A key down for one frame, then the game's poll and update at the time.
    void Tap(uint32_t key, float time)
    {
        FakeInputBackEnd::Key(key, true);
        Frame();
        Input_Poll(0.02f, time, &context_);
        Input_Update(0.02f, time);
        FakeInputBackEnd::Key(key, false);
        Frame();
    }

    VirtualCounter counter_;
    FakeInputBackEnd fake_;
    ScopedTempDir dir_;
    GameCamera *camera_ = nullptr;
    GameContext context_ = {};
    GameScreen savedScreen_ = {};
    GameInput savedInput_ = {};
};

TEST_F(InputTest, TheFortySevenControlsLoadInTheirOrder)
{
    ASSERT_EQ(bzgControls.nameCount, 47);
    const std::pair<int32_t, const char *> places[] = {{0, "QUIT"},
                                                       {1, "INTERRUPT"},
                                                       {9, "FIRE"},
                                                       {10, "SCOPE"},
                                                       {15, "CROUCH"},
                                                       {19, "PAUSE"},
                                                       {31, "AR_ZOOM_IN"},
                                                       {32, "AR_ZOOM_OUT"},
                                                       {35, "SCHEMATIC_ZOOM_IN"},
                                                       {36, "SCHEMATIC_ZOOM_OUT"},
                                                       {46, "CHEAT_AMBREL"}};
    for (const auto &[place, name] : places)
        EXPECT_STREQ(bzgControls.names[place], name) << place;

    // A missing file is the control wrapper's fatal report.
    ASSERT_EQ(std::remove("DATA/Controls"), 0);
    KeepAlive keep;
    Input_LoadControls();
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't initialise control wrapper");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("(Filename = Controls)"),
              std::string::npos)
        << bz_Error_LastReportText();
}

TEST_F(InputTest, FireWaitsTwoSecondsAfterTheResetAndForAReadyRifle)
{
    gGameLoop.scriptResetTime = 10.0f;
    Tap(kLeftControl, 11.9f); // 1.9 s after the reset
    EXPECT_TRUE(gCalls.empty());
    gShots.rifleState = 1;
    Tap(kLeftControl, 12.5f);
    EXPECT_TRUE(gCalls.empty());
    gShots.rifleState = 2;
    Tap(kLeftControl, 12.5f);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], "fire 12.500000 aim");
    // Held without rapid fire: one shot; with it, every frame it is held.
    FakeInputBackEnd::Key(kLeftControl, true);
    for (int32_t i = 0; i < 3; ++i)
    {
        Frame();
        Input_Poll(0.02f, 13.0f, &context_);
    }
    EXPECT_EQ(gCalls.size(), 2u);
    // The debug command sets the rapid-fire word.
    bz_Console_ExecLine("DEBUG");
    bz_Console_ExecLine("RapidFire 1");
    ASSERT_EQ(gGameInput.rapidFire, 1);
    for (int32_t i = 0; i < 3; ++i)
    {
        Frame();
        Input_Poll(0.02f, 13.0f, &context_);
    }
    EXPECT_EQ(gCalls.size(), 5u);
}

TEST_F(InputTest, TheScopeIsRefusedWhileTheRifleIsMadeReadyButAlwaysComesDown)
{
    FakeInputBackEnd::Button(1, true); // SCOPE: the right button
    Frame();
    Input_Poll(0.02f, 5.0f, &context_);
    EXPECT_EQ(gGameCamera.zoomed, 1);
    FakeInputBackEnd::Button(1, false);
    Frame();
    gShots.rifleState = 1;
    FakeInputBackEnd::Button(1, true);
    Frame();
    Input_Poll(0.02f, 5.1f, &context_);
    EXPECT_EQ(gGameCamera.zoomed, 0); // coming down works
    FakeInputBackEnd::Button(1, false);
    Frame();
    FakeInputBackEnd::Button(1, true);
    Frame();
    Input_Poll(0.02f, 5.2f, &context_);
    EXPECT_EQ(gGameCamera.zoomed, 0); // going up does not
    // CROUCH starts the eye's move at the time.
    Tap(kC, 7.25f);
    EXPECT_FLOAT_EQ(gGameCamera.eyeStart, 7.25f);
}

TEST_F(InputTest, MouseUpAimsUpAndTheInvertSettingTurnsItDown)
{
    float y[2] = {};
    for (const int32_t invert : {0, 1})
    {
        Input_SetInvertMouse(invert);
        EXPECT_EQ(Input_GetInvertMouse(), invert);
        gGameCamera.aim = {{{0.0f, 0.0f, 1.0f}}};
        context_ = {};
        FakeInputBackEnd::Move(0, -50); // the mouse pushed away: up
        Frame();
        Input_Poll(0.02f, 5.0f, &context_);
        y[invert] = gGameCamera.aim.y;
        // The rifle follows the scope.
        EXPECT_NEAR(context_.aim[1], gGameCamera.aim.y, 1e-5f);
        EXPECT_EQ(bzgMouseDevice->dx, 0); // taken
        EXPECT_EQ(bzgMouseDevice->dy, 0);
    }
    EXPECT_GT(y[0], 0.1f);
    EXPECT_LT(y[1], -0.1f);
    // Outside the shooter's view the mouse does not aim.
    camera_->mode = CAMERA_MODE_FREE_FLY;
    const bzV3 before = gGameCamera.aim;
    FakeInputBackEnd::Move(80, 0);
    Frame();
    Input_Poll(0.02f, 5.0f, &context_);
    EXPECT_FLOAT_EQ(gGameCamera.aim.x, before.x);
}

TEST_F(InputTest, PauseOpensTheMenuInFourStatesOnly)
{
    struct Case
    {
        int32_t state;
        bool menu;
    };
    for (const Case c : {Case{GAME_STATE_PLAY, true}, Case{GAME_STATE_REPLAY, true},
                         Case{GAME_STATE_ANALYSIS, true}, Case{GAME_STATE_RESULT, true},
                         Case{GAME_STATE_TITLE, false}, Case{GAME_STATE_LOAD_LEVEL, false},
                         Case{GAME_STATE_MENU, false}, Case{GAME_STATE_UPLOAD, false}})
    {
        gCalls.clear();
        gGameFlow.state = c.state;
        Tap(kP, 5.0f);
        EXPECT_EQ(gCalls == std::vector<std::string>{"menu"}, c.menu) << c.state;
    }
}

TEST_F(InputTest, InterruptDisturbsAPracticeRunOnly)
{
    gGameFlow.scoredRun = 0;
    Tap(kI, 5.0f);
    ASSERT_EQ(gCalls.size(), 1u);
    EXPECT_EQ(gCalls[0], "disturbance 1 0.500000 5.000000");
    gCalls.clear();
    gGameFlow.scoredRun = 1;
    Tap(kI, 5.0f);
    gGameFlow.scoredRun = 0;
    gGameFlow.state = GAME_STATE_REPLAY;
    Tap(kI, 5.0f);
    EXPECT_TRUE(gCalls.empty());
    // Without a stand-in the note reaches the level's run, which ends half a second later.
    gGameInput.hooks.noteDisturbance = gGameInputHooksDefault.noteDisturbance;
    gGameFlow.state = GAME_STATE_PLAY;
    gGameLevel.run = GameRun{};
    Tap(kI, 5.0f);
    EXPECT_TRUE(Game_IsDisturbed());
    EXPECT_FLOAT_EQ(gGameLevel.run.disturbanceTime, 5.5f);
    EXPECT_EQ(gGameLevel.run.disturbanceMask, 1u);
    gGameLevel.run = GameRun{};
}

TEST_F(InputTest, HoldingQuitExitsAndClearsTheReplayFirst)
{
    for (const int32_t state : {GAME_STATE_PLAY, GAME_STATE_REPLAY})
    {
        gCalls.clear();
        gGameFlow = {};
        gGameFlow.state = state;
        FakeInputBackEnd::Key(kLeftAlt, true);
        FakeInputBackEnd::Key(kF4, true);
        Frame();
        Input_Update(0.02f, 5.0f);
        EXPECT_EQ(gGameFlow.state, GAME_STATE_EXIT);
        EXPECT_EQ(gGameFlow.phase, 0);
        EXPECT_EQ(gGameFlow.exitRequested, 1);
        EXPECT_EQ(gCalls == std::vector<std::string>{"clear"}, state == GAME_STATE_REPLAY);
        FakeInputBackEnd::Key(kLeftAlt, false);
        FakeInputBackEnd::Key(kF4, false);
        Frame();
    }
    // One key of the two does nothing.
    gGameFlow = {};
    gGameFlow.state = GAME_STATE_PLAY;
    FakeInputBackEnd::Key(kF4, true);
    Frame();
    Input_Update(0.02f, 5.0f);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_PLAY);
    FakeInputBackEnd::Key(kF4, false);
    Frame();
}

TEST_F(InputTest, ThePointerIsScaledToTheGameScreen)
{
    gGameViewPorts.screen.scaleX = 1280.0f / 1024.0f;
    gGameViewPorts.screen.scaleY = 1024.0f / 768.0f;
    gGameFlow.state = GAME_STATE_TITLE;
    Frame();
    bzgMouseDevice->x = 640;
    bzgMouseDevice->y = 512;
    bzgMouseDevice->wheel = 2;
    Input_Poll(0.02f, 1.0f, &context_);
    EXPECT_EQ(gGameInput.pointerX, 512);
    EXPECT_EQ(gGameInput.pointerY, 384);
    EXPECT_EQ(gGameInput.wheel, 2);
    EXPECT_EQ(bzgMouseDevice->wheel, 0);
    EXPECT_EQ(Input_MouseTaken(), 0);
}

TEST_F(InputTest, AMillionCountsLeaveAFiniteAim)
{
    FakeInputBackEnd::Move(1000000, -1000000);
    Frame();
    Input_Poll(0.02f, 5.0f, &context_);
    for (const float v : context_.aim)
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(bz_V3_Length(&gGameCamera.aim), 1.0f, 1e-5f);
}
int32_t gViewMode;
int32_t gTapeTakes;

TEST_F(InputTest, TheReplaysFreeViewPicksAnActorToLookAtOrToRideWith)
{
    SampleLevel level(camera_->lump, 1024, 768);
    ASSERT_TRUE(level.Ready());
    ScriptActor actorRecord = {};
    actorRecord.tag = SCRIPT_ACTOR_TAG;
    ScriptActor *actor = &actorRecord;
    level.building->appData = actor;
    gGameInput.hooks.replayViewMode = [] { return gViewMode; };
    gGameInput.hooks.replayFreeView = [] { gCalls.push_back("free view"); };
    gGameInput.hooks.tapePanelUpdate = [](const int32_t *, float) { return gTapeTakes; };
    gGameInput.pointerX = 512;
    gGameInput.pointerY = 384;
    gTapeTakes = 0;

    // The left button (CAMERA_CHANGE_TARGET) in the free view: the car becomes the look-at.
    gViewMode = 2;
    FakeInputBackEnd::Button(0, true);
    Frame();
    Input_ReplayView(5.0f);
    EXPECT_EQ(gGameCamera.lookAt, actor);
    EXPECT_EQ(gGameInput.picked, actor);
    EXPECT_EQ(gGameInput.pickedFlag, 1);
    EXPECT_EQ(gCalls, std::vector<std::string>{"free view"});
    FakeInputBackEnd::Button(0, false);
    Frame();
    // The right button (CAMERA_CHANGE_MOUNT): the car is the look-at actor, so riding with it
    // is refused.
    FakeInputBackEnd::Button(1, true);
    Frame();
    Input_ReplayView(5.1f);
    EXPECT_EQ(gGameCamera.anchor, nullptr);
    FakeInputBackEnd::Button(1, false);
    Frame();
    // The tape panel takes the mouse: no pick.
    gTapeTakes = 1;
    gGameInput.picked = nullptr;
    Input_ReplayView(5.2f);
    EXPECT_EQ(Input_MouseTaken(), 1);
    EXPECT_EQ(gGameInput.picked, nullptr);
    // Outside the free view the pick is forgotten.
    gTapeTakes = 0;
    gGameInput.picked = actor;
    gViewMode = 1;
    Input_ReplayView(5.3f);
    EXPECT_EQ(gGameInput.picked, nullptr);
    EXPECT_EQ(gGameInput.pickedFlag, 0);
}

// On a display of 640 x 480 the pointer's pixels are scaled to the game's 1024 x 768 screen,
// and the replay's pick casts its ray through the display pixel under the pointer: the
// building straight ahead is picked with the pointer at the display's centre, and nothing
// with the pointer near its corner.
TEST_F(InputTest, TheReplaysPickOnASmallerDisplayFindsWhatIsUnderThePointer)
{
    GameRegistryValues small = gGameSettings.reg;
    small.width = 640;
    small.height = 480;
    ViewPorts_SetupScreen(&small);
    bz_Input_SetDisplay(640, 480, 0);
    SampleLevel level(camera_->lump, 640, 480);
    ASSERT_TRUE(level.Ready());
    ScriptActor actorRecord = {};
    actorRecord.tag = SCRIPT_ACTOR_TAG;
    level.building->appData = &actorRecord;
    gGameInput.hooks.replayViewMode = [] { return 2; };
    gGameInput.hooks.tapePanelUpdate = [](const int32_t *, float) { return 0; };
    gGameFlow.state = GAME_STATE_REPLAY;
    struct Case
    {
        int32_t x, y; // display pixels
        bool onBuilding;
    };
    for (const Case c : {Case{320, 240, true}, Case{20, 20, false}, Case{330, 250, true}})
    {
        Frame();
        bzgMouseDevice->x = c.x;
        bzgMouseDevice->y = c.y;
        Input_Poll(0.02f, 5.0f, &context_);
        EXPECT_EQ(gGameInput.picked, c.onBuilding ? &actorRecord : nullptr) << c.x << " " << c.y;
        EXPECT_EQ(gGameInput.pickedFlag, c.onBuilding ? 1 : 0) << c.x << " " << c.y;
    }
    level.building->appData = nullptr;
}

// The free view's cursor follows the pick of each frame: no actor under the pointer, an actor
// that stands still, an actor that moves; outside the free view the HUD is told of none. A
// person's lump comes from its character; here the building stands in for it.
TEST_F(InputTest, TheFreeViewsPickTellsTheHudWhetherThePointerRidesAStillOrAMovingActor)
{
    SampleLevel level(camera_->lump, 1024, 768);
    ASSERT_TRUE(level.Ready());
    ScriptActor person = {};
    person.tag = SCRIPT_ACTOR_TAG;
    person.type = SCRIPT_ACTOR_PERSON;
    level.building->appData = &person;
    static bzLump *sLump;
    sLump = level.building;
    const ScriptPersonCalls savedCalls = gScriptPersonCalls;
    gScriptPersonCalls.lump = [](ScriptActor *) { return sLump; };
    gGameInput.hooks.replayViewMode = [] { return gViewMode; };
    gGameInput.hooks.tapePanelUpdate = [](const int32_t *, float) { return 0; };
    gViewMode = 2;
    const GameHud savedHud = gHud;

    struct Step
    {
        int32_t pointerX; // 512: on the building; 5: the sky
        float moveBy;     // the building's move before the frame
        int32_t viewMode;
        int32_t mounted;
        int32_t moving;
    };
    const Step steps[] = {
        {5, 0.0f, 2, 0, 0},    // nothing under the pointer
        {512, 0.0f, 2, 1, 0},  // first seen: still
        {512, 0.0f, 2, 1, 0},  // has not moved
        {512, 0.25f, 2, 1, 1}, // moved since the last frame
        {512, 0.0f, 2, 1, 0},  // stopped
        {512, 0.25f, 1, 0, 0}, // outside the free view: none
    };
    float time = 5.0f;
    for (const Step &st : steps)
    {
        gViewMode = st.viewMode;
        gGameInput.pointerX = st.pointerX;
        gGameInput.pointerY = st.pointerX == 512 ? 384 : 5;
        level.building->matrix.row[3].x += st.moveBy;
        Frame();
        Input_ReplayView(time);
        time += 0.02f;
        EXPECT_EQ(gHud.mounted, st.mounted) << "pointer " << st.pointerX << " at " << time;
        EXPECT_EQ(gHud.moving, st.moving) << "pointer " << st.pointerX << " at " << time;
    }
    gScriptPersonCalls = savedCalls;
    gHud = savedHud;
    level.building->appData = nullptr;
}

// The analysis leaves its screen on "INTERRUPT" or "BACK_NO_MOUSE" only when nothing drawn over
// the view took the mouse this frame: the HUD answers with the input's mouse-taken word, which
// each poll clears and only the replay's tape panel sets.
TEST_F(InputTest, TheHudAnswersWhetherTheTapePanelTookTheMouseThisFrame)
{
    gGameInput.hooks.replayViewMode = [] { return 1; };
    gGameInput.hooks.tapePanelUpdate = [](const int32_t *, float) { return gTapeTakes; };
    ASSERT_EQ(gGameServicesDefault.hudTookMouse, &Hud_TookMouse);
    struct Case
    {
        int32_t state;
        int32_t panelTakes;
        int32_t tookMouse;
    };
    const Case cases[] = {
        {GAME_STATE_REPLAY, 1, 1},   // the panel took it
        {GAME_STATE_REPLAY, 0, 0},   // the panel let it be
        {GAME_STATE_ANALYSIS, 1, 0}, // no panel outside the replay: last frame's word is gone
        {GAME_STATE_PLAY, 1, 0},
    };
    float time = 5.0f;
    for (const Case &c : cases)
    {
        gGameFlow.state = c.state;
        gTapeTakes = c.panelTakes;
        gGameInput.mouseTaken = 1; // what the frame before left
        Frame();
        Input_Poll(0.02f, time, &context_);
        time += 0.02f;
        EXPECT_EQ(gGameServicesDefault.hudTookMouse(), c.tookMouse)
            << "state " << c.state << ", panel " << c.panelTakes;
    }
    gTapeTakes = 0;
}
} // namespace
