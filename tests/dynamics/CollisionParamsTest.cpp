#include "MechTestSupport.h"
#include "TestSupport.h"

#include "collision/FaceList.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/CollisionParams.h"
#include "dynamics/objects/DynPools.h"
#include "physics/Physics.h"
#include "scene/Lump.h"
#include <cstring>
#include <utility>
#include <vector>

#include <unistd.h>

namespace
{
class CollisionParamsTest : public MechTest
{
protected:
    bzLump *InWorld(bzMechWorld *world = nullptr)
    {
        bzLump *l = BodyLump();
        EXPECT_EQ(bz_Mech_AddToWorld(l, world, nullptr, nullptr, 0), 0);
        return l;
    }
    static uintptr_t Get(bzLump *l, int32_t n)
    {
        uintptr_t v = 12345;
        EXPECT_EQ(bz_DynCollision_GetParameter(l, n, &v), 0);
        return v;
    }
};

TEST_F(CollisionParamsTest, CollidesWithEveryGroupReadsBackAsSet)
{
    bzLump *a = InWorld();
    EXPECT_EQ(SetCollisionParameter(2, a, 0xFFFFFFFFu), 0);
    EXPECT_EQ(bz_Mech_Body(a)->ignoreMask, 0u);
    EXPECT_EQ(Get(a, 2), 0xFFFFFFFFu);
    SetCollisionParameter(2, a, 0x0000000Fu);
    EXPECT_EQ(bz_Mech_Body(a)->ignoreMask, 0xFFFFFFF0u);
    EXPECT_EQ(Get(a, 2), 0xFu);
}

TEST_F(CollisionParamsTest, ANullBoxIsTheFormsBoundsGrownByFifteenThousandths)
{
    bzLump *a = InWorld();
    SetCollisionParameter(13, a, 0);
    const bzBox &b = *reinterpret_cast<const bzBox *>(Get(a, 13));
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(b.min.v[i], -0.015f);
        EXPECT_FLOAT_EQ(b.max.v[i], 1.015f);
    }
    bzLump *bare = Lump();
    bz_Mech_CreateBody(bare, nullptr, nullptr);
    SetCollisionParameter(13, bare, 0);
    EXPECT_FLOAT_EQ(bz_Mech_Body(bare)->mech.collisionBox.max.x, 0.0f);
    const bzBox given{V(-1, -2, -3), V(4, 5, 6)};
    SetCollisionParameter(13, a, reinterpret_cast<uintptr_t>(&given));
    EXPECT_EQ(std::memcmp(&bz_Mech_Body(a)->mech.collisionBox, &given, sizeof given), 0);
}

TEST_F(CollisionParamsTest, CacheParametersWithoutACacheDoNothing)
{
    bzLump *a = InWorld();
    EXPECT_EQ(SetCollisionParameter(3, a, 77), 0);
    EXPECT_EQ(Get(a, 3), 0u);
    EXPECT_EQ(SetCollisionParameter(7, a, 0), 0);
    EXPECT_EQ(bz_DynCollision_GetCache(a), nullptr) << "a null owner makes no cache";
    EXPECT_EQ(Get(a, 14), 0u);
    int owner = 0;
    SetCollisionParameter(7, a, reinterpret_cast<uintptr_t>(&owner));
    ASSERT_NE(bz_DynCollision_GetCache(a), nullptr);
    EXPECT_EQ(Get(a, 7), reinterpret_cast<uintptr_t>(&owner));
    SetCollisionParameter(3, a, 77);
    EXPECT_EQ(Get(a, 3), 77u);
    // The cache took the world's defaults: the cache box of the table.
    SetCollisionParameter(14, a, 0);
    const bzBox &box = *reinterpret_cast<const bzBox *>(Get(a, 14));
    EXPECT_FLOAT_EQ(box.min.y, -0.1f);
    EXPECT_FLOAT_EQ(box.max.y, 0.1f);
}

