#include "backends/d3d8/D3d8Lines.h"

#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "collision/Form.h"
#include "collision/Shape.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "maths/Types.h"
#include "models/Model.h"
#include "render/RenderCommands.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace
{
constexpr uint32_t kPositionFormat = 4;     // x, y, z
constexpr uint32_t kColouredFormat = 0x404; // x, y, z, colour
constexpr int32_t kClassBatch = 750;

const uint32_t kClassColours[9] = {0x00000000u, 0xFF000000u, 0xFF0000FFu, 0xFF00FF00u, 0xFF00FFFFu,
                                   0xFFFF0000u, 0xFFFF00FFu, 0xFFFFFF00u, 0xFFFFFFFFu};

IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

void PutPosition(uint8_t *out, float x, float y, float z)
{
    const float v[3] = {x, y, z};
    std::memcpy(out, v, sizeof v);
}
} // namespace

uint32_t DX8_ClassColour(int32_t classNumber)
{
    if (classNumber < 0)
        return kClassColours[0];
    return kClassColours[classNumber > 8 ? 8 : classNumber];
}

void DX8_SetupLineDrawing(uint32_t colour)
{
    SetCachedRenderState(D3DRS_CLIPPING, 1);
    SetKeyLighting(0, 0);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetCachedShaderConstantF(13, float((colour >> 16) & 255) / 255.0f,
                             float((colour >> 8) & 255) / 255.0f, float(colour & 255) / 255.0f,
                             float(colour >> 24) / 255.0f);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    bzgDX8State.key.stage[0] = 0;
    SetKeyColourUse(0);
    bzgDX8State.key.flags[1] &= uint8_t(~0x01u);
    SetCachedRenderState(D3DRS_POINTSPRITEENABLE, 0);
    SetCachedRenderState(D3DRS_POINTSCALEENABLE, 0);
}

int32_t DX8_DrawPolyline(const void *points, int32_t n)
{
    if (!points || n < 2)
        return 0;
    uint32_t first = 0;
    bzDX8VertexBuffer *r = VBPool_Reserve(kPositionFormat, uint32_t(n), &first);
    if (!r)
        return 10;
    if (r->vertices)
    {
        const auto *in = static_cast<const uint8_t *>(points);
        for (int32_t i = 0; i < n; ++i)
            std::memcpy(r->vertices + uint32_t(i) * r->stride,
                        in + uint32_t(i) * BZ_LINE_VERTEX_SIZE, 12);
    }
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
    bzgDX8State.key.flags[1] &= uint8_t(~0x03u);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    SetKeyColourUse(0);
    // The model's index word read as a colour: blue, green, red, alpha from the low byte up.
    const bzModel *model = entry->part->model;
    const uint32_t word = model ? uint32_t(model->index) : 0xFFFFFFFFu;
    SetCachedShaderConstantF(13, float((word >> 16) & 255) / 255.0f,
                             float((word >> 8) & 255) / 255.0f, float(word & 255) / 255.0f,
                             float(word >> 24) / 255.0f);
    DrawIndexedOnce(entry);
}

void DrawIndexedOnce(bzMaterialEntry *entry)
{
    IDirect3DDevice8 *d = Device();
    if (!entry || !entry->part || !entry->part->deviceBuffers[0] || !d)
        return;
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    SetCachedRenderState(D3DRS_ZBIAS, 2);
    const int32_t keepStrips = bzgRenderDebug.noTriStrip;
    bzgRenderDebug.noTriStrip = 1;
    DX8_DrawMeshIndexed(entry, 0);
    bzgRenderDebug.noTriStrip = keepStrips;
    const uint16_t *strip = entry->stripIndices;
    const uint32_t count = entry->stripIndexCount;
    if (strip && count >= 3)
    {
        const uint32_t triangles = count - 2;
        IDirect3DIndexBuffer8 *ib = nullptr;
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
                    if (a == b || b == c || a == c)
                        continue;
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
                d->methods->SetIndices(d, ib, entry->baseVertex);
                d->methods->DrawIndexedPrimitive(d, D3DPT_TRIANGLELIST, 0, entry->verticesUsed, 0,
                                                 written / 3);
            }
            reinterpret_cast<PDComObject *>(ib)->methods->release(
                reinterpret_cast<PDComObject *>(ib));
        }
    }
    SetCachedRenderState(D3DRS_ZBIAS, 0);
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
}

