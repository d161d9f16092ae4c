/*
 * Exercises the dynamic-attribute controller through its C entry points: an element is bound to
 * the slot of a DynObject, its class holds attribute descriptors, and subscriber interest masks
 * decide whether a set only copies a value or also leaves a pending change or request that a flush
 * delivers. Each test builds classes with the fixture helpers, drives sets, requests, reads and
 * flushes, and checks return codes, pool counters, element masks and the text log taken with
 * TakeDynLog. Later tests force allocation failure through RawAllocFailure. Others install
 * callbacks that destroy elements, classes or subscribers while a walk is running over them.
 */
#include "DynTestSupport.h"

#include "dynamics/controller/DynDependency.h"
#include "dynamics/controller/DynFlush.h"

#include "RawAllocFailure.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <cstring>
#include <utility>

namespace
{
// Gives the controller's pool by index. Judging by the counts checked below, pool 0 grows by one
// for each element and pool 1 for each pending record.
bzDynPool *Pool(int32_t which)
{
    return bz_DynCtl_Pool(which);
}

// --- elements ------------------------------------------------------------------------------

TEST_F(DynTest, ASecondAddToATakenSlotGives149AndChangesNothing)
{
    bzDynElementClass *a = FloatClass(1);
    bzDynElementClass *b = FloatClass(1);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, a), 0);
    bzDynElement *first = ElementOf(o);
    // Taken before the refused add so the test can show that the refusal allocated no element.
    const uint32_t used = Pool(0)->used;
    EXPECT_EQ(bz_DynCtl_AddElement(&o.slot, b), 149);
    EXPECT_EQ(ElementOf(o), first);
    EXPECT_EQ(bz_DynCtl_GetClass(&o.slot), a);
    EXPECT_EQ(Pool(0)->used, used);
    // State 1 belongs to an added element that is not suspended; the suspend test reads 2, and a
    // destroyed slot reads 0.
    EXPECT_EQ(bz_DynCtl_GetElementState(&o.slot), 1);
    EXPECT_EQ(bz_DynCtl_DestroyElement(&o.slot), 0);
    EXPECT_EQ(o.slot, nullptr);
    // The slot is already null, so the second destroy gives 150. The empty-slot calls in the
    // raw-access test give the same code.
    EXPECT_EQ(bz_DynCtl_DestroyElement(&o.slot), 150);
    EXPECT_EQ(bz_DynCtl_GetElementState(&o.slot), 0);
}

TEST_F(DynTest, AnUnwatchedAttributeIsAPlainCopyWithNoPendingRecord)
{
    // No subscriber is registered, so the class's interest mask is 0 and attribute 1 is unwatched:
    // a set only writes the field.
    bzDynElementClass *cls = FloatClass(2);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    const uint32_t pending = Pool(1)->used;
    const float v = 2.5f;
    EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, 1, &v, 0, 0, nullptr), 0);
    EXPECT_EQ(o.f[1], 2.5f);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 1), 0);
    // The pending pool count is unchanged, so no record was taken for the unwatched set.
    EXPECT_EQ(Pool(1)->used, pending);
    EXPECT_EQ(ElementOf(o)->changed, 0u);
    // A request too is only a copy.
    EXPECT_EQ(bz_DynCtl_RequestValue(&o.slot, 1, 4.0f), 0);
    EXPECT_EQ(o.f[1], 4.0f);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 1), 0);
    // From its own address nothing is copied (and nothing is read twice).
    EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, 1, &o.f[1], 0, 0, nullptr), 0);
    EXPECT_EQ(o.f[1], 4.0f);
    EXPECT_EQ(Pool(1)->used, pending);
    // Reads need no controller work: the read test fails and the address is the field.
    EXPECT_FALSE(bz_DynCtl_IsOfInterest(ElementOf(o), 1));
    EXPECT_EQ(bz_DynCtl_ReadAddress(&o.slot, 1), &o.f[1]);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 1), 4.0f);
}

TEST_F(DynTest, ARequestOverAPendingChangeFlushesTheChangeFirstThenQueues)
{
    bzDynElementClass *cls = FloatClass(1);
    // A subscriber on bit 0x1 makes attribute 0 watched, so a set now leaves a pending change
    // (state 1) without calling the subscriber yet.
    ASSERT_NE(bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber), nullptr);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    EXPECT_TRUE(TakeDynLog().empty());
    // The request meets a pending change, so the change is flushed first. Only then is the request
    // queued, which gives state 2 and bit 0 set in the request mask.
    EXPECT_EQ(bz_DynCtl_RequestValue(&o.slot, 0, 2.0f), 0);
    // The subscriber saw the change (not a request) before the request was queued.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 2);
    EXPECT_EQ(ElementOf(o)->request, 0x1u);
    // The requested value is already in the field while the request waits to be flushed.
    EXPECT_EQ(o.f[0], 2.0f);
    // A second request over the request does not flush; the read flushes it as a request.
    EXPECT_EQ(bz_DynCtl_RequestValue(&o.slot, 0, 3.0f), 0);
    EXPECT_TRUE(TakeDynLog().empty());
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 3.0f);
    // In the log lines, the final 0 follows a flushed change and the final 1 a flushed request.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 1"}));
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 0);
    EXPECT_EQ(ElementOf(o)->request, 0u);
    // A flush clears the request bit but leaves the changed bit set; only ClearFlags resets it.
    EXPECT_EQ(ElementOf(o)->changed, 0x1u); // kept until cleared
    EXPECT_EQ(bz_DynCtl_ClearFlags(&o.slot), 0);
    EXPECT_EQ(ElementOf(o)->changed, 0u);
}

