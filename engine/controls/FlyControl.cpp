// The free-fly camera control: creation with its text block and the per-frame update; the
// mirror placement and the key-steered camera.
#include "controls/FlyControl.h"

#include "core/Error.h"
#include "core/Memory.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/Pad.h"
#include "maths/Euler.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"
#include "scene/LumpRay.h"
#include "scene/Spline.h"
#include "text/Text.h"
#include "text/TextValues.h"

#include <cmath>
#include <initializer_list>

namespace
{
constexpr int32_t kDefaultKeys[BZ_FLY_KEY_COUNT] = {
    BZ_KEY_MOUSE_LEFT,   // forward
    BZ_KEY_MOUSE_RIGHT,  // backward
    BZ_KEY_A,            // strafe left
    32,                  // strafe right: D
    31,                  // rise: S
    45,                  // sink: X
    38,                  // look at the target: L
    BZ_KEY_LEFT_CONTROL, // slow
    BZ_KEY_LEFT_SHIFT,   // fast
};
// Without a mouse, the right stick's reading times this stands for the mouse counts.
constexpr float kStickCounts = 10.0f;

void SetDefaults(bzFlyControl *fly, bzLump *camera)
{
    *fly = {};
    fly->camera = camera;
    fly->yawSpeed = 0.5f;
    fly->pitchSpeed = 0.5f;
    fly->moveSpeed = 10.0f;
    for (int32_t k = 0; k < BZ_FLY_KEY_COUNT; ++k)
        fly->keys[k] = kDefaultKeys[k];
    fly->speedFactor = 5.0f;
}

void ReadSpeeds(bzTextReader *text, bzFlyControl *fly)
{
    if (!bz_Text_FindSection(text, "speed", 0))
        return;
    float yaw = fly->yawSpeed;
    float pitch = fly->pitchSpeed;
    float move = fly->moveSpeed;
    if (!bz_Text_ReadFloat3(text, &yaw, &pitch, &move))
        return;
    if (std::isfinite(yaw))
        fly->yawSpeed = yaw;
    if (std::isfinite(pitch))
        fly->pitchSpeed = pitch;
    if (std::isfinite(move))
        fly->moveSpeed = move;
}

// The keys one a line in their order, then the speed factor; the section's end leaves the rest
// at their defaults.
void ReadKeys(bzTextReader *text, bzFlyControl *fly)
{
    if (!bz_Text_FindSection(text, "Keys", 0))
        return;
    for (int32_t &key : fly->keys)
    {
        if (bz_Script_AtBlockEnd(text))
            return;
        char name[BZ_TEXT_NAME_SIZE];
        key = bz_Text_ReadName(text, name) ? PDKeyNameToCode(name) : 0;
    }
    if (bz_Script_AtBlockEnd(text))
        return;
    float factor = fly->speedFactor;
    if (bz_Text_ReadFloat(text, &factor) && std::isfinite(factor) && factor > 0.0f)
        fly->speedFactor = factor;
}

bool Held(int32_t key)
{
    return PDKeyDown(key) != 0;
}

// Into -180..180 by whole turns; a value too large for single turns to reach is first reduced
// at once, and one that is not a number at all starts again at 0.
float WrapDegrees(float angle)
{
    if (!std::isfinite(angle))
        return 0.0f;
    if (std::fabs(angle) > 540.0f)
        angle = std::fmod(angle, 360.0f);
    while (angle > 180.0f)
        angle -= 360.0f;
    while (angle < -180.0f)
        angle += 360.0f;
    return angle;
}

float ClampPitch(float pitch)
{
    if (std::isnan(pitch))
        return 0.0f;
    return pitch > 90.0f ? 90.0f : (pitch < -90.0f ? -90.0f : pitch);
}

// +1 when the first key is held, else -1 when the second is, else 0.
float Direction(int32_t plus, int32_t minus)
{
    if (Held(plus))
        return 1.0f;
    return Held(minus) ? -1.0f : 0.0f;
}

// Yaw and pitch of a rotation built as pitch about x, then yaw about y (no roll), whose z row
// is (cos p sin y, -sin p, cos p cos y).
// Yaw and pitch taken back from a turned camera as the engine's Euler angles. The rebuild turns
// about x by the pitch and then about the fixed y axis by the yaw, which is the same turn as
// about y by the yaw and then about the turned x axis by the pitch: the order y, x, z about
// moving axes (first axis y, odd parity, rotating frame). The yaw, about the first axis, comes
// back as the third angle (a rotating frame exchanges the first and the third) and covers the
// whole circle; the middle one, the pitch, runs -90 to 90, as the camera keeps them.
constexpr uint32_t kYawPitchOrder = 1 | BZ_EULER_PARITY_ODD | BZ_EULER_ROTATING;

void TakeAngles(const bzM34 &m, bzFlyControl *fly)
{
    bzEulerAngles angles{};
    angles.order = kYawPitchOrder;
    bz_MatrixToEulerAngles(&m, &angles);
    fly->yaw = WrapDegrees(angles.a2);
    fly->pitch = ClampPitch(angles.a1);
}

void AddScaled(bzV3 *to, const bzV3 &row, float amount)
{
    to->x += row.x * amount;
    to->y += row.y * amount;
    to->z += row.z * amount;
}
} // namespace

