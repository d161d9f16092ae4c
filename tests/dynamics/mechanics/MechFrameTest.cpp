#include "MechTestSupport.h"

#include "ClockVirtualCounter.h"
#include "PlayingReplay.h"
#include "core/Clock.h"
#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/mechanics/DynSync.h"
#include "replay/Replay.h"

#include <string>
#include <vector>

namespace
{
std::vector<std::string> gStages;
std::vector<bzDynLinkHandlers *> gActions; // the logging action of each frame event

class MechFrameTest : public MechTest
{
protected:
    void SetUp() override
    {
        MechTest::SetUp();
        gStages.clear();
        counter_.StartTimer();
        counter_.AdvanceMs(1000);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Init(), 0);
        // The engine clock now reads 1030 ms; the slot was freed by the timer's start.
        ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
    }
    VirtualCounter counter_;
};

TEST_F(MechFrameTest, TenStepsDueRunFiveReportTheOverrunAndRealign)
{
    ASSERT_EQ(bz_GetTimeMs(), 1030);
    bz_Mech_SetTime(1030 - 400);
    const uint32_t steps = bz_Mech_StepsRun(), overruns = bz_Mech_Overruns();
    ASSERT_EQ(bz_Mech_Frame(), 0);
    EXPECT_EQ(bz_Mech_StepsRun() - steps, 5u);
    EXPECT_EQ(bz_Mech_Overruns() - overruns, 1u);
    EXPECT_EQ(bz_Mech_GetTimeMs(), 1040u); // the next period boundary
    EXPECT_FLOAT_EQ(bz_Mech_GetRenderLag(), 0.01f);
    ASSERT_EQ(bz_Mech_Frame(), 0);
    EXPECT_EQ(bz_Mech_StepsRun() - steps, 5u) << "up to date: no step";
}

// Starting the scheduler again gives back the slot it held: restarting more often than the
// engine has timer slots (20) never runs out of them, and the steps keep their period.
TEST_F(MechFrameTest, RestartingTheSchedulerKeepsOneTimerSlot)
{
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(bz_Mech_StartScheduler(), 0) << "start " << i;
    EXPECT_EQ(bz_Mech_GetStepPeriod(), 40);
    const uint32_t steps = bz_Mech_StepsRun();
    counter_.AdvanceMs(40);
    bz_Timer_SmoothFrame();
    ASSERT_EQ(bz_Mech_Frame(), 0);
    EXPECT_EQ(bz_Mech_StepsRun() - steps, 1u);
}

TEST_F(MechFrameTest, AClockResetFreesTheSlotAndTheNextFrameTakesANewOne)
{
    bzTimerSlot *other = nullptr;
    counter_.StartTimer(); // every slot free again
    counter_.AdvanceMs(1000);
    bz_Timer_SmoothFrame();
    // Another owner takes the freed slot; the mechanics neither frees nor ticks it.
    other = bz_TimerSlot_Set(1, 1000, 3, nullptr, nullptr, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(bz_Mech_SetStepTime(0.04f), 0);
    EXPECT_EQ(other->kind, 3);
    counter_.StartTimer();
    counter_.AdvanceMs(1000);
    bz_Timer_SmoothFrame();
    const uint32_t steps = bz_Mech_StepsRun();
    for (int i = 0; i < 3; ++i)
    {
        counter_.AdvanceMs(40);
        bz_Timer_SmoothFrame();
        ASSERT_EQ(bz_Mech_Frame(), 0);
    }
    EXPECT_GE(bz_Mech_StepsRun() - steps, 2u);
}

// The steps to catch up are whole steps of the mechanics period, whatever the step time.
TEST_F(MechFrameTest, TheCatchingUpCountsStepsOfTheMechanicsPeriod)
{
    struct Case
    {
        float stepTime;
        int32_t steps; // from a correction at 1000 ms to the next step at 1060 ms
    };
    for (const Case c : {Case{0.02f, 3}, Case{0.04f, 1}, Case{0.01f, 4}})
    {
        SCOPED_TRACE(c.stepTime);
        ASSERT_EQ(bz_Mech_SetStepTime(c.stepTime), 0);
        bz_DynSync_SetCorrectionTime(1000);
        EXPECT_EQ(bz_DynSync_StepsToCatchUp(1060), c.steps);
    }
    ASSERT_EQ(bz_Mech_SetStepTime(0.04f), 0);
}

TEST_F(MechFrameTest, AGapOverHalfASecondRealigns)
{
    bz_Mech_SetTime(1030 - 600);
    const uint32_t steps = bz_Mech_StepsRun(), overruns = bz_Mech_Overruns();
    ASSERT_EQ(bz_Mech_Frame(), 0);
    EXPECT_EQ(bz_Mech_StepsRun() - steps, 1u);
    EXPECT_EQ(bz_Mech_Overruns(), overruns);
    EXPECT_EQ(bz_Mech_GetTimeMs(), 1040u);
}

TEST_F(MechFrameTest, AClockJumpOfHoursLeavesNoNaN)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    counter_.AdvanceMs(3ull * 3600 * 1000);
    bz_Timer_SmoothFrame();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(bz_Mech_Frame(), 0);
    const BZDObject *body = bz_Mech_Body(a);
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(std::isfinite(body->startTransform.row[r].v[i]));
    EXPECT_TRUE(std::isfinite(bz_Mech_GetRenderLag()));
}

