// The free-fly camera control over the window-fed keyboard and mouse records: turning by the
// mouse or the right stick, moving by the keys with the speed keys, the console and the latch,
// the flags, the look-at key, and the speeds and keys read from a text block, bad ones too.
#include "controls/FlyControl.h"
#include "core/Error.h"
#include "core/Memory.h"
#include "input/Keyboard.h"
#include "input/Mouse.h"
#include "input/Pad.h"
#include "maths/Matrix.h"
#include "scene/Lump.h"
#include "scene/Spline.h"
#include "support/FakeScene.h"
#include "support/FakeInputBackEnd.h"
#include "support/RawAllocFailure.h"
#include "support/TestSupport.h"
#include "support/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace
{
int32_t gConsoleOpen;
int32_t ConsoleOpen()
{
    return gConsoleOpen;
}

// Key codes.
constexpr int32_t kLeftControl = 29;
constexpr int32_t kA = 30;
constexpr int32_t kS = 31;
constexpr int32_t kD = 32;
constexpr int32_t kL = 38;
constexpr int32_t kLeftShift = 42;
constexpr int32_t kX = 45;
constexpr int32_t kLeftButton = 240;
constexpr int32_t kRightButton = 241;
// Places of the record's nine keys.
constexpr int32_t kForwardKey = 0;
constexpr int32_t kBackwardKey = 1;
constexpr int32_t kStrafeLeftKey = 2;
constexpr int32_t kStrafeRightKey = 3;
constexpr int32_t kLookAtKey = 6;
constexpr int32_t kFastKey = 8;
// The record's flags: no movement, no rotation, no strafing.
constexpr uint32_t kNoMovement = 1u << 0;
constexpr uint32_t kNoRotation = 1u << 1;
constexpr uint32_t kNoStrafe = 1u << 2;

bzM34 Identity()
{
    bzM34 m{};
    m.row[0].x = m.row[1].y = m.row[2].z = 1.0f;
    return m;
}

class FlyControlTest : public ::testing::Test
{
protected:
    FakeInputBackEnd fake_;
    bzLump camera_{};
    bzLump target_{};
    bzFlyControl *fly_ = nullptr;

    void SetUp() override
    {
        bz_Input_SetDisplay(640, 480, 1);
        gConsoleOpen = 0;
        bz_Input_SetConsoleQuery(ConsoleOpen);
        bzgKeyReleaseLatch = 0;
        bz_Keyboard_Create();
        bz_Mouse_Create();
        camera_.matrix = Identity();
        target_.matrix = Identity();
        fly_ = bz_FlyControl_Create(&camera_, nullptr);
        ASSERT_NE(fly_, nullptr);
    }
    void TearDown() override
    {
        bz_FlyControl_Destroy(fly_);
        bz_Mouse_Destroy();
        bz_Keyboard_Destroy();
        bzgPads[0] = {};
        bzgKeyReleaseLatch = 0;
        bz_Input_SetConsoleQuery(nullptr);
        bz_Input_SetDisplay(0, 0, 0);
    }

    static void Hold(int32_t key, bool down = true)
    {
        if (key == kLeftButton || key == kRightButton)
        {
            PDSetMouseButton(down, key == kLeftButton ? 1u << 24 : 1u << 25, key);
            return;
        }
        uint32_t &bits = bzgKeyboardDevice->keyState[key].bits;
        bits = down ? (bits | 1u) : (bits & ~1u); // state bit 0: down
    }
    static void Mouse(int32_t dx, int32_t dy)
    {
        bzgMouseDevice->dx = dx;
        bzgMouseDevice->dy = dy;
    }
    const bzV3 &Position() const { return camera_.matrix.row[3]; }
};

void ExpectV3(const bzV3 &v, float x, float y, float z, float tolerance = 1e-4f)
{
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

TEST_F(FlyControlTest, DefaultsWithoutText)
{
    EXPECT_EQ(fly_->camera, &camera_);
    EXPECT_EQ(fly_->target, nullptr);
    EXPECT_FLOAT_EQ(fly_->yawSpeed, 0.5f);
    EXPECT_FLOAT_EQ(fly_->pitchSpeed, 0.5f);
    EXPECT_FLOAT_EQ(fly_->moveSpeed, 10.0f);
    EXPECT_FLOAT_EQ(fly_->speedFactor, 5.0f);
    EXPECT_EQ(fly_->flags, 0u);
    const int32_t keys[9] = {240, 241, 30, 32, 31, 45, 38, 29, 42};
    for (int32_t k = 0; k < 9; ++k)
        EXPECT_EQ(fly_->keys[k], keys[k]) << k;
}

// Mouse counts turn by half a degree each by default; yaw wraps by whole turns, pitch stops.
TEST_F(FlyControlTest, MouseTurnsYawWrapsPitchClamps)
{
    struct Case
    {
        float yaw, pitch;
        int32_t dx, dy;
        float wantYaw, wantPitch;
    };
    const Case cases[] = {
        {179.0f, 89.0f, 6, 10, -178.0f, 90.0f}, // 179 + 3, 89 + 5
        {-179.0f, -89.0f, -6, -10, 178.0f, -90.0f},
        {180.0f, 0.0f, 0, 0, 180.0f, 0.0f},         // 180 itself stays
        {170.0f, 10.0f, 1440, -40, 170.0f, -10.0f}, // two whole turns
        {0.0f, 0.0f, -4, 3, -2.0f, 1.5f},
    };
    for (const Case &c : cases)
    {
        fly_->yaw = c.yaw;
        fly_->pitch = c.pitch;
        Mouse(c.dx, c.dy);
        bz_FlyControl_Update(fly_, 0.02f);
        EXPECT_FLOAT_EQ(fly_->yaw, c.wantYaw) << c.yaw << " + " << c.dx;
        EXPECT_FLOAT_EQ(fly_->pitch, c.wantPitch) << c.pitch << " + " << c.dy;
    }
    // The camera keeps being recentred while it reads the mouse.
    EXPECT_EQ(fake_.cursorX, 320);
    EXPECT_EQ(fake_.cursorY, 240);
}

// The rotation is rebuilt from pitch about x, then yaw about y: its z row is
// (cos p sin y, -sin p, cos p cos y), and its x row stays level.
TEST_F(FlyControlTest, RotationRebuiltFromYawAndPitch)
{
    camera_.matrix.row[3] = bzV3{{{1.0f, 2.0f, 3.0f}}};
    fly_->pitch = 30.0f;
    fly_->yaw = 90.0f;
    Mouse(0, 0);
    bz_FlyControl_Update(fly_, 0.02f);
    const float c = std::sqrt(3.0f) / 2.0f;
    ExpectV3(camera_.matrix.row[2], c, -0.5f, 0.0f);
    ExpectV3(camera_.matrix.row[0], 0.0f, 0.0f, -1.0f);
    ExpectV3(Position(), 1.0f, 2.0f, 3.0f);

    // Forward follows the z row.
    Hold(kLeftButton);
    bz_FlyControl_Update(fly_, 0.5f);
    ExpectV3(Position(), 1.0f + 5.0f * c, 2.0f - 2.5f, 3.0f);
}

// Over one second with the camera unturned (x, y and z rows the world's axes).
TEST_F(FlyControlTest, KeysMoveAtTheirSpeeds)
{
    struct Case
    {
        std::initializer_list<int32_t> held;
        float x, y, z;
    };
    const Case cases[] = {
        {{kLeftButton}, 0, 0, 10},
        {{kRightButton}, 0, 0, -10},
        {{kLeftButton, kRightButton}, 0, 0, 10}, // forward is tested first
        {{kLeftShift, kLeftButton}, 0, 0, 50},
        {{kLeftControl, kLeftButton}, 0, 0, 2},
        {{kLeftShift, kLeftControl, kLeftButton}, 0, 0, 50}, // fast before slow
        {{kD}, 10, 0, 0},
        {{kA}, -10, 0, 0},
        {{kA, kD}, 10, 0, 0}, // the right key is tested first
        {{kS}, 0, 10, 0},
        {{kX}, 0, -10, 0},
        {{kS, kX}, 0, 10, 0},
        {{kLeftShift, kA, kS, kRightButton}, -50, 50, -50},
        {{kLeftShift}, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        camera_.matrix = Identity();
        for (int32_t key : c.held)
            Hold(key);
        bz_FlyControl_Update(fly_, 1.0f);
        ExpectV3(Position(), c.x, c.y, c.z);
        for (int32_t key : c.held)
            Hold(key, false);
    }
}

TEST_F(FlyControlTest, ZeroFrameTimeStandsForFortyMilliseconds)
{
    Hold(kLeftButton);
    bz_FlyControl_Update(fly_, 0.0f);
    ExpectV3(Position(), 0, 0, 0.4f);
}

TEST_F(FlyControlTest, ConsoleStopsMovingNotTurning)
{
    gConsoleOpen = 1;
    Hold(kLeftShift);
    Hold(kLeftButton);
    Hold(kD);
    Mouse(20, -10);
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 0, 0, 0);
    EXPECT_FLOAT_EQ(fly_->yaw, 10.0f);
    EXPECT_FLOAT_EQ(fly_->pitch, -5.0f);

    gConsoleOpen = 0;
    Mouse(0, 0);
    camera_.matrix = Identity();
    fly_->yaw = fly_->pitch = 0.0f;
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 50, 0, 50);
}

// While the key-release latch is set no key is held; it clears once every key is up.
TEST_F(FlyControlTest, ReleaseLatchHoldsKeysBack)
{
    bzgKeyReleaseLatch = 1;
    Hold(kD);
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 0, 0, 0);
    EXPECT_EQ(bzgKeyReleaseLatch, 1);

    Hold(kD, false);
    bz_FlyControl_Update(fly_, 1.0f);
    EXPECT_EQ(bzgKeyReleaseLatch, 0);
    Hold(kD);
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 10, 0, 0);
}

