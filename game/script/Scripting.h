// The level script: the actors of the scripted event, the actions they can take, the reactions
// that make them take them, named positions, the camera's box and the default reactions of
// whole classes of actors, read from DATA\TRACKS\LEVELS\<level>\<script>.TXT, beside the
// level's "Level" file, when the level loads. Starting the actors and running them frame by frame
// come with the event.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct GameLevel;
struct ScriptAction;
struct ScriptPath;

constexpr uint32_t SCRIPT_ACTOR_TAG = 0x4D414342u; // "BCAM"
constexpr int32_t SCRIPT_NAME_SIZE = 64;

enum : int32_t
{
    SCRIPT_ACTOR_VEHICLE = 1,
    SCRIPT_ACTOR_PERSON = 2,
};
enum : int32_t
{
    SCRIPT_SUB_CAR = 1,
    SCRIPT_SUB_BIKE = 2,
    SCRIPT_SUB_GENERIC = 3,
    SCRIPT_SUB_COP = 4,
};
enum : uint32_t
{
    SCRIPT_ACTOR_DRIVING = 0x1,
    SCRIPT_ACTOR_DEAD = 0x2,
    SCRIPT_ACTOR_INJURED = 0x4,
    SCRIPT_ACTOR_DEATH_THROWS = 0x8,
    SCRIPT_ACTOR_HIDDEN = 0x10, // kept out of the scene whatever the complexity
    SCRIPT_ACTOR_SEATED = 0x20,
    SCRIPT_ACTOR_ERRATIC = 0x40, // a vehicle that ignores obstacles
    SCRIPT_ACTOR_HALTED = 0x80,  // a vehicle halted for good behind an obstacle
    SCRIPT_ACTOR_THROWN = 0x100, // a person thrown from its vehicle
};
enum : int32_t
{
    SCRIPT_ACTION_CONSTANT_SPEED = 1,
    SCRIPT_ACTION_CONSTANT_FOLLOW = 2,
    SCRIPT_ACTION_DIE = 3,
    SCRIPT_ACTION_INJURED = 4,
    SCRIPT_ACTION_ALARMED = 5,
    SCRIPT_ACTION_ALERTED = 6,
    SCRIPT_ACTION_CONCERNED = 7,
    SCRIPT_ACTION_PANICKED = 8,
    SCRIPT_ACTION_HALT = 9,
    SCRIPT_ACTION_THROW_OCCUPANTS = 10,
    SCRIPT_ACTION_DISMOUNT_AND_RUN = 11,
    SCRIPT_ACTION_MARLOS_RUN = 12,
    SCRIPT_ACTION_END_GAME = 13,
};
enum : int32_t
{
    SCRIPT_TRIGGER_NO_SHOTS_FIRED = 1,
    SCRIPT_TRIGGER_FIRST_SHOT = 2,
    SCRIPT_TRIGGER_SHOT = 5,
    SCRIPT_TRIGGER_CASUALTY = 6,
    SCRIPT_TRIGGER_FATAL_SHOT = 7,
    SCRIPT_TRIGGER_IMPACT = 8,
    SCRIPT_TRIGGER_VEHICLE_IMPACT = 9,
    SCRIPT_TRIGGER_VEHICLE_FRONT_IMPACT = 10,
    SCRIPT_TRIGGER_VEHICLE_REAR_IMPACT = 11,
    SCRIPT_TRIGGER_WORLD_IMPACT = 12,
    SCRIPT_TRIGGER_CHARACTER_IMPACT = 13,
    SCRIPT_TRIGGER_KILLED = 14,
    SCRIPT_TRIGGER_INJURED = 15,
    SCRIPT_TRIGGER_SOMEBODY_ELSE_KILLED = 16,
    SCRIPT_TRIGGER_SOMEBODY_ELSE_INJURED = 17,
    SCRIPT_TRIGGER_DRIVER_DEAD_OR_INJURED = 18,
    SCRIPT_TRIGGER_RIDE_DESTROYED = 19,
    SCRIPT_TRIGGER_RIDE_STOPPED = 20,
    SCRIPT_TRIGGER_PLANE = 21,
    SCRIPT_TRIGGER_BOX = 22,
    SCRIPT_TRIGGER_CHAIN_REACTION = 23,
    SCRIPT_TRIGGER_DRIVER_DEATH_THROWS = 24,
    SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED = 25,
    SCRIPT_TRIGGER_COUNT = 26, // codes 1 to 25
};

struct ScriptActor;

