// The service tables the engine's start-up fills: what a lower area reads of a higher one
// through a table of functions, because it may not call upwards. The dents get the writable
// vertex positions and flag word of a model's part; the key-frame animation gets the render
// walk's frame counter and the camera lump of a viewport; the text reader's asset readers get
// the loaders of materials, models, image maps, image files and containers; the particle
// systems' collision step gets the form's point and segment tests; the scene's form-against-tree
// query gets the gathering of a tree's faces by a form's bounds and the test of the form
// against them; the frame-statistics panel gets the front end's drawing statistics; the
// poly-line drawing gets the display lumps' diamond and cone builders for its markers; the
// replay's timing panel gets the mechanics' render lag; the scene graph, the materials and the
// physics get the dynamics controller's entries.
#pragma once

// Installs every table (bz_InitEngine calls it); calling it again installs them again.
void bz_Startup_InstallServiceTables();
