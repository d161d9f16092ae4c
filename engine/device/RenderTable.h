// The renderer function table: every drawing, texture, display and frame operation goes
// through these 106 slots, filled whole by one back end at start-up. The table starts zeroed;
// callers skip a slot that is NULL.
//
// Slots with a status result return 0 or an engine error code: 12 (image map not locked),
// 13 (already locked), 23, 29, 68 (pixel format not handled), 73 (no palette), 14.
#pragma once

#include <cstdint>

struct bzViewport;
struct bz_IMGMAP;
struct bzMaterial;
struct bzModel;
struct bzMaterialEntry;
struct bzLump;
struct bzFileHandle;
struct bzShadowFace;
struct bzTextRun;
struct bzM34;
struct bzInitRecord;
struct bzParticleSystem;
struct bzFlareVertex;
struct bzV3;
struct bzLineDraw;

// Slots whose arguments are not yet used by any caller keep the generic shape; each gets its
// full signature together with the back ends that implement it. A slot that a caller calls is
// called through the type of the function that the back ends put in it, never through another.
typedef void (*PDGenericSlot)();

// What PDDrawMesh (slot 80) calls once for each drawing pass of the material: the argument it
// was given and the pass index. A caller whose own step takes other arguments (the line slots
// 61 and 62, the indexed drawing of slot 94) hands over a function of this type that calls it:
// calling that step through this type would be undefined behaviour.
typedef void (*PDMeshPassFn)(void *argument, int32_t pass);

// Slot 82: draws an image map into a screen rectangle with the texture coordinates
// {u0, v0, u1, v1}.
typedef void (*PDDrawScreenImageFn)(bz_IMGMAP *image, float x, float y, float w, float h,
                                    const float *uv);
// Slot 31 takes its four colours (0xAARRGGBB) in the order of the corners (x, y), (x + w, y),
// (x + w, y + h), (x, y + h).
// Slots 33 and 34: a textured 2-D quad over (x, y, w, h) with the texture coordinates
// {u0, v0, u1, v1} (null: the whole image), turned by `angle` degrees about its centre. Slot 33
// draws it white and leaves its last value unread; slot 34 draws it white at the alpha given
// last (0 to 1), so a turned picture can fade.
typedef int32_t (*PDDraw2DImageFn)(float x, float y, float w, float h, int32_t blend,
                                   const float *uv, uint32_t flags, bz_IMGMAP *image, float angle,
                                   float alpha);
// The display request flags of PDSetDisplayMode (slot 49) that every back end reads.
enum : uint32_t
{
    BZ_DISPLAY_STENCIL = 0x1,
    BZ_DISPLAY_32BIT = 0x2,
    BZ_DISPLAY_FULLSCREEN = 0x4,
};
// Slot 71: binds the arrays of one flare shape, vertices of `stride` bytes (position x, y, z, w
// at 0, colour at 16, u and v at 20) and 16-bit triangle indices.
typedef void (*PDSetFlareArraysSlot)(int32_t shape, const bzFlareVertex *vertices,
                                     int32_t vertexCount, int32_t stride, const uint16_t *indices,
                                     int32_t indexCount);

