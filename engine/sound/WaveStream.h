// One long PCM wave file (the music) streamed in a loop: a thread of its own reads the file
// into a looping device buffer of four one-second blocks and refills each block once the play
// cursor has passed it. The main thread opens the stream, sets its volume, pauses or resumes
// it and stops it, only through events; commands given while the thread is busy are kept, and
// a later pause or resume replaces an earlier one not yet taken.
//
// The file is a loose file on disk (never inside an archive), read through the RIFF reader
// over a file record of the stream's own, so the thread takes nothing from the memory manager
// and no entry of the engine's file table.
#pragma once

#include "core/Error.h"
#include "pc/PcEvent.h"
#include "pc/PcSound.h"
#include "sound/RiffReader.h"

#include <atomic>
#include <cstdint>
#include <thread>

constexpr int32_t BZ_WAVESTREAM_PATH_SIZE = 260;
constexpr uint32_t BZ_WAVESTREAM_BLOCKS = 4;
// The stream buffer: position reporting, position notifications, volume control.
constexpr uint32_t BZ_WAVESTREAM_BUFFER_FLAGS = 0x10180;

// The thread's events, in the order of its wait.
enum : int32_t
{
    BZ_WAVESTREAM_POSITION_PASSED, // "sound stream - play pos passed"
    BZ_WAVESTREAM_EXIT,            // "sound stream - exit"
    BZ_WAVESTREAM_PAUSE,           // "sound stream - pause"
    BZ_WAVESTREAM_RESUME,          // "sound stream - resume"
    BZ_WAVESTREAM_VOLUME,          // "sound stream - update volume"
    BZ_WAVESTREAM_EVENTS,
};

struct bzWaveStream
{
    PDEvent *events[BZ_WAVESTREAM_EVENTS]; // made by the thread, closed as it ends
    PDEvent *started;  // "sound stream - semiphore": set by the thread once started, and as it ends
    bzFileHandle file; // the stream's own record over the disk file
    bzRiffReader reader;
    PDWaveFormat format;
    uint32_t dataStart; // file position of the "data" chunk's bytes
    uint32_t dataSize;  // whole frames of "data" the file holds
    uint32_t dataLeft;  // bytes of "data" still to read in this pass
    std::thread thread;
    std::atomic<int32_t> volume; // hundredths of a decibel
    char path[BZ_WAVESTREAM_PATH_SIZE];
    uint32_t blockSize;  // one second, whole frames
    uint32_t bufferSize; // four blocks
    uint32_t writePosition;
    PDSoundBuffer *buffer;
    // Why the thread ended before playing (the file, its format, the buffer or its first fill);
    // BZ_ERROR_NONE once it plays.
    std::atomic<bzErrorCode> failed;
};

// Streams the file "<name>.wav" (a name holding ".wav" is used as it is) in a loop. Nothing
// happens when the file cannot be opened for reading. A stream already running is stopped
// first. Returns once the thread has started playing (BZ_ERROR_NONE), or has ended because the
// file is not a PCM wave it can play (BZ_ERROR_BAD_DATA_FORMAT) or no buffer could be made or
// filled (BZ_ERROR_SOUND_BUFFER); then nothing plays and the failure's code is also left in
// bzgLastError. BZ_ERROR_FILE_NOT_FOUND when the file cannot be opened, BZ_ERROR_NO_MEMORY when
// no thread or event could be had, BZ_ERROR_INVALID_PARAMETER for a null name.
bzErrorCode WaveStream_Open(const char *name);
// The stream's volume (0..1): hundredths of a decibel kept and handed to the thread.
void WaveStream_SetVolume(float volume);
// Pauses (non-zero) or resumes (zero) the stream.
void WaveStream_Pause(int32_t pause);
// Ends the thread and waits for it; nothing when no stream runs.
void WaveStream_Stop();
void WaveStream_StopAlias();
// Stops a running stream and clears the record.
void WaveStream_Clear();
// Stores 1 and 0 in the two outputs; result 0.
int32_t WaveStream_InitFlags(int32_t *first, int32_t unused, int32_t *second);
// A singly linked chain: each link's first word is the next link.
struct bzWaveChainLink
{
    bzWaveChainLink *next;
};
// A chain's record: its head word, and the next word, which keeps the old head after a reversal.
struct bzWaveChain
{
    bzWaveChainLink *head;
    bzWaveChainLink *next;
};
// Reverses the chain in place: the last link becomes the head, and the old head, now the last
// link, is kept in the record's next word.
void WaveStream_ReverseChain(bzWaveChain *chain);
// 1 while the thread runs.
int32_t WaveStream_IsRunning();
// The module's record, for inspection.
const bzWaveStream *WaveStream_Record();
