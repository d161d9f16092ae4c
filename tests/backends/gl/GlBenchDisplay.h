// The one display of the OpenGL benchmarks: the OpenGL renderer installed and a 640x480 32-bit
// window opened on the first call, kept for the rest of the program, so that no benchmark's
// GL objects go with a display another benchmark opens.
#pragma once

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlImage.h"
#include "backends/gl/GlRenderer.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "pc/PcWindow.h"

#include <cstdint>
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

// An 8x8 checker texture with its mip levels in the record: red 255 and darkRed by turns,
// green and blue throughout.
inline void MakeCheckerTexture(bz_IMGMAP *image, uint8_t darkRed, uint8_t green, uint8_t blue)
{
    image->width = 8;
    image->height = 8;
    image->format = BZ_IMAGE_8888;
    image->refCount = 1;
    OGL_LockImgMap(image, BZ_LOCK_WRITE);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            OGL_PutImgMapPixel(image, x, y, 255, (x + y) % 2 ? 255 : darkRed, green, blue);
    OGL_UnlockImgMap(image);
    OGL_MakeImgMapATexture(image);
}
