// The game camera: the field of view with and without the scope, the aim by mouse counts with
// its vertical limits, the rifle direction, the kick and the nudge, the raised and lowered eye,
// the start position, the pan and the mode values, and aim that stays finite on bad input.
#include "game/view/Camera.h"
#include "game/common/ShotRecord.h"
#include "device/ViewportRecord.h"
#include "game/common/GameControls.h"
#include "game/common/GameServices.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"
#include "input/Keyboard.h"
#include "maths/Euler.h"
#include "maths/Matrix.h"
#include "models/SceneLink.h"
#include "render/Viewport.h"
#include "replay/Replay.h"
#include "maths/Vector.h"
#include "scene/Lump.h"

#include "CubeModel.h"
#include "FakeInputBackEnd.h"
#include "PlayingReplay.h"
#include "SampleLevel.h"
#include "CameraFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
using namespace camera_fixture;
using CameraTest = CameraFixture;

TEST_F(CameraTest, FieldOfViewKeepsHalfTheNormalAndTheZoomedAngle)
{
    Camera_SetFieldOfView(camera_);
    EXPECT_FLOAT_EQ(Fov(), 45.0f);
    gGameCamera.zoomed = 1;
    Camera_SetFieldOfView(camera_);
    EXPECT_NEAR(Fov(), 14.04f, 0.01f);
    // A mode change puts the scope away.
    Camera_SetMode(CAMERA_MODE_SHOOTER);
    EXPECT_EQ(gGameCamera.zoomed, 0);
    EXPECT_FLOAT_EQ(Fov(), 45.0f);
    Camera_SetHalfFieldOfView(camera_, 60.0f);
    EXPECT_FLOAT_EQ(Fov(), 30.0f);
}

TEST_F(CameraTest, MouseCountsTurnTheAimByTheTableAndTheZoomDividesThem)
{
    struct Case
    {
        int32_t zoomed;
        float counts;
        float degrees;
    };
    for (const Case c : {Case{0, 100.0f, 20.0f}, Case{1, 100.0f, 5.0f}, Case{0, -50.0f, 10.0f}})
    {
        gGameCamera.aim = {{{0.0f, 0.0f, 1.0f}}};
        gGameCamera.zoomed = c.zoomed;
        const bzV3 before = gGameCamera.aim;
        const int32_t flags = Camera_UpdateUserControl(c.counts * 0.2f, 0.0f, 1.0f);
        EXPECT_EQ(flags, c.zoomed ? CAMERA_AIM_ZOOMED : 0);
        EXPECT_NEAR(AngleDeg(before, gGameCamera.aim), c.degrees, 1e-3f) << c.counts;
        EXPECT_NEAR(gGameCamera.aim.y, 0.0f, 1e-6f); // a yaw stays level
        // The camera looks along the aim.
        EXPECT_NEAR(AngleDeg(Matrix().row[2], gGameCamera.aim), 0.0f, 1e-3f);
    }
}

TEST_F(CameraTest, APitchPastEightyDegreesIsRefusedAndTheRowsStayOrthonormal)
{
    // 70 degrees up or down is allowed, a further 15 is refused with the direction kept.
    for (const float sign : {1.0f, -1.0f})
    {
        gGameCamera.aim = {{{0.0f, 0.0f, 1.0f}}};
        EXPECT_EQ(Camera_UpdateUserControl(0.0f, sign * 70.0f, 1.0f) & CAMERA_AIM_REFUSED, 0);
        const bzV3 kept = gGameCamera.aim;
        EXPECT_NEAR(std::fabs(kept.y), std::sin(70.0f * kPi / 180.0f), 1e-4f);
        EXPECT_EQ(Camera_UpdateUserControl(0.0f, sign * 15.0f, 1.0f), CAMERA_AIM_REFUSED);
        EXPECT_FLOAT_EQ(gGameCamera.aim.x, kept.x);
        EXPECT_FLOAT_EQ(gGameCamera.aim.y, kept.y);
        EXPECT_FLOAT_EQ(gGameCamera.aim.z, kept.z);
    }
    for (int32_t i = 0; i < 50; ++i)
        Camera_UpdateUserControl(13.7f, (i % 7 - 3) * 4.1f, 1.0f);
    const bzM34 &m = Matrix();
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_NEAR(bz_V3_Dot(&m.row[i], &m.row[j]), i == j ? 1.0f : 0.0f, 1e-6f) << i << j;
}

