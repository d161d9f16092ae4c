#include "game/shell/GameModules.h"

#include "console/Console.h"
#include "game/world/Accessories.h"
#include "game/frontend/FrontEnd.h"
#include "game/vehicles/GameVehicle.h"
#include "game/forensics/CasualtyActors.h"
#include "game/characters/CameraActors.h"
#include "game/replay/ReplayViews.h"
#include "game/view/Camera.h"
#include "game/characters/Character.h"
#include "game/characters/CharacterActors.h"
#include "game/view/Hud.h"
#include "game/characters/RagDoll.h"
#include "game/world/LevelLoad.h"
#include "game/shell/NetworkSync.h"
#include "game/script/ScriptActors.h"
#include "game/view/ViewPorts.h"

void Game_RegisterModuleDebug()
{
    // The impacts come next (the game's start makes them), then the scripting, the characters
    // and the rag-dolls (Game_RegisterActorDebug): their replay sessions are made in that order.
    Vehicle_RegisterDebugVariables();
    bz_Console_RegisterCommand("LevelWireFrame", "Make the level go wire frame", 2,
                               Level_ToggleWireFrame);
    bz_Console_RegisterCommand("FrontEndButtonBoxes",
                               "FrontEndButtonBoxes <0-1>\nOutlines each menu button's hit box", 2,
                               FrontEnd_ButtonBoxesCommand);
    Hud_Load();
}

void Game_RegisterActorDebug()
{
    Scripting_RegisterDebugVariables();
    Character_RegisterDebugVariables(gGameViewPorts.world);
    CharacterActors_Install();
    CameraActors_Install();
    // The replay's change of the tracking camera's targets, which the camera's blend asks for.
    gGameCamera.targetChanged = Replay_TakeTargetChanged;
    // The replay's free view, in which the player turns, lifts and pans the tracking camera.
    gGameCamera.userCamera = Replay_IsUserCameraOn;
    Ragdoll_RegisterDebugVariables();
    Casualties_InstallKeyActors();
    NetworkSync_Install();
}
void Accessories_RegisterDebug()
{
    Accessories_RegisterDebugVariables();
}
