// The OpenGL back end's renderer table: PDInstallGLRenderer fills every slot of the table
// with the OpenGL functions, empty functions or functions that return 0, clears slots 16 and 93
// (a Direct3D table installed before leaves nothing behind) and leaves slot 81 as it was. It
// writes nothing beside the table: the display set-up switches the ".mdx" model reader off.
//
// The drawing slots (2-D layer, materials, meshes, lights, lines, flares, shadows, sprites)
// hold the OpenGL drawing functions; the slots the OpenGL back end has nothing to do for hold
// the empty functions or functions that return 0.
#pragma once

struct PDRenderFunctionTable;

void PDInstallGLRenderer(PDRenderFunctionTable *table);
