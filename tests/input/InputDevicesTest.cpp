// The device readers and the pad layer on the scripted device layer: start-up, joystick
// layouts, the keyboard's buffered events, repeats and typed characters, the mouse, focus loss
// and lost controllers; and real window-system events through the whole road.
#include "core/Clock.h"
#include "core/Error.h"
#include "input/Devices.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/Pad.h"
#include "support/ClockVirtualCounter.h"
#include "support/FakeInputBackEnd.h"
#include "support/TestRandom.h"
#include "support/TestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Logical buttons of a pad record.
constexpr int32_t kLeftStickX = 0;
constexpr int32_t kLeftStickLeft = 1;
constexpr int32_t kLeftStickRight = 2;
constexpr int32_t kLeftStickY = 3;
constexpr int32_t kLeftStickUp = 4;
constexpr int32_t kRightStickX = 7;
constexpr int32_t kRightStickRight = 9;
constexpr int32_t kRightStickY = 10;
constexpr int32_t kRightStickDown = 12;
constexpr int32_t kDpadY = 17;
constexpr int32_t kDpadUp = 18;
constexpr int32_t kShoulderL1 = 20;
constexpr int32_t kShoulderR1 = 22;
constexpr int32_t kButtonA = 24;
constexpr int32_t kButtonB = 25;
constexpr int32_t kButtonC = 26;
constexpr int32_t kButtonStart = 28;
constexpr int32_t kButtonSelect = 29;
// Pad types.
constexpr uint32_t kNotConnected = 0;
constexpr uint32_t kKeyboardType = 2;
constexpr uint32_t kMouseType = 3;
constexpr uint32_t kJoypadType = 4;
// Record flags.
constexpr uint32_t kConnected = 1u << 0;
constexpr uint32_t kKeyboardOrMouse = 1u << 1;
constexpr uint32_t kSystemFed = 1u << 3;
// Key state bits, and the mouse buttons as keys.
constexpr uint32_t kRepeatBit = 1u << 1;
constexpr uint32_t kFirstBit = 1u << 2;
constexpr int32_t kMouseLeftKey = 240;
constexpr int32_t kMouseRightKey = 241;
constexpr int32_t kMouseMiddleKey = 242;

uint32_t Bit(int32_t button)
{
    return 1u << button;
}

int32_t gConsoleOpen;
int32_t ConsoleOpen()
{
    return gConsoleOpen;
}

class InputDevicesTest : public ::testing::Test
{
protected:
    VirtualCounter counter_;
    FakeInputBackEnd fake_;

    void SetUp() override
    {
        counter_.StartTimer();
        PDInitKeyCharMap();
        bz_Input_SetDisplay(640, 480, 0);
        gConsoleOpen = 0;
        bz_Input_SetConsoleQuery(ConsoleOpen);
        bzgKeyQueue = {};
        bzgKeyReleaseLatch = 0;
    }
    void TearDown() override
    {
        bz_Input_ShutdownAll();
        bz_Input_SetConsoleQuery(nullptr);
        bz_Input_SetDisplay(0, 0, 0);
    }

    // One frame of the given length, then the input update at its end.
    void Frame(uint32_t ms = 30)
    {
        counter_.AdvanceMs(ms);
        bz_Timer_SmoothFrame();
        bz_Input_Update();
    }

    static bool KeyBit(int32_t key, uint32_t bit)
    {
        return (bzgKeyboardDevice->keyState[key].bits & bit) != 0;
    }
};

