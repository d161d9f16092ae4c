// Behaviour bindings: the tables of trigger classes, action classes and binding types, what
// the action families write, the render points' order, image animation and callbacks.
#include "DynTestSupport.h"
#include "MechTestSupport.h"

#include "device/ImageRecord.h"
#include "device/MaterialRecord.h"
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/DynServices.h"
#include "models/ImgMap.h"
#include "models/Material.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
float gNow;
float TestNow()
{
    return gNow;
}

// A constant range (kind 9 gives its start value) and a ramp.
const bzTimeRangeDesc *Constant(float value)
{
    return bz_TimeRange_Make(9, 1.0f, 0.0f, value, value, 0.0f, 0.0f, nullptr);
}

std::vector<std::string> gCalls;

int32_t LogCall(bzDynSlot *, bzDynLinkHandlers *trigger)
{
    for (int32_t cls = 0; cls < BZ_BEHAVIOUR_TRIGGER_COUNT; ++cls)
        if (bz_Behaviour_Trigger(cls) == trigger)
            gCalls.push_back(std::to_string(cls));
    return 0;
}

int32_t DoneAtOnce(bzDynSlot *, bzDynLinkHandlers *)
{
    gCalls.push_back("done");
    return 1;
}
} // namespace

// The tables with the mechanics up (its frame events are trigger classes).
class BehaviourTables : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        ASSERT_EQ(bz_Behaviour_Init(), 0);
        bz_Behaviour_SetTimeSource(TestNow);
        gNow = 0.0f;
        gCalls.clear();
    }
    void TearDown() override
    {
        bz_Behaviour_SetTimeSource(nullptr);
        MechTest::TearDown();
    }
    bzDynSlot *Slot(bzLump *l) { return reinterpret_cast<bzDynSlot *>(&l->dynamicsElement); }
    // A binding of the callback class on the trigger class.
    bzDynLink *CallbackOn(bzLump *l, int32_t trigger, const bzBehaviourCallback *fn)
    {
        return bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(trigger), bz_Behaviour_Action(8, 0), 0,
                              nullptr, fn);
    }
};

TEST_F(BehaviourTables, TwentyTwoTriggersFiftyFourActionsNinetyEightTypes)
{
    // Trigger classes: the mechanics frame's events where the frame runs them.
    const std::pair<int32_t, int32_t> mech[] = {
        {0, BZ_MECH_EVENT_STEP_START},       {1, BZ_MECH_EVENT_BEFORE_PHYSICS},
        {2, BZ_MECH_EVENT_AFTER_PHYSICS},    {3, BZ_MECH_EVENT_NO_STEP},
        {7, BZ_MECH_EVENT_FRAME_START},      {8, BZ_MECH_EVENT_FRAME_END},
        {9, BZ_MECH_EVENT_STEP_START_2},     {10, BZ_MECH_EVENT_BEFORE_PHYSICS_2},
        {11, BZ_MECH_EVENT_AFTER_PHYSICS_2}, {15, BZ_MECH_EVENT_FRAME_START_2},
        {16, BZ_MECH_EVENT_FRAME_END_2},     {17, BZ_MECH_EVENT_CONTACT}};
    for (auto [cls, event] : mech)
        EXPECT_EQ(bz_Behaviour_Trigger(cls), bz_Mech_FrameEvent(event)) << cls;
    std::vector<bzDynLinkHandlers *> seen;
    for (int32_t cls = 0; cls < 22; ++cls)
    {
        bzDynLinkHandlers *t = bz_Behaviour_Trigger(cls);
        ASSERT_NE(t, nullptr) << cls;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), t), 0) << cls;
        seen.push_back(t);
        // W1 every-time (4 bytes), P1 periodic (three words), C1 and V1 two words.
        const bool periodic = cls >= 9 && cls <= 16;
        const uint32_t size = periodic ? 12u : cls == 17 || cls >= 20 ? 8u : 4u;
        EXPECT_EQ(t->dataSize, size) << cls;
    }
    EXPECT_EQ(bz_Behaviour_Trigger(22), nullptr);
    EXPECT_EQ(bz_Behaviour_Trigger(-1), nullptr);
    EXPECT_EQ(bzgPhysWakeEvent, bz_Behaviour_Trigger(18));
    EXPECT_EQ(bzgPhysSleepEvent, bz_Behaviour_Trigger(19));

    // Action classes: 8, 2, 4, 5, 11, 11, 9, 4 for families 1 to 8.
    const int32_t counts[8] = {8, 2, 4, 5, 11, 11, 9, 4};
    int32_t at = 0;
    for (int32_t family = 1; family <= 8; ++family)
    {
        for (int32_t cls = 0; cls < counts[family - 1]; ++cls, ++at)
        {
            ASSERT_NE(bz_Behaviour_Action(family, cls), nullptr) << family << " " << cls;
            EXPECT_EQ(bz_Behaviour_Action(family, cls), bz_Behaviour_ActionAt(at));
        }
        EXPECT_EQ(bz_Behaviour_Action(family, counts[family - 1]), nullptr) << family;
    }
    EXPECT_EQ(at, 54);
    EXPECT_EQ(bz_Behaviour_ActionAt(54), nullptr);
    // Family 8's classes 1 to 3 keep no data; the callback keeps its function.
    EXPECT_EQ(bz_Behaviour_Action(8, 1)->dataSize, 0u);
    EXPECT_EQ(bz_Behaviour_Action(8, 3)->dataSize, 0u);

    // Types: body matrix, matrix, material, 2-D transform, 3-D vector, 2-D vector, scalar; per
    // class remove-when-done 0 then 1 on trigger 4, the follow classes on 5, material classes 4
    // and 5 only 0.
    const int32_t order[7] = {6, 5, 7, 4, 3, 2, 1};
    int32_t n = 0;
    for (int32_t family : order)
        for (int32_t cls = 0; cls < counts[family - 1]; ++cls)
        {
            const bool follow = (family == 5 || family == 6) && cls == 10;
            const uint32_t kinds = family == 7 && (cls == 4 || cls == 5) ? 1 : 2;
            for (uint32_t done = 0; done < kinds; ++done, ++n)
            {
                bzDynLinkTemplate *t = bz_Behaviour_TypeAt(n);
                ASSERT_NE(t, nullptr) << n;
                EXPECT_EQ(t, bz_Behaviour_Type(family, cls, done));
                EXPECT_EQ(t->action, bz_Behaviour_Action(family, cls)) << n;
                EXPECT_EQ(t->trigger, bz_Behaviour_Trigger(follow ? 5 : 4)) << n;
                EXPECT_EQ(t->selfDestroy, done) << n;
            }
            if (kinds == 1)
            {
                EXPECT_EQ(bz_Behaviour_Type(family, cls, 1), nullptr);
            }
        }
    EXPECT_EQ(n, 98);
    EXPECT_EQ(bz_Behaviour_TypeAt(98), nullptr);
    EXPECT_EQ(bz_Behaviour_Type(8, 0, 0), nullptr);
}

