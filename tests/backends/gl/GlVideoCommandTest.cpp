#include "ConsoleCapture.h"
#include "GlTestSupport.h"
#include "console/Console.h"
#include "render/FrameDriver.h"
#include "render/RenderCommands.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>

namespace
{
class GlVideoCommandTest : public GlTest
{
};

// The renderer table's driver-name slot, standing in for the back end's: counts its calls.
int gDriverNameCalls = 0;
const char *CountedDriverName()
{
    ++gDriverNameCalls;
    return "slot 51";
}

TEST_F(GlVideoCommandTest, VideoPrintsTheAdapterDriverAndWindow)
{
    ASSERT_EQ(OpenDisplay(BZ_DISPLAY_32BIT, 1024, 768), 0);
    // The driver line is the context's OpenGL version, from the display's data; the table's
    // fixed driver name is not asked.
    gDriverNameCalls = 0;
    const auto ownName = bzgRenderTable.PDGetDriverName;
    bzgRenderTable.PDGetDriverName = CountedDriverName;
    ResetConsole();
    bz_Console_SetPrintHook(CaptureConsolePrint);
    bz_Console_ExecLine("debug");
    const std::string printed = RunConsoleLine("bz_Video");
    ResetConsole();
    bzgRenderTable.PDGetDriverName = ownName;
    EXPECT_EQ(gDriverNameCalls, 0);
    const std::string renderer = reinterpret_cast<const char *>(glGetString(GL_RENDERER));
    const std::string version = reinterpret_cast<const char *>(glGetString(GL_VERSION));
    EXPECT_EQ(printed.rfind("============VIDEO============\nVIDEO HARDWARE:\n\t" + renderer, 0), 0u)
        << printed;
    EXPECT_NE(printed.find("DRIVER:\n\tOpenGL " + version + "\n\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Window Size:1024x768x\nWindow format:"), std::string::npos) << printed;
    EXPECT_NE(printed.find("-bit colour, "), std::string::npos) << printed;
}
} // namespace
