// The game's render driver as the frame sees it: the video mode and viewports at start-up, the
// frame's drawing, the first-run measurement and the switches between the front-end and the
// game views. The video mode, the scene roots, the three game viewports and the measurement
// come with the render driver; until then Render_Init opens nothing and Render_Frame only
// closes the engine frame (its timers, the action replay's frame and the input update).
#pragma once

#include <cstdint>

struct GameContext;

// 0, or the code of the video mode that failed to open.
int32_t Render_Init();
void Render_Frame(float delta, float time, GameContext *context);
// The detail level 0 to 3 that this machine manages.
int32_t Render_Benchmark();
void ViewPorts_UseFrontEndView();
void ViewPorts_UseGameView();
void ViewPorts_ShowThird(int32_t on);
