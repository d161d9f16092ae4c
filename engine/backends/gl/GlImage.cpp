// The image-map slots of the OpenGL back end: pixel, palette and lock access on the image's
// own copy of its pixels, and the making, remaking and freeing of its texture.
#include "backends/gl/GlImage.h"

#include "backends/gl/GlImageInternal.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"

#include <GL/gl.h>

using namespace bzOGLImage;

namespace
{
// The palette copy always has this many entries, whatever count is passed.
constexpr int32_t kPaletteEntries = 256;

// Reads the low byte first, as the pixel writes store it, so the result does not depend on the
// host's byte order.
uint16_t Word(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
} // namespace

// 888 is stored in four bytes like 8888; any format not listed takes two.
uint8_t OGL_BytesPerPixel(uint8_t format)
{
    switch (format)
    {
    case BZ_IMAGE_888:
    case BZ_IMAGE_8888: return 4;
    case BZ_IMAGE_ALPHA: return 1;
    default: return 2;
    }
}

int32_t OGL_PutImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, int32_t a, int32_t r, int32_t g,
                           int32_t b)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!image->pixels)
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    if (!HasPixel(image, x, y))
        return BZ_ERROR_INVALID_PARAMETER;
    uint8_t *p = PixelAt(image, x, y);
    uint32_t word;
    switch (image->format)
    {
    case BZ_IMAGE_888:
    case BZ_IMAGE_8888:
        p[0] = static_cast<uint8_t>(b);
        p[1] = static_cast<uint8_t>(g);
        p[2] = static_cast<uint8_t>(r);
        if (image->format == BZ_IMAGE_8888)
            p[3] = static_cast<uint8_t>(a);
        return 0;
    // Keeps the top 5, 6 and 5 bits: r = 255, g = 128, b = 64 gives 0xF800 | 0x400 | 0x8 = 0xFC08.
    case BZ_IMAGE_565: word = ((r & 0xF8) << 8) | ((g & 0xFC) << 3) | ((b & 0xFF) >> 3); break;
    case BZ_IMAGE_1555:
        // Alpha keeps only its top bit, so any alpha of 128 or more makes the pixel opaque.
        word = ((a & 0x80) << 8) | ((r & 0xF8) << 7) | ((g & 0xF8) << 2) | ((b & 0xFF) >> 3);
        break;
    // Other formats write nothing and still answer 0.
    default: return 0;
    }
    // Low byte first, the order Word reads.
    p[0] = static_cast<uint8_t>(word);
    p[1] = static_cast<uint8_t>(word >> 8);
    return 0;
}

int32_t OGL_GetImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *a, uint8_t *r,
                           uint8_t *g, uint8_t *b)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (image->format != BZ_IMAGE_888 && image->format != BZ_IMAGE_8888 &&
        image->format != BZ_IMAGE_565 && image->format != BZ_IMAGE_1555)
        return BZ_ERROR_UNSUPPORTED;
    if (!image->pixels)
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    if (!HasPixel(image, x, y))
        return BZ_ERROR_INVALID_PARAMETER;
    const uint8_t *p = PixelAt(image, x, y);
    uint32_t alpha = 255, red, green, blue;
    if (image->format == BZ_IMAGE_888 || image->format == BZ_IMAGE_8888)
    {
        blue = p[0];
        green = p[1];
        red = p[2];
        if (image->format == BZ_IMAGE_8888)
            alpha = p[3];
    }
    else if (image->format == BZ_IMAGE_565)
    {
        const uint32_t w = Word(p);
        const uint32_t r5 = w >> 11, g6 = (w >> 5) & 0x3F, b5 = w & 0x1F;
        // Widens 5 and 6 bits back to 8 by repeating the top bits below: r5 = 31 gives 248 + 7 =
        // 255, r5 = 0 gives 0, and g6 = 63 gives 252 + 3 = 255.
        red = r5 * 8 + r5 / 4;
        green = g6 * 4 + g6 / 16;
        blue = b5 * 8 + b5 / 4;
    }
    else
    {
        const uint32_t w = Word(p);
        const uint32_t r5 = (w >> 10) & 0x1F, g5 = (w >> 5) & 0x1F, b5 = w & 0x1F;
        alpha = (w & 0x8000) ? 255 : 0;
        red = r5 * 8 + r5 / 8;
        green = g5 * 8 + g5 / 8;
        blue = b5 * 8 + b5 / 8;
    }
    // Any output pointer may be null and is then left unwritten.
    if (a)
        *a = static_cast<uint8_t>(alpha);
    if (r)
        *r = static_cast<uint8_t>(red);
    if (g)
        *g = static_cast<uint8_t>(green);
    if (b)
        *b = static_cast<uint8_t>(blue);
    return 0;
}

