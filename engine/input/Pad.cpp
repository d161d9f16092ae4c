/*
 * Reads every input device into its PadState record once a frame and keeps the layer-wide state
 * those reads share. bz_Input_Update walks the four array records: joysticks go through the device
 * layer, mouse records through PDPollMouse. It then reads a mouse held outside the array, and
 * reads the keyboard last so JoystickMirror can press keys for this frame's joystick buttons. gPad
 * owns the one key map and key state that the keyboard record points into, so bz_Pad_MakeKeyboard
 * and bz_Input_Shutdown must pair up around any use of them. The bz_Pad_* helpers build a record's
 * values from down bits or raw readings; UpdateRepeat and UpdateEdges derive the repeat and
 * pressed words from down, so they run after down is complete.
 */
#include "input/Pad.h"

#include "core/Clock.h"
#include "core/Strings.h"
#include "input/Devices.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayPlayback.h"

#include <cmath>
#include <cstring>

// The array records, zeroed and given the defaults by bz_Input_Init; bz_Input_GetChangedPads and
// bz_Input_ClearPresses cover only these.
PadState bzgPads[BZ_INPUT_PADS];
int32_t bzgPadsTaken;
// Set here only by bz_Pad_MakeKeyboard and cleared when its record is shut down; every key-map
// query returns -1 while it is null.
PadState *bzgKeyboardDevice;
// MouseUpdate sets it to each mouse record it reads, so it names the mouse record read most
// recently.
PadState *bzgMouseDevice;

