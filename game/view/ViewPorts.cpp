#include "game/view/ViewPorts.h"

#include "game/view/ViewSeam.h"
#include "core/Error.h"
#include "game/view/Camera.h"
#include "game/common/GameState.h"
#include "game/common/GameContext.h"
#include "game/common/Settings.h"
#include "device/RenderTable.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "render/Viewport.h"
#include "scene/Lump.h"

GameViewPorts gGameViewPorts;

namespace
{
constexpr float kScaleX = 0.0009765625f; // 1 / 1024
constexpr float kScaleY = 0.0013020834f; // 1 / 768
constexpr float kCameraFieldOfView = 30.0f;
constexpr bzColour kAmbient = 0xFFFFFFFF;
constexpr bzColour kBackground = 0xFF000000;
constexpr int32_t kInsetUnits[4] = {90, 90, 833, 560};
constexpr int32_t kViewportErrorLine = 95;

GameScreen &Screen()
{
    return gGameViewPorts.screen;
}

void SetActive(int32_t index, int32_t on)
{
    gGameViewPorts.active[index] = on;
    bzViewport *v = gGameViewPorts.view[index];
    if (!v)
        return;
    if (on)
        bz_Viewport_Enable(v);
    else
        bz_Viewport_Disable(v);
}

// The usable screen, centred between the borders.
void LayOutGameView()
{
    const GameScreen &s = Screen();
    bz_Viewport_SetRect(gGameViewPorts.view[GAME_VIEW_GAME], s.border[0], s.border[1],
                        s.usableWidth, s.usableHeight);
}

void LayOutInset()
{
    int32_t r[4];
    ViewPorts_ScaleRect(kInsetUnits, r);
    bz_Viewport_SetRect(gGameViewPorts.view[GAME_VIEW_INSET], r[0], r[1], r[2], r[3]);
}
} // namespace

void ViewPorts_SetupScreen(const GameRegistryValues *settings)
{
    GameScreen &s = Screen();
    s = {};
    s.width = settings->width > 0 ? settings->width : GAME_VIRTUAL_WIDTH;
    s.height = settings->height > 0 ? settings->height : GAME_VIRTUAL_HEIGHT;
    s.usableWidth = s.width - s.border[0] - s.border[2];
    s.usableHeight = s.height - s.border[1] - s.border[3];
    s.renderWidth = s.width;
    s.renderHeight = s.height;
    s.scaleX = static_cast<float>(s.width) * kScaleX;
    s.scaleY = static_cast<float>(s.height) * kScaleY;
    s.usableAspect = static_cast<float>(s.usableHeight) / static_cast<float>(s.usableWidth);
    s.screenAspect = static_cast<float>(s.height) / static_cast<float>(s.width);
    s.unitAspect = 1.0f;
    s.windowed = 0;
    s.fontFolder = "Fonts";
}

uint32_t ViewPorts_VideoFlags(const GameRegistryValues *settings, int32_t fixedFrameRate)
{
    uint32_t flags = GAME_VIDEO_FULLSCREEN;
    if (settings->bits > 16)
        flags |= GAME_VIDEO_DEEP;
    if (settings->noVsync || fixedFrameRate != 0)
        flags |= GAME_VIDEO_NO_VSYNC;
    if (settings->refreshRate == 0)
        flags |= GAME_VIDEO_DEFAULT_RATE;
    if (settings->prerender)
        flags |= GAME_VIDEO_PRERENDER;
    return flags;
}

int32_t ViewPorts_RefreshRate(const GameRegistryValues *settings)
{
    return settings->refreshRate > 0 ? settings->refreshRate : 0;
}

void ViewPorts_ScaleRect(const int32_t *units, int32_t *pixels)
{
    const GameScreen &s = Screen();
    pixels[0] = static_cast<int32_t>(static_cast<float>(units[0]) * s.scaleX);
    pixels[1] = static_cast<int32_t>(static_cast<float>(units[1]) * s.scaleY);
    pixels[2] = static_cast<int32_t>(static_cast<float>(units[2]) * s.scaleX);
    pixels[3] = static_cast<int32_t>(static_cast<float>(units[3]) * s.scaleY);
}

