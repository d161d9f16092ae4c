/*
 * Draws the back end's lines and debug views through the dynamic vertex-buffer pool. Each routine
 * reserves vertices with VBPool_Reserve, writes positions (plus colours or texture coordinates) at
 * the record's stride, and passes the record to VBPool_UnlockDraw with a primitive count, which is
 * zero when the reservation has no vertex memory. DX8_SetupLineDrawing sets the shared state of
 * untextured one-colour lines, with the colour in shader constant c13. The box, axis, point and
 * face-normal views call it themselves, while DrawCircleXY, DX8_DrawPolyline and the vertex-normal
 * view draw in whatever state is already set. The group wireframe instead redraws a group's own
 * index data with wireframe fill and a depth bias.
 */
#include "backends/d3d8/D3d8Lines.h"

#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "device/ImageRecord.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "maths/Types.h"
#include "models/Model.h"
#include "render/RenderCommands.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr uint32_t kPositionFormat = 4;     // x, y, z
constexpr uint32_t kColouredFormat = 0x404; // x, y, z, colour
// Pre-transformed, one colour, one coordinate pair: 28 bytes. (Read by the format word's own
// fields; 0x144 would be plain positions with four bone weights.)
constexpr uint32_t kScreenImageFormat = 0x1401; // x, y, z, 1/w, colour, u, v
// Vertices per class-mesh batch, a multiple of 3, so each reservation holds 250 whole faces.
constexpr int32_t kClassBatch = 750;

// Indexed by class number after DX8_ClassColour clamps it to 0..8.
const uint32_t kClassColours[9] = {0x00000000u, 0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FFFFu,
                                   0xFFFF0000u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFFFFu};

// May be null before a device exists; DX8_DrawIndexedOnce checks for that.
IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

// Copied byte-wise because the vertex record is raw bytes at an arbitrary stride, with no float
// alignment assumed.
void PutPosition(uint8_t *out, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    std::memcpy(out, v, sizeof v);
}
} // namespace

uint32_t DX8_ClassColour(int32_t classNumber)
{
    // Negative classes share entry 0; above 8 clamps to 8, so class 12 gets entry 8.
    if (classNumber < 0)
        return kClassColours[0];
    return kClassColours[classNumber > 8 ? 8 : classNumber];
}

void DX8_SetupLineDrawing(uint32_t colour)
{
    SetCachedClipping(1);
    SetKeyLighting(0, 0);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    // The word is split into red, green, blue and alpha bytes, each scaled to 0..1. For example,
    // 0xFF0000FF gives (0, 0, 1, 1).
    SetCachedShaderConstantF(13, float((colour >> 16) & 255) / 255.0f,
                             float((colour >> 8) & 255) / 255.0f, float(colour & 255) / 255.0f,
                             float(colour >> 24) / 255.0f);
    SetCachedTexture(0, nullptr);
    // Stage 0 passes the diffuse colour and alpha through with no texture; DisableStagesFrom(1)
    // and clearing the key's stage-0 byte drop any coordinate source or transform left by a
    // material.
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    bzgDX8State.key.stage[0] = 0;
    SetKeyColourUse(0);
    SetKeyPointSize(0);
}

int32_t DX8_DrawPolyline(const void *points, int32_t n)
{
    // Fewer than two points make no segment.
    if (!points || n < 2)
        return 0;
    uint32_t first = 0;
    VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, uint32_t(n), &first);
    if (!r)
        return 10;
    // Only the first 12 bytes (x, y, z) of each BZ_LINE_VERTEX_SIZE-byte point record are copied.
    if (r->vertices)
    {
        const auto *in = static_cast<const uint8_t *>(points);
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(r->vertices + uint32_t(i) * r->stride,
                        in + uint32_t(i) * BZ_LINE_VERTEX_SIZE, 12);
    }
    // Points are paired as a line list, so an odd count leaves the last point unused (5 points
    // give 2 segments). The record is still handed back with zero primitives when it has no vertex
    // memory.
    VBPool_UnlockDraw(r, D3DPT_LINELIST, first, r->vertices ? uint32_t(n / 2) : 0u);
    return 0;
}

