// Named controls on the scripted device layer: the key names, the keys-file reader with its
// bad input, the pads serving each player, the four queries frame by frame, and the keys file
// written back.
#include "controls/Controls.h"
#include "core/Clock.h"
#include "core/Error.h"
#include "input/Keyboard.h"
#include "input/Pad.h"
#include "support/ClockVirtualCounter.h"
#include "support/FakeInputBackEnd.h"
#include "support/RawAllocFailure.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>

namespace
{
int32_t gConsoleOpen;
int32_t ConsoleOpen()
{
    return gConsoleOpen;
}

enum Control
{
    kFire,
    kScope,
    kCheatCam,
    kAccept,
    kJump,
    kPause,
    kControlCount,
};
const char *const kNames[kControlCount] = {"FIRE", "SCOPE", "CHEAT_CAM", "ACCEPT", "JUMP", "PAUSE"};

const char *const kFixture = "// the test keys\n"
                             "[FIRE]\n"
                             "PC_MOUSE_LEFT\n"
                             "PC_LCONTROL // the second fire key\n"
                             "XBOX_RIGHT_TRIGGER\n"
                             "ps2_r1\n"
                             "Gc_Trigger_R\n"
                             "[CHEAT_CAM]\n"
                             "PC_LSHIFT,PC_F12\n"
                             "\n"
                             "[ACCEPT]\n"
                             "pc_return   \r\n"
                             "BUT_A\n"
                             "[JUMP]\n"
                             "PC_LSHIFT,PC_SPACE\n"
                             "[PAUSE]\n"
                             "ANY\n";

// Device kinds of the key-name rows and of a binding's device slot.
constexpr int32_t kKeyboardKind = 0;
constexpr int32_t kPadKind = 1;
constexpr int32_t kMouseKind = 2;
// Kinds of an analog report.
constexpr int32_t kAnalogNone = 0;
constexpr int32_t kAnalogDigital = 1;
constexpr int32_t kAnalogAxis = 2;
constexpr int32_t kAnalogAxisSecond = 3;
constexpr int32_t kAnalogMouse = 4;
// Pad types.
constexpr uint32_t kKeyboardType = 2;
constexpr uint32_t kMouseType = 3;

// Key codes.
constexpr uint32_t kLeftControl = 29;
constexpr uint32_t kLeftShift = 42;
constexpr uint32_t kSpace = 57;
constexpr uint32_t kF12 = 88;
constexpr uint32_t kReturn = 28;
constexpr uint32_t kQ = 16;

class ControlsTest : public ::testing::Test
{
protected:
    VirtualCounter counter_;
    FakeInputBackEnd fake_;
    ScopedTempDir dir_;

    void SetUp() override
    {
        counter_.StartTimer();
        PDInitKeyCharMap();
        bz_Input_SetDisplay(640, 480, 0);
        gConsoleOpen = 0;
        bz_Input_SetConsoleQuery(ConsoleOpen);
        bzgKeyQueue = {};
        bzgKeyReleaseLatch = 0;
        bzgControls.anyKeyLatch = 0;
        bz_Controls_SetCurrentPlayer(-1);
    }
    void TearDown() override
    {
        bz_Controls_Free();
        bz_Controls_SetCurrentPlayer(-1);
        bz_Input_ShutdownAll();
        bz_Input_SetConsoleQuery(nullptr);
        bz_Input_SetDisplay(0, 0, 0);
    }

