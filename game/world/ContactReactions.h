// The game's reactions to the physics' contacts (game/world/PhysicsHooks.h): a body with a cue
// (the vehicles: the first crash cue) sounds a crash through the game sound, whose own gate
// decides (impulse, speeds, one crash in 0.25 s), and posts the script's impact triggers to its
// actor; an accessory takes a hit of the contact's strength; a character goes limp.
#pragma once

struct GameContactReactions;
extern const GameContactReactions gGameContactReactions;
