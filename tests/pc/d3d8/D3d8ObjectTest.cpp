// The Direct3D object: the library entry, the adapter, its modes, work area and capabilities,
// the format answers, device creation; the error texts; and the screen services beside it.
#include "D3d8TestSupport.h"

#include "pc/PcGL.h"

#include <set>
#include <string>
#include <utility>

namespace
{
// This packs four characters with a in the lowest byte. For example, FourCc('A','B','C','D') is
// 0x44434241.
constexpr uint32_t FourCc(char a, char b, char c, char d)
{
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

TEST(D3d8Entry, OnlyVersion220CreatesAndAnUnavailableLibraryCreatesNothing)
{
    // A version other than D3D_SDK_VERSION gets no object, and so does the right version while the
    // library is marked unavailable.
    EXPECT_EQ(Direct3DCreate8(219), nullptr);
    PD3DSetAvailable(0);
    EXPECT_EQ(Direct3DCreate8(D3D_SDK_VERSION), nullptr);
    // After availability is restored, the live count must be zero, so the refused creations left
    // no object behind.
    PD3DSetAvailable(1);
    EXPECT_EQ(PD3DLiveObjectCount(), 0);
}

TEST(D3d8Entry, EveryCodeHasItsOwnText)
{
    // The last entry, 12345, is a code outside the known ones, and it must still get a text.
    const int32_t codes[] = {D3D_OK,
                             D3DERR_DEVICELOST,
                             D3DERR_DEVICENOTRESET,
                             D3DERR_NOTAVAILABLE,
                             D3DERR_INVALIDCALL,
                             D3DERR_OUTOFVIDEOMEMORY,
                             D3DERR_WRONGTEXTUREFORMAT,
                             D3DERR_UNSUPPORTEDTEXTUREOP,
                             D3DERR_TOOMANYOPERATIONS,
                             12345};
    std::set<std::string> texts;
    for (int32_t code : codes)
    {
        const char *text = DXGetErrorDescription8A(code);
        ASSERT_NE(text, nullptr);
        // Every text must be longer than five characters. The set must then hold one text per
        // code, so no two codes share a text, the unknown one included.
        EXPECT_GT(std::string(text).size(), 5u);
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(codes));
}

TEST_F(D3d8Test, AdapterIdentifierModesAndWorkArea)
{
    // There is one adapter: index 1 gets no identifier and no modes.
    EXPECT_EQ(d3d_->methods->GetAdapterCount(d3d_), 1u);
    D3DADAPTER_IDENTIFIER8 id;
    ASSERT_EQ(d3d_->methods->GetAdapterIdentifier(d3d_, 0, D3DENUM_NO_WHQL_LEVEL, &id), D3D_OK);
    EXPECT_GT(std::string(id.Description).size(), 0u);
    EXPECT_GT(std::string(id.Driver).size(), 0u);
    // Never the adapter the back end treats as having no vertex shaders.
    EXPECT_FALSE(id.VendorId == 0x10DE && id.DeviceId == 0x0174 && id.SubSysId == 0x00D41028);
    EXPECT_EQ(d3d_->methods->GetAdapterIdentifier(d3d_, 1, 0, &id), D3DERR_INVALIDCALL);

    // Modes come in pairs of the same size, X8R8G8B8 first and then R5G6B5, so the count must be
    // even.
    const uint32_t count = d3d_->methods->GetAdapterModeCount(d3d_, 0);
    ASSERT_GT(count, 0u);
    EXPECT_EQ(count % 2, 0u);
    for (uint32_t i = 0; i + 1 < count; i += 2)
    {
        D3DDISPLAYMODE a, b;
        ASSERT_EQ(d3d_->methods->EnumAdapterModes(d3d_, 0, i, &a), D3D_OK);
        ASSERT_EQ(d3d_->methods->EnumAdapterModes(d3d_, 0, i + 1, &b), D3D_OK);
        EXPECT_EQ(a.Format, uint32_t(D3DFMT_X8R8G8B8));
        EXPECT_EQ(b.Format, uint32_t(D3DFMT_R5G6B5));
        EXPECT_EQ(a.Width, b.Width);
        EXPECT_EQ(a.Height, b.Height);
        EXPECT_GT(a.Width, 0u);
    }
    // The usual sizes that fit on the desktop are listed, whatever the window system lists.
    PDDisplayMode screen;
    ASSERT_EQ(PDGetDesktopMode(&screen), 0);
    for (const auto &size : {std::pair{640u, 480u}, std::pair{800u, 600u}, std::pair{1024u, 768u}})
    {
        // A size larger than the desktop in either dimension is skipped rather than required.
        if (int32_t(size.first) > screen.width || int32_t(size.second) > screen.height)
            continue;
        bool listed = false;
        // The search stops at the first mode with the wanted width and height.
        for (uint32_t i = 0; i < count && !listed; ++i)
        {
            D3DDISPLAYMODE m;
            ASSERT_EQ(d3d_->methods->EnumAdapterModes(d3d_, 0, i, &m), D3D_OK);
            listed = m.Width == size.first && m.Height == size.second;
        }
        EXPECT_TRUE(listed) << size.first << " x " << size.second;
    }
    D3DDISPLAYMODE mode;
    // Index count is one past the last mode, so it is refused.
    EXPECT_EQ(d3d_->methods->EnumAdapterModes(d3d_, 0, count, &mode), D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->methods->GetAdapterModeCount(d3d_, 1), 0u);

    PDDisplayMode desktop;
    ASSERT_EQ(PDGetDesktopMode(&desktop), 0);
    // The current adapter mode has the desktop's size and is in one of the two listed formats.
    ASSERT_EQ(d3d_->methods->GetAdapterDisplayMode(d3d_, 0, &mode), D3D_OK);
    EXPECT_EQ(mode.Width, uint32_t(desktop.width));
    EXPECT_EQ(mode.Height, uint32_t(desktop.height));
    EXPECT_TRUE(mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_R5G6B5);

    D3DRECT area;
    // The monitor's area must be non-empty and lie inside the desktop.
    ASSERT_EQ(d3d_->methods->GetAdapterMonitor(d3d_, 0, &area), D3D_OK);
    EXPECT_GE(area.left, 0);
    EXPECT_GE(area.top, 0);
    EXPECT_GT(area.right, area.left);
    EXPECT_GT(area.bottom, area.top);
    EXPECT_LE(area.right, desktop.width);
    EXPECT_LE(area.bottom, desktop.height);
}

TEST_F(D3d8Test, CapabilitiesAreTheOnesTheBackEndNeeds)
{
    // The HAL and REF device types answer the same capabilities, and each reports its own type.
    for (uint32_t type : {uint32_t(D3DDEVTYPE_HAL), uint32_t(D3DDEVTYPE_REF)})
    {
        D3DCAPS8 caps;
        ASSERT_EQ(d3d_->methods->GetDeviceCaps(d3d_, 0, type, &caps), D3D_OK);
        EXPECT_EQ(caps.DeviceType, type);
        // The low word holds the major and minor shader version, here 1 and 1, matching the vs.1.1
        // shaders the device takes.
        EXPECT_EQ(caps.VertexShaderVersion & 0xFFFF, 0x0101u);
        EXPECT_EQ(caps.MaxTextureBlendStages, 4u);
        EXPECT_EQ(caps.MaxSimultaneousTextures, 4u);
        EXPECT_EQ(caps.MaxActiveLights, 8u);
        EXPECT_NE(caps.TextureCaps & 0x100, 0u);
        EXPECT_EQ(caps.TextureCaps & 0x80, 0u);
        EXPECT_NE(caps.Caps2 & 0x80000, 0u);
        EXPECT_NE(caps.PrimitiveMiscCaps & 0x800, 0u);
        // Every factor of the blend kinds, both ways.
        for (uint32_t f : {D3DBLEND_ZERO, D3DBLEND_ONE, D3DBLEND_SRCCOLOR, D3DBLEND_INVSRCCOLOR,
                           D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR})
        {
            EXPECT_NE(caps.SrcBlendCaps & D3DPBLENDCAPS(f), 0u) << f;
            EXPECT_NE(caps.DestBlendCaps & D3DPBLENDCAPS(f), 0u) << f;
        }
    }
    D3DCAPS8 caps;
    // Device type 3, neither of the two tested above, is refused.
    EXPECT_EQ(d3d_->methods->GetDeviceCaps(d3d_, 0, 3, &caps), D3DERR_INVALIDCALL);
    // The device's own capabilities agree with the object's on blend stages, and its cooperative
    // level and display mode both answer OK.
    ASSERT_EQ(dev_->methods->GetDeviceCaps(dev_, &caps), D3D_OK);
    EXPECT_EQ(caps.MaxTextureBlendStages, 4u);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3D_OK);
    D3DDISPLAYMODE mode;
    EXPECT_EQ(dev_->methods->GetDisplayMode(dev_, &mode), D3D_OK);
}

TEST_F(D3d8Test, FormatAnswersTakeTheTexturesTheDeviceMakesOnly)
{
    // The ten formats in taken are accepted as plain textures. Every format in refused, including
    // DXT2, DXT4 and the two four-character codes, answers D3DERR_NOTAVAILABLE.
    const uint32_t taken[] = {21, 22, 23, 24, 25, 26, 28, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5};
    const uint32_t refused[] = {20,
                                27,
                                29,
                                30,
                                31,
                                34,
                                40,
                                41,
                                50,
                                51,
                                52,
                                60,
                                61,
                                62,
                                63,
                                64,
                                65,
                                67,
                                D3DFMT_DXT2,
                                D3DFMT_DXT4,
                                FourCc('Y', 'U', 'Y', '2'),
                                FourCc('U', 'Y', 'V', 'Y')};
    // check asks about a texture of the given format and usage on the HAL device over an X8R8G8B8
    // display.
    auto check = [&](uint32_t format, uint32_t usage)
    {
        return d3d_->methods->CheckDeviceFormat(d3d_, 0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, usage,
                                                D3DRTYPE_TEXTURE, format);
    };
    for (uint32_t f : taken)
        EXPECT_EQ(check(f, 0), D3D_OK) << f;
    for (uint32_t f : refused)
        EXPECT_EQ(check(f, 0), D3DERR_NOTAVAILABLE) << f;
    // As render targets, both 32-bit formats are taken and DXT1 is refused.
    EXPECT_EQ(check(D3DFMT_A8R8G8B8, D3DUSAGE_RENDERTARGET), D3D_OK);
    EXPECT_EQ(check(D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET), D3D_OK);
    EXPECT_EQ(check(D3DFMT_DXT1, D3DUSAGE_RENDERTARGET), D3DERR_NOTAVAILABLE);
    // Depth: D24S8 (so stencil clears are allowed), D24X8 and D16; not D32, D15S1, D24X4S4.
    for (uint32_t f : {75u, 77u, 80u})
        EXPECT_EQ(d3d_->methods->CheckDepthStencilMatch(d3d_, 0, D3DDEVTYPE_HAL, 22, 22, f), D3D_OK)
            << f;
    for (uint32_t f : {71u, 73u, 79u})
        EXPECT_EQ(d3d_->methods->CheckDepthStencilMatch(d3d_, 0, D3DDEVTYPE_HAL, 22, 22, f),
                  D3DERR_NOTAVAILABLE)
            << f;
    // Only multisample type 0 is accepted; 2 and 4 samples are refused.
    EXPECT_EQ(d3d_->methods->CheckDeviceMultiSampleType(d3d_, 0, D3DDEVTYPE_HAL, 22, 1, 0), D3D_OK);
    for (uint32_t samples : {2u, 4u})
        EXPECT_EQ(
            d3d_->methods->CheckDeviceMultiSampleType(d3d_, 0, D3DDEVTYPE_HAL, 22, 1, samples),
            D3DERR_NOTAVAILABLE);
}

TEST_F(D3d8Test, DeviceCreationRefusesBadParameters)
{
    // other must still be null after each refused creation.
    IDirect3DDevice8 *other = nullptr;
    struct Case
    {
        const char *name;
        void (*change)(D3DPRESENT_PARAMETERS *);
    };
    // Each case changes one field of otherwise valid parameters, and that single change must make
    // CreateDevice return D3DERR_INVALIDCALL.
    const Case cases[] = {
        {"palette back buffer", [](D3DPRESENT_PARAMETERS *p) { p->BackBufferFormat = 41; }},
        {"multisampled", [](D3DPRESENT_PARAMETERS *p) { p->MultiSampleType = 4; }},
        {"three back buffers", [](D3DPRESENT_PARAMETERS *p) { p->BackBufferCount = 3; }},
        {"D32 depth", [](D3DPRESENT_PARAMETERS *p) { p->AutoDepthStencilFormat = 71; }},
        {"huge", [](D3DPRESENT_PARAMETERS *p) { p->BackBufferWidth = 100000; }},
    };
    for (const Case &c : cases)
    {
        D3DPRESENT_PARAMETERS p = Parameters(kWidth, kHeight);
        c.change(&p);
        EXPECT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, 0x54, &p, &other),
                  D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(other, nullptr);
    }
    D3DPRESENT_PARAMETERS p = Parameters(kWidth, kHeight);
    // With valid parameters, each of these is refused: a null window, behaviour flags of 0,
    // adapter 1 and null parameters.
    EXPECT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, nullptr, 0x54, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, 0, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d3d_->methods->CreateDevice(d3d_, 1, D3DDEVTYPE_HAL, bzgWindow, 0x24, &p, &other),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(
        d3d_->methods->CreateDevice(d3d_, 0, D3DDEVTYPE_HAL, bzgWindow, 0x24, nullptr, &other),
        D3DERR_INVALIDCALL);
    // A reset to a bad size is refused and leaves the device working.
    p.BackBufferFormat = 99;
    // A refused reset must leave the device drawing.
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->BeginScene(dev_), D3D_OK);
    ClearAll(0xFF00FF00);
    EXPECT_EQ(dev_->methods->EndScene(dev_), D3D_OK);
    // After the green clear, the pixel at (3, 3) compares as 0x00FF00, without the alpha byte of
    // the clear colour.
    EXPECT_EQ(At(ReadBack(), 3, 3), 0x00FF00u);
}

