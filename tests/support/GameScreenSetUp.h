// The game's screen and viewports set up from the registry's default values, as start-up sets
// them, for the tests that need the screen's size (the fonts' folder follows it) without the
// view's own modules.
#pragma once

#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"

inline void SetUpGameScreen()
{
    GameRegistryValues reg = {};
    ViewPorts_SetupScreen(&reg);
}
