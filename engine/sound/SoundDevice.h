// The sound device as the engine's sound sees it: a table of the device operations (the PC's
// own by default, so that a test can put a recording device in their place), the device's
// start and release, and the conversion of a volume to hundredths of a decibel.
// It also holds the sound interface's platform entry points (at the end), the moments at which
// the sound layer hands work to a platform that needs it.
#pragma once

#include "pc/PcSound.h"

#include <cstdint>

struct bzSoundSet;
struct bzVoice;

struct bzSoundDeviceTable
{
    int32_t (*start)(const char *driver, uint32_t rate);
    void (*stop)();
    int32_t (*getCaps)(PDSoundCaps *caps);
    PDSoundBuffer *(*createBuffer)(const PDSoundBufferDesc *desc, int32_t *result);
    // A buffer sharing the original's sample memory, with its own control flags.
    PDSoundBuffer *(*duplicateBuffer)(PDSoundBuffer *original, uint32_t flags, int32_t *result);
    void (*release)(PDSoundBuffer *buffer);
    int32_t (*lock)(PDSoundBuffer *buffer, uint32_t offset, uint32_t bytes, void **first,
                    uint32_t *firstBytes, void **second, uint32_t *secondBytes, uint32_t flags);
    int32_t (*unlock)(PDSoundBuffer *buffer, void *first, uint32_t firstBytes, void *second,
                      uint32_t secondBytes);
    int32_t (*play)(PDSoundBuffer *buffer, uint32_t flags);
    int32_t (*stopBuffer)(PDSoundBuffer *buffer);
    int32_t (*getStatus)(PDSoundBuffer *buffer, uint32_t *status);
    int32_t (*getPosition)(PDSoundBuffer *buffer, uint32_t *play, uint32_t *write);
    int32_t (*setPosition)(PDSoundBuffer *buffer, uint32_t offset);
    int32_t (*setVolume)(PDSoundBuffer *buffer, int32_t volume);
    int32_t (*setFrequency)(PDSoundBuffer *buffer, uint32_t frequency);
    int32_t (*setNotifications)(PDSoundBuffer *buffer, uint32_t count,
                                const PDSoundNotify *notifies);
    int32_t (*set3DMode)(PDSoundBuffer *buffer, uint32_t mode);
    int32_t (*set3DPosition)(PDSoundBuffer *buffer, float x, float y, float z);
    int32_t (*set3DDistances)(PDSoundBuffer *buffer, float minimum, float maximum);
};

// The table in use; the PC's own until replaced.
extern bzSoundDeviceTable bzgSoundDevice;
// Puts a table in place (null: the PC's own again).
void bz_SoundDevice_SetTable(const bzSoundDeviceTable *table);

// The output rate the device is started at.
constexpr uint32_t BZ_SOUND_OUTPUT_RATE = 44100;

// Starts the device on the audio driver (null: the system's choice). A device that cannot be
// started is not an error: the result is still 0 and the sound runs without a device, where
// every voice finds no buffer. The device's minimum and maximum secondary rates are kept.
int32_t PDLoadDirectSound(const char *driver);
void PDReleaseDirectSound();
// 1 while a device runs.
int32_t bz_SoundDevice_Started();
// The device's secondary rates; 0 without a device.
uint32_t bz_SoundDevice_MinRate();
uint32_t bz_SoundDevice_MaxRate();

// Hundredths of a decibel for a volume: 2000 x log10(volume), truncated, for a volume above
// 0.00001; -10000 (silence) otherwise; never above 0.
int32_t bz_Sound_VolumeToHundredths(float volume);

// The sound interface's platform entry points, kept for platforms whose sound needs the layer's
// word at these moments. On this platform all but one have nothing to do: the mixer mixes every
// buffer on the audio thread by itself and applies what each voice update sends, so six do
// nothing, three answer 0 and two answer the voice count and the group count. The one left, a
// set's data turned round, makes the set's buffer again.
//
// Each frame, after the voices are handed out (bz_Sound_Update): nothing, the mixer runs on its
// own.
void PDSoundUpdate();
// Each voice record as the layer makes it at its start: nothing, a voice's buffer is made when
// the voice is given to an instance.
void PDSoundVoiceInit(bzVoice *voice);
// The master volume set (bz_Sound_SetMasterVolume): nothing, it is folded into every voice's
// own volume.
void PDSoundSetMasterVolume(float volume);
// The listeners cleared or one added, with their new count: nothing, positions reach the voices
// relative to the nearest listener.
void PDSoundSetListenerCount(int32_t count);
// A set's sample data turned round in place for a replay played backwards (or put forwards
// again): the set's buffer is made again from it (PDSoundSetCreateBuffer), so that the voices
// given the set from now on sound it turned round.
void PDSoundSetReversed(bzSoundSet *set);
// Every sound paused (bz_Sound_PauseAll) or resumed (bz_Sound_ResumeAll): nothing, each voice's
// buffer is stopped or played on its own.
void PDSoundPauseAll();
void PDSoundResumeAll();
// After a voice's platform update: a 3-D voice's cone (orientation and angles) and velocity
// when its 3-D position was marked, and a voice's play range when that was marked. 0, nothing
// applied: the mixer's 3-D part takes only the position and the two distances, and a buffer
// plays whole.
int32_t PDSoundVoiceSetCone(bzVoice *voice);
int32_t PDSoundVoiceSetVelocity(bzVoice *voice);
int32_t PDSoundVoiceSetPlayRange(bzVoice *voice);
// The voices of a voice group (16) and the voice groups (1) the layer makes at its start.
int32_t PDSoundGetVoiceCount();
int32_t PDSoundGetVoiceGroupCount();
