// The Direct3D 8 back end's image maps: an image map owns up to three device objects, a texture
// in the managed pool once it is made into one, a system-memory image surface that holds its
// pixels before that (and after it while system copies are kept), and a 256-entry palette for
// palettised formats. Pixel and palette access on a locked image, lock and unlock, texture
// creation and re-creation, pre-converted ".tdx" texture data, freeing, the shared identity
// palette and the screen grab into the image named "frame".
//
// Image flags read here (device/ImageRecord.h): bit 7 (BZ_IMGMAP_MARK) asks for 32-bit colour;
// texture flags 0x02 (BZ_IMGTEX_KEEP_8BIT) keep every level of loaded texture data and 0x08 one
// level only.
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>

struct bz_IMGMAP;
struct bzFileHandle;
struct bzViewport;

// The engine's format code of a render-target texture image.
constexpr uint8_t BZ_IMAGE_RENDER_TARGET = 14;
// Render-target images holding a texture at one time, at most.
constexpr int32_t BZ_DX8_MAX_TARGET_IMAGES = 16;

struct bzDX8ImageState
{
    PALETTEENTRY identity[256]; // entry i is (i, i, i, i); never freed
    uint32_t keepSystemCopies;
    uint32_t paletteTextures;
    uint32_t textureMemory; // bytes of every texture made by DX8_UpdateImgMapTexture
    int32_t sizeLimit;      // loaded texture data larger than this loses its top levels
    // The device-object list: the images whose textures live in the device's default pool
    // (render targets), which a device reset does not keep.
    bz_IMGMAP *targets[BZ_DX8_MAX_TARGET_IMAGES];
    int32_t targetCount;
};
extern bzDX8ImageState bzgDX8Image;

void SetKeepSystemCopies(uint32_t keep);
void SetPaletteTexturesEnabled(uint32_t on);

// Slots 4-21 (device/RenderTable.h). Codes: 11 no device object, 12 not locked or lock failed,
// 13 already locked, 23 no image, 29 bad mode, object or coordinates, 68 format not handled,
// 73 no palette.
int32_t DX8_SetImgMapPalette(bz_IMGMAP *image, const uint32_t *source, int32_t n);
int32_t DX8_PutImgMapPixelIndex(bz_IMGMAP *image, int32_t x, int32_t y, int32_t index);
int32_t DX8_PutImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, int32_t a, int32_t r, int32_t g,
                           int32_t b);
int32_t DX8_GetImgMapPalette(bz_IMGMAP *image, uint32_t *out, int32_t n);
int32_t DX8_GetImgMapPixelIndex(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *out);
int32_t DX8_GetImgMapPixel(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *a, uint8_t *r,
                           uint8_t *g, uint8_t *b);
int32_t DX8_UnlockImgMap(bz_IMGMAP *image);
int32_t DX8_LockImgMap(bz_IMGMAP *image, int32_t mode);
uint32_t DX8_GetTextureMemory();
int32_t DX8_RefreshImgMapPixels(bz_IMGMAP *image);
void DX8_MakeImgMapATexture(bz_IMGMAP *image);
// header: the ".tdx" header (level count u16 at 6, palette kind u16 at 10 (bit 0 16 entries,
// bit 1 256), format code u32 at 12); the file at the data. The image, or null.
bz_IMGMAP *DX8_LoadTex2(bz_IMGMAP *image, const uint8_t *header, bzFileHandle *file);
int32_t DX8_MakeImgMapMipMaps(bz_IMGMAP *image);
// Also takes a render-target image off the device-object list.
void DX8_FreeImgMapTexture(bz_IMGMAP *image);
// A render-target image's texture is made in the default pool and its image put on the
// device-object list; with the list full no texture is made (the device could not be reset
// with it alive).
int32_t DX8_UpdateImgMapTexture(bz_IMGMAP *image);
// Before a device reset: the texture of every image on the device-object list released (and
// unbound), the image kept on the list.
void DX8_ReleaseDeviceObjects();
// After the reset: those textures made again. Their pixels are not kept: a target image is
// drawn into anew before it is shown.
void DX8_RestoreDeviceObjects();
void DX8_ResetGammaRamp();

// The device format an image's texture wants before the supported-format fallback (0: none).
uint32_t ChooseImgMapTextureFormat(const bz_IMGMAP *image);
// The format of an image's system surface (0: none).
uint32_t ImgMapSurfaceFormat(uint8_t format);
// Gives an image without a texture a system surface of a new size (same format), its pixels
// scaled over with a triangle filter; a locked image, a bad size or an unchanged one is left.
void ResizeImgMapSurface(bz_IMGMAP *image, int32_t width, int32_t height);
// Bytes of every level of a texture.
uint32_t TextureBytes(IDirect3DTexture8 *texture);
// Copies the front buffer into the image named "frame" (the whole client area for a null
// rectangle or one of width 0): the image with one reference for the caller, or null (no image
// is left behind; 12 in the last error when the copy of the front buffer cannot be read).
bz_IMGMAP *GrabScreenToImgMap(const D3DRECT *rect);
// The grab of a viewport's rectangle (one of width 0: the whole client area), and of the whole
// window.
bz_IMGMAP *GrabViewportToImgMap(const bzViewport *viewport);
bz_IMGMAP *GrabWindowToImgMap();
