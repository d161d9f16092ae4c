#include "game/script/ScriptActors.h"
#include "core/Strings.h"
#include "game/script/MotorcadeDriving.h"

#include "game/common/GameState.h"
#include "core/Debug.h"
#include "core/Random.h"
#include "game/view/Camera.h"
#include "game/view/Hud.h"
#include "game/common/TextTable.h"
#include "game/world/WorldSeam.h"
#include "dynamics/Dynamics.h"
#include "maths/Matrix.h"
#include "models/Material.h"
#include "core/Ascii.h"
#include "game/world/ImpactMaterials.h"
#include "game/world/PhysicsHooks.h"
#include "game/script/ScriptDismount.h"
#include "physics/Physics.h"
#include "game/common/Settings.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "replay/ReplayPlayback.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstdio>
#include <cstring>

const char *const gScriptKeyActorNames[SCRIPT_KEY_COUNT] = {
    "VESSAR",          "The Consort",    "The Minister",      "The Minister's Wife",
    "the Limo Driver", "the Limo Agent", "the Special Agent", "Harrand",
};
const char *const SCRIPT_LIMOUSINE_NAME = "the State Limo";

namespace
{
constexpr const char *kActorSession = "Actor Event";

// The replay's record of an actor's new flags: the actor's address, then its new flags word,
// packed without a gap (12 bytes where an address takes 8; the record lives only in this run's
// replay, so it holds the actor itself).
struct ActorEvent
{
    ScriptActor *actor;
    uint32_t flags;
};
constexpr uint32_t kActorEventSize = sizeof(ScriptActor *) + sizeof(uint32_t);

void PackActorEvent(const ActorEvent &event, uint8_t *out)
{
    std::memcpy(out, &event.actor, sizeof event.actor);
    std::memcpy(out + sizeof event.actor, &event.flags, sizeof event.flags);
}

ActorEvent UnpackActorEvent(const void *data)
{
    const auto *in = static_cast<const uint8_t *>(data);
    ActorEvent event;
    std::memcpy(&event.actor, in, sizeof event.actor);
    std::memcpy(&event.flags, in + sizeof event.actor, sizeof event.flags);
    return event;
}

// Actions taken inside the taking of actions (chained reactions) go no deeper than this, so
// that a reaction chained to an action that never becomes current cannot loop for ever.
constexpr int32_t kMaxDepth = 16;

int32_t NoPerson(ScriptActor *)
{
    return 0;
}
// Without characters the tests on key characters' states cannot pass; the others do.
int32_t KeyTestWithoutCharacters(int32_t test, float)
{
    return test == 1 || test == 2 ? 0 : 1;
}
int32_t NothingDies(ScriptActor *, float, int32_t, float)
{
    return 0;
}
int32_t NothingAt(ScriptActor *, float)
{
    return 0;
}
int32_t NothingReacts(ScriptActor *, int32_t, float)
{
    return 0;
}
void NothingSetUp(ScriptActor *, int32_t) {}
void NothingUpdates(ScriptActor *, float, float) {}
int32_t NothingDismounts(ScriptActor *, int32_t)
{
    return 0;
}
int32_t NothingRuns(ScriptActor *, int32_t, const bzV3 *)
{
    return 0;
}
bzLump *NoLump(ScriptActor *)
{
    return nullptr;
}
const char *NoAnimation(const ScriptActor *)
{
    return nullptr;
}
ScriptActor *FirstRead()
{
    return gScriptActors.script ? gScriptActors.script->lastActor : nullptr;
}

bool IsVehicle(const ScriptActor *a)
{
    return a->type == SCRIPT_ACTOR_VEHICLE;
}

bool IsPerson(const ScriptActor *a)
{
    return a->type == SCRIPT_ACTOR_PERSON;
}

// Trigger 25: the actor is a vehicle following object.
bool Follows(const ScriptActor *actor, const void *object)
{
    return IsVehicle(actor) && actor->currentAction &&
           actor->currentAction->kind == SCRIPT_ACTION_CONSTANT_FOLLOW &&
           actor->currentAction->followed == object;
}

bool ChaosPasses(const ScriptReaction *r)
{
    return r->chaosLevel == 0 || r->chaosLevel >= Scripting_CurrentChaosClass();
}

bool StrongEnough(int32_t trigger, const ScriptReaction *r, float value)
{
    return trigger < SCRIPT_TRIGGER_IMPACT || trigger > SCRIPT_TRIGGER_CHARACTER_IMPACT ||
           value >= r->threshold;
}

bool OwnTestPasses(ScriptActor *actor, const ScriptReaction *r, float value, void *object,
                   float time)
{
    switch (r->trigger)
    {
    case SCRIPT_TRIGGER_SOMEBODY_ELSE_KILLED:
    case SCRIPT_TRIGGER_SOMEBODY_ELSE_INJURED:
        return object == r->otherActor && gScriptPersonCalls.keyTest(r->test, time);
    case SCRIPT_TRIGGER_CHAIN_REACTION: return object == r->chainedAction;
    case SCRIPT_TRIGGER_DRIVER_DEATH_THROWS:
        return (!r->otherActor || r->otherActor == object) &&
               gScriptPersonCalls.keyTest(r->test, time);
    case SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED: return Follows(actor, object);
    default: return StrongEnough(r->trigger, r, value);
    }
}

bool DefaultTestPasses(ScriptActor *actor, const ScriptReaction *r, float value, void *object)
{
    if (r->typeFilter && r->typeFilter != actor->type)
        return false;
    if (r->subTypeFilter && r->subTypeFilter != actor->subType)
        return false;
    if (r->trigger == SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED)
        return Follows(actor, object);
    return StrongEnough(r->trigger, r, value);
}

// The actor's own "<DIE>" action, else a default one of its class; a reaction whose chaos level
// the current chaos class has passed is skipped, as it is for any trigger. Should every "<DIE>"
// reaction of the actor be skipped that way, the first of them is taken all the same: a fatal
// shot always kills.
ScriptAction *DieAction(ScriptActor *actor, bool chaos = true)
{
    for (ScriptReaction *r = actor->reactions; r; r = r->next)
        if (r->action && r->action->kind == SCRIPT_ACTION_DIE && (!chaos || ChaosPasses(r)))
            return r->action;
    if (!gScriptActors.script)
        return nullptr;
    for (ScriptReaction *r = gScriptActors.script->defaultReactions; r; r = r->next)
        if (r->action && r->action->kind == SCRIPT_ACTION_DIE &&
            (!r->typeFilter || r->typeFilter == actor->type) &&
            (!r->subTypeFilter || r->subTypeFilter == actor->subType) && (!chaos || ChaosPasses(r)))
            return r->action;
    return chaos ? DieAction(actor, false) : nullptr;
}

void ApplyActorEvent(bzReplaySession *, const void *data, void *, uintptr_t, float)
{
    const ActorEvent event = UnpackActorEvent(data);
    ScriptActor *actor = event.actor;
    if (!actor || actor->tag != SCRIPT_ACTOR_TAG)
        return;
    const uint32_t was = actor->flags;
    actor->flags = event.flags;
    if (!IsPerson(actor))
        return;
    if ((event.flags & SCRIPT_ACTOR_DEAD) && !(event.flags & SCRIPT_ACTOR_THROWN) &&
        !(was & SCRIPT_ACTOR_DEAD))
        gScriptPersonCalls.die(actor, 0.0f, 0, actor->deathTime);
    else if (!(event.flags & SCRIPT_ACTOR_DEAD) && (was & SCRIPT_ACTOR_DEAD))
        gScriptPersonCalls.setup(actor, 1);
}

void NoteCasualty(float time)
{
    if (!gScriptActors.casualtyNoticeDue)
        return;
    gScriptActors.casualtyNoticeDue = 0;
    Scripting_PostEventToAll(SCRIPT_TRIGGER_CASUALTY, nullptr, time);
}

bool NoReactions(ScriptActor *person)
{
    return person && IsPerson(person) && gScriptPersonCalls.noReactions(person);
}

// The vehicle a person drives (the vehicle whose driver it is), or null.
ScriptActor *DrivenVehicle(const ScriptActor *person)
{
    if (!IsPerson(person) || !(person->flags & SCRIPT_ACTOR_DRIVING))
        return nullptr;
    if (person->boundActor && IsVehicle(person->boundActor))
        return person->boundActor;
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (IsVehicle(a) && a->boundActor == person)
            return a;
    return nullptr;
}

// A person riding the vehicle: bound to it, or its driver.
bool Rides(const ScriptActor *person, const ScriptActor *vehicle)
{
    return IsPerson(person) && (person->boundActor == vehicle || vehicle->boundActor == person);
}

void Die(ScriptActor *actor, const ScriptAction *action, float value, float time)
{
    if (actor->flags & SCRIPT_ACTOR_DEAD)
        return;
    actor->flags |= SCRIPT_ACTOR_DEAD;
    actor->deathTime = time;
    ScriptActor *driver = IsVehicle(actor) ? actor->boundActor : actor;
    if (bz_RandomChance(action->count) && !NoReactions(driver))
        actor->flags |= SCRIPT_ACTOR_DEATH_THROWS;
    const bool throes = (actor->flags & SCRIPT_ACTOR_DEATH_THROWS) != 0;
    Scripting_RecordActorFlags(actor);
    if (IsVehicle(actor))
    {
        if (actor->subType == SCRIPT_SUB_BIKE)
            gScriptVehicleCalls.bikeDies(actor);
        if (action->ragdoll)
        {
            for (ScriptActor *a = FirstRead(); a; a = a->previous)
                if (Rides(a, actor))
                    Scripting_TakeAction(a, DieAction(a), 0.0f, value, actor, 0, 1, time);
        }
        else
            Scripting_PostEventToRiders(actor, SCRIPT_TRIGGER_RIDE_DESTROYED, time);
        if (throes)
            Scripting_PostEventToAll(SCRIPT_TRIGGER_DRIVER_DEATH_THROWS, actor, time);
    }
    else
    {
        ScriptActor *vehicle = DrivenVehicle(actor);
        if (throes && vehicle)
            Scripting_PostEventToAll(SCRIPT_TRIGGER_DRIVER_DEATH_THROWS, actor, time);
        gScriptPersonCalls.die(actor, value, action->ragdoll, time);
        if (vehicle)
            Scripting_PostActorEvent(vehicle, SCRIPT_TRIGGER_DRIVER_DEAD_OR_INJURED, 0.0f, time,
                                     actor);
        Scripting_PostEventToAll(SCRIPT_TRIGGER_SOMEBODY_ELSE_KILLED, actor, time);
        NoteCasualty(time);
    }
    Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_KILLED, 0.0f, time, nullptr);
}

