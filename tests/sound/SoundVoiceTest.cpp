// Voice operations through a recording device: what reaches the device, in what order, with
// what values.
#include "sound/SoundVoice.h"

#include "sound/Sound.h"
#include "sound/SoundDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Fake device state shared by every entry of the recording table. The entries write into it and
// read their canned answers from it, and each test checks it afterwards.
struct Recorder
{
    // One text line per device call, in call order, with its key arguments. Tests compare the
    // whole vector, so both order and argument formatting matter.
    std::vector<std::string> calls;
    // The only buffer memory there is. Create resizes it to bufferBytes, zero-filled, and lock
    // hands all of it out as a single region, so after unlock it holds exactly what the layer
    // copied in.
    std::vector<uint8_t> memory;
    // Arguments of the most recent create and duplicate. Create stores them before it checks
    // failCreate, so a failed creation still shows what was asked for.
    uint32_t createdFlags = 0;
    const PDWaveFormat *createdFormat = nullptr;
    uint32_t duplicatedFlags = 0;
    PDSoundBuffer *duplicatedFrom = nullptr;
    // Each flag makes its entry report failure: create and duplicate return null, lock returns
    // PD_SOUND_INVALID_PARAM, and start returns PD_SOUND_NO_DEVICE.
    bool failCreate = false;
    bool failDuplicate = false;
    bool failLock = false;
    bool failStart = false;
    // The value the status entry writes back. The restart and is-playing paths test it against
    // PD_SOUNDSTATUS_PLAYING.
    uint32_t status = 0;
    // Copied out whole by the caps entry. The device-start test reads its first two values back as
    // the minimum (100) and maximum (200,000) rates.
    PDSoundCaps caps = {100, 200000, 44100};
    // Its address is the one handle that every successful create and duplicate returns, so tests
    // compare buffers with Handle(). The fake entries never dereference it.
    int handle = 0;
    int setHandle = 0; // stands for a set's own buffer
};
// The table's entries are lambdas without captures, so they reach the fixture's recorder through
// this pointer. SetUp sets it and TearDown clears it.
Recorder *gRec = nullptr;

void Note(const std::string &text)
{
    gRec->calls.push_back(text);
}

// Turns the recorder field's address into an opaque buffer handle. Only its identity matters.
PDSoundBuffer *Handle()
{
    return reinterpret_cast<PDSoundBuffer *>(&gRec->handle);
}

// A second, distinct handle so that duplicatedFrom can be told apart from the voice's own
// Handle().
PDSoundBuffer *SetHandle()
{
    return reinterpret_cast<PDSoundBuffer *>(&gRec->setHandle);
}

