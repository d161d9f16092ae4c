// The PC sound device's mixer on a device without output: every mixed frame is taken at a
// known moment and checked against values worked by hand.
#include "pc/PcSound.h"

#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr uint32_t kRate = 8000;
constexpr uint32_t kAllControls = PD_SOUNDBUFFER_CTRLVOLUME | PD_SOUNDBUFFER_CTRLFREQUENCY |
                                  PD_SOUNDBUFFER_CTRLPAN | PD_SOUNDBUFFER_CTRLPOSITIONNOTIFY;

class SoundMixerTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(PDSound_StartWithoutOutput(kRate), PD_SOUND_OK); }
    void TearDown() override { PDSound_Stop(); }

    // A 16-bit mono buffer at the device rate holding the values, every control on.
    PDSoundBuffer *Make16(const std::vector<int16_t> &values, uint32_t extraFlags = 0,
                          uint16_t channels = 1)
    {
        format_ = {1,  channels, kRate, kRate * 2u * channels, static_cast<uint16_t>(2 * channels),
                   16, 0};
        const PDSoundBufferDesc desc = {36, kAllControls | extraFlags,
                                        static_cast<uint32_t>(values.size() * 2), &format_};
        PDSoundBuffer *b = PDSoundBuffer_Create(&desc, nullptr);
        EXPECT_NE(b, nullptr);
        Fill(b, values.data(), static_cast<uint32_t>(values.size() * 2));
        return b;
    }

    static void Fill(PDSoundBuffer *b, const void *bytes, uint32_t count)
    {
        void *first = nullptr;
        void *second = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        ASSERT_EQ(PDSoundBuffer_Lock(b, 0, 0, &first, &n1, &second, &n2, PD_SOUNDLOCK_ENTIREBUFFER),
                  PD_SOUND_OK);
        ASSERT_EQ(n1, count);
        std::memcpy(first, bytes, count);
        ASSERT_EQ(PDSoundBuffer_Unlock(b, first, n1, second, n2), PD_SOUND_OK);
    }

    // The next frames: left samples, right samples.
    static std::vector<float> Mix(uint32_t frames, int channel)
    {
        std::vector<float> out(2 * frames);
        EXPECT_EQ(PDSound_Mix(out.data(), frames), PD_SOUND_OK);
        std::vector<float> side(frames);
        for (uint32_t i = 0; i < frames; ++i)
            side[i] = out[2 * i + channel];
        return side;
    }

    static uint32_t PlayCursor(PDSoundBuffer *b)
    {
        uint32_t play = 0;
        uint32_t write = 0;
        EXPECT_EQ(PDSoundBuffer_GetCurrentPosition(b, &play, &write), PD_SOUND_OK);
        return play;
    }

    static uint32_t Status(PDSoundBuffer *b)
    {
        uint32_t status = 99;
        EXPECT_EQ(PDSoundBuffer_GetStatus(b, &status), PD_SOUND_OK);
        return status;
    }

    PDWaveFormat format_ = {};
};

// Frame i of the ramp holds 1000 x (i + 1).
const std::vector<int16_t> kRamp = {1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000};

float Ramp(uint32_t i)
{
    return static_cast<float>(kRamp[i]) / 32768.0f;
}
} // namespace

TEST_F(SoundMixerTest, LoopingWrapsSampleExactlyAndPlayingOnceStopsAtTheEnd)
{
    PDSoundBuffer *b = Make16(kRamp);
    ASSERT_EQ(PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING), PD_SOUND_OK);
    EXPECT_EQ(Status(b), PD_SOUNDSTATUS_PLAYING | PD_SOUNDSTATUS_LOOPING);
    const std::vector<float> left = Mix(20, 0);
    for (uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(left[i], Ramp(i % 8)) << i;
    EXPECT_EQ(PlayCursor(b), 4u * 2u); // 20 frames: 2 loops and 4 frames

    // Playing again while playing changes only the loop flag: the rest of the pass, then stop.
    ASSERT_EQ(PDSoundBuffer_Play(b, 0), PD_SOUND_OK);
    EXPECT_EQ(Status(b), PD_SOUNDSTATUS_PLAYING);
    const std::vector<float> right = Mix(8, 1);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(right[i], Ramp(4 + i)) << i;
    for (uint32_t i = 4; i < 8; ++i)
        EXPECT_EQ(right[i], 0.0f) << i;
    EXPECT_EQ(Status(b), 0u);
    EXPECT_EQ(PlayCursor(b), 0u);
}

