// The matrix attribute the scene graph reads: the class whose elements' matrix a bound lump
// takes, and that matrix's attribute index. The mechanics names its render matrix when it
// starts; the dynamics' scene service (DynServices.h) reads it. No class: bound lumps read their
// own matrix.
#pragma once

#include "dynamics/controller/DynController.h"

// The class and the attribute index of its matrix; an index the class has no attribute at
// clears both.
void bz_Dyn_SetMatrixAttribute(bzDynElementClass *cls, int32_t index);
// The class set, or null, with its attribute index in *index.
bzDynElementClass *bz_Dyn_MatrixClass(int32_t *index);