struct PDRenderFunctionTable
{
    void (*PDReleaseHardwareData)(void *object);                                             // 0
    PDGenericSlot PDReserved01;                                                              // 1
    PDGenericSlot PDDrawQuadBlockArray;                                                      // 2
    PDGenericSlot PDSetFrameShaderConstants;                                                 // 3
    int32_t (*PDSetImgMapPalette)(bz_IMGMAP *image, const uint32_t *palette, int32_t count); // 4
    int32_t (*PDPutImgMapPixelIndex)(bz_IMGMAP *image, int32_t x, int32_t y, int32_t index); // 5
    int32_t (*PDPutImgMapPixel)(bz_IMGMAP *image, int32_t x, int32_t y, int32_t a, int32_t r,
                                int32_t g, int32_t b);                                        // 6
    int32_t (*PDGetImgMapPalette)(bz_IMGMAP *image, uint32_t *out, int32_t count);            // 7
    int32_t (*PDGetImgMapPixelIndex)(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *index); // 8
    int32_t (*PDGetImgMapPixel)(bz_IMGMAP *image, int32_t x, int32_t y, uint8_t *a, uint8_t *r,
                                uint8_t *g, uint8_t *b);                                   // 9
    int32_t (*PDUnlockImgMap)(bz_IMGMAP *image);                                           // 10
    int32_t (*PDLockImgMap)(bz_IMGMAP *image, int32_t mode);                               // 11
    uint32_t (*PDGetTextureMemory)();                                                      // 12
    int32_t (*PDRefreshImgMapPixels)(bz_IMGMAP *image);                                    // 13
    void (*PDMakeImgMapATexture)(bz_IMGMAP *image);                                        // 14
    bz_IMGMAP *(*PDLoadTex2)(bz_IMGMAP *image, const uint8_t *header, bzFileHandle *file); // 15
    PDGenericSlot PDMakeImgMapMipMaps;                                                     // 16
    void (*PDFreeImgMapTexture)(bz_IMGMAP *image);                                         // 17
    int32_t (*PDUpdateImgMapTexture)(bz_IMGMAP *image);                                    // 18
    PDGenericSlot PDResetGammaRamp;                                                        // 19
    void (*PDReleaseImageResources)();                                                     // 20
    void (*PDInitImageResources)();                                                        // 21
    void (*PDReleaseEmitterData)();                                                        // 22
    void (*PDInitEmitterData)();                                                           // 23
    void (*PDEndItemDraw)(bzViewport *viewport, bzLump *lump);                             // 24
    void (*PDPrepareSprites)(bzLump *lump, bzViewport *viewport);                          // 25
    void (*PDDrawSprites)(bzLump *lump, bzViewport *viewport);                             // 26
    // Slot 27's box is placed in screen pixels, without the 2-D layer's coordinate scale, and
    // the OpenGL back end's box draws nothing. The outlines the engine and the game draw (the
    // console's two-coloured frame, the front end's button hit box of the debug switch) must
    // show under either back end, and the hit box is laid out in the front end's scaled
    // coordinates, so they are drawn as lines (slot 30).
    int32_t (*PDDraw2DBox)(float x, float y, float w, float h, uint32_t colour1, uint32_t colour2,
                           int32_t blend); // 27
    int32_t (*PDReserved28)();             // 28
    int32_t (*PDReserved29)();             // 29
    // Slot 30 queues a one-colour line from (x0, y0) to (x1, y1); both back ends draw it as a
    // single line, and the slot is named for that. Its callers (the console's frame, separator
    // and cursor, the front end's hit box, the score sheet's frame) use it for one-pixel-wide
    // rectangles given by two corners: every stroke they draw is horizontal or vertical, where
    // the line between the two corners is that rectangle. A filled rectangle of any width is
    // slot 32.
    int32_t (*PDDraw2DLine)(float x0, float y0, float x1, float y1, uint32_t colour,
                            int32_t blend); // 30
    // The last argument of slots 31 and 32 is the part of the image drawn: u0, v0, u1, v1, or
    // null for the whole image.
    int32_t (*PDDraw2DRectColours)(float x, float y, float w, float h, const uint32_t *colours,
                                   int32_t blend, bz_IMGMAP *image, const float *uv); // 31
    int32_t (*PDDraw2DRect)(float x, float y, float w, float h, uint32_t colour, int32_t blend,
                            bz_IMGMAP *image, const float *uv);          // 32
    PDDraw2DImageFn PDDraw2DImage;                                       // 33
    PDDraw2DImageFn PDDraw2DImageRotated;                                // 34
    void (*PDFlush2D)();                                                 // 35
    PDGenericSlot PDRelease2DBuffers;                                    // 36
    void (*PDCreate2DBuffers)();                                         // 37
    void (*PDAdd2DVertexList)(bzTextRun *run);                           // 38
    int32_t (*PDClearViewport)(bzViewport *viewport);                    // 39
    PDGenericSlot PDDisableFog;                                          // 40
    PDGenericSlot PDSetFog;                                              // 41
    void (*PDSetWorldMatrix)(const bzM34 *matrix, bzViewport *viewport); // 42
    void (*PDNote2DViewport)(bzViewport *viewport);                      // 43
    void (*PDViewportCreated)(bzViewport *viewport);                     // 44
    void (*PDSetProjection)(bzViewport *viewport);                       // 45
    void (*PDSetAmbientLight)(uint32_t colour);                          // 46
    int32_t (*PDSetViewport)(bzViewport *viewport);                      // 47
    void (*PDClearScreen)(int32_t present, int32_t count);               // 48
    // A successful set-up leaves the size of the mode it chose, which need not be the one asked
    // for, in the display size (render's bz_Display_SetSize) and the console's screen size.
    int32_t (*PDSetDisplayMode)(int32_t adapter, int32_t width, int32_t height, int32_t viewWidth,
                                int32_t viewHeight, float aspect, uint32_t flags,
                                int32_t refreshRate); // 49
    void (*PDShowFrame)();                            // 50
    // The back end's fixed name, "DX8.1" or "OpenGL". Nothing calls it: the console's video
    // report names the driver the display runs on, from the display's own data.
    const char *(*PDGetDriverName)();                                // 51
    void (*PDPreShutdownDisplay)();                                  // 52
    void (*PDShutdownDisplay)();                                     // 53
    int32_t (*PDCreateDisplayInterface)(const bzInitRecord *record); // 54
    int32_t (*PDInitWindow)(const bzInitRecord *record);             // 55
    void (*PDPreStartup)(const bzInitRecord *record);                // 56
    void (*PDSwapColourBytes)(uint32_t *colour);                     // 57
    // The poly-line vertex store: slot 60 reserves n vertices of the line kind, slot 59 ends
    // the writing of that kind's vertices, slot 58 frees the store; slots 61 and 62 draw the
    // reserved vertices described by the draw record as a strip or as pairs.
    void (*PDFreeLineVertices)();                                   // 58
    void (*PDUnlockLineVertices)(uint32_t kind);                    // 59
    void *(*PDLockLineVertices)(uint32_t kind, int32_t n);          // 60
    void (*PDDrawLineStrip)(const bzLineDraw *draw);                // 61
    void (*PDDrawLineList)(const bzLineDraw *draw);                 // 62
    void (*PDSetDepthTest)(bzMaterial *material);                   // 63
    void (*PDMaterialCreated)();                                    // 64
    int32_t (*PDSetupMaterial)(bzMaterial *material, int32_t mask); // 65
    // The glow parameters: intensity, colour word, near and far tap offsets, read and stored
    // (the intensity is stored from an integer).
    void (*PDGetEffectParams)(float *intensity, uint32_t *colour, float *nearOffset,
                              float *farOffset); // 66
    void (*PDSetEffectParams)(int32_t intensity, uint32_t colour, float nearOffset,
                              float farOffset);                                  // 67
    PDGenericSlot PDReleaseDeviceBuffers;                                        // 68
    PDGenericSlot PDCreateDeviceBuffers;                                         // 69
    void (*PDDrawScreenRectGL)(int32_t unused, uint32_t colour, int32_t blend);  // 70
    PDSetFlareArraysSlot PDSetFlareArrays;                                       // 71
    void (*PDDrawFlares)(bz_IMGMAP *texture);                                    // 72
    int32_t (*PDSetLight)(int32_t index, const void *light, const void *matrix); // 73
    void (*PDDisableLights)();                                                   // 74
    void (*PDSetObjectLighting)(const bzM34 *matrix);                            // 75
    PDGenericSlot PDDrawMaterialLabel;                                           // 76
    PDGenericSlot PDSetupMaterialPass;                                           // 77
    void (*PDDrawMeshSimple)(bzMaterialEntry *group);                            // 78
    // One material group of a model in the draw queue, under its view matrix; clip is 1 when
    // the lump crosses the guard band.
    void (*PDDrawMaterialGroup)(bzMaterialEntry *group, bzMaterial *material, const bzM34 *matrix,
                                bzLump *lump, int32_t clip); // 79
    // Sets up each pass of the material and calls the pass function with the argument once a
    // drawing pass.
    void (*PDDrawMesh)(bzMaterial *material, const bzM34 *matrix, PDMeshPassFn pass,
                       void *argument);                       // 80
    PDGenericSlot PDReserved81;                               // 81
    PDDrawScreenImageFn PDDrawScreenImage;                    // 82
    int32_t (*PDDrawPolyline)(const void *points, int32_t n); // 83
    void (*PDSetupLineDrawing)(uint32_t colour);              // 84
    PDGenericSlot PDEndScene;                                 // 85
    PDGenericSlot PDBeginScene;                               // 86
    void (*PDDrawModelInstance)(bzModel *model, const bzM34 *matrix, bzViewport *viewport,
                                bzLump *lump);                       // 87
    PDGenericSlot PDDebugDrawForm;                                   // 88
    PDGenericSlot PDDebugDrawFormAt;                                 // 89
    PDGenericSlot PDDebugDrawFormMark;                               // 90
    PDGenericSlot PDSetupGlowTarget;                                 // 91
    int32_t (*PDReserved92)();                                       // 92
    PDGenericSlot PDDrawIndexedOnce;                                 // 93
    void (*PDDrawMeshIndexed)(bzMaterialEntry *group, int32_t pass); // 94
    PDGenericSlot PDDebugDrawFormWire;                               // 95
    PDGenericSlot PDDebugDrawFormSolid;                              // 96
    void (*PDRebuildModelLists)(bzModel *model);                     // 97
    void (*PDUpdateModelVertices)(bzModel *model);                   // 98
    int32_t (*PDBuildModelBuffers)(bzModel *model);                  // 99
    void (*PDFreeModelBuffers)(bzModel *model);                      // 100
    int32_t (*PDRebuildModelIndices)(bzModel *model);                // 101
    // Skid-mark ribbons: one ribbon's coloured triangle list in world positions with the
    // set's image and flags (signature in render/RenderSlots.h). The skid-mark ring draws
    // through the back end like everything else, and this slot, otherwise a spare one that
    // nothing calls and both back ends leave empty, is the one it takes.
    PDGenericSlot PDDrawSkidRibbon; // 102
    // Stencil shadows: darkens the marked part of the screen rectangle (x, y, w, h).
    void (*PDDrawShadowOverlay)(int32_t x, int32_t y, int32_t w, int32_t h); // 103
    // Stencil shadows: one shadow lump's volume, away from the light (null: the back end's own).
    void (*PDDrawShadowVolume)(bzLump *shadowLump, void *light); // 104
    // Hands a model's shadow edge faces (one a part face) and its seam-triangle count to the
    // back end, which copies what it keeps.
    void (*PDSetShadowVolumeData)(bzModel *model, const bzShadowFace *faces,
                                  int32_t seamTriangles); // 105
};

