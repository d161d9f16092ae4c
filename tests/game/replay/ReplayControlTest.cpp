// The replay control against a recording stand-in of the action replay and the camera: the
// fourteen buttons, the lit state kept in step with playback, the keyboard controls, zoom,
// views and captions, the panel sliding open and shut, the slider, the view pop-up, entry and
// exit, and the start mark.
#include "game/replay/ReplayControl.h"

#include "RenderRecorder.h"
#include "core/Clock.h"
#include "game/replay/BulletCamera.h"
#include "game/common/GameControls.h"
#include "game/common/GameServices.h"
#include "game/common/ShotRecord.h"
#include "game/forensics/Shots.h"
#include "game/script/Scripting.h"
#include "ShellSetUp.h"
#include "models/ImgMap.h"
#include "replay/Replay.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The stand-in action replay: what the control reads and a log of what it calls.
struct FakeReplay
{
    int32_t level = 3;
    int32_t playing = 1;
    int32_t paused = 0;
    float rate = 1.0f;
    int32_t atOldest = 0;
    int32_t atNewest = 0;
    float position = 0.5f;
    float marks[4] = {};
    int32_t markCount = 0;
    float now = 0.0f;
    float fade = 0.0f;
    int32_t pressed = -1; // control pressed this frame
    int32_t held = -1;
    float lastShot = -1.0f;
    int32_t shots = 0;
    float eventClock = 0.0f;
    int32_t analysis = 0;
    float fieldOfView = 0.0f;
    int32_t cameraMode = -1;
    int32_t shooterHidden = -1;
    LevelScript *script = nullptr;
    int32_t blocked = 0; // bits 0, 1, 2: the rear, middle and front roof points hidden
    std::vector<std::string> log;
};
FakeReplay *gFake = nullptr;

void Log(const std::string &s)
{
    gFake->log.push_back(s);
}

const ReplayControlHooks kFakeHooks = {
    [] { return gFake->level; },
    [] { return static_cast<int32_t>(gFake->level >= 2 && gFake->playing); },
    [] { return gFake->paused; },
    [] { return gFake->rate; },
    [] { return gFake->playing && !gFake->paused ? gFake->rate : 0.0f; },
    [](int32_t frames)
    {
        Log("play " + std::to_string(frames));
        return 0;
    },
    []
    {
        Log("step");
        return 0;
    },
    []
    {
        Log("playMany");
        return 0;
    },
    []
    {
        Log("pause");
        gFake->paused = 1;
        return 0;
    },
    []
    {
        Log("resume");
        gFake->paused = 0;
        return 0;
    },
    [](float rate)
    {
        Log("rate " + std::to_string(static_cast<int>(rate)));
        gFake->rate = rate;
        return 0;
    },
    []
    {
        Log("stopAtEnd");
        return 1;
    },
    [](float time)
    {
        Log("seekTo " + std::to_string(time));
        return 0;
    },
    [](float fraction)
    {
        Log("seekBy " + std::to_string(fraction));
        return 0;
    },
    [] { return gFake->position; },
    [] { return gFake->atOldest; },
    [] { return gFake->atNewest; },
    []
    {
        Log("start");
        return gFake->level >= 2 ? 0 : 182;
    },
    [] { Log("end"); },
    [](float delay) -> float *
    {
        if (gFake->level < 2 || gFake->markCount >= 4)
            return nullptr;
        float *m = &gFake->marks[gFake->markCount++];
        *m = gFake->now + delay;
        return m;
    },
    [](const float *mark) { return gFake->level < 2 ? 182.0f : (mark ? *mark : 188.0f); },
    [](float *mark)
    {
        if (mark)
            *mark = 0.0f;
    },
    []
    {
        Log("level3");
        gFake->level = 3;
    },
    [](int32_t mode, float fov)
    {
        gFake->cameraMode = mode;
        gFake->fieldOfView = fov;
    },
    [](float fov) { gFake->fieldOfView = fov; },
    [](const ReplayTarget *, const ReplayTarget *) {},
    [](float amount, float) { Log("pan " + std::to_string(static_cast<int>(amount))); },
    [](int32_t hidden) { gFake->shooterHidden = hidden; },
    [](int32_t kind, float duration, float)
    { Log("fade " + std::to_string(kind) + " " + std::to_string(duration)); },
    [] { return gFake->fade; },
    [] {},
    [] { gFake->analysis = 1; },
    [](int32_t control) { return static_cast<int32_t>(control == gFake->pressed); },
    [](int32_t control) { return static_cast<int32_t>(control == gFake->held); },
    [] { return 0.05f; },
    [] { return gFake->lastShot; },
    [] { return gFake->shots; },
    [](float) { return gFake->eventClock; },
    [](const char *key) { return key; },
    [](int32_t index) -> const char *
    {
        switch (index)
        {
        case 12: return "WATCHING";
        case 13: return "FROM";
        case 14: return "Custom view";
        case 84: return "Bullet cam";
        default: return "";
        }
    },
    [](int32_t) { return 40; },
    [](const char *) -> void * { return nullptr; },
    [] { return gFake->script; },
    [](float, float, float fz)
    { return static_cast<int32_t>((gFake->blocked >> static_cast<int32_t>(fz + 1.0f)) & 1); },
    []() -> const ShotRecord * { return nullptr; },
    [] { Log("singleView"); },
};

class ReplayControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gFake = &fake_;
        saved_ = gReplayControl.hooks;
        gReplayControl.hooks = kFakeHooks;
        Replay_ResetModule();
        gReplayControl.targetsResolved = 0;
        Replay_EnterState(0.0f);
        fake_.log.clear();
    }
    void TearDown() override
    {
        Replay_ResetModule();
        gReplayControl.hooks = saved_;
        gFake = nullptr;
    }
    std::vector<int32_t> LitTransport() const
    {
        std::vector<int32_t> lit;
        for (int32_t i = 0; i <= TAPE_GO_TO_END; ++i)
            if (TapePanel_IsLit(i))
                lit.push_back(i);
        return lit;
    }
    void Mouse(int32_t x, int32_t y)
    {
        gTapeTransport.mouseX = x;
        gTapeTransport.mouseY = y;
        gTapeTransport.wheel = 0;
    }
    FakeReplay fake_;
    ReplayControlHooks saved_{};
};