namespace
{
// Clamped readings map into -1..1: a raw 16384 becomes about 0.50002.
constexpr float kRawScale = 3.0518509e-05f; // 1 / 32767
// Keys 130 + 16n ... 145 + 16n carry joystick n's buttons.
constexpr int32_t kMirrorBase = 130;
// Index k is the button whose down bit holds key 130 + 16n + k; pad 1's BUTTON_A (k = 6) holds key
// 152.
constexpr int32_t kMirrorButtons[16] = {BZ_BUTTON_SELECT,
                                        BZ_BUTTON_START,
                                        BZ_BUTTON_DPAD_UP,
                                        BZ_BUTTON_DPAD_RIGHT,
                                        BZ_BUTTON_DPAD_DOWN,
                                        BZ_BUTTON_DPAD_LEFT,
                                        BZ_BUTTON_A,
                                        BZ_BUTTON_B,
                                        BZ_BUTTON_C,
                                        BZ_BUTTON_D,
                                        BZ_BUTTON_SHOULDER_L1,
                                        BZ_BUTTON_SHOULDER_L2,
                                        BZ_BUTTON_LEFT_STICK_PRESSED,
                                        BZ_BUTTON_SHOULDER_R1,
                                        BZ_BUTTON_SHOULDER_R2,
                                        BZ_BUTTON_RIGHT_STICK_PRESSED};
// The emulated axes of the keyboard: axis, negative half, positive half.
constexpr int32_t kAxes[6][3] = {{0, 1, 2},    {3, 5, 4},    {7, 8, 9},
                                 {10, 12, 11}, {14, 15, 16}, {17, 19, 18}};
// The buttons KeyboardUpdate ramps with bz_Pad_EmulateButton: both stick presses, the four
// shoulders, A to D, start and select.
constexpr int32_t kKeyboardButtons[] = {6, 13, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29};
// Copied into gPad.keyMap by bz_Pad_MakeKeyboard; bz_Input_SetKeySlot edits only the copy. The six
// axis slots (0, 3, 7, 10, 14, 17) hold key 0.
constexpr uint16_t kDefaultKeyMap[BZ_INPUT_BUTTONS] = {0,  30,  32,  0,   17, 31, 18, 0,  203, 205,
                                                       0,  200, 208, 207, 0,  75, 77, 0,  72,  80,
                                                       29, 56,  157, 184, 28, 57, 42, 54, 14,  156};

// Indexed by button number in the enum's order, so bz_Input_ButtonName(24) gives "BUTTON_A".
const char *const kButtonNames[BZ_INPUT_BUTTONS] = {"LEFT_STICK_X",
                                                    "LEFT_STICK_LEFT",
                                                    "LEFT_STICK_RIGHT",
                                                    "LEFT_STICK_Y",
                                                    "LEFT_STICK_UP",
                                                    "LEFT_STICK_DOWN",
                                                    "LEFT_STICK_PRESSED",
                                                    "RIGHT_STICK_X",
                                                    "RIGHT_STICK_LEFT",
                                                    "RIGHT_STICK_RIGHT",
                                                    "RIGHT_STICK_Y",
                                                    "RIGHT_STICK_UP",
                                                    "RIGHT_STICK_DOWN",
                                                    "RIGHT_STICK_PRESSED",
                                                    "DPAD_X",
                                                    "DPAD_LEFT",
                                                    "DPAD_RIGHT",
                                                    "DPAD_Y",
                                                    "DPAD_UP",
                                                    "DPAD_DOWN",
                                                    "SHOULDER_L1",
                                                    "SHOULDER_L2",
                                                    "SHOULDER_R1",
                                                    "SHOULDER_R2",
                                                    "BUTTON_A",
                                                    "BUTTON_B",
                                                    "BUTTON_C",
                                                    "BUTTON_D",
                                                    "BUTTON_START",
                                                    "BUTTON_SELECT"};

// A further name bz_Input_ButtonFromName accepts once none of the 30 names matches.
struct Alias
{
    const char *name;
    int32_t button;
};
// "BUTTON_X" gives 24, the same button as "BUTTON_A".
constexpr Alias kAliases[] = {{"BUTTON_BACK", 29},
                              {"BUTTON_X", 24},
                              {"BUTTON_O", 25},
                              {"BUTTON_TRI", 26},
                              {"BUTTON_BOX", 27}};

// Indexed by a record's type: type 3 gives "MOUSE"; types from 14 up read as "UNKNOWN" in
// bz_Input_TypeName.
const char *const kTypeNames[] = {"NOT CONNECTED", "UNKNOWN",       "KEYBOARD",   "MOUSE",
                                  "PC JOYPAD",     "XBOX JOYPAD",   "NGC JOYPAD", "STANDARD PAD",
                                  "PS1 DUALSHOCK", "PS2 DUALSHOCK", "PanthaXL",   "Joystick",
                                  "Negcon",        "Jogcon"};

// The layer's one set of shared state; the keyboard record's keyMap and keyState point into this
// object.
struct PadLayer
{
    // Null until bz_Input_SetConsoleQuery sets it; bz_Input_ConsoleOpen reads null as closed.
    int32_t (*consoleOpen)();
    // Only stored by bz_Input_SetDisplay and returned by the getters below.
    int32_t displayWidth;
    int32_t displayHeight;
    int32_t windowed;
    // The single key map: bz_Pad_MakeKeyboard resets it to the defaults, so making a keyboard
    // record again discards every remapping.
    uint16_t keyMap[BZ_INPUT_BUTTONS];
    // One entry per key, 0 to BZ_KEY_COUNT - 1, indexed by key number.
    bzKeyState keyStates[BZ_KEY_COUNT];
    // Keys the joystick mirror holds down (so it lets go only of what it pressed).
    bool mirrorHeld[BZ_KEY_COUNT];
};
// A namespace-scope object, so it starts zero-initialised, with no console query set.
PadLayer gPad;

uint32_t Bit(int32_t button)
{
    return 1u << button;
}

// Null outside 0-3, so the per-pad setters below do nothing for a bad pad number.
PadState *Record(int32_t pad)
{
    return pad >= 0 && pad < BZ_INPUT_PADS ? &bzgPads[pad] : nullptr;
}

// Stores the float and both integer forms, truncating toward zero: 0.5 gives 63 and 16383.
void StoreHalf(PadState *p, int32_t slot, float v)
{
    p->value[slot] = v;
    p->valueI8[slot] = static_cast<int8_t>(v * 127.0f);
    p->valueI16[slot] = static_cast<int16_t>(v * 32767.0f);
}

// With negate set, a negative axis lands in its half as a magnitude: an axis of -0.5 gives the
// half 0.5 and -63.
void CopySlot(PadState *p, int32_t to, int32_t from, bool negate)
{
    p->value[to] = negate ? -p->value[from] : p->value[from];
    p->valueI8[to] = static_cast<int8_t>(negate ? -p->valueI8[from] : p->valueI8[from]);
    p->valueI16[to] = static_cast<int16_t>(negate ? -p->valueI16[from] : p->valueI16[from]);
}

void ZeroSlot(PadState *p, int32_t slot)
{
    p->value[slot] = 0.0f;
    p->valueI8[slot] = 0;
    p->valueI16[slot] = 0;
}

// -32768 becomes -32767, so a full throw scales to exactly -1 or 1 either way.
int32_t Clamp(int32_t raw)
{
    return raw < -32767 ? -32767 : raw > 32767 ? 32767 : raw;
}

// The keyboard record is left alone; null is accepted because bz_Input_Update passes the separate
// mouse, which is often null. latched is kept.
void ClearForConsole(PadState *p)
{
    if (!p || p == bzgKeyboardDevice)
        return;
    p->down = 0;
    p->pressed = 0;
    p->repeat = 0;
    std::memset(p->valueI8, 0, sizeof p->valueI8);
    std::memset(p->valueI16, 0, sizeof p->valueI16);
    std::memset(p->value, 0, sizeof p->value);
}

// The movement and wheel go into the stick slots as raw counts, not scaled to -1..1; no repeat
// bits are made for the mouse.
void MouseUpdate(PadState *p)
{
    bzgMouseDevice = p;
    PDPollMouse(p);
    p->value[BZ_BUTTON_LEFT_STICK_X] = static_cast<float>(p->dx);
    p->value[BZ_BUTTON_LEFT_STICK_Y] = static_cast<float>(p->dy);
    p->value[BZ_BUTTON_RIGHT_STICK_Y] = static_cast<float>(p->wheel);
    bz_Pad_UpdateEdges(p);
}

// The order matters: the emulators read down, and UpdateRepeat and UpdateEdges read the finished
// down word. analogCaps is cleared, so every axis and button gets emulated.
void KeyboardUpdate(PadState *p)
{
    PDReadKeyboard(p);
    p->analogCaps = 0;
    p->secondCaps = 0;
    p->down = 0;
    // Button i is down when the key its map slot names is down.
    if (p->keyMap && p->keyState)
        for (int32_t i = 0; i < BZ_INPUT_BUTTONS; ++i)
            if (p->keyState[p->keyMap[i]].bits & BZ_KEY_STATE_DOWN)
                p->down |= Bit(i);
    for (const auto &a : kAxes)
        bz_Pad_EmulateAxis(p, a[0], a[1], a[2]);
    for (int32_t b : kKeyboardButtons)
        bz_Pad_EmulateButton(p, b);
    bz_Pad_UpdateRepeat(p);
    bz_Pad_UpdateEdges(p);
}

// Joystick buttons also act as keys: record n's buttons on keys 130 + 16n onwards. The mirror
// lets go only of keys it pressed, and never of a key the keyboard holds, rather than copying
// each button over its key: those ranges hold real keys (the second joystick's take keypad
// Enter, 156, and right Ctrl, 157), and a copy would clear them every frame their button is up,
// so such a key held on the keyboard would read as released after its first frame.
void JoystickMirror(PadState *keyboard)
{
    // Without a key state there are no keys to press.
    if (!keyboard->keyState)
        return;
    // The loop stops at the keyboard's own record when it lies in the array, so records after it
    // are not mirrored.
    for (int32_t n = 0; n < BZ_INPUT_PADS && &bzgPads[n] != keyboard; ++n)
        for (int32_t k = 0; k < 16; ++k)
        {
            int32_t key = kMirrorBase + 16 * n + k;
            uint32_t &bits = keyboard->keyState[key].bits;
            if (bzgPads[n].down & Bit(kMirrorButtons[k]))
            {
                bits |= BZ_KEY_STATE_DOWN;
                gPad.mirrorHeld[key] = true;
            }
            else if (gPad.mirrorHeld[key])
            {
                gPad.mirrorHeld[key] = false;
                // The real keyboard still holds this key, so the bit stays set even though the
                // mirror no longer claims it.
                if (PDKeyboardHolds(key))
                    continue;
                bits &= ~BZ_KEY_STATE_DOWN;
            }
        }
}
} // namespace

