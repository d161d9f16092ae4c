// Resources: lock round trips at every level, uploads drawn, CopyRects, surface loading with
// format conversion and filtering, and references.
#include "D3d8TestSupport.h"

#include "pc/d3d8/D3d8Device.h"

#include <initializer_list>

namespace
{
// Each int is cut to its low byte, so expected byte lists can be written as plain integer lists.
std::vector<uint8_t> Bytes(std::initializer_list<int> values)
{
    std::vector<uint8_t> out;
    for (int v : values)
        out.push_back(uint8_t(v));
    return out;
}

// Fixture with helpers that fill image surfaces, read back their first bytes, and draw a texture
// to see its colour.
class D3d8ResourceTest : public D3d8Test
{
protected:
    // A CPU surface of the format filled with one pixel's (or one 4 x 4 block's) bytes.
    IDirect3DSurface8 *Filled(uint32_t width, uint32_t height, uint32_t format,
                              const std::vector<uint8_t> &unit)
    {
        IDirect3DSurface8 *s = nullptr;
        EXPECT_EQ(dev_->methods->CreateImageSurface(dev_, width, height, format, &s), D3D_OK);
        if (!s)
            return nullptr;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(s->methods->LockRect(s, &locked, nullptr, 0), D3D_OK);
        // DXT surfaces are laid out in 4 x 4 blocks, so rows and units count blocks, rounded up. A
        // 6-wide DXT1 surface gets 2 blocks of 8 bytes per row.
        const bool blocks = format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5;
        const uint32_t rows = blocks ? (height + 3) / 4 : height;
        const uint32_t units = blocks ? (width + 3) / 4 : width;
        // Each row starts at y times Pitch, so bytes past units times the unit size are left
        // untouched.
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < units; ++x)
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch +
                                x * unit.size(),
                            unit.data(), unit.size());
        EXPECT_EQ(s->methods->UnlockRect(s), D3D_OK);
        return s;
    }

    // The first bytes of a surface.
    static std::vector<uint8_t> Head(IDirect3DSurface8 *s, size_t count)
    {
        D3DLOCKED_RECT locked;
        std::vector<uint8_t> out(count);
        // Read-only lock. Only the start of the first row is copied, so count is expected to fit
        // in it.
        EXPECT_EQ(s->methods->LockRect(s, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        std::memcpy(out.data(), locked.pBits, count);
        EXPECT_EQ(s->methods->UnlockRect(s), D3D_OK);
        return out;
    }

    // Draws level 0 of the texture over the target with the given colour argument.
    uint32_t DrawnColour(IDirect3DTexture8 *texture, uint32_t argument = D3DTA_TEXTURE)
    {
        // SELECTARG1 with the given argument makes the drawn colour the texture alone. The target
        // is cleared black first, and the texture is unbound afterwards so the device no longer
        // holds it. Pixel (10, 10) is sampled.
        EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, texture), D3D_OK);
        EXPECT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        EXPECT_EQ(SetTss(0, D3DTSS_COLORARG1, argument), D3D_OK);
        EXPECT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
        ClearAll(0xFF000000);
        EXPECT_EQ(FullQuad(0xFFFFFFFF), D3D_OK);
        EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
        EXPECT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
        return At(ReadBack(), 10, 10);
    }
};

// One texture format case for the round-trip test: the pixel or block to fill, how to show it, and
// the colour expected.
struct FormatCase
{
    uint32_t format;
    const char *name;
    // The round-trip test takes a unit of 8 or more bytes to mean a DXT block.
    std::vector<uint8_t> unit; // one pixel, or one block
    uint32_t argument;         // the colour argument that shows it
    // Written as 0xRRGGBB, with no alpha byte.
    uint32_t drawn;            // the colour drawn, worked out by hand
};