// Render point 1 runs classes 5 then 13, point 2 runs 6 then 14, point 0 runs 4 then 12.
TEST_F(BehaviourTables, RenderPointsRunTheirClassesInOrder)
{
    bzLump *l = Lump();
    ASSERT_EQ(bz_DynCtl_AddElement(Slot(l), bz_DynCtl_DefaultClass(1)), 0);
    const bzBehaviourCallback fn = LogCall;
    const bzBehaviourPeriodic every{0, 0.0f, 0.0f};
    for (int32_t cls : {4, 12, 5, 13, 6, 14})
        ASSERT_NE(bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(cls), bz_Behaviour_Action(8, 0), 0,
                                 &every, &fn),
                  nullptr);
    bz_Behaviour_RenderPoint(1);
    bz_Behaviour_RenderPoint(2);
    bz_Behaviour_RenderPoint(0);
    bz_Behaviour_RenderPoint(3); // no such point
    EXPECT_EQ(gCalls, (std::vector<std::string>{"5", "13", "6", "14", "4", "12"}));
    bz_DynCtl_DestroyElement(Slot(l));
}

// A callback answering 1 runs once on a remove-when-done binding, at every run on one that
// is kept; a periodic trigger class fires at its start, then two periods on.
TEST_F(BehaviourTables, CallbacksAndAPeriodicClass)
{
    bzLump *l = Lump();
    ASSERT_EQ(bz_DynCtl_AddElement(Slot(l), bz_DynCtl_DefaultClass(1)), 0);
    const bzBehaviourCallback done = DoneAtOnce;
    ASSERT_NE(bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(4), bz_Behaviour_Action(8, 0), 1,
                             nullptr, &done),
              nullptr);
    for (int i = 0; i < 3; ++i)
        bz_Behaviour_RenderPoint(0);
    EXPECT_EQ(gCalls, std::vector<std::string>{"done"});
    gCalls.clear();
    bzDynLink *kept = bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(4), bz_Behaviour_Action(8, 0), 0,
                                     nullptr, &done);
    ASSERT_NE(kept, nullptr);
    for (int i = 0; i < 3; ++i)
        bz_Behaviour_RenderPoint(0);
    EXPECT_EQ(gCalls.size(), 3u);
    bz_Dyn_DestroyLink(kept);

    gCalls.clear();
    const bzBehaviourCallback log = LogCall;
    const bzBehaviourPeriodic gate{0, 2.0f, 0.0f};
    ASSERT_NE(bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(13), bz_Behaviour_Action(8, 0), 0, &gate,
                             &log),
              nullptr);
    std::vector<int> fired;
    for (float t : {10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f})
    {
        gNow = t;
        gCalls.clear();
        bz_Behaviour_RenderPoint(1);
        fired.push_back(static_cast<int>(gCalls.size()));
    }
    EXPECT_EQ(fired, (std::vector<int>{1, 0, 0, 0, 1, 0, 1}));
    bz_DynCtl_DestroyElement(Slot(l));
}

// Family 6 writes the body's dynamics matrix directly and marks attribute 1 for the step's
// possession release; family 8 sets and clears the body flags; the contact class reports the
// body's contacts while it holds a link.
TEST_F(BehaviourTables, BodyFamilies)
{
    bzLump *a = BodyLump();
    BZDObject *body = bz_Mech_Body(a);
    body->mech.possessionMask = 0;
    // A body's every-time gate with a zero word waits for the lump's view flags: force it.
    const uint32_t force = 1;
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(4), bz_Behaviour_Action(6, 7), 0, &force,
                             Constant(3.5f)),
              nullptr);
    const float rate = 0.25f; // one turn in 4 s
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(4), bz_Behaviour_Action(6, 2), 0, &force,
                             &rate),
              nullptr);
    bzDynLink *set = bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(4), bz_Behaviour_Action(8, 1), 0,
                                    &force, nullptr);
    ASSERT_NE(set, nullptr);
    gNow = 1.0f;
    bz_Behaviour_RenderPoint(0);
    EXPECT_FLOAT_EQ(body->startTransform.row[3].y, 3.5f);
    EXPECT_EQ(body->mech.possessionMask & 0x2u, 0x2u);
    // A quarter turn about z: the x axis becomes (0, 1, 0).
    EXPECT_NEAR(body->startTransform.row[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(body->startTransform.row[0].y, 1.0f, 1e-5f);
    EXPECT_EQ(bz_Mech_GetFlags(a) & 0x16E07u, 0x16E07u);
    bz_Dyn_DestroyLink(set);
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(4), bz_Behaviour_Action(8, 2), 1, &force,
                             nullptr),
              nullptr);
    bz_Behaviour_RenderPoint(0);
    EXPECT_EQ(bz_Mech_GetFlags(a) & 0x16E07u, 0u);

    bz_Mech_SetFlags(a, bz_Mech_GetFlags(a) & ~BZ_MECH_CONTACT_REPORTS);
    bzDynLink *contact = bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(17),
                                        bz_Behaviour_Action(8, 3), 0, nullptr, nullptr);
    ASSERT_NE(contact, nullptr);
    EXPECT_NE(bz_Mech_GetFlags(a) & BZ_MECH_CONTACT_REPORTS, 0u);
    bz_Dyn_DestroyLink(contact);
    EXPECT_EQ(bz_Mech_GetFlags(a) & BZ_MECH_CONTACT_REPORTS, 0u);
    bz_Dyn_DestroyElementLinks(Slot(a));
}

