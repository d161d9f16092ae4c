// The seams filled: every record through which a lower folder of the game reaches a higher one
// is defined here, with the higher modules' real functions and words. The records are filled
// before the program's first line runs (constant initialisation), so every module and every
// test sees them filled; a test puts stand-ins in a record's copy where it wants to watch.
#include "game/characters/Character.h"
#include "game/characters/WornAccessories.h"
#include "game/common/CommonSeam.h"
#include "game/characters/RagDoll.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include "game/common/GameControls.h"
#include "game/vehicles/VehicleActors.h"
#include "game/vehicles/VehicleDriving.h"
#include "game/script/Scripting.h"
#include "game/vehicles/GameVehicle.h"
#include "game/world/LevelLoad.h"
#include "game/world/WorldSeam.h"
#include "game/forensics/AnalysisScene.h"
#include "game/replay/BulletCamera.h"
#include "game/view/ViewPorts.h"
#include "game/view/ViewSeam.h"
#include "game/common/ShotRecord.h"
#include "game/forensics/Shots.h"
#include "game/view/Camera.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "game/forensics/KeySnapshots.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/ReplayViews.h"
#include "game/script/ScriptActors.h"
#include "game/view/GameSound.h"
#include "game/world/Accessories.h"
#include "game/world/Impacts.h"
#include "game/world/ShotWorld.h"
#include "game/common/GameState.h"
#include "game/frontend/FrontEnd.h"
#include "game/shell/FrontEndChoices.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameInput.h"
#include "game/shell/GameLoop.h"
#include "game/shell/Level.h"
#include "game/shell/ScoreRequest.h"

const GameShell gGameShell = {
    &gGameFlow.state,  &gGameFlow.phase,           &gGameFlow.scoredRun, &gGameFlow.menuOpen,
    &gGameLoop.time,   &gGameLoop.scriptResetTime, &gGameLoop.context,   &gGameInput,
    Game_GetEventTime, Game_UpdateFrameTimes,      Game_SetState,        Game_SetPhase,
    Game_Quit,         Game_NoteDisturbance,       &gGameFlow.trace,     Input_GetPointer,
    Game_UploadScore,
};

namespace common_seam
{
const char *FontFolder()
{
    return gGameViewPorts.screen.fontFolder;
}
} // namespace common_seam

const CommonSeam gCommonSeam = {
    Sound_SetAmbient,
    common_seam::FontFolder,
};

const ViewSeam gViewSeam = {
    Forensic_FollowBullet, &gShots.rifleState,   FrontEnd_IsMouseScreen,
    TapePanel_Draw,        AnalysisScene_Create, AnalysisScene_Destroy,
    Impacts_UpdatePuffs,   Decals_FollowOwners,  Decals_ShowUpTo,
};

namespace world_seam
{
int32_t IsPersonLump(bzLump *lump)
{
    const ScriptActor *actor = Scripting_ActorFromLump(lump);
    return actor && actor->type == SCRIPT_ACTOR_PERSON ? 1 : 0;
}
} // namespace world_seam

const WorldSeam gWorldSeam = {
    world_seam::IsPersonLump,  Scripting_PostImpactEvents, Ragdoll_StartRagdoll,
    Scripting_LoadLevelScript, Scripting_FreeLevelScript,  Vehicle_FreeAll,
    Game_SetLoadingMessage,    Game_DrawLoadingProgress,
};

// What the script asks of the vehicles of vehicle actors (game/script/ScriptActors.h). The
// stand-ins that do nothing hold only until the game's start replaces them: NothingFor (the
// bike's death) and NoLump (the vehicle's lump) by Vehicle_InstallScriptCalls (the vehicles'
// start), NothingThrown (the throw of the occupants) by CharacterActors_Install
// (Game_RegisterActorDebug).
namespace script_vehicles
{
void NothingFor(ScriptActor *) {}
void NothingThrown(ScriptActor *, float, float) {}
bzLump *NoLump(ScriptActor *)
{
    return nullptr;
}
// A vehicle's body is at rest while the mechanics have put it asleep.
int32_t BodyAsleep(ScriptActor *vehicle)
{
    bzLump *lump = gScriptVehicleCalls.lump(vehicle);
    const auto *body = lump ? static_cast<const BZDObject *>(lump->dynamicsObject) : nullptr;
    return body && body->asleep ? 1 : 0;
}
} // namespace script_vehicles

const ScriptVehicleCalls gScriptVehicleCallsDefault = {
    Scripting_SetupVehicleActor,    Scripting_DriveVehicle,  script_vehicles::NothingFor,
    script_vehicles::NothingThrown, script_vehicles::NoLump, script_vehicles::BodyAsleep,
};