// Units are little-endian. R5G6B5 bytes E0 07 are 0x07E0, all green, so 0x00FF00. A4R4G4B4 F0 80
// are 0x80F0: red 0, green F, blue 0. DXT1 has colour 0 = 0xF800 (red) with all indices 0. The
// DXT3 indices 0x55 pick colour 1, which is 0xF800. DXT5 alpha 0 is 0xFF, and ALPHAREPLICATE turns
// it into white.
const FormatCase kFormats[] = {
    {D3DFMT_A8R8G8B8, "A8R8G8B8", {0x20, 0x40, 0x80, 0xFF}, D3DTA_TEXTURE, 0x804020},
    {D3DFMT_X8R8G8B8, "X8R8G8B8", {0x20, 0x40, 0x80, 0x00}, D3DTA_TEXTURE, 0x804020},
    {D3DFMT_R5G6B5, "R5G6B5", {0xE0, 0x07}, D3DTA_TEXTURE, 0x00FF00},
    {D3DFMT_X1R5G5B5, "X1R5G5B5", {0x1F, 0x00}, D3DTA_TEXTURE, 0x0000FF},
    {D3DFMT_A1R5G5B5, "A1R5G5B5", {0x00, 0xFC}, D3DTA_TEXTURE, 0xFF0000},
    {D3DFMT_A4R4G4B4, "A4R4G4B4", {0xF0, 0x80}, D3DTA_TEXTURE, 0x00FF00},
    {D3DFMT_A8, "A8", {0x80}, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE, 0x808080},
    {D3DFMT_DXT1, "DXT1", {0x00, 0xF8, 0x1F, 0x00, 0, 0, 0, 0}, D3DTA_TEXTURE, 0xFF0000},
    {D3DFMT_DXT3,
     "DXT3",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F, 0x00, 0x00, 0xF8, 0x55, 0x55, 0x55,
      0x55},
     D3DTA_TEXTURE,
     0xFF0000},
    {D3DFMT_DXT5,
     "DXT5",
     {0xFF, 0x00, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0},
     D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE,
     0xFFFFFF},
};

TEST_F(D3d8ResourceTest, EveryLevelOfEveryTextureFormatLocksRoundTripAndDraws)
{
    for (const FormatCase &f : kFormats)
    {
        SCOPED_TRACE(f.name);
        IDirect3DTexture8 *t = nullptr;
        // Called before each case and expected to succeed.
        ASSERT_EQ(dev_->methods->ResourceManagerDiscardBytes(dev_, 0), D3D_OK);
        ASSERT_EQ(dev_->methods->CreateTexture(dev_, 64, 32, 0, 0, f.format, D3DPOOL_MANAGED, &t),
                  D3D_OK);
        // A 64 x 32 full chain: 64x32, 32x16, 16x8, 8x4, 4x2, 2x1, 1x1.
        ASSERT_EQ(t->methods->GetLevelCount(t), 7u);
        // DXT units are 8 or 16 bytes, while pixel units are at most 4.
        const bool blocks = f.unit.size() >= 8;
        for (uint32_t level = 0; level < 7; ++level)
        {
            D3DSURFACE_DESC desc;
            ASSERT_EQ(t->methods->GetLevelDesc(t, level, &desc), D3D_OK);
            EXPECT_EQ(desc.Width, 64u >> level);
            // 32 >> 5 is already 1, so levels 5 and 6 are one row high while the width keeps
            // halving.
            EXPECT_EQ(desc.Height, level < 5 ? 32u >> level : 1u);
            EXPECT_EQ(desc.Format, f.format);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(t->methods->LockRect(t, level, &locked, nullptr, 0), D3D_OK);
            // Block formats round up to whole blocks. At the 4 x 2 level, DXT1 has one block row
            // of 8 bytes, and the 1 x 1 level is still one whole block.
            const uint32_t rows = blocks ? (desc.Height + 3) / 4 : desc.Height;
            const uint32_t rowBytes = blocks ? (desc.Width + 3) / 4 * uint32_t(f.unit.size())
                                             : desc.Width * uint32_t(f.unit.size());
            // The pitch must equal the packed row size exactly, and Size is that row size times
            // the rows.
            EXPECT_EQ(uint32_t(locked.Pitch), rowBytes);
            EXPECT_EQ(desc.Size, rowBytes * rows);
            std::vector<uint8_t> pattern(size_t(rowBytes) * rows);
            for (size_t i = 0; i < pattern.size(); ++i)
                pattern[i] = uint8_t(i * 7 + level * 31 + 1);
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                            &pattern[size_t(y) * rowBytes], rowBytes);
            // A level that is already locked refuses a second lock, and an unlocked level refuses
            // a second unlock.
            EXPECT_EQ(t->methods->LockRect(t, level, &locked, nullptr, 0), D3DERR_INVALIDCALL);
            ASSERT_EQ(t->methods->UnlockRect(t, level), D3D_OK);
            EXPECT_EQ(t->methods->UnlockRect(t, level), D3DERR_INVALIDCALL);
            ASSERT_EQ(t->methods->LockRect(t, level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            std::vector<uint8_t> back(pattern.size());
            for (uint32_t y = 0; y < rows; ++y)
                std::memcpy(&back[size_t(y) * rowBytes],
                            static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch, rowBytes);
            ASSERT_EQ(t->methods->UnlockRect(t, level), D3D_OK);
            EXPECT_EQ(back, pattern) << "level " << level;
        }
        // The 7-level chain ends at level 6, so level 7 is refused both for its description and
        // for a lock.
        EXPECT_EQ(t->methods->GetLevelDesc(t, 7, nullptr), D3DERR_INVALIDCALL);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(t->methods->LockRect(t, 7, &locked, nullptr, 0), D3DERR_INVALIDCALL);
        // The right edge 68 passes the level-0 width of 64.
        const D3DRECT outside = {60, 0, 68, 4};
        EXPECT_EQ(t->methods->LockRect(t, 0, &locked, &outside, 0), D3DERR_INVALIDCALL);
        // Level 0 filled with the case's pixel draws its colour.
        IDirect3DSurface8 *level0 = nullptr, *source = nullptr;
        ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &level0), D3D_OK);
        source = Filled(64, 32, f.format, f.unit);
        ASSERT_NE(source, nullptr);
        // Null rectangles copy the whole source onto level 0, whose size and format match.
        ASSERT_EQ(dev_->methods->CopyRects(dev_, source, nullptr, 0, level0, nullptr), D3D_OK);
        EXPECT_EQ(DrawnColour(t, f.argument), f.drawn);
        Release(source);
        Release(level0);
        Release(t);
    }
}

