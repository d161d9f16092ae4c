// Mechanics media: the weight and drag of bodies kept as their special contacts while they are
// inside a medium's volume, renewed only when they change.
#include "MechTestSupport.h"

#include "collision/Form.h"
#include "collision/Shape.h"
#include "core/Memory.h"
#include "dynamics/DynServices.h"
#include "dynamics/mechanics/DynVolume.h"
#include "dynamics/objects/Medium.h"
#include "physics/Physics.h"

#include <cmath>

namespace
{
// Fixture that keeps the medium module's global gravity and drag across tests. SetUp reads both
// values before the test runs, and TearDown writes them back. A test can therefore change either
// setting without the next test seeing it. TheDefaultsAndTheMediaMadeAtStart relies on this when
// it checks drag_ against the start value.
class MediumTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        // Every test needs the medium module running. An ASSERT in SetUp stops the test here
        // instead of letting later calls act on an absent medium tree.
        ASSERT_EQ(bz_Medium_IsUp(), 1);
        gravity_ = bz_Medium_GetGravity();
        drag_ = bz_Medium_GetDrag();
    }
    void TearDown() override
    {
        // The saved values go back before the base teardown runs, so the restore happens while the
        // medium module is still set up.
        bz_Medium_SetGravity(gravity_);
        bz_Medium_SetDrag(drag_);
        MechTest::TearDown();
    }
    // A 50 kg body with moments (2, 4, 8) in the default medium with the flags.
    bzLump *MediumBody(uint32_t flags = 3)
    {
        bzLump *l = BodyLump();
        BZDObject *b = bz_Mech_Body(l);
        b->mass = 50.0f;
        b->principalMoments = V(2, 4, 8);
        // The default flags 3 are weight and drag together: ModeTwo shows that clearing
        // BZ_MEDIUM_DRAG from 3 leaves BZ_MEDIUM_WEIGHT. EXPECT is used rather than ASSERT because
        // ASSERT cannot return from a function that returns a value.
        EXPECT_EQ(bz_Mech_SetMedium(l, flags, 0), 0);
        return l;
    }
    // The tests use the three special contact slots this way: 0 holds the weight (an acceleration
    // contact), 1 the linear drag (damping) and 2 the angular drag.
    static bzPhysContactLink *Special(bzLump *l, int32_t i)
    {
        return bz_Mech_Body(l)->specialContacts[i];
    }
    static bzV3 VectorOf(bzLump *l, int32_t i)
    {
        bzPhysContactLink *c = Special(l, i);
        // An empty slot reads as the zero vector, so checks on a missing contact compare against
        // zeros instead of dereferencing null.
        return c ? c->record->vector : bzV3{};
    }
    // The values seen at SetUp, which TearDown restores.
    float gravity_ = 0.0f;
    float drag_ = 0.0f;
};

TEST_F(MediumTest, TheDefaultsAndTheMediaMadeAtStart)
{
    // (The engine start set the defaults; a test that changed them put them back.)
    EXPECT_FLOAT_EQ(drag_, 0.0005f);
    bzV3 g;
    // The gravity vector points down the y axis, so its y is the negated scalar gravity.
    bz_Medium_GravityVector(&g);
    EXPECT_EQ(g.y, -bz_Medium_GetGravity());
    const bzMediumParameters *air = bz_Medium_Air();
    const bzMediumParameters *water = bz_Medium_Water();
    ASSERT_NE(air, nullptr);
    ASSERT_NE(water, nullptr);
    EXPECT_EQ(air->density, 0.0f);
    EXPECT_EQ(air->gravityFactor, 1.0f);
    EXPECT_EQ(air->dragFactor, 1.0f);
    EXPECT_EQ(air->flags, 0u);
    EXPECT_EQ(water->density, 1000.0f);
    EXPECT_EQ(water->dragFactor, 50.0f);
    EXPECT_EQ(water->flags, 3u);
    // The physics reads the medium's gravity.
    bz_Dyn_InstallServices();
    bz_Medium_SetGravity(10.0f);
    bz_Phys_WorldGravity(nullptr, &g);
    EXPECT_EQ(g.y, -10.0f);
    ASSERT_NE(bz_Medium_Tree(), nullptr);
    EXPECT_EQ(bz_Medium_Tree()->label, 42);
    // The tree's root is the default medium link's volume. That volume was not created as a made
    // root, and the tree starts active.
    EXPECT_EQ(bz_Medium_Tree()->root, bz_Medium_DefaultLink()->volume);
    EXPECT_EQ(bz_Medium_Tree()->root->flags & BZ_DYNVOLUME_MADE_ROOT, 0u);
    EXPECT_EQ(bz_Medium_Tree()->active, 1);
}

