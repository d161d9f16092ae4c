// The PC's sound device: secondary buffers mixed by our own mixer into SDL's audio output.
// The device record and every buffer's playing state sit under one lock, which the audio
// callback holds while it mixes one period and the callers hold while they change a buffer.
#include "pc/PcSound.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace
{
constexpr uint32_t kDescriptionSize = 36;
constexpr uint32_t kMaxBufferBytes = 0x0FFFFFFF;
constexpr uint32_t kPeriodFrames = 512;
constexpr uint64_t kOne = uint64_t{1} << 32; // one frame in the 32.32 play position

struct Notification
{
    uint32_t frame; // the frame whose passing sets the event; PD_SOUND_NOTIFY_STOP: on a stop
    PDEvent *event;
};

// A buffer's sample memory, shared by the buffer it was made for and the buffers duplicated
// from it; freed when the last of them is released.
struct SampleMemory
{
    uint8_t *bytes;
    uint32_t users; // 0: the record is free
};
} // namespace

struct PDSoundBuffer
{
    uint32_t flags;
    PDWaveFormat format;
    uint8_t *data; // the shared memory's bytes
    SampleMemory *memory;
    uint32_t bytes;
    uint32_t frames;
    // Under the device lock from here on.
    bool playing;
    bool looping;
    uint64_t position; // frames, 32.32 fixed point
    int32_t volume;
    int32_t pan;
    uint32_t frequency;
    uint32_t mode3D;
    float position3D[3];
    float minDistance;
    float maxDistance;
    float gain[2]; // left and right, worked out from the fields above at each change
    uint32_t notificationCount;
    Notification notifications[PD_SOUND_MAX_NOTIFICATIONS];
};

namespace
{
struct SoundDevice
{
    std::mutex lock;
    SDL_AudioDeviceID device;
    bool started;
    uint32_t rate;
    std::atomic<uint64_t> framesMixed; // read without the lock
    bool fastMix = true;
    // The buffers made, each in the record of its own index, and the sample memories: records
    // kept here from the start, so that making a buffer takes no record from the heap, and a
    // duplicate nothing at all.
    PDSoundBuffer *buffers[PD_SOUND_MAX_BUFFERS];
    PDSoundBuffer records[PD_SOUND_MAX_BUFFERS];
    SampleMemory memories[PD_SOUND_MAX_BUFFERS];
};
SoundDevice gSound;

float DecibelGain(int32_t hundredths)
{
    if (hundredths <= PD_SOUND_VOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, hundredths / 2000.0));
}

// The left and right gains of a buffer: volume, pan and, for a 3-D buffer, distance and side.
void WorkOutGains(PDSoundBuffer *b)
{
    float left = DecibelGain(b->volume);
    float right = left;
    if (b->pan > 0)
        left *= DecibelGain(-b->pan);
    else if (b->pan < 0)
        right *= DecibelGain(b->pan);
    if ((b->flags & PD_SOUNDBUFFER_CTRL3D) && b->mode3D != PD_SOUND_3D_DISABLE)
    {
        const float *p = b->position3D;
        const float distance = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        float gain = 1.0f;
        if (distance > b->maxDistance)
            gain = b->minDistance / b->maxDistance;
        else if (distance > b->minDistance)
            gain = b->minDistance / distance;
        const float side = distance > 0.0f ? p[0] / distance : 0.0f;
        left *= gain * std::min(1.0f, 1.0f - side);
        right *= gain * std::min(1.0f, 1.0f + side);
    }
    b->gain[0] = left;
    b->gain[1] = right;
}

void Notify(PDSoundBuffer *b, uint32_t first, uint32_t crossed)
{
    for (uint32_t i = 0; i < b->notificationCount; ++i)
    {
        const Notification &n = b->notifications[i];
        if (n.frame == PD_SOUND_NOTIFY_STOP)
            continue;
        const uint32_t ahead = (n.frame + b->frames - first % b->frames) % b->frames;
        if (ahead < crossed)
            PDEvent_Set(n.event);
    }
}

