// The world collision's arithmetic on placements: the plain formulas first, then the lanes.
#include "physics/contacts/WorldCollisionKernels.h"

#include "collision/CollisionTolerance.h"
#include "collision/FaceRays.h"
#include "collision/PairMaths.h"

#include <cmath>
#include <cstring>

using namespace bzPairMaths;

namespace bzWorldKernels
{
namespace
{
// std::fmin and std::fmax, answered in place unless a value is not a number (the library then
// answers, as it does for any such pair): of two equal values (+0 and -0 too) the second.
inline float Least(float a, float b)
{
    // x != x holds only for a value that is not a number, so the library runs only then; otherwise
    // the ternary returns b on ties, and the lane code below copies that same ternary.
    return (a != a || b != b) ? std::fmin(a, b) : (a < b ? a : b);
}

inline float Most(float a, float b)
{
    return (a != a || b != b) ? std::fmax(a, b) : (a > b ? a : b);
}
} // namespace

// ---- The plain formulas. ----

bool FinitePlain(const bzM34 &m)
{
    // Checks all twelve floats, translation row included; one infinity or value that is not a
    // number fails the whole placement.
    for (const bzV3 &r : m.row)
        for (const float x : r.v)
            if (!std::isfinite(x))
                return false;
    return true;
}

// Row j of the rotation becomes column j, and the translation becomes minus its dot product with
// each rotation row, since p = (q - t) R transposed undoes q = p R + t; this is the inverse only
// while the three rotation rows are orthonormal.
bzM34 InverseRigidPlain(const bzM34 &m)
{
    bzM34 out;
    for (int32_t i = 0; i < 3; i++)
        for (int32_t j = 0; j < 3; j++)
            out.row[i].v[j] = m.row[j].v[i];
    for (int32_t j = 0; j < 3; j++)
        out.row[3].v[j] = -Dot(m.row[3], m.row[j]);
    return out;
}

// Applies a first, then b: each rotation row of a is turned by b's rotation and a's translation is
// carried through b as a point, so Point(out, p) equals Point(b, Point(a, p)) up to rounding.
bzM34 ThenPlain(const bzM34 &a, const bzM34 &b)
{
    bzM34 out;
    for (int32_t i = 0; i < 3; i++)
        out.row[i] = Direction(&b, a.row[i]);
    out.row[3] = Point(&b, a.row[3]);
    return out;
}

bzBox EnclosePlain(const bzBox &box, const bzM34 &m)
{
    bzBox out;
    for (int32_t i = 0; i < 8; i++)
    {
        // Bits 0, 1 and 2 of i pick max or min on x, y and z, so i = 5 takes max x, min y, max z;
        // the eight values of i cover every corner.
        const bzV3 corner = V(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                              i & 4 ? box.max.z : box.min.z);
        const bzV3 p = Point(&m, corner);
        // The first corner seeds both bounds, so Least and Most start from a real point.
        if (i == 0)
            out.min = out.max = p;
        for (int32_t k = 0; k < 3; k++)
        {
            out.min.v[k] = Least(out.min.v[k], p.v[k]);
            out.max.v[k] = Most(out.max.v[k], p.v[k]);
        }
    }
    return out;
}

bzBox SweptPlain(const bzBox &bounds, const bzM34 &relative, float tolerance)
{
    // The box at the relative placement joined with the box where it is, then grown by the
    // tolerance on every side: with no rotation, bounds x in [0, 1], a shift of 2 and tolerance
    // 0.1 give [-0.1, 3.1].
    bzBox swept = EnclosePlain(bounds, relative);
    for (int32_t k = 0; k < 3; k++)
    {
        swept.min.v[k] = Least(swept.min.v[k], bounds.min.v[k]) - tolerance;
        swept.max.v[k] = Most(swept.max.v[k], bounds.max.v[k]) + tolerance;
    }
    return swept;
}

FacesPlain::FacesPlain(const bzBox &sweptBox, const bzM34 &lumpPlacement)
    : swept(sweptBox), lump(lumpPlacement)
{
    bzV3 middle;
    for (int32_t k = 0; k < 3; k++)
    {
        // Middle and half extents stay in the lump frame and only the middle is carried to world;
        // x from -1 to 3 gives middle 1 and half 2.
        middle.v[k] = (swept.min.v[k] + swept.max.v[k]) * 0.5f;
        half.v[k] = (swept.max.v[k] - swept.min.v[k]) * 0.5f;
    }
    centre = Point(&lump, middle);
}

// Separating-axis test on four axes, the face normal and the lump's three rotation rows; true
// means the face lies wholly off the box. No other axes are tried, so false means only that the
// face may touch it.
bool FacesPlain::Apart(const bzCollisionFace &face) const
{
    // The box on the face's normal: wholly on one side of the plane?
    const float mid = Dot(face.normal, centre) - face.distance;
    float reach = 0.0f;
    for (int32_t k = 0; k < 3; k++)
        reach += std::fabs(Dot(face.normal, lump.row[k])) * half.v[k];
    if (mid - reach > 0.0f || mid + reach < 0.0f)
        return true;
    // The face on each of the box's axes: wholly beyond it?
    for (int32_t k = 0; k < 3; k++)
    {
        int32_t below = 0, above = 0;
        for (const bzV3 &corner : face.corners)
        {
            // The corner in the lump frame: the translation removed, then projected on rotation
            // row k.
            const float x = Dot(Sub(corner, lump.row[3]), lump.row[k]);
            below += x < swept.min.v[k];
            above += x > swept.max.v[k];
        }
        if (below == 3 || above == 3)
            return true;
    }
    return false;
}

void PlacePointsPlain(const bzM34 &placed, const bzM34 &previous, bool pushOut,
                      const bzV3 *centreOfMass, const bzV3 *local, int32_t n, bzV3 *newOut,
                      bzV3 *previousOut)
{
    // In push-out mode both placements are the pose and every new position collapses to the placed
    // centre of mass (the world origin without one), so each segment runs from that point to a
    // vertex.
    const bzM34 &before = pushOut ? placed : previous;
    const bzV3 centre = centreOfMass ? Point(&placed, *centreOfMass) : V(0, 0, 0);
    for (int32_t i = 0; i < n; i++)
    {
        newOut[i] = pushOut ? centre : Point(&placed, local[i]);
        previousOut[i] = Point(&before, local[i]);
    }
}

bool SegmentFinitePlain(const bzV3 &origin, const bzV3 &delta)
{
    for (int32_t k = 0; k < 3; k++)
        if (!std::isfinite(origin.v[k]) || !std::isfinite(delta.v[k]))
            return false;
    return true;
}

// Sets bit j when vertex j's segment, from its new position towards its old, may meet some face
// not flagged BZ_FACE_CANDIDATE; j must stay below 32 for the shift.
uint32_t MayMeetAFacePlain(const bzCollisionFace *faces, int32_t faceCount, const bzV3 *newer,
                           const bzV3 *older, int32_t n)
{
    const float tol = bzCollisionTolerance;
    uint32_t may = 0;
    for (int32_t j = 0; j < n; j++)
    {
        const bzV3 d = Sub(older[j], newer[j]);
        for (int32_t f = 0; f < faceCount; f++)
        {
            const bzCollisionFace &face = faces[f];
            if (face.flags & BZ_FACE_CANDIDATE)
                continue;
            // dist is the new end's height above the plane and k how much the segment changes it,
            // so the old end sits at dist + k; dist 0.5 and k -1 end at -0.5, and towards holds as
            // 0.5 <= tol + 1.
            const float dist = Dot(newer[j], face.normal) - face.distance;
            const float k = Dot(d, face.normal);
            const bool towards = k <= 0.0f && dist >= 0.0f && dist <= tol - k;
            // Double-sided faces also get the mirrored test from below the plane.
            const bool away = (face.flags & BZ_FACE_DOUBLE_SIDED) && k > 0.0f && -dist >= 0.0f &&
                              -dist <= tol + k;
            // Both ends below the plane counts whatever the slope, while towards and away need |k|
            // of at least BZ_SEGMENT_FACE_PARALLEL.
            const bool behind = dist < 0.0f && dist + k < 0.0f;
            if ((std::fabs(k) >= BZ_SEGMENT_FACE_PARALLEL && (towards || away)) || behind)
                may |= 1u << j;
        }
    }
    return may;
}

uint32_t SidesPlain::Of(const bzV3 &point) const
{
    const bzV3 a = Sub(point, lump.row[3]);
    const float x[3] = {Dot(a, lump.row[0]), Dot(a, lump.row[1]), Dot(a, lump.row[2])};
    uint32_t below = 0, above = 0;
    for (int32_t k = 0; k < 3; k++)
    {
        below |= x[k] < swept.min.v[k] ? 1u << k : 0u;
        above |= x[k] > swept.max.v[k] ? 1u << k : 0u;
    }
    // Bits 0 to 2 flag x, y, z below the swept box, bits 3 to 5 above; x below and z above give 1
    // | 4 << 3 = 33.
    return below | (above << 3);
}

// ---- The lanes. ----

namespace
{
// The four rows of a placement.
struct Rows
{
    bzLanes r[4];
};

// From the twelve floats side by side; the fourth lanes hold the next row's first float.
Rows RowsOf(const bzM34 &m)
{
    // The memcpy needs the twelve floats packed with no padding, filling three lane vectors
    // exactly.
    static_assert(sizeof(bzM34) == 3 * sizeof(bzLanes), "a placement is twelve floats");
    bzLanes v[3];
    std::memcpy(v, &m, sizeof m);
    // Row 1 is floats 3 to 6 and row 2 floats 6 to 9; row 3 is floats 9 to 11 with float 11
    // repeated in its fourth lane.
    return Rows{{v[0], __builtin_shufflevector(v[0], v[1], 3, 4, 5, 6),
                 __builtin_shufflevector(v[1], v[2], 2, 3, 4, 5),
                 __builtin_shufflevector(v[2], v[2], 1, 2, 3, 3)}};
}

// p M with the translation row: ((x m0 + y m1) + z m2) + m3, as Point.
bzLanes PointLanes(const Rows &m, const bzV3 &p)
{
    // The additions run left to right, keeping Point's grouping so each lane rounds as the plain
    // formula does; lane 3 carries no coordinate.
    return bz_Splat(p.x) * m.r[0] + bz_Splat(p.y) * m.r[1] + bz_Splat(p.z) * m.r[2] + m.r[3];
}

// v by the rotation rows only, as Direction.
bzLanes DirectionLanes(const Rows &m, const bzV3 &v)
{
    return bz_Splat(v.x) * m.r[0] + bz_Splat(v.y) * m.r[1] + bz_Splat(v.z) * m.r[2];
}

// The rotation's columns: lane k of column j is row k's coordinate j, so that
// x c0 + y c1 + z c2 gives in lane k the dot product of (x, y, z) with row k.
void ColumnsOf(const bzM34 &m, bzLanes *c)
{
    // Lane 3 is zero, so DotRows yields zero there for finite input.
    for (int32_t j = 0; j < 3; j++)
        c[j] = bzLanes{m.row[0].v[j], m.row[1].v[j], m.row[2].v[j], 0.0f};
}

// Dot(a, row k) in lane k, the products summed as Dot sums them.
bzLanes DotRows(const bzLanes *c, const bzV3 &a)
{
    return bz_Splat(a.x) * c[0] + bz_Splat(a.y) * c[1] + bz_Splat(a.z) * c[2];
}
} // namespace

bool Finite(const bzM34 &m)
{
    bzLanes v[3];
    std::memcpy(v, &m, sizeof m);
    // The twelve floats fill the three vectors exactly, so every float is checked and no spare
    // lane takes part.
    return bz_AllLanesHeld(bz_FiniteLanes(v[0]) & bz_FiniteLanes(v[1]) & bz_FiniteLanes(v[2]));
}

bzM34 InverseRigid(const bzM34 &m)
{
    bzLanes c[3];
    ColumnsOf(m, c);
    bzM34 out;
    for (int32_t i = 0; i < 3; i++)
        out.row[i] = bz_LanesV3(c[i]);
    // Lane j is -(t . row j), as in InverseRigidPlain, with the columns above giving the
    // transpose.
    out.row[3] = bz_LanesV3(-DotRows(c, m.row[3]));
    return out;
}

bzM34 Then(const bzM34 &a, const bzM34 &b)
{
    const Rows rb = RowsOf(b);
    bzM34 out;
    for (int32_t i = 0; i < 3; i++)
        out.row[i] = bz_LanesV3(DirectionLanes(rb, a.row[i]));
    out.row[3] = bz_LanesV3(PointLanes(rb, a.row[3]));
    return out;
}

bzBox Enclose(const bzBox &box, const bzM34 &m)
{
    const Rows r = RowsOf(m);
    bzLanes lo[3], hi[3];
    // Interval form of EnclosePlain: per input axis, the min and max ends scaled by that row, the
    // smaller and larger taken lane by lane, then summed with the translation.
    bzLaneMask finite = bz_FiniteLanes(r.r[3]);
    for (int32_t i = 0; i < 3; i++)
    {
        // A row 0 of (0, 1, 0) with x from -1 to 2 gives products (0, -1, 0) and (0, 2, 0), adding
        // -1 to 2 on y.
        const bzLanes a = bz_Splat(box.min.v[i]) * r.r[i], b = bz_Splat(box.max.v[i]) * r.r[i];
        finite &= bz_FiniteLanes(a) & bz_FiniteLanes(b);
        lo[i] = a < b ? a : b;
        hi[i] = a < b ? b : a;
    }
    // Any non-finite product or translation falls back to the corner loop, whose Least and Most
    // handle values that are not numbers.
    if (bz_LanesHeld(finite) != 7)
        return EnclosePlain(box, m);
    return bzBox{bz_LanesV3(lo[0] + lo[1] + lo[2] + r.r[3]),
                 bz_LanesV3(hi[0] + hi[1] + hi[2] + r.r[3])};
}

bzBox Swept(const bzBox &bounds, const bzM34 &relative, float tolerance)
{
    bzBox swept = Enclose(bounds, relative);
    const bzLanes a = bz_Lanes(swept.min), b = bz_Lanes(bounds.min);
    const bzLanes c = bz_Lanes(swept.max), d = bz_Lanes(bounds.max);
    // Least and Most lane by lane while every value is a number.
    if (bz_LanesHeld((a == a) & (b == b) & (c == c) & (d == d)) == 7)
    {
        // These ternaries keep Least's and Most's choice of the second value on ties.
        swept.min = bz_LanesV3((a < b ? a : b) - tolerance);
        swept.max = bz_LanesV3((c > d ? c : d) + tolerance);
        return swept;
    }
    for (int32_t k = 0; k < 3; k++)
    {
        swept.min.v[k] = Least(swept.min.v[k], bounds.min.v[k]) - tolerance;
        swept.max.v[k] = Most(swept.max.v[k], bounds.max.v[k]) + tolerance;
    }
    return swept;
}

// Keeps the swept bounds and half extents in lanes, the middle carried to world, and the lump's
// translation and rotation columns for projecting face corners.
Faces::Faces(const bzBox &swept, const bzM34 &lump)
    : low(bz_Lanes(swept.min)), high(bz_Lanes(swept.max)), half((high - low) * 0.5f),
      centre(bz_LanesV3(PointLanes(RowsOf(lump), bz_LanesV3((low + high) * 0.5f)))),
      origin(lump.row[3])
{
    ColumnsOf(lump, axes);
}

bool Faces::Apart(const bzCollisionFace &face) const
{
    const float mid = Dot(face.normal, centre) - face.distance;
    const bzLanes along = bz_MagnitudeLanes(DotRows(axes, face.normal)) * half;
    // Starting from 0.0f and adding lanes 0, 1, 2 in order matches the plain loop's rounding, a -0
    // total included.
    const float reach = 0.0f + along[0] + along[1] + along[2];
    if (mid - reach > 0.0f || mid + reach < 0.0f)
        return true;
    // Masks start all set and each corner ANDs in its test, so lane k stays set only if every
    // corner is past the same bound on axis k.
    bzLaneMask below = {-1, -1, -1, -1}, above = below;
    for (const bzV3 &corner : face.corners)
    {
        const bzLanes x = DotRows(axes, Sub(corner, origin));
        below &= x < low;
        above &= x > high;
    }
    return bz_LanesHeld(below | above) != 0;
}

void PlacePoints(const bzM34 &placed, const bzM34 &previous, bool pushOut, const bzV3 *centreOfMass,
                 const bzV3 *local, int32_t n, bzV3 *newOut, bzV3 *previousOut)
{
    const Rows now = RowsOf(placed);
    // Push-out reuses the pose's rows for the previous positions, as PlacePointsPlain does.
    const Rows before = pushOut ? now : RowsOf(previous);
    const bzV3 centre = centreOfMass ? bz_LanesV3(PointLanes(now, *centreOfMass)) : V(0, 0, 0);
    for (int32_t i = 0; i < n; i++)
    {
        newOut[i] = pushOut ? centre : bz_LanesV3(PointLanes(now, local[i]));
        previousOut[i] = bz_LanesV3(PointLanes(before, local[i]));
    }
}

bool SegmentFinite(const bzV3 &origin, const bzV3 &delta)
{
    return bz_LanesHeld(bz_FiniteLanes(bz_Lanes(origin)) & bz_FiniteLanes(bz_Lanes(delta))) == 7;
}

uint32_t MayMeetAFace(const bzCollisionFace *faces, int32_t faceCount, const bzV3 *newer,
                      const bzV3 *older, int32_t n)
{
    // Each lane forms the same products and sums, in the same order, as Dot and Sub.
    bzLanes px, py, pz, qx, qy, qz;
    for (int32_t j = 0; j < 4; j++)
    {
        // Only four vertices fit; lanes past n copy vertex 0 and are masked off at the end, so n =
        // 2 keeps bits 0 and 1.
        const int32_t i = j < n ? j : 0;
        px[j] = newer[i].x;
        py[j] = newer[i].y;
        pz[j] = newer[i].z;
        qx[j] = older[i].x;
        qy[j] = older[i].y;
        qz[j] = older[i].z;
    }
    const bzLanes dx = qx - px, dy = qy - py, dz = qz - pz;
    const bzLanes zero = bz_Splat(0.0f), tol = bz_Splat(bzCollisionTolerance);
    const bzLanes parallel = bz_Splat(BZ_SEGMENT_FACE_PARALLEL);
    bzLaneMask may = {0, 0, 0, 0};
    for (int32_t f = 0; f < faceCount; f++)
    {
        const bzCollisionFace &face = faces[f];
        if (face.flags & BZ_FACE_CANDIDATE)
            continue;
        const bzLanes nx = bz_Splat(face.normal.x), ny = bz_Splat(face.normal.y),
                      nz = bz_Splat(face.normal.z);
        const bzLanes dist = (px * nx + py * ny + pz * nz) - bz_Splat(face.distance);
        const bzLanes k = dx * nx + dy * ny + dz * nz;
        const bzLanes size = bz_MagnitudeLanes(k);
        const bzLaneMask towards = (k <= zero) & (dist >= zero) & (dist <= tol - k);
        bzLaneMask away = (k > zero) & (-dist >= zero) & (-dist <= tol + k);
        // Single-sided faces drop the mirrored test here rather than inside the condition.
        if (!(face.flags & BZ_FACE_DOUBLE_SIDED))
            away = bzLaneMask{0, 0, 0, 0};
        const bzLaneMask behind = (dist < zero) & (dist + k < zero);
        // Bits gather over all faces; a lane once set stays set.
        may |= ((size >= parallel) & (towards | away)) | behind;
    }
    return static_cast<uint32_t>(bz_LanesHeld4(may)) & ((1u << n) - 1u);
}

Sides::Sides(const bzBox &swept, const bzM34 &lump)
    : low(bz_Lanes(swept.min)), high(bz_Lanes(swept.max)), origin(lump.row[3])
{
    ColumnsOf(lump, axes);
}

uint32_t Sides::Of(const bzV3 &point) const
{
    const bzLanes x = DotRows(axes, Sub(point, origin));
    // Same bit layout as SidesPlain::Of, with & 7u dropping lane 3: below in bits 0 to 2, above in
    // 3 to 5.
    return (static_cast<uint32_t>(bz_LanesHeld4(x < low)) & 7u) |
           ((static_cast<uint32_t>(bz_LanesHeld4(x > high)) & 7u) << 3);
}
} // namespace bzWorldKernels
