// A fixed-sequence random source for tests that check a routine against a plain version of it
// on random input: every run tests the same cases.
#pragma once

#include "maths/Vector.h"

#include <cmath>
#include <random>

struct TestRandom
{
    explicit TestRandom(unsigned start) : rng(start) {}

    std::mt19937 rng;
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    bool Chance(float p) { return Uniform(0.0f, 1.0f) < p; }
    // A vector with each coordinate in [-r, r).
    bzV3 Vec(float r)
    {
        bzV3 v;
        v.x = Uniform(-r, r);
        v.y = Uniform(-r, r);
        v.z = Uniform(-r, r);
        return v;
    }
    // A rigid placement: the turn of a random unit quaternion and a shift with each coordinate
    // in [-reach, reach).
    bzM34 RigidPlacement(float reach)
    {
        float q[4];
        float l = 0.0f;
        for (float &c : q)
        {
            c = Uniform(-1.0f, 1.0f);
            l += c * c;
        }
        l = std::sqrt(l > 1e-6f ? l : 1.0f);
        const float w = q[0] / l, x = q[1] / l, y = q[2] / l, z = q[3] / l;
        bzM34 m;
        m.row[0] = bzV3{{{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)}}};
        m.row[1] = bzV3{{{2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)}}};
        m.row[2] = bzV3{{{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}}};
        m.row[3] = Vec(reach);
        return m;
    }
};