// The entries fill the table's fields in declaration order: start, stop device, caps, create,
// duplicate, release, lock, unlock, play, stop, status, cursors, position, volume, frequency,
// notifications, 3-D mode, 3-D position and 3-D distances.
const bzSoundDeviceTable kRecording = {
    [](const char *, uint32_t rate) -> int32_t
    {
        Note("start " + std::to_string(rate));
        return gRec->failStart ? PD_SOUND_NO_DEVICE : PD_SOUND_OK;
    },
    [] { Note("stop device"); },
    [](PDSoundCaps *caps) -> int32_t
    {
        *caps = gRec->caps;
        return PD_SOUND_OK;
    },
    [](const PDSoundBufferDesc *desc, int32_t *) -> PDSoundBuffer *
    {
        // Notes the descriptor's size field and then its bufferBytes. With the 8-byte test set
        // this reads "create 36 8".
        Note("create " + std::to_string(desc->size) + " " + std::to_string(desc->bufferBytes));
        gRec->createdFlags = desc->flags;
        gRec->createdFormat = desc->format;
        if (gRec->failCreate)
            return nullptr;
        gRec->memory.assign(desc->bufferBytes, 0);
        return Handle();
    },
    [](PDSoundBuffer *original, uint32_t flags, int32_t *) -> PDSoundBuffer *
    {
        Note("duplicate " + std::to_string(flags));
        gRec->duplicatedFlags = flags;
        gRec->duplicatedFrom = original;
        return gRec->failDuplicate ? nullptr : Handle();
    },
    [](PDSoundBuffer *) { Note("release"); },
    [](PDSoundBuffer *, uint32_t, uint32_t, void **first, uint32_t *n1, void **second, uint32_t *n2,
       uint32_t flags) -> int32_t
    {
        // Logs the lock flags before the failure check, so a failed lock still shows up. On
        // success the whole memory goes out as the first region and the second is empty.
        Note("lock " + std::to_string(flags));
        if (gRec->failLock)
            return PD_SOUND_INVALID_PARAM;
        *first = gRec->memory.data();
        *n1 = static_cast<uint32_t>(gRec->memory.size());
        *second = nullptr;
        *n2 = 0;
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, void *, uint32_t n1, void *, uint32_t) -> int32_t
    {
        // n1 is the byte count the layer reports as written into the first region. It is 8 when
        // the whole set is copied.
        Note("unlock " + std::to_string(n1));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t flags) -> int32_t
    {
        Note("play " + std::to_string(flags));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *) -> int32_t
    {
        Note("stop");
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t *status) -> int32_t
    {
        Note("status");
        *status = gRec->status;
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t *, uint32_t *) -> int32_t
    {
        Note("cursors");
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t offset) -> int32_t
    {
        Note("position " + std::to_string(offset));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, int32_t volume) -> int32_t
    {
        Note("volume " + std::to_string(volume));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t hz) -> int32_t
    {
        Note("frequency " + std::to_string(hz));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t, const PDSoundNotify *) -> int32_t
    {
        Note("notifications");
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, uint32_t mode) -> int32_t
    {
        Note("3d mode " + std::to_string(mode));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, float x, float y, float z) -> int32_t
    {
        // std::to_string prints floats with six decimals, which is why the expected lines read
        // "1.000000".
        Note("3d position " + std::to_string(x) + " " + std::to_string(y) + " " +
             std::to_string(z));
        return PD_SOUND_OK;
    },
    [](PDSoundBuffer *, float minimum, float maximum) -> int32_t
    {
        Note("3d distances " + std::to_string(minimum) + " " + std::to_string(maximum));
        return PD_SOUND_OK;
    },
};

class SoundVoiceTest : public ::testing::Test
{
protected:
    // Installs the recording table and builds an 8-byte, 22,050 Hz set whose format's fourth value
    // is 88,200. The frequency tests scale 22,050 and the position tests scale 88,200.
    void SetUp() override
    {
        gRec = &rec_;
        bz_SoundDevice_SetTable(&kRecording);
        // The distinct bytes 1 to 8 make a copied or turned-round buffer recognisable byte by
        // byte.
        const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::memcpy(data_, bytes, sizeof data_);
        set_.data = data_;
        set_.dataSize = sizeof data_;
        set_.sampleRate = 22050.0f;
        set_.format = {1, 2, 22050, 88200, 4, 16, 0};
        // Gives the set its own buffer. Voice buffer creation only duplicates a set buffer and
        // does nothing when there is none.
        set_.buffer = SetHandle();
        instance_.set = &set_;
        instance_.speed = 1.0f;
        voice_.instance = &instance_;
    }
    // Unhooks the table and the recorder so that no later device call reaches this fixture's rec_.
    void TearDown() override
    {
        bz_SoundDevice_SetTable(nullptr);
        gRec = nullptr;
    }

    // Applies just these update bits to a voice that already has its buffer.
    std::vector<std::string> Update(uint16_t bits)
    {
        // Gives the voice a buffer up front, so the chosen bits are applied to an existing buffer
        // instead of first creating one. Clearing the calls leaves only this update's device calls
        // in the result.
        voice_.buffer = Handle();
        voice_.update = bits;
        rec_.calls.clear();
        EXPECT_EQ(PDSoundVoiceUpdate(&voice_), 0);
        return rec_.calls;
    }

    Recorder rec_;
    uint8_t data_[8] = {};
    bzSoundSet set_ = {};
    bzSoundInstance instance_ = {};
    bzVoice voice_ = {};
};
} // namespace

