// The running vehicle's graphical parts on hand-built trees: the wheel set-up from the wheel
// models (radius at least 0.2 m, width at least 0.1 m, the centres handed to the dynamics),
// the per-frame wheels (spin wrapped into 0..360, travel from the suspension, steering from the
// curvature, shock and spring lumps), the decorative animations at given times, and the
// "Vehicle" replay record played back onto the wheel lumps.
#include "game/vehicles/GameVehicle.h"

#include "core/Memory.h"
#include "maths/Matrix.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "physics/Physics.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include "CubeModel.h"
#include "PlayingReplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
class VehicleFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bz_Models_InstallSceneServices();
        vehicle_ = {};
        dyn_ = {};
        vehicle_.body = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "CARBODY");
        ASSERT_NE(vehicle_.body, nullptr);
        vehicle_.dynamics = &dyn_;
        dyn_.rideHeight = 0.3f;
        dyn_.wheelRadius = 0.5f;
        dyn_.wheelInertia = 2.0f;
    }
    void TearDown() override
    {
        bz_MemFree(vehicle_.wheels);
        vehicle_.wheels = nullptr;
        bz_Lump_DestroyTree(vehicle_.body);
        vehicle_.body = nullptr;
        bz_Models_RemoveSceneServices();
    }
    // A wheel lump: a cube of half size h round the origin, placed at p in the body.
    bzLump *Wheel(const char *name, float h, bzV3 p)
    {
        bzModel *model = MakeCubeModel(name, nullptr, -h, h);
        bzLump *lump = bz_Lump_CreateModel(model);
        bz_ReleaseModel(model);
        EXPECT_NE(lump, nullptr);
        std::snprintf(lump->name, sizeof lump->name, "%s", name);
        lump->matrix.row[3] = p;
        bz_Lump_AppendChild(vehicle_.body, lump);
        return lump;
    }
    void FourWheels(const float h[4])
    {
        const char *names[4] = {"WHLFL", "WHLFR", "WHLRL", "WHLRR"};
        const bzV3 at[4] = {
            {-0.8f, 0.35f, 1.5f}, {0.8f, 0.35f, 1.5f}, {-0.8f, 0.35f, -1.5f}, {0.8f, 0.35f, -1.5f}};
        for (int32_t i = 0; i < 4; ++i)
            Wheel(names[i], h[i], at[i]);
    }

    GameVehicle vehicle_{};
    bzDynVehicle dyn_{};
};

TEST_F(VehicleFrameTest, TheWheelsTakeTheirSizeAndPlaceFromTheirModels)
{
    const struct
    {
        float half[4];
        float radius, width;
    } cases[] = {
        {{0.1f, 0.3f, 0.3f, 0.3f}, 0.3f, 0.6f},     // the largest of the four
        {{0.05f, 0.05f, 0.05f, 0.05f}, 0.2f, 0.1f}, // at least 0.2 m and 0.1 m
    };
    for (const auto &c : cases)
    {
        FourWheels(c.half);
        Vehicle_SetupWheels(&vehicle_);
        ASSERT_NE(vehicle_.wheels, nullptr);
        // The model boxes carry a hair of padding.
        constexpr float kPad = 2e-3f;
        EXPECT_NEAR(dyn_.wheelRadius, c.radius, kPad);
        EXPECT_NEAR(dyn_.wheelSize2, c.width, kPad);
        // The wheels' inertia is the car dynamics' own to work out from the new radius.
        EXPECT_EQ(dyn_.wheelInertia, 2.0f);
        // The mounts are the wheel centres at the ride height.
        EXPECT_NEAR(dyn_.wheelPos[1].x, 0.8f, kPad);
        EXPECT_FLOAT_EQ(dyn_.wheelPos[1].y, 0.3f);
        EXPECT_NEAR(dyn_.wheelPos[2].z, -1.5f, kPad);
        EXPECT_FLOAT_EQ(vehicle_.wheels->rest[3].y, 0.35f);
        EXPECT_EQ(vehicle_.wheels->wheel[VEHICLE_WHEEL_RL1], nullptr);
        TearDown();
        SetUp();
    }
}

