// The keyboard as keys: the key-state queries (down, first frame, repeat, any key), the
// key-release latch, the display names of the key codes 0-255, the characters of the keys on a
// UK keyboard, the queue of typed characters, and the path by which the window's key messages
// feed the keyboard record when the input device layer is not running. Every key is read from
// the keyboard record's key state (Pad.h): keys 130-193 also carry the joysticks' buttons and
// 240-242 the mouse buttons.
#pragma once

#include "input/Pad.h"
#include "pc/PcWindow.h"

#include <cstdint>

typedef PadState bzKeyboardDevice;

// Key codes used by name.
enum : int32_t
{
    BZ_KEY_ESCAPE = 1,
    BZ_KEY_RETURN = 28,
    BZ_KEY_LEFT_CONTROL = 29,
    BZ_KEY_A = 30,
    BZ_KEY_LEFT_SHIFT = 42,
    BZ_KEY_RIGHT_SHIFT = 54,
    BZ_KEY_LEFT_ALT = 56,
    BZ_KEY_F4 = 62,
    BZ_KEY_F10 = 68,
    BZ_KEY_NUMPAD_ENTER = 156,
    BZ_KEY_RIGHT_CONTROL = 157,
    BZ_KEY_RIGHT_ALT = 184,
    // The mouse buttons share the table.
    BZ_KEY_MOUSE_LEFT = 0xF0,
    BZ_KEY_MOUSE_RIGHT = 0xF1,
    BZ_KEY_MOUSE_MIDDLE = 0xF2,
};

// The window messages feed the keyboard record only while it carries this flag.
constexpr uint32_t BZ_KEYBOARD_SYSTEM_FED = BZ_PAD_FLAG_SYSTEM_FED;
constexpr uint32_t BZ_CHAR_MAX_AGE_MS = 1000;

// One typed key: time stamp in milliseconds, key code, character (0 when the key has none).
struct bzKeyQueueEntry
{
    uint32_t time;
    uint32_t code;
    uint8_t character;
};

constexpr int32_t BZ_KEY_QUEUE_SIZE = 1024;

// The typed keys, a ring: read index equal to write index means empty. The console and the
// GUI read it in place.
struct bzKeyQueue
{
    bzKeyQueueEntry entries[BZ_KEY_QUEUE_SIZE];
    int32_t readIndex;
    int32_t writeIndex;
};

extern bzKeyQueue bzgKeyQueue;

// Makes a system-fed keyboard record outside the pad array (every key up) and fills the
// virtual-key table; for the window-only set-up without the device layer. Making it again
// clears it.
PadState *bz_Keyboard_Create();
void bz_Keyboard_Destroy();

// While set, the key-down queries report nothing; the any-key queries clear it once no key is
// down. Callers set it after acting on a key. Nothing in the engine or the game sets it yet: the
// fly camera (whose held keys honour it) and the GUI's text fields have no key after which they
// are to, and set after every key it would hold the fly camera's movement keys, or a text
// field's typing, still until every key was let go.
extern int32_t bzgKeyReleaseLatch;

void PDInitVirtualKeyTable();
// The key code of a virtual-key code; 0 for keys the keyboard does not know.
int32_t PDVirtualKeyToCode(uint32_t virtualKey);
// A key-down (down 1) or key-up message, while the keyboard record is system-fed.
void PDKeyboardMessage(int32_t down, uint32_t virtualKey, uint32_t flags);
// Fills the character map; engine start does it once.
void PDInitKeyCharMap();
// "" for codes without a name.
const char *PDGetKeyName(int32_t code);
// Case-blind; 0 when no name matches.
int32_t PDKeyNameToCode(const char *name);
// The key's character: the shifted row while a Shift key is down (and the console is closed).
uint8_t PDKeyToChar(int32_t code);
int32_t PDKeyDown(int32_t code);
int32_t PDKeyPressed(int32_t code);
int32_t PDKeyRepeat(int32_t code);
int32_t PDAnyKeyDown();
int32_t PDAnyKeyPressed();
// The lowest key down, Shift keys skipped; 0 for none.
int32_t PDGetFirstKeyDown();
int32_t PDGetFirstKeyDownAll();
// Runs the input update and the window's messages until a key is down, and returns it; 0 when
// the keyboard record, or the window that was there when the wait began, went away first.
int32_t PDWaitForKey();
// Runs the input update and the window's messages until no key is down (or the keyboard
// record or the window went away).
void PDWaitAllKeysUp();
// Releases every key of the keyboard record.
void PDClearKeyState();

// Queues one typed key; a full ring loses its oldest entry.
void PDQueueChar(uint32_t timeMs, uint32_t code, uint8_t character);
// Queues the key with its character (shifted while a Shift key is down).
void PDQueueTypedKey(uint32_t timeMs, int32_t code);
uint32_t PDPeekCharKey();
uint8_t PDPeekChar();
uint32_t PDPopCharKey();
uint8_t PDPopChar();
// Drops the entries more than 1000 ms older than now.
void PDDropOldChars(uint32_t nowMs);
void PDFlushChars();

// 1 when every character of a up to its end equals b's at the same place (a prefix of b and
// the empty string count), else 0.
// This prefix test and the value below were kept for the vehicle-handling console's argument
// parser. That console (physics/vehicles/CarConsole.h) matches its command names and its words
// ("on", "off", "save", the material fields) whole and with case ignored, and refuses a word that
// is only the start of one, so it takes neither.
int32_t bz_StrEqual(const char *a, const char *b);
void PDSetCarConsoleValue(int32_t value);
int32_t PDGetCarConsoleValue();
