// The game's sound and music on the engine's sound layer: the table of the game's 34 sound cues
// (loaded once at start; a cue that did not load plays nothing), the one-shot cues of the front
// end, the rifle and crashes, five looping ambient sounds whose volumes follow the event (crowd
// murmur, applause near the target car, panic, the shooter's breathing and, in the replay, a
// bystander's film camera) and whose rates follow the replay, and a music channel that plays
// either the sombre music loop or the police-radio messages chosen by what happened to the key
// characters. The muzzle flash of recorded shots is shown from here too. Main thread only.
//
// What the module reads of the rest of the game (the game state, the replay, the shots, the key
// characters, the target car, the camera and the shooter's muzzle flash) comes through the
// table gGameSoundWorld; a test puts its fakes there.
#pragma once

#include "maths/Types.h"

#include <cstdint>

struct bzLump;
struct bzSoundSet;
struct bzSoundInstance;
struct bzSoundSource;
struct ShotRecord;

constexpr int32_t SOUND_CUE_COUNT = 34;
constexpr int32_t SOUND_RADIO_TRACKS = 7;
constexpr int32_t SOUND_HANDLE_SLOTS = 32;

// Cue numbers.
enum : int32_t
{
    SOUND_CUE_SHOT = 7,
    SOUND_CUE_RELOAD = 8,
    SOUND_CUE_CROWD = 14,
    SOUND_CUE_APPLAUSE = 15,
    SOUND_CUE_PANIC = 16,
    SOUND_CUE_BREATHING = 17,
    SOUND_CUE_FIRST_RADIO = 18,
    SOUND_CUE_SOMBRE_MUSIC = 25,
    SOUND_CUE_SMASH = 26,
    SOUND_CUE_RICOCHET = 27,
    SOUND_CUE_FILM_CAMERA = 28,
    SOUND_CUE_FIRST_CRASH = 29,
    SOUND_CUE_LAST_CRASH = 34,
};

// Music modes.
enum : int32_t
{
    SOUND_MUSIC_SILENT = 0,
    SOUND_MUSIC_SOMBRE = 1,
    SOUND_MUSIC_RADIO = 2,        // the radio messages from track 0
    SOUND_MUSIC_RADIO_TARGET = 3, // the radio messages from track 3
};

// The five ambient loops.
enum : int32_t
{
    SOUND_LOOP_CROWD,
    SOUND_LOOP_APPLAUSE,
    SOUND_LOOP_PANIC,
    SOUND_LOOP_BREATHING,
    SOUND_LOOP_FILM_CAMERA,
    SOUND_LOOPS,
};

// Key character state flags.
enum : uint32_t
{
    SOUND_KEY_DOWN = 0x2,
    SOUND_KEY_WOUNDED = 0x4,
};

// What a crash sound is told of one contact of the game's collision callbacks.
struct SoundCrashContact
{
    uint32_t flags; // bit 0: not to be heard
    float impulse;
    int32_t kind;     // 1: the second body's speed counts as well
    bzV3 velocity[2]; // of the first and the second body, m/s
};

// What the game sound reads of the rest of the game.
struct GameSoundWorld
{
    int32_t (*gameState)();
    int32_t (*gamePhase)();
    int32_t (*replayLevel)();
    int32_t (*replayPlayingBack)();
    int32_t (*replayPaused)();
    float (*replayRate)();
    // 1 while the replay shows one of the film camera's views.
    int32_t (*filmCameraView)();
    int32_t (*shotsFired)();
    // The shot records fired so far (count of them in *count); null for none.
    const ShotRecord *(*shots)(int32_t *count);
    // The state flags of key character 0 (the target) to 3; 0 for an absent one.
    uint32_t (*keyCharacterFlags)(int32_t index);
    bzLump *(*targetCar)();
    bzLump *(*camera)();
    bzLump *(*muzzleFlash)();
};

extern GameSoundWorld gGameSoundWorld;
extern const GameSoundWorld gGameSoundWorldDefault;

struct GameSoundState
{
    bzSoundSet *cues[SOUND_CUE_COUNT + 1]; // GameCueTable; entry 0 is never loaded
    int32_t musicOn;
    int32_t ambientOn;
    int32_t musicMode;
    int32_t radioTrack; // -1 before the first message
    bzSoundInstance *music;
    bzSoundInstance *loops[SOUND_LOOPS];
    int32_t ambientIdle; // 1 while the loops are held
    float lastCrash;     // seconds; the time of the last crash sound
    int32_t crashPlayed; // 0 until the first crash sound
    // Handles cleared when their instance ends.
    bzSoundInstance **handles[SOUND_HANDLE_SLOTS];
};

