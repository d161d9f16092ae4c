#include "backends/d3d8/D3d8Image.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8State.h"
#include "core/Bytes.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "files/File.h"
#include "models/ImgMap.h"
#include "pc/PcScreen.h"

#include <cstdio>
#include <cstring>

bzDX8ImageState bzgDX8Image = {{}, 0, 0, 0, 2048, {}, 0};

namespace
{
constexpr int32_t kMaxLevels = 16;

template <typename T> void ReleaseObject(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

IDirect3DTexture8 *Texture(const bz_IMGMAP *image)
{
    return static_cast<IDirect3DTexture8 *>(image->texture);
}
IDirect3DSurface8 *Surface(const bz_IMGMAP *image)
{
    return static_cast<IDirect3DSurface8 *>(image->surface);
}
PALETTEENTRY *Palette(const bz_IMGMAP *image)
{
    return reinterpret_cast<PALETTEENTRY *>(image->palette);
}
bool SharedPalette(const bz_IMGMAP *image)
{
    return Palette(image) == bzgDX8Image.identity;
}

bool IsBlock(uint32_t format)
{
    return format == D3DFMT_DXT1 || format == D3DFMT_DXT2 || format == D3DFMT_DXT3 ||
           format == D3DFMT_DXT4 || format == D3DFMT_DXT5;
}

// A palette of 256 grey entries (i, i, i, 255), or null.
uint32_t *NewGreyPalette()
{
    auto *p = static_cast<PALETTEENTRY *>(bz_MemAlloc(256 * sizeof(PALETTEENTRY), 0));
    if (!p)
        return nullptr;
    for (int i = 0; i < 256; ++i)
        p[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    return reinterpret_cast<uint32_t *>(p);
}

void FreePalette(bz_IMGMAP *image)
{
    if (image->palette && !SharedPalette(image))
        bz_MemFree(image->palette);
    image->palette = nullptr;
}

// The image's engine format from its device format, once the system surface is gone.
uint8_t FormatFromDevice(const bz_IMGMAP *image)
{
    switch (image->deviceFormat)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8: return BZ_IMAGE_888;
    case D3DFMT_A8R8G8B8: return BZ_IMAGE_8888;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5: return BZ_IMAGE_565;
    case D3DFMT_A1R5G5B5: return BZ_IMAGE_1555;
    case D3DFMT_A8: return BZ_IMAGE_ALPHA;
    case D3DFMT_P8:
        // The image's own format tells the palette kind: an alpha image keeps its alpha
        // palette, a 16-colour image stays CLUT4, any other palettised image CLUT8.
        if (image->format == BZ_IMAGE_ALPHA)
            return BZ_IMAGE_ALPHA;
        return image->format == BZ_IMAGE_CLUT4 ? BZ_IMAGE_CLUT4 : BZ_IMAGE_CLUT8;
    default: return BZ_IMAGE_INVALID;
    }
}

// Builds an A8R8G8B8 copy of an A8 surface (each a: 0 when 0, else a << 24 | 0xFFFFFF) and
// loads dest from it. The copy is loaded only once it is filled: a source that cannot be read
// (locked elsewhere) or a copy that cannot be written leaves dest as it is, where loading the
// unwritten copy would put whatever a new image surface holds into it.
void ExpandAlphaSurface(IDirect3DSurface8 *dest, IDirect3DSurface8 *source)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    D3DSURFACE_DESC desc;
    if (!d || source->methods->GetDesc(source, &desc) != D3D_OK)
        return;
    D3DLOCKED_RECT from, to;
    if (source->methods->LockRect(source, &from, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return;
    IDirect3DSurface8 *wide = nullptr;
    if (d->methods->CreateImageSurface(d, desc.Width, desc.Height, D3DFMT_A8R8G8B8, &wide) !=
            D3D_OK ||
        !wide)
    {
        source->methods->UnlockRect(source);
        return;
    }
    const bool filled = wide->methods->LockRect(wide, &to, nullptr, 0) == D3D_OK;
    if (filled)
    {
        for (uint32_t y = 0; y < desc.Height; ++y)
        {
            const uint8_t *s = static_cast<const uint8_t *>(from.pBits) + size_t(y) * from.Pitch;
            auto *t = reinterpret_cast<uint32_t *>(static_cast<uint8_t *>(to.pBits) +
                                                   size_t(y) * to.Pitch);
            for (uint32_t x = 0; x < desc.Width; ++x)
                t[x] = s[x] == 0 ? 0u : (uint32_t(s[x]) << 24 | 0x00FFFFFFu);
        }
        wide->methods->UnlockRect(wide);
    }
    source->methods->UnlockRect(source);
    if (filled)
        D3DXLoadSurfaceFromSurface(dest, nullptr, nullptr, wide, nullptr, nullptr, D3DX_FILTER_NONE,
                                   0);
    ReleaseObject(wide);
}

bool Inside(const bz_IMGMAP *image, int32_t x, int32_t y)
{
    return x >= 0 && y >= 0 && x < image->width && y < image->height;
}

// The address of a pixel of a locked image, or the code that refuses it.
int32_t PixelAt(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t **out)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!(image->flags & BZ_IMGMAP_LOCKED) || !image->pixels)
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    if (!Inside(image, x, y))
        return BZ_ERROR_INVALID_PARAMETER;
    *out = image->pixels + size_t(y) * image->pitch + size_t(x) * image->bytesPerPixel;
    return 0;
}

uint8_t Widen5(uint32_t v)
{
    return uint8_t((v << 3) | (v >> 2));
}

bool SameFormatCopy(IDirect3DSurface8 *dest, IDirect3DSurface8 *source)
{
    D3DSURFACE_DESC a, b;
    return dest->methods->GetDesc(dest, &a) == D3D_OK &&
           source->methods->GetDesc(source, &b) == D3D_OK && a.Format == b.Format;
}

uint32_t LevelsWanted(const bz_IMGMAP *image)
{
    return (image->textureFlags & BZ_IMGTEX_SINGLE_LEVEL) ? 1 : 0;
}
} // namespace

