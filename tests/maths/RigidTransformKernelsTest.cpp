// The relative transforms of rigid placements: the lanes against the plain formulas (bit for
// bit), both against the general inverses of bz_M34_RelativePair (within the stated
// tolerance), and the placements that must be refused.
#include "maths/Matrix.h"
#include "maths/RigidTransform.h"
#include "maths/Vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace
{
// A rotation about a random axis by a random angle, optionally mirrored, and a translation in
// [-t, t].
bzM34 RandomRigid(std::mt19937 &rng, float t, bool mirrored = false)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    bzV3 axis = {u(rng), u(rng), u(rng)};
    if (bz_V3_LengthSq(&axis) < 1e-4f)
        axis = {0.0f, 0.0f, 1.0f};
    bz_V3_Normalise(&axis);
    bzM34 m;
    bz_M34_FromAxisAngle(&m, &axis, 180.0f * u(rng));
    if (mirrored)
        bz_V3_Negate(&m.row[2]);
    m.row[3] = {t * u(rng), t * u(rng), t * u(rng)};
    return m;
}

bzM34 Filled(float value)
{
    bzM34 m;
    for (bzV3 &row : m.row)
        row = {value, value, value};
    return m;
}

bool Same(const bzM34 &a, const bzM34 &b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

float Largest(const bzM34 &m)
{
    float most = 0.0f;
    for (const bzV3 &row : m.row)
        for (float e : row.v)
            most = std::fmax(most, std::fabs(e));
    return most;
}

// Placements of every sort the dispatcher meets: rigid (some mirrored, some far out), rigid but
// for one element moved by a few tolerances, scaled, and with elements that are not finite.
bzM34 AnyPlacement(std::mt19937 &rng)
{
    bzM34 m = RandomRigid(rng, rng() % 8 == 0 ? 1e5f : 10.0f, rng() % 5 == 0);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float &e = m.row[rng() % 4].v[rng() % 3];
    switch (rng() % 10)
    {
    case 0: e += (float(rng() % 200) - 100.0f) * 1e-7f; break; // around the tolerance
    case 1: e *= 1.01f; break;
    case 2: e = rng() % 2 ? inf : -inf; break;
    case 3: e = nan; break;
    case 4: e = 3e38f; break;
    default: break;
    }
    return m;
}

TEST(RigidTransformKernels, LanesEqualThePlainFormulasBitForBit)
{
    std::mt19937 rng(77);
    int rigidPairs = 0, refusedPairs = 0;
    for (int i = 0; i < 20000; i++)
    {
        const bzM34 a = AnyPlacement(rng), b = AnyPlacement(rng);
        bzM34 rel = Filled(7.0f), inv = Filled(7.0f), relPlain = Filled(7.0f),
              invPlain = Filled(7.0f);
        const int32_t lanes = bz_M34_RigidRelativePair(&a, &b, &rel, &inv);
        const int32_t plain = bz_M34_RigidRelativePairPlain(&a, &b, &relPlain, &invPlain);
        ASSERT_EQ(lanes, plain) << "case " << i;
        ASSERT_TRUE(Same(rel, relPlain)) << "case " << i;
        ASSERT_TRUE(Same(inv, invPlain)) << "case " << i;
        (lanes ? rigidPairs : refusedPairs)++;
        if (!lanes)
        {
            EXPECT_TRUE(Same(rel, Filled(7.0f)) && Same(inv, Filled(7.0f))) << "written " << i;
        }

        bzM34 one = Filled(7.0f), onePlain = Filled(7.0f);
        ASSERT_EQ(bz_M34_RigidInverse(&a, &one), bz_M34_RigidInversePlain(&a, &onePlain));
        ASSERT_TRUE(Same(one, onePlain)) << "case " << i;
        EXPECT_EQ(bz_M34_RigidInverse(&a, &one), bz_M34_IsRigid(&a));
    }
    // Both answers must be well represented for the comparison to mean something.
    EXPECT_GT(rigidPairs, 5000);
    EXPECT_GT(refusedPairs, 5000);
}

// Against the general inverses: rotation elements within 1e-5, translations within 1e-5 of the
// placements' largest element (the general inverse's own rounding is of that size).
TEST(RigidTransformKernels, RigidPairsAgreeWithTheGeneralInverses)
{
    std::mt19937 rng(78);
    for (int i = 0; i < 5000; i++)
    {
        const bzM34 a = RandomRigid(rng, 20.0f, i % 3 == 0), b = RandomRigid(rng, 20.0f);
        ASSERT_TRUE(bz_M34_IsRigid(&a) && bz_M34_IsRigid(&b)) << "case " << i;
        bzM34 rel, inv, relGeneral, invGeneral;
        ASSERT_EQ(bz_M34_RigidRelativePair(&a, &b, &rel, &inv), 1) << "case " << i;
        bz_M34_RelativePair(&a, &b, &relGeneral, &invGeneral);
        const float scale = std::fmax(1.0f, std::fmax(Largest(a), Largest(b)));
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 3; c++)
            {
                const float tolerance = r < 3 ? 1e-5f : 1e-5f * scale;
                EXPECT_NEAR(rel.row[r].v[c], relGeneral.row[r].v[c], tolerance) << i;
                EXPECT_NEAR(inv.row[r].v[c], invGeneral.row[r].v[c], tolerance) << i;
            }
        bzM34 one, oneGeneral;
        ASSERT_EQ(bz_M34_RigidInverse(&a, &one), 1);
        bz_M34_Invert(&a, &oneGeneral);
        for (int r = 0; r < 4; r++)
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(one.row[r].v[c], oneGeneral.row[r].v[c], r < 3 ? 1e-5f : 1e-5f * scale);
    }
}

