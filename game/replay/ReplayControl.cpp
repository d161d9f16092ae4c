/*
 * Runs the replay state once a run is over. Entering it resolves the views' targets once, then
 * starts playback from the start mark behind a fade-in. Each frame it either waits for the exit
 * fade to finish or watches for the interrupt control. Leaving fades out, plays the recording on
 * to its end, ends playback and switches to the analysis state. While the run is live,
 * Replay_MarkShot and Replay_UpdateMarks keep a single start mark in the shared record that later
 * playback seeks to. Replay, camera, fade and input calls go through the record's hook table,
 * whose defaults are the small wrappers here; Replay_StartDiagnostics alone calls the engine
 * directly.
 */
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
#include "game/common/TextTable.h"
#include "game/view/ViewPorts.h"
#include "models/ImgMap.h"
#include "render/FrameDriver.h"
#include "render/ReplayPanel.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include <cstdio>
#include <cstring>

namespace
{
// Frame count handed to play() on the way out, so that the playback runs on towards its end before
// it is ended.
constexpr int32_t kToEnd = 100000000;
// Seconds between the start mark and the moment Replay_MarkShot sets it; it is also the age an
// existing mark must reach (its time at or below now minus 3) to be kept.
constexpr float kMarkLead = 3.0f;
// Seconds that must pass after the last shot before Replay_UpdateMarks drops the start mark and
// unlocks the recording.
constexpr float kMarkSettle = 2.0f;
// Event-clock value (film frames) from which Replay_UpdateMarks sets a mark at the present when
// none is held.
constexpr float kMarkEventClock = 133.0f;
// The time Replay_MarkShot compares against when the replay is below the locked level and has no
// mark time to read.
constexpr float kNoMark = 182.0f;
// Fade lengths in seconds: the fade-out when leaving and the fade-in when playback begins.
constexpr float kExitFade = 0.5f;
constexpr float kEnterFade = 1.0f;

// The default hooks.
int32_t IsPlayingBack()
{
    // The engine's playing-back flag is read only at the locked level or above; below it the
    // answer is 0.
    return bz_Replay_GetLevel() >= BZ_REPLAY_LEVEL_LOCKED && bz_Replay_IsPlayingBack();
}
int32_t StartPlayback()
{
    // Replay_StepActorsCallback is the per-frame callback, so the level's actors are stepped for
    // each frame played.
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
    // A field of view of 0 or less keeps the angle that the mode's change set.
    if (camera && fieldOfView > 0.0f)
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
    // Clearing blendDone restarts the camera's blend. The two callbacks let the game camera ask
    // whether the targets changed and whether the free camera is on.
    gGameCamera.blendDone = 0;
    gGameCamera.targetChanged = Replay_TakeTargetChanged;
    gGameCamera.userCamera = Replay_IsUserCameraOn;
}
// The shooter's actor out of the scene (or back), and with it shown the muzzle flash off, so
// that neither stands in front of a camera at his window. No script event is posted with it: no
// trigger names this change of the view, and any of the script's triggers would have the shooter
// take an action in the middle of the played-back event.
void HideShooter(int32_t hidden)
{
    if (ScriptActor *shooter = Scripting_FindActor(REPLAY_SHOOTER_NAME))
    {
        if (hidden)
            Scripting_HideActor(shooter);
        else
            Scripting_ShowActor(shooter);
    }
    // Hiding stops here. The muzzle flash is touched only when the shooter is shown again, and
    // then its flag of value 1 is cleared.
    if (hidden)
        return;
    if (bzLump *flash = gGameSoundWorld.muzzleFlash ? gGameSoundWorld.muzzleFlash() : nullptr)
        flash->flags &= ~1u;
}
void Fade(int32_t kind, float duration, float)
{
    const bzColour black = 0xFF000000u;
    // Kind 1 is passed as the fade-in flag and any other kind as a fade-out. The now argument is
    // unused.
    bz_Engine_FadeScreen(nullptr, kind == 1, duration, black, 1);
}
float FadeLevel()
{
    // With no fade running the level reads 1, so Replay_RunState's wait for a finished fade-out
    // passes at once.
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
    // Milliseconds to seconds: 16 ms gives 0.016.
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
    // The text lands in the record's single lookup buffer, so each call overwrites what the
    // previous call returned. Replay_EnterState copies it into the caption for this reason.
    Text_Lookup(gReplayControl.lookup, key, TEXT_LINE_SIZE);
    return gReplayControl.lookup;
}
const char *HudText(int32_t index)
{
    // Out-of-range or missing texts fall back to empty text, so callers can format without
    // checking.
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
    // A path or load that fails gives null. ViewPopup_Open stores that and tries the load again on
    // the next opening.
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
    // followedShot is -1 when no shot is followed, which gives null here, as does a missing shot
    // table.
    if (!gShots.record || shot < 0 || shot >= SHOT_RECORDS)
        return nullptr;
    return &gShots.record->shots[shot];
}

LevelScript *CurrentScript()
{
    return gLevel.currentLevel ? gLevel.currentLevel->script : nullptr;
}

// The target's actor by name, else its offset moved to the named position of that name.
void ResolveTarget(ReplayTarget &target, const LevelScript *script)
{
    // Without a script or a name the target keeps its table values. The actor search runs from the
    // last actor back through the previous links and ignores case; an actor of the name wins over
    // a position of it.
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
            // A matched position is added to the table offset: an offset of (0, 1.8, 0) and a
            // position of (10, 0, 5) give (10, 1.8, 5).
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
} // namespace

// The default table is filled by position, so its entries must follow the order of
// ReplayControlHooks' fields.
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

// followedShot starts at -1 because Sound_IsBulletViewOn treats any index from 0 up as a shot
// being followed.
ReplayControlState gReplayControl = []
{
    ReplayControlState s{};
    s.hooks = gReplayControlHooksDefault;
    s.followedShot = -1;
    return s;
}();

void Replay_ResetModule()
{
    ReplayControlState &s = S();
    const ReplayControlHooks hooks = s.hooks;
    s = ReplayControlState{};
    s.hooks = hooks;
    s.followedShot = -1;
    TapeTransport_ResetModule();
    ReplayViews_ResetModule();
}

void Replay_CopyText(char *out, int32_t size, const char *text)
{
    // snprintf cuts the text to size-1 bytes plus a terminator; null text becomes empty.
    std::snprintf(out, static_cast<size_t>(size), "%s", text ? text : "");
}

int32_t Replay_StepActorsCallback(float delta, float time)
{
    // The delta is negative when the playback runs backwards. The result is always 0.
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
        // Targets are resolved against the script before any caption is filled. A caption the
        // table already holds is kept; the others come from their key's text.
        for (ReplayTarget &t : gReplayViews.targets)
            ResolveTarget(t, script);
        for (ReplayTarget &t : gReplayViews.targets)
            if (t.caption[0] == 0)
                Replay_CopyText(t.caption, sizeof t.caption, s.hooks.lookupText(t.captionKey));
        s.targetsResolved = 1;
    }
    // A zeroed field of view reads as the default angle (Replay_ViewFieldOfView) until that view
    // is zoomed again.
    for (ReplayView &v : gReplayViews.views)
        v.fieldOfView = 0.0f;
    gReplayViews.viewMode = REPLAY_VIEW_UNTOUCHED;
    gReplayViews.cameraTarget = -1;
    gReplayViews.watchedTarget = -1;
    gTapeTransport.openFraction = 0.0f;
    gTapeTransport.panelClockMs = 0;
    Replay_BeginPlayback(0, now);
    s.hooks.singleView();
}

