// The streamed wave: its thread, its commands and its output captured through SDL's disk
// audio driver.
#include "sound/WaveStream.h"

#include "pc/PcSound.h"
#include "sound/Sound.h"
#include "sound/SoundDevice.h"
#include "TestSupport.h"
#include "WaveTestWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

namespace
{
constexpr uint32_t kRate = 8000;
const std::string kTag = std::to_string(getpid());
const std::string kCapture = "stream_capture_" + kTag + ".raw";

// Frame i of the test music: a pattern that is never 0 and repeats only with the file.
int16_t Pattern(uint32_t i)
{
    return static_cast<int16_t>(((i * 37u) % 2000u + 1u) * 10u);
}

std::string Music(uint32_t frames)
{
    std::string data;
    for (uint32_t i = 0; i < frames; ++i)
        PutLE16(data, static_cast<uint16_t>(Pattern(i)));
    return WaveFile(1, kRate, 16, data);
}

bool WaitFor(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

int32_t BufferVolume()
{
    int32_t volume = 1;
    PDSoundBuffer_GetVolume(WaveStream_Record()->buffer, &volume);
    return volume;
}

bool BufferPlaying()
{
    uint32_t status = 0;
    PDSoundBuffer_GetStatus(WaveStream_Record()->buffer, &status);
    return (status & PD_SOUNDSTATUS_PLAYING) != 0;
}

class WaveStreamTest : public ::testing::Test
{
protected:
    // Output through the disk driver at 8,000 Hz, about six times faster than real time.
    void StartDisk()
    {
        setenv("SDL_DISKAUDIOFILE", kCapture.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "10", 1);
        ASSERT_EQ(PDSound_Start("disk", kRate), PD_SOUND_OK);
    }
    void StartDummy() { ASSERT_EQ(PDSound_Start("dummy", kRate), PD_SOUND_OK); }
    std::string Write(const std::string &name, const std::string &bytes)
    {
        const std::string path = name + "_" + kTag + ".wav";
        WriteWholeFile(path, bytes);
        files_.push_back(path);
        return path;
    }
    void TearDown() override
    {
        WaveStream_Stop();
        PDSound_Stop();
        for (const std::string &f : files_)
            std::remove(f.c_str());
        std::remove(kCapture.c_str());
    }
    std::vector<std::string> files_;
};
} // namespace

TEST_F(WaveStreamTest, AHalfSecondFileRepeatsThroughTheRefills)
{
    StartDisk();
    const std::string path = Write("stream_short", Music(kRate / 2));
    WaveStream_Open(path.c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    EXPECT_EQ(WaveStream_Record()->blockSize, 2 * kRate);
    EXPECT_EQ(WaveStream_Record()->bufferSize, 8 * kRate);
    // Seven seconds: past the first fill of four and through three refills.
    const uint64_t before = PDSound_FramesMixed();
    ASSERT_TRUE(WaitFor([&] { return PDSound_FramesMixed() > before + 7 * kRate; }));
    WaveStream_Stop();
    PDSound_Stop();
    const std::string bytes = ReadWholeFile(kCapture);
    std::vector<float> all(bytes.size() / 4);
    std::memcpy(all.data(), bytes.data(), all.size() * 4);
    size_t start = 0;
    while (start < all.size() && all[start] == 0.0f)
        start += 2;
    ASSERT_GE(all.size(), start + 2 * 6 * kRate);
    int wrong = 0;
    for (uint32_t i = 0; i < 6 * kRate; ++i)
    {
        const float expected = Pattern(i % (kRate / 2)) / 32768.0f;
        if (all[start + 2 * i] != expected || all[start + 2 * i + 1] != expected)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

TEST_F(WaveStreamTest, VolumePauseAndResumeTakeEffectWhenSentTogether)
{
    StartDummy();
    const std::string path = Write("stream_commands", Music(kRate));
    WaveStream_Open(path.c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    EXPECT_TRUE(BufferPlaying());
    WaveStream_SetVolume(0.0f);
    EXPECT_EQ(WaveStream_Record()->volume, -10000);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == -10000; }));
    WaveStream_SetVolume(1.0f);
    EXPECT_EQ(WaveStream_Record()->volume, 0);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == 0; }));

    // Commands given one after another, before the thread can take the first, all count.
    WaveStream_SetVolume(0.5f);
    WaveStream_Pause(1);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == -602 && !BufferPlaying(); }));
    WaveStream_Pause(0);
    WaveStream_SetVolume(0.25f);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == -1204 && BufferPlaying(); }));
    // The later of a pause and a resume given together wins.
    WaveStream_Pause(1);
    WaveStream_Pause(0);
    WaveStream_SetVolume(0.1f);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == -1999; }));
    EXPECT_TRUE(BufferPlaying());
    WaveStream_Pause(0);
    WaveStream_Pause(1);
    WaveStream_SetVolume(1.0f);
    EXPECT_TRUE(WaitFor([] { return BufferVolume() == 0; }));
    EXPECT_FALSE(BufferPlaying());

    WaveStream_Stop();
    EXPECT_EQ(WaveStream_IsRunning(), 0);
    EXPECT_EQ(WaveStream_Record()->buffer, nullptr);
    for (PDEvent *e : WaveStream_Record()->events)
        EXPECT_EQ(e, nullptr);
    // Without a stream the commands do nothing.
    WaveStream_SetVolume(0.5f);
    WaveStream_Pause(1);
    EXPECT_EQ(WaveStream_Record()->volume, 0);
}

