// The dynamics core's queries against brute force: bodies near a point over a lump tree and a
// list, and a segment against the live bodies' shape boxes; the object tree walk and the small
// helpers.
#include "MechTestSupport.h"

#include "dynamics/objects/DynCore.h"
#include "maths/Geometry.h"
#include "maths/Matrix.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

namespace
{
class DynCoreQueryTest : public MechTest
{
protected:
    // A body on a box of random size placed by a random rotation and translation, under the
    // parent lump when one is given.
    bzLump *RandomBody(std::mt19937 &rng, bzLump *parent)
    {
        std::uniform_real_distribution<float> size(0.2f, 2.0f), pos(-10.0f, 10.0f),
            angle(-180.0f, 180.0f);
        const float sx = size(rng), sy = size(rng), sz = size(rng);
        bzLump *l = Lump();
        EXPECT_EQ(bz_Mech_CreateBody(l, nullptr, BoxForm(V(-sx, -sy, -sz), V(sx, sy, sz))), l);
        bzM34 m;
        bz_M34_FromEulerXYZ(&m, angle(rng), angle(rng), angle(rng));
        m.row[3] = V(pos(rng), pos(rng), pos(rng));
        bz_Mech_Body(l)->startTransform = m;
        if (parent)
        {
            EXPECT_EQ(bz_Lump_Attach(parent, l), 0);
        }
        bodies_.push_back(l);
        return l;
    }
    // The sphere reaches the box: the squared distance from the centre to the box in the
    // body's frame, measured by clamping each axis.
    static bool Near(bzLump *l, const bzV3 &c, float r)
    {
        const BZDObject *b = bz_Mech_Body(l);
        const bzM34 &m = b->startTransform;
        const bzV3 w = V(c.x - m.row[3].x, c.y - m.row[3].y, c.z - m.row[3].z);
        float d2 = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float p = w.x * m.row[i].x + w.y * m.row[i].y + w.z * m.row[i].z;
            const float lo = b->form->bounds.min.v[i], hi = b->form->bounds.max.v[i];
            const float e = p < lo ? lo - p : p > hi ? p - hi : 0.0f;
            d2 += e * e;
        }
        return d2 <= r * r;
    }
    std::set<bzLump *> BruteForce(const bzV3 &c, float r) const
    {
        std::set<bzLump *> out;
        for (bzLump *b : bodies_)
            if (Near(b, c, r))
                out.insert(b);
        return out;
    }
    static std::set<bzLump *> Chain(bzLump *head, int32_t count)
    {
        std::set<bzLump *> out;
        for (int32_t i = 0; head && i <= count; head = head->nearLink, ++i)
            out.insert(head);
        return out;
    }
    std::vector<bzLump *> bodies_;
};

// Near-point queries over a nested lump tree find exactly the bodies brute force finds.
TEST_F(DynCoreQueryTest, NearPointQueriesEqualBruteForce)
{
    std::mt19937 rng(7);
    bzLump *root = Lump();
    std::vector<bzLump *> parents = {root};
    for (int i = 0; i < 60; ++i)
    {
        std::uniform_int_distribution<size_t> pick(0, parents.size() - 1);
        bzLump *l = RandomBody(rng, parents[pick(rng)]);
        if (i % 3 == 0)
            parents.push_back(l); // bodies below bodies: three and more generations
    }
    // Lumps without a body are walked through but never found.
    bzLump *plain = Lump();
    ASSERT_EQ(bz_Lump_Attach(root, plain), 0);
    RandomBody(rng, plain);

    std::uniform_real_distribution<float> pos(-12.0f, 12.0f), radius(0.0f, 4.0f);
    int32_t found = 0;
    for (int q = 0; q < 200; ++q)
    {
        const bzV3 c = V(pos(rng), pos(rng), pos(rng));
        const float r = radius(rng);
        const std::set<bzLump *> expected = BruteForce(c, r);
        bzLump *head = reinterpret_cast<bzLump *>(this); // emptied first
        const int32_t n = bz_Dynamics_QueryNearPoint(root, &c, r, &head);
        EXPECT_EQ(n, static_cast<int32_t>(expected.size())) << q;
        EXPECT_EQ(Chain(head, n), expected) << q;
        found += n;
    }
    EXPECT_GT(found, 20); // the queries did find things
    EXPECT_EQ(bz_Dynamics_QueryRunning(), 0);

    // The list form: the world's element list.
    for (bzLump *b : bodies_)
        bz_Mech_Body(b)->mech.nextElement = nullptr;
    for (size_t i = 0; i + 1 < bodies_.size(); ++i)
        bz_Mech_Body(bodies_[i])->mech.nextElement = bodies_[i + 1];
    for (int q = 0; q < 50; ++q)
    {
        const bzV3 c = V(pos(rng), pos(rng), pos(rng));
        const float r = radius(rng);
        const std::set<bzLump *> expected = BruteForce(c, r);
        bzLump *head = nullptr;
        const int32_t n = bz_Dynamics_FindObjectsNearPoint(bodies_[0], &c, r, &head);
        EXPECT_EQ(Chain(head, n), expected) << q;
    }
    for (bzLump *b : bodies_)
        bz_Mech_Body(b)->mech.nextElement = nullptr;
}

