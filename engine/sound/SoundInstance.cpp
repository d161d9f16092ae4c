// Instances: their creation from a set's defaults, their start, the play calls and the
// setters; and the set defaults they are made from.
#include "sound/SoundState.h"

#include "core/Memory.h"
#include "maths/Vector.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "sound/SoundDevice.h"
#include "sound/SoundVoice.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// Either bit makes an instance positional; such an instance never keeps a play range, because the
// range shares its words with the vectors.
constexpr uint32_t kPositional = BZ_SOUND_POSITION | BZ_SOUND_DIRECTION;
// A change in any of these bits marks the voice's 3-D placement for a new push (see ChangeFlags).
constexpr uint32_t kPlacement = 0x1F0; // lump, position, direction, velocity, own cone
// Distances for an instance whose set defaults are not positional; a positional one takes the
// set's own minimum and maximum instead.
constexpr float kDefaultMinDistance = 5.0f;
constexpr float kDefaultMaxDistance = 200.0f;

bzSoundState &S()
{
    return bzgSound;
}

float StopTime(const bzSoundInstance *i)
{
    if (i->flags & BZ_SOUND_LOOP)
        return 0.0f;
    return i->startTime + std::min((i->end - i->position) * i->timeScale, i->maxPlayTime);
}

// Stores the sample data reversed, or forwards again, swapping whole frames from both ends.
void StoreReversed(bzSoundSet *set, bool reversed)
{
    // Nothing to do when the stored order already matches the one asked for.
    if (((set->flags & BZ_SOUNDSET_REVERSED) != 0) == reversed)
        return;
    // The flag flips before the checks below, so a set without data or with an unsupported frame
    // size still counts as turned round, but it is neither swapped nor rebuilt.
    set->flags ^= BZ_SOUNDSET_REVERSED;
    // Bytes per frame. Example: two channels of 16 bits gives 2 x 16 / 8 = 4; only 1, 2 and 4 are
    // handled.
    const uint32_t frame = set->channels * set->bitsPerSample / 8u;
    if (!set->data || (frame != 1 && frame != 2 && frame != 4))
        return;
    const uint32_t frames = set->dataSize / frame;
    // The indices move inwards until they meet. With five frames, 0 swaps with 4 and 1 with 3, and
    // the middle frame stays. Zero frames gives b = 0, so the loop never runs.
    for (uint32_t a = 0, b = frames ? frames - 1 : 0; a < b; ++a, --b)
        for (uint32_t k = 0; k < frame; ++k)
            std::swap(set->data[a * frame + k], set->data[b * frame + k]);
    // The set's buffer is made again only after the bytes have been swapped, so it holds the new
    // order.
    PDSoundSetReversed(set);
}

// Metres from the one listener to the point.
float ListenerDistance(const bzV3 &point)
{
    // Only the first listener counts; the one caller checks that exactly one listener exists.
    bzM34 toWorld;
    // The translation row of the listener's world matrix is its position.
    bz_Lump_GetRelativeMatrix(&toWorld, S().listeners[0], nullptr);
    bzV3 d;
    bz_V3_SubInto(&point, &toWorld.row[3], &d);
    return bz_V3_Length(&d);
}

// Sets the flags and marks only the voice work that the changed bits need: a volume push for mute,
// a restart for loop, 3-D placement for placement bits, and the play range for the range bit.
void ChangeFlags(bzSoundInstance *i, uint32_t flags)
{
    const uint32_t changed = flags ^ i->flags;
    // Equal flags change nothing and mark nothing.
    if (!changed)
        return;
    i->flags = flags;
    uint16_t marks = 0;
    if (changed & BZ_SOUND_MUTED)
        marks |= BZ_VOICE_VOLUME;
    if (changed & BZ_SOUND_LOOP)
        marks |= BZ_VOICE_RESTART;
    if (changed & kPlacement)
        marks |= BZ_VOICE_3D_POSITION;
    if (changed & BZ_SOUND_PLAY_RANGE)
        marks |= BZ_VOICE_PLAY_RANGE;
    bzSound::MarkVoice(i, marks);
    // An instance without a voice also drops its group.
    if (!i->voice)
        i->group = nullptr;
    // The loop bit decides whether a stop time exists, so the stop time is worked out again after
    // every change.
    i->stopTime = StopTime(i);
}

