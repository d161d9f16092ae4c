// Texts fitted to their room: drawn at their font's size when they fit, smaller when they do
// not, wrapped inside the room when even the smallest size is too wide; the screen's scales stay
// in force around them; the box told to the drawn-text hook is the one checked.
#include "game/common/TextFit.h"
#include "render/Font.h"
#include "support/DrawnTexts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
class TextFitTest : public DefaultFontTest
{
protected:
    void SetUp() override
    {
        DefaultFontTest::SetUp();
        bzgTextDrawnHook = KeepDrawnTextBox;
    }
};

// The built-in font (9 units a character, lines 15 high) in rooms given in the 1024 x 768
// units, at the full size and at 640 x 480 (scales 0.625).
TEST_F(TextFitTest, ATextStaysInsideItsRoomAtBothScreenSizes)
{
    const std::string shortText = "Dead";                              // 4 characters
    const std::string longText = "Exited the Target's left upper arm"; // 34 characters
    struct Case
    {
        std::string text;
        float room;
        bool smaller; // drawn below the font's size
        bool wrapped; // on more than one line
    };
    const Case cases[] = {
        {shortText, 100.0f, false, false},
        // 34 x 9 = 306 wide: 200 takes it at two thirds of the size, on one line.
        {longText, 220.0f, true, false},
        // Even at 0.6 of the size (184) it is wider than 120: wrapped, at the full size, whose
        // three lines fit the room's height.
        {longText, 120.0f, false, true},
    };
    for (const float screen : {1.0f, 0.625f})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(c.text + " in " + std::to_string(c.room) + " at " +
                         std::to_string(screen));
            bzTextScaleX = bzTextScaleY = screen;
            DrawnTextBoxes().clear();
            const float x = 100.0f, y = 200.0f;
            const float below =
                TextFit_Print(nullptr, c.text.c_str(), 1u | 8u, x, y, c.room, 60.0f);
            EXPECT_EQ(bzTextScaleX, screen);
            EXPECT_EQ(bzTextScaleY, screen);
            ASSERT_EQ(DrawnTextBoxes().size(), 1u);
            const float *b = DrawnTextBoxes()[0].box;
            // The box in screen pixels, back in units.
            EXPECT_GE(b[0] / screen, x - 1.0f); // quads reach half a pixel before the pen
            EXPECT_LE(b[2] / screen, x + c.room + 1.0f);
            EXPECT_GE(b[1] / screen, y - 1.0f);
            const float height = (b[3] - b[1]) / screen;
            const float width = (b[2] - b[0]) / screen;
            EXPECT_EQ(height > 20.0f, c.wrapped) << height;
            if (c.smaller)
                EXPECT_LT(height, 14.0f);
            else if (!c.wrapped)
            {
                EXPECT_NEAR(height, 15.0f, 1.5f);
                EXPECT_NEAR(width, 9.0f * static_cast<float>(c.text.size()), 10.0f);
            }
            EXPECT_GE(below, y + height - 1.0f);
        }
}

// The sizes tried run from the font's own down to 0.6 of it in steps of 0.05: the first at
// which the text holds one line, else the first at which its lines wrapped inside the room's
// width (at that size: a line of n characters of the built-in font takes 8 n of the size) fit
// the room's height, else the smallest. The drawn box and the answered bottom are those of the
// lines at that size (15 units each at the font's size), at both screen sizes.
// "aaaa bbbb cccc" is 112 units wide on one line, "aaaa bbbb" 72, a word 32.
TEST_F(TextFitTest, AWrappedTextShrinksUntilItsLinesFitAndAnswersTheirBottom)
{
    const char *text = "aaaa bbbb cccc";
    struct Case
    {
        float width, height;
        float size;    // of the font's
        int32_t lines; // at that size
    };
    const Case cases[] = {
        // Not on one line even at 0.6 (67.2 > 62); wrapped at the full size to three lines (45
        // high), at 0.95 and 0.9 still three (72 x 0.9 = 64.8 > 62); at 0.85 "aaaa bbbb" takes
        // 61.2: two lines, 25.5 high, inside 28.
        {62.0f, 28.0f, 0.85f, 2},
        // On one line at 0.85 (95.2), not at 0.9 (100.8).
        {97.0f, 28.0f, 0.85f, 1},
        // No size fits 10 high: the smallest, whose wrapped lines are two (43.2 of 62).
        {62.0f, 10.0f, 0.6f, 2},
        // Three lines of one word at the full size fit 50.
        {40.0f, 50.0f, 1.0f, 3},
    };
    for (const float screen : {1.0f, 0.625f})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + " at " +
                         std::to_string(screen));
            bzTextScaleX = bzTextScaleY = screen;
            float wrap = -1.0f;
            float size[2] = {};
            EXPECT_FLOAT_EQ(TextFit_Measure(nullptr, text, c.width, c.height, &wrap, size), c.size);
            EXPECT_EQ(wrap, c.lines > 1 ? c.width : 0.0f);
            const float tall = 15.0f * c.size * static_cast<float>(c.lines);
            EXPECT_NEAR(size[1], tall, 1.5f); // measured in whole pixels
            DrawnTextBoxes().clear();
            const float x = 100.0f, y = 200.0f;
            const float below = TextFit_Print(nullptr, text, 1u | 8u, x, y, c.width, c.height);
            ASSERT_EQ(DrawnTextBoxes().size(), 1u);
            const float *b = DrawnTextBoxes()[0].box;
            const float slack = 1.0f / screen; // a pixel of the screen, in units
            EXPECT_NEAR(b[1] / screen, y, slack);
            EXPECT_NEAR((b[3] - b[1]) / screen, tall, slack);
            EXPECT_LE(b[2] / screen, x + c.width + slack);
            EXPECT_NEAR(below, y + tall, slack);
        }
}

// A centred text wider than its room is wrapped inside the room, centred on its middle.
TEST_F(TextFitTest, ACentredTextWrapsAboutItsMiddle)
{
    const char *text = "The server's answer was not understood, and the run could not be sent";
    TextFit_Print(nullptr, text, 4u | 8u, 512.0f, 100.0f, 300.0f, 200.0f);
    ASSERT_EQ(DrawnTextBoxes().size(), 1u);
    const float *b = DrawnTextBoxes()[0].box;
    EXPECT_GE(b[0], 512.0f - 150.0f - 0.5f);
    EXPECT_LE(b[2], 512.0f + 150.0f + 0.5f);
    EXPECT_NEAR((b[0] + b[2]) * 0.5f, 512.0f, 40.0f);
    EXPECT_GT(b[3] - b[1], 20.0f);
}

// An empty text draws nothing and answers its own y.
TEST_F(TextFitTest, AnEmptyTextDrawsNothing)
{
    EXPECT_EQ(TextFit_Print(nullptr, "", 1u, 10.0f, 33.0f, 100.0f, 20.0f), 33.0f);
    EXPECT_EQ(TextFit_Print(nullptr, nullptr, 1u, 10.0f, 33.0f, 100.0f, 20.0f), 33.0f);
    EXPECT_TRUE(DrawnTextBoxes().empty());
}
} // namespace