TEST_F(D3d8ResourceTest, CopyRectsCopiesRectanglesToPointsOfTheSameFormatOnly)
{
    // The R5G6B5 pixel 0x1234 is stored as bytes 34 12.
    IDirect3DSurface8 *from = Filled(8, 8, D3DFMT_R5G6B5, {0x34, 0x12});
    IDirect3DSurface8 *to = Filled(8, 8, D3DFMT_R5G6B5, {0x00, 0x00});
    IDirect3DSurface8 *other = Filled(8, 8, D3DFMT_A8R8G8B8, {0, 0, 0, 0});
    const D3DRECT rect = {0, 0, 2, 1};
    const D3DPOINT point = {5, 3};
    // The 2 x 1 rectangle at the origin lands at (5, 3): pixels 5 and 6 of row 3, at 2 bytes each.
    ASSERT_EQ(dev_->methods->CopyRects(dev_, from, &rect, 1, to, &point), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(to->methods->LockRect(to, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t *row3 = static_cast<uint8_t *>(locked.pBits) + 3 * locked.Pitch;
    // Pixels 5 and 6 of row 3 (bytes 10 to 13) and nothing else.
    EXPECT_EQ(std::vector<uint8_t>(row3, row3 + 16),
              Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x34, 0x12, 0x34, 0x12, 0, 0}));
    // Row 2, above the copied row, stays zero.
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[2 * locked.Pitch + 10], 0);
    ASSERT_EQ(to->methods->UnlockRect(to), D3D_OK);
    const D3DPOINT outside = {7, 0};
    // At x = 7 the 2-wide rectangle would end at 9, past the 8-pixel width.
    EXPECT_EQ(dev_->methods->CopyRects(dev_, from, &rect, 1, to, &outside), D3DERR_INVALIDCALL);
    // The formats differ (R5G6B5 into A8R8G8B8), so the copy is refused.
    EXPECT_EQ(dev_->methods->CopyRects(dev_, from, nullptr, 0, other, nullptr), D3DERR_INVALIDCALL);
    // A count of 1 with no rectangle array is refused.
    EXPECT_EQ(dev_->methods->CopyRects(dev_, from, nullptr, 1, to, nullptr), D3DERR_INVALIDCALL);
    Release(from);
    Release(to);
    Release(other);
}

