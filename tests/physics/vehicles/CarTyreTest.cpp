// Tyre forces: the slip curves at their peaks, the friction ellipse and the post-peak drop, the
// slope factor, the low-speed hold on a side slope, a moving floor, the differential locks and
// the spin-down of wheels in the air.
#include "CarTestSupport.h"
#include "physics/vehicles/CarSurface.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cartest;

namespace
{
TEST(CarTyreCurves, PeaksReachTheirLimits)
{
    const float G = 3000.0f, grip = 2500.0f;
    const float kp = 0.2f, ap = std::tan(6.0f * 0.017453292f);
    EXPECT_NEAR(bz_PhysCar_LongitudinalCurve(kp, kp, G), G, G * 1e-5f);
    EXPECT_NEAR(bz_PhysCar_LongitudinalCurve(-kp, kp, G), -G, G * 1e-5f);
    EXPECT_EQ(bz_PhysCar_LongitudinalCurve(3.0f * kp, kp, G), G);
    EXPECT_NEAR(bz_PhysCar_LateralCurve(ap, ap, grip), grip, grip * 1e-5f);
    EXPECT_EQ(bz_PhysCar_LateralCurve(2.0f * ap, ap, grip), grip);
    // Rising below the peak: half the peak slip gives 1.0023994 (1 - (1 - 2.75/32)^32) of G.
    const float half = 1.0023994f * (1.0f - std::pow(1.0f - 2.75f / 32.0f, 32.0f));
    EXPECT_NEAR(bz_PhysCar_LongitudinalCurve(0.5f * kp, kp, G), half * G, G * 1e-5f);
    EXPECT_EQ(bz_PhysCar_LongitudinalCurve(0.0f, kp, G), 0.0f);
}

TEST(CarTyreCurves, FrictionEllipseAndPostPeakDrop)
{
    const float G = 3000.0f, grip = 2500.0f, kp = 0.2f;
    struct Case
    {
        float kappa, alpha, F, Flat;
        float wantF, wantFlat;
    } cases[] = {
        // Pure longitudinal at the peak: unchanged.
        {kp, 0.0f, G, 0.0f, G, 0.0f},
        // Past the peak: 0.2 per unit of slip beyond it ...
        {kp + 0.5f, 0.0f, G, 0.0f, G * (1.0f - 0.1f), 0.0f},
        // ... never more than 40 %.
        {kp + 10.0f, 0.0f, G, 0.0f, G * 0.6f, 0.0f},
        // Pure lateral: unchanged.
        {0.0f, 0.1f, 0.0f, -grip, 0.0f, -grip},
    };
    for (const Case &k : cases)
    {
        float F = k.F, Flat = k.Flat;
        bz_PhysCar_FrictionEllipse(&F, k.kappa, G, &Flat, k.alpha, grip, kp);
        EXPECT_NEAR(F, k.wantF, 1e-2f) << k.kappa;
        EXPECT_NEAR(Flat, k.wantFlat, 1e-2f) << k.kappa;
    }
    // Combined slip: the two shares follow the ellipse's direction.
    float F = G, Flat = -grip;
    const float kappa = 0.1f, alpha = 0.05f;
    bz_PhysCar_FrictionEllipse(&F, kappa, G, &Flat, alpha, grip, kp);
    const float kx = kappa / G, ay = alpha / grip, m = std::sqrt(kx * kx + ay * ay);
    EXPECT_NEAR(F, G * kx / m, 1e-2f);
    EXPECT_NEAR(Flat, -grip * ay / m, 1e-2f);
    // No grip on an axis: no force there and no NaN.
    F = 100.0f;
    Flat = -100.0f;
    bz_PhysCar_FrictionEllipse(&F, 0.1f, 0.0f, &Flat, 0.05f, 0.0f, kp);
    EXPECT_EQ(F, 0.0f);
    EXPECT_EQ(Flat, 0.0f);
}

TEST(CarTyreCurves, SlopeFactor)
{
    const bzV3 axle = V3(-1, 0, 0);
    const bzV3 flat = V3(0, 1, 0);
    // Sloping along the rolling direction only: n . a = 0, q = 1.
    const float s = std::sin(0.3f), c = std::cos(0.3f);
    const bzV3 along = V3(0, c, s);
    // Tilted 45 degrees across the car: q = 1/3.
    const float r = std::sqrt(0.5f);
    const bzV3 across = V3(r, r, 0);
    EXPECT_FLOAT_EQ(bz_PhysCar_SlopeFactor(&flat, &axle), 1.0f);
    EXPECT_FLOAT_EQ(bz_PhysCar_SlopeFactor(&along, &axle), 1.0f);
    EXPECT_NEAR(bz_PhysCar_SlopeFactor(&across, &axle), 0.8f / 9.0f + 0.2f, 1e-6f);
    const bzV3 wall = V3(1, 0, 0);
    EXPECT_NEAR(bz_PhysCar_SlopeFactor(&wall, &axle), 0.2f, 1e-6f);
}

TEST(CarTyres, LowSpeedHoldKeepsACarStillOnASideSlope)
{
    const float roll = 5.0f * 0.017453292f;
    TestCar t(10.0f);
    std::vector<bzDynFaceHit> faces;
    AddGround(faces, 0.0f, 100.0f, roll);
    t.SetFaces(faces);
    t.SetRoll(roll);
    for (int32_t s = 0; s < 50; s++)
        t.Step(); // settle
    const bzV3 start = t.WorldCentre();
    for (int32_t s = 0; s < 100; s++)
        t.Step();
    const bzV3 end = t.WorldCentre();
    EXPECT_GT(t.car.wheelsOnGround, 0u);
    const float moved = std::hypot(end.x - start.x, end.z - start.z);
    EXPECT_LT(moved, 0.01f);
    EXPECT_LT(std::fabs(t.body.linearVelocity.x), 0.05f);
    // Without grip the same car slides down the slope.
    TestCar ice(10.0f);
    ice.SetFaces(faces);
    ice.SetRoll(roll);
    bz_PhysCar_SetDefaultSurface(0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    for (int32_t s = 0; s < 150; s++)
        ice.Step();
    bz_PhysCar_SetDefaultSurface(0.0f, 1.0f, 0.0f, 1.0f, 0.0f);
    EXPECT_LT(ice.WorldCentre().x - start.x, -0.5f);
}

const bzV3 gMovingFloor[4] = {V3(0, 0, 2), V3(0, 0, 2), V3(0, 0, 2), V3(0, 0, 2)};
void MovingFloorHook(bzDynVehicle *car, int32_t, const bzV3 *, const bzV3 *, const bzDynFaceHit **)
{
    car->floorVelocities = gMovingFloor;
}

TEST(CarTyres, AMovingFloorIsFeltAsSlip)
{
    TestCar t(10.0f);
    std::vector<bzDynFaceHit> faces;
    AddGround(faces, 0.0f);
    t.SetFaces(faces);
    for (int32_t s = 0; s < 20; s++)
        t.Step();
    EXPECT_NEAR(t.body.linearVelocity.z, 0.0f, 0.01f);
    const bzPhysCarRayProbeHook old = bz_PhysCar_SetRayProbeHook(MovingFloorHook);
    t.Step();
    bz_PhysCar_SetRayProbeHook(old);
    // The floor moves forward under a car with still wheels: the tyres slip on it, the car is
    // dragged along and its wheels turn backward against the floor.
    EXPECT_GT(t.body.linearVelocity.z, 0.02f);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_LT(t.car.wheelSpin[i], -1.0f) << i;
}

// Two wheels on an open differential are held together only by their tyres. Disturbed
// against each other, at low and at moderate speed, driven or coasting, their spins must come
// back together without swinging past each other, and the car must not start to yaw.
TEST(CarTyres, OpenDifferentialWheelsSettleWithoutSwinging)
{
    struct Case
    {
        float speed, driveForce;
    };
    for (const Case c : {Case{2.5f, 0.0f}, Case{2.5f, 3000.0f}, Case{6.0f, 3000.0f},
                         Case{12.0f, 0.0f}, Case{12.0f, 3000.0f}})
    {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " drive " << c.driveForce);
        TestCar t(10.0f);
        std::vector<bzDynFaceHit> faces;
        AddGround(faces, 0.0f, 1000.0f);
        t.SetFaces(faces);
        for (int32_t s = 0; s < 20; s++)
            t.Step(); // settle on the springs
        t.body.linearVelocity = V3(0.0f, 0.0f, c.speed);
        t.body.angularVelocity = V3(0.0f, 0.0f, 0.0f);
        for (int32_t i = 0; i < 4; i++)
            t.car.wheelSpin[i] = c.speed / 0.3f;
        t.car.wheelSpin[2] += 0.5f;
        t.car.wheelSpin[3] -= 0.5f;
        t.car.driveSpin = c.speed / 0.3f; // the shares sum to 1
        float previous = 1.0f;
        for (int32_t s = 0; s < 10; s++)
        {
            t.car.driveForce = c.driveForce;
            t.Step();
            const float d = t.car.wheelSpin[2] - t.car.wheelSpin[3];
            EXPECT_GE(d, -1e-3f) << s;            // never swings past
            EXPECT_LE(d, previous + 1e-4f) << s;  // only ever closes
            EXPECT_EQ(t.car.diffLock[1], 0) << s; // and no lock did it
            EXPECT_LT(std::fabs(t.body.angularVelocity.y), 1e-3f) << s;
            previous = d;
        }
        EXPECT_LT(std::fabs(previous), 0.01f);
    }
}

// The old wheel model's friction circle, limit 5: inside it nothing changes; the sideways
// impulse gives way first (3, 5 -> 3, 4); a longitudinal impulse past the limit scales both
// onto the circle in proportion to the asks: (6, 2) asks 1.2 and 0.4 of the limit, k =
// 1 / sqrt(1.6), giving (4.7434165, 1.5811388); on a saturated axle the fraction stands in
// for the longitudinal ask: (5, -5) at -1.5 asks 1.5 and 1, k = 1 / sqrt(3.25), giving
// (4.1602515, -2.7735009); (-6, 3) at 0.8 asks 0.8 and 0.6, k = 1, giving (-4, 3).
TEST(CarOldTyres, FrictionCircleClampTable)
{
    struct Case
    {
        float lon, lat, saturated, wantLon, wantLat;
    };
    const Case cases[] = {
        {3.0f, 4.0f, 0.0f, 3.0f, 4.0f},
        {3.0f, 5.0f, 0.0f, 3.0f, 4.0f},
        {-4.0f, -5.0f, 0.0f, -4.0f, -3.0f},
        {0.0f, 7.0f, 1.4f, 0.0f, 5.0f},
        {6.0f, 2.0f, 0.0f, 4.7434165f, 1.5811388f},
        {5.0f, -5.0f, -1.5f, 4.1602515f, -2.7735009f},
        {-6.0f, 3.0f, 0.8f, -4.0f, 3.0f},
        {-8.0f, 0.0f, 0.0f, -5.0f, 0.0f},
    };
    for (const Case &c : cases)
    {
        float lon = c.lon, lat = c.lat;
        bz_PhysCar_OldTyreClamp(&lon, &lat, 5.0f, c.saturated);
        EXPECT_NEAR(lon, c.wantLon, 1e-5f) << c.lon << ", " << c.lat;
        EXPECT_NEAR(lat, c.wantLat, 1e-5f) << c.lon << ", " << c.lat;
        EXPECT_LE(lon * lon + lat * lat, 25.0f * (1.0f + 1e-6f));
    }
    // No limit, or an impulse that is not a number: nothing.
    float lon = 2.0f, lat = 1.0f;
    bz_PhysCar_OldTyreClamp(&lon, &lat, 0.0f, 0.0f);
    EXPECT_EQ(lon, 0.0f);
    EXPECT_EQ(lat, 0.0f);
    lon = std::nanf("");
    lat = 1.0f;
    bz_PhysCar_OldTyreClamp(&lon, &lat, 5.0f, 0.0f);
    EXPECT_EQ(lon, 0.0f);
    EXPECT_EQ(lat, 0.0f);
}

// In the old model a braking wheel on a surface block feeds its clamped impulse over dt to the
// engine reaction and its rolling resistance to the companion term; without a surface block
// nothing is fed back. Braking at 2 m/s with 2000 N a wheel, well within the tyres' limits,
// the clamp leaves the brake impulse as it is: -2000 x 4 / dt x dt = -8000 N.
TEST(CarOldTyres, ReactionsFromWheelsWithASurfaceBlock)
{
    static bzCarSurface block = {};
    block.friction = 1.0f;
    for (bool surface : {true, false})
    {
        TestCar t(10.0f);
        std::vector<bzDynFaceHit> faces;
        AddGround(faces, 0.0f);
        t.SetFaces(faces);
        t.car.carFlags |= BZ_CAR_OLD_WHEEL_MODEL;
        for (int32_t s = 0; s < 30; s++)
            t.Step(); // settle
        t.body.linearVelocity = V3(0.0f, 0.0f, 2.0f);
        for (int32_t i = 0; i < 4; i++)
            t.car.brakeForce[i] = -2000.0f;
        bz_PhysCar_PreStep(&t.car);
        for (int32_t i = 0; i < 4; i++)
            t.car.wheelSurface[i] = surface ? &block : nullptr;
        bz_PhysCar_Step(&t.car);
        float roll = 0.0f;
        for (int32_t i = 0; i < 4; i++)
            roll -= t.car.rollResist[i] * t.car.wheelLoad[i];
        if (surface)
        {
            EXPECT_NEAR(t.car.engineReaction, -8000.0f, 1.0f);
            EXPECT_NEAR(t.car.engineReaction2, roll, 0.01f * std::fabs(roll));
            EXPECT_LT(roll, -100.0f);
        }
        else
        {
            EXPECT_EQ(t.car.engineReaction, 0.0f);
            EXPECT_EQ(t.car.engineReaction2, 0.0f);
        }
        // 8000 N and the rolling resistance over 1250 kg and 0.04 s, less the step's drag.
        EXPECT_NEAR(t.body.linearVelocity.z, 2.0f + (roll - 8000.0f) / 1250.0f * 0.04f, 0.01f);
    }
}

// The axle distribution sets each loaded wheel's slip ratio to its need over its limit and
// clears its slip speed: the old model has no slip speed of its own, so one left by the
// current model must not linger. A wheel without a limit keeps both.
TEST(CarOldTyres, DistributionClearsTheSlipSpeedOfLoadedWheels)
{
    {
        TestCar t;
        const float limits[4] = {2.0f, 4.0f, 0.0f, 0.0f};
        const float needs[4] = {1.0f, -2.0f, 0.0f, 0.0f};
        bzV3 axles[4], arms[4];
        for (int32_t i = 0; i < 4; i++)
        {
            axles[i] = V3(-1, 0, 0);
            const bzV3 &p = t.car.wheelPos[i], &cm = t.body.centreOfMass;
            arms[i] = V3(p.x - cm.x, p.y - cm.y, p.z - cm.z);
            t.car.slipSpeed[i] = 3.0f;
            t.car.slipAngle[i] = 0.7f;
        }
        float impulses[4];
        bz_PhysCar_OldTyreDistribute(&t.car, limits, needs, axles, arms, impulses);
        const float wantAngle[4] = {0.5f, -0.5f, 0.7f, 0.7f};
        const float wantSpeed[4] = {0.0f, 0.0f, 3.0f, 3.0f};
        for (int32_t i = 0; i < 4; i++)
        {
            EXPECT_FLOAT_EQ(t.car.slipAngle[i], wantAngle[i]) << i;
            EXPECT_EQ(t.car.slipSpeed[i], wantSpeed[i]) << i;
        }
    }

    // Through the car step: an old-model car standing on its four wheels.
    TestCar car(10.0f);
    std::vector<bzDynFaceHit> faces;
    AddGround(faces, 0.0f);
    car.SetFaces(faces);
    car.car.carFlags |= BZ_CAR_OLD_WHEEL_MODEL;
    for (int32_t s = 0; s < 30; s++)
        car.Step(); // settle
    for (int32_t i = 0; i < 4; i++)
        car.car.slipSpeed[i] = 3.0f;
    car.Step();
    ASSERT_EQ(car.car.wheelsOnGround, 4u);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(car.car.slipSpeed[i], 0.0f) << i;
}

TEST(CarDifferentials, LockTable)
{
    struct Case
    {
        const char *name;
        int8_t before;
        float spin0, spin1, yaw, threshold;
        int8_t after;
    } cases[] = {
        {"open below the threshold", 0, 10.0f, 15.0f, 0.0f, 10.0f, 0},
        {"locks past the threshold", 0, 10.0f, 25.0f, 0.0f, 10.0f, 1},
        {"locks the other way", 0, 25.0f, 10.0f, 0.0f, 10.0f, -1},
        {"stays locked while the difference beats the turn", 1, 10.0f, 12.0f, 0.1f, 10.0f, 1},
        {"opens when the turn explains it", 1, 10.0f, 10.5f, 0.3f, 10.0f, 0},
        {"a lock of the other sign opens", -1, 10.0f, 12.0f, 0.1f, 10.0f, 0},
        {"switched off", 0, 10.0f, 40.0f, 0.0f, -1.0f, 0},
    };
    for (const Case &k : cases)
    {
        TestCar t;
        t.car.lsdThreshold[0] = k.threshold;
        t.car.diffLock[0] = k.before;
        t.car.wheelSpin[0] = k.spin0;
        t.car.wheelSpin[1] = k.spin1;
        t.body.angularVelocity = V3(0, k.yaw, 0);
        bz_PhysCar_EngageDifferentials(&t.car, 0.002f, nullptr);
        EXPECT_EQ(t.car.diffLock[0], k.after) << k.name;
        if (k.after != 0)
        {
            EXPECT_FLOAT_EQ(t.car.wheelSpin[0], (k.spin0 + k.spin1) * 0.5f) << k.name;
            EXPECT_FLOAT_EQ(t.car.wheelSpin[1], (k.spin0 + k.spin1) * 0.5f) << k.name;
        }
        else
        {
            EXPECT_EQ(t.car.wheelSpin[0], k.spin0) << k.name;
            EXPECT_EQ(t.car.wheelSpin[1], k.spin1) << k.name;
        }
    }
}

TEST(CarDifferentials, CentreLockEvensTheAxlesAndKeepsTheDriveLine)
{
    TestCar t;
    t.car.lsdThreshold[2] = 5.0f;
    t.car.invEngineInertia = 1.0f / (2.2f - 0.45f / t.car.sumShareSq);
    const float spins[4] = {10.0f, 10.0f, 20.0f, 20.0f};
    for (int32_t i = 0; i < 4; i++)
        t.car.wheelSpin[i] = spins[i];
    bz_PhysCar_EngageDifferentials(&t.car, 0.002f, nullptr);
    EXPECT_EQ(t.car.diffLock[2], 1);
    EXPECT_NEAR(t.car.wheelSpin[0] + t.car.wheelSpin[1], t.car.wheelSpin[2] + t.car.wheelSpin[3],
                1e-3f);
}

TEST(CarAirborne, WheelsSpinDownWithoutReversing)
{
    TestCar t;
    t.SetFaces({});
    // Wheels turning with the drive line, one of them barely.
    const float start[4] = {30.0f, 30.0f, 0.5f, 30.0f};
    for (int32_t i = 0; i < 4; i++)
        t.car.wheelSpin[i] = start[i];
    t.car.driveSpin = 0.0f;
    for (int32_t i = 0; i < 4; i++)
        t.car.driveSpin += t.car.torqueShare[i] * start[i];
    t.car.driveInertia = 2.2f;
    float before[4];
    for (int32_t s = 0; s < 200; s++)
    {
        for (int32_t i = 0; i < 4; i++)
            before[i] = t.car.wheelSpin[i];
        t.Step();
        for (int32_t i = 0; i < 4; i++)
        {
            EXPECT_GE(t.car.wheelSpin[i], 0.0f) << s << " " << i;
            EXPECT_LE(t.car.wheelSpin[i], std::max(before[i], t.car.wheelSpin[0]) + 1e-4f)
                << s << " " << i;
        }
    }
    EXPECT_EQ(t.car.wheelsOnGround, 0u);
    EXPECT_EQ(t.car.gripForce[0], 0.0f);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_LT(t.car.wheelSpin[i], 0.5f) << i;
}

TEST(CarAirborne, SpinDownOfOneStepIsFiveNewtonMetres)
{
    TestCar t;
    t.SetFaces({});
    // A lone wheel: its drive share zero so the drive line leaves it alone.
    for (int32_t i = 0; i < 4; i++)
        t.car.torqueShare[i] = 0.0f;
    t.car.sumShareSq = 0.0f;
    t.car.wheelSpin[0] = 10.0f;
    t.car.brakeForce[0] = 100.0f;
    bz_PhysCar_PreStep(&t.car);
    bz_PhysCar_Step(&t.car);
    // (|brake| R + 5) dt / I.
    EXPECT_NEAR(t.car.wheelSpin[0], 10.0f - (100.0f * 0.3f + 5.0f) * 0.04f / 0.45f, 1e-4f);
}

// In the air each wheel spins down by tau = (|brake| R + 5) dt (R 0.3 m, dt 0.04 s), which
// feeds tau x share / (dt R I sumShareSq) back to the engine (I 0.45). A wheel that the spin-down
// stops feeds back only the turning it had, its spin x I, not the whole tau.
TEST(CarAirborne, AStoppedWheelFeedsBackOnlyTheTurningItHad)
{
    struct Case
    {
        const char *name;
        float spin, brake;
        double fedBack; // the tau that reaches the engine
    };
    const Case cases[] = {
        {"keeps turning", 100.0f, 100.0f, (100.0 * 0.3 + 5.0) * 0.04},
        {"stops", 0.1f, 100.0f, 0.1 * 0.45},
        {"stops backwards", -0.1f, 100.0f, -0.1 * 0.45},
        {"stops without a brake", 0.2f, 0.0f, 0.2 * 0.45},
    };
    for (const Case &c : cases)
    {
        TestCar t;
        for (int32_t i = 0; i < 4; i++)
            t.car.wheelSpin[i] = 0.0f;
        t.car.wheelSpin[0] = c.spin;
        t.car.brakeForce[0] = c.brake;
        t.car.driveSpin = 0.175f * c.spin;
        t.car.invEngineInertia = 1.0f / (2.2f - 0.45f / t.car.sumShareSq);
        bz_PhysCar_Airborne(&t.car);
        const double expected = c.fedBack * 0.175 / (0.04 * 0.3 * 0.45 * t.car.sumShareSq);
        EXPECT_NEAR(t.car.engineReaction, expected, 1e-4 * std::fabs(expected)) << c.name;
    }
}

// The hand-brake in the air: the rear wheels' momentum, -(0.325 x 20 + 0.325 x 20) x I /
// (dt R), goes to the engine and both rear spins are 0; the front wheels then spin down by
// 5 N m x dt each and feed that back. With the drive line already matching the wheels, the
// engine coupling leaves the rear wheels stopped.
TEST(CarAirborne, TheHandBrakeGivesTheRearWheelsMomentumToTheEngine)
{
    TestCar t;
    for (int32_t i = 0; i < 4; i++)
        t.car.wheelSpin[i] = 20.0f;
    t.car.handbrake = 1.0f;
    const double I = 0.45, R = 0.3, dt = 0.04, tau = 5.0 * dt;
    const double front = 20.0 - tau / I;
    t.car.driveSpin = static_cast<float>(2.0 * 0.175 * front);
    t.car.invEngineInertia = 1.0f / (2.2f - 0.45f / t.car.sumShareSq);
    bz_PhysCar_Airborne(&t.car);
    const double rear = -(0.325 * 20.0 + 0.325 * 20.0) * I / (dt * R);
    const double fed = 2.0 * tau * 0.175 / (dt * R * I * t.car.sumShareSq);
    EXPECT_NEAR(t.car.engineReaction, rear + fed, 1e-4 * std::fabs(rear));
    EXPECT_NEAR(t.car.wheelSpin[2], 0.0f, 1e-4f);
    EXPECT_NEAR(t.car.wheelSpin[3], 0.0f, 1e-4f);
    EXPECT_NEAR(t.car.wheelSpin[0], front, 1e-4);
    EXPECT_NEAR(t.car.wheelSpin[1], front, 1e-4);
}

TEST(CarAirborne, HandBrakeStopsTheRearWheelsAtOnce)
{
    TestCar t;
    t.SetFaces({});
    for (int32_t i = 0; i < 4; i++)
        t.car.wheelSpin[i] = 20.0f;
    t.car.driveSpin = 20.0f * (2 * 0.175f + 2 * 0.325f);
    t.car.handbrake = 1000.0f;
    bz_PhysCar_PreStep(&t.car);
    bz_PhysCar_Step(&t.car);
    EXPECT_LT(t.car.engineReaction, 0.0f);
    EXPECT_LT(t.car.wheelSpin[2], t.car.wheelSpin[0]);
}
} // namespace

