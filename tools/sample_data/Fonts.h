// The game's fonts: the built-in font's glyph shapes drawn smooth at a size of each font's own,
// with proportional widths, as font pictures with their font data block.
#pragma once

namespace sample
{
// Writes the game's four font pictures under "DATA\Fonts".
void WriteFonts();
} // namespace sample
