// The Direct3D 8 back end's renderer table: PDInstallD3DRenderer fills every slot with the
// Direct3D 8 functions, empty functions or functions that return 0, clears slots 57 and 97
// (an OpenGL table installed before leaves nothing behind) and leaves slot 81 as it was. Beside
// the table it names only the release of the records this back end hangs on a material; the
// ".mdx" model reader is named by the display set-up.
//
// The display and device, the state mirrors, the dynamic vertex-buffer pool, the viewports,
// projection and fog, image maps and textures, the 2-D layer, the generated vertex shaders,
// materials, meshes, lights, stencil shadows, sprites, quad blocks, lines, the screen effects,
// the glow and blur passes and the effect parameters all draw through the device; the slots
// the back end has nothing to do for hold the empty functions or functions that return 0.
#pragma once

struct PDRenderFunctionTable;

void PDInstallD3DRenderer(PDRenderFunctionTable *table);
