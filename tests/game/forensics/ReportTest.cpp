// The forensic report: golden plain and HTML forms of a fixed run at a fixed local time, the
// clock and grade lines, the penalty of extra shots, colour codes, underlining, the title,
// escaping, a check of the page by tidy when it is installed, lying records and a fuzz over
// random records whose page must stay well formed.
#include "game/forensics/Report.h"
#include "game/common/ScoreRecord.h"
#include "game/common/ShotRecord.h"
#include "core/Memory.h"
#include "support/TestSupport.h"
#include "RawAllocFailure.h"

#include "PngRead.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
struct Composed
{
    std::string title;
    std::string text;
};

// Calls Report_Compose with both out-pointers starting null and copies whatever came back into
// std::string. It then frees both blocks with bz_MemFree, so each test compares plain strings and
// keeps no engine memory, even when the report hands out no block.
Composed Compose(const ReportInput &in)
{
    char *title = nullptr;
    char *text = nullptr;
    Report_Compose(&in, &title, &text);
    // Building a std::string from a null char pointer is undefined, so a block that did not come
    // back is taken as an empty string.
    Composed out{title ? title : "", text ? text : ""};
    bz_MemFree(title);
    bz_MemFree(text);
    return out;
}

// A run of one shot with one correct path, on 14 March 2005 at 9:57 in the morning.
struct ReportFixture : ::testing::Test
{
    // Kept on the heap behind unique_ptr so `in` can hold stable addresses into them; SetUp resets
    // the objects in place rather than replacing the pointers.
    std::unique_ptr<ScoreResult> score = std::make_unique<ScoreResult>();
    std::unique_ptr<ForensicRecord> record = std::make_unique<ForensicRecord>();
    ReportInput in{};

    // Each test starts from value-initialised records, then gets the same one-shot run, so the
    // golden texts below depend only on what SetUp writes here.
    void SetUp() override
    {
        *score = ScoreResult{};
        *record = ForensicRecord{};
        in = ReportInput{};
        in.score = score.get();
        in.record = record.get();
        in.competition = 1;
        in.sequenceStart = 10.0f;
        in.day = 14;
        // The month is counted from zero: 2 prints as "March" in the golden text, and 11 prints as
        // "December" in the clock test.
        in.month = 2;
        in.year = 2005;
        in.hour = 9;
        in.minute = 57;
        // Static arrays, so the pointers copied into `in` stay valid after SetUp returns.
        static const char *const names[4] = {"Vessar", "Consort", "Minister", "Minister's Wife"};
        static const char *const states[4] = {"Uninjured", "Injured", "Dead", "Killed in crash"};
        for (int32_t i = 0; i < 4; ++i)
        {
            in.names[i] = names[i];
            in.stateTexts[i] = states[i];
        }
        // Slots 1 and 3 are flagged female, which picks "she" in their "This was not correct"
        // lines; slot 2 gets "he".
        in.female[1] = 1;
        in.female[3] = 1;
        // State 2 indexes stateTexts and prints "Dead" for slot 0; the other slots stay 0,
        // "Uninjured".
        score->casualtyState[0] = 2;
        score->casualtyPoints[0] = 50;
        score->casualtyPossible[0] = 50;
        score->casualtyPossible[1] = 10;
        score->casualtyScore = 50;
        // The casualty total is printed as given, not summed from the slots: the slots offer 50 +
        // 10 + 0 + 0 = 60, yet the page says "OUT OF A POSSIBLE 80".
        score->casualtyScorePossible = 80;
        score->shotsFired = 1;
        score->rating = 120;
        score->ratingPossible = 400;
        ScoreShot &s = score->shots[0];
        s.used = 1;
        // Timing points equal to their possible give the PERFECT line.
        s.timingPoints = 20;
        s.timingPossible = 20;
        s.shotPoints = 70;
        s.shotPossible = 100;
        ScoreWoundEntry &e = s.entries[0];
        e.correctTarget = 1;
        e.points = 30;
        e.possible = 40;
        // 9 of 10 is above the 80 percent boundary shown in the grade test, so the line reads
        // "VERY closely indeed".
        e.accuracy = 9;
        e.accuracyPossible = 10;
        e.description = 1; // path 0 of the shot
        // The fire time less sequenceStart gives the printed time: 15.25 - 10.0 = 5.250 seconds
        // after sequence start.
        record->shots[0].fireTime = 15.25f;
        // "@C(2)" is a colour code; the golden texts show it removed, leaving "Entered the head".
        std::strcpy(record->shots[0].paths[0].description, "Entered @C(2)the head");
        // The second and third shots were not fired: only what they could have earned.
        score->shots[1].timingPossible = 15;
        // Unfired shots show only what they could have earned: "0 out of a possible 15" for timing
        // and "0 POINTS OUT OF A POSSIBLE 60" for the shot.
        score->shots[1].shotPossible = 60;
        score->shots[2].timingPossible = 10;
        score->shots[2].shotPossible = 40;
        // Printed in place of a time for each shot not fired.
        in.noShotText = "No shot fired";
    }
};

