// The display of the Direct3D 8 back end on the recording device: the choice of size, formats,
// depth-stencil buffer, multisampling, refresh rate and presentation interval; device creation;
// and each frame's present with lost-device recovery.
#include "D3d8BackendTestSupport.h"
#include "ModeLayoutChecks.h"

#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Mdx.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "device/ImageRecord.h"
#include "console/Console.h"
#include "console/ConsoleServices.h"
#include "core/Debug.h"
#include "core/Error.h"
#include "input/Pad.h"
#include "models/ModelLoad.h"
#include "pc/PcWindow.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"
#include "sound/Sound.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
using D3d8DisplayTest = D3d8BackendTest;

void Modes(std::initializer_list<D3DDISPLAYMODE> modes)
{
    PD3DRecorderConfig &c = D3d8DisplayTest::Config();
    c.modeCount = 0;
    for (const D3DDISPLAYMODE &m : modes)
        c.modes[c.modeCount++] = m;
}
void Depths(std::initializer_list<uint32_t> formats)
{
    PD3DRecorderConfig &c = D3d8DisplayTest::Config();
    c.depthFormatCount = 0;
    for (uint32_t f : formats)
        c.depthFormats[c.depthFormatCount++] = f;
}

struct ChoiceCase
{
    const char *name;
    std::function<void()> setUp;
    uint32_t adapter;
    int32_t width, height;
    uint32_t flags;
    uint32_t refresh;
    // What the choice gives.
    uint32_t wantAdapter;
    int32_t wantWidth, wantHeight;
    uint32_t wantFormat, wantDepth, wantRefresh, wantInterval, wantSamples;
    uint32_t wantFlags; // the request flags after the choice, of those in wantMask
    uint32_t wantMask;
    int32_t wantStencil;
};

TEST_F(D3d8DisplayTest, FormatChoiceFollowsTheModeListDepthListsAndRates)
{
    const uint32_t FS = BZ_DISPLAY_FULLSCREEN, S = BZ_DISPLAY_STENCIL, D = BZ_DISPLAY_32BIT;
    const uint32_t ONE = D3DPRESENT_INTERVAL_ONE, NOW = D3DPRESENT_INTERVAL_IMMEDIATE;
    auto fullModes = [] {
        Modes({{800, 600, 60, 22}, {640, 480, 60, 22}, {1024, 768, 60, 22}, {640, 480, 60, 23}});
    };
    const ChoiceCase cases[] = {
        {"exact mode", fullModes, 0, 800, 600, FS | D, 0, 0, 800, 600, 22, 71, 60, ONE, 0, 0, 0, 0},
        {"nearest in both sides", fullModes, 0, 700, 500, FS | D, 0, 0, 640, 480, 22, 71, 60, ONE,
         0, 0, 0, 0},
        {"a tie goes to the earlier entry",
         [] {
             Modes({{800, 600, 60, 22}, {600, 400, 60, 22}});
         },
         0, 700, 500, FS | D, 0, 0, 800, 600, 22, 71, 60, ONE, 0, 0, 0, 0},
        {"sizes 0 ask for 640 x 480", [] {}, 0, 0, 0, D, 0, 0, 640, 480, 22, 71, 0, 0, 0, 0, 0, 0},
        {"an adapter past the count is the first", [] {}, 5, 640, 480, D, 0, 0, 640, 480, 22, 71, 0,
         0, 0, 0, 0, 0},
        {"stencil on a 16-bit mode drops stencil and 32-bit depth",
         []
         {
             Modes({{640, 480, 60, 23}});
             Depths({75, 71, 80});
         },
         0, 640, 480, FS | S, 0, 0, 640, 480, 23, 80, 60, ONE, 0, 0, S | D, 0},
        {"stencil list: first match",
         [] {
             Depths({77, 80});
         },
         0, 640, 480, S, 0, 0, 640, 480, 22, 77, 0, 0, 0, S | D, S | D, 1},
        {"stencil and 32-bit lists: none, both dropped", [] { Depths({73}); }, 0, 640, 480, S, 0, 0,
         640, 480, 22, 73, 0, 0, 0, 0, S | D, 0},
        {"32-bit list",
         [] {
             Depths({75, 71});
         },
         0, 640, 480, D, 0, 0, 640, 480, 22, 71, 0, 0, 0, D, S | D, 0},
        {"32-bit list: none, plain list", [] { Depths({80}); }, 0, 640, 480, D, 0, 0, 640, 480, 22,
         80, 0, 0, 0, 0, S | D, 0},
        {"plain list: D15S1 second",
         [] {
             Depths({73, 71});
         },
         0, 640, 480, 0, 0, 0, 640, 480, 22, 73, 0, 0, 0, 0, S | D, 0},
        {"plain list: the last tried stays", [] { Depths({}); }, 0, 640, 480, 0, 0, 0, 640, 480, 22,
         71, 0, 0, 0, 0, S | D, 0},
        {"refresh as requested", fullModes, 0, 640, 480, FS | D, 75, 0, 640, 480, 22, 71, 75, ONE,
         0, 0, 0, 0},
        {"refresh 1 is the adapter's default", fullModes, 0, 640, 480, FS | D, 1, 0, 640, 480, 22,
         71, 0, ONE, 0, 0, 0, 0},
        {"highest listed rate",
         [] { Modes({{640, 480, 60, 22}, {640, 480, 85, 22}, {640, 480, 100, 23}}); }, 0, 640, 480,
         FS | D | 0x400, 0, 0, 640, 480, 22, 71, 85, ONE, 0, 0, 0, 0},
        {"desktop rate 1 is the default",
         [] { D3d8DisplayTest::Config().displayMode.RefreshRate = 1; }, 0, 640, 480, FS | D, 0, 0,
         640, 480, 22, 71, 0, ONE, 0, 0, 0, 0},
        {"immediate presentation", fullModes, 0, 640, 480, FS | D | 0x80, 0, 0, 640, 480, 22, 71,
         60, NOW, 0, 0, 0, 0},
        {"four samples", [] { D3d8DisplayTest::Config().multisampleMask = 0x15; }, 0, 640, 480,
         D | 0x8, 0, 0, 640, 480, 22, 71, 0, 0, 4, 0, 0, 0},
        {"two samples", [] { D3d8DisplayTest::Config().multisampleMask = 0x5; }, 0, 640, 480,
         D | 0x8, 0, 0, 640, 480, 22, 71, 0, 0, 2, 0, 0, 0},
        {"no samples", [] { D3d8DisplayTest::Config().multisampleMask = 0x1; }, 0, 640, 480,
         D | 0x8, 0, 0, 640, 480, 22, 71, 0, 0, 0, 0, 0, 0},
    };
    for (const ChoiceCase &c : cases)
    {
        SCOPED_TRACE(c.name);
        PD3DRecorderDefaults(&Config());
        Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
        Depths({80, 73, 71});
        c.setUp();
        ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
        uint32_t adapter = c.adapter, flags = c.flags, refresh = c.refresh;
        int32_t width = c.width, height = c.height;
        ASSERT_EQ(DX8_ChooseDisplayFormats(&adapter, &width, &height, &flags, &refresh), 0);
        const D3DPRESENT_PARAMETERS &p = bzgDX8Display.params;
        EXPECT_EQ(adapter, c.wantAdapter);
        EXPECT_EQ(width, c.wantWidth);
        EXPECT_EQ(height, c.wantHeight);
        EXPECT_EQ(p.BackBufferFormat, c.wantFormat);
        EXPECT_EQ(p.AutoDepthStencilFormat, c.wantDepth);
        EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.wantRefresh);
        EXPECT_EQ(p.FullScreen_PresentationInterval, c.wantInterval);
        EXPECT_EQ(p.MultiSampleType, c.wantSamples);
        EXPECT_EQ(flags & c.wantMask, c.wantFlags);
        EXPECT_EQ(bzgDX8Display.stencil, c.wantStencil);
        EXPECT_EQ(p.Windowed, (c.flags & FS) ? 0 : 1);
        DX8_ShutdownDisplay();
    }
}