TEST_F(SoundMixerTest, StopKeepsTheCursorAndPlayGoesOnFromIt)
{
    PDSoundBuffer *b = Make16(kRamp);
    PDSoundBuffer_Play(b, 0);
    Mix(3, 0);
    ASSERT_EQ(PDSoundBuffer_Stop(b), PD_SOUND_OK);
    EXPECT_EQ(PlayCursor(b), 6u);
    EXPECT_EQ(Mix(2, 0), std::vector<float>(2, 0.0f));
    PDSoundBuffer_Play(b, 0);
    EXPECT_EQ(Mix(1, 0)[0], Ramp(3));
    ASSERT_EQ(PDSoundBuffer_SetCurrentPosition(b, 14), PD_SOUND_OK);
    EXPECT_EQ(Mix(1, 0)[0], Ramp(7));
    EXPECT_EQ(PDSoundBuffer_SetCurrentPosition(b, 16), PD_SOUND_INVALID_PARAM);
}

TEST_F(SoundMixerTest, FrequencyResamplesByLinearInterpolation)
{
    PDSoundBuffer *b = Make16(kRamp);
    PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING);
    EXPECT_EQ(Mix(2, 0), (std::vector<float>{Ramp(0), Ramp(1)}));
    // Twice the device rate while playing: every other frame.
    ASSERT_EQ(PDSoundBuffer_SetFrequency(b, 2 * kRate), PD_SOUND_OK);
    EXPECT_EQ(Mix(3, 0), (std::vector<float>{Ramp(2), Ramp(4), Ramp(6)}));
    // Half the rate: each frame, then the midpoint to the next; past the last frame the loop's
    // first frame is the next one (8000 and 1000 give 4500).
    ASSERT_EQ(PDSoundBuffer_SetFrequency(b, kRate / 2), PD_SOUND_OK);
    const std::vector<float> half = Mix(4, 0);
    EXPECT_FLOAT_EQ(half[0], Ramp(0));
    EXPECT_FLOAT_EQ(half[1], 1500.0f / 32768.0f);
    // At 3/4 of the rate, 3 frames of the ramp from frame 1: 2000, 2750, 3500.
    PDSoundBuffer_SetCurrentPosition(b, 2);
    ASSERT_EQ(PDSoundBuffer_SetFrequency(b, kRate * 3 / 4), PD_SOUND_OK);
    const std::vector<float> slow = Mix(3, 0);
    EXPECT_FLOAT_EQ(slow[0], 2000.0f / 32768.0f);
    EXPECT_FLOAT_EQ(slow[1], 2750.0f / 32768.0f);
    EXPECT_FLOAT_EQ(slow[2], 3500.0f / 32768.0f);
    PDSoundBuffer_SetCurrentPosition(b, 14);
    PDSoundBuffer_SetFrequency(b, kRate / 2);
    const std::vector<float> wrap = Mix(2, 0);
    EXPECT_FLOAT_EQ(wrap[1], 4500.0f / 32768.0f);
    // Out of range and back to the format's own rate.
    uint32_t hz = 0;
    EXPECT_EQ(PDSoundBuffer_SetFrequency(b, 99), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_SetFrequency(b, 200001), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_SetFrequency(b, 200000), PD_SOUND_OK);
    EXPECT_EQ(PDSoundBuffer_SetFrequency(b, 0), PD_SOUND_OK);
    PDSoundBuffer_GetFrequency(b, &hz);
    EXPECT_EQ(hz, kRate);
}

TEST_F(SoundMixerTest, VolumeAndPanInHundredthsOfADecibel)
{
    struct Case
    {
        int32_t volume;
        int32_t pan;
        float left; // gain worked by hand: 10^(hundredths / 2000)
        float right;
    };
    const Case cases[] = {
        {0, 0, 1.0f, 1.0f},
        {-602, 0, 0.500035f, 0.500035f},
        {-2000, 0, 0.1f, 0.1f},
        {-10000, 0, 0.0f, 0.0f},
        {0, 602, 0.500035f, 1.0f},
        {0, -602, 1.0f, 0.500035f},
        {-602, -2000, 0.500035f, 0.0500035f},
        {0, 10000, 0.0f, 1.0f},
        {0, -10000, 1.0f, 0.0f},
    };
    PDSoundBuffer *b = Make16({16384, 16384, 16384, 16384});
    PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.volume);
        SCOPED_TRACE(c.pan);
        ASSERT_EQ(PDSoundBuffer_SetVolume(b, c.volume), PD_SOUND_OK);
        ASSERT_EQ(PDSoundBuffer_SetPan(b, c.pan), PD_SOUND_OK);
        std::vector<float> out(2);
        PDSound_Mix(out.data(), 1);
        EXPECT_NEAR(out[0], 0.5f * c.left, 1e-6f);
        EXPECT_NEAR(out[1], 0.5f * c.right, 1e-6f);
    }
    EXPECT_EQ(PDSoundBuffer_SetVolume(b, 1), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_SetVolume(b, -10001), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_SetPan(b, 10001), PD_SOUND_INVALID_PARAM);
    int32_t volume = 1;
    PDSoundBuffer_SetVolume(b, -10000);
    PDSoundBuffer_GetVolume(b, &volume);
    EXPECT_EQ(volume, -10000);
}

