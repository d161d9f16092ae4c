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
