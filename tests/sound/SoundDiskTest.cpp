// The PC sound device through SDL's disk audio driver: the real output, mixed on SDL's audio
// thread, is captured to a file in the test's folder and measured.
#include "pc/PcSound.h"

#include "sound/Sound.h"
#include "sound/SoundDevice.h"
#include "sound/SoundSource.h"
#include "sound/SoundVoice.h"
#include "sound/WaveFile.h"

#include "CountingNew.h"
#include "TestSupport.h"
#include "WaveTestWriter.h"

#include "scene/Lump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr uint32_t kDeviceRate = 44100;
// Shards of this program run side by side in one folder: each process captures to its own file.
const std::string kCapture = "sound_capture_" + std::to_string(getpid()) + ".raw";

// What a capture holds from its first sound on: one second of left and right samples.
struct Capture
{
    std::vector<float> left;
    std::vector<float> right;
};

class SoundDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        setenv("SDL_DISKAUDIOFILE", kCapture.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_EQ(PDSound_Start("disk", kDeviceRate), PD_SOUND_OK);
    }
    void TearDown() override
    {
        PDSound_Stop();
        std::remove(kCapture.c_str());
    }

    // A looping 16-bit mono buffer of one second of a full-scale 440 Hz tone at the rate.
    static PDSoundBuffer *Tone(uint32_t flags)
    {
        const PDWaveFormat format = {1, 1, kDeviceRate, 2 * kDeviceRate, 2, 16, 0};
        const PDSoundBufferDesc desc = {36, flags, 2 * kDeviceRate, &format};
        PDSoundBuffer *b = PDSoundBuffer_Create(&desc, nullptr);
        EXPECT_NE(b, nullptr);
        const std::string tone = Tone16(440.0, kDeviceRate, kDeviceRate, 1);
        void *first = nullptr;
        uint32_t n1 = 0;
        EXPECT_EQ(
            PDSoundBuffer_Lock(b, 0, 0, &first, &n1, nullptr, nullptr, PD_SOUNDLOCK_ENTIREBUFFER),
            PD_SOUND_OK);
        std::memcpy(first, tone.data(), n1);
        PDSoundBuffer_Unlock(b, first, n1, nullptr, 0);
        return b;
    }

    // Plays the buffer looping until two seconds more are mixed, stops the output and reads
    // one second of the capture from the first frame that is not silent.
    static Capture Record(PDSoundBuffer *b)
    {
        const uint64_t before = PDSound_FramesMixed();
        EXPECT_EQ(PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING), PD_SOUND_OK);
        return ReadAfterTwoSeconds(before);
    }

    // Waits until two seconds more than `before` are mixed, stops the output and reads one
    // second of the capture from the first frame that is not silent.
    static Capture ReadAfterTwoSeconds(uint64_t before)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PDSound_FramesMixed() < before + 2 * kDeviceRate &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        PDSound_Stop();
        const std::string bytes = ReadWholeFile(kCapture);
        const size_t frames = bytes.size() / 8;
        std::vector<float> all(2 * frames);
        std::memcpy(all.data(), bytes.data(), frames * 8);
        size_t start = 0;
        while (start < frames && all[2 * start] == 0.0f && all[2 * start + 1] == 0.0f)
            ++start;
        Capture c;
        for (size_t i = start; i < frames && i < start + kDeviceRate; ++i)
        {
            c.left.push_back(all[2 * i]);
            c.right.push_back(all[2 * i + 1]);
        }
        EXPECT_EQ(c.left.size(), kDeviceRate) << "the capture holds less than a second of sound";
        return c;
    }
};

// Rising zero crossings in one second: the frequency in Hz.
int Crossings(const std::vector<float> &s)
{
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i - 1] < 0.0f && s[i] >= 0.0f)
            ++n;
    return n;
}

double Rms(const std::vector<float> &s)
{
    double sum = 0.0;
    for (float v : s)
        sum += static_cast<double>(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

constexpr uint32_t kControls = PD_SOUNDBUFFER_CTRLVOLUME | PD_SOUNDBUFFER_CTRLFREQUENCY;
const double kFullScaleRms = 32767.0 / 32768.0 / std::sqrt(2.0);
} // namespace

TEST_F(SoundDiskTest, AFullScaleToneComesOutAtItsFrequencyAndLevel)
{
    const Capture c = Record(Tone(kControls));
    EXPECT_NEAR(Crossings(c.left), 440, 1);
    EXPECT_NEAR(Crossings(c.right), 440, 1);
    EXPECT_NEAR(Rms(c.left), kFullScaleRms, 0.02 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.right), Rms(c.left), 1e-6);
}

