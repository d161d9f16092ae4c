/*
 * Queues 2-D drawing (lines, rectangles, turned pictures and text vertex runs) as records in one
 * list and draws the whole list in queue order when OGL_Flush2D is called. Each draw call takes a
 * record from a free list, fills it with screen coordinates already scaled by the shared 2-D
 * scale, and links it at the tail along with a reference to its picture and the 2-D target current
 * at that moment. Text vertices go into one fixed pool that records index by first vertex and
 * count. The flush sets the 2-D render state, draws every record, releases the picture references,
 * returns the records to the free list and empties the pool, so pool room lasts only until the
 * next flush. The helpers above the queue set up depth-tested overlays and blending for other
 * callers.
 */
#include "backends/gl/GlDraw2D.h"

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlExtensions.h"
#include "backends/gl/GlStageState.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "device/TextRun.h"
#include "device/ViewportRecord.h"
#include "maths/Matrix.h"
#include "models/ImgMap.h"
#include "render/Font.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>

// Aliases of the shared 2-D scale: a layout coordinate times these gives the screen pixel offset
// from the target's corner.
float &bzgOGL2DScaleX = bzg2DScaleX;
float &bzgOGL2DScaleY = bzg2DScaleY;

namespace
{
enum : int32_t
{
    kQuad = 0,
    kLine = 1,
    kVertexList = 3,
};

// One queued primitive; the arrays hold the four corners in order top-left, top-right,
// bottom-right, bottom-left. A line keeps x0, x1, y0, y1 in x[0] to x[3] and uses only colour[0].
struct Record
{
    Record *next;
    int32_t kind;
    // Released in OGL_Flush2D once drawn.
    bz_IMGMAP *image; // one reference while queued
    int32_t blend;
    // The 2-D target current when the record was queued; null means the whole screen.
    bzViewport *viewport;
    float x[4];
    float y[4];
    float u[4];
    float v[4];
    uint32_t colour[4];
    int32_t first; // vertex lists: the first pool vertex and the count
    int32_t count;
};

// Records are allocated this many at a time and are only ever handed back to the free list.
constexpr int32_t kRefill = 8;

Record *gFree;
Record *gHead;
Record *gTail;
// Records queued since the last flush; gPoolCount counts pool vertices used since then.
int32_t gQueued;
bzTextVertex gPool[BZ_OGL_2D_POOL_VERTICES];
int32_t gPoolCount;

// A record from the free list, refilled eight at a time; null when memory runs out.
Record *Take()
{
    if (!gFree)
    {
        auto *block = static_cast<Record *>(bz_MemAlloc(kRefill * sizeof(Record), 0));
        if (!block)
            return nullptr;
        for (int32_t i = 0; i < kRefill; ++i)
        {
            block[i].next = gFree;
            gFree = &block[i];
        }
    }
    Record *r = gFree;
    gFree = r->next;
    *r = Record{};
    return r;
}

void Queue(Record *r, bz_IMGMAP *image, int32_t blend)
{
    // The reference keeps the picture alive until the flush draws it, even if the caller lets it
    // go first.
    r->image = image ? bz_AddRefImgMap(image) : nullptr;
    r->blend = blend;
    r->viewport = bzg2DDrawMode;
    if (gTail)
        gTail->next = r;
    else
        gHead = r;
    gTail = r;
    ++gQueued;
}

// A quad record, and the origin of the 2-D target: its corner on the screen, or (0, 0) for
// the whole screen.
Record *TakeQuad(float *x, float *y)
{
    *x = bzg2DDrawMode ? static_cast<float>(bzg2DDrawMode->x) : 0.0f;
    *y = bzg2DDrawMode ? static_cast<float>(bzg2DDrawMode->y) : 0.0f;
    Record *r = Take();
    if (r)
        r->kind = kQuad;
    return r;
}

// The viewport and pixel projection of a record's target.
void SetTarget(const bzViewport *viewport)
{
    float x0 = 0.0f;
    float y0 = 0.0f;
    float w = static_cast<float>(bzgOGLDisplay.screenWidth);
    float h = static_cast<float>(bzgOGLDisplay.screenHeight);
    if (viewport)
    {
        x0 = static_cast<float>(viewport->x);
        y0 = static_cast<float>(viewport->y);
        w = static_cast<float>(viewport->width);
        h = static_cast<float>(viewport->height);
        // OpenGL counts viewport rows from the bottom: on a 768-row screen a target at y 0 and 100
        // high starts at GL row 668.
        glViewport(viewport->x, bzgOGLDisplay.screenHeight - viewport->y - viewport->height,
                   viewport->width, viewport->height);
    }
    else
        glViewport(0, 0, bzgOGLDisplay.screenWidth, bzgOGLDisplay.screenHeight);
    // An empty target keeps the viewport but loads no projection.
    if (w <= 0.0f || h <= 0.0f)
        return;
    // Screen pixel (x, y), y down, lands on its pixel centre.
    float m[16] = {};
    m[0] = 2.0f / w;
    m[5] = -2.0f / h;
    m[10] = 1.0f;
    // With w 1024 and x0 0, pixel x 0 maps to -1 + 1/1024, the centre of the first pixel column; a
    // target's x0 is subtracted so screen coordinates stay valid inside a viewport.
    m[12] = 1.0f / w - 1.0f - 2.0f * x0 / w;
    m[13] = 1.0f - 1.0f / h + 2.0f * y0 / h;
    m[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);
}

void SetTexture(const bz_IMGMAP *image)
{
    if (!image)
    {
        glDisable(GL_TEXTURE_2D);
        return;
    }
    glEnable(GL_TEXTURE_2D);
    OGL_BindTexture(image->textureName);
    // Without combine stages the texture environment mode is left as it was.
    if (bzgOGLCaps & BZ_OGL_CAP_COMBINE_STAGES)
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
        if (image->format == BZ_IMAGE_ALPHA)
        {
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_PRIMARY_COLOR);
        }
        else
        {
            glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_MODULATE);
            glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
        }
    }
    // Drawn at its own size or larger a texel stays one sharp block; drawn smaller (text and
    // pictures of the 1024 x 768 layout on a smaller display) every texel is blended into the
    // pixels it covers, so that no stroke of a glyph one or two texels wide falls between the
    // pixels' sample points.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
}

