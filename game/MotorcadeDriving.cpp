/*
 * Pure driving laws for the motorcade's vehicles, each a small formula over speeds, gaps,
 * curvature and the car's frame, plus three setters that write a car's throttle, brake, steering
 * and handbrake. A caller typically asks Drive_FollowSpeed, caps it with Drive_LimitSpeed and
 * Drive_CornerSpeed, turns the result into pedals with Drive_Throttle against Drive_MeasuredSpeed,
 * and applies them with Drive_SetCarControls.
 */
#include "game/MotorcadeDriving.h"

#include "physics/DynVehicle.h"

#include <algorithm>
#include <cmath>

float Drive_FollowSpeed(float gap, float distance, float leaderSpeed)
{
    // A stopped leader with the follower already inside its distance asks for a standstill.
    if (gap < distance && leaderSpeed < DRIVE_LEADER_MOVING)
        return 0.0f;
    const float e = gap - distance;
    if (e > 0.0f)
        return std::sqrt(0.8f * e + leaderSpeed * leaderSpeed);
    if (e >= -1.5f)
        return (1.0f - 0.6666667f * -e) * leaderSpeed;
    return 0.0f;
}

float Drive_LimitSpeed(float speed, float target, float maxSpeed)
{
    speed = std::min(speed, target);
    return maxSpeed != 0.0f ? std::min(speed, maxSpeed) : speed;
}

float Drive_CornerSpeed(float speed, float curvature, float grip)
{
    if (std::fabs(curvature) <= 0.0001f)
        return speed;
    // Example: grip 1, curvature 0.1 gives 0.8 * sqrt(100) = 8 m/s.
    return std::min(speed, 0.8f * std::sqrt(10.0f * grip / std::fabs(curvature)));
}

float Drive_SteerCurvature(float x, float z, float limit, float forwardSpeed)
{
    if (z <= 0.0f)
        return x < 0.0f ? -limit : limit;
    // The circle through the point that is tangent to the heading has curvature 2|x| / (x² + z²),
    // signed by the side: x = 1, z = 3 gives 0.2.
    const float k = std::copysign(2.0f * std::fabs(x) / (x * x + z * z), x);
    const float clamped = std::clamp(k, -limit, limit);
    return forwardSpeed < -1.0f ? -clamped : clamped;
}

float Drive_MeasuredSpeed(float bodySpeed, float wheelSpeed, float commanded)
{
    if (bodySpeed > 1.0f && wheelSpeed > bodySpeed && wheelSpeed > 2.0f)
        return std::min(wheelSpeed, commanded + 1.0f);
    return bodySpeed;
}

DriveThrottle Drive_Throttle(float measured, float commanded)
{
    if (commanded < 0.5f)
        return {0.0f, 1.0f};
    if (measured <= commanded - 3.0f)
        return {1.0f, 0.0f};
    // The accelerator falls from 1 at commanded - 3 by 0.7 per 3 m/s: commanded 10, measured 8.5
    // gives 0.65, and measured 10 gives 0.3.
    const float a = 1.0f - 0.7f * (std::fabs(measured) - (commanded - 3.0f)) / 3.0f;
    return {std::max(a, -0.5f), 0.0f};
}

int32_t Drive_IsObstacle(bzV3 position, bzV3 forward, float speed, float frontExtent,
                         bzV3 otherPosition, bzV3 otherVelocity)
{
    // Compared against squared distance, so 900 and 3600 are 30 m and 60 m.
    const float range = speed <= DRIVE_FAST ? 900.0f : 3600.0f;
    const float dx = otherPosition.x - position.x;
    const float dz = otherPosition.z - position.z;
    const float d2 = dx * dx + dz * dz;
    if (d2 >= range || d2 <= 0.0f)
        return 0;
    const float d = std::sqrt(d2);
    const float fl = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    if (fl <= 0.0f)
        return 0;
    const float fx = forward.x / fl, fz = forward.z / fl;
    // 0.9396926 is cos 20°, the half-angle of the cone ahead.
    if ((dx * fx + dz * fz) / d <= 0.9396926f)
        return 0;
    const float closing = speed - (otherVelocity.x * fx + otherVelocity.z * fz);
    const float room = d - frontExtent;
    if (room <= 0.0f)
        return closing > 0.0f ? 1 : 0;
    // Closing speed over the free room above 1 means contact within a second.
    return closing / room > 1.0f ? 1 : 0;
}

void Drive_SetCarControls(bzDynVehicle *car, float a, float steering, float handbrake)
{
    car->throttle = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
    car->brake = a < 0.0f ? std::min(-a, 1.0f) : 0.0f;
    car->steerRight = steering;
    // Only steerRight carries the steering, signed; steerLeft is always cleared.
    car->steerLeft = 0.0f;
    car->handbrake = handbrake;
}

void Drive_BrakeToHalt(bzDynVehicle *car, float forwardSpeed)
{
    car->throttle = forwardSpeed < -DRIVE_HALT_SPEED ? 1.0f : 0.0f;
    car->brake = forwardSpeed > DRIVE_HALT_SPEED ? 1.0f : 0.0f;
    // The handbrake holds only when the speed is within DRIVE_HALT_SPEED either way.
    car->handbrake = car->throttle == 0.0f && car->brake == 0.0f ? 1.0f : 0.0f;
}

void Drive_Coast(bzDynVehicle *car)
{
    car->throttle = 0.0f;
    car->brake = 0.0f;
    car->handbrake = 0.0f;
}
