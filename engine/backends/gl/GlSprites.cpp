/*
 * Draws a particle emitter's live particles as camera-facing textured quads, each coloured by a
 * ramp on its age. OGL_DrawSprites sets the world matrix first and SpriteState sets the sprite
 * render state. It then reads the billboard axes back from the model-view matrix, so that order
 * matters. Each layer then gets its blend kind and one quad per particle whose age is at most 1,
 * coloured by OGL_ParticleColour and sized between the system's start and end sizes. The emitter
 * and each layer's quad count are added to the particle statistics.
 */
#include "backends/gl/GlSprites.h"

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlDraw2D.h"
#include "backends/gl/GlExtensions.h"
#include "backends/gl/GlStageState.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"

#include <GL/gl.h>

#include <algorithm>

namespace
{
// f is the ramp in 16.16 fixed point, where 65536 is the whole change. For example, base 200,
// change -100 and f 32768 give -50, and the cast keeps the low 8 bits, so the result is 150.
uint8_t Channel(uint32_t base, int16_t change, int32_t f)
{
    return static_cast<uint8_t>(base + static_cast<uint32_t>((int32_t{change} * f) >> 16));
}

// Sets up state shared by every quad of an emitter. With no image, texturing is switched off and
// the quads show vertex colour alone.
void SpriteState(const bz_IMGMAP *image)
{
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    OGL_SetStageState(BZ_OGL_STAGE_LIGHTING, 0);
    // Puts the colour scale back to 1 so a scale left by an earlier pass does not brighten the
    // sprites.
    if (bzgOGLCaps & BZ_OGL_CAP_COMBINE)
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    // The depth test stays on so solid geometry hides sprites, but sprites write no depth, so
    // overlapping sprites do not cut each other out.
    glDepthMask(GL_FALSE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    if (!image)
    {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    OGL_BindTexture(image->textureName);
    // Unit 0 gets no generated coordinates and an identity texture matrix, so the quad's own 0 to
    // 1 coordinates are used as given.
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0, 0);
    OGL_SetStageState(BZ_OGL_STAGE_MATRIX0, 0);
    if (bzgOGLCaps & BZ_OGL_CAP_COMBINE_STAGES)
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        // An alpha-only image has no colour of its own, so its RGB is replaced by the vertex
        // colour, while other images modulate the texture by it.
        const bool alphaOnly = image->format == BZ_IMAGE_ALPHA;
        glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, alphaOnly ? GL_REPLACE : GL_MODULATE);
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, alphaOnly ? GL_PRIMARY_COLOR : GL_TEXTURE);
    }
}
} // namespace

// Builds a ramp r from the age, then moves each channel of the start colour by r times its change.
uint32_t OGL_ParticleColour(const bzParticle &p, uint32_t flags)
{
    const float age = p.age;
    float r = 0.0f;
    if (flags & BZ_OGL_SPRITE_LINEAR)
        r = age;
    else
    {
        // Without the linear flag the colour holds until age 0.75, then ramps to the full change
        // at age 1; for example, age 0.875 gives r = 0.5.
        r = std::max(0.0f, (age - 0.75f) * 4.0f);
        // With fade-in, a young particle starts at the full change and returns to its start colour
        // by age 0.25; for example, age 0.1 gives r = 0.6.
        if ((flags & BZ_OGL_SPRITE_FADE_IN) && age < 0.25f)
            r = 1.0f - std::min(1.0f, age * 4.0f);
    }
    const auto f = static_cast<int32_t>(r * 65536.0f);
    const uint32_t c = p.startColour;
    // The start colour is 0xAARRGGBB; deltaRG holds the red and green changes, and deltaBA holds
    // the blue and alpha changes.
    const uint8_t red = Channel((c >> 16) & 0xFF, p.deltaRG[0], f);
    const uint8_t green = Channel((c >> 8) & 0xFF, p.deltaRG[1], f);
    const uint8_t blue = Channel(c & 0xFF, p.deltaBA[0], f);
    const uint8_t alpha = Channel(c >> 24, p.deltaBA[1], f);
    return uint32_t{alpha} << 24 | uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
}

void OGL_DrawSprites(bzLump *lump, bzViewport *viewport)
{
    // Lumps that are not particle emitters, or that have no system, are skipped without touching
    // GL state or the statistics.
    if (!lump || lump->type != BZ_LUMP_TYPE_PARTICLE_EMITTER || !lump->object)
        return;
    auto *system = static_cast<bzParticleSystem *>(lump->object);
    bz_ParticleSystem_AddDrawn(0, 1);
    // The item's matrix: the particles live in the world frame, so the item is drawn under the
    // viewport's view matrix. Without a viewport the model-view already loaded stays.
    if (viewport)
        OGL_SetWorldMatrix(&viewport->viewMatrix, viewport);
    SpriteState(system->texture);
    // The camera's right and up axes in the particles' frame, from the model-view rotation.
    float v[16];
    // The model-view array is column-major, so these are its first two rows, the camera's x and y
    // axes in the particles' frame when the rotation has no scale.
    glGetFloatv(GL_MODELVIEW_MATRIX, v);
    const float right[3] = {v[0], v[4], v[8]};
    const float up[3] = {v[1], v[5], v[9]};
    for (const bzParticleLayer &layer : system->layers)
    {
        // An empty layer skips the blend change and an empty glBegin/glEnd pair.
        if (!layer.head)
            continue;
        OGL_SetBlendKind(static_cast<int32_t>(layer.mode));
        int32_t drawn = 0;
        glBegin(GL_QUADS);
        for (const bzParticle *p = layer.head; p; p = p->next)
        {
            // Particles older than 1 stay in the list but get no quad and are not counted.
            if (p->age > 1.0f)
                continue;
            ++drawn;
            const uint32_t c = OGL_ParticleColour(*p, system->flags);
            glColor4ub(static_cast<GLubyte>(c >> 16), static_cast<GLubyte>(c >> 8),
                       static_cast<GLubyte>(c), static_cast<GLubyte>(c >> 24));
            // The size is interpolated linearly by age; for example, start 2, end 6 and age 0.5
            // give a side of 4 and half of 2.
            const float half =
                (system->startSize + (system->endSize - system->startSize) * p->age) * 0.5f;
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k)
            {
                const float a = corners[k][0] * half;
                const float b = corners[k][1] * half;
                glTexCoord2f(uv[k][0], uv[k][1]);
                // Each corner is offset from the particle's centre along the camera's axes, so the
                // square always faces the viewer.
                glVertex3f(p->position.x + a * right[0] + b * up[0],
                           p->position.y + a * right[1] + b * up[1],
                           p->position.z + a * right[2] + b * up[2]);
            }
        }
        glEnd();
        bz_ParticleSystem_AddDrawn(drawn, 0);
    }
}
