#include "backends/d3d8/D3d8Viewport.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "core/Error.h"
#include "device/ImageRecord.h"
#include "device/ViewportRecord.h"
#include "render/DebugDraw.h"
#include "scene/Lump.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr float kDegreesToRadians = 0.017453292f;

struct ViewportState
{
    IDirect3DSurface8 *keptTarget; // the back buffer while a target image is drawn into
    IDirect3DSurface8 *keptDepth;
    VertexBufferRecord *lineRecord;
    uint32_t lineFirst;
};
ViewportState gView;
// The projection of the viewport being drawn: the last one set up or drawn under.
bzM44 gProjection = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

template <typename T> void ReleaseObject(T *&object)
{
    if (object)
        reinterpret_cast<PDComObject *>(object)->methods->release(
            reinterpret_cast<PDComObject *>(object));
    object = nullptr;
}

uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

IDirect3DTexture8 *TextureOf(const bz_IMGMAP *image)
{
    return image ? static_cast<IDirect3DTexture8 *>(image->texture) : nullptr;
}

void Normalise(bzV3 *out, float x, float y, float z)
{
    const float length = std::sqrt(x * x + y * y + z * z);
    *out = {x / length, y / length, z / length};
}

const bzCamera *CameraOf(const bzViewport *viewport)
{
    if (!viewport->camera || viewport->camera->type != BZ_LUMP_TYPE_CAMERA)
        return nullptr;
    return static_cast<const bzCamera *>(viewport->camera->object);
}

// Switches drawing to the viewport's target image, or back to the kept back buffer.
void SwitchTarget(IDirect3DDevice8 *d, bz_IMGMAP *target)
{
    IDirect3DTexture8 *texture = TextureOf(target);
    if (texture)
    {
        if (!gView.keptTarget)
        {
            d->methods->GetRenderTarget(d, &gView.keptTarget);
            d->methods->GetDepthStencilSurface(d, &gView.keptDepth);
        }
        IDirect3DSurface8 *level = nullptr;
        if (texture->methods->GetSurfaceLevel(texture, 0, &level) == D3D_OK && level)
        {
            d->methods->SetRenderTarget(d, level, gView.keptDepth);
            ReleaseObject(level);
        }
    }
    else if (gView.keptTarget)
        DX8_ReleaseViewportTargets();
}
} // namespace

void DX8_ReleaseViewportTargets()
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (d && gView.keptTarget)
        d->methods->SetRenderTarget(d, gView.keptTarget, gView.keptDepth);
    ReleaseObject(gView.keptTarget);
    ReleaseObject(gView.keptDepth);
}

void DX8_SetAmbientLight(uint32_t colour)
{
    SetCachedShaderConstantF(11, float((colour >> 16) & 255) / 255.0f,
                             float((colour >> 8) & 255) / 255.0f, float(colour & 255) / 255.0f,
                             1.0f);
}

void DX8_SetProjection(bzViewport *viewport)
{
    if (!viewport)
        return;
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    if (const bzCamera *camera = CameraOf(viewport))
    {
        // An aspect of 0 (a viewport made without one) would give a flat projection and divide
        // by zero in the side normal: the viewport's own shape stands in for it.
        float aspect = viewport->aspect;
        if (aspect == 0.0f)
            aspect =
                viewport->height != 0 ? float(viewport->width) / float(viewport->height) : 1.0f;
        if (camera->fieldOfView != viewport->cachedFieldOfView)
        {
            const float t = std::tan(camera->fieldOfView * kDegreesToRadians);
            viewport->tangent = t;
            viewport->cotangent = 1.0f / t;
            Normalise(&viewport->sideX, t, 0.0f, 1.0f);
            Normalise(&viewport->sideY, 0.0f, 1.0f / (aspect * viewport->cotangent), 1.0f);
            viewport->guardX = viewport->sideX;
            viewport->guardY = viewport->sideY;
            viewport->cachedFieldOfView = camera->fieldOfView;
            viewport->cachedAspect = aspect;
        }
        std::memset(m, 0, sizeof m);
        if (!camera->perspective)
        {
            const float q = viewport->depthScale;
            m[0][0] = 2.0f / camera->orthoWidth;
            m[1][1] = 2.0f / camera->orthoHeight;
            m[2][2] = q;
            m[3][2] = -(viewport->nearClip * q);
            m[3][3] = 1.0f;
        }
        else
        {
            const float q = viewport->depthOffsetScale;
            m[0][0] = viewport->cotangent;
            m[1][1] = aspect * viewport->cotangent;
            m[2][2] = q;
            m[2][3] = 1.0f;
            m[3][2] = -(viewport->nearClip * q);
        }
    }
    D3DMATRIX matrix;
    std::memcpy(matrix.m, m, sizeof m);
    for (int r = 0; r < 4; ++r)
        viewport->projection.row[r] = {m[r][0], m[r][1], m[r][2], m[r][3]};
    gProjection = viewport->projection;
    if (IDirect3DDevice8 *d = bzgDX8Display.device)
        d->methods->SetTransform(d, D3DTS_PROJECTION, &matrix);
}

