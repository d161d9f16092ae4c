// The running script: every actor of the level script takes its start action when the script
// starts, events of the game are posted to actors as trigger codes, each actor picks its own
// reaction to a code (or a default reaction of its class) and takes the reaction's action at
// once or after its delay. Deaths and injuries spread to the actors that watch them; the key
// actors are found by name for the other parts of the game.
//
// Persons get their character from the character module; until then a person has no object,
// and the person calls below report "nothing" and do nothing. A test puts its fakes in their
// place. Main thread only; nothing here allocates once the script has started.
#pragma once

#include "game/script/Scripting.h"
#include "maths/Types.h"

#include <cstdint>

struct GameLevel;
struct GameContactEvent;
struct Character;
struct bzLump;

enum : int32_t
{
    SCRIPT_KEY_TARGET = 0,
    SCRIPT_KEY_TARGETS_WIFE,
    SCRIPT_KEY_PASSENGER,
    SCRIPT_KEY_PASSENGERS_WIFE,
    SCRIPT_KEY_LIMO_DRIVER,
    SCRIPT_KEY_LIMO_AGENT,
    SCRIPT_KEY_AGENT,
    SCRIPT_KEY_SHOOTER,
    SCRIPT_KEY_COUNT,
};
extern const char *const gScriptKeyActorNames[SCRIPT_KEY_COUNT];
// The vehicle actor that is the limousine.
extern const char *const SCRIPT_LIMOUSINE_NAME;

// What the script asks of the characters of persons.
struct ScriptPersonCalls
{
    // 1 while the person's character takes no reactions.
    int32_t (*noReactions)(ScriptActor *person);
    // 1 while the person's character is in its dying states.
    int32_t (*dying)(ScriptActor *person);
    // 1 once the person's character has got out of its vehicle.
    int32_t (*leftVehicle)(ScriptActor *person);
    // The key-character test of a "SOMEBODY_ELSE_" or "DRIVER_DEATH_THROWS" reaction.
    int32_t (*keyTest)(int32_t test, float time);
    // The character dies (hit value, rag-doll flag of the action), is injured, or shows the
    // reaction of an action kind (alarmed, alerted, concerned, panicked, the run for the car).
    // These and the two dismounts below give back 1 when the character's state changed, else 0;
    // the script sends a reaction and goes on whatever the character made of it, and reads the
    // outcome, where it needs one, from the person's state (dying, leftVehicle, underPhysics).
    int32_t (*die)(ScriptActor *person, float hitValue, int32_t ragdoll, float time);
    int32_t (*injure)(ScriptActor *person, float time);
    int32_t (*react)(ScriptActor *person, int32_t actionKind, float time);
    // The person is set up (reset 0) or put back (reset 1).
    void (*setup)(ScriptActor *person, int32_t reset);
    // The person's frame while it takes part, and the lump of its character, or null.
    void (*update)(ScriptActor *person, float delta, float time);
    bzLump *(*lump)(ScriptActor *person);
    // 1 while the person's character is under physics (its rag-doll).
    int32_t (*underPhysics)(ScriptActor *person);
    // The person gets off its vehicle on the left (side non-zero) or the right and draws, or
    // runs to the target.
    int32_t (*dismountAndDraw)(ScriptActor *person, int32_t side);
    int32_t (*dismountAndRun)(ScriptActor *person, int32_t side, const bzV3 *target);
    // The name of the animation the person's character plays, or null.
    const char *(*animationName)(const ScriptActor *person);
    // 1 while the person's character is dead or injured: the script's "<ALARMED>" leaves it be.
    int32_t (*deadOrInjured)(ScriptActor *person);
};
extern ScriptPersonCalls gScriptPersonCalls;
extern const ScriptPersonCalls gScriptPersonCallsDefault;

// What the script asks of the vehicles of vehicle actors.
struct ScriptVehicleCalls
{
    // Loads (reset 0) or puts back (reset 1) the vehicle actor's vehicle on its path.
    void (*setup)(ScriptActor *vehicle, int32_t reset);
    // Drives the vehicle actor for one dynamics step.
    void (*drive)(ScriptActor *vehicle, float step, float time);
    // A bike's death values.
    void (*bikeDies)(ScriptActor *vehicle);
    // The occupants thrown about by the impact value.
    void (*throwOccupants)(ScriptActor *vehicle, float value, float time);
    // The lump of the actor's vehicle, or null.
    bzLump *(*lump)(ScriptActor *vehicle);
    // 1 while the vehicle's body is at rest (asleep).
    int32_t (*asleep)(ScriptActor *vehicle);
};
extern ScriptVehicleCalls gScriptVehicleCalls;
extern const ScriptVehicleCalls gScriptVehicleCallsDefault;

