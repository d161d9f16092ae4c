/*
 * Exercises the dynamics links, which join an element's slot to a trigger table and an action
 * table, each link carrying trigger data and a four-word action block. The fixture makes a trigger
 * table of data size 4 and an action table of 16, whose callbacks append "<table> <what> <first
 * word>" to the shared DynLog, so each test compares the log's entries and order with what it
 * expects. The tests cover calling a link, self-destroying links, pool counts, suspension,
 * templates, allocation failure, and callbacks that destroy links or elements during a walk. SetUp
 * must run before Add, since Add uses the tables and the element SetUp builds.
 */
#include "DynTestSupport.h"

#include "RawAllocFailure.h"

#include "core/Error.h"
#include "core/Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
// Handler tables whose callbacks log "<table> <what> <first data word>" and answer what the
// test sets.
int32_t gTriggerAnswer = 1;
// Both answers are globals because the callbacks are captureless lambdas; a test sets 0 to make
// the trigger hold the action back, or to make the action fail.
int32_t gActionAnswer = 1;

// Copies four bytes with memcpy, so the data pointer needs no int32_t alignment; it reads a link's
// own trigger field and pool-held action data alike.
int32_t Word(const void *data)
{
    int32_t w = 0;
    std::memcpy(&w, data, sizeof w);
    return w;
}

void Log(const char *table, const char *what, const void *data)
{
    // One string per callback, so a whole call sequence can be compared as a vector of strings.
    DynLog().push_back(std::string(table) + " " + what + " " + std::to_string(Word(data)));
}

// The first slot is the init callback, left null here; the second runs on destroy and the third on
// call, and its return value decides whether the action runs.
const bzDynLinkCallbacks kTrigger = {
    nullptr,
    [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *d)
    { Log("trigger", "destroy", d); },
    [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *d)
    {
        Log("trigger", "call", d);
        return gTriggerAnswer;
    }};
// Laid out like kTrigger; for a self-destroying link, answer 1 lets the link go and answer 0 keeps
// it.
const bzDynLinkCallbacks kAction = {
    nullptr,
    [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *d)
    { Log("action", "destroy", d); },
    [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *d)
    {
        Log("action", "call", d);
        return gActionAnswer;
    }};

class DynLinkTest : public DynTest
{
protected:
    void SetUp() override
    {
        DynTest::SetUp();
        // The globals outlive each test, and an earlier test may have left either one at 0.
        gTriggerAnswer = gActionAnswer = 1;
        // Four bytes of trigger data fit in the link itself, so this table gets no data pool,
        // while the 16-byte action data takes pool blocks.
        trigger = bz_Dyn_CreateHandlerTable(4, &kTrigger);
        action = bz_Dyn_CreateHandlerTable(16, &kAction);
        ASSERT_NE(trigger, nullptr);
        ASSERT_NE(action, nullptr);
        cls = FloatClass(1);
        // Links need an element on the slot: AddLink on a slot without one gives null with an
        // invalid-parameter error.
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    }
    void TearDown() override
    {
        // Destroying the element takes down its remaining links while both tables still exist, so
        // their destroy callbacks can run.
        bz_DynCtl_DestroyElement(&o.slot);
        bz_Dyn_DestroyHandlerTable(trigger);
        bz_Dyn_DestroyHandlerTable(action);
        DynTest::TearDown();
    }
    // Builds the action block from actionWord followed by three zeros, so the action callbacks log
    // actionWord; triggerWord is passed by address as the trigger data. The link goes on the
    // fixture's element unless on names another.
    bzDynLink *Add(int32_t triggerWord, int32_t actionWord, uint32_t selfDestroy = 0,
                   DynObject *on = nullptr)
    {
        const int32_t actionData[4] = {actionWord, 0, 0, 0};
        return bz_Dyn_AddLink(&(on ? on : &o)->slot, trigger, action, selfDestroy, &triggerWord,
                              actionData);
    }
    bzDynLinkHandlers *trigger = nullptr;
    bzDynLinkHandlers *action = nullptr;
    bzDynElementClass *cls = nullptr;
    DynObject o;
};

