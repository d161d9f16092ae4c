#include "game/replay/BulletCamera.h"

#include "core/Clock.h"
#include "game/view/Camera.h"
#include "game/common/GameServices.h"
#include "game/view/GameSound.h"
#include "game/replay/ReplayControl.h"
#include "game/common/ShotRecord.h"
#include "game/forensics/Shots.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "render/Viewport.h"
#include "replay/ReplayPlayback.h"
#include "replay/ReplayState.h"
#include "scene/Lump.h"

namespace
{
constexpr float kTrackSpeed = 150.0f; // m/s
constexpr float kSlowSpeed = 2.0f;    // through pieces shorter than 1 m
constexpr float kShortPiece = 1.0f;
constexpr float kLeastPieceTime = 0.1f; // s
constexpr float kNearClip = 0.005f;
const bzV3 kUp = {{{0.0f, 1.0f, 0.0f}}};

// The engine's clock follows the replay while it plays back, and stands while the camera holds
// it paused: the camera's own flight runs on the system's millisecond clock.
float Now()
{
    return static_cast<float>(gGameServices.milliseconds()) * 0.001f;
}
int32_t ReplayRunning()
{
    return bz_Replay_GetLevel() >= BZ_REPLAY_LEVEL_LOCKED && bz_Replay_IsPlayingBack() &&
           !bzgReplay.busy && bz_Replay_GetRate() == 1.0f;
}
int32_t ShotCount()
{
    return gShots.shotCount;
}
int32_t PauseReplay()
{
    if (bz_Replay_GetEffectiveRate() == 0.0f)
        return 0;
    bz_Replay_Pause();
    return 1;
}
void ResumeReplay()
{
    bz_Replay_Resume();
}
void PlayStep()
{
    bzgReplay.stepping = 1;
    bz_Replay_Play(1);
    bzgReplay.stepping = 0;
}
void StepFrame()
{
    bz_Replay_StepFrame();
}
// The replay view's reset clears the followed shot, a word of the replay control: the
// forensics sit below the replay and cannot reach it, so the reset is the replay's own.
void ResetReplayView()
{
    Sound_ClearBulletView();
}
// The bullet camera's hold on the view needs no flag of its own beside the near clip: the shot
// it follows (the replay control's followed shot, set as the shot is taken) is the one word that
// the tape panel, the transport keys, the HUD, the sound and the camera's own update read to
// know that the bullet camera has the view, and clearing it gives the view back.
void StartView()
{
    GameCamera *camera = Camera_Get();
    if (!camera || !camera->viewport)
        return;
    float farClip = 0.0f;
    float nearClip = 0.0f;
    bz_Viewport_GetClipPlanes(camera->viewport, &farClip, &nearClip);
    bz_Viewport_SetClipPlanes(camera->viewport, kNearClip, farClip);
}
void Place(bzLump *camera, const bzV3 *position, const bzV3 *direction)
{
    if (!camera)
        return;
    bz_M34_FromForwardUp(&camera->matrix, direction, &kUp, 0);
    camera->matrix.row[3] = *position;
}

// The point a fraction t along from -> to.
bzV3 Along(const bzV3 &from, const bzV3 &to, float t)
{
    bzV3 step;
    bz_V3_SubInto(&to, &from, &step);
    return {{{from.x + step.x * t, from.y + step.y * t, from.z + step.z * t}}};
}

bzV3 Direction(const bzV3 &from, const bzV3 &to)
{
    bzV3 step;
    bz_V3_SubInto(&to, &from, &step);
    return step;
}

bool HasImpact(const ShotRecord &shot)
{
    return shot.pathCount > 0 && shot.firstImpactTime != 0.0f &&
           shot.firstImpactTime != shot.fireTime;
}

float PieceSpeed(const ShotRecord &shot, int32_t piece)
{
    if (piece >= 1 && piece < shot.pathCount && shot.pathCount >= 2 &&
        shot.paths[piece].distance < kShortPiece)
        return kSlowSpeed;
    return kTrackSpeed;
}

void StopFollowing()
{
    gBulletCamera.hooks.resetReplayView();
    gReplayControl.followedShot = -1;
    if (gBulletCamera.paused)
        gBulletCamera.hooks.resumeReplay();
    gBulletCamera.paused = 0;
}

// Piece 0: along the track. 1 while the camera rides it.
int32_t FollowTrack(bzLump *camera, float replayTime, const ShotRecord &shot, float now)
{
    const BulletCameraHooks &h = gBulletCamera.hooks;
    ReplayControlState &rc = gReplayControl;
    const bool impact = HasImpact(shot);
    float d = (now - rc.followStart) * kTrackSpeed;
    const int32_t count = shot.trackCount < SHOT_TRACK_POINTS ? shot.trackCount : SHOT_TRACK_POINTS;
    for (int32_t i = 0; i < count; ++i)
    {
        const bool last = i == count - 1;
        if (last && !impact)
        {
            h.playStep();
            StopFollowing();
            return 0;
        }
        const bzV3 &from = shot.track[i].position;
        const bzV3 &to = last ? shot.paths[0].hitPoint : shot.track[i + 1].position;
        const bzV3 step = Direction(from, to);
        const float length = bz_V3_Length(&step);
        d -= length;
        const bool behind = replayTime < shot.track[i].time;
        if (behind)
            h.playStep();
        if (d <= 0.0f || behind)
        {
            const float t = length > 0.0f ? 1.0f + d / length : 1.0f;
            const bzV3 position = Along(from, to, t);
            h.place(camera, &position, &step);
            break;
        }
    }
    if (d > 0.0f && impact)
    {
        rc.followedPiece = 1;
        Sound_SetBulletViewTime(now);
    }
    else if (count == 0 && !impact)
    {
        // A shot with no track and no impact has nothing to ride: waiting on it would hold the
        // camera on this piece for good, so the ride ends here.
        StopFollowing();
        return 0;
    }
    return 1;
}

// Pieces 1 and on: along the paths. 1 while the camera rides one.
int32_t FollowPaths(bzLump *camera, const ShotRecord &shot, float now)
{
    const BulletCameraHooks &h = gBulletCamera.hooks;
    ReplayControlState &rc = gReplayControl;
    const int32_t paths = shot.pathCount < SHOT_PATHS ? shot.pathCount : SHOT_PATHS;
    for (;;)
    {
        const int32_t n = rc.followedPiece;
        float f = 1.0f;
        if (n < paths)
        {
            const float v = PieceSpeed(shot, n);
            const bzV3 &from = shot.paths[n - 1].hitPoint;
            const bzV3 &to = shot.paths[n].hitPoint;
            const bzV3 piece = Direction(from, to);
            float length = bz_V3_Length(&piece);
            if (length < v * kLeastPieceTime)
                length = v * kLeastPieceTime;
            f = (now - rc.followStart) * v / length;
            if (f < 1.0f)
            {
                gBulletCamera.fraction = f;
                const bzV3 position = Along(from, to, f);
                h.place(camera, &position, &piece);
                return 1;
            }
        }
        rc.followedPiece = n + 1;
        if (rc.followedPiece >= paths)
            break;
        Sound_SetBulletViewTime(now);
    }
    h.stepFrame();
    StopFollowing();
    return 0;
}
} // namespace

