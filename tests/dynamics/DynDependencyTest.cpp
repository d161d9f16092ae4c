#include "DynTestSupport.h"
#include "dynamics/controller/DynPool.h"

#include "RawAllocFailure.h"

namespace
{
// Attribute 0 is computed as twice attribute 1 (the way the render matrix follows the dynamics
// matrix); each evaluation is logged with the index, the record's owner slot and influencing
// bits.

bool gReadWhatItComputes;

void Twice(bzDynSlot *slot, int32_t index, bzDynSlot *pendingSlot, uint32_t influencing,
           bzDynDependency *)
{
    auto *o = reinterpret_cast<DynObject *>(slot);
    char text[64];
    std::snprintf(text, sizeof text, "eval %d %s %x", index, pendingSlot == slot ? "own" : "other",
                  influencing);
    DynLog().push_back(text);
    if (gReadWhatItComputes)
        bz_DynCtl_ReadAddress(slot, index);
    o->f[index] = 2.0f * o->f[index + 1];
}

class DynDependencyTest : public DynTest
{
protected:
    void SetUp() override
    {
        DynTest::SetUp();
        gReadWhatItComputes = false;
        cls = FloatClass(3);
        calculator = bz_DynCtl_AddDependency(cls, nullptr, 0x1, cls, nullptr, 0x2, Twice);
        ASSERT_NE(calculator, nullptr);
        ASSERT_NE(bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber), nullptr);
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    }
    void TearDown() override
    {
        bz_DynCtl_DestroyElement(&o.slot);
        DynTest::TearDown();
    }
    bzDynElementClass *cls = nullptr;
    bzDynDependency *calculator = nullptr;
    DynObject o;
};

TEST_F(DynDependencyTest, ASetMarksTheDependentPendingAndTheFirstReadEvaluatesOnce)
{
    EXPECT_EQ(cls->interest, 0x3u); // both sides of a class-level dependency
    EXPECT_EQ(cls->dependencies->dependency, calculator);
    EXPECT_EQ(cls->influences->dependency, calculator);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 3.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    EXPECT_TRUE(TakeDynLog().empty()); // nothing computed until someone reads
    bzDynDependency *named = nullptr;
    bzDynSlot *owner = nullptr;
    uint32_t influencing = 0;
    bz_DynCtl_GetPendingInfo(ElementOf(o)->pending[0], &named, &owner, &influencing);
    EXPECT_EQ(named, calculator);
    EXPECT_EQ(owner, &o.slot);
    EXPECT_EQ(influencing, 0x2u);

    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 6.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"eval 0 own 2", "sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 0);
    // A second read evaluates nothing, but the subscriber of the attribute hears of it again.
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 6.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
}

TEST_F(DynDependencyTest, AChainMarksEveryDependentAtOnce)
{
    // 1 is in turn computed from 2: a change of 2 marks 1 and, through it, 0.
    ASSERT_NE(bz_DynCtl_AddDependency(cls, nullptr, 0x2, cls, nullptr, 0x4, Twice), nullptr);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 5.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 1), 1);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    EXPECT_TRUE(TakeDynLog().empty());
    // Reading 1 computes it from 2.
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 1), 10.0f);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 20.0f);
    const std::vector<std::string> log = TakeDynLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "eval 1 own 4");
    EXPECT_EQ(std::count(log.begin(), log.end(), "eval 0 own 2"), 1);
}

TEST_F(DynDependencyTest, ADisabledDependencyMarksNothing)
{
    bz_DynCtl_DisableDependency(calculator);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 3.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 0);
    o.f[0] = 1.0f;
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 1.0f);
    EXPECT_EQ(std::count(DynLog().begin(), DynLog().end(), "eval 0 own 2"), 0);
    bz_DynCtl_EnableDependency(calculator);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 4.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 8.0f);
}