TEST_F(WaveStreamTest, OpensThatCannotPlayReturnAtOnce)
{
    StartDummy();
    struct Case
    {
        const char *what;
        std::string bytes;
    };
    const Case cases[] = {
        {"not a wave", "this is not a wave file"},
        {"not RIFF first", RiffChunk("JUNK", "") + Music(100)},
        {"not PCM", WaveFile(1, kRate, 16, std::string(100, 'a'), 3)},
        {"24 bits", WaveFile(1, kRate, 24, std::string(99, 'a'))},
        {"rate too low", WaveFile(1, 50, 16, std::string(100, 'a'))},
        {"no data", RiffForm("RIFF", "WAVE", RiffChunk("fmt ", WaveFormatBody(1, 1, kRate, 16)))},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto began = std::chrono::steady_clock::now();
        bzgLastError = BZ_ERROR_NONE;
        EXPECT_EQ(WaveStream_Open(Write("stream_bad", c.bytes).c_str()), 59) << "Bad data format";
        EXPECT_EQ(bzgLastError, 59);
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
        EXPECT_EQ(WaveStream_IsRunning(), 0);
        EXPECT_EQ(WaveStream_Record()->events[BZ_WAVESTREAM_VOLUME], nullptr);
    }
    EXPECT_EQ(WaveStream_Open("no_such_music"), 19) << "file not found";
    EXPECT_EQ(WaveStream_IsRunning(), 0);
    // Without a device the buffer cannot be made: the thread ends and the open returns.
    PDSound_Stop();
    EXPECT_EQ(WaveStream_Open(Write("stream_nodevice", Music(kRate)).c_str()), 6)
        << "Problem with sound buffer";
    EXPECT_EQ(WaveStream_IsRunning(), 0);
}