int32_t OGL_PutImgMapPixelIndex(bz_IMGMAP *image, int32_t x, int32_t y, int32_t index)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (image->format != BZ_IMAGE_CLUT4 && image->format != BZ_IMAGE_CLUT8 &&
        image->format != BZ_IMAGE_ALPHA)
    {
        BZ_SET_ORIGIN();
        bz_ReportError("Not a palettised texture", "%s", image->name ? image->name : "");
        return 0;
    }
    if (!image->pixels)
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    if (!HasPixel(image, x, y))
        return BZ_ERROR_INVALID_PARAMETER;
    uint8_t &byte = image->pixels[IndexOffset(image, x, y)];
    // CLUT8 and alpha images keep one byte per pixel. CLUT4 packs two: the even x in the high
    // nibble, the odd x in the low one, keeping only the index's low 4 bits. Example: byte 0xAB, x
    // = 3, index 5 gives 0xA5.
    if (image->format != BZ_IMAGE_CLUT4)
        byte = static_cast<uint8_t>(index);
    else if (x & 1)
        byte = static_cast<uint8_t>((byte & 0xF0) | (index & 0x0F));
    else
        byte = static_cast<uint8_t>((byte & 0x0F) | ((index & 0x0F) << 4));
    return 0;
}

int32_t OGL_SetImgMapPalette(bz_IMGMAP *image, const uint32_t *palette, int32_t count)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (count < 0 || count > kPaletteEntries || (count > 0 && !palette))
        return BZ_ERROR_INVALID_PARAMETER;
    // Always the whole 256 entries, so that any index a pixel holds reads a colour; the copy
    // is made once and then reused.
    if (!image->paletteCopy)
    {
        image->paletteCopy =
            static_cast<uint32_t *>(bz_MemAlloc(kPaletteEntries * sizeof(uint32_t), 0));
        if (!image->paletteCopy)
            return BZ_ERROR_NO_MEMORY;
    }
    for (int32_t i = 0; i < kPaletteEntries; ++i)
        image->paletteCopy[i] = i < count ? palette[i] : kWhite;
    return 0;
}

// Locking only makes sure a pixel copy exists and marks the image locked; a second lock reuses the
// same copy. The second argument is not read.
int32_t OGL_LockImgMap(bz_IMGMAP *image, int32_t)
{
    if (!image)
        return BZ_ERROR_INVALID_PARAMETER;
    if (!image->pixels)
    {
        // A new copy is zeroed and sized width times bytes per pixel times height. For example,
        // 20000 pixels wide at 4 bytes gives a pitch of 80000, past 0xFFFF, and is refused.
        if (image->width <= 0 || image->height <= 0)
            return BZ_ERROR_INVALID_PARAMETER;
        const uint8_t bpp = OGL_BytesPerPixel(image->format);
        const uint64_t pitch = static_cast<uint64_t>(image->width) * bpp;
        const uint64_t bytes = pitch * static_cast<uint64_t>(image->height);
        if (pitch > 0xFFFF)
            return BZ_ERROR_UNSUPPORTED; // the row pitch is a 16-bit field
        if (bytes > BZ_MEM_MAX_BLOCK)
            return BZ_ERROR_NO_MEMORY;
        image->pixels =
            static_cast<uint8_t *>(bz_MemAlloc(static_cast<uint32_t>(bytes), BZ_MEM_CLEAR));
        if (!image->pixels)
            return BZ_ERROR_NO_MEMORY;
        image->bytesPerPixel = bpp;
        image->pitch = static_cast<uint16_t>(pitch);
    }
    image->flags |= BZ_IMGMAP_LOCKED;
    return 0;
}