void Colour4(uint32_t c)
{
    // The colour is packed as alpha, red, green, blue from the top byte down: 0x80FF0000 is red at
    // about half alpha.
    glColor4ub(static_cast<GLubyte>(c >> 16), static_cast<GLubyte>(c >> 8), static_cast<GLubyte>(c),
               static_cast<GLubyte>(c >> 24));
}

void DrawRecord(const Record &r)
{
    switch (r.kind)
    {
    case kQuad:
        glBegin(GL_QUADS);
        for (int i = 0; i < 4; ++i)
        {
            Colour4(r.colour[i]);
            glTexCoord2f(r.u[i], r.v[i]);
            glVertex2f(r.x[i], r.y[i]);
        }
        glEnd();
        break;
    case kLine:
        glBegin(GL_LINES);
        Colour4(r.colour[0]);
        // The line's y coordinates live in x[2] and x[3].
        glVertex2f(r.x[0], r.x[2]);
        glVertex2f(r.x[1], r.x[3]);
        glEnd();
        break;
    case kVertexList:
        // Text keeps the vertex colours' red, green and blue; their alpha is not passed.
        glBegin(GL_TRIANGLES);
        // first and count were checked against the pool when queued.
        for (int32_t i = r.first; i < r.first + r.count; ++i)
        {
            const bzTextVertex &v = gPool[i];
            glTexCoord2f(v.u, v.v);
            glColor3ub(static_cast<GLubyte>(v.colour >> 16), static_cast<GLubyte>(v.colour >> 8),
                       static_cast<GLubyte>(v.colour));
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        break;
    default: break;
    }
}
} // namespace

// Sets state for blended overlays that are hidden by the scene's depth but leave the depth buffer
// unwritten.
void OGL_BeginDepthTestedOverlay(int32_t blend)
{
    glDisable(GL_CULL_FACE);
    glDisable(GL_ALPHA_TEST);
    OGL_SetStageState(BZ_OGL_STAGE_LIGHTING, 0);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    OGL_SetBlendKind(blend);
}

