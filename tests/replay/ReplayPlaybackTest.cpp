#include "ReplayTestSupport.h"

#include "ClockVirtualCounter.h"
#include "core/Clock.h"

#include <cmath>

namespace
{
constexpr float kEps = 1e-5f;

// Twenty recorded frames over sessions of undo modes 0 to 6 ("M0" to "M6", keyed, one word of
// data). Frame f's events lie between the boundaries of times 1000 + 40 (f - 1) and
// 1000 + 40 f ms.
class ScriptedReplay : public ReplayTest
{
protected:
    void SetUp() override
    {
        ReplayTest::SetUp();
        StartWithRing(2);
        for (uint32_t mode = 0; mode <= 6; ++mode)
        {
            const std::string name = "M" + std::to_string(mode);
            modes_[mode] = bz_Replay_CreateSession(name.c_str(), 4, nullptr, nullptr, LogApply, 0,
                                                   mode, LogUndo);
        }
        ASSERT_EQ(WriteBoundary(1000, 40), BZ_REPLAY_OK);
        for (int32_t f = 1; f <= 20; ++f)
        {
            RecordFrame(f);
            ASSERT_EQ(WriteBoundary(1000 + 40 * f, 40), BZ_REPLAY_OK);
        }
    }

    void RecordFrame(int32_t f)
    {
        switch (f)
        {
        case 1: Event(1, 1, 11); break;
        case 2: Event(2, 2, 21); break; // nothing earlier of M2 and key 2
        case 3: Event(3, 3, 31); break; // nothing earlier of M3 and key 3
        case 4: Event(2, 2, 41); break;
        case 5: Event(3, 3, 51); break;
        case 6: Event(4, 4, 61); break;
        case 7: Event(4, 4, 71); break;
        case 8: Event(5, 5, 81); break;
        case 9:
            Event(6, 6, 91);
            Event(6, 6, 92);
            break;
        case 10: Event(6, 6, 101); break;
        case 11: Event(0, 7, 111); break;
        case 12: Event(2, 0, 121); break; // key 0: earlier events of any key match
        case 14:
        {
            // Two events in one record.
            const int32_t chunk = bz_Replay_TakeChunk(modes_[1]);
            const int32_t a = 141, b = 142;
            ASSERT_EQ(bz_Replay_WriteEvent(chunk, 1, &a), BZ_REPLAY_OK);
            ASSERT_EQ(bz_Replay_WriteEvent(chunk, 1, &b), BZ_REPLAY_OK);
            ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
            break;
        }
        default: Event(1, 1, 10 * f + 1); break;
        }
    }

    void Event(uint32_t mode, uintptr_t key, int32_t word)
    {
        ASSERT_EQ(RecordWord(modes_[mode], key, word), BZ_REPLAY_OK);
    }

    static void Start()
    {
        ASSERT_EQ(bz_Replay_StartPlayback(LogFrameStart, nullptr, LogFrameEnd, LogPause),
                  BZ_REPLAY_OK);
        ReplayLog().clear();
    }

