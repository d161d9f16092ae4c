// The game's render driver: at start-up the video mode of the settings, the scene roots, the
// game camera and the three viewports (game/view/ViewPorts.h); each frame the drawing in its order
// (the 2-D target, the front end, the camera, the HUD, then the engine frame); the first-run
// measurement of the machine; and the clearing of the screen.
#pragma once

#include "game/view/ViewPorts.h"

#include <cstdint>

struct GameContext;

struct GameRenderDriver
{
    // The clock the measurement reads, seconds; the engine clock unless a test sets one.
    float (*clockSeconds)();
    // Frames drawn by the last measurement, and their rate.
    int32_t benchmarkFrames;
    float benchmarkRate;
};

extern GameRenderDriver gGameRenderDriver;

// 0, or the code of the video mode that failed to open (after its fatal report).
int32_t Render_Init();
// One frame; the context is null while a loading screen draws.
void Render_Frame(float delta, float time, GameContext *context);
// The loading screen as it stands, shown without running a frame (bz_Engine_ShowStillFrame):
// the front end and the HUD drawn at the given time into the frame's 2-D target, with no
// camera update and no engine frame step.
void Render_StillFrame(float delta, float time);
// The detail level 0 to 3 that this machine manages (100 frames of the limousine).
int32_t Render_Benchmark();
// The detail level of a measured frame rate: 3 above 300 frames a second, 2 above 200, 1
// above 100, else 0.
int32_t Render_DetailLevel(float framesPerSecond);
// Clears the screen, renders once and shows two frames.
void Render_ClearScreen();
