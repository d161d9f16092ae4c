// The streaming thread and the main thread's commands.
#include "sound/WaveStream.h"

#include "pc/PcFile.h"
#include "sound/SoundDevice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace
{
constexpr uint32_t kDescriptionSize = 36;
constexpr uint16_t kFormatPcm = 1;

bzWaveStream gStream;

// The thread's events, in the order of its wait, and the start event.
constexpr const char *kEventNames[BZ_WAVESTREAM_EVENTS] = {
    "sound stream - play pos passed", "sound stream - exit",          "sound stream - pause",
    "sound stream - resume",          "sound stream - update volume",
};
constexpr const char *kStartEventName = "sound stream - semiphore";

bool PlayableFormat(const PDWaveFormat &f)
{
    return f.formatTag == kFormatPcm && (f.channels == 1 || f.channels == 2) &&
           (f.bitsPerSample == 8 || f.bitsPerSample == 16) &&
           f.samplesPerSecond >= PD_SOUND_FREQUENCY_MIN &&
           f.samplesPerSecond <= PD_SOUND_FREQUENCY_MAX;
}

// Enters the file's first chunk, which must be a "RIFF" form of type "WAVE", from the start of
// the file.
bool EnterWaveForm(bzWaveStream *s)
{
    bzRiffReader *r = &s->reader;
    RiffReader_Init(r, &s->file);
    if (RiffReader_NextChunk(r) != bz_RiffTag("RIFF") ||
        RiffReader_ReadU32(r) != bz_RiffTag("WAVE"))
        return false;
    RiffReader_Descend(r);
    return true;
}

// Reads the form's "fmt ", which must be PCM the device plays.
bool ReadFormat(bzWaveStream *s)
{
    bzRiffReader *r = &s->reader;
    if (!EnterWaveForm(s) || !RiffReader_FindChunk(r, bz_RiffTag("fmt ")) ||
        RiffReader_ChunkSize(r) < 16)
        return false;
    PDWaveFormat &f = s->format;
    f.formatTag = RiffReader_ReadU16(r);
    f.channels = RiffReader_ReadU16(r);
    f.samplesPerSecond = RiffReader_ReadU32(r);
    RiffReader_ReadU32(r); // the byte rate and block align are worked out from the rest
    RiffReader_ReadU16(r);
    f.bitsPerSample = RiffReader_ReadU16(r);
    if (!PlayableFormat(f))
        return false;
    f.blockAlign = static_cast<uint16_t>(f.channels * f.bitsPerSample / 8);
    f.averageBytesPerSecond = f.samplesPerSecond * f.blockAlign;
    f.extraSize = 0;
    return true;
}

// Walks from the start of the form to the bytes of its first "data" chunk, wherever it lies
// against "fmt ": the first walk (which sizes the data) and every rewind search the form from
// its start, so they take the same chunk. A walk that went on from "fmt " would take a "data"
// after it the first time and the form's first one on every rewind, and would not find one
// that comes before "fmt " at all.
bool SeekToData(bzWaveStream *s, bool first)
{
    bzRiffReader *r = &s->reader;
    if (!EnterWaveForm(s) || !RiffReader_FindChunk(r, bz_RiffTag("data")))
        return false;
    if (first)
    {
        const uint32_t length = static_cast<uint32_t>(std::max(s->file.length, 0));
        const uint32_t inFile = length > r->position ? length - r->position : 0;
        s->dataStart = r->position;
        s->dataSize = std::min(RiffReader_ChunkSize(r), inFile);
        s->dataSize -= s->dataSize % s->format.blockAlign;
    }
    s->dataLeft = s->dataSize;
    return true;
}

// Reads up to count bytes of "data" in this pass.
uint32_t ReadData(bzWaveStream *s, uint8_t *to, uint32_t count)
{
    const uint32_t got = RiffReader_Read(&s->reader, std::min(count, s->dataLeft), to);
    // A file cut short ends the pass where it ends.
    s->dataLeft = got < std::min(count, s->dataLeft) ? 0 : s->dataLeft - got;
    return got;
}

// Fills count bytes with data, going back to the start of the data as often as it runs out;
// data that holds nothing leaves silence.
void ReadLooping(bzWaveStream *s, uint8_t *to, uint32_t count)
{
    uint32_t done = ReadData(s, to, count);
    while (done < count)
    {
        const uint32_t got = SeekToData(s, false) ? ReadData(s, to + done, count - done) : 0;
        if (got == 0)
        {
            std::memset(to + done, s->format.bitsPerSample == 8 ? 0x80 : 0, count - done);
            return;
        }
        done += got;
    }
}

// Locks bytes at the offset as one region, fills them from the file (looping it as often as it
// runs out, also in the first fill of the whole buffer, so that a file shorter than the buffer
// leaves no stale or silent stretch), unlocks. False when the lock fails or hands out a second
// region: nothing is read then.
bool FillRegion(bzWaveStream *s, uint32_t offset, uint32_t bytes, uint32_t flags)
{
    void *first = nullptr;
    void *second = nullptr;
    uint32_t firstBytes = 0;
    uint32_t secondBytes = 0;
    if (bzgSoundDevice.lock(s->buffer, offset, bytes, &first, &firstBytes, &second, &secondBytes,
                            flags) != PD_SOUND_OK)
        return false;
    const bool whole = !second && firstBytes == bytes;
    if (whole)
        ReadLooping(s, static_cast<uint8_t *>(first), firstBytes);
    bzgSoundDevice.unlock(s->buffer, first, firstBytes, second, secondBytes);
    return whole;
}

// Refills every block the play cursor has left since the last refill, the one that is playing
// never: the position events are kept until the thread takes them, so one wake may stand for
// several passed positions. A lock that fails ends the refill with the write position where it
// was: that block is tried again at the next wake.
void Refill(bzWaveStream *s)
{
    for (uint32_t n = 0; n < BZ_WAVESTREAM_BLOCKS - 1; ++n)
    {
        uint32_t play = 0;
        if (bzgSoundDevice.getPosition(s->buffer, &play, nullptr) != PD_SOUND_OK)
            return;
        if (play >= s->writePosition && play < s->writePosition + s->blockSize)
            return;
        if (!FillRegion(s, s->writePosition, s->blockSize, 0))
            return;
        s->writePosition = (s->writePosition + s->blockSize) % s->bufferSize;
    }
}

// Opens the disk file into a file record of the caller's, outside the engine's file table.
bool OpenPlain(const char *path, bzFileHandle *file)
{
    std::FILE *stream = PDFileOpen(path, "rb");
    if (!stream)
        return false;
    *file = {};
    file->stream = stream;
    file->length = std::max(PDFileStreamLength(stream), 0);
    file->inUse = 1;
    return true;
}

bool MakeBuffer(bzWaveStream *s)
{
    s->blockSize = s->format.averageBytesPerSecond;
    s->bufferSize = BZ_WAVESTREAM_BLOCKS * s->blockSize;
    const PDSoundBufferDesc desc = {kDescriptionSize, BZ_WAVESTREAM_BUFFER_FLAGS, s->bufferSize,
                                    &s->format};
    s->buffer = bzgSoundDevice.createBuffer(&desc, nullptr);
    if (!s->buffer)
        return false;
    PDSoundNotify notify[BZ_WAVESTREAM_BLOCKS];
    for (uint32_t i = 0; i < BZ_WAVESTREAM_BLOCKS; ++i)
        notify[i] = {(i + 1) * s->blockSize - 1, s->events[BZ_WAVESTREAM_POSITION_PASSED]};
    bzgSoundDevice.setNotifications(s->buffer, BZ_WAVESTREAM_BLOCKS, notify);
    return true;
}

// What the thread leaves behind as it ends: no buffer, no events, no file.
void EndThread(bzWaveStream *s)
{
    if (s->buffer)
    {
        bzgSoundDevice.stopBuffer(s->buffer);
        bzgSoundDevice.release(s->buffer);
        s->buffer = nullptr;
    }
    for (PDEvent *&e : s->events)
    {
        PDEvent_Destroy(e);
        e = nullptr;
    }
    if (s->file.inUse)
        bz_FileClose(&s->file);
    s->file = {};
    PDEvent_Set(s->started);
}

void StreamThread(bzWaveStream *s)
{
    for (int32_t i = 0; i < BZ_WAVESTREAM_EVENTS; ++i)
        s->events[i] = PDEvent_Create(kEventNames[i]);
    bzErrorCode failure = BZ_ERROR_NONE;
    if (!std::all_of(s->events, s->events + BZ_WAVESTREAM_EVENTS,
                     [](PDEvent *e) { return e != nullptr; }))
        failure = BZ_ERROR_NO_MEMORY;
    else if (!OpenPlain(s->path, &s->file))
        failure = BZ_ERROR_FILE_NOT_FOUND;
    else if (!ReadFormat(s) || !SeekToData(s, true))
        failure = BZ_ERROR_BAD_DATA_FORMAT;
    else if (!MakeBuffer(s))
        failure = BZ_ERROR_SOUND_BUFFER;
    else
    {
        s->writePosition = 0;
        // A first fill that could not lock the buffer left nothing of the music in it: playing
        // it would sound whatever the buffer held, so the stream ends instead of starting.
        if (!FillRegion(s, 0, s->bufferSize, PD_SOUNDLOCK_ENTIREBUFFER))
            failure = BZ_ERROR_SOUND_BUFFER;
    }
    if (failure != BZ_ERROR_NONE)
    {
        s->failed = failure;
        EndThread(s);
        return;
    }
    bzgSoundDevice.play(s->buffer, PD_SOUNDPLAY_LOOPING);
    PDEvent_Set(s->started);
    for (;;)
    {
        const int32_t which = PDEvent_WaitAny(s->events, BZ_WAVESTREAM_EVENTS, -1);
        if (which == BZ_WAVESTREAM_EXIT)
            break;
        switch (which)
        {
        case BZ_WAVESTREAM_POSITION_PASSED: Refill(s); break;
        case BZ_WAVESTREAM_PAUSE: bzgSoundDevice.stopBuffer(s->buffer); break;
        case BZ_WAVESTREAM_RESUME: bzgSoundDevice.play(s->buffer, PD_SOUNDPLAY_LOOPING); break;
        case BZ_WAVESTREAM_VOLUME: bzgSoundDevice.setVolume(s->buffer, s->volume); break;
        default: break;
        }
    }
    EndThread(s);
}
} // namespace

