// Image maps of the Direct3D 8 back end on the recording device: pixels and palettes per device
// format, the lock rules, textures made from system surfaces, ".tdx" texture data of every
// format the back end reads (built here), oversized levels, and damaged files.
#include "D3d8BackendTestSupport.h"

#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Bytes.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "device/ImageRecord.h"
#include "files/File.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "support/ImgFileWriter.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace
{
class D3d8ImageTest : public D3d8BackendTest
{
protected:
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        ASSERT_EQ(Open(), 0);
    }
    void TearDown() override
    {
        for (bz_IMGMAP &image : images_)
            DX8_FreeImgMapTexture(&image);
        D3d8BackendTest::TearDown();
    }
    // A record of the test (freed at the end) without device objects.
    bz_IMGMAP *Record(uint8_t format, int16_t w, int16_t h, uint8_t flags = 0)
    {
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = w;
        image->height = h;
        image->format = format;
        image->flags = flags;
        image->refCount = 1;
        return image;
    }
    // A record of the test with its system surface made (with flag 0x01, its texture).
    bz_IMGMAP *Surface(uint8_t format, int16_t w, int16_t h, uint8_t flags = 0)
    {
        bz_IMGMAP *image = Record(format, w, h, flags);
        EXPECT_EQ(DX8_UpdateImgMapTexture(image), 0);
        return image;
    }
    std::deque<bz_IMGMAP> images_;
};

TEST_F(D3d8ImageTest, PixelsArePackedAndReadPerDeviceFormat)
{
    struct Case
    {
        uint8_t format;
        uint32_t device;
        int32_t putResult;
        int32_t getResult;
        uint8_t a, r, g, b; // read back from a put of (0x80, 0xC8, 0x64, 0x32)
    };
    const Case cases[] = {
        {BZ_IMAGE_888, D3DFMT_R8G8B8, 0, 0, 255, 200, 100, 50},
        {BZ_IMAGE_8888, D3DFMT_A8R8G8B8, 0, 0, 128, 200, 100, 50},
        {BZ_IMAGE_565, D3DFMT_R5G6B5, 0, 0, 255, 206, 101, 49},
        {BZ_IMAGE_1555, D3DFMT_A1R5G5B5, 0, 0, 255, 206, 99, 49},
        // Written, never read back.
        {BZ_IMAGE_4444, D3DFMT_A4R4G4B4, 0, 68, 7, 7, 7, 7},
        {BZ_IMAGE_ALPHA, D3DFMT_A8, 0, 0, 128, 7, 7, 7},
        {BZ_IMAGE_332, D3DFMT_R3G3B2, 68, 68, 7, 7, 7, 7}, // one byte a pixel, not handled
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(int(c.format));
        bz_IMGMAP *image = Surface(c.format, 4, 2);
        EXPECT_EQ(image->deviceFormat, c.device);
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        EXPECT_EQ(DX8_PutImgMapPixel(image, 3, 1, 0x80, 0xC8, 0x64, 0x32), c.putResult);
        uint8_t a = 7, r = 7, g = 7, b = 7;
        EXPECT_EQ(DX8_GetImgMapPixel(image, 3, 1, &a, &r, &g, &b), c.getResult);
        EXPECT_EQ(a, c.a);
        EXPECT_EQ(r, c.r);
        EXPECT_EQ(g, c.g);
        EXPECT_EQ(b, c.b);
        // Null out-pointers are skipped.
        EXPECT_EQ(DX8_GetImgMapPixel(image, 3, 1, nullptr, nullptr, nullptr, nullptr), c.getResult);
        EXPECT_EQ(DX8_UnlockImgMap(image), 0);
    }
    // The 4444 packing itself, as stored.
    bz_IMGMAP *image = Surface(BZ_IMAGE_4444, 1, 1);
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    ASSERT_EQ(DX8_PutImgMapPixel(image, 0, 0, 0x80, 0xC8, 0x64, 0x32), 0);
    EXPECT_EQ(bz_GetU16LE(image->pixels), 0x8C63u);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);
}

TEST_F(D3d8ImageTest, LockRulesAndPixelBounds)
{
    EXPECT_EQ(DX8_LockImgMap(nullptr, 0), 29); // mode 0 before anything else
    EXPECT_EQ(DX8_LockImgMap(nullptr, 1), 23);
    EXPECT_EQ(DX8_UnlockImgMap(nullptr), 23);
    bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 4, 4);
    EXPECT_EQ(DX8_UnlockImgMap(image), 12);
    uint8_t a = 0;
    EXPECT_EQ(DX8_PutImgMapPixel(image, 0, 0, 1, 2, 3, 4), 12);
    EXPECT_EQ(DX8_GetImgMapPixel(image, 0, 0, &a, nullptr, nullptr, nullptr), 12);
    EXPECT_EQ(DX8_PutImgMapPixelIndex(image, 0, 0, 1), 12);
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 0);
    EXPECT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 13);
    EXPECT_EQ(image->pitch, 16);
    EXPECT_EQ(image->bytesPerPixel, 4);
    EXPECT_EQ(sizeof image->bytesPerPixel, 1u); // bytes per pixel: u8
    for (const auto &xy : {std::pair{4, 0}, std::pair{0, 4}, std::pair{-1, 0}, std::pair{0, -1},
                           std::pair{32767, 32767}})
    {
        EXPECT_EQ(DX8_PutImgMapPixel(image, xy.first, xy.second, 1, 2, 3, 4), 29);
        EXPECT_EQ(DX8_GetImgMapPixel(image, xy.first, xy.second, &a, nullptr, nullptr, nullptr),
                  29);
        EXPECT_EQ(DX8_PutImgMapPixelIndex(image, xy.first, xy.second, 1), 29);
    }
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);
    EXPECT_EQ(image->pixels, nullptr);
    EXPECT_EQ(image->pitch, 0);
    // A compressed image has no pixels to lock; a texture without its surface locks for writing
    // only.
    image->format = BZ_IMAGE_INVALID;
    EXPECT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 29);
    image->format = BZ_IMAGE_8888;
    image->flags = BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
    DX8_MakeImgMapATexture(image);
    EXPECT_EQ(image->surface, nullptr);
    EXPECT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 29);
    EXPECT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);
}

// The keep-system-copies switch on for a test's scope, off again whatever the test's end.
struct KeptSystemCopies
{
    KeptSystemCopies() { SetKeepSystemCopies(1); }
    ~KeptSystemCopies() { SetKeepSystemCopies(0); }
};

// The device's list of texture formats without A8, so that alpha images are widened into
// A8R8G8B8 textures.
void RefuseAlphaTextures(PD3DRecorderConfig &config)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < config.textureFormatCount; ++i)
        if (config.textureFormats[i] != D3DFMT_A8)
            config.textureFormats[kept++] = config.textureFormats[i];
    config.textureFormatCount = kept;
}