void NotifyStop(PDSoundBuffer *b)
{
    for (uint32_t i = 0; i < b->notificationCount; ++i)
        if (b->notifications[i].frame == PD_SOUND_NOTIFY_STOP)
            PDEvent_Set(b->notifications[i].event);
}

template <int Bits> float Sample(const uint8_t *at)
{
    if constexpr (Bits == 8)
        return (static_cast<float>(at[0]) - 128.0f) * (1.0f / 128.0f);
    else
        return static_cast<float>(static_cast<int16_t>(at[0] | (at[1] << 8))) * (1.0f / 32768.0f);
}

// What the mixing of one buffer reads, fixed for one period.
template <int Bits, int Channels> struct MixVoice
{
    static constexpr uint32_t kFrameBytes = Bits / 8 * Channels;
    static constexpr uint32_t kRight = Channels == 2 ? Bits / 8 : 0;
    const uint8_t *data;
    uint32_t frames;
    uint64_t step; // source frames per output frame, 32.32
    uint64_t end;  // frames << 32
    float gainLeft;
    float gainRight;

    // Adds the output frame at the position: frame and next interpolated by the fraction.
    void Add(uint64_t position, uint32_t frame, uint32_t next, float *out) const
    {
        const float t = static_cast<float>(position & 0xFFFFFFFFu) * (1.0f / 4294967296.0f);
        const uint8_t *a = data + frame * kFrameBytes;
        const uint8_t *c = data + next * kFrameBytes;
        const float left = Sample<Bits>(a) + (Sample<Bits>(c) - Sample<Bits>(a)) * t;
        const float right =
            Sample<Bits>(a + kRight) + (Sample<Bits>(c + kRight) - Sample<Bits>(a + kRight)) * t;
        out[0] += left * gainLeft;
        out[1] += right * gainRight;
    }

    // One output frame with the checks at the buffer's end: the frame after the last is the
    // first for a looping buffer and the last itself otherwise. False when a buffer that plays
    // once has reached its end (position 0, stopped).
    bool Step(PDSoundBuffer *b, uint64_t &position, uint64_t &crossed, float *out) const
    {
        const uint32_t frame = static_cast<uint32_t>(position >> 32);
        uint32_t next = frame + 1;
        if (next == frames)
            next = b->looping ? 0 : frame;
        Add(position, frame, next, out);
        const uint64_t moved = position + step;
        crossed += (moved >> 32) - (position >> 32);
        position = moved;
        return Settle(b, position);
    }

    // A position at or past the end goes round for a looping buffer; a buffer that plays once
    // stops at position 0 (false).
    bool Settle(PDSoundBuffer *b, uint64_t &position) const
    {
        if (position < end)
            return true;
        if (!b->looping)
        {
            b->playing = false;
            position = 0;
            return false;
        }
        position %= end;
        return true;
    }
};

// The plain mixing loop: every output frame through the checked step.
template <int Bits, int Channels>
void MixPlain(const MixVoice<Bits, Channels> &v, PDSoundBuffer *b, float *out, uint32_t count,
              uint64_t &position, uint64_t &crossed)
{
    for (uint32_t i = 0; i < count; ++i)
        if (!v.Step(b, position, crossed, out + 2 * i))
            return;
}

