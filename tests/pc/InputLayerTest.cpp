// The input device layer: acquisition, buffered events in arrival order, overflow, focus loss,
// controller state and ranges, on the scripted back end; and the window system's back end fed
// with real events (keys, mouse, focus) and virtual controllers.
#include "pc/PcInput.h"
#include "pc/PcInputBackEnd.h"
#include "pc/PcWindow.h"
#include "support/FakeInputBackEnd.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

namespace
{
// Pairs a buffered element's offset with its data, leaving out the sequence number that Drain
// checks and then drops, so whole reads can be compared against expected lists.
struct Event
{
    // Which element changed: a key code for the keyboard, or a PD_DIMOFS_* offset for the mouse.
    uint32_t offset;
    // 0x80 means pressed and 0 means released; a mouse axis delta is a signed value stored
    // unsigned, so -3 is written as static_cast<uint32_t>(-3).
    uint32_t data;
};

// Reads everything buffered; the result of the read comes back through *result.
std::vector<Event> Drain(PDInputDevice *d, int32_t *result = nullptr)
{
    // One read takes at most 64 elements. count goes in as that capacity and comes back as the
    // number actually filled.
    PDDeviceObjectData data[64];
    uint32_t count = 64;
    // The result is reported even when nothing is returned; the tests expect an empty read for
    // failures such as NOTACQUIRED or INPUTLOST.
    int32_t r = PDDevice_GetDeviceData(d, data, &count);
    if (result)
        *result = r;
    std::vector<Event> out;
    // Sequence numbers must rise strictly within one read, and the first must be above 0.
    uint32_t lastSequence = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        // Arrival order holds across the read.
        EXPECT_GT(data[i].sequence, lastSequence);
        lastSequence = data[i].sequence;
        out.push_back({data[i].offset, data[i].data});
    }
    return out;
}

// Used by EXPECT_EQ on vectors of Event; two events match on offset and data alone.
bool operator==(const Event &a, const Event &b)
{
    return a.offset == b.offset && a.data == b.data;
}

// Sets up the keyboard in this order: create, data format, cooperative level, buffer size. The
// device is left unacquired. buffer is the number of elements kept between reads; with 4, a fifth
// press overflows.
PDInputDevice *MakeKeyboard(uint32_t buffer = 50)
{
    PDInputDevice *k = nullptr;
    EXPECT_EQ(PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &k), PD_DI_OK);
    EXPECT_EQ(PDDevice_SetDataFormat(k, PD_DI_FORMAT_KEYBOARD), PD_DI_OK);
    EXPECT_EQ(PDDevice_SetCooperativeLevel(
                  k, nullptr, PD_DISCL_NONEXCLUSIVE | PD_DISCL_FOREGROUND | PD_DISCL_NOWINKEY),
              PD_DI_OK);
    EXPECT_EQ(PDDevice_SetBufferSize(k, buffer), PD_DI_OK);
    return k;
}

// Exclusive foreground mouse with 256 buffered elements. Acquiring it raises the fake's
// relativeMouse count to 1, and unacquiring or losing focus brings it back to 0.
PDInputDevice *MakeMouse()
{
    PDInputDevice *m = nullptr;
    EXPECT_EQ(PDInput_CreateDevice(PD_DI_MOUSE, PD_DI_MOUSE, &m), PD_DI_OK);
    EXPECT_EQ(PDDevice_SetDataFormat(m, PD_DI_FORMAT_MOUSE), PD_DI_OK);
    EXPECT_EQ(PDDevice_SetCooperativeLevel(m, nullptr, PD_DISCL_EXCLUSIVE | PD_DISCL_FOREGROUND),
              PD_DI_OK);
    EXPECT_EQ(PDDevice_SetBufferSize(m, 256), PD_DI_OK);
    return m;
}

