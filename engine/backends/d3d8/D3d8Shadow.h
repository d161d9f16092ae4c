// Stencil shadows of the Direct3D 8 back end, by the depth-fail method: a caster's part drawn
// twice into the stencil buffer only (back faces counting up, front faces counting down), its
// vertices pushed away from the light by the vertex shader along the extrusion length, with the
// side quads of its flagged edges from a shadow index buffer; afterwards one rectangle darkens
// the viewport wherever the count is not zero and clears it there. Beside it the shadow-set
// passes and their overlay (the hard one here, or the screen effects' soft one), which nothing
// in the game draws.
#pragma once

#include <cstdint>

struct bzModel;
struct bzShadowFace;
struct bzLump;
struct bzViewport;

// The shadow edge records, one a face, are one record with the model code's bzShadowFace
// (models/ModelProcessing.h), not a copy: the model module defines and fills it, one a face, and
// the renderer table's slot hands the same array on under that name; bzShadowEdgeRecord is the
// back end's name for it. Read here: each edge's six side-quad indices (seams, low 16 bits) and
// its flag (seamFlags); the neighbour links, welded and corner indices before them are not.
using bzShadowEdgeRecord = bzShadowFace;

// Slot 105: the shadow index buffer of count triangles, filled with the six indices of every
// flagged edge of the part's faces (no further than the buffer holds; the rest left 0).
void DX8_SetShadowVolumeData(bzModel *model, const bzShadowEdgeRecord *faces, int32_t triangles);
// Slot 104: the volume of a STENCIL_SHADOW lump for light n (a null light: light 0) of those
// set this frame; nothing without a light, a caster or an extrusion of at least 0.001.
void DX8_DrawShadowVolume(bzLump *shadowLump, void *light);
// Slot 103: darkens the rectangle at half black where the stencil count is at least 1 and
// zeroes it there, whatever the shadow mode.
void DX8_DrawShadowOverlay(int32_t x, int32_t y, int32_t width, int32_t height);

// The shadow-set passes: each volume's part drawn front faces then back faces into the stencil.
void DrawShadowVolumes(int32_t count, bzModel *const *volumes);
// Darkens the whole stencil-marked screen with the texture factor 0xFF403A20.
void DrawHardShadowOverlay();
// The shadow set's overlay, by the shadow mode of the effect word (bits 3-4): 2 with the screen
// effect the soft overlay, any other non-zero mode the hard one; then the viewport. No caller in
// the game: its shadows go through slots 104 and 103.
void DrawShadowOverlay(bzViewport *viewport);
