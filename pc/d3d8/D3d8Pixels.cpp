/*
 * Converts pixels of the device's formats to and from four-byte red, green, blue, alpha texels.
 * The 16-bit and 8-bit packed formats go through a shift-and-width table that scales each channel
 * to 8 bits and back. Byte formats reorder their bytes, and P8 looks each byte up in a palette.
 * DXT1 to DXT5 decode and encode 4 x 4 blocks, and the encoder picks the two texels farthest apart
 * as its end points. The rectangle functions step through rows by pitch and call the per-pixel or
 * per-block routine, using the pitch and size that PD3DLevelLayout computes.
 */
#include "pc/d3d8/D3d8Pixels.h"

#include <cstring>
#include <utility>

namespace
{
// Scales a channel of the given width to 0..255, rounding to nearest. For 5 bits, 31 gives (7905 +
// 15) / 31 = 255 and 16 gives 4095 / 31 = 132.
uint32_t Expand(uint32_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (value * 255 + max / 2) / max;
}

// The inverse of Expand, rounding to nearest. For 5 bits, 255 gives 8032 / 255 = 31 and 132 gives
// 4219 / 255 = 16, so a round trip keeps the value.
uint32_t Reduce(uint32_t value, uint32_t bits)
{
    const uint32_t max = (1u << bits) - 1;
    return (value * max + 127) / 255;
}

// Reads two bytes as a little-endian value, which is how the 16-bit formats and the DXT end points
// are stored.
uint16_t Read16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void Write16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Packed formats: the shift and width of red, green, blue and alpha (width 0: absent).
struct Packed
{
    // Bit position of each channel, indexed red, green, blue, alpha.
    uint8_t shift[4];
    uint8_t bits[4];
};

bool PackedLayout(uint32_t format, Packed *out)
{
    switch (format)
    {
    // For R5G6B5, red sits in bits 11 to 15, green in bits 5 to 10 and blue in bits 0 to 4. No
    // channel has alpha, so alpha decodes as 255.
    case D3DFMT_R5G6B5: *out = {{11, 5, 0, 0}, {5, 6, 5, 0}}; return true;
    case D3DFMT_X1R5G5B5: *out = {{10, 5, 0, 0}, {5, 5, 5, 0}}; return true;
    case D3DFMT_A1R5G5B5: *out = {{10, 5, 0, 15}, {5, 5, 5, 1}}; return true;
    case D3DFMT_A4R4G4B4: *out = {{8, 4, 0, 12}, {4, 4, 4, 4}}; return true;
    case D3DFMT_R3G3B2: *out = {{5, 2, 0, 0}, {3, 3, 2, 0}}; return true;
    default: return false;
    }
}

void DecodePixel(uint32_t format, const uint8_t *p, const PALETTEENTRY *palette, uint8_t *o)
{
    Packed packed;
    if (PackedLayout(format, &packed))
    {
        // R3G3B2 is one byte; every other packed format is a two-byte little-endian word.
        const uint32_t v = format == D3DFMT_R3G3B2 ? p[0] : Read16(p);
        for (int c = 0; c < 4; ++c)
        {
            const uint32_t bits = packed.bits[c];
            // A missing channel reads as 0, and a missing alpha reads as 255. For example, R5G6B5
            // 0xF800 decodes to 255, 0, 0, 255.
            o[c] = static_cast<uint8_t>(
                bits     ? Expand((v >> packed.shift[c]) & ((1u << bits) - 1), bits)
                : c == 3 ? 255
                         : 0);
        }
        return;
    }
    switch (format)
    {
    // In memory these formats store blue, green, red and then alpha or an unused byte. They are
    // swapped here into red, green, blue, alpha order.
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        o[0] = p[2];
        o[1] = p[1];
        o[2] = p[0];
        o[3] = format == D3DFMT_A8R8G8B8 ? p[3] : 255;
        return;
    case D3DFMT_A8:
        o[0] = o[1] = o[2] = 0;
        o[3] = p[0];
        return;
    case D3DFMT_P8:
    {
        // The byte indexes the palette, so the palette needs an entry for every byte value
        // present. The entry's flags become the alpha.
        const PALETTEENTRY &e = palette[p[0]];
        o[0] = e.peRed;
        o[1] = e.peGreen;
        o[2] = e.peBlue;
        o[3] = e.peFlags;
        return;
    }
    // Any other format decodes as transparent black.
    default: std::memset(o, 0, 4);
    }
}

void EncodePixel(uint32_t format, const uint8_t *i, uint8_t *p)
{
    Packed packed;
    if (PackedLayout(format, &packed))
    {
        uint32_t v = 0;
        for (int c = 0; c < 4; ++c)
            if (packed.bits[c])
                v |= Reduce(i[c], packed.bits[c]) << packed.shift[c];
        // X1R5G5B5 always gets its unused top bit set on write.
        if (format == D3DFMT_X1R5G5B5)
            v |= 0x8000;
        if (format == D3DFMT_R3G3B2)
            p[0] = static_cast<uint8_t>(v);
        else
            Write16(p, v);
        return;
    }
    switch (format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // R8G8B8 writes three bytes only. X8R8G8B8 fills its fourth byte with 255.
        p[0] = i[2];
        p[1] = i[1];
        p[2] = i[0];
        if (format != D3DFMT_R8G8B8)
            p[3] = format == D3DFMT_A8R8G8B8 ? i[3] : 255;
        return;
    case D3DFMT_A8: p[0] = i[3]; return;
    // P8, block formats and unknown formats write nothing here.
    default: return;
    }
}

// The four colours of a colour block; fourColour forces the four-colour mode (DXT3, DXT5).
void BlockColours(const uint8_t *block, bool fourColour, uint8_t colours[4][4])
{
    // The two end points are R5G6B5 words, decoded through the packed path. If c0 > c1, or four
    // colours are forced, the other two colours lie at one and two thirds of the way. For red 255
    // and 0 that gives 170 and 85. Otherwise the third colour is the midpoint and the fourth is
    // transparent black.
    const uint32_t c0 = Read16(block);
    const uint32_t c1 = Read16(block + 2);
    uint8_t pixel[2];
    Write16(pixel, c0);
    DecodePixel(D3DFMT_R5G6B5, pixel, nullptr, colours[0]);
    Write16(pixel, c1);
    DecodePixel(D3DFMT_R5G6B5, pixel, nullptr, colours[1]);
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t a = colours[0][c], b = colours[1][c];
        if (fourColour || c0 > c1)
        {
            colours[2][c] = static_cast<uint8_t>((2 * a + b + 1) / 3);
            colours[3][c] = static_cast<uint8_t>((a + 2 * b + 1) / 3);
        }
        else
        {
            colours[2][c] = static_cast<uint8_t>((a + b + 1) / 2);
            colours[3][c] = 0;
        }
    }
    colours[2][3] = 255;
    colours[3][3] = (fourColour || c0 > c1) ? 255 : 0;
}

