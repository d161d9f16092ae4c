// Where the engine window sits on the screen and what the desktop leaves free: the window's
// client rectangle and its screen origin, the desktop's work area; and a sleep that a test can
// replace.
#pragma once

#include <cstdint>

struct PDScreenRect
{
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

// The engine window's client rectangle (left and top 0): 0, or 1 when there is no window.
int32_t PDGetClientRect(PDScreenRect *out);
// The screen position of a point of the client area: 0, or 1 when there is no window.
int32_t PDClientToScreen(int32_t *x, int32_t *y);
// The desktop less its panels and task bars: 0, or 1 when it cannot be read.
int32_t PDGetDesktopWorkArea(PDScreenRect *out);

typedef void (*PDSleepFunction)(uint32_t milliseconds);
// Waits milliseconds (through the function set, when one is).
void PDSleep(uint32_t milliseconds);
// Replaces the wait (null: the real one).
void PDSetSleepFunction(PDSleepFunction function);
