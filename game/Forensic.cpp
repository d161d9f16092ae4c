#include "game/Forensic.h"

// The forensic modules and the HUD fill these in.
void Forensic_ReplayShots(float, float, GameContext *) {}
void Forensic_DrawShotCounter(GameContext *) {}
void Forensic_ResetCharacters(GameContext *) {}
int32_t Hud_TookMouse()
{
    return 0;
}
void Hud_ClearCounters() {}
