// The hook lists of the character and of the character types, filled with the functions of
// the modules beside them in this folder, which use Character and CharType (constant
// initialisation: every module and every test sees the lists filled).
#include "game/characters/CharAccessoryTypes.h"
#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterLookAhead.h"
#include "game/characters/CharacterMount.h"
#include "game/characters/CharacterReplay.h"
#include "game/characters/RagDoll.h"
#include "game/characters/WornAccessories.h"

const CharacterHooks gCharacterHooks = {
    Character_DressAccessories,
    Character_DropAccessories,
    Character_ResetAccessories,
    Character_UpdateAccessories,
    Character_InstallAccessoryEntries,
    Character_LookAhead,
    // The character's own dismount on reaching its car asks nothing of the answer.
    [](Character *c, int32_t side, const bzV3 *target)
    { Character_DismountAndRun(c, side, target); },
    Character_OwnVehicle,
    Character_PlaceBesideVehicle,
    Character_RunForTheCar,
    Character_Limousine,
    Character_SetNormalSkin,
    Character_RestoreSkin,
    Ragdoll_SwitchToPhysics,
    Ragdoll_Release,
    Ragdoll_UpdateFromPhysics,
    CharacterReplay_CreateSessions,
    CharacterReplay_PlayingBack,
    CharacterReplay_AtOldestEnd,
    CharacterReplay_ChangeStart,
    CharacterReplay_ChangeEnd,
    CharacterReplay_Nudge,
    CharacterReplay_ChangeStatus,
    CharacterReplay_Turn,
    CharacterReplay_AccessoryChange,
};

const CharTypeHooks gCharTypeHooks = {
    Ragdoll_BuildTemplate,
    CharAccessory_FreeAll,
};