// A Direct3D object whose depth-stencil check is refused as an invalid call.
int32_t RefusedDepthCheck(IDirect3D8 *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return D3DERR_INVALIDCALL;
}

TEST_F(D3d8DisplayTest, ARefusedDepthCheckIsReportedAndGivesCode9)
{
    IDirect3D8 *probe = PD3DCreateRecorder(&Config());
    ASSERT_NE(probe, nullptr);
    static IDirect3D8Methods methods;
    methods = *probe->methods;
    methods.CheckDepthStencilMatch = RefusedDepthCheck;
    reinterpret_cast<PDComObject *>(probe)->methods->release(
        reinterpret_cast<PDComObject *>(probe));
    Methods() = &methods;
    const uint32_t before = bz_Error_ReportCount();
    EXPECT_EQ(Open(), 9);
    EXPECT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Error in choosing depth&stencil buffer format.");
    EXPECT_EQ(Device(), nullptr);
}

// A Direct3D object that cannot tell the work area of the adapter's monitor.
int32_t NoMonitor(IDirect3D8 *, uint32_t, D3DRECT *)
{
    return D3DERR_INVALIDCALL;
}

// A windowed mode reads the work area of the adapter's monitor, else the system's: the desktop's
// work area that the window system gives.
TEST_F(D3d8DisplayTest, AWindowedModeReadsTheMonitorsWorkAreaElseTheDesktops)
{
    TOLVANE_SKIP_WITHOUT_X_DISPLAY();
    Config().workArea = {10, 20, 630, 460};
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(bzgDX8Display.workArea.left, 10);
    EXPECT_EQ(bzgDX8Display.workArea.top, 20);
    EXPECT_EQ(bzgDX8Display.workArea.right, 630);
    EXPECT_EQ(bzgDX8Display.workArea.bottom, 460);
    DX8_ShutdownDisplay();

    PDScreenRect desktop;
    ASSERT_EQ(PDGetDesktopWorkArea(&desktop), 0);
    // A desktop mode of a size no work area has, so that the mode's size is not taken for it.
    Config().displayMode.Width = 701;
    Config().displayMode.Height = 503;
    IDirect3D8 *probe = PD3DCreateRecorder(&Config());
    ASSERT_NE(probe, nullptr);
    static IDirect3D8Methods methods;
    methods = *probe->methods;
    methods.GetAdapterMonitor = NoMonitor;
    reinterpret_cast<PDComObject *>(probe)->methods->release(
        reinterpret_cast<PDComObject *>(probe));
    Methods() = &methods;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(bzgDX8Display.workArea.left, desktop.left);
    EXPECT_EQ(bzgDX8Display.workArea.top, desktop.top);
    EXPECT_EQ(bzgDX8Display.workArea.right, desktop.right);
    EXPECT_EQ(bzgDX8Display.workArea.bottom, desktop.bottom);
}

TEST_F(D3d8DisplayTest, AFullScreenSizeBeyondEveryModeTakesTheNearestAndCutsTheView)
{
    // A full-screen size (and view) larger than every listed mode takes the listed size
    // nearest in both width and height, 800 x 600 here, and the view is cut to it.
    Modes({{640, 480, 60, 22}, {800, 600, 60, 22}});
    for (const auto &size : {std::pair{100000, 768}, std::pair{1024, 100000}, std::pair{801, 600}})
    {
        SCOPED_TRACE(size.first);
        SCOPED_TRACE(size.second);
        ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
        EXPECT_EQ(DX8_SetDisplayMode(0, size.first, size.second, size.first, size.second, 0.0f,
                                     BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT |
                                         BZ_DX8_DISPLAY_NO_WINDOW | BZ_DX8_DISPLAY_KEEP_WINDOW,
                                     0),
                  0);
        EXPECT_NE(Device(), nullptr);
        EXPECT_EQ(bzgDX8Display.params.BackBufferWidth, 800u);
        EXPECT_EQ(bzgDX8Display.params.BackBufferHeight, 600u);
        EXPECT_EQ(bzgDX8Display.viewWidth, 800);
        EXPECT_EQ(bzgDX8Display.viewHeight, 600);
        EXPECT_FLOAT_EQ(bzgDX8Display.aspect, 800.0f / 600.0f);
        DX8_ShutdownDisplay();
    }
    // A view the nearest mode holds is drawn on it.
    const bzScreenSize savedScreen = bzgScreenSize;
    bzgScreenSize = {};
    ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
    EXPECT_EQ(DX8_SetDisplayMode(0, 820, 620, 800, 600, 0.0f,
                                 BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT |
                                     BZ_DX8_DISPLAY_NO_WINDOW | BZ_DX8_DISPLAY_KEEP_WINDOW,
                                 0),
              0);
    EXPECT_NE(Device(), nullptr);
    EXPECT_EQ(bzgDX8Display.width, 800);
    EXPECT_EQ(bzgDX8Display.viewWidth, 800);
    // The console lays itself out over the mode chosen.
    EXPECT_EQ(bzgScreenSize.width, 800);
    EXPECT_EQ(bzgScreenSize.height, 600);
    EXPECT_EQ(bzgScreenSize.halfWidth, 400);
    bzgScreenSize = savedScreen;
    DX8_ShutdownDisplay();
}

// A view side below 1 is the requested side; when the request is replaced (a side below 10 asks
// for 640 x 480) such a view takes the size chosen. A view asked for stays as asked, however
// small, and gives the aspect ratio (view width / view height).
TEST_F(D3d8DisplayTest, OnlyAViewTakenFromAReplacedRequestFollowsTheChosenSize)
{
    Config().caps.TextureCaps |= D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    const struct
    {
        int32_t width, height, viewWidth, viewHeight;
        int32_t wantViewWidth, wantViewHeight;
    } cases[] = {
        {800, 600, 5, 4, 5, 4},     // a small view of a request met as asked
        {0, 0, 320, 200, 320, 200}, // a view asked for on a replaced request
        {0, 0, 5, 3, 5, 3},         // a small view on a replaced request
        {0, 0, 0, 0, 640, 480},     // the view of a replaced request
        {800, 600, 0, 0, 800, 600}, // the view of a request met as asked
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", view " << c.viewWidth
                                        << " x " << c.viewHeight);
        ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
        ASSERT_EQ(DX8_SetDisplayMode(0, c.width, c.height, c.viewWidth, c.viewHeight, 0.0f,
                                     uint32_t{BZ_DISPLAY_32BIT} | BZ_DX8_DISPLAY_NO_WINDOW |
                                         BZ_DX8_DISPLAY_KEEP_WINDOW,
                                     0),
                  0);
        EXPECT_FLOAT_EQ(bzgDX8Display.aspect, float(c.wantViewWidth) / float(c.wantViewHeight));
        EXPECT_EQ(bzgDX8Display.viewWidth, c.wantViewWidth);
        EXPECT_EQ(bzgDX8Display.viewHeight, c.wantViewHeight);
        DX8_ShutdownDisplay();
    }
    bz_Display_SetSize(640, 480);
    bz_Display_SetAspect(640.0f / 480.0f);
}

