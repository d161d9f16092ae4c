// A pair of bodies tested again within a step, as every gathering of the step tests it: the
// result of a test depends on the bodies' poses, shapes and states at that test alone, not on
// what the tests before it found. Two lone boxes are placed at random (apart, touching, resting
// face on face and inside each other), and one pair of bodies is tested with one end pose and
// then another, from the same start; a second pair of bodies, placed alike, is tested with the
// second end pose alone. The two tests with the second end pose must give the same contacts,
// byte for byte (each pair's own bodies and shapes in the contacts), and leave the bodies in the
// same states.
#include "PairTestBodies.h"

#include "core/Memory.h"
#include "physics/contacts/PairHandlers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
using pairbody::PairBody;
using pairtest::V;

struct Pair
{
    PairBody a, b;
    Pair(const bzV3 &halfA, const bzV3 &halfB)
        : a(pairtest::AlignedCuboid(V(-halfA.x, -halfA.y, -halfA.z), halfA), 1.0f),
          b(pairtest::AlignedCuboid(V(-halfB.x, -halfB.y, -halfB.z), halfB), 2.0f)
    {
    }
};

struct Result
{
    int32_t n;
    uint32_t states[2];
    bzCollisionContact contacts[BZ_PHYS_STEP_CONTACTS];
};

// Tests the pair from state `state` of its first body; the contacts with the pair's bodies and
// shapes written as those of `as`.
Result Collide(Pair &p, const Pair &as, uint32_t state, int32_t startIndex)
{
    Result r;
    std::memset(&r, 0x5A, sizeof r);
    p.a.body.collisionState = state;
    p.b.body.collisionState = 0;
    p.a.body.linkPartner = p.b.body.linkPartner = nullptr;
    r.n = bz_PhysObject_CollidePair(p.a.get(), p.b.get(), r.contacts, startIndex);
    r.states[0] = p.a.body.collisionState;
    r.states[1] = p.b.body.collisionState;
    auto as_ = [&](const void *x) -> const void *
    {
        if (x == &p.a.body)
            return &as.a.body;
        if (x == &p.b.body)
            return &as.b.body;
        if (x == p.a.form->firstShape)
            return as.a.form->firstShape;
        if (x == p.b.form->firstShape)
            return as.b.form->firstShape;
        return x;
    };
    // Every record the call wrote, those past the count too.
    for (int32_t i = 0; i < BZ_PHYS_STEP_CONTACTS; i++)
    {
        bzCollisionContact &c = r.contacts[i];
        c.body = const_cast<BZDObject *>(static_cast<const BZDObject *>(as_(c.body)));
        c.otherBody = const_cast<BZDObject *>(static_cast<const BZDObject *>(as_(c.otherBody)));
        c.shape = static_cast<const bzShape *>(as_(c.shape));
        c.otherShape = static_cast<const bzShape *>(as_(c.otherShape));
    }
    return r;
}

TEST(PairTestedAgain, ATestFindsWhatAFirstTestOfTheSamePosesFinds)
{
    const uint32_t stackLeft = bz_TempStack_SpaceLeft(1, 0);
    std::mt19937 rng(20261212u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const bzV3 halfA = V(0.25f, 0.25f, 0.25f), halfB = V(0.3f, 0.2f, 0.25f);
    Pair again(halfA, halfB), first(halfA, halfB);
    int32_t resting = 0, touching = 0, inside = 0, trials = 0;
    for (int32_t trial = 0; trial < 3000; trial++)
    {
        // The start poses: b beside a at random, or resting on a's top face, square or turned
        // about a's up axis and sunk in up to half the collision tolerance, now and then right
        // above a with a's own pose.
        bzM34 startA = pairtest::RandomPlacement(rng, 1.0f), startB;
        const int32_t kind = trial % 3;
        if (kind == 0)
        {
            startB = pairtest::RandomPlacement(rng, 0.0f);
            const bzV3 dir = pairtest::RandomPlacement(rng, 0.0f).row[0];
            const float d = 0.35f + 0.5f * unit(rng);
            startB.row[3] = V(startA.row[3].x + d * dir.x, startA.row[3].y + d * dir.y,
                              startA.row[3].z + d * dir.z);
        }
        else
        {
            const float turn = kind == 1 ? 0.0f : 6.2831853f * unit(rng);
            const bzM34 spin = pairbody::RotationY(turn, V(0.4f * unit(rng) - 0.2f,
                                                           halfA.y + halfB.y - 2e-4f * unit(rng),
                                                           0.4f * unit(rng) - 0.2f));
            bz_MulM34Into(&startA, &startB, &spin); // the spin's pose, then a's
        }
        // Two end poses from the same starts.
        bzM34 ends[2][2];
        for (auto &e : ends)
        {
            e[0] = startA;
            e[1] = startB;
            e[0].row[3] = pairtest::MovedUpTo(rng, startA.row[3], 0.1f * unit(rng));
            e[1].row[3] = pairtest::MovedUpTo(rng, startB.row[3], 0.1f * unit(rng));
        }
        const uint32_t state = trial % 7 == 3 ? BZ_BODY_INTERPENETRATING : 0u;
        const int32_t startIndex = trial % 5 == 0 ? BZ_PHYS_PAIR_LAST_START : trial % 11;

        again.a.Place(startA, ends[0][0]);
        again.b.Place(startB, ends[0][1]);
        const Result before = Collide(again, again, state, startIndex);
        again.a.Place(startA, ends[1][0]);
        again.b.Place(startB, ends[1][1]);
        const Result second = Collide(again, again, state, startIndex);
        first.a.Place(startA, ends[1][0]);
        first.b.Place(startB, ends[1][1]);
        const Result fresh = Collide(first, again, state, startIndex);

        ASSERT_EQ(second.n, fresh.n) << "trial " << trial;
        ASSERT_EQ(second.states[0], fresh.states[0]) << "trial " << trial;
        ASSERT_EQ(second.states[1], fresh.states[1]) << "trial " << trial;
        ASSERT_EQ(std::memcmp(&second, &fresh, sizeof(Result)), 0) << "trial " << trial;
        trials++;
        bool rests = false;
        for (int32_t i = startIndex; i < startIndex + fresh.n; i++)
            rests = rests || fresh.contacts[i].key == BZ_PHYS_PAIR_TIME_RESTING;
        if (rests)
            resting++;
        else if (fresh.states[0] & BZ_BODY_INTERPENETRATING)
            inside++;
        else if (fresh.n > 0 || before.n > 0)
            touching++;
    }
    EXPECT_EQ(trials, 3000);
    // Each kind of meeting comes up many times.
    EXPECT_GT(resting, 300);
    EXPECT_GT(touching, 300);
    EXPECT_GT(inside, 50);
    EXPECT_EQ(bz_TempStack_SpaceLeft(1, 0), stackLeft);
}
} // namespace
