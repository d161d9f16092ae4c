// The device of the Direct3D 8 layer, drawn through OpenGL on the engine window: what the
// Direct3D object asks of it (capabilities, the formats it takes, creation).
#pragma once

#include "pc/d3d8/D3d8Internal.h"
#include "pc/d3d8/D3d8Shader.h"

#include <cstdint>

// The capabilities of the device.
void PD3DFillCaps(uint32_t deviceType, D3DCAPS8 *out);
// True when the device makes textures of the format with the usage (0 or RENDERTARGET).
bool PD3DTextureFormatSupported(uint32_t format, uint32_t usage);
// True for the depth-stencil formats the device keeps (all stored as 24-bit depth, 8 stencil).
bool PD3DDepthFormatSupported(uint32_t format);
// Makes the device on the engine window (window must be it) with an OpenGL context of its own.
int32_t PD3DCreateDevice(uint32_t deviceType, void *window, uint32_t behaviour,
                         D3DPRESENT_PARAMETERS *parameters, IDirect3DDevice8 **out);
// The speed switch of the device's drawing: 1 (the default) draws each set of texture-stage
// states with a fragment program made for it, whose states are constants; 0 draws everything
// with the general program, which reads the states as uniforms (the reference).
void PD3DGLSetStageVariants(int32_t on);
// The speed switch of the device's states: 1 (the default) sends a draw's OpenGL states, sampler
// parameters and uniforms only where they differ from what OpenGL was last given; 0 sends all of
// them on every draw (the reference).
void PD3DGLSetStateShadow(int32_t on);
// The speed switch of the present: 1 (the default) hands the presented back buffer to the front
// (read by GetFrontBuffer) and takes the last front as the next back buffer, whose pixels are
// then undefined, as a discarding swap allows; 0 copies the back buffer into the front and keeps
// it (the reference).
void PD3DGLSetPresentSwap(int32_t on);
// The speed switch of read-backs (a lock of the back buffer, which reads the frame at the lock,
// and copies out of a render target): 1 (the default) has OpenGL write the pixels straight into
// the surface's copy in the surface's own layout; 0 reads them as red, green, blue, alpha bytes
// and converts them (the reference).
void PD3DGLSetDirectReadBack(int32_t on);
// The surfaces the OpenGL device has read back from OpenGL since the program started.
uint64_t PD3DGLSurfacesReadBack();
// True once the device has made the OpenGL program of a shader it drew with.
bool PD3DGLShaderProgramMade(IDirect3DDevice8 *device, uint32_t handle);
// Runs a shader of the OpenGL device on one vertex (laid out as its declaration says) through
// its GLSL translation with the device's constants and viewport, capturing what it gives as
// the interpreter gives it; false when the translation cannot run.
bool PD3DGLRunShaderOnce(IDirect3DDevice8 *device, uint32_t handle, const uint8_t *vertex,
                         PD3DShaderOutput *out);