TEST_F(DynTest, ASuspendedElementIsNotFlushedButItsSetsStillCopyAndMark)
{
    bzDynElementClass *cls = FloatClass(1);
    ASSERT_NE(bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber), nullptr);
    DynObject asleep, awake;
    ASSERT_EQ(bz_DynCtl_AddElement(&asleep.slot, cls), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&awake.slot, cls), 0);
    // After suspension the element state reads 2 instead of 1.
    ASSERT_EQ(bz_DynCtl_SuspendElement(&asleep.slot), 0);
    EXPECT_EQ(bz_DynCtl_GetElementState(&asleep.slot), 2);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&asleep.slot, 0, 5.0f), 0);
    EXPECT_EQ(asleep.f[0], 5.0f);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&asleep.slot, 0), 1);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&awake.slot, 0, 6.0f), 0);
    // Flushing a suspended element is refused with 159, and its pending change stays queued.
    EXPECT_EQ(bz_DynCtl_FlushElement(&asleep.slot, 0x1, 0), 159);
    // A request over its pending change cannot flush it: it becomes the request, and returns.
    EXPECT_EQ(bz_DynCtl_RequestValue(&asleep.slot, 0, 7.0f), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&asleep.slot, 0), 2);
    EXPECT_EQ(asleep.f[0], 7.0f);
    EXPECT_TRUE(TakeDynLog().empty());
    // A class flush reaches only the awake one.
    bz_DynCtl_FlushClass(cls, 0x1);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&awake.slot, 0), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&asleep.slot, 0), 2);
    ASSERT_EQ(bz_DynCtl_ResumeElement(&asleep.slot), 0);
    // After resume, the queued request is delivered by NotifyAttributes and is logged as a
    // request.
    EXPECT_EQ(bz_DynCtl_NotifyAttributes(&asleep.slot), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 1"}));
}

TEST_F(DynTest, AClassOfThirtyTwoAttributesFlushesIndex31AndRefusesAThirtyThird)
{
    // Thirty-two one-byte attributes at consecutive bytes of block fill every bit of the 32-bit
    // attribute set, so the returned indices run 0 to 31.
    bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
    for (int32_t i = 0; i < 32; ++i)
        ASSERT_EQ(bz_DynCtl_AddIntAttribute(cls, 1, 1, DYN_OFFSET(block) + i), i);
    EXPECT_EQ(bz_DynCtl_GetMinIndex(cls), 0);
    EXPECT_EQ(bz_DynCtl_GetMaxIndex(cls), 31);
    EXPECT_EQ(cls->attributeSet, 0xFFFFFFFFu);
    // A thirty-third attribute is refused: the int wrapper gives -1 and the general form gives
    // 153.
    EXPECT_EQ(bz_DynCtl_AddIntAttribute(cls, 1, 1, 0), -1);
    EXPECT_EQ(bz_DynCtl_AddAttribute(cls, 0x1000001, nullptr, 7, 0, 0, 0, 0, 0, 0, 0), 153);
    // A subscriber watching only the top bit makes attribute 31 the one watched attribute.
    ASSERT_NE(bz_DynCtl_AddSubscriber(cls, 0x80000000u, LogSubscriber), nullptr);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 31, int8_t(9)), 0);
    EXPECT_EQ(o.block[31], 9);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 31), 1);
    // The full mask is passed, but only attribute 31 is pending, so one subscriber call is logged
    // and its state returns to 0.
    EXPECT_EQ(bz_DynCtl_FlushElement(&o.slot, 0xFFFFFFFFu, 0), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 80000000 0"}));
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 31), 0);
    // The change was already flushed, so this read adds nothing to the log.
    EXPECT_EQ(bz_DynCtl_GetInt8(&o.slot, 31), 9);
}

TEST_F(DynTest, AClassMadeAloneIsClearedItsOwnBaseAndInNoList)
{
    const bzDynClassCallbacks callbacks{nullptr, nullptr, nullptr, nullptr};
    bzDynElementClass *before = bz_DynCtl_FirstBaseClass();
    // CreateClass with no parent makes a class that is its own base. It is not added to the
    // base-class list, so the first base class is unchanged.
    bzDynElementClass *cls = bz_DynCtl_CreateClass(bz_DynCtl_DefaultKind(1), &callbacks);
    ASSERT_NE(cls, nullptr);
    EXPECT_EQ(bz_DynCtl_FirstBaseClass(), before);
    EXPECT_EQ(cls->kind, bz_DynCtl_DefaultKind(1));
    EXPECT_EQ(cls->base, cls);
    EXPECT_EQ(cls->parent, nullptr);
    // With no attributes registered, both the minimum and maximum index are -1.
    EXPECT_EQ(bz_DynCtl_GetMinIndex(cls), -1);
    EXPECT_EQ(bz_DynCtl_GetMaxIndex(cls), -1);
    EXPECT_EQ(cls->attributeSet | cls->interest, 0u);
    // It takes attributes and elements as any class does, and goes with its elements.
    ASSERT_EQ(bz_DynCtl_AddAttributeAt(cls, 0x2000004, DYN_OFFSET(i32)), 0);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 0, int32_t(-7)), 0);
    EXPECT_EQ(o.i32, -7);
    // Destroying the class also destroys its element, and the slot goes back to null.
    bz_DynCtl_DestroyClass(cls);
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_EQ(bz_DynCtl_FirstBaseClass(), before);
}

