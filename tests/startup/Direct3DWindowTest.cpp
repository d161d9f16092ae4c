// The Direct3D 8 back end's window as the engine's start and its display set-up make it: the
// application's name comes from the start-up record's window title (at most 32 characters), or
// is "My Application" when the record names none, and the window carries it as its caption.
#include "backends/d3d8/D3d8Display.h"
#include "core/Error.h"
#include "device/RenderTable.h"
#include "dynamics/Dynamics.h"
#include "pc/PcWindow.h"
#include "startup/Engine.h"
#include "support/BackEndSwitch.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
void TheWindowCarriesTheApplicationsName(const char *title, const char *caption)
{
    // The test program's start left the dynamics standing on the memory this start takes back.
    ASSERT_EQ(bz_Dynamics_Shutdown(), 0);
    InstallBackEnd(true);
    std::snprintf(bzgWindowTitle, sizeof bzgWindowTitle, "%s", "left by an earlier window");
    bzInitRecord record = {};
    record.windowTitle = title;
    ASSERT_EQ(bz_InitEngine(&record), 0);
    bzgNoFatalExit = 1;
    EXPECT_STREQ(bzgDX8Display.appName, caption);
    int32_t code = bzgRenderTable.PDSetDisplayMode(0, 320, 240, 320, 240, 0.0f, 0, 0);
    for (int tries = 1; code != 0 && tries < 10; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        code = bzgRenderTable.PDSetDisplayMode(0, 320, 240, 320, 240, 0.0f, 0, 0);
    }
    ASSERT_EQ(code, 0);
    auto *window = static_cast<SDL_Window *>(bzgWindow);
    EXPECT_STREQ(window ? SDL_GetWindowTitle(window) : "(no window)", caption);
    CloseBackEnd(true);
}

TEST(Direct3DWindowDeathTest, TheWindowCarriesTheApplicationsNameFromTheStartRecord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char *title;   // the start-up record's window title
        const char *caption; // the application's name, the window's caption
    };
    const Case cases[] = {
        {"Tolvane", "Tolvane"},
        {"", "My Application"},
        {nullptr, "My Application"},
        {"An application title of forty-one letters", "An application title of forty-on"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.title ? c.title : "(none)");
        EXPECT_EXIT(RunAndExit([&c] { TheWindowCarriesTheApplicationsName(c.title, c.caption); }),
                    ::testing::ExitedWithCode(0), "");
    }
}
} // namespace
