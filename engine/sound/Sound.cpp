// The sound layer's start, stop and frame: the pools, the voices and their allocation, the
// voice updates and the module settings.
#include "sound/SoundState.h"

#include "core/Clock.h"
#include "core/Memory.h"
#include "maths/Matrix.h"
#include "maths/Vector.h"
#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"
#include "sound/SoundDevice.h"
#include "sound/SoundSource.h"
#include "sound/SoundVoice.h"
#include "sound/WaveFile.h"
#include "sound/WaveStream.h"

#include <algorithm>
#include <cstring>

// The layer's single state record; every function here reaches it through S(), so pools, voice
// groups, instances, listeners and settings are all shared through this one object.
bzSoundState bzgSound;

namespace
{
constexpr uint32_t kInstancesPerBlock = 16;
constexpr uint32_t kVoicesPerBlock = 16;
constexpr uint32_t kSourcesPerBlock = 32;

bzSoundState &S()
{
    return bzgSound;
}

// Returns 0 or BZ_MEM_POOL_GROW when any pool is missing; the set records are made either way.
// Pools that were made are left for the caller, whose bz_Sound_DestroyPools skips zero handles.
int32_t MakePools()
{
    bzSoundState &s = S();
    // Each grows by whole blocks of its first size, not a smaller grow count (see bz_Pool_Create).
    s.instancePool = bz_Pool_Create(sizeof(bzSoundInstance), kInstancesPerBlock, 1, 0);
    s.voicePool = bz_Pool_Create(sizeof(bzVoice), kVoicesPerBlock, 1, 0);
    s.sourcePool = bz_Pool_Create(sizeof(bzSoundSource), kSourcesPerBlock, 1, 0);
    bz_SoundSet_CreateRecords();
    return s.instancePool && s.voicePool && s.sourcePool ? 0 : BZ_MEM_POOL_GROW;
}

// Links the voice at the head of a list.
void PushVoice(bzVoice *&list, bzVoice *voice)
{
    // The voice must already be out of every list: only its own links and the old head are
    // touched.
    voice->previous = nullptr;
    voice->next = list;
    if (list)
        list->previous = voice;
    list = voice;
}

// A voice with no previous link is unlinked as the head only when the list points at it; both of
// its links are cleared so a later PushVoice starts clean.
void UnlinkVoice(bzVoice *&list, bzVoice *voice)
{
    if (voice->previous)
        voice->previous->next = voice->next;
    else if (list == voice)
        list = voice->next;
    if (voice->next)
        voice->next->previous = voice->previous;
    voice->previous = nullptr;
    voice->next = nullptr;
}

// The voice groups the platform asks for (one), each of as many free voices as the platform
// asks for (16), each voice knowing its group and its own index.
int32_t MakeGroup()
{
    bzSoundState &s = S();
    const int32_t groups = PDSoundGetVoiceGroupCount();
    const int32_t voices = PDSoundGetVoiceCount();
    s.groups = static_cast<bzVoiceGroup *>(
        bz_MemAlloc(sizeof(bzVoiceGroup) * static_cast<uint32_t>(groups), BZ_MEM_CLEAR));
    // Nothing has been taken yet and groupCount is still 0, so the caller's FreeGroups has nothing
    // to walk.
    if (!s.groups)
        return BZ_ERROR_NO_MEMORY;
    s.groupCount = groups;
    for (int32_t g = 0; g < groups; ++g)
    {
        bzVoiceGroup &group = s.groups[g];
        // Counting down and pushing at the head leaves the free list in index order: with 16
        // voices, 15 is pushed first and 0 last, so voice 0 is handed out first.
        for (int32_t i = voices - 1; i >= 0; --i)
        {
            auto *voice = static_cast<bzVoice *>(bz_Pool_Alloc(s.voicePool, BZ_MEM_CLEAR));
            // groupCount is already set and the voices made so far sit in the free list, so the
            // caller's FreeGroups returns them to the pool.
            if (!voice)
                return BZ_MEM_POOL_GROW;
            voice->group = static_cast<uint8_t>(g);
            voice->index = static_cast<uint8_t>(i);
            PushVoice(group.freeList, voice);
            ++group.total;
            ++group.freeCount;
            PDSoundVoiceInit(voice);
        }
    }
    return 0;
}

void FreeGroups()
{
    bzSoundState &s = S();
    for (int32_t g = 0; g < s.groupCount; ++g)
    {
        bzVoiceGroup &group = s.groups[g];
        // Each voice is unlinked before it goes back to the pool, and the instance holding it
        // loses its pointer, so no instance is left pointing at a freed record.
        for (bzVoice **list : {&group.freeList, &group.busyList})
        {
            while (bzVoice *voice = *list)
            {
                UnlinkVoice(*list, voice);
                if (voice->instance)
                    voice->instance->voice = nullptr;
                PDSoundVoiceRelease(voice);
                bz_Pool_FreeElement(s.voicePool, voice);
            }
        }
    }
    if (s.groups)
        bz_MemFree(s.groups);
    s.groups = nullptr;
    s.groupCount = 0;
}

// Moves the free list's head to the busy list's head. Only the free count is kept; the busy count
// is total minus freeCount.
bzVoice *TakeFreeVoice(bzVoiceGroup &group)
{
    bzVoice *voice = group.freeList;
    if (!voice)
        return nullptr;
    UnlinkVoice(group.freeList, voice);
    PushVoice(group.busyList, voice);
    --group.freeCount;
    return voice;
}

// The matrix that takes world points into the listener's frame.
bzM34 ToListener(bzLump *listener)
{
    bzM34 toListener;
    bz_Lump_GetRelativeMatrix(&toListener, nullptr, listener);
    return toListener;
}

void Store(float *out, const bzV3 &v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// The instance's position in the nearest listener's frame (scaled by the set's distance scale
// with one listener), or as it is without listeners; its cone orientation and velocity in the
// same frame.
void PlaceRelative(bzSoundInstance *instance)
{
    // The point stays at the origin without a position or when the play-range flag is set. With
    // one listener, the point is taken into its frame and divided by the distance scale: 10 units
    // ahead at scale 2 gives 5, and scale 0 leaves it unscaled. With several listeners the nearest
    // one wins and no scale is applied. With none, the frame is the identity.
    const bzSoundState &s = S();
    bzV3 point = {};
    if (instance->positionRef && !(instance->flags & BZ_SOUND_PLAY_RANGE))
        point = *instance->positionRef;
    bzV3 relative = point;
    bzM34 frame;
    bz_M34_SetIdentity(&frame);
    if (s.listenerCount == 1)
    {
        frame = ToListener(s.listeners[0]);
        bz_M34_TransformPointInto(&frame, &relative, &point);
        const float scale = instance->set ? instance->set->distanceScale : 0.0f;
        if (scale != 0.0f)
            bz_V3_ScaleInto(&relative, &relative, 1.0f / scale);
    }
    else if (s.listenerCount > 1)
    {
        // -1 marks no listener chosen yet; the strict less-than keeps the earlier listener on a
        // tie of squared lengths.
        float nearest = -1.0f;
        for (int32_t i = 0; i < s.listenerCount; ++i)
        {
            const bzM34 toListener = ToListener(s.listeners[i]);
            bzV3 r;
            bz_M34_TransformPointInto(&toListener, &r, &point);
            const float d = bz_V3_LengthSq(&r);
            if (nearest < 0.0f || d < nearest)
            {
                nearest = d;
                relative = r;
                frame = toListener;
            }
        }
    }
    Store(instance->relative, relative);

    // Without a direction, the cone points from the sound back to the listener: relative (3,0,4)
    // has length 5 and gives (-0.6,0,-0.8). At length 0 it stays (1,0,0).
    bzV3 orientation = {1.0f, 0.0f, 0.0f};
    if ((instance->flags & BZ_SOUND_DIRECTION) && instance->directionRef)
        bz_RotateV3Into(&frame, &orientation, instance->directionRef);
    else if (const float length = bz_V3_Length(&relative); length > 0.0f)
        bz_V3_ScaleInto(&relative, &orientation, -1.0f / length);
    Store(instance->coneOrientation, orientation);
    bzV3 velocity = {};
    if ((instance->flags & BZ_SOUND_VELOCITY) && instance->velocityRef)
        bz_RotateV3Into(&frame, &velocity, instance->velocityRef);
    Store(instance->velocity, velocity);
    // Without its own cone, both cone angles are set to 360.
    if (!(instance->flags & BZ_SOUND_OWN_CONE))
    {
        instance->coneInside = 360.0f;
        instance->coneOutside = 360.0f;
    }
}

// Pushes the marked values of the voice's instance to the device and clears the marks.
void UpdateVoice(bzVoice *voice)
{
    bzSoundInstance *instance = voice->instance;
    if (!instance)
        return;
    // This flag makes the position be recomputed on every frame, marked or not.
    if (instance->flags & BZ_SOUND_PLACE_EVERY_FRAME)
        voice->update |= BZ_VOICE_3D_POSITION;
    if (!voice->update)
        return;
    if (voice->update & BZ_VOICE_VOLUME)
        voice->effectiveVolume = bz_SoundInstance_EffectiveVolume(instance);
    const bool positional = (instance->flags & (BZ_SOUND_POSITION | BZ_SOUND_DIRECTION)) != 0;
    if (positional && (voice->update & BZ_VOICE_3D_POSITION))
        PlaceRelative(instance);
    // A sound without position or direction sends no 3D position or distances to the device.
    if (!positional)
        voice->update &= static_cast<uint16_t>(~(BZ_VOICE_3D_POSITION | BZ_VOICE_3D_DISTANCES));
    PDSoundVoiceUpdate(voice);
    // The cone and velocity follow the main update, and only on frames when the position was
    // recomputed.
    if (positional && (voice->update & BZ_VOICE_3D_POSITION))
    {
        PDSoundVoiceSetCone(voice);
        PDSoundVoiceSetVelocity(voice);
    }
    if (voice->update & BZ_VOICE_PLAY_RANGE)
        PDSoundVoiceSetPlayRange(voice);
    // Clearing the marks means each value is sent once and again only when it is marked anew.
    voice->update = 0;
}

// The voice may still belong to another instance when it is taken over by priority; that instance
// loses its pointer and, while still playing, joins the pending list next frame. Catch-up advances
// the play position by elapsed time times speed: started at 2.0, now 2.5 and speed 1 moves it by
// 0.5.
void GiveVoice(bzSoundInstance *instance, bzVoice *voice, float now)
{
    if (voice->instance && voice->instance != instance)
        voice->instance->voice = nullptr;
    instance->voice = voice;
    voice->instance = instance;
    if (instance->flags & BZ_SOUND_CATCH_UP)
        bz_SoundInstance_SetPosition(instance, instance->position +
                                                   (now - instance->startTime) * instance->speed);
    // Every value is marked and pushed before PDSoundVoicePlay, so the device starts with the
    // instance's full state.
    voice->update = BZ_VOICE_ALL;
    UpdateVoice(voice);
    PDSoundVoicePlay(voice);
}

// Hands the group's voices to its waiting instances.
void AllocateVoices(bzVoiceGroup &group, float now)
{
    bzSoundState &s = S();
    if (!group.pending)
        return;
    // Priority is used only when more instances wait than voices are free and a callback is set.
    // The code reads the array in its order after the callback: the first min(total, n) entries
    // get voices, taking a free one or else the voice of the entry furthest back that still holds
    // one. With 16 voices and 20 entries, entries 0 to 15 sound.
    if (group.pendingCount > group.freeCount && s.priority)
    {
        // The busy instances then the waiting ones, as many as the scratch array holds.
        int32_t n = 0;
        for (bzVoice *v = group.busyList; v && n < BZ_SOUND_PRIORITY_ENTRIES; v = v->next)
            if (v->instance)
                s.scratch[n++] = v->instance;
        for (bzSoundInstance *p = group.pending; p && n < BZ_SOUND_PRIORITY_ENTRIES;
             p = p->nextPending)
            s.scratch[n++] = p;
        s.priority(n, group.total, s.scratch);
        int32_t back = n - 1;
        const int32_t sounding = std::min(group.total, n);
        for (int32_t i = 0; i < sounding; ++i)
        {
            bzSoundInstance *instance = s.scratch[i];
            if (!instance || instance->voice)
                continue;
            bzVoice *voice = TakeFreeVoice(group);
            if (!voice)
            {
                while (back > i && !(s.scratch[back] && s.scratch[back]->voice))
                    --back;
                if (back <= i)
                    break;
                voice = s.scratch[back--]->voice;
            }
            GiveVoice(instance, voice, now);
        }
    }
    else
    {
        // The pending list is pushed at its head during the instance walk, so the instance walked
        // last is served first; the walk stops at the first missing voice.
        for (bzSoundInstance *p = group.pending; p; p = p->nextPending)
        {
            bzVoice *voice = TakeFreeVoice(group);
            if (!voice)
                break;
            GiveVoice(p, voice, now);
        }
    }
    // The pending list is rebuilt every frame: instances left without a voice join it again next
    // frame while they are still playing.
    bzSoundInstance *p = group.pending;
    while (p)
    {
        bzSoundInstance *next = p->nextPending;
        p->nextPending = nullptr;
        p = next;
    }
    group.pending = nullptr;
    group.pendingCount = 0;
}

// The record of the id in a list chained through next; id 0 names nothing.
template <class Record> Record *FindById(Record *list, uint32_t id)
{
    // The id test in the loop makes id 0 return null even when a record's id is 0.
    for (Record *r = list; r && id; r = r->next)
        if (r->id == id)
            return r;
    return nullptr;
}

// One instance's turn of the frame.
void UpdateInstance(bzSoundInstance *instance, float now)
{
    bzSoundState &s = S();
    // A state change made here mostly takes effect on the next frame, because each case breaks
    // after setting the new state.
    switch (instance->state)
    {
    case BZ_SOUND_WAITING:
        // With speed of sound off, the start delay is ignored and the sound plays at once.
        if (now >= instance->startTime || !s.speedOfSound)
            instance->state = BZ_SOUND_PLAYING;
        break;
    case BZ_SOUND_PLAYING:
        if (instance->voice)
        {
            if (!PDSoundVoiceIsPlaying(instance->voice))
                instance->state = BZ_SOUND_STOPPING;
            else
                UpdateVoice(instance->voice);
        }
        else if (instance->stopTime != 0.0f && now >= instance->stopTime)
            instance->state = BZ_SOUND_STOPPING;
        else
        {
            // Instances without a group default to group 0 and keep it from then on.
            bzVoiceGroup *group = instance->group ? instance->group : &s.groups[0];
            instance->group = group;
            instance->nextPending = group->pending;
            group->pending = instance;
            ++group->pendingCount;
        }
        break;
    case BZ_SOUND_PAUSED:
        // A paused instance keeps its voice; the device voice is stopped on each frame while it
        // stays paused.
        if (instance->voice)
            PDSoundVoiceStop(instance->voice);
        break;
    case BZ_SOUND_STOPPING:
    {
        bzSound::RecordStart(instance, true);
        bzSound::ReturnVoice(instance);
        instance->state = BZ_SOUND_IDLE;
        if (instance->endCallback)
            instance->endCallback(instance);
        // A callback that started the instance again keeps it.
        if ((instance->flags & BZ_SOUND_FREE_WHEN_DONE) && instance->state == BZ_SOUND_IDLE)
            bzSound::FreeInstance(instance);
        break;
    }
    case BZ_SOUND_RELEASED:
        // A released instance is freed on the next frame, after its stop step and end callback
        // have run.
        instance->flags |= BZ_SOUND_FREE_WHEN_DONE;
        instance->state = BZ_SOUND_STOPPING;
        break;
    default: break;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------
// Shared helpers

uint32_t bzSound::NextId()
{
    // Skips 0 when the counter wraps, so an id handed out never names nothing in FindById.
    if (++S().lastId == 0)
        S().lastId = 1;
    return S().lastId;
}

// The voice is returned first. The instance goes back to the pool even when it is not in the list,
// but the count drops only when it is found.
void bzSound::FreeInstance(bzSoundInstance *instance)
{
    bzSoundState &s = S();
    ReturnVoice(instance);
    for (bzSoundInstance **link = &s.instances; *link; link = &(*link)->next)
    {
        if (*link == instance)
        {
            *link = instance->next;
            --s.instanceCount;
            break;
        }
    }
    bz_Pool_FreeElement(s.instancePool, instance);
}

// Stops the device voice and moves it from busy to free, clearing both links between voice and
// instance.
void bzSound::ReturnVoice(bzSoundInstance *instance)
{
    bzVoice *voice = instance->voice;
    if (!voice)
        return;
    PDSoundVoiceStop(voice);
    bzVoiceGroup &group = S().groups[voice->group];
    UnlinkVoice(group.busyList, voice);
    PushVoice(group.freeList, voice);
    ++group.freeCount;
    voice->instance = nullptr;
    voice->update = 0;
    instance->voice = nullptr;
}

// Marks on an instance with no voice are dropped; GiveVoice marks everything anyway when a voice
// arrives.
void bzSound::MarkVoice(bzSoundInstance *instance, uint16_t bits)
{
    if (instance->voice)
        instance->voice->update |= bits;
}

// ---------------------------------------------------------------------------------------
// Start, stop, frame

int32_t bz_Sound_Init(const char *driver)
{
    bzSoundState &s = S();
    if (s.initialised)
        return 0;
    // The id counter survives a restart, so ids handed out before are not given again until it
    // wraps.
    const uint32_t lastId = s.lastId;
    s = bzSoundState{};
    s.lastId = lastId;
    WaveStream_Clear(); // the music stream's record starts clear with the layer
    // The device comes first, then the pools, then the groups, whose voices need both; each
    // failure unwinds the earlier steps in reverse.
    if (const int32_t code = PDLoadDirectSound(driver))
        return code;
    if (const int32_t code = MakePools())
    {
        bz_Sound_DestroyPools();
        PDReleaseDirectSound();
        return code;
    }
    s.initialised = 1;
    s.masterVolume = 1.0f;
    s.reciprocal = 1;
    s.minRate = bz_SoundDevice_MinRate();
    s.maxRate = bz_SoundDevice_MaxRate();
    if (const int32_t code = MakeGroup())
    {
        FreeGroups();
        bz_Sound_DestroyPools();
        PDReleaseDirectSound();
        s.initialised = 0;
        return code;
    }
    bz_Sound_RegisterReplay();
    return 0;
}

int32_t bz_Sound_Shutdown()
{
    bzSoundState &s = S();
    if (!s.initialised)
        return 0;
    // The update after StopAll runs the stop step, end callbacks included, while voices still
    // exist; the second one handles what freeing the sets started.
    bz_Sound_StopAll();
    bz_Sound_Update();
    while (s.sets)
        bzSound::FreeSet(s.sets);
    bz_Sound_Update();
    // Voices are released while the device is still loaded.
    FreeGroups();
    WaveStream_Stop();
    PDReleaseDirectSound();
    const int32_t result = bz_Sound_DestroyPools();
    s.initialised = 0;
    return result;
}

int32_t bz_Sound_IsInitialised()
{
    return S().initialised;
}

int32_t bz_Sound_DestroyPools()
{
    bzSoundState &s = S();
    // The voice groups hold records of the voice pool: they go first, or the shut-down would
    // later walk the freed records and give them back to a pool that is no more.
    if (s.groups)
        FreeGroups();
    // The sets' data and paths are blocks of their own.
    while (s.sets)
        bzSound::FreeSet(s.sets);
    int32_t result = 0;
    // Each handle is zeroed, so a second call destroys nothing; the result is that of the last
    // pool destroyed.
    for (int32_t *pool : {&s.instancePool, &s.voicePool, &s.sourcePool})
    {
        if (*pool)
            result = bz_Pool_Destroy(*pool);
        *pool = 0;
    }
    bz_SoundSet_DestroyRecords();
    // Instances went with their pool, so the list is dropped without walking it.
    s.instances = nullptr;
    s.instanceCount = 0;
    return result;
}

int32_t bz_Sound_ResetPools()
{
    bz_Sound_DestroyPools();
    const int32_t code = MakePools();
    // Groups are remade only on a started layer, as their voices live in the new voice pool.
    if (code == 0 && S().initialised)
        return MakeGroup();
    return code;
}

float bz_Sound_Now()
{
    if (bz_Replay_IsPlayingBack())
        return bz_GetCurrentTime();
    // The frame's engine time since the mark, as the dynamics reads it: it stands still within
    // a frame and moves with the time mark.
    return static_cast<float>(bz_GetTimeMs()) * 0.001f;
}

void bz_Sound_Update()
{
    bzSoundState &s = S();
    // An end callback that stops every sound runs inside this walk: the walk takes it.
    if (!s.initialised || s.updating || !s.groups)
        return;
    s.updating = 1;
    // One time is read for the whole frame, so every instance and allocation sees the same now.
    const float now = bz_Sound_Now();
    bzSoundInstance *instance = s.instances;
    while (instance)
    {
        // The next pointer is taken first, because the instance may be freed during its turn.
        bzSoundInstance *next = instance->next;
        UpdateInstance(instance, now);
        instance = next;
    }
    // Voices are handed out only after every instance has had its turn and joined its group's
    // pending list.
    for (int32_t g = 0; g < s.groupCount; ++g)
        AllocateVoices(s.groups[g], now);
    PDSoundUpdate();
    s.updating = 0;
}

// ---------------------------------------------------------------------------------------
// Module settings

void bz_Sound_SetMasterVolume(float volume)
{
    // Each voice with an instance is marked, so the new volume reaches it on the next update.
    S().masterVolume = std::clamp(volume, 0.0f, 1.0f);
    for (bzSoundInstance *i = S().instances; i; i = i->next)
        bzSound::MarkVoice(i, BZ_VOICE_VOLUME);
    PDSoundSetMasterVolume(S().masterVolume);
}

float bz_Sound_GetMasterVolume()
{
    return S().masterVolume;
}

void bz_Sound_ClearListeners()
{
    // Only the count is cleared; the stored listener pointers are left but no longer read.
    S().listenerCount = 0;
    PDSoundSetListenerCount(0);
}

int32_t bz_Sound_AddListener(bzLump *listener)
{
    bzSoundState &s = S();
    // The result is the new listener's index (0 for the first); when full or given null, it is the
    // current count, which names no stored listener.
    if (s.listenerCount >= BZ_SOUND_MAX_LISTENERS || !listener)
        return s.listenerCount;
    s.listeners[s.listenerCount] = listener;
    PDSoundSetListenerCount(s.listenerCount + 1);
    return s.listenerCount++;
}

int32_t bz_Sound_GetListenerCount()
{
    return S().listenerCount;
}

void bz_Sound_SetFolder(const char *folder)
{
    char *out = S().folder;
    // A longer folder is cut to BZ_SOUND_FOLDER_SIZE - 1 characters and terminated; null gives an
    // empty folder.
    std::strncpy(out, folder ? folder : "", BZ_SOUND_FOLDER_SIZE - 1);
    out[BZ_SOUND_FOLDER_SIZE - 1] = 0;
}

const char *bz_Sound_GetFolder()
{
    return S().folder;
}

void bz_Sound_SetPriorityCallback(bzSoundPriorityFn callback)
{
    S().priority = callback;
}

void bz_Sound_SetSpeedOfSound(int32_t on)
{
    // Read by waiting instances: when off, they start without waiting for their start time.
    S().speedOfSound = on;
}

void bz_Sound_SetPositionalReplayOff(int32_t off)
{
    S().positionalReplayOff = off;
}

void bz_Sound_SetReciprocal(int32_t on)
{
    S().reciprocal = on;
}

void bz_Sound_SetMinSampleRate(uint32_t rate)
{
    S().minRate = rate;
}

void bz_Sound_SetMaxSampleRate(uint32_t rate)
{
    S().maxRate = rate;
}

uint32_t bz_Sound_GetMinSampleRate()
{
    return S().minRate;
}

uint32_t bz_Sound_GetMaxSampleRate()
{
    return S().maxRate;
}

const bzVoiceGroup *bz_Sound_GetVoiceGroup()
{
    return S().groups;
}

bzSoundInstance *bz_Sound_FirstInstance()
{
    return S().instances;
}

int32_t bz_Sound_GetInstanceCount()
{
    return S().instanceCount;
}

bzSoundSet *bz_SoundSet_FromId(uint32_t id)
{
    return FindById(S().sets, id);
}

bzSoundInstance *bz_SoundInstance_FromId(uint32_t id)
{
    return FindById(S().instances, id);
}