TEST_F(DynLinkTest, ATriggerAnsweringZeroHoldsTheActionBack)
{
    bzDynLink *link = Add(7, 70);
    ASSERT_NE(link, nullptr);
    // With the trigger answering 0 the call still returns 0, but only the trigger logs.
    gTriggerAnswer = 0;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"trigger call 7"}));
    // Answer 1 lets the action follow the trigger within the same call.
    gTriggerAnswer = 1;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"trigger call 7", "action call 70"}));
}

TEST_F(DynLinkTest, ASelfDestroyingLinkStaysWhenItsActionFailsAndGoesWhenItSucceeds)
{
    bzDynLink *link = Add(1, 10, 1);
    ASSERT_NE(link, nullptr);
    // A failing action keeps the self-destroying link in pool 0 and at the head of its element's
    // list.
    gActionAnswer = 0;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 0);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 1u);
    EXPECT_EQ(ElementOf(o)->links->link, link);
    TakeDynLog();
    // Once the action succeeds, the action's destroy is logged before the trigger's, and the link
    // leaves pools 0 and 1, its element's list and the trigger table's list.
    gActionAnswer = 1;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"trigger call 1", "action call 10",
                                                      "action destroy 10", "trigger destroy 1"}));
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
    EXPECT_EQ(bz_Dyn_LinkPool(1)->used, 0u);
    EXPECT_EQ(ElementOf(o)->links, nullptr);
    EXPECT_EQ(trigger->links, nullptr);
}

TEST_F(DynLinkTest, DataOfFourBytesOrLessLivesInTheLink)
{
    EXPECT_EQ(trigger->dataPool, 0);
    EXPECT_NE(action->dataPool, 0);
    // Baseline of used blocks, because the action pool may already hold blocks.
    const uint32_t blocks = bz_Pool_GetUsed(action->dataPool);
    bzDynLink *link = Add(0x1234, 99);
    ASSERT_NE(link, nullptr);
    // The trigger's data is in the link's own field, written there by the copy.
    EXPECT_EQ(Word(&link->triggerData), 0x1234);
    // Each link takes one action block, and destroying the link returns it.
    EXPECT_EQ(bz_Pool_GetUsed(action->dataPool), blocks + 1);
    EXPECT_EQ(Word(link->actionData), 99);
    bz_Dyn_DestroyLink(link);
    EXPECT_EQ(bz_Pool_GetUsed(action->dataPool), blocks);
    // 0x1234 logs as 4660 because std::to_string prints decimal.
    EXPECT_EQ(TakeDynLog(),
              (std::vector<std::string>{"action destroy 99", "trigger destroy 4660"}));
}

TEST_F(DynLinkTest, AnElementWithThreeLinksDestroyedCallsSixDestroysAndReturnsEveryNode)
{
    for (int32_t i = 1; i <= 3; ++i)
        ASSERT_NE(Add(i, 10 * i), nullptr);
    // Three links take three entries in each of pools 0 and 1.
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 3u);
    EXPECT_EQ(bz_Dyn_LinkPool(1)->used, 3u);
    EXPECT_EQ(bz_DynCtl_DestroyElement(&o.slot), 0);
    const std::vector<std::string> log = TakeDynLog();
    // Only counts are checked, not order: three links with two destroys each make six entries.
    ASSERT_EQ(log.size(), 6u);
    for (int32_t i = 1; i <= 3; ++i)
    {
        EXPECT_EQ(std::count(log.begin(), log.end(), "trigger destroy " + std::to_string(i)), 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "action destroy " + std::to_string(10 * i)),
                  1);
    }
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
    EXPECT_EQ(bz_Dyn_LinkPool(1)->used, 0u);
    EXPECT_EQ(trigger->links, nullptr);
}

TEST_F(DynLinkTest, ASuspendedElementsLinksGive159AndNoneRuns)
{
    bzDynLink *a = Add(1, 10);
    bzDynLink *b = Add(2, 20);
    // While the element is suspended, every call form returns 159 and no callback runs.
    bz_DynCtl_SuspendElement(&o.slot);
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(a), 159);
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(b), 159);
    EXPECT_EQ(bz_Dyn_CallAllLinkHandlers(&o.slot, trigger), 159);
    EXPECT_EQ(bz_Dyn_RunHandlerLinks(trigger), 159);
    EXPECT_TRUE(TakeDynLog().empty());
    bz_DynCtl_ResumeElement(&o.slot);
    // After resuming, both links run by element: two triggers and two actions make four entries.
    EXPECT_EQ(bz_Dyn_CallAllLinkHandlers(&o.slot, trigger), 0);
    EXPECT_EQ(TakeDynLog().size(), 4u);
}

