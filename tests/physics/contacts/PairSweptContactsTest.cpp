// The pair handlers of round features give the contacts of the swept contact tests: a tic-tac
// pair, a tic-tac against a box and two rounded polyhedra, each collided whole, against the same
// test run by hand on the pair's geometry in the frame of the body the handler holds fixed, and
// against times and places worked out by hand.
//
// The swept tests form a pair contact in the frame body's frame: its point of the touch, the
// world normal (the frame body's start and end rotations blended by the time), and the other
// body's point as the touch point taken into the other body's frame through the start
// placements (so that it lies off the other body's surface by their relative motion up to the
// time).
#include "PairTestBodies.h"
#include "collision/CollisionTolerance.h"
#include "collision/SweptContacts.h"
#include "core/Memory.h"
#include "physics/contacts/PairCollision.h"
#include "physics/contacts/SweptInsert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
using pairbody::PairBody;
using pairtest::V;

constexpr float kSqrt2 = 1.41421356f;

void ExpectV3(const bzV3 &got, const bzV3 &want, float tol, const std::string &what)
{
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// A point of `from`'s frame at the placement `fromAt` in the frame of `to` at `toAt`.
bzV3 Into(const bzM34 &fromAt, const bzM34 &toAt, const bzV3 &p)
{
    bzV3 world = p, out;
    bz_M34_TransformPoint(&fromAt, &world);
    bz_M34_InverseTransformPointInto(&toAt, &out, &world);
    return out;
}

// The frame body's frame into the other body's at the start placements.
bzM34 IntoOther(const BZDObject *frame, const BZDObject *other)
{
    bzM34 m;
    for (int i = 0; i < 3; i++)
        bz_M34_InverseRotateV3Into(&other->startTransform, &m.row[i],
                                   &frame->startTransform.row[i]);
    bz_M34_InverseTransformPointInto(&other->startTransform, &m.row[3],
                                     &frame->startTransform.row[3]);
    return m;
}

// A feature point of the moving body (its own frame) at the start and the end of the step in
// the frame body's frame.
struct Moving
{
    bzV3 start, end;
};
Moving MovingPoint(const BZDObject *moving, const BZDObject *frame, const bzV3 &own)
{
    return Moving{Into(moving->startTransform, frame->startTransform, own),
                  Into(*moving->transform, *frame->transform, own)};
}

// A moving edge between two moving points: start, velocity, vector, vector rate.
struct MovingEdge
{
    bzV3 p0, v, e0, w;
};
MovingEdge EdgeOf(const Moving &a, const Moving &b)
{
    auto sub = [](const bzV3 &x, const bzV3 &y) { return V(x.x - y.x, x.y - y.y, x.z - y.z); };
    const bzV3 e0 = sub(b.start, a.start);
    return MovingEdge{a.start, sub(a.end, a.start), e0, sub(sub(b.end, a.end), e0)};
}

// The row the pair collision adds for a contact a swept edge test wrote in the frame of `frame`:
// the moving body is the row body, its point the contact's other point, the frame body's point
// the contact's point, the normal the contact's world normal turned to push the moving body.
bzCollisionContact RowOfEdgeContact(const bzCollisionContact &c, BZDObject *frame,
                                    BZDObject *moving)
{
    const bzV3 push = V(-c.normal.x, -c.normal.y, -c.normal.z);
    bzCollisionContact row{};
    bz_PhysColl_AddContact(&row, &push, c.key, &c.otherPoint, &c.point, 0, moving, frame,
                           BZ_PHYS_CONTACT_SEGMENT);
    return row;
}

// Two contact rows are the same contact.
void ExpectSameRow(const bzCollisionContact &got, const bzCollisionContact &want,
                   const std::string &what)
{
    EXPECT_NEAR(got.key, want.key, 1e-5f) << what;
    EXPECT_EQ(got.body, want.body) << what;
    EXPECT_EQ(got.otherBody, want.otherBody) << what;
    EXPECT_EQ(got.type, want.type) << what;
    ExpectV3(got.point, want.point, 1e-4f, what + ": point");
    ExpectV3(got.otherPoint, want.otherPoint, 1e-4f, what + ": other point");
    ExpectV3(got.normal, want.normal, 1e-4f, what + ": normal");
    ExpectV3(got.otherNormal, want.otherNormal, 1e-4f, what + ": other normal");
}

class PairSweptContactsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved_ = bzCollisionTolerance;
        bzCollisionTolerance = 0.01f;
        stackLeft_ = bz_TempStack_SpaceLeft(1, 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft_);
        bzCollisionTolerance = saved_;
    }
    int Collide(PairBody &a, PairBody &b)
    {
        for (auto &c : contacts_)
            c = bzCollisionContact{};
        return bz_PhysObject_CollidePair(a.get(), b.get(), contacts_, 0);
    }

    bzCollisionContact contacts_[BZ_PHYS_STEP_CONTACTS];
    float saved_ = 0.0f;
    uint32_t stackLeft_ = 0;
};

