// The front end: its scripts loaded field by field, the loader's reports, includes, the position
// resolve and the selection search.
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndScript.h"
#include "game/common/ScoreRecord.h"
#include "game/forensics/Shots.h"

#include "core/Error.h"
#include "render/FrameDriver.h"
#include "support/TestSupport.h"

#include "FrontEndFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace
{
using FrontEndTest = FrontEndFixture;

TEST_F(FrontEndTest, AScriptIsReadFieldByFieldWithKeywordsInAnyCase)
{
    Script("HELP", "[VERSION]\n1\n[MOUSEPOINTER]\n[BACK_LINK]\nOPTIONS\n[INITIAL_SELECTION]\n1\n"
                   "[TIMED]\n<ACTION>\nBACK\n"
                   "[LOAD_STRING]\n10\nKEY\n"
                   "[ELEMENT]\n<metatagtext>\nMENU_KEY\n<BUTTON>\n300\n51\n<TINT>\n1\n2\n3\n"
                   "<COLOUR>\nSINGLERGBA\n10 20 30 40\n<X_POSITION>\nLEFT\n100\nCENTRE\n0\n"
                   "<Y_POSITION>\nBOTTOM\n-10\nTOP\n0\n<ACTION>\nJUMP\nOPTIONS\n<TAG>\n3\n"
                   "<USERDATA>\n77\n<CUSTOMMOVE>\nRIGHT\n0\n<HIDDEN>\n<WIDTH>\n200\n"
                   "<TIMING>\nADSR\n0.5\n1 2 3 4\n0.1 0.2 0.3\n<BLEND_MODE>\nSUBTRACTIVE\n"
                   "[ELEMENT]\n<RADIO_BUTTON>\n40\n20\n<COLOUR>\nMULTIPLEINDEX\n0\n1\n7\n1\n"
                   "<SCALE>\nEXPLICIT\n2 3\n<ACTION>\nCALLBACK\nNOPE\n");
    FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->flags, 1u);
    EXPECT_EQ(s->backLink, 7);
    EXPECT_EQ(s->initialSelection, 1);
    // A keyword where the duration stands: not timed, the action still read.
    EXPECT_EQ(s->timedDuration, 0.0f);
    EXPECT_EQ(s->timedAction.kind, 3); // BACK
    for (char *text : s->strings)
        EXPECT_EQ(text, nullptr);
    const FrontEndElement &a = s->elements[0];
    EXPECT_EQ(a.kind, 6); // meta tag text
    EXPECT_STREQ(a.text, "MENU_KEY");
    EXPECT_EQ(a.hitHalfWidth, 150);
    EXPECT_EQ(a.hitHalfHeight, 25);
    EXPECT_EQ(a.tint, 0xFF010203u);
    EXPECT_EQ(a.flags, 0x2u | 0x1u | 0x10u); // button, tinted, explicit width
    for (uint32_t c : a.colours)
        EXPECT_EQ(c, 0x280A141Eu);
    EXPECT_EQ(a.x.anchor, 0);
    EXPECT_EQ(a.x.align, 1);
    EXPECT_EQ(a.x.offset, 100.0f);
    EXPECT_EQ(a.y.anchor, 2);
    EXPECT_EQ(a.y.resolved, 768 - 10);
    EXPECT_EQ(a.action.kind, 1); // JUMP
    EXPECT_EQ(a.action.target, 7);
    EXPECT_EQ(gFrontEndScripts.tags[3], 0);
    EXPECT_EQ(a.userData, 77);
    EXPECT_EQ(a.customMoves[1], 0);
    EXPECT_EQ(a.customMoves[0], -1);
    EXPECT_EQ(a.flags2, 0x1u); // hidden
    EXPECT_EQ(a.width, 200);
    EXPECT_EQ(a.timing, 2);
    EXPECT_EQ(a.startDelay, 0.5f);
    EXPECT_EQ(a.release, 4.0f);
    EXPECT_EQ(a.levels[2], 0.3f);
    EXPECT_EQ(a.blendMode, 3);
    const FrontEndElement &b = s->elements[1];
    EXPECT_EQ(b.flags, 0x2u | 0x4u); // button, radio button
    // Palette indices: 0 and 1 read, 7 lies past the palette and keeps the corner's colour.
    EXPECT_EQ(b.colours[0], 0xFFFF0000u);
    EXPECT_EQ(b.colours[1], 0x8000FF00u);
    EXPECT_EQ(b.colours[2], 0xFFFFFFFFu);
    EXPECT_EQ(b.colours[3], 0x8000FF00u);
    EXPECT_EQ(b.scaleX, 2.0f);
    EXPECT_EQ(b.scaleY, 3.0f);
    // No action callbacks are registered: the name is reported and the callback stays null.
    EXPECT_EQ(b.action.kind, 7); // CALLBACK
    EXPECT_EQ(b.action.callback, nullptr);
    EXPECT_STREQ(bz_Error_LastReportCaption(),
                 "Couldn't understand callback in front-end sub-script");
}