// instance is the number reported by enumeration. No buffer size is set, so controllers are read
// through their whole state.
PDInputDevice *MakeJoystick(int32_t instance)
{
    PDInputDevice *j = nullptr;
    EXPECT_EQ(PDInput_CreateDevice(PD_DI_JOYSTICK, instance, &j), PD_DI_OK);
    // Returns early because the calls below would otherwise get a null device; callers check the
    // result with ASSERT_NE.
    if (!j)
        return nullptr;
    EXPECT_EQ(PDDevice_SetDataFormat(j, PD_DI_FORMAT_JOYSTICK2), PD_DI_OK);
    EXPECT_EQ(PDDevice_SetCooperativeLevel(j, nullptr, PD_DISCL_EXCLUSIVE | PD_DISCL_FOREGROUND),
              PD_DI_OK);
    return j;
}

TEST(InputLayer, KeysArriveInOrderOnlyWhileAcquired)
{
    FakeInputBackEnd fake;
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    PDInputDevice *k = MakeKeyboard();
    // Key 30 goes down before the device is acquired, so no event is buffered; the later press of
    // 30 still produces nothing because the key already counts as down.
    FakeInputBackEnd::Key(30, true); // before acquiring: not buffered
    int32_t result = 0;
    EXPECT_TRUE(Drain(k, &result).empty());
    // Reading an unacquired device fails instead of returning an empty success.
    EXPECT_EQ(result, PD_DIERR_NOTACQUIRED);
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    FakeInputBackEnd::Key(30, true); // already down: no event
    FakeInputBackEnd::Key(28, true);
    FakeInputBackEnd::Key(30, false);
    FakeInputBackEnd::Key(28, false);
    // Code 300 is outside the key table and is dropped without an event.
    FakeInputBackEnd::Key(300, true); // no such key
    // Events arrive in order: 28 down, 30 up, 28 up. The second press of 30 and key 300 leave no
    // trace.
    std::vector<Event> expected = {{28, 0x80}, {30, 0}, {28, 0}};
    EXPECT_EQ(Drain(k, &result), expected);
    EXPECT_EQ(result, PD_DI_OK);
    // A read consumes what it returns, so a second read right after is empty.
    EXPECT_TRUE(Drain(k).empty());
    PDDevice_Unacquire(k);
    FakeInputBackEnd::Key(57, true);
    EXPECT_TRUE(Drain(k, &result).empty());
    EXPECT_EQ(result, PD_DIERR_NOTACQUIRED);
}

// Codes 2 to 7 make six presses into a 4-element buffer. Codes 2 to 5 are kept, 6 and 7 are
// dropped, and only the read that met the overflow reports it.
TEST(InputLayer, AFullBufferKeepsTheOldestAndReportsTheOverflowOnce)
{
    FakeInputBackEnd fake;
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    PDInputDevice *k = MakeKeyboard(4);
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    for (uint32_t code = 2; code < 8; ++code)
        FakeInputBackEnd::Key(code, true);
    int32_t result = 0;
    std::vector<Event> expected = {{2, 0x80}, {3, 0x80}, {4, 0x80}, {5, 0x80}};
    EXPECT_EQ(Drain(k, &result), expected);
    EXPECT_EQ(result, PD_DI_BUFFEROVERFLOW);
    FakeInputBackEnd::Key(2, false);
    expected = {{2, 0}};
    EXPECT_EQ(Drain(k, &result), expected);
    EXPECT_EQ(result, PD_DI_OK);
    // The whole state still knows the keys the buffer had no room for.
    uint8_t keys[PD_DI_KEYS];
    // The state buffer must be exactly PD_DI_KEYS bytes; a size of 10 is rejected below.
    ASSERT_EQ(PDDevice_GetDeviceState(k, sizeof keys, keys), PD_DI_OK);
    // Key 7's event was dropped, but the whole state still shows it pressed; key 2 reads released
    // after its buffered release.
    EXPECT_EQ(keys[7], 0x80);
    EXPECT_EQ(keys[2], 0);
    EXPECT_EQ(PDDevice_GetDeviceState(k, 10, keys), PD_DIERR_INVALIDPARAM);
}