// Crossed tic-tacs: A (the lighter, so the first body and the frame) along y, radius 0.5, at
// the origin; B along z, radius 0.25, coming along x from 3 to 0.5. The axes meet at the sum of
// the radii when B's axis is at x = 0.75: 3 - 2.5t = 0.75, t = 0.9. A's point is its surface
// towards B, (0.5, 0, 0); B's is its surface towards A at the time, (0.5, 0, 0) in A's frame,
// taken into B's frame at its start placement (3, 0, 0): (-2.5, 0, 0). The normal pushes B
// along +x.
TEST_F(PairSweptContactsTest, CrossedTicTacsGiveTheEdgeTestsContact)
{
    PairBody a(pairtest::TicTac(V(0, -2, 0), V(0, 2, 0), 0.5f), 0.5f),
        b(pairtest::TicTac(V(0, 0, -2), V(0, 0, 2), 0.25f));
    b.Move(V(3, 0, 0), V(0.5f, 0, 0));
    ASSERT_EQ(Collide(a, b), 1);
    const bzCollisionContact &c = contacts_[0];
    EXPECT_EQ(c.type, BZ_PHYS_CONTACT_SEGMENT);
    EXPECT_NEAR(c.key, 0.9f, 1e-4f);
    EXPECT_EQ(c.body, b.get());
    ExpectV3(c.point, V(-2.5f, 0, 0), 1e-4f, "B's point");
    ExpectV3(c.otherPoint, V(0.5f, 0, 0), 1e-4f, "A's point");
    ExpectV3(c.normal, V(1, 0, 0), 1e-4f, "pushes B along x");

    // The same from bz_SweptEdgeEdge in A's frame.
    const bzV3 q = V(0, -2, 0), f = V(0, 4, 0);
    const MovingEdge m = EdgeOf(MovingPoint(b.get(), a.get(), V(0, 0, -2)),
                                MovingPoint(b.get(), a.get(), V(0, 0, 2)));
    const bzM34 toB = IntoOther(a.get(), b.get());
    const bzSweptFrames frames{&a.body.startTransform, a.body.transform, &toB};
    bzCollisionContact swept{};
    ASSERT_EQ(bz_SweptEdgeEdge(0.5f, 0.25f, &q, &f, &m.p0, &m.v, &m.e0, &m.w, &swept, &frames), 1);
    ExpectSameRow(c, RowOfEdgeContact(swept, a.get(), b.get()), "tic-tacs");
}