TEST_F(SoundMixerTest, FormatsStereoAndTheClamp)
{
    // 8-bit unsigned: 0x80 is silence, 0x00 full negative, 0xC0 half.
    PDWaveFormat eight = {1, 1, kRate, kRate, 1, 8, 0};
    const PDSoundBufferDesc desc = {36, kAllControls, 3, &eight};
    PDSoundBuffer *b = PDSoundBuffer_Create(&desc, nullptr);
    ASSERT_NE(b, nullptr);
    const uint8_t bytes[3] = {0x80, 0x00, 0xC0};
    Fill(b, bytes, 3);
    PDSoundBuffer_Play(b, 0);
    EXPECT_EQ(Mix(3, 1), (std::vector<float>{0.0f, -1.0f, 0.5f}));
    PDSoundBuffer_Release(b);

    // Stereo 16-bit: the channels stay apart; two loud buffers together are clamped.
    PDSoundBuffer *s = Make16({8192, -16384, 24576, 24576}, 0, 2);
    PDSoundBuffer *t = Make16({0, 0, 24576, -24576}, 0, 2);
    PDSoundBuffer_Play(s, 0);
    PDSoundBuffer_Play(t, 0);
    std::vector<float> out(4);
    PDSound_Mix(out.data(), 2);
    EXPECT_EQ(out, (std::vector<float>{0.25f, -0.5f, 1.0f, 0.0f}));
}

TEST_F(SoundMixerTest, DistanceAndSideSetThe3DGain)
{
    struct Case
    {
        float x, y, z;
        float left;
        float right;
    };
    // Minimum 2, maximum 10: full inside 2, 2 / distance out to 10, 0.2 beyond; a sound to the
    // right (+x) leaves the left side silent, one half-way round attenuates it by 1 - x / d.
    const Case cases[] = {
        {0, 0, 1, 1.0f, 1.0f},        {0, 0, 2, 1.0f, 1.0f},    {0, 0, 4, 0.5f, 0.5f},
        {0, 4, 0, 0.5f, 0.5f},        {0, 0, -8, 0.25f, 0.25f}, {0, 0, 10, 0.2f, 0.2f},
        {0, 0, 40, 0.2f, 0.2f},       {4, 0, 0, 0.0f, 0.5f},    {-4, 0, 0, 0.5f, 0.0f},
        {3, 0, 4, 0.4f * 0.4f, 0.4f}, {0, 0, 0, 1.0f, 1.0f},
    };
    PDSoundBuffer *b = Make16({16384, 16384}, PD_SOUNDBUFFER_CTRL3D);
    ASSERT_EQ(PDSoundBuffer_Set3DMode(b, PD_SOUND_3D_HEADRELATIVE), PD_SOUND_OK);
    ASSERT_EQ(PDSoundBuffer_Set3DDistances(b, 2.0f, 10.0f), PD_SOUND_OK);
    PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << ' ' << c.y << ' ' << c.z);
        ASSERT_EQ(PDSoundBuffer_Set3DPosition(b, c.x, c.y, c.z), PD_SOUND_OK);
        std::vector<float> out(2);
        PDSound_Mix(out.data(), 1);
        EXPECT_NEAR(out[0], 0.5f * c.left, 1e-6f);
        EXPECT_NEAR(out[1], 0.5f * c.right, 1e-6f);
    }
    EXPECT_EQ(PDSoundBuffer_Set3DDistances(b, 0.0f, 10.0f), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_Set3DDistances(b, 5.0f, 4.0f), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_Set3DPosition(b, NAN, 0, 0), PD_SOUND_INVALID_PARAM);
    // A buffer made without the 3-D control has no 3-D part.
    PDSoundBuffer *flat = Make16({1, 2});
    EXPECT_EQ(PDSoundBuffer_Set3DPosition(flat, 1, 0, 0), PD_SOUND_NO_BUFFER);
}