TEST_F(CollisionParamsTest, TheParentsCacheOnARootIsOnlyRememberedThenTakenOnceAttached)
{
    bzLump *root = InWorld();
    bzLump *child = InWorld();
    int owner = 0;
    SetCollisionParameter(7, root, reinterpret_cast<uintptr_t>(&owner));
    SetCollisionParameter(12, child, 1);
    EXPECT_EQ(bz_Mech_Body(child)->physicsFlags & 0x3u, 0x1u);
    EXPECT_EQ(Get(child, 12), 1u);
    EXPECT_EQ(bz_Mech_Body(child)->collisionCache, nullptr);
    ASSERT_EQ(bz_Mech_SetFlags(root, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(root, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    EXPECT_EQ(bz_Mech_Body(child)->parent, bz_Mech_Body(root));
    SetCollisionParameter(12, child, 1);
    EXPECT_EQ(bz_Mech_Body(child)->physicsFlags & 0x3u, 0x2u);
    EXPECT_EQ(bz_Mech_Body(child)->collisionCache, bz_Mech_Body(root)->collisionCache);
    SetCollisionParameter(12, child, 0);
    EXPECT_EQ(bz_Mech_Body(child)->collisionCache, nullptr);
    EXPECT_EQ(Get(child, 12), 0u);
}

// A body that already has a cache of its own and is told to use its parent's: the report is
// made, and when the engine carries on the root's cache replaces the body's own, which goes out
// of the world's list of caches and is freed, with the narrow face list it carries.
TEST_F(CollisionParamsTest, AnOwnCacheGivenUpForTheRootsIsUnlistedAndFreed)
{
    KeepAlive keep;
    bzLump *root = InWorld();
    bzLump *child = InWorld();
    int rootOwner = 0, ownOwner = 0;
    SetCollisionParameter(7, root, reinterpret_cast<uintptr_t>(&rootOwner));
    SetCollisionParameter(7, child, reinterpret_cast<uintptr_t>(&ownOwner));
    bzDynCollisionCache *own = bz_Mech_Body(child)->collisionCache;
    ASSERT_NE(own, nullptr);
    bzMemStats bare = {}, listed = {};
    bz_Mem_GetStats(&bare);
    own->narrowList = bz_DynFaceList_CreateCompact(8); // a block of its own
    ASSERT_NE(own->narrowList, nullptr);
    bz_Mem_GetStats(&listed);
    const uint32_t listBlocks = listed.blockCount - bare.blockCount;
    ASSERT_EQ(bz_Mech_SetFlags(root, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(root, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_Body(child)->parent, bz_Mech_Body(root));
    bzMechWorld *world = bz_Mech_Body(child)->mech.world;
    ASSERT_NE(world, nullptr);
    // The physics has put the own cache into its world's list.
    bz_Phys_SetCacheList(&world->cacheList);
    bz_Phys_SortCache(own, bz_Mech_Body(child));
    bz_Phys_SetCacheList(nullptr);
    ASSERT_EQ(world->cacheList, own);

    bzMemStats before = {}, after = {};
    bz_Mem_GetStats(&before);
    const uint32_t reports = bz_Error_ReportCount();
    SetCollisionParameter(12, child, 1);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't use parents cache");
    EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "Object already has a cache", 26), 0);
    EXPECT_EQ(bz_Mech_Body(child)->collisionCache, bz_Mech_Body(root)->collisionCache);
    EXPECT_EQ(bz_Mech_Body(child)->physicsFlags & 0x3u, 0x2u);
    EXPECT_EQ(after.blockCount + 1 + listBlocks, before.blockCount) << "the own cache is freed";
    EXPECT_EQ(world->cacheList, nullptr) << "and no longer listed";
}

// A body whose own cache its children took (they use their root's cache) is attached under a
// parent and then uses that tree's root's cache: asked for it after the attach, or wanting it
// from before, so that the attach takes it. Its children stay under it, and so do the bodies that
// shared its cache: they now use the new root's cache too. The attach hands the world's defaults
// of the cache parameters to the whole tree, the children's cache included.
TEST_F(CollisionParamsTest, ChildrenSharingAnOwnCacheGivenUpTakeTheNewRootsCache)
{
    struct Case
    {
        const char *name;
        bool wantedBeforeAttach;
    };
    for (const Case &c : {Case{"asked after the attach", false}, Case{"wanted before", true}})
    {
        SCOPED_TRACE(c.name);
        KeepAlive keep;
        bzMechWorld *world = bz_Mech_CreateWorld(0);
        ASSERT_NE(world, nullptr);
        bz_DynCollision_SetDefaultParameter(world, 3, 0x33);
        bzLump *root = InWorld(world), *body = InWorld(world), *child = BodyLump();
        int rootOwner = 0, bodyOwner = 0;
        SetCollisionParameter(7, root, reinterpret_cast<uintptr_t>(&rootOwner));
        SetCollisionParameter(7, body, reinterpret_cast<uintptr_t>(&bodyOwner));
        ASSERT_EQ(bz_Mech_SetFlags(root, BZ_MECH_SIMULATED), 0);
        ASSERT_EQ(bz_Mech_SetFlags(body, BZ_MECH_SIMULATED), 0);
        ASSERT_EQ(bz_Mech_AttachChild(body, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        bz_DynCollision_SetParameterBit(12, child, 1);
        ASSERT_EQ(bz_Mech_Body(child)->collisionCache, bz_Mech_Body(body)->collisionCache);
        if (c.wantedBeforeAttach)
            bz_DynCollision_SetParameterBit(12, body, 1);

        const uint32_t reports = bz_Error_ReportCount();
        ASSERT_EQ(bz_Mech_AttachChild(root, body, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        if (!c.wantedBeforeAttach)
            bz_DynCollision_SetParameterBit(12, body, 1);
        EXPECT_EQ(bz_Error_ReportCount(), reports + 1) << "the body had a cache of its own";
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't use parents cache");

        bzDynCollisionCache *rootCache = bz_Mech_Body(root)->collisionCache;
        ASSERT_NE(rootCache, nullptr);
        EXPECT_EQ(bz_Mech_Body(body)->collisionCache, rootCache);
        EXPECT_EQ(bz_Mech_Body(child)->parent, bz_Mech_Body(body)) << "the child stays under it";
        EXPECT_EQ(bz_Mech_Body(child)->collisionCache, rootCache);
        EXPECT_EQ(Get(child, 3), 0x33u) << "the world's default, written to the root's cache";
        SetCollisionParameter(4, child, 0x44);
        EXPECT_EQ(Get(root, 4), 0x44u) << "one cache for the tree";
        EXPECT_EQ(Get(child, 12), 1u);

        ASSERT_EQ(bz_Mech_RemoveTreeFromWorld(root), 0);
        bz_Mech_DestroyWorld(world);
    }
}

// An element taken off its parent leaves the cache it took with the tree's root, and so do the
// bodies below it that shared that cache: the element is their root now. Whether it had taken
// the root's cache or not, none of them keeps the old root's cache, which goes with the old
// root.
TEST_F(CollisionParamsTest, BodiesBelowADetachedElementLetGoOfTheOldRootsCache)
{
    for (const bool middleShares : {true, false})
    {
        SCOPED_TRACE(middleShares ? "the middle shares too" : "only the bottom shares");
        bzLump *root = InWorld(), *middle = BodyLump(), *bottom = BodyLump();
        int owner = 0;
        SetCollisionParameter(7, root, reinterpret_cast<uintptr_t>(&owner));
        ASSERT_EQ(bz_Mech_SetFlags(root, BZ_MECH_SIMULATED), 0);
        ASSERT_EQ(bz_Mech_AttachChild(root, middle, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        ASSERT_EQ(bz_Mech_AttachChild(middle, bottom, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        if (middleShares)
            bz_DynCollision_SetParameterBit(12, middle, 1);
        bz_DynCollision_SetParameterBit(12, bottom, 1);
        ASSERT_EQ(bz_Mech_Body(bottom)->collisionCache, bz_Mech_Body(root)->collisionCache);

        ASSERT_EQ(bz_Mech_DetachChild(middle), 0);
        EXPECT_EQ(bz_Mech_Body(middle)->collisionCache, nullptr);
        EXPECT_EQ(bz_Mech_Body(bottom)->collisionCache, nullptr);
        EXPECT_EQ(Get(bottom, 12), 1u) << "it still uses its root's cache, of which there is none";
        // The old root goes with its cache; reading the bottom's cache parameters reads none.
        ASSERT_EQ(bz_Mech_RemoveFromWorld(root), 0);
        bz_Mech_DestroyElement(root, 1);
        EXPECT_EQ(Get(bottom, 3), 0u);
        EXPECT_EQ(Get(bottom, 7), 0u);
    }
}

// A child that uses its root's cache, taken out of the simulation while it stays a child (its
// body unlinked, with no parent body), then told whether to use its parent's cache (on its own,
// or by its world's default): it lets go of the root's cache rather than keeping it as its own.
// The root's cache stays the root's and stays listed when the child goes, and the root frees it
// once, as it goes.
TEST_F(CollisionParamsTest, AnUnlinkedChildLetsGoOfItsRootsCache)
{
    struct Case
    {
        const char *name;
        bool byWorldDefault;
        uintptr_t value;
    };
    for (const Case &c :
         {Case{"set on the child, 0", false, 0}, Case{"set on the child, 1", false, 1},
          Case{"the world's default, 0", true, 0}})
    {
        SCOPED_TRACE(c.name);
        bzMechWorld *world = bz_Mech_CreateWorld(0);
        ASSERT_NE(world, nullptr);
        bzLump *root = InWorld(world), *child = BodyLump();
        int owner = 0;
        SetCollisionParameter(7, root, reinterpret_cast<uintptr_t>(&owner));
        ASSERT_EQ(bz_Mech_SetFlags(root, BZ_MECH_SIMULATED), 0);
        ASSERT_EQ(bz_Mech_AttachChild(root, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
        SetCollisionParameter(12, child, 1);
        bzDynCollisionCache *rootCache = bz_Mech_Body(root)->collisionCache;
        ASSERT_NE(rootCache, nullptr);
        ASSERT_EQ(bz_Mech_Body(child)->collisionCache, rootCache);
        bz_Phys_SetCacheList(&world->cacheList);
        bz_Phys_SortCache(rootCache, bz_Mech_Body(root));
        bz_Phys_SetCacheList(nullptr);
        ASSERT_EQ(world->cacheList, rootCache);

        ASSERT_EQ(bz_Mech_SetFlags(child, 0), 0);
        ASSERT_EQ(bz_Mech_Body(child)->parent, nullptr);
        if (c.byWorldDefault)
            bz_DynCollision_SetDefaultParameter(world, 12, c.value);
        else
            SetCollisionParameter(12, child, c.value);
        EXPECT_EQ(bz_Mech_Body(child)->collisionCache, nullptr);
        EXPECT_EQ(Get(child, 12), c.value);

        // The child goes first, then the root; each frees only what is its own.
        ASSERT_EQ(bz_Mech_DestroyElement(child, 1), 0);
        EXPECT_EQ(bz_Mech_Body(root)->collisionCache, rootCache);
        EXPECT_EQ(world->cacheList, rootCache) << "the root's cache is still listed";
        ASSERT_EQ(bz_Mech_RemoveFromWorld(root), 0);
        ASSERT_EQ(bz_Mech_DestroyElement(root, 1), 0);
        bz_Mech_DestroyWorld(world);
    }
}

TEST_F(CollisionParamsTest, AWorldDefaultDoesNotReachAnExplicitBody)
{
    bzMechWorld *w = bz_Mech_CreateWorld(0);
    bzLump *plain = InWorld(w);
    bzLump *own = InWorld(w);
    bz_DynCollision_SetParameterBit(1, own, 0x10);
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(w, 1, 0x4), 0);
    EXPECT_EQ(Get(plain, 1), 0x4u);
    EXPECT_EQ(Get(own, 1), 0x10u);
    // A default box is copied into the world and referred to from there.
    const bzBox box{V(0, 0, 0), V(2, 2, 2)};
    bz_DynCollision_SetDefaultParameter(w, 13, reinterpret_cast<uintptr_t>(&box));
    EXPECT_EQ(w->collisionDefaults[13], reinterpret_cast<uintptr_t>(&w->defaultCollisionBox));
    EXPECT_FLOAT_EQ(bz_Mech_Body(plain)->mech.collisionBox.max.z, 2.0f);
    bz_Mech_RemoveFromWorld(plain);
    bz_Mech_RemoveFromWorld(own);
    bz_Mech_DestroyWorld(w);
}

// A parameter copied from a body that has it explicitly is explicit on the target; one the
// source only took from its world leaves the target with its own world's default. A child's
// default step passes over an explicit parameter.
TEST_F(CollisionParamsTest, CopiedParametersAndTheChildsDefaultStep)
{
    bzMechWorld *w = bz_Mech_CreateWorld(0);
    ASSERT_NE(w, nullptr);
    bzLump *source = InWorld(), *target = InWorld(w);
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(w, 1, 0x4), 0);
    bz_DynCollision_SetParameterBit(1, source, 0x30);
    bz_DynCollision_SetParameterBit(13, source, 0);
    const bzBox own{V(-2, -2, -2), V(3, 3, 3)};
    SetCollisionParameter(13, source, reinterpret_cast<uintptr_t>(&own));
    EXPECT_EQ(bz_DynCollision_CopyParameter(source, target, 1), 0);
    EXPECT_EQ(Get(target, 1), 0x30u);
    EXPECT_NE(bz_Mech_Body(target)->mech.parameterMask & (1u << 1), 0u) << "explicit";
    EXPECT_EQ(bz_DynCollision_CopyParameter(source, target, 13), 0);
    EXPECT_EQ(std::memcmp(&bz_Mech_Body(target)->mech.collisionBox, &own, sizeof own), 0);
    // Not explicit on the source: the target's world's default, whatever the source holds.
    SetCollisionParameter(9, source, 1);
    SetCollisionParameter(9, target, 1);
    EXPECT_EQ(bz_DynCollision_CopyParameter(source, target, 9), 0);
    EXPECT_EQ(Get(target, 9), 0u) << "the world's default: finite inertia";
    EXPECT_EQ(bz_Mech_Body(target)->mech.parameterMask & (1u << 9), 0u);

    // The child's step: the default reaches a body without the bit, not one with it.
    SetCollisionParameter(1, target, 0x100);
    EXPECT_EQ(bz_DynCollision_ApplyDefaultToChild(target, 1), 0);
    EXPECT_EQ(Get(target, 1), 0x100u) << "explicit: kept";
    bzLump *plain = InWorld(w);
    SetCollisionParameter(1, plain, 0x100);
    EXPECT_EQ(bz_DynCollision_ApplyDefaultToChild(plain, 1), 0);
    EXPECT_EQ(Get(plain, 1), 0x4u);
    for (bzLump *l : {target, plain})
        bz_Mech_RemoveFromWorld(l);
    bz_Mech_DestroyWorld(w);
}

// The default boxes of a world, the work block and the cache's owner: the table's values
// where no box is given, the world's copies of boxes that are, and an owner that lets go of
// the cache handing it to the world's default owner.
TEST_F(CollisionParamsTest, DefaultBoxesWorkBlockAndCacheOwners)
{
    bzMechWorld *w = bz_Mech_CreateWorld(0);
    ASSERT_NE(w, nullptr);
    bzLump *a = InWorld(w);
    EXPECT_EQ(bz_DynCollision_WorldBox(w), nullptr);
    bzBox got{};
    bz_DynCollision_WorldCacheBox(w, &got);
    EXPECT_FLOAT_EQ(got.min.x, -0.1f);
    EXPECT_FLOAT_EQ(got.max.z, 0.1f);
    const bzBox box{V(0, 0, 0), V(2, 2, 2)}, cacheBox{V(-1, -1, -1), V(1, 2, 3)};
    EXPECT_EQ(bz_DynCollision_SetDefaultBox(w, &box), 0);
    ASSERT_NE(bz_DynCollision_WorldBox(w), nullptr);
    EXPECT_NE(bz_DynCollision_WorldBox(w), &box) << "a copy kept by the world";
    EXPECT_FLOAT_EQ(bz_Mech_Body(a)->mech.collisionBox.max.y, 2.0f);
    EXPECT_EQ(bz_DynCollision_SetDefaultBox(w, nullptr), 0);
    EXPECT_FLOAT_EQ(bz_Mech_Body(a)->mech.collisionBox.max.y, 1.015f) << "the body's own";
    EXPECT_EQ(bz_DynCollision_SetDefaultCacheBox(w, &cacheBox), 0);
    bz_DynCollision_WorldCacheBox(w, &got);
    EXPECT_EQ(std::memcmp(&got, &cacheBox, sizeof got), 0);

    // No cache yet: the box, the rewind and the release have nothing to act on.
    uintptr_t owner = 99;
    EXPECT_EQ(bz_DynCollision_CacheBox(a, &got), 0);
    EXPECT_EQ(bz_DynCollision_RewindCache(a, &owner), 0);
    EXPECT_EQ(owner, 0u);
    int first = 0, second = 0, fallback = 0;
    const auto word = [](int &x) { return reinterpret_cast<uintptr_t>(&x); };
    EXPECT_EQ(bz_DynCollision_ResetCacheExplicit(a, word(first)), 0);
    bzCollisionCache *cache = bz_DynCollision_GetCache(a);
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(bz_Mech_Body(a)->mech.parameterMask & (1u << 7), 0u) << "explicit";
    EXPECT_EQ(bz_DynCollision_CacheBox(a, &got), 1);
    EXPECT_EQ(std::memcmp(&got, &cacheBox, sizeof got), 0) << "the cache took the default";
    int block = 0;
    EXPECT_EQ(bz_DynCollision_SetWorkBlock(a, &block), 0);
    EXPECT_EQ(cache->workBlock, &block);
    EXPECT_NE(bz_Mech_Body(a)->mech.parameterMask & (1u << 15), 0u);
    cache->faceCount = 5;
    EXPECT_EQ(bz_DynCollision_RewindCache(a, &owner), 0);
    EXPECT_EQ(owner, word(first));
    EXPECT_EQ(cache->faceCount, 0u);

    // Another owner's release changes nothing; the owner's own hands the cache to the world's
    // default owner, or to none when that default is the owner itself.
    EXPECT_EQ(bz_DynCollision_ReleaseCacheOwner(a, word(second)), 0);
    EXPECT_EQ(cache->owner, word(first));
    bz_DynCollision_SetDefaultParameter(w, 7, word(fallback));
    EXPECT_EQ(bz_DynCollision_WorldCacheOwner(w), word(fallback));
    EXPECT_EQ(cache->owner, word(first)) << "explicit: the new default passed it by";
    cache->faceCount = 3;
    EXPECT_EQ(bz_DynCollision_ReleaseCacheOwner(a, word(first)), 0);
    EXPECT_EQ(cache->owner, word(fallback));
    EXPECT_EQ(cache->faceCount, 0u);
    EXPECT_EQ(bz_DynCollision_ReleaseCacheOwner(a, word(fallback)), 0);
    EXPECT_EQ(cache->owner, 0u);
    EXPECT_EQ(bz_DynCollision_WorldCacheOwner(nullptr), 0u);
    bz_Mech_RemoveFromWorld(a);
    bz_Mech_DestroyWorld(w);
}

// A mask's bit n: tested and set for 0 to 31, nothing for numbers outside.
TEST_F(CollisionParamsTest, AMasksBitIsTestedAndSetByItsNumber)
{
    struct Case
    {
        uint32_t mask;
        int32_t n;
        int32_t set;
        uint32_t after;
    };
    const Case cases[] = {
        {0x0u, 0, 0, 0x1u},
        {0x1u, 0, 1, 0x1u},
        {0x2000u, 13, 1, 0x2000u},
        {0x2000u, 14, 0, 0x6000u},
        {0x0u, 31, 0, 0x80000000u},
        {0xFFFFFFFFu, 32, 0, 0xFFFFFFFFu},
        {0xFFFFFFFFu, -1, 0, 0xFFFFFFFFu},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(bz_DynCollision_MaskTest(c.mask, c.n), c.set) << c.n;
        uint32_t mask = c.mask;
        bz_DynCollision_MaskSet(&mask, c.n);
        EXPECT_EQ(mask, c.after) << c.n;
    }
    bz_DynCollision_MaskSet(nullptr, 3);
    // The parameter mask is such a mask: a parameter set explicitly has its bit.
    bzLump *a = InWorld();
    bz_DynCollision_SetParameterBit(9, a, 1);
    EXPECT_EQ(bz_DynCollision_MaskTest(bz_Mech_Body(a)->mech.parameterMask, 9), 1);
    EXPECT_EQ(bz_DynCollision_MaskTest(bz_Mech_Body(a)->mech.parameterMask, 10), 0);
}

// A body leaves the ring it was solved in: the member before it is linked to the one after it
// and the body stands alone, out of any group; a body in no group is not touched.
TEST_F(CollisionParamsTest, ABodyLeavesItsRingAndTheRingClosesBehindIt)
{
    BZDObject a{}, b{}, c{};
    a.ring = &b;
    b.ring = &c;
    c.ring = &a;
    a.solveGroup = b.solveGroup = c.solveGroup = 3;
    bz_DynCollision_LeaveRing(&b);
    EXPECT_EQ(a.ring, &c);
    EXPECT_EQ(c.ring, &a);
    EXPECT_EQ(b.ring, &b);
    EXPECT_EQ(b.solveGroup, 0);
    EXPECT_EQ(a.solveGroup, 3);
    // Leaving a ring of two leaves the other alone in its own.
    bz_DynCollision_LeaveRing(&a);
    EXPECT_EQ(c.ring, &c);
    EXPECT_EQ(a.ring, &a);
    // Out of any group (its ring byte clear): nothing moves.
    BZDObject d{}, e{};
    d.ring = &e;
    e.ring = &d;
    bz_DynCollision_LeaveRing(&d);
    EXPECT_EQ(d.ring, &e);
    EXPECT_EQ(e.ring, &d);
    // Never linked: left as it is.
    BZDObject f{};
    f.solveGroup = 1;
    bz_DynCollision_LeaveRing(&f);
    EXPECT_EQ(f.ring, nullptr);
    EXPECT_EQ(f.solveGroup, 1);
    bz_DynCollision_LeaveRing(nullptr);
}

// A body whose links never lead back to it (it is not in the ring its link names, or a link
// further on is broken into a loop that leaves it out) is not found: the walk ends, and neither
// the body nor any member it reaches is changed.
void LeavingARingThatNeverReachesTheBodyChangesNothing()
{
    // A walk that never ends is ended by the alarm.
    alarm(10);
    struct Case
    {
        const char *what;
        int links[3]; // member i links to member links[i]
    };
    const Case cases[] = {
        {"a ring of two without it", {1, 0, 2}},
        {"a member linked to itself", {0, 1, 2}},
        {"a loop further on", {1, 2, 1}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        BZDObject body{}, m[3]{};
        body.ring = &m[0];
        body.solveGroup = 4;
        for (int i = 0; i < 3; i++)
        {
            m[i].ring = &m[c.links[i]];
            m[i].solveGroup = 4;
        }
        bz_DynCollision_LeaveRing(&body);
        EXPECT_EQ(body.ring, &m[0]);
        EXPECT_EQ(body.solveGroup, 4);
        for (int i = 0; i < 3; i++)
        {
            EXPECT_EQ(m[i].ring, &m[c.links[i]]) << i;
            EXPECT_EQ(m[i].solveGroup, 4) << i;
        }
    }
}

// Run in a child of its own: a walk that never ends would hang the program.
TEST_F(CollisionParamsTest, ABodyTheRingsLinksNeverReachIsLeftAsItIs)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunAndExit(LeavingARingThatNeverReachesTheBodyChangesNothing),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(CollisionParamsTest, AnUnknownNumberIsReportedAndChangesNothing)
{
    bzLump *a = InWorld();
    const uint32_t reports = bz_Error_ReportCount();
    const BZDObject before = *bz_Mech_Body(a);
    EXPECT_EQ(SetCollisionParameter(17, a, 1), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "SetCollisionParameter");
    // The report may carry the reporting place after the message.
    EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "Unknown parameter", 17), 0);
    EXPECT_EQ(std::memcmp(&before, bz_Mech_Body(a), sizeof before), 0);
    EXPECT_EQ(Get(a, -1), 0u);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 2);
}

// A default given for no world has nowhere to go: a known number is refused with a status and
// no report (which would end the program), an unknown one is still reported as unknown.
TEST_F(CollisionParamsTest, ADefaultForNoWorldIsRefusedQuietly)
{
    for (int32_t n : {0, 12, 16})
    {
        SCOPED_TRACE(n);
        const uint32_t reports = bz_Error_ReportCount();
        bzgLastError = BZ_ERROR_NONE;
        EXPECT_EQ(bz_DynCollision_SetDefaultParameter(nullptr, n, 1), BZ_ERROR_INVALID_HANDLE);
        EXPECT_EQ(bzgLastError, BZ_ERROR_INVALID_HANDLE);
        EXPECT_EQ(bz_Error_ReportCount(), reports);
    }
    const uint32_t reports = bz_Error_ReportCount();
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(nullptr, 17, 1), 0);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "SetCollisionParameter");
    EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "Unknown parameter", 17), 0);
}

// Every entry that takes a parameter number reports one outside 0 to 16 as the set does, and
// returns what the set returns.
TEST_F(CollisionParamsTest, EveryEntryTakingANumberReportsAnUnknownOne)
{
    bzLump *a = InWorld(), *b = InWorld();
    struct Entry
    {
        const char *name;
        int32_t (*call)(bzLump *a, bzLump *b, int32_t n);
    };
    const Entry entries[] = {
        {"tree",
         [](bzLump *a, bzLump *, int32_t n) { return bz_DynCollision_SetParameterTree(n, a, 1); }},
        {"apply",
         [](bzLump *a, bzLump *, int32_t n) { return bz_DynCollision_ApplyParameter(a, n); }},
        {"child's step",
         [](bzLump *a, bzLump *, int32_t n) { return bz_DynCollision_ApplyDefaultToChild(a, n); }},
        {"copy",
         [](bzLump *a, bzLump *b, int32_t n) { return bz_DynCollision_CopyParameter(a, b, n); }},
    };
    for (const Entry &e : entries)
        for (int32_t n : {17, -1, 31})
        {
            SCOPED_TRACE(testing::Message() << e.name << " " << n);
            const uint32_t reports = bz_Error_ReportCount();
            EXPECT_EQ(e.call(a, b, n), 0);
            EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
            EXPECT_STREQ(bz_Error_LastReportCaption(), "SetCollisionParameter");
            EXPECT_EQ(std::strncmp(bz_Error_LastReportText(), "Unknown parameter", 17), 0);
        }
    EXPECT_EQ(bz_Mech_Body(a)->mech.parameterMask, 0u) << "nothing set explicitly";
    EXPECT_EQ(bz_Mech_Body(b)->mech.parameterMask, 0u);
}

// Children take their world's defaults: a child attached under a parent in a world, and every
// child of a tree added to a world, down to the grandchildren. A parameter set explicitly on a
// child stays its own.
TEST_F(CollisionParamsTest, ChildrenTakeTheirWorldsDefaults)
{
    bzMechWorld *w = bz_Mech_CreateWorld(0);
    ASSERT_NE(w, nullptr);
    bzLump *parent = InWorld(w);
    bzLump *child = BodyLump(), *own = BodyLump();
    bz_DynCollision_SetParameterBit(1, own, 0x10);
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(w, 1, 0x40), 0);
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(w, 10, 1), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, own, nullptr, nullptr, 0), 0);
    EXPECT_EQ(Get(child, 1), 0x40u);
    EXPECT_EQ(Get(child, 10), 1u) << "infinite mass";
    EXPECT_EQ(Get(own, 1), 0x10u);
    EXPECT_EQ(Get(own, 10), 1u);

    // A tree built out of any world, then added with its top element.
    bzMechWorld *v = bz_Mech_CreateWorld(0);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(bz_DynCollision_SetDefaultParameter(v, 1, 0x80), 0);
    bzLump *top = BodyLump(), *below = BodyLump(), *deeper = BodyLump(), *kept = BodyLump();
    bz_DynCollision_SetParameterBit(1, kept, 0x20);
    ASSERT_EQ(bz_Mech_AttachChild(top, below, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(below, deeper, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(top, kept, nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AddToWorld(top, v, nullptr, nullptr, 0), 0);
    const std::pair<bzLump *, uintptr_t> groups[] = {
        {top, 0x80}, {below, 0x80}, {deeper, 0x80}, {kept, 0x20}};
    for (const auto &[l, expected] : groups)
        EXPECT_EQ(Get(l, 1), expected);
    bz_Mech_DestroyWorld(v);
    bz_Mech_DestroyWorld(w);
}

// The shared work block is a face list of the collision code with room for 1000 faces, its
// face area a child block of the list, freed with it.
TEST_F(CollisionParamsTest, TheWorkBlockIsAFaceListOfAThousandFaces)
{
    bzMechWorld *world = bz_Mech_DefaultWorld();
    ASSERT_EQ(bz_DynCollision_EnsureWorkBlock(world), 0);
    auto *block = reinterpret_cast<bzDynFaceList *>(world->collisionDefaults[15]);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->capacity, 1000);
    EXPECT_EQ(block->count, 0);
    EXPECT_EQ(block->compact, 0) << "whole faces";
    EXPECT_EQ(block->rollingCache, nullptr) << "an area of its own";
    ASSERT_NE(block->entries, nullptr);
    bzMemStats before{}, after{};
    bz_Mem_GetStats(&before);
    // Let go by its list, the area is freed.
    bz_MemChild_Remove(block, block->entries);
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount + 1, before.blockCount);
    if (after.blockCount + 1 == before.blockCount)
        block->entries = nullptr;
}

// The parameter numbers by name, as callers write them.
TEST(CollisionParameterNumbers, NamesCarryTheNumbersOfTheTable)
{
    const std::pair<bzCollisionParameter, int32_t> numbers[] = {
        {BZ_COLL_IGNORE_WORLD, 0},     {BZ_COLL_GROUPS, 1},         {BZ_COLL_COLLIDES_WITH, 2},
        {BZ_COLL_CACHE_3, 3},          {BZ_COLL_CACHE_4, 4},        {BZ_COLL_CACHE_5, 5},
        {BZ_COLL_CACHE_6, 6},          {BZ_COLL_CACHE_OWNER, 7},    {BZ_COLL_NOTHING, 8},
        {BZ_COLL_INFINITE_INERTIA, 9}, {BZ_COLL_INFINITE_MASS, 10}, {BZ_COLL_BROKEN, 11},
        {BZ_COLL_PARENT_CACHE, 12},    {BZ_COLL_BOX, 13},           {BZ_COLL_CACHE_BOX, 14},
        {BZ_COLL_WORK_BLOCK, 15},      {BZ_COLL_FLAG_21, 16},
    };
    for (const auto &[name, number] : numbers)
        EXPECT_EQ(static_cast<int32_t>(name), number);
}

TEST_F(CollisionParamsTest, FlagParametersTable)
{
    bzLump *a = InWorld();
    struct Row
    {
        int32_t n;
        uint32_t bit;
    };
    for (const Row &r : {Row{0, 0x80}, Row{9, 0x2000}, Row{10, 0x4000}, Row{16, 0x200000}})
    {
        SetCollisionParameter(r.n, a, 3);
        EXPECT_EQ(bz_Mech_Body(a)->physicsFlags & r.bit, r.bit) << r.n;
        EXPECT_EQ(Get(a, r.n), 1u);
        SetCollisionParameter(r.n, a, 2);
        EXPECT_EQ(bz_Mech_Body(a)->physicsFlags & r.bit, 0u) << r.n;
        EXPECT_EQ(Get(a, r.n), 0u);
    }
    SetCollisionParameter(11, a, 0x1FF);
    EXPECT_EQ(Get(a, 11), 0xFFu);
}
} // namespace

namespace
{
// The physics sees the keep-awake entries of the body's world.
TEST_F(CollisionParamsTest, TheKeepAwakeEntriesOfTheBodysWorld)
{
    bz_Dyn_InstallServices();
    bzLump *a = InWorld();
    BZDObject *body = bz_Mech_Body(a);
    EXPECT_EQ(bz_Phys_KeepAwake(body), 0);
    uint32_t entry = 0;
    bz_MechWorld_AddEntry(bz_Mech_DefaultWorld(), &entry);
    EXPECT_EQ(bz_Phys_KeepAwake(body), 0);
    entry = 1;
    EXPECT_EQ(bz_Phys_KeepAwake(body), 1);
    bz_MechWorld_TakeEntries(bz_Mech_DefaultWorld(), nullptr, nullptr, nullptr);
    EXPECT_EQ(bz_Phys_KeepAwake(body), 0);
}
} // namespace

namespace
{
// Dormant pooled lumps woken by the bodies of a world that reach into their slot's box.
class ActivatePooledInBoundsTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_DynObject_Init(), 0);
    }
    void TearDown() override
    {
        bz_DynObject_Shutdown();
        MechTest::TearDown();
    }
};