// Family 6's slide and follow take their own parameter records: the slide {range, start point,
// end point} and the follow {source lump, axis mask}, with no attribute index in either.
TEST_F(BehaviourTables, BodySlideAndFollowReadTheirOwnRecords)
{
    bzLump *a = BodyLump();
    BZDObject *body = bz_Mech_Body(a);
    const uint32_t force = 1;
    const bzBehaviourBodySlideParam slide{Constant(0.25f), bzV3{{{0, 0, 0}}}, bzV3{{{4, 8, -4}}}};
    bzDynLink *link = bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(4), bz_Behaviour_Action(6, 9), 0,
                                     &force, &slide);
    ASSERT_NE(link, nullptr);
    bz_Behaviour_RenderPoint(0);
    EXPECT_FLOAT_EQ(body->startTransform.row[3].x, 1.0f);
    EXPECT_FLOAT_EQ(body->startTransform.row[3].y, 2.0f);
    EXPECT_FLOAT_EQ(body->startTransform.row[3].z, -1.0f);
    bz_Dyn_DestroyLink(link);

    bzLump *source = bz_Lump_Create(0, "source");
    ASSERT_NE(source, nullptr);
    bz_M34_RotationZ(&source->matrix, 90.0f);
    const bzBehaviourBodyFollowParam follow{source, 0x3};
    link = bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(5), bz_Behaviour_Action(6, 10), 0, &force,
                          &follow);
    ASSERT_NE(link, nullptr);
    bz_Behaviour_RenderPoint(1);
    EXPECT_NEAR(body->startTransform.row[0].y, 1.0f, 1e-5f);  // the source's x axis
    EXPECT_NEAR(body->startTransform.row[1].x, -1.0f, 1e-5f); // and its y axis
    EXPECT_FLOAT_EQ(body->startTransform.row[3].x, 1.0f);     // the translation stays
    bz_Dyn_DestroyLink(link);
    bz_Lump_Destroy(source);
    bz_Dyn_DestroyElementLinks(Slot(a));
}

// The shut-down takes down the bindings the mechanics' events still hold, and starts again.
TEST_F(BehaviourTables, ShutDownDropsBindingsOnTheMechanicsEvents)
{
    bzLump *a = BodyLump();
    const bzBehaviourCallback fn = LogCall;
    ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(2), bz_Behaviour_Action(8, 0), 0,
                             nullptr, &fn),
              nullptr);
    ASSERT_NE(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS)->links, nullptr);
    bz_Behaviour_Shutdown();
    EXPECT_EQ(bz_Behaviour_IsUp(), 0);
    EXPECT_EQ(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS)->links, nullptr);
    EXPECT_EQ(bz_Behaviour_Trigger(4), nullptr);
    EXPECT_EQ(bzgPhysWakeEvent, nullptr);
    bz_Behaviour_RenderPoint(0); // nothing to run, nothing read
    ASSERT_EQ(bz_Behaviour_Init(), 0);
    EXPECT_NE(bz_Behaviour_TypeAt(97), nullptr);
}

