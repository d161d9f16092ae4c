// What the dynamics layer gives the areas below it through their service tables: the scene
// graph's matrix attribute of a bound lump and the take-down of a destroyed lump's links and
// element, the material release's element take-down, and the physics' element of a lump,
// attribute set, read test, update before a read, attribute address and link handlers of a
// body's wake and sleep events. The engine's start-up installs them.
#pragma once

#include "dynamics/controller/DynController.h"
// The matrix attribute the scene entry reads (bz_Dyn_SetMatrixAttribute).
#include "dynamics/controller/DynMatrix.h"

// Fills the scene's, the materials' and the physics' tables (the entries the dynamics layer
// owns; the others keep what they hold).
void bz_Dyn_InstallServices();
// Empties those entries again.
void bz_Dyn_RemoveServices();
// The table lent to the "[DYNAMICS]" text (DynText.h) among those entries: the real joints, axis
// springs, angular dampers, the body's springs held to the world and the default medium.
struct bzDynIOServices bz_Dyn_TextServices();
