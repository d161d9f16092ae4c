// The death of a character and the skins it shows: the normal, alerted and dead materials of
// its type swapped on its skin, the head wound put on at a head-shot death when the blood
// setting is on, the drift of a dying fall handed to the body, and the way into the rag-doll.
// Main thread only; nothing is allocated.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct Character;

// The character dies at the time: flag 0x2000 with a head wound, DEAD asked for with the bone
// and direction (bone -1 and null for none), the alerted skin, or with a head wound and blood
// on the dead skin and the head wound shown; with drift the root motion a second of the
// animation it dies in is its drift (its rag-doll's start velocity) and it goes limp when its
// DEAD animation starts.
void Character_Die(Character *character, int32_t headWound, int32_t drift, int32_t bone,
                   const bzV3 *direction, float time);
// Puts the type's skin of that index on the skin lump, unless the dead skin is on and the index
// is not 0 (force overrides that); a change is recorded for the replay ("Skin change"). False
// when the type has no such skin.
bool Character_SetSkin(Character *character, int32_t index, int32_t force);
// The type's normal skin on the skin lump, over the alerted or the dead one (recorded as any
// swap is); what a character starts with and gets back at a reset. False when the type has no
// normal skin.
bool Character_SetNormalSkin(Character *character);
// The dead skin, when the character was killed by a head wound and the blood setting is on.
void Character_SetDeadSkin(Character *character);
// A reset: the normal skin back and the skin index cleared.
void Character_RestoreSkin(Character *character);
