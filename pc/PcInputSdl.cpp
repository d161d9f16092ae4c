// The window system's back end of the input device layer.
#include "pc/PcInputBackEnd.h"
#include "pc/PcWindow.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Declared ahead of the unnamed namespace and defined at the end of the file, it gives the address
// of kSystemBackEnd, this file's back end.
const PDInputBackEnd *PDInput_SystemBackEnd();

namespace
{
// Slots for opened controllers. OpenJoystickAt hands out a slot's address as the handle, so at
// most eight are open at once and a ninth open gets null.
constexpr int32_t kMaxOpen = 8;
// A trigger pulled further than this (of 32767) reads as its button down.
constexpr int16_t kTriggerThreshold = 30 * 32767 / 255;

// One engine key code per window-system scan code, built at compile time by BuildKeyTable and read
// by PDInput_ScancodeToKey.
struct KeyTable
{
    uint8_t key[SDL_NUM_SCANCODES];
};

constexpr KeyTable BuildKeyTable()
{
    // The empty braces zero every entry, so a scan code the function never names maps to 0, the
    // code of a key without one.
    KeyTable t{};
    // Engine codes of the letter keys in order from A, laid over the window system's contiguous
    // letter scan codes starting at SDL_SCANCODE_A.
    constexpr uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                     49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
    for (int i = 0; i < 26; ++i)
        t.key[SDL_SCANCODE_A + i] = letters[i];
    // The window system's digit row runs 1 to 9 then 0, so i from 0 to 9 gives codes 2 to 11: 1
    // reads as 2 and 0 as 11.
    for (int i = 0; i < 10; ++i) // 1 ... 9, 0
        t.key[SDL_SCANCODE_1 + i] = static_cast<uint8_t>(2 + i);
    t.key[SDL_SCANCODE_ESCAPE] = 1;
    t.key[SDL_SCANCODE_MINUS] = 12;
    t.key[SDL_SCANCODE_EQUALS] = 13;
    t.key[SDL_SCANCODE_BACKSPACE] = 14;
    t.key[SDL_SCANCODE_TAB] = 15;
    t.key[SDL_SCANCODE_LEFTBRACKET] = 26;
    t.key[SDL_SCANCODE_RIGHTBRACKET] = 27;
    t.key[SDL_SCANCODE_RETURN] = 28;
    t.key[SDL_SCANCODE_LCTRL] = 29;
    t.key[SDL_SCANCODE_SEMICOLON] = 39;
    t.key[SDL_SCANCODE_APOSTROPHE] = 40;
    t.key[SDL_SCANCODE_GRAVE] = 41;
    t.key[SDL_SCANCODE_LSHIFT] = 42;
    // The key beside Return (hash and tilde on a UK keyboard) sits where the backslash key is.
    t.key[SDL_SCANCODE_BACKSLASH] = 43;
    t.key[SDL_SCANCODE_NONUSHASH] = 43;
    t.key[SDL_SCANCODE_COMMA] = 51;
    t.key[SDL_SCANCODE_PERIOD] = 52;
    t.key[SDL_SCANCODE_SLASH] = 53;
    t.key[SDL_SCANCODE_RSHIFT] = 54;
    t.key[SDL_SCANCODE_KP_MULTIPLY] = 55;
    t.key[SDL_SCANCODE_LALT] = 56;
    t.key[SDL_SCANCODE_SPACE] = 57;
    t.key[SDL_SCANCODE_CAPSLOCK] = 58;
    // F1 to F10 are contiguous in both numberings (F1 is 59, F10 is 68); F11 and F12 sit apart at
    // 87 and 88 and are set on their own.
    for (int i = 0; i < 10; ++i)
        t.key[SDL_SCANCODE_F1 + i] = static_cast<uint8_t>(59 + i);
    t.key[SDL_SCANCODE_NUMLOCKCLEAR] = 69;
    t.key[SDL_SCANCODE_SCROLLLOCK] = 70;
    t.key[SDL_SCANCODE_KP_7] = 71;
    t.key[SDL_SCANCODE_KP_8] = 72;
    t.key[SDL_SCANCODE_KP_9] = 73;
    t.key[SDL_SCANCODE_KP_MINUS] = 74;
    t.key[SDL_SCANCODE_KP_4] = 75;
    t.key[SDL_SCANCODE_KP_5] = 76;
    t.key[SDL_SCANCODE_KP_6] = 77;
    t.key[SDL_SCANCODE_KP_PLUS] = 78;
    t.key[SDL_SCANCODE_KP_1] = 79;
    t.key[SDL_SCANCODE_KP_2] = 80;
    t.key[SDL_SCANCODE_KP_3] = 81;
    t.key[SDL_SCANCODE_KP_0] = 82;
    t.key[SDL_SCANCODE_KP_PERIOD] = 83;
    t.key[SDL_SCANCODE_NONUSBACKSLASH] = 86;
    t.key[SDL_SCANCODE_F11] = 87;
    t.key[SDL_SCANCODE_F12] = 88;
    t.key[SDL_SCANCODE_F13] = 100;
    t.key[SDL_SCANCODE_F14] = 101;
    t.key[SDL_SCANCODE_F15] = 102;
    t.key[SDL_SCANCODE_KP_EQUALS] = 141;
    // Keypad Enter, right Ctrl and right Alt get their left-hand twin's code plus 128 (28 + 128 =
    // 156, 29 + 128 = 157, 56 + 128 = 184), which keeps each pair distinct.
    t.key[SDL_SCANCODE_KP_ENTER] = 156;
    t.key[SDL_SCANCODE_RCTRL] = 157;
    t.key[SDL_SCANCODE_KP_COMMA] = 179;
    t.key[SDL_SCANCODE_KP_DIVIDE] = 181;
    t.key[SDL_SCANCODE_PRINTSCREEN] = 183;
    t.key[SDL_SCANCODE_RALT] = 184;
    t.key[SDL_SCANCODE_PAUSE] = 197;
    t.key[SDL_SCANCODE_HOME] = 199;
    t.key[SDL_SCANCODE_UP] = 200;
    t.key[SDL_SCANCODE_PAGEUP] = 201;
    t.key[SDL_SCANCODE_LEFT] = 203;
    t.key[SDL_SCANCODE_RIGHT] = 205;
    t.key[SDL_SCANCODE_END] = 207;
    t.key[SDL_SCANCODE_DOWN] = 208;
    t.key[SDL_SCANCODE_PAGEDOWN] = 209;
    t.key[SDL_SCANCODE_INSERT] = 210;
    t.key[SDL_SCANCODE_DELETE] = 211;
    t.key[SDL_SCANCODE_LGUI] = 219;
    t.key[SDL_SCANCODE_RGUI] = 220;
    t.key[SDL_SCANCODE_APPLICATION] = 221;
    t.key[SDL_SCANCODE_POWER] = 222;
    t.key[SDL_SCANCODE_SLEEP] = 223;
    return t;
}

constexpr KeyTable kKeys = BuildKeyTable();

// Pads that have layouts of their own: the engine reads them raw even where the window
// system knows them as game controllers.
struct VidPid
{
    uint16_t vendor;
    uint16_t product;
};
constexpr VidPid kRawPads[] = {{0x047D, 0x4003}, {0x0925, 0x8866}, {0x0B43, 0x0001}};

// One slot of gSdl.open; a null joystick marks it free. controller is set only for a
// game-controller-layout open, and then joystick is the one that controller owns.
struct OpenJoystick
{
    SDL_Joystick *joystick;
    SDL_GameController *controller;
};

struct SdlBackEnd
{
    // Set by Open once the subsystem started; Close checks it, so a second Close, or a Close after
    // a failed Open, does nothing.
    bool up;
    OpenJoystick open[kMaxOpen];
};
// A namespace-scope object, zero at start, so every slot is free before the first Open.
SdlBackEnd gSdl;

bool ReadsRaw(uint16_t vendor, uint16_t product)
{
    for (const VidPid &p : kRawPads)
        if (p.vendor == vendor && p.product == product)
            return true;
    return false;
}

// Open registers this as an event watch, so it runs on each event as the window system queues it
// and turns it into the feed calls of PcInputBackEnd.h. A watch's return value is ignored, and the
// event stays queued for the window's own handling.
int SDLCALL Watch(void *, SDL_Event *e)
{
    switch (e->type)
    {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // Repeats of a held key are dropped, so only real presses and releases are fed. A scan
        // code without an engine code is fed as key 0.
        if (!e->key.repeat)
            PDInput_FeedKey(PDInput_ScancodeToKey(e->key.keysym.scancode), e->type == SDL_KEYDOWN,
                            e->key.timestamp);
        break;
    case SDL_MOUSEMOTION:
        // One motion event becomes two axis events, X before Y, with the same time stamp.
        PDInput_FeedMouseAxis(PD_DIMOFS_X, e->motion.xrel, e->motion.timestamp);
        PDInput_FeedMouseAxis(PD_DIMOFS_Y, e->motion.yrel, e->motion.timestamp);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    {
        // Left, right, middle and the first extra button become 0 to 3; any other button, the
        // second extra one included, is fed as -1.
        int32_t button = e->button.button == SDL_BUTTON_LEFT     ? 0
                         : e->button.button == SDL_BUTTON_RIGHT  ? 1
                         : e->button.button == SDL_BUTTON_MIDDLE ? 2
                         : e->button.button == SDL_BUTTON_X1     ? 3
                                                                 : -1;
        PDInput_FeedMouseButton(button, e->type == SDL_MOUSEBUTTONDOWN, e->button.timestamp);
        break;
    }
    case SDL_MOUSEWHEEL:
    {
        // Each notch is 120 counts, so two notches give 240. The product is taken in 64 bits so a
        // huge notch count cannot overflow before the clamp.
        int64_t counts = static_cast<int64_t>(e->wheel.y) * 120;
        // A flipped wheel reports inverted values, so negating turns 240 into -240 and the sign
        // follows the user's motion.
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED)
            counts = -counts;
        // The clamp keeps a multiple of 120: INT32_MAX / 120 * 120 is 2147483640.
        if (counts > INT32_MAX)
            counts = INT32_MAX / 120 * 120;
        if (counts < INT32_MIN)
            counts = INT32_MIN / 120 * 120;
        PDInput_FeedMouseAxis(PD_DIMOFS_Z, static_cast<int32_t>(counts), e->wheel.timestamp);
        break;
    }
    case SDL_WINDOWEVENT:
        // Of the window events only focus changes are fed. A lost focus is what makes the layer
        // release held keys and lose foreground devices.
        if (e->window.event == SDL_WINDOWEVENT_FOCUS_LOST)
            PDInput_FeedFocus(0, e->window.timestamp);
        else if (e->window.event == SDL_WINDOWEVENT_FOCUS_GAINED)
            PDInput_FeedFocus(1, e->window.timestamp);
        break;
    default: break;
    }
    return 1;
}

