// The input device layer of the PC, shaped like the system's classic device-input interface:
// one input object that enumerates the attached game controllers and creates devices (the
// system keyboard, the system mouse and each controller); devices take a data format, a
// cooperative level, a buffer size and axis ranges, are acquired and unacquired, polled, and
// read either as a whole state or as buffered events in arrival order.
//
// Keyboard events carry the engine's key codes (0-255, the classic scan-code numbering:
// A 30, Return 28, keypad Enter 156, right Ctrl 157, right Alt 184, the arrows 200, 203, 205
// and 208); auto-repeats are not events. Mouse events carry relative motion, the wheel in
// counts of 120 a notch and the buttons. A controller the window system knows as a game
// controller reads in one layout (A, B, X, Y on buttons 0-3, the triggers on 4-5, the
// shoulders on 6-7, back 8, start 9, the stick presses 10-11, the D-pad 12-15 up, right, down,
// left; the left stick on X and Y, the right stick on Rz and Z); any other joystick reads raw
// (axes in order on X, Y, Z, Rx, Ry, Rz and the two sliders, hats as points of view, buttons
// in order).
//
// Devices of the foreground level are lost when the window loses the focus: every key then
// held reads as released first, and reads answer PD_DIERR_INPUTLOST until the device is
// acquired again, which needs the focus back. A device whose controller was unplugged is lost
// for good. Everything runs on the main thread.
//
// What feeds the layer is a back end (PcInputBackEnd.h): the window system's, or a stand-in.
#pragma once

#include <cstdint>

// Results. Negative values are failures.
enum : int32_t
{
    PD_DI_OK = 0,
    PD_DI_BUFFEROVERFLOW = 1, // success, but events were lost since the last read
    PD_DIERR_INPUTLOST = -1,  // the device lost its acquisition
    PD_DIERR_NOTACQUIRED = -2,
    PD_DIERR_INVALIDPARAM = -3,
    PD_DIERR_NOTINITIALIZED = -4,  // no input object, or no data format set
    PD_DIERR_UNPLUGGED = -5,       // the controller is gone
    PD_DIERR_OTHERAPPHASPRIO = -6, // acquiring a foreground device without the focus
    PD_DIERR_DEVICENOTREG = -7,    // no such device
    PD_DIERR_GENERIC = -8,
    PD_DIERR_NOTLOADED = -9, // there is no back end to open the layer with
};

// Device kinds.
enum : int32_t
{
    PD_DI_KEYBOARD = 1,
    PD_DI_MOUSE = 2,
    PD_DI_JOYSTICK = 3,
};

// Data formats.
enum : int32_t
{
    PD_DI_FORMAT_KEYBOARD = 1,  // 256 bytes, 0x80 while a key is down
    PD_DI_FORMAT_MOUSE = 2,     // PDMouseState
    PD_DI_FORMAT_JOYSTICK2 = 3, // PDJoyState2
};

// Cooperative level bits.
enum : uint32_t
{
    PD_DISCL_EXCLUSIVE = 0x1,
    PD_DISCL_NONEXCLUSIVE = 0x2,
    PD_DISCL_FOREGROUND = 0x4,
    PD_DISCL_BACKGROUND = 0x8,
    PD_DISCL_NOWINKEY = 0x10,
};

// Event offsets of the mouse.
enum : uint32_t
{
    PD_DIMOFS_X = 0,
    PD_DIMOFS_Y = 4,
    PD_DIMOFS_Z = 8, // the wheel, 120 a notch
    PD_DIMOFS_BUTTON0 = 12,
    PD_DIMOFS_BUTTON1 = 13,
    PD_DIMOFS_BUTTON2 = 14,
    PD_DIMOFS_BUTTON3 = 15,
};

// Axis objects of a joystick, by their offset in PDJoyState2.
enum : uint32_t
{
    PD_DIJOFS_X = 0,
    PD_DIJOFS_Y = 4,
    PD_DIJOFS_Z = 8,
    PD_DIJOFS_RX = 12,
    PD_DIJOFS_RY = 16,
    PD_DIJOFS_RZ = 20,
    PD_DIJOFS_SLIDER0 = 24,
    PD_DIJOFS_SLIDER1 = 28,
};
constexpr int32_t PD_DI_AXES = 8;
constexpr int32_t PD_DI_BUTTONS = 128;
constexpr uint32_t PD_DI_POV_CENTRED = 0xFFFFFFFFu;
constexpr int32_t PD_DI_NAME_SIZE = 260;
constexpr int32_t PD_DI_KEYS = 256;

