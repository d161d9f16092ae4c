// The ellipsoid wheel road: the ellipsoid probe's distances and normals, the four-contact solve
// with the suspension springs, its push-out limit, the ray fallback's report, the step's choice
// of road and the world-velocity wrapper.
#include "CarTestSupport.h"
#include "core/Error.h"
#include "physics/vehicles/CarSurface.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cartest;

namespace
{
// The default test car (mounts 0.2 m up, suspension 0.3176 m with 0.1176 m give, 1250 kg,
// g = 10) with wheels of half-axes 0.1 across, 0.3 up and 0.3 along, on the ellipsoid road.
struct EllipsoidCar : TestCar
{
    explicit EllipsoidCar(float groundY,
                          uint32_t flags = BZ_CAR_ELLIPSOID_PROBE | BZ_CAR_ELLIPSOID_ONLY)
        : TestCar(10.0f)
    {
        car.wheelShape = V3(0.1f, 0.3f, 0.3f);
        car.carFlags |= flags;
        std::vector<bzDynFaceHit> faces;
        AddGround(faces, groundY);
        SetFaces(faces);
        for (int32_t i = 0; i < 4; i++)
            car.suspPrev[i] = 0.2f - groundY; // no damper speed
    }
};

// The wheel's lowest point sits at its mount: flat ground 0.3 m below the mounts is 0.3 m away
// (the centre 0.6 m above the ground is 0.6 x 0.5 / 0.3 = 1 away in the scaled space, and
// 2 x 0.3 x 1 - 0.3 = 0.3), with the normal straight up. A wheel beside the ground's edge
// takes the edge, which is below it: 1 / 0.1 = 10 across and 1 down in the scaled space,
// 2 x 0.3 x sqrt(101) - 0.3 = 5.72994, too far to give the wheel its surface. A face above the
// wheels is never taken, and a wheel with nothing below keeps the miss distance.
TEST(CarEllipsoidProbe, DistancesFromTheMountAndNormals)
{
    EllipsoidCar t(-0.1f);
    std::vector<bzDynFaceHit> faces;
    // Ground under the left wheels only (x < 0), and a roof over the whole car.
    faces.push_back(MakeFace(V3(-5, -0.1f, -5), V3(-5, -0.1f, 5), V3(0, -0.1f, -5)));
    faces.push_back(MakeFace(V3(0, -0.1f, 5), V3(0, -0.1f, -5), V3(-5, -0.1f, 5)));
    AddGround(faces, 2.0f);
    t.SetFaces(faces);
    bzV3 centres[4];
    for (int32_t i = 0; i < 4; i++)
        centres[i] = V3(t.car.wheelPos[i].x, 0.5f, t.car.wheelPos[i].z);
    const bzDynFaceHit *hits[4];
    float distances[4];
    bzV3 closest[4], normals[4];
    bz_PhysCar_EllipsoidProbe(&t.car, 4, centres, hits, distances, t.list, closest, normals);
    const bzDynFaceHit *ground = &static_cast<bzDynFaceHit *>(t.list->entries)[1];
    for (int32_t i : {0, 2})
    {
        EXPECT_NEAR(distances[i], 0.3f, 1e-5f) << i;
        EXPECT_EQ(hits[i], ground) << i; // the triangle right under the wheel, not the roof
        EXPECT_NEAR(normals[i].y, 1.0f, 1e-6f);
        EXPECT_NEAR(closest[i].y, -0.1f, 1e-5f);
        EXPECT_NEAR(closest[i].x, -1.0f, 1e-5f);
        EXPECT_EQ(t.car.wheelSurface[i], bz_PhysCar_GetSurface(0));
    }
    for (int32_t i : {1, 3})
    {
        EXPECT_NEAR(distances[i], 5.72994f, 1e-4f) << i;
        EXPECT_EQ(hits[i], ground) << i;
        EXPECT_NEAR(closest[i].x, 0.0f, 1e-5f);
        // From the edge to the centre: 1 m across and 0.6 m up, (1, 0.6) / sqrt(1.36).
        EXPECT_NEAR(normals[i].x, 0.857493f, 1e-5f);
        EXPECT_NEAR(normals[i].y, 0.514496f, 1e-5f);
    }
    // The probe offset is added to a hit within reach (under 2 in the scaled space); the edge
    // 10 away across is out of reach: it neither takes the offset nor changes the surface.
    bzCarSurface far{};
    t.car.wheelSurface[1] = &far;
    t.car.probeOffset[0] = 0.05f;
    t.car.probeOffset[1] = 0.05f;
    bz_PhysCar_EllipsoidProbe(&t.car, 4, centres, hits, distances, t.list, nullptr, normals);
    EXPECT_NEAR(distances[0], 0.35f, 1e-5f);
    EXPECT_NEAR(distances[1], 5.72994f, 1e-4f);
    EXPECT_EQ(hits[1], ground);
    EXPECT_EQ(t.car.wheelSurface[1], &far);
    EXPECT_EQ(t.car.wheelSurface[0], bz_PhysCar_GetSurface(0));
    t.car.probeOffset[1] = 0.0f;
    // Only the roof: nothing below any wheel.
    faces.erase(faces.begin(), faces.begin() + 2);
    t.SetFaces(faces);
    bz_PhysCar_EllipsoidProbe(&t.car, 4, centres, hits, distances, t.list, nullptr, normals);
    for (int32_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(distances[i], 1000.0f) << i;
        EXPECT_EQ(hits[i], nullptr) << i;
        EXPECT_EQ(normals[i].y, 1.0f) << i;
    }
}

// Resting at the static compression (mounts 0.2 m above the ground) each wheel carries a
// quarter of the weight, 1250 x 10 / 4 = 3125 N, and the step takes away exactly the fall of
// one step (0.4 m/s): the springs alone hold the car.
TEST(CarEllipsoidStep, RestingCarCarriesAQuarterOfItsWeightPerWheel)
{
    EllipsoidCar t(0.0f);
    t.body.linearVelocity = t.body.localLinearVelocity = V3(0.0f, -0.4f, 0.0f);
    bz_PhysCar_EllipsoidStep(&t.car);
    EXPECT_EQ(t.car.wheelsOnGround, 4u);
    EXPECT_EQ(t.car.wheelsOnGroundCopy, 4u);
    for (int32_t i = 0; i < 4; i++)
    {
        EXPECT_NEAR(t.car.wheelLoad[i], 3125.0f, 0.5f) << i;
        EXPECT_NEAR(t.car.probeDist[i], 0.2f, 1e-5f) << i;
    }
    EXPECT_NEAR(t.body.linearVelocity.y, 0.0f, 1e-4f);
    EXPECT_NEAR(t.body.angularVelocity.x, 0.0f, 1e-5f);
    EXPECT_NEAR(t.body.angularVelocity.z, 0.0f, 1e-5f);
    // Lifted clear of the ground, nothing touches and nothing is carried.
    EllipsoidCar high(-1.0f);
    bz_PhysCar_EllipsoidStep(&high.car);
    EXPECT_EQ(high.car.wheelsOnGround, 0u);
    for (int32_t i = 0; i < 4; i++)
        EXPECT_EQ(high.car.wheelLoad[i], 0.0f);
}

// Sunk to 0.05 m above the ground from rest, the springs give 4 x 3125 x 0.2676 / 0.1176 x 0.04 /
// 1250 = 0.910 m/s; the contacts add what is missing to the push-out speed min(0.15 / 0.04 x
// gain, limit) and never pull. A limit of 0 becomes 1 with a gain of 1.
TEST(CarEllipsoidStep, SunkCarComesOutAtThePushOutSpeed)
{
    struct Case
    {
        float limit, gain, speed;
    } cases[] = {
        {0.0f, 0.0f, 1.0f}, {2.0f, 1.0f, 2.0f}, {2.0f, 0.5f, 1.875f}, {5.0f, 0.1f, 0.910f}};
    for (const Case &k : cases)
    {
        EllipsoidCar t(0.15f);
        t.car.pushOutLimit = k.limit;
        t.car.pushOutGain = k.gain;
        bz_PhysCar_EllipsoidStep(&t.car);
        EXPECT_NEAR(t.body.linearVelocity.y, k.speed, 2e-3f) << k.limit << " " << k.gain;
        if (k.limit == 0.0f)
        {
            EXPECT_EQ(t.car.pushOutLimit, 1.0f);
            EXPECT_EQ(t.car.pushOutGain, 1.0f);
        }
    }
}

// Without its own probe the road takes the rays and reports the unfinished floor velocity; the
// report is kept alive and the rays' distances carry the car.
TEST(CarEllipsoidStep, RayFallbackReportsTheFloorVelocity)
{
    EllipsoidCar t(0.0f, BZ_CAR_ELLIPSOID_PROBE);
    const int32_t keep = bzgNoFatalExit;
    bzgNoFatalExit = 1;
    const uint32_t reports = bz_Error_ReportCount();
    bz_PhysCar_EllipsoidStep(&t.car);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "need to sort out floor vel");
    bzgNoFatalExit = keep;
    for (int32_t i = 0; i < 4; i++)
        EXPECT_NEAR(t.car.wheelLoad[i], 3125.0f, 0.5f) << i;
}

