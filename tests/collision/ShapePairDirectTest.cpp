// The direct pair tests of spheres, tic-tacs and cuboids against the plain path they stand in
// for: the same answers away from touching, against the double-precision distance oracle too,
// the plain path's own answers wherever a frame they measure in is not rigid, the strict and
// inclusive comparisons at exact contact, and no contact for placements that are not finite.
#include "PairTestShapes.h"
#include "collision/ShapePair.h"
#include "collision/ShapePairDirect.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

using namespace pairtest;

namespace
{
// The pair by the plain path (direct tests off) or the direct one; the switch is put back.
int32_t Answer(bool direct, const FormPtr &a, const bzM34 *pa, const FormPtr &b, const bzM34 *pb)
{
    const int32_t previous = bz_Shape_SetDirectPairs(direct ? 1 : 0);
    const int32_t got = bz_Shape_IntersectShape(a->firstShape, pa, b->firstShape, pb);
    bz_Shape_SetDirectPairs(previous);
    return got;
}

enum Kind
{
    kSphere,
    kTicTac,
    kCuboid
};

FormPtr RandomForm(Kind kind, std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(-0.5f, 0.5f), size(0.1f, 1.0f);
    switch (kind)
    {
    case kSphere: return Sphere(V(u(rng), u(rng), u(rng)), size(rng));
    case kTicTac: return TicTac(V(u(rng), u(rng), u(rng)), V(u(rng), u(rng), u(rng)), size(rng));
    default:
    {
        const bzV3 lo = V(u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f);
        return Cuboid(lo, V(lo.x + size(rng), lo.y + size(rng), lo.z + size(rng)),
                      RandomPlacement(rng, 0.3f));
    }
    }
}

TEST(ShapePairDirect, TheDirectTestsAnswerAsThePlainPathAndTheOracleAwayFromTouching)
{
    EXPECT_EQ(bz_Shape_DirectPairs(), 1) << "on by default";
    struct Pair
    {
        Kind a, b;
    };
    // Both ways round: the plain path measures equal kinds in the first shape's frame.
    const Pair pairs[] = {{kSphere, kSphere}, {kSphere, kCuboid}, {kCuboid, kSphere},
                          {kTicTac, kTicTac}, {kTicTac, kCuboid}, {kCuboid, kTicTac}};
    std::mt19937 rng(707);
    for (const Pair &p : pairs)
    {
        SCOPED_TRACE(testing::Message() << "kinds " << p.a << " " << p.b);
        int hits = 0, misses = 0, disagreements = 0;
        for (int i = 0; i < 600; i++)
        {
            FormPtr a = RandomForm(p.a, rng), b = RandomForm(p.b, rng);
            const bzM34 pa = RandomPlacement(rng, 0.8f), pb = RandomPlacement(rng, 0.8f);
            const double clearance =
                Clearance(Oracle(a->firstShape, pa), Oracle(b->firstShape, pb));
            if (std::fabs(clearance) < 1e-4)
                continue; // within rounding of touching
            int32_t direct = -1;
            ASSERT_EQ(bz_Shape_DirectPair(a->firstShape, &pa, b->firstShape, &pb, &direct), 1)
                << "rigid placements take the direct test";
            const int32_t expected = clearance < 0.0 ? 1 : 0;
            (expected ? hits : misses)++;
            const int32_t plain = Answer(false, a, &pa, b, &pb);
            if ((direct != plain || direct != expected) && ++disagreements <= 3)
                ADD_FAILURE() << "case " << i << " clearance " << clearance << ": direct " << direct
                              << ", plain " << plain;
            EXPECT_EQ(Answer(true, a, &pa, b, &pb), direct);
        }
        EXPECT_EQ(disagreements, 0);
        EXPECT_GT(hits, 50);
        EXPECT_GT(misses, 50);
    }
}

// A frame the pair is measured in that is not rigid (scaled by 2: the first sphere's or tic-tac's
// placement, a cuboid's form placement or its own placement) leaves the pair to the plain path,
// which then answers bit for bit as with the direct tests off; so does the rigid-placement
// switch off.
TEST(ShapePairDirect, PairsMeasuredInAFrameThatIsNotRigidTakeThePlainPath)
{
    std::mt19937 rng(708);
    auto scaled = [](bzM34 m)
    {
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++)
                m.row[r].v[c] *= 2.0f;
        return m;
    };
    for (int i = 0; i < 200; i++)
    {
        FormPtr s1 = RandomForm(kSphere, rng), s2 = RandomForm(kSphere, rng);
        FormPtr t1 = RandomForm(kTicTac, rng), t2 = RandomForm(kTicTac, rng);
        FormPtr c = RandomForm(kCuboid, rng);
        FormPtr squashed =
            Cuboid(V(-0.5f, -0.5f, -0.5f), V(0.5f, 0.5f, 0.5f), scaled(RandomPlacement(rng, 0.3f)));
        const bzM34 p = RandomPlacement(rng, 0.8f), q = RandomPlacement(rng, 0.8f);
        const bzM34 big = scaled(p);
        struct Case
        {
            const FormPtr &a;
            const bzM34 *pa;
            const FormPtr &b;
            const bzM34 *pb;
        };
        const Case cases[] = {{s1, &big, s2, &q}, {t1, &big, t2, &q},     {s1, &p, c, &big},
                              {t1, &p, c, &big},  {s1, &p, squashed, &q}, {t1, &p, squashed, &q}};
        for (const Case &k : cases)
        {
            int32_t touching = -1;
            EXPECT_EQ(bz_Shape_DirectPair(k.a->firstShape, k.pa, k.b->firstShape, k.pb, &touching),
                      0);
            EXPECT_EQ(touching, -1);
            EXPECT_EQ(Answer(true, k.a, k.pa, k.b, k.pb), Answer(false, k.a, k.pa, k.b, k.pb));
        }
    }
    const int32_t previous = bz_Shape_SetRigidPlacements(0);
    FormPtr a = Sphere(V(0, 0, 0), 1.0f), b = Sphere(V(0.5f, 0, 0), 1.0f);
    int32_t touching = -1;
    EXPECT_EQ(bz_Shape_DirectPair(a->firstShape, nullptr, b->firstShape, nullptr, &touching), 0);
    bz_Shape_SetRigidPlacements(previous);
}

