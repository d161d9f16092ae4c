#include "backends/d3d8/D3d8Draw2D.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8State.h"
#include "backends/d3d8/D3d8VBPool.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "device/TextRun.h"
#include "device/ViewportRecord.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/ImgMap.h"
#include "render/Font.h"

#include <cmath>
#include <cstring>

float &bzgDX82DScaleX = bzg2DScaleX;
float &bzgDX82DScaleY = bzg2DScaleY;

namespace
{
constexpr uint32_t kQuadFormat = 0x1401; // pre-transformed, colour, one texture set
constexpr uint32_t kLineFormat = 0x401;  // pre-transformed, colour
constexpr uint32_t kBatch = 8;

struct TwoDState
{
    TwoDPrimRecord *head;
    TwoDPrimRecord *tail;
    TwoDPrimRecord *free;
    IDirect3DVertexBuffer8 *text;
    uint32_t textWrite; // vertices
    int32_t frameStart;
};
TwoDState g2D;

struct QuadVertex
{
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
struct LineVertex
{
    float x, y, z, rhw;
    uint32_t colour;
};

// A record appended at the queue's tail with the 2-D target of the moment; null when no
// memory is left.
TwoDPrimRecord *AllocTwoDPrimRecord()
{
    if (!g2D.free)
    {
        auto *block = static_cast<TwoDPrimRecord *>(
            bz_MemAlloc(kBatch * sizeof(TwoDPrimRecord), BZ_MEM_CLEAR));
        if (!block)
            return nullptr;
        for (uint32_t i = 0; i < kBatch; ++i)
        {
            block[i].next = g2D.free;
            g2D.free = &block[i];
        }
    }
    TwoDPrimRecord *r = g2D.free;
    g2D.free = r->next;
    std::memset(r, 0, sizeof *r);
    r->viewport = bzg2DDrawMode;
    if (g2D.tail)
        g2D.tail->next = r;
    else
        g2D.head = r;
    g2D.tail = r;
    return r;
}

void Origin(float *ox, float *oy)
{
    *ox = bzg2DDrawMode ? float(bzg2DDrawMode->x) : 0.0f;
    *oy = bzg2DDrawMode ? float(bzg2DDrawMode->y) : 0.0f;
}

uint32_t AnyTranslucent(const uint32_t *colours)
{
    for (int i = 0; i < 4; ++i)
        if ((colours[i] >> 24) < 255)
            return 1;
    return 0;
}

void HoldImage(TwoDPrimRecord *r, bz_IMGMAP *image)
{
    r->image = image ? bz_AddRefImgMap(image) : nullptr;
}

IDirect3DTexture8 *TextureOf(const bz_IMGMAP *image)
{
    return image ? static_cast<IDirect3DTexture8 *>(image->texture) : nullptr;
}

uint32_t TextUsage()
{
    return bzgDX8State.hardwareVertices
               ? D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC
               : D3DUSAGE_WRITEONLY | D3DUSAGE_SOFTWAREPROCESSING | D3DUSAGE_DYNAMIC;
}

void SetCommonState()
{
    bzDX8VertexShaderKey &key = bzgDX8State.key;
    key.stage[0] &= 0x0F;
    key.flags[0] = uint8_t((key.flags[0] & 0x1F) | (1u << 5) | 0x80u);
    SetCachedRenderState(D3DRS_FOGENABLE, 0);
    SetCachedRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetCachedRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetCachedRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    SetCachedStageState(0, D3DTSS_ADDRESSU, D3DTADDRESS_CLAMP);
    SetCachedStageState(0, D3DTSS_ADDRESSV, D3DTADDRESS_CLAMP);
    SetCachedStageState(0, D3DTSS_MIPFILTER, D3DTEXF_NONE);
    SetCachedStageState(0, D3DTSS_MAGFILTER, D3DTEXF_POINT);
    // Drawn smaller than its texels (the 1024 x 768 layout on a smaller display), every texel
    // is blended into the pixels it covers: point sampling would drop whole strokes of a glyph.
    SetCachedStageState(0, D3DTSS_MINFILTER, D3DTEXF_LINEAR);
    SetCachedRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    SetCachedDepthStates(0, 0, D3DCMP_ALWAYS);
    SetCachedRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
}

void SetRecordStages(const TwoDPrimRecord *r)
{
    IDirect3DTexture8 *texture = TextureOf(r->image);
    // The test is of the image's texture, not of the image: a record whose image has no texture
    // yet (its pixels not made into one, or the texture could not be made) has nothing to
    // sample, and is drawn as a record without an image, in its vertex colours. Set up as an
    // image, its empty stage would give a colour the device does not fix (this platform's
    // device gives opaque black) and, unblended, an alpha that passes the test everywhere: a
    // solid block where the picture should be.
    if (!texture)
    {
        SetCachedTexture(0, nullptr);
        SetCachedRenderState(D3DRS_ALPHAREF, 1);
        SetStageOps(0, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_DIFFUSE,
                    D3DTOP_SELECTARG2, D3DTA_DIFFUSE);
        DisableStagesFrom(0);
        return;
    }
    SetCachedTexture(0, r->image);
    uint32_t alphaOp;
    if (r->blended)
    {
        SetCachedRenderState(D3DRS_ALPHAREF, 1);
        alphaOp = D3DTOP_MODULATE;
    }
    else
    {
        SetCachedRenderState(D3DRS_ALPHAREF, (r->image->flags & BZ_IMGMAP_ONE_BIT_ALPHA) ? 254 : 2);
        alphaOp = D3DTOP_SELECTARG1;
    }
    if (r->image->deviceFormat == D3DFMT_A8)
        SetStageOps(0, D3DTA_TEXTURE, D3DTOP_SELECTARG2, D3DTA_DIFFUSE, D3DTA_TEXTURE, alphaOp,
                    D3DTA_DIFFUSE);
    else
        SetStageOps(0, D3DTA_TEXTURE, D3DTOP_MODULATE, D3DTA_DIFFUSE, D3DTA_TEXTURE, alphaOp,
                    D3DTA_DIFFUSE);
    DisableStagesFrom(1);
}

void WriteLine(LineVertex *v, float x0, float y0, float x1, float y1, uint32_t colour)
{
    v[0] = {x0, y0, 0.0f, 1.0f, colour};
    v[1] = {x1, y1, 0.0f, 1.0f, colour};
}

// A pool reservation with its vertices, or null (the record is then skipped).
VertexBufferRecord *Reserve(uint32_t format, uint32_t n, uint32_t *first)
{
    VertexBufferRecord *b = VBPool_Reserve(format, n, first);
    return b && b->vertices ? b : nullptr;
}

void DrawRecord(const TwoDPrimRecord *r)
{
    uint32_t first = 0;
    switch (r->type)
    {
    case BZ_DX8_2D_QUAD:
    {
        VertexBufferRecord *b = Reserve(kQuadFormat, 4, &first);
        if (!b)
            return;
        auto *v = reinterpret_cast<QuadVertex *>(b->vertices);
        for (int i = 0; i < 4; ++i)
            v[i] = {r->x[i], r->y[i], 0.0f, 1.0f, r->colour[i], r->u[i], r->v[i]};
        VBPool_UnlockDraw(b, D3DPT_TRIANGLEFAN, first, 2);
        return;
    }
    case BZ_DX8_2D_LINE:
    {
        VertexBufferRecord *b = Reserve(kLineFormat, 2, &first);
        if (!b)
            return;
        WriteLine(reinterpret_cast<LineVertex *>(b->vertices), r->x[0], r->x[2], r->x[1], r->x[3],
                  r->colour[0]);
        VBPool_UnlockDraw(b, D3DPT_LINELIST, first, 1);
        return;
    }
    case BZ_DX8_2D_BOX:
    {
        VertexBufferRecord *b = Reserve(kLineFormat, 8, &first);
        if (!b)
            return;
        auto *v = reinterpret_cast<LineVertex *>(b->vertices);
        const float x0 = r->x[0], x1 = r->x[1], y0 = r->x[2], y1 = r->x[3];
        WriteLine(v, x0, y0, x1, y0, r->colour[0]);     // top
        WriteLine(v + 2, x0, y0, x0, y1, r->colour[0]); // left
        WriteLine(v + 4, x0, y1, x1, y1, r->colour[1]); // bottom
        WriteLine(v + 6, x1, y0, x1, y1, r->colour[1]); // right
        VBPool_UnlockDraw(b, D3DPT_LINELIST, first, 4);
        return;
    }
    case BZ_DX8_2D_TEXT:
    {
        IDirect3DDevice8 *d = bzgDX8State.device;
        if (!g2D.text || !d || r->count == 0)
            return;
        // Pre-transformed vertices bind their FVF code and have no shader record: no hint.
        SelectVertexShader(kQuadFormat, nullptr);
        SetCachedStreamSource(0, g2D.text, BZ_DX8_TEXT_VERTEX_BYTES);
        d->methods->DrawPrimitive(d, D3DPT_TRIANGLELIST, r->first, r->count);
        return;
    }
    default: return;
    }
}

// Queues a quad over the corners (already in screen pixels).
int32_t QueueQuad(const float *xs, const float *ys, const float *us, const float *vs,
                  const uint32_t *colours, int32_t blend, bz_IMGMAP *image)
{
    TwoDPrimRecord *r = AllocTwoDPrimRecord();
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    r->type = BZ_DX8_2D_QUAD;
    r->blend = blend;
    HoldImage(r, image);
    const uint32_t white[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    if (!colours)
        colours = white;
    r->blended = AnyTranslucent(colours);
    for (int i = 0; i < 4; ++i)
    {
        r->x[i] = xs[i];
        r->y[i] = ys[i];
        r->u[i] = us[i];
        r->v[i] = vs[i];
        r->colour[i] = colours[i];
    }
    return 0;
}
} // namespace

const TwoDPrimRecord *DX8_2DQueueHead()
{
    return g2D.head;
}

uint32_t DX8_2DTextWritePosition()
{
    return g2D.textWrite;
}

void DX8_Mark2DFrameStart()
{
    g2D.frameStart = 1;
}

int32_t DX8_Draw2DBox(float x, float y, float w, float h, uint32_t colour1, uint32_t colour2,
                      int32_t blend)
{
    TwoDPrimRecord *r = AllocTwoDPrimRecord();
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    float ox, oy;
    Origin(&ox, &oy);
    r->type = BZ_DX8_2D_BOX;
    r->blend = blend;
    r->blended = 1;
    r->x[0] = x + ox;
    r->x[1] = x + (w - 1.0f) + ox;
    r->x[2] = y + oy;
    r->x[3] = y + (h - 1.0f) + oy;
    // The colours in their own typed field (see TwoDPrimRecord), not in y[].
    r->colour[0] = colour1;
    r->colour[1] = colour2;
    return 0;
}

int32_t DX8_Draw2DLine(float x0, float y0, float x1, float y1, uint32_t colour, int32_t blend)
{
    TwoDPrimRecord *r = AllocTwoDPrimRecord();
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    float ox, oy;
    Origin(&ox, &oy);
    r->type = BZ_DX8_2D_LINE;
    r->blend = blend;
    r->blended = 1;
    r->x[0] = std::round(x0 * bzgDX82DScaleX) + ox;
    r->x[1] = std::round(x1 * bzgDX82DScaleX) + ox;
    r->x[2] = std::round(y0 * bzgDX82DScaleY) + oy;
    r->x[3] = std::round(y1 * bzgDX82DScaleY) + oy;
    r->colour[0] = colour;
    return 0;
}

int32_t DX8_Draw2DRectColours(float x, float y, float w, float h, const uint32_t *colours,
                              int32_t blend, bz_IMGMAP *image, const float *uv)
{
    x = std::round(x * bzgDX82DScaleX);
    y = std::round(y * bzgDX82DScaleY);
    w = std::round(w * bzgDX82DScaleX);
    h = std::round(h * bzgDX82DScaleY);
    if (w == 0.0f && image)
        w = float(image->width);
    if (h == 0.0f && image)
        h = float(image->height);
    // A negative size draws the rectangle mirrored across its x (or y) edge, as the OpenGL back
    // end draws it (2-D quads are not culled); only a size of 0, or one not a number, is empty.
    if (w == 0.0f || h == 0.0f || std::isnan(w) || std::isnan(h))
        return 0;
    float ox, oy;
    Origin(&ox, &oy);
    const float l = x + ox - 0.5f, t = y + oy - 0.5f, rt = l + w, b = t + h;
    const float xs[4] = {l, rt, rt, l};
    const float ys[4] = {t, t, b, b};
    const float u0 = uv ? uv[0] : 0.0f, v0 = uv ? uv[1] : 0.0f;
    const float u1 = uv ? uv[2] : 1.0f, v1 = uv ? uv[3] : 1.0f;
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    return QueueQuad(xs, ys, us, vs, colours, blend, image);
}

int32_t DX8_Draw2DRect(float x, float y, float w, float h, uint32_t colour, int32_t blend,
                       bz_IMGMAP *image, const float *uv)
{
    const uint32_t colours[4] = {colour, colour, colour, colour};
    return DX8_Draw2DRectColours(x, y, w, h, colours, blend, image, uv);
}

// The image slots take the arguments of the renderer table, which both back ends answer alike:
// the rectangle itself (0 for the image's size), texture coordinates rather than a source
// rectangle in texels, and the angle. No caller gives a pivot through it, so the quad turns
// about its centre; slot 33 draws it white, slot 34 white at the alpha it is given.
namespace
{
int32_t QueueImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                   bz_IMGMAP *image, float angle, uint32_t colour)
{
    if (w == 0.0f && image)
        w = float(image->width);
    if (h == 0.0f && image)
        h = float(image->height);
    x *= bzgDX82DScaleX;
    // The scaled width is whole pixels (its fraction dropped); the height keeps its fraction.
    w = std::trunc(w * bzgDX82DScaleX);
    y *= bzgDX82DScaleY;
    h *= bzgDX82DScaleY;
    if (!(w > 0.0f) || !(h > 0.0f))
        return 0;
    const float px = w * 0.5f, py = h * 0.5f;
    const float dx[4] = {-px - 0.5f, w - px - 0.5f, w - px - 0.5f, -px - 0.5f};
    const float dy[4] = {-py - 0.5f, -py - 0.5f, h - py - 0.5f, h - py - 0.5f};
    bzM34 turn;
    bz_M34_RotationZ(&turn, angle);
    float ox, oy;
    Origin(&ox, &oy);
    float xs[4], ys[4];
    for (int i = 0; i < 4; ++i)
    {
        bzV3 corner = {{{dx[i], dy[i], 0.0f}}};
        bz_M34_TransformPoint(&turn, &corner);
        xs[i] = corner.x + x + px + ox;
        ys[i] = corner.y + y + py + oy;
    }
    const float u0 = uv ? uv[0] : 0.0f, v0 = uv ? uv[1] : 0.0f;
    const float u1 = uv ? uv[2] : 1.0f, v1 = uv ? uv[3] : 1.0f;
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    const uint32_t colours[4] = {colour, colour, colour, colour};
    return QueueQuad(xs, ys, us, vs, colours, blend, image);
}
} // namespace

int32_t DX8_Draw2DImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                        uint32_t, bz_IMGMAP *image, float angle, float)
{
    return QueueImage(x, y, w, h, blend, uv, image, angle, 0xFFFFFFFFu);
}