TEST_F(MediumTest, ABodyAtRestInAirKeepsOneWeightContactAndNoDrag)
{
    bz_Medium_SetGravity(9.80665f);
    bzLump *l = MediumBody();
    // The count is taken before the first update, so the +1 below counts only the contact the
    // update adds.
    const uint32_t links = bz_Phys_ContactLinksInUse();
    // At rest only the weight slot gets filled. With zero velocity the drag slots stay empty even
    // though the drag flag is on.
    bz_DynVolume_UpdateAll();
    ASSERT_NE(Special(l, 0), nullptr);
    EXPECT_EQ(Special(l, 1), nullptr);
    EXPECT_EQ(Special(l, 2), nullptr);
    EXPECT_EQ(Special(l, 0)->record->kind, BZ_CONTACT_ACCELERATION);
    EXPECT_FLOAT_EQ(VectorOf(l, 0).y, -9.80665f);
    EXPECT_EQ(VectorOf(l, 0).x, 0.0f);
    EXPECT_EQ(bz_Phys_ContactLinksInUse(), links + 1);
    EXPECT_EQ(bz_Mech_GetMedium(l), bz_Medium_Air());
    // The next updates keep that one contact.
    bzPhysContactLink *weight = Special(l, 0);
    bz_DynVolume_UpdateAll();
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(Special(l, 0), weight);
    EXPECT_EQ(bz_Phys_ContactLinksInUse(), links + 1);
    // Released: the contacts go back and the body is off the medium tree.
    EXPECT_EQ(bz_Mech_ReleaseBody(l), 0);
    EXPECT_EQ(Special(l, 0), nullptr);
    EXPECT_EQ(bz_Phys_ContactLinksInUse(), links);
    EXPECT_EQ(bz_DynVolume_IsInTree(l, bz_Medium_Tree()), 0);
    EXPECT_EQ(bz_Mech_GetMedium(l), nullptr);
}

// This is a global because the subscriber callback is a lambda without captures, and such a lambda
// cannot reach a local counter.
int gMassUpdates;

TEST_F(MediumTest, DragReadsTheMassThroughTheControllerAsAnyReaderDoes)
{
    // Subscribes to changes of the mass attribute bit on the controller's default class 0.
    bzDynSubscriber *watcher =
        bz_DynCtl_AddSubscriber(bz_DynCtl_DefaultClass(0), 1u << BZ_MECH_MASS,
                                [](bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t,
                                   bzDynDependency *) { ++gMassUpdates; });
    ASSERT_NE(watcher, nullptr);
    gMassUpdates = 0;
    bzLump *l = MediumBody(BZ_MEDIUM_DRAG);
    bz_Mech_Body(l)->linearVelocity = V(10, 0, 0);
    // The controller calls address the body through its lump's dynamicsElement, viewed here as a
    // slot.
    auto *slot = reinterpret_cast<bzDynSlot *>(&l->dynamicsElement);
    const float mass = 25.0f;
    ASSERT_EQ(bz_DynCtl_SetAttributeChecked(slot, BZ_MECH_MASS, &mass), 0);
    // After the checked set, the mass attribute is pending (state 1) and the subscriber has not
    // been called yet.
    ASSERT_EQ(bz_DynCtl_GetAttributeState(slot, BZ_MECH_MASS), 1);
    // Applying drag reads the mass through the controller. That read delivers the pending update:
    // the subscriber fires once and the state drops to 0.
    bz_Medium_ApplyForces(bz_Mech_Body(l), bz_Medium_Air(), BZ_MEDIUM_DRAG, 0, 0);
    EXPECT_EQ(gMassUpdates, 1);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(slot, BZ_MECH_MASS), 0);
    // |v| / m x 1 x K x v with the mass just set.
    EXPECT_FLOAT_EQ(VectorOf(l, 1).x, 10.0f / 25.0f * bz_Medium_GetDrag() * 10.0f);
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(watcher), 0);
}