TEST_F(SoundVoiceTest, VolumeGoesToHundredthsOfADecibel)
{
    struct Case
    {
        float volume;
        int32_t hundredths;
    };
    // The value is trunc(2,000 x log10(volume)), floored at -10,000. For example, 0.9 gives -91.5,
    // truncated to -91, and 0.00002 gives -9,397.9, truncated to -9,397. Anything at or below
    // 0.00001, including 0 and negatives, gives -10,000.
    const Case cases[] = {{1.0f, 0},       {0.5f, -602},      {0.25f, -1204},
                          {0.1f, -1999}, // 0.1f is 0.100000001...: -1999.99998
                          {0.9f, -91},     {0.00002f, -9397}, {0.00001f, -10000},
                          {1e-6f, -10000}, {0.0f, -10000},    {-1.0f, -10000}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.volume);
        EXPECT_EQ(bz_Sound_VolumeToHundredths(c.volume), c.hundredths);
        // The voice update must pass the same value to the device unchanged.
        voice_.effectiveVolume = c.volume;
        EXPECT_EQ(Update(BZ_VOICE_VOLUME),
                  std::vector<std::string>{"volume " + std::to_string(c.hundredths)});
    }
}

TEST_F(SoundVoiceTest, FrequencyAndPositionAreTruncated)
{
    struct Case
    {
        float speed;
        float seconds;
        const char *frequency; // trunc(22,050 x speed)
        const char *position;  // trunc(88,200 x seconds)
    };
    // Both values are truncated, not rounded. 0.3333 x 22,050 = 7,349.3 gives 7,349, and 0.33333 x
    // 88,200 = 29,399.7 gives 29,399.
    const Case cases[] = {
        {1.0f, 0.0f, "frequency 22050", "position 0"},
        {1.5f, 0.25f, "frequency 33075", "position 22050"},
        {0.3333f, 0.1f, "frequency 7349", "position 8820"},
        {2.0f, 0.33333f, "frequency 44100", "position 29399"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.speed);
        instance_.speed = c.speed;
        instance_.position = c.seconds;
        // The expected list puts the position call before the frequency call: that is the update's
        // order.
        EXPECT_EQ(Update(BZ_VOICE_FREQUENCY | BZ_VOICE_SET_POSITION),
                  (std::vector<std::string>{c.position, c.frequency}));
    }
}

// The layer's minimum and maximum sample rates (the device's, or the game's "-min_sample" and
// "-max_sample") are kept and read back, and a voice's rate stays trunc(22,050 x speed)
// whatever they hold. Only a rate the PC mixer cannot play (outside 100..200,000 Hz, or no
// integer at all) goes to the nearest one it plays.
TEST_F(SoundVoiceTest, TheRateIsPassedAsComputedWithinWhatTheMixerPlays)
{
    struct Case
    {
        uint32_t minimum;
        uint32_t maximum;
        float speed;
        const char *frequency;
    };
    // The minimum and maximum do not clamp. With 8,000 to 30,000, speed 0.25 still gives
    // trunc(5,512.5) = 5,512, and an inverted 30,000/8,000 pair still gives 22,050. Only the
    // mixer's bounds apply: 0.004 x 22,050 = 88.2 rises to 100, 10 x 22,050 = 220,500 falls to
    // 200,000, and a negative speed gives 100.
    const Case cases[] = {
        {8000, 30000, 2.0f, "frequency 44100"}, {8000, 30000, 0.25f, "frequency 5512"},
        {30000, 8000, 1.0f, "frequency 22050"}, {0, 0, 2.0f, "frequency 44100"},
        {0, 0, 0.004f, "frequency 100"},        {0, 0, 1e-9f, "frequency 100"},
        {0, 0, -1.0f, "frequency 100"},         {0, 0, 10.0f, "frequency 200000"},
        {0, 0, 1e30f, "frequency 200000"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.minimum) + " " + std::to_string(c.maximum) + " " +
                     std::to_string(c.speed));
        bz_Sound_SetMinSampleRate(c.minimum);
        bz_Sound_SetMaxSampleRate(c.maximum);
        EXPECT_EQ(bz_Sound_GetMinSampleRate(), c.minimum);
        EXPECT_EQ(bz_Sound_GetMaxSampleRate(), c.maximum);
        instance_.speed = c.speed;
        EXPECT_EQ(Update(BZ_VOICE_FREQUENCY), std::vector<std::string>{c.frequency});
    }
    // The rates are layer-wide settings, so they are reset to 0 to keep them from leaking into
    // later tests.
    bz_Sound_SetMinSampleRate(0);
    bz_Sound_SetMaxSampleRate(0);
}

