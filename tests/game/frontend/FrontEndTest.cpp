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
    EXPECT_EQ(s->timedAction.kind, FRONTEND_BACK);
    for (char *text : s->strings)
        EXPECT_EQ(text, nullptr);
    const FrontEndElement &a = s->elements[0];
    EXPECT_EQ(a.kind, FRONTEND_KIND_META_TEXT);
    EXPECT_STREQ(a.text, "MENU_KEY");
    EXPECT_EQ(a.hitHalfWidth, 150);
    EXPECT_EQ(a.hitHalfHeight, 25);
    EXPECT_EQ(a.tint, 0xFF010203u);
    EXPECT_EQ(a.flags, FRONTEND_FLAG_BUTTON | FRONTEND_FLAG_TINTED | FRONTEND_FLAG_WIDTH);
    for (uint32_t c : a.colours)
        EXPECT_EQ(c, 0x280A141Eu);
    EXPECT_EQ(a.x.anchor, 0);
    EXPECT_EQ(a.x.align, 1);
    EXPECT_EQ(a.x.offset, 100.0f);
    EXPECT_EQ(a.y.anchor, 2);
    EXPECT_EQ(a.y.resolved, 768 - 10);
    EXPECT_EQ(a.action.kind, FRONTEND_JUMP);
    EXPECT_EQ(a.action.target, 7);
    EXPECT_EQ(gFrontEndScripts.tags[3], 0);
    EXPECT_EQ(a.userData, 77);
    EXPECT_EQ(a.customMoves[1], 0);
    EXPECT_EQ(a.customMoves[0], -1);
    EXPECT_EQ(a.flags2, FRONTEND_FLAG2_HIDDEN);
    EXPECT_EQ(a.width, 200);
    EXPECT_EQ(a.timing, 2);
    EXPECT_EQ(a.startDelay, 0.5f);
    EXPECT_EQ(a.release, 4.0f);
    EXPECT_EQ(a.levels[2], 0.3f);
    EXPECT_EQ(a.blendMode, 3);
    const FrontEndElement &b = s->elements[1];
    EXPECT_EQ(b.flags, FRONTEND_FLAG_BUTTON | FRONTEND_FLAG_RADIO);
    // Palette indices: 0 and 1 read, 7 lies past the palette and keeps the corner's colour.
    EXPECT_EQ(b.colours[0], 0xFFFF0000u);
    EXPECT_EQ(b.colours[1], 0x8000FF00u);
    EXPECT_EQ(b.colours[2], 0xFFFFFFFFu);
    EXPECT_EQ(b.colours[3], 0x8000FF00u);
    EXPECT_EQ(b.scaleX, 2.0f);
    EXPECT_EQ(b.scaleY, 3.0f);
    // No action callbacks are registered: the name is reported and the callback stays null.
    EXPECT_EQ(b.action.kind, FRONTEND_CALLBACK);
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
        EXPECT_EQ(s->elements[0].action.kind, FRONTEND_BACK); // the next keyword was read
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
    EXPECT_EQ(s->count, FRONTEND_MAX_ELEMENTS);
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
