// The driving laws of the motorcade: the follower's speed table, the limits, the accelerator
// that holds a commanded speed, the corner limit, the steering curvature, the obstacle test
// and the car inputs that each way of driving sets; following a path: the nearest link, the
// next node at a junction, the look-ahead point, and the steering along the path.
#include "game/script/MotorcadeDriving.h"
#include "game/script/ScriptPaths.h"
#include "physics/Physics.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace
{
TEST(MotorcadeDrivingTest, FollowerSpeedTable)
{
    struct Case
    {
        float gap, distance, leader, expected;
    } cases[] = {
        {10.0f, 10.0f, 10.0f, 10.0f},                           // exactly at its distance
        {9.25f, 10.0f, 10.0f, 5.0f},                            // 0.75 m too close
        {8.5f, 10.0f, 10.0f, 0.0f},                             // 1.5 m too close: the last bit
        {8.4f, 10.0f, 10.0f, 0.0f},                             // more than 1.5 m too close
        {15.0f, 10.0f, 10.0f, std::sqrt(0.8f * 5.0f + 100.0f)}, // 5 m too far: 10.198
        {15.0f, 10.0f, 0.0f, std::sqrt(4.0f)},                  // behind a stopped leader, far
        {9.0f, 10.0f, 1.9f, 0.0f},                              // close behind a slow leader
        {9.5f, 10.0f, 2.0f, (1.0f - 0.6666667f * 0.5f) * 2.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(Drive_FollowSpeed(c.gap, c.distance, c.leader), c.expected, 1e-4f)
            << c.gap << " " << c.leader;
    EXPECT_NEAR(Drive_FollowSpeed(15.0f, 10.0f, 10.0f), 10.198f, 1e-3f);
}

TEST(MotorcadeDrivingTest, SpeedLimits)
{
    // 20 mph of "[MAX_SPEED]" is 8.9408 m/s; 0 means none.
    EXPECT_NEAR(Drive_LimitSpeed(10.198f, 9.0f, 0.0f), 9.0f, 1e-6f);
    EXPECT_NEAR(Drive_LimitSpeed(10.198f, 12.0f, 8.9408f), 8.9408f, 1e-6f);
    EXPECT_NEAR(Drive_LimitSpeed(5.0f, 12.0f, 8.9408f), 5.0f, 1e-6f);
    // Corner limit 0.8 sqrt(10 grip / |k|), nothing at a near-zero curvature.
    EXPECT_NEAR(Drive_CornerSpeed(30.0f, 0.05f, 2.0f), 0.8f * std::sqrt(400.0f), 1e-4f);
    EXPECT_NEAR(Drive_CornerSpeed(30.0f, -0.05f, 2.0f), 16.0f, 1e-4f);
    EXPECT_NEAR(Drive_CornerSpeed(10.0f, 0.05f, 2.0f), 10.0f, 1e-6f);
    EXPECT_EQ(Drive_CornerSpeed(30.0f, 0.00005f, 2.0f), 30.0f);
}

TEST(MotorcadeDrivingTest, ThrottleTable)
{
    struct Case
    {
        float measured, commanded, accelerator, handbrake;
    } cases[] = {
        {7.0f, 10.0f, 1.0f, 0.0f},   // 3 below: full accelerator
        {2.0f, 10.0f, 1.0f, 0.0f},   // further below
        {10.0f, 10.0f, 0.3f, 0.0f},  // at it
        {13.0f, 10.0f, -0.4f, 0.0f}, // 3 above: brake 0.4
        {20.0f, 10.0f, -0.5f, 0.0f}, // never more than half brake
        {8.5f, 10.0f, 0.65f, 0.0f},  // half way
        {3.0f, 0.4f, 0.0f, 1.0f},    // commanded below 0.5: the handbrake
    };
    for (const Case &c : cases)
    {
        const DriveThrottle t = Drive_Throttle(c.measured, c.commanded);
        EXPECT_NEAR(t.accelerator, c.accelerator, 1e-5f) << c.measured << " " << c.commanded;
        EXPECT_EQ(t.handbrake, c.handbrake) << c.measured << " " << c.commanded;
    }
    // Spinning driven wheels: the smaller of their speed and the commanded speed + 1.
    EXPECT_EQ(Drive_MeasuredSpeed(5.0f, 9.0f, 6.0f), 7.0f);
    EXPECT_EQ(Drive_MeasuredSpeed(5.0f, 5.5f, 6.0f), 5.5f);
    EXPECT_EQ(Drive_MeasuredSpeed(0.5f, 9.0f, 6.0f), 0.5f); // the body barely moves
    EXPECT_EQ(Drive_MeasuredSpeed(5.0f, 4.0f, 6.0f), 5.0f);
}

TEST(MotorcadeDrivingTest, SteeringCurvature)
{
    // The circle through (x, z) tangent to the heading: 2|x| / (x^2 + z^2) with the sign of x.
    EXPECT_NEAR(Drive_SteerCurvature(3.0f, 4.0f, 1.0f, 5.0f), 6.0f / 25.0f, 1e-6f);
    EXPECT_NEAR(Drive_SteerCurvature(-3.0f, 4.0f, 1.0f, 5.0f), -6.0f / 25.0f, 1e-6f);
    EXPECT_EQ(Drive_SteerCurvature(0.0f, 10.0f, 1.0f, 5.0f), 0.0f);
    // Clamped to the limit; negated while reversing faster than 1 m/s.
    EXPECT_NEAR(Drive_SteerCurvature(3.0f, 4.0f, 0.1f, 5.0f), 0.1f, 1e-6f);
    EXPECT_NEAR(Drive_SteerCurvature(3.0f, 4.0f, 1.0f, -1.5f), -0.24f, 1e-6f);
    EXPECT_NEAR(Drive_SteerCurvature(3.0f, 4.0f, 1.0f, -0.5f), 0.24f, 1e-6f);
    // A point behind: full lock towards its side.
    EXPECT_EQ(Drive_SteerCurvature(0.5f, -4.0f, 0.2f, 5.0f), 0.2f);
    EXPECT_EQ(Drive_SteerCurvature(-0.5f, -4.0f, 0.2f, 5.0f), -0.2f);
}

TEST(MotorcadeDrivingTest, ObstaclesAhead)
{
    const bzV3 at{0, 0, 0}, forward{0, 0, 1}, still{0, 0, 0};
    struct Case
    {
        bzV3 other;
        bzV3 velocity;
        float speed;
        int32_t expected;
    } cases[] = {
        {{0, 0, 20}, still, 5.0f, 0},                 // closing 5 over 18 m: not within 1 s
        {{0, 0, 6}, still, 5.0f, 1},                  // 5 over 4 m
        {{0, 0, 6}, {0, 0, 4}, 5.0f, 0},              // it drives away nearly as fast
        {{0, 0, 29}, still, 6.7f, 0},                 // in range, 6.7 over 27 m
        {{0, 0, 31}, still, 6.7f, 0},                 // out of range at 30 m
        {{0, 0, 40}, still, 40.0f, 1},                // fast: 60 m range
        {{0, 0, 61}, still, 80.0f, 0},                // beyond 60 m
        {{std::tan(0.3f) * 6, 0, 6}, still, 5.0f, 1}, // 17 degrees off the axis
        {{std::tan(0.4f) * 6, 0, 6}, still, 5.0f, 0}, // 23 degrees off the axis
        {{0, 0, -6}, still, 5.0f, 0},                 // behind
        // Within the 2 m front extent: an obstacle while the gap closes at all, none while it
        // opens.
        {{0, 0, 1.5f}, still, 0.5f, 1},
        {{0, 0, 1.5f}, {0, 0, 8}, 5.0f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Drive_IsObstacle(at, forward, c.speed, 2.0f, c.other, c.velocity), c.expected)
            << c.other.x << " " << c.other.z << " " << c.speed;
}

// A bike holds its accelerator to 0.1 only while its wheels spin away (more than 2 m/s over
// the body's speed) with more than 0.1 asked at more than 3000 rpm, and steers 1.1 times harder
// within full lock.
TEST(MotorcadeDrivingTest, BikeControls)
{
    struct Case
    {
        float wheelSpeed, speed, engine, accelerator, steering;
        float heldAccelerator, harderSteering;
    } cases[] = {
        {12.5f, 10.0f, 3500.0f, 0.8f, 0.5f, 0.1f, 0.55f},     // spinning away: held
        {12.0f, 10.0f, 3500.0f, 0.8f, 0.5f, 0.8f, 0.55f},     // exactly 2 m/s over: not held
        {12.5f, 10.0f, 3000.0f, 0.8f, -0.5f, 0.8f, -0.55f},   // at 3000 rpm: not held
        {12.5f, 10.0f, 3500.0f, 0.1f, 0.95f, 0.1f, 1.0f},     // 0.1 asked; full lock at most
        {12.5f, 10.0f, 3500.0f, -0.4f, -0.95f, -0.4f, -1.0f}, // braking stays braking
    };
    for (const Case &c : cases)
    {
        DriveCar car{};
        car.wheelSpeed = c.wheelSpeed;
        car.speed = c.speed;
        car.engine = c.engine;
        const DriveControls out = Drive_BikeControls({c.accelerator, c.steering, 0.25f}, car);
        EXPECT_FLOAT_EQ(out.accelerator, c.heldAccelerator) << c.wheelSpeed << " " << c.engine;
        EXPECT_FLOAT_EQ(out.steering, c.harderSteering) << c.steering;
        EXPECT_EQ(out.handbrake, 0.25f);
    }
}

TEST(MotorcadeDrivingTest, CarInputs)
{
    bzDynVehicle car{};
    Scripting_SetCarControls(&car, 0.6f, -0.25f, 0.0f);
    EXPECT_EQ(car.throttle, 0.6f);
    EXPECT_EQ(car.brake, 0.0f);
    EXPECT_EQ(car.steerRight - car.steerLeft, -0.25f);
    Scripting_SetCarControls(&car, -1.7f, 1.0f, 1.0f);
    EXPECT_EQ(car.throttle, 0.0f);
    EXPECT_EQ(car.brake, 1.0f);
    EXPECT_EQ(car.handbrake, 1.0f);
    Scripting_SetCarControls(&car, 3.0f, 0.0f, 0.0f);
    EXPECT_EQ(car.throttle, 1.0f);

    struct Case
    {
        float speed, throttle, brake, handbrake;
    } halts[] = {
        {9.0f, 0, 1, 0}, {-9.0f, 1, 0, 0}, {8.9f, 0, 0, 1}, {-8.9f, 0, 0, 1}, {0.0f, 0, 0, 1}};
    for (const Case &c : halts)
    {
        car = bzDynVehicle{};
        car.throttle = 0.5f;
        car.brake = 0.5f;
        car.steerRight = 0.7f;
        car.steerLeft = 0.4f;
        Scripting_BrakeToHalt(&car, c.speed);
        EXPECT_EQ(car.throttle, c.throttle) << c.speed;
        EXPECT_EQ(car.brake, c.brake) << c.speed;
        EXPECT_EQ(car.handbrake, c.handbrake) << c.speed;
        // A halting car's steering inputs are both 0.
        EXPECT_EQ(car.steerRight, 0.0f) << c.speed;
        EXPECT_EQ(car.steerLeft, 0.0f) << c.speed;
    }
    Scripting_CoastVehicle(&car);
    EXPECT_EQ(car.throttle + car.brake + car.handbrake, 0.0f);
}

// Paths written into a temporary DATA and loaded as the level script would.
class DrivePathTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (ScriptPath *p = script_.paths; p;)
        {
            ScriptPath *next = p->next;
            Scripting_FreePath(p);
            p = next;
        }
    }
    // Nodes at the given x-z points, the first named "start", linked one to the next, plus
    // extra links.
    ScriptPath *Path(std::initializer_list<std::pair<float, float>> points,
                     std::initializer_list<std::pair<int, int>> extra = {}, int slowNode = -1)
    {
        std::string text;
        int i = 0;
        for (auto [x, z] : points)
        {
            text += "[AINODE]\n<index>\n" + std::to_string(i) + "\n<pos>\n" + std::to_string(x) +
                    " 0 " + std::to_string(z) + "\n" + (i == 0 ? "<value>\nstart\n" : "");
            if (i > 0)
                text += "[AILINK]\n<nodes>\n" + std::to_string(i - 1) + "\n" + std::to_string(i) +
                        "\n<type>\n" + (i - 1 == slowNode ? "2" : "0") + "\n";
            ++i;
        }
        for (auto [a, b] : extra)
            text += "[AILINK]\n<nodes>\n" + std::to_string(a) + "\n" + std::to_string(b) + "\n";
        const std::string name = "Road" + std::to_string(++count_);
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/" + name + ".TXT", text);
        return Scripting_FindPath(&script_, name.c_str(), "Dealey", 0.0f);
    }
    static DriveCar Car(bzV3 position, bzV3 forward, float speed)
    {
        DriveCar car{};
        car.position = position;
        car.forward = forward;
        car.right = {forward.z, 0.0f, -forward.x};
        car.speed = std::fabs(speed);
        car.forwardSpeed = speed;
        car.wheelSpeed = std::fabs(speed);
        car.steerLimit = 0.2f;
        car.grip = 2.0f;
        return car;
    }

    ScopedTempDir dir_;
    LevelScript script_{};
    int count_ = 0;
};

TEST_F(DrivePathTest, NearestLinkAndJunctions)
{
    // 0 (0,0) - 1 (0,50) - 2 (0,100); a branch 1 - 3 (30,80); a spur 1 - 4 (10,20).
    ScriptPath *p = Path({{0, 0}, {0, 50}, {0, 100}, {30, 80}, {10, 20}}, {{1, 3}, {1, 4}});
    ASSERT_NE(p, nullptr);
    DriveCursor c{-1, -1};
    ASSERT_EQ(Drive_NearestLink(p, {1, 0, 60}, {0, 0, 1}, &c), 1);
    EXPECT_EQ(c.from, 1);
    EXPECT_EQ(c.to, 2);
    ASSERT_EQ(Drive_NearestLink(p, {1, 0, 60}, {0, 0, -1}, &c), 1);
    EXPECT_EQ(c.from, 2);
    EXPECT_EQ(c.to, 1);
    // From 0 to 1 the straight way is the most aligned of those ahead (2 and 3); the spur to 4
    // points back.
    EXPECT_EQ(Scripting_NextPathNode(p, 0, 1), 2);
    // From 2 to 1 only 0 and 4 lie ahead; 0 is the more aligned.
    EXPECT_EQ(Scripting_NextPathNode(p, 2, 1), 0);
    // From 3 to 1: ahead of (-30, -30) are 0 and 4; 4 at (10, -30) is closer to the way.
    EXPECT_EQ(Scripting_NextPathNode(p, 3, 1), 0);
    // The end of the road.
    EXPECT_EQ(Scripting_NextPathNode(p, 1, 2), -1);
    // A path without links has no nearest link.
    ScriptPath *lone = Path({{5, 5}});
    EXPECT_EQ(Drive_NearestLink(lone, {0, 0, 0}, {0, 0, 1}, &c), 0);
}

TEST_F(DrivePathTest, LookAheadAlongTheChain)
{
    // A bend of 18.4 degrees at (0, 50) towards (30, 60); a right angle would not count as
    // ahead.
    ScriptPath *p = Path({{0, 0}, {0, 50}, {30, 60}});
    const float u = 1.0f / std::sqrt(10.0f); // (3, 1) / sqrt(10) is the second link's way
    DriveCursor c{0, 1};
    // Across the corner: 5 m to it, 5 m along the next link; the car's link stays.
    bzV3 at = Drive_LookAhead(p, &c, {0, 0, 45}, {0, 0, 1}, 10.0f);
    EXPECT_NEAR(at.x, 15.0f * u, 1e-3f);
    EXPECT_NEAR(at.z, 50.0f + 5.0f * u, 1e-3f);
    EXPECT_EQ(c.from, 0);
    // Past the end of its link, the car's cursor moves on; the point is 10 m on from the
    // car's projection (2.4, 50.8) on the new link.
    at = Drive_LookAhead(p, &c, {2, 0, 52}, {1, 0, 0}, 10.0f);
    EXPECT_EQ(c.from, 1);
    EXPECT_EQ(c.to, 2);
    EXPECT_NEAR(at.x, 2.4f + 30.0f * u, 1e-3f);
    EXPECT_NEAR(at.z, 50.8f + 10.0f * u, 1e-3f);
    // Beyond the last node: the last node.
    at = Drive_LookAhead(p, &c, {2, 0, 52}, {1, 0, 0}, 100.0f);
    EXPECT_NEAR(at.x, 30.0f, 1e-4f);
    EXPECT_NEAR(at.z, 60.0f, 1e-4f);
    // A cursor not yet found is found first.
    DriveCursor none{-1, -1};
    at = Drive_LookAhead(p, &none, {-1, 0, 10}, {0, 0, 1}, 10.0f);
    EXPECT_EQ(none.from, 0);
    EXPECT_NEAR(at.z, 20.0f, 1e-4f);
    // A closed loop ends its walk.
    ScriptPath *loop = Path({{0, 0}, {0, 10}, {5, 20}, {10, 10}, {10, 0}}, {{4, 0}});
    DriveCursor l{0, 1};
    at = Drive_LookAhead(loop, &l, {0, 0, 1}, {0, 0, 1}, 1000.0f);
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.z));
}