void DX8_DrawMeshSimple(bzMaterialEntry *entry)
{
    if (!entry || !entry->part)
        return;
    SetCachedTexture(0, nullptr);
    SetKeyLighting(0, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    // Clears key flag byte 1 bits 0 and 1, which SetKeyPointSize and SetupBoneConstants use for
    // point size and skinning, so the overlay uses a plain unskinned shader.
    bzgDX8State.key.flags[1] &= uint8_t(~0x03u);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    SetKeyColourUse(0);
    // The model's index word read as a colour: blue, green, red, alpha from the low byte up.
    const bzModel *model = entry->part->model;
    // Without a model, all bits set, which gives opaque white.
    const uint32_t word = model ? uint32_t(model->index) : 0xFFFFFFFFu;
    SetCachedShaderConstantF(13, float((word >> 16) & 255) / 255.0f,
                             float((word >> 8) & 255) / 255.0f, float(word & 255) / 255.0f,
                             float(word >> 24) / 255.0f);
    DX8_DrawIndexedOnce(entry);
}

void DX8_DrawIndexedOnce(bzMaterialEntry *entry)
{
    IDirect3DDevice8 *d = Device();
    if (!entry || !entry->part || !entry->part->deviceBuffers[0] || !d)
        return;
    // Wireframe fill with a z-bias of 2 keeps the lines in front of the solid surface drawn at the
    // same depth.
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    SetCachedRenderState(D3DRS_ZBIAS, 2);
    const int32_t keepStrips = bzgRenderDebug.noTriStrip;
    // Forcing noTriStrip makes DX8_DrawMeshIndexed draw only the list buffer; the strip part
    // follows below as a list. The saved flag is restored so later solid draws still use strips.
    bzgRenderDebug.noTriStrip = 1;
    DX8_DrawMeshIndexed(entry, 0);
    bzgRenderDebug.noTriStrip = keepStrips;
    const uint16_t *strip = entry->stripIndices;
    const uint32_t count = entry->stripIndexCount;
    if (strip && count >= 3)
    {
        const uint32_t triangles = count - 2;
        IDirect3DIndexBuffer8 *ib = nullptr;
        // 16-bit indices, three per strip triangle, plus 15 spare, all in bytes.
        if (d->methods->CreateIndexBuffer(d, (triangles * 3 + 15) * 2, D3DUSAGE_WRITEONLY,
                                          D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib) == 0)
        {
            uint8_t *bytes = nullptr;
            uint32_t written = 0;
            if (ib->methods->Lock(ib, 0, 0, &bytes, D3DLOCK_NOSYSLOCK) == 0 && bytes)
            {
                auto *out = reinterpret_cast<uint16_t *>(bytes);
                for (uint32_t t = 0; t < triangles; ++t)
                {
                    uint16_t a = strip[t], b = strip[t + 1], c = strip[t + 2];
                    // Triangles with a repeated index are the degenerate joins between strips and
                    // are dropped.
                    if (a == b || b == c || a == c)
                        continue;
                    // Every odd strip triangle has reversed winding, so b and c are swapped to
                    // match the even ones. For example, strip 0,1,2,3 becomes (0,1,2) and (1,3,2).
                    if (t & 1u)
                    {
                        const uint16_t swap = b;
                        b = c;
                        c = swap;
                    }
                    out[written++] = a;
                    out[written++] = b;
                    out[written++] = c;
                }
                ib->methods->Unlock(ib);
            }
            if (written > 0)
            {
                // These triangles are not added to the frame statistics; the buffer is released
                // right after the draw, so nothing stays allocated between calls.
                d->methods->SetIndices(d, ib, entry->baseVertex);
                d->methods->DrawIndexedPrimitive(d, D3DPT_TRIANGLELIST, 0, entry->verticesUsed, 0,
                                                 written / 3);
            }
            reinterpret_cast<PDComObject *>(ib)->methods->release(
                reinterpret_cast<PDComObject *>(ib));
        }
    }
    // Restores solid fill and no bias, so later draws are not left in wireframe.
    SetCachedRenderState(D3DRS_ZBIAS, 0);
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

void DrawBoxCornerMarks(const bzV3 &boxMin, const bzV3 &boxMax, uint32_t colour)
{
    DX8_SetupLineDrawing(colour);
    uint32_t first = 0;
    // 8 corners × 3 axes × 2 ends = 48 vertices, giving 24 segments.
    VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, 48, &first);
    if (!r)
        return;
    if (r->vertices)
    {
        const float size[3] = {(boxMax.x - boxMin.x) * 0.3f, (boxMax.y - boxMin.y) * 0.3f,
                               (boxMax.z - boxMin.z) * 0.3f};
        uint32_t v = 0;
        for (int corner = 0; corner < 8; ++corner)
        {
            // Corner bits 0, 1 and 2 pick the maximum on x, y and z. Corner 5 is (max x, min y,
            // max z), and its inward sign is (-1, +1, -1), so each tick points into the box.
            const float c[3] = {(corner & 1) ? boxMax.x : boxMin.x,
                                (corner & 2) ? boxMax.y : boxMin.y,
                                (corner & 4) ? boxMax.z : boxMin.z};
            const float inward[3] = {(corner & 1) ? -1.0f : 1.0f, (corner & 2) ? -1.0f : 1.0f,
                                     (corner & 4) ? -1.0f : 1.0f};
            for (int axis = 0; axis < 3; ++axis)
            {
                float end[3] = {c[0], c[1], c[2]};
                // A box 10 units wide on an axis gets ticks 3 units long on that axis.
                end[axis] += inward[axis] * size[axis];
                PutPosition(r->vertices + v++ * r->stride, c[0], c[1], c[2]);
                PutPosition(r->vertices + v++ * r->stride, end[0], end[1], end[2]);
            }
        }
    }
    VBPool_UnlockDraw(r, D3DPT_LINELIST, first, r->vertices ? 24u : 0u);
}

void DrawCircleXY(const bzV3 &centre, float radius)
{
    uint32_t first = 0;
    // No line state is set here; the circle uses the current colour and state.
    VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, 65, &first);
    if (!r)
        return;
    if (r->vertices)
        for (uint32_t i = 0; i <= 64; ++i)
        {
            // 64 steps of 5.625 degrees cover 360, so point 64 repeats point 0 and closes the
            // strip. Sine goes to x, so i = 16 (90 degrees) lands at (centre.x + radius,
            // centre.y).
            const float a = float(i) * 5.625f * 3.14159265f / 180.0f;
            PutPosition(r->vertices + i * r->stride, centre.x + std::sin(a) * radius,
                        centre.y + std::cos(a) * radius, centre.z);
        }
    VBPool_UnlockDraw(r, D3DPT_LINESTRIP, first, r->vertices ? 64u : 0u);
}