// The held test offers the latch its chance to clear before anything else: with the console
// open, or without a keyboard record, no key counts as down for the any-key test, so it goes.
TEST_F(FlyControlTest, LatchClearsWhileTheConsoleIsOpenOrWithoutAKeyboard)
{
    Hold(kD);
    bzgKeyReleaseLatch = 1;
    gConsoleOpen = 1;
    bz_FlyControl_Update(fly_, 1.0f);
    EXPECT_EQ(bzgKeyReleaseLatch, 0);
    gConsoleOpen = 0;
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 10, 0, 0); // D, still held, now moves

    bz_Keyboard_Destroy();
    bzgKeyReleaseLatch = 1;
    bz_FlyControl_Update(fly_, 1.0f);
    EXPECT_EQ(bzgKeyReleaseLatch, 0);
    ExpectV3(Position(), 10, 0, 0);
}

TEST_F(FlyControlTest, FlagsAndKeyCodesOutOfRange)
{
    // Thirty degrees of yaw: z row (0.5, 0, c), x row (c, 0, -0.5) with c = cos 30.
    const float c = std::sqrt(3.0f) / 2.0f;
    struct Case
    {
        uint32_t flags;
        float x, z;
        float zRowX;
    };
    const Case cases[] = {
        {0, 5.0f + 10.0f * c, 10.0f * c - 5.0f, 0.5f},
        {kNoMovement, 0, 0, 0.5f},
        {kNoStrafe, 5.0f, 10.0f * c, 0.5f},
        {kNoRotation, 10, 10, 0.0f},
    };
    Hold(kD);
    Hold(kLeftButton);
    for (const Case &k : cases)
    {
        camera_.matrix = Identity();
        fly_->flags = k.flags;
        fly_->yaw = 0.0f;
        Mouse(60, 0);
        bz_FlyControl_Update(fly_, 1.0f);
        EXPECT_FLOAT_EQ(fly_->yaw, 30.0f) << k.flags;
        EXPECT_NEAR(camera_.matrix.row[2].x, k.zRowX, 1e-5f) << k.flags;
        ExpectV3(Position(), k.x, 0, k.z);
    }

    // Codes outside the key table never count as held.
    fly_->flags = 0;
    Mouse(0, 0);
    fly_->yaw = 0.0f;
    for (int32_t code : {-1, 256, 100000})
    {
        camera_.matrix = Identity();
        fly_->keys[kForwardKey] = code;
        fly_->keys[kStrafeRightKey] = code;
        bz_FlyControl_Update(fly_, 1.0f);
        ExpectV3(Position(), 0, 0, 0);
    }
}

