// The fixture of the Direct3D 8 device's tests: a real window on the X display (the test
// command runs the tests under a virtual one) with the device on it, helpers that draw
// pre-transformed vertices and read the frame back, and pictures of what was drawn written as
// PNG files into the build folder. Every test must leave no Direct3D object alive.
#pragma once

#include "pc/PcScreen.h"
#include "pc/PcWindow.h"
#include "pc/d3d8/D3d8.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// A pre-transformed vertex with a diffuse colour and one texture set (FVF 0x144).
struct TlVertex
{
    // Fields are copied raw into vertex buffers, so their order (position, diffuse, one u/v pair)
    // must match kTlFvf and sizeof(TlVertex), 28 bytes, is the stride Draw passes.
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
// Its low bit is clear, so DrawVertices takes it as a vertex format code rather than a shader
// handle.
constexpr uint32_t kTlFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | (1 << D3DFVF_TEXCOUNT_SHIFT);

// Picks one 8-bit channel out of an ARGB word: Channel(0xFF20A0E0, 8) gives 0xA0.
inline uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 255;
}

// Writes 0xAARRGGBB pixels, top row first, as an opaque PNG picture.
inline bool WriteArgbPng(const std::string &path, int width, int height,
                         const std::vector<uint32_t> &argb)
{
    // The file is opened before any libpng state exists, so a bad path returns false with nothing
    // to clean up.
    FILE *file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One row of 3-byte RGB pixels, reused for every row; the alpha byte is never written.
    std::vector<uint8_t> row(size_t(width) * 3);
    // libpng reports errors by jumping back to this setjmp, which then returns nonzero, so ok ends
    // up false and the code falls through to the cleanup below.
    bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
    if (ok)
    {
        png_init_io(png, file);
        // 8-bit RGB with no alpha channel is why the picture is opaque whatever the top byte of
        // each word holds.
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                // argb must hold at least width * height words, row y starting at y * width.
                const uint32_t p = argb[size_t(y) * width + x];
                // 0xFF20A0E0 becomes the bytes 0x20, 0xA0, 0xE0.
                row[x * 3] = uint8_t(p >> 16);
                row[x * 3 + 1] = uint8_t(p >> 8);
                row[x * 3 + 2] = uint8_t(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    // Pointers to parts that were never created are passed as null, so a half-made write struct is
    // still destroyed.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(file);
    return ok;
}

class D3d8Test : public ::testing::Test
{
protected:
    // One size serves the window, the back buffer, both read-backs and the default picture size.
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 48;

    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_X_DISPLAY();
        // The environment is set before any window or device exists; a third argument of 0 keeps
        // values the caller already set.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "0", 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-test-bus", 0);
        // Both settings are undone in TearDown.
        PDSetKeepActive(1);
        PDSetMessageWaitLimit(20);
        std::snprintf(bzgWindowTitle, sizeof bzgWindowTitle, "%s", "Tolvane Direct3D 8 test");
        d3d_ = Direct3DCreate8(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        bzgWindowed = 1;
        // Window creation returns 0 on success and is tried up to ten times, 100 ms apart, before
        // the test fails.
        int32_t made = PDCreateWindow(kWidth, kHeight);
        for (int tries = 1; made != 0 && tries < 10; ++tries)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            made = PDCreateWindow(kWidth, kHeight);
        }
        ASSERT_EQ(made, 0);
        PDProcessMessages();
        // Kept as a member so a test can release the device and make another with the same
        // parameters.
        params_ = Parameters(kWidth, kHeight);
        ASSERT_EQ(
            d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, 0x54, &params_, &dev_),
            D3D_OK);
        ASSERT_NE(dev_, nullptr);
    }

    void TearDown() override
    {
        // The device is released before the Direct3D object, and each release must return 0: any
        // reference a test still holds fails here.
        if (dev_)
        {
            EXPECT_EQ(dev_->methods->com.release(reinterpret_cast<PDComObject *>(dev_)), 0u);
        }
        if (d3d_)
        {
            EXPECT_EQ(d3d_->methods->com.release(reinterpret_cast<PDComObject *>(d3d_)), 0u);
        }
        // Nulled so a later Release on either pointer does nothing.
        dev_ = nullptr;
        d3d_ = nullptr;
        // The window system stays up for the next test, as the display shut-down leaves it.
        if (PDWindowExists())
            PDDestroyWindow();
        PDSetKeepActive(0);
        PDSetMessageWaitLimit(0);
        // Every Direct3D object a test made must be gone by now.
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }

    // A lockable back buffer lets ReadBack lock it, and the D24S8 depth-stencil surface gives
    // ClearAll's depth and stencil clears a target.
    static D3DPRESENT_PARAMETERS Parameters(uint32_t width, uint32_t height)
    {
        D3DPRESENT_PARAMETERS p = {};
        p.BackBufferWidth = width;
        p.BackBufferHeight = height;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.hDeviceWindow = bzgWindow;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        p.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        p.FullScreen_PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        return p;
    }

    // Takes the pointer by reference and nulls it, so a second call on the same variable skips the
    // release.
    template <typename T> static void Release(T *&object)
    {
        if (object)
            reinterpret_cast<PDComObject *>(object)->methods->release(
                reinterpret_cast<PDComObject *>(object));
        object = nullptr;
    }

    template <typename T> static int32_t Refs(T *object)
    {
        return PDComRefCount(reinterpret_cast<PDComObject *>(object));
    }

    int32_t SetRs(uint32_t state, uint32_t value)
    {
        return dev_->methods->SetRenderState(dev_, state, value);
    }

    int32_t SetTss(uint32_t stage, uint32_t state, uint32_t value)
    {
        return dev_->methods->SetTextureStageState(dev_, stage, state, value);
    }

    // An ASSERT inside this void helper returns only from the helper, not from the calling test.
    void ClearAll(uint32_t colour, float z = 1.0f, uint32_t stencil = 0)
    {
        ASSERT_EQ(dev_->methods->Clear(dev_, 0, nullptr,
                                       D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                                       colour, z, stencil),
                  D3D_OK);
    }

    // Draws count vertices of stride bytes from a buffer of their own (bound to stream 0, the
    // device keeps it) with a vertex-format code or shader handle.
    int32_t DrawVertices(uint32_t type, const void *vertices, uint32_t count, uint32_t stride,
                         uint32_t primitives, uint32_t shader)
    {
        IDirect3DVertexBuffer8 *vb = nullptr;
        // An odd shader value is taken as a handle and the buffer gets no format code; an even one
        // is a format code and also becomes the buffer's.
        const uint32_t fvf = (shader & 1) ? 0 : shader;
        // Sized for exactly the vertices given: Quad asks for 4 * 28 = 112 bytes.
        int32_t r = dev_->methods->CreateVertexBuffer(dev_, count * stride, D3DUSAGE_WRITEONLY, fvf,
                                                      D3DPOOL_MANAGED, &vb);
        if (r != D3D_OK)
            return r;
        uint8_t *p = nullptr;
        // Offset and size 0 lock the whole buffer.
        EXPECT_EQ(vb->methods->Lock(vb, 0, 0, &p, D3DLOCK_NOSYSLOCK), D3D_OK);
        std::memcpy(p, vertices, size_t(count) * stride);
        EXPECT_EQ(vb->methods->Unlock(vb), D3D_OK);
        EXPECT_EQ(dev_->methods->SetStreamSource(dev_, 0, vb, stride), D3D_OK);
        EXPECT_EQ(dev_->methods->SetVertexShader(dev_, shader), D3D_OK);
        r = dev_->methods->DrawPrimitive(dev_, type, 0, primitives);
        // Only this helper's reference is dropped; the buffer stays bound to stream 0 until
        // something replaces it.
        Release(vb);
        return r;
    }

    int32_t Draw(uint32_t type, const TlVertex *vertices, uint32_t count, uint32_t primitives,
                 uint32_t fvf = kTlFvf)
    {
        return DrawVertices(type, vertices, count, sizeof(TlVertex), primitives, fvf);
    }

    // A rectangle of pixel corners (x0, y0) to (x1, y1) at depth z, texture 0..1 across it.
    int32_t Quad(float x0, float y0, float x1, float y1, uint32_t colour, float z = 0.5f)
    {
        // Corners go round the rectangle, so the fan makes triangles (0,1,2) and (0,2,3) with
        // texture corners (0,0) to (1,1); rhw 1 for every vertex.
        const TlVertex v[4] = {{x0, y0, z, 1, colour, 0, 0},
                               {x1, y0, z, 1, colour, 1, 0},
                               {x1, y1, z, 1, colour, 1, 1},
                               {x0, y1, z, 1, colour, 0, 1}};
        return Draw(D3DPT_TRIANGLEFAN, v, 4, 2);
    }

    // The whole target with pixel centres at integer coordinates.
    int32_t FullQuad(uint32_t colour, float z = 0.5f)
    {
        // Edges half a pixel outside the centres: x runs -0.5 to 63.5, covering pixel centres 0 to
        // 63.
        return Quad(-0.5f, -0.5f, kWidth - 0.5f, kHeight - 0.5f, colour, z);
    }

    // The back buffer's pixels as 0xAARRGGBB words, top row first.
    std::vector<uint32_t> ReadBack()
    {
        // Returned zero-filled if the back buffer cannot be had.
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        IDirect3DSurface8 *back = nullptr;
        EXPECT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        if (!back)
            return pixels;
        D3DLOCKED_RECT locked;
        // Rows are copied one by one because Pitch can be wider than kWidth * 4 bytes.
        EXPECT_EQ(back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(&pixels[size_t(y) * kWidth],
                        static_cast<uint8_t *>(locked.pBits) + size_t(y) * locked.Pitch,
                        kWidth * 4);
        EXPECT_EQ(back->methods->UnlockRect(back), D3D_OK);
        Release(back);
        return pixels;
    }

    // Presents the frame and reads it back from the front buffer.
    std::vector<uint32_t> PresentAndRead()
    {
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);
        D3DDISPLAYMODE mode;
        // The front-buffer copy covers the whole display, so the surface is made at the display
        // mode's size and the window's pixels are cut out of it.
        EXPECT_EQ(d3d_->methods->GetAdapterDisplayMode(d3d_, 0, &mode), D3D_OK);
        IDirect3DSurface8 *front = nullptr;
        EXPECT_EQ(dev_->methods->CreateImageSurface(dev_, mode.Width, mode.Height, D3DFMT_A8R8G8B8,
                                                    &front),
                  D3D_OK);
        if (!front)
            return pixels;
        EXPECT_EQ(dev_->methods->GetFrontBuffer(dev_, front), D3D_OK);
        int32_t left = 0, top = 0;
        // Turns the client origin into screen coordinates, the offset of the window's pixels
        // within the copy.
        PDClientToScreen(&left, &top);
        D3DLOCKED_RECT locked;
        EXPECT_EQ(front->methods->LockRect(front, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Pixels that would fall outside the display stay 0.
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (top + y < int32_t(mode.Height) && left + x < int32_t(mode.Width))
                    std::memcpy(&pixels[size_t(y) * kWidth + x],
                                static_cast<uint8_t *>(locked.pBits) +
                                    size_t(top + y) * locked.Pitch + size_t(left + x) * 4,
                                4);
        EXPECT_EQ(front->methods->UnlockRect(front), D3D_OK);
        Release(front);
        return pixels;
    }

    static uint32_t At(const std::vector<uint32_t> &pixels, int x, int y)
    {
        // The alpha byte is masked off, so comparisons use 0xRRGGBB.
        return pixels[size_t(y) * kWidth + x] & 0xFFFFFF;
    }

    static void Save(const std::string &name, const std::vector<uint32_t> &pixels,
                     int width = kWidth, int height = kHeight)
    {
        // The name is relative, so the picture lands in the working directory with a d3d8_ prefix.
        EXPECT_TRUE(WriteArgbPng("d3d8_" + name + ".png", width, height, pixels)) << name;
    }

    // A managed A8R8G8B8 texture of one level filled with 0xAARRGGBB words, top row first.
    IDirect3DTexture8 *Texture(uint32_t width, uint32_t height, const std::vector<uint32_t> &texels)
    {
        IDirect3DTexture8 *texture = nullptr;
        // One level, usage 0, managed pool, so it can be locked and filled directly.
        EXPECT_EQ(dev_->methods->CreateTexture(dev_, width, height, 1, 0, D3DFMT_A8R8G8B8,
                                               D3DPOOL_MANAGED, &texture),
                  D3D_OK);
        if (!texture)
            return nullptr;
        D3DLOCKED_RECT locked;
        EXPECT_EQ(texture->methods->LockRect(texture, 0, &locked, nullptr, 0), D3D_OK);
        // texels must hold width * height words; rows go one at a time to respect Pitch.
        for (uint32_t y = 0; y < height; ++y)
            std::memcpy(static_cast<uint8_t *>(locked.pBits) + size_t(y) * locked.Pitch,
                        &texels[size_t(y) * width], width * 4);
        EXPECT_EQ(texture->methods->UnlockRect(texture, 0), D3D_OK);
        // The caller owns the returned texture and must release it before TearDown counts live
        // objects.
        return texture;
    }

    // Both are released in TearDown and may be replaced by a test between SetUp and TearDown.
    IDirect3D8 *d3d_ = nullptr;
    IDirect3DDevice8 *dev_ = nullptr;
    D3DPRESENT_PARAMETERS params_{};
};
