// The game's random numbers do not depend on the back end that draws: started at the same
// value, the engine's generator gives the same numbers after either back end's display is set
// up as it gives with no display at all (a bullet turned on leaving a body, a sway, a crowd's
// steps are then the same on both).
#include "backends/gl/GlTestSupport.h"
#include "support/BackEndSwitch.h"

#include "core/Random.h"

#include <cstdint>
#include <vector>

namespace
{
class BackEndRandomNumbersTest : public GlTest
{
protected:
    void TearDown() override
    {
        GlTest::TearDown();
        DX8_DefaultDisplayHooks();
    }
};

TEST_F(BackEndRandomNumbersTest, TheNumbersAfterEitherDisplaySetUpAreThoseOfTheStart)
{
    // The engine's generator from 7: state = state x 214013 + 2531011, output the state's bits
    // 16 to 30.
    std::vector<int32_t> want;
    uint32_t state = 7;
    for (int i = 0; i < 8; ++i)
    {
        state = state * 214013u + 2531011u;
        want.push_back(int32_t((state >> 16) & 0x7FFF));
    }
    for (bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        bz_RandomSeed(7);
        ASSERT_EQ(OpenBackEnd(direct3D, 320, 240), 0);
        std::vector<int32_t> got;
        for (int i = 0; i < 4; ++i)
            got.push_back(bz_RandomDraw());
        // A second set-up of the display, as at a change of mode.
        CloseBackEnd(direct3D);
        ASSERT_EQ(OpenBackEnd(direct3D, 320, 240), 0);
        for (int i = 0; i < 4; ++i)
            got.push_back(bz_RandomDraw());
        CloseBackEnd(direct3D);
        EXPECT_EQ(got, want);
    }
}
} // namespace
