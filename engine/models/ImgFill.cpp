/*
 * Fills direct-colour images with solid colour, checker, grid, vertical ramp, radial and
 * random-noise patterns, and makes square textures and materials that hold them. Every fill runs
 * BeginFill, which checks the image and locks it for writing, then writes each pixel through the
 * renderer's put slot, then calls EndFill to unlock. A fill that BeginFill refuses returns
 * BeginFill's code and never unlocks. The make functions create a size-by-size texture image and
 * run one fill on it, and the material functions hand that image to Wrap. Checker and grid share
 * CellCounter to place cell edges along rows and columns.
 */
#include "models/ImgFill.h"

#include "core/Error.h"
#include "core/Random.h"
#include "device/RenderTable.h"
#include "maths/Colour.h"
#include "models/ImgMap.h"
#include "models/Material.h"

#include <cmath>

namespace
{
// Steps 1-3 of every fill: the code that refuses the image, or 0 with the image locked.
int32_t BeginFill(bz_IMGMAP *image)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    // Palette formats are refused before the lock, so Put never writes to a palette image.
    if (image->format == BZ_IMAGE_CLUT4 || image->format == BZ_IMAGE_CLUT8)
        return BZ_ERROR_UNSUPPORTED;
    const PDRenderFunctionTable &t = bzgRenderTable;
    if (!t.PDLockImgMap || !t.PDUnlockImgMap || !t.PDPutImgMapPixel)
        return BZ_ERROR_UNSUPPORTED;
    // The lock's own code is returned; anything but 0 means the image is not locked, and the
    // caller returns without EndFill.
    return t.PDLockImgMap(image, BZ_LOCK_WRITE);
}

int32_t EndFill(bz_IMGMAP *image)
{
    // Returns 0 whatever the unlock does, so a fill that got past BeginFill reports success.
    bzgRenderTable.PDUnlockImgMap(image);
    return 0;
}

void Put(bz_IMGMAP *image, int32_t x, int32_t y, bzColour c)
{
    // The colour's bytes go to the slot from the top one down: 0x80FF2000 gives 0x80, 0xFF, 0x20,
    // 0x00. The top byte is the one the opaque checker forces to 0xFF.
    bzgRenderTable.PDPutImgMapPixel(image, x, y, c >> 24 & 0xFF, c >> 16 & 0xFF, c >> 8 & 0xFF,
                                    c & 0xFF);
}

// A countdown over cells of a floating-point size: Step() before each row or column gives
// true when a new cell starts there (the first one included).
struct CellCounter
{
    float size;
    float left;
    bool Step()
    {
        // A cell starts once less than one pixel of it is left. left is reset to size rather than
        // increased by it, so the fraction is dropped each time. A size of 3.33 gives cells of 3
        // pixels, and any size under 1 makes every row or column its own cell.
        if (left < 1.0f)
        {
            left = size;
            return true;
        }
        return false;
    }
    void Advance() { left -= 1.0f; }
};

int32_t Checker(bz_IMGMAP *image, bzColour colour1, bzColour colour2, int32_t cellsX,
                int32_t cellsY)
{
    // Checked only when there is an image; a null one goes on to BeginFill's own code. Counts
    // under 1 would make the cell sizes below infinite or negative.
    if (image && (cellsX < 1 || cellsY < 1))
        return BZ_ERROR_INVALID_PARAMETER;
    if (int32_t code = BeginFill(image))
        return code;
    CellCounter rows{static_cast<float>(image->height) / static_cast<float>(cellsY), 0.0f};
    // Starting full means the first row and column start no new cell. With width 8 and cellsX 2, x
    // 0 to 3 keep the starting parity and x 4 to 7 flip it. The top-left cell, with both parities
    // false, gets colour2.
    rows.left = rows.size;
    bool rowParity = false;
    for (int32_t y = 0; y < image->height; ++y)
    {
        if (rows.Step())
            rowParity = !rowParity;
        CellCounter columns{static_cast<float>(image->width) / static_cast<float>(cellsX), 0.0f};
        columns.left = columns.size;
        bool parity = rowParity;
        for (int32_t x = 0; x < image->width; ++x)
        {
            if (columns.Step())
                parity = !parity;
            Put(image, x, y, parity ? colour1 : colour2);
            columns.Advance();
        }
        rows.Advance();
    }
    return EndFill(image);
}

bz_IMGMAP *Create(const char *name, uint8_t format, int16_t size)
{
    return bz_CreateImgMap(name, format, size, size,
                           BZ_IMGMAP_MAKE_TEXTURE | BZ_IMGMAP_OPT_NO_COMPRESS);
}