TEST(InputLayer, FocusLossReleasesHeldKeysThenReadsAsLostUntilTheFocusReturns)
{
    FakeInputBackEnd fake;
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    PDInputDevice *k = MakeKeyboard();
    PDInputDevice *m = MakeMouse();
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    ASSERT_EQ(PDDevice_Acquire(m), PD_DI_OK);
    // relativeMouse counts how often relative mouse mode is on; acquiring the mouse raises it to
    // 1.
    EXPECT_EQ(fake.relativeMouse, 1);
    FakeInputBackEnd::Key(42, true);
    FakeInputBackEnd::Key(30, true);
    FakeInputBackEnd::Button(0, true);
    // Empties the presses so the reads after focus loss hold only the released keys and button.
    Drain(k);
    Drain(m);

    // Focus loss releases every held key and button, and relative mouse mode goes off.
    FakeInputBackEnd::Focus(false);
    EXPECT_EQ(fake.relativeMouse, 0);
    int32_t result = 0;
    // Key 30 is released before 42 here, even though 42 was pressed first.
    std::vector<Event> released = {{30, 0}, {42, 0}};
    EXPECT_EQ(Drain(k, &result), released);
    // The read that carries the releases still succeeds. Only the read after it reports INPUTLOST.
    EXPECT_EQ(result, PD_DI_OK);
    std::vector<Event> button = {{PD_DIMOFS_BUTTON0, 0}};
    EXPECT_EQ(Drain(m), button);
    EXPECT_TRUE(Drain(k, &result).empty());
    EXPECT_EQ(result, PD_DIERR_INPUTLOST);
    EXPECT_EQ(PDDevice_Poll(k), PD_DIERR_INPUTLOST);
    // While focus is away, acquiring is refused with OTHERAPPHASPRIO instead of succeeding.
    EXPECT_EQ(PDDevice_Acquire(k), PD_DIERR_OTHERAPPHASPRIO);
    // The real release arriving later is no second event.
    FakeInputBackEnd::Focus(true);
    FakeInputBackEnd::Key(30, false);
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    EXPECT_TRUE(Drain(k, &result).empty());
    EXPECT_EQ(result, PD_DI_OK);
    uint8_t keys[PD_DI_KEYS];
    ASSERT_EQ(PDDevice_GetDeviceState(k, sizeof keys, keys), PD_DI_OK);
    for (uint8_t key : keys)
        EXPECT_EQ(key, 0);
}

TEST(InputLayer, MouseBuffersMotionWheelAndButtonsAndSumsTheStateBetweenReads)
{
    FakeInputBackEnd fake;
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    PDInputDevice *m = MakeMouse();
    ASSERT_EQ(PDDevice_Acquire(m), PD_DI_OK);
    FakeInputBackEnd::Move(5, -3);
    FakeInputBackEnd::Wheel(-120);
    FakeInputBackEnd::Button(2, true);
    FakeInputBackEnd::Move(1, 0);
    // Each moved axis is its own element. Move(5, -3) gives X then Y, while Move(1, 0) gives only
    // X, since a zero component is not buffered.
    std::vector<Event> expected = {{PD_DIMOFS_X, 5},
                                   {PD_DIMOFS_Y, static_cast<uint32_t>(-3)},
                                   {PD_DIMOFS_Z, static_cast<uint32_t>(-120)},
                                   {PD_DIMOFS_BUTTON2, 0x80},
                                   {PD_DIMOFS_X, 1}};
    EXPECT_EQ(Drain(m), expected);
    // The state sums the deltas since the last state read: x = 5 + 1 = 6. The second read shows x
    // back at 0, so reading resets the sums.
    PDMouseState state{};
    ASSERT_EQ(PDDevice_GetDeviceState(m, sizeof state, &state), PD_DI_OK);
    EXPECT_EQ(state.x, 6);
    EXPECT_EQ(state.y, -3);
    EXPECT_EQ(state.z, -120);
    EXPECT_EQ(state.buttons[2], 0x80);
    ASSERT_EQ(PDDevice_GetDeviceState(m, sizeof state, &state), PD_DI_OK);
    EXPECT_EQ(state.x, 0);
    PDDevice_Unacquire(m);
    // Unacquiring turns relative mouse mode off again.
    EXPECT_EQ(fake.relativeMouse, 0);
}