// Image formats into A8R8G8B8, their bytes worked out by hand (a missing alpha is opaque, a
// missing colour black, n bits widened as v x 255 / (2^n - 1) rounded).
TEST_F(D3d8ResourceTest, LoadSurfaceWidensEveryImageFormatToColour)
{
    PALETTEENTRY palette[256] = {};
    // PALETTEENTRY holds red, green, blue and flags. The P8 case expects blue 0x56, green 0x34,
    // red 0x12, and alpha 0x78 taken from the flags.
    palette[3] = {0x12, 0x34, 0x56, 0x78};
    struct Case
    {
        uint32_t format;
        const char *name;
        std::vector<uint8_t> pixel;
        std::vector<uint8_t> argb; // bytes B, G, R, A
    };
    // Traces: A1R5G5B5 0x83E0 has alpha 1 and green 31, so 0, FF, 0, FF. A4R4G4B4 0x8F40 has alpha
    // 8 (0x88), red F, green 4 (0x44) and blue 0. R3G3B2 0xE3 has red 7 and blue 3, which widen to
    // 0xFF.
    const Case cases[] = {
        {D3DFMT_P8, "P8", {3}, {0x56, 0x34, 0x12, 0x78}},
        {D3DFMT_A8, "A8", {0x9A}, {0, 0, 0, 0x9A}},
        {D3DFMT_R5G6B5, "R5G6B5", {0x1F, 0xF8}, {0xFF, 0, 0xFF, 0xFF}},
        {D3DFMT_A1R5G5B5, "A1R5G5B5", {0xE0, 0x83}, {0, 0xFF, 0, 0xFF}},
        {D3DFMT_A4R4G4B4, "A4R4G4B4", {0x40, 0x8F}, {0, 0x44, 0xFF, 0x88}},
        {D3DFMT_R8G8B8, "R8G8B8", {0x10, 0x20, 0x30}, {0x10, 0x20, 0x30, 0xFF}},
        {D3DFMT_A8R8G8B8, "A8R8G8B8", {0x11, 0x22, 0x33, 0x44}, {0x11, 0x22, 0x33, 0x44}},
        {D3DFMT_R3G3B2, "R3G3B2", {0xE3}, {0xFF, 0, 0xFF, 0xFF}},
    };
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    IDirect3DSurface8 *dest = nullptr;
    ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &dest), D3D_OK);
    for (const Case &c : cases)
    {
        IDirect3DSurface8 *source = Filled(4, 4, c.format, c.pixel);
        ASSERT_NE(source, nullptr);
        // Same size and no filter, so each pixel is only converted.
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, palette, nullptr,
                                             D3DX_FILTER_NONE, 0),
                  D3D_OK)
            << c.name;
        // Every source pixel is the same, so the first destination pixel shows the whole
        // conversion.
        EXPECT_EQ(Head(dest, 4), c.argb) << c.name;
        Release(source);
    }
    // A palettised image needs its palette.
    IDirect3DSurface8 *p8 = Filled(4, 4, D3DFMT_P8, {3});
    // P8 without a palette is refused.
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, p8, nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3DERR_INVALIDCALL);
    Release(p8);
    Release(dest);
    Release(t);
}

// One colour narrowed into every texture format, bytes worked out by hand (n bits as
// v x (2^n - 1) / 255 rounded; DXT1 takes alpha under 128 as transparent).
TEST_F(D3d8ResourceTest, LoadSurfaceNarrowsColourIntoEveryTextureFormat)
{
    struct Case
    {
        uint32_t format;
        const char *name;
        std::vector<uint8_t> source; // an A8R8G8B8 pixel: B, G, R, A
        std::vector<uint8_t> bytes;
    };
    // Alpha 0x44, red 0x33, green 0x22, blue 0x11.
    const std::vector<uint8_t> grey = {0x11, 0x22, 0x33, 0x44};
    // R5G6B5: red 0x33 x 31 / 255 = 6.2 -> 6, green 0x22 x 63 / 255 = 8.4 -> 8, blue 2, which
    // packs to 0x3102. X1R5G5B5 sets the top bit to give 0x9882; A1R5G5B5 clears it because alpha
    // 0x44 is under 128. A4R4G4B4 packs 4, 3, 2, 1 into 0x4321. Transparent DXT1 uses index 3 for
    // every pixel.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, "A8R8G8B8", grey, {0x11, 0x22, 0x33, 0x44}},
        {D3DFMT_X8R8G8B8, "X8R8G8B8", grey, {0x11, 0x22, 0x33, 0xFF}},
        {D3DFMT_R5G6B5, "R5G6B5", grey, {0x02, 0x31}},
        {D3DFMT_X1R5G5B5, "X1R5G5B5", grey, {0x82, 0x98}},
        {D3DFMT_A1R5G5B5, "A1R5G5B5", grey, {0x82, 0x18}},
        {D3DFMT_A4R4G4B4, "A4R4G4B4", grey, {0x21, 0x43}},
        {D3DFMT_A8, "A8", grey, {0x44}},
        {D3DFMT_DXT1, "DXT1 transparent", grey, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}},
        {D3DFMT_DXT1, "DXT1 red", {0, 0, 0xFF, 0xFF}, {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0}},
        {D3DFMT_DXT5,
         "DXT5",
         grey,
         {0x44, 0x44, 0, 0, 0, 0, 0, 0, 0x02, 0x31, 0x02, 0x31, 0, 0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        IDirect3DTexture8 *t = nullptr;
        ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, c.format, D3DPOOL_MANAGED, &t),
                  D3D_OK)
            << c.name;
        IDirect3DSurface8 *dest = nullptr, *source = Filled(4, 4, D3DFMT_A8R8G8B8, c.source);
        ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &dest), D3D_OK);
        // Triangle filtering between equal 4 x 4 sizes is only a conversion.
        ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, nullptr, nullptr,
                                             D3DX_FILTER_TRIANGLE, 0),
                  D3D_OK)
            << c.name;
        EXPECT_EQ(Head(dest, c.bytes.size()), c.bytes) << c.name;
        Release(source);
        Release(dest);
        Release(t);
    }
    // A pair straight across: a palette colour into R5G6B5 (0x12, 0x34, 0x56 -> 2, 13, 10).
    PALETTEENTRY palette[256] = {};
    palette[9] = {0x12, 0x34, 0x56, 0xFF};
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, &t),
              D3D_OK);
    IDirect3DSurface8 *dest = nullptr, *source = Filled(4, 4, D3DFMT_P8, {9});
    ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &dest), D3D_OK);
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, source, palette, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
    // 2 << 11 | 13 << 5 | 10 = 0x11AA, stored low byte first.
    EXPECT_EQ(Head(dest, 2), Bytes({0xAA, 0x11}));
    Release(source);
    Release(dest);
    Release(t);
}

