/*
 * Tests the dynamics controller's flush points, the events attached to them, and the text report.
 * The first tests count the flush points made at start-up and follow events through
 * bz_DynCtl_RunFlushPoint: events run newest first, an event added with a third argument of 1
 * leaves its point after one run, and destroying an element, class or point takes its events off.
 * The report tests first empty the controller with EmptyController, then call bz_DynCtl_Report and
 * compare the file against fixed text, with addresses and the date masked. PointCount and
 * EventCount walk the singly linked next chains the controller keeps, starting from the list head.
 */
#include "DynTestSupport.h"

#include "TestSupport.h"

#include "dynamics/controller/DynFlush.h"

#include <regex>

namespace
{
int32_t PointCount()
{
    // Counts by following next from the head, so an empty controller gives zero.
    int32_t n = 0;
    for (bzDynFlushPoint *p = bz_DynCtl_FirstFlushPoint(); p; p = p->next)
        ++n;
    return n;
}

int32_t EventCount(const bzDynFlushPoint *point)
{
    // The caller must pass a non-null point; a point with no events gives zero.
    int32_t n = 0;
    for (bzDynFlushEvent *e = point->events; e; e = e->next)
        ++n;
    return n;
}

TEST_F(DynTest, TheNineFlushPointsExistNewestFirstAndNothingIsAttached)
{
    // Start-up leaves exactly nine points, and each default index from zero up to the count
    // constant must name one with no events.
    EXPECT_EQ(PointCount(), 9);
    for (int32_t i = 0; i < BZ_DYN_FLUSH_POINT_COUNT; ++i)
    {
        ASSERT_NE(bz_DynCtl_DefaultFlushPoint(i), nullptr) << i;
        EXPECT_EQ(EventCount(bz_DynCtl_DefaultFlushPoint(i)), 0) << i;
    }
    // "end of dynamics frame" was made last: it heads the list, "start of rendering" ends it.
    EXPECT_EQ(bz_DynCtl_FirstFlushPoint(),
              bz_DynCtl_DefaultFlushPoint(BZ_DYN_FLUSH_END_OF_DYNAMICS_FRAME));
    // Walks to the tail, whose next is null, to check that the point made first sits last.
    const bzDynFlushPoint *last = bz_DynCtl_FirstFlushPoint();
    while (last->next)
        last = last->next;
    EXPECT_EQ(last, bz_DynCtl_DefaultFlushPoint(BZ_DYN_FLUSH_START_OF_RENDERING));
    // An index one past the nine checked here gives null instead of a point.
    EXPECT_EQ(bz_DynCtl_DefaultFlushPoint(9), nullptr);
}

TEST_F(DynTest, AOneShotClassEventAndALastingElementEventLeaveOnlyTheElementEventAfterOneRun)
{
    bzDynElementClass *cls = FloatClass(2);
    bzDynElementClass *child = bz_DynCtl_CreateDerivedClass(cls);
    // Mask 0x3 makes the subscriber hear both attributes, so each flushed attribute adds one log
    // line.
    bz_DynCtl_AddSubscriber(cls, 0x3, LogSubscriber);
    DynObject a, b;
    ASSERT_EQ(bz_DynCtl_AddElement(&a.slot, cls), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&b.slot, child), 0);
    bzDynFlushPoint *point = bz_DynCtl_DefaultFlushPoint(BZ_DYN_FLUSH_BEFORE_CORE_MECHANICS);
    // The third argument 1 makes this class event one-shot; the element event below passes 0 and
    // stays on the point.
    bzDynFlushEvent *once = bz_DynCtl_AddClassFlushEvent(point, cls, 1);
    bzDynFlushEvent *always = bz_DynCtl_AddElementFlushEvent(point, &a.slot, 0);
    ASSERT_NE(once, nullptr);
    ASSERT_NE(always, nullptr);
    // Each event flushes only the attributes in its own mask: the class event flushes attribute 0
    // and the element event flushes attribute 1.
    once->attributes = 0x1;
    always->attributes = 0x2;
    bz_DynCtl_SetAttributeValue(&a.slot, 0, 1.0f);
    // Attribute 0 is set on both elements, but the class event is expected to reach b as well,
    // because b belongs to the derived class.
    bz_DynCtl_SetAttributeValue(&b.slot, 0, 1.0f); // an element of the child class
    bz_DynCtl_SetAttributeValue(&a.slot, 1, 1.0f);
    EXPECT_EQ(bz_DynCtl_RunFlushPoint(point), 0);
    // Newest first: the element event (attribute 1 of a), then the class event, which reaches
    // the element of the child class too.
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"sub 2 0", "sub 1 0", "sub 1 0"}));
    // A state of 0 shows the class event brought b's attribute up to date, even though b's class
    // is only derived from cls.
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&b.slot, 0), 0);
    // Only the lasting event remains after the run, so the one-shot class event was unlinked.
    ASSERT_EQ(EventCount(point), 1);
    EXPECT_EQ(point->events, always);
    // Destroying the element takes its event off the point.
    bz_DynCtl_DestroyElement(&a.slot);
    EXPECT_EQ(EventCount(point), 0);
    // Destroying a class takes its events off every point.
    bz_DynCtl_AddClassFlushEvent(point, child, 0);
    // Attaches a second child event to a different point, so the destroy below must search every
    // point rather than just one.
    bz_DynCtl_AddClassFlushEvent(bz_DynCtl_DefaultFlushPoint(0), child, 0);
    bz_DynCtl_DestroyClass(child);
    EXPECT_EQ(EventCount(point), 0);
    EXPECT_EQ(EventCount(bz_DynCtl_DefaultFlushPoint(0)), 0);
    // A null class or a null point makes no event.
    EXPECT_EQ(bz_DynCtl_AddClassFlushEvent(point, nullptr, 0), nullptr);
    EXPECT_EQ(bz_DynCtl_AddFlushEvent(nullptr, 0, 0), nullptr);
}