void Replay_BeginPlayback(int32_t view, float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    // An out-of-range view falls back to view 0.
    if (view < 0 || view >= REPLAY_VIEW_COUNT)
        view = 0;
    gTapeTransport.hoverTime = 0.0f;
    gTapeTransport.hovered = -1;
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        ViewPopup_Close(now);
    }
    // Clearing the bullet view and camera makes this pass follow every shot again. It also lets
    // Replay_RunState read the interrupt control.
    Sound_ClearBulletView();
    BulletCamera_Reset();
    gReplayViews.currentView = view;
    // The screen is cleared before the fade-in starts.
    h.clearScreen();
    s.playbackStart = now;
    h.fade(1, kEnterFade, now);
    ReplayView &v = gReplayViews.views[view];
    gReplayViews.cameraTarget = v.cameraTarget;
    gReplayViews.watchedTarget = v.watchedTarget;
    h.cameraSetView(v.cameraMode, Replay_ViewFieldOfView(v));
    h.cameraSetTargets(Replay_GetTarget(v.cameraTarget), Replay_GetTarget(v.watchedTarget));
    gReplayViews.targetChanged = 1;
    Replay_ShowOrHideShooter();
    // A view not yet zoomed takes its default angle; REPLAY_DEFAULT_FIELD_OF_VIEW is used when the
    // table has none. Replay_Zoom with frame time 0 adds nothing to the angle and only sends it,
    // clamped, to the camera.
    if (v.fieldOfView == 0.0f)
    {
        if (v.defaultFieldOfView == 0.0f)
            v.defaultFieldOfView = REPLAY_DEFAULT_FIELD_OF_VIEW;
        v.fieldOfView = v.defaultFieldOfView;
        Replay_Zoom(1.0f, 0.0f);
    }
    h.startPlayback();
    if (h.isPlayingBack())
        Replay_GoToStart();
    // After going to the start, the playback seeks to the start mark, but only at the locked level
    // and when the mark's time is not 0.
    if (s.startMark)
    {
        if (h.level() >= BZ_REPLAY_LEVEL_LOCKED && h.isPlayingBack() &&
            h.markTime(s.startMark) != 0.0f)
            h.seekTo(h.markTime(s.startMark));
    }
    if (h.isPlayingBack())
    {
        // Rate 1 and resume set the playback running forward. Stepping the actors once with zero
        // delta poses them at the starting frame.
        h.setRate(1.0f);
        h.stopAtEnd();
        h.resume();
        h.stopAtEnd();
        Replay_StepActorsCallback(0.0f, 0.0f);
    }
    // Replay_RunState reads the interrupt control only while this is set.
    s.active = 1;
}

