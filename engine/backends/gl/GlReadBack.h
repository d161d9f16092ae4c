// Reading back what the OpenGL back end drew: the back buffer of the frame about to be shown,
// for developer pictures and tests.
#pragma once

#include <cstdint>

// Copies the back buffer's width x height pixels from the top left, as red, green, blue and
// alpha bytes, top row first, into rgba (width x height x 4 bytes). 0; 29 for a null buffer, a
// size that is not positive or larger than the display, or no display.
int32_t OGL_ReadFrame(uint8_t *rgba, int32_t width, int32_t height);
