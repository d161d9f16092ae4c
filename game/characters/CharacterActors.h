// The characters of the script's persons: a person's set-up makes its character (a clone of
// its type, "<OBJECT_NAME>") at its placement, or in the seat of the vehicle it is bound to, and
// a reset puts it back; every frame of the event a person's character moves and animates; the
// reactions of the script raise its animation state. Installed into the script's person calls
// at game start. Main thread only.
#pragma once

#include <cstdint>

struct ScriptActor;
struct Character;

// Puts the person calls below into the script's table (gScriptPersonCalls).
void CharacterActors_Install();
// The set-up of a person (reset 0 makes the character, reset 1 puts it back).
void CharacterActors_Setup(ScriptActor *person, int32_t reset);
// One frame of the person's character.
void CharacterActors_Update(ScriptActor *person, float delta, float time);
// The reaction of an action kind: the matching rising state.
void CharacterActors_React(ScriptActor *person, int32_t actionKind, float time);
// The head looks of the six who ride in the limousine driver's vehicle (the limousine's agent,
// the target, the passenger, his wife, the target's wife and the driver, weights 0.5 to 0.9 and
// 0.4): they follow the vehicle's velocity, taken in the vehicle's frame. Every frame.
void CharacterActors_UpdateLookAts(float delta);
// The person's character, or null.
Character *CharacterActors_Of(const ScriptActor *person);