int32_t DX8_SetViewport(bzViewport *viewport)
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (!viewport || !d)
        return BZ_ERROR_INVALID_PARAMETER;
    // A target image without a texture has no level 0 to render into: the viewport draws to
    // the back buffer as one without a target does.
    bz_IMGMAP *target = TextureOf(viewport->renderTarget) ? viewport->renderTarget : nullptr;
    SwitchTarget(d, target);
    // The rectangle the device is given: the whole target, or the viewport's own.
    const int32_t x = target ? 0 : viewport->x;
    const int32_t y = target ? 0 : viewport->y;
    const int32_t w = target ? target->width : viewport->width;
    const int32_t h = target ? target->height : viewport->height;
    const D3DVIEWPORT8 vp = {uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 0.0f, 1.0f};
    bzgDX8Display.currentViewport = vp;
    // The device's viewport fields are unsigned: a negative value would reach it as a number
    // above 2^31, a rectangle outside every render target, which it refuses. It is refused here
    // instead, without the device call, so that the answer does not hang on how a device checks
    // its bounds (one that adds X and Width in 32 bits would see a negative X wrap back into the
    // target and take it). Only the rectangle handed on is checked: a target viewport is given
    // the target's size whatever its own rectangle holds.
    if (x < 0 || y < 0 || w < 0 || h < 0 || d->methods->SetViewport(d, &vp) != D3D_OK)
        return BZ_ERROR_INVALID_PARAMETER;
    return 0;
}

int32_t DX8_ClearViewport(bzViewport *viewport)
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    if (!viewport)
        return 1;
    if (!d)
        return 0;
    uint32_t flags = 0;
    if (viewport->flags & BZ_VIEWPORT_CLEAR_COLOUR)
        flags |= D3DCLEAR_TARGET;
    // A background image with a texture covers the viewport: the colour clear is dropped.
    if (TextureOf(viewport->backgroundImage))
    {
        DrawImgMapScreenRect(0.0f, 0.0f, float(viewport->width), float(viewport->height),
                             viewport->backgroundImage, nullptr);
        flags &= ~uint32_t(D3DCLEAR_TARGET);
    }
    if (viewport->flags & BZ_VIEWPORT_CLEAR_DEPTH)
    {
        flags |= D3DCLEAR_ZBUFFER;
        if (bzgDX8Display.stencil && bzgDX8Display.stencilClear)
            flags |= D3DCLEAR_STENCIL;
    }
    // Nothing to clear: no Clear at all (the device takes none without flags).
    if (flags == 0)
        return 0;
    D3DRECT rect;
    // As in DX8_SetViewport, a target image without a texture is not rendered into, so the clear
    // goes to the viewport's rectangle of the back buffer.
    const bz_IMGMAP *target = TextureOf(viewport->renderTarget) ? viewport->renderTarget : nullptr;
    if (target)
        rect = {0, 0, target->width, target->height};
    else
    {
        // The inner clear rectangle as given, placed from the viewport's origin.
        // bz_Viewport_Create and bz_Viewport_SetRect make it the viewport's whole size; one
        // without width or height (bz_Viewport_SetSubRect(v, 0, 0, 0, 0) among them) clears
        // nothing.
        const int32_t left = viewport->x + viewport->subX;
        const int32_t top = viewport->y + viewport->subY;
        const int32_t w = viewport->subWidth;
        const int32_t h = viewport->subHeight;
        if (w <= 0 || h <= 0)
            return 0;
        rect = {left, top, left + w, top + h};
    }
    const uint32_t colour = 0xFF000000u | uint32_t(viewport->background[0]) << 16 |
                            uint32_t(viewport->background[1]) << 8 | viewport->background[2];
    d->methods->Clear(d, 1, &rect, flags, colour, 1.0f, 0);
    return 0;
}