// The colour forms: three numbers are red, green and blue with alpha 255, whatever the
// corners held before (here a translucent colour given first) and whatever follows on the
// line; four numbers carry their own alpha; the numbers are truncated and packed 0xAARRGGBB.
TEST_F(FrontEndTest, AThreeNumberColourIsOpaque)
{
    struct Case
    {
        const char *colour; // the <COLOUR> value lines
        uint32_t corners[4];
    };
    const Case cases[] = {
        {"SINGLERGB\n10 20 30\n", {0xFF0A141Eu, 0xFF0A141Eu, 0xFF0A141Eu, 0xFF0A141Eu}},
        {"SINGLERGB\n10.9, 20.2, 255.7, 7\n", {0xFF0A14FFu, 0xFF0A14FFu, 0xFF0A14FFu, 0xFF0A14FFu}},
        {"SINGLERGB\n0 0 0\n", {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}},
        {"MULTIPLERGB\n1 2 3\n4 5 6\n7 8 9\n255 128 0\n",
         {0xFF010203u, 0xFF040506u, 0xFF070809u, 0xFFFF8000u}},
        {"SINGLERGBA\n10 20 30 0\n", {0x000A141Eu, 0x000A141Eu, 0x000A141Eu, 0x000A141Eu}},
        {"MULTIPLERGBA\n1 2 3 4\n5 6 7 8\n9 10 11 12\n13 14 15 255\n",
         {0x04010203u, 0x08050607u, 0x0C090A0Bu, 0xFF0D0E0Fu}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.colour);
        FrontEnd_FreeScreen(17);
        Script("HELP", std::string("[ELEMENT]\n<TAGTEXT>\nX\n<COLOUR>\nMULTIPLERGBA\n"
                                   "1 1 1 64\n2 2 2 0\n3 3 3 16\n4 4 4 128\n<COLOUR>\n") +
                           c.colour + "<ACTION>\nBACK\n");
        const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, 1);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(s->elements[0].colours[i], c.corners[i]) << i;
        EXPECT_EQ(s->elements[0].action.kind, 3); // BACK: the next keyword was read
    }
    FrontEnd_FreeScreen(17);
}

// Callback names are looked up in the registry of action callbacks: a registered name (in any
// case) gives its function, for a screen's actions and an element's alike, without a report;
// the registry as the program has it (empty) gives null with the report.
TEST_F(FrontEndTest, ActionCallbacksAreFoundByNameInTheRegistry)
{
    static int32_t sCalls;
    sCalls = 0;
    const FrontEndActionFn open = [](FrontEndScreen *, FrontEndElement *, int32_t) { ++sCalls; };
    const FrontEndActionCallback rows[] = {{"OPEN_DOOR", open}, {nullptr, nullptr}};
    const FrontEndActionCallback *const programs = FrontEndActionCallbackTable;
    FrontEndActionCallbackTable = rows;
    Script("HELP", "[LOAD_ACTION]\nopen_door\n[ENTRY_ACTION]\nOpen_Door\n"
                   "[ELEMENT]\n<TAGTEXT>\nX\n<ACTION>\nCALLBACK\nOPEN_DOOR\n");
    const uint32_t reports = bz_Error_ReportCount();
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    FrontEndActionCallbackTable = programs;
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    EXPECT_EQ(s->load, open);
    EXPECT_EQ(sCalls, 1); // the load action runs during the load
    EXPECT_EQ(s->entry, open);
    EXPECT_EQ(s->elements[0].action.kind, 7); // CALLBACK
    EXPECT_EQ(s->elements[0].action.callback, open);
    FrontEnd_FreeScreen(17);

    EXPECT_EQ(FrontEnd_FindActionCallback("OPEN_DOOR"), nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(),
                 "Couldn't understand callback in front-end sub-script");
}