// A tic-tac (axis along z, z in [-2, 2], radius 0.25, the lighter, so the first body) moving
// from (3, 3) to (1, 1) across a box's edge x = y = 1, parallel to it: the box's corners
// (1, 1, +-1) meet the axis grown by the tolerance over the step when
// 2 sqrt 2 (1 - t) = 0.25 + 0.01 t, t = (2 sqrt 2 - 0.25) / (2 sqrt 2 + 0.01). The vertex
// contacts are inserted as the box's (bz_SweptContact_Insert): the box is the row body, its
// corner the point, the normal pushes it away from the tic-tac, (-h, -h, 0); the tic-tac's point
// is its surface towards the corner, (1 + s - 0.25 h, 1 + s - 0.25 h, +-1) in the box's frame
// (s = 2 (1 - t)), taken into its frame at its start placement (3, 3, 0):
// (-2t - 0.25 h, -2t - 0.25 h, +-1).
TEST_F(PairSweptContactsTest, ABoxsCornersMeetAMovingTicTacAsTheSweptPointsTestInsertsThem)
{
    PairBody a(pairtest::TicTac(V(0, 0, -2), V(0, 0, 2), 0.25f)),
        b(pairtest::AlignedCuboid(V(-1, -1, -1), V(1, 1, 1)), 2.0f);
    a.Move(V(3, 3, 0), V(1, 1, 0));
    const int n = Collide(a, b);
    ASSERT_EQ(n, 2);
    const float h = 1.0f / kSqrt2;
    const float t = (2.0f * kSqrt2 - 0.25f) / (2.0f * kSqrt2 + 0.01f);
    float zs = 0.0f;
    for (int i = 0; i < n; i++)
    {
        const bzCollisionContact &c = contacts_[i];
        const std::string what = "corner contact " + std::to_string(i);
        EXPECT_EQ(c.type, BZ_PHYS_CONTACT_VERTEX_FACE) << what;
        EXPECT_NEAR(c.key, t, 1e-4f) << what;
        EXPECT_EQ(c.body, b.get()) << what;
        EXPECT_NEAR(std::fabs(c.point.z), 1.0f, 1e-5f) << what;
        ExpectV3(c.point, V(1, 1, c.point.z), 1e-5f, what + ": the box's corner");
        ExpectV3(c.otherPoint, V(-2.0f * t - 0.25f * h, -2.0f * t - 0.25f * h, c.point.z), 1e-4f,
                 what + ": the tic-tac's point");
        ExpectV3(c.normal, V(-h, -h, 0), 1e-4f, what + ": pushes the box off the tic-tac");
        zs += c.point.z;
    }
    EXPECT_NEAR(zs, 0.0f, 1e-5f) << "both corners";

    // The same from bz_SweptPointsTicTac in the box's frame, inserting with
    // bz_SweptContact_Insert into a list of its own.
    std::vector<bzV3> corners;
    for (int k = 0; k < 8; k++)
        corners.push_back(
            V((k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f));
    const MovingEdge axis = EdgeOf(MovingPoint(a.get(), b.get(), V(0, 0, -2)),
                                   MovingPoint(a.get(), b.get(), V(0, 0, 2)));
    const bzM34 toTicTac = IntoOther(b.get(), a.get());
    const bzSweptFrames frames{&b.body.startTransform, b.body.transform, &toTicTac};
    bzCollisionContact list[BZ_CONTACTS_PER_BODY] = {};
    bzSweptInsertTarget target{b.get(), a.get(), list};
    const int32_t count =
        bz_SweptPointsTicTac(0.0f, 0.25f, corners.data(), nullptr, 8, &axis.p0, &axis.v, &axis.e0,
                             &axis.w, &frames, bz_SweptContact_Sink, &target, 0);
    ASSERT_EQ(count, n);
    for (int i = 0; i < n; i++)
        ExpectSameRow(contacts_[i], list[i], "corner contact " + std::to_string(i));
}

// Two rounded cubes (half 1, rounding 0.1 each, of equal mass, so A stays first and is the
// frame): A turned 45 degrees about y leads with its edge along y at x = sqrt 2; B turned 45
// degrees about z, going from x = 4 to 2, leads with its edge along z at its centre - sqrt 2.
// The rounded edges cross at x when B's centre is at 2 sqrt 2 + 0.2: t = (4 - 2 sqrt 2 - 0.2) /
// 2. A's point is (sqrt 2 + 0.1, 0, 0) in the world; B's is that point at B's start placement,
// so 2t short of it along x at the time.
TEST_F(PairSweptContactsTest, CrossingRoundedEdgesGiveTheEdgeTestsContact)
{
    auto rounded = []
    {
        return pairtest::Hull(BZ_SHAPE_ROUNDED_POLYHEDRON,
                              pairtest::BoxPoints(V(-1, -1, -1), V(1, 1, 1)), 0.1f);
    };
    PairBody a(rounded()), b(rounded());
    pairbody::PlaceCrossedEdges(a, b);
    const int n = Collide(a, b);
    ASSERT_GE(n, 1);
    const bzCollisionContact &c = contacts_[0];
    const float t = (4.0f - (2.0f * kSqrt2 + 0.2f)) / 2.0f;
    EXPECT_EQ(c.type, BZ_PHYS_CONTACT_SEGMENT);
    EXPECT_NEAR(c.key, t, 1e-3f);
    EXPECT_EQ(c.body, b.get());
    ExpectV3(pairbody::WorldPoint(a.get(), c.otherPoint, c.key), V(kSqrt2 + 0.1f, 0, 0), 2e-3f,
             "A's point");
    ExpectV3(pairbody::WorldPoint(b.get(), c.point, c.key), V(kSqrt2 + 0.1f - 2.0f * t, 0, 0),
             2e-3f, "B's point");
    for (int i = 1; i < n; i++)
        EXPECT_GT(contacts_[i].key, c.key) << "the edges touch first";

    // The same from bz_SweptEdgeEdge in A's frame, on A's edge along y at x = sqrt 2 and B's
    // edge along z at its centre - sqrt 2 (found by where their ends lie in the world).
    const bzHull *ha = bz_Shape_Hull(a.form->firstShape), *hb = bz_Shape_Hull(b.form->firstShape);
    auto world = [](const BZDObject *body, const bzV3 &p)
    {
        bzV3 w = p;
        bz_M34_TransformPoint(&body->startTransform, &w);
        return w;
    };
    int ea = -1, eb = -1;
    for (int i = 0; i < ha->edgeCount; i++)
    {
        const bzV3 p = world(a.get(), ha->vertices[ha->edges[i].a]),
                   q = world(a.get(), ha->vertices[ha->edges[i].b]);
        if (std::fabs(p.x - kSqrt2) < 1e-4f && std::fabs(q.x - kSqrt2) < 1e-4f)
            ea = i;
    }
    for (int i = 0; i < hb->edgeCount; i++)
    {
        const bzV3 p = world(b.get(), hb->vertices[hb->edges[i].a]),
                   q = world(b.get(), hb->vertices[hb->edges[i].b]);
        if (std::fabs(p.x - (4.0f - kSqrt2)) < 1e-4f && std::fabs(q.x - (4.0f - kSqrt2)) < 1e-4f)
            eb = i;
    }
    ASSERT_GE(ea, 0);
    ASSERT_GE(eb, 0);
    const bzV3 q = ha->vertices[ha->edges[ea].a];
    const bzV3 qb = ha->vertices[ha->edges[ea].b];
    const bzV3 f = V(qb.x - q.x, qb.y - q.y, qb.z - q.z);
    const MovingEdge m = EdgeOf(MovingPoint(b.get(), a.get(), hb->vertices[hb->edges[eb].a]),
                                MovingPoint(b.get(), a.get(), hb->vertices[hb->edges[eb].b]));
    const bzM34 toB = IntoOther(a.get(), b.get());
    const bzSweptFrames frames{&a.body.startTransform, a.body.transform, &toB};
    bzCollisionContact swept{};
    ASSERT_EQ(bz_SweptEdgeEdge(0.1f, 0.1f, &q, &f, &m.p0, &m.v, &m.e0, &m.w, &swept, &frames), 1);
    ExpectSameRow(c, RowOfEdgeContact(swept, a.get(), b.get()), "rounded edges");
}

// Tic-tacs: A (the lighter, so the first body and the frame) stands along y with its end centre
// (0, 0, 0) at the top, radius 0.5; B (radius 0.25) lies along z and comes down from y = 3 to
// stop d = 0.755 above that end, just over the radius sum R = 0.75: d^2 - R^2 = 0.570025 - 0.5625
// = 0.0075 lies within the touching band [0, 2 * tolerance * R) = [0, 0.015), so there is no touch
// within the step and one at its end. The axes' lines cross, so the ends decide, and only A's top
// end ball is in reach (B's ends lie 2 away along z). Like the pair's other end-of-step touches
// (an end on the other's cylinder, the two axes) the contact carries 1.05, later than any touch
// within the step. It pushes B up, its point on A the top of A's end ball.
TEST_F(PairSweptContactsTest, ATicTacsEndComingToRestBesideTheOthersAxisTouchesAtTheEndOfTheStep)
{
    PairBody a(pairtest::TicTac(V(0, -3, 0), V(0, 0, 0), 0.5f), 0.5f),
        b(pairtest::TicTac(V(0, 0, -2), V(0, 0, 2), 0.25f));
    b.Move(V(0, 3, 0), V(0, 0.755f, 0));
    ASSERT_EQ(Collide(a, b), 1);
    const bzCollisionContact &c = contacts_[0];
    EXPECT_EQ(c.type, BZ_PHYS_CONTACT_SEGMENT);
    EXPECT_EQ(c.key, 1.05f);
    EXPECT_EQ(c.body, b.get());
    ExpectV3(c.normal, V(0, 1, 0), 1e-4f, "pushes B up");
    ExpectV3(c.otherPoint, V(0, 0.5f, 0), 1e-4f, "A's point");
}
} // namespace

