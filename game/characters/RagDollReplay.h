// The replay sessions of rag-dolls. "Character dead no update" (no data) freezes a character
// at rest played forwards and thaws it played backwards; a second session of the same name (the
// skin's root matrix) makes a character limp with that matrix forwards and clears the limp flag
// backwards; "Character attaching limb lumps" (the six limb lumps) hangs them under the
// character again and renumbers them forwards, and takes them off backwards; "Skin change" (the
// old and the new skin index) puts the new skin on forwards and the old one backwards;
// "Accessory change" (a worn accessory's flags before and after) gives it the new flags forwards
// and the old ones backwards. The replay
// tells the two sessions of one name apart by their callbacks. Nothing is recorded while the replay
// plays back. Main thread only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct Character;
struct WornAccessory;

// Registers the five sessions (once; a second call finds them).
void RagdollReplay_CreateSessions();
void RagdollReplay_RecordFrozen(const Character *character);
void RagdollReplay_RecordLimp(const Character *character, const bzM34 *root);
// The limb lumps (null where none), six of them.
void RagdollReplay_RecordLimbs(const Character *character, bzLump *const *limbs);
// Byte sizes of the events, as registered.
uint32_t RagdollReplay_FrozenSize();
uint32_t RagdollReplay_LimpSize();
uint32_t RagdollReplay_LimbsSize();
