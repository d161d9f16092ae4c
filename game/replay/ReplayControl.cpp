#include "game/replay/ReplayControl.h"

#include "controls/Controls.h"
#include "core/Clock.h"
#include "core/Strings.h"
#include "device/ImageRecord.h"
#include "device/RenderTable.h"
#include "game/replay/BulletCamera.h"
#include "game/view/Camera.h"
#include "game/common/DataPaths.h"
#include "game/common/GameState.h"
#include "game/common/GameServices.h"
#include "game/common/GameControls.h"
#include "game/common/GameContext.h"
#include "game/view/Hud.h"
#include "game/world/LevelLoad.h"
#include "game/view/GameSound.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/common/ShotRecord.h"
#include "game/forensics/Shots.h"
#include "game/common/TextFit.h"
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "models/ImgMap.h"
#include "render/Font.h"
#include "render/FrameDriver.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace
{
constexpr float kDefaultFieldOfView = 90.0f;
constexpr float kMinFieldOfView = 3.0f;
constexpr float kMaxFieldOfView = 88.0f;
constexpr float kZoomRate = 20.0f;  // degrees a second while held
constexpr float kWheelStep = 0.01f; // a wheel step zooms for this long
constexpr int32_t kWheelStepsPerUnit = 10;
constexpr float kPanAmount = 1000.0f;
constexpr float kMomentaryLight = 0.1f;
constexpr int32_t kToStart = -100000000;
constexpr int32_t kToEnd = 100000000;
constexpr float kMarkLead = 3.0f;
constexpr float kMarkSettle = 2.0f;
constexpr float kMarkEventClock = 133.0f;
constexpr float kNoMark = 182.0f;
constexpr float kExitFade = 0.5f;
constexpr float kEnterFade = 1.0f;
constexpr float kPanelTop = 653.0f;
constexpr float kPanelSpeed = 5.0f;
constexpr float kLongestPanelStep = 0.1f; // s: a long stall does not throw the panel open
constexpr float kPanelLinger = 0.75f;
constexpr float kButtonY = 728.0f;
constexpr int32_t kButtonSize = 32;
constexpr float kSliderX = 82.0f;
constexpr float kSliderLength = 277.0f;
constexpr float kSliderY = 689.0f;
constexpr float kSliderReach = 10.0f;
constexpr int32_t kShooterTarget = 4;
constexpr int32_t kPopupAcross = 240;
constexpr int32_t kPopupDown = 220;
constexpr int32_t kPopupLeft = 627;
constexpr int32_t kPopupTop = 436;

// HUD texts of the captions.
constexpr int32_t kTextWatching = 12;
constexpr int32_t kTextFrom = 13;
constexpr int32_t kTextCustom = 14;
constexpr int32_t kTextBulletCam = 84;

const ReplayTarget kTargets[REPLAY_TARGET_COUNT] = {
    {{0.0f, 1.2f, 0.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 0.0f, 5.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 0.0f, 0.0f}, "DEFAULT_AR_ROOF_POSITION", nullptr, "POS_ROOF_CAM", {}},
    {{0.0f, 0.0f, 0.0f}, "Follow-up Car", nullptr, "POS_ESCORT_CAR", {}},
    {{0.0f, 0.0f, 0.0f}, "HARRAND_WINDOW_POSITION", nullptr, "POS_HARRAND", {}},
    {{0.0f, 0.0f, 0.0f}, "AMBREL", nullptr, "POS_AMBREL", {}},
    {{0.0f, 1.8f, 0.0f}, "EMBANKMENT", nullptr, "POS_EMBANKMENT", {}},
    {{0.0f, 1.8f, 0.0f}, "FENNICK", nullptr, "POS_FENNICK", {}},
    {{0.0f, 1.8f, 0.0f}, "BROLLY", nullptr, "POS_BROLLY", {}},
    {{0.0f, 1.8f, 0.0f}, "QUARRIE", nullptr, "POS_QUARRIE", {}},
    {{0.0f, 1.6f, 0.0f}, "the State Limo", nullptr, "POS_LIMO", {}},
    {{0.0f, 1.8f, 0.0f}, "FENNICK_2", nullptr, "POS_FENNICK_2", {}},
    {{0.0f, 1.2f, 0.0f}, "ROOF_SHOOTER", nullptr, "POS_ROOFTOP", {}},
};

const ReplayView kViews[REPLAY_VIEW_COUNT] = {
    {5, 0, 8.0f, 0.0f, 2},  {7, 0, 15.0f, 0.0f, 2}, {11, 0, 15.0f, 0.0f, 2},
    {8, 0, 15.0f, 0.0f, 2}, {9, 0, 0.0f, 0.0f, 2},  {12, 0, 25.0f, 0.0f, 2},
    {6, 0, 40.0f, 0.0f, 2}, {3, 0, 0.0f, 0.0f, 2},  {1, 0, 0.0f, 0.0f, 2},
    {10, 4, 0.0f, 0.0f, 2}, {4, 0, 0.0f, 0.0f, 0},  {-1, -1, 0.0f, 0.0f, 2},
};

// Images by HUD image index (out, in, selected, in and selected), group x, flags.
struct ButtonRow
{
    int32_t images[4];
    const char *caption;
    float groupX;
    int32_t flags;
};
const ButtonRow kButtons[TAPE_BUTTON_COUNT] = {
    {{21, 20, 22, -1}, "TT_BACK_TO_START", 50.0f, 0},
    {{46, 45, 47, -1}, "TT_REWIND", 50.0f, 0},
    {{43, 42, 44, -1}, "TT_REVERSE", 50.0f, 0},
    {{30, 29, 31, -1}, "TT_FRAME_RETREAT", 50.0f, TAPE_MOMENTARY},
    {{37, 35, 38, 36}, "TT_PAUSE", 50.0f, 0},
    {{27, 26, 28, -1}, "TT_FRAME_ADVANCE", 50.0f, TAPE_MOMENTARY},
    {{40, 39, 41, -1}, "TT_PLAY", 50.0f, 0},
    {{24, 23, 25, -1}, "TT_FFWD", 50.0f, 0},
    {{33, 32, 34, -1}, "TT_GO_TO_END", 50.0f, 0},
    {{60, 59, 61, -1}, "TT_ZOOM_OUT", 600.0f, TAPE_HELD},
    {{57, 56, 58, -1}, "TT_ZOOM_IN", 600.0f, TAPE_HELD},
    {{49, 48, 50, -1}, "TT_PREV", 600.0f, TAPE_HIDDEN},
    {{49, 48, 50, -1}, "TT_SEQUENCE", 600.0f, TAPE_POPUP},
    {{63, 62, 64, -1}, "TT_OK", 880.0f, TAPE_MOMENTARY},
};

const char *const kPopupImages[REPLAY_VIEW_COUNT] = {
    "Sequence1", "Sequence2", "Sequence3", "Sequence4",  "Sequence5",  "Sequence6",
    "Sequence7", "Sequence8", "Sequence9", "Sequence10", "Sequence11", "Sequence12",
};
constexpr int32_t kPopupColumns = 3;
constexpr int32_t kPopupRows = 4;

// The default hooks.
int32_t IsPlayingBack()
{
    return bz_Replay_GetLevel() >= BZ_REPLAY_LEVEL_LOCKED && bz_Replay_IsPlayingBack();
}
int32_t StartPlayback()
{
    return bz_Replay_StartPlayback(nullptr, nullptr, Replay_StepActorsCallback, nullptr);
}
void EndPlayback()
{
    bz_Replay_StopPlayback();
}
void ClearMark(float *mark)
{
    bz_Replay_ClearMark(mark);
}
void SetLevel3()
{
    bz_Replay_UnlockRecording();
}
int32_t Pause()
{
    return bz_Replay_Pause();
}
void CameraSetView(int32_t mode, float fieldOfView)
{
    GameCamera *camera = Camera_Get();
    Camera_SetMode(mode);
    if (camera)
        Camera_SetHalfFieldOfView(camera, fieldOfView);
}
void CameraSetFieldOfView(float fieldOfView)
{
    if (GameCamera *camera = Camera_Get())
        Camera_SetHalfFieldOfView(camera, fieldOfView);
}
void CameraSetTargets(const ReplayTarget *camera, const ReplayTarget *watched)
{
    static const bzV3 kUp = {0.0f, 1.0f, 0.0f};
    if (camera)
        Camera_SetAnchor(camera->actor, 1, &kUp, &camera->offset);
    if (watched)
        Camera_SetLookAt(watched->actor, 1, &watched->offset);
    gGameCamera.blendDone = 0;
    gGameCamera.targetChanged = Replay_TakeTargetChanged;
}
// The shooter's actor out of the scene (or back), and with it shown the muzzle flash off, so
// that neither stands in front of a camera at his window.
void HideShooter(int32_t hidden)
{
    if (ScriptActor *shooter = Scripting_FindActor(REPLAY_SHOOTER_NAME))
    {
        if (hidden)
            Scripting_HideActor(shooter);
        else
            Scripting_ShowActor(shooter);
    }
    if (hidden)
        return;
    if (bzLump *flash = gGameSoundWorld.muzzleFlash ? gGameSoundWorld.muzzleFlash() : nullptr)
        flash->flags &= ~1u;
}
void Fade(int32_t kind, float duration, float)
{
    const bzColour black = 0xFF000000u;
    bz_Engine_FadeScreen(nullptr, kind == 1, duration, black, 1);
}
float FadeLevel()
{
    return bz_Engine_GetFadeMode() == 0 ? 1.0f : bz_Engine_GetFadeAlpha();
}
// Both buffers cleared to black, so the first played frame does not show the last frame of
// the run behind a fade.
void ClearScreen()
{
    if (bzgRenderTable.PDClearScreen)
        bzgRenderTable.PDClearScreen(1, 3);
}
void GotoAnalysis()
{
    gGameShell.setState(GAME_STATE_ANALYSIS, GAME_PHASE_ENTER);
}
int32_t ControlPressed(int32_t control)
{
    return bz_Control_Pressed(control, 0);
}
int32_t ControlHeld(int32_t control)
{
    return bz_Control_Held(control, 0);
}
float LastFrameTime()
{
    return static_cast<float>(bz_GetFrameMs()) * 0.001f;
}
// The event time as a frame number of the reference film, from the frame's clock.
float EventTime(float time)
{
    return gGameShell.eventTime(time);
}
float LastShotTime()
{
    return gShots.lastFireTime;
}
int32_t ShotCount()
{
    return gShots.shotCount;
}
const char *LookupText(const char *key)
{
    static char buffer[TEXT_LINE_SIZE];
    Text_Lookup(buffer, key, TEXT_LINE_SIZE);
    return buffer;
}
const char *HudText(int32_t index)
{
    if (index < 0 || index >= HUD_TEXT_COUNT || !gHud.texts[index])
        return "";
    return gHud.texts[index];
}
int32_t ImageWidth(int32_t image)
{
    if (image < 0 || image >= HUD_IMAGE_COUNT || !gHud.images[image])
        return 0;
    return gHud.images[image]->width;
}

void *LoadImage(const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataFilePath(path, "HUD", "TapeTransport", name))
        return nullptr;
    return bz_GetImgMap(path);
}

