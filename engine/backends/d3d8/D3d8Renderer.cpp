/*
 * Fills the renderer function table with this back end's entry points, so that the front end's
 * calls through each slot reach the Direct3D 8 code. A slot with nothing to do gets a no-op or a
 * function returning 0, and slots 57 and 97 get a null pointer; slot 81 keeps whatever it held.
 * Each assignment stands alone, so their order does not matter, and installing again writes the
 * same values. Besides the table, it sets the material module's release hook for the pass records
 * this back end attaches to materials.
 */
#include "backends/d3d8/D3d8Renderer.h"

#include "backends/d3d8/D3d8Display.h"
#include "backends/d3d8/D3d8Draw2D.h"
#include "backends/d3d8/D3d8Glow.h"
#include "backends/d3d8/D3d8Image.h"
#include "backends/d3d8/D3d8Lights.h"
#include "backends/d3d8/D3d8Lines.h"
#include "backends/d3d8/D3d8Material.h"
#include "backends/d3d8/D3d8Particles.h"
#include "backends/d3d8/D3d8Shadow.h"
#include "backends/d3d8/D3d8VertexShader.h"
#include "backends/d3d8/D3d8Viewport.h"
#include "device/RenderTable.h"
#include "models/Material.h"

namespace
{
// A no-op for every slot that takes no arguments and returns nothing; one function serves them
// all, so those slots hold the same address.
void Empty() {}
// Serves the integer-returning slots 28, 29 and 92, which have nothing to report here: each call
// answers 0.
int32_t ReturnsZero()
{
    return 0;
}
// Takes the start-up record and ignores it, so slot 56 does no work before start-up on this back
// end.
void EmptyInit(const bzInitRecord *) {}
// Ignores the viewport it is handed; slots 43 and 44 use it, so noting or creating a viewport does
// no device work here.
void EmptyViewport(bzViewport *) {}

// Stores a function whose signature differs from the slot's generic pointer type. The cast changes
// only the pointer's type, so the function has to be called through its own signature again: in
// C++, calling it through another signature is undefined behaviour.
template <typename Fn> PDGenericSlot Slot(Fn *fn)
{
    return reinterpret_cast<PDGenericSlot>(fn);
}
} // namespace