TEST_F(D3d8DisplayTest, RequestsThatCannotBeMetGiveCodesAndNoDevice)
{
    // No modes at all: a full-screen size of 0 x 0, which no device takes.
    Config().modeCount = 0;
    EXPECT_EQ(Open(BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT), 9);
    EXPECT_EQ(Device(), nullptr);
    DX8_ShutdownDisplay();

    PD3DRecorderDefaults(&Config());
    Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
    Config().createDeviceResult = D3DERR_NOTAVAILABLE;
    EXPECT_EQ(Open(), 9);
    EXPECT_EQ(Device(), nullptr);
    DX8_ShutdownDisplay();

    // No Direct3D: code 5 and nothing made.
    PD3DSetAvailable(0);
    bzgDX8DisplayHooks.createObject = Direct3DCreate8;
    EXPECT_EQ(DX8_CreateDisplayInterface(nullptr), 5);
    EXPECT_EQ(bzgDX8Display.d3d, nullptr);
    PD3DSetAvailable(1);
    bzgDX8DisplayHooks.createObject = MakeObject;
    Config().createDeviceResult = D3D_OK;

    // Sizes 0, adapter 99 and refresh 1 still give a device of 640 x 480 on adapter 0.
    EXPECT_EQ(Open(BZ_DISPLAY_32BIT, 0, 0, 1, 99), 0);
    ASSERT_NE(Device(), nullptr);
    EXPECT_EQ(bzgDX8Display.adapter, 0u);
    EXPECT_EQ(bzgDX8Display.width, 640);
    EXPECT_EQ(bzgDX8Display.viewWidth, 640);
    EXPECT_FLOAT_EQ(bzgDX8Display.aspect, 640.0f / 480.0f);
}

TEST_F(D3d8DisplayTest, VertexProcessingFollowsTheShaderVersionAndTheOneAdapterWithout)
{
    Config().caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(bzgDX8Display.behaviour, 0x54u);
    EXPECT_EQ(bzgDX8State.hardwareVertices, 1);
    DX8_ShutdownDisplay();

    Config().identifier.VendorId = 0x10DE;
    Config().identifier.DeviceId = 0x0174;
    Config().identifier.SubSysId = 0x00D41028;
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(bzgDX8Display.behaviour, 0x24u);
    EXPECT_EQ(bzgDX8State.hardwareVertices, 0);
    EXPECT_EQ(ServiceStarts(), 2u);
}

// The display set-up's own start of services: the input with the display's size and mode, then
// the sound, which a second set-up finds running.
TEST_F(D3d8DisplayTest, DisplaySetUpStartsTheInputAndTheSound)
{
    const bzDX8DisplayHooks recording = bzgDX8DisplayHooks;
    DX8_DefaultDisplayHooks();
    bzgDX8DisplayHooks.createObject = recording.createObject;
    bzgDX8DisplayHooks.pump = recording.pump;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    bz_Sound_Shutdown();
    bz_Input_ShutdownAll();
    ASSERT_EQ(bz_Sound_IsInitialised(), 0);
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 320, 240), 0);
    EXPECT_EQ(bz_Input_DisplayWidth(), 320);
    EXPECT_EQ(bz_Input_DisplayHeight(), 240);
    ASSERT_NE(bzgKeyboardDevice, nullptr);
    EXPECT_EQ(bz_Sound_IsInitialised(), 1);
    DX8_ShutdownDisplay();
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    EXPECT_EQ(bz_Input_DisplayWidth(), 640);
    EXPECT_EQ(bz_Sound_IsInitialised(), 1);
    bz_Sound_Shutdown();
    bz_Input_ShutdownAll();
    unsetenv("SDL_AUDIODRIVER");
}

TEST_F(D3d8DisplayTest, ALostDeviceIsWaitedForThenResetOnce)
{
    ASSERT_EQ(Open(), 0);
    // Default-pool resources alive: the reset must release them first.
    uint32_t first = 0;
    ASSERT_NE(VBPool_Reserve(0x401, 4, &first), nullptr);
    DX8_Create2DBuffers();
    ClearLog();
    PD3DRecorderLoseDevice(Device(), 2);
    DX8_ShowFrame();
    EXPECT_EQ(Waits(), 3u);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    EXPECT_EQ(Calls("TestCooperativeLevel").size(), 3u);
    EXPECT_EQ(Device()->methods->TestCooperativeLevel(Device()), D3D_OK);
    // The pool keeps its record and makes its buffer again.
    ASSERT_NE(VBPool_Head(), nullptr);
    EXPECT_EQ(VBPool_Head()->buffer, nullptr);
    EXPECT_NE(VBPool_Reserve(0x401, 4, &first), nullptr);
}

// Each pump of the window leaves a press on the keyboard pad and counts the pumps that found the
// last one taken: the pad's edge update takes a press whose key is up, so a press found taken
// means the input was read since the pump before.
struct InputReadCount
{
    int32_t pumps = 0;
    int32_t readsSeen = 0;
};
InputReadCount gInputReads;
constexpr uint32_t kPressBit = 1u << 24;

int32_t PressingPump()
{
    if (gInputReads.pumps++ > 0 && !(bzgKeyboardDevice->pressed & kPressBit))
        ++gInputReads.readsSeen;
    bzgKeyboardDevice->pressed |= kPressBit;
    return 0;
}

// While the device is lost no frame comes round to read the input: each turn of the wait reads
// it, and a present that loses nothing reads none (the frame reads it after the present).
TEST_F(D3d8DisplayTest, EachTurnOfTheLostDeviceWaitReadsTheInput)
{
    bz_Input_SetDisplay(640, 480, 1);
    bz_Input_Init();
    ASSERT_NE(bzgKeyboardDevice, nullptr);
    ASSERT_EQ(Open(), 0);
    bzgDX8DisplayHooks.pump = PressingPump;
    gInputReads = {};
    DX8_ShowFrame();
    EXPECT_EQ(gInputReads.readsSeen, 0);
    EXPECT_EQ(Waits(), 0u);

    gInputReads = {};
    PD3DRecorderLoseDevice(Device(), 2);
    DX8_ShowFrame();
    EXPECT_EQ(Waits(), 3u);
    EXPECT_EQ(gInputReads.readsSeen, 3);
    bz_Input_ShutdownAll();
    bz_Input_SetDisplay(0, 0, 0);
}

