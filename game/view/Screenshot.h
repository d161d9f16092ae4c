// The developer's picture of what the player sees: the next frame shown is read back from the
// display (either back end's back buffer) and written as a PNG file.
#pragma once

#include <cstdint>

// The next frame shown is written to the file (a copy of the name is kept). 0.
int32_t Game_ArmScreenshot(const char *file);
// 1 once the armed picture was written, -1 when it could not be, 0 while it waits.
int32_t Game_ScreenshotState();
// Writes width x height red, green, blue, alpha pixels, top row first, as a PNG file. 1 when
// written.
int32_t Game_WritePng(const char *file, int32_t width, int32_t height, const uint8_t *rgba);