TEST_F(CameraTest, TheRifleDirectionRefusesNearTheAxisOnlyWhenTheAimWasRefused)
{
    const bzV3 up = {{{0.0f, 1.0f, 0.0f}}};
    // 400 counts: 80 degrees, within 12.9 degrees of the up axis.
    bzV3 direction = {{{0.0f, 0.0f, 1.0f}}};
    Camera_MoveByMouse(CAMERA_AIM_REFUSED, 0.0f, 400.0f, &up, &direction);
    EXPECT_FLOAT_EQ(direction.z, 1.0f);
    Camera_MoveByMouse(0, 0.0f, 400.0f, &up, &direction);
    EXPECT_NEAR(std::fabs(direction.y), std::sin(80.0f * kPi / 180.0f), 1e-4f);
    // Zoomed: 100 counts of yaw are 5 degrees.
    bzV3 level = {{{0.0f, 0.0f, 1.0f}}};
    const bzV3 start = level;
    Camera_MoveByMouse(CAMERA_AIM_ZOOMED, 100.0f, 0.0f, &up, &level);
    EXPECT_NEAR(AngleDeg(start, level), 5.0f, 1e-3f);
}

TEST_F(CameraTest, TheKickTurnsTheViewAndEndsWhereItStarted)
{
    Camera_UpdateUserControl(0.0f, 0.0f, 0.0f);
    const bzM34 before = Matrix();
    Camera_StartKick(0.0f);
    // Past rows 1 and 2 (sums pitch 0.8, yaw 0.5), then half-way through row 3 (pitch 1.0,
    // yaw -0.3): pitch -(0.5 + 0.8) x 0.3 = -0.39 and yaw -(-0.15 + 0.5) x 0.2 = -0.07 degrees.
    Camera_UpdateUserControl(0.0f, 0.0f, 0.17f);
    Camera_UpdateUserControl(0.0f, 0.0f, 0.27f);
    EXPECT_EQ(gGameCamera.kickRow, 2);
    Camera_UpdateUserControl(0.0f, 0.0f, 0.27f + 0.125f);
    EXPECT_NEAR(AngleDeg(before.row[2], Matrix().row[2]), std::hypot(0.39f, 0.07f), 2e-3f);
    // Small steps to the end: 0.88 s of rows, then the view is back.
    for (float t = 0.4f; t < 1.6f; t += 0.01f)
        Camera_UpdateUserControl(0.0f, 0.0f, t);
    EXPECT_EQ(gGameCamera.kickRow, -1);
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            EXPECT_NEAR(Matrix().row[i].v[j], before.row[i].v[j], 1e-5f) << i << j;
    EXPECT_FLOAT_EQ(bz_V3_Length(&gGameCamera.kickOffset), 0.0f);
}

TEST_F(CameraTest, TheNudgePushesBackByTheMagnificationSquaredWhenZoomed)
{
    for (const int32_t zoomed : {0, 1})
    {
        gGameCamera.zoomed = zoomed;
        Camera_StartNudge(10.0f);
        // Half-way through row 1: push -0.005 x 0.5.
        Camera_UpdateUserControl(0.0f, 0.0f, 10.025f);
        EXPECT_NEAR(bz_V3_Length(&gGameCamera.kickOffset), 0.0025f * (zoomed ? 16.0f : 1.0f),
                    1e-5f);
        for (float t = 10.03f; t < 10.5f; t += 0.01f)
            Camera_UpdateUserControl(0.0f, 0.0f, t);
        EXPECT_EQ(gGameCamera.kickRow, -1);
        EXPECT_NEAR(bz_V3_Length(&gGameCamera.kickOffset), 0.0f, 1e-6f);
    }
}

TEST_F(CameraTest, TheEyeRisesAndLowersOverHalfASecond)
{
    const bzV3 viewpoint[3] = {
        {{{1.0f, 0.0f, 0.0f}}}, {{{0.0f, 0.0f, 10.0f}}}, {{{1.0f, 2.0f, 0.0f}}}};
    Camera_Reset(camera_, viewpoint);
    EXPECT_EQ(gGameCamera.eyeState, 0);
    EXPECT_NEAR(AngleDeg(Matrix().row[2], viewpoint[1]), 0.0f, 1e-3f); // looks at E0 + D
    Camera_StartEyeTransition(10.0f);
    Camera_UpdateShooterView(camera_, 10.1f);
    EXPECT_NEAR(Matrix().row[3].y, 0.4f, 1e-5f); // u = 2t
    EXPECT_FLOAT_EQ(Matrix().row[3].x, 1.0f);
    Camera_UpdateShooterView(camera_, 10.5f);
    EXPECT_EQ(gGameCamera.eyeState, 1);
    EXPECT_FLOAT_EQ(Matrix().row[3].y, 2.0f);
    Camera_UpdateShooterView(camera_, 11.0f);
    EXPECT_FLOAT_EQ(Matrix().row[3].y, 2.0f); // raised, no transition
    Camera_StartEyeTransition(20.0f);
    Camera_UpdateShooterView(camera_, 20.2f);
    EXPECT_NEAR(Matrix().row[3].y, 1.2f, 1e-5f); // lowering: u = 1 - 2t
    // The kick's offset rides on the eye.
    gGameCamera.kickOffset = {{{0.0f, 0.0f, -0.5f}}};
    Camera_UpdateShooterView(camera_, 20.2f);
    EXPECT_NEAR(Matrix().row[3].z, -0.5f, 1e-6f);
}

