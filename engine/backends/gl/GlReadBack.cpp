/*
 * Copies the top-left width by height block of the back buffer into the caller's red, green, blue,
 * alpha bytes, top row first, once the request fits a ready display. It waits for drawing to
 * finish, reads with no row padding, then swaps rows pairwise to turn the picture over.
 */
#include "backends/gl/GlReadBack.h"

#include "backends/gl/GlDisplay.h"
#include "core/Error.h"

#include <GL/gl.h>

#include <cstring>

int32_t OGL_ReadFrame(uint8_t *rgba, int32_t width, int32_t height)
{
    const bzOGLDisplayState &d = bzgOGLDisplay;
    if (!rgba || width <= 0 || height <= 0 || !d.ready || width > d.screenWidth ||
        height > d.screenHeight)
        return BZ_ERROR_INVALID_PARAMETER;
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL's rows start at the bottom: read the top rows of the display, then turn them over.
    glReadPixels(0, d.screenHeight - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    const size_t row = static_cast<size_t>(width) * 4;
    uint8_t swap[4096];
    for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    {
        uint8_t *a = rgba + static_cast<size_t>(top) * row;
        uint8_t *b = rgba + static_cast<size_t>(bottom) * row;
        // Rows wider than the 4096-byte buffer swap in pieces: a 2000-pixel row of 8000 bytes goes
        // as 4096 then 3904.
        for (size_t done = 0; done < row; done += sizeof swap)
        {
            const size_t n = row - done < sizeof swap ? row - done : sizeof swap;
            std::memcpy(swap, a + done, n);
            std::memcpy(a + done, b + done, n);
            std::memcpy(b + done, swap, n);
        }
    }
    return 0;
}