// The sound interface's empty platform entry points: six do nothing, three answer 0, one
// answers the voice count (16) and one answers 1. None reaches the device or changes a voice,
// its instance or its set.
TEST_F(SoundVoiceTest, TheEmptyEntryPointsTouchNothingAndGiveTheirAnswers)
{
    // Every flag, both buffers, all update bits and a volume are set, so any change the empty
    // entry points made would show in the checks below.
    instance_.flags = BZ_SOUND_POSITION | BZ_SOUND_VELOCITY | BZ_SOUND_PLAY_RANGE;
    instance_.position = 0.25f;
    voice_.buffer = Handle();
    voice_.buffer3D = Handle();
    voice_.update = BZ_VOICE_ALL;
    voice_.effectiveVolume = 0.5f;
    rec_.calls.clear();

    PDSoundUpdate();
    PDSoundVoiceInit(&voice_);
    PDSoundSetMasterVolume(0.5f);
    PDSoundSetListenerCount(2);
    PDSoundPauseAll();
    PDSoundResumeAll();
    EXPECT_EQ(PDSoundVoiceSetCone(&voice_), 0);
    EXPECT_EQ(PDSoundVoiceSetVelocity(&voice_), 0);
    EXPECT_EQ(PDSoundVoiceSetPlayRange(&voice_), 0);
    EXPECT_EQ(PDSoundGetVoiceCount(), 16);
    EXPECT_EQ(PDSoundGetVoiceGroupCount(), 1);

    EXPECT_TRUE(rec_.calls.empty());
    EXPECT_EQ(voice_.update, BZ_VOICE_ALL);
    EXPECT_EQ(voice_.buffer, Handle());
    EXPECT_EQ(voice_.buffer3D, Handle());
    EXPECT_EQ(voice_.instance, &instance_);
    EXPECT_EQ(voice_.effectiveVolume, 0.5f);
    EXPECT_EQ(instance_.flags, BZ_SOUND_POSITION | BZ_SOUND_VELOCITY | BZ_SOUND_PLAY_RANGE);
    EXPECT_EQ(instance_.position, 0.25f);
    EXPECT_EQ(set_.flags, 0u);
    EXPECT_EQ(std::vector<uint8_t>(data_, data_ + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(SoundVoiceTest, TheBufferFlagsFollowTheInstance)
{
    struct Case
    {
        uint32_t instanceFlags;
        uint32_t bufferFlags;
        bool threeD;
    };
    // The instance flags map onto the buffer flags as follows. 0x400 adds 0x40, and 0x20 or 0x40
    // adds 0x10 plus a 3-D mode call and a 3-D buffer. Loop, 0x80 and 0x10 leave the base 0x400A0
    // unchanged.
    const Case cases[] = {
        {0, 0x400A0, false},           {BZ_SOUND_LOOP, 0x400A0, false}, {0x400, 0x400E0, false},
        {0x20, 0x400B0, true},         {0x40, 0x400B0, true},           {0x420, 0x400F0, true},
        {0x80 | 0x10, 0x400A0, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.instanceFlags);
        instance_.flags = c.instanceFlags;
        // Clearing both buffers each round means nothing is stopped or released, so the calls hold
        // only the duplicate and, for 3-D cases, the mode call.
        voice_.buffer = nullptr;
        voice_.buffer3D = nullptr;
        rec_.calls.clear();
        PDSoundVoiceCreateBuffer(&voice_);
        // A duplicate of the set's buffer, sharing its data: nothing is made or copied.
        EXPECT_EQ(rec_.duplicatedFlags, c.bufferFlags);
        EXPECT_EQ(rec_.duplicatedFrom, SetHandle());
        std::vector<std::string> expected = {"duplicate " + std::to_string(c.bufferFlags)};
        if (c.threeD)
            expected.push_back("3d mode 1");
        EXPECT_EQ(rec_.calls, expected);
        EXPECT_EQ(voice_.buffer, Handle());
        EXPECT_EQ(voice_.buffer3D, c.threeD ? Handle() : nullptr);
    }
    // A voice that has a buffer stops and releases it first.
    rec_.calls.clear();
    // voice_.buffer still holds the last round's Handle(), so this call must stop and then release
    // it before duplicating again.
    PDSoundVoiceCreateBuffer(&voice_);
    EXPECT_EQ(rec_.calls[0], "stop");
    EXPECT_EQ(rec_.calls[1], "release");
}

// A set's own buffer: made with the voices' flags in the set's format and size, the whole
// buffer locked and the data copied in. A failed creation or lock leaves the set without one.
TEST_F(SoundVoiceTest, ASetsBufferHoldsACopyOfItsData)
{
    // Starting without a buffer means there is no "release" ahead of the create.
    set_.buffer = nullptr;
    PDSoundSetCreateBuffer(&set_);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"create 36 8", "lock 2", "unlock 8"}));
    // These are the same flags a flat voice's duplicate gets (the first row of the buffer-flags
    // table).
    EXPECT_EQ(rec_.createdFlags, 0x400A0u);
    EXPECT_EQ(rec_.createdFormat, &set_.format);
    EXPECT_EQ(rec_.memory, std::vector<uint8_t>(data_, data_ + 8));
    EXPECT_EQ(set_.buffer, Handle());
    // Made again: the old one is released first.
    rec_.calls.clear();
    PDSoundSetCreateBuffer(&set_);
    EXPECT_EQ(rec_.calls,
              (std::vector<std::string>{"release", "create 36 8", "lock 2", "unlock 8"}));

    // On a failed lock, the just-made buffer is released and the set is left without one. A failed
    // create leaves it without one too.
    rec_.failLock = true;
    rec_.calls.clear();
    PDSoundSetCreateBuffer(&set_);
    EXPECT_EQ(rec_.calls,
              (std::vector<std::string>{"release", "create 36 8", "lock 2", "release"}));
    EXPECT_EQ(set_.buffer, nullptr);
    rec_.failLock = false;
    rec_.failCreate = true;
    PDSoundSetCreateBuffer(&set_);
    EXPECT_EQ(set_.buffer, nullptr);
    rec_.failCreate = false;
    // No data: no buffer, and nothing asked of the device.
    set_.data = nullptr;
    rec_.calls.clear();
    PDSoundSetCreateBuffer(&set_);
    EXPECT_EQ(set_.buffer, nullptr);
    EXPECT_TRUE(rec_.calls.empty());
    // A buffer is made again so that the release below has something to free.
    set_.data = data_;
    PDSoundSetCreateBuffer(&set_);
    rec_.calls.clear();
    PDSoundSetReleaseBuffer(&set_);
    EXPECT_EQ(set_.buffer, nullptr);
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"release"});
}