// Without a mouse record the right stick of pad 0 turns the camera, ten counts a full reading.
TEST_F(FlyControlTest, RightStickWithoutMouse)
{
    bz_Mouse_Destroy();
    const int32_t movesBefore = fake_.cursorMoves;
    bzgPads[0].value[7] = 0.5f;
    bzgPads[0].value[10] = -1.0f;
    bz_FlyControl_Update(fly_, 0.02f);
    EXPECT_FLOAT_EQ(fly_->yaw, 2.5f);
    EXPECT_FLOAT_EQ(fly_->pitch, -5.0f);
    EXPECT_EQ(fake_.cursorMoves, movesBefore);
}

// Holding the look-at key turns the camera to the target and takes yaw and pitch back from the
// matrix, so the next frame's rebuild keeps the view.
TEST_F(FlyControlTest, LookAtTarget)
{
    struct Case
    {
        bzV3 target;
        float yaw, pitch;
    };
    const Case cases[] = {
        {{{10, 0, 0}}, 90, 0},
        {{{0, 10, 10}}, 0, -45},
        {{{-10, 0, -10}}, -135, 0},
        {{{0, -10, 10}}, 0, 45},
    };
    fly_->target = &target_;
    for (const Case &c : cases)
    {
        camera_.matrix = Identity();
        target_.matrix.row[3] = c.target;
        Mouse(0, 0);
        Hold(kL);
        bz_FlyControl_Update(fly_, 0.02f);
        EXPECT_NEAR(fly_->yaw, c.yaw, 1e-3f);
        EXPECT_NEAR(fly_->pitch, c.pitch, 1e-3f);
        const bzV3 z = camera_.matrix.row[2];
        Hold(kL, false);
        bz_FlyControl_Update(fly_, 0.02f);
        ExpectV3(camera_.matrix.row[2], z.x, z.y, z.z);
    }

    // A target on the camera or straight above it leaves a usable camera.
    for (const bzV3 &at : {bzV3{{{0, 0, 0}}}, bzV3{{{0, 10, 0}}}, bzV3{{{0, -1e-30f, 0}}}})
    {
        camera_.matrix = Identity();
        target_.matrix.row[3] = at;
        Hold(kL);
        bz_FlyControl_Update(fly_, 0.02f);
        EXPECT_FALSE(bz_M34_IsInvalid(&camera_.matrix)) << at.y;
        Hold(kL, false);
        bz_FlyControl_Update(fly_, 0.02f);
        EXPECT_TRUE(fly_->yaw >= -180.0f && fly_->yaw <= 180.0f) << fly_->yaw;
        EXPECT_TRUE(fly_->pitch >= -90.0f && fly_->pitch <= 90.0f) << fly_->pitch;
        EXPECT_FALSE(bz_M34_IsInvalid(&camera_.matrix)) << at.y;
    }

    // Without a target the key does nothing of its own.
    fly_->target = nullptr;
    fly_->yaw = 20.0f;
    Hold(kL);
    bz_FlyControl_Update(fly_, 0.02f);
    EXPECT_FLOAT_EQ(fly_->yaw, 20.0f);
}

