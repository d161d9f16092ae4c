#include "game/characters/CharacterActors.h"

#include "core/Strings.h"
#include "game/characters/CharAnim.h"
#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterMount.h"
#include "game/common/GameState.h"
#include "game/world/LevelLoad.h"
#include "game/characters/RagDoll.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <cmath>

namespace
{
// The passenger's animation that key-character test 2 looks for.
constexpr const char *kPassengerInjured = "JPellow_2injured";
// Occupants are thrown only while their vehicle is above this height and this z, and it moves
// when it rises or takes an impact above this value.
constexpr float kThrowLowest = -42.0f;
constexpr float kThrowFurthest = -134.0f;
constexpr float kThrowImpact = 4000.0f;

bool Named(const CharAnim *anim, const char *name)
{
    return anim && bz_StrCompareNoCase(anim->name, name) == 0;
}

// The first animation the type lists: the first entry of its sets, state by state.
const CharAnim *FirstAnimation(const CharType *type)
{
    for (int32_t s = 0; s < CHAR_STATE_COUNT; ++s)
        for (const CharAnimSet &set : type->sets[s])
            if (set.count > 0)
                return set.anims[0];
    return nullptr;
}

bool IsKey(const ScriptActor *person, int32_t key)
{
    return bz_StrCompareNoCase(person->name, gScriptKeyActorNames[key]) == 0;
}

// The vehicle lump the person rides in, or null.
bzLump *RideOf(const ScriptActor *person)
{
    const ScriptActor *bound = person ? person->boundActor : nullptr;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE
               ? gScriptVehicleCalls.lump(const_cast<ScriptActor *>(bound))
               : nullptr;
}

// Whether the person rides in the vehicle: bound to it (or it to the person) and not yet out of
// it. A person who has left its car keeps the script's binding (a reset seats it there again),
// so the binding alone would take one already on foot for a rider.
bool RidesIn(const ScriptActor *person, const Character *c, const ScriptActor *vehicle)
{
    return vehicle && (person->boundActor == vehicle || vehicle->boundActor == person) &&
           !(c->flags & CHAR_ON_FOOT);
}

// The character in its place: in its seat while riding, else on its feet at its placement and
// on the ground below (the shooter stays at his window).
void Place(Character *c, ScriptActor *person)
{
    bzLump *ride = RideOf(person);
    c->lump->matrix.row[3] = ride ? person->seatOffset : person->placement;
    // Seated riders ride; only the run for a car binds a character for a vehicle.
    c->flags &= ~(CHAR_ON_FOOT | CHAR_BOUND_FOR_VEHICLE | CHAR_BESIDE_VEHICLE | CHAR_RIDING);
    if (ride)
        c->flags |= CHAR_RIDING;
    else if (!IsKey(person, SCRIPT_KEY_SHOOTER))
    {
        c->flags |= CHAR_ON_FOOT;
        Character_FindGround(c);
    }
    c->special = IsKey(person, SCRIPT_KEY_AGENT) ? 1 : 0;
}

int32_t NoReactions(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->flags & CHAR_LIMP) ? 1 : 0;
}

int32_t Dying(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && c->state == CHAR_DEAD ? 1 : 0;
}

int32_t DeadOrInjured(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->state == CHAR_DEAD || c->state == CHAR_INJURED) ? 1 : 0;
}

int32_t LeftVehicle(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->flags & CHAR_ON_FOOT) ? 1 : 0;
}

// The script's death: the hit value is the head wound, the action's rag-doll flag the drift.
// No death needs forcing (a character running to its target, or mounting): DEAD is the last of
// the states, so asking for it always goes through.
int32_t Dies(ScriptActor *person, float hitValue, int32_t ragdoll, float time)
{
    Character *c = CharacterActors_Of(person);
    if (!c)
        return 0;
    const int32_t before = c->state;
    Character_Die(c, hitValue != 0.0f ? 1 : 0, ragdoll, -1, nullptr, time);
    return c->state != before ? 1 : 0;
}

int32_t Injured(ScriptActor *person, float time)
{
    Character *c = CharacterActors_Of(person);
    return c ? CharacterActors_Injure(c, CHAR_INJURED, time) : 0;
}

