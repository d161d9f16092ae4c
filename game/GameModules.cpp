/*
 * Registers the game modules' console commands and debug variables and installs their actors in
 * one pass at start-up, while Accessories_RegisterDebug only forwards to the accessories' own
 * registration.
 */
#include "game/GameModules.h"

#include "console/Console.h"
#include "game/Accessories.h"
#include "game/GameVehicle.h"
#include "game/CasualtyActors.h"
#include "game/CameraActors.h"
#include "game/Character.h"
#include "game/CharacterActors.h"
#include "game/Hud.h"
#include "game/RagDoll.h"
#include "game/LevelLoad.h"
#include "game/NetworkSync.h"
#include "game/ScriptActors.h"
#include "game/ViewPorts.h"

void Game_RegisterModuleDebug()
{
    // The vehicles', the impacts', the scripting's, the characters' and the
    // rag-dolls' registrations join the HUD's here with their modules.
    bz_Console_RegisterCommand("LevelWireFrame", "Make the level go wire frame", 2,
                               Level_ToggleWireFrame);
    Vehicle_RegisterDebugVariables();
    Hud_Load();
    Scripting_RegisterDebugVariables();
    // The world viewport is read from gGameViewPorts at the moment this runs and passed on, so the
    // character registration gets whatever that viewport is then.
    Character_RegisterDebugVariables(gGameViewPorts.world);
    CharacterActors_Install();
    CameraActors_Install();
    Ragdoll_RegisterDebugVariables();
    Casualties_InstallKeyActors();
    NetworkSync_Install();
}
void Accessories_RegisterDebug()
{
    Accessories_RegisterDebugVariables();
}
