/*
 * Loads the game's cue table, plays one-shot cues through a few shared play helpers, and keeps
 * five ambient loops and one music instance alive from per-frame updates. Everything it reads of
 * the game comes through the gGameSoundWorld table of function pointers, and all of its state sits
 * in gGameSound. Sound_LoadBanks must run before any cue plays, or every cue plays nothing.
 * Looping instances are kept in variables that Sound_AutoClearHandle registers, so an ended
 * instance nulls its variable and the next update starts it again. A radio message instead clears
 * the music through its end callback, Sound_NextRadioTrack, which also picks the next track.
 */
#include "game/view/GameSound.h"

#include "core/Random.h"
#include "game/view/Camera.h"
#include "game/common/DataPaths.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/common/ShotRecord.h"
#include "maths/Approx.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "sound/Sound.h"
#include "sound/SoundSource.h"
#include "sound/SoundVoice.h"
#include "sound/WaveStream.h"

#include <cmath>
#include <cstdio>

// Switches on, music silent (mode 0), radio track -1 so the first message is track 0, and no cues,
// loops, crash or handles; Sound_Reset writes the same values.
GameSoundState gGameSound = {{}, 1, 1, 0, -1, nullptr, {}, 0, 0.0f, 0, {}};

namespace
{
// GameCueTable: the names of cues 1 to 34.
const char *const kCueNames[SOUND_CUE_COUNT + 1] = {
    nullptr,
    "data\\sounds\\FE_UP",
    "data\\sounds\\FE_DOWN",
    "data\\sounds\\FE_LEFT",
    "data\\sounds\\FE_RIGHT",
    "data\\sounds\\FE_ACCEPT",
    "data\\sounds\\FE_BACK",
    "data\\sounds\\Shot",
    "data\\sounds\\Reload",
    "data\\sounds\\NoBullets",
    "data\\sounds\\Cops",
    "data\\sounds\\ButtonSelected",
    "data\\sounds\\ButtonIn",
    "data\\sounds\\ButtonOut",
    "data\\sounds\\Crowd murmer loop",
    "data\\sounds\\Clap loop",
    "data\\sounds\\Panic loop",
    "data\\sounds\\SlowBreath",
    "data\\sounds\\Information Ask",
    "data\\sounds\\Men Injured",
    "data\\sounds\\End of info",
    "data\\sounds\\Target down",
    "data\\sounds\\Want ambulance",
    "data\\sounds\\Post mortem",
    "data\\sounds\\Wheres the deputy",
    "data\\sounds\\SombreMusic",
    "data\\sounds\\Smash",
    "data\\sounds\\Ricochet",
    "data\\sounds\\CamMech",
    "data\\sounds\\CRASH1",
    "data\\sounds\\CRASH2",
    "data\\sounds\\CRASH3",
    "data\\sounds\\CRASH4",
    "data\\sounds\\CRASH5",
    "data\\sounds\\CRASH6",
};

// The cues placed by distance: the shot, the smash and the ricochet.
constexpr int32_t kPositionalCues[] = {SOUND_CUE_SHOT, SOUND_CUE_SMASH, SOUND_CUE_RICOCHET};
// The distance scale Sound_LoadBanks gives each positional cue, which also gets the distance delay
// flag.
constexpr float kPositionalDistance = 5.0f;

// The radio track table: {cue, condition}.
struct RadioTrack
{
    int32_t cue;
    int32_t condition;
};
// Track n plays cue 18 + n. Condition 0 always passes, 1 needs the target down, 2 any key
// character down, and 3 both key characters 0 and 2 down or wounded (see RadioCondition).
constexpr RadioTrack kRadioTracks[SOUND_RADIO_TRACKS] = {
    {18, 0}, {19, 3}, {20, 0}, {21, 1}, {22, 0}, {23, 2}, {24, 1},
};

// The flags word of Sound_PlayCue, Sound_PlayCueAt and Sound_PlayBankAt; the simple, looping and
// random-pitch plays pass 0.
constexpr uint32_t kPriorityFlags = 0x20;
constexpr float kAmbientVolume = 0.5f;
constexpr float kFilmCameraVolume = 0.5f;
constexpr float kCrashImpulse = 500.0f;
// Compared with squared speeds, so no square root is taken; 5 m/s squared is 25.
constexpr float kCrashSpeedSq = 25.0f; // 5 m/s
constexpr float kCrashGap = 0.25f;     // seconds
constexpr float kMuzzleFlashSeconds = 0.05f;
constexpr uint32_t kMuzzleFlashShown = 0x1;

// Shorthand for the module state; it always returns the one global.
GameSoundState &S()
{
    return gGameSound;
}

bool KeyDown(int32_t index)
{
    return (gGameSoundWorld.keyCharacterFlags(index) & SOUND_KEY_DOWN) != 0;
}
bool KeyHurt(int32_t index)
{
    return (gGameSoundWorld.keyCharacterFlags(index) & (SOUND_KEY_DOWN | SOUND_KEY_WOUNDED)) != 0;
}

// Any condition number outside 1 to 3 passes, as 0 does.
bool RadioCondition(int32_t condition)
{
    switch (condition)
    {
    case 1: return KeyDown(0);
    case 2: return KeyDown(0) || KeyDown(1) || KeyDown(2) || KeyDown(3);
    case 3: return KeyHurt(0) && KeyHurt(2);
    default: return true;
    }
}

// One play of a cue: null when the cue is not loaded or the layer has no record.
bzSoundInstance *PlaySet(bzSoundSet *set, uint32_t flags, float volume, const bzV3 *position)
{
    if (!set)
        return nullptr;
    // Plays at the origin when position is null; the four range and rate words are all left at 0
    // here.
    bzSoundInstance *instance = bz_Sound_Play(set, position, flags, volume, 0.0f, 0.0f, 0.0f, 0.0f,
                                              nullptr, nullptr, 0.0f, 0.0f, nullptr);
    // The caller's position may not outlive the call: the instance follows its own copy.
    if (instance && position)
    {
        instance->heldPosition = *position;
        bz_SoundInstance_SetReferences(instance, &instance->heldPosition, nullptr, nullptr);
    }
    return instance;
}

bzSoundInstance *Play(int32_t cue, uint32_t flags, float volume, const bzV3 *position)
{
    return PlaySet(Sound_GetCue(cue), flags, volume, position);
}

// A cue started with its range words 1.0 and the value, not yet handed to the device.
bzSoundInstance *PlayRanged(int32_t cue, float value, const bzV3 *position)
{
    // Used only by Sound_PlayCueAt, which hands the new distances to the device through its own
    // bz_Sound_Update.
    bzSoundInstance *instance = Play(cue, kPriorityFlags, 1.0f, position);
    if (!instance)
        return nullptr;
    instance->minDistance = 1.0f;
    instance->maxDistance = value;
    // Without this bit the voice would keep its old distances until something else marked them.
    if (instance->voice)
        instance->voice->update |= BZ_VOICE_3D_DISTANCES;
    return instance;
}

void SetVolume(bzSoundInstance *instance, float volume)
{
    bz_SoundInstance_SetVolume(instance, volume, 0);
}

// A cue played once or looping at a volume, handed to the device only once the volume is set,
// so that a loop meant to be silent never sounds.
bzSoundInstance *PlayAtVolume(int32_t cue, float volume, uint32_t loop, bzSoundEndFn endCallback)
{
    // Flags 0 and no position, so the cue is not placed in the world.
    bzSoundInstance *instance = Play(cue, 0, 1.0f, nullptr);
    if (!instance)
        return nullptr;
    // Looping, the end callback and the volume are all set before the update, so the device starts
    // the instance with them already in place.
    if (loop)
        bz_SoundInstance_SetFlags(instance, BZ_SOUND_LOOP);
    SetVolume(instance, volume);
    bz_SoundInstance_SetEndCallback(instance, endCallback);
    bz_Sound_Update();
    return instance;
}

bzSoundInstance *PlayLoop(int32_t cue, float volume)
{
    return PlayAtVolume(cue, volume, BZ_SOUND_LOOP, nullptr);
}

// Horizontal (x and z) distance between two lumps in the world.
float HorizontalDistance(bzLump *a, bzLump *b)
{
    // Relative to no parent, so row 3 of each matrix is the lump's world position.
    bzM34 ma;
    bzM34 mb;
    bz_Lump_GetRelativeMatrix(&ma, a, nullptr);
    bz_Lump_GetRelativeMatrix(&mb, b, nullptr);
    const float dx = ma.row[3].x - mb.row[3].x;
    const float dz = ma.row[3].z - mb.row[3].z;
    return std::sqrt(dx * dx + dz * dz);
}

// Applause by the camera's distance from the target car: full within 30 m, none from 100 m,
// in whole hundredths between.
float ApplauseLevel()
{
    const GameSoundWorld &w = gGameSoundWorld;
    bzLump *car = w.targetCar();
    bzLump *camera = w.camera();
    if (!car || !camera)
        return 0.0f;
    // Worked values: 65 m gives 1 - 35/70 = 0.5; 50.5 m gives 0.7071, cut to 0.70; 20 m gives
    // above 1, so full.
    const float c = 1.0f - (HorizontalDistance(car, camera) - 30.0f) / 70.0f;
    if (c >= 1.0f)
        return 1.0f;
    if (c <= 0.0f)
        return 0.0f;
    return std::trunc(c * 100.0f) * 0.01f;
}

// One shot with nobody hurt gives 0.2, but a wounded key character raises it to 0.5 and one down
// raises it to 1.0. Three shots give 1.0 whatever happened.
float PanicLevel(int32_t shots)
{
    if (shots == 0)
        return 0.0f;
    bool down = false;
    bool wounded = false;
    for (int32_t i = 0; i < 4; ++i)
    {
        const uint32_t flags = gGameSoundWorld.keyCharacterFlags(i);
        down = down || (flags & SOUND_KEY_DOWN);
        wounded = wounded || (flags & SOUND_KEY_WOUNDED);
    }
    if (shots >= 3 || down)
        return 1.0f;
    if (shots == 2 || wounded)
        return 0.5f;
    return 0.2f;
}

float BreathingLevel(int32_t shots)
{
    if (shots >= 3)
        return 0.8f;
    if (shots == 2)
        return 0.7f;
    // No shots give 0.4, so the breathing can be heard before the first shot.
    return shots == 1 ? 0.6f : 0.4f;
}

// The loops run while the event plays or the replay moves.
bool LoopsRun()
{
    const GameSoundWorld &w = gGameSoundWorld;
    const int32_t state = w.gameState();
    if (state == GAME_STATE_PLAY)
        return w.gamePhase() == 8;
    return state == GAME_STATE_REPLAY && w.replayLevel() >= 2 && w.replayPlayingBack() &&
           !w.replayPaused() && w.replayRate() != 0.0f;
}

void CreateLoops()
{
    GameSoundState &s = S();
    const struct
    {
        int32_t loop;
        int32_t cue;
    } kLoops[] = {
        {SOUND_LOOP_CROWD, SOUND_CUE_CROWD},
        {SOUND_LOOP_FILM_CAMERA, SOUND_CUE_FILM_CAMERA},
        {SOUND_LOOP_APPLAUSE, SOUND_CUE_APPLAUSE},
        {SOUND_LOOP_PANIC, SOUND_CUE_PANIC},
        {SOUND_LOOP_BREATHING, SOUND_CUE_BREATHING},
    };
    for (const auto &l : kLoops)
    {
        // A reference into the state, so PlayLoop and the auto-clear registration both act on the
        // stored pointer itself.
        bzSoundInstance *&loop = s.loops[l.loop];
        if (loop)
            continue;
        // Each starts silent; this frame gives it its volume.
        loop = PlayLoop(l.cue, 0.0f);
        // When the loop ends its slot is nulled, and the next Sound_UpdateAmbient that runs the
        // loops makes it again.
        Sound_AutoClearHandle(&loop);
    }
}
} // namespace

