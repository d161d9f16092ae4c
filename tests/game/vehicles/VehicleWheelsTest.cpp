// The wheels' replay record (the packings and what plays back), spin angles kept in 0..360,
// and the wheel size with its least values.
#include "game/vehicles/VehicleWheels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
TEST(VehicleWheelsTest, RecordPacksAndPlaysBack)
{
    VehicleWheelPose pose{
        {0.5f, 0.0f, 3.0f, -0.25f}, {0.0f, 90.0f, 359.0f, 180.0f}, {-30.0f, 80.0f}};
    uint8_t bytes[VEHICLE_WHEEL_RECORD_SIZE] = {};
    Vehicle_PackWheels(pose, bytes);
    // 0.5 m x 63.5 = 31.75 -> 32; 3 m is held at 127; -0.25 m -> -16.
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 127);
    EXPECT_EQ(static_cast<int8_t>(bytes[3]), -16);
    // 90 degrees x 127 / 360 = 31.75 -> 32; 359 -> 126.65 -> 127; 180 -> 63.5 -> 64.
    EXPECT_EQ(bytes[5], 32);
    EXPECT_EQ(bytes[6], 127);
    EXPECT_EQ(bytes[7], 64);
    // -30 degrees x 127 / 80 = -47.625 -> -48; 80 -> 127.
    EXPECT_EQ(static_cast<int8_t>(bytes[8]), -48);
    EXPECT_EQ(bytes[9], 127);

    VehicleWheelPose back{};
    Vehicle_UnpackWheels(bytes, &back);
    EXPECT_NEAR(back.height[0], 0.5039f, 1e-4f);
    // Unpacking divides by the same 63.5, so the 3 m height held at 127 comes back as 127 / 63.5 =
    // 2 m, not 3.
    EXPECT_NEAR(back.height[2], 2.0f, 1e-4f);
    EXPECT_NEAR(back.spin[1], 90.7087f, 1e-3f);
    // The 359 degrees stored as 127 plays back as 127 x 360 / 127 = 360, the top of the range,
    // rather than near 359.
    EXPECT_NEAR(back.spin[2], 360.0f, 1e-3f);
    // -48 x 80 / 127 = -30.236, the rounding error of the steer packing.
    EXPECT_NEAR(back.steer[0], -30.2362f, 1e-3f);
    EXPECT_NEAR(back.steer[1], 80.0f, 1e-3f);

    // Values that are no numbers pack as 0.
    pose.height[0] = std::numeric_limits<float>::quiet_NaN();
    Vehicle_PackWheels(pose, bytes);
    EXPECT_EQ(bytes[0], 0);
}

TEST(VehicleWheelsTest, AnglesWrapAndWheelSizes)
{
    struct Case
    {
        // -720.5 plus 3 x 360 gives 359.5, so several full turns are removed, not just one.
        float in, out;
    } cases[] = {{0, 0}, {370, 10}, {-10, 350}, {720, 0}, {359.5f, 359.5f}, {-720.5f, 359.5f}};
    for (const Case &c : cases)
        EXPECT_NEAR(Vehicle_WrapAngle(c.in), c.out, 1e-3f) << c.in;
    EXPECT_EQ(Vehicle_WrapAngle(std::numeric_limits<float>::infinity()), 0.0f);

    float radius = 0.0f, width = 0.0f;
    const float small[4] = {0.1f, 0.15f, 0.1f, 0.05f}, thin[4] = {0.02f, 0.05f, 0.0f, 0.0f};
    // The largest entries, 0.15 and 0.05, lie below the least values, so radius and width come out
    // as 0.2 and 0.1.
    Vehicle_WheelSize(small, thin, &radius, &width);
    EXPECT_FLOAT_EQ(radius, 0.2f);
    EXPECT_FLOAT_EQ(width, 0.1f);
    const float big[4] = {0.3f, 0.35f, 0.33f, 0.31f}, wide[4] = {0.2f, 0.25f, 0.22f, 0.0f};
    // Here the largest entries, 0.35 and 0.25, lie above the least values and pass through
    // unchanged.
    Vehicle_WheelSize(big, wide, &radius, &width);
    EXPECT_FLOAT_EQ(radius, 0.35f);
    EXPECT_FLOAT_EQ(width, 0.25f);
}
} // namespace