void bz_Input_SetConsoleQuery(int32_t (*isOpen)())
{
    gPad.consoleOpen = isOpen;
}

// Normalises any non-zero answer from the query to 1.
int32_t bz_Input_ConsoleOpen()
{
    return gPad.consoleOpen && gPad.consoleOpen() ? 1 : 0;
}

void bz_Input_SetDisplay(int32_t width, int32_t height, int32_t windowed)
{
    gPad.displayWidth = width;
    gPad.displayHeight = height;
    gPad.windowed = windowed;
}

int32_t bz_Input_DisplayWidth()
{
    return gPad.displayWidth;
}

int32_t bz_Input_DisplayHeight()
{
    return gPad.displayHeight;
}

int32_t bz_Input_Windowed()
{
    return gPad.windowed;
}

// The four dead zones are left X, left Y, right X, right Y. Idle repeat timers make the first held
// frame report a repeat.
void bz_Pad_SetDefaults(PadState *pad)
{
    for (int32_t i = 0; i < 4; ++i)
    {
        pad->deadZones[i] = 0.24f;
        pad->crossDeadZones[i] = 0.0f;
    }
    pad->emulationSpeed = 2.0f;
    pad->repeatDelay = 0.2f;
    pad->repeatInterval = 0.1f;
    for (float &t : pad->repeatTimers)
        t = BZ_REPEAT_IDLE;
}

