// What the physics step shares with its passes and with its callers: the step call-back record,
// and the collision provider with the size of its contact array
// (physics/contacts/CollisionProvider.h). The passes include this, not the step's own header
// (physics/step/PhysStep.h), which includes it for the layers above.
#pragma once

#include "physics/body/Body.h"
#include "physics/contacts/CollisionProvider.h"
#include "physics/constraints/ConstraintRow.h"

#include <cstdint>

// The step call back: called after each tree solve with the solved rows (in their owners'
// terms, each row's value its solved impulse) while the solved values are published to
// SumIndexedScale. The dynamics layer sets it, and clears it while it replays frames.
typedef void (*bzPhysStepFunction)(bzPhysRow *rows, int32_t count);
struct bzPhysStepCallBack
{
    bzPhysStepFunction function;
};
