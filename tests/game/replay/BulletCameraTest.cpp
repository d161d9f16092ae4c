// The bullet camera against a recording stand-in of the replay and the clock: the track ridden
// at 150 m/s, a missed shot released at its track's end, short pieces through a body at 2 m/s
// with their least time, each shot followed once, and no following while the replay does not run
// at normal speed.
#include "game/replay/BulletCamera.h"
#include "game/common/GameServices.h"

#include "game/replay/ReplayControl.h"
#include "game/common/ShotRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct FakeWorld
{
    float now = 0.0f;
    int32_t running = 1;
    int32_t shots = 1;
    int32_t moving = 1; // the playback moves when a shot is taken
    bzV3 placed = {};
    bzV3 direction = {};
    int32_t places = 0;
    std::vector<std::string> log;
};
FakeWorld *gWorld = nullptr;

const BulletCameraHooks kFakeHooks = {
    [] { return gWorld->now; },
    [] { return gWorld->running; },
    [] { return gWorld->shots; },
    []
    {
        gWorld->log.push_back("pause");
        return gWorld->moving;
    },
    [] { gWorld->log.push_back("resume"); },
    [] { gWorld->log.push_back("playStep"); },
    [] { gWorld->log.push_back("stepFrame"); },
    [] { gWorld->log.push_back("reset"); },
    [] { gWorld->log.push_back("startView"); },
    [](bzLump *, const bzV3 *position, const bzV3 *direction)
    {
        gWorld->placed = *position;
        gWorld->direction = *direction;
        ++gWorld->places;
    },
};

bzV3 X(float x)
{
    return {{{x, 0.0f, 0.0f}}};
}

class BulletCameraTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gWorld = &world_;
        saved_ = gBulletCamera.hooks;
        gBulletCamera.hooks = kFakeHooks;
        BulletCamera_Reset();
        gReplayControl.followedShot = -1;
        record_ = std::make_unique<ForensicRecord>();
    }
    void TearDown() override
    {
        gBulletCamera.hooks = saved_;
        BulletCamera_Reset();
        gReplayControl.followedShot = -1;
        gWorld = nullptr;
    }
    // A shot fired at 10 s whose track runs along x through the given points.
    ShotRecord &Shot(std::initializer_list<float> track, bool hit)
    {
        ShotRecord &s = record_->shots[0];
        s.fireTime = 10.0f;
        s.flightEndTime = 10.5f;
        s.firstImpactTime = hit ? 10.1f : 10.0f;
        s.trackCount = 0;
        for (float x : track)
        {
            s.track[s.trackCount].time = 10.0f + 0.02f * static_cast<float>(s.trackCount);
            s.track[s.trackCount].position = X(x);
            ++s.trackCount;
        }
        return s;
    }
    int32_t At(float now, float replayTime = 10.0f)
    {
        world_.now = now;
        return Forensic_FollowBullet(nullptr, 0, replayTime, record_.get());
    }
    FakeWorld world_;
    BulletCameraHooks saved_{};
    std::unique_ptr<ForensicRecord> record_;
};

TEST_F(BulletCameraTest, AMissedShotRidesItsTrackOnlyAndIsFollowedOnce)
{
    ShotRecord &s = Shot({0.0f, 30.0f, 60.0f}, false);
    s.pathCount = 1;
    s.paths[0].hitPoint = X(160.0f); // the open end
    EXPECT_EQ(At(0.0f), 0);          // taken: paused, the view set
    EXPECT_EQ(world_.log, (std::vector<std::string>{"pause", "startView"}));
    EXPECT_EQ(gReplayControl.followedShot, 0);

    // A 30-m step takes 0.2 s at 150 m/s; the replay has caught up with the track.
    const float kCaughtUp = 10.05f;
    EXPECT_EQ(At(0.1f, kCaughtUp), 1);
    EXPECT_NEAR(world_.placed.x, 15.0f, 1e-3f);
    EXPECT_GT(world_.direction.x, 0.0f);
    EXPECT_EQ(At(0.19f, kCaughtUp), 1);
    EXPECT_NEAR(world_.placed.x, 28.5f, 1e-3f);
    EXPECT_EQ(At(0.3f, kCaughtUp), 1);
    EXPECT_NEAR(world_.placed.x, 45.0f, 1e-3f);
    // The last entry: one step of the replay, the camera is given back and the playback it
    // paused moves on.
    world_.log.clear();
    EXPECT_EQ(At(0.45f, kCaughtUp), 0);
    EXPECT_EQ(world_.log, (std::vector<std::string>{"playStep", "reset", "resume"}));
    EXPECT_EQ(gReplayControl.followedShot, -1);
    // Once per pass: later replay times do not take it again.
    world_.log.clear();
    EXPECT_EQ(At(0.5f, 10.3f), 0);
    EXPECT_EQ(At(0.6f, 10.6f), 0);
    EXPECT_EQ(gReplayControl.followedShot, -1);
    EXPECT_TRUE(world_.log.empty());
    // A replay standing exactly on the fire time takes it again.
    EXPECT_EQ(At(0.7f, 10.0f), 0);
    EXPECT_EQ(gReplayControl.followedShot, 0);
}

TEST_F(BulletCameraTest, TheTrackPullsAReplayThatIsBehind)
{
    Shot({0.0f, 30.0f, 60.0f}, false);
    At(0.0f, 9.99f + 0.01f);
    world_.log.clear();
    // The bullet was at the second entry at 10.02 s; the replay stands at 10.0 s.
    EXPECT_EQ(At(0.3f, 10.0f), 1);
    EXPECT_EQ(world_.log, std::vector<std::string>{"playStep"});
    EXPECT_NEAR(world_.placed.x, 45.0f, 1e-3f);
}

