// Shapes lying face to face: a box resting on a larger box squarely, turned about the vertical,
// half over the edge, sliding while it touches and sunk in by a tenth of a millimetre; the same
// for polyhedra and rounded shapes. Expected points are the corners and cuts worked out by hand
// from the placements; the normal is the resting face's.
#include "PairTestBodies.h"

#include "collision/CollisionTolerance.h"
#include "core/Memory.h"
#include "physics/contacts/PairHandlers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
using pairbody::PairBody;
using pairtest::AlignedCuboid;
using pairtest::V;

pairtest::FormPtr Box(float half)
{
    return AlignedCuboid(V(-half, -half, -half), V(half, half, half));
}

pairtest::FormPtr PolyBox(float half, bzShapeKind kind = BZ_SHAPE_POLYHEDRON, float rounding = 0.1f)
{
    return pairtest::Hull(kind, pairtest::BoxPoints(V(-half, -half, -half), V(half, half, half)),
                          rounding);
}

class PairRestingTest : public ::testing::Test
{
protected:
    void SetUp() override { stackLeft_ = bz_TempStack_SpaceLeft(1, 0); }
    void TearDown() override { EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft_); }

    int Collide(PairBody &a, PairBody &b)
    {
        for (auto &c : contacts_)
            c = bzCollisionContact{};
        return bz_PhysObject_CollidePair(a.get(), b.get(), contacts_, 0);
    }

    // The contacts are resting ones whose world points (start placements) are the expected
    // points in some order, both points of each on the same spot, and whose world normal is
    // `up` turned to push the row body away from the other.
    void ExpectPatch(const PairBody &a, const PairBody &b, int n, const std::vector<bzV3> &want,
                     const bzV3 &up, float within, const std::string &what,
                     float key = BZ_PHYS_PAIR_TIME_RESTING)
    {
        // Nothing is marked inside.
        EXPECT_EQ((a.body.collisionState | b.body.collisionState) &
                      (BZ_BODY_INTERPENETRATING | BZ_BODY_OVERLAPPING),
                  0u)
            << what;
        ASSERT_EQ(n, int(want.size())) << what;
        std::vector<bool> used(want.size(), false);
        for (int i = 0; i < n; i++)
        {
            const bzCollisionContact &c = contacts_[i];
            EXPECT_EQ(c.key, key) << what;
            EXPECT_EQ(c.type, BZ_PHYS_CONTACT_VERTEX_FACE) << what;
            const bzV3 p1 = pairbody::WorldPoint(c.body, c.point, 0.0f);
            const bzV3 p2 = pairbody::WorldPoint(c.otherBody, c.otherPoint, 0.0f);
            EXPECT_LT(pairbody::Len(pairbody::Sub(pairbody::D(p1), pairbody::D(p2))), within)
                << what << " contact " << i;
            int found = -1;
            for (size_t k = 0; k < want.size(); k++)
                if (!used[k] &&
                    pairbody::Len(pairbody::Sub(pairbody::D(p2), pairbody::D(want[k]))) < within)
                    found = int(k);
            EXPECT_GE(found, 0) << what << " contact " << i << " at " << p2.x << ", " << p2.y
                                << ", " << p2.z;
            if (found >= 0)
                used[found] = true;
            // The world normal is the face normal, signed to push the row body off the other.
            bzV3 n;
            bz_RotateV3Into(&c.body->startTransform, &n, &c.normal);
            const float side =
                c.body->startTransform.row[3].y > c.otherBody->startTransform.row[3].y ? 1.0f
                                                                                       : -1.0f;
            EXPECT_NEAR(n.x, side * up.x, 1e-5f) << what;
            EXPECT_NEAR(n.y, side * up.y, 1e-5f) << what;
            EXPECT_NEAR(n.z, side * up.z, 1e-5f) << what;
            // Each body's own normal is the same world normal.
            bzV3 m;
            bz_RotateV3Into(&c.otherBody->startTransform, &m, &c.otherNormal);
            EXPECT_NEAR(m.x, n.x, 1e-5f) << what;
            EXPECT_NEAR(m.y, n.y, 1e-5f) << what;
            EXPECT_NEAR(m.z, n.z, 1e-5f) << what;
        }
    }

    bzCollisionContact contacts_[BZ_PHYS_STEP_CONTACTS];
    uint32_t stackLeft_ = 0;
};