int32_t UnderPhysics(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->flags & CHAR_PHYSICS) ? 1 : 0;
}

int32_t DismountAndDraw(ScriptActor *person, int32_t side)
{
    Character *c = CharacterActors_Of(person);
    return c ? Character_DismountAndDraw(c, side) : 0;
}

int32_t DismountAndRun(ScriptActor *person, int32_t side, const bzV3 *target)
{
    Character *c = CharacterActors_Of(person);
    return c ? Character_DismountAndRun(c, side, target) : 0;
}

bzLump *LumpOf(ScriptActor *person)
{
    Character *c = CharacterActors_Of(person);
    return c ? c->lump : nullptr;
}
// The name of the animation the person's character plays, or null.
const char *AnimationName(const ScriptActor *person)
{
    const Character *character = static_cast<const Character *>(person->object);
    return character && character->current ? character->current->name : nullptr;
}
} // namespace

Character *CharacterActors_Of(const ScriptActor *person)
{
    return person && person->type == SCRIPT_ACTOR_PERSON ? static_cast<Character *>(person->object)
                                                         : nullptr;
}

void CharacterActors_Setup(ScriptActor *person, int32_t reset)
{
    // The persons stand on the level's scenery.
    Character_SetGround(gLevel.world);
    if (Character *c = CharacterActors_Of(person))
    {
        if (!reset)
            return;
        bzLump *ride = RideOf(person);
        bzLump *parent = ride ? ride : Character_NonOctreeLump();
        if (parent && c->lump->parent != parent)
            bz_Lump_Attach(parent, c->lump);
        Character_Reset(c, ride ? person->seatHeading : person->placementHeading);
        Place(c, person);
        return;
    }
    bzLump *ride = RideOf(person);
    Character *c = Character_Create(
        person->objectName, ride ? person->seatHeading : person->placementHeading, ride, person);
    person->object = c;
    if (!c)
        return;
    Place(c, person);
    // Its type's rag-doll pieces wait in the character pool from the script's start.
    Character_BindPools(c->type);
}

void CharacterActors_Update(ScriptActor *person, float delta, float)
{
    if (Character *c = CharacterActors_Of(person))
        Character_Update(c, delta);
}

int32_t CharacterActors_React(ScriptActor *person, int32_t actionKind, float)
{
    Character *c = CharacterActors_Of(person);
    if (!c)
        return 0;
    int32_t state = 0;
    switch (actionKind)
    {
    case SCRIPT_ACTION_ALARMED: state = CHAR_ALARMED; break;
    case SCRIPT_ACTION_ALERTED: state = CHAR_ALERTED; break;
    case SCRIPT_ACTION_CONCERNED: state = CHAR_CONCERNED; break;
    case SCRIPT_ACTION_PANICKED: state = CHAR_PANICKED; break;
    case SCRIPT_ACTION_MARLOS_RUN: return Character_GoForTheCar(c);
    default: return 0;
    }
    // The face shows it (the dead skin stays); the body only while neither dead nor hurt.
    Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
    const int32_t before = c->state;
    if (c->state != CHAR_DEAD && c->state != CHAR_INJURED)
        Character_RequestState(c, state, -1, nullptr);
    return c->state != before ? 1 : 0;
}

