// The sound device of the PC: a device with secondary buffers in the manner of the platform's
// classic sound interface, mixed by our own mixer into the system's audio output (float
// stereo). A buffer holds PCM frames (8-bit unsigned or 16-bit signed, mono or stereo) and
// plays once or in a loop at its own frequency, with a volume and a pan in hundredths of a
// decibel, an optional 3-D placement relative to the listener's head, and notification
// positions that set events as the play cursor passes them.
//
// Threads: any thread may call these functions; they take the device lock for a short time
// only. The audio callback takes the same lock while it mixes one period, and never waits on
// anything else. Lock and unlock hand out the buffer's own memory: writing a region that is
// being played is the caller's business, as on the platform.
#pragma once

#include "pc/PcEvent.h"

#include <cstdint>

// The wave format of a buffer, field for field the platform's WAVEFORMATEX.
struct PDWaveFormat
{
    uint16_t formatTag; // 1: PCM
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// Results.
enum : int32_t
{
    PD_SOUND_OK = 0,
    PD_SOUND_NO_DEVICE = 1,     // the device is not started
    PD_SOUND_INVALID_PARAM = 2, // a value out of range, a format the mixer cannot play
    PD_SOUND_NO_BUFFER = 3,     // a null or unknown buffer
    PD_SOUND_OUT_OF_MEMORY = 4,
    PD_SOUND_BAD_LOCK = 5, // an unlock of pointers the buffer did not hand out
};

// Buffer description flags.
constexpr uint32_t PD_SOUNDBUFFER_CTRL3D = 0x10;
constexpr uint32_t PD_SOUNDBUFFER_CTRLFREQUENCY = 0x20;
constexpr uint32_t PD_SOUNDBUFFER_CTRLPAN = 0x40;
constexpr uint32_t PD_SOUNDBUFFER_CTRLVOLUME = 0x80;
constexpr uint32_t PD_SOUNDBUFFER_CTRLPOSITIONNOTIFY = 0x100;
constexpr uint32_t PD_SOUNDBUFFER_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t PD_SOUNDBUFFER_LOCDEFER = 0x40000;

// Lock flags, play flags, status bits.
constexpr uint32_t PD_SOUNDLOCK_FROMWRITECURSOR = 1;
constexpr uint32_t PD_SOUNDLOCK_ENTIREBUFFER = 2;
constexpr uint32_t PD_SOUNDPLAY_LOOPING = 1;
constexpr uint32_t PD_SOUNDSTATUS_PLAYING = 1;
constexpr uint32_t PD_SOUNDSTATUS_LOOPING = 4;

// Volume and pan limits (hundredths of a decibel), frequency limits (Hz), 3-D modes.
constexpr int32_t PD_SOUND_VOLUME_MIN = -10000; // silence
constexpr int32_t PD_SOUND_VOLUME_MAX = 0;
constexpr int32_t PD_SOUND_PAN_LEFT = -10000;
constexpr int32_t PD_SOUND_PAN_RIGHT = 10000;
constexpr uint32_t PD_SOUND_FREQUENCY_MIN = 100;
constexpr uint32_t PD_SOUND_FREQUENCY_MAX = 200000;
constexpr uint32_t PD_SOUND_FREQUENCY_ORIGINAL = 0;
constexpr uint32_t PD_SOUND_3D_NORMAL = 0;
constexpr uint32_t PD_SOUND_3D_HEADRELATIVE = 1;
constexpr uint32_t PD_SOUND_3D_DISABLE = 2;
// A notification offset that fires when the buffer stops.
constexpr uint32_t PD_SOUND_NOTIFY_STOP = 0xFFFFFFFFu;
constexpr uint32_t PD_SOUND_MAX_BUFFERS = 256;
constexpr uint32_t PD_SOUND_MAX_NOTIFICATIONS = 16;

struct PDSoundCaps
{
    uint32_t minSecondaryRate;
    uint32_t maxSecondaryRate;
    uint32_t deviceRate; // frames a second of the output
};

struct PDSoundBufferDesc
{
    uint32_t size;        // 36, the platform's description size
    uint32_t flags;       // PD_SOUNDBUFFER_*
    uint32_t bufferBytes; // whole frames
    const PDWaveFormat *format;
};

struct PDSoundNotify
{
    uint32_t offset; // byte offset in the buffer, or PD_SOUND_NOTIFY_STOP
    PDEvent *event;
};

struct PDSoundBuffer;

// Opens the system's audio output (SDL's driver of that name, or the default for null) at the
// rate and starts mixing. A failure leaves no device and is not an error of the program: the
// result says why, and every buffer operation then finds no buffer.
int32_t PDSound_Start(const char *driver, uint32_t rate);
// A device without output whose mixed frames the caller takes with PDSound_Mix (for tools and
// tests that need the mix at a known moment).
int32_t PDSound_StartWithoutOutput(uint32_t rate);
// Mixes the next frames of a device without output into out (2 floats a frame, left first).
int32_t PDSound_Mix(float *out, uint32_t frames);
// Stops the output and frees every buffer still made.
void PDSound_Stop();
int32_t PDSound_IsStarted();
int32_t PDSound_GetCaps(PDSoundCaps *caps);
// Chooses the mixer's fast loop (the default) or its plain reference loop; both give the same
// frames.
void PDSound_SetFastMix(int32_t fast);
// Frames mixed since the start (for tests that wait on the output).
uint64_t PDSound_FramesMixed();

// A secondary buffer: null (and the reason in *result when given) without a device, for a
// format other than 8 or 16-bit PCM of 1 or 2 channels at 100-200,000 Hz, a size that is not
// whole frames, or no memory. The buffer starts silent-free: volume 0, pan 0, its format's
// frequency, stopped at 0, filled with silence.
// The buffer's record is one of the device's own; its sample memory is taken from the heap.
PDSoundBuffer *PDSoundBuffer_Create(const PDSoundBufferDesc *desc, int32_t *result);
// A buffer that shares the original's sample memory (what is written into one is in both) and
// format, with its own control flags and its own state, starting as a new buffer does (the
// platform's duplicate keeps the original's controls; here each voice asks for its own, as it
// would of a new buffer). Takes nothing from the heap. Null (and the reason in *result) without
// a device, for an unknown original, or when all buffers are taken. The memory lives on until
// the last buffer holding it is released.
PDSoundBuffer *PDSoundBuffer_Duplicate(PDSoundBuffer *original, uint32_t flags, int32_t *result);
void PDSoundBuffer_Release(PDSoundBuffer *buffer);
// Hands out the region of bytes from offset (or from the write cursor, or the whole buffer):
// a region that runs past the end comes back as two, the second from the start.
int32_t PDSoundBuffer_Lock(PDSoundBuffer *buffer, uint32_t offset, uint32_t bytes, void **first,
                           uint32_t *firstBytes, void **second, uint32_t *secondBytes,
                           uint32_t flags);
int32_t PDSoundBuffer_Unlock(PDSoundBuffer *buffer, void *first, uint32_t firstBytes, void *second,
                             uint32_t secondBytes);
// Plays from the play cursor, once or looping; playing again only changes the loop flag.
int32_t PDSoundBuffer_Play(PDSoundBuffer *buffer, uint32_t flags);
// Stops and keeps the play cursor.
int32_t PDSoundBuffer_Stop(PDSoundBuffer *buffer);
// PD_SOUNDSTATUS_* bits; a buffer that played once stops by itself at its end (cursor at 0).
int32_t PDSoundBuffer_GetStatus(PDSoundBuffer *buffer, uint32_t *status);
// The play cursor and the write cursor (where it is safe to write, a mixing period ahead).
int32_t PDSoundBuffer_GetCurrentPosition(PDSoundBuffer *buffer, uint32_t *play, uint32_t *write);
int32_t PDSoundBuffer_SetCurrentPosition(PDSoundBuffer *buffer, uint32_t offset);
// -10000..0 hundredths of a decibel: gain 10^(volume / 2000), -10000 silence.
int32_t PDSoundBuffer_SetVolume(PDSoundBuffer *buffer, int32_t volume);
int32_t PDSoundBuffer_GetVolume(PDSoundBuffer *buffer, int32_t *volume);
// -10000..10000: a positive pan attenuates the left side by that much, a negative one the right.
int32_t PDSoundBuffer_SetPan(PDSoundBuffer *buffer, int32_t pan);
// 100..200,000 Hz, or 0 for the format's own rate.
int32_t PDSoundBuffer_SetFrequency(PDSoundBuffer *buffer, uint32_t frequency);
int32_t PDSoundBuffer_GetFrequency(PDSoundBuffer *buffer, uint32_t *frequency);
// Events set as the play cursor passes byte offsets (at most 16); only while stopped.
int32_t PDSoundBuffer_SetNotificationPositions(PDSoundBuffer *buffer, uint32_t count,
                                               const PDSoundNotify *notifies);

// The 3-D part of a buffer made with PD_SOUNDBUFFER_CTRL3D (PD_SOUND_NO_BUFFER otherwise).
// The listener stands at the origin looking along +z with +x to its right. Inside the minimum
// distance the gain is 1, out to the maximum it falls as minimum / distance, beyond it is held;
// the side the sound comes from sets the pan.
int32_t PDSoundBuffer_Set3DMode(PDSoundBuffer *buffer, uint32_t mode);
int32_t PDSoundBuffer_Set3DPosition(PDSoundBuffer *buffer, float x, float y, float z);
int32_t PDSoundBuffer_Set3DDistances(PDSoundBuffer *buffer, float minimum, float maximum);