    bzReplaySession *modes_[7] = {};
};

// Frames played since the log was cleared (their frame-start calls); clears the log.
size_t Frames()
{
    size_t frames = 0;
    for (const ReplayCall &c : ReplayLog())
        frames += c.what == "start" ? 1 : 0;
    ReplayLog().clear();
    return frames;
}

std::vector<std::string> Take()
{
    std::vector<std::string> calls = EventCalls();
    ReplayLog().clear();
    return calls;
}

TEST_F(ScriptedReplay, PlaybackStartsPausedAtTheNewestEndTurnedToRewind)
{
    ASSERT_EQ(bz_Replay_StartPlayback(LogFrameStart, nullptr, LogFrameEnd, LogPause), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 1);
    EXPECT_EQ(bz_Replay_IsPaused(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), -1.0f);
    EXPECT_EQ(bz_Replay_GetEffectiveRate(), 0.0f);
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    ASSERT_EQ(ReplayLog().size(), 1u);
    EXPECT_EQ(ReplayLog()[0].what, "pause");
    EXPECT_EQ(ReplayLog()[0].data, 1);
    // The clock is seated on the newest boundary.
    EXPECT_NEAR(bz_Replay_GetNextRenderTime(), 1.8f, kEps);
    EXPECT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), 191);
    // A resume rewinds one frame per display frame: the first reaches the newest boundary,
    // the second undoes frame 20.
    ReplayLog().clear();
    ASSERT_EQ(bz_Replay_Resume(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetEffectiveRate(), -1.0f);
    bz_Replay_PlayFrame();
    EXPECT_TRUE(EventCalls().empty());
    bz_Replay_PlayFrame();
    EXPECT_EQ(EventCalls(), (std::vector<std::string>{"apply M1 1 201 -"}));
}

TEST_F(ScriptedReplay, RewindUndoesEveryEventByItsSessionsModeAndPlayManyAppliesThemAgain)
{
    Start();
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    const std::vector<std::string> undone = {
        "apply M1 1 201 -",
        "apply M1 1 191 -",
        "apply M1 1 181 -",
        "apply M1 1 171 -",
        "apply M1 1 161 -",
        "apply M1 1 151 -",
        "apply M1 1 142 -",
        "apply M1 1 141 -",
        "apply M1 1 131 -",
        "apply M2 0 41 -",     // key 0 found the latest earlier M2 event of any key
        "undo M6 6 101 92 91", // mode 6: two earlier events
        "undo M6 6 92 91 -1",
        "undo M6 6 91 -1 -1",
        "undo M5 5 81 -1 -1",
        "undo M4 4 71 61 -1",
        "undo M4 4 61 -1 -1",
        "apply M3 3 31 -", // mode 3 with an earlier event: its data
        "apply M2 2 21 -", // mode 2 with an earlier event: its data
        "apply M3 3 31 -", // mode 3 without one: the event's own data
                           // mode 2 without one (frame 2): nothing
        "apply M1 1 11 -",
    };
    EXPECT_EQ(Take(), undone);
    // The oldest end stops it, paused and turned forwards.
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
    EXPECT_EQ(bz_Replay_IsPaused(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), 1.0f);

    ASSERT_EQ(bz_Replay_PlayMany(), BZ_REPLAY_OK);
    std::vector<std::string> applied = Take();
    ASSERT_EQ(applied.size(), 22u);
    EXPECT_EQ(applied.front(), "apply M1 1 11 +");
    EXPECT_EQ(applied[11], "apply M0 7 111 +");
    EXPECT_EQ(applied[12], "apply M2 0 121 +");
    EXPECT_EQ(applied[14], "apply M1 1 141 +");
    EXPECT_EQ(applied[15], "apply M1 1 142 +");
    EXPECT_EQ(applied.back(), "apply M1 1 201 +");
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), -1.0f);
    EXPECT_EQ(bz_Replay_IsPaused(), 1);
    // Already at the newest end: nothing happens and the rate stays.
    ASSERT_EQ(bz_Replay_PlayMany(), BZ_REPLAY_OK);
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(bz_Replay_GetRate(), -1.0f);
}

