// The Direct3D 8 back end's 2-D layer: everything drawn in screen space during a frame (HUD,
// panels, text, boxes, images) is queued as 2-D primitive records, each with the 2-D target
// viewport of the moment and one reference on its image, and drawn once, in order, after the
// 3-D scene by DX8_Flush2D, with vertices from the dynamic vertex-buffer pool. Text runs are
// laid out into the layer's own dynamic vertex buffer.
//
// There is no drawer of one mip level of an image straight to the screen: that debug view has no
// caller in the engine or the game, so it is not kept.
#pragma once

#include <cstdint>

struct bz_IMGMAP;
struct bzTextRun;
struct bzViewport;

// Record types.
enum : uint32_t
{
    BZ_DX8_2D_QUAD = 0,
    BZ_DX8_2D_LINE = 1,
    BZ_DX8_2D_BOX = 2,
    BZ_DX8_2D_TEXT = 3,
};

// One queued primitive. Lines and boxes keep x0, x1, y0, y1 in x[] and their two colours in
// colour[0] and colour[1], not in the first places of y[]: every field keeps its own type, so a
// colour's bits never pass through a float (no punning, and no NaN pattern can reach a colour).
// Text keeps its first vertex and triangle count in first and count.
struct TwoDPrimRecord
{
    TwoDPrimRecord *next;
    uint32_t type;
    bz_IMGMAP *image; // one reference held while queued
    int32_t blend;    // blend kind 0-5
    uint32_t blended; // 1 when any colour has alpha below 255 (lines and boxes: always)
    bzViewport *viewport;
    float x[4]; // corners: top-left, top-right, bottom-right, bottom-left
    float y[4];
    float u[4];
    float v[4];
    uint32_t colour[4]; // 0xAARRGGBB
    uint32_t first;
    uint32_t count;
};

// The text buffer: 1,048,572 bytes of 28-byte vertices.
constexpr uint32_t BZ_DX8_TEXT_BUFFER_BYTES = 0xFFFFC;
constexpr uint32_t BZ_DX8_TEXT_VERTEX_BYTES = 28;
constexpr uint32_t BZ_DX8_TEXT_CAPACITY = BZ_DX8_TEXT_BUFFER_BYTES / BZ_DX8_TEXT_VERTEX_BYTES;

// The 2-D coordinate scale of the two axes: the renderer front end's (device/RenderTable.h).
extern float &bzgDX82DScaleX;
extern float &bzgDX82DScaleY;

// Slots. The queueing slots give 0, or 14 when no record can be had.
int32_t DX8_Draw2DBox(float x, float y, float w, float h, uint32_t colour1, uint32_t colour2,
                      int32_t blend);
int32_t DX8_Draw2DLine(float x0, float y0, float x1, float y1, uint32_t colour, int32_t blend);
// uv: the part of the image drawn, u0, v0, u1, v1, or null for the whole image.
int32_t DX8_Draw2DRectColours(float x, float y, float w, float h, const uint32_t *colours,
                              int32_t blend, bz_IMGMAP *image, const float *uv);
int32_t DX8_Draw2DRect(float x, float y, float w, float h, uint32_t colour, int32_t blend,
                       bz_IMGMAP *image, const float *uv);
// A textured quad over (x, y, w, h) turned by angle degrees about its centre, corners at -0.5
// (uv: u0, v0, u1, v1, or null for the whole image). The width, once scaled by the 2-D scale,
// is truncated to whole pixels.
int32_t DX8_Draw2DImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                        uint32_t flags, bz_IMGMAP *image, float angle, float scale);
// The same quad drawn white at `alpha` (0 to 1) at all four corners.
int32_t DX8_Draw2DImageRotated(float x, float y, float w, float h, int32_t blend, const float *uv,
                               uint32_t flags, bz_IMGMAP *image, float angle, float alpha);
void DX8_Add2DVertexList(bzTextRun *run);
void DX8_Flush2D();
void DX8_Create2DBuffers();
void DX8_Release2DBuffers();

// Every present: the next text run starts at vertex 0 with a discard lock.
void DX8_Mark2DFrameStart();
// Drops every queued record (their image references too).
void DX8_Clear2DQueue();
// The queue's first record (null when empty), and the text buffer's write position.
const TwoDPrimRecord *DX8_2DQueueHead();
uint32_t DX8_2DTextWritePosition();
