// Active items read from "[ACTIVE_ITEM]" blocks: edge and plain triggers on another item's
// state, random timers, the start-of-level trigger, the callback effects and their reruns, the
// pressure pads' fractions, impact triggers on a placed accessory, and the reports of names that
// resolve to nothing.
#include "AccessoryWorld.h"

#include "core/Error.h"
#include "game/world/ContactReactions.h"
#include "game/world/PhysicsHooks.h"
#include "scene/Lump.h"
#include "support/TestSupport.h"
#include "text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{
class ActiveItemsTest : public AccessoryWorldTest
{
protected:
    static void Parse(const std::string &text)
    {
        GameTextLines lines = Lines(text);
        ActiveItems_ParseLines(&lines);
        TextLines_Free(&lines);
    }
    // Resolves the names with exactly one report, of that caption, naming the name.
    static void LoadWithOneReport(const char *caption, const char *name)
    {
        const uint32_t before = bz_Error_ReportCount();
        ActiveItems_Load();
        EXPECT_EQ(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), caption);
        EXPECT_NE(std::string(bz_Error_LastReportText()).find(std::string("Name = ") + name),
                  std::string::npos);
    }
    static void Run(int32_t frames, float step, float *time)
    {
        for (int32_t i = 0; i < frames; ++i)
            ActiveItems_UpdateAll(step, *time += step);
    }
};

// A trigger on the other item's bit 0 that sets bit 0, and a timer that clears it 0.1 s later.
std::string Follower(const char *name, const char *triggerKey)
{
    return std::string("[ACTIVE_ITEM]\n") + name + "\n0\n0\n" + triggerKey +
           "1\n0\n4294967295\n1\nCROSS_STATE\nLeader\n1\n1\n"
           "<TIMER>\n1\n1\n0.1\n4294967294\n0\n";
}

TEST_F(ActiveItemsTest, AnEdgeTriggerThatStaysTrueChangesTheStateOnce)
{
    Parse("[ACTIVE_ITEM]\nLeader\n1\n0\n" + Follower("Plain", "<TRIGGER>\n") +
          Follower("Edge", "<EDGE_TRIGGER>\n0\n"));
    ActiveItems_Load();
    ActiveItem *plain = ActiveItems_Find("Plain");
    ActiveItem *edge = ActiveItems_Find("Edge");
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(edge, nullptr);
    ASSERT_NE(edge->triggers, nullptr);
    EXPECT_EQ(edge->triggers->edgeSlot, 0);
    EXPECT_EQ(plain->triggers->edgeSlot, -1);
    float time = 1.0f;
    int32_t plainSet = 0, edgeSet = 0;
    for (int32_t f = 0; f < 50; ++f)
    {
        Run(1, 0.04f, &time);
        plainSet += plain->state & 1u;
        edgeSet += edge->state & 1u;
    }
    // The edge item's bit stands until the timer's 0.1 s are reached at the third frame (two
    // frames set) and never comes back; the plain one is set again the frame after each clearing.
    EXPECT_EQ(edgeSet, 2);
    EXPECT_GT(plainSet, 30);
    EXPECT_EQ(edge->state & 1u, 0u);
}

TEST_F(ActiveItemsTest, ARandomTimerOfOneToThreeSecondsFiresInThatSpan)
{
    Parse("[ACTIVE_ITEM]\nClock\n0\n0\n<RANDOM_TIMER>\n1\n0\n1.0\n3.0\n4294967295\n1\n");
    ActiveItem *clock = ActiveItems_Find("Clock");
    ASSERT_NE(clock, nullptr);
    ASSERT_NE(clock->timers, nullptr);
    EXPECT_FLOAT_EQ(clock->timers->period, 3.0f);
    EXPECT_FLOAT_EQ(clock->timers->range, 2.0f);
    constexpr float kStep = 0.01f;
    float least = 100.0f, most = 0.0f, time = 0.0f;
    for (int32_t trial = 0; trial < 200; ++trial)
    {
        // A frame with the condition off draws the timer's start; then it holds.
        clock->state = 1;
        Run(1, kStep, &time);
        clock->state = 0;
        float waited = 0.0f;
        while (clock->state == 0 && waited < 10.0f)
        {
            Run(1, kStep, &time);
            waited += kStep;
        }
        least = std::min(least, waited);
        most = std::max(most, waited);
    }
    EXPECT_GE(least, 1.0f - 2 * kStep);
    EXPECT_LE(most, 3.0f + 2 * kStep);
    // Spread over the span, not one value.
    EXPECT_LT(least, 1.3f);
    EXPECT_GT(most, 2.7f);
}