int32_t Open()
{
    // Hints are set before the subsystem starts so they take effect for it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // Whether a device reads without the focus is the layer's decision (its cooperative level).
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // Starting the game-controller subsystem also starts the joystick and event subsystems. A
    // failure answers 0, which PDInput_Open reports as PD_DIERR_NOTINITIALIZED.
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return 0;
    SDL_AddEventWatch(Watch, nullptr);
    // Cleared on every open, so a reopened back end starts with all slots free.
    std::memset(gSdl.open, 0, sizeof gSdl.open);
    gSdl.up = true;
    return 1;
}

void Close()
{
    if (!gSdl.up)
        return;
    // The watch is removed before the subsystem shuts, so no feed call comes from this back end
    // afterwards.
    SDL_DelEventWatch(Watch, nullptr);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    gSdl.up = false;
}

void Pump()
{
    // Pumping moves the system's waiting events into the queue, which runs Watch on each, so the
    // feed fills during this call.
    SDL_PumpEvents();
}

int32_t JoystickCount()
{
    int n = SDL_NumJoysticks();
    // A negative count, which is an error, reads as no controllers.
    return n > 0 ? n : 0;
}

int32_t JoystickInfo(int32_t index, PDJoystickInfo *info)
{
    if (index < 0 || index >= JoystickCount())
        return 0;
    *info = {};
    info->vendor = SDL_JoystickGetDeviceVendor(index);
    info->product = SDL_JoystickGetDeviceProduct(index);
    int player = SDL_JoystickGetDevicePlayerIndex(index);
    // The player index the system assigns is the id when there is one; otherwise the device index
    // stands in.
    info->joystickId = player >= 0 ? player : index;
    const char *name = SDL_JoystickNameForIndex(index);
    std::snprintf(info->name, sizeof info->name, "%s", name ? name : "");
    // A pad listed in kRawPads reads raw even when the system has a game-controller mapping for
    // it.
    info->controller = SDL_IsGameController(index) && !ReadsRaw(info->vendor, info->product);
    if (info->controller)
    {
        // The game-controller layout always has four axes and sixteen buttons; povs stays 0 from
        // the zeroing above.
        info->axes = 4;
        info->buttons = 16;
        return 1;
    }
    // A raw joystick is opened only to count its axes, hats and buttons, each clamped to what
    // PDJoyState2 holds (8, 4, 128), and then closed. A joystick that will not open answers 0.
    SDL_Joystick *j = SDL_JoystickOpen(index);
    if (!j)
        return 0;
    int axes = SDL_JoystickNumAxes(j);
    int buttons = SDL_JoystickNumButtons(j);
    int hats = SDL_JoystickNumHats(j);
    info->axes = axes < 0 ? 0 : axes > PD_DI_AXES ? PD_DI_AXES : axes;
    info->buttons = buttons < 0 ? 0 : buttons > PD_DI_BUTTONS ? PD_DI_BUTTONS : buttons;
    info->povs = hats < 0 ? 0 : hats > 4 ? 4 : hats;
    SDL_JoystickClose(j);
    return 1;
}

