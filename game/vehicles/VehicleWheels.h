// The graphical wheels of a motorcade vehicle: the size taken from the wheel models, the spin
// angle kept in 0..360 degrees, and the 10-byte record of the wheels that the action replay's
// session "Vehicle" keeps each frame: the four suspension heights (metres x 63.5), the four
// spin angles (127/360 per degree) and the two front steering angles (127/80 per degree), each
// one signed byte, rounded and held to its range.
#pragma once

#include <cstdint>

constexpr int32_t VEHICLE_WHEEL_RECORD_SIZE = 10;

struct VehicleWheelPose
{
    float height[4]; // suspension travel plus rest height, m: FL, FR, RL, RR
    float spin[4];   // degrees, 0 to 360
    float steer[2];  // front left and right steering, degrees
};

void Vehicle_PackWheels(const VehicleWheelPose &pose, uint8_t out[VEHICLE_WHEEL_RECORD_SIZE]);
void Vehicle_UnpackWheels(const uint8_t in[VEHICLE_WHEEL_RECORD_SIZE], VehicleWheelPose *pose);
// The angle in degrees brought into [0, 360).
float Vehicle_WrapAngle(float degrees);
// The wheel radius (the largest half box height of the four wheels, at least 0.2 m) and width
// (the largest box x extent, at least 0.1 m).
void Vehicle_WheelSize(const float halfHeight[4], const float xExtent[4], float *radius,
                       float *width);