// The four corners of the bottom face of a cube of half edge h placed by m.
std::vector<bzV3> BottomCorners(const bzM34 &m, float h)
{
    std::vector<bzV3> out;
    for (int i = 0; i < 4; i++)
    {
        bzV3 p = V((i & 1) ? h : -h, -h, (i & 2) ? h : -h);
        bz_M34_TransformPoint(&m, &p);
        out.push_back(p);
    }
    return out;
}

TEST_F(PairRestingTest, ABoxOnALargerBoxRestsOnItsFourCornersWithTheFaceNormal)
{
    // Lower box: half edge 1, top face y = 1. Upper box: half edge 0.5 with its bottom on
    // that face. The contact face is the top of the lower box (or the bottom of the upper):
    // the normal is +y for the upper box, -y for the lower.
    struct Case
    {
        const char *what;
        float turn;      // about y, radians
        float dropBy;    // the upper box sunk into the lower one by this much
        float slideX;    // moved along x over the step
        float massUpper; // the lighter body comes first in the pair
    };
    const Case cases[] = {
        {"square", 0.0f, 0.0f, 0.0f, 1.0f},
        {"square, heavier on top", 0.0f, 0.0f, 0.0f, 5.0f},
        {"turned 30 degrees", 0.523598776f, 0.0f, 0.0f, 1.0f},
        {"sunk in 0.1 mm", 0.0f, 1e-4f, 0.0f, 1.0f},
        {"sunk in 0.1 mm, turned", 0.523598776f, 1e-4f, 0.0f, 1.0f},
        {"a gap of 5 mm", 0.0f, -0.005f, 0.0f, 1.0f},
        {"sliding sideways", 0.0f, 0.0f, 0.3f, 1.0f},
    };
    for (const Case &c : cases)
    {
        PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f), c.massUpper);
        const bzV3 at = V(0.2f, 1.5f - c.dropBy, -0.1f);
        const bzM34 start = pairbody::RotationY(c.turn, at);
        bzM34 end = start;
        end.row[3].x += c.slideX;
        upper.Place(start, end);
        const int n = Collide(lower, upper);
        // The bottom corners, dropped onto the face y = 1 where the box is sunk in.
        std::vector<bzV3> want = BottomCorners(start, 0.5f);
        ExpectPatch(lower, upper, n, want, V(0, 1, 0), 0.006f, c.what);
    }
}

TEST_F(PairRestingTest, ABoxHalfOverTheEdgeRestsOnTheCutOfTheTwoFaces)
{
    // The upper box's bottom spans x in [0.5, 1.5], z in [-0.5, 0.5]; the lower box's top ends
    // at x = 1. The patch is x in [0.5, 1], z in [-0.5, 0.5]: two corners of the upper box and
    // two points where the lower box's edge x = 1 leaves the upper box's face.
    const std::vector<bzV3> want = {V(0.5f, 1, -0.5f), V(0.5f, 1, 0.5f), V(1, 1, -0.5f),
                                    V(1, 1, 0.5f)};
    for (float massUpper : {1.0f, 5.0f})
    {
        PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f), massUpper);
        upper.Move(V(1.0f, 1.5f, 0), V(1.0f, 1.5f, 0));
        const int n = Collide(lower, upper);
        ExpectPatch(lower, upper, n, want, V(0, 1, 0), 1e-4f, "half over the edge");
    }
    // A box-shaped polyhedron on top: the same patch.
    PairBody lower(Box(1.0f), 2.0f), upper(PolyBox(0.5f));
    upper.Move(V(1.0f, 1.5f, 0), V(1.0f, 1.5f, 0));
    ExpectPatch(lower, upper, Collide(lower, upper), want, V(0, 1, 0), 1e-4f,
                "polyhedron half over the edge");
}