class FlyControlTextTest : public FlyControlTest
{
protected:
    ScopedTempDir dir_;

    // A fly control made with the text block "FLY.TXT" holding text; its record is copied out
    // and freed.
    bzFlyControl Load(const std::string &text)
    {
        WriteWholeFile("FLY.TXT", text);
        bzFlyControl *fly = bz_FlyControl_Create(&camera_, "FLY.TXT");
        EXPECT_NE(fly, nullptr);
        bzFlyControl copy = fly ? *fly : bzFlyControl{};
        bz_FlyControl_Destroy(fly);
        return copy;
    }
};

TEST_F(FlyControlTextTest, SpeedAndKeysSections)
{
    const bzFlyControl fly = Load("// fly camera\n"
                                  "[speed]\n"
                                  "0.25, 0.75, 40\n"
                                  "[Keys]\n"
                                  "Q\n"
                                  "E\n"
                                  "NOT_A_KEY\n"
                                  "D\n"
                                  "S\n"
                                  "X\n"
                                  "L\n"
                                  "LCONTROL\n"
                                  "LSHIFT\n"
                                  "8\n");
    EXPECT_FLOAT_EQ(fly.yawSpeed, 0.25f);
    EXPECT_FLOAT_EQ(fly.pitchSpeed, 0.75f);
    EXPECT_FLOAT_EQ(fly.moveSpeed, 40.0f);
    EXPECT_EQ(fly.keys[kForwardKey], 16);
    EXPECT_EQ(fly.keys[kBackwardKey], 18);
    EXPECT_EQ(fly.keys[kStrafeLeftKey], 0); // not a key name
    EXPECT_EQ(fly.keys[kStrafeRightKey], kD);
    EXPECT_EQ(fly.keys[kLookAtKey], kL);
    EXPECT_FLOAT_EQ(fly.speedFactor, 8.0f);
}

TEST_F(FlyControlTextTest, QForForwardMovesOnQ)
{
    WriteWholeFile("FLY.TXT", "[Keys]\nq\n");
    bz_FlyControl_Destroy(fly_);
    fly_ = bz_FlyControl_Create(&camera_, "FLY.TXT");
    ASSERT_NE(fly_, nullptr);
    EXPECT_EQ(fly_->keys[kForwardKey], 16);
    // The section ended there: the other keys and the factor keep their defaults.
    EXPECT_EQ(fly_->keys[kBackwardKey], kRightButton);
    EXPECT_EQ(fly_->keys[kFastKey], kLeftShift);
    EXPECT_FLOAT_EQ(fly_->speedFactor, 5.0f);
    Hold(16);
    bz_FlyControl_Update(fly_, 1.0f);
    ExpectV3(Position(), 0, 0, 10);
}