int32_t TargetCarBlocked(float fx, float fy, float fz)
{
    return Camera_IsViewBlocked(fx, fy, fz, gGameCamera.limousine);
}

const ShotRecord *FollowedRecord()
{
    const int32_t shot = gReplayControl.followedShot;
    if (!gShots.record || shot < 0 || shot >= SHOT_RECORDS)
        return nullptr;
    return &gShots.record->shots[shot];
}

LevelScript *CurrentScript()
{
    return gLevel.current ? gLevel.current->script : nullptr;
}

// The target's actor by name, else its offset moved to the named position of that name.
void ResolveTarget(ReplayTarget &target, const LevelScript *script)
{
    if (!script || !target.actorName)
        return;
    for (ScriptActor *a = script->lastActor; a; a = a->previous)
        if (bz_StrCompareNoCase(a->name, target.actorName) == 0)
        {
            target.actor = a;
            return;
        }
    for (const ScriptPosition *p = script->positions; p; p = p->next)
        if (bz_StrCompareNoCase(p->name, target.actorName) == 0)
        {
            target.offset.x += p->position.x;
            target.offset.y += p->position.y;
            target.offset.z += p->position.z;
            return;
        }
}

ReplayControlState &S()
{
    return gReplayControl;
}

bool Moving()
{
    const ReplayControlHooks &h = S().hooks;
    return h.isPlayingBack() && !h.isPaused() && h.rate() != 0.0f;
}

