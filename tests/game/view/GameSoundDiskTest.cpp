// The game's sound with the sample content's cues on the real sound layer, the device on SDL's
// disk audio driver: what a player would hear is captured to a file and measured.
#include "game/view/GameSound.h"

#include "pc/PcSound.h"
#include "pc/PcSystem.h"
#include "sound/Sound.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#ifdef TOLVANE_SAMPLE_DATA

namespace
{
constexpr uint32_t kDeviceRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// The game state the sound reads: the event playing, nothing else.
const GameSoundWorld kEventWorld = {
    [] { return 3; },
    [] { return 8; },
    [] { return 0; },
    [] { return 0; },
    [] { return 0; },
    [] { return 1.0f; },
    [] { return 0; },
    [] { return 0; },
    [](int32_t *count) -> const ShotRecord *
    {
        *count = 0;
        return nullptr;
    },
    [](int32_t) { return 0u; },
    []() -> bzLump * { return nullptr; },
    []() -> bzLump * { return nullptr; },
    []() -> bzLump * { return nullptr; },
};

class GameSoundDiskTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The capture file lies in the folder the test started in.
        char here[1024] = {};
        PDGetCurrentDirectory(here, sizeof here);
        previous_ = here;
        capture_ = previous_ + "/game_sound_capture_" + std::to_string(getpid()) + ".raw";
        setenv("SDL_DISKAUDIOFILE", capture_.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "0", 1);
        ASSERT_EQ(PDSetCurrentDirectory(TOLVANE_SAMPLE_DATA), 1);
        // A layer an earlier test left running (on another device) goes first.
        Sound_Reset();
        bz_Sound_Shutdown();
        ASSERT_EQ(bz_Sound_Init("disk"), 0);
        Sound_Reset();
        gGameSoundWorld = kEventWorld;
        Sound_LoadBanks();
    }
    void TearDown() override
    {
        gGameSoundWorld = gGameSoundWorldDefault;
        Sound_Reset();
        bz_Sound_Shutdown();
        PDSetCurrentDirectory(previous_.c_str());
        std::remove(capture_.c_str());
    }

    // Waits until `seconds` more are mixed while the layer updates, stops the output and reads
    // the left channel of the capture from its first frame that is not silent (at most one
    // second), or all of it when it is silent throughout.
    std::vector<float> Capture(double seconds)
    {
        const uint64_t before = PDSound_FramesMixed();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (PDSound_FramesMixed() < before + static_cast<uint64_t>(seconds * kDeviceRate) &&
               std::chrono::steady_clock::now() < until)
        {
            bz_Sound_Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        PDSound_Stop();
        const std::string bytes = ReadWholeFile(capture_);
        const size_t frames = bytes.size() / 8;
        std::vector<float> all(2 * frames);
        std::memcpy(all.data(), bytes.data(), frames * 8);
        size_t start = 0;
        while (start < frames && all[2 * start] == 0.0f)
            ++start;
        if (start == frames)
            start = 0;
        std::vector<float> left;
        for (size_t i = start; i < frames && i < start + kDeviceRate; ++i)
            left.push_back(all[2 * i]);
        return left;
    }

    std::string previous_;
    std::string capture_;
};

// The strength of one frequency in the signal (a single DFT bin, per sample).
double Strength(const std::vector<float> &s, double hz)
{
    double re = 0.0;
    double im = 0.0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        const double a = 2.0 * kPi * hz * static_cast<double>(i) / kDeviceRate;
        re += s[i] * std::cos(a);
        im += s[i] * std::sin(a);
    }
    return s.empty() ? 0.0 : std::sqrt(re * re + im * im) / static_cast<double>(s.size());
}

double Rms(const std::vector<float> &s)
{
    double sum = 0.0;
    for (float v : s)
        sum += static_cast<double>(v) * v;
    return s.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(s.size()));
}

// The sample content's radio messages are tones of their own, 20 Hz or more apart.
constexpr double kRadioHz[SOUND_RADIO_TRACKS] = {300, 320, 340, 360, 380, 400, 440};
} // namespace

TEST_F(GameSoundDiskTest, TheSampleContentsCuesAllLoad)
{
    for (int32_t i = 1; i <= SOUND_CUE_COUNT; ++i)
    {
        const bzSoundSet *set = Sound_GetCue(i);
        ASSERT_NE(set, nullptr) << i;
        EXPECT_EQ(set->formatTag, 1u) << i;
        EXPECT_GT(set->duration, 0.1f) << i;
    }
}

// The first radio message, as the forensic part starts the messages, is heard as its own tone.
TEST_F(GameSoundDiskTest, TheFirstRadioMessageIsHeardAsItsOwnTone)
{
    Sound_SetMusicMode(2);
    Sound_UpdateMusic(0.02f, 1.0f);
    ASSERT_NE(gGameSound.music, nullptr);
    const std::vector<float> heard = Capture(2.0);
    ASSERT_GT(heard.size(), kDeviceRate / 2);
    const double own = Strength(heard, kRadioHz[0]);
    EXPECT_GT(own, 0.02);
    for (int32_t track = 1; track < SOUND_RADIO_TRACKS; ++track)
        EXPECT_GT(own, 10.0 * Strength(heard, kRadioHz[track])) << track;
}

// The event's crowd murmur is heard.
TEST_F(GameSoundDiskTest, TheEventsCrowdIsHeard)
{
    Sound_UpdateAmbient(0.02f, 1.0f);
    ASSERT_NE(gGameSound.loops[SOUND_LOOP_CROWD], nullptr);
    const std::vector<float> crowd = Capture(1.5);
    EXPECT_GT(Strength(crowd, 180.0), 0.01) << "the crowd's 180 Hz murmur";
    EXPECT_GT(Rms(crowd), 0.01);
}

TEST_F(GameSoundDiskTest, WithTheAmbientSwitchOffNothingIsHeard)
{
    Sound_SetAmbient(0);
    Sound_UpdateAmbient(0.02f, 1.0f);
    for (bzSoundInstance *loop : gGameSound.loops)
    {
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->state, 2u);
    }
    const std::vector<float> heard = Capture(1.0);
    EXPECT_LT(Rms(heard), 1e-4);
}

#endif