void DrawClassMesh(const bzDX8ClassVertex *vertices, int32_t vertexCount, const uint16_t *faces,
                   int32_t faceCount)
{
    if (!vertices || !faces || vertexCount <= 0 || faceCount <= 0)
        return;
    // Depth test and depth write are on, so the solid class mesh hides what lies behind it.
    SetCachedDepthStates(1, 1, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetKeyLighting(0, 0);
    SetKeyColourUse(1);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    bzgDX8State.key.stage[0] = 0;
    int32_t f = 0;
    while (f < faceCount)
    {
        // Faces are taken 250 at a time: 600 faces go in batches of 250, 250 and 100.
        const int32_t n = faceCount - f < kClassBatch / 3 ? faceCount - f : kClassBatch / 3;
        uint32_t first = 0;
        VertexBufferRecord *r = VBPool_Reserve(kColouredFormat, uint32_t(n * 3), &first);
        // A failed reservation ends the draw, dropping the remaining batches too.
        if (!r)
            return;
        uint32_t written = 0;
        if (r->vertices)
            for (int32_t i = 0; i < n; ++i)
            {
                const uint16_t *face = faces + 3 * (f + i);
                // A face with an index past the vertex count is skipped, so written can fall short
                // of n × 3, and only written / 3 triangles are drawn.
                if (face[0] >= vertexCount || face[1] >= vertexCount || face[2] >= vertexCount)
                    continue;
                for (int k = 0; k < 3; ++k)
                {
                    const bzDX8ClassVertex &v = vertices[face[k]];
                    uint8_t *out = r->vertices + written++ * r->stride;
                    PutPosition(out, v.x, v.y, v.z);
                    const uint32_t colour = DX8_ClassColour(v.classNumber);
                    // The colour goes right after the 12 position bytes, as kColouredFormat lays
                    // them out.
                    std::memcpy(out + 12, &colour, 4);
                }
            }
        VBPool_UnlockDraw(r, D3DPT_TRIANGLELIST, first, written / 3);
        f += n;
    }
}

void DX8_DrawMaterialLabel(bzViewport *viewport)
{
    if (!viewport)
        return;
    constexpr float kSwatch = 12.0f, kGap = 4.0f;
    // The legend starts 8 pixels in from the viewport's top-left corner.
    const float x = float(viewport->x) + 8.0f, y = float(viewport->y) + 8.0f;
    // The white box pads the swatch column by 4 on each side: 20 wide and 8 × 16 + 4 = 132 tall.
    DX8_Draw2DBox(x - kGap, y - kGap, kSwatch + 2 * kGap, 8 * (kSwatch + kGap) + kGap, 0xFFFFFFFFu,
                  0xFFFFFFFFu, 0);
    for (int32_t c = 1; c <= 8; ++c)
        DX8_Draw2DRect(x, y + float(c - 1) * (kSwatch + kGap), kSwatch, kSwatch, DX8_ClassColour(c),
                       0, nullptr, nullptr);
}

namespace
{
constexpr uint32_t kAxisColour = 0xFF0000FFu;      // axes through the origin
constexpr uint32_t kReferenceColour = 0xFFFF0000u; // axes through the reference point
constexpr uint32_t kMarkColour = 0xFFFFFFFFu;      // box corner marks
constexpr uint32_t kFaceNormalColour = 0xFFFF00FFu;
constexpr uint32_t kPointColour = 0xFFFF0000u; // model points
// Segments (or points) per batch; each segment takes two vertices.
constexpr int32_t kNormalBatch = 1000;
// Bits of the lump's debugDraw word tested by DX8_DebugDrawFormMark.
constexpr uint16_t kDebugModelBox = 0x2;
constexpr uint16_t kDebugGroupBoxes = 0x80;

// The model of a lump with a part, or null.
const bzModel *ModelWithPart(const bzLump *lump)
{
    const bzModel *model = lump ? bz_Lump_GetModel(lump) : nullptr;
    // A model without a part has no vertices or groups, so every debug view treats it like no
    // model.
    return model && model->part ? model : nullptr;
}

// Three lines through the point along the axes, each from twice the box's maximum to twice its
// minimum on its axis, in the colour.
void AxisLines(const bzV3 &at, const bzV3 &boxMin, const bzV3 &boxMax, uint32_t colour)
{
    DX8_SetupLineDrawing(colour);
    uint32_t first = 0;
    VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, 6, &first);
    if (!r)
        return;
    if (r->vertices)
    {
        // For a box from (-1, -2, -3) to (1, 2, 3), the x line through the origin runs from (2, 0,
        // 0) to (-2, 0, 0).
        const float hi[3] = {2.0f * boxMax.x, 2.0f * boxMax.y, 2.0f * boxMax.z};
        const float lo[3] = {2.0f * boxMin.x, 2.0f * boxMin.y, 2.0f * boxMin.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            float a[3] = {at.x, at.y, at.z}, b[3] = {at.x, at.y, at.z};
            a[axis] += hi[axis];
            b[axis] += lo[axis];
            PutPosition(r->vertices + uint32_t(2 * axis) * r->stride, a[0], a[1], a[2]);
            PutPosition(r->vertices + uint32_t(2 * axis + 1) * r->stride, b[0], b[1], b[2]);
        }
    }
    VBPool_UnlockDraw(r, D3DPT_LINELIST, first, r->vertices ? 3u : 0u);
}

// One line list of count segments, from each point p(i) to p(i) + d(i), in batches of at most
// kNormalBatch segments; segment(i, from, to) gives the two ends.
template <typename Segment> void NormalLines(int32_t count, Segment segment)
{
    for (int32_t done = 0; done < count;)
    {
        const int32_t n = count - done < kNormalBatch ? count - done : kNormalBatch;
        uint32_t first = 0;
        VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, uint32_t(2 * n), &first);
        if (!r)
            return;
        uint32_t written = 0;
        // A segment whose callback returns false writes nothing, and only written / 2 lines are
        // drawn.
        for (int32_t i = 0; r->vertices && i < n; ++i)
        {
            bzV3 from{}, to{};
            if (!segment(done + i, from, to))
                continue;
            PutPosition(r->vertices + written++ * r->stride, from.x, from.y, from.z);
            PutPosition(r->vertices + written++ * r->stride, to.x, to.y, to.z);
        }
        VBPool_UnlockDraw(r, D3DPT_LINELIST, first, written / 2);
        done += n;
    }
}

