// The laws by which the motorcade's vehicles drive: the speed asked of a vehicle that keeps its
// distance behind a leader, the limits on it, the corner speed, the steering curvature towards
// a look-ahead point (the circle through the point tangent to the car's heading), the
// accelerator that holds a commanded speed, the obstacle test ahead, and the three ways of
// setting a car's inputs. Speeds are metres per second, distances metres, curvatures 1/m.
// Nothing here allocates; every operation is safe per dynamics step.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzDynVehicle;

// Below this a leader counts as stopped.
constexpr float DRIVE_LEADER_MOVING = 2.0f;
// Above this (15 mph) a vehicle looks twice as far ahead for obstacles and tires of waiting
// twice as fast.
constexpr float DRIVE_FAST = 6.7056f;
// "<BRAKE>" speeds: above 20 mph forward the brake, in reverse the accelerator, else the
// handbrake.
constexpr float DRIVE_HALT_SPEED = 8.9408f;
// Seconds of obstacle ahead before a vehicle gives up and halts.
constexpr float DRIVE_STUCK_TIME = 0.3f;
// Seconds of reversing out of a dead end.
constexpr float DRIVE_REVERSE_TIME = 3.0f;
// Speed factor at a slow node.
constexpr float DRIVE_SLOW_FACTOR = 0.7f;

// The speed asked of a follower whose gap to its leader is gap, that keeps distance behind it,
// with the leader moving at leaderSpeed.
float Drive_FollowSpeed(float gap, float distance, float leaderSpeed);
// speed limited to target and to maxSpeed when that is not 0.
float Drive_LimitSpeed(float speed, float target, float maxSpeed);
// The speed allowed through a curvature with the car's cornering value grip.
float Drive_CornerSpeed(float speed, float curvature, float grip);
// The curvature towards a point in the car's frame (x lateral, z forward, from the steering
// reference point), clamped to the car's limit; negated while reversing faster than 1 m/s.
// A point behind gives the full limit towards its side.
float Drive_SteerCurvature(float x, float z, float limit, float forwardSpeed);
// The measured speed: the body's, unless the driven wheels turn faster (mean rate x radius is
// above it and above 2 while the body moves above 1): then the smaller of that and speed + 1.
float Drive_MeasuredSpeed(float bodySpeed, float wheelSpeed, float commanded);

struct DriveThrottle
{
    float accelerator; // -0.5 to 1; below 0 is the brake
    float handbrake;
};
// The accelerator that brings the measured speed to the commanded one.
DriveThrottle Drive_Throttle(float measured, float commanded);

// Whether another vehicle is an obstacle ahead: within range (30 m, 60 m above DRIVE_FAST) in
// the x-z plane, within 20 degrees of the forward axis, and closing on it within a second
// (closing speed over the gap beyond the front of the own model box above 1).
int32_t Drive_IsObstacle(bzV3 position, bzV3 forward, float speed, float frontExtent,
                         bzV3 otherPosition, bzV3 otherVelocity);

// The car's inputs: a > 0 the accelerator (at most 1), a < 0 the brake (at most 1); steering in
// [-1, 1] towards +x of the car's curvature; the handbrake as given.
void Drive_SetCarControls(bzDynVehicle *car, float a, float steering, float handbrake);
// Brakes a car moving at forwardSpeed along its axis to a halt.
void Drive_BrakeToHalt(bzDynVehicle *car, float forwardSpeed);
// Accelerator, brake and handbrake 0.
void Drive_Coast(bzDynVehicle *car);