TEST_F(DynTest, EveryAttributeWrapperGivesItsDescriptorAndEachIntegerKindReadsItsWay)
{
    bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
    // Each row pairs the index that a wrapper returned with the descriptor type and size the test
    // expects for it. The initializers run in order, so the indices are 0 to 9.
    struct Case
    {
        int32_t index;
        uint32_t type, size;
    };
    const Case cases[] = {
        {bz_DynCtl_AddAttributeAt(cls, 0x4000030, DYN_OFFSET(block)), 4, 48},
        {bz_DynCtl_AddIndirectBlockAttribute(cls, 16, DYN_OFFSET(inner)), 4, 16},
        {bz_DynCtl_AddBlockAttribute(cls, 8, DYN_OFFSET(f)), 4, 8},
        {bz_DynCtl_AddFloatAttribute(cls, DYN_OFFSET(f)), 3, 4},
        {bz_DynCtl_AddIntAttribute(cls, 4, 2, DYN_OFFSET(i32)), 2, 4},
        {bz_DynCtl_AddIntAttribute(cls, 4, 1, DYN_OFFSET(i32)), 1, 4},
        {bz_DynCtl_AddIntAttribute(cls, 2, 2, DYN_OFFSET(i16)), 2, 2},
        {bz_DynCtl_AddIntAttribute(cls, 2, 1, DYN_OFFSET(i16)), 1, 2},
        {bz_DynCtl_AddIntAttribute(cls, 1, 2, DYN_OFFSET(i8)), 2, 1},
        {bz_DynCtl_AddIntAttribute(cls, 1, 1, DYN_OFFSET(i8)), 1, 1},
    };
    for (int32_t k = 0; k < 10; ++k)
    {
        ASSERT_EQ(cases[k].index, k);
        const bzDynAttribute *a = cls->attributes[k];
        EXPECT_EQ(a->type, cases[k].type) << k;
        EXPECT_EQ(a->size, cases[k].size) << k;
        // Only the indirect block, index 1, has depth 2, because it is reached through the inner
        // pointer; every other attribute is a direct field.
        EXPECT_EQ(a->depth, k == 1 ? 2 : 1) << k;
    }
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    // The fields are written directly, not through the controller, so the readers see plain two's
    // complement. For example, -2 read as uint32 is 0xFFFFFFFE, -3 as uint16 is 0xFFFD and -4 as
    // uint8 is 0xFC.
    o.i32 = -2;
    o.i16 = -3;
    o.i8 = -4;
    EXPECT_EQ(bz_DynCtl_GetInt32(&o.slot, 4), -2);
    EXPECT_EQ(bz_DynCtl_GetUInt32(&o.slot, 5), 0xFFFFFFFEu);
    EXPECT_EQ(bz_DynCtl_GetInt16(&o.slot, 6), -3);
    EXPECT_EQ(bz_DynCtl_GetUInt16(&o.slot, 7), 0xFFFDu);
    EXPECT_EQ(bz_DynCtl_GetInt8(&o.slot, 8), -4);
    EXPECT_EQ(bz_DynCtl_GetUInt8(&o.slot, 9), 0xFCu);
    DynObject none;
    // A slot with no element reads as 0.
    EXPECT_EQ(bz_DynCtl_GetUInt32(&none.slot, 5), 0u);
}

TEST_F(DynTest, ChainsOfPointersAreFollowedToTheirDepth)
{
    bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
    const int32_t a = bz_DynCtl_AddIndirectBlockAttribute(cls, 16, DYN_OFFSET(inner));
    // Depth 3 follows o.inner to near, then near.deeper to deep, then adds 8 bytes into
    // deep.values, which lands on values[2], so b reads 3.0.
    const int32_t b = bz_DynCtl_AddAttribute(cls, 0x3000004, nullptr, 3, DYN_OFFSET(inner),
                                             OffsetOf(offsetof(DynInner, deeper)),
                                             OffsetOf(offsetof(DynInner, values) + 8));
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    DynInner deep{{1, 2, 3, 4}, nullptr}, near{{5, 6, 7, 8}, &deep};
    DynObject o;
    o.inner = &near;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(bz_DynCtl_GetAttributeAddress(&o.slot, cls, a), near.values);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, b), 3.0f);
    const float four[4] = {9, 10, 11, 12};
    // The checked set writes all 16 bytes through o.inner into near.values, so values[3] becomes
    // 12.
    EXPECT_EQ(bz_DynCtl_SetAttributeChecked(&o.slot, a, four), 0);
    EXPECT_EQ(near.values[3], 12.0f);
    // A null pointer in the chain gives no address rather than a write through it.
    near.deeper = nullptr;
    EXPECT_EQ(bz_DynCtl_ReadAddress(&o.slot, b), nullptr);
    // With the chain broken, the value set is refused with 155 rather than writing.
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, b, 1.0f), 155);
}

// The callbacks of a kind and of a class, logged with the class they name and whether the slot
// still holds the element.
bzDynElementClass *gBase, *gDerived;

// Maps the two global class pointers to fixed labels, so the expected log does not depend on
// pointer values.
const char *Name(const bzDynElementClass *cls)
{
    return cls == gBase ? "base" : cls == gDerived ? "derived" : "?";
}

// Logs a kind callback with the class it was handed, and whether *slot still held the element when
// the callback ran.
void LogKind(const char *what, bzDynSlot *slot, bzDynElementClass *cls)
{
    DynLog().push_back(std::string("kind ") + what + " " + Name(cls) +
                       (*slot ? " held" : " empty"));
}

// Logs a class callback with its own label, and whether *slot still held the element when it ran.
void LogClass(const char *what, const char *who, bzDynSlot *slot)
{
    DynLog().push_back(std::string(who) + " " + what + (*slot ? " held" : " empty"));
}

TEST_F(DynTest, CallbacksRunInTheirOrderAndTheRemovedOnesSeeTheSlotAlreadyNull)
{
    // The four lambdas are logged as added, removed, suspend and resume, in the order they are
    // given to the aggregate.
    const bzDynKindCallbacks kindCallbacks = {
        [](bzDynSlot *s, bzDynElementClass *c) { LogKind("added", s, c); },
        [](bzDynSlot *s, bzDynElementClass *c) { LogKind("removed", s, c); },
        [](bzDynSlot *s, bzDynElementClass *c) { LogKind("suspend", s, c); },
        [](bzDynSlot *s, bzDynElementClass *c) { LogKind("resume", s, c); }};
    const bzDynClassCallbacks baseCallbacks = {[](bzDynSlot *s) { LogClass("added", "base", s); },
                                               [](bzDynSlot *s) { LogClass("removed", "base", s); },
                                               [](bzDynSlot *s) { LogClass("suspend", "base", s); },
                                               [](bzDynSlot *s) { LogClass("resume", "base", s); }};
    const bzDynClassCallbacks derivedCallbacks = {
        [](bzDynSlot *s) { LogClass("added", "derived", s); },
        [](bzDynSlot *s) { LogClass("removed", "derived", s); },
        [](bzDynSlot *s) { LogClass("suspend", "derived", s); },
        [](bzDynSlot *s) { LogClass("resume", "derived", s); }};
    bzDynElementKind *kind = bz_DynCtl_CreateElementKind(&kindCallbacks);
    ASSERT_NE(kind, nullptr);
    gBase = bz_DynCtl_CreateBaseClass(kind, &baseCallbacks);
    // The derived class gets its own callbacks but takes its kind from gBase, as the next check
    // shows.
    gDerived = bz_DynCtl_CreateDerivedClass(gBase, &derivedCallbacks);
    ASSERT_NE(gDerived, nullptr);
    EXPECT_EQ(gDerived->kind, kind);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, gDerived), 0);
    ASSERT_EQ(bz_DynCtl_SuspendElement(&o.slot), 0);
    ASSERT_EQ(bz_DynCtl_ResumeElement(&o.slot), 0);
    ASSERT_EQ(bz_DynCtl_DestroyElement(&o.slot), 0);
    const std::vector<std::string> expected = {
        // Added: for each class up the chain, the kind's callback (with the element's class),
        // then the class's own.
        "kind added derived held", "derived added held", "kind added derived held",
        "base added held",
        // Suspend: the class's, then the kind's (with that class).
        "derived suspend held", "kind suspend derived held", "base suspend held",
        "kind suspend base held",
        // Resume: the kind's, then the class's.
        "kind resume derived held", "derived resume held", "kind resume base held",
        "base resume held",
        // Removed: the class's, then the kind's, the slot already null.
        "derived removed empty", "kind removed derived empty", "base removed empty",
        "kind removed base empty"};
    EXPECT_EQ(TakeDynLog(), expected);
}

