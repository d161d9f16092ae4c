// A fixture for the game camera: the settings from their defaults, a camera in the shooter's
// mode aimed along z, and the pointer and the wheel put back after each test; with the angle in
// degrees between two directions.
#pragma once

#include "game/common/GameControls.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/view/Camera.h"
#include "maths/Vector.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <cmath>

namespace camera_fixture
{
inline constexpr float kPi = 3.14159265358979f;

inline float AngleDeg(const bzV3 &a, const bzV3 &b)
{
    const float c = bz_V3_Dot(&a, &b) / (bz_V3_Length(&a) * bz_V3_Length(&b));
    return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c)) * 180.0f / kPi;
}
} // namespace camera_fixture

class CameraFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Game_ResetSettings();
        camera_ = Camera_Create(30.0f);
        ASSERT_NE(camera_, nullptr);
        camera_->mode = CAMERA_MODE_SHOOTER;
        gGameCamera.aim = {{{0.0f, 0.0f, 1.0f}}};
    }
    void TearDown() override
    {
        gGameShell.input->pointerX = gGameShell.input->pointerY = gGameShell.input->wheel = 0;
        bzLump *lump = camera_ ? camera_->lump : nullptr;
        Camera_Destroy();
        if (lump)
            bz_Lump_DestroyTree(lump);
        Game_ResetSettings();
    }
    float Fov() const { return static_cast<bzCamera *>(camera_->lump->object)->fieldOfView; }
    const bzM34 &Matrix() const { return camera_->lump->matrix; }

    GameCamera *camera_ = nullptr;
};
