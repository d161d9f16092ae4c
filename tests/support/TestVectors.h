// A vector written as three numbers, for the tests' points and directions, and the plain
// formulas the tests check the engine's vectors against (written out, not the engine's own).
// The formulas stand in a namespace of their own, since engine headers have inline helpers of
// the same names: a test takes those it uses with using-declarations (using testvec::Dot;).
#pragma once

#include "maths/Types.h"

#include <cmath>

inline bzV3 V(float x, float y, float z)
{
    return bzV3{{{x, y, z}}};
}

namespace testvec
{
inline bzV3 Add(const bzV3 &a, const bzV3 &b)
{
    return V(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline bzV3 Sub(const bzV3 &a, const bzV3 &b)
{
    return V(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline bzV3 Scale(const bzV3 &a, float s)
{
    return V(a.x * s, a.y * s, a.z * s);
}
inline float Dot(const bzV3 &a, const bzV3 &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline bzV3 Cross(const bzV3 &a, const bzV3 &b)
{
    return V(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const bzV3 &a)
{
    return std::sqrt(Dot(a, a));
}
} // namespace testvec