TEST_F(ScriptedReplay, OneFrameForwardAppliesTheRecordsToTheNextBoundaryOneBackUndoesThem)
{
    Start();
    bz_Replay_Rewind();
    Take();
    ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"apply M1 1 11 +"}));
    for (int i = 0; i < 13; ++i)
        bz_Replay_StepFrame();
    EXPECT_EQ(Take().back(), "apply M1 1 142 +");
    // Back over frame 14: its two events undone last first, stopping on the boundary before.
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"apply M1 1 142 -", "apply M1 1 141 -"}));
    ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
    EXPECT_EQ(Take(), (std::vector<std::string>{"apply M1 1 141 +", "apply M1 1 142 +"}));
    // Each frame: the frame-start callback with the step, then the frame-end callback.
    bz_Replay_StepFrame();
    ASSERT_EQ(ReplayLog().size(), 3u);
    EXPECT_EQ(ReplayLog()[0].what, "start");
    EXPECT_NEAR(ReplayLog()[0].value, 0.04f, kEps);
    EXPECT_EQ(ReplayLog()[1].what, "apply");
    EXPECT_EQ(ReplayLog()[2].what, "end");
    ReplayLog().clear();
    bz_Replay_StepBack();
    EXPECT_NEAR(ReplayLog()[0].value, -0.04f, kEps);
}

TEST_F(ScriptedReplay, RatesMoveWholeFramesPerDisplayFrame)
{
    Start();
    bz_Replay_Rewind();
    bz_Replay_Play(5);
    Take();
    ASSERT_EQ(bz_Replay_SetRate(2.0f), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_SetRate(0.0f), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_IsPaused(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), 2.0f);
    EXPECT_EQ(bz_Replay_GetEffectiveRate(), 0.0f);
    bz_Replay_PlayFrame();
    EXPECT_TRUE(Take().empty());

    ASSERT_EQ(bz_Replay_Resume(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_SetRate(0.5f), BZ_REPLAY_OK);
    const void *before = bz_Replay_GetRecordPosition();
    bz_Replay_PlayFrame();
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(bz_Replay_GetRecordPosition(), before);

    ASSERT_EQ(bz_Replay_SetRate(3.0f), BZ_REPLAY_OK);
    bz_Replay_PlayFrame();
    EXPECT_EQ(Take(),
              (std::vector<std::string>{"apply M4 4 61 +", "apply M4 4 71 +", "apply M5 5 81 +"}));
    EXPECT_NEAR(bz_Replay_GetNextFramePeriod(), 0.12f, kEps);
    EXPECT_EQ(bz_Replay_GetRate(), 3.0f);
    bz_Replay_SetRate(-3.0f);
    bz_Replay_PlayFrame();
    EXPECT_EQ(Take().size(), 3u);
    EXPECT_NEAR(bz_Replay_GetNextFramePeriod(), -0.12f, kEps);
}

TEST_F(ScriptedReplay, LagIsCaughtUpAtRateOne)
{
    Start();
    bz_Replay_Rewind();
    bz_Replay_Play(5);
    bz_Replay_Resume();
    bz_Replay_SetRate(1.0f);
    Take();
    // 100 ms behind: one frame for the display frame, then frames of 40 ms while the lag
    // exceeds the next frame's distance: 100 -> 60 -> 20.
    bz_Replay_AddLag(100);
    bz_Replay_PlayFrame();
    EXPECT_EQ(Frames(), 3u);
    EXPECT_NEAR(bz_Replay_GetLag(), 20, 1);
    // Above 500 ms the lag is forgotten.
    bz_Replay_AddLag(600 - bz_Replay_GetLag());
    bz_Replay_PlayFrame();
    EXPECT_EQ(Frames(), 1u);
    // While paused the lag is cleared.
    bz_Replay_AddLag(70);
    bz_Replay_Pause();
    bz_Replay_PlayFrame();
    EXPECT_EQ(bz_Replay_GetLag(), 0);
}

TEST_F(ScriptedReplay, SeeksPlayEveryFrameBetween)
{
    // Recorded but not playing back: the oldest time is found, and the seek answers 184.
    EXPECT_EQ(bz_Replay_SeekFraction(0.5f), 184);
    EXPECT_TRUE(Take().empty());
    Start();
    const void *newest = bz_Replay_GetRecordPosition();
    ASSERT_EQ(bz_Replay_SeekTo(bz_Replay_GetNextRenderTime()), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetRecordPosition(), newest);
    EXPECT_TRUE(Take().empty());

    ASSERT_EQ(bz_Replay_SeekTo(1.2f), BZ_REPLAY_OK);
    EXPECT_LE(bz_Replay_GetNextRenderTime(), 1.2f + kEps);
    EXPECT_GT(bz_Replay_GetNextRenderTime(), 1.2f - 0.041f);
    // Seek frames are seated ten recorded periods long.
    EXPECT_NEAR(bz_Replay_GetNextFramePeriod(), -0.4f, kEps);
    const std::vector<std::string> undone = Take();
    ASSERT_FALSE(undone.empty());
    EXPECT_EQ(undone.front(), "apply M1 1 201 -");

    float *mark = bz_Replay_AddTimeMark(0.0f);
    ASSERT_NE(mark, nullptr);
    const float marked = *mark;
    ASSERT_EQ(bz_Replay_SeekTo(1.7f), BZ_REPLAY_OK);
    EXPECT_GE(bz_Replay_GetNextRenderTime(), 1.7f - kEps);
    ASSERT_EQ(bz_Replay_SeekToMark(mark, 0.0f), BZ_REPLAY_OK);
    EXPECT_LE(bz_Replay_GetNextRenderTime(), marked + kEps);
    EXPECT_EQ(bz_Replay_SeekToMark(nullptr, 0.0f), 188);

    // A fraction of the span: oldest 1.04 s (the oldest record never counts), newest 1.8 s.
    ASSERT_EQ(bz_Replay_SeekFraction(0.5f), BZ_REPLAY_OK);
    EXPECT_NEAR(bz_Replay_GetSpan(), 0.76f, kEps);
    EXPECT_NEAR(bz_Replay_GetNextRenderTime(), 1.4f, 0.041f);
    EXPECT_NEAR(bz_Replay_GetPosition(), 1.0f - (1.8f - bz_Replay_GetNextRenderTime()) / 0.76f,
                kEps);

    // Past the ends: stopped there, paused and turned round.
    ASSERT_EQ(bz_Replay_SeekTo(1000.0f), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), -1.0f);
    ASSERT_EQ(bz_Replay_SeekTo(-5.0f), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
    EXPECT_EQ(bz_Replay_GetRate(), 1.0f);
    EXPECT_EQ(bz_Replay_IsPaused(), 1);
    EXPECT_EQ(bz_Replay_GetPosition(), 0.0f);
}

TEST_F(ReplayTest, SeekingByFractionNeedsTheOldestTime)
{
    StartWithRing(1);
    bzReplaySession *s = bz_Replay_CreateSession("s", 4, nullptr, nullptr, LogApply, 0, 1, nullptr);
    // Nothing recorded and no playback: the oldest time is looked for first, and is not found.
    EXPECT_EQ(bz_Replay_SeekFraction(0.5f), 185);
    RecordWord(s, 1, 1);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_FindOldestTime(), 0);
    EXPECT_EQ(bz_Replay_SeekFraction(0.5f), 185);
    EXPECT_EQ(bz_Replay_GetSpan(), 0.0f);
}

