/*
 * Turns the keyboard record's key state into key queries, display names and characters for key
 * codes, and a ring of typed keys. Every query reads the record that bzgKeyboardDevice points at,
 * so the same code serves a device-layer keyboard and the window-fed one made here. With no
 * record, every query reports nothing. Window key messages reach PDKeyboardMessage, which maps
 * virtual keys through the table PDInitVirtualKeyTable fills, sets the key's down bit, and queues
 * the key with its character from the map PDInitKeyCharMap fills. Both initialisers must therefore
 * run before messages arrive. The release latch blanks the down queries until an any-key scan
 * finds no key down.
 */
#include "input/Keyboard.h"

#include "core/Clock.h"
#include "core/Strings.h"

#include <cstring>

int32_t bzgKeyReleaseLatch;
bzKeyQueue bzgKeyQueue;

namespace
{
// Pairs a virtual-key code with the key code PDInitVirtualKeyTable stores at that index; both fit
// in a byte, which keeps every entry inside the 256-slot table.
struct VirtualKeyEntry
{
    uint8_t virtualKey;
    uint8_t code;
};

// Virtual-key code to key code; unlisted keys give 0.
constexpr VirtualKeyEntry kVirtualKeys[] = {
    {0x08, 14},  {0x09, 15},  {0x0D, 28},  {0x10, 42},  {0x11, 29},  {0x12, 56},  {0x14, 58},
    {0x1B, 1},   {0x20, 57},  {0x21, 201}, {0x22, 209}, {0x23, 207}, {0x24, 199}, {0x25, 203},
    {0x26, 200}, {0x27, 205}, {0x28, 208}, {0x2D, 210}, {0x2E, 211}, {0x30, 11},  {0x31, 2},
    {0x32, 3},   {0x33, 4},   {0x34, 5},   {0x35, 6},   {0x36, 7},   {0x37, 8},   {0x38, 9},
    {0x39, 10},  {0x41, 30},  {0x42, 48},  {0x43, 46},  {0x44, 32},  {0x45, 18},  {0x46, 33},
    {0x47, 34},  {0x48, 35},  {0x49, 23},  {0x4A, 36},  {0x4B, 37},  {0x4C, 38},  {0x4D, 50},
    {0x4E, 49},  {0x4F, 24},  {0x50, 25},  {0x51, 16},  {0x52, 19},  {0x53, 31},  {0x54, 20},
    {0x55, 22},  {0x56, 47},  {0x57, 17},  {0x58, 45},  {0x59, 21},  {0x5A, 44},  {0x5B, 219},
    {0x5C, 220}, {0x5D, 221}, {0x60, 82},  {0x61, 79},  {0x62, 80},  {0x63, 81},  {0x64, 75},
    {0x65, 76},  {0x66, 77},  {0x67, 71},  {0x68, 72},  {0x69, 73},  {0x6A, 55},  {0x6B, 78},
    {0x6D, 74},  {0x6E, 83},  {0x6F, 181}, {0x70, 59},  {0x71, 60},  {0x72, 61},  {0x73, 62},
    {0x74, 63},  {0x75, 64},  {0x76, 65},  {0x77, 66},  {0x78, 67},  {0x79, 68},  {0x7A, 87},
    {0x7B, 88},  {0x7C, 100}, {0x7D, 101}, {0x7E, 102}, {0x90, 69},  {0x91, 70},  {0xA1, 54},
    {0xBA, 39},  {0xBB, 13},  {0xBC, 51},  {0xBD, 12},  {0xBE, 52},  {0xBF, 53},  {0xC0, 40},
    {0xDB, 26},  {0xDC, 43},  {0xDD, 27},  {0xDF, 41},
};

struct KeyName
{
    uint8_t code;
    const char *name;
};

constexpr KeyName kKeyNames[] = {
    {1, "ESCAPE"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "MINUS"},
    {13, "EQUALS"},
    {14, "BACKSPACE"},
    {15, "TAB"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "LEFT BRACKET"},
    {27, "RIGHT BRACKET"},
    {28, "RETURN"},
    {29, "LEFT CONTROL"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, "SEMICOLON"},
    {40, "APOSTROPHE"},
    {41, "GRAVE"},
    {42, "LEFT SHIFT"},
    {43, "BACKSLASH"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, "COMMA"},
    {52, "PERIOD"},
    {53, "SLASH"},
    {54, "RIGHT SHIFT"},
    {55, "NUMPAD MULTIPLY"},
    {56, "LEFT ALT"},
    {57, "SPACE"},
    {58, "CAPS LOCK"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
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

// The tables are filled at start: virtualKeys is indexed by virtual-key code, and names, plain and
// shifted by key code. A plain or shifted 0 means the key types nothing.
struct KeyboardModule
{
    int32_t virtualKeys[256];
    const char *names[BZ_KEY_COUNT];
    uint8_t plain[BZ_KEY_COUNT];
    uint8_t shifted[BZ_KEY_COUNT];
    PadState windowKeyboard; // the record bz_Keyboard_Create makes
    // Only stored and returned by PDSetCarConsoleValue and PDGetCarConsoleValue.
    int32_t carConsoleValue;
};
KeyboardModule gKeys;

// Null when there is no keyboard record or it has no key state; every query below treats that as
// no key down.
bzKeyState *Keys()
{
    PadState *k = bzgKeyboardDevice;
    return k ? k->keyState : nullptr;
}

// Out-of-range codes read as clear, so callers may pass any int.
bool Bit(int32_t code, uint32_t bit)
{
    bzKeyState *keys = Keys();
    return keys && code >= 0 && code < BZ_KEY_COUNT && (keys[code].bits & bit) != 0;
}

bool ShiftDown()
{
    return Bit(BZ_KEY_LEFT_SHIFT, BZ_KEY_STATE_DOWN) || Bit(BZ_KEY_RIGHT_SHIFT, BZ_KEY_STATE_DOWN);
}

uint8_t CharOf(int32_t code, bool shifted)
{
    if (code < 0 || code >= BZ_KEY_COUNT)
        return 0;
    return shifted ? gKeys.shifted[code] : gKeys.plain[code];
}

// The any-key scans: 1 when a key carries the bit and the latch is clear; the latch goes when
// no key carries it.
int32_t AnyKeyWith(uint32_t bit)
{
    bzKeyState *keys = Keys();
    // While the console is open the scan is skipped, so the latch is cleared and 0 returned even
    // with keys held.
    if (keys && !bz_Input_ConsoleOpen())
        for (int32_t code = 0; code < BZ_KEY_COUNT; ++code)
            if (keys[code].bits & bit)
                return bzgKeyReleaseLatch ? 0 : 1;
    bzgKeyReleaseLatch = 0;
    return 0;
}

// Scans upward from code 1, so the lowest code wins and 0 can mean none. With A (30) and Left
// Shift (42) down it gives 30; with only Left Shift down it gives 42 only when skipShift is false.
int32_t FirstKeyDown(bool skipShift)
{
    bzKeyState *keys = Keys();
    if (!keys || bz_Input_ConsoleOpen())
        return 0;
    for (int32_t code = 1; code < BZ_KEY_COUNT; ++code)
    {
        if (skipShift && (code == BZ_KEY_LEFT_SHIFT || code == BZ_KEY_RIGHT_SHIFT))
            continue;
        if (keys[code].bits & BZ_KEY_STATE_DOWN)
            return code;
    }
    return 0;
}

int32_t Next(int32_t index)
{
    return (index + 1) % BZ_KEY_QUEUE_SIZE;
}

// Writes the text's bytes from index first on, one per key code, without the terminator;
// "1234567890-=" at 2 puts '1' at 2 and '=' at 13.
void FillRow(uint8_t *row, int32_t first, const char *text)
{
    for (int32_t i = 0; text[i]; ++i)
        row[first + i] = static_cast<uint8_t>(text[i]);
}
} // namespace

// Reuses the one static record, so a second call wipes the key state the first built up, and the
// virtual-key table is refilled each time.
PadState *bz_Keyboard_Create()
{
    PadState *k = &gKeys.windowKeyboard;
    std::memset(k, 0, sizeof *k);
    bz_Pad_MakeKeyboard(k, 1);
    PDInitVirtualKeyTable();
    return k;
}

// Clears the global only when it points at the window record, so a keyboard record from the device
// layer stays in place.
void bz_Keyboard_Destroy()
{
    if (bzgKeyboardDevice == &gKeys.windowKeyboard)
        bzgKeyboardDevice = nullptr;
}

void PDInitVirtualKeyTable()
{
    // Zeroing first makes virtual keys missing from kVirtualKeys map to 0, which PDKeyboardMessage
    // ignores.
    std::memset(gKeys.virtualKeys, 0, sizeof gKeys.virtualKeys);
    for (const VirtualKeyEntry &e : kVirtualKeys)
        gKeys.virtualKeys[e.virtualKey] = e.code;
}

int32_t PDVirtualKeyToCode(uint32_t virtualKey)
{
    return virtualKey < 256 ? gKeys.virtualKeys[virtualKey] : 0;
}

void PDKeyboardMessage(int32_t down, uint32_t virtualKey, uint32_t flags)
{
    PadState *keyboard = bzgKeyboardDevice;
    // Messages are dropped unless the current record carries the system-fed flag, so they never
    // overwrite a device-layer key state.
    if (!keyboard || !keyboard->keyState || !(keyboard->flags & BZ_KEYBOARD_SYSTEM_FED))
        return;
    int32_t code = PDVirtualKeyToCode(virtualKey);
    if (code == 0)
        return;
    // The extended flag picks the right-hand twin of keys that share a virtual key. For example,
    // 0x0D maps to 28 through the table and, when extended, becomes 156.
    if (flags & BZ_KEYMSG_EXTENDED)
    {
        if (code == BZ_KEY_RETURN)
            code = BZ_KEY_NUMPAD_ENTER;
        else if (code == BZ_KEY_LEFT_CONTROL)
            code = BZ_KEY_RIGHT_CONTROL;
        else if (code == BZ_KEY_LEFT_SHIFT)
            code = BZ_KEY_RIGHT_SHIFT;
    }
    uint32_t bit = down ? uint32_t{BZ_KEY_STATE_DOWN} : 0u;
    bzKeyState *keys = keyboard->keyState;
    // Only the down bit changes; the entry's other bits keep their values.
    keys[code].bits = (keys[code].bits & ~BZ_KEY_STATE_DOWN) | bit;
    // Either Alt key holds both Alt entries.
    if (code == BZ_KEY_LEFT_ALT)
        keys[BZ_KEY_RIGHT_ALT].bits = (keys[BZ_KEY_RIGHT_ALT].bits & ~BZ_KEY_STATE_DOWN) | bit;
    // Only presses are queued. The key state is written first, so a key pressed after a Shift
    // press already gets its shifted character.
    if (down)
        PDQueueTypedKey(static_cast<uint32_t>(bz_GetElapsedMs()), code);
}

void PDInitKeyCharMap()
{
    std::memset(gKeys.plain, 0, sizeof gKeys.plain);
    std::memset(gKeys.shifted, 0, sizeof gKeys.shifted);
    std::memset(gKeys.names, 0, sizeof gKeys.names);
    // Codes not listed keep a null name, which PDGetKeyName turns into "".
    for (const KeyName &n : kKeyNames)
        gKeys.names[n.code] = n.name;

    FillRow(gKeys.plain, 2, "1234567890-=");
    FillRow(gKeys.plain, 16, "qwertyuiop[]");
    FillRow(gKeys.plain, 30, "asdfghjkl;'");
    gKeys.plain[43] = '\\';
    FillRow(gKeys.plain, 44, "zxcvbnm,./");
    gKeys.plain[55] = '*';
    gKeys.plain[57] = ' ';
    // The 13 characters land on codes 71 to 83, in the same order as the number-pad names in
    // kKeyNames.
    FillRow(gKeys.plain, 71, "789-456+1230.");
    gKeys.plain[141] = '=';
    gKeys.plain[179] = ',';
    gKeys.plain[181] = '/';

    // The shifted row starts as a copy of the plain one, so keys not overwritten below, such as
    // Space and '*', type the same character either way.
    std::memcpy(gKeys.shifted, gKeys.plain, sizeof gKeys.shifted);
    FillRow(gKeys.shifted, 2, "!\"\xA3$%^&*()_+");
    FillRow(gKeys.shifted, 16, "QWERTYUIOP{}");
    FillRow(gKeys.shifted, 30, "ASDFGHJKL:@");
    gKeys.shifted[43] = '|';
    FillRow(gKeys.shifted, 44, "ZXCVBNM<>?");
    gKeys.shifted[83] = 127;

    // Editing and cursor keys, the same in both rows.
    constexpr uint8_t both[][2] = {{14, 8},   {15, 9},   {28, 10},  {156, 10}, {199, 11}, {207, 12},
                                   {200, 30}, {208, 31}, {203, 29}, {205, 28}, {211, 127}};
    // Each pair is a key code and the value stored for it in both rows.
    for (const auto &b : both)
    {
        gKeys.plain[b[0]] = b[1];
        gKeys.shifted[b[0]] = b[1];
    }
}

const char *PDGetKeyName(int32_t code)
{
    if (code < 0 || code >= BZ_KEY_COUNT || !gKeys.names[code])
        return "";
    return gKeys.names[code];
}

// Linear search in code order, so the lowest code with the name wins. An empty name matches code
// 0, which has no name, and so also yields 0.
int32_t PDKeyNameToCode(const char *name)
{
    if (!name)
        return 0;
    for (int32_t code = 0; code < BZ_KEY_COUNT - 1; ++code)
        if (bz_StrCompareNoCase(name, PDGetKeyName(code)) == 0)
            return code;
    return 0;
}

uint8_t PDKeyToChar(int32_t code)
{
    // While the latch is set, an any-key scan runs first and may clear it; if keys are still held,
    // the plain character is returned without looking at Shift.
    if (bzgKeyReleaseLatch)
    {
        PDAnyKeyDown();
        if (bzgKeyReleaseLatch)
            return CharOf(code, false);
    }
    // With the console open the plain row is used even while Shift is down.
    return CharOf(code, !bz_Input_ConsoleOpen() && ShiftDown());
}

int32_t PDKeyDown(int32_t code)
{
    if (code < 0 || code >= BZ_KEY_COUNT)
        return 0;
    // Of the single-key queries, only this one honours the latch; PDKeyPressed and PDKeyRepeat
    // ignore it.
    if (bzgKeyReleaseLatch)
    {
        PDAnyKeyDown();
        return 0;
    }
    return !bz_Input_ConsoleOpen() && Bit(code, BZ_KEY_STATE_DOWN) ? 1 : 0;
}

int32_t PDKeyPressed(int32_t code)
{
    return !bz_Input_ConsoleOpen() && Bit(code, BZ_KEY_STATE_FIRST) ? 1 : 0;
}

int32_t PDKeyRepeat(int32_t code)
{
    return !bz_Input_ConsoleOpen() && Bit(code, BZ_KEY_STATE_REPEAT) ? 1 : 0;
}

int32_t PDAnyKeyDown()
{
    return AnyKeyWith(BZ_KEY_STATE_DOWN);
}

int32_t PDAnyKeyPressed()
{
    return AnyKeyWith(BZ_KEY_STATE_FIRST);
}

int32_t PDGetFirstKeyDown()
{
    return FirstKeyDown(true);
}

int32_t PDGetFirstKeyDownAll()
{
    return FirstKeyDown(false);
}

namespace
{
// A wait ends without a key when the keyboard record or the window it started with is gone.
bool WaitCancelled(bool hadWindow)
{
    return !bzgKeyboardDevice || (hadWindow && !PDWindowExists());
}
} // namespace

// Shift keys alone do not end this wait, since it asks PDGetFirstKeyDown. While the console is
// open no key is found, so it keeps pumping until the console closes or the wait is cancelled.
int32_t PDWaitForKey()
{
    // The key state only changes when the devices are read: read them between the scans.
    const bool hadWindow = PDWindowExists() != 0;
    for (;;)
    {
        if (WaitCancelled(hadWindow))
            return 0;
        if (int32_t key = PDGetFirstKeyDown())
            return key;
        bz_Input_Update();
        PDProcessMessages();
    }
}

// Shift keys count here. With the console open PDGetFirstKeyDownAll reports none, so the wait ends
// at once.
void PDWaitAllKeysUp()
{
    const bool hadWindow = PDWindowExists() != 0;
    while (!WaitCancelled(hadWindow) && PDGetFirstKeyDownAll())
    {
        bz_Input_Update();
        PDProcessMessages();
    }
}

void PDClearKeyState()
{
    bzKeyState *keys = Keys();
    if (!keys)
        return;
    // Released keys keep an idle repeat timer, so the next press has its first frame again.
    for (int32_t code = 0; code < BZ_KEY_COUNT; ++code)
        keys[code] = {0, BZ_REPEAT_IDLE};
}

void PDQueueChar(uint32_t timeMs, uint32_t code, uint8_t character)
{
    // With the one-slot gap the ring holds at most 1023 entries. From empty, the 1024th write
    // brings writeIndex back to 0, equal to readIndex, so readIndex moves to 1 and entry 0 is
    // lost.
    bzgKeyQueue.entries[bzgKeyQueue.writeIndex] = {timeMs, code, character};
    bzgKeyQueue.writeIndex = Next(bzgKeyQueue.writeIndex);
    // A writer that laps the reader pushes the oldest entry out instead of emptying the ring.
    if (bzgKeyQueue.writeIndex == bzgKeyQueue.readIndex)
        bzgKeyQueue.readIndex = Next(bzgKeyQueue.readIndex);
}

void PDQueueTypedKey(uint32_t timeMs, int32_t code)
{
    if (code < 0 || code >= BZ_KEY_COUNT)
        return;
    // The character follows the Shift state at queueing time, whether or not the console is open.
    PDQueueChar(timeMs, static_cast<uint32_t>(code), CharOf(code, ShiftDown()));
}

// Peeks leave the ring unchanged; an empty ring gives 0.
uint32_t PDPeekCharKey()
{
    return bzgKeyQueue.readIndex == bzgKeyQueue.writeIndex
               ? 0
               : bzgKeyQueue.entries[bzgKeyQueue.readIndex].code;
}

uint8_t PDPeekChar()
{
    return bzgKeyQueue.readIndex == bzgKeyQueue.writeIndex
               ? 0
               : bzgKeyQueue.entries[bzgKeyQueue.readIndex].character;
}

// Popping an empty ring returns 0 and moves nothing.
uint32_t PDPopCharKey()
{
    uint32_t code = PDPeekCharKey();
    if (bzgKeyQueue.readIndex != bzgKeyQueue.writeIndex)
        bzgKeyQueue.readIndex = Next(bzgKeyQueue.readIndex);
    return code;
}

uint8_t PDPopChar()
{
    uint8_t character = PDPeekChar();
    if (bzgKeyQueue.readIndex != bzgKeyQueue.writeIndex)
        bzgKeyQueue.readIndex = Next(bzgKeyQueue.readIndex);
    return character;
}

void PDDropOldChars(uint32_t nowMs)
{
    // The age is a signed difference, so it stays small across a wrap of the millisecond counter:
    // time 0xFFFFFF00 and now 500 give 756, and the entry stays. The scan stops at the first entry
    // young enough, and each dropped slot is overwritten with now and zeros.
    while (bzgKeyQueue.readIndex != bzgKeyQueue.writeIndex &&
           static_cast<int32_t>(nowMs - bzgKeyQueue.entries[bzgKeyQueue.readIndex].time) >
               static_cast<int32_t>(BZ_CHAR_MAX_AGE_MS))
    {
        bzgKeyQueue.entries[bzgKeyQueue.readIndex] = {nowMs, 0, 0};
        bzgKeyQueue.readIndex = Next(bzgKeyQueue.readIndex);
    }
}

void PDFlushChars()
{
    const uint32_t now = PDGetMilliseconds();
    // Empties the ring by advancing the read index up to the write index, blanking each slot with
    // the current time as it goes.
    while (bzgKeyQueue.readIndex != bzgKeyQueue.writeIndex)
    {
        bzgKeyQueue.entries[bzgKeyQueue.readIndex] = {now, 0, 0};
        bzgKeyQueue.readIndex = Next(bzgKeyQueue.readIndex);
    }
}

int32_t bz_StrEqual(const char *a, const char *b)
{
    if (!a || !b)
        return 0;
    // Stops at a's end, so b may run on. "on" against "one" gives 1, while "one" against "on"
    // gives 0 when 'e' meets b's terminator.
    for (int32_t i = 0; a[i]; ++i)
        if (a[i] != b[i])
            return 0;
    return 1;
}

void PDSetCarConsoleValue(int32_t value)
{
    gKeys.carConsoleValue = value;
}

int32_t PDGetCarConsoleValue()
{
    return gKeys.carConsoleValue;
}
