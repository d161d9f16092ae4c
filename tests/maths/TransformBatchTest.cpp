// The batch transform of points against the one-point transform it must match bit for bit,
// with the switch on and off, into a separate array and in place.
#include "maths/Matrix.h"
#include "maths/TransformBatch.h"
#include "maths/Vector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
TEST(TransformBatch, EveryPointAsTheOnePointTransformGivesIt)
{
    std::mt19937 engine(3);
    std::uniform_real_distribution<float> u(-50.0f, 50.0f);
    bzM34 m;
    const bzV3 axis = {0.3f, -0.8f, 0.5f};
    bz_M34_FromAxisAngle(&m, &axis, 37.0f);
    bz_M34_SetTranslation(&m, 4.0f, -9.0f, 0.25f);
    m.row[1].x *= 1.5f; // not a rotation: every element counts
    // Counts around the widths a compiler works at once, so that loop tails are covered.
    for (int32_t count : {0, 1, 3, 7, 8, 9, 1001})
    {
        std::vector<bzV3> in(count);
        for (bzV3 &p : in)
            p = {u(engine), u(engine), u(engine)};
        std::vector<bzV3> want(count);
        for (int32_t k = 0; k < count; k++)
            bz_M34_TransformPointInto(&m, &want[k], &in[k]);
        for (int32_t batch : {1, 0})
        {
            const int32_t previous = bz_M34_SetBatchTransform(batch);
            std::vector<bzV3> out(count), inPlace = in;
            bz_M34_TransformPointsInto(&m, in.data(), out.data(), count);
            bz_M34_TransformPointsInto(&m, inPlace.data(), inPlace.data(), count);
            bz_M34_SetBatchTransform(previous);
            if (count > 0)
            {
                EXPECT_EQ(std::memcmp(out.data(), want.data(), count * sizeof(bzV3)), 0)
                    << count << " batch " << batch;
                EXPECT_EQ(std::memcmp(inPlace.data(), want.data(), count * sizeof(bzV3)), 0)
                    << count << " batch " << batch;
            }
        }
    }
}
} // namespace