// The car step takes the ellipsoid road when the flag is set: on ground tilted 10 degrees
// across the car the flat option gives every touching wheel the normal (0, 1, 0), where the
// ray road reads the face's tilt; and without its own probe the step makes the road's report.
TEST(CarEllipsoidStep, TheStepTakesTheEllipsoidRoadByTheFlag)
{
    const float roll = 10.0f * 0.017453292f;
    for (uint32_t flags :
         {0u, BZ_CAR_ELLIPSOID_PROBE | BZ_CAR_ELLIPSOID_ONLY | BZ_CAR_ELLIPSOID_FLAT})
    {
        EllipsoidCar t(0.0f, flags);
        std::vector<bzDynFaceHit> faces;
        AddGround(faces, 0.0f, 100.0f, roll);
        t.SetFaces(faces);
        bz_PhysCar_PreStep(&t.car);
        bz_PhysCar_Step(&t.car);
        int32_t touching = 0;
        for (int32_t i = 0; i < 4; i++)
        {
            if (!t.car.hitFace[i] || !(t.car.probeDist[i] < t.car.suspLength[i] + 0.2f))
                continue;
            touching++;
            EXPECT_NEAR(t.car.contactNormal[i].y, flags ? 1.0f : std::cos(roll), 1e-5f)
                << flags << " " << i;
        }
        EXPECT_GE(touching, 2) << flags;
    }
    EllipsoidCar t(0.0f, BZ_CAR_ELLIPSOID_PROBE);
    const int32_t keep = bzgNoFatalExit;
    bzgNoFatalExit = 1;
    const uint32_t reports = bz_Error_ReportCount();
    bz_PhysCar_Step(&t.car);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    bzgNoFatalExit = keep;
}

