// Texts fitted to the room the screen gives them: a text too wide for its column is drawn
// smaller, and wrapped when even the smallest size does not hold it on one line, so that it
// never runs over its neighbour or off the screen. Places and rooms are in the 1024 x 768
// units of the 2-D drawing; the text scales in force (the screen's) stay in force around it.
#pragma once

#include <cstdint>

struct bzFont;

// The smallest size a fitted text is drawn at, of its font's own.
constexpr float TEXT_FIT_SMALLEST = 0.6f;

// Draws the text at (x, y) (flags as bz_Font_PrintString's; with BZ_TEXT_CENTRE or
// BZ_TEXT_RIGHT x is the middle or the right end of the room) inside a room of the width and
// height: at its font's size when it fits, else at the largest size down to TEXT_FIT_SMALLEST
// at which its lines fit, wrapped inside the width when one line does not. Answers the y below
// its last line.
float TextFit_Print(bzFont *font, const char *text, uint32_t flags, float x, float y, float width,
                    float height);
// The scale (TEXT_FIT_SMALLEST to 1) and wrap width (0: one line) TextFit_Print draws the text
// at, and the size {width, height} it then covers, in 2-D units.
float TextFit_Measure(bzFont *font, const char *text, float width, float height, float *wrap,
                      float *size);
