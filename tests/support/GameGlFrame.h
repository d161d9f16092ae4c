// The game's frame on the OpenGL back end for the game's drawing tests: the render start-up
// of the video mode (1024 x 768 unless the settings say otherwise), tried again while the virtual
// display is still busy, and one frame of the render driver kept as it is shown.
#pragma once

#include "backends/gl/GlTestSupport.h"

#include "game/common/Settings.h"
#include "game/common/TextTable.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/RenderDriver.h"
#include "game/view/ViewPorts.h"

#include <chrono>
#include <thread>
#include <vector>

namespace game_gl_frame
{
constexpr int kScreenW = 1024;
constexpr int kScreenH = 768;

inline std::vector<uint8_t> gShown;
inline void (*gRealShow)();

// Keeps the back buffer of the frame about to be shown, the display's size.
inline void CaptureAndShow()
{
    glFinish();
    gShown = ReadPixels(0, 0, bzgOGLDisplay.screenWidth, bzgOGLDisplay.screenHeight);
    gRealShow();
}

// The render start-up: its code.
inline int32_t StartRender()
{
    int32_t code = Render_Init();
    for (int tries = 1; code != 0 && tries < 10; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ViewPorts_Shutdown();
        Text_FreeFonts(); // a failed start may have loaded them
        code = Render_Init();
    }
    return code;
}

// One frame drawn and kept as it is shown (RGBA rows from the bottom).
inline const std::vector<uint8_t> &DrawFrame(float time, GameContext *context)
{
    gRealShow = bzgRenderTable.PDShowFrame;
    bzgRenderTable.PDShowFrame = CaptureAndShow;
    Render_Frame(0.033f, time, context);
    bzgRenderTable.PDShowFrame = gRealShow;
    return gShown;
}
} // namespace game_gl_frame

// A test on the OpenGL back end that draws the game: the game's settings and flow kept for the
// test's end (its TearDown puts them back), the registry's values cleared and the video mode's
// colour set to 32 bits.
class GameGlTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        savedSettings_ = gGameSettings;
        savedFlow_ = gGameFlow;
        gGameSettings.reg = {};
        gGameSettings.reg.bits = 32;
    }

    GameSettings savedSettings_{};
    GameFlow savedFlow_{};
};