// Wraps a made image into a new material named like it; the material keeps the only reference.
// Every material variant gives up the image's own reference, not only the grid and the checker:
// a variant that kept it would return no pointer to the image, so that reference could never
// be released and the image would outlive its material.
bzMaterial *Wrap(bz_IMGMAP *image)
{
    if (!image)
        return nullptr;
    bzMaterial *material = bz_CreateMaterialFromTextureHandle(image);
    if (material)
        bz_RenameMaterial(material, image->name);
    // Runs whether or not a material was made, so the image's creation reference is dropped on
    // both paths.
    bz_ReleaseImgMap(image);
    return material;
}
} // namespace

int32_t bz_FillImgMap(bz_IMGMAP *image, bzColour colour)
{
    if (int32_t code = BeginFill(image))
        return code;
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
            Put(image, x, y, colour);
    return EndFill(image);
}

int32_t bz_FillImgMapChecker(bz_IMGMAP *image, bzColour colour1, bzColour colour2, int32_t cellsX,
                             int32_t cellsY)
{
    return Checker(image, colour1, colour2, cellsX, cellsY);
}

int32_t bz_FillImgMapCheckerOpaque(bz_IMGMAP *image, bzColour colour1, bzColour colour2,
                                   int32_t cellsX, int32_t cellsY)
{
    return Checker(image, colour1 | 0xFF000000u, colour2 | 0xFF000000u, cellsX, cellsY);
}

int32_t bz_FillImgMapGrid(bz_IMGMAP *image, bzColour colour1, bzColour colour2, int32_t cellsX,
                          int32_t cellsY)
{
    if (image && (cellsX < 1 || cellsY < 1))
        return BZ_ERROR_INVALID_PARAMETER;
    if (int32_t code = BeginFill(image))
        return code;
    // left starts at 0, so the first row and column are lines. With height 10 and cellsY 3, line
    // rows fall at y 0, 3, 6 and 9.
    CellCounter rows{static_cast<float>(image->height) / static_cast<float>(cellsY), 0.0f};
    for (int32_t y = 0; y < image->height; ++y)
    {
        const bool lineRow = rows.Step();
        CellCounter columns{static_cast<float>(image->width) / static_cast<float>(cellsX), 0.0f};
        for (int32_t x = 0; x < image->width; ++x)
        {
            const bool lineColumn = columns.Step();
            // A pixel on a cell's first row or first column is a line in colour2; the inside of
            // each cell is colour1.
            Put(image, x, y, lineRow || lineColumn ? colour2 : colour1);
            columns.Advance();
        }
        rows.Advance();
    }
    return EndFill(image);
}

int32_t bz_FillImgMapRamp(bz_IMGMAP *image, const bzColourRamp *ramp)
{
    if (image && !ramp)
        return BZ_ERROR_INVALID_PARAMETER;
    if (int32_t code = BeginFill(image))
        return code;
    for (int32_t y = 0; y < image->height; ++y)
    {
        // One colour per row, sampled at y/height*100: height 4 gives 0, 25, 50 and 75, so the
        // bottom row never reaches 100.
        const bzColour c = bz_ColourRamp_Sample(
            ramp, static_cast<float>(y) / static_cast<float>(image->height) * 100.0f);
        for (int32_t x = 0; x < image->width; ++x)
            Put(image, x, y, c);
    }
    return EndFill(image);
}

int32_t bz_FillImgMapRadial(bz_IMGMAP *image, const bzColourRamp *ramp, int32_t border)
{
    if (image && !ramp)
        return BZ_ERROR_INVALID_PARAMETER;
    if (int32_t code = BeginFill(image))
        return code;
    // The centre and radius both come from the width and serve both axes, which matches the square
    // images Create makes.
    const float centre = static_cast<float>(image->width) / 2.0f - 0.5f;
    const float radius = static_cast<float>(image->width) / 2.0f - static_cast<float>(border);
    // Pixels in the border or outside the circle are not written. A border of half the width or
    // more leaves the image untouched.
    if (radius > 0.0f)
        for (int32_t y = border; y <= image->height - border - 1; ++y)
            for (int32_t x = border; x <= image->width - border - 1; ++x)
            {
                const float dx = static_cast<float>(x) - centre;
                const float dy = static_cast<float>(y) - centre;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d <= radius)
                    Put(image, x, y, bz_ColourRamp_Sample(ramp, 100.0f - 100.0f * d / radius));
            }
    return EndFill(image);
}

