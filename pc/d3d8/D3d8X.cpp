// The extension library: surface loading with format conversion and scaling, texture level
// filtering, and the texts of the status codes.
#include "pc/d3d8/D3d8Internal.h"
#include "pc/d3d8/D3d8Pixels.h"

#include <cmath>
#include <new>

namespace
{
// Scales a width x height rectangle of rgba (row length stride pixels) into dw x dh pixels:
// the nearest pixel (average false) or the average of each destination pixel's footprint.
void Resample(const uint8_t *from, uint32_t stride, uint32_t width, uint32_t height, uint8_t *to,
              uint32_t dw, uint32_t dh, bool average)
{
    // Each destination pixel (x, y) is filled from source pixels; the stride counts pixels, so a
    // source row is stride x 4 bytes. With average false the nearest source pixel is used.
    // Otherwise each source pixel under the destination pixel's footprint is weighted by the area
    // it covers.
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x)
        {
            // The destination is packed tightly: dw pixels a row, four bytes each.
            uint8_t *out = to + (uint64_t(y) * dw + x) * 4;
            if (!average)
            {
                // 64-bit products keep x x width from overflowing. Since x < dw, sx stays below
                // width. For example, width 4 and dw 2 give x 1 the source column 2.
                const uint64_t sx = uint64_t(x) * width / dw, sy = uint64_t(y) * height / dh;
                for (int c = 0; c < 4; ++c)
                    out[c] = from[(sy * stride + sx) * 4 + c];
                continue;
            }
            // The footprint in source coordinates. With width 3 and dw 2, x 0 covers [0, 1.5), so
            // pixel 0 has weight 1 and pixel 1 has weight 0.5.
            const double x0 = double(x) * width / dw, x1 = double(x + 1) * width / dw;
            const double y0 = double(y) * height / dh, y1 = double(y + 1) * height / dh;
            double sum[4] = {0, 0, 0, 0}, total = 0;
            // The walk starts at the pixel that holds the footprint's near edge. The height and
            // width bounds keep it inside the rectangle.
            for (uint32_t sy = uint32_t(y0); sy < height && sy < y1; ++sy)
            {
                const double wy = std::fmin(y1, sy + 1.0) - std::fmax(y0, double(sy));
                for (uint32_t sx = uint32_t(x0); sx < width && sx < x1; ++sx)
                {
                    const double wx = std::fmin(x1, sx + 1.0) - std::fmax(x0, double(sx));
                    const double w = wx * wy;
                    // A pixel whose overlap is not positive adds nothing to the sum or the total.
                    if (w <= 0)
                        continue;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += w * from[(uint64_t(sy) * stride + sx) * 4 + c];
                    total += w;
                }
            }
            // The weighted mean is rounded to nearest. A footprint with no weight gives 0.
            for (int c = 0; c < 4; ++c)
                out[c] = static_cast<uint8_t>(total > 0 ? std::floor(sum[c] / total + 0.5) : 0);
        }
}

// A null rectangle stands for the whole surface. Otherwise it must be non-empty, start at or above
// zero, and end (right and bottom exclusive) within the size.
bool RectInside(const D3DRECT *r, uint32_t width, uint32_t height)
{
    return !r || (r->left >= 0 && r->top >= 0 && r->left < r->right && r->top < r->bottom &&
                  uint32_t(r->right) <= width && uint32_t(r->bottom) <= height);
}

// Only an unlocked surface of a device can be written, and only if it is not depth, a back buffer,
// a render target or P8.
bool Writable(const PD3DSurface *s)
{
    return s->base.device && !s->locked && s->role != PD3D_SURFACE_DEPTH &&
           s->role != PD3D_SURFACE_BACK_BUFFER && !(s->base.usage & D3DUSAGE_RENDERTARGET) &&
           s->base.format != D3DFMT_P8;
}
// Both surfaces are decoded to rgba, and the destination too, so its pixels outside the rectangle
// survive. The source rectangle is resampled into a scratch block, copied into the destination
// rectangle, and the whole destination is encoded back.
int32_t LoadSurface(IDirect3DSurface8 *dest, const D3DRECT *destRect, IDirect3DSurface8 *source,
                    const PALETTEENTRY *sourcePalette, const D3DRECT *sourceRect, uint32_t filter)
{
    PD3DSurface *to = reinterpret_cast<PD3DSurface *>(dest);
    PD3DSurface *from = reinterpret_cast<PD3DSurface *>(source);
    // Only the low 16 bits are checked against the filter range.
    filter &= 0xFFFF;
    if (!to || !from || to == from || !Writable(to) || !from->base.device || from->locked ||
        filter < D3DX_FILTER_NONE || filter > D3DX_FILTER_BOX ||
        !RectInside(sourceRect, from->width, from->height) ||
        !RectInside(destRect, to->width, to->height))
        return D3DERR_INVALIDCALL;
    // A palette source cannot be decoded without its palette.
    if (from->base.format == D3DFMT_P8 && !sourcePalette)
        return D3DERR_INVALIDCALL;
    uint8_t *source8 = PD3DSurfaceColours(from, sourcePalette);
    // Each step runs only if the one before succeeded. Any failure falls to the out-of-memory
    // return, which frees whatever was obtained.
    uint8_t *dest8 = source8 ? PD3DSurfaceColours(to, nullptr) : nullptr;
    const D3DRECT sr =
        sourceRect ? *sourceRect : D3DRECT{0, 0, int32_t(from->width), int32_t(from->height)};
    const D3DRECT dr =
        destRect ? *destRect : D3DRECT{0, 0, int32_t(to->width), int32_t(to->height)};
    const uint32_t dw = uint32_t(dr.right - dr.left), dh = uint32_t(dr.bottom - dr.top);
    uint8_t *scaled = dest8 ? new (std::nothrow) uint8_t[uint64_t(dw) * dh * 4] : nullptr;
    if (!scaled)
    {
        delete[] source8;
        delete[] dest8;
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    // The source block begins at row sr.top, column sr.left of the decoded surface. Every filter
    // but NONE and POINT averages.
    Resample(source8 + (uint64_t(sr.top) * from->width + uint32_t(sr.left)) * 4, from->width,
             uint32_t(sr.right - sr.left), uint32_t(sr.bottom - sr.top), scaled, dw, dh,
             filter != D3DX_FILTER_NONE && filter != D3DX_FILTER_POINT);
    // The scaled rows go into the destination rectangle of the full decoded surface, whose row is
    // to->width pixels.
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t i = 0; i < dw * 4; ++i)
            dest8[((uint64_t(dr.top) + y) * to->width + uint32_t(dr.left)) * 4 + i] =
                scaled[uint64_t(y) * dw * 4 + i];
    // The whole surface is encoded, since dest8 holds all of its pixels.
    PD3DEncodeRect(to->base.format, dest8, to->width, to->height, to->bits, int32_t(to->pitch));
    PD3DSurfaceChanged(to);
    delete[] scaled;
    delete[] source8;
    delete[] dest8;
    return D3D_OK;
}

