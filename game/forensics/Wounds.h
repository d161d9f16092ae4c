// What a bullet's hit does: whether a breakable material shatters, whether the bullet stops,
// passes through or glances off, how much speed it loses, where and in which direction it
// leaves, which impact mark is left and which path flags record the kind of wound. Everything
// is decided from the hit face's normal against the bullet's direction, the thing hit
// (scenery, a breakable material, a vehicle, a character, a worn accessory), the bone hit and
// the surface's hardness. Main thread only; nothing is allocated.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct ShotRecord;

// Speed losses, m/s (whole feet per second converted).
constexpr float WOUND_LOSS_SCENERY = 30.48f; // 100 ft/s
constexpr float WOUND_LOSS_VEHICLE = 91.44f; // 300 ft/s
constexpr float WOUND_LOSS_SECOND = 45.72f;  // 150 ft/s
constexpr float WOUND_LOSS_GRAZE = 60.96f;   // 200 ft/s
constexpr float WOUND_LOSS_VITAL = 182.88f;  // 600 ft/s
constexpr float WOUND_LOSS_BODY = 76.2f;     // 250 ft/s
// How far in front of or behind the face the bullet leaves it.
constexpr float WOUND_EXIT_OFFSET = 0.001f;
// An exit this close to where the last step started is taken as the far side of a thin part.
constexpr float WOUND_THIN_EXIT = 0.06f;

// Results of Forensic_RecordWound.
enum : int32_t
{
    WOUND_STOPS = 0,
    WOUND_GOES_ON = 1,
    WOUND_CALLER_DECIDES = 2, // the bullet would stop here; a second pass passes it through
};

// Where the bullet goes on from: two unit vectors across its direction, the direction and the
// point.
struct WoundExit
{
    bzV3 across;
    bzV3 side;
    bzV3 direction;
    bzV3 point;
};

// Decides the hit of path pathIndex of the shot (whose face, material, actor, bones and lump
// points the tracer has filled) at the world hit point for a bullet along the unit direction.
// hitLump is in and out (a hit on a character's accessory gives the character's lump), with
// its world transform beside it; speed is in and out. Sets the path's flags; fills the exit for
// WOUND_GOES_ON.
int32_t Forensic_RecordWound(ShotRecord *shot, int32_t pathIndex, bzLump **hitLump,
                             const bzM34 *lumpToWorld, const bzV3 *hitPoint, const bzV3 *direction,
                             WoundExit *exit, int32_t secondPass, float *speed, float time);
// The two unit vectors across a unit direction (the exit's first two rows).
void Wound_CrossVectors(const bzV3 *direction, bzV3 *across, bzV3 *side);
// The hardness that decides the surface rule: the material's substance's, 0.9 without one.
float Wound_Hardness(const struct bzMaterial *material);
