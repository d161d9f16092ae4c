#include "game/characters/CharacterMount.h"

#include "game/characters/CharDeath.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterReplay.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "dynamics/Dynamics.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "models/Animation.h"
#include "models/SkinInstance.h"
#include "physics/Physics.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"

#include "core/Random.h"

#include <cmath>
#include <initializer_list>

namespace
{
// Beside the car: the distances of the running point from the car's box.
constexpr float kBesideSide = 0.2f;
constexpr float kBesideFastSide = 0.5f;
constexpr float kBesideFront = 0.25f;
constexpr float kFastCar = 4.0f;
constexpr float kBesideBehind = 1.0f;
constexpr float kMountReach = 0.25f;
constexpr float kMountBack = 0.25f;
constexpr float kFarLimousine = 20.0f;
// Getting off a vehicle at rest: the person steps this far to the side of its seat (into the
// person-sized space the dismount found clear) and onto the ground there. Left where it sat, the
// figure would stand inside the car's body and draw or start running through its door; the
// side step puts it where the dismount's box test found room.
constexpr float kStepOut = 1.5f;
// The dismount-and-draw's random target to face, within this much in x and z.
constexpr float kDrawTargetRange = 1000.0f;

// Lumps of characters (their id words) are no part of a car's box.
int32_t NotACharacter(const bzLump *lump)
{
    return (lump->idWord & 0x800000FFu) == 0x80000004u ? 0 : 1;
}

ScriptActor *LimousineActor()
{
    const ScriptActor *driver = gScriptActors.key[SCRIPT_KEY_LIMO_DRIVER];
    if (driver && driver->boundActor && driver->boundActor->type == SCRIPT_ACTOR_VEHICLE)
        return driver->boundActor;
    return Scripting_FindActor(SCRIPT_LIMOUSINE_NAME);
}

// The limousine may still be mounted: not dead, or in its death throes.
bool LimousineMountable(const ScriptActor *limo)
{
    return limo &&
           (!(limo->flags & SCRIPT_ACTOR_DEAD) || (limo->flags & SCRIPT_ACTOR_DEATH_THROWS));
}

float Speed(bzLump *vehicle)
{
    const auto *body = static_cast<const BZDObject *>(vehicle->dynamicsObject);
    if (!body)
        return 0.0f;
    const bzV3 &v = body->linearVelocity;
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

bzM34 WorldOf(bzLump *lump)
{
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, lump, nullptr);
    return world;
}

// The lumps that carry the character's body: its own and its skin's.
template <typename F> void ForBodyLumps(Character *c, F &&f)
{
    f(c->lump);
    if (bzLump *skin = Character_SkinLump(c); skin && skin != c->lump)
        f(skin);
}

// Leaving the side of its car: the body's collision callback (its contact words) is cleared.
void ClearCollisionCallback(Character *c)
{
    ForBodyLumps(c,
                 [](bzLump *l)
                 {
                     if (bz_Mech_Body(l))
                         bz_Mech_SetContactWords(l, 0, 0, 0, nullptr);
                 });
}

// Mounting: the body is unbound from its pool, so that no body is handed to the rider.
void UnbindBody(Character *c)
{
    ForBodyLumps(c,
                 [](bzLump *l)
                 {
                     if (const uint32_t slot = bz_DynObject_GetSlot(l))
                         bz_DynObject_Unbind(l, slot);
                 });
}

// Turns the character toward the point in x and z ((1, 0, 0) when it stands on it).
void TurnToward(Character *c, const bzV3 &feet, const bzV3 &point)
{
    bzV3 d = {{{point.x - feet.x, 0.0f, point.z - feet.z}}};
    const float squared = d.x * d.x + d.z * d.z;
    if (!(squared > 1.4210855e-14f))
        d = {{{1.0f, 0.0f, 0.0f}}};
    Character_Turn(c, &d);
}

// The point where the mounting starts, in the limousine's frame.
bzV3 MountStart(const Character *c, bzLump *limo)
{
    for (int32_t transition : {1, 0})
    {
        const CharAnimSet &set = c->type->sets[CHAR_MOUNT][transition];
        const bzAnimation *a = set.count > 0 ? set.anims[0]->animation : nullptr;
        if (a && a->motionPositions && a->frameCount > 0)
        {
            bzV3 p = a->motionPositions[0];
            p.x -= kMountBack;
            return p;
        }
    }
    // Without a mounting animation: beside the car's side.
    bzBox box;
    if (Character_VehicleBox(limo, &box))
        return {{{box.min.x - kBesideSide, 0.0f, 0.0f}}};
    return {{{0.0f, 0.0f, 0.0f}}};
}
// The character's own vehicle is at rest.
bool OwnVehicleAtRest(const Character *c)
{
    ScriptActor *bound = c->actor ? c->actor->boundActor : nullptr;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE && gScriptVehicleCalls.asleep(bound);
}

// Out of the vehicle: the character leaves it and steps to the side of its seat (left for a
// non-zero side, the seat's -x), onto the ground there; the step is recorded as a turn of the
// skin, so that the replay moves it again.
void StepOut(Character *c, int32_t side)
{
    bzM34 seat;
    bz_Lump_GetRelativeMatrix(&seat, c->lump, nullptr);
    Character_LeaveVehicle(c);
    bzLump *skin = Character_SkinLump(c);
    if (!skin)
        return;
    const bzM34 before = skin->matrix;
    // The step along the seat's x axis, taken into the frame the skin's place is in.
    const float by = side ? -kStepOut : kStepOut;
    bzV3 from = skin->matrix.row[3], to = from;
    if (skin->parent)
    {
        bzM34 parent;
        bz_Lump_GetRelativeMatrix(&parent, skin->parent, nullptr);
        bzV3 world;
        bz_M34_TransformPointInto(&parent, &world, &from);
        world.x += by * seat.row[0].x;
        world.y += by * seat.row[0].y;
        world.z += by * seat.row[0].z;
        bz_M34_InverseTransformPointInto(&parent, &to, &world);
    }
    else
        to = {from.x + by * seat.row[0].x, from.y + by * seat.row[0].y,
              from.z + by * seat.row[0].z};
    const bzV3 d = {to.x - from.x, to.y - from.y, to.z - from.z};
    const auto move = [&d](bzV3 &p)
    {
        p.x += d.x;
        p.y += d.y;
        p.z += d.z;
    };
    move(skin->matrix.row[3]);
    if (auto *instance = static_cast<bzSkinInstance *>(skin->object))
        move(instance->root.row[3]);
    // A rider takes no root motion, so its root matrix is where it was seated: the blend into
    // the dismount would pull the figure back there. It starts from where it stepped to.
    c->rootMatrix = skin->matrix;
    Character_FindGround(c);
    if (!CharacterReplay_PlayingBack())
        CharacterReplay_Turn(c, &before, &skin->matrix);
}

// Still seated in (hung under) its own vehicle.
bool InOwnVehicle(const Character *c)
{
    bzLump *car = Character_OwnVehicle(c);
    return car && c->lump->parent == car;
}
} // namespace