float ViewFieldOfView(const ReplayView &view)
{
    return view.fieldOfView != 0.0f ? view.fieldOfView : kDefaultFieldOfView;
}

const ReplayTarget *Target(int32_t index)
{
    return index >= 0 && index < REPLAY_TARGET_COUNT ? &S().targets[index] : nullptr;
}

void ShowOrHideShooter()
{
    S().hooks.hideShooter(S().cameraTarget == kShooterTarget);
}

void Copy(char *out, int32_t size, const char *text)
{
    std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}
} // namespace

const ReplayControlHooks gReplayControlHooksDefault = {
    bz_Replay_GetLevel,
    IsPlayingBack,
    bz_Replay_IsPaused,
    bz_Replay_GetRate,
    bz_Replay_GetEffectiveRate,
    bz_Replay_Play,
    bz_Replay_StepFrame,
    bz_Replay_PlayMany,
    Pause,
    bz_Replay_Resume,
    bz_Replay_SetRate,
    bz_Replay_StopAtEnd,
    bz_Replay_SeekTo,
    bz_Replay_SeekBy,
    bz_Replay_GetPosition,
    bz_Replay_AtOldestEnd,
    bz_Replay_AtNewestEnd,
    StartPlayback,
    EndPlayback,
    bz_Replay_AddTimeMark,
    bz_Replay_GetMarkTime,
    ClearMark,
    SetLevel3,
    CameraSetView,
    CameraSetFieldOfView,
    CameraSetTargets,
    Camera_Pan,
    HideShooter,
    Fade,
    FadeLevel,
    ClearScreen,
    GotoAnalysis,
    ControlPressed,
    ControlHeld,
    LastFrameTime,
    LastShotTime,
    ShotCount,
    EventTime,
    LookupText,
    HudText,
    ImageWidth,
    LoadImage,
    CurrentScript,
    TargetCarBlocked,
    FollowedRecord,
    ViewPorts_UseGameView,
};

ReplayControlState gReplayControl = []
{
    ReplayControlState s{};
    s.hooks = gReplayControlHooksDefault;
    s.cameraTarget = s.watchedTarget = -1;
    s.hovered = s.popupColumn = s.popupRow = s.followedShot = -1;
    s.sliderFraction = -1.0f;
    return s;
}();

void Replay_ResetModule()
{
    ReplayControlState &s = S();
    const ReplayControlHooks hooks = s.hooks;
    s = ReplayControlState{};
    s.hooks = hooks;
    for (int32_t i = 0; i < REPLAY_TARGET_COUNT; ++i)
        s.targets[i] = kTargets[i];
    for (int32_t i = 0; i < REPLAY_VIEW_COUNT; ++i)
        s.views[i] = kViews[i];
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const ButtonRow &row = kButtons[i];
        TapeButton &b = s.buttons[i];
        b.imageOut = row.images[0];
        b.imageIn = row.images[1];
        b.imageSelected = row.images[2];
        b.imageInSelected = row.images[3];
        b.centreX = row.groupX;
        b.caption = row.caption;
        b.flags = row.flags;
    }
    ViewPopup &p = s.popupRecord;
    p.columns = kPopupColumns;
    p.rows = kPopupRows;
    for (int32_t r = 0; r < VIEW_POPUP_CELLS; ++r)
        for (int32_t c = 0; c < VIEW_POPUP_CELLS; ++c)
        {
            ViewPopupCell &cell = p.cells[r][c];
            cell.view = -1;
            cell.cameraTarget = -1;
            cell.watchedTarget = -1;
            if (r < kPopupRows && c < kPopupColumns)
            {
                cell.view = r + kPopupRows * c;
                cell.imageName = kPopupImages[cell.view];
            }
        }
    s.cameraTarget = -1;
    s.watchedTarget = -1;
    s.hovered = -1;
    s.popupColumn = -1;
    s.popupRow = -1;
    s.sliderFraction = -1.0f;
    s.followedShot = -1;
}

// Lit state.

void TapePanel_LightButton(int32_t button, float now)
{
    if (button < 0 || button >= TAPE_BUTTON_COUNT)
        return;
    S().buttons[button].lit = 1.0f;
    S().buttons[button].pressTime = now;
}

void TapePanel_UnlightButton(int32_t button)
{
    if (button >= 0 && button < TAPE_BUTTON_COUNT)
        S().buttons[button].lit = 0.0f;
}

int32_t TapePanel_IsLit(int32_t button)
{
    return button >= 0 && button < TAPE_BUTTON_COUNT && S().buttons[button].lit != 0.0f;
}

void TapePanel_UnlightTransport()
{
    for (int32_t i = TAPE_BACK_TO_START; i <= TAPE_GO_TO_END; ++i)
        S().buttons[i].lit = 0.0f;
}

void TapePanel_ExpireButtons(float now)
{
    for (TapeButton &b : S().buttons)
        if ((b.flags & TAPE_MOMENTARY) && b.lit != 0.0f && now - b.pressTime > kMomentaryLight)
            b.lit = 0.0f;
}

void TapePanel_ReleaseHeldButtons()
{
    for (TapeButton &b : S().buttons)
        if (b.flags & TAPE_HELD)
            b.lit = 0.0f;
}

void TapePanel_Close()
{
    S().openFraction = 0.0f;
}

void TapePanel_Reset(float now)
{
    S().hoverTime = 0.0f;
    S().hovered = -1;
    if (ViewPopup_IsOpen())
        ViewPopup_Close(now);
}

// The transport.

void Replay_GoToStart()
{
    S().hooks.play(kToStart);
}

void Replay_EnsureMoving(float frameTime, float now)
{
    if (Moving())
        return;
    Replay_PressButton(TAPE_PAUSE, frameTime, now);
}

