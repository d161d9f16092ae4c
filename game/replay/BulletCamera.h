// The bullet camera: while the action replay plays back, the camera rides with each shot's
// bullet. When the playback reaches a shot it pauses; the camera flies along the bullet's
// recorded track at 150 m/s in real time, pulling the replay forward as it passes the times at
// which the bullet was there, then along the bullet's paths piece by piece (at 2 m/s through
// the short pieces of a shot with several paths, such as the way through a body), and after the
// last path the playback steps on and, when the camera paused it, moves on again. The game camera
// calls it each frame and takes over again when it returns 0. The followed shot, its piece and the
// piece's start live in the replay control's state; the rest here. Main thread only; nothing is
// allocated.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct ForensicRecord;

// What the bullet camera reaches outside itself; a test puts recording stand-ins here.
struct BulletCameraHooks
{
    float (*now)();             // the engine's millisecond clock, seconds
    int32_t (*replayRunning)(); // playing back, not inside a step, at rate 1.0
    int32_t (*shotCount)();     // shots fired in the run
    int32_t (*pauseReplay)();   // pauses when moving; 1 when it paused
    void (*resumeReplay)();     // lets a paused playback move on
    void (*playStep)();         // one step forward, the in-step flag set
    void (*stepFrame)();        // one frame forward
    void (*resetReplayView)();  // gives the camera back to the replay view
    void (*startView)();        // the game view's near clip of 0.005, its far clip kept
    void (*place)(bzLump *camera, const bzV3 *position, const bzV3 *direction);
};

struct BulletCameraState
{
    BulletCameraHooks hooks;
    float fraction;      // reached on the current path piece
    float lastFlightEnd; // flight-end time of the last shot followed
    int32_t paused;      // 1 when taking the shot paused the playback: it moves on after
};

extern BulletCameraState gBulletCamera;
extern const BulletCameraHooks gBulletCameraHooksDefault;

// 1 while it drives the camera, 0 otherwise.
int32_t Forensic_FollowBullet(bzLump *cameraLump, int32_t ignored, float replayTime,
                              const ForensicRecord *record);
// Forgets the shots followed (a new playback pass follows them again).
void BulletCamera_Reset();