    static void Write(const std::string &name, const std::string &text)
    {
        std::ofstream(name, std::ios::binary) << text;
    }
    static std::string Read(const std::string &name)
    {
        std::ifstream in(name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int32_t LoadFixture()
    {
        Write("Controls.txt", kFixture);
        return bz_Controls_LoadKeys(kNames, "Controls.txt", kControlCount);
    }
    // One frame of the given length, then the input update at its end.
    void Frame(uint32_t ms = 30)
    {
        counter_.AdvanceMs(ms);
        bz_Timer_SmoothFrame();
        bz_Input_Update();
    }
    static void Key(uint32_t code, bool down) { FakeInputBackEnd::Key(code, down); }
};

TEST(ControlKeyNames, RowsAndLookup)
{
    struct Case
    {
        const char *name;
        int32_t device;
        int32_t code;
    };
    const Case cases[] = {
        {"LSTICK_X", kPadKind, 0},
        {"r1", kPadKind, 22}, // R1 and L2 cross over
        {"L2", kPadKind, 21},
        {"SELECT", kPadKind, 29},
        {"any", kKeyboardKind, -1},
        {"PC_JOYSTICK_1", kPadKind, 24},
        {"PC_JOYSTICK_DOWN", kPadKind, 5},
        {"PC_ESC", kKeyboardKind, 1},
        {"Pc_LShift", kKeyboardKind, 42},
        {"PC_F", kKeyboardKind, 33},
        {"PC_F1", kKeyboardKind, 59},
        {"PC_F10", kKeyboardKind, 68},
        {"PC_F11", kKeyboardKind, 87},
        {"PC_F15", kKeyboardKind, 102},
        {"PC_NUM_LOCK", kKeyboardKind, 69},
        {"PC_NUMPAD_NUM_LOCK", kKeyboardKind, 69},
        {"PC_ENTER", kKeyboardKind, 28},
        {"PC_NUMPAD_ENTER", kKeyboardKind, 156},
        {"PC_RALT", kKeyboardKind, 184},
        {"PC_APPS", kKeyboardKind, 221},
        {"PC_MOUSE_MIDDLE", kKeyboardKind, 242},
        {"PC_MOUSE_ANY", kKeyboardKind, -2},
        {"PC_MOUSE_X", kMouseKind, 0},
        {"pc_mouse_wheel_down", kMouseKind, 12},
    };
    for (const Case &c : cases)
    {
        const int32_t row = bz_Controls_FindKeyName(c.name);
        ASSERT_GE(row, 0) << c.name;
        EXPECT_EQ(bzgControlKeyNames[row].device, c.device) << c.name;
        EXPECT_EQ(bzgControlKeyNames[row].code, c.code) << c.name;
    }
    // The rows' places: 30 pad names, ANY, the ten joystick names, the keyboard, the mouse.
    EXPECT_EQ(bz_Controls_FindKeyName("LSTICK_X"), 0);
    EXPECT_EQ(bz_Controls_FindKeyName("ANY"), 30);
    EXPECT_EQ(bz_Controls_FindKeyName("PC_JOYSTICK_2"), 31);
    EXPECT_EQ(bz_Controls_FindKeyName("PC_ESC"), 41);
    EXPECT_EQ(bz_Controls_FindKeyName("PC_MOUSE_WHEEL_DOWN"), 160);
    for (const char *unknown : {"", "PC_", "PC_LSHIFTX", "LSTICK", "PC_F16", "XBOX_BUTTON_A"})
        EXPECT_EQ(bz_Controls_FindKeyName(unknown), -1) << unknown;
    EXPECT_EQ(bz_Controls_FindKeyName(nullptr), -1);
}

TEST_F(ControlsTest, LoadResultsAndTheKeyboardKeyMap)
{
    bz_Input_Init();
    EXPECT_EQ(bz_Controls_GetPlayerCount(), 0);
    EXPECT_EQ(bz_Controls_LoadKeys(kNames, "Missing.txt", kControlCount), -1);
    EXPECT_EQ(bz_Controls_GetPlayerCount(), 0);
    ASSERT_EQ(LoadFixture(), 4);
    EXPECT_EQ(bz_Controls_GetPlayerCount(), 4);
    // The keyboard keys in the order the file names them, the repeated Shift once.
    const int32_t expected[] = {240, 29, 42, 88, 28, 57};
    for (int32_t slot = 0; slot < 6; ++slot)
        EXPECT_EQ(bz_Input_GetKeySlot(slot), expected[slot]) << slot;
    EXPECT_EQ(bz_Input_GetKeySlot(6), 18); // left at its default (E)
    EXPECT_EQ(bzgControls.mappedKeyCount, 6);
    // Each player has the combinations; the passed-over lines are not among them.
    for (int32_t player = 0; player < 8; ++player)
    {
        EXPECT_EQ(bzgControls.controls[kFire].combinationCount[player], 2);
        EXPECT_EQ(bzgControls.controls[kScope].combinationCount[player], 0);
        EXPECT_EQ(bzgControls.controls[kCheatCam].combinationCount[player], 1);
        EXPECT_EQ(bzgControls.controls[kCheatCam].combinations[player][0].keyCount, 2);
    }
    const bzControlBinding &accept = bzgControls.controls[kAccept].combinations[0][1].bindings[0];
    EXPECT_EQ(accept.deviceSlot, kPadKind);
    EXPECT_EQ(accept.button, 24);

    KeepAlive keep;
    Write("Bad.txt", "[FIRE]\nPC_A\n[JUMP]\nPC_SPACE,PC_NOPE\n");
    EXPECT_EQ(bz_Controls_LoadKeys(kNames, "Bad.txt", kControlCount), 0);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Couldn't understand key name");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Name = PC_NOPE"), std::string::npos);
    EXPECT_EQ(bz_Controls_GetPlayerCount(), 0);
    EXPECT_EQ(bz_Control_Held(kFire, -1), 0);
}

TEST_F(ControlsTest, PlayersAndTheirPads)
{
    fake_.Attach(0x1111, 0x0001, "first", 0);
    fake_.Attach(0x1111, 0x0002, "second", 1);
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    // The joysticks serve players 0 and 1; the keyboard and the mouse player 0.
    EXPECT_EQ(bzgControls.padSlots[0][kPadKind], 0);
    EXPECT_EQ(bzgControls.padSlots[1][kPadKind], 1);
    EXPECT_EQ(bzgControls.padSlots[0][kKeyboardKind], 2);
    EXPECT_EQ(bzgControls.padSlots[0][kMouseKind], 3);
    EXPECT_EQ(bzgControls.padSlots[1][kKeyboardKind], -1);

    // The second joystick's A: player 1, who becomes the current player.
    fake_.joysticks[1].state.buttons[0] = 0x80;
    Frame();
    EXPECT_EQ(bz_Control_Held(kAccept, 0), 0);
    EXPECT_EQ(bz_Control_Held(kAccept, 1), 2);
    EXPECT_EQ(bz_Control_Held(kAccept, -2), 2);
    EXPECT_EQ(bz_Controls_GetCurrentPlayer(), 1);
    EXPECT_EQ(bz_Control_Held(kAccept, -2), 2);
    // Players out of range, and controls out of range.
    for (int32_t player : {8, -3, 100})
        EXPECT_EQ(bz_Control_Held(kAccept, player), 0) << player;
    for (int32_t control : {-1, int32_t{kControlCount}})
        EXPECT_EQ(bz_Control_Held(control, 1), 0) << control;
    // A disabled player has no pads; -1 disables and enables everyone.
    bz_Controls_DisablePlayer(1);
    EXPECT_EQ(bz_Control_Held(kAccept, 1), 0);
    bz_Controls_EnablePlayer(1);
    EXPECT_EQ(bz_Control_Held(kAccept, 1), 2);
    bz_Controls_DisablePlayer(-1);
    EXPECT_EQ(bz_Control_Held(kAccept, -1), 0);
    bz_Controls_EnablePlayer(-1);
    EXPECT_EQ(bz_Control_Held(kAccept, -1), 2);
    // A control without a section never fires.
    Key(kQ, true);
    FakeInputBackEnd::Button(0, true);
    Frame();
    for (int32_t player = -1; player < 8; ++player)
        EXPECT_EQ(bz_Control_Held(kScope, player), 0) << player;
    EXPECT_EQ(bz_Control_Held(kFire, -1), 1); // the mouse button, through its key
}

TEST_F(ControlsTest, KeysAndMouseKeepTheirPlayerWhenJoysticksFillTheArray)
{
    for (int32_t i = 0; i < 4; ++i)
        fake_.Attach(0x1111, static_cast<uint16_t>(i + 1), "pad", i);
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    Key(kLeftControl, true);
    Frame();
    EXPECT_EQ(bz_Control_Held(kFire, 0), 1);
    EXPECT_EQ(bz_Control_Held(kFire, 3), 0);
    EXPECT_EQ(bzgControls.padSlots[3][kPadKind], 3);
}

TEST_F(ControlsTest, CombinationsHoldTogetherAndPressTogether)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    struct Step
    {
        int32_t press;   // key going down before the frame, or 0
        int32_t release; // key going up, or 0
        int32_t held;
        int32_t pressed;
    };
    // Shift first, then Space: held, never pressed. Both in one frame: pressed once.
    const Step steps[] = {
        {kSpace, 0, 0, 0},     {0, kSpace, 0, 0},     {kLeftShift, 0, 0, 0},
        {kSpace, 0, 1, 0},     {0, 0, 1, 0},          {0, kSpace, 0, 0},
        {0, kLeftShift, 0, 0}, {kLeftShift, 0, 0, 0}, {0, kLeftShift, 0, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i)
    {
        if (steps[i].press)
            Key(static_cast<uint32_t>(steps[i].press), true);
        if (steps[i].release)
            Key(static_cast<uint32_t>(steps[i].release), false);
        Frame();
        EXPECT_EQ(bz_Control_Held(kJump, 0), steps[i].held) << i;
        EXPECT_EQ(bz_Control_Pressed(kJump, 0), steps[i].pressed) << i;
    }
    Key(kLeftShift, true);
    Key(kSpace, true);
    Frame();
    EXPECT_EQ(bz_Control_Held(kJump, 0), 1);
    EXPECT_EQ(bz_Control_Pressed(kJump, 0), 1);
    EXPECT_EQ(bz_Control_Pressed(kJump, 0), 1); // left in place
    EXPECT_EQ(bz_Control_TakePress(kJump, 0), 1);
    EXPECT_EQ(bz_Control_TakePress(kJump, 0), 0); // taken
    EXPECT_EQ(bz_Control_Pressed(kJump, 0), 0);
    EXPECT_EQ(bz_Control_Held(kJump, 0), 1);
    EXPECT_EQ(bzgControls.controls[kJump].matched[0], 0);
    Frame();
    EXPECT_EQ(bz_Control_Pressed(kJump, 0), 0);
    // A press is taken by a binding that passes even when a later one of its combination fails.
    Key(kSpace, false);
    Key(kLeftShift, false);
    Frame();
    Key(kLeftShift, true);
    Frame();
    const uint32_t shiftBit = 1u << 2; // Shift took the keyboard pad's third slot
    ASSERT_NE(bzgKeyboardDevice->pressed & shiftBit, 0u);
    EXPECT_EQ(bz_Control_TakePress(kJump, 0), 0);
    EXPECT_EQ(bzgKeyboardDevice->pressed & shiftBit, 0u);
    // The mouse outside the array is still read: its left button fires through its key.
    Key(kLeftControl, false);
    FakeInputBackEnd::Button(0, true);
    Frame();
    EXPECT_EQ(bz_Control_Held(kFire, 0), 1);
    FakeInputBackEnd::Button(0, false);
    Frame();
    EXPECT_EQ(bz_Control_Held(kFire, 0), 0);
}

TEST_F(ControlsTest, SplitKeyboardsServeAPlayerEachWithTheMouseAfterThem)
{
    Write("Controls.txt", kFixture);
    // Records by type alone: a mouse before any keyboard, two keyboards, a mouse.
    const uint32_t types[4] = {kMouseType, kKeyboardType, kKeyboardType, kMouseType};
    for (int32_t i = 0; i < 4; ++i)
    {
        bzgPads[i].type = types[i];
        bzgPads[i].flags = 1; // connected
    }
    ASSERT_EQ(bz_Controls_LoadKeysSplit(kNames, "Controls.txt", kControlCount), 4);
    EXPECT_EQ(bzgControls.padSlots[0][kKeyboardKind], 1);
    EXPECT_EQ(bzgControls.padSlots[1][kKeyboardKind], 2);
    EXPECT_EQ(bzgControls.padSlots[0][kMouseKind], -1);
    EXPECT_EQ(bzgControls.padSlots[1][kMouseKind], 3);
    // Without the split, player 0 takes the last of each.
    ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Controls.txt", kControlCount), 4);
    EXPECT_EQ(bzgControls.padSlots[0][kKeyboardKind], 2);
    EXPECT_EQ(bzgControls.padSlots[0][kMouseKind], 3);
    EXPECT_EQ(bzgControls.padSlots[1][kKeyboardKind], -1);
    for (PadState &pad : bzgPads)
        pad = {};
}

TEST_F(ControlsTest, TheConsoleStopsAllButTheKeyboardsRepeat)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    Key(kLeftControl, true);
    Frame();
    gConsoleOpen = 1;
    EXPECT_EQ(bz_Control_Repeat(kFire, 0), 1);
    EXPECT_EQ(bz_Control_Held(kFire, 0), 0);
    EXPECT_EQ(bz_Control_Pressed(kFire, 0), 0);
    EXPECT_EQ(bz_Control_TakePress(kFire, 0), 0);
    gConsoleOpen = 0;
    // The press was taken while the console was open.
    EXPECT_EQ(bz_Control_Pressed(kFire, 0), 0);
    EXPECT_EQ(bz_Control_Held(kFire, 0), 1);
}

TEST_F(ControlsTest, RepeatsFollowTheKeyboardAndTheMouseButtonKey)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    FakeInputBackEnd::Button(0, true); // PC_MOUSE_LEFT, key 240
    // 0.05 s frames: the first frame, then each 0.1 s once 0.2 s have passed.
    std::string fired;
    for (int32_t frame = 0; frame < 12; ++frame)
    {
        Frame(50);
        fired += bz_Control_Repeat(kFire, 0) ? '1' : '0';
    }
    EXPECT_EQ(fired.substr(0, 5), "10000");
    EXPECT_NE(fired.substr(5).find('1'), std::string::npos);
    EXPECT_NE(fired.substr(5).find('0'), std::string::npos);
    FakeInputBackEnd::Button(0, false);
    Frame(50);
    Frame(50);
    EXPECT_EQ(bz_Control_Repeat(kFire, 0), 0);
}

TEST_F(ControlsTest, AnyKeyFiresOnceUntilEveryKeyIsUp)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    Frame();
    EXPECT_EQ(bz_Control_TakePress(kPause, 0), 0);
    Key(kQ, true);
    Frame();
    EXPECT_EQ(bz_Control_TakePress(kPause, 0), 1);
    EXPECT_EQ(bz_Control_TakePress(kPause, 0), 0);
    EXPECT_EQ(bz_Control_Held(kPause, 0), 1);
    Key(kReturn, true); // a second key while the first is held
    Frame();
    EXPECT_EQ(bz_Control_Pressed(kPause, 0), 0);
    Key(kQ, false);
    Key(kReturn, false);
    Frame();
    EXPECT_EQ(bz_Control_Pressed(kPause, 0), 0); // clears the latch
    Key(kF12, true);
    Frame();
    EXPECT_EQ(bz_Control_Pressed(kPause, -1), 1);
    EXPECT_EQ(bz_Controls_GetCurrentPlayer(), 0);
}

