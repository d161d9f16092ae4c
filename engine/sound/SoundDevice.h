// The sound device as the engine's sound sees it: a table of the device operations (the PC's
// own by default, so that a test can put a recording device in their place), the device's
// start and release, and the conversion of a volume to hundredths of a decibel.
//
// The sound interface has no empty platform entry points (operations that do nothing, or only
// answer 0, 1 or the voice count, kept for other platforms): nothing in the engine or the game
// calls them, and another platform brings its own device through this table
// (bz_SoundDevice_SetTable) rather than through placeholders here.
#pragma once

#include "pc/PcSound.h"

#include <cstdint>

struct bzSoundDeviceTable
{
    int32_t (*start)(const char *driver, uint32_t rate);
    void (*stop)();
    int32_t (*getCaps)(PDSoundCaps *caps);
    PDSoundBuffer *(*createBuffer)(const PDSoundBufferDesc *desc, int32_t *result);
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
