// The start-up entries of the game modules that the frame starts in their order: the text
// table and the physics hooks (their own modules), the debug variables and console commands of
// the vehicles, the level, the HUD, the impacts, the scripting, the characters, the rag-dolls
// and the accessories (and the dynamics synchronisation's network calls), and the accessories'
// detail level. Of the registrations only the HUD's stands; the others and the accessories'
// entries do nothing until their modules come.
#pragma once

#include "game/world/PhysicsHooks.h"
#include "game/common/TextTable.h"

#include <cstdint>

void Game_RegisterModuleDebug();
void Accessories_RegisterDebug();
