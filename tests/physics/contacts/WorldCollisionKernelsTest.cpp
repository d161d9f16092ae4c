// The world collision's lane kernels against the engine's own plain formulas on random input:
// placements rigid and not, some elements not finite or huge, boxes flat and not, faces near and
// far. Floats equal bit for bit (any two not-a-number values count as equal), choices exactly.
#include "collision/CollisionTolerance.h"
#include "collision/PairMaths.h"
#include "physics/contacts/WorldCollisionKernels.h"

#include "SameBits.h"
#include "TestRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace bzWorldKernels;
using bzPairMaths::V;

namespace
{
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Random : TestRandom
{
    Random() : TestRandom(20261213) {}
    int Int(int n) { return int(Uniform(0.0f, float(n) - 0.01f)); }
    float Odd()
    {
        return Chance(0.4f) ? kNaN : (Chance(0.5f) ? kInf : (Chance(0.5f) ? -kInf : 3e38f));
    }
    // A placement from a random unit quaternion and a shift; now and then not quite a rotation,
    // now and then an element not finite or huge.
    bzM34 Placement(float reach)
    {
        bzM34 m = RigidPlacement(reach);
        if (Chance(0.1f))
            m.row[Int(3)].v[Int(3)] *= 1.5f;
        if (Chance(0.05f))
            m.row[Int(4)].v[Int(3)] = Odd();
        return m;
    }
    bzBox Box()
    {
        bzBox b;
        for (int k = 0; k < 3; k++)
        {
            b.min.v[k] = Uniform(-1.0f, 0.2f);
            b.max.v[k] = Chance(0.05f) ? b.min.v[k] : Uniform(b.min.v[k], 1.0f);
        }
        if (Chance(0.03f))
            (Chance(0.5f) ? b.min : b.max).v[Int(3)] = Odd();
        return b;
    }
    bzCollisionFace Face(const bzV3 &near)
    {
        bzV3 n = Vec(1.0f);
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        n = l > 1e-3f ? V(n.x / l, n.y / l, n.z / l) : V(0, 1, 0);
        bzCollisionFace f{};
        f.normal = n;
        f.distance = n.x * near.x + n.y * near.y + n.z * near.z + Uniform(-1.0f, 1.0f);
        for (bzV3 &c : f.corners)
            c = V(near.x + Uniform(-2, 2), near.y + Uniform(-2, 2), near.z + Uniform(-2, 2));
        if (Chance(0.02f))
            f.corners[Int(3)].v[Int(3)] = Odd();
        return f;
    }
};
} // namespace

// Inverses, products and the finite check of placements.
TEST(WorldCollisionKernels, PlacementArithmeticEqualsThePlainFormulas)
{
    Random rnd;
    for (int n = 0; n < 20000; n++)
    {
        const bzM34 a = rnd.Placement(3.0f), b = rnd.Placement(3.0f);
        ASSERT_EQ(Finite(a), FinitePlain(a)) << n;
        ASSERT_TRUE(SameBits(InverseRigid(a), InverseRigidPlain(a))) << n;
        ASSERT_TRUE(SameBits(Then(a, b), ThenPlain(a, b))) << n;
    }
}

// The enclosing and swept boxes, and the faces found apart from the swept box, corners of faces
// now and then exactly on the box's sides.
TEST(WorldCollisionKernels, BoxesAndFaceSelectionEqualThePlainFormulas)
{
    Random rnd;
    int32_t apart[2] = {0, 0};
    for (int n = 0; n < 15000; n++)
    {
        const bzBox bounds = rnd.Box();
        const bzM34 relative = rnd.Placement(0.5f);
        ASSERT_TRUE(SameBits(Enclose(bounds, relative), EnclosePlain(bounds, relative))) << n;
        const bzBox swept = Swept(bounds, relative, bzCollisionTolerance);
        ASSERT_TRUE(SameBits(swept, SweptPlain(bounds, relative, bzCollisionTolerance))) << n;
        const bzM34 lump = rnd.Chance(0.2f)
                               ? bzM34{{V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0, 0, 0)}}
                               : rnd.Placement(1.5f);
        const Faces lanes(swept, lump);
        const FacesPlain plain(swept, lump);
        for (int i = 0; i < 6; i++)
        {
            bzCollisionFace face = rnd.Face(plain.centre);
            if (rnd.Chance(0.2f))
            {
                const int k = rnd.Int(3);
                for (bzV3 &c : face.corners)
                    c.v[k] = rnd.Chance(0.5f) ? swept.min.v[k] : swept.max.v[k];
            }
            const bool want = plain.Apart(face);
            ASSERT_EQ(lanes.Apart(face), want) << n << " face " << i;
            apart[want ? 1 : 0]++;
        }
    }
    EXPECT_GT(apart[0], 10000);
    EXPECT_GT(apart[1], 10000);
}

