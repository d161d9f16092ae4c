/*
 * Builds the default table of hooks through which the shot and wound code reach the rest of the
 * game, and the live table gShotWorld that starts as a copy of it. Both Shots.cpp and Wounds.cpp
 * call only through gShotWorld, so an entry can be replaced there while the default stays as
 * built.
 */
#include "game/forensics/ShotWorld.h"

#include "game/script/ScriptActors.h"
#include "game/world/Accessories.h"
#include "game/view/GameSound.h"
#include "game/world/Impacts.h"
#include "game/forensics/KeySnapshots.h"
#include "game/replay/ReplayControl.h"

namespace
{
// The limousine's body lump, when the script has one.
bzLump *LimousineLump()
{
    // Asks the scripting for the limousine actor's lump; the shots take it as the target car for
    // IntoCarFrame and the car snapshots.
    return Scripting_GetActorLump(gScriptActors.limousine);
}
const bzBox *NoBox()
{
    return nullptr;
}
bzLump *NoPart(int32_t)
{
    return nullptr;
}
const ShotCharacterType *NoType(ScriptActor *)
{
    return nullptr;
}
void NoState(ScriptActor *, uint32_t *) {}
void *NoAccessory(ScriptActor *, bzLump *, ShotAccessoryInfo *)
{
    return nullptr;
}
// Fills zero flags and bone -1, so a caller finds no pass-through, no knock-off and no bone.
void NoInfo(void *, ShotAccessoryInfo *info)
{
    *info = {0, 0, "", -1};
}
void NoHitAccessory(ScriptActor *, void *, const bzV3 *, float) {}
void NoRelease(void *) {}
const char *NoBodyPart(ScriptActor *, int32_t, const bzV3 *)
{
    return nullptr;
}
void NoReaction(ScriptActor *, int32_t, int32_t, int32_t, const bzV3 *, float) {}
// The game sound plays the cues.
constexpr auto CueAt = Sound_PlayShotCueAt;
constexpr auto Cue = Sound_PlayShotCue;
} // namespace

// The characters, vehicles, accessories, impacts and game sound fill these.
const ShotWorld gShotWorldDefault = {
    LimousineLump,
    NoBox,
    NoPart,
    Scripting_GetActorLump,
    NoType,
    NoState,
    NoAccessory,
    NoInfo,
    NoHitAccessory,
    NoRelease,
    NoBodyPart,
    NoReaction,
    Scripting_AfterShot,
    Forensic_SnapshotKeyCharacter,
    CueAt,
    Cue,
    Impacts_AddShotImpact,
    Accessories_Strike,
    Replay_MarkShot,
};

// Copied from the default at static initialisation, which runs after the default above because
// both are in this file.
ShotWorld gShotWorld = gShotWorldDefault;