void SetKeepSystemCopies(uint32_t keep)
{
    bzgDX8Image.keepSystemCopies = keep;
}

void SetPaletteTexturesEnabled(uint32_t on)
{
    bzgDX8Image.paletteTextures = on;
}

void DX8_ResetGammaRamp()
{
    for (int i = 0; i < 256; ++i)
        bzgDX8Image.identity[i] = {uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(i)};
}

uint32_t ChooseImgMapTextureFormat(const bz_IMGMAP *image)
{
    const bool plain = (image->flags & BZ_IMGMAP_NO_COMPRESS) != 0;
    const bool deep = (image->flags & BZ_IMGMAP_MARK) != 0;
    const bool oneBit = (image->flags & BZ_IMGMAP_ONE_BIT_ALPHA) != 0;
    switch (image->format)
    {
    case BZ_IMAGE_888: return plain ? (deep ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5) : D3DFMT_DXT1;
    case BZ_IMAGE_565:
    case BZ_IMAGE_332: return plain ? D3DFMT_R5G6B5 : D3DFMT_DXT1;
    case BZ_IMAGE_4444: return plain ? D3DFMT_A4R4G4B4 : (oneBit ? D3DFMT_DXT1 : D3DFMT_DXT5);
    case BZ_IMAGE_8888:
        return plain ? (deep ? D3DFMT_A8R8G8B8 : D3DFMT_A4R4G4B4)
                     : (oneBit ? D3DFMT_DXT1 : D3DFMT_DXT5);
    case BZ_IMAGE_1555: return plain ? D3DFMT_A1R5G5B5 : D3DFMT_DXT1;
    case BZ_IMAGE_CLUT4:
    case BZ_IMAGE_CLUT8:
        if (!plain)
            return D3DFMT_DXT1;
        if (bzgDX8Image.paletteTextures)
            return D3DFMT_P8;
        if (deep)
            return oneBit ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8;
        return oneBit ? D3DFMT_A1R5G5B5 : D3DFMT_R5G6B5;
    case BZ_IMAGE_ALPHA: return D3DFMT_A8;
    case BZ_IMAGE_RENDER_TARGET: return plain ? uint32_t(D3DFMT_X8R8G8B8) : 0u;
    default: return 0;
    }
}

uint32_t ImgMapSurfaceFormat(uint8_t format)
{
    switch (format)
    {
    case BZ_IMAGE_888: return D3DFMT_R8G8B8;
    case BZ_IMAGE_565: return D3DFMT_R5G6B5;
    case BZ_IMAGE_4444: return D3DFMT_A4R4G4B4;
    case BZ_IMAGE_8888: return D3DFMT_A8R8G8B8;
    case BZ_IMAGE_1555: return D3DFMT_A1R5G5B5;
    case BZ_IMAGE_332: return D3DFMT_R3G3B2;
    case BZ_IMAGE_CLUT4:
    case BZ_IMAGE_CLUT8: return D3DFMT_P8;
    case BZ_IMAGE_ALPHA: return D3DFMT_A8;
    default: return 0;
    }
}

uint32_t TextureBytes(IDirect3DTexture8 *texture)
{
    if (!texture)
        return 0;
    uint32_t total = 0;
    const uint32_t levels = texture->methods->GetLevelCount(texture);
    for (uint32_t i = 0; i < levels; ++i)
    {
        D3DSURFACE_DESC desc;
        if (texture->methods->GetLevelDesc(texture, i, &desc) == D3D_OK)
            total += desc.Size;
    }
    return total;
}

int32_t DX8_SetImgMapPalette(bz_IMGMAP *image, const uint32_t *source, int32_t n)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!image->palette)
        return BZ_ERROR_PALETTE_NOT_FOUND;
    if (SharedPalette(image))
    {
        // The shared identity palette is never written: the image gets its own.
        uint32_t *own = NewGreyPalette();
        if (!own)
            return BZ_ERROR_NO_MEMORY;
        image->palette = own;
    }
    if (!source || n < 0)
        n = 0;
    if (n > 256)
        n = 256;
    PALETTEENTRY *p = Palette(image);
    for (int32_t i = 0; i < 256; ++i)
    {
        if (i < n)
            p[i] = {uint8_t(source[i] >> 16), uint8_t(source[i] >> 8), uint8_t(source[i]), 255};
        else
            p[i] = {255, 255, 255, 255};
    }
    if (image->flags & BZ_IMGMAP_ONE_BIT_ALPHA)
        p[0].peFlags = 0;
    return 0;
}

int32_t DX8_GetImgMapPalette(bz_IMGMAP *image, uint32_t *out, int32_t n)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!image->palette)
        return BZ_ERROR_PALETTE_NOT_FOUND;
    if (!out)
        return 0;
    const PALETTEENTRY *p = Palette(image);
    for (int32_t i = 0; i < n && i < 256; ++i)
        out[i] =
            0xFF000000u | uint32_t(p[i].peRed) << 16 | uint32_t(p[i].peGreen) << 8 | p[i].peBlue;
    return 0;
}

int32_t DX8_PutImgMapPixelIndex(bz_IMGMAP *image, int32_t x, int32_t y, int32_t index)
{
    uint8_t *p = nullptr;
    if (int32_t code = PixelAt(image, x, y, &p))
        return code;
    *p = uint8_t(index);
    return 0;
}

int32_t DX8_GetImgMapPixelIndex(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *out)
{
    uint8_t *p = nullptr;
    if (int32_t code = PixelAt(image, x, y, &p))
        return code;
    if (out)
        *out = *p;
    return 0;
}

