// The replay's views as they set the game camera through the replay's own hooks.
#include "game/common/Settings.h"
#include "game/replay/ReplayControl.h"
#include "game/view/Camera.h"

#include "CameraFixture.h"

#include <gtest/gtest.h>

namespace
{
class ReplayViewCameraTest : public CameraFixture
{
protected:
    void SetUp() override
    {
        CameraFixture::SetUp();
        saved_ = gReplayControl.hooks;
        gReplayControl.hooks = gReplayControlHooksDefault;
        Replay_ResetModule();
    }
    void TearDown() override
    {
        Replay_ResetModule();
        gReplayControl.hooks = saved_;
        CameraFixture::TearDown();
    }
    ReplayControlHooks saved_{};
};

// The free view takes the settings' field of view with its mode (half of a 70-degree setting),
// while a predefined view not yet zoomed takes half the game's default of 90 degrees.
TEST_F(ReplayViewCameraTest, TheFreeViewTakesTheSettingsFieldOfView)
{
    gGameSettings.fieldOfView = 70.0f;
    Replay_SelectView(1, -1, -1);
    EXPECT_EQ(camera_->mode, CAMERA_MODE_TRACK);
    EXPECT_FLOAT_EQ(Fov(), 45.0f);
    Replay_SelectView(11, -1, -1);
    EXPECT_EQ(camera_->mode, CAMERA_MODE_TRACK);
    EXPECT_FLOAT_EQ(Fov(), 35.0f);
}
} // namespace
