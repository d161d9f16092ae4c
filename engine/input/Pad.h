// The pad layer: every input device (joysticks, the keyboard, the mouse) as a pad of 30 logical
// buttons and axes in one PadState record. Up to four records lie in one array; the keyboard
// record, whose key map and key state serve every keyboard query, and the mouse record are
// remembered apart (as separate records when all four array records hold joysticks). Each
// frame the layer reads every device, turns sticks into signed values with dead zones, keys
// into emulated sticks and triggers, and keeps per button a down bit, a pressed-this-frame bit
// and an auto-repeat bit. While the console is open the records other than the keyboard's are
// cleared every frame. Main thread only; the frame update allocates nothing.
#pragma once

#include "pc/PcInput.h"

#include <cstdint>

constexpr int32_t BZ_INPUT_PADS = 4;
constexpr int32_t BZ_INPUT_BUTTONS = 30;
constexpr int32_t BZ_KEY_COUNT = 256;
constexpr float BZ_REPEAT_IDLE = -9999.0f; // a repeat timer while its button is up

// Logical buttons and axes.
enum : int32_t
{
    BZ_BUTTON_LEFT_STICK_X,
    BZ_BUTTON_LEFT_STICK_LEFT,
    BZ_BUTTON_LEFT_STICK_RIGHT,
    BZ_BUTTON_LEFT_STICK_Y,
    BZ_BUTTON_LEFT_STICK_UP,
    BZ_BUTTON_LEFT_STICK_DOWN,
    BZ_BUTTON_LEFT_STICK_PRESSED,
    BZ_BUTTON_RIGHT_STICK_X,
    BZ_BUTTON_RIGHT_STICK_LEFT,
    BZ_BUTTON_RIGHT_STICK_RIGHT,
    BZ_BUTTON_RIGHT_STICK_Y,
    BZ_BUTTON_RIGHT_STICK_UP,
    BZ_BUTTON_RIGHT_STICK_DOWN,
    BZ_BUTTON_RIGHT_STICK_PRESSED,
    BZ_BUTTON_DPAD_X,
    BZ_BUTTON_DPAD_LEFT,
    BZ_BUTTON_DPAD_RIGHT,
    BZ_BUTTON_DPAD_Y,
    BZ_BUTTON_DPAD_UP,
    BZ_BUTTON_DPAD_DOWN,
    BZ_BUTTON_SHOULDER_L1,
    BZ_BUTTON_SHOULDER_L2,
    BZ_BUTTON_SHOULDER_R1,
    BZ_BUTTON_SHOULDER_R2,
    BZ_BUTTON_A,
    BZ_BUTTON_B,
    BZ_BUTTON_C,
    BZ_BUTTON_D,
    BZ_BUTTON_START,
    BZ_BUTTON_SELECT,
};

// Device types.
enum : uint32_t
{
    BZ_PAD_TYPE_NOT_CONNECTED = 0,
    BZ_PAD_TYPE_KEYBOARD = 2,
    BZ_PAD_TYPE_MOUSE = 3,
    BZ_PAD_TYPE_PC_JOYPAD = 4,
};

// Bits of a record's flags.
enum : uint32_t
{
    BZ_PAD_FLAG_CONNECTED = 0x1,      // the frame update reads it
    BZ_PAD_FLAG_KEYBOARD_MOUSE = 0x2, // the keyboard or the mouse
    BZ_PAD_FLAG_CHANGED = 0x4,        // the down word differs from the previous read's
    BZ_PAD_FLAG_SYSTEM_FED = 0x8,     // fed by window messages or the window cursor
};

// Bits of a key's state.
enum : uint32_t
{
    BZ_KEY_STATE_DOWN = 0x1,
    BZ_KEY_STATE_REPEAT = 0x2,  // the first frame and each auto-repeat
    BZ_KEY_STATE_FIRST = 0x4,   // the first frame of the press
    BZ_KEY_STATE_RELEASE = 0x8, // pressed and released in one read: released at the next
};

struct bzKeyState
{
    uint32_t bits;
    float timer;
};

struct PadState
{
    uint32_t type;
    uint32_t flags;
    float emulationSpeed; // per second
    float repeatDelay;    // seconds
    float repeatInterval;
    float repeatTimers[BZ_INPUT_BUTTONS];
    uint32_t pressed; // went down at the last update
    uint32_t latched; // down at the last edge update
    uint32_t down;
    uint32_t previousDown;
    uint32_t repeat;
    uint32_t analogCaps; // delivered as analog values, so not emulated
    uint32_t secondCaps;
    int8_t valueI8[BZ_INPUT_BUTTONS];
    int16_t valueI16[BZ_INPUT_BUTTONS];
    float value[BZ_INPUT_BUTTONS]; // the mouse keeps raw counts here
    float deadZones[4];            // left X, left Y, right X, right Y
    float crossDeadZones[4];
    int32_t dx, dy, wheel;    // the mouse's movement of the frame
    int32_t x, y, wheelTotal; // its position, within the screen
    uint16_t *keyMap;         // keyboard: the key reported as each button
    bzKeyState *keyState;     // keyboard: BZ_KEY_COUNT keys
    PDInputDevice *device;
    PDDeviceCaps caps;
    uint32_t vidPid; // vendor low 16 bits, product high
    char productName[PD_DI_NAME_SIZE];
    int32_t firstJoystick; // 1 for the system's joystick 0
    PDJoyState2 raw;
    // Two words the engine's GUI and pointer code read besides the pad words. The mouse record's
    // click word holds its buttons as BZ_MOUSE_CLICK_* bits: set when a button goes down,
    // cleared when it comes up, and reset by a reader that takes the clicks. The keyboard
    // record's input block, while non-zero, keeps the GUI's navigation keys from counting.
    uint32_t click;
    int32_t inputBlock;
};

