// Setting up a vehicle actor when the script starts: its vehicle is loaded (first start) or
// reset (restart) through the vehicle set-up calls, the erratic flag is drawn with the chaos
// percentage in a scored run (never in a practice run), the halted flag is cleared, and the
// vehicle is placed on its start action's path at the action's initial position, heading along
// it. The vehicles fill in the calls; until they do, only the actor's own fields are set.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct ScriptActor;

struct ScriptVehicleSetupCalls
{
    // Loads the actor's vehicle ("VEHICLES\<object name>") into its object; 0 on failure.
    // Null: no vehicles to load.
    int32_t (*load)(ScriptActor *vehicle);
    // Puts the vehicle at the position and heading (degrees); reset 1 on a restart.
    void (*place)(ScriptActor *vehicle, bzV3 position, float heading, int32_t reset);
};
extern ScriptVehicleSetupCalls gScriptVehicleSetupCalls;
extern const ScriptVehicleSetupCalls gScriptVehicleSetupCallsDefault;

// 1 for a scored run, 0 for practice: the erratic draw uses the chaos percentage only in a
// scored run.
int32_t Scripting_IsScoredRun();
void Scripting_SetupVehicleActor(ScriptActor *actor, int32_t reset);
