// Start-up and shut-down of the game: the entry that keeps and reads the command line,
// chooses the renderer, starts the engine and the game's modules in their order and runs the
// main loop; and the shut-down that both the exit state and the engine's fatal exit run.
#pragma once

#include <cstdint>

// The command-line text the program was started with (empty before Game_Main).
const char *Game_GetCommandLine();
// The program's entry: never returns; the process ends through the exit state or a fatal
// report.
[[noreturn]] void Game_Main(const char *commandLine);
// The first step of Game_Main: keeps the command-line text and applies it to the settings
// (read from their defaults and the registry first).
void Game_ReadCommandLine(const char *commandLine);
// The build-settings banner on the debugger output, then the renderer choice.
void Game_ShowBannerAndSelectRenderer();
// The engine, the random numbers, the texture folders, the archives and the text table. No
// instance handle is passed: a Linux process has none, and the platform layer makes the window
// without one.
void Game_StartEngine();
// The game's modules after the engine, then the first-run measurement.
void Game_InitGame();
// Releases the game and engine resources before the process ends; a second call does nothing.
void Startup_Shutdown();
// The start-up's random step: seeds the engine's random numbers when nothing has, and keeps a
// block of 0 to 4,095 bytes (a random size) that makes the heap layout differ from run to run.
void Startup_SeedRandom();
// Frees the block kept by the start-up's random step.
void Game_ReleaseHeapShift();