TEST_F(MediumTest, ANewGravityReachesAwakeBodiesAtTheirNextUpdateAndNotSleepingOnes)
{
    bz_Medium_SetGravity(9.80665f);
    bzLump *awake = MediumBody();
    bzLump *asleep = MediumBody();
    bz_DynVolume_UpdateAll();
    // The body is put to sleep only after the first update, so both bodies start with the same
    // weight contact of -9.80665.
    bz_Mech_Body(asleep)->asleep = 1;
    bz_Medium_SetGravity(10.0f);
    EXPECT_EQ(bz_Medium_GetGravity(), 10.0f);
    // Setting gravity does not rewrite existing contacts. The awake body keeps the old weight
    // until an update renews it.
    EXPECT_FLOAT_EQ(VectorOf(awake, 0).y, -9.80665f) << "not before its update";
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(VectorOf(awake, 0).y, -10.0f);
    // The sleeping body was not renewed, so it still holds the old weight.
    EXPECT_FLOAT_EQ(VectorOf(asleep, 0).y, -9.80665f);
    // No gravity: no weight contact.
    bz_Medium_SetGravity(0.0f);
    bz_DynVolume_UpdateAll();
    // With gravity 0 the update removes the weight contact instead of writing a zero vector.
    EXPECT_EQ(Special(awake, 0), nullptr);
    // Upwards, and a value that is no number is refused.
    bz_Medium_SetGravity(-2.0f);
    // The NaN is rejected, so -2 stays the gravity and the weight points up at y = +2.
    bz_Medium_SetGravity(NAN);
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(VectorOf(awake, 0).y, 2.0f);
}

TEST_F(MediumTest, TheSameSpeedInWaterIsSlowedFiftyTimesAsStronglyAsInAir)
{
    // The pond spans x from 100 to 120 and lies far from the origin, so a body at the origin stays
    // in the air.
    const bzBox pond{V(100, -10, -10), V(120, 10, 10)};
    bzMediumLink *water = bz_Medium_CreateBoxVolume(nullptr, &pond, bz_Medium_Water());
    ASSERT_NE(water, nullptr);
    bzLump *inAir = MediumBody();
    bzLump *inWater = MediumBody();
    // Row 3 of the start transform is the translation. x = 110 puts this body inside the pond.
    bz_Mech_Body(inWater)->startTransform.row[3] = V(110, 0, 0);
    for (bzLump *l : {inAir, inWater})
    {
        bz_Mech_Body(l)->linearVelocity = V(3, 0, -4); // |v| = 5
        bz_Mech_Body(l)->angularVelocity = V(0, 2, 0); // |w| = 2
    }
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(bz_Mech_GetMedium(inWater), water->parameters);
    EXPECT_EQ(bz_Mech_GetMedium(inAir), bz_Medium_Air());
    // Air: k = |v| / m x 1 x K = 5 / 50 x 0.0005; D = k v.
    const float k = 5.0f / 50.0f * 0.0005f;
    EXPECT_FLOAT_EQ(VectorOf(inAir, 1).x, k * 3.0f);
    EXPECT_FLOAT_EQ(VectorOf(inAir, 1).z, k * -4.0f);
    EXPECT_FLOAT_EQ(VectorOf(inWater, 1).x, 50.0f * k * 3.0f);
    EXPECT_FLOAT_EQ(VectorOf(inWater, 1).z, 50.0f * k * -4.0f);
    EXPECT_EQ(Special(inAir, 1)->record->kind, BZ_CONTACT_DAMPING);
    // Angular: |w| x K x w.y / Iy = 2 x 0.0005 x 2 / 4.
    EXPECT_FLOAT_EQ(VectorOf(inAir, 2).y, 2.0f * 0.0005f * 2.0f / 4.0f);
    EXPECT_FLOAT_EQ(VectorOf(inWater, 2).y, 50.0f * 2.0f * 0.0005f * 2.0f / 4.0f);
    EXPECT_EQ(Special(inAir, 2)->record->kind, BZ_CONTACT_ANGULAR_DAMPING);
    // Out of the water again: back to the air's drag.
    bz_Mech_Body(inWater)->startTransform.row[3] = V(0, 0, 0);
    bz_DynVolume_UpdateAll();
    bz_DynVolume_UpdateAll();
    // After moving back to the origin and running two updates, the body reads the air again and
    // its drag returns to the air value k × 3.
    EXPECT_EQ(bz_Mech_GetMedium(inWater), bz_Medium_Air());
    EXPECT_FLOAT_EQ(VectorOf(inWater, 1).x, k * 3.0f);
    EXPECT_EQ(bz_Medium_FreeVolume(water), 0);
}

