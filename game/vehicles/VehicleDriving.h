// The driving of one vehicle actor for one dynamics step: halted vehicles brake, a "<HALT>"
// brakes, another vehicle closing ahead makes it wait and after 0.3 s give up ("ComeToAHalt"),
// the speed comes from its action (a constant speed, or a distance kept behind a leader),
// limited by the target and the vehicle's "[MAX_SPEED]", and the car steers along the path; a
// dead vehicle rolls on through its death throes and then coasts.
//
// What it reads of the vehicle (its car's state and inputs, its steering state, its index and
// its largest speed) comes through the vehicle calls, which the vehicles fill in; a vehicle
// actor without a vehicle is not driven. Nothing here allocates.
#pragma once

#include "game/script/MotorcadeDriving.h"

#include <cstdint>

struct ScriptActor;
struct bzDynVehicle;

struct ScriptDriveCalls
{
    // The state of the actor's car this step; 0 when it has none.
    int32_t (*readCar)(ScriptActor *vehicle, DriveCar *out);
    // The car's inputs, its steering state, its running number and its "[MAX_SPEED]" (0 none).
    bzDynVehicle *(*car)(ScriptActor *vehicle);
    DriveState *(*state)(ScriptActor *vehicle);
    int32_t (*index)(ScriptActor *vehicle);
    float (*maxSpeed)(ScriptActor *vehicle);
};
extern ScriptDriveCalls gScriptDriveCalls;
extern const ScriptDriveCalls gScriptDriveCallsDefault;

// The developer's drive: the running number of the vehicle that pad 0 drives in place of its
// script (-1: none), set by the console command "DriveVehicle [index]".
struct ScriptDevDrive
{
    int32_t vehicle;
};
extern ScriptDevDrive gScriptDevDrive;
// Registers "DriveVehicle" and sets the developer's vehicle to none.
void Scripting_RegisterDevDrive();

// Drives the vehicle actor for a step of step seconds at the event time. The developer's
// vehicle takes pad 0's left stick instead (up the accelerator, down the brake, across the
// steering) and shows "Driving <index> <vehicle>" on debug line 1.
void Scripting_DriveVehicle(ScriptActor *actor, float step, float time);
// 1 when another active vehicle actor (not the one it follows) is an obstacle ahead.
int32_t Scripting_ObstacleAhead(ScriptActor *actor, const DriveCar &car);