TEST_F(DynTest, ADerivedClassSharesItsBasesTableAndKeepsItsOwnIndicesAndSet)
{
    // The base has two float attributes, so its set is 0x3. The derived class starts with the same
    // indices and set.
    bzDynElementClass *base = FloatClass(2);
    bzDynElementClass *derived = bz_DynCtl_CreateDerivedClass(base);
    ASSERT_NE(derived, nullptr);
    EXPECT_EQ(derived->base, base);
    EXPECT_EQ(derived->parent, base);
    EXPECT_EQ(base->firstChild, derived);
    EXPECT_EQ(bz_DynCtl_GetMinIndex(derived), 0);
    EXPECT_EQ(bz_DynCtl_GetMaxIndex(derived), 1);
    EXPECT_EQ(derived->attributeSet, 0x3u);
    // Registered on the derived class: the base's next free entry, in the derived set only.
    EXPECT_EQ(bz_DynCtl_AddFloatAttribute(derived, DYN_OFFSET(f) + 8), 2);
    EXPECT_EQ(derived->attributeSet, 0x7u);
    EXPECT_EQ(base->attributeSet, 0x3u);
    EXPECT_EQ(bz_DynCtl_GetMaxIndex(derived), 2);
    EXPECT_EQ(bz_DynCtl_GetMaxIndex(base), 1);
    EXPECT_NE(base->attributes[2], nullptr);
    // Registered on the base later: in both sets.
    EXPECT_EQ(bz_DynCtl_AddFloatAttribute(base, DYN_OFFSET(f) + 12), 3);
    EXPECT_EQ(base->attributeSet, 0xBu);
    EXPECT_EQ(derived->attributeSet, 0xFu);
    // A subscriber of the base watches the derived class's elements too: its interest reaches
    // the classes below, those made before and after.
    bz_DynCtl_AddSubscriber(base, 0x1, LogSubscriber);
    EXPECT_EQ(derived->interest, 0x1u);
    EXPECT_EQ(bz_DynCtl_CreateDerivedClass(derived)->interest, 0x1u);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, derived), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f), 0);
    // Reading a pending attribute flushes it, so the base's subscriber logs the derived element's
    // change.
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 0), 1.0f);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_GetBaseClass(&o.slot), base);
    EXPECT_EQ(bz_DynCtl_GetParentClass(&o.slot), base);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 8.0f), 0);
    EXPECT_EQ(o.f[2], 8.0f);
    // Destroying the derived class takes its element and the attribute it added.
    bz_DynCtl_DestroyClass(derived);
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_EQ(base->attributes[2], nullptr);
    EXPECT_NE(base->attributes[3], nullptr);
    EXPECT_EQ(base->firstChild, nullptr);
}

TEST_F(DynTest, PoolsGrowByTheirGrowCounts)
{
    struct Shape
    {
        int32_t pool;
        uint32_t perBlock, grow;
    };
    // Per pool, the entries per block and the grow count the test expects.
    const Shape shapes[] = {{0, 32, 20}, {1, 16, 12}, {2, 16, 1}, {3, 16, 2},
                            {4, 16, 1},  {5, 16, 1},  {6, 32, 8}};
    for (const Shape &s : shapes)
    {
        bzDynPool *p = Pool(s.pool);
        EXPECT_EQ(p->perBlock, s.perBlock) << s.pool;
        EXPECT_EQ(p->growCount, s.grow) << s.pool;
    }
    // The nine flush points are in their pool already.
    EXPECT_EQ(Pool(4)->used, 9u);
    bzDynElementClass *cls = FloatClass(1);
    std::vector<DynObject> objects(33);
    for (DynObject &o : objects)
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    // The 33 elements overflow the 32 entries already there, and one growth adds the grow count of
    // 20, so capacity is 32 + 20 = 52.
    EXPECT_EQ(Pool(0)->capacity, 52u);
    EXPECT_EQ(Pool(0)->used, 33u);
    for (DynObject &o : objects)
        bz_DynCtl_DestroyElement(&o.slot);
    // Every element has been destroyed, so the pool's used count returns to 0.
    EXPECT_EQ(Pool(0)->used, 0u);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->growCount, 4u);
    EXPECT_EQ(bz_Dyn_LinkPool(1)->growCount, 3u);
    EXPECT_EQ(bz_Dyn_LinkPool(2)->growCount, 2u);
}

TEST_F(DynTest, TheBeforeChangeCallbackSeesTheOldValueAndMakesTheAttributeOfInterest)
{
    bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
    // Registering a before-change callback sets the attribute's bit in the class interest (0x1
    // here), even with no subscriber.
    const int32_t index = bz_DynCtl_AddIntAttribute(
        cls, 4, 2, DYN_OFFSET(i32),
        [](bzDynElementClass *, int32_t i, bzDynSlot *, uint32_t size, void *address, int32_t z)
        {
            int32_t old;
            std::memcpy(&old, address, sizeof old);
            // The callback reads the field before the write lands. Setting 42 over 41 logs index
            // 0, size 4, old value 41 and a last argument of 0.
            DynLog().push_back("before " + std::to_string(i) + " " + std::to_string(size) + " " +
                               std::to_string(old) + " " + std::to_string(z));
        });
    ASSERT_EQ(index, 0);
    EXPECT_EQ(cls->interest, 0x1u);
    DynObject o;
    o.i32 = 41;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 0, int32_t(42)), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"before 0 4 41 0"}));
    EXPECT_EQ(o.i32, 42);
    EXPECT_EQ(bz_DynCtl_GetInt32(&o.slot, 0), 42);
}

