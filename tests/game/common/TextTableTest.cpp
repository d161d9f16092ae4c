// The text table from a "Text" file in a temporary DATA folder: the platform headings, where a
// text ends, the placeholders, the not-found text, cut keys, hostile files and a fuzz of random
// tables whose every key is found again; and the game's fonts with their fall-back.
#include "files/File.h"
#include "game/common/TextTable.h"
#include "game/common/Settings.h"
#include "render/Font.h"

#include "GameScreenSetUp.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
// Each test loads its own table through Load and leaves nothing behind: TearDown frees the table
// and sets both poll values back to zero, so neither the entries nor the placeholder numbers of
// one test reach the next.
class TextTableTest : public ::testing::Test
{
protected:
    // The result of mkdir is not checked, so a DATA folder that already exists is simply used
    // again.
    void SetUp() override { mkdir("DATA", 0755); }
    void TearDown() override
    {
        Text_FreeTable();
        Text_SetPollValues(0, 0);
    }
    // Writes the whole file and then loads it, so a test that changes the file must call Load
    // again for the table to see the change.
    static void Load(const std::string &text)
    {
        WriteWholeFile("DATA/TEXT.TXT", text);
        Text_LoadTable();
    }
    // The buffer is first filled with '#' and holds no zero byte, so even the empty result for an
    // empty or null key passes only if Text_Lookup itself writes the terminator.
    static std::string Lookup(const char *key)
    {
        char out[TEXT_LINE_SIZE];
        std::memset(out, '#', sizeof out);
        Text_Lookup(out, key, sizeof out);
        return out;
    }

    ScopedTempDir dir_;
};

// The headings are matched without regard to letter case. A "pc_" heading answers the plain key.
// "PS2_" and "XBOX_" headings are dropped, so not even their full names are found. A text ends at
// "//", keeping the space before it, and it also ends at "<". Blank space and line breaks before
// the text are skipped. With no space after "]", the text starts after the first word.
TEST_F(TextTableTest, PlatformHeadingsAndTheEndOfAText)
{
    Load("[pc_Title] The PC title\n"
         "[PS2_X] console only\n"
         "[XBOX_Y] console only\n"
         "[Note] One / two // a note for the translators\n"
         "[Tag] Before<after\n"
         "[Gap]   \r\n\t  Next line text\n"
         "[Rest]tail of the heading\n");
    EXPECT_EQ(Lookup("title"), "The PC title");
    EXPECT_EQ(Lookup("TITLE"), "The PC title");
    EXPECT_EQ(Lookup("PS2_X"), "*** '[PS2_X]' NOT FOUND ***");
    EXPECT_EQ(Lookup("X"), "*** '[X]' NOT FOUND ***");
    EXPECT_EQ(Lookup("XBOX_Y"), "*** '[XBOX_Y]' NOT FOUND ***");
    EXPECT_EQ(Lookup("note"), "One / two ");
    EXPECT_EQ(Lookup("Tag"), "Before");
    EXPECT_EQ(Lookup("gap"), "Next line text");
    EXPECT_EQ(Lookup("rest"), "of the heading");
    // An empty or null key gives an empty string, not the not-found text.
    EXPECT_EQ(Lookup(""), "");
    EXPECT_EQ(Lookup(nullptr), "");
    EXPECT_EQ(Lookup("KEY"), "*** '[KEY]' NOT FOUND ***");
}

// Plain heading first, then PC: the PC text replaces it. PC first: the later plain heading does
// not replace it.
TEST_F(TextTableTest, ThePcHeadingWinsOverThePlainOneInEitherOrder)
{
    for (const char *text :
         {"[TITLE] plain\n[PC_TITLE] pc\n[A] a\n", "[PC_TITLE] pc\n[A] a\n[TITLE] plain\n"})
    {
        Load(text);
        EXPECT_EQ(Lookup("title"), "pc") << text;
        EXPECT_EQ(Lookup("a"), "a");
    }
}