bzFlyControl *bz_FlyControl_Create(bzLump *camera, const char *text)
{
    auto *fly = static_cast<bzFlyControl *>(bz_MemAlloc(sizeof(bzFlyControl), BZ_MEM_CLEAR));
    if (!fly)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    SetDefaults(fly, camera);
    // A text block that does not load keeps the defaults, as a missing one does.
    if (bzTextReader *reader = text && text[0] ? bz_Script_Load(text) : nullptr)
    {
        ReadSpeeds(reader, fly);
        ReadKeys(reader, fly);
        bz_Text_Rewind(reader);
        // The reader is the creation's own and nothing reads it again: kept, it would be lost.
        bz_Text_Close(reader);
    }
    return fly;
}

void bz_FlyControl_Destroy(bzFlyControl *fly)
{
    if (fly)
        bz_MemFree(fly);
}

void bz_FlyControl_Update(bzFlyControl *fly, float frameTime)
{
    if (!fly || !fly->camera)
        return;
    if (frameTime == 0.0f || std::isnan(frameTime))
        frameTime = BZ_FLY_DEFAULT_FRAME_TIME;
    bzM34 &m = fly->camera->matrix;

    float dx;
    float dy;
    if (bzgMouseDevice)
    {
        dx = static_cast<float>(bzgMouseDevice->dx);
        dy = static_cast<float>(bzgMouseDevice->dy);
        PDSetCursorPos();
    }
    else
    {
        dx = bzgPads[0].value[BZ_BUTTON_RIGHT_STICK_X] * kStickCounts;
        dy = bzgPads[0].value[BZ_BUTTON_RIGHT_STICK_Y] * kStickCounts;
    }
    fly->yaw = WrapDegrees(fly->yaw + dx * fly->yawSpeed);
    fly->pitch = ClampPitch(fly->pitch + dy * fly->pitchSpeed);

    if (fly->target && Held(fly->keys[BZ_FLY_KEY_LOOK_AT]))
    {
        const bzV3 eye = m.row[3];
        bz_M34_LookAt(&m, &fly->target->matrix.row[3], &eye, 0.0f, 0);
        TakeAngles(m, fly);
    }
    else if (!(fly->flags & BZ_FLY_NO_ROTATION))
    {
        const bzV3 position = m.row[3];
        bz_M34_FromEulerXYZ(&m, fly->pitch, fly->yaw, 0.0f);
        m.row[3] = position;
    }

    const float step = frameTime * fly->moveSpeed;
    float forward = step * Direction(fly->keys[BZ_FLY_KEY_FORWARD], fly->keys[BZ_FLY_KEY_BACKWARD]);
    float strafe =
        step * Direction(fly->keys[BZ_FLY_KEY_STRAFE_RIGHT], fly->keys[BZ_FLY_KEY_STRAFE_LEFT]);
    float rise = step * Direction(fly->keys[BZ_FLY_KEY_RISE], fly->keys[BZ_FLY_KEY_SINK]);
    if (Held(fly->keys[BZ_FLY_KEY_FAST]))
    {
        forward *= fly->speedFactor;
        strafe *= fly->speedFactor;
        rise *= fly->speedFactor;
    }
    else if (Held(fly->keys[BZ_FLY_KEY_SLOW]))
    {
        forward /= fly->speedFactor;
        strafe /= fly->speedFactor;
        rise /= fly->speedFactor;
    }
    if (fly->flags & BZ_FLY_NO_MOVEMENT)
        return;
    AddScaled(&m.row[3], m.row[2], forward);
    if (!(fly->flags & BZ_FLY_NO_STRAFE))
        AddScaled(&m.row[3], m.row[0], strafe);
    AddScaled(&m.row[3], m.row[1], rise);
}

void bz_Camera_PlaceMirrored(bzLump *a, const bzLump *b, const bzV3 *translation)
{
    if (!a || !b || !translation)
        return;
    bzM34 m = b->matrix;
    for (int32_t row : {0, 2})
        for (float &v : m.row[row].v)
            v = -v;
    m.row[3] = *translation;
    a->matrix = m;
}