TEST_F(SoundDiskTest, MinusSixHundredAndTwoHalvesTheLevel)
{
    PDSoundBuffer *b = Tone(kControls);
    ASSERT_EQ(PDSoundBuffer_SetVolume(b, -602), PD_SOUND_OK);
    const Capture c = Record(b);
    EXPECT_NEAR(Rms(c.left), 0.5 * kFullScaleRms, 0.02 * 0.5 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.right), 0.5 * kFullScaleRms, 0.02 * 0.5 * kFullScaleRms);
    EXPECT_NEAR(Crossings(c.left), 440, 1);
}

TEST_F(SoundDiskTest, TwiceTheFrequencyDoublesThePitch)
{
    PDSoundBuffer *b = Tone(kControls);
    ASSERT_EQ(PDSoundBuffer_SetFrequency(b, 2 * kDeviceRate), PD_SOUND_OK);
    const Capture c = Record(b);
    EXPECT_NEAR(Crossings(c.left), 880, 1);
}

TEST_F(SoundDiskTest, ASoundToTheRightIsLouderOnTheRight)
{
    PDSoundBuffer *b = Tone(kControls | PD_SOUNDBUFFER_CTRL3D);
    ASSERT_EQ(PDSoundBuffer_Set3DMode(b, PD_SOUND_3D_HEADRELATIVE), PD_SOUND_OK);
    ASSERT_EQ(PDSoundBuffer_Set3DPosition(b, 0.6f, 0.0f, 0.8f), PD_SOUND_OK);
    const Capture c = Record(b);
    // Inside the minimum distance of 1: the right side full, the left at 1 - 0.6.
    EXPECT_NEAR(Rms(c.right), kFullScaleRms, 0.02 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.left), 0.4 * kFullScaleRms, 0.02 * 0.4 * kFullScaleRms);
}

TEST_F(SoundDiskTest, AVoiceSoundsItsSetThroughTheDevice)
{
    // A wave file of 16-bit stereo at 22,050 Hz played on a voice at half volume: the device
    // resamples it to 44,100 Hz and sounds it at -602.
    const std::string path = "voice_tone_" + std::to_string(getpid()) + ".wav";
    WriteWholeFile(path, WaveFile(2, 22050, 16, Tone16(440.0, 22050, 22050, 2)));
    bzSoundSet *set = bz_SoundSet_LoadWave(path.c_str());
    std::remove(path.c_str());
    ASSERT_NE(set, nullptr);
    PDSoundSetCreateBuffer(set); // as loading a set by name makes it
    ASSERT_NE(set->buffer, nullptr);
    bzSoundInstance instance = {};
    instance.set = set;
    instance.speed = 1.0f;
    instance.flags = BZ_SOUND_LOOP;
    bzVoice voice = {};
    voice.instance = &instance;
    voice.effectiveVolume = 0.5f;
    voice.update = BZ_VOICE_ALL;
    EXPECT_EQ(PDSoundVoiceUpdate(&voice), 0);
    ASSERT_NE(voice.buffer, nullptr);
    uint32_t hz = 0;
    PDSoundBuffer_GetFrequency(voice.buffer, &hz);
    EXPECT_EQ(hz, 22050u);
    const Capture c = Record(voice.buffer);
    EXPECT_NEAR(Crossings(c.left), 440, 1);
    EXPECT_NEAR(Rms(c.left), 0.5 * kFullScaleRms, 0.02 * 0.5 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.right), Rms(c.left), 1e-6);
    voice.buffer = nullptr; // the device's stop freed it and the set's
    set->buffer = nullptr;
    bz_SoundSet_FreeRecord(set);
}