TEST_F(D3d8DisplayTest, AFailedResetWaitsAgain)
{
    ASSERT_EQ(Open(), 0);
    PD3DRecorderLoseDevice(Device(), 0);
    PD3DRecorderFail(Device(), "Reset", D3DERR_OUTOFVIDEOMEMORY, 1);
    ClearLog();
    DX8_ShowFrame();
    EXPECT_EQ(Waits(), 2u);
    EXPECT_EQ(Calls("Reset").size(), 2u);
}

// A re-set whose device reset fails still answers 0, having released what the device does not
// keep over a reset; the next present finds the device not reset and recovers: one wait, the
// reset again, the target images and the glow targets made again, at the new mode's size.
TEST_F(D3d8DisplayTest, AReSetWhoseResetFailsIsRecoveredAtTheNextPresent)
{
    Config().caps.TextureCaps |= D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(bzgDX8Display.glow, 1);
    bz_IMGMAP target{};
    target.width = 64;
    target.height = 32;
    target.format = BZ_IMAGE_RENDER_TARGET;
    target.flags = BZ_IMGMAP_TEXTURE;
    target.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&target), 0);
    ASSERT_NE(target.texture, nullptr);

    PD3DRecorderFail(Device(), "Reset", D3DERR_OUTOFVIDEOMEMORY, 1);
    ClearLog();
    EXPECT_EQ(Open(BZ_DISPLAY_32BIT, 320, 240), 0);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    EXPECT_EQ(target.texture, nullptr);
    EXPECT_EQ(DX8_ScreenEffectsAvailable(), 0);

    DX8_ShowFrame();
    EXPECT_EQ(Waits(), 1u);
    EXPECT_EQ(Calls("Reset").size(), 2u);
    EXPECT_EQ(Device()->methods->TestCooperativeLevel(Device()), D3D_OK);
    EXPECT_NE(target.texture, nullptr);
    EXPECT_EQ(DX8_ScreenEffectsAvailable(), 1);
    IDirect3DSurface8 *back = nullptr;
    ASSERT_EQ(Device()->methods->GetBackBuffer(Device(), 0, D3DBACKBUFFER_TYPE_MONO, &back),
              D3D_OK);
    D3DSURFACE_DESC desc;
    EXPECT_EQ(back->methods->GetDesc(back, &desc), D3D_OK);
    reinterpret_cast<PDComObject *>(back)->methods->release(reinterpret_cast<PDComObject *>(back));
    EXPECT_EQ(desc.Width, 320u);
    EXPECT_EQ(desc.Height, 240u);
    EXPECT_EQ(bzgDX8Display.width, 320);
    EXPECT_EQ(bzgDX8Display.fullViewport.Width, 320u);
    EXPECT_EQ(bzgDX8Display.fullViewport.Height, 240u);

    // The next frame is presented with no wait.
    const uint32_t presented = PD3DRecorderPresentCount(Device());
    DX8_ShowFrame();
    EXPECT_EQ(PD3DRecorderPresentCount(Device()), presented + 1);
    EXPECT_EQ(Waits(), 1u);
    DX8_FreeImgMapTexture(&target);
    bz_Display_SetSize(640, 480);
    bz_Display_SetAspect(640.0f / 480.0f);
}

TEST_F(D3d8DisplayTest, ReactivationCostsOneWaitWithoutReset)
{
    ASSERT_EQ(Open(), 0);
    Reactivations() = 1;
    ClearLog();
    DX8_ShowFrame();
    EXPECT_EQ(Waits(), 1u);
    EXPECT_EQ(Calls("Reset").size(), 0u);
    EXPECT_EQ(Calls("Present").size(), 1u);
}

// Showing the frame ends the scene the back end opened (EndScene once, before the Present, and
// the in-scene flag cleared), and ends none when no scene is open; the present turns alpha
// blending off through the cache, the one render state it sets.
TEST_F(D3d8DisplayTest, PresentTurnsBlendingOffAndEndsAnOpenScene)
{
    ASSERT_EQ(Open(), 0);
    for (const bool open : {true, false})
    {
        SCOPED_TRACE(open ? "a scene open" : "no scene open");
        if (open)
        {
            DX8_BeginScene();
            ASSERT_EQ(InSceneFlag(), 1);
        }
        ASSERT_EQ(InSceneFlag(), open ? 1 : 0);
        SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
        const uint32_t presents = PD3DRecorderPresentCount(Device());
        ClearLog();
        DX8_ShowFrame();
        EXPECT_EQ(InSceneFlag(), 0);
        EXPECT_EQ(Calls("EndScene").size(), open ? 1u : 0u);
        EXPECT_TRUE(Calls("BeginScene").empty());
        const std::string log = Log();
        const size_t present = log.find("Present");
        ASSERT_NE(present, std::string::npos);
        if (open)
        {
            EXPECT_LT(log.find("EndScene"), present);
        }
        EXPECT_EQ(GetCachedRenderState(D3DRS_ALPHABLENDENABLE), 0u);
        const std::vector<std::string> sets = Calls("SetRenderState");
        ASSERT_EQ(sets.size(), 1u);
        EXPECT_EQ(sets[0], "SetRenderState 27 0x0");
        EXPECT_EQ(Waits(), 0u);
        EXPECT_EQ(PD3DRecorderPresentCount(Device()), presents + 1);
    }
}

// The display set-up gives the engine's display the picture's shape: pixel aspect = aspect /
// (width / height), the view's own shape for aspect 0, and every viewport's aspect holds it. A
// second set-up on the device (a reset) does the same.
TEST_F(D3d8DisplayTest, TheDisplaySetUpGivesEveryViewportThePixelAspect)
{
    bzViewport *v = bz_Viewport_Create(1, nullptr, nullptr, 0, 0, 400, 300);
    ASSERT_NE(v, nullptr);
    struct Case
    {
        int32_t width, height, viewWidth, viewHeight;
        float aspect;
        float pixelAspect, viewportAspect;
    };
    const Case cases[] = {
        {800, 600, 800, 600, 0.0f, 1.0f, 400.0f / 300.0f},
        {800, 600, 800, 600, 2.0f, 1.5f, 2.0f},
        {640, 480, 640, 480, 16.0f / 9.0f, 4.0f / 3.0f, 16.0f / 9.0f},
        {800, 600, 800, 600, 0.0f, 1.0f, 400.0f / 300.0f}, // back again, on the same device
    };
    ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " aspect " << c.aspect);
        ASSERT_EQ(DX8_SetDisplayMode(0, c.width, c.height, c.viewWidth, c.viewHeight, c.aspect,
                                     uint32_t{BZ_DISPLAY_32BIT} | BZ_DX8_DISPLAY_NO_WINDOW |
                                         BZ_DX8_DISPLAY_KEEP_WINDOW,
                                     0),
                  0);
        EXPECT_FLOAT_EQ(bzgPixelAspect, c.pixelAspect);
        EXPECT_FLOAT_EQ(v->aspect, c.viewportAspect);
    }
    bz_Viewport_Destroy(v);
    bz_Display_SetSize(640, 480);
    bz_Display_SetAspect(640.0f / 480.0f);
}