int32_t bz_KeyCamera_Update(bzKeyCamera *camera, float frameTime)
{
    if (!camera || !camera->lump)
        return 0;
    int32_t pair = 0;
    if (Held(camera->modifierKeys[0]))
        pair = 1;
    else if (Held(camera->modifierKeys[1]))
        pair = 2;
    const float move = frameTime * camera->linearSpeed[pair];
    const float turn = frameTime * camera->angularSpeed[pair];
    // The lump's matrix is refreshed before it is moved rather than after: a controlled matrix
    // that went stale would be worked out again over the move, and the keys would report a move
    // that never shows.
    bzM34 &m = *bz_Lump_GetMatrix(camera->lump);
    int32_t changed = 0;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float d = Direction(camera->moveKeys[axis][0], camera->moveKeys[axis][1]);
        if (d != 0.0f)
        {
            AddScaled(&m.row[3], m.row[axis], d * move);
            changed = 1;
        }
    }
    void (*const rotate[3])(bzM34 *, float) = {bz_M34_PreRotateX, bz_M34_PreRotateY,
                                               bz_M34_PreRotateZ};
    int32_t turned = 0;
    for (int32_t axis = 0; axis < 3; ++axis)
    {
        const float d = Direction(camera->turnKeys[axis][0], camera->turnKeys[axis][1]);
        if (d != 0.0f)
        {
            rotate[axis](&m, d * turn);
            turned = 1;
        }
    }
    if (turned)
        bz_M33_Orthonormalise(&m);
    return changed | turned;
}

// ---------------------------------------------------------------------------------------------
// Spline follower

bzSplineFollower *bz_SplineFollower_Create(bzLump *object, bzSpline *path, bzSpline *aim,
                                           float speed)
{
    auto *f = static_cast<bzSplineFollower *>(bz_MemAlloc(sizeof(bzSplineFollower), BZ_MEM_CLEAR));
    if (!f)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    f->object = object;
    f->path = path;
    f->aim = aim;
    f->speed = std::isfinite(speed) ? speed : 0.0f;
    return f;
}

void bz_SplineFollower_Destroy(bzSplineFollower *follower)
{
    if (follower)
        bz_MemFree(follower);
}

void bz_SplineFollower_SetPath(bzSplineFollower *follower, bzSpline *path)
{
    if (follower)
        follower->path = path;
}

void bz_SplineFollower_Update(bzSplineFollower *follower, float frameTime)
{
    if (!follower || !follower->object || !follower->path || !std::isfinite(frameTime))
        return;
    float t = follower->position + frameTime * follower->speed;
    const float length = bz_Spline_GetTotalLength(follower->path);
    // A closed path has no end: the position wraps by whole lengths, either way. An open one
    // holds the follower at its ends.
    if (!(length > 0.0f))
        t = 0.0f;
    else if (follower->path->closed)
    {
        t = std::fmod(t, length);
        if (t < 0.0f)
            t += length;
    }
    else
        t = t > length ? length : (t < 0.0f ? 0.0f : t);
    follower->position = t;
    bzM34 &m = follower->object->matrix;
    bzV3 at;
    bz_Spline_PositionAtDistance(follower->path, t, BZ_SPLINE_TOLERANCE, &at);
    if (follower->aim && follower->aim->first)
    {
        bzV3 look;
        bz_Spline_PositionAtDistance(follower->aim, t, BZ_SPLINE_TOLERANCE, &look);
        const float dx = look.x - at.x, dy = look.y - at.y, dz = look.z - at.z;
        // Looking at itself it has no direction: the rotation is kept.
        if (dx * dx + dy * dy + dz * dz > 1e-12f)
            bz_M34_LookAt(&m, &look, &at, 0.0f, 0);
    }
    m.row[3] = at;
}

// ---------------------------------------------------------------------------------------------
// Ray pick and the five-word record

bzLump *bz_Camera_RayPick(const bzLump *camera, bzLump *root, bzV3 *normal, bzMaterial **material)
{
    if (normal)
        *normal = bzV3{{{0.0f, 1.0f, 0.0f}}};
    if (material)
        *material = nullptr;
    if (!camera || !root)
        return nullptr;
    const bzRay ray{camera->matrix.row[3], camera->matrix.row[2], 1}; // unbounded
    float t;
    bzLumpRayHit hit;
    if (!bz_Lump_RayIntersectFirst(&t, &hit, &ray, root, nullptr) || !hit.lump)
        return nullptr;
    if (bz_Lump_GetModel(hit.lump))
    {
        if (normal)
            *normal = hit.plane.n;
        if (material)
            *material = hit.material;
    }
    return hit.lump;
}

uint32_t *bz_Camera_AllocWords(uint32_t value)
{
    auto *words = static_cast<uint32_t *>(bz_MemAlloc(5 * sizeof(uint32_t), BZ_MEM_CLEAR));
    if (!words)
    {
        bzgLastError = BZ_ERROR_NO_MEMORY;
        return nullptr;
    }
    words[0] = value;
    words[4] = 1;
    return words;
}

void bz_Camera_FreeWords(uint32_t *words)
{
    if (words)
        bz_MemFree(words);
}