int32_t DX8_PutImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, int32_t a, int32_t r, int32_t g,
                           int32_t b)
{
    uint8_t *p = nullptr;
    if (int32_t code = PixelAt(image, x, y, &p))
        return code;
    const uint32_t A = uint32_t(a) & 255, R = uint32_t(r) & 255, G = uint32_t(g) & 255,
                   B = uint32_t(b) & 255;
    uint16_t word;
    switch (image->deviceFormat)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        p[0] = uint8_t(B);
        p[1] = uint8_t(G);
        p[2] = uint8_t(R);
        return 0;
    case D3DFMT_A8R8G8B8:
        p[0] = uint8_t(B);
        p[1] = uint8_t(G);
        p[2] = uint8_t(R);
        p[3] = uint8_t(A);
        return 0;
    case D3DFMT_R5G6B5: word = uint16_t((R & 0xF8) << 8 | (G & 0xFC) << 3 | B >> 3); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        word = uint16_t((A & 0x80) << 8 | (R & 0xF8) << 7 | (G & 0xF8) << 2 | B >> 3);
        break;
    case D3DFMT_A4R4G4B4:
        word = uint16_t((A & 0xF0) << 8 | (R & 0xF0) << 4 | (G & 0xF0) | B >> 4);
        break;
    case D3DFMT_A8: *p = uint8_t(A); return 0;
    case D3DFMT_P8:
        if (image->format != BZ_IMAGE_ALPHA)
            return BZ_ERROR_UNSUPPORTED;
        *p = uint8_t(A);
        return 0;
    default: return BZ_ERROR_UNSUPPORTED;
    }
    std::memcpy(p, &word, 2);
    return 0;
}

int32_t DX8_GetImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *a, uint8_t *r,
                           uint8_t *g, uint8_t *b)
{
    uint8_t *p = nullptr;
    if (int32_t code = PixelAt(image, x, y, &p))
        return code;
    uint8_t A = 255, R = 0, G = 0, B = 0;
    uint16_t word = 0;
    switch (image->deviceFormat)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_X8R8G8B8:
        B = p[0];
        G = p[1];
        R = p[2];
        break;
    case D3DFMT_A8R8G8B8:
        B = p[0];
        G = p[1];
        R = p[2];
        A = p[3];
        break;
    case D3DFMT_R5G6B5:
        std::memcpy(&word, p, 2);
        R = Widen5(word >> 11 & 31);
        G = uint8_t((word >> 5 & 63) << 2 | (word >> 5 & 63) >> 4);
        B = Widen5(word & 31);
        break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        std::memcpy(&word, p, 2);
        R = Widen5(word >> 10 & 31);
        G = Widen5(word >> 5 & 31);
        B = Widen5(word & 31);
        if (image->deviceFormat == D3DFMT_A1R5G5B5)
            A = (word & 0x8000) ? 255 : 0;
        break;
    case D3DFMT_A8:
    case D3DFMT_P8:
        if (a)
            *a = *p;
        return 0;
    default: return BZ_ERROR_UNSUPPORTED;
    }
    if (a)
        *a = A;
    if (r)
        *r = R;
    if (g)
        *g = G;
    if (b)
        *b = B;
    return 0;
}

int32_t DX8_UnlockImgMap(bz_IMGMAP *image)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!(image->flags & BZ_IMGMAP_LOCKED))
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    image->pixels = nullptr;
    image->pitch = 0;
    image->bytesPerPixel = 0;
    // The lock is given back where it was taken. An image that keeps its system surface beside
    // its texture is locked through the surface for reading and through the texture for
    // writing; unlocking the texture whenever there is one would leave a read lock's surface
    // locked, so that the next copy from it into a texture fails and the next lock takes it
    // only by unlocking it first.
    const bool throughTexture = (image->flags & BZ_IMGMAP_LOCKED_TEXTURE) != 0;
    image->flags &= uint8_t(~(BZ_IMGMAP_LOCKED | BZ_IMGMAP_LOCKED_TEXTURE));
    if (IDirect3DTexture8 *t = Texture(image); t && throughTexture)
        t->methods->UnlockRect(t, 0);
    else if (IDirect3DSurface8 *s = Surface(image); s && !throughTexture)
        s->methods->UnlockRect(s);
    return 0;
}