// mirrorHeld is cleared along with the key state, so the mirror never lets go of keys that a
// previous keyboard pressed.
void bz_Pad_MakeKeyboard(PadState *pad, int32_t systemFed)
{
    pad->type = BZ_PAD_TYPE_KEYBOARD;
    pad->flags = BZ_PAD_FLAG_CONNECTED | BZ_PAD_FLAG_KEYBOARD_MOUSE |
                 (systemFed ? uint32_t{BZ_PAD_FLAG_SYSTEM_FED} : 0u);
    bz_Pad_SetDefaults(pad);
    std::memcpy(gPad.keyMap, kDefaultKeyMap, sizeof gPad.keyMap);
    for (bzKeyState &k : gPad.keyStates)
        k = {0, BZ_REPEAT_IDLE};
    std::memset(gPad.mirrorHeld, 0, sizeof gPad.mirrorHeld);
    pad->keyMap = gPad.keyMap;
    pad->keyState = gPad.keyStates;
    bzgKeyboardDevice = pad;
}

// A raw frame of 16 ms gives 0.016 seconds.
float bz_Input_FrameTime()
{
    if (bz_Replay_IsPlayingBack())
        return bz_Replay_GetNextFramePeriod();
    return static_cast<float>(bz_GetRawFrameMs()) * 0.001f;
}

// Records are zeroed before the defaults are applied, so no pointer or device from an earlier run
// survives.
void bz_Input_Init()
{
    // A new display mode starts the devices again: the old ones go first.
    if (PDInput_IsOpen())
        bz_Input_ShutdownAll();
    std::memset(bzgPads, 0, sizeof bzgPads);
    for (PadState &p : bzgPads)
        bz_Pad_SetDefaults(&p);
    bzgPadsTaken = 0;
    bzgKeyboardDevice = nullptr;
    bzgMouseDevice = nullptr;
    PDInitInput();
}

// Pads are read first and the keyboard last; the console clear comes after every read, so this
// frame's values are wiped too.
void bz_Input_Update()
{
    // Cleared when the loop meets it in the array, so it stays non-null only for a mouse held
    // outside the array.
    PadState *separateMouse = bzgMouseDevice;
    for (PadState &p : bzgPads)
    {
        if (&p == separateMouse)
            separateMouse = nullptr;
        // The keyboard is skipped here and read after the loop, so the mirror sees every
        // joystick's down bits from this frame.
        if (!(p.flags & BZ_PAD_FLAG_CONNECTED) || &p == bzgKeyboardDevice)
            continue;
        if (p.type == BZ_PAD_TYPE_MOUSE)
        {
            MouseUpdate(&p);
            continue;
        }
        // The poller starts from an empty down word each frame.
        p.down = 0;
        PDPollInputDevice(&p);
        // The changed flag stays set until bz_Input_GetChangedPads takes it.
        if (p.down != p.previousDown)
        {
            p.flags |= BZ_PAD_FLAG_CHANGED;
            p.previousDown = p.down;
        }
    }
    // A mouse outside the array (four joysticks took it) is read as well, and cleared with the
    // others while the console is open: left unread, plugging in a fourth joystick would kill the
    // mouse - no movement for aiming or the free camera, and its buttons would never reach keys
    // 240-242 nor the controls bound to them (the controls keep the mouse for player 0).
    if (separateMouse && (separateMouse->flags & BZ_PAD_FLAG_CONNECTED))
        MouseUpdate(separateMouse);
    if (PadState *keyboard = bzgKeyboardDevice)
    {
        keyboard->down = 0;
        KeyboardUpdate(keyboard);
        JoystickMirror(keyboard);
    }
    if (bz_Input_ConsoleOpen())
    {
        for (PadState &p : bzgPads)
            ClearForConsole(&p);
        ClearForConsole(separateMouse);
    }
}