TEST_F(DynDependencyTest, AnEvaluationReadingWhatItComputesReturnsAtOnce)
{
    gReadWhatItComputes = true;
    bz_DynCtl_SetAttributeValue(&o.slot, 1, 1.5f);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 3.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"eval 0 own 2", "sub 1 0"}));
    EXPECT_EQ(ElementOf(o)->updating, 0u);
}

TEST_F(DynDependencyTest, PropagationWithoutASetMarksTheDependents)
{
    o.f[1] = 7.0f;
    EXPECT_EQ(bz_DynCtl_PropagateAttribute(&o.slot, 1), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 1), 0); // not marked itself
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    DynObject other, asleep;
    ASSERT_EQ(bz_DynCtl_AddElement(&other.slot, cls), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&asleep.slot, cls), 0);
    bz_DynCtl_SuspendElement(&asleep.slot);
    EXPECT_EQ(bz_DynCtl_PropagateClassAttribute(cls, 1), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&other.slot, 0), 1);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&asleep.slot, 0), 0);
    DynObject none;
    EXPECT_EQ(bz_DynCtl_PropagateAttribute(&none.slot, 1), 150);
}

TEST_F(DynDependencyTest, PossessionLocksAttributesOfInterestOnly)
{
    // Attribute 2 is of no interest: nothing to possess.
    EXPECT_EQ(bz_DynCtl_Possess(&o.slot, 0x4, 0), nullptr);
    bzDynPossession *held = bz_DynCtl_Possess(&o.slot, 0x2 | 0x4, 0);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->mask, 0x2u);
    EXPECT_EQ(ElementOf(o)->possessed, 0x2u);
    // Overlapping one held gives null; a disjoint one is fine.
    EXPECT_EQ(bz_DynCtl_Possess(&o.slot, 0x3, 0), nullptr);
    bzDynPossession *second = bz_DynCtl_Possess(&o.slot, 0x1, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 2.0f), 155);
    EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, 1, &o.f[2], 0, 0, nullptr), 165);
    EXPECT_EQ(bz_DynCtl_MarkPending(&o.slot, 1, 0, nullptr), 165);
    // The unwatched attribute is still a plain copy.
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 2.0f), 0);
    // Foreign and null possessions give 164.
    DynObject other;
    ASSERT_EQ(bz_DynCtl_AddElement(&other.slot, cls), 0);
    bzDynPossession *foreign = bz_DynCtl_Possess(&other.slot, 0x2, 0);
    ASSERT_NE(foreign, nullptr);
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, foreign, 0), 164);
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, nullptr, 0), 164);
    // A release with a refresh mask marks what it held pending.
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, held, 0x2), 0);
    EXPECT_EQ(ElementOf(o)->possessed, 0x1u);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 1), 1);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 0); // still possessed: not propagated to
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, held, 0), 164);   // released already
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, second, 0), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 2.0f), 0);
    bzDynStatus status = 0;
    DynObject none;
    EXPECT_EQ(bz_DynCtl_Possess(&none.slot, 1, 0, &status), nullptr);
    EXPECT_EQ(status, 150);
    EXPECT_EQ(bz_DynCtl_Release(&none.slot, second, 0), 150);
}

TEST_F(DynDependencyTest, APossessionWithAnUpdateMaskBringsTheAttributesUpToDate)
{
    bz_DynCtl_SetAttributeValue(&o.slot, 1, 2.5f);
    bzDynPossession *held = bz_DynCtl_Possess(&o.slot, 0x1, 0x1);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(o.f[0], 5.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"eval 0 own 2", "sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_Release(&o.slot, held, 0), 0);
}

TEST_F(DynDependencyTest, ElementLevelDependenciesLinkTwoElements)
{
    bzDynElementClass *plain = FloatClass(2);
    DynObject a, b;
    ASSERT_EQ(bz_DynCtl_AddElement(&a.slot, plain), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&b.slot, plain), 0);
    bzDynDependency *d =
        bz_DynCtl_AddDependency(nullptr, &a.slot, 0x1, nullptr, &b.slot, 0x2, Twice);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(ElementOf(a)->interest, 0x1u);
    EXPECT_EQ(ElementOf(b)->interest, 0x2u);
    EXPECT_EQ(plain->interest, 0u);
    b.f[1] = 4.0f;
    a.f[1] = 9.0f;
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&b.slot, 1, 4.5f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&a.slot, 0), 1);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&b.slot, 0), 0);
    // The evaluation runs for the dependent element, with its own slot in the record.
    EXPECT_EQ(bz_DynCtl_GetFloat(&a.slot, 0), 18.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"eval 0 own 2"}));
    // Destroying the influencing element destroys the dependency with it.
    const uint32_t before = bz_DynCtl_Pool(2)->used;
    EXPECT_EQ(bz_DynCtl_DestroyElement(&b.slot), 0);
    EXPECT_EQ(bz_DynCtl_Pool(2)->used, before - 1);
    EXPECT_EQ(ElementOf(a)->dependencies, nullptr);
}

