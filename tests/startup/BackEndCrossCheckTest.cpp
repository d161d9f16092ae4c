// The two back ends side by side: one 640 x 480 frame drawn through the renderer table by the
// OpenGL back end and again by the Direct3D 8 back end (each installed in turn, its display set
// up and shut down again), both read back, written as pictures with their difference (x 4), and
// compared: at most 3 levels per channel on pixels 2 or more pixels from an edge in either
// picture, and differing edge pixels at most 1% of the frame, unless a case says otherwise.
//
// Where the back ends draw apart by design, the scene keeps out of it, the edge allowance covers
// it, or a case of its own below states how far apart they may land and why (16-bit and
// compressed textures, blend kinds 2 to 5, fog, glow):
// - OpenGL draws no 2-D boxes, streaks or after-image, and its text drops vertex alpha: the
//   scenes have none of them; the fog and the glow are Direct3D 8's alone.
// - OpenGL puts a 2-D rectangle's corners on pixel centres, Direct3D 8 half a pixel up and left
//   on pixel corners: a rectangle's edge rows and columns may differ (edge pixels).
// - OpenGL draws a rectangle as one quad, which the driver splits on either diagonal; Direct3D 8
//   as two triangles over its first and third corners: four corner colours differ inside unless
//   they shade a plane (first + third = second + fourth), as the scene's do.
#include "backends/gl/GlTestSupport.h"
#include "support/BackEndSwitch.h"
#include "support/RenderTableRecorder.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Effects.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8ReadBack.h"
#include "backends/d3d8/D3d8Renderer.h"
#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlDraw2D.h"
#include "backends/gl/GlExtensions.h"
#include "backends/gl/GlReadBack.h"
#include "backends/gl/GlRenderer.h"
#include "backends/gl/GlWindowSystem.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "device/TextRun.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/DisplayModels.h"
#include "models/ImgFile.h"
#include "models/ImgMap.h"
#include "models/Material.h"
#include "models/Model.h"
#include "models/SceneLink.h"
#include "render/DrawQueue.h"
#include "render/FrameDriver.h"
#include "render/Font.h"
#include "render/RenderCommands.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
#include "scene/Light.h"
#include "scene/Lump.h"
#include "scene/ParticleSystem.h"
#include "scene/SceneServices.h"
#include "support/RenderFrameSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr int kW = 640;
constexpr int kH = 480;
using Frame = std::vector<uint8_t>; // red, green, blue, alpha; top row first

// A top-first frame as a picture into the build folder.
void WritePicture(const std::string &name, const Frame &rgba)
{
    Frame bottomFirst(rgba.size());
    const size_t row = size_t(kW) * 4;
    for (int y = 0; y < kH; ++y)
        std::memcpy(&bottomFirst[size_t(kH - 1 - y) * row], &rgba[size_t(y) * row], row);
    SavePicture(name, kW, kH, bottomFirst);
}

// Channel c (red, green, blue) of pixel (x, y) of a frame.
int Channel(const Frame &f, int x, int y, int c)
{
    return int(f[(size_t(y) * kW + x) * 4 + c]);
}

// The largest difference of one channel between two pixels of the frames.
int ChannelDifference(const Frame &a, size_t i, const Frame &b, size_t j)
{
    int most = 0;
    for (int c = 0; c < 3; ++c)
        most = std::max(most, std::abs(int(a[i * 4 + c]) - int(b[j * 4 + c])));
    return most;
}

// 1 for each pixel within 2 pixels of an edge: a neighbour of that reach differing from it by
// more than the tolerance (a gentle shading changes less over that reach).
std::vector<uint8_t> EdgeMask(const Frame &f)
{
    constexpr int kReach = 2;
    constexpr int kEdgeStep = 3;
    std::vector<uint8_t> mask(size_t(kW) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const size_t i = size_t(y) * kW + x;
            for (int dy = -kReach; dy <= kReach && !mask[i]; ++dy)
                for (int dx = -kReach; dx <= kReach && !mask[i]; ++dx)
                {
                    const int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= kW || ny >= kH)
                        continue;
                    if (ChannelDifference(f, i, f, size_t(ny) * kW + nx) > kEdgeStep)
                        mask[i] = 1;
                }
        }
    return mask;
}

// The largest difference of a channel between the frames over the inner pixels of the rectangle
// (those not within 2 pixels of an edge in either frame).
int MostApart(const Frame &a, const Frame &b, const D3DRECT &r)
{
    const std::vector<uint8_t> edgeA = EdgeMask(a), edgeB = EdgeMask(b);
    int most = 0;
    for (int y = int(r.top); y < int(r.bottom); ++y)
        for (int x = int(r.left); x < int(r.right); ++x)
        {
            const size_t i = size_t(y) * kW + x;
            if (!edgeA[i] && !edgeB[i])
                most = std::max(most, ChannelDifference(a, i, b, i));
        }
    return most;
}

// How far two frames may part: levels per channel on inner pixels, the number of edge pixels
// further apart (1% of the frame), and rectangles left out (left, top, right, bottom; right and
// bottom outside).
struct Limits
{
    int levels = 3;
    size_t edgePixels = size_t(kW) * kH / 100;
    std::vector<D3DRECT> leftOut;
};

class BackEndCrossCheckTest : public GlTest
{
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        // A built-in font an earlier OpenGL test left is released by the back end that made it.
        if (!IsSkipped())
            bz_Font_ReleaseDefault();
    }
    void TearDown() override
    {
        GlTest::TearDown();
        DX8_DefaultDisplayHooks();
    }

    // Installs one back end, sets up its 640 x 480 display, draws the scene through the table,
    // reads the frame back and shuts the display down again.
    template <typename Scene> Frame Draw(bool direct3D, Scene scene)
    {
        Frame frame(size_t(kW) * kH * 4, 0);
        const int32_t code = OpenBackEnd(direct3D, kW, kH);
        const PDRenderFunctionTable &t = bzgRenderTable;
        EXPECT_EQ(code, 0);
        if (code == 0)
        {
            t.PDCreate2DBuffers();
            if (direct3D)
                DX8_BeginScene();
            t.PDClearScreen(0, 0);
            scene(t);
            t.PDFlush2D();
            EXPECT_EQ(direct3D ? DX8_ReadFrame(frame.data(), kW, kH)
                               : OGL_ReadFrame(frame.data(), kW, kH),
                      0);
            if (direct3D)
                DX8_EndScene();
        }
        CloseBackEnd(direct3D);
        return frame;
    }

    // Both pictures and their difference (x 4) into the build folder, and the comparison: at
    // most the limit's levels per channel apart on the inner pixels outside the left-out
    // rectangles, and at most its number of edge pixels further apart.
    void Compare(const char *name, const Frame &gl, const Frame &d3d, const Limits &limits = {})
    {
        const int tolerance = limits.levels;
        const std::vector<D3DRECT> &leftOut = limits.leftOut;
        Frame difference(gl.size(), 255);
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
            for (int c = 0; c < 3; ++c)
                difference[i * 4 + c] =
                    uint8_t(std::min(255, 4 * std::abs(int(gl[i * 4 + c]) - int(d3d[i * 4 + c]))));
        WritePicture(std::string(name) + "_gl", gl);
        WritePicture(std::string(name) + "_d3d8", d3d);
        WritePicture(std::string(name) + "_difference", difference);

        const std::vector<uint8_t> edgeGl = EdgeMask(gl), edgeD3d = EdgeMask(d3d);
        size_t inner = 0, badInner = 0, badEdge = 0;
        int firstX = -1, firstY = -1, most = 0;
        for (size_t i = 0; i < size_t(kW) * kH; ++i)
        {
            const int x = int(i % kW), y = int(i / kW);
            bool out = false;
            for (const D3DRECT &r : leftOut)
                out = out || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
            if (out)
                continue;
            const int d = ChannelDifference(gl, i, d3d, i);
            if (edgeGl[i] || edgeD3d[i])
                badEdge += d > tolerance;
            else
            {
                ++inner;
                most = std::max(most, d);
                if (d > tolerance && badInner++ == 0)
                {
                    firstX = x;
                    firstY = y;
                }
            }
        }
        EXPECT_EQ(badInner, 0u) << "first at (" << firstX << ", " << firstY << "); largest " << most
                                << " levels";
        EXPECT_LE(badEdge, limits.edgePixels);
        // The scene covers most of the frame away from its edges.
        EXPECT_GT(inner, size_t(kW) * kH / 2);
    }
};

