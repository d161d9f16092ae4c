// What the collision code, the skeletons and the cars read of a lump's dynamics object through
// the tables the dynamics layer installs: only bodies the mechanics made answer, so another
// layer's record hung on a lump is passed by unread.
#include "MechTestSupport.h"
#include "RawAllocFailure.h"

#include "collision/DynamicsLink.h"
#include "dynamics/DynServices.h"
#include "models/BoneLumps.h"
#include "physics/Physics.h"

#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
class MechServicesTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        bz_Dyn_InstallServices();
        bz_Skeleton_GetBodyServices(&bodies);
    }
    bzSkeletonBodyServices bodies{};
};

TEST_F(MechServicesTest, AStandInHungOnALumpIsPassedByUnread)
{
    // A record of another layer, smaller than a body: a read of a body's fields through it
    // would run past its end, which the address sanitizer reports.
    std::unique_ptr<uint32_t, decltype(&std::free)> standIn(
        static_cast<uint32_t *>(std::malloc(sizeof(uint32_t))), &std::free);
    *standIn = 0xFFFFFFFFu;
    bzLump *lump = Lump();
    lump->dynamicsObject = standIn.get();
    EXPECT_EQ(bz_Mech_IsBody(standIn.get()), 0);
    EXPECT_EQ(bz_Collision_GetObjectCache(lump->dynamicsObject), nullptr);
    EXPECT_EQ(bz_Collision_HasCollisionFlag(lump->dynamicsObject), 0);
    ASSERT_NE(bodies.pose, nullptr);
    EXPECT_EQ(bodies.pose(standIn.get()), nullptr);
    EXPECT_EQ(bodies.centre(standIn.get()), nullptr);
    EXPECT_EQ(bodies.centreOffset(standIn.get()), nullptr);
    lump->dynamicsObject = nullptr;
}