// The same frames, faster: runs of output frames whose frame and next both lie before the last
// frame go through a loop without checks; the rest take the checked step. Gives exactly the
// plain loop's result.
template <int Bits, int Channels>
void MixFast(const MixVoice<Bits, Channels> &v, PDSoundBuffer *b, float *out, uint32_t count,
             uint64_t &position, uint64_t &crossed)
{
    const uint64_t safe = uint64_t{v.frames - 1} << 32; // positions below have a next frame
    uint32_t i = 0;
    while (i < count)
    {
        if (position < safe)
        {
            const uint64_t room = (safe - position + v.step - 1) / v.step;
            const uint32_t run = static_cast<uint32_t>(std::min<uint64_t>(room, count - i));
            const uint64_t from = position;
            for (uint32_t k = 0; k < run; ++k, ++i)
            {
                const uint32_t frame = static_cast<uint32_t>(position >> 32);
                v.Add(position, frame, frame + 1, out + 2 * i);
                position += v.step;
            }
            crossed += (position >> 32) - (from >> 32);
            if (!v.Settle(b, position))
                return;
            continue;
        }
        if (!v.Step(b, position, crossed, out + 2 * i))
            return;
        ++i;
    }
}

// Adds the buffer into count stereo frames of out, resampled by linear interpolation from its
// frequency to the device rate; stops a buffer that plays once at its end.
template <int Bits, int Channels> void MixInto(PDSoundBuffer *b, float *out, uint32_t count)
{
    const MixVoice<Bits, Channels> v = {b->data,
                                        b->frames,
                                        (uint64_t{b->frequency} << 32) / gSound.rate,
                                        uint64_t{b->frames} << 32,
                                        b->gain[0],
                                        b->gain[1]};
    const uint32_t first = static_cast<uint32_t>(b->position >> 32);
    uint64_t crossed = 0;
    uint64_t position = b->position;
    if (gSound.fastMix)
        MixFast(v, b, out, count, position, crossed);
    else
        MixPlain(v, b, out, count, position, crossed);
    b->position = position;
    Notify(b, first, static_cast<uint32_t>(std::min<uint64_t>(crossed, b->frames)));
    if (!b->playing)
        NotifyStop(b);
}

void MixBuffer(PDSoundBuffer *b, float *out, uint32_t count)
{
    const bool wide = b->format.bitsPerSample == 16;
    if (b->format.channels == 2)
        wide ? MixInto<16, 2>(b, out, count) : MixInto<8, 2>(b, out, count);
    else
        wide ? MixInto<16, 1>(b, out, count) : MixInto<8, 1>(b, out, count);
}

// Mixes count stereo frames of every playing buffer into out; the device lock is held.
void MixPeriod(float *out, uint32_t count)
{
    std::memset(out, 0, count * 2 * sizeof(float));
    for (PDSoundBuffer *b : gSound.buffers)
        if (b && b->playing)
            MixBuffer(b, out, count);
    for (uint32_t i = 0; i < 2 * count; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    gSound.framesMixed += count;
}

// Releases the audio system; with nothing else of SDL in use, SDL lets go of everything it holds
// (the message bus connection some audio drivers open is freed only then).
void QuitAudio()
{
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
        SDL_Quit();
}

void SDLCALL AudioCallback(void *, Uint8 *stream, int length)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    MixPeriod(reinterpret_cast<float *>(stream),
              static_cast<uint32_t>(length) / (2 * sizeof(float)));
}

bool Known(const PDSoundBuffer *buffer)
{
    if (!buffer || !gSound.started)
        return false;
    for (const PDSoundBuffer *b : gSound.buffers)
        if (b == buffer)
            return true;
    return false;
}

// Gives the buffer's record back and its hold on the sample memory, which goes with its last
// user; the device lock is held.
void FreeBuffer(PDSoundBuffer *&slot)
{
    SampleMemory *memory = slot->memory;
    if (memory && --memory->users == 0)
    {
        delete[] memory->bytes;
        memory->bytes = nullptr;
    }
    *slot = PDSoundBuffer{};
    slot = nullptr;
}

// The free slot of the buffer table, or null when all are taken; the device lock is held.
PDSoundBuffer **FreeSlot()
{
    PDSoundBuffer **slot =
        std::find(gSound.buffers, gSound.buffers + PD_SOUND_MAX_BUFFERS, nullptr);
    return slot == gSound.buffers + PD_SOUND_MAX_BUFFERS ? nullptr : slot;
}