GameSoundWorld gGameSoundWorld = gGameSoundWorldDefault;

void Sound_Reset()
{
    // Only the pointers are dropped; nothing is stopped or freed here.
    gGameSound = {{}, 1, 1, 0, -1, nullptr, {}, 0, 0.0f, 0, {}};
}

// ---------------------------------------------------------------------------------------------
// Cue table

void Sound_LoadBanks()
{
    GameSoundState &s = S();
    // Cue numbers start at 1, so entry 0 stays null and Sound_GetCue refuses it.
    s.cues[0] = nullptr;
    for (int32_t i = 1; i <= SOUND_CUE_COUNT; ++i)
        s.cues[i] = bz_SoundSet_Load(kCueNames[i], nullptr);
    for (int32_t cue : kPositionalCues)
        if (s.cues[cue])
        {
            bz_SoundSet_SetDistanceScale(s.cues[cue], kPositionalDistance);
            s.cues[cue]->flags |= BZ_SOUNDSET_DISTANCE_DELAY;
        }
    Sound_ResetSoundWords();
}

void Sound_ReloadBanks()
{
    // The two saved words are the sound device's sample-rate limits that "-min_sample" and
    // "-max_sample" gave at start: a reload puts back those that were given (a negative rate is
    // no rate, dropped as the start drops it).
    if (gGameSettings.minSampleRate > 0)
        bz_Sound_SetMinSampleRate(static_cast<uint32_t>(gGameSettings.minSampleRate));
    if (gGameSettings.maxSampleRate > 0)
        bz_Sound_SetMaxSampleRate(static_cast<uint32_t>(gGameSettings.maxSampleRate));
    bz_Sound_SetMasterVolume(1.0f);
    WaveStream_SetVolume(0.0f);
    Sound_LoadBanks();
}

