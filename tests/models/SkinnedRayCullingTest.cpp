// The speed path of the ray queries over skinned lumps (posed vertex bounds, children nearest
// first) against the plain walk with the switch off: random rays and segments through a crowd
// of posed characters, and characters standing in one place in one pose, so that two give a
// hit at the same distance, must give the same hit, lump, face, weights, point and matrices.
#include "BulletCrowd.h"

#include "scene/LumpRay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace
{
using namespace bulletcrowd;

struct Answer
{
    int32_t hit;
    float t;
    bzLump *lump;
    uint32_t face;
    bzV3 point;
    bzM34 toRoot, fromRoot;
    uint32_t lastFace;
    float w1, w2;
};

Answer Ask(Crowd &crowd, const bzRay &ray, const bzRayOptions *options, int32_t culling)
{
    const int32_t previous = bz_Lump_SetSkinnedRayCulling(culling);
    Answer a;
    std::memset(&a, 0, sizeof a);
    a.hit = bz_Lump_RayIntersect(crowd.root, &ray, options, &a.t, &a.lump, &a.face, &a.point,
                                 &a.toRoot, &a.fromRoot, nullptr);
    bz_Lump_GetLastHit(&a.lastFace, &a.w1, &a.w2);
    bz_Lump_SetSkinnedRayCulling(previous);
    return a;
}

// Every output bit for bit (the matrices only after a hit, which sets them).
void ExpectSame(const Answer &fast, const Answer &plain, int k)
{
    EXPECT_EQ(fast.hit, plain.hit) << k;
    EXPECT_EQ(std::memcmp(&fast.t, &plain.t, sizeof fast.t), 0)
        << k << ": " << fast.t << " " << plain.t;
    EXPECT_EQ(fast.lump, plain.lump) << k;
    EXPECT_EQ(fast.face, plain.face) << k;
    EXPECT_EQ(std::memcmp(&fast.point, &plain.point, sizeof fast.point), 0) << k;
    if (plain.hit)
    {
        EXPECT_EQ(std::memcmp(&fast.toRoot, &plain.toRoot, sizeof fast.toRoot), 0) << k;
        EXPECT_EQ(std::memcmp(&fast.fromRoot, &plain.fromRoot, sizeof fast.fromRoot), 0) << k;
        EXPECT_EQ(fast.lastFace, plain.lastFace) << k;
        EXPECT_EQ(fast.w1, plain.w1) << k;
        EXPECT_EQ(fast.w2, plain.w2) << k;
    }
}

TEST(SkinnedRayCulling, RandomRaysThroughACrowdHitAsThePlainWalk)
{
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    std::mt19937 rng(17u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    bzRayOptions twoSided{};
    twoSided.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    int hits = 0;
    for (int k = 0; k < 48; ++k)
    {
        if (k % 12 == 0)
        {
            bz_Skeleton_NewFrame();
            crowd.Step();
        }
        // Along the row either way, across it, and from above, as rays and as segments.
        bzRay ray;
        const float y = 0.1f + 1.8f * unit(rng), z = 0.6f * unit(rng) - 0.3f;
        switch (k % 4)
        {
        case 0: ray = {{-2.0f, y, z}, {24.0f, 0.3f * unit(rng) - 0.15f, 0.0f}, 0}; break;
        case 1: ray = {{22.0f, y, z}, {-24.0f, 0.0f, 0.1f * unit(rng)}, 1}; break;
        case 2: ray = {{19.0f * unit(rng), y, -3.0f}, {0.0f, 0.0f, 6.0f}, 0}; break;
        default: ray = {{19.0f * unit(rng), 4.0f, z}, {0.5f * unit(rng), -5.0f, 0.0f}, 1}; break;
        }
        const bzRayOptions *options = k % 2 ? &twoSided : nullptr;
        const Answer plain = Ask(crowd, ray, options, 0);
        hits += plain.hit;
        ExpectSame(Ask(crowd, ray, options, 1), plain, k);
    }
    EXPECT_GE(hits, 16);
}

// Three characters moved to the place of a fourth, all four in the bind pose: their faces lie
// at the same distances, and the walk keeps the first of them in list order.
TEST(SkinnedRayCulling, EqualDistancesKeepTheFirstCharacterInListOrder)
{
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    bz_Skeleton_NewFrame();
    // List order runs from the last character made to the first.
    for (int32_t c : {4, 9, 15})
        crowd.lumps[c]->matrix.row[3] = crowd.lumps[2]->matrix.row[3];
    bzRayOptions twoSided{};
    twoSided.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    for (int k = 0; k < 6; ++k)
    {
        const float y = 0.2f + 0.25f * static_cast<float>(k);
        const bzRay ray = {{2.0f, y, -3.0f}, {0.0f, 0.0f, 6.0f}, 0};
        const Answer plain = Ask(crowd, ray, &twoSided, 0);
        ASSERT_EQ(plain.hit, 1) << k;
        EXPECT_EQ(plain.lump, crowd.lumps[15]) << k;
        ExpectSame(Ask(crowd, ray, &twoSided, 1), plain, k);
    }
}

// The first-hit option ends the walk at its first hit, which depends on the order: the speed
// path leaves it to the plain walk, and so gives the walk's answer.
TEST(SkinnedRayCulling, FirstHitQueriesKeepTheWalkOrder)
{
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    bz_Skeleton_NewFrame();
    crowd.Step();
    bzRayOptions first{};
    first.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED | BZ_RAY_FIRST_HIT;
    const bzRay ray = {{-2.0f, 0.5f, 0.0f}, {24.0f, 0.0f, 0.0f}, 0};
    const Answer plain = Ask(crowd, ray, &first, 0);
    ASSERT_EQ(plain.hit, 1);
    // The walk meets the last character made first.
    EXPECT_EQ(plain.lump, crowd.lumps[kCharacters - 1]);
    ExpectSame(Ask(crowd, ray, &first, 1), plain, 0);
}

// The speed path at work: a shot along the row hits the nearest character and leaves every
// other one unposed for the frame; the plain walk poses all twenty.
TEST(SkinnedRayCulling, TheNearestHitLeavesTheOtherCharactersUnposed)
{
    Crowd crowd;
    ASSERT_NE(crowd.body->model, nullptr);
    bzRayOptions twoSided{};
    twoSided.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    const bzRay ray = crowd.Ray(2);
    for (int32_t culling : {1, 0})
    {
        bz_Skeleton_NewFrame();
        crowd.Step();
        const Answer a = Ask(crowd, ray, &twoSided, culling);
        ASSERT_EQ(a.hit, 1);
        EXPECT_EQ(a.lump, crowd.lumps[0]);
        int32_t posed = 0;
        for (bzLump *lump : crowd.lumps)
            posed += static_cast<bzSkinInstance *>(lump->object)->posedFrame ==
                     bz_Skeleton_GetFrameStamp();
        EXPECT_EQ(posed, culling ? 1 : kCharacters);
    }
}
} // namespace

namespace
{
// The faces tested in full by one frame of the eight aimed queries against a crowd.
uint64_t FacesTestedInAFrame(int32_t characters, int32_t culling)
{
    Crowd crowd(characters);
    bz_Skeleton_NewFrame();
    crowd.Step();
    bzRayOptions twoSided{};
    twoSided.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    const int32_t previous = bz_Lump_SetSkinnedRayCulling(culling);
    bz_Lump_ResetRayFacesTested();
    for (int32_t q = 0; q < kQueries; ++q)
    {
        const bzRay ray = crowd.AimedRay(q);
        bzLump *hit = nullptr;
        float t = 0.0f;
        bz_Lump_RayIntersect(crowd.root, &ray, &twoSided, &t, &hit, nullptr, nullptr, nullptr,
                             nullptr, nullptr);
        EXPECT_EQ(hit, crowd.lumps[crowd.Target(q)]) << characters << " query " << q;
    }
    const uint64_t tested = bz_Lump_GetRayFacesTested();
    bz_Lump_SetSkinnedRayCulling(previous);
    return tested;
}

// Four times the characters at most four times the work, past 64 children of one lump too;
// and the face pre-test leaves most of a struck character's faces untested (a ray along the row
// meets a thin band of the 5,940 faces of each character it crosses).
TEST(SkinnedRayCulling, FacesTestedGrowAtMostLinearlyWithTheCrowd)
{
    const int32_t facesPerCharacter = 2 * (kRings - 1) * kSegments;
    const uint64_t five = FacesTestedInAFrame(5, 1), twenty = FacesTestedInAFrame(20, 1),
                   eighty = FacesTestedInAFrame(80, 1);
    ASSERT_GT(five, 0u);
    EXPECT_LE(twenty, 4 * five);
    EXPECT_LE(eighty, 4 * twenty);
    EXPECT_LT(eighty, static_cast<uint64_t>(kQueries * facesPerCharacter / 4));
    // The plain walk in list order tests every face of every character the ray crosses.
    EXPECT_GE(FacesTestedInAFrame(20, 0), static_cast<uint64_t>(kQueries * facesPerCharacter));
}

// Past the 64 children the lump's walk once ordered: random rays and segments through a crowd
// of 80 hit as the plain walk does.
TEST(SkinnedRayCulling, ACrowdOfEightyHitsAsThePlainWalk)
{
    Crowd crowd(80);
    ASSERT_NE(crowd.body->model, nullptr);
    std::mt19937 rng(29u);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    bzRayOptions twoSided{};
    twoSided.flags = BZ_RAY_SIDES_OVERRIDE | BZ_RAY_TWO_SIDED;
    bz_Skeleton_NewFrame();
    crowd.Step();
    int hits = 0;
    for (int k = 0; k < 24; ++k)
    {
        const float y = 0.1f + 1.8f * unit(rng), z = 0.6f * unit(rng) - 0.3f;
        const float x = 78.0f * unit(rng);
        bzRay ray;
        switch (k % 3)
        {
        case 0: ray = {{x, y, z}, {84.0f - x, 0.2f * unit(rng) - 0.1f, 0.0f}, 0}; break;
        case 1: ray = {{x, y, z}, {-x - 2.0f, 0.0f, 0.05f * unit(rng)}, 1}; break;
        default: ray = {{x, 4.0f, z}, {0.3f * unit(rng), -5.0f, 0.0f}, 0}; break;
        }
        const Answer plain = Ask(crowd, ray, k % 2 ? &twoSided : nullptr, 0);
        hits += plain.hit;
        ExpectSame(Ask(crowd, ray, k % 2 ? &twoSided : nullptr, 1), plain, k);
    }
    EXPECT_GE(hits, 8);
}
} // namespace