void Replay_PressButton(int32_t button, float frameTime, float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (button < 0 || button >= TAPE_BUTTON_COUNT)
        return;
    if (s.viewMode == REPLAY_VIEW_UNTOUCHED)
        s.viewMode = REPLAY_VIEW_TOUCHED;
    switch (button)
    {
    case TAPE_BACK_TO_START: Replay_GoToStart(); break;
    case TAPE_REWIND:
    case TAPE_REVERSE:
        h.setRate(button == TAPE_REWIND ? -9.0f : -1.0f);
        if (!h.atOldestEnd())
            Replay_EnsureMoving(frameTime, now);
        break;
    case TAPE_FRAME_RETREAT:
        h.pause();
        h.play(-1);
        break;
    case TAPE_PAUSE:
        if (h.effectiveRate() == 0.0f)
            h.resume();
        else
            h.pause();
        break;
    case TAPE_FRAME_ADVANCE:
        h.pause();
        h.stepFrame();
        break;
    case TAPE_PLAY:
    case TAPE_FFWD:
        h.setRate(button == TAPE_FFWD ? 9.0f : 1.0f);
        if (!h.atNewestEnd())
            Replay_EnsureMoving(frameTime, now);
        break;
    case TAPE_GO_TO_END: h.playMany(); break;
    case TAPE_ZOOM_OUT: Replay_Zoom(kZoomRate, frameTime); break;
    case TAPE_ZOOM_IN: Replay_Zoom(-kZoomRate, frameTime); break;
    case TAPE_PREV: break;
    case TAPE_SEQUENCE:
        if (ViewPopup_Toggle(now))
            return;
        break;
    case TAPE_OK: Replay_BeginExit(); break;
    default: break;
    }
    if (button <= TAPE_GO_TO_END)
        TapePanel_UnlightTransport();
    TapePanel_LightButton(button, now);
}

void Replay_HandleControls(float frameTime, float now)
{
    (void)frameTime;
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (*gGameShell.state != GAME_STATE_REPLAY || Sound_IsBulletViewOn())
        return;
    static const int32_t kControlButtons[][2] = {
        {CONTROL_AR_FORWARD, TAPE_PLAY},
        {CONTROL_AR_BACKWARD, TAPE_REVERSE},
        {CONTROL_AR_PAUSE, TAPE_PAUSE},
        {CONTROL_AR_START, TAPE_BACK_TO_START},
        {CONTROL_AR_END, TAPE_GO_TO_END},
        {CONTROL_AR_FFWD, TAPE_FFWD},
        {CONTROL_AR_REWIND, TAPE_REWIND},
        {CONTROL_AR_FRAME_ADVANCE, TAPE_FRAME_ADVANCE},
        {CONTROL_AR_FRAME_RETREAT, TAPE_FRAME_RETREAT},
    };
    for (const auto &pair : kControlButtons)
        if (h.controlPressed(pair[0]))
        {
            Replay_PressButton(pair[1], frameTime, now);
            TapePanel_LightButton(pair[1], now);
            return;
        }
    if (s.viewMode == REPLAY_VIEW_FREE)
        return;
    if (h.controlHeld(CONTROL_AR_ZOOM_IN))
    {
        Replay_Zoom(-kZoomRate, h.lastFrameTime());
        TapePanel_LightButton(TAPE_ZOOM_IN, now);
    }
    else if (h.controlHeld(CONTROL_AR_ZOOM_OUT))
    {
        Replay_Zoom(kZoomRate, h.lastFrameTime());
        TapePanel_LightButton(TAPE_ZOOM_OUT, now);
    }
}

void Replay_SyncButtons(float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (!Moving())
    {
        if (!TapePanel_IsLit(TAPE_PAUSE) && !TapePanel_IsLit(TAPE_FRAME_RETREAT) &&
            !TapePanel_IsLit(TAPE_FRAME_ADVANCE))
        {
            TapePanel_UnlightTransport();
            TapePanel_LightButton(TAPE_PAUSE, now);
        }
        return;
    }
    const float rate = h.rate();
    int32_t button = -1;
    if (rate < -1.0f)
        button = TAPE_REWIND;
    else if (rate == -1.0f)
        button = TAPE_REVERSE;
    else if (rate > 1.0f)
        button = TAPE_FFWD;
    else if (rate == 1.0f)
        button = TAPE_PLAY;
    if (button >= 0 && !TapePanel_IsLit(button))
    {
        TapePanel_UnlightTransport();
        TapePanel_LightButton(button, now);
    }
}

void Replay_Zoom(float amount, float frameTime)
{
    ReplayControlState &s = S();
    if (s.viewMode == REPLAY_VIEW_FREE)
    {
        s.hooks.cameraPan(amount >= 0.0f ? kPanAmount : -kPanAmount, frameTime);
        return;
    }
    if (s.currentView < 0 || s.currentView >= REPLAY_VIEW_COUNT)
        return;
    ReplayView &view = s.views[s.currentView];
    if (view.fieldOfView == 0.0f)
        view.fieldOfView = kDefaultFieldOfView;
    float fov = view.fieldOfView + amount * frameTime;
    if (!(fov >= kMinFieldOfView))
        fov = kMinFieldOfView;
    if (fov > kMaxFieldOfView)
        fov = kMaxFieldOfView;
    view.fieldOfView = fov;
    s.hooks.cameraSetFieldOfView(fov);
}

// Views.

void Replay_SelectView(int32_t view, int32_t cameraTarget, int32_t watchedTarget)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (view < 0 || view >= REPLAY_VIEW_COUNT)
        return;
    const ReplayView &v = s.views[view];
    if (v.watchedTarget < 0 || v.cameraTarget == 0)
    {
        if (view != 0)
            h.cameraSetView(v.cameraMode, ViewFieldOfView(v));
        if (s.viewMode < REPLAY_VIEW_FREE)
            s.viewMode = REPLAY_VIEW_FREE;
        s.currentView = view;
        s.cameraTarget = cameraTarget;
        s.watchedTarget = watchedTarget;
        h.cameraSetTargets(cameraTarget >= 0 ? Target(cameraTarget) : nullptr,
                           watchedTarget >= 0 ? Target(watchedTarget) : nullptr);
        s.targetChanged = 1;
    }
    else if (view != s.currentView)
    {
        if (s.viewMode == REPLAY_VIEW_FREE)
            s.viewMode = REPLAY_VIEW_TOUCHED;
        s.cameraTarget = v.cameraTarget;
        s.watchedTarget = v.watchedTarget;
        s.currentView = view;
        h.cameraSetTargets(Target(v.cameraTarget), Target(v.watchedTarget));
        s.targetChanged = 1;
        h.cameraSetView(v.cameraMode, ViewFieldOfView(v));
    }
    ShowOrHideShooter();
}