// A buffer in its slot's record, starting as the platform's do: volume 0, pan 0, its format's
// frequency, stopped at 0, the 3-D part at the listener with distances 1 and 10^9.
PDSoundBuffer *PlaceBuffer(PDSoundBuffer **slot, uint32_t flags, const PDWaveFormat &format,
                           SampleMemory *memory, uint32_t bytes)
{
    PDSoundBuffer *b = &gSound.records[slot - gSound.buffers];
    *b = PDSoundBuffer{};
    b->flags = flags;
    b->format = format;
    b->memory = memory;
    b->data = memory->bytes;
    b->bytes = bytes;
    b->frames = bytes / format.blockAlign;
    b->frequency = format.samplesPerSecond;
    b->minDistance = 1.0f;
    b->maxDistance = 1.0e9f;
    WorkOutGains(b);
    ++memory->users;
    *slot = b;
    return b;
}

bool PlayableFormat(const PDWaveFormat *f)
{
    return f && f->formatTag == 1 && (f->channels == 1 || f->channels == 2) &&
           (f->bitsPerSample == 8 || f->bitsPerSample == 16) &&
           f->blockAlign == f->channels * f->bitsPerSample / 8 &&
           f->samplesPerSecond >= PD_SOUND_FREQUENCY_MIN &&
           f->samplesPerSecond <= PD_SOUND_FREQUENCY_MAX;
}

// Runs an operation on a known buffer under the device lock.
template <class Operation> int32_t WithBuffer(PDSoundBuffer *buffer, Operation operation)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (!Known(buffer))
        return PD_SOUND_NO_BUFFER;
    return operation(buffer);
}
} // namespace

int32_t PDSound_Start(const char *driver, uint32_t rate)
{
    if (gSound.started)
        return PD_SOUND_OK;
    if (rate < PD_SOUND_FREQUENCY_MIN || rate > PD_SOUND_FREQUENCY_MAX)
        return PD_SOUND_INVALID_PARAM;
    // The driver asked for wins over the one the environment names.
    if (driver)
        SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    const int initialised = SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (driver)
        SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (initialised != 0)
        return PD_SOUND_NO_DEVICE;
    SDL_AudioSpec want = {};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kPeriodFrames;
    want.callback = AudioCallback;
    SDL_AudioSpec have = {};
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0)
    {
        QuitAudio();
        return PD_SOUND_NO_DEVICE;
    }
    {
        std::lock_guard<std::mutex> guard(gSound.lock);
        gSound.device = device;
        gSound.rate = rate;
        gSound.framesMixed = 0;
        gSound.started = true;
    }
    SDL_PauseAudioDevice(device, 0);
    return PD_SOUND_OK;
}

int32_t PDSound_StartWithoutOutput(uint32_t rate)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (gSound.started)
        return PD_SOUND_OK;
    if (rate < PD_SOUND_FREQUENCY_MIN || rate > PD_SOUND_FREQUENCY_MAX)
        return PD_SOUND_INVALID_PARAM;
    gSound.device = 0;
    gSound.rate = rate;
    gSound.framesMixed = 0;
    gSound.started = true;
    return PD_SOUND_OK;
}

int32_t PDSound_Mix(float *out, uint32_t frames)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (!gSound.started || gSound.device != 0)
        return PD_SOUND_NO_DEVICE;
    MixPeriod(out, frames);
    return PD_SOUND_OK;
}

void PDSound_Stop()
{
    if (!gSound.started)
        return;
    const SDL_AudioDeviceID device = gSound.device;
    // Closing waits for the callback to finish its period.
    if (device != 0)
        SDL_CloseAudioDevice(device);
    std::lock_guard<std::mutex> guard(gSound.lock);
    for (PDSoundBuffer *&b : gSound.buffers)
        if (b)
            FreeBuffer(b);
    gSound.started = false;
    gSound.device = 0;
    if (device != 0)
        QuitAudio();
}