// One palette colour for all four corners: an index inside the palette (of two colours) sets
// them all; one outside it leaves every corner at the colour it had, not at corner 0's.
TEST_F(FrontEndTest, ASingleIndexOutsideThePaletteKeepsEveryCorner)
{
    const uint32_t before[4] = {0x40010101u, 0x00020202u, 0x10030303u, 0x80040404u};
    const struct
    {
        const char *colour;
        uint32_t corners[4];
    } cases[] = {
        {"SINGLEINDEX\n1\n", {0x8000FF00u, 0x8000FF00u, 0x8000FF00u, 0x8000FF00u}},
        {"SINGLEINDEX\n2\n", {before[0], before[1], before[2], before[3]}},
        {"SINGLEINDEX\n-1\n", {before[0], before[1], before[2], before[3]}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.colour);
        FrontEnd_FreeScreen(17);
        Script("HELP", std::string("[ELEMENT]\n<TAGTEXT>\nX\n<COLOUR>\nMULTIPLERGBA\n"
                                   "1 1 1 64\n2 2 2 0\n3 3 3 16\n4 4 4 128\n<COLOUR>\n") +
                           c.colour + "<ACTION>\nBACK\n");
        const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, 1);
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_EQ(s->elements[0].colours[i], c.corners[i]) << i;
        EXPECT_EQ(s->elements[0].action.kind, 3); // BACK
    }
    FrontEnd_FreeScreen(17);
}

TEST_F(FrontEndTest, BadWordsAreReportedWithTheirCaption)
{
    const struct
    {
        const char *script;
        const char *caption;
        int32_t count;
    } cases[] = {
        {"[NONSENSE]\n[ELEMENT]\n", "Couldn't understand element in front-end script", 0},
        {"[ELEMENT]\n<WHAT>\n1\n", "Couldn't understand element in front-end sub-script", 1},
        {"[ELEMENT]\n<ACTION>\nDANCE\n", "Couldn't understand action in front-end script", 1},
        {"[ELEMENT]\n<TIMING>\nSOON\n", "Couldn't understand timind mode", 1},
        {"[ELEMENT]\n<SFX>\nBANG\n", "Couldn't understand special effects", 1},
        {"[ELEMENT]\n<COLOUR>\nPLAID\n", "Couldn't understand colour", 1},
        {"[ELEMENT]\n<SCALE>\nHUGE\n", "Couldn't understand scaling verb", 1},
        {"[ELEMENT]\n<X_POSITION>\nMIDDLE\n0\nLEFT\n0\n", "Couldn't understand positioning verb",
         1},
        {"[ELEMENT]\n<CUSTOMMOVE>\nAROUND\n2\n", "Couldn't understand custom move direction", 1},
        {"[BACK_LINK]\nNOWHERE\n", "Couldn't find front-end screen to hyper-link to", 0},
        {"[ELEMENT]\n<DISPLAYITEM>\nDRAW_NOTHING\n",
         "Couldn't understand callback in front-end sub-script", 1},
        {"[ELEMENT]\n<IMAGEMAP>\nMISSING\n", "Couldn't open imagemap", 1},
    };
    for (const auto &c : cases)
    {
        FrontEnd_FreeAllScreens();
        Script("HELP", c.script);
        const uint32_t before = bz_Error_ReportCount();
        FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr) << c.script;
        EXPECT_GT(bz_Error_ReportCount(), before) << c.script;
        EXPECT_STREQ(bz_Error_LastReportCaption(), c.caption) << c.script;
        EXPECT_EQ(s->count, c.count) << c.script;
        EXPECT_EQ(s->backLink, -1) << c.script;
    }
    // A missing script: reported, the screen has no elements and can be shown.
    FrontEnd_FreeAllScreens();
    std::remove("DATA/FRONTEND/HELP.TXT");
    FrontEnd_GotoScreen(17, -1, -1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't open front-end script");
    EXPECT_EQ(FrontEnd_ElementCount(), 0);
    EXPECT_EQ(FrontEnd_GetCurrentElements().count, 0);
}