struct ButtonCase
{
    int32_t button;
    int32_t paused;
    std::vector<std::string> calls;
    int32_t lit;
};

TEST_F(ReplayControlTest, EachButtonMakesItsCallsAndLeavesOneTransportButtonLit)
{
    const ButtonCase cases[] = {
        {TAPE_BACK_TO_START, 0, {"play -100000000"}, TAPE_BACK_TO_START},
        {TAPE_REWIND, 0, {"rate -9"}, TAPE_REWIND},
        {TAPE_REWIND, 1, {"rate -9", "resume"}, TAPE_REWIND},
        {TAPE_REVERSE, 1, {"rate -1", "resume"}, TAPE_REVERSE},
        {TAPE_FRAME_RETREAT, 0, {"pause", "play -1"}, TAPE_FRAME_RETREAT},
        {TAPE_PAUSE, 0, {"pause"}, TAPE_PAUSE},
        {TAPE_PAUSE, 1, {"resume"}, TAPE_PAUSE},
        {TAPE_FRAME_ADVANCE, 0, {"pause", "step"}, TAPE_FRAME_ADVANCE},
        {TAPE_PLAY, 1, {"rate 1", "resume"}, TAPE_PLAY},
        {TAPE_FFWD, 0, {"rate 9"}, TAPE_FFWD},
        {TAPE_FFWD, 1, {"rate 9", "resume"}, TAPE_FFWD},
        {TAPE_GO_TO_END, 0, {"playMany"}, TAPE_GO_TO_END},
        {TAPE_PREV, 0, {}, -1},
    };
    for (const ButtonCase &c : cases)
    {
        SCOPED_TRACE(c.button);
        fake_.paused = c.paused;
        fake_.log.clear();
        TapePanel_LightButton(TAPE_PLAY, 0.0f);
        gReplayViews.viewMode = REPLAY_VIEW_UNTOUCHED;
        Replay_PressButton(c.button, 0.02f, 5.0f);
        EXPECT_EQ(fake_.log, c.calls);
        EXPECT_EQ(gReplayViews.viewMode, REPLAY_VIEW_TOUCHED);
        EXPECT_TRUE(TapePanel_IsLit(c.button));
        EXPECT_EQ(gTapeTransport.buttons[c.button].pressTime, 5.0f);
        if (c.lit >= 0)
        {
            EXPECT_EQ(LitTransport(), std::vector<int32_t>{c.lit});
        }
    }
}

TEST_F(ReplayControlTest, EndsSetTheRateWithoutResuming)
{
    fake_.paused = 1;
    fake_.atOldest = 1;
    Replay_PressButton(TAPE_REWIND, 0.02f, 1.0f);
    Replay_PressButton(TAPE_REVERSE, 0.02f, 1.0f);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"rate -9", "rate -1"}));
    fake_.atOldest = 0;
    fake_.atNewest = 1;
    fake_.log.clear();
    Replay_PressButton(TAPE_PLAY, 0.02f, 1.0f);
    Replay_PressButton(TAPE_FFWD, 0.02f, 1.0f);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"rate 1", "rate 9"}));
    EXPECT_EQ(fake_.paused, 1);
}

TEST_F(ReplayControlTest, ZoomOkAndSequenceButtons)
{
    gReplayViews.currentView = 1; // 15 degrees
    gReplayViews.views[1].fieldOfView = 15.0f;
    Replay_PressButton(TAPE_ZOOM_OUT, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[1].fieldOfView, 25.0f);
    Replay_PressButton(TAPE_ZOOM_IN, 0.25f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[1].fieldOfView, 20.0f);
    EXPECT_FLOAT_EQ(fake_.fieldOfView, 20.0f);
    EXPECT_TRUE(TapePanel_IsLit(TAPE_ZOOM_IN));

    Replay_PressButton(TAPE_SEQUENCE, 0.02f, 1.0f);
    EXPECT_TRUE(ViewPopup_IsOpen());
    EXPECT_TRUE(TapePanel_IsLit(TAPE_SEQUENCE));
    Replay_PressButton(TAPE_SEQUENCE, 0.02f, 2.0f);
    EXPECT_FALSE(ViewPopup_IsOpen());
    EXPECT_FALSE(TapePanel_IsLit(TAPE_SEQUENCE));

    fake_.log.clear();
    Replay_PressButton(TAPE_OK, 0.02f, 3.0f);
    EXPECT_EQ(gReplayControl.active, 0);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"fade 2 0.500000"}));
    TapePanel_ExpireButtons(3.1f);
    EXPECT_TRUE(TapePanel_IsLit(TAPE_OK));
    TapePanel_ExpireButtons(3.11f);
    EXPECT_FALSE(TapePanel_IsLit(TAPE_OK));
}

TEST_F(ReplayControlTest, SyncLightsTheButtonOfTheRate)
{
    const struct
    {
        float rate;
        int32_t lit;
    } cases[] = {{-9.0f, TAPE_REWIND}, {-1.0f, TAPE_REVERSE}, {9.0f, TAPE_FFWD},
                 {1.0f, TAPE_PLAY},    {-2.0f, TAPE_REWIND},  {1.5f, TAPE_FFWD}};
    for (const auto &c : cases)
    {
        fake_.rate = c.rate;
        Replay_SyncButtons(4.0f);
        EXPECT_EQ(LitTransport(), std::vector<int32_t>{c.lit}) << c.rate;
    }
    // Standing still lights PAUSE unless a frame step or PAUSE is lit.
    fake_.paused = 1;
    Replay_SyncButtons(4.0f);
    EXPECT_EQ(LitTransport(), std::vector<int32_t>{TAPE_PAUSE});
    TapePanel_UnlightTransport();
    TapePanel_LightButton(TAPE_FRAME_ADVANCE, 4.0f);
    Replay_SyncButtons(4.0f);
    EXPECT_EQ(LitTransport(), std::vector<int32_t>{TAPE_FRAME_ADVANCE});
}