void DX8_SetFog(const bzDX8Fog *fog)
{
    if (!fog)
        return;
    // E = start + (end - start) x 255 / A: the smaller the colour's top byte A, the further
    // away the fog reaches full strength. As A falls to 0, E grows without bound and 1/E falls
    // to 0, which leaves the shader's fog factor at 1 (no fog) at every distance: a top byte of
    // 0 is given that limit rather than divided by. A level without fog leaves the whole colour
    // word 0 while its game view keeps the fog bit, so it is drawn without fog.
    const uint32_t a = fog->colour >> 24;
    float e = std::numeric_limits<float>::infinity();
    float inverse = 0.0f;
    if (a != 0)
    {
        e = fog->start + (fog->end - fog->start) * 255.0f / float(a);
        // A fog that ends at distance 0 has no reciprocal: 0 keeps the shader's constant finite.
        inverse = e != 0.0f ? 1.0f / e : 0.0f;
    }
    SetCachedShaderConstantF(16, fog->start, e, inverse, 1.0f);
    SetCachedRenderState(D3DRS_FOGTABLEMODE, D3DFOG_NONE);
    SetCachedRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_NONE);
    SetCachedRenderState(D3DRS_FOGENABLE, 1);
    SetCachedRenderState(D3DRS_FOGDENSITY, Bits(0.5f));
    SetCachedRenderState(D3DRS_FOGSTART, Bits(fog->start));
    SetCachedRenderState(D3DRS_FOGEND, Bits(fog->end));
    SetCachedRenderState(D3DRS_FOGCOLOR, fog->colour | 0xFF000000u);
}

// The fog slot is handed the viewport being drawn, and nothing in the engine or the game keeps
// fog distances: a level's "FOG" line gives four numbers, red, green, blue and the top byte, and
// that colour word (like the one bz_FogColour sets) is written into every viewport's fog colour.
// The only distances the viewport has are its clip distances, and they are the ones the fog
// needs: it starts at the nearest point drawn (near) and, with a top byte of 255, the shader's
// fog factor 1 - (depth - near) / far is down to near / far at the far clip, so scenery has
// faded almost wholly into the fog colour where it is cut off instead of ending at a hard edge.
// A smaller top byte stretches the end beyond the far clip, leaving a thinner fog there.
bzDX8Fog DX8_ViewportFog(const bzViewport *viewport)
{
    return {viewport->nearClip, viewport->farClip, viewport->fogColour};
}

void DX8_SetFogSlot(bzViewport *viewport)
{
    if (!viewport)
        return;
    const bzDX8Fog fog = DX8_ViewportFog(viewport);
    DX8_SetFog(&fog);
}

void DX8_DisableFog(bzViewport *)
{
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
}

namespace
{
bzM34 gWorld = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
} // namespace

const bzM34 &DX8_CurrentWorldMatrix()
{
    return gWorld;
}

void DX8_SetWorldMatrix(const bzM34 *matrix, bzViewport *viewport)
{
    if (!matrix || !viewport)
        return;
    gProjection = viewport->projection;
    DX8_SetWorldMatrixInView(matrix);
}