TEST_F(D3d8ResourceTest, TriangleFilterHalvesIntoAveragesAndNoneTakesPixels)
{
    // A 4 x 4 of A8R8G8B8 whose blue byte is 10 x row + column and whose other bytes are
    // 0, 100, 200 by column parity.
    IDirect3DSurface8 *source = nullptr;
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 4, 4, D3DFMT_A8R8G8B8, &source), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(source->methods->LockRect(source, &locked, nullptr, 0), D3D_OK);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t *p = static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch + x * 4;
            p[0] = uint8_t(10 * y + x);
            p[1] = uint8_t(x % 2 ? 100 : 0);
            p[2] = uint8_t(y % 2 ? 200 : 0);
            p[3] = 255;
        }
    ASSERT_EQ(source->methods->UnlockRect(source), D3D_OK);
    IDirect3DSurface8 *half = nullptr;
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 2, 2, D3DFMT_A8R8G8B8, &half), D3D_OK);
    // Halving 4 x 4 into 2 x 2 averages each 2 x 2 block, rounding .5 up.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(half, nullptr, nullptr, source, nullptr, nullptr,
                                         D3DX_FILTER_TRIANGLE, 0),
              D3D_OK);
    // Blue: (0 + 1 + 10 + 11) / 4 = 5.5 -> 6, (2 + 3 + 12 + 13) / 4 = 7.5 -> 8, then 26, 28;
    // green (0 + 100) / 2 = 50; red (0 + 200) / 2 = 100.
    const std::vector<uint8_t> averaged = Bytes({6, 50, 100, 255, 8, 50, 100, 255});
    EXPECT_EQ(Head(half, 8), averaged);
    ASSERT_EQ(half->methods->LockRect(half, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Row 1 of the half: (20 + 21 + 30 + 31) / 4 = 25.5 -> 26, and (22 + 23 + 32 + 33) / 4 = 27.5
    // -> 28.
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[locked.Pitch], 26);
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[locked.Pitch + 4], 28);
    ASSERT_EQ(half->methods->UnlockRect(half), D3D_OK);
    // NONE takes the pixel at each destination pixel's corner: (0, 0) and (2, 0).
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(half, nullptr, nullptr, source, nullptr, nullptr,
                                         D3DX_FILTER_NONE, 0),
              D3D_OK);
    // Source (0, 0) has blue 0 and even parity, so green and red are 0. Source (2, 0) has blue 2.
    EXPECT_EQ(Head(half, 8), Bytes({0, 0, 0, 255, 2, 0, 0, 255}));
    // A source rectangle into a destination rectangle: the 2 x 2 at (2, 2) into (1, 1).
    const D3DRECT from = {2, 2, 4, 4}, to = {1, 1, 2, 2};
    // The 2 x 2 block from (2, 2) averages to 28 and lands in the one destination pixel (1, 1), at
    // byte Pitch + 4.
    ASSERT_EQ(D3DXLoadSurfaceFromSurface(half, nullptr, &to, source, nullptr, &from,
                                         D3DX_FILTER_TRIANGLE, 0),
              D3D_OK);
    ASSERT_EQ(half->methods->LockRect(half, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[locked.Pitch + 4], 28);
    ASSERT_EQ(half->methods->UnlockRect(half), D3D_OK);
    // The right edge 5 passes the source width of 4.
    const D3DRECT past = {2, 2, 5, 4};
    EXPECT_EQ(D3DXLoadSurfaceFromSurface(half, nullptr, nullptr, source, nullptr, &past,
                                         D3DX_FILTER_TRIANGLE, 0),
              D3DERR_INVALIDCALL);
    Release(half);
    Release(source);
}

