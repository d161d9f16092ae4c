// The engine's input devices opened on a 1024 x 768 display as the game opens them (before
// "Controls" is loaded), and closed again with the controls and the console's commands.
#pragma once

#include "controls/Controls.h"
#include "input/Keyboard.h"
#include "input/Pad.h"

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
