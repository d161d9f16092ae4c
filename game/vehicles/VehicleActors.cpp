#include "game/vehicles/VehicleActors.h"

#include "core/Error.h"
#include "core/Random.h"
#include "game/common/GameState.h"
#include "game/script/ScriptPaths.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"

namespace
{
void PlaceNowhere(ScriptActor *, bzV3, float, int32_t) {}
} // namespace

const ScriptVehicleSetupCalls gScriptVehicleSetupCallsDefault = {nullptr, PlaceNowhere};
ScriptVehicleSetupCalls gScriptVehicleSetupCalls = gScriptVehicleSetupCallsDefault;

int32_t Scripting_IsScoredRun()
{
    return *gGameShell.scoredRun ? 1 : 0;
}

void Scripting_SetupVehicleActor(ScriptActor *actor, int32_t reset)
{
    if (!reset && gScriptVehicleSetupCalls.load && !gScriptVehicleSetupCalls.load(actor))
    {
        bz_SetErrorOrigin("VehicleActors", 0, __LINE__);
        bz_ReportError("Can't load vehicle actor", "Actor = %s; Vehicle = %s",
                       actor->name[0] ? actor->name : "(Unnamed)", actor->objectName);
    }
    actor->stuckTimer = 0.0f;
    const int32_t chance = Scripting_IsScoredRun() ? gGameSettings.runtime.reactionPercent : 0;
    if (bz_RandomDraw() * 100 < chance * 32767)
        actor->flags |= SCRIPT_ACTOR_ERRATIC;
    else
        actor->flags &= ~SCRIPT_ACTOR_ERRATIC;
    actor->flags &= ~SCRIPT_ACTOR_HALTED;
    // The vehicle is placed whether or not its start action's path gives it a place: without
    // one it stands where it was last put (at the origin on a first start), but on a first start
    // it is still hung in the scene and marked placed, so that it is drawn and updated.
    const ScriptAction *start = actor->startAction;
    if (start && start->path)
        Scripting_GetPathPosition(start->path, start->initialPosition, &actor->placement,
                                  &actor->placementHeading);
    gScriptVehicleSetupCalls.place(actor, actor->placement, actor->placementHeading, reset);
    // A bike is given no riding values: they belong to an auxiliary record of the car that our
    // car dynamics do not keep. The bike rides upright on its own narrow body and track, and
    // its driving (steering harder, holding a spinning wheel) is the vehicle driving's.
}