int32_t CharacterActors_Injure(Character *c, int32_t state, float time)
{
    if (!c)
        return 0;
    const CharAnimSet &transitions = c->type->sets[CHAR_INJURED][1];
    if (c->state == CHAR_INJURED && !c->nextAnim && transitions.count > 0)
    {
        // A further wound: the first transition that may follow what plays, then back to it.
        // When none may follow, only what plays is queued: no change is marked pending.
        for (int32_t i = 0; i < transitions.count; ++i)
        {
            CharAnim *e = transitions.anims[i];
            if (!e->dependency ||
                (c->current && bz_StrCompareNoCase(e->dependency->name, c->current->name) == 0))
            {
                c->flags |= CHAR_CHANGE_PENDING;
                c->nextAnim = e;
                break;
            }
        }
        c->afterNext = c->current;
        return c->nextAnim ? 1 : 0;
    }
    // A type with nothing to play for the wound falls dead at once, and looks it (the alerted
    // skin). It falls as a death with drift does, its body going limp as its DEAD animation
    // starts: left to the animation alone the fall would start over each time it ended, the man
    // never lying still. The script's actor stays injured.
    // Whether there is anything to play is asked of the type itself, not read from the state
    // request's answer: a state only rises, so the request lets INJURED pass without effect (and
    // answers it as had) whenever the man is already in a higher state, getting out of a car,
    // running, mounting or drawing his gun. Left to that answer, a running man hit by a wound
    // would run on at the same pace, a hit that nothing shows; a hit man reacts whatever he is
    // doing. One already falling dead is not killed again (his time of death and drift stay),
    // and a playback takes its states from the recording.
    if (state <= CHAR_STATE_NONE || state >= CHAR_STATE_COUNT)
        return 0;
    const int32_t before = c->state;
    if (c->type->sets[state][0].count > 0)
        Character_RequestState(c, state, -1, nullptr);
    else if (c->state != CHAR_DEAD && !gCharacterHooks.playingBack())
        Character_Die(c, 0, 1, -1, nullptr, time);
    return c->state != before ? 1 : 0;
}

int32_t CharacterActors_KeyTest(int32_t test, float time)
{
    if (test == 1)
    {
        // The target's wife still in her first animation, the target killed by a head wound,
        // the film within 180 frames of frame 312, and she unhurt.
        const ScriptActor *wife = gScriptActors.key[SCRIPT_KEY_TARGETS_WIFE];
        const Character *w = CharacterActors_Of(wife);
        const Character *target = CharacterActors_Of(gScriptActors.key[SCRIPT_KEY_TARGET]);
        return w && target && w->current && w->current == FirstAnimation(w->type) &&
                       (target->flags & CHAR_HEAD_WOUND_DEATH) &&
                       std::fabs(gGameShell.eventTime(time) - 312.0f) <= 180.0f &&
                       !(wife->flags & (SCRIPT_ACTOR_DEAD | SCRIPT_ACTOR_INJURED))
                   ? 1
                   : 0;
    }
    if (test == 2)
    {
        // The passenger plays, or is about to play, his second injured animation.
        const Character *p = CharacterActors_Of(gScriptActors.key[SCRIPT_KEY_PASSENGER]);
        return p && (Named(p->current, kPassengerInjured) || Named(p->nextAnim, kPassengerInjured))
                   ? 1
                   : 0;
    }
    return 1;
}

void CharacterActors_ThrowOccupants(ScriptActor *vehicle, float value, float time)
{
    bzLump *car = gScriptVehicleCalls.lump(vehicle);
    const BZDObject *body = car ? bz_Mech_Body(car) : nullptr;
    if (!body)
        return;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, car, nullptr);
    if (world.row[3].y <= kThrowLowest || world.row[3].z <= kThrowFurthest)
        return;
    const bzV3 v = body->linearVelocity;
    const bool moves = v.y > 1.0f || value > kThrowImpact;
    const ScriptActor *driver = gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER];
    const ScriptActor *agent = gScriptActors.key[SCRIPT_KEY_LIMO_AGENT];
    ScriptActor *special = gScriptActors.key[SCRIPT_KEY_AGENT];
    const int32_t level = gRagdoll.level;
    for (ScriptActor *a = gScriptActors.script ? gScriptActors.script->lastActor : nullptr;
         a && moves; a = a->previous)
    {
        Character *c = CharacterActors_Of(a);
        if (!c || !RidesIn(a, c, vehicle) || (c->flags & CHAR_PHYSICS) ||
            (a->flags & SCRIPT_ACTOR_THROWN))
            continue;
        // A rider moves with its vehicle until a body of its own carries it.
        const BZDObject *own = bz_Mech_Body(c->lump);
        const float along = own ? own->linearVelocity.z : v.z;
        Scripting_KillActor(a, 0.0f, vehicle, time);
        if (a == driver || a == agent || along >= -0.1f)
            continue; // dies in place
        gRagdoll.level = v.y <= 1.0f ? 3 : 2;
        Ragdoll_SwitchToPhysics(c);
        a->flags |= SCRIPT_ACTOR_THROWN;
        Scripting_RecordActorFlags(a);
        BZDObject *thrown = bz_Mech_Body(c->lump);
        if (thrown && a != special && v.y > 1.0f)
        {
            thrown->linearVelocity.x += 3.0f * v.x;
            thrown->linearVelocity.y += 3.0f * v.y;
            thrown->linearVelocity.z += 3.0f * v.z;
        }
    }
    // The end of the car's death throes is a change of its flags by the throwing: recorded as
    // every such change is, so that a replay does not leave the car in its throes.
    if (vehicle->flags & SCRIPT_ACTOR_DEATH_THROWS)
    {
        vehicle->flags &= ~SCRIPT_ACTOR_DEATH_THROWS;
        Scripting_RecordActorFlags(vehicle);
    }
    // The special agent standing on the car, bound to nothing, goes with it.
    Character *s = CharacterActors_Of(special);
    if (s && !special->boundActor && !(s->flags & CHAR_PHYSICS) && s->lump->parent == car)
    {
        special->boundActor = vehicle;
        Scripting_KillActor(special, 0.0f, vehicle, time);
        gRagdoll.level = 2;
        Ragdoll_SwitchToPhysics(s);
        special->boundActor = nullptr;
    }
    // The rag-doll level goes back to what it was (3 unless a developer set another), not to a
    // fixed 3 that would undo the developer's setting.
    gRagdoll.level = level;
}

