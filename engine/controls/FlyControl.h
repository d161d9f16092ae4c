// The free-fly camera control: lets a developer fly a camera lump through the scene. The mouse
// (or, without one, pad 0's right stick) turns it by yaw and pitch in degrees; nine keys, read
// straight from the keyboard record as key codes, move it forwards and backwards, strafe it,
// raise and lower it, slow it down or speed it up, or turn it towards a target lump. Its speeds
// and keys may come from a text block's "speed" and "Keys" sections. Main thread only; the
// per-frame update allocates nothing. Beside it, a mirror placement of one camera by another,
// a camera steered by keys alone, an object that follows a spline while it looks at a point of a
// second one, a ray pick from a camera along its view, and a small record of five words. The
// game uses the fly control only.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzMaterial;
struct bzSpline;

// Bits of a fly control's flags.
enum : uint32_t
{
    BZ_FLY_NO_MOVEMENT = 0x1,
    BZ_FLY_NO_ROTATION = 0x2, // yaw and pitch no longer rebuild the camera's rotation
    BZ_FLY_NO_STRAFE = 0x4,
};

// The nine keys, in the order of the record and of the "Keys" section.
enum : int32_t
{
    BZ_FLY_KEY_FORWARD,
    BZ_FLY_KEY_BACKWARD,
    BZ_FLY_KEY_STRAFE_LEFT,
    BZ_FLY_KEY_STRAFE_RIGHT,
    BZ_FLY_KEY_RISE,
    BZ_FLY_KEY_SINK,
    BZ_FLY_KEY_LOOK_AT,
    BZ_FLY_KEY_SLOW,
    BZ_FLY_KEY_FAST,
    BZ_FLY_KEY_COUNT,
};

// The frame time used when the update is given none.
constexpr float BZ_FLY_DEFAULT_FRAME_TIME = 0.04f;

struct bzFlyControl
{
    bzLump *camera;   // its matrix rows: x axis, y axis, z axis, translation
    bzLump *target;   // looked at while the look-at key is held; null for none
    float yawSpeed;   // degrees per mouse count
    float pitchSpeed; // degrees per mouse count
    float moveSpeed;  // units per second
    float yaw;        // degrees, -180..180
    float pitch;      // degrees, -90..90
    int32_t keys[BZ_FLY_KEY_COUNT];
    float speedFactor; // the fast key multiplies the movement by it, the slow key divides
    uint32_t flags;    // BZ_FLY_*
};

// A fly control for the camera lump with the defaults: speeds 0.5, 0.5 and 10, the keys left
// and right mouse button, A, D, S, X, L, left Ctrl and left Shift, speed factor 5. With a text
// block (its file name; null or "" for none), loaded here with the script reader, its "speed"
// section (yaw, pitch and move speed on one line) and its "Keys" section (nine key names, one a
// line, then the speed factor) replace the defaults they give; a key name the keyboard does not
// know gives key code 0, and a number that is not finite (or a speed factor not above 0) keeps
// its default. A text block that does not load keeps every default. The reader is rewound and
// closed afterwards. Null, with last-error 14, when memory runs out.
bzFlyControl *bz_FlyControl_Create(bzLump *camera, const char *text);
// Frees the record; null is ignored.
void bz_FlyControl_Destroy(bzFlyControl *fly);
// The per-frame update: turns the camera by the frame's mouse movement and moves it by the keys
// held, frameTime seconds of movement (0 stands for BZ_FLY_DEFAULT_FRAME_TIME). With the
// console open no key counts as held, so only the mouse turns it.
void bz_FlyControl_Update(bzFlyControl *fly, float frameTime);

// Places lump a as lump b turned half a turn about its y axis (b's x and z rows negated, its y
// row kept) at the given translation: a camera looking back out of a mirror at b.
void bz_Camera_PlaceMirrored(bzLump *a, const bzLump *b, const bzV3 *translation);

// A camera steered by keys alone. Holding the first modifier key picks the second pair of
// speeds, else holding the second picks the third, else the first pair serves. Each axis has a
// pair of keys moving the lump along that row of its matrix (plus, minus) and a pair turning it
// about its own axis.
struct bzKeyCamera
{
    bzLump *lump;
    int32_t modifierKeys[2];
    int32_t moveKeys[3][2]; // x, y, z rows: the plus key, the minus key
    int32_t turnKeys[3][2]; // about x, y, z
    float linearSpeed[3];   // units per second, per speed pair
    float angularSpeed[3];  // degrees per second, per speed pair
};

// Moves and turns the lump by the keys held for frameTime seconds; the rotation is
// re-orthonormalised after turning. The lump's matrix is refreshed first (a matrix the dynamics
// control is brought up to date), so the move starts from where the lump is. 1 when anything
// moved or turned, else 0.
int32_t bz_KeyCamera_Update(bzKeyCamera *camera, float frameTime);

// An object that rides along one spline (the path) while it looks at the point of a second one
// (the aim) at the same distance along. The position is a distance along the path from its
// first knot; a closed path wraps it round by whole lengths, an open one stops it at its end.
struct bzSplineFollower
{
    bzLump *object;
    bzSpline *path;
    bzSpline *aim;  // null: the object keeps its rotation
    float position; // distance along the path; 0 at creation
    float speed;    // units per second
};

// A follower at the start of the path; null, with last-error 14, when memory runs out.
bzSplineFollower *bz_SplineFollower_Create(bzLump *object, bzSpline *path, bzSpline *aim,
                                           float speed);
// Frees the record; null is ignored.
void bz_SplineFollower_Destroy(bzSplineFollower *follower);
void bz_SplineFollower_SetPath(bzSplineFollower *follower, bzSpline *path);
// Moves the position on by frameTime x speed and places the object: its translation the path's
// point there, its rotation looking from it at the aim's point there (no roll).
void bz_SplineFollower_Update(bzSplineFollower *follower, float frameTime);

// Casts a ray from the camera's position along its z row into the lump tree. On a hit whose
// lump holds a model, the face's normal (world) and its material are given back (either output
// may be null); the normal is (0, 1, 0) and the material null otherwise. The hit lump, or null.
bzLump *bz_Camera_RayPick(const bzLump *camera, bzLump *root, bzV3 *normal, bzMaterial **material);

// A record of five 32-bit words: the value given in the first, 1 in the last, 0 between. Null,
// with last-error 14, when memory runs out.
uint32_t *bz_Camera_AllocWords(uint32_t value);
// Frees the record; null is ignored.
void bz_Camera_FreeWords(uint32_t *words);