TEST_F(PairRestingTest, ThePairTestedAgainRestsWhereItsStartAndShapesNowAre)
{
    // The same two bodies tested one placement after another, as the gatherings of a step and of
    // the next steps test them: each test's patch is that of the placement at its start and of
    // the shapes as they are then, whatever the tests before found. The lower box's top face is
    // y = 1 and spans x, z in [-1, 1] (x up to 0.8 once narrowed); the upper box's bottom lies on
    // it.
    struct Case
    {
        const char *what;
        bzV3 start, end; // the upper box's centre
        float lowerMaxX; // the lower box's +x side
        std::vector<bzV3> want;
    };
    const std::vector<bzV3> square = {V(-0.3f, 1, -0.6f), V(0.7f, 1, -0.6f), V(-0.3f, 1, 0.4f),
                                      V(0.7f, 1, 0.4f)};
    const std::vector<bzV3> overEdge = {V(0.5f, 1, -0.5f), V(0.5f, 1, 0.5f), V(1, 1, -0.5f),
                                        V(1, 1, 0.5f)};
    const Case cases[] = {
        {"square", V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f), 1.0f, square},
        {"the same start, sliding over the step", V(0.2f, 1.5f, -0.1f), V(0.5f, 1.5f, -0.1f), 1.0f,
         square},
        {"moved half over the edge", V(1.0f, 1.5f, 0), V(1.0f, 1.5f, 0), 1.0f, overEdge},
        {"back square", V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f), 1.0f, square},
        {"half over the edge again", V(1.0f, 1.5f, 0), V(1.0f, 1.5f, 0), 1.0f, overEdge},
        {"the lower box narrowed in place",
         V(1.0f, 1.5f, 0),
         V(1.0f, 1.5f, 0),
         0.8f,
         {V(0.5f, 1, -0.5f), V(0.5f, 1, 0.5f), V(0.8f, 1, -0.5f), V(0.8f, 1, 0.5f)}},
    };
    for (float massUpper : {1.0f, 5.0f})
    {
        PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f), massUpper);
        for (const Case &c : cases)
        {
            bz_Shape_Bounds(lower.form->firstShape)->max.x = c.lowerMaxX;
            bz_Form_CalcBounds(lower.form.get(), 1);
            upper.Move(c.start, c.end);
            const int n = Collide(lower, upper);
            ExpectPatch(lower, upper, n, c.want, V(0, 1, 0), 1e-4f,
                        std::string(c.what) + (massUpper > 2.0f ? ", heavier on top" : ""));
        }
    }
}

TEST_F(PairRestingTest, PolyhedraAndRoundedBoxesRestTheSameWay)
{
    // A box-shaped polyhedron on a box, a box on a box-shaped polyhedron, two polyhedra; and a
    // rounded box (radius 0.1, its solid reaching 0.1 beyond its hull) on a box, whose
    // corners' contact points lie on the rounded surface over the hull's bottom corners.
    PairBody a(PolyBox(1.0f), 2.0f), b(Box(0.5f));
    b.Move(V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f));
    ExpectPatch(a, b, Collide(a, b), BottomCorners(pairtest::Translation(0.2f, 1.5f, -0.1f), 0.5f),
                V(0, 1, 0), 1e-4f, "box on polyhedron");
    PairBody c(Box(1.0f), 2.0f), d(PolyBox(0.5f));
    d.Move(V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f));
    ExpectPatch(c, d, Collide(c, d), BottomCorners(pairtest::Translation(0.2f, 1.5f, -0.1f), 0.5f),
                V(0, 1, 0), 1e-4f, "polyhedron on box");
    PairBody e(PolyBox(1.0f), 2.0f), f(PolyBox(0.5f));
    f.Move(V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f));
    ExpectPatch(e, f, Collide(e, f), BottomCorners(pairtest::Translation(0.2f, 1.5f, -0.1f), 0.5f),
                V(0, 1, 0), 1e-4f, "polyhedron on polyhedron");

    // The rounded box's hull has half edge 0.4: its bottom hull face lies at y = 1.1 and its
    // surface at y = 1, over the hull's corners (0.2 +- 0.4, -0.1 +- 0.4). Touching or sunk in
    // by 0.1 mm, the rounded sweeps meet the face at time 0 (before the resting contacts).
    for (bzShapeKind lowerKind : {BZ_SHAPE_ALIGNED_CUBOID, BZ_SHAPE_ROUNDED_POLYHEDRON})
        for (float sunk : {0.0f, 1e-4f})
        {
            // A rounded lower box: hull half edge 0.9 with radius 0.1, top surface at y = 1 too.
            PairBody g(lowerKind == BZ_SHAPE_ALIGNED_CUBOID
                           ? Box(1.0f)
                           : PolyBox(0.9f, BZ_SHAPE_ROUNDED_POLYHEDRON, 0.1f),
                       2.0f),
                h(PolyBox(0.4f, BZ_SHAPE_ROUNDED_POLYHEDRON, 0.1f));
            h.Move(V(0.2f, 1.5f - sunk, -0.1f), V(0.2f, 1.5f - sunk, -0.1f));
            std::vector<bzV3> want;
            for (int i = 0; i < 4; i++)
                want.push_back(
                    V(0.2f + ((i & 1) ? 0.4f : -0.4f), 1.0f, -0.1f + ((i & 2) ? 0.4f : -0.4f)));
            const std::string what =
                std::string(lowerKind == BZ_SHAPE_ALIGNED_CUBOID ? "rounded box on box"
                                                                 : "rounded box on rounded box") +
                (sunk > 0.0f ? ", sunk in" : "");
            ExpectPatch(g, h, Collide(g, h), want, V(0, 1, 0), 2e-4f, what, 0.0f);
        }
}