TEST(SoundDriverTest, ADriverThatCannotOpenLeavesNoDevice)
{
    EXPECT_EQ(PDSound_Start("no_such_audio_driver", kDeviceRate), PD_SOUND_NO_DEVICE);
    EXPECT_EQ(PDSound_IsStarted(), 0);
    const PDWaveFormat format = {1, 1, 8000, 16000, 2, 16, 0};
    const PDSoundBufferDesc desc = {36, kControls, 16, &format};
    int32_t result = 0;
    EXPECT_EQ(PDSoundBuffer_Create(&desc, &result), nullptr);
    EXPECT_EQ(result, PD_SOUND_NO_DEVICE);
    PDSound_Stop(); // nothing to stop
    // The engine's device start on it: no device, no error, and a voice finds no buffer.
    EXPECT_EQ(PDLoadDirectSound("no_such_audio_driver"), 0);
    EXPECT_EQ(bz_SoundDevice_Started(), 0);
    bzSoundSet set = {};
    uint8_t data[4] = {};
    set.data = data;
    set.dataSize = 4;
    set.format = format;
    bzSoundInstance instance = {};
    instance.set = &set;
    bzVoice voice = {};
    voice.instance = &instance;
    voice.update = BZ_VOICE_ALL;
    EXPECT_EQ(PDSoundVoiceUpdate(&voice), 0);
    EXPECT_EQ(voice.buffer, nullptr);
    EXPECT_EQ(PDSoundVoicePlay(&voice), 1);
    PDReleaseDirectSound();
    // The dummy driver opens and runs where the output does not matter.
    ASSERT_EQ(PDSound_Start("dummy", kDeviceRate), PD_SOUND_OK);
    PDSoundBuffer *b = PDSoundBuffer_Create(&desc, &result);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(PDSoundBuffer_Play(b, PD_SOUNDPLAY_LOOPING), PD_SOUND_OK);
    PDSound_Stop();
}

// The sound layer on the disk driver: a sound placed left of the listener lump comes out louder
// on the left.
TEST_F(SoundDiskTest, ASoundLeftOfTheListenerIsLouderOnTheLeft)
{
    ASSERT_EQ(bz_Sound_Init("disk"), 0);
    const std::string path = "left_" + std::to_string(getpid());
    WriteWholeFile(path + ".WAV",
                   WaveFile(1, kDeviceRate, 16, Tone16(440.0, kDeviceRate, 3 * kDeviceRate, 1)));
    bzSoundSet *set = bz_SoundSet_Load(path.c_str(), nullptr);
    std::remove((path + ".WAV").c_str());
    ASSERT_NE(set, nullptr);
    bzLump listener = {};
    bz_M34_SetIdentity(&listener.matrix);
    listener.matrix.row[3] = {5.0f, 0.0f, 0.0f};
    bz_Sound_AddListener(&listener);
    const bzV3 place = {4.4f, 0.0f, 0.8f}; // 0.6 left of the listener, 0.8 ahead
    bzSoundInstance *i = bz_SoundSet_PlayAtVector(set, &place);
    ASSERT_NE(i, nullptr);
    bz_Sound_Update(); // the voice is given and played
    // The disk driver mixes as fast as it can: the two seconds count from the play.
    const uint64_t before = PDSound_FramesMixed();
    ASSERT_NE(i->voice, nullptr);
    const Capture c = ReadAfterTwoSeconds(before);
    // Inside the minimum distance: the left side full, the right at 1 - 0.6.
    EXPECT_NEAR(Rms(c.left), kFullScaleRms, 0.02 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.right), 0.4 * kFullScaleRms, 0.02 * 0.4 * kFullScaleRms);
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
}

// A sound that ends calls its end callback and, played with flag 4, is freed.
TEST_F(SoundDiskTest, ASoundThatEndsCallsItsEndCallbackAndIsFreed)
{
    ASSERT_EQ(bz_Sound_Init("disk"), 0);
    const std::string path = "short_" + std::to_string(getpid());
    WriteWholeFile(path + ".WAV",
                   WaveFile(1, kDeviceRate, 16, Tone16(440.0, kDeviceRate, kDeviceRate / 5, 1)));
    bzSoundSet *set = bz_SoundSet_Load(path.c_str(), nullptr);
    std::remove((path + ".WAV").c_str());
    ASSERT_NE(set, nullptr);
    static bzSoundInstance *sEnded = nullptr;
    static int sCalls = 0;
    sEnded = nullptr;
    sCalls = 0;
    bzSoundInstance *i =
        bz_Sound_Play(set, nullptr, 0, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr, 0.0f, 0.0f,
                      [](bzSoundInstance *ended)
                      {
                          sEnded = ended;
                          ++sCalls;
                      });
    ASSERT_NE(i, nullptr);
    bz_Sound_Update();
    ASSERT_NE(i->voice, nullptr);
    EXPECT_EQ(sCalls, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (sCalls == 0 && std::chrono::steady_clock::now() < until)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        bz_Sound_Update();
    }
    EXPECT_EQ(sCalls, 1);
    EXPECT_EQ(sEnded, i);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 16);
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
}

