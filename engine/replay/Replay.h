// The action replay's sessions and recording. A session is one kind of replayed event: the
// size of its data and the callbacks that apply an event forwards and undo it backwards.
// While the event runs, each change is written as an event of its session into a recording
// chunk, and the chunk is copied whole into one ring buffer as one record; once a frame a
// frame-boundary event with the frame's timing is recorded. The ring keeps the most recent
// part of the event that fits: the oldest records are dropped to make room.
//
// A ring record, byte by byte (little-endian): u16 length of the preceding record in 4-byte
// words (header included), u8 session index, u8 event count, then the events: the key (one
// pointer-sized word, left out for sessions of flag BZ_REPLAY_NO_KEY), then the event data, each
// a multiple of 4 bytes. The u16 behind the newest record holds its length. Event data lies on
// 4-byte boundaries only: callbacks copy out records with wider fields.
//
// The key is pointer-sized, not a u32: sessions key their events by an object's address (the
// pools and the scene's matrix modes by their lump), which on a 64-bit build needs 8 bytes.
// The ring lives only in memory for the run that wrote it and is never stored or sent, so its
// records need no fixed width; the key of every session is one uintptr_t.
//
// Playback (ReplayPlayback.h) reads the ring back; everything runs on the main thread. Nothing
// is allocated while recording or playing back: the chunks and the ring are allocated once.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t bzReplayStatus;
enum : bzReplayStatus
{
    BZ_REPLAY_OK = 0,
    BZ_REPLAY_NOT_STARTED = 179,
    BZ_REPLAY_ALREADY_STARTED = 180,
    BZ_REPLAY_NO_MEMORY = 181,
    // Level too low, recording switched off or locked, playback running, or no chunk given.
    BZ_REPLAY_NOT_RECORDING = 182,
    BZ_REPLAY_RING_SIZE_ZERO = 183,
    BZ_REPLAY_NOT_PLAYING = 184,
    BZ_REPLAY_SPAN_UNKNOWN = 185,
    BZ_REPLAY_DOES_NOT_FIT = 186,
    BZ_REPLAY_NO_FREE_CHUNK = 187,
    BZ_REPLAY_NO_MARK = 188,
    BZ_REPLAY_DIRECTORY_STANDS = 189,
    BZ_REPLAY_NO_DIRECTORY = 190,
    BZ_REPLAY_ALREADY_PLAYING = 191,
};

// The replay level.
typedef int32_t bzReplayLevel;
enum : bzReplayLevel
{
    BZ_REPLAY_LEVEL_OFF = 0,     // not started
    BZ_REPLAY_LEVEL_STARTED = 1, // chunks and the frame-boundary session, no ring
    BZ_REPLAY_LEVEL_LOCKED = 2,  // ring present, recording locked; playback possible
    BZ_REPLAY_LEVEL_RECORD = 3,  // ring present and recording allowed
};

// The header of a ring record (bzReplayRecord); the events follow it as the comment at the top
// of this file says. Its fields are read and written byte by byte at their offsets here
// (little-endian, whatever the host), never through the struct itself.
struct bzReplayRecord
{
    uint16_t previousWords; // length of the preceding record in 4-byte words, header included
    uint8_t session;        // session index
    uint8_t eventCount;
};
static_assert(sizeof(bzReplayRecord) == 4, "a ring record's header is four bytes");

// Session flags.
enum : uint32_t
{
    BZ_REPLAY_NO_KEY = 2, // the session's events carry no key (it reads as 0)
};

// The limits of one record: the event count is one byte and the length a u16 of 4-byte words.
constexpr uint32_t BZ_REPLAY_MAX_EVENTS = 255;
constexpr uint32_t BZ_REPLAY_MAX_RECORD_WORDS = 65535;
constexpr uint32_t BZ_REPLAY_MAX_SESSIONS = 256;
constexpr uint32_t BZ_REPLAY_DEFAULT_CHUNK = 32768;
constexpr uint32_t BZ_REPLAY_NAME_LENGTH = 32;

struct bzReplaySession;

// Bytes of the event (key, data); rounded up to a multiple of 4 by the replay.
typedef uint32_t (*bzReplaySizeFn)(uintptr_t key, const void *data);
// Called once at the start of every played-back frame, in both directions.
typedef void (*bzReplayFrameFn)();
// Plays one event: forwards with weight +1.0, some undo modes with -1.0; the third argument is
// always null.
typedef void (*bzReplayApplyFn)(bzReplaySession *session, const void *data, void *unused,
                                uintptr_t key, float weight);
// Undoes one event (undo modes 4 to 6, ReplayUndoModes.h) with the data of earlier events of the
// same key, or null; the weight is always +1.0.
typedef void (*bzReplayUndoFn)(bzReplaySession *session, const void *data, const void *previous,
                               const void *earlier, uintptr_t key, float weight);

struct bzReplaySession
{
    uint32_t elementSize; // bytes of each event's data (multiple of 4); 0: from the size callback
    bzReplaySizeFn size;
    bzReplayFrameFn frame;
    bzReplayApplyFn apply;
    uint32_t flags;
    uint32_t undoMode; // a bzReplayUndoMode, 0 to 6 (ReplayUndoModes.h)
    bzReplayUndoFn undo;
    bzReplaySession *next; // the session list, newest registration first
    uint32_t eventTotal;   // events committed
    uint32_t byteTotal;    // bytes committed, record headers included
    char name[BZ_REPLAY_NAME_LENGTH];
    uint32_t index;   // registration order; the session's byte in every record
    uint32_t deleted; // non-zero once deleted: its records are passed by
};