void AlphaValues(const uint8_t *block, uint8_t alpha[8])
{
    // If a0 > a1 there are six interpolated steps: with 255 and 0, alpha[2] is 1533 / 7 = 219 and
    // alpha[7] is 258 / 7 = 36. Otherwise there are four steps, followed by a fixed 0 and a fixed
    // 255.
    const uint32_t a0 = block[0], a1 = block[1];
    alpha[0] = static_cast<uint8_t>(a0);
    alpha[1] = static_cast<uint8_t>(a1);
    if (a0 > a1)
        for (uint32_t i = 2; i < 8; ++i)
            alpha[i] = static_cast<uint8_t>(((8 - i) * a0 + (i - 1) * a1 + 3) / 7);
    else
    {
        for (uint32_t i = 2; i < 6; ++i)
            alpha[i] = static_cast<uint8_t>(((6 - i) * a0 + (i - 1) * a1 + 2) / 5);
        alpha[6] = 0;
        alpha[7] = 255;
    }
}

// Reads six little-endian bytes, which hold sixteen 3-bit alpha indices.
uint64_t Read48(const uint8_t *p)
{
    uint64_t v = 0;
    for (int i = 5; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void DecodeBlock(uint32_t format, const uint8_t *block, uint8_t texels[16][4])
{
    // In DXT2 to DXT5 the colour block follows 8 bytes of alpha, and those formats always use
    // four-colour mode.
    const uint8_t *colourBlock = format == D3DFMT_DXT1 ? block : block + 8;
    uint8_t colours[4][4];
    BlockColours(colourBlock, format != D3DFMT_DXT1, colours);
    // Texel t takes bits 2t and 2t+1. Texels run row by row from the top left, x = t % 4 and y = t
    // / 4.
    uint32_t indices = colourBlock[4] | (colourBlock[5] << 8) | (colourBlock[6] << 16) |
                       (static_cast<uint32_t>(colourBlock[7]) << 24);
    for (int t = 0; t < 16; ++t)
        std::memcpy(texels[t], colours[(indices >> (2 * t)) & 3], 4);
    // DXT2 takes DXT3's path and DXT4 takes DXT5's, so their colours are used as stored. DXT3
    // alpha is 4 bits per texel, low nibble first.
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
        for (int t = 0; t < 16; ++t)
            texels[t][3] = static_cast<uint8_t>(Expand((block[t / 2] >> (4 * (t & 1))) & 15, 4));
    else if (format == D3DFMT_DXT4 || format == D3DFMT_DXT5)
    {
        uint8_t alpha[8];
        AlphaValues(block, alpha);
        const uint64_t bits = Read48(block + 2);
        for (int t = 0; t < 16; ++t)
            texels[t][3] = alpha[(bits >> (3 * t)) & 7];
    }
}

// Squared RGB distance with alpha ignored. Its largest value, 3 x 255 x 255 = 195075, fits easily.
uint32_t Distance(const uint8_t *a, const uint8_t *b)
{
    uint32_t d = 0;
    for (int c = 0; c < 3; ++c)
    {
        const int32_t e = int32_t(a[c]) - int32_t(b[c]);
        d += static_cast<uint32_t>(e * e);
    }
    return d;
}

// Compares every pair of texels. If every texel of a DXT1 block has alpha below 128, first stays
// -1 and both end points become black.
void EncodeColourBlock(const uint8_t texels[16][4], bool dxt1, uint8_t *out)
{
    // The end points: the two texels farthest apart (the opaque ones, for DXT1).
    bool transparent = false;
    int first = -1, second = -1;
    uint32_t widest = 0;
    for (int a = 0; a < 16; ++a)
    {
        if (dxt1 && texels[a][3] < 128)
        {
            transparent = true;
            continue;
        }
        // A single counted texel is used as both end points.
        if (first < 0)
            first = second = a;
        for (int b = a + 1; b < 16; ++b)
        {
            if (dxt1 && texels[b][3] < 128)
                continue;
            const uint32_t d = Distance(texels[a], texels[b]);
            if (d > widest)
                widest = d, first = a, second = b;
        }
    }
    uint8_t hi[4] = {0, 0, 0, 0}, lo[4] = {0, 0, 0, 0};
    if (first >= 0)
    {
        std::memcpy(hi, texels[first], 4);
        std::memcpy(lo, texels[second], 4);
    }
    uint8_t word[2];
    EncodePixel(D3DFMT_R5G6B5, hi, word);
    uint32_t c0 = Read16(word);
    EncodePixel(D3DFMT_R5G6B5, lo, word);
    uint32_t c1 = Read16(word);
    // Four colours need c0 > c1; three and transparency need c0 <= c1.
    if (transparent ? c0 > c1 : c0 < c1)
        std::swap(c0, c1);
    // If the end points are equal, c0 <= c1 holds, so a DXT1 block falls into three-colour mode.
    // Index 3 then means transparent black, even when no texel is transparent.
    Write16(out, c0);
    Write16(out + 2, c1);
    uint8_t colours[4][4];
    // The palette is rebuilt from the stored, quantised end points, so each index is chosen
    // against the colours a decoder will actually produce.
    BlockColours(out, !dxt1, colours);
    const bool three = dxt1 && c0 <= c1;
    uint32_t indices = 0;
    for (int t = 0; t < 16; ++t)
    {
        uint32_t best = 0;
        // Texels with alpha below 128 take index 3 only in DXT1 three-colour mode. In four-colour
        // mode, alpha plays no part in the choice.
        if (three && texels[t][3] < 128)
            best = 3;
        else
        {
            uint32_t bestDistance = 0xFFFFFFFF;
            for (uint32_t i = 0; i < (three ? 3u : 4u); ++i)
            {
                const uint32_t d = Distance(texels[t], colours[i]);
                if (d < bestDistance)
                    bestDistance = d, best = i;
            }
        }
        // Index t goes into bits 2t of the word, which is written out little-endian below.
        indices |= best << (2 * t);
    }
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<uint8_t>(indices >> (8 * i));
}

void EncodeBlock(uint32_t format, const uint8_t texels[16][4], uint8_t *out)
{
    if (format == D3DFMT_DXT1)
    {
        EncodeColourBlock(texels, true, out);
        return;
    }
    if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3)
    {
        std::memset(out, 0, 8);
        for (int t = 0; t < 16; ++t)
            out[t / 2] |= static_cast<uint8_t>(Reduce(texels[t][3], 4) << (4 * (t & 1)));
    }
    else
    {
        // The alpha end points are the block's largest and smallest values. With 200 and 100,
        // alpha[2] is 1303 / 7 = 186. If all sixteen are equal, a0 == a1 selects the six-value
        // mode, and index 0 still matches exactly.
        uint8_t lo = 255, hi = 0;
        for (int t = 0; t < 16; ++t)
        {
            lo = texels[t][3] < lo ? texels[t][3] : lo;
            hi = texels[t][3] > hi ? texels[t][3] : hi;
        }
        out[0] = hi;
        out[1] = lo;
        uint8_t alpha[8];
        AlphaValues(out, alpha);
        uint64_t bits = 0;
        for (int t = 0; t < 16; ++t)
        {
            // Ties keep the lower index.
            uint32_t best = 0, bestDistance = 0x7FFFFFFF;
            for (uint32_t i = 0; i < 8; ++i)
            {
                const int32_t e = int32_t(alpha[i]) - int32_t(texels[t][3]);
                if (static_cast<uint32_t>(e * e) < bestDistance)
                    bestDistance = static_cast<uint32_t>(e * e), best = i;
            }
            bits |= uint64_t(best) << (3 * t);
        }
        for (int i = 0; i < 6; ++i)
            out[2 + i] = static_cast<uint8_t>(bits >> (8 * i));
    }
    // The colour block goes after the 8 alpha bytes, with four colours forced.
    EncodeColourBlock(texels, false, out + 8);
}

// A DXT1 block is 8 bytes; DXT2 to DXT5 blocks are 16.
uint32_t BlockBytes(uint32_t format)
{
    return format == D3DFMT_DXT1 ? 8 : 16;
}
} // namespace

