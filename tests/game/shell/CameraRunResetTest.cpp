// The run's reset of the game camera.
#include "game/shell/Level.h"
#include "game/view/Camera.h"
#include "game/world/LevelLoad.h"

#include "CameraFixture.h"

#include <gtest/gtest.h>

namespace
{
class CameraRunResetTest : public CameraFixture
{
};

// The level's reset puts the camera back at the level's view point in the shooter's mode with
// the scope down, aimed by the run code from the aim offset, following its own mode again with
// no blend to come from the last run's targets.
TEST_F(CameraRunResetTest, TheRunResetPutsTheCameraAtTheLevelsViewPoint)
{
    const LevelState saved = gLevel;
    gLevel.viewPoint[0] = {{{10.0f, 20.0f, 30.0f}}};
    gLevel.viewPoint[1] = {{{0.0f, 0.0f, 50.0f}}};
    gLevel.viewPoint[2] = {{{10.0f, 21.0f, 30.0f}}};
    camera_->mode = CAMERA_MODE_FREE_FLY;
    gGameCamera.zoomed = 1;
    gGameCamera.blendStart = 3.0f;
    gGameCamera.blendDone = 0; // the last run's replay gave the camera targets
    gGameRunCallsDefault.resetCamera(0x00080706);
    EXPECT_EQ(gGameCamera.blendDone, 1);
    EXPECT_EQ(camera_->mode, CAMERA_MODE_SHOOTER);
    EXPECT_EQ(gGameCamera.zoomed, 0);
    EXPECT_EQ(gGameCamera.blendStart, 0.0f);
    EXPECT_FLOAT_EQ(Matrix().row[3].x, 10.0f);
    EXPECT_FLOAT_EQ(Matrix().row[3].y, 20.0f);
    EXPECT_FLOAT_EQ(Matrix().row[3].z, 30.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.x, -1.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.y, 0.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.z, 51.0f);
    EXPECT_FLOAT_EQ(Fov(), 45.0f); // the scope is down: the normal angle
    gLevel = saved;
}
} // namespace