TEST_F(DynCoreQueryTest, BadQueriesFindNothing)
{
    std::mt19937 rng(3);
    bzLump *root = Lump();
    bzLump *b = RandomBody(rng, root);
    const bzV3 at = bz_Mech_Body(b)->startTransform.row[3];
    bzLump *head = nullptr;
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(nullptr, &at, 1.0f, &head), 0);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, nullptr, 1.0f, &head), 0);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, &at, 1.0f, nullptr), 0);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, &at, -1.0f, &head), 0);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, &at, NAN, &head), 0);
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, &at, INFINITY, &head), 0);
    EXPECT_EQ(bz_Dynamics_FindObjectsNearPoint(b, &at, NAN, &head), 0);
    // Radius 0 finds the box that holds the point.
    EXPECT_EQ(bz_Dynamics_QueryNearPoint(root, &at, 0.0f, &head), 1);
    EXPECT_EQ(head, b);
    EXPECT_EQ(b->nearLink, nullptr);
    // The tree form appends to what the result holds.
    bzLump *other = RandomBody(rng, nullptr);
    const bzV3 there = bz_Mech_Body(other)->startTransform.row[3];
    EXPECT_EQ(bz_Dynamics_SphereQueryTree(other, &there, 0.0f, &head), 1);
    EXPECT_EQ(head, b);
    EXPECT_EQ(b->nearLink, other);
    EXPECT_EQ(other->nearLink, nullptr);
}