// Data turned round for a replay played backwards: the set's buffer is made again from it, so
// that voices given the set from then on sound it turned round.
TEST_F(SoundVoiceTest, ReversedDataMakesTheSetsBufferAgain)
{
    // The test writes the turned-round data itself. PDSoundSetReversed only rebuilds the buffer
    // from whatever set_.data holds at that moment.
    const uint8_t reversed[8] = {5, 6, 7, 8, 1, 2, 3, 4}; // two 4-byte frames swapped
    std::memcpy(data_, reversed, sizeof data_);
    rec_.calls.clear();
    PDSoundSetReversed(&set_);
    EXPECT_EQ(rec_.calls,
              (std::vector<std::string>{"release", "create 36 8", "lock 2", "unlock 8"}));
    EXPECT_EQ(rec_.memory, std::vector<uint8_t>(reversed, reversed + 8));
    EXPECT_EQ(set_.buffer, Handle());
}

TEST_F(SoundVoiceTest, AnUpdateAppliesTheMarkedValuesInItsOrder)
{
    instance_.flags = BZ_SOUND_POSITION | BZ_SOUND_LOOP;
    instance_.position = 0.5f;
    instance_.speed = 0.5f;
    instance_.relative[0] = 1.0f;
    instance_.relative[1] = 2.0f;
    instance_.relative[2] = 3.0f;
    instance_.minDistance = 5.0f;
    instance_.maxDistance = 200.0f;
    voice_.effectiveVolume = 0.5f;
    voice_.update = BZ_VOICE_ALL;
    rec_.status = PD_SOUNDSTATUS_PLAYING;
    EXPECT_EQ(PDSoundVoiceUpdate(&voice_), 0);
    // 262,320 is 0x400B0, the positional row of the flags table. The update applies its steps in
    // this fixed order: create, 3-D mode, position (88,200 x 0.5 = 44,100), status read, play with
    // loop, volume (-602 for 0.5), frequency (22,050 x 0.5 = 11,025), 3-D position, then
    // distances.
    const std::vector<std::string> expected = {"duplicate 262320",
                                               "3d mode 1",
                                               "position 44100",
                                               "status",
                                               "play 1",
                                               "volume -602",
                                               "frequency 11025",
                                               "3d position 1.000000 2.000000 3.000000",
                                               "3d distances 5.000000 200.000000"};
    EXPECT_EQ(rec_.calls, expected);
    // A stopped buffer is not restarted; a flat instance gets no 3-D values.
    rec_.status = 0;
    instance_.flags = 0;
    voice_.buffer3D = nullptr;
    EXPECT_EQ(Update(BZ_VOICE_RESTART | BZ_VOICE_3D_POSITION | BZ_VOICE_3D_DISTANCES),
              std::vector<std::string>{"status"});
}

