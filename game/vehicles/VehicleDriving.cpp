#include "game/vehicles/VehicleDriving.h"

#include "console/Console.h"
#include "controls/Controls.h"
#include "core/Debug.h"
#include "game/script/ScriptActors.h"
#include "game/script/ScriptPaths.h"
#include "input/Pad.h"
#include "physics/Physics.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr float kLostBelow = -42.0f; // a vehicle that fell this low just brakes

int32_t NoCar(ScriptActor *, DriveCar *)
{
    return 0;
}
bzDynVehicle *NoDyn(ScriptActor *)
{
    return nullptr;
}
DriveState *NoState(ScriptActor *)
{
    return nullptr;
}
int32_t NoIndex(ScriptActor *)
{
    return 0;
}
float NoMaxSpeed(ScriptActor *)
{
    return 0.0f;
}

ScriptActor *Leader(const ScriptActor *actor)
{
    const ScriptAction *a = actor->currentAction;
    return a && a->kind == SCRIPT_ACTION_CONSTANT_FOLLOW ? a->followed : nullptr;
}

float Distance(bzV3 a, bzV3 b)
{
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The speed asked by the action and its target; 0 and 0 for other actions.
float ActionSpeed(ScriptActor *actor, const DriveCar &car, float *leaderSpeed)
{
    const ScriptAction *a = actor->currentAction;
    *leaderSpeed = -1.0f;
    if (!a)
        return 0.0f;
    if (a->kind == SCRIPT_ACTION_CONSTANT_SPEED)
    {
        actor->speedTarget = a->value;
        return a->value;
    }
    if (a->kind != SCRIPT_ACTION_CONSTANT_FOLLOW || !a->followed || a->followed == actor)
        return 0.0f;
    ScriptActor *leader = a->followed;
    DriveCar other{};
    // Following at a distance of 0 asks for no speed of its own, but the car still has its
    // leader: while the leader moves, it is steered along its path at speed 0 (handbrake on)
    // rather than braked to a halt as a car without a leader is.
    if (a->value == 0.0f)
    {
        if (gScriptDriveCalls.readCar(leader, &other))
            *leaderSpeed = other.speed;
        return 0.0f;
    }
    const ScriptAction *la = leader->currentAction;
    actor->speedTarget =
        la && la->kind == SCRIPT_ACTION_CONSTANT_SPEED ? 2.0f * la->value : leader->speedTarget;
    if (!gScriptDriveCalls.readCar(leader, &other))
        return 0.0f;
    *leaderSpeed = other.speed;
    // The gap is still taken between the steering reference points (each car's rear axle), so
    // cars with different axle offsets keep a gap off by that difference. Taken between the body
    // origins, the escort bike following the escort car strays more than 2 m off its route's
    // line; until that is understood the gap stays where the followers were tuned.
    return Drive_FollowSpeed(Distance(car.position, other.position), a->value, other.speed);
}
// "DriveVehicle [index]": the vehicle pad 0 drives (-1 none).
int32_t DriveVehicleCommand(int32_t argc, char **argv)
{
    if (argc >= 1)
        gScriptDevDrive.vehicle = std::atoi(argv[0]);
    bz_Console_Printf("DriveVehicle = %d\n", static_cast<int>(gScriptDevDrive.vehicle));
    return 0;
}

// Pad 0's left stick on the car: up the accelerator, down the brake, across the steering.
void DriveByPad(ScriptActor *actor, bzDynVehicle *dyn, int32_t index)
{
    const PadState *pad = bz_Controls_PadRecord(0);
    const float throttle = pad ? pad->value[BZ_BUTTON_LEFT_STICK_Y] : 0.0f;
    const float steering = pad ? pad->value[BZ_BUTTON_LEFT_STICK_X] : 0.0f;
    // The pad's button that would set the body's handling value to 0.3 has nothing to set: our
    // car dynamics keep no such value on the body.
    Scripting_SetCarControls(dyn, throttle, steering, 0.0f);
    bz_ShowDebugMessage(1, "Driving %d %s", static_cast<int>(index), actor->objectName);
}
} // namespace

ScriptDevDrive gScriptDevDrive = {-1};

void Scripting_RegisterDevDrive()
{
    gScriptDevDrive.vehicle = -1;
    bz_Console_RegisterCommand("DriveVehicle",
                               "DRIVEVEHICLE [index]\nDrive the vehicle of that number with pad 0"
                               " (-1: none)",
                               BZ_CONSOLE_KIND_DEBUG_RUN, DriveVehicleCommand);
}

const ScriptDriveCalls gScriptDriveCallsDefault = {NoCar, NoDyn, NoState, NoIndex, NoMaxSpeed};
ScriptDriveCalls gScriptDriveCalls = gScriptDriveCallsDefault;

