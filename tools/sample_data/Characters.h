// The people of the sample event: the body form, the animations and the character types, and
// the persons that the level script places.
#pragma once

#include <string>
#include <vector>

namespace sample
{
// Writes DATA\CHARACTERS: the body form, the animations, the types and their skins.
void WriteCharacters();
// The names of the figure's bones, which the wound lines look up as text keys.
std::vector<std::string> SkeletonBoneNames();
// The level script's person actors and their actions; read after the vehicle actors, so that a
// rider finds the car it is bound to.
std::string CharacterActorsScript();
} // namespace sample
