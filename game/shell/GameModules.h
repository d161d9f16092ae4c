// The start-up entries of the game modules that the frame starts in their order: the text
// table and the physics hooks (their own modules), the debug variables and console commands of
// the vehicles, the level, the HUD, the impacts, the scripting, the characters, the rag-dolls
// and the accessories (and the dynamics synchronisation's network calls), and the accessories'
// detail level. The accessories' entry makes their replay session, installs their wheel hook and
// registers their named call back ("CraneWeakness").
#pragma once

#include "game/world/PhysicsHooks.h"
#include "game/common/TextTable.h"

#include <cstdint>

// The vehicles', the level's command and the HUD's, which come before the impacts.
void Game_RegisterModuleDebug();
// The scripting's, the characters' and the rag-dolls' (with the entries that join them), which
// come after the impacts.
void Game_RegisterActorDebug();
void Accessories_RegisterDebug();