int32_t Scripting_ObstacleAhead(ScriptActor *actor, const DriveCar &car)
{
    if (!gScriptActors.script)
        return 0;
    const ScriptActor *leader = Leader(actor);
    for (ScriptActor *o = gScriptActors.script->firstActor; o; o = o->next)
    {
        if (o == actor || o == leader || o->type != SCRIPT_ACTOR_VEHICLE ||
            !Scripting_ActorIsActive(o))
            continue;
        // Measured between the body origins: the front extent is the model box's, from the
        // origin, so a distance from the rear-axle steering point would overstate the room.
        DriveCar other{};
        if (gScriptDriveCalls.readCar(o, &other) &&
            Drive_IsObstacle(car.origin, car.forward, car.speed, car.frontExtent, other.origin,
                             other.velocity))
            return 1;
    }
    return 0;
}

void Scripting_DriveVehicle(ScriptActor *actor, float step, float time)
{
    DriveCar car{};
    bzDynVehicle *dyn = gScriptDriveCalls.car(actor);
    if (!dyn || !gScriptDriveCalls.readCar(actor, &car))
        return;
    if (gScriptDevDrive.vehicle >= 0)
        if (const int32_t index = gScriptDriveCalls.index(actor); index == gScriptDevDrive.vehicle)
        {
            DriveByPad(actor, dyn, index);
            return;
        }
    if (actor->flags & SCRIPT_ACTOR_HALTED)
    {
        Scripting_BrakeToHalt(dyn, car.forwardSpeed);
        return;
    }
    const ScriptAction *action = actor->currentAction;
    if (actor->flags & SCRIPT_ACTOR_DEAD)
    {
        if (car.position.y < kLostBelow)
            Scripting_BrakeToHalt(dyn, car.forwardSpeed);
        else if (!(actor->flags & SCRIPT_ACTOR_DEATH_THROWS) ||
                 (action && time - actor->deathTime >= action->value))
            Scripting_CoastVehicle(dyn);
        else
        {
            const int32_t index = gScriptDriveCalls.index(actor);
            Scripting_SetCarControls(dyn, 1.0f, 0.0f, 0.0f);
            if (index & 2)
            {
                if (index & 1)
                    dyn->steerRight = 0.5f;
                else
                    dyn->steerLeft = 0.5f;
            }
        }
        return;
    }
    if (action && action->kind == SCRIPT_ACTION_HALT)
    {
        Scripting_BrakeToHalt(dyn, car.forwardSpeed);
        return;
    }
    if (!(actor->flags & SCRIPT_ACTOR_ERRATIC) && Scripting_ObstacleAhead(actor, car))
    {
        actor->stuckTimer += car.speed > DRIVE_FAST ? 2.0f * step : step;
        if (actor->stuckTimer > DRIVE_STUCK_TIME)
        {
            Scripting_TakeAction(actor, Scripting_FindAction("ComeToAHalt"), 0.0f, 0.0f, nullptr, 0,
                                 1, time);
            if (actor != gScriptActors.limousine)
                actor->flags |= SCRIPT_ACTOR_HALTED;
            Scripting_BrakeToHalt(dyn, car.forwardSpeed);
            return;
        }
    }
    else
        actor->stuckTimer = 0.0f;

    float leaderSpeed = -1.0f;
    const float speed = ActionSpeed(actor, car, &leaderSpeed);
    actor->commandedSpeed =
        Drive_LimitSpeed(speed, actor->speedTarget, gScriptDriveCalls.maxSpeed(actor));
    if (actor->commandedSpeed == 0.0f && leaderSpeed < DRIVE_LEADER_MOVING)
    {
        Scripting_BrakeToHalt(dyn, car.forwardSpeed);
        return;
    }
    const ScriptPath *path = action ? action->path : nullptr;
    DriveState *state = gScriptDriveCalls.state(actor);
    if (!path || !state)
    {
        Scripting_BrakeToHalt(dyn, car.forwardSpeed);
        return;
    }
    DriveCursor cursor{actor->pathNode, actor->nextPathNode};
    if (cursor.from >= 0 && cursor.from < path->nodeCount)
        car.slowNode = (path->nodes[cursor.from].flags & SCRIPT_NODE_SLOW) != 0;
    // The accelerator is the steering's own: no developer switch of the game's frame update
    // holds it at 0 (the developer settings keep none).
    DriveControls c =
        Scripting_SteerAlongPath(path, &cursor, state, car, actor->commandedSpeed, step);
    // A bike holds its accelerator while its wheel spins and steers harder. Its riding and
    // death values and the body value it damps each frame belong to an auxiliary record that our
    // car dynamics do not keep: the bike rides upright on its own narrow body and track, and a
    // dead bike's body is woken to fall (the vehicles' bike death).
    if (actor->subType == SCRIPT_SUB_BIKE)
        c = Drive_BikeControls(c, car);
    actor->pathNode = cursor.from;
    actor->nextPathNode = cursor.to;
    Scripting_SetCarControls(dyn, c.accelerator, c.steering, c.handbrake);
}