TEST_F(ScriptedReplay, TimeMarksHold32Times)
{
    EXPECT_EQ(bz_Replay_GetMarkTime(nullptr), 188.0f);
    EXPECT_EQ(bz_Replay_ClearMark(nullptr), 188);
    std::vector<float *> marks;
    for (int i = 0; i < 32; ++i)
    {
        float *mark = bz_Replay_AddTimeMark(1.0f + i);
        ASSERT_NE(mark, nullptr) << i;
        marks.push_back(mark);
    }
    EXPECT_EQ(bz_Replay_AddTimeMark(0.5f), nullptr);
    EXPECT_EQ(bz_Replay_ClearMark(marks[7]), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetMarkTime(marks[7]), 0.0f);
    float *again = bz_Replay_AddTimeMark(100.0f);
    EXPECT_EQ(again, marks[7]);
    EXPECT_NEAR(bz_Replay_GetMarkTime(again) - bz_Replay_GetMarkTime(marks[0]), 99.0f, 1e-3f);
    // A reset clears them; below level 2 there are none.
    bz_Replay_Reset();
    EXPECT_EQ(*marks[0], 0.0f);
    bz_Replay_FreeRing();
    EXPECT_EQ(bz_Replay_AddTimeMark(0.0f), nullptr);
    EXPECT_EQ(bz_Replay_GetMarkTime(marks[0]), 182.0f);
    EXPECT_EQ(bz_Replay_ClearMark(marks[0]), 182);
}

