#include "game/characters/CharacterActors.h"

#include "game/characters/Character.h"
#include "game/characters/CharacterMount.h"
#include "game/world/LevelLoad.h"
#include "game/characters/RagDoll.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "physics/Physics.h"
#include "scene/Lump.h"

#include <strings.h>

namespace
{
bool IsKey(const ScriptActor *person, int32_t key)
{
    return strcasecmp(person->name, gScriptKeyActorNames[key]) == 0;
}

// The vehicle lump the person rides in, or null.
bzLump *RideOf(const ScriptActor *person)
{
    const ScriptActor *bound = person ? person->boundActor : nullptr;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE
               ? gScriptVehicleCalls.lump(const_cast<ScriptActor *>(bound))
               : nullptr;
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

int32_t LeftVehicle(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->flags & CHAR_ON_FOOT) ? 1 : 0;
}

void Dies(ScriptActor *person, float, int32_t, float)
{
    if (Character *c = CharacterActors_Of(person))
        Character_RequestState(c, CHAR_DEAD, -1, nullptr);
}

void Injured(ScriptActor *person, float)
{
    if (Character *c = CharacterActors_Of(person))
        Character_RequestState(c, CHAR_INJURED, -1, nullptr);
}

int32_t UnderPhysics(ScriptActor *person)
{
    const Character *c = CharacterActors_Of(person);
    return c && (c->flags & CHAR_PHYSICS) ? 1 : 0;
}

void DismountAndDraw(ScriptActor *person, int32_t side)
{
    if (Character *c = CharacterActors_Of(person))
        Character_DismountAndDraw(c, side);
}

void DismountAndRun(ScriptActor *person, int32_t side, const bzV3 *target)
{
    if (Character *c = CharacterActors_Of(person))
        Character_DismountAndRun(c, side, target);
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

void CharacterActors_React(ScriptActor *person, int32_t actionKind, float)
{
    Character *c = CharacterActors_Of(person);
    if (!c)
        return;
    int32_t state = 0;
    switch (actionKind)
    {
    case SCRIPT_ACTION_ALARMED: state = CHAR_ALARMED; break;
    case SCRIPT_ACTION_ALERTED: state = CHAR_ALERTED; break;
    case SCRIPT_ACTION_CONCERNED: state = CHAR_CONCERNED; break;
    case SCRIPT_ACTION_PANICKED: state = CHAR_PANICKED; break;
    case SCRIPT_ACTION_MARLOS_RUN: Character_GoForTheCar(c); return;
    default: return;
    }
    Character_RequestState(c, state, -1, nullptr);
}

void CharacterActors_UpdateLookAts(float delta)
{
    const ScriptActor *driver = gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER];
    ScriptActor *vehicle = driver ? driver->boundActor : nullptr;
    bzLump *body = RideOf(driver);
    if (!body || !body->dynamicsObject)
        return;
    // The velocity in the vehicle's frame: the rows of its world matrix are its axes.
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
        if (c && person->boundActor == vehicle)
            Character_UpdateLookAt(c, look.k, delta, &point);
    }
}

void CharacterActors_Install()
{
    gScriptPersonCalls.noReactions = NoReactions;
    gScriptPersonCalls.dying = Dying;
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
}