bool OGL_BindOverlayImage(const bz_IMGMAP *image)
{
    // A picture without a texture name gives untextured drawing and false, so the caller can skip
    // the combine set-up.
    if (!image || !image->textureName)
    {
        glDisable(GL_TEXTURE_2D);
        return false;
    }
    if (bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE)
    {
        OGL_ActiveTexture(GL_TEXTURE0);
        OGL_ClientActiveTexture(GL_TEXTURE0);
    }
    glEnable(GL_TEXTURE_2D);
    OGL_BindTexture(image->textureName);
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0, 0);
    OGL_SetStageState(BZ_OGL_STAGE_MATRIX0, 0);
    return true;
}

void OGL_CombineOverlayImage(bool rgbFromTexture, bool alphaFromTexture)
{
    // Without combine stages both channels are the texture times the vertex colour, whatever the
    // flags ask.
    if (!(bzgOGLCaps & BZ_OGL_CAP_COMBINE_STAGES))
    {
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        return;
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, rgbFromTexture ? GL_MODULATE : GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, rgbFromTexture ? GL_TEXTURE : GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, alphaFromTexture ? GL_MODULATE : GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, alphaFromTexture ? GL_TEXTURE : GL_PRIMARY_COLOR);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_PRIMARY_COLOR);
    // Resets any colour scale another stage may have left on this unit.
    if (bzgOGLCaps & BZ_OGL_CAP_COMBINE)
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
}

void OGL_SetBlendKind(int32_t blend)
{
    // Unknown kinds fall to ordinary alpha blending.
    switch (blend)
    {
    case BZ_OGL_BLEND_ADD:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        bzgOGLBlendEquation(GL_FUNC_ADD);
        break;
    case BZ_OGL_BLEND_MULTIPLY:
        glBlendFunc(GL_DST_COLOR, GL_ZERO);
        bzgOGLBlendEquation(GL_FUNC_ADD);
        break;
    case BZ_OGL_BLEND_SUBTRACT:
        // Reverse subtraction makes the result the destination minus the source times its alpha.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        bzgOGLBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        break;
    default:
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        bzgOGLBlendEquation(GL_FUNC_ADD);
        break;
    }
}

int32_t OGL_Draw2DLine(float x0, float y0, float x1, float y1, uint32_t colour, int32_t blend)
{
    Record *r = Take();
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    r->kind = kLine;
    // Truncation snaps ends to whole pixels toward zero: 10.7 becomes 10, -0.5 becomes 0.
    r->x[0] = static_cast<float>(static_cast<int32_t>(x0 * bzgOGL2DScaleX));
    r->x[1] = static_cast<float>(static_cast<int32_t>(x1 * bzgOGL2DScaleX));
    r->x[2] = static_cast<float>(static_cast<int32_t>(y0 * bzgOGL2DScaleY));
    r->x[3] = static_cast<float>(static_cast<int32_t>(y1 * bzgOGL2DScaleY));
    r->colour[0] = colour;
    Queue(r, nullptr, blend);
    return 0;
}

int32_t OGL_Draw2DRectColours(float x, float y, float w, float h, const uint32_t *colours,
                              int32_t blend, bz_IMGMAP *image, const float *uv)
{
    float ox = 0.0f;
    float oy = 0.0f;
    Record *r = TakeQuad(&ox, &oy);
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    // No origin offset is added to lines, only to quads.
    const float left = x * bzgOGL2DScaleX + ox;
    const float top = y * bzgOGL2DScaleY + oy;
    const float right = (x + w) * bzgOGL2DScaleX + ox;
    const float bottom = (y + h) * bzgOGL2DScaleY + oy;
    const float xs[4] = {left, right, right, left};
    const float ys[4] = {top, top, bottom, bottom};
    // A null uv maps the whole picture, 0 to 1 on both axes.
    const float u0 = uv ? uv[0] : 0.0f, v0 = uv ? uv[1] : 0.0f;
    const float u1 = uv ? uv[2] : 1.0f, v1 = uv ? uv[3] : 1.0f;
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    for (int i = 0; i < 4; ++i)
    {
        r->x[i] = xs[i];
        r->y[i] = ys[i];
        r->u[i] = us[i];
        r->v[i] = vs[i];
        // Null colours give opaque white corners.
        r->colour[i] = colours ? colours[i] : 0xFFFFFFFFu;
    }
    Queue(r, image, blend);
    return 0;
}

