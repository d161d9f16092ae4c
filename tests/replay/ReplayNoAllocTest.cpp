// Recording and playing back take nothing from the engine's allocator nor from the system
// heap: the chunks and the ring are allocated once at the start.
#include "ReplayTestSupport.h"

#include "ClockVirtualCounter.h"
#include "CountingNew.h"
#include "RawAllocFailure.h"

#include "core/Memory.h"

namespace
{
// Empty apply callback, because the test measures allocation rather than what events do.
void Nothing(bzReplaySession *, const void *, void *, uintptr_t, float) {}
// Empty undo callback, given only to the session of undo mode 6.
void NothingUndone(bzReplaySession *, const void *, const void *, const void *, uintptr_t, float) {}

TEST_F(ReplayTest, RecordingAndPlayingAThousandFramesTakesNoMemory)
{
    // The virtual counter lets each frame advance exactly 40 ms without real waiting.
    VirtualCounter counter;
    counter.StartTimer();
    StartWithRing(3, 3);
    // Four sessions with undo modes 1, 2, 6 and 3; the last takes 12 bytes, matching the three
    // words of data.
    bzReplaySession *sessions[4] = {
        bz_Replay_CreateSession("applied", 8, nullptr, nullptr, Nothing, 0, 1, nullptr),
        bz_Replay_CreateSession("searched", 8, nullptr, nullptr, Nothing, 0, 2, nullptr),
        bz_Replay_CreateSession("twice", 8, nullptr, nullptr, Nothing, 0, 6, NothingUndone),
        bz_Replay_CreateSession("bare", 12, nullptr, nullptr, Nothing, BZ_REPLAY_NO_KEY, 3,
                                nullptr),
    };
    // Allocator stats and the global new count are taken before recording and compared after the
    // scope.
    bzMemStats before;
    bz_Mem_GetStats(&before);
    const long newBefore = gNewCalls.load();
    {
        // Its Calls() count must still be 0 when playback stops.
        RawAllocFailure counting;
        for (int32_t frame = 0; frame < 1000; ++frame)
        {
            const int32_t data[3] = {frame, frame * 2, frame * 3};
            for (bzReplaySession *s : sessions)
                ASSERT_EQ(bz_Replay_RecordEvent(s, 1 + frame % 3, data), BZ_REPLAY_OK);
            // A chunk from the first session carries five keyed events in one record.
            const int32_t chunk = bz_Replay_TakeChunk(sessions[0]);
            for (uintptr_t key = 1; key <= 5; ++key)
                ASSERT_EQ(bz_Replay_WriteEvent(chunk, key, data), BZ_REPLAY_OK);
            ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
            counter.AdvanceMs(40);
            bz_Replay_Frame();
        }
        // The loop ran 1000 frame hooks, so the boundary session holds 1000 events.
        ASSERT_EQ(bz_Replay_GetFrameBoundarySession()->eventTotal, 1000u);
        ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
        EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
        // Applies every record again, from the oldest end to the newest.
        ASSERT_EQ(bz_Replay_PlayMany(), BZ_REPLAY_OK);
        EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
        bz_Replay_Resume();
        // Display frames played after the resume must not allocate either.
        for (int i = 0; i < 50; ++i)
            bz_Replay_Frame();
        ASSERT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
        EXPECT_EQ(RawAllocFailure::Calls(), 0);
    }
    EXPECT_EQ(gNewCalls.load(), newBefore);
    bzMemStats after;
    bz_Mem_GetStats(&after);
    EXPECT_EQ(after.blockCount, before.blockCount);
    EXPECT_EQ(after.bytesInUse, before.bytesInUse);
}
} // namespace
