// The sample square's loose things and breakables (Items.cpp): the impacts file with its puffs
// and marks, the accessory types and their entries, and the "SMASH_" windows of the buildings
// and of the limousine.
#pragma once

#include "SampleKit.h"

#include <vector>

namespace sample
{
// Window panes of breakable glass on the facades across the road from the high window and on
// the court house, as one model under the town's root.
void AddBuildingWindows(Made &made, bzLump *town);
// The limousine's cabin windows, breakable, added to its body's mesh.
void AddLimoWindows(Made &made, std::vector<Quad> &body);
} // namespace sample