bzErrorCode WaveStream_Open(const char *name)
{
    if (!name)
        return bzgLastError = BZ_ERROR_INVALID_PARAMETER;
    char path[BZ_WAVESTREAM_PATH_SIZE];
    if (std::strstr(name, ".wav"))
        std::snprintf(path, sizeof path, "%s", name);
    else
        std::snprintf(path, sizeof path, "%s.wav", name);
    bzFileHandle probe;
    if (!OpenPlain(path, &probe))
        return bzgLastError = BZ_ERROR_FILE_NOT_FOUND;
    bz_FileClose(&probe);
    // One stream at a time: a second thread would take over the record (its events, buffer and
    // file) under the first, so a running stream ends before the next starts.
    WaveStream_Stop();
    bzWaveStream *s = &gStream;
    std::memcpy(s->path, path, sizeof path);
    s->failed = BZ_ERROR_NONE;
    s->started = PDEvent_Create(kStartEventName);
    if (!s->started)
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    try
    {
        s->thread = std::thread(StreamThread, s);
    }
    catch (const std::system_error &)
    {
        // No thread could be had: no stream, as for a file that cannot be opened.
        PDEvent_Destroy(s->started);
        s->started = nullptr;
        return bzgLastError = BZ_ERROR_NO_MEMORY;
    }
    PDEvent_Wait(s->started, -1);
    const bzErrorCode failure = s->failed;
    if (failure == BZ_ERROR_NONE)
        return BZ_ERROR_NONE;
    WaveStream_Stop();
    return bzgLastError = failure;
}