TEST_F(DynLinkTest, RunningByElementPicksItsTriggerAndByTableRunsEveryElement)
{
    DynObject other;
    ASSERT_EQ(bz_DynCtl_AddElement(&other.slot, cls), 0);
    // Data size 0 and no trigger data; the link only needs this table to differ from trigger.
    bzDynLinkHandlers *otherTrigger = bz_Dyn_CreateHandlerTable(0, &kTrigger);
    const int32_t data[4] = {5};
    ASSERT_NE(bz_Dyn_AddLink(&o.slot, otherTrigger, action, 0, nullptr, data), nullptr);
    ASSERT_NE(Add(1, 10), nullptr);
    ASSERT_NE(Add(2, 20, 0, &other), nullptr);
    // By element and table, only o's link on trigger runs; the otherTrigger link and other's link
    // are skipped.
    bz_Dyn_CallAllLinkHandlers(&o.slot, trigger);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"trigger call 1", "action call 10"}));
    // By table, the trigger links of both elements run: two links with two calls each.
    bz_Dyn_RunHandlerLinks(trigger);
    EXPECT_EQ(TakeDynLog().size(), 4u);
    bz_DynCtl_DestroyElement(&other.slot);
    bz_Dyn_DestroyHandlerTable(otherTrigger);
    // other's link went with its element and the otherTrigger link went with its table, leaving
    // o's trigger link.
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 1u);
}

TEST_F(DynLinkTest, TemplateLinksStopAtTheFirstNonZeroStatus)
{
    // The second link's trigger suspends the element: the third link then gives 159 and the
    // run stops there.
    const bzDynLinkCallbacks suspending = {
        nullptr, nullptr,
        [](bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, void *d)
        {
            Log("suspender", "call", d);
            // Only the link with trigger word 2 suspends, and it still answers 1, so its own
            // action runs.
            if (Word(d) == 2)
                bz_DynCtl_SuspendElement(slot);
            return 1;
        }};
    bzDynLinkHandlers *suspender = bz_Dyn_CreateHandlerTable(4, &suspending);
    // Arguments are the action table, then the trigger table, then selfDestroy.
    bzDynLinkTemplate *t = bz_Dyn_CreateTemplate(action, suspender, 0);
    ASSERT_NE(t, nullptr);
    for (int32_t i = 3; i >= 1; --i) // newest first: 1, 2, 3
    {
        const int32_t data[4] = {10 * i};
        // The loop counter's address is the trigger data, and each link keeps the value it had
        // when added.
        ASSERT_NE(bz_Dyn_AddDataLink(t, &o.slot, &i, data), nullptr);
    }
    EXPECT_EQ(bz_Dyn_RunTemplateLinks(&o.slot, t), 159);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"suspender call 1", "action call 10",
                                                      "suspender call 2", "action call 20"}));
    // Suspended: nothing runs and 0 comes back.
    EXPECT_EQ(bz_Dyn_RunTemplateLinks(&o.slot, t), 0);
    EXPECT_TRUE(TakeDynLog().empty());
    // Without a slot every link is tried: the third is refused again once the second suspends.
    bz_DynCtl_ResumeElement(&o.slot);
    EXPECT_EQ(bz_Dyn_RunTemplate(t), 0);
    EXPECT_EQ(TakeDynLog().size(), 4u);
    // The second link suspended the element again during RunTemplate, so it is resumed before
    // being destroyed.
    bz_DynCtl_ResumeElement(&o.slot);
    bz_DynCtl_DestroyElement(&o.slot);
    // Destroying the element removes its links from the template and frees their template nodes in
    // pool 2.
    EXPECT_EQ(t->links, nullptr);
    EXPECT_EQ(bz_Dyn_LinkPool(2)->used, 0u);
    bz_Dyn_DestroyTemplate(t);
    bz_Dyn_DestroyHandlerTable(suspender);
}

