// What the physics step shares with its passes and with its callers: the step call-back record,
// the size of the contact array, the collision provider, and the world's list head while a step
// runs. The passes include this, not the step's own header (physics/PhysStep.h), which includes
// it for the layers above.
#pragma once

#include "physics/Body.h"
#include "physics/ConstraintRow.h"

#include <cstdint>

struct bzCollisionContact;

// The step call back: called after each tree solve with the solved rows (in their owners'
// terms, each row's value its solved impulse) while the solved values are published to
// SumIndexedScale. The dynamics layer sets it, and clears it while it replays frames.
typedef void (*bzPhysStepFunction)(bzPhysRow *rows, int32_t count);
struct bzPhysStepCallBack
{
    bzPhysStepFunction function;
};

// Size of the contact array handed to the collision provider; a provider writes its rows from
// the start index on and never past the end.
constexpr int32_t BZ_PHYS_CONTACT_ARRAY = 60;

// The collision provider. world: appends the contact rows of the body against the world faces
// of its collision cache; pair: appends the contact rows between two bodies. Both write at
// contacts[start] onwards and return the number of rows added. markFacesBelowLevel (may be
// empty): marks the body's collision faces below its level before its contacts are gathered.
// The contact rows are the physics rows under the collision code's name (same record).
struct bzPhysCollisionProvider
{
    int32_t (*world)(int32_t start, BZDObject *body, bzCollisionContact *contacts);
    int32_t (*pair)(int32_t start, BZDObject *a, BZDObject *b, bzCollisionContact *contacts);
    void (*markFacesBelowLevel)(BZDObject *body);
};
// Installs a copy of the provider (null: none, no contacts).
void bz_Phys_SetCollisionProvider(const bzPhysCollisionProvider *provider);

// The head of the world's body list while a step runs (null outside): the weakness check of a
// tree's joint rows, which the preparation runs, wakes a broken tree's top in that world.
BZDObject **bz_Phys_WorldHead();
