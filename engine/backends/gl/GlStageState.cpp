/*
 * Keeps shadow copies of the lighting switch and of the texture-coordinate generation and
 * texture-matrix modes of units 0 to 3, and calls OpenGL only when a requested mode differs from
 * its copy. Per-unit changes make that unit active and then return to unit 0, so callers can keep
 * assuming unit 0 is active. OGL_ResetStageState zeroes the copies for a new context; until it
 * runs, a copy can claim a mode that OpenGL no longer has.
 */
#include "backends/gl/GlStageState.h"

#include "backends/gl/GlExtensions.h"
#include "render/FrameStats.h"

#include <GL/gl.h>

int32_t bzgOGLStageState[BZ_OGL_STAGE_ENTRIES];
int32_t bzgOGLTexCoordSource[4];

void OGL_SetStageState(int32_t entry, int32_t mode)
{
    // Out-of-range entries, and modes equal to the copy, change nothing and are not counted.
    if (entry < 0 || entry >= BZ_OGL_STAGE_ENTRIES || bzgOGLStageState[entry] == mode)
        return;
    bzgOGLStageState[entry] = mode;
    if (entry != BZ_OGL_STAGE_LIGHTING)
        ++bzgRenderStats.texStates;
    if (entry == BZ_OGL_STAGE_LIGHTING)
    {
        if (mode)
            glEnable(GL_LIGHTING);
        else
            glDisable(GL_LIGHTING);
        return;
    }
    // Entries 0 to 3 are the units' generated coordinates, and entries 5 to 8 are their texture
    // matrices, so the unit is the entry minus the group's first entry.
    const bool texgen = entry < BZ_OGL_STAGE_LIGHTING;
    const uint32_t unit = static_cast<uint32_t>(texgen ? entry : entry - BZ_OGL_STAGE_MATRIX0);
    if (unit > 0)
        OGL_ActiveTexture(GL_TEXTURE0 + unit);
    if (texgen)
    {
        if (mode == 0)
        {
            glDisable(GL_TEXTURE_GEN_S);
            glDisable(GL_TEXTURE_GEN_T);
        }
        else
        {
            glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
            glEnable(GL_TEXTURE_GEN_S);
            glEnable(GL_TEXTURE_GEN_T);
        }
    }
    else if (mode == 0 || mode == 1)
    {
        // Mode 2 reaches no GL call here: the entry is only recorded, and the unit's matrix is
        // left as it is.
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        if (mode == 1)
            glScalef(1.0f, -1.0f, 1.0f);
        // Switches back to the model-view stack so later matrix calls do not land on the texture
        // matrix.
        glMatrixMode(GL_MODELVIEW);
    }
    if (unit > 0)
        OGL_ActiveTexture(GL_TEXTURE0);
}

void OGL_BindTexture(uint32_t name)
{
    glBindTexture(GL_TEXTURE_2D, name);
    ++bzgRenderStats.texChangesPerFrame;
}

void OGL_ResetStageState()
{
    for (int32_t &entry : bzgOGLStageState)
        entry = 0;
    for (int32_t &source : bzgOGLTexCoordSource)
        source = 0;
}
