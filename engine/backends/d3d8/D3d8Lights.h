// The Direct3D 8 back end's lights and model buffers. Up to four lights a frame become vertex-
// shader constants (three registers each from c22) and the light part of the drawing key; each
// drawn object gets the lights' positions or directions in its own space. A model part's
// vertices and each material entry's strip and list indices live in managed device buffers,
// reused while large enough.
#pragma once

#include <cstdint>

struct bzModel;
struct bzModelPart;
struct bzM34;
struct bzV3;

constexpr int32_t BZ_DX8_MAX_LIGHTS = 4;
constexpr uint32_t BZ_DX8_FIRST_LIGHT_REGISTER = 22;

struct bzDX8Lights
{
    float position[BZ_DX8_MAX_LIGHTS][4];    // world position, w 1
    float direction[BZ_DX8_MAX_LIGHTS][4];   // world direction normalised, w 1
    uint32_t nextRegister;                   // 22 after DX8_DisableLights
    float objectSpace[BZ_DX8_MAX_LIGHTS][4]; // the last object-space position or direction
};
extern bzDX8Lights bzgDX8Lights;

// Slot 73: the light's index, or -1 (four lights set, a record of kind 9, an inactive lump).
int32_t DX8_SetLight(int32_t unused, const void *lightLump, const void *matrix);
// Slot 74.
void DX8_DisableLights();
// Slot 75: registers 23 + 3n (and 24 + 3n for directional lights) for the object's matrix.
void DX8_SetObjectLighting(const bzM34 *matrix);
// c12: the eye (the camera's origin) in the space of the object drawn with the matrix.
void DX8_SetEyeConstant(const bzM34 *matrix);
// The object-space position (point, ambient) or direction (directional) of light n for the
// matrix; false for a spot light or a light not set.
bool DX8_LightInObjectSpace(int32_t n, const bzM34 *matrix, float out[3]);

// Slot 99: 0, or the last error (14 no buffer, 12 no lock).
int32_t DX8_BuildModelBuffers(bzModel *model);
int32_t CreateModelVertexBuffers(bzModelPart *part);
int32_t FillModelVertexBuffer(bzModelPart *part);
// Slot 101.
int32_t DX8_RebuildModelIndices(bzModel *model);
// Slot 100.
void DX8_FreeModelBuffers(bzModel *model);
// Slot 98.
void DX8_UpdateModelVertices(bzModel *model);
// Weight byte = weight x 255.0001 truncated, bone byte = bone index x 2, for the slots below
// each vertex's influence count; 0 above.
void PackSkinWeights(bzModelPart *part);

// The shadow triangle count of a part: its shadow index buffer's size / 6 (0 without one).
uint32_t DX8_ShadowTriangles(const bzModelPart *part);