// Compared byte for byte: each heading is underlined with '=' to its own length, labels are padded
// to column 20, and the text ends with two blank lines.
const char *const kGoldenPlain = R"(TOLVANE
=======
FORENSIC ANALYSIS
=================

Date:               14 March, 2005
Time:               9:57AM
Full results of your competition run:


SUMMARY OF CASUALITIES
======================

Vessar:             Dead
This was correct
Score:              50 points out of a possible 50

Consort:            Uninjured
This was not correct - she should not have been left in this state
Score:              0 points out of a possible 10

Minister:           Uninjured
This was not correct - he should not have been left in this state
Score:              0 points out of a possible 0

Minister's Wife:    Uninjured
This was not correct - she should not have been left in this state
Score:              0 points out of a possible 0

CASUALTY SCORE SUMMARY
======================
SCORE:              50 POINTS OUT OF A POSSIBLE 80



SHOT #1
=======

TIMING ANALYSIS
===============
Time:               5.250 seconds after sequence start
Your shot timing was PERFECT!
Time bonus:         20 out of a possible 20

TRAJECTORY ANALYSIS, SHOT #1, BULLET PATH #1
============================================
Entered the head
This was correct
Score:              30 points out of a possible 40
This part of your shot matched the autopsy results VERY closely indeed!
Accuracy bonus:     9 out of a possible 10
SCORE SUMMARY FOR SHOT #1
=========================
SCORE:              70 POINTS OUT OF A POSSIBLE 100


SHOT #2
=======

TIMING ANALYSIS
===============
Time:               No shot fired
Your shot timing was well before or after that required
Time bonus:         0 out of a possible 15

SCORE SUMMARY FOR SHOT #2
=========================
SCORE:              0 POINTS OUT OF A POSSIBLE 60


SHOT #3
=======

TIMING ANALYSIS
===============
Time:               No shot fired
Your shot timing was well before or after that required
Time bonus:         0 out of a possible 10

SCORE SUMMARY FOR SHOT #3
=========================
SCORE:              0 POINTS OUT OF A POSSIBLE 40


FINAL RATING
============
SCORE:              120 POINTS OUT OF A POSSIBLE 400


)";

// Only the head of the page is compared whole; the middle is checked with find. Line breaks become
// spaces, so each piece ends in a space.
const char *const kGoldenHtmlStart =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
    "\"http://www.w3.org/TR/html4/loose.dtd\"> <HTML> <head> <title>TOLVANE</title> </head> "
    "<body style='font-family:times new roman'> "
    "<p><b><u><span style='font-size:31.0pt'>TOLVANE</span></u></b><br> "
    "<b><u><span style='font-size:12.0pt'>FORENSIC ANALYSIS</span></u></b></p> "
    "<p><span style='font-size:12.0pt'>Date:               14 March, 2005</span><br> "
    "<span style='font-size:12.0pt'>Time:               9:57AM</span><br> "
    "<b><span style='font-size:12.0pt'>Full results of your competition run:</span></b></p> "
    "<p><span style='font-size:12.0pt'>&nbsp;</span><br> ";