bzSoundSet *Sound_LoadBank(const char *name, float distance, int32_t positional)
{
    if (!name)
        return nullptr;
    // Path_MakeDataPath writes into this fixed 256-byte buffer.
    char path[256];
    Path_MakeDataPath(path, name, "sounds");
    bzSoundSet *set = bz_SoundSet_Load(path, nullptr);
    if (!set)
        return nullptr;
    if (distance != 0.0f)
        bz_SoundSet_SetDistanceScale(set, distance);
    if (positional)
        set->flags |= BZ_SOUNDSET_DISTANCE_DELAY;
    return set;
}

bzSoundInstance *Sound_PlayBankAt(bzSoundSet *set, float volume, const bzV3 *position)
{
    // Unlike Sound_PlayCue, the volume is the caller's; the device is updated only when an
    // instance was made.
    bzSoundInstance *instance = PlaySet(set, kPriorityFlags, volume, position);
    if (instance)
        bz_Sound_Update();
    return instance;
}

bzSoundSet *Sound_GetCue(int32_t cue)
{
    // Numbers outside 1 to 34 give null, and every play helper turns null into no sound.
    if (cue < 1 || cue > SOUND_CUE_COUNT)
        return nullptr;
    return gGameSound.cues[cue];
}

// ---------------------------------------------------------------------------------------------
// Playing cues

