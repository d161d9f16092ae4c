// The replay's free view on the sample level: the player picks the free view in the tape panel's
// pop-up and steers the tracking camera with the game's keys ("Controls" of the sample content,
// read through the game's input poll): the strafe keys turn it about what it watches, the zoom
// key brings it closer but never within 3 m, and the backward key lowers it but never within a
// metre of the square's ground.
#include "controls/Controls.h"
#include "core/Clock.h"
#include "files/Wad.h"
#include "game/characters/CameraActors.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/common/GameContext.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/replay/ReplayControl.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameInput.h"
#include "game/shell/Level.h"
#include "game/view/Camera.h"
#include "game/world/LevelLoad.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "pc/PcSystem.h"
#include "render/FrameDriver.h"
#include "scene/Lump.h"

#include "ClockVirtualCounter.h"
#include "FakeInputBackEnd.h"
#include "GameInputDevice.h"
#include "SampleScene.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace
{
constexpr const char *kSampleData = TOLVANE_SAMPLE_DATA;
constexpr float kFrame = 0.02f; // seconds
constexpr float kPi = 3.14159265358979f;
// Keyboard scan codes of the sample's keys.
constexpr uint32_t kA = 30;      // LEFT_STRAFE
constexpr uint32_t kS = 31;      // BACKWARD
constexpr uint32_t kEquals = 13; // AR_ZOOM_IN

class ReplayFreeViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        counter_.StartTimer();
        OpenGameInputDevice();
        ASSERT_TRUE(scene_.OpenInFolder(kSampleData));
        opened_ = true;
        ResetConsole();
        Input_LoadControls();
        savedInput_ = gGameInput;
        savedPersons_ = gScriptPersonCalls;
        gGameInput.hooks = gGameInputHooksDefault;
        // As the render set-up and the game's start make the camera and give it the actors.
        camera_ = Camera_Create(30.0f);
        ASSERT_NE(camera_, nullptr);
        Character_RegisterDebugVariables(gGameViewPorts.world);
        CharacterActors_Install();
        CameraActors_Install();
        Game_ReadProfile();
        Text_LoadTable();
        level_ = scene_.LoadLevel();
        ASSERT_NE(level_, nullptr);
        gLevel.currentLevel = level_;
        Scripting_StartScript(level_->script, level_, 0);
        CameraActors_AtScriptStart();
    }
    void TearDown() override
    {
        Replay_ResetModule();
        // Entering the replay fades the screen in, and no frame here draws that fade to its end:
        // left on, it would veil the frames of a later test.
        bz_Engine_ClearFade();
        gGameFlow = {};
        bzLump *lens = camera_ ? camera_->lump : nullptr;
        Camera_Destroy();
        if (lens)
            bz_Lump_DestroyTree(lens);
        if (opened_)
        {
            scene_.CloseScriptedLevel(level_, savedPersons_);
            scene_.CloseInFolder();
        }
        CloseGameInput(savedInput_);
    }
    // One frame of the replay state as the main loop runs it: the device read, the game's input
    // poll and update, then the camera's update by the render driver.
    void Frame()
    {
        ReadGameInputFrame(counter_);
        time_ += kFrame;
        Input_Poll(kFrame, time_, &context_);
        Input_Update(kFrame, time_);
        Camera_UpdateFrameIfPlaying(kFrame, time_, &context_);
    }
    // A key held for frames (then let go for one more), noting the camera's least distance from
    // the point it watches and its least height above the ground on every frame.
    void Hold(uint32_t key, int32_t frames)
    {
        FakeInputBackEnd::Key(key, true);
        for (int32_t i = 0; i <= frames; ++i)
        {
            if (i == frames)
                FakeInputBackEnd::Key(key, false);
            Frame();
            const bzV3 eye = Eye();
            const bzV3 look = Watched();
            nearest_ = std::fmin(nearest_, bz_V3_Distance(&eye, &look));
            lowest_ = std::fmin(lowest_, AboveGround());
        }
    }
    bzV3 Eye() const { return camera_->lump->matrix.row[3]; }
    // The point the tracking camera watches: the watched actor's offset in its frame.
    static bzV3 Watched()
    {
        const GameCameraState &s = gGameCamera;
        const bzM34 *m = s.lookAt && s.actorMatrix ? s.actorMatrix(s.lookAt) : nullptr;
        if (!m)
            return s.lookAtOffset;
        bzV3 out;
        bz_M34_TransformPointInto(m, &out, &s.lookAtOffset);
        return out;
    }
    // Height of the eye above the square's ground below it.
    float AboveGround() const
    {
        const bzV3 eye = Eye();
        bzV3 ground;
        EXPECT_EQ(Level_FindGround(&eye, &ground, nullptr), 1);
        return eye.y - ground.y;
    }

    KeepAlive keep_;
    VirtualCounter counter_;
    FakeInputBackEnd fake_;
    SampleScene scene_;
    bool opened_ = false;
    GameLevel *level_ = nullptr;
    GameCamera *camera_ = nullptr;
    GameContext context_ = {};
    GameInput savedInput_ = {};
    ScriptPersonCalls savedPersons_{};
    float time_ = 10.0f;
    float nearest_ = 1e9f;
    float lowest_ = 1e9f;
};