// Opaque rectangles, corner-coloured rectangles, lines and alpha-blended rectangles over them.
void TwoDScene(const PDRenderFunctionTable &t)
{
    // Corner colours that shade a plane: red + green = (red and green) + black.
    const uint32_t corners[4] = {0xFFC80000, 0xFFC8C800, 0xFF00C800, 0xFF000000};
    EXPECT_EQ(t.PDDraw2DRect(0, 0, 640, 480, 0xFF203040, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.PDDraw2DRectColours(40, 40, 200, 160, corners, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.PDDraw2DRect(300, 60, 120, 90, 0xFFC08020, 0, nullptr, nullptr), 0);
    EXPECT_EQ(t.PDDraw2DLine(40, 260, 600, 260, 0xFFFFFF00, 0), 0);
    EXPECT_EQ(t.PDDraw2DLine(320, 280, 320, 460, 0xFFFF00FF, 0), 0);
    // Translucent: half over the opaque rectangle, half over the background.
    EXPECT_EQ(t.PDDraw2DRect(360, 100, 160, 120, 0x8000FF00, 1, nullptr, nullptr), 0);
    const uint32_t fading[4] = {0xFFFFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(t.PDDraw2DRectColours(40, 300, 240, 140, fading, 1, nullptr, nullptr), 0);
    const uint32_t shaded[4] = {0xFF4080FF, 0xFF4080FF, 0x204080FF, 0x204080FF};
    EXPECT_EQ(t.PDDraw2DRectColours(400, 300, 200, 140, shaded, 0, nullptr, nullptr), 0);
}

// A 32-bit uncompressed image made through the table of the back end installed: a 16 x 16
// checker of four colours, opaque.
struct TableImage
{
    bz_IMGMAP image{};
    explicit TableImage(const PDRenderFunctionTable &t)
    {
        image.width = 16;
        image.height = 16;
        image.format = BZ_IMAGE_8888;
        image.refCount = 1;
        image.flags = uint8_t(BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(t.PDUpdateImgMapTexture(&image), 0);
        EXPECT_EQ(t.PDLockImgMap(&image, BZ_LOCK_WRITE), 0);
        static constexpr uint8_t kColours[4][3] = {
            {220, 40, 40}, {40, 200, 60}, {50, 70, 230}, {240, 230, 200}};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const uint8_t *c = kColours[(x / 8) + 2 * (y / 8)];
                EXPECT_EQ(t.PDPutImgMapPixel(&image, x, y, 255, c[0], c[1], c[2]), 0);
            }
        EXPECT_EQ(t.PDUnlockImgMap(&image), 0);
        t.PDMakeImgMapATexture(&image);
        free_ = t.PDFreeImgMapTexture;
    }
    ~TableImage() { free_(&image); }
    void (*free_)(bz_IMGMAP *) = nullptr;
};

// An image of the format and flags made through the table of the back end installed, its texels
// (0xAARRGGBB) from a function of (x, y).
struct FormatImage
{
    bz_IMGMAP image{};
    FormatImage(const PDRenderFunctionTable &t, uint8_t format, uint8_t flags, int size,
                uint32_t (*texel)(int x, int y))
    {
        image.width = int16_t(size);
        image.height = int16_t(size);
        image.format = format;
        image.refCount = 1;
        image.flags = flags;
        image.textureFlags = BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(t.PDUpdateImgMapTexture(&image), 0);
        EXPECT_EQ(t.PDLockImgMap(&image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                const uint32_t c = texel(x, y);
                t.PDPutImgMapPixel(&image, x, y, int32_t(c >> 24), int32_t(c >> 16 & 255),
                                   int32_t(c >> 8 & 255), int32_t(c & 255));
            }
        EXPECT_EQ(t.PDUnlockImgMap(&image), 0);
        t.PDMakeImgMapATexture(&image);
        free_ = t.PDFreeImgMapTexture;
    }
    ~FormatImage() { free_(&image); }
    void (*free_)(bz_IMGMAP *) = nullptr;
};

// Images drawn straight, scaled by whole factors, turned a quarter and tinted by the rectangle's
// colour.
void ImageScene(const PDRenderFunctionTable &t)
{
    TableImage checker(t);
    EXPECT_EQ(t.PDDraw2DImage(40, 40, 128, 128, 0, nullptr, 0, &checker.image, 0.0f, 1.0f), 0);
    EXPECT_EQ(t.PDDraw2DImageRotated(300, 60, 160, 96, 0, nullptr, 0, &checker.image, 90.0f, 1.0f),
              0);
    EXPECT_EQ(t.PDDraw2DRect(60, 260, 192, 160, 0xFFFFFF80, 0, &checker.image, nullptr), 0);
    EXPECT_EQ(t.PDDraw2DRect(360, 260, 240, 180, 0x80FFFFFF, 0, &checker.image, nullptr), 0);
    // The queue holds its own references until the flush.
    t.PDFlush2D();
}

// A 3-D scene of lumps rendered by the frame driver's viewport walk, built under the back end
// installed (models keep the buffers of the back end that built them) and freed again before its
// display goes: a sun, a ground plane, a textured box and a ball, with their stencil shadows.
class World3D
{
public:
    static constexpr float kFieldOfView = 30.0f;
    static constexpr float kGroundY = -1.5f;

    explicit World3D(const PDRenderFunctionTable &t) : table_(t)
    {
        bz_OpenImgMapLibrary();
        bz_OpenMaterialLibrary();
        bz_Font_ReleaseDefault();
        EXPECT_TRUE(ResetRenderFrame(kW, kH));
        bzgRenderDebug.multitextureLevel = 3;
        bzgRenderDebug.noTriList = 0;
        bzgRenderDebug.noTriStrip = 0;
        root_ = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
        camera_ = bz_Lump_CreateCamera(nullptr, kFieldOfView);
        EXPECT_NE(root_, nullptr);
        EXPECT_NE(camera_, nullptr);
    }
    ~World3D()
    {
        bz_Engine_SetFrameHooks(&savedHooks_);
        // The particles are the scene's own: the system must not hand them to the pool.
        if (system_)
            for (bzParticleLayer &layer : system_->layers)
            {
                layer.head = nullptr;
                layer.count = 0;
            }
        bzgEngineSwitches = {};
        FreeFrameScene(root_, camera_, models_, materials_, images_);
        bz_Font_ReleaseDefault();
        bz_DrawQueue_Free();
        bz_Scene_ResetBatches();
        bz_Models_RemoveSceneServices();
    }

    // A directional light along the direction.
    void Sun(float x, float y, float z)
    {
        bzM34 sun{};
        sun.row[2] = {x, y, z};
        bz_V3_Normalise(&sun.row[2]);
        sun.row[0] = {sun.row[2].z, 0.0f, -sun.row[2].x};
        bz_V3_Normalise(&sun.row[0]);
        bz_V3_CrossInto(&sun.row[2], &sun.row[0], &sun.row[1]);
        const bzLightParameters white = {0xFFFFFFFF, 0, nullptr};
        bzLump *light = bz_Lump_CreateLight(BZ_LUMP_TYPE_DIRLIGHT, &sun, &white);
        EXPECT_NE(light, nullptr);
        if (light)
            bz_Lump_AppendChild(root_, light);
    }
    bzMaterial *Material(const char *name, bzColour colour)
    {
        bzMaterial *m = bz_CreateMaterialWithColour(name, colour);
        EXPECT_NE(m, nullptr);
        materials_.push_back(m);
        return m;
    }
    // A 32-bit uncompressed 4 x 4 checker of two colours (kept at 32 bits by both back ends),
    // the second of the given alpha.
    bz_IMGMAP *Checker(const char *name, const uint8_t a[3], const uint8_t b[3],
                       uint8_t alphaB = 255)
    {
        bz_IMGMAP *image = bz_CreateImgMap(name, BZ_IMAGE_8888, 4, 4, 0);
        EXPECT_NE(image, nullptr);
        if (!image)
            return nullptr;
        images_.push_back(image);
        image->flags |= uint8_t(BZ_IMGMAP_NO_COMPRESS | BZ_IMGMAP_MARK);
        image->textureFlags |= BZ_IMGTEX_SINGLE_LEVEL;
        EXPECT_EQ(table_.PDLockImgMap(image, BZ_LOCK_WRITE), 0);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                const bool second = (x / 2 + y / 2) % 2 != 0;
                const uint8_t *c = second ? b : a;
                table_.PDPutImgMapPixel(image, x, y, second ? alphaB : 255, c[0], c[1], c[2]);
            }
        EXPECT_EQ(table_.PDUnlockImgMap(image), 0);
        bz_EnsureImgMapTexture(image);
        return image;
    }
    // The model as a lump under the root at (x, y, z).
    bzLump *Place(bzModel *model, float x, float y, float z)
    {
        EXPECT_NE(model, nullptr);
        if (!model)
            return nullptr;
        models_.push_back(model);
        bzLump *lump = bz_Lump_CreateModel(model);
        bz_M34_SetTranslation(&lump->matrix, x, y, z);
        bz_Lump_AppendChild(root_, lump);
        lump->flags |= BZ_LUMP_BATCH_CHAIN1;
        return lump;
    }
    // A stencil shadow of the caster at the lump's place.
    void Shadow(bzModel *caster, const bzLump *at)
    {
        EXPECT_NE(caster, nullptr);
        if (!caster || !at)
            return;
        models_.push_back(caster);
        bzLump *shadow = bz_Lump_CreateStencilShadow(caster->name, caster);
        EXPECT_NE(shadow, nullptr);
        if (!shadow)
            return;
        shadow->matrix = at->matrix;
        bz_Lump_AppendChild(root_, shadow);
    }
    // A ground plane facing up at the ground's height.
    void Ground(bzColour colour)
    {
        bzMaterial *m = Material("Ground", colour);
        bzLump *ground =
            Place(bz_CreateHalfSpaceModel("Ground", 60.0f, 60.0f, m), 0.0f, kGroundY, 20.0f);
        if (!ground)
            return;
        ground->matrix.row[0] = {1, 0, 0};
        ground->matrix.row[1] = {0, 0, 1};
        ground->matrix.row[2] = {0, -1, 0};
    }
    // A sprite emitter at the root holding the particles, chained in order: the first count on
    // layer 0 (blended by alpha), the rest on layer 1 (added). The particle world keeps still
    // through the frame.
    bzParticleSystem *Sprites(std::vector<bzParticle> &particles, int32_t count, float startSize,
                              float endSize)
    {
        bzLump *emitter = bz_Lump_CreateEmitter("Sprites", &system_);
        EXPECT_NE(emitter, nullptr);
        if (!emitter || !system_)
            return nullptr;
        bz_Lump_AppendChild(root_, emitter);
        system_->drawKind = BZ_PARTICLE_DRAW_SPRITES;
        system_->flags |= BZ_PS_STEPPED;
        system_->startSize = startSize;
        system_->endSize = endSize;
        system_->boundingRadius = 100.0f;
        // Direct3D 8 scales the squares' width by the emitter's width factor; OpenGL draws them
        // square. Factor 1: square in both.
        system_->renderFactors[0] = 1.0f;
        for (size_t i = 0; i + 1 < particles.size(); ++i)
            particles[i].next = int32_t(i + 1) == count ? nullptr : &particles[i + 1];
        system_->layers[0] = {system_->layers[0].material, 0, 1.0f, particles.data(), count};
        system_->layers[1] = {system_->layers[1].material, 1, 1.0f,
                              count < int32_t(particles.size()) ? &particles[size_t(count)]
                                                                : nullptr,
                              int32_t(particles.size()) - count};
        return system_;
    }
    // The viewport over the frame with the sky colour and ambient light, and one frame rendered.
    // The hook runs after the viewport's scene; the glow switch as given.
    void Render(uint32_t sky, bzColour ambient,
                int32_t (*afterRender)(bzViewport *, int32_t) = nullptr, bool glow = false)
    {
        bzViewport *view = bz_Viewport_Create(0, camera_, root_, 0, 0, kW, kH);
        EXPECT_NE(view, nullptr);
        if (!view)
            return;
        bz_Viewport_SetFlags(view, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH |
                                       (fogColour_ || fogBit_ ? uint32_t(BZ_VIEWPORT_FOG) : 0u));
        bz_Viewport_SetClipPlanes(view, 0.5f, farClip_);
        view->fogColour = fogColour_;
        view->background[0] = uint8_t(sky >> 16);
        view->background[1] = uint8_t(sky >> 8);
        view->background[2] = uint8_t(sky);
        bz_Viewport_SetAmbientColour(view, ambient);
        view->afterRender = afterRender;
        bz_RenderState_ResetDefaults();
        bz_RenderState_InitDefaults();
        bz_Engine_SetFrameHooks(nullptr);
        bzgEngineSwitches = {};
        bzgEngineSwitches.particleGuard = system_ != nullptr; // the particles keep still
        bzgEngineSwitches.glow = glow;
        // Direct3D 8's shadow mode (bits 3 and 4 of its effect word) as the display set-up left
        // it (2, with the screen effect made), unless the scene asks for another. OpenGL does
        // not read the word.
        if (shadowMode_ >= 0)
            bzgDX8Effects.renderToTexture =
                (bzgDX8Effects.renderToTexture & ~(3u << 3)) | (uint32_t(shadowMode_) << 3);
        // The frame opens its own scene.
        if (table_.PDEndScene)
            table_.PDEndScene();
        EXPECT_EQ(bz_Engine_RenderFrame(), 0);
    }

    // Direct3D 8's shadow mode for the frame (see Render).
    void ShadowMode(int mode) { shadowMode_ = mode; }

    // Linear fog of the colour (0xAARRGGBB) from the near clip distance 0.5 to the far one.
    void Fog(bzColour colour, float farClip)
    {
        fogColour_ = colour;
        farClip_ = farClip;
    }
    // The fog bit on whatever the colour word, as the game view has it for every level.
    void FogBit() { fogBit_ = true; }

private:
    const PDRenderFunctionTable &table_;
    bzColour fogColour_ = 0;
    bool fogBit_ = false;
    float farClip_ = 200.0f;
    bzLump *root_ = nullptr;
    bzLump *camera_ = nullptr;
    bzEngineFrameHooks savedHooks_ = bz_Engine_GetFrameHooks();
    int shadowMode_ = -1; // the display set-up's
    std::vector<bzModel *> models_;
    std::vector<bzMaterial *> materials_;
    std::vector<bz_IMGMAP *> images_;
    bzParticleSystem *system_ = nullptr;
};

// Shadow casters sit just inside the models they stand for. The faces of a caster turned to the
// light stay where they are, so a caster as large as its model puts the near end of its volume
// in the model's drawn surface: Direct3D 8 counts the volumes with a depth test passing on equal
// depth (LESSEQUAL, as its volume pass is laid down), OpenGL strictly behind with a small depth
// offset (its own volume pass), so the two would part on whether a model's lit side shadows
// itself, decided by rounding. A caster inside keeps both volume ends behind the surface.
constexpr float kCasterScale = 0.97f;

// A textured box and a blue ball standing on a ground plane under a sun, lit with ambient light,
// each casting its stencil shadow onto the ground.
void LitModelsScene(const PDRenderFunctionTable &t,
                    int32_t (*afterRender)(bzViewport *, int32_t) = nullptr, bool glow = false,
                    int shadowMode = -1)
{
    World3D w(t);
    w.ShadowMode(shadowMode);
    w.Sun(0.48f, -0.64f, 0.6f);
    w.Ground(0xFF96AA78);
    static constexpr uint8_t kLight[3] = {240, 200, 80}, kDark[3] = {80, 120, 220};
    bzMaterial *boxSkin = w.Material("BoxSkin", 0xFFFFFFFF);
    bz_SetMaterialLayerTexture(boxSkin, 0, w.Checker("BoxChecker", kLight, kDark));
    const bzLump *box = w.Place(bz_CreateCubeModel("Box", boxSkin, 2.0f), -1.8f, -0.5f, 12.0f);
    w.Shadow(bz_CreateCubeModel("BoxShadow", boxSkin, kCasterScale * 2.0f), box);
    bzMaterial *ball = w.Material("Ball", 0xFF3050D0);
    const bzLump *sphere = w.Place(bz_CreateSphereModel("Ball", ball, 3, 1.0f), 1.8f, -0.5f, 11.0f);
    w.Shadow(bz_CreateSphereModel("BallShadow", ball, 3, kCasterScale), sphere);
    w.Render(0x466EAA, 0xFF333333, afterRender, glow);
}

TEST_F(BackEndCrossCheckTest, LitTexturedModelsAndTheirShadowsAreDrawnAlike)
{
    const auto scene = [](const PDRenderFunctionTable &t) { LitModelsScene(t); };
    const Frame gl = Draw(false, scene);
    const Frame d3d = Draw(true, scene);
    Compare("cross_check_3d_lit", gl, d3d);
    // The scene is there in both: the ground lit in front, half as bright in the box's shadow
    // (right of the box, along the sun) and in the ball's; the ball blue where the sun meets it.
    for (const Frame *f : {&gl, &d3d})
    {
        const auto channel = [f](int x, int y, int c) { return Channel(*f, x, y, c); };
        EXPECT_GT(channel(150, 400, 1), 120);
        EXPECT_LT(channel(315, 305, 1), channel(150, 400, 1) * 2 / 3);
        EXPECT_LT(channel(450, 308, 1), channel(150, 400, 1) * 2 / 3);
        EXPECT_GT(channel(395, 245, 2), 2 * channel(395, 245, 0));
        EXPECT_GT(channel(395, 245, 2), 200);
    }
}

// Direct3D 8's scene shadows are the overlay slot's rectangle, black at alpha 127, whatever the
// shadow mode of its effect word (bits 3 and 4; the display set-up leaves mode 2 with the screen
// effect made): the frames drawn in the display set-up's mode and in modes 2, 1 and 0 are the
// same pixel for pixel, and in the box's and the ball's shadows the lit ground is darkened to
// 128/255 of itself.
TEST_F(BackEndCrossCheckTest, Direct3DsSceneShadowsAreTheRectangleWhateverTheShadowMode)
{
    uint32_t displayMode = 0;
    const Frame display = Draw(true,
                               [&](const PDRenderFunctionTable &t)
                               {
                                   displayMode = (bzgDX8Effects.renderToTexture >> 3) & 3u;
                                   LitModelsScene(t);
                               });
    EXPECT_EQ(displayMode, 2u);
    WritePicture("d3d8_scene_shadows", display);
    for (int mode : {2, 1, 0})
    {
        const Frame f = Draw(true, [mode](const PDRenderFunctionTable &t)
                             { LitModelsScene(t, nullptr, false, mode); });
        EXPECT_TRUE(f == display) << "shadow mode " << mode;
    }
    // The lit ground away from the shadows, and inside them.
    for (const auto &[x, y] : {std::pair{315, 305}, std::pair{450, 308}})
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(Channel(display, x, y, c),
                        std::lround(float(Channel(display, 150, 400, c)) * 128.0f / 255.0f), 3)
                << x << ", " << y << " channel " << c;
}

// Front-lit cubes in a row, each of a material of two or three layers over one checker base: an
// added layer, a layer blended by its alpha, a decal (a layer with see-through texels laid on by
// their alpha), and three layers (added, then blended by alpha). Layers of blend kinds 2 and up
// are a case of their own (the OpenGL layer loop draws them unblended, Direct3D 8 blends them
// by their kind; see LayersOfBlendKindsTwoToFive...). The upper layers are of one colour (the
// decal's texels opaque or clear): their textures repeat four times a face, and the half pixel
// between the back ends' 3-D edges makes edge pixels of every texel border.
void LayeredMaterialsScene(const PDRenderFunctionTable &t)
{
    World3D w(t);
    w.Sun(0.0f, -0.3f, 1.0f);
    static constexpr uint8_t kWarm[3] = {200, 120, 60}, kCool[3] = {40, 90, 160};
    static constexpr uint8_t kGreen[3] = {30, 140, 40};
    static constexpr uint8_t kWhite[3] = {250, 250, 250}, kRed[3] = {230, 30, 30};
    bz_IMGMAP *base = w.Checker("Base", kWarm, kCool);
    bz_IMGMAP *green = w.Checker("Green", kGreen, kGreen);
    bz_IMGMAP *plain = w.Checker("Plain", kWhite, kWhite);
    bz_IMGMAP *holes = w.Checker("Holes", kRed, kWhite, 0);
    struct Layer
    {
        bz_IMGMAP *image;
        uint8_t blendKind;
        float alpha;
    };
    struct Recipe
    {
        const char *name;
        Layer layers[2];
        int count;
    } const recipes[] = {
        {"Added", {{green, 1, 1.0f}, {}}, 2},
        {"ByAlpha", {{plain, 0, 0.5f}, {}}, 2},
        {"Decal", {{holes, 0, 1.0f}, {}}, 2},
        {"ThreeLayers", {{green, 1, 1.0f}, {plain, 0, 0.4f}}, 3},
    };
    float x = -4.5f;
    for (const Recipe &r : recipes)
    {
        bzMaterial *m = w.Material(r.name, 0xFFFFFFFF);
        // Texels magnified without filtering: a texel border is one column of edge pixels.
        m->flags &= ~uint32_t(BZ_MATERIAL_LINEAR_MAGNIFY);
        bz_SetMaterialLayerTexture(m, 0, base);
        EXPECT_EQ(bz_ResizeMaterialLayers(m, r.count), 0);
        for (int i = 1; i < r.count; ++i)
        {
            bz_SetMaterialLayerTexture(m, i, r.layers[i - 1].image);
            bzMaterialLayer *layer = bz_GetMaterialLayer(m, i);
            ASSERT_NE(layer, nullptr);
            layer->blendKind = r.layers[i - 1].blendKind;
            layer->alpha = r.layers[i - 1].alpha;
        }
        bz_UpdateMaterial(m, BZ_MATUPDATE_ALL);
        w.Place(bz_CreateCubeModel(r.name, m, 2.2f), x, 0.0f, 12.0f);
        x += 3.0f;
    }
    w.Render(0x202830, 0xFF404040);
}

TEST_F(BackEndCrossCheckTest, MaterialsOfTwoAndThreeLayersAreDrawnAlike)
{
    const Frame gl = Draw(false, LayeredMaterialsScene);
    const Frame d3d = Draw(true, LayeredMaterialsScene);
    Compare("cross_check_3d_layers", gl, d3d);
    // The layers are there: the added green lifts the base's green over its red, the half-white
    // layer pales the base, and the decal shows red texels.
    for (const Frame *f : {&gl, &d3d})
    {
        const auto at = [f](int x, int y, int c) { return Channel(*f, x, y, c); };
        EXPECT_GT(at(64, 212, 1), at(64, 212, 0)) << "added layer";
        int red = 0;
        for (int x = 345; x < 450; ++x)
            red += at(x, 240, 0) > 180 && at(x, 240, 1) < 80;
        EXPECT_GT(red, 20) << "decal";
    }
}

// Camera-facing particles over a ground plane: a grid of sprites of every age, growing from 0.5
// to 1.1 across, each ramping from its start colour to its end colour; the upper rows blended by
// alpha, the lower ones added.
void ParticlesScene(const PDRenderFunctionTable &t)
{
    World3D w(t);
    w.Sun(0.3f, -0.8f, 0.5f);
    w.Ground(0xFF607050);
    constexpr int kColumns = 8, kRows = 4;
    std::vector<bzParticle> particles(size_t(kColumns) * kRows);
    for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column)
        {
            bzParticle &p = particles[size_t(row) * kColumns + column];
            p = {};
            p.position = {-4.9f + 1.4f * float(column), 2.4f - 1.3f * float(row), 14.0f};
            p.age = float(column) / float(kColumns - 1);
            // From orange, half see-through, to blue and opaque.
            p.startColour = row < 2 ? 0x80F08020u : 0xFF603010u;
            p.deltaRG[0] = -200;
            p.deltaRG[1] = -40;
            p.deltaBA[0] = 200;
            p.deltaBA[1] = row < 2 ? 127 : 0;
        }
    w.Sprites(particles, 2 * kColumns, 0.5f, 1.1f);
    w.Render(0x182838, 0xFF404040);
}

TEST_F(BackEndCrossCheckTest, CameraFacingParticlesWithAColourRampAreDrawnAlike)
{
    const Frame gl = Draw(false, ParticlesScene);
    const Frame d3d = Draw(true, ParticlesScene);
    Compare("cross_check_3d_particles", gl, d3d);
    // The ramp: the youngest sprite of the top row keeps its start colour, half see-through over
    // the sky (0x18, 0x28, 0x38): (240 + 24) / 2, (128 + 40) / 2, (32 + 56) / 2; the oldest takes
    // its end colour, opaque: 240 - 200, 128 - 40, 32 + 200.
    struct Expected
    {
        int x, y;
        int rgb[3];
    } const expected[] = {{125, 145, {132, 84, 44}}, {513, 145, {40, 88, 232}}};
    for (const Frame *f : {&gl, &d3d})
        for (const Expected &e : expected)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Channel(*f, e.x, e.y, c), e.rgb[c], 3) << e.x << ", " << e.y;
}

// The screen effects of Direct3D 8 alone, on the lit scene: drawn straight to the back buffer
// and through the screen texture, the frames are the same pixel for pixel; with the glow on, a
// square marked to glow (alpha 0, stamped after the scene) brightens its neighbours within the
// blur taps' reach and changes nothing farther off.
constexpr D3DRECT kGlowing = {300, 120, 330, 150};

int32_t MarkGlowingSquare(bzViewport *, int32_t)
{
    IDirect3DDevice8 *d = bzgDX8Display.device;
    return d ? d->methods->Clear(d, 1, &kGlowing, D3DCLEAR_TARGET, 0x00FFFFFFu, 1.0f, 0) : 0;
}

TEST_F(BackEndCrossCheckTest, TheScreenTextureChangesNothingAndTheGlowOnlyNearBrightPixels)
{
    bool throughTexture[2] = {};
    const auto straight = [&](const PDRenderFunctionTable &t)
    {
        bzgDX8Effects.renderToTexture &= ~1u;
        LitModelsScene(t, MarkGlowingSquare);
        throughTexture[0] = RenderToTextureActive() != 0;
    };
    const auto textured = [&](const PDRenderFunctionTable &t)
    {
        LitModelsScene(t, MarkGlowingSquare);
        throughTexture[1] = RenderToTextureActive() != 0;
    };
    const auto glowing = [&](const PDRenderFunctionTable &t)
    {
        t.PDCreateDeviceBuffers(); // the glow's quads; they switch the glow on
        EXPECT_NE(DX8_GlowEnabled() & BZ_DX8_GLOW_ON, 0u);
        LitModelsScene(t, MarkGlowingSquare, true);
    };
    const Frame plain = Draw(true, straight);
    const Frame screen = Draw(true, textured);
    const Frame glow = Draw(true, glowing);
    EXPECT_FALSE(throughTexture[0]);
    EXPECT_TRUE(throughTexture[1]);
    WritePicture("d3d8_effects_straight", plain);
    WritePicture("d3d8_effects_screen_texture", screen);
    WritePicture("d3d8_effects_glow", glow);
    EXPECT_TRUE(plain == screen) << "the screen texture changed the frame";

    // The glow's reach: two blur passes of taps 1 and 2 texels apart in the half-size target.
    constexpr int kReach = 16;
    int changedNear = 0, changedFar = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const size_t i = size_t(y) * kW + x;
            if (ChannelDifference(plain, i, glow, i) == 0)
                continue;
            const bool near = x >= kGlowing.left - kReach && x < kGlowing.right + kReach &&
                              y >= kGlowing.top - kReach && y < kGlowing.bottom + kReach;
            const bool inside = x >= kGlowing.left && x < kGlowing.right && y >= kGlowing.top &&
                                y < kGlowing.bottom;
            changedNear += near && !inside;
            changedFar += !near;
        }
    EXPECT_GT(changedNear, 4 * 30);
    EXPECT_EQ(changedFar, 0);
}