TEST_F(DynLinkTest, TheTemplateLinkFormsPassTheirSourcesAndEveryFreeingFormLeavesPlainLinks)
{
    using Free = void (*)(bzDynLinkTemplate *);
    // Every check below runs once with each of the three template-freeing calls.
    const Free frees[3] = {bz_Dyn_DestroyTemplate, bz_Dyn_FreeTemplate, bz_Dyn_ReleaseTemplate};
    for (Free freeTemplate : frees)
    {
        bzDynLinkTemplate *t = bz_Dyn_CreateTemplate(action, trigger, 1);
        ASSERT_NE(t, nullptr);
        const int32_t word = 7, data[4] = {70};
        struct Made
        {
            bzDynLink *link;
            int32_t trigger, action;
        };
        // The action-only form leaves trigger word 0, and the trigger-only form leaves action word
        // 0; the expected words record this.
        const Made made[] = {
            {bz_Dyn_AddDataLink(t, &o.slot, &word, data), 7, 70},
            {bz_Dyn_AddTemplateLink(&o.slot, t, &word, data), 7, 70},
            {bz_Dyn_AddTemplateActionLink(t, &o.slot, data), 0, 70},
            {bz_Dyn_AddTemplateTriggerLink(t, &o.slot, &word), 7, 0},
        };
        int32_t onTemplate = 0;
        // Each form puts one node on the template's list, so four nodes are expected.
        for (const bzDynTemplateNode *tn = t->links; tn; tn = tn->next)
            ++onTemplate;
        EXPECT_EQ(onTemplate, 4);
        for (const Made &m : made)
        {
            ASSERT_NE(m.link, nullptr);
            EXPECT_EQ(m.link->linkTemplate, t);
            EXPECT_EQ(m.link->ownerSlot, &o.slot);
            EXPECT_EQ(m.link->selfDestroy, 1u);
            EXPECT_EQ(Word(&m.link->triggerData), m.trigger);
            EXPECT_EQ(Word(m.link->actionData), m.action);
        }
        // Freeing the template empties pool 2 and clears each link's linkTemplate, but the four
        // links stay in pool 0 until their element's links are destroyed.
        freeTemplate(t);
        EXPECT_EQ(bz_Dyn_LinkPool(2)->used, 0u);
        for (const Made &m : made)
            EXPECT_EQ(m.link->linkTemplate, nullptr);
        EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 4u);
        bz_Dyn_DestroyElementLinks(&o.slot);
        EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
        // Drops this round's destroy entries so the next round starts with an empty log.
        TakeDynLog();
    }
}

TEST_F(DynLinkTest, ATemplateDestroyedBeforeItsLinksLeavesThemAsPlainLinks)
{
    bzDynLinkTemplate *t = bz_Dyn_CreateTemplate(action, trigger, 0);
    const int32_t word = 3, data[4] = {30};
    bzDynLink *link = bz_Dyn_AddDataLink(t, &o.slot, &word, data);
    ASSERT_NE(link, nullptr);
    bz_Dyn_DestroyTemplate(t);
    EXPECT_EQ(link->linkTemplate, nullptr);
    EXPECT_EQ(bz_Dyn_LinkPool(2)->used, 0u);
    // A link whose template has gone still calls like a plain link.
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 0);
    bz_Dyn_DestroyLink(link);
}

TEST_F(DynLinkTest, ALinkMadeWhenAPoolCannotGrowIsNullOutOfMemoryWithDetail97AndNothingTaken)
{
    std::vector<bzDynLink *> links;
    // Sixteen links fill the pools first, so the next add must grow one of them while
    // RawAllocFailure makes allocation fail.
    for (int32_t i = 0; i < 16; ++i)
        links.push_back(Add(i, i));
    const uint32_t blocks = bz_Pool_GetUsed(action->dataPool);
    {
        RawAllocFailure failing;
        // Cleared so that the 97 seen afterwards can only come from this add.
        bzgMemStatus = 0;
        EXPECT_EQ(Add(99, 99), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
        EXPECT_EQ(bzgMemStatus, 97);
    }
    // Nothing of the failed link stays in either link pool or the action data pool, and no destroy
    // callback runs for it.
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 16u);
    EXPECT_EQ(bz_Dyn_LinkPool(1)->used, 16u);
    EXPECT_EQ(bz_Pool_GetUsed(action->dataPool), blocks);
    EXPECT_EQ(std::count(DynLog().begin(), DynLog().end(), "action destroy 99"), 0);
    // Once memory is back the link is made.
    EXPECT_NE(Add(99, 99), nullptr);
}

