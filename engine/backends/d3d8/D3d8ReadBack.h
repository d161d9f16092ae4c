// Reading back what the Direct3D 8 back end drew: the back buffer of the frame about to be
// shown, for developer pictures and tests.
#pragma once

#include <cstdint>

// Finishes the frame's drawing into the back buffer (a frame drawn into the screen texture is
// put on the back buffer first, as the present would) and copies its width x height pixels
// from the top left, as red, green, blue and alpha bytes (alpha 255), top row first, into rgba
// (width x height x 4 bytes). 0; 29 for a null buffer, a size that is not positive or larger
// than the display, no device, or a back buffer that cannot be read.
int32_t DX8_ReadFrame(uint8_t *rgba, int32_t width, int32_t height);