int32_t PDSound_IsStarted()
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    return gSound.started ? 1 : 0;
}

int32_t PDSound_GetCaps(PDSoundCaps *caps)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (!gSound.started)
        return PD_SOUND_NO_DEVICE;
    caps->minSecondaryRate = PD_SOUND_FREQUENCY_MIN;
    caps->maxSecondaryRate = PD_SOUND_FREQUENCY_MAX;
    caps->deviceRate = gSound.rate;
    return PD_SOUND_OK;
}

void PDSound_SetFastMix(int32_t fast)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    gSound.fastMix = fast != 0;
}

uint64_t PDSound_FramesMixed()
{
    return gSound.framesMixed.load();
}

PDSoundBuffer *PDSoundBuffer_Create(const PDSoundBufferDesc *desc, int32_t *result)
{
    int32_t ignored = 0;
    int32_t &code = result ? *result : ignored;
    if (!PDSound_IsStarted())
    {
        code = PD_SOUND_NO_DEVICE;
        return nullptr;
    }
    if (!desc || desc->size != kDescriptionSize || !PlayableFormat(desc->format) ||
        desc->bufferBytes == 0 || desc->bufferBytes > kMaxBufferBytes ||
        desc->bufferBytes % desc->format->blockAlign != 0)
    {
        code = PD_SOUND_INVALID_PARAM;
        return nullptr;
    }
    // The sample memory is the one thing taken from the heap, and only here, where a buffer
    // is made with memory of its own; it is filled outside the lock.
    auto *data = new (std::nothrow) uint8_t[desc->bufferBytes];
    if (!data)
    {
        code = PD_SOUND_OUT_OF_MEMORY;
        return nullptr;
    }
    std::memset(data, desc->format->bitsPerSample == 8 ? 0x80 : 0, desc->bufferBytes);

    std::lock_guard<std::mutex> guard(gSound.lock);
    PDSoundBuffer **slot = gSound.started ? FreeSlot() : nullptr;
    // A free slot of the table has a free memory record: each buffer holds at most one.
    SampleMemory *memory = std::find_if(gSound.memories, gSound.memories + PD_SOUND_MAX_BUFFERS,
                                        [](const SampleMemory &m) { return m.users == 0; });
    if (!slot || memory == gSound.memories + PD_SOUND_MAX_BUFFERS)
    {
        delete[] data;
        code = gSound.started ? PD_SOUND_OUT_OF_MEMORY : PD_SOUND_NO_DEVICE;
        return nullptr;
    }
    memory->bytes = data;
    code = PD_SOUND_OK;
    return PlaceBuffer(slot, desc->flags, *desc->format, memory, desc->bufferBytes);
}

PDSoundBuffer *PDSoundBuffer_Duplicate(PDSoundBuffer *original, uint32_t flags, int32_t *result)
{
    int32_t ignored = 0;
    int32_t &code = result ? *result : ignored;
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (!Known(original))
    {
        code = gSound.started ? PD_SOUND_NO_BUFFER : PD_SOUND_NO_DEVICE;
        return nullptr;
    }
    PDSoundBuffer **slot = FreeSlot();
    if (!slot)
    {
        code = PD_SOUND_OUT_OF_MEMORY;
        return nullptr;
    }
    code = PD_SOUND_OK;
    return PlaceBuffer(slot, flags, original->format, original->memory, original->bytes);
}

void PDSoundBuffer_Release(PDSoundBuffer *buffer)
{
    std::lock_guard<std::mutex> guard(gSound.lock);
    if (!Known(buffer))
        return;
    FreeBuffer(*std::find(gSound.buffers, gSound.buffers + PD_SOUND_MAX_BUFFERS, buffer));
}