std::vector<std::pair<float, float>> gFadeSizes;
int32_t RecordFade(float, float, float w, float h, uint32_t, int32_t, bz_IMGMAP *, const float *)
{
    gFadeSizes.push_back({w, h});
    return 0;
}

// A display change through the front end on this back end: the mode it chooses for a size it
// does not list (full screen, the nearest listed size) or for a size of 0 (640 x 480) is the
// display size, the console's screen and the screen fade's rectangle, on the device's creation
// and on its resets. The console's rectangle: x = half the width - (width - 100) / 2, y 20,
// width - 100, height - 40.
TEST_F(D3d8DisplayTest, AModeChangeCoversTheModeTheBackEndChose)
{
    const PDRenderFunctionTable savedTable = bzgRenderTable;
    const bzScreenSize savedScreen = bzgScreenSize;
    bzConsoleConfig savedConsole{};
    bz_Console_GetConfig(&savedConsole);
    bzgRenderTable = {};
    bzgRenderTable.PDSetDisplayMode = DX8_SetDisplayMode;
    bzgRenderTable.PDDraw2DRect = RecordFade;
    Modes({{640, 480, 60, 22}, {800, 600, 60, 22}, {1024, 768, 60, 22}});
    const uint32_t full = BZ_DISPLAY_FULLSCREEN;
    struct Case
    {
        int32_t askedWidth, askedHeight, viewWidth, viewHeight;
        uint32_t flags;
        int32_t width, height; // the mode chosen
    };
    const Case cases[] = {
        {1000, 700, 1000, 700, full, 1024, 768}, // the device is made
        {820, 620, 800, 600, full, 800, 600},    // and reset from here on
        {0, 0, 0, 0, full, 640, 480},
        {1000, 700, 1000, 700, full, 1024, 768},
        {0, 0, 0, 0, 0, 640, 480}, // in a window
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.askedWidth << " x " << c.askedHeight << " flags " << c.flags);
        bz_Display_SetSize(320, 240);
        bzgScreenSize = {};
        ASSERT_EQ(bz_Display_ChangeMode(0, c.askedWidth, c.askedHeight, c.viewWidth, c.viewHeight,
                                        0.0f,
                                        c.flags | BZ_DISPLAY_32BIT | BZ_DX8_DISPLAY_NO_WINDOW |
                                            BZ_DX8_DISPLAY_KEEP_WINDOW,
                                        0),
                  0);
        EXPECT_EQ(bzgDX8Display.width, c.width);
        ExpectLaidOutOverTheMode(c.width, c.height);
        EXPECT_EQ(bzgScreenSize.width, c.width);
        EXPECT_EQ(bzgScreenSize.height, c.height);
        gFadeSizes.clear();
        bz_Engine_SetTint(0x000000, 0.5f);
        bz_Engine_DrawScreenFade();
        bz_Engine_ClearFade();
        ASSERT_EQ(gFadeSizes.size(), 1u);
        EXPECT_EQ(gFadeSizes[0].first, float(c.width));
        EXPECT_EQ(gFadeSizes[0].second, float(c.height));
        // The display is shut down after the third: the fourth makes the device again.
        if (&c == &cases[2])
            DX8_ShutdownDisplay();
    }
    DX8_ShutdownDisplay();
    bzgRenderTable = savedTable;
    bzgScreenSize = savedScreen;
    bz_Console_Configure(&savedConsole);
    bz_Display_SetSize(640, 480);
    bz_Display_SetAspect(640.0f / 480.0f);
}

// Every display set-up leaves the display layer's windowed flag as its request has it: the
// first one that keeps the window (0x20) and each re-set of the device, not only one that makes
// the window. A full-screen display finds its modes; one in a window has none to find (27).
TEST_F(D3d8DisplayTest, EverySetUpLeavesTheWindowedFlagItsRequestHas)
{
    const PDRenderFunctionTable savedTable = bzgRenderTable;
    const bzScreenSize savedScreen = bzgScreenSize;
    bzConsoleConfig savedConsole{};
    bz_Console_GetConfig(&savedConsole);
    bzgRenderTable = {};
    bzgRenderTable.PDSetDisplayMode = DX8_SetDisplayMode;
    const bzDisplayMode modes[] = {{640, 480, 22}, {800, 600, 22}};
    struct Case
    {
        const char *name;
        uint32_t flags;
        int32_t windowed;
        int32_t found; // bz_Display_FindMode for 800 x 600, 32 bits
    };
    const Case cases[] = {
        {"the device made full screen", BZ_DISPLAY_FULLSCREEN, 0, 1},
        {"re-set in a window", 0, 1, 27},
        {"re-set full screen", BZ_DISPLAY_FULLSCREEN, 0, 1},
    };
    bzgWindowed = 1; // as an earlier display in a window left it
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(bz_Display_ChangeMode(0, 640, 480, 640, 480, 0.0f,
                                        c.flags | BZ_DISPLAY_32BIT | BZ_DX8_DISPLAY_NO_WINDOW |
                                            BZ_DX8_DISPLAY_KEEP_WINDOW,
                                        0),
                  0);
        EXPECT_EQ(bzgWindowed, c.windowed);
        EXPECT_EQ(bz_Display_FindMode(modes, 2, 800, 600, 32), c.found);
    }
    DX8_ShutdownDisplay();
    bzgRenderTable = savedTable;
    bzgScreenSize = savedScreen;
    bz_Console_Configure(&savedConsole);
    bz_Display_SetSize(640, 480);
    bz_Display_SetAspect(640.0f / 480.0f);
}

// ".mdx" models are read while this back end's device stands: its display set-up, the first and
// a re-set, names the reader (the table's installer does not).
TEST_F(D3d8DisplayTest, TheDisplaySetUpNamesTheMdxReader)
{
    const auto savedLoader = bzgModel_mdxLoader;
    for (int32_t turn = 0; turn < 2; ++turn)
    {
        SCOPED_TRACE(turn);
        bzgModel_mdxLoader = nullptr;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(bzgModel_mdxLoader, &PDLoadMdxModel);
    }
    bzgModel_mdxLoader = savedLoader;
}

TEST_F(D3d8DisplayTest, AReSetResetsTheDeviceAndForgetsTheMirrors)
{
    ASSERT_EQ(Open(), 0);
    SetCachedRenderState(D3DRS_ZENABLE, 1);
    ClearLog();
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    EXPECT_EQ(GetCachedRenderState(D3DRS_ZENABLE), BZ_DX8_UNKNOWN_RENDER_STATE);
    EXPECT_STREQ(DX8_GetDriverName(), "DX8.1");
}

TEST_F(D3d8DisplayTest, ClearScreenClearsTheWholeViewAndRestoresTheViewport)
{
    ASSERT_EQ(Open(BZ_DISPLAY_STENCIL), 0);
    bzgDX8Display.currentViewport = {10, 20, 100, 50, 0.0f, 1.0f};
    ClearLog();
    DX8_ClearScreen(0, 0);
    EXPECT_EQ(Log(),
              "SetViewport 0 0 640 480\nClear 0 0x7 0x00000000 1 0\nSetViewport 10 20 100 50\n");
}
} // namespace

