/*
 * Plays the recorded ring forward and backward between its oldest and newest ends, keeping a play
 * position, a rate and a playback clock in the shared replay state. bz_Replay_Play does the work:
 * for each frame it seats the clock from nearby frame-boundary records found by bz_Replay_Scan,
 * then applies records forward or undoes them backward up to the next boundary, calling the
 * frame-start, event and frame-end callbacks. Stepping, rewinding, seeking and the
 * per-display-frame bz_Replay_PlayFrame all go through it. The busy flag stops callbacks from
 * starting playback, seeking or playing again while it runs. Seeks borrow the frame-end slot.
 * bz_Replay_StopAtEnd turns the rate and pauses whenever the position stands at the end the rate
 * points past.
 */
#include "replay/ReplayPlayback.h"

#include "replay/ReplayState.h"
#include "replay/ReplayUndoModes.h"

#include "core/Clock.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Scans that seat the clock cover at most this many frames in either direction, so a play of
// 100,000,000 frames reads its frame periods as for 10.
constexpr int32_t kMostFramesSeated = 10;
// Seconds between bz_GetCurrentTime and the boundary times passed that an undo's backward search
// for an earlier event may cover.
constexpr float kUndoSearchLimit = 5.0f;
// The same bound for the searches that look for frame boundaries to seat or read the clock.
constexpr float kClockSearchLimit = 1.0f;
// Large enough that a play of this many frames ends at an end of the ring or by a frame-end
// callback, not by its count.
constexpr int32_t kManyFrames = 100000000;
// The frame count a seek plays; the seek's own frame-end callback normally ends it first.
constexpr int32_t kSeekFrames = 1000000;
// Lag above this many milliseconds is dropped rather than caught up with.
constexpr int32_t kLagReset = 500;

using namespace bzReplay;

bzReplayState &R()
{
    return bzgReplay;
}

float PlaybackTime()
{
    return bzgReplay.timing.currentTime;
}

// A callback asked for playback to stop while frames are played.
bool Interrupted()
{
    return bzgReplay.stopRequested != 0;
}

int32_t ClampFrames(int32_t n)
{
    return n > kMostFramesSeated    ? kMostFramesSeated
           : n < -kMostFramesSeated ? -kMostFramesSeated
                                    : n;
}