bzLump *Character_OwnVehicle(const Character *c)
{
    const ScriptActor *bound = c && c->actor ? c->actor->boundActor : nullptr;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE
               ? gScriptVehicleCalls.lump(const_cast<ScriptActor *>(bound))
               : nullptr;
}

bzLump *Character_Limousine()
{
    ScriptActor *limo = LimousineActor();
    return limo ? gScriptVehicleCalls.lump(limo) : nullptr;
}

bool Character_VehicleBox(bzLump *vehicle, bzBox *box)
{
    if (!vehicle)
        return false;
    bz_Lump_GetBoundsOrEmpty(box, vehicle, NotACharacter);
    return box->min.x <= box->max.x;
}

int32_t Character_GoForTheCar(Character *c)
{
    if (!c)
        return 0;
    Character_SetSkin(c, CHAR_SKIN_ALERTED, 0);
    if (c->state == CHAR_DEAD || c->state == CHAR_INJURED || (c->flags & CHAR_BOUND_FOR_VEHICLE))
        return 0;
    bzLump *limo = Character_Limousine();
    bzLump *own = Character_OwnVehicle(c);
    bool far = false;
    if (limo && own)
    {
        const bzV3 a = WorldOf(limo).row[3], b = WorldOf(own).row[3];
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        far = dx * dx + dy * dy + dz * dz >= kFarLimousine * kFarLimousine;
    }
    if (!LimousineMountable(LimousineActor()) && !far)
        return 0;
    c->flags |= CHAR_BOUND_FOR_VEHICLE | CHAR_BESIDE_VEHICLE;
    // A rider's run is queued by its dismount; one already on foot has no dismount to queue it,
    // and the run for the car is made only while RUNNING: without asking for it here it would
    // stay bound for the car and never set off for it (states only rise, so one already past
    // RUNNING, drawing its gun, stays as it is).
    if (c->flags & CHAR_ON_FOOT)
        Character_RequestState(c, CHAR_RUNNING, -1, nullptr);
    return 1;
}

int32_t Character_DismountAndRun(Character *c, int32_t side, const bzV3 *target)
{
    // States only rise: one already dismounting or past it asks for no dismount (nor leaves its
    // vehicle again: a moving one is left when the dismount's animation ends), but still takes
    // the run and its target, so that a later order is not lost.
    const bool dismounted = c->state >= CHAR_DISMOUNT_LEFT;
    const int32_t before = c->state;
    // A vehicle at rest is left at once; a moving one when the dismount's animation ends.
    if (!dismounted && !(c->flags & CHAR_ON_FOOT) && InOwnVehicle(c) && OwnVehicleAtRest(c))
        StepOut(c, side);
    if (!dismounted)
        Character_RequestState(c, side ? CHAR_DISMOUNT_LEFT : CHAR_DISMOUNT_RIGHT, -1, nullptr);
    c->queuedState = CHAR_RUNNING;
    if (target)
        c->target = *target;
    return c->state != before ? 1 : 0;
}