TEST_F(SoundVoiceTest, AVoiceWithoutABufferDoesNothing)
{
    // A failed duplicate leaves the voice without a buffer.
    rec_.failDuplicate = true;
    PDSoundVoiceCreateBuffer(&voice_);
    EXPECT_EQ(voice_.buffer, nullptr);
    rec_.failDuplicate = false;
    // A set without a buffer of its own gives its voices none.
    set_.buffer = nullptr;
    rec_.calls.clear();
    PDSoundVoiceCreateBuffer(&voice_);
    EXPECT_EQ(voice_.buffer, nullptr);
    EXPECT_TRUE(rec_.calls.empty());
    // Every bit except creation is set, so the update runs over a missing buffer. Play and stop
    // then answer 1, and is-playing answers 0, all without a device call.
    voice_.update = BZ_VOICE_ALL & ~BZ_VOICE_CREATE_BUFFER;
    EXPECT_EQ(PDSoundVoiceUpdate(&voice_), 0);
    EXPECT_EQ(PDSoundVoicePlay(&voice_), 1);
    EXPECT_EQ(PDSoundVoiceStop(&voice_), 1);
    EXPECT_EQ(PDSoundVoiceIsPlaying(&voice_), 0);
    EXPECT_TRUE(rec_.calls.empty());
    // With a buffer: play loops as the instance asks, and the status's playing bit is read.
    voice_.buffer = Handle();
    instance_.flags = BZ_SOUND_LOOP;
    // Play answers 0 and passes 1 because the instance loops. Is-playing reads the status and
    // reports its playing bit.
    EXPECT_EQ(PDSoundVoicePlay(&voice_), 0);
    rec_.status = PD_SOUNDSTATUS_PLAYING | PD_SOUNDSTATUS_LOOPING;
    EXPECT_EQ(PDSoundVoiceIsPlaying(&voice_), 1);
    EXPECT_EQ(PDSoundVoiceStop(&voice_), 0);
    PDSoundVoiceRelease(&voice_);
    EXPECT_EQ(voice_.buffer, nullptr);
    EXPECT_EQ(rec_.calls, (std::vector<std::string>{"play 1", "status", "stop", "release"}));
}

TEST_F(SoundVoiceTest, TheDeviceStartKeepsItsRatesOrRunsWithoutADevice)
{
    // Loading answers 0 whether or not the device starts. The device's reported range is kept as
    // the layer's minimum and maximum rates.
    EXPECT_EQ(PDLoadDirectSound(nullptr), 0);
    EXPECT_EQ(bz_SoundDevice_Started(), 1);
    EXPECT_EQ(bz_SoundDevice_MinRate(), 100u);
    EXPECT_EQ(bz_SoundDevice_MaxRate(), 200000u);
    EXPECT_EQ(rec_.calls[0], "start 44100");
    PDReleaseDirectSound();
    EXPECT_EQ(rec_.calls.back(), "stop device");
    EXPECT_EQ(bz_SoundDevice_Started(), 0);

    // With equal minimum and maximum, the range is not kept and the minimum reads back 0.
    rec_.caps = {5000, 5000, 44100}; // no range: the rates are not kept
    EXPECT_EQ(PDLoadDirectSound(nullptr), 0);
    EXPECT_EQ(bz_SoundDevice_MinRate(), 0u);
    PDReleaseDirectSound();

    // After a failed start nothing counts as started, and releasing makes no "stop device" call,
    // so only the start is recorded.
    rec_.failStart = true;
    rec_.calls.clear();
    EXPECT_EQ(PDLoadDirectSound(nullptr), 0);
    EXPECT_EQ(bz_SoundDevice_Started(), 0);
    PDReleaseDirectSound();
    EXPECT_EQ(rec_.calls, std::vector<std::string>{"start 44100"});
}