void Replay_GetViewCaption(char *out, int32_t size)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (!out || size <= 0)
        return;
    const ReplayTarget *camera = Target(s.cameraTarget);
    const ReplayTarget *watched = Target(s.watchedTarget);
    if (camera && watched)
    {
        if (s.cameraTarget != kShooterTarget)
            std::snprintf(out, static_cast<size_t>(size), "%s %s %s %s", h.hudText(kTextWatching),
                          watched->caption, h.hudText(kTextFrom), camera->caption);
        else
            Copy(out, size, h.hudText(kTextBulletCam));
    }
    else
        Copy(out, size, h.hudText(kTextCustom));
}

void Replay_GetCurrentView(int32_t *view, int32_t *cameraTarget, int32_t *watchedTarget)
{
    if (view)
        *view = S().currentView;
    if (cameraTarget)
        *cameraTarget = S().cameraTarget;
    if (watchedTarget)
        *watchedTarget = S().watchedTarget;
}

int32_t Replay_GetViewMode()
{
    return S().viewMode;
}

int32_t Replay_RaiseViewMode(int32_t mode)
{
    if (S().viewMode < mode)
        S().viewMode = mode;
    return 1;
}

void Replay_FreeView()
{
    Replay_RaiseViewMode(REPLAY_VIEW_FREE);
    S().cameraTarget = -1;
    S().watchedTarget = -1;
}

int32_t Replay_IsFilmCameraView()
{
    const ReplayControlState &s = S();
    if (s.watchedTarget >= 0 && s.watchedTarget != 0)
        return 0;
    return s.cameraTarget == 5 || s.cameraTarget == 8 || s.cameraTarget == 1000;
}

int32_t Replay_IsTargetCarHidden()
{
    const ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (!h.isPlayingBack() || s.watchedTarget != 0 || Sound_IsBulletViewOn())
        return 0;
    return h.targetCarBlocked(0.0f, 1.0f, -1.0f) && h.targetCarBlocked(0.0f, 1.0f, 0.0f) &&
           h.targetCarBlocked(0.0f, 1.0f, 1.0f);
}

int32_t Replay_TakeTargetChanged()
{
    const int32_t changed = S().targetChanged;
    S().targetChanged = 0;
    return changed;
}

int32_t Replay_StepActorsCallback(float delta, float time)
{
    Scripting_StepActor(S().hooks.levelScript(), delta, time);
    return 0;
}

// Entry, playback and exit.

void Replay_EnterState(float now)
{
    ReplayControlState &s = S();
    if (!s.targetsResolved)
    {
        // The tables are filled the first time; the start mark the run's shots took stays.
        float *const mark = s.startMark;
        Replay_ResetModule();
        s.startMark = mark;
        TapePanel_Layout();
        LevelScript *script = s.hooks.levelScript();
        for (ReplayTarget &t : s.targets)
            ResolveTarget(t, script);
        for (ReplayTarget &t : s.targets)
            if (t.caption[0] == 0)
                Copy(t.caption, sizeof t.caption, s.hooks.lookupText(t.captionKey));
        s.targetsResolved = 1;
    }
    for (ReplayView &v : s.views)
        v.fieldOfView = 0.0f;
    s.viewMode = REPLAY_VIEW_UNTOUCHED;
    s.cameraTarget = -1;
    s.watchedTarget = -1;
    s.openFraction = 0.0f;
    s.panelClockMs = 0;
    Replay_BeginPlayback(0, now);
    s.hooks.singleView();
}

void Replay_BeginPlayback(int32_t view, float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (view < 0 || view >= REPLAY_VIEW_COUNT)
        view = 0;
    s.hoverTime = 0.0f;
    s.hovered = -1;
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
    }
    Sound_ClearBulletView();
    BulletCamera_Reset();
    s.currentView = view;
    h.clearScreen();
    s.playbackStart = now;
    h.fade(1, kEnterFade, now);
    ReplayView &v = s.views[view];
    s.cameraTarget = v.cameraTarget;
    s.watchedTarget = v.watchedTarget;
    h.cameraSetView(v.cameraMode, ViewFieldOfView(v));
    h.cameraSetTargets(Target(v.cameraTarget), Target(v.watchedTarget));
    s.targetChanged = 1;
    ShowOrHideShooter();
    if (v.fieldOfView == 0.0f)
    {
        if (v.defaultFieldOfView == 0.0f)
            v.defaultFieldOfView = kDefaultFieldOfView;
        v.fieldOfView = v.defaultFieldOfView;
        Replay_Zoom(1.0f, 0.0f);
    }
    h.startPlayback();
    if (h.isPlayingBack())
        h.play(kToStart);
    if (s.startMark)
    {
        if (h.level() >= BZ_REPLAY_LEVEL_LOCKED && h.isPlayingBack() &&
            h.markTime(s.startMark) != 0.0f)
            h.seekTo(h.markTime(s.startMark));
    }
    if (h.isPlayingBack())
    {
        h.setRate(1.0f);
        h.stopAtEnd();
        h.resume();
        h.stopAtEnd();
        Replay_StepActorsCallback(0.0f, 0.0f);
    }
    s.active = 1;
}

void Replay_BeginExit()
{
    S().active = 0;
    S().hooks.fade(2, kExitFade, 0.0f);
}

void Replay_RunState(float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (!s.active)
    {
        if (h.fadeLevel() >= 1.0f)
        {
            Replay_ClearAndPost();
            h.gotoAnalysis();
        }
    }
    else if (!Sound_IsBulletViewOn() && h.controlPressed(CONTROL_INTERRUPT))
        Replay_BeginExit();
    Replay_SyncButtons(now);
}

void Replay_ClearAndPost()
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    h.hideShooter(1);
    s.hoverTime = 0.0f;
    s.hovered = -1;
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        s.popup = nullptr;
    }
    if (h.isPlayingBack())
    {
        h.play(kToEnd);
        h.playMany();
        h.resume();
    }
    h.endPlayback();
}

// The start mark.

void Replay_MarkShot(float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    const float t = h.level() < BZ_REPLAY_LEVEL_LOCKED ? kNoMark : h.markTime(s.startMark);
    if (t <= now - kMarkLead)
        return;
    if (s.startMark && h.level() > BZ_REPLAY_LEVEL_STARTED)
        h.clearMark(s.startMark);
    s.startMark = h.addTimeMark(-kMarkLead);
}