extern GameSoundState gGameSound;

// Forgets the cue table and every instance kept (the sound layer's shut-down frees them):
// switches on, music silent, no loops.
void Sound_Reset();

// The cue table.
void Sound_LoadBanks();
// The sample-rate limits given at start ("-min_sample", "-max_sample"; those not 0) back in
// the sound layer, the master volume back to 1.0 and the stream's to 0, then the cue table again.
void Sound_ReloadBanks();
// Loads "DATA\sounds\<name>"; a distance other than 0 becomes its distance scale, positional
// sets its distance delay flag. The set or null.
bzSoundSet *Sound_LoadBank(const char *name, float distance, int32_t positional);
bzSoundSet *Sound_GetCue(int32_t cue);
// Plays a loaded set (flags 0x20) at the volume, at a copy of the position (the origin when
// none is given); null when there is no set.
bzSoundInstance *Sound_PlayBankAt(bzSoundSet *set, float volume, const bzV3 *position);

// Playing cue n: each returns null and plays nothing when the cue is not loaded.
// Flags 0x20, volume 1.0; placed at the position when one is given (copied), else at the origin.
bzSoundInstance *Sound_PlayCue(int32_t cue, const bzV3 *position = nullptr);
// As Sound_PlayCue, with the distances 1.0 and value.
bzSoundInstance *Sound_PlayCueAt(int32_t cue, float value, const bzV3 *position = nullptr);
// Flags 0, volume 1.0.
bzSoundInstance *Sound_PlayCueSimple(int32_t cue);
// Flags 0, volume 1.0, looping.
bzSoundInstance *Sound_PlayCueLoop(int32_t cue);
// Flags 0, volume 1.0, rate 2^u with u drawn in [-0.5, 0.5]; the layer is not updated.
bzSoundInstance *Sound_PlayCueRandomPitch(int32_t cue);

// Per-frame updates.
void Sound_UpdateAmbient(float delta, float time);
void Sound_UpdateMusic(float delta, float time);
// A change of mode stops the music that plays; the music of the new mode starts next frame.
void Sound_SetMusicMode(int32_t mode);
int32_t Sound_GetMusicMode();
int32_t Sound_GetRadioTrack();
// The end callback of a radio message: the next track whose condition holds, else the sombre
// music.
void Sound_NextRadioTrack(bzSoundInstance *instance);

// The two switches.
void Sound_SetMusic(int32_t on);
int32_t Sound_GetMusic();
void Sound_SetAmbient(int32_t on);
int32_t Sound_GetAmbient();
void Sound_SetAmbientIdle();
// The music switch from a volume (above 0: on), as the settings give it.
void Sound_SetMusicVolume(float volume);

// A crash of a vehicle: one of the six crash cues, at most one in 0.25 s.
void Sound_PlayCrash(int32_t ignore, const SoundCrashContact *contact, float now);
// Shows the shooter's muzzle flash for 0.05 s from each shot fired, in the replay too.
void Sound_UpdateMuzzleFlash(float delta, float time);

// Instance operations (a null instance or handle is ignored).
void Sound_StartInstance(bzSoundInstance *instance);
void Sound_HoldInstance(bzSoundInstance *instance);
void Sound_StopInstance(bzSoundInstance **handle);
// The handle becomes null when its instance ends.
void Sound_AutoClearHandle(bzSoundInstance **handle);
void Sound_ClearHandle(bzSoundInstance *instance);
// Releases the sound source of the handle (its children and its sets' references with it) and
// nulls the handle; a null handle or source is ignored.
void Sound_ReleaseSource(bzSoundSource **handle);
// Replaces every character of the text that cannot be printed (below a blank, or DEL) by a
// blank, up to its terminator; a null text is ignored. The text is the caller's buffer.
void Sound_SanitiseText(char *text);

// The streamed music file "music\track" (the game never starts it) and the volumes.
void Sound_StartStream();
void Sound_StopStream();
void Sound_SetStreamVolume(float level);
void Sound_SetMasterVolume(float level);
// The sound layer's two switches back to 1 and 0.
void Sound_ResetSoundWords();

// The entries of the shots' table: a cue at a point (value 0: plain) and a cue with a volume
// and flags.
void Sound_PlayShotCueAt(int32_t cue, const bzV3 *position, int32_t value);
void Sound_PlayShotCue(int32_t cue, float volume, int32_t flags);
