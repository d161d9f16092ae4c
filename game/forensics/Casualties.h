// The casualties of a run: the six key actors that the run summary judges (slot 0 the target
// Vessar, 1 the Consort, 2 the Minister, 3 the Minister's Wife, 4 the Limo Agent, 5 the Limo
// Driver), their states from the actors' state flags, and the names the report gives them.
// The level script finds the key actors; it fills the entries of gCasualtyWorld in. Until it
// does, the defaults report every slot as missing. A test puts its fakes in their place. Main
// thread only.
#pragma once

#include <cstdint>

struct ScriptActor;

constexpr int32_t CASUALTY_SLOTS = 6;

// Actor state flags that the casualty state reads.
enum : uint32_t
{
    CASUALTY_FLAG_DOWN = 0x2,
    CASUALTY_FLAG_WOUNDED = 0x4,
    CASUALTY_FLAG_CAR_CRASH = 0x100,
};

struct CasualtyWorld
{
    // The key actor of a slot 0-5, or null when the level has none.
    ScriptActor *(*keyActor)(int32_t slot);
    // An actor's state flags.
    uint32_t (*actorFlags)(ScriptActor *actor);
    // An actor's name, or null.
    const char *(*actorName)(ScriptActor *actor);
};

extern CasualtyWorld gCasualtyWorld;
extern const CasualtyWorld gCasualtyWorldDefault;

// The slot of an actor (0-5), or -1 for every other actor and for null.
int32_t Forensic_GetCasualtyIndex(const ScriptActor *actor);
// The casualty state of a slot's actor: 3 killed in the car crash, 2 dead, 1 wounded, 0 unhurt
// (also for a missing actor).
uint32_t Forensic_CasualtyState(int32_t slot);
// The casualty state that state flags give.
uint32_t Forensic_CasualtyStateOfFlags(uint32_t flags);
// The name of a slot 0-5: its key actor's, else the slot's own ("Vessar", ...).
const char *Forensic_CasualtyName(int32_t slot);
// 1 when the slot's actor is of a female character type.
int32_t Forensic_CasualtyFemale(int32_t slot);
