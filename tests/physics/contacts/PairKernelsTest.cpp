// The pair handlers' lane kernels against their plain formulas: the faces of a box that a point
// lies beyond, for points on, inside, near and beyond the faces, margins of either sign, and
// points that are not finite (which the lanes leave to the plain formula).
#include "physics/contacts/PairKernels.h"

#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

TEST(PairKernels, BoxFacesBeyondEqualsThePlanesOneByOne)
{
    TestRandom rnd(20261217);
    int32_t beyond = 0, refused = 0;
    for (int n = 0; n < 20000; n++)
    {
        bzBox box;
        for (int k = 0; k < 3; k++)
        {
            box.min.v[k] = rnd.Uniform(-1.0f, 0.0f);
            box.max.v[k] = rnd.Chance(0.1f) ? box.min.v[k] : rnd.Uniform(box.min.v[k], 1.0f);
        }
        bzV3 p = rnd.Vec(1.5f);
        if (rnd.Chance(0.3f)) // on a face exactly
        {
            const int k = int(rnd.Uniform(0.0f, 2.99f));
            p.v[k] = rnd.Chance(0.5f) ? box.min.v[k] : box.max.v[k];
        }
        const bool odd = rnd.Chance(0.05f);
        if (odd)
            p.v[n % 3] = rnd.Chance(0.5f) ? std::numeric_limits<float>::quiet_NaN()
                                          : std::numeric_limits<float>::infinity();
        const float margin = rnd.Chance(0.2f) ? 0.0f : rnd.Uniform(-0.2f, 0.2f);
        const uint32_t want = bz_PhysColl_BoxFacesBeyondByPlanes(box, p, margin);
        uint32_t got = 0xFFu;
        const bool taken = bz_PhysColl_BoxFacesBeyondLanes(box, p, margin, &got);
        ASSERT_EQ(taken, !odd) << n;
        if (!taken)
        {
            ASSERT_EQ(got, 0xFFu) << n; // left unwritten
            refused++;
            continue;
        }
        ASSERT_EQ(got, want) << n;
        beyond += want != 0;
    }
    EXPECT_GT(beyond, 5000);
    EXPECT_GT(refused, 500);
}

// Points inside, on, beyond the sides of a box (and with no box), with coordinates that are
// infinite or not numbers: where each lies is the plain answer.
TEST(PairKernels, WhereAPointLiesEqualsThePlainAnswer)
{
    TestRandom rnd(20261219);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 3.4e38f};
    int32_t seen[8] = {};
    for (int n = 0; n < 20000; n++)
    {
        bzBox box;
        for (int k = 0; k < 3; k++)
        {
            box.min.v[k] = rnd.Uniform(-1.0f, 0.0f);
            box.max.v[k] = rnd.Uniform(box.min.v[k], 1.0f);
        }
        bzV3 p = rnd.Vec(1.3f);
        if (rnd.Chance(0.2f))
            p.v[n % 3] = rnd.Chance(0.5f) ? box.min.v[n % 3] : box.max.v[n % 3];
        if (rnd.Chance(0.1f))
            p.v[(n / 3) % 3] = odd[n % 4];
        const bzBox *which = rnd.Chance(0.1f) ? nullptr : &box;
        const uint32_t want = bz_PhysColl_PointWherePlain(which, p);
        ASSERT_EQ(bzPhysCollBoxSides(which).Where(p), want) << n;
        seen[want & 7]++;
    }
    EXPECT_GT(seen[1 | 2], 3000);     // finite, outside
    EXPECT_GT(seen[1 | 2 | 4], 1500); // finite, inside
    EXPECT_GT(seen[1 | 4], 100);      // not finite, beyond no side
    EXPECT_GT(seen[1], 100);          // not finite, beyond a side
}