// The play range shares its words with the lump and the position vector: a positional
// instance has none, and one with a play range follows no vectors.
void DropPlayRange(bzSoundInstance *i)
{
    // Clears the shared words along with the flag, so that a stale range value is never read as a
    // pointer.
    if (i->flags & BZ_SOUND_PLAY_RANGE)
    {
        i->flags &= ~BZ_SOUND_PLAY_RANGE;
        i->lump = nullptr;
        i->positionRef = nullptr;
    }
}

// The values a play call gives; 0.0 keeps the set's default.
void ApplyGiven(bzSoundInstance *i, float volume, float speed, float duration, float rangeStart,
                float rangeEnd)
{
    // Volume goes through the unrecorded setter, clamped to [0, 1]. SetRange runs last and sets
    // the time scale back to 1.0, so a range given together with a duration leaves the duration
    // without effect.
    if (volume != 0.0f)
        SoundInstance_StoreVolume(i, volume);
    if (speed != 0.0f)
        bz_SoundInstance_SetRate(i, speed);
    if (duration != 0.0f)
        bz_SoundInstance_SetDuration(i, duration);
    if (rangeStart != 0.0f || rangeEnd != 0.0f)
        bz_SoundInstance_SetRange(i, rangeStart, rangeEnd);
}

// The slot is passed by reference, so the instance's own pointer field is overwritten; a null
// value clears the matching flag.
void SetReference(bzSoundInstance *i, const bzV3 *&slot, const bzV3 *value, uint32_t flag)
{
    slot = value;
    if (value)
        i->flags |= flag;
    else
        i->flags &= ~flag;
}
} // namespace

// ---------------------------------------------------------------------------------------
// Set defaults

void bz_SoundSet_SetFlags(bzSoundSet *set, uint32_t bits)
{
    if (set)
        set->defaultFlags |= bits;
}

void bz_SoundSet_ClearFlags(bzSoundSet *set, uint32_t bits)
{
    if (set)
        set->defaultFlags &= ~bits;
}

void bz_SoundSet_SetVolume(bzSoundSet *set, float volume)
{
    // Set volumes are clamped to [0, 1] like instance volumes.
    if (set)
        set->defaultVolume = std::clamp(volume, 0.0f, 1.0f);
}

void bz_SoundSet_SetSpeed(bzSoundSet *set, float speed)
{
    if (set)
        set->defaultSpeed = speed;
}

void bz_SoundSet_SetFrequency(bzSoundSet *set, float hz)
{
    // Speed is the ratio to the set's own rate. Example: 22050 Hz on a 44100 Hz set gives 0.5. A
    // rate of 0 or below leaves the speed unchanged.
    if (set && set->sampleRate > 0.0f)
        set->defaultSpeed = hz / set->sampleRate;
}

void bz_SoundSet_SetTimeScale(bzSoundSet *set, float scale)
{
    if (set)
        set->defaultTimeScale = scale;
}

void bz_SoundSet_SetDuration(bzSoundSet *set, float seconds)
{
    // The time scale stretches the range to last the given seconds. Example: a range of 0 to 2 s
    // with 4 s gives 2.0. An empty range is skipped to avoid dividing by zero.
    if (set && set->defaultEnd != set->defaultStart)
        set->defaultTimeScale = seconds / (set->defaultEnd - set->defaultStart);
}

void bz_SoundSet_SetPosition(bzSoundSet *set, float seconds)
{
    if (set)
        set->defaultPosition = seconds;
}

void bz_SoundSet_SetMaxPlayTime(bzSoundSet *set, float seconds)
{
    if (set)
        set->defaultMaxPlayTime = seconds;
}

void bz_SoundSet_SetPlayRange(bzSoundSet *set, float start, float end)
{
    if (!set)
        return;
    set->defaultPlayRange[0] = start;
    set->defaultPlayRange[1] = end;
    set->defaultFlags |= BZ_SOUND_PLAY_RANGE;
    // A play range works at its natural rate, so any earlier duration or time scale is dropped.
    set->defaultTimeScale = 1.0f;
}

void bz_SoundSet_SetReferences(bzSoundSet *set, const bzV3 *position, const bzV3 *direction,
                               const bzV3 *velocity)
{
    if (!set)
        return;
    const bzV3 *values[3] = {position, direction, velocity};
    const uint32_t flags[3] = {BZ_SOUND_POSITION, BZ_SOUND_DIRECTION, BZ_SOUND_VELOCITY};
    for (int k = 0; k < 3; ++k)
    {
        set->defaultReferences[k] = values[k];
        if (values[k])
            set->defaultFlags |= flags[k];
        else
            set->defaultFlags &= ~flags[k];
    }
}