TEST_F(D3d8Test, ResetToAnotherSizeTakesTheWindowsSizeForZero)
{
    // A width and height of 0 take the window's size, which gives kWidth x kHeight for the back
    // buffer.
    D3DPRESENT_PARAMETERS p = Parameters(0, 0);
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(dev_->methods->GetBackBuffer(dev_, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(back->methods->GetDesc(back, &desc), D3D_OK);
    EXPECT_EQ(desc.Width, uint32_t(kWidth));
    EXPECT_EQ(desc.Height, uint32_t(kHeight));
    Release(back);
    // After a reset to 32 x 16, the viewport takes the new size.
    p = Parameters(32, 16);
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    D3DVIEWPORT8 viewport;
    ASSERT_EQ(dev_->methods->GetViewport(dev_, &viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 16u);
}

// A reset that fails once begun (here a default-pool buffer still lives) leaves the device not
// reset: the test of its cooperative level says so and its present answers that it is lost,
// until a reset succeeds. Parameters refused before the reset begins leave the device working.
TEST_F(D3d8Test, AFailedResetLeavesTheDeviceNotResetUntilAResetSucceeds)
{
    D3DPRESENT_PARAMETERS p = Parameters(32, 16);
    p.BackBufferFormat = 99;
    // Format 99 is refused before the reset begins, so the cooperative level and present both
    // still answer OK.
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_INVALIDCALL);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);

    IDirect3DVertexBuffer8 *dynamic = nullptr;
    // While this default-pool buffer lives, a reset with valid parameters fails after it has
    // begun.
    ASSERT_EQ(dev_->methods->CreateVertexBuffer(dev_, 64, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY,
                                                kTlFvf, D3DPOOL_DEFAULT, &dynamic),
              D3D_OK);
    p = Parameters(32, 16);
    EXPECT_EQ(dev_->methods->Reset(dev_, &p), D3DERR_INVALIDCALL);
    // Asking twice shows the not-reset state persists and is not cleared by being reported once.
    for (int turn = 0; turn < 2; ++turn)
    {
        EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3DERR_DEVICENOTRESET);
        EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr),
                  D3DERR_DEVICELOST);
    }
    // Once the buffer is released, the same parameters reset successfully, and the level, present
    // and 32 x 16 viewport return to normal.
    Release(dynamic);
    ASSERT_EQ(dev_->methods->Reset(dev_, &p), D3D_OK);
    EXPECT_EQ(dev_->methods->TestCooperativeLevel(dev_), D3D_OK);
    EXPECT_EQ(dev_->methods->Present(dev_, nullptr, nullptr, nullptr, nullptr), D3D_OK);
    D3DVIEWPORT8 viewport;
    ASSERT_EQ(dev_->methods->GetViewport(dev_, &viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 16u);
}

