// The run's record of its shots: one ShotRecord per shot fired, each with the bullet's paths
// (one straight piece of its way per path, ended by a hit or by the open end), the wounds that
// the hits left, the bullet's state while it flies and its track, and the key characters'
// states when its flight ended. The fields lie in the order the run summary and the report
// read them; the pointers of a path (material, actor, accessory) live in memory only and never
// go into a written record.
#pragma once

#include "device/ModelFace.h"
#include "maths/Types.h"

#include <cstdint>

struct bzMaterial;
struct ScriptActor;

constexpr int32_t SHOT_PATHS = 8;
constexpr int32_t SHOT_BONES = 4;
constexpr int32_t SHOT_BONE_NAME_SIZE = 20;
constexpr int32_t SHOT_DESCRIPTION_SIZE = 132;
constexpr int32_t SHOT_TRACK_POINTS = 26;
constexpr int32_t SHOT_KEY_CHARACTERS = 7;
constexpr int32_t SHOT_KEY_SNAPSHOT_WORDS = 23;
// Records 0 to 39 hold the shots; record 40 holds the key characters at the end of the run.
constexpr int32_t SHOT_RECORDS = 41;
constexpr int32_t SHOT_MAX_SHOTS = 40;
constexpr int32_t SHOT_END_OF_RUN_RECORD = 40;

// Path flags.
enum : uint32_t
{
    PATH_BODY_PASSED = 0x1,        // passed through a body part
    PATH_VITAL_BONE = 0x2,         // hit the character's vital bone
    PATH_CHARACTER = 0x4,          // hit a character
    PATH_VEHICLE = 0x8,            // hit a vehicle
    PATH_SCENERY = 0x10,           // hit scenery (no actor)
    PATH_ACCESSORY = 0x20,         // hit a worn accessory
    PATH_SMASHED = 0x40,           // broke a breakable material
    PATH_SCENERY_ACCESSORY = 0x80, // hit an accessory lump of the scenery
    PATH_SECOND_BOX = 0x100,       // crosses the character's second wound box
    PATH_VITAL_EXIT = 0x200,       // exit through the vital bone, or a second exit in one bone
    PATH_FIRST_BOX = 0x400,        // the way from the previous path crosses the first wound box
    PATH_REACTION_SENT = 0x800,    // a wound reaction went to the actor from this path or the next
    PATH_ALREADY_DOWN = 0x1000,    // the character was down when the reaction was sent
    PATH_EXIT = 0x10000,           // the face was met from behind: an exit wound
    PATH_RETRACED = 0x01000000,    // passed through, stopped within 30 m: the next piece re-traced
    PATH_SECOND_PASS = 0x02000000, // traced in such a second pass
    PATH_GLANCED = 0x04000000,     // glanced off, mirrored in the face
    PATH_OPEN_END = 0x08000000,    // nothing hit; the path ends 100 m ahead
    PATH_AT_REST = 0x10000000,     // the bullet came to rest at the end of this path
    PATH_COUNTED_ELSEWHERE = 0x80000000u, // counted with a neighbouring path of the same actor
};

struct BulletPath
{
    bzV3 hitPoint;   // world hit point; an open end: 100 m ahead of the last step's start
    bzV3 startInCar; // the last step's start, in the target car's frame
    bzV3 hitInCar;
    bzV3 startInLump; // the same two points in the hit lump's frame
    bzV3 hitInLump;
    bzV3 normalInBone;          // the face normal in the first listed bone's frame
    bzV3 hitInBone[SHOT_BONES]; // the hit point in each listed bone's frame
    bzModelFace face;           // copy of the hit face
    bzPlane faceNormal;         // the face's plane in the model's frame
    bzMaterial *material;       // the hit face's material
    ScriptActor *actor;         // the script actor whose lump was hit, or null
    void *accessory;            // the worn accessory entry hit, or null
    int32_t boneCount;          // 0 to 4
    int32_t bones[SHOT_BONES];  // skeleton bone numbers (-1 none)
    float distance;             // from the last step's start to the hit; 100 for an open end
    uint32_t flags;             // PATH_*
    char boneNames[SHOT_BONES][SHOT_BONE_NAME_SIZE]; // 19 characters and the terminator
    char description[SHOT_DESCRIPTION_SIZE];
    bzRay segment;         // the last step (origin, delta, flag 0)
    bzQuatPos bonePose;    // the first listed bone's world pose at the hit
    uint32_t bonePoseWord; //
    // A character hit on the first path: its current and next animation (the animation
    // table's index + 1, 0 none), its frame and the frame of the animation it blends from.
    uint32_t characterState[4];
};

// A key character's state (23 words): two animation references and the animation word, the
// parent lump of its lump, the worn and held accessory masks, the rag-doll word, the lump's
// transform and four words of the skinned pose state.
struct KeyCharacterSnapshot
{
    uint32_t words[SHOT_KEY_SNAPSHOT_WORDS];
};

struct ShotTrackPoint
{
    float time;
    bzV3 position;
};

struct ShotRecord
{
    float fireTime;
    float fireClock; // the event clock at fire
    float flightEndTime;
    float firstImpactTime; // the fire time when nothing was hit; 0 while unknown
    float firstImpactClock;
    bzM34 targetCarTransform;         // in the world's frame
    bzM34 targetCarPartTransforms[4]; // each in its parent's frame
    bzM34 rifleTransform;
    bzV3 aimPoint;
    int32_t pathCount;
    BulletPath paths[SHOT_PATHS];
    KeyCharacterSnapshot keyCharacterSnapshots[SHOT_KEY_CHARACTERS];
    float speed;       // m/s
    float fallSpeed;   // downward speed gained since fire or the last hit
    bzV3 position;     // where the next step starts
    bzV3 direction;    // unit
    float bulletClock; // time of the next step; 0: no bullet in flight
    float step;        // seconds
    ShotTrackPoint track[SHOT_TRACK_POINTS];
    int32_t trackCount;
    int32_t closedInCarZone;
    float fireFrameTime;
};

struct ForensicRecord
{
    ShotRecord shots[SHOT_RECORDS];
};