// The tables and the pool one at a time: the types freed and made again in the same order,
// the pool made and destroyed alone, the trigger classes taking the bindings they trigger, the
// action classes taking the bindings that run them; a whole start brings everything back.
TEST_F(BehaviourTables, TablesAndThePoolGoAndComeBackOneAtATime)
{
    bzLump *l = Lump();
    ASSERT_EQ(bz_DynCtl_AddElement(Slot(l), bz_DynCtl_DefaultClass(1)), 0);
    const bzBehaviourCallback fn = LogCall;
    ASSERT_NE(CallbackOn(l, 4, &fn), nullptr);
    ASSERT_NE(CallbackOn(l, 2, &fn), nullptr);
    bzDynLink *typed = bz_Dyn_AddDataLink(bz_Behaviour_Type(1, 0, 0), Slot(l), nullptr, nullptr);
    ASSERT_NE(typed, nullptr);
    auto links = [&]
    {
        int32_t n = 0;
        for (bzDynLinkNode *node = *bz_DynCtl_GetLinkList(Slot(l)); node;
             node = node->nextByElement)
            ++n;
        return n;
    };
    ASSERT_EQ(links(), 3);

    struct Type
    {
        bzDynLinkHandlers *action, *trigger;
        uint32_t done;
        bool operator==(const Type &) const = default;
    };
    auto types = []
    {
        std::vector<Type> out;
        for (int32_t i = 0; i < BZ_BEHAVIOUR_TYPE_COUNT; ++i)
            if (const bzDynLinkTemplate *t = bz_Behaviour_TypeAt(i))
                out.push_back({t->action, t->trigger, t->selfDestroy});
        return out;
    };
    const std::vector<Type> before = types();
    ASSERT_EQ(before.size(), 98u);
    bz_Behaviour_FreeTypes();
    EXPECT_TRUE(types().empty());
    EXPECT_EQ(bz_Behaviour_Type(5, 10, 0), nullptr);
    EXPECT_EQ(typed->linkTemplate, nullptr) << "a plain link now";
    EXPECT_EQ(links(), 3);
    EXPECT_EQ(bz_Behaviour_RebuildTypes(), 0);
    EXPECT_EQ(types(), before);
    EXPECT_EQ(bz_Behaviour_Type(5, 10, 0)->trigger, bz_Behaviour_Trigger(5)) << "follow kinds";

    EXPECT_EQ(bz_Behaviour_CreatePool(), 0) << "there already";
    bz_Behaviour_DestroyPool();
    EXPECT_EQ(bz_Behaviour_CreatePool(), 0);

    // The trigger classes go with the two bindings they trigger; the mechanics' events stay.
    bz_Behaviour_FreeTriggers();
    EXPECT_EQ(bz_Behaviour_Trigger(4), nullptr);
    EXPECT_EQ(bz_Behaviour_Trigger(18), nullptr);
    EXPECT_EQ(bzgPhysWakeEvent, nullptr);
    EXPECT_EQ(bzgPhysSleepEvent, nullptr);
    EXPECT_NE(bz_Behaviour_Trigger(2), nullptr);
    EXPECT_EQ(links(), 1);
    bz_Behaviour_RenderPoint(0); // nothing left to run
    // No types without their trigger classes.
    EXPECT_EQ(bz_Behaviour_RebuildTypes(), BZ_DYN_NO_MEMORY);
    EXPECT_TRUE(types().empty());

    // The action classes take the binding on the mechanics' event that runs one of them.
    bz_Behaviour_FreeActions();
    EXPECT_EQ(bz_Behaviour_ActionAt(0), nullptr);
    EXPECT_EQ(bz_Behaviour_Action(8, 0), nullptr);
    EXPECT_EQ(links(), 0);
    EXPECT_EQ(bz_Mech_FrameEvent(BZ_MECH_EVENT_AFTER_PHYSICS)->links, nullptr);

    // A whole start again.
    bz_Behaviour_Shutdown();
    ASSERT_EQ(bz_Behaviour_Init(), 0);
    EXPECT_EQ(types().size(), 98u);
    EXPECT_NE(bz_Behaviour_Trigger(4), nullptr);
    EXPECT_NE(bz_Behaviour_ActionAt(53), nullptr);
    EXPECT_NE(bzgPhysWakeEvent, nullptr);
    bz_DynCtl_DestroyElement(Slot(l));
}

// Controlled attributes on a test object of a class of its own.
class BehaviourActions : public DynTest
{
protected:
    void SetUp() override
    {
        DynTest::SetUp();
        ASSERT_EQ(bz_Behaviour_Init(), 0);
        bz_Behaviour_SetTimeSource(TestNow);
        gNow = 0.0f;
        cls = bz_DynCtl_CreateBaseClass(bz_DynCtl_DefaultKind(0), nullptr);
        ASSERT_EQ(bz_DynCtl_AddFloatAttribute(cls, DYN_OFFSET(f)), 0);
        ASSERT_EQ(bz_DynCtl_AddIntAttribute(cls, 4, 1, DYN_OFFSET(i32)), 1);
        ASSERT_EQ(bz_DynCtl_AddIntAttribute(cls, 2, 1, DYN_OFFSET(i16)), 2);
        ASSERT_EQ(bz_DynCtl_AddIntAttribute(cls, 1, 1, DYN_OFFSET(i8)), 3);
        ASSERT_EQ(bz_DynCtl_AddBlockAttribute(cls, 8, DYN_OFFSET(f) + 4), 4);  // 2-D vector
        ASSERT_EQ(bz_DynCtl_AddBlockAttribute(cls, 12, DYN_OFFSET(f) + 4), 5); // 3-D vector
        ASSERT_EQ(bz_DynCtl_AddBlockAttribute(cls, 48, DYN_OFFSET(block)), 6); // 3x4 matrix
        ASSERT_EQ(bz_DynCtl_AddBlockAttribute(cls, 24, DYN_OFFSET(block)), 7); // 2-D transform
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    }
    void TearDown() override
    {
        bz_DynCtl_DestroyElement(&o.slot);
        bz_Behaviour_SetTimeSource(nullptr);
        bz_Behaviour_Shutdown();
        DynTest::TearDown();
    }
    bzDynLink *Bind(int32_t family, int32_t kind, const void *param, uint32_t done = 0)
    {
        return bz_Dyn_AddLink(&o.slot, bz_Behaviour_Trigger(4), bz_Behaviour_Action(family, kind),
                              done, nullptr, param);
    }
    void Run() { bz_Behaviour_RenderPoint(0); }
    bzV3 *Vec() { return reinterpret_cast<bzV3 *>(&o.f[1]); }
    bzM34 *Matrix() { return reinterpret_cast<bzM34 *>(o.block); }
    bzDynElementClass *cls = nullptr;
    DynObject o;
};

TEST_F(BehaviourActions, ScalarsAreStoredInTheirWidthTruncatedTowardZero)
{
    struct Case
    {
        int32_t kind, attribute;
        float value;
        float expected;
    };
    const Case cases[] = {
        {0, 0, -2.75f, -2.75f}, {1, 1, -2.75f, -2},  {3, 1, 7.9f, 7},    {4, 2, -300.5f, -300},
        {5, 2, 70000.0f, 4464}, {6, 3, 100.9f, 100}, {7, 3, 300.0f, 44}, {1, 1, NAN, 0},
    };
    for (const Case &c : cases)
    {
        const bzBehaviourIndexParam p{static_cast<uint32_t>(c.attribute), Constant(c.value)};
        bzDynLink *link = Bind(1, c.kind, &p);
        ASSERT_NE(link, nullptr);
        Run();
        const float got = c.attribute == 0   ? o.f[0]
                          : c.attribute == 1 ? static_cast<float>(o.i32)
                          : c.attribute == 2 ? static_cast<float>(o.i16)
                                             : static_cast<float>(o.i8);
        EXPECT_EQ(got, c.expected) << c.kind << " " << c.value;
        bz_Dyn_DestroyLink(link);
    }
    // A target too small for the kind is left alone.
    o.i8 = 5;
    const bzBehaviourIndexParam wide{3, Constant(9.0f)};
    bzDynLink *link = Bind(1, 1, &wide);
    Run();
    EXPECT_EQ(o.i8, 5);
    bz_Dyn_DestroyLink(link);
}