void ViewPorts_CreateScene()
{
    GameViewPorts &g = gGameViewPorts;
    g.root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Root");
    g.world = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    g.level = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "World");
    g.vehicles = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Vehicles");
    g.frontEnd = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "FrontEnd");
    // A spare lump stands where a sky box could hang. A level's sky box is not put in its
    // place: the level keeps it (gLevel.skyBox) and the game view draws it as its foreground, in
    // the camera's space before the scenery, where the scene tree would place it in the world.
    // The spare stays empty and goes at shut-down.
    g.sky = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Sky");
    if (g.root && g.world)
        bz_Lump_Attach(g.root, g.world);
    if (g.world && g.level)
        bz_Lump_Attach(g.world, g.level);
    if (g.world && g.vehicles)
        bz_Lump_Attach(g.world, g.vehicles);
    gViewSeam.createAnalysisScene();
    const GameCamera *camera = Camera_Create(kCameraFieldOfView);
    g.camera = camera ? camera->lump : nullptr;
}

bzViewport *ViewPorts_Open(int32_t index, bzLump *camera, bzLump *root, float nearClip,
                           float farClip, bzColour ambient, bzColour background, int32_t kind3)
{
    const GameScreen &s = Screen();
    bzViewport *v = bz_Viewport_Create(index, camera, root, 0, 0, s.width, s.height);
    if (!v)
        return nullptr;
    bz_Viewport_SetClipPlanes(v, nearClip, farClip);
    bz_Viewport_SetAmbientColour(v, ambient);
    v->background[0] = static_cast<uint8_t>(background >> 16);
    v->background[1] = static_cast<uint8_t>(background >> 8);
    v->background[2] = static_cast<uint8_t>(background);
    // Kind 3 clears colour and depth; kind 2 clears them too until a sky box covers the view.
    bz_Viewport_SetFlags(v, BZ_VIEWPORT_CLEAR_COLOUR | BZ_VIEWPORT_CLEAR_DEPTH);
    bz_Viewport_SetTag(v, kind3 ? 3u : 2u);
    bz_Viewport_UpdateAspect(v);
    bz_Viewport_SetBeforeRenderCallback(v, ViewPorts_FrameCallback);
    return v;
}

int32_t ViewPorts_Init(float nearClip, float farClip)
{
    GameViewPorts &g = gGameViewPorts;
    bzLump *const roots[GAME_VIEW_COUNT] = {g.world, g.frontEnd, nullptr};
    const int32_t kinds[GAME_VIEW_COUNT] = {0, 1, 1};
    for (int32_t i = 0; i < GAME_VIEW_COUNT; ++i)
    {
        g.view[i] = ViewPorts_Open(i, g.camera, roots[i], nearClip, farClip, kAmbient, kBackground,
                                   kinds[i]);
        if (!g.view[i])
        {
            bzgErrorFile = "ViewPorts";
            bzgErrorLine = kViewportErrorLine;
            bz_ReportError("Couldn't open viewport", "...for some reason");
            return BZ_ERROR_NO_MEMORY;
        }
    }
    LayOutGameView();
    LayOutInset();
    SetActive(GAME_VIEW_GAME, 1);
    SetActive(GAME_VIEW_FRONTEND, 0);
    SetActive(GAME_VIEW_INSET, 0);
    // The camera's record names the view that shows it (the bullet camera sets its near clip).
    if (GameCamera *camera = Camera_Get())
        camera->viewport = g.view[GAME_VIEW_GAME];
    return 0;
}

int32_t ViewPorts_FrameCallback(bzViewport *, int32_t)
{
    gViewSeam.updatePuffs(*gGameShell.time);
    gViewSeam.followDecalOwners();
    if (*gGameShell.state == GAME_STATE_REPLAY)
        gViewSeam.showDecalsUpTo(*gGameShell.time);
    return 1;
}