// Placed points in and out of push-out mode, with and without a body, and the finite check of
// a segment.
TEST(WorldCollisionKernels, PlacedPointsAndSegmentCheckEqualThePlainFormulas)
{
    Random rnd;
    bzV3 local[12], newer[2][12], older[2][12];
    for (int n = 0; n < 15000; n++)
    {
        const bzM34 placed = rnd.Placement(3.0f), previous = rnd.Placement(3.0f);
        const int count = 1 + rnd.Int(12);
        for (int i = 0; i < count; i++)
            local[i] = rnd.Vec(1.0f);
        const bool pushOut = n % 3 == 0;
        const bzV3 centre = rnd.Vec(0.3f);
        const bzV3 *centreOfMass = n % 5 == 0 ? nullptr : &centre;
        PlacePoints(placed, previous, pushOut, centreOfMass, local, count, newer[0], older[0]);
        PlacePointsPlain(placed, previous, pushOut, centreOfMass, local, count, newer[1], older[1]);
        for (int i = 0; i < count; i++)
        {
            ASSERT_TRUE(SameBits(newer[0][i], newer[1][i])) << n << " point " << i;
            ASSERT_TRUE(SameBits(older[0][i], older[1][i])) << n << " point " << i;
        }
        bzV3 origin = rnd.Vec(2.0f), delta = rnd.Vec(1.0f);
        if (rnd.Chance(0.3f))
            (rnd.Chance(0.5f) ? origin : delta).v[rnd.Int(3)] = rnd.Odd();
        ASSERT_EQ(SegmentFinite(origin, delta), SegmentFinitePlain(origin, delta)) << n;
    }
}

// Vertex paths about random faces (starting on a face's plane, within the tolerance of it or
// beyond, moving along its normal at rates about the parallel limit or anyhow, now and then not
// finite), one to four at a time; and the sides of a swept box that face corners lie beyond.
TEST(WorldCollisionKernels, PathsThatMayMeetAFaceAndCornerSidesEqualThePlainFormulas)
{
    Random rnd;
    const float tol = bzCollisionTolerance;
    int32_t may = 0, sides = 0;
    for (int n = 0; n < 15000; n++)
    {
        bzCollisionFace faces[3];
        const int count = 1 + rnd.Int(3);
        for (int f = 0; f < count; f++)
        {
            faces[f] = rnd.Face(V(0, 0, 0));
            faces[f].flags = (rnd.Chance(0.3f) ? uint32_t(BZ_FACE_CANDIDATE) : 0u) |
                             (rnd.Chance(0.3f) ? BZ_FACE_DOUBLE_SIDED : 0u);
        }
        bzV3 newer[4], older[4];
        const int vertices = 1 + rnd.Int(4);
        for (int j = 0; j < vertices; j++)
        {
            const bzCollisionFace &aim = faces[rnd.Int(count)];
            const float gaps[] = {0.0f, -0.0f, tol, -tol, tol * 1.01f, rnd.Uniform(-0.3f, 0.3f)};
            const float rates[] = {0.0f,     2.3e-7f,  2.5e-7f,
                                   -2.3e-7f, -2.5e-7f, rnd.Uniform(-0.3f, 0.3f)};
            const float gap = gaps[rnd.Int(6)], rate = rates[rnd.Int(6)];
            bzV3 from = rnd.Vec(1.0f);
            const float off = gap - (from.x * aim.normal.x + from.y * aim.normal.y +
                                     from.z * aim.normal.z - aim.distance);
            from = V(from.x + off * aim.normal.x, from.y + off * aim.normal.y,
                     from.z + off * aim.normal.z);
            bzV3 to = V(from.x + rate * aim.normal.x, from.y + rate * aim.normal.y,
                        from.z + rate * aim.normal.z);
            if (rnd.Chance(0.3f))
                to = V(to.x + rnd.Uniform(-0.05f, 0.05f), to.y, to.z);
            if (rnd.Chance(0.02f))
                (rnd.Chance(0.5f) ? from : to).v[rnd.Int(3)] = rnd.Odd();
            newer[j] = from;
            older[j] = to;
        }
        const uint32_t want = MayMeetAFacePlain(faces, count, newer, older, vertices);
        ASSERT_EQ(MayMeetAFace(faces, count, newer, older, vertices), want) << n;
        may += want != 0;

        const bzBox swept = rnd.Box();
        const bzM34 lump = rnd.Placement(1.0f);
        const Sides lanes(swept, lump);
        const SidesPlain plain(swept, lump);
        for (const bzV3 &corner : faces[0].corners)
        {
            const uint32_t code = plain.Of(corner);
            ASSERT_EQ(lanes.Of(corner), code) << n;
            sides += code != 0;
        }
    }
    EXPECT_GT(may, 3000);
    EXPECT_GT(sides, 10000);
}