TEST_F(MechFrameTest, TheStepTimeIsRefusedWhenNotPositiveAndKeepsOneSession)
{
    EXPECT_EQ(bz_Mech_SetStepTime(0.0f), BZ_DYN_BAD_ATTRIBUTE);
    EXPECT_EQ(bz_Mech_SetStepTime(-1.0f), BZ_DYN_BAD_ATTRIBUTE);
    EXPECT_EQ(bz_Mech_GetStepPeriod(), 40);
    int before = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        before += std::string(s->name) == "MECHANICS";
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(bz_Mech_SetStepTime(i % 2 ? 0.02f : 0.04f), 0);
    int after = 0;
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        after += std::string(s->name) == "MECHANICS";
    EXPECT_EQ(before, 1);
    EXPECT_EQ(after, 1);
    EXPECT_EQ(bz_Mech_GetStepPeriod(), 20);
}

// Every stage of one step, logged through the hooks and the frame events' links.
int32_t LogAction(bzDynSlot *, bzDynLinkHandlers *action, bzDynLinkHandlers *, void *)
{
    for (size_t i = 0; i < gActions.size(); ++i)
        if (action == gActions[i])
            gStages.push_back("event " + std::to_string(i));
    return 0;
}

TEST_F(MechFrameTest, OneStepsStagesRunInOrder)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_STEPPED), 0);
    gActions.clear();
    for (int32_t i = 0; i < BZ_MECH_EVENT_COUNT; ++i)
    {
        const bzDynLinkCallbacks callbacks{nullptr, nullptr, LogAction};
        bzDynLinkHandlers *action = bz_Dyn_CreateShortHandlerTable(0, &callbacks);
        gActions.push_back(action);
        // Every-time and periodic gates (period 0) with the force word run on every run.
        const bzBehaviourPeriodic force{1, 0.0f, 0.0f};
        ASSERT_NE(bz_Dyn_AddLink(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement),
                                 bz_Mech_FrameEvent(i), action, 0, &force, nullptr),
                  nullptr);
    }
    bzMechHooks hooks{};
    hooks.prePhysics = [] { gStages.push_back("pre-physics"); };
    hooks.contactReport = nullptr;
    bz_Mech_SetHooks(&hooks);
    bz_Mech_SetTime(1030 - 40);
    ASSERT_EQ(bz_Mech_Frame(), 0);
    const std::vector<std::string> expected = {
        "event 0", "event 1", "event 2", "event 3", "pre-physics", "event 4",
        "event 5", "event 6", "event 7", "event 8", "event 9",
    };
    EXPECT_EQ(gStages, expected);
    gStages.clear();
    ASSERT_EQ(bz_Mech_Frame(), 0); // no step due
    EXPECT_EQ(gStages,
              (std::vector<std::string>{"event 0", "event 1", "event 10", "event 8", "event 9"}));
    bz_Dyn_DestroyElementLinks(reinterpret_cast<bzDynSlot *>(&a->dynamicsElement));
    for (bzDynLinkHandlers *action : gActions)
        bz_Dyn_DestroyHandlerTable(action);
    gActions.clear();
    bz_Mech_SetHooks(nullptr);
}

// One logging binding per trigger class on a body, through a two-step mechanics frame and then
// the engine's render points: each class runs at its moment, in the bindings' order.
int32_t LogClass(bzDynSlot *, bzDynLinkHandlers *trigger)
{
    for (int32_t cls = 0; cls < BZ_BEHAVIOUR_TRIGGER_COUNT; ++cls)
        if (bz_Behaviour_Trigger(cls) == trigger)
            gStages.push_back(std::to_string(cls));
    return 0;
}