int32_t bz_FillImgMapNoise(bz_IMGMAP *image, bzColour colour1, bzColour colour2)
{
    if (int32_t code = BeginFill(image))
        return code;
    float a[4], b[4];
    bz_Colour_ToFloats(colour1, a);
    bz_Colour_ToFloats(colour2, b);
    for (int32_t y = 0; y < image->height; ++y)
        for (int32_t x = 0; x < image->width; ++x)
        {
            // One random blend weight per pixel is shared by all four channels, so every pixel
            // lies on the line between the two colours.
            const float t = bz_RandomFloat(0.0f, 1.0f);
            int32_t c[4];
            for (int i = 0; i < 4; ++i)
                c[i] = static_cast<int32_t>((a[i] + t * (b[i] - a[i])) * 255.0f);
            // c[3] goes first, in the place where Put sends a colour's top byte.
            bzgRenderTable.PDPutImgMapPixel(image, x, y, c[3], c[0], c[1], c[2]);
        }
    return EndFill(image);
}

bz_IMGMAP *bz_MakeRampImgMap(const char *name, uint8_t format, int16_t size,
                             const bzColourRamp *ramp)
{
    // The fill's code is not passed on: a palette-format image, which every fill refuses, comes
    // back created but unfilled.
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapRamp(image, ramp);
    return image;
}

bz_IMGMAP *bz_MakeRadialImgMap(const char *name, uint8_t format, int16_t size,
                               const bzColourRamp *ramp, int32_t border)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapRadial(image, ramp, border);
    return image;
}

bz_IMGMAP *bz_MakeCheckerOpaqueImgMap(const char *name, uint8_t format, int16_t size,
                                      bzColour colour1, bzColour colour2, int32_t cellsX,
                                      int32_t cellsY)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapCheckerOpaque(image, colour1, colour2, cellsX, cellsY);
    return image;
}

bz_IMGMAP *bz_MakeColourImgMap(const char *name, uint8_t format, int16_t size, bzColour colour)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMap(image, colour);
    return image;
}

bz_IMGMAP *bz_MakeGridImgMap(const char *name, uint8_t format, int16_t size, bzColour colour1,
                             bzColour colour2, int32_t cellsX, int32_t cellsY)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapGrid(image, colour1, colour2, cellsX, cellsY);
    return image;
}

bz_IMGMAP *bz_MakeCheckerImgMap(const char *name, uint8_t format, int16_t size, bzColour colour1,
                                bzColour colour2, int32_t cellsX, int32_t cellsY)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapChecker(image, colour1, colour2, cellsX, cellsY);
    return image;
}

bz_IMGMAP *bz_MakeNoiseImgMap(const char *name, uint8_t format, int16_t size, bzColour colour1,
                              bzColour colour2)
{
    bz_IMGMAP *image = Create(name, format, size);
    if (image)
        bz_FillImgMapNoise(image, colour1, colour2);
    return image;
}

bzMaterial *bz_MakeRampMaterial(const char *name, uint8_t format, int16_t size,
                                const bzColourRamp *ramp)
{
    // A make that fails gives Wrap a null image, and the material call then returns null.
    return Wrap(bz_MakeRampImgMap(name, format, size, ramp));
}

bzMaterial *bz_MakeRadialMaterial(const char *name, uint8_t format, int16_t size,
                                  const bzColourRamp *ramp, int32_t border)
{
    return Wrap(bz_MakeRadialImgMap(name, format, size, ramp, border));
}

bzMaterial *bz_MakeCheckerOpaqueMaterial(const char *name, uint8_t format, int16_t size,
                                         bzColour colour1, bzColour colour2, int32_t cellsX,
                                         int32_t cellsY)
{
    return Wrap(bz_MakeCheckerOpaqueImgMap(name, format, size, colour1, colour2, cellsX, cellsY));
}

bzMaterial *bz_MakeColourMaterial(const char *name, uint8_t format, int16_t size, bzColour colour)
{
    return Wrap(bz_MakeColourImgMap(name, format, size, colour));
}

bzMaterial *bz_MakeGridMaterial(const char *name, uint8_t format, int16_t size, bzColour colour1,
                                bzColour colour2, int32_t cellsX, int32_t cellsY)
{
    return Wrap(bz_MakeGridImgMap(name, format, size, colour1, colour2, cellsX, cellsY));
}

bzMaterial *bz_MakeCheckerMaterial(const char *name, uint8_t format, int16_t size, bzColour colour1,
                                   bzColour colour2, int32_t cellsX, int32_t cellsY)
{
    return Wrap(bz_MakeCheckerImgMap(name, format, size, colour1, colour2, cellsX, cellsY));
}

bzMaterial *bz_MakeNoiseMaterial(const char *name, uint8_t format, int16_t size, bzColour colour1,
                                 bzColour colour2)
{
    return Wrap(bz_MakeNoiseImgMap(name, format, size, colour1, colour2));
}