TEST_F(SoundMixerTest, LocksComeBackAsTwoRegionsAtTheWrap)
{
    PDSoundBuffer *b = Make16(kRamp); // 16 bytes
    void *first = nullptr;
    void *second = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    ASSERT_EQ(PDSoundBuffer_Lock(b, 12, 8, &first, &n1, &second, &n2, 0), PD_SOUND_OK);
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 4u);
    EXPECT_EQ(static_cast<uint8_t *>(first) - static_cast<uint8_t *>(second), 12);
    int16_t head[2];
    std::memcpy(head, first, 4);
    EXPECT_EQ(head[0], 7000);
    ASSERT_EQ(PDSoundBuffer_Unlock(b, first, n1, second, n2), PD_SOUND_OK);
    ASSERT_EQ(PDSoundBuffer_Lock(b, 4, 8, &first, &n1, &second, &n2, 0), PD_SOUND_OK);
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(n2, 0u);
    // From the write cursor: at the play cursor while stopped.
    PDSoundBuffer_SetCurrentPosition(b, 6);
    ASSERT_EQ(PDSoundBuffer_Lock(b, 0, 2, &first, &n1, &second, &n2, PD_SOUNDLOCK_FROMWRITECURSOR),
              PD_SOUND_OK);
    int16_t at;
    std::memcpy(&at, first, 2);
    EXPECT_EQ(at, 4000);
    EXPECT_EQ(PDSoundBuffer_Lock(b, 16, 2, &first, &n1, &second, &n2, 0), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_Lock(b, 0, 17, &first, &n1, &second, &n2, 0), PD_SOUND_INVALID_PARAM);
    int16_t elsewhere[8];
    EXPECT_EQ(PDSoundBuffer_Unlock(b, elsewhere, 4, nullptr, 0), PD_SOUND_BAD_LOCK);
}

TEST_F(SoundMixerTest, NotificationsSetTheirEventsAsTheCursorPasses)
{
    // Four blocks of 2 frames, events at the last byte of each block and at the stop.
    PDSoundBuffer *b = Make16(kRamp, 0);
    PDEvent *events[5];
    PDSoundNotify notify[5];
    for (int i = 0; i < 5; ++i)
    {
        events[i] = PDEvent_Create(i < 4 ? "block passed" : "stopped");
        notify[i] = {i < 4 ? static_cast<uint32_t>(4 * (i + 1) - 1) : PD_SOUND_NOTIFY_STOP,
                     events[i]};
    }
    ASSERT_EQ(PDSoundBuffer_SetNotificationPositions(b, 5, notify), PD_SOUND_OK);
    PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING);
    EXPECT_EQ(PDSoundBuffer_SetNotificationPositions(b, 5, notify), PD_SOUND_INVALID_PARAM);
    Mix(1, 0); // still in the first block
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), -1);
    Mix(1, 0); // past frame 1
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 0);
    Mix(5, 0); // past frames 3 and 5, up to frame 7
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 1);
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 2);
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), -1);
    Mix(3, 0); // past frame 7 and round to frame 1
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 0);
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 3);
    PDSoundBuffer_Stop(b);
    EXPECT_EQ(PDEvent_WaitAny(events, 5, 0), 4);
    PDSoundBuffer_Release(b);
    for (PDEvent *e : events)
        PDEvent_Destroy(e);
}

