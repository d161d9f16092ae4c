// Springs and dampers: soft couplings between the body of lump A and a partner body or the world
// (a null lump B). Unlike joints, which the physics enforces, they act by themselves once per
// mechanics step: bz_Spring_UpdateAll, called by the step before the physics, changes the
// velocities of the bodies directly or through the body's impulse (physics/BodyMass.h). Each
// record sits in the global list and in A's body list (both in creation order) until removed;
// records come from a pool of their own (8 a block), made on first use, cleared when taken.
//
// Kinds, by creator: 0 twist spring (torque from the wound-up twist about an axis), 1 axis
// spring (turns A's axis onto the target), 2 linear spring (between two points, with the rest
// length at creation), 3 axis friction (capped torque against the relative spin), 4 point
// friction (constant force against approach or separation), 5 angular damper (A alone: each
// body axis decays by exp(-(c / I) dt); with a partner: against the relative spin), 6 axis
// damper (never reverses the relative spin), 7 point damper.
//
// Creators need lump A to be a mechanics element (its matrix is read), and B too unless it is
// null; they answer null otherwise, for a non-finite or zero axis or point, a strength
// (stiffness, torque, coefficient) that is not a finite number, and when the pool cannot grow
// (the engine's last error 14, memory status 97).
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzSpring;

// Answers of a break handler that skip the rest of the record's step.
enum : int32_t
{
    BZ_SPRING_BROKEN = 12, // twist and linear springs
    BZ_SPRING_DAMPER_BROKEN = 13,
};
// The status of a record that is not in the global list ("dynamics: Unknown spring or damper").
constexpr int32_t BZ_SPRING_UNKNOWN = 144;

// Called when a record passes its break threshold: (lump A, lump B, record, threshold).
typedef int32_t (*bzSpringBreak)(bzLump *a, bzLump *b, bzSpring *record, float threshold);

struct bzSpring
{
    bzSpring *next;       // global list
    bzSpring *nextOfBody; // A's body list
    int32_t kind;         // 0-7
    bzLump *a;
    bzLump *b;            // null: the world
    float stiffness;      // kinds 0, 1, 2
    float frictionTorque; // kind 3
    float coefficient;    // kinds 4-7
    bzV3 pointA;          // A's frame (2, 4, 7)
    bzV3 axisA;           // A's frame (0, 1, 6); kind 3: B's frame with a partner
    bzV3 pointB;          // B's frame, or world (2, 4, 7)
    bzV3 axisGiven;       // B's frame or world, as given (0, 1, 3, 6)
    bzV3 reference;       // kind 0: reference direction in A's frame; kind 5: decay factors
    bzV3 referenceGiven;  // kind 0: as given
    float restLength;     // kind 2
    float previousAngle;  // kind 0, radians
    float breakThreshold;
    bzSpringBreak breakHandler;
    float turns;         // kind 0
    uint32_t misaligned; // kind 1: |sin| above 0.02 at the last step
};

bzSpring *bz_Spring_CreateTwist(bzLump *a, bzLump *b, const bzV3 *axis, float stiffness);
bzSpring *bz_Spring_CreateAxis(bzLump *a, bzLump *b, const bzV3 *axis, float stiffness);
// Points may be null: a missing one is the other carried through world space; both missing:
// A's origin.
bzSpring *bz_Spring_CreateLinear(bzLump *a, bzLump *b, const bzV3 *pointA, const bzV3 *pointB,
                                 float stiffness);
bzSpring *bz_Spring_CreateAxisFriction(bzLump *a, bzLump *b, const bzV3 *axis, float torque);
bzSpring *bz_Spring_CreatePointFriction(bzLump *a, bzLump *b, const bzV3 *pointA,
                                        const bzV3 *pointB, float coefficient);
// Decay factors from A's principal moments and the mechanics step time at creation.
bzSpring *bz_Spring_CreateAngularDamper(bzLump *a, bzLump *b, float coefficient);
bzSpring *bz_Spring_CreateAxisDamper(bzLump *a, bzLump *b, const bzV3 *axis, float coefficient);
bzSpring *bz_Spring_CreatePointDamper(bzLump *a, bzLump *b, const bzV3 *pointA, const bzV3 *pointB,
                                      float coefficient);
// 0, or 29 with nothing stored for a null record or a NaN threshold: every break test compares
// against the threshold, and with NaN each comparison is false, so the spring the caller meant
// to break would hold for ever with no sign of it.
int32_t bz_Spring_SetBreak(bzSpring *record, float threshold, bzSpringBreak handler);

// Unlinks the record and returns it to the pool: 0, or 144 when it is not in the global list.
int32_t bz_Spring_Remove(bzSpring *record);
int32_t bz_Spring_RemoveLinked(bzSpring *record);
int32_t bz_Spring_RemoveListed(bzSpring *record);
// Every record whose lump A or B is the lump (a body being destroyed); 0.
int32_t bz_Spring_RemoveAllOfLump(bzLump *lump);
// The target gets a copy of each record the source's body list holds at the call (a lump
// copied onto itself gains one copy of each); a partner becomes the target's parent lump. 0,
// 160 when either lump has no body, or 14 when a record cannot be had.
int32_t bz_Spring_CopyAll(bzLump *source, bzLump *target);
// One mechanics step of every record, in list order. Takes no memory.
void bz_Spring_UpdateAll();
// The first record of the global list (for walks and tests), and the pool's end.
bzSpring *bz_Spring_First();
void bz_Spring_Shutdown();