const FrontEndSeam gFrontEndSeam = {
    Game_FrontEndCallback,
    FrontEnd_DrawStatusLine,
    FrontEnd_FreeChoices,
};

// What the shots read of the event around them (game/world/ShotWorld.h).
namespace shot_world
{
// The limousine's body lump, when the script has one.
bzLump *LimousineLump()
{
    return Scripting_GetActorLump(gScriptActors.limousine);
}
// The target car's four part lumps: the limousine's wheels FL, FR, RL and RR, kept with each
// shot so that the analysis shows them as they were at the hit.
bzLump *TargetCarPart(int32_t index)
{
    return Vehicle_ActorWheelLump(gScriptActors.limousine, index);
}
// Stand-ins until the game's start replaces them (Game_RegisterActorDebug): NoType, NoState and
// NoBodyPart (the character's type, state and body part) by Character_RegisterDebugVariables,
// NoAccessory, NoInfo, NoHitAccessory and NoRelease (the worn accessories' four entries) by
// Character_InstallAccessoryEntries, which it runs.
const ShotCharacterType *NoType(ScriptActor *)
{
    return nullptr;
}
void NoState(ScriptActor *, uint32_t *) {}
void *NoAccessory(ScriptActor *, bzLump *, ShotAccessoryInfo *)
{
    return nullptr;
}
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
// The game sound plays the cues.
constexpr auto CueAt = Sound_PlayShotCueAt;
constexpr auto Cue = Sound_PlayShotCue;
} // namespace shot_world

// The characters, vehicles, accessories, impacts and game sound fill these.
const ShotWorld gShotWorldDefault = {
    shot_world::LimousineLump,
    Scripting_GetLimousineBox,
    shot_world::TargetCarPart,
    Scripting_GetActorLump,
    shot_world::NoType,
    shot_world::NoState,
    shot_world::NoAccessory,
    shot_world::NoInfo,
    shot_world::NoHitAccessory,
    shot_world::NoRelease,
    shot_world::NoBodyPart,
    Scripting_HitActor,
    Scripting_AfterShot,
    Forensic_SnapshotKeyCharacter,
    shot_world::CueAt,
    shot_world::Cue,
    Impacts_AddShotImpact,
    Accessories_Strike,
    Replay_MarkShot,
};

// What the game sound reads of the game (game/view/GameSound.h).
namespace game_sound
{
int32_t FlowState()
{
    return *gGameShell.state;
}
int32_t FlowPhase()
{
    return *gGameShell.phase;
}
int32_t ShotsFired()
{
    return gShots.shotCount;
}
const ShotRecord *FiredShots(int32_t *count)
{
    *count = gShots.record ? gShots.shotCount : 0;
    return gShots.record ? gShots.record->shots : nullptr;
}
// The state flags of key characters 0 (the target) to 3, the riders of the target's car, as
// the script's actor keeps them: down and wounded are set there whether the script or the
// character's own reaction to a hit took the casualty.
uint32_t KeyCharacterFlags(int32_t index)
{
    if (index < 0 || index > SCRIPT_KEY_PASSENGERS_WIFE)
        return 0;
    const ScriptActor *actor = gScriptActors.key[index];
    return actor ? actor->flags : 0u;
}
bzLump *TargetCar()
{
    return gShotWorld.targetCar();
}
bzLump *CameraLump()
{
    const GameCamera *camera = Camera_Get();
    return camera ? camera->lump : nullptr;
}
// The shooter's muzzle flash: the lump "Flash" among his character's worn accessories, looked
// up each time rather than kept from the script's start: the search runs over the shooter's few
// accessories only, and a kept lump could be one taken off him since.
bzLump *ShooterMuzzleFlash()
{
    const ScriptActor *shooter = gScriptActors.key[SCRIPT_KEY_SHOOTER];
    Character *c = shooter ? Character_OfActor(shooter) : nullptr;
    return c ? Character_FindAccessoryLump(c, "Flash") : nullptr;
}
} // namespace game_sound

const GameSoundWorld gGameSoundWorldDefault = {
    game_sound::FlowState,          game_sound::FlowPhase,  bz_Replay_GetLevel,
    bz_Replay_IsPlayingBack,        bz_Replay_IsPaused,     bz_Replay_GetRate,
    Replay_IsFilmCameraView,        game_sound::ShotsFired, game_sound::FiredShots,
    game_sound::KeyCharacterFlags,  game_sound::TargetCar,  game_sound::CameraLump,
    game_sound::ShooterMuzzleFlash,
};
