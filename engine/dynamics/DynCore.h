// What the dynamics core does to lumps that carry a body: moving a body together with the
// child elements hanging below it, so that each keeps its placement relative to its parent.
#pragma once

#include "dynamics/DynController.h"
#include "maths/Types.h"

struct bzLump;

// Sets the lump's dynamics matrix through the controller and moves every child element, depth
// first, by the same change (old inverse then new); wakes a sleeping body that is not driven
// (deferred while a physics step runs). 160 for a lump without a body or element, else 0.
bzDynStatus bz_Dyn_SetObjectTransform(bzLump *lump, const bzM34 *matrix);
