#include "game/GameModules.h"

// The text table, the physics hooks and the modules' own registrations fill these in.
void Text_LoadTable() {}
void Text_FreeTable() {}
void Game_SetupPhysicsHooks() {}
void Game_RegisterModuleDebug() {}
void Accessories_RegisterDebug() {}
void Accessories_ApplyDetailLevel(int32_t) {}
