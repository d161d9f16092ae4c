/*
 * Connects the casualty slots to the script's key-actor table through a fixed slot-to-key map,
 * with flag and name readers that give 0 and null for a null actor. Installing them replaces all
 * three gCasualtyWorld entries at once.
 */
#include "game/forensics/CasualtyActors.h"

#include "game/forensics/Casualties.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"

namespace
{
// The script's key actor of each casualty slot.
constexpr int32_t kKeyOfSlot[CASUALTY_SLOTS] = {
    SCRIPT_KEY_TARGET,          SCRIPT_KEY_TARGETS_WIFE, SCRIPT_KEY_PASSENGER,
    SCRIPT_KEY_PASSENGERS_WIFE, SCRIPT_KEY_LIMO_AGENT,   SCRIPT_KEY_LIMO_DRIVER,
};

ScriptActor *KeyActor(int32_t slot)
{
    if (slot < 0 || slot >= CASUALTY_SLOTS)
        return nullptr;
    return gScriptActors.key[kKeyOfSlot[slot]];
}

uint32_t Flags(ScriptActor *actor)
{
    return actor ? actor->flags : 0u;
}

const char *Name(ScriptActor *actor)
{
    return actor ? actor->name : nullptr;
}
} // namespace

void Casualties_InstallKeyActors()
{
    gCasualtyWorld = {KeyActor, Flags, Name};
}
