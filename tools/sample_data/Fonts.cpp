// The fonts: each glyph of the built-in 8 x 14 font is drawn at the font's size by area
// sampling (3 x 3 samples a pixel), so that lines stay smooth at sizes between whole pixels,
// and is cut to its ink: a character advances by its ink and a pixel on either side, a blank by
// half the cell. The font data block is of format 0: the line height, then x, y and width of
// each of 128 glyphs in pixels of the picture.
#include "Fonts.h"

#include "SampleKit.h"
#include "core/Memory.h"
#include "models/ImgFile.h"
#include "render/DefaultFontBits.h"

#include <cmath>
#include <cstring>
#include <string>

namespace sample
{
namespace
{
constexpr int32_t kBitmapRowPitch = 15;
constexpr int32_t kCellMargin = 2; // blank pixels on each side of a cell in the picture

bool BitmapInk(int32_t c, int32_t column, int32_t row)
{
    if (c < BZ_DEFAULT_FONT_FIRST || c > BZ_DEFAULT_FONT_LAST || column < 0 ||
        column >= BZ_DEFAULT_FONT_GLYPH_WIDTH || row < 0 || row >= kBitmapRowPitch)
        return false;
    const int32_t glyph = c - BZ_DEFAULT_FONT_FIRST;
    return bz_DefaultFont_Pixel((glyph % BZ_DEFAULT_FONT_PER_ROW) * BZ_DEFAULT_FONT_PITCH + column,
                                (glyph / BZ_DEFAULT_FONT_PER_ROW) * kBitmapRowPitch + row) != 0;
}

// The first and last inked columns of a character; false for a blank one.
bool InkColumns(int32_t c, int32_t *first, int32_t *last)
{
    *first = BZ_DEFAULT_FONT_GLYPH_WIDTH;
    *last = -1;
    for (int32_t x = 0; x < BZ_DEFAULT_FONT_GLYPH_WIDTH; ++x)
        for (int32_t y = 0; y < kBitmapRowPitch; ++y)
            if (BitmapInk(c, x, y))
            {
                *first = std::min(*first, x);
                *last = std::max(*last, x);
            }
    return *last >= 0;
}

int32_t CellWidth(float size)
{
    return static_cast<int32_t>(std::ceil(BZ_DEFAULT_FONT_GLYPH_WIDTH * size)) + 2 * kCellMargin;
}

int32_t LineHeight(float size)
{
    return static_cast<int32_t>(std::lround(kBitmapRowPitch * size));
}

// Where a glyph's ink starts in its cell, and its advance.
void GlyphSpan(float size, int32_t c, int32_t *offset, int32_t *advance)
{
    int32_t first = 0, last = 0;
    if (!InkColumns(c, &first, &last))
    {
        *offset = 0;
        *advance = c == ' ' ? static_cast<int32_t>(std::lround(4.0f * size)) : 0;
        return;
    }
    const int32_t left = static_cast<int32_t>(std::floor(static_cast<float>(first) * size));
    const int32_t right = static_cast<int32_t>(std::ceil(static_cast<float>(last + 1) * size));
    *offset = kCellMargin + left - 1;
    *advance = right - left + 2;
}

void WriteFont(const char *name, float size)
{
    const int32_t cell = CellWidth(size);
    const int32_t rowPitch = LineHeight(size) + 2;
    const int32_t width = 512;
    const int32_t perRow = width / cell;
    const int32_t glyphs = BZ_DEFAULT_FONT_LAST - BZ_DEFAULT_FONT_FIRST + 1;
    const int32_t rows = (glyphs + perRow - 1) / perRow;
    int32_t height = 16;
    while (height < rows * rowPitch)
        height *= 2;
    auto cellOf = [&](int32_t c, int32_t *x, int32_t *y)
    {
        const int32_t i = c - BZ_DEFAULT_FONT_FIRST;
        *x = (i % perRow) * cell;
        *y = (i / perRow) * rowPitch;
    };
    bz_IMGMAP *image = MakeImage(
        name, width, height,
        [&](int32_t x, int32_t y)
        {
            const int32_t c = BZ_DEFAULT_FONT_FIRST + (y / rowPitch) * perRow + x / cell;
            if (x / cell >= perRow || c > BZ_DEFAULT_FONT_LAST)
                return Rgba{255, 255, 255, 0};
            int32_t cx = 0, cy = 0;
            cellOf(c, &cx, &cy);
            int32_t in = 0;
            for (int32_t j = 0; j < 3; ++j)
                for (int32_t i = 0; i < 3; ++i)
                {
                    const float sx =
                        (static_cast<float>(x - cx - kCellMargin) + (i + 0.5f) / 3.0f) / size;
                    const float sy = (static_cast<float>(y - cy) + (j + 0.5f) / 3.0f) / size;
                    in += BitmapInk(c, static_cast<int32_t>(std::floor(sx)),
                                    static_cast<int32_t>(std::floor(sy)))
                              ? 1
                              : 0;
                }
            return Rgba{255, 255, 255, 255.0f * static_cast<float>(in) / 9.0f};
        });
    std::string data;
    PutU32(data, static_cast<uint32_t>(LineHeight(size))); // format 0, line height
    for (int32_t c = 0; c < 128; ++c)
    {
        int32_t x = 0, y = 0, offset = 0, advance = 0;
        if (c >= BZ_DEFAULT_FONT_FIRST && c <= BZ_DEFAULT_FONT_LAST)
        {
            cellOf(c, &x, &y);
            GlyphSpan(size, c, &offset, &advance);
            x += offset;
        }
        PutU32(data, static_cast<uint32_t>(x));
        PutU32(data, static_cast<uint32_t>(y));
        PutU32(data, static_cast<uint32_t>(advance));
    }
    image->extraData = static_cast<uint8_t *>(bz_MemAlloc(static_cast<uint32_t>(data.size()), 0));
    if (!image->extraData)
        Fail("no memory for the font data");
    std::memcpy(image->extraData, data.data(), data.size());
    image->extraSize = static_cast<uint32_t>(data.size());
    const std::string path = std::string("DATA\\Fonts\\") + name + ".img";
    MakeFolderOf(path);
    Check(bz_Image_Save(path.c_str(), image), "writing " + path);
    bz_ReleaseImgMap(image);
}
} // namespace

// The sizes: the menus' and the score sheet's text (slots 0 and 1) 1.5 times the built-in
// font, the headings twice, the version line and the score sheet 1.2 times (lines of 18 pixels, the
// sheet's rows being 18.75 apart) and the big lines of the announcements and the status
// screens 2.25 times.
void WriteFonts()
{
    WriteFont("iso_37", 1.5f);
    WriteFont("iso_44", 2.0f);
    WriteFont("ISO_30", 1.2f);
    WriteFont("BigWhiteFont", 2.25f);
}
} // namespace sample
