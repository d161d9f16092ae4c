// The sound layer's replay sessions: "Sound" (a start, played forwards), "RevSound" (a stop,
// played backwards as a start of the reversed sample) and "Sound Change" (a volume or speed
// change, keyed by the instance's id).
#include "sound/SoundState.h"

#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "replay/ReplayUndoModes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Indexes the name table in Session, so its order must stay "Sound", "RevSound", "Sound Change".
enum SessionKind
{
    kStartSession,
    kStopSession,
    kChangeSession,
};
// Largest replay rate magnitude at which recorded sounds are still played: at a rate of 12
// ApplyStart plays nothing, and at -12 UndoStop plays nothing.
constexpr float kFastestReplayed = 10.0f;

// "Sound" and "RevSound", 20 bytes.
struct StartEvent
{
    uint32_t set; // the set's id
    uint8_t positional;
    // Byte truncates, so a volume of 0.5 is stored as 127 and replayed as 127/255, about 0.498.
    uint8_t volume; // x 255
    // Speed truncates, so 1.5 is stored as 384 and 256 means normal speed.
    uint16_t speed; // x 256
    // Filled only for a positional instance with a position reference and no play range; otherwise
    // it stays zero from the zero initialiser.
    float position[3];
};
// The layout is fixed because events are copied bytewise and the session is created with this
// size.
static_assert(sizeof(StartEvent) == 20, "a start event is 20 bytes");

// "Sound Change", 12 bytes.
struct ChangeEvent
{
    // Change ignores any kind other than kChangeVolume or kChangeSpeed.
    uint32_t kind; // 0 volume, 1 speed
    // Replaying backwards restores before; replaying forwards applies after.
    float before;
    float after;
};
static_assert(sizeof(ChangeEvent) == 12, "a change event is 12 bytes");

enum : uint32_t
{
    kChangeVolume = 0,
    kChangeSpeed = 1,
};

// Plays a recorded start: positionally at the recorded place, or with the speed given.
void Replay(const StartEvent &e, float speed)
{
    // A set id that no loaded set has any longer plays nothing.
    bzSoundSet *set = bz_SoundSet_FromId(e.set);
    if (!set)
        return;
    const float volume = static_cast<float>(e.volume) / 255.0f;
    // Setting positionalReplayOff sends positional events down the plain path as well.
    if (e.positional && !bzgSound.positionalReplayOff)
    {
        bzSoundInstance *i = bz_SoundInstance_Create(set);
        if (!i)
            return;
        i->heldPosition = {e.position[0], e.position[1], e.position[2]};
        // Played as bz_Sound_Play plays it, at a place the instance keeps itself.
        i->flags &= ~BZ_SOUND_PLAY_RANGE;
        i->flags |= BZ_SOUND_POSITION | BZ_SOUND_FREE_WHEN_DONE;
        // A recorded volume of 0 leaves the new instance's own volume in place instead of storing
        // 0.
        if (volume != 0.0f)
            SoundInstance_StoreVolume(i, volume);
        // The positional path takes its rate from the recorded speed alone, without the speed
        // argument.
        bz_SoundInstance_SetRate(i, static_cast<float>(e.speed) / 256.0f);
        // Points at the instance's own copy of the recorded place, so nothing outside the instance
        // is read.
        i->positionRef = &i->heldPosition;
        bz_SoundInstance_Start(i);
        return;
    }
    // A volume of 0 is passed here as it stands.
    bz_SoundSet_Play(set, 0, volume, speed);
}

StartEvent ReadStart(const void *data)
{
    StartEvent e;
    // Copying with memcpy reads the recorded bytes without depending on their alignment.
    std::memcpy(&e, data, sizeof e);
    return e;
}

void ApplyStart(bzReplaySession *, const void *data, void *, uintptr_t, float)
{
    if (!bzgSound.initialised || bz_Replay_GetRate() > kFastestReplayed)
        return;
    const StartEvent e = ReadStart(data);
    // With an effective rate of 2 and a stored speed of 384, the sound plays at 2 × 1.5 = 3.
    Replay(e, bz_Replay_GetEffectiveRate() * static_cast<float>(e.speed) / 256.0f);
}

void UndoStop(bzReplaySession *, const void *data, const void *, const void *, uintptr_t, float)
{
    // Only backward rates below -10 are skipped here.
    if (!bzgSound.initialised || bz_Replay_GetRate() < -kFastestReplayed)
        return;
    const StartEvent e = ReadStart(data);
    // The -1/256 factor scales the speed and flips the sign: an effective rate of -2 with a speed
    // of 256 gives 2.
    Replay(e, bz_Replay_GetEffectiveRate() * static_cast<float>(e.speed) * (-1.0f / 256.0f));
}

