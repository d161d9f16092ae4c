// The Direct3D 8 back end's renderer table: PDInstallD3DRenderer fills every slot with the
// Direct3D 8 functions, empty functions or functions that return 0, clears slots 57 and 97
// (an OpenGL table installed before leaves nothing behind), leaves slot 81 as it was, and
// switches the ".mdx" model reader on.
//
// Built so far: the display and device, the state mirrors, the dynamic vertex-buffer pool, the
// viewports, projection and fog, image maps and textures, the whole 2-D layer, the generated
// vertex shaders with the frame constants, every frame through the screen texture on devices
// with four texture stages, and the glow quads. The slots of materials, meshes, lights,
// shadows, sprites, the glow and blur passes and the effect parameters hold functions that draw
// nothing until that drawing is built.
#pragma once

struct PDRenderFunctionTable;

void PDInstallD3DRenderer(PDRenderFunctionTable *table);