// A region made over the caller's form gets a volume record of its own, placed by the matrix;
// freeing the region leaves the form with the caller.
TEST_F(MediumTest, ARegionOverAFormIsPlacedByItsMatrixAndLeavesTheFormToTheCaller)
{
    bzForm *form = bz_Form_Alloc(nullptr, BZ_SHAPE_ALIGNED_CUBOID);
    ASSERT_NE(form, nullptr);
    // The form is a single aligned cuboid spanning ±1, so once placed the region covers x from 199
    // to 201.
    static_cast<bzBoundedShape *>(form->firstShape)->bounds = bzBox{V(-1, -1, -1), V(1, 1, 1)};
    bzM34 placed = *bz_M34_Identity();
    // The translation row moves the form to x = 200. A body at 200.5 is inside, and one at the
    // origin is outside.
    placed.row[3] = V(200, 0, 0);
    bzMediumLink *water = bz_Medium_CreateVolume(nullptr, form, &placed, bz_Medium_Water());
    ASSERT_NE(water, nullptr);
    ASSERT_NE(water->volume, nullptr);
    // The region's volume record points back to its link and keeps the caller's form pointer, not
    // a copy of it.
    EXPECT_EQ(water->volume->mediumLink, water);
    EXPECT_EQ(water->volume->form, form);
    bzLump *inside = MediumBody();
    bzLump *atOrigin = MediumBody();
    bz_Mech_Body(inside)->startTransform.row[3] = V(200.5f, 0, 0);
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(bz_Mech_GetMedium(inside), water->parameters);
    EXPECT_EQ(bz_Mech_GetMedium(atOrigin), bz_Medium_Air());
    EXPECT_EQ(bz_Medium_FreeVolume(water), 0);
    // Freeing the region left the form's shape in place, so the caller still frees the form
    // itself.
    EXPECT_EQ(form->firstShape->kind, BZ_SHAPE_ALIGNED_CUBOID) << "the form is still the caller's";
    bz_Form_Free(form);
}

