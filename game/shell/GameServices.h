// The services table as the program runs: the real functions of the engine and of the game's
// modules that fill the table of game/common/GameServices.h.
#pragma once

#include "game/common/GameServices.h"

// The table as the program runs.
extern const GameServices gGameServicesDefault;