// Exact contact, with placements that move the shapes exactly: two spheres exactly r1 + r2
// apart do not touch (strict), two capsules whose end spheres are exactly r1 + r2 apart do
// (inclusive), a sphere (or a capsule's end) exactly its radius off a cuboid's face does not
// (strict); the pair is answered by the direct test and by the plain path alike.
TEST(ShapePairDirect, ExactContactIsAnsweredAsThePlainPathAnswersIt)
{
    FormPtr unitSphere = Sphere(V(0, 0, 0), 1.0f), halfSphere = Sphere(V(0, 0, 0), 0.5f);
    FormPtr point = Sphere(V(0, 0, 0), 0.0f);
    FormPtr rod = TicTac(V(0, 0, 0), V(1, 0, 0), 0.5f);
    FormPtr box = Cuboid(V(-1, -1, -1), V(1, 1, 1), Translation(0, 0, 0));
    struct Case
    {
        const char *name;
        const FormPtr &a;
        const FormPtr &b;
        bzM34 pb;
        int32_t touching;
    };
    const Case cases[] = {
        {"spheres 1.5 apart, radii 1 and 0.5", unitSphere, halfSphere, Translation(1.5f, 0, 0), 0},
        {"spheres 1.25 apart", unitSphere, halfSphere, Translation(1.25f, 0, 0), 1},
        {"capsule ends 1 apart, radii 0.5", rod, rod, Translation(2.0f, 0, 0), 1},
        {"capsule ends 1.5 apart", rod, rod, Translation(2.5f, 0, 0), 0},
        {"capsules side by side 0.75 apart", rod, rod, Translation(0.25f, 0.75f, 0), 1},
        {"a point on a box face", box, point, Translation(1.0f, 0.25f, 0), 0},
        {"a sphere of radius 0.5 0.5 off a box face", box, halfSphere, Translation(1.5f, 0.25f, 0),
         0},
        {"a sphere of radius 0.5 0.25 off a box face", box, halfSphere,
         Translation(1.25f, 0.25f, 0), 1},
        {"a capsule end 0.5 off a box face, radius 0.5", box, rod, Translation(1.5f, 0, 0), 0},
        {"a capsule end 0.25 off a box face", box, rod, Translation(1.25f, 0, 0), 1},
        {"a capsule through a box", box, rod, Translation(-0.5f, 0.25f, 0), 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t direct = -1;
        ASSERT_EQ(bz_Shape_DirectPair(c.a->firstShape, nullptr, c.b->firstShape, &c.pb, &direct),
                  1);
        EXPECT_EQ(direct, c.touching);
        EXPECT_EQ(Answer(false, c.a, nullptr, c.b, &c.pb), c.touching);
    }
}

TEST(ShapePairDirect, PlacementsThatAreNotFiniteTouchNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    FormPtr sphere = Sphere(V(0, 0, 0), 1.0f), rod = TicTac(V(0, 0, 0), V(1, 0, 0), 0.5f);
    FormPtr box = Cuboid(V(-1, -1, -1), V(1, 1, 1), Translation(0, 0, 0));
    bzM34 bad[3] = {Identity(), Identity(), Identity()};
    bad[0].row[3].x = nan;
    bad[1].row[3].y = inf;
    bad[2].row[1].x = nan;
    for (const bzM34 &m : bad)
        for (const FormPtr *a : {&sphere, &rod, &box})
            for (const FormPtr *b : {&sphere, &rod, &box})
            {
                EXPECT_EQ(Answer(true, *a, &m, *b, nullptr), 0);
                EXPECT_EQ(Answer(true, *a, nullptr, *b, &m), 0);
            }
}
} // namespace