void bz_SoundSet_AttachToLump(bzSoundSet *set, bzLump *lump, int32_t usePosition,
                              int32_t useDirection, int32_t useVelocity)
{
    if (!set || !lump)
        return;
    set->defaultFlags |= BZ_SOUND_ON_LUMP;
    bzM34 *m = bz_Lump_GetMatrix(lump);
    if (usePosition)
    {
        // Both references point into the lump's own matrix, so an instance made from these
        // defaults follows the lump as it moves. Velocity gets only a flag and no vector.
        set->defaultReferences[0] = &m->row[3];
        set->defaultFlags |= BZ_SOUND_POSITION;
    }
    if (useDirection)
    {
        set->defaultReferences[1] = &m->row[2];
        set->defaultFlags |= BZ_SOUND_DIRECTION;
    }
    // Velocity is cleared when it is not asked for; position and direction keep any earlier
    // setting.
    if (useVelocity)
        set->defaultFlags |= BZ_SOUND_VELOCITY;
    else
        set->defaultFlags &= ~BZ_SOUND_VELOCITY;
}

void bz_SoundSet_SetDistanceScale(bzSoundSet *set, float scale)
{
    if (set)
        set->distanceScale = scale;
}

// ---------------------------------------------------------------------------------------
// Creation and start

bzSoundInstance *bz_SoundInstance_Create(bzSoundSet *set)
{
    bzSoundState &s = S();
    if (!set || !s.initialised)
        return nullptr;
    // The record comes from the pool already cleared, so every field not set below starts at zero
    // or null.
    auto *i = static_cast<bzSoundInstance *>(bz_Pool_Alloc(s.instancePool, BZ_MEM_CLEAR));
    if (!i)
        return nullptr;
    // New instances go to the head of the list, so the list runs newest first.
    i->next = s.instances;
    s.instances = i;
    i->state = BZ_SOUND_IDLE;
    i->id = bzSound::NextId();
    i->set = set;
    i->flags = set->defaultFlags;
    i->volume = set->defaultVolume;
    i->speed = set->defaultSpeed;
    i->timeScale = set->defaultTimeScale;
    i->start = set->defaultStart;
    i->end = set->defaultEnd;
    i->position = set->defaultPosition;
    i->maxPlayTime = set->defaultMaxPlayTime;
    i->minDistance = kDefaultMinDistance;
    i->maxDistance = kDefaultMaxDistance;
    // Positional defaults win over a play range, because the two share words.
    if (i->flags & kPositional)
    {
        i->flags &= ~BZ_SOUND_PLAY_RANGE;
        i->minDistance = set->defaultMinDistance;
        i->maxDistance = set->defaultMaxDistance;
        i->positionRef = set->defaultReferences[0];
        i->directionRef = set->defaultReferences[1];
        i->velocityRef = set->defaultReferences[2];
    }
    else if (i->flags & BZ_SOUND_PLAY_RANGE)
    {
        i->playRangeStart = set->defaultPlayRange[0];
        i->playRangeEnd = set->defaultPlayRange[1];
    }
    // The count follows the list; the update that frees instances is what takes them off.
    ++s.instanceCount;
    return i;
}

void bz_SoundInstance_Start(bzSoundInstance *i)
{
    if (!i || !i->set)
        return;
    bzSoundState &s = S();
    // The data is stored reversed exactly while a replay plays backwards.
    StoreReversed(i->set, bz_Replay_IsPlayingBack() && bz_Replay_GetRate() < 0.0f);
    // Only an instance that is not sounding or waiting gets new timing; a playing or waiting one
    // keeps its times, but its start is still recorded below.
    if (i->state == BZ_SOUND_IDLE || i->state == BZ_SOUND_PAUSED || i->state == BZ_SOUND_STOPPING)
    {
        const float now = bz_Sound_Now();
        // Sound takes time to arrive only with one listener, the clock switch on, the set's delay
        // flag and a replay rate above 0. Example: at 100 m the start comes 100 x 0.0029069767,
        // about 0.29 s, later. A null position counts as the origin.
        if ((i->flags & BZ_SOUND_POSITION) && (i->set->flags & BZ_SOUNDSET_DISTANCE_DELAY) &&
            s.speedOfSound && s.listenerCount == 1 && bz_Replay_GetRate() > 0.0f)
        {
            const bzV3 point = i->positionRef ? *i->positionRef : bzV3{};
            i->state = BZ_SOUND_WAITING;
            // A waiting instance is given its voice once the clock reaches this start time.
            i->startTime = now + ListenerDistance(point) * BZ_SOUND_SECONDS_PER_METRE;
        }
        else
        {
            i->state = BZ_SOUND_PLAYING;
            i->startTime = now;
        }
        i->stopTime = StopTime(i);
    }
    bzSound::RecordStart(i, false);
}