// Boundaries B0 to B3 with differing periods and differences; the play position on B2.
class SeatedClock : public ReplayTest
{
protected:
    void SetUp() override
    {
        ReplayTest::SetUp();
        StartWithRing(1);
        bzReplaySession *s =
            bz_Replay_CreateSession("e", 4, nullptr, nullptr, nullptr, 0, 0, nullptr);
        WriteBoundary(1000, 40, -35, 2);
        RecordWord(s, 1, 1);
        WriteBoundary(1040, 41, -36, -1);
        RecordWord(s, 1, 2);
        WriteBoundary(1081, 39, -37, 3);
        RecordWord(s, 1, 3);
        WriteBoundary(1120, 40, -40, 0);
        ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
        bz_Replay_Rewind();
        bz_Replay_StepFrame();
        bz_Replay_StepFrame();
    }
    void TearDown() override
    {
        bz_TimerSlots_Clear();
        ReplayTest::TearDown();
    }
};

struct SeatCase
{
    int32_t n;
    float time, lastRender, period, lastPeriod;
};

TEST_F(SeatedClock, ThePlaybackClockIsSeatedFromTheNearestBoundaries)
{
    const SeatCase cases[] = {
        // Forwards from B2: its time, period 39 and last-period difference 3.
        {1, 1.081f, 1.044f, 0.039f, 0.042f + 0.039f},
        // Backwards: the period of B1, the time of B0.
        {-1, 1.0f, 0.965f, -0.041f, -0.040f - 0.041f},
        {3, 1.081f, 1.044f, 0.117f, 3 * 0.042f + 0.117f},
        // At most ten frames are seated.
        {12, 1.081f, 1.044f, 0.39f, 10 * 0.042f + 0.39f},
    };
    for (const SeatCase &c : cases)
    {
        SCOPED_TRACE(c.n);
        bz_Replay_SeatTiming(c.n);
        EXPECT_NEAR(bz_Replay_GetNextRenderTime(), c.time, kEps);
        EXPECT_NEAR(bz_Replay_GetLastRenderTime(), c.lastRender, kEps);
        EXPECT_NEAR(bz_Replay_GetActualLastRenderTime(), c.lastRender, kEps);
        EXPECT_NEAR(bz_Replay_GetNextFramePeriod(), c.period, kEps);
        EXPECT_NEAR(bz_Replay_GetLastFramePeriod(), c.lastPeriod, kEps);
        EXPECT_NEAR(bz_Replay_GetActualLastFramePeriod(), c.lastPeriod, kEps);
    }
    EXPECT_EQ(bz_Replay_NextFrameTime(1), 1081);
    EXPECT_EQ(bz_Replay_NextFrameTime(-1), 1000);
}

std::vector<int32_t> gDue;
int32_t NoteDue(int32_t, int32_t due)
{
    gDue.push_back(due);
    return 1;
}

