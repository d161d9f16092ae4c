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
// The reaction of an action kind: alert, concern and panic (and the alarm, unless the character
// is dead or hurt) put on the alerted skin (the dead skin stays) and, unless the character is
// dead or hurt, ask for the matching rising state; the run for the car is the character's own.
// 1 when the character's state changed (for the run for the car: when it became bound for its
// car), else 0.
int32_t CharacterActors_React(ScriptActor *person, int32_t actionKind, float time);
// A wound, asking for the state (INJURED or TWITCH_INJURED): one already injured, with nothing
// next and transitions for the wound, plays the first transition that may follow what plays and
// goes back to it; otherwise a type with animations for the state asks for it, and a type
// without falls DEAD with the alerted skin at the time, going limp as a death with drift does,
// whatever state the character is in (one already DEAD stays as he is). A state out of range
// does nothing. 1 when the state changed or a transition of the wound became next, else 0.
int32_t CharacterActors_Injure(Character *character, int32_t state, float time);
// The script's tests on the key characters (1: the target's wife still in her first animation
// after the target's head-wound death, within 180 frames of the film's frame 312, herself
// unhurt; 2: the passenger plays or is about to play "JPellow_2injured"); any other passes.
int32_t CharacterActors_KeyTest(int32_t test, float time);
// The occupants of the vehicle actor thrown about when it moves (rising faster than 1 m/s, or an
// impact value above 4000) and is above y -42 and z -134: each rider not yet under physics nor
// thrown dies; the limousine's driver and agent, and those not going forward (z speed -0.1 or
// more), in place; the others go limp at rag-doll level 2 (3 when the car does not rise),
// flagged thrown (recorded), and, but for the special agent, with three times the car's
// velocity added while it rises. The vehicle's death throes end; the special agent standing on
// it unbound dies limp at level 2 with it. The rag-doll level is then as before.
void CharacterActors_ThrowOccupants(ScriptActor *vehicle, float value, float time);
// The head looks of the six who ride in the limousine driver's vehicle (the limousine's agent,
// the target, the passenger, his wife, the target's wife and the driver, weights 0.5 to 0.9 and
// 0.4): they follow the vehicle's velocity, taken in the vehicle's frame. Every frame.
void Scripting_UpdateLookAts(float delta);
// The person's character, or null.
Character *CharacterActors_Of(const ScriptActor *person);
