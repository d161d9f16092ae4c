#include "game/view/Camera.h"

#include "game/view/ViewSeam.h"
#include "controls/Controls.h"
#include "controls/FlyControl.h"
#include "core/Clock.h"
#include "game/common/GameContext.h"
#include "game/common/GameState.h"
#include "game/common/GameControls.h"
#include "game/common/GameServices.h"
#include "game/common/Settings.h"
#include "game/view/ViewPorts.h"
#include "maths/Euler.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "render/Viewport.h"
#include "replay/Replay.h"
#include "replay/ReplayUndoModes.h"
#include "scene/Bounds.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "sound/Sound.h"

#include <cmath>
#include <cstring>
#include <iterator>

GameCameraState gGameCamera;

namespace
{
constexpr float kDegreesPerCount = 0.2f;
constexpr float kAimLimitY = 0.9848077f;     // 10 degrees from straight up or down
constexpr float kRifleLimitUp = 0.97480774f; // 12.9 degrees from the up axis
constexpr float kKickPitchScale = 0.3f;
constexpr float kKickYawScale = 0.2f;
constexpr float kEyeSeconds = 0.5f;
constexpr float kLookAtNear = 0.0001f;
constexpr float kPanLimit = 100.0f;
constexpr float kPanLarge = 500.0f;
constexpr float kPanLargeScale = 20.0f;
constexpr uint32_t kSessionEventSize = 36;
constexpr uint8_t kEulerFlags = 0x12;
constexpr uint32_t kOrientationFlags = 5;
constexpr float kOrientationMin = -5.0f;
constexpr float kOrientationMax = 40.0f;

constexpr CameraKickStep kKick[] = {
    {0.16f, 1.0f, 0.8f, 0.0f},  {0.09f, -0.2f, -0.3f, 0.0f}, {0.25f, 1.0f, -0.3f, 0.0f},
    {0.24f, -0.5f, 0.0f, 0.0f}, {0.09f, -1.0f, -0.3f, 0.0f}, {0.05f, -0.3f, 0.1f, 0.0f},
};
constexpr CameraKickStep kNudge[] = {
    {0.05f, 0.75f, 0.0f, -0.005f},
    {0.2f, -0.75f, 0.0f, 0.005f},
};

const bzV3 kWorldUp = {{{0.0f, 1.0f, 0.0f}}};

bzCamera *LumpCamera(const GameCamera *camera)
{
    return camera && camera->lump ? static_cast<bzCamera *>(camera->lump->object) : nullptr;
}

bool Finite(const bzV3 &v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// v turned by deg degrees about axis (normalised by the builder; a zero axis leaves v).
bzV3 RotateAbout(const bzV3 &v, const bzV3 &axis, float deg)
{
    bzM33 m;
    bz_M33_FromAxisAngle(&m, &axis, deg);
    bzV3 out;
    bz_M33_RotateV3Into(&m, &out, &v);
    return out;
}

// The unit vector of v, or false when it has no length.
bool Unit(const bzV3 &v, bzV3 *out)
{
    const float length = bz_V3_Length(&v);
    if (!(length > 0.0f) || !std::isfinite(length))
        return false;
    bz_V3_ScaleInto(&v, out, 1.0f / length);
    return true;
}

// The rotation rows of a view direction with the world up: z the direction, x = -(z x up),
// y = -(z x (z x up)), each normalised.
void RowsFromDirection(const bzV3 &direction, bzM34 *m)
{
    bzV3 z;
    if (!Unit(direction, &z))
        return;
    bzV3 side;
    bz_V3_CrossInto(&z, &kWorldUp, &side);
    bzV3 x;
    if (!Unit(side, &x))
        return;
    bz_V3_Negate(&x);
    bzV3 across;
    bz_V3_CrossInto(&z, &side, &across);
    bzV3 y;
    if (!Unit(across, &y))
        return;
    bz_V3_Negate(&y);
    m->row[0] = x;
    m->row[1] = y;
    m->row[2] = z;
}

// m's rotation := k m (k's rows taken in m's frame).
void PreMultiply(const bzM33 &k, bzM34 *m)
{
    bzM33 r;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            r.row[i].v[j] = k.row[i].v[0] * m->row[0].v[j] + k.row[i].v[1] * m->row[1].v[j] +
                            k.row[i].v[2] * m->row[2].v[j];
    for (int32_t i = 0; i < 3; ++i)
        m->row[i] = r.row[i];
}

void ResetModeWords(int32_t mode)
{
    GameCameraState &s = gGameCamera;
    s.camera.mode = mode;
    s.zoomed = 0;
    Camera_SetFieldOfView(&s.camera);
    s.blendStart = 0.0f;
    s.blendDone = 1;
}

void StartTable(const CameraKickStep *table, int32_t rows, float time)
{
    GameCameraState &s = gGameCamera;
    s.kick = table;
    s.kickRows = rows;
    s.kickRow = 0;
    s.kickStart = time;
    s.kickPitch = s.kickYaw = s.kickPush = 0.0f;
}

// The kick's turn of the camera and its offset for the time.
void ApplyKick(float time)
{
    GameCameraState &s = gGameCamera;
    if (s.kickRow < 0 || !s.kick)
    {
        s.kickOffset = {};
        return;
    }
    const CameraKickStep *row = &s.kick[s.kickRow];
    float f = (time - s.kickStart) / row->duration;
    if (f >= 1.0f)
    {
        s.kickPitch += row->pitch;
        s.kickYaw += row->yaw;
        s.kickPush += row->pushBack;
        ++s.kickRow;
        if (s.kickRow >= s.kickRows)
            s.kickRow = -1;
        f = 0.0f;
        s.kickStart = time;
    }
    const CameraKickStep none = {1.0f, 0.0f, 0.0f, 0.0f};
    row = s.kickRow >= 0 ? &s.kick[s.kickRow] : &none;
    bzEulerAngles angles = {-(f * row->pitch + s.kickPitch) * kKickPitchScale,
                            -(f * row->yaw + s.kickYaw) * kKickYawScale, 0.0f, 0};
    bzM33 k;
    bz_MatrixFromEulerAngles(&k, &angles);
    bzM34 &m = s.camera.lump->matrix;
    PreMultiply(k, &m);
    const float magnification = gGameSettings.magnification;
    const float push =
        (f * row->pushBack + s.kickPush) * (s.zoomed ? magnification * magnification : 1.0f);
    bz_V3_ScaleInto(&m.row[2], &s.kickOffset, push);
}

void ApplyOrientation(bzReplaySession *, const void *data, void *, uintptr_t, float)
{
    float rotation[9];
    std::memcpy(rotation, data, sizeof rotation);
    Camera_SetOrientation(rotation);
}

constexpr float kTrackNearest = 3.0f;
constexpr float kTrackAboveGround = 1.0f;
constexpr float kTrackLowestLook = -9.0f;
constexpr float kTrackYawRate = 40.0f;
constexpr float kTrackHeightRate = 10.0f;
constexpr float kTrackPanRate = 20.0f;
constexpr float kTrackHeightLimit = 10.0f;
constexpr float kOrbitDeadZone = 0.5f;
constexpr float kOrbitRate = 40.0f;
constexpr float kOrbitKeyRate = 4.0f;
constexpr float kWheelStep = 0.25f;
constexpr uint32_t kScriptActorTag = 0x4D414342; // a script actor's first word

float Clamp(float v, float low, float high)
{
    return v < low ? low : (v > high ? high : v);
}

int32_t Held(int32_t control)
{
    return bz_Control_Held(control, 0);
}

// An actor's point: the offset in the actor's frame, or the offset itself without one.
bzV3 ActorPoint(void *actor, const bzV3 &offset)
{
    const GameCameraState &s = gGameCamera;
    const bzM34 *m = actor && s.actorMatrix ? s.actorMatrix(actor) : nullptr;
    if (!m)
        return offset;
    bzV3 out;
    bz_M34_TransformPointInto(m, &out, &offset);
    return out;
}

// A camera nearer the look-at point than the least distance moves level, straight away from
// it, until it is that far (a camera right above or below it stays).
void KeepTrackDistance(const bzV3 &look, bzV3 *p)
{
    bzV3 away;
    bz_V3_SubInto(p, &look, &away);
    if (bz_V3_Length(&away) >= kTrackNearest)
        return;
    const float level = std::hypot(away.x, away.z);
    const float wanted = std::sqrt(kTrackNearest * kTrackNearest - away.y * away.y);
    if (!(level > 0.0f))
        return;
    p->x = look.x + away.x * wanted / level;
    p->z = look.z + away.z * wanted / level;
}

void ClampToBounds(bzV3 *p)
{
    const GameCameraState &s = gGameCamera;
    if (s.boundsSet)
        bz_Box_ClampPoint(p, &s.bounds, p);
}

// The pointer's distance from the screen centre, -2.5 to 2.5, less the dead zone.
float PointerSteer(int32_t pointer, float size)
{
    float h = (static_cast<float>(pointer) / size - 0.5f) * 5.0f;
    if (h > kOrbitDeadZone)
        h -= kOrbitDeadZone;
    else if (h < -kOrbitDeadZone)
        h += kOrbitDeadZone;
    else
        h = 0.0f;
    return h;
}

// Yaw and pitch from the pointer; yaw wrapped into [0, 360].
void SteerOrbit(GameCamera *camera, float frameTime)
{
    const GameInput &in = (*gGameShell.input);
    // The pointer is in the flat layouts' 1024 x 768 units, not in pixels (Input_GetPointer
    // divides the display's pixels by width / 1024 and height / 768), and the game view fills
    // the display: over 1024 and 768 it is the pointer's share of the game view's width and
    // height at any display size.
    camera->yaw += PointerSteer(in.pointerX, 1024.0f) * frameTime * kOrbitRate;
    camera->yaw = std::fmod(camera->yaw, 360.0f);
    if (camera->yaw < 0.0f)
        camera->yaw += 360.0f;
    if (!std::isfinite(camera->yaw))
        camera->yaw = 0.0f;
    camera->pitch += PointerSteer(in.pointerY, 768.0f) * frameTime * kOrbitRate;
}

// The orbit about the origin of a frame: distance back along the turned -z axis, looking at
// the centre, raised and moved sideways; then carried into the frame.
void PlaceOrbit(GameCamera *camera, const bzM34 *frame)
{
    bzEulerAngles angles = {camera->yaw, camera->pitch, camera->roll, camera->eulerFlags};
    bzM33 r;
    bz_MatrixFromEulerAngles(&r, &angles);
    bzM34 &m = camera->lump->matrix;
    bz_V3_ScaleInto(&r.row[2], &m.row[3], -camera->distance);
    const bzV3 centre = {};
    bzV3 forward;
    bz_V3_SubInto(&centre, &m.row[3], &forward);
    bz_M34_FromForwardUp(&m, &forward, &kWorldUp, 0);
    m.row[3].y += camera->heightOffset;
    bz_V3_AddScaled(&m.row[3], &m.row[0], camera->sideOffset);
    if (!frame)
        return;
    bzM34 world;
    for (int32_t i = 0; i < 3; ++i)
        bz_M33_RotateV3Into(frame, &world.row[i], &m.row[i]);
    bz_M34_TransformPointInto(frame, &world.row[3], &m.row[3]);
    m = world;
}

void OrbitKeys(GameCamera *camera, float frameTime, int32_t closer, int32_t farther, float side,
               float heightLow, float heightHigh)
{
    const float step = frameTime * kOrbitKeyRate;
    if (Held(closer))
        camera->distance -= step;
    if (Held(farther))
        camera->distance += step;
    if (Held(CONTROL_LEFT_STRAFE))
        camera->sideOffset -= step;
    if (Held(CONTROL_RIGHT_STRAFE))
        camera->sideOffset += step;
    if (Held(CONTROL_FORWARD))
        camera->heightOffset += step;
    if (Held(CONTROL_BACKWARD))
        camera->heightOffset -= step;
    camera->sideOffset = Clamp(camera->sideOffset, -side, side);
    camera->heightOffset = Clamp(camera->heightOffset, heightLow, heightHigh);
}

float NowSeconds()
{
    const GameServices &s = gGameServices;
    if (s.replayPlayingBack && s.replayPlayingBack())
        return s.replayFrameTime();
    return static_cast<float>(s.milliseconds ? s.milliseconds() : 0u) * 0.001f;
}
} // namespace

GameCamera *Camera_Create(float fieldOfView)
{
    GameCameraState &s = gGameCamera;
    s = {};
    GameCamera &c = s.camera;
    bzM34 identity = {};
    identity.row[0].x = identity.row[1].y = identity.row[2].z = 1.0f;
    c.lump = bz_Lump_CreateCamera(&identity, fieldOfView);
    if (!c.lump)
        return nullptr;
    bz_Sound_AddListener(c.lump);
    c.fly = bz_FlyControl_Create(c.lump, nullptr);
    c.mode = CAMERA_MODE_FREE_FLY;
    c.yaw = 90.0f;
    c.eulerFlags = kEulerFlags;
    c.distance = 5.0f;
    s.kickRow = -1;
    s.blendDone = 1;
    s.up = kWorldUp;
    s.aim = {{{0.0f, 0.0f, 1.0f}}};
    s.rememberedMode = CAMERA_MODE_FREE_FLY;
    s.created = 1;
    return &c;
}

void Camera_Destroy()
{
    GameCameraState &s = gGameCamera;
    if (s.camera.fly)
        bz_FlyControl_Destroy(s.camera.fly);
    // The lump goes with the viewports' trees; the sound layer must not keep it.
    if (s.created)
        bz_Sound_ClearListeners();
    s = {};
    s.kickRow = -1;
    s.blendDone = 1;
}

void Camera_CreateSession()
{
    // Played backwards, an event is undone by applying the one before it, so rewinding puts
    // the view back as it was at each earlier frame.
    gGameCamera.session =
        bz_Replay_CreateSession("Camera", kSessionEventSize, nullptr, nullptr, ApplyOrientation, 0,
                                BZ_REPLAY_UNDO_APPLY_EARLIER, nullptr);
}

GameCamera *Camera_Get()
{
    return gGameCamera.created ? &gGameCamera.camera : nullptr;
}

int32_t Camera_ClipPair()
{
    return gGameCamera.zoomed && gGameSettings.reg.bits < 17 ? 1 : 0;
}

void Camera_SetFieldOfView(GameCamera *camera)
{
    const GameSettings &g = gGameSettings;
    bzCamera *c = LumpCamera(camera);
    const int32_t pair = Camera_ClipPair();
    const float angle = gGameCamera.zoomed ? g.zoomedFieldOfView : g.fieldOfView;
    if (c)
        c->fieldOfView = angle * 0.5f;
    if (bzViewport *v = gGameViewPorts.view[GAME_VIEW_GAME])
        bz_Viewport_SetClipPlanes(v, g.nearClip[pair], g.farClip[pair]);
}

void Camera_ToggleZoom(GameCamera *camera)
{
    if (!gGameCamera.zoomed && *gViewSeam.rifleState == 1)
        return;
    gGameCamera.zoomed = !gGameCamera.zoomed;
    Camera_SetFieldOfView(camera);
}

void Camera_SetHalfFieldOfView(GameCamera *camera, float angle)
{
    if (bzCamera *c = LumpCamera(camera))
        c->fieldOfView = angle * 0.5f;
}

void Camera_SetMode(int32_t mode)
{
    ResetModeWords(mode);
}

void Camera_CycleMode()
{
    GameCameraState &s = gGameCamera;
    const int32_t mode = s.camera.mode;
    int32_t next = s.rememberedMode;
    if (mode < CAMERA_MODE_FREE_FLY)
    {
        s.rememberedMode = mode;
        next = CAMERA_MODE_FREE_FLY;
    }
    else if (mode == CAMERA_MODE_FREE_FLY)
        next = CAMERA_MODE_ACTOR_ORBIT;
    ResetModeWords(next);
}

void Camera_StepMode(int32_t delta)
{
    int32_t mode = gGameCamera.camera.mode + delta;
    if (mode > CAMERA_MODE_ACTOR_ORBIT)
        mode = 0;
    else if (mode < 0)
        mode = CAMERA_MODE_ACTOR_ORBIT;
    ResetModeWords(mode);
}

int32_t Camera_SetModeWithTarget(int32_t mode, void *anchor, const bzV3 *offset, void *lookAt)
{
    GameCameraState &s = gGameCamera;
    ResetModeWords(mode);
    s.anchor = anchor;
    s.anchorOffset = offset ? *offset : bzV3{};
    if (mode == CAMERA_MODE_TRACK)
        s.lookAt = lookAt;
    return mode - 2;
}

void Camera_Reset(GameCamera *camera, const bzV3 *viewpoint)
{
    GameCameraState &s = gGameCamera;
    for (int32_t i = 0; i < 3; ++i)
        s.viewpoint[i] = viewpoint[i];
    if (camera && camera->lump)
    {
        bzM34 &m = camera->lump->matrix;
        m = {};
        m.row[0].x = m.row[1].y = m.row[2].z = 1.0f;
        m.row[3] = viewpoint[0];
    }
    bzV3 target;
    bz_V3_AddInto(&viewpoint[0], &viewpoint[1], &target);
    Camera_LookAtPoint(&target, 0.0f);
    s.zoomed = 0;
    s.eyeState = 0;
    s.kickRow = -1;
    s.kickOffset = {};
    s.eyeStart = NowSeconds();
    Camera_SetFieldOfView(camera);
}

void Camera_SetStartPosition(uint32_t packed, const bzV3 *viewpoint)
{
    GameCameraState &s = gGameCamera;
    const bzV3 &d = viewpoint[1];
    s.aim = {{{d.x + static_cast<float>(static_cast<int32_t>(packed & 15) - 7),
               d.y + static_cast<float>(static_cast<int32_t>((packed >> 8) & 15) - 7),
               d.z + static_cast<float>(static_cast<int32_t>((packed >> 16) & 15) - 7)}}};
}

int32_t Camera_UpdateUserControl(float yawDelta, float pitchDelta, float time)
{
    GameCameraState &s = gGameCamera;
    int32_t result = s.zoomed ? CAMERA_AIM_ZOOMED : 0;
    if (!std::isfinite(yawDelta) || !std::isfinite(pitchDelta))
        yawDelta = pitchDelta = 0.0f;
    if (s.zoomed && gGameSettings.magnification != 0.0f)
    {
        yawDelta /= gGameSettings.magnification;
        pitchDelta /= gGameSettings.magnification;
    }
    bzV3 previous;
    if (!Unit(s.aim, &previous))
        previous = {{{0.0f, 0.0f, 1.0f}}};
    bzV3 turned = RotateAbout(previous, kWorldUp, yawDelta);
    bzV3 horizontal;
    bz_V3_CrossInto(&kWorldUp, &turned, &horizontal);
    turned = RotateAbout(turned, horizontal, pitchDelta);
    bzV3 next;
    if (!Unit(turned, &next) || std::fabs(next.y) > kAimLimitY)
    {
        result |= CAMERA_AIM_REFUSED;
        next = previous;
    }
    s.aim = next;
    if (!s.camera.lump)
        return result;
    RowsFromDirection(s.aim, &s.camera.lump->matrix);
    Camera_RecordRotation(&s.camera);
    ApplyKick(time);
    return result;
}

void Camera_MoveByMouse(int32_t flags, float dx, float dy, const bzV3 *up, bzV3 *direction)
{
    float yaw = dx * kDegreesPerCount;
    float pitch = dy * kDegreesPerCount;
    if (!std::isfinite(yaw) || !std::isfinite(pitch))
        return;
    if ((flags & CAMERA_AIM_ZOOMED) && gGameSettings.magnification != 0.0f)
    {
        yaw /= gGameSettings.magnification;
        pitch /= gGameSettings.magnification;
    }
    bzV3 axis;
    if (!Unit(*up, &axis))
        return;
    const bzV3 turned = RotateAbout(*direction, axis, yaw);
    // The side axis is taken as the scope's (up x direction), so that the rifle pitches the
    // same way as the view it is aimed through.
    bzV3 side;
    bz_V3_CrossInto(&axis, &turned, &side);
    bzV3 result;
    if (!Unit(RotateAbout(turned, side, pitch), &result) || !Finite(result))
        return;
    if (std::fabs(bz_V3_Dot(&result, &axis)) >= kRifleLimitUp && (flags & CAMERA_AIM_REFUSED))
        return;
    *direction = result;
}

void Camera_StartKick(float time)
{
    StartTable(kKick, static_cast<int32_t>(std::size(kKick)), time);
}

void Camera_StartNudge(float time)
{
    StartTable(kNudge, static_cast<int32_t>(std::size(kNudge)), time);
}

void Camera_StartEyeTransition(float time)
{
    gGameCamera.eyeStart = time;
}

void Camera_UpdateShooterView(GameCamera *camera, float time)
{
    GameCameraState &s = gGameCamera;
    if (!camera || !camera->lump)
        return;
    bzM34 &m = camera->lump->matrix;
    if (gGameServices.replayPlayingBack && gGameServices.replayPlayingBack())
    {
        // The bullet-path view's hold on the camera comes with the shot code.
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j)
                m.row[i].v[j] = s.storedRotation[i * 3 + j];
        m.row[3] = s.viewpoint[2];
        return;
    }
    float u = static_cast<float>(s.eyeState);
    if (s.eyeStart != 0.0f)
    {
        const float t = time - s.eyeStart;
        if (t < kEyeSeconds)
            u = s.eyeState ? 1.0f - 2.0f * t : 2.0f * t;
        else
        {
            s.eyeState = !s.eyeState;
            s.eyeStart = 0.0f;
            u = static_cast<float>(s.eyeState);
        }
    }
    bzV3 rise;
    bz_V3_SubInto(&s.viewpoint[2], &s.viewpoint[0], &rise);
    bzV3 p;
    bz_V3_AddScaledInto(&s.viewpoint[0], &rise, u, &p);
    bz_V3_Add(&p, &s.kickOffset);
    m.row[3] = p;
}

