#include "game/forensics/Forensic.h"

// The forensic modules and the HUD fill these in.
int32_t Hud_TookMouse()
{
    return 0;
}
void Hud_ClearCounters() {}
