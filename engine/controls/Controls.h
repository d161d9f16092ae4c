// Named controls: the game's controls ("FIRE", "SCOPE", "AR_PAUSE" ...) read from a keys file
// as key combinations of the pads, and the queries the game asks of them each frame (taken
// press, press, auto-repeat, held) per player. The keys file holds one "[NAME]" section per
// control and one combination a line, its key names joined by commas. Keyboard keys named in
// the file are entered into the keyboard pad's key map in the order they are met, so that each
// becomes one of the keyboard pad's 30 buttons. Main thread only; the queries allocate nothing.
// The module's two further operations with empty bodies are not built: nothing calls them and
// nothing gives their names or arguments, so empty functions under made-up names would be steps
// no one takes, which no caller could tell from their absence.
#pragma once

#include <cstdint>

struct PadState;

constexpr int32_t BZ_CONTROL_PLAYERS = 8;
// The button remap's rows: players 0-7, then a row for "no player" that the queries never read.
constexpr int32_t BZ_CONTROL_REMAP_ROWS = BZ_CONTROL_PLAYERS + 1;
constexpr int32_t BZ_CONTROL_KEY_NAME_COUNT = 161;
// A control reads at most this many combinations, and a combination at most this many keys
// (the reader's work arrays hold no more). The excess goes to the engine's error report, as a
// key name not understood does, which ends the program unless errors carry on; carrying on, the
// excess is left out and the rest of the file is read.
constexpr int32_t BZ_CONTROL_MAX_COMBINATIONS = 10;
constexpr int32_t BZ_CONTROL_MAX_KEYS = 10;
// Different keyboard keys a keys file may use: the keyboard pad's buttons.
constexpr int32_t BZ_CONTROL_MAX_MAPPED_KEYS = 30;
// The player count once a keys file is read.
constexpr int32_t BZ_CONTROL_LOADED_PLAYERS = 4;

// Device kinds of the key names, and the pad slot of a player that serves each.
enum : int32_t
{
    BZ_CONTROL_DEVICE_KEYBOARD = 0,
    BZ_CONTROL_DEVICE_PAD = 1,
    BZ_CONTROL_DEVICE_MOUSE = 2,
    BZ_CONTROL_DEVICES = 3,
};

// Button codes of a binding besides the pad buttons 0-29.
enum : int32_t
{
    BZ_CONTROL_ANY_KEY = -1,
    // A keyboard key that got no place in the keyboard pad: the binding never passes.
    BZ_CONTROL_NO_BUTTON = -100,
};

// Query players besides 0-7.
enum : int32_t
{
    BZ_CONTROL_ANY_PLAYER = -1,
    BZ_CONTROL_CURRENT_PLAYER = -2,
};

// Kinds of an analog report.
enum : int32_t
{
    BZ_CONTROL_ANALOG_NONE = 0,
    BZ_CONTROL_ANALOG_DIGITAL = 1,
    BZ_CONTROL_ANALOG_AXIS = 2,
    BZ_CONTROL_ANALOG_AXIS_SECOND = 3,
    BZ_CONTROL_ANALOG_MOUSE = 4,
};

// One key name. Keyboard names carry a key code (-1 any key, -2 any mouse button); pad and
// mouse names a pad button 0-29.
struct bzControlKeyName
{
    const char *name;
    int32_t device;
    int32_t code;
};

extern const bzControlKeyName bzgControlKeyNames[BZ_CONTROL_KEY_NAME_COUNT];

struct bzControlBinding
{
    float lastValue[BZ_CONTROL_PLAYERS];
    int32_t keyName;    // row of bzgControlKeyNames
    int32_t deviceSlot; // BZ_CONTROL_DEVICE_*
    // BZ_CONTROL_ANY_KEY, a pad button 0-29 (for keyboard names the keyboard pad's key slot),
    // or BZ_CONTROL_NO_BUTTON.
    int32_t button;
};

// Bindings that must all hold at once.
struct bzControlCombination
{
    int32_t keyCount;
    bzControlBinding *bindings;
};

struct bzControl
{
    int32_t combinationCount[BZ_CONTROL_PLAYERS];
    int32_t matched[BZ_CONTROL_PLAYERS]; // the player's last matched combination
    int32_t analogKind[BZ_CONTROL_PLAYERS];
    bzControlCombination *combinations[BZ_CONTROL_PLAYERS];
};