void DrawBoxCornerMarks(const bzV3 &boxMin, const bzV3 &boxMax, uint32_t colour)
{
    DX8_SetupLineDrawing(colour);
    uint32_t first = 0;
    bzDX8VertexBuffer *r = VBPool_Reserve(kPositionFormat, 48, &first);
    if (!r)
        return;
    if (r->vertices)
    {
        const float size[3] = {(boxMax.x - boxMin.x) * 0.3f, (boxMax.y - boxMin.y) * 0.3f,
                               (boxMax.z - boxMin.z) * 0.3f};
        uint32_t v = 0;
        for (int corner = 0; corner < 8; ++corner)
        {
            const float c[3] = {(corner & 1) ? boxMax.x : boxMin.x,
                                (corner & 2) ? boxMax.y : boxMin.y,
                                (corner & 4) ? boxMax.z : boxMin.z};
            const float inward[3] = {(corner & 1) ? -1.0f : 1.0f, (corner & 2) ? -1.0f : 1.0f,
                                     (corner & 4) ? -1.0f : 1.0f};
            for (int axis = 0; axis < 3; ++axis)
            {
                float end[3] = {c[0], c[1], c[2]};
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
    bzDX8VertexBuffer *r = VBPool_Reserve(kPositionFormat, 65, &first);
    if (!r)
        return;
    if (r->vertices)
        for (uint32_t i = 0; i <= 64; ++i)
        {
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
        const int32_t n = faceCount - f < kClassBatch / 3 ? faceCount - f : kClassBatch / 3;
        uint32_t first = 0;
        bzDX8VertexBuffer *r = VBPool_Reserve(kColouredFormat, uint32_t(n * 3), &first);
        if (!r)
            return;
        uint32_t written = 0;
        if (r->vertices)
            for (int32_t i = 0; i < n; ++i)
            {
                const uint16_t *face = faces + 3 * (f + i);
                if (face[0] >= vertexCount || face[1] >= vertexCount || face[2] >= vertexCount)
                    continue;
                for (int k = 0; k < 3; ++k)
                {
                    const bzDX8ClassVertex &v = vertices[face[k]];
                    uint8_t *out = r->vertices + written++ * r->stride;
                    PutPosition(out, v.x, v.y, v.z);
                    const uint32_t colour = DX8_ClassColour(v.classNumber);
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
    const float x = float(viewport->x) + 8.0f, y = float(viewport->y) + 8.0f;
    DX8_Draw2DBox(x - kGap, y - kGap, kSwatch + 2 * kGap, 8 * (kSwatch + kGap) + kGap, 0xFFFFFFFFu,
                  0xFFFFFFFFu, 0);
    for (int32_t c = 1; c <= 8; ++c)
        DX8_Draw2DRect(x, y + float(c - 1) * (kSwatch + kGap), kSwatch, kSwatch, DX8_ClassColour(c),
                       0, nullptr, 0);
}

namespace
{
constexpr uint32_t kShapeColours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                       0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};

// The hull edges of every shape as line lists, one a shape; coloured, or in the line colour.
void FormEdges(const bzForm *form, bool coloured)
{
    if (!form)
        return;
    const uint32_t format = coloured ? kColouredFormat : kPositionFormat;
    if (coloured)
    {
        SetKeyColourUse(1);
        SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                    D3DTOP_DISABLE, D3DTA_DIFFUSE);
    }
    int32_t index = 0;
    for (const bzShape *shape = form->firstShape; shape; shape = shape->next, ++index)
    {
        const bzHull *hull = bz_Shape_Hull(shape);
        if (!hull || !hull->vertices || !hull->edges || hull->edgeCount <= 0)
            continue;
        uint32_t first = 0;
        bzDX8VertexBuffer *r = VBPool_Reserve(format, uint32_t(hull->edgeCount) * 2, &first);
        if (!r)
            return;
        uint32_t written = 0;
        for (int32_t e = 0; r->vertices && e < hull->edgeCount; ++e)
        {
            const bzHullEdge &edge = hull->edges[e];
            if (edge.a >= hull->vertexCount || edge.b >= hull->vertexCount)
                continue;
            uint32_t colour = kShapeColours[index % 6];
            if (e & 1) // half intensity
                colour = 0xFF000000u | ((colour >> 1) & 0x7F7F7Fu);
            for (uint16_t v : {edge.a, edge.b})
            {
                uint8_t *out = r->vertices + written++ * r->stride;
                const bzV3 &p = hull->vertices[v];
                PutPosition(out, p.x, p.y, p.z);
                if (coloured)
                    std::memcpy(out + 12, &colour, 4);
            }
        }
        VBPool_UnlockDraw(r, D3DPT_LINELIST, first, written / 2);
    }
    if (coloured)
        SetKeyColourUse(0);
}
} // namespace

void DX8_DebugDrawForm(const bzForm *form)
{
    FormEdges(form, true);
}

void DX8_DebugDrawFormWire(const bzForm *form)
{
    FormEdges(form, false);
}

void DX8_DebugDrawFormAt(const bzForm *form, const bzM34 *matrix)
{
    if (!form || !matrix)
        return;
    const bzM34 kept = DX8_CurrentWorldMatrix();
    DX8_SetWorldMatrixInView(matrix);
    FormEdges(form, false);
    DX8_SetWorldMatrixInView(&kept);
}

void DX8_DebugDrawFormMark(const bzForm *form)
{
    if (!form || !form->firstShape || form->firstShape->kind != BZ_SHAPE_ALIGNED_CUBOID)
        return;
    DX8_SetupLineDrawing(0xFFFFFF00u);
    uint32_t first = 0;
    bzDX8VertexBuffer *r = VBPool_Reserve(kPositionFormat, 2 * BZ_CUBOID_EDGE_COUNT, &first);
    if (!r)
        return;
    const bzV3 &lo = form->bounds.min;
    const bzV3 &hi = form->bounds.max;
    uint32_t v = 0;
    for (int32_t e = 0; r->vertices && e < BZ_CUBOID_EDGE_COUNT; ++e)
        for (uint32_t corner : {uint32_t{bzgCuboidEdges[e].a}, uint32_t{bzgCuboidEdges[e].b}})
            PutPosition(r->vertices + v++ * r->stride, (corner & 1) ? hi.x : lo.x,
                        (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
    VBPool_UnlockDraw(r, D3DPT_LINELIST, first, v / 2);
}
