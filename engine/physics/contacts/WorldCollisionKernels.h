// The world collision's arithmetic on placements (WorldCollision.cpp): the plain formulas, one
// coordinate at a time, then the same three coordinates side by side in lanes. Lane j of each
// lane routine forms the products, sums and differences of the plain formula for coordinate j in
// the same order, so the two give the same floats bit for bit; bz_PhysWorld_UseLanes chooses
// between them and tests hold the lanes to the plain formulas.
#pragma once

#include "collision/CollisionFace.h"
#include "maths/Lanes.h"
#include "maths/Types.h"

#include <cstdint>

namespace bzWorldKernels
{
// ---- The plain formulas. ----

// Every element of the placement finite.
bool FinitePlain(const bzM34 &m);
// The inverse of a rigid placement: the rotation transposed, the translation taken back
// (-Dot(t, row j) in coordinate j).
bzM34 InverseRigidPlain(const bzM34 &m);
// a followed by b: each rotation row of a by b's rotation, a's translation as a point under b.
bzM34 ThenPlain(const bzM34 &a, const bzM34 &b);
// The box of the eight corners of box under m, corner by corner, with std::fmin and std::fmax
// (a corner whose coordinate is not a number is passed over there).
bzBox EnclosePlain(const bzBox &box, const bzM34 &m);
// The shape's box swept from its bounds to their place under relative, grown by tolerance.
bzBox SweptPlain(const bzBox &bounds, const bzM34 &relative, float tolerance);
// The swept box (in the lump's frame) against the faces: a face is apart when the box lies
// wholly on one side of its plane, or when its three corners lie beyond one side of the box on
// one of the lump's axes.
struct FacesPlain
{
    FacesPlain(const bzBox &swept, const bzM34 &lump);
    bool Apart(const bzCollisionFace &face) const;

    bzBox swept;
    bzM34 lump;
    bzV3 centre, half; // the swept box's middle in the world and its half size
};
// Local points placed at the new and the previous placement (in push-out mode every new position
// is the centre of mass under the new placement, or the origin without a body).
void PlacePointsPlain(const bzM34 &placed, const bzM34 &previous, bool pushOut,
                      const bzV3 *centreOfMass, const bzV3 *local, int32_t n, bzV3 *newOut,
                      bzV3 *previousOut);
// Every coordinate of both vectors finite.
bool SegmentFinitePlain(const bzV3 &origin, const bzV3 &delta);
// Bits of the first n (1..4) vertices that some face of the set (those whose candidate bit is
// clear) may stop on the way from newer[j] to older[j]: the path passes the plane tests that
// bz_SegmentIntersectFaceFinite makes before it divides, or the vertex starts behind the face
// and ends there. A value that is not a number fails every test.
uint32_t MayMeetAFacePlain(const bzCollisionFace *faces, int32_t faceCount, const bzV3 *newer,
                           const bzV3 *older, int32_t n);
// The sides of the swept box (in the lump's frame) that a point lies beyond: bit k below the
// box on the lump's axis k, bit k + 3 above it.
struct SidesPlain
{
    SidesPlain(const bzBox &swept, const bzM34 &lump) : swept(swept), lump(lump) {}
    uint32_t Of(const bzV3 &point) const;

    bzBox swept;
    bzM34 lump;
};

// ---- The lanes. ----

bool Finite(const bzM34 &m);
bzM34 InverseRigid(const bzM34 &m);
bzM34 Then(const bzM34 &a, const bzM34 &b);
// EnclosePlain from the least and most terms of each row: a corner's coordinate is the sum
// ((x m0 + y m1) + z m2) + t; rounded sums and products never go down as a term goes up, so the
// least (most) of the eight sums is the sum of the least (most) terms, the same sum one of the
// corners gives. Terms that are not all finite take EnclosePlain.
bzBox Enclose(const bzBox &box, const bzM34 &m);
bzBox Swept(const bzBox &bounds, const bzM34 &relative, float tolerance);
struct Faces
{
    Faces(const bzBox &swept, const bzM34 &lump);
    bool Apart(const bzCollisionFace &face) const;

    bzLanes low, high, half;
    bzLanes axes[3]; // the lump's rotation by columns: lane k of axes[j] is row k's coordinate j
    bzV3 centre;
    bzV3 origin; // the lump's translation
};
void PlacePoints(const bzM34 &placed, const bzM34 &previous, bool pushOut, const bzV3 *centreOfMass,
                 const bzV3 *local, int32_t n, bzV3 *newOut, bzV3 *previousOut);
bool SegmentFinite(const bzV3 &origin, const bzV3 &delta);
// Four vertices side by side.
uint32_t MayMeetAFace(const bzCollisionFace *faces, int32_t faceCount, const bzV3 *newer,
                      const bzV3 *older, int32_t n);
struct Sides
{
    Sides(const bzBox &swept, const bzM34 &lump);
    uint32_t Of(const bzV3 &point) const;

    bzLanes low, high;
    bzLanes axes[3];
    bzV3 origin;
};
} // namespace bzWorldKernels