TEST_F(TextTableTest, PlaceholdersTakeThePollNumbersFirstOccurrenceOnly)
{
    // Only the first "%a" or "%A" takes A, and only the first "%b" or "%B" takes B, so "%a of %B,
    // then %A and %b" becomes "7 of -12, then %A and %b". A lone "%" at the end stays as it is.
    Load("[Poll] %a of %B, then %A and %b\n[Odd] 100%\n");
    Text_SetPollValues(7, -12);
    EXPECT_EQ(Lookup("poll"), "7 of -12, then %A and %b");
    EXPECT_EQ(Lookup("odd"), "100%");
    EXPECT_EQ(Text_GetPollValueA(), 7);
    EXPECT_EQ(Text_GetPollValueB(), -12);
    // Appending and the new copy.
    char out[TEXT_LINE_SIZE] = "Score: ";
    Text_LookupAppend(out, "odd");
    EXPECT_STREQ(out, "Score: 100%");
    char *copy = nullptr;
    // Text_Format gives a new copy, which the caller frees with bz_MemFree.
    Text_Format("poll", &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "7 of -12, then %A and %b");
    bz_MemFree(copy);
    // A small buffer is filled and terminated, never overrun.
    char small[6];
    // Six bytes hold the five characters "7 of " and the terminator.
    Text_Lookup(small, "poll", sizeof small);
    EXPECT_STREQ(small, "7 of ");
}

TEST_F(TextTableTest, KeysAreCutTo80Characters)
{
    // Both the stored key and the looked-up key are cut to 80 characters, so key80 plus "Z" finds
    // key80. Eighty L's find the 81-character heading. Seventy-nine K's are only a prefix of
    // key80, so they find nothing.
    const std::string key80(80, 'K');
    const std::string stored81 = std::string(80, 'L') + "Z";
    Load("[" + key80 + "] eighty\n[" + stored81 + "] long\n[K] short\n");
    EXPECT_EQ(Lookup(key80.c_str()), "eighty");
    // Longer keys count by their first 80 characters, in the table and in the lookup.
    EXPECT_EQ(Lookup((key80 + "Z").c_str()), "eighty");
    EXPECT_EQ(Lookup(stored81.c_str()), "long");
    EXPECT_EQ(Lookup(std::string(80, 'L').c_str()), "long");
    EXPECT_EQ(Lookup(std::string(79, 'K').c_str()),
              "*** '[" + std::string(79, 'K') + "]' NOT FOUND ***");
    EXPECT_EQ(Lookup("k"), "short");
}

TEST_F(TextTableTest, AMissingFileGivesAnEmptyTable)
{
    // The file is missing, yet the table counts as loaded with no entries, and Text_Find returns
    // null.
    Text_LoadTable();
    EXPECT_EQ(gTextTable.count, 0);
    EXPECT_EQ(gTextTable.loaded, 1);
    EXPECT_EQ(Lookup("TITLE"), "*** '[TITLE]' NOT FOUND ***");
    EXPECT_EQ(Text_Find("TITLE"), nullptr);
}