void Camera_SetAnchor(void *actor, int32_t force, const bzV3 *up, const bzV3 *offset)
{
    GameCameraState &s = gGameCamera;
    Camera_ClearUserOffsets();
    Camera_ClearBlend();
    if (!force && actor && actor == s.lookAt)
        return;
    s.up = up ? *up : kWorldUp;
    const bzV3 o = offset ? *offset : bzV3{};
    if (actor)
    {
        // A metre above the top of the actor's bounding box.
        const float top = s.actorTop ? s.actorTop(actor) : 0.0f;
        s.anchor = actor;
        s.anchorOffset = {{{o.x, top + 1.0f + o.y, o.z}}};
        return;
    }
    s.anchor = nullptr;
    bz_V3_AddInto(&o, &s.up, &s.anchorOffset);
}

void Camera_SetLookAt(void *actor, int32_t force, const bzV3 *offset)
{
    GameCameraState &s = gGameCamera;
    Camera_ClearUserOffsets();
    Camera_ClearBlend();
    if (!force && actor && actor == s.anchor)
        return;
    s.lookAt = actor;
    s.lookAtOffset = offset ? *offset : bzV3{};
}

void Camera_ClearBlend()
{
    gGameCamera.blendStart = 0.0f;
    gGameCamera.blendDone = 1;
}