bzSoundInstance *Sound_PlayCue(int32_t cue, const bzV3 *position)
{
    bzSoundInstance *instance = Play(cue, kPriorityFlags, 1.0f, position);
    if (instance)
        bz_Sound_Update();
    return instance;
}

bzSoundInstance *Sound_PlayCueAt(int32_t cue, float value, const bzV3 *position)
{
    bzSoundInstance *instance = PlayRanged(cue, value, position);
    if (instance)
        bz_Sound_Update();
    return instance;
}

bzSoundInstance *Sound_PlayCueSimple(int32_t cue)
{
    bzSoundInstance *instance = Play(cue, 0, 1.0f, nullptr);
    if (instance)
        bz_Sound_Update();
    return instance;
}

bzSoundInstance *Sound_PlayCueLoop(int32_t cue)
{
    return PlayLoop(cue, 1.0f);
}

bzSoundInstance *Sound_PlayCueRandomPitch(int32_t cue)
{
    bzSoundInstance *instance = Play(cue, 0, 1.0f, nullptr);
    if (!instance)
        return nullptr;
    // 2^u for u in [-0.5, 0.5], as 2^(u + 0.5) / 2^0.5.
    const float u = bz_RandomFloat(-0.5f, 0.5f);
    // u + 0.5 lies in [0, 1], so 2^(u + 0.5) lies in [1, 2], and times 1/sqrt(2) the rate lies in
    // [0.707, 1.414]. u = 0 gives a rate of 1.0.
    bz_SoundInstance_SetRate(instance, bz_Exp2Approx(u + 0.5f) * 0.70710678f);
    return instance;
}

