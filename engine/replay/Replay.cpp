#include "replay/Replay.h"

#include "replay/ReplayDiagnostics.h"
#include "replay/ReplayState.h"

#include "core/Clock.h"
#include "core/Memory.h"
#include "core/TimingStats.h"

#include <cstring>

bzReplayState bzgReplay;

namespace
{
constexpr uint32_t kRingCodeSizes[] = {0, 10000, 100000, 1000000};

uint32_t RoundUp4(uint64_t bytes)
{
    return static_cast<uint32_t>((bytes + 3) & ~uint64_t{3});
}

void WriteU16(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

uint32_t ReadU16(const uint8_t *at)
{
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}

// The clock's services: installed at the start, removed at shut-down.
float ClockEffectiveRate()
{
    return bz_Replay_GetEffectiveRate();
}

void ClockLateTime(int32_t negativeWaitMs)
{
    // The overrun in ms times the whole-number part of the effective rate.
    const int64_t whole = static_cast<int64_t>(bz_Replay_GetEffectiveRate());
    const int64_t lag = static_cast<int64_t>(bzgReplay.lag) - int64_t{negativeWaitMs} * whole;
    bzgReplay.lag = static_cast<int32_t>(lag > INT32_MAX   ? INT32_MAX
                                         : lag < INT32_MIN ? INT32_MIN
                                                           : lag);
}

void InstallClockServices()
{
    const bzClockReplayServices services = {&bzgReplay.timing, ClockEffectiveRate, ClockLateTime,
                                            bz_Replay_UpdateFrameTiming};
    bz_Clock_SetReplayServices(&services);
}

bzReplayChunk *ChunkOf(int32_t handle)
{
    if (handle <= 0 || handle > bzgReplay.chunkCount || !bzgReplay.chunks)
        return nullptr;
    bzReplayChunk *chunk = bzgReplay.chunks[handle - 1];
    return chunk && chunk->inUse ? chunk : nullptr;
}

void FreeChunks()
{
    if (bzgReplay.chunks)
    {
        for (int32_t i = 0; i < bzgReplay.chunkCount; ++i)
        {
            if (bzReplayChunk *chunk = bzgReplay.chunks[i])
            {
                bz_MemFree(chunk->start);
                bz_MemFree(chunk);
            }
        }
        bz_MemFree(bzgReplay.chunks);
    }
    bzgReplay.chunks = nullptr;
    bzgReplay.chunkCount = 0;
}

void ReleaseRing()
{
    bz_MemFree(bzgReplay.ringBlock);
    bzgReplay.ringBlock = nullptr;
    bzgReplay.ringSize = 0;
    bzgReplay.start = bzgReplay.end = bzgReplay.write = nullptr;
    bzgReplay.oldest = bzgReplay.highWater = bzgReplay.play = bzgReplay.used = nullptr;
}

// Room in the chunk for one more event of the given bytes, within the record's limits.
bool EventFits(const bzReplayChunk *chunk, uint64_t bytes)
{
    if (chunk->count >= BZ_REPLAY_MAX_EVENTS)
        return false;
    const uint64_t used = static_cast<uint64_t>(chunk->write - chunk->start);
    if (used + bytes > chunk->size)
        return false;
    return (used + bytes + 4) / 4 <= BZ_REPLAY_MAX_RECORD_WORDS;
}

// The start of a write of one event: its session's key and data sizes, or false.
bool PrepareEvent(int32_t handle, uintptr_t key, const void *data, bzReplayChunk **outChunk,
                  uint32_t *outKeyBytes, uint64_t *outSize)
{
    if (!bzReplay::Recording())
        return false;
    bzReplayChunk *chunk = ChunkOf(handle);
    if (!chunk || !chunk->owner)
        return false;
    const bzReplaySession *session = chunk->owner;
    uint64_t size = session->elementSize;
    if (size == 0 && session->size)
        size = (uint64_t{session->size(key, data)} + 3) & ~uint64_t{3};
    *outChunk = chunk;
    *outKeyBytes = bzReplay::KeyBytes(session);
    *outSize = size;
    return true;
}

void StoreKey(uint8_t *at, uintptr_t key)
{
    for (uint32_t i = 0; i < sizeof key; ++i)
        at[i] = static_cast<uint8_t>(key >> (8 * i));
}

// Drops the oldest record to make room for a record at the given place: the next one becomes
// the oldest; past the high-water end the records from the ring start are the oldest; none
// when the walk reached the newest end.
void DropOldest(uint8_t *place)
{
    bzReplayState &r = bzgReplay;
    uint8_t *next = bzReplay::NextRecord(r.oldest);
    if (next == r.write)
    {
        r.oldest = nullptr;
        return;
    }
    if (next == r.start)
    {
        r.highWater = place;
        r.oldest = r.write > r.start ? r.start : nullptr;
        return;
    }
    r.oldest = next;
}

bool SessionIsLive(const bzReplaySession *session)
{
    if (!session)
        return false;
    for (uint32_t i = 0; i < bzgReplay.sessionCounter; ++i)
        if (bzgReplay.table[i] == session)
            return !session->deleted;
    return false;
}
} // namespace

// ---------------------------------------------------------------------------------------
// The replay's shared helpers

void bzReplay::SyncTiming()
{
    bzReplayState &r = bzgReplay;
    const bool playing = PlayingBack();
    r.timing.playbackMode = playing ? r.level : 0;
    r.timing.fixedTimes = playing ? 1 : 0;
    r.timing.fixedFrameTime = r.timing.frameTime;
    r.timing.speed = bz_Replay_GetEffectiveRate();
    r.timing.paused = r.paused;
}

bool bzReplay::PlayingBack()
{
    return bzgReplay.level > BZ_REPLAY_LEVEL_STARTED && bzgReplay.playingBack;
}

bool bzReplay::Recording()
{
    return bzgReplay.level == BZ_REPLAY_LEVEL_RECORD && bzgReplay.recordSwitch &&
           !bzgReplay.playingBack;
}

uint32_t bzReplay::KeyBytes(const bzReplaySession *session)
{
    return (session->flags & BZ_REPLAY_NO_KEY) ? 0 : static_cast<uint32_t>(sizeof(uintptr_t));
}

uintptr_t bzReplay::ReadKey(const uint8_t *at)
{
    uintptr_t key = 0;
    for (uint32_t i = 0; i < sizeof key; ++i)
        key |= static_cast<uintptr_t>(at[i]) << (8 * i);
    return key;
}

bzReplaySession *bzReplay::RecordSession(const uint8_t *record)
{
    if (!record || AtNewestEnd(record))
        return nullptr;
    return bzgReplay.table[record[offsetof(bzReplayRecord, session)]];
}

uint32_t bzReplay::RecordLength(const uint8_t *record)
{
    const bzReplayState &r = bzgReplay;
    const bzReplaySession *session = RecordSession(record);
    if (!session)
        return 0;
    // The walk may not pass the ring's end nor the record's largest length.
    const uint8_t *limit = r.end;
    if (static_cast<uint64_t>(limit - record) > uint64_t{BZ_REPLAY_MAX_RECORD_WORDS} * 4)
        limit = record + uint64_t{BZ_REPLAY_MAX_RECORD_WORDS} * 4;
    const uint8_t *at = record + 4;
    const uint32_t keyBytes = KeyBytes(session);
    for (uint32_t i = 0, count = record[offsetof(bzReplayRecord, eventCount)]; i < count; ++i)
    {
        if (static_cast<uint64_t>(limit - at) < keyBytes)
            return 0;
        const uintptr_t key = keyBytes ? ReadKey(at) : 0;
        at += keyBytes;
        const uint32_t size = bz_Replay_EventSize(session, key, at);
        if (static_cast<uint64_t>(limit - at) < size)
            return 0;
        at += size;
    }
    const uint32_t length = static_cast<uint32_t>(at - record);
    // The length word behind the record must agree with the walk.
    return ReadU16(at) * 4 == length ? length : 0;
}

uint8_t *bzReplay::NextRecord(uint8_t *record)
{
    bzReplayState &r = bzgReplay;
    if (!record || record == r.write)
        return r.write;
    const uint32_t length = RecordLength(record);
    if (length == 0)
        return r.write;
    uint8_t *next = record + length;
    if (next == r.write)
        return r.write;
    if (next >= r.highWater)
        return r.start;
    return next;
}

uint8_t *bzReplay::PreviousRecord(uint8_t *record)
{
    bzReplayState &r = bzgReplay;
    uint8_t *at = record == r.start ? r.highWater : record;
    const uint32_t words = ReadU16(at);
    if (words == 0 || static_cast<uint64_t>(at - r.start) < uint64_t{words} * 4)
        return r.oldest ? r.oldest : r.write;
    return at - words * 4;
}

bool bzReplay::AtNewestEnd(const uint8_t *position)
{
    return position == bzgReplay.write;
}

bool bzReplay::AtOldestEnd(const uint8_t *position)
{
    return !bzgReplay.oldest || position == bzgReplay.oldest;
}

bool bzReplay::IsFrameBoundary(const uint8_t *record)
{
    const bzReplaySession *session = RecordSession(record);
    return session && session == bzgReplay.frameBoundary;
}

int32_t bzReplay::FrameBoundaryMs(const uint8_t *record)
{
    const uint8_t *data = record + 4;
    return static_cast<int32_t>(
        static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
        static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

// ---------------------------------------------------------------------------------------
// Start, ring and shut-down

bzReplayStatus bz_Replay_Start(int32_t chunkCount, uint32_t chunkSize, uint32_t ringSizeCode)
{
    bzReplayState &r = bzgReplay;
    if (r.level > BZ_REPLAY_LEVEL_OFF)
        return BZ_REPLAY_ALREADY_STARTED;
    if (chunkCount < 0)
        chunkCount = 0;
    const uint32_t size = chunkSize ? chunkSize : BZ_REPLAY_DEFAULT_CHUNK;
    r.chunks = static_cast<bzReplayChunk **>(
        bz_MemAlloc(static_cast<uint32_t>(sizeof(bzReplayChunk *)) * (chunkCount ? chunkCount : 1),
                    BZ_MEM_CLEAR));
    if (!r.chunks)
        return BZ_REPLAY_NO_MEMORY;
    r.chunkCount = chunkCount;
    for (int32_t i = 0; i < chunkCount; ++i)
    {
        bzReplayChunk *chunk =
            static_cast<bzReplayChunk *>(bz_MemAlloc(sizeof(bzReplayChunk), BZ_MEM_CLEAR));
        uint8_t *buffer = chunk ? static_cast<uint8_t *>(bz_MemAlloc(size, 0)) : nullptr;
        if (!buffer)
        {
            bz_MemFree(chunk);
            FreeChunks();
            return BZ_REPLAY_NO_MEMORY;
        }
        chunk->start = chunk->write = buffer;
        chunk->size = size;
        chunk->end = buffer + size;
        r.chunks[i] = chunk;
    }
    r.level = BZ_REPLAY_LEVEL_STARTED;
    InstallClockServices();
    bzReplayStatus status = ringSizeCode ? bz_Replay_SetRingSize(ringSizeCode) : BZ_REPLAY_OK;
    r.frameBoundary = bz_Replay_CreateSession("FRAME_BOUNDARY", 8, nullptr, nullptr, nullptr,
                                              BZ_REPLAY_NO_KEY, 0, nullptr);
    bzReplay::SyncTiming();
    return status;
}

bzReplayStatus bz_Replay_SetRingSize(uint32_t code)
{
    bzReplayState &r = bzgReplay;
    if (r.level == BZ_REPLAY_LEVEL_OFF)
        return BZ_REPLAY_NOT_STARTED;
    // From a callback of a running bz_Replay_Play (182): the old ring would be freed under the
    // play that walks it.
    if (r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    if (r.ringBlock)
        bz_Replay_FreeRing();
    if (code == 0)
        return BZ_REPLAY_RING_SIZE_ZERO;
    if (code == 4)
        return BZ_REPLAY_NO_MEMORY;
    const uint32_t size = code < 4 ? kRingCodeSizes[code] : code;
    if (size > BZ_MEM_MAX_BLOCK - 4)
        return BZ_REPLAY_NO_MEMORY;
    r.ringBlock = static_cast<uint8_t *>(bz_MemAlloc(size + 4, BZ_MEM_CLEAR));
    if (!r.ringBlock)
        return BZ_REPLAY_NO_MEMORY;
    r.ringSize = size;
    r.start = r.ringBlock;
    r.end = r.start + size;
    r.play = r.start;
    r.level = BZ_REPLAY_LEVEL_RECORD;
    bz_Replay_Reset();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_FreeRing()
{
    bzReplayState &r = bzgReplay;
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    // From a callback of a running bz_Replay_Play (182): the ring would be freed under the play
    // that walks it.
    if (r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    bz_Replay_Reset();
    ReleaseRing();
    r.level = BZ_REPLAY_LEVEL_STARTED;
    bzReplay::SyncTiming();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_Reset()
{
    bzReplayState &r = bzgReplay;
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    // From a callback of a running bz_Replay_Play (182): the ring would be emptied and the play
    // position moved under the play, which would walk on through forgotten records.
    if (r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    for (int32_t i = 0; i < r.chunkCount; ++i)
    {
        r.chunks[i]->inUse = 0;
        r.chunks[i]->write = r.chunks[i]->start;
        r.chunks[i]->count = 0;
        r.chunks[i]->owner = nullptr;
    }
    for (float &mark : r.marks)
        mark = 0.0f;
    r.oldest = nullptr;
    r.write = r.start;
    r.used = r.start;
    r.highWater = r.end;
    if (r.start)
        WriteU16(r.start, 0);
    // The play position is put at the newest end of the emptied ring (and the rate is left):
    // left where it stood it would name a record of the recording just forgotten, read by the
    // next playback or search.
    r.play = r.write;
    r.playingBack = 0;
    r.paused = 0;
    r.restartRequested = 0;
    r.stopRequested = 0;
    r.outputPath[0] = '\0';
    r.outputFlags = 0;
    r.outputMode = 0;
    bzReplay::SyncTiming();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_LockRecording()
{
    if (bzgReplay.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    bzgReplay.level = BZ_REPLAY_LEVEL_LOCKED;
    bzReplay::SyncTiming();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_UnlockRecording()
{
    if (bzgReplay.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    bzgReplay.level = BZ_REPLAY_LEVEL_RECORD;
    bzReplay::SyncTiming();
    return BZ_REPLAY_OK;
}

int32_t bz_Replay_GetLevel()
{
    return bzgReplay.level;
}

uint32_t bz_Replay_GetRingSize()
{
    return bzgReplay.level >= BZ_REPLAY_LEVEL_LOCKED ? bzgReplay.ringSize : 0;
}

void bz_Replay_RecordOn()
{
    bzgReplay.recordSwitch = 1;
}

void bz_Replay_RecordOff()
{
    bzgReplay.recordSwitch = 0;
}

int32_t bz_Replay_IsRecording()
{
    return bzReplay::Recording() ? 1 : 0;
}

void bz_Replay_ClearState()
{
    bzReplayState &r = bzgReplay;
    // A started replay (the engine started again in the same process without the replay's
    // shut-down) is left whole: these words are the only hold on its chunks and its ring, which
    // nothing but the shut-down frees, and a playback under way would be cut off without its
    // callbacks. A replay not started holds no block, and its words are cleared.
    if (r.chunks || r.ringBlock)
        return;
    r.level = BZ_REPLAY_LEVEL_OFF;
    r.playingBack = 0;
    r.restartRequested = 0;
    r.stepping = 0;
    r.chunks = nullptr;
    r.chunkCount = 0;
    r.ringBlock = nullptr;
    r.ringSize = 0;
    r.start = r.end = r.write = r.oldest = r.highWater = r.play = r.used = nullptr;
    // The sessions registered so far stay listed: the table holds them until the shut-down
    // frees them, and the modules that registered them find them by name in this list.
    bzReplay::SyncTiming();
}

void bz_Replay_PrintMemoryReport()
{
    bz_Replay_Print("ACTION REPLAY MEMORY DIAGNOSTICS");
    bz_Replay_Print("===============================================================");
    bz_Replay_Print("session_type                     chunk_size  nchunks gross_data\n");
    uint64_t total = 0;
    for (const bzReplaySession *s = bzgReplay.sessions; s; s = s->next)
    {
        // A session with a size callback counts as one of varying size.
        const uint32_t elementSize = s->size ? 0 : s->elementSize;
        bz_Replay_Print("%-32s %10i %8i %10i", s->name, static_cast<int>(elementSize),
                        static_cast<int>(s->eventTotal), static_cast<int>(s->byteTotal));
        total += s->byteTotal;
    }
    bz_Replay_Print("\n                                                     %10i",
                    static_cast<int>(total));
    bz_Replay_Print("===============================================================");
}

bzReplayStatus bz_Replay_Shutdown()
{
    bzReplayState &r = bzgReplay;
    // From a callback of a running bz_Replay_Play (182): the sessions, the ring and the chunks
    // would be freed under the play that walks the ring and calls the sessions' callbacks.
    if (r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    bz_Replay_PrintMemoryReport();
    // Every session ever registered is in the table, the deleted ones too.
    for (uint32_t i = 0; i < r.sessionCounter; ++i)
    {
        bz_MemFree(r.table[i]);
        r.table[i] = nullptr;
    }
    r.sessions = nullptr;
    r.frameBoundary = nullptr;
    // No session and no record is left that could name an index: the table starts afresh.
    r.sessionCounter = 0;
    const int32_t level = r.level;
    if (level > BZ_REPLAY_LEVEL_STARTED)
        bz_Replay_FreeRing();
    FreeChunks();
    r.level = BZ_REPLAY_LEVEL_OFF;
    r.droppedRecords = 0;
    r.recordSwitch = 0;
    bzReplay::SyncTiming();
    bz_Clock_SetReplayServices(nullptr);
    return level == BZ_REPLAY_LEVEL_OFF ? BZ_REPLAY_NOT_STARTED : BZ_REPLAY_OK;
}

// ---------------------------------------------------------------------------------------
// Sessions

bzReplaySession *bz_Replay_CreateSession(const char *name, uint32_t elementSize,
                                         bzReplaySizeFn size, bzReplayFrameFn frame,
                                         bzReplayApplyFn apply, uint32_t flags, uint32_t undoMode,
                                         bzReplayUndoFn undo)
{
    bzReplayState &r = bzgReplay;
    // The index is the session's byte in every record: the table has no room beyond 256.
    if (r.sessionCounter >= BZ_REPLAY_MAX_SESSIONS)
        return nullptr;
    bzReplaySession *s =
        static_cast<bzReplaySession *>(bz_MemAlloc(sizeof(bzReplaySession), BZ_MEM_CLEAR));
    if (!s)
        return nullptr;
    s->elementSize = RoundUp4(elementSize);
    s->size = size;
    s->frame = frame;
    s->apply = apply;
    s->flags = flags;
    s->undoMode = undoMode;
    s->undo = undo;
    const char *text = name ? name : "[anonymous]";
    std::strncpy(s->name, text, BZ_REPLAY_NAME_LENGTH - 1);
    s->index = r.sessionCounter++;
    r.table[s->index] = s;
    s->next = r.sessions;
    r.sessions = s;
    return s;
}

bzReplaySession *bz_Replay_FindSession(const char *name, bzReplayApplyFn apply)
{
    if (!name)
        return nullptr;
    for (bzReplaySession *s = bzgReplay.sessions; s; s = s->next)
        if (s->apply == apply && std::strncmp(s->name, name, BZ_REPLAY_NAME_LENGTH - 1) == 0)
            return s;
    return nullptr;
}

void bz_Replay_DeleteSession(bzReplaySession *session)
{
    if (!SessionIsLive(session))
        return;
    for (bzReplaySession **link = &bzgReplay.sessions; *link; link = &(*link)->next)
    {
        if (*link == session)
        {
            *link = session->next;
            break;
        }
    }
    session->next = nullptr;
    session->deleted = 1;
    if (bzgReplay.frameBoundary == session)
        bzgReplay.frameBoundary = nullptr;
}

bzReplaySession *bz_Replay_GetSession(uint32_t index)
{
    if (index >= bzgReplay.sessionCounter)
        return nullptr;
    bzReplaySession *s = bzgReplay.table[index];
    return s && !s->deleted ? s : nullptr;
}

bzReplaySession *bz_Replay_FirstSession()
{
    return bzgReplay.sessions;
}

bzReplaySession *bz_Replay_GetFrameBoundarySession()
{
    return bzgReplay.frameBoundary;
}

void bz_Replay_CallFrameCallbacks()
{
    for (bzReplaySession *s = bzgReplay.sessions; s; s = s->next)
        if (s->frame)
            s->frame();
}

uint32_t bz_Replay_EventSize(const bzReplaySession *session, uintptr_t key, const void *data)
{
    if (!session)
        return 0;
    if (session->elementSize)
        return session->elementSize;
    if (!session->size)
        return 0;
    const uint64_t size = (uint64_t{session->size(key, data)} + 3) & ~uint64_t{3};
    return size > UINT32_MAX ? UINT32_MAX & ~3u : static_cast<uint32_t>(size);
}

// ---------------------------------------------------------------------------------------
// Recording

int32_t bz_Replay_TakeChunk(bzReplaySession *session)
{
    bzReplayState &r = bzgReplay;
    if (!bzReplay::Recording() || !SessionIsLive(session))
        return 0;
    for (int32_t i = 0; i < r.chunkCount; ++i)
    {
        bzReplayChunk *chunk = r.chunks[i];
        if (chunk->inUse)
            continue;
        chunk->inUse = 1;
        chunk->write = chunk->start;
        chunk->count = 0;
        chunk->owner = session;
        return i + 1;
    }
    return 0;
}

bzReplayStatus bz_Replay_WriteEvent(int32_t handle, uintptr_t key, const void *data)
{
    bzReplayChunk *chunk;
    uint32_t keyBytes;
    uint64_t size;
    if (!PrepareEvent(handle, key, data, &chunk, &keyBytes, &size))
        return BZ_REPLAY_NOT_RECORDING;
    if (!EventFits(chunk, keyBytes + size))
        return BZ_REPLAY_DOES_NOT_FIT;
    if (keyBytes)
    {
        StoreKey(chunk->write, key);
        chunk->write += keyBytes;
    }
    if (data && size)
        std::memcpy(chunk->write, data, size);
    else if (size)
        std::memset(chunk->write, 0, size);
    chunk->write += size;
    chunk->count++;
    return BZ_REPLAY_OK;
}

void *bz_Replay_ReserveEvent(int32_t handle, uintptr_t key)
{
    bzReplayChunk *chunk = ChunkOf(handle);
    if (!chunk || !chunk->owner || chunk->owner->elementSize == 0)
        return nullptr;
    uint8_t *place = chunk->write + bzReplay::KeyBytes(chunk->owner);
    if (bz_Replay_WriteEvent(handle, key, nullptr) != BZ_REPLAY_OK)
        return nullptr;
    return place;
}

bzReplayStatus bz_Replay_CommitChunk(int32_t handle)
{
    bzReplayState &r = bzgReplay;
    if (!bzReplay::Recording())
        return BZ_REPLAY_NOT_RECORDING;
    bzReplayChunk *chunk = ChunkOf(handle);
    if (!chunk)
        return BZ_REPLAY_NOT_RECORDING;
    bzReplayStatus status = BZ_REPLAY_OK;
    const uint32_t len = static_cast<uint32_t>(chunk->write - chunk->start);
    const uint32_t need = len + 4;
    if (chunk->count == 0)
    {
        // Nothing to write.
    }
    else if (need > r.ringSize || need / 4 > BZ_REPLAY_MAX_RECORD_WORDS)
    {
        r.droppedRecords++;
        status = BZ_REPLAY_DOES_NOT_FIT;
    }
    else
    {
        // Wrap: the record goes to the ring start; when the ring had wrapped already, the
        // records above the write position are gone.
        uint8_t *place = r.write;
        if (place + need > r.end)
        {
            if (r.oldest && r.oldest >= r.write)
                r.oldest = r.write > r.start ? r.start : nullptr;
            r.highWater = r.write;
            place = r.start;
        }
        // Drop the oldest records the new one (with the length word behind it) would touch.
        while (r.oldest && r.oldest >= place && r.oldest <= place + need)
            DropOldest(place);
        if (!r.oldest)
            r.oldest = place;
        uint8_t *record = place;
        record[offsetof(bzReplayRecord, session)] = static_cast<uint8_t>(chunk->owner->index);
        record[offsetof(bzReplayRecord, eventCount)] = static_cast<uint8_t>(chunk->count);
        std::memcpy(record + 4, chunk->start, len);
        chunk->owner->eventTotal += chunk->count;
        chunk->owner->byteTotal += need;
        r.write = record + need;
        WriteU16(r.write, need / 4);
        if (r.write > r.highWater)
            r.highWater = r.write;
        if (r.write > r.used)
            r.used = r.write;
        if (!r.playingBack)
            r.play = r.write;
    }
    chunk->inUse = 0;
    chunk->owner = nullptr;
    chunk->write = chunk->start;
    chunk->count = 0;
    return status;
}

bzReplayStatus bz_Replay_RecordEvent(bzReplaySession *session, uintptr_t key, const void *data)
{
    if (!bzReplay::Recording() || !SessionIsLive(session))
        return BZ_REPLAY_NOT_RECORDING;
    const int32_t chunk = bz_Replay_TakeChunk(session);
    if (!chunk)
        return BZ_REPLAY_NO_FREE_CHUNK;
    const bzReplayStatus written = bz_Replay_WriteEvent(chunk, key, data);
    const bzReplayStatus committed = bz_Replay_CommitChunk(chunk);
    // An event that fits no chunk is not recorded: say so.
    return written != BZ_REPLAY_OK ? written : committed;
}

uint32_t bz_Replay_GetDroppedRecords()
{
    return bzgReplay.droppedRecords;
}

// ---------------------------------------------------------------------------------------
// The frame

bzReplayStatus bz_Replay_WriteFrameBoundary()
{
    int32_t next;
    int32_t period;
    int32_t lastRender;
    int32_t lastPeriod;
    if (bzReplay::PlayingBack())
    {
        const bzReplayTiming &t = bzgReplay.timing;
        auto ms = [](float s) { return static_cast<int32_t>(s * 1000.0f + 0.0001f); };
        next = ms(t.currentTime);
        period = ms(t.frameTime);
        lastRender = ms(t.prevTime);
        lastPeriod = ms(t.prevFrameTime);
    }
    else
    {
        next = bz_GetTimeMs();
        period = bz_GetFrameMs();
        lastRender = bz_GetPrevTimeMs();
        lastPeriod = bz_GetPrevFrameMs();
    }
    uint8_t data[8];
    const uint32_t n = static_cast<uint32_t>(next);
    data[0] = static_cast<uint8_t>(n);
    data[1] = static_cast<uint8_t>(n >> 8);
    data[2] = static_cast<uint8_t>(n >> 16);
    data[3] = static_cast<uint8_t>(n >> 24);
    data[4] = static_cast<uint8_t>(period);
    data[5] = static_cast<uint8_t>(static_cast<uint32_t>(period) >> 8);
    data[6] = static_cast<uint8_t>(lastRender - next);
    data[7] = static_cast<uint8_t>(lastPeriod - period);
    return bz_Replay_RecordEvent(bzgReplay.frameBoundary, 0, data);
}

void bz_Replay_UpdateFrameTiming()
{
    // While playback runs these values are the playback clock that the frame-boundary events
    // seated: the engine clock must not overwrite the recorded time the game is shown.
    if (bzReplay::PlayingBack())
        return;
    bzReplayTiming &t = bzgReplay.timing;
    t.currentTime = static_cast<float>(bz_GetTimeMs()) * 0.001f;
    t.prevTime = static_cast<float>(bz_GetPrevTimeMs()) * 0.001f;
    t.rawTime = static_cast<float>(bz_GetRawTimeMs()) * 0.001f;
    t.frameTime = static_cast<float>(bz_GetFrameMs()) * 0.001f;
    t.prevFrameTime = static_cast<float>(bz_GetPrevFrameMs()) * 0.001f;
    t.rawFrameTime = static_cast<float>(bz_GetRawFrameMs()) * 0.001f;
}

int32_t bz_Replay_Frame()
{
    bzReplayState &r = bzgReplay;
    if (r.restartRequested)
    {
        r.restartRequested = 0;
        bz_Replay_StartPlayback(r.restartFrameStart, r.restartEvent, r.restartFrameEnd,
                                r.restartPause);
    }
    if (!bzReplay::PlayingBack())
        bz_Timer_FrameTick();
    if (r.level > BZ_REPLAY_LEVEL_STARTED && !r.playingBack)
        bz_Replay_WriteFrameBoundary();
    if (bzReplay::PlayingBack())
        bz_Replay_PlayFrame();
    return 0;
}

void bz_Replay_FrameHook()
{
    bz_Replay_Frame();
}