// Only a section heading starts a section: stray value and keyword lines between sections are
// passed over without a report, and the sections after them are read.
TEST_F(FrontEndTest, StrayLinesBetweenSectionsArePassedOver)
{
    Script("HELP", "[VERSION]\n1\n2\nleft over\n<TAGTEXT>\n[ELEMENT]\n<METATAGTEXT>\nKEY\n"
                   "[INITIAL_SELECTION]\n0\n7\n[MOUSEPOINTER]\n[ELEMENT]\n<USERDATA>\n4\n");
    const uint32_t before = bz_Error_ReportCount();
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(bz_Error_ReportCount(), before);
    ASSERT_EQ(s->count, 2);
    EXPECT_STREQ(s->elements[0].text, "KEY");
    EXPECT_EQ(s->elements[1].userData, 4);
    EXPECT_EQ(s->initialSelection, 0);
    EXPECT_EQ(s->flags, 1u);
}

// Whole numbers are read in every form "%i" takes (hex after "0x", octal after a leading 0, a
// sign); a value line that holds no number, or a keyword line where a value stands, leaves the
// field as it was, for each of a button's, a tint's and a custom move's values alike.
TEST_F(FrontEndTest, WholeNumbersReadAsPrintfIntegersAndAMissingValueKeepsTheField)
{
    Script("HELP", "[ELEMENT]\n<TAGTEXT>\nX\n<USERDATA>\n0x12\n<TILE>\n010\n<WIDTH>\n-0X20\n"
                   "<BUTTON>\n300\n51\n<BUTTON>\n<\n20\n"
                   "<TINT>\n1\n2\n3\n<TINT>\n<\n0x10\nnone\n"
                   "<CUSTOMMOVE>\nRIGHT\n4\n<CUSTOMMOVE>\nRIGHT\n<\n"
                   "<ALPHA>\n0.25\n<ALPHA>\n[0.5]\n<ACTION>\nBACK\n");
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1);
    const FrontEndElement &e = s->elements[0];
    EXPECT_EQ(e.userData, 18);
    EXPECT_EQ(e.tiles, 8);
    EXPECT_EQ(e.width, -32);
    EXPECT_EQ(e.hitHalfWidth, 150); // no width given the second time
    EXPECT_EQ(e.hitHalfHeight, 10);
    EXPECT_EQ(e.tint, 0xFF011003u); // only green given the second time
    EXPECT_EQ(e.customMoves[1], 4);
    EXPECT_EQ(e.alpha, 0.25f);   // a bracketed line is no float
    EXPECT_EQ(e.action.kind, 3); // BACK
}

// A second timed section whose duration line is a keyword keeps the duration given before, in
// the same file or in an included one; its action is still read.
TEST_F(FrontEndTest, ATimedSectionWithoutADurationKeepsTheEarlierOne)
{
    const struct
    {
        const char *help, *part;
    } cases[] = {
        {"[TIMED]\n2.5\n<ACTION>\nBACK\n[TIMED]\n<ACTION>\nEXIT\n", ""},
        {"[TIMED]\n2.5\n<ACTION>\nBACK\n[INCLUDE]\nPART\n", "[TIMED]\n<ACTION>\nEXIT\n"},
    };
    for (const auto &c : cases)
    {
        Script("PART", c.part);
        Script("HELP", c.help);
        const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->timedDuration, 2.5f) << c.help;
        EXPECT_EQ(s->timedAction.kind, 4) << c.help; // EXIT
        FrontEnd_FreeAllScreens();
    }
}