void Sound_PlayShotCueAt(int32_t cue, const bzV3 *position, int32_t value)
{
    // A non-zero value becomes the far distance through Sound_PlayCueAt.
    if (value != 0)
        Sound_PlayCueAt(cue, static_cast<float>(value), position);
    else
        Sound_PlayCue(cue, position);
}

void Sound_PlayShotCue(int32_t cue, float volume, int32_t flags)
{
    if (Play(cue, static_cast<uint32_t>(flags), volume, nullptr))
        bz_Sound_Update();
}

// ---------------------------------------------------------------------------------------------
// Ambient loops

void Sound_UpdateAmbient(float, float)
{
    GameSoundState &s = S();
    const GameSoundWorld &w = gGameSoundWorld;
    if (!LoopsRun())
    {
        for (bzSoundInstance *loop : s.loops)
            Sound_HoldInstance(loop);
        s.ambientIdle = 1;
        return;
    }
    s.ambientIdle = 0;
    // Only paused loops are restarted. Loops that are playing are left as they are, and null slots
    // are ignored.
    for (bzSoundInstance *loop : s.loops)
        Sound_StartInstance(loop);
    // After the restarts, so a loop made this frame is not restarted as well.
    CreateLoops();

    const int32_t state = w.gameState();
    const bool on = s.ambientOn != 0;
    SetVolume(s.loops[SOUND_LOOP_FILM_CAMERA],
              state == GAME_STATE_REPLAY && on && w.filmCameraView() ? kFilmCameraVolume : 0.0f);
    SetVolume(s.loops[SOUND_LOOP_CROWD], on ? kAmbientVolume : 0.0f);
    if (state == GAME_STATE_PLAY)
    {
        const int32_t shots = w.shotsFired();
        SetVolume(s.loops[SOUND_LOOP_PANIC], on ? PanicLevel(shots) : 0.0f);
        SetVolume(s.loops[SOUND_LOOP_BREATHING], on ? BreathingLevel(shots) : 0.0f);
    }
    else
        SetVolume(s.loops[SOUND_LOOP_BREATHING], 0.0f);

    const bzSoundInstance *panic = s.loops[SOUND_LOOP_PANIC];
    // Read back from the instance after its volume was set above, so the applause waits until the
    // panic is at 0.2 or below.
    const float panicVolume = panic ? panic->volume : 0.0f;
    SetVolume(s.loops[SOUND_LOOP_APPLAUSE], panicVolume <= 0.2f && on ? ApplauseLevel() : 0.0f);

    float rate = 1.0f;
    // The absolute value, so a replay running backwards still plays the loops forwards at that
    // speed; a stopped playback gives 0.
    if (state == GAME_STATE_REPLAY)
        rate = w.replayPlayingBack() ? std::fabs(w.replayRate()) : 0.0f;
    // The film camera loop is left out of this list, so it keeps rate 1.
    for (int32_t loop :
         {SOUND_LOOP_CROWD, SOUND_LOOP_APPLAUSE, SOUND_LOOP_PANIC, SOUND_LOOP_BREATHING})
        if (s.loops[loop])
            bz_SoundInstance_SetRate(s.loops[loop], rate);
}

void Sound_SetAmbientIdle()
{
    gGameSound.ambientIdle = 1;
}

// ---------------------------------------------------------------------------------------------
// Music

void Sound_UpdateMusic(float, float)
{
    GameSoundState &s = S();
    // Music starts only when none plays. A change of track or mode first clears s.music, through
    // the end callback or Sound_SetMusicMode.
    if (s.music)
        return;
    const float volume = s.musicOn ? 1.0f : 0.0f;
    if (s.musicMode == SOUND_MUSIC_SOMBRE)
    {
        // The sombre loop is auto-cleared when it ends; a radio message is not, because
        // Sound_NextRadioTrack nulls s.music itself.
        s.music = PlayLoop(SOUND_CUE_SOMBRE_MUSIC, volume);
        Sound_AutoClearHandle(&s.music);
    }
    else if ((s.musicMode == SOUND_MUSIC_RADIO || s.musicMode == SOUND_MUSIC_RADIO_TARGET) &&
             s.radioTrack >= 0 && s.radioTrack < SOUND_RADIO_TRACKS)
        s.music = PlayAtVolume(kRadioTracks[s.radioTrack].cue, volume, 0, Sound_NextRadioTrack);
}

