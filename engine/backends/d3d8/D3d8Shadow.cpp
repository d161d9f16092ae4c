#include "backends/d3d8/D3d8Shadow.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "models/Model.h"
#include "models/ModelProcessing.h"
#include "scene/Lump.h"

#include <cstring>

namespace
{
IDirect3DDevice8 *Device()
{
    return bzgDX8State.device;
}

uint32_t BufferUsage()
{
    return bzgDX8State.hardwareVertices ? D3DUSAGE_WRITEONLY
                                        : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING;
}

// Stage 0 takes the diffuse colour alone; the stages above are off.
void DiffuseOnlyStage()
{
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
}

void StencilStates(uint32_t function, uint32_t fail, uint32_t depthFail, uint32_t pass)
{
    SetCachedRenderState(D3DRS_STENCILENABLE, 1);
    SetCachedRenderState(D3DRS_STENCILFUNC, function);
    SetCachedRenderState(D3DRS_STENCILFAIL, fail);
    SetCachedRenderState(D3DRS_STENCILZFAIL, depthFail);
    SetCachedRenderState(D3DRS_STENCILPASS, pass);
    SetCachedRenderState(D3DRS_STENCILREF, 1);
    SetCachedRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
    SetCachedRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
}

// Every material entry of the part, then its side quads.
void DrawVolumePass(bzModelPart *part)
{
    for (int32_t i = 0; part->entries && i < part->entryCount; ++i)
        DX8_DrawMeshIndexed(&part->entries[i], 0);
    auto *ib = static_cast<IDirect3DIndexBuffer8 *>(part->deviceBuffers[1]);
    auto *vb = static_cast<IDirect3DVertexBuffer8 *>(part->deviceBuffers[0]);
    IDirect3DDevice8 *d = Device();
    const uint32_t triangles = DX8_ShadowTriangles(part);
    if (!ib || !vb || !d || triangles == 0)
        return;
    SetCachedStreamSource(0, vb, part->vertexStride);
    static bzDX8ShaderHint hint = {}; // the volume's shader of the last draw
    bzDX8VertexShaderRecord *record = SelectVertexShader(part->vertexFormat, &hint);
    // Handle 0 (the extruding shader could not be made) leaves the device without a vertex
    // layout for the stream, so it refuses the draw (INVALIDCALL): none is asked for.
    if (record && record->handle == 0)
        return;
    d->methods->SetIndices(d, ib, 0);
    if (d->methods->DrawIndexedPrimitive(d, D3DPT_TRIANGLELIST, 0, uint32_t(part->vertexCount), 0,
                                         triangles) == 0)
        DX8_CountDrawn(triangles, uint32_t(part->vertexCount));
}

// Four pre-transformed coloured corners from the pool, drawn as two triangles (a fan or a
// strip, by the corners' order).
bool DrawScreenCorners(const float corners[4][2], uint32_t type, uint32_t colour)
{
    uint32_t first = 0;
    VertexBufferRecord *r = VBPool_Reserve(0x401, 4, &first);
    if (!r)
        return false;
    if (r->vertices)
    {
        for (int i = 0; i < 4; ++i)
        {
            const float v[4] = {corners[i][0], corners[i][1], 0.0f, 1.0f};
            uint8_t *out = r->vertices + i * r->stride;
            std::memcpy(out, v, sizeof v);
            std::memcpy(out + 16, &colour, 4);
        }
    }
    VBPool_UnlockDraw(r, type, first, r->vertices ? 2 : 0);
    return true;
}

// Shadow mode 2 (bits 3-4 of the effect word) with the screen effect made: the soft overlay.
bool SoftOverlayChosen()
{
    const uint32_t mode = (bzgDX8Effects.renderToTexture >> 3) & 3u;
    return mode == 2 && (bzgDX8Effects.available & 1u);
}

// The corners of a rectangle, drawn as a fan.
bool DrawScreenRectangle(float x, float y, float w, float h, uint32_t colour)
{
    const float corners[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    return DrawScreenCorners(corners, D3DPT_TRIANGLEFAN, colour);
}
} // namespace

void DX8_SetShadowVolumeData(bzModel *model, const bzShadowEdgeRecord *faces, int32_t triangles)
{
    if (!model || !model->part || triangles <= 0)
        return;
    bzModelPart *part = model->part;
    // The part records its count of extra edge triangles as the OpenGL back end's does; the
    // buffer made below holds that many triangles, six bytes each, and the drawing reads its
    // size back (DX8_ShadowTriangles), so a buffer that could not be made draws the caps only.
    part->shadowSeamTriangles = triangles;
    IDirect3DDevice8 *d = Device();
    if (!d)
        return;
    auto *&ib = reinterpret_cast<IDirect3DIndexBuffer8 *&>(part->deviceBuffers[1]);
    if (ib)
    {
        reinterpret_cast<PDComObject *>(ib)->methods->release(reinterpret_cast<PDComObject *>(ib));
        ib = nullptr;
    }
    const uint32_t indices = uint32_t(triangles) * 3u;
    if (d->methods->CreateIndexBuffer(d, indices * 2u, BufferUsage(), D3DFMT_INDEX16,
                                      D3DPOOL_MANAGED, &ib) != 0)
    {
        ib = nullptr;
        return;
    }
    uint8_t *bytes = nullptr;
    if (ib->methods->Lock(ib, 0, 0, &bytes, D3DLOCK_NOSYSLOCK) != 0 || !bytes)
        return;
    // Six indices a flagged edge, never past the buffer's end; what is left stays 0, which
    // draws nothing (degenerate triangles).
    std::memset(bytes, 0, indices * 2u);
    auto *out = reinterpret_cast<uint16_t *>(bytes);
    uint32_t written = 0;
    for (int32_t f = 0; faces && f < part->faceCount && written + 6 <= indices; ++f)
        for (int e = 0; e < 3 && written + 6 <= indices; ++e)
            if (faces[f].seamFlags[e])
                for (int k = 0; k < 6; ++k)
                    out[written++] = uint16_t(faces[f].seams[e][k] & 0xFFFFu);
    ib->methods->Unlock(ib);
}

void DX8_DrawShadowVolume(bzLump *shadowLump, void *light)
{
    if (!shadowLump || shadowLump->type != BZ_LUMP_TYPE_STENCIL_SHADOW || !shadowLump->object)
        return;
    const auto *shadow = static_cast<const bzLumpShadow *>(shadowLump->object);
    if (shadow->extrusion < 0.001f || !shadow->model || !shadow->model->part)
        return;
    // The light index passed as a small integer; none means light 0.
    const int32_t n = int32_t(reinterpret_cast<intptr_t>(light));
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    if (n < 0 || n >= key.lightCount)
        return;
    // A spot light adds nothing to the generated lighting (it only keeps its slot of constants)
    // and has no object-space vector, so it casts no volume either: no shadow without its light.
    float lightVector[3];
    if (!DX8_LightInObjectSpace(n, &shadowLump->worldMatrix, lightVector))
        return;
    DX8_SetObjectLighting(&shadowLump->worldMatrix);
    bzModelPart *part = shadow->model->part;

    SetCachedTexture(0, nullptr);
    SetKeyLighting(0, 0);
    key.stage[0] &= uint8_t(~0x70u);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedDepthStates(1, 0, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetKeyColourUse(1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    DiffuseOnlyStage();
    SetCachedRenderState(D3DRS_STENCILENABLE, 1);
    SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    StencilStates(D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, D3DSTENCILOP_KEEP);
    SetCachedRenderState(D3DRS_COLORWRITEENABLE, 0);

    // Extrusion from the light's object-space position (point) or direction (directional). The
    // extrusion code knows only those two kinds. An ambient light stands at a place as a point
    // light does (its register holds its position seen from the object, and its lighting falls
    // off with the distance from there), so it is extruded as a point light: each vertex turned
    // away from it is pushed straight away from where it stands. Taken as a direction, its
    // vector would point from the object to the light, and the directional extrusion, which
    // pushes along the light's direction of travel, would throw the volume towards the light.
    const uint32_t lightKind = key.lightKind[n] & 7u;
    const uint32_t kind = lightKind == 1 || lightKind == 3 ? 1u : 0u;
    key.flags[1] = uint8_t((key.flags[1] & ~0xE0u) | 0x20u | (kind << 6));
    SetCachedShaderConstantF(17, lightVector[0], lightVector[1], lightVector[2], shadow->extrusion);

    DrawVolumePass(part);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetCachedRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    DrawVolumePass(part);

    key.flags[1] &= uint8_t(~0xE0u);
    SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

void DX8_DrawShadowOverlay(int32_t x, int32_t y, int32_t width, int32_t height)
{
    // The volumes above leave colour writes off and depth-fail counting on; each darkening
    // below puts colour writes back and zeroes every count it meets.
    SetCachedRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
    SetCachedRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_ZERO);
    SetCachedRenderState(D3DRS_COLORWRITEENABLE, 7);
    // The scene's shadows darken here, one rectangle over the viewport at half black, whatever
    // the shadow mode of the effect word: that mode chooses between the soft and the hard
    // overlay only for a shadow set drawn as a whole (DrawShadowOverlay). The rectangle darkens
    // in mode 0 as well: with no screen effect ever made the mode is 0, and an overlay that drew
    // nothing would leave the volumes' counts and their colour writes off standing into the rest
    // of the frame.
    SetCachedClipping(0);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedBlend(D3DBLEND_SRCALPHA, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA);
    SetCachedRenderState(D3DRS_ZWRITEENABLE, 0);
    SetKeyLighting(0, 0);
    SetKeyColourUse(1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_STENCILENABLE, 1);
    SetCachedRenderState(D3DRS_STENCILREF, 1);
    SetCachedRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    // A pixel the volumes left at 0 fails the test and so keeps both colour and count. A pixel
    // whose depth the rectangle fails is zeroed as well (above), so that no count outlives the
    // overlay into the next viewport's volumes.
    // The states are set before the reservation, and colour writes and the stencil test are
    // put back even when the pool has no room: the volumes left colour writes off, and an
    // overlay that did nothing would leave the rest of the frame undrawn.
    DrawScreenRectangle(float(x), float(y), float(width), float(height), 0x7F000000u);
    SetCachedRenderState(D3DRS_STENCILENABLE, 0);
}

void DrawShadowVolumes(int32_t count, bzModel *const *volumes)
{
    if (count <= 0 || !volumes)
        return;
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    SetCachedTexture(0, nullptr);
    SetKeyLighting(0, 0);
    key.stage[0] &= uint8_t(~0x70u);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedDepthStates(1, 0, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetKeyColourUse(1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    DiffuseOnlyStage();
    SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    StencilStates(D3DCMP_ALWAYS, D3DSTENCILOP_KEEP, D3DSTENCILOP_DECR, D3DSTENCILOP_KEEP);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedBlend(D3DBLEND_ZERO, D3DBLENDOP_ADD, D3DBLEND_ONE);
    for (int32_t i = 0; i < count; ++i)
        if (volumes[i] && volumes[i]->part)
            for (int32_t e = 0; e < volumes[i]->part->entryCount; ++e)
                DX8_DrawMeshIndexed(&volumes[i]->part->entries[e], 0);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    SetCachedRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_INCR);
    for (int32_t i = 0; i < count; ++i)
        if (volumes[i] && volumes[i]->part)
            for (int32_t e = 0; e < volumes[i]->part->entryCount; ++e)
                DX8_DrawMeshIndexed(&volumes[i]->part->entries[e], 0);
    SetCachedRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
}

void DrawHardShadowOverlay()
{
    SetCachedRenderState(D3DRS_TEXTUREFACTOR, 0xFF403A20u);
    SetCachedClipping(0);
    SetCachedTexture(0, nullptr);
    SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_DIFFUSE, D3DTOP_DISABLE,
                D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetBlendKind(BZ_DX8_BLEND_ALPHA);
    SetCachedRenderState(D3DRS_ZWRITEENABLE, 0);
    SetKeyLighting(0, 0);
    SetKeyColourUse(1);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    SetCachedRenderState(D3DRS_STENCILENABLE, 1);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_STENCILREF, 1);
    SetCachedRenderState(D3DRS_STENCILFUNC, D3DCMP_LESSEQUAL);
    SetCachedRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    // The whole screen: the viewport is the screen's while the strip is drawn, and the one set
    // before is put back after it. Stage 0 takes the corners' colour, which is the factor's
    // colour at half strength so that the marked pixels are darkened, not painted over.
    SetFullScreenViewport();
    const D3DVIEWPORT8 &screen = bzgDX8Display.fullViewport;
    const float w = float(screen.Width), h = float(screen.Height);
    const float corners[4][2] = {{0.0f, 0.0f}, {w, 0.0f}, {0.0f, h}, {w, h}};
    DrawScreenCorners(corners, D3DPT_TRIANGLESTRIP, 0x7F403A20u);
    SetCachedRenderState(D3DRS_STENCILENABLE, 0);
    if (IDirect3DDevice8 *d = Device())
        d->methods->SetViewport(d, &bzgDX8Display.currentViewport);
}

// Nothing in the game calls this chooser: the scene's shadows are drawn lump by lump through
// the volume slot and darkened by the overlay slot, whose darkening is the viewport's rectangle
// whatever the shadow mode; this serves a shadow set drawn as a whole (DrawShadowVolumes), and
// nothing in the game draws one.
void DrawShadowOverlay(bzViewport *viewport)
{
    const uint32_t mode = (bzgDX8Effects.renderToTexture >> 3) & 3u;
    if (SoftOverlayChosen())
        DrawSoftShadowOverlay();
    else if (mode != 0)
        DrawHardShadowOverlay();
    if (viewport)
        DX8_SetViewport(viewport);
}