DynObject *gDoomed;

TEST_F(DynTest, ARunGoesOnPastEventsItsFlushesTakeOffAndGivesEachBackOnce)
{
    bzDynElementClass *cls = FloatClass(1);
    // The subscriber takes the doomed element down when it is flushed, and with it every event
    // that names its slot.
    bz_DynCtl_AddSubscriber(
        cls, 0x1,
        [](bzDynSlot *slot, bzDynSubscriber *, uint32_t, uint32_t, bzDynDependency *)
        {
            // The slot is compared with the global, because the callback is a captureless lambda
            // and cannot capture locals.
            const bool doomed = slot == &gDoomed->slot;
            DynLog().push_back(doomed ? "doomed" : "other");
            // Destroying the element inside its own flush is the case under test: its events
            // vanish while the run is still walking the list.
            if (doomed)
                bz_DynCtl_DestroyElement(slot);
        });
    DynObject doomed, other;
    gDoomed = &doomed;
    ASSERT_EQ(bz_DynCtl_AddElement(&doomed.slot, cls), 0);
    ASSERT_EQ(bz_DynCtl_AddElement(&other.slot, cls), 0);
    bz_DynCtl_SetAttributeValue(&doomed.slot, 0, 1.0f);
    bz_DynCtl_SetAttributeValue(&other.slot, 0, 1.0f);
    bzDynFlushPoint *point = bz_DynCtl_CreateFlushPoint();
    ASSERT_NE(point, nullptr);
    // Run in the order first, second, lasting: the first one's flush takes itself and the
    // second off the point.
    bzDynFlushEvent *lasting = bz_DynCtl_AddElementFlushEvent(point, &other.slot, 0);
    bzDynFlushEvent *second = bz_DynCtl_AddElementFlushEvent(point, &doomed.slot, 1);
    bzDynFlushEvent *first = bz_DynCtl_AddElementFlushEvent(point, &doomed.slot, 1);
    for (bzDynFlushEvent *e : {lasting, second, first})
    {
        ASSERT_NE(e, nullptr);
        e->attributes = 0x1;
    }
    // Only two log lines are expected: second never runs after it is unlinked, and the run still
    // reaches lasting.
    EXPECT_EQ(bz_DynCtl_RunFlushPoint(point), 0);
    EXPECT_EQ(TakeDynLog(), (std::vector<std::string>{"doomed", "other"}));
    EXPECT_EQ(point->events, lasting);
    EXPECT_EQ(EventCount(point), 1);
    // Pool 5's used count follows the flush events here, and it drops to the one event left on the
    // point.
    EXPECT_EQ(bz_DynCtl_Pool(5)->used, 1u);
    // Each record went back once: the next two events are two records.
    bzDynFlushEvent *one = bz_DynCtl_AddFlushEvent(point, 0, 0);
    bzDynFlushEvent *two = bz_DynCtl_AddFlushEvent(point, 0, 0);
    EXPECT_NE(one, two);
    // Destroying the created point also returns its remaining events, so no record outlives this
    // test.
    bz_DynCtl_DestroyFlushPoint(point);
}