// JoystickInfo decides the layout, then the first free slot is taken. The slot's address is the
// handle that ReadJoystick and CloseJoystick take back.
void *OpenJoystickAt(int32_t index)
{
    PDJoystickInfo info{};
    if (!JoystickInfo(index, &info))
        return nullptr;
    for (OpenJoystick &o : gSdl.open)
    {
        if (o.joystick)
            continue;
        if (info.controller)
        {
            o.controller = SDL_GameControllerOpen(index);
            o.joystick = o.controller ? SDL_GameControllerGetJoystick(o.controller) : nullptr;
        }
        else
            o.joystick = SDL_JoystickOpen(index);
        // A failed open closes whatever was opened and clears the slot so it stays free.
        if (!o.joystick)
        {
            if (o.controller)
                SDL_GameControllerClose(o.controller);
            o = {};
            return nullptr;
        }
        return &o;
    }
    return nullptr;
}

// A null handle or a free slot is ignored, so a second close does nothing. For a controller only
// the controller is closed, since its joystick belongs to it; the slot is then cleared for reuse.
void CloseJoystick(void *handle)
{
    auto *o = static_cast<OpenJoystick *>(handle);
    if (!o || !o->joystick)
        return;
    if (o->controller)
        SDL_GameControllerClose(o->controller);
    else
        SDL_JoystickClose(o->joystick);
    *o = {};
}

