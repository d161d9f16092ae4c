// What the sample event's people wear: hats, the agents' handguns, the shooter's rifle with its
// muzzle flash "Flash", and the target's head wound with its key-frame animation, each under
// DATA\CHARACTERS\COMMON\<name>, and the sections of the type files that put them on.
#pragma once

#include <string>

namespace sample
{
struct Made;
// Writes the accessories' containers, descriptions and the head wound's animation.
void WriteCharacterAccessories(Made &made);
// The type file's "ACCESSORIES" section of the character type, or nothing.
std::string CharacterAccessoriesSection(const std::string &type);
} // namespace sample
