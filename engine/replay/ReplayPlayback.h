// Playback of the action replay: a play position moves through the ring frame by frame,
// forwards (each event applied through its session) or backwards (each event undone by its
// session's undo mode). Between frames the playback clock is seated from the frame-boundary
// events; while playback runs, the engine clock reports the playback time.
//
// Undo modes (a "search" looks back from the event for the most recent earlier event of the
// same session and key, a key of 0 matching every key, giving up 5.0 s of recorded time away
// or at the oldest record):
//   0 nothing; 1 apply with the event's data and weight -1.0; 2 search, apply the found data
//   with -1.0, nothing when none; 3 as 2, the event's own data when none is found; 4 search,
//   undo(data, found or null, null); 5 undo(data, null, null) without a search; 6 search, then
//   search again for the earlier event whose data is not the found one, undo(data, found,
//   second found). Deleted sessions' records are passed by.
#pragma once

#include "replay/Replay.h"

#include <cstdint>

constexpr int32_t BZ_REPLAY_MARKS = 32;

typedef void (*bzReplayFrameStartFn)(float step, float time);
typedef void (*bzReplayEventFn)(bzReplaySession *session, float step, float time);
// Non-zero stops the current run of frames.
typedef int32_t (*bzReplayFrameEndFn)(float step, float time);
typedef void (*bzReplayPauseFn)(int32_t paused);

// Search options of bz_Replay_Scan.
enum : uint32_t
{
    BZ_REPLAY_SCAN_ANY_KEY = 0x1,     // every event is a candidate
    BZ_REPLAY_SCAN_ANY_SESSION = 0x2, // visit the events of every session
    BZ_REPLAY_SCAN_AGAINST = 0x100,   // against the rate
    BZ_REPLAY_SCAN_FORWARDS = 0x200,
    BZ_REPLAY_SCAN_BACKWARDS = 0x400,
};
typedef int32_t (*bzReplayFilterFn)(bzReplaySession *session, uintptr_t key, const void *data,
                                    void *parameter);
typedef int32_t (*bzReplayStopFn)(float time, int32_t frameBoundaries, void *parameter);

// 182 below level 2, 191 when playing back. Starts paused at the newest end, rate -1.0.
bzReplayStatus bz_Replay_StartPlayback(bzReplayFrameStartFn frameStart, bzReplayEventFn event,
                                       bzReplayFrameEndFn frameEnd, bzReplayPauseFn pause);
// The same checks; playback starts at the next frame hook.
bzReplayStatus bz_Replay_RequestRestart(bzReplayFrameStartFn frameStart, bzReplayEventFn event,
                                        bzReplayFrameEndFn frameEnd, bzReplayPauseFn pause);
// Plays to the newest end and ends playback; 182 below level 2, 184 when not playing back.
bzReplayStatus bz_Replay_StopPlayback();
bzReplayStatus bz_Replay_Pause();
bzReplayStatus bz_Replay_Resume();
// 0.0 pauses and keeps the rate.
bzReplayStatus bz_Replay_SetRate(float rate);
float bz_Replay_GetRate();
float bz_Replay_GetEffectiveRate();
int32_t bz_Replay_IsPlayingBack();
int32_t bz_Replay_IsPaused();

// Moves up to that many frames (negative backwards); 182 below level 2.
bzReplayStatus bz_Replay_Play(int32_t frames);
bzReplayStatus bz_Replay_StepFrame();
bzReplayStatus bz_Replay_StepBack();
bzReplayStatus bz_Replay_PlayMany();
bzReplayStatus bz_Replay_Rewind();
// One display frame of playback (the frame hook's).
bzReplayStatus bz_Replay_PlayFrame();
// 0 when it acted at an end (paused and the rate turned round), 1 inside the recording.
int32_t bz_Replay_StopAtEnd();

bzReplayStatus bz_Replay_SeekTo(float time);
bzReplayStatus bz_Replay_SeekRelative(float seconds);
bzReplayStatus bz_Replay_SeekFraction(float fraction);
bzReplayStatus bz_Replay_SeekToMark(float *mark, float seconds);

// A time mark: the first free of 32 slots gets now + delay; null below level 2 or when all
// are taken.
float *bz_Replay_AddTimeMark(float delay);
// The mark's time, or 182.0 below level 2, 188.0 for a null mark.
float bz_Replay_GetMarkTime(const float *mark);
bzReplayStatus bz_Replay_ClearMark(float *mark);

// 0 at the oldest time, 1 at the newest; 0.0 unless the span is known.
float bz_Replay_GetPosition();
float bz_Replay_GetSpan();
int32_t bz_Replay_FindOldestTime();
// The recorded time in ms of the frame boundary a step of that many frames reaches, 0 when
// none.
int32_t bz_Replay_NextFrameTime(int32_t frames);
// Searches the recorded events (see the options); 1 when a candidate was accepted. The play
// position is the same afterwards.
int32_t bz_Replay_Scan(uintptr_t key, bzReplayFilterFn filter, bzReplaySession *session,
                       uint32_t options, float limit, bzReplayStopFn stop, void *parameter);
// The frame boundaries the last search with the frame-boundary filter found (null when none).
void bz_Replay_GetFinds(const void **first, const void **second);
// The frame-boundary filter: the first event seen becomes the first find, later ones the
// second; accepts at once when the parameter (an int32_t) is 0 or more, else once a second
// find exists.
int32_t bz_Replay_FrameBoundaryFilter(bzReplaySession *session, uintptr_t key, const void *data,
                                      void *parameter);
// Seats the playback clock for n frames about to be played.
void bz_Replay_SeatTiming(int32_t frames);

// 1 at the oldest end (or with nothing recorded), at the newest end.
int32_t bz_Replay_AtOldestEnd();
int32_t bz_Replay_AtNewestEnd();

// The names the game's tape transport calls them by.
inline bzReplayStatus bz_Replay_SeekBy(float fraction)
{
    return bz_Replay_SeekFraction(fraction);
}
inline int32_t bz_Replay_IsAtPosition()
{
    return bz_Replay_AtOldestEnd();
}
// The play position (a record in the ring or the newest end) and its session (null at the
// newest end).
const void *bz_Replay_GetRecordPosition();
bzReplaySession *bz_Replay_GetRecordSession();
// Apply or undo the events of the record at the play position without moving.
bzReplayStatus bz_Replay_ApplyRecord();
bzReplayStatus bz_Replay_UndoRecord();
// Applies the record and moves on one: 1 at the newest end or at a frame boundary (nothing
// applied), else whether the newest end was reached.
int32_t bz_Replay_ApplyRecordAndAdvance(bzReplaySession **outSession);

void bz_Replay_AddLag(int32_t ms);
int32_t bz_Replay_GetLag();
