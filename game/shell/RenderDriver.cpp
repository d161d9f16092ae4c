#include "game/shell/RenderDriver.h"

#include "core/Clock.h"
#include "core/Error.h"
#include "device/RenderTable.h"
#include "game/view/Camera.h"
#include "game/frontend/FrontEnd.h"
#include "game/shell/GameFlow.h"
#include "game/view/Hud.h"
#include "game/world/LevelLoad.h"
#include "game/common/Settings.h"
#include "game/forensics/Shots.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "render/FrameDriver.h"
#include "scene/Container.h"
#include "scene/Lump.h"

GameRenderDriver gGameRenderDriver = {bz_GetClockSeconds, 0, 0.0f};

namespace
{
constexpr int32_t kVideoModeErrorLine = 154;
constexpr int32_t kBenchmarkFrames = 100;
constexpr float kBenchmarkDistance = 5.0f;
constexpr const char *kBenchmarkCar = "DATA\\VEHICLES\\LIMO\\CARBODY";

// One frame of the measurement: update, render, end of scene, end of frame.
void BenchmarkFrame()
{
    bz_Engine_FrameUpdate();
    bz_Engine_RenderFrame();
    if (bzgRenderTable.PDEndScene)
        bzgRenderTable.PDEndScene();
    bz_Engine_EndFrame();
}
// The front end (while it is shown), then the HUD in its own space.
void DrawFlatLayers(float delta, float time, GameContext *context)
{
    if (gGameFlow.frontEndActive)
        FrontEnd_Draw(delta, time, context);
    ViewPorts_BeginHudSpace();
    Hud_Draw(delta, time);
    ViewPorts_EndHudSpace();
}
} // namespace

int32_t Render_Init()
{
    const GameRegistryValues &reg = gGameSettings.reg;
    ViewPorts_SetupScreen(&reg);
    const GameScreen &s = gGameViewPorts.screen;
    const uint32_t flags = ViewPorts_VideoFlags(&reg, gGameSettings.fixedFrameRate);
    const int32_t refresh = ViewPorts_RefreshRate(&reg);
    // The sixth word of the display request is the aspect ratio, 0.0 meaning "work it out from
    // the size". The game puts its windowed flag there: always 0 (the game runs full screen), so
    // the display takes the aspect of the mode itself. Full screen is asked for by the flags.
    const int32_t code = bz_Display_ChangeMode(0, s.width, s.height, s.usableWidth, s.usableHeight,
                                               static_cast<float>(s.windowed), flags, refresh);
    if (code != 0)
    {
        bzgErrorFile = "Render";
        bzgErrorLine = kVideoModeErrorLine;
        bz_ReportError("Tolvane",
                       "Tolvane was unable to set the desired video mode.\nPlease make sure that "
                       "you have the latest video drivers installed on your system.\n");
        return code;
    }
    // The display is the mode the back end chose, which need not be the size asked for: a
    // full-screen size that no listed mode has takes the nearest listed one. The screen (usable
    // size, scale factors, aspect words) is laid out over that mode, so that the viewports and
    // the HUD lie on the display rather than past its edges.
    int32_t modeWidth = 0, modeHeight = 0;
    bz_Display_GetSize(&modeWidth, &modeHeight);
    if (modeWidth > 0 && modeHeight > 0 && (modeWidth != s.width || modeHeight != s.height))
    {
        GameRegistryValues chosen = reg;
        chosen.width = modeWidth;
        chosen.height = modeHeight;
        ViewPorts_SetupScreen(&chosen);
    }
    if (bzgRenderTable.PDClearScreen)
        bzgRenderTable.PDClearScreen(1, 3);
    Text_LoadFonts();
    ViewPorts_CreateScene();
    Camera_CreateSession();
    Hud_InitAmbientColour();
    // With the ambient colour goes the level's flag of a container loaded without its octree.
    gLevel.missingOctree = 0;
    return ViewPorts_Init(gGameSettings.nearClip[0], gGameSettings.farClip[0]);
}

void Render_Frame(float delta, float time, GameContext *context)
{
    bz_RenderState_Note(gGameViewPorts.view[GAME_VIEW_GAME]);
    // The camera moves before the front end draws rather than after it: the front end's
    // drawing reads nothing of the camera and the camera nothing of the front end, so the
    // picture is the same, and the HUD's scope set just below follows the camera as it now is.
    Camera_UpdateFrameIfPlaying(delta, time, context);
    // The HUD's scope follows the camera: zoomed in, the view is drawn inside the scope.
    Hud_SetScope(gGameCamera.zoomed, Forensic_RifleFlash(time));
    DrawFlatLayers(delta, time, context);
    bz_Engine_FrameUpdate();
    bz_Engine_RenderFrame();
    // Timers, the frame-rate meter, the present, the input update, a requested memory report.
    bz_Engine_PresentFrame();
    bz_Engine_EndFrame();
}

void Render_StillFrame(float delta, float time)
{
    bz_RenderState_Note(gGameViewPorts.view[GAME_VIEW_GAME]);
    DrawFlatLayers(delta, time, nullptr);
    bz_Engine_ShowStillFrame();
}

int32_t Render_DetailLevel(float framesPerSecond)
{
    if (framesPerSecond > 300.0f)
        return 3;
    if (framesPerSecond > 200.0f)
        return 2;
    if (framesPerSecond > 100.0f)
        return 1;
    return 0;
}

int32_t Render_Benchmark()
{
    GameViewPorts &g = gGameViewPorts;
    // A missing car is not attached; the frames are still timed.
    bzLump *car = bz_Lump_LoadCNT(kBenchmarkCar);
    if (car && g.frontEnd)
        bz_Lump_Attach(g.frontEnd, car);
    const float start = gGameRenderDriver.clockSeconds();
    ViewPorts_UseFrontEndView();
    const bzV3 carPosition = {0.0f, 0.0f, kBenchmarkDistance};
    if (car)
    {
        bzM34 *m = &car->matrix;
        *m = {};
        m->row[0].x = m->row[1].y = m->row[2].z = 1.0f;
        m->row[3] = carPosition;
    }
    // The game camera in its car-orbit mode (scope down, its field of view applied, no target)
    // looking at the car.
    Camera_SetModeWithTarget(CAMERA_MODE_CAR_ORBIT, nullptr, nullptr, nullptr);
    Camera_LookAtPoint(&carPosition, 0.0f);
    for (int32_t i = 0; i < kBenchmarkFrames; ++i)
        BenchmarkFrame();
    const float elapsed = gGameRenderDriver.clockSeconds() - start;
    const float rate = elapsed > 0.0f ? static_cast<float>(kBenchmarkFrames) / elapsed : 1.0e9f;
    gGameRenderDriver.benchmarkFrames = kBenchmarkFrames;
    gGameRenderDriver.benchmarkRate = rate;
    if (car)
    {
        bz_Lump_Detach(car);
        bz_Lump_DestroyTree(car);
    }
    Render_ClearScreen();
    return Render_DetailLevel(rate);
}

void Render_ClearScreen()
{
    if (bzgRenderTable.PDClearScreen)
        bzgRenderTable.PDClearScreen(1, 3);
    bz_Engine_RenderFrame();
    for (int32_t i = 0; i < 2; ++i)
        bz_Engine_PresentFrame();
}