// A surface object that can be locked now: no lock of the image is left open on it.
bool SurfaceIsFree(bz_IMGMAP *image)
{
    auto *surface = static_cast<IDirect3DSurface8 *>(image->surface);
    D3DLOCKED_RECT locked;
    if (!surface ||
        surface->methods->LockRect(surface, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
        return false;
    surface->methods->UnlockRect(surface);
    return true;
}

// An image that keeps its system surface beside its texture is read through the surface and
// written through the texture, and each unlock gives back what its lock took. A read's surface
// left locked refuses the next copy into a texture, which then comes out blank. Both copies are
// covered: the same format copied whole, and alpha widened to A8R8G8B8 (a device without A8
// textures).
TEST_F(D3d8ImageTest, AKeptSurfaceIsUnlockedAfterAReadAndCopiesIntoTheNextTexture)
{
    DX8_ShutdownDisplay();
    RefuseAlphaTextures(Config());
    ASSERT_EQ(Open(), 0);
    const KeptSystemCopies kept;
    // Alpha 16 (x + 4 y) + 15, never 0; red 64 x, green 64 y, blue 128.
    const auto alpha = [](int x, int y) { return 16 * (x + 4 * y) + 15; };
    for (const uint8_t format : {BZ_IMAGE_8888, BZ_IMAGE_ALPHA})
    {
        SCOPED_TRACE(int(format));
        const bool colour = format == BZ_IMAGE_8888;
        bz_IMGMAP *image = Surface(format, 4, 4, BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        image->textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(DX8_PutImgMapPixel(image, x, y, alpha(x, y), 64 * x, 64 * y, 128), 0);
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
        DX8_MakeImgMapATexture(image);
        ASSERT_NE(image->texture, nullptr);
        ASSERT_NE(image->surface, nullptr);
        EXPECT_EQ(image->deviceFormat, uint32_t(D3DFMT_A8R8G8B8));

        // A read goes through the surface; its unlock leaves the surface free.
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 0);
        uint8_t a = 0;
        ASSERT_EQ(DX8_GetImgMapPixel(image, 1, 2, &a, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(a, alpha(1, 2));
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
        EXPECT_TRUE(SurfaceIsFree(image));

        // A texture made again copies the picture; it is read through the texture.
        DX8_MakeImgMapATexture(image);
        ASSERT_NE(image->texture, nullptr);
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                uint8_t r = 0, g = 0, b = 0;
                ASSERT_EQ(DX8_GetImgMapPixel(image, x, y, &a, &r, &g, &b), 0);
                EXPECT_EQ(a, alpha(x, y)) << x << ", " << y;
                // Alpha widens to white.
                EXPECT_EQ(r, colour ? 64 * x : 255) << x << ", " << y;
                EXPECT_EQ(g, colour ? 64 * y : 255) << x << ", " << y;
                EXPECT_EQ(b, colour ? 128 : 255) << x << ", " << y;
            }
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
        EXPECT_TRUE(SurfaceIsFree(image));

        // The next read takes the surface and finds the picture.
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 0);
        ASSERT_EQ(DX8_GetImgMapPixel(image, 3, 3, &a, nullptr, nullptr, nullptr), 0);
        EXPECT_EQ(a, alpha(3, 3));
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
        EXPECT_TRUE(SurfaceIsFree(image));
    }
}

// A texture made while the image is locked first gives the lock back through the object it went
// through: a write lock through the old texture must not leave the pixel address in a released
// texture, and a read lock through the system surface must not keep the copy from taking the
// picture.
TEST_F(D3d8ImageTest, MakingATextureGivesBackAnOpenLockFirst)
{
    struct Case
    {
        int32_t mode;
        bool keep;         // system copies kept
        bool textureFirst; // a texture made before the lock
        bool picture;      // a system surface is there to copy the picture from
    };
    const Case cases[] = {
        {BZ_LOCK_WRITE, true, true, true},
        {BZ_LOCK_READ, true, true, true},
        {BZ_LOCK_READ, false, false, true},
        {BZ_LOCK_WRITE, false, true, false},
    };
    // Red 64 x, green 64 y, blue 128, alpha 200.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.mode * 100 + c.keep * 10 + c.textureFirst);
        std::optional<KeptSystemCopies> kept;
        if (c.keep)
            kept.emplace();
        bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 4, 4, BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        image->textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                ASSERT_EQ(DX8_PutImgMapPixel(image, x, y, 200, 64 * x, 64 * y, 128), 0);
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
        if (c.textureFirst)
        {
            DX8_MakeImgMapATexture(image);
            ASSERT_NE(image->texture, nullptr);
        }
        ASSERT_EQ(DX8_LockImgMap(image, c.mode), 0);
        DX8_MakeImgMapATexture(image);
        ASSERT_NE(image->texture, nullptr);
        // The lock is closed: nothing points at pixels, and there is nothing left to unlock.
        EXPECT_EQ(image->flags & BZ_IMGMAP_LOCKED, 0);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->pitch, 0);
        EXPECT_EQ(DX8_UnlockImgMap(image), 12);
        if (c.keep)
        {
            EXPECT_TRUE(SurfaceIsFree(image));
        }
        // The new texture takes a lock and holds the picture.
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        if (c.picture)
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                {
                    uint8_t a = 0, r = 0, g = 0, b = 0;
                    ASSERT_EQ(DX8_GetImgMapPixel(image, x, y, &a, &r, &g, &b), 0);
                    EXPECT_EQ(a, 200) << x << ", " << y;
                    EXPECT_EQ(r, 64 * x) << x << ", " << y;
                    EXPECT_EQ(g, 64 * y) << x << ", " << y;
                    EXPECT_EQ(b, 128) << x << ", " << y;
                }
        ASSERT_EQ(DX8_UnlockImgMap(image), 0);
    }
}

// Alpha that cannot be read (its surface refuses the lock) is not widened: no temporary image is
// made and loaded into the texture, which keeps what it was made with.
TEST_F(D3d8ImageTest, AnAlphaSurfaceThatCannotBeReadIsNotWidenedIntoTheTexture)
{
    DX8_ShutdownDisplay();
    RefuseAlphaTextures(Config());
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP *image = Surface(BZ_IMAGE_ALPHA, 4, 4, BZ_IMGMAP_NO_COMPRESS);
    image->textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
    ClearLog();
    PD3DRecorderFail(Device(), "LockRect", D3DERR_INVALIDCALL, 1);
    DX8_MakeImgMapATexture(image);
    ASSERT_NE(image->texture, nullptr);
    EXPECT_EQ(image->deviceFormat, uint32_t(D3DFMT_A8R8G8B8));
    EXPECT_EQ(Calls("CreateTexture").size(), 1u);
    EXPECT_EQ(Calls("CreateImageSurface"), std::vector<std::string>{});
}