// A key the table lacks still reads as the not-found text, and its first lookup writes one
// warning naming it to the debug output; a file that is missing, empty, cut short or damaged is
// named in the warning, a whole file is not.
TEST_F(TextTableTest, AMissingKeyIsWarnedOfOnceWithWhatIsWrongWithTheFile)
{
    // When write is false, nothing is written after the remove, so Text_LoadTable finds no file.
    const struct
    {
        bool write;
        std::string file;
        const char *note; // after the key's warning; "" for none
    } cases[] = {
        {true, "[TITLE] Tolvane\n[MENU] Menu\n", ""},
        {true, "[TITLE] Tolvane\n[MENU] Menu\n[TT_PL",
         "DATA\\Text.TXT is cut short: the heading \"[TT_PL\" has no \"]\""},
        {true, std::string("[TITLE] Tolvane\n[MENU] Me\0nu\n", 29),
         "DATA\\Text.TXT is damaged: byte 25 is 0x00"},
        {true, "[TITLE] Tolvane\n[MENU\n[X] x\n",
         "DATA\\Text.TXT is damaged: the heading \"[MENU\" has no \"]\""},
        {true, "", "DATA\\Text.TXT is empty"},
        {false, "", "DATA\\Text.TXT could not be read"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.note);
        std::remove("DATA/TEXT.TXT");
        if (c.write)
            WriteWholeFile("DATA/TEXT.TXT", c.file);
        Text_LoadTable();
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(Lookup("TT_PLAY"), "*** '[TT_PLAY]' NOT FOUND ***");
        // This is the same key in lower case, so it must not give a second warning.
        EXPECT_EQ(Lookup("tt_play"), "*** '[tt_play]' NOT FOUND ***"); // the same key
        EXPECT_EQ(Lookup("Bip01 Head"), "*** '[Bip01 Head]' NOT FOUND ***");
        // A repeated lookup of a key already warned of stays silent.
        EXPECT_EQ(Lookup("TT_PLAY"), "*** '[TT_PLAY]' NOT FOUND ***");
        const bool whole = c.note[0] == 0;
        if (whole)
        {
            EXPECT_EQ(Lookup("TITLE"), "Tolvane");
        }
        const std::string said = ::testing::internal::GetCapturedStderr();
        const auto count = [&](const std::string &what)
        {
            size_t n = 0;
            // The search starts again at at + 1, so each place where the text occurs is counted.
            for (size_t at = said.find(what); at != std::string::npos; at = said.find(what, at + 1))
                ++n;
            return n;
        };
        // For a whole file the warning ends straight after the key. Otherwise ": " and the note
        // come before the line break.
        const std::string tail = whole ? "\r\n" : std::string(": ") + c.note + "\r\n";
        EXPECT_EQ(count("No text for the key \"TT_PLAY\" in the text table" + tail), 1u) << said;
        // The warning names the key in upper case, so "Bip01 Head" appears as "BIP01 HEAD".
        EXPECT_EQ(count("No text for the key \"BIP01 HEAD\" in the text table" + tail), 1u) << said;
        // Only TT_PLAY and Bip01 Head are missing and each is warned of once, so there are two
        // warnings in all.
        EXPECT_EQ(count("No text for the key"), 2u) << said;
    }
    // A table loaded afresh warns again.
    Load("[TITLE] Tolvane\n");
    ::testing::internal::CaptureStderr();
    // Loading the table again clears the record of keys already warned of.
    Lookup("TT_PLAY");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\"TT_PLAY\""), std::string::npos);
}

TEST_F(TextTableTest, HostileFilesLoadQuickly)
{
    const double start = ThreadCpuSeconds();
    // A million "[" and nothing else give at most one entry.
    Load(std::string(1000000, '['));
    EXPECT_LE(gTextTable.count, 1);
    EXPECT_EQ(Lookup("A"), "*** '[A]' NOT FOUND ***");
    // A key of 10 MB, then a normal entry.
    std::string big = "[" + std::string(10 * 1024 * 1024, 'q') + "] huge\n[B] bee\n";
    Load(big);
    EXPECT_EQ(gTextTable.count, 2);
    EXPECT_EQ(Lookup("b"), "bee");
    const std::string key(10 * 1024 * 1024, 'Q');
    // The heading was written in lower case, so a lookup in upper case still finds it.
    EXPECT_EQ(Lookup(key.c_str()), "huge");
    // Headings without their bracket, texts without an end, control characters.
    Load("[A\n[B] b\n[C] c\x01"
         "d\n[D");
    EXPECT_EQ(Lookup("B"), "b");
    EXPECT_EQ(Lookup("C"), "c");
    // A reader that went back over the text for each heading would take hours here.
    EXPECT_LT(ThreadCpuSeconds() - start, 20.0);
}