uint8_t Bit(bool down)
{
    return down ? 0x80 : 0;
}

// Writes only the stick axes and buttons 0 to 15; every other field keeps what the caller put
// there. The right stick's vertical goes to Z and its horizontal to Rz.
void ReadController(SDL_GameController *c, PDJoyState2 *s)
{
    s->x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    s->y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
    s->z = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY);
    s->rz = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    // Indexed by engine button number. The loop skips the two INVALID entries at 4 and 5, which
    // are filled from the trigger axes after it.
    constexpr SDL_GameControllerButton buttons[] = {
        SDL_CONTROLLER_BUTTON_A,
        SDL_CONTROLLER_BUTTON_B,
        SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
        SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_INVALID, // the triggers
        SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER,
        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_START,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,
        SDL_CONTROLLER_BUTTON_RIGHTSTICK,
        SDL_CONTROLLER_BUTTON_DPAD_UP,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,
        SDL_CONTROLLER_BUTTON_DPAD_DOWN,
        SDL_CONTROLLER_BUTTON_DPAD_LEFT,
    };
    for (int i = 0; i < 16; ++i)
        if (buttons[i] != SDL_CONTROLLER_BUTTON_INVALID)
            s->buttons[i] = Bit(SDL_GameControllerGetButton(c, buttons[i]) != 0);
    s->buttons[4] =
        Bit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kTriggerThreshold);
    s->buttons[5] =
        Bit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kTriggerThreshold);
}

