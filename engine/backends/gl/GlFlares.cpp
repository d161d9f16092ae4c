/*
 * Draws lens flares in two calls made in order. OGL_DrawFlares sets up the state, then
 * OGL_SetFlareArrays points OpenGL at an interleaved vertex array and draws its indexed triangles.
 * The model-view matrix set first maps pixels of the first viewport onto the clip range with y
 * running down, so flare vertices are given in pixels. Depth is neither tested nor written, so
 * flares lie over the whole scene.
 */
#include "backends/gl/GlFlares.h"

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlExtensions.h"
#include "backends/gl/GlStageState.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "render/Viewport.h"

#include <GL/gl.h>

void OGL_DrawFlares(bz_IMGMAP *image)
{
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    // Flares are placed in the pixels of the first viewport, the one they are drawn in; with no
    // viewport of a size yet, the screen's.
    const bzViewport *first = bz_Viewport_GetFirst();
    const bool byViewport = first && first->width > 0 && first->height > 0;
    const int32_t width = byViewport ? first->width : bzgOGLDisplay.screenWidth;
    const int32_t height = byViewport ? first->height : bzgOGLDisplay.screenHeight;
    // A zero size would divide by zero below, so 1 is used instead.
    const float w = width > 0 ? static_cast<float>(width) : 1.0f;
    const float h = height > 0 ? static_cast<float>(height) : 1.0f;
    float m[16] = {};
    // Pixel to clip: with a width of 640, x = 0 gives -1 and x = 640 gives 1; with a height of
    // 480, y = 0 gives 1 and y = 480 gives -1.
    m[0] = 2.0f / w;
    m[5] = -2.0f / h;
    m[10] = 1.0f;
    m[12] = -1.0f;
    m[13] = 1.0f;
    m[15] = 1.0f;
    glLoadMatrixf(m);
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    // Screen pixels run down the screen, which turns every shape's winding over; a one-sided
    // model drawn before would otherwise leave culling on and the flare unseen.
    glDisable(GL_CULL_FACE);
    OGL_SetStageState(BZ_OGL_STAGE_LIGHTING, 0);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE_MINUS_SRC_ALPHA, GL_ONE);
    glDisable(GL_ALPHA_TEST);
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0, 0);
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0 + 1, 0);
    if (image)
    {
        glEnable(GL_TEXTURE_2D);
        if (bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE)
        {
            OGL_ActiveTexture(GL_TEXTURE0);
            OGL_ClientActiveTexture(GL_TEXTURE0);
        }
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        OGL_BindTexture(image->textureName);
        // Coordinates past the image's edge are clamped instead of repeating the image.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    }
    else
    {
        glDisable(GL_TEXTURE_2D);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
}

void OGL_SetFlareArrays(int32_t, const bzFlareVertex *vertices, int32_t vertexCount, int32_t stride,
                        const uint16_t *indices, int32_t indexCount)
{
    // A record must span 28 bytes: position at 0, colour bytes at 16, and texture coordinates from
    // 20 to 28. A shorter stride or an empty list draws nothing.
    if (!vertices || !indices || vertexCount <= 0 || indexCount <= 0 || stride < 28)
        return;
    const auto *bytes = reinterpret_cast<const uint8_t *>(vertices);
    glVertexPointer(3, GL_FLOAT, stride, bytes);
    glEnableClientState(GL_VERTEX_ARRAY);
    glColorPointer(4, GL_UNSIGNED_BYTE, stride, bytes + 16);
    glEnableClientState(GL_COLOR_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, bytes + 20);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT, indices);
    glDisableClientState(GL_COLOR_ARRAY);
}
