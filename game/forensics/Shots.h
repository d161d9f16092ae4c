// The shots of a run: firing the rifle, flying the latest bullet a step of 0.02 s at a time
// through the world's lump tree (gravity, drag in free flight, a least speed), recording every
// surface it meets as a path of its shot record, and closing the flight when it comes to rest,
// after 0.5 s without a hit, on entering the target car's zone box or when the run ends. What
// a hit does to the bullet is decided by the wounds (Wounds.h). The after-shot sequence makes
// the rifle ready again: the reload cue and the camera's kick half a second after a shot,
// ready to fire a second later. Main thread only; firing and flying take nothing from the
// heap (the run's record is allocated once, on first use).
#pragma once

#include "game/common/ShotRecord.h"

#include <cstdint>

struct GameContext;

// Flight constants.
constexpr float SHOT_MUZZLE_SPEED = 563.88f; // 1,850 ft/s
constexpr float SHOT_STEP = 0.02f;
constexpr float SHOT_CLOSING_STEP = 0.2f;
constexpr float SHOT_GRAVITY = 9.80665f;
constexpr float SHOT_DRAG = 0.2032f;       // of the speed per second
constexpr float SHOT_LEAST_SPEED = 30.48f; // 100 ft/s
constexpr float SHOT_FLIGHT_TIME = 0.5f;   // closed after this long without a hit
constexpr float SHOT_PROBE_LENGTH = 30.0f; // the look-ahead after a pass-through
constexpr float SHOT_PROBE_FRAME_TIME = 10000.0f;
constexpr float SHOT_OPEN_END = 100.0f;
constexpr float SHOT_DISTURBANCE_DELAY = 60.0f;
// The bullet query: the lump filter, the sides override and two-sided faces.
constexpr uint32_t SHOT_QUERY_KIND = 13;
// Results of Forensic_TraceBullet.
enum : int32_t
{
    SHOT_TRACE_ON = 0,
    SHOT_TRACE_STOPS_HERE = 1, // the wounds want the caller to decide
};
// The rifle's states (ShotState::rifleState).
enum : int32_t
{
    SHOT_PHASE_FIRED = 0,
    SHOT_PHASE_RELOADING = 1,
    SHOT_PHASE_READY = 2,
};

struct ShotState
{
    // The rifle's state (SHOT_PHASE_*): fired, reloading (no zooming in, no firing), ready.
    int32_t rifleState = SHOT_PHASE_READY;
    ForensicRecord *record; // the run's record, also in the game context
    int32_t shotCount;      // shots fired in this run, 0 to 40
    float lastFireTime;
    // The quick view: no after-shot cue or camera move, and the rifle ready again 0.05 s after
    // a shot. The fire control has no control that asks for it, so in the game it stays off;
    // Forensic_SetQuickView is there for a fire control that offers it.
    int32_t quickView;
    // The run's random start, from the run word at each reset: a point near the level's base
    // point, a unit direction, and the transform they make with the up axis (0, 1, 0).
    bzV3 basePoint;
    bzV3 startPoint;
    bzV3 startDirection;
    bzM34 startTransform;
};
extern ShotState gShots;

// The run's record: allocated (zero-filled) on first use and kept in the context.
ForensicRecord *Forensic_GetRecord(GameContext *context);
// Gives the record back (the game's exit and tests).
void Forensic_FreeRecord(GameContext *context);
// Fires a shot at time along the rifle (the game camera's lump) with the aim values kept.
// With 40 shots recorded the rifle does nothing more in that run.
void Forensic_FireShot(float frameTime, float time, GameContext *context, const float *aim);
// Once a frame: the latest bullet's steps up to this frame, then the after-shot sequence.
void Forensic_UpdateShots(float frameTime, float time, GameContext *context);
// The run's end: the latest bullet's flight is closed at once.
void Forensic_StepBullets(float time, GameContext *context);
void Forensic_AdvanceBullet(ForensicRecord *record, float frameTime, float time, int32_t force);
// One flight step of the shot (see Shots.cpp); SHOT_TRACE_STOPS_HERE or SHOT_TRACE_ON.
int32_t Forensic_TraceBullet(ShotRecord *shot, int32_t secondPass, int32_t close, float frameTime,
                             float time);
// The target car's world transform and its four parts' own transforms (in their parents'
// frames), as the analysis puts them back.
void Forensic_SnapshotTargetCar(ShotRecord *shot);
// The event reset: ready to fire, no shot fired, and the random start from the run word of the
// run's score record.
void Forensic_ResetShotState();
// The random start of a run word s: the base point + ((s & 15) - 7, ((s >> 8) & 15) - 7,
// ((s >> 16) & 15) - 7), the direction normalise((s & 127) - 64, ((s >> 11) & 127) - 64,
// ((s >> 21) & 127) - 64) (the z axis if that is 0), and the transform whose z row is the
// direction, y row as near the up axis as it allows and position the point.
void Forensic_RandomStart(uint32_t s, const bzV3 *base, bzV3 *point, bzV3 *direction,
                          bzM34 *transform);
// Switches the quick view on or off. Nothing in the game calls it: the game's fire control
// offers no quick view (see ShotState::quickView).
void Forensic_SetQuickView(int32_t on);
// The alpha of the scope's disabled image at time: 1 from a shot until the rifle is worked,
// falling to 0 while it is made ready, 0 while it may fire.
float Forensic_RifleFlash(float time);
// The latest shot fired, or null.
ShotRecord *Forensic_LatestShot();