TEST_F(InputDevicesTest, StartUpPlacesJoysticksKeyboardAndMouse)
{
    struct Case
    {
        int32_t joysticks;
        int32_t keyboardPad; // -1: a separate record
        int32_t mousePad;
        int32_t taken;
    };
    const Case cases[] = {
        {0, 0, 1, 2}, {1, 1, 2, 3}, {3, 3, -1, 4}, {4, -1, -1, 4}, {5, -1, -1, 4}};
    for (const Case &c : cases)
    {
        FakeInputBackEnd fake;
        for (int32_t j = 0; j < c.joysticks; ++j)
            fake.Attach(0x1234, static_cast<uint16_t>(j), "pad", j);
        bz_Input_Init();
        ASSERT_EQ(bzgPadsTaken, c.taken) << c.joysticks;
        for (int32_t j = 0; j < c.joysticks && j < 4; ++j)
        {
            EXPECT_EQ(bzgPads[j].type, kJoypadType);
            EXPECT_STREQ(bz_Input_TypeName(j), "PC JOYPAD");
        }
        if (c.joysticks == 5)
        {
            EXPECT_FALSE(fake.joysticks[4].opened);
        }
        ASSERT_NE(bzgKeyboardDevice, nullptr);
        ASSERT_NE(bzgMouseDevice, nullptr);
        EXPECT_NE(bzgKeyboardDevice, bzgMouseDevice);
        EXPECT_EQ(bzgKeyboardDevice->type, kKeyboardType);
        EXPECT_EQ(bzgMouseDevice->type, kMouseType);
        if (c.keyboardPad >= 0)
        {
            EXPECT_EQ(bzgKeyboardDevice, &bzgPads[c.keyboardPad]);
        }
        bool keyboardInArray = bzgKeyboardDevice >= bzgPads && bzgKeyboardDevice < bzgPads + 4;
        bool mouseInArray = bzgMouseDevice >= bzgPads && bzgMouseDevice < bzgPads + 4;
        EXPECT_EQ(keyboardInArray, c.keyboardPad >= 0) << c.joysticks;
        EXPECT_EQ(mouseInArray, c.mousePad >= 0) << c.joysticks;
        if (c.mousePad >= 0)
        {
            EXPECT_EQ(bzgMouseDevice, &bzgPads[c.mousePad]);
        }
        // Both read by the layer, not by window messages.
        EXPECT_FALSE(bzgKeyboardDevice->flags & kSystemFed);
        EXPECT_FALSE(bzgMouseDevice->flags & kSystemFed);
        EXPECT_NE(bzgMouseDevice->device, nullptr);
        bz_Input_ShutdownAll();
    }
}

TEST_F(InputDevicesTest, StartingAgainForANewDisplayModeReplacesTheDevices)
{
    fake_.Attach(0x1234, 1, "pad", 0);
    bz_Input_Init();
    FakeInputBackEnd::Key(30, true);
    Frame();
    bz_Input_SetDisplay(800, 600, 0);
    bz_Input_Init();
    EXPECT_EQ(bzgPadsTaken, 3);
    ASSERT_EQ(bzgKeyboardDevice, &bzgPads[1]);
    EXPECT_NE(bzgKeyboardDevice->device, nullptr);
    EXPECT_EQ(PDKeyDown(30), 0); // a fresh key state
    FakeInputBackEnd::Key(32, true);
    fake_.joysticks[0].state.buttons[0] = 0x80;
    Frame();
    EXPECT_EQ(PDKeyDown(32), 1);
    EXPECT_EQ(bzgPads[0].down, Bit(kButtonA));
}

TEST_F(InputDevicesTest, TheSystemsJoystickZeroBecomesPadZero)
{
    fake_.Attach(0x1111, 1, "first found", 2);
    fake_.Attach(0x2222, 2, "joystick zero", 0);
    bz_Input_Init();
    EXPECT_EQ(bzgPads[0].vidPid, 0x00022222u);
    EXPECT_EQ(bzgPads[0].firstJoystick, 1);
    EXPECT_STREQ(bzgPads[0].productName, "joystick zero");
    EXPECT_EQ(bzgPads[1].vidPid, 0x00011111u);
}

TEST_F(InputDevicesTest, ReleasingADeviceLetsGoOfItAndItsRecordReadsNothingMore)
{
    fake_.Attach(0x1234, 1, "pad", 0);
    bz_Input_Init();
    ASSERT_TRUE(fake_.joysticks[0].opened);
    fake_.joysticks[0].state.buttons[0] = 0x80;
    Frame();
    ASSERT_EQ(bzgPads[0].down, Bit(kButtonA));
    PDReleaseDevice(&bzgPads[0]);
    EXPECT_EQ(bzgPads[0].device, nullptr);
    EXPECT_FALSE(fake_.joysticks[0].opened); // the controller is closed
    // The record keeps its type but no longer reads the controller.
    EXPECT_EQ(bzgPads[0].type, kJoypadType);
    fake_.joysticks[0].state.buttons[0] = 0;
    fake_.joysticks[0].state.buttons[1] = 0x80;
    Frame();
    EXPECT_EQ(bzgPads[0].down, 0u);
    // The keyboard's device goes the same way; a second release and a null record do nothing.
    PDReleaseDevice(bzgKeyboardDevice);
    EXPECT_EQ(bzgKeyboardDevice->device, nullptr);
    FakeInputBackEnd::Key(30, true);
    Frame();
    EXPECT_EQ(PDKeyDown(30), 0);
    PDReleaseDevice(bzgKeyboardDevice);
    PDReleaseDevice(nullptr);
}