static_assert(sizeof(PDRenderFunctionTable) == 106 * sizeof(void *));

// PDAdd2DVertexList (slot 38) draws a laid-out text run (device/TextRun.h): the back end takes
// room for run->vertexCount vertices and calls run->fill exactly once to lay the run out into
// them (which also moves the pen). It returns nothing: the queued record is the back end's own
// (each keeps its own kind, taken from its pool and freed by the next flush), so a pointer to it
// is of no use outside and would dangle after the flush; what the caller needs back, the pen
// after the run, comes back through the run itself, and the one caller (the text output) reads
// nothing else.

// The line-vertex records of PDDrawPolyline (slot 83): this many bytes each, the three position
// floats first; it draws n of them as one line and gives 0, or 10 when no vertices can be had.
// PDSetupLineDrawing (slot 84) sets the line state and colour before it.
constexpr uint32_t BZ_LINE_VERTEX_SIZE = 44;

// The one table of the running program.
extern PDRenderFunctionTable bzgRenderTable;

// The one empty function that every back end's installer puts in slots 22 and 23, and the one
// it puts in slot 24. Slot 24 is called with its viewport and lump, so its shared empty function
// has that type: a function without arguments called through it would be undefined behaviour.
void PDSharedEmptySlot();
void PDSharedEmptyItemSlot(bzViewport *viewport, bzLump *lump);

// The 2-D drawing target: the viewport that 2-D records go to (null = the whole screen). Code
// that draws its own overlay saves it, tells slot 43 of its own target, and restores both.
extern bzViewport *bzg2DDrawMode;

// The 2-D coordinate scale of the two axes, set by the renderer front end (1.0 each at start):
// the back ends' 2-D slots multiply screen coordinates by it, so a layout in fixed units lands
// on a display of any size.
extern float bzg2DScaleX;
extern float bzg2DScaleY;

// Forwards to the renderer's light set-up and returns its result (-1 while there is none).
int32_t bz_SetLight(int32_t index, const void *light, const void *matrix);

// The normal of the plane through the eye and the edge of a polygon that ends at corner i, over
// the corners' directions from the eye: out = corner i x corner i - 1 (corner 0 pairs with corner
// n - 1), negated when asked, not normalised. 1 when its squared length exceeds 9.9999994e-11
// times the product of the two corners' squared lengths, 0 when the corners are nearly parallel
// (out is written either way). The portal pass builds its view-cone planes with it.
int32_t PolygonCornerVector(const bzV3 *corners, int32_t i, bzV3 *out, int32_t n, int32_t negate);