TEST_F(DynTest, DestroyingAFlushPointReturnsItsEvents)
{
    bzDynFlushPoint *point = bz_DynCtl_CreateFlushPoint();
    ASSERT_NE(point, nullptr);
    // A newly created point goes to the head of the list, ahead of the nine made at start-up.
    EXPECT_EQ(bz_DynCtl_FirstFlushPoint(), point);
    bzDynElementClass *cls = FloatClass(1);
    for (int32_t i = 0; i < 20; ++i)
        ASSERT_NE(bz_DynCtl_AddClassFlushEvent(point, cls, 0), nullptr);
    // Twenty class events on one point use twenty records from pool 5.
    EXPECT_EQ(bz_DynCtl_Pool(5)->used, 20u);
    EXPECT_EQ(bz_DynCtl_Pool(5)->capacity, 20u); // 16 and four growths of one
    // Destroying the point returns every one of its events, and takes the point itself off the
    // list, so the count goes back to nine.
    bz_DynCtl_DestroyFlushPoint(point);
    EXPECT_EQ(bz_DynCtl_Pool(5)->used, 0u);
    EXPECT_EQ(PointCount(), 9);
}

// --- the report ----------------------------------------------------------------------------

// Everything the controller made at start-up, taken down: an empty controller.
void EmptyController()
{
    // Each loop depends on the destroy call unlinking the current head; otherwise the same head
    // would come back forever. Points go first, then classes, then kinds.
    while (bzDynFlushPoint *p = bz_DynCtl_FirstFlushPoint())
        bz_DynCtl_DestroyFlushPoint(p);
    while (bzDynElementClass *c = bz_DynCtl_FirstBaseClass())
        bz_DynCtl_DestroyClass(c);
    while (bzDynElementKind *k = bz_DynCtl_FirstKind())
        bz_DynCtl_DestroyElementKind(k);
}

// The report with every address replaced by "@" and the date by "DATE".
std::string Masked(const std::string &text)
{
    // Any run of sixteen lowercase hex digits becomes "@", which matches the zero-padded address
    // form checked at the end of the golden test.
    std::string out = std::regex_replace(text, std::regex("[0-9a-f]{16}"), "@");
    // The dot does not match a newline, so only the rest of the date line is replaced, and its
    // line end is kept.
    return std::regex_replace(out, std::regex("PRODUCED .*\n"), "PRODUCED DATE\n");
}

std::string ReportTo(const char *name, const char *title)
{
    // Null kind and class ask for a report of the whole controller; the golden test passes both to
    // narrow it.
    bz_DynCtl_Report(name, title, nullptr, nullptr);
    // The file is read back after the report call returns and masked, so comparisons do not depend
    // on addresses or the clock.
    return Masked(ReadWholeFile(name));
}

TEST_F(DynTest, TheReportOfAnEmptyControllerIsItsHeadingsUnnamed)
{
    ScopedTempDir dir;
    // Emptying first removes the start-up points and classes, so only the section headings remain
    // in the report.
    EmptyController();
    const char *expected = "\n"
                           "********************** UNNAMED **********************\n"
                           "DYNAMICS CONTROLLER REPORT PRODUCED DATE\n"
                           "\n"
                           "\n"
                           "ELEMENT CLASSES\n"
                           "\n"
                           "DYNAMICS CLASSES\n"
                           "\n"
                           "FLUSH POINTS\n"
                           "\n"
                           "DEPENDENCIES\n"
                           "\n"
                           "******************************************************\n"
                           "\n";
    // A null title is printed as UNNAMED between the star rules.
    EXPECT_EQ(ReportTo("empty.txt", nullptr), expected);
    // The date line is the ctime form: weekday, month, day, time, year and its own line end.
    const std::string raw = ReadWholeFile("empty.txt");
    // The raw file is checked unmasked: the "[ 0-9]" allows a day of the month padded with a
    // space, and the date line is followed by a blank line.
    EXPECT_TRUE(std::regex_search(
        raw, std::regex("PRODUCED [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]\\d \\d\\d:\\d\\d:\\d\\d "
                        "\\d{4}\n\n")));
}