TEST_F(PairRestingTest, ShapesApartOrDeepInEachOtherDoNotRest)
{
    // 2 cm above the face (beyond the tolerance of 1 cm) and still: nothing. Sunk in by 5 cm:
    // not resting; its corners start inside and the lighter body is marked.
    PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f));
    upper.Move(V(0, 1.52f, 0), V(0, 1.52f, 0));
    EXPECT_EQ(Collide(lower, upper), 0);
    EXPECT_EQ(upper.body.collisionState & BZ_BODY_INTERPENETRATING, 0u);
    upper.Move(V(0, 1.45f, 0), V(0, 1.45f, 0));
    EXPECT_EQ(Collide(lower, upper), 0);
    EXPECT_NE(upper.body.collisionState & BZ_BODY_INTERPENETRATING, 0u);
    // Tilted so that only one edge of the upper box's bottom touches the face: the two ends of
    // that edge.
    upper.body.collisionState = 0;
    const float s = 0.5f * 1.41421356f;
    const bzM34 tilt = pairbody::RotationZ(0.785398163f, V(0.1f, 1.0f + s, 0));
    upper.Place(tilt, tilt);
    const int n = Collide(lower, upper);
    ExpectPatch(lower, upper, n, {V(0.1f, 1, -0.5f), V(0.1f, 1, 0.5f)}, V(0, 1, 0), 1e-4f,
                "on one edge");
}

// The contacts of a pair carry the resting mark when a resting contact is among those kept:
// every contact of a box lying on another; none of a box that comes down onto another from 2 cm
// above (beyond the touch) and meets it during the step; and every contact, those met during the
// step too, of a box whose centre lies 5 mm above the other's face, tilted by 0.02 rad about z
// (one side 5 mm in, the other 15 mm up) and turning the other way over the step, so that its
// raised side comes down onto the face during the step.
TEST_F(PairRestingTest, ContactsKeptBesideARestingOneMarkTheBodiesResting)
{
    PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f));
    upper.Move(V(0.2f, 1.5f, -0.1f), V(0.2f, 1.5f, -0.1f));
    int n = Collide(lower, upper);
    ASSERT_EQ(n, 4);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(contacts_[i].restingPair, 1) << "lying, contact " << i;

    upper.Move(V(0.2f, 1.52f, -0.1f), V(0.2f, 1.49f, -0.1f));
    n = Collide(lower, upper);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; i++)
    {
        EXPECT_LT(contacts_[i].key, BZ_PHYS_PAIR_TIME_RESTING) << "coming down, contact " << i;
        EXPECT_EQ(contacts_[i].restingPair, 0) << "coming down, contact " << i;
    }

    const bzM34 start = pairbody::RotationZ(0.02f, V(0.2f, 1.505f, -0.1f));
    const bzM34 end = pairbody::RotationZ(-0.02f, V(0.2f, 1.505f, -0.1f));
    upper.Place(start, end);
    n = Collide(lower, upper);
    ASSERT_GT(n, 0);
    int met = 0, resting = 0;
    for (int i = 0; i < n; i++)
    {
        met += contacts_[i].key < BZ_PHYS_PAIR_TIME_RESTING ? 1 : 0;
        resting += contacts_[i].key == BZ_PHYS_PAIR_TIME_RESTING ? 1 : 0;
        EXPECT_EQ(contacts_[i].restingPair, 1) << "turning down, contact " << i;
    }
    EXPECT_GT(met, 0);
    EXPECT_GT(resting, 0);
}