// The world wrapper reads the world velocity into car space first and writes the result back:
// a car turned a quarter round about y, moving 3 m/s along world x and falling at 0.4 m/s,
// keeps its 3 m/s and stops falling, whatever its stale car-space velocity said.
TEST(CarEllipsoidStep, WorldWrapperWorksFromTheWorldVelocity)
{
    EllipsoidCar t(0.0f);
    t.lump.matrix.row[0] = V3(0.0f, 0.0f, -1.0f);
    t.lump.matrix.row[1] = V3(0.0f, 1.0f, 0.0f);
    t.lump.matrix.row[2] = V3(1.0f, 0.0f, 0.0f);
    t.body.linearVelocity = V3(3.0f, -0.4f, 0.0f);
    t.body.localLinearVelocity = V3(0.0f, 0.0f, 0.0f);
    bz_PhysCar_EllipsoidStepWorld(&t.car);
    EXPECT_NEAR(t.body.linearVelocity.x, 3.0f, 1e-4f);
    EXPECT_NEAR(t.body.linearVelocity.y, 0.0f, 1e-4f);
    EXPECT_NEAR(t.body.linearVelocity.z, 0.0f, 1e-4f);
    EXPECT_NEAR(t.body.localLinearVelocity.z, 3.0f, 1e-4f);
}
} // namespace
