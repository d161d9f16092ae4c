// The laws by which the motorcade's vehicles drive: the speed asked of a vehicle that keeps its
// distance behind a leader, the limits on it, the corner speed, the steering curvature towards
// a look-ahead point (the circle through the point tangent to the car's heading), the
// accelerator that holds a commanded speed, the obstacle test ahead, and the three ways of
// setting a car's inputs. Speeds are metres per second, distances metres, curvatures 1/m.
// Nothing here allocates; every operation is safe per dynamics step.
#pragma once

#include "maths/Types.h"

#include <cstdint>

// Miles an hour in metres a second: the scripts and the vehicle files give speeds in miles an
// hour.
constexpr float VEHICLE_MPH_TO_MS = 0.44704f;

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
// A point behind gives the full limit towards its side; the reference point itself gives 0.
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
// (closing speed over the gap beyond the front of the own model box above 1). The positions are
// the cars' body origins, from which the front extent is measured.
int32_t Drive_IsObstacle(bzV3 position, bzV3 forward, float speed, float frontExtent,
                         bzV3 otherPosition, bzV3 otherVelocity);

// The car's inputs: a > 0 the accelerator (at most 1), a < 0 the brake (at most 1); steering in
// [-1, 1] towards +x of the car's curvature; the handbrake as given.
void Scripting_SetCarControls(bzDynVehicle *car, float a, float steering, float handbrake);
// Brakes a car moving at forwardSpeed along its axis to a halt, its steering inputs 0.
void Scripting_BrakeToHalt(bzDynVehicle *car, float forwardSpeed);
// Accelerator, brake and handbrake 0.
void Scripting_CoastVehicle(bzDynVehicle *car);

// Following a path. A cursor is the link a vehicle drives along, from node to node (-1 until
// found). All of it walks at most the path's node count of links, so closed loops end.
struct ScriptPath;
struct DriveCursor
{
    int32_t from;
    int32_t to;
};
// The link nearest to the position (distance to its segment), ordered along forward; 0 when
// the path has no link.
int32_t Drive_NearestLink(const ScriptPath *path, bzV3 position, bzV3 forward, DriveCursor *cursor);
// The node to go to after reaching to from from: among to's other neighbours, those ahead
// (the two directions' dot product above 0), the most aligned of the first five; -1 for none.
int32_t Scripting_NextPathNode(const ScriptPath *path, int32_t from, int32_t to);
// The point distance metres ahead along the path from the position's projection on the
// cursor's link (found first when the cursor has none). The cursor moves on while the
// position has passed the end of its link.
bzV3 Drive_LookAhead(const ScriptPath *path, DriveCursor *cursor, bzV3 position, bzV3 forward,
                     float distance);

// One vehicle's steering state and what it reads of its car this step. Nothing in the driving
// starts the reverse timer and nothing reads the slow timer: the driving has no rule for when a
// car should back out of a dead end, so none is made up; a running reverse timer is honoured
// (3 s of reverse with the stored steering), the slow timer is kept, and both are cleared when
// the vehicle is put back at its start.
struct DriveState
{
    float reverseTimer; // running while it backs out of a dead end
    float reverseSteering;
    float slowTimer; // time spent below 1 m/s while asked for more
};
struct DriveCar
{
    bzV3 position; // the steering reference point, world
    bzV3 origin;   // the body's origin, world: where the car is for gaps and obstacles
    bzV3 right;    // the car's x axis, world
    bzV3 forward;  // the car's z axis, world
    float speed;   // the body's speed
    float forwardSpeed;
    float wheelSpeed;  // the driven wheels' mean rate times their radius
    float steerLimit;  // the largest curvature
    float grip;        // the cornering value
    float turnRate;    // the body's turning rate, rad/s
    int32_t slowNode;  // the current node is slow (0x02)
    bzV3 velocity;     // the body's, world
    float frontExtent; // the front of the model box (its largest z)
    float engine;      // the engine's revolutions, rpm
};
struct DriveControls
{
    float accelerator; // below 0: the brake (or reverse while backing out)
    float steering;    // -1 to 1
    float handbrake;
};
// A bike's controls from those of the path: the accelerator held to 0.1 while the driven wheels
// run more than 2.0 m/s faster than the body, more than 0.1 is asked and the engine turns faster
// than 3000 rpm (the rear wheel would spin away); the steering 1.1 times harder, within [-1, 1].
DriveControls Drive_BikeControls(DriveControls controls, const DriveCar &car);
// Steering along the path at the commanded speed for one step of dt seconds.
DriveControls Scripting_SteerAlongPath(const ScriptPath *path, DriveCursor *cursor,
                                       DriveState *state, const DriveCar &car, float commanded,
                                       float dt);