// Little-endian, assembled byte by byte, so it does not depend on alignment or host byte order;
// frame-boundary times are kept this way in milliseconds.
int32_t ReadI32(const uint8_t *data)
{
    return static_cast<int32_t>(
        static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
        static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

// Sign-extended through int16_t: the bytes 0x30 0xFF give -208.
int32_t ReadI16(const uint8_t *data)
{
    return static_cast<int16_t>(static_cast<uint16_t>(data[0] | data[1] << 8));
}

// Does nothing when already paused, so the pause callback hears each pause once; the clock is
// synced before the callback runs.
void SetPaused()
{
    bzReplayState &r = R();
    if (r.paused)
        return;
    r.paused = 1;
    SyncTiming();
    if (r.pauseCallback)
        r.pauseCallback(1);
}

// A backward search from the play position for the latest earlier event of the session with
// the key, passing by the data given.
struct EarlierSearch
{
    const void *exclude;
    const void *found;
};

int32_t EarlierFilter(bzReplaySession *, uintptr_t, const void *data, void *parameter)
{
    EarlierSearch *search = static_cast<EarlierSearch *>(parameter);
    if (data == search->exclude)
        return 0;
    // The first event met that is not the excluded one is taken and ends the scan; because the
    // scan runs backwards, it is the latest earlier event.
    search->found = data;
    return 1;
}

// The backward scan begins with the record before the play position, which during an undo is the
// record being undone, so only events recorded before it are found. Passing a found event as
// exclude gives the event before that one.
const void *FindEarlier(bzReplaySession *session, uintptr_t key, const void *exclude)
{
    EarlierSearch search = {exclude, nullptr};
    if (!bz_Replay_Scan(key, EarlierFilter, session, BZ_REPLAY_SCAN_BACKWARDS, kUndoSearchLimit,
                        nullptr, &search))
        return nullptr;
    return search.found;
}

// The session's undo mode picks how one event is taken back. Apply callbacks get a rate of -1 and
// undo callbacks get 1, with earlier events found as context; an unknown mode does nothing.
void UndoEvent(bzReplaySession *s, uintptr_t key, const void *data)
{
    switch (s->undoMode)
    {
    case BZ_REPLAY_UNDO_APPLY_OWN:
        if (s->apply)
            s->apply(s, data, nullptr, key, -1.0f);
        break;
    case BZ_REPLAY_UNDO_APPLY_EARLIER:
    case BZ_REPLAY_UNDO_APPLY_EARLIER_OR_OWN:
    {
        const void *found = FindEarlier(s, key, nullptr);
        // With no earlier event, APPLY_EARLIER applies nothing, while APPLY_EARLIER_OR_OWN falls
        // back to the event's own data.
        if (!found && s->undoMode == BZ_REPLAY_UNDO_APPLY_EARLIER_OR_OWN)
            found = data;
        if (found && s->apply)
            s->apply(s, found, nullptr, key, -1.0f);
        break;
    }
    case BZ_REPLAY_UNDO_CALL_WITH_EARLIER:
        if (s->undo)
            s->undo(s, data, FindEarlier(s, key, nullptr), nullptr, key, 1.0f);
        break;
    case BZ_REPLAY_UNDO_CALL:
        if (s->undo)
            s->undo(s, data, nullptr, nullptr, key, 1.0f);
        break;
    case BZ_REPLAY_UNDO_CALL_WITH_TWO_EARLIER:
    {
        const void *found = FindEarlier(s, key, nullptr);
        // The second search excludes the first find, giving the event before it; either is null
        // when none lies within the search limit.
        const void *second = found ? FindEarlier(s, key, found) : nullptr;
        if (s->undo)
            s->undo(s, data, found, second, key, 1.0f);
        break;
    }
    default: break;
    }
}

// Applies each event forward at rate 1, skipping deleted sessions and sessions without an apply
// callback. A stop asked from an apply callback is handed to ForEachEvent as a true answer after
// that event.
void ApplyEvents(const uint8_t *record)
{
    ForEachEvent(record,
                 [](bzReplaySession *s, uintptr_t key, const void *data)
                 {
                     if (!s->deleted && s->apply)
                         s->apply(s, data, nullptr, key, 1.0f);
                     return Interrupted();
                 });
}

// Undoes the record's events, last first. Playing backwards takes the records back newest
// first, and a record's events go back the same way: a batch of events gathered in one record
// must undo as the same events would, recorded one to a record, and a later event of a batch
// may build on an earlier one (a value changed twice, an object made and then moved), so the
// earlier is undone only once those after it are.
void UndoEvents(const uint8_t *record)
{
    bzReplaySession *session = RecordSession(record);
    if (!session || session->deleted)
        return;
    // The count is a single byte of the record, so k starts at most at 254. Each pass walks the
    // events again to reach the k-th.
    const uint32_t count = record[offsetof(bzReplayRecord, eventCount)];
    for (uint32_t k = count; k-- > 0;)
    {
        uint32_t i = 0;
        ForEachEvent(record,
                     [&](bzReplaySession *s, uintptr_t key, const void *data)
                     {
                         if (i++ != k)
                             return false;
                         UndoEvent(s, key, data);
                         return true;
                     });
        // Checked between events, so a stop asked by an undo callback leaves the record's earlier
        // events in place.
        if (Interrupted())
            return;
    }
}

// Seek: a frame-end callback that stops once the playback time reached the target.
int32_t SeekBackEnd(float step, float time)
{
    bzReplayState &r = R();
    // The caller's own frame-end callback, saved by bz_Replay_SeekTo, still runs on every frame
    // and can end the seek early.
    if (r.chainedFrameEnd && r.chainedFrameEnd(step, time))
        return 1;
    // Nonzero ends bz_Replay_Play's loop: a backward seek from 30 s to 12.5 s stops at the first
    // frame end where the playback time is 12.5 s or less.
    return PlaybackTime() <= r.seekTarget ? 1 : 0;
}

int32_t SeekForwardEnd(float step, float time)
{
    bzReplayState &r = R();
    if (r.chainedFrameEnd && r.chainedFrameEnd(step, time))
        return 1;
    return PlaybackTime() >= r.seekTarget ? 1 : 0;
}

// Plays forward to the newest end so every event undone during playback is applied again. Resume
// then lets the pause callback hear the pause end, before the playback flags are cleared and the
// clock synced.
void EndPlayback()
{
    bzReplayState &r = R();
    bz_Replay_Play(kManyFrames);
    bz_Replay_Resume();
    r.restartRequested = 0;
    r.playingBack = 0;
    r.paused = 0;
    SyncTiming();
}
} // namespace

// ---------------------------------------------------------------------------------------
// Searches

int32_t bz_Replay_FrameBoundaryFilter(bzReplaySession *, uintptr_t, const void *data,
                                      void *parameter)
{
    // Keeps the first two boundaries met in r.finds; callers clear r.finds first, since a leftover
    // first find would push the new one into second. A parameter of 0 or more ends the scan at the
    // first find, a negative one at the second; a null parameter counts as 0.
    bzReplayState &r = R();
    const uint8_t *at = static_cast<const uint8_t *>(data);
    if (!r.finds.first)
        r.finds.first = at;
    else
        r.finds.second = at;
    const int32_t n = parameter ? *static_cast<const int32_t *>(parameter) : 0;
    return n >= 0 || r.finds.second ? 1 : 0;
}

void bz_Replay_GetFinds(const void **first, const void **second)
{
    if (first)
        *first = R().finds.first;
    if (second)
        *second = R().finds.second;
}

// Walks records from the play position without moving it, offering each event of a matching
// session and key (key 0 matches any) to the filter. Returns 1 once the filter accepts an event,
// or on any event when the filter is null. The AGAINST option runs opposite to the rate's sign;
// with no direction option the scan follows it.
int32_t bz_Replay_Scan(uintptr_t key, bzReplayFilterFn filter, bzReplaySession *session,
                       uint32_t options, float limit, bzReplayStopFn stop, void *parameter)
{
    bzReplayState &r = R();
    // Returns 0 below the locked level or when there is no ring.
    if (r.level < BZ_REPLAY_LEVEL_LOCKED || !r.start)
        return 0;
    const float t0 = bz_GetCurrentTime();
    float t = t0;
    bool backwards;
    if (options & BZ_REPLAY_SCAN_BACKWARDS)
        backwards = true;
    else if (options & BZ_REPLAY_SCAN_FORWARDS)
        backwards = false;
    else if (options & BZ_REPLAY_SCAN_AGAINST)
        backwards = r.rate > 0.0f;
    else
        backwards = r.rate < 0.0f;

    uint8_t *const saved = r.play;
    uint8_t *pos = r.play;
    int32_t boundaries = 0;
    bool found = false;
    for (;;)
    {
        if (backwards)
        {
            // Backwards, the position steps before a record is looked at, so the record at the
            // play position is visited only when scanning forwards.
            if (AtOldestEnd(pos))
                break;
            pos = PreviousRecord(pos);
        }
        bzReplaySession *s = RecordSession(pos);
        if (s && s == r.frameBoundary)
        {
            boundaries++;
            // A boundary keeps its time in milliseconds at offset 4 of the record; t follows the
            // last one passed, and the limit measures it against t0.
            t = static_cast<float>(ReadI32(pos + 4)) * 0.001f;
        }
        // ANY_KEY or ANY_SESSION lets every session through; otherwise a null session matches all
        // sessions and a given one matches only itself.
        const bool visit = (options & (BZ_REPLAY_SCAN_ANY_KEY | BZ_REPLAY_SCAN_ANY_SESSION)) ||
                           !session || s == session;
        if (s && !s->deleted && visit)
        {
            found =
                ForEachEvent(pos,
                             [&](bzReplaySession *es, uintptr_t k, const void *data)
                             {
                                 if (!(options & BZ_REPLAY_SCAN_ANY_KEY) && key != 0 && k != key)
                                     return false;
                                 return !filter || filter(es, k, data, parameter) != 0;
                             });
            if (found)
                break;
        }
        if (!backwards)
        {
            // Forwards, the newest end is checked only after its record was visited.
            if (AtNewestEnd(pos))
                break;
            pos = NextRecord(pos);
        }
        if (stop && stop(t, boundaries, parameter))
            break;
        // A limit of 0 places no time bound on the scan; the stop callback and the ring's ends
        // still apply.
        if (limit != 0.0f && std::fabs(t0 - t) >= limit)
            break;
    }
    r.play = saved;
    return found ? 1 : 0;
}

// Sets the step and the playback clock from the boundary ahead (frames above 0) or behind, falling
// back to the boundary ahead when none lies behind. A boundary's data holds the time in ms in
// bytes 0–3 and the step in ms in bytes 4–5. Bytes 6 and 7 hold signed one-byte differences for
// the previous time and the previous step.
void bz_Replay_SeatTiming(int32_t frames)
{
    bzReplayState &r = R();
    if (!r.frameBoundary)
        return;
    int32_t n = ClampFrames(frames);
    r.finds = {};
    if (n > 0)
        bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary, BZ_REPLAY_SCAN_FORWARDS,
                       kClockSearchLimit, nullptr, &n);
    else if (!bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary,
                             BZ_REPLAY_SCAN_BACKWARDS, kClockSearchLimit, nullptr, &n))
        bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary, BZ_REPLAY_SCAN_FORWARDS,
                       kClockSearchLimit, nullptr, &n);
    // A single find serves as both, so the clock can be seated with only one boundary in reach.
    if (!r.finds.second)
        r.finds.second = r.finds.first;
    // With no boundary found, the clock keeps its old values.
    if (!r.finds.first)
        return;
    const float sign = n >= 0 ? 1.0f : -1.0f;
    // For frames -3, a step field of 16 and a step difference of 1 give step -0.016 s and lastStep
    // -0.017 s. They also give frameTime -0.048 s and prevFrameTime -0.099 s. For frames 0, k is 0
    // and both periods are 0.
    const float k = static_cast<float>(std::abs(n));
    const uint8_t *first = r.finds.first;
    r.step = static_cast<float>(ReadI16(first + 4)) * 0.001f * sign;
    r.lastStep = static_cast<float>(static_cast<int8_t>(first[7])) * 0.001f * sign + r.step;
    bzReplayTiming &t = r.timing;
    t.frameTime = r.step * k;
    t.prevFrameTime = k * r.lastStep + t.frameTime;
    t.rawFrameTime = t.prevFrameTime;
    // Playing forwards, the clock reads the boundary ahead; otherwise it reads the farthest one
    // found behind. A time of 12345 with a difference of -16 gives currentTime 12.345 s and
    // prevTime 12.329 s.
    const uint8_t *from = n > 0 ? r.finds.first : r.finds.second;
    t.currentTime = static_cast<float>(ReadI32(from)) * 0.001f;
    t.prevTime = t.currentTime + static_cast<float>(static_cast<int8_t>(from[6])) * 0.001f;
    t.rawTime = t.prevTime;
    SyncTiming();
}

