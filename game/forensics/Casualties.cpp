/*
 * Resolves each of the six casualty slots to its key actor through gCasualtyWorld, and from that
 * actor derives a slot index, a casualty state, a report name and whether the actor is female.
 * ActorOf guards every lookup: an out-of-range slot or an unset keyActor entry gives null. Each
 * public function then answers for a missing actor as unhurt (0), not female (0), or named by the
 * slot's own name.
 */
#include "game/forensics/Casualties.h"

#include "game/world/ShotWorld.h"

namespace
{
ScriptActor *NoActor(int32_t)
{
    return nullptr;
}
uint32_t NoFlags(ScriptActor *)
{
    return 0;
}
const char *NoName(ScriptActor *)
{
    return nullptr;
}

const char *const kSlotNames[CASUALTY_SLOTS] = {
    "Vessar", "Consort", "Minister", "Minister's Wife", "Limo Agent", "Limo Driver",
};

ScriptActor *ActorOf(int32_t slot)
{
    if (slot < 0 || slot >= CASUALTY_SLOTS || !gCasualtyWorld.keyActor)
        return nullptr;
    return gCasualtyWorld.keyActor(slot);
}
} // namespace

const CasualtyWorld gCasualtyWorldDefault = {NoActor, NoFlags, NoName};
CasualtyWorld gCasualtyWorld = gCasualtyWorldDefault;

int32_t Forensic_GetCasualtyIndex(const ScriptActor *actor)
{
    if (!actor)
        return -1;
    for (int32_t slot = 0; slot < CASUALTY_SLOTS; ++slot)
        if (ActorOf(slot) == actor)
            return slot;
    return -1;
}

// Down outranks wounded, and the car-crash bit counts only with down: 0x102 gives 3, 0x6 gives 2,
// 0x104 gives 1.
uint32_t Forensic_CasualtyStateOfFlags(uint32_t flags)
{
    if (flags & CASUALTY_FLAG_DOWN)
        return (flags & CASUALTY_FLAG_CAR_CRASH) ? 3u : 2u;
    return (flags & CASUALTY_FLAG_WOUNDED) ? 1u : 0u;
}

uint32_t Forensic_CasualtyState(int32_t slot)
{
    ScriptActor *actor = ActorOf(slot);
    return actor ? Forensic_CasualtyStateOfFlags(gCasualtyWorld.actorFlags(actor)) : 0u;
}

const char *Forensic_CasualtyName(int32_t slot)
{
    if (slot < 0 || slot >= CASUALTY_SLOTS)
        return "";
    ScriptActor *actor = ActorOf(slot);
    const char *name = actor ? gCasualtyWorld.actorName(actor) : nullptr;
    // An empty name falls back to the slot's own name, as a null one does.
    return name && *name ? name : kSlotNames[slot];
}

int32_t Forensic_CasualtyFemale(int32_t slot)
{
    ScriptActor *actor = ActorOf(slot);
    // Needs both a key actor and the character-type entry of gShotWorld; without either the answer
    // is 0.
    if (!actor || !gShotWorld.characterType)
        return 0;
    const ShotCharacterType *type = gShotWorld.characterType(actor);
    return type && type->female ? 1 : 0;
}