int32_t Character_DismountAndDraw(Character *c, int32_t side)
{
    // States only rise: one already dismounting or past it (a runner) asks for no dismount and
    // does not leave its vehicle again, but still queues the draw and takes a target to face.
    const bool dismounted = c->state >= CHAR_DISMOUNT_LEFT;
    const int32_t before = c->state;
    if (!dismounted && !(c->flags & CHAR_ON_FOOT))
    {
        if (InOwnVehicle(c))
            StepOut(c, side);
        else
            Character_LeaveVehicle(c);
    }
    if (!dismounted)
        Character_RequestState(c, side ? CHAR_DISMOUNT_LEFT : CHAR_DISMOUNT_RIGHT, -1, nullptr);
    c->queuedState = CHAR_DRAW_GUN;
    c->target = {{{bz_RandomFloat(-kDrawTargetRange, kDrawTargetRange), 0.0f,
                   bz_RandomFloat(-kDrawTargetRange, kDrawTargetRange)}}};
    return c->state != before ? 1 : 0;
}

void Character_PlaceBesideVehicle(Character *c)
{
    bzLump *car = Character_OwnVehicle(c);
    bzBox box;
    if (!car || c->lump->parent != car || !Character_VehicleBox(car, &box))
        return;
    float x = box.min.x - kBesideSide;
    if (Speed(car) > kFastCar)
        x -= kBesideFastSide;
    c->lump->matrix.row[3] = {{{x, 0.0f, box.max.z + kBesideFront}}};
}

int32_t Character_RunForTheCar(Character *c)
{
    if (CharacterReplay_PlayingBack())
        return 1;
    const bzV3 feet = Character_Position(c);
    if (c->flags & CHAR_BESIDE_VEHICLE)
    {
        bzLump *car = Character_OwnVehicle(c);
        bzBox box;
        if (car && Character_VehicleBox(car, &box))
        {
            const bzM34 world = WorldOf(car);
            bzV3 local;
            bz_M34_InverseTransformPointInto(&world, &local, &feet);
            if (local.z > box.min.z - kBesideBehind && local.z < box.max.z - kBesideFront)
            {
                const bzV3 beside = {{{box.min.x - kBesideSide, 0.0f, box.max.z + kBesideFront}}};
                bz_M34_TransformPointInto(&world, &c->target, &beside);
                TurnToward(c, feet, c->target);
                return 1;
            }
        }
        c->flags &= ~CHAR_BESIDE_VEHICLE;
        ClearCollisionCallback(c);
    }
    bzLump *limo = Character_Limousine();
    if (!limo)
        return 0;
    const bzV3 start = MountStart(c, limo);
    const bzM34 world = WorldOf(limo);
    bz_M34_TransformPointInto(&world, &c->target, &start);
    const float dx = c->target.x - feet.x, dz = c->target.z - feet.z;
    if (dx * dx + dz * dz <= kMountReach * kMountReach && LimousineMountable(LimousineActor()))
        Character_Mount(c, limo);
    else
        TurnToward(c, feet, c->target);
    return 1;
}

void Character_Mount(Character *c, bzLump *vehicle)
{
    if (!c || !vehicle)
        return;
    UnbindBody(c);
    bzM34 place;
    bz_Lump_GetRelativeMatrix(&place, c->lump, vehicle);
    bz_Lump_Attach(vehicle, c->lump);
    c->lump->matrix = place;
    // The place is in the vehicle's frame: a matrix the body left world-relative (its
    // matrix-changed bit) is the parent's again, and the mounting's event clears it as well.
    c->lump->flags &= ~BZ_LUMP_WORLD;
    c->flags |= CHAR_RIDING;
    c->flags &= ~(CHAR_ON_FOOT | CHAR_BESIDE_VEHICLE);
    Character_RequestState(c, CHAR_MOUNT, -1, nullptr);
    if (bzLump *skin = Character_SkinLump(c))
    {
        // The rider holds its place: the blend into the mounting pulls the skin toward the root
        // matrix, which a rider takes no root motion into; left as it was where the run began,
        // it would drag the figure back there.
        c->rootMatrix = skin->matrix;
        if (auto *instance = static_cast<bzSkinInstance *>(skin->object))
            instance->flags &= static_cast<uint8_t>(~BZ_SKIN_PHYSICS);
    }
    // One event records the whole mounting, the lump's place in the vehicle: played forwards it
    // hangs the lump under the limousine there, takes the root matrix from the skin held in that
    // place, clears the matrix-changed bit and sets the riding flags; backwards it stands the
    // character on foot again. The skin's root matrix alone could not put the lump back under the
    // vehicle, and separate events for the bit and the flags, all of one moment, would only ever
    // play together.
    CharacterReplay_Mount(c, &place);
}