void bz_SoundInstance_StartAt(bzSoundInstance *i, const bzV3 *position)
{
    if (!i)
        return;
    // The range is dropped before the position is written, because it shares that word.
    DropPlayRange(i);
    i->positionRef = position;
    i->flags |= BZ_SOUND_POSITION;
    bzSound::MarkVoice(i, BZ_VOICE_3D_POSITION);
    bz_SoundInstance_Start(i);
}

bzSoundInstance *bz_Sound_Play(bzSoundSet *set, const bzV3 *position, uint32_t flags, float volume,
                               float speed, float duration, float rangeStart, float rangeEnd,
                               const bzV3 *direction, const bzV3 *velocity, float playRangeStart,
                               float playRangeEnd, bzSoundEndFn endCallback)
{
    bzSoundInstance *i = bz_SoundInstance_Create(set);
    if (!i)
        return nullptr;
    // The range is dropped before the flags are merged, so that the set's range cannot sit beside
    // the given positional bits.
    if (flags & kPositional)
        DropPlayRange(i);
    i->flags |= flags | BZ_SOUND_FREE_WHEN_DONE;
    ApplyGiven(i, volume, speed, duration, rangeStart, rangeEnd);
    if (flags & kPositional)
    {
        // Only non-null vectors replace the set's defaults.
        if (position)
            i->positionRef = position;
        if (direction)
            i->directionRef = direction;
        if (velocity)
            i->velocityRef = velocity;
        bzSound::MarkVoice(i, BZ_VOICE_3D_POSITION);
    }
    // The play range takes the words of the vectors: a positional sound keeps its vectors.
    else if (playRangeStart != 0.0f || playRangeEnd != 0.0f)
    {
        i->flags |= BZ_SOUND_PLAY_RANGE;
        i->playRangeStart = playRangeStart;
        i->playRangeEnd = playRangeEnd;
    }
    if (endCallback)
        i->endCallback = endCallback;
    bz_SoundInstance_Start(i);
    return i;
}

bzSoundInstance *bz_SoundSet_PlayOnLump(bzSoundSet *set, bzLump *lump, int32_t usePosition,
                                        int32_t useDirection, int32_t useVelocity, uint32_t flags,
                                        float volume, float speed, float duration, float rangeStart,
                                        float rangeEnd, bzSoundEndFn endCallback)
{
    bzSoundInstance *i = bz_SoundInstance_Create(set);
    if (!i)
        return nullptr;
    // The lump's matrix is placed again each frame; the attach call below fills in the references.
    i->flags |= flags | BZ_SOUND_ON_LUMP | BZ_SOUND_PLACE_EVERY_FRAME | BZ_SOUND_FREE_WHEN_DONE;
    bz_SoundInstance_AttachToLump(i, lump, usePosition, useDirection, useVelocity);
    ApplyGiven(i, volume, speed, duration, rangeStart, rangeEnd);
    if (endCallback)
        i->endCallback = endCallback;
    bz_SoundInstance_Start(i);
    return i;
}

bzSoundInstance *bz_SoundSet_PlayAt(bzLump *lump, bzSoundSet *set)
{
    bzSoundInstance *i = bz_SoundInstance_Create(set);
    if (!i)
        return nullptr;
    i->flags |= BZ_SOUND_FREE_WHEN_DONE;
    if (lump)
    {
        DropPlayRange(i);
        i->flags |= BZ_SOUND_ON_LUMP | BZ_SOUND_POSITION;
        // Only the position is followed, even when the set's defaults asked for direction or
        // velocity.
        i->flags &= ~(BZ_SOUND_DIRECTION | BZ_SOUND_VELOCITY);
        i->lump = lump;
        i->positionRef = &bz_Lump_GetMatrix(lump)->row[3];
    }
    bz_SoundInstance_Start(i);
    return i;
}

