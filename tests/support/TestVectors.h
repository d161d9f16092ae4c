// A vector written as three numbers, for the tests' points and directions.
#pragma once

#include "maths/Types.h"

inline bzV3 V(float x, float y, float z)
{
    return bzV3{{{x, y, z}}};
}