TEST_F(ControlsTest, ExcessIsReportedAndLeftOut)
{
    bz_Input_Init();
    KeepAlive keep;
    // Eleven combinations, and a combination of eleven keys.
    std::string text = "[FIRE]\n";
    for (int32_t i = 0; i < 11; ++i)
        text += "PC_" + std::to_string(i % 10) + "\n";
    text += "[SCOPE]\nPC_Q,PC_W,PC_E,PC_R,PC_T,PC_Y,PC_U,PC_I,PC_O,PC_P,PC_A\n";
    // Thirty-one different keys: the last gets no place and never passes.
    text += "[ACCEPT]\nPC_S,PC_D,PC_F,PC_G,PC_H\nPC_J,PC_K,PC_L,PC_Z,PC_X\nPC_C\nPC_X\n";
    Write("Many.txt", text);
    const uint32_t reportsBefore = bz_Error_ReportCount();
    ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Many.txt", kControlCount), 4);
    EXPECT_EQ(bz_Error_ReportCount() - reportsBefore, 3u);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Too many different keys mapped");
    EXPECT_EQ(bzgControls.controls[kFire].combinationCount[0], 10);
    EXPECT_EQ(bzgControls.controls[kScope].combinations[0][0].keyCount, 10);
    EXPECT_EQ(bzgControls.controls[kAccept].combinationCount[0], 4);
    EXPECT_EQ(bzgControls.mappedKeyCount, 30);
    const bzControlBinding &last = bzgControls.controls[kAccept].combinations[0][2].bindings[0];
    EXPECT_EQ(last.button, BZ_CONTROL_NO_BUTTON);
    Key(46, true); // C: no place
    Frame();
    EXPECT_EQ(bz_Control_Held(kAccept, 0), 0);
    Key(46, false);
    Key(45, true); // X, the thirtieth key
    Frame();
    EXPECT_EQ(bz_Control_Held(kAccept, 0), 1);
}

