// Characters: the animated people of the event. Each is a clone of its type's body-form lump,
// posed by the skeletal animations that its animation state selects, blended over a quarter of
// a second from one animation to the next, carried by the animations' root motion, and turned
// by the head look of the riders. A character's state only ever rises (CharType.h names them).
// Characters belong to script actors; the actor record is the script's, and a character keeps
// only a pointer to it (its name starts the idle at an actor's own frame). Main thread only;
// the per-frame updates allocate nothing.
#pragma once

#include "game/characters/CharType.h"
#include "maths/Types.h"

#include <cstdint>

struct bzKeyAnim;
struct bzLump;
struct ScriptActor;
struct CharacterPlaybackStart;
struct WornAccessory;

// Flags word.
enum : uint32_t
{
    CHAR_LIVE_BODY = 0x1,
    CHAR_PHYSICS = 0x2,
    CHAR_CHANGE_PENDING = 0x4,
    CHAR_LIMP = 0x8,
    CHAR_FROZEN = 0x1000,
    CHAR_HEAD_WOUND_DEATH = 0x2000,
    CHAR_ON_FOOT = 0x4000,
    CHAR_BOUND_FOR_VEHICLE = 0x8000,
    CHAR_BESIDE_VEHICLE = 0x10000,
    CHAR_RIDING = 0x20000,
    CHAR_DYING_WITH_DRIFT = 0x40000,
    CHAR_AT_REST = 0x80000,
};

// A blend lasts 1 / CHAR_BLEND_RATE seconds.
constexpr float CHAR_BLEND_RATE = 4.0f;
// The delay of the gun after DRAW_GUN is asked for (none for the special agent).
constexpr float CHAR_GUN_DELAY = 0.7f;
// A look never turns further than the rotation whose w is this (about 19.9 degrees).
constexpr float CHAR_LOOK_MIN_W = 0.985f;

struct Character
{
    Character *next;
    Character *previous;
    bzLump *lump; // the clone of the body form; its lumps' appData is the owning actor
    CharType *type;
    float time; // seconds into the current animation; -1 when a change was just asked for
    float blend;
    int32_t frame;
    int32_t sourceFrame;
    float speed;
    uint32_t flags;
    CharAnim *current;
    CharAnim *nextAnim;
    CharAnim *afterNext;
    CharAnim *blendSource;
    int32_t pendingRagDoll;
    bzM34 rootMatrix;
    bzV3 target;
    int32_t physicsLevel;
    // Taken in turn (0-9) as the character gets limbs; nothing reads it yet: the bodies'
    // collision caches are the physics' own, kept per body.
    uint8_t collisionIndex;
    bzM34 startMatrix;
    int32_t state;
    int32_t queuedState;
    int32_t queuedFollower;
    ScriptActor *actor;
    int32_t skinIndex;
    float deathTime;
    bzV3 lookVelocity;
    bzQuat look;
    int32_t lookReady; // the look's bones are marked
    // The root displacement a second of the animation playing, in world space: taken at a death
    // with drift, or when a character on foot goes limp; the rag-doll's bodies start with it.
    bzV3 driftVelocity;
    bzV3 restPosition;
    float restTimer;
    float gunTime;
    int32_t special; // the special agent: the gun comes at once
    float lastDt;    // the last non-zero frame time (its size), for the replay's callbacks
    // Played backwards over a change: the animation that was playing is made current again at
    // the next step, at the time that step gives, with the lump held at this place.
    int32_t seatPending;
    bzM34 seat;
    // The last ground face under the character: its plane and the x and z of its corners.
    bzPlane groundPlane;
    float groundCorners[3][2];
    int32_t groundValid;
    // Playback: the character as it stood when playback first came back to the oldest end of
    // the recording; every later return there puts it back so, bit for bit (stepping back
    // undoes the float sums of stepping forwards only nearly). Dropped once the run goes on.
    CharacterPlaybackStart *playbackStart;
    // The type's head-wound lump cloned for this character (owned; null when the type names
    // none) and the key-frame animation it plays from the time of death (the type's, shared).
    bzLump *headWound;
    const bzKeyAnim *headWoundAnimation;
    // What it wears, in the order it was dressed (owned, WornAccessories).
    WornAccessory *worn;
};

// What a character asks of the modules beside it in this folder: its worn accessories, its
// look-ahead, its mounts, its death and rag-doll, and the replay sessions that record its
// changes. Those modules use Character; Character reaches them only through this list, which
// they fill (characters/CharacterHooks.cpp, before the program's first line runs), so that no
// include runs from Character to them.
struct CharacterHooks
{
    // Worn accessories (WornAccessories, CharAccessoryTypes).
    int32_t (*dressAccessories)(Character *character);
    void (*dropAccessories)(Character *character);
    void (*resetAccessories)(Character *character);
    void (*updateAccessories)(Character *character, float time);
    void (*installAccessoryEntries)();
    // The look-ahead of a running character (CharacterLookAhead).
    int32_t (*lookAhead)(Character *character, float dt);
    // Mounts (CharacterMount).
    void (*dismountAndRun)(Character *character, int32_t side, const bzV3 *target);
    bzLump *(*ownVehicle)(const Character *character);
    void (*placeBesideVehicle)(Character *character);
    int32_t (*runForTheCar)(Character *character);
    bzLump *(*limousine)();
    // Death, the skins and the rag-doll (CharDeath, RagDoll).
    bool (*setNormalSkin)(Character *character);
    void (*restoreSkin)(Character *character);
    void (*switchToPhysics)(Character *character);
    void (*releaseRagdoll)(Character *character);
    void (*poseFromBodies)(Character *character);
    // The replay sessions (CharacterReplay).
    void (*createReplaySessions)();
    int32_t (*playingBack)();
    int32_t (*atOldestEnd)();
    void (*recordChangeStart)(const Character *character);
    void (*recordChangeEnd)(const Character *character);
    void (*recordNudge)(const Character *character);
    void (*recordChangeStatus)(const Character *character, bzLump *previousParent,
                               int32_t wasPhysics);
    void (*recordTurn)(const Character *character, const bzM34 *before, const bzM34 *after);
    void (*recordAccessoryChange)(const WornAccessory *worn, uint32_t before, uint32_t after);
};