// A line in brackets is no float, but it is the value of a text key or a name: a text key
// written "[KEY]" is kept as it stands, and the element's keywords after it are still read.
TEST_F(FrontEndTest, ABracketedLineIsATextKeyButNoFloat)
{
    Script("HELP", "[ELEMENT]\n<METATAGTEXT>\n[KEY]\n<MOVE>\n[\n2.5\n<USERDATA>\n3\n"
                   "[ELEMENT]\n<TAGTEXT>\nY\n");
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 2);
    EXPECT_EQ(s->elements[0].kind, 6); // meta tag text
    EXPECT_STREQ(s->elements[0].text, "[KEY]");
    EXPECT_EQ(s->elements[0].moveDelay, 0.0f);
    EXPECT_EQ(s->elements[0].moveDuration, 2.5f);
    EXPECT_EQ(s->elements[0].userData, 3);
}

// A data folder without the layout files: each report names the file that is missing, so the
// player learns what to put back.
TEST_F(FrontEndTest, MissingLayoutFilesAreNamedInTheirReports)
{
    const struct
    {
        const char *remove, *caption, *detail;
    } cases[] = {
        {"DATA/FRONTEND/XGRID.TXT", "Couldn't open grid file",
         "Index = 0, File = DATA\\FRONTEND\\XGRID.TXT"},
        {"DATA/FRONTEND/YGRID.TXT", "Couldn't open grid file",
         "Index = 1, File = DATA\\FRONTEND\\YGRID.TXT"},
        {"DATA/COLOURS.TXT", "Couldn't open colour file", "Name = DATA\\COLOURS.TXT"},
    };
    for (const auto &c : cases)
    {
        ASSERT_EQ(std::remove(c.remove), 0) << c.remove;
        const uint32_t reports = bz_Error_ReportCount();
        FrontEnd_LoadLayoutFiles();
        EXPECT_EQ(bz_Error_ReportCount(), reports + 1) << c.remove; // only the file removed now
        EXPECT_STREQ(bz_Error_LastReportCaption(), c.caption);
        EXPECT_NE(std::strstr(bz_Error_LastReportText(), c.detail), nullptr)
            << bz_Error_LastReportText();
        WriteWholeFile(c.remove, "0\n1\n");
    }
    // Each file back: nothing to report.
    const uint32_t reports = bz_Error_ReportCount();
    FrontEnd_LoadLayoutFiles();
    EXPECT_EQ(bz_Error_ReportCount(), reports);
}

TEST_F(FrontEndTest, IncludesStopAtFiftyElementsAndACycleIsRefused)
{
    Script("PART", Elements(10) + "[ELEMENT]\n<METATAGTEXT>\nLATE\n");
    Script("HELP", Elements(45) + "[INCLUDE]\nPART\n" + Elements(3));
    FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 50);
    FrontEnd_FreeAllScreens();
    // 60 elements keep 50.
    Script("HELP", Elements(60));
    EXPECT_EQ(FrontEnd_EnsureScreen(17)->count, 50);
    FrontEnd_FreeAllScreens();
    // A script that includes itself through another is read once.
    Script("HELP", Elements(1) + "[INCLUDE]\nLOOP\n");
    Script("LOOP", Elements(1) + "[INCLUDE]\nHELP\n");
    const uint32_t before = bz_Error_ReportCount();
    s = FrontEnd_EnsureScreen(17);
    EXPECT_EQ(s->count, 2);
    EXPECT_GT(bz_Error_ReportCount(), before);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't understand element in front-end script");
    FrontEnd_FreeAllScreens();
    // A chain of nine files, each including the next: eight are read (the screen's script and
    // seven includes within it), the ninth is reported by name and not read.
    Script("HELP", Elements(1) + "[INCLUDE]\nDEEP1\n");
    for (int32_t i = 1; i <= 7; ++i)
        Script("DEEP" + std::to_string(i),
               Elements(1) + "[INCLUDE]\nDEEP" + std::to_string(i + 1) + "\n");
    Script("DEEP8", Elements(1));
    const uint32_t reports = bz_Error_ReportCount();
    s = FrontEnd_EnsureScreen(17);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->count, 8);
    EXPECT_EQ(bz_Error_ReportCount(), reports + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't understand element in front-end script");
    EXPECT_NE(std::strstr(bz_Error_LastReportText(), "Script = DEEP8"), nullptr)
        << bz_Error_LastReportText();
}