// The table is dereferenced without a check, so it must not be null. Every slot but 81 is
// overwritten, whatever an earlier back end put there.
void PDInstallD3DRenderer(PDRenderFunctionTable *table)
{
    PDRenderFunctionTable &t = *table;
    // A lambda with no captures converts to a plain function pointer, so releasing hardware data
    // does nothing for any pointer.
    t.PDReleaseHardwareData = [](void *) {};               // 0
    t.PDReserved01 = Empty;                                // 1
    // Slots filled through Slot hold functions whose own types do not match the slot's declared
    // type. The rest are assigned directly, so the compiler checks their signatures against the
    // table's.
    t.PDDrawQuadBlockArray = Slot(DX8_DrawQuadBlockArray); // 2
    // The frame's shader-constants slot is served by the frame-start function, not by a function
    // of its own.
    t.PDSetFrameShaderConstants = DX8_StartFrame;          // 3
    t.PDSetImgMapPalette = DX8_SetImgMapPalette;           // 4
    t.PDPutImgMapPixelIndex = DX8_PutImgMapPixelIndex;     // 5
    t.PDPutImgMapPixel = DX8_PutImgMapPixel;               // 6
    t.PDGetImgMapPalette = DX8_GetImgMapPalette;           // 7
    t.PDGetImgMapPixelIndex = DX8_GetImgMapPixelIndex;     // 8
    t.PDGetImgMapPixel = DX8_GetImgMapPixel;               // 9
    t.PDUnlockImgMap = DX8_UnlockImgMap;                   // 10
    t.PDLockImgMap = DX8_LockImgMap;                       // 11
    t.PDGetTextureMemory = DX8_GetTextureMemory;           // 12
    t.PDRefreshImgMapPixels = DX8_RefreshImgMapPixels;     // 13
    t.PDMakeImgMapATexture = DX8_MakeImgMapATexture;       // 14
    t.PDLoadTex2 = DX8_LoadTex2;                           // 15
    t.PDMakeImgMapMipMaps = Slot(DX8_MakeImgMapMipMaps);   // 16
    t.PDFreeImgMapTexture = DX8_FreeImgMapTexture;         // 17
    t.PDUpdateImgMapTexture = DX8_UpdateImgMapTexture;     // 18
    t.PDResetGammaRamp = DX8_ResetGammaRamp;               // 19
    // Image resources need no separate set-up or release here, so both slots are no-ops.
    t.PDReleaseImageResources = Empty;                     // 20
    t.PDInitImageResources = Empty;                        // 21
    // The emitter and end-of-item slots take the table module's shared empty functions rather than
    // this file's Empty.
    t.PDReleaseEmitterData = PDSharedEmptySlot;            // 22
    t.PDInitEmitterData = PDSharedEmptySlot;               // 23
    t.PDEndItemDraw = PDSharedEmptyItemSlot;               // 24
    t.PDPrepareSprites = DX8_PrepareSprites;               // 25
    t.PDDrawSprites = DX8_DrawSprites;                     // 26
    t.PDDraw2DBox = DX8_Draw2DBox;                         // 27
    t.PDReserved28 = ReturnsZero;                          // 28
    t.PDReserved29 = ReturnsZero;                          // 29
    t.PDDraw2DLine = DX8_Draw2DLine;                       // 30
    t.PDDraw2DRectColours = DX8_Draw2DRectColours;         // 31
    t.PDDraw2DRect = DX8_Draw2DRect;                       // 32
    t.PDDraw2DImage = DX8_Draw2DImage;                     // 33
    t.PDDraw2DImageRotated = DX8_Draw2DImageRotated;       // 34
    t.PDFlush2D = DX8_Flush2D;                             // 35
    t.PDRelease2DBuffers = DX8_Release2DBuffers;           // 36
    t.PDCreate2DBuffers = DX8_Create2DBuffers;             // 37
    t.PDAdd2DVertexList = DX8_Add2DVertexList;             // 38
    t.PDClearViewport = DX8_ClearViewport;                 // 39
    t.PDDisableFog = Slot(DX8_DisableFog);                 // 40
    t.PDSetFog = Slot(DX8_SetFogSlot);                     // 41
    t.PDSetWorldMatrix = DX8_SetWorldMatrix;               // 42
    // The 2-D target is the front end's bzg2DDrawMode, read when a record is queued.
    t.PDNote2DViewport = EmptyViewport;                      // 43
    t.PDViewportCreated = EmptyViewport;                     // 44
    t.PDSetProjection = DX8_SetProjection;                   // 45
    t.PDSetAmbientLight = DX8_SetAmbientLight;               // 46
    t.PDSetViewport = DX8_SetViewport;                       // 47
    t.PDClearScreen = DX8_ClearScreen;                       // 48
    t.PDSetDisplayMode = DX8_SetDisplayMode;                 // 49
    t.PDShowFrame = DX8_ShowFrame;                           // 50
    t.PDGetDriverName = DX8_GetDriverName;                   // 51
    t.PDPreShutdownDisplay = Empty;                          // 52
    t.PDShutdownDisplay = DX8_ShutdownDisplay;               // 53
    t.PDCreateDisplayInterface = DX8_CreateDisplayInterface; // 54
    t.PDInitWindow = DX8_InitWindow;                         // 55
    t.PDPreStartup = EmptyInit;                              // 56
    // 57 and 97 are slots this back end does not have: cleared, so that nothing of a back end
    // installed before stays behind (callers test them for NULL).
    t.PDSwapColourBytes = nullptr;                            // 57
    t.PDFreeLineVertices = DX8_FreeLineVertices;              // 58
    t.PDUnlockLineVertices = DX8_UnlockLineVertices;          // 59
    t.PDLockLineVertices = DX8_LockLineVertices;              // 60
    t.PDDrawLineStrip = DX8_DrawLineStrip;                    // 61
    t.PDDrawLineList = DX8_DrawLineList;                      // 62
    t.PDSetDepthTest = DX8_SetDepthTest;                      // 63
    // Creating a material needs no device work here; the material's device-side set-up is slot
    // 65's.
    t.PDMaterialCreated = Empty;                              // 64
    t.PDSetupMaterial = DX8_SetupMaterial;                    // 65
    t.PDGetEffectParams = DX8_GetEffectParams;                // 66
    t.PDSetEffectParams = DX8_SetEffectParams;                // 67
    t.PDReleaseDeviceBuffers = DX8_ReleaseDeviceBuffers;      // 68
    t.PDCreateDeviceBuffers = DX8_CreateDeviceBuffers;        // 69
    // Screen rectangles and flares have no Direct3D 8 drawing. Each of the three lambdas takes its
    // slot's arguments and does nothing.
    t.PDDrawScreenRectGL = [](int32_t, uint32_t, int32_t) {}; // 70
    t.PDSetFlareArrays = [](int32_t, const bzFlareVertex *, int32_t, int32_t, const uint16_t *,
                            int32_t) {};                 // 71
    t.PDDrawFlares = [](bz_IMGMAP *) {};                 // 72
    t.PDSetLight = DX8_SetLight;                         // 73
    t.PDDisableLights = DX8_DisableLights;               // 74
    t.PDSetObjectLighting = DX8_SetObjectLighting;       // 75
    t.PDDrawMaterialLabel = Slot(DX8_DrawMaterialLabel); // 76
    t.PDSetupMaterialPass = Slot(DX8_SetupMaterialPass); // 77
    t.PDDrawMeshSimple = DX8_DrawMeshSimple;             // 78
    t.PDDrawMaterialGroup = DX8_DrawMaterialGroup;       // 79
    t.PDDrawMesh = DX8_DrawMesh;                         // 80
    // 81 is left as it is.
    t.PDDrawScreenImage = DX8_DrawScreenImage;             // 82
    t.PDDrawPolyline = DX8_DrawPolyline;                   // 83
    t.PDSetupLineDrawing = DX8_SetupLineDrawing;           // 84
    t.PDEndScene = DX8_EndScene;                           // 85
    t.PDBeginScene = DX8_BeginScene;                       // 86
    t.PDDrawModelInstance = DX8_DrawModelInstance;         // 87
    t.PDDebugDrawForm = Slot(DX8_DebugDrawForm);           // 88
    t.PDDebugDrawFormAt = Slot(DX8_DebugDrawFormAt);       // 89
    t.PDDebugDrawFormMark = Slot(DX8_DebugDrawFormMark);   // 90
    t.PDSetupGlowTarget = DX8_GlowAndAfterImage;           // 91
    t.PDReserved92 = ReturnsZero;                          // 92
    t.PDDrawIndexedOnce = Slot(DX8_DrawIndexedOnce);       // 93
    t.PDDrawMeshIndexed = DX8_DrawMeshIndexed;             // 94
    t.PDDebugDrawFormWire = Slot(DX8_DebugDrawFormWire);   // 95
    t.PDDebugDrawFormSolid = Slot(DX8_DebugDrawFormSolid); // 96
    t.PDRebuildModelLists = nullptr;                       // 97
    // This back end builds, updates, rebuilds the indices of and frees model buffers, while slot
    // 97 is left null.
    t.PDUpdateModelVertices = DX8_UpdateModelVertices;     // 98
    t.PDBuildModelBuffers = DX8_BuildModelBuffers;         // 99
    t.PDFreeModelBuffers = DX8_FreeModelBuffers;           // 100
    t.PDRebuildModelIndices = DX8_RebuildModelIndices;     // 101
    t.PDDrawSkidRibbon = Slot(DX8_DrawSkidRibbon);         // 102
    // The three shadow slots darken the stencil-marked overlay, draw a lump's volume and store the
    // volume's edge index data.
    t.PDDrawShadowOverlay = DX8_DrawShadowOverlay;         // 103
    t.PDDrawShadowVolume = DX8_DrawShadowVolume;           // 104
    t.PDSetShadowVolumeData = DX8_SetShadowVolumeData;     // 105
    // Besides the table, the installer names one more thing: the release of the pass records
    // that this back end hangs on a material, which the material module calls when it frees
    // one. The records are made by the material slots, which need no device and run from the
    // table's installation on (the material library opens at engine start-up, before any
    // display), so the release must stand from then on: set with a display instead, a material
    // set up and freed before the first display would keep its records. It is left in place
    // under another table: the release frees only records marked as this back end's.
    bzgMaterial_releaseBackEnd = DX8_ReleaseMaterialBlock;
}
