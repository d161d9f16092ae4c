// The engine's input devices opened on a 1024 x 768 display as the game opens them (before
// "Controls" is loaded), read frame by frame on the virtual clock, and closed again with the
// controls and the console's commands; the game's input put back after a test that polled it.
#pragma once

#include "controls/Controls.h"
#include "core/Clock.h"
#include "game/common/Settings.h"
#include "game/shell/GameInput.h"
#include "input/Keyboard.h"
#include "input/Pad.h"

#include "ClockVirtualCounter.h"
#include "TestSupport.h"

inline void OpenGameInputDevice()
{
    PDInitKeyCharMap();
    bz_Input_SetDisplay(1024, 768, 0);
    bzgKeyQueue = {};
    bzgKeyReleaseLatch = 0;
    bz_Input_Init();
}

inline void CloseGameInputDevice()
{
    bz_Controls_Free();
    ResetConsole();
    bz_Input_ShutdownAll();
    bz_Input_SetDisplay(0, 0, 0);
}

// One frame of the devices as the main loop begins it: 20 ms pass on the virtual clock, the
// frame time is smoothed and the devices are read.
inline void ReadGameInputFrame(VirtualCounter &counter)
{
    counter.AdvanceMs(20);
    bz_Timer_SmoothFrame();
    bz_Input_Update();
}

// The game's input put back as the test found it, with the game's own hooks (what the mouse
// polled would otherwise move the next test's camera), the devices closed and the settings the
// test read or changed reset.
inline void CloseGameInput(const GameInput &saved)
{
    gGameInput = saved;
    gGameInput.hooks = gGameInputHooksDefault;
    CloseGameInputDevice();
    Game_ResetSettings();
}