struct ScriptReaction
{
    float delay;                 // seconds; 0 for "<REACTION>"
    ScriptAction *action;        // the action taken, or null
    ScriptAction *chainedAction; // trigger 23: the action whose taking fires this
    int32_t trigger;             // 1 to 25, 0 when the line named neither
    union
    {
        float threshold;         // impacts: least strength
        ScriptActor *otherActor; // 16, 17, 24
    };
    int32_t test;   // 16, 17, 24: the further test
    float plane[4]; // 21: a, b, c, d (d stored negated)
    bzV3 boxMin;    // 22
    bzV3 boxMax;
    int32_t typeFilter;    // default reactions: 0 any, 1 vehicle, 2 person
    int32_t subTypeFilter; // 0 any, 1 to 4
    int32_t chaosLevel;    // 0 always; else applies while the chaos class is not above it
    ScriptReaction *next;
};

struct ScriptAction
{
    int32_t kind;
    char name[SCRIPT_NAME_SIZE];
    float value; // m/s (1), m (2), the stored float (3 to 8, 12), s (13)
    union
    {
        float offset;  // lateral offset of "<OFFSET_PATH>", m
        int32_t count; // the integer of kinds 3 to 8 and 12
    };
    ScriptActor *followed; // kind 2
    int32_t ragdoll;       // 1 after "<RAGDOLL>"
    float initialPosition; // m along the path
    float percentageChance;
    ScriptPath *path;                // set by the path loader
    char pathName[SCRIPT_NAME_SIZE]; // the path named, kept until the path loader reads it
    ScriptAction *next;
};

// The fields of an actor that the script reader fills; the running event adds its own.
struct ScriptActor
{
    uint32_t tag; // SCRIPT_ACTOR_TAG
    char name[SCRIPT_NAME_SIZE];
    int32_t type;
    int32_t subType;
    char objectName[SCRIPT_NAME_SIZE];
    uint32_t flags;
    ScriptReaction *reactions; // newest first
    ScriptAction *startAction; // the action of its first reaction to trigger 1
    ScriptActor *boundActor;   // a vehicle: its driver; a person: what it is bound to
    bzV3 seatOffset;           // "<DRIVING>", "<BIND_CHARACTER>"
    float seatHeading;         // degrees
    bzV3 placement;            // "<PLACEMENT>"
    float placementHeading;
    int32_t renderLevel;
    char materialFrom[SCRIPT_NAME_SIZE]; // "<MATERIAL_SWAP>"
    char materialTo[SCRIPT_NAME_SIZE];
    // The running event's fields.
    ScriptAction *currentAction;
    ScriptAction *pendingAction; // a delayed reaction's action waiting for its time
    float pendingTime;           // event time at which it is taken
    float deathTime;
    float dismountTime;
    uint32_t savedMechFlags; // the body's mechanics flags while out of the scene
    void *object;            // the vehicle or the character; null until made
    float commandedSpeed;    // a vehicle: the speed asked this step, m/s
    float speedTarget;
    float stuckTimer;
    int32_t pathNode; // a vehicle: its current and next path node, -1 until found
    int32_t nextPathNode;
    int32_t inScene;       // an actor without a lump: 1 while it takes part
    ScriptActor *next;     // newer to older
    ScriptActor *previous; // older to newer
};

// A named point. Its name is held in the record, as every name of the script is, rather than
// as a pointer to a copy: the record is no file or wire layout, so its size is free, and the
// name needs no block of its own.
struct ScriptPosition
{
    char name[SCRIPT_NAME_SIZE];
    bzV3 position;
    ScriptPosition *next;
};

struct LevelScript
{
    ScriptActor *firstActor; // the actor read last
    ScriptActor *lastActor;  // the actor read first
    ScriptPath *paths;
    ScriptAction *actions;
    ScriptPosition *positions;
    bzV3 cameraMin;
    bzV3 cameraMax;
    ScriptReaction *defaultReactions;
};

// Reads DATA\TRACKS\LEVELS\level\script (".TXT" added when the name has no extension); an
// empty script when it is missing.
// Every bad entry is reported (origin "Scripting") and reading goes on.
LevelScript *Scripting_LoadLevelScript(const char *level, const char *script, GameLevel *owner);
void Scripting_FreeLevelScript(LevelScript *script);
// The trigger code of a name (case-blind, "DISABLED" and "DAMAGED" as 14 and 15), or 0.
int32_t Scripting_TriggerCode(const char *name);
// The chaos class of a chaos percentage: 0 at 0 or less, 1 below 95, 2 from 95 on.
int32_t Scripting_ChaosClass(int32_t percent);