TEST_F(D3d8ResourceTest, FilterTextureBoxFillsTheLowerLevels)
{
    IDirect3DTexture8 *t = nullptr;
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 0, 0, D3DFMT_A8, D3DPOOL_MANAGED, &t),
              D3D_OK);
    ASSERT_EQ(t->methods->GetLevelCount(t), 3u);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(t->methods->LockRect(t, 0, &locked, nullptr, 0), D3D_OK);
    // Level 0 holds 16 x (4y + x): row 0 is 0, 16, 32, 48 and row 1 is 64, 80, 96, 112.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            static_cast<uint8_t *>(locked.pBits)[y * locked.Pitch + x] = uint8_t(16 * (4 * y + x));
    ASSERT_EQ(t->methods->UnlockRect(t, 0), D3D_OK);
    ASSERT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), D3D_OK);
    // Level 1: (0 + 16 + 64 + 80) / 4 = 40, 72, 168, 200; level 2: (40 + 72 + 168 + 200) / 4.
    ASSERT_EQ(t->methods->LockRect(t, 1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const uint8_t *l1 = static_cast<uint8_t *>(locked.pBits);
    EXPECT_EQ(Bytes({l1[0], l1[1], l1[locked.Pitch], l1[locked.Pitch + 1]}),
              Bytes({40, 72, 168, 200}));
    ASSERT_EQ(t->methods->UnlockRect(t, 1), D3D_OK);
    ASSERT_EQ(t->methods->LockRect(t, 2, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // (40 + 72 + 168 + 200) / 4 = 120.
    EXPECT_EQ(static_cast<uint8_t *>(locked.pBits)[0], 120);
    ASSERT_EQ(t->methods->UnlockRect(t, 2), D3D_OK);
    // The texture has levels 0 to 2, so source level 3 is refused.
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 3, D3DX_FILTER_BOX), D3DERR_INVALIDCALL);
    Release(t);
}

TEST_F(D3d8ResourceTest, ResetKeepsManagedPixelsAndEveryGetAddsAReference)
{
    IDirect3DTexture8 *t = Texture(2, 2, {0xFF3060C0, 0xFF3060C0, 0xFF3060C0, 0xFF3060C0});
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(DrawnColour(t), 0x3060C0u);
    D3DPRESENT_PARAMETERS p = params_;
    // A reset with the same parameters sets render states back: cull mode reads CCW afterwards.
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    uint32_t cull = 0;
    ASSERT_EQ(dev_->methods->GetRenderState(dev_, D3DRS_CULLMODE, &cull), D3D_OK);
    EXPECT_EQ(cull, uint32_t(D3DCULL_CCW));
    // The managed texture's pixels draw the same after the reset.
    EXPECT_EQ(DrawnColour(t), 0x3060C0u);

    IDirect3DSurface8 *back = nullptr, *target = nullptr, *depth = nullptr, *level = nullptr;
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const int32_t backRefs = Refs(back);
    ASSERT_EQ(dev_->methods->GetRenderTarget(dev_, &target), D3D_OK);
    // The render target is the back buffer itself, and each get adds one reference.
    EXPECT_EQ(target, back);
    EXPECT_EQ(Refs(back), backRefs + 1);
    ASSERT_EQ(dev_->methods->GetDepthStencilSurface(dev_, &depth), D3D_OK);
    const int32_t depthRefs = Refs(depth);
    IDirect3DSurface8 *depth2 = nullptr;
    ASSERT_EQ(dev_->methods->GetDepthStencilSurface(dev_, &depth2), D3D_OK);
    EXPECT_EQ(Refs(depth), depthRefs + 1);
    EXPECT_EQ(Refs(t), 1);
    // Getting a level adds a reference to its texture.
    ASSERT_EQ(t->methods->GetSurfaceLevel(t, 0, &level), D3D_OK);
    EXPECT_EQ(Refs(t), 2);
    // A texture set on a stage is held by the device.
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, t), D3D_OK);
    EXPECT_EQ(Refs(t), 3);
    ASSERT_EQ(dev_->methods->SetTexture(dev_, 0, nullptr), D3D_OK);
    EXPECT_EQ(Refs(t), 2);
    Release(level);
    Release(depth2);
    Release(depth);
    Release(target);
    Release(back);
    Release(t);

    // A back buffer not asked for as lockable does not lock.
    p.Flags = 0;
    // Without the lockable flag, the new back buffer refuses locks.
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_EQ(back->methods->LockRect(back, &locked, nullptr, 0x8810), D3DERR_INVALIDCALL);
    Release(back);
}