// The mip-map slot filters a texture's top level down its chain. No image is answered 23
// ("bz_IMGMAP is void"); an image without a texture has no object to filter and is answered 29
// ("Invalid parameter/object").
TEST_F(D3d8ImageTest, MipMapsAreFilteredForAnImageWithATextureAlone)
{
    EXPECT_EQ(DX8_MakeImgMapMipMaps(nullptr), 23);
    bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 2, 2, BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
    EXPECT_EQ(DX8_MakeImgMapMipMaps(image), 29);
    EXPECT_EQ(image->texture, nullptr);
    DX8_MakeImgMapATexture(image);
    ASSERT_NE(image->texture, nullptr);
    ASSERT_EQ(image->mipLevels, 2);
    // Red 0, 64, 128 and 192 on the top level: the 1 x 1 level below takes their mean, 96.
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(DX8_PutImgMapPixel(image, i % 2, i / 2, 255, 64 * i, 0, 0), 0);
    ASSERT_EQ(DX8_UnlockImgMap(image), 0);
    EXPECT_EQ(DX8_MakeImgMapMipMaps(image), 0);
    auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->methods->LockRect(texture, 1, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_NEAR(static_cast<const uint8_t *>(locked.pBits)[2], 96, 1); // bytes blue, green, red
    texture->methods->UnlockRect(texture, 1);
}

TEST_F(D3d8ImageTest, ResizingASurfaceScalesItsPixelsIntoANewSurfaceOfTheSameFormat)
{
    // A 2 x 1 image, black on the left and white on the right, grown to 8 x 2.
    bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 2, 1);
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    ASSERT_EQ(DX8_PutImgMapPixel(image, 0, 0, 255, 0, 0, 0), 0);
    ASSERT_EQ(DX8_PutImgMapPixel(image, 1, 0, 255, 255, 255, 255), 0);
    // A locked image keeps its surface and size.
    void *before = image->surface;
    ResizeImgMapSurface(image, 8, 2);
    EXPECT_EQ(image->surface, before);
    EXPECT_EQ(image->width, 2);
    ASSERT_EQ(DX8_UnlockImgMap(image), 0);

    ResizeImgMapSurface(image, 8, 2);
    ASSERT_NE(image->surface, nullptr);
    EXPECT_NE(image->surface, before);
    EXPECT_EQ(image->width, 8);
    EXPECT_EQ(image->height, 2);
    D3DSURFACE_DESC desc = {};
    auto *surface = static_cast<IDirect3DSurface8 *>(image->surface);
    ASSERT_EQ(surface->methods->GetDesc(surface, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, 8u);
    EXPECT_EQ(desc.Height, 2u);
    EXPECT_EQ(desc.Format, uint32_t(D3DFMT_A8R8G8B8));
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_READ), 0);
    uint8_t a = 0, r[8] = {}, g = 0, b = 0;
    for (int x = 0; x < 8; ++x)
    {
        ASSERT_EQ(DX8_GetImgMapPixel(image, x, 1, &a, &r[x], &g, &b), 0);
        EXPECT_EQ(a, 255);
        EXPECT_EQ(g, r[x]);
        EXPECT_EQ(b, r[x]);
    }
    EXPECT_LT(r[0], 32); // black stays on the left, white on the right, a ramp between
    EXPECT_GT(r[7], 223);
    for (int x = 1; x < 8; ++x)
        EXPECT_GE(r[x], r[x - 1]);
    ASSERT_EQ(DX8_UnlockImgMap(image), 0);

    // The same size, a bad size, or an image that has a texture: nothing changes.
    before = image->surface;
    for (const auto &wh : {std::pair{8, 2}, std::pair{0, 2}, std::pair{8, -1}, std::pair{40000, 2}})
    {
        ResizeImgMapSurface(image, wh.first, wh.second);
        EXPECT_EQ(image->surface, before);
        EXPECT_EQ(image->width, 8);
        EXPECT_EQ(image->height, 2);
    }
    SetKeepSystemCopies(1);
    image->flags = BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
    DX8_MakeImgMapATexture(image);
    SetKeepSystemCopies(0);
    ASSERT_NE(image->texture, nullptr);
    ASSERT_EQ(image->surface, before);
    ResizeImgMapSurface(image, 4, 4);
    EXPECT_EQ(image->surface, before);
    EXPECT_EQ(image->width, 8);
    ResizeImgMapSurface(nullptr, 4, 4);
}

TEST_F(D3d8ImageTest, PalettesLeaveEntriesPastTheCountWhiteAndOpaque)
{
    bz_IMGMAP *image = Surface(BZ_IMAGE_CLUT8, 4, 4, BZ_IMGMAP_ONE_BIT_ALPHA);
    ASSERT_NE(image->palette, nullptr);
    uint32_t source[16];
    for (uint32_t i = 0; i < 16; ++i)
        source[i] = 0x00010203u * i;
    EXPECT_EQ(DX8_SetImgMapPalette(image, source, 16), 0);
    uint32_t out[256];
    EXPECT_EQ(DX8_GetImgMapPalette(image, out, 256), 0);
    for (uint32_t i = 0; i < 256; ++i)
        EXPECT_EQ(out[i], i < 16 ? 0xFF000000u | source[i] : 0xFFFFFFFFu) << i;
    const auto *entries = reinterpret_cast<const PALETTEENTRY *>(image->palette);
    EXPECT_EQ(entries[0].peFlags, 0); // one-bit alpha: entry 0 transparent
    EXPECT_EQ(entries[1].peFlags, 255);
    EXPECT_EQ(entries[200].peFlags, 255);
    // No palette: 73.
    bz_IMGMAP *plain = Surface(BZ_IMAGE_8888, 1, 1);
    EXPECT_EQ(DX8_SetImgMapPalette(plain, source, 16), 73);
    EXPECT_EQ(DX8_GetImgMapPalette(plain, out, 16), 73);
    // Index pixels of the palettised surface.
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    EXPECT_EQ(DX8_PutImgMapPixelIndex(image, 3, 3, 9), 0);
    uint8_t index = 0;
    EXPECT_EQ(DX8_GetImgMapPixelIndex(image, 3, 3, &index), 0);
    EXPECT_EQ(index, 9);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);
}

TEST_F(D3d8ImageTest, FreeingAnAlphaImageKeepsTheSharedPalette)
{
    bz_IMGMAP *image = Surface(BZ_IMAGE_ALPHA, 2, 2);
    image->palette = reinterpret_cast<uint32_t *>(bzgDX8Image.identity);
    DX8_FreeImgMapTexture(image);
    EXPECT_EQ(image->palette, nullptr);
    for (int i = 0; i < 256; ++i)
    {
        const PALETTEENTRY &e = bzgDX8Image.identity[i];
        ASSERT_EQ(e.peRed, i);
        ASSERT_EQ(e.peFlags, i);
    }
    // Setting a palette on an image that shares it gives the image its own.
    image->palette = reinterpret_cast<uint32_t *>(bzgDX8Image.identity);
    const uint32_t red = 0xFF0000;
    EXPECT_EQ(DX8_SetImgMapPalette(image, &red, 1), 0);
    EXPECT_NE(image->palette, reinterpret_cast<uint32_t *>(bzgDX8Image.identity));
    EXPECT_EQ(bzgDX8Image.identity[0].peRed, 0);
}

