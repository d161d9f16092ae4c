// The pixel formats of the Direct3D 8 device: their sizes, and the conversion of a rectangle of
// any of them to and from red, green, blue, alpha bytes (P8 through a palette whose flags are
// the alpha, DXT1, DXT3 and DXT5 as 4 x 4 blocks). A channel a format lacks reads as 0 for
// colour and 255 for alpha.
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>

// True for DXT1 to DXT5.
bool PD3DIsBlockFormat(uint32_t format);
// Bytes per pixel of an uncompressed format we can convert (0 for the rest).
uint32_t PD3DPixelBytes(uint32_t format);
// True when the format can be converted to and from colour (P8 only from).
bool PD3DIsKnownFormat(uint32_t format);
// The bytes of a width x height level and its pitch (bytes per row, or per row of blocks);
// false for an unknown format or a size of 0.
bool PD3DLevelLayout(uint32_t format, uint32_t width, uint32_t height, uint32_t *pitch,
                     uint64_t *bytes);
// Converts width x height pixels at bits (pitch bytes a row) into rgba (4 bytes a pixel,
// width x 4 a row). False when the format cannot be read (P8 without a palette).
bool PD3DDecodeRect(uint32_t format, const uint8_t *bits, int32_t pitch, uint32_t width,
                    uint32_t height, const PALETTEENTRY *palette, uint8_t *rgba);
// Converts rgba into width x height pixels at bits. False when the format cannot be written
// (P8). A block past the edge of a block format repeats the last column and row.
bool PD3DEncodeRect(uint32_t format, const uint8_t *rgba, uint32_t width, uint32_t height,
                    uint8_t *bits, int32_t pitch);
