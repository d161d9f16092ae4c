// Lines and debug views of the Direct3D 8 back end: the line state with its colour constant,
// poly-lines of 44-byte point records, the wireframe overlay of a material group, corner marks
// of a box, a circle, and a triangle mesh coloured by class numbers, each drawn through the
// dynamic vertex-buffer pool.
#pragma once

#include <cstdint>

struct bzMaterialEntry;
struct bzViewport;
struct bzForm;
struct bzV3;
struct bzM34;

// The colour of a class number (above 8: entry 8, white).
uint32_t DX8_ClassColour(int32_t classNumber);

// Slot 84: the line state; the colour (0xAARRGGBB) into c13 as four floats / 255.
void DX8_SetupLineDrawing(uint32_t colour);
// Slot 83: n points as a line list of n / 2 segments: 0, or 10 when no vertices can be had.
int32_t DX8_DrawPolyline(const void *points, int32_t n);
// Slot 78: the group's wireframe in the colour of the model's index word (the index -1 of a
// new model: white).
void DX8_DrawMeshSimple(bzMaterialEntry *entry);
// The group's triangles as wireframe: its list buffer, then its strip indices from memory
// turned into a list through a temporary index buffer (none kept: no strip part).
void DrawIndexedOnce(bzMaterialEntry *entry);
// At each corner of the box three lines of 0.3 x its size inwards: 24 segments.
void DrawBoxCornerMarks(const bzV3 &boxMin, const bzV3 &boxMax, uint32_t colour);
// 65 points round the centre in the x-y plane: a strip of 64 segments.
void DrawCircleXY(const bzV3 &centre, float radius);
// A triangle mesh of positions and class numbers, coloured by class, in batches of at most
// 750 vertices; faces are three vertex indices each (indices past the count are skipped).
struct bzDX8ClassVertex
{
    float x, y, z;
    int16_t classNumber;
};
void DrawClassMesh(const bzDX8ClassVertex *vertices, int32_t vertexCount, const uint16_t *faces,
                   int32_t faceCount);
// Slot 76: the legend of the class colours beside the viewport's left edge: a white box round
// eight swatches, classes 1 to 8 from the top, queued on the 2-D layer.
void DX8_DrawMaterialLabel(bzViewport *viewport);
// Slot 88: the hull edges of every shape of the form under the world matrix set, each shape
// in its colour (red, green, blue, yellow, cyan, magenta in chain order, then again), its odd
// edges at half intensity. Shapes without a hull draw nothing.
void DX8_DebugDrawForm(const bzForm *form);
// Slot 95: the same edges in the line colour (DX8_SetupLineDrawing).
void DX8_DebugDrawFormWire(const bzForm *form);
// Slot 89: the same edges under the object-to-camera matrix given (the projection of the
// viewport being drawn), the world matrix set before put back afterwards.
void DX8_DebugDrawFormAt(const bzForm *form, const bzM34 *matrix);
// Slot 90: a form whose first shape is an aligned cuboid: the twelve edges of its bounds in
// yellow.
void DX8_DebugDrawFormMark(const bzForm *form);