TEST_F(ActiveItemsTest, StartLevelFiresOnTheFirstUpdateOnly)
{
    Parse("[ACTIVE_ITEM]\nOpening\n0\n0\n<TRIGGER>\n0\n0\n0\n1\nSTART_LEVEL\n");
    ActiveItem *item = ActiveItems_Find("Opening");
    ASSERT_NE(item, nullptr);
    float time = 0.0f;
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 1u);
    item->state = 6;
    Run(20, 0.04f, &time);
    EXPECT_EQ(item->state, 6u);
}

// A value line whose first token is empty (it begins with a comma) is a value line with no
// value: the field keeps what it had, and the line before's token is not read into it again.
TEST_F(ActiveItemsTest, ALineWithAnEmptyFirstTokenLeavesItsFieldAsItWas)
{
    Parse("[ACTIVE_ITEM]\nGate\n3\n,9\n"
          "<TIMER>\n7\n,5\n4\n,\n2\n"
          "<EFFECT>\n1\n1\nBell\nSOUND\n,chime\n6\n");
    ActiveItem *gate = ActiveItems_Find("Gate");
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->state, 3u);
    EXPECT_EQ(gate->spare, 0u);
    ASSERT_NE(gate->timers, nullptr);
    EXPECT_EQ(gate->timers->mask, 7u);
    EXPECT_EQ(gate->timers->value, 0u);
    EXPECT_FLOAT_EQ(gate->timers->period, 4.0f);
    EXPECT_EQ(gate->timers->andMask, 0u);
    EXPECT_EQ(gate->timers->orMask, 2u);
    ASSERT_NE(gate->effects, nullptr);
    EXPECT_EQ(gate->effects->kind, 1);
    EXPECT_STREQ(gate->effects->accessory, "Bell");
    EXPECT_STREQ(gate->effects->sound, "");
    EXPECT_EQ(gate->effects->soundFlags, 6u);
}

int32_t gSwings = 0;
int32_t gSnaps = 0;

TEST_F(ActiveItemsTest, ACallbackThatChangesTheStateRerunsTheEffectsFromTheHead)
{
    gSwings = gSnaps = 0;
    for (ActiveEffectRow &row : gActiveItems.callbacks.effects)
    {
        if (std::strcmp(row.name, "ITEM_SWING") == 0)
            row.function = [](bzLump *, uint32_t, uint32_t state, ActiveItem *)
            {
                ++gSwings;
                return state;
            };
        if (std::strcmp(row.name, "ITEM_SNAP") == 0)
            row.function = [](bzLump *, uint32_t, uint32_t state, ActiveItem *)
            {
                ++gSnaps;
                return state | 2u;
            };
    }
    // Effects run newest first: the snap (on bit 0) changes the state, the list runs again
    // against the state before the update, so the swing (on bit 1) runs in that second pass and
    // the snap once more, which now returns the state it is given and ends the reruns.
    Parse("[ACTIVE_ITEM]\nSign\n0\n0\n"
          "<EFFECT>\n2\n2\nNone\nITEM_SWING\n"
          "<EFFECT>\n1\n1\nNone\nITEM_SNAP\n"
          "<TRIGGER>\n1\n0\n4294967295\n1\nSTART_LEVEL\n");
    ActiveItem *item = ActiveItems_Find("Sign");
    ASSERT_NE(item, nullptr);
    float time = 0.0f;
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 3u);
    EXPECT_EQ(gSnaps, 2);
    EXPECT_EQ(gSwings, 1);
    // A callback that returns the state it is given does not rerun the list, and nothing runs
    // again while the state stays.
    Run(5, 0.04f, &time);
    EXPECT_EQ(gSwings, 1);
    EXPECT_EQ(gSnaps, 2);
}