void Sound_SetMusicMode(int32_t mode)
{
    GameSoundState &s = S();
    if (mode == s.musicMode)
        return;
    s.musicMode = mode;
    // Silenced before the stop. Sound_StopInstance removes the end callback, so stopping a radio
    // message does not step the track.
    if (s.music)
        SetVolume(s.music, 0.0f);
    Sound_StopInstance(&s.music);
    if (mode == SOUND_MUSIC_RADIO)
        s.radioTrack = 0;
    else if (mode == SOUND_MUSIC_RADIO_TARGET)
        s.radioTrack = 3;
}

int32_t Sound_GetMusicMode()
{
    return gGameSound.musicMode;
}

int32_t Sound_GetRadioTrack()
{
    return gGameSound.radioTrack;
}

void Sound_NextRadioTrack(bzSoundInstance *)
{
    GameSoundState &s = S();
    s.music = nullptr;
    // For example, track 0 ends: track 1 needs key characters 0 and 2 both down or wounded; if
    // they are not, track 2 always passes and becomes the track.
    for (int32_t track = s.radioTrack + 1; track < SOUND_RADIO_TRACKS; ++track)
        if (track >= 0 && RadioCondition(kRadioTracks[track].condition))
        {
            s.radioTrack = track;
            // Reaching track 3 makes the mode match the radio-from-track-3 mode, so a later
            // request for that mode changes nothing.
            if (track == 3)
                s.musicMode = SOUND_MUSIC_RADIO_TARGET;
            return;
        }
    // Past the last track, so a later radio mode does not replay it; Sound_UpdateMusic then starts
    // the sombre loop.
    s.radioTrack = SOUND_RADIO_TRACKS;
    s.musicMode = SOUND_MUSIC_SOMBRE;
}

void Sound_SetMusic(int32_t on)
{
    gGameSound.musicOn = on;
    // Acts on the music playing now; music started later reads musicOn.
    SetVolume(gGameSound.music, on ? 1.0f : 0.0f);
}

int32_t Sound_GetMusic()
{
    return gGameSound.musicOn;
}

void Sound_SetAmbient(int32_t on)
{
    gGameSound.ambientOn = on;
}

int32_t Sound_GetAmbient()
{
    return gGameSound.ambientOn;
}