// A turn kind's first update only notes the value; later changes turn the vector by the
// change; the length kinds scale to the value and leave a zero vector as it is.
TEST_F(BehaviourActions, TurnAndLengthKinds)
{
    *Vec() = bzV3{{{1.0f, 0.0f, 0.0f}}};
    const bzBehaviourIndexParam turn{4, bz_TimeRange_Make(1, 4.0f, 0, 0.0f, 360.0f, 0, 0, nullptr)};
    bzDynLink *link = Bind(2, 0, &turn);
    gNow = 0.5f; // 45 degrees
    Run();
    EXPECT_EQ(o.f[1], 1.0f);
    EXPECT_EQ(o.f[2], 0.0f);
    gNow = 1.0f; // 90: turned by 45
    Run();
    EXPECT_NEAR(o.f[1], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(o.f[2], std::sqrt(0.5f), 1e-5f);
    bz_Dyn_DestroyLink(link);

    // About x: (0, 1, 0) to (0, 0, 1) for a change of 90.
    *Vec() = bzV3{{{0.0f, 1.0f, 0.0f}}};
    const bzBehaviourIndexParam aboutX{5,
                                       bz_TimeRange_Make(1, 4.0f, 0, 0.0f, 360.0f, 0, 0, nullptr)};
    link = Bind(3, 0, &aboutX);
    gNow = 0.0f;
    Run();
    gNow = 1.0f;
    Run();
    EXPECT_NEAR(Vec()->x, 0.0f, 1e-5f);
    EXPECT_NEAR(Vec()->y, 0.0f, 1e-5f);
    EXPECT_NEAR(Vec()->z, 1.0f, 1e-5f);
    bz_Dyn_DestroyLink(link);

    *Vec() = bzV3{{{3.0f, 4.0f, 12.0f}}};
    // The descriptor maker keeps one block: each binding copies it when made.
    const bzBehaviourIndexParam len2{4, Constant(10.0f)};
    link = Bind(2, 1, &len2);
    Run();
    EXPECT_NEAR(Vec()->x, 6.0f, 1e-5f);
    EXPECT_NEAR(Vec()->y, 8.0f, 1e-5f);
    EXPECT_EQ(Vec()->z, 12.0f);
    bz_Dyn_DestroyLink(link);
    const bzBehaviourIndexParam len3{5, Constant(26.0f)};
    link = Bind(3, 3, &len3);
    Run();
    EXPECT_NEAR(Vec()->x * Vec()->x + Vec()->y * Vec()->y + Vec()->z * Vec()->z, 676.0f, 1e-2f);
    *Vec() = bzV3{{{0.0f, 0.0f, 0.0f}}};
    Run();
    EXPECT_EQ(Vec()->x, 0.0f);
    EXPECT_EQ(Vec()->z, 0.0f);
    EXPECT_FALSE(std::isnan(Vec()->y));
    bz_Dyn_DestroyLink(link);
}

// Matrix kinds: a follow copies the chosen axes only and never the translation; a slide moves
// the translation; a rotation writes the axis rows only.
TEST_F(BehaviourActions, MatrixKinds)
{
    bzLump *source = bz_Lump_Create(0, "source");
    ASSERT_NE(source, nullptr);
    bz_M34_RotationZ(&source->matrix, 90.0f);
    source->matrix.row[3] = bzV3{{{7.0f, 8.0f, 9.0f}}};
    *Matrix() = *bz_M34_Identity();
    Matrix()->row[3] = bzV3{{{1.0f, 2.0f, 3.0f}}};
    const bzBehaviourFollowParam follow{6, source, 0x3};
    bzDynLink *link = Bind(5, 10, &follow);
    Run();
    EXPECT_NEAR(Matrix()->row[0].y, 1.0f, 1e-5f);  // the x and y axes are the source's
    EXPECT_NEAR(Matrix()->row[1].x, -1.0f, 1e-5f); //
    EXPECT_NEAR(Matrix()->row[2].z, 1.0f, 1e-5f);  // z follows from them
    EXPECT_EQ(Matrix()->row[3].x, 1.0f);           // the translation is never copied
    bz_Dyn_DestroyLink(link);

    const bzBehaviourSlide3Param slide{Constant(0.25f), bzV3{{{0, 0, 0}}}, bzV3{{{4, 8, -4}}}, 6};
    link = Bind(5, 9, &slide);
    Run();
    EXPECT_EQ(Matrix()->row[3].x, 1.0f);
    EXPECT_EQ(Matrix()->row[3].y, 2.0f);
    EXPECT_EQ(Matrix()->row[3].z, -1.0f);
    bz_Dyn_DestroyLink(link);

    const bzBehaviourIndexParam rotate{6, Constant(180.0f)};
    link = Bind(5, 3, &rotate); // about x
    Run();
    EXPECT_NEAR(Matrix()->row[1].y, -1.0f, 1e-5f);
    EXPECT_EQ(Matrix()->row[3].z, -1.0f);
    bz_Dyn_DestroyLink(link);

    // 2-D transform: spin at rate 0.5 is a quarter turn at 0.5 s about (0.5, 0.5).
    const bzBehaviourSpinParam spin{0.5f, 7};
    link = Bind(4, 0, &spin);
    gNow = 0.5f;
    Run();
    const auto *m = reinterpret_cast<const bzM23 *>(o.block);
    EXPECT_NEAR(m->row[0].x, 0.0f, 1e-5f);
    EXPECT_NEAR(m->row[0].y, 1.0f, 1e-5f);
    EXPECT_NEAR(0.5f * m->row[0].x + 0.5f * m->row[1].x + m->row[2].x, 0.5f, 1e-5f);
    EXPECT_NEAR(0.5f * m->row[0].y + 0.5f * m->row[1].y + m->row[2].y, 0.5f, 1e-5f);
    bz_Dyn_DestroyLink(link);
    bz_Lump_Destroy(source);
}

// Material layers: spin at rate 0.5 turns once in 2 s about the centre and its release frees
// the layer's transform; image animation of 4 at rate 1 shows each image a quarter second.
class BehaviourMaterial : public BehaviourActions
{
protected:
    void SetUp() override
    {
        BehaviourActions::SetUp();
        material = bz_CreateMaterial("BehaviourTest", 0);
        ASSERT_NE(material, nullptr);
        for (int i = 0; i < 4; ++i)
        {
            images[i] =
                bz_CreateImgMap(("frame" + std::to_string(i)).c_str(), BZ_IMAGE_8888, 4, 4, 0);
            ASSERT_NE(images[i], nullptr);
        }
    }
    void TearDown() override
    {
        bz_ReleaseMaterial(material);
        for (bz_IMGMAP *image : images)
            bz_ReleaseImgMap(image);
        BehaviourActions::TearDown();
    }
    int32_t Shown() const
    {
        for (int i = 0; i < 4; ++i)
            if (material->layers[0].image == images[i])
                return i;
        return -1;
    }
    bzMaterial *material = nullptr;
    bz_IMGMAP *images[4] = {};
};

TEST_F(BehaviourMaterial, SpinTurnsTheLayerOnceInTwoSecondsAndItsReleaseFreesTheTransform)
{
    auto *slot = reinterpret_cast<bzDynSlot *>(&material->boundElement);
    ASSERT_EQ(bz_DynCtl_AddElement(slot, bz_DynCtl_DefaultClass(2)), 0);
    const bzBehaviourSpinParam spin{0.5f, 0};
    bzDynLink *link = bz_Dyn_AddDataLink(bz_Behaviour_Type(7, 0, 0), slot, nullptr, &spin);
    ASSERT_NE(link, nullptr);
    ASSERT_NE(material->layers[0].transform, nullptr);
    const float expected[][2] = {{0.0f, 1.0f}, {0.5f, 0.0f}, {1.0f, -1.0f}, {2.0f, 1.0f}};
    for (const auto &e : expected)
    {
        gNow = e[0];
        bz_Behaviour_RenderPoint(0);
        EXPECT_NEAR(material->layers[0].transform->row[0].x, e[1], 1e-5f) << e[0];
    }
    bz_Dyn_DestroyLink(link);
    EXPECT_EQ(material->layers[0].transform, nullptr);
    bz_DynCtl_DestroyElement(slot);
}

TEST_F(BehaviourMaterial, ImageAnimationShowsEachImageAQuarterSecond)
{
    bzBehaviourBinding *binding = bz_Behaviour_AnimateImages(material, 4, 1.0f, images);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->elementMadeHere, 1u);
    std::vector<int32_t> shown;
    for (float t : {0.0f, 0.25f, 0.5f, 0.75f, 0.99f, 1.0f, 1.3f})
    {
        gNow = t;
        bz_Behaviour_RenderPoint(0);
        shown.push_back(Shown());
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{0, 1, 2, 3, 3, 0, 1}));
    EXPECT_EQ(bz_Behaviour_Remove(binding), 0);
    EXPECT_EQ(material->boundElement, nullptr);
    EXPECT_EQ(bz_Behaviour_AnimateImages(material, 0, 1.0f, images), nullptr);
    EXPECT_EQ(bz_Behaviour_AnimateImages(nullptr, 4, 1.0f, images), nullptr);
}