// The tail of the page: the final rating, an empty paragraph, and the closing tags.
const char *const kGoldenHtmlEnd =
    "<b><u><span style='font-size:12.0pt'>FINAL RATING</span></u></b><br> "
    "<b><span style='font-size:12.0pt'>SCORE:              120 POINTS OUT OF A POSSIBLE "
    "400</span></b></p> <p><span style='font-size:12.0pt'>&nbsp;</span><br> </p> </body> "
    "</HTML> ";

TEST_F(ReportFixture, GoldenPlainAndHtmlFormsOfAFixedRun)
{
    const Composed plain = Compose(in);
    EXPECT_EQ(plain.text, kGoldenPlain);
    // With targetFlags left at 0, the title says the shot was only tried.
    EXPECT_EQ(plain.title, "YOU TRIED TO KILL VESSAR!");

    in.html = 1;
    const Composed html = Compose(in);
    EXPECT_EQ(html.text.substr(0, std::strlen(kGoldenHtmlStart)), kGoldenHtmlStart);
    // Guards the subtraction below, which would wrap around in size_t if the page were shorter
    // than the expected tail.
    ASSERT_GE(html.text.size(), std::strlen(kGoldenHtmlEnd));
    EXPECT_EQ(html.text.substr(html.text.size() - std::strlen(kGoldenHtmlEnd)), kGoldenHtmlEnd);
    // One line: every line break became a space.
    EXPECT_EQ(html.text.find('\n'), std::string::npos);
    // In the page, the verdict line is italic and sits in its own sized span.
    EXPECT_NE(html.text.find("<i><span style='font-size:12.0pt'>This was correct</span></i><br>"),
              std::string::npos);
    // The colour code is gone in both forms.
    EXPECT_EQ(plain.text.find("@C("), std::string::npos);
    EXPECT_EQ(html.text.find("@C("), std::string::npos);
    EXPECT_NE(html.text.find("Entered the head"), std::string::npos);
}

TEST_F(ReportFixture, TheTimeOfDayOnTheTwelveHourClock)
{
    struct Case
    {
        int32_t hour, minute;
        const char *line;
    };
    // Hour 0 prints as 12AM, 12 as 12PM and 23 as 11PM; minutes are padded to two digits, so 5
    // prints as "05".
    const Case cases[] = {
        {9, 57, "Time:               9:57AM"},  {0, 5, "Time:               12:05AM"},
        {12, 0, "Time:               12:00PM"}, {11, 59, "Time:               11:59AM"},
        {23, 1, "Time:               11:01PM"}, {13, 30, "Time:               1:30PM"},
    };
    for (const Case &c : cases)
    {
        in.hour = c.hour;
        in.minute = c.minute;
        // The trailing newline makes the time the whole rest of the line, so "1:30PM" cannot match
        // inside "11:30PM".
        EXPECT_NE(Compose(in).text.find(std::string(c.line) + "\n"), std::string::npos) << c.line;
    }
    in.day = 1;
    in.month = 11;
    in.year = 1999;
    EXPECT_NE(Compose(in).text.find("Date:               1 December, 1999\n"), std::string::npos);
}

TEST_F(ReportFixture, TimingAndAccuracyGrades)
{
    struct Case
    {
        int32_t p, m;
        const char *timing;
        const char *accuracy;
    };
    // One points/possible pair drives both the timing and accuracy grades, so the two scales share
    // boundaries. Equal values are top, except 0 of 0 and 0 of 10, which are the worst. 81 of 100
    // is "VERY"; 80 of 100 and 6 of 10 are "excellent"; 5 of 10 drops to the next line.
    const Case cases[] = {
        {3, 3, "Your shot timing was PERFECT!",
         "This part of your shot EXACTLY matched the autopsy results!"},
        {0, 0, "Your shot timing was well before or after that required",
         "Although in roughly the correct area, this part of your failed to match the autopsy "
         "results"},
        {0, 10, "Your shot timing was well before or after that required",
         "Although in roughly the correct area, this part of your failed to match the autopsy "
         "results"},
        {81, 100, "Your shot timing was VERY accurate indeed!",
         "This part of your shot matched the autopsy results VERY closely indeed!"},
        {80, 100, "Your shot timing was excellent, but could be improved",
         "This part of your shot was an excellent match to the autopsy results, but could be "
         "improved"},
        {6, 10, "Your shot timing was excellent, but could be improved",
         "This part of your shot was an excellent match to the autopsy results, but could be "
         "improved"},
        {5, 10, "Your shot timing was quite close to that required, but not close enough",
         "This part of your shot was a reasonable match to the autopsy results, but wasn't close "
         "enough"},
    };
    for (const Case &c : cases)
    {
        score->shots[0].timingPoints = c.p;
        score->shots[0].timingPossible = c.m;
        score->shots[0].entries[0].accuracy = c.p;
        score->shots[0].entries[0].accuracyPossible = c.m;
        const std::string text = Compose(in).text;
        // A newline on both sides means the grade must fill a whole line.
        EXPECT_NE(text.find(std::string("\n") + c.timing + "\n"), std::string::npos) << c.p;
        EXPECT_NE(text.find(std::string("\n") + c.accuracy + "\n"), std::string::npos) << c.p;
    }
}