TEST_F(TextTableTest, FuzzEveryStoredKeyIsFoundAgain)
{
    // The seed is fixed, so a failing round happens again on every run.
    std::mt19937 random(20261212);
    // The alphabet has only upper-case letters, so lower-casing headings and lookups tests the
    // case folding. It has no bracket or space.
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-.:!";
    for (int rounds = 0; rounds < 200; ++rounds)
    {
        std::map<std::string, std::string> entries;
        std::string file;
        // Each round has 1 to 60 entries and each key has 1 to 80 characters, so no key is cut.
        const int count = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < count; ++i)
        {
            std::string key;
            const int length = 1 + static_cast<int>(random() % 80);
            for (int k = 0; k < length; ++k)
                key += letters[random() % letters.size()];
            // Keys that start with a platform prefix would be read as platform headings, and
            // duplicates would make the map disagree with the file, so both kinds are skipped.
            if (key.rfind("PC_", 0) == 0 || key.rfind("PS2_", 0) == 0 ||
                key.rfind("XBOX_", 0) == 0 || entries.count(key))
                continue;
            std::string text = "text " + std::to_string(i);
            const bool note = random() % 2;
            // A text ends before "//", so the space before the note is the text's.
            entries[key] = note ? text + " " : text;
            // Mixed letter case in the heading, junk and blank lines between entries.
            std::string heading = key;
            for (char &c : heading)
                if (random() % 2)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The optional "\r\n  " tests that blank space across lines is skipped before the
            // text. The junk lines must not join any text.
            file += "[" + heading + "] " + (random() % 2 ? "\r\n  " : "") + text +
                    (note ? " // note" : "") + "\n" + (random() % 3 ? "" : "junk\n\n");
        }
        Load(file);
        for (const auto &[key, text] : entries)
        {
            ASSERT_EQ(Lookup(key.c_str()), text) << "round " << rounds << " key " << key;
            std::string lower = key;
            for (char &c : lower)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            ASSERT_EQ(Lookup(lower.c_str()), text);
        }
    }
}

TEST_F(TextTableTest, LinesOfAnEntryAndOfABuffer)
{
    Load("[Help]\nfirst line\r\nsecond line\n[Next] x\n");
    char *lines[4] = {};
    // The entry's lines are split at "\r\n" or "\n" and stop at the next heading, so two lines
    // come back. Each line is a new copy, freed with bz_MemFree.
    const int32_t n = Text_LookupLines("help", lines, 4);
    ASSERT_EQ(n, 2);
    EXPECT_STREQ(lines[0], "first line");
    EXPECT_STREQ(lines[1], "second line");
    for (int32_t i = 0; i < n; ++i)
        bz_MemFree(lines[i]);
    // The buffer is seven bytes: "ab" at 0 to 1, "\r\n" at 2 to 3, a blank "\n" at 4. The blank
    // line is passed over, so position ends at 5, the "c".
    const char buffer[] = "ab\r\n\ncd";
    int32_t position = 0;
    const char *line = nullptr;
    int32_t length = 0;
    ASSERT_EQ(Text_ReadBufferLine(&position, buffer, 7, &line, &length), 1);
    EXPECT_EQ(std::string(line, length), "ab");
    EXPECT_EQ(position, 5);
    ASSERT_EQ(Text_ReadBufferLine(&position, buffer, 7, &line, &length), 1);
    EXPECT_EQ(std::string(line, length), "cd");
    // At the end of the buffer the call returns 0.
    EXPECT_EQ(Text_ReadBufferLine(&position, buffer, 7, &line, &length), 0);
}

// RecordOpen notes each name asked for and passes the call on to the open handler saved in
// gRealOpen.
std::vector<std::string> gOpened;
bzFileHandle *(*gRealOpen)(const char *, const char *);
bzFileHandle *RecordOpen(const char *name, const char *mode)
{
    gOpened.push_back(name);
    return gRealOpen(name, mode);
}