TEST_F(DynDependencyTest, AClassDestroyedWhileItsElementsHoldDependenciesLeavesNothingBehind)
{
    bzDynElementClass *plain = FloatClass(2);
    DynObject a, b;
    ASSERT_EQ(bz_DynCtl_AddElement(&a.slot, plain), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&b.slot, cls), 0);
    ASSERT_NE(bz_DynCtl_AddDependency(nullptr, &b.slot, 0x4, nullptr, &a.slot, 0x1, Twice),
              nullptr);
    ASSERT_EQ(bz_DynCtl_SetAttributeValue(&a.slot, 0, 1.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&b.slot, 2), 1);
    bz_DynCtl_DestroyClass(plain);
    EXPECT_EQ(a.slot, nullptr);
    EXPECT_EQ(ElementOf(b)->dependencies, nullptr);
    // The pending record no longer names the freed dependency: a read evaluates nothing.
    TakeDynLog();
    bz_DynCtl_GetFloat(&b.slot, 2);
    EXPECT_TRUE(TakeDynLog().empty());
    // The class's own dependency goes with the class too.
    bz_DynCtl_DestroyElement(&o.slot);
    bz_DynCtl_DestroyElement(&b.slot);
    bz_DynCtl_DestroyClass(cls);
    EXPECT_EQ(bz_DynCtl_FirstDependency(), nullptr);
    EXPECT_EQ(bz_DynCtl_Pool(2)->used, 0u);
    EXPECT_EQ(bz_DynCtl_Pool(3)->used, 0u);
    EXPECT_EQ(bz_DynCtl_Pool(1)->used, 0u);
}

// Walks over dependency lists whose callbacks destroy the dependency of the link they go to
// next (and may make another at once, from the records just given back).
bzDynDependency *gDoomedDependency;
bool gRemake;

void DestroyDoomed(bzDynElementClass *cls)
{
    if (!gDoomedDependency)
        return;
    bz_DynCtl_DestroyDependency(gDoomedDependency);
    gDoomedDependency = nullptr;
    if (gRemake) // attribute 0 from attribute 3
    {
        EXPECT_NE(bz_DynCtl_AddDependency(cls, nullptr, 0x1, cls, nullptr, 0x8, Twice), nullptr);
    }
}

void LogFlush(bzDynSlot *slot, bzDynSubscriber *, uint32_t updated, uint32_t, bzDynDependency *)
{
    DynLog().push_back("flush " + std::to_string(updated));
    if (updated & 0x4)
        DestroyDoomed(bz_DynCtl_GetClass(slot));
}

