/*
 * Swaps the model held in a slot, taking a reference on the new model before releasing the old
 * one.
 */
#include "game/common/ModelRef.h"

#include "models/Model.h"

void Game_SetModelRef(bzModel **slot, bzModel *model)
{
    if (*slot == model)
        return;
    if (model)
        bz_AddModelReference(model);
    bzModel *old = *slot;
    *slot = model;
    if (old)
        bz_ReleaseModel(old);
}