// Null is accepted, so bz_Input_ShutdownAll can pass pointers that are already cleared.
void bz_Input_Shutdown(PadState *pad)
{
    if (!pad)
        return;
    // The pointer is cleared, so shutting the same record down twice releases its device only
    // once.
    if (pad->device)
    {
        PDDevice_Unacquire(pad->device);
        PDDevice_Release(pad->device);
        pad->device = nullptr;
    }
    if (pad->type == BZ_PAD_TYPE_KEYBOARD)
    {
        pad->keyMap = nullptr;
        pad->keyState = nullptr;
    }
    // A released record is neither keyboard nor mouse any more: the pointers that name them are
    // let go with it, so that no key query reads the key state that has just gone.
    if (pad == bzgKeyboardDevice)
        bzgKeyboardDevice = nullptr;
    if (pad == bzgMouseDevice)
        bzgMouseDevice = nullptr;
    pad->type = BZ_PAD_TYPE_NOT_CONNECTED;
    pad->flags &= ~BZ_PAD_FLAG_CONNECTED;
    pad->down = 0;
}

void bz_Input_ShutdownAll()
{
    for (PadState &p : bzgPads)
        bz_Input_Shutdown(&p);
    // A keyboard or mouse held in the array was cleared by the loop above, so these calls act only
    // on records outside it.
    bz_Input_Shutdown(bzgKeyboardDevice);
    bz_Input_Shutdown(bzgMouseDevice);
    bzgKeyboardDevice = nullptr;
    bzgMouseDevice = nullptr;
    bzgPadsTaken = 0;
    PDShutdownInput();
}

// Pad 2 alone changed gives 0x4; a second call returns 0 until a read sets a flag again.
uint32_t bz_Input_GetChangedPads()
{
    uint32_t mask = 0;
    for (int32_t n = 0; n < BZ_INPUT_PADS; ++n)
        if (bzgPads[n].flags & BZ_PAD_FLAG_CHANGED)
        {
            mask |= Bit(n);
            bzgPads[n].flags &= ~BZ_PAD_FLAG_CHANGED;
        }
    return mask;
}

// Clears only the array records; a mouse outside the array keeps its pressed word.
void bz_Input_ClearPresses()
{
    for (PadState &p : bzgPads)
        p.pressed = 0;
}

// Neither value is checked; the next bz_Pad_UpdateRepeat uses them as given.
void bz_Input_SetRepeat(int32_t pad, float delay, float interval)
{
    if (PadState *p = Record(pad))
    {
        p->repeatDelay = delay;
        p->repeatInterval = interval;
    }
}

// 0.5 seconds gives a speed of 2, so an emulated axis ramps from 0 to full in half a second.
void bz_Input_SetEmulationTime(int32_t pad, float seconds)
{
    PadState *p = Record(pad);
    // A time of no length (or less) has no rate: an endless rate would turn the first frame of
    // no length into values that are not numbers.
    if (p && seconds > 0.0f)
        p->emulationSpeed = 1.0f / seconds;
}

const char *bz_Input_ButtonName(int32_t button)
{
    return button >= 0 && button < BZ_INPUT_BUTTONS ? kButtonNames[button] : "UNKNOWN";
}