TEST_F(InputDevicesTest, InWindowModeTheCursorFeedsTheMouse)
{
    bz_Input_SetDisplay(640, 480, 1);
    bz_Input_Init();
    EXPECT_EQ(bzgMouseDevice->device, nullptr);
    EXPECT_TRUE(bzgMouseDevice->flags & kSystemFed);
    EXPECT_FALSE(bzgKeyboardDevice->flags & kSystemFed);
}

TEST_F(InputDevicesTest, WithoutTheLayerWindowMessagesFeedKeyboardAndMouse)
{
    KeepAlive keepAlive;
    fake_.failOpen = true;
    EXPECT_EQ(PDLoadDirectInput(), 0);
    bz_Input_Init();
    ASSERT_NE(bzgKeyboardDevice, nullptr);
    ASSERT_NE(bzgMouseDevice, nullptr);
    const uint32_t flags = kConnected | kKeyboardOrMouse | kSystemFed;
    EXPECT_EQ(bzgKeyboardDevice->flags, flags);
    EXPECT_EQ(bzgMouseDevice->flags, flags);
    EXPECT_EQ(PDVirtualKeyToCode(0x41), 30); // the virtual-key table was filled
    PDKeyboardMessage(1, 0x41, 0);
    Frame();
    EXPECT_TRUE(bzgKeyboardDevice->down & Bit(kLeftStickLeft)); // A
}

TEST_F(InputDevicesTest, ALayerThatFailsToStartIsReportedAMissingOneIsNot)
{
    KeepAlive keepAlive;
    struct Case
    {
        const char *what;
        bool unloaded; // the system has no layer at all
        bool failOpen; // the layer is there but does not start
        bool reported;
    };
    const Case cases[] = {
        {"starts", false, false, false},
        {"fails to start", false, true, true},
        {"missing", true, false, false},
    };
    for (const Case &c : cases)
    {
        FakeInputBackEnd fake;
        fake.failOpen = c.failOpen;
        if (c.unloaded)
            FakeInputBackEnd::Unload();
        const uint32_t reportsBefore = bz_Error_ReportCount();
        bz_Input_Init();
        ASSERT_NE(bzgKeyboardDevice, nullptr) << c.what;
        ASSERT_NE(bzgMouseDevice, nullptr) << c.what;
        // Without a started layer the window feeds the keyboard and the mouse.
        const bool windowFed = c.unloaded || c.failOpen;
        EXPECT_EQ((bzgKeyboardDevice->flags & kSystemFed) != 0, windowFed) << c.what;
        EXPECT_EQ((bzgMouseDevice->flags & kSystemFed) != 0, windowFed) << c.what;
        if (!c.reported)
        {
            EXPECT_EQ(bz_Error_ReportCount(), reportsBefore) << c.what;
        }
        else
        {
            ASSERT_EQ(bz_Error_ReportCount(), reportsBefore + 1) << c.what;
            EXPECT_STREQ(bz_Error_LastReportCaption(), "Direct input failed");
            // The failure's description, then the origin.
            const std::string text = bz_Error_LastReportText();
            EXPECT_EQ(text.rfind("The input system or the device has not been initialized.\n"
                                 "bzDX8_InputDevice ",
                                 0),
                      0u)
                << text;
        }
        bz_Input_ShutdownAll();
    }
}

TEST_F(InputDevicesTest, EachLayoutMapsItsRawButtonsStickAndDPad)
{
    struct Case
    {
        uint16_t vendor, product;
        int32_t rawA, rawStart, rawSelect;
        const char *dpadUp; // how the D-pad is pushed up
    };
    const Case cases[] = {
        {0x047D, 0x4003, 0, 9, 8, "rx"},
        {0x0925, 0x8866, 2, 8, 9, "pov"},
        {0x0B43, 0x0001, 2, 9, 8, "button"},
        {0x045E, 0x028E, 0, 9, 8, "button"},
    };
    for (const Case &c : cases)
    {
        FakeInputBackEnd fake;
        fake.Attach(c.vendor, c.product, "pad", 0);
        bz_Input_Init();
        PDJoyState2 &raw = fake.joysticks[0].state;
        raw.buttons[c.rawA] = 0x80;
        raw.buttons[c.rawStart] = 0x80;
        raw.y = -32768; // pushed up
        if (std::string(c.dpadUp) == "rx")
            raw.rx = -32768;
        else if (std::string(c.dpadUp) == "pov")
            raw.pov[0] = 0;
        else
            raw.buttons[12] = 0x80;
        Frame();
        const PadState &p = bzgPads[0];
        const uint32_t expected = Bit(kButtonA) | Bit(kButtonStart) | Bit(kLeftStickY) |
                                  Bit(kLeftStickUp) | Bit(kDpadY) | Bit(kDpadUp);
        EXPECT_EQ(p.down, expected) << std::hex << c.vendor;
        EXPECT_EQ(p.pressed, expected) << std::hex << c.vendor;
        EXPECT_FLOAT_EQ(p.value[kLeftStickY], 1.0f);
        raw = {};
        for (uint32_t &pov : raw.pov)
            pov = PD_DI_POV_CENTRED;
        raw.buttons[c.rawSelect] = 0x80;
        Frame();
        EXPECT_EQ(p.down, Bit(kButtonSelect)) << std::hex << c.vendor;
        EXPECT_EQ(p.pressed, Bit(kButtonSelect));
        bz_Input_ShutdownAll();
    }
}

