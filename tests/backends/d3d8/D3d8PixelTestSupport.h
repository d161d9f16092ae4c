// The fixture of the Direct3D 8 back end's picture tests: the back end's display made on the
// Direct3D 8 device of the platform layer in a 640 x 480 window under the X display, the back
// buffer read back as 0xAARRGGBB pixels and written as pictures, and test images made into
// textures.
#pragma once

#include "D3d8BackendTestSupport.h"

#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "models/ImgMap.h"
#include "pc/PcWindow.h"
#include "pc/d3d8/D3d8TestSupport.h"
#include "render/Font.h"
#include "support/TestSupport.h"

#include <array>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace d3d8pixels
{
constexpr int kW = 640;
constexpr int kH = 480;

// An image of width x height texels from a function of (x, y) giving 0xAARRGGBB, made into a
// texture; one reference held by the test.
struct TestImage
{
    bz_IMGMAP image{};
    template <typename F> TestImage(int w, int h, uint8_t format, F texel, uint8_t flags = 0)
    {
        image.width = int16_t(w);
        image.height = int16_t(h);
        image.format = format;
        image.refCount = 1;
        image.flags = uint8_t(BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK | flags);
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(DX8_UpdateImgMapTexture(&image), 0);
        EXPECT_EQ(DX8_LockImgMap(&image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const uint32_t c = texel(x, y);
                EXPECT_EQ(DX8_PutImgMapPixel(&image, x, y, int32_t(c >> 24), int32_t(c >> 16 & 255),
                                             int32_t(c >> 8 & 255), int32_t(c & 255)),
                          0);
            }
        EXPECT_EQ(DX8_UnlockImgMap(&image), 0);
        DX8_MakeImgMapATexture(&image);
        EXPECT_NE(image.texture, nullptr);
    }
    ~TestImage() { DX8_FreeImgMapTexture(&image); }
};

inline void NoServices() {}

class D3d8PixelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_X_DISPLAY();
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LP_NUM_THREADS", "0", 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tolvane-test-bus", 0);
        PDSetKeepActive(1);
        PDSetMessageWaitLimit(20);
        std::snprintf(bzgWindowTitle, sizeof bzgWindowTitle, "%s", "Tolvane Direct3D 8 back end");
        saved_ = bzgRenderTable;
        bzgRenderTable = {};
        PDInstallD3DRenderer(&bzgRenderTable);
        bz_OpenImgMapLibrary();
        DX8_DefaultDisplayHooks();
        bzgDX8DisplayHooks.startServices = NoServices;
        bzg2DDrawMode = nullptr;
        ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
        int32_t code = DX8_SetDisplayMode(0, kW, kH, kW, kH, 0.0f, BZ_DISPLAY_32BIT, 0);
        for (int tries = 1; code != 0 && tries < 10; ++tries)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            code = DX8_SetDisplayMode(0, kW, kH, kW, kH, 0.0f, BZ_DISPLAY_32BIT, 0);
        }
        ASSERT_EQ(code, 0);
        ASSERT_NE(bzgDX8Display.device, nullptr);
        // The tests read the back buffer.
        bzgDX8Display.params.Flags |= D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        ASSERT_EQ(DX8_ResetDevice(), 0);
        // The text colours and the font table (this makes the 2-D buffers too).
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        DX8_BeginScene();
        DX8_ClearScreen(0, 0);
    }

    void TearDown() override
    {
        bzg2DDrawMode = nullptr;
        DX8_Clear2DQueue();
        bz_Font_ReleaseDefault();
        DX8_ShutdownDisplay();
        DX8_DefaultDisplayHooks();
        while (bzgImage_list)
        {
            bzgImage_list->refCount = 1;
            bz_ReleaseImgMap(bzgImage_list);
        }
        bz_CloseImgMapLibrary();
        if (PDWindowExists())
            PDDestroyWindow();
        bzgRenderTable = saved_;
        PDSetKeepActive(0);
        PDSetMessageWaitLimit(0);
        EXPECT_EQ(PD3DLiveObjectCount(), 0);
    }

    // Draws the queue and reads the back buffer (0xAARRGGBB, top row first); named: a picture.
    void Flush(const char *picture = nullptr)
    {
        DX8_Flush2D();
        frame_.assign(size_t(kW) * kH, 0);
        IDirect3DDevice8 *d = bzgDX8Display.device;
        IDirect3DSurface8 *back = nullptr;
        ASSERT_EQ(d->methods->GetBackBuffer(d, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        D3DLOCKED_RECT locked;
        const int32_t lockedOk = back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY);
        EXPECT_EQ(lockedOk, D3D_OK);
        if (lockedOk == D3D_OK)
        {
            for (int y = 0; y < kH; ++y)
                std::memcpy(&frame_[size_t(y) * kW],
                            static_cast<uint8_t *>(locked.pBits) + size_t(y) * locked.Pitch,
                            kW * 4);
            back->methods->UnlockRect(back);
        }
        reinterpret_cast<PDComObject *>(back)->methods->release(
            reinterpret_cast<PDComObject *>(back));
        if (picture)
        {
            EXPECT_TRUE(WriteArgbPng(std::string(picture) + ".png", kW, kH, frame_));
        }
    }
    uint32_t At(int x, int y) const { return frame_[size_t(y) * kW + x] & 0xFFFFFF; }
    void ExpectNear(int x, int y, uint32_t rgb, int tolerance = 4) const
    {
        const uint32_t got = At(x, y);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int(got >> shift & 255), int(rgb >> shift & 255), tolerance)
                << "pixel (" << x << ", " << y << ") got 0x" << std::hex << got;
    }

    std::vector<uint32_t> frame_;
    PDRenderFunctionTable saved_{};
    KeepAlive keepAlive_;
};
} // namespace d3d8pixels