bzSoundInstance *bz_SoundSet_Play(bzSoundSet *set, uint32_t flags, float volume, float speed)
{
    return bz_Sound_Play(set, nullptr, flags, volume, speed, 0.0f, 0.0f, 0.0f, nullptr, nullptr,
                         0.0f, 0.0f, nullptr);
}

bzSoundInstance *bz_SoundSet_PlayAtVector(bzSoundSet *set, const bzV3 *position)
{
    // The volume 1.0 is given explicitly, so the set's default volume is replaced by full volume;
    // speed and the rest keep the defaults.
    return bz_Sound_Play(set, position, BZ_SOUND_POSITION, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr,
                         nullptr, 0.0f, 0.0f, nullptr);
}

bzSoundInstance *bz_SoundSet_PlaySimple(bzSoundSet *set)
{
    return bz_SoundSet_Play(set, 0, 1.0f, 0.0f);
}

// ---------------------------------------------------------------------------------------
// Instance operations

void bz_SoundInstance_SetFlags(bzSoundInstance *i, uint32_t bits)
{
    if (!i)
        return;
    uint32_t flags = i->flags | bits;
    // Only a positional bit that the instance does not already have drops the range. The local
    // copy is cleared too, because it was taken before the drop.
    if ((bits & kPositional) & ~i->flags)
    {
        DropPlayRange(i);
        flags &= ~BZ_SOUND_PLAY_RANGE;
    }
    ChangeFlags(i, flags);
}

void bz_SoundInstance_ClearFlags(bzSoundInstance *i, uint32_t bits)
{
    if (i)
        ChangeFlags(i, i->flags & ~bits);
}

void bz_SoundInstance_SetVolume(bzSoundInstance *i, float volume, int32_t record)
{
    if (!i)
        return;
    const float clamped = std::clamp(volume, 0.0f, 1.0f);
    // A change is judged after clamping. Example: 1.4 becomes 1.0, and if the volume already was
    // 1.0 nothing is recorded. The event carries the old and new values, so it is written before
    // the store.
    if (record && clamped != i->volume)
        bzSound::RecordChange(i, 0, i->volume, clamped);
    i->volume = clamped;
    bzSound::MarkVoice(i, BZ_VOICE_VOLUME);
}

void bz_SoundInstance_SetVolumeRecorded(bzSoundInstance *i, float volume)
{
    bz_SoundInstance_SetVolume(i, volume, 1);
}

void SoundInstance_StoreVolume(bzSoundInstance *i, float volume)
{
    bz_SoundInstance_SetVolume(i, volume, 0);
}

int32_t bz_SoundInstance_SetRate(bzSoundInstance *i, float speed)
{
    // A zero speed is refused; the result is 1 in every case.
    if (!i || speed == 0.0f)
        return 1;
    i->speed = speed;
    bzSound::MarkVoice(i, BZ_VOICE_FREQUENCY);
    // With the reciprocal switch on, speed and time scale stay each other's inverse. Example:
    // speed 2.0 gives time scale 0.5.
    if (S().reciprocal)
    {
        i->timeScale = 1.0f / speed;
        bzSound::MarkVoice(i, BZ_VOICE_TIME_SCALE);
    }
    return 1;
}

int32_t bz_SoundInstance_SetFrequency(bzSoundInstance *i, float hz)
{
    if (!i || !i->set || !(i->set->sampleRate > 0.0f))
        return 1;
    return bz_SoundInstance_SetRate(i, hz / i->set->sampleRate);
}

void bz_SoundInstance_SetTimeScale(bzSoundInstance *i, float scale)
{
    if (!i || scale == 0.0f)
        return;
    i->timeScale = scale;
    bzSound::MarkVoice(i, BZ_VOICE_TIME_SCALE);
    if (S().reciprocal)
    {
        i->speed = 1.0f / scale;
        bzSound::MarkVoice(i, BZ_VOICE_FREQUENCY);
    }
}

void bz_SoundInstance_SetDuration(bzSoundInstance *i, float seconds)
{
    // The duration becomes a time scale over the current range. Example: range 1 to 3 and 6
    // seconds gives 3.0.
    if (i && i->end != i->start)
        bz_SoundInstance_SetTimeScale(i, seconds / (i->end - i->start));
}