void WaveStream_SetVolume(float volume)
{
    bzWaveStream *s = &gStream;
    if (!s->events[BZ_WAVESTREAM_VOLUME])
        return;
    s->volume = bz_Sound_VolumeToHundredths(volume);
    PDEvent_Set(s->events[BZ_WAVESTREAM_VOLUME]);
}

void WaveStream_Pause(int32_t pause)
{
    bzWaveStream *s = &gStream;
    PDEvent *pauseEvent = s->events[BZ_WAVESTREAM_PAUSE];
    PDEvent *resumeEvent = s->events[BZ_WAVESTREAM_RESUME];
    if (!pauseEvent || !resumeEvent)
        return;
    // The later command replaces an earlier one the thread has not taken yet.
    PDEvent_Reset(pause ? resumeEvent : pauseEvent);
    PDEvent_Set(pause ? pauseEvent : resumeEvent);
}

void WaveStream_Stop()
{
    bzWaveStream *s = &gStream;
    if (!s->thread.joinable())
        return;
    if (s->events[BZ_WAVESTREAM_EXIT])
        PDEvent_Set(s->events[BZ_WAVESTREAM_EXIT]);
    s->thread.join();
    PDEvent_Destroy(s->started);
    s->started = nullptr;
}

void WaveStream_StopAlias()
{
    WaveStream_Stop();
}

void WaveStream_Clear()
{
    WaveStream_Stop();
    bzWaveStream *s = &gStream;
    std::fill(std::begin(s->events), std::end(s->events), nullptr);
    s->started = nullptr;
    s->file = {};
    s->reader = {};
    s->format = {};
    s->dataStart = s->dataSize = s->dataLeft = 0;
    s->volume = 0;
    s->path[0] = '\0';
    s->blockSize = s->bufferSize = s->writePosition = 0;
    s->buffer = nullptr;
    s->failed = BZ_ERROR_NONE;
}

int32_t WaveStream_InitFlags(int32_t *first, int32_t, int32_t *second)
{
    *first = 1;
    *second = 0;
    return 0;
}

void WaveStream_ReverseChain(bzWaveChain *chain)
{
    if (!chain)
        return;
    bzWaveChainLink *oldHead = chain->head;
    bzWaveChainLink *reversed = nullptr;
    for (bzWaveChainLink *link = oldHead; link;)
    {
        bzWaveChainLink *next = link->next;
        link->next = reversed;
        reversed = link;
        link = next;
    }
    chain->head = reversed;
    chain->next = oldHead;
}

int32_t WaveStream_IsRunning()
{
    return gStream.thread.joinable() ? 1 : 0;
}

const bzWaveStream *WaveStream_Record()
{
    return &gStream;
}