// Either side of the touch (the collision tolerance, 1 cm): a box a hair within it rests on its
// four corners; a hair beyond it, just beyond it, or well beyond it does not, whichever box's
// faces are looked at first (the lighter body comes first) and however the box is turned.
TEST_F(PairRestingTest, RestingEndsAtTheTouchOnEitherBodysFaces)
{
    const float touch = bzCollisionTolerance;
    struct Case
    {
        float gap;
        bool rests;
    };
    const Case cases[] = {
        {0.0f, true},
        {touch - 1e-4f, true},
        {touch - 2e-5f, true},
        {touch + 5e-6f + 1e-6f, false}, // beyond the touch by less than the tie allowance
        {touch + 1.5e-5f, false},
        {touch + 3e-5f, false},
        {touch + 1e-3f, false},
        {0.3f, false},
    };
    for (const Case &c : cases)
        for (float massUpper : {1.0f, 5.0f})
            for (float turn : {0.0f, 0.523598776f})
            {
                PairBody lower(Box(1.0f), 2.0f), upper(Box(0.5f), massUpper);
                const bzM34 at = pairbody::RotationY(turn, V(0.2f, 1.5f + c.gap, -0.1f));
                upper.Place(at, at);
                const int n = Collide(lower, upper);
                const std::string what = "gap " + std::to_string(c.gap) + " mass " +
                                         std::to_string(massUpper) + " turn " +
                                         std::to_string(turn);
                if (c.rests)
                    ExpectPatch(lower, upper, n, BottomCorners(at, 0.5f), V(0, 1, 0), 0.011f, what);
                else
                    EXPECT_EQ(n, 0) << what;
            }
}

TEST_F(PairRestingTest, AStackOfEqualBoxesRestsCornerOnCorner)
{
    // Boxes of one size stacked square meet corner on corner and edge on edge: the patch is
    // the whole face, its four corners, with the face normal, and nothing is marked inside.
    PairBody lower(Box(0.5f), 1.0f), upper(Box(0.5f), 1.0f);
    lower.Move(V(0, 0.5f, 0), V(0, 0.48f, 0));
    upper.Move(V(0, 1.5f, 0), V(0, 1.48f, 0));
    const int n = Collide(lower, upper);
    ExpectPatch(lower, upper, n, BottomCorners(pairtest::Translation(0, 1.5f, 0), 0.5f), V(0, 1, 0),
                1e-4f, "equal boxes");
}
} // namespace

namespace
{
// The least face depth written out plane by plane: each face of either box (+x, +y, +z, then
// -x, -y, -z, at the box's sides), the other box's lowest point above it through the full dot
// product with the face normal, then the least overlap as the handlers choose it (the first box
// wins ties within 1e-5; a face with the other box more than the tolerance and 2e-5 beyond it
// ends the search with -tolerance).
float PlainLeastFaceDepth(const bzBox *boxes[2], const bzPhysShapePoint *points[2], int32_t n)
{
    const float touch = bzCollisionTolerance;
    float best = -3.4028235e38f;
    bool found = false;
    for (int k = 0; k < 2; k++)
        for (int f = 0; f < 6; f++)
        {
            bzV3 normal = V(0, 0, 0);
            normal.v[f % 3] = f < 3 ? 1.0f : -1.0f;
            const float d = f < 3 ? boxes[k]->max.v[f] : -boxes[k]->min.v[f - 3];
            float low = 3.4028235e38f;
            for (int i = 0; i < n; i++)
            {
                const bzV3 &p = points[1 - k][i].start;
                const float h = normal.x * p.x + normal.y * p.y + normal.z * p.z - d;
                if (h < low)
                    low = h;
            }
            const float h = low - 0.0f - 0.0f;
            if (h > touch + 2e-5f)
                return -touch;
            if (h > best + (k ? 1e-5f : 0.0f))
            {
                best = h;
                found = true;
            }
        }
    return found ? -best : -touch;
}
} // namespace

