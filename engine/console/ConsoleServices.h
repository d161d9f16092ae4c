// Services of the GUI that the console uses: the screen size and the one-line editor. Kept
// here, as small as the console needs them, until the GUI provides its own. The typed-key
// queue is the keyboard's (input/Keyboard.h).
#pragma once

#include "input/Keyboard.h"

#include <cstdint>

// The current screen size, set by the display set-up.
struct bzScreenSize
{
    int32_t width;
    int32_t height;
    int32_t halfWidth;
};

extern bzScreenSize bzgScreenSize;

// Edits a line in place for one typed character: a printable character is inserted at the
// cursor while the line is shorter than maxLength - 1; 8 deletes before the cursor, 127 at it;
// 29 moves left, 28 right, 11 to the start, 12 to the end. Returns the cursor movement; a
// cursor beyond the line's end gives 0 and changes nothing.
int32_t bz_GUI_EditLine(char *line, int32_t maxLength, int32_t cursor, int32_t character);