TEST_F(DynTest, RawAccessAndStatesWithoutAnElementGiveTheirCodes)
{
    bzDynElementClass *cls = FloatClass(1);
    DynObject o;
    float v = 1.0f;
    // With no element, each entry point gives its own code: 155 for poke and checked set, 154 for
    // peek, 150 for the raw, set, mark and flush calls. State reads -1, and the address and class
    // queries give null.
    EXPECT_EQ(bz_DynCtl_PokeAttribute(&o.slot, 0, &v), 155);
    EXPECT_EQ(bz_DynCtl_PeekAttribute(&o.slot, 0, &v), 154);
    EXPECT_EQ(bz_DynCtl_WriteRaw(&o.slot, 0, &v), 150);
    EXPECT_EQ(bz_DynCtl_ReadRaw(&o.slot, 0, &v), 150);
    EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, 0, &v, 0, 0, nullptr), 150);
    EXPECT_EQ(bz_DynCtl_SetAttributeChecked(&o.slot, 0, &v), 155);
    EXPECT_EQ(bz_DynCtl_MarkPending(&o.slot, 0, 0, nullptr), 150);
    EXPECT_EQ(bz_DynCtl_FlushElement(&o.slot, 1, 0), 150);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), -1);
    EXPECT_EQ(bz_DynCtl_ReadAttributeAddress(&o.slot, 0, nullptr), nullptr);
    EXPECT_EQ(bz_DynCtl_PeekAttributeAddress(&o.slot, 0, nullptr), nullptr);
    EXPECT_EQ(bz_DynCtl_ReadAddress(&o.slot, 0), nullptr);
    EXPECT_EQ(bz_DynCtl_GetLinkList(&o.slot), nullptr);
    EXPECT_EQ(bz_DynCtl_GetClass(&o.slot), nullptr);
    EXPECT_EQ(bz_DynCtl_SuspendElement(&o.slot), 150);
    EXPECT_EQ(bz_DynCtl_ResumeElement(&o.slot), 150);
    EXPECT_EQ(bz_DynCtl_ChangeClass(&o.slot, cls), 150);
    // A null class or a null slot is refused with the same 150.
    EXPECT_EQ(bz_DynCtl_AddElement(&o.slot, nullptr), 150);
    EXPECT_EQ(bz_DynCtl_AddElement(nullptr, cls), 150);
    // With an element: raw access touches the field and nothing else; a bad index is refused.
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    v = 3.0f;
    // Poke and peek go straight to the field; no pending record or log line follows.
    EXPECT_EQ(bz_DynCtl_PokeAttribute(&o.slot, 0, &v), 0);
    EXPECT_EQ(o.f[0], 3.0f);
    float out = 0.0f;
    EXPECT_EQ(bz_DynCtl_PeekAttribute(&o.slot, 0, &out), 0);
    EXPECT_EQ(out, 3.0f);
    // The bad indices are negative, past the class's only attribute (index 0), at and past the
    // 32-bit mask width, and far out of range. Each write is refused and each read gives null or
    // zero.
    for (int32_t bad : {-1, 1, 31, 32, 1000})
    {
        EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, bad, &v, 0, 0, nullptr), BZ_DYN_BAD_ATTRIBUTE)
            << bad;
        EXPECT_EQ(bz_DynCtl_MarkPending(&o.slot, bad, 0, nullptr), BZ_DYN_BAD_ATTRIBUTE) << bad;
        EXPECT_EQ(bz_DynCtl_PokeAttribute(&o.slot, bad, &v), BZ_DYN_BAD_ATTRIBUTE) << bad;
        EXPECT_EQ(bz_DynCtl_ReadAddress(&o.slot, bad), nullptr) << bad;
        EXPECT_EQ(bz_DynCtl_GetAttribute(&o.slot, bad, &out), BZ_DYN_BAD_ATTRIBUTE) << bad;
        EXPECT_EQ(bz_DynCtl_PokeValue(&o.slot, bad, 1.0f), BZ_DYN_BAD_ATTRIBUTE) << bad;
        EXPECT_EQ(bz_DynCtl_PeekValue<float>(&o.slot, bad), 0.0f) << bad;
    }
    // By value: a float, and a pair of 16-bit words through the same four bytes; a value
    // wider than the attribute writes only the attribute's bytes.
    EXPECT_EQ(bz_DynCtl_PokeValue(&o.slot, 0, 7.5f), 0);
    EXPECT_EQ(o.f[0], 7.5f);
    EXPECT_EQ(bz_DynCtl_PeekValue<float>(&o.slot, 0), 7.5f);
    struct Pair16
    {
        int16_t a, b;
    };
    // Pair16 is four bytes, the same as the float attribute, so both halves are written and read
    // back unchanged.
    EXPECT_EQ(bz_DynCtl_PokeValue(&o.slot, 0, Pair16{-2, 300}), 0);
    const Pair16 pair = bz_DynCtl_PeekValue<Pair16>(&o.slot, 0);
    EXPECT_EQ(pair.a, -2);
    EXPECT_EQ(pair.b, 300);
    const float after = o.f[1];
    // A double is 8 bytes, but only the attribute's 4 are written, so the next field f[1] is
    // untouched.
    EXPECT_EQ(bz_DynCtl_PokeValue(&o.slot, 0, 9.0), 0);
    EXPECT_EQ(o.f[1], after);
    DynObject none;
    // With no element, poke gives 155 and peek gives zero.
    EXPECT_EQ(bz_DynCtl_PokeValue(&none.slot, 0, 1.0f), 155);
    EXPECT_EQ(bz_DynCtl_PeekValue<int32_t>(&none.slot, 0), 0);
}

