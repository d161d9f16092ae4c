/*
 * Tests the wave loader bz_SoundSet_LoadWave by writing byte strings to a file, loading it, and
 * checking either the returned set's format, sizes, defaults and data, or a null result with the
 * last-error word it leaves. The files are built with the RiffChunk, RiffForm and WaveFile
 * helpers. LoadBytes deletes each file right after loading, so tests can reuse one name across
 * loop cases. Every set that comes back is freed with bz_SoundSet_FreeRecord before the next load.
 */
#include "sound/WaveFile.h"

#include "core/Error.h"
#include "TestSupport.h"
#include "RawAllocFailure.h"
#include "sound/RiffReader.h"
#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Writes the bytes to a file, loads it as a wave, removes the file.
bzSoundSet *LoadBytes(const std::string &name, const std::string &bytes)
{
    WriteWholeFile(name, bytes);
    bzSoundSet *set = bz_SoundSet_LoadWave(name.c_str());
    // The file is removed whether or not the load succeeded, so a failed case leaves nothing
    // behind for the next one.
    std::remove(name.c_str());
    return set;
}

// A wave file whose "data" chunk claims the size whatever follows it; the form claims as much.
std::string WaveWithDataHeader(const std::string &fmt, uint32_t claimed, const std::string &data)
{
    // The "data" tag and its size word are written by hand rather than through RiffChunk, so the
    // claimed size can differ from the bytes actually appended after it.
    std::string body = "WAVE" + RiffChunk("fmt ", fmt) + "data";
    PutLE32(body, claimed);
    std::string out = "RIFF";
    // The form size is the body plus the claimed data size, capped at 32 bits: with a 36-byte body
    // and a claim of 0xFFFFFFFF the sum would overflow, so the cap keeps it at 0xFFFFFFFF.
    PutLE32(out, static_cast<uint32_t>(
                     std::min<uint64_t>(body.size() + uint64_t{claimed}, 0xFFFFFFFFu)));
    return out + body + data;
}

std::string SetData(const bzSoundSet *set)
{
    // Copies exactly dataSize bytes, so one string comparison checks both the length and the
    // content of the loaded data.
    return std::string(reinterpret_cast<const char *>(set->data), set->dataSize);
}
} // namespace

TEST(WaveFileTest, SixteenBitStereoGivesItsFormatAndDuration)
{
    // Half a second at 22,050 Hz: 11,025 frames of 4 bytes.
    const std::string data = Tone16(440.0, 22050, 11025, 2);
    bzSoundSet *set = LoadBytes("wave_stereo.wav", WaveFile(2, 22050, 16, data));
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->format.formatTag, 1u);
    EXPECT_EQ(set->format.channels, 2u);
    EXPECT_EQ(set->format.samplesPerSecond, 22050u);
    EXPECT_EQ(set->format.blockAlign, 4u);
    // 22,050 frames per second times a 4-byte block gives 88,200.
    EXPECT_EQ(set->format.averageBytesPerSecond, 88200u);
    EXPECT_EQ(set->format.bitsPerSample, 16u);
    EXPECT_EQ(set->format.extraSize, 0u);
    // 11,025 frames of 4 bytes each gives 44,100 bytes.
    EXPECT_EQ(set->dataSize, 44100u);
    EXPECT_FLOAT_EQ(set->sampleRate, 22050.0f);
    EXPECT_FLOAT_EQ(set->duration, 0.5f); // 44,100 x 8 / 16 / 2 / 22,050
    EXPECT_FLOAT_EQ(set->defaultEnd, 0.5f);
    EXPECT_FLOAT_EQ(set->defaultMaxPlayTime, 0.5f);
    EXPECT_EQ(set->defaultFlags, 0xA00u);
    EXPECT_EQ(set->references, 1);
    EXPECT_EQ(SetData(set), data);
    bz_SoundSet_FreeRecord(set);
}