void bz_SoundInstance_SetRange(bzSoundInstance *i, float start, float end)
{
    if (!i)
        return;
    // An end of 0 means the whole sample, taken from the set's duration.
    if (end == 0.0f && i->set)
        end = i->set->duration;
    i->start = start;
    i->end = end;
    i->timeScale = 1.0f;
    // The play position is pulled into the new range. Example: position 5.0 with range 0 to 3
    // becomes 3.0.
    if (i->position < start)
        i->position = start;
    else if (i->position > end)
        i->position = end;
    bzSound::MarkVoice(i, BZ_VOICE_RANGE);
}

void bz_SoundInstance_SetPosition(bzSoundInstance *i, float seconds)
{
    if (!i)
        return;
    if (seconds < i->start)
        seconds = i->start;
    else if (seconds > i->end)
    {
        const float length = i->end - i->start;
        // A loop with an empty range cannot wrap, so it stays at the end like any other instance.
        if ((i->flags & BZ_SOUND_LOOP) && length > 0.0f)
        {
            // Example: start 1, end 3, length 2 and 6.5 s gives past 3.5 and 3.5 - floor(1.75) x 2
            // = 1.5, so the position is 2.5.
            const float past = seconds - i->end;
            seconds = i->start + (past - std::floor(past / length) * length);
            // Rounding can land exactly on the end; that counts as the start again.
            if (!(seconds < i->end))
                seconds = i->start;
        }
        else
            seconds = i->end;
    }
    i->position = seconds;
    bzSound::MarkVoice(i, BZ_VOICE_SET_POSITION);
}

void bz_SoundInstance_Stop(bzSoundInstance *i)
{
    // A released instance stays released: it is on its way to be freed.
    if (!i || i->state == BZ_SOUND_IDLE || i->state == BZ_SOUND_RELEASED)
        return;
    // The position is rewound, so a later Start begins the instance from its range start.
    i->state = BZ_SOUND_STOPPING;
    i->position = i->start;
}

void bz_SoundInstance_Pause(bzSoundInstance *i)
{
    if (!i || i->state != BZ_SOUND_PLAYING)
        return;
    i->state = BZ_SOUND_PAUSED;
    // Time played so far is folded into the position. Example: started at 2.0, paused at 3.5 with
    // speed 2.0 adds 3.0. A waiting instance is not paused.
    i->position += (bz_Sound_Now() - i->startTime) * i->speed;
}

void bz_SoundInstance_Resume(bzSoundInstance *i)
{
    // An instance without a voice stays paused, because there is nothing to play.
    if (!i || i->state != BZ_SOUND_PAUSED || !i->voice)
        return;
    i->state = BZ_SOUND_PLAYING;
    // The voice gets its volume and frequency again before it plays.
    bzSound::MarkVoice(i, BZ_VOICE_VOLUME | BZ_VOICE_FREQUENCY);
    PDSoundVoicePlay(i->voice);
}

void bz_SoundInstance_Release(bzSoundInstance *i)
{
    if (i)
        i->state = BZ_SOUND_RELEASED;
}

void bz_SoundInstance_AttachToLump(bzSoundInstance *i, bzLump *lump, int32_t usePosition,
                                   int32_t useDirection, int32_t useVelocity)
{
    if (!i || !lump)
        return;
    DropPlayRange(i);
    i->flags |= BZ_SOUND_ON_LUMP;
    i->lump = lump;
    bzM34 *m = bz_Lump_GetMatrix(lump);
    if (usePosition)
    {
        i->positionRef = &m->row[3];
        i->flags |= BZ_SOUND_POSITION;
    }
    if (useDirection)
    {
        i->directionRef = &m->row[2];
        i->flags |= BZ_SOUND_DIRECTION;
    }
    // Unlike the set version, a zero here leaves an earlier velocity flag in place.
    if (useVelocity)
        i->flags |= BZ_SOUND_VELOCITY;
    bzSound::MarkVoice(i, BZ_VOICE_3D_POSITION);
}