namespace
{
// The once-a-frame lock of the back buffer failing: the device's error text goes to the
// developer stream, and the frame is still presented.
TEST_F(D3d8DisplayTest, AFailedFrameLockGivesTheDevicesErrorTextAndTheFrameGoesOn)
{
    ASSERT_EQ(Open(BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT), 0);
    ASSERT_EQ(bzgDX8Display.frameLock, 1);
    static std::vector<std::string> lines;
    lines.clear();
    const bzDebugTextSink before =
        bz_Debug_SetTextSink([](const char *line) { lines.push_back(line); });
    PD3DRecorderFail(Device(), "GetBackBuffer", D3DERR_INVALIDCALL, 1);
    const uint32_t presented = PD3DRecorderPresentCount(Device());
    DX8_ShowFrame();
    bz_Debug_SetTextSink(before);
    EXPECT_EQ(lines, std::vector<std::string>{DXGetErrorDescription8A(D3DERR_INVALIDCALL)});
    EXPECT_EQ(PD3DRecorderPresentCount(Device()), presented + 1);
}

TEST_F(D3d8DisplayTest, FullScreenLocksTheBackBufferOnceAFrame)
{
    ASSERT_EQ(Open(BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT), 0);
    EXPECT_EQ(bzgDX8Display.frameLock, 1);
    EXPECT_EQ(bzgDX8Display.params.Flags, uint32_t(D3DPRESENTFLAG_LOCKABLE_BACKBUFFER));
    ClearLog();
    DX8_BeginScene();
    DX8_ShowFrame();
    EXPECT_EQ(Calls("EndScene").size(), 1u);
    EXPECT_EQ(Calls("GetBackBuffer").size(), 1u);
    EXPECT_EQ(bzgDX8Display.inScene, 0);
    DX8_ShutdownDisplay();
    // Render-ahead: no lock.
    ASSERT_EQ(Open(BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT | BZ_DX8_DISPLAY_RENDER_AHEAD), 0);
    EXPECT_EQ(bzgDX8Display.frameLock, 0);
    ClearLog();
    DX8_ShowFrame();
    EXPECT_EQ(Calls("GetBackBuffer").size(), 0u);
}
} // namespace

// Glow is available with conditional non-power-of-two textures and set up at display set-up:
// its render targets are made (the screen texture, two half-size blur targets and the work
// target, four render-target textures) and the view keeps its size. Flag 0x200 turns it off, and
// a device without the capability has none: then no target is made, no frame renders through
// the screen texture, the glow is not possible and the view is the screen (640 x 480).
TEST_F(D3d8DisplayTest, GlowIsAvailableWithItsTargetsMadeUnlessTheFlagOrTheDeviceSaysNo)
{
    const struct
    {
        uint32_t textureCaps;
        uint32_t flags;
        int32_t glow;
        size_t textures;
        int32_t viewWidth, viewHeight;
    } cases[] = {
        {D3DPTEXTURECAPS_NONPOW2CONDITIONAL, 0u, 1, 4, 320, 240},
        {D3DPTEXTURECAPS_NONPOW2CONDITIONAL, BZ_DX8_DISPLAY_NO_GLOW, 0, 0, 640, 480},
        {0u, 0u, 0, 0, 640, 480},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.textureCaps);
        SCOPED_TRACE(c.flags);
        PD3DRecorderDefaults(&Config());
        Config().caps.TextureCaps = c.textureCaps;
        ASSERT_EQ(DX8_CreateDisplayInterface(nullptr), 0);
        ASSERT_EQ(DX8_SetDisplayMode(0, 640, 480, 320, 240, 0.0f,
                                     BZ_DISPLAY_32BIT | c.flags | BZ_DX8_DISPLAY_NO_WINDOW |
                                         BZ_DX8_DISPLAY_KEEP_WINDOW,
                                     0),
                  0);
        EXPECT_EQ(bzgDX8Display.glow, c.glow);
        EXPECT_EQ(DX8_ScreenEffectsAvailable(), c.glow);
        EXPECT_EQ(RenderToTextureActive(), c.glow);
        EXPECT_EQ((DX8_GlowRequested() & BZ_DX8_GLOW_POSSIBLE) != 0, c.glow != 0);
        EXPECT_EQ(Calls("CreateTexture").size(), c.textures) << Log();
        EXPECT_EQ(bzgDX8Display.viewWidth, c.viewWidth);
        EXPECT_EQ(bzgDX8Display.viewHeight, c.viewHeight);
        EXPECT_EQ(bzgDX8Display.fullViewport.Width, uint32_t(c.viewWidth));

        // A reset makes the glow targets again only when glow is available.
        ClearLog();
        ASSERT_EQ(DX8_ResetDevice(), 0);
        EXPECT_EQ(Calls("CreateTexture").size(), c.textures) << Log();
        EXPECT_EQ(DX8_ScreenEffectsAvailable(), c.glow);
        DX8_ShutdownDisplay();
    }
}

// A render-target image's texture lives in the device's default pool, which the device does not
// keep over a reset: the reset releases it first and makes it again after, and a lost device
// recovers with the image still a target.
TEST_F(D3d8DisplayTest, AResetReleasesAndRemakesTheTargetImagesTextures)
{
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP target{};
    target.width = 64;
    target.height = 32;
    target.format = BZ_IMAGE_RENDER_TARGET;
    target.flags = BZ_IMGMAP_TEXTURE;
    target.refCount = 1;
    ASSERT_EQ(DX8_UpdateImgMapTexture(&target), 0);
    ASSERT_NE(target.texture, nullptr);
    // Bound to a stage, where the device holds it too.
    SetCachedTexture(0, &target);
    ClearLog();
    ASSERT_EQ(DX8_ResetDevice(), 0);
    EXPECT_EQ(Calls("Reset").size(), 1u);
    ASSERT_NE(target.texture, nullptr);
    const std::vector<std::string> made = Calls("CreateTexture");
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made[0].rfind("CreateTexture 64x32 1 ", 0), 0u) << made[0];
    EXPECT_EQ(bzgDX8State.stages.textures[0], nullptr);

    ClearLog();
    PD3DRecorderLoseDevice(Device(), 0);
    DX8_ShowFrame();
    EXPECT_EQ(Calls("Reset").size(), 1u);
    EXPECT_EQ(Waits(), 1u);
    EXPECT_NE(target.texture, nullptr);
    DX8_FreeImgMapTexture(&target);
    EXPECT_EQ(bzgDX8Image.targetCount, 0);
}