TEST_F(ActivatePooledInBoundsTest, OnlyTheLumpsABodyReachesAreWoken)
{
    // A pool of unit boxes (0,0,0)-(1,1,1) and four lumps under one parent, each bound to it
    // and placed: one where the body stands, one above its reach, one beside it, one unbound.
    bzLump *templateLump = BodyLump();
    const int32_t pool = bz_DynPool_Create(templateLump, 4, 0, 0, 0);
    ASSERT_GE(pool, 1);
    bzLump *parent = Lump();
    struct Placed
    {
        bzV3 at;
        bool bound;
        bool woken;
    };
    const Placed places[] = {
        {V(1, 0, 1), true, true},   // meets the body's box (0.5-1.5 on each axis)
        {V(1, 3, 1), true, false},  // above it: 0.5 + sqrt(3) < 3
        {V(3, 0, 0), true, false},  // at its height, but beside it
        {V(1, 0, 1), false, false}, // where it stands, but in no pool
    };
    std::vector<bzLump *> lumps;
    for (const Placed &p : places)
    {
        bzLump *l = Lump();
        l->matrix.row[3] = p.at;
        bz_Lump_Attach(parent, l);
        if (p.bound)
        {
            EXPECT_NE(bz_DynPool_BindObject(templateLump, l, 0, 0, static_cast<uint32_t>(pool),
                                            nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr),
                      0u);
        }
        lumps.push_back(l);
    }
    // Without a body in the world nothing wakes.
    bzMechWorld *world = bz_Mech_DefaultWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(bz_DynCollision_ActivatePooledInBounds(parent->firstChild, world), 0);
    for (bzLump *l : lumps)
        EXPECT_EQ(bz_Mech_Body(l), nullptr);
    // A body at (0.5, 0.5, 0.5).
    bzLump *body = BodyLump();
    ASSERT_EQ(
        bz_Mech_AddToWorld(body, world, nullptr, nullptr, BZ_MECH_SIMULATED | BZ_MECH_STEPPED), 0);
    MoveTo(body, V(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(bz_DynCollision_ActivatePooledInBounds(parent->firstChild, world), 1);
    for (size_t i = 0; i < lumps.size(); ++i)
        EXPECT_EQ(bz_Mech_Body(lumps[i]) != nullptr, places[i].woken) << i;
    // One that has its body already is left as it is.
    const BZDObject *woken = bz_Mech_Body(lumps[0]);
    EXPECT_EQ(bz_DynCollision_ActivatePooledInBounds(parent->firstChild, world), 0);
    EXPECT_EQ(bz_Mech_Body(lumps[0]), woken);
    EXPECT_EQ(bz_DynCollision_ActivatePooledInBounds(parent->firstChild, nullptr), 0);
    // The bodies go back before their lumps go.
    for (bzLump *l : lumps)
    {
        if (bz_Mech_Body(l))
            bz_DynObject_Deactivate(l);
        bz_Lump_Detach(l);
    }
    bz_DynPool_Destroy(static_cast<uint32_t>(pool));
}
} // namespace