TEST_F(DynTest, WalksOverDependencyListsGoOnPastTheDependenciesTheirCallbacksDestroy)
{
    for (const bool evaluation : {false, true})
    {
        gRemake = evaluation;
        bzDynElementClass *c = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
        // Marking attribute 0 pending calls its before-change callback.
        ASSERT_EQ(bz_DynCtl_AddFloatAttribute(
                      c, DYN_OFFSET(f),
                      [](bzDynElementClass *cls, int32_t, bzDynSlot *, uint32_t, void *, int32_t)
                      {
                          if (!gRemake)
                              DestroyDoomed(cls);
                      }),
                  0);
        for (int32_t i = 1; i < 4; ++i)
            ASSERT_EQ(bz_DynCtl_AddFloatAttribute(c, DYN_OFFSET(f) + 4 * i), i);
        ASSERT_NE(bz_DynCtl_AddSubscriber(c, 0x4 | 0x8, LogFlush), nullptr);
        DynObject o;
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, c), 0);
        if (!evaluation)
        {
            // Propagation of attribute 1 over the class's influence list: the head link marks
            // attribute 0, whose callback destroys the next link's dependency (2 from 1).
            gDoomedDependency = bz_DynCtl_AddDependency(c, nullptr, 0x4, c, nullptr, 0x2, Twice);
            ASSERT_NE(bz_DynCtl_AddDependency(c, nullptr, 0x1, c, nullptr, 0x2, Twice), nullptr);
            EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 1.0f), 0);
            EXPECT_EQ(gDoomedDependency, nullptr);
            EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
            EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 2), 0);
            bz_DynCtl_GetFloat(&o.slot, 2);
            EXPECT_EQ(TakeDynLog(), std::vector<std::string>{});
        }
        else
        {
            // A read of attribute 0 flushes the influencing sides of the class's dependency list
            // (0 from 2, then 0 from 1): the flush of attribute 2 destroys the dependency on 1
            // and makes one on 3, which the walk does not reach.
            gDoomedDependency = bz_DynCtl_AddDependency(c, nullptr, 0x1, c, nullptr, 0x2, Twice);
            ASSERT_NE(bz_DynCtl_AddDependency(c, nullptr, 0x1, c, nullptr, 0x4, Twice), nullptr);
            EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 3, 1.0f), 0);
            EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 1.0f), 0);
            bz_DynCtl_GetFloat(&o.slot, 0);
            EXPECT_EQ(gDoomedDependency, nullptr);
            EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"eval 0 own 4", "flush 4"}));
        }
        bz_DynCtl_DestroyClass(c);
    }
}

TEST_F(DynDependencyTest, MissingSidesAndDryPoolsMakeNoDependency)
{
    DynObject none;
    const uint32_t before = bz_DynCtl_Pool(2)->used; // the calculator and what start-up made
    EXPECT_EQ(bz_DynCtl_AddDependency(nullptr, &none.slot, 1, cls, nullptr, 2, Twice), nullptr);
    EXPECT_EQ(bz_DynCtl_AddDependency(cls, nullptr, 1, nullptr, nullptr, 2, Twice), nullptr);
    EXPECT_EQ(bz_DynCtl_AddDependency(cls, nullptr, 0, cls, nullptr, 2, Twice), nullptr);
    // The dependency pool filled to what it holds (it may have grown in an earlier test), so
    // that the next dependency needs a block the failing allocator refuses.
    std::vector<bzDynDependency *> made;
    const bzDynPool *pool = bz_DynCtl_Pool(2);
    while (pool->used < pool->capacity && made.size() < 4096)
    {
        made.push_back(bz_DynCtl_AddDependency(cls, nullptr, 0x4, cls, nullptr, 0x2, nullptr));
        ASSERT_NE(made.back(), nullptr);
    }
    const uint32_t full = pool->used;
    EXPECT_GE(full, 16u);
    const uint32_t links = bz_DynCtl_Pool(3)->used;
    {
        RawAllocFailure failing;
        EXPECT_EQ(bz_DynCtl_AddDependency(cls, nullptr, 0x4, cls, nullptr, 0x2, Twice), nullptr);
    }
    EXPECT_EQ(pool->used, full);
    EXPECT_EQ(bz_DynCtl_Pool(3)->used, links);
    for (bzDynDependency *d : made)
        bz_DynCtl_DestroyDependency(d);
    EXPECT_EQ(bz_DynCtl_Pool(2)->used, before);
}
} // namespace