// The logs of a display change and one frame under each back end, through the recording
// wrapper of the table.
struct CallLogs
{
    std::vector<std::string> display, frame;
};

CallLogs RecordCalls(bool direct3D)
{
    CallLogs logs;
    InstallBackEnd(direct3D);
    RecordRenderTable();
    int32_t code = -1;
    for (int tries = 0; code != 0 && tries < 10; ++tries)
    {
        if (tries)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        RenderTableLog().clear();
        code = bz_Display_ChangeMode(0, kW, kH, kW, kH, 0.0f, BZ_DISPLAY_32BIT, 0);
    }
    EXPECT_EQ(code, 0);
    logs.display = RenderTableLog();
    if (code == 0)
    {
        World3D w(bzgRenderTable);
        w.Sun(0.48f, -0.64f, 0.6f);
        w.Ground(0xFF96AA78);
        bzMaterial *ball = w.Material("Ball", 0xFF3050D0);
        const bzLump *sphere =
            w.Place(bz_CreateSphereModel("Ball", ball, 2, 1.0f), 1.8f, -0.5f, 11.0f);
        w.Shadow(bz_CreateSphereModel("BallShadow", ball, 2, kCasterScale), sphere);
        std::vector<bzParticle> particles(4);
        for (size_t i = 0; i < particles.size(); ++i)
        {
            particles[i] = {};
            particles[i].position = {-2.0f + float(i), 1.0f, 10.0f};
            particles[i].startColour = 0xFFFFC040u;
        }
        w.Sprites(particles, 2, 0.5f, 0.5f);
        RenderTableLog().clear();
        w.Render(0x466EAA, 0xFF333333);
        bz_Engine_PresentFrame();
        // From the frame's start (the render-state defaults and the closing of the scene the
        // display left come before it).
        const std::vector<std::string> &log = RenderTableLog();
        logs.frame.assign(std::find(log.begin(), log.end(), "PDSetFrameShaderConstants"),
                          log.end());
    }
    CloseBackEnd(direct3D);
    return logs;
}