TEST_F(MechFrameTest, BehaviourClassesRunAtTheirMomentsInOrder)
{
    ASSERT_EQ(bz_Behaviour_Init(), 0);
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_STEPPED), 0);
    auto *slot = reinterpret_cast<bzDynSlot *>(&a->dynamicsElement);
    const bzBehaviourCallback fn = LogClass;
    const bzBehaviourPeriodic force{1, 0.0f, 0.0f}; // every run, whatever the view flags
    for (int32_t cls = 0; cls <= 16; ++cls)
        ASSERT_NE(bz_Dyn_AddLink(slot, bz_Behaviour_Trigger(cls),
                                 bz_Behaviour_Action(BZ_BEHAVIOUR_BODY_CONTROL, 0), 0, &force, &fn),
                  nullptr)
            << cls;
    bz_Mech_SetTime(1030 - 80);
    ASSERT_EQ(bz_Mech_Frame(), 0);
    const std::vector<std::string> step = {"0", "9", "1", "10", "2", "11"};
    std::vector<std::string> expected = {"7", "15"};
    expected.insert(expected.end(), step.begin(), step.end());
    expected.insert(expected.end(), step.begin(), step.end());
    expected.insert(expected.end(), {"8", "16"});
    EXPECT_EQ(gStages, expected);
    gStages.clear();
    ASSERT_EQ(bz_Mech_Frame(), 0); // no step due: class 3 too
    EXPECT_EQ(gStages, (std::vector<std::string>{"7", "15", "3", "8", "16"}));
    gStages.clear();
    bz_Behaviour_RenderPoint(1);
    bz_Behaviour_RenderPoint(2);
    bz_Behaviour_RenderPoint(0);
    EXPECT_EQ(gStages, (std::vector<std::string>{"5", "13", "6", "14", "4", "12"}));
    bz_Dyn_DestroyElementLinks(slot);
}

// The step's release tells the subscribers of the attributes it held (1-3: the dynamics matrix
// and the velocities) at every step; the mass (attribute 4), changed once, was told once.
int gMassTold, gStepTold;

TEST_F(MechFrameTest, TheStepsReleaseTellsOnlyTheAttributesItHeld)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_STEPPED), 0);
    auto *slot = reinterpret_cast<bzDynSlot *>(&a->dynamicsElement);
    gMassTold = gStepTold = 0;
    bzDynSubscriber *mass = bz_DynCtl_AddSubscriber(
        bz_Mech_Class(), 1u << 4,
        [](bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *) { ++gMassTold; });
    bzDynSubscriber *held = bz_DynCtl_AddSubscriber(
        bz_Mech_Class(), 0xE,
        [](bzDynSlot *, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *) { ++gStepTold; });
    ASSERT_TRUE(mass && held);
    const float kg = 3.0f;
    ASSERT_EQ(bz_DynCtl_SetAttributeChecked(slot, 4, &kg), 0);
    float read = 0.0f;
    ASSERT_EQ(bz_DynCtl_GetAttribute(slot, 4, &read), 0);
    ASSERT_EQ(gMassTold, 1);
    bz_Mech_SetTime(1030 - 120);
    ASSERT_EQ(bz_Mech_Frame(), 0); // three steps
    EXPECT_EQ(gStepTold, 3);
    EXPECT_EQ(gMassTold, 1);
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(mass), 0);
    EXPECT_EQ(bz_DynCtl_RemoveSubscriber(held), 0);
}

TEST_F(MechFrameTest, MechanicsCarriesTheRenderLagAndReplaysIt)
{
    bz_Replay_Shutdown();
    ASSERT_EQ(bz_Replay_Start(2, 0, 100000), BZ_REPLAY_OK);
    bz_Replay_RecordOn();
    bz_Mech_SetTime(1030 - 40);
    ASSERT_EQ(bz_Mech_Frame(), 0);
    bzReplaySession *session = bz_Mech_Session();
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->eventTotal, 1u);
    const float lag = bz_Mech_GetRenderLag();
    EXPECT_FLOAT_EQ(lag, 0.01f);
    const float played = 0.025f;
    session->apply(session, &played, nullptr, 0, 1.0f);
    EXPECT_FLOAT_EQ(bz_Mech_GetRenderLag(), played);
    bz_Replay_Shutdown();
}

TEST_F(MechFrameTest, NoStepRunsDuringPlayback)
{
    bzLump *a = BodyLump();
    ASSERT_EQ(bz_Mech_AddToWorld(a, nullptr, nullptr, nullptr, BZ_MECH_SIMULATED), 0);
    PlayingReplay replay(40);
    bz_Mech_SetTime(0);
    const uint32_t steps = bz_Mech_StepsRun();
    ASSERT_EQ(bz_Mech_Frame(), 0);
    EXPECT_EQ(bz_Mech_StepsRun(), steps);
}
} // namespace