// Returns the ms time of the next boundary in the direction of frames. Backwards it prefers the
// second boundary found. It returns 0 when no boundary lies within the search limit.
int32_t bz_Replay_NextFrameTime(int32_t frames)
{
    bzReplayState &r = R();
    if (!r.frameBoundary)
        return 0;
    int32_t n = ClampFrames(frames);
    r.finds = {};
    const uint8_t *find = nullptr;
    if (n < 0)
    {
        bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary, BZ_REPLAY_SCAN_BACKWARDS,
                       kClockSearchLimit, nullptr, &n);
        find = r.finds.second ? r.finds.second : r.finds.first;
    }
    else
    {
        bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary, BZ_REPLAY_SCAN_FORWARDS,
                       kClockSearchLimit, nullptr, &n);
        find = r.finds.first;
    }
    return find ? ReadI32(find) : 0;
}

// ---------------------------------------------------------------------------------------
// Start and stop

bzReplayStatus bz_Replay_StartPlayback(bzReplayFrameStartFn frameStart, bzReplayEventFn event,
                                       bzReplayFrameEndFn frameEnd, bzReplayPauseFn pause)
{
    bzReplayState &r = R();
    // From a callback of a running bz_Replay_Play the start is refused (182): it would put the
    // play position at the newest end and swap the callbacks under the frames being played.
    if (r.level < BZ_REPLAY_LEVEL_LOCKED || r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    if (r.playingBack)
        return BZ_REPLAY_ALREADY_PLAYING;
    r.frameStart = frameStart;
    r.eventCallback = event;
    r.frameEnd = frameEnd;
    r.pauseCallback = pause;
    r.restartRequested = 0;
    r.stopRequested = 0;
    // Playback starts at the newest end with rate -1, pointing back into the recording, and
    // paused, so the pause callback hears a pause at once.
    r.play = r.write;
    r.playingBack = 1;
    r.paused = 0;
    r.rate = -1.0f;
    // Cleared so bz_Replay_FindOldestTime searches again for this playback.
    r.oldestTime = 0.0f;
    r.lag = 0;
    SyncTiming();
    SetPaused();
    bz_Replay_StopAtEnd();
    bz_Replay_SeatTiming(0);
    // Read only after the clock was seated at the newest boundary; it is the upper end of the span
    // used by seeks by fraction and by the position.
    r.newestTime = PlaybackTime();
    SyncTiming();
    return BZ_REPLAY_OK;
}

// Only stores the callbacks and raises restartRequested; playback does not start here, and
// EndPlayback clears the flag.
bzReplayStatus bz_Replay_RequestRestart(bzReplayFrameStartFn frameStart, bzReplayEventFn event,
                                        bzReplayFrameEndFn frameEnd, bzReplayPauseFn pause)
{
    bzReplayState &r = R();
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    if (r.playingBack)
        return BZ_REPLAY_ALREADY_PLAYING;
    r.restartFrameStart = frameStart;
    r.restartEvent = event;
    r.restartFrameEnd = frameEnd;
    r.restartPause = pause;
    r.restartRequested = 1;
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_StopPlayback()
{
    bzReplayState &r = R();
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    if (!r.playingBack)
        return BZ_REPLAY_NOT_PLAYING;
    if (r.busy)
    {
        // From inside a callback: the running frames end first, then playback stops.
        r.stopRequested = 1;
        return BZ_REPLAY_OK;
    }
    EndPlayback();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_Pause()
{
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    SetPaused();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_Resume()
{
    bzReplayState &r = R();
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    r.paused = 0;
    SyncTiming();
    bz_Replay_StopAtEnd();
    // At an end the end stop paused again: the pause callback heard that already.
    if (!r.paused && r.pauseCallback)
        r.pauseCallback(0);
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_SetRate(float rate)
{
    bzReplayState &r = R();
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    // A rate of 0 only pauses and keeps the old rate. Any other rate is checked against the ends:
    // at the newest end, SetRate(2) leaves the rate at -1 and playback paused.
    if (rate == 0.0f)
    {
        SetPaused();
        return BZ_REPLAY_OK;
    }
    r.rate = rate;
    bz_Replay_StopAtEnd();
    SyncTiming();
    return BZ_REPLAY_OK;
}

float bz_Replay_GetRate()
{
    return PlayingBack() ? R().rate : 0.0f;
}

float bz_Replay_GetEffectiveRate()
{
    // The rate actually moving the position: 0 while paused or outside playback.
    return PlayingBack() && !R().paused ? R().rate : 0.0f;
}

int32_t bz_Replay_IsPlayingBack()
{
    return PlayingBack() ? 1 : 0;
}

int32_t bz_Replay_IsPaused()
{
    // Read without checking playback; EndPlayback leaves it at 0.
    return R().paused;
}

// ---------------------------------------------------------------------------------------
// Playing frames

bzReplayStatus bz_Replay_Play(int32_t frames)
{
    bzReplayState &r = R();
    // From one of its own callbacks a second play is refused (182): it would move the play
    // position and the rate under the running one, which then walks on from a record it did not
    // reach, and a frame-end callback that plays again would recurse without bound.
    if (r.level < BZ_REPLAY_LEVEL_LOCKED || !r.start || r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    const float savedRate = r.rate;
    // While frames play, the rate holds their count, so callbacks, scans against the rate and
    // StopAtEnd see the direction.
    r.rate = static_cast<float>(frames);
    // Already at the end it would move toward: nothing plays and the rate is restored.
    if ((frames > 0 && AtNewestEnd(r.play)) || (frames < 0 && AtOldestEnd(r.play)))
    {
        r.rate = savedRate;
        return BZ_REPLAY_OK;
    }
    r.busy = 1;
    // Widened to 64 bits so negating INT32_MIN frames does not overflow.
    const int64_t count = frames < 0 ? -int64_t{frames} : frames;
    for (int64_t i = 0; i < count && !Interrupted(); ++i)
    {
        if ((frames < 0 && AtOldestEnd(r.play)) || (frames > 0 && AtNewestEnd(r.play)))
            break;
        // Each frame first seats the clock, with the count clamped to ten, then ticks the timer
        // and calls the frame callbacks before any record is touched.
        bz_Replay_SeatTiming(frames);
        bz_Timer_FrameTick();
        bz_Replay_CallFrameCallbacks();
        if (r.frameStart)
            r.frameStart(r.step, PlaybackTime());
        if (frames > 0)
        {
            // Forwards, the position sits on the boundary that starts the frame. It is stepped
            // over, and records are applied up to the next boundary, which stays the position for
            // the next frame.
            if (IsFrameBoundary(r.play))
                r.play = NextRecord(r.play);
            while (!Interrupted() && !AtNewestEnd(r.play) && !IsFrameBoundary(r.play))
            {
                bzReplaySession *session = RecordSession(r.play);
                ApplyEvents(r.play);
                r.play = NextRecord(r.play);
                // No event callback follows the record that brings the position to the newest end.
                if (!AtNewestEnd(r.play) && r.eventCallback)
                    r.eventCallback(session, r.step, PlaybackTime());
            }
        }
        else
        {
            while (!Interrupted() && !AtOldestEnd(r.play))
            {
                // Backwards, the position steps first and stops on a boundary, which is where it
                // stands after the frame.
                r.play = PreviousRecord(r.play);
                if (IsFrameBoundary(r.play))
                    break;
                UndoEvents(r.play);
                // The oldest record is undone but ends the frame without an event callback.
                if (r.play == r.oldest)
                    break;
                if (r.eventCallback)
                    r.eventCallback(RecordSession(r.play), r.step, PlaybackTime());
            }
        }
        if (r.frameEnd && r.frameEnd(r.step, PlaybackTime()))
            break;
    }
    r.busy = 0;
    // A stop asked while busy is carried out only here, after busy was cleared, because
    // EndPlayback plays again and would be refused while busy.
    if (r.stopRequested)
    {
        r.stopRequested = 0;
        r.rate = savedRate;
        if (r.playingBack)
            EndPlayback();
        return BZ_REPLAY_OK;
    }
    // StopAtEnd returns 0 when it turned the rate at an end; the turned rate is kept, and
    // otherwise the rate from before the play returns.
    if (bz_Replay_StopAtEnd() != 0)
        r.rate = savedRate;
    SyncTiming();
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_StepFrame()
{
    R().stepping = 1;
    const bzReplayStatus status = bz_Replay_Play(1);
    R().stepping = 0;
    return status;
}

bzReplayStatus bz_Replay_StepBack()
{
    return bz_Replay_Play(-1);
}

bzReplayStatus bz_Replay_PlayMany()
{
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    // Runs until an end of the ring or a frame-end callback stops it; at the end, StopAtEnd turns
    // the rate and pauses.
    return bz_Replay_Play(kManyFrames);
}

bzReplayStatus bz_Replay_Rewind()
{
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    return bz_Replay_Play(-kManyFrames);
}

// Returns 1 when nothing needs doing or there is no ring. Returns 0 when the position stands at
// the end the rate points past: the rate is then turned to ±1 into the recording, playback pauses
// and the clock is seated with zero periods.
int32_t bz_Replay_StopAtEnd()
{
    bzReplayState &r = R();
    if (!r.start)
        return 1;
    float turned;
    if (AtNewestEnd(r.play) && r.rate > 0.0f)
        turned = -1.0f;
    else if (AtOldestEnd(r.play) && r.rate < 0.0f)
        turned = 1.0f;
    else
        return 1;
    r.rate = turned;
    SetPaused();
    bz_Replay_SeatTiming(0);
    return 0;
}

bzReplayStatus bz_Replay_PlayFrame()
{
    bzReplayState &r = R();
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    if (!r.playingBack)
        return BZ_REPLAY_OK;
    if (r.paused)
    {
        r.lag = 0;
        bz_Replay_SeatTiming(0);
        bz_Timer_FrameTick();
        return BZ_REPLAY_OK;
    }
    bz_Replay_Play(static_cast<int32_t>(r.rate));
    // Catch-up runs only at a rate of exactly ±1; any other rate drops the lag.
    if (std::fabs(r.rate) != 1.0f)
    {
        r.lag = 0;
        return BZ_REPLAY_OK;
    }
    // Catch up with display frames that fell behind the recording.
    if (r.lag > kLagReset)
        r.lag = 0;
    // At rate 1 with frames 16 ms apart: lag 40, time 1000 ms, next boundary 1016 ms. Since 40 >
    // 16, lag becomes 24 and one more frame plays; then lag 8, and 8 ≤ 16 ends the loop.
    while (r.playingBack && !r.paused)
    {
        const int32_t whole = static_cast<int32_t>(r.rate);
        const int32_t next = bz_Replay_NextFrameTime(whole);
        // 0 means no boundary ahead within the search limit, as at the newest end.
        if (next == 0)
        {
            r.lag = 0;
            return BZ_REPLAY_OK;
        }
        const int32_t now = static_cast<int32_t>(PlaybackTime() * 1000.0f);
        if (static_cast<double>(r.lag) * whole <= static_cast<double>(int64_t{next} - now) * r.rate)
            break;
        r.lag += now - next;
        uint8_t *before = r.play;
        bz_Replay_Play(whole);
        // A play that did not move the position, as at an end, ends the catch-up.
        if (r.play == before)
            break;
    }
    return BZ_REPLAY_OK;
}

// ---------------------------------------------------------------------------------------
// Seeking and marks

bzReplayStatus bz_Replay_SeekTo(float time)
{
    bzReplayState &r = R();
    if (!PlayingBack())
        return BZ_REPLAY_NOT_PLAYING;
    // From a callback of a running bz_Replay_Play the seek is refused (182): its own play would
    // be refused, and inside a running seek it would take the seek's own frame-end callback for
    // the caller's (the seek's end would call itself) and overwrite the running seek's target.
    if (r.busy)
        return BZ_REPLAY_NOT_RECORDING;
    // The caller's frame-end callback is kept, called from the seek's own callback and put back
    // afterwards. At equal times nothing plays.
    r.chainedFrameEnd = r.frameEnd;
    r.seekTarget = time;
    const float now = PlaybackTime();
    if (now > time)
    {
        r.frameEnd = SeekBackEnd;
        // The seek ends at the first frame end past the target, or earlier at an end of the ring
        // or through the caller's callback.
        bz_Replay_Play(-kSeekFrames);
    }
    else if (now < time)
    {
        r.frameEnd = SeekForwardEnd;
        bz_Replay_Play(kSeekFrames);
    }
    r.frameEnd = r.chainedFrameEnd;
    r.chainedFrameEnd = nullptr;
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_SeekRelative(float seconds)
{
    return bz_Replay_SeekTo(PlaybackTime() + seconds);
}

bzReplayStatus bz_Replay_SeekFraction(float fraction)
{
    bzReplayState &r = R();
    // The oldest time is looked for first (185 when it is not found), playback only by the seek
    // (184). An oldest time found outside playback is forgotten when playback starts.
    if (!bz_Replay_FindOldestTime())
        return BZ_REPLAY_SPAN_UNKNOWN;
    // Not clamped: with oldest 10 s and newest 70 s, a fraction of 0.25 seeks to 25 s, and 1.5
    // seeks to 100 s, which runs to the newest end.
    return bz_Replay_SeekTo(r.oldestTime + fraction * (r.newestTime - r.oldestTime));
}

bzReplayStatus bz_Replay_SeekToMark(float *mark, float seconds)
{
    // A mark of 0 is an empty slot.
    if (!mark || *mark == 0.0f)
        return BZ_REPLAY_NO_MARK;
    return bz_Replay_SeekTo(*mark + seconds);
}

// Takes the first slot of r.marks holding 0 and returns its address as the mark. Returns null
// below the locked level or when every slot is taken. The time is the playback clock during
// playback, otherwise the engine's ms time in seconds, plus delay.
float *bz_Replay_AddTimeMark(float delay)
{
    bzReplayState &r = R();
    if (r.level < BZ_REPLAY_LEVEL_LOCKED)
        return nullptr;
    const float now = PlayingBack() ? PlaybackTime() : static_cast<float>(bz_GetTimeMs()) * 0.001f;
    for (float &mark : r.marks)
    {
        if (mark == 0.0f)
        {
            mark = now + delay;
            return &mark;
        }
    }
    return nullptr;
}

float bz_Replay_GetMarkTime(const float *mark)
{
    // Errors come back as the status code's value cast to float.
    if (R().level < BZ_REPLAY_LEVEL_LOCKED)
        return static_cast<float>(BZ_REPLAY_NOT_RECORDING);
    if (!mark)
        return static_cast<float>(BZ_REPLAY_NO_MARK);
    return *mark;
}

// Setting the mark to 0 frees its slot for bz_Replay_AddTimeMark, and bz_Replay_SeekToMark then
// refuses it.
bzReplayStatus bz_Replay_ClearMark(float *mark)
{
    if (R().level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    if (!mark)
        return BZ_REPLAY_NO_MARK;
    *mark = 0.0f;
    return BZ_REPLAY_OK;
}

// ---------------------------------------------------------------------------------------
// Span and position

int32_t bz_Replay_FindOldestTime()
{
    bzReplayState &r = R();
    // A nonzero oldest time is kept until bz_Replay_StartPlayback clears it, so 0 stands for
    // unknown.
    if (r.oldestTime != 0.0f)
        return 1;
    if (r.level < BZ_REPLAY_LEVEL_LOCKED || !r.oldest || !r.frameBoundary)
        return 0;
    uint8_t *const saved = r.play;
    int32_t zero = 0;
    r.play = r.oldest;
    r.finds = {};
    // The first scan, from the oldest record, only confirms that a boundary is within reach. The
    // time itself comes from the first boundary after the oldest record.
    if (bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary, BZ_REPLAY_SCAN_FORWARDS,
                       kClockSearchLimit, nullptr, &zero))
    {
        r.play = NextRecord(r.oldest);
        r.finds = {};
        if (bz_Replay_Scan(0, bz_Replay_FrameBoundaryFilter, r.frameBoundary,
                           BZ_REPLAY_SCAN_FORWARDS, kClockSearchLimit, nullptr, &zero))
            r.oldestTime = static_cast<float>(ReadI32(r.finds.first)) * 0.001f;
    }
    r.play = saved;
    return r.oldestTime != 0.0f ? 1 : 0;
}

float bz_Replay_GetSpan()
{
    bzReplayState &r = R();
    // Zero when not playing back, when the oldest time is unknown, or when the newest time does
    // not lie above the oldest.
    if (!PlayingBack() || !bz_Replay_FindOldestTime() || !(r.newestTime > r.oldestTime))
        return 0.0f;
    return r.newestTime - r.oldestTime;
}

float bz_Replay_GetPosition()
{
    const float span = bz_Replay_GetSpan();
    if (span == 0.0f)
        return 0.0f;
    // Oldest 10 s, newest 70 s and playback at 40 s give 0.5. A time before the oldest clamps to
    // 0, and nothing bounds the result above 1.
    const float position = 1.0f - (R().newestTime - PlaybackTime()) / span;
    return position < 0.0f ? 0.0f : position;
}

// ---------------------------------------------------------------------------------------
// The record at the play position

int32_t bz_Replay_AtOldestEnd()
{
    return AtOldestEnd(R().play) ? 1 : 0;
}

int32_t bz_Replay_AtNewestEnd()
{
    return AtNewestEnd(R().play) ? 1 : 0;
}

const void *bz_Replay_GetRecordPosition()
{
    return R().play;
}

bzReplaySession *bz_Replay_GetRecordSession()
{
    return RecordSession(R().play);
}

bzReplayStatus bz_Replay_ApplyRecord()
{
    if (R().level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    ApplyEvents(R().play);
    return BZ_REPLAY_OK;
}

bzReplayStatus bz_Replay_UndoRecord()
{
    if (R().level < BZ_REPLAY_LEVEL_LOCKED)
        return BZ_REPLAY_NOT_RECORDING;
    // Acts on the record at the play position without moving it; the undo's searches for earlier
    // events start from the same place.
    UndoEvents(R().play);
    return BZ_REPLAY_OK;
}

// Reports the record's session even when nothing is applied. Returns 1 when it applied nothing
// (below the locked level, at the newest end or on a boundary) or when the step reached the newest
// end, and 0 otherwise.
int32_t bz_Replay_ApplyRecordAndAdvance(bzReplaySession **outSession)
{
    bzReplayState &r = R();
    bzReplaySession *session = RecordSession(r.play);
    if (outSession)
        *outSession = session;
    if (r.level < BZ_REPLAY_LEVEL_LOCKED || AtNewestEnd(r.play) || IsFrameBoundary(r.play))
        return 1;
    ApplyEvents(r.play);
    r.play = NextRecord(r.play);
    return AtNewestEnd(r.play) ? 1 : 0;
}

// Milliseconds of lag that bz_Replay_PlayFrame catches up with at rate ±1; kLagReset bounds how
// much it will try.
void bz_Replay_AddLag(int32_t ms)
{
    R().lag += ms;
}

int32_t bz_Replay_GetLag()
{
    return R().lag;
}
