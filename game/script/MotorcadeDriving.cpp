/*
 * The motorcade's driving laws: pure speed functions (following gap, limits, cornering, measured
 * speed, throttle), a steering curvature towards a point, an obstacle test, and writers that put
 * inputs onto a vehicle. Path following walks the ScriptPath's node adjacency. Drive_NearestLink
 * picks a starting link and Scripting_NextPathNode chooses each successor. Drive_LookAhead moves
 * the cursor on and walks ahead, and Scripting_SteerAlongPath joins these with the speed laws once
 * per step. The only state carried between calls is the caller's DriveCursor and DriveState.
 */
#include "game/script/MotorcadeDriving.h"

#include "game/script/ScriptPaths.h"
#include "physics/Physics.h"

#include <algorithm>
#include <cmath>

// Continuous in the gap error e: at gap 12, distance 10 and leader 5 the speed is sqrt(0.8*2 + 25)
// ≈ 5.16. At e = 0 it is the leader's speed, at e = -0.75 half of it, and from 1.5 short onwards
// 0.
float Drive_FollowSpeed(float gap, float distance, float leaderSpeed)
{
    // A stopped or crawling leader with the follower already inside its distance asks for a full
    // stop, whatever the error formula would give.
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
    // A maxSpeed of exactly 0 means no cap, so only target limits the speed.
    return maxSpeed != 0.0f ? std::min(speed, maxSpeed) : speed;
}

float Drive_CornerSpeed(float speed, float curvature, float grip)
{
    // Near-straight curvature leaves the speed alone and keeps the division below away from zero.
    if (std::fabs(curvature) <= 0.0001f)
        return speed;
    // Example: grip 1, curvature 0.1 gives 0.8*sqrt(100) = 8 m/s.
    return std::min(speed, 0.8f * std::sqrt(10.0f * grip / std::fabs(curvature)));
}

float Drive_SteerCurvature(float x, float z, float limit, float forwardSpeed)
{
    // A point on the reference point itself shows no way to go (the look-ahead of a path with
    // no link gives the car's own position): no steering, not the full lock to one side that a
    // point behind would give.
    if (x == 0.0f && z == 0.0f)
        return 0.0f;
    // A point level with or behind the reference point gets the full limit towards its side; x = 0
    // with z < 0 counts as +limit.
    if (z <= 0.0f)
        return x < 0.0f ? -limit : limit;
    // Curvature of the circle through (x, z) tangent to the heading is 2x/(x²+z²); x = 2, z = 10
    // gives 4/104 ≈ 0.038, with the sign of x.
    const float k = std::copysign(2.0f * std::fabs(x) / (x * x + z * z), x);
    const float clamped = std::clamp(k, -limit, limit);
    return forwardSpeed < -1.0f ? -clamped : clamped;
}

float Drive_MeasuredSpeed(float bodySpeed, float wheelSpeed, float commanded)
{
    // Wheel speed is trusted only while the body moves above 1 m/s, and it is capped at commanded
    // + 1: body 5, wheel 9, commanded 6 gives 7.
    if (bodySpeed > 1.0f && wheelSpeed > bodySpeed && wheelSpeed > 2.0f)
        return std::min(wheelSpeed, commanded + 1.0f);
    return bodySpeed;
}

DriveThrottle Drive_Throttle(float measured, float commanded)
{
    // Asking for almost nothing releases the accelerator and holds the handbrake.
    if (commanded < 0.5f)
        return {0.0f, 1.0f};
    if (measured <= commanded - 3.0f)
        return {1.0f, 0.0f};
    // Linear between commanded - 3 and above it: 1 at c-3, 0.3 at c, -0.4 at c+3, reaching the
    // -0.5 floor at about c+3.43.
    const float a = 1.0f - 0.7f * (std::fabs(measured) - (commanded - 3.0f)) / 3.0f;
    return {std::max(a, -0.5f), 0.0f};
}