TEST_F(ActiveItemsTest, ACallbackThatPutsTheStateBackStartsNothingOfTheStateItReturnsTo)
{
    gSwings = 0;
    for (ActiveEffectRow &row : gActiveItems.callbacks.effects)
        if (std::strcmp(row.name, "ITEM_SWING") == 0)
            row.function = [](bzLump *, uint32_t, uint32_t state, ActiveItem *)
            {
                ++gSwings;
                return state;
            };
    // The trigger sets bit 0; "RELEASE" finds no body to let go and gives the old state back;
    // the swing belongs to bit 0 clear, which held before the update as well.
    Parse("[ACTIVE_ITEM]\nGate\n0\n0\n"
          "<EFFECT>\n1\n0\nNone\nITEM_SWING\n"
          "<EFFECT>\n1\n1\nNone\nRELEASE\n"
          "<TRIGGER>\n1\n0\n4294967295\n1\nSTART_LEVEL\n");
    ActiveItem *item = ActiveItems_Find("Gate");
    ASSERT_NE(item, nullptr);
    float time = 0.0f;
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 0u);
    EXPECT_EQ(gSwings, 0);
}

TEST_F(ActiveItemsTest, PressurePadFractions)
{
    struct Case
    {
        int32_t test;
        float f, p1, p2;
        int32_t fires;
    };
    const Case cases[] = {
        {ACTIVE_PAD_ABOVE, 0.6f, 0.5f, 0, 1},      {ACTIVE_PAD_ABOVE, 0.5f, 0.5f, 0, 0},
        {ACTIVE_PAD_BELOW, 0.4f, 0.5f, 0, 1},      {ACTIVE_PAD_BELOW, 0.5f, 0.5f, 0, 0},
        {ACTIVE_PAD_BETWEEN, 0.5f, 0.2f, 0.8f, 1}, {ACTIVE_PAD_BETWEEN, 0.2f, 0.2f, 0.8f, 0},
        {ACTIVE_PAD_BETWEEN, 0.9f, 0.2f, 0.8f, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ActiveItems_PadFires(c.test, c.f, c.p1, c.p2), c.fires) << c.test << " " << c.f;
    // Percentages in the file are stored times 0.01.
    Parse(
        "[ACTIVE_ITEM]\nPad\n0\n0\n<TRIGGER>\n0\n0\n0\n1\nPRESSURE_PAD\nPlate\nBETWEEN\n20\n80\n");
    const ActiveItem *pad = ActiveItems_Find("Pad");
    ASSERT_NE(pad, nullptr);
    ASSERT_NE(pad->triggers, nullptr);
    EXPECT_EQ(pad->triggers->padTest, ACTIVE_PAD_BETWEEN);
    EXPECT_FLOAT_EQ(pad->triggers->parameters[0], 0.2f);
    EXPECT_FLOAT_EQ(pad->triggers->parameters[1], 0.8f);
}

TEST_F(ActiveItemsTest, AnImpactOnTheAccessoryAtLeastTheStrengthFiresItsTrigger)
{
    bzLump *sign = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Sign1");
    bz_Lump_Attach(gAccessories.noneCollide, sign);
    Parse("[ACTIVE_ITEM]\nSwing\n0\n0\n<TRIGGER>\n0\n0\n4294967295\n4\nIMPACT\nSign1\n100\n");
    ActiveItems_Load();
    ActiveItem *item = ActiveItems_Find("Swing");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->triggers->object, sign);
    float time = 0.0f;
    int32_t hitter = 0;
    ActiveItems_ImpactTrigger(sign, 99.0f, &hitter);
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 0u);
    EXPECT_EQ(item->hitter, nullptr);
    ActiveItems_ImpactTrigger(sign, 100.0f, &hitter);
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 4u);
    EXPECT_EQ(item->hitter, &hitter);
}