// The exact names are tried before the aliases; null and no match give -1.
int32_t bz_Input_ButtonFromName(const char *name)
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < BZ_INPUT_BUTTONS; ++i)
        if (bz_StrCompareNoCase(name, kButtonNames[i]) == 0)
            return i;
    for (const Alias &a : kAliases)
        if (bz_StrCompareNoCase(name, a.name) == 0)
            return a.button;
    return -1;
}

// A bad pad number reads as type 0, "NOT CONNECTED".
const char *bz_Input_TypeName(int32_t pad)
{
    PadState *p = Record(pad);
    uint32_t type = p ? p->type : 0;
    return type < sizeof kTypeNames / sizeof kTypeNames[0] ? kTypeNames[type] : "UNKNOWN";
}

int32_t bz_Input_GetKeySlot(int32_t slot)
{
    PadState *k = bzgKeyboardDevice;
    if (!k || !k->keyMap || slot < 0 || slot >= BZ_INPUT_BUTTONS)
        return -1;
    return k->keyMap[slot];
}

// The first matching slot wins: with the default map, key 0 gives slot 0, the left stick X axis.
int32_t bz_Input_FindKeySlot(int32_t key)
{
    PadState *k = bzgKeyboardDevice;
    if (!k || !k->keyMap)
        return -1;
    for (int32_t i = 0; i < BZ_INPUT_BUTTONS; ++i)
        if (k->keyMap[i] == key)
            return i;
    return -1;
}

// A key outside 0-255 is ignored; the same key may sit in several slots, and then it sets each of
// their buttons.
void bz_Input_SetKeySlot(int32_t slot, int32_t key)
{
    PadState *k = bzgKeyboardDevice;
    if (!k || !k->keyMap || slot < 0 || slot >= BZ_INPUT_BUTTONS || key < 0 || key >= BZ_KEY_COUNT)
        return;
    k->keyMap[slot] = static_cast<uint16_t>(key);
}

// A button held over three updates reports pressed 1, 0, 0; on release both bits clear, so the
// next press fires again.
void bz_Pad_UpdateEdges(PadState *pad)
{
    for (int32_t b = BZ_INPUT_BUTTONS - 1; b >= 0; --b)
    {
        uint32_t bit = Bit(b);
        if (!(pad->down & bit))
        {
            pad->pressed &= ~bit;
            pad->latched &= ~bit;
        }
        else if (pad->latched & bit)
            pad->pressed &= ~bit;
        else
        {
            pad->pressed |= bit;
            pad->latched |= bit;
        }
    }
}

// With delay 0.2, interval 0.1 and 0.05-second frames, exact arithmetic gives repeats at frames 1,
// 7, 11, 15 and so on: a timer of 0 still counts down once more.
void bz_Pad_UpdateRepeat(PadState *pad)
{
    const float frameTime = bz_Input_FrameTime();
    for (int32_t b = 0; b < BZ_INPUT_BUTTONS; ++b)
    {
        uint32_t bit = Bit(b);
        float &timer = pad->repeatTimers[b];
        if (!(pad->down & bit))
        {
            timer = BZ_REPEAT_IDLE;
            pad->repeat &= ~bit;
        }
        else if (timer == BZ_REPEAT_IDLE)
        {
            pad->repeat |= bit;
            timer = pad->repeatDelay;
        }
        else if (timer >= 0.0f)
        {
            pad->repeat &= ~bit;
            timer -= frameTime;
        }
        else
        {
            pad->repeat |= bit;
            timer = pad->repeatInterval;
        }
    }
    // The per-key pass runs only for the keyboard record, and only while it has a key state.
    if (pad != bzgKeyboardDevice || !pad->keyState)
        return;
    for (int32_t key = 0; key < BZ_KEY_COUNT; ++key)
    {
        bzKeyState &k = pad->keyState[key];
        if (!(k.bits & BZ_KEY_STATE_DOWN))
        {
            k.timer = BZ_REPEAT_IDLE;
            k.bits &= ~(BZ_KEY_STATE_REPEAT | BZ_KEY_STATE_FIRST);
            continue;
        }
        // Any key held marks the keyboard changed on every frame it stays down.
        pad->flags |= BZ_PAD_FLAG_CHANGED;
        if (k.timer == BZ_REPEAT_IDLE)
        {
            k.bits |= BZ_KEY_STATE_REPEAT | BZ_KEY_STATE_FIRST;
            k.timer = pad->repeatDelay;
        }
        else if (k.timer >= 0.0f)
        {
            k.bits &= ~(BZ_KEY_STATE_REPEAT | BZ_KEY_STATE_FIRST);
            k.timer -= frameTime;
        }
        else
        {
            k.bits |= BZ_KEY_STATE_REPEAT;
            k.timer = pad->repeatInterval;
            // Only the auto-repeats queue a typed key; the first frame of a press queues nothing
            // here.
            PDQueueTypedKey(PDGetMilliseconds(), key);
        }
    }
}