TEST_F(MediumTest, ZeroMassOrMomentsAndVelocitiesThatAreNoNumbersGetNoDrag)
{
    // Only drag is asked for, so no weight contact is made even though gravity is nonzero.
    bzLump *l = MediumBody(BZ_MEDIUM_DRAG);
    BZDObject *b = bz_Mech_Body(l);
    b->mass = 0.0f;
    // Moments that are zero on x and z leave those axes without angular drag. Only y, with moment
    // 4, gets a value.
    b->principalMoments = V(0, 4, 0);
    b->linearVelocity = V(1, 0, 0);
    b->angularVelocity = V(1, 1, 1);
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(Special(l, 0), nullptr) << "no weight asked for";
    EXPECT_EQ(Special(l, 1), nullptr);
    ASSERT_NE(Special(l, 2), nullptr);
    const bzV3 a = VectorOf(l, 2);
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, 0.0f);
    // Trace: |w| = √3 ≈ 1.732, times 0.0005 times w.y = 1, divided by Iy = 4, gives about
    // 0.000217. Mass 0 gives no linear drag at all.
    EXPECT_FLOAT_EQ(a.y, std::sqrt(3.0f) * 0.0005f / 4.0f);
    // A velocity that is no number takes the drag away rather than writing it.
    b->mass = 50.0f;
    b->linearVelocity = V(NAN, 0, 0);
    b->angularVelocity = V(INFINITY, 0, 0);
    // Non-finite velocities remove both drag contacts, even though the mass is back to 50.
    bz_DynVolume_UpdateAll();
    EXPECT_EQ(Special(l, 1), nullptr);
    EXPECT_EQ(Special(l, 2), nullptr);
}

TEST_F(MediumTest, AMediumVolumeWithChildrenIsNotFreed)
{
    const bzBox outer{V(0, 0, 0), V(10, 10, 10)};
    const bzBox inner{V(1, 1, 1), V(2, 2, 2)};
    bzMediumLink *parent = bz_Medium_CreateBoxVolume(nullptr, &outer, bz_Medium_Water());
    // With a null parameter block the child still gets a volume nested under the parent's volume.
    bzMediumLink *child = bz_Medium_CreateBoxVolume(parent, &inner, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->volume->parent, parent->volume);
    EXPECT_EQ(parent->volume->parent, bz_Medium_DefaultLink()->volume);
    // A region that still has a child is refused with BZ_MEDIUM_HAS_CHILDREN and stays in place.
    // Once the child is freed, the same call succeeds.
    EXPECT_EQ(bz_Medium_FreeVolume(parent), BZ_MEDIUM_HAS_CHILDREN);
    EXPECT_EQ(bz_Medium_FreeVolume(child), 0);
    EXPECT_EQ(bz_Medium_FreeVolume(parent), 0);
    EXPECT_EQ(bz_Medium_DefaultLink()->volume->firstChild, nullptr);
    // The default link cannot be freed. The call returns nonzero.
    EXPECT_NE(bz_Medium_FreeVolume(bz_Medium_DefaultLink()), 0);
}

TEST_F(MediumTest, AWholeRegionTreeIsFreedChildrenFirstAndAllRegionsUnderTheDefaultOne)
{
    const bzBox outer{V(0, 0, 0), V(10, 10, 10)};
    const bzBox inner{V(1, 1, 1), V(2, 2, 2)};
    bzMediumLink *keep = bz_Medium_CreateBoxVolume(nullptr, &outer, nullptr);
    bzMediumLink *parent = bz_Medium_CreateBoxVolume(nullptr, &outer, bz_Medium_Water());
    bzMediumLink *child = bz_Medium_CreateBoxVolume(parent, &inner, nullptr);
    ASSERT_TRUE(keep && parent && child);
    // Adds a grandchild, so the tree freed below is three levels deep.
    ASSERT_NE(bz_Medium_CreateBoxVolume(child, &inner, nullptr), nullptr);
    // Freeing from parent removes its whole subtree and leaves its sibling keep as the default
    // volume's only child.
    bz_Medium_FreeVolumeTree(parent);
    bzDynVolume *top = bz_Medium_DefaultLink()->volume;
    EXPECT_EQ(top->firstChild, keep->volume) << "the region beside it stays";
    EXPECT_EQ(keep->volume->next, nullptr);
    bz_Medium_CreateBoxVolume(keep, &inner, nullptr);
    // A null argument frees every region under the default volume, including keep and the child
    // just made under it.
    bz_Medium_FreeVolumeTree(nullptr);
    EXPECT_EQ(top->firstChild, nullptr);
    // Passing the default link frees nothing of itself: the default volume pointer is the same
    // afterwards.
    bz_Medium_FreeVolumeTree(bz_Medium_DefaultLink()); // the default volume stays
    EXPECT_EQ(bz_Medium_DefaultLink()->volume, top);
}

