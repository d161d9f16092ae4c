// The game camera: the one camera through which every game view is drawn. In the run it is the
// shooter's eye behind the rifle scope, turned by the mouse within its limits, zoomed by the
// scope control, kicked while the rifle is made ready after a shot and raised or lowered with
// the crouch control; in the replay it becomes a still view, a tracking camera that rides with
// one actor and looks at another, an orbit camera or a free-fly camera. Main thread only; the
// per-frame entries allocate nothing.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzViewport;
struct bzFlyControl;
struct bzReplaySession;
struct GameContext;

enum GameCameraMode : int32_t
{
    CAMERA_MODE_SHOOTER = 0,
    CAMERA_MODE_STILL = 1,
    CAMERA_MODE_TRACK = 2,
    CAMERA_MODE_STILL_2 = 3,
    CAMERA_MODE_CAR_ORBIT = 4,
    CAMERA_MODE_FREE_FLY = 5,
    CAMERA_MODE_ACTOR_ORBIT = 6,
};

struct GameCamera
{
    bzLump *lump;         // its matrix is the view; its object the bzCamera
    bzViewport *viewport; // the game viewport that shows it
    bzFlyControl *fly;    // the free-fly control of mode 5
    int32_t mode;         // GameCameraMode; any other value leaves the camera where it is
    float yaw;            // orbit angles, degrees; yaw kept in [0, 360]
    float pitch;
    float roll;
    uint8_t eulerFlags;
    float sideOffset; // orbit offsets
    float heightOffset;
    float distance;
};

// One row of a kick table: each step is reached at the end of the row.
struct CameraKickStep
{
    float duration; // seconds
    float pitch;
    float yaw;
    float pushBack;
};

// The module's state beside the record.
struct GameCameraState
{
    GameCamera camera;
    int32_t created;
    int32_t zoomed;
    bzV3 aim;         // the shooter's view direction, unit
    float eyeStart;   // seconds; 0: no raise or lower running
    int32_t eyeState; // 0 lowered, 1 raised
    const CameraKickStep *kick;
    int32_t kickRows;
    int32_t kickRow; // -1: no kick
    float kickStart;
    float kickPitch; // the sums of the rows passed
    float kickYaw;
    float kickPush;
    bzV3 kickOffset;   // added to the shooter's eye
    bzV3 viewpoint[3]; // the lowered eye E0, the aim offset D, the raised eye E1
    // The tracking camera.
    void *anchor;
    bzV3 anchorOffset; // or the absolute position without an anchor
    bzV3 up;
    void *lookAt;
    bzV3 lookAtOffset; // or the absolute point without a look-at actor
    float userYaw;
    float userHeight;
    float userDistance;
    float blendStart;
    int32_t blendDone;
    int32_t rememberedMode;   // the mode before the free-fly cycle; 5 before any
    float storedRotation[9];  // the shooter rotation last played back
    bzReplaySession *session; // "Camera"
    // What the level, the script actors and the replay control give the camera; each falls
    // back as said while its module is not there.
    bzBox bounds; // the level's camera bounds; none set: no clamp
    int32_t boundsSet;
    // 1 while the replay's user camera is on (the player steers the free view); null: off.
    int32_t (*userCamera)();
    bzLump *limousine; // the car orbit's centre; null: the overhead view
    void *orbitActor;  // the actor orbit's centre; null: the overhead view
    // An actor's frame (null: absolute points).
    const bzM34 *(*actorMatrix)(void *actor);
    // The top of an actor's bounding box in its own frame (null: 0).
    float (*actorTop)(void *actor);
    // The ground below a point into ground: 1, or 0 when there is none.
    int32_t (*findGround)(const bzV3 *point, bzV3 *ground);
    // 1 when the replay changed the tracking camera's target this frame.
    int32_t (*targetChanged)();
};

extern GameCameraState gGameCamera;

// Bits of Camera_UpdateUserControl's result.
enum : int32_t
{
    CAMERA_AIM_ZOOMED = 1,
    CAMERA_AIM_REFUSED = 2,
};