TEST_F(ReplayControlTest, HeldFrameAdvanceStepsEachTimeItsLightExpires)
{
    const TapeButton &b = gTapeTransport.buttons[TAPE_FRAME_ADVANCE];
    gTapeTransport.openFraction = 1.0f;
    fake_.log.clear();
    // 30 frames a second for 0.35 s with the mouse held on the button.
    const float dt = 1.0f / 30.0f;
    for (int32_t i = 0; i < 11; ++i)
    {
        Mouse(b.left + 5, b.top + 5);
        TapePanel_Update(1, i == 0, dt, static_cast<float>(i) / 30.0f);
    }
    int32_t steps = 0;
    for (const std::string &s : fake_.log)
        steps += s == "step";
    EXPECT_EQ(steps, 3);
}

TEST_F(ReplayControlTest, ControlsActAsTheirButtons)
{
    const struct
    {
        int32_t control;
        int32_t button;
    } cases[] = {{22, TAPE_PLAY},          {23, TAPE_REVERSE},       {24, TAPE_PAUSE},
                 {25, TAPE_BACK_TO_START}, {26, TAPE_GO_TO_END},     {27, TAPE_FFWD},
                 {28, TAPE_REWIND},        {29, TAPE_FRAME_ADVANCE}, {30, TAPE_FRAME_RETREAT}};
    EXPECT_EQ(CONTROL_AR_FORWARD, 22);
    EXPECT_EQ(CONTROL_AR_ZOOM_OUT, 32);
    const int32_t state = *gGameShell.state;
    // Outside the replay state the controls do nothing.
    ShellSetUp_State(GAME_STATE_PLAY);
    fake_.pressed = 22;
    Replay_HandleControls(0.02f, 7.0f);
    EXPECT_TRUE(fake_.log.empty());
    ShellSetUp_State(GAME_STATE_REPLAY);
    for (const auto &c : cases)
    {
        fake_.pressed = c.control;
        Replay_HandleControls(0.02f, 7.0f);
        EXPECT_EQ(LitTransport(), std::vector<int32_t>{c.button}) << c.control;
    }
    fake_.pressed = -1;
    gReplayViews.currentView = 6;
    gReplayViews.views[6].fieldOfView = 40.0f;
    fake_.held = 31;
    Replay_HandleControls(0.02f, 7.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[6].fieldOfView, 39.0f); // 20 deg/s for 0.05 s
    EXPECT_TRUE(TapePanel_IsLit(TAPE_ZOOM_IN));
    fake_.held = 32;
    Replay_HandleControls(0.02f, 7.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[6].fieldOfView, 40.0f);
    // In the free view the zoom controls do nothing.
    gReplayViews.viewMode = REPLAY_VIEW_FREE;
    fake_.log.clear();
    Replay_HandleControls(0.02f, 7.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[6].fieldOfView, 40.0f);
    EXPECT_TRUE(fake_.log.empty());
    // Nothing while the bullet camera follows a shot.
    gReplayControl.followedShot = 0;
    fake_.pressed = 22;
    Replay_HandleControls(0.02f, 7.0f);
    EXPECT_TRUE(fake_.log.empty());
    ShellSetUp_State(state);
}

TEST_F(ReplayControlTest, ZoomStaysWithinItsRangeAndPansTheFreeView)
{
    gReplayViews.currentView = 4; // default 0
    gReplayViews.views[4].fieldOfView = 0.0f;
    Replay_Zoom(2.0f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[4].fieldOfView, 88.0f);
    Replay_Zoom(-2.0f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[4].fieldOfView, 86.0f);
    Replay_Zoom(-1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[4].fieldOfView, 3.0f);
    Replay_Zoom(1000.0f, 1.0f);
    EXPECT_FLOAT_EQ(gReplayViews.views[4].fieldOfView, 88.0f);
    gReplayViews.viewMode = REPLAY_VIEW_FREE;
    fake_.log.clear();
    Replay_Zoom(20.0f, 0.1f);
    Replay_Zoom(-20.0f, 0.1f);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"pan 1000", "pan -1000"}));
    EXPECT_FLOAT_EQ(gReplayViews.views[4].fieldOfView, 88.0f);
}

TEST_F(ReplayControlTest, WheelNotchZoomsTwoDegrees)
{
    gReplayViews.currentView = 3;
    gReplayViews.views[3].fieldOfView = 15.0f;
    Mouse(10, 10);
    gTapeTransport.wheel = -1;
    TapePanel_Update(0, 0, 0.02f, 1.0f);
    EXPECT_NEAR(gReplayViews.views[3].fieldOfView, 17.0f, 1e-4f);
    EXPECT_TRUE(TapePanel_IsLit(TAPE_ZOOM_OUT));
    gTapeTransport.wheel = 2;
    TapePanel_Update(0, 0, 0.02f, 1.0f);
    EXPECT_NEAR(gReplayViews.views[3].fieldOfView, 13.0f, 1e-4f);
}

