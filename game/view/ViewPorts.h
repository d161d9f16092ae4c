// The game's screen and its three viewports. The game lays its flat screens (front end, HUD,
// tape transport, mouse) out on a virtual screen of 1024 x 768 units and scales to the real
// one; this module keeps the screen words (size, borders, usable size, render size, scale and
// aspect words), works out the video-mode request from the settings, opens the game view, the
// front-end view and the result inset, and switches between them.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzViewport;
struct bzLump;
struct GameRegistryValues;

// The virtual screen of every flat layout.
constexpr int32_t GAME_VIRTUAL_WIDTH = 1024;
constexpr int32_t GAME_VIRTUAL_HEIGHT = 768;

// Video-mode request bits handed to the display set-up.
enum : uint32_t
{
    GAME_VIDEO_DEEP = 0x3,           // BITS above 16: 32-bit colour with a stencil
    GAME_VIDEO_FULLSCREEN = 0x4,     // always
    GAME_VIDEO_NO_VSYNC = 0x80,      // NOVSYNC, or a fixed frame rate asked for
    GAME_VIDEO_DEFAULT_RATE = 0x400, // REFRESHRATE 0
    GAME_VIDEO_PRERENDER = 0x8000,   // PRERENDER
};

// The viewports by index.
enum : int32_t
{
    GAME_VIEW_GAME = 0,
    GAME_VIEW_FRONTEND = 1,
    GAME_VIEW_INSET = 2,
    GAME_VIEW_COUNT = 3,
};

struct GameScreen
{
    int32_t width; // the display, pixels
    int32_t height;
    int32_t border[4]; // left, top, right, bottom (all 0)
    int32_t usableWidth;
    int32_t usableHeight;
    // The size the flat layouts are laid out in now: the screen size in the game view, 1024 x
    // 768 under the front end. A record of the mode only: the engine takes the layout size
    // from the 2-D and text scales set with it, and nothing reads these two words.
    int32_t renderWidth;
    int32_t renderHeight;
    float scaleX; // width / 1024 and height / 768
    float scaleY;
    float usableAspect; // usable height / width
    float screenAspect; // height / width
    float unitAspect;   // 1.0
    int32_t windowed;   // 0: full screen; handed to the display set-up as its aspect (0.0, derive)
    const char *fontFolder; // "Fonts"
};

struct GameViewPorts
{
    GameScreen screen;
    bzViewport *view[GAME_VIEW_COUNT];
    int32_t active[GAME_VIEW_COUNT];
    bzLump *camera; // the game camera
    bzLump *root;   // "Root"
    bzLump *world;  // "World" under "Root"
    bzLump *level;  // the second "World", under "World"
    bzLump *vehicles;
    bzLump *frontEnd; // "FrontEnd", not attached
    bzLump *sky;      // a spare lump, freed at shut-down (see ViewPorts_CreateScene)
    // The 2-D and text scales (x, y each) from before the HUD's drawing.
    float scalesBeforeHud[4];
};

extern GameViewPorts gGameViewPorts;

// The screen words from the settings: WIDTH and HEIGHT (0 meaning 1024 x 768), borders 0,
// the usable size, the scale factors and the aspect words, windowed 0, the font folder.
void ViewPorts_SetupScreen(const GameRegistryValues *settings);
// The video-mode request bits and the refresh rate for the settings; fixedFrameRate is the
// "-set_fps" rate (0 for none).
uint32_t ViewPorts_VideoFlags(const GameRegistryValues *settings, int32_t fixedFrameRate);
int32_t ViewPorts_RefreshRate(const GameRegistryValues *settings);
// A rectangle of virtual units in display pixels (truncated); {x, y, width, height}.
void ViewPorts_ScaleRect(const int32_t *units, int32_t *pixels);

// Creates the scene roots and the game camera (field of view 30.0).
void ViewPorts_CreateScene();
// Opens the three viewports; a failure is fatal ("Couldn't open viewport"). 0 or the code.
int32_t ViewPorts_Init(float nearClip, float farClip);
// One viewport with its camera, root, clip distances, ambient and background colour; both
// kinds clear colour and depth (kind 2 stops clearing colour once a sky box covers the view),
// and the kind is kept as the viewport's tag. Null when it cannot be made.
bzViewport *ViewPorts_Open(int32_t index, bzLump *camera, bzLump *root, float nearClip,
                           float farClip, bzColour ambient, bzColour background, int32_t kind3);
// The per-frame callback of each drawn viewport; 1.
int32_t ViewPorts_FrameCallback(bzViewport *viewport, int32_t phase);
// Game view on, the others off, render size the screen size; the text and 2-D scales back to 1
// (display pixels outside the HUD).
void ViewPorts_UseGameView();
// Game view off, front-end view on over the whole screen; text and 2-D scales the screen scale,
// so the front end lays out in the render size, 1024 x 768, on any display.
void ViewPorts_UseFrontEndView();
// For a front-end screen that stands over the scene (the analysis): the game view is drawn
// behind the screen and the front end's own 3-D view (its sky, or the clear of a screen
// without one) is not; the front end keeps its 1024 x 768 layout.
void ViewPorts_ShowGameBehindFrontEnd();
// The HUD's 1024 x 768 units mapped to the display while the HUD draws: the 2-D layer's and
// the text's scales become the screen scale factors. ViewPorts_EndHudSpace puts back the
// scales of before.
void ViewPorts_BeginHudSpace();
void ViewPorts_EndHudSpace();
// The result inset on (1) or off (0).
void ViewPorts_ShowThird(int32_t on);
// The clip distances of a viewport: near, or when near is 0.0 the near clip of the camera's
// zoom (the second one only through the scope at 16 bits or fewer, as the camera takes it).
void ViewPorts_SetClip(bzViewport *viewport, float nearClip);
// The game view's height-to-width correction of flat images drawn in the 1024 x 768 units:
// the factor on an image's height that keeps its proportions on the display, 0.75 / the usable
// aspect (1.0 at 4:3, 0.9375 at 1280 x 1024); 1.0 before the screen is set up.
float ViewPorts_GetImageAspect();
// Closes the viewports and frees the scene roots and the camera (shut-down).
void ViewPorts_Shutdown();