TEST_F(ReplayFreeViewTest, TheKeysOrbitTheFreeCameraKeepItThreeMetresOffAndAboveTheGround)
{
    gGameFlow.state = GAME_STATE_REPLAY;
    Replay_ResetModule();
    Replay_EnterState(time_);
    // The SEQUENCE pop-up's cell of view 11, the free view (row 3, column 2).
    ViewPopup_Toggle(time_);
    ASSERT_TRUE(ViewPopup_IsOpen());
    ViewPopup_Pick(2, 3);
    ViewPopup_Close(time_);
    ASSERT_EQ(Replay_GetViewMode(), REPLAY_VIEW_FREE);
    ASSERT_EQ(camera_->mode, CAMERA_MODE_TRACK);
    ASSERT_NE(gGameCamera.lookAt, nullptr); // the limousine of view 0
    for (int32_t i = 0; i < 30; ++i)        // the change of view blends in
        Frame();
    const bzV3 look = Watched();
    bzV3 from = Eye();
    bzV3 away;
    bz_V3_SubInto(&from, &look, &away);
    ASSERT_GT(bz_V3_Length(&away), 6.0f);

    // LEFT_STRAFE held for a second turns the camera 40 degrees about the watched point, at the
    // same distance and height.
    Hold(kA, 50);
    bzV3 to = Eye();
    bzV3 turned;
    bz_V3_SubInto(&to, &look, &turned);
    const float before = std::atan2(away.x, away.z) * 180.0f / kPi;
    const float after = std::atan2(turned.x, turned.z) * 180.0f / kPi;
    float swept = std::fabs(after - before);
    if (swept > 180.0f)
        swept = 360.0f - swept;
    EXPECT_NEAR(swept, 40.0f, 1.0f);
    EXPECT_NEAR(std::hypot(turned.x, turned.z), std::hypot(away.x, away.z), 0.02f);
    EXPECT_NEAR(turned.y, away.y, 0.02f);

    // BACKWARD held lowers it, but never within a metre of the ground below it.
    const float high = Eye().y;
    Hold(kS, 100);
    EXPECT_LT(Eye().y, high - 0.5f);
    EXPECT_NEAR(AboveGround(), 1.0f, 0.02f);

    // AR_ZOOM_IN held brings it closer, at 20 m a second, down to 3 m and no closer.
    Hold(kEquals, 150);
    bzV3 eye = Eye();
    EXPECT_NEAR(bz_V3_Distance(&eye, &look), 3.0f, 0.02f);

    // Lowered again at 3 m it stays 3 m off as well as a metre above the ground.
    Hold(kS, 50);
    eye = Eye();
    EXPECT_NEAR(bz_V3_Distance(&eye, &look), 3.0f, 0.02f);
    EXPECT_NEAR(AboveGround(), 1.0f, 0.02f);
    EXPECT_GE(nearest_, 3.0f - 1e-3f);
    EXPECT_GE(lowest_, 1.0f - 1e-3f);
}
} // namespace