extern const CharacterHooks gCharacterHooks;

// The character's lump id word: type index << 16 | 1 << 8 | 4, with the top bit.
uint32_t Character_IdWord(const CharType *type);

// A character of the type (found or loaded) cloned from its body form, attached under the
// parent, turned by angle degrees about y, in the AMBIENT state. Null when the type cannot be
// had or has no body form.
Character *Character_Create(const char *typeName, float angle, bzLump *parent, ScriptActor *actor);
// Unlinks and frees the character with its lump.
void Character_Destroy(Character *character);
// Back to the start: state AMBIENT, its first animation, the root turned by angle degrees, and
// with an actor the idle started at the frame its name gives.
void Character_Reset(Character *character, float angle);
// Asks for a state; a state not above the current one changes nothing (true). bone -1 and a
// null direction when the request is not about a hit. Whether the state asked for itself had
// animations.
bool Character_RequestState(Character *character, int32_t state, int32_t bone,
                            const bzV3 *direction);
// An animation of the state's normal (transition = 0) or transition set for the bone and
// direction, or null.
CharAnim *Character_PickAnimation(const Character *character, int32_t state, int32_t transition,
                                  int32_t bone, const bzV3 *direction);
// One frame of the event: the motion (Character_UpdateMotion), then the animation stepped,
// blended and posed. While the replay plays back, the changes come from the recorded events and
// the character only steps and poses itself; played backwards dt is negative and it steps back,
// and back at the oldest end of the recording it stands exactly as the first time it got there.
void Character_Update(Character *character, float dt);
// The motion of a character on foot (CHAR_ON_FOOT), not limp, whose animation loops: outside
// playback, while RUNNING, the look-ahead for bodies in the way and the arrival at the target
// (DRAW_GUN is asked for), or the run for a car; and the ground under it
// followed (during playback too, as nothing records the heights). The root motion itself
// travels with the animation's stepping.
void Character_UpdateMotion(Character *character, float dt);
// The ground under the character: a ray straight down into the ground tree from 1 m above its
// feet; the face hit is cached and the feet put on it. 0 when nothing is below (the height is
// left alone).
int32_t Character_FindGround(Character *character);
// The lump tree the characters stand on (the level's scenery), or null for none; and how many
// ground rays have been cast since it was set.
void Character_SetGround(bzLump *root);
int32_t Character_GroundRayCount();
// Turns the character about its feet so that it faces the direction in x and z, recorded for
// the replay ("Char turn"); nothing for a direction without length in x and z.
void Character_Turn(Character *character, const bzV3 *direction);
// The character gets out of its vehicle (the script's binding of the actor is kept for the next
// run; CHAR_ON_FOOT tells that it is out): the lump hangs
// under "Non-octree chars" (or the world's root) at its world place, the skin no longer takes
// its bones from physics, and it is on foot; recorded for the replay ("Char change status").
void Character_LeaveVehicle(Character *character);
// Moves the lump under the parent (null: the lump of the characters on foot) keeping its world
// place; used by the leaving and by its replay.
void Character_Reattach(Character *character, bzLump *parent);
// The animation-change trace, a developer's dump not made in play: four lines indented by
// twelve spaces on the debug text ("Start of anim change", the character's lump name and record,
// the animations changed from and to with their entries, "End of anim change").
void Character_TraceAnimChange(const Character *character, const CharAnim *from,
                               const CharAnim *to);
// Where the character's feet are, in world space.
bzV3 Character_Position(Character *character);
// The current animation's root motion from its first frame to its last, per second (frame rate
// / frame count), turned from the skin's frame (the way the character faces) into the world;
// zero without an animation with root motion, or for a motion that is not finite.
bzV3 Character_RootMotionVelocity(const Character *character);
// The head look of a rider toward the direction of the point, a damped spring of weight k.
void Character_UpdateLookAt(Character *character, float k, float dt, const bzV3 *point);
// The bone's world matrix, in one shared result overwritten by the next call; null for a bone
// out of range.
const bzM34 *Character_GetBoneMatrix(Character *character, int32_t bone);
// The character's skinned lump (the first in its tree), or null.
bzLump *Character_SkinLump(const Character *character);
// The character of an actor, or null.
Character *Character_OfActor(const ScriptActor *actor);
// The characters, oldest first.
Character *Character_First();
int32_t Character_Count();
// At game start: every character, type, body form and animation entry freed, the lump
// "Non-octree chars" made under the world, and the shots' character entries installed.
void Character_RegisterDebugVariables(bzLump *world);
// The lump that holds the characters on foot (null before the game start).
bzLump *Character_NonOctreeLump();
// Frees every character (the types stay).
void Character_DestroyAll();
// The change of Character_UpdateAnimation's step 4 with something next: the current animation
// becomes the blend source and the next one starts. Shared by the update and the replay.
void Character_MakeChange(Character *character);