TEST_F(ReplayControlTest, TargetsTakeActorsElseNamedPositions)
{
    ScriptActor limo = {};
    std::strcpy(limo.name, "THE STATE LIMO");
    ScriptPosition window = {"harrand_window_position", {10.0f, 20.0f, 30.0f}, nullptr};
    ScriptPosition ambrel = {"AMBREL", {1.0f, 2.0f, 3.0f}, &window};
    ScriptPosition stray = {"EMBANKMENT_WEST", {5.0f, 5.0f, 5.0f}, &ambrel};
    LevelScript script = {};
    script.firstActor = script.lastActor = &limo;
    script.positions = &stray;
    fake_.script = &script;
    Replay_ResetModule(); // resolved once: start again
    Replay_EnterState(0.0f);
    const ReplayTarget *t = gReplayViews.targets;
    EXPECT_EQ(t[0].actor, &limo);
    EXPECT_EQ(t[10].actor, &limo);
    EXPECT_FLOAT_EQ(t[10].offset.y, 1.6f); // an actor's offset stays relative
    EXPECT_EQ(t[4].actor, nullptr);
    EXPECT_FLOAT_EQ(t[4].offset.x, 10.0f);
    EXPECT_FLOAT_EQ(t[4].offset.z, 30.0f);
    EXPECT_FLOAT_EQ(t[5].offset.y, 2.0f);
    // Names that match nothing keep their plain offsets.
    EXPECT_EQ(t[6].actor, nullptr);
    EXPECT_FLOAT_EQ(t[6].offset.x, 0.0f);
    EXPECT_FLOAT_EQ(t[6].offset.y, 1.8f);
    EXPECT_STREQ(t[12].caption, "POS_ROOFTOP");
    // A second entry resolves nothing again.
    Replay_EnterState(1.0f);
    EXPECT_FLOAT_EQ(t[4].offset.x, 10.0f);
}

TEST_F(ReplayControlTest, TargetCarHiddenOnlyWhenAllThreeRoofPointsAre)
{
    // View 0 watches target 0, the car.
    for (int32_t bits = 0; bits < 8; ++bits)
    {
        fake_.blocked = bits;
        EXPECT_EQ(Replay_IsTargetCarHidden(), bits == 7 ? 1 : 0) << bits;
    }
    fake_.blocked = 7;
    gReplayControl.followedShot = 1;
    EXPECT_EQ(Replay_IsTargetCarHidden(), 0);
    gReplayControl.followedShot = -1;
    fake_.playing = 0;
    EXPECT_EQ(Replay_IsTargetCarHidden(), 0);
    fake_.playing = 1;
    Replay_SelectView(9, -1, -1); // watches the shooter's window
    EXPECT_EQ(Replay_IsTargetCarHidden(), 0);
}

TEST_F(ReplayControlTest, TheCameraHearsOfATargetChangeOnce)
{
    Replay_TakeTargetChanged();
    Replay_SelectView(5, -1, -1);
    EXPECT_EQ(Replay_TakeTargetChanged(), 1);
    EXPECT_EQ(Replay_TakeTargetChanged(), 0);
    Replay_SelectView(5, -1, -1);
    EXPECT_EQ(Replay_TakeTargetChanged(), 0);
}

TEST_F(ReplayControlTest, ViewsAndCaptions)
{
    char caption[128];
    Replay_GetViewCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "WATCHING POS_LIMO FROM POS_AMBREL"); // view 0
    EXPECT_EQ(fake_.shooterHidden, 0);

    gReplayViews.viewMode = REPLAY_VIEW_TOUCHED;
    Replay_SelectView(10, -1, -1);
    Replay_GetViewCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Bullet cam");
    EXPECT_EQ(fake_.shooterHidden, 1);
    EXPECT_EQ(fake_.cameraMode, 0);

    fake_.cameraMode = -1;
    Replay_SelectView(10, -1, -1); // the same view again changes nothing
    EXPECT_EQ(fake_.cameraMode, -1);
    EXPECT_EQ(gReplayViews.viewMode, REPLAY_VIEW_TOUCHED);

    Replay_SelectView(11, -1, -1);
    EXPECT_EQ(gReplayViews.viewMode, REPLAY_VIEW_FREE);
    EXPECT_EQ(fake_.shooterHidden, 0);
    Replay_GetViewCaption(caption, sizeof caption);
    EXPECT_STREQ(caption, "Custom view");
    EXPECT_FALSE(Replay_IsFilmCameraView());

    Replay_SelectView(3, -1, -1); // camera target 8: the film camera
    EXPECT_EQ(gReplayViews.viewMode, REPLAY_VIEW_TOUCHED);
    EXPECT_TRUE(Replay_IsFilmCameraView());
    Replay_SelectView(9, -1, -1); // watched target 4
    EXPECT_FALSE(Replay_IsFilmCameraView());
    Replay_SelectView(-3, 0, 0); // out of the table: nothing
    Replay_SelectView(12, 0, 0);
    int32_t view = -1, camera = -1, watched = -1;
    Replay_GetCurrentView(&view, &camera, &watched);
    EXPECT_EQ(view, 9);
    EXPECT_EQ(camera, 10);
    EXPECT_EQ(watched, 4);
}

TEST_F(ReplayControlTest, PanelOpensAndCloses)
{
    const float dt = 0.01f;
    Mouse(500, 700);
    float t = 0.0f;
    int32_t frames = 0;
    while (gTapeTransport.openFraction != 1.0f && frames < 100)
    {
        TapePanel_Update(0, 0, dt, t);
        t += dt;
        ++frames;
    }
    EXPECT_NEAR(frames * dt, 0.21f, 0.015f); // 0.001 first, then 5 a second
    Mouse(500, 652);
    frames = 0;
    while (gTapeTransport.openFraction == 1.0f && frames < 200)
    {
        TapePanel_Update(0, 0, dt, t);
        ++frames;
    }
    EXPECT_NEAR(frames * dt, 0.76f, 0.015f);
    frames = 0;
    while (gTapeTransport.openFraction != 0.0f && frames < 100)
    {
        EXPECT_LT(gTapeTransport.openFraction, 0.0f);
        TapePanel_Update(0, 0, dt, t);
        ++frames;
    }
    EXPECT_NEAR(frames * dt, 0.2f, 0.015f);
    EXPECT_EQ(TapePanel_Update(0, 0, dt, t), 0);
}

// The system clock the panel slides on, moved by the tests.
uint32_t gPanelClockMs = 0;
uint32_t PanelClock()
{
    return gPanelClockMs;
}