bzV3 Transformed(const bzM34 &m, const bzV3 &p)
{
    // Row-vector convention: p times the 3×3 rows, plus row 3 as the translation.
    return {p.x * m.row[0].x + p.y * m.row[1].x + p.z * m.row[2].x + m.row[3].x,
            p.x * m.row[0].y + p.y * m.row[1].y + p.z * m.row[2].y + m.row[3].y,
            p.x * m.row[0].z + p.y * m.row[1].z + p.z * m.row[2].z + m.row[3].z};
}
} // namespace

void DX8_SetupMaterialPass(const bzLump *lump, const bzM34 *matrix, const bzLump *camera)
{
    const auto *mesh = lump ? static_cast<const bzDX8ClassMesh *>(lump->object) : nullptr;
    if (!mesh || !matrix)
        return;
    // Without a camera, the given matrix is used unchanged as object-to-camera.
    bzM34 objectToCamera = *matrix;
    if (camera)
    {
        bzM34 view;
        bz_M34_Invert(&camera->worldMatrix, &view);
        // The second argument is the result, as in DX8_DebugDrawFormAt: the inverse of the
        // camera's world matrix combined with the object matrix.
        bz_MulM34Into(&view, &objectToCamera, matrix);
    }
    DX8_SetWorldMatrixInView(&objectToCamera);
    DrawClassMesh(mesh->vertices, mesh->vertexCount, mesh->faces, mesh->faceCount);
}

