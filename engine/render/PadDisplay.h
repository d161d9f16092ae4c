// The debug display of a pad record: its type and device, its emulation speed, and per logical
// button a bar of its value (coloured by whether the device delivers it as analog) and a line of
// its down, pressed and repeat bits and its values. Drawn with the built-in font and the
// renderer's 2-D rectangles, in two columns.
#pragma once

#include <cstdint>

// Draws record pad (0-3) from (x, y); returns the y below the last line (y for a pad out of
// range).
float bz_Input_DrawPad(int32_t pad, float x, float y);
