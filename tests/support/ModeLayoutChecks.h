// What a display mode of width x height leaves behind, as the tests of the mode change under
// either back end check it: the display size is the mode's, and the console window is laid out
// over that screen, 50 pixels in from each side and 20 from the top and the bottom.
#pragma once

#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "render/FrameDriver.h"

#include <gtest/gtest.h>

#include <cstdint>

inline void ExpectLaidOutOverTheMode(int32_t modeWidth, int32_t modeHeight)
{
    int32_t width = 0, height = 0;
    bz_Display_GetSize(&width, &height);
    EXPECT_EQ(width, modeWidth);
    EXPECT_EQ(height, modeHeight);
    bzConsoleConfig console{};
    bz_Console_GetConfig(&console);
    EXPECT_EQ(console.x, 50);
    EXPECT_EQ(console.y, 20);
    EXPECT_EQ(console.width, modeWidth - 100);
    EXPECT_EQ(console.height, modeHeight - 40);
}