TEST_F(ControlsTest, DamagedFilesFailCleanly)
{
    using namespace std::string_literals;
    bz_Input_Init();
    KeepAlive keep;
    struct Case
    {
        const char *what;
        std::string text;
        int32_t result;
    };
    const Case cases[] = {
        {"long line", "[FIRE]\n" + std::string(600, 'A') + "\n", 0},
        {"long passed-over line", "[FIRE]\nXBOX_" + std::string(600, 'A') + "\nPC_A\n", 4},
        {"binary bytes", "[FIRE]\nPC_A\x01\x02PC_B\n\xff\xfe\n"s, 0},
        {"empty name", "[FIRE]\nPC_A,,PC_B\n", 0},
        {"trailing comma", "[FIRE]\nPC_A,\n", 0},
        {"empty file", "", 4},
        {"heading only at the end", "[FIRE]", 4},
        {"zero bytes", "[FIRE]\nPC_A\0PC_B\n"s, 4},
        {"comment after a key", "[FIRE]\nPC_A // the fire key\n", 4},
    };
    for (const Case &c : cases)
    {
        Write("Damaged.txt", c.text);
        EXPECT_EQ(bz_Controls_LoadKeys(kNames, "Damaged.txt", kControlCount), c.result) << c.what;
    }
}

TEST_F(ControlsTest, WrittenKeysReadBackTheSame)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    ASSERT_EQ(bz_Controls_WriteKeys("Written.txt", 0), 1);
    EXPECT_EQ(Read("Written.txt"), "\n[FIRE]\nPC_MOUSE_LEFT\nPC_LCONTROL\n"
                                   "\n[SCOPE]\n"
                                   "\n[CHEAT_CAM]\nPC_LSHIFT,PC_F12\n"
                                   "\n[ACCEPT]\nPC_RETURN\nBUT_A\n"
                                   "\n[JUMP]\nPC_LSHIFT,PC_SPACE\n"
                                   "\n[PAUSE]\nANY\n");
    EXPECT_EQ(bz_Controls_WriteKeys("Written.txt", 8), 0);
    EXPECT_EQ(bz_Controls_WriteKeys("Written.txt", -1), 0);
    EXPECT_EQ(bz_Controls_LoadKeys(kNames, "Written.txt", kControlCount), 4);
    ASSERT_EQ(bz_Controls_WriteKeys("Again.txt", 3), 1);
    EXPECT_EQ(Read("Again.txt"), Read("Written.txt"));
}