// Module state.
struct ScriptActors
{
    LevelScript *script;
    ScriptActor *key[SCRIPT_KEY_COUNT]; // null when the script has none of that name
    ScriptActor *limousine;
    // The limousine's zone box in its body's frame (its model box widened), set at each start
    // of the script while the limousine has a model.
    bzBox limousineBox;
    int32_t limousineBoxSet;
    int32_t casualtyNoticeDue; // the first death or injury after the start posts "CASUALTY"
    int32_t frozen;            // the driving and actor passes stand still
    int32_t depth;             // actions taken inside actions
    float startTime;           // Scripting_SetStartTime's; impacts before it are not posted
    ScriptActor *debugActor;   // the actor of the on-screen dump, or null
    bzBox boundsResult;        // Scripting_GetLumpBounds's shared result
    bzM34 matrixResult;        // Scripting_GetActorMatrix's shared result
};
extern ScriptActors gScriptActors;

// The empty lump put between the shooter's lump and its parent when the script starts.
constexpr const char *SCRIPT_SHOOTER_PIVOT_NAME = "ShooterPivot";
// Materials whose names begin with this get flag bit 0 at the script's first start.
constexpr const char *SCRIPT_RUN_MATERIAL_PREFIX = "RUN_";
constexpr uint32_t SCRIPT_RUN_MATERIAL_FLAG = 0x1;
// The status text of an actor: the text table's entry for dead, injured or unhurt, or this for a
// name no actor has.
constexpr const char *SCRIPT_STATUS_DEAD_KEY = "DEAD";
constexpr const char *SCRIPT_STATUS_INJURED_KEY = "INJURED";
constexpr const char *SCRIPT_STATUS_UNHURT_KEY = "UNINJURED";
constexpr const char *SCRIPT_UNKNOWN_ACTOR_TEXT = "Unknown actor";

// Starts (reset 0) or restarts (reset 1) the script at the event time: each actor takes its
// start action, has its vehicle or character set up and, on the first start, ticks the loading
// screen once; on the first start the "RUN_" materials are marked; then the limousine and the key
// actors are found and the shooter is hung under his pivot (Scripting_InsertShooterPivot).
void Scripting_StartScript(LevelScript *script, GameLevel *level, int32_t reset);
// The time at which the script was last (re)started for a run: impacts of a contact before it,
// left over from the run before the reset, post no triggers.
void Scripting_SetStartTime(float time);
// Puts an empty pivot lump (SCRIPT_SHOOTER_PIVOT_NAME) between the shooter's lump and its
// parent: the pivot hangs under the parent and takes the shooter's translation, the shooter
// hangs under it with his own translation zero. A pivot already above him, or left empty under
// his parent by a restart, is used again. Nothing for a lump without a parent or with a world
// matrix.
void Scripting_InsertShooterPivot(bzLump *shooter);
// The status text of the actor of that name (dead, injured or unhurt, from the text table), or
// "Unknown actor", into out (size bytes).
void Scripting_ActorStatusText(const char *name, char *out, int32_t size);
// The current chaos class (from the reaction percentage of the settings).
int32_t Scripting_CurrentChaosClass();
// The actor of that name (case-blind) of the started script, or null.
ScriptActor *Scripting_FindActor(const char *name);
// The action of that name (case-blind) of the started script, or null.
ScriptAction *Scripting_FindAction(const char *name);
// The lump's application data when it is an actor (tagged), else null.
ScriptActor *Scripting_ActorFromLump(bzLump *lump);
// The character of the person whose actor the lump carries (Scripting_ActorFromLump): every lump
// of a character's tree and of what it wears names its person. Null for a lump of anything else
// and for a person without its character.
Character *Scripting_CharacterFromLump(bzLump *lump);
// The vehicle's body lump or the character's lump, or null.
bzLump *Scripting_GetActorLump(ScriptActor *actor);
// 1 while the actor takes part in the scene.
int32_t Scripting_ActorIsActive(const ScriptActor *actor);
// The actor's world matrix (its vehicle's body lump, or its character's lump relative to the
// world), in one shared result overwritten by the next call; null for an actor without a lump.
const bzM34 *Scripting_GetActorMatrix(ScriptActor *actor);
// The model box of the lump's subtree in its own space, in one shared result; the inverted
// largest box when the subtree has no model; null for no lump.
const bzBox *Scripting_GetLumpBounds(bzLump *lump);
// The limousine's zone box, in the frame of its body lump: the model box of the car's lumps
// (the people riding in it left out) widened by 0.5 m at both x ends and by 1.0 m at the z
// minimum and the y and z maxima (the y minimum stays), taken when the script starts; null
// while the script has no limousine with a model.
const bzBox *Scripting_GetLimousineBox();
// Selects the next (direction 1 or more) or the previous actor of the script for the debug
// dump; past either end none is selected.
void Scripting_CycleDebugActor(int32_t direction);
// The selected actor, or null; and its matrix as Scripting_GetActorMatrix gives it (null when
// none is selected).
ScriptActor *Scripting_DebugActor();
// The selected actor on the on-screen debug lines 1 to 7 (name, action, flags, type; a vehicle's
// driver, speeds and what it follows, a bound person's seat and animation); nothing without one.
void Scripting_DumpActor();
const bzM34 *Scripting_GetDebugActorMatrix();