// True when the wanted names come in the log in their order (others may come between).
bool InOrder(const std::vector<std::string> &log, const std::vector<std::string> &wanted)
{
    size_t at = 0;
    for (const std::string &name : log)
        if (at < wanted.size() && name == wanted[at])
            ++at;
    return at == wanted.size();
}

std::string Joined(const std::vector<std::string> &log)
{
    std::string text;
    for (const std::string &name : log)
        text += name + " ";
    return text;
}

TEST_F(BackEndCrossCheckTest, BothBackEndsAreCalledInTheDisplayAndFrameOrders)
{
    const CallLogs gl = RecordCalls(false);
    const CallLogs d3d = RecordCalls(true);
    for (const CallLogs *logs : {&gl, &d3d})
    {
        SCOPED_TRACE(logs == &gl ? "OpenGL" : "Direct3D 8");
        SCOPED_TRACE("display: " + Joined(logs->display));
        SCOPED_TRACE("frame: " + Joined(logs->frame));
        // A display change: the mode first (what the back end calls through the table while it
        // sets the mode up, and the emitter pool's data the first time the pool is made,
        // between), the device buffers last.
        ASSERT_FALSE(logs->display.empty());
        EXPECT_EQ(logs->display.front(), "PDSetDisplayMode");
        EXPECT_EQ(logs->display.back(), "PDCreateDeviceBuffers");
        // One frame: shader constants and the scene opened; the viewport's ambient light,
        // projection, viewport and clear; the lights; the queue's items; the 2-D flush; the
        // frame shown.
        EXPECT_TRUE(InOrder(logs->frame, {"PDSetFrameShaderConstants", "PDBeginScene",
                                          "PDSetAmbientLight", "PDSetProjection", "PDSetViewport",
                                          "PDClearViewport", "PDDisableLights", "PDSetLight",
                                          "PDDrawMaterialGroup", "PDFlush2D", "PDShowFrame"}));
        // Each model's group is drawn under its world matrix and depth test, the two set just
        // before it (the batches set the depth test first).
        int groups = 0;
        for (size_t i = 0; i < logs->frame.size(); ++i)
            if (logs->frame[i] == "PDDrawMaterialGroup")
            {
                ++groups;
                ASSERT_GE(i, 2u);
                std::vector<std::string> before = {logs->frame[i - 2], logs->frame[i - 1]};
                std::sort(before.begin(), before.end());
                EXPECT_EQ(before, (std::vector<std::string>{"PDSetDepthTest", "PDSetWorldMatrix"}));
            }
        EXPECT_EQ(groups, 2); // the ground and the ball
        // The shadow volume under its world matrix, then the overlay once; the sprites once.
        EXPECT_TRUE(InOrder(logs->frame,
                            {"PDSetWorldMatrix", "PDDrawShadowVolume", "PDDrawShadowOverlay"}));
        EXPECT_EQ(std::count(logs->frame.begin(), logs->frame.end(), "PDDrawShadowOverlay"), 1);
        EXPECT_EQ(std::count(logs->frame.begin(), logs->frame.end(), "PDDrawSprites"), 1);
        EXPECT_EQ(logs->frame.back(), "PDShowFrame");
    }
    // The frame driver calls both back ends alike.
    EXPECT_EQ(gl.frame, d3d.frame);
}