TEST_F(SeatedClock, TheEngineClockAndOwnedTimerSlotsRunOnThePlaybackTime)
{
    bz_Replay_SeatTiming(1);
    EXPECT_NEAR(bz_GetCurrentTime(), 1.081f, kEps);
    EXPECT_EQ(bz_GetTimeMs(), 1081);
    EXPECT_EQ(bz_GetFrameMs(), 39);
    float fixed = 0.0f;
    ASSERT_EQ(bz_Clock_GetFixedFrameTime(&fixed), 1);
    EXPECT_NEAR(fixed, 0.039f, kEps);
    // A slot of period 40 is more than 500 ms behind the playback time (1081 ms): it starts
    // from the last whole period before it (1080) and steps once, to 1120.
    gDue.clear();
    bzTimerSlot *slot = bz_TimerSlot_Set(0, 40, 3, NoteDue, nullptr, nullptr);
    ASSERT_NE(slot, nullptr);
    bz_TimerSlot_TickKind3(slot);
    EXPECT_EQ(gDue, (std::vector<int32_t>{1120}));
    // One frame on, the playback time is 1120: the slot is not due again before it passes.
    bz_Replay_Play(1);
    bz_Replay_SeatTiming(1);
    EXPECT_EQ(bz_GetTimeMs(), 1120);
    gDue.clear();
    bz_TimerSlot_TickKind3(slot);
    EXPECT_TRUE(gDue.empty());
    // Once playback stops, the clock is its own again.
    bz_Replay_StopPlayback();
    EXPECT_EQ(bz_Clock_GetFixedFrameTime(&fixed), 0);
}

// The engine clock's frame update paces playback: a display frame that took longer than the
// recorded period divided by the rate adds its overrun times the whole rate to the lag.
TEST_F(ReplayTest, TheClocksFrameUpdateRaisesTheLagByTheOverrunTimesTheRate)
{
    VirtualCounter counter;
    counter.StartTimer();
    StartWithRing(1);
    for (int32_t f = 0; f <= 30; ++f)
        ASSERT_EQ(WriteBoundary(1000 + 40 * f, 40), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    ASSERT_EQ(bz_Replay_Resume(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_SetRate(2.5f), BZ_REPLAY_OK);
    bz_Replay_PlayFrame(); // two frames: a frame period of 80 ms, 32 ms a display frame
    EXPECT_NEAR(bz_Replay_GetNextFramePeriod(), 0.08f, kEps);
    bz_Timer_FrameUpdate(); // the first display frame only starts the pacing
    EXPECT_EQ(bz_Replay_GetLag(), 0);
    counter.AdvanceMs(50); // 18 ms late (rounded: 80 / 2.5 = 32)
    bz_Timer_FrameUpdate();
    EXPECT_EQ(bz_Replay_GetLag(), 18 * 2);
    // Paused, nothing is added.
    bz_Replay_Pause();
    counter.AdvanceMs(100);
    bz_Timer_FrameUpdate();
    EXPECT_EQ(bz_Replay_GetLag(), 36);
}

// ---------------------------------------------------------------------------------------
// Bad behaviour

TEST_F(ScriptedReplay, ADeletedSessionsRecordsArePassedBy)
{
    bz_Replay_DeleteSession(modes_[1]);
    Start();
    bz_Replay_Rewind();
    for (const std::string &call : Take())
        EXPECT_EQ(call.find("M1"), std::string::npos) << call;
    bz_Replay_PlayMany();
    std::vector<std::string> applied = Take();
    EXPECT_EQ(applied.size(), 12u);
    for (const std::string &call : applied)
        EXPECT_EQ(call.find("M1"), std::string::npos) << call;
    // A search passes them by as well.
    int32_t found =
        bz_Replay_Scan(1, nullptr, nullptr, BZ_REPLAY_SCAN_ANY_SESSION | BZ_REPLAY_SCAN_BACKWARDS,
                       0.0f, nullptr, nullptr);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(bz_Replay_Scan(2, nullptr, nullptr,
                             BZ_REPLAY_SCAN_ANY_SESSION | BZ_REPLAY_SCAN_BACKWARDS, 0.0f, nullptr,
                             nullptr),
              1);
}

int32_t gInsideRecord;
bzReplaySession *gInsideSession;
void RecordFromInside(bzReplaySession *s, const void *data, void *, uintptr_t key, float weight)
{
    LogApply(s, data, nullptr, key, weight);
    gInsideRecord = RecordWord(gInsideSession, 1, 5);
    // Neither a reset nor a nested run of frames may disturb the walk.
    EXPECT_EQ(bz_Replay_Reset(), 182);
    EXPECT_EQ(bz_Replay_Play(3), 182);
    EXPECT_EQ(bz_Replay_Shutdown(), 182);
    if (FirstWord(data) == 3 && weight > 0.0f)
    {
        EXPECT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
    }
}

TEST_F(ReplayTest, CallbacksThatRecordOrStopPlaybackFromInsideLeaveTheRingWhole)
{
    StartWithRing(1);
    gInsideSession =
        bz_Replay_CreateSession("inside", 4, nullptr, nullptr, RecordFromInside, 0, 1, nullptr);
    WriteBoundary(1000, 40);
    for (int32_t f = 1; f <= 6; ++f)
    {
        RecordWord(gInsideSession, 1, f);
        WriteBoundary(1000 + 40 * f, 40);
    }
    const bzReplayRingView before = bz_Replay_GetRingView();
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind(); // undo mode 1: the apply callback with weight -1
    EXPECT_EQ(gInsideRecord, 182);
    ReplayLog().clear();
    // Forwards, frame 3's event asks to stop: playback ends at the newest end, all applied.
    bz_Replay_Play(100);
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 0);
    EXPECT_EQ(EventCalls().size(), 6u);
    const bzReplayRingView after = bz_Replay_GetRingView();
    EXPECT_EQ(after.write, before.write);
    EXPECT_EQ(after.oldest, before.oldest);
    // Recording goes on after playback.
    EXPECT_EQ(RecordWord(gInsideSession, 1, 7), BZ_REPLAY_OK);
}

TEST_F(ReplayTest, AnEmptyRecordingStartsTurnedForwardsAndNothingMoves)
{
    StartWithRing(1);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, LogFrameEnd, nullptr), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetRate(), 1.0f);
    EXPECT_EQ(bz_Replay_AtOldestEnd(), 1);
    EXPECT_EQ(bz_Replay_AtNewestEnd(), 1);
    bz_Replay_Resume();
    bz_Replay_PlayFrame();
    EXPECT_EQ(bz_Replay_Play(-5), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_Play(5), BZ_REPLAY_OK);
    EXPECT_TRUE(ReplayLog().empty());
    EXPECT_EQ(bz_Replay_GetPosition(), 0.0f);
    EXPECT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);
}