TEST_F(DynTest, SubscribersJoinTheInterestMaskAndAnUnregisteredOneGives157)
{
    bzDynElementClass *cls = FloatClass(3);
    bzDynSubscriber *a = bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber);
    bzDynSubscriber *b = bz_DynCtl_AddSubscriber(cls, 0x4, LogSubscriber);
    // Interest is the OR of the subscribers' masks: 0x1 | 0x4 gives 0x5. The list keeps insertion
    // order, with a at the head.
    EXPECT_EQ(cls->interest, 0x5u);
    EXPECT_EQ(cls->subscribers, a);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(a), 0);
    EXPECT_EQ(cls->subscribers, b);
    // Removing a null subscriber gives 157. So does a subscriber that names the class but was
    // never added to its list.
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(nullptr), 157);
    bzDynSubscriber stranger{};
    stranger.cls = cls;
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(&stranger), 157);
    // Adding a subscriber to a null class gives null.
    EXPECT_EQ(bz_DynCtl_AddSubscriber(nullptr, 1, LogSubscriber), nullptr);
}

TEST_F(DynTest, ChangingClassFlushesEverythingAndMovesTheElement)
{
    bzDynElementClass *from = FloatClass(1);
    bzDynElementClass *to = FloatClass(1);
    bz_DynCtl_AddSubscriber(from, 0x1, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, from), 0);
    bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f);
    // Changing class flushes the pending change to the old class's subscriber before the element
    // moves onto the new class's element list.
    EXPECT_EQ(bz_DynCtl_ChangeClass(&o.slot, to), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 1 0"}));
    EXPECT_EQ(bz_DynCtl_GetClass(&o.slot), to);
    EXPECT_EQ(from->elements, nullptr);
    EXPECT_EQ(to->elements, ElementOf(o));
    // Destroying the old class leaves it alone.
    bz_DynCtl_DestroyClass(from);
    EXPECT_NE(o.slot, nullptr);
}

// --- bad input -----------------------------------------------------------------------------

TEST_F(DynTest, AnElementPoolThatCannotGrowGives152AndNothingHalfMade)
{
    bzDynElementClass *cls = FloatClass(1);
    // Thirty-two elements fill pool 0's first block, so the next add must grow the pool.
    std::vector<DynObject> objects(32);
    for (DynObject &o : objects)
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    DynObject extra;
    {
        // Allocations fail while this guard is in scope; Calls confirms that an allocation was
        // attempted.
        RawAllocFailure failing;
        EXPECT_EQ(bz_DynCtl_AddElement(&extra.slot, cls), 152);
        EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
        EXPECT_EQ(bzgMemStatus, BZ_MEM_POOL_GROW);
        EXPECT_GT(RawAllocFailure::Calls(), 0);
    }
    // The failed add leaves the slot null and the used count at 32. Once the guard is gone, the
    // same add succeeds.
    EXPECT_EQ(extra.slot, nullptr);
    EXPECT_EQ(Pool(0)->used, 32u);
    EXPECT_EQ(bz_DynCtl_AddElement(&extra.slot, cls), 0);
}

TEST_F(DynTest, APendingPoolThatCannotGrowFailsTheSetWithNothingHalfMade)
{
    // A subscriber on every bit makes all 17 attributes watched. The 16 sets fill pool 1's block
    // of 16 pending records, so the set of index 16 needs a new block.
    bzDynElementClass *cls = FloatClass(17);
    bz_DynCtl_AddSubscriber(cls, 0xFFFFFFFFu, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    for (int32_t i = 0; i < 16; ++i)
        ASSERT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, i, 1.0f), 0);
    RawAllocFailure failing;
    // The source is a different field, so a copy and a pending record are required. The allocation
    // failure returns 152 and leaves the state at 0 and bit 16 of the changed mask clear.
    EXPECT_EQ(bz_DynCtl_SetAttribute(&o.slot, 16, &o.f[0], 0, 0, nullptr), 152);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 16), 0);
    EXPECT_EQ(ElementOf(o)->changed & (1u << 16), 0u);
    // Under the same failure, the value form of the set gives 155.
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 16, 1.0f), 155);
}

TEST_F(DynTest, ASubscriberThatDestroysTheElementEndsTheFlushSafely)
{
    bzDynElementClass *cls = FloatClass(2);
    // The first subscriber destroys the element it is told about, so the logging subscriber after
    // it is never reached.
    bz_DynCtl_AddSubscriber(cls, 0x3,
                            [](bzDynSlot *slot, bzDynSubscriber *, uint32_t, uint32_t,
                               bzDynDependency *) { bz_DynCtl_DestroyElement(slot); });
    bz_DynCtl_AddSubscriber(cls, 0x3, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f);
    bz_DynCtl_SetAttributeValue(&o.slot, 1, 1.0f);
    // The flush reports 150 once the element is gone, and both the element and pending pools are
    // left empty.
    EXPECT_EQ(bz_DynCtl_FlushElement(&o.slot, 0x3, 0), 150);
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_TRUE(TakeDynLog().empty());
    EXPECT_EQ(Pool(0)->used, 0u);
    EXPECT_EQ(Pool(1)->used, 0u);
    // A read that flushes does the same.
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f);
    // Reading a pending attribute flushes it, the subscriber destroys the element, and the read
    // gives null.
    EXPECT_EQ(bz_DynCtl_ReadAddress(&o.slot, 0), nullptr);
    EXPECT_EQ(o.slot, nullptr);
}

TEST_F(DynTest, CallbacksThatSetOrAddDuringAddAndSuspendAreSafe)
{
    const bzDynClassCallbacks callbacks = {
        [](bzDynSlot *slot) { bz_DynCtl_SetAttributeValue(slot, 0, 4.0f); }, nullptr,
        [](bzDynSlot *slot) { bz_DynCtl_DestroyElement(slot); }, nullptr};
    bzDynElementClass *cls = FloatClass(1, &callbacks);
    bz_DynCtl_AddSubscriber(cls, 1, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    EXPECT_EQ(o.f[0], 4.0f);
    // The subscriber exists before the add, so the set made in the added callback leaves a pending
    // change.
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 0), 1);
    // The suspend call still returns 0 although its callback destroyed the element, and no element
    // or pending record is left.
    EXPECT_EQ(bz_DynCtl_SuspendElement(&o.slot), 0);
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_EQ(Pool(0)->used, 0u);
    EXPECT_EQ(Pool(1)->used, 0u);
}

