// Behaviour binding gates: when the every-time and periodic gates let a binding's action run.
#include "MechTestSupport.h"

#include "dynamics/mechanics/Behaviour.h"
#include "dynamics/controller/DynLink.h"
#include "scene/Lump.h"

#include <vector>

namespace
{
// Which of the runs at these times fire.
std::vector<int> Fires(bzBehaviourPeriodic gate, const std::vector<float> &times)
{
    std::vector<int> fired;
    for (float t : times)
        fired.push_back(bz_Behaviour_PeriodicGate(nullptr, &gate, t));
    return fired;
}

TEST(BehaviourGate, PeriodicGateTable)
{
    const float p = 0.5f, t = 10.0f;
    struct
    {
        const char *what;
        float period;
        std::vector<float> times;
        std::vector<int> fired;
    } const cases[] = {
        // First at t, the second two periods later, then every period.
        {"keeps time",
         p,
         {t, t + p, t + 1.5f * p, t + 2 * p, t + 2.5f * p, t + 3 * p},
         {1, 0, 0, 1, 0, 1}},
        // After the second firing (at t + 2p) the gate keeps t + 2p as its last time; a run
        // at t + 5p is three periods behind it and fires on three runs in a row, then waits.
        {"three behind",
         p,
         {t, t + 2 * p, t + 5 * p, t + 5 * p, t + 5 * p, t + 5 * p},
         {1, 1, 1, 1, 1, 0}},
        {"period 0 every run", 0.0f, {t, t, t + 0.01f, t + 0.02f}, {1, 1, 1, 1}},
        // Far behind: one firing, then the rhythm starts again from that run.
        {"far behind",
         p,
         {t, t + 100 * p, t + 100 * p, t + 100.5f * p, t + 101 * p},
         {1, 1, 0, 0, 1}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Fires(bzBehaviourPeriodic{0, c.period, 0.0f}, c.times), c.fired) << c.what;
    EXPECT_EQ(bz_Behaviour_PeriodicGate(nullptr, nullptr, t), 0);
}

class BehaviourGateBody : public MechTest
{
};

int gActions;
int32_t CountAction(bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
{
    ++gActions;
    return 0;
}

// On a body the every-time gate with a zero word waits for the lump's run flags; a non-zero
// word always lets it run, through a link of the gate.
TEST_F(BehaviourGateBody, EveryTimeGateOnABodyWaitsForTheRunFlags)
{
    bzLump *body = BodyLump();
    auto *slot = reinterpret_cast<bzDynSlot *>(&body->dynamicsElement);
    body->flags &= ~BZ_BEHAVIOUR_RUN_FLAGS;
    EXPECT_EQ(bz_Behaviour_EveryTimeGate(slot, 0), 0);
    EXPECT_EQ(bz_Behaviour_EveryTimeGate(slot, 1), 1);
    body->flags |= 0x8000;
    EXPECT_EQ(bz_Behaviour_EveryTimeGate(slot, 0), 1);
    body->flags &= ~BZ_BEHAVIOUR_RUN_FLAGS;
    // An object that is not a body always runs.
    bzLump *plain = Lump();
    EXPECT_EQ(bz_Behaviour_EveryTimeGate(reinterpret_cast<bzDynSlot *>(&plain->dynamicsElement), 0),
              1);

    const bzDynLinkCallbacks gate = {nullptr, nullptr, bz_Behaviour_EveryTimeTrigger};
    const bzDynLinkCallbacks action = {nullptr, nullptr, CountAction};
    bzDynLinkHandlers *trigger = bz_Dyn_CreateHandlerTable(4, &gate);
    bzDynLinkHandlers *act = bz_Dyn_CreateHandlerTable(0, &action);
    ASSERT_NE(trigger, nullptr);
    ASSERT_NE(act, nullptr);
    const uint32_t zero = 0, one = 1;
    bzDynLink *held = bz_Dyn_AddLink(slot, trigger, act, 0, &zero, nullptr);
    bzDynLink *forced = bz_Dyn_AddLink(slot, trigger, act, 0, &one, nullptr);
    ASSERT_NE(held, nullptr);
    ASSERT_NE(forced, nullptr);
    gActions = 0;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(held), 0);
    EXPECT_EQ(gActions, 0);
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(forced), 0);
    EXPECT_EQ(gActions, 1);
    body->flags |= 0x4000;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(held), 0);
    EXPECT_EQ(gActions, 2);
    bz_Dyn_DestroyElementLinks(slot);
    bz_Dyn_DestroyHandlerTable(trigger);
    bz_Dyn_DestroyHandlerTable(act);
}
} // namespace