// The least face depth of two boxes equals the plane by plane rule, also when a corner has an
// infinite or not-a-number coordinate (the quick way through the boxes' extents must then give
// way to the plane by plane one).
TEST(PairRestingDepth, TheLeastFaceDepthOfTwoBoxesIsThePlaneByPlaneRule)
{
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float odd[3] = {std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN()};
    int32_t withOdd = 0;
    for (int trial = 0; trial < 4000; trial++)
    {
        pairtest::FormPtr forms[2] = {AlignedCuboid(V(-0.5f, -0.4f, -0.3f), V(0.5f, 0.4f, 0.3f)),
                                      AlignedCuboid(V(-0.3f, -0.6f, -0.2f), V(0.2f, 0.6f, 0.4f))};
        bzPhysShapePoint points[2][8];
        for (auto &side : points)
            for (auto &p : side)
            {
                p.start = V(0.8f * u(rng), 0.8f * u(rng), 0.8f * u(rng));
                p.end = p.start;
            }
        const bool oddOne = trial % 3 == 0;
        if (oddOne)
        {
            points[trial % 2][(trial / 2) % 8].start.v[(trial / 16) % 3] = odd[(trial / 48) % 3];
            withOdd++;
        }
        bzPhysCollPair &s = bz_PhysColl_Pair();
        s.shape[0] = forms[0]->firstShape;
        s.shape[1] = forms[1]->firstShape;
        const bzBox *boxes[2] = {bz_Shape_Bounds(s.shape[0]), bz_Shape_Bounds(s.shape[1])};
        const bzPhysShapePoint *p[2] = {points[0], points[1]};
        const float got = bz_PhysColl_LeastFaceDepth(points[0], points[1], 8, 8, 0.0f, 0.0f);
        const float want = PlainLeastFaceDepth(boxes, p, 8);
        ASSERT_TRUE(got == want || (got != got && want != want))
            << "trial " << trial << ": " << got << " against " << want;
    }
    EXPECT_GT(withOdd, 1000);
}

namespace
{
struct PlainFace
{
    int32_t rest = -1, face = -1;
    float depth = 0.0f;
};

// The least face of two boxes written out point by point. With every point of the other box
// finite, a box plane's height is the point's coordinate less the bound (+x: x - max.x; -x:
// -x - (-min.x)), exactly: the other terms of the dot product are zeros. With a coordinate
// that is not finite it is the full dot product with the normal (0 times infinity is not a
// number). Then the choice of the handlers: the first box wins ties, the second needs 1e-5
// less overlap; a face with the other box more than the tolerance and 2e-5 beyond it means
// apart (-tolerance, no face).
PlainFace PlainLeastFace(const bzBox *boxes[2], const bzPhysShapePoint *points[2],
                         const int32_t counts[2], float r1, float r2)
{
    const float touch = bzCollisionTolerance;
    PlainFace out;
    float best = -3.4028235e38f;
    for (int k = 0; k < 2; k++)
    {
        const bzPhysShapePoint *others = points[1 - k];
        bool finite = true;
        for (int i = 0; i < counts[1 - k]; i++)
            for (int a = 0; a < 3; a++)
                finite = finite && std::isfinite(others[i].start.v[a]);
        for (int f = 0; f < 6; f++)
        {
            const int a = f % 3;
            bzV3 normal = V(0, 0, 0);
            normal.v[a] = f < 3 ? 1.0f : -1.0f;
            const float d = f < 3 ? boxes[k]->max.v[a] : -boxes[k]->min.v[a];
            float low = 3.4028235e38f;
            for (int i = 0; i < counts[1 - k]; i++)
            {
                const bzV3 &p = others[i].start;
                const float h = finite ? (f < 3 ? p.v[a] : -p.v[a]) - d
                                       : normal.x * p.x + normal.y * p.y + normal.z * p.z - d;
                if (h < low)
                    low = h;
            }
            const float h = low - r1 - r2;
            if (h > touch + 2e-5f)
                return PlainFace{-1, -1, -touch};
            if (h > best + (k ? 1e-5f : 0.0f))
            {
                best = h;
                out.rest = k;
                out.face = f;
            }
        }
    }
    out.depth = out.rest >= 0 ? -best : -touch;
    return out;
}

// Coordinates that the fast paths must take as the plain rules do: infinities, not a number,
// the largest, a denormal and zeros of both signs.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kOddCoordinates[] = {kInf,
                                     -kInf,
                                     std::numeric_limits<float>::quiet_NaN(),
                                     std::numeric_limits<float>::max(),
                                     -std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::denorm_min(),
                                     -0.0f,
                                     0.0f};
constexpr uint32_t kOddCount = std::size(kOddCoordinates);
} // namespace