// A back end shut down while textures, models (with their device buffers) and shaders it made
// are still alive: the shut-down goes through, and the objects can still be released afterwards
// (the leak check of the run sees nothing left), under either back end; the next back end then
// starts clean.
TEST_F(BackEndCrossCheckTest, ShuttingDownWithLiveObjectsLeavesNothingBehind)
{
    for (const bool direct3D : {true, false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        ASSERT_EQ(OpenBackEnd(direct3D, kW, kH), 0);
        bzgRenderTable.PDCreate2DBuffers();
        bz_IMGMAP *image = nullptr;
        bzMaterial *material = nullptr;
        bzModel *model = nullptr;
        {
            World3D w(bzgRenderTable);
            static constexpr uint8_t kA[3] = {200, 40, 40}, kB[3] = {40, 40, 200};
            image = w.Checker("Live", kA, kB);
            ASSERT_NE(image, nullptr);
            bz_AddRefImgMap(image); // kept past the scene
            EXPECT_TRUE(direct3D ? image->texture != nullptr : image->textureName != 0);
            material = bz_CreateMaterialWithColour("Live", 0xFFFFFFFF);
            ASSERT_NE(material, nullptr);
            bz_SetMaterialLayerTexture(material, 0, image);
            model = bz_CreateSphereModel("Live", material, 2, 1.0f);
            ASSERT_NE(model, nullptr);
            bz_Scene_AddModelRef(model); // kept past the scene
            // One frame draws the model, so that its buffers and (Direct3D 8) its shaders exist.
            w.Sun(0.0f, 0.0f, 1.0f);
            w.Place(model, 0.0f, 0.0f, 8.0f);
            w.Render(0x000000, 0xFF404040);
        }
        // Shut down with the texture, the model and the material alive.
        CloseBackEnd(direct3D);
        EXPECT_EQ(bzgDX8Display.device, nullptr);
        EXPECT_EQ(bzgOGLDisplay.context, nullptr);
        bz_ReleaseModel(model);
        bz_ReleaseMaterial(material);
        bz_ReleaseImgMap(image);
    }
}

// A model's geometry rebuilt: the OpenGL back end is asked to rebuild its lists (slot 97) each
// time, the Direct3D 8 back end, which has no such slot, never.
TEST_F(BackEndCrossCheckTest, OnlyOpenGLIsAskedToRebuildModelLists)
{
    for (const bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        ASSERT_EQ(OpenBackEnd(direct3D, kW, kH), 0);
        bzgRenderTable.PDCreate2DBuffers();
        EXPECT_EQ(bzgRenderTable.PDRebuildModelLists == nullptr, direct3D);
        EXPECT_EQ(bzgRenderTable.PDSwapColourBytes == nullptr, direct3D);
        {
            World3D w(bzgRenderTable);
            RecordRenderTable();
            bzMaterial *m = w.Material("Rebuilt", 0xFF808080);
            w.Place(bz_CreateSphereModel("Rebuilt", m, 2, 1.0f), 0.0f, 0.0f, 8.0f);
            w.Place(bz_CreateCubeModel("RebuiltCube", m, 1.0f), 2.0f, 0.0f, 8.0f);
            const auto rebuilds =
                std::count(RenderTableLog().begin(), RenderTableLog().end(), "PDRebuildModelLists");
            if (direct3D)
                EXPECT_EQ(rebuilds, 0);
            else
                EXPECT_GE(rebuilds, 2);
        }
        CloseBackEnd(direct3D);
    }
}

// Text printed only to be measured (flag 0x200) never reaches the text slot, under either back
// end; the same text printed reaches it.
TEST_F(BackEndCrossCheckTest, MeasuredTextNeverReachesTheTextSlot)
{
    for (const bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        ASSERT_EQ(OpenBackEnd(direct3D, kW, kH), 0);
        bzgRenderTable.PDCreate2DBuffers();
        bz_OpenImgMapLibrary();
        RecordRenderTable();
        const auto textCalls = [] {
            return std::count(RenderTableLog().begin(), RenderTableLog().end(),
                              "PDAdd2DVertexList");
        };
        bz_Font_PrintString(nullptr, "Measured", BZ_TEXT_MEASURE, 20.0f, 20.0f, 0.0f);
        EXPECT_EQ(textCalls(), 0);
        bz_Font_PrintString(nullptr, "Printed", 0, 20.0f, 40.0f, 0.0f);
        EXPECT_GE(textCalls(), 1);
        bzgRenderTable.PDFlush2D();
        CloseBackEnd(direct3D);
    }
}

// An image whose pixels went to its texture is saved only where the back end can read them back:
// Direct3D 8, keeping system copies, holds them in the image's system surface and the file holds
// the picture, and the surface is free again for the next texture made from it; OpenGL gave them
// up (its slot 13 answers 0), so the save refuses with 29 and makes no file.
TEST_F(BackEndCrossCheckTest, AnImageKeptInItsTextureIsSavedUnderDirect3DAloneAsItsPicture)
{
    for (const bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        ASSERT_EQ(OpenBackEnd(direct3D, kW, kH), 0);
        SetKeepSystemCopies(1);
        {
            World3D w(bzgRenderTable);
            static constexpr uint8_t kA[3] = {200, 40, 30}, kB[3] = {20, 60, 220};
            bz_IMGMAP *image = w.Checker("Saved", kA, kB);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->pixels, nullptr); // the pixels are the texture's now
            const char *file = direct3D ? "saved_d3d8.img" : "saved_gl.img";
            std::remove(file);
            const int32_t code = bz_Image_Save(file, image);
            std::FILE *f = std::fopen(file, "rb");
            std::vector<uint8_t> bytes;
            if (f)
            {
                for (int c; (c = std::fgetc(f)) != EOF;)
                    bytes.push_back(uint8_t(c));
                std::fclose(f);
            }
            std::remove(file);
            if (!direct3D)
            {
                EXPECT_EQ(code, 29);
                EXPECT_EQ(f, nullptr) << "a refused save left a file";
            }
            else
            {
                EXPECT_EQ(code, 0);
                // A 24-byte header, kind 1 (colour and alpha), 4 x 4, then alpha, red, green,
                // blue for each pixel, row by row.
                ASSERT_EQ(bytes.size(), 24u + 16u * 4u);
                EXPECT_EQ(std::memcmp(bytes.data(), "IMAGEMAP", 8), 0);
                EXPECT_EQ(bytes[12], 1);
                EXPECT_EQ(bytes[20] | bytes[21] << 8, 4);
                EXPECT_EQ(bytes[22] | bytes[23] << 8, 4);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const uint8_t *c = (x / 2 + y / 2) % 2 ? kB : kA;
                        const uint8_t *p = &bytes[24 + size_t(y * 4 + x) * 4];
                        EXPECT_EQ(std::vector<uint8_t>(p, p + 4),
                                  (std::vector<uint8_t>{255, c[0], c[1], c[2]}))
                            << "pixel " << x << ", " << y;
                    }
                // The save's read went through the system surface and gave it back: the surface
                // locks again at once, and a texture made from it once more holds the picture.
                auto *surface = static_cast<IDirect3DSurface8 *>(image->surface);
                ASSERT_NE(surface, nullptr);
                D3DLOCKED_RECT locked;
                const int32_t relocked =
                    surface->methods->LockRect(surface, &locked, nullptr, D3DLOCK_READONLY);
                EXPECT_EQ(relocked, D3D_OK) << "the save left the system surface locked";
                if (relocked == D3D_OK)
                    surface->methods->UnlockRect(surface);
                const PDRenderFunctionTable &t = bzgRenderTable;
                t.PDMakeImgMapATexture(image);
                ASSERT_EQ(t.PDLockImgMap(image, BZ_LOCK_WRITE), 0);
                for (int y = 0; y < 4; ++y)
                    for (int x = 0; x < 4; ++x)
                    {
                        const uint8_t *c = (x / 2 + y / 2) % 2 ? kB : kA;
                        uint8_t p[4] = {};
                        EXPECT_EQ(t.PDGetImgMapPixel(image, x, y, &p[0], &p[1], &p[2], &p[3]), 0);
                        EXPECT_EQ(std::vector<uint8_t>(p, p + 4),
                                  (std::vector<uint8_t>{255, c[0], c[1], c[2]}))
                            << "texture pixel " << x << ", " << y;
                    }
                EXPECT_EQ(t.PDUnlockImgMap(image), 0);
            }
        }
        SetKeepSystemCopies(0);
        CloseBackEnd(direct3D);
    }
}