// Steps of 45 degrees in hundredths, clockwise from up: right-down is 135 degrees, so 13500.
// Centred or any other value reads PD_DI_POV_CENTRED.
uint32_t HatToPov(uint8_t hat)
{
    switch (hat)
    {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return PD_DI_POV_CENTRED;
    }
}

void ReadRaw(SDL_Joystick *j, PDJoyState2 *s)
{
    // Axes land in the device's order, so a three-axis joystick fills only X, Y and Z. Axes past
    // eight, hats past four and buttons past 128 are not read, and unwritten fields keep the
    // caller's values.
    int32_t *axes[PD_DI_AXES] = {&s->x,  &s->y,  &s->z,         &s->rx,
                                 &s->ry, &s->rz, &s->slider[0], &s->slider[1]};
    int n = SDL_JoystickNumAxes(j);
    for (int a = 0; a < n && a < PD_DI_AXES; ++a)
        *axes[a] = SDL_JoystickGetAxis(j, a);
    n = SDL_JoystickNumHats(j);
    for (int h = 0; h < n && h < 4; ++h)
        s->pov[h] = HatToPov(SDL_JoystickGetHat(j, h));
    n = SDL_JoystickNumButtons(j);
    for (int b = 0; b < n && b < PD_DI_BUTTONS; ++b)
        s->buttons[b] = Bit(SDL_JoystickGetButton(j, b) != 0);
}

int32_t ReadJoystick(void *handle, PDJoyState2 *state)
{
    auto *o = static_cast<OpenJoystick *>(handle);
    // A null handle, a free slot or a detached joystick answers 0, which is how an unplugged
    // controller shows as gone.
    if (!o || !o->joystick || !SDL_JoystickGetAttached(o->joystick))
        return 0;
    if (o->controller)
        ReadController(o->controller, state);
    else
        ReadRaw(o->joystick, state);
    return 1;
}

void SetRelativeMouse(int32_t on)
{
    // Does nothing until the video subsystem runs.
    if (SDL_WasInit(SDL_INIT_VIDEO))
        SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE);
}

SDL_Window *EngineWindow()
{
    // The engine window from PcWindow.h, but only while video runs; otherwise null, so both cursor
    // calls do nothing.
    return SDL_WasInit(SDL_INIT_VIDEO) ? static_cast<SDL_Window *>(bzgWindow) : nullptr;
}

int32_t GetCursor(int32_t *x, int32_t *y)
{
    if (!EngineWindow())
        return 0;
    int cx = 0;
    int cy = 0;
    SDL_GetMouseState(&cx, &cy);
    *x = cx;
    *y = cy;
    return 1;
}

void SetCursor(int32_t x, int32_t y)
{
    if (SDL_Window *w = EngineWindow())
        SDL_WarpMouseInWindow(w, x, y);
}

// Filled by position, so the order must match the fields of PDInputBackEnd, from open down to
// setCursor.
constexpr PDInputBackEnd kSystemBackEnd = {Open,          Close,        Pump,
                                           JoystickCount, JoystickInfo, OpenJoystickAt,
                                           CloseJoystick, ReadJoystick, SetRelativeMouse,
                                           GetCursor,     SetCursor};
} // namespace

const PDInputBackEnd *PDInput_SystemBackEnd()
{
    return &kSystemBackEnd;
}

uint32_t PDInput_ScancodeToKey(int32_t scancode)
{
    // Out of range answers 0, the same as a scan code the table leaves unset.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES)
        return 0;
    return kKeys.key[scancode];
}