TEST_F(CameraTest, TheStartWordMovesTheAimByItsNibbles)
{
    const bzV3 viewpoint[3] = {{}, {{{3.0f, -2.0f, 40.0f}}}, {}};
    Camera_SetStartPosition(0x07070707u, viewpoint);
    EXPECT_FLOAT_EQ(gGameCamera.aim.x, 3.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.y, -2.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.z, 40.0f);
    Camera_SetStartPosition(0u, viewpoint);
    EXPECT_FLOAT_EQ(gGameCamera.aim.x, -4.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.y, -9.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.z, 33.0f);
    Camera_SetStartPosition(0xF00F0Fu, viewpoint); // only the low nibbles count
    EXPECT_FLOAT_EQ(gGameCamera.aim.x, 11.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.y, 6.0f);
    EXPECT_FLOAT_EQ(gGameCamera.aim.z, 33.0f);
}

TEST_F(CameraTest, PanClampsLargeAmountsAndTheOffset)
{
    Camera_ClearUserOffsets();
    Camera_Pan(600.0f, 2.0f); // sign x speed x 20
    EXPECT_FLOAT_EQ(gGameCamera.userDistance, 40.0f);
    Camera_Pan(-501.0f, 0.5f);
    EXPECT_FLOAT_EQ(gGameCamera.userDistance, 30.0f);
    Camera_Pan(90.0f, 1.0f);
    EXPECT_FLOAT_EQ(gGameCamera.userDistance, 100.0f);
    for (int32_t i = 0; i < 30; ++i)
        Camera_Pan(-10.0f, 1.0f);
    EXPECT_FLOAT_EQ(gGameCamera.userDistance, -100.0f);
}

TEST_F(CameraTest, ModesStepAndCycleAndUnknownModesLeaveTheCamera)
{
    Camera_SetMode(4);
    Camera_CycleMode();
    EXPECT_EQ(camera_->mode, CAMERA_MODE_FREE_FLY);
    Camera_CycleMode();
    EXPECT_EQ(camera_->mode, CAMERA_MODE_ACTOR_ORBIT);
    Camera_CycleMode();
    EXPECT_EQ(camera_->mode, 4);
    Camera_SetMode(6);
    Camera_StepMode(1);
    EXPECT_EQ(camera_->mode, 0);
    Camera_StepMode(-1);
    EXPECT_EQ(camera_->mode, 6);
    EXPECT_EQ(Camera_SetModeWithTarget(CAMERA_MODE_TRACK, nullptr, nullptr, nullptr), 0);

    const bzV3 viewpoint[3] = {
        {{{0.0f, 1.0f, 0.0f}}}, {{{0.0f, 0.0f, 5.0f}}}, {{{0.0f, 2.0f, 0.0f}}}};
    Camera_Reset(camera_, viewpoint);
    for (int32_t mode = -1; mode <= 7; ++mode)
    {
        camera_->lump->matrix.row[3] = {{{7.0f, 8.0f, 9.0f}}};
        const bzM34 before = camera_->lump->matrix;
        camera_->mode = mode;
        Camera_UpdateFrame(camera_, 0.02f, 100.0f, nullptr);
        const bool still = mode < 0 || mode > 6 || mode == 1 || mode == 3;
        if (!still)
            continue;
        for (int32_t i = 0; i < 4; ++i)
            for (int32_t j = 0; j < 3; ++j)
                EXPECT_EQ(camera_->lump->matrix.row[i].v[j], before.row[i].v[j]) << mode;
    }
}