// The wheels found go to their mounts and give the size, a missing one (or one without a
// model) keeps the mount the dynamics had; a car without any wheel model keeps its own size.
TEST_F(VehicleFrameTest, AMissingWheelKeepsItsMount)
{
    const bzV3 loaded[4] = {
        {-0.7f, 0.25f, 1.4f}, {0.7f, 0.25f, 1.4f}, {-0.7f, 0.25f, -1.4f}, {0.7f, 0.25f, -1.4f}};
    for (int32_t i = 0; i < 4; ++i)
        dyn_.wheelPos[i] = loaded[i];
    Vehicle_SetupWheels(&vehicle_);
    EXPECT_FLOAT_EQ(dyn_.wheelRadius, 0.5f);
    EXPECT_EQ(dyn_.wheelPos[0].x, -0.7f);
    TearDown();
    SetUp();
    for (int32_t i = 0; i < 4; ++i)
        dyn_.wheelPos[i] = loaded[i];
    Wheel("WHLFL", 0.3f, {-0.8f, 0.35f, 1.5f});
    Wheel("WHLFR", 0.25f, {0.8f, 0.35f, 1.5f});
    bzLump *bare = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "WHLRL");
    ASSERT_NE(bare, nullptr);
    bare->matrix.row[3] = {-0.8f, 0.35f, -1.5f};
    bz_Lump_AppendChild(vehicle_.body, bare);
    Vehicle_SetupWheels(&vehicle_);
    ASSERT_NE(vehicle_.wheels, nullptr);
    constexpr float kPad = 2e-3f; // the model boxes carry a hair of padding
    EXPECT_NEAR(dyn_.wheelRadius, 0.3f, kPad);
    EXPECT_NEAR(dyn_.wheelSize2, 0.6f, kPad);
    EXPECT_NEAR(dyn_.wheelPos[0].x, -0.8f, kPad);
    EXPECT_NEAR(dyn_.wheelPos[1].z, 1.5f, kPad);
    EXPECT_FLOAT_EQ(dyn_.wheelPos[1].y, 0.3f); // at the ride height
    for (int32_t i = 2; i < 4; ++i)
    {
        EXPECT_EQ(dyn_.wheelPos[i].x, loaded[i].x) << i;
        EXPECT_EQ(dyn_.wheelPos[i].y, loaded[i].y) << i;
        EXPECT_EQ(dyn_.wheelPos[i].z, loaded[i].z) << i;
    }
    // The frame still turns what there is.
    dyn_.wheelSpin[0] = 10.0f;
    gGameVehicles.first = &vehicle_;
    Vehicle_UpdateAll(0.1f, 0.0f);
    gGameVehicles.first = nullptr;
    EXPECT_NEAR(vehicle_.wheels->spin[0], 10.0f * 0.15915494f * 0.1f * 360.0f, 1e-3f);
}

TEST_F(VehicleFrameTest, TheFrameTurnsTheWheelsWithTheSuspensionAndTheSteering)
{
    const float h[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    FourWheels(h);
    bzLump *extra = Wheel("WHLRL1", 0.3f, {-0.8f, 0.35f, -2.5f});
    Vehicle_SetupWheels(&vehicle_);
    VehicleWheels *w = vehicle_.wheels;
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->wheel[VEHICLE_WHEEL_RL1], extra);
    // Spins of 359 degrees plus a little, and backwards from 1 degree: kept in 0..360.
    w->spin[0] = 359.0f;
    w->spin[1] = 1.0f;
    const float rate = 2.0f / (0.15915494f * 0.1f * 360.0f); // two degrees a frame
    dyn_.wheelSpin[0] = rate;
    dyn_.wheelSpin[1] = -rate;
    // Wheel 2 touches with 0.1 m of travel, wheel 3 does not touch (probe 2.0).
    for (float &p : dyn_.probeDist)
        p = 0.3f;
    dyn_.probeDist[2] = 0.2f;
    dyn_.probeDist[3] = 2.0f;
    // A curvature of 0.1 over the 3 m wheelbase.
    dyn_.steerCurvature = 0.1f;
    gGameVehicles.first = &vehicle_;
    Vehicle_UpdateAll(0.1f, 0.0f);
    gGameVehicles.first = nullptr;
    EXPECT_NEAR(w->spin[0], 1.0f, 1e-3f);
    EXPECT_NEAR(w->spin[1], 359.0f, 1e-3f);
    EXPECT_NEAR(w->steer, std::atan(0.3f) * 57.29578f, 1e-3f);
    EXPECT_NEAR(w->travel[2], 0.1f, 1e-6f);
    EXPECT_EQ(w->travel[3], 0.0f);
    // The rear wheel is raised by its travel; the front one is steered about y.
    EXPECT_NEAR(w->wheel[2]->matrix.row[3].y, 0.45f, 1e-6f);
    EXPECT_NEAR(w->wheel[0]->matrix.row[3].y, 0.35f, 1e-6f);
    const float s = w->steer * 0.017453292f;
    EXPECT_NEAR(w->wheel[0]->matrix.row[0].x, std::cos(s), 1e-5f);
    EXPECT_NEAR(w->wheel[2]->matrix.row[0].x, 1.0f, 1e-6f); // rear: no steering
    // The extra rear lump copies its wheel's rotation, keeping its place.
    for (int32_t r = 0; r < 3; ++r)
        for (int32_t k = 0; k < 3; ++k)
            EXPECT_FLOAT_EQ(extra->matrix.row[r].v[k], w->wheel[2]->matrix.row[r].v[k]);
    EXPECT_FLOAT_EQ(extra->matrix.row[3].z, -2.5f);
}