TEST_F(InputDevicesTest, RightSticksAndTheRockerFollowTheirLayouts)
{
    fake_.Attach(0x0925, 0x8866, "z then rz", 0);
    fake_.Attach(0x1234, 0x0001, "rz then z", 1);
    fake_.Attach(0x047D, 0x4003, "rocker", 2);
    bz_Input_Init();
    fake_.joysticks[0].state.z = -32768; // negated: right
    fake_.joysticks[1].state.rz = 32767; // right
    fake_.joysticks[1].state.z = 32767;  // negated: down
    Frame();
    EXPECT_EQ(bzgPads[0].down, Bit(kRightStickX) | Bit(kRightStickRight));
    EXPECT_EQ(bzgPads[1].down,
              Bit(kRightStickX) | Bit(kRightStickRight) | Bit(kRightStickY) | Bit(kRightStickDown));
    // The rocker at rest holds neither shoulder; pushed either way, one.
    EXPECT_EQ(bzgPads[2].down, 0u);
    fake_.joysticks[2].state.rz = -20000;
    Frame();
    EXPECT_EQ(bzgPads[2].down, Bit(kShoulderL1));
    fake_.joysticks[2].state.rz = 20000;
    Frame();
    EXPECT_EQ(bzgPads[2].down, Bit(kShoulderR1));
}

TEST_F(InputDevicesTest, AKeyPressedAndReleasedInOneBatchIsDownForOneFrame)
{
    bz_Input_Init();
    FakeInputBackEnd::Key(30, true);
    FakeInputBackEnd::Key(30, false);
    Frame();
    EXPECT_EQ(PDKeyDown(30), 1);
    EXPECT_TRUE(bzgKeyboardDevice->down & Bit(kLeftStickLeft));
    EXPECT_TRUE(bzgKeyboardDevice->pressed & Bit(kLeftStickLeft));
    EXPECT_EQ(PDPopChar(), 'a');
    Frame();
    EXPECT_EQ(PDKeyDown(30), 0);
    EXPECT_FALSE(bzgKeyboardDevice->down & Bit(kLeftStickLeft));
    EXPECT_EQ(PDPopChar(), 0);
    // Pressed, let go and pressed again in one batch: held, also at the next read.
    FakeInputBackEnd::Key(30, true);
    FakeInputBackEnd::Key(30, false);
    FakeInputBackEnd::Key(30, true);
    Frame();
    EXPECT_EQ(PDKeyDown(30), 1);
    Frame();
    EXPECT_EQ(PDKeyDown(30), 1);
}

TEST_F(InputDevicesTest, AHeldKeyRepeatsAfterTheDelayAndQueuesItsCharacters)
{
    bz_Input_Init();
    FakeInputBackEnd::Key(42, true); // Shift: the characters are capitals
    FakeInputBackEnd::Key(30, true);
    std::vector<int32_t> repeats;
    for (int32_t frame = 1; frame <= 33; ++frame) // 30 ms frames: about a second
    {
        Frame(30);
        if (frame == 1)
        {
            EXPECT_FLOAT_EQ(bz_Input_FrameTime(), 0.03f);
        }
        if (KeyBit(30, kRepeatBit))
            repeats.push_back(frame);
        EXPECT_EQ(KeyBit(30, kFirstBit), frame == 1) << frame;
    }
    // Delay 0.2 s: the timer runs below 0 in frame 8 and fires in 9; interval 0.1 s: every
    // fifth frame after.
    EXPECT_EQ(repeats, (std::vector<int32_t>{1, 9, 14, 19, 24, 29}));
    // Both keys queue an entry at the press and at each repeat after the first frame: 'A'
    // for A (Shift is down), none for the Shift key itself.
    std::string typed;
    int32_t shiftEntries = 0;
    while (uint32_t key = PDPeekCharKey())
    {
        uint8_t c = PDPopChar();
        if (key == 30)
            typed += static_cast<char>(c);
        else
        {
            EXPECT_EQ(key, 42u);
            EXPECT_EQ(c, 0);
            ++shiftEntries;
        }
    }
    EXPECT_EQ(typed, "AAAAAA");
    EXPECT_EQ(shiftEntries, 6);
}