// The least face of two boxes, its shape, face and depth, is the point by point rule bit for
// bit: bounds of 0 and -0, points on the planes and zeros of both signs (heights of zero),
// ties between faces and between the boxes, rounding radii, and points with an infinite, not a
// number, the largest or a denormal coordinate.
TEST(PairRestingDepth, TheLeastFaceOfTwoBoxesIsThePointByPointRuleBitForBit)
{
    std::mt19937 rng(2026);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float radii[] = {0.0f, 0.0f, 1e-3f, 0.02f};
    pairtest::FormPtr forms[2] = {AlignedCuboid(V(-0.5f, -0.4f, -0.3f), V(0.5f, 0.4f, 0.3f)),
                                  AlignedCuboid(V(-0.3f, -0.6f, -0.2f), V(0.2f, 0.6f, 0.4f))};
    bzPhysCollPair &s = bz_PhysColl_Pair();
    s.shape[0] = forms[0]->firstShape;
    s.shape[1] = forms[1]->firstShape;
    bzBox *boxes[2] = {bz_Shape_Bounds(forms[0]->firstShape),
                       bz_Shape_Bounds(forms[1]->firstShape)};
    const bzBox *constBoxes[2] = {boxes[0], boxes[1]};
    int32_t secondWins = 0, apart = 0, zeroDepth = 0, onZeroBound = 0, odd = 0, near = 0;
    int32_t twinFirst = 0, twinSecond = 0;
    for (int trial = 0; trial < 8000; trial++)
    {
        // Bounds: random, 0 or -0 on either side, or the other box's (equal heights).
        for (int k = 0; k < 2; k++)
            for (int a = 0; a < 3; a++)
            {
                const int pick = static_cast<int>(rng() % 6);
                boxes[k]->min.v[a] = pick == 0   ? 0.0f
                                     : pick == 1 ? -0.0f
                                                 : -0.5f * std::fabs(u(rng));
                boxes[k]->max.v[a] = pick == 2   ? 0.0f
                                     : pick == 3 ? -0.0f
                                                 : 0.5f * std::fabs(u(rng));
                if (k == 1 && pick == 4)
                {
                    boxes[1]->min.v[a] = boxes[0]->min.v[a];
                    boxes[1]->max.v[a] = boxes[0]->max.v[a];
                }
            }
        // Points near the other box, a third of the coordinates on a bound or a zero.
        bzPhysShapePoint points[2][8];
        const int32_t count0 = 1 + static_cast<int32_t>(rng() % 8),
                      count1 = 1 + static_cast<int32_t>(rng() % 8);
        for (int k = 0; k < 2; k++)
            for (auto &p : points[k])
            {
                for (int a = 0; a < 3; a++)
                {
                    const int pick = static_cast<int>(rng() % 9);
                    const bzBox &other = *boxes[1 - k];
                    p.start.v[a] = pick == 0   ? other.min.v[a]
                                   : pick == 1 ? other.max.v[a]
                                   : pick == 2 ? (rng() % 2 ? 0.0f : -0.0f)
                                               : 0.8f * u(rng);
                }
                p.end = p.start;
            }
        // Near ties: the second box the first shrunk by less or more than the 1e-5 it needs to
        // win, with the same points.
        const bool twin = trial % 4 == 1;
        if (twin)
        {
            const float shrink = trial % 12 == 1 ? 3e-6f : trial % 12 == 5 ? 8e-6f : 3e-5f;
            for (int a = 0; a < 3; a++)
            {
                boxes[1]->min.v[a] = boxes[0]->min.v[a] + shrink;
                boxes[1]->max.v[a] = boxes[0]->max.v[a] - shrink;
            }
            for (int i = 0; i < 8; i++)
                points[1][i] = points[0][i];
        }
        if (trial % 4 == 0)
        {
            points[trial % 8 < 4 ? 0 : 1][rng() % 8].start.v[rng() % 3] =
                kOddCoordinates[rng() % kOddCount];
            odd++;
        }
        const float r1 = radii[rng() % 4], r2 = radii[rng() % 4];
        const bzPhysShapePoint *p[2] = {points[0], points[1]};
        const int32_t counts[2] = {count0, twin ? count0 : count1};
        int32_t rest = 7, face = 7;
        const float depth =
            bz_PhysColl_LeastFace(points[0], points[1], counts[0], counts[1], r1, r2, &rest, &face);
        const PlainFace want = PlainLeastFace(constBoxes, p, counts, r1, r2);
        ASSERT_EQ(rest, want.rest) << "trial " << trial;
        ASSERT_EQ(face, want.face) << "trial " << trial;
        ASSERT_EQ(std::bit_cast<uint32_t>(depth), std::bit_cast<uint32_t>(want.depth))
            << "trial " << trial << ": " << depth << " against " << want.depth;
        // The depth alone is the same.
        ASSERT_EQ(std::bit_cast<uint32_t>(bz_PhysColl_LeastFaceDepth(points[0], points[1],
                                                                     counts[0], counts[1], r1, r2)),
                  std::bit_cast<uint32_t>(want.depth))
            << "trial " << trial;
        secondWins += want.rest == 1;
        twinFirst += twin && trial % 12 != 9 && want.rest == 0;
        twinSecond += twin && trial % 12 == 9 && want.rest == 1;
        apart += want.rest < 0;
        zeroDepth += want.rest >= 0 && want.depth == 0.0f;
        near += want.rest >= 0 && std::fabs(want.depth) <= bzCollisionTolerance;
        if (want.rest >= 0)
        {
            const int a = want.face % 3;
            const bzBox &b = *constBoxes[want.rest];
            onZeroBound += (want.face < 3 ? b.max.v[a] : b.min.v[a]) == 0.0f;
        }
    }
    EXPECT_GT(secondWins, 1000);
    EXPECT_GT(twinFirst, 300);
    EXPECT_GT(twinSecond, 150);
    EXPECT_GT(apart, 500);
    EXPECT_GT(zeroDepth, 100);
    EXPECT_GT(onZeroBound, 500);
    EXPECT_GT(near, 500);
    EXPECT_EQ(odd, 2000);
}