struct bzControlWrapper
{
    bzControl *controls;      // one per name; the combinations and bindings are its child blocks
    const char *const *names; // the caller's list, kept
    int32_t nameCount;
    int32_t remap[BZ_CONTROL_REMAP_ROWS][30]; // logical button of each button code
    int32_t disabled[BZ_CONTROL_PLAYERS];
    // The pad record serving each player's keyboard, pad and mouse bindings: 0-3 for the pad
    // array, BZ_CONTROL_SEPARATE_KEYBOARD or BZ_CONTROL_SEPARATE_MOUSE for the records kept
    // apart from a full array (so that four joysticks do not cost player 0 the keyboard and the
    // mouse), -1 for none.
    int32_t padSlots[BZ_CONTROL_PLAYERS][BZ_CONTROL_DEVICES];
    int32_t mappedKeys[BZ_CONTROL_MAX_MAPPED_KEYS];
    int32_t mappedKeyCount;
    int32_t currentPlayer = -1; // none chosen yet
    int32_t playerCount;
    int32_t anyKeyLatch;
    int32_t split;
};

constexpr int32_t BZ_CONTROL_SEPARATE_KEYBOARD = 4;
constexpr int32_t BZ_CONTROL_SEPARATE_MOUSE = 5;

extern bzControlWrapper bzgControls;

// Row of a key name, compared without regard to case, first row first; -1 when none matches.
int32_t bz_Controls_FindKeyName(const char *name);

// Reads the keys file at path for the count controls of names (the list is kept, not copied)
// and gives every player the same combinations: 4 (the player count), 0 when a key name is not
// understood (after the report), -1 when the file does not open.
int32_t bz_Controls_LoadKeys(const char *const *names, const char *path, int32_t count);
// As bz_Controls_LoadKeys, with each keyboard and mouse serving a player of its own.
int32_t bz_Controls_LoadKeysSplit(const char *const *names, const char *path, int32_t count);
// Resolves count key names into bindings: 1, or 0 after the report of a name not understood.
int32_t bz_Controls_ParseKeyName(bzControlBinding *bindings, int32_t count,
                                 const char *const *names);
// Gives the player's combination index count bindings parsed from names; the player's
// combination array must exist. The parse result, or 0 when out of range or out of memory.
int32_t bz_Controls_SetCombination(int32_t control, int32_t player, int32_t combination,
                                   int32_t count, const char *const *names);
// A binding array of count entries (child of the control table) into out: 1, or 0.
int32_t bz_Controls_AllocBindings(int32_t count, bzControlBinding **out);
// The player's combination array, sized by the player's combination count: 1, or 0.
int32_t bz_Controls_AllocCombinations(int32_t control, int32_t player);
// Writes the player's combinations in the keys-file form: 1, or 0 when the player is out of
// range, nothing is loaded or the file does not open.
int32_t bz_Controls_WriteKeys(const char *path, int32_t player);
void bz_Controls_Free();
// -1 does it for all eight players.
void bz_Controls_DisablePlayer(int32_t player);
void bz_Controls_EnablePlayer(int32_t player);
void bz_Controls_SetCurrentPlayer(int32_t player);
int32_t bz_Controls_GetCurrentPlayer();
int32_t bz_Controls_GetPlayerCount();

// The queries: control is the index in the name list; player 0-7, BZ_CONTROL_ANY_PLAYER or
// BZ_CONTROL_CURRENT_PLAYER. Each answers 0, or the matching player plus one.
int32_t bz_Control_TakePress(int32_t control, int32_t player);
int32_t bz_Control_Pressed(int32_t control, int32_t player);
int32_t bz_Control_Repeat(int32_t control, int32_t player);
int32_t bz_Control_Held(int32_t control, int32_t player);

// The pad record of a pad slot's index (0-3, BZ_CONTROL_SEPARATE_KEYBOARD or
// BZ_CONTROL_SEPARATE_MOUSE), or null.
PadState *bz_Controls_PadRecord(int32_t index);

// The pad record index serving a binding for a player (any player: the first that has one),
// or -1.
int32_t bz_Control_GetPadForBinding(const bzControlBinding *binding, int32_t player);
// The pad's value of the binding's button, halved for the mouse; 0.0 without a pad.
float bz_Control_BindingValue(const bzControlBinding *binding, int32_t player);
// The control's analog reading for player 0-7 into value and kind (BZ_CONTROL_ANALOG_*).
void bz_Control_GetAnalog(int32_t control, int32_t player, float *value, int32_t *kind);
// Of the first bindings of the player's (0-3) combinations, the value of largest magnitude.
float bz_Control_GetStrongestValue(int32_t control, int32_t player);

// Sets the error report's carry-on switch back to 0, so that reports end the program again.
void bz_ClearErrorCarryOn();