TEST(InputLayer, ControllersEnumerateDescribeThemselvesAndReadInTheirRanges)
{
    FakeInputBackEnd fake;
    // The name is UTF-8: "Pad " followed by a two-byte e-acute.
    fake.Attach(0x0925, 0x8866, "Pad \xC3\xA9", 3);
    fake.Attach(0x045E, 0x028E, "Second", 0, 1);
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    std::vector<int32_t> seen;
    auto collect = [](const PDDeviceInstance *d, void *context) -> int32_t
    {
        static_cast<std::vector<int32_t> *>(context)->push_back(d->instance);
        // Returning 0 stops enumeration after the first device, so only instance 0 is collected;
        // returning 1, as the later callbacks do, continues.
        return 0; // one is enough
    };
    ASSERT_EQ(PDInput_EnumJoysticks(collect, &seen), PD_DI_OK);
    EXPECT_EQ(seen, std::vector<int32_t>{0});

    PDInputDevice *j = MakeJoystick(0);
    ASSERT_NE(j, nullptr);
    uint32_t vidPid = 0;
    int32_t id = -1;
    uint16_t name[PD_DI_NAME_SIZE];
    ASSERT_EQ(PDDevice_GetVidPid(j, &vidPid), PD_DI_OK);
    // The product ID sits in the high 16 bits and the vendor ID in the low 16: 0x8866 << 16 |
    // 0x0925.
    EXPECT_EQ(vidPid, 0x88660925u);
    ASSERT_EQ(PDDevice_GetJoystickId(j, &id), PD_DI_OK);
    EXPECT_EQ(id, 3);
    ASSERT_EQ(PDDevice_GetProductName(j, name), PD_DI_OK);
    // The name comes back as 16-bit units: "Pad " fills 0 to 3, e-acute becomes one unit 0xE9 at
    // 4, and the terminator is at 5.
    EXPECT_EQ(name[4], 0xE9);
    EXPECT_EQ(name[5], 0);
    std::vector<uint32_t> axes;
    auto axis = [](uint32_t offset, void *context) -> int32_t
    {
        static_cast<std::vector<uint32_t> *>(context)->push_back(offset);
        return 1;
    };
    PDDevice_EnumAxes(j, axis, &axes);
    // Six axes whose offsets are spaced 4 bytes apart.
    EXPECT_EQ(axes, (std::vector<uint32_t>{0, 4, 8, 12, 16, 20}));
    ASSERT_EQ(PDDevice_SetRange(j, PD_DIJOFS_X, -32768, 32767), PD_DI_OK);
    // Offset 3 is not an axis offset, so the range call is rejected.
    EXPECT_EQ(PDDevice_SetRange(j, 3, 0, 1), PD_DIERR_INVALIDPARAM);

    PDJoyState2 state{};
    // Reading state requires the device to be acquired.
    EXPECT_EQ(PDDevice_GetDeviceState(j, sizeof state, &state), PD_DIERR_NOTACQUIRED);
    ASSERT_EQ(PDDevice_Acquire(j), PD_DI_OK);
    fake.joysticks[0].state.x = -32768;
    // X was given the range -32768..32767, so -32768 passes through. Y and Z keep the default
    // 0..65535, shifted by 32768: -32768 becomes 0 and 32767 becomes 65535.
    fake.joysticks[0].state.y = -32768; // default range 0..65535
    fake.joysticks[0].state.z = 32767;
    fake.joysticks[0].state.buttons[2] = 0x80;
    fake.joysticks[0].state.pov[0] = 9000;
    ASSERT_EQ(PDDevice_GetDeviceState(j, sizeof state, &state), PD_DI_OK);
    EXPECT_EQ(state.x, -32768);
    EXPECT_EQ(state.y, 0);
    EXPECT_EQ(state.z, 65535);
    EXPECT_EQ(state.buttons[2], 0x80);
    // The point-of-view value is read back unchanged.
    EXPECT_EQ(state.pov[0], 9000u);

    // Unplugged: lost for good.
    fake.Unplug(0);
    // After unplugging, reads and polls report INPUTLOST, and acquiring reports UNPLUGGED.
    EXPECT_EQ(PDDevice_GetDeviceState(j, sizeof state, &state), PD_DIERR_INPUTLOST);
    EXPECT_EQ(PDDevice_Poll(j), PD_DIERR_INPUTLOST);
    EXPECT_EQ(PDDevice_Acquire(j), PD_DIERR_UNPLUGGED);
    // The device stays lost even after the failed acquire.
    EXPECT_EQ(PDDevice_GetDeviceState(j, sizeof state, &state), PD_DIERR_INPUTLOST);
}