namespace
{
uint32_t WriteCursor(const PDSoundBuffer *b)
{
    const uint32_t play = static_cast<uint32_t>(b->position >> 32);
    if (!b->playing)
        return play * b->format.blockAlign;
    // One mixing period ahead of the play cursor, rounded up to a whole frame.
    const uint64_t ahead = (uint64_t{kPeriodFrames} * b->frequency + gSound.rate - 1) / gSound.rate;
    return static_cast<uint32_t>((play + ahead) % b->frames) * b->format.blockAlign;
}
} // namespace

int32_t PDSoundBuffer_Lock(PDSoundBuffer *buffer, uint32_t offset, uint32_t bytes, void **first,
                           uint32_t *firstBytes, void **second, uint32_t *secondBytes,
                           uint32_t flags)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (flags & PD_SOUNDLOCK_ENTIREBUFFER)
                          {
                              offset = 0;
                              bytes = b->bytes;
                          }
                          else if (flags & PD_SOUNDLOCK_FROMWRITECURSOR)
                              offset = WriteCursor(b);
                          if (!first || !firstBytes || offset >= b->bytes || bytes == 0 ||
                              bytes > b->bytes)
                              return PD_SOUND_INVALID_PARAM;
                          const uint32_t head = std::min(bytes, b->bytes - offset);
                          *first = b->data + offset;
                          *firstBytes = head;
                          if (head < bytes && (!second || !secondBytes))
                              return PD_SOUND_INVALID_PARAM;
                          if (second)
                              *second = head < bytes ? b->data : nullptr;
                          if (secondBytes)
                              *secondBytes = bytes - head;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_Unlock(PDSoundBuffer *buffer, void *first, uint32_t firstBytes, void *second,
                             uint32_t secondBytes)
{
    return WithBuffer(
        buffer,
        [&](PDSoundBuffer *b) -> int32_t
        {
            const auto *p = static_cast<uint8_t *>(first);
            const bool firstInside = p >= b->data && p < b->data + b->bytes &&
                                     firstBytes <= static_cast<uint32_t>(b->data + b->bytes - p);
            const bool secondInside =
                second ? second == b->data && secondBytes <= b->bytes : secondBytes == 0;
            return firstInside && secondInside ? PD_SOUND_OK : PD_SOUND_BAD_LOCK;
        });
}

int32_t PDSoundBuffer_Play(PDSoundBuffer *buffer, uint32_t flags)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          b->playing = true;
                          b->looping = (flags & PD_SOUNDPLAY_LOOPING) != 0;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_Stop(PDSoundBuffer *buffer)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (b->playing)
                              NotifyStop(b);
                          b->playing = false;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_GetStatus(PDSoundBuffer *buffer, uint32_t *status)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          *status = b->playing ? PD_SOUNDSTATUS_PLAYING |
                                                     (b->looping ? PD_SOUNDSTATUS_LOOPING : 0u)
                                               : 0;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_GetCurrentPosition(PDSoundBuffer *buffer, uint32_t *play, uint32_t *write)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (play)
                              *play =
                                  static_cast<uint32_t>(b->position >> 32) * b->format.blockAlign;
                          if (write)
                              *write = WriteCursor(b);
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_SetCurrentPosition(PDSoundBuffer *buffer, uint32_t offset)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (offset >= b->bytes)
                              return PD_SOUND_INVALID_PARAM;
                          b->position = uint64_t{offset / b->format.blockAlign} << 32;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_SetVolume(PDSoundBuffer *buffer, int32_t volume)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (!(b->flags & PD_SOUNDBUFFER_CTRLVOLUME) ||
                              volume < PD_SOUND_VOLUME_MIN || volume > PD_SOUND_VOLUME_MAX)
                              return PD_SOUND_INVALID_PARAM;
                          b->volume = volume;
                          WorkOutGains(b);
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_GetVolume(PDSoundBuffer *buffer, int32_t *volume)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          *volume = b->volume;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_SetPan(PDSoundBuffer *buffer, int32_t pan)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (!(b->flags & PD_SOUNDBUFFER_CTRLPAN) || pan < PD_SOUND_PAN_LEFT ||
                              pan > PD_SOUND_PAN_RIGHT)
                              return PD_SOUND_INVALID_PARAM;
                          b->pan = pan;
                          WorkOutGains(b);
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_SetFrequency(PDSoundBuffer *buffer, uint32_t frequency)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (frequency == PD_SOUND_FREQUENCY_ORIGINAL)
                              frequency = b->format.samplesPerSecond;
                          if (!(b->flags & PD_SOUNDBUFFER_CTRLFREQUENCY) ||
                              frequency < PD_SOUND_FREQUENCY_MIN ||
                              frequency > PD_SOUND_FREQUENCY_MAX)
                              return PD_SOUND_INVALID_PARAM;
                          b->frequency = frequency;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_GetFrequency(PDSoundBuffer *buffer, uint32_t *frequency)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          *frequency = b->frequency;
                          return PD_SOUND_OK;
                      });
}