TEST_F(BulletCameraTest, PathsThroughABodyAreFlownSlowlyWithALeastTime)
{
    ShotRecord &s = Shot({0.0f, 15.0f}, true);
    s.pathCount = 4;
    s.paths[0].hitPoint = X(30.0f);
    s.paths[1].hitPoint = X(30.5f); // 0.5 m through a body
    s.paths[1].distance = 0.5f;
    s.paths[2].hitPoint = X(30.55f); // 0.05 m: counts as 0.2 m
    s.paths[2].distance = 0.05f;
    s.paths[3].hitPoint = X(60.55f);
    s.paths[3].distance = 30.0f;
    At(0.0f);
    EXPECT_EQ(At(0.2f), 1);
    EXPECT_NEAR(world_.placed.x, 30.0f, 1e-3f);
    EXPECT_EQ(gReplayControl.followedPiece, 0);
    EXPECT_EQ(At(0.21f), 1); // past the first hit: the first path starts
    EXPECT_EQ(gReplayControl.followedPiece, 1);

    float t = 0.21f;
    EXPECT_EQ(At(t + 0.2f), 1); // 0.4 m of 0.5 at 2 m/s
    EXPECT_NEAR(world_.placed.x, 30.4f, 1e-3f);
    EXPECT_NEAR(gBulletCamera.fraction, 0.8f, 1e-3f);
    t += 0.26f;
    EXPECT_EQ(At(t), 1); // the 0.05-m piece starts at once
    EXPECT_EQ(gReplayControl.followedPiece, 2);
    EXPECT_NEAR(world_.placed.x, 30.5f, 1e-3f);
    EXPECT_EQ(At(t + 0.09f), 1); // still on it after 0.09 s
    EXPECT_EQ(gReplayControl.followedPiece, 2);
    EXPECT_EQ(At(t + 0.11f), 1);
    EXPECT_EQ(gReplayControl.followedPiece, 3);
    t += 0.11f;
    world_.log.clear();
    EXPECT_EQ(At(t + 0.1f), 1); // 15 m of 30 at 150 m/s
    EXPECT_NEAR(world_.placed.x, 45.55f, 1e-2f);
    EXPECT_EQ(At(t + 0.21f), 0);
    EXPECT_EQ(world_.log, (std::vector<std::string>{"stepFrame", "reset", "resume"}));
    EXPECT_EQ(gReplayControl.followedShot, -1);
}

// A playback that stood when the shot was taken (stepped onto its fire time frame by frame)
// still stands after the flight; a new playback pass follows the shot again.
TEST_F(BulletCameraTest, OnlyAPlaybackTheCameraPausedMovesOnAfterTheFlight)
{
    ShotRecord &s = Shot({0.0f, 30.0f}, true);
    s.pathCount = 1;
    s.paths[0].hitPoint = X(45.0f);
    world_.moving = 0;
    At(0.0f);
    EXPECT_EQ(At(0.31f, 10.05f), 1); // past the hit; the replay has caught up with the track
    EXPECT_EQ(At(0.32f, 10.05f), 0);
    EXPECT_EQ(world_.log, (std::vector<std::string>{"pause", "startView", "stepFrame", "reset"}));
    // Later in the same pass it is not taken again; after a new start of the playback it is.
    world_.moving = 1;
    EXPECT_EQ(At(0.4f, 10.1f), 0);
    EXPECT_EQ(gReplayControl.followedShot, -1);
    BulletCamera_Reset();
    EXPECT_EQ(At(0.5f, 10.1f), 0);
    EXPECT_EQ(gReplayControl.followedShot, 0);
}

TEST_F(BulletCameraTest, NothingWithoutARunningReplayOrShots)
{
    Shot({0.0f, 30.0f}, false);
    world_.running = 0;
    EXPECT_EQ(At(0.0f), 0);
    world_.running = 1;
    world_.shots = 0;
    EXPECT_EQ(At(0.0f), 0);
    world_.shots = 1;
    EXPECT_EQ(At(0.0f, 9.0f), 0); // before the fire time
    EXPECT_EQ(gReplayControl.followedShot, -1);
    EXPECT_EQ(Forensic_FollowBullet(nullptr, 0, 10.0f, nullptr), 0);
    EXPECT_TRUE(world_.log.empty());
    // An empty track of a missed shot lets go at once.
    Shot({}, false);
    EXPECT_EQ(At(0.0f), 0);
    EXPECT_EQ(At(0.1f), 0);
    EXPECT_EQ(gReplayControl.followedShot, -1);
}
} // namespace

namespace
{
uint32_t gSystemMs = 0;
uint32_t SystemClock()
{
    return gSystemMs;
}
} // namespace

TEST(BulletCameraClock, TheCameraFliesOnTheSystemClockNotTheReplays)
{
    // The camera pauses the replay it rides with, and the engine's clock follows the replay
    // while it plays back: the flight's own clock is the system's, which moves on.
    const auto saved = gGameServices.milliseconds;
    gGameServices.milliseconds = SystemClock;
    gSystemMs = 12500;
    EXPECT_FLOAT_EQ(gBulletCameraHooksDefault.now(), 12.5f);
    gSystemMs = 12533;
    EXPECT_FLOAT_EQ(gBulletCameraHooksDefault.now(), 12.533f);
    gGameServices.milliseconds = saved;
}