TEST_F(ControlsTest, AnalogReadingsReportChangesAndRememberTheirKind)
{
    fake_.Attach(0x1111, 0x0001, "pad", 0);
    bz_Input_Init();
    Write("Analog.txt", "[SCOPE]\nLSTICK_X\nBUT_A\n[JUMP]\nRSTICK_X\n[FIRE]\nPC_MOUSE_X\n");
    ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Analog.txt", kControlCount), 4);
    float value = -5.0f;
    int32_t kind = -5;
    auto analog = [&](int32_t control)
    {
        bz_Control_GetAnalog(control, 0, &value, &kind);
        return std::make_pair(value, kind);
    };
    using Reading = std::pair<float, int32_t>;
    Frame();
    EXPECT_EQ(analog(kScope), Reading(0.0f, kAnalogNone));
    // The left stick is an analog axis marked in both capability words.
    fake_.joysticks[0].state.x = 32767;
    Frame();
    EXPECT_EQ(analog(kScope), Reading(1.0f, kAnalogAxisSecond));
    EXPECT_EQ(analog(kScope), Reading(1.0f, kAnalogAxisSecond)); // remembered
    EXPECT_FLOAT_EQ(bz_Control_GetStrongestValue(kScope, 0), 1.0f);
    EXPECT_FLOAT_EQ(bz_Control_GetStrongestValue(kScope, 4), 0.0f);
    // Back to rest: the change is reported once, then the held button reads as digital.
    fake_.joysticks[0].state.x = 0;
    fake_.joysticks[0].state.buttons[0] = 0x80;
    Frame();
    EXPECT_EQ(analog(kScope), Reading(0.0f, kAnalogAxisSecond));
    EXPECT_EQ(analog(kScope), Reading(1.0f, kAnalogDigital));
    fake_.joysticks[0].state.buttons[0] = 0;
    Frame();
    EXPECT_EQ(analog(kScope), Reading(0.0f, kAnalogDigital));
    EXPECT_EQ(bzgControls.controls[kScope].matched[0], 1);
    // The right stick is analog in the first word only.
    fake_.joysticks[0].state.rz = 32767;
    Frame();
    EXPECT_EQ(analog(kJump), Reading(1.0f, kAnalogAxis));
    // The mouse: its value halved by the binding, and halved again by the reading.
    FakeInputBackEnd::Move(40, 0);
    Frame();
    const float counts = bzgMouseDevice->value[0]; // dx
    ASSERT_NE(counts, 0.0f);
    const bzControlBinding *mouse = &bzgControls.controls[kFire].combinations[0][0].bindings[0];
    EXPECT_FLOAT_EQ(bz_Control_BindingValue(mouse, 0), counts * 0.5f);
    EXPECT_FLOAT_EQ(bz_Control_BindingValue(mouse, 1), 0.0f); // player 1 has no mouse
    EXPECT_EQ(analog(kFire), Reading(counts * 0.25f, kAnalogMouse));
    // Out of range.
    bz_Control_GetAnalog(kFire, 8, &value, &kind);
    EXPECT_EQ(Reading(value, kind), Reading(0.0f, kAnalogNone));
}