namespace
{
// A car with only wheel 0 on the ground (load 3000 N, grip 1.2, flat ground), rolling forward
// at 10 m/s, so that the tyre curves are read without the low-speed blend and without the hold.
struct OneLoadedWheel
{
    TestCar t{10.0f};
    bzCarSurface surface{};
    bzCarTyreSolve s{};
    bzCarTyreState state{};

    explicit OneLoadedWheel(float surfaceSlip)
    {
        surface.slip = surfaceSlip;
        surface.friction = 1.0f;
        surface.bwavelength = 1.0f;
        for (int32_t i = 0; i < 4; i++)
        {
            t.car.contactNormal[i] = V3(0.0f, 1.0f, 0.0f);
            t.car.gripForce[i] = 0.0f;
            t.car.wheelLoad[i] = 0.0f;
            t.car.rollResist[i] = 0.0f;
        }
        t.car.gripForce[0] = 2500.0f;
        t.car.wheelLoad[0] = 3000.0f;
        t.car.wheelSurface[0] = &surface;
        t.body.localLinearVelocity = V3(0.0f, 0.0f, 10.0f);
        bz_PhysCar_TyrePrepare(&t.car, &s, &state);
    }
    // The forward speed of wheel 0's contact point.
    float RollingSpeed() const
    {
        const bzV3 &w = state.ang, &r = s.arm[0], &l = state.lin;
        const bzV3 ground = V3(l.x + w.y * r.z - w.z * r.y, l.y + w.z * r.x - w.x * r.z,
                               l.z + w.x * r.y - w.y * r.x);
        return ground.x * s.f[0].x + ground.y * s.f[0].y + ground.z * s.f[0].z;
    }
};

// The longitudinal curve as the step reads it: a wheel at slip ratio 0.1 on a surface of slip
// 0 (peak slip 0.2) gets 1.0023994 (1 - (1 - 0.1 / 0.2 x 5.5 / 32)^32) = 0.94587 of its limit
// G = grip x friction x load = 3600 N; on a surface of slip 0.05 (peak 0.25) 0.89980 of it.
TEST(CarTyreCurves, OneLoadedWheelAtATenthSlipGetsItsShareOfFullGrip)
{
    struct Case
    {
        float surfaceSlip;
        float share;
    } cases[] = {{0.0f, 0.94587f}, {0.05f, 0.89980f}};
    for (const Case &k : cases)
    {
        OneLoadedWheel w(k.surfaceSlip);
        ASSERT_TRUE(w.s.loaded[0]);
        ASSERT_FALSE(w.s.loaded[1] || w.s.loaded[2] || w.s.loaded[3]);
        EXPECT_EQ(w.s.hold, nullptr);
        EXPECT_NEAR(w.s.G[0], 3600.0f, 0.01f);
        const float u = w.RollingSpeed();
        ASSERT_GT(u, 8.0f);
        w.state.spin[0] = 1.1f * u / w.t.car.wheelRadius;
        const float h = 0.002f;
        w.s.now = {h * 0.3f / 0.45f, h / 1250.0f, h};
        bzCarTyreState out;
        bz_PhysCar_TyreCurves(&w.s, &w.state, &w.state, nullptr, &out);
        EXPECT_NEAR(w.s.force[0], k.share * 3600.0f, 0.5f) << k.surfaceSlip;
        EXPECT_EQ(w.s.lateral[0], 0.0f);
        EXPECT_NEAR(w.t.car.slipSpeed[0], 0.1f * u, 1e-3f * u);
        // The wheel is driven on faster than the road: its force pushes the car on and holds
        // the wheel back.
        EXPECT_GT(out.lin.z, w.state.lin.z);
        EXPECT_LT(out.spin[0], w.state.spin[0]);
    }
}

// A sub-step runs the locked differentials before the curves: a locked front pair spinning at
// 10 and 20 rad/s turns at 15 both; with no wheel on the ground and the drive shaft matching
// the wheels (0.175 x 30 + 0.325 x 10 = 8.5) nothing else moves. Its two step factor sets are
// those of h / 2 and h.
TEST(CarTyreSubStep, LockedDifferentialEvensThePairFirst)
{
    TestCar t(10.0f);
    for (int32_t i = 0; i < 4; i++)
        t.car.gripForce[i] = 0.0f;
    bzCarTyreSolve s;
    bzCarTyreState state;
    bz_PhysCar_TyrePrepare(&t.car, &s, &state);
    const float spins[4] = {10.0f, 20.0f, 5.0f, 5.0f};
    for (int32_t i = 0; i < 4; i++)
        state.spin[i] = spins[i];
    state.driveSpin = 8.5f;
    state.lin = V3(0.5f, -0.25f, 3.0f);
    t.car.diffLock[0] = 1;
    t.car.diffLock[1] = 0;
    bzCarTyreAccumulators acc{};
    const float h = 0.002f;
    bz_PhysCar_TyreSubStep(&s, &state, &acc, h);
    EXPECT_NEAR(state.spin[0], 15.0f, 1e-4f);
    EXPECT_NEAR(state.spin[1], 15.0f, 1e-4f);
    EXPECT_NEAR(state.spin[2], 5.0f, 1e-4f);
    EXPECT_NEAR(state.spin[3], 5.0f, 1e-4f);
    EXPECT_NEAR(state.driveSpin, 8.5f, 1e-4f);
    EXPECT_EQ(t.car.diffLock[0], 1);
    EXPECT_FLOAT_EQ(state.lin.z, 3.0f);
    EXPECT_FLOAT_EQ(s.half.h, 0.001f);
    EXPECT_FLOAT_EQ(s.full.h, 0.002f);
    EXPECT_FLOAT_EQ(s.full.spinPerNewton, 0.002f * 0.3f / 0.45f);
    EXPECT_FLOAT_EQ(s.half.velocityPerNewton, 0.001f / 1250.0f);
}

// The old model's sideways impulses: 100 N s on a loaded wheel with axle (-1, 0, 0) and angular
// response (0.001, 0, 0.002) moves the car by -100 / 1250 = -0.08 m/s along x and turns it by
// (0.1, 0, 0.2); a wheel off the ground takes none.
TEST(CarOldTyres, ApplyAddsTheLateralImpulsesOfLoadedWheels)
{
    TestCar t(10.0f);
    bzCarTyreSolve s{};
    s.car = &t.car;
    s.invM = 1.0f / 1250.0f;
    s.loaded[0] = 1;
    s.a[0] = V3(-1.0f, 0.0f, 0.0f);
    s.respA[0] = V3(0.001f, 0.0f, 0.002f);
    s.a[1] = V3(1.0f, 0.0f, 0.0f);
    s.respA[1] = V3(0.5f, 0.5f, 0.5f);
    bzCarTyreState state{};
    state.lin = V3(0.0f, 0.0f, 4.0f);
    const float lateral[4] = {100.0f, 50.0f, 0.0f, 0.0f};
    bz_PhysCar_OldTyreApply(&s, lateral, &state);
    EXPECT_NEAR(state.lin.x, -0.08f, 1e-6f);
    EXPECT_FLOAT_EQ(state.lin.z, 4.0f);
    EXPECT_NEAR(state.ang.x, 0.1f, 1e-6f);
    EXPECT_EQ(state.ang.y, 0.0f);
    EXPECT_NEAR(state.ang.z, 0.2f, 1e-6f);
}
} // namespace