void DX8_DebugDrawForm(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model)
        return;
    AxisLines({0.0f, 0.0f, 0.0f}, model->boxMin, model->boxMax, kAxisColour);
    AxisLines(model->centre, model->boxMin, model->boxMax, kReferenceColour);
}

void DX8_DebugDrawFormAt(const bzLump *lump, const bzM34 *matrix)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model || !matrix)
        return;
    bzM34 m;
    // Only the two box corners are carried by the combined matrix. The marks are then drawn
    // axis-aligned between them, so under a rotation they span the moved corners rather than
    // following the rotated box.
    bz_MulM34Into(matrix, &m, &lump->matrix);
    DrawBoxCornerMarks(Transformed(m, model->boxMin), Transformed(m, model->boxMax), kMarkColour);
}

void DX8_DebugDrawFormMark(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model)
        return;
    if (lump->debugDraw & kDebugModelBox)
        DrawBoxCornerMarks(model->boxMin, model->boxMax, kMarkColour);
    if (lump->debugDraw & kDebugGroupBoxes)
        for (int32_t i = 0; model->part->entries && i < model->part->entryCount; ++i)
        {
            const bzMaterialEntry &entry = model->part->entries[i];
            // Groups with entry flag bit 0 set are left out.
            if (!(entry.entryFlags & 1u))
                DrawBoxCornerMarks(entry.boxMin, entry.boxMax, kMarkColour);
        }
}

void DrawModelRadii(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model)
        return;
    DrawCircleXY(model->centre, model->radius);
}

void DrawModelPoints(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    // Only the first position set, positions[0], is drawn.
    if (!model || !model->part->positions[0])
        return;
    const bzModelPart &part = *model->part;
    DX8_SetupLineDrawing(kPointColour);
    for (int32_t done = 0; done < part.vertexCount;)
    {
        const int32_t n =
            part.vertexCount - done < kNormalBatch ? part.vertexCount - done : kNormalBatch;
        uint32_t first = 0;
        VertexBufferRecord *r = VBPool_Reserve(kPositionFormat, uint32_t(n), &first);
        if (!r)
            return;
        for (int32_t i = 0; r->vertices && i < n; ++i)
        {
            const bzV3 &p = part.positions[0][done + i];
            PutPosition(r->vertices + uint32_t(i) * r->stride, p.x, p.y, p.z);
        }
        // Each vertex is one point; the state comes from the DX8_SetupLineDrawing call above.
        VBPool_UnlockDraw(r, D3DPT_POINTLIST, first, r->vertices ? uint32_t(n) : 0u);
        done += n;
    }
}

void DX8_DebugDrawFormWire(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model)
        return;
    const bzModelPart &part = *model->part;
    const bzV3 *positions = part.positions[0], *normals = part.normals[0];
    if (!positions || !normals)
        return;
    // A line length of one tenth of the bounding radius: radius 50 gives 5-unit lines when the
    // normals have unit length.
    const float length = model->radius * 0.1f;
    NormalLines(part.vertexCount,
                [&](int32_t i, bzV3 &from, bzV3 &to)
                {
                    from = positions[i];
                    to = {from.x + normals[i].x * length, from.y + normals[i].y * length,
                          from.z + normals[i].z * length};
                    return true;
                });
}