// A binding whose pad is gone reads 0.0 as an analog axis: the drop from the stick's last value
// is reported and remembered, and the stick is reported again when the pad comes back.
TEST_F(ControlsTest, AnalogReadingWithoutItsPadReportsTheDrop)
{
    fake_.Attach(0x1111, 0x0001, "pad", 0);
    bz_Input_Init();
    Write("Analog.txt", "[SCOPE]\nLSTICK_X\n");
    ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Analog.txt", kControlCount), 4);
    float value = -5.0f;
    int32_t kind = -5;
    auto analog = [&]
    {
        bz_Control_GetAnalog(kScope, 0, &value, &kind);
        return std::make_pair(value, kind);
    };
    using Reading = std::pair<float, int32_t>;
    const bzControlBinding &stick = bzgControls.controls[kScope].combinations[0][0].bindings[0];
    fake_.joysticks[0].state.x = 32767;
    Frame();
    ASSERT_EQ(analog(), Reading(1.0f, kAnalogAxisSecond));
    bz_Controls_DisablePlayer(0);
    EXPECT_EQ(analog(), Reading(0.0f, kAnalogAxis));
    EXPECT_FLOAT_EQ(stick.lastValue[0], 0.0f);
    EXPECT_EQ(analog(), Reading(0.0f, kAnalogAxis)); // remembered
    bz_Controls_EnablePlayer(0);
    EXPECT_EQ(analog(), Reading(1.0f, kAnalogAxisSecond));
    EXPECT_FLOAT_EQ(stick.lastValue[0], 1.0f);
}

