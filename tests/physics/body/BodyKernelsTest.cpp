// The body rotation's lane kernel against its plain formula: random turns and matrices, now and
// then an element huge, infinite or not a number. The turned matrices equal bit for bit (any two
// not-a-number values count as equal).
#include "physics/body/BodyKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(BodyKernels, TurnedMatrixEqualsThePlainFormula)
{
    TestRandom rnd(20261221);
    const float odd[] = {3e38f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};
    for (int n = 0; n < 20000; n++)
    {
        double r[3][3], t[3];
        for (auto &row : r)
            for (double &x : row)
                x = double(rnd.Uniform(-1.0f, 1.0f)) + double(rnd.Uniform(-1e-7f, 1e-7f));
        for (double &x : t)
            x = double(rnd.Uniform(-3.0f, 3.0f)) / 3.0;
        bzM34 m;
        for (bzV3 &row : m.row)
            row = rnd.Vec(4.0f);
        if (rnd.Chance(0.05f))
            m.row[n % 4].v[n % 3] = odd[n % 3];
        bzM34 plain = m, lanes = m;
        bz_Phys_TurnMatrixPlain(r, t, &plain);
        bz_Phys_TurnMatrix(r, t, &lanes);
        for (int i = 0; i < 4; i++)
            for (int j = 0; j < 3; j++)
                ASSERT_TRUE(SameBits(lanes.row[i].v[j], plain.row[i].v[j]))
                    << n << " element " << i << j;
    }
}
