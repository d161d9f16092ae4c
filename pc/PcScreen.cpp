/*
 * Answers window and desktop geometry from SDL for the engine window, returning 0 on success and 1
 * on failure, and routes sleeps to a settable hook.
 */
#include "pc/PcScreen.h"

#include "pc/PcWindow.h"

#include <SDL.h>

namespace
{
PDSleepFunction gSleep = nullptr;

SDL_Window *EngineWindow()
{
    return static_cast<SDL_Window *>(bzgWindow);
}
} // namespace

int32_t PDGetClientRect(PDScreenRect *out)
{
    if (!out || !EngineWindow())
        return 1;
    int width = 0, height = 0;
    SDL_GetWindowSize(EngineWindow(), &width, &height);
    *out = {0, 0, width, height};
    return 0;
}

int32_t PDClientToScreen(int32_t *x, int32_t *y)
{
    if (!x || !y || !EngineWindow())
        return 1;
    int left = 0, top = 0;
    // Adds the window's top-left corner, so client (10,20) in a window at (100,50) becomes
    // (110,70).
    SDL_GetWindowPosition(EngineWindow(), &left, &top);
    *x += left;
    *y += top;
    return 0;
}

int32_t PDGetDesktopWorkArea(PDScreenRect *out)
{
    SDL_Rect area;
    // Reads display 0 only.
    if (!out || !PDStartWindowSystem() || SDL_GetDisplayUsableBounds(0, &area) != 0)
        return 1;
    *out = {area.x, area.y, area.x + area.w, area.y + area.h};
    return 0;
}

void PDSleep(uint32_t milliseconds)
{
    if (gSleep)
        gSleep(milliseconds);
    else
        SDL_Delay(milliseconds);
}

void PDSetSleepFunction(PDSleepFunction function)
{
    gSleep = function;
}