extern PadState bzgPads[BZ_INPUT_PADS];
// The records in use from the array (0-4).
extern int32_t bzgPadsTaken;
// The keyboard and mouse records, null while there are none.
extern PadState *bzgKeyboardDevice;
extern PadState *bzgMouseDevice;

// What the input layer reads of its neighbours. The console installs its open flag's query,
// the display set-up gives the display's size and mode.
void bz_Input_SetConsoleQuery(int32_t (*isOpen)());
int32_t bz_Input_ConsoleOpen();
void bz_Input_SetDisplay(int32_t width, int32_t height, int32_t windowed);
int32_t bz_Input_DisplayWidth();
int32_t bz_Input_DisplayHeight();
int32_t bz_Input_Windowed();

// Gives a record the defaults: dead zones 0.24, cross dead zones 0, emulation speed 2.0,
// repeat delay 0.2 and interval 0.1, every repeat timer idle.
void bz_Pad_SetDefaults(PadState *pad);
// Makes the record the keyboard record: type, flags (connected, keyboard or mouse, and
// system-fed when asked), the default key map and a key state with every key up.
void bz_Pad_MakeKeyboard(PadState *pad, int32_t systemFed);
// The seconds of the current frame: the replay's frame period while it plays back.
float bz_Input_FrameTime();

// Clears the four records, gives them the defaults and starts the devices.
void bz_Input_Init();
// Reads every device into its record; once a frame.
void bz_Input_Update();
// Releases one record's device and sets it to not connected.
void bz_Input_Shutdown(PadState *pad);
// Releases every record and closes the device layer.
void bz_Input_ShutdownAll();
// Bit n for each pad n whose changed flag is set; clears those flags.
uint32_t bz_Input_GetChangedPads();
void bz_Input_ClearPresses();
void bz_Input_SetRepeat(int32_t pad, float delay, float interval);
void bz_Input_SetEmulationTime(int32_t pad, float seconds);
const char *bz_Input_ButtonName(int32_t button);
// Case-blind; the 30 names, then BUTTON_BACK, BUTTON_X, BUTTON_O, BUTTON_TRI, BUTTON_BOX; -1.
int32_t bz_Input_ButtonFromName(const char *name);
const char *bz_Input_TypeName(int32_t pad);
// The keyboard key map: -1 (or nothing done) without a keyboard record.
int32_t bz_Input_GetKeySlot(int32_t slot);
int32_t bz_Input_FindKeySlot(int32_t key);
void bz_Input_SetKeySlot(int32_t slot, int32_t key);

// The peak pick over ten weighted bins: the bin k (0-9) whose weight x 0.1405272 x k is the
// largest (the lower k on equal values) is the peak. When k is at least 1 and k x 1000 is below
// the record's reference, the record's picked value becomes 1000 x the weight-averaged index of
// bins k - 1, k and k + 1 (bin 9 has no bin above it: bins 8 and 9 only; no weight at all
// there gives the reference); otherwise the reference. The result is the peak's weighted value
// times the scale record's scale.
constexpr int32_t BZ_INPUT_PEAK_BINS = 10;
struct bzInputPeakRecord
{
    float weights[BZ_INPUT_PEAK_BINS];
    float reference;
    float picked;
};
struct bzInputPeakScale
{
    float scale;
};
float bz_Input_PickPeak(bzInputPeakRecord *record, const bzInputPeakScale *scale);

// The pieces the device readers use.
void bz_Pad_UpdateEdges(PadState *pad);
void bz_Pad_UpdateRepeat(PadState *pad);
float bz_Pad_DeadZone(float value, float deadZone);
void bz_Pad_SetStick(PadState *pad, int32_t rawX, int32_t rawY, int32_t slotX, int32_t slotY,
                     float deadZoneX, float deadZoneY, float crossX, float crossY);
void bz_Pad_SplitAxis(PadState *pad, int32_t axis, int32_t negative, int32_t positive,
                      uint32_t negativeMask, uint32_t positiveMask);
void bz_Pad_SetAxis(PadState *pad, int32_t raw, int32_t slot, int32_t negative, int32_t positive,
                    float deadZone);
void bz_Pad_EmulateAxis(PadState *pad, int32_t axis, int32_t negative, int32_t positive);
void bz_Pad_EmulateButton(PadState *pad, int32_t button);
