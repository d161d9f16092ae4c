// The address index of a list of bodies answers as a walk of the list does.
#include "physics/body/Body.h"
#include "physics/body/BodyIndex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
// The plain answer: the first position of b among the first n of list, or -1.
int32_t Walk(const BZDObject *b, BZDObject *const *list, int32_t n)
{
    for (int32_t k = 0; k < n; ++k)
    {
        if (list[k] == b)
            return k;
    }
    return -1;
}

// Adds the first `held` of candidates (in the order given) to an index of kSlots slots, then
// asks it for every candidate; returns how many answers differ from the walk.
template <int32_t kSlots>
int32_t Mismatches(const std::vector<BZDObject *> &candidates, int32_t held)
{
    bzBodyIndex<kSlots> index;
    std::vector<BZDObject *> list;
    for (int32_t k = 0; k < held; ++k)
    {
        if (index.Find(candidates[k], list.data()) != Walk(candidates[k], list.data(), k))
            return -1; // a body not yet added was reported as held
        index.Add(candidates[k], k);
        list.push_back(candidates[k]);
    }
    int32_t wrong = 0;
    for (BZDObject *b : candidates)
        wrong += index.Find(b, list.data()) != Walk(b, list.data(), held);
    return wrong;
}

TEST(BodyIndexTest, AnswersAsTheWalkDoes)
{
    // Bodies as the step sees them: in one array (stride of a body), spread over the heap, and
    // a fixed power-of-two apart (the addresses that a plain modulo would put in one slot).
    std::vector<BZDObject> bodies(700);
    std::vector<BZDObject *> inArray, shuffled, aligned;
    for (BZDObject &b : bodies)
        inArray.push_back(&b);
    shuffled = inArray;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    alignas(64) static char block[1 << 20];
    for (int32_t k = 0; k < 700; ++k)
        aligned.push_back(reinterpret_cast<BZDObject *>(block + (k << 10)));
    struct Case
    {
        const char *name;
        const std::vector<BZDObject *> *candidates;
        int32_t held;
    };
    const Case cases[] = {
        {"array, empty", &inArray, 0},           {"array, one", &inArray, 1},
        {"array, half full", &inArray, 512},     {"shuffled, 300", &shuffled, 300},
        {"shuffled, half full", &shuffled, 512}, {"aligned, 300", &aligned, 300},
        {"aligned, half full", &aligned, 512},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Mismatches<1024>(*c.candidates, c.held), 0) << c.name;
    // A small index where most bodies share a slot with another and the probes wrap round.
    for (int32_t held = 0; held <= 8; ++held)
    {
        EXPECT_EQ(Mismatches<16>(inArray, held), 0) << "16 slots, " << held;
        EXPECT_EQ(Mismatches<16>(aligned, held), 0) << "16 slots aligned, " << held;
    }
    EXPECT_EQ(Mismatches<2>(shuffled, 1), 0) << "2 slots, 1 held";
}

TEST(BodyIndexTest, NeverFindsNull)
{
    std::vector<BZDObject> bodies(40);
    std::vector<BZDObject *> list;
    bzBodyIndex<128> index;
    for (int32_t k = 0; k < 40; ++k)
    {
        index.Add(&bodies[k], k);
        list.push_back(&bodies[k]);
    }
    EXPECT_EQ(index.Find(nullptr, list.data()), -1);
    EXPECT_EQ(index.Find(&bodies[39], list.data()), 39);
}
} // namespace