void DX8_DebugDrawFormSolid(const bzLump *lump)
{
    const bzModel *model = ModelWithPart(lump);
    if (!model)
        return;
    const bzModelPart &part = *model->part;
    const bzV3 *positions = part.positions[0];
    if (!positions || !part.faces)
        return;
    DX8_SetupLineDrawing(kFaceNormalColour);
    const float length = model->radius * 0.1f;
    NormalLines(part.faceCount,
                [&](int32_t f, bzV3 &from, bzV3 &to)
                {
                    const bzModelFace &face = part.faces[f];
                    // A face with any index outside the vertex count draws no line.
                    for (uint32_t v : face.v)
                        if (v >= uint32_t(part.vertexCount))
                            return false;
                    const bzV3 &a = positions[face.v[0]], &b = positions[face.v[1]],
                               &c = positions[face.v[2]];
                    // The centroid is the sum of the three corners times one third.
                    from = {(a.x + b.x + c.x) * 0.33333334f, (a.y + b.y + c.y) * 0.33333334f,
                            (a.z + b.z + c.z) * 0.33333334f};
                    // Faces are wound clockwise seen from their front.
                    const bzV3 ab = {b.x - a.x, b.y - a.y, b.z - a.z};
                    const bzV3 ac = {c.x - a.x, c.y - a.y, c.z - a.z};
                    // The cross product of ab and ac. For a = (0,0,0), b = (1,0,0), c = (0,1,0) it
                    // gives (0, 0, 1).
                    bzV3 n = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z,
                              ab.x * ac.y - ab.y * ac.x};
                    const float size = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                    // A degenerate face has a zero-length normal, which is left as is, so its line
                    // has zero length at the centroid.
                    if (size > 0.0f)
                        n = {n.x / size, n.y / size, n.z / size};
                    to = {from.x + n.x * length, from.y + n.y * length, from.z + n.z * length};
                    return true;
                });
}

// The slot takes the image map, the rectangle and the texture coordinates {ua, va, ub, vb} as
// separate arguments rather than an image record and an integer rectangle: its one caller, the
// GUI's image drawing, places its controls in floats and gets the coordinates as four floats
// from the control's image-coordinates message. The rectangle is cut to whole pixels here, so
// what is drawn is what an integer rectangle would give.
void DX8_DrawScreenImage(bz_IMGMAP *image, float x, float y, float w, float h, const float *uv)
{
    if (!image || !image->texture)
        return;
    // The rectangle is in whole pixels.
    const float left = float(int32_t(x)), top = float(int32_t(y));
    // Truncation is toward zero: x = 10.7 and w = 5.9 give left 10 and right 15.
    const float right = left + float(int32_t(w)), bottom = top + float(int32_t(h));
    const float ua = uv ? uv[0] : 0.0f, va = uv ? uv[1] : 0.0f;
    const float ub = uv ? uv[2] : 1.0f, vb = uv ? uv[3] : 1.0f;
    uint32_t first = 0;
    VertexBufferRecord *r = VBPool_Reserve(kScreenImageFormat, 4, &first);
    if (!r)
        return;
    if (r->vertices)
    {
        // Corner order top-left, top-right, bottom-left, bottom-right forms the two triangles of a
        // strip, wound clockwise on screen, which CULLMODE CCW keeps.
        const float corners[4][4] = {{left, top, ua, va},
                                     {right, top, ub, va},
                                     {left, bottom, ua, vb},
                                     {right, bottom, ub, vb}};
        for (uint32_t i = 0; i < 4; ++i)
        {
            uint8_t *out = r->vertices + i * r->stride;
            // Screen x and y, z of 0 and 1/w of 1: pre-transformed, so no matrix applies.
            const float position[4] = {corners[i][0], corners[i][1], 0.0f, 1.0f};
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(out, position, 16);
            std::memcpy(out + 16, &white, 4);
            // The 28-byte layout: 16 bytes of position, 4 of colour, then u and v.
            std::memcpy(out + 20, &corners[i][2], 8);
        }
    }
    SetCachedTexture(0, image);
    // Texture times white diffuse gives the image's own colour and alpha, which the alpha blend
    // below uses.
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, D3DTOP_MODULATE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    bzgDX8State.key.stage[0] = 0;
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    SetCachedClipping(1);
    SetKeyLighting(0, 0);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    SetCachedStageState(0, D3DTSS_MAGFILTER, D3DTEXF_LINEAR);
    SetCachedStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    // All state is set before this call, because VBPool_UnlockDraw issues the draw with whatever
    // state is current.
    VBPool_UnlockDraw(r, D3DPT_TRIANGLESTRIP, first, r->vertices ? 2u : 0u);
}