void Replay_UpdateMarks(float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    const float lastShot = h.lastShotTime();
    // The run's reset locks the recording; it opens 2 s after the last shot, or 2 s after the
    // reset when nothing was fired yet, so that the run up to and through its shots is recorded.
    if (now - lastShot > kMarkSettle && h.level() != BZ_REPLAY_LEVEL_RECORD)
    {
        if (h.level() > BZ_REPLAY_LEVEL_STARTED)
        {
            if (s.startMark)
                h.clearMark(s.startMark);
            h.setLevel3();
        }
        s.startMark = nullptr;
    }
    if (h.eventTime(now) >= kMarkEventClock && !s.startMark)
        s.startMark = h.addTimeMark(0.0f);
}

void Replay_ClearStartMark()
{
    ReplayControlState &s = S();
    if (s.startMark && s.hooks.level() >= BZ_REPLAY_LEVEL_LOCKED)
        s.hooks.clearMark(s.startMark);
    s.startMark = nullptr;
}

// The panel.

void TapePanel_Layout()
{
    ReplayControlState &s = S();
    float groupX = -1.0f;
    int32_t k = 0;
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        TapeButton &b = s.buttons[i];
        const float x = kButtons[i].groupX;
        k = x != groupX ? 0 : k + 1;
        groupX = x;
        b.centreX = x + 25.0f + static_cast<float>(s.hooks.imageWidth(b.imageOut) / 2) +
                    32.0f * static_cast<float>(k);
        b.centreY = kButtonY;
        b.left = static_cast<int32_t>(b.centreX) - kButtonSize / 2;
        b.top = static_cast<int32_t>(b.centreY) - kButtonSize / 2;
        b.width = kButtonSize;
        b.height = kButtonSize;
        Copy(b.captionText, sizeof b.captionText, s.hooks.lookupText(kButtons[i].caption));
        b.caption = b.captionText;
    }
}

int32_t TapePanel_InputHook(const int32_t *buttons, float now)
{
    ReplayControlState &s = S();
    s.mouseX = (*gGameShell.input).pointerX;
    s.mouseY = (*gGameShell.input).pointerY;
    s.wheel = (*gGameShell.input).wheel;
    // The panel slides on the system's clock: the engine's frame times follow the replay and are
    // 0 while it is paused, when the panel must still open.
    const uint32_t ms = gGameServices.milliseconds();
    float frameTime = s.panelClockMs != 0 ? static_cast<float>(ms - s.panelClockMs) * 0.001f : 0.0f;
    if (frameTime > kLongestPanelStep)
        frameTime = kLongestPanelStep;
    s.panelClockMs = ms;
    return TapePanel_Update(buttons[0], buttons[1], frameTime, now);
}

int32_t TapePanel_Update(int32_t held, int32_t pressed, float frameTime, float now)
{
    ReplayControlState &s = S();
    if (s.followedShot >= 0)
        return 0;
    if (s.viewMode != REPLAY_VIEW_FREE && s.wheel != 0)
    {
        const int32_t steps = (s.wheel > 0 ? s.wheel : -s.wheel) * kWheelStepsPerUnit;
        for (int32_t i = 0; i < steps; ++i)
        {
            Replay_Zoom(s.wheel > 0 ? -kZoomRate : kZoomRate, kWheelStep);
            TapePanel_LightButton(s.wheel > 0 ? TAPE_ZOOM_IN : TAPE_ZOOM_OUT, now);
        }
        if (s.viewMode == REPLAY_VIEW_UNTOUCHED)
            s.viewMode = REPLAY_VIEW_TOUCHED;
    }
    TapePanel_ExpireButtons(now);
    const bool inside = ViewPopup_IsOpen() || static_cast<float>(s.mouseY) >= kPanelTop;
    float &f = s.openFraction;
    if (f == 0.0f)
    {
        if (inside)
            f = 0.001f;
        return 0;
    }
    if (f != 1.0f)
    {
        // Opening runs f up from 0 to 1, closing runs it up from -1 to 0 (|f| is how far the
        // panel is open); the direction follows the mouse.
        if ((f > 0.0f) != inside)
            f = -f;
        const bool closing = f < 0.0f;
        f += kPanelSpeed * frameTime;
        if (closing && f >= 0.0f)
            f = 0.0f;
        else if (!closing && f >= 1.0f)
        {
            f = 1.0f;
            s.outsideTime = 0.0f;
            s.hovered = -1;
        }
        return 0;
    }
    if (inside)
    {
        s.outsideTime = 0.0f;
        TapePanel_HandleMouse(held, pressed, frameTime, now);
        return 1;
    }
    s.outsideTime += frameTime;
    if (s.outsideTime > kPanelLinger)
        f = -0.9999f;
    return 0;
}

void TapePanel_HandleMouse(int32_t held, int32_t pressed, float frameTime, float now)
{
    ReplayControlState &s = S();
    bool closedPopup = false;
    if (pressed && ViewPopup_IsOpen())
    {
        const ViewPopup *p = s.popup;
        const bool rememberedLit = s.popupRow >= 0 && s.popupColumn >= 0 &&
                                   (p->cells[s.popupRow][s.popupColumn].flags & 1);
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
        closedPopup = true;
        if (!rememberedLit && s.viewMode < REPLAY_VIEW_TOUCHED)
            s.viewMode = REPLAY_VIEW_TOUCHED;
    }
    int32_t hovered = -1;
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const TapeButton &b = s.buttons[i];
        if (b.flags & TAPE_HIDDEN)
            continue;
        if (s.mouseX >= b.left && s.mouseX <= b.left + b.width && s.mouseY >= b.top &&
            s.mouseY <= b.top + b.height)
        {
            hovered = i;
            break;
        }
    }
    s.hoverTime = hovered == s.hovered ? s.hoverTime + frameTime : 0.0f;
    s.hovered = hovered;
    if (TapePanel_DragSlider(held))
        s.hovered = -1;
    else
    {
        bool press = false;
        if (s.hovered >= 0)
        {
            const TapeButton &b = s.buttons[s.hovered];
            if (pressed && !(closedPopup && s.hovered == TAPE_SEQUENCE))
                press = true;
            else if (held && (((b.flags & TAPE_HELD) && b.lit != 0.0f) ||
                              ((b.flags & TAPE_MOMENTARY) && b.lit == 0.0f)))
                press = true;
        }
        if (press)
            Replay_PressButton(s.hovered, frameTime, now);
        else
            TapePanel_ReleaseHeldButtons();
    }
    if (ViewPopup_IsOpen())
        ViewPopup_Hover();
    s.sliderHovered = s.hovered < 0 &&
                      std::fabs(static_cast<float>(s.mouseX) - s.sliderX) <= 10.0f &&
                      std::fabs(static_cast<float>(s.mouseY) - s.sliderY) <= 10.0f;
}