TEST(WaveFileTest, FormsOfOtherTypesAndUnknownChunksArePassedBy)
{
    const std::string data(30, '\x80'); // 8-bit mono silence
    // The leading AVI form holds a stereo 16-bit format at 8,000 Hz, yet the expectations below
    // are mono, 8-bit, 11,025 Hz, so the format must come only from the WAVE form; its JUNK chunk
    // and LIST form are skipped.
    const std::string bytes =
        RiffForm("RIFF", "AVI ", RiffChunk("fmt ", WaveFormatBody(1, 2, 8000, 16))) +
        RiffForm("RIFF", "WAVE",
                 RiffChunk("JUNK", "odd") + RiffChunk("fmt ", WaveFormatBody(1, 1, 11025, 8)) +
                     RiffForm("LIST", "INFO", RiffChunk("INAM", "name")) + RiffChunk("data", data));
    bzSoundSet *set = LoadBytes("wave_forms.wav", bytes);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->channels, 1u);
    EXPECT_EQ(set->bitsPerSample, 8u);
    EXPECT_EQ(set->format.samplesPerSecond, 11025u);
    EXPECT_EQ(SetData(set), data);
    bz_SoundSet_FreeRecord(set);

    // A chunk whose tag is four zero bytes is passed by like any other.
    const char *zero = "\0\0\0\0";
    const std::string fmt = RiffChunk("fmt ", WaveFormatBody(1, 1, 11025, 8));
    const std::string zeroChunk = RiffChunk(zero, "abc");
    const std::pair<const char *, std::string> zeroTagged[] = {
        {"before fmt", RiffForm("RIFF", "WAVE", zeroChunk + fmt + RiffChunk("data", data))},
        {"before data", RiffForm("RIFF", "WAVE", fmt + zeroChunk + RiffChunk("data", data))},
        {"empty, before the form",
         RiffChunk(zero, "") + RiffForm("RIFF", "WAVE", fmt + RiffChunk("data", data))},
    };
    // Each variant must load exactly as if the zero-tagged chunk were absent.
    for (const auto &[what, file] : zeroTagged)
    {
        SCOPED_TRACE(what);
        set = LoadBytes("wave_zero_tag.wav", file);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->format.samplesPerSecond, 11025u);
        EXPECT_EQ(SetData(set), data);
        bz_SoundSet_FreeRecord(set);
    }
}

TEST(WaveFileTest, DataIsSizedByTheWholeFramesTheFileHolds)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        uint32_t size;
    };
    // A 16-bit mono "data" of 7 bytes; a stereo 16-bit "data" claiming 1,000 bytes of which 10
    // are there; a chunk claiming 0xFFFFFFFF bytes.
    const std::string claimsMore =
        WaveWithDataHeader(WaveFormatBody(1, 2, 8000, 16), 1000, std::string(10, 'x'));
    const std::string huge =
        WaveWithDataHeader(WaveFormatBody(1, 1, 8000, 8), 0xFFFFFFFFu, std::string(5, 'y'));
    // Sizes are cut down to whole blocks of what is present: 7 bytes with 2-byte mono frames give
    // 6; 10 of a claimed 1,000 bytes with 4-byte stereo frames give 8; 5 of a claimed 0xFFFFFFFF
    // with 1-byte frames give 5.
    const Case cases[] = {
        {"odd size", WaveFile(1, 8000, 16, "abcdefg"), 6},
        {"claims more", claimsMore, 8},
        {"claims 4 GB", huge, 5},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bzSoundSet *set = LoadBytes("wave_sized.wav", c.bytes);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->dataSize, c.size);
        bz_SoundSet_FreeRecord(set);
    }
}