// Memory that runs out at each step of a load in turn: whatever the load leaves behind, no
// player holds a count of combinations without their array, nor a combination a count of keys
// without its bindings, and the queries, the analog readings and the keys writer run over it.
TEST_F(ControlsTest, ALoadCutShortByMemoryLeavesNoCountWithoutItsArray)
{
    bz_Input_Init();
    KeepAlive keep;
    Write("Controls.txt", kFixture);
    int32_t whole = 0;
    {
        RawAllocFailure counting(1 << 20);
        ASSERT_EQ(bz_Controls_LoadKeys(kNames, "Controls.txt", kControlCount), 4);
        whole = RawAllocFailure::Calls();
    }
    ASSERT_GT(whole, 8);
    for (int32_t made = 0; made < whole; ++made)
    {
        {
            RawAllocFailure failing(made);
            EXPECT_NE(bz_Controls_LoadKeys(kNames, "Controls.txt", kControlCount), 4) << made;
        }
        if (!bzgControls.controls)
            continue;
        for (int32_t control = 0; control < kControlCount; ++control)
            for (int32_t player = 0; player < 8; ++player)
            {
                const bzControl &record = bzgControls.controls[control];
                const int32_t count = record.combinationCount[player];
                ASSERT_TRUE(count == 0 || record.combinations[player])
                    << made << " " << control << " " << player;
                for (int32_t c = 0; c < count; ++c)
                    ASSERT_TRUE(record.combinations[player][c].keyCount == 0 ||
                                record.combinations[player][c].bindings)
                        << made << " " << control << " " << player << " " << c;
                float value = 0.0f;
                int32_t kind = 0;
                bz_Control_GetAnalog(control, player, &value, &kind);
                EXPECT_EQ(bz_Control_Held(control, player), 0);
            }
        EXPECT_EQ(bz_Controls_WriteKeys("Written.txt", 7), 1) << made;
    }
}

