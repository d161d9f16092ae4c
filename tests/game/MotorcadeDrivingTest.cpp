// The driving laws of the motorcade: the follower's speed table, the limits, the accelerator
// that holds a commanded speed, the corner limit, the steering curvature, the obstacle test
// and the car inputs that each way of driving sets.
#include "game/MotorcadeDriving.h"
#include "physics/DynVehicle.h"

#include <gtest/gtest.h>

#include <cmath>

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
    };
    for (const Case &c : cases)
        EXPECT_EQ(Drive_IsObstacle(at, forward, c.speed, 2.0f, c.other, c.velocity), c.expected)
            << c.other.x << " " << c.other.z << " " << c.speed;
}

TEST(MotorcadeDrivingTest, CarInputs)
{
    bzDynVehicle car{};
    Drive_SetCarControls(&car, 0.6f, -0.25f, 0.0f);
    EXPECT_EQ(car.throttle, 0.6f);
    EXPECT_EQ(car.brake, 0.0f);
    EXPECT_EQ(car.steerRight - car.steerLeft, -0.25f);
    Drive_SetCarControls(&car, -1.7f, 1.0f, 1.0f);
    EXPECT_EQ(car.throttle, 0.0f);
    EXPECT_EQ(car.brake, 1.0f);
    EXPECT_EQ(car.handbrake, 1.0f);
    Drive_SetCarControls(&car, 3.0f, 0.0f, 0.0f);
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
        Drive_BrakeToHalt(&car, c.speed);
        EXPECT_EQ(car.throttle, c.throttle) << c.speed;
        EXPECT_EQ(car.brake, c.brake) << c.speed;
        EXPECT_EQ(car.handbrake, c.handbrake) << c.speed;
    }
    Drive_Coast(&car);
    EXPECT_EQ(car.throttle + car.brake + car.handbrake, 0.0f);
}
} // namespace
