// The records of the engine's sound: a loaded wave sample (sound set), one playing occurrence
// of it (instance) and one of the device voices that sound instances. The wave files fill the
// sets, the voice operations of SoundVoice.h read instances and sets and drive the voices'
// device buffers; the sound layer above owns the lists and the rules that tie them together.
#pragma once

#include "maths/Types.h"
#include "pc/PcSound.h"

#include <cstdint>

struct bzLump;
struct bzSoundSource;
struct bzSoundInstance;
struct bzVoice;
struct bzVoiceGroup;

constexpr int32_t BZ_SOUND_NAME_SIZE = 32;

// Set flags.
enum : uint32_t
{
    BZ_SOUNDSET_REVERSED = 0x1,       // the sample data is stored reversed
    BZ_SOUNDSET_DISTANCE_DELAY = 0x2, // start late by the distance to the listener
};

// Instance flags.
enum : uint32_t
{
    BZ_SOUND_LOOP = 0x1,
    BZ_SOUND_MUTED = 0x2,
    BZ_SOUND_FREE_WHEN_DONE = 0x4,
    BZ_SOUND_ON_LUMP = 0x10,
    BZ_SOUND_POSITION = 0x20,
    BZ_SOUND_DIRECTION = 0x40,
    BZ_SOUND_VELOCITY = 0x80,
    BZ_SOUND_OWN_CONE = 0x100,
    BZ_SOUND_PLACE_EVERY_FRAME = 0x200,
    BZ_SOUND_PLAY_RANGE = 0x400,
    BZ_SOUND_CATCH_UP = 0x800,
};

// Instance states.
enum : uint32_t
{
    BZ_SOUND_IDLE = 0,
    BZ_SOUND_WAITING = 1, // for the sound to arrive (distance delay)
    BZ_SOUND_PLAYING = 2,
    BZ_SOUND_PAUSED = 3,
    BZ_SOUND_STOPPING = 4,
    BZ_SOUND_RELEASED = 5, // its set has been freed
};

// Voice update bits.
enum : uint16_t
{
    BZ_VOICE_VOLUME = 0x1,
    BZ_VOICE_FREQUENCY = 0x2,
    BZ_VOICE_TIME_SCALE = 0x4,
    BZ_VOICE_RANGE = 0x8,
    BZ_VOICE_3D_POSITION = 0x10,
    BZ_VOICE_3D_DISTANCES = 0x20,
    BZ_VOICE_PLAY_RANGE = 0x40,
    BZ_VOICE_RESTART = 0x80,
    BZ_VOICE_SET_POSITION = 0x100,
    BZ_VOICE_CREATE_BUFFER = 0x200,
    BZ_VOICE_ALL = 0xFFFF,
};

struct bzSoundSet
{
    uint32_t flags; // BZ_SOUNDSET_*
    char name[BZ_SOUND_NAME_SIZE];
    char *path; // owned copy of the file path
    int32_t references;
    uint32_t dataSize;   // bytes
    float sampleRate;    // frames a second
    float distanceScale; // 0: none
    float duration;      // seconds
    uint32_t bitsPerSample;
    uint32_t channels;
    uint32_t formatTag; // 1: PCM
    uint32_t defaultFlags;
    float defaultVolume;
    float defaultSpeed;
    float defaultTimeScale;
    float defaultStart;
    float defaultEnd;
    float defaultPosition;
    float defaultMaxPlayTime;
    float defaultPlayRange[2];
    const bzV3 *defaultReferences[3]; // position, direction, velocity
    float defaultMinDistance;
    float defaultMaxDistance;
    bzSoundSource *source;
    bzSoundSet *next;
    bzSoundSet *nextInSource;
    PDWaveFormat format;
    uint8_t *data; // owned block of dataSize bytes
    uint32_t id;   // names the set in replay events; never given twice in a run
    // The device buffer holding a copy of the data, made when the set is loaded; each voice
    // given the set sounds a duplicate of it, so that a voice changing hands in the frame takes
    // nothing from the heap. Null without a device.
    PDSoundBuffer *buffer;
};

// A named group of sets, in a tree of sources; its volume scales every instance of its sets.
struct bzSoundSource
{
    char name[BZ_SOUND_NAME_SIZE];
    int32_t setCount;
    bzSoundSet *firstSet; // chained through the sets' nextInSource
    float volume;         // 1.0; a muted source keeps its volume negated
    bzSoundSource *parent;
    bzSoundSource *firstChild;
    bzSoundSource *nextSibling;
};

struct bzSoundInstance
{
    uint32_t flags; // BZ_SOUND_*
    float volume;
    float speed;
    float timeScale;
    float start;
    float end;
    float position;
    float maxPlayTime;
    // The lump (flag 16) or the play range's start (flag 0x400), and the position vector or
    // the play range's end.
    union
    {
        bzLump *lump;
        float playRangeStart;
    };
    union
    {
        const bzV3 *positionRef;
        float playRangeEnd;
    };
    const bzV3 *directionRef;
    const bzV3 *velocityRef;
    float relative[3]; // listener-relative position
    // Worked out with the relative position, in the same listener's frame: the way the sound
    // faces (its direction vector, else away from the listener: the negated relative position
    // normalised, or (1, 0, 0) at the listener) and its velocity ((0, 0, 0) without a velocity
    // vector). The device places a sound by its position and distances only.
    float coneOrientation[3];
    float velocity[3];
    float coneInside;
    float coneOutside;
    float minDistance;
    float maxDistance;
    void (*endCallback)(bzSoundInstance *instance);
    bzSoundSet *set;
    bzVoice *voice;
    bzVoiceGroup *group;
    uint32_t state;
    bzSoundInstance *next;
    bzSoundInstance *nextPending;
    float startTime;
    float stopTime;
    uint32_t user[2];
    uint32_t id;       // names the instance in replay events; never given twice in a run
    bzV3 heldPosition; // a position the instance keeps itself (replayed positional sounds)
};

struct bzVoice
{
    bzSoundInstance *instance; // null when free
    uint8_t group;
    uint8_t index;
    uint16_t update; // BZ_VOICE_*
    float effectiveVolume;
    PDSoundBuffer *buffer;
    PDSoundBuffer *buffer3D; // the buffer's 3-D part, for 3-D instances
    bzVoice *previous;
    bzVoice *next;
};

// A group of voices with the instances waiting for one.
struct bzVoiceGroup
{
    int32_t total;
    int32_t freeCount;
    bzVoice *freeList;
    bzVoice *busyList;
    int32_t pendingCount;
    bzSoundInstance *pending; // chained through the instances' nextPending
};