TEST_F(D3d8ImageTest, TexturesTakeTheirFormatFromTheImageFlags)
{
    struct Case
    {
        uint8_t format, flags;
        uint32_t device;
        uint8_t after;
    };
    const uint8_t plain = BZ_IMGMAP_NO_COMPRESS, deep = BZ_IMGMAP_MARK;
    const Case cases[] = {
        {BZ_IMAGE_8888, plain, D3DFMT_A4R4G4B4, BZ_IMAGE_INVALID},
        {BZ_IMAGE_8888, uint8_t(plain | deep), D3DFMT_A8R8G8B8, BZ_IMAGE_8888},
        {BZ_IMAGE_8888, 0, D3DFMT_DXT5, BZ_IMAGE_INVALID},
        {BZ_IMAGE_8888, BZ_IMGMAP_ONE_BIT_ALPHA, D3DFMT_DXT1, BZ_IMAGE_INVALID},
        {BZ_IMAGE_888, plain, D3DFMT_R5G6B5, BZ_IMAGE_565},
        {BZ_IMAGE_888, uint8_t(plain | deep), D3DFMT_X8R8G8B8, BZ_IMAGE_888},
        {BZ_IMAGE_ALPHA, 0, D3DFMT_A8, BZ_IMAGE_ALPHA},
    };
    // The format comes back from the texture's whether or not the image had a surface to copy.
    for (const bool surface : {true, false})
        for (const Case &c : cases)
        {
            SCOPED_TRACE(int(surface) * 100000 + int(c.format) * 1000 + c.flags);
            bz_IMGMAP *image =
                surface ? Surface(c.format, 8, 8, c.flags) : Record(c.format, 8, 8, c.flags);
            image->textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
            DX8_MakeImgMapATexture(image);
            ASSERT_NE(image->texture, nullptr);
            EXPECT_EQ(image->deviceFormat, c.device);
            EXPECT_EQ(image->format, c.after);
            EXPECT_EQ(image->mipLevels, 1);
            EXPECT_NE(image->flags & BZ_IMGMAP_TEXTURE, 0);
            EXPECT_EQ(image->surface, nullptr);
        }
    // An image held compressed (13), without a surface, made into a texture: no format is wanted,
    // the fallback gives R5G6B5, and the image becomes 565, which locks for writing.
    bz_IMGMAP *held = Record(BZ_IMAGE_INVALID, 8, 8, plain);
    DX8_MakeImgMapATexture(held);
    ASSERT_NE(held->texture, nullptr);
    EXPECT_EQ(held->deviceFormat, uint32_t(D3DFMT_R5G6B5));
    EXPECT_EQ(held->format, BZ_IMAGE_565);
    EXPECT_EQ(DX8_LockImgMap(held, BZ_LOCK_WRITE), 0);
    EXPECT_EQ(DX8_UnlockImgMap(held), 0);
}

// Writes data as t.tdx and loads it into a fresh image of the size.
struct Tdx
{
    std::vector<uint8_t> data;
    uint8_t header[16] = {};
    Tdx(uint32_t format, uint16_t levels, uint16_t palette = 0)
    {
        bz_PutU16LE(header + 6, levels);
        bz_PutU16LE(header + 10, palette);
        bz_PutU32LE(header + 12, format);
    }
    bz_IMGMAP *Load(bz_IMGMAP *image, size_t length = size_t(-1)) const
    {
        FILE *f = std::fopen("t.tdx", "wb");
        EXPECT_NE(f, nullptr);
        if (!f)
            return nullptr;
        const size_t n = length < data.size() ? length : data.size();
        if (n)
            std::fwrite(data.data(), 1, n, f);
        std::fclose(f);
        bzFileHandle *file = bz_FileOpen("t.tdx", "rb");
        EXPECT_NE(file, nullptr);
        if (!file)
            return nullptr;
        bz_IMGMAP *result = DX8_LoadTex2(image, header, file);
        bz_FileClose(file);
        return result;
    }
};

// Bytes of a level in the file.
size_t Bytes(uint32_t format, int w, int h)
{
    if (format == D3DFMT_DXT1 || format == D3DFMT_DXT3 || format == D3DFMT_DXT5)
    {
        const size_t blocks = size_t((w + 3) / 4) * size_t((h + 3) / 4);
        return blocks * (format == D3DFMT_DXT1 ? 8 : 16);
    }
    return size_t(w) * size_t(h) * BytesPerPixelOfFormat(format);
}

TEST_F(D3d8ImageTest, TextureDataOfEveryFormatLoadsAndReadsBack)
{
    ScopedTempDir dir;
    for (uint32_t format : {21u, 22u, 23u, 24u, 25u, 26u, 28u, uint32_t(D3DFMT_DXT1),
                            uint32_t(D3DFMT_DXT3), uint32_t(D3DFMT_DXT5)})
    {
        SCOPED_TRACE(format);
        Tdx tdx(format, 3);
        size_t offsets[3] = {};
        for (int level = 0, side = 16; level < 3; ++level, side /= 2)
        {
            offsets[level] = tdx.data.size();
            for (size_t i = 0; i < Bytes(format, side, side); ++i)
                tdx.data.push_back(uint8_t(i * 7 + level * 31 + format));
        }
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = 16;
        image->height = 16;
        image->refCount = 1;
        ASSERT_EQ(tdx.Load(image), image);
        EXPECT_EQ(image->deviceFormat, format);
        EXPECT_EQ(image->mipLevels, 3);
        auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
        ASSERT_NE(texture, nullptr);
        for (uint32_t level = 0, side = 16; level < 3; ++level, side /= 2)
        {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->methods->LockRect(texture, level, &locked, nullptr, 0), D3D_OK);
            const bool block = Bytes(format, 4, 4) != 16 * BytesPerPixelOfFormat(format);
            const size_t rows = block ? (side < 4 ? 1 : side / 4) : side;
            const size_t rowBytes = Bytes(format, int(side), int(side)) / rows;
            for (size_t y = 0; y < rows; ++y)
                EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                                      tdx.data.data() + offsets[level] + y * rowBytes, rowBytes),
                          0)
                    << "level " << level << " row " << y;
            texture->methods->UnlockRect(texture, level);
        }
    }
}

TEST_F(D3d8ImageTest, FormatsTheDeviceRefusesAreConvertedThroughImageSurfaces)
{
    ScopedTempDir dir;
    // Code 20 (R8G8B8) is read at 3 bytes a pixel into the X8R8G8B8 the chain gives.
    Tdx tdx(20, 1);
    for (int i = 0; i < 4 * 4; ++i)
        tdx.data.insert(tdx.data.end(), {uint8_t(0x30), uint8_t(0x20), uint8_t(0x10)});
    images_.push_back({});
    bz_IMGMAP *image = &images_.back();
    image->width = 4;
    image->height = 4;
    image->refCount = 1;
    ASSERT_EQ(tdx.Load(image), image);
    EXPECT_EQ(image->deviceFormat, uint32_t(D3DFMT_X8R8G8B8));
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    uint8_t a, r, g, b;
    ASSERT_EQ(DX8_GetImgMapPixel(image, 3, 3, &a, &r, &g, &b), 0);
    EXPECT_EQ(r, 0x10);
    EXPECT_EQ(g, 0x20);
    EXPECT_EQ(b, 0x30);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);

    // Code 27 (R3G3B2) is one byte a pixel; the device takes it as R5G6B5. A level of 8 x 3
    // is 24 bytes: at two bytes a pixel the rows overran the image surface.
    Tdx small(27, 1);
    small.data.assign(8 * 3, 0xE3); // red 7 of 7, green 0, blue 3 of 3
    images_.push_back({});
    image = &images_.back();
    image->width = 8;
    image->height = 3;
    image->refCount = 1;
    ASSERT_EQ(small.Load(image), image);
    EXPECT_EQ(image->deviceFormat, uint32_t(D3DFMT_R5G6B5));
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    ASSERT_EQ(DX8_GetImgMapPixel(image, 7, 2, &a, &r, &g, &b), 0);
    EXPECT_EQ(r, 0xFF);
    EXPECT_EQ(g, 0x00);
    EXPECT_EQ(b, 0xFF);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);
}