int32_t DX8_LockImgMap(bz_IMGMAP *image, int32_t mode)
{
    if (mode == 0)
        return BZ_ERROR_INVALID_PARAMETER;
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (image->flags & BZ_IMGMAP_LOCKED)
        return BZ_ERROR_IMGMAP_LOCKED;
    if (image->format == BZ_IMAGE_INVALID)
        return BZ_ERROR_INVALID_PARAMETER;
    IDirect3DTexture8 *t = Texture(image);
    IDirect3DSurface8 *s = Surface(image);
    if (t && !s && mode != BZ_LOCK_WRITE)
        return BZ_ERROR_INVALID_PARAMETER;
    D3DLOCKED_RECT locked = {};
    D3DSURFACE_DESC desc = {};
    if (mode == BZ_LOCK_WRITE && t)
    {
        if (t->methods->GetLevelDesc(t, 0, &desc) == D3D_OK)
        {
            image->bytesPerPixel = uint8_t(BytesPerPixelOfFormat(desc.Format));
            image->deviceFormat = desc.Format;
        }
        else
            image->bytesPerPixel = 1;
        // Compressed blocks are no pixels to put or get one by one: such a texture is not
        // opened for writing.
        if (IsBlock(image->deviceFormat) ||
            t->methods->LockRect(t, 0, &locked, nullptr, D3DLOCK_NOSYSLOCK) != D3D_OK)
            return BZ_ERROR_IMGMAP_NO_PIXELS;
        t = nullptr; // locked: texture level 0
    }
    else
    {
        if (!s)
            return BZ_ERROR_IMGMAP_NO_PIXELS;
        if (s->methods->GetDesc(s, &desc) == D3D_OK)
        {
            image->bytesPerPixel = uint8_t(BytesPerPixelOfFormat(desc.Format));
            image->deviceFormat = desc.Format;
        }
        else
            image->bytesPerPixel = 1;
        if (s->methods->LockRect(s, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        {
            s->methods->UnlockRect(s);
            if (s->methods->LockRect(s, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
                return BZ_ERROR_IMGMAP_NO_PIXELS;
        }
    }
    if (locked.Pitch <= 0 || locked.Pitch > 0xFFFF || !locked.pBits)
    {
        // A pitch the record cannot hold: given back, nothing opened.
        if (mode == BZ_LOCK_WRITE && Texture(image))
            Texture(image)->methods->UnlockRect(Texture(image), 0);
        else if (s)
            s->methods->UnlockRect(s);
        return BZ_ERROR_IMGMAP_NO_PIXELS;
    }
    image->pitch = uint16_t(locked.Pitch);
    image->pixels = static_cast<uint8_t *>(locked.pBits);
    image->flags |= BZ_IMGMAP_LOCKED;
    if (mode == BZ_LOCK_WRITE && Texture(image))
        image->flags |= BZ_IMGMAP_LOCKED_TEXTURE;
    return 0;
}

uint32_t DX8_GetTextureMemory()
{
    return 0;
}

int32_t DX8_RefreshImgMapPixels(bz_IMGMAP *image)
{
    if (!image || !Surface(image))
        return 0;
    IDirect3DSurface8 *s = Surface(image);
    D3DSURFACE_DESC desc;
    if (s->methods->GetDesc(s, &desc) != D3D_OK)
        return 0;
    switch (desc.Format)
    {
    case D3DFMT_R8G8B8:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8:
    case D3DFMT_P8: break;
    default: return 0;
    }
    D3DLOCKED_RECT locked;
    if (s->methods->LockRect(s, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK)
    {
        s->methods->UnlockRect(s);
        return 1;
    }
    s->methods->UnlockRect(s);
    if (s->methods->LockRect(s, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return 0;
    s->methods->UnlockRect(s);
    image->flags &= uint8_t(~(BZ_IMGMAP_LOCKED | BZ_IMGMAP_LOCKED_TEXTURE));
    image->pixels = nullptr;
    image->pitch = 0;
    image->bytesPerPixel = 0;
    return 1;
}

void DX8_MakeImgMapATexture(bz_IMGMAP *image)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!image || !d || image->width <= 0 || image->height <= 0)
        return;
    const int32_t plain = (image->flags & BZ_IMGMAP_NO_COMPRESS) ? 1 : 0;
    const uint32_t format = ChooseSupportedTextureFormat(ChooseImgMapTextureFormat(image), plain);
    if (format == 0)
        return;
    if (IsBlock(format))
        image->flags |= BZ_IMGMAP_COMPRESSED;
    d->methods->ResourceManagerDiscardBytes(d, 0);
    IDirect3DTexture8 *texture = nullptr;
    if (d->methods->CreateTexture(d, uint32_t(image->width), uint32_t(image->height),
                                  LevelsWanted(image), 0, format, D3DPOOL_MANAGED,
                                  &texture) != D3D_OK ||
        !texture)
        return;
    // A lock still open is given back through the object it went through before anything is
    // replaced or copied: a lock through the old texture would leave the pixel address pointing
    // into a released texture and the next unlock aimed at the new one, and a lock through the
    // system surface makes the copy below refuse its source, leaving the texture blank.
    if (image->flags & BZ_IMGMAP_LOCKED)
        DX8_UnlockImgMap(image);
    ReleaseObject(reinterpret_cast<IDirect3DTexture8 *&>(image->texture));
    image->texture = texture;
    const PALETTEENTRY *palette = Palette(image);
    IDirect3DSurface8 *source = Surface(image);
    IDirect3DSurface8 *level = nullptr;
    if (source && texture->methods->GetSurfaceLevel(texture, 0, &level) == D3D_OK && level)
    {
        D3DSURFACE_DESC from = {};
        source->methods->GetDesc(source, &from);
        if (SameFormatCopy(level, source))
            d->methods->CopyRects(d, source, nullptr, 0, level, nullptr);
        else if (format == D3DFMT_P8)
            D3DXLoadSurfaceFromSurface(level, palette, nullptr, source, palette, nullptr,
                                       D3DX_FILTER_NONE, 0);
        else if (from.Format == D3DFMT_A8)
            ExpandAlphaSurface(level, source);
        else
            D3DXLoadSurfaceFromSurface(level, nullptr, nullptr, source, palette, nullptr,
                                       D3DX_FILTER_NONE, 0);
        ReleaseObject(level);
    }
    const uint32_t levels = texture->methods->GetLevelCount(texture);
    image->mipLevels = uint8_t(levels);
    if (levels > 1)
        D3DXFilterTexture(texture, palette, 0, D3DX_FILTER_BOX);
    image->deviceFormat = format;
    image->flags |= BZ_IMGMAP_TEXTURE;
    // Without kept system copies the surface goes and the image takes its format back from the
    // texture's. An image that had no surface (a texture made again, or one never given pixels)
    // takes it back as well: its texture is of the format just chosen, and an engine format left
    // as it was would not describe it (an image held compressed, format 13, made again into a
    // plain texture could never be locked to write it).
    if (!bzgDX8Image.keepSystemCopies)
    {
        ReleaseObject(source);
        image->surface = nullptr;
        image->format = FormatFromDevice(image);
    }
}

void ResizeImgMapSurface(bz_IMGMAP *image, int32_t width, int32_t height)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    IDirect3DSurface8 *old = image ? Surface(image) : nullptr;
    if (!d || !old || Texture(image) || (image->flags & BZ_IMGMAP_LOCKED) || width <= 0 ||
        height <= 0 || width > 32767 || height > 32767 ||
        (width == image->width && height == image->height))
        return;
    D3DSURFACE_DESC desc;
    if (old->methods->GetDesc(old, &desc) != D3D_OK)
        return;
    IDirect3DSurface8 *resized = nullptr;
    if (d->methods->CreateImageSurface(d, uint32_t(width), uint32_t(height), desc.Format,
                                       &resized) != D3D_OK ||
        !resized)
        return;
    const PALETTEENTRY *palette = Palette(image);
    D3DXLoadSurfaceFromSurface(resized, palette, nullptr, old, palette, nullptr,
                               D3DX_FILTER_TRIANGLE, 0);
    ReleaseObject(old);
    image->surface = resized;
    image->width = int16_t(width);
    image->height = int16_t(height);
}

// Filters the texture's top level down its chain and answers 0 whatever the filter answers, as
// the texture copies do. A null image answers 23, the null-image code. An image without a
// texture (pixels still in its system surface, or a texture freed) has no object to filter and
// answers 29, the code for a missing object, rather than 0, which would tell the caller that a
// chain was filtered when none exists; nothing is touched.
int32_t DX8_MakeImgMapMipMaps(bz_IMGMAP *image)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!Texture(image))
        return BZ_ERROR_INVALID_PARAMETER;
    D3DXFilterTexture(Texture(image), Palette(image), 0, D3DX_FILTER_BOX);
    return 0;
}

namespace
{
// The image's place on the device-object list, or -1.
int32_t TargetIndex(const bz_IMGMAP *image)
{
    for (int32_t i = 0; i < bzgDX8Image.targetCount; ++i)
        if (bzgDX8Image.targets[i] == image)
            return i;
    return -1;
}

void UnlistTarget(const bz_IMGMAP *image)
{
    const int32_t i = TargetIndex(image);
    if (i < 0)
        return;
    bzDX8ImageState &s = bzgDX8Image;
    s.targets[i] = s.targets[--s.targetCount];
    s.targets[s.targetCount] = nullptr;
}

void UnbindTexture(const bz_IMGMAP *image)
{
    for (uint32_t stage = 0; stage < D3D_STAGE_COUNT; ++stage)
        if (image->texture && bzgDX8State.stages.textures[stage] == Texture(image))
            SetCachedTexture(stage, nullptr);
}
} // namespace

void DX8_ReleaseDeviceObjects()
{
    for (int32_t i = 0; i < bzgDX8Image.targetCount; ++i)
    {
        bz_IMGMAP *image = bzgDX8Image.targets[i];
        UnbindTexture(image);
        IDirect3DTexture8 *t = Texture(image);
        ReleaseObject(t);
        image->texture = nullptr;
    }
}

void DX8_RestoreDeviceObjects()
{
    for (int32_t i = 0; i < bzgDX8Image.targetCount; ++i)
        if (!bzgDX8Image.targets[i]->texture)
            DX8_UpdateImgMapTexture(bzgDX8Image.targets[i]);
}

void DX8_FreeImgMapTexture(bz_IMGMAP *image)
{
    if (!image)
        return;
    UnlistTarget(image);
    UnbindTexture(image);
    image->flags &= uint8_t(~(BZ_IMGMAP_LOCKED | BZ_IMGMAP_LOCKED_TEXTURE));
    image->pixels = nullptr;
    image->pitch = 0;
    image->bytesPerPixel = 0;
    IDirect3DTexture8 *t = Texture(image);
    IDirect3DSurface8 *s = Surface(image);
    ReleaseObject(t);
    ReleaseObject(s);
    image->texture = nullptr;
    image->surface = nullptr;
    FreePalette(image);
}

int32_t DX8_UpdateImgMapTexture(bz_IMGMAP *image)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    if (!d || image->width <= 0 || image->height <= 0)
        return BZ_ERROR_TEXTURE_NOT_CREATED;
    d->methods->ResourceManagerDiscardBytes(d, 0);
    if (image->flags & BZ_IMGMAP_TEXTURE)
    {
        // A render target takes its format as any texture does: X8R8G8B8 (then its fallbacks)
        // when the image asks for no compression, else none, which the fallback turns into the
        // first format of the default chain the device takes. It gets one level whatever its
        // options say: only level 0 is ever drawn into, and nothing fills the levels below it.
        const bool target = image->format == BZ_IMAGE_RENDER_TARGET;
        if (target && TargetIndex(image) < 0 && bzgDX8Image.targetCount >= BZ_DX8_MAX_TARGET_IMAGES)
            return BZ_ERROR_TEXTURE_NOT_CREATED;
        const uint32_t format = ChooseSupportedTextureFormat(
            ChooseImgMapTextureFormat(image), (image->flags & BZ_IMGMAP_NO_COMPRESS) ? 1 : 0);
        IDirect3DTexture8 *texture = nullptr;
        if (format == 0 ||
            d->methods->CreateTexture(
                d, uint32_t(image->width), uint32_t(image->height),
                target ? 1 : LevelsWanted(image), target ? uint32_t(D3DUSAGE_RENDERTARGET) : 0u,
                format, target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &texture) != D3D_OK ||
            !texture)
            return BZ_ERROR_TEXTURE_NOT_CREATED;
        // A lock still open is given back before anything is replaced, as when a texture is
        // made: a lock through the old texture would leave the pixel address in a released
        // texture and the next unlock aimed at the new one, never locked; a lock through the
        // system surface would go on reading and writing its pixels by the new texture's device
        // format, stored below.
        if (image->flags & BZ_IMGMAP_LOCKED)
            DX8_UnlockImgMap(image);
        ReleaseObject(reinterpret_cast<IDirect3DTexture8 *&>(image->texture));
        image->texture = texture;
        if (target && TargetIndex(image) < 0)
            bzgDX8Image.targets[bzgDX8Image.targetCount++] = image;
        image->deviceFormat = format;
        if (IsBlock(format))
            image->flags |= BZ_IMGMAP_COMPRESSED;
        bzgDX8Image.textureMemory += TextureBytes(texture);
        image->mipLevels = uint8_t(texture->methods->GetLevelCount(texture));
    }
    else
    {
        const uint32_t format = ImgMapSurfaceFormat(image->format);
        IDirect3DSurface8 *surface = nullptr;
        if (format == 0 ||
            d->methods->CreateImageSurface(d, uint32_t(image->width), uint32_t(image->height),
                                           format, &surface) != D3D_OK ||
            !surface)
            return BZ_ERROR_TEXTURE_NOT_CREATED;
        // Likewise here: a lock through the old surface would leave the pixel address in a
        // released surface, and one through a texture would go on by the new surface's format.
        if (image->flags & BZ_IMGMAP_LOCKED)
            DX8_UnlockImgMap(image);
        ReleaseObject(reinterpret_cast<IDirect3DSurface8 *&>(image->surface));
        image->surface = surface;
        image->deviceFormat = format;
    }
    if (image->format == BZ_IMAGE_CLUT4 || image->format == BZ_IMAGE_CLUT8)
    {
        FreePalette(image);
        image->palette = NewGreyPalette();
    }
    else if (image->format == BZ_IMAGE_ALPHA && image->deviceFormat == D3DFMT_P8)
    {
        FreePalette(image);
        image->palette = reinterpret_cast<uint32_t *>(bzgDX8Image.identity);
    }
    return 0;
}

namespace
{
// Bits a pixel takes in level data and the block side (DXT: 4, else 1). DXT2 and DXT4 are
// DXT3 and DXT5 with their colours premultiplied by alpha: the same 16-byte blocks of 4 x 4
// texels, laid out by the device in rows of blocks. Taken as 2 bytes a pixel in 1 x 1 blocks,
// their levels would be sized twice too large and read as one row a texel, pitch bytes apart,
// far past the end of a level that holds a quarter of those rows.
void BlockGeometry(uint32_t format, uint32_t *bits, uint32_t *block)
{
    if (format == D3DFMT_DXT1)
    {
        *bits = 4;
        *block = 4;
    }
    else if (format == D3DFMT_DXT2 || format == D3DFMT_DXT3 || format == D3DFMT_DXT4 ||
             format == D3DFMT_DXT5)
    {
        *bits = 8;
        *block = 4;
    }
    else
    {
        *bits = 8 * BytesPerPixelOfFormat(format);
        *block = 1;
    }
}

// Bytes of one level as the file and the device hold it. Block formats take whole 4 x 4 blocks,
// as many across and down as cover the level, each row of blocks as wide as the device's: the
// same as max(w, 4) x max(h, 4) x bits / 8 for every side that is a multiple of 4 or below 4,
// and for other sides (6 x 6 is 2 x 2 blocks, 32 bytes of DXT1, not 18) the only size that puts
// the next level at its place in the file.
uint64_t BlockRowBytes(uint64_t w, uint32_t bits, uint32_t block)
{
    return (w + block - 1) / block * block * block * bits / 8;
}

uint64_t LevelBytes(uint64_t w, uint64_t h, uint32_t bits, uint32_t block)
{
    if (block > 1)
        return BlockRowBytes(w, bits, block) * ((h + block - 1) / block);
    return w * h * bits / 8;
}

// Levels of a full chain down to 1 x 1, as the device makes for a level count of 0.
int32_t FullChainLevels(int64_t width, int64_t height)
{
    int32_t levels = 1;
    for (int64_t side = width > height ? width : height; side > 1; side /= 2)
        ++levels;
    return levels;
}

// A side of a chain's level: halved once a level, never below 1.
uint64_t LevelSide(int64_t side, uint32_t level)
{
    const uint64_t halved = level < 63 ? uint64_t(side) >> level : 0;
    return halved > 1 ? halved : 1;
}

// Moves the file past one level of data that is not read; false when the file runs short.
bool PassOverLevel(bzFileHandle *file, uint64_t width, uint64_t height, uint32_t bits,
                   uint32_t block)
{
    const uint64_t skip = LevelBytes(width, height, bits, block);
    const int64_t left = int64_t(bz_FileLength(file)) - bz_FileTell(file);
    return left >= 0 && skip <= uint64_t(left) && bz_FileSeek(file, int32_t(skip), SEEK_CUR) == 0;
}

// Reads one level of rows into a locked level; false when the file runs short.
bool ReadLevel(bzFileHandle *file, const D3DLOCKED_RECT &locked, uint32_t width, uint32_t height,
               uint32_t format, uint32_t bits, uint32_t block)
{
    const uint64_t whole = LevelBytes(width, height, bits, block);
    const int64_t left = int64_t(bz_FileLength(file)) - bz_FileTell(file);
    if (left < 0 || whole > uint64_t(left))
        return false;
    if (IsBlock(format))
    {
        // Rows of whole blocks as the device lays out the level, each pitch bytes apart.
        const uint64_t rows = (uint64_t(height) + block - 1) / block;
        const uint64_t rowBytes = BlockRowBytes(width, bits, block);
        if (locked.Pitch <= 0 || rowBytes > uint64_t(locked.Pitch))
            return false;
        for (uint64_t y = 0; y < rows; ++y)
            if (bz_FileRead(file, static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                            size_t(rowBytes)) != rowBytes)
                return false;
        return true;
    }
    const uint64_t rowBytes = uint64_t(width) * bits / 8;
    if (locked.Pitch <= 0 || rowBytes > uint64_t(locked.Pitch))
        return false; // the device's rows are narrower than the data's
    if (rowBytes == uint64_t(locked.Pitch))
        return bz_FileRead(file, locked.pBits, size_t(whole)) == whole;
    for (uint32_t y = 0; y < height; ++y)
        if (bz_FileRead(file, static_cast<uint8_t *>(locked.pBits) + size_t(y) * locked.Pitch,
                        size_t(rowBytes)) != rowBytes)
            return false;
    return true;
}
} // namespace

bz_IMGMAP *DX8_LoadTex2(bz_IMGMAP *image, const uint8_t *header, bzFileHandle *file)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!image || !header || !file || !d)
        return nullptr;
    int32_t levels = bz_GetU16LE(header + 6);
    const uint16_t paletteKind = bz_GetU16LE(header + 10);
    const uint32_t dataFormat = bz_GetU32LE(header + 12);
    int64_t width = image->width;
    int64_t height = image->height;
    // A level count of 0 asks the device for the full chain, and the file then holds every
    // level of it; counts above 16 are more than a 16-bit side can halve into.
    if (width <= 0 || height <= 0 || levels < 0 || levels > kMaxLevels)
    {
        bzgLastError = BZ_ERROR_IMGMAP_VOID;
        return nullptr;
    }
    if (paletteKind & 3)
    {
        const size_t bytes = (paletteKind & 1) ? 64 : 1024;
        FreePalette(image);
        image->palette = NewGreyPalette();
        // Fewer palette bytes than the kind promises means a truncated or lying file: the load
        // stops here (null, 23) instead of going on past the file's end, where no level data
        // can follow. The image keeps the grey palette it was just given, the one change a
        // failed load leaves, as a failed creation or lock further on does.
        if (!image->palette || bz_FileRead(file, image->palette, bytes) != bytes)
        {
            bzgLastError = BZ_ERROR_IMGMAP_VOID;
            return nullptr;
        }
    }
    d->methods->ResourceManagerDiscardBytes(d, 0);
    // The image carries the file's no-compression flag: alpha data on a device without A8
    // becomes A8R8G8B8 rather than DXT5 when the file asks for no compression, as an image made
    // into a texture from its pixels does.
    const uint32_t format =
        ChooseSupportedTextureFormat(dataFormat, (image->flags & BZ_IMGMAP_NO_COMPRESS) ? 1 : 0);
    uint32_t bits = 0, block = 1;
    BlockGeometry(format, &bits, &block);
    // The file holds every level in the data's own format, also when the device takes another
    // one (the fallback): the skipped levels and the levels read are sized by the data's
    // geometry, which is the device format's whenever the two formats are the same.
    uint32_t dataBits = 0, dataBlock = 1;
    BlockGeometry(dataFormat, &dataBits, &dataBlock);
    if (format == 0)
    {
        bzgLastError = BZ_ERROR_IMGMAP_FORMAT;
        return nullptr;
    }
    if (!(image->textureFlags & BZ_IMGTEX_KEEP_8BIT))
    {
        const int64_t limit = bzgDX8Image.sizeLimit;
        while (levels >= 2 && (width > limit || height > limit) && width >= 5 && height >= 5)
        {
            const uint64_t skip =
                LevelBytes(uint64_t(width), uint64_t(height), dataBits, dataBlock);
            // A level to pass over that reaches past the end of the file means a truncated or
            // lying file: the load stops (null, 23) rather than seek beyond the end, from where
            // every kept level would be read out of bytes the file does not hold.
            const int64_t left = int64_t(bz_FileLength(file)) - bz_FileTell(file);
            if (left < 0 || skip > uint64_t(left) ||
                bz_FileSeek(file, int32_t(skip), SEEK_CUR) != 0)
            {
                bzgLastError = BZ_ERROR_IMGMAP_VOID;
                return nullptr;
            }
            --levels;
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
    }
    // Every level the texture gets must be in the file: sizes come from 16-bit fields and are
    // worked out in 64 bits.
    uint64_t needed = 0;
    const int32_t chain = levels > 0 ? levels : FullChainLevels(width, height);
    for (int64_t level = 0, w = width, h = height; level < chain; ++level)
    {
        needed += LevelBytes(uint64_t(w), uint64_t(h), dataBits, dataBlock);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    const int64_t available = int64_t(bz_FileLength(file)) - bz_FileTell(file);
    if (available < 0 || needed > uint64_t(available))
    {
        bzgLastError = BZ_ERROR_IMGMAP_VOID;
        return nullptr;
    }
    IDirect3DTexture8 *texture = nullptr;
    if (d->methods->CreateTexture(d, uint32_t(width), uint32_t(height), uint32_t(levels), 0, format,
                                  D3DPOOL_MANAGED, &texture) != D3D_OK ||
        !texture)
        return nullptr;
    const uint32_t made = texture->methods->GetLevelCount(texture);
    bool ok = true;
    for (uint32_t level = 0; level < made && ok; ++level)
    {
        D3DSURFACE_DESC desc;
        if (texture->methods->GetLevelDesc(texture, level, &desc) != D3D_OK)
        {
            // A level the device cannot describe is skipped, and its bytes are passed over in
            // the file as a level whose surface cannot be made is: left in place, they would be
            // read as the next level, and every later level from the wrong place. Its size is
            // the chain's at this level, max(1, side >> level), in the data's own geometry.
            ok = PassOverLevel(file, LevelSide(width, level), LevelSide(height, level), dataBits,
                               dataBlock);
            continue;
        }
        if (format == dataFormat)
        {
            D3DLOCKED_RECT locked;
            if (texture->methods->LockRect(texture, level, &locked, nullptr, D3DLOCK_NOSYSLOCK) !=
                D3D_OK)
            {
                ok = false;
                break;
            }
            ok = ReadLevel(file, locked, desc.Width, desc.Height, format, bits, block);
            texture->methods->UnlockRect(texture, level);
            continue;
        }
        IDirect3DSurface8 *surface = nullptr;
        const int32_t created =
            d->methods->CreateImageSurface(d, desc.Width, desc.Height, dataFormat, &surface);
        if (created != D3D_OK || !surface)
        {
            // The device's error text goes to the developer stream; the level is skipped in the
            // file.
            bz_Debug_Text(
                DXGetErrorDescription8A(created != D3D_OK ? created : D3DERR_INVALIDCALL));
            ok = PassOverLevel(file, desc.Width, desc.Height, dataBits, dataBlock);
            continue;
        }
        D3DLOCKED_RECT locked;
        // An image surface that cannot be locked fails the load as a texture level that cannot
        // be locked does: its level would be neither read nor passed over, and every later
        // level would be read from the wrong place in the file.
        if (surface->methods->LockRect(surface, &locked, nullptr, 0) != D3D_OK)
            ok = false;
        else
        {
            ok = ReadLevel(file, locked, desc.Width, desc.Height, dataFormat, dataBits, dataBlock);
            surface->methods->UnlockRect(surface);
            IDirect3DSurface8 *target = nullptr;
            if (ok && texture->methods->GetSurfaceLevel(texture, level, &target) == D3D_OK &&
                target)
            {
                if (dataFormat == D3DFMT_A8)
                    ExpandAlphaSurface(target, surface);
                else
                    D3DXLoadSurfaceFromSurface(target, nullptr, nullptr, surface, Palette(image),
                                               nullptr, D3DX_FILTER_NONE, 0);
                ReleaseObject(target);
            }
        }
        ReleaseObject(surface);
    }
    if (!ok)
    {
        ReleaseObject(texture);
        bzgLastError = BZ_ERROR_IMGMAP_VOID;
        return nullptr;
    }
    // A lock still open is given back before the texture is replaced, as when a texture is
    // made: a lock through the old texture would leave the pixel address in a released texture
    // and the next unlock aimed at the loaded one, never locked; a lock through the system
    // surface would go on by the loaded texture's device format and size, stored below.
    if (image->flags & BZ_IMGMAP_LOCKED)
        DX8_UnlockImgMap(image);
    ReleaseObject(reinterpret_cast<IDirect3DTexture8 *&>(image->texture));
    image->texture = texture;
    image->width = int16_t(width);
    image->height = int16_t(height);
    image->deviceFormat = format;
    // The texture's level count goes to the image, its one reader; the header is the reader's,
    // handed over read-only, and nothing reads its level count after the load.
    image->mipLevels = uint8_t(made);
    image->flags |= BZ_IMGMAP_TEXTURE;
    // The compressed bit says that the device format chosen for the texture holds blocks, as it
    // does for a texture made from a system surface. Block data converted into a format without
    // blocks leaves plain pixels in every level, which lock and write like any other texture's,
    // so the bit follows the device format, not the data's.
    if (IsBlock(format))
    {
        image->flags |= BZ_IMGMAP_COMPRESSED;
        image->format = BZ_IMAGE_INVALID;
    }
    return image;
}

bz_IMGMAP *GrabScreenToImgMap(const D3DRECT *rect)
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (!d)
        return nullptr;
    D3DDISPLAYMODE mode;
    if (d->methods->GetDisplayMode(d, &mode) != D3D_OK)
        return nullptr;
    IDirect3DSurface8 *front = nullptr;
    if (d->methods->CreateImageSurface(d, mode.Width, mode.Height, D3DFMT_A8R8G8B8, &front) !=
            D3D_OK ||
        !front)
        return nullptr;
    bz_IMGMAP *image = nullptr;
    if (d->methods->GetFrontBuffer(d, front) == D3D_OK)
    {
        // The whole client area by default; without a window (no client area to read) the
        // stored view.
        D3DRECT area = {0, 0, bzgDX8Display.viewWidth, bzgDX8Display.viewHeight};
        PDScreenRect client;
        if (PDGetClientRect(&client) == 0)
            area = {client.left, client.top, client.right, client.bottom};
        if (rect && rect->right > rect->left)
            area = *rect;
        int32_t left = 0, top = 0;
        if (bzgDX8Display.windowed)
            PDClientToScreen(&left, &top);
        area.left += left;
        area.right += left;
        area.top += top;
        area.bottom += top;
        if (area.left < 0)
            area.left = 0;
        if (area.top < 0)
            area.top = 0;
        if (area.right > int32_t(mode.Width))
            area.right = int32_t(mode.Width);
        if (area.bottom > int32_t(mode.Height))
            area.bottom = int32_t(mode.Height);
        const int32_t w = area.right - area.left, h = area.bottom - area.top;
        if (w > 0 && h > 0 && w <= 32767 && h <= 32767)
            image = bz_AllocImgMap("frame");
        if (image)
        {
            image->width = int16_t(w);
            image->height = int16_t(h);
            image->format = BZ_IMAGE_8888;
            // A copy of the front buffer that cannot be read gives no image: "frame" would hold
            // whatever its new surface held, and the caller would take it for the screen.
            D3DLOCKED_RECT locked = {};
            int32_t code = DX8_UpdateImgMapTexture(image);
            const bool read = code == 0 && front->methods->LockRect(front, &locked, nullptr,
                                                                    D3DLOCK_READONLY) == D3D_OK;
            if (code == 0 && !read)
                code = BZ_ERROR_IMGMAP_NO_PIXELS;
            if (read)
                code = DX8_LockImgMap(image, BZ_LOCK_WRITE);
            if (code == 0)
            {
                for (int32_t y = 0; y < h; ++y)
                {
                    const uint8_t *row = static_cast<const uint8_t *>(locked.pBits) +
                                         size_t(area.top + y) * locked.Pitch +
                                         size_t(area.left) * 4;
                    for (int32_t x = 0; x < w; ++x)
                        DX8_PutImgMapPixel(image, x, y, row[x * 4 + 3], row[x * 4 + 2],
                                           row[x * 4 + 1], row[x * 4]);
                }
                DX8_UnlockImgMap(image);
            }
            if (read)
                front->methods->UnlockRect(front);
            if (code != 0)
            {
                // Set after the release, whose freeing of blocks rewrites the last error.
                bz_ReleaseImgMap(image);
                bzgLastError = code;
                image = nullptr;
            }
        }
    }
    ReleaseObject(front);
    return image;
}

bz_IMGMAP *GrabViewportToImgMap(const bzViewport *viewport)
{
    if (!viewport)
        return nullptr;
    const D3DRECT area = {viewport->x, viewport->y, viewport->x + viewport->width,
                          viewport->y + viewport->height};
    return GrabScreenToImgMap(&area);
}

bz_IMGMAP *GrabWindowToImgMap()
{
    return GrabScreenToImgMap(nullptr);
}