void Injure(ScriptActor *actor, float time)
{
    actor->flags |= SCRIPT_ACTOR_INJURED;
    Scripting_RecordActorFlags(actor);
    if (IsPerson(actor))
    {
        gScriptPersonCalls.injure(actor, time);
        if (ScriptActor *vehicle = DrivenVehicle(actor))
        {
            Scripting_PostActorEvent(vehicle, SCRIPT_TRIGGER_DRIVER_DEAD_OR_INJURED, 0.0f, time,
                                     actor);
            Scripting_PostEventToAll(SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED, vehicle, time);
        }
        Scripting_PostEventToAll(SCRIPT_TRIGGER_SOMEBODY_ELSE_INJURED, actor, time);
        NoteCasualty(time);
    }
    Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_INJURED, 0.0f, time, nullptr);
}

// A vehicle takes a driving action only with a driver who is alive, unhurt and reacting.
bool HasLivingDriver(const ScriptActor *vehicle)
{
    ScriptActor *driver = vehicle->boundActor;
    return driver && !(driver->flags & (SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED)) &&
           !NoReactions(driver);
}

void TakeDuePending(ScriptActor *actor, float time)
{
    if (!actor->pendingAction || time < actor->pendingTime)
        return;
    ScriptAction *action = actor->pendingAction;
    actor->pendingAction = nullptr;
    Scripting_TakeAction(actor, action, 0.0f, 0.0f, nullptr, 0, 0, time);
}

