// The text colour table as the one-time render-state defaults leave it: rows 0 and 5-9 white,
// 1 red, 2 cyan, 3 and 31 black, 4 translucent black, every other row 0, all four corners alike.
#pragma once

#include "render/Font.h"

#include <gtest/gtest.h>

inline void ExpectDefaultTextColours()
{
    const struct
    {
        int row;
        uint32_t colour;
    } cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFFF0000}, {2, 0xFF00FFFF}, {3, 0xFF000000},
                 {4, 0xC8000000}, {5, 0xFFFFFFFF}, {9, 0xFFFFFFFF}, {10, 0},
                 {30, 0},         {31, 0xFF000000}};
    for (const auto &c : cases)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(bzgTextColours[c.row].corners[k], c.colour)
                << "row " << c.row << " corner " << k;
}