TEST(WaveFileTest, FilesThatAreNotPlayablePcmGiveNoSet)
{
    const std::string data(64, 'z');
    const std::string fmt = RiffChunk("fmt ", WaveFormatBody(1, 1, 8000, 8));
    struct Case
    {
        const char *what;
        std::string bytes;
    };
    // Together these cases reject channel counts other than 1 or 2, sample sizes other than 8 or
    // 16 bits, a rate of 0, and rates of 200,001 and above.
    const Case cases[] = {
        {"not PCM", WaveFile(1, 8000, 16, data, 3)},
        {"no fmt", RiffForm("RIFF", "WAVE", RiffChunk("data", data))},
        {"no data", RiffForm("RIFF", "WAVE", fmt)},
        {"empty data", WaveFile(1, 8000, 16, "")},
        {"data of less than a frame", WaveFile(2, 8000, 16, "abc")},
        {"no WAVE form", RiffForm("RIFF", "AVI ", fmt + RiffChunk("data", data))},
        {"not RIFF", RiffForm("RIFX", "WAVE", fmt + RiffChunk("data", data))},
        {"no channels", WaveFile(0, 8000, 16, data)},
        {"three channels", WaveFile(3, 8000, 16, data)},
        {"no bits", WaveFile(1, 8000, 0, data)},
        {"12 bits", WaveFile(1, 8000, 12, data)},
        {"24 bits", WaveFile(1, 8000, 24, data)},
        {"rate 0", WaveFile(1, 0, 16, data)},
        {"rate 200,001", WaveFile(1, 200001, 16, data)},
        {"rate 0xFFFFFFFF", WaveFile(1, 0xFFFFFFFFu, 16, data)},
        {"short fmt",
         RiffForm("RIFF", "WAVE",
                  RiffChunk("fmt ", std::string("\x01\x00\x01\x00", 4)) + RiffChunk("data", data))},
        {"empty file", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Cleared first, so the check below proves that this load set the error and that it was
        // not left over from an earlier case.
        bzgLastError = 0;
        EXPECT_EQ(LoadBytes("wave_bad.wav", c.bytes), nullptr);
        EXPECT_EQ(bzgLastError, BZ_ERROR_BAD_DATA_FORMAT);
    }
    bzgLastError = 0;
    // A missing file reports a different code from a file whose content is rejected.
    EXPECT_EQ(bz_SoundSet_LoadWave("no_such_wave.wav"), nullptr);
    EXPECT_EQ(bzgLastError, BZ_ERROR_FILE_NOT_FOUND);
}

TEST(WaveFileTest, EveryTruncationGivesNoSetOrTheFramesPresent)
{
    const std::string data = Tone16(1000.0, 8000, 20, 2);
    const std::string whole = WaveFile(2, 8000, 16, data);
    // WaveFile puts the data last, so its offset is the total length minus the 80 data bytes (20
    // stereo 16-bit frames).
    const size_t dataStart = whole.size() - data.size();
    for (size_t length = 0; length <= whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        bzSoundSet *set = LoadBytes("wave_cut.wav", whole.substr(0, length));
        // For example, a cut at dataStart + 6 leaves 6 data bytes, which is one whole 4-byte
        // frame, so dataSize is 4; fewer than 4 bytes must give no set.
        const size_t present = length > dataStart ? length - dataStart : 0;
        if (present < 4)
        {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->dataSize, present - present % 4);
        EXPECT_EQ(SetData(set), data.substr(0, set->dataSize));
        bz_SoundSet_FreeRecord(set);
    }
}

// A set record that cannot be had (its pool cannot grow) leaves the creation's own error, 97,
// in the last-error word: the loader does not cover it with another.
TEST(WaveFileTest, ASetPoolThatCannotGrowLeavesError97)
{
    const std::string name = "wave_no_room.wav";
    WriteWholeFile(name, WaveFile(1, 8000, 16, Tone16(500.0, 8000, 8, 1)));
    // What opening the file asks of the system heap, counted and then let through.
    int opening = 0;
    {
        // Opening and closing the file here counts its heap requests, and that count is the
        // allowance passed to the last failing scope, so the load gets past opening the file
        // before requests fail.
        RawAllocFailure counting(1 << 20);
        RiffReader_Close(RiffReader_Open(name.c_str()));
        opening = RawAllocFailure::Calls();
    }
    std::vector<bzSoundSet *> taken;
    {
        RawAllocFailure failing;
        // With the heap failing, records are taken until the pool's existing blocks are used up;
        // the first null result ends the loop.
        for (int i = 0; i < 1000; ++i) // every record the set pool's blocks hold
        {
            bzSoundSet *set = bz_SoundSet_CreateRecord();
            if (!set)
                break;
            taken.push_back(set);
        }
    }
    {
        RawAllocFailure failing(opening);
        bzgLastError = 0;
        EXPECT_EQ(bz_SoundSet_LoadWave(name.c_str()), nullptr);
        EXPECT_EQ(bzgLastError, 97);
    }
    // The records are handed back to the pool so that later tests can create sets again.
    for (bzSoundSet *set : taken)
        bz_SoundSet_FreeRecord(set);
    std::remove(name.c_str());
}
