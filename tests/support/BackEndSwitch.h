// Switching the renderer table between the two back ends inside one program: the back end
// installed with its display opened at a size, and the display shut down again with everything
// the back end opened beside it (its window, and OpenGL's input), so that the other back end can
// be installed next. The Direct3D 8 display starts no input or sound services here.
#pragma once

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlWindowSystem.h"
#include "device/RenderTable.h"
#include "input/Pad.h"
#include "pc/PcWindow.h"
#include "render/Font.h"

#include <chrono>
#include <cstdint>
#include <thread>

inline void BackEndNoServices() {}

// Installs the back end alone in bzgRenderTable.
inline void InstallBackEnd(bool direct3D)
{
    bzgRenderTable = {};
    if (direct3D)
    {
        PDInstallD3DRenderer(&bzgRenderTable);
        DX8_DefaultDisplayHooks();
        bzgDX8DisplayHooks.startServices = BackEndNoServices;
    }
    else
    {
        PDInstallGLRenderer(&bzgRenderTable);
        bz_OGL_ResetWindowSystem();
    }
}

// Installs the back end and sets its display mode (32-bit and windowed unless the flags say
// otherwise), trying for a second while the window system is busy; the display mode's code.
inline int32_t OpenBackEnd(bool direct3D, int32_t width, int32_t height,
                           uint32_t flags = BZ_DISPLAY_32BIT)
{
    InstallBackEnd(direct3D);
    const PDRenderFunctionTable &t = bzgRenderTable;
    int32_t code = t.PDSetDisplayMode(0, width, height, width, height, 0.0f, flags, 0);
    for (int tries = 1; code != 0 && tries < 10; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        code = t.PDSetDisplayMode(0, width, height, width, height, 0.0f, flags, 0);
    }
    return code;
}

// Shuts the installed back end's display down, with the window and the input it opened; the
// built-in font, whose texture this back end made, goes first.
inline void CloseBackEnd(bool direct3D)
{
    bz_Font_ReleaseDefault();
    if (bzgRenderTable.PDShutdownDisplay)
        bzgRenderTable.PDShutdownDisplay();
    if (!direct3D)
    {
        bz_Input_ShutdownAll();
        bz_Input_SetDisplay(0, 0, 0);
    }
    if (PDWindowExists())
        PDDestroyWindow();
}