TEST_F(BackEndCrossCheckTest, ImagesAreDrawnAlikeByBothBackEnds)
{
    const Frame gl = Draw(false, ImageScene);
    const Frame d3d = Draw(true, ImageScene);
    Compare("cross_check_images", gl, d3d);
}

TEST_F(BackEndCrossCheckTest, TwoDShapesAreDrawnAlikeByBothBackEnds)
{
    const Frame gl = Draw(false, TwoDScene);
    const Frame d3d = Draw(true, TwoDScene);
    Compare("cross_check_2d", gl, d3d);
    // The table was switched each time: nothing of the other back end's display is left.
    EXPECT_EQ(bzgDX8Display.device, nullptr);
    EXPECT_EQ(bzgOGLDisplay.context, nullptr);
}
// ---------------------------------------------------------------------------------------------
// Where the back ends part: 16-bit and compressed textures, blend kinds 2 to 5, fog and glow.

// A 16 x 16 gradient: red across, green down, blue against both, opaque.
uint32_t Gradient(int x, int y)
{
    return 0xFF000000u | uint32_t(x * 16 + 8) << 16 | uint32_t(y * 16 + 8) << 8 |
           uint32_t(248 - 8 * (x + y));
}
// A ramp along the diagonal from (40, 200, 120) to (230, 60, 200): the colours of every 4 x 4
// block lie on one line, as block compression keeps them.
uint32_t Ramp(int x, int y)
{
    const int s = x + y; // 0 to 30
    return 0xFF000000u | uint32_t(40 + 190 * s / 30) << 16 | uint32_t(200 - 140 * s / 30) << 8 |
           uint32_t(120 + 80 * s / 30);
}
// The ramp with its alpha falling from 255 across.
uint32_t SeeThroughRamp(int x, int y)
{
    return (Ramp(x, y) & 0xFFFFFFu) | uint32_t(255 - x * 8) << 24;
}
// The gradient with its alpha falling from 255 across and a clear texel every fifth.
uint32_t SeeThroughGradient(int x, int y)
{
    const uint32_t alpha = (x + 16 * y) % 5 == 0 ? 0u : uint32_t(255 - x * 8);
    return (Gradient(x, y) & 0xFFFFFFu) | alpha << 24;
}

// Images of one gradient at 16 x 16 texels, each 8 times magnified, over a grey-blue backdrop,
// blended by their alpha: one a format, in the flags given besides.
struct PanelImage
{
    uint8_t format;
    uint8_t flags;
    uint32_t (*texel)(int x, int y);
};
constexpr int kPanel = 128;
// A texel's border falls half a pixel apart on the two back ends (see the top): the pixels along
// the borders of the gradient's 16 x 16 texels, a texel's step apart, are edge pixels, up to 5%
// of the frame.
constexpr size_t kTexelBorders = size_t(kW) * kH / 20;
constexpr int kPanelX[3] = {40, 256, 472};
constexpr int kPanelY[2] = {60, 290};
void PanelsScene(const PDRenderFunctionTable &t, const std::vector<PanelImage> &panels)
{
    EXPECT_EQ(t.PDDraw2DRect(0, 0, kW, kH, 0xFF405060, 0, nullptr, nullptr), 0);
    std::vector<std::unique_ptr<FormatImage>> images;
    for (size_t i = 0; i < panels.size(); ++i)
    {
        images.push_back(std::make_unique<FormatImage>(t, panels[i].format, panels[i].flags, 16,
                                                       panels[i].texel));
        EXPECT_EQ(t.PDDraw2DImage(float(kPanelX[i % 3]), float(kPanelY[i / 3]), kPanel, kPanel, 0,
                                  nullptr, 0, &images.back()->image, 0.0f, 1.0f),
                  0);
    }
    t.PDFlush2D();
}

// The colour of texel (x, y) of panel i (its middle pixel).
std::array<int, 3> PanelTexel(const Frame &f, size_t i, int x, int y)
{
    const int px = kPanelX[i % 3] + x * 8 + 4, py = kPanelY[i / 3] + y * 8 + 4;
    return {Channel(f, px, py, 0), Channel(f, px, py, 1), Channel(f, px, py, 2)};
}

// 16-bit textures (kept uncompressed): 565, 1555 and 4444 images, a 32-bit image that does not
// ask for 32 bits in the texture, and one that does. Direct3D 8 packs each into its 16-bit
// device format (the colour's top bits) and its device widens a field back to the nearest of
// 256 levels; the OpenGL back end widens a 5-bit field v to v x 8 and hands it to the driver as
// a 5-bit texture, which rounds it again: a 565 or 1555 texel lands up to one 5-bit step (8.2
// levels) apart, 9 with the rounding. Direct3D 8 keeps the 32-bit image that does not ask for
// 32 bits at 4 bits a channel (A4R4G4B4, the top four bits kept), OpenGL at 8: up to a 4-bit
// step, 15 levels, apart.
TEST_F(BackEndCrossCheckTest, SixteenBitTexturesLandWithinAFieldsStepOfEachOther)
{
    constexpr uint8_t kKeep = BZ_IMGMAP_NO_COMPRESS;
    const std::vector<PanelImage> panels = {{BZ_IMAGE_565, kKeep, Gradient},
                                            {BZ_IMAGE_1555, kKeep, SeeThroughGradient},
                                            {BZ_IMAGE_4444, kKeep, SeeThroughGradient},
                                            {BZ_IMAGE_8888, kKeep, SeeThroughGradient},
                                            {BZ_IMAGE_8888, kKeep | BZ_IMGMAP_MARK, Gradient}};
    const auto scene = [&](const PDRenderFunctionTable &t) { PanelsScene(t, panels); };
    const Frame gl = Draw(false, scene);
    const Frame d3d = Draw(true, scene);
    // The OpenGL pixel slot packs 888, 8888, 565 and 1555 alone and writes nothing into a 4444
    // image, which stays clear there: its panel is left out and shows the backdrop on OpenGL.
    const D3DRECT panel4444 = {kPanelX[2], kPanelY[0], kPanelX[2] + kPanel, kPanelY[0] + kPanel};
    const D3DRECT panelFourBits = {kPanelX[0], kPanelY[1], kPanelX[0] + kPanel,
                                   kPanelY[1] + kPanel};
    Compare("cross_check_16bit", gl, d3d, {9, kTexelBorders, {panel4444, panelFourBits}});
    EXPECT_LE(MostApart(gl, d3d, panelFourBits), 15);
    for (int y = 0; y < 16; y += 5)
        for (int x = 1; x < 16; x += 5)
        {
            EXPECT_EQ(PanelTexel(gl, 2, x, y), (std::array<int, 3>{0x40, 0x50, 0x60}));
            // Direct3D 8's: the gradient at 4 bits a channel, more than half opaque here.
            EXPECT_NE(PanelTexel(d3d, 2, x, y), (std::array<int, 3>{0x40, 0x50, 0x60}));
        }
    // Direct3D 8's 565 texel (5, 3) of (88, 56, 184): fields 11, 14 and 23, widened to
    // (90, 56, 189).
    const std::array<int, 3> texel = PanelTexel(d3d, 0, 5, 3);
    EXPECT_NEAR(texel[0], 90, 1);
    EXPECT_NEAR(texel[1], 56, 1);
    EXPECT_NEAR(texel[2], 189, 1);
    // The 32-bit image asking for 32 bits is alike to a level on both.
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(PanelTexel(d3d, 4, 9, 11)[size_t(c)], PanelTexel(gl, 4, 9, 11)[size_t(c)], 1);
    // The one-bit alpha of 1555: a clear texel shows the backdrop on both.
    for (const Frame *f : {&gl, &d3d})
        EXPECT_EQ(PanelTexel(*f, 1, 5, 0), (std::array<int, 3>{0x40, 0x50, 0x60}));
}