void Change(const void *data, uintptr_t key, bool forwards)
{
    if (!bzgSound.initialised)
        return;
    // The key is the instance id that RecordChange stored with the event.
    bzSoundInstance *i = bz_SoundInstance_FromId(static_cast<uint32_t>(key));
    if (!i || !i->set)
        return;
    ChangeEvent e;
    std::memcpy(&e, data, sizeof e);
    const float value = forwards ? e.after : e.before;
    // A speed is divided by the set's sample rate, so 22050 on a 44100 set gives a rate of 0.5; a
    // set with no positive sample rate is left unchanged.
    if (e.kind == kChangeVolume)
        SoundInstance_StoreVolume(i, value);
    else if (e.kind == kChangeSpeed && i->set->sampleRate > 0.0f)
        bz_SoundInstance_SetRate(i, value / i->set->sampleRate);
}

void ApplyChange(bzReplaySession *, const void *data, void *, uintptr_t key, float)
{
    Change(data, key, true);
}

void UndoChange(bzReplaySession *, const void *data, const void *, const void *, uintptr_t key,
                float)
{
    Change(data, key, false);
}

// The session, registered again when the replay has been shut down since.
bzReplaySession *Session(SessionKind kind)
{
    static const char *const kNames[] = {"Sound", "RevSound", "Sound Change"};
    const char *name = kNames[kind];
    bzReplayApplyFn apply = nullptr;
    bzReplayUndoFn undo = nullptr;
    // These defaults serve the stop session, which has only an undo, called when the replay runs
    // backwards.
    uint32_t size = sizeof(StartEvent);
    uint32_t mode = BZ_REPLAY_UNDO_CALL;
    if (kind == kStartSession)
    {
        apply = ApplyStart;
        // A start has nothing to undo when the replay runs backwards.
        mode = BZ_REPLAY_UNDO_NOTHING;
    }
    else if (kind == kStopSession)
        undo = UndoStop;
    else
    {
        apply = ApplyChange;
        undo = UndoChange;
        size = sizeof(ChangeEvent);
    }
    // An existing session with the same name and apply function is reused; otherwise a new one is
    // created with events of this size.
    if (bzReplaySession *s = bz_Replay_FindSession(name, apply))
        return s;
    return bz_Replay_CreateSession(name, size, nullptr, nullptr, apply, 0, mode, undo);
}

uint8_t Byte(float value)
{
    // Truncation happens before clamping: 1.2 gives 306, which clamps to 255, and any negative
    // value gives 0.
    return static_cast<uint8_t>(std::clamp(std::trunc(value * 255.0f), 0.0f, 255.0f));
}

uint16_t Speed(float value)
{
    // A speed of 300 would give 76800, so it clamps to 65535.
    return static_cast<uint16_t>(std::clamp(std::trunc(value * 256.0f), 0.0f, 65535.0f));
}
} // namespace

void bz_Sound_RegisterReplay()
{
    Session(kStartSession);
    Session(kStopSession);
    Session(kChangeSession);
}

void bzSound::RecordStart(const bzSoundInstance *i, bool stop)
{
    // An instance without a set records nothing.
    if (!i->set || !bz_Replay_IsRecording())
        return;
    StartEvent e = {};
    e.set = i->set->id;
    e.positional = (i->flags & BZ_SOUND_POSITION) ? 1 : 0;
    e.volume = Byte(i->volume);
    e.speed = Speed(i->speed);
    // An instance playing a range, or one without a position reference, is recorded at position
    // 0,0,0.
    if (e.positional && i->positionRef && !(i->flags & BZ_SOUND_PLAY_RANGE))
    {
        e.position[0] = i->positionRef->x;
        e.position[1] = i->positionRef->y;
        e.position[2] = i->positionRef->z;
    }
    // Starts are recorded with key 0; a stop goes to "RevSound" and plays only when the replay
    // runs backwards.
    bz_Replay_RecordEvent(Session(stop ? kStopSession : kStartSession), 0, &e);
}

void bzSound::RecordChange(const bzSoundInstance *i, uint32_t kind, float before, float after)
{
    if (!bz_Replay_IsRecording())
        return;
    const ChangeEvent e = {kind, before, after};
    // The instance id is the key that Change uses to find the instance again.
    bz_Replay_RecordEvent(Session(kChangeSession), i->id, &e);
}
