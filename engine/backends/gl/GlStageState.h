// The OpenGL back end's shadow copies of per-unit texture state and of the lighting switch,
// so that the material passes, the 2-D layer and the sprites change OpenGL state only when it
// differs from what it was.
#pragma once

#include <cstdint>

// Entries of bzgOGLStageState.
enum : int32_t
{
    BZ_OGL_STAGE_TEXGEN0 = 0,  // entries 0-3: generated coordinates of units 0-3 (0 off,
                               // 1 sphere map)
    BZ_OGL_STAGE_LIGHTING = 4, // 0 off, 1 on
    BZ_OGL_STAGE_MATRIX0 = 5,  // entries 5-8: texture matrix of units 0-3 (0 identity,
                               // 1 identity flipped in v, 2 set by a pass)
    BZ_OGL_STAGE_ENTRIES = 9,
};

// No separate "texture matrix known to be identity" flag is kept: a matrix entry of 0 says just
// that for its unit, and every pass that loads another matrix (camera, projected, scrolling or
// flipped) sets its unit's entry to 1 or 2, so a second flag would only be a copy that could
// disagree with the entries.
extern int32_t bzgOGLStageState[BZ_OGL_STAGE_ENTRIES];
// Per texture unit, where its coordinates come from: 0 none, 1 the first coordinate set,
// 2 the second, 3 the vertex positions.
extern int32_t bzgOGLTexCoordSource[4];

// Applies mode to one entry when it differs from the shadow copy; a change of a unit's
// generated coordinates or texture matrix counts among the frame's texture states.
void OGL_SetStageState(int32_t entry, int32_t mode);
// Binds a texture to the active unit for drawing and counts it among the frame's texture
// changes: no copy of the bound textures is kept, so every bind reaches OpenGL.
void OGL_BindTexture(uint32_t name);
// Forgets the shadow copies: every entry back to 0 as a new context starts.
void OGL_ResetStageState();