int32_t DX8_Draw2DImageRotated(float x, float y, float w, float h, int32_t blend, const float *uv,
                               uint32_t, bz_IMGMAP *image, float angle, float alpha)
{
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    const uint32_t colour = (static_cast<uint32_t>(std::lround(a * 255.0f)) << 24) | 0x00FFFFFFu;
    return QueueImage(x, y, w, h, blend, uv, image, angle, colour);
}

void DX8_Create2DBuffers()
{
    IDirect3DDevice8 *d = bzgDX8State.device;
    if (g2D.text || !d)
        return;
    if (d->methods->CreateVertexBuffer(d, BZ_DX8_TEXT_BUFFER_BYTES, TextUsage(),
                                       VertexFormatToFVF(kQuadFormat), D3DPOOL_DEFAULT,
                                       &g2D.text) != D3D_OK)
        g2D.text = nullptr;
    g2D.frameStart = 1;
    g2D.textWrite = 0;
}

void DX8_Release2DBuffers()
{
    if (!g2D.text)
        return;
    if (bzgDX8State.stream == g2D.text)
        ForgetStreamAndShader();
    reinterpret_cast<PDComObject *>(g2D.text)->methods->release(
        reinterpret_cast<PDComObject *>(g2D.text));
    g2D.text = nullptr;
}