// A range that leaves 0..count-1 shows the nearest end instead of reading past the images.
TEST_F(BehaviourMaterial, ImageCyclingHoldsTheIndexInsideTheImages)
{
    auto *slot = reinterpret_cast<bzDynSlot *>(&material->boundElement);
    ASSERT_EQ(bz_DynCtl_AddElement(slot, bz_DynCtl_DefaultClass(2)), 0);
    for (auto [value, expected] : {std::pair{-7.0f, 0}, std::pair{40.0f, 3}, std::pair{2.5f, 2}})
    {
        const bzBehaviourImageParam p{Constant(value), 0, 4, images};
        bzDynLink *link = bz_Dyn_AddDataLink(bz_Behaviour_Type(7, 7, 0), slot, nullptr, &p);
        ASSERT_NE(link, nullptr);
        bz_Behaviour_RenderPoint(0);
        EXPECT_EQ(Shown(), expected) << value;
        bz_Dyn_DestroyLink(link);
    }
    bz_DynCtl_DestroyElement(slot);
}

// A body put to sleep and woken runs its own bindings of classes 19 and 18.
TEST_F(BehaviourTables, SleepAndWakeRunTheBodysBindings)
{
    bzLump *a = BodyLump();
    const bzBehaviourCallback fn = LogCall;
    const uint32_t force = 1;
    for (int32_t cls : {BZ_TRIGGER_WAKE, BZ_TRIGGER_SLEEP})
        ASSERT_NE(bz_Dyn_AddLink(Slot(a), bz_Behaviour_Trigger(cls), bz_Behaviour_Action(8, 0), 0,
                                 &force, &fn),
                  nullptr);
    // The physics puts bodies to sleep and wakes them; the dynamics lends it the link runner.
    // The physics' tables are put back as they were after (the engine's start-up fills the
    // dynamics' other tables, which the tests after this one read).
    const bzPhysDynamicsServices dynamics = bzgPhysDynamics;
    const bzPhysWorldServices world = bzgPhysWorld;
    const bzVehicleServices vehicles = bzgVehicleServices;
    bz_Dyn_InstallServices();
    bz_Phys_SleepBody(bz_Mech_Body(a));
    bz_Phys_WakeBody(bz_Mech_Body(a), bz_Mech_DefaultWorld()->rootBodies);
    bzgPhysDynamics = dynamics;
    bzgPhysWorld = world;
    bzgVehicleServices = vehicles;
    EXPECT_EQ(gCalls, (std::vector<std::string>{"19", "18"}));
    bz_Dyn_DestroyElementLinks(Slot(a));
}

