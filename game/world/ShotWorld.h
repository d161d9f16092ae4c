// What the shots and the wound bookkeeping read of the event around them: the target car and
// its zone box, the characters behind script actors (their lump, type, worn accessories and
// body parts), the key characters' states, the hit reactions sent to actors, the game's sound
// cues, impact marks, the scenery accessories' strike and the replay's shot mark. The event's
// modules fill the entries in; until they come, the defaults report "none" and do nothing, so
// that a shot flies and is recorded against scenery and plain actors alone. A test puts its
// fakes in their place. Main thread only; no entry may allocate per call.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct ScriptActor;
struct KeyCharacterSnapshot;

// What the wounds read of a character's type.
struct ShotCharacterType
{
    int32_t vitalBone;     // skeleton bone number of the vital bone
    int32_t secondKeyBone; // the bone whose frame holds the second wound box
    bzBox firstWoundBox;   // in the frame of a path's first bone
    int32_t firstWoundBoxSet;
    bzBox secondWoundBox; // in the frame of the second key bone
    int32_t female;
};

// Flags of a worn accessory entry and of its type. An entry is knocked off the character by
// its first hit and held (flying from it) until the reactions of that flight are sent.
enum : uint32_t
{
    SHOT_ACCESSORY_KNOCKED_OFF = 0x1,
    SHOT_ACCESSORY_HELD = 0x2,
    SHOT_ACCESSORY_TYPE_PASS_THROUGH = 0x1, // bullets pass through it
    SHOT_ACCESSORY_TYPE_SHOT_AWAY = 0x8,    // described as shot away rather than knocked off
};

// What the wounds read of a worn accessory entry.
struct ShotAccessoryInfo
{
    uint32_t entryFlags; // SHOT_ACCESSORY_KNOCKED_OFF, SHOT_ACCESSORY_HELD
    uint32_t typeFlags;  // SHOT_ACCESSORY_TYPE_*
    const char *typeName;
    int32_t bone; // the bone it hangs on, -1 none
};

// Impact mark kinds chosen here; others come from the material.
enum : int32_t
{
    SHOT_IMPACT_HEAD = 6,
    SHOT_IMPACT_BODY = 8,
    SHOT_IMPACT_VEHICLE = 27,
};

// What an impact is told of its hit beyond the point: the face normal turned against the
// bullet (in the point's frame), the hit face's three vertex indices for a mark that follows a
// posed character's skin (null for none) and the time.
struct ShotImpactHit
{
    bzV3 normal;
    const uint32_t *face;
    float time;
};

// Sound cues.
enum : int32_t
{
    SHOT_CUE_FIRE = 7,
    SHOT_CUE_RELOAD = 8,
    SHOT_CUE_SMASH = 26,
    SHOT_CUE_RICOCHET = 27,
};

struct ShotWorld
{
    // The event's target car, its zone box (in its frame) and its four part lumps (may be
    // null).
    bzLump *(*targetCar)();
    const bzBox *(*targetCarZone)();
    bzLump *(*targetCarPart)(int32_t index);
    // The lump of an actor's character or vehicle.
    bzLump *(*actorLump)(ScriptActor *actor);
    // A character's type, or null.
    const ShotCharacterType *(*characterType)(ScriptActor *actor);
    // A character's two animation references and two animation words.
    void (*characterState)(ScriptActor *actor, uint32_t *words);
    // The worn accessory entry whose lump was hit, with what is read of it; null for none.
    void *(*findWornAccessory)(ScriptActor *actor, bzLump *hitLump, ShotAccessoryInfo *info);
    // What is read of an entry found before (its flags as they are now).
    void (*accessoryInfo)(void *accessory, ShotAccessoryInfo *info);
    // A pass-through accessory knocked along the bullet's direction.
    void (*hitAccessory)(ScriptActor *actor, void *accessory, const bzV3 *direction, float time);
    // The entry loses its held bit.
    void (*releaseAccessory)(void *accessory);
    // The name of the character type's body part that holds the point (in the bone's frame) on
    // the bone, or null.
    const char *(*findBodyPart)(ScriptActor *actor, int32_t bone, const bzV3 *pointInBone);
    // The hit reaction: the actor, a bone, the wound flag, the second flag, a bone-frame point.
    void (*shotActor)(ScriptActor *actor, int32_t bone, int32_t wound, int32_t second,
                      const bzV3 *point, float time);
    // The level script's pass over its actors after the first three shots.
    void (*afterShotPass)(int32_t shotCount, float time);
    // Key character i (0 the target .. 6, the order of the shot record) into the snapshot; an
    // absent one leaves it untouched.
    void (*snapshotKeyCharacter)(int32_t index, KeyCharacterSnapshot *snapshot);
    // Sound cues at a point (with the cue's second value) and plain.
    void (*playCueAt)(int32_t cue, const bzV3 *position, int32_t value);
    void (*playCue)(int32_t cue, float volume, int32_t priority);
    // An impact mark of a kind on the lump at a point of its frame (lump null: a world point);
    // for an exit mark the normal (in the lump's frame) is given, and the mark's puff is the
    // impact's second ("<ALTERNATIVE_LUMP>").
    void (*addImpact)(int32_t kind, bzLump *lump, const bzV3 *point, const bzV3 *exitNormal,
                      const ShotImpactHit *hit);
    // A scenery accessory struck by an impulse at a point of its frame; 0 when it did not take
    // the hit (a mark is then left).
    int32_t (*strikeAccessory)(bzLump *lump, const bzV3 *impulse, const bzV3 *point);
    // The action replay's start mark of a shot.
    void (*markShot)(float time);
};

extern ShotWorld gShotWorld;
extern const ShotWorld gShotWorldDefault;
