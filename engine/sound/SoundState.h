// The sound layer's one state record, shared by the layer's files (Sound, SoundInstance,
// SoundReplay, SoundSource). Not for use outside the sound area.
#pragma once

#include "sound/Sound.h"

#include <cstdint>

struct bzReplaySession;

struct bzSoundState
{
    int32_t initialised;
    bzSoundSet *sets; // newest first
    int32_t setCount;
    bzSoundInstance *instances; // newest first
    int32_t instanceCount;
    float masterVolume;
    char folder[BZ_SOUND_FOLDER_SIZE];
    bzLump *listeners[BZ_SOUND_MAX_LISTENERS];
    int32_t listenerCount;
    bzVoiceGroup *groups;
    int32_t groupCount;
    bzSoundPriorityFn priority;
    int32_t reciprocal;
    int32_t speedOfSound;
    int32_t positionalReplayOff;
    uint32_t minRate;
    uint32_t maxRate;
    int32_t instancePool;
    int32_t voicePool;
    int32_t sourcePool;
    uint32_t lastId;  // the last set or instance id given
    int32_t updating; // inside bz_Sound_Update
    bzSoundInstance *scratch[BZ_SOUND_PRIORITY_ENTRIES];
};

extern bzSoundState bzgSound;

namespace bzSound
{
uint32_t NextId();
// Unlinks the instance from the instance list and frees its record.
void FreeInstance(bzSoundInstance *instance);
// Gives the instance's voice back to its group's free list (the buffer stopped).
void ReturnVoice(bzSoundInstance *instance);
// Marks the instance's voice with the update bits; nothing without a voice.
void MarkVoice(bzSoundInstance *instance, uint16_t bits);
// Unlinks the set from the set list, releases its instances and frees it.
void FreeSet(bzSoundSet *set);
// Replay: records a start or a stop, records a volume change.
void RecordStart(const bzSoundInstance *instance, bool stop);
void RecordChange(const bzSoundInstance *instance, uint32_t kind, float before, float after);
} // namespace bzSound

// Registers the layer's three replay sessions ("Sound", "RevSound", "Sound Change"); the last
// step of bz_Sound_Init.
void bz_Sound_RegisterReplay();