// The camera lump (identity, the given field of view), a sound listener, its free-fly control
// and the record's defaults; the render set-up calls it once. The camera record, or null when
// the lump cannot be made.
GameCamera *Camera_Create(float fieldOfView);
// Frees the free-fly control and forgets the camera (the lump belongs to the viewports).
void Camera_Destroy();
// The replay session "Camera" of 36-byte rotations; made after Camera_Create.
void Camera_CreateSession();
GameCamera *Camera_Get();

// Which pair of the general settings' clip distances the camera's zoom takes: the second pair
// through the scope on a display of 16 bits or fewer, else the first.
int32_t Camera_ClipPair();
void Camera_SetFieldOfView(GameCamera *camera);
void Camera_ToggleZoom(GameCamera *camera);
void Camera_SetHalfFieldOfView(GameCamera *camera, float angle);
void Camera_SetMode(int32_t mode);
void Camera_CycleMode();
void Camera_StepMode(int32_t delta);
int32_t Camera_SetModeWithTarget(int32_t mode, void *anchor, const bzV3 *offset, void *lookAt);

// The shooter's eye at E0 looking at E0 + D; the raise starts now. viewpoint: E0, D, E1.
void Camera_Reset(GameCamera *camera, const bzV3 *viewpoint);
// Aim direction = D plus each low nibble of the three bytes less 7 on its axis.
void Camera_SetStartPosition(uint32_t packed, const bzV3 *viewpoint);
// The scope aim by the mouse (degrees); CAMERA_AIM_* bits.
int32_t Camera_UpdateUserControl(float yawDelta, float pitchDelta, float time);
// Turns the rifle direction by the same mouse counts; flags from Camera_UpdateUserControl.
void Camera_MoveByMouse(int32_t flags, float dx, float dy, const bzV3 *up, bzV3 *direction);
void Camera_StartKick(float time);
void Camera_StartNudge(float time);
void Camera_StartEyeTransition(float time);
// The shooter's eye position (mode 0) for the time.
void Camera_UpdateShooterView(GameCamera *camera, float time);

void Camera_SetAnchor(void *actor, int32_t force, const bzV3 *up, const bzV3 *offset);
void Camera_SetLookAt(void *actor, int32_t force, const bzV3 *offset);
void Camera_ClearBlend();
void Camera_ClearUserOffsets();
void Camera_Pan(float amount, float speed);
void Camera_LookAtPoint(const bzV3 *point, float roll);
// The replay session's apply: the played-back shooter rotation (nine floats).
void Camera_SetOrientation(const float *rotation);
void Camera_RecordRotation(GameCamera *camera);
void Camera_SetOverheadView(GameCamera *camera);
// The tracking camera (mode 2), its keys of the user orbit, and the two orbit cameras.
void Camera_UpdateTrack(GameCamera *camera, float frameTime);
void Camera_UpdateTrackKeys(float frameTime);
void Camera_UpdateCarOrbit(GameCamera *camera, float frameTime);
void Camera_UpdateActorOrbit(GameCamera *camera, float frameTime);
// 1 when the level's lump tree stands between the camera and the point of the lump's box
// picked by the three fractions (a negative fraction takes -(minimum x f), else maximum x f),
// in the lump's world frame.
int32_t Camera_IsViewBlocked(float fx, float fy, float fz, bzLump *lump);
// The world point under a screen point (the game viewport's pick ray against "World"): hit 1
// with the point clamped into the camera bounds and the hit surface (normal, distance); a
// script actor's lump gives the actor, the point (0, 0, 0) and the surface (0, 1, 0, 0).
void Camera_PickScreenPoint(float x, float y, bzV3 *point, void **actor, float *surface,
                            int32_t *hit);
void Camera_UpdateFrame(GameCamera *camera, float frameTime, float time, GameContext *context);
// Camera_UpdateFrame in game states 3, 6 and 7 with a context.
void Camera_UpdateFrameIfPlaying(float frameTime, float time, GameContext *context);