TEST_F(D3d8ResourceTest, BadRequestsGetAnErrorCode)
{
    IDirect3DTexture8 *t = nullptr;
    IDirect3DVertexBuffer8 *vb = nullptr;
    IDirect3DIndexBuffer8 *ib = nullptr;
    IDirect3DSurface8 *s = nullptr;
    const int32_t bad = D3DERR_INVALIDCALL;
    // Sizes, formats, usages and pools.
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 0, 4, 1, 0, D3DFMT_A8R8G8B8, 1, &t), bad);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 0x80000000u, 1, 0, D3DFMT_A8R8G8B8, 1, &t),
              bad);
    // P8 and R8G8B8 are refused as textures, though the loading test takes them as image-surface
    // sources.
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_P8, 1, &t), bad);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_R8G8B8, 1, &t), bad);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, 999, 1, &t), bad);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0x4000, D3DFMT_A8R8G8B8, 1, &t), bad);
    EXPECT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, 7, &t), bad);
    // Each failed create leaves its out pointer null.
    EXPECT_EQ(t, nullptr);
    EXPECT_EQ(dev_->methods->CreateVertexBuffer(dev_, 0, 0, kTlFvf, 1, &vb), bad);
    EXPECT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64, 0x4000, kTlFvf, 1, &vb), bad);
    EXPECT_EQ(dev_->methods->CreateIndexBuffer(dev_, 64, 0, 102, 1, &ib), bad);
    EXPECT_EQ(dev_->methods->CreateImageSurface(dev_, 0, 0, D3DFMT_A8R8G8B8, &s), bad);
    EXPECT_EQ(dev_->methods->CreateImageSurface(dev_, 4, 4, 12345, &s), bad);
    EXPECT_EQ(vb, nullptr);
    EXPECT_EQ(ib, nullptr);
    EXPECT_EQ(s, nullptr);
    // States.
    EXPECT_EQ(SetRs(3, 1), bad);
    EXPECT_EQ(SetRs(255, 1), bad);
    EXPECT_EQ(SetRs(256, 1), bad);
    EXPECT_EQ(SetRs(D3DRS_CULLMODE, 9), bad);
    EXPECT_EQ(SetRs(D3DRS_STENCILPASS, 4), bad);
    EXPECT_EQ(SetTss(4, D3DTSS_COLOROP, D3DTOP_MODULATE), bad);
    EXPECT_EQ(SetTss(0, 7, 0), bad);
    EXPECT_EQ(SetTss(0, 32, 0), bad);
    EXPECT_EQ(SetTss(0, D3DTSS_COLOROP, 6), bad);
    EXPECT_EQ(SetTss(0, D3DTSS_COLORARG1, 0x40), bad);
    EXPECT_EQ(dev_->methods->SetTexture(dev_, 4, nullptr), bad);
    EXPECT_EQ(dev_->methods->SetVertexShader(dev_, D3DFVF_XYZ | D3DFVF_NORMAL), bad);
    EXPECT_EQ(dev_->methods->SetVertexShaderConstant(dev_, 95, &params_, 2), bad);
    // Draws without a scene, without a stream.
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), bad);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->BeginScene(dev_), bad);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 1), bad);
    EXPECT_EQ(dev_->methods->DrawIndexedPrimitive(dev_, D3DPT_TRIANGLELIST, 0, 3, 0, 1), bad);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), bad);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->EndScene(dev_), bad);
    // A clear with no flags, or a count of 1 with null rectangles, is refused.
    EXPECT_EQ(dev_->methods->Clear(dev_, 0, nullptr, 0, 0, 1.0f, 0), bad);
    EXPECT_EQ(dev_->methods->Clear(dev_, 1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), bad);
    // One pixel wider than the target.
    const D3DVIEWPORT8 tooWide = {0, 0, kWidth + 1, kHeight, 0.0f, 1.0f};
    EXPECT_EQ(dev_->methods->SetViewport(dev_, &tooWide), bad);

    // Releasing a bound resource: the device keeps it until it is unbound.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 4 * sizeof(TlVertex), 0, kTlFvf, 1, &vb),
              D3D_OK);
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, sizeof(TlVertex)), D3D_OK);
    ASSERT_EQ(dev_->methods->SetVertexShader(dev_, kTlFvf), D3D_OK);
    // The stream still holds the buffer, so the fan below (2 triangles, 4 vertices) draws from it.
    Release(vb);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_TRIANGLEFAN, 0, 2), D3D_OK);
    // A stride too small for the vertex format.
    IDirect3DVertexBuffer8 *small = nullptr;
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64, 0, kTlFvf, 1, &small), D3D_OK);
    // A stride of 16 is too small for kTlFvf vertices, and primitive type 9 is unknown.
    ASSERT_EQ(dev_->methods->SetStreamSource(dev_, 0, small, 16), D3D_OK);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, D3DPT_POINTLIST, 0, 1), bad);
    EXPECT_EQ(dev_->methods->DrawPrimitive(dev_, 9, 0, 1), bad);
    ASSERT_EQ(dev_->methods->EndScene(dev_), D3D_OK);

    // A device released while resources live: they refuse every call but their release.
    ASSERT_EQ(dev_->methods->CreateImageSurface(dev_, 4, 4, D3DFMT_A8R8G8B8, &s), D3D_OK);
    ASSERT_EQ(dev_->methods->CreateTexture(dev_, 4, 4, 1, 0, D3DFMT_A8R8G8B8, 1, &t), D3D_OK);
    // The resources add no reference to the device, so this release destroys it while they live.
    EXPECT_EQ(Refs(dev_), 1);
    EXPECT_EQ(dev_->methods->com.release(reinterpret_cast<PDComObject *>(dev_)), 0u);
    dev_ = nullptr;
    D3DLOCKED_RECT locked;
    uint8_t *p = nullptr;
    // The orphaned surface, texture and buffer refuse locks and filtering. Their releases still
    // succeed, and TearDown sees dev_ null.
    EXPECT_EQ(s->methods->LockRect(s, &locked, nullptr, 0), bad);
    EXPECT_EQ(t->methods->LockRect(t, 0, &locked, nullptr, 0), bad);
    EXPECT_EQ(small->methods->Lock(small, 0, 0, &p, 0), bad);
    EXPECT_EQ(D3DXFilterTexture(t, nullptr, 0, D3DX_FILTER_BOX), bad);
    // At least s, t and small are still live here.
    EXPECT_GT(PD3DLiveObjectCount(), 1);
    Release(s);
    Release(t);
    Release(small);
}
} // namespace