void Sound_SetMusicVolume(float volume)
{
    Sound_SetMusic(volume > 0.0f ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// Crashes and the muzzle flash

void Sound_PlayCrash(int32_t ignore, const SoundCrashContact *contact, float now)
{
    GameSoundState &s = S();
    // The impulse test is a negated comparison, so a NaN impulse also returns.
    if (ignore != 0 || !contact || (contact->flags & 1u) || !(contact->impulse > kCrashImpulse))
        return;
    // The gap applies only after the first crash sound, so the first one is never held back by
    // lastCrash's initial 0.
    if (s.crashPlayed && !(now - s.lastCrash > kCrashGap))
        return;
    const bzV3 &a = contact->velocity[0];
    const bzV3 &b = contact->velocity[1];
    // The first body alone decides unless the contact's kind is 1.
    const bool fast = a.x * a.x + a.y * a.y + a.z * a.z > kCrashSpeedSq ||
                      (contact->kind == 1 && b.x * b.x + b.y * b.y + b.z * b.z > kCrashSpeedSq);
    if (!fast)
        return;
    bzSoundInstance *instance =
        Sound_PlayCue(bz_RandomInt(SOUND_CUE_FIRST_CRASH, SOUND_CUE_LAST_CRASH));
    // Each crash is played at a rate drawn in [0.95, 1.05].
    bz_SoundInstance_SetRate(instance, bz_RandomFloat(0.95f, 1.05f));
    s.lastCrash = now;
    s.crashPlayed = 1;
}

void Sound_UpdateMuzzleFlash(float, float time)
{
    bzLump *flash = gGameSoundWorld.muzzleFlash();
    if (!flash)
        return;
    // Cleared every frame and set again only while some shot is inside its window, so the flash
    // goes out by itself.
    bz_Lump_ClearFlags(flash, kMuzzleFlashShown, 0);
    int32_t count = 0;
    const ShotRecord *shots = gGameSoundWorld.shots(&count);
    for (int32_t i = 0; shots && i < count; ++i)
        if (time >= shots[i].fireTime && time < shots[i].fireTime + kMuzzleFlashSeconds)
        {
            bz_Lump_SetFlags(flash, kMuzzleFlashShown, 0);
            return;
        }
}

// ---------------------------------------------------------------------------------------------
// Instance operations

void Sound_StartInstance(bzSoundInstance *instance)
{
    // Only a paused instance is resumed; a playing or stopped one is left unchanged.
    if (!instance || instance->state != BZ_SOUND_PAUSED)
        return;
    instance->state = BZ_SOUND_PLAYING;
    // The held position already counts the time before the hold.
    instance->startTime = bz_Sound_Now();
    if (instance->voice)
    {
        // The voice is told to take up the volume and frequency again before it plays.
        instance->voice->update |= BZ_VOICE_VOLUME | BZ_VOICE_FREQUENCY;
        PDSoundVoicePlay(instance->voice);
    }
}

void Sound_HoldInstance(bzSoundInstance *instance)
{
    // The engine's hold of a playing instance is its pause: the state goes from playing to
    // paused and the position keeps the time played. Its resume is the opposite, playing a
    // paused instance again, so the names say what each does.
    bz_SoundInstance_Pause(instance);
}

void Sound_StopInstance(bzSoundInstance **handle)
{
    if (!handle || !*handle)
        return;
    bzSoundInstance *instance = *handle;
    // Removed first, so stopping on purpose does not run the callback, for example a radio
    // message's step to the next track.
    bz_SoundInstance_SetEndCallback(instance, nullptr);
    bz_SoundInstance_Stop(instance);
    // Nulls any registered handle that points at this instance, so its slot is freed as well.
    Sound_ClearHandle(instance);
    *handle = nullptr;
}

void Sound_AutoClearHandle(bzSoundInstance **handle)
{
    if (!handle || !*handle)
        return;
    GameSoundState &s = S();
    int32_t free = -1;
    // One pass drops slots whose handle was nulled elsewhere, reuses the slot already holding this
    // handle, or takes the first free slot.
    for (int32_t i = 0; i < SOUND_HANDLE_SLOTS; ++i)
    {
        bzSoundInstance **&h = s.handles[i];
        if (h && !*h)
            h = nullptr; // a handle cleared meanwhile
        if (h == handle)
            free = i;
        else if (!h && free < 0)
            free = i;
    }
    // With all 32 slots taken the handle is not registered and is never cleared automatically.
    if (free < 0)
        return;
    s.handles[free] = handle;
    bz_SoundInstance_SetEndCallback(*handle, Sound_ClearHandle);
}

void Sound_ClearHandle(bzSoundInstance *instance)
{
    if (!instance)
        return;
    // Nulls both the caller's variable and the slot, so a later registration can reuse the slot.
    for (bzSoundInstance **&h : gGameSound.handles)
        if (h && *h == instance)
        {
            *h = nullptr;
            h = nullptr;
        }
}

void Sound_ReleaseSource(bzSoundSource **handle)
{
    if (!handle || !*handle)
        return;
    bz_SoundSource_Release(*handle);
    *handle = nullptr;
}

void Sound_SanitiseText(char *text)
{
    // Characters from 0x80 up count as unsigned, so they are kept.
    for (char *c = text; c && *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) == 0x7F)
            *c = ' ';
}

// ---------------------------------------------------------------------------------------------
// Stream, volumes and the layer's switches

void Sound_StartStream()
{
    // Opened only when no stream runs, so repeated calls do not restart it.
    if (!WaveStream_IsRunning())
        WaveStream_Open("music\\track");
}

void Sound_StopStream()
{
    WaveStream_Stop();
}

void Sound_SetStreamVolume(float level)
{
    WaveStream_SetVolume(level);
}

void Sound_SetMasterVolume(float level)
{
    bz_Sound_SetMasterVolume(level);
}

void Sound_ResetSoundWords()
{
    // The speed-of-sound word back to 1 and positional replay back to 0, the values
    // Sound_LoadBanks leaves.
    bz_Sound_SetSpeedOfSound(1);
    bz_Sound_SetPositionalReplayOff(0);
}
