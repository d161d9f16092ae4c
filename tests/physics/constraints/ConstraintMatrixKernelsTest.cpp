// The matrix build's lane kernel against its plain formula on random columns: a few bodies
// shared among up to 256 rows, angular and one-sided rows, rows without a bodyB, movers of
// either sign with and without rows of their own. Entries equal bit for bit in four lanes.
#include "physics/constraints/ConstraintMatrixKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

using namespace bzConstraintMatrixKernels;

namespace
{
int Int(TestRandom &rnd, int n) // 0..n-1
{
    return int(rnd.Uniform(0.0f, float(n) - 0.01f));
}
} // namespace

TEST(ConstraintMatrixKernels, RowEntriesEqualThePlainFormulaBitForBit)
{
    TestRandom rnd(20261215);
    auto c = std::make_unique<Columns>();
    uint64_t bodyRows[8][kRows / 64];
    float plain[kRows + 8], lanes[kRows + 8];
    int32_t touched = 0;
    for (int n = 0; n < 1000; n++)
    {
        const int32_t rows = 1 + Int(rnd, n % 4 == 0 ? kRows : 40);
        const int32_t bodies = 2 + Int(rnd, 6);
        for (auto &b : bodyRows)
            for (uint64_t &w : b)
                w = 0;
        for (int32_t j = 0; j < kColumnFloats; j++)
        {
            const int32_t a = Int(rnd, bodies);
            const int32_t b = rnd.Chance(0.2f) ? -1 : Int(rnd, bodies);
            c->idA[j] = float(a);
            c->idB[j] = b < 0 ? kNoBody : float(b);
            c->idBOwn[j] = rnd.Chance(0.15f) ? kIgnored : c->idB[j];
            c->angular[j] = rnd.Chance(0.2f) ? 1.0f : 0.0f;
            for (int s = 0; s < 2; s++)
                for (int k = 0; k < 3; k++)
                {
                    c->r[s][k][j] = rnd.Uniform(-2.0f, 2.0f);
                    c->n[s][k][j] = rnd.Uniform(-1.0f, 1.0f);
                }
            if (j < rows)
            {
                bodyRows[a][j / 64] |= uint64_t{1} << (j % 64);
                if (b >= 0)
                    bodyRows[b][j / 64] |= uint64_t{1} << (j % 64);
            }
        }
        Mover movers[4];
        const int32_t count = 1 + Int(rnd, 4);
        for (int32_t k = 0; k < count; k++)
        {
            const bool none = rnd.Chance(0.1f);
            const int32_t id = Int(rnd, bodies);
            movers[k] = {none ? kNoBody : float(id),
                         rnd.Chance(0.5f) ? 1.0f : -1.0f,
                         k < 2 && rnd.Chance(0.7f),
                         rnd.Vec(2.0f),
                         rnd.Vec(2.0f),
                         none ? nullptr : bodyRows[id]};
        }
        const int32_t i = rows - 1;
        RowEntriesPlain(*c, movers, count, i, plain);
        RowEntries(*c, movers, count, i, lanes);
        for (int32_t j = 0; j <= i; j++)
        {
            ASSERT_TRUE(SameBits(lanes[j], plain[j])) << n << " entry " << j;
            touched += plain[j] != 0.0f;
        }
    }
    EXPECT_GT(touched, 20000); // most entries have a mover
}