void DX8_SetWorldMatrixInView(const bzM34 *matrix)
{
    if (!matrix)
        return;
    gWorld = *matrix;
    // Object to clip: the affine matrix (row vectors, translation last) times the projection.
    float full[4][4];
    const float rows[4][4] = {
        {matrix->row[0].x, matrix->row[0].y, matrix->row[0].z, 0.0f},
        {matrix->row[1].x, matrix->row[1].y, matrix->row[1].z, 0.0f},
        {matrix->row[2].x, matrix->row[2].y, matrix->row[2].z, 0.0f},
        {matrix->row[3].x, matrix->row[3].y, matrix->row[3].z, 1.0f},
    };
    const bzM44 &p = gProjection;
    const float proj[4][4] = {{p.row[0].x, p.row[0].y, p.row[0].z, p.row[0].w},
                              {p.row[1].x, p.row[1].y, p.row[1].z, p.row[1].w},
                              {p.row[2].x, p.row[2].y, p.row[2].z, p.row[2].w},
                              {p.row[3].x, p.row[3].y, p.row[3].z, p.row[3].w}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += rows[r][k] * proj[k][c];
            full[r][c] = sum;
        }
    uint32_t words[16];
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            words[c * 4 + r] = Bits(full[r][c]);
    SetShaderConstants(4, 4, words);
}

void *DX8_LockLineVertices(uint32_t format, int32_t n)
{
    gView.lineRecord = nullptr;
    gView.lineFirst = 0;
    if (n <= 0)
        return nullptr;
    VertexBufferRecord *r = VBPool_Reserve(format, uint32_t(n), &gView.lineFirst);
    // A record whose lock failed is not kept: that lock took no lock count and its caller is
    // handed null, so it writes no vertices. Kept, it would let DX8_UnlockLineVertices release a
    // lock that another reservation of the same buffer holds (a buffer already locked is one
    // way a lock fails), and the next line draw would draw from vertex 0 of that buffer whatever
    // an earlier reservation left there. Forgotten, the unlock and the draw do nothing.
    if (!r || !r->vertices)
        return nullptr;
    gView.lineRecord = r;
    return r->vertices;
}

void DX8_UnlockLineVertices(uint32_t)
{
    VBPool_Unlock(gView.lineRecord);
}

namespace
{
void DrawLines(const bzLineDraw *draw, uint32_t type)
{
    if (draw && draw->primitiveCount > 0)
        VBPool_UnlockDraw(gView.lineRecord, type, gView.lineFirst, uint32_t(draw->primitiveCount));
    else
        VBPool_Unlock(gView.lineRecord);
    gView.lineRecord = nullptr;
}
} // namespace

void DX8_DrawLineStrip(const bzLineDraw *draw)
{
    DrawLines(draw, D3DPT_LINESTRIP);
}

void DX8_DrawLineList(const bzLineDraw *draw)
{
    DrawLines(draw, D3DPT_LINELIST);
}

void DX8_FreeLineVertices() {}

int32_t DrawImgMapScreenRect(float x, float y, float w, float h, bz_IMGMAP *image, const float *uv)
{
    // An image whose texture is not made yet is drawn all the same, with no texture bound to
    // stage 0 (the viewport clear draws its background image only once it has one). Without a
    // device the pool has no vertices to give: 10.
    if (!image)
        return BZ_ERROR_INVALID_PARAMETER;
    x *= bzgDX82DScaleX;
    w *= bzgDX82DScaleX;
    y *= bzgDX82DScaleY;
    h *= bzgDX82DScaleY;
    uint32_t first = 0;
    VertexBufferRecord *r = VBPool_Reserve(0x1001, 4, &first);
    if (!r || !r->vertices)
        return 10;
    const float u0 = uv ? uv[0] : 0.0f, v0 = uv ? uv[1] : 0.0f;
    const float u1 = uv ? uv[2] : 1.0f, v1 = uv ? uv[3] : 1.0f;
    // Direct3D 8 puts pixel centres at whole screen coordinates: corners half a pixel up and
    // left lie on pixel corners, so the rectangle covers exactly its pixels and an image drawn
    // at its own size puts each texel's centre on one pixel's centre (no blur from bilinear
    // filtering). The 2-D queue's rectangles and the screen quads are placed the same way.
    const float left = x - 0.5f, top = y - 0.5f, right = x + w - 0.5f, bottom = y + h - 0.5f;
    const float v[4][6] = {{left, top, 0, 1, u0, v0},
                           {right, top, 0, 1, u1, v0},
                           {right, bottom, 0, 1, u1, v1},
                           {left, bottom, 0, 1, u0, v1}};
    std::memcpy(r->vertices, v, sizeof v);
    SetCachedClipping(1);
    SetCachedTexture(0, image);
    SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG1, D3DTA_DIFFUSE, D3DTA_TEXTURE,
                D3DTOP_SELECTARG1, D3DTA_DIFFUSE);
    DisableStagesFrom(1);
    const bool blended = (image->flags & (BZ_IMGMAP_HAS_ALPHA | BZ_IMGMAP_ONE_BIT_ALPHA)) != 0;
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, blended ? 1 : 0);
    if (blended)
        SetBlendKind(BZ_DX8_BLEND_ALPHA);
    VBPool_UnlockDraw(r, D3DPT_TRIANGLEFAN, first, 2);
    return 0;
}