namespace
{
// The services the dynamics lends the physics (its link runner among them), installed as the
// dynamics' start installs them; the tables are put back as they were after.
struct DynamicsServices
{
    DynamicsServices() { bz_Dyn_InstallServices(); }
    ~DynamicsServices()
    {
        bzgPhysDynamics = dynamics;
        bzgPhysWorld = world;
        bzgVehicleServices = vehicles;
    }
    const bzPhysDynamicsServices dynamics = bzgPhysDynamics;
    const bzPhysWorldServices world = bzgPhysWorld;
    const bzVehicleServices vehicles = bzgVehicleServices;
};

bzDynSlot *gOuter;
bzLump *gInner;
std::vector<bzDynSlot *> gWoken;
uint8_t gInnerAsleepInTheOuterWake;

// The wake binding's callback: notes the body woken; the outer body's wake asks, twice, for the
// inner one's.
int32_t NoteWake(bzDynSlot *object, bzDynLinkHandlers *)
{
    gWoken.push_back(object);
    if (object == gOuter)
    {
        bz_Mech_Wake(gInner);
        bz_Mech_Wake(gInner);
        gInnerAsleepInTheOuterWake = bz_Mech_Body(gInner)->asleep;
    }
    return 0;
}
} // namespace

// The mechanics' wake leaves the asleep byte to the physics: a fixed body (infinite mass and
// inertia) stays asleep and runs no wake binding; a wake asked for from a wake binding's handler
// waits for the wake in progress and is then done once, with its bindings and its jointed child.
TEST_F(BehaviourTables, TheMechanicsWakeLeavesAFixedBodyAsleepAndDoesAWakeAskedInAWakeAfterIt)
{
    DynamicsServices services;
    bzLump *fixed = BodyLump(), *outer = BodyLump(), *inner = BodyLump(), *child = BodyLump();
    for (bzLump *l : {fixed, outer, inner})
        ASSERT_EQ(bz_Mech_AddToWorld(l, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_AttachChild(inner, child, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    ASSERT_EQ(bz_Mech_Body(child)->parent, bz_Mech_Body(inner));
    ASSERT_NE(bz_Mech_Body(child)->parentJoint, nullptr);
    // Far apart, so that no body wakes for resting on another.
    float x = 0.0f;
    for (bzLump *l : {fixed, outer, inner, child})
    {
        bz_Mech_Body(l)->bodyBox = bzBox{V(x, 0, 0), V(x + 1, 1, 1)};
        x += 10.0f;
    }
    const bzBehaviourCallback fn = NoteWake;
    const uint32_t force = 1;
    for (bzLump *l : {fixed, outer, inner})
        ASSERT_NE(bz_Dyn_AddLink(Slot(l), bz_Behaviour_Trigger(BZ_TRIGGER_WAKE),
                                 bz_Behaviour_Action(8, 0), 0, &force, &fn),
                  nullptr);
    bz_Mech_Body(fixed)->physicsFlags |= BZ_PHYS_INF_MI | BZ_PHYS_INF_MASS;
    // Put to sleep as the step puts a quiet body to sleep, the child with its parent.
    for (bzLump *l : {fixed, outer, inner})
        bz_Phys_SleepBody(bz_Mech_Body(l));
    ASSERT_EQ(bz_Mech_Body(child)->asleep, 1);
    gOuter = Slot(outer);
    gInner = inner;
    gWoken.clear();
    gInnerAsleepInTheOuterWake = 0;

    EXPECT_EQ(bz_Mech_Wake(fixed), 0);
    EXPECT_EQ(bz_Mech_Body(fixed)->asleep, 1) << "a fixed body is never woken";
    EXPECT_TRUE(gWoken.empty());

    EXPECT_EQ(bz_Mech_Wake(outer), 0);
    EXPECT_EQ(gInnerAsleepInTheOuterWake, 1) << "waits for the wake in progress";
    EXPECT_EQ(gWoken, (std::vector<bzDynSlot *>{Slot(outer), Slot(inner)}));
    EXPECT_EQ(bz_Mech_Body(outer)->asleep, 0);
    EXPECT_EQ(bz_Mech_Body(inner)->asleep, 0);
    EXPECT_EQ(bz_Mech_Body(child)->asleep, 0) << "its jointed tree wakes with it";
    EXPECT_EQ(bz_Phys_WakeNesting(), 0);
    EXPECT_EQ(bz_Phys_DeferredWakes(), nullptr);
    for (bzLump *l : {fixed, outer, inner})
        bz_Dyn_DestroyElementLinks(Slot(l));
}

namespace
{
// The writers put a ramp's value straight into a transform or a matrix, as the action kinds
// do; the makers' blocks make working bindings and hold until the next maker call.
TEST_F(BehaviourActions, ValueWritersAndParameterBlockMakers)
{
    // Ramp 0 to 10 over 2 s: 5 at 1 s.
    bzTimeRange ramp{};
    bz_TimeRange_Init(nullptr, nullptr, nullptr,
                      bz_TimeRange_Make(1, 2.0f, 0.0f, 0.0f, 10.0f, 0.0f, 0.0f, nullptr), &ramp);
    gNow = 1.0f;
    struct
    {
        int32_t kind;
        float m[6]; // the 2-D transform's six floats after the write, from the identity
    } const cases2[] = {
        {BZ_BEHAVIOUR_TX, {1, 0, 0, 1, 5, 0}},
        {BZ_BEHAVIOUR_TY, {1, 0, 0, 1, 0, 5}},
        {BZ_BEHAVIOUR_X_SCALE, {5, 0, 0, 1, 0, 0}},
        {BZ_BEHAVIOUR_Y_SCALE, {1, 0, 0, 5, 0, 0}},
        {BZ_BEHAVIOUR_ROTATE, {0.9961947f, 0.0871557f, -0.0871557f, 0.9961947f, 0, 0}},
    };
    for (const auto &c : cases2)
    {
        bzM23 m{};
        m.row[0].x = m.row[1].y = 1.0f;
        ASSERT_EQ(bz_Behaviour_WriteTransform(&m, c.kind, &ramp), 1) << c.kind;
        const float *f = &m.row[0].x;
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(f[i], c.m[i], 1e-5f) << c.kind << " " << i;
    }
    bzM23 t{};
    EXPECT_EQ(bz_Behaviour_WriteTransform(&t, 6, &ramp), 0);
    EXPECT_EQ(bz_Behaviour_WriteTransform(&t, 0, &ramp), 0);
    EXPECT_EQ(bz_Behaviour_WriteTransform(nullptr, 2, &ramp), 0);
    EXPECT_EQ(bz_Behaviour_WriteTransform(&t, 2, nullptr), 0);
    // Slide from (1, 2) to (3, -2) at half-way of a 0-to-1 ramp.
    bzTimeRange half{};
    bz_TimeRange_Init(nullptr, nullptr, nullptr,
                      bz_TimeRange_Make(1, 4.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, nullptr), &half);
    gNow = 2.0f; // p = 0.5: the ramp's value 0.5
    ASSERT_EQ(bz_Behaviour_SlideTransform(&t, &half, 1, 2, 3, -2), 1);
    EXPECT_NEAR(t.row[2].x, 2.0f, 1e-5f);
    EXPECT_NEAR(t.row[2].y, 0.0f, 1e-5f);

    gNow = 1.0f;
    bzM34 m = *bz_M34_Identity();
    ASSERT_EQ(bz_Behaviour_WriteMatrix(&m, BZ_BEHAVIOUR_MOVE_Y, &ramp), 1);
    EXPECT_EQ(m.row[3].y, 5.0f);
    EXPECT_EQ(m.row[3].x, 0.0f);
    ASSERT_EQ(bz_Behaviour_WriteMatrix(&m, BZ_BEHAVIOUR_ROTATE_Z, &ramp), 1);
    EXPECT_NEAR(m.row[0].x, 0.9961947f, 1e-5f);
    EXPECT_NEAR(std::fabs(m.row[0].y), 0.0871557f, 1e-5f);
    EXPECT_EQ(m.row[2].z, 1.0f);
    EXPECT_EQ(m.row[3].y, 5.0f) << "a turn keeps the translation";
    EXPECT_EQ(bz_Behaviour_WriteMatrix(&m, 6, &ramp), 0);
    EXPECT_EQ(bz_Behaviour_WriteMatrix(&m, -1, &ramp), 0);
    const bzV3 from{{{0, 0, 0}}}, to{{{4, 8, -4}}};
    gNow = 2.0f;
    ASSERT_EQ(bz_Behaviour_SlideMatrix(&m, &half, &from, &to), 1);
    EXPECT_NEAR(m.row[3].x, 2.0f, 1e-5f);
    EXPECT_NEAR(m.row[3].y, 4.0f, 1e-5f);
    EXPECT_NEAR(m.row[3].z, -2.0f, 1e-5f);
    EXPECT_EQ(bz_Behaviour_SlideMatrix(&m, &half, nullptr, &to), 0);

    // Copy-init: n words, or cleared without a block.
    uint32_t words[3] = {9, 9, 9};
    const uint32_t block[2] = {4, 5};
    bz_Behaviour_CopyInit(words, block, 2);
    EXPECT_EQ(words[0], 4u);
    EXPECT_EQ(words[1], 5u);
    EXPECT_EQ(words[2], 9u);
    bz_Behaviour_CopyInit(words, nullptr, 2);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 9u);

    // A maker's block makes a binding: the 3x4 matrix's y translation follows the constant.
    gNow = 0.0f;
    *Matrix() = *bz_M34_Identity();
    bzDynLink *link = Bind(5, 7, bz_Behaviour_IndexBlock(6, Constant(3.5f)));
    ASSERT_NE(link, nullptr);
    Run();
    EXPECT_EQ(Matrix()->row[3].y, 3.5f);
    bz_Dyn_DestroyLink(link);
    link = Bind(5, 9, bz_Behaviour_Slide3Block(Constant(0.5f), &from, &to, 6));
    ASSERT_NE(link, nullptr);
    Run();
    EXPECT_EQ(Matrix()->row[3].y, 4.0f);
    bz_Dyn_DestroyLink(link);
    // The makers share one block: each call refills it.
    const bzBehaviourSlide2Param *s2 = bz_Behaviour_Slide2Block(nullptr, 1, 2, 3, 4, 7);
    EXPECT_EQ(s2->x0, 1.0f);
    EXPECT_EQ(s2->y1, 4.0f);
    EXPECT_EQ(s2->index, 7u);
    const bzBehaviourSpinParam *spin = bz_Behaviour_SpinBlock(0.25f, 3);
    EXPECT_EQ(static_cast<const void *>(spin), static_cast<const void *>(s2));
    EXPECT_EQ(spin->rate, 0.25f);
    EXPECT_EQ(spin->index, 3u);
    const bzBehaviourVolume *pair = bz_Behaviour_WordPairBlock(11, 12);
    EXPECT_EQ(pair->user, 11u);
    EXPECT_EQ(pair->second, 12u);
    const bzBehaviourSlide3Param *s3 = bz_Behaviour_Slide3Block(nullptr, nullptr, &to, 2);
    EXPECT_EQ(s3->from.x, 0.0f);
    EXPECT_EQ(s3->to.y, 8.0f);
}
} // namespace