TEST_F(FrontEndTest, PositionsResolveByAnchorAlignmentFractionAndGrid)
{
    const struct
    {
        int32_t anchor, align;
        float offset, fraction, grid;
        int32_t size;
        int32_t expected;
    } cases[] = {
        {0, 0, 10.0f, 0.0f, 0.0f, 100, 10},  {0, 1, 10.0f, 0.0f, 0.0f, 100, -40},
        {0, 2, 10.0f, 0.0f, 0.0f, 100, -90}, {1, 0, 0.0f, 0.0f, 0.0f, 100, 512},
        {1, 1, 0.0f, 0.0f, 0.0f, 100, 462},  {2, 2, -4.0f, 0.0f, 0.0f, 100, 920},
        {1, 0, 0.0f, 0.5f, 0.0f, 100, 462},  {1, 1, 0.0f, 0.25f, 0.0f, 100, 437},
        {3, 0, 0.0f, 0.0f, 1.25f, 0, 640},   {3, 0, 2.0f, 0.0f, 0.5f, 0, 258},
        {3, 0, 0.0f, 0.0f, 99.5f, 0, 1024},  {3, 0, 0.0f, 0.0f, -3.0f, 0, 0},
    };
    for (const auto &c : cases)
    {
        FrontEndPosition p = {};
        p.anchor = c.anchor;
        p.align = c.align;
        p.offset = c.offset;
        p.sizeFraction = c.fraction;
        p.grid = c.grid;
        EXPECT_EQ(FrontEnd_ResolvePosition(&p, 0, c.size, 1024.0f), c.expected)
            << c.anchor << " " << c.align << " " << c.grid;
    }
    // The Y grid has two values; a grid of fewer than two gives 0.
    FrontEndPosition p = {};
    p.anchor = 3;
    p.grid = 0.5f;
    EXPECT_EQ(FrontEnd_ResolvePosition(&p, 1, 0, 768.0f), 96);
    gFrontEndScripts.gridCounts[1] = 1;
    EXPECT_EQ(FrontEnd_ResolvePosition(&p, 1, 0, 768.0f), 0);
}