// Each level below sourceLevel is rebuilt from the level just above it, after that level has
// itself been rebuilt. With sourceLevel 0 and three levels, level 1 comes from 0, then level 2
// from the new level 1.
int32_t FilterTexture(IDirect3DTexture8 *texture, uint32_t sourceLevel, uint32_t filter)
{
    PD3DTexture *t = reinterpret_cast<PD3DTexture *>(texture);
    filter &= 0xFFFF;
    if (!t || !t->base.device || sourceLevel >= t->levels || filter < D3DX_FILTER_NONE ||
        filter > D3DX_FILTER_BOX || (t->base.usage & D3DUSAGE_RENDERTARGET))
        return D3DERR_INVALIDCALL;
    // Any locked level rejects the call before any level is written.
    for (uint32_t i = 0; i < t->levels; ++i)
        if (t->surfaces[i].locked)
            return D3DERR_INVALIDCALL;
    for (uint32_t level = sourceLevel + 1; level < t->levels; ++level)
    {
        PD3DSurface &from = t->surfaces[level - 1];
        PD3DSurface &to = t->surfaces[level];
        uint8_t *source8 = PD3DSurfaceColours(&from, nullptr);
        uint8_t *dest8 =
            source8 ? new (std::nothrow) uint8_t[uint64_t(to.width) * to.height * 4] : nullptr;
        if (!dest8)
        {
            delete[] source8;
            return D3DERR_OUTOFVIDEOMEMORY;
        }
        // The decoded source is packed, so its stride is its width.
        Resample(source8, from.width, from.width, from.height, dest8, to.width, to.height,
                 filter != D3DX_FILTER_NONE && filter != D3DX_FILTER_POINT);
        PD3DEncodeRect(to.base.format, dest8, to.width, to.height, to.bits, int32_t(to.pitch));
        PD3DSurfaceChanged(&to);
        delete[] source8;
        delete[] dest8;
    }
    return D3D_OK;
}

} // namespace

// Each holds the call guards of the devices of its surfaces (the lower address first, so that
// two loads between two devices cannot wait on each other).
int32_t D3DXLoadSurfaceFromSurface(IDirect3DSurface8 *dest, const PALETTEENTRY *,
                                   const D3DRECT *destRect, IDirect3DSurface8 *source,
                                   const PALETTEENTRY *sourcePalette, const D3DRECT *sourceRect,
                                   uint32_t filter, uint32_t)
{
    PD3DDevice *a = PD3DDeviceOfResource(dest), *b = PD3DDeviceOfResource(source);
    const PD3DCallGuard first(a < b ? a : b);
    const PD3DCallGuard second(a < b ? b : a);
    return LoadSurface(dest, destRect, source, sourcePalette, sourceRect, filter);
}

int32_t D3DXFilterTexture(IDirect3DTexture8 *texture, const PALETTEENTRY *, uint32_t sourceLevel,
                          uint32_t filter)
{
    const PD3DCallGuard guard(PD3DDeviceOfResource(texture));
    return FilterTexture(texture, sourceLevel, filter);
}

// Each known status code maps to a fixed text. Any other code gets the generic one.
const char *DXGetErrorDescription8A(int32_t code)
{
    switch (code)
    {
    case D3D_OK: return "The call succeeded.";
    case D3DERR_DEVICELOST: return "The device is lost and cannot be reset yet.";
    case D3DERR_DEVICENOTRESET: return "The device is lost and can be reset now.";
    case D3DERR_NOTAVAILABLE: return "The queried technique or format is not available.";
    case D3DERR_INVALIDCALL: return "Invalid call: a parameter or the device's state is wrong.";
    case D3DERR_OUTOFVIDEOMEMORY: return "Not enough memory for the call.";
    case D3DERR_WRONGTEXTUREFORMAT: return "The texture format cannot be used here.";
    case D3DERR_UNSUPPORTEDTEXTUREOP: return "The texture operation is not supported.";
    case D3DERR_TOOMANYOPERATIONS: return "Too many texture operations for one pass.";
    case D3DXERR_INVALIDDATA: return "The shader text is not valid.";
    default: return "Unknown error.";
    }
}