void TestPlanesAndBoxes(ScriptActor *actor, float time)
{
    if (IsVehicle(actor) && !Scripting_GetActorLump(actor))
        return; // not on the road yet
    const bzV3 p = Scripting_GetActorPosition(actor);
    for (ScriptReaction *r = actor->reactions; r; r = r->next)
    {
        bool inside = false;
        if (r->trigger == SCRIPT_TRIGGER_PLANE)
            inside = r->plane[0] * p.x + r->plane[1] * p.y + r->plane[2] * p.z + r->plane[3] > 0;
        else if (r->trigger == SCRIPT_TRIGGER_BOX)
            inside = p.x >= r->boxMin.x && p.y >= r->boxMin.y && p.z >= r->boxMin.z &&
                     p.x <= r->boxMax.x && p.y <= r->boxMax.y && p.z <= r->boxMax.z;
        if (inside && r->action != actor->currentAction && r->action != actor->pendingAction)
            Scripting_TakeAction(actor, r->action, r->delay, 0.0f, nullptr, 0, 0, time);
    }
}
} // namespace

const ScriptPersonCalls gScriptPersonCallsDefault = {
    NoPerson,       NoPerson,    NoPerson,      KeyTestWithoutCharacters,
    NothingDies,    NothingAt,   NothingReacts, NothingSetUp,
    NothingUpdates, NoLump,      NoPerson,      NothingDismounts,
    NothingRuns,    NoAnimation, NoPerson,
};
ScriptPersonCalls gScriptPersonCalls = gScriptPersonCallsDefault;
// The table as the program runs is filled in by the program (shell/Wiring.cpp).
ScriptVehicleCalls gScriptVehicleCalls = gScriptVehicleCallsDefault;
ScriptActors gScriptActors;

int32_t Scripting_CurrentChaosClass()
{
    return Scripting_ChaosClass(gGameSettings.runtime.reactionPercent);
}

ScriptActor *Scripting_FindActor(const char *name)
{
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (bz_StrCompareNoCase(a->name, name) == 0)
            return a;
    return nullptr;
}

ScriptActor *Scripting_ActorFromLump(bzLump *lump)
{
    if (!lump || !lump->appData)
        return nullptr;
    ScriptActor *actor = static_cast<ScriptActor *>(lump->appData);
    return actor->tag == SCRIPT_ACTOR_TAG ? actor : nullptr;
}

Character *Scripting_CharacterFromLump(bzLump *lump)
{
    ScriptActor *actor = Scripting_ActorFromLump(lump);
    return actor && IsPerson(actor) ? static_cast<Character *>(actor->object) : nullptr;
}

bzLump *Scripting_GetActorLump(ScriptActor *actor)
{
    if (!actor)
        return nullptr;
    return IsVehicle(actor)  ? gScriptVehicleCalls.lump(actor)
           : IsPerson(actor) ? gScriptPersonCalls.lump(actor)
                             : nullptr;
}

const bzM34 *Scripting_GetActorMatrix(ScriptActor *actor)
{
    bzLump *lump = Scripting_GetActorLump(actor);
    if (!lump)
        return nullptr;
    bz_Lump_GetRelativeMatrix(&gScriptActors.matrixResult, lump, nullptr);
    return &gScriptActors.matrixResult;
}

const bzBox *Scripting_GetLumpBounds(bzLump *lump)
{
    if (!lump)
        return nullptr;
    bzBox &box = gScriptActors.boundsResult;
    box = {{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}},
           {{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}}};
    bz_Lump_AddBounds(&box, lump, nullptr);
    return &box;
}

