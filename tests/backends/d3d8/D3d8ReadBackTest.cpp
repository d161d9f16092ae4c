// Reading back the Direct3D 8 back end's frame for developer pictures: the pixels of the back
// buffer as red, green, blue and alpha bytes, whether or not the back buffer is lockable and
// whether the frame was drawn straight or into the screen texture.
#include "D3d8PixelTestSupport.h"

#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8ReadBack.h"

#include <vector>

namespace
{
using namespace d3d8pixels;

void DrawShapes()
{
    const uint32_t corners[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
    EXPECT_EQ(DX8_Draw2DRectColours(300, 200, 100, 100, corners, 0, nullptr, nullptr), 0);
    EXPECT_EQ(DX8_Draw2DBox(100, 100, 50, 40, 0xFFFF8000, 0xFF0080FF, 0), 0);
}

// The 0xAARRGGBB frame as red, green, blue bytes and alpha 255.
std::vector<uint8_t> AsRgba(const std::vector<uint32_t> &argb)
{
    std::vector<uint8_t> rgba;
    for (uint32_t p : argb)
        rgba.insert(rgba.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});
    return rgba;
}

TEST_F(D3d8PixelTest, TheReadFrameIsTheBackBufferPixelForPixel)
{
    DrawShapes();
    Flush("d3d8_read_back");
    std::vector<uint8_t> read(size_t(kW) * kH * 4, 0x55);
    ASSERT_EQ(DX8_ReadFrame(read.data(), kW, kH), 0);
    EXPECT_TRUE(read == AsRgba(frame_));
    // Spot checks against the drawing: the top-left corner red, the box's top edge orange.
    EXPECT_NEAR(read[(size_t(200) * kW + 300) * 4 + 0], 255, 12);
    EXPECT_NEAR(read[(size_t(100) * kW + 125) * 4 + 1], 0x80, 4);

    // A smaller read is the top-left part, rows of its own width.
    std::vector<uint8_t> part(size_t(320) * 240 * 4);
    ASSERT_EQ(DX8_ReadFrame(part.data(), 320, 240), 0);
    for (int y = 0; y < 240; y += 7)
        for (int x = 0; x < 320; x += 5)
            ASSERT_EQ(
                std::memcmp(&part[(size_t(y) * 320 + x) * 4], &read[(size_t(y) * kW + x) * 4], 4),
                0)
                << x << ", " << y;
}

TEST_F(D3d8PixelTest, ABackBufferThatIsNotLockableIsReadToo)
{
    DX8_EndScene();
    bzgDX8Display.params.Flags &= ~uint32_t(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    ASSERT_EQ(DX8_ResetDevice(), 0);
    // The back buffer itself cannot be locked now.
    IDirect3DDevice8 *d = bzgDX8Display.device;
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(d->methods->GetBackBuffer(d, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DLOCKED_RECT locked;
    EXPECT_NE(back->methods->LockRect(back, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    reinterpret_cast<PDComObject *>(back)->methods->release(reinterpret_cast<PDComObject *>(back));
    DX8_BeginScene();
    DX8_ClearScreen(0, 0);
    DrawShapes();
    DX8_Flush2D();
    std::vector<uint8_t> read(size_t(kW) * kH * 4);
    ASSERT_EQ(DX8_ReadFrame(read.data(), kW, kH), 0);
    const uint8_t *red = &read[(size_t(200) * kW + 300) * 4];
    EXPECT_NEAR(red[0], 255, 12);
    EXPECT_NEAR(red[1], 0, 12);
    EXPECT_NEAR(red[2], 0, 12);
    const uint8_t *outside = &read[(size_t(250) * kW + 250) * 4];
    EXPECT_EQ(outside[0] | outside[1] | outside[2], 0);
    EXPECT_EQ(outside[3], 255);
}

TEST_F(D3d8PixelTest, AFrameInTheScreenTextureIsPutOnTheBackBufferBeforeItIsRead)
{
    DrawShapes();
    Flush();
    const std::vector<uint8_t> straight = AsRgba(frame_);

    CreateScreenEffectResources();
    if (RenderToTextureActive() != 1)
        GTEST_SKIP() << "this device draws without the screen texture";
    IDirect3DDevice8 *d = bzgDX8Display.device;
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0);
    BeginRenderToTexture();
    d->methods->Clear(d, 0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    DrawShapes();
    DX8_Flush2D();
    std::vector<uint8_t> read(size_t(kW) * kH * 4);
    ASSERT_EQ(DX8_ReadFrame(read.data(), kW, kH), 0);
    EXPECT_TRUE(read == straight);
    // The frame is on the back buffer: the present has nothing left to put there.
    EXPECT_EQ(bzgDX8Effects.savedTarget, nullptr);
}

TEST_F(D3d8PixelTest, BadReadsAreRefusedWith29)
{
    std::vector<uint8_t> read(size_t(kW + 1) * (kH + 1) * 4);
    EXPECT_EQ(DX8_ReadFrame(nullptr, kW, kH), 29);
    EXPECT_EQ(DX8_ReadFrame(read.data(), 0, kH), 29);
    EXPECT_EQ(DX8_ReadFrame(read.data(), kW, -1), 29);
    EXPECT_EQ(DX8_ReadFrame(read.data(), kW + 1, kH), 29);
    EXPECT_EQ(DX8_ReadFrame(read.data(), kW, kH + 1), 29);
    IDirect3DDevice8 *device = bzgDX8Display.device;
    bzgDX8Display.device = nullptr;
    EXPECT_EQ(DX8_ReadFrame(read.data(), kW, kH), 29);
    bzgDX8Display.device = device;
}
} // namespace