TEST_F(ActiveItemsTest, AContactOnAnAccessoryGivesItsImpactTriggerTheOtherPartyAsHitter)
{
    Type("Crate", "");
    GameTextLines lines = Lines("[ACCESSORY]\n<NAME>\nCrate\n<INSTANCE_NAME>\nCrate1\n"
                                "<POSITION>\n1 0 0\n0 1 0\n0 0 1\n2 0 3\n");
    Accessories_LoadEntry(&lines, "Town", "Square");
    TextLines_Free(&lines);
    Parse("[ACTIVE_ITEM]\nKnock\n0\n0\n<TRIGGER>\n0\n0\n4294967295\n1\nIMPACT\nCrate1\n10\n");
    ActiveItems_Load();
    ActiveItem *item = ActiveItems_Find("Knock");
    ASSERT_NE(item, nullptr);
    bzLump *crate = static_cast<bzLump *>(item->triggers->object);
    ASSERT_NE(crate, nullptr);
    bzLump *ball = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Ball");
    BZDObject self = {}, other = {};
    self.owner = crate;
    other.owner = ball;
    GameContactEvent e = {};
    e.self = &self;
    e.other = &other;
    e.workingStrength = 20.0f;
    gGameContactReactions.hitAccessory(&e);
    float time = 0.0f;
    Run(1, 0.04f, &time);
    EXPECT_EQ(item->state, 1u);
    EXPECT_EQ(item->hitter, ball);
    bz_Lump_Destroy(ball);
}

TEST_F(ActiveItemsTest, ALimitTriggersCheckIsFoundByItsExactName)
{
    struct Case
    {
        const char *check;
        bool found;
        bool reported;
    } cases[] = {
        {"CHECK_JOINT_STATE", true, false},
        {"Check_Joint_State", false, true},
        {"default", false, false}, // the keyword, in any case
    };
    for (const Case &k : cases)
    {
        ActiveItems_Clear(1);
        const uint32_t before = bz_Error_ReportCount();
        Parse(std::string("[ACTIVE_ITEM]\nDoor\n0\n0\n<TRIGGER>\n0\n0\n0\n1\nLIMIT\nDoor1\n"
                          "UPPER\n") +
              k.check + "\n");
        ActiveItem *item = ActiveItems_Find("Door");
        ASSERT_NE(item, nullptr);
        ASSERT_NE(item->triggers, nullptr);
        EXPECT_EQ(item->triggers->check != nullptr, k.found) << k.check;
        EXPECT_EQ(bz_Error_ReportCount(), before + (k.reported ? 1u : 0u)) << k.check;
        if (k.reported)
        {
            EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't find callback");
        }
    }
}

// The three tables of named callbacks, with their rows, and the file's names looked up in them:
// an activation or check callback a test puts in a row is the one an item file's name binds.
TEST_F(ActiveItemsTest, TheCallbackTableHoldsTheThreeTablesTheFilesNamesAreLookedUpIn)
{
    const ActiveItemCallbackTable &table = gActiveItems.callbacks;
    const std::vector<std::string> effects = {"RELEASE", "MAKE_SOLID", "JOINT_MOVE", "ITEM_SNAP",
                                              "ITEM_SWING"};
    const std::vector<std::string> activations = {"JOINT_ACTIVATE", "JOINT_ACTIVATE_NON_SOLID"};
    std::vector<std::string> names;
    for (const ActiveEffectRow &row : table.effects)
    {
        names.push_back(row.name);
        EXPECT_NE(row.function, nullptr) << row.name;
    }
    EXPECT_EQ(names, effects);
    names.clear();
    for (const ActiveActivationRow &row : table.activations)
    {
        names.push_back(row.name);
        EXPECT_NE(row.function, nullptr) << row.name;
    }
    EXPECT_EQ(names, activations);
    ASSERT_EQ(ACTIVE_CHECK_CALLBACKS, 1);
    EXPECT_STREQ(table.checks[0].name, "CHECK_JOINT_STATE");
    EXPECT_NE(table.checks[0].function, nullptr);

    const ActiveActivationCallback heard = [](bzLump *, ActiveItem *, int32_t) {};
    const ActiveCheckCallback checked = [](bzLump *, BZDObject *, bzPhysLimit *, int32_t)
    { return 2; };
    gActiveItems.callbacks.activations[1].function = heard;
    gActiveItems.callbacks.checks[0].function = checked;
    Parse("[ACTIVE_ITEM]\nGate\n0\n0\n<ACTIVATE>\nGate1\nJOINT_ACTIVATE_NON_SOLID\n"
          "<TRIGGER>\n0\n0\n0\n1\nLIMIT\nGate1\nLOWER\nCHECK_JOINT_STATE\n");
    const ActiveItem *item = ActiveItems_Find("Gate");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->activate, heard);
    ASSERT_NE(item->triggers, nullptr);
    EXPECT_EQ(item->triggers->check, checked);
}