const bzBox *Scripting_GetLimousineBox()
{
    return gScriptActors.limousineBoxSet ? &gScriptActors.limousineBox : nullptr;
}

namespace
{
// The car's own lumps: the people riding under its body are left out.
int32_t OfTheCar(const bzLump *lump)
{
    const ScriptActor *actor = Scripting_ActorFromLump(const_cast<bzLump *>(lump));
    return actor && IsPerson(actor) ? 0 : 1;
}

bool IsShooterPivot(const bzLump *lump)
{
    return lump && lump->type == BZ_LUMP_TYPE_NULL && !lump->appData &&
           std::strcmp(lump->name, SCRIPT_SHOOTER_PIVOT_NAME) == 0;
}

// Bit 0 of the flags of every material whose name begins with "RUN_".
void MarkRunMaterials()
{
    bzMaterial *m = bzgMaterial_list;
    if (!m)
        return;
    do
    {
        const char *name = m->shortName ? m->shortName : m->fullName;
        if (name && bz_AsciiStartsWithNoCase(name, SCRIPT_RUN_MATERIAL_PREFIX))
            m->flags |= SCRIPT_RUN_MATERIAL_FLAG;
        m = m->next;
    } while (m && m != bzgMaterial_list);
}

void TakeLimousineBox()
{
    gScriptActors.limousineBoxSet = 0;
    bzLump *body = Scripting_GetActorLump(gScriptActors.limousine);
    bzBox &box = gScriptActors.limousineBox;
    if (!body || bz_Lump_AddBounds(&box, body, OfTheCar) != BZ_ERROR_NONE)
        return;
    box.min = {box.min.x - 0.5f, box.min.y, box.min.z - 1.0f};
    box.max = {box.max.x + 0.5f, box.max.y + 1.0f, box.max.z + 1.0f};
    gScriptActors.limousineBoxSet = 1;
}
} // namespace

void Scripting_CycleDebugActor(int32_t direction)
{
    ScriptActor *&selected = gScriptActors.debugActor;
    ScriptActor *first = FirstRead();
    if (!first)
    {
        selected = nullptr;
        return;
    }
    if (direction >= 1)
        selected = selected ? selected->previous : first;
    else
    {
        ScriptActor *last = first;
        while (last->previous)
            last = last->previous;
        selected = selected ? (selected == first ? nullptr : selected->next) : last;
    }
    if (!selected)
        bz_ClearDebugMessages();
}

ScriptActor *Scripting_DebugActor()
{
    return gScriptActors.debugActor;
}

// The game camera's actor orbit does not take this: it follows a person's walking figure, not
// the character lump left at the person's place (game/characters/CameraActors.cpp).
const bzM34 *Scripting_GetDebugActorMatrix()
{
    return gScriptActors.debugActor ? Scripting_GetActorMatrix(gScriptActors.debugActor) : nullptr;
}

int32_t Scripting_ActorIsActive(const ScriptActor *actor)
{
    bzLump *lump = Scripting_GetActorLump(const_cast<ScriptActor *>(actor));
    return lump ? (lump->flags & BZ_LUMP_ACTIVE) != 0 : actor->inScene;
}

bzV3 Scripting_GetActorPosition(ScriptActor *actor)
{
    // The world transform from the lump's chain of matrices: the matrix the render walk caches
    // in the lump is relative to the last view drawn.
    if (bzLump *lump = Scripting_GetActorLump(actor))
    {
        bzM34 world;
        bz_Lump_GetRelativeMatrix(&world, lump, nullptr);
        return world.row[3];
    }
    return actor->placement;
}