float bz_Pad_DeadZone(float value, float deadZone)
{
    // A reading never passes full deflection (the sticks are clamped to 1.0), so a dead zone of
    // 1.0 or more - which a cross dead zone above 1.0 can make - covers the whole throw and gives
    // 0. Scaling by 1 - deadZone would divide by zero at 1.0, and above it turn both signs over:
    // a stick at 0.5 in a dead zone of 2.0 would read 1.5, more the nearer the centre it is.
    if (deadZone >= 1.0f)
        return 0.0f;
    // Values inside the dead zone give 0, and the sign is kept: 0.5 in a dead zone of 0.24 gives
    // (0.5 - 0.24) / 0.76, about 0.342.
    float sign = value < 0.0f ? -1.0f : 1.0f;
    float v = (std::fabs(value) - deadZone) / (1.0f - deadZone);
    return sign * (v > 0.0f ? v : 0.0f);
}

// Only the float values are written; the integer forms and the halves are left untouched.
void bz_Pad_SetStick(PadState *pad, int32_t rawX, int32_t rawY, int32_t slotX, int32_t slotY,
                     float deadZoneX, float deadZoneY, float crossX, float crossY)
{
    float x = static_cast<float>(Clamp(rawX)) * kRawScale;
    float y = static_cast<float>(Clamp(rawY)) * kRawScale;
    float xd = bz_Pad_DeadZone(x, deadZoneX);
    float yd = bz_Pad_DeadZone(y, deadZoneY);
    float ax = std::fabs(xd);
    float ay = std::fabs(yd);
    // A cross dead zone widens the minor axis's dead zone as the stick leans to the other.
    if (ax < ay && crossX != 0.0f)
        xd = bz_Pad_DeadZone(x, (crossX - deadZoneX) * (ay - ax) + deadZoneX);
    else if (ax >= ay && crossY != 0.0f)
        yd = bz_Pad_DeadZone(y, (crossY - deadZoneY) * (ax - ay) + deadZoneY);
    pad->value[slotX] = xd;
    pad->value[slotY] = yd;
}

// The zero case clears slots axis + 1 and axis + 2, the halves in the enum's layout, whatever
// negative and positive are passed. Down bits are only added here, never cleared.
void bz_Pad_SplitAxis(PadState *pad, int32_t axis, int32_t negative, int32_t positive,
                      uint32_t negativeMask, uint32_t positiveMask)
{
    float v = pad->value[axis];
    if (v == 0.0f)
    {
        pad->valueI8[axis] = 0;
        pad->valueI16[axis] = 0;
        ZeroSlot(pad, axis + 1);
        ZeroSlot(pad, axis + 2);
        return;
    }
    pad->valueI16[axis] = static_cast<int16_t>(v * 32767.0f);
    pad->valueI8[axis] = static_cast<int8_t>(v * 127.0f);
    bool negativeHalf = pad->valueI8[axis] < 0;
    int32_t half = negativeHalf ? negative : positive;
    CopySlot(pad, half, axis, negativeHalf);
    ZeroSlot(pad, negativeHalf ? positive : negative);
    int8_t i8 = pad->valueI8[half];
    // The threshold needs about half a throw: 8-bit 64 takes a value of at least 64 / 127, about
    // 0.504.
    if (i8 > 63 || i8 < -63)
        pad->down |= negativeHalf ? negativeMask : positiveMask;
}

