// The console's video report while the Direct3D 8 back end is the renderer: the adapter's
// description, its driver, the display's size and the name of the back buffer's format.
#include "D3d8BackendTestSupport.h"

#include "ConsoleCapture.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "console/Console.h"
#include "render/RenderCommands.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
class D3d8VideoCommandTest : public D3d8BackendTest
{
protected:
    void SetUp() override
    {
        D3d8BackendTest::SetUp();
        saved_ = bzgRenderTable;
        bzgRenderTable = {};
        PDInstallD3DRenderer(&bzgRenderTable);
        ResetConsole();
        bz_Console_SetPrintHook(CaptureConsolePrint);
        bz_Console_ExecLine("debug");
    }
    void TearDown() override
    {
        bz_Console_SetPrintHook(nullptr);
        ResetConsole();
        bzgRenderTable = saved_;
        D3d8BackendTest::TearDown();
    }
    PDRenderFunctionTable saved_{};
};

// The renderer table's driver-name slot, standing in for the back end's: counts its calls.
int gDriverNameCalls = 0;
const char *CountedDriverName()
{
    ++gDriverNameCalls;
    return "slot 51";
}

TEST_F(D3d8VideoCommandTest, VideoPrintsTheAdapterDriverSizeAndFormat)
{
    // The driver line is the adapter's driver, from the display's data; the table's fixed
    // driver name is not asked.
    gDriverNameCalls = 0;
    bzgRenderTable.PDGetDriverName = CountedDriverName;
    std::snprintf(Config().identifier.Description, sizeof Config().identifier.Description, "%s",
                  "Test Adapter 3000");
    std::snprintf(Config().identifier.Driver, sizeof Config().identifier.Driver, "%s",
                  "testdrv.dll");
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    EXPECT_EQ(RunConsoleLine("bz_Video"), "============VIDEO============\n"
                                          "VIDEO HARDWARE:\n\tTest Adapter 3000\n"
                                          "DRIVER:\n\ttestdrv.dll\n"
                                          "\n"
                                          "Window Size:640x480x\n"
                                          "Window format:D3DFMT_X8R8G8B8\n"
                                          "\n"
                                          "============================\n");
    EXPECT_EQ(gDriverNameCalls, 0);

    // The 16-bit mode's format is named as it is.
    DX8_ShutdownDisplay();
    Config().displayMode.Format = D3DFMT_R5G6B5;
    ASSERT_EQ(Open(0, 640, 480), 0);
    EXPECT_NE(RunConsoleLine("bz_Video").find("Window format:D3DFMT_R5G6B5\n"), std::string::npos);
}

TEST_F(D3d8VideoCommandTest, AnotherRendererInUseOrNoDeviceLeavesTheAdapterAndDriverUnknown)
{
    ASSERT_EQ(Open(BZ_DISPLAY_32BIT, 640, 480), 0);
    // Another renderer's display set-up in the table: this device's data is not that display's.
    const auto ownSetUp = bzgRenderTable.PDSetDisplayMode;
    bzgRenderTable.PDSetDisplayMode = [](int32_t, int32_t, int32_t, int32_t, int32_t, float,
                                         uint32_t, int32_t) { return 0; };
    std::string printed = RunConsoleLine("bz_Video");
    EXPECT_NE(printed.find("VIDEO HARDWARE:\n\tunknown\nDRIVER:\n\tunknown\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Window format:unknown\n"), std::string::npos) << printed;

    bzgRenderTable.PDSetDisplayMode = ownSetUp;
    DX8_ShutdownDisplay();
    printed = RunConsoleLine("bz_Video");
    EXPECT_NE(printed.find("VIDEO HARDWARE:\n\tunknown\nDRIVER:\n\tunknown\n"), std::string::npos)
        << printed;
}
} // namespace