void Scripting_StartScript(LevelScript *script, GameLevel *, int32_t reset)
{
    gScriptActors.script = script;
    gScriptActors.depth = 0;
    if (!reset)
        gScriptActors.debugActor = nullptr;
    if (!script)
        return;
    // The level starts with the materials its trees were saved with; the vehicles' swaps are
    // made again as they load.
    if (!reset)
        Impacts_RevertMaterialChanges();
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
    {
        a->pendingAction = nullptr;
        a->pathNode = a->nextPathNode = -1;
        // The start action has no other party: its object is empty (null, not an address of
        // -1), and the taking of an action passes nothing of it on.
        Scripting_TakeAction(a, a->startAction, 0.0f, 0.0f, nullptr, 0, 1, 0.0f);
        if (IsVehicle(a))
            gScriptVehicleCalls.setup(a, reset);
        else if (IsPerson(a))
            gScriptPersonCalls.setup(a, reset);
        // The thrown mark goes with the death it came with: a person thrown from its car in an
        // earlier run is back in its seat, and kept, the mark would keep the car from throwing
        // it again and would have its next death counted as one in the car crash.
        a->flags &= ~(SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED | SCRIPT_ACTOR_DEATH_THROWS |
                      SCRIPT_ACTOR_THROWN);
        Scripting_ApplyRenderLevel(a);
        // The actor's own lump names it. The lumps below are marked by their owners: a
        // character marks every lump of its tree with its actor, a vehicle every lump of its
        // body with the vehicle (whose actor the shots read), so that the persons riding under a
        // car's body keep their own actor.
        if (bzLump *lump = Scripting_GetActorLump(a))
            lump->appData = a;
        // The loading screen counts the actors as the level loads. While the level's
        // preparation starts the script, a tick shows the loading screen as it stands without
        // running a game frame, so the actors' ticks leave the frame clock and the random
        // numbers where they were. A restart runs in the middle of the game with no loading
        // screen up: a tick there would show frames of the half-restarted event, so it ticks on
        // the first start only.
        if (!reset)
            gWorldSeam.drawLoadingProgress();
    }
    gScriptActors.casualtyNoticeDue = 1;
    // The characters' shared state (their list, the ground they stand on and its ray count, the
    // rag-dolls' live counts and round-robin collision index) is cleared when the game starts its
    // modules, and the level is loaded once a game, so the first start finds it fresh; the
    // characters just set up above are in that list, and clearing it here would lose them.
    if (!reset)
        MarkRunMaterials();
    gScriptActors.limousine = Scripting_FindActor(SCRIPT_LIMOUSINE_NAME);
    TakeLimousineBox();
    // The car orbit (the analysis camera) circles the limousine's body.
    gGameCamera.limousine = Scripting_GetActorLump(gScriptActors.limousine);
    for (int32_t i = 0; i < SCRIPT_KEY_COUNT; ++i)
        gScriptActors.key[i] = Scripting_FindActor(gScriptKeyActorNames[i]);
    Scripting_InsertShooterPivot(Scripting_GetActorLump(gScriptActors.key[SCRIPT_KEY_SHOOTER]));
    Scripting_ClearEscapeMarks();
}

void Scripting_SetStartTime(float time)
{
    gScriptActors.startTime = time;
}

void Scripting_InsertShooterPivot(bzLump *shooter)
{
    if (!shooter || !shooter->parent || (shooter->flags & BZ_LUMP_WORLD))
        return;
    bzV3 &place = shooter->matrix.row[3];
    bzLump *parent = shooter->parent;
    if (IsShooterPivot(parent))
    {
        // Still under his pivot (a restart that left him there): the pivot takes his new place.
        parent->matrix.row[3] = {parent->matrix.row[3].x + place.x,
                                 parent->matrix.row[3].y + place.y,
                                 parent->matrix.row[3].z + place.z};
        place = {0.0f, 0.0f, 0.0f};
        return;
    }
    // A restart hangs him back under his place and leaves the pivot empty there: it is used
    // again, so restarts add no lumps.
    bzLump *pivot = nullptr;
    for (bzLump *l = parent->firstChild; l && !pivot; l = l->next)
        pivot = IsShooterPivot(l) && !l->firstChild ? l : nullptr;
    if (!pivot)
        pivot = bz_Lump_Create(BZ_LUMP_TYPE_NULL, SCRIPT_SHOOTER_PIVOT_NAME);
    if (!pivot)
        return;
    pivot->matrix = *bz_M34_Identity();
    pivot->matrix.row[3] = place;
    if (pivot->parent != parent)
        bz_Lump_Attach(parent, pivot);
    place = {0.0f, 0.0f, 0.0f};
    bz_Lump_Attach(pivot, shooter);
}

void Scripting_ActorStatusText(const char *name, char *out, int32_t size)
{
    if (!out || size <= 0)
        return;
    const ScriptActor *actor = name ? Scripting_FindActor(name) : nullptr;
    if (!actor)
    {
        std::snprintf(out, static_cast<size_t>(size), "%s", SCRIPT_UNKNOWN_ACTOR_TEXT);
        return;
    }
    const char *key = (actor->flags & SCRIPT_ACTOR_DEAD)      ? SCRIPT_STATUS_DEAD_KEY
                      : (actor->flags & SCRIPT_ACTOR_INJURED) ? SCRIPT_STATUS_INJURED_KEY
                                                              : SCRIPT_STATUS_UNHURT_KEY;
    Text_Lookup(out, key, size);
}

ScriptAction *Scripting_FindAction(const char *name)
{
    if (!gScriptActors.script || !name)
        return nullptr;
    for (ScriptAction *a = gScriptActors.script->actions; a; a = a->next)
        if (bz_StrCompareNoCase(a->name, name) == 0)
            return a;
    return nullptr;
}

int32_t Scripting_FindReaction(ScriptActor *actor, int32_t trigger, float value, void *object,
                               ScriptAction **action, float *delay, float time)
{
    for (ScriptReaction *r = actor->reactions; r; r = r->next)
        if (r->trigger == trigger && ChaosPasses(r) && OwnTestPasses(actor, r, value, object, time))
        {
            *action = r->action;
            *delay = r->delay;
            return 1;
        }
    if (!gScriptActors.script)
        return 0;
    for (ScriptReaction *r = gScriptActors.script->defaultReactions; r; r = r->next)
        if (r->trigger == trigger && ChaosPasses(r) && DefaultTestPasses(actor, r, value, object))
        {
            *action = r->action;
            *delay = r->delay;
            return 1;
        }
    return 0;
}

int32_t Scripting_PostActorEvent(ScriptActor *actor, int32_t trigger, float value, float time,
                                 void *object)
{
    ScriptAction *action = nullptr;
    float delay = 0.0f;
    if (!actor || !Scripting_FindReaction(actor, trigger, value, object, &action, &delay, time))
        return 0;
    Scripting_TakeAction(actor, action, delay, value, object, 0, 0, time);
    return 1;
}