int32_t OGL_Draw2DRect(float x, float y, float w, float h, uint32_t colour, int32_t blend,
                       bz_IMGMAP *image, const float *uv)
{
    const uint32_t colours[4] = {colour, colour, colour, colour};
    return OGL_Draw2DRectColours(x, y, w, h, colours, blend, image, uv);
}

namespace
{
// The white of a picture at the alpha the rotated-image slot is given (clamped to 0 to 1).
uint32_t AlphaWhite(float alpha)
{
    // Example: alpha 0.5 gives lround(127.5) = 128, so the colour is 0x80FFFFFF.
    const float a = alpha > 0.0f ? (alpha < 1.0f ? alpha : 1.0f) : 0.0f;
    return (static_cast<uint32_t>(std::lround(a * 255.0f)) << 24) | 0x00FFFFFFu;
}

int32_t QueueImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                   bz_IMGMAP *image, float angle, uint32_t colour)
{
    float ox = 0.0f;
    float oy = 0.0f;
    Record *r = TakeQuad(&ox, &oy);
    if (!r)
        return BZ_ERROR_NO_MEMORY;
    const float u0 = uv ? uv[0] : 0.0f;
    const float v0 = uv ? uv[1] : 0.0f;
    const float u1 = uv ? uv[2] : 1.0f;
    const float v1 = uv ? uv[3] : 1.0f;
    const float us[4] = {u0, u1, u1, u0};
    const float vs[4] = {v0, v0, v1, v1};
    // Corners as offsets from the centre, turned about it when there is an angle.
    const float hw = w * 0.5f;
    const float hh = h * 0.5f;
    const float dx[4] = {-hw, hw, hw, -hw};
    const float dy[4] = {-hh, -hh, hh, hh};
    bzM33 turn;
    bz_M33_RotationZ(&turn, angle);
    for (int i = 0; i < 4; ++i)
    {
        float cx = dx[i];
        float cy = dy[i];
        // A zero angle keeps the corners exact instead of passing them through the rotation
        // matrix.
        if (angle != 0.0f)
        {
            cx = dx[i] * turn.row[0].x + dy[i] * turn.row[1].x;
            cy = dx[i] * turn.row[0].y + dy[i] * turn.row[1].y;
        }
        // The centre x + hw, y + hh is the turning point; scaling comes after turning, so a turn
        // under unequal X and Y scales is stretched.
        r->x[i] = (x + hw + cx) * bzgOGL2DScaleX + ox;
        r->y[i] = (y + hh + cy) * bzgOGL2DScaleY + oy;
        r->u[i] = us[i];
        r->v[i] = vs[i];
        r->colour[i] = colour;
    }
    Queue(r, image, blend);
    return 0;
}
} // namespace

int32_t OGL_Draw2DImage(float x, float y, float w, float h, int32_t blend, const float *uv,
                        uint32_t, bz_IMGMAP *image, float angle, float)
{
    // The colour and last float are ignored: the picture is always drawn opaque white.
    return QueueImage(x, y, w, h, blend, uv, image, angle, 0xFFFFFFFFu);
}

// The rotated picture is drawn white at the alpha given last, so that a turned picture can fade.
int32_t OGL_Draw2DImageRotated(float x, float y, float w, float h, int32_t blend, const float *uv,
                               uint32_t, bz_IMGMAP *image, float angle, float alpha)
{
    return QueueImage(x, y, w, h, blend, uv, image, angle, AlphaWhite(alpha));
}

void OGL_Add2DVertexList(bzTextRun *run)
{
    // A run that does not fit the pool's remaining room is dropped whole, not cut short.
    if (!run || !run->fill || run->vertexCount <= 0 ||
        run->vertexCount > BZ_OGL_2D_POOL_VERTICES - gPoolCount)
        return;
    Record *r = Take();
    if (!r)
        return;
    // The fill callback writes straight into the pool; its count is clamped to 0 to vertexCount,
    // so a failing fill queues an empty record.
    int32_t written = run->fill(run, gPool + gPoolCount);
    if (written < 0)
        written = 0;
    if (written > run->vertexCount)
        written = run->vertexCount;
    r->kind = kVertexList;
    r->first = gPoolCount;
    r->count = written;
    gPoolCount += written;
    // Text always uses alpha blending and its font's picture.
    Queue(r, run->font ? run->font->image : nullptr, BZ_OGL_BLEND_ALPHA);
}