TEST_F(InputDevicesTest, WaitingForKeysReadsTheDevicesBetweenScans)
{
    bz_Input_Init();
    FakeInputBackEnd::Key(42, true);
    FakeInputBackEnd::Key(48, true);
    EXPECT_EQ(PDWaitForKey(), 48); // Shift is no key to wait for
    FakeInputBackEnd::Key(48, false);
    FakeInputBackEnd::Key(42, false);
    PDWaitAllKeysUp();
    EXPECT_EQ(PDGetFirstKeyDownAll(), 0);
}

TEST_F(InputDevicesTest, TypedCharactersOlderThanASecondAreDropped)
{
    bz_Input_Init();
    FakeInputBackEnd::Key(48, true);
    Frame(10);
    FakeInputBackEnd::Key(48, false);
    Frame(900);
    EXPECT_EQ(PDPeekChar(), 'b');
    Frame(200);
    EXPECT_EQ(PDPeekChar(), 0);
    EXPECT_EQ(PDPeekCharKey(), 0u);
}

TEST_F(InputDevicesTest, FocusLossReleasesKeysAndTheKeyboardComesBackWithIt)
{
    bz_Input_Init();
    FakeInputBackEnd::Key(30, true);
    Frame();
    ASSERT_EQ(PDKeyDown(30), 1);
    FakeInputBackEnd::Focus(false);
    for (int32_t i = 0; i < 3; ++i)
    {
        Frame();
        EXPECT_EQ(PDKeyDown(30), 0);
        EXPECT_EQ(bzgKeyboardDevice->down, 0u);
    }
    FakeInputBackEnd::Focus(true);
    Frame(); // acquired again
    FakeInputBackEnd::Key(32, true);
    Frame();
    EXPECT_EQ(PDKeyDown(32), 1);
}

TEST_F(InputDevicesTest, AnUnpluggedJoystickIsReleasedAndLetsGoOfItsKeys)
{
    fake_.Attach(0x1234, 1, "pad", 0);
    bz_Input_Init();
    fake_.joysticks[0].state.buttons[0] = 0x80; // A: key 130 + 6
    Frame();
    EXPECT_EQ(PDKeyDown(136), 1);
    fake_.Unplug(0);
    Frame();
    EXPECT_EQ(bzgPads[0].type, kNotConnected);
    EXPECT_EQ(bzgPads[0].device, nullptr);
    EXPECT_EQ(PDKeyDown(136), 0);
    Frame();
    EXPECT_EQ(bzgPads[0].down, 0u);
}

TEST_F(InputDevicesTest, TheJoystickMirrorNeverReleasesAKeyTheKeyboardHolds)
{
    fake_.Attach(0x1234, 1, "one", 0);
    fake_.Attach(0x1234, 2, "two", 1);
    bz_Input_Init();
    // Pad 1's keys are 146-161: its L1 is key 156, keypad Enter.
    FakeInputBackEnd::Key(156, true);
    fake_.joysticks[1].state.buttons[9] = 0x80; // START: key 147
    Frame();
    EXPECT_EQ(PDKeyDown(156), 1);
    EXPECT_EQ(PDKeyDown(147), 1);
    Frame();
    EXPECT_EQ(PDKeyDown(156), 1);
    // Pressed and let go on the pad, the key goes; the keyboard's stays.
    fake_.joysticks[1].state.buttons[6] = 0x80; // L1: key 156
    Frame();
    fake_.joysticks[1].state.buttons[6] = 0;
    fake_.joysticks[1].state.buttons[9] = 0;
    Frame();
    EXPECT_EQ(PDKeyDown(147), 0);
    EXPECT_EQ(PDKeyDown(156), 1);
}