TEST_F(DynLinkTest, LinksNeedAnElementAndALongTriggerTable)
{
    DynObject none;
    EXPECT_EQ(Add(1, 1, 0, &none), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_INVALID_PARAMETER);
    // A short table is refused as a trigger table but accepted as an action table.
    bzDynLinkHandlers *shortTable = bz_Dyn_CreateShortHandlerTable(0, &kAction);
    EXPECT_EQ(bz_Dyn_AddLink(&o.slot, shortTable, action, 0, nullptr, nullptr), nullptr);
    bzDynLink *link = bz_Dyn_AddLink(&o.slot, trigger, shortTable, 0, nullptr, nullptr);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(bz_Dyn_AddLink(&o.slot, nullptr, action, 0, nullptr, nullptr), nullptr);
    // A link whose element went gives 160.
    link->ownerSlot = &none.slot;
    EXPECT_EQ(bz_Dyn_CallLinkHandlers(link), 160);
    // Restored so that DestroyLink finds the real element.
    link->ownerSlot = &o.slot;
    bz_Dyn_DestroyLink(link);
    bz_Dyn_DestroyHandlerTable(shortTable);
}

TEST_F(DynLinkTest, AnActionThatDestroysItsElementEndsTheWalkSafely)
{
    const bzDynLinkCallbacks destroying = {
        nullptr, nullptr,
        [](bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
        {
            DynLog().push_back("destroyer");
            bz_DynCtl_DestroyElement(slot);
            return 1;
        }};
    bzDynLinkHandlers *destroyer = bz_Dyn_CreateShortHandlerTable(0, &destroying);
    ASSERT_NE(Add(1, 10), nullptr);
    // A self-destroying link with no data, whose action destroys o while the table walk is still
    // over o's links.
    ASSERT_NE(bz_Dyn_AddLink(&o.slot, trigger, destroyer, 1, nullptr, nullptr), nullptr);
    ASSERT_NE(Add(2, 20), nullptr);
    DynObject other;
    ASSERT_EQ(bz_DynCtl_AddElement(&other.slot, cls), 0);
    ASSERT_NE(Add(3, 30, 0, &other), nullptr);
    bz_Dyn_RunHandlerLinks(trigger);
    const std::vector<std::string> log = TakeDynLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "destroyer"), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "action call 30"), 1); // the other element ran
    EXPECT_EQ(std::count(log.begin(), log.end(), "action call 10"), 0); // gone with its element
    // Destroying the element cleared o.slot, and pool 0 keeps only other's link.
    EXPECT_EQ(o.slot, nullptr);
    EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 1u);
    bz_Dyn_DestroyHandlerTable(destroyer);
}
// An init callback may take the new link down (here with every link of its element): the
// record is back in its pool, so the link is not handed out, its trigger data is not
// initialised, and a template does not keep it. A link made in its place from the same record
// is left whole.
TEST_F(DynLinkTest, ALinkTakenDownByItsInitIsNotHandedOut)
{
    // Captureless lambdas cannot reach the fixture, so the tables, the flag and the result pass
    // through statics set before each use.
    static bzDynLinkHandlers *plainTrigger, *plainAction;
    static bzDynLink *madeInPlace;
    plainTrigger = trigger;
    plainAction = action;
    madeInPlace = nullptr;
    static bool makeAnother;
    const bzDynLinkCallbacks takingDown = {
        [](bzDynSlot *slot, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *, void *)
        {
            DynLog().push_back("taker init");
            // Taking down every link of the slot includes the link whose init is running.
            bz_Dyn_DestroyElementLinks(slot);
            if (makeAnother)
            {
                const int32_t word = 5, data[4] = {50};
                // The replacement uses the plain tables, so its init is null and it cannot
                // recurse.
                madeInPlace = bz_Dyn_AddLink(slot, plainTrigger, plainAction, 0, &word, data);
            }
        },
        nullptr, nullptr};
    const bzDynLinkCallbacks initLogging = {
        [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, const void *, void *)
        { DynLog().push_back("trigger init"); },
        nullptr, nullptr};
    bzDynLinkHandlers *taker = bz_Dyn_CreateHandlerTable(16, &takingDown);
    bzDynLinkHandlers *watched = bz_Dyn_CreateHandlerTable(4, &initLogging);
    bzDynLinkTemplate *t = bz_Dyn_CreateTemplate(taker, watched, 0);
    ASSERT_NE(t, nullptr);

    for (const bool another : {false, true})
    {
        makeAnother = another;
        // An ordinary link gives DestroyElementLinks something besides the new link to take.
        ASSERT_NE(Add(1, 10), nullptr);
        // The plain add and the template add each run the taker's init, giving two "taker init"
        // entries; the watched trigger's init never runs because the link is already gone.
        EXPECT_EQ(bz_Dyn_AddLink(&o.slot, watched, taker, 0, nullptr, nullptr), nullptr);
        EXPECT_EQ(bz_Dyn_AddDataLink(t, &o.slot, nullptr, nullptr), nullptr);
        EXPECT_EQ(t->links, nullptr) << "the template keeps no node of it";
        EXPECT_EQ(bz_Dyn_LinkPool(2)->used, 0u);
        const std::vector<std::string> log = TakeDynLog();
        EXPECT_EQ(std::count(log.begin(), log.end(), "taker init"), 2);
        EXPECT_EQ(std::count(log.begin(), log.end(), "trigger init"), 0);
        EXPECT_EQ(bz_Dyn_RunTemplate(t), 0);
        EXPECT_TRUE(TakeDynLog().empty()) << "nothing of the template runs";
        if (!another)
        {
            // With no replacement, every link, including the ordinary one, is back in pools 0 and
            // 1.
            EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 0u);
            EXPECT_EQ(bz_Dyn_LinkPool(1)->used, 0u);
            continue;
        }
        // The link made in the init stands with its own data and tables.
        ASSERT_NE(madeInPlace, nullptr);
        // Only the replacement is left; the ordinary link went during the init.
        EXPECT_EQ(bz_Dyn_LinkPool(0)->used, 1u);
        EXPECT_EQ(madeInPlace->action, action);
        EXPECT_EQ(madeInPlace->linkTemplate, nullptr);
        EXPECT_EQ(Word(&madeInPlace->triggerData), 5);
        EXPECT_EQ(Word(madeInPlace->actionData), 50);
        EXPECT_EQ(bz_Dyn_CallLinkHandlers(madeInPlace), 0);
        EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"trigger call 5", "action call 50"}));
        bz_Dyn_DestroyElementLinks(&o.slot);
        TakeDynLog();
    }
    bz_Dyn_DestroyTemplate(t);
    bz_Dyn_DestroyHandlerTable(watched);
    bz_Dyn_DestroyHandlerTable(taker);
}