bool PD3DIsBlockFormat(uint32_t format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

// Returns 0 for block formats as well as unknown ones, and callers use that 0 to mean "not a
// per-pixel format".
uint32_t PD3DPixelBytes(uint32_t format)
{
    switch (format)
    {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4: return 2;
    case D3DFMT_R3G3B2:
    case D3DFMT_A8:
    case D3DFMT_P8: return 1;
    default: return 0;
    }
}

bool PD3DIsKnownFormat(uint32_t format)
{
    return PD3DPixelBytes(format) != 0 || PD3DIsBlockFormat(format);
}

// A DXT1 level of 10 x 6 has 3 blocks across, so rowBytes is 24 with 2 rows, giving 48 bytes.
// A8R8G8B8 at 640 x 480 has a pitch of 2560 and a size of 1228800. Both the pitch and the size
// must stay within 0x7FFFFFFF, so the pitch fits the signed pitch parameters.
bool PD3DLevelLayout(uint32_t format, uint32_t width, uint32_t height, uint32_t *pitch,
                     uint64_t *bytes)
{
    if (width == 0 || height == 0 || !PD3DIsKnownFormat(format))
        return false;
    uint64_t rowBytes, rows;
    if (PD3DIsBlockFormat(format))
    {
        rowBytes = uint64_t((width + 3) / 4) * BlockBytes(format);
        rows = (height + 3) / 4;
    }
    else
    {
        rowBytes = uint64_t(width) * PD3DPixelBytes(format);
        rows = height;
    }
    if (rowBytes > 0x7FFFFFFF || rowBytes * rows > 0x7FFFFFFF)
        return false;
    *pitch = static_cast<uint32_t>(rowBytes);
    *bytes = rowBytes * rows;
    return true;
}

bool PD3DDecodeRect(uint32_t format, const uint8_t *bits, int32_t pitch, uint32_t width,
                    uint32_t height, const PALETTEENTRY *palette, uint8_t *rgba)
{
    // Only P8 needs the palette; every other format ignores it.
    if (format == D3DFMT_P8 && !palette)
        return false;
    if (PD3DIsBlockFormat(format))
    {
        uint8_t texels[16][4];
        // Edge blocks are decoded whole, but only texels inside width x height are copied. The
        // source therefore needs whole blocks. Offsets use signed 64-bit arithmetic, so a negative
        // pitch steps upward through the rows.
        for (uint32_t by = 0; by < (height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
            {
                DecodeBlock(format, bits + by * int64_t(pitch) + bx * BlockBytes(format), texels);
                for (uint32_t t = 0; t < 16; ++t)
                {
                    const uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
                    if (x < width && y < height)
                        std::memcpy(rgba + (uint64_t(y) * width + x) * 4, texels[t], 4);
                }
            }
        return true;
    }
    // Unknown formats have size 0 and are refused.
    const uint32_t size = PD3DPixelBytes(format);
    if (!size)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            DecodePixel(format, bits + y * int64_t(pitch) + x * size, palette,
                        rgba + (uint64_t(y) * width + x) * 4);
    return true;
}

bool PD3DEncodeRect(uint32_t format, const uint8_t *rgba, uint32_t width, uint32_t height,
                    uint8_t *bits, int32_t pitch)
{
    // A palette cannot be built from colours, so P8 is refused.
    if (format == D3DFMT_P8)
        return false;
    if (PD3DIsBlockFormat(format))
    {
        uint8_t texels[16][4];
        for (uint32_t by = 0; by < (height + 3) / 4; ++by)
            for (uint32_t bx = 0; bx < (width + 3) / 4; ++bx)
            {
                for (uint32_t t = 0; t < 16; ++t)
                {
                    uint32_t x = bx * 4 + t % 4, y = by * 4 + t / 4;
                    // Out-of-range texels copy the nearest edge texel, so a partial block is
                    // encoded from repeated real colours.
                    x = x < width ? x : width - 1;
                    y = y < height ? y : height - 1;
                    std::memcpy(texels[t], rgba + (uint64_t(y) * width + x) * 4, 4);
                }
                EncodeBlock(format, texels, bits + by * int64_t(pitch) + bx * BlockBytes(format));
            }
        return true;
    }
    const uint32_t size = PD3DPixelBytes(format);
    if (!size)
        return false;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            EncodePixel(format, rgba + (uint64_t(y) * width + x) * 4,
                        bits + y * int64_t(pitch) + x * size);
    return true;
}