// The text block is loaded by the creation itself and let go once read; one that does not load
// keeps every default.
TEST_F(FlyControlTextTest, TheCreationLoadsTheTextBlockAndKeepsNoReader)
{
    WriteWholeFile("FLY.TXT", "[speed]\n1, 2, 3\n[Keys]\nW\n");
    bz_Text_FreeLineBuffer();
    bzMemStats before{};
    bz_Mem_GetStats(&before);
    bzFlyControl *fly = bz_FlyControl_Create(&camera_, "FLY.TXT");
    ASSERT_NE(fly, nullptr);
    EXPECT_FLOAT_EQ(fly->moveSpeed, 3.0f);
    EXPECT_EQ(fly->keys[kForwardKey], 17);
    bz_FlyControl_Destroy(fly);
    bzMemStats after{};
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);

    for (const char *missing : {"NO_SUCH.TXT", ""})
    {
        fly = bz_FlyControl_Create(&camera_, missing);
        ASSERT_NE(fly, nullptr) << missing;
        EXPECT_FLOAT_EQ(fly->yawSpeed, 0.5f) << missing;
        EXPECT_FLOAT_EQ(fly->moveSpeed, 10.0f) << missing;
        EXPECT_EQ(fly->keys[kForwardKey], kLeftButton) << missing;
        EXPECT_FLOAT_EQ(fly->speedFactor, 5.0f) << missing;
        bz_FlyControl_Destroy(fly);
    }
}

// Sections that are absent, short or bad keep the defaults they do not give.
TEST_F(FlyControlTextTest, BadNumbersKeepDefaults)
{
    const std::string nineKeys = "[Keys]\nA\nB\nC\nD\nE\nF\nG\nH\nI\n";
    const std::string cases[][2] = {
        {"", "0.5 0.5 10 5"},
        {"[other]\n1 2 3\n", "0.5 0.5 10 5"},
        {"[speed]\nnan, inf, 1e400\n", "0.5 0.5 10 5"},
        {"[speed]\n1, -inf, 3\n", "1 0.5 3 5"},
        {"[speed]\n1, 2\n", "0.5 0.5 10 5"},    // a value missing
        {"[speed]\nfast, 2, 3\n", "0.5 2 3 5"}, // a word that is not a number
        {"[speed]\n[Keys]\n", "0.5 0.5 10 5"},
        {"[speed]\n\x01\xff\x7f, 2, 3\n", "0.5 2 3 5"},
        {nineKeys + "0\n", "0.5 0.5 10 5"},
        {nineKeys + "-2\n", "0.5 0.5 10 5"},
        {nineKeys + "nan\n", "0.5 0.5 10 5"},
        {nineKeys + "1e39\n", "0.5 0.5 10 5"},
        {nineKeys + "0.5\n", "0.5 0.5 10 0.5"},
        {nineKeys + "[speed]\n2 3 4\n", "2 3 4 5"},
    };
    for (const auto &c : cases)
    {
        const bzFlyControl fly = Load(c[0]);
        float want[4];
        ASSERT_EQ(sscanf(c[1].c_str(), "%f %f %f %f", &want[0], &want[1], &want[2], &want[3]), 4);
        EXPECT_FLOAT_EQ(fly.yawSpeed, want[0]) << c[0];
        EXPECT_FLOAT_EQ(fly.pitchSpeed, want[1]) << c[0];
        EXPECT_FLOAT_EQ(fly.moveSpeed, want[2]) << c[0];
        EXPECT_FLOAT_EQ(fly.speedFactor, want[3]) << c[0];
    }
}

// Enormous speeds that are still numbers leave yaw and pitch in their ranges.
TEST_F(FlyControlTextTest, HugeSpeedsStayInRange)
{
    const bzFlyControl loaded = Load("[speed]\n3e38, -3e38, 1\n");
    ASSERT_FLOAT_EQ(loaded.yawSpeed, 3e38f);
    fly_->yawSpeed = loaded.yawSpeed;
    fly_->pitchSpeed = loaded.pitchSpeed;
    for (int32_t dx : {1, 7, 1000000, -3})
    {
        Mouse(dx, dx);
        bz_FlyControl_Update(fly_, 0.02f);
        EXPECT_TRUE(fly_->yaw >= -180.0f && fly_->yaw <= 180.0f) << fly_->yaw;
        EXPECT_TRUE(fly_->pitch >= -90.0f && fly_->pitch <= 90.0f) << fly_->pitch;
        for (const bzV3 &row : camera_.matrix.row)
            for (float v : row.v)
                EXPECT_TRUE(std::isfinite(v));
    }
}