void Scripting_PostEventToAll(int32_t trigger, void *object, float time)
{
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (Scripting_ActorIsActive(a))
            Scripting_PostActorEvent(a, trigger, 0.0f, time, object);
}

void Scripting_PostEventToRiders(ScriptActor *vehicle, int32_t trigger, float time)
{
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (Rides(a, vehicle) && Scripting_ActorIsActive(a) && !gScriptPersonCalls.leftVehicle(a))
            Scripting_PostActorEvent(a, trigger, 0.0f, time, vehicle);
}

void Scripting_PostImpactTriggers(ScriptActor *actor, int32_t otherKind, float side, float strength,
                                  float time)
{
    if (!actor || time < gScriptActors.startTime)
        return;
    if (otherKind == 1)
    {
        Scripting_PostActorEvent(actor,
                                 side > 0.0f ? SCRIPT_TRIGGER_VEHICLE_REAR_IMPACT
                                             : SCRIPT_TRIGGER_VEHICLE_FRONT_IMPACT,
                                 strength, time, nullptr);
        Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_VEHICLE_IMPACT, strength, time, nullptr);
    }
    else if (otherKind == 0 || otherKind == 2)
        Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_WORLD_IMPACT, strength, time, nullptr);
    else if (otherKind == 4)
        Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_CHARACTER_IMPACT, strength, time, nullptr);
    Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_IMPACT, strength, time, nullptr);
}

void Scripting_PostImpactEvents(const GameContactEvent *e, float time)
{
    if (!e || !e->self)
        return;
    const auto *lump = static_cast<const bzLump *>(e->self->owner);
    ScriptActor *actor = nullptr;
    for (ScriptActor *a = FirstRead(); a && !actor; a = a->previous)
    {
        const bzLump *own = Scripting_GetActorLump(a);
        for (const bzLump *l = lump; own && l && !actor; l = l->parent)
            actor = l == own ? a : nullptr;
    }
    if (!actor)
        return;
    // The point's z in the body's frame (its rows are orthonormal).
    const bzM34 &m = e->self->startTransform;
    const bzV3 d = {e->point.x - m.row[3].x, e->point.y - m.row[3].y, e->point.z - m.row[3].z};
    const float z = d.x * m.row[2].x + d.y * m.row[2].y + d.z * m.row[2].z;
    Scripting_PostImpactTriggers(actor, e->otherKind, -z, e->workingStrength, time);
}

void Scripting_TakeAction(ScriptActor *actor, ScriptAction *action, float delay, float value,
                          void *object, int32_t, int32_t force, float time)
{
    if (!actor || !action || gScriptActors.depth >= kMaxDepth)
        return;
    if (action->percentageChance != 0.0f &&
        !bz_RandomChance(static_cast<int32_t>(std::lround(action->percentageChance))))
        return;
    if (delay != 0.0f)
    {
        if (actor->pendingAction != action)
        {
            actor->pendingAction = action;
            actor->pendingTime = time + delay;
        }
        return;
    }
    ScriptAction *pending = actor->pendingAction;
    if (!(pending && pending->kind == SCRIPT_ACTION_MARLOS_RUN && action != pending &&
          action->kind != SCRIPT_ACTION_MARLOS_RUN))
        actor->pendingAction = nullptr;
    if (action == actor->currentAction)
        return;
    if (!force)
    {
        const ScriptAction *current = actor->currentAction;
        // Until it has got off, a dismounting person only dies or is hurt. Its current action
        // stays "<DismountAndRun>" once its character is out of the vehicle, so the refusal ends
        // there: a person who has got off takes the actions that follow like any other.
        if (current && current->kind == SCRIPT_ACTION_DISMOUNT_AND_RUN &&
            action->kind != SCRIPT_ACTION_DIE && action->kind != SCRIPT_ACTION_INJURED &&
            !(IsPerson(actor) && gScriptPersonCalls.leftVehicle(actor)))
            return;
        if (IsVehicle(actor) &&
            (action->kind == SCRIPT_ACTION_CONSTANT_SPEED ||
             action->kind == SCRIPT_ACTION_CONSTANT_FOLLOW) &&
            !HasLivingDriver(actor))
            return;
    }
    ++gScriptActors.depth;
    if (action->kind != SCRIPT_ACTION_END_GAME && action->kind != SCRIPT_ACTION_THROW_OCCUPANTS)
    {
        ScriptAction *old = actor->currentAction;
        actor->currentAction = action;
        if (old && action->path && old->path != action->path)
        {
            actor->pathNode = actor->nextPathNode = -1;
            if (action != actor->startAction)
                Scripting_PostEventToAll(SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED, actor, time);
        }
    }
    switch (action->kind)
    {
    case SCRIPT_ACTION_DIE: Die(actor, action, value, time); break;
    case SCRIPT_ACTION_INJURED: Injure(actor, time); break;
    case SCRIPT_ACTION_ALARMED:
        // Only a person whose character is neither dead nor injured is alarmed; the other
        // three reactions reach every person (their skin shows it even on the hurt).
        if (IsPerson(actor) && !gScriptPersonCalls.deadOrInjured(actor))
            gScriptPersonCalls.react(actor, action->kind, time);
        break;
    case SCRIPT_ACTION_ALERTED:
    case SCRIPT_ACTION_CONCERNED:
    case SCRIPT_ACTION_PANICKED:
    case SCRIPT_ACTION_MARLOS_RUN:
        if (IsPerson(actor))
            gScriptPersonCalls.react(actor, action->kind, time);
        break;
    case SCRIPT_ACTION_HALT:
        Scripting_PostEventToRiders(actor, SCRIPT_TRIGGER_RIDE_STOPPED, time);
        Scripting_PostEventToAll(SCRIPT_TRIGGER_FOLLOWED_VEHICLE_STOPPED, actor, time);
        break;
    case SCRIPT_ACTION_THROW_OCCUPANTS:
        if (IsVehicle(actor))
            gScriptVehicleCalls.throwOccupants(actor, value, time);
        break;
    case SCRIPT_ACTION_DISMOUNT_AND_RUN:
        actor->dismountTime = time + bz_RandomFloat(0.0f, 3.0f);
        break;
    case SCRIPT_ACTION_END_GAME: gGameShell.noteDisturbance(1, action->value, time); break;
    default: break;
    }
    (void)object;
    Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_CHAIN_REACTION, 0.0f, time, action);
    --gScriptActors.depth;
}