TEST(SoundDeviceTest, WithoutADeviceEveryBufferOperationFindsNoBuffer)
{
    PDWaveFormat format = {1, 1, kRate, 2 * kRate, 2, 16, 0};
    const PDSoundBufferDesc desc = {36, kAllControls, 16, &format};
    int32_t result = 0;
    EXPECT_EQ(PDSoundBuffer_Create(&desc, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_NO_DEVICE);
    PDSoundCaps caps;
    EXPECT_EQ(PDSound_GetCaps(&caps), PD_SOUND_NO_DEVICE);

    ASSERT_EQ(PDSound_StartWithoutOutput(kRate), PD_SOUND_OK);
    ASSERT_EQ(PDSound_GetCaps(&caps), PD_SOUND_OK);
    EXPECT_EQ(caps.minSecondaryRate, 100u);
    EXPECT_EQ(caps.maxSecondaryRate, 200000u);
    PDSoundBuffer *b = PDSoundBuffer_Create(&desc, &result);
    ASSERT_NE(b, nullptr);
    // Formats the mixer cannot play, sizes of part frames, the wrong description size.
    const PDWaveFormat bad[] = {{3, 1, kRate, 2 * kRate, 2, 16, 0},
                                {1, 3, kRate, 6 * kRate, 6, 16, 0},
                                {1, 1, kRate, 3 * kRate, 3, 24, 0},
                                {1, 1, 99, 198, 2, 16, 0},
                                {1, 2, kRate, 2 * kRate, 2, 16, 0}};
    for (const PDWaveFormat &f : bad)
    {
        const PDSoundBufferDesc d = {36, 0, 16, &f};
        EXPECT_EQ(PDSoundBuffer_Create(&d, &result), nullptr);
        EXPECT_EQ(result, PD_SOUND_INVALID_PARAM);
    }
    const PDSoundBufferDesc odd = {36, 0, 15, &format};
    EXPECT_EQ(PDSoundBuffer_Create(&odd, &result), nullptr);
    const PDSoundBufferDesc wrongSize = {20, 0, 16, &format};
    EXPECT_EQ(PDSoundBuffer_Create(&wrongSize, &result), nullptr);
    // A buffer without the volume control refuses a volume.
    const PDSoundBufferDesc plain = {36, 0, 16, &format};
    PDSoundBuffer *p = PDSoundBuffer_Create(&plain, &result);
    EXPECT_EQ(PDSoundBuffer_SetVolume(p, -100), PD_SOUND_INVALID_PARAM);
    PDSound_Stop(); // frees both buffers

    uint32_t status = 0;
    EXPECT_EQ(PDSoundBuffer_Play(b, 0), PD_SOUND_NO_BUFFER);
    EXPECT_EQ(PDSoundBuffer_GetStatus(b, &status), PD_SOUND_NO_BUFFER);
    EXPECT_EQ(PDSoundBuffer_SetVolume(nullptr, 0), PD_SOUND_NO_BUFFER);
    PDSoundBuffer_Release(b); // already gone: ignored
}

TEST_F(SoundMixerTest, TheFastLoopGivesThePlainLoopsFrames)
{
    std::mt19937 random(670);
    for (int round = 0; round < 300; ++round)
    {
        const uint16_t channels = static_cast<uint16_t>(1 + random() % 2);
        const uint16_t bits = random() % 2 ? 16 : 8;
        const uint16_t frameBytes = static_cast<uint16_t>(channels * bits / 8);
        const uint32_t frames = 1 + random() % 60;
        const PDWaveFormat format = {1, channels, kRate, kRate * frameBytes, frameBytes, bits, 0};
        const PDSoundBufferDesc desc = {36, kAllControls, frames * frameBytes, &format};
        PDSoundBuffer *b = PDSoundBuffer_Create(&desc, nullptr);
        ASSERT_NE(b, nullptr);
        std::vector<uint8_t> bytes(frames * frameBytes);
        for (uint8_t &v : bytes)
            v = static_cast<uint8_t>(random());
        Fill(b, bytes.data(), static_cast<uint32_t>(bytes.size()));
        const uint32_t hz = 100 + random() % 199901;
        const uint32_t start = (random() % frames) * frameBytes;
        const uint32_t flags = random() % 2 ? PD_SOUNDPLAY_LOOPING : 0;
        PDSoundBuffer_SetFrequency(b, hz);
        PDSoundBuffer_SetVolume(b, -static_cast<int32_t>(random() % 3000));
        std::vector<float> out[2];
        uint32_t cursor[2];
        uint32_t status[2];
        for (int fast = 1; fast >= 0; --fast)
        {
            PDSound_SetFastMix(fast);
            PDSoundBuffer_SetCurrentPosition(b, start);
            PDSoundBuffer_Play(b, flags);
            out[fast].resize(2 * 300);
            PDSound_Mix(out[fast].data(), 300);
            cursor[fast] = PlayCursor(b);
            status[fast] = Status(b);
            PDSoundBuffer_Stop(b);
        }
        PDSound_SetFastMix(1);
        SCOPED_TRACE(::testing::Message()
                     << "round " << round << " frames " << frames << " hz " << hz);
        ASSERT_EQ(out[1], out[0]);
        ASSERT_EQ(cursor[1], cursor[0]);
        ASSERT_EQ(status[1], status[0]);
        PDSoundBuffer_Release(b);
    }
}

// A duplicate shares its original's samples and format, and has its own controls and state
// from a fresh start: it plays from 0 at its own volume while the original stays stopped, and
// the samples live on after the original is released, until the last of them goes.
TEST_F(SoundMixerTest, ADuplicateSharesTheSamplesAndKeepsItsOwnState)
{
    PDSoundBuffer *original = Make16(kRamp);
    PDSoundBuffer_SetVolume(original, -602);
    PDSoundBuffer_SetCurrentPosition(original, 6);
    int32_t result = -1;
    PDSoundBuffer *copy = PDSoundBuffer_Duplicate(
        original, PD_SOUNDBUFFER_CTRLVOLUME | PD_SOUNDBUFFER_CTRL3D, &result);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(result, PD_SOUND_OK);
    EXPECT_NE(copy, original);
    int32_t volume = 1;
    PDSoundBuffer_GetVolume(copy, &volume);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(PlayCursor(copy), 0u);
    uint32_t hz = 0;
    PDSoundBuffer_GetFrequency(copy, &hz);
    EXPECT_EQ(hz, kRate);
    // Its own controls: 3-D, but no pan or frequency control.
    EXPECT_EQ(PDSoundBuffer_Set3DMode(copy, PD_SOUND_3D_HEADRELATIVE), PD_SOUND_OK);
    EXPECT_EQ(PDSoundBuffer_Set3DMode(original, PD_SOUND_3D_HEADRELATIVE), PD_SOUND_NO_BUFFER);
    EXPECT_EQ(PDSoundBuffer_SetPan(copy, 100), PD_SOUND_INVALID_PARAM);
    EXPECT_EQ(PDSoundBuffer_SetFrequency(copy, 4000), PD_SOUND_INVALID_PARAM);

    // The original is released: the duplicate still sounds the ramp.
    PDSoundBuffer_Release(original);
    EXPECT_EQ(PDSoundBuffer_GetVolume(original, &volume), PD_SOUND_NO_BUFFER);
    PDSoundBuffer_Play(copy, PD_SOUNDPLAY_LOOPING);
    const std::vector<float> left = Mix(10, 0);
    for (uint32_t i = 0; i < 10; ++i)
        EXPECT_EQ(left[i], Ramp(i % 8)) << i;
    // A duplicate of the duplicate shares the same samples: written through one, heard in both.
    PDSoundBuffer *third = PDSoundBuffer_Duplicate(copy, PD_SOUNDBUFFER_CTRLVOLUME, nullptr);
    ASSERT_NE(third, nullptr);
    const std::vector<int16_t> level(8, 1000);
    Fill(third, level.data(), 16);
    PDSoundBuffer_Release(copy);
    PDSoundBuffer_Play(third, 0);
    EXPECT_EQ(Mix(1, 0)[0], 1000.0f / 32768.0f);
    PDSoundBuffer_Release(third);
    EXPECT_EQ(Mix(1, 0)[0], 0.0f);
    // An unknown original gives nothing.
    EXPECT_EQ(PDSoundBuffer_Duplicate(third, PD_SOUNDBUFFER_CTRLVOLUME, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_NO_BUFFER);
}

// Every buffer record is the device's own: 256 buffers at once, then no more, made or
// duplicated; a released one frees its record for the next.
TEST_F(SoundMixerTest, TheDeviceHoldsItsOwnRecordsFor256Buffers)
{
    std::vector<PDSoundBuffer *> made = {Make16(kRamp)};
    while (made.size() < PD_SOUND_MAX_BUFFERS)
    {
        PDSoundBuffer *b = PDSoundBuffer_Duplicate(made[0], PD_SOUNDBUFFER_CTRLVOLUME, nullptr);
        ASSERT_NE(b, nullptr) << made.size();
        made.push_back(b);
    }
    int32_t result = 0;
    EXPECT_EQ(PDSoundBuffer_Duplicate(made[0], PD_SOUNDBUFFER_CTRLVOLUME, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_OUT_OF_MEMORY);
    const PDSoundBufferDesc desc = {36, kAllControls, 16, &format_};
    EXPECT_EQ(PDSoundBuffer_Create(&desc, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_OUT_OF_MEMORY);
    PDSoundBuffer_Release(made[0]);
    EXPECT_NE(PDSoundBuffer_Create(&desc, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_OK);
}