void Camera_ClearUserOffsets()
{
    gGameCamera.userYaw = gGameCamera.userHeight = gGameCamera.userDistance = 0.0f;
}

void Camera_Pan(float amount, float speed)
{
    GameCameraState &s = gGameCamera;
    if (!std::isfinite(amount))
        return;
    if (std::fabs(amount) > kPanLarge)
        amount = (amount > 0.0f ? 1.0f : -1.0f) * speed * kPanLargeScale;
    float d = s.userDistance + amount;
    d = d < -kPanLimit ? -kPanLimit : (d > kPanLimit ? kPanLimit : d);
    s.userDistance = d;
}

void Camera_LookAtPoint(const bzV3 *point, float roll)
{
    GameCamera &c = gGameCamera.camera;
    if (!c.lump || !Finite(*point))
        return;
    bzM34 &m = c.lump->matrix;
    bzV3 forward;
    bz_V3_SubInto(point, &m.row[3], &forward);
    if (bz_V3_LengthSq(&forward) <= kLookAtNear)
        return;
    bz_M34_FromForwardUp(&m, &forward, &kWorldUp, 0);
    if (roll != 0.0f)
        bz_M34_PreRotateX(&m, roll);
}

void Camera_SetOrientation(const float *rotation)
{
    GameCameraState &s = gGameCamera;
    std::memcpy(s.storedRotation, rotation, sizeof s.storedRotation);
    if (!s.camera.lump)
        return;
    bzM33 r;
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            r.row[i].v[j] = rotation[i * 3 + j];
    bzEulerAngles angles = {0.0f, 0.0f, 0.0f, kOrientationFlags};
    bz_MatrixToEulerAngles(&r, &angles);
    float first = angles.a0;
    first = first < kOrientationMin ? kOrientationMin
                                    : (first > kOrientationMax ? kOrientationMax : first);
    bzEulerAngles set = {first - 90.0f, 0.0f, 0.0f, kOrientationFlags};
    bz_MatrixFromEulerAngles(&s.camera.lump->matrix, &set);
}