namespace
{
// Every lock of the back buffer reads the frame back from OpenGL, the display's once-a-frame lock
// (read-only, no system lock, no dirty update) too: its bytes are the frame drawn before it, by
// either read-back, also when drawing went on after an earlier lock.
TEST_F(D3d8Test, EveryLockOfTheBackBufferReadsTheFrameDrawnBeforeIt)
{
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    ASSERT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
    ASSERT_EQ(SetTss(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE), D3D_OK);
    // Read-only, no system lock, no dirty update.
    constexpr uint32_t kFrameLock = D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK | D3DLOCK_NO_DIRTY_UPDATE;
    // The first pass lets OpenGL write pixels as laid out; the second converts them.
    for (const int32_t direct : {1, 0})
    {
        SCOPED_TRACE(direct ? "written by OpenGL as laid out" : "converted");
        PD3DGLSetDirectReadBack(direct);
        for (const auto &[colour, over] :
             {std::pair<uint32_t, uint32_t>{0xFFC02040, 0xFF30A050}, {0xFF2060E0, 0xFFE0E020}})
        {
            ClearAll(0xFF000000);
            ASSERT_EQ(FullQuad(colour), D3D_OK);
            // Each back-buffer lock must read back exactly once, so the counter rises by 1 and
            // then 2.
            const uint64_t before = PD3DGLSurfacesReadBack();
            D3DLOCKED_RECT locked;
            ASSERT_EQ(back->methods->LockRect(back, &locked, nullptr, kFrameLock), D3D_OK);
            ASSERT_EQ(back->methods->UnlockRect(back), D3D_OK);
            EXPECT_EQ(PD3DGLSurfacesReadBack() - before, 1u);
            // The left half drawn over; the lock's bytes read from the last pixel on.
            ASSERT_EQ(Quad(-0.5f, -0.5f, kWidth / 2 - 0.5f, kHeight - 0.5f, over), D3D_OK);
            ASSERT_EQ(back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
            const auto pixel = [&](int x, int y)
            {
                uint32_t p = 0;
                std::memcpy(&p,
                            static_cast<const uint8_t *>(locked.pBits) +
                                size_t(y) * size_t(locked.Pitch) + size_t(x) * 4,
                            4);
                // Alpha is masked off, so only colour is compared.
                return p & 0xFFFFFFu;
            };
            EXPECT_EQ(pixel(kWidth - 1, kHeight - 1), colour & 0xFFFFFFu);
            EXPECT_EQ(pixel(0, 0), over & 0xFFFFFFu);
            // Column kWidth / 2 is the first pixel right of the drawn-over half.
            EXPECT_EQ(pixel(kWidth / 2, 0), colour & 0xFFFFFFu);
            EXPECT_EQ(pixel(kWidth / 2 - 1, kHeight - 1), over & 0xFFFFFFu);
            ASSERT_EQ(back->methods->UnlockRect(back), D3D_OK);
            EXPECT_EQ(PD3DGLSurfacesReadBack() - before, 2u);
            // The whole frame, read row by row from the first.
            const std::vector<uint32_t> frame = ReadBack();
            EXPECT_EQ(At(frame, 5, 40), over & 0xFFFFFFu);
            EXPECT_EQ(At(frame, 60, 3), colour & 0xFFFFFFu);
        }
    }
    // The read-back setting is put back to 1 once both passes are done.
    PD3DGLSetDirectReadBack(1);
    EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    Release(back);
}
} // namespace