// A position number that no pixel coordinate can hold (an infinity, a NaN, 3e9) is refused
// where it is read: reported with the file and its line, and the position keeps all it held
// before (its anchor too, not half of the new rule); the element's other keywords and the
// next element are still read. Numbers at the ends of the range are taken, and their place is
// held to the range.
TEST_F(FrontEndTest, APositionNumberOutOfRangeIsRefusedWithItsFileAndLine)
{
    // An element ending in an offset beyond the float range (an infinity), and one ending in a
    // grid of NaN, as they were found: whole files.
    const std::string infinite = "[ELEMENT]\n<TAG>\n3\n<X_POSITION>\nCENTRE\n1e39\n";
    const std::string nanGrid = "[ELEMENT]\n<TAG>\n3\n<X_POSITION>\nGRID\nnan\n0\n";
    // The first element's keyword lines, then its user data and a second element.
    auto element = [](const std::string &lines)
    { return "[ELEMENT]\n<TAG>\n3\n" + lines + "<USERDATA>\n7\n[ELEMENT]\n<USERDATA>\n9\n"; };
    const struct
    {
        std::string script;
        int32_t line; // the line reported, 0 for none
        const char *number;
        int32_t anchor, resolved; // the X position's anchor and place
        int32_t count;            // elements read
    } cases[] = {
        {infinite, 6, "1e39", 1, 512, 1},
        {nanGrid, 6, "nan", 1, 512, 1},
        {element("<X_POSITION>\nLEFT\n3e9\nLEFT\n0\n"), 6, "3e9", 1, 512, 2},
        {element("<X_POSITION>\nRIGHT\n-3e9\nLEFT\n0\n"), 6, "-3e9", 1, 512, 2},
        {element("<X_POSITION>\nLEFT\n10\nLEFT\ninf\n"), 8, "inf", 1, 512, 2},
        {element("<X_POSITION>\nLEFT\n-nan\nLEFT\n0\n"), 6, "-nan", 1, 512, 2},
        {element("<X_POSITION>\nGRID\n-1e10\n0\nLEFT\n0\n"), 6, "-1e10", 1, 512, 2},
        // A blank line and a note count as lines of the file.
        {element("\n// the title\n<X_POSITION>\nCENTRE\n1e39, 2\nLEFT\n0\n"), 8, "1e39", 1, 512, 2},
        // A whole rule read after a refused one takes its place.
        {element("<X_POSITION>\nLEFT\n3e9\nLEFT\n0\n<X_POSITION>\nLEFT\n40\nLEFT\n0\n"), 6, "3e9",
         0, 40, 2},
        // Just beyond the ends of the range: 2^31 itself, and the next float below -2^31.
        {element("<X_POSITION>\nLEFT\n2147483648\nLEFT\n0\n"), 6, "2147483648", 1, 512, 2},
        {element("<X_POSITION>\nLEFT\n-2147483904\nLEFT\n0\n"), 6, "-2147483904", 1, 512, 2},
        // The ends of the range: taken, and the place held to it.
        {element("<X_POSITION>\nLEFT\n-2147483648\nLEFT\n0\n"), 0, "", 0, INT32_MIN, 2},
        {element("<X_POSITION>\nCENTRE\n2147483520\nLEFT\n0\n"), 0, "", 1, INT32_MAX, 2},
        {element("<X_POSITION>\nRIGHT\n2147483520\nLEFT\n0\n"), 0, "", 2, INT32_MAX, 2},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.script);
        FrontEnd_FreeAllScreens();
        gFrontEndScripts.tags[3] = -1;
        Script("HELP", c.script);
        const uint32_t before = bz_Error_ReportCount();
        const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->count, c.count);
        const FrontEndElement &a = s->elements[0];
        EXPECT_EQ(gFrontEndScripts.tags[3], 0);
        if (c.count == 2)
        {
            EXPECT_EQ(a.userData, 7);
            EXPECT_EQ(s->elements[1].userData, 9);
        }
        EXPECT_EQ(a.x.anchor, c.anchor);
        EXPECT_EQ(a.x.resolved, c.resolved);
        EXPECT_EQ(a.y.resolved, 384);
        if (c.line == 0)
        {
            EXPECT_EQ(bz_Error_ReportCount(), before);
            continue;
        }
        ASSERT_EQ(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Number out of range in front-end script");
        const std::string detail = std::string("File = DATA\\FRONTEND\\HELP.TXT, Line = ") +
                                   std::to_string(c.line) + ", Number = " + c.number;
        EXPECT_NE(std::strstr(bz_Error_LastReportText(), detail.c_str()), nullptr)
            << bz_Error_LastReportText();
        if (c.anchor == 1)
        {
            // Nothing of the refused rule: the defaults stand.
            EXPECT_EQ(a.x.align, 1);
            EXPECT_EQ(a.x.offset, 0.0f);
            EXPECT_EQ(a.x.grid, 0.0f);
            EXPECT_EQ(a.x.sizeFraction, 0.0f);
        }
    }
}

