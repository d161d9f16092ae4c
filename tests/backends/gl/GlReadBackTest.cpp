// Reading back the frame about to be shown: top row first, the asked size only, bad requests
// refused.
#include "backends/gl/GlReadBack.h"
#include "GlTestSupport.h"

namespace
{
class GlReadBackTest : public GlFrameTest
{
};

TEST_F(GlReadBackTest, TheTopRowComesFirst)
{
    // The top 10 rows red, the rest black.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, kH - 10, kW, 10);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    std::vector<uint8_t> rgba(size_t(kW) * 20 * 4, 7);
    ASSERT_EQ(OGL_ReadFrame(rgba.data(), kW, 20), 0);
    auto at = [&](int x, int y) { return rgba[(size_t(y) * kW + x) * 4]; };
    EXPECT_EQ(at(0, 0), 255);
    EXPECT_EQ(at(kW - 1, 9), 255);
    EXPECT_EQ(at(5, 10), 0);
    EXPECT_EQ(at(5, 19), 0);
    EXPECT_EQ(rgba[3], 255); // alpha
}

TEST_F(GlReadBackTest, BadRequestsAreRefused)
{
    std::vector<uint8_t> rgba(16, 0);
    EXPECT_EQ(OGL_ReadFrame(nullptr, 1, 1), 29);
    EXPECT_EQ(OGL_ReadFrame(rgba.data(), 0, 1), 29);
    EXPECT_EQ(OGL_ReadFrame(rgba.data(), 1, -1), 29);
    EXPECT_EQ(OGL_ReadFrame(rgba.data(), kW + 1, 1), 29);
    EXPECT_EQ(OGL_ReadFrame(rgba.data(), 1, kH + 1), 29);
}
} // namespace