// A wheel without grip while others may touch spins down by tau = (brakeForce x R + 5) x
// sign(spin) x dt over I = 0.45 (R 0.3, dt 0.04), stopping at 0, and the engine takes the
// turning it lost: spin change x I x share / (sumShareSq x R), sumShareSq = 2 x 0.175^2 +
// 2 x 0.325^2 = 0.2725. A wheel stopped by it feeds back only the spin it had, never the whole
// tau; its brake force is cleared.
TEST(CarTyres, AnUnloadedWheelSpinsDownAndFeedsBackOnlyTheTurningItLost)
{
    struct Case
    {
        int32_t wheel;
        float spin, brake;
        float spinAfter; // rad/s
        float lost;      // rad/s taken off the spin
    } cases[] = {
        // 0.2 / 0.45 = 0.444 rad/s would carry these past 0: they stop.
        {0, 0.1f, 0.0f, 0.0f, 0.1f},
        {1, -0.2f, 0.0f, 0.0f, -0.2f},
        {2, 0.3f, 0.0f, 0.0f, 0.3f},
        // (100 x 0.3 + 5) x 0.04 / 0.45 = 3.1111 rad/s, all of it turning.
        {3, 10.0f, 100.0f, 10.0f - 3.1111111f, 3.1111111f},
        {2, -10.0f, 100.0f, -10.0f + 3.1111111f, -3.1111111f},
        // A wheel at rest stays at rest and feeds nothing back.
        {1, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case &k : cases)
    {
        TestCar t;
        for (int32_t i = 0; i < 4; i++)
        {
            t.car.gripForce[i] = 0.0f;
            t.car.wheelSpin[i] = 0.0f;
        }
        t.car.wheelSpin[k.wheel] = k.spin;
        t.car.brakeForce[k.wheel] = k.brake;
        t.car.engineReaction = 0.0f;
        bzCarTyreSolve s;
        bzCarTyreState state;
        bz_PhysCar_TyrePrepare(&t.car, &s, &state);
        const float share = k.wheel < 2 ? 0.175f : 0.325f;
        EXPECT_NEAR(t.car.wheelSpin[k.wheel], k.spinAfter, 1e-5f) << k.wheel << " " << k.spin;
        EXPECT_NEAR(t.car.engineReaction, k.lost * 0.45f * share / (0.2725f * 0.3f), 1e-4f)
            << k.wheel << " " << k.spin;
        EXPECT_EQ(t.car.brakeForce[k.wheel], 0.0f);
        EXPECT_FALSE(s.loaded[k.wheel]);
    }
}
