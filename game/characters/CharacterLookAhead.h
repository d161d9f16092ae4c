// The runner's look-ahead: when a running character's run animation is about to end its pass,
// a box ahead of it, the cross-section of its type's upper-body form (the rag-doll template's:
// as wide and from as low to as high as the torso and head), as long as one pass's step and a
// metre more, is tested against the live
// dynamics bodies; a slow body in the way (not its own, not its car's, and not the limousine it
// runs for while that stands upright, heads its way and lives) ends the run: DRAW_GUN is asked
// for. Main thread only; nothing here allocates.
#pragma once

#include <cstdint>

struct Character;
struct bzLump;

// The box ahead of a type without a rag-doll template: half as wide as this on either side,
// from this low to this high above the feet (the upper body); and this much longer than the
// run's step.
constexpr float CHAR_LOOK_AHEAD_HALF_WIDTH = 0.25f;
constexpr float CHAR_LOOK_AHEAD_LOW = 0.5f;
constexpr float CHAR_LOOK_AHEAD_HIGH = 1.8f;
constexpr float CHAR_LOOK_AHEAD_EXTRA = 1.0f;
// A body at or above this speed (m/s) does not block.
constexpr float CHAR_LOOK_AHEAD_SLOW = 1.0f;

// The lump of the first body that blocks the run ahead of the character, or null.
bzLump *Character_FindBlockingBody(Character *character);
// Each frame of a RUNNING character outside playback: when the pass ends within dt and a body
// blocks, DRAW_GUN is asked for; 1 then.
int32_t Character_LookAhead(Character *character, float dt);
