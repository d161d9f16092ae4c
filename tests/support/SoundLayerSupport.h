// The sound layer started on the in-memory sound device, in a folder of its own, with a clock
// that moves only when a test moves it; and generated wave files to load as sets.
#pragma once

#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "ClockVirtualCounter.h"
#include "FakeSoundDevice.h"
#include "TestSupport.h"
#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

// Writes "<name>.WAV": 16-bit frames of a 440 Hz tone.
inline void WriteToneWave(const std::string &name, float seconds, uint32_t rate = 8000,
                          uint32_t channels = 1)
{
    const auto frames = static_cast<uint32_t>(seconds * static_cast<float>(rate));
    WriteWholeFile(name + ".WAV",
                   WaveFile(channels, rate, 16, Tone16(440.0, rate, frames, channels)));
}

class SoundLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        counter_.StartTimer();
        ASSERT_EQ(bz_Sound_Init(), 0);
    }
    void TearDown() override { EXPECT_EQ(bz_Sound_Shutdown(), 0); }

    // A loaded set of a generated tone file of that length.
    bzSoundSet *Tone(const std::string &name, float seconds, uint32_t rate = 8000,
                     uint32_t channels = 1)
    {
        WriteToneWave(name, seconds, rate, channels);
        bzSoundSet *set = bz_SoundSet_Load(name.c_str(), nullptr);
        EXPECT_NE(set, nullptr) << name;
        return set;
    }
    // Frames of 30 ms (the clock's steady frame) and a last one of what is left, each moving
    // the counter and then the engine's frame clock, which the sound reads.
    void AdvanceMs(uint64_t ms)
    {
        while (ms > 0)
        {
            const uint64_t frame = std::min<uint64_t>(ms, 30);
            counter_.AdvanceMs(frame);
            bz_Timer_FrameTick();
            ms -= frame;
        }
    }

    VirtualCounter counter_;
    ScopedTempDir dir_;
    FakeSoundDevice device_;
};
