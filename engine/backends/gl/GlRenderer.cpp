/*
 * Fills the renderer function table with this back end's functions, slot by slot from 0 to 105.
 * Each slot gets an OpenGL function, an empty step, or a step that returns 0. Slots 16 and 93 are
 * set to null, and slot 81 is not written. Functions whose signature differs from a slot's
 * declared generic type go in through Slot. Every other slot is assigned directly, so the compiler
 * checks its signature.
 */
#include "backends/gl/GlRenderer.h"

#include "backends/gl/GlDisplay.h"
#include "backends/gl/GlDraw2D.h"
#include "backends/gl/GlFlares.h"
#include "backends/gl/GlFormDebug.h"
#include "backends/gl/GlImage.h"
#include "backends/gl/GlLights.h"
#include "backends/gl/GlLines.h"
#include "backends/gl/GlMaterial.h"
#include "backends/gl/GlMesh.h"
#include "backends/gl/GlQuadBlocks.h"
#include "backends/gl/GlShadow.h"
#include "backends/gl/GlSkidMarks.h"
#include "backends/gl/GlSprites.h"
#include "device/RenderTable.h"

namespace
{
// Slots with nothing to do in this back end.
void Empty() {}
// Returns 0 for the reserved slots 28, 29 and 92.
int32_t ReturnsZero()
{
    return 0;
}
// Stands in for the pre-start-up step (slot 56), which has nothing to prepare here.
void EmptyInit(const bzInitRecord *) {}
// Slot 54 creates no display interface and reports 0.
int32_t ZeroInit(const bzInitRecord *)
{
    return 0;
}
// Palette and pixel-index reads (slots 7 and 8) return 0 and fill nothing. Writes to them (slots 4
// and 5) go to the OpenGL image functions.
int32_t ZeroPalette(bz_IMGMAP *, uint32_t *, int32_t)
{
    return 0;
}
int32_t ZeroPixelIndex(bz_IMGMAP *, int32_t, int32_t, uint8_t *)
{
    return 0;
}
// The texture-memory query (slot 12) reports 0.
uint32_t ZeroTextureMemory()
{
    return 0;
}
// Slot 13 refreshes no pixels and returns 0.
int32_t ZeroRefresh(bz_IMGMAP *)
{
    return 0;
}
// The 2-D box slot (27) draws nothing and returns 0.
int32_t ZeroBox(float, float, float, float, uint32_t, uint32_t, int32_t)
{
    return 0;
}
// Used directly for slots 43 and 44, and through Slot for the fog slots 40 and 41.
void EmptyViewport(bzViewport *) {}
// Sprite preparation (slot 25) does nothing; the sprites are drawn by slot 26 alone.
void NoSprites(bzLump *, bzViewport *) {}
// The empty steps of slots that are called with arguments have those arguments: a function of
// another type called through the slot's type would be undefined behaviour.
void NoLineUnlock(uint32_t) {}
// Slot 62: line lists draw nothing; only line strips (slot 61) draw.
void NoLineList(const bzLineDraw *) {}
// Slot 66 writes nothing through its pointers, so the caller's values stay as they were.
void NoEffectRead(float *, uint32_t *, float *, float *) {}
// Slot 67 stores nothing.
void NoEffectStore(int32_t, uint32_t, float, float) {}
// Slot 75 ignores the per-object matrix; lights come through slots 73 and 74.
void NoObjectLighting(const bzM34 *) {}

// A slot that keeps the generic shape, filled with a function of the signature its callers
// use.
template <typename Fn> PDGenericSlot Slot(Fn *fn)
{
    // Only the pointer's type changes. A slot filled this way works only for callers that call it
    // with Fn's own signature, so changing such a function's parameters changes what those callers
    // must pass.
    return reinterpret_cast<PDGenericSlot>(fn);
}
} // namespace