TEST_F(ReplayTest, PlaybackOperationsNeedPlaybackAndARing)
{
    EXPECT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), 182);
    EXPECT_EQ(bz_Replay_Play(1), 182);
    EXPECT_EQ(bz_Replay_PlayFrame(), 182);
    ASSERT_EQ(bz_Replay_Start(1, 0, 0), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), 182);
    EXPECT_EQ(bz_Replay_RequestRestart(nullptr, nullptr, nullptr, nullptr), 182);
    ASSERT_EQ(bz_Replay_SetRingSize(1), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_StopPlayback(), 184);
    EXPECT_EQ(bz_Replay_Pause(), 184);
    EXPECT_EQ(bz_Replay_Resume(), 184);
    EXPECT_EQ(bz_Replay_SetRate(2.0f), 184);
    EXPECT_EQ(bz_Replay_PlayMany(), 184);
    EXPECT_EQ(bz_Replay_Rewind(), 184);
    EXPECT_EQ(bz_Replay_SeekTo(1.0f), 184);
    EXPECT_EQ(bz_Replay_GetRate(), 0.0f);
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 0);
    EXPECT_EQ(bz_Replay_PlayFrame(), BZ_REPLAY_OK);
    // A restart request starts playback at the next frame hook.
    ASSERT_EQ(bz_Replay_RequestRestart(nullptr, nullptr, nullptr, LogPause), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 0);
    bz_Replay_Frame();
    EXPECT_EQ(bz_Replay_IsPlayingBack(), 1);
    EXPECT_EQ(bz_Replay_RequestRestart(nullptr, nullptr, nullptr, nullptr), 191);
    ASSERT_FALSE(ReplayLog().empty());
    EXPECT_EQ(ReplayLog()[0].what, "pause");
    // A second pause while paused does nothing.
    ReplayLog().clear();
    EXPECT_EQ(bz_Replay_Pause(), BZ_REPLAY_OK);
    EXPECT_TRUE(ReplayLog().empty());
}

