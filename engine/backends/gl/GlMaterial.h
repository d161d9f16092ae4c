// Material passes of the OpenGL back end: a material's layers turned into fixed-function state,
// one layer a pass on texture unit 0, or its first two layers at once on two units with the
// texture-combine set-ups (an additive or subtractive pair, a decal pair, or an untextured base
// under one textured layer). OGL_DrawMesh runs the passes and calls the caller's drawing
// routine once a pass.
#pragma once

#include <cstdint>

struct bzMaterial;
struct bzM44;

// Called once a pass with the caller's argument and the pass (the layer index drawn, or 0 for
// a combined pass).
typedef void (*bzOGLPassCallback)(void *argument, int32_t pass);

// The material-pass setting: the renderer's single-pass multitexture level (3 unless the
// console's bz_Multitexture changes it; 0 draws every material one layer a pass).
extern int32_t &bzgOGLMaterialPasses;
// The camera matrix of special effects 1 and 2: the object-to-camera matrix of the object being
// drawn, which the front end hands over with each draw (the world-matrix slot, and the model
// instance drawing) and which the model-view matrix is loaded with; the identity before any draw
// and while model lists are recorded. Direct3D's camera-space texture coordinates come from the
// same matrix, the one its mesh drawing loads into the vertex shader's camera-space rows.
extern const bzM44 *bzgOGLEffectCamera;
// Keeps a copy of the object-to-camera matrix the model-view matrix is loaded with, and points
// the effects' camera matrix at it.
void OGL_SetEffectCamera(const bzM44 *objectToCamera);

// The time in seconds that scrolling layers move by: the engine's current time (the fixed-step
// time while the replay plays back with fixed frame times, else the millisecond clock x 0.001).
extern float (*bzgOGLSeconds)();

// The pass routine a material gets (kept in the material's renderer block).
enum : uint32_t
{
    BZ_OGL_PASS_LAYERS = 0, // one layer a pass
    BZ_OGL_PASS_ADD_PAIR = 1,
    BZ_OGL_PASS_DECAL_PAIR = 2,
    BZ_OGL_PASS_LAYER1_COMBINE = 3,
};

// Slot 65: clears the material's pass routine and, with the setting and the multitexture and
// combine capabilities, chooses one. Returns 0.
int32_t OGL_SetupMaterial(bzMaterial *material, int32_t mask);
void OGL_ChooseMaterialPass(bzMaterial *material);
uint32_t OGL_MaterialPass(const bzMaterial *material);

// The pass routines of the combined passes: each draws through the callback once (pass 0) and
// answers the number of layers it drew (2). The base layer is the first half of both pairs:
// layer 0 on unit 0, modulated by the pass colour.
typedef int32_t (*bzOGLPassRoutine)(bzMaterial *material, int32_t count, bzOGLPassCallback callback,
                                    void *argument);
void OGL_PassBaseLayer(bzMaterial *material);
// Layer 1 on unit 1 added to (blend kind 3: subtracted from) the base layer.
int32_t OGL_PassAddPair(bzMaterial *material, int32_t count, bzOGLPassCallback callback,
                        void *argument);
// Layer 1 on unit 1 laid over the base layer by its alpha.
int32_t OGL_PassDecalPair(bzMaterial *material, int32_t count, bzOGLPassCallback callback,
                          void *argument);
// An untextured layer 0: layer 1 on unit 0 added to (kind 3: subtracted from) the pass colour.
int32_t OGL_PassLayer1Combine(bzMaterial *material, int32_t count, bzOGLPassCallback callback,
                              void *argument);
// On unit 0: the colour (layer 0: the material's; others white) with the layer's alpha (1.0 for
// special effect 9), the emissive colour, and the specular colour and power when the material
// has specular on (else none).
void OGL_SetPassColour(const bzMaterial *material, int32_t layer);

// Sets one layer on one texture unit: pass colour (unit 0), coordinate source, special effect
// and scrolling. Effect 2 leaves the layer's texture bound on the unit, clamped. Returns 1.
int32_t PDSetupTextureStage(int32_t layer, int32_t unit, bzMaterial *material);
void OGL_SetTextureFilters(uint32_t materialFlags, int32_t mipLevels);

// Draws a material: culling and depth writes from its flags, its pass routine, then each layer
// not yet drawn, calling back once a pass.
void OGL_DrawMesh(bzMaterial *material, int32_t count, bzOGLPassCallback callback, void *argument);
