// The console commands of the renderer, the frame driver and the viewports, registered by the
// renderer's start-up: the frame-rate clamp, the FPS monitor, the video report, each viewport's
// field of view, clip distances, ambient and fog colours, the model debug aids, the render
// debug switches and the multitexture level.
#pragma once

#include <cstdint>

struct bzConsoleRow;

// The render debug switches the commands set (1 on, 0 off) and the single-pass multitexture
// level (0 off, 1 to 3; 3 at start); the back ends read them.
struct bzRenderDebug
{
    int32_t wireframe;
    int32_t drawPoint;
    int32_t noTriStrip;
    int32_t noTriList;
    int32_t noAlpha;
    int32_t multitextureLevel;
};
extern bzRenderDebug bzgRenderDebug;
// The single-pass multitexture level of both back ends (0 off, 1 to 3), every material set up
// again for it.
void bz_Render_SetMultitextureLevel(int32_t level);

// What bz_Video reports: the adapter's description, the driver's name, the display's size
// and the name of its pixel format. Each back end installs its source as it sets up a display
// (the last set up is asked), and a source fills the report only while its back end is the
// renderer in use and its display stands; otherwise the size comes from the frame driver's
// display and the others read "unknown".
struct bzVideoInfo
{
    char adapter[128];
    char driver[64];
    char format[64];
    int32_t width;
    int32_t height;
};
typedef void (*bzVideoInfoSource)(bzVideoInfo *out);
void bz_Render_SetVideoInfoSource(bzVideoInfoSource source);

// Registers the commands below with the console.
void bz_Render_RegisterCommands();
// The same in parts: the replay panel's hooks for the diagnostics commands, the number of
// rows, and the rows (the console's built-in table interleaves them with its own).
void bz_Render_SetupCommandHooks();
int32_t bz_Render_CommandCount();
const bzConsoleRow *bz_Render_CommandRows();

int32_t ConsoleCmd_ClampFPS(int32_t argc, char **argv);
int32_t ConsoleCmd_Video(int32_t argc, char **argv);
int32_t ConsoleCmd_SetFOV(int32_t argc, char **argv);
int32_t ConsoleCmd_SetYON(int32_t argc, char **argv);
int32_t ConsoleCmd_SetHither(int32_t argc, char **argv);
int32_t ConsoleCmd_ShowFPS(int32_t argc, char **argv);
int32_t ConsoleCmd_HideFPS(int32_t argc, char **argv);
int32_t ConsoleCmd_Wireframe(int32_t argc, char **argv);
int32_t ConsoleCmd_DrawPoint(int32_t argc, char **argv);
int32_t ConsoleCmd_NoTriStrip(int32_t argc, char **argv);
int32_t ConsoleCmd_NoTriList(int32_t argc, char **argv);
int32_t ConsoleCmd_ModelDebug(int32_t argc, char **argv);
int32_t ConsoleCmd_NoAlpha(int32_t argc, char **argv);
int32_t ConsoleCmd_SetAmbient(int32_t argc, char **argv);
int32_t ConsoleCmd_FogColour(int32_t argc, char **argv);
int32_t ConsoleCmd_Multitexture(int32_t argc, char **argv);
// Clears the clear flags of every viewport whose second user word is set.
void ConsoleCmd_ClearViewportFlags();