TEST_F(VehicleFrameTest, TheReplayRecordRebuildsTheWheels)
{
    const float h[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    FourWheels(h);
    Vehicle_SetupWheels(&vehicle_);
    VehicleWheels *w = vehicle_.wheels;
    // Rest height 0.35 with 0.15 of travel: 0.5 m, packed as 32, played back as 0.5039 m.
    w->travel[0] = 0.15f;
    w->spin[1] = 90.0f;
    w->steer = 20.0f;
    VehicleWheelPose pose{};
    Vehicle_WheelPose(&vehicle_, &pose);
    EXPECT_FLOAT_EQ(pose.height[0], 0.5f);
    uint8_t bytes[VEHICLE_WHEEL_RECORD_SIZE];
    Vehicle_PackWheels(pose, bytes);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[5], 32); // round(90 x 127 / 360) = round(31.75)
    EXPECT_EQ(bytes[8], 32); // round(20 x 127 / 80) = round(31.75)
    VehicleWheelPose back{};
    Vehicle_UnpackWheels(bytes, &back);
    std::memset(w->travel, 0, sizeof w->travel);
    Vehicle_ApplyWheelPose(&vehicle_, back);
    EXPECT_NEAR(w->wheel[0]->matrix.row[3].y, 0.5039f, 1e-4f);
    EXPECT_NEAR(w->spin[1], 90.7087f, 1e-3f);
    EXPECT_NEAR(w->steer, 20.1575f, 1e-3f);

    // The session is made once and found again by its name.
    Vehicle_CreateReplaySession();
    int32_t sessions = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, "Vehicle") == 0)
        {
            ++sessions;
            EXPECT_EQ(s->elementSize, 12u); // 10 bytes, rounded to whole words
        }
    Vehicle_CreateReplaySession();
    int32_t again = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        again += std::strcmp(s->name, "Vehicle") == 0;
    EXPECT_EQ(sessions, 1);
    EXPECT_EQ(again, 1);
    // Its playback finds the vehicle by the event's key and rebuilds the wheel lumps.
    bzReplaySession *session = nullptr;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        if (std::strcmp(s->name, "Vehicle") == 0)
            session = s;
    ASSERT_NE(session, nullptr);
    ASSERT_NE(session->apply, nullptr);
    std::memset(w->travel, 0, sizeof w->travel);
    w->wheel[0]->matrix.row[3].y = 0.35f;
    session->apply(session, bytes, nullptr, reinterpret_cast<uintptr_t>(&vehicle_), 1.0f);
    EXPECT_FLOAT_EQ(w->wheel[0]->matrix.row[3].y, 0.35f); // not in the list: nothing
    gGameVehicles.first = &vehicle_;
    session->apply(session, bytes, nullptr, reinterpret_cast<uintptr_t>(&vehicle_), 1.0f);
    gGameVehicles.first = nullptr;
    EXPECT_NEAR(w->wheel[0]->matrix.row[3].y, 0.5039f, 1e-4f);
}