// An image surface of a converted level that cannot be made: the device's error text goes to the
// developer stream, and that level is skipped in the file while the next one loads.
TEST_F(D3d8ImageTest, AConvertedLevelWhoseSurfaceCannotBeMadeGivesTheErrorTextAndIsSkipped)
{
    ScopedTempDir dir;
    // Code 20 (R8G8B8, 3 bytes a pixel, taken by the device as X8R8G8B8): a 2 x 2 level of
    // 12 bytes, then a 1 x 1 level of 3 bytes (blue 0x30, green 0x20, red 0x10).
    Tdx tdx(20, 2);
    tdx.data.assign(12, 0xEE);
    tdx.data.insert(tdx.data.end(), {uint8_t(0x30), uint8_t(0x20), uint8_t(0x10)});
    images_.push_back({});
    bz_IMGMAP *image = &images_.back();
    image->width = 2;
    image->height = 2;
    image->refCount = 1;
    static std::vector<std::string> lines;
    lines.clear();
    const bzDebugTextSink before =
        bz_Debug_SetTextSink([](const char *line) { lines.push_back(line); });
    PD3DRecorderFail(Device(), "CreateImageSurface", D3DERR_OUTOFVIDEOMEMORY, 1);
    bz_IMGMAP *loaded = tdx.Load(image);
    bz_Debug_SetTextSink(before);
    ASSERT_EQ(loaded, image);
    EXPECT_EQ(lines, std::vector<std::string>{DXGetErrorDescription8A(D3DERR_OUTOFVIDEOMEMORY)});
    EXPECT_EQ(image->mipLevels, 2);
    // The second level holds the file's last three bytes.
    auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
    ASSERT_NE(texture, nullptr);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(texture->methods->LockRect(texture, 1, &locked, nullptr, 0), D3D_OK);
    const uint8_t *texel = static_cast<const uint8_t *>(locked.pBits);
    EXPECT_EQ(texel[0], 0x30);
    EXPECT_EQ(texel[1], 0x20);
    EXPECT_EQ(texel[2], 0x10);
    texture->methods->UnlockRect(texture, 1);
}

// An image surface of a converted level that cannot be locked fails the load as a texture
// level that cannot be locked does: the texture is let go and the image keeps none.
TEST_F(D3d8ImageTest, AConvertedLevelWhoseSurfaceCannotBeLockedFailsTheLoad)
{
    ScopedTempDir dir;
    // Code 20 (R8G8B8, converted through an image surface): a 2 x 2 level, then a 1 x 1 one.
    Tdx tdx(20, 2);
    tdx.data.assign(12 + 3, 0x44);
    images_.push_back({});
    bz_IMGMAP *image = &images_.back();
    image->width = 2;
    image->height = 2;
    image->refCount = 1;
    PD3DRecorderFail(Device(), "LockRect", D3DERR_INVALIDCALL, 1);
    bzgLastError = 0;
    EXPECT_EQ(tdx.Load(image), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_IMGMAP_VOID);
    EXPECT_EQ(image->texture, nullptr);
    EXPECT_EQ(image->flags & BZ_IMGMAP_TEXTURE, 0u);
}

TEST_F(D3d8ImageTest, OversizedLevelsAreSkippedUnlessEveryLevelIsKept)
{
    ScopedTempDir dir;
    Tdx tdx(D3DFMT_DXT1, 13);
    size_t total = 0;
    for (int side = 4096; side >= 1; side /= 2)
        total += Bytes(D3DFMT_DXT1, side, side);
    tdx.data.assign(total, 0x5A);
    for (int keep = 0; keep < 2; ++keep)
    {
        SCOPED_TRACE(keep);
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = 4096;
        image->height = 4096;
        image->refCount = 1;
        image->textureFlags = keep ? BZ_IMGTEX_KEEP_8BIT : 0;
        ASSERT_EQ(tdx.Load(image), image);
        EXPECT_EQ(image->width, keep ? 4096 : 2048);
        EXPECT_EQ(image->height, keep ? 4096 : 2048);
        EXPECT_EQ(image->mipLevels, keep ? 13 : 12);
        EXPECT_NE(image->flags & BZ_IMGMAP_COMPRESSED, 0);
        DX8_FreeImgMapTexture(image);
    }
}

// A level count of 0 makes the full chain down to 1 x 1, which the file must hold whole.
TEST_F(D3d8ImageTest, ALevelCountOfZeroLoadsTheFullChain)
{
    ScopedTempDir dir;
    // A8R8G8B8, 4 x 4: levels of 4 x 4, 2 x 2 and 1 x 1 are 64 + 16 + 4 = 84 bytes; the 1 x 1
    // level's texel is the file's last four bytes.
    Tdx tdx(D3DFMT_A8R8G8B8, 0);
    tdx.data.assign(84, 0x11);
    const uint8_t last[4] = {0x40, 0x30, 0x20, 0x10};
    std::memcpy(tdx.data.data() + 80, last, 4);
    struct Case
    {
        size_t length;
        bool loads;
    };
    for (const Case &c : {Case{84, true}, Case{83, false}, Case{80, false}})
    {
        SCOPED_TRACE(c.length);
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = 4;
        image->height = 4;
        image->refCount = 1;
        bz_IMGMAP *loaded = tdx.Load(image, c.length);
        ASSERT_EQ(loaded != nullptr, c.loads);
        if (!loaded)
        {
            EXPECT_EQ(image->texture, nullptr);
            continue;
        }
        EXPECT_EQ(image->mipLevels, 3);
        auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
        ASSERT_NE(texture, nullptr);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(texture->methods->LockRect(texture, 2, &locked, nullptr, 0), D3D_OK);
        EXPECT_EQ(std::memcmp(locked.pBits, last, 4), 0);
        texture->methods->UnlockRect(texture, 2);
    }
}