void Scripting_UpdateLookAts(float delta)
{
    const ScriptActor *driver = gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER];
    ScriptActor *vehicle = driver ? driver->boundActor : nullptr;
    bzLump *body = RideOf(driver);
    if (!body || !body->dynamicsObject)
        return;
    // The velocity in the vehicle's frame: the rows of its world matrix are its axes. The riders'
    // looks turn in their seats, in the vehicle's frame, so they sway with the car's motion as
    // they feel it: taken in the world's frame, the same drive would turn their heads by the
    // way the car faces.
    const bzV3 v = static_cast<const BZDObject *>(body->dynamicsObject)->linearVelocity;
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, body, nullptr);
    const auto along = [&](int32_t axis)
    {
        const bzV3 &a = world.row[axis];
        return v.x * a.x + v.y * a.y + v.z * a.z;
    };
    const bzV3 point = {along(0), along(1), along(2)};
    static const struct
    {
        int32_t key;
        float k;
    } kLooks[] = {
        {SCRIPT_KEY_LIMO_AGENT, 0.5f},   {SCRIPT_KEY_TARGET, 0.6f},
        {SCRIPT_KEY_PASSENGER, 0.7f},    {SCRIPT_KEY_PASSENGERS_WIFE, 0.8f},
        {SCRIPT_KEY_TARGETS_WIFE, 0.9f}, {SCRIPT_KEY_LIMO_DRIVER, 0.4f},
    };
    for (const auto &look : kLooks)
    {
        ScriptActor *person = gScriptActors.key[look.key];
        Character *c = CharacterActors_Of(person);
        if (c && RidesIn(person, c, vehicle))
            Character_UpdateLookAt(c, look.k, delta, &point);
    }
}

void CharacterActors_Install()
{
    gScriptPersonCalls.noReactions = NoReactions;
    gScriptPersonCalls.dying = Dying;
    gScriptPersonCalls.deadOrInjured = DeadOrInjured;
    gScriptPersonCalls.leftVehicle = LeftVehicle;
    gScriptPersonCalls.die = Dies;
    gScriptPersonCalls.injure = Injured;
    gScriptPersonCalls.react = CharacterActors_React;
    gScriptPersonCalls.setup = CharacterActors_Setup;
    gScriptPersonCalls.update = CharacterActors_Update;
    gScriptPersonCalls.lump = LumpOf;
    gScriptPersonCalls.underPhysics = UnderPhysics;
    gScriptPersonCalls.dismountAndDraw = DismountAndDraw;
    gScriptPersonCalls.dismountAndRun = DismountAndRun;
    gScriptPersonCalls.animationName = AnimationName;
    gScriptPersonCalls.keyTest = CharacterActors_KeyTest;
    gScriptVehicleCalls.throwOccupants = CharacterActors_ThrowOccupants;
}
