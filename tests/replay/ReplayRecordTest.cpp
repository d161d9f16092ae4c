/*
 * Exercises the replay recorder through its C API: start levels and ring-size codes, refusals
 * before the start or while recording is off, locked or in playback, chunk taking and write
 * limits, session naming and the 256-entry table, the memory report and the ring's wrap and
 * eviction. Most tests begin with StartWithRing, write through chunks or RecordEvent/RecordWord,
 * then read back through WalkBack (a backward scan over every key and session) or
 * bz_Replay_GetRingView. ModelRing replays 3000 random commits to check which records survive many
 * wraps. Expected byte counts add the 4-byte record header and, for keyed sessions, kKey per
 * event.
 */
#include "ReplayTestSupport.h"

#include "ClockVirtualCounter.h"
#include "RawAllocFailure.h"
#include "TestSupport.h"

#include "core/Clock.h"

#include <random>

namespace
{
// Keyed byte counts below therefore differ between 32- and 64-bit builds.
constexpr uint32_t kKey = sizeof(uintptr_t); // a key takes one pointer-sized word

// One event reported by the walk: its session's name, its key and its first data word.
struct Seen
{
    std::string session;
    uintptr_t key;
    int64_t word;
};

// Returns 0 so the scan goes on; WalkBack relies on this to see every event.
int32_t CollectAll(bzReplaySession *s, uintptr_t key, const void *data, void *parameter)
{
    static_cast<std::vector<Seen> *>(parameter)->push_back({s->name, key, FirstWord(data)});
    return 0;
}

// Every event in the ring, newest first, by a backward walk from the newest end.
std::vector<Seen> WalkBack()
{
    std::vector<Seen> seen;
    bz_Replay_Scan(0, CollectAll, nullptr,
                   BZ_REPLAY_SCAN_ANY_KEY | BZ_REPLAY_SCAN_ANY_SESSION | BZ_REPLAY_SCAN_BACKWARDS,
                   0.0f, nullptr, &seen);
    return seen;
}

// ---------------------------------------------------------------------------------------

struct RingCase
{
    // One Start call: the ring-size code, the status it should return and the ring size and level
    // it should leave.
    uint32_t code;
    bzReplayStatus status;
    uint32_t size;
    int32_t level;
};

TEST_F(ReplayTest, RingSizeCodesGiveTheirSizesOrRefuse)
{
    // Codes 1 to 3 pick 10000, 100000 and 1000000 bytes, 4 is refused with 181, and a larger code
    // such as 5000 is taken as a byte size; a ring gives level 3, none level 1.
    const RingCase cases[] = {
        {1, BZ_REPLAY_OK, 10000, 3},
        {2, BZ_REPLAY_OK, 100000, 3},
        {3, BZ_REPLAY_OK, 1000000, 3},
        {0, BZ_REPLAY_OK, 0, 1}, // no ring asked for at the start
        {4, 181, 0, 1},
        {5000, BZ_REPLAY_OK, 5000, 3},
    };
    for (const RingCase &c : cases)
    {
        SCOPED_TRACE(c.code);
        bz_Replay_Shutdown();
        EXPECT_EQ(bz_Replay_Start(1, 0, c.code), c.status);
        EXPECT_EQ(bz_Replay_GetRingSize(), c.size);
        EXPECT_EQ(bz_Replay_GetLevel(), c.level);
        EXPECT_EQ(bz_Replay_GetRingView().size, c.size);
    }
    // Asked for later, code 0 is refused with 183 and leaves no ring.
    EXPECT_EQ(bz_Replay_SetRingSize(0), 183);
    EXPECT_EQ(bz_Replay_GetLevel(), 1);
    EXPECT_EQ(bz_Replay_GetRingSize(), 0u);
    EXPECT_EQ(bz_Replay_SetRingSize(2), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetRingSize(), 100000u);
    // Code 4 is refused and also takes away the 100000-byte ring set just before, leaving level 1.
    EXPECT_EQ(bz_Replay_SetRingSize(4), 181);
    EXPECT_EQ(bz_Replay_GetRingSize(), 0u);
    EXPECT_EQ(bz_Replay_GetLevel(), 1);
}

// Before Start, SetRingSize and Shutdown say 179 while Reset, FreeRing and LockRecording say 182;
// a second Start says 180. Locking drops the level from 3 to 2, unlocking restores it, freeing the
// ring gives 1 and Shutdown 0.
TEST_F(ReplayTest, StartTwiceAndOperationsBeforeTheStartAreRefused)
{
    EXPECT_EQ(bz_Replay_SetRingSize(1), 179);
    EXPECT_EQ(bz_Replay_Reset(), 182);
    EXPECT_EQ(bz_Replay_FreeRing(), 182);
    EXPECT_EQ(bz_Replay_LockRecording(), 182);
    EXPECT_EQ(bz_Replay_Shutdown(), 179);
    StartWithRing(1);
    EXPECT_EQ(bz_Replay_Start(1, 0, 1), 180);
    EXPECT_EQ(bz_Replay_LockRecording(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetLevel(), 2);
    EXPECT_EQ(bz_Replay_UnlockRecording(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetLevel(), 3);
    EXPECT_EQ(bz_Replay_FreeRing(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetLevel(), 1);
    EXPECT_EQ(bz_Replay_GetRingSize(), 0u);
    EXPECT_EQ(bz_Replay_Shutdown(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetLevel(), 0);
}

TEST_F(ReplayTest, OutOfMemoryAtTheStartLeavesTheReplayOff)
{
    {
        // Allocation fails only inside this block, so the failed Start must leave level 0 and the
        // later StartWithRing succeed once allocation works again.
        RawAllocFailure failing;
        EXPECT_EQ(bz_Replay_Start(3, 0, 1), 181);
    }
    EXPECT_EQ(bz_Replay_GetLevel(), 0);
    StartWithRing(1);
}

// Chunk size 0 means 32768 bytes: 32 events of 1020 bytes fit, the 33rd does not.
TEST_F(ReplayTest, ChunkSizeZeroGives32768ByteChunks)
{
    StartWithRing(2);
    bzReplaySession *s = bz_Replay_CreateSession("big", 1020, nullptr, nullptr, nullptr,
                                                 BZ_REPLAY_NO_KEY, 0, nullptr);
    std::vector<uint8_t> data(1020, 7);
    const int32_t chunk = bz_Replay_TakeChunk(s);
    ASSERT_EQ(chunk, 1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(bz_Replay_WriteEvent(chunk, 0, data.data()), BZ_REPLAY_OK) << i;
    EXPECT_EQ(bz_Replay_WriteEvent(chunk, 0, data.data()), 186);
    EXPECT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
    EXPECT_EQ(s->eventTotal, 32u);
    // One record header plus 32 unkeyed events: 4 + 32640 bytes.
    EXPECT_EQ(s->byteTotal, 4u + 32u * 1020u);
}

// One session setup and the bytes one recorded event should take.
struct StoredCase
{
    const char *what;
    uint32_t elementSize;
    uint32_t sizeAnswer; // 0: no size callback
    uint32_t flags;
    uint32_t bytes; // one event's record, header included
};

// What SizeAnswer returns; tests set it before each write a size callback will measure.
uint32_t gSizeAnswer;
uint32_t SizeAnswer(uintptr_t, const void *)
{
    return gSizeAnswer;
}

// The size an event's own data gives in its second word.
uint32_t SizeFromData(uintptr_t, const void *data)
{
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t *>(data) + 4, 4);
    return size;
}

TEST_F(ReplayTest, EventsAreStoredInWholeWordsWithTheKeyUnlessFlagTwo)
{
    // Sizes round up to whole words: element size 5 and a callback answer of 6 both store 8 bytes
    // plus the key; a callback answer of 0 stores only the header and key.
    const StoredCase cases[] = {
        {"element 5", 5, 0, 0, 4 + kKey + 8},
        {"size callback 6", 0, 6, 0, 4 + kKey + 8},
        {"huge size answer", 0, 0xFFFFFFFFu, 0, 0}, // bytes 0: refused
        {"flag 2", 8, 0, BZ_REPLAY_NO_KEY, 4 + 8},
        {"size callback answering 0", 0, 0, 0, 4 + kKey},
    };
    StartWithRing(2);
    for (const StoredCase &c : cases)
    {
        SCOPED_TRACE(c.what);
        gSizeAnswer = c.sizeAnswer;
        // Only sessions with element size 0 get a size callback here, so the flag-2 case stores
        // its element size of 8.
        const bool callback = c.elementSize == 0;
        bzReplaySession *s =
            bz_Replay_CreateSession(c.what, c.elementSize, callback ? SizeAnswer : nullptr, nullptr,
                                    LogApply, c.flags, 1, nullptr);
        ASSERT_NE(s, nullptr);
        uint8_t data[16] = {42};
        const bzReplayStatus status = bz_Replay_RecordEvent(s, 0x1234, data);
        if (c.bytes == 0)
        {
            // A size past any chunk records nothing and says so.
            EXPECT_EQ(status, 186);
            EXPECT_EQ(s->byteTotal, 0u);
            continue;
        }
        EXPECT_EQ(status, BZ_REPLAY_OK);
        EXPECT_EQ(s->byteTotal, c.bytes);
        EXPECT_EQ(s->eventTotal, 1u);
        // Read back by the walk: the key, or 0 for flag 2.
        std::vector<Seen> seen = WalkBack();
        // Earlier cases' events are still in the ring; seen[0] is the newest, the one just
        // recorded.
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].session, c.what);
        EXPECT_EQ(seen[0].key, (c.flags & BZ_REPLAY_NO_KEY) ? 0u : 0x1234u);
    }
}

TEST_F(ReplayTest, RecordingIsRefusedBelowLevelThreeSwitchedOffOrDuringPlayback)
{
    ASSERT_EQ(bz_Replay_Start(1, 0, 0), BZ_REPLAY_OK); // level 1
    bz_Replay_RecordOn();
    bzReplaySession *s = bz_Replay_CreateSession("s", 4, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // With ring code 0 there is no ring, so recording and taking chunks are refused until
    // SetRingSize gives one.
    EXPECT_EQ(RecordWord(s, 1, 1), 182);
    EXPECT_EQ(bz_Replay_TakeChunk(s), 0);
    ASSERT_EQ(bz_Replay_SetRingSize(1), BZ_REPLAY_OK);
    ASSERT_EQ(RecordWord(s, 1, 1), BZ_REPLAY_OK);
    const bzReplayRingView before = bz_Replay_GetRingView();

    // Locked, switched off or in playback, every write is refused with 182; the view must match
    // the one taken before, and eventTotal counts only accepted events.
    bz_Replay_LockRecording();
    EXPECT_EQ(RecordWord(s, 1, 2), 182);
    EXPECT_EQ(bz_Replay_IsRecording(), 0);
    bz_Replay_UnlockRecording();
    bz_Replay_RecordOff();
    EXPECT_EQ(RecordWord(s, 1, 3), 182);
    bz_Replay_RecordOn();
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    EXPECT_EQ(RecordWord(s, 1, 4), 182);
    EXPECT_EQ(bz_Replay_TakeChunk(s), 0);
    EXPECT_EQ(bz_Replay_WriteEvent(1, 1, nullptr), 182);
    EXPECT_EQ(bz_Replay_CommitChunk(1), 182);
    ASSERT_EQ(bz_Replay_StopPlayback(), BZ_REPLAY_OK);

    const bzReplayRingView after = bz_Replay_GetRingView();
    EXPECT_EQ(after.write, before.write);
    EXPECT_EQ(after.oldest, before.oldest);
    EXPECT_EQ(s->eventTotal, 1u);
    // Recording works again once playback has stopped and recording is on.
    EXPECT_EQ(RecordWord(s, 1, 5), BZ_REPLAY_OK);
    EXPECT_EQ(s->eventTotal, 2u);
}

TEST_F(ReplayTest, ChunksAreTakenOneBatchAtATime)
{
    StartWithRing(1);
    bzReplaySession *s = bz_Replay_CreateSession("s", 4, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // A session holds one chunk at a time: numbers start at 1, a second TakeChunk gives 0 and
    // RecordWord says 187 while the chunk is out; chunk numbers 0 and 2, not taken, say 182.
    const int32_t chunk = bz_Replay_TakeChunk(s);
    ASSERT_EQ(chunk, 1);
    EXPECT_EQ(bz_Replay_TakeChunk(s), 0);
    EXPECT_EQ(RecordWord(s, 1, 1), 187);
    EXPECT_EQ(bz_Replay_WriteEvent(0, 1, nullptr), 182);
    EXPECT_EQ(bz_Replay_WriteEvent(2, 1, nullptr), 182);
    EXPECT_EQ(bz_Replay_CommitChunk(0), 182);

    // An event too large for the room left is refused and the chunk stays as it was.
    int32_t word = 5;
    ASSERT_EQ(bz_Replay_WriteEvent(chunk, 9, &word), BZ_REPLAY_OK);
    bzReplaySession *big =
        bz_Replay_CreateSession("big", 40000, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // Until the commit the written event is only in the chunk: the ring is still empty, oldest -1.
    const bzReplayRingView empty = bz_Replay_GetRingView();
    EXPECT_EQ(empty.oldest, -1);
    EXPECT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
    // Header, key and one word of data; the ring's write offset moves by the same amount.
    EXPECT_EQ(s->byteTotal, 4 + kKey + 4);
    EXPECT_EQ(bz_Replay_GetRingView().write, int64_t{4 + kKey + 4});

    const int32_t second = bz_Replay_TakeChunk(big);
    ASSERT_EQ(second, 1);
    // The 40000-byte event does not fit even an empty chunk: 186.
    EXPECT_EQ(bz_Replay_WriteEvent(second, 1, nullptr), 186);
    // An empty commit writes nothing and frees the chunk.
    EXPECT_EQ(bz_Replay_CommitChunk(second), BZ_REPLAY_OK);
    EXPECT_EQ(big->byteTotal, 0u);
    EXPECT_EQ(bz_Replay_GetRingView().write, int64_t{4 + kKey + 4});
    // The freed chunk is number 1 again.
    EXPECT_EQ(bz_Replay_TakeChunk(s), 1);
    // An event that fits no chunk is not reported as recorded.
    bz_Replay_Reset();
    EXPECT_EQ(bz_Replay_RecordEvent(big, 1, nullptr), 186);
    EXPECT_EQ(bz_Replay_GetRingView().oldest, -1);
}

TEST_F(ReplayTest, ReservedEventsAreFilledInPlace)
{
    StartWithRing(1);
    bzReplaySession *fixed =
        bz_Replay_CreateSession("fixed", 4, nullptr, nullptr, nullptr, 0, 0, nullptr);
    bzReplaySession *varying =
        bz_Replay_CreateSession("varying", 0, SizeAnswer, nullptr, nullptr, 0, 0, nullptr);
    int32_t chunk = bz_Replay_TakeChunk(varying);
    // ReserveEvent gives nullptr for a session with a size callback; the chunk is committed empty
    // to free it.
    EXPECT_EQ(bz_Replay_ReserveEvent(chunk, 1), nullptr);
    bz_Replay_CommitChunk(chunk);
    chunk = bz_Replay_TakeChunk(fixed);
    // For a fixed-size session the reservation is the event's data space in the chunk, filled
    // after ReserveEvent returns and read back with key 77 once committed.
    void *place = bz_Replay_ReserveEvent(chunk, 77);
    ASSERT_NE(place, nullptr);
    const int32_t word = 1234;
    std::memcpy(place, &word, 4);
    ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
    std::vector<Seen> seen = WalkBack();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].key, 77u);
    EXPECT_EQ(seen[0].word, 1234);
}

// A record holds at most 255 events (its count is one byte) and 65535 words (its length).
TEST_F(ReplayTest, RecordLimitsRefuseTheEventThatWouldOverflowThem)
{
    StartWithRing(3, 1, 400000);
    bzReplaySession *small = bz_Replay_CreateSession("small", 4, nullptr, nullptr, nullptr,
                                                     BZ_REPLAY_NO_KEY, 0, nullptr);
    int32_t chunk = bz_Replay_TakeChunk(small);
    for (int32_t i = 0; i < 255; ++i)
        ASSERT_EQ(bz_Replay_WriteEvent(chunk, 0, &i), BZ_REPLAY_OK) << i;
    int32_t extra = 255;
    EXPECT_EQ(bz_Replay_WriteEvent(chunk, 0, &extra), 186);
    ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
    std::vector<Seen> seen = WalkBack();
    ASSERT_EQ(seen.size(), 255u);
    EXPECT_EQ(seen.front().word, 0); // the walk visits a record's events in order
    EXPECT_EQ(seen.back().word, 254);

    // 65535 words less the header: 262136 bytes of data fit, 4 more do not.
    bzReplaySession *wide = bz_Replay_CreateSession("wide", 0, SizeAnswer, nullptr, nullptr,
                                                    BZ_REPLAY_NO_KEY, 0, nullptr);
    chunk = bz_Replay_TakeChunk(wide);
    // Four answers of 65532 and one of 8 make 262136 bytes, exactly the room; byteTotal then
    // counts all 65535 words, header included.
    gSizeAnswer = 65532;
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(bz_Replay_WriteEvent(chunk, 0, nullptr), BZ_REPLAY_OK);
    gSizeAnswer = 8;
    ASSERT_EQ(bz_Replay_WriteEvent(chunk, 0, nullptr), BZ_REPLAY_OK);
    gSizeAnswer = 4;
    EXPECT_EQ(bz_Replay_WriteEvent(chunk, 0, nullptr), 186);
    ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
    EXPECT_EQ(wide->byteTotal, 65535u * 4u);
    EXPECT_EQ(wide->eventTotal, 5u);
}

TEST_F(ReplayTest, ARecordLargerThanTheRingIsDroppedAndCounted)
{
    StartWithRing(5000);
    bzReplaySession *s =
        bz_Replay_CreateSession("s", 1020, nullptr, nullptr, nullptr, BZ_REPLAY_NO_KEY, 0, nullptr);
    // A 12-byte boundary goes in first, so the drop can be shown to leave it in place.
    ASSERT_EQ(WriteBoundary(1000, 40), BZ_REPLAY_OK);
    const bzReplayRingView before = bz_Replay_GetRingView();
    const int32_t chunk = bz_Replay_TakeChunk(s);
    for (int i = 0; i < 5; ++i) // 5100 bytes and the header: more than 5000
        ASSERT_EQ(bz_Replay_WriteEvent(chunk, 0, nullptr), BZ_REPLAY_OK);
    // 5104 bytes cannot fit the 5000-byte ring at all: the commit says 186, counts one drop, moves
    // nothing, counts no events and the boundary stays.
    EXPECT_EQ(bz_Replay_CommitChunk(chunk), 186);
    EXPECT_EQ(bz_Replay_GetDroppedRecords(), 1u);
    const bzReplayRingView after = bz_Replay_GetRingView();
    EXPECT_EQ(after.write, before.write);
    EXPECT_EQ(after.oldest, before.oldest);
    EXPECT_EQ(s->eventTotal, 0u);
    EXPECT_EQ(WalkBack().size(), 1u);
    // Exactly the ring's size fits.
    bzReplaySession *fits = bz_Replay_CreateSession("fits", 4996, nullptr, nullptr, nullptr,
                                                    BZ_REPLAY_NO_KEY, 0, nullptr);
    // 4996 bytes plus the header are exactly 5000: accepted, and the boundary no longer survives
    // beside it.
    EXPECT_EQ(bz_Replay_RecordEvent(fits, 0, nullptr), BZ_REPLAY_OK);
    std::vector<Seen> seen = WalkBack();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].session, "fits");
}

TEST_F(ReplayTest, SessionsAreNamedAndTheTableHolds256)
{
    // A null name becomes "[anonymous]", element size 3 rounds up to 4 and indexes are given in
    // creation order from 0.
    bzReplaySession *anonymous =
        bz_Replay_CreateSession(nullptr, 3, nullptr, nullptr, nullptr, 0, 0, nullptr);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_STREQ(anonymous->name, "[anonymous]");
    EXPECT_EQ(anonymous->elementSize, 4u);
    EXPECT_EQ(anonymous->index, 0u);
    bzReplaySession *longName = bz_Replay_CreateSession("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", 0,
                                                        nullptr, nullptr, nullptr, 0, 0, nullptr);
    // Names keep at most 31 characters.
    EXPECT_STREQ(longName->name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(longName->index, 1u);
    // The session list starts at the newest session and runs through next to older ones.
    EXPECT_EQ(bz_Replay_FirstSession(), longName);
    EXPECT_EQ(longName->next, anonymous);
    for (uint32_t i = 2; i < 256; ++i)
        ASSERT_NE(bz_Replay_CreateSession("more", 4, nullptr, nullptr, nullptr, 0, 0, nullptr),
                  nullptr);
    // The 257th has no table entry: refused.
    EXPECT_EQ(bz_Replay_CreateSession("one too many", 4, nullptr, nullptr, nullptr, 0, 0, nullptr),
              nullptr);
    EXPECT_EQ(bz_Replay_GetSession(255)->index, 255u);
    // Deleting keeps the index taken.
    bz_Replay_DeleteSession(anonymous);
    // The deleted session leaves the list and GetSession(0) gives nullptr, yet creation is still
    // refused with all 256 indexes used.
    EXPECT_EQ(bz_Replay_GetSession(0), nullptr);
    EXPECT_EQ(
        bz_Replay_CreateSession("still too many", 4, nullptr, nullptr, nullptr, 0, 0, nullptr),
        nullptr);
    for (bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
        EXPECT_NE(s, anonymous);
}

TEST_F(ReplayTest, FindSessionTellsSessionsOfOneNameApartByTheirApplyCallback)
{
    bzReplaySession *a =
        bz_Replay_CreateSession("POOL", 4, nullptr, nullptr, LogApply, 0, 0, nullptr);
    bzReplaySession *b =
        bz_Replay_CreateSession("POOL", 4, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // Lookup needs both name and apply callback to match; nullptr matches only b, created without
    // one.
    EXPECT_EQ(bz_Replay_FindSession("POOL", LogApply), a);
    EXPECT_EQ(bz_Replay_FindSession("POOL", nullptr), b);
    EXPECT_EQ(bz_Replay_FindSession("OTHER", nullptr), nullptr);
    bz_Replay_DeleteSession(a);
    EXPECT_EQ(bz_Replay_FindSession("POOL", LogApply), nullptr);
}

TEST_F(ReplayTest, ShutDownPrintsTheMemoryReport)
{
    ScopedTempDir dir;
    bz_DebugOutput_CloseDefault();
    bz_DebugOutput_Enable();
    bz_DebugMask_Set(BZ_REPLAY_DEBUG_BIT);
    StartWithRing(1);
    bzReplaySession *dent = bz_Replay_CreateSession("DENT", 0, SizeAnswer, nullptr, nullptr,
                                                    BZ_REPLAY_NO_KEY, 1, nullptr);
    bzReplaySession *pose =
        bz_Replay_CreateSession(nullptr, 12, nullptr, nullptr, nullptr, 0, 0, nullptr);
    // DENT's callback says 10, stored as 12 bytes with no key, plus the header: 16.
    gSizeAnswer = 10;
    ASSERT_EQ(bz_Replay_RecordEvent(dent, 0, "0123456789ab"), BZ_REPLAY_OK); // 4 + 12
    ASSERT_EQ(bz_Replay_RecordEvent(pose, 5, "0123456789ab"), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_RecordEvent(pose, 6, "0123456789ab"), BZ_REPLAY_OK);
    ASSERT_EQ(WriteBoundary(40, 40), BZ_REPLAY_OK); // 4 + 8
    // A session with a size callback is listed with no element size, whichever it was given.
    bzReplaySession *both =
        bz_Replay_CreateSession("BOTH", 4, SizeAnswer, nullptr, nullptr, 0, 0, nullptr);
    // gSizeAnswer is still 10, yet the expected 4 + kKey + 4 bytes show the element size of 4
    // deciding what is stored.
    ASSERT_EQ(bz_Replay_RecordEvent(both, 7, "0123"), BZ_REPLAY_OK);
    const uint32_t bothBytes = 4 + kKey + 4;
    EXPECT_EQ(bz_Replay_Shutdown(), BZ_REPLAY_OK);
    bz_DebugOutput_CloseDefault();
    const uint32_t poseBytes = 2 * (4 + kKey + 12);
    // right pads a number on the left to the width; line builds one report row with the name
    // padded to 32 columns.
    auto right = [](uint32_t value, size_t width)
    {
        std::string text = std::to_string(value);
        return std::string(width - text.size(), ' ') + text;
    };
    auto line = [&](const std::string &name, uint32_t size, uint32_t count, uint32_t bytes)
    {
        return name + std::string(32 - name.size(), ' ') + " " + right(size, 10) + " " +
               right(count, 8) + " " + right(bytes, 10) + "\n";
    };
    const std::string rule = "===============================================================\n";
    // Rows run from the newest session to FRAME_BOUNDARY; nchunks counts committed records (two
    // for pose's two events), and the total sits under gross_data after 32 + 1 + 10 + 1 + 8 + 1 =
    // 53 spaces.
    const std::string expected =
        "ACTION REPLAY MEMORY DIAGNOSTICS\n" + rule +
        "session_type                     chunk_size  nchunks gross_data\n\n" +
        line("BOTH", 0, 1, bothBytes) + line("[anonymous]", 12, 2, poseBytes) +
        line("DENT", 0, 1, 16) + line("FRAME_BOUNDARY", 8, 1, 12) + "\n" + std::string(53, ' ') +
        right(bothBytes + 16 + poseBytes + 12, 10) + "\n" + rule;
    EXPECT_EQ(ReadWholeFile("MOTHER.TXT"), expected);
    bz_DebugMask_Clear(BZ_REPLAY_DEBUG_BIT);
}

TEST_F(ReplayTest, ThePrintIsSilentWithoutItsDebugBit)
{
    ScopedTempDir dir;
    bz_DebugOutput_CloseDefault();
    bz_DebugOutput_Enable();
    // Without the debug bit this print writes nothing; the file ends up with only the second line,
    // newline added.
    bz_Replay_Print("hidden %d", 1);
    bz_DebugMask_Set(BZ_REPLAY_DEBUG_BIT);
    bz_Replay_Print("shown %d", 2);
    bz_DebugMask_Clear(BZ_REPLAY_DEBUG_BIT);
    bz_DebugOutput_CloseDefault();
    EXPECT_EQ(ReadWholeFile("MOTHER.TXT"), "shown 2\n");
}

// ---------------------------------------------------------------------------------------
// The ring's geometry

// The high-water figure is the ring's use: nothing before the first record, then the furthest
// end reached, and the whole ring only once the records fill it.
TEST_F(ReplayTest, TheHighWaterFigureFollowsTheUseOfTheRing)
{
    StartWithRing(100);
    bzReplaySession *s =
        bz_Replay_CreateSession("s", 16, nullptr, nullptr, nullptr, BZ_REPLAY_NO_KEY, 0, nullptr);
    EXPECT_EQ(bz_Replay_GetRingView().highWater, 0);
    // Each record is 20 bytes, header plus 16 of data with no key, so the figure climbs by 20
    // until the fifth fills the ring and the sixth leaves it at 100.
    const int64_t expected[] = {20, 40, 60, 80, 100, 100};
    for (int32_t i = 1; i <= 6; ++i)
    {
        ASSERT_EQ(RecordWord(s, 0, i), BZ_REPLAY_OK);
        EXPECT_EQ(bz_Replay_GetRingView().highWater, expected[i - 1]) << i;
    }
    ASSERT_EQ(bz_Replay_Reset(), BZ_REPLAY_OK);
    EXPECT_EQ(bz_Replay_GetRingView().highWater, 0);
}

// A ring of 100 bytes holds five records of 20; the sixth wraps to the start, drops the
// record there and the one it exactly meets.
TEST_F(ReplayTest, ARecordThatExactlyMeetsTheOldestMovesItOnByOne)
{
    StartWithRing(100);
    bzReplaySession *s =
        bz_Replay_CreateSession("s", 16, nullptr, nullptr, nullptr, BZ_REPLAY_NO_KEY, 0, nullptr);
    for (int32_t i = 1; i <= 5; ++i)
        ASSERT_EQ(RecordWord(s, 0, i), BZ_REPLAY_OK);
    bzReplayRingView v = bz_Replay_GetRingView();
    EXPECT_EQ(v.write, 100);
    EXPECT_EQ(v.oldest, 0);
    ASSERT_EQ(RecordWord(s, 0, 6), BZ_REPLAY_OK);
    v = bz_Replay_GetRingView();
    EXPECT_EQ(v.write, 20);
    EXPECT_EQ(v.oldest, 40);
    EXPECT_EQ(v.highWater, 100);
    std::vector<int64_t> words;
    for (const Seen &seen : WalkBack())
        words.push_back(seen.word);
    EXPECT_EQ(words, (std::vector<int64_t>{6, 5, 4, 3}));
    // A record of 40 bytes from 20 ends exactly at the oldest (60, after dropping the record at
    // 40): that one goes too.
    bzReplaySession *wide = bz_Replay_CreateSession("wide", 36, nullptr, nullptr, nullptr,
                                                    BZ_REPLAY_NO_KEY, 0, nullptr);
    ASSERT_EQ(RecordWord(wide, 0, 7), BZ_REPLAY_OK);
    v = bz_Replay_GetRingView();
    EXPECT_EQ(v.write, 60);
    EXPECT_EQ(v.oldest, 80);
    words.clear();
    for (const Seen &seen : WalkBack())
        words.push_back(seen.word);
    EXPECT_EQ(words, (std::vector<int64_t>{7, 6, 5}));
}

// The model ring: records placed one after another, at the start when they would pass the
// end; a record survives while no later record (with the length word behind it) touches it
// and every later one survives.
class ModelRing
{
public:
    explicit ModelRing(uint32_t size) : size_(size) {}
    void Commit(int64_t id, uint32_t need)
    {
        // Unlike Model::Commit nothing is dropped for size; the test's records stay far below
        // 10000 bytes.
        if (write_ + need > size_)
            write_ = 0;
        all_.push_back({id, write_, need});
        write_ += need;
    }
    // Surviving ids, oldest first, and the oldest's offset.
    std::vector<int64_t> Survivors(int64_t *oldest) const
    {
        std::vector<int64_t> out;
        *oldest = -1;
        // OldestSurvivor gives the first index kept; oldest takes that record's offset, or stays
        // -1 when none survive.
        for (size_t i = OldestSurvivor(all_); i < all_.size(); ++i)
        {
            out.push_back(all_[i].id);
            if (*oldest < 0)
                *oldest = all_[i].at;
        }
        return out;
    }
    int64_t Write() const { return write_; }

private:
    struct Placed
    {
        int64_t id;
        int64_t at;
        uint32_t need;
    };
    uint32_t size_;
    int64_t write_ = 0;
    std::vector<Placed> all_;
};

TEST_F(ReplayTest, TheRingKeepsTheNewestRecordsThatFitThroughManyWraps)
{
    // Code 1 gives the 10000-byte ring ModelRing is built with.
    StartWithRing(1);
    bzReplaySession *sessions[3] = {
        bz_Replay_CreateSession("keyed", 12, nullptr, nullptr, nullptr, 0, 0, nullptr),
        bz_Replay_CreateSession("bare", 4, nullptr, nullptr, nullptr, BZ_REPLAY_NO_KEY, 0, nullptr),
        bz_Replay_CreateSession("sized", 0, SizeFromData, nullptr, nullptr, BZ_REPLAY_NO_KEY, 0,
                                nullptr),
    };
    ModelRing model(10000);
    std::mt19937 random(61);
    int64_t id = 0;
    int wraps = 0;
    for (int commit = 0; commit < 3000; ++commit)
    {
        const int which = static_cast<int>(random() % 3);
        bzReplaySession *s = sessions[which];
        const uint32_t events = 1 + random() % 12;
        gSizeAnswer = 8 + random() % 300;
        const int32_t chunk = bz_Replay_TakeChunk(s);
        ASSERT_NE(chunk, 0);
        uint32_t bytes = 4;
        for (uint32_t e = 0; e < events; ++e)
        {
            // Every event of a batch carries the batch id in its first word; data[1] is the size
            // SizeFromData reads, and 80 words cover the largest 307 bytes.
            std::vector<int32_t> data(80, 0);
            data[0] = static_cast<int32_t>(id);
            data[1] = static_cast<int32_t>(gSizeAnswer);
            ASSERT_EQ(bz_Replay_WriteEvent(chunk, 1 + e, data.data()), BZ_REPLAY_OK);
            // Bytes per event: key plus 12 for keyed, 4 for bare, the answer rounded up to words
            // for sized.
            bytes += which == 0 ? kKey + 12 : which == 1 ? 4 : (gSizeAnswer + 3) / 4 * 4;
        }
        const int64_t before = bz_Replay_GetRingView().write;
        ASSERT_EQ(bz_Replay_CommitChunk(chunk), BZ_REPLAY_OK);
        model.Commit(id++, bytes);
        // A write offset lower than before the commit means this record wrapped to the start.
        if (bz_Replay_GetRingView().write < before)
            wraps++;
        if (commit % 97 == 0 || commit == 2999)
        {
            int64_t oldest;
            const std::vector<int64_t> expected = model.Survivors(&oldest);
            std::vector<int64_t> got;
            // The walk is newest first and repeats a record's id once per event; inserting each
            // new id at the front keeps one id per record, oldest first.
            for (const Seen &seen : WalkBack())
                if (got.empty() || got.front() != seen.word)
                    got.insert(got.begin(), seen.word);
            ASSERT_EQ(got, expected) << "after commit " << commit;
            const bzReplayRingView view = bz_Replay_GetRingView();
            EXPECT_EQ(view.oldest, oldest);
            EXPECT_EQ(view.write, model.Write());
        }
    }
    // More than five wraps show the checks ran through the ring's reuse.
    EXPECT_GT(wraps, 5);
}

// The frame-boundary event holds the clock's next render time, next frame period and the two
// differences, little-endian.
int32_t CaptureData(bzReplaySession *, uintptr_t, const void *data, void *parameter)
{
    // Copies the newest boundary's 8 bytes out; the scan's result of 1 is this callback's return.
    std::memcpy(parameter, data, 8);
    return 1;
}

TEST_F(ReplayTest, TheFrameHookWritesTheClocksTimingAsAFrameBoundary)
{
    VirtualCounter counter;
    counter.StartTimer();
    StartWithRing(1);
    for (int i = 0; i < 5; ++i)
    {
        counter.AdvanceMs(30 + 7 * i);
        bz_Replay_Frame();
    }
    uint8_t data[8] = {};
    ASSERT_EQ(bz_Replay_Scan(0, CaptureData, bz_Replay_GetFrameBoundarySession(),
                             BZ_REPLAY_SCAN_BACKWARDS, 0.0f, nullptr, data),
              1);
    // The first four bytes are copied natively; the period is read as two little-endian bytes and
    // each difference as one signed byte, previous minus next.
    const int32_t next = bz_GetTimeMs();
    int32_t stored;
    std::memcpy(&stored, data, 4);
    EXPECT_EQ(stored, next);
    EXPECT_EQ(data[4] | data[5] << 8, bz_GetFrameMs());
    EXPECT_EQ(static_cast<int8_t>(data[6]), bz_GetPrevTimeMs() - next);
    EXPECT_EQ(static_cast<int8_t>(data[7]), bz_GetPrevFrameMs() - bz_GetFrameMs());
    // One boundary a frame, and the clock moved on each frame (58 ms after the fourth).
    EXPECT_EQ(bz_Replay_GetFrameBoundarySession()->eventTotal, 5u);
    EXPECT_GT(bz_GetFrameMs(), 0);
}
} // namespace