TEST_F(ReportFixture, WrongTargetAndWrongPlaceLines)
{
    ScoreWoundEntry &e = score->shots[0].entries[0];
    // For a wrong target the score line prints 0 of the possible 40 even though points is 30, and
    // no "Accuracy bonus" line is written.
    e.correctTarget = 0;
    std::string text = Compose(in).text;
    EXPECT_NE(text.find("This part of the bullet's path failed to hit the correct person/object\n"
                        "Score:              0 points out of a possible 40\n"),
              std::string::npos);
    EXPECT_EQ(text.find("Accuracy bonus:"), std::string::npos);
    e.correctTarget = 1;
    // The right target with 0 points gives the "wrong place" line instead.
    e.points = 0;
    text = Compose(in).text;
    EXPECT_NE(text.find("hit the correct person/object, but in the wrong place\n"
                        "Score:              0 points out of a possible 40\n"),
              std::string::npos);
}

TEST_F(ReportFixture, ShotsBeyondTheThirdPrintOnlyTheirShareOfThePenalty)
{
    score->shotsFired = 5;
    // The penalty is split over the shots beyond the third: 30 / (5 - 3) = 15, printed as -15 on
    // each of the two.
    score->penalty = 30;
    for (int32_t i = 0; i < 5; ++i)
        record->shots[i].fireTime = 11.0f + static_cast<float>(i);
    const std::string text = Compose(in).text;
    const std::string fourth = "SHOT #4\n=======\n\nTIMING ANALYSIS\n===============\n"
                               "Time:               4.000 seconds after sequence start\n"
                               "You have taken more shots than was historically accurate\n"
                               "Penalty:            -15\n\n\n";
    EXPECT_NE(text.find(fourth), std::string::npos);
    EXPECT_NE(text.find("SHOT #5\n"), std::string::npos);
    EXPECT_EQ(text.find("SHOT #6\n"), std::string::npos);
    // An extra shot gets only timing and penalty lines, never a score summary.
    EXPECT_EQ(text.find("SCORE SUMMARY FOR SHOT #4"), std::string::npos);
    size_t count = 0;
    for (size_t at = text.find("Penalty:            -15\n"); at != std::string::npos;
         at = text.find("Penalty:            -15\n", at + 1))
        ++count;
    EXPECT_EQ(count, 2u);
}

// Fewer than three shots: each of the three is listed, a shot not fired with the game's "no
// shot fired" words for its time and the points it could have earned; none beyond the third.
TEST_F(ReportFixture, FewerThanThreeShotsStillListTheThree)
{
    for (int32_t fired : {0, 1, 2})
    {
        SCOPED_TRACE(fired);
        score->shotsFired = fired;
        const std::string text = Compose(in).text;
        for (const char *shot : {"SHOT #1\n", "SHOT #2\n", "SHOT #3\n"})
            EXPECT_NE(text.find(shot), std::string::npos) << shot;
        EXPECT_EQ(text.find("SHOT #4\n"), std::string::npos);
        size_t notFired = 0;
        for (size_t at = text.find("Time:               No shot fired\n"); at != std::string::npos;
             at = text.find("Time:               No shot fired\n", at + 1))
            ++notFired;
        // Every shot from fired + 1 to 3 prints the no-shot text, so the count is 3 - fired.
        EXPECT_EQ(notFired, static_cast<size_t>(3 - fired));
        size_t timed = 0;
        for (size_t at = text.find("seconds after sequence start"); at != std::string::npos;
             at = text.find("seconds after sequence start", at + 1))
            ++timed;
        EXPECT_EQ(timed, static_cast<size_t>(fired));
        // The third shot is unfired in every round, so its own summary of 0 out of 40 is always
        // present.
        EXPECT_NE(text.find("SCORE:              0 POINTS OUT OF A POSSIBLE 40\n"),
                  std::string::npos);
        // Fewer than three shots never produce a penalty line.
        EXPECT_EQ(text.find("historically accurate"), std::string::npos);
    }
}