// Impact and limit triggers stand in the level's list of their kind, newest first, each with its
// item; the physics callbacks find them there, and a new level starts with both lists empty.
TEST_F(ActiveItemsTest, ImpactAndLimitTriggersStandInTheLevelsListsOfTheirKind)
{
    bzLump *sign = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Sign1");
    bzLump *door = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Door1");
    bz_Lump_Attach(gAccessories.noneCollide, sign);
    bz_Lump_Attach(gAccessories.noneCollide, door);
    Parse("[ACTIVE_ITEM]\nSwing\n0\n0\n"
          "<TRIGGER>\n0\n0\n4294967295\n1\nIMPACT\nSign1\n100\n"
          "<TRIGGER>\n0\n0\n4294967295\n2\nLIMIT\nDoor1\nUPPER\nDEFAULT\n"
          "<TRIGGER>\n0\n0\n4294967295\n8\nSNAP\nSign1\n"
          "[ACTIVE_ITEM]\nRattle\n0\n0\n"
          "<TRIGGER>\n0\n0\n4294967295\n1\nIMPACT\nSign1\n50\n");
    ActiveItems_Load();
    ActiveItem *swing = ActiveItems_Find("Swing");
    ActiveItem *rattle = ActiveItems_Find("Rattle");
    ASSERT_TRUE(swing && rattle);
    struct Entry
    {
        ActiveItem *item;
        int32_t kind;
        bool operator==(const Entry &) const = default;
    };
    const auto entries = [](const ActiveTriggerLink *l)
    {
        std::vector<Entry> out;
        for (; l; l = l->next)
            out.push_back({l->item, l->trigger->kind});
        return out;
    };
    EXPECT_EQ(
        entries(gActiveItems.impactTriggers),
        (std::vector<Entry>{{rattle, ACTIVE_TRIGGER_IMPACT}, {swing, ACTIVE_TRIGGER_IMPACT}}));
    EXPECT_EQ(entries(gActiveItems.limitTriggers),
              (std::vector<Entry>{{swing, ACTIVE_TRIGGER_LIMIT}}));
    // A hit of 60 is strong enough for the rattle alone; the door at its upper end.
    int32_t hitter = 0;
    ActiveItems_ImpactTrigger(sign, 60.0f, &hitter);
    EXPECT_EQ(ActiveItems_ContactTrigger(door, nullptr, nullptr, 1), 1);
    float time = 0.0f;
    Run(1, 0.04f, &time);
    EXPECT_EQ(rattle->state, 1u);
    EXPECT_EQ(rattle->hitter, &hitter);
    EXPECT_EQ(swing->state, 2u);
    EXPECT_EQ(swing->hitter, nullptr);
    ActiveItems_Clear(1);
    EXPECT_EQ(gActiveItems.impactTriggers, nullptr);
    EXPECT_EQ(gActiveItems.limitTriggers, nullptr);
}

TEST_F(ActiveItemsTest, NamesThatResolveToNothingAreReported)
{
    KeepAlive keep;
    const uint32_t before = bz_Error_ReportCount();
    Parse("[ACTIVE_ITEM]\nBroken\n0\n0\n"
          "<TRIGGER>\n0\n0\n0\n1\nWOBBLE\n"           // no such kind: dropped
          "<EFFECT>\n0\n0\nSign1\nNO_SUCH_CALLBACK\n" // no such callback
          "<TRIGGER>\n0\n0\n0\n1\nSNAP\nGone\n"
          "<TRIGGER>\n0\n0\n0\n1\nCROSS_STATE\nNobody\n1\n1\n"
          "<TRIGGER>\n0\n0\n0\n1\nMATERIAL\nNoMaterial\n"
          "<EFFECT>\n0\n0\nAlsoGone\nITEM_SWING\n");
    EXPECT_EQ(bz_Error_ReportCount(), before + 2);
    ActiveItem *item = ActiveItems_Find("Broken");
    ASSERT_NE(item, nullptr);
    int32_t triggers = 0;
    for (const ActiveItemTrigger *t = item->triggers; t; t = t->next)
        ++triggers;
    EXPECT_EQ(triggers, 3);
    ActiveItems_Load();
    EXPECT_EQ(bz_Error_ReportCount(), before + 6);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't find trigger accessory");
    // The unresolved ones do nothing.
    float time = 0.0f;
    Run(10, 0.04f, &time);
    EXPECT_EQ(item->state, 0u);
}

