// The action replay's one state record, shared by its recording, playback and diagnostics
// files, and the ring walks they all use. Not for use outside the replay area.
#pragma once

#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include "core/Clock.h"

#include <cstdint>

struct bzReplayChunk
{
    uint8_t *start;
    uint8_t *write;
    uint8_t *end;
    uint32_t size;
    uint32_t count; // events written
    bzReplaySession *owner;
    int32_t inUse;
};

// Playback of one frame-boundary search: the first and the second find.
struct bzReplayFinds
{
    const uint8_t *first;
    const uint8_t *second;
};

struct bzReplayState
{
    bzReplayLevel level;
    int32_t recordSwitch;
    uint32_t droppedRecords;

    // Chunks.
    bzReplayChunk **chunks;
    int32_t chunkCount;

    // Sessions.
    bzReplaySession *sessions; // list, newest first
    bzReplaySession *table[BZ_REPLAY_MAX_SESSIONS];
    uint32_t sessionCounter;
    bzReplaySession *frameBoundary;

    // The ring: size + 4 bytes from start.
    uint8_t *ringBlock;
    uint32_t ringSize;
    uint8_t *start;
    uint8_t *end;
    uint8_t *write;     // the newest end
    uint8_t *oldest;    // null while nothing is recorded
    uint8_t *highWater; // where valid data stops before the ring wraps to its start
    uint8_t *used;      // the furthest end any record has reached since the reset
    uint8_t *play;      // the play position: a record or the newest end

    // Playback.
    int32_t playingBack;
    int32_t paused;
    int32_t stepping;
    int32_t restartRequested;
    int32_t busy;          // inside bz_Replay_Play
    int32_t stopRequested; // a stop asked for from inside a callback
    float rate;
    bzReplayFrameStartFn frameStart;
    bzReplayEventFn eventCallback;
    bzReplayFrameEndFn frameEnd;
    bzReplayPauseFn pauseCallback;
    bzReplayFrameStartFn restartFrameStart;
    bzReplayEventFn restartEvent;
    bzReplayFrameEndFn restartFrameEnd;
    bzReplayPauseFn restartPause;
    bzReplayFrameEndFn chainedFrameEnd;
    float seekTarget;
    float oldestTime; // 0.0 while not known
    float newestTime;
    int32_t lag;
    float marks[BZ_REPLAY_MARKS];
    bzReplayFinds finds;
    float step;
    float lastStep;
    // The playback clock lives in the clock's timing record: currentTime is the playback time,
    // prevTime the estimated and rawTime the actual last render time, frameTime the estimated
    // next, prevFrameTime the estimated last and rawFrameTime the actual last frame period.
    bzReplayTiming timing;

    // Output directory request.
    char outputPath[256];
    uint32_t outputFlags;
    uint32_t outputMode;
};

extern bzReplayState bzgReplay;

namespace bzReplay
{
// The clock's view of the replay, brought up to date after every change of the level or the
// playback flags.
void SyncTiming();
// Level above 1 and playback running.
bool PlayingBack();
bool Recording();

// Walks. A record's session (null at the newest end), its event count and its events.
bzReplaySession *RecordSession(const uint8_t *record);
// The record's byte length, header included, walked by its events' sizes; 0 when the walk
// does not agree with the length word behind it (the record cannot be walked).
uint32_t RecordLength(const uint8_t *record);
// The record that follows (the ring start after the high-water end, the newest end after the
// newest record); the newest end when the record cannot be walked.
uint8_t *NextRecord(uint8_t *record);
// The record before (from the ring start, the record that ends at the high-water end).
uint8_t *PreviousRecord(uint8_t *record);
bool AtNewestEnd(const uint8_t *position);
bool AtOldestEnd(const uint8_t *position);
bool IsFrameBoundary(const uint8_t *record);
// The frame-boundary event's recorded time in ms (the record must be a frame boundary).
int32_t FrameBoundaryMs(const uint8_t *record);
// Visits a record's events in order: visit(session, key, data) returns true to stop.
template <class Visit> bool ForEachEvent(const uint8_t *record, Visit visit);
uint32_t KeyBytes(const bzReplaySession *session);
uintptr_t ReadKey(const uint8_t *at);
} // namespace bzReplay

template <class Visit> bool bzReplay::ForEachEvent(const uint8_t *record, Visit visit)
{
    bzReplaySession *session = RecordSession(record);
    if (!session)
        return false;
    const uint32_t length = RecordLength(record);
    if (length == 0)
        return false;
    const uint8_t *at = record + 4;
    const uint8_t *stop = record + length;
    const uint32_t count = record[offsetof(bzReplayRecord, eventCount)];
    const uint32_t keyBytes = KeyBytes(session);
    for (uint32_t i = 0; i < count && at < stop; ++i)
    {
        const uintptr_t key = keyBytes ? ReadKey(at) : 0;
        at += keyBytes;
        const uint32_t size = bz_Replay_EventSize(session, key, at);
        if (size > static_cast<uint32_t>(stop - at))
            return false;
        if (visit(session, key, static_cast<const void *>(at)))
            return true;
        at += size;
    }
    return false;
}
