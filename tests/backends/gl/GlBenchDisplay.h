// The one display of the OpenGL benchmarks: the OpenGL renderer installed and a 640x480 32-bit
// window opened on the first call, kept for the rest of the program, so that no benchmark's
// GL objects go with a display another benchmark opens.
#pragma once

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlRenderer.h"
#include "device/RenderTable.h"
#include "pc/PcWindow.h"

#include <cstdlib>

constexpr int kBenchWidth = 640;
constexpr int kBenchHeight = 480;

// True when the display is open.
inline bool OpenBenchDisplay()
{
    static const bool open = []
    {
        setenv("SDL_VIDEODRIVER", "x11", 1);
        PDInstallGLRenderer(&bzgRenderTable);
        PDSetKeepActive(1);
        PDSetMessageWaitLimit(20);
        return OGL_SetDisplayMode(0, kBenchWidth, kBenchHeight, kBenchWidth, kBenchHeight, 0.0f,
                                  BZ_DISPLAY_32BIT, 0) == 0;
    }();
    return open;
}