// An item bound by "<ACTIVATE>" to two accessories hears the waking and resting of both; a
// binding to an accessory that is not placed is reported and hears nothing.
TEST_F(ActiveItemsTest, EveryActivationBindingOfAnItemIsHeard)
{
    KeepAlive keep;
    bzLump *gate = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Gate1");
    bzLump *bar = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Bar1");
    bz_Lump_Attach(gAccessories.root, gate);
    bz_Lump_Attach(gAccessories.noneCollide, bar);
    Parse("[ACTIVE_ITEM]\nBarrier\n0\n0\n<ACTIVATE>\nGate1\nJOINT_ACTIVATE\n"
          "<ACTIVATE>\nBar1\nJOINT_ACTIVATE_NON_SOLID\n<ACTIVATE>\nNowhere\nJOINT_ACTIVATE\n");
    LoadWithOneReport("Couldn't find trigger accessory", "Nowhere");
    ActiveItem *item = ActiveItems_Find("Barrier");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->activate, nullptr);
    struct Heard
    {
        bzLump *lump;
        ActiveItem *item;
        int32_t on;
        bool operator==(const Heard &) const = default;
    };
    static std::vector<Heard> heard;
    heard.clear();
    item->activate = [](bzLump *lump, ActiveItem *it, int32_t on) {
        heard.push_back({lump, it, on});
    };
    ActiveItems_Activated(gate, 1);
    ActiveItems_Activated(bar, 1);
    ActiveItems_Activated(gate, 0);
    const std::vector<Heard> expected = {{gate, item, 1}, {bar, item, 1}, {gate, item, 0}};
    EXPECT_EQ(heard, expected);
}

// "<AI_ATTRACTION>": the mask, the value, the accessory, the offset, four numbers and a word;
// the load places it at the accessory's position plus the offset, and reports an accessory
// that is not placed.
TEST_F(ActiveItemsTest, AnAttractionStandsAtItsAccessoryPlusTheOffset)
{
    KeepAlive keep;
    bzLump *stall = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Stall1");
    bz_Lump_GetMatrix(stall)->row[3] = bzV3{{{10.0f, 0.5f, 20.0f}}};
    bz_Lump_Attach(gAccessories.root, stall);
    Parse("[ACTIVE_ITEM]\nMarket\n0\n0\n"
          "<AI_ATTRACTION>\n3\n1\nStall1\n1.5\n2\n-0.5\n0.25\n0.5\n0.75\n1\n7\n"
          "<AI_ATTRACTION>\n1\n1\nGoneStall\n0\n0\n0\n0\n0\n0\n0\n0\n");
    LoadWithOneReport("Couldn't find attraction accessory", "GoneStall");
    ActiveItem *item = ActiveItems_Find("Market");
    ASSERT_NE(item, nullptr);
    int32_t count = 0;
    const ActiveItemAttraction *found = nullptr;
    for (const ActiveItemAttraction *a = gActiveItems.attractions; a; a = a->next, ++count)
    {
        EXPECT_EQ(a->item, item);
        if (std::strcmp(a->accessory, "Stall1") == 0)
        {
            found = a;
        }
        else
        {
            EXPECT_EQ(a->lump, nullptr);
        }
    }
    EXPECT_EQ(count, 2);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->lump, stall);
    EXPECT_EQ(found->mask, 3u);
    EXPECT_EQ(found->value, 1u);
    EXPECT_FLOAT_EQ(found->position[0], 11.5f);
    EXPECT_FLOAT_EQ(found->position[1], 2.5f);
    EXPECT_FLOAT_EQ(found->position[2], 19.5f);
    const float values[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(found->values[i], values[i]);
    EXPECT_EQ(found->word, 7u);
}
} // namespace