TEST(InputLayer, ABackEndWithoutItsStartEntryIsNoLayer)
{
    FakeInputBackEnd fake;
    // Without the back end's start entry, opening fails with NOTLOADED, the layer stays closed and
    // device creation reports NOTINITIALIZED.
    FakeInputBackEnd::Unload();
    EXPECT_EQ(PDInput_Open(), PD_DIERR_NOTLOADED);
    EXPECT_EQ(PDInput_IsOpen(), 0);
    PDInputDevice *k = nullptr;
    EXPECT_EQ(PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &k), PD_DIERR_NOTINITIALIZED);
}

TEST(InputLayer, CallsOnAClosedLayerOrAnUnsetDeviceFailCleanly)
{
    FakeInputBackEnd fake;
    // d starts non-null so the test can check that a failed create writes nullptr to the
    // out-parameter.
    PDInputDevice *d = reinterpret_cast<PDInputDevice *>(&fake);
    EXPECT_EQ(PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &d), PD_DIERR_NOTINITIALIZED);
    EXPECT_EQ(d, nullptr);
    // failOpen makes the back end refuse to start, and PDInput_Open reports NOTINITIALIZED;
    // clearing it lets the next open succeed.
    fake.failOpen = true;
    EXPECT_EQ(PDInput_Open(), PD_DIERR_NOTINITIALIZED);
    fake.failOpen = false;
    ASSERT_EQ(PDInput_Open(), PD_DI_OK);
    PDInputDevice *k = nullptr;
    ASSERT_EQ(PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &k), PD_DI_OK);
    // Acquiring needs a data format to be set first.
    EXPECT_EQ(PDDevice_Acquire(k), PD_DIERR_NOTINITIALIZED); // no data format yet
    // A keyboard device does not take the mouse format.
    EXPECT_EQ(PDDevice_SetDataFormat(k, PD_DI_FORMAT_MOUSE), PD_DIERR_INVALIDPARAM);
    // EXCLUSIVE together with NONEXCLUSIVE is rejected.
    EXPECT_EQ(PDDevice_SetCooperativeLevel(
                  k, nullptr, PD_DISCL_EXCLUSIVE | PD_DISCL_NONEXCLUSIVE | PD_DISCL_FOREGROUND),
              PD_DIERR_INVALIDPARAM);
    EXPECT_EQ(PDDevice_SetBufferSize(k, 100000), PD_DIERR_INVALIDPARAM);
    PDInputDevice *again = nullptr;
    // A second keyboard is refused while the first exists; only a negative result is required.
    EXPECT_LT(PDInput_CreateDevice(PD_DI_KEYBOARD, PD_DI_KEYBOARD, &again), 0);
    // No controller is attached to the fake, so joystick 0 cannot be created.
    EXPECT_LT(PDInput_CreateDevice(PD_DI_JOYSTICK, 0, &again), 0); // none attached
    EXPECT_STRNE(PDInput_ResultText(PD_DIERR_INPUTLOST), PDInput_ResultText(PD_DIERR_GENERIC));
    PDDevice_Release(k);
    // After release, the handle is rejected with INVALIDPARAM.
    EXPECT_EQ(PDDevice_Acquire(k), PD_DIERR_INVALIDPARAM);
}