TEST_F(MediumTest, RegionsMadeForAnOwnerStaySoundAfterItsBlockGoesAndAreFreedWithItsCall)
{
    const bzBox outer{V(0, 0, 0), V(10, 10, 10)};
    const bzBox inner{V(1, 1, 1), V(2, 2, 2)};
    // The block serves only as an owner key. The integer other is a second, distinct key.
    void *owner = bz_MemAlloc(64, BZ_MEM_CLEAR);
    int32_t other = 0;
    ASSERT_NE(owner, nullptr);
    bzMediumLink *pond = bz_Medium_CreateOwnedBoxVolume(owner, nullptr, &outer, bz_Medium_Water());
    bzMediumLink *deep = bz_Medium_CreateOwnedBoxVolume(owner, pond, &inner, nullptr);
    bzMediumLink *theirs = bz_Medium_CreateOwnedBoxVolume(&other, nullptr, &inner, nullptr);
    ASSERT_TRUE(pond && deep && theirs);
    EXPECT_EQ(pond->owner, owner);
    EXPECT_EQ(deep->volume->parent, pond->volume);
    // The owner's block going does not take the links with it: a body inside still reads the
    // water's parameters through the region.
    bz_MemFree(owner);
    EXPECT_EQ(pond->volume->mediumLink, pond);
    EXPECT_EQ(pond->parameters->dragFactor, 50.0f);
    bzLump *l = MediumBody();
    bz_Mech_Body(l)->linearVelocity = V(2, 0, 0);
    // Places the body directly inside the pond's volume without running an update.
    bz_Medium_Inside(l, pond->volume, 0);
    EXPECT_EQ(bz_Mech_GetMedium(l)->dragFactor, 50.0f);
    // The owner's call frees its two regions and leaves the other one's; the body inside the
    // pond is back in the air, not holding the pond's freed parameters.
    EXPECT_EQ(bz_Medium_FreeOwnedVolumes(owner), 2);
    EXPECT_EQ(bz_Mech_GetMedium(l), bz_Medium_Air());
    bzDynVolume *top = bz_Medium_DefaultLink()->volume;
    EXPECT_EQ(top->firstChild, theirs->volume);
    EXPECT_EQ(theirs->volume->next, nullptr);
    // Nothing is left under that owner, so a second call frees 0. The other key's single region is
    // then freed on its own.
    EXPECT_EQ(bz_Medium_FreeOwnedVolumes(owner), 0);
    EXPECT_EQ(bz_Medium_FreeOwnedVolumes(&other), 1);
    EXPECT_EQ(top->firstChild, nullptr);
}

TEST_F(MediumTest, ParameterBlocksAreCopiedOutInAndWhole)
{
    bzMediumParameters *copy = bz_Medium_CopyParameters(bz_Medium_Water());
    ASSERT_NE(copy, nullptr);
    // The copy is a new block whose fields match water's density 1000, gravity factor 1, drag
    // factor 50 and flags 3. A null source gives null.
    EXPECT_NE(copy, bz_Medium_Water());
    EXPECT_EQ(copy->density, 1000.0f);
    EXPECT_EQ(copy->gravityFactor, 1.0f);
    EXPECT_EQ(copy->dragFactor, 50.0f);
    EXPECT_EQ(copy->flags, 3u);
    EXPECT_EQ(bz_Medium_CopyParameters(nullptr), nullptr);
    const bzBox box{V(0, 0, 0), V(1, 1, 1)};
    bzMediumLink *region = bz_Medium_CreateBoxVolume(nullptr, &box, nullptr);
    ASSERT_NE(region, nullptr);
    bz_Medium_SetParameters(region, copy);
    bzMediumParameters out{};
    bz_Medium_GetParameters(region, &out);
    EXPECT_EQ(out.density, 1000.0f);
    EXPECT_EQ(out.dragFactor, 50.0f);
    // Setting copies the block into the region, so the caller still owns copy and frees it here.
    EXPECT_NE(region->parameters, copy) << "copied in, not taken";
    bz_MemFree(copy);
    EXPECT_EQ(bz_Medium_FreeVolume(region), 0);
}