// Subscribers that set, possess and unsubscribe while they are told of a flush.
bzDynSubscriber *gVictim;

TEST_F(DynTest, SubscribersThatRequestPossessOrRemoveOthersDuringAFlushAreSafe)
{
    bzDynElementClass *cls = FloatClass(2);
    bz_DynCtl_AddSubscriber(
        cls, 0x1,
        [](bzDynSlot *slot, bzDynSubscriber *, uint32_t, uint32_t requested, bzDynDependency *)
        {
            DynLog().push_back("requester " + std::to_string(requested));
            // A request over the change being flushed: it cannot flush it
            // again from in here.
            EXPECT_EQ(bz_DynCtl_RequestValue(slot, 0, 9.0f), 0);
            bzDynPossession *p = bz_DynCtl_Possess(slot, 0x2, 0x2);
            EXPECT_NE(p, nullptr);
            EXPECT_EQ(bz_DynCtl_Release(slot, p, 0), 0);
            // gVictim is the next subscriber in the walk. It is removed mid-walk, so its log line
            // never appears.
            EXPECT_EQ(bz_DynCtl_RemoveSubscriber(gVictim), 0);
        });
    gVictim = bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber);
    bz_DynCtl_AddSubscriber(cls, 0x2, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f);
    // Only bit 0x1 is flushed, so the subscriber watching 0x2 is not called either.
    EXPECT_EQ(bz_DynCtl_FlushElement(&o.slot, 0x1, 0), 0);
    // The removed subscriber, next in the walk, was not called and is freed after it.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"requester 0"}));
    EXPECT_EQ(o.f[0], 9.0f);
    // After the flush returns, the element's flushing mask is back to 0.
    EXPECT_EQ(ElementOf(o)->flushing, 0u);
}

TEST_F(DynTest, NullClassesAndPointsAreRefused)
{
    // Each call is given a null class, point, dependency or event. Void calls must return without
    // effect, and the others give -1, 0, null or BZ_DYN_BAD_ATTRIBUTE.
    EXPECT_EQ(bz_DynCtl_CreateDerivedClass(nullptr), nullptr);
    EXPECT_EQ(bz_DynCtl_AddFloatAttribute(nullptr, 0), -1);
    // Size 3 is not one of the integer widths 1, 2 or 4 used above, so the attribute is refused.
    EXPECT_EQ(bz_DynCtl_AddIntAttribute(FloatClass(0), 3, 1, 0), -1);
    bz_DynCtl_DestroyClass(nullptr);
    bz_DynCtl_DestroyElementKind(nullptr);
    bz_DynCtl_ClearClassFlags(nullptr);
    EXPECT_EQ(bz_DynCtl_FlushClass(nullptr, 1), 0);
    EXPECT_EQ(bz_DynCtl_RunFlushPoint(nullptr), 0);
    bz_DynCtl_DestroyFlushPoint(nullptr);
    bz_DynCtl_RemoveFlushEvent(nullptr);
    EXPECT_EQ(bz_DynCtl_GetMinIndex(nullptr), -1);
    EXPECT_EQ(bz_DynCtl_GetClassInfo(nullptr, nullptr, nullptr, 0), BZ_DYN_BAD_ATTRIBUTE);
    bzDynClassInfo info{};
    bzDynElementClass *cls = FloatClass(1);
    bz_DynCtl_AddSubscriber(cls, 1, LogSubscriber);
    bzDynSubscriber *copied[4] = {};
    // The info call fills the class's base, which for a base class is the class itself.
    EXPECT_EQ(bz_DynCtl_GetClassInfo(cls, &info, copied, 4), 0);
    EXPECT_EQ(info.base, cls);
    EXPECT_EQ(info.subscriberCount, 0); // bounded by the class's count field, which stays 0
    EXPECT_EQ(bz_DynCtl_PropagateClassAttribute(nullptr, 0), BZ_DYN_BAD_ATTRIBUTE);
    bz_DynCtl_DestroyDependency(nullptr);
    bz_DynCtl_EnableDependency(nullptr);
}

TEST_F(DynTest, ShutdownTakesDownWhatItsUsersLeftBehind)
{
    // Shutdown is left a base class, a derived class, a kind, a subscriber and a live element.
    bzDynElementClass *cls = FloatClass(2);
    bz_DynCtl_CreateDerivedClass(cls);
    bz_DynCtl_CreateElementKind(nullptr);
    bz_DynCtl_AddSubscriber(cls, 1, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    bz_DynCtl_Shutdown();
    // Shutdown destroys the leftover element and nulls its slot, and the controller reports it is
    // down.
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_EQ(bz_DynCtl_IsUp(), 0);
    // Up again from nothing.
    ASSERT_EQ(bz_DynCtl_Init(), 0);
    EXPECT_NE(bz_DynCtl_DefaultClass(0), nullptr);
}

// Gives the number of live memory blocks, so a test can compare totals before and after.
uint32_t Blocks()
{
    bzMemStats stats;
    bz_Mem_GetStats(&stats);
    return stats.blockCount;
}

bzDynSubscriber *gRemovedThenClassGone;

TEST_F(DynTest, AttributeDescriptorsAndSubscribersAreChildBlocksOfTheirClass)
{
    const uint32_t before = Blocks();
    // The class, its attribute descriptor and its subscriber each take one block, three in all.
    bzDynElementClass *alone = bz_DynCtl_CreateClass(bz_DynCtl_DefaultKind(0), nullptr);
    ASSERT_EQ(bz_DynCtl_AddFloatAttribute(alone, DYN_OFFSET(f)), 0);
    ASSERT_NE(bz_DynCtl_AddSubscriber(alone, 0x1, LogSubscriber), nullptr);
    EXPECT_EQ(Blocks(), before + 3);
    // The class's block freed on its own takes its descriptor and its subscriber with it.
    bz_MemFree(alone);
    EXPECT_EQ(Blocks(), before);

    // A subscriber removed during a flush waits to be freed after it; when its class goes in
    // the same flush it is freed with the class, once.
    bzDynElementClass *cls = FloatClass(1);
    // This subscriber removes the next one, then destroys its own class in the middle of the
    // flush.
    bz_DynCtl_AddSubscriber(
        cls, 0x1,
        [](bzDynSlot *slot, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *)
        {
            EXPECT_EQ(bz_DynCtl_RemoveSubscriber(gRemovedThenClassGone), 0);
            bz_DynCtl_DestroyClass(bz_DynCtl_GetClass(slot));
        });
    gRemovedThenClassGone = bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber);
    DynObject o;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f);
    // The flush gives 150 because the element went with its class. The block count back at its
    // starting value shows that everything made here was freed, the removed subscriber included.
    EXPECT_EQ(bz_DynCtl_FlushElement(&o.slot, 0x1, 0), 150);
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_TRUE(TakeDynLog().empty());
    EXPECT_EQ(Blocks(), before);
}