void bz_Pad_SetAxis(PadState *pad, int32_t raw, int32_t slot, int32_t negative, int32_t positive,
                    float deadZone)
{
    // Unlike bz_Pad_SplitAxis, this sets no down bits.
    float v = bz_Pad_DeadZone(static_cast<float>(Clamp(raw)) * kRawScale, deadZone);
    pad->value[slot] = v;
    if (v == 0.0f)
    {
        ZeroSlot(pad, slot);
        ZeroSlot(pad, slot + 1);
        ZeroSlot(pad, slot + 2);
        return;
    }
    pad->valueI16[slot] = static_cast<int16_t>(v * 32767.0f);
    pad->valueI8[slot] = static_cast<int8_t>(v * 127.0f);
    CopySlot(pad, v < 0.0f ? negative : positive, slot, v < 0.0f);
}

// With speed 2 and 0.016-second frames the step is 0.032, so a held key reaches full deflection
// after 32 frames. With both keys held, the negative key wins.
void bz_Pad_EmulateAxis(PadState *pad, int32_t axis, int32_t negative, int32_t positive)
{
    if (pad->analogCaps & Bit(axis))
        return;
    const float step = bz_Input_FrameTime() * pad->emulationSpeed;
    const bool negativeDown = (pad->down & Bit(negative)) != 0;
    float &n = pad->value[negative];
    float &p = pad->value[positive];
    if (negativeDown)
        n = std::fmin(1.0f, n + step);
    else if (pad->down & Bit(positive))
    {
        p = std::fmin(1.0f, p + step);
        n = 0.0f;
    }
    else
    {
        n -= step;
        p -= step;
        if (n < 0.0f)
            n = 0.0f;
        if (p < 0.0f)
            p = 0.0f;
    }
    if (negativeDown)
        p = 0.0f;
    StoreHalf(pad, negative, n);
    StoreHalf(pad, positive, p);
    if (pad->valueI8[negative] != 0)
    {
        ZeroSlot(pad, positive);
        // The axis takes the signed value of whichever half is non-zero, so a negative half of 0.5
        // gives an axis of -0.5.
        CopySlot(pad, axis, negative, true);
    }
    else if (pad->valueI8[positive] == 0)
        ZeroSlot(pad, axis);
    else
    {
        ZeroSlot(pad, negative);
        CopySlot(pad, axis, positive, false);
    }
}

void bz_Pad_EmulateButton(PadState *pad, int32_t button)
{
    if (pad->analogCaps & Bit(button))
        return;
    const float step = bz_Input_FrameTime() * pad->emulationSpeed;
    float v = pad->value[button];
    // A button rises to 1 while it is down and falls back to 0 at the same rate once it is up.
    v = (pad->down & Bit(button)) ? std::fmin(1.0f, v + step) : std::fmax(0.0f, v - step);
    StoreHalf(pad, button, v);
}

// With every weight 1 and a reference of 10000, bin 9 peaks (9 x 0.1405272 is largest); bins 8 and
// 9 average to 8.5, so picked becomes 8500.
float bz_Input_PickPeak(bzInputPeakRecord *record, const bzInputPeakScale *scale)
{
    if (!record)
        return 0.0f;
    constexpr float kBinWeight = 0.1405272f;
    int32_t peak = 0;
    float best = 0.0f;
    for (int32_t k = 0; k < BZ_INPUT_PEAK_BINS; ++k)
    {
        const float value = record->weights[k] * (kBinWeight * static_cast<float>(k));
        // Bin 0 seeds the search; a later bin must be strictly larger, so ties keep the lower bin.
        if (k == 0 || value > best)
        {
            best = value;
            peak = k;
        }
    }
    record->picked = record->reference;
    // A peak in bin 0, or at or above the reference, leaves picked at the reference.
    if (peak >= 1 && static_cast<float>(peak) * 1000.0f < record->reference)
    {
        // The bins either side of the peak, as far as there are bins: the last bin has none
        // above it, and reading past the ten would take whatever lies beyond the record's bins.
        float weight = 0.0f;
        float weighted = 0.0f;
        for (int32_t k = peak - 1; k <= peak + 1 && k < BZ_INPUT_PEAK_BINS; ++k)
        {
            weight += record->weights[k];
            weighted += record->weights[k] * static_cast<float>(k);
        }
        // Weights that cancel out give no average: the reference stands.
        if (weight != 0.0f)
            record->picked = 1000.0f * weighted / weight;
    }
    // A null scale record gives 0.
    return best * (scale ? scale->scale : 0.0f);
}