TEST(RigidTransformKernels, WhatIsNotRigidOrNotFiniteIsRefused)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    bzM34 identity;
    bz_M34_SetIdentity(&identity);
    struct Case
    {
        const char *name;
        int row, column;
        float value;
        int32_t rigid;
    };
    // Row 0 scaled by s has |row|^2 - 1 close to 2 (s - 1): 1e-6 of scale is inside the
    // tolerance (4e-6), 3e-6 outside; a shear of 3e-6 inside, 5e-6 outside.
    const Case cases[] = {
        {"identity", 0, 0, 1.0f, 1},
        {"scaled by 1 + 1e-6", 0, 0, 1.000001f, 1},
        {"scaled by 1 + 3e-6", 0, 0, 1.000003f, 0},
        {"scaled by 2", 1, 1, 2.0f, 0},
        {"mirrored", 2, 2, -1.0f, 1},
        {"shear 3e-6", 0, 1, 3e-6f, 1},
        {"shear 5e-6", 0, 1, 5e-6f, 0},
        {"infinite rotation", 1, 2, inf, 0},
        {"NaN rotation", 2, 0, nan, 0},
        {"flat", 2, 2, 0.0f, 0},
    };
    for (const Case &c : cases)
    {
        bzM34 m = identity;
        m.row[c.row].v[c.column] = c.value;
        EXPECT_EQ(bz_M34_IsRigid(&m), c.rigid) << c.name;
        bzM34 out = Filled(7.0f);
        EXPECT_EQ(bz_M34_RigidInverse(&m, &out), c.rigid) << c.name;
        EXPECT_EQ(bz_M34_RigidRelativePair(&m, &identity, &out, &out), c.rigid) << c.name;
        EXPECT_EQ(bz_M34_RigidRelativePair(&identity, &m, &out, nullptr), c.rigid) << c.name;
    }
    // Translations are not looked at by the rigidity test, but results that are not finite
    // are refused (the general path then reports them).
    for (float t : {inf, -inf, nan, 3e38f, 1000.0f})
    {
        bzM34 far = identity, back = identity;
        far.row[3].x = t;
        back.row[3].x = -3e38f;
        EXPECT_EQ(bz_M34_IsRigid(&far), 1);
        bzM34 rel = Filled(7.0f);
        const int32_t expected = std::isfinite(t) && t < 1e38f ? 1 : 0;
        EXPECT_EQ(bz_M34_RigidRelativePair(&back, &far, &rel, nullptr), expected) << t;
        EXPECT_EQ(bz_M34_RigidRelativePair(&identity, &far, &rel, nullptr), std::isfinite(t)) << t;
    }
}

TEST(RigidTransformKernels, FinitenessOfEveryElement)
{
    bzM34 m;
    bz_M34_SetIdentity(&m);
    EXPECT_EQ(bz_M34_IsFinite(&m), 1);
    for (int k = 0; k < 12; k++)
        for (float bad :
             {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
              std::numeric_limits<float>::quiet_NaN()})
        {
            bzM34 n = m;
            n.row[k / 3].v[k % 3] = bad;
            EXPECT_EQ(bz_M34_IsFinite(&n), 0) << "element " << k;
        }
    m.row[3] = {3.4e38f, -3.4e38f, 1e-45f};
    EXPECT_EQ(bz_M34_IsFinite(&m), 1);
}
} // namespace