int32_t TapePanel_DragSlider(int32_t held)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    s.sliderX = kSliderX + kSliderLength * h.position();
    s.sliderY = kSliderY;
    if (!held)
    {
        if (s.sliderFraction >= 0.0f && !s.sliderWasPaused)
            h.resume();
        s.sliderFraction = -1.0f;
        return 0;
    }
    float p = static_cast<float>(s.mouseX) - kSliderX;
    if (p > -kSliderReach && p < 0.0f)
        p = 0.0f;
    if (p > kSliderLength && p < kSliderLength + kSliderReach)
        p = kSliderLength;
    const float fraction = p / kSliderLength;
    const bool dragging = s.sliderFraction >= 0.0f;
    if (fraction >= 0.0f && fraction < 1.0f &&
        (std::fabs(static_cast<float>(s.mouseY) - kSliderY) <= kSliderReach || dragging))
    {
        if (fraction != s.sliderFraction)
        {
            if (!dragging)
                s.sliderWasPaused = h.effectiveRate() == 0.0f;
            s.sliderFraction = fraction;
            h.seekBy(fraction);
            h.pause();
            Replay_RaiseViewMode(REPLAY_VIEW_TOUCHED);
        }
        return 1;
    }
    return 0;
}

// The view pop-up.

int32_t ViewPopup_IsOpen()
{
    return S().popup != nullptr;
}

void ViewPopup_Close(float now)
{
    S().popup = nullptr;
    S().popupClosedTime = now;
}

int32_t ViewPopup_Toggle(float now)
{
    ReplayControlState &s = S();
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
        return 1;
    }
    s.popupColumn = -1;
    s.popupRow = -1;
    ViewPopup_Open(&s.popupRecord, s.cameraTarget, s.watchedTarget, s.currentView);
    return 0;
}

void ViewPopup_Open(ViewPopup *popup, int32_t cameraTarget, int32_t watchedTarget, int32_t view)
{
    ReplayControlState &s = S();
    if (!popup || popup->rows <= 0 || popup->columns <= 0 || popup->rows > VIEW_POPUP_CELLS ||
        popup->columns > VIEW_POPUP_CELLS)
        return;
    for (int32_t r = 0; r < popup->rows; ++r)
        for (int32_t c = 0; c < popup->columns; ++c)
        {
            ViewPopupCell &cell = popup->cells[r][c];
            cell.flags = 0;
            if (!cell.imageName)
                continue;
            if (!cell.image)
                cell.image = s.hooks.loadImage(cell.imageName);
            if (cell.view == view ||
                (cell.cameraTarget == cameraTarget && cell.watchedTarget == watchedTarget))
            {
                s.popupRow = r;
                s.popupColumn = c;
            }
        }
    popup->stepAcross = kPopupAcross / popup->rows;
    popup->stepDown = kPopupDown / popup->columns;
    // Where the drawing puts the cells (it sets them again with the images' sizes).
    for (int32_t r = 0; r < popup->rows; ++r)
        for (int32_t c = 0; c < popup->columns; ++c)
        {
            popup->cells[r][c].centreX = kPopupLeft + r * popup->stepAcross;
            popup->cells[r][c].centreY = kPopupTop + c * popup->stepDown;
        }
    s.popup = popup;
}

void ViewPopup_Pick(int32_t column, int32_t row)
{
    ReplayControlState &s = S();
    ViewPopup *p = s.popup;
    if (!p || row < 0 || column < 0 || row >= p->rows || column >= p->columns)
        return;
    ViewPopupCell &cell = p->cells[row][column];
    cell.flags |= 1;
    Replay_SelectView(cell.view, cell.cameraTarget, cell.watchedTarget);
}

void ViewPopup_Hover()
{
    ReplayControlState &s = S();
    ViewPopup *p = s.popup;
    if (!p)
        return;
    bool found = false;
    for (int32_t r = 0; r < p->rows; ++r)
        for (int32_t c = 0; c < p->columns; ++c)
        {
            ViewPopupCell &cell = p->cells[r][c];
            if (!cell.imageName)
                continue;
            const bool under = std::abs(s.mouseX - cell.centreX) <= p->stepAcross / 2 &&
                               std::abs(s.mouseY - cell.centreY) <= p->stepDown / 2;
            if (under && !found)
            {
                found = true;
                s.popupRow = r;
                s.popupColumn = c;
                ViewPopup_Pick(c, r);
            }
            else
                cell.flags &= ~1;
        }
    if (!found && s.popupRow >= 0 && s.popupColumn >= 0)
        ViewPopup_Pick(s.popupColumn, s.popupRow);
}

// Drawing.