// Compressed textures (images that do not forbid compression): both back ends compress a 565
// image to DXT1 (OpenGL when its driver takes S3TC textures); Direct3D 8 compresses the 32-bit
// image with alpha to DXT5 where OpenGL keeps it at 8 bits a channel. The two encoders choose
// their own end colours for each 4 x 4 block, and a texel is one of four colours between two
// 565 ends: on the smooth gradient a texel may land up to 16 levels apart (two 4-level steps of
// the block's palette and the 565 rounding of its ends on either side).
// (On a gradient whose blocks do not lie on one line, red across and green down, the encoders
// part by up to 35 levels: the ramp below keeps to what the compression can hold.)
TEST_F(BackEndCrossCheckTest, CompressedTexturesLandWithinTheirBlocksPaletteOfEachOther)
{
    const std::vector<PanelImage> panels = {
        {BZ_IMAGE_565, 0, Ramp}, {BZ_IMAGE_8888, 0, SeeThroughRamp}, {BZ_IMAGE_888, 0, Ramp}};
    uint8_t flags[2][3] = {};
    const auto scene = [&](bool direct3D)
    {
        return [&, direct3D](const PDRenderFunctionTable &t)
        {
            PanelsScene(t, panels);
            // What each image became, from a second copy made the same way.
            for (size_t i = 0; i < panels.size(); ++i)
            {
                FormatImage again(t, panels[i].format, panels[i].flags, 16, panels[i].texel);
                flags[direct3D][i] = again.image.flags;
            }
        };
    };
    const Frame gl = Draw(false, scene(false));
    const Frame d3d = Draw(true, scene(true));
    Compare("cross_check_compressed", gl, d3d, {20, kTexelBorders, {}});
    // Direct3D 8 compressed all three.
    for (size_t i = 0; i < panels.size(); ++i)
        EXPECT_NE(flags[1][i] & BZ_IMGMAP_COMPRESSED, 0) << "panel " << i;
    // OpenGL compressed the 565 image when its driver can, never the 32-bit one.
    EXPECT_EQ((flags[0][0] & BZ_IMGMAP_COMPRESSED) != 0,
              (bzgOGLCaps & BZ_OGL_CAP_COMPRESSION) != 0);
    EXPECT_EQ(flags[0][1] & BZ_IMGMAP_COMPRESSED, 0);
}

// 2-D rectangles of (192, 128, 64) at half alpha over a (96, 128, 160) backdrop in blend kinds
// 2 to 5. Kinds 2 (multiplying: destination x source) and 3 (subtractive: destination - source
// x alpha) are the same on both back ends. Kinds 4 and 5 are Direct3D 8's own (destination x
// (1 - source), and destination + source); the OpenGL 2-D layer blends any kind but 1 to 3 by
// alpha: there each back end draws its own colour, and the comparison leaves those two out.
constexpr D3DRECT kKindRects[4] = {
    {40, 60, 200, 200}, {240, 60, 400, 200}, {40, 260, 200, 400}, {240, 260, 400, 400}};
void BlendKindsScene(const PDRenderFunctionTable &t)
{
    EXPECT_EQ(t.PDDraw2DRect(0, 0, kW, kH, 0xFF6080A0, 0, nullptr, nullptr), 0);
    for (int kind = 2; kind <= 5; ++kind)
    {
        const D3DRECT &r = kKindRects[kind - 2];
        EXPECT_EQ(t.PDDraw2DRect(float(r.left), float(r.top), float(r.right - r.left),
                                 float(r.bottom - r.top), 0x80C08040, kind, nullptr, nullptr),
                  0);
    }
}

TEST_F(BackEndCrossCheckTest, TwoDBlendKindsTwoAndThreeAreAlikeAndFourAndFiveDirect3DsOwn)
{
    const Frame gl = Draw(false, BlendKindsScene);
    const Frame d3d = Draw(true, BlendKindsScene);
    Compare("cross_check_blend_kinds", gl, d3d,
            {3, size_t(kW) * kH / 100, {kKindRects[2], kKindRects[3]}});
    struct Expected
    {
        int kind;
        std::array<int, 3> gl, d3d;
    } const expected[] = {
        // 96 x 192 / 255, 128 x 128 / 255, 160 x 64 / 255.
        {2, {72, 64, 40}, {72, 64, 40}},
        // 96 - 96.4 (none left), 128 - 64.3, 160 - 32.1.
        {3, {0, 64, 128}, {0, 64, 128}},
        // OpenGL by alpha: half of each; Direct3D 8: 96 x 63 / 255, 128 x 127 / 255,
        // 160 x 191 / 255.
        {4, {144, 128, 112}, {24, 64, 120}},
        // OpenGL by alpha; Direct3D 8: 96 + 192, 128 + 128, 160 + 64, each at most 255.
        {5, {144, 128, 112}, {255, 255, 224}},
    };
    for (const Expected &e : expected)
    {
        const D3DRECT &r = kKindRects[e.kind - 2];
        const int x = int(r.left + r.right) / 2, y = int(r.top + r.bottom) / 2;
        for (int c = 0; c < 3; ++c)
        {
            EXPECT_NEAR(Channel(gl, x, y, c), e.gl[size_t(c)], 2) << "OpenGL, kind " << e.kind;
            EXPECT_NEAR(Channel(d3d, x, y, c), e.d3d[size_t(c)], 2)
                << "Direct3D 8, kind " << e.kind;
        }
    }
}

// Front-lit cubes over a ground plane, each of a checker base and a layer of (200, 150, 90) in
// blend kind 2 (multiplying), 4 (multiplying by the inverse) or 5 (adding). The OpenGL layer
// loop draws a layer of any kind but 0, 1 and 3 unblended, as its layer blend is laid down:
// the layer alone shows there. Direct3D 8 blends it by its kind over the base.
void BlendLayerScene(const PDRenderFunctionTable &t, bool layered)
{
    World3D w(t);
    w.Sun(0.0f, -0.3f, 1.0f);
    static constexpr uint8_t kWarm[3] = {200, 120, 60}, kCool[3] = {40, 90, 160};
    static constexpr uint8_t kLayer[3] = {200, 150, 90};
    bz_IMGMAP *base = w.Checker("Base", kWarm, kCool);
    bz_IMGMAP *plain = w.Checker("Layer", kLayer, kLayer);
    float x = -3.0f;
    for (uint8_t kind : {2, 4, 5})
    {
        const char *name = kind == 2 ? "Multiplied" : kind == 4 ? "Inverse" : "Added";
        bzMaterial *m = w.Material(name, 0xFFFFFFFF);
        m->flags &= ~uint32_t(BZ_MATERIAL_LINEAR_MAGNIFY);
        bz_SetMaterialLayerTexture(m, 0, base);
        if (layered)
        {
            EXPECT_EQ(bz_ResizeMaterialLayers(m, 2), 0);
            bz_SetMaterialLayerTexture(m, 1, plain);
            bzMaterialLayer *layer = bz_GetMaterialLayer(m, 1);
            EXPECT_NE(layer, nullptr);
            if (layer)
                layer->blendKind = kind;
        }
        bz_UpdateMaterial(m, BZ_MATUPDATE_ALL);
        w.Place(bz_CreateCubeModel(name, m, 2.2f), x, 0.0f, 12.0f);
        x += 3.0f;
    }
    w.Render(0x202830, 0xFF404040);
}

TEST_F(BackEndCrossCheckTest, LayersOfBlendKindsTwoToFiveBlendOverTheBaseOnDirect3DAlone)
{
    const auto base = [](const PDRenderFunctionTable &t) { BlendLayerScene(t, false); };
    const auto layered = [](const PDRenderFunctionTable &t) { BlendLayerScene(t, true); };
    const Frame glBase = Draw(false, base), d3dBase = Draw(true, base);
    const Frame gl = Draw(false, layered), d3d = Draw(true, layered);
    // The bases alike; the layered frames apart where the layers are.
    Compare("cross_check_layer_kinds_base", glBase, d3dBase);
    WritePicture("cross_check_layer_kinds_gl", gl);
    WritePicture("cross_check_layer_kinds_d3d8", d3d);
    // Over each cube's inner pixels: OpenGL's layered pixel is the layer's own colour S (the
    // base does not show through); Direct3D 8's is the base B blended with S by the kind:
    // B x S / 255, B x (255 - S) / 255, or B + S (at most 255).
    const std::vector<uint8_t> edges[4] = {EdgeMask(glBase), EdgeMask(d3dBase), EdgeMask(gl),
                                           EdgeMask(d3d)};
    int checked[3] = {}, wrong[3] = {}, layerShows = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
        {
            const size_t i = size_t(y) * kW + x;
            if (edges[0][i] || edges[1][i] || edges[2][i] || edges[3][i] ||
                ChannelDifference(glBase, i, gl, i) == 0)
                continue; // not a cube's inner pixel (the layer changes nothing there)
            const int cube = x < 252 ? 0 : x < 388 ? 1 : 2; // the gaps between the cubes
            ++checked[cube];
            bool ok = true;
            for (int c = 0; c < 3; ++c)
            {
                const int b = d3dBase[i * 4 + size_t(c)], layer = gl[i * 4 + size_t(c)];
                const int want = cube == 0   ? b * layer / 255
                                 : cube == 1 ? b * (255 - layer) / 255
                                             : std::min(255, b + layer);
                ok = ok && std::abs(int(d3d[i * 4 + size_t(c)]) - want) <= 3;
            }
            wrong[cube] += !ok;
            // The layer is of one colour: OpenGL shows the checker no more.
            layerShows += std::abs(int(gl[i * 4]) * 150 - int(gl[i * 4 + 1]) * 200) < 200 * 6;
        }
    for (int cube = 0; cube < 3; ++cube)
    {
        EXPECT_GT(checked[cube], 2000) << "cube " << cube;
        EXPECT_EQ(wrong[cube], 0) << "cube " << cube << " of " << checked[cube];
    }
    EXPECT_GT(layerShows, (checked[0] + checked[1] + checked[2]) * 9 / 10);
}