// Block levels whose sides are not multiples of 4 take whole blocks, in rows as wide as the
// device's. DXT2 and DXT4 hold 16-byte blocks of 4 x 4 texels as DXT3 and DXT5 do: on a device
// that takes them, each level is read block row by block row, and a file that holds exactly
// those blocks loads.
TEST_F(D3d8ImageTest, BlockLevelsAreReadInWholeBlocks)
{
    ScopedTempDir dir;
    DX8_ShutdownDisplay();
    Config().textureFormats[Config().textureFormatCount++] = D3DFMT_DXT2;
    Config().textureFormats[Config().textureFormatCount++] = D3DFMT_DXT4;
    ASSERT_EQ(Open(), 0);
    struct Level
    {
        size_t rows, rowBytes; // rows of blocks and their bytes
    };
    struct Case
    {
        uint32_t format;
        int16_t w, h;
        Level levels[2];
    };
    const Case cases[] = {
        // DXT1 (8 bytes a block) 6 x 6: 2 x 2 blocks; then 3 x 3: one block.
        {D3DFMT_DXT1, 6, 6, {{2, 16}, {1, 8}}},
        // DXT5 (16 bytes a block) 8 x 6: 2 x 2 blocks; then 4 x 3: one block.
        {D3DFMT_DXT5, 8, 6, {{2, 32}, {1, 16}}},
        // DXT3 10 x 5: 3 x 2 blocks; then 5 x 2: 2 x 1 blocks.
        {D3DFMT_DXT3, 10, 5, {{2, 48}, {1, 32}}},
        // DXT2 (16 bytes a block) 8 x 8: 2 x 2 blocks; then 4 x 4: one block.
        {D3DFMT_DXT2, 8, 8, {{2, 32}, {1, 16}}},
        // DXT4 12 x 6: 3 x 2 blocks; then 6 x 3: 2 x 1 blocks.
        {D3DFMT_DXT4, 12, 6, {{2, 48}, {1, 32}}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.format);
        Tdx tdx(c.format, 2);
        size_t offsets[2] = {};
        for (int level = 0; level < 2; ++level)
        {
            offsets[level] = tdx.data.size();
            for (size_t i = 0; i < c.levels[level].rows * c.levels[level].rowBytes; ++i)
                tdx.data.push_back(uint8_t(i * 5 + level * 101 + 1));
        }
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = c.w;
        image->height = c.h;
        image->refCount = 1;
        ASSERT_EQ(tdx.Load(image), image);
        auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
        ASSERT_NE(texture, nullptr);
        for (uint32_t level = 0; level < 2; ++level)
        {
            const Level &l = c.levels[level];
            // The level holds those rows of blocks and nothing more.
            D3DSURFACE_DESC desc;
            ASSERT_EQ(texture->methods->GetLevelDesc(texture, level, &desc), D3D_OK);
            EXPECT_EQ(size_t(desc.Size), l.rows * l.rowBytes);
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->methods->LockRect(texture, level, &locked, nullptr, 0), D3D_OK);
            EXPECT_EQ(size_t(locked.Pitch), l.rowBytes);
            for (size_t y = 0; y < l.rows; ++y)
                EXPECT_EQ(std::memcmp(static_cast<uint8_t *>(locked.pBits) + y * locked.Pitch,
                                      tdx.data.data() + offsets[level] + y * l.rowBytes,
                                      l.rowBytes),
                          0)
                    << "level " << level << " row " << y;
            texture->methods->UnlockRect(texture, level);
        }
    }
    // A DXT2 file as long as 8 x 8 texels of 2 bytes and a 4 x 4 level after them (160 bytes):
    // the load reads the two levels' blocks, and no byte lands past a level's 64 or 16 bytes.
    Tdx longer(D3DFMT_DXT2, 2);
    longer.data.assign(160, 0x3C);
    images_.push_back({});
    bz_IMGMAP *image = &images_.back();
    image->width = 8;
    image->height = 8;
    image->refCount = 1;
    EXPECT_EQ(longer.Load(image), image);
}

TEST_F(D3d8ImageTest, DamagedTextureDataIsRefused)
{
    ScopedTempDir dir;
    Tdx tdx(D3DFMT_A8R8G8B8, 3);
    tdx.data.assign(Bytes(21, 4, 4) + Bytes(21, 2, 2) + Bytes(21, 1, 1), 0x11);
    auto fresh = [&](int16_t w, int16_t h)
    {
        images_.push_back({});
        bz_IMGMAP *image = &images_.back();
        image->width = w;
        image->height = h;
        image->refCount = 1;
        return image;
    };
    // Cut at every length: nothing made.
    for (size_t cut = 0; cut < tdx.data.size(); ++cut)
    {
        bz_IMGMAP *image = fresh(4, 4);
        EXPECT_EQ(tdx.Load(image, cut), nullptr) << cut;
        EXPECT_EQ(image->texture, nullptr);
    }
    EXPECT_EQ(tdx.Load(fresh(4, 4)) != nullptr, true);
    // Sizes of 0 or below, level counts above 16.
    for (const auto &wh : {std::pair<int16_t, int16_t>{0, 4}, {4, 0}, {-4, 4}, {4, -1}})
        EXPECT_EQ(tdx.Load(fresh(wh.first, wh.second)), nullptr);
    for (uint16_t levels : {17, 0xFFFF})
    {
        Tdx bad = tdx;
        bz_PutU16LE(bad.header + 6, levels);
        EXPECT_EQ(bad.Load(fresh(4, 4)), nullptr) << levels;
    }
    // Sizes near 32,767 that the file cannot hold.
    EXPECT_EQ(tdx.Load(fresh(32767, 32767)), nullptr);
    Tdx big(D3DFMT_DXT5, 16);
    big.data.assign(4096, 0);
    EXPECT_EQ(big.Load(fresh(32767, 32000)), nullptr);
    // Palette flags with no palette bytes behind them.
    Tdx palette(D3DFMT_A8R8G8B8, 1, 2);
    palette.data.assign(40, 0);
    EXPECT_EQ(palette.Load(fresh(2, 2)), nullptr);
    // An unknown format code: the texture takes the first format of the default chain the device
    // has (R5G6B5), the device makes no image surface of the unknown format, and its level is
    // passed over, one byte a pixel; the image map comes back with its texture. A file shorter
    // than that level is refused, so nothing is read or passed over beyond the file's end.
    Tdx unknown(99, 1);
    unknown.data.assign(16, 0x22);
    bz_IMGMAP *u = fresh(4, 4);
    EXPECT_EQ(unknown.Load(u), u);
    EXPECT_NE(u->texture, nullptr);
    EXPECT_EQ(u->deviceFormat, uint32_t(D3DFMT_R5G6B5));
    EXPECT_NE(u->flags & BZ_IMGMAP_TEXTURE, 0);
    EXPECT_EQ(u->mipLevels, 1);
    for (const size_t cut : {size_t(0), size_t(1), size_t(15)})
    {
        bz_IMGMAP *shorter = fresh(4, 4);
        EXPECT_EQ(unknown.Load(shorter, cut), nullptr) << cut;
        EXPECT_EQ(shorter->texture, nullptr) << cut;
    }
}

// A texture level the device cannot describe is skipped, and its bytes are passed over in the
// file: the next levels load from their own places. Both reads are covered, straight into the
// texture and converted through an image surface (R8G8B8 data, an X8R8G8B8 texture).
TEST_F(D3d8ImageTest, ALevelTheDeviceCannotDescribeIsPassedOverInTheFile)
{
    ScopedTempDir dir;
    struct Case
    {
        uint32_t format; // of the data
        int16_t side;
        uint16_t levels;
        size_t texelBytes; // in the file
    };
    const Case cases[] = {{D3DFMT_A8R8G8B8, 4, 3, 4}, {D3DFMT_R8G8B8, 2, 2, 3}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.format);
        // Level n holds side >> n squared texels, every byte 0x10 n + its place in the level.
        Tdx tdx(c.format, c.levels);
        std::vector<size_t> offsets;
        for (int level = 0, side = c.side; level < c.levels; ++level, side /= 2)
        {
            offsets.push_back(tdx.data.size());
            for (size_t i = 0; i < size_t(side) * size_t(side) * c.texelBytes; ++i)
                tdx.data.push_back(uint8_t(0x10 * level + i));
        }
        bz_IMGMAP *image = Record(0, c.side, c.side);
        PD3DRecorderFail(Device(), "GetLevelDesc", D3DERR_INVALIDCALL, 1);
        ASSERT_EQ(tdx.Load(image), image);
        EXPECT_EQ(image->mipLevels, c.levels);
        auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
        ASSERT_NE(texture, nullptr);
        // Every level after the first starts with its own first texel's colour bytes.
        for (uint32_t level = 1; level < c.levels; ++level)
        {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->methods->LockRect(texture, level, &locked, nullptr, 0), D3D_OK);
            EXPECT_EQ(std::memcmp(locked.pBits, tdx.data.data() + offsets[level], 3), 0)
                << "level " << level;
            texture->methods->UnlockRect(texture, level);
        }
    }
}

