// The debug display of a pad record through a recording renderer table.
#include "device/RenderTable.h"
#include "input/Pad.h"
#include "render/Font.h"
#include "render/PadDisplay.h"

#include "RecordingRenderTable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
using renderrecorder::Recorder;
using renderrecorder::Rect;

class PadDisplay : public ::testing::Test
{
protected:
    // Copy of pad slot 2, taken before each test and written back afterwards, so the tests' edits
    // to the global pad table do not leak into other tests.
    PadState saved_;
    void SetUp() override
    {
        saved_ = bzgPads[2];
        Recorder::Install();
    }
    void TearDown() override
    {
        bzgPads[2] = saved_;
        // Empties the render table that Recorder::Install filled and releases the default font, so
        // the next test starts from a blank table.
        bzgRenderTable = {};
        bz_Font_ReleaseDefault();
    }
};

TEST_F(PadDisplay, ShowsTypeSpeedAndEveryButtonWithBars)
{
    PadState &p = bzgPads[2];
    // Zeroing first means every field that bz_Pad_SetDefaults leaves alone starts at zero.
    std::memset(&p, 0, sizeof p);
    bz_Pad_SetDefaults(&p);
    p.type = BZ_PAD_TYPE_PC_JOYPAD;
    p.emulationSpeed = 4.0f;
    p.down = 1u << BZ_BUTTON_A;
    p.pressed = 1u << BZ_BUTTON_A;
    p.value[BZ_BUTTON_A] = 1.0f;
    p.valueI8[BZ_BUTTON_A] = 127;
    p.valueI16[BZ_BUTTON_A] = 32767;
    p.valueI8[BZ_BUTTON_LEFT_STICK_X] = -64;
    p.analogCaps = 1u << BZ_BUTTON_LEFT_STICK_X;
    // The returned value is the y after the last drawn line, so it must lie past the starting y of
    // 20.
    float end = bz_Input_DrawPad(2, 10.0f, 20.0f);
    EXPECT_GT(end, 20.0f);

    const std::string all = Recorder::All();
    EXPECT_NE(all.find("type:PC JOYPAD - Device 2"), std::string::npos) << all;
    // An emulation speed of 4.0 is expected to print as its reciprocal, 0.250000.
    EXPECT_NE(all.find("Emulation speed:0.250000"), std::string::npos) << all;
    EXPECT_NE(all.find("[24]1 1 0"), std::string::npos) << all;
    EXPECT_NE(all.find("1.0000"), std::string::npos) << all;
    EXPECT_NE(all.find("32767 BUTTON_A"), std::string::npos) << all;
    EXPECT_NE(all.find("[29]0 0 0"), std::string::npos) << all;
    EXPECT_NE(all.find("BUTTON_SELECT"), std::string::npos) << all;

    // Thirty background bars, and two value bars: A's half-length bar from the left, and the
    // stick's quarter-length bar leftwards from the middle, in the analog colour.
    std::vector<Rect> backgrounds;
    std::vector<Rect> values;
    // Rectangles of exactly 64 by 8 count as background bars; any other size counts as a value
    // bar.
    for (const Rect &r : Recorder::rects)
        (r.w == 64.0f && r.h == 8.0f ? backgrounds : values).push_back(r);
    EXPECT_EQ(backgrounds.size(), 30u);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_FLOAT_EQ(values[0].w, 16.0f); // the stick: -64 / 4
    // The stick bar ends at the middle of its background, 10 + 32 = 42, and reaches 16 leftwards,
    // so it starts at 26.
    EXPECT_FLOAT_EQ(values[0].x, 10.0f + 32.0f - 16.0f);
    EXPECT_FLOAT_EQ(values[1].w, 63.5f); // A: 127 / 2
    EXPECT_NE(values[0].colour, values[1].colour);
    // Odd buttons in the second column, 600 to the right.
    EXPECT_FLOAT_EQ(backgrounds[1].x, 610.0f);
    EXPECT_FLOAT_EQ(backgrounds[0].y, backgrounds[1].y);
    EXPECT_GT(backgrounds[2].y, backgrounds[0].y);
}

TEST_F(PadDisplay, ANotConnectedRecordShowsNoSpeedAndABadIndexNothing)
{
    // An all-zero record is expected to show as not connected, with no speed line.
    std::memset(&bzgPads[2], 0, sizeof bzgPads[2]);
    bz_Input_DrawPad(2, 0.0f, 0.0f);
    const std::string all = Recorder::All();
    EXPECT_NE(all.find("type:NOT CONNECTED - Device 2"), std::string::npos) << all;
    EXPECT_EQ(all.find("Emulation speed"), std::string::npos);
    // Recordings are cleared so the out-of-range calls below can be checked for drawing nothing at
    // all.
    Recorder::rects.clear();
    Recorder::text.clear();
    // Indices 4 and -1 draw nothing, and each call hands back the starting y of 7 unchanged.
    EXPECT_FLOAT_EQ(bz_Input_DrawPad(4, 5.0f, 7.0f), 7.0f);
    EXPECT_FLOAT_EQ(bz_Input_DrawPad(-1, 5.0f, 7.0f), 7.0f);
    EXPECT_TRUE(Recorder::rects.empty());
    EXPECT_TRUE(Recorder::text.empty());
}
} // namespace