// The free-fly camera moves by the frame's real length, also while a replay plays back on the
// recorded frames' times: held strafe-left for a 20 ms frame carries it 10 m/s x 0.02 s = 0.2 m
// sideways, however long the recorded frame being played (0.5 s here).
TEST_F(CameraTest, TheFreeFlyCameraMovesByTheRealFrameLengthDuringPlayback)
{
    FakeInputBackEnd input;
    bz_Keyboard_Create();
    ASSERT_NE(bzgKeyboardDevice, nullptr);
    ASSERT_NE(camera_->fly, nullptr);
    const GameServices saved = gGameServices;
    gGameServices.replayPlayingBack = [] { return 1; };
    gGameServices.frameMs = [] { return 20; };
    camera_->mode = CAMERA_MODE_FREE_FLY;
    camera_->lump->matrix.row[3] = {{{0.0f, 2.0f, 0.0f}}};
    constexpr int32_t kStrafeLeft = 30; // A
    bzgKeyboardDevice->keyState[kStrafeLeft].bits |= BZ_KEY_STATE_DOWN;
    Camera_UpdateFrame(camera_, 0.5f, 3.0f, nullptr);
    bzgKeyboardDevice->keyState[kStrafeLeft].bits &= ~uint32_t{BZ_KEY_STATE_DOWN};
    gGameServices = saved;
    bz_Keyboard_Destroy();
    const bzV3 moved = {{{Matrix().row[3].x, Matrix().row[3].y - 2.0f, Matrix().row[3].z}}};
    EXPECT_NEAR(bz_V3_Length(&moved), 0.2f, 1e-4f);
}

TEST_F(CameraTest, BadInputLeavesAFiniteAim)
{
    for (const float counts : {1.0e6f, -1.0e6f, 3.3e5f})
    {
        Camera_UpdateUserControl(counts * 0.2f, counts * 0.2f, 1.0f);
        EXPECT_TRUE(std::isfinite(gGameCamera.aim.x) && std::isfinite(gGameCamera.aim.y) &&
                    std::isfinite(gGameCamera.aim.z));
        EXPECT_NEAR(bz_V3_Length(&gGameCamera.aim), 1.0f, 1e-5f);
    }
    Camera_UpdateUserControl(NAN, INFINITY, 1.0f);
    EXPECT_NEAR(bz_V3_Length(&gGameCamera.aim), 1.0f, 1e-5f);
    // A zero-length aim offset: the camera keeps its rotation and the aim still turns sanely.
    const bzV3 viewpoint[3] = {{{{1.0f, 1.0f, 1.0f}}}, {}, {{{1.0f, 2.0f, 1.0f}}}};
    Camera_Reset(camera_, viewpoint);
    EXPECT_FLOAT_EQ(Matrix().row[2].z, 1.0f);
    Camera_SetStartPosition(0x070707u, viewpoint);
    Camera_UpdateUserControl(20.0f, 0.0f, 1.0f);
    EXPECT_NEAR(bz_V3_Length(&gGameCamera.aim), 1.0f, 1e-5f);
    bzV3 direction = {{{0.0f, 0.0f, 1.0f}}};
    const bzV3 up = {{{0.0f, 1.0f, 0.0f}}};
    Camera_MoveByMouse(0, 1.0e6f, -1.0e6f, &up, &direction);
    EXPECT_NEAR(bz_V3_Length(&direction), 1.0f, 1e-5f);
    bzV3 zero = {};
    Camera_MoveByMouse(0, 10.0f, 10.0f, &up, &zero);
    EXPECT_FLOAT_EQ(bz_V3_Length(&zero), 0.0f);
}
int32_t gTargetChanged;

