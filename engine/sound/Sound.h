// The engine's sound layer: loaded wave samples (sets) play as instances through the voices of
// one group of 16. Each frame the layer advances the instances on the sound clock (the action
// replay's playback time while a replay plays back, else the engine's milliseconds x 0.001),
// hands voices to the instances that wait for one (oldest first, or in the order of a priority
// callback) and pushes volume, frequency and listener-relative 3-D placement to the voices.
// Instances without a voice run on silently. Every start and stop, and every volume change made
// through the recording setter, is an event of the replay sessions "Sound", "RevSound" and
// "Sound Change", so a replay plays the same sounds, backwards too (the sample is then stored
// reversed). Replay events name sets and instances by their ids, never by address: an event for
// a set or an instance that no longer exists is passed by.
//
// Every operation on a null set or instance returns at once (null or nothing).
#pragma once

#include "sound/SoundTypes.h"

#include <cstdint>

constexpr int32_t BZ_SOUND_VOICES = 16;
constexpr int32_t BZ_SOUND_MAX_LISTENERS = 4;
constexpr int32_t BZ_SOUND_FOLDER_SIZE = 256;
// The most busy and pending instances a priority callback orders at once.
constexpr int32_t BZ_SOUND_PRIORITY_ENTRIES = 256;
// Seconds a sound takes to travel one metre (1 / 344 m/s).
constexpr float BZ_SOUND_SECONDS_PER_METRE = 0.0029069767f;

// Orders the array so that its first `voices` entries are the instances to sound.
typedef void (*bzSoundPriorityFn)(int32_t count, int32_t voices, bzSoundInstance **instances);
typedef void (*bzSoundEndFn)(bzSoundInstance *instance);

// ---------------------------------------------------------------------------------------
// Start, stop, frame

// Starts the device on the audio driver (null: the system's choice; no device is no error),
// the record pools, 16 free voices and the replay sessions. 0, or the code of a pool that could
// not be made. A layer already running is kept as it is.
int32_t bz_Sound_Init(const char *driver = nullptr);
// Stops every sound, frees the voices, the sets and the pools, stops the wave stream and
// releases the device. The result of the last pool destruction; 0 when not initialised.
int32_t bz_Sound_Shutdown();
int32_t bz_Sound_IsInitialised();
// Destroys the four record pools (every set, instance, source and voice in them); the voice
// groups go with the voices, their buffers released.
int32_t bz_Sound_DestroyPools();
// Destroys the pools and makes them again, empty.
int32_t bz_Sound_ResetPools();
// The per-frame update.
void bz_Sound_Update();
// The sound clock in seconds: the replay's time while it plays back, else the engine's time of
// the frame (updated once a frame).
float bz_Sound_Now();

// ---------------------------------------------------------------------------------------
// Set defaults (no effect on running instances)

void bz_SoundSet_SetFlags(bzSoundSet *set, uint32_t bits);
void bz_SoundSet_ClearFlags(bzSoundSet *set, uint32_t bits);
void bz_SoundSet_SetVolume(bzSoundSet *set, float volume);
void bz_SoundSet_SetSpeed(bzSoundSet *set, float speed);
void bz_SoundSet_SetFrequency(bzSoundSet *set, float hz);
void bz_SoundSet_SetTimeScale(bzSoundSet *set, float scale);
void bz_SoundSet_SetDuration(bzSoundSet *set, float seconds);
void bz_SoundSet_SetPosition(bzSoundSet *set, float seconds);
void bz_SoundSet_SetMaxPlayTime(bzSoundSet *set, float seconds);
// Sets flag 0x400 and resets the time scale to 1.0.
void bz_SoundSet_SetPlayRange(bzSoundSet *set, float start, float end);
// Each non-null reference sets flag 32, 64 or 128, each null one clears it.
void bz_SoundSet_SetReferences(bzSoundSet *set, const bzV3 *position, const bzV3 *direction,
                               const bzV3 *velocity);
void bz_SoundSet_AttachToLump(bzSoundSet *set, bzLump *lump, int32_t usePosition,
                              int32_t useDirection, int32_t useVelocity);
void bz_SoundSet_SetDistanceScale(bzSoundSet *set, float scale);

// ---------------------------------------------------------------------------------------
// Playing

// A new idle instance with the set's defaults; null for a null set or without a record.
bzSoundInstance *bz_SoundInstance_Create(bzSoundSet *set);
// Starts the instance (and records its start).
void bz_SoundInstance_Start(bzSoundInstance *instance);
// Starts it following the position vector (marks the 3-D position).
void bz_SoundInstance_StartAt(bzSoundInstance *instance, const bzV3 *position);

// Plays the set with flags | 4; a value of 0.0 (or null) keeps the set's default.
bzSoundInstance *bz_Sound_Play(bzSoundSet *set, const bzV3 *position, uint32_t flags, float volume,
                               float speed, float duration, float rangeStart, float rangeEnd,
                               const bzV3 *direction, const bzV3 *velocity, float playRangeStart,
                               float playRangeEnd, bzSoundEndFn endCallback);
// Attached to a lump (flags | 0x214): its translation row as the position and its z row as the
// direction, each when asked for.
bzSoundInstance *bz_SoundSet_PlayOnLump(bzSoundSet *set, bzLump *lump, int32_t usePosition,
                                        int32_t useDirection, int32_t useVelocity, uint32_t flags,
                                        float volume, float speed, float duration, float rangeStart,
                                        float rangeEnd, bzSoundEndFn endCallback);
