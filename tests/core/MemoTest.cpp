// The memo table: results taken again only for the same owner and inputs equal bit for bit, the
// ways of a set given to new owners in turn, the switch, and the address hash.
#include "core/Memo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>

namespace
{
struct In
{
    float a;
    float b;
    int32_t c;
    int32_t d;
};

using Table = bzMemoTable<In, int32_t, 4, 2>;

// Owners: distinct addresses.
int32_t gOwners[8];

// The kept result is taken for the same owner and inputs, and not when one input differs in any
// bit (0 against -0 too) or the owner differs; a not-a-number input equals its own bits.
TEST(MemoTest, AResultIsTakenOnlyForTheSameOwnerAndTheSameInputBits)
{
    const In kept = {1.5f, -0.0f, 7, 0};
    const std::pair<const char *, std::function<void(In &)>> changes[] = {
        {"a", [](In &in) { in.a = std::nextafter(in.a, 2.0f); }},
        {"b: 0 for -0", [](In &in) { in.b = 0.0f; }},
        {"c", [](In &in) { in.c = 8; }},
        {"d: the last byte", [](In &in) { in.d = 1 << 24; }},
    };
    for (const auto &[name, change] : changes)
    {
        auto t = std::make_unique<Table>();
        ASSERT_EQ(t->Find(&gOwners[0], kept, true), nullptr) << "an empty table gives nothing";
        *t->Keep(&gOwners[0], kept, true) = 42;
        In other = kept;
        change(other);
        EXPECT_EQ(t->Find(&gOwners[0], other, true), nullptr) << name;
        EXPECT_EQ(t->Find(&gOwners[1], kept, true), nullptr) << name << ": another owner";
        EXPECT_EQ(t->Taken(), 0) << name;
        const int32_t *out = t->Find(&gOwners[0], kept, true);
        ASSERT_NE(out, nullptr) << name;
        EXPECT_EQ(*out, 42) << name;
        EXPECT_EQ(t->Taken(), 1) << name;
    }
    // A not-a-number input finds its own bits again.
    auto t = std::make_unique<Table>();
    const In nan = {std::nanf(""), 0.0f, 0, 0};
    *t->Keep(&gOwners[2], nan, true) = 5;
    ASSERT_NE(t->Find(&gOwners[2], nan, true), nullptr);
}

// One set of three ways: three owners are kept side by side; a fourth takes the way of the one
// kept longest ago; an owner kept again keeps its own way. Last gives an owner's entry whatever
// the inputs asked for.
TEST(MemoTest, ASetGivesItsWaysToNewOwnersInTurn)
{
    auto t = std::make_unique<bzMemoTable<In, int32_t, 0, 3>>();
    const In in = {1.0f, 2.0f, 3, 4};
    for (int32_t k = 0; k < 3; ++k)
        *t->Keep(&gOwners[k], in, true) = k;
    // Owner 0 kept again with other inputs keeps its way.
    const In other = {9.0f, 2.0f, 3, 4};
    *t->Keep(&gOwners[0], other, true) = 10;
    for (int32_t k = 1; k < 3; ++k)
    {
        const int32_t *out = t->Find(&gOwners[k], in, true);
        ASSERT_NE(out, nullptr) << k;
        EXPECT_EQ(*out, k);
    }
    ASSERT_NE(t->Last(&gOwners[0], true), nullptr);
    EXPECT_EQ(t->Last(&gOwners[0], true)->out, 10);
    EXPECT_TRUE(bz_SameBits(t->Last(&gOwners[0], true)->in, other));
    // A fourth owner pushes out owner 0, the first kept.
    *t->Keep(&gOwners[3], in, true) = 3;
    EXPECT_EQ(t->Find(&gOwners[0], other, true), nullptr);
    // Asking for owner 0 gave it the next way, owner 1's, emptied.
    EXPECT_EQ(t->Last(&gOwners[1], true), nullptr);
    EXPECT_EQ(t->Last(&gOwners[0], true), nullptr);
    ASSERT_NE(t->Find(&gOwners[2], in, true), nullptr);
    ASSERT_NE(t->Find(&gOwners[3], in, true), nullptr);
    EXPECT_EQ(*t->Find(&gOwners[3], in, true), 3);
}

// Switched off, the table gives and keeps nothing, from its next use; switched on again after a
// use while off, it has forgotten everything kept before. Switched on throughout, or forgotten by
// hand, it behaves as expected.
TEST(MemoTest, SwitchedOffItGivesNothingAndOnAgainItHasForgottenEverything)
{
    auto t = std::make_unique<Table>();
    const In in = {1.0f, 2.0f, 3, 4};
    *t->Keep(&gOwners[0], in, true) = 1;
    *t->Keep(&gOwners[1], in, true) = 2;
    EXPECT_EQ(t->Find(&gOwners[0], in, false), nullptr);
    EXPECT_EQ(t->Last(&gOwners[0], false), nullptr);
    EXPECT_EQ(t->Keep(&gOwners[2], in, false), nullptr);
    EXPECT_FALSE(t->Usable(false));
    EXPECT_EQ(t->Taken(), 0);
    // On again: nothing kept before the switch is taken.
    EXPECT_TRUE(t->Usable(true));
    EXPECT_EQ(t->Find(&gOwners[0], in, true), nullptr);
    EXPECT_EQ(t->Find(&gOwners[1], in, true), nullptr);
    EXPECT_EQ(t->Last(&gOwners[1], true), nullptr);
    // What is kept from then on is taken.
    *t->Keep(&gOwners[1], in, true) = 3;
    ASSERT_NE(t->Find(&gOwners[1], in, true), nullptr);
    EXPECT_EQ(*t->Find(&gOwners[1], in, true), 3);
    EXPECT_EQ(t->Taken(), 2);
    t->Forget();
    EXPECT_EQ(t->Find(&gOwners[1], in, true), nullptr);
}

// The address hash: a set in range for every size, the one set when there is one, and the
// addresses of a block of records spread over the sets; a pair's set depends on both addresses.
TEST(MemoTest, TheAddressHashSpreadsABlockOverTheSets)
{
    static char block[64 * 64];
    for (uint32_t bits = 0; bits <= 16; ++bits)
    {
        std::set<uint32_t> sets;
        for (int k = 0; k < 64; ++k)
        {
            const uint32_t s = bz_Memo_AddressSet(block + 64 * k, bits);
            ASSERT_LT(s, 1u << bits) << bits;
            const uint32_t p = bz_Memo_PairSet(block + 64 * k, block, bits);
            ASSERT_LT(p, 1u << bits) << bits;
            sets.insert(s);
        }
        // 64 records of 64 bytes meet at least half of the sets, or of 64 of them, as a random
        // spread would (about 41 of 64).
        const size_t sizeOf = size_t(1) << bits;
        EXPECT_GE(sets.size(), std::min<size_t>(sizeOf, 64) / 2) << bits;
    }
    int differ = 0;
    for (int k = 1; k < 16; ++k)
        differ += bz_Memo_PairSet(block, block + 64 * k, 8) != bz_Memo_PairSet(block, block, 8);
    EXPECT_GE(differ, 12);
}
} // namespace