TEST_F(ReplayControlTest, ThePanelOpensOnTheSystemClockWhileTheReplayStands)
{
    // A paused replay gives frames of no length; the panel still slides open in 0.2 s of the
    // system's clock, and the pointer's frame goes to it from the input handling.
    const auto savedClock = gGameServices.milliseconds;
    const GameInput savedInput = *gGameShell.input;
    gGameServices.milliseconds = PanelClock;
    gPanelClockMs = 5000;
    gGameShell.input->pointerX = 925; // OK, with the fake hooks' out images 40 wide
    gGameShell.input->pointerY = 728;
    gGameShell.input->wheel = 0;
    const int32_t buttons[4] = {};
    int32_t frames = 0;
    while (gTapeTransport.openFraction != 1.0f && frames < 100)
    {
        TapePanel_InputHook(buttons, 0.0f);
        gPanelClockMs += 33;
        ++frames;
    }
    EXPECT_EQ(frames, 8); // the first frame starts it, then 5 a second in steps of 33 ms
    // Once open, the pointer over OK hovers it.
    EXPECT_EQ(TapePanel_InputHook(buttons, 0.0f), 1);
    EXPECT_EQ(gTapeTransport.hovered, TAPE_OK);

    // A long stall counts as one short step: the panel does not jump open.
    Replay_EnterState(0.0f);
    TapePanel_InputHook(buttons, 0.0f);
    gPanelClockMs += 60000;
    TapePanel_InputHook(buttons, 0.0f);
    EXPECT_GT(gTapeTransport.openFraction, 0.0f);
    EXPECT_LT(gTapeTransport.openFraction, 1.0f);
    gGameServices.milliseconds = savedClock;
    *gGameShell.input = savedInput;
}

TEST_F(ReplayControlTest, LayoutPlacesTheButtonsInGroups)
{
    // Out images 40 wide: centre x = group x + 25 + 20 + 32 k.
    const float expected[TAPE_BUTTON_COUNT] = {95,  127, 159, 191, 223, 255, 287,
                                               319, 351, 645, 677, 709, 741, 925};
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        EXPECT_FLOAT_EQ(gTapeTransport.buttons[i].centreX, expected[i]) << i;
        EXPECT_FLOAT_EQ(gTapeTransport.buttons[i].centreY, 728.0f);
        EXPECT_EQ(gTapeTransport.buttons[i].left, static_cast<int32_t>(expected[i]) - 16);
        EXPECT_EQ(gTapeTransport.buttons[i].width, 32);
    }
    EXPECT_STREQ(gTapeTransport.buttons[TAPE_OK].caption, "TT_OK");
}

TEST_F(ReplayControlTest, SliderDragPausesAndResumesOnlyWhatWasPlaying)
{
    gTapeTransport.openFraction = 1.0f;
    Mouse(82 + 277 / 2, 689);
    TapePanel_Update(1, 1, 0.02f, 1.0f);
    EXPECT_EQ(fake_.paused, 1);
    ASSERT_GE(fake_.log.size(), 2u);
    EXPECT_EQ(fake_.log[0].rfind("seekBy 0.49", 0), 0u) << fake_.log[0];
    EXPECT_EQ(gReplayViews.viewMode, REPLAY_VIEW_TOUCHED);
    // Dragging on, off the slider's row, still seeks.
    Mouse(82 + 200, 600);
    gTapeTransport.openFraction = 1.0f;
    TapePanel_HandleMouse(1, 0, 0.02f, 1.1f);
    EXPECT_EQ(fake_.log.back(), "pause");
    TapePanel_HandleMouse(0, 0, 0.02f, 1.2f);
    EXPECT_EQ(fake_.paused, 0);
    EXPECT_EQ(fake_.log.back(), "resume");

    // Paused before the drag: stays paused.
    fake_.paused = 1;
    fake_.log.clear();
    Mouse(82 + 10, 689);
    TapePanel_HandleMouse(1, 1, 0.02f, 2.0f);
    TapePanel_HandleMouse(0, 0, 0.02f, 2.1f);
    EXPECT_EQ(fake_.paused, 1);
    for (const std::string &s : fake_.log)
        EXPECT_NE(s, "resume");

    // Ends of the slider: -10 counts as 0; 287 lies beyond it.
    fake_.log.clear();
    Mouse(82 - 9, 689);
    EXPECT_EQ(TapePanel_DragSlider(1), 1);
    EXPECT_EQ(fake_.log.front(), "seekBy 0.000000");
    TapePanel_DragSlider(0);
    fake_.log.clear();
    Mouse(82 + 287, 689);
    EXPECT_EQ(TapePanel_DragSlider(1), 0);
    Mouse(82 - 10, 689);
    EXPECT_EQ(TapePanel_DragSlider(1), 0);
    EXPECT_TRUE(fake_.log.empty());
}

TEST_F(ReplayControlTest, PopupHoverSelectsAndAClickClosesIt)
{
    gTapeTransport.openFraction = 1.0f;
    ASSERT_EQ(ViewPopup_Toggle(1.0f), 0);
    const ViewPopup &p = gReplayViews.popupRecord;
    EXPECT_EQ(p.columns, 3);
    EXPECT_EQ(p.rows, 4);
    EXPECT_EQ(p.stepAcross, 60);
    EXPECT_EQ(p.stepDown, 73);
    EXPECT_EQ(p.cells[1][2].view, 9);
    EXPECT_STREQ(p.cells[1][2].imageName, "Sequence10");
    EXPECT_EQ(gReplayViews.popupRow, 0); // view 0 remembered
    EXPECT_EQ(gReplayViews.popupColumn, 0);

    // Hover over the cell of view 6 (row 2, column 1).
    const ViewPopupCell &cell = p.cells[2][1];
    Mouse(cell.centreX, cell.centreY);
    TapePanel_Update(0, 0, 0.02f, 1.1f);
    EXPECT_EQ(gReplayViews.currentView, 6);
    EXPECT_EQ(p.cells[2][1].flags & 1, 1);
    // A click anywhere closes it; the hovered view stays.
    Mouse(20, 20);
    TapePanel_Update(0, 1, 0.02f, 1.2f);
    EXPECT_FALSE(ViewPopup_IsOpen());
    EXPECT_EQ(gReplayViews.currentView, 6);

    // After the player took the camera in view 3 (both targets none, like every cell's), the
    // pop-up remembers the cell of view 3 (row 3, column 0), not the last cell of those targets.
    Replay_SelectView(3, -1, -1);
    Replay_FreeView();
    ASSERT_EQ(ViewPopup_Toggle(1.3f), 0);
    EXPECT_EQ(gReplayViews.popupRow, 3);
    EXPECT_EQ(gReplayViews.popupColumn, 0);
    ASSERT_EQ(ViewPopup_Toggle(1.4f), 1);
    // With no cell of the current view, the last cell of the two targets: view 11's.
    gReplayViews.popupRow = gReplayViews.popupColumn = -1;
    ViewPopup_Open(&gReplayViews.popupRecord, -1, -1, -1);
    EXPECT_EQ(gReplayViews.popupRow, 3);
    EXPECT_EQ(gReplayViews.popupColumn, 2);
    ViewPopup_Close(1.5f);

    // A pop-up of no rows opens nothing.
    ViewPopup empty = {};
    ViewPopup_Open(&empty, -1, -1, 0);
    EXPECT_FALSE(ViewPopup_IsOpen());
}

