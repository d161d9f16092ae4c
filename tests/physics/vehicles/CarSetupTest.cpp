// Car set-up: weight shares from the wheel layout, the quadratic they come from, spring and
// damper rates, the steering centre and the forward sign.
#include "CarTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace cartest;

namespace
{
TEST(CarQuadratic, RootsTable)
{
    struct Case
    {
        float a, b, c;
        int32_t count;
        float r0, r1;
    } cases[] = {
        {1.0f, -3.0f, 2.0f, 2, 1.0f, 2.0f},  // (s - 1)(s - 2)
        {-1.0f, 3.0f, -2.0f, 2, 1.0f, 2.0f}, // the same negated: still the smaller first
        {1.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},   // no real roots
        // Linear (a = 0): the series gives -c / b; the second root, -b / a - r0, would be
        // infinite, and the one root is given twice.
        {0.0f, 2.0f, -1.0f, 2, 0.5f, 0.5f},
        {0.0f, 0.0f, 1.0f, 0, 0.0f, 0.0f},    // nothing to solve
        {1e-6f, 1.0f, -0.5f, 2, 0.5f, -1e6f}, // nearly linear: the series root, then -b/a - r0
    };
    for (const Case &k : cases)
    {
        float r[2] = {-7.0f, -7.0f};
        const int32_t n = bz_PhysCar_SolveQuadratic(k.a, k.b, k.c, r);
        EXPECT_EQ(n, k.count) << k.a << " " << k.b << " " << k.c;
        if (n == 2)
        {
            EXPECT_NEAR(r[0], k.r0, 1e-4f * std::max(1.0f, std::fabs(k.r0)));
            EXPECT_NEAR(r[1], k.r1, 1e-3f * std::max(1.0f, std::fabs(k.r1)));
        }
    }
}

TEST(CarWeightShares, RectangleCentredGivesAQuarterEach)
{
    const bzV3 mounts[4] = {V3(-1, 0.2f, 2), V3(1, 0.2f, 2), V3(-1, 0.2f, -2), V3(1, 0.2f, -2)};
    const bzV3 centre = V3(0, 0.57f, 0);
    float shares[4];
    bz_PhysCar_WeightShares(mounts, &centre, shares);
    for (float s : shares)
        EXPECT_FLOAT_EQ(s, 0.25f);
}

TEST(CarWeightShares, OffCentreFollowsTheBilinearFormula)
{
    // Rectangle x +-1, z +-2, centre (0.2, 0.5): s = 0.6 across, t = 0.625 along.
    const bzV3 mounts[4] = {V3(-1, 0, 2), V3(1, 0, 2), V3(-1, 0, -2), V3(1, 0, -2)};
    const bzV3 centre = V3(0.2f, 0, 0.5f);
    float shares[4];
    bz_PhysCar_WeightShares(mounts, &centre, shares);
    EXPECT_NEAR(shares[0], 0.4f * 0.625f, 1e-6f);
    EXPECT_NEAR(shares[1], 0.6f * 0.625f, 1e-6f);
    EXPECT_NEAR(shares[2], 0.4f * 0.375f, 1e-6f);
    EXPECT_NEAR(shares[3], 0.6f * 0.375f, 1e-6f);
}

TEST(CarWeightShares, GeneralQuadrilateralsSumToOneAndReproduceTheCentre)
{
    struct Case
    {
        bzV3 mounts[4];
        bzV3 centre;
    } cases[] = {
        // Narrow front track, wide rear.
        {{V3(-0.7f, 0, 1.8f), V3(0.7f, 0, 1.8f), V3(-1.1f, 0, -2.2f), V3(1.1f, 0, -2.2f)},
         V3(0.1f, 0, -0.3f)},
        // A skewed quadrilateral.
        {{V3(-0.8f, 0, 2.3f), V3(1.2f, 0, 1.9f), V3(-1.0f, 0, -2.0f), V3(0.9f, 0, -2.4f)},
         V3(-0.2f, 0, 0.4f)},
        // Reversed wheel order in the record.
        {{V3(1, 0, -2), V3(-1, 0, -2), V3(1, 0, 2), V3(-1, 0, 2)}, V3(0.3f, 0, -1.0f)},
    };
    for (const Case &k : cases)
    {
        float shares[4];
        bz_PhysCar_WeightShares(k.mounts, &k.centre, shares);
        float sum = 0, x = 0, z = 0;
        for (int32_t i = 0; i < 4; i++)
        {
            EXPECT_GE(shares[i], 0.0f);
            sum += shares[i];
            x += shares[i] * k.mounts[i].x;
            z += shares[i] * k.mounts[i].z;
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
        // Bilinear weights give back the point they were taken at.
        EXPECT_NEAR(x, k.centre.x, 1e-4f);
        EXPECT_NEAR(z, k.centre.z, 1e-4f);
    }
}

TEST(CarWeightShares, DegenerateLayoutsGiveEqualShares)
{
    const bzV3 line[4] = {V3(0, 0, 2), V3(0, 0, 2), V3(0, 0, -2), V3(0, 0, -2)};
    const bzV3 nan = V3(NAN, 0, 0);
    const bzV3 centre = V3(0, 0, 0);
    float shares[4];
    bz_PhysCar_WeightShares(line, &centre, shares);
    for (float s : shares)
        EXPECT_FLOAT_EQ(s, 0.25f);
    const bzV3 mounts[4] = {V3(-1, 0, 2), V3(1, 0, 2), V3(-1, 0, -2), V3(1, 0, -2)};
    bz_PhysCar_WeightShares(mounts, &nan, shares);
    for (float s : shares)
        EXPECT_FLOAT_EQ(s, 0.25f);
}

TEST(CarSetup, SpringAndDamperRatesGiveHalfCriticalDamping)
{
    TestCar t(10.0f);
    const float M = 1250.0f, g = 10.0f, give = 0.2f / 1.7f;
    for (int32_t i = 0; i < 4; i++)
    {
        EXPECT_NEAR(t.car.weightShare[i], 0.25f, 1e-6f);
        const float k = M * g * 0.25f / give;
        EXPECT_NEAR(t.car.springRate[i], k, k * 1e-5f);
        // Damping ratio of the wheel's share of the mass on its spring.
        const float zeta = t.car.damping[i] / (2.0f * std::sqrt(k * M * 0.25f));
        EXPECT_NEAR(zeta, 0.5f, 1e-5f);
        EXPECT_NEAR(t.car.suspPrev[i], 0.2f, 1e-6f);
    }
    // Turning centre: the middle of the rear axle.
    EXPECT_NEAR(t.car.steerCentre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(t.car.steerCentre.z, -2.0f, 1e-6f);
    EXPECT_NEAR(t.body.inversePrincipalMoments.y, 1.0f / t.body.principalMoments.y, 1e-9f);
    EXPECT_TRUE(t.body.parameterMask & BZ_BODY_FLOOR_VELOCITY);
}

TEST(CarSetup, ForwardSignIsFilledOnlyWhenZero)
{
    TestCar t;
    t.car.forwardSign = 0.0f;
    bz_PhysCar_Setup(&t.car);
    EXPECT_EQ(t.car.forwardSign, 1.0f); // steered wheels ahead of the centre
    for (int32_t i = 0; i < 4; i++)
        t.car.wheelPos[i].z = -t.car.wheelPos[i].z;
    t.car.forwardSign = 0.0f;
    bz_PhysCar_Setup(&t.car);
    EXPECT_EQ(t.car.forwardSign, -1.0f);
    t.car.forwardSign = 1.0f;
    bz_PhysCar_Setup(&t.car);
    EXPECT_EQ(t.car.forwardSign, 1.0f);
}

TEST(CarSetup, ZeroGiveAndMassLeaveNoNaN)
{
    TestCar t;
    for (int32_t i = 0; i < 4; i++)
        t.car.suspGive[i] = 0.0f;
    t.body.principalMoments = V3(0, 0, 0);
    bz_PhysCar_Setup(&t.car);
    for (int32_t i = 0; i < 4; i++)
    {
        EXPECT_TRUE(std::isfinite(t.car.springRate[i]));
        EXPECT_TRUE(std::isfinite(t.car.damping[i]));
    }
    EXPECT_EQ(t.body.inversePrincipalMoments.x, 0.0f);
}
} // namespace

namespace
{
// A body on a moving floor: its pair of floor velocities is given, or with none taken from its
// parent body; either way the body is marked as having one.
TEST(CarFloorVelocity, SetCopiesThePairOrTakesTheParents)
{
    BZDObject parent{}, body{};
    parent.floorVelocity[0] = V3(1.0f, 2.0f, 3.0f);
    parent.floorVelocity[1] = V3(-4.0f, 0.5f, 0.25f);
    const bzV3 pair[2] = {V3(7.0f, 0.0f, -1.0f), V3(0.0f, 9.0f, 0.0f)};
    bz_Dyn_SetFloorVelocity(&body, pair);
    EXPECT_EQ(body.parameterMask, static_cast<uint32_t>(BZ_BODY_FLOOR_VELOCITY));
    EXPECT_EQ(body.floorVelocity[0].x, 7.0f);
    EXPECT_EQ(body.floorVelocity[0].z, -1.0f);
    EXPECT_EQ(body.floorVelocity[1].y, 9.0f);
    body.parent = &parent;
    body.parameterMask = 0x4;
    bz_Dyn_SetFloorVelocity(&body, nullptr);
    EXPECT_EQ(body.parameterMask, 0x4u | BZ_BODY_FLOOR_VELOCITY);
    EXPECT_EQ(body.floorVelocity[0].y, 2.0f);
    EXPECT_EQ(body.floorVelocity[1].x, -4.0f);
    EXPECT_EQ(body.floorVelocity[1].z, 0.25f);
    // Without a parent the pair stays.
    BZDObject alone{};
    alone.floorVelocity[0] = V3(5.0f, 5.0f, 5.0f);
    bz_Dyn_SetFloorVelocity(&alone, nullptr);
    EXPECT_EQ(alone.parameterMask, static_cast<uint32_t>(BZ_BODY_FLOOR_VELOCITY));
    EXPECT_EQ(alone.floorVelocity[0].y, 5.0f);
    // The set-up hands the car body's own pair back and so marks it.
    TestCar t(10.0f);
    t.body.parameterMask = 0;
    t.body.floorVelocity[1] = V3(0.0f, -0.5f, 0.0f);
    bz_PhysCar_Setup(&t.car);
    EXPECT_TRUE(t.body.parameterMask & BZ_BODY_FLOOR_VELOCITY);
    EXPECT_EQ(t.body.floorVelocity[1].y, -0.5f);
}
} // namespace

namespace
{
// Air drag and down force, worked from the handling values: v x (1 - |v| C / M dt 0.81000006);
// the horizontal speed after the drag, at most 50 m/s; f = (sum of wheel loads) / (M / dt G) x
// dt x h x 0.02 with G the vertical gravity (-g, downward); the world velocity changes by
// f / M x (front + rear) x 10 along the body's y axis and the angular velocity x by
// -((z2 - cm z) rear + (z0 - cm z) front) x forwardSign x 10 / Ix x f.
TEST(CarDragAndDownForce, DragFirstThenTheDownForceOfTheHorizontalSpeed)
{
    struct Case
    {
        const char *name;
        bzV3 velocity;
        float drag, front, rear, gravity, loads;
    };
    // Down forces large enough that the measured speed shows in the result (20 kg a side
    // moves a car of 1250 kg by less than a millimetre a second per step).
    const Case cases[] = {
        {"slow, both axles", V3(3.0f, -1.0f, 4.0f), 0.5f, 2000.0f, 2000.0f, 10.0f, 12500.0f},
        // 50.02 m/s before the drag and 49.94 after it: the speed after the drag is taken.
        {"just over the cap before the drag", V3(0.0f, 0.0f, 50.02f), 1.0f, 2000.0f, 2000.0f, 10.0f,
         12500.0f},
        {"fast, capped at 50", V3(60.0f, 0.0f, 80.0f), 0.5f, 2000.0f, 2000.0f, 10.0f, 12500.0f},
        {"front axle only", V3(10.0f, 0.0f, 20.0f), 0.5f, 3000.0f, 0.0f, 10.0f, 6000.0f},
        {"rear axle only", V3(-10.0f, 0.0f, 20.0f), 0.5f, 0.0f, 3000.0f, 10.0f, 6000.0f},
        {"no down force: drag alone", V3(10.0f, 0.0f, 20.0f), 0.5f, 0.0f, 0.0f, 10.0f, 12500.0f},
        {"no gravity: drag alone", V3(10.0f, 0.0f, 20.0f), 0.5f, 2000.0f, 2000.0f, 0.0f, 12500.0f},
        {"no drag", V3(10.0f, 0.0f, 20.0f), 0.0f, 2000.0f, 2000.0f, 10.0f, 12500.0f},
    };
    for (const Case &c : cases)
    {
        TestCar t(c.gravity);
        const double M = 1250.0, dt = 0.04;
        t.car.dragCoefficient = c.drag;
        t.car.frontDownForce = c.front;
        t.car.rearDownForce = c.rear;
        for (int32_t i = 0; i < 4; i++)
            t.car.wheelLoad[i] = c.loads / 4.0f;
        t.body.linearVelocity = c.velocity;
        t.body.angularVelocity = V3(0.1f, 0.2f, 0.3f);

        const double vx = c.velocity.x, vy = c.velocity.y, vz = c.velocity.z;
        const double speed = std::sqrt(vx * vx + vy * vy + vz * vz);
        const double keep = 1.0 - speed * c.drag / M * dt * 0.81000006;
        double ex = vx * keep, ey = vy * keep, ez = vz * keep, wx = 0.1;
        const double h = std::min(std::sqrt(ex * ex + ez * ez), 50.0);
        if (c.front + c.rear != 0.0f && c.gravity != 0.0f)
        {
            const double G = -c.gravity;
            const double f = c.loads / (M / dt * G) * dt * h * 0.02;
            ey += f / M * (c.front + c.rear) * 10.0;
            const double cmz = 0.0, z0 = 2.0, z2 = -2.0;
            const double ix = 1250.0 * (1.2 * 1.2 + 4.4 * 4.4) / 12.0;
            wx -= ((z2 - cmz) * c.rear + (z0 - cmz) * c.front) * 1.0 * 10.0 / ix * f;
        }
        bz_PhysCar_DragAndDownForce(&t.car);
        const bzV3 &v = t.body.linearVelocity;
        EXPECT_NEAR(v.x, ex, 1e-6 + 1e-6 * std::fabs(ex)) << c.name;
        EXPECT_NEAR(v.y, ey, 1e-6 + 1e-6 * std::fabs(ey)) << c.name;
        EXPECT_NEAR(v.z, ez, 1e-6 + 1e-6 * std::fabs(ez)) << c.name;
        EXPECT_NEAR(t.body.angularVelocity.x, wx, 1e-6 + 1e-6 * std::fabs(wx)) << c.name;
        EXPECT_EQ(t.body.angularVelocity.y, 0.2f) << c.name;
        EXPECT_EQ(t.body.angularVelocity.z, 0.3f) << c.name;
    }
}

// The car step marks its body (parameter-set bit 0x10000) and keeps it from the rest test
// (0x200000) while a wheel is on the ground; in the air bit 0 of `driven` decides.
TEST(CarStepMarks, TheBodyIsMarkedAndKeptFromRestWhileOnTheGroundOrDriven)
{
    struct Case
    {
        const char *name;
        bool ground;
        uint32_t driven;
        uint32_t flagsBefore;
        bool noRestTest;
    };
    const Case cases[] = {
        {"on the ground", true, 0u, 0u, true},
        {"on the ground, driven", true, 1u, 0u, true},
        {"in the air, driven", false, 1u, 0u, true},
        {"in the air, not driven: the flag is cleared", false, 0u, 0x200000u, false},
        {"in the air, driven word without bit 0", false, 2u, 0x200000u, false},
    };
    for (const Case &c : cases)
    {
        TestCar t(10.0f);
        std::vector<bzDynFaceHit> faces;
        if (c.ground)
            AddGround(faces, 0.0f); // the wheels at their rest length
        t.SetFaces(faces);
        t.car.driven = c.driven;
        t.body.physicsFlags = c.flagsBefore | 0x1u;
        t.body.parameterMask = 0x4u;
        bz_PhysCar_PreStep(&t.car);
        bz_PhysCar_Step(&t.car);
        EXPECT_EQ(t.car.wheelsOnGround > 0, c.ground) << c.name;
        EXPECT_EQ(t.body.parameterMask, 0x4u | 0x10000u) << c.name;
        EXPECT_EQ((t.body.physicsFlags & 0x200000u) != 0, c.noRestTest) << c.name;
        EXPECT_TRUE(t.body.physicsFlags & 0x1u) << c.name;
    }
}
} // namespace