// Recorded by the real action replay each frame and played back both ways: the wheel lumps
// take the recorded spin again (within the packing's 2.83 degree steps).
TEST_F(VehicleFrameTest, TheWheelsAreRecordedAndPlayedBackByTheReplay)
{
    const float h[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    FourWheels(h);
    Vehicle_SetupWheels(&vehicle_);
    VehicleWheels *w = vehicle_.wheels;
    ASSERT_NE(w, nullptr);
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(1, 0, 1), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    Vehicle_CreateReplaySession();
    gGameVehicles.first = &vehicle_;
    // 30 degrees a frame on the front left wheel.
    dyn_.wheelSpin[0] = 30.0f / (0.15915494f * 0.04f * 360.0f);
    for (float &p : dyn_.probeDist)
        p = 2.0f;
    float spins[10];
    for (int32_t f = 0; f < 10; ++f)
    {
        RecordFrameBoundary(1000 + 40 * f, 40);
        Vehicle_UpdateAll(0.04f, 1.0f + 0.04f * static_cast<float>(f));
        spins[f] = w->spin[0];
    }
    RecordFrameBoundary(1400, 40);
    ASSERT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    ASSERT_NEAR(spins[9], 300.0f, 1e-2f);
    // Played back: the frame's own update records nothing.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    const auto recorded = [&](float spin)
    {
        for (float s : spins)
            if (std::fabs(s - spin) < 1.5f)
                return true;
        return false;
    };
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    EXPECT_LT(w->spin[0], 100.0f);
    EXPECT_TRUE(recorded(w->spin[0])) << w->spin[0];
    ASSERT_EQ(bz_Replay_Play(20), BZ_REPLAY_OK);
    EXPECT_NEAR(w->spin[0], spins[9], 1.5f);
    const float matrixSpin = std::atan2(w->wheel[0]->matrix.row[1].z, w->wheel[0]->matrix.row[1].y);
    EXPECT_NEAR(std::fabs(matrixSpin) * 57.29578f, 60.0f, 1.5f); // 300 degrees is -60
    bz_Replay_Shutdown();
    gGameVehicles.first = nullptr;
}

TEST_F(VehicleFrameTest, TheAnimationsMoveTheirLumpsByTheirKind)
{
    bzLump *part = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Flag");
    ASSERT_NE(part, nullptr);
    bz_Lump_AppendChild(vehicle_.body, part);
    bz_M34_SetIdentity(&part->matrix);
    part->matrix.row[3] = {1.0f, 2.0f, 3.0f};
    VehicleAnimation anim{};
    anim.lump = part;
    anim.restMatrix = part->matrix;
    anim.period = 2.0f;
    vehicle_.animations = &anim;
    // A quarter period in: the wave is at its top.
    anim.kind = VEHICLE_ANIM_WOBBLEY;
    anim.amplitude = 0.5f;
    Vehicle_UpdateAnimations(&vehicle_, 0.04f, 0.5f);
    EXPECT_NEAR(part->matrix.row[3].y, 2.5f, 1e-5f);
    EXPECT_NEAR(part->matrix.row[3].x, 1.0f, 1e-6f);
    // The phase shifts the wave: half a period on, it is at its bottom.
    anim.phase = 0.5f;
    Vehicle_UpdateAnimations(&vehicle_, 0.04f, 0.5f);
    EXPECT_NEAR(part->matrix.row[3].y, 1.5f, 1e-5f);
    anim.phase = 0.0f;
    // Rocking by 10 degrees about x from the rest matrix.
    anim.kind = VEHICLE_ANIM_ROCKX;
    anim.amplitude = 10.0f;
    Vehicle_UpdateAnimations(&vehicle_, 0.04f, 0.5f);
    EXPECT_NEAR(std::fabs(part->matrix.row[1].z), std::sin(10.0f * 0.017453292f), 1e-5f);
    EXPECT_NEAR(part->matrix.row[0].x, 1.0f, 1e-6f);
    EXPECT_NEAR(part->matrix.row[3].y, 2.0f, 1e-6f); // its place kept
    // Rotating about y goes on from where it is: a quarter turn a frame of half the period.
    bz_M34_SetIdentity(&part->matrix);
    anim.kind = VEHICLE_ANIM_ROTATEY;
    Vehicle_UpdateAnimations(&vehicle_, 0.5f, 0.0f);
    EXPECT_NEAR(std::fabs(part->matrix.row[0].z), 1.0f, 1e-5f);
    Vehicle_UpdateAnimations(&vehicle_, 0.5f, 0.0f);
    EXPECT_NEAR(part->matrix.row[0].x, -1.0f, 1e-5f);
    // A period of 0 (a rate of 0) and a record without a lump do nothing.
    const bzM34 before = part->matrix;
    anim.period = 0.0f;
    Vehicle_UpdateAnimations(&vehicle_, 0.5f, 1.0f);
    anim.period = 2.0f;
    anim.lump = nullptr;
    Vehicle_UpdateAnimations(&vehicle_, 0.5f, 1.0f);
    EXPECT_EQ(std::memcmp(&before, &part->matrix, sizeof before), 0);
    vehicle_.animations = nullptr;
}
} // namespace