void Camera_RecordRotation(GameCamera *camera)
{
    GameCameraState &s = gGameCamera;
    if (!s.session || !camera || !camera->lump)
        return;
    if (gGameServices.replayPlayingBack && gGameServices.replayPlayingBack())
        return;
    float rotation[9];
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = 0; j < 3; ++j)
            rotation[i * 3 + j] = camera->lump->matrix.row[i].v[j];
    bz_Replay_RecordEvent(s.session, 0, rotation);
}

void Camera_SetOverheadView(GameCamera *camera)
{
    if (!camera || !camera->lump)
        return;
    bzM34 &m = camera->lump->matrix;
    m.row[0] = {{{0.0f, 0.0f, 1.0f}}};
    m.row[1] = {{{-1.0f, 0.0f, 0.0f}}};
    m.row[2] = {{{0.0f, -1.0f, 0.0f}}};
    m.row[3] = {{{55.0f, 100.0f, -15.0f}}};
}

void Camera_UpdateTrackKeys(float frameTime)
{
    GameCameraState &s = gGameCamera;
    GameInput &in = (*gGameShell.input);
    if (Held(CONTROL_LEFT_STRAFE))
        s.userYaw += frameTime * kTrackYawRate;
    if (Held(CONTROL_RIGHT_STRAFE))
        s.userYaw -= frameTime * kTrackYawRate;
    if (Held(CONTROL_FORWARD))
        s.userHeight += frameTime * kTrackHeightRate;
    if (Held(CONTROL_BACKWARD))
        s.userHeight -= frameTime * kTrackHeightRate;
    if (Held(CONTROL_AR_ZOOM_OUT))
        Camera_Pan(frameTime * kTrackPanRate, 1.0f);
    if (Held(CONTROL_AR_ZOOM_IN))
        Camera_Pan(frameTime * -kTrackPanRate, 1.0f);
    for (; in.wheel > 0; --in.wheel)
        Camera_Pan(-1.0f, 1.0f);
    for (; in.wheel < 0; ++in.wheel)
        Camera_Pan(1.0f, 1.0f);
    s.userHeight = Clamp(s.userHeight, -kTrackHeightLimit, kTrackHeightLimit);
}