// The grids, the palette and a script's colours are read with the same care: a number out of
// range is reported with its file and line; a grid or the palette stops before it, a colour
// keeps the corners it had.
TEST_F(FrontEndTest, AGridPaletteOrColourNumberOutOfRangeIsRefusedWithItsFileAndLine)
{
    const struct
    {
        const char *file, *text, *detail;
        const int32_t *count; // the values read
        int32_t expected;
    } files[] = {
        {"DATA/FRONTEND/XGRID.TXT", "0\n0.5\n1e39\n1\n",
         "File = DATA\\FRONTEND\\XGRID.TXT, Line = 3, Number = 1e39",
         &gFrontEndScripts.gridCounts[0], 2},
        {"DATA/FRONTEND/YGRID.TXT", "0\nnan\n1\n",
         "File = DATA\\FRONTEND\\YGRID.TXT, Line = 2, Number = nan",
         &gFrontEndScripts.gridCounts[1], 1},
        {"DATA/COLOURS.TXT", "255 0 0 255\n1 2 3e10 4\n0 255 0 255\n",
         "File = DATA\\COLOURS.TXT, Line = 2, Number = 3e10", &gFrontEndScripts.paletteCount, 1},
    };
    for (const auto &f : files)
    {
        SCOPED_TRACE(f.file);
        WriteWholeFile("DATA/COLOURS.TXT", "255 0 0 255\n0 255 0 128\n");
        WriteWholeFile("DATA/FRONTEND/XGRID.TXT", "0\n0.5\n1\n");
        WriteWholeFile("DATA/FRONTEND/YGRID.TXT", "0\n0.25\n");
        WriteWholeFile(f.file, f.text);
        const uint32_t before = bz_Error_ReportCount();
        FrontEnd_LoadLayoutFiles();
        ASSERT_EQ(bz_Error_ReportCount(), before + 1);
        EXPECT_STREQ(bz_Error_LastReportCaption(), "Number out of range in front-end script");
        EXPECT_NE(std::strstr(bz_Error_LastReportText(), f.detail), nullptr)
            << bz_Error_LastReportText();
        EXPECT_EQ(*f.count, f.expected);
    }
    ASSERT_EQ(gFrontEndScripts.paletteCount, 1);
    EXPECT_EQ(gFrontEndScripts.palette[0], 0xFFFF0000u);

    Script("HELP", "[ELEMENT]\n<COLOUR>\nSINGLERGB\n1 2 3\n<COLOUR>\nMULTIPLERGBA\n"
                   "4 5 6 7\n-inf 0 0 0\n8 9 10 11\n12 13 14 15\n");
    const uint32_t before = bz_Error_ReportCount();
    const FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_EQ(s->count, 1);
    ASSERT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_NE(std::strstr(bz_Error_LastReportText(),
                          "File = DATA\\FRONTEND\\HELP.TXT, Line = 8, Number = -inf"),
              nullptr)
        << bz_Error_LastReportText();
    const uint32_t expected[4] = {0x07040506u, 0xFF010203u, 0x0B08090Au, 0x0F0C0D0Eu};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(s->elements[0].colours[i], expected[i]) << i;
}

TEST_F(FrontEndTest, TheSelectionSearchWrapsSkipsAndTakesTheCustomMove)
{
    auto button = [](int32_t x, const std::string &extra)
    {
        return "[ELEMENT]\n<METATAGTEXT>\nK\n<X_POSITION>\nLEFT\n" + std::to_string(x) +
               "\nLEFT\n0\n<Y_POSITION>\nTOP\n300\nTOP\n0\n<ACTION>\nPROCEED\n" + extra;
    };
    Script("HELP", button(100, "") + button(400, "") + button(700, "<CUSTOMMOVE>\nLEFT\n0\n") +
                       button(900, "<HIDDEN>\n") + button(950, "<ACTION>\nINACTIVE\n"));
    FrontEndScreen *s = FrontEnd_EnsureScreen(17);
    ASSERT_EQ(s->count, 5);
    // No selection: the first candidate.
    EXPECT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 0);
    EXPECT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 1);
    EXPECT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 2);
    // Right on the rightmost (the hidden and inactive ones are no candidates) wraps around.
    EXPECT_EQ(FrontEnd_MoveSelection(s, 1, 0), 1);
    EXPECT_EQ(s->selection, 0);
    // Left from element 2 takes its custom move to 0, not its neighbour 1.
    s->selection = 2;
    EXPECT_EQ(FrontEnd_MoveSelection(s, -1, 0), 1);
    EXPECT_EQ(s->selection, 0);
    // A screen whose only selectable elements are hidden keeps no selection.
    FrontEnd_FreeAllScreens();
    Script("HELP", button(100, "<HIDDEN>\n") + button(400, "<HIDDEN>\n"));
    s = FrontEnd_EnsureScreen(17);
    EXPECT_EQ(FrontEnd_MoveSelection(s, 1, 0), 0);
    EXPECT_EQ(s->selection, -1);
}

} // namespace
