#include "game/script/ScriptDismount.h"

#include "collision/FaceList.h"
#include "collision/FormQuery.h"
#include "core/Random.h"
#include "game/world/LevelLoad.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "replay/ReplayPlayback.h"
#include "scene/LumpRay.h"

#include <initializer_list>

namespace
{
constexpr int32_t kLeft = 0, kRight = 1;

ScriptActor *VehicleOf(const ScriptActor *person)
{
    ScriptActor *bound = person->boundActor;
    return bound && bound->type == SCRIPT_ACTOR_VEHICLE ? bound : nullptr;
}

bool IsDismounting(const ScriptActor *a)
{
    return a->currentAction && a->currentAction->kind == SCRIPT_ACTION_DISMOUNT_AND_RUN;
}

// The seat moved along its own x axis.
bzM34 Shifted(const bzM34 &seat, float by)
{
    bzM34 m = seat;
    m.row[3].x += by * seat.row[0].x;
    m.row[3].y += by * seat.row[0].y;
    m.row[3].z += by * seat.row[0].z;
    return m;
}

// The step of the person's frame that gets it off: due when no replay plays back, the person
// still sits on its vehicle dismounting and takes reactions, the vehicle has halted and its
// body has come to rest, and the dismount time has passed.
bool DismountDue(ScriptActor *person, ScriptActor *vehicle, float time)
{
    return vehicle && !bz_Replay_IsPlayingBack() && IsDismounting(person) &&
           !gScriptPersonCalls.noReactions(person) && !gScriptPersonCalls.leftVehicle(person) &&
           vehicle->currentAction && vehicle->currentAction->kind == SCRIPT_ACTION_HALT &&
           time >= person->dismountTime && !gScriptPersonCalls.underPhysics(person) &&
           gScriptVehicleCalls.asleep(vehicle);
}
} // namespace

const char *const gScriptEscapeNames[SCRIPT_ESCAPE_COUNT] = {
    "KELB_DOORWAY", "KELB_DOORWAY2", "CAR_PARK",      "REAR_OF_KELB",
    "PERGOLA_NEAR", "PERGOLA_FAR",   "PERGOLA_NEAR2", "PERGOLA_FAR2",
};
const bzBox SCRIPT_PERSON_BOX = {{{-0.75f, 0.2f, -1.25f}}, {{0.75f, 2.0f, 0.25f}}};
ScriptDismount gScriptDismount;

void Scripting_MakeBoxResult()
{
    if (!gScriptDismount.boxResult)
        gScriptDismount.boxResult = bz_DynFaceList_Create(SCRIPT_BOX_RESULT_SIZE);
}

void Scripting_ClearEscapeMarks()
{
    for (int32_t &used : gScriptDismount.used)
        used = 0;
}

int32_t Scripting_BoxIsClear(const bzM34 *matrix)
{
    bzLump *world = gLevel.world;
    if (!world || !matrix)
        return 1;
    Scripting_MakeBoxResult();
    bzDynFaceList *list = gScriptDismount.boxResult;
    if (!list)
        return 0; // nothing to look with: no side counts as free
    list->count = 0;
    const bzErrorCode status =
        bz_DynForm_IntersectLumpTree(&SCRIPT_PERSON_BOX, matrix, nullptr, world, list, 0, 0, 0, 0);
    // A full buffer found faces too.
    return list->count == 0 && status == 0 ? 1 : 0;
}

int32_t Scripting_LineIsClear(const bzV3 *from, const bzV3 *to)
{
    bzLump *world = gLevel.world;
    if (!world || !from || !to)
        return 1;
    // Query code 13: every lump of the world, its faces two-sided.
    bzRayOptions query = {};
    query.flags = BZ_RAY_LUMP_FILTER | BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    const bzRay segment = {*from, {to->x - from->x, to->y - from->y, to->z - from->z}, 0};
    float t = 0.0f;
    return bz_Lump_RayIntersectFirst(&t, nullptr, &segment, world, &query) ? 0 : 1;
}

int32_t Scripting_Dismount(ScriptActor *person, float)
{
    const bzM34 *matrix = person ? Scripting_GetActorMatrix(person) : nullptr;
    if (!matrix)
        return 0;
    const bzM34 seat = *matrix;
    // The person-sized box beside the seat on either side (left is the seat's -x). A person in a
    // car is tested as one on a bike: a side blocked by a wall or another car is not taken, and
    // the choice of an escape position below reads which sides are free.
    int32_t *free = gScriptDismount.sideFree;
    for (int32_t side : {kLeft, kRight})
    {
        const bzM34 beside =
            Shifted(seat, side == kLeft ? -SCRIPT_DISMOUNT_SHIFT : SCRIPT_DISMOUNT_SHIFT);
        free[side] = Scripting_BoxIsClear(&beside);
    }
    if (!free[kLeft] && !free[kRight])
        return 0;
    const bzV3 eye = {seat.row[3].x, seat.row[3].y + SCRIPT_ESCAPE_LINE_HEIGHT, seat.row[3].z};
    // Without a position tested on a free side, the person gets out on a free side, the left
    // first.
    int32_t lastSide = free[kLeft] ? kLeft : kRight;
    const int32_t start = bz_RandomInt(0, SCRIPT_ESCAPE_COUNT - 1);
    for (int32_t k = 0; k < SCRIPT_ESCAPE_COUNT; ++k)
    {
        const int32_t i = (start + k) % SCRIPT_ESCAPE_COUNT;
        if (gScriptDismount.used[i])
            continue;
        const bzV3 *at = Scripting_FindPosition(gScriptEscapeNames[i]);
        if (!at)
            continue;
        const float across = (at->x - seat.row[3].x) * seat.row[0].x +
                             (at->y - seat.row[3].y) * seat.row[0].y +
                             (at->z - seat.row[3].z) * seat.row[0].z;
        const int32_t side = across < 0.0f ? kLeft : kRight;
        if (!free[side])
            continue;
        lastSide = side;
        const bzV3 goal = {at->x, at->y + SCRIPT_ESCAPE_LINE_HEIGHT, at->z};
        if (!Scripting_LineIsClear(&eye, &goal))
            continue;
        if (k == 0)
        {
            gScriptPersonCalls.dismountAndDraw(person, side == kLeft ? 1 : 0);
            return 1;
        }
        gScriptDismount.used[i] = 1;
        gScriptPersonCalls.dismountAndRun(person, side == kLeft ? 1 : 0, at);
        return 1;
    }
    gScriptPersonCalls.dismountAndDraw(person, lastSide == kLeft ? 1 : 0);
    return 1;
}

void Scripting_UpdatePerson(ScriptActor *person, float delta, float time)
{
    ScriptActor *vehicle = VehicleOf(person);
    if (DismountDue(person, vehicle, time) && !Scripting_Dismount(person, time))
    {
        Scripting_TakeAction(person, Scripting_FindAction("PersonAlerted"), 0.0f, 0.0f, nullptr, 0,
                             1, time);
        Scripting_PostActorEvent(vehicle, SCRIPT_TRIGGER_DRIVER_DEATH_THROWS, 0.0f, time, person);
        if (ScriptAction *pending = vehicle->pendingAction)
            Scripting_TakeAction(vehicle, pending, 0.0f, 0.0f, nullptr, 0, 0, time);
    }
    gScriptPersonCalls.update(person, delta, time);
}