void Camera_UpdateTrack(GameCamera *camera, float frameTime)
{
    GameCameraState &s = gGameCamera;
    bzM34 &m = camera->lump->matrix;
    bzV3 position = ActorPoint(s.anchor, s.anchorOffset);
    bzV3 look = ActorPoint(s.lookAt, s.lookAtOffset);
    if (look.y < kTrackLowestLook)
        look.y = kTrackLowestLook;
    if (s.userCamera && s.userCamera())
    {
        Camera_UpdateTrackKeys(frameTime);
        bzV3 away;
        bz_V3_SubInto(&position, &look, &away);
        away = RotateAbout(away, kWorldUp, s.userYaw);
        const float length = bz_V3_Length(&away);
        if (s.userDistance + length < kTrackNearest)
            s.userDistance = kTrackNearest - length;
        bzV3 direction = {{{0.0f, 0.0f, -1.0f}}};
        if (!Unit(away, &direction))
            direction = {{{0.0f, 0.0f, -1.0f}}};
        bz_V3_AddInto(&look, &away, &position);
        bz_V3_AddScaled(&position, &direction, s.userDistance);
        if (s.userHeight != 0.0f)
        {
            bzV3 lift = kWorldUp;
            if (std::fabs(direction.y) >= 0.999f)
            {
                // Looking straight down or up: the camera's own y axis, kept when it points
                // the way the offset asks.
                lift = m.row[1];
                if (bz_V3_Dot(&lift, &kWorldUp) * s.userHeight < 0.0f)
                    lift = {};
                bz_V3_Scale(&lift, s.userHeight > 0.0f ? s.userHeight : -s.userHeight);
            }
            else
            {
                bz_V3_SubScaled(&lift, &direction, direction.y);
                bz_V3_Normalise(&lift);
                bz_V3_Scale(&lift, s.userHeight);
            }
            bz_V3_Add(&position, &lift);
        }
        bzV3 ground;
        if (s.findGround && s.findGround(&position, &ground) &&
            position.y - ground.y < kTrackAboveGround)
        {
            position.y = ground.y + kTrackAboveGround;
            // Lifted towards a look-at point above the lowered camera it may come within the
            // least distance again: it then steps back level, away from the point, to 3 m, so
            // that the player cannot drive the camera into what it watches by lowering it.
            KeepTrackDistance(look, &position);
        }
        ClampToBounds(&position);
        const bzM34 *frame = s.anchor && s.actorMatrix ? s.actorMatrix(s.anchor) : nullptr;
        if (frame)
            bz_M34_InverseTransformPointInto(frame, &s.anchorOffset, &position);
        else
            s.anchorOffset = position;
        Camera_ClearUserOffsets();
    }
    else
        ClampToBounds(&position);
    if (Finite(position))
        m.row[3] = position;
    Camera_LookAtPoint(&look, 0.0f);
}