TEST_F(ReplayControlTest, TooltipHoverTimeGrowsOnOneButton)
{
    gTapeTransport.openFraction = 1.0f;
    const TapeButton &b = gTapeTransport.buttons[TAPE_GO_TO_END];
    Mouse(b.left + 1, b.top + 1);
    for (int32_t i = 0; i < 60; ++i)
        TapePanel_Update(0, 0, 0.02f, 1.0f);
    EXPECT_EQ(gTapeTransport.hovered, TAPE_GO_TO_END);
    EXPECT_NEAR(gTapeTransport.hoverTime, 1.18f, 1e-3f);
    const TapeButton &hidden = gTapeTransport.buttons[TAPE_PREV];
    Mouse(hidden.left + 1, hidden.top + 1);
    TapePanel_Update(0, 0, 0.02f, 1.0f);
    EXPECT_EQ(gTapeTransport.hovered, -1);
}

TEST_F(ReplayControlTest, EntryStartsAtTheOldestEndOrBeforeTheFirstShot)
{
    fake_.log.clear();
    Replay_EnterState(10.0f);
    EXPECT_EQ(fake_.log,
              (std::vector<std::string>{"fade 1 1.000000", "start", "play -100000000", "rate 1",
                                        "stopAtEnd", "resume", "stopAtEnd", "singleView"}));
    EXPECT_EQ(gReplayViews.currentView, 0);
    EXPECT_EQ(gReplayControl.active, 1);
    EXPECT_FLOAT_EQ(fake_.fieldOfView, 8.0f); // view 0's own field of view
    Replay_SyncButtons(10.0f);
    EXPECT_EQ(LitTransport(), std::vector<int32_t>{TAPE_PLAY});

    // A shot at 20 s marks 17 s; entry seeks there.
    fake_.now = 20.0f;
    Replay_MarkShot(20.0f);
    ASSERT_NE(gReplayControl.startMark, nullptr);
    EXPECT_FLOAT_EQ(*gReplayControl.startMark, 17.0f);
    fake_.now = 25.0f;
    Replay_MarkShot(25.0f); // the mark holds
    EXPECT_FLOAT_EQ(*gReplayControl.startMark, 17.0f);
    fake_.log.clear();
    Replay_EnterState(30.0f);
    ASSERT_GE(fake_.log.size(), 4u);
    EXPECT_EQ(fake_.log[3], "seekTo 17.000000");
}

// The shots of the program's first run take the mark before the replay was ever entered: the
// first entry, which fills the tables, keeps it and starts there.
TEST_F(ReplayControlTest, TheFirstEntryStartsAtTheMarkTheShotsTook)
{
    Replay_ResetModule();
    gReplayControl.targetsResolved = 0;
    fake_.now = 20.0f;
    Replay_MarkShot(20.0f);
    ASSERT_NE(gReplayControl.startMark, nullptr);
    fake_.log.clear();
    Replay_EnterState(80.0f);
    EXPECT_EQ(gReplayControl.targetsResolved, 1);
    ASSERT_NE(gReplayControl.startMark, nullptr);
    EXPECT_FLOAT_EQ(*gReplayControl.startMark, 17.0f);
    ASSERT_GE(fake_.log.size(), 4u);
    EXPECT_EQ(fake_.log[3], "seekTo 17.000000");
}

TEST_F(ReplayControlTest, StartMarkRules)
{
    fake_.level = 2;
    fake_.now = 10.0f;
    fake_.shots = 1;
    fake_.lastShot = 10.0f;
    Replay_MarkShot(10.0f);
    ASSERT_NE(gReplayControl.startMark, nullptr);
    Replay_UpdateMarks(12.0f); // 2.0 s: not yet
    EXPECT_NE(gReplayControl.startMark, nullptr);
    Replay_UpdateMarks(12.01f);
    EXPECT_EQ(gReplayControl.startMark, nullptr);
    EXPECT_EQ(fake_.level, 3);
    // The event clock at 133 takes a mark at now.
    fake_.now = 50.0f;
    fake_.eventClock = 132.9f;
    Replay_UpdateMarks(50.0f);
    EXPECT_EQ(gReplayControl.startMark, nullptr);
    fake_.eventClock = 133.0f;
    Replay_UpdateMarks(50.0f);
    ASSERT_NE(gReplayControl.startMark, nullptr);
    EXPECT_FLOAT_EQ(*gReplayControl.startMark, 50.0f);
    float *mark = gReplayControl.startMark;
    Replay_ClearStartMark();
    EXPECT_EQ(gReplayControl.startMark, nullptr);
    EXPECT_EQ(*mark, 0.0f);
}