TEST_F(CameraTest, TheTrackingCameraKeepsItsDistanceItsHeightAndItsBounds)
{
    gGameCamera.findGround = [](const bzV3 *p, bzV3 *ground)
    {
        *ground = {{{p->x, -8.5f, p->z}}};
        return 1;
    };
    gGameCamera.bounds = {{{{-20.0f, -50.0f, -20.0f}}}, {{{20.0f, 50.0f, 20.0f}}}};
    gGameCamera.boundsSet = 1;
    gGameCamera.userCamera = [] { return 1; };
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 below = {{{0.0f, -20.0f, 0.0f}}}; // the look-at point is raised to -9
    Camera_SetLookAt(nullptr, 0, &below);
    const bzV3 look = {{{0.0f, -9.0f, 0.0f}}};
    struct Case
    {
        bzV3 offset; // the absolute position is the offset plus the up vector
        float pan;
        float distance; // expected distance from the look-at point, or 0: at least 3
        float y;        // expected height
    };
    const Case cases[] = {
        {{{{0.0f, -8.0f, 2.0f}}}, -100.0f, 3.0f, -9.0f + 2.0f * 3.0f / std::sqrt(8.0f)},
        {{{{0.0f, -9.8f, 3.0f}}}, 0.0f, 0.0f, -7.5f}, // lifted 1.0 above the ground
        {{{{0.0f, -8.0f, 5.0f}}}, 4.0f, std::sqrt(4.0f + 25.0f) + 4.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        Camera_SetAnchor(nullptr, 0, nullptr, &c.offset);
        Camera_Pan(c.pan, 1.0f);
        Camera_UpdateFrame(camera_, 0.02f, 1.0f, nullptr);
        const bzV3 p = Matrix().row[3];
        const float d = bz_V3_Distance(&p, &look);
        if (c.distance > 0.0f)
        {
            EXPECT_NEAR(d, c.distance, 1e-4f);
        }
        EXPECT_GE(d, 3.0f - 1e-4f);
        if (c.y != 0.0f)
        {
            EXPECT_NEAR(p.y, c.y, 1e-4f);
        }
        EXPECT_GE(p.y, -7.5f - 1e-5f);
        bzV3 towards;
        bz_V3_SubInto(&look, &p, &towards);
        EXPECT_NEAR(AngleDeg(Matrix().row[2], towards), 0.0f, 1e-2f);
        EXPECT_FLOAT_EQ(gGameCamera.userDistance, 0.0f); // spent
    }
    // A user yaw of 90 degrees turns the camera about the look-at point.
    const bzV3 side = {{{0.0f, -10.0f, 6.0f}}};
    Camera_SetAnchor(nullptr, 0, nullptr, &side);
    gGameCamera.userYaw = 90.0f;
    Camera_UpdateFrame(camera_, 0.02f, 1.0f, nullptr);
    EXPECT_NEAR(std::fabs(Matrix().row[3].x), 6.0f, 1e-4f);
    EXPECT_NEAR(Matrix().row[3].z, 0.0f, 1e-4f);
    // Kept inside the camera bounds.
    const bzV3 far = {{{100.0f, -10.0f, 0.0f}}};
    Camera_SetAnchor(nullptr, 0, nullptr, &far);
    gGameCamera.userCamera = nullptr;
    Camera_UpdateFrame(camera_, 0.02f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(Matrix().row[3].x, 20.0f);
}

TEST_F(CameraTest, ATargetChangeBlendsTheRotationOverHalfASecond)
{
    gTargetChanged = 0;
    gGameCamera.targetChanged = [] { return gTargetChanged; };
    Camera_SetMode(CAMERA_MODE_TRACK);
    const bzV3 at = {{{0.0f, -1.0f, 0.0f}}}; // (0, 0, 0) with the up vector
    Camera_SetAnchor(nullptr, 0, nullptr, &at);
    const bzV3 first = {{{0.0f, 0.0f, 10.0f}}};
    Camera_SetLookAt(nullptr, 0, &first);
    Camera_UpdateFrame(camera_, 0.02f, 4.0f, nullptr);
    const bzV3 before = Matrix().row[2];
    // The replay switches to a target 90 degrees round: this frame keeps the old view.
    const bzV3 second = {{{10.0f, 0.0f, 0.0f}}};
    gGameCamera.lookAtOffset = second;
    gTargetChanged = 1;
    Camera_UpdateFrame(camera_, 0.02f, 5.0f, nullptr);
    EXPECT_NEAR(AngleDeg(Matrix().row[2], before), 0.0f, 1e-3f);
    EXPECT_FLOAT_EQ(gGameCamera.blendStart, 5.0f);
    gTargetChanged = 0;
    Camera_UpdateFrame(camera_, 0.02f, 5.25f, nullptr); // s = 0.5
    const float part = AngleDeg(Matrix().row[2], before);
    EXPECT_GT(part, 20.0f);
    EXPECT_LT(part, 70.0f);
    Camera_UpdateFrame(camera_, 0.02f, 5.6f, nullptr); // s = 1.2: the blend is over
    EXPECT_NEAR(AngleDeg(Matrix().row[2], second), 0.0f, 1e-3f);
    EXPECT_EQ(gGameCamera.blendDone, 1);
    EXPECT_FLOAT_EQ(gGameCamera.blendStart, 0.0f);
}

TEST_F(CameraTest, TheCarOrbitKeepsItsLimitsAndFallsBackToTheOverheadView)
{
    Camera_SetMode(CAMERA_MODE_CAR_ORBIT);
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(Matrix().row[3].x, 55.0f); // no limousine
    EXPECT_FLOAT_EQ(Matrix().row[3].y, 100.0f);
    EXPECT_FLOAT_EQ(Matrix().row[3].z, -15.0f);

    bzLump *car = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Limousine");
    ASSERT_NE(car, nullptr);
    car->matrix = {};
    car->matrix.row[0].x = car->matrix.row[1].y = car->matrix.row[2].z = 1.0f;
    car->matrix.row[3] = {{{10.0f, 0.0f, 0.0f}}};
    gGameCamera.limousine = car;
    camera_->distance = 50.0f;
    camera_->pitch = 0.0f;
    gGameShell.input->pointerX = 512;
    gGameShell.input->pointerY = 384;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(camera_->distance, 10.0f);
    EXPECT_FLOAT_EQ(camera_->pitch, 10.0f);
    EXPECT_FLOAT_EQ(camera_->yaw, 90.0f); // the pointer in the middle steers nothing
    EXPECT_NEAR(bz_V3_Distance(&Matrix().row[3], &car->matrix.row[3]), 10.0f, 1e-4f);
    // Wheel steps of 0.25, consumed.
    gGameShell.input->wheel = 4;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(camera_->distance, 9.0f);
    EXPECT_EQ(gGameShell.input->wheel, 0);
    // The pointer at an edge: 2.0 past the dead zone x 0.1 s x 40; within the dead zone none.
    gGameShell.input->pointerX = 1024;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_NEAR(camera_->yaw, 98.0f, 1e-4f);
    camera_->yaw = 2.0f;
    gGameShell.input->pointerX = 0;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_NEAR(camera_->yaw, 354.0f, 1e-4f);
    gGameShell.input->pointerX = 600;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_NEAR(camera_->yaw, 354.0f, 1e-4f);
    gGameShell.input->pointerY = 768; // pitch up to its limit
    for (int32_t i = 0; i < 20; ++i)
        Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(camera_->pitch, 85.0f);
    gGameCamera.limousine = nullptr;
    bz_Lump_DestroyTree(car);
}

TEST_F(CameraTest, TheActorOrbitPitchesDownToLevel)
{
    static bzM34 actor = {};
    actor.row[0].x = actor.row[1].y = actor.row[2].z = 1.0f;
    actor.row[3] = {{{0.0f, 0.0f, 30.0f}}};
    gGameCamera.actorMatrix = [](void *a) { return static_cast<const bzM34 *>(a); };
    gGameCamera.orbitActor = &actor;
    Camera_SetMode(CAMERA_MODE_ACTOR_ORBIT);
    camera_->pitch = -5.0f;
    camera_->distance = 20.0f; // no limits on the actor orbit's distance
    gGameShell.input->pointerX = 512;
    gGameShell.input->pointerY = 384;
    Camera_UpdateFrame(camera_, 0.1f, 1.0f, nullptr);
    EXPECT_FLOAT_EQ(camera_->pitch, 0.0f);
    EXPECT_NEAR(bz_V3_Distance(&Matrix().row[3], &actor.row[3]), 20.0f, 1e-3f);
    gGameCamera.orbitActor = nullptr;
}

TEST_F(CameraTest, APlayedBackRotationIsKeptAndItsFirstAngleClamped)
{
    for (const float angle : {50.0f, 10.0f, -30.0f})
    {
        bzEulerAngles in = {angle, 0.0f, 0.0f, 5};
        bzM33 r;
        bz_MatrixFromEulerAngles(&r, &in);
        float rotation[9];
        for (int32_t i = 0; i < 9; ++i)
            rotation[i] = r.row[i / 3].v[i % 3];
        Camera_SetOrientation(rotation);
        EXPECT_FLOAT_EQ(gGameCamera.storedRotation[4], rotation[4]);
        bzEulerAngles out = {0.0f, 0.0f, 0.0f, 5};
        bz_MatrixToEulerAngles(&Matrix(), &out);
        const float clamped = angle > 40.0f ? 40.0f : (angle < -5.0f ? -5.0f : angle);
        EXPECT_NEAR(out.a0, clamped - 90.0f, 1e-3f) << angle;
    }
}
TEST_F(CameraTest, ABuildingOfTheLevelBlocksTheViewOfALumpBehindIt)
{
    bz_Models_InstallSceneServices();
    bzLump *const savedLevel = gGameViewPorts.level;
    bzLump *level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    bzLump *building = bz_Lump_CreateModel(MakeCubeModel("Building", nullptr, -1.0f, 1.0f));
    bzLump *target = bz_Lump_CreateModel(MakeCubeModel("Target", nullptr, -0.5f, 0.5f));
    ASSERT_TRUE(level && building && target);
    building->matrix.row[3] = {{{0.0f, 0.0f, 10.0f}}};
    bz_Lump_Attach(level, building);
    gGameViewPorts.level = level;
    camera_->lump->matrix.row[3] = {};
    // The target hangs under a lump that moves it 5 m to the side and back; the matrix the
    // render walk cached in it (relative to a view) plays no part.
    bzLump *holder = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Holder");
    ASSERT_NE(holder, nullptr);
    holder->matrix.row[3] = {{{5.0f, 0.0f, 0.0f}}};
    bz_Lump_Attach(holder, target);
    target->matrix.row[3] = {};
    target->worldMatrix = {};
    struct Case
    {
        bzV3 at;
        float fx; // -1 the box's minimum, 1 its maximum, 0 the lump's origin
        int32_t blocked;
    };
    const Case cases[] = {
        {{{{0.0f, 0.0f, 20.0f}}}, 0.0f, 1},  // straight behind the building
        {{{{10.0f, 0.0f, 20.0f}}}, 0.0f, 0}, // beside it
        {{{{2.6f, 0.0f, 20.0f}}}, 1.0f, 0},  // the box's right side (3.1, 0, 20) is clear
        {{{{2.6f, 0.0f, 20.0f}}}, -1.0f, 1}, // its left side (2.1, 0, 20) is not
    };
    for (const Case &c : cases)
    {
        target->matrix.row[3] = {{{c.at.x - 5.0f, c.at.y, c.at.z}}};
        target->worldMatrix.row[3] = {{{-c.at.x, 0.0f, 20.0f - c.at.z}}};
        EXPECT_EQ(Camera_IsViewBlocked(c.fx, 0.0f, 0.0f, target), c.blocked) << c.at.x << c.fx;
    }
    // Without a level nothing blocks.
    gGameViewPorts.level = nullptr;
    target->matrix.row[3] = {{{-5.0f, 0.0f, 20.0f}}};
    EXPECT_EQ(Camera_IsViewBlocked(0.0f, 0.0f, 0.0f, target), 0);
    gGameViewPorts.level = savedLevel;
    bz_Lump_DestroyTree(holder);
    bz_Lump_DestroyTree(level);
}
TEST_F(CameraTest, TheAimIsRecordedButNotWhilePlayingBack)
{
    ASSERT_EQ(bz_Replay_Start(8, 0, 1), 0);
    bz_Replay_RecordOn();
    Camera_CreateSession();
    ASSERT_NE(gGameCamera.session, nullptr);
    Camera_UpdateUserControl(3.0f, 0.0f, 1.0f);
    const uint32_t recorded = gGameCamera.session->byteTotal;
    EXPECT_GE(recorded, 36u);
    const GameServices saved = gGameServices;
    gGameServices.replayPlayingBack = [] { return 1; };
    Camera_UpdateUserControl(3.0f, 0.0f, 1.1f);
    EXPECT_EQ(gGameCamera.session->byteTotal, recorded);
    gGameServices = saved;
    Camera_UpdateUserControl(3.0f, 0.0f, 1.2f);
    EXPECT_GT(gGameCamera.session->byteTotal, recorded);
    bz_Replay_RecordOff();
    bz_Replay_Shutdown();
    gGameCamera.session = nullptr;
}
// Records frames of 40 ms in which the player turns the rifle every frame through the game's
// "Camera" session, then locks the recording and starts playing it back.
void RecordTurningRifle(int32_t frames)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Camera_CreateSession();
    ASSERT_NE(gGameCamera.session, nullptr);
    for (int32_t f = 0; f < frames; ++f)
    {
        RecordFrameBoundary(1000 + 40 * f, 40);
        Camera_UpdateUserControl(static_cast<float>(f % 7) - 2.5f, static_cast<float>(f % 3) - 1.0f,
                                 1.0f + 0.04f * static_cast<float>(f));
    }
    RecordFrameBoundary(1000 + 40 * frames, 40);
    ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
}

// A recording of 40 frames in which the player turns the rifle every frame, played forwards
// twice from the oldest end: the "Camera" events set the same matrices bit for bit at the same
// frames each time, and the camera moved between them.
TEST_F(CameraTest, RecordedCameraMatricesPlayBackBitForBitEachTime)
{
    constexpr int32_t kFrames = 40;
    RecordTurningRifle(kFrames);
    if (HasFatalFailure())
        return;
    const int32_t marks[5] = {3, 11, 19, 28, 36};
    bzM34 first[5];
    // Whatever the camera showed before, the events alone set it.
    ExpectTheSameMatrixEachPass(&camera_->lump->matrix, marks, kFrames - 1, first);
    EXPECT_NE(std::memcmp(&first[0], &first[4], sizeof(bzM34)), 0);
    bz_Replay_Shutdown();
    gGameCamera.session = nullptr;
}

// Rewinding the replay puts the view back: stepping back frame by frame from the end, the
// camera shows at each frame what it showed there playing forwards.
TEST_F(CameraTest, SteppingTheReplayBackPutsTheViewBack)
{
    constexpr int32_t kFrames = 24;
    RecordTurningRifle(kFrames);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    std::vector<bzM34> forwards;
    for (int32_t step = 1; step < kFrames; ++step)
    {
        ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
        forwards.push_back(camera_->lump->matrix);
    }
    // The view really turned over the recording.
    EXPECT_NE(std::memcmp(&forwards.front(), &forwards.back(), sizeof(bzM34)), 0);
    for (int32_t k = static_cast<int32_t>(forwards.size()) - 2; k >= 1; --k)
    {
        ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
        EXPECT_EQ(std::memcmp(&camera_->lump->matrix, &forwards[k], sizeof(bzM34)), 0)
            << "frame " << k + 1;
    }
    bz_Replay_Shutdown();
    gGameCamera.session = nullptr;
}

TEST_F(CameraTest, ZoomedClipsTakeTheSecondPairBelowSeventeenBits)
{
    bzViewport *view = bz_Viewport_Create(0, camera_->lump, nullptr, 0, 0, 640, 480);
    ASSERT_NE(view, nullptr);
    bzViewport *const saved = gGameViewPorts.view[GAME_VIEW_GAME];
    gGameViewPorts.view[GAME_VIEW_GAME] = view;
    gGameSettings.nearClip[0] = 0.2f;
    gGameSettings.nearClip[1] = 0.5f;
    gGameSettings.farClip[0] = 700.0f;
    gGameSettings.farClip[1] = 400.0f;
    struct Case
    {
        int32_t zoomed;
        int32_t bits;
        float nearClip;
        float farClip;
    };
    for (const Case c : {Case{0, 16, 0.2f, 700.0f}, Case{1, 16, 0.5f, 400.0f},
                         Case{1, 17, 0.2f, 700.0f}, Case{1, 32, 0.2f, 700.0f}})
    {
        gGameCamera.zoomed = c.zoomed;
        gGameSettings.reg.bits = c.bits;
        Camera_SetFieldOfView(camera_);
        EXPECT_FLOAT_EQ(view->nearClip, c.nearClip) << c.zoomed << " " << c.bits;
        EXPECT_FLOAT_EQ(view->farClip, c.farClip) << c.zoomed << " " << c.bits;
    }
    gGameViewPorts.view[GAME_VIEW_GAME] = saved;
    bz_Viewport_Destroy(view);
}
TEST_F(CameraTest, APickThroughTheScreenFindsTheLevelAndItsActors)
{
    SampleLevel level(camera_->lump, 640, 480);
    ASSERT_TRUE(level.Ready());
    bzLump *building = level.building;

    bzV3 point = {};
    void *actor = &point;
    float surface[4] = {};
    int32_t hit = 0;
    Camera_PickScreenPoint(320.0f, 240.0f, &point, &actor, surface, &hit);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(actor, nullptr);
    EXPECT_NEAR(point.z, 9.0f, 1e-3f); // the building's near face
    EXPECT_NEAR(std::fabs(surface[2]), 1.0f, 1e-5f);
    // Into the camera bounds.
    gGameCamera.bounds = {{{{-20.0f, -20.0f, -20.0f}}}, {{{20.0f, 20.0f, 5.0f}}}};
    gGameCamera.boundsSet = 1;
    Camera_PickScreenPoint(320.0f, 240.0f, &point, &actor, surface, &hit);
    EXPECT_FLOAT_EQ(point.z, 5.0f);
    // A script actor's lump.
    uint32_t scriptActor[4] = {0x4D414342u, 0, 0, 0};
    building->appData = scriptActor;
    Camera_PickScreenPoint(320.0f, 240.0f, &point, &actor, surface, &hit);
    EXPECT_EQ(hit, 1);
    EXPECT_EQ(actor, scriptActor);
    EXPECT_FLOAT_EQ(point.x, 0.0f);
    EXPECT_FLOAT_EQ(point.y, 0.0f);
    EXPECT_FLOAT_EQ(point.z, 0.0f);
    EXPECT_FLOAT_EQ(surface[0], 0.0f);
    EXPECT_FLOAT_EQ(surface[1], 1.0f);
    EXPECT_FLOAT_EQ(surface[2], 0.0f);
    EXPECT_FLOAT_EQ(surface[3], 0.0f);
    building->appData = nullptr;
    // Nothing under the pointer's corner.
    Camera_PickScreenPoint(2.0f, 2.0f, &point, &actor, surface, &hit);
    EXPECT_EQ(hit, 0);
    EXPECT_EQ(actor, nullptr);
}
} // namespace
