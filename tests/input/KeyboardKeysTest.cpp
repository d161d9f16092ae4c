// Keys as keys: names, characters of the UK map, the down, first-frame and repeat queries, the
// release latch, the window's key messages and the typed-key ring.
#include "input/Keyboard.h"
#include "input/Pad.h"

#include <gtest/gtest.h>

namespace
{
int32_t gConsoleOpen;
int32_t ConsoleOpen()
{
    return gConsoleOpen;
}

class KeyboardKeysTest : public ::testing::Test
{
protected:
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
    static void Hold(int32_t code, bool down = true)
    {
        uint32_t &bits = bzgKeyboardDevice->keyState[code].bits;
        bits = down ? bits | BZ_KEY_STATE_DOWN : bits & ~BZ_KEY_STATE_DOWN;
    }
};

TEST_F(KeyboardKeysTest, CharactersOfTheUkMap)
{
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
        Hold(BZ_KEY_RIGHT_SHIFT, c.shift);
        EXPECT_EQ(PDKeyToChar(c.code), c.expected) << c.code << (c.shift ? " shifted" : "");
    }
    // An open console, or the release latch still set, gives the plain character.
    Hold(BZ_KEY_LEFT_SHIFT);
    gConsoleOpen = 1;
    EXPECT_EQ(PDKeyToChar(16), 'q');
    gConsoleOpen = 0;
    bzgKeyReleaseLatch = 1;
    EXPECT_EQ(PDKeyToChar(16), 'q');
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
    const Case cases[] = {{"q", 16},   {"Q", 16},          {"numpad enter", 156},
                          {"F12", 88}, {"RIGHT ALT", 184}, {"nothing", 0},
                          {"", 0},     {nullptr, 0},       {"APPLICATIONS", 221}};
    for (const Case &c : cases)
        EXPECT_EQ(PDKeyNameToCode(c.name), c.code) << (c.name ? c.name : "null");
}

TEST_F(KeyboardKeysTest, QueriesAndTheReleaseLatch)
{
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
    Hold(30, false);
    EXPECT_EQ(PDAnyKeyDown(), 0);
    EXPECT_EQ(bzgKeyReleaseLatch, 0);
    Hold(30);
    EXPECT_EQ(PDKeyDown(30), 1);
    gConsoleOpen = 1;
    EXPECT_EQ(PDKeyDown(30), 0);
    EXPECT_EQ(PDAnyKeyDown(), 0);
    EXPECT_EQ(PDGetFirstKeyDown(), 0);
    gConsoleOpen = 0;
    bzgKeyboardDevice->keyState[30].bits |= BZ_KEY_STATE_FIRST | BZ_KEY_STATE_REPEAT;
    EXPECT_EQ(PDKeyPressed(30), 1);
    EXPECT_EQ(PDKeyRepeat(30), 1);
    EXPECT_EQ(PDAnyKeyPressed(), 1);
    Hold(BZ_KEY_LEFT_SHIFT);
    EXPECT_EQ(PDGetFirstKeyDown(), 30);
    EXPECT_EQ(PDGetFirstKeyDownAll(), 30);
    Hold(30, false);
    bzgKeyboardDevice->keyState[30].bits = 0;
    EXPECT_EQ(PDGetFirstKeyDown(), 0);
    EXPECT_EQ(PDGetFirstKeyDownAll(), BZ_KEY_LEFT_SHIFT);
    PDClearKeyState();
    EXPECT_EQ(PDGetFirstKeyDownAll(), 0);
    EXPECT_FLOAT_EQ(bzgKeyboardDevice->keyState[42].timer, BZ_REPEAT_IDLE);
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
                          {0x11, BZ_KEYMSG_EXTENDED, 157},
                          {0x0D, BZ_KEYMSG_EXTENDED, 156},
                          {0x10, BZ_KEYMSG_EXTENDED, 54},
                          {0x51, 0, 16}};
    for (const Case &c : cases)
    {
        PDKeyboardMessage(1, c.virtualKey, c.flags);
        EXPECT_EQ(PDKeyDown(c.code), 1) << std::hex << c.virtualKey;
        EXPECT_EQ(PDPopCharKey(), static_cast<uint32_t>(c.code));
        PDKeyboardMessage(0, c.virtualKey, c.flags);
        EXPECT_EQ(PDKeyDown(c.code), 0);
    }
    PDKeyboardMessage(1, 0x12, 0); // Alt holds both Alt keys
    EXPECT_EQ(PDKeyDown(56), 1);
    EXPECT_EQ(PDKeyDown(184), 1);
    PDKeyboardMessage(0, 0x12, 0);
    EXPECT_EQ(PDKeyDown(184), 0);
    EXPECT_EQ(PDPopCharKey(), 56u);
    PDKeyboardMessage(1, 0xA1, 0); // right Shift, then a letter: its capital
    PDKeyboardMessage(1, 0x41, 0);
    EXPECT_EQ(PDPopChar(), 0);
    EXPECT_EQ(PDPopChar(), 'A');
    EXPECT_EQ(PDPopChar(), 0); // empty
    // A keyboard fed by the device layer takes no messages.
    bzgKeyboardDevice->flags &= ~BZ_KEYBOARD_SYSTEM_FED;
    PDKeyboardMessage(1, 0x42, 0);
    EXPECT_EQ(PDKeyDown(48), 0);
}

TEST_F(KeyboardKeysTest, TheTypedKeyRingDropsOldEntriesAndKeepsTheNewestWhenFull)
{
    PDQueueChar(100, 30, 'a');
    PDQueueChar(900, 48, 'b');
    EXPECT_EQ(PDPeekCharKey(), 30u);
    PDDropOldChars(1100); // 'a' is 1000 ms old: kept
    EXPECT_EQ(PDPeekChar(), 'a');
    PDDropOldChars(1101);
    EXPECT_EQ(PDPeekChar(), 'b');
    PDFlushChars();
    EXPECT_EQ(PDPopChar(), 0);
    // 1,100 entries: the ring keeps the newest 1,023.
    for (uint32_t i = 0; i < 1100; ++i)
        PDQueueChar(5000, 2 + i % 10, static_cast<uint8_t>('0' + i % 10));
    int32_t count = 0;
    uint8_t last = 0;
    uint8_t first = PDPeekChar();
    while (PDPeekCharKey())
    {
        last = PDPopChar();
        ++count;
    }
    EXPECT_EQ(count, BZ_KEY_QUEUE_SIZE - 1);
    EXPECT_EQ(first, '0' + (1100 - 1023) % 10);
    EXPECT_EQ(last, '9');
}

TEST_F(KeyboardKeysTest, PrefixEquality)
{
    EXPECT_EQ(bz_StrEqual("abc", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("ab", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("", "abc"), 1);
    EXPECT_EQ(bz_StrEqual("abd", "abc"), 0);
    EXPECT_EQ(bz_StrEqual("abcd", "abc"), 0);
    EXPECT_EQ(bz_StrEqual(nullptr, "abc"), 0);
    PDSetCarConsoleValue(7);
    EXPECT_EQ(PDGetCarConsoleValue(), 7);
}
} // namespace
