// Voice operations over the device table.
#include "sound/SoundVoice.h"

#include "sound/Sound.h"
#include "sound/SoundDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr uint32_t kDescriptionSize = 36;

bool Positional(const bzSoundInstance *instance)
{
    return (instance->flags & (BZ_SOUND_POSITION | BZ_SOUND_DIRECTION)) != 0;
}

uint32_t PlayFlags(const bzSoundInstance *instance)
{
    return instance && (instance->flags & BZ_SOUND_LOOP) ? uint32_t{PD_SOUNDPLAY_LOOPING} : 0u;
}

// Truncated toward zero after bringing the value within [low, high]: a double outside the
// unsigned range (a negative one included) has no defined conversion.
uint32_t Truncated(double value, double low, double high)
{
    return static_cast<uint32_t>(std::trunc(std::clamp(value, low, high)));
}

// The rate as computed, trunc(sample rate x speed), brought within the rates the PC mixer
// plays. The mixer (like the platform's device it stands for) refuses a rate outside
// 100..200,000 Hz, and a refused call leaves the voice at its last rate, so a sound sped up or
// slowed past the limits would go on at its old pitch; it reads 0 as "the buffer's own rate",
// so a speed near zero would play at full speed; and a negative rate, or one beyond the
// unsigned range, has no integer value at all. Such a rate gives the nearest one the mixer
// plays. The layer's minimum and maximum sample rates play no part: they are kept and read
// back, not applied to voices.
uint32_t PlayRate(double rate)
{
    return Truncated(rate, PD_SOUND_FREQUENCY_MIN, PD_SOUND_FREQUENCY_MAX);
}
} // namespace

void PDSoundVoiceRelease(bzVoice *voice)
{
    if (voice->buffer)
        bzgSoundDevice.release(voice->buffer);
    voice->buffer = nullptr;
    voice->buffer3D = nullptr;
}

void PDSoundSetReleaseBuffer(bzSoundSet *set)
{
    if (set && set->buffer)
        bzgSoundDevice.release(set->buffer);
    if (set)
        set->buffer = nullptr;
}

void PDSoundSetCreateBuffer(bzSoundSet *set)
{
    if (!set)
        return;
    PDSoundSetReleaseBuffer(set);
    // No sample data: there is nothing to copy in, and a buffer of no bytes is one the device
    // refuses to make.
    if (!set->data || set->dataSize == 0)
        return;
    const PDSoundBufferDesc desc = {kDescriptionSize, BZ_VOICE_BUFFER_FLAGS, set->dataSize,
                                    &set->format};
    PDSoundBuffer *buffer = bzgSoundDevice.createBuffer(&desc, nullptr);
    if (!buffer)
        return;
    void *first = nullptr;
    void *second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (bzgSoundDevice.lock(buffer, 0, set->dataSize, &first, &firstBytes, &second, &secondBytes,
                            PD_SOUNDLOCK_ENTIREBUFFER) != PD_SOUND_OK ||
        firstBytes > set->dataSize)
    {
        bzgSoundDevice.release(buffer);
        return;
    }
    std::memcpy(first, set->data, firstBytes);
    bzgSoundDevice.unlock(buffer, first, firstBytes, second, secondBytes);
    set->buffer = buffer;
}

void PDSoundVoiceCreateBuffer(bzVoice *voice)
{
    if (voice->buffer)
        bzgSoundDevice.stopBuffer(voice->buffer);
    PDSoundVoiceRelease(voice);
    const bzSoundInstance *instance = voice->instance;
    const bzSoundSet *set = instance ? instance->set : nullptr;
    if (!set || !set->buffer)
        return;
    uint32_t flags = BZ_VOICE_BUFFER_FLAGS;
    if (instance->flags & BZ_SOUND_PLAY_RANGE)
        flags |= PD_SOUNDBUFFER_CTRLPAN;
    if (Positional(instance))
        flags |= PD_SOUNDBUFFER_CTRL3D;
    // The set's data was copied into the set's buffer once, when it was loaded: a buffer made
    // and filled here, each time a voice changes hands in the frame, took its record and a copy
    // of the data from the heap. The duplicate shares the data and takes nothing.
    PDSoundBuffer *buffer = bzgSoundDevice.duplicateBuffer(set->buffer, flags, nullptr);
    if (!buffer)
        return;
    voice->buffer = buffer;
    if (Positional(instance))
    {
        // The mixer's 3-D part is the buffer itself: the same handle serves as its 3-D buffer.
        voice->buffer3D = buffer;
        bzgSoundDevice.set3DMode(buffer, PD_SOUND_3D_HEADRELATIVE);
    }
}

int32_t PDSoundVoiceUpdate(bzVoice *voice)
{
    if (voice->update & BZ_VOICE_CREATE_BUFFER)
        PDSoundVoiceCreateBuffer(voice);
    PDSoundBuffer *buffer = voice->buffer;
    const bzSoundInstance *instance = voice->instance;
    if (!buffer || !instance || !instance->set)
        return 0;
    const bzSoundSet *set = instance->set;
    const uint16_t update = voice->update;
    if (update & BZ_VOICE_SET_POSITION)
    {
        const double bytes =
            static_cast<double>(set->format.averageBytesPerSecond) * instance->position;
        bzgSoundDevice.setPosition(buffer, Truncated(bytes, 0.0, 4294967295.0));
    }
    if (update & BZ_VOICE_RESTART)
    {
        uint32_t status = 0;
        if (bzgSoundDevice.getStatus(buffer, &status) == PD_SOUND_OK &&
            (status & PD_SOUNDSTATUS_PLAYING))
            bzgSoundDevice.play(buffer, PlayFlags(instance));
    }
    if (update & BZ_VOICE_VOLUME)
        bzgSoundDevice.setVolume(buffer, bz_Sound_VolumeToHundredths(voice->effectiveVolume));
    if (update & BZ_VOICE_FREQUENCY)
        bzgSoundDevice.setFrequency(
            buffer, PlayRate(static_cast<double>(set->sampleRate) * instance->speed));
    if (voice->buffer3D)
    {
        if (update & BZ_VOICE_3D_POSITION)
            bzgSoundDevice.set3DPosition(voice->buffer3D, instance->relative[0],
                                         instance->relative[1], instance->relative[2]);
        if (update & BZ_VOICE_3D_DISTANCES)
            bzgSoundDevice.set3DDistances(voice->buffer3D, instance->minDistance,
                                          instance->maxDistance);
    }
    return 0;
}

int32_t PDSoundVoicePlay(bzVoice *voice)
{
    if (!voice->buffer)
        return 1;
    bzgSoundDevice.play(voice->buffer, PlayFlags(voice->instance));
    return 0;
}

int32_t PDSoundVoiceStop(bzVoice *voice)
{
    if (!voice->buffer)
        return 1;
    bzgSoundDevice.stopBuffer(voice->buffer);
    return 0;
}

int32_t PDSoundVoiceIsPlaying(bzVoice *voice)
{
    uint32_t status = 0;
    if (!voice->buffer || bzgSoundDevice.getStatus(voice->buffer, &status) != PD_SOUND_OK)
        return 0;
    return (status & PD_SOUNDSTATUS_PLAYING) ? 1 : 0;
}
