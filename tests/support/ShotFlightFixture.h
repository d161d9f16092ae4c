// A fixture for firing and flying bullets: the shot state reset and a shot record for the
// context around each test, a level of materials, the fake shot world, and a rifle (the game
// camera) placed and aimed by the test, with helpers to fire, fly a shot frame by frame and
// check that a finished shot holds only finite numbers within its caps.
#pragma once

#include "game/common/GameContext.h"
#include "game/forensics/Shots.h"
#include "game/view/Camera.h"
#include "maths/Vector.h"

#include "FakeShotWorld.h"
#include "ShellSetUp.h"
#include "ShotTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

class ShotFlightFixture : public ::testing::Test
{
protected:
    static constexpr float kFire = 2.0f;

    static bool Finite(const bzV3 &v)
    {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    }
    void SetUp() override
    {
        gShots.quickView = 0;
        Forensic_ResetShotState();
        ShellSetUp_ClearDisturbance();
        context_ = GameContext{};
        ASSERT_NE(Forensic_GetRecord(&context_), nullptr);
        soft_ = level_.Material("Soft", 0.3f);
        middle_ = level_.Material("Middle", 0.6f);
        hard_ = level_.Material("Hard", 0.9f);
    }
    void TearDown() override
    {
        Forensic_FreeRecord(&context_);
        Forensic_ResetShotState();
        ShellSetUp_ClearDisturbance();
        if (camera_)
        {
            bzLump *lump = camera_->lump;
            Camera_Destroy();
            if (lump)
                bz_Lump_DestroyTree(lump);
        }
    }
    // The rifle at the point, looking along the direction (unit, not vertical).
    void Rifle(const bzV3 &at, const bzV3 &along)
    {
        if (!camera_)
            camera_ = Camera_Create(30.0f);
        ASSERT_NE(camera_, nullptr);
        ShotTestWorld::Aim(&camera_->lump->matrix, at, along);
    }
    ShotRecord *Fire(float time = kFire)
    {
        const float aim[3] = {0.0f, 0.0f, 1.0f};
        Forensic_FireShot(0.04f, time, &context_, aim);
        return Forensic_LatestShot();
    }
    // Frames of 0.04 s from the fire time until the flight ends (at most 100 frames).
    int32_t Fly(ShotRecord *shot, float from = kFire, float frame = 0.04f)
    {
        int32_t frames = 0;
        float time = from;
        while (shot->bulletClock != 0.0f && frames < 100)
        {
            time += frame;
            Forensic_UpdateShots(frame, time, &context_);
            ++frames;
        }
        return frames;
    }
    static void ExpectSane(const ShotRecord &s)
    {
        EXPECT_EQ(s.bulletClock, 0.0f);
        EXPECT_GE(s.pathCount, 1);
        EXPECT_LE(s.pathCount, SHOT_PATHS);
        EXPECT_LE(s.trackCount, SHOT_TRACK_POINTS);
        EXPECT_TRUE(std::isfinite(s.speed));
        for (int32_t i = 0; i < s.pathCount && i < SHOT_PATHS; ++i)
        {
            EXPECT_TRUE(Finite(s.paths[i].hitPoint)) << i;
            EXPECT_TRUE(std::isfinite(s.paths[i].distance)) << i;
        }
        for (int32_t i = 0; i < s.trackCount; ++i)
            EXPECT_TRUE(Finite(s.track[i].position)) << i;
    }

    ShotTestWorld level_;
    FakeShotWorld fakes_;
    GameContext context_ = {};
    GameCamera *camera_ = nullptr;
    bzMaterial *soft_ = nullptr;
    bzMaterial *middle_ = nullptr;
    bzMaterial *hard_ = nullptr;
};