// Device objects replaced while the image is locked: the lock is given back first, through the
// object it went through, so that no pixel address is left in a released object and the next
// unlock is not aimed at a new object that was never locked. A texture made again, a system
// surface made again, and loaded texture data each close a lock open through the texture or
// through the kept system surface.
TEST_F(D3d8ImageTest, ReplacingAnImagesDeviceObjectsGivesBackAnOpenLockFirst)
{
    ScopedTempDir dir;
    Tdx tdx(D3DFMT_A8R8G8B8, 1);
    tdx.data.assign(4 * 4 * 4, 0x5C);
    struct Case
    {
        bool kept;    // a kept system surface beside the texture, else a texture alone
        int32_t mode; // of the open lock
        int32_t how;  // 0 texture made again, 1 surface made again, 2 texture data loaded
    };
    const Case cases[] = {
        {false, BZ_LOCK_WRITE, 0}, {true, BZ_LOCK_READ, 0},   {true, BZ_LOCK_WRITE, 1},
        {true, BZ_LOCK_READ, 1},   {false, BZ_LOCK_WRITE, 2}, {true, BZ_LOCK_READ, 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.how * 100 + c.mode * 10 + c.kept);
        std::optional<KeptSystemCopies> kept;
        if (c.kept)
            kept.emplace();
        const uint8_t flags = BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK;
        bz_IMGMAP *image = c.kept ? Surface(BZ_IMAGE_8888, 4, 4, flags)
                                  : Surface(BZ_IMAGE_8888, 4, 4, flags | BZ_IMGMAP_TEXTURE);
        image->textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        if (c.kept)
            DX8_MakeImgMapATexture(image);
        ASSERT_NE(image->texture, nullptr);
        ASSERT_EQ(image->surface != nullptr, c.kept);
        ASSERT_EQ(DX8_LockImgMap(image, c.mode), 0);
        void *texture = image->texture;
        void *surface = image->surface;
        if (c.how == 2)
        {
            ASSERT_EQ(tdx.Load(image), image);
        }
        else
        {
            if (c.how == 1)
                image->flags &= uint8_t(~BZ_IMGMAP_TEXTURE);
            ASSERT_EQ(DX8_UpdateImgMapTexture(image), 0);
        }
        EXPECT_EQ(image->texture != texture, c.how != 1);
        EXPECT_EQ(image->surface != surface, c.how == 1);
        // The lock is closed: nothing points at pixels, and there is nothing left to unlock.
        EXPECT_EQ(image->flags & BZ_IMGMAP_LOCKED, 0);
        EXPECT_EQ(image->pixels, nullptr);
        EXPECT_EQ(image->pitch, 0);
        EXPECT_EQ(image->bytesPerPixel, 0);
        EXPECT_EQ(DX8_UnlockImgMap(image), 12);
        // The objects the image holds now are all free to lock.
        auto *now = static_cast<IDirect3DTexture8 *>(image->texture);
        D3DLOCKED_RECT locked;
        ASSERT_EQ(now->methods->LockRect(now, 0, &locked, nullptr, 0), D3D_OK);
        now->methods->UnlockRect(now, 0);
        if (c.kept)
        {
            EXPECT_TRUE(SurfaceIsFree(image));
        }
        ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
        EXPECT_EQ(DX8_UnlockImgMap(image), 0);
    }
}
} // namespace

namespace
{
TEST_F(D3d8ImageTest, FillsAreClippedToTheImageAndCopiesConvertRectangles)
{
    bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 4, 4);
    EXPECT_EQ(FillImgMapRect(nullptr, 0, 0, 1, 1, 0), 23);
    // Not locked: the pixel slot's code.
    EXPECT_EQ(FillImgMapRect(image, 0, 0, 1, 1, 0x11223344), 12);
    ASSERT_EQ(DX8_LockImgMap(image, BZ_LOCK_WRITE), 0);
    EXPECT_EQ(FillImgMapRect(image, -2, 2, 100, 100, 0x11223344), 0);
    uint8_t a, r, g, b;
    ASSERT_EQ(DX8_GetImgMapPixel(image, 3, 3, &a, &r, &g, &b), 0);
    EXPECT_EQ(r, 0x11);
    EXPECT_EQ(g, 0x22);
    EXPECT_EQ(b, 0x33);
    EXPECT_EQ(a, 0x44);
    ASSERT_EQ(DX8_GetImgMapPixel(image, 0, 1, &a, &r, &g, &b), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(DX8_UnlockImgMap(image), 0);

    // Into a 565 image's corner.
    bz_IMGMAP *dest = Surface(BZ_IMAGE_565, 2, 2);
    const D3DRECT from = {2, 2, 4, 4};
    const D3DRECT to = {0, 0, 2, 2};
    EXPECT_EQ(CopyImgMapRect(image, dest, &from, &to), 0);
    ASSERT_EQ(DX8_LockImgMap(dest, BZ_LOCK_READ), 0);
    ASSERT_EQ(DX8_GetImgMapPixel(dest, 1, 1, &a, &r, &g, &b), 0);
    EXPECT_NEAR(r, 0x11, 8);
    EXPECT_NEAR(g, 0x22, 4);
    EXPECT_NEAR(b, 0x33, 8);
    EXPECT_EQ(DX8_UnlockImgMap(dest), 0);
    EXPECT_EQ(CopyImgMapRect(image, nullptr, nullptr, nullptr), 23);
    bz_IMGMAP bare{};
    EXPECT_EQ(CopyImgMapRect(image, &bare, nullptr, nullptr), 11);
    // A copy the device refuses (a rectangle past the destination's edge) is not reported done.
    const D3DRECT past = {1, 1, 3, 3};
    EXPECT_EQ(CopyImgMapRect(image, dest, &from, &past), 29);
}

TEST_F(D3d8ImageTest, ABlitToTheScreenGoesThroughATemporaryImageOfTheBackBuffer)
{
    bz_IMGMAP *image = Surface(BZ_IMAGE_8888, 4, 4, BZ_IMGMAP_NO_COMPRESS);
    ClearLog();
    // This device's back buffer takes no surface copies: the blit says so, and the back buffer
    // it took is given back (no live objects are left at the end).
    EXPECT_EQ(BlitToScreenTempImgMap(image, nullptr, nullptr), 29);
    EXPECT_EQ(Calls("GetBackBuffer").size(), 1u);
    EXPECT_EQ(BlitToScreenTempImgMap(nullptr, nullptr, nullptr), 23);
}

TEST_F(D3d8ImageTest, APalettisedTextureLoadsItsPaletteBeforeItIsBound)
{
    // A device that takes palettised textures, and the back end set to make them.
    DX8_ShutdownDisplay();
    Config().textureFormats[Config().textureFormatCount++] = D3DFMT_P8;
    ASSERT_EQ(Open(), 0);
    struct PaletteTextures
    {
        PaletteTextures() { SetPaletteTexturesEnabled(1); }
        ~PaletteTextures() { SetPaletteTexturesEnabled(0); }
    } paletteTextures;
    bz_IMGMAP *indexed = Surface(BZ_IMAGE_CLUT8, 4, 4, BZ_IMGMAP_NO_COMPRESS);
    bz_IMGMAP *plain = Surface(BZ_IMAGE_8888, 4, 4, BZ_IMGMAP_NO_COMPRESS);
    DX8_MakeImgMapATexture(indexed);
    DX8_MakeImgMapATexture(plain);
    ASSERT_NE(indexed->texture, nullptr);
    ASSERT_EQ(indexed->deviceFormat, uint32_t(D3DFMT_P8));
    ASSERT_NE(indexed->palette, nullptr);
    ASSERT_NE(plain->texture, nullptr);

    // Drawn on the 2-D layer: the palette is loaded as palette 0 and made current, then the
    // texture is bound; the plain image after it binds its texture only.
    EXPECT_EQ(DX8_Draw2DRect(0, 0, 4, 4, 0xFFFFFFFF, 0, indexed, nullptr), 0);
    EXPECT_EQ(DX8_Draw2DRect(8, 0, 4, 4, 0xFFFFFFFF, 0, plain, nullptr), 0);
    ClearLog();
    DX8_Flush2D();
    std::istringstream log(Log());
    std::vector<std::string> order;
    for (std::string line; std::getline(log, line);)
        if (line.rfind("SetPaletteEntries", 0) == 0 ||
            line.rfind("SetCurrentTexturePalette", 0) == 0 || line.rfind("SetTexture 0", 0) == 0)
            order.push_back(line);
    char indexedBind[64], plainBind[64];
    std::snprintf(indexedBind, sizeof indexedBind, "SetTexture 0 %p", indexed->texture);
    std::snprintf(plainBind, sizeof plainBind, "SetTexture 0 %p", plain->texture);
    const std::vector<std::string> expected = {"SetPaletteEntries 0", "SetCurrentTexturePalette 0",
                                               indexedBind, plainBind};
    EXPECT_EQ(order, expected);
}
} // namespace