// A foggy scene: cubes whose front faces stand 8, 20, 32 and 44 units from the camera in fog of
// the sample level's colour (186, 198, 214) from the near clip distance 0.5 to the far one, 60.
// Under Direct3D 8 the fog thickens linearly: a face at depth d keeps 1 - d / 60 of its colour
// and takes the rest from the fog. OpenGL's fog slots are empty: it draws the scene as it draws
// it without fog.
constexpr float kFogFar = 60.0f;
constexpr float kFogDepths[4] = {8.0f, 20.0f, 32.0f, 44.0f};
constexpr float kFogAt[4][2] = {{-0.25f, 0.17f}, {0.25f, 0.17f}, {-0.25f, -0.17f}, {0.25f, -0.17f}};
void FogScene(const PDRenderFunctionTable &t, bool fog, bool fogBit = false)
{
    World3D w(t);
    w.Sun(0.2f, -0.4f, 1.0f);
    bzMaterial *stone = w.Material("Stone", 0xFFC89650);
    for (int i = 0; i < 4; ++i)
    {
        // Cubes of 0.4 x their depth, their middles on the lines of sight kFogAt.
        const float d = kFogDepths[i], size = 0.4f * d, middle = d + 0.5f * size;
        w.Place(bz_CreateCubeModel("Cube", stone, size), kFogAt[i][0] * middle,
                kFogAt[i][1] * middle, middle);
    }
    if (fog)
        w.Fog(0xFFBAC6D6, kFogFar);
    else
        w.Fog(0, kFogFar);
    if (fogBit)
        w.FogBit();
    w.Render(0x466EAA, 0xFF404040);
}

// The pixel on a line of sight (tangents across and up): the view's tangent across is
// tan(30 degrees) at the frame's side.
std::pair<int, int> SightPixel(float across, float up)
{
    const float focal = float(kW) * 0.5f / std::tan(30.0f * 3.14159265f / 180.0f);
    return {int(float(kW) * 0.5f + across * focal), int(float(kH) * 0.5f - up * focal)};
}

TEST_F(BackEndCrossCheckTest, Direct3DsFogThickensWithDepthAndOpenGLDrawsNone)
{
    const auto clear = [](const PDRenderFunctionTable &t) { FogScene(t, false); };
    const auto foggy = [](const PDRenderFunctionTable &t) { FogScene(t, true); };
    const Frame glClear = Draw(false, clear), d3dClear = Draw(true, clear);
    const Frame gl = Draw(false, foggy), d3d = Draw(true, foggy);
    // Without fog the back ends draw the scene alike.
    Compare("cross_check_fog_off", glClear, d3dClear);
    WritePicture("cross_check_fog_gl", gl);
    WritePicture("cross_check_fog_d3d8", d3d);

    constexpr int kFogColour[3] = {186, 198, 214};
    for (int i = 0; i < 4; ++i)
    {
        const auto [x, y] = SightPixel(kFogAt[i][0], kFogAt[i][1]);
        const float keep = 1.0f - kFogDepths[i] / kFogFar;
        for (int c = 0; c < 3; ++c)
        {
            const float want =
                keep * float(Channel(d3dClear, x, y, c)) + (1.0f - keep) * float(kFogColour[c]);
            EXPECT_NEAR(float(Channel(d3d, x, y, c)), want, 3.0f)
                << "Direct3D 8: face " << i << " at (" << x << ", " << y << "), channel " << c;
        }
        // The faces stand apart from the fog colour, so that fog over them would show.
        int apart = 0;
        for (int c = 0; c < 3; ++c)
            apart = std::max(apart, std::abs(Channel(glClear, x, y, c) - kFogColour[c]));
        EXPECT_GT(apart, 40) << "face " << i;
    }
    // The sky (the viewport's clear) takes no fog.
    EXPECT_EQ(ChannelDifference(d3d, 5, d3dClear, 5), 0);
    // OpenGL draws no fog: the foggy scene is the plain one, pixel for pixel.
    size_t differing = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        differing += ChannelDifference(gl, i, glClear, i) != 0;
    EXPECT_EQ(differing, 0u);
}

// A level without a "FOG" section leaves its game view's fog colour word 0 while the view keeps
// its fog bit: a top byte of 0 puts full fog beyond any distance, so Direct3D 8 draws the scene
// as it draws it with the bit off, pixel for pixel (no black fog over the faces).
TEST_F(BackEndCrossCheckTest, AViewWithTheFogBitAndAColourWordOfZeroIsDrawnWithoutFog)
{
    const Frame plain = Draw(true, [](const PDRenderFunctionTable &t) { FogScene(t, false); });
    const Frame bitAlone =
        Draw(true, [](const PDRenderFunctionTable &t) { FogScene(t, false, true); });
    WritePicture("cross_check_fog_bit_alone_d3d8", bitAlone);
    // The faces stand apart from black, so that black fog over them would show.
    for (int i = 0; i < 4; ++i)
    {
        const auto [x, y] = SightPixel(kFogAt[i][0], kFogAt[i][1]);
        int brightest = 0;
        for (int c = 0; c < 3; ++c)
            brightest = std::max(brightest, Channel(plain, x, y, c));
        EXPECT_GT(brightest, 40) << "face " << i;
    }
    size_t differing = 0;
    for (size_t i = 0; i < size_t(kW) * kH; ++i)
        differing += ChannelDifference(bitAlone, i, plain, i) != 0;
    EXPECT_EQ(differing, 0u);
}

// The glow is Direct3D 8's alone (OpenGL's glow slot is empty): with it switched on over the
// lit scene and a square marked to glow, the two frames are alike but for the square and its
// neighbours within the blur's reach, which Direct3D 8 brightens and OpenGL leaves as they are.
TEST_F(BackEndCrossCheckTest, TheGlowBrightensOnlyDirect3DsPixelsNearTheGlowingSquare)
{
    const auto glowing = [](const PDRenderFunctionTable &t)
    {
        t.PDCreateDeviceBuffers(); // Direct3D 8's glow quads; they switch the glow on
        LitModelsScene(t, MarkGlowingSquare, true);
    };
    const Frame gl = Draw(false, glowing);
    const Frame d3d = Draw(true, glowing);
    constexpr int kReach = 16;
    const D3DRECT reach = {kGlowing.left - kReach, kGlowing.top - kReach, kGlowing.right + kReach,
                           kGlowing.bottom + kReach};
    Compare("cross_check_glow", gl, d3d, {3, size_t(kW) * kH / 100, {reach}});
    int brighter = 0, darker = 0;
    for (int y = reach.top; y < reach.bottom; ++y)
        for (int x = reach.left; x < reach.right; ++x)
        {
            if (x >= kGlowing.left && x < kGlowing.right && y >= kGlowing.top &&
                y < kGlowing.bottom)
                continue;
            int sum = 0;
            for (int c = 0; c < 3; ++c)
                sum += Channel(d3d, x, y, c) - Channel(gl, x, y, c);
            brighter += sum > 9;
            darker += sum < -9;
        }
    EXPECT_GT(brighter, 4 * 30);
    EXPECT_EQ(darker, 0);
}
} // namespace

// A layout that writes every vertex it is given room for (zeros), so that one run fills the back
// end's text room.
int32_t FillEveryVertex(bzTextRun *run, bzTextVertex *v)
{
    for (int32_t i = 0; i < run->vertexCount; ++i)
        v[i] = {};
    return run->vertexCount;
}

// With the back end's text room used up, a printed text is dropped but still moves the pen:
// the returned y and the last line end are those of the text laid out, under either back end.
// "DefaultFont" characters advance 8 pixels, a line is 15 high; "@F(1)" names an empty slot and
// so keeps "DefaultFont" in a second run.
TEST_F(BackEndCrossCheckTest, TextRefusedByAFullBackEndStillMovesThePen)
{
    for (const bool direct3D : {false, true})
    {
        SCOPED_TRACE(direct3D ? "Direct3D 8" : "OpenGL");
        ASSERT_EQ(OpenBackEnd(direct3D, kW, kH), 0);
        bzgRenderTable.PDCreate2DBuffers();
        bz_OpenImgMapLibrary();
        bzFont *font = bz_Font_GetDefault();
        // One run as large as the room allows (the Direct3D 8 buffer refuses a run that would
        // reach its last vertex, so the first one takes all but one).
        bzTextLayout layout{};
        bzTextRun filler{};
        filler.layout = &layout;
        filler.fill = FillEveryVertex;
        filler.vertexCount = direct3D ? int32_t(BZ_DX8_TEXT_CAPACITY) - 1 : BZ_OGL_2D_POOL_VERTICES;
        bzgRenderTable.PDAdd2DVertexList(&filler);
        if (direct3D)
            EXPECT_EQ(DX8_2DTextWritePosition(), BZ_DX8_TEXT_CAPACITY - 1);
        else
            EXPECT_EQ(OGL_2DPoolCount(), BZ_OGL_2D_POOL_VERTICES);

        // "ab" then a newline, "cd", then "ef" in a second run: two lines, the last ending at
        // 20 + 4 x 8; the y below them is 20 + 2 x 15.
        EXPECT_EQ(bz_Font_PrintString(nullptr, "ab\ncd@F(1)ef", 0, 20.0f, 20.0f, 0.0f), 50.0f);
        EXPECT_EQ(font->lastLineEnd, 52.0f);
        EXPECT_EQ(font->widestLine, 52.0f);
        if (direct3D)
            EXPECT_EQ(DX8_2DTextWritePosition(), BZ_DX8_TEXT_CAPACITY - 1);
        else
            EXPECT_EQ(OGL_2DPoolCount(), BZ_OGL_2D_POOL_VERTICES);
        bzgRenderTable.PDFlush2D();
        CloseBackEnd(direct3D);
    }
}
