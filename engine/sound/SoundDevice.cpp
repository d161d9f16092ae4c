// The device table and the device's start.
#include "sound/SoundDevice.h"

#include "sound/Sound.h"
#include "sound/SoundVoice.h"

#include <cmath>

namespace
{
const bzSoundDeviceTable kPcDevice = {
    PDSound_Start,
    PDSound_Stop,
    PDSound_GetCaps,
    PDSoundBuffer_Create,
    PDSoundBuffer_Duplicate,
    PDSoundBuffer_Release,
    PDSoundBuffer_Lock,
    PDSoundBuffer_Unlock,
    PDSoundBuffer_Play,
    PDSoundBuffer_Stop,
    PDSoundBuffer_GetStatus,
    PDSoundBuffer_GetCurrentPosition,
    PDSoundBuffer_SetCurrentPosition,
    PDSoundBuffer_SetVolume,
    PDSoundBuffer_SetFrequency,
    PDSoundBuffer_SetNotificationPositions,
    PDSoundBuffer_Set3DMode,
    PDSoundBuffer_Set3DPosition,
    PDSoundBuffer_Set3DDistances,
};

struct SoundDeviceState
{
    int32_t started;
    uint32_t minRate;
    uint32_t maxRate;
};
SoundDeviceState gDevice;
} // namespace

bzSoundDeviceTable bzgSoundDevice = kPcDevice;

void bz_SoundDevice_SetTable(const bzSoundDeviceTable *table)
{
    bzgSoundDevice = table ? *table : kPcDevice;
}

// The system's audio output through SDL stands in for the platform's sound library: no library
// is loaded and no creation entry point looked up, and a driver that does not open plays the
// part of the missing library (no device, result 0). The output is the process's own stream,
// mixed by our mixer and shared with other programs by the system's audio service, so there is
// no cooperative level to set for the engine's window; the capability record is the mixer's
// own, holding the two secondary rates that are kept.
int32_t PDLoadDirectSound(const char *driver)
{
    gDevice = {};
    if (bzgSoundDevice.start(driver, BZ_SOUND_OUTPUT_RATE) != PD_SOUND_OK)
        return 0;
    gDevice.started = 1;
    PDSoundCaps caps = {};
    if (bzgSoundDevice.getCaps(&caps) == PD_SOUND_OK &&
        caps.minSecondaryRate < caps.maxSecondaryRate)
    {
        gDevice.minRate = caps.minSecondaryRate;
        gDevice.maxRate = caps.maxSecondaryRate;
    }
    return 0;
}

void PDReleaseDirectSound()
{
    if (gDevice.started)
        bzgSoundDevice.stop();
    gDevice = {};
}

int32_t bz_SoundDevice_Started()
{
    return gDevice.started;
}

uint32_t bz_SoundDevice_MinRate()
{
    return gDevice.minRate;
}

uint32_t bz_SoundDevice_MaxRate()
{
    return gDevice.maxRate;
}

int32_t bz_Sound_VolumeToHundredths(float volume)
{
    if (!(volume > 0.00001f))
        return PD_SOUND_VOLUME_MIN;
    const double hundredths = std::trunc(std::log10(static_cast<double>(volume)) * 2000.0);
    // The layer keeps a voice's effective volume within [0, 1], where this is never above 0.
    // A volume above 1 given to a voice by other code would give a positive value, which the
    // PC mixer refuses (its loudest is 0, the recorded level, as on the platform's device), and
    // a refused call would leave the voice at its last volume: such a voice plays at full
    // volume instead.
    return hundredths >= 0.0 ? 0 : static_cast<int32_t>(hundredths);
}

// ---------------------------------------------------------------------------------------
// The sound interface's platform entry points: all but one have nothing to do on this
// platform.

void PDSoundUpdate() {}

void PDSoundVoiceInit(bzVoice *) {}

void PDSoundSetMasterVolume(float) {}

void PDSoundSetListenerCount(int32_t) {}

// The set's buffer is made again, taking memory from the heap, rather than turned round in
// place: voices still sounding duplicates of it share its memory, which the mixer reads on the
// audio thread, and they go on with the data they were given. This happens when the replay's
// direction has changed and a set is started again, once for each set, not in every frame.
void PDSoundSetReversed(bzSoundSet *set)
{
    PDSoundSetCreateBuffer(set);
}

void PDSoundPauseAll() {}

void PDSoundResumeAll() {}

int32_t PDSoundVoiceSetCone(bzVoice *)
{
    return 0;
}

int32_t PDSoundVoiceSetVelocity(bzVoice *)
{
    return 0;
}

int32_t PDSoundVoiceSetPlayRange(bzVoice *)
{
    return 0;
}

int32_t PDSoundGetVoiceCount()
{
    return BZ_SOUND_VOICES;
}

int32_t PDSoundGetVoiceGroupCount()
{
    return 1;
}