TEST_F(FlyControlTest, OutOfMemoryAndAFrameTakesNothing)
{
    bzgLastError = BZ_ERROR_NONE;
    {
        RawAllocFailure failing;
        EXPECT_EQ(bz_FlyControl_Create(&camera_, nullptr), nullptr);
        EXPECT_EQ(bzgLastError, 14); // out of memory for operation

        Hold(kLeftButton);
        Mouse(4, 4);
        bz_FlyControl_Update(fly_, 1.0f);
        EXPECT_EQ(RawAllocFailure::Calls(), 1); // the creation's only
    }
    EXPECT_NEAR(Position().y, -10.0f * std::sin(2.0f * 3.14159265f / 180.0f), 1e-4f);
}

// A keyboard or mouse record released by the shut-down is no longer named by its pointer, so
// the camera's key and mouse reads find none instead of the key state that went with it.
TEST(FlyControlShutDown, ReleasedKeyboardAndMouseAreNoLongerRead)
{
    for (int32_t joysticks : {0, 4}) // the keyboard in the array, then a separate record
    {
        FakeInputBackEnd fake;
        for (int32_t j = 0; j < joysticks; ++j)
            fake.Attach(0x1234, static_cast<uint16_t>(j), "pad", j);
        bz_Input_Init();
        ASSERT_NE(bzgKeyboardDevice, nullptr) << joysticks;
        ASSERT_NE(bzgMouseDevice, nullptr) << joysticks;
        bz_Input_Shutdown(bzgKeyboardDevice);
        bz_Input_Shutdown(bzgMouseDevice);
        EXPECT_EQ(bzgKeyboardDevice, nullptr) << joysticks;
        EXPECT_EQ(bzgMouseDevice, nullptr) << joysticks;
        bzLump camera{};
        camera.matrix = Identity();
        bzFlyControl *fly = bz_FlyControl_Create(&camera, nullptr);
        ASSERT_NE(fly, nullptr);
        bz_FlyControl_Update(fly, 1.0f);
        ExpectV3(camera.matrix.row[3], 0, 0, 0);
        bz_FlyControl_Destroy(fly);
        bz_Input_ShutdownAll();
    }
}

TEST(FlyControlMemory, NullIsIgnored)
{
    bz_FlyControl_Destroy(nullptr);
    bz_FlyControl_Update(nullptr, 1.0f);
    bzFlyControl fly{};
    bz_FlyControl_Update(&fly, 1.0f); // no camera
    EXPECT_EQ(fly.yaw, 0.0f);
}
} // namespace

