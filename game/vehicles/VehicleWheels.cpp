/*
 * Converts wheel poses to and from the 10-byte replay record with matched scales, and supplies the
 * angle wrap and wheel size that the frame update uses.
 */
#include "game/vehicles/VehicleWheels.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kHeightScale = 63.5f;
constexpr float kSpinScale = 0.35277778f; // 127 / 360
constexpr float kSteerScale = 1.5875f;    // 127 / 80
constexpr float kHeightBack = 0.015748031f;
// Each back scale is the reciprocal of its pack scale: a height of 0.5 m packs to round(31.75) =
// 32 and reads back as 0.504 m.
constexpr float kSpinBack = 2.8346457f;
constexpr float kSteerBack = 0.62992126f;

uint8_t Pack(float value, float scale)
{
    const float r = std::round(value * scale);
    // Values beyond a signed byte saturate at -128 or 127, and NaN or infinity packs as 0.
    const float held = std::isfinite(r) ? std::clamp(r, -128.0f, 127.0f) : 0.0f;
    return static_cast<uint8_t>(static_cast<int8_t>(held));
}

float Unpack(uint8_t byte, float scale)
{
    return static_cast<float>(static_cast<int8_t>(byte)) * scale;
}
} // namespace

void Vehicle_PackWheels(const VehicleWheelPose &pose, uint8_t out[VEHICLE_WHEEL_RECORD_SIZE])
{
    for (int32_t i = 0; i < 4; ++i)
    {
        out[i] = Pack(pose.height[i], kHeightScale);
        out[4 + i] = Pack(pose.spin[i], kSpinScale);
    }
    out[8] = Pack(pose.steer[0], kSteerScale);
    out[9] = Pack(pose.steer[1], kSteerScale);
}

void Vehicle_UnpackWheels(const uint8_t in[VEHICLE_WHEEL_RECORD_SIZE], VehicleWheelPose *pose)
{
    for (int32_t i = 0; i < 4; ++i)
    {
        pose->height[i] = Unpack(in[i], kHeightBack);
        pose->spin[i] = Unpack(in[4 + i], kSpinBack);
    }
    pose->steer[0] = Unpack(in[8], kSteerBack);
    pose->steer[1] = Unpack(in[9], kSteerBack);
}

float Vehicle_WrapAngle(float degrees)
{
    if (!std::isfinite(degrees))
        return 0.0f;
    float a = std::fmod(degrees, 360.0f);
    if (a < 0.0f)
        a += 360.0f;
    // A tiny negative angle can round to exactly 360 after adding 360, so it is folded to 0.
    return a >= 360.0f ? 0.0f : a;
}

void Vehicle_WheelSize(const float halfHeight[4], const float xExtent[4], float *radius,
                       float *width)
{
    // The floors keep the size positive when every entry is 0.
    float r = 0.2f, w = 0.1f;
    for (int32_t i = 0; i < 4; ++i)
    {
        r = std::max(r, halfHeight[i]);
        w = std::max(w, xExtent[i]);
    }
    *radius = r;
    *width = w;
}