namespace
{
// The back end's table installed under the image-map layer, as the engine runs it; the table
// and the material release before are put back at the end.
struct D3d8Table
{
    PDRenderFunctionTable saved = bzgRenderTable;
    void (*savedRelease)(bzMaterial *) = bzgMaterial_releaseBackEnd;
    D3d8Table() { PDInstallD3DRenderer(&bzgRenderTable); }
    ~D3d8Table()
    {
        bzgRenderTable = saved;
        bzgMaterial_releaseBackEnd = savedRelease;
    }
};

// A render-target image (format 14) takes its texture format as every image does. Made by the
// image-map layer it never asks for no compression, which gives no format, so the fallback gives
// the first of the default chain R5G6B5, X1R5G5B5, R8G8B8, X8R8G8B8, A8R8G8B8 that the device
// takes; asking for no compression gives X8R8G8B8. Either way it is one level, a render target
// in the default pool.
TEST_F(D3d8ImageTest, ARenderTargetImageTakesItsFormatThroughTheFallback)
{
    struct Case
    {
        bool refuse16; // the device takes neither R5G6B5 nor X1R5G5B5 textures
        uint32_t device;
        const char *made;
    };
    const Case cases[] = {
        {false, D3DFMT_R5G6B5, "CreateTexture 64x32 1 0x1 23 0"},
        {true, D3DFMT_X8R8G8B8, "CreateTexture 64x32 1 0x1 22 0"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.device);
        if (c.refuse16)
        {
            DX8_ShutdownDisplay();
            uint32_t kept = 0;
            for (uint32_t i = 0; i < Config().textureFormatCount; ++i)
                if (Config().textureFormats[i] != D3DFMT_R5G6B5 &&
                    Config().textureFormats[i] != D3DFMT_X1R5G5B5)
                    Config().textureFormats[kept++] = Config().textureFormats[i];
            Config().textureFormatCount = kept;
            ASSERT_EQ(Open(), 0);
        }
        D3d8Table table;
        ClearLog();
        bz_IMGMAP *target = bz_CreateImgMap("target", BZ_IMAGE_RENDER_TARGET, 64, 32, 0);
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->deviceFormat, c.device);
        EXPECT_EQ(target->mipLevels, 1);
        EXPECT_EQ(Calls("CreateTexture"), std::vector<std::string>{c.made});
        bz_ReleaseImgMap(target);
    }
    bz_IMGMAP *plain =
        Surface(BZ_IMAGE_RENDER_TARGET, 64, 32, BZ_IMGMAP_TEXTURE | BZ_IMGMAP_NO_COMPRESS);
    EXPECT_EQ(plain->deviceFormat, uint32_t(D3DFMT_X8R8G8B8));
    EXPECT_NE(plain->texture, nullptr);
}

// Alpha data on a device without A8 textures: a file that asks for no compression gets an
// A8R8G8B8 texture, each texel white with the data's alpha; one that does not gets DXT5.
TEST_F(D3d8ImageTest, AlphaDataOnADeviceWithoutA8KeepsTheFilesNoCompressionFlag)
{
    ScopedTempDir dir;
    DX8_ShutdownDisplay();
    RefuseAlphaTextures(Config());
    ASSERT_EQ(Open(), 0);
    D3d8Table table;
    struct Case
    {
        uint8_t flagsA; // 0x40: no compression
        uint32_t device;
        bool compressed;
    };
    const Case cases[] = {{0x40, D3DFMT_A8R8G8B8, false}, {0x00, D3DFMT_DXT5, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(int(c.flagsA));
        WriteWholeFile("glow.tdx", BuildTdxFile(BZ_TDX_VERSION, 4, 4, c.flagsA, 0, D3DFMT_A8, "",
                                                std::string(16, '\x80')));
        bz_IMGMAP *image = LoadTdxTexture("glow");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->deviceFormat, c.device);
        EXPECT_EQ((image->flags & BZ_IMGMAP_COMPRESSED) != 0, c.compressed);
        auto *texture = static_cast<IDirect3DTexture8 *>(image->texture);
        if (!c.compressed && texture)
        {
            D3DLOCKED_RECT locked;
            ASSERT_EQ(texture->methods->LockRect(texture, 0, &locked, nullptr, 0), D3D_OK);
            uint32_t texel = 0;
            std::memcpy(&texel, locked.pBits, 4);
            EXPECT_EQ(texel, 0x80FFFFFFu);
            texture->methods->UnlockRect(texture, 0);
        }
        bz_ReleaseImgMap(image);
    }
}

// A screen grab gives the image map "frame" of the display's size; when its copy of the front
// buffer cannot be read it gives none, leaves none behind and says why (12, "Could not get
// pixel-address of BZ_IMGMAP").
TEST_F(D3d8ImageTest, AScreenGrabThatCannotReadTheFrontBufferGivesNoImage)
{
    D3d8Table table;
    bz_IMGMAP *grab = GrabWindowToImgMap();
    ASSERT_NE(grab, nullptr);
    EXPECT_STREQ(grab->name, "frame");
    EXPECT_EQ(grab->width, 640);
    EXPECT_EQ(grab->height, 480);
    bz_ReleaseImgMap(grab);
    ASSERT_EQ(bz_FindImgMap("frame"), nullptr);

    PD3DRecorderFail(Device(), "LockRect", D3DERR_INVALIDCALL, 1);
    bzgLastError = 0;
    grab = GrabWindowToImgMap();
    EXPECT_EQ(grab, nullptr);
    EXPECT_EQ(bzgLastError, 12);
    EXPECT_EQ(bz_FindImgMap("frame"), nullptr);
    if (grab)
        bz_ReleaseImgMap(grab);
}
} // namespace