const BulletCameraHooks gBulletCameraHooksDefault = {
    Now,      ReplayRunning, ShotCount,       PauseReplay, ResumeReplay,
    PlayStep, StepFrame,     ResetReplayView, StartView,   Place,
};

BulletCameraState gBulletCamera = {gBulletCameraHooksDefault, 0.0f, 0.0f, 0};

void BulletCamera_Reset()
{
    gBulletCamera.fraction = 0.0f;
    gBulletCamera.lastFlightEnd = 0.0f;
    gBulletCamera.paused = 0;
}

int32_t Forensic_FollowBullet(bzLump *cameraLump, int32_t, float replayTime,
                              const ForensicRecord *record)
{
    const BulletCameraHooks &h = gBulletCamera.hooks;
    ReplayControlState &rc = gReplayControl;
    if (!record)
        return 0;
    const float now = h.now();
    if (rc.followedShot < 0 || rc.followedShot >= SHOT_RECORDS)
    {
        rc.followedShot = -1;
        int32_t count = h.shotCount();
        if (!h.replayRunning() || count <= 0)
            return 0;
        if (count > SHOT_RECORDS - 1)
            count = SHOT_RECORDS - 1; // the last record holds the run's end
        for (int32_t i = 0; i < count; ++i)
        {
            const ShotRecord &shot = record->shots[i];
            if (replayTime == shot.fireTime ||
                (shot.fireTime <= replayTime && gBulletCamera.lastFlightEnd < shot.flightEndTime))
            {
                gBulletCamera.paused = h.pauseReplay();
                rc.followedShot = i;
                rc.followedPiece = 0;
                Sound_SetBulletViewTime(now);
                gBulletCamera.fraction = 0.0f;
                h.startView();
                gBulletCamera.lastFlightEnd = shot.flightEndTime;
                break;
            }
        }
        return 0;
    }
    const ShotRecord &shot = record->shots[rc.followedShot];
    if (rc.followedPiece == 0)
        return FollowTrack(cameraLump, replayTime, shot, now);
    return FollowPaths(cameraLump, shot, now);
}