// A run starts locked by its reset, with the last fire time cleared to 0: before any shot the
// recording opens 2 s into the run, so that the shots are recorded for the replay.
TEST_F(ReplayControlTest, ARunWithoutShotsYetIsRecordedFromTwoSecondsIn)
{
    fake_.level = 2;
    fake_.shots = 0;
    fake_.lastShot = 0.0f;
    Replay_UpdateMarks(1.0f);
    Replay_UpdateMarks(2.0f);
    EXPECT_EQ(fake_.level, 2);
    Replay_UpdateMarks(2.5f);
    EXPECT_EQ(fake_.level, 3);
    // Below the ring's level nothing is raised.
    fake_.level = 1;
    Replay_UpdateMarks(30.0f);
    EXPECT_EQ(fake_.level, 1);
}

TEST_F(ReplayControlTest, ExitFadesThenClearsAndGoesToAnalysis)
{
    fake_.pressed = CONTROL_INTERRUPT;
    Replay_RunState(1.0f);
    EXPECT_EQ(gReplayControl.active, 0);
    fake_.pressed = -1;
    fake_.fade = 0.5f;
    fake_.log.clear();
    Replay_RunState(1.2f);
    EXPECT_EQ(fake_.analysis, 0);
    fake_.fade = 1.0f;
    Replay_RunState(1.5f);
    EXPECT_EQ(fake_.analysis, 1);
    EXPECT_EQ(fake_.log, (std::vector<std::string>{"play 100000000", "playMany", "resume", "end"}));
    EXPECT_EQ(fake_.shooterHidden, 1);
}

TEST_F(ReplayControlTest, WithoutARecordingTheTransportDoesNothingHarmful)
{
    fake_.level = 1;
    fake_.playing = 0;
    for (int32_t b = 0; b < TAPE_BUTTON_COUNT; ++b)
        Replay_PressButton(b, 0.02f, 1.0f);
    Replay_PressButton(-1, 0.02f, 1.0f);
    Replay_PressButton(14, 0.02f, 1.0f);
    Replay_MarkShot(1.0f);
    EXPECT_EQ(gReplayControl.startMark, nullptr);
    fake_.log.clear();
    Replay_ClearAndPost();
    EXPECT_EQ(fake_.log, std::vector<std::string>{"end"});
}
} // namespace

namespace
{
// The HUD's replay state draws the tape transport through the recording renderer.
class TapePanelDrawTest : public RenderRecorderTest
{
protected:
    void SetUp() override
    {
        RenderRecorderTest::SetUp();
        out_.width = in_.width = sequence_.width = 32;
        out_.height = in_.height = sequence_.height = 32;
        gHud.images[40] = &out_;      // PlayOut
        gHud.images[39] = &in_;       // PlayIn
        gHud.images[49] = &sequence_; // SequenceOut, the pop-up's and the hidden button's
        Replay_ResetModule();
        TapePanel_Layout();
        ShellSetUp_State(GAME_STATE_REPLAY);
    }
    void TearDown() override
    {
        for (bz_IMGMAP *&image : gHud.images)
            image = nullptr;
        Replay_ResetModule();
        RenderRecorderTest::TearDown();
    }
    std::vector<RenderCall> DrawsOf(const bz_IMGMAP *image)
    {
        std::vector<RenderCall> out;
        for (const RenderCall &c : RenderLog())
            if (c.image == image)
                out.push_back(c);
        return out;
    }
    bz_IMGMAP out_{};
    bz_IMGMAP in_{};
    bz_IMGMAP sequence_{};
};

TEST_F(TapePanelDrawTest, ButtonsDrawTheirLitImageAtThePanelAlpha)
{
    const TapeButton &play = gTapeTransport.buttons[TAPE_PLAY];
    EXPECT_FLOAT_EQ(play.centreX, 50.0f + 25.0f + 16.0f + 32.0f * 6.0f);
    Hud_Draw(0.0f, 1.0f);
    auto draws = DrawsOf(&out_);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].what, "imageAlpha");
    EXPECT_EQ(draws[0].colour >> 24, static_cast<uint32_t>(0.4f * 255.0f)); // closed panel
    EXPECT_FLOAT_EQ(draws[0].x, play.centreX - 16.0f);
    EXPECT_FLOAT_EQ(draws[0].y, 728.0f - 16.0f);
    EXPECT_TRUE(DrawsOf(&in_).empty());
    // The hidden button shares SEQUENCE's image but is never drawn.
    EXPECT_EQ(DrawsOf(&sequence_).size(), 1u);

    RenderLog().clear();
    TapePanel_LightButton(TAPE_PLAY, 1.0f);
    gTapeTransport.openFraction = 1.0f;
    Hud_Draw(0.0f, 1.0f);
    draws = DrawsOf(&in_);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].what, "image"); // full alpha when open
    EXPECT_TRUE(DrawsOf(&out_).empty());
}

// "REPLAY" shows in the first half of each second of engine time and not in the second.
TEST_F(TapePanelDrawTest, TheReplayImageBlinks)
{
    bz_IMGMAP replay{};
    replay.width = 64;
    replay.height = 16;
    gHud.images[7] = &replay;
    const struct
    {
        int32_t ms;
        bool shown;
    } cases[] = {{100, true}, {400, true}, {600, false}, {900, false}, {1200, true}, {1700, false}};
    for (const auto &c : cases)
    {
        // Engine time is the clock less the mark: move the mark so that it reads c.ms, and hold
        // it there while drawing.
        const int32_t shift = bz_GetElapsedMs() - c.ms;
        bz_SetTimeMark(shift);
        bz_Clock_Freeze();
        RenderLog().clear();
        Hud_Draw(0.0f, 1.0f);
        bz_Clock_Unfreeze();
        bz_SetTimeMark(-shift);
        EXPECT_EQ(!DrawsOf(&replay).empty(), c.shown) << c.ms << " ms";
    }
}