namespace
{
// The image's surface (its own, or level 0 of its texture) with a reference for the caller.
IDirect3DSurface8 *TakeSurface(bz_IMGMAP *image)
{
    if (auto *own = static_cast<IDirect3DSurface8 *>(image->surface))
    {
        reinterpret_cast<PDComObject *>(own)->methods->addRef(reinterpret_cast<PDComObject *>(own));
        return own;
    }
    IDirect3DSurface8 *level = nullptr;
    if (IDirect3DTexture8 *t = TextureOf(image))
        if (t->methods->GetSurfaceLevel(t, 0, &level) != D3D_OK)
            level = nullptr;
    return level;
}
} // namespace

int32_t CopyImgMapRect(bz_IMGMAP *source, bz_IMGMAP *dest, const D3DRECT *sourceRect,
                       const D3DRECT *destRect)
{
    if (!source || !dest)
        return BZ_ERROR_IMGMAP_VOID;
    IDirect3DSurface8 *from = TakeSurface(source);
    IDirect3DSurface8 *to = TakeSurface(dest);
    int32_t result = 0;
    if (!from || !to)
        result = BZ_ERROR_TEXTURE_NOT_CREATED;
    // A copy the device refuses is reported, not passed off as done: nothing was copied.
    else if (D3DXLoadSurfaceFromSurface(to, reinterpret_cast<const PALETTEENTRY *>(dest->palette),
                                        destRect, from,
                                        reinterpret_cast<const PALETTEENTRY *>(source->palette),
                                        sourceRect, D3DX_FILTER_NONE, 0) != D3D_OK)
        result = BZ_ERROR_INVALID_PARAMETER;
    ReleaseObject(from);
    ReleaseObject(to);
    return result;
}

int32_t BlitToScreenTempImgMap(bz_IMGMAP *image, const D3DRECT *sourceRect, const D3DRECT *destRect)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    IDirect3DDevice8 *d = bzgDX8Display.device;
    IDirect3DSurface8 *back = nullptr;
    if (!d || d->methods->GetBackBuffer(d, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back)
        return BZ_ERROR_TEXTURE_NOT_CREATED;
    char name[] = "BlitToScreenTempImgMap";
    bz_IMGMAP screen{};
    screen.name = name;
    screen.surface = back;
    screen.refCount = 1;
    const int32_t result = CopyImgMapRect(image, &screen, sourceRect, destRect);
    ReleaseObject(back);
    return result;
}

int32_t FillImgMapRect(bz_IMGMAP *image, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour)
{
    if (!image)
        return BZ_ERROR_IMGMAP_VOID;
    const int64_t left = x < 0 ? 0 : x, top = y < 0 ? 0 : y;
    const int64_t right = std::min<int64_t>(int64_t(x) + width, image->width);
    const int64_t bottom = std::min<int64_t>(int64_t(y) + height, image->height);
    // The pixel slot refuses every pixel alike (12 an image not locked, 68 a format it cannot
    // pack; the clip above keeps its 29 away): the fill stops and passes that code on, so a
    // caller is told neither that an image left as it was is filled, nor that it is null.
    for (int64_t py = top; py < bottom; ++py)
        for (int64_t px = left; px < right; ++px)
            if (int32_t code =
                    DX8_PutImgMapPixel(image, int32_t(px), int32_t(py), colour & 255, colour >> 24,
                                       (colour >> 16) & 255, (colour >> 8) & 255))
                return code;
    return 0;
}