void bz_SoundInstance_SetReferences(bzSoundInstance *i, const bzV3 *position, const bzV3 *direction,
                                    const bzV3 *velocity)
{
    if (!i)
        return;
    // Both vectors null while a range is held leaves the instance unchanged, velocity included.
    if (position || direction)
        DropPlayRange(i);
    else if (i->flags & BZ_SOUND_PLAY_RANGE)
        return; // the play range holds the position's word
    SetReference(i, i->positionRef, position, BZ_SOUND_POSITION);
    SetReference(i, i->directionRef, direction, BZ_SOUND_DIRECTION);
    SetReference(i, i->velocityRef, velocity, BZ_SOUND_VELOCITY);
    bzSound::MarkVoice(i, BZ_VOICE_3D_POSITION);
}

void bz_SoundInstance_SetDistances(bzSoundInstance *i, float minimum, float maximum)
{
    if (!i)
        return;
    i->minDistance = minimum;
    i->maxDistance = maximum;
    bzSound::MarkVoice(i, BZ_VOICE_3D_DISTANCES);
}

void bz_SoundInstance_SetSpeed(bzSoundInstance *i, float speed)
{
    if (!i)
        return;
    // Unlike SetRate, this takes 0 and never touches the time scale, whatever the reciprocal
    // switch says.
    i->speed = speed;
    bzSound::MarkVoice(i, BZ_VOICE_FREQUENCY);
}

void bz_SoundInstance_SetTimeScaleOnly(bzSoundInstance *i, float scale)
{
    if (!i)
        return;
    i->timeScale = scale;
    bzSound::MarkVoice(i, BZ_VOICE_TIME_SCALE);
}

void bz_SoundInstance_SetMaxPlayTime(bzSoundInstance *i, float seconds)
{
    // The stop time is not worked out again here; it uses this value at the next start or flag
    // change.
    if (i)
        i->maxPlayTime = seconds;
}

void bz_SoundInstance_SetEndCallback(bzSoundInstance *i, bzSoundEndFn callback)
{
    if (i)
        i->endCallback = callback;
}

void bz_SoundInstance_SetUserWords(bzSoundInstance *i, uint32_t first, uint32_t second)
{
    if (!i)
        return;
    i->user[0] = first;
    i->user[1] = second;
}

void bz_SoundInstance_SetPlayRange(bzSoundInstance *i, float start, float end)
{
    if (!i)
        return;
    // The range takes the words of the lump and the position vector.
    i->flags &= ~(BZ_SOUND_ON_LUMP | kPositional);
    i->flags |= BZ_SOUND_PLAY_RANGE;
    i->playRangeStart = start;
    i->playRangeEnd = end;
    bzSound::MarkVoice(i, BZ_VOICE_PLAY_RANGE);
}

void bz_SoundInstance_Mute(bzSoundInstance *i, int32_t mute)
{
    // Going through the flag setters means a voice-volume push is marked only when the mute state
    // really changes.
    if (mute)
        bz_SoundInstance_SetFlags(i, BZ_SOUND_MUTED);
    else
        bz_SoundInstance_ClearFlags(i, BZ_SOUND_MUTED);
}

float bz_SoundInstance_EffectiveVolume(const bzSoundInstance *i)
{
    if (!i || (i->flags & BZ_SOUND_MUTED))
        return 0.0f;
    // Example: master 0.8, instance 0.5 and a single source at 0.5 gives 0.2.
    float volume = S().masterVolume * i->volume;
    for (const bzSoundSource *source = i->set ? i->set->source : nullptr; source;
         source = source->parent)
    {
        // Written as not-above-zero, so a NaN source volume also silences the instance.
        if (!(source->volume > 0.0f))
            return 0.0f;
        volume *= source->volume;
    }
    return std::clamp(volume, 0.0f, 1.0f);
}

void bz_Sound_StopAll()
{
    for (bzSoundInstance *i = S().instances; i; i = i->next)
        bz_SoundInstance_Stop(i);
    // One update runs straight away, rather than leaving the stopping instances to the next
    // frame's update.
    bz_Sound_Update();
}

void bz_Sound_PauseAll()
{
    for (bzSoundInstance *i = S().instances; i; i = i->next)
        bz_SoundInstance_Pause(i);
    // The platform hook runs after every instance has folded its elapsed time into its position.
    PDSoundPauseAll();
}

void bz_Sound_ResumeAll()
{
    for (bzSoundInstance *i = S().instances; i; i = i->next)
        bz_SoundInstance_Resume(i);
    // Only instances that still hold a voice resume; the others stay paused.
    PDSoundResumeAll();
}