TEST_F(TextTableTest, SixFontsFromTheFontFolderFallBackToTheDefault)
{
    SetUpGameScreen();
    bzFileIOHandlers handlers;
    bz_FileIO_GetHandlers(&handlers);
    const bzFileIOHandlers saved = handlers;
    gRealOpen = handlers.open;
    handlers.open = RecordOpen;
    bz_FileIO_SetHandlers(&handlers);
    gOpened.clear();
    for (int32_t i = 0; i < 3; ++i)
        bzgTextColours[TEXT_PRESET_ROW + i].flags = 0x5A5A5A5Au; // a word left by earlier text
    Text_LoadFonts();
    // The saved handlers go back in place straight after the load, before any check can stop the
    // test.
    bz_FileIO_SetHandlers(&saved);
    // Each font is asked for under DATA\Fonts, in slot order.
    const char *const names[] = {"iso_37",       "iso_37", "iso_44",
                                 "BigWhiteFont", "ISO_30", "BigWhiteFont"};
    size_t next = 0;
    // The six names must appear in order, with other opens allowed between them. Only the start of
    // each path is compared.
    for (const std::string &opened : gOpened)
        if (next < 6 && opened.find(std::string("DATA\\Fonts\\") + names[next]) == 0)
            ++next;
    EXPECT_EQ(next, 6u) << "opened " << gOpened.size() << " files";
    // The test expects the default font in all six slots, so the fonts are not found here. The
    // slots past six stay null.
    for (int32_t slot = 0; slot < 6; ++slot)
        EXPECT_EQ(Text_GetFont(slot), bz_Font_GetDefault()) << slot;
    for (int32_t slot = 6; slot < TEXT_FONT_SLOTS; ++slot)
        EXPECT_EQ(Text_GetFont(slot), nullptr) << slot;
    // The preset colours red, green and blue.
    EXPECT_EQ(bzgTextColours[TEXT_PRESET_ROW].corners[0], 0xFFFF0000u);
    EXPECT_EQ(bzgTextColours[TEXT_PRESET_ROW + 1].corners[3], 0xFF00FF00u);
    EXPECT_EQ(bzgTextColours[TEXT_PRESET_ROW + 2].corners[1], 0xFF0000FFu);
    // Each preset row's four corners are followed by a zero flag word.
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(bzgTextColours[TEXT_PRESET_ROW + i].flags, 0u) << i;
    Text_FreeFonts();
}

TEST_F(TextTableTest, ColourHelpersSetTheTextCorners)
{
    const bzTextColourRow saved = bzgTextColours[TEXT_COLOUR_ROW];
    // Alpha goes in the top byte and is cut, not rounded: 0.5 × 255 = 127.5 gives 0x7F, and 0.25 ×
    // 255 = 63.75 gives 0x3F.
    Text_SetColourAlpha(0x123456, 0.5f);
    for (uint32_t corner : bzgTextColours[TEXT_COLOUR_ROW].corners)
        EXPECT_EQ(corner, 0x7F123456u);
    Text_SetColourOpaque(0x00FF0000);
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[2], 0xFFFF0000u);
    Text_SetWhiteAlpha(0.25f);
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[0], 0x3FFFFFFFu);
    Text_SetColourAlpha(0xFFFFFF, 7.0f); // kept within 0 and 1
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[0], 0xFFFFFFFFu);
    Text_SetWhiteAlpha(-1.0f);
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[0], 0x00FFFFFFu);
    Text_SetWhite();
    EXPECT_EQ(bzgTextColours[TEXT_COLOUR_ROW].corners[1], 0xFFFFFFFFu);
    // The colour row is shared by all the code, so it is restored for the tests that follow.
    bzgTextColours[TEXT_COLOUR_ROW] = saved;
}
} // namespace
