#include "backends/d3d8/D3d8ReadBack.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Effects.h"
#include "core/Error.h"

#include <cstddef>

namespace
{
uint8_t Widen(uint32_t value, int bits)
{
    const uint32_t top = (1u << bits) - 1;
    return static_cast<uint8_t>((value * 255u + top / 2) / top);
}

// A 16-bit pixel of red, green and blue fields of the given widths, blue lowest.
void Unpack16(const uint8_t *pixel, int redBits, int greenBits, uint8_t *out)
{
    const uint32_t v = uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8;
    const int blueBits = 5;
    out[0] = Widen(v >> (greenBits + blueBits) & ((1u << redBits) - 1), redBits);
    out[1] = Widen(v >> blueBits & ((1u << greenBits) - 1), greenBits);
    out[2] = Widen(v & ((1u << blueBits) - 1), blueBits);
}

// One back-buffer pixel as red, green, blue and alpha bytes; false for a format not read here.
bool ToRgba(uint32_t format, const uint8_t *pixel, uint8_t *out)
{
    if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
    {
        out[0] = pixel[2];
        out[1] = pixel[1];
        out[2] = pixel[0];
    }
    else if (format == D3DFMT_R5G6B5)
        Unpack16(pixel, 5, 6, out);
    else if (format == D3DFMT_X1R5G5B5 || format == D3DFMT_A1R5G5B5)
        Unpack16(pixel, 5, 5, out);
    else
        return false;
    out[3] = 255;
    return true;
}

int32_t BytesPerPixel(uint32_t format)
{
    return format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 4 : 2;
}

void ReleaseSurface(IDirect3DSurface8 *surface)
{
    if (surface)
        reinterpret_cast<PDComObject *>(surface)->methods->release(
            reinterpret_cast<PDComObject *>(surface));
}

// Converts the locked copy's top-left width x height pixels; false for a format not read here.
bool ConvertRows(uint32_t format, const D3DLOCKED_RECT &locked, uint8_t *rgba, int32_t width,
                 int32_t height)
{
    const int32_t step = BytesPerPixel(format);
    for (int32_t y = 0; y < height; ++y)
    {
        const auto *row = static_cast<const uint8_t *>(locked.pBits) + ptrdiff_t(y) * locked.Pitch;
        uint8_t *out = rgba + size_t(y) * size_t(width) * 4;
        for (int32_t x = 0; x < width; ++x)
            if (!ToRgba(format, row + ptrdiff_t(x) * step, out + size_t(x) * 4))
                return false;
    }
    return true;
}

} // namespace

// The back buffer is copied into a system-memory surface of its format, which is read whether or
// not the back buffer was made lockable.

int32_t DX8_ReadFrame(uint8_t *rgba, int32_t width, int32_t height)
{
    const bzDX8Display &s = bzgDX8Display;
    IDirect3DDevice8 *d = s.device;
    if (!rgba || width <= 0 || height <= 0 || !d || width > s.width || height > s.height)
        return BZ_ERROR_INVALID_PARAMETER;
    EndRenderToTexture();
    IDirect3DSurface8 *back = nullptr;
    IDirect3DSurface8 *copy = nullptr;
    D3DSURFACE_DESC desc = {};
    D3DLOCKED_RECT locked = {};
    bool ok =
        d->methods->GetBackBuffer(d, 0, D3DBACKBUFFER_TYPE_MONO, &back) == D3D_OK && back &&
        back->methods->GetDesc(back, &desc) == D3D_OK && desc.Width >= uint32_t(width) &&
        desc.Height >= uint32_t(height) &&
        d->methods->CreateImageSurface(d, desc.Width, desc.Height, desc.Format, &copy) == D3D_OK &&
        copy && d->methods->CopyRects(d, back, nullptr, 0, copy, nullptr) == D3D_OK &&
        copy->methods->LockRect(copy, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK;
    if (ok)
    {
        ok = ConvertRows(desc.Format, locked, rgba, width, height);
        copy->methods->UnlockRect(copy);
    }
    ReleaseSurface(copy);
    ReleaseSurface(back);
    return ok ? 0 : BZ_ERROR_INVALID_PARAMETER;
}