int32_t OGL_UnlockImgMap(bz_IMGMAP *image)
{
    if (!image || !image->pixels)
        return BZ_ERROR_INVALID_PARAMETER;
    int32_t code = 0;
    // Only an image already made a texture with a name is uploaded again. The locked flag is
    // cleared even when that upload fails, and its code is returned.
    if ((image->flags & BZ_IMGMAP_TEXTURE) && image->textureName)
    {
        glBindTexture(GL_TEXTURE_2D, image->textureName);
        code = OGL_UploadImgMapTexture(image);
    }
    image->flags &= static_cast<uint8_t>(~BZ_IMGMAP_LOCKED);
    return code;
}

void OGL_MakeImgMapATexture(bz_IMGMAP *image)
{
    // Returns at once for an image already marked as a texture; OGL_UpdateImgMapTexture clears the
    // mark first to force a new upload.
    if (!image || (image->flags & BZ_IMGMAP_TEXTURE))
        return;
    image->flags |= BZ_IMGMAP_TEXTURE;
    // A texture made again (after a change of pixels or format) keeps its name.
    if (!image->textureName)
    {
        GLuint name = 0;
        glGenTextures(1, &name);
        image->textureName = name;
    }
    glBindTexture(GL_TEXTURE_2D, image->textureName);
    // After a failure the name is deleted and the mark cleared, so a later call generates a new
    // name and tries again.
    if (OGL_UploadImgMapTexture(image) != 0)
    {
        // No texture: the image stays without one and keeps its pixels.
        GLuint name = image->textureName;
        glDeleteTextures(1, &name);
        image->textureName = 0;
        image->flags &= static_cast<uint8_t>(~BZ_IMGMAP_TEXTURE);
        return;
    }
    image->pitch = static_cast<uint16_t>(RowBytes(image) & 0xFFFF);
    // The pixel copy is freed after a successful upload, so later pixel access needs a lock, which
    // makes a new zeroed copy.
    bz_MemFree(image->pixels);
    image->pixels = nullptr;
}

int32_t OGL_UpdateImgMapTexture(bz_IMGMAP *image)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    // Updated first, since a format change alters the size of a pixel.
    image->bytesPerPixel = OGL_BytesPerPixel(image->format);
    if (image->flags & BZ_IMGMAP_TEXTURE)
    {
        // Clearing the mark lets OGL_MakeImgMapATexture pass its guard and upload again under the
        // same name; an image that is not a texture is left as it is.
        image->flags &= static_cast<uint8_t>(~BZ_IMGMAP_TEXTURE);
        OGL_MakeImgMapATexture(image);
    }
    return 0;
}

// Besides the texture, the pixel copy and the palette copy the image owns are freed here: the
// image's release frees the record right after this call, and a resize needs the old-sized copy
// gone so that its next lock makes one of the new size.
void OGL_FreeImgMapTexture(bz_IMGMAP *image)
{
    if (!image)
        return;
    if (image->textureName)
    {
        GLuint name = image->textureName;
        glDeleteTextures(1, &name);
    }
    // The name is zeroed even when there was none, so a later OGL_MakeImgMapATexture generates a
    // fresh one.
    image->textureName = 0;
    bz_MemFree(image->pixels);
    image->pixels = nullptr;
    bz_MemFree(image->paletteCopy);
    image->paletteCopy = nullptr;
}