// The sound layer on the disk driver with a minimum sample rate of 30,000 Hz (as the game's
// "-min_sample 30000" leaves it): a 440 Hz tone recorded at 22,050 Hz, played at its own speed,
// is given the rate 22,050 x 1 and still sounds at 440 Hz.
TEST_F(SoundDiskTest, TheLayersMinimumSampleRateLeavesAVoicesPitchAlone)
{
    ASSERT_EQ(bz_Sound_Init("disk"), 0);
    bz_Sound_SetMinSampleRate(30000);
    const std::string path = "slow_" + std::to_string(getpid());
    WriteWholeFile(path + ".WAV", WaveFile(1, 22050, 16, Tone16(440.0, 22050, 22050, 1)));
    bzSoundSet *set = bz_SoundSet_Load(path.c_str(), nullptr);
    std::remove((path + ".WAV").c_str());
    ASSERT_NE(set, nullptr);
    bzSoundInstance *i = bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 1.0f);
    ASSERT_NE(i, nullptr);
    bz_Sound_Update(); // the voice is given and played
    const uint64_t before = PDSound_FramesMixed();
    ASSERT_NE(i->voice, nullptr);
    const Capture c = ReadAfterTwoSeconds(before);
    EXPECT_NEAR(Crossings(c.left), 440, 1);
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
}

// Voices change hands in the frame without the heap: each is given a duplicate of its set's
// buffer, which shares the set's data. Sixteen muted sounds take every voice; the seventeenth
// waits, and is given the voice of the first one stopped, in the same update; what comes out is
// its tone alone.
TEST_F(SoundDiskTest, AVoiceChangesHandsInTheFrameWithoutTheHeap)
{
    ASSERT_EQ(bz_Sound_Init("disk"), 0);
    const std::string path = "hand_over_" + std::to_string(getpid());
    WriteWholeFile(path + ".WAV",
                   WaveFile(1, kDeviceRate, 16, Tone16(440.0, kDeviceRate, kDeviceRate, 1)));
    bzSoundSet *set = bz_SoundSet_Load(path.c_str(), nullptr);
    std::remove((path + ".WAV").c_str());
    ASSERT_NE(set, nullptr);
    std::vector<bzSoundInstance *> muted;
    for (int k = 0; k < 16; ++k)
        muted.push_back(bz_SoundSet_Play(set, BZ_SOUND_LOOP | BZ_SOUND_MUTED, 1.0f, 0.0f));
    long news = gNewCalls;
    bz_Sound_Update(); // sixteen voices handed out
    EXPECT_EQ(gNewCalls - news, 0);
    for (const bzSoundInstance *i : muted)
        ASSERT_NE(i->voice, nullptr);

    bzSoundInstance *heard = bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 0.0f);
    ASSERT_NE(heard, nullptr);
    bz_Sound_Update();
    EXPECT_EQ(heard->voice, nullptr);
    bz_SoundInstance_Stop(muted[0]);
    news = gNewCalls;
    bz_Sound_Update(); // the stopped one gives its voice back and the waiting one takes it
    EXPECT_EQ(gNewCalls - news, 0);
    ASSERT_NE(heard->voice, nullptr);

    const uint64_t before = PDSound_FramesMixed();
    const Capture c = ReadAfterTwoSeconds(before);
    EXPECT_NEAR(Crossings(c.left), 440, 1);
    EXPECT_NEAR(Rms(c.left), kFullScaleRms, 0.02 * kFullScaleRms);
    EXPECT_NEAR(Rms(c.right), Rms(c.left), 1e-6);
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
}