// Links run from links nest their walks: every level runs, however deep.
TEST_F(DynLinkTest, NestedLinkRunsRunAtEveryDepth)
{
    // Statics, because the captureless nesting lambda must reach them.
    static bzDynLinkHandlers *again;
    static int32_t depth, deepest;
    depth = deepest = 0;
    const bzDynLinkCallbacks nesting = {
        nullptr, nullptr,
        [](bzDynSlot *, bzDynLinkHandlers *, bzDynLinkHandlers *, void *)
        {
            ++depth;
            deepest = std::max(deepest, depth);
            // Each call walks the same table again until depth 40, so deepest being 40 shows that
            // every level ran.
            if (depth < 40)
                bz_Dyn_RunHandlerLinks(again);
            --depth;
            return 1;
        }};
    again = bz_Dyn_CreateHandlerTable(0, &nesting);
    ASSERT_NE(again, nullptr);
    // One link on again whose trigger call re-runs again's links, which nests the walk.
    ASSERT_NE(bz_Dyn_AddLink(&o.slot, again, action, 0, nullptr, nullptr), nullptr);
    EXPECT_EQ(bz_Dyn_RunHandlerLinks(again), 0);
    EXPECT_EQ(deepest, 40);
    // By element, too.
    depth = deepest = 0;
    EXPECT_EQ(bz_Dyn_CallAllLinkHandlers(&o.slot, again), 0);
    EXPECT_EQ(deepest, 40);
    TakeDynLog();
    bz_Dyn_DestroyHandlerTable(again);
}
} // namespace
