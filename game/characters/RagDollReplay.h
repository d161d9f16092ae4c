// The replay sessions of rag-dolls. "Character dead no update" (no data) freezes a character
// at rest played forwards and thaws it played backwards; a second session of the same name (the
// skin's root matrix) makes a character limp with that matrix forwards and clears the limp flag
// backwards; "Character attaching limb lumps" (the six limb lumps) hangs them under the
// character again and renumbers them forwards, and takes them off backwards. The replay tells
// the two sessions of one name apart by their callbacks. The skin and worn-accessory changes of
// a death ("Skin change", "Accessory change") are sessions of the characters' replay
// (CharacterReplay), not of this module. Nothing is recorded while the replay plays back. Main
// thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct Character;
struct WornAccessory;

// Registers the three sessions (once; a second call finds them).
void RagdollReplay_CreateSessions();
void RagdollReplay_RecordFrozen(const Character *character);
void RagdollReplay_RecordLimp(const Character *character, const bzM34 *root);
// The limb lumps (null where none), six of them.
void RagdollReplay_RecordLimbs(const Character *character, bzLump *const *limbs);
// Byte sizes of the events, as registered.
uint32_t RagdollReplay_FrozenSize();
uint32_t RagdollReplay_LimpSize();
uint32_t RagdollReplay_LimbsSize();