void ViewPorts_UseGameView()
{
    GameScreen &s = Screen();
    SetActive(GAME_VIEW_GAME, 1);
    SetActive(GAME_VIEW_FRONTEND, 0);
    SetActive(GAME_VIEW_INSET, 0);
    s.renderWidth = s.width;
    s.renderHeight = s.height;
    // The game view's 2-D drawing outside the HUD is in display pixels again (the front end
    // left its scales), so the screen fade covers the whole screen.
    bz_Text_SetScale(1.0f, 1.0f);
    bz_Engine_Set2DScale(1.0f, 1.0f);
}

void ViewPorts_UseFrontEndView()
{
    GameScreen &s = Screen();
    SetActive(GAME_VIEW_GAME, 0);
    SetActive(GAME_VIEW_FRONTEND, 1);
    bz_Text_SetScale(s.scaleX, s.scaleY);
    // The front end lays out its pictures and text alike in the render size's units, which the
    // 2-D layer maps to the whole display (the screen fade divides the display by the text
    // scale, so the two scales stay together).
    if (s.scaleX > 0.0f && s.scaleY > 0.0f)
        bz_Engine_Set2DScale(s.scaleX, s.scaleY);
    s.renderWidth = static_cast<int32_t>(static_cast<float>(s.width) / s.scaleX);
    s.renderHeight = static_cast<int32_t>(static_cast<float>(s.height) / s.scaleY);
    // Its 3-D view covers the whole screen.
    if (bzViewport *v = gGameViewPorts.view[GAME_VIEW_FRONTEND])
        bz_Viewport_SetRect(v, 0, 0, s.width, s.height);
}

void ViewPorts_ShowGameBehindFrontEnd()
{
    SetActive(GAME_VIEW_GAME, 1);
    SetActive(GAME_VIEW_FRONTEND, 0);
}

void ViewPorts_BeginHudSpace()
{
    const GameScreen &s = Screen();
    float *saved = gGameViewPorts.scalesBeforeHud;
    saved[0] = bzg2DScaleX;
    saved[1] = bzg2DScaleY;
    saved[2] = bzTextScaleX;
    saved[3] = bzTextScaleY;
    // Before the screen is set up there is nothing to map to: the scales stay.
    if (!(s.scaleX > 0.0f && s.scaleY > 0.0f))
        return;
    bz_Engine_Set2DScale(s.scaleX, s.scaleY);
    bz_Text_SetScale(s.scaleX, s.scaleY);
}

void ViewPorts_EndHudSpace()
{
    const float *saved = gGameViewPorts.scalesBeforeHud;
    bz_Engine_Set2DScale(saved[0], saved[1]);
    bz_Text_SetScale(saved[2], saved[3]);
}

void ViewPorts_ShowThird(int32_t on)
{
    SetActive(GAME_VIEW_INSET, on ? 1 : 0);
}

void ViewPorts_SetClip(bzViewport *viewport, float nearClip)
{
    if (!viewport)
        return;
    // 0.0 asks for the near clip of the camera's zoom, the pair the camera itself takes.
    const float n = nearClip != 0.0f ? nearClip : gGameSettings.nearClip[Camera_ClipPair()];
    bz_Viewport_SetClipPlanes(viewport, n, viewport->farClip);
}

float ViewPorts_GetImageAspect()
{
    // The flat layers stretch a unit across by width / 1024 and down by height / 768, so an
    // image keeps its proportions on the display when its height in units is multiplied by
    // (width / 1024) / (height / 768), that is 0.75 / (usable height / width): 1.0 on a 4:3
    // display, 0.9375 at 1280 x 1024, 1.333 at 1280 x 720.
    const GameScreen &s = Screen();
    if (!(s.usableAspect > 0.0f))
        return 1.0f;
    return 0.75f / s.usableAspect;
}

void ViewPorts_Shutdown()
{
    GameViewPorts &g = gGameViewPorts;
    for (bzViewport *&v : g.view)
    {
        if (v)
            bz_Viewport_Destroy(v);
        v = nullptr;
    }
    Camera_Destroy();
    gViewSeam.destroyAnalysisScene();
    bzLump *const trees[] = {g.root, g.frontEnd, g.sky, g.camera};
    for (bzLump *lump : trees)
        if (lump)
            bz_Lump_DestroyTree(lump);
    const GameScreen screen = g.screen;
    g = {};
    g.screen = screen;
}