TEST_F(DynTest, TheReportOfASmallControllerReadsAsItsGoldenText)
{
    ScopedTempDir dir;
    EmptyController();
    bzDynElementKind *kind = bz_DynCtl_CreateElementKind(nullptr);
    bzDynElementClass *cls = bz_DynCtl_CreateBaseClass(kind);
    ASSERT_EQ(bz_DynCtl_AddFloatAttribute(cls, DYN_OFFSET(f)), 0);
    // The indirect block attribute reports 16 bytes of type 4, read through the pointer at the
    // inner offset, which is why the report prints two offsets for it.
    ASSERT_EQ(bz_DynCtl_AddIndirectBlockAttribute(cls, 16, DYN_OFFSET(inner)), 1);
    bz_DynCtl_AddSubscriber(cls, 0x1, LogSubscriber);
    bzDynElementClass *child = bz_DynCtl_CreateDerivedClass(cls);
    // A null callback still makes a dependency that the report lists under its class and in the
    // global section.
    ASSERT_NE(bz_DynCtl_AddDependency(cls, nullptr, 0x1, cls, nullptr, 0x2, nullptr), nullptr);
    DynObject o;
    DynInner inner{};
    // The indirect attribute reads through o.inner, so it must point at real storage before the
    // element is added.
    o.inner = &inner;
    ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    // The request shows up as the element's changed and request flags, both 00000001, and as the
    // line "0: Request = 1".
    ASSERT_EQ(bz_DynCtl_RequestValue(&o.slot, 0, 1.0f), 0);
    bzDynFlushPoint *point = bz_DynCtl_CreateFlushPoint();
    // The class event is added first, so it is printed second, because events are listed newest
    // first.
    bz_DynCtl_AddClassFlushEvent(point, child, 0)->attributes = 0x3;
    bz_DynCtl_AddElementFlushEvent(point, &o.slot, 1)->attributes = 0x1;
    // The offsets are taken at run time because they depend on how the compiler lays out
    // DynObject.
    const std::string f = std::to_string(DYN_OFFSET(f));
    const std::string in = std::to_string(DYN_OFFSET(inner));
    // Each '?\?' escapes its second question mark so that the pair cannot start a trigraph.
    const std::string expected = "\n"
                                 "********************** Golden **********************\n"
                                 "DYNAMICS CONTROLLER REPORT PRODUCED DATE\n"
                                 "\n"
                                 "\n"
                                 "ELEMENT CLASSES\n"
                                 "Element class '?\?' at @\n"
                                 "\n"
                                 "DYNAMICS CLASSES\n"
                                 "dynamics class '?\?' at @\n"
                                 "\n"
                                 "  Subscribers to this class:\n"
                                 "    Subscriber '?\?' at @\n"
                                 "      Attribute set for this Subscriber: 00000001\n"
                                 "\n"
                                 "  Attribute set for this class: 00000003\n"
                                 "    min index = 0\n"
                                 "    max index = 1\n"
                                 "  Controlled attributes of this class:\n"
                                 "     0: Controlled attribute '?\?' at @\n"
                                 "        4 byte(s) of type 3 at offset " +
                                 f +
                                 "\n"
                                 "     1: Controlled attribute '?\?' at @\n"
                                 "        16 byte(s) of type 4\n"
                                 "        Offset #1 = " +
                                 in +
                                 "\n"
                                 "        Offset #2 = 0\n"
                                 "\n"
                                 "  Dependencies:\n"
                                 "    Dependency '?\?' at @\n"
                                 "      Dependent upon class '?\?' at @\n"
                                 "      Influencing attributes: 00000002\n"
                                 "      Dependent attributes: 00000001\n"
                                 "\n"
                                 "  Elements belonging to this class:\n"
                                 "    Element '?\?' at @\n"
                                 "      Changed attribute flags for this element: 00000001\n"
                                 "      Request flags for this element: 00000001\n"
                                 "         0: Request = 1\n"
                                 "\n"
                                 "      Dependencies:\n"
                                 "\n"
                                 "dynamics class '?\?' at @\n"
                                 "  Inherited from '?\?' [@]\n"
                                 "  Base class '?\?' [@]\n"
                                 "\n"
                                 "  Subscribers to this class:\n"
                                 "\n"
                                 "  Attribute set for this class: 00000003\n"
                                 "    min index = 0\n"
                                 "    max index = 1\n"
                                 "  Controlled attributes of this class:\n"
                                 "     0: Controlled attribute '?\?' at @\n"
                                 "        4 byte(s) of type 3 at offset " +
                                 f +
                                 "\n"
                                 "     1: Controlled attribute '?\?' at @\n"
                                 "        16 byte(s) of type 4\n"
                                 "        Offset #1 = " +
                                 in +
                                 "\n"
                                 "        Offset #2 = 0\n"
                                 "\n"
                                 "  Dependencies:\n"
                                 "\n"
                                 "  Elements belonging to this class:\n"
                                 "\n"
                                 "\n"
                                 "FLUSH POINTS\n"
                                 "Flush-point '?\?' at @\n"
                                 "  Flush-event '?\?' at @\n"
                                 "  Attribute set for this flush event: 00000001\n"
                                 "  Flush element '?\?' at @\n"
                                 "  Flush-event '?\?' at @\n"
                                 "  Attribute set for this flush event: 00000003\n"
                                 "  Flush class '?\?' at @\n"
                                 "\n"
                                 "DEPENDENCIES\n"
                                 "  Dependency '?\?' at @\n"
                                 "    Dependent upon class '?\?' at @\n"
                                 "    Influencing attributes: 00000002\n"
                                 "    Dependent attributes: 00000001\n"
                                 "\n"
                                 "******************************************************\n"
                                 "\n";
    EXPECT_EQ(ReportTo("golden.txt", "Golden"), expected);
    // The addresses are printed in full.
    char address[32];
    // %016jx prints the class address as sixteen zero-padded hex digits, the same form Masked
    // replaces with "@".
    std::snprintf(address, sizeof address, "%016jx", uintmax_t(uintptr_t(cls)));
    EXPECT_NE(ReadWholeFile("golden.txt").find(std::string("dynamics class '?\?' at ") + address),
              std::string::npos);
    // One kind and one class alone.
    bz_DynCtl_Report("one.txt", "One", kind, child);
    const std::string one = Masked(ReadWholeFile("one.txt"));
    // The element section holds a single entry, and the dynamics section begins with the derived
    // class, since "Inherited from" follows its first line.
    EXPECT_NE(one.find("ELEMENT CLASSES\nElement class '?\?' at @\n\nDYNAMICS CLASSES\n"
                       "dynamics class '?\?' at @\n  Inherited from"),
              std::string::npos);
}

TEST_F(DynTest, TheReportGoesToStandardOutputAndAnOutputThatCannotOpenGetsNothing)
{
    ScopedTempDir dir;
    EmptyController();
    // gtest's internal capture collects what the report writes when it is given the name STDOUT.
    testing::internal::CaptureStdout();
    bz_DynCtl_Report("STDOUT", "Out", nullptr, nullptr);
    const std::string out = Masked(testing::internal::GetCapturedStdout());
    // rfind from position 0 acts as a starts-with check on the captured text.
    EXPECT_EQ(out.rfind("\n********************** Out **********************\n", 0), 0u);
    EXPECT_NE(out.find("\nDEPENDENCIES\n\n****"), std::string::npos);
    // The folder does not exist, so the output cannot be opened; the call must return without
    // writing, and ReadWholeFile is expected to give an empty string.
    bz_DynCtl_Report("no_such_folder/report.txt", nullptr, nullptr, nullptr);
    EXPECT_EQ(ReadWholeFile("no_such_folder/report.txt"), "");
}
} // namespace