TEST_F(MechServicesTest, AMechanicsBodyShowsItsCacheFlagPoseAndCentre)
{
    bzLump *lump = BodyLump();
    BZDObject *body = bz_Mech_Body(lump);
    ASSERT_EQ(bz_Mech_AddToWorld(lump, bz_Mech_DefaultWorld(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(bz_Mech_IsBody(body), 1);
    EXPECT_EQ(bz_Collision_GetObjectCache(body), nullptr);
    int owner = 0;
    SetCollisionParameter(BZ_COLL_CACHE_OWNER, lump, reinterpret_cast<uintptr_t>(&owner));
    ASSERT_NE(body->collisionCache, nullptr);
    EXPECT_EQ(bz_Collision_GetObjectCache(body), body->collisionCache);

    EXPECT_EQ(bz_Collision_HasCollisionFlag(body), 0);
    SetCollisionParameter(BZ_COLL_IGNORE_WORLD, lump, 1);
    EXPECT_EQ(bz_Collision_HasCollisionFlag(body), 1);

    EXPECT_EQ(bodies.pose(body), &body->startTransform);
    EXPECT_EQ(bodies.centre(body), &body->worldCentreOfMass);
    EXPECT_EQ(bodies.centreOffset(body), &body->centreOfMass);
    bz_Mech_RemoveFromWorld(lump);
}

TEST_F(MechServicesTest, ABodyLetGoOrFreedNoLongerAnswers)
{
    BZDObject storage{};
    bzLump *kept = Lump();
    ASSERT_EQ(bz_Mech_CreateBody(kept, &storage, BoxForm(V(0, 0, 0), V(1, 1, 1))), kept);
    EXPECT_EQ(bz_Mech_IsBody(&storage), 1);
    // Destroyed without freeing: the storage is the caller's again.
    ASSERT_EQ(bz_Mech_DestroyElement(kept, 0), 0);
    EXPECT_EQ(bz_Mech_IsBody(&storage), 0);
    EXPECT_EQ(bodies.pose(&storage), nullptr);

    // Hundreds of bodies made, every other one freed: the rest still answer, the freed do not.
    std::vector<bzLump *> many;
    std::vector<BZDObject *> made;
    for (int32_t i = 0; i < 300; ++i)
    {
        many.push_back(BodyLump());
        made.push_back(bz_Mech_Body(many.back()));
    }
    for (size_t i = 0; i < many.size(); i += 2)
        ASSERT_EQ(bz_Mech_DestroyElement(many[i], 1), 0);
    int32_t answering = 0;
    for (size_t i = 1; i < made.size(); i += 2)
        answering += bz_Mech_IsBody(made[i]);
    EXPECT_EQ(answering, 150);
    EXPECT_EQ(bz_Mech_IsBody(nullptr), 0);
    // A new body after the frees is found among the gone slots.
    bzLump *late = BodyLump();
    EXPECT_EQ(bz_Mech_IsBody(bz_Mech_Body(late)), 1);
}

// A pool's bodies taken in and let go again, round after round, take nothing from the heap once
// the mechanics has made room for them: room made ahead holds them all at once, and no marks of
// gone bodies build up to be cleared away.
TEST_F(MechServicesTest, BodiesTakenInAndLetGoAgainTakeNothingFromTheHeapOnceThereIsRoom)
{
    constexpr int32_t kBodies = 100;
    std::vector<BZDObject> storage(kBodies);
    std::vector<bzLump *> lumps;
    for (int32_t i = 0; i < kBodies; ++i)
        lumps.push_back(Lump());
    // The controller's element records for that many at once, made on first need and kept.
    for (int32_t i = 0; i < kBodies; ++i)
        ASSERT_EQ(bz_Mech_CreateBody(lumps[i], &storage[i], nullptr), lumps[i]);
    for (int32_t i = 0; i < kBodies; ++i)
        ASSERT_EQ(bz_Mech_DestroyElement(lumps[i], 0), 0);
    // The mechanics started afresh, knowing no body, and given room for them.
    bz_Mech_Shutdown();
    ASSERT_EQ(bz_Mech_Init(), 0);
    ASSERT_EQ(bz_Mech_ReserveBodies(kBodies), 1);
    int32_t calls = 0;
    {
        RawAllocFailure counter(INT_MAX); // counts, never fails
        for (int32_t round = 0; round < 20; ++round)
        {
            for (int32_t i = 0; i < kBodies; ++i)
                ASSERT_EQ(bz_Mech_CreateBody(lumps[i], &storage[i], nullptr), lumps[i]) << round;
            for (int32_t i = 0; i < kBodies; ++i)
                ASSERT_EQ(bz_Mech_DestroyElement(lumps[i], 0), 0) << round;
        }
        calls = RawAllocFailure::Calls();
    }
    EXPECT_EQ(calls, 0);
    // Each answers while it is taken in, and not once it is let go.
    for (int32_t i = 0; i < kBodies; i += 3)
        ASSERT_EQ(bz_Mech_CreateBody(lumps[i], &storage[i], nullptr), lumps[i]);
    for (int32_t i = 0; i < kBodies; ++i)
        EXPECT_EQ(bz_Mech_IsBody(&storage[i]), i % 3 == 0 ? 1 : 0) << i;
    for (int32_t i = 0; i < kBodies; i += 3)
        bz_Mech_DestroyElement(lumps[i], 0);
}

TEST_F(MechServicesTest, ALoadedCarsBodyGetsItsCacheWordsAndItsWorldsCacheOwner)
{
    ASSERT_NE(bzgVehicleServices.setCollisionFields, nullptr);
    int owner = 0;
    bzMechWorld *world = bz_Mech_DefaultWorld();
    const uintptr_t before = world->collisionDefaults[BZ_COLL_CACHE_OWNER];
    bz_DynCollision_SetDefaultParameter(world, BZ_COLL_CACHE_OWNER,
                                        reinterpret_cast<uintptr_t>(&owner));
    bzLump *lump = BodyLump();
    BZDObject *body = bz_Mech_Body(lump);
    ASSERT_EQ(bz_Mech_AttachToJoint(lump, BZ_VEHICLE_ATTACH_MASK), 0);
    bzgVehicleServices.setCollisionFields(body, BZ_VEHICLE_COLLISION_FIRST,
                                          BZ_VEHICLE_COLLISION_SECOND);
    uintptr_t v = 0;
    bz_DynCollision_GetParameter(lump, BZ_COLL_CACHE_OWNER, &v);
    EXPECT_EQ(v, reinterpret_cast<uintptr_t>(&owner));
    bz_DynCollision_GetParameter(lump, BZ_COLL_CACHE_3, &v);
    EXPECT_EQ(v, 3u);
    bz_DynCollision_GetParameter(lump, BZ_COLL_CACHE_4, &v);
    EXPECT_EQ(v, 1u);
    // Set on the body itself: a later world default does not reach them.
    EXPECT_EQ(body->mech.parameterMask & 0x18u, 0x18u);

    // A body the mechanics did not make is left as it is.
    BZDObject foreign{};
    bzgVehicleServices.setCollisionFields(&foreign, 3, 1);
    EXPECT_EQ(foreign.collisionCache, nullptr);
    EXPECT_EQ(foreign.mech.parameterMask, 0u);
    bz_Mech_Detach(lump);
    bz_DynCollision_SetDefaultParameter(world, BZ_COLL_CACHE_OWNER, before);
}
} // namespace