void Camera_UpdateCarOrbit(GameCamera *camera, float frameTime)
{
    GameCameraState &s = gGameCamera;
    if (!s.limousine)
    {
        Camera_SetOverheadView(camera);
        return;
    }
    SteerOrbit(camera, frameTime);
    OrbitKeys(camera, frameTime, CONTROL_SCHEMATIC_ZOOM_IN, CONTROL_SCHEMATIC_ZOOM_OUT, 2.0f, 0.0f,
              2.0f);
    GameInput &in = (*gGameShell.input);
    for (; in.wheel > 0; --in.wheel)
        camera->distance -= kWheelStep;
    for (; in.wheel < 0; ++in.wheel)
        camera->distance += kWheelStep;
    camera->distance = Clamp(camera->distance, 2.0f, 10.0f);
    camera->pitch = Clamp(camera->pitch, 10.0f, 85.0f);
    PlaceOrbit(camera, &s.limousine->matrix);
}

void Camera_UpdateActorOrbit(GameCamera *camera, float frameTime)
{
    GameCameraState &s = gGameCamera;
    const bzM34 *frame = s.orbitActor && s.actorMatrix ? s.actorMatrix(s.orbitActor) : nullptr;
    if (!frame)
    {
        Camera_SetOverheadView(camera);
        return;
    }
    SteerOrbit(camera, frameTime);
    OrbitKeys(camera, frameTime, CONTROL_FIRE, CONTROL_SCOPE, 10.0f, -10.0f, 10.0f);
    camera->pitch = Clamp(camera->pitch, 0.0f, 85.0f);
    // About the actor's position, not turned with it.
    bzM34 centre = {};
    centre.row[0].x = centre.row[1].y = centre.row[2].z = 1.0f;
    centre.row[3] = frame->row[3];
    PlaceOrbit(camera, &centre);
}