// The faces of a box a point lies beyond are those whose plane the full dot product with the
// outward normal puts the point beyond by more than the margin, face by face: points on the
// planes, zeros of both signs, bounds of 0, infinite and not-a-number coordinates (0 times
// infinity makes the other faces' heights not a number), margins of 0, -0, below 0 and not a
// number.
TEST(PairRestingDepth, TheFacesABoxPointLiesBeyondAreThePlaneByPlaneOnes)
{
    std::mt19937 rng(4242);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float margins[] = {1e-4f,  0.0f,    -0.0f,
                             -1e-3f, 0.0123f, std::numeric_limits<float>::quiet_NaN()};
    int32_t beyondSome = 0, beyondNone = 0, oddPoints = 0, zeroHeights = 0;
    for (int trial = 0; trial < 20000; trial++)
    {
        bzBox box;
        for (int a = 0; a < 3; a++)
        {
            const int pick = static_cast<int>(rng() % 5);
            box.min.v[a] = pick == 0 ? 0.0f : pick == 1 ? -0.0f : -0.5f * std::fabs(u(rng));
            box.max.v[a] = pick == 2 ? 0.0f : pick == 3 ? -0.0f : 0.5f * std::fabs(u(rng));
        }
        bzV3 p;
        for (int a = 0; a < 3; a++)
        {
            const int pick = static_cast<int>(rng() % 6);
            p.v[a] = pick == 0   ? box.min.v[a]
                     : pick == 1 ? box.max.v[a]
                     : pick == 2 ? (rng() % 2 ? 0.0f : -0.0f)
                                 : 0.7f * u(rng);
        }
        if (trial % 5 == 0)
        {
            p.v[rng() % 3] = kOddCoordinates[rng() % kOddCount];
            oddPoints++;
        }
        const float margin = margins[rng() % 6];
        uint32_t want = 0;
        for (int f = 0; f < 6; f++)
        {
            const int a = f % 3;
            bzV3 n = V(0, 0, 0);
            n.v[a] = f < 3 ? 1.0f : -1.0f;
            const float d = f < 3 ? box.max.v[a] : -box.min.v[a];
            const float h = n.x * p.x + n.y * p.y + n.z * p.z - d;
            zeroHeights += h == 0.0f;
            if (h > margin)
                want |= 1u << f;
        }
        ASSERT_EQ(bz_PhysColl_BoxFacesBeyond(box, p, margin), want)
            << "trial " << trial << " point " << p.x << " " << p.y << " " << p.z << " margin "
            << margin;
        (want ? beyondSome : beyondNone)++;
    }
    EXPECT_GT(beyondSome, 5000);
    EXPECT_GT(beyondNone, 2000);
    EXPECT_GT(zeroHeights, 5000);
    EXPECT_EQ(oddPoints, 4000);
}