void DX8_Add2DVertexList(bzTextRun *run)
{
    if (!run || !run->fill || run->vertexCount <= 0)
        return;
    if (!g2D.text)
        DX8_Create2DBuffers();
    if (!g2D.text)
        return;
    const uint32_t n = uint32_t(run->vertexCount);
    // A run larger than the whole buffer is refused whatever the position.
    if (n > BZ_DX8_TEXT_CAPACITY)
        return;
    uint32_t flags;
    if (g2D.frameStart)
    {
        g2D.frameStart = 0;
        g2D.textWrite = 0;
        flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    }
    else
    {
        if (g2D.textWrite + n >= BZ_DX8_TEXT_CAPACITY)
            return;
        flags = D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK;
    }
    uint8_t *p = nullptr;
    if (g2D.text->methods->Lock(g2D.text, g2D.textWrite * BZ_DX8_TEXT_VERTEX_BYTES,
                                n * BZ_DX8_TEXT_VERTEX_BYTES, &p, flags) != D3D_OK ||
        !p)
        return;
    TwoDPrimRecord *r = AllocTwoDPrimRecord();
    if (!r)
    {
        g2D.text->methods->Unlock(g2D.text);
        return;
    }
    r->first = g2D.textWrite;
    g2D.textWrite += n;
    int32_t written = run->fill(run, reinterpret_cast<bzTextVertex *>(p));
    g2D.text->methods->Unlock(g2D.text);
    if (written < 0)
        written = 0;
    if (uint32_t(written) > n)
        written = int32_t(n);
    r->type = BZ_DX8_2D_TEXT;
    r->blended = 1;
    HoldImage(r, run->font ? run->font->image : nullptr);
    // Nothing of ours gives a font style a 2-D blend kind (a font's own blend word is the game's,
    // 7 for its faded texts, which is none of the kinds 0-5): text is alpha blended, as OpenGL
    // draws it.
    r->blend = BZ_DX8_BLEND_ALPHA;
    r->count = uint32_t(written) / 3;
}

void DX8_Flush2D()
{
    if (!g2D.head)
        return;
    SetCommonState();
    while (TwoDPrimRecord *r = g2D.head)
    {
        g2D.head = r->next;
        if (r->viewport)
            DX8_SetViewport(r->viewport);
        else
            SetFullScreenViewport();
        SetRecordStages(r);
        SetBlendKind(r->blend);
        DrawRecord(r);
        if (r->image)
            bz_ReleaseImgMap(r->image);
        r->image = nullptr;
        r->next = g2D.free;
        g2D.free = r;
    }
    g2D.tail = nullptr;
}

void DX8_Clear2DQueue()
{
    while (TwoDPrimRecord *r = g2D.head)
    {
        g2D.head = r->next;
        if (r->image)
            bz_ReleaseImgMap(r->image);
        r->image = nullptr;
        r->next = g2D.free;
        g2D.free = r;
    }
    g2D.tail = nullptr;
}