// A segment against the live bodies: the nearest entry of brute-force sampling, within a
// sample's step, and the group filter and the caller's filter.
TEST_F(DynCoreQueryTest, RayQueriesEqualBruteForce)
{
    std::mt19937 rng(11);
    for (int i = 0; i < 25; ++i)
    {
        bzLump *l = RandomBody(rng, nullptr);
        ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, 0), 0);
        bz_Mech_Body(l)->groupMask = i % 2 ? 0x3u : 0x1u;
    }
    auto inside = [](bzLump *l, const bzV3 &p)
    {
        const BZDObject *b = bz_Mech_Body(l);
        bzV3 local;
        bz_M34_InverseTransformPointInto(&b->startTransform, &local, &p);
        const bzBox &box = b->form->bounds;
        return local.x >= box.min.x && local.x <= box.max.x && local.y >= box.min.y &&
               local.y <= box.max.y && local.z >= box.min.z && local.z <= box.max.z;
    };
    constexpr int kSamples = 4000;
    std::uniform_real_distribution<float> pos(-14.0f, 14.0f);
    int hits = 0;
    for (int q = 0; q < 60; ++q)
    {
        const bzV3 a = V(pos(rng), pos(rng), pos(rng)), b = V(pos(rng), pos(rng), pos(rng));
        float first = 2.0f;
        for (int s = 0; s <= kSamples && first > 1.0f; ++s)
        {
            const float t = static_cast<float>(s) / kSamples;
            const bzV3 p = V(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
            for (bzLump *l : bodies_)
                if ((bz_Mech_Body(l)->groupMask & 0x2u) == 0x2u && inside(l, p))
                    first = t;
        }
        bzLump *hit = nullptr;
        float fraction = -1.0f;
        const int32_t got =
            bz_Dynamics_RayQuery(nullptr, &a, &b, 0x2u, 0x2u, nullptr, nullptr, &hit, &fraction);
        if (first <= 1.0f)
        {
            ASSERT_EQ(got, 1) << q;
            EXPECT_LE(fraction, first + 1e-4f) << q;
            EXPECT_GE(fraction, first - 1.0f / kSamples - 1e-4f) << q;
            EXPECT_EQ(bz_Mech_Body(hit)->groupMask & 0x2u, 0x2u);
            ++hits;
        }
        else
        {
            // Sampling may step over a thin corner: a hit must then lie in a box.
            if (got)
            {
                const bzV3 p = V(a.x + fraction * (b.x - a.x), a.y + fraction * (b.y - a.y),
                                 a.z + fraction * (b.z - a.z));
                const BZDObject *body = bz_Mech_Body(hit);
                bzV3 local;
                bz_M34_InverseTransformPointInto(&body->startTransform, &local, &p);
                bzV3 clamped;
                EXPECT_TRUE(
                    bz_Box_SphereOverlapRadius(&local, &body->form->bounds, &clamped, 1e-3f))
                    << q;
            }
        }
    }
    EXPECT_GT(hits, 5);

    // A filter that refuses everything: no hit; a value no body has: no hit.
    const bzV3 a = V(-20, 0, 0), b = V(20, 0, 0);
    const bzV3 centre = bz_Mech_Body(bodies_[1])->startTransform.row[3];
    const bzV3 from = V(centre.x - 30, centre.y, centre.z),
               to = V(centre.x + 30, centre.y, centre.z);
    EXPECT_EQ(bz_Dynamics_RayQuery(nullptr, &from, &to, 0, 0, nullptr, nullptr, nullptr, nullptr),
              1);
    EXPECT_EQ(bz_Dynamics_RayQuery(
                  nullptr, &from, &to, 0, 0, [](bzLump *, void *) { return 0; }, nullptr, nullptr,
                  nullptr),
              0);
    EXPECT_EQ(
        bz_Dynamics_RayQuery(nullptr, &from, &to, 0x4u, 0x4u, nullptr, nullptr, nullptr, nullptr),
        0);
    EXPECT_EQ(bz_Dynamics_RayQuery(nullptr, nullptr, &b, 0, 0, nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(bz_Dynamics_RayQuery(nullptr, &a, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr),
              0);
}

TEST(DynCoreWalk, NextInTreeVisitsDepthFirstAndStopsAtTheRoot)
{
    BZDObject root{}, a{}, b{}, c{}, d{}, outside{};
    root.firstChild = &a;
    a.parent = &root;
    a.nextSibling = &b;
    b.parent = &root;
    a.firstChild = &c;
    c.parent = &a;
    c.nextSibling = &d;
    d.parent = &a;
    root.nextSibling = &outside; // beyond the root: never reached
    std::vector<BZDObject *> order;
    for (BZDObject *o = bz_DynObject_NextInTree(&root, &root); o && order.size() < 10;
         o = bz_DynObject_NextInTree(o, &root))
        order.push_back(o);
    EXPECT_EQ(order, (std::vector<BZDObject *>{&a, &c, &d, &b}));
    EXPECT_EQ(bz_DynObject_NextInTree(nullptr, &root), nullptr);
    // A walk from a lone object ends at once.
    BZDObject lone{};
    EXPECT_EQ(bz_DynObject_NextInTree(&lone, &lone), nullptr);
}

TEST(DynCoreWalk, BoxFractionsAndThePlaneSide)
{
    const bzBox box{{{{-1, 0, 2}}}, {{{3, 4, 6}}}};
    const bzV3 t{{{0.25f, 1.0f, 0.0f}}};
    bzV3 p;
    bz_DynObject_BoxPointAtFractions(&box, &t, &p);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 4.0f);
    EXPECT_EQ(p.z, 2.0f);

    bzLump *l = bz_Lump_Create(0, "side");
    ASSERT_NE(l, nullptr);
    l->matrix.row[3] = bzV3{{{0, 5, 0}}};
    const bzPlane up{{{{0, 1, 0}}}, 5.0f}, higher{{{{0, 1, 0}}}, 5.5f};
    EXPECT_EQ(bz_DynObject_PointOnPositiveSide(l, &up), 1); // on the plane
    EXPECT_EQ(bz_DynObject_PointOnPositiveSide(l, &higher), 0);
    EXPECT_EQ(bz_DynObject_PointOnPositiveSide(nullptr, &up), 0);
    EXPECT_EQ(bz_DynObject_PointOnPositiveSide(l, nullptr), 0);
    bz_Lump_Destroy(l);
}
} // namespace