// Start-up: allocates the chunks (chunk size 0 means 32768 bytes), sets level 1, sets up the
// ring when the size code is not 0, and registers the frame-boundary session. The result of
// the ring set-up, or 180 when started, 181 out of memory (the level stays 0).
bzReplayStatus bz_Replay_Start(int32_t chunkCount, uint32_t chunkSize, uint32_t ringSizeCode);
// Ring size codes 1, 2, 3 give 10000, 100000, 1000000 bytes; 0 is refused (183); 4 is refused
// with 181 and leaves no ring; any other value is the size in bytes. Sets level 3 and resets.
bzReplayStatus bz_Replay_SetRingSize(uint32_t code);
// Resets, frees the ring and sets level 1; 182 below level 2.
bzReplayStatus bz_Replay_FreeRing();
// Prints the memory report, frees the sessions, the ring and the chunks, sets level 0; 179
// when never started (the sessions are freed all the same).
bzReplayStatus bz_Replay_Shutdown();
// Forgets the recording: chunks free, time marks cleared, ring empty, playback flags and the
// output-directory request cleared. 182 below level 2.
bzReplayStatus bz_Replay_Reset();
// Level 2 and 3; both 182 below level 2.
bzReplayStatus bz_Replay_LockRecording();
bzReplayStatus bz_Replay_UnlockRecording();
int32_t bz_Replay_GetLevel();
// The ring size in bytes, 0 below level 2.
uint32_t bz_Replay_GetRingSize();
// The recording switch. The game's run reset switches it on at each run, before it calls the
// frame hook. The frame driver's end and reset of a frame call only the frame hook, which writes
// a frame boundary while the switch is on: they switch nothing themselves, since switching it
// on there every frame would undo any bz_Replay_RecordOff at the next frame end. Nothing in the
// program switches it off; bz_Replay_RecordOff is for a caller that stops recording a while.
void bz_Replay_RecordOn();
void bz_Replay_RecordOff();
// 1 when events are recorded now: level 3, the switch on and no playback.
int32_t bz_Replay_IsRecording();
// Sets the replay's level, playback flags, chunk table and ring to nothing without freeing
// anything; a started replay (chunks or a ring held) is left whole, and the registered sessions
// stay listed. The engine's start calls it.
void bz_Replay_ClearState();

// Registers a session (before or after the start): the element size is rounded up to a
// multiple of 4; the name (null: "[anonymous]") keeps at most 31 characters. Null when memory
// runs out or when all 256 table entries are taken.
bzReplaySession *bz_Replay_CreateSession(const char *name, uint32_t elementSize,
                                         bzReplaySizeFn size, bzReplayFrameFn frame,
                                         bzReplayApplyFn apply, uint32_t flags, uint32_t undoMode,
                                         bzReplayUndoFn undo);
// The live (not deleted) session of that name and apply callback, or null.
bzReplaySession *bz_Replay_FindSession(const char *name, bzReplayApplyFn apply);
// Unlinks the session from the list and marks it deleted: its records stay in the ring and
// are passed by; its table entry stays taken and it is freed at shut-down, not now, since its
// records and its table entry would otherwise name freed memory during playback.
void bz_Replay_DeleteSession(bzReplaySession *session);
// The session of a table index, null when none or deleted.
bzReplaySession *bz_Replay_GetSession(uint32_t index);
// The head of the session list.
bzReplaySession *bz_Replay_FirstSession();
bzReplaySession *bz_Replay_GetFrameBoundarySession();
// Calls every session's frame callback in list order.
void bz_Replay_CallFrameCallbacks();
// Bytes an event of the session takes after its key: the element size, else the size
// callback's answer rounded up to a multiple of 4; 0 when neither is set.
uint32_t bz_Replay_EventSize(const bzReplaySession *session, uintptr_t key, const void *data);

// Recording in batches: a chunk handle (chunk number + 1) or 0 when not recording or no chunk
// is free.
int32_t bz_Replay_TakeChunk(bzReplaySession *session);
// Appends one event; 186 when it does not fit the chunk or the record's limits (255 events,
// 65535 words), leaving the chunk as it was.
bzReplayStatus bz_Replay_WriteEvent(int32_t chunk, uintptr_t key, const void *data);
// Appends one event of a fixed-size session and returns where its data goes, or null.
void *bz_Replay_ReserveEvent(int32_t chunk, uintptr_t key);
// Copies the chunk into the ring as one record and frees the chunk; a chunk without events
// writes nothing. A record larger than the ring is dropped and counted (186).
bzReplayStatus bz_Replay_CommitChunk(int32_t chunk);
// One event in a record of its own: 182 when not recording, 187 without a free chunk, 186 when
// the event fits no chunk (nothing recorded).
bzReplayStatus bz_Replay_RecordEvent(bzReplaySession *session, uintptr_t key, const void *data);

// Records the frame's timing as a frame-boundary event.
bzReplayStatus bz_Replay_WriteFrameBoundary();
// The per-frame hook: a requested playback restart, the engine clock's frame tick and timing
// statistics (unless playing back), a frame-boundary event while recording, one display frame
// while playing back. Returns 0.
int32_t bz_Replay_Frame();
void bz_Replay_FrameHook(); // the same, for the frame driver's hook table
// Brings the replay's estimated and actual render times and frame periods (the values its
// getters and the timing panel read) from the engine clock; nothing while playing back, and
// the engine clock itself is left as it is (the frame hook ticks it).
void bz_Replay_UpdateFrameTiming();

// Records dropped because they were larger than the whole ring.
uint32_t bz_Replay_GetDroppedRecords();
// The memory report: one line per session and the total, through bz_Replay_Print.
void bz_Replay_PrintMemoryReport();