void Scripting_KillActor(ScriptActor *actor, float value, void *object, float time)
{
    if (!actor || (actor->flags & SCRIPT_ACTOR_DEAD))
        return;
    if (actor->currentAction && actor->currentAction->kind == SCRIPT_ACTION_DIE)
        Die(actor, actor->currentAction, value, time);
    else
        Scripting_TakeAction(actor, DieAction(actor), 0.0f, value, object, 0, 0, time);
}

void Scripting_ShotActor(ScriptActor *actor, int32_t fatal, float hitValue, void *object,
                         float time)
{
    if (!actor || (actor->flags & SCRIPT_ACTOR_DEAD))
        return;
    if (!fatal && (IsVehicle(actor) || !gScriptPersonCalls.dying(actor)))
    {
        Injure(actor, time);
        Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_SHOT, hitValue, time, object);
        return;
    }
    Scripting_KillActor(actor, hitValue, object, time);
    Scripting_PostActorEvent(actor, SCRIPT_TRIGGER_FATAL_SHOT, hitValue, time, object);
}

void Scripting_HitActor(ScriptActor *actor, int32_t, int32_t wound, int32_t second, const bzV3 *,
                        float time)
{
    Scripting_ShotActor(actor, wound, second ? 1.0f : 0.0f, nullptr, time);
}

void Scripting_AfterShot(int32_t shotCount, float time)
{
    if (shotCount >= 1 && shotCount <= 3)
        Scripting_PostEventToAll(SCRIPT_TRIGGER_FIRST_SHOT + shotCount - 1, nullptr, time);
}

void Scripting_ApplyRenderLevel(ScriptActor *actor)
{
    const bool in = !(actor->flags & SCRIPT_ACTOR_HIDDEN) &&
                    actor->renderLevel <= gGameSettings.reg.motorcadeComplexity;
    actor->inScene = in ? 1 : 0;
    bzLump *lump = Scripting_GetActorLump(actor);
    if (!lump)
        return;
    const bool active = (lump->flags & BZ_LUMP_ACTIVE) != 0;
    const bool body = bz_Mech_IsElement(lump) != 0;
    // Out of the scene the body is taken out of the physics: its mechanics flags are kept in the
    // actor and cleared (which takes it off the step), and its element is suspended; back in the
    // scene the element is resumed and the kept flags are set again. The element calls go that
    // way round, so that a body out of the scene stands still whatever its flags held.
    if (in && !active)
    {
        lump->flags |= BZ_LUMP_ACTIVE;
        if (body)
        {
            bz_DynCtl_EnableElement(&lump->dynamicsElement);
            // The mechanics' flags setter, which also makes the body's matrix global for a
            // non-zero word, is the engine's bz_Mech_SetFlags.
            if (actor->savedMechFlags)
                bz_Mech_SetFlags(lump, actor->savedMechFlags);
            actor->savedMechFlags = 0;
        }
    }
    else if (!in && active)
    {
        if (body)
        {
            actor->savedMechFlags = bz_Mech_GetFlags(lump);
            bz_Mech_SetFlags(lump, 0);
            bz_DynCtl_DisableElement(&lump->dynamicsElement);
        }
        lump->flags &= ~static_cast<uint32_t>(BZ_LUMP_ACTIVE);
    }
}

void Scripting_ShowActor(ScriptActor *actor)
{
    actor->flags &= ~SCRIPT_ACTOR_HIDDEN;
    Scripting_ApplyRenderLevel(actor);
}

void Scripting_HideActor(ScriptActor *actor)
{
    actor->flags |= SCRIPT_ACTOR_HIDDEN;
    Scripting_ApplyRenderLevel(actor);
}