TEST_F(ReportFixture, UnderlinesMatchTheLineAndTheTitleFollowsTheTarget)
{
    // "FINAL RATING" is 12 characters.
    EXPECT_NE(Compose(in).text.find("\nFINAL RATING\n============\n"), std::string::npos);
    // Traced here: targetFlags 0x2 gives the "KILLED" title, while 0x4 together with 0x100 keeps
    // the "TRIED TO KILL" one.
    in.targetFlags = 0x2;
    EXPECT_EQ(Compose(in).title, "YOU KILLED VESSAR!");
    in.targetFlags = 0x4 | 0x100;
    EXPECT_EQ(Compose(in).title, "YOU TRIED TO KILL VESSAR!");
    // competition 0 names the run a practice run.
    in.competition = 0;
    EXPECT_NE(Compose(in).text.find("Full results of your practice run:\n"), std::string::npos);
}

TEST_F(ReportFixture, NamesAndDescriptionsAreEscapedInThePage)
{
    in.names[2] = "<&>\"";
    std::strcpy(record->shots[0].paths[0].description, "a <b>bold</b> & claim");
    in.html = 1;
    const std::string text = Compose(in).text;
    EXPECT_NE(text.find("&lt;&amp;&gt;&quot;:"), std::string::npos);
    EXPECT_NE(text.find("a &lt;b&gt;bold&lt;/b&gt; &amp; claim"), std::string::npos);
    // No raw markup from the name may reach the page, only its escaped form.
    EXPECT_EQ(text.find("<&>"), std::string::npos);
    in.html = 0;
    // The plain form prints the name exactly as given.
    EXPECT_NE(Compose(in).text.find("\n<&>\":"), std::string::npos);
}

// Every opened tag is closed, in reverse order; <br> stands alone.
std::string CheckWellFormed(const std::string &page)
{
    // Names of tags opened and not yet closed; the top must match the next closing tag.
    std::vector<std::string> open;
    size_t at = 0;
    while ((at = page.find('<', at)) != std::string::npos)
    {
        const size_t end = page.find('>', at);
        if (end == std::string::npos)
            return "unterminated tag";
        // The text between the angle brackets, e.g. "span style='font-size:12.0pt'".
        std::string tag = page.substr(at + 1, end - at - 1);
        at = end + 1;
        // The doctype opens nothing, so it is skipped.
        if (tag.rfind("!DOCTYPE", 0) == 0)
            continue;
        const bool closing = !tag.empty() && tag[0] == '/';
        if (closing)
            tag.erase(0, 1);
        // Keeps only the tag name: "span style='...'" becomes "span".
        tag = tag.substr(0, tag.find(' '));
        // <br> never has a closing tag, so it is not pushed.
        if (tag == "br")
            continue;
        if (!closing)
        {
            open.push_back(tag);
            continue;
        }
        if (open.empty() || open.back() != tag)
            return "</" + tag + "> closes " + (open.empty() ? "nothing" : open.back());
        open.pop_back();
    }
    // A second pass requires every '&' to begin one of the five entities the report writes.
    // std::string::compare clamps its count at the string end, so an '&' near the end simply fails
    // to match.
    for (size_t i = 0; i < page.size(); ++i)
        if (page[i] == '&' && page.compare(i, 4, "&lt;") != 0 && page.compare(i, 4, "&gt;") != 0 &&
            page.compare(i, 5, "&amp;") != 0 && page.compare(i, 6, "&quot;") != 0 &&
            page.compare(i, 6, "&nbsp;") != 0)
            return "bare &";
    // An empty string means the page passed; any other return is the first problem found.
    return open.empty() ? "" : "<" + open.back() + "> left open";
}