TEST_F(DrivePathTest, SteeringAlongThePath)
{
    ScriptPath *p = Path({{0, 0}, {0, 100}, {0, 200}});
    DriveState state{};
    DriveCursor c{-1, -1};
    // On the line at the commanded speed: straight on, accelerator 0.3.
    DriveControls out =
        Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 10.0f), 10.0f, 0.04f);
    EXPECT_NEAR(out.steering, 0.0f, 1e-6f);
    EXPECT_NEAR(out.accelerator, 0.3f, 1e-5f);
    EXPECT_EQ(out.handbrake, 0.0f);
    // Left of the line (the road at +x): steer towards +x, by the circle through the point
    // 14 m ahead and 2 m across, over the limit: 2 * 2 / (4 + 196) / 0.2 = 0.1.
    out = Scripting_SteerAlongPath(p, &c, &state, Car({-2, 0, 10}, {0, 0, 1}, 10.0f), 10.0f, 0.04f);
    EXPECT_NEAR(out.steering, 0.1f, 1e-4f);
    // Asked for less than 0.5: the handbrake.
    out = Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 3.0f), 0.4f, 0.04f);
    EXPECT_EQ(out.handbrake, 1.0f);
    EXPECT_EQ(out.accelerator, 0.0f);
    // Facing the wrong way while rolling forward: brake with the steering reversed.
    DriveCursor ahead{0, 1};
    out = Scripting_SteerAlongPath(p, &ahead, &state, Car({1, 0, 50}, {0, 0, -1}, 5.0f), 10.0f,
                                   0.04f);
    EXPECT_EQ(out.accelerator, -1.0f);
    EXPECT_EQ(std::fabs(out.steering), 1.0f);
    // Backing out: 3 s of reverse with the stored steering, then the timer stops.
    state.reverseTimer = 0.01f;
    state.reverseSteering = -0.5f;
    out = Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 0.0f), 10.0f, 2.0f);
    EXPECT_EQ(out.accelerator, -1.0f);
    EXPECT_EQ(out.steering, -0.5f);
    out = Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 0.0f), 10.0f, 2.0f);
    EXPECT_EQ(out.accelerator, 0.0f);
    EXPECT_EQ(state.reverseTimer, 0.0f);
    // Stuck below 1 m/s while asked for more: the slow timer runs.
    Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 0.5f), 10.0f, 0.04f);
    Scripting_SteerAlongPath(p, &c, &state, Car({0, 0, 10}, {0, 0, 1}, 0.5f), 10.0f, 0.04f);
    EXPECT_NEAR(state.slowTimer, 0.08f, 1e-6f);
    // A slow node: 0.7 of the speed; at 7 m/s that is its commanded speed (0.3).
    DriveCar slow = Car({0, 0, 10}, {0, 0, 1}, 7.0f);
    slow.slowNode = 1;
    out = Scripting_SteerAlongPath(p, &c, &state, slow, 10.0f, 0.04f);
    EXPECT_NEAR(out.accelerator, 0.3f, 1e-5f);
}

// A path with no link gives no look-ahead point but the car's own position: the car is not
// steered (no full lock to one side), and its speed is still kept.
TEST_F(DrivePathTest, APathWithNoLinkGivesNoSteering)
{
    ScriptPath *lone = Path({{5, 5}});
    ASSERT_NE(lone, nullptr);
    for (const bzV3 forward : {bzV3{0, 0, 1}, bzV3{1, 0, 0}, bzV3{0, 0, -1}})
    {
        DriveState state{};
        DriveCursor c{-1, -1};
        const DriveControls out = Scripting_SteerAlongPath(
            lone, &c, &state, Car({0, 0, 10}, forward, 10.0f), 10.0f, 0.04f);
        EXPECT_EQ(out.steering, 0.0f) << forward.x << " " << forward.z;
        EXPECT_NEAR(out.accelerator, 0.3f, 1e-5f) << forward.x << " " << forward.z;
        EXPECT_EQ(out.handbrake, 0.0f);
    }
    EXPECT_EQ(Drive_SteerCurvature(0.0f, 0.0f, 0.2f, 5.0f), 0.0f);
}
} // namespace
