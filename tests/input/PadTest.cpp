// The pad layer's pieces: dead zones, sticks, axis halves, emulated axes and buttons, edges,
// the name tables, the four records' settings and the peak pick.
#include "input/Pad.h"
#include "support/ClockVirtualCounter.h"
#include "support/PlayingReplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace
{
// Record flags: connected, changed.
constexpr uint32_t kConnected = 1u << 0;
constexpr uint32_t kChanged = 1u << 2;

// Gives the mask of a button index in the down, pressed, latched and analogCaps words; the indices
// used here run from 0 to 29, so the shift stays inside the 32 bits.
uint32_t Bit(int32_t button)
{
    return 1u << button;
}

// Zeroes the whole record before the defaults, so any field the defaults leave alone starts at 0;
// the defaults give a repeat delay of 0.2 and an emulation speed of 2.0, as the four-record test
// reads back.
PadState Fresh()
{
    PadState p;
    std::memset(&p, 0, sizeof p);
    bz_Pad_SetDefaults(&p);
    return p;
}

// Beyond the dead zone the value is rescaled to the full range with its sign kept: 0.62 gives
// (0.62 - 0.24) / (1 - 0.24) = 0.5, and anything at or inside the dead zone gives 0.
TEST(Pad, DeadZoneScalesWhatLiesBeyondIt)
{
    struct Case
    {
        float value, deadZone, expected;
    };
    const Case cases[] = {
        {0.24f, 0.24f, 0.0f},
        {1.0f, 0.24f, 1.0f},
        {0.62f, 0.24f, 0.5f},
        {-0.62f, 0.24f, -0.5f},
        {0.1f, 0.24f, 0.0f},
        {0.0f, 0.24f, 0.0f},
        {0.5f, 0.0f, 0.5f},
        {0.9f, 1.0f, 0.0f},
        // A dead zone of full deflection or more covers the whole throw.
        {1.0f, 1.0f, 0.0f},
        {0.5f, 2.0f, 0.0f},
        {-1.0f, 1.5f, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(bz_Pad_DeadZone(c.value, c.deadZone), c.expected, 1e-6f)
            << c.value << " " << c.deadZone;
}

TEST(Pad, StickScalesClampsAndAppliesTheCrossDeadZone)
{
    PadState p = Fresh();
    // 0.24, full and 0.62 of full deflection.
    bz_Pad_SetStick(&p, 7864, 32767, 0, 3, 0.24f, 0.24f, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(p.value[0], 0.0f);
    EXPECT_NEAR(p.value[3], 1.0f, 1e-6f);
    // 20316 / 32767 is 0.62 of full deflection, which reads 0.5 past the 0.24 dead zone, as in the
    // dead-zone table.
    bz_Pad_SetStick(&p, 20316, -40000, 0, 3, 0.24f, 0.24f, 0.0f, 0.0f);
    EXPECT_NEAR(p.value[0], 0.5f, 1e-4f);
    EXPECT_NEAR(p.value[3], -1.0f, 1e-6f); // clamped to -32767
    // Leaning fully up with a cross dead zone of 0.6: X at 0.5 first reads 0.3421, so X's
    // dead zone widens to 0.36 * (1 - 0.3421) + 0.24 = 0.4768, and X reads
    // (0.5 - 0.4768) / (1 - 0.4768) = 0.0443; at 0.45 (dead zone 0.5006) it reads 0.
    bz_Pad_SetStick(&p, 16384, 32767, 0, 3, 0.24f, 0.24f, 0.6f, 0.0f);
    EXPECT_NEAR(p.value[0], 0.0443f, 1e-4f);
    EXPECT_NEAR(p.value[3], 1.0f, 1e-6f);
    bz_Pad_SetStick(&p, 14745, 32767, 0, 3, 0.24f, 0.24f, 0.6f, 0.0f);
    EXPECT_FLOAT_EQ(p.value[0], 0.0f);
    // Without a cross dead zone the same X of 0.5 reads (0.5 - 0.24) / 0.76 = 0.3421, the first
    // reading the widening above starts from.
    bz_Pad_SetStick(&p, 16384, 32767, 0, 3, 0.24f, 0.24f, 0.0f, 0.0f);
    EXPECT_NEAR(p.value[0], 0.3421f, 1e-4f);
    // Leaning sideways, the cross dead zone of Y widens Y's instead.
    bz_Pad_SetStick(&p, 32767, 14745, 0, 3, 0.24f, 0.24f, 0.0f, 0.6f);
    // Y at 0.45 first reads 0.2763, so its dead zone widens to 0.36 * (1 - 0.2763) + 0.24 = 0.5006
    // and covers it; X has no cross dead zone and reads its full 1.
    EXPECT_FLOAT_EQ(p.value[3], 0.0f);
    EXPECT_NEAR(p.value[0], 1.0f, 1e-6f);
}

TEST(Pad, AHalfPastHalfWaySetsTheAxisAndHalfBits)
{
    struct Case
    {
        float value;
        uint32_t down;
        int32_t half; // the half that takes the value
    };
    // 64.5 / 127 lies just past half of full deflection and sets the axis bit with its half's bit;
    // 63.5 / 127 lies just short and sets none, though the half still takes the value.
    const Case cases[] = {
        {64.5f / 127.0f, Bit(0) | Bit(2), 2},
        {63.5f / 127.0f, 0, 2},
        {-64.5f / 127.0f, Bit(0) | Bit(1), 1},
        {-63.5f / 127.0f, 0, 1},
    };
    for (const Case &c : cases)
    {
        PadState p = Fresh();
        p.value[0] = c.value;
        bz_Pad_SplitAxis(&p, 0, 1, 2, Bit(0) | Bit(1), Bit(0) | Bit(2));
        EXPECT_EQ(p.down, c.down) << c.value;
        EXPECT_EQ(p.valueI8[c.half], c.value > 0 ? p.valueI8[0] : -p.valueI8[0]);
        EXPECT_FLOAT_EQ(p.value[c.half], c.value > 0 ? c.value : -c.value);
        EXPECT_EQ(p.valueI8[c.half == 1 ? 2 : 1], 0);
    }
    // The halves are rebuilt from the axis value alone: a stale half value and a stale axis byte
    // are both cleared when the axis reads 0.
    PadState p = Fresh();
    p.value[1] = 0.7f;
    p.valueI8[0] = 5;
    bz_Pad_SplitAxis(&p, 0, 1, 2, Bit(0) | Bit(1), Bit(0) | Bit(2));
    EXPECT_EQ(p.valueI8[0], 0);
    EXPECT_FLOAT_EQ(p.value[1], 0.0f);
}

// The virtual counter moves only when Tick advances it, and smoothing the frame after each step
// makes the emulation read exactly that step as its frame time.
class PadTimed : public ::testing::Test
{
protected:
    VirtualCounter counter_;
    void SetUp() override { counter_.StartTimer(); }
    void Tick(uint32_t ms)
    {
        counter_.AdvanceMs(ms);
        bz_Timer_SmoothFrame();
    }
};

TEST_F(PadTimed, EmulatedAxesRampAndTheNegativeHalfWins)
{
    PadState p = Fresh();
    Tick(100);                // steps of 0.1 s at 2.0 per second: 0.2
    p.down = Bit(1) | Bit(2); // A and D
    bz_Pad_EmulateAxis(&p, 0, 1, 2);
    EXPECT_NEAR(p.value[1], 0.2f, 1e-6f);
    EXPECT_FLOAT_EQ(p.value[2], 0.0f);
    // A and D are both down; the negative half wins, so the axis reads -0.2 and its byte is -25,
    // cut from -25.4.
    EXPECT_NEAR(p.value[0], -0.2f, 1e-6f);
    EXPECT_EQ(p.valueI8[0], -25);
    // Six more steps of 0.2 would reach 1.4; the value stops at 1.0, and its 16-bit form at 32767.
    for (int32_t i = 0; i < 6; ++i)
        bz_Pad_EmulateAxis(&p, 0, 1, 2);
    EXPECT_FLOAT_EQ(p.value[0], -1.0f);
    EXPECT_EQ(p.valueI16[0], -32767);
    p.down = 0;
    bz_Pad_EmulateAxis(&p, 0, 1, 2);
    // With nothing held the axis eases back toward 0 by one step, from -1.0 to -0.8.
    EXPECT_NEAR(p.value[0], -0.8f, 1e-6f);
    // An analog axis is left alone.
    p.analogCaps = Bit(0);
    p.down = Bit(2);
    bz_Pad_EmulateAxis(&p, 0, 1, 2);
    EXPECT_NEAR(p.value[0], -0.8f, 1e-6f);

    PadState b = Fresh();
    b.down = Bit(24);
    bz_Pad_EmulateButton(&b, 24);
    bz_Pad_EmulateButton(&b, 24);
    // Two steps of 0.2 give 0.4; the byte of 50 is cut, not rounded, from 50.8.
    EXPECT_NEAR(b.value[24], 0.4f, 1e-6f);
    EXPECT_EQ(b.valueI8[24], 50);
    b.down = 0;
    // Five falling steps from 0.4 reach 0 after two, and the value stays at 0 rather than going
    // negative.
    for (int32_t i = 0; i < 5; ++i)
        bz_Pad_EmulateButton(&b, 24);
    EXPECT_FLOAT_EQ(b.value[24], 0.0f);
}

TEST_F(PadTimed, DuringPlaybackTheFrameTimeIsThePlaybacksFramePeriod)
{
    Tick(30);
    EXPECT_FLOAT_EQ(bz_Input_FrameTime(), 0.03f);
    {
        PlayingReplay replay(50);
        // While the replay plays, its 50 ms frame period replaces the measured 30 ms; once it is
        // destroyed the measured time returns.
        EXPECT_FLOAT_EQ(bz_Input_FrameTime(), 0.05f);
        PadState p = Fresh();
        p.down = Bit(24);
        bz_Pad_EmulateButton(&p, 24); // 0.05 s at 2.0 per second
        EXPECT_NEAR(p.value[24], 0.1f, 1e-6f);
    }
    EXPECT_FLOAT_EQ(bz_Input_FrameTime(), 0.03f);
}

TEST(Pad, EdgesMarkTheFirstFrameOfAPressOnly)
{
    PadState p = Fresh();
    p.down = Bit(24) | Bit(29);
    bz_Pad_UpdateEdges(&p);
    EXPECT_EQ(p.pressed, Bit(24) | Bit(29));
    // The latched word keeps the buttons held at the last update, so a press counts only on the
    // update where a button first appears in down.
    bz_Pad_UpdateEdges(&p);
    EXPECT_EQ(p.pressed, 0u);
    EXPECT_EQ(p.latched, Bit(24) | Bit(29));
    p.down = Bit(29);
    bz_Pad_UpdateEdges(&p);
    // Button 24 was let go for one update, so it counts as pressed again; 29, held all along, does
    // not.
    p.down = Bit(24) | Bit(29);
    bz_Pad_UpdateEdges(&p);
    EXPECT_EQ(p.pressed, Bit(24));
}

TEST(Pad, NamesAndAliases)
{
    EXPECT_STREQ(bz_Input_ButtonName(0), "LEFT_STICK_X");
    EXPECT_STREQ(bz_Input_ButtonName(29), "BUTTON_SELECT");
    // Indices past the last button, and negative ones, get the fallback name.
    EXPECT_STREQ(bz_Input_ButtonName(30), "UNKNOWN");
    EXPECT_STREQ(bz_Input_ButtonName(-1), "UNKNOWN");
    struct Case
    {
        const char *name;
        int32_t button;
    };
    // Name lookup ignores case and accepts aliases for the same button; a bare prefix, an empty
    // name and null all give -1.
    const Case cases[] = {{"dpad_up", 18},    {"BUTTON_START", 28}, {"button_back", 29},
                          {"BUTTON_X", 24},   {"Button_O", 25},     {"BUTTON_TRI", 26},
                          {"BUTTON_BOX", 27}, {"BUTTON", -1},       {"", -1},
                          {nullptr, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(bz_Input_ButtonFromName(c.name), c.button) << (c.name ? c.name : "null");
    EXPECT_STREQ(bz_Input_TypeName(-1), "NOT CONNECTED");
    bzgPads[3].type = 13;
    EXPECT_STREQ(bz_Input_TypeName(3), "Jogcon");
    bzgPads[3].type = 1;
    EXPECT_STREQ(bz_Input_TypeName(3), "UNKNOWN");
    bzgPads[3].type = 99;
    EXPECT_STREQ(bz_Input_TypeName(3), "UNKNOWN");
    // bzgPads is shared by every test, so the changed type is put back to 0.
    bzgPads[3].type = 0;
}

TEST(Pad, KeySlotsNeedAKeyboardRecord)
{
    PadState *saved = bzgKeyboardDevice;
    bzgKeyboardDevice = nullptr;
    // With no keyboard record, reads and lookups give -1, and the set on the next line has no
    // effect, as slot 1 later still reads its default of 30.
    EXPECT_EQ(bz_Input_GetKeySlot(1), -1);
    EXPECT_EQ(bz_Input_FindKeySlot(30), -1);
    bz_Input_SetKeySlot(1, 16);
    PadState k = Fresh();
    bz_Pad_MakeKeyboard(&k, 1);
    // The defaults: slot 1 A, 5 S, 13 End, 29 keypad Enter.
    EXPECT_EQ(bz_Input_GetKeySlot(1), 30);
    EXPECT_EQ(bz_Input_GetKeySlot(5), 31);
    EXPECT_EQ(bz_Input_GetKeySlot(13), 207);
    EXPECT_EQ(bz_Input_GetKeySlot(29), 156);
    // The lookup maps a key code back to the slot that holds it.
    EXPECT_EQ(bz_Input_FindKeySlot(157), 22);
    bz_Input_SetKeySlot(1, 16);
    EXPECT_EQ(bz_Input_GetKeySlot(1), 16);
    // Slot 30 is out of range and key code 300 is refused, so neither call changes a slot: slot 2
    // keeps its default of 32.
    bz_Input_SetKeySlot(30, 16);
    bz_Input_SetKeySlot(2, 300);
    EXPECT_EQ(bz_Input_GetKeySlot(2), 32);
    EXPECT_EQ(bz_Input_GetKeySlot(30), -1);
    // Puts the global keyboard record back as it was, so later tests see it unchanged.
    bzgKeyboardDevice = saved;
}
} // namespace

TEST(Pad, ThePeakPickAveragesTheBinsAroundTheStrongestWeightedBin)
{
    struct Case
    {
        const char *what;
        std::vector<std::pair<int, float>> weights; // bin, weight; the rest 0
        float reference;
        float picked;
        float result; // with a scale of 2
    };
    // Each bin weighs its index times this constant times its weight, and the result is the scale
    // times the peak bin's weighing.
    constexpr float c = 0.1405272f;
    // The picked value is 1000 times the weight-averaged index of the peak and its neighbours: the
    // tie gives (1 * 2 + 2 * 1) / 3 = 4/3, so 4000 / 3.
    const Case cases[] = {
        {"no weight", {}, 5000.0f, 5000.0f, 0.0f},
        {"bin 0 alone weighs nothing", {{0, 5.0f}}, 5000.0f, 5000.0f, 0.0f},
        {"one bin", {{3, 1.0f}}, 5000.0f, 3000.0f, 2.0f * 3.0f * c},
        {"two bins", {{2, 1.0f}, {3, 1.0f}}, 5000.0f, 2500.0f, 2.0f * 3.0f * c},
        // 2 x c x 1 and 1 x c x 2 are equal: the lower bin is the peak.
        {"tie", {{1, 2.0f}, {2, 1.0f}}, 5000.0f, 4000.0f / 3.0f, 2.0f * 2.0f * c},
        {"peak not below the reference", {{5, 1.0f}}, 5000.0f, 5000.0f, 2.0f * 5.0f * c},
        {"peak just below the reference", {{5, 1.0f}}, 5001.0f, 5000.0f, 2.0f * 5.0f * c},
        // The last bin has no bin above it: the reference beside the bins never counts.
        {"last bin", {{8, 1.0f}, {9, 1.0f}}, 20000.0f, 8500.0f, 2.0f * 9.0f * c},
    };
    const bzInputPeakScale scale = {2.0f};
    for (const Case &k : cases)
    {
        bzInputPeakRecord record = {};
        for (const auto &[bin, weight] : k.weights)
            record.weights[bin] = weight;
        record.reference = k.reference;
        // Starting from -1 shows that every case writes its pick, even the weightless one, which
        // picks the reference.
        record.picked = -1.0f;
        EXPECT_NEAR(bz_Input_PickPeak(&record, &scale), k.result, 1e-5f) << k.what;
        EXPECT_NEAR(record.picked, k.picked, 1e-2f) << k.what;
        // The pick never writes the reference back.
        EXPECT_EQ(record.reference, k.reference) << k.what;
    }
    EXPECT_EQ(bz_Input_PickPeak(nullptr, &scale), 0.0f);
}

TEST(Pad, ASingleAxisGoesToTheHalfItsSignSelects)
{
    struct Case
    {
        int32_t raw;
        float value;  // of the axis
        int32_t i8;   // of the axis
        int32_t i16;  // of the axis
        int32_t half; // -1: the axis and the two slots after it are cleared
    };
    // The sign picks the half: positive goes to slot 9 and negative to slot 8, each holding the
    // magnitude; inside the dead zone the axis and both halves read 0.
    const Case cases[] = {
        {32767, 1.0f, 127, 32767, 9},
        {-40000, -1.0f, -127, -32767, 8}, // clamped to -32767
        {7864, 0.0f, 0, 0, -1},           // within the 0.24 dead zone
        {-7864, 0.0f, 0, 0, -1},
        // 0.62 of the way is about 0.5 beyond the dead zone.
        {20316, 0.5f, 63, 16383, 9},
    };
    for (const Case &c : cases)
    {
        PadState p = Fresh();
        // Non-zero starting values make any slot the call leaves untouched show up.
        for (int32_t slot : {7, 8, 9})
        {
            p.value[slot] = 0.3f;
            p.valueI8[slot] = 38;
            p.valueI16[slot] = 9830;
        }
        bz_Pad_SetAxis(&p, c.raw, 7, 8, 9, 0.24f);
        EXPECT_NEAR(p.value[7], c.value, 1e-4f) << c.raw;
        EXPECT_EQ(p.valueI8[7], c.i8) << c.raw;
        // A tolerance of 2 allows for 0.5 * 32767 = 16383.5 landing on either side.
        EXPECT_NEAR(p.valueI16[7], c.i16, 2) << c.raw;
        if (c.half < 0)
        {
            for (int32_t slot : {8, 9})
            {
                EXPECT_EQ(p.value[slot], 0.0f) << c.raw;
                EXPECT_EQ(p.valueI8[slot], 0) << c.raw;
                EXPECT_EQ(p.valueI16[slot], 0) << c.raw;
            }
            continue;
        }
        // The half holds the axis's magnitude.
        EXPECT_NEAR(p.value[c.half], std::fabs(c.value), 1e-4f) << c.raw;
        EXPECT_EQ(p.valueI8[c.half], std::abs(c.i8)) << c.raw;
        EXPECT_NEAR(p.valueI16[c.half], std::abs(c.i16), 2) << c.raw;
    }
}

TEST(Pad, ChangedPadsPressesRepeatsAndEmulationTimeOfTheFourRecords)
{
    PadState saved[BZ_INPUT_PADS];
    // The four global records are saved and restored around the test so that other tests see them
    // as they were.
    std::memcpy(saved, bzgPads, sizeof saved);
    for (PadState &p : bzgPads)
        p = Fresh();

    bzgPads[1].flags |= kChanged | kConnected;
    bzgPads[3].flags |= kChanged;
    // One bit per pad with the changed flag: pads 1 and 3 give binary 1010, that is 0xA.
    EXPECT_EQ(bz_Input_GetChangedPads(), 0xAu);
    EXPECT_EQ(bzgPads[1].flags, kConnected); // only the changed flag goes
    EXPECT_EQ(bz_Input_GetChangedPads(), 0u);

    for (PadState &p : bzgPads)
    {
        p.pressed = 0x3FFFFFFF;
        p.down = 0x5;
    }
    // Clearing presses empties each record's pressed word and leaves the held buttons in down.
    bz_Input_ClearPresses();
    for (const PadState &p : bzgPads)
    {
        EXPECT_EQ(p.pressed, 0u);
        EXPECT_EQ(p.down, 0x5u);
    }

    bz_Input_SetRepeat(2, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(bzgPads[2].repeatDelay, 0.5f);
    EXPECT_FLOAT_EQ(bzgPads[2].repeatInterval, 0.25f);
    EXPECT_FLOAT_EQ(bzgPads[1].repeatDelay, 0.2f);
    bz_Input_SetEmulationTime(1, 0.25f);
    // The speed is the inverse of the time: 1 / 0.25 = 4 per second, while untouched pads keep the
    // default of 2.0.
    EXPECT_FLOAT_EQ(bzgPads[1].emulationSpeed, 4.0f);
    EXPECT_FLOAT_EQ(bzgPads[0].emulationSpeed, 2.0f);
    // Pads outside 0-3, and a time of no length, change nothing.
    for (int32_t pad : {-1, 4})
    {
        bz_Input_SetRepeat(pad, 9.0f, 9.0f);
        bz_Input_SetEmulationTime(pad, 9.0f);
    }
    bz_Input_SetEmulationTime(1, 0.0f);
    EXPECT_FLOAT_EQ(bzgPads[1].emulationSpeed, 4.0f);
    for (const PadState &p : bzgPads)
        EXPECT_NE(p.repeatDelay, 9.0f);

    std::memcpy(bzgPads, saved, sizeof saved);
}