TEST_F(ReportFixture, TidyFindsNoErrorsOrWarnings)
{
    // Markup in a name, extra shots and a penalty put escaped text and penalty blocks into the
    // page tidy reads.
    in.names[0] = "<&> Vessar";
    score->shotsFired = 5;
    score->penalty = 10;
    in.html = 1;
    const std::string page = Compose(in).text;
    // The local check must pass first, so it runs even on machines without tidy.
    ASSERT_EQ(CheckWellFormed(page), "");
    // Whether `tidy -v` exits with 0 is taken as the sign that tidy is installed.
    if (std::system("tidy -v > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "tidy is not installed (scripts/deps.sh test installs it)";
    const std::string path = "report_tidy_check.html";
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
    // -q and -e make tidy print only errors and warnings; 2>&1 sends them into the pipe.
    const std::string command = "tidy -q -e " + path + " 2>&1";
    FILE *p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string said;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p))
        said += buffer;
    const int status = pclose(p);
    // The file is removed before the checks, so a failed expectation still leaves nothing behind.
    std::remove(path.c_str());
    // Any output at all from tidy counts as a failure.
    EXPECT_EQ(said, "");
    EXPECT_EQ(status, 0);
}

// The page as a browser draws it: headless Chromium makes a picture of it in the build folder
// (report_page.png, for a person to look at); the picture must show dark text on the white page.
TEST_F(ReportFixture, ABrowserDrawsThePage)
{
    if (std::system("command -v chromium > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed (scripts/deps.sh test installs it)";
    score->shotsFired = 2;
    in.html = 1;
    const std::string page = Compose(in).text;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string html = std::string(cwd) + "/report_page.html";
    const std::string png = std::string(cwd) + "/report_page.png";
    FILE *f = std::fopen(html.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(page.data(), 1, page.size(), f);
    std::fclose(f);
    // Any old picture is removed so a failed run cannot pass on a stale file.
    std::remove(png.c_str());
    // timeout bounds a browser that hangs; the window size is the picture size checked below.
    const std::string command =
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
        "--window-size=1024,1400 --screenshot=" +
        png + " file://" + html + " > /dev/null 2>&1";
    const int status = std::system(command.c_str());
    // The page is removed before the status check, so a failed assertion does not leave it behind.
    std::remove(html.c_str());
    ASSERT_EQ(status, 0) << command;
    int32_t width = 0, height = 0;
    const std::vector<uint8_t> rgba = ReadPngRgba(png, &width, &height);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 1400);
    size_t white = 0, dark = 0;
    // Steps four bytes at a time; `i + 3 < size` skips a trailing partial pixel.
    for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    {
        const int32_t sum = rgba[i] + rgba[i + 1] + rgba[i + 2];
        // White means a channel sum above 720 (an average above 240); dark means below 300 (an
        // average below 100).
        white += sum > 3 * 240;
        dark += sum < 3 * 100;
    }
    const size_t pixels = rgba.size() / 4;
    // At 1024 by 1400 there are 1,433,600 pixels, so over 716,800 must be white and over 2,867
    // dark.
    EXPECT_GT(white, pixels / 2);  // the page
    EXPECT_GT(dark, pixels / 500); // its text
}

TEST_F(ReportFixture, LyingRecordsAreClampedAndNothingIsFollowed)
{
    // A huge shot count: the page stops at shot #40, and no #41 appears.
    score->shotsFired = 1000000;
    // A penalty whose negation does not fit in int32_t; the page must still be well formed.
    score->penalty = INT32_MIN;
    // State 77 lies beyond the four state texts, yet the page shows "Killed in crash".
    score->casualtyState[1] = 77;
    for (ScoreShot &s : score->shots)
    {
        s.used = 99;
        for (ScoreWoundEntry &e : s.entries)
        {
            // Every entry gets an impossible description index, a negative bone count, an
            // out-of-range slot and unterminated bone names; a used count of 99 still prints no
            // more than eight paths.
            e.description = 0xDEADBEEF;
            e.boneCount = -3;
            e.slot = 77;
            std::memset(e.boneNames, 'x', sizeof e.boneNames);
        }
    }
    // The description fills its whole buffer with no terminator. The page shows exactly
    // SHOT_DESCRIPTION_SIZE 'y' characters followed by '<', so reading stops at the buffer's end.
    std::memset(record->shots[0].paths[0].description, 'y', SHOT_DESCRIPTION_SIZE);
    // Points the first entry back at path 0 so that full-length description is printed.
    score->shots[0].entries[0].description = 1;
    in.html = 1;
    const std::string page = Compose(in).text;
    EXPECT_EQ(CheckWellFormed(page), "");
    EXPECT_NE(page.find("SHOT #40<"), std::string::npos);
    EXPECT_EQ(page.find("SHOT #41<"), std::string::npos);
    EXPECT_NE(page.find("BULLET PATH #8<"), std::string::npos);
    EXPECT_EQ(page.find("BULLET PATH #9<"), std::string::npos);
    EXPECT_NE(page.find(std::string(SHOT_DESCRIPTION_SIZE, 'y') + "<"), std::string::npos);
    EXPECT_NE(page.find("Killed in crash"), std::string::npos);
    // Without a shot record there are no fire times or descriptions, and still no crash.
    in.record = nullptr;
    in.html = 0;
    EXPECT_NE(Compose(in).text.find("Time:               0.000 seconds"), std::string::npos);
}

TEST(ReportFuzz, RandomRecordsKeepThePageWellFormed)
{
    // A fixed seed, so a failing round repeats on every run.
    std::mt19937 random(1234);
    auto score = std::make_unique<ScoreResult>();
    auto record = std::make_unique<ForensicRecord>();
    auto bytes = std::make_unique<uint8_t[]>(SCORE_RECORD_BYTES);
    for (int32_t round = 0; round < 60; ++round)
    {
        for (uint32_t i = 0; i < SCORE_RECORD_BYTES; ++i)
            bytes[i] = static_cast<uint8_t>(random());
        // The wire reader must accept any bytes whatever.
        ASSERT_EQ(ScoreRecord_Read(bytes.get(), SCORE_RECORD_BYTES, score.get()), BZ_ERROR_NONE);
        // Any value in the memory record too, past what the reader would keep.
        std::memcpy(score.get(), bytes.get(), std::min<size_t>(sizeof *score, SCORE_RECORD_BYTES));
        for (ShotRecord &s : record->shots)
            for (BulletPath &p : s.paths)
                for (char &c : p.description)
                    c = static_cast<char>(random());
        ReportInput in{};
        in.score = score.get();
        in.record = record.get();
        in.html = 1;
        // Day 0 to 39, month -10 to 19 and hour 0 to 29, mostly outside the calendar.
        in.day = static_cast<int32_t>(random() % 40);
        in.month = static_cast<int32_t>(random() % 30) - 10;
        in.hour = static_cast<int32_t>(random() % 30);
        // Every name and state text is the same markup, so escaping is exercised in every slot.
        const char *name = "<x & y>";
        for (int32_t i = 0; i < 4; ++i)
            in.names[i] = in.stateTexts[i] = name;
        const Composed c = Compose(in);
        ASSERT_EQ(CheckWellFormed(c.text), "") << "round " << round;
        // Only printable ASCII may reach the page: no control characters, line breaks or high
        // bytes.
        for (char ch : c.text)
            ASSERT_TRUE(ch >= 0x20 && ch <= 0x7E) << "round " << round;
    }
}
} // namespace

// With no memory left for its blocks, the report hands out no title and no text and the
// engine's out-of-memory error stands; nothing is written through a null block.
TEST_F(ReportFixture, NoMemoryForThePageGivesNoText)
{
    KeepAlive keep;
    char *title = nullptr;
    char *text = nullptr;
    {
        // Report_Compose runs inside this scope and is called directly rather than through
        // Compose, so the out-pointers can be checked once the scope ends.
        RawAllocFailure failure;
        Report_Compose(&in, &title, &text);
    }
    EXPECT_EQ(title, nullptr);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_NO_MEMORY);
    bz_MemFree(title);
    bz_MemFree(text);
}