TEST_F(InputDevicesTest, AnOpenConsoleClearsJoysticksAndTheMouseButNotTheKeyboard)
{
    fake_.Attach(0x1234, 1, "pad", 0);
    bz_Input_Init();
    fake_.joysticks[0].state.buttons[0] = 0x80;
    fake_.joysticks[0].state.x = 32767;
    FakeInputBackEnd::Key(30, true);
    FakeInputBackEnd::Button(0, true);
    gConsoleOpen = 1;
    Frame();
    EXPECT_EQ(bzgPads[0].down, 0u);
    EXPECT_EQ(bzgPads[0].pressed, 0u);
    EXPECT_FLOAT_EQ(bzgPads[0].value[kLeftStickX], 0.0f);
    EXPECT_EQ(bzgMouseDevice->down, 0u);
    EXPECT_TRUE(bzgKeyboardDevice->down & Bit(kLeftStickLeft));
    gConsoleOpen = 0;
    Frame();
    EXPECT_EQ(bzgPads[0].down, Bit(kButtonA) | Bit(kLeftStickX) | Bit(kLeftStickRight));
}

TEST_F(InputDevicesTest, TheMouseReportsMovementWheelAndButtonsWithinTheScreen)
{
    bz_Input_Init();
    PadState *m = bzgMouseDevice;
    FakeInputBackEnd::Move(-5000, 30);
    FakeInputBackEnd::Wheel(120);
    FakeInputBackEnd::Button(0, true);
    FakeInputBackEnd::Button(2, true);
    Frame();
    EXPECT_EQ(m->dx, -5000);
    EXPECT_EQ(m->x, 0);
    EXPECT_EQ(m->y, 30);
    EXPECT_EQ(m->wheel, 1);
    EXPECT_FLOAT_EQ(m->value[kLeftStickX], -5000.0f);
    EXPECT_FLOAT_EQ(m->value[kRightStickY], 1.0f);
    EXPECT_EQ(m->down, Bit(kButtonA) | Bit(kButtonC));
    EXPECT_EQ(m->click, 0x5u); // left and middle in the GUI's click word
    EXPECT_EQ(PDKeyDown(kMouseLeftKey), 1);
    EXPECT_EQ(PDKeyDown(kMouseMiddleKey), 1);
    EXPECT_EQ(PDKeyDown(kMouseRightKey), 0);
    FakeInputBackEnd::Wheel(-120);
    FakeInputBackEnd::Move(10000, 10000);
    Frame();
    EXPECT_EQ(m->wheel, -1);
    EXPECT_EQ(m->wheelTotal, 0);
    EXPECT_EQ(m->x, 640);
    EXPECT_EQ(m->y, 480);
    for (int32_t i = 0; i < 20; ++i)
    {
        Frame();
        EXPECT_EQ(m->repeat, 0u); // the mouse never repeats
    }
    FakeInputBackEnd::Button(0, false);
    Frame();
    EXPECT_EQ(m->down, Bit(kButtonC));
    EXPECT_EQ(m->click, 0x4u);
    EXPECT_EQ(PDKeyDown(kMouseLeftKey), 0);
    // A reader that takes the clicks resets the word; the next press sets its bit again.
    m->click = 0;
    FakeInputBackEnd::Button(1, true);
    Frame();
    EXPECT_EQ(m->click, 0x2u);
}

TEST_F(InputDevicesTest, WhileAimingInAWindowTheCursorStaysCentredAndShowsAtTheAimAfterwards)
{
    bz_Input_SetDisplay(640, 480, 1);
    bz_Input_Init();
    PadState *m = bzgMouseDevice;
    ASSERT_TRUE(m->flags & kSystemFed);
    fake_.cursorX = 100;
    fake_.cursorY = 50;
    Frame(); // tracking: the cursor is the position
    EXPECT_EQ(m->x, 100);
    EXPECT_EQ(m->dx, 100);
    for (int32_t frame = 0; frame < 3; ++frame)
    {
        PDSetCursorPos();
        EXPECT_EQ(fake_.cursorX, 320);
        EXPECT_EQ(fake_.cursorY, 240);
        fake_.cursorX += 5; // the user moves the mouse
        fake_.cursorY -= 2;
        Frame();
        EXPECT_EQ(m->dx, 5);
        EXPECT_EQ(m->dy, -2);
        EXPECT_EQ(fake_.cursorX, 320);
        EXPECT_EQ(fake_.cursorY, 240);
    }
    EXPECT_EQ(m->x, 115);
    EXPECT_EQ(m->y, 44);
    // Aiming stopped: the read of the last aiming frame was the first of ten; the cursor stays
    // centred until the tenth, which shows it at the aim.
    for (int32_t read = 2; read <= 10; ++read)
    {
        Frame();
        EXPECT_EQ(m->dx, 0);
        if (read < 10)
        {
            EXPECT_EQ(fake_.cursorX, 320) << read;
        }
    }
    EXPECT_EQ(fake_.cursorX, 115);
    EXPECT_EQ(fake_.cursorY, 44);
    // Tracking again.
    fake_.cursorX = 120;
    Frame();
    EXPECT_EQ(m->dx, 5);
    EXPECT_EQ(m->x, 120);
}