// A new combination that cannot be had leaves the old one in place, keys and all.
TEST_F(ControlsTest, ACombinationWithoutMemoryKeepsItsKeys)
{
    bz_Input_Init();
    ASSERT_EQ(LoadFixture(), 4);
    const char *const keys[] = {"PC_Q"};
    {
        RawAllocFailure failing;
        EXPECT_EQ(bz_Controls_SetCombination(kFire, 0, 1, 1, keys), 0);
    }
    Key(kLeftControl, true);
    Frame();
    EXPECT_EQ(bz_Control_Held(kFire, 0), 1);
    EXPECT_EQ(bzgControls.controls[kFire].combinations[0][1].keyCount, 1);
    // With memory the new key takes over.
    ASSERT_EQ(bz_Controls_SetCombination(kFire, 0, 1, 1, keys), 1);
    EXPECT_EQ(bz_Control_Held(kFire, 0), 0);
    Key(kQ, true);
    Frame();
    EXPECT_EQ(bz_Control_Held(kFire, 0), 1);
}

TEST(ControlErrors, ClearingCarryOnMakesReportsFatalAgain)
{
    KeepAlive keep;
    ASSERT_EQ(bzgNoFatalExit, 1);
    bz_ClearErrorCarryOn();
    EXPECT_EQ(bzgNoFatalExit, 0);
}
} // namespace
