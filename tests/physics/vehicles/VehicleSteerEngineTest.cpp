// The steering's target curvature and its skid memory, and the engine at its rev limit: the
// torque taken from the speed the engine had before the limiter, and the limiter firing in
// steady driving once the speed step has left the engine past its top revs.
#include "VehicleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace cartest;

namespace
{
// The default car on the ground with digital steering and its handling applied; level, at rest.
void Prepare(TestVehicle &t)
{
    bz_DynVehicle_ApplyHandling(t.car);
    t.car->carFlags &= ~BZ_CAR_ANALOG_STEER;
    t.car->steerLeft = t.car->steerRight = 0.0f;
    for (int32_t i = 0; i < 4; i++)
    {
        t.car->wheelLoad[i] = 3000.0f;
        t.car->contactNormal[i] = V3(0.0f, 1.0f, 0.0f);
    }
    t.body.linearVelocity = t.body.localLinearVelocity = V3(0.0f, 0.0f, 0.0f);
    t.body.angularVelocity = V3(0.0f, 0.0f, 0.0f);
}

// The curvature about the steering centre s that lets a front wheel at p roll along a level
// ground velocity v: the turn's centre lies 1 / c along x from s, and the wheel's velocity is at
// right angles to the line from that centre to the wheel.
float WheelCurvature(const bzV3 &v, const bzV3 &p, const bzV3 &s)
{
    return v.x / (v.x * (p.x - s.x) + v.z * (p.z - s.z));
}

// Without yaw both front wheels move with the body, and the target is the two wheels' values
// combined as 2 c0 c1 / (c0 + c1), whichever of them bears a load; it is 0 with neither on the
// ground, and when the car itself moves backward faster than sideways, whatever its yaw adds at
// the front wheels.
TEST(VehicleSteering, SteerTargetCombinesBothFrontWheels)
{
    struct Case
    {
        const char *name;
        bool load0, load1;
        bzV3 velocity;
        float yaw;
        bool zero;
    } cases[] = {
        {"both on the ground", true, true, V3(1.0f, 0.0f, 10.0f), 0.0f, false},
        {"wheel 1 in the air", true, false, V3(1.0f, 0.0f, 10.0f), 0.0f, false},
        {"wheel 0 in the air", false, true, V3(-1.0f, 0.0f, 8.0f), 0.0f, false},
        {"neither on the ground", false, false, V3(1.0f, 0.0f, 10.0f), 0.0f, true},
        {"sideways faster than backward", true, true, V3(1.0f, 0.0f, -0.5f), 0.0f, false},
        {"backward faster than sideways, yawing", true, true, V3(0.5f, 0.0f, -1.0f), 2.0f, true},
    };
    for (const Case &k : cases)
    {
        TestVehicle t;
        Prepare(t);
        t.car->wheelLoad[0] = k.load0 ? 3000.0f : 0.0f;
        t.car->wheelLoad[1] = k.load1 ? 3000.0f : 0.0f;
        t.body.linearVelocity = k.velocity;
        t.body.angularVelocity = V3(0.0f, k.yaw, 0.0f);
        float want = 0.0f;
        if (!k.zero)
        {
            const float c0 = WheelCurvature(k.velocity, t.car->wheelPos[0], t.car->steerCentre);
            const float c1 = WheelCurvature(k.velocity, t.car->wheelPos[1], t.car->steerCentre);
            want =
                std::clamp(2.0f * c0 * c1 / (c0 + c1), -t.car->maxCurvature, t.car->maxCurvature);
            ASSERT_GT(std::fabs(want), 1e-3f) << k.name;
        }
        EXPECT_NEAR(bz_DynVehicle_SteerTarget(t.car), want, 1e-5f) << k.name;
        // On the way the body's car-space velocity is refreshed from its world velocity.
        EXPECT_EQ(t.body.localLinearVelocity.x, k.velocity.x) << k.name;
    }
}

// With no key pressed the skid's memory is cleared once the car's motion runs straight (within
// about 5.7 degrees of its own z axis), however far the wheels still point, and kept while the
// car still moves askew, though the wheels point straight ahead.
TEST(VehicleSteering, NoKeyClearsTheSkidMemoryWhenTheCarRunsStraight)
{
    struct Case
    {
        const char *name;
        bzV3 velocity;
        float curvature, want;
    } cases[] = {
        {"straight on, wheels turned", V3(0.5f, 0.0f, 10.0f), 0.05f, 0.0f},
        {"straight back, wheels turned", V3(0.0f, 0.0f, -3.0f), -0.05f, 0.0f},
        {"askew, wheels straight", V3(5.0f, 0.0f, 5.0f), 0.0f, 1.0f},
    };
    for (const Case &k : cases)
    {
        TestVehicle t;
        Prepare(t);
        t.body.linearVelocity = t.body.localLinearVelocity = k.velocity;
        t.car->skidSteerSign = 1.0f;
        t.car->steerCurvature = k.curvature;
        bz_DynVehicle_Steering(t.car);
        EXPECT_EQ(t.car->skidSteerSign, k.want) << k.name;
    }
}

// In gear past the top revs (8000 rpm): the engine friction and the torque curve are taken at the
// speed the engine had (8500 rpm: half-way between the curve's 160 N m at 8000 rpm and its 0 at
// 9000), then the limiter sets the speed to 8000 rpm, takes the drive line's excess off each wheel
// and stamps the release time 1.
TEST(VehicleEngine, TorqueIsTakenAtTheSpeedBeforeTheRevLimit)
{
    struct Case
    {
        const char *name;
        float throttle;
        float releaseTime; // after the step
    } cases[] = {{"throttle open", 1.0f, 0.0f}, {"throttle closed", 0.0f, 1.04f}};
    for (const Case &k : cases)
    {
        TestVehicle t;
        Prepare(t);
        t.car->carFlags |= BZ_CAR_ANALOG_THROTTLE; // no engine-brake delay
        bzDynVehicleDrive *d = t.car->drive;
        d->gear = 2;
        const float g = 0.036499534f / t.car->wheelRadius * d->inverseFinalDrive;
        const float w = 8500.0f * 0.10471976f;
        d->engineSpeed = w;
        t.car->driveSpin = g * w;
        for (int32_t i = 0; i < 4; i++)
            t.car->wheelSpin[i] = g * w + static_cast<float>(i);
        const float friction =
            -(d->engineFriction[0] + d->engineFriction[1] * w + d->engineFriction[2] * w * w);
        const float curve = 80.0f * t.car->handling->values[BZ_H_PowerMultiplier].f;
        bz_DynVehicle_EngineTorque(t.car, k.throttle, 0.04f);
        EXPECT_NEAR(d->engineTorque, curve * k.throttle + (1.0f - k.throttle) * friction, 1e-3f)
            << k.name;
        const float top = 8000.0f * 0.10471976f;
        EXPECT_NEAR(d->engineSpeed, top, 1e-3f) << k.name;
        for (int32_t i = 0; i < 4; i++)
            EXPECT_NEAR(t.car->wheelSpin[i], g * top + static_cast<float>(i), 1e-3f) << k.name;
        EXPECT_NEAR(t.car->driveSpin, g * top, 1e-4f) << k.name;
        EXPECT_NEAR(d->releaseTime, k.releaseTime, 1e-6f) << k.name;
    }
}

// Steady driving in second at full throttle, the drive pushing the engine from 7990 rpm past its
// 8000: the speed step reads 8000 x 0.999 rpm but leaves the engine's speed past the top, so the
// next frame's torque step finds it there, and the limiter sets it back to 8000 rpm and takes the
// excess off the wheels.
TEST(VehicleEngine, TheRevLimiterFiresInSteadyDriving)
{
    TestVehicle t;
    Prepare(t);
    bzDynVehicleDrive *d = t.car->drive;
    d->gear = 2;
    d->throttle = 1.0f;
    const float g = 0.036499534f / t.car->wheelRadius * d->inverseFinalDrive;
    d->engineSpeed = 7990.0f * 0.10471976f;
    t.car->driveForce = 2000.0f;
    t.car->engineReaction = t.car->engineReaction2 = 0.0f;
    bz_DynVehicle_EngineSpeed(t.car, 0.04f);
    EXPECT_NEAR(d->rpm, 8000.0f * 0.999f, 1e-2f);
    const float past = d->engineSpeed;
    ASSERT_GT(past, 8000.0f * 0.10471976f + 1.0f);
    t.car->driveSpin = g * past;
    for (int32_t i = 0; i < 4; i++)
        t.car->wheelSpin[i] = g * past;
    bz_DynVehicle_EngineTorque(t.car, 1.0f, 0.04f);
    const float top = 8000.0f * 0.10471976f;
    EXPECT_NEAR(d->engineSpeed, top, 1e-3f);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_NEAR(t.car->wheelSpin[i], g * top, 1e-3f) << i;
    EXPECT_NEAR(t.car->driveSpin, g * top, 1e-4f);
}
} // namespace