void Scripting_DumpActor()
{
    const ScriptActor *a = gScriptActors.debugActor;
    if (!a)
        return;
    static const char *const kTypes[] = {"", "VEHICLE", "PERSON"};
    static const char *const kSubTypes[] = {"", "CAR", "BIKE", "GENERIC", "COP"};
    const char *type = a->type >= 0 && a->type < 3 ? kTypes[a->type] : "";
    const char *subType = a->subType >= 0 && a->subType < 5 ? kSubTypes[a->subType] : "";
    bz_ShowDebugMessage(1, "Name = '%s'", a->name);
    bz_ShowDebugMessage(2, "Action = '%s'", a->currentAction ? a->currentAction->name : "[None]");
    bz_ShowDebugMessage(3, "Flags = %s%s%s%s", a->flags & SCRIPT_ACTOR_DRIVING ? "DRIVING  " : "",
                        a->flags & SCRIPT_ACTOR_DEAD ? "DEAD  " : "",
                        a->flags & SCRIPT_ACTOR_INJURED ? "INJURED  " : "",
                        a->flags & SCRIPT_ACTOR_DEATH_THROWS ? "DEATH_THROWS  " : "");
    bz_ShowDebugMessage(4, "Type = '%s', Sub_type = '%s', Object = '%s'", type, subType,
                        a->objectName);
    for (int32_t line = 5; line <= 7; ++line)
        bz_ClearDebugMessage(line);
    if (IsVehicle(a))
    {
        bz_ShowDebugMessage(5, "Driven by = '%s'", a->boundActor ? a->boundActor->name : "<NONE>");
        bz_ShowDebugMessage(6, "Speed = %.3f, Target speed = %.3f",
                            static_cast<double>(a->commandedSpeed),
                            static_cast<double>(a->speedTarget));
        const ScriptAction *action = a->currentAction;
        if (action && action->kind == SCRIPT_ACTION_CONSTANT_FOLLOW && action->followed)
            bz_ShowDebugMessage(7, "Following '%s' at %.2fm", action->followed->name,
                                static_cast<double>(action->value));
        else
            bz_ShowDebugMessage(7, "Driving at %.3fmph",
                                static_cast<double>(a->commandedSpeed / VEHICLE_MPH_TO_MS));
    }
    else if (a->boundActor)
    {
        const char *animation = gScriptPersonCalls.animationName(a);
        bz_ShowDebugMessage(5, "Sat on/in = '%s'", a->boundActor->name);
        bz_ShowDebugMessage(6, "Current Anim = '%s'", animation ? animation : "<NONE>");
    }
}

void Scripting_UpdateActors(LevelScript *script, float delta, float time)
{
    // The selected actor's lines stay on screen every frame, the frozen script's too; otherwise
    // they show the actor as this frame's pass left it.
    if (gScriptActors.frozen || !script || script != gScriptActors.script)
    {
        Scripting_DumpActor();
        return;
    }
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (Scripting_ActorIsActive(a))
        {
            TakeDuePending(a, time);
            if (IsPerson(a))
                Scripting_UpdatePerson(a, delta, time);
            TestPlanesAndBoxes(a, time);
        }
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        Scripting_ApplyRenderLevel(a);
    Scripting_DumpActor();
}

void Scripting_StepActor(LevelScript *script, float delta, float time)
{
    if (!script || script != gScriptActors.script)
        return;
    const ScriptActor *shooter = gScriptActors.key[SCRIPT_KEY_SHOOTER];
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (IsPerson(a) && a != shooter && Scripting_ActorIsActive(a))
            Scripting_UpdatePerson(a, delta, time);
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        Scripting_ApplyRenderLevel(a);
    Scripting_DumpActor();
}

void Scripting_UpdateDriving(LevelScript *script, float step, float time)
{
    if (gScriptActors.frozen || !script || script != gScriptActors.script)
        return;
    for (ScriptActor *a = FirstRead(); a; a = a->previous)
        if (Scripting_ActorIsActive(a))
        {
            TakeDuePending(a, time);
            if (IsVehicle(a))
                gScriptVehicleCalls.drive(a, step, time);
        }
}

void Scripting_RegisterDebugVariables()
{
    Scripting_MakeBoxResult();
    if (!bz_Replay_FindSession(kActorSession, ApplyActorEvent))
        bz_Replay_CreateSession(kActorSession, kActorEventSize, nullptr, nullptr, ApplyActorEvent,
                                0, BZ_REPLAY_UNDO_NOTHING, nullptr);
}

void Scripting_RecordActorFlags(ScriptActor *actor)
{
    bzReplaySession *session = bz_Replay_FindSession(kActorSession, ApplyActorEvent);
    if (!session || bz_Replay_IsPlayingBack())
        return;
    uint8_t event[kActorEventSize];
    PackActorEvent({actor, actor->flags}, event);
    bz_Replay_RecordEvent(session, reinterpret_cast<uintptr_t>(actor), event);
}

const bzV3 *Scripting_FindPosition(const char *name)
{
    if (!gScriptActors.script || !name)
        return nullptr;
    for (const ScriptPosition *p = gScriptActors.script->positions; p; p = p->next)
        if (bz_StrCompareNoCase(p->name, name) == 0)
            return &p->position;
    return nullptr;
}

void Scripting_ToggleFreeze()
{
    gScriptActors.frozen = !gScriptActors.frozen;
    Hud_ShowMessage(gScriptActors.frozen ? "Script frozen" : "Script thawed");
}