// ---------------------------------------------------------------------------------------
// The window system's back end with real events.

class SystemInputTest : public ::testing::Test
{
protected:
    ScopedEnvironment environment_{"SDL_VIDEODRIVER"};
    // Indices of the virtual controllers attached by the test; TearDown detaches one controller
    // per entry.
    std::vector<SDL_JoystickID> virtuals_;

    void SetUp() override
    {
        // The dummy video driver is chosen before the layer opens.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(PDInput_Open(), PD_DI_OK) << SDL_GetError();
        // Real controllers would shift the indices and counts the tests expect.
        if (SDL_NumJoysticks() > 0)
            GTEST_SKIP() << "controllers of the machine are attached: the count is not ours";
    }
    void TearDown() override
    {
        // The joystick subsystem is started again after the layer closes so the virtual devices
        // can be detached, starting from the highest index, and then it is stopped again to
        // balance that start.
        PDInput_Close();
        // The virtual controllers outlive the layer's use of them only until here.
        SDL_InitSubSystem(SDL_INIT_JOYSTICK);
        // Stops when either the system reports no joysticks or every recorded virtual has been
        // detached.
        while (SDL_NumJoysticks() > 0 && !virtuals_.empty())
        {
            SDL_JoystickDetachVirtual(SDL_NumJoysticks() - 1);
            virtuals_.pop_back();
        }
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // A failing ASSERT here returns only from this helper, not from the test.
    static void PushKey(SDL_Scancode code, bool down, bool repeat = false)
    {
        SDL_Event e{};
        e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        // A repeat flag marks the system's auto-repeat, which the keyboard does not buffer.
        e.key.repeat = repeat;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    // controller picks between two kinds of device: a game controller with the full controller
    // axis and button counts, or a raw pad with 6 axes, 16 buttons and 1 hat.
    int32_t AttachVirtual(uint16_t vendor, uint16_t product, bool controller)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = controller ? SDL_CONTROLLER_AXIS_MAX : 6;
        desc.nbuttons = controller ? SDL_CONTROLLER_BUTTON_MAX : 16;
        desc.nhats = controller ? 0 : 1;
        desc.vendor_id = vendor;
        desc.product_id = product;
        desc.name = controller ? "Virtual controller" : "Virtual pad";
        // The index is recorded even when attaching fails. The TearDown loop also stops when the
        // system reports no more joysticks.
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        virtuals_.push_back(index);
        return index;
    }
};

TEST_F(SystemInputTest, PushedKeysArriveAsKeyCodesWithoutRepeats)
{
    PDInputDevice *k = MakeKeyboard();
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    struct Case
    {
        SDL_Scancode scancode;
        uint32_t code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 30},         {SDL_SCANCODE_RETURN, 28}, {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_RCTRL, 157},    {SDL_SCANCODE_RALT, 184},  {SDL_SCANCODE_UP, 200},
        {SDL_SCANCODE_LEFT, 203},     {SDL_SCANCODE_RIGHT, 205}, {SDL_SCANCODE_DOWN, 208},
        {SDL_SCANCODE_F12, 88},       {SDL_SCANCODE_3, 4},       {SDL_SCANCODE_APOSTROPHE, 40},
        {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_Q, 16},
    };
    for (const Case &c : cases)
    {
        PushKey(c.scancode, true);
        // The repeated down between press and release adds no event, so each case expects exactly
        // one press and one release.
        PushKey(c.scancode, true, true); // the system's auto-repeat
        PushKey(c.scancode, false);
        std::vector<Event> expected = {{c.code, 0x80}, {c.code, 0}};
        EXPECT_EQ(Drain(k), expected) << int(c.scancode);
    }
    // Scancodes outside 0..SDL_NUM_SCANCODES-1 map to 0.
    EXPECT_EQ(PDInput_ScancodeToKey(-1), 0u);
    EXPECT_EQ(PDInput_ScancodeToKey(SDL_NUM_SCANCODES), 0u);
}

