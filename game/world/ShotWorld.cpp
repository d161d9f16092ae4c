#include "game/world/ShotWorld.h"

// The table as the program runs is filled in by the program (shell/Wiring.cpp).
ShotWorld gShotWorld = gShotWorldDefault;