// This total collects the milliseconds given to the replacement sleep. The lambda captures
// nothing, so it can reach only a global.
uint32_t gSlept = 0;

TEST_F(D3d8Test, ClientRectangleScreenOriginAndAReplaceableSleep)
{
    PDScreenRect client;
    // The client rectangle starts at 0, 0 and has the window's kWidth x kHeight size.
    ASSERT_EQ(PDGetClientRect(&client), 0);
    EXPECT_EQ(client.left, 0);
    EXPECT_EQ(client.top, 0);
    EXPECT_EQ(client.right, kWidth);
    EXPECT_EQ(client.bottom, kHeight);
    int32_t x = 3, y = 4;
    ASSERT_EQ(PDClientToScreen(&x, &y), 0);
    int32_t x0 = 0, y0 = 0;
    // Subtracting the screen position of (0, 0) from that of (3, 4) cancels the window's offset,
    // so the difference must be exactly 3 and 4.
    ASSERT_EQ(PDClientToScreen(&x0, &y0), 0);
    EXPECT_EQ(x - x0, 3);
    EXPECT_EQ(y - y0, 4);
    PDScreenRect area;
    ASSERT_EQ(PDGetDesktopWorkArea(&area), 0);
    EXPECT_GT(area.right, area.left);

    // Both 1000 ms sleeps go to the replacement function, giving 2000.
    PDSetSleepFunction([](uint32_t ms) { gSlept += ms; });
    PDSleep(1000);
    PDSleep(1000);
    EXPECT_EQ(gSlept, 2000u);
    // Passing nullptr removes the replacement, so the later PDSleep(1) must leave gSlept at 2000.
    PDSetSleepFunction(nullptr);
    PDSleep(1);
    EXPECT_EQ(gSlept, 2000u);
}
} // namespace