// The reaction of the actor to a trigger code: its own first, else a default one. 1 when one
// matched, with its action (may be null) and delay.
int32_t Scripting_FindReaction(ScriptActor *actor, int32_t trigger, float value, void *object,
                               ScriptAction **action, float *delay, float time);
// Posts a trigger code to one actor; 1 when it reacted.
int32_t Scripting_PostActorEvent(ScriptActor *actor, int32_t trigger, float value, float time,
                                 void *object);
// To every active actor.
void Scripting_PostEventToAll(int32_t trigger, void *object, float time);
// To every active person riding the vehicle actor that has not left it.
void Scripting_PostEventToRiders(ScriptActor *vehicle, int32_t trigger, float time);
// The impact triggers of an impact on the actor by a body of a contact kind (0 or 2 the world,
// 1 a vehicle, 4 a character), side above 0 at the rear, with its strength.
void Scripting_PostImpactTriggers(ScriptActor *actor, int32_t otherKind, float side, float strength,
                                  float time);
// The impact triggers of a physics contact event (game/world/PhysicsHooks.h) on the actor whose
// lump is this body's lump or one above it: the impact's kind is the other body's, its side the
// contact point's depth behind the body's middle (-z in its frame), its value the strength.
void Scripting_PostImpactEvents(const GameContactEvent *event, float time);
// Takes or schedules an action.
void Scripting_TakeAction(ScriptActor *actor, ScriptAction *action, float delay, float value,
                          void *object, int32_t extra, int32_t force, float time);
// The wound bookkeeping's hit on an actor: nothing for the dead; a hit that is not fatal injures
// a vehicle, or a person not yet dying, and posts "SHOT"; any other kills it (Scripting_KillActor)
// and posts "FATAL_SHOT". For a person the hit value is the head-wound flag of its death.
void Scripting_ShotActor(ScriptActor *actor, int32_t fatal, float hitValue, void *object,
                         float time);
// The hit reaction of the shots (the shot world's entry): a wound is a fatal shot, and the
// second flag (the way through the head) its hit value.
void Scripting_HitActor(ScriptActor *actor, int32_t bone, int32_t wound, int32_t second,
                        const bzV3 *point, float time);
// The actor's death: its current "<DIE>" action carried out, else the action of its own or
// default reaction of the "<DIE>" kind taken; nothing for the dead, or without such an action.
void Scripting_KillActor(ScriptActor *actor, float value, void *object, float time);
// After the first, second and third shot: "FIRST_SHOT" to "THIRD_SHOT" to every active actor.
void Scripting_AfterShot(int32_t shotCount, float time);

// Every frame: due pending actions, persons' updates, planes and boxes, render levels.
void Scripting_UpdateActors(LevelScript *script, float delta, float time);
// A frame of the replay's playback (the frozen script too): the persons other than the shooter
// step and pose their characters from what was recorded, and the render levels are applied.
void Scripting_StepActor(LevelScript *script, float delta, float time);
// Every dynamics step: due pending actions and the vehicles' driving.
void Scripting_UpdateDriving(LevelScript *script, float step, float time);
// Puts the actor in or out of the scene by its render level, the hidden flag and the
// motorcade-complexity setting.
void Scripting_ApplyRenderLevel(ScriptActor *actor);
void Scripting_ShowActor(ScriptActor *actor);
void Scripting_HideActor(ScriptActor *actor);
// The actor's position: its vehicle's or character's, else its placement.
bzV3 Scripting_GetActorPosition(ScriptActor *actor);

// Registers the replay session "Actor Event" (an actor and its new flags), once, and makes the
// dismount's box-test buffer.
void Scripting_RegisterDebugVariables();
// Records the actor's flags in the replay while it records (deaths, injuries, throws).
void Scripting_RecordActorFlags(ScriptActor *actor);
// The position of the script's "[POSITION]" record of that name (case-blind), or null.
const bzV3 *Scripting_FindPosition(const char *name);
// Stops or restarts the driving and actor passes, with the HUD message "Script frozen" or
// "Script thawed".
void Scripting_ToggleFreeze();