TEST_F(InputDevicesTest, AnAimPastTheWindowsEdgeShowsThePointerAtTheEdge)
{
    bz_Input_SetDisplay(640, 480, 1);
    bz_Input_Init();
    PadState *m = bzgMouseDevice;
    fake_.cursorX = 630;
    fake_.cursorY = 470;
    Frame();
    PDSetCursorPos();
    for (int32_t read = 1; read < 10; ++read)
        Frame();
    // The last read of the recentring goes past the right and bottom edges.
    fake_.cursorX += 25;
    fake_.cursorY += 25;
    Frame();
    EXPECT_EQ(m->x, 640);
    EXPECT_EQ(m->y, 480);
    EXPECT_EQ(fake_.cursorX, 640);
    EXPECT_EQ(fake_.cursorY, 480);
    Frame(); // tracking again: no movement was made
    EXPECT_EQ(m->dx, 0);
    EXPECT_EQ(m->dy, 0);
    EXPECT_EQ(m->x, 640);
    EXPECT_EQ(m->y, 480);
}

TEST_F(InputDevicesTest, TheCursorFedMouseReportsEachReadsWheelAndTheMessagesButtons)
{
    bz_Input_SetDisplay(640, 480, 1);
    bz_Input_Init();
    PadState *m = bzgMouseDevice;
    PDAddMouseWheel(1);
    PDAddMouseWheel(2);
    Frame();
    EXPECT_EQ(m->wheel, 3);
    EXPECT_EQ(m->wheelTotal, 3);
    EXPECT_FLOAT_EQ(m->value[kRightStickY], 3.0f);
    Frame();
    EXPECT_EQ(m->wheel, 0);
    EXPECT_EQ(m->wheelTotal, 3);
    PDAddMouseWheel(-1);
    Frame();
    EXPECT_EQ(m->wheel, -1);
    EXPECT_EQ(m->wheelTotal, 2);
    PDSetMouseButton(1, Bit(kButtonB), kMouseRightKey);
    Frame();
    EXPECT_EQ(m->down, Bit(kButtonB));
    EXPECT_EQ(m->pressed, Bit(kButtonB));
    EXPECT_EQ(m->click, 0x2u);
    EXPECT_EQ(PDKeyDown(kMouseRightKey), 1);
    PDSetMouseButton(0, Bit(kButtonB), kMouseRightKey);
    EXPECT_EQ(m->click, 0u);
    PDSetMouseButton(1, Bit(kButtonB), kMouseRightKey);
    // Setting the position moves the cursor there; the cursor's own offset is still reported.
    fake_.cursorX = 10;
    fake_.cursorY = 10;
    Frame();
    PDSetMousePosition(200, 100, 7);
    EXPECT_EQ(fake_.cursorX, 200);
    EXPECT_EQ(m->wheelTotal, 7);
    fake_.cursorX = 203;
    Frame();
    EXPECT_EQ(m->x, 203);
    EXPECT_EQ(m->dx, 3);
}

// Random key and mouse traffic against a plain model of what each frame must show: a key is
// down after a read when it is held at the end of the read's events or went down among them;
// every press queues one entry; the mouse's movement adds up and its position stays on screen.
TEST_F(InputDevicesTest, RandomTrafficAgreesWithAPlainModel)
{
    bz_Input_Init();
    bzgKeyboardDevice->repeatDelay = 1.0e6f; // no auto-repeat entries in the queue
    const uint32_t keys[] = {2, 16, 28, 30, 42, 57, 156, 200};
    bool held[BZ_KEY_COUNT] = {};
    int32_t presses = 0;
    int32_t x = 0;
    TestRandom random(66);
    for (int32_t frame = 0; frame < 400; ++frame)
    {
        bool pressedNow[BZ_KEY_COUNT] = {};
        int32_t events = static_cast<int32_t>(random.Uniform(0.0f, 20.0f));
        int32_t dxSum = 0;
        for (int32_t e = 0; e < events; ++e)
        {
            uint32_t key = keys[static_cast<size_t>(random.Uniform(0.0f, 7.999f))];
            bool down = random.Chance(0.5f);
            if (down != held[key])
            {
                held[key] = down;
                if (down)
                {
                    pressedNow[key] = true;
                    ++presses;
                }
            }
            FakeInputBackEnd::Key(key, down);
            if (random.Chance(0.3f))
            {
                int32_t dx = static_cast<int32_t>(random.Uniform(-200.0f, 200.0f));
                FakeInputBackEnd::Move(dx, 0);
                dxSum += dx;
            }
        }
        Frame(20);
        x = std::min(640, std::max(0, x + dxSum));
        for (uint32_t key : keys)
            ASSERT_EQ(PDKeyDown(static_cast<int32_t>(key)), held[key] || pressedNow[key] ? 1 : 0)
                << "frame " << frame << " key " << key;
        ASSERT_EQ(bzgMouseDevice->dx, dxSum) << frame;
        ASSERT_EQ(bzgMouseDevice->x, x) << frame;
        // Entries older than a second have been dropped: count what is left over the frames.
        int32_t queued = 0;
        while (PDPopCharKey())
            ++queued;
        ASSERT_EQ(queued, presses) << frame;
        presses = 0;
    }
}