struct PDMouseState
{
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t buttons[4];
};

struct PDJoyState2
{
    int32_t x, y, z;    // axes within each axis's range
    int32_t rx, ry, rz; // rotations
    int32_t slider[2];
    uint32_t pov[4];                // hundredths of a degree clockwise from up; PD_DI_POV_CENTRED
    uint8_t buttons[PD_DI_BUTTONS]; // 0x80 while down
    int32_t vx, vy, vz, vrx, vry, vrz, vslider[2];
    int32_t ax, ay, az, arx, ary, arz, aslider[2];
    int32_t fx, fy, fz, frx, fry, frz, fslider[2];
};
static_assert(sizeof(PDJoyState2) == 272);

// One buffered event: the key code, mouse offset or axis offset; its value (a key or button
// 0x80 down, 0 up; a mouse axis the signed movement); the time in ms; and the sequence number
// that orders events of all devices.
struct PDDeviceObjectData
{
    uint32_t offset;
    uint32_t data;
    uint32_t timeStamp;
    uint32_t sequence;
};

struct PDDeviceCaps
{
    uint32_t kind; // PD_DI_*
    uint32_t axes;
    uint32_t buttons;
    uint32_t povs;
};

// An attached controller as the enumeration gives it.
struct PDDeviceInstance
{
    int32_t instance; // what PDInput_CreateDevice takes
    char name[PD_DI_NAME_SIZE];
};

struct PDInputDevice;

// Opens the input object: 0 (PD_DI_OK); PD_DIERR_NOTLOADED when the installed back end lacks
// what the layer needs; PD_DIERR_NOTINITIALIZED when the back end fails to start.
int32_t PDInput_Open();
// Releases every device and closes the input object.
void PDInput_Close();
int32_t PDInput_IsOpen();

// Calls back for each attached controller while the callback returns 1; 0 stops it.
int32_t PDInput_EnumJoysticks(int32_t (*callback)(const PDDeviceInstance *device, void *context),
                              void *context);
// Creates the device: the system keyboard (instance PD_DI_KEYBOARD of kind PD_DI_KEYBOARD),
// the system mouse, or a controller by its enumerated instance.
int32_t PDInput_CreateDevice(int32_t kind, int32_t instance, PDInputDevice **out);

int32_t PDDevice_SetDataFormat(PDInputDevice *device, int32_t format);
int32_t PDDevice_SetCooperativeLevel(PDInputDevice *device, void *window, uint32_t level);
// Events kept between reads; the default is 0 (no buffering).
int32_t PDDevice_SetBufferSize(PDInputDevice *device, uint32_t events);
// The range an axis object (PD_DIJOFS_*) reports in; the default is 0..65535.
int32_t PDDevice_SetRange(PDInputDevice *device, uint32_t axis, int32_t minimum, int32_t maximum);
// Vendor in the low 16 bits, product in the high 16 bits.
int32_t PDDevice_GetVidPid(PDInputDevice *device, uint32_t *vidPid);
// The product name as wide characters, zero-terminated.
int32_t PDDevice_GetProductName(PDInputDevice *device, uint16_t name[PD_DI_NAME_SIZE]);
int32_t PDDevice_GetJoystickId(PDInputDevice *device, int32_t *id);
// Calls back with each axis object's offset while the callback returns 1.
int32_t PDDevice_EnumAxes(PDInputDevice *device, int32_t (*callback)(uint32_t axis, void *context),
                          void *context);
int32_t PDDevice_GetCapabilities(PDInputDevice *device, PDDeviceCaps *caps);
int32_t PDDevice_Acquire(PDInputDevice *device);
int32_t PDDevice_Unacquire(PDInputDevice *device);
int32_t PDDevice_Poll(PDInputDevice *device);
// The whole state in the device's data format; size must be that format's size.
int32_t PDDevice_GetDeviceState(PDInputDevice *device, uint32_t size, void *state);
// Takes up to *count buffered events, oldest first; *count becomes the number taken.
int32_t PDDevice_GetDeviceData(PDInputDevice *device, PDDeviceObjectData *events, uint32_t *count);
void PDDevice_Release(PDInputDevice *device);

// The window cursor in the engine window's client coordinates (they stand for screen
// coordinates too: the conversion between them is the identity here). Neither needs the input
// object open. 0 when the cursor cannot be read (both stay as they were).
int32_t PDInput_GetCursorPos(int32_t *x, int32_t *y);
void PDInput_SetCursorPos(int32_t x, int32_t y);

// The text of a result, for error reports.
const char *PDInput_ResultText(int32_t result);
