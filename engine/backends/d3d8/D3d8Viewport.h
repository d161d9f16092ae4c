// The Direct3D 8 back end's per-viewport slots: the ambient colour, the projection, the device
// viewport with rendering into a target image, the viewport clear, fog, the world transform
// and the debug line slots; and the helpers that draw an image at a screen rectangle and copy
// image rectangles.
#pragma once

#include "pc/d3d8/D3d8.h"

#include <cstdint>

struct bzViewport;
struct bzM34;
struct bzLineDraw;
struct bz_IMGMAP;

// Fog as the fog slot takes it: start and end distances and the colour word, whose top byte
// stretches the end (255 keeps it as given).
struct bzDX8Fog
{
    float start;
    float end;
    uint32_t colour; // 0xAARRGGBB
};
// The viewport's fog: from its near to its far clip distance, in its fog colour (the level's
// "FOG" colour; no fog distances are kept anywhere, see the definition).
bzDX8Fog DX8_ViewportFog(const bzViewport *viewport);

// Slots (device/RenderTable.h, render/RenderSlots.h, render/DebugDraw.h).
void DX8_SetAmbientLight(uint32_t colour);
void DX8_SetProjection(bzViewport *viewport);
// 0, or 29 when the device refuses the viewport.
int32_t DX8_SetViewport(bzViewport *viewport);
// 1 for no viewport, else 0.
int32_t DX8_ClearViewport(bzViewport *viewport);
// c16 = (start, E, 1/E, 1) with E = start + (end - start) x 255 / A, A the colour's top byte,
// and the fog render states. A top byte of 0 gives E = infinity and 1/E = 0: no fog at any
// distance.
void DX8_SetFog(const bzDX8Fog *fog);
// The fog slot: the viewport's fog (DX8_ViewportFog).
void DX8_SetFogSlot(bzViewport *viewport);
void DX8_DisableFog(bzViewport *viewport);
void DX8_SetWorldMatrix(const bzM34 *matrix, bzViewport *viewport);
// The same under the projection of the viewport being drawn (the last one whose projection was
// set up or that a world matrix was set for).
void DX8_SetWorldMatrixInView(const bzM34 *matrix);
// The object-to-camera matrix the last DX8_SetWorldMatrix set (the identity before any): the
// camera's axes in the drawn object's frame are its columns.
const bzM34 &DX8_CurrentWorldMatrix();
void *DX8_LockLineVertices(uint32_t format, int32_t n);
void DX8_UnlockLineVertices(uint32_t format);
void DX8_DrawLineStrip(const bzLineDraw *draw);
void DX8_DrawLineList(const bzLineDraw *draw);
void DX8_FreeLineVertices();

// Draws an image at a screen rectangle at once (uv: u0, v0, u1, v1, or null for the whole
// image): 0, 10 when no vertices can be had (no device), 29 without an image. An image without
// a texture is drawn with no texture bound.
int32_t DrawImgMapScreenRect(float x, float y, float w, float h, bz_IMGMAP *image, const float *uv);
// Copies a rectangle of one image into another (null rectangles: the whole image), converting
// formats with no filtering: 0, 23 when an image is missing, 11 when one has no surface, 29 when
// the device refuses the copy (a rectangle outside an image, a surface it cannot write).
int32_t CopyImgMapRect(bz_IMGMAP *source, bz_IMGMAP *dest, const D3DRECT *sourceRect,
                       const D3DRECT *destRect);
// Puts a rectangle of an image on the back buffer through a temporary image map named
// "BlitToScreenTempImgMap" that holds the back buffer: CopyImgMapRect's code, 11 when there is
// no back buffer. A device whose back buffer takes no copies answers 29.
int32_t BlitToScreenTempImgMap(bz_IMGMAP *image, const D3DRECT *sourceRect,
                               const D3DRECT *destRect);
// Puts the colour (0xRRGGBBAA) on every pixel of the rectangle inside a locked image (the part
// outside the image is left out): 0, 23 without an image, or the pixel slot's code.
int32_t FillImgMapRect(bz_IMGMAP *image, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour);
// The kept back buffer and depth surface of a target-image viewport, restored and released.
void DX8_ReleaseViewportTargets();