TEST_F(TapePanelDrawTest, TooltipAfterASecondOfHover)
{
    gTapeTransport.hovered = TAPE_PLAY;
    gTapeTransport.hoverTime = 0.99f;
    Hud_Draw(0.0f, 1.0f);
    auto boxes = []
    {
        int32_t n = 0;
        for (const RenderCall &c : RenderLog())
            n += c.what == "rect" && c.colour == 0xC0000000u;
        return n;
    };
    EXPECT_EQ(boxes(), 0);
    gTapeTransport.hoverTime = 1.0f;
    Hud_Draw(0.0f, 1.0f);
    EXPECT_EQ(boxes(), 1);
}

// With the panel shut in the free view the pointer is the free view's cursor, chosen by the
// input's pick (no actor under it, a still one, a moving one), and it shows even while the
// HUD's pointer is hidden; outside the free view the hidden pointer shows nothing.
TEST_F(TapePanelDrawTest, TheFreeViewsCursorShowsTheMountEvenWithThePointerHidden)
{
    bz_IMGMAP moving{}, still{}, none{}, pointer{};
    for (bz_IMGMAP *image : {&moving, &still, &none, &pointer})
        image->width = image->height = 16;
    gHud.images[4] = &moving; // MOUSE\MOVING_MOUNT
    gHud.images[5] = &still;  // MOUSE\STATIC_MOUNT
    gHud.images[6] = &none;   // MOUSE\NO_MOUNT
    gHud.images[19] = &pointer;
    const GameHud saved = gHud;
    Hud_HidePointer();
    gReplayViews.viewMode = REPLAY_VIEW_FREE;
    gTapeTransport.openFraction = 0.0f;
    gTapeTransport.mouseX = 300;
    gTapeTransport.mouseY = 200;
    const struct
    {
        int32_t mounted, moving;
        const bz_IMGMAP *shown;
    } cases[] = {{0, 0, &none}, {0, 1, &none}, {1, 0, &still}, {1, 1, &moving}};
    for (const auto &c : cases)
    {
        Hud_SetMouseMount(c.mounted, c.moving);
        RenderLog().clear();
        Hud_Draw(0.0f, 1.0f);
        for (const bz_IMGMAP *image : {&moving, &still, &none, &pointer})
        {
            const auto draws = DrawsOf(image);
            ASSERT_EQ(draws.size(), image == c.shown ? 1u : 0u)
                << "mounted " << c.mounted << " moving " << c.moving;
            if (image == c.shown)
            {
                EXPECT_FLOAT_EQ(draws[0].x, 300.0f - 8.0f);
                EXPECT_FLOAT_EQ(draws[0].y, 200.0f - 8.0f);
            }
        }
    }
    // Outside the free view the hidden pointer draws nothing; shown again, it draws.
    gReplayViews.viewMode = REPLAY_VIEW_TOUCHED;
    RenderLog().clear();
    Hud_Draw(0.0f, 1.0f);
    EXPECT_TRUE(DrawsOf(&pointer).empty());
    Hud_ShowPointer();
    RenderLog().clear();
    Hud_Draw(0.0f, 1.0f);
    EXPECT_EQ(DrawsOf(&pointer).size(), 1u);
    gHud = saved;
}

TEST_F(TapePanelDrawTest, AnExitWoundRiddenThroughShowsTheMeatOverlay)
{
    bz_IMGMAP meat{};
    meat.width = 100;
    meat.height = 50;
    gHud.images[10] = &meat;
    auto record = std::make_unique<ForensicRecord>();
    ShotRecord &shot = record->shots[0];
    shot.pathCount = 3;
    shot.paths[1].flags = PATH_CHARACTER | PATH_EXIT;
    shot.paths[2].flags = PATH_CHARACTER;
    ForensicRecord *savedRecord = gShots.record;
    gShots.record = record.get();
    gReplayControl.followedShot = 0;
    gReplayControl.followedPiece = 1;
    gBulletCamera.fraction = 0.5f;
    Hud_Draw(0.0f, 1.0f);
    auto draws = DrawsOf(&meat);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_FLOAT_EQ(draws[0].w, 350.0f); // scale 0.5 x 3 + 2
    EXPECT_FLOAT_EQ(draws[0].x, 512.0f - 175.0f);
    EXPECT_TRUE(DrawsOf(&out_).empty()); // no panel while riding
    bool black = false;
    for (const RenderCall &c : RenderLog())
        black = black || (c.what == "rect" && c.w == 1024.0f && c.colour == 0xFF000000u);
    EXPECT_TRUE(black);
    // Another piece, or no way along it yet: nothing.
    for (const auto &[piece, fraction] : {std::pair{2, 0.5f}, std::pair{1, 0.0f}})
    {
        RenderLog().clear();
        gReplayControl.followedPiece = piece;
        gBulletCamera.fraction = fraction;
        Hud_Draw(0.0f, 1.0f);
        EXPECT_TRUE(DrawsOf(&meat).empty());
    }
    gShots.record = savedRecord;
    gBulletCamera.fraction = 0.0f;
}
} // namespace

namespace
{
// The replay's diagnostics start the action replay with its ring (level 3) and make one
// 170 x 84 image map "AR_Diagnostics", found again rather than made twice.
TEST(ReplayDiagnostics, StartTheReplayWithItsRingAndMakeTheImageOnce)
{
    bz_Replay_Shutdown();
    const auto images = []
    {
        int32_t n = 0;
        for (bz_IMGMAP *image = bzgImage_list; image; image = image->next)
            n += image->name && std::string(image->name) == "AR_Diagnostics";
        return n;
    };
    const int32_t before = images(); // another test's start may have left one
    EXPECT_EQ(Replay_StartDiagnostics(), 0);
    EXPECT_EQ(bz_Replay_GetLevel(), 3);
    bz_IMGMAP *image = bz_FindImgMap("AR_Diagnostics");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 170);
    EXPECT_EQ(image->height, 84);
    bz_Replay_Shutdown();
    Replay_StartDiagnostics();
    EXPECT_EQ(bz_FindImgMap("AR_Diagnostics"), image);
    EXPECT_EQ(images(), before ? before : 1);
    bz_Replay_Shutdown();
    if (!before)
        bz_ReleaseImgMap(image);
}
} // namespace