int32_t Camera_IsViewBlocked(float fx, float fy, float fz, bzLump *lump)
{
    const GameCamera &c = gGameCamera.camera;
    // The cast goes through the level's whole root, the accessories with the buildings: a lamp
    // post or a stand between the eye and the lump is as much in the way as a wall.
    bzLump *level = gGameViewPorts.level;
    if (!lump || !c.lump || !level)
        return 0;
    bzBox box = {{{{3.4028235e38f, 3.4028235e38f, 3.4028235e38f}}},
                 {{{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}}}};
    if (bz_Lump_AddBounds(&box, lump, nullptr) != 0)
        return 0;
    const float f[3] = {fx, fy, fz};
    bzV3 local;
    for (int32_t i = 0; i < 3; ++i)
        local.v[i] = f[i] < 0.0f ? -(box.min.v[i] * f[i]) : box.max.v[i] * f[i];
    // Through the lump's world transform, from its chain of matrices (the cached one is
    // relative to the last view drawn).
    bzM34 world;
    bz_Lump_GetRelativeMatrix(&world, lump, nullptr);
    bzV3 target;
    bz_M34_TransformPointInto(&world, &target, &local);
    bzRay ray = {};
    ray.origin = c.lump->matrix.row[3];
    bz_V3_SubInto(&target, &ray.origin, &ray.delta);
    ray.flag = 0;
    bzLump *hit = nullptr;
    float t = BZ_SEGMENT_LIMIT;
    return bz_Lump_RayHitsAnything(&hit, &t, &ray, level, nullptr) ? 1 : 0;
}