int32_t Replay_StartDiagnostics()
{
    const int32_t status = bz_Replay_Start(REPLAY_DIAGNOSTICS_CHUNKS, BZ_REPLAY_DEFAULT_CHUNK,
                                           REPLAY_DIAGNOSTICS_RING);
    // The image map is created only when none of that name exists.
    if (!bz_FindImgMap(BZ_TIMING_PANEL_NAME))
        bz_CreateImgMap(BZ_TIMING_PANEL_NAME, BZ_TIMING_PANEL_FORMAT, REPLAY_DIAGNOSTICS_WIDTH,
                        REPLAY_DIAGNOSTICS_HEIGHT, 0);
    return status;
}

void Replay_BeginExit()
{
    // Clearing active makes Replay_RunState wait for the fade-out instead of reading the interrupt
    // control.
    S().active = 0;
    S().hooks.fade(2, kExitFade, 0.0f);
}

void Replay_RunState(float now)
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    if (!s.active)
    {
        // A level of 1 means faded out, or no fade running. Only then does playback end and the
        // game move on to the analysis.
        if (h.fadeLevel() >= 1.0f)
        {
            Replay_ClearAndPost();
            h.gotoAnalysis();
        }
    }
    else if (!Sound_IsBulletViewOn() && h.controlPressed(CONTROL_INTERRUPT))
        Replay_BeginExit();
    // The buttons are synced on every frame, whichever branch ran.
    Replay_SyncButtons(now);
}

void Replay_ClearAndPost()
{
    ReplayControlState &s = S();
    const ReplayControlHooks &h = s.hooks;
    h.hideShooter(1);
    gTapeTransport.hoverTime = 0.0f;
    gTapeTransport.hovered = -1;
    if (ViewPopup_IsOpen())
    {
        TapePanel_UnlightButton(TAPE_SEQUENCE);
        // Unlike ViewPopup_Close, this drops the pop-up without recording a close time.
        gReplayViews.popup = nullptr;
    }
    if (h.isPlayingBack())
    {
        // The playback runs forward towards its end and is resumed before it is ended.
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
    // Example: a mark at 5 with now at 10 gives 5 <= 7, so the mark is kept. A mark at 8 is
    // replaced by one set 3 s back.
    const float t = h.level() < BZ_REPLAY_LEVEL_LOCKED ? kNoMark : h.markTime(s.startMark);
    if (t <= now - kMarkLead)
        return;
    // The old mark is cleared only above the started level.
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
        // Above the started level the mark is cleared and the recording unlocked; otherwise only
        // the pointer is dropped. Example: last shot 0 after the reset and now 2.5 gives 2.5 > 2.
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
    // The engine clears the mark only at the locked level or above; the pointer is dropped in
    // every case.
    if (s.startMark && s.hooks.level() >= BZ_REPLAY_LEVEL_LOCKED)
        s.hooks.clearMark(s.startMark);
    s.startMark = nullptr;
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
    // Resets all three of the bullet camera's words to "following nothing".
    gReplayControl.followedShot = -1;
    gReplayControl.followedPiece = 0;
    gReplayControl.followStart = 0.0f;
}
