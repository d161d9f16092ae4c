// Keys as keys: names, characters of the UK map, the down, first-frame and repeat queries, the
// release latch, the window's key messages and the typed-key ring.
#include "input/Keyboard.h"
#include "input/Pad.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>

namespace
{
// Value the console query returns; a test sets it to 1 to make the keyboard act as if the console
// were open, and SetUp puts it back to 0.
int32_t gConsoleOpen;
int32_t ConsoleOpen()
{
    return gConsoleOpen;
}

// Key codes, state bits and flags as the keyboard record and its messages carry them.
constexpr int32_t kLeftShift = 42;
constexpr int32_t kRightShift = 54;
constexpr uint32_t kDown = 1u << 0;
constexpr uint32_t kRepeat = 1u << 1;
constexpr uint32_t kFirst = 1u << 2;
// Set on a record whose keys come from window key messages; PDKeyboardMessage only changes keys
// while this bit is set, as the last steps of the key-message test show.
constexpr uint32_t kSystemFed = 1u << 3;    // of the record's flags
// With this bit a message names the right-hand key of a pair: virtual key 0x11 gives code 157
// instead of 29, 0x0D gives 156 instead of 28, and 0x10 gives 54 instead of 42.
constexpr uint32_t kExtendedKey = 1u << 24; // of a key message's flags

class KeyboardKeysTest : public ::testing::Test
{
protected:
    // The character map is filled before any PDKeyToChar call, and the release latch and typed-key
    // queue are globals, so they are reset here to keep one test's leftovers out of the next.
    void SetUp() override
    {
        PDInitKeyCharMap();
        bz_Keyboard_Create();
        gConsoleOpen = 0;
        bz_Input_SetConsoleQuery(ConsoleOpen);
        bzgKeyReleaseLatch = 0;
        bzgKeyQueue = {};
    }
    void TearDown() override
    {
        bz_Keyboard_Destroy();
        bz_Input_SetConsoleQuery(nullptr);
        bzgKeyReleaseLatch = 0;
    }
    // Sets or clears only the down bit of a key straight on the keyboard record, leaving its first
    // and repeat bits; it needs a live keyboard record, so it must not be called after
    // bz_Keyboard_Destroy.
    static void Hold(int32_t code, bool down = true)
    {
        uint32_t &bits = bzgKeyboardDevice->keyState[code].bits;
        bits = down ? bits | kDown : bits & ~kDown;
    }
};

TEST_F(KeyboardKeysTest, CharactersOfTheUkMap)
{
    // One lookup: a key code, whether Shift is held, and the character expected; codes 300 and -1
    // lie outside the table and must give 0.
    struct Case
    {
        int32_t code;
        bool shift;
        uint8_t expected;
    };
    const Case cases[] = {
        {4, true, 163},  {4, false, '3'},  {40, true, '@'},  {40, false, '\''}, {28, false, 10},
        {28, true, 10},  {156, false, 10}, {83, false, '.'}, {83, true, 127},   {16, false, 'q'},
        {16, true, 'Q'}, {11, true, ')'},  {43, true, '|'},  {53, true, '?'},   {57, true, ' '},
        {74, true, '-'}, {181, true, '/'}, {205, false, 28}, {211, true, 127},  {41, false, 0},
        {59, false, 0},  {300, false, 0},  {-1, true, 0},
    };
    for (const Case &c : cases)
    {
        // Right Shift picks the shifted row here, while later steps hold Left Shift, so both Shift
        // keys are covered.
        Hold(kRightShift, c.shift);
        EXPECT_EQ(PDKeyToChar(c.code), c.expected) << c.code << (c.shift ? " shifted" : "");
    }
    // An open console, or the release latch still set, gives the plain character.
    Hold(kLeftShift);
    // Left Shift is still held, so a plain 'q' proves the open console overrides Shift.
    gConsoleOpen = 1;
    EXPECT_EQ(PDKeyToChar(16), 'q');
    gConsoleOpen = 0;
    bzgKeyReleaseLatch = 1;
    EXPECT_EQ(PDKeyToChar(16), 'q');
}

TEST_F(KeyboardKeysTest, EveryVirtualKeyAndEveryCharacterOfBothRows)
{
    // Virtual key: key code; every other virtual key gives 0.
    std::map<uint32_t, int32_t> virtualKeys = {
        {0x08, 14},  {0x09, 15},  {0x0D, 28},  {0x10, 42},  {0x11, 29},  {0x12, 56},  {0x14, 58},
        {0x1B, 1},   {0x20, 57},  {0x21, 201}, {0x22, 209}, {0x23, 207}, {0x24, 199}, {0x25, 203},
        {0x26, 200}, {0x27, 205}, {0x28, 208}, {0x2D, 210}, {0x2E, 211}, {0x30, 11},  {0x41, 30},
        {0x42, 48},  {0x43, 46},  {0x44, 32},  {0x45, 18},  {0x46, 33},  {0x47, 34},  {0x48, 35},
        {0x49, 23},  {0x4A, 36},  {0x4B, 37},  {0x4C, 38},  {0x4D, 50},  {0x4E, 49},  {0x4F, 24},
        {0x50, 25},  {0x51, 16},  {0x52, 19},  {0x53, 31},  {0x54, 20},  {0x55, 22},  {0x56, 47},
        {0x57, 17},  {0x58, 45},  {0x59, 21},  {0x5A, 44},  {0x5B, 219}, {0x5C, 220}, {0x5D, 221},
        {0x60, 82},  {0x61, 79},  {0x62, 80},  {0x63, 81},  {0x64, 75},  {0x65, 76},  {0x66, 77},
        {0x67, 71},  {0x68, 72},  {0x69, 73},  {0x6A, 55},  {0x6B, 78},  {0x6D, 74},  {0x6E, 83},
        {0x6F, 181}, {0x7A, 87},  {0x7B, 88},  {0x7C, 100}, {0x7D, 101}, {0x7E, 102}, {0x90, 69},
        {0x91, 70},  {0xA1, 54},  {0xBA, 39},  {0xBB, 13},  {0xBC, 51},  {0xBD, 12},  {0xBE, 52},
        {0xBF, 53},  {0xC0, 40},  {0xDB, 26},  {0xDC, 43},  {0xDD, 27},  {0xDF, 41},
    };
    // Virtual keys 0x31 to 0x39 map to codes 2 to 10, so 0x35, the 5 key, gives code 6; 0x30 to
    // code 11 is listed above.
    for (uint32_t k = 0; k < 9; ++k)
        virtualKeys[0x31 + k] = static_cast<int32_t>(2 + k); // 1 to 9
    // 0x70 to 0x79 give codes 59 to 68; F11 and F12 (0x7A, 0x7B) break the run at 87 and 88.
    for (uint32_t k = 0; k < 10; ++k)
        virtualKeys[0x70 + k] = static_cast<int32_t>(59 + k); // F1 to F10
    // Walking all 256 virtual keys checks that each one missing from the map gives 0, not just the
    // listed ones.
    for (uint32_t vk = 0; vk < 256; ++vk)
    {
        const auto found = virtualKeys.find(vk);
        EXPECT_EQ(PDVirtualKeyToCode(vk), found == virtualKeys.end() ? 0 : found->second)
            << std::hex << vk;
    }

    // The characters of both rows; every other key has none.
    uint8_t plain[256] = {};
    uint8_t shifted[256] = {};
    // Writes the characters to consecutive codes from first on: put(plain, 30, "asdfghjkl;'")
    // stores 'a' at 30 up to the apostrophe at 40.
    auto put = [](uint8_t *row, int32_t first, const char *characters)
    {
        for (int32_t i = 0; characters[i]; ++i)
            row[first + i] = static_cast<uint8_t>(characters[i]);
    };
    put(plain, 2, "1234567890-=");
    put(plain, 16, "qwertyuiop[]");
    put(plain, 30, "asdfghjkl;'");
    put(plain, 43, "\\zxcvbnm,./");
    put(plain, 55, "*");
    put(plain, 57, " ");
    put(plain, 71, "789-456+1230.");
    plain[141] = 61;
    plain[179] = 44;
    plain[181] = 47;
    // Only codes 2 and 3 fit a plain string here; code 4 takes byte 163 on its own line before the
    // run resumes at 5.
    put(shifted, 2, "!\"");
    shifted[4] = 163;
    put(shifted, 5, "$%^&*()_+");
    put(shifted, 16, "QWERTYUIOP{}");
    put(shifted, 30, "ASDFGHJKL:@");
    put(shifted, 43, "|ZXCVBNM<>?");
    put(shifted, 55, "*");
    put(shifted, 57, " ");
    put(shifted, 71, "789-456+1230");
    shifted[83] = 127;
    shifted[141] = 61;
    shifted[179] = 44;
    shifted[181] = 47;
    // Keys whose character ignores Shift: Backspace 14 gives 8, Return 28 and keypad Enter 156
    // give 10, the cursor keys 200, 208, 203, 205 give 30, 31, 29, 28, Delete 211 gives 127.
    const int32_t both[][2] = {{14, 8},   {15, 9},   {28, 10},  {156, 10}, {199, 11}, {207, 12},
                               {200, 30}, {208, 31}, {203, 29}, {205, 28}, {211, 127}};
    for (const auto &b : both)
        plain[b[0]] = shifted[b[0]] = static_cast<uint8_t>(b[1]);
    // Every code is checked with Shift up and then down, so a key with no character must give 0 in
    // both rows.
    for (int32_t code = 0; code < 256; ++code)
    {
        Hold(kLeftShift, false);
        EXPECT_EQ(PDKeyToChar(code), plain[code]) << code;
        Hold(kLeftShift, true);
        EXPECT_EQ(PDKeyToChar(code), shifted[code]) << code << " shifted";
    }
}

TEST_F(KeyboardKeysTest, EveryKeyNameAndEveryCodeWithout)
{
    std::map<int32_t, std::string> names = {
        {1, "ESCAPE"},
        {12, "MINUS"},
        {13, "EQUALS"},
        {14, "BACKSPACE"},
        {15, "TAB"},
        {26, "LEFT BRACKET"},
        {27, "RIGHT BRACKET"},
        {28, "RETURN"},
        {29, "LEFT CONTROL"},
        {39, "SEMICOLON"},
        {40, "APOSTROPHE"},
        {41, "GRAVE"},
        {42, "LEFT SHIFT"},
        {43, "BACKSLASH"},
        {51, "COMMA"},
        {52, "PERIOD"},
        {53, "SLASH"},
        {54, "RIGHT SHIFT"},
        {55, "NUMPAD MULTIPLY"},
        {56, "LEFT ALT"},
        {57, "SPACE"},
        {58, "CAPS LOCK"},
        {69, "NUM LOCK"},
        {70, "SCROLL LOCK"},
        {71, "NUMPAD 7"},
        {72, "NUMPAD 8"},
        {73, "NUMPAD 9"},
        {74, "NUMPAD MINUS"},
        {75, "NUMPAD 4"},
        {76, "NUMPAD 5"},
        {77, "NUMPAD 6"},
        {78, "NUMPAD PLUS"},
        {79, "NUMPAD 1"},
        {80, "NUMPAD 2"},
        {81, "NUMPAD 3"},
        {82, "NUMPAD 0"},
        {83, "NUMPAD PERIOD"},
        {87, "F11"},
        {88, "F12"},
        {100, "F13"},
        {101, "F14"},
        {102, "F15"},
        {141, "NUMPAD EQUALS"},
        {156, "NUMPAD ENTER"},
        {157, "RIGHT CONTROL"},
        {179, "NUMPAD COMMA"},
        {181, "NUMPAD DIVIDE"},
        {183, "SYSRQ"},
        {184, "RIGHT ALT"},
        {199, "HOME"},
        {200, "CURSOR UP"},
        {203, "CURSOR LEFT"},
        {205, "CURSOR RIGHT"},
        {207, "END"},
        {208, "CURSOR DOWN"},
        {209, "PAGEDOWN"},
        {211, "DELETE"},
        {219, "LEFT WIN"},
        {220, "RIGHT WIN"},
        {221, "APPLICATIONS"},
    };
    // Codes 2 to 11 are named "1" to "9" then "0", matching the plain-row digits; codes 59 to 68
    // become "F1" to "F10".
    const char *digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    for (int32_t k = 0; k < 10; ++k)
    {
        names[2 + k] = digits[k];
        names[59 + k] = "F" + std::to_string(k + 1);
    }
    auto letters = [&](int32_t first, const char *row)
    {
        for (int32_t i = 0; row[i]; ++i)
            names[first + i] = std::string(1, row[i]);
    };
    letters(16, "QWERTYUIOP");
    letters(30, "ASDFGHJKL");
    letters(44, "ZXCVBNM");
    // The range runs from -1 to 256 so both out-of-range ends must give the empty name.
    for (int32_t code = -1; code <= 256; ++code)
    {
        const auto found = names.find(code);
        const std::string want = found == names.end() ? "" : found->second;
        EXPECT_EQ(PDGetKeyName(code), want) << code;
        // Each name gives its code back, in any case.
        if (!want.empty())
        {
            // Lower-casing each name checks that PDKeyNameToCode ignores letter case.
            std::string lower = want;
            for (char &ch : lower)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(PDKeyNameToCode(lower.c_str()), code) << want;
        }
    }
}

TEST_F(KeyboardKeysTest, NamesAndCodes)
{
    EXPECT_STREQ(PDGetKeyName(0), "");
    EXPECT_STREQ(PDGetKeyName(16), "Q");
    EXPECT_STREQ(PDGetKeyName(200), "CURSOR UP");
    EXPECT_STREQ(PDGetKeyName(210), ""); // Insert has no name
    EXPECT_STREQ(PDGetKeyName(256), "");
    struct Case
    {
        const char *name;
        int32_t code;
    };
    // An unknown name, the empty string and a null pointer all give code 0.
    const Case cases[] = {{"q", 16},   {"Q", 16},          {"numpad enter", 156},
                          {"F12", 88}, {"RIGHT ALT", 184}, {"nothing", 0},
                          {"", 0},     {nullptr, 0},       {"APPLICATIONS", 221}};
    for (const Case &c : cases)
        EXPECT_EQ(PDKeyNameToCode(c.name), c.code) << (c.name ? c.name : "null");
}

TEST_F(KeyboardKeysTest, QueriesAndTheReleaseLatch)
{
    // Codes outside the table read as not down rather than indexing past it.
    EXPECT_EQ(PDKeyDown(300), 0);
    EXPECT_EQ(PDKeyDown(-1), 0);
    Hold(30);
    EXPECT_EQ(PDKeyDown(30), 1);
    EXPECT_EQ(PDAnyKeyDown(), 1);
    bzgKeyReleaseLatch = 1;
    // Latched: nothing reads as down until every key was let go once.
    for (int32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(PDKeyDown(30), 0);
        EXPECT_EQ(PDAnyKeyDown(), 0);
    }
    // Once no key is held, PDAnyKeyDown clears the latch itself, as the next check shows.
    Hold(30, false);
    EXPECT_EQ(PDAnyKeyDown(), 0);
    EXPECT_EQ(bzgKeyReleaseLatch, 0);
    Hold(30);
    EXPECT_EQ(PDKeyDown(30), 1);
    // An open console makes the down and first-key queries report nothing although key 30 is still
    // held.
    gConsoleOpen = 1;
    EXPECT_EQ(PDKeyDown(30), 0);
    EXPECT_EQ(PDAnyKeyDown(), 0);
    EXPECT_EQ(PDGetFirstKeyDown(), 0);
    gConsoleOpen = 0;
    // First and repeat bits are set by hand to test their queries without a device read.
    bzgKeyboardDevice->keyState[30].bits |= kFirst | kRepeat;
    EXPECT_EQ(PDKeyPressed(30), 1);
    EXPECT_EQ(PDKeyRepeat(30), 1);
    EXPECT_EQ(PDAnyKeyPressed(), 1);
    // With Shift and A both held, PDGetFirstKeyDown still returns 30; once A is cleared it returns
    // 0 while PDGetFirstKeyDownAll returns Shift, so only the All form counts Shift.
    Hold(kLeftShift);
    EXPECT_EQ(PDGetFirstKeyDown(), 30);
    EXPECT_EQ(PDGetFirstKeyDownAll(), 30);
    Hold(30, false);
    bzgKeyboardDevice->keyState[30].bits = 0;
    EXPECT_EQ(PDGetFirstKeyDown(), 0);
    EXPECT_EQ(PDGetFirstKeyDownAll(), kLeftShift);
    // Clearing drops every key's bits and sets each timer to -9999, checked on the Shift key.
    PDClearKeyState();
    EXPECT_EQ(PDGetFirstKeyDownAll(), 0);
    EXPECT_FLOAT_EQ(bzgKeyboardDevice->keyState[42].timer, -9999.0f);
    // Without a keyboard record every query gives 0.
    bz_Keyboard_Destroy();
    EXPECT_EQ(PDKeyDown(30), 0);
    EXPECT_EQ(PDAnyKeyDown(), 0);
    EXPECT_EQ(PDKeyPressed(30), 0);
    EXPECT_EQ(PDKeyToChar(16), 'q');
    EXPECT_EQ(PDWaitForKey(), 0);
}

TEST_F(KeyboardKeysTest, KeyMessagesFeedTheKeysAndQueueTheirCharacters)
{
    struct Case
    {
        uint32_t virtualKey;
        uint32_t flags;
        int32_t code;
    };
    const Case cases[] = {{0x11, 0, 29},
                          {0x11, kExtendedKey, 157},
                          {0x0D, kExtendedKey, 156},
                          {0x10, kExtendedKey, 54},
                          {0x51, 0, 16}};
    for (const Case &c : cases)
    {
        PDKeyboardMessage(1, c.virtualKey, c.flags);
        EXPECT_EQ(PDKeyDown(c.code), 1) << std::hex << c.virtualKey;
        // Each press message queues exactly one entry carrying its key code.
        EXPECT_EQ(PDPopCharKey(), static_cast<uint32_t>(c.code));
        PDKeyboardMessage(0, c.virtualKey, c.flags);
        EXPECT_EQ(PDKeyDown(c.code), 0);
    }
    // A plain Alt message sets both Alt codes and its release clears both, yet the queue holds one
    // entry, code 56.
    PDKeyboardMessage(1, 0x12, 0); // Alt holds both Alt keys
    EXPECT_EQ(PDKeyDown(56), 1);
    EXPECT_EQ(PDKeyDown(184), 1);
    PDKeyboardMessage(0, 0x12, 0);
    EXPECT_EQ(PDKeyDown(184), 0);
    EXPECT_EQ(PDPopCharKey(), 56u);
    // Right Shift queues an entry with character 0; the letter after it queues 'A' because Shift
    // is now held.
    PDKeyboardMessage(1, 0xA1, 0); // right Shift, then a letter: its capital
    PDKeyboardMessage(1, 0x41, 0);
    EXPECT_EQ(PDPopChar(), 0);
    EXPECT_EQ(PDPopChar(), 'A');
    EXPECT_EQ(PDPopChar(), 0); // empty
    // A keyboard fed by the device layer takes no messages.
    bzgKeyboardDevice->flags &= ~kSystemFed;
    PDKeyboardMessage(1, 0x42, 0);
    EXPECT_EQ(PDKeyDown(48), 0);
}

TEST_F(KeyboardKeysTest, TheTypedKeyRingDropsOldEntriesAndKeepsTheNewestWhenFull)
{
    // Arguments are the time in milliseconds, the key code and the character.
    PDQueueChar(100, 30, 'a');
    PDQueueChar(900, 48, 'b');
    EXPECT_EQ(PDPeekCharKey(), 30u);
    // 1100 - 100 = 1000 ms is not over the limit, so 'a' stays; at 1101 it is 1001 ms old and
    // goes.
    PDDropOldChars(1100); // 'a' is 1000 ms old: kept
    EXPECT_EQ(PDPeekChar(), 'a');
    PDDropOldChars(1101);
    EXPECT_EQ(PDPeekChar(), 'b');
    PDFlushChars();
    EXPECT_EQ(PDPopChar(), 0);
    // 1,100 entries: the ring keeps the newest 1,023.
    for (uint32_t i = 0; i < 1100; ++i)
        PDQueueChar(5000, 2 + i % 10, static_cast<uint8_t>('0' + i % 10));
    // Counting by key rather than character means an entry whose character is 0 would still be
    // counted.
    int32_t count = 0;
    uint8_t last = 0;
    uint8_t first = PDPeekChar();
    while (PDPeekCharKey())
    {
        last = PDPopChar();
        ++count;
    }
    EXPECT_EQ(count, 1023);
    // Of 1,100 entries the oldest kept is entry 1100 - 1023 = 77, whose character is '0' + 7.
    EXPECT_EQ(first, '0' + (1100 - 1023) % 10);
    // The newest entry, number 1099, carries '9', so the ring drops from the old end.
    EXPECT_EQ(last, '9');
}

TEST_F(KeyboardKeysTest, PrefixEquality)
{
    // Gives 1 when the first string is a prefix of the second, the empty string included; a
    // mismatch, a longer first string or a null first string give 0.
    EXPECT_EQ(bz_StrEqual("abc", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("ab", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("abd", "abc"), 0);
    EXPECT_EQ(bz_StrEqual("abcd", "abc"), 0);
    EXPECT_EQ(bz_StrEqual(nullptr, "abc"), 0);
    // The stored value reads back unchanged.
    PDSetCarConsoleValue(7);
    EXPECT_EQ(PDGetCarConsoleValue(), 7);
}
} // namespace