TEST_F(MediumTest, TheSiblingEntryGivesTheFollowingElementsTheSameMedium)
{
    bzLump *a = BodyLump(), *b = BodyLump(), *c = BodyLump();
    // Each add puts its lump at the head of the list, so after adding c, b, a the order is a, b,
    // c.
    for (bzLump *l : {c, b, a}) // the head of the list: a, then b, then c
        ASSERT_EQ(bz_Mech_AddToWorld(l, bz_Mech_DefaultWorld(), nullptr, nullptr, 0), 0);
    // With the last argument 0 only b is set, and c keeps flags 0.
    ASSERT_EQ(bz_Mech_SetMediumWithSiblings(b, BZ_MEDIUM_WEIGHT, 0, 0), 0);
    EXPECT_EQ(bz_Mech_GetMediumFlags(b), BZ_MEDIUM_WEIGHT);
    EXPECT_EQ(bz_Mech_GetMediumFlags(c), 0u) << "no siblings asked for";
    // Flags 0 here leave b with 3, and the sibling mode carries the same 3 to c, which after b
    // joins the medium tree. a, before b, is left alone.
    ASSERT_EQ(bz_Mech_SetMediumWithSiblings(b, 0, 0, 1), 0);
    EXPECT_EQ(bz_Mech_GetMediumFlags(b), 3u);
    EXPECT_EQ(bz_Mech_GetMediumFlags(c), 3u);
    EXPECT_EQ(bz_DynVolume_IsInTree(c, bz_Medium_Tree()), 1);
    EXPECT_EQ(bz_Mech_GetMediumFlags(a), 0u) << "the ones before it are not touched";
    // A lump that is not a dynamics element is refused with BZ_MECH_NOT_ELEMENT.
    EXPECT_EQ(bz_Mech_SetMediumWithSiblings(Lump(), 0, 0, 1), BZ_MECH_NOT_ELEMENT);
}

TEST_F(MediumTest, ModeTwoPassesTheMediumOnToChildElements)
{
    bzLump *parent = BodyLump();
    bzLump *child = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(parent, bz_Mech_DefaultWorld(), nullptr, nullptr, 0), 0);
    ASSERT_EQ(bz_Mech_AttachChild(parent, child, nullptr, nullptr, 0), 0);
    // Mode 2 gives the attached child the parent's flags of 3 and puts the child in the medium
    // tree.
    ASSERT_EQ(bz_Mech_SetMedium(parent, 0, 2), 0);
    EXPECT_EQ(bz_Mech_GetMediumFlags(parent), 3u);
    EXPECT_EQ(bz_Mech_GetMediumFlags(child), 3u);
    EXPECT_EQ(bz_DynVolume_IsInTree(child, bz_Medium_Tree()), 1);
    bz_Mech_ClearMediumFlags(child, BZ_MEDIUM_DRAG);
    EXPECT_EQ(bz_Mech_GetMediumFlags(child), BZ_MEDIUM_WEIGHT);
    bz_Mech_SetMediumFlags(child, BZ_MEDIUM_DRAG);
    // Storing 0 on the parent changes only the parent. The child keeps the 3 it regained from the
    // set above.
    bz_Mech_StoreMediumFlags(parent, 0);
    EXPECT_EQ(bz_Mech_GetMediumFlags(child), 3u);
    EXPECT_EQ(bz_Mech_GetMediumFlags(parent), 0u);
    // Removing the parent from the world also takes it off the medium tree.
    bz_Mech_RemoveFromWorld(parent);
    EXPECT_EQ(bz_DynVolume_IsInTree(parent, bz_Medium_Tree()), 0);
}
} // namespace