namespace
{
TEST(CameraMirror, HalfTurnAboutYAtTheTranslationGiven)
{
    bzLump a{};
    bzLump b{};
    // b turned 30 degrees about y: x row (c, 0, -0.5), z row (0.5, 0, c).
    const float c = std::sqrt(3.0f) / 2.0f;
    b.matrix.row[0] = bzV3{{{c, 0, -0.5f}}};
    b.matrix.row[1] = bzV3{{{0, 1, 0}}};
    b.matrix.row[2] = bzV3{{{0.5f, 0, c}}};
    b.matrix.row[3] = bzV3{{{1, 2, 3}}};
    const bzV3 at{{{5, 6, 7}}};
    bz_Camera_PlaceMirrored(&a, &b, &at);
    ExpectV3(a.matrix.row[0], -c, 0, 0.5f);
    ExpectV3(a.matrix.row[1], 0, 1, 0);
    ExpectV3(a.matrix.row[2], -0.5f, 0, -c);
    ExpectV3(a.matrix.row[3], 5, 6, 7);
    ExpectV3(b.matrix.row[3], 1, 2, 3);
}

// Over one second from the unturned placement: the first modifier gives speeds 10 and 45, the
// second 0.1 and 10, neither 1 and 90.
TEST_F(FlyControlTest, KeyCameraMovesAndTurns)
{
    constexpr int32_t kW = 17, kE = 18, kQ = 16, kZ = 44;
    constexpr int32_t kUp = 200, kDown = 208, kLeft = 203, kRight = 205;
    bzKeyCamera keyCamera = {&camera_,
                             {kLeftShift, kLeftControl},
                             {{kD, kA}, {kS, kX}, {kW, kZ}},
                             {{kUp, kDown}, {kRight, kLeft}, {kE, kQ}},
                             {1.0f, 10.0f, 0.1f},
                             {90.0f, 45.0f, 10.0f}};
    struct Case
    {
        std::initializer_list<int32_t> held;
        int32_t result;
        bzV3 position;
        bzV3 zRow;
    };
    const float h = std::sqrt(0.5f);
    const Case cases[] = {
        {{}, 0, {{{0, 0, 0}}}, {{{0, 0, 1}}}},
        {{kD}, 1, {{{1, 0, 0}}}, {{{0, 0, 1}}}},
        {{kD, kA}, 1, {{{1, 0, 0}}}, {{{0, 0, 1}}}}, // the plus key first
        {{kA, kLeftShift}, 1, {{{-10, 0, 0}}}, {{{0, 0, 1}}}},
        {{kA, kLeftShift, kLeftControl}, 1, {{{-10, 0, 0}}}, {{{0, 0, 1}}}},
        {{kS, kLeftControl}, 1, {{{0, 0.1f, 0}}}, {{{0, 0, 1}}}},
        {{kZ}, 1, {{{0, 0, -1}}}, {{{0, 0, 1}}}},
        {{kRight}, 1, {{{0, 0, 0}}}, {{{1, 0, 0}}}},             // 90 about y
        {{kLeft, kLeftShift}, 1, {{{0, 0, 0}}}, {{{-h, 0, h}}}}, // -45 about y
        {{kUp}, 1, {{{0, 0, 0}}}, {{{0, -1, 0}}}},               // 90 about x
        {{kE}, 1, {{{0, 0, 0}}}, {{{0, 0, 1}}}},                 // about z: z row stays
    };
    for (const Case &k : cases)
    {
        camera_.matrix = Identity();
        for (int32_t key : k.held)
            Hold(key);
        EXPECT_EQ(bz_KeyCamera_Update(&keyCamera, 1.0f), k.result);
        ExpectV3(Position(), k.position.x, k.position.y, k.position.z);
        ExpectV3(camera_.matrix.row[2], k.zRow.x, k.zRow.y, k.zRow.z);
        for (int32_t key : k.held)
            Hold(key, false);
    }

    // Moves follow the turned rows; the console holds every key back.
    camera_.matrix = Identity();
    Hold(kRight);
    bz_KeyCamera_Update(&keyCamera, 1.0f);
    Hold(kRight, false);
    Hold(kD);
    bz_KeyCamera_Update(&keyCamera, 1.0f);
    ExpectV3(Position(), 0, 0, -1);
    gConsoleOpen = 1;
    EXPECT_EQ(bz_KeyCamera_Update(&keyCamera, 1.0f), 0);
    ExpectV3(Position(), 0, 0, -1);
}
} // namespace