int32_t Drive_IsObstacle(bzV3 position, bzV3 forward, float speed, float frontExtent,
                         bzV3 otherPosition, bzV3 otherVelocity)
{
    // The ranges are squared distances, 30 m and 60 m. Zero distance is rejected so d can divide
    // below.
    const float range = speed <= DRIVE_FAST ? 900.0f : 3600.0f;
    const float dx = otherPosition.x - position.x;
    const float dz = otherPosition.z - position.z;
    const float d2 = dx * dx + dz * dz;
    if (d2 >= range || d2 <= 0.0f)
        return 0;
    const float d = std::sqrt(d2);
    const float fl = std::sqrt(forward.x * forward.x + forward.z * forward.z);
    // A heading with no x-z component can face nothing.
    if (fl <= 0.0f)
        return 0;
    const float fx = forward.x / fl, fz = forward.z / fl;
    // 0.9396926 is the cosine of 20 degrees; the bearing must lie strictly inside that cone.
    if ((dx * fx + dz * fz) / d <= 0.9396926f)
        return 0;
    const float closing = speed - (otherVelocity.x * fx + otherVelocity.z * fz);
    const float room = d - frontExtent;
    // A car already within the own front extent leaves no room to divide by: the quotient would
    // call it clear while the gap closes (and an obstacle only while it opens), so a car there
    // is an obstacle whenever the gap closes at all.
    if (room <= 0.0f)
        return closing > 0.0f ? 1 : 0;
    // Example: own speed 10, other moving 4 along the heading, front extent 2. At d 10 the ratio
    // is 6/8 = 0.75, so clear; at d 7 it is 6/5 = 1.2, so an obstacle.
    return closing / room > 1.0f ? 1 : 0;
}

DriveControls Drive_BikeControls(DriveControls controls, const DriveCar &car)
{
    constexpr float kSpinMargin = 2.0f, kHeldAccelerator = 0.1f, kHighRevs = 3000.0f;
    constexpr float kSteerHarder = 1.1f;
    if (car.wheelSpeed - car.speed > kSpinMargin && controls.accelerator > kHeldAccelerator &&
        car.engine > kHighRevs)
        controls.accelerator = kHeldAccelerator;
    // Scaling then clamping: 0.5 becomes 0.55, while 0.95 saturates at 1.
    controls.steering = std::clamp(controls.steering * kSteerHarder, -1.0f, 1.0f);
    return controls;
}

void Scripting_SetCarControls(bzDynVehicle *car, float a, float steering, float handbrake)
{
    // a splits into throttle and brake, each capped at 1: 0.4 gives throttle 0.4, and -1.5 gives
    // brake 1. All steering goes to steerRight and steerLeft is zeroed, so its sign carries the
    // side.
    car->throttle = a > 0.0f ? std::min(a, 1.0f) : 0.0f;
    car->brake = a < 0.0f ? std::min(-a, 1.0f) : 0.0f;
    car->steerRight = steering;
    car->steerLeft = 0.0f;
    car->handbrake = handbrake;
}

void Scripting_BrakeToHalt(bzDynVehicle *car, float forwardSpeed)
{
    // Faster than the halt speed forward brakes, faster in reverse drives forward, and in between
    // only the handbrake is applied.
    car->throttle = forwardSpeed < -DRIVE_HALT_SPEED ? 1.0f : 0.0f;
    car->brake = forwardSpeed > DRIVE_HALT_SPEED ? 1.0f : 0.0f;
    car->handbrake = car->throttle == 0.0f && car->brake == 0.0f ? 1.0f : 0.0f;
    // A halting car runs straight: no lock left over from the steering before it.
    car->steerLeft = 0.0f;
    car->steerRight = 0.0f;
}

// Steering inputs are left as they were.
void Scripting_CoastVehicle(bzDynVehicle *car)
{
    car->throttle = 0.0f;
    car->brake = 0.0f;
    car->handbrake = 0.0f;
}