int32_t PDSoundBuffer_SetNotificationPositions(PDSoundBuffer *buffer, uint32_t count,
                                               const PDSoundNotify *notifies)
{
    return WithBuffer(
        buffer,
        [&](PDSoundBuffer *b) -> int32_t
        {
            if (!(b->flags & PD_SOUNDBUFFER_CTRLPOSITIONNOTIFY) || b->playing ||
                count > PD_SOUND_MAX_NOTIFICATIONS || (count && !notifies))
                return PD_SOUND_INVALID_PARAM;
            for (uint32_t i = 0; i < count; ++i)
                if (!notifies[i].event ||
                    (notifies[i].offset != PD_SOUND_NOTIFY_STOP && notifies[i].offset >= b->bytes))
                    return PD_SOUND_INVALID_PARAM;
            for (uint32_t i = 0; i < count; ++i)
            {
                const uint32_t offset = notifies[i].offset;
                b->notifications[i] = {
                    offset == PD_SOUND_NOTIFY_STOP ? offset : offset / b->format.blockAlign,
                    notifies[i].event};
            }
            b->notificationCount = count;
            return PD_SOUND_OK;
        });
}

namespace
{
template <class Operation> int32_t With3D(PDSoundBuffer *buffer, Operation operation)
{
    return WithBuffer(buffer,
                      [&](PDSoundBuffer *b) -> int32_t
                      {
                          if (!(b->flags & PD_SOUNDBUFFER_CTRL3D))
                              return PD_SOUND_NO_BUFFER;
                          const int32_t result = operation(b);
                          WorkOutGains(b);
                          return result;
                      });
}
} // namespace

int32_t PDSoundBuffer_Set3DMode(PDSoundBuffer *buffer, uint32_t mode)
{
    return With3D(buffer,
                  [&](PDSoundBuffer *b) -> int32_t
                  {
                      if (mode > PD_SOUND_3D_DISABLE)
                          return PD_SOUND_INVALID_PARAM;
                      b->mode3D = mode;
                      return PD_SOUND_OK;
                  });
}

int32_t PDSoundBuffer_Set3DPosition(PDSoundBuffer *buffer, float x, float y, float z)
{
    return With3D(buffer,
                  [&](PDSoundBuffer *b) -> int32_t
                  {
                      if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
                          return PD_SOUND_INVALID_PARAM;
                      b->position3D[0] = x;
                      b->position3D[1] = y;
                      b->position3D[2] = z;
                      return PD_SOUND_OK;
                  });
}

int32_t PDSoundBuffer_Set3DDistances(PDSoundBuffer *buffer, float minimum, float maximum)
{
    return With3D(buffer,
                  [&](PDSoundBuffer *b) -> int32_t
                  {
                      if (!(minimum > 0.0f) || !(maximum >= minimum) || !std::isfinite(maximum))
                          return PD_SOUND_INVALID_PARAM;
                      b->minDistance = minimum;
                      b->maxDistance = maximum;
                      return PD_SOUND_OK;
                  });
}