namespace
{
constexpr int32_t kImageReplay = 7;
constexpr int32_t kImageMeat = 10;
constexpr int32_t kImageMovingMount = 4;
constexpr int32_t kImageStaticMount = 5;
constexpr int32_t kImageNoMount = 6;
constexpr int32_t kImageTTPanel = 51;
constexpr int32_t kImageViewPanel = 53;
constexpr int32_t kImageExitPanel = 54;
constexpr int32_t kImagePopupPanel = 55;
constexpr int32_t kImageSliderOut = 66;
constexpr int32_t kImageSliderSelected = 67;
constexpr uint32_t kTooltipColour = 0xC0000000u;
constexpr uint32_t kPrintLeft = 1;
constexpr uint32_t kPrintCentred = 4;

bz_IMGMAP *HudImage(int32_t index)
{
    return index >= 0 && index < HUD_IMAGE_COUNT ? gHud.images[index] : nullptr;
}

float HalfWidth(const bz_IMGMAP *image)
{
    return image ? static_cast<float>(image->width) * 0.5f : 0.0f;
}

float HalfHeight(const bz_IMGMAP *image)
{
    return image ? static_cast<float>(image->height) * 0.5f : 0.0f;
}

// A panel image whose left edge stands at x, sitting on the bottom of the screen.
void DrawPanelImage(int32_t index, float x, float alpha)
{
    bz_IMGMAP *image = HudImage(index);
    Hud_DrawImageAt(image, HalfWidth(image) + x, 768.0f - HalfHeight(image), alpha);
}

int32_t ButtonImage(const TapeButton &b, bool hovered)
{
    if (b.lit == 0.0f)
        return hovered ? b.imageSelected : b.imageOut;
    return hovered && b.imageInSelected >= 0 ? b.imageInSelected : b.imageIn;
}

void DrawTooltip(const TapeButton &b)
{
    bzFont *font = Hud_GetFont();
    if (!font || !b.caption)
        return;
    const float width = bz_Font_GetStringWidth(font, b.caption, kPrintLeft);
    float x = static_cast<float>(b.left);
    if (x + width + 12.0f > 1024.0f)
        x = 1024.0f - width - 12.0f;
    Hud_DrawBox(x - 5.0f, b.centreY - 61.0f, width + 12.0f, 33.0f, kTooltipColour);
    bz_Font_PrintString(font, b.caption, kPrintLeft, x, b.centreY - 60.0f, 0.0f);
}

// While the bullet camera rides through a character's exit wound: the screen black and the
// "MEAT" image, growing and turning.
void DrawMeat()
{
    const ReplayControlState &s = S();
    const ShotRecord *shot = s.hooks.followedRecord ? s.hooks.followedRecord() : nullptr;
    const int32_t piece = s.followedPiece;
    if (!shot || piece < 0 || piece >= SHOT_PATHS || piece >= shot->pathCount)
        return;
    const uint32_t flags = shot->paths[piece].flags;
    const float fraction = gBulletCamera.fraction;
    if ((flags & PATH_CHARACTER) == 0 || (flags & PATH_EXIT) == 0 || fraction == 0.0f)
        return;
    Hud_DrawBox(0.0f, 0.0f, 1024.0f, 768.0f, 0xFF000000u);
    const float seconds = static_cast<float>(bz_GetTimeMs()) * 0.001f;
    Hud_DrawImageTurned(HudImage(kImageMeat), 512.0f, 384.0f, fraction * 3.0f + 2.0f,
                        seconds * 360.0f);
}

void DrawPointer()
{
    const ReplayControlState &s = S();
    if (s.openFraction == 0.0f && s.viewMode == REPLAY_VIEW_FREE)
    {
        const int32_t image =
            !gHud.mounted ? kImageNoMount : (gHud.moving ? kImageMovingMount : kImageStaticMount);
        Hud_DrawImageAt(HudImage(image), static_cast<float>(s.mouseX), static_cast<float>(s.mouseY),
                        1.0f);
        return;
    }
    Hud_DrawPointer();
}
} // namespace

void ViewPopup_Draw()
{
    ReplayControlState &s = S();
    ViewPopup *p = s.popup;
    if (!p)
        return;
    DrawPanelImage(kImagePopupPanel, 600.0f, 1.0f);
    for (int32_t r = 0; r < p->rows; ++r)
        for (int32_t c = 0; c < p->columns; ++c)
        {
            ViewPopupCell &cell = p->cells[r][c];
            if (!cell.imageName)
                continue;
            bz_IMGMAP *image = static_cast<bz_IMGMAP *>(cell.image);
            cell.centreX = kPopupLeft + r * p->stepAcross + (image ? image->width / 2 : 0);
            cell.centreY = kPopupTop + c * p->stepDown + (image ? image->height / 2 : 0);
            const bool lit = (cell.flags & 1) != 0;
            Hud_DrawImageAt(image, static_cast<float>(cell.centreX),
                            static_cast<float>(cell.centreY), lit ? 1.0f : 0.5f);
            if (lit && cell.view >= 0)
            {
                char caption[TEXT_LINE_SIZE];
                Replay_GetViewCaption(caption, sizeof caption);
                Hud_DrawBox(10.0f, 15.0f, 1004.0f, 30.0f, kTooltipColour);
                if (bzFont *font = Hud_GetFont())
                    TextFit_Print(font, caption, kPrintCentred, 512.0f, 15.0f, 1000.0f, 30.0f);
            }
        }
}

void TapePanel_Draw()
{
    ReplayControlState &s = S();
    const float a = std::fabs(s.openFraction) * 0.6f + 0.4f;
    if (s.followedShot >= 0)
    {
        DrawMeat();
        return;
    }
    const GameCamera *camera = Camera_Get();
    if (camera && camera->mode == CAMERA_MODE_SHOOTER)
    {
        const float flash = gHud.flash;
        gHud.flash = 0.0f;
        Hud_DrawScope();
        gHud.flash = flash;
    }
    if (gHud.hideLevel != 0)
        return;
    // "REPLAY" blinks: on for the first half of every second.
    if (bz_Timer_FrontEndValue(1.0f, 50.0f, 0.0f))
        Hud_DrawImageAt(HudImage(kImageReplay), 100.0f, 120.0f, 1.0f);
    DrawPanelImage(kImageTTPanel, 50.0f, a);
    DrawPanelImage(kImageExitPanel, 880.0f, a);
    if (ViewPopup_IsOpen())
        ViewPopup_Draw();
    else
        DrawPanelImage(kImageViewPanel, 600.0f, 1.0f);
    for (int32_t i = 0; i < TAPE_BUTTON_COUNT; ++i)
    {
        const TapeButton &b = s.buttons[i];
        if (b.flags & TAPE_HIDDEN)
            continue;
        Hud_DrawImageAt(HudImage(ButtonImage(b, i == s.hovered)), b.centreX, b.centreY, a);
    }
    Hud_DrawImageAt(HudImage(s.sliderHovered ? kImageSliderSelected : kImageSliderOut),
                    kSliderX + kSliderLength * s.hooks.position(), kSliderY, a);
    if (s.hovered >= 0 && s.hoverTime >= 1.0f)
        DrawTooltip(s.buttons[s.hovered]);
    DrawPointer();
}

void Burst_UpdateSpin(float, float) {}
void Burst_Update(float, float) {}

int32_t Sound_IsBulletViewOn()
{
    return gReplayControl.followedShot >= 0;
}

void Sound_SetBulletViewTime(float t)
{
    gReplayControl.followStart = t;
}

void Sound_ClearBulletView()
{
    gReplayControl.followedShot = -1;
    gReplayControl.followedPiece = 0;
    gReplayControl.followStart = 0.0f;
}