// A tic-tac (x from -0.5 to 0.5, radius 0.25) lying along the box's top edge at y = z = 1 comes
// down onto it diagonally, its axis from (0, 2, 2) to (0, 1.1, 1.1). Its axis is parallel to the
// edge, so the end balls meet the edge: each touches when the axis is 0.25 from the edge,
// t = (sqrt 2 - 0.25) / (0.9 sqrt 2), and each adds its edge contact, holding the tic-tac at both
// ends.
TEST_F(PairSweptContactsTest, ATicTacLyingAlongAnEdgeTouchesItAtBothEnds)
{
    PairBody a(pairtest::TicTac(V(-0.5f, 0, 0), V(0.5f, 0, 0), 0.25f)),
        b(pairtest::AlignedCuboid(V(-1, -1, -1), V(1, 1, 1)), 2.0f);
    a.Move(V(0, 2, 2), V(0, 1.1f, 1.1f));
    const int n = Collide(a, b);
    ASSERT_EQ(n, 2);
    const float t = (kSqrt2 - 0.25f) / (0.9f * kSqrt2);
    float xs[2] = {};
    for (int i = 0; i < n; i++)
    {
        const bzCollisionContact &c = contacts_[i];
        const std::string what = "end contact " + std::to_string(i);
        EXPECT_EQ(c.type, BZ_PHYS_CONTACT_SEGMENT) << what;
        EXPECT_NEAR(c.key, t, 1e-4f) << what;
        EXPECT_EQ(c.body, a.get()) << what;
        const float h = 0.25f / kSqrt2;
        ExpectV3(c.point, V(c.point.x, -h, -h), 1e-4f, what + ": the ball's side facing the edge");
        xs[i] = c.point.x;
    }
    EXPECT_NEAR(std::fmin(xs[0], xs[1]), -0.5f, 1e-5f) << "one contact at each end";
    EXPECT_NEAR(std::fmax(xs[0], xs[1]), 0.5f, 1e-5f) << "one contact at each end";
}
