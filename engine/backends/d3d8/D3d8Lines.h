// Lines and debug views of the Direct3D 8 back end: the line state with its colour constant,
// poly-lines of 44-byte point records, the wireframe overlay of a material group, corner marks
// of a box, a circle, a triangle mesh coloured by class numbers, the views of a lump's model
// (axes, boxes, normals) and one textured screen rectangle, each drawn through the dynamic
// vertex-buffer pool.
#pragma once

#include <cstdint>

struct bzMaterialEntry;
struct bzViewport;
struct bzLump;
struct bz_IMGMAP;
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
// Slot 93: the group's triangles as wireframe: its list buffer, then its strip indices from memory
// turned into a list through a temporary index buffer (none kept: no strip part).
void DX8_DrawIndexedOnce(bzMaterialEntry *entry);
// At each corner of the box three lines of 0.3 x its size inwards: 24 segments.
void DrawBoxCornerMarks(const bzV3 &boxMin, const bzV3 &boxMax, uint32_t colour);
// 65 points round the centre in the x-y plane: a strip of 64 segments.
void DrawCircleXY(const bzV3 &centre, float radius);
// The model's bounding radius as a circle about its reference point in the x-y plane
// (DrawCircleXY), in the line colour set; nothing for a lump without a model with a part.
void DrawModelRadii(const bzLump *lump);
// The model's vertices as red points (0xFFFF0000), batches of at most 1000.
void DrawModelPoints(const bzLump *lump);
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
// The object of a lump drawn by slot 77: a collision mesh of vertices with their class numbers
// and faces of three vertex indices each.
struct bzDX8ClassMesh
{
    int32_t vertexCount;
    const bzDX8ClassVertex *vertices;
    int32_t faceCount;
    const uint16_t *faces;
};
// Slot 77: the lump's collision mesh (its object, a bzDX8ClassMesh) coloured by class, under the
// matrix seen from the camera lump (without a camera the matrix is the object-to-camera one).
void DX8_SetupMaterialPass(const bzLump *lump, const bzM34 *matrix, const bzLump *camera);

// The debug views of a lump's model (slots 88-90, 95, 96), drawn under the world matrix set;
// a lump without a model with a part draws nothing.
// Slot 88: the model's box as three axis lines through the origin, each from twice the box's
// maximum to twice its minimum on its axis, in blue, and the same three lines through the
// model's reference point in red.
void DX8_DebugDrawForm(const bzLump *lump);
// Slot 89: corner marks (white) of the model's box carried by the lump's matrix and then the
// matrix given.
void DX8_DebugDrawFormAt(const bzLump *lump, const bzM34 *matrix);
// Slot 90: corner marks (white) of the model's box when the lump's debug word has 0x2, and of
// the box of each material group not hidden from the debug views (its flag bit 0 clear) when it
// has 0x80.
void DX8_DebugDrawFormMark(const bzLump *lump);
// Slot 95: the vertex normals, each a line from the vertex one tenth of the model's bounding
// radius along its normal, in the line colour set (DX8_SetupLineDrawing), batches of at most
// 1000 lines.
void DX8_DebugDrawFormWire(const bzLump *lump);
// Slot 96: the face normals in magenta, from each face's centroid one tenth of the bounding
// radius along its normal, batches of at most 1000 lines.
void DX8_DebugDrawFormSolid(const bzLump *lump);

// Slot 82: the image's sub-rectangle (uv: u0, v0, u1, v1, or null for the whole image) at once
// on the screen rectangle of whole pixels, blended by its alpha, filtered linearly; nothing
// without an image with a texture.
void DX8_DrawScreenImage(bz_IMGMAP *image, float x, float y, float w, float h, const float *uv);
