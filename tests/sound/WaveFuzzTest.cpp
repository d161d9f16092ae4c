// Random wave files, whole and damaged, through the RIFF reader and the wave loader: a whole
// file gives back exactly its format and frames, a damaged one gives no set or a set whose
// fields are sound, and nothing reads outside what the file holds (the sanitizers watch).
#include "sound/WaveFile.h"

#include "TestSupport.h"
#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

namespace
{
struct Made
{
    uint32_t channels, rate, bits;
    std::string data;
    std::string bytes;
};

Made MakeWave(std::mt19937 &random)
{
    Made m;
    m.channels = 1 + random() % 2;
    m.bits = random() % 2 ? 16 : 8;
    m.rate = 100 + random() % 96000;
    const uint32_t frames = 1 + random() % 300;
    for (uint32_t i = 0; i < frames * m.channels * m.bits / 8; ++i)
        m.data += static_cast<char>(random());
    std::string extra;
    if (random() % 2)
        extra = RiffChunk("JUNK", std::string(random() % 9, 'j'));
    m.bytes = RiffForm("RIFF", "WAVE",
                       extra + RiffChunk("fmt ", WaveFormatBody(1, m.channels, m.rate, m.bits)) +
                           RiffChunk("data", m.data));
    return m;
}

std::string Damage(std::string s, std::mt19937 &random)
{
    const int edits = 1 + static_cast<int>(random() % 3);
    for (int e = 0; e < edits && !s.empty(); ++e)
    {
        const size_t at = random() % s.size();
        switch (random() % 4)
        {
        case 0: s[at] = static_cast<char>(random()); break;
        case 1: s.resize(at); break;
        case 2: // a size word of all ones or zeros
            for (size_t i = at; i < s.size() && i < at + 4; ++i)
                s[i] = random() % 2 ? '\xff' : '\0';
            break;
        default: s.insert(at, std::string(1 + random() % 5, static_cast<char>(random()))); break;
        }
    }
    return s;
}
} // namespace

TEST(WaveFuzzTest, WholeFilesRoundTripAndDamagedOnesStaySound)
{
    std::mt19937 random(67);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int damaged = 0;
    // A fixed number of cases first, so that a busy machine tries as many as an idle one; more
    // while the time lasts.
    while (damaged < 40 || std::chrono::steady_clock::now() < until)
    {
        const Made m = MakeWave(random);
        WriteWholeFile("wave_fuzz.wav", m.bytes);
        bzSoundSet *set = bz_SoundSet_LoadWave("wave_fuzz.wav");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->format.channels, m.channels);
        EXPECT_EQ(set->format.bitsPerSample, m.bits);
        EXPECT_EQ(set->format.samplesPerSecond, m.rate);
        ASSERT_EQ(std::string(reinterpret_cast<char *>(set->data), set->dataSize), m.data);
        bz_SoundSet_FreeRecord(set);

        const std::string bad = Damage(m.bytes, random);
        WriteWholeFile("wave_fuzz.wav", bad);
        set = bz_SoundSet_LoadWave("wave_fuzz.wav");
        if (set)
        {
            const uint32_t frame = set->format.blockAlign;
            EXPECT_TRUE(set->channels == 1 || set->channels == 2);
            EXPECT_TRUE(set->bitsPerSample == 8 || set->bitsPerSample == 16);
            EXPECT_EQ(frame, set->channels * set->bitsPerSample / 8);
            EXPECT_GT(set->format.samplesPerSecond, 0u);
            EXPECT_LE(set->format.samplesPerSecond, 200000u);
            EXPECT_EQ(set->format.averageBytesPerSecond, frame * set->format.samplesPerSecond);
            EXPECT_GT(set->dataSize, 0u);
            EXPECT_EQ(set->dataSize % frame, 0u);
            EXPECT_LE(set->dataSize, bad.size());
            bz_SoundSet_FreeRecord(set);
        }
        ++damaged;
    }
    std::remove("wave_fuzz.wav");
}