// --- walks whose callbacks destroy what they walk ------------------------------------------

// A base class with elements x, y, z (in list order) and two child classes, a's class heading
// the child list before b's. Once armed, every element the walk reaches is logged by name; x
// takes y down (the element the walk goes to next) and a takes its own class down (the class
// the walk stands in).
struct Walked
{
    // The five objects share one base class: x, y and z are its own elements, and a and b belong
    // to the two derived classes.
    DynObject x, y, z, a, b;
    bzDynElementClass *base = nullptr, *classOfA = nullptr, *classOfB = nullptr;
    // Setup also fires the callbacks through the sets below, so nothing is logged or destroyed
    // until this is true.
    bool armed = false;
};
Walked *gWalked;

// Logs the name of the object whose slot is reached. Reaching x destroys y, and reaching a
// destroys a's whole class.
void Reached(bzDynSlot *slot)
{
    Walked &w = *gWalked;
    if (!w.armed)
        return;
    const std::pair<DynObject *, const char *> names[] = {
        {&w.x, "x"}, {&w.y, "y"}, {&w.z, "z"}, {&w.a, "a"}, {&w.b, "b"}};
    for (const auto &[object, name] : names)
    {
        if (slot == &object->slot)
            DynLog().push_back(name);
    }
    if (slot == &w.x.slot)
        bz_DynCtl_DestroyElement(&w.y.slot);
    if (slot == &w.a.slot)
        bz_DynCtl_DestroyClass(w.classOfA);
}

TEST_F(DynTest, ClassWalksGoOnPastTheElementsAndClassesTheirCallbacksDestroy)
{
    // A class flush reaches the elements through a subscriber, a class propagation through the
    // before-change callback of the attribute it marks pending.
    for (const bool propagate : {false, true})
    {
        Walked w;
        gWalked = &w;
        // Attribute 0 has a before-change callback, which the propagation path reaches. Attribute
        // 1 is plain and is the one set pending below.
        w.base = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0));
        ASSERT_EQ(bz_DynCtl_AddFloatAttribute(w.base, DYN_OFFSET(f),
                                              [](bzDynElementClass *, int32_t, bzDynSlot *slot,
                                                 uint32_t, void *, int32_t) { Reached(slot); }),
                  0);
        ASSERT_EQ(bz_DynCtl_AddFloatAttribute(w.base, DYN_OFFSET(f) + 4), 1);
        bz_DynCtl_AddSubscriber(w.base, 0x1,
                                [](bzDynSlot *slot, bzDynSubscriber *, uint32_t, uint32_t,
                                   bzDynDependency *) { Reached(slot); });
        // classOfB is created first, yet the struct comment has a's class heading the child list,
        // so a new child goes to the front.
        w.classOfB = bz_DynCtl_CreateDerivedClass(w.base);
        w.classOfA = bz_DynCtl_CreateDerivedClass(w.base);
        // Attribute 0 follows attribute 1 on each class (a change propagates over the influence
        // list of the element's own class).
        for (bzDynElementClass *c : {w.base, w.classOfA, w.classOfB})
            ASSERT_NE(bz_DynCtl_AddDependency(
                          c, nullptr, 0x1, c, nullptr, 0x2,
                          [](bzDynSlot *, int32_t, bzDynSlot *, uint32_t, bzDynDependency *) {}),
                      nullptr);
        // The elements are added z, y, x, and the list order is x, y, z, so a new element also
        // goes to the front.
        for (DynObject *o : {&w.z, &w.y, &w.x})
            ASSERT_EQ(bz_DynCtl_AddElement(&o->slot, w.base), 0);
        ASSERT_EQ(bz_DynCtl_AddElement(&w.a.slot, w.classOfA), 0);
        ASSERT_EQ(bz_DynCtl_AddElement(&w.b.slot, w.classOfB), 0);
        // The sets happen before arming, so Reached only returns early during them.
        for (DynObject *o : {&w.x, &w.y, &w.z, &w.a, &w.b})
            ASSERT_EQ(bz_DynCtl_SetAttributeValue(&o->slot, 1, 1.0f), 0);
        w.armed = true;
        if (propagate)
            EXPECT_EQ(bz_DynCtl_PropagateClassAttribute(w.base, 1), 0);
        else
            EXPECT_EQ(bz_DynCtl_FlushClass(w.base, 0x3), 0);
        w.armed = false;
        // y is missing because x destroyed it before the walk reached it. After a destroys its
        // class, the walk goes on into b's class, which now heads the child list.
        EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"x", "z", "a", "b"})) << propagate;
        EXPECT_EQ(w.y.slot, nullptr);
        EXPECT_EQ(w.a.slot, nullptr);
        EXPECT_EQ(w.base->firstChild, w.classOfB);
        // Destroying the base class frees what is left for the next pass of the loop.
        bz_DynCtl_DestroyClass(w.base);
    }
}

TEST_F(DynTest, InitThatRunsOutOfMemoryStopsWithNothingLeft)
{
    // The controller is taken down first so that Init starts from nothing while allocations fail.
    bz_DynCtl_Shutdown();
    {
        RawAllocFailure failing;
        // The failed Init gives 152 and leaves the controller down. Once the guard is gone, a
        // plain Init succeeds.
        EXPECT_EQ(bz_DynCtl_Init(), 152);
        EXPECT_EQ(bz_DynCtl_IsUp(), 0);
    }
    EXPECT_EQ(bz_DynCtl_Init(), 0);
}
} // namespace