TEST_F(WaveStreamTest, NamesGetTheirExtensionAndASecondOpenStopsTheFirst)
{
    StartDummy();
    const std::string first = Write("stream_first", Music(kRate));
    const std::string second = Write("stream_second", Music(kRate / 4));
    // Without ".wav" the name gets it.
    WaveStream_Open(first.substr(0, first.size() - 4).c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    EXPECT_EQ(std::string(WaveStream_Record()->path), first);
    WaveStream_Open(second.c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    EXPECT_EQ(std::string(WaveStream_Record()->path), second);
    EXPECT_EQ(WaveStream_Record()->dataSize, kRate / 2);
    WaveStream_StopAlias();
    EXPECT_EQ(WaveStream_IsRunning(), 0);
    WaveStream_Stop(); // nothing left to stop

    int32_t a = 7;
    int32_t b = 7;
    EXPECT_EQ(WaveStream_InitFlags(&a, 99, &b), 0);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(WaveStreamTest, EmptyOrDamagedDataNeverHangsTheThread)
{
    StartDisk();
    // An empty "data" chunk: every refill finds nothing and leaves silence.
    WaveStream_Open(Write("stream_empty", WaveFile(1, kRate, 16, "")).c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    const uint64_t before = PDSound_FramesMixed();
    EXPECT_TRUE(WaitFor([&] { return PDSound_FramesMixed() > before + 6 * kRate; }));
    WaveStream_Stop();
    EXPECT_EQ(WaveStream_IsRunning(), 0);

    // Damaged copies of a wave: each open returns, and each stream that starts stops again.
    std::mt19937 random(1067);
    const std::string whole = Music(300);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    int opened = 0;
    // A fixed number of copies first, so that a busy machine tries as many as an idle one; more
    // while the time lasts.
    for (int tries = 0; tries < 20 || std::chrono::steady_clock::now() < until; ++tries)
    {
        std::string bad = whole;
        for (int e = 0; e < 3; ++e)
        {
            const size_t at = random() % bad.size();
            if (random() % 3 == 0)
                bad.resize(std::max<size_t>(at, 1));
            else
                bad[at] = static_cast<char>(random());
        }
        WaveStream_Open(Write("stream_fuzz", bad).c_str());
        if (WaveStream_IsRunning())
        {
            const PDWaveFormat &f = WaveStream_Record()->format;
            EXPECT_EQ(WaveStream_Record()->dataSize % f.blockAlign, 0u);
            EXPECT_LE(WaveStream_Record()->dataSize, bad.size());
            ++opened;
        }
        WaveStream_Stop();
        EXPECT_EQ(WaveStream_IsRunning(), 0);
    }
    EXPECT_GT(opened, 0);
}

namespace
{
// The PC's device whose refills' locks fail while asked to (the first fill of the whole buffer
// still succeeds); the failed locks counted.
std::atomic<int32_t> gFailLocks{0};
std::atomic<int32_t> gFailedLocks{0};
bzSoundDeviceTable gPcDevice;
} // namespace

// A refill whose lock fails reads nothing and leaves the write position where it was, for the
// next wake to try the block again; the thread goes on waiting and stops when told.
TEST_F(WaveStreamTest, ARefillWhoseLockFailsKeepsItsWritePosition)
{
    StartDisk();
    gPcDevice = bzgSoundDevice;
    bzSoundDeviceTable failing = gPcDevice;
    failing.lock = [](PDSoundBuffer *buffer, uint32_t offset, uint32_t bytes, void **first,
                      uint32_t *firstBytes, void **second, uint32_t *secondBytes, uint32_t flags)
    {
        if (gFailLocks && !(flags & PD_SOUNDLOCK_ENTIREBUFFER))
        {
            ++gFailedLocks;
            return static_cast<int32_t>(PD_SOUND_NO_BUFFER);
        }
        return gPcDevice.lock(buffer, offset, bytes, first, firstBytes, second, secondBytes, flags);
    };
    gFailLocks = 1;
    gFailedLocks = 0;
    bz_SoundDevice_SetTable(&failing);
    WaveStream_Open(Write("stream_locks", Music(kRate)).c_str());
    const bool running = WaveStream_IsRunning() == 1;
    const bool tried = running && WaitFor([] { return gFailedLocks >= 1; });
    WaveStream_Stop();
    bz_SoundDevice_SetTable(nullptr);
    gFailLocks = 0;
    ASSERT_TRUE(running);
    ASSERT_TRUE(tried);
    EXPECT_EQ(WaveStream_IsRunning(), 0);
    EXPECT_EQ(WaveStream_Record()->writePosition, 0u);
}

// A first fill whose lock fails leaves the buffer without music: the stream does not start (no
// play, no thread left, the record's buffer, events and file gone) and the open reports the
// buffer's failure; a later open with a working device plays.
TEST_F(WaveStreamTest, AFirstFillWhoseLockFailsStartsNothing)
{
    StartDummy();
    gPcDevice = bzgSoundDevice;
    static std::atomic<int32_t> plays{0};
    plays = 0;
    bzSoundDeviceTable failing = gPcDevice;
    failing.lock = [](PDSoundBuffer *buffer, uint32_t offset, uint32_t bytes, void **first,
                      uint32_t *firstBytes, void **second, uint32_t *secondBytes, uint32_t flags)
    {
        if (flags & PD_SOUNDLOCK_ENTIREBUFFER)
            return static_cast<int32_t>(PD_SOUND_NO_BUFFER);
        return gPcDevice.lock(buffer, offset, bytes, first, firstBytes, second, secondBytes, flags);
    };
    failing.play = [](PDSoundBuffer *buffer, uint32_t flags)
    {
        ++plays;
        return gPcDevice.play(buffer, flags);
    };
    const std::string path = Write("stream_firstfill", Music(kRate));
    bz_SoundDevice_SetTable(&failing);
    bzgLastError = BZ_ERROR_NONE;
    const bzErrorCode result = WaveStream_Open(path.c_str());
    const bzErrorCode last = bzgLastError;
    const int32_t running = WaveStream_IsRunning();
    WaveStream_Stop();
    bz_SoundDevice_SetTable(nullptr);
    EXPECT_EQ(result, 6) << "Problem with sound buffer";
    EXPECT_EQ(last, 6);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(plays, 0);
    const bzWaveStream *r = WaveStream_Record();
    EXPECT_EQ(r->buffer, nullptr);
    EXPECT_EQ(r->started, nullptr);
    for (PDEvent *e : r->events)
        EXPECT_EQ(e, nullptr);
    EXPECT_EQ(r->file.inUse, 0);

    EXPECT_EQ(WaveStream_Open(path.c_str()), BZ_ERROR_NONE);
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    EXPECT_TRUE(BufferPlaying());
}

namespace
{
// What the stream's first fill put in the buffer: the bytes of the first unlock, taken on the
// stream's thread before the open returns.
std::atomic<int32_t> gUnlocks{0};
std::string gFirstFill;
} // namespace

// The stream plays the form's first "data" chunk, wherever it lies against "fmt ", and takes
// the same chunk on every rewind: the first fill of four seconds loops a short file many times,
// so it holds the first walk's bytes and those of the rewinds after it. Chunks tagged with four
// zero bytes are passed by.
TEST_F(WaveStreamTest, TheFirstDataOfTheFormIsPlayedAndRepeated)
{
    StartDummy();
    std::string first;
    for (uint32_t i = 0; i < 1000; ++i)
        PutLE16(first, static_cast<uint16_t>(Pattern(i)));
    std::string second;
    for (uint32_t i = 0; i < 700; ++i)
        PutLE16(second, static_cast<uint16_t>(-Pattern(i)));
    const std::string fmt = RiffChunk("fmt ", WaveFormatBody(1, 1, kRate, 16));
    const std::string zero = RiffChunk("\0\0\0\0", "odd");
    const std::string dataFirst = RiffChunk("data", first);
    const std::string dataSecond = RiffChunk("data", second);
    struct Case
    {
        const char *what;
        std::string chunks; // the "WAVE" form's chunks
    };
    const Case cases[] = {
        {"data before and after fmt", dataFirst + fmt + dataSecond},
        {"data only before fmt", dataFirst + fmt},
        {"two data after fmt", fmt + dataFirst + dataSecond},
        {"a zero-tagged chunk before fmt", zero + fmt + dataFirst},
        {"a zero-tagged chunk before data", fmt + zero + dataFirst + dataSecond},
    };
    gPcDevice = bzgSoundDevice;
    bzSoundDeviceTable capturing = gPcDevice;
    capturing.unlock =
        [](PDSoundBuffer *buffer, void *region, uint32_t bytes, void *second, uint32_t secondBytes)
    {
        if (gUnlocks++ == 0)
            gFirstFill.assign(static_cast<const char *>(region), bytes);
        return gPcDevice.unlock(buffer, region, bytes, second, secondBytes);
    };
    bz_SoundDevice_SetTable(&capturing);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        gUnlocks = 0;
        gFirstFill.clear();
        const std::string path = Write("stream_order", RiffForm("RIFF", "WAVE", c.chunks));
        EXPECT_EQ(WaveStream_Open(path.c_str()), BZ_ERROR_NONE);
        const bool running = WaveStream_IsRunning() == 1;
        const uint32_t dataSize = WaveStream_Record()->dataSize;
        const std::string filled = gFirstFill;
        WaveStream_Stop();
        if (!running)
        {
            ADD_FAILURE() << "the stream did not start";
            continue;
        }
        EXPECT_EQ(dataSize, first.size());
        // Four seconds of 16-bit mono at 8,000 Hz: the first data chunk over and over.
        EXPECT_EQ(filled.size(), 4u * 2u * kRate);
        size_t wrong = 0;
        for (size_t i = 0; i < filled.size(); ++i)
            if (filled[i] != first[i % first.size()])
                ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
    bz_SoundDevice_SetTable(nullptr);
}

// The sound layer's start clears the stream's record: what an earlier stream left in it (its
// path, format, sizes and volume) is gone.
TEST_F(WaveStreamTest, TheSoundLayersStartClearsTheStreamRecord)
{
    ASSERT_EQ(bz_Sound_Init("dummy"), 0);
    WaveStream_Open(Write("stream_cleared", Music(kRate)).c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    WaveStream_SetVolume(0.5f);
    WaveStream_Stop();
    const bzWaveStream *r = WaveStream_Record();
    ASSERT_NE(r->path[0], '\0') << "a stopped stream leaves its record";
    ASSERT_EQ(r->volume, -602);
    ASSERT_EQ(bz_Sound_Shutdown(), 0);
    ASSERT_EQ(bz_Sound_Init("dummy"), 0);
    EXPECT_EQ(r->path[0], '\0');
    EXPECT_EQ(r->volume, 0);
    EXPECT_EQ(r->format.samplesPerSecond, 0u);
    EXPECT_EQ(r->dataSize, 0u);
    EXPECT_EQ(r->blockSize, 0u);
    EXPECT_EQ(r->bufferSize, 0u);
    EXPECT_EQ(r->writePosition, 0u);
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
}

// The thread's five events and the start event carry their names.
TEST_F(WaveStreamTest, TheStreamsEventsAreNamed)
{
    StartDummy();
    WaveStream_Open(Write("stream_named", Music(kRate)).c_str());
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    const bzWaveStream *r = WaveStream_Record();
    const char *const names[] = {"sound stream - play pos passed", "sound stream - exit",
                                 "sound stream - pause", "sound stream - resume",
                                 "sound stream - update volume"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(PDEvent_GetName(r->events[i]), names[i]) << i;
    EXPECT_STREQ(PDEvent_GetName(r->started), "sound stream - semiphore");
}

namespace
{
TEST(WaveStreamChain, AChainIsReversedInPlaceKeepingTheOldHead)
{
    for (int count : {0, 1, 2, 5})
    {
        bzWaveChainLink links[5] = {};
        for (int i = 0; i + 1 < count; ++i)
            links[i].next = &links[i + 1];
        bzWaveChain chain{count ? &links[0] : nullptr, nullptr};
        WaveStream_ReverseChain(&chain);
        EXPECT_EQ(chain.head, count ? &links[count - 1] : nullptr) << count;
        EXPECT_EQ(chain.next, count ? &links[0] : nullptr) << count;
        // The links now run from the last to the first, and the first ends the chain.
        int seen = 0;
        for (bzWaveChainLink *l = chain.head; l; l = l->next, ++seen)
            EXPECT_EQ(l, &links[count - 1 - seen]) << count;
        EXPECT_EQ(seen, count);
    }
    WaveStream_ReverseChain(nullptr);
}
} // namespace
