#include "game/characters/CameraActors.h"

#include "game/view/Camera.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/world/LevelLoad.h"
#include "scene/Lump.h"

namespace
{
// The module's state: the shared result of a person's frame.
struct CameraActorsState
{
    bzM34 figure;
};
CameraActorsState gCameraActors;

// A person's frame is its figure's, which its animations carry along; a vehicle's its body's.
// The actor orbit goes about the selected actor through this too, not through
// Scripting_GetDebugActorMatrix: that gives a person's character lump, which stays where the
// person was placed while its animations walk the figure (the skin lump under it) away, so an
// orbit about it would circle the empty spot a walker left.
const bzM34 *ActorMatrix(void *actor)
{
    auto *a = static_cast<ScriptActor *>(actor);
    if (bzLump *figure = Character_SkinLump(CharacterActors_Of(a)))
    {
        bz_Lump_GetRelativeMatrix(&gCameraActors.figure, figure, nullptr);
        return &gCameraActors.figure;
    }
    return Scripting_GetActorMatrix(a);
}

float ActorTop(void *actor)
{
    const bzBox *box =
        Scripting_GetLumpBounds(Scripting_GetActorLump(static_cast<ScriptActor *>(actor)));
    return box && box->min.y <= box->max.y ? box->max.y : 0.0f;
}
// The level's ground below a point, for the tracking camera that the user moves.
int32_t GroundBelow(const bzV3 *point, bzV3 *ground)
{
    return Level_FindGround(point, ground, nullptr);
}
} // namespace

void CameraActors_Install()
{
    gGameCamera.actorMatrix = ActorMatrix;
    gGameCamera.actorTop = ActorTop;
    gGameCamera.findGround = GroundBelow;
}

void CameraActors_AtScriptStart()
{
    GameCameraState &s = gGameCamera;
    s.limousine = Scripting_GetActorLump(gScriptActors.limousine);
    s.orbitActor = Scripting_DebugActor();
    const LevelScript *script = gScriptActors.script;
    s.boundsSet = 0;
    // A script without a camera box leaves the camera unbounded.
    if (script && script->cameraMin.x < script->cameraMax.x &&
        script->cameraMin.y < script->cameraMax.y && script->cameraMin.z < script->cameraMax.z)
    {
        s.bounds = {script->cameraMin, script->cameraMax};
        s.boundsSet = 1;
    }
}

void CameraActors_CycleOrbitActor(int32_t direction)
{
    Scripting_CycleDebugActor(direction);
    gGameCamera.orbitActor = Scripting_DebugActor();
}