void OGL_Flush2D()
{
    // Lighting, depth test and depth writes are off so 2-D drawing lies over everything in queue
    // order.
    OGL_SetStageState(BZ_OGL_STAGE_LIGHTING, 0);
    glDepthMask(GL_FALSE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_ALPHA_TEST);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glEnable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    if (bzgOGLCaps & BZ_OGL_CAP_COMBINE)
        glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 1.0f);
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0, 0);
    OGL_SetStageState(BZ_OGL_STAGE_TEXGEN0 + 1, 0);
    OGL_SetStageState(BZ_OGL_STAGE_MATRIX0, 0);
    OGL_SetStageState(BZ_OGL_STAGE_MATRIX0 + 1, 0);
    // The 3-D drawing's sharpening bias of unit 0 would keep every picture drawn at more than
    // a quarter of its size on its magnification filter: the 2-D drawing takes none, so that
    // one drawn smaller is filtered (see SetTexture).
    const bool bias = (bzgOGLCaps & BZ_OGL_CAP_LOD_BIAS) != 0;
    if (bias)
    {
        if (bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE)
            OGL_ActiveTexture(GL_TEXTURE0);
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, 0.0f);
    }

    // The viewport and projection change only when the target pointer differs from the last
    // record's, so a run on one target sets them once.
    bool first = true;
    const bzViewport *target = nullptr;
    for (const Record *r = gHead; r; r = r->next)
    {
        if (first || r->viewport != target)
        {
            target = r->viewport;
            SetTarget(target);
            first = false;
        }
        SetTexture(r->image);
        OGL_SetBlendKind(r->blend);
        DrawRecord(*r);
    }

    // Releasing happens after all drawing, so a picture queued several times stays alive through
    // the whole pass.
    while (gHead)
    {
        Record *r = gHead;
        gHead = r->next;
        if (r->image)
            bz_ReleaseImgMap(r->image);
        r->next = gFree;
        gFree = r;
    }
    gTail = nullptr;
    gQueued = 0;
    // Resetting the pool makes every vertex list's indices stale, so no record may outlive this
    // point.
    gPoolCount = 0;
    glDisable(GL_BLEND);
    if (bias)
    {
        if (bzgOGLCaps & BZ_OGL_CAP_MULTITEXTURE)
            OGL_ActiveTexture(GL_TEXTURE0);
        // Puts back the bias the 3-D drawing relies on.
        glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, BZ_OGL_LOD_BIAS);
    }
}

int32_t OGL_2DPoolCount()
{
    return gPoolCount;
}

int32_t OGL_2DQueuedCount()
{
    return gQueued;
}

// Covers the whole viewport only while the projection and model-view matrices are identity.
void OGL_DrawClipRect()
{
    glBegin(GL_QUADS);
    glVertex2f(-1.0f, -1.0f);
    glVertex2f(1.0f, -1.0f);
    glVertex2f(1.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glEnd();
}

void OGL_DrawScreenRectGL(int32_t, uint32_t colour, int32_t blend)
{
    // Identity matrices make the clip rectangle cover the whole viewport.
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // ALWAYS with writes off draws over everything without changing the depth buffer.
    glDepthFunc(GL_ALWAYS);
    glDepthMask(GL_FALSE);
    OGL_SetStageState(BZ_OGL_STAGE_LIGHTING, 0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    switch (blend)
    {
    case 0: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
    case 1: glBlendFunc(GL_SRC_ALPHA, GL_ONE); break;
    case 3: glBlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR); break;
    case 4: glBlendFunc(GL_ZERO, GL_SRC_COLOR); break;
    // Other blend values draw the colour opaque.
    default: glDisable(GL_BLEND); break;
    }
    // glColor3ub sets full alpha, so the colour's top byte never takes part in the blend.
    glColor3ub(static_cast<GLubyte>(colour >> 16), static_cast<GLubyte>(colour >> 8),
               static_cast<GLubyte>(colour));
    OGL_DrawClipRect();
}