// The whole road with the window system's own events and virtual controllers of the four
// layouts: three read raw by their vendor and product, one as a game controller.
TEST(InputDevicesSystem, PushedEventsAndVirtualControllersReachThePads)
{
    ScopedEnvironment environment{"SDL_VIDEODRIVER"};
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    VirtualCounter counter;
    counter.StartTimer();
    PDInitKeyCharMap();
    bz_Input_SetDisplay(640, 480, 0);
    bzgKeyQueue = {};
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);
    if (SDL_NumJoysticks() > 0)
    {
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        GTEST_SKIP() << "controllers of the machine are attached: the pad count is not ours";
    }
    struct Pad
    {
        uint16_t vendor, product;
        bool controller;
        int32_t rawA; // the raw button that is BUTTON_A
        int32_t rawStart;
        SDL_Joystick *joystick;
    };
    Pad pads[] = {
        {0x047D, 0x4003, false, 0, 9, nullptr},
        {0x0925, 0x8866, false, 2, 8, nullptr},
        {0x0B43, 0x0001, false, 2, 9, nullptr},
        {0x1234, 0x0042, true, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_START, nullptr}};
    for (Pad &p : pads)
    {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = p.controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = p.controller ? SDL_CONTROLLER_AXIS_MAX : 6;
        desc.nbuttons = p.controller ? SDL_CONTROLLER_BUTTON_MAX : 16;
        desc.nhats = p.controller ? 0 : 1;
        desc.vendor_id = p.vendor;
        desc.product_id = p.product;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        p.joystick = SDL_JoystickOpen(index);
        ASSERT_NE(p.joystick, nullptr);
    }

    bz_Input_Init();
    ASSERT_EQ(bzgPadsTaken, 4);
    EXPECT_NE(bzgKeyboardDevice, nullptr);
    EXPECT_NE(bzgMouseDevice, nullptr);
    for (const Pad &p : pads)
    {
        SDL_JoystickSetVirtualButton(p.joystick, p.rawA, SDL_PRESSED);
        SDL_JoystickSetVirtualButton(p.joystick, p.rawStart, SDL_PRESSED);
    }
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_RETURN;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    counter.AdvanceMs(20);
    bz_Timer_SmoothFrame();
    bz_Input_Update();
    for (const Pad &p : pads)
    {
        const uint32_t vidPid = p.vendor | static_cast<uint32_t>(p.product) << 16;
        const PadState *pad = nullptr;
        for (const PadState &candidate : bzgPads)
            if (candidate.vidPid == vidPid)
                pad = &candidate;
        ASSERT_NE(pad, nullptr) << std::hex << vidPid;
        EXPECT_EQ(pad->type, kJoypadType);
        EXPECT_EQ(pad->down, Bit(kButtonA) | Bit(kButtonStart)) << std::hex << vidPid;
    }
    // The system's joystick 0, whichever it is, is pad 0.
    EXPECT_EQ(bzgPads[0].firstJoystick, 1);
    EXPECT_EQ(PDKeyDown(28), 1);
    EXPECT_EQ(PDPopChar(), 10);

    bz_Input_ShutdownAll();
    for (Pad &p : pads)
        SDL_JoystickClose(p.joystick);
    for (int n = SDL_NumJoysticks(); n > 0; --n)
        SDL_JoystickDetachVirtual(n - 1);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    bz_Input_SetDisplay(0, 0, 0);
}
} // namespace
