/*
 * Draws random directions and rotations from the core generator. A unit vector is built from a
 * random azimuth and a random height, a vector in a cone is tilted from a given direction toward a
 * random perpendicular, and a random rotation combines a random unit axis with a random angle.
 */
#include "maths/RandomVector.h"

#include "core/Random.h"
#include "maths/Matrix.h"

#include <cmath>

namespace
{
constexpr float kEpsilon = 1.1920929e-7f;
constexpr float kDegrees = 0.017453292f;

void Set(bzV3 *v, float x, float y, float z)
{
    v->x = x;
    v->y = y;
    v->z = z;
}
} // namespace

void bz_RandomUnitVector(bzV3 *out)
{
    float azimuth = bz_RandomUnit() * 360.0f * kDegrees;
    // With z = 1 - 2u and r = sqrt(1 - z^2), the vector (r cos, r sin, z) has length 1; for
    // example, u = 0.5 gives z = 0 and r = 1, a point on the equator.
    float z = 1.0f - 2.0f * bz_RandomUnit();
    float r = std::sqrt(1.0f - z * z);
    // The three draws are taken even when out is null.
    if (out)
        Set(out, std::cos(azimuth) * r, std::sin(azimuth) * r, z);
}

void bz_RandomVectorInCone(const bzV3 *direction, bzV3 *out, float a, float b)
{
    // The generator is started here, before the checks below can return without a draw, as
    // every drawing operation starts it: whether a call starts it must not hang on its input.
    bz_RandomSeedIfNeeded();
    if (!direction || !out)
        return;
    const float d[3] = {direction->x, direction->y, direction->z};
    float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // The negated test also rejects a NaN length, leaving out unwritten.
    if (!(length >= kEpsilon))
        return;
    float theta = bz_RandomFloat(a * 0.5f, b * 0.5f) * kDegrees;
    float s = std::sin(theta);
    float c = std::cos(theta);
    float wx = 2.0f * bz_RandomUnitNonZero() - 1.0f;
    float wy = 2.0f * bz_RandomUnitNonZero() - 1.0f;
    float wz = 2.0f * bz_RandomUnitNonZero() - 1.0f;
    // p . d works out to 0 for any w, so p is perpendicular to the direction.
    float p[3] = {wx * d[1] - wy * d[2], wz * d[2] - wx * d[0], wy * d[0] - wz * d[1]};
    float q = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]) / length;
    if (!(q >= kEpsilon))
        return;
    // Since p/q has the length of d and is perpendicular to it, out keeps |d| and lies at angle
    // theta from d; for example, theta = 0 returns d itself.
    Set(out, c * d[0] + s * p[0] / q, c * d[1] + s * p[1] / q, c * d[2] + s * p[2] / q);
}

void bz_M34_RandomRotation(bzM34 *m)
{
    bzV3 axis;
    bz_RandomUnitVector(&axis);
    const float deg = bz_RandomUnit() * 360.0f;
    bz_M34_FromAxisAngle(m, &axis, deg);
}