int gFrameCalls;
void CountFrame()
{
    gFrameCalls++;
}

TEST_F(ReplayTest, SessionFrameCallbacksRunAtEveryPlayedFrame)
{
    StartWithRing(1);
    bz_Replay_CreateSession("framed", 4, nullptr, CountFrame, nullptr, 0, 0, nullptr);
    for (int32_t f = 0; f < 4; ++f)
        WriteBoundary(1000 + 40 * f, 40);
    gFrameCalls = 0;
    bz_Replay_CallFrameCallbacks();
    EXPECT_EQ(gFrameCalls, 1);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Rewind();
    EXPECT_EQ(gFrameCalls, 1 + 4);
    bz_Replay_Play(2);
    EXPECT_EQ(gFrameCalls, 1 + 4 + 2);
}
} // namespace

namespace
{
// A filter that keeps the first word of the event it accepts.
int32_t KeepWord(bzReplaySession *, uintptr_t, const void *data, void *parameter)
{
    *static_cast<int64_t *>(parameter) = FirstWord(data);
    return 1;
}
} // namespace

// "Against the rate" searches backwards while the rate is above 0 and forwards while it is
// below: from the middle of the recording, key 3 lies only behind (frames 3 and 5) and key 7
// only ahead (frame 11). The play position is the same after every search.
TEST_F(ScriptedReplay, SearchingAgainstTheRateGoesTheOtherWayToThePlay)
{
    Start();
    ASSERT_EQ(bz_Replay_SeekTo(1.3f), BZ_REPLAY_OK);
    const void *position = bz_Replay_GetRecordPosition();
    const struct
    {
        float rate;
        uintptr_t key;
        int32_t found;
        int64_t word; // the nearest event of the key in the search's direction
    } rows[] = {
        {1.0f, 3, 1, 51},  {1.0f, 7, 0, -1},   {2.0f, 3, 1, 51},
        {-1.0f, 3, 0, -1}, {-1.0f, 7, 1, 111}, {-0.5f, 7, 1, 111},
    };
    for (const auto &row : rows)
    {
        SCOPED_TRACE(::testing::Message() << "rate " << row.rate << " key " << row.key);
        ASSERT_EQ(bz_Replay_SetRate(row.rate), BZ_REPLAY_OK);
        ASSERT_EQ(bz_Replay_GetRate(), row.rate);
        int64_t word = -1;
        EXPECT_EQ(bz_Replay_Scan(row.key, KeepWord, nullptr,
                                 BZ_REPLAY_SCAN_ANY_SESSION | BZ_REPLAY_SCAN_AGAINST, 0.0f, nullptr,
                                 &word),
                  row.found);
        EXPECT_EQ(word, row.word);
        EXPECT_EQ(bz_Replay_GetRecordPosition(), position);
        // With the rate (no direction asked) it goes the other way.
        word = -1;
        EXPECT_EQ(bz_Replay_Scan(row.key, KeepWord, nullptr, BZ_REPLAY_SCAN_ANY_SESSION, 0.0f,
                                 nullptr, &word),
                  1 - row.found);
        EXPECT_EQ(bz_Replay_GetRecordPosition(), position);
    }
}