namespace
{
// A spline through the knots, open or closed, tangents along the knots' chords so that an open
// two-knot spline is a straight line.
bzSpline *Line(std::initializer_list<bzV3> knots)
{
    bzSpline *s = bz_Spline_Create();
    for (const bzV3 &k : knots)
        EXPECT_EQ(bz_Spline_InsertKnot(&k, -1, s, nullptr, nullptr), 0);
    return s;
}

TEST(SplineFollower, RidesThePathLookingAtTheAimAndStopsAtAnOpenEnd)
{
    bzLump object{};
    object.matrix.row[0].x = object.matrix.row[1].y = object.matrix.row[2].z = 1.0f;
    // A straight path of length 10 along x; the aim runs beside it at z = 5.
    bzSpline *path = Line({bzV3{{{0, 0, 0}}}, bzV3{{{10, 0, 0}}}});
    bzSpline *aim = Line({bzV3{{{0, 0, 5}}}, bzV3{{{10, 0, 5}}}});
    bz_Spline_Open(path);
    bz_Spline_Open(aim);
    ASSERT_NEAR(bz_Spline_GetTotalLength(path), 10.0f, 0.05f);
    bzSplineFollower *f = bz_SplineFollower_Create(&object, path, aim, 2.0f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->position, 0.0f);
    // 1.5 s at 2 units a second: 3 along, looking across at the aim (+z).
    bz_SplineFollower_Update(f, 1.5f);
    EXPECT_NEAR(f->position, 3.0f, 1e-5f);
    ExpectV3(object.matrix.row[3], 3, 0, 0, 0.05f);
    ExpectV3(object.matrix.row[2], 0, 0, 1, 1e-3f);
    // Past the end of an open path it stays at the length.
    bz_SplineFollower_Update(f, 10.0f);
    EXPECT_NEAR(f->position, bz_Spline_GetTotalLength(path), 1e-5f);
    ExpectV3(object.matrix.row[3], 10, 0, 0, 0.05f);
    // Without an aim the rotation is kept; a new path takes over.
    bzSpline *other = Line({bzV3{{{0, 4, 0}}}, bzV3{{{0, 14, 0}}}});
    bz_Spline_Open(other);
    bz_SplineFollower_SetPath(f, other);
    f->aim = nullptr;
    f->position = 0.0f;
    bz_SplineFollower_Update(f, 1.0f);
    ExpectV3(object.matrix.row[3], 0, 6, 0, 0.05f);
    ExpectV3(object.matrix.row[2], 0, 0, 1, 1e-3f);
    bz_SplineFollower_Destroy(f);
    bz_SplineFollower_Destroy(nullptr);
    bz_Spline_Destroy(path);
    bz_Spline_Destroy(aim);
    bz_Spline_Destroy(other);
}

TEST(SplineFollower, AClosedPathWrapsByWholeLengths)
{
    bzLump object{};
    bzSpline *ring = bz_Spline_CreateCircle(2.0f, 4, 0);
    ASSERT_NE(ring, nullptr);
    const float length = bz_Spline_GetTotalLength(ring);
    ASSERT_GT(length, 0.0f);
    bzSplineFollower *f = bz_SplineFollower_Create(&object, ring, nullptr, 1.0f);
    ASSERT_NE(f, nullptr);
    // One and a half lengths on: half a length along. Two lengths back: the same place.
    const float steps[] = {1.5f * length, -2.0f * length};
    for (float step : steps)
    {
        bz_SplineFollower_Update(f, step);
        EXPECT_NEAR(f->position, 0.5f * length, 1e-3f * length) << step;
    }
    bzV3 half;
    bz_Spline_PositionAtDistance(ring, 0.5f * length, BZ_SPLINE_TOLERANCE, &half);
    ExpectV3(object.matrix.row[3], half.x, half.y, half.z, 1e-3f);
    bz_SplineFollower_Destroy(f);
    bz_Spline_Destroy(ring);
}

TEST(CameraRayPick, AHitGivesTheLumpItsFaceNormalAndMaterial)
{
    FakeModels models;
    bzLump *root = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "root");
    bzMaterial *stone = models.NewMaterial("stone", 0);
    // A wall in the plane x = 5 facing -x.
    bzLump *wall = bz_Lump_CreateModel(models.NewMesh(
        "wall", {bzV3{{{5, -1, -1}}}, bzV3{{{5, 0, 1}}}, bzV3{{{5, 1, -1}}}}, stone));
    bz_Lump_AppendChild(root, wall);
    bzLump camera{};
    // Looking along +x from the origin: its z row is the x axis.
    camera.matrix.row[0] = bzV3{{{0, 0, -1}}};
    camera.matrix.row[1] = bzV3{{{0, 1, 0}}};
    camera.matrix.row[2] = bzV3{{{1, 0, 0}}};
    bzV3 normal{};
    bzMaterial *material = nullptr;
    EXPECT_EQ(bz_Camera_RayPick(&camera, root, &normal, &material), wall);
    ExpectV3(normal, -1, 0, 0);
    EXPECT_EQ(material, stone);
    // Turned away: nothing, the normal up and no material.
    camera.matrix.row[2] = bzV3{{{-1, 0, 0}}};
    material = stone;
    EXPECT_EQ(bz_Camera_RayPick(&camera, root, &normal, &material), nullptr);
    ExpectV3(normal, 0, 1, 0);
    EXPECT_EQ(material, nullptr);
    EXPECT_EQ(bz_Camera_RayPick(nullptr, root, &normal, nullptr), nullptr);
    bz_Lump_DestroyTree(root);
}

TEST(CameraWords, FiveWordsWithTheValueFirstAndOneLast)
{
    uint32_t *w = bz_Camera_AllocWords(0xABCD1234u);
    ASSERT_NE(w, nullptr);
    const uint32_t want[5] = {0xABCD1234u, 0, 0, 0, 1};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(w[i], want[i]) << i;
    bz_Camera_FreeWords(w);
    bz_Camera_FreeWords(nullptr);
}
} // namespace
