// The Direct3D 8 back end's renderer table: PDInstallD3D8Renderer fills every slot with the
// Direct3D 8 functions, empty functions or functions that return 0, and leaves slots 16, 81 and
// 93 as they were (NULL at start).
//
// Built so far: the display and device, the state mirrors, the dynamic vertex-buffer pool, the
// viewports, projection and fog, image maps and textures, the whole 2-D layer, the generated
// vertex shaders with the frame constants, every frame through the screen texture on devices
// with four texture stages, and the glow quads. The slots of materials, meshes, lights,
// shadows, sprites, the glow and blur passes and the effect parameters hold functions that draw
// nothing until that drawing is built.
#pragma once

struct PDRenderFunctionTable;

void PDInstallD3D8Renderer(PDRenderFunctionTable *table);