TEST_F(SystemInputTest, MouseEventsAndFocusLossArriveThroughTheQueue)
{
    PDInputDevice *k = MakeKeyboard();
    PDInputDevice *m = MakeMouse();
    ASSERT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    ASSERT_EQ(PDDevice_Acquire(m), PD_DI_OK);
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.xrel = -4;
    e.motion.yrel = 2;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = {};
    e.type = SDL_MOUSEWHEEL;
    // One wheel step up becomes +120 on Z.
    e.wheel.y = 1;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    e = {};
    e.type = SDL_MOUSEBUTTONDOWN;
    // The right button is reported as button 1.
    e.button.button = SDL_BUTTON_RIGHT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    std::vector<Event> expected = {{PD_DIMOFS_X, static_cast<uint32_t>(-4)},
                                   {PD_DIMOFS_Y, 2},
                                   {PD_DIMOFS_Z, 120},
                                   {PD_DIMOFS_BUTTON1, 0x80}};
    EXPECT_EQ(Drain(m), expected);

    PushKey(SDL_SCANCODE_LSHIFT, true);
    Drain(k);
    e = {};
    e.type = SDL_WINDOWEVENT;
    // A focus-loss window event releases the held left shift (42) on the keyboard and the right
    // button on the mouse.
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    expected = {{42, 0}};
    EXPECT_EQ(Drain(k), expected);
    expected = {{PD_DIMOFS_BUTTON1, 0}};
    EXPECT_EQ(Drain(m), expected);
    // The pushed events are taken in without an explicit message pump: acquiring fails while the
    // loss is pending and succeeds after the gain is pushed.
    EXPECT_EQ(PDDevice_Acquire(k), PD_DIERR_OTHERAPPHASPRIO);
    e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_EQ(PDDevice_Acquire(k), PD_DI_OK);
    // Empties the queue so nothing left over reaches the next test.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(SystemInputTest, VirtualControllersReadRawOrInTheControllerLayout)
{
    // A pad with a layout of its own reads raw; another game controller in the common layout.
    int32_t raw = AttachVirtual(0x0925, 0x8866, false);
    int32_t pad = AttachVirtual(0x1234, 0x5678, true);
    ASSERT_GE(raw, 0);
    ASSERT_GE(pad, 0);
    // The test opens its own handles to set the virtual buttons, axes and hats.
    SDL_Joystick *rawJoystick = SDL_JoystickOpen(raw);
    SDL_Joystick *padJoystick = SDL_JoystickOpen(pad);
    ASSERT_NE(rawJoystick, nullptr);
    ASSERT_NE(padJoystick, nullptr);

    std::vector<int32_t> seen;
    auto collect = [](const PDDeviceInstance *d, void *context) -> int32_t
    {
        static_cast<std::vector<int32_t> *>(context)->push_back(d->instance);
        return 1;
    };
    ASSERT_EQ(PDInput_EnumJoysticks(collect, &seen), PD_DI_OK);
    ASSERT_EQ(seen.size(), 2u);

    PDInputDevice *r = MakeJoystick(raw);
    PDInputDevice *p = MakeJoystick(pad);
    ASSERT_NE(r, nullptr);
    ASSERT_NE(p, nullptr);
    uint32_t vidPid = 0;
    PDDevice_GetVidPid(r, &vidPid);
    EXPECT_EQ(vidPid, 0x88660925u);
    PDDevice_GetVidPid(p, &vidPid);
    // 0x5678 << 16 | 0x1234.
    EXPECT_EQ(vidPid, 0x56781234u);
    PDDeviceCaps caps{};
    PDDevice_GetCapabilities(r, &caps);
    // The raw pad reports the counts it was attached with.
    EXPECT_EQ(caps.axes, 6u);
    EXPECT_EQ(caps.buttons, 16u);
    EXPECT_EQ(caps.povs, 1u);
    for (PDInputDevice *d : {r, p})
    {
        // All four axes get a signed range so the values set below read back unchanged.
        for (uint32_t axis : {PD_DIJOFS_X, PD_DIJOFS_Y, PD_DIJOFS_Z, PD_DIJOFS_RZ})
            ASSERT_EQ(PDDevice_SetRange(d, axis, -32768, 32767), PD_DI_OK);
        ASSERT_EQ(PDDevice_Acquire(d), PD_DI_OK);
    }

    SDL_JoystickSetVirtualButton(rawJoystick, 2, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(rawJoystick, 5, -20000);
    SDL_JoystickSetVirtualHat(rawJoystick, 0, SDL_HAT_LEFT);
    SDL_JoystickSetVirtualButton(padJoystick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(padJoystick, SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_PRESSED);
    SDL_JoystickSetVirtualButton(padJoystick, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(padJoystick, SDL_CONTROLLER_AXIS_RIGHTX, 30000);
    SDL_JoystickSetVirtualAxis(padJoystick, SDL_CONTROLLER_AXIS_RIGHTY, -30000);
    SDL_JoystickSetVirtualAxis(padJoystick, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);

    PDJoyState2 s{};
    // The raw pad is polled before its state is read; button 2, axis 5 as rz and a left hat
    // reading 27000 are expected.
    ASSERT_EQ(PDDevice_Poll(r), PD_DI_OK);
    ASSERT_EQ(PDDevice_GetDeviceState(r, sizeof s, &s), PD_DI_OK);
    EXPECT_EQ(s.buttons[2], 0x80);
    EXPECT_EQ(s.buttons[0], 0);
    EXPECT_EQ(s.rz, -20000);
    EXPECT_EQ(s.pov[0], 27000u);

    // In the controller layout, A is button 0, D-pad up is 12 and right shoulder is 7. A fully
    // pressed left trigger reads as button 4. Right X goes to rz and right Y to z.
    ASSERT_EQ(PDDevice_GetDeviceState(p, sizeof s, &s), PD_DI_OK);
    EXPECT_EQ(s.buttons[0], 0x80);  // A
    EXPECT_EQ(s.buttons[12], 0x80); // D-pad up
    EXPECT_EQ(s.buttons[7], 0x80);  // right shoulder
    EXPECT_EQ(s.buttons[4], 0x80);  // left trigger
    EXPECT_EQ(s.buttons[5], 0);
    EXPECT_EQ(s.buttons[1], 0);
    EXPECT_EQ(s.rz, 30000);
    EXPECT_EQ(s.z, -30000);

    // The test's own handles are closed before TearDown detaches the devices.
    SDL_JoystickClose(rawJoystick);
    SDL_JoystickClose(padJoystick);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}
} // namespace

namespace
{
TEST(InputLayerCursor, TheWindowCursorIsReadAndMovedInClientCoordinates)
{
    ScopedEnvironment environment{"SDL_VIDEODRIVER"};
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    int32_t x = -1;
    int32_t y = -1;
    // With no window, the call returns 0 and leaves x and y untouched.
    EXPECT_EQ(PDInput_GetCursorPos(&x, &y), 0); // no window yet
    EXPECT_EQ(x, -1);
    // bzgWindowed is set before the window is created.
    bzgWindowed = 1;
    ASSERT_EQ(PDCreateWindow(320, 200), 0) << SDL_GetError();
    // Messages are processed once after creation and before the cursor is moved.
    PDProcessMessages();
    PDInput_SetCursorPos(30, 40);
    // The position set through the layer reads back as the same client coordinates, 30 and 40.
    EXPECT_EQ(PDInput_GetCursorPos(&x, &y), 1);
    EXPECT_EQ(x, 30);
    EXPECT_EQ(y, 40);
    PDShutdownWindow();
}
} // namespace
