/*
 * Fills the shot code's table of world hooks with do-nothing defaults that return null, zero or an
 * empty record. A shot taken before the game's systems put in their own hooks therefore finds
 * nothing and changes nothing. gShotWorld starts as a copy of these defaults. Replay_MarkShot, the
 * last entry, is the only default that is not a stub.
 */
#include "game/ShotWorld.h"

#include "game/ReplayControl.h"

namespace
{
bzLump *NoLump()
{
    return nullptr;
}
const bzBox *NoBox()
{
    return nullptr;
}
bzLump *NoPart(int32_t)
{
    return nullptr;
}
bzLump *NoActorLump(ScriptActor *)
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
// The record is always overwritten, so a caller reads an empty name and -1 in its last field
// rather than whatever it held before.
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
void NoPass(int32_t, float) {}
void NoSnapshot(int32_t, KeyCharacterSnapshot *) {}
void NoCueAt(int32_t, const bzV3 *, int32_t) {}
void NoCue(int32_t, float, int32_t) {}
void NoImpact(int32_t, bzLump *, const bzV3 *, const bzV3 *) {}
int32_t NoStrike(bzLump *, const bzV3 *, const bzV3 *)
{
    return 0;
}
} // namespace

// The characters, vehicles, accessories, impacts and game sound fill these.
const ShotWorld gShotWorldDefault = {
    NoLump,  NoBox,          NoPart,    NoActorLump, NoType,          NoState, NoAccessory,
    NoInfo,  NoHitAccessory, NoRelease, NoBodyPart,  NoReaction,      NoPass,  NoSnapshot,
    NoCueAt, NoCue,          NoImpact,  NoStrike,    Replay_MarkShot,
};

// A copy, so installers overwrite entries here while gShotWorldDefault keeps the stubs unchanged.
ShotWorld gShotWorld = gShotWorldDefault;