// With the set's defaults and flag 4, placed at the lump's translation when a lump is given.
bzSoundInstance *bz_SoundSet_PlayAt(bzLump *lump, bzSoundSet *set);
bzSoundInstance *bz_SoundSet_Play(bzSoundSet *set, uint32_t flags, float volume, float speed);
bzSoundInstance *bz_SoundSet_PlayAtVector(bzSoundSet *set, const bzV3 *position);
bzSoundInstance *bz_SoundSet_PlaySimple(bzSoundSet *set);

// ---------------------------------------------------------------------------------------
// Instance operations

void bz_SoundInstance_SetFlags(bzSoundInstance *instance, uint32_t bits);
void bz_SoundInstance_ClearFlags(bzSoundInstance *instance, uint32_t bits);
// Clamps to [0, 1]; with record set, a change is recorded as a "Sound Change" event first.
void bz_SoundInstance_SetVolume(bzSoundInstance *instance, float volume, int32_t record);
void bz_SoundInstance_SetVolumeRecorded(bzSoundInstance *instance, float volume);
void SoundInstance_StoreVolume(bzSoundInstance *instance, float volume);
// 0.0 is ignored (still 1); keeps the time scale the reciprocal while that switch is on.
int32_t bz_SoundInstance_SetRate(bzSoundInstance *instance, float speed);
int32_t bz_SoundInstance_SetFrequency(bzSoundInstance *instance, float hz);
void bz_SoundInstance_SetTimeScale(bzSoundInstance *instance, float scale);
void bz_SoundInstance_SetDuration(bzSoundInstance *instance, float seconds);
// An end of 0.0 means the set's duration; the time scale becomes 1.0.
void bz_SoundInstance_SetRange(bzSoundInstance *instance, float start, float end);
// Below the start: the start; past the end: a looping instance wraps (floor modulo), any other
// stays at the end.
void bz_SoundInstance_SetPosition(bzSoundInstance *instance, float seconds);
void bz_SoundInstance_Stop(bzSoundInstance *instance);
void bz_SoundInstance_Pause(bzSoundInstance *instance);
void bz_SoundInstance_Resume(bzSoundInstance *instance);
// The instance is freed by the update after next.
void bz_SoundInstance_Release(bzSoundInstance *instance);
void bz_SoundInstance_AttachToLump(bzSoundInstance *instance, bzLump *lump, int32_t usePosition,
                                   int32_t useDirection, int32_t useVelocity);
void bz_SoundInstance_SetReferences(bzSoundInstance *instance, const bzV3 *position,
                                    const bzV3 *direction, const bzV3 *velocity);
void bz_SoundInstance_SetDistances(bzSoundInstance *instance, float minimum, float maximum);
void bz_SoundInstance_SetSpeed(bzSoundInstance *instance, float speed);
void bz_SoundInstance_SetTimeScaleOnly(bzSoundInstance *instance, float scale);
void bz_SoundInstance_SetMaxPlayTime(bzSoundInstance *instance, float seconds);
void bz_SoundInstance_SetEndCallback(bzSoundInstance *instance, bzSoundEndFn callback);
void bz_SoundInstance_SetUserWords(bzSoundInstance *instance, uint32_t first, uint32_t second);
void bz_SoundInstance_SetPlayRange(bzSoundInstance *instance, float start, float end);
void bz_SoundInstance_Mute(bzSoundInstance *instance, int32_t mute);
// The volume a voice gives the instance: master x instance x every source up the set's chain
// (a source at or below 0 gives 0), clamped to [0, 1]; 0 when muted.
float bz_SoundInstance_EffectiveVolume(const bzSoundInstance *instance);

void bz_Sound_StopAll();
void bz_Sound_PauseAll();
void bz_Sound_ResumeAll();

// ---------------------------------------------------------------------------------------
// Module settings

void bz_Sound_SetMasterVolume(float volume);
float bz_Sound_GetMasterVolume();
void bz_Sound_ClearListeners();
// The listener's index, or 4 (unchanged) when all four are taken.
int32_t bz_Sound_AddListener(bzLump *listener);
int32_t bz_Sound_GetListenerCount();
void bz_Sound_SetFolder(const char *folder);
const char *bz_Sound_GetFolder();
void bz_Sound_SetPriorityCallback(bzSoundPriorityFn callback);
void bz_Sound_SetSpeedOfSound(int32_t on);
void bz_Sound_SetPositionalReplayOff(int32_t off);
void bz_Sound_SetReciprocal(int32_t on);
// The device's minimum and maximum secondary sample rates (filled at the start from the device;
// 0 for none), which the game may replace: kept and read back. A voice's rate is the set's rate
// x its speed whatever they hold.
void bz_Sound_SetMinSampleRate(uint32_t rate);
void bz_Sound_SetMaxSampleRate(uint32_t rate);
uint32_t bz_Sound_GetMinSampleRate();
uint32_t bz_Sound_GetMaxSampleRate();

// The first voice group (null before the start) and the instance list, for inspection.
const bzVoiceGroup *bz_Sound_GetVoiceGroup();
bzSoundInstance *bz_Sound_FirstInstance();
int32_t bz_Sound_GetInstanceCount();
// The set and the instance of an id, or null.
bzSoundSet *bz_SoundSet_FromId(uint32_t id);
bzSoundInstance *bz_SoundInstance_FromId(uint32_t id);
