#include "game/GameModules.h"

#include "game/Hud.h"

void Game_RegisterModuleDebug()
{
    // The vehicles', the level's, the impacts', the scripting's, the characters' and the
    // rag-dolls' registrations join the HUD's here with their modules.
    Hud_Load();
}
void Accessories_RegisterDebug() {}
void Accessories_ApplyDetailLevel(int32_t) {}