void Camera_PickScreenPoint(float x, float y, bzV3 *point, void **actor, float *surface,
                            int32_t *hit)
{
    *hit = 0;
    if (actor)
        *actor = nullptr;
    // The ray goes through the game view, the one the player sees the scene in and whose pixels
    // the pointer is given in: the front-end view covers the whole screen with a rectangle and an
    // aspect of its own, so its ray would miss what lies under the pointer in the game view.
    const bzViewport *view = gGameViewPorts.view[GAME_VIEW_GAME];
    bzLump *world = gGameViewPorts.world;
    if (!view || !world)
        return;
    bzViewportPick pick = {};
    if (!bz_Viewport_PickRay(view, x, y, world, nullptr, &pick))
        return;
    // The pick gives the face and its plane; the point comes from the cast of the same ray.
    float distance = 0.0f;
    bzV3 at = {};
    if (!bz_Viewport_CastRay(view, x, y, world, nullptr, &distance, nullptr, nullptr, &at, nullptr,
                             nullptr, nullptr))
        return;
    *hit = 1;
    *point = at;
    ClampToBounds(point);
    surface[0] = pick.plane.n.x;
    surface[1] = pick.plane.n.y;
    surface[2] = pick.plane.n.z;
    surface[3] = pick.plane.d;
    if (pick.lump && pick.lump->appData &&
        *static_cast<const uint32_t *>(pick.lump->appData) == kScriptActorTag)
    {
        if (actor)
            *actor = pick.lump->appData;
        *point = {};
        surface[0] = surface[2] = surface[3] = 0.0f;
        surface[1] = 1.0f;
    }
}

void Camera_UpdateFrame(GameCamera *camera, float frameTime, float time, GameContext *context)
{
    GameCameraState &s = gGameCamera;
    if (!camera || !camera->lump)
        return;
    // In the replay the bullet camera may ride with a shot instead, on the played frame's time:
    // the pass that enters the replay took its time from the run's clock before playback began.
    // It rides in whichever view the replay shows, not only in the shooter's: the player picks
    // the view a shot is watched from on the tape panel, and the ride through the target (and
    // the screen that follows it) is what each view of a shot is for; held to the shooter's view
    // alone, a shot watched from the follow-up car or the film camera would never be followed.
    if (*gGameShell.state == GAME_STATE_REPLAY && context)
    {
        const GameServices &g = gGameServices;
        const float replayTime = g.replayPlayingBack() ? g.replayFrameTime() : time;
        if (gViewSeam.followBullet(camera->lump, 0, replayTime,
                                   static_cast<const ForensicRecord *>(context->forensic)))
            return;
    }
    const bzM34 previous = camera->lump->matrix;
    switch (camera->mode)
    {
    case CAMERA_MODE_SHOOTER: Camera_UpdateShooterView(camera, time); break;
    case CAMERA_MODE_TRACK: Camera_UpdateTrack(camera, frameTime); break;
    case CAMERA_MODE_CAR_ORBIT: Camera_UpdateCarOrbit(camera, frameTime); break;
    case CAMERA_MODE_FREE_FLY:
        // The free-fly camera is steered live, not replayed: it moves by the frame's real
        // length even while a replay plays back on the recorded frames' times.
        if (camera->fly)
            bz_FlyControl_Update(camera->fly, static_cast<float>(gGameServices.frameMs()) * 0.001f);
        break;
    case CAMERA_MODE_ACTOR_ORBIT: Camera_UpdateActorOrbit(camera, frameTime); break;
    default: break;
    }
    if (camera->mode != CAMERA_MODE_TRACK)
    {
        Camera_ClearBlend();
        return;
    }
    bzM34 &m = camera->lump->matrix;
    if (s.targetChanged && s.targetChanged() && !s.blendDone)
    {
        m = previous;
        s.blendStart = time;
        return;
    }
    s.blendDone = 0;
    if (s.blendStart == 0.0f)
        return;
    const float blend = 2.0f * std::fabs(time - s.blendStart);
    if (blend > 1.0f)
    {
        Camera_ClearBlend();
        return;
    }
    bzM33 from;
    bzM33 to;
    for (int32_t i = 0; i < 3; ++i)
    {
        from.row[i] = previous.row[i];
        to.row[i] = m.row[i];
    }
    bzM33 out;
    bz_M33_Interpolate(&from, &out, &to, blend);
    for (int32_t i = 0; i < 3; ++i)
        m.row[i] = out.row[i];
}

void Camera_UpdateFrameIfPlaying(float frameTime, float time, GameContext *context)
{
    const int32_t state = *gGameShell.state;
    if (!context ||
        !(state == GAME_STATE_PLAY || state == GAME_STATE_REPLAY || state == GAME_STATE_ANALYSIS))
        return;
    Camera_UpdateFrame(Camera_Get(), frameTime, time, context);
}