// The device-object list holds sixteen target images: a seventeenth gets no texture (code 11),
// since a device holding it could not be reset, until one of the sixteen is freed.
TEST_F(D3d8DisplayTest, ASeventeenthTargetImageGetsNoTexture)
{
    ASSERT_EQ(Open(), 0);
    bz_IMGMAP targets[17] = {};
    for (bz_IMGMAP &t : targets)
    {
        t.width = 8;
        t.height = 8;
        t.format = BZ_IMAGE_RENDER_TARGET;
        t.flags = BZ_IMGMAP_TEXTURE;
        t.refCount = 1;
    }
    for (int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(DX8_UpdateImgMapTexture(&targets[i]), 0) << i;
    EXPECT_EQ(DX8_UpdateImgMapTexture(&targets[16]), 11);
    EXPECT_EQ(targets[16].texture, nullptr);
    // One already listed is made again in its place.
    EXPECT_EQ(DX8_UpdateImgMapTexture(&targets[3]), 0);
    DX8_FreeImgMapTexture(&targets[0]);
    EXPECT_EQ(DX8_UpdateImgMapTexture(&targets[16]), 0);
    EXPECT_NE(targets[16].texture, nullptr);
    ASSERT_EQ(DX8_ResetDevice(), 0);
    for (int32_t i = 1; i < 17; ++i)
    {
        EXPECT_NE(targets[i].texture, nullptr) << i;
        DX8_FreeImgMapTexture(&targets[i]);
    }
}

// The order of the display's shut-down, seen from the device: when the stage textures are
// unbound the glow targets are gone already, and when the vertex shaders are deleted the
// vertex-buffer pool still holds its buffers.
struct ShutdownStep
{
    std::string call;
    bool glowTargetsGone;
    bool poolBuffersHeld;
};
std::vector<ShutdownStep> gShutdownSteps;
IDirect3DDevice8Methods gShutdownMethods;
const IDirect3DDevice8Methods *gShutdownOwn = nullptr;

void NoteShutdownStep(const char *call)
{
    gShutdownSteps.push_back({call,
                              bzgDX8Effects.screen == nullptr && bzgDX8Effects.blurA == nullptr,
                              VBPool_Head() != nullptr && VBPool_Head()->buffer != nullptr});
}

TEST_F(D3d8DisplayTest, ShutdownReleasesTheGlowTargetsFirstAndTheShadersBeforeThePool)
{
    ASSERT_EQ(Open(), 0);
    ASSERT_EQ(DX8_ScreenEffectsAvailable(), 1);
    SetCachedStageTexture(0, bzgDX8Effects.blurA);
    bzgDX8State.key = {};
    bzgDX8State.key.flags[0] = 3; // three stages, every one from set 0
    ASSERT_NE(SelectVertexShader(0x1084, nullptr), nullptr);
    uint32_t first = 0;
    ASSERT_NE(VBPool_Reserve(0x401, 4, &first), nullptr);
    gShutdownSteps.clear();
    gShutdownOwn = Device()->methods;
    gShutdownMethods = *gShutdownOwn;
    gShutdownMethods.SetTexture = [](IDirect3DDevice8 *d, uint32_t stage, IDirect3DTexture8 *t)
    {
        NoteShutdownStep("SetTexture");
        return gShutdownOwn->SetTexture(d, stage, t);
    };
    gShutdownMethods.SetIndices = [](IDirect3DDevice8 *d, IDirect3DIndexBuffer8 *b, uint32_t base)
    {
        NoteShutdownStep("SetIndices");
        return gShutdownOwn->SetIndices(d, b, base);
    };
    gShutdownMethods.DeleteVertexShader = [](IDirect3DDevice8 *d, uint32_t handle)
    {
        NoteShutdownStep("DeleteVertexShader");
        return gShutdownOwn->DeleteVertexShader(d, handle);
    };
    Device()->methods = &gShutdownMethods;
    DX8_ShutdownDisplay();
    ASSERT_GE(gShutdownSteps.size(), 3u);
    EXPECT_EQ(gShutdownSteps[0].call, "SetTexture");
    EXPECT_EQ(gShutdownSteps[1].call, "SetIndices");
    EXPECT_EQ(gShutdownSteps[2].call, "DeleteVertexShader");
    for (const ShutdownStep &step : gShutdownSteps)
    {
        SCOPED_TRACE(step.call);
        EXPECT_TRUE(step.glowTargetsGone);
        EXPECT_TRUE(step.poolBuffersHeld);
    }
}

// A second request that is refused leaves the standing device's mode as it was: the kept
// presentation parameters and what the choice reads of the adapter, so that a later reset of
// the device (a lost device) is made with the standing mode, not with the refused one.
int32_t gRefuseDepth = 0;
const IDirect3D8Methods *gOwnObjectMethods = nullptr;
int32_t DepthCheckRefusedWhenAsked(IDirect3D8 *d3d, uint32_t adapter, uint32_t type,
                                   uint32_t adapterFormat, uint32_t backFormat, uint32_t depth)
{
    if (gRefuseDepth)
        return D3DERR_INVALIDCALL;
    return gOwnObjectMethods->CheckDepthStencilMatch(d3d, adapter, type, adapterFormat, backFormat,
                                                     depth);
}

TEST_F(D3d8DisplayTest, ARefusedSecondRequestLeavesTheStandingModeForTheNextReset)
{
    const struct
    {
        const char *name;
        int32_t refuseDepth;
    } cases[] = {
        {"no depth format", 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.name);
        Modes({{640, 480, 60, 22}, {800, 600, 60, 22}});
        IDirect3D8 *probe = PD3DCreateRecorder(&Config());
        ASSERT_NE(probe, nullptr);
        static IDirect3D8Methods own, methods;
        own = *probe->methods;
        reinterpret_cast<PDComObject *>(probe)->methods->release(
            reinterpret_cast<PDComObject *>(probe));
        gOwnObjectMethods = &own;
        methods = own;
        methods.CheckDepthStencilMatch = DepthCheckRefusedWhenAsked;
        Methods() = &methods;
        gRefuseDepth = 0;
        // Windowed 640 x 480 without stencil: no frame lock, no lockable back buffer.
        ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
        const D3DPRESENT_PARAMETERS params = bzgDX8Display.params;
        ASSERT_EQ(params.Windowed, 1u);
        // Full screen 800 x 600 with stencil, refused.
        gRefuseDepth = c.refuseDepth;
        const uint32_t reports = bz_Error_ReportCount();
        EXPECT_EQ(DX8_SetDisplayMode(0, 800, 600, 0, 0, 0.0f,
                                     BZ_DISPLAY_FULLSCREEN | BZ_DISPLAY_32BIT | BZ_DISPLAY_STENCIL |
                                         BZ_DX8_DISPLAY_NO_WINDOW | BZ_DX8_DISPLAY_KEEP_WINDOW,
                                     0),
                  9);
        EXPECT_EQ(bz_Error_ReportCount(), reports + uint32_t(c.refuseDepth));
        gRefuseDepth = 0;
        const bzDX8Display &s = bzgDX8Display;
        EXPECT_EQ(s.params.BackBufferWidth, params.BackBufferWidth);
        EXPECT_EQ(s.params.BackBufferHeight, params.BackBufferHeight);
        EXPECT_EQ(s.params.Windowed, params.Windowed);
        EXPECT_EQ(s.params.Flags, params.Flags);
        EXPECT_EQ(s.params.AutoDepthStencilFormat, params.AutoDepthStencilFormat);
        EXPECT_EQ(s.params.FullScreen_PresentationInterval, params.FullScreen_PresentationInterval);
        EXPECT_EQ(s.windowed, 1);
        EXPECT_EQ(bzgWindowed, 1);
        EXPECT_EQ(s.stencil, 0);
        EXPECT_EQ(s.frameLock, 0);
        EXPECT_EQ(s.width, 640);

        // The reset of lost-device recovery: with the standing mode's parameters.
        ClearLog();
        EXPECT_EQ(DX8_ResetDevice(), 0);
        EXPECT_EQ(Calls("Reset"), std::vector<std::string>{"Reset 640x480"});
        DX8_ShutdownDisplay();
        Methods() = nullptr;
        PD3DRecorderDefaults(&Config());
        Config().caps.Caps2 |= D3DCAPS2_CANRENDERWINDOWED;
    }
}

namespace
{
// The look at the adapters and modes makes its own object and releases it (the fixture checks
// that none is left); a look without Direct3D gives 5 and nothing.
TEST_F(D3d8DisplayTest, TheAdaptersAndModesAreThoseTheObjectOffers)
{
    Config().identifier.VendorId = 0x1234;
    Config().identifier.DeviceId = 0x5678;
    Config().identifier.SubSysId = 0x9ABC;
    Config().identifier.Revision = 3;
    Modes({{800, 600, 60, 22}, {640, 480, 75, 23}, {1024, 768, 60, 22}});
    bzDX8Adapter adapters[BZ_DX8_MAX_ADAPTERS] = {};
    int32_t count = -1;
    ASSERT_EQ(DX8_EnumAdapters(adapters, BZ_DX8_MAX_ADAPTERS, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(adapters[0].ordinal, 0u);
    EXPECT_EQ(adapters[0].isDefault, 1);
    EXPECT_EQ(adapters[0].vendor, 0x1234u);
    EXPECT_EQ(adapters[0].device, 0x5678u);
    EXPECT_EQ(adapters[0].subSystem, 0x9ABCu);
    EXPECT_EQ(adapters[0].revision, 3u);
    EXPECT_EQ(PD3DLiveObjectCount(), 0);

    D3DDISPLAYMODE modes[BZ_DX8_MAX_MODES] = {};
    ASSERT_EQ(DX8_EnumAdapterModes(0, modes, BZ_DX8_MAX_MODES, &count), 0);
    ASSERT_EQ(count, 3);
    const D3DDISPLAYMODE expected[3] = {
        {800, 600, 60, 22}, {640, 480, 75, 23}, {1024, 768, 60, 22}};
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(modes[i].Width, expected[i].Width) << i;
        EXPECT_EQ(modes[i].Height, expected[i].Height) << i;
        EXPECT_EQ(modes[i].RefreshRate, expected[i].RefreshRate) << i;
        EXPECT_EQ(modes[i].Format, expected[i].Format) << i;
    }
    // The caller's room bounds the list.
    ASSERT_EQ(DX8_EnumAdapterModes(0, modes, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(PD3DLiveObjectCount(), 0);

    bzgDX8DisplayHooks.createObject = [](uint32_t) -> IDirect3D8 * { return nullptr; };
    EXPECT_EQ(DX8_EnumAdapters(adapters, BZ_DX8_MAX_ADAPTERS, &count), 5);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(DX8_EnumAdapterModes(0, modes, BZ_DX8_MAX_MODES, &count), 5);
    EXPECT_EQ(count, 0);
}

// An object offering more keeps to eight adapters, the first the default, and 256 modes.
TEST_F(D3d8DisplayTest, AtMostEightAdaptersAndTwoHundredFiftySixModesAreListed)
{
    static IDirect3D8Methods many;
    IDirect3D8 *probe = MakeObject(D3D_SDK_VERSION);
    ASSERT_NE(probe, nullptr);
    many = *probe->methods;
    reinterpret_cast<PDComObject *>(probe)->methods->release(
        reinterpret_cast<PDComObject *>(probe));
    many.GetAdapterCount = [](IDirect3D8 *) { return 10u; };
    many.GetAdapterIdentifier =
        [](IDirect3D8 *, uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER8 *out)
    {
        *out = {};
        std::snprintf(out->Driver, sizeof out->Driver, "driver %u", adapter);
        out->DeviceId = 100 + adapter;
        return static_cast<int32_t>(D3D_OK);
    };
    many.GetAdapterModeCount = [](IDirect3D8 *, uint32_t) { return 300u; };
    many.EnumAdapterModes = [](IDirect3D8 *, uint32_t, uint32_t mode, D3DDISPLAYMODE *out)
    {
        *out = {640 + mode, 480, 60, 22};
        return static_cast<int32_t>(D3D_OK);
    };
    Methods() = &many;
    bzDX8Adapter adapters[10] = {};
    int32_t count = 0;
    ASSERT_EQ(DX8_EnumAdapters(adapters, 10, &count), 0);
    ASSERT_EQ(count, 8);
    for (int32_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(adapters[i].ordinal, static_cast<uint32_t>(i));
        EXPECT_EQ(adapters[i].isDefault, i == 0 ? 1 : 0);
        EXPECT_EQ(adapters[i].device, 100u + static_cast<uint32_t>(i));
        EXPECT_EQ(std::string(adapters[i].driver), "driver " + std::to_string(i));
    }
    static D3DDISPLAYMODE modes[300];
    ASSERT_EQ(DX8_EnumAdapterModes(1, modes, 300, &count), 0);
    ASSERT_EQ(count, 256);
    EXPECT_EQ(modes[255].Width, 640u + 255u);
    Methods() = nullptr;
}

// Over the platform's own device: one adapter, the default, and the modes it lists.
TEST_F(D3d8DisplayTest, ThePlatformDeviceOffersOneAdapterAndItsModes)
{
    DX8_DefaultDisplayHooks();
    bzDX8Adapter adapters[BZ_DX8_MAX_ADAPTERS] = {};
    int32_t count = 0;
    ASSERT_EQ(DX8_EnumAdapters(adapters, BZ_DX8_MAX_ADAPTERS, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(adapters[0].ordinal, 0u);
    EXPECT_EQ(adapters[0].isDefault, 1);
    EXPECT_NE(adapters[0].driver[0], '\0');
    IDirect3D8 *d3d = Direct3DCreate8(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    const uint32_t offered = d3d->methods->GetAdapterModeCount(d3d, 0);
    static D3DDISPLAYMODE modes[BZ_DX8_MAX_MODES];
    ASSERT_EQ(DX8_EnumAdapterModes(0, modes, BZ_DX8_MAX_MODES, &count), 0);
    EXPECT_EQ(count, static_cast<int32_t>(std::min<uint32_t>(offered, BZ_DX8_MAX_MODES)));
    for (int32_t i = 0; i < count; ++i)
    {
        D3DDISPLAYMODE own = {};
        ASSERT_EQ(d3d->methods->EnumAdapterModes(d3d, 0, static_cast<uint32_t>(i), &own), D3D_OK);
        EXPECT_EQ(modes[i].Width, own.Width) << i;
        EXPECT_EQ(modes[i].Height, own.Height) << i;
        EXPECT_EQ(modes[i].Format, own.Format) << i;
    }
    EXPECT_EQ(DX8_EnumAdapterModes(1, modes, BZ_DX8_MAX_MODES, &count), 0); // no second adapter
    EXPECT_EQ(count, 0);
    reinterpret_cast<PDComObject *>(d3d)->methods->release(reinterpret_cast<PDComObject *>(d3d));
}
} // namespace