namespace
{
bzV3 Minus(bzV3 a, bzV3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

float Dot(bzV3 a, bzV3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bzV3 Along(bzV3 a, bzV3 d, float t)
{
    return {a.x + d.x * t, a.y + d.y * t, a.z + d.z * t};
}

bool Valid(const ScriptPath *path, const DriveCursor &c)
{
    return c.from >= 0 && c.to >= 0 && c.from < path->nodeCount && c.to < path->nodeCount;
}

// The fraction of the segment a-b at which p projects, clamped to [0, 1].
float Projection(bzV3 a, bzV3 b, bzV3 p)
{
    const bzV3 d = Minus(b, a);
    const float length2 = Dot(d, d);
    // A degenerate segment projects every point onto its end (fraction 1).
    return length2 > 0.0f ? std::clamp(Dot(Minus(p, a), d) / length2, 0.0f, 1.0f) : 1.0f;
}
} // namespace

int32_t Drive_NearestLink(const ScriptPath *path, bzV3 position, bzV3 forward, DriveCursor *cursor)
{
    float best = 0.0f;
    int32_t found = 0;
    for (int32_t a = 0; a < path->nodeCount; ++a)
    {
        const ScriptPathNode &node = path->nodes[a];
        for (int32_t i = 0; i < node.neighbourCount; ++i)
        {
            const int32_t b = path->adjacency[node.firstAdjacency + i];
            // Skipping b <= a visits each undirected link once and ignores self-links. A tie in
            // distance keeps the earlier link, and a link square to forward runs a→b. With no link
            // found the cursor is left untouched.
            if (b <= a)
                continue; // each link once, from its lower end
            const bzV3 pa = node.position, pb = path->nodes[b].position;
            const bzV3 q = Along(pa, Minus(pb, pa), Projection(pa, pb, position));
            const bzV3 off = Minus(position, q);
            const float d2 = Dot(off, off);
            if (!found || d2 < best)
            {
                best = d2;
                found = 1;
                const bool ahead = Dot(Minus(pb, pa), forward) >= 0.0f;
                *cursor = ahead ? DriveCursor{a, b} : DriveCursor{b, a};
            }
        }
    }
    return found;
}

int32_t Scripting_NextPathNode(const ScriptPath *path, int32_t from, int32_t to)
{
    // Out-of-range ends give -1, the same as a dead end.
    if (to < 0 || to >= path->nodeCount || from < 0 || from >= path->nodeCount)
        return -1;
    const ScriptPathNode &node = path->nodes[to];
    const bzV3 in = Minus(node.position, path->nodes[from].position);
    const float inLength = std::sqrt(Dot(in, in));
    int32_t best = -1;
    float bestAlign = 0.0f;
    int32_t kept = 0;
    for (int32_t i = 0; i < node.neighbourCount && kept < 5; ++i)
    {
        const int32_t n = path->adjacency[node.firstAdjacency + i];
        if (n == from || n == to)
            continue;
        const bzV3 out = Minus(path->nodes[n].position, node.position);
        const float outLength = std::sqrt(Dot(out, out));
        const float dot = Dot(in, out);
        // Neighbours at 90 degrees or more from the incoming direction are never taken. Only those
        // ahead count towards the five scanned; the first of them is always accepted, and ties
        // keep the earlier one.
        if (dot <= 0.0f)
            continue;
        ++kept;
        const float align =
            inLength > 0.0f && outLength > 0.0f ? dot / (inLength * outLength) : 0.0f;
        if (best < 0 || align > bestAlign)
        {
            best = n;
            bestAlign = align;
        }
    }
    return best;
}

bzV3 Drive_LookAhead(const ScriptPath *path, DriveCursor *cursor, bzV3 position, bzV3 forward,
                     float distance)
{
    // With no link at all the position itself is returned, which Drive_SteerCurvature turns into
    // zero steering.
    if (!Valid(path, *cursor) && !Drive_NearestLink(path, position, forward, cursor))
        return position;
    // The vehicle's own link moves on while it has passed its end.
    for (int32_t steps = 0; steps < path->nodeCount; ++steps)
    {
        const bzV3 a = path->nodes[cursor->from].position, b = path->nodes[cursor->to].position;
        // The projection is clamped to [0, 1], so a value of 1 means at or past the to node.
        if (Projection(a, b, position) < 1.0f)
            break;
        const int32_t next = Scripting_NextPathNode(path, cursor->from, cursor->to);
        if (next < 0)
            break;
        *cursor = {cursor->to, next};
    }
    // The walk uses a copy, so only the loop above moves the caller's cursor.
    DriveCursor walk = *cursor;
    bzV3 a = path->nodes[walk.from].position, b = path->nodes[walk.to].position;
    bzV3 point = Along(a, Minus(b, a), Projection(a, b, position));
    float remaining = distance;
    for (int32_t steps = 0; steps <= path->nodeCount; ++steps)
    {
        const bzV3 rest = Minus(b, point);
        const float left = std::sqrt(Dot(rest, rest));
        // Example: 10 m wanted, 4 m left on this link and a next link of 8 m gives a point 6/8 of
        // the way along it. A dead end returns its last node.
        if (remaining <= left)
            return left > 0.0f ? Along(point, rest, remaining / left) : point;
        remaining -= left;
        point = b;
        const int32_t next = Scripting_NextPathNode(path, walk.from, walk.to);
        if (next < 0)
            return point;
        walk = {walk.to, next};
        a = b;
        b = path->nodes[next].position;
    }
    return point;
}

DriveControls Scripting_SteerAlongPath(const ScriptPath *path, DriveCursor *cursor,
                                       DriveState *state, const DriveCar &car, float commanded,
                                       float dt)
{
    DriveControls out{0.0f, 0.0f, 0.0f};
    // While the timer runs the car reverses with the stored steering. The step that passes
    // DRIVE_REVERSE_TIME clears the timer and returns zero controls.
    if (state->reverseTimer != 0.0f)
    {
        state->reverseTimer += dt;
        if (state->reverseTimer <= DRIVE_REVERSE_TIME)
        {
            out.accelerator = -1.0f;
            out.steering = state->reverseSteering;
        }
        else
            state->reverseTimer = 0.0f;
        return out;
    }
    state->slowTimer = car.speed < 1.0f && commanded > 1.0f ? state->slowTimer + dt : 0.0f;

    // At 20 m/s the car looks 18 m ahead.
    const float look = car.speed * 0.4f + 10.0f;
    const bzV3 point = Drive_LookAhead(path, cursor, car.position, car.forward, look);
    const bzV3 local = Minus(point, car.position);
    const float x = Dot(local, car.right), z = Dot(local, car.forward);
    const float length = std::sqrt(x * x + z * z);
    const float limit = car.steerLimit > 0.0f ? car.steerLimit : 1.0f;
    // The path is followed unless the point lies more than 120 degrees off the heading (cosine
    // below -0.5).
    if (length <= 0.0f || z / length >= -0.5f)
    {
        const float k = Drive_SteerCurvature(x, z, limit, car.forwardSpeed);
        out.steering = k / limit;
        // Steering by the path clears no value of an auxiliary dynamics record: our car
        // dynamics keep none (the bike's riding values of that record are not kept either).

        DriveCursor further = *cursor;
        // The further point is found on a copy so the cursor stays where the first look-ahead left
        // it. The sharper of the two curvatures sets the corner speed.
        const bzV3 point2 = Drive_LookAhead(path, &further, car.position, car.forward, 2.0f * look);
        const bzV3 local2 = Minus(point2, car.position);
        const float k2 = Drive_SteerCurvature(Dot(local2, car.right), Dot(local2, car.forward),
                                              limit, car.forwardSpeed);
        float s = Drive_CornerSpeed(commanded, std::fabs(k2) > std::fabs(k) ? k2 : k, car.grip);
        if (car.slowNode)
            s *= DRIVE_SLOW_FACTOR;
        const DriveThrottle t =
            Drive_Throttle(Drive_MeasuredSpeed(car.speed, car.wheelSpeed, s), s);
        out.accelerator = t.accelerator;
        out.handbrake = t.handbrake;
        return out;
    }
    // A point far behind gives full lock towards it. The accelerator is -1 unless the turning rate
    // is already 3 rad/s. While still rolling forward the accelerator is -1 and the lock is
    // flipped.
    out.steering = x < 0.0f ? -1.0f : 1.0f;
    out.accelerator = car.turnRate < 3.0f ? -1.0f : 0.0f;
    if (car.forwardSpeed > 0.0f)
    {
        out.accelerator = -1.0f;
        out.steering = -out.steering;
    }
    return out;
}
