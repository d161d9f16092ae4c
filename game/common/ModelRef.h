// A slot that holds one counted reference to a model.
#pragma once

struct bzModel;

// Puts model in the slot: the new model gains a reference, the old one loses its reference and
// is released when none is left. The same model again changes nothing; null empties the slot.
void Game_SetModelRef(bzModel **slot, bzModel *model);
