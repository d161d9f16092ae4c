#include "device/RenderTable.h"

#include "maths/Types.h"

#include <gtest/gtest.h>

namespace
{
int32_t FakeSetLight(int32_t index, const void *light, const void *)
{
    return light ? index + 100 : -1;
}

TEST(RenderTable, SetLightForwardsToTheRenderer)
{
    int light = 0;
    EXPECT_EQ(bz_SetLight(3, &light, nullptr), -1);
    bzgRenderTable.PDSetLight = FakeSetLight;
    EXPECT_EQ(bz_SetLight(3, &light, nullptr), 103);
    EXPECT_EQ(bz_SetLight(3, nullptr, nullptr), -1);
    bzgRenderTable.PDSetLight = nullptr;
}

TEST(RenderTable, PolygonCornerVectorIsTheCornerCrossTheOneBefore)
{
    // Corner i x corner i - 1, the first corner pairing with the last; a plane only when the
    // squared length exceeds 9.9999994e-11 times the corners' squared lengths.
    const bzV3 axes[3] = {{{{1, 0, 0}}}, {{{0, 1, 0}}}, {{{0, 0, 1}}}};
    const bzV3 nearEdge[2] = {{{{0, 0, 1}}}, {{{2e-5f, 0, 1}}}};     // 4e-10: a plane
    const bzV3 tooNear[2] = {{{{0, 0, 1}}}, {{{5e-6f, 0, 1}}}};      // 2.5e-11: none
    const bzV3 scaledNear[2] = {{{{0, 0, 10}}}, {{{2e-4f, 0, 10}}}}; // the same edge, 10 times
    const struct
    {
        const char *what;
        const bzV3 *corners;
        int32_t n, i, negate;
        bzV3 out;
        int32_t result;
    } cases[] = {
        {"second corner", axes, 3, 1, 0, {{{0, 0, -1}}}, 1},
        {"negated", axes, 3, 1, 1, {{{0, 0, 1}}}, 1},
        {"first with last", axes, 3, 0, 0, {{{0, -1, 0}}}, 1},
        {"last", axes, 3, 2, 0, {{{-1, 0, 0}}}, 1},
        {"an edge of 2e-5 radians", nearEdge, 2, 1, 0, {{{0, -2e-5f, 0}}}, 1},
        {"an edge of 5e-6 radians", tooNear, 2, 1, 0, {{{0, -5e-6f, 0}}}, 0},
        {"longer corners", scaledNear, 2, 1, 0, {{{0, -2e-3f, 0}}}, 1},
    };
    for (const auto &c : cases)
    {
        bzV3 out = {{{9, 9, 9}}};
        EXPECT_EQ(PolygonCornerVector(c.corners, c.i, &out, c.n, c.negate), c.result) << c.what;
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(out.v[k], c.out.v[k], 1e-9f) << c.what << " " << k;
    }
}

} // namespace