// Dereferences table without a check, so table must not be null. Each named slot is overwritten
// whatever it held before.
void PDInstallGLRenderer(PDRenderFunctionTable *table)
{
    PDRenderFunctionTable &t = *table;
    // A lambda with no capture converts to a plain function pointer; releasing hardware data does
    // nothing here.
    t.PDReleaseHardwareData = [](void *) {};               // 0
    t.PDReserved01 = Empty;                                // 1
    // Goes through Slot because its signature (viewport, lump) is not the slot's generic shape.
    t.PDDrawQuadBlockArray = Slot(OGL_DrawQuadBlockArray); // 2
    t.PDSetFrameShaderConstants = Empty;                   // 3
    t.PDSetImgMapPalette = OGL_SetImgMapPalette;           // 4
    t.PDPutImgMapPixelIndex = OGL_PutImgMapPixelIndex;     // 5
    t.PDPutImgMapPixel = OGL_PutImgMapPixel;               // 6
    t.PDGetImgMapPalette = ZeroPalette;                    // 7
    t.PDGetImgMapPixelIndex = ZeroPixelIndex;              // 8
    t.PDGetImgMapPixel = OGL_GetImgMapPixel;               // 9
    t.PDUnlockImgMap = OGL_UnlockImgMap;                   // 10
    t.PDLockImgMap = OGL_LockImgMap;                       // 11
    t.PDGetTextureMemory = ZeroTextureMemory;              // 12
    t.PDRefreshImgMapPixels = ZeroRefresh;                 // 13
    t.PDMakeImgMapATexture = OGL_MakeImgMapATexture;       // 14
    t.PDLoadTex2 = OGL_LoadTex2;                           // 15
    // 16 and 93 are slots this back end does not have: cleared, so that nothing of a back end
    // installed before stays behind.
    t.PDMakeImgMapMipMaps = nullptr;                   // 16
    t.PDFreeImgMapTexture = OGL_FreeImgMapTexture;     // 17
    t.PDUpdateImgMapTexture = OGL_UpdateImgMapTexture; // 18
    t.PDResetGammaRamp = Empty;                        // 19
    t.PDReleaseImageResources = Empty;                 // 20
    t.PDInitImageResources = Empty;                    // 21
    // Slots 22 to 24 take the table's shared empty functions rather than local ones.
    t.PDReleaseEmitterData = PDSharedEmptySlot;        // 22
    t.PDInitEmitterData = PDSharedEmptySlot;           // 23
    t.PDEndItemDraw = PDSharedEmptyItemSlot;           // 24
    t.PDPrepareSprites = NoSprites;                    // 25
    t.PDDrawSprites = OGL_DrawSprites;                 // 26
    t.PDDraw2DBox = ZeroBox;                           // 27
    t.PDReserved28 = ReturnsZero;                      // 28
    t.PDReserved29 = ReturnsZero;                      // 29
    t.PDDraw2DLine = OGL_Draw2DLine;                   // 30
    t.PDDraw2DRectColours = OGL_Draw2DRectColours;     // 31
    t.PDDraw2DRect = OGL_Draw2DRect;                   // 32
    t.PDDraw2DImage = OGL_Draw2DImage;                 // 33
    t.PDDraw2DImageRotated = OGL_Draw2DImageRotated;   // 34
    t.PDFlush2D = OGL_Flush2D;                         // 35
    t.PDRelease2DBuffers = Empty;                      // 36
    t.PDCreate2DBuffers = Empty;                       // 37
    t.PDAdd2DVertexList = OGL_Add2DVertexList;         // 38
    t.PDClearViewport = OGL_ClearViewport;             // 39
    // This back end draws no fog.
    t.PDDisableFog = Slot(EmptyViewport);          // 40
    t.PDSetFog = Slot(EmptyViewport);              // 41
    t.PDSetWorldMatrix = OGL_SetWorldMatrix;       // 42
    t.PDNote2DViewport = EmptyViewport;            // 43
    t.PDViewportCreated = EmptyViewport;           // 44
    t.PDSetProjection = OGL_SetProjection;         // 45
    t.PDSetAmbientLight = OGL_SetAmbientLight;     // 46
    t.PDSetViewport = OGL_SetViewport;             // 47
    t.PDClearScreen = OGL_ClearScreen;             // 48
    t.PDSetDisplayMode = OGL_SetDisplayMode;       // 49
    t.PDShowFrame = OGL_ShowFrame;                 // 50
    t.PDGetDriverName = OGL_GetDriverName;         // 51
    t.PDPreShutdownDisplay = Empty;                // 52
    t.PDShutdownDisplay = OGL_ShutdownDisplay;     // 53
    // Returns 0 with nothing created; the window itself comes from slot 55.
    t.PDCreateDisplayInterface = ZeroInit;         // 54
    t.PDInitWindow = OGL_InitWindow;               // 55
    t.PDPreStartup = EmptyInit;                    // 56
    t.PDSwapColourBytes = OGL_SwapColourBytes;     // 57
    t.PDFreeLineVertices = OGL_FreeLineVertices;   // 58
    // Locking (slot 60) does the work, so unlocking has nothing to do.
    t.PDUnlockLineVertices = NoLineUnlock;         // 59
    t.PDLockLineVertices = OGL_LockLineVertices;   // 60
    t.PDDrawLineStrip = OGL_DrawLineStrip;         // 61
    t.PDDrawLineList = NoLineList;                 // 62
    t.PDSetDepthTest = OGL_SetDepthTest;           // 63
    t.PDMaterialCreated = Empty;                   // 64
    t.PDSetupMaterial = OGL_SetupMaterial;         // 65
    t.PDGetEffectParams = NoEffectRead;            // 66
    t.PDSetEffectParams = NoEffectStore;           // 67
    t.PDReleaseDeviceBuffers = Empty;              // 68
    t.PDCreateDeviceBuffers = Empty;               // 69
    t.PDDrawScreenRectGL = OGL_DrawScreenRectGL;   // 70
    t.PDSetFlareArrays = OGL_SetFlareArrays;       // 71
    t.PDDrawFlares = OGL_DrawFlares;               // 72
    t.PDSetLight = OGL_SetLight;                   // 73
    t.PDDisableLights = OGL_DisableLights;         // 74
    t.PDSetObjectLighting = NoObjectLighting;      // 75
    t.PDDrawMaterialLabel = Empty;                 // 76
    t.PDSetupMaterialPass = Empty;                 // 77
    // The mesh slots 78, 79, 80 and 94 all lead to the mesh drawing functions.
    t.PDDrawMeshSimple = OGL_DrawMeshSimple;       // 78
    t.PDDrawMaterialGroup = OGL_DrawMaterialGroup; // 79
    t.PDDrawMesh = OGL_DrawMeshSlot;               // 80
    // 81 is left as it is.
    t.PDDrawScreenImage = [](bz_IMGMAP *, float, float, float, float, const float *) {}; // 82
    t.PDDrawPolyline = OGL_DrawPolyline;                                                 // 83
    t.PDSetupLineDrawing = OGL_SetupLineDrawing;                                         // 84
    t.PDEndScene = Empty;                                                                // 85
    t.PDBeginScene = Empty;                                                              // 86
    t.PDDrawModelInstance = OGL_DrawModelInstance;                                       // 87
    // The debug form slots 88 to 90 and 95 go through Slot; the solid form (96) is empty.
    t.PDDebugDrawForm = Slot(OGL_DebugDrawForm);                                         // 88
    t.PDDebugDrawFormAt = Slot(OGL_DebugDrawFormAt);                                     // 89
    t.PDDebugDrawFormMark = Slot(OGL_DebugDrawFormMark);                                 // 90
    t.PDSetupGlowTarget = Empty;                                                         // 91
    t.PDReserved92 = ReturnsZero;                                                        // 92
    t.PDDrawIndexedOnce = nullptr;                                                       // 93
    t.PDDrawMeshIndexed = OGL_DrawMeshIndexed;                                           // 94
    t.PDDebugDrawFormWire = Slot(OGL_DebugDrawFormWire);                                 // 95
    t.PDDebugDrawFormSolid = Empty;                                                      // 96
    // Slots 97 to 101 build, refresh, rebuild and free a model's display lists and vertex data.
    t.PDRebuildModelLists = OGL_RebuildModelLists;                                       // 97
    t.PDUpdateModelVertices = OGL_UpdateModelVertices;                                   // 98
    t.PDBuildModelBuffers = OGL_BuildModelBuffers;                                       // 99
    t.PDFreeModelBuffers = OGL_FreeModelBuffers;                                         // 100
    t.PDRebuildModelIndices = OGL_RebuildModelIndices;                                   // 101
    t.PDDrawSkidRibbon = Slot(OGL_DrawSkidRibbon);                                       // 102
    // Darkens, by half alpha, the pixels whose stencil count is not zero. It then switches the
    // stencil test off, so it comes after the volumes of slot 104.
    t.PDDrawShadowOverlay = OGL_DrawShadowOverlay;                                       // 103
    // Counts the volume into the stencil. It draws only for a model already prepared by slot 105,
    // which stores the base positions it reads.
    t.PDDrawShadowVolume = OGL_DrawShadowVolume;                                         // 104
    // Copies the positions into the shadow base slot and frees the model's recorded lists. When
    // seam triangles are given, it also rebuilds the first group's index list.
    t.PDSetShadowVolumeData = OGL_SetShadowVolumeData;                                   // 105
}
