// The bullet camera as the camera's frame update asks it during the replay.
#include "game/common/GameContext.h"
#include "game/common/GameServices.h"
#include "game/common/ShotRecord.h"
#include "game/replay/BulletCamera.h"
#include "game/replay/ReplayControl.h"
#include "game/view/Camera.h"

#include "CameraFixture.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class BulletCameraFrameTest : public CameraFixture
{
};

// The pass that enters the replay took its time from the run's clock, long after the shots, before
// the playback started: the bullet camera is asked with the played frame's time, and takes a shot
// only once the replay reaches it.
TEST_F(BulletCameraFrameTest, TheBulletCameraReadsThePlayedFramesTimeNotThePasss)
{
    const GameServices savedServices = gGameServices;
    const BulletCameraHooks savedHooks = gBulletCamera.hooks;
    const int32_t savedState = *gGameShell.state;
    // The played frame's time, read by the service below; set here, not only where it is made,
    // so that the test starts from it however often it runs in one process.
    static float frameTime;
    frameTime = 4.0f;
    gGameServices.replayPlayingBack = [] { return 1; };
    gGameServices.replayFrameTime = [] { return frameTime; };
    gBulletCamera.hooks.replayRunning = [] { return 1; };
    gBulletCamera.hooks.shotCount = [] { return 1; };
    gBulletCamera.hooks.pauseReplay = [] { return 0; };
    gBulletCamera.hooks.startView = [] {};
    BulletCamera_Reset();
    gReplayControl.followedShot = -1;
    ShellSetUp_State(GAME_STATE_REPLAY);
    auto record = std::make_unique<ForensicRecord>();
    record->shots[0].fireTime = 6.6f;
    record->shots[0].flightEndTime = 6.7f;
    GameContext context{};
    context.forensic = record.get();
    Camera_UpdateFrame(camera_, 0.033f, 68.0f, &context); // the run's clock: 68 s
    EXPECT_EQ(gReplayControl.followedShot, -1);
    frameTime = 6.6f;
    Camera_UpdateFrame(camera_, 0.033f, 68.033f, &context);
    EXPECT_EQ(gReplayControl.followedShot, 0);
    gReplayControl.followedShot = -1;
    BulletCamera_Reset();
    ShellSetUp_State(savedState);
    gBulletCamera.hooks = savedHooks;
    gGameServices = savedServices;
}
} // namespace
