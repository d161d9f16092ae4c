// The collision layer's face lists as the portal room calculation's face services: a level query
// gathers the faces of the level's model lumps into a face list of the collision layer (the faces
// of lumps marked as excluded, lump flag 0x8000000, purged from it), and a narrowed list keeps
// the faces of another list that meet a smaller box. With them goes the test by which the
// re-placing of moving lumps passes over a lump whose rigid body is at rest.
#pragma once

// Installs the table and the test (bz_InitEngine does it); the removal puts back none.
void bz_Startup_InstallPortalFaces();
void bz_Startup_RemovePortalFaces();
