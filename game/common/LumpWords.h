// How the game's words of a lump sit in the scene graph's bzLump, for every game module:
// - The bullet query filters queryFlags with mask and value 0x10000000, so every lump a bullet
//   may strike carries that bit there: level lumps (whose static render flags 0xB8000005 go
//   into renderFlags, with only their 0x10000000 in queryFlags: the ground ray asks the level
//   for lump value 0 in the low byte), the vehicles' 0x18000001, the high bits of the id or
//   application word of body forms and accessories, and character and limb lumps, or no bullet
//   would hit them.
// - The (type << 16 | piece << 8 | kind) words go into idWord.
// - Application data (a script actor, a vehicle) is appData.
// - Flag 0x8000000 of loaded level lumps is BZ_LUMP_LEVEL in flags.
// - The 16-bit flags that the wire-frame command sets (0x20) are debugDraw.
#pragma once

#include <cstdint>

// The render flags ORed into every lump of a static level container.
constexpr uint32_t GAME_LUMP_STATIC_RENDER = 0xB8000005u;
// The query bit the bullets look for.
constexpr uint32_t GAME_LUMP_SHOOTABLE = 0x10000000u;
// The wire-frame bit of debugDraw.
constexpr uint16_t GAME_LUMP_WIRE_FRAME = 0x20;
