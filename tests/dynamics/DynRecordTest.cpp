#include "ClockVirtualCounter.h"
#include "DynTestSupport.h"

#include "core/Memory.h"

#include "dynamics/controller/DynMatrix.h"
#include "dynamics/controller/DynRecord.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// A frame boundary of the replay with the frame's next render time and period (ms).
void Boundary(int32_t nextMs, int32_t periodMs)
{
    uint8_t data[8] = {};
    std::memcpy(data, &nextMs, 4);
    data[4] = static_cast<uint8_t>(periodMs);
    data[5] = static_cast<uint8_t>(periodMs >> 8);
    ASSERT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data), BZ_REPLAY_OK);
}

class DynRecordTest : public DynTest
{
protected:
    void SetUp() override
    {
        DynTest::SetUp();
        bz_Replay_Shutdown();
        ASSERT_EQ(bz_Replay_Start(2, 0, 100000), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
        cls = FloatClass(3);
        ASSERT_EQ(bz_DynCtl_AddElement(&o.slot, cls), 0);
    }
    void TearDown() override
    {
        bz_DynCtl_DestroyElement(&o.slot);
        bz_Replay_Shutdown();
        DynTest::TearDown();
    }
    // Records sets of the attribute to each value, one a frame after a first boundary at 1000 ms.
    void RecordFrames(int32_t index, std::initializer_list<float> values)
    {
        int32_t t = 1000;
        Boundary(t, 40);
        for (float v : values)
        {
            ASSERT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, index, v), 0);
            Boundary(t += 40, 40);
        }
    }
    // Records attribute 0 of a second object beside o: 1 and 2, o 11 and 12, a frame each.
    void RecordBeside(DynObject *other)
    {
        ASSERT_EQ(bz_DynCtl_AddElement(&other->slot, cls), 0);
        ASSERT_EQ(bz_DynCtl_StartRecording(&other->slot), 0);
        ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
        int32_t t = 1000;
        Boundary(t, 40);
        for (float v : {1.0f, 2.0f})
        {
            bz_DynCtl_SetAttributeValue(&other->slot, 0, v);
            bz_DynCtl_SetAttributeValue(&o.slot, 0, v + 10.0f);
            Boundary(t += 40, 40);
        }
    }
    bzDynElementClass *cls = nullptr;
    DynObject o;
};

TEST_F(DynRecordTest, PlayedBackBothWaysTheAttributeTakesEachEarlierValueExactly)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 1, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    bzReplaySession *session = cls->attributes[1]->replay->session;
    EXPECT_STREQ(session->name, "BZD");
    EXPECT_EQ(session->undoMode, 6u);
    o.f[1] = 0.5f;
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    const float values[] = {1.25f, -3.0f, 7.75f, 1e-7f};
    RecordFrames(1, {1.25f, -3.0f, 7.75f, 1e-7f});
    EXPECT_EQ(session->eventTotal, 5u); // the snapshot and four sets
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    // The first step back reaches the newest boundary.
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[1], 1e-7f);
    // Backwards frame by frame: each earlier value in turn, down to the snapshot.
    const float back[] = {7.75f, -3.0f, 1.25f, 0.5f};
    for (float expected : back)
    {
        ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
        EXPECT_EQ(o.f[1], expected);
    }
    bz_Replay_Rewind();
    EXPECT_EQ(o.f[1], 0.5f);
    // Forwards again through every value, the snapshot first (it came before the first
    // boundary).
    float seen[5] = {};
    for (float &v : seen)
    {
        ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
        v = o.f[1];
    }
    EXPECT_EQ(seen[0], 0.5f);
    EXPECT_EQ(std::memcmp(seen + 1, values, sizeof values), 0)
        << seen[1] << " " << seen[2] << " " << seen[3] << " " << seen[4];
    // Playback's own sets were not recorded.
    EXPECT_EQ(session->eventTotal, 5u);
}

// A 48-byte block attribute (twelve floats, a matrix) recorded as 16-byte events of its own
// encoding: the translation row and a tag; decoding gives the identity rotation back.
int gDecodes;
std::vector<std::string> gHandled;

void Encode(bzDynSlot *, void *destination, const void *value, uint32_t eventSize,
            uint32_t attributeSize)
{
    EXPECT_EQ(eventSize, 16u);
    EXPECT_EQ(attributeSize, 48u);
    float out[4];
    std::memcpy(out, static_cast<const float *>(value) + 9, 12);
    out[3] = 1234.0f;
    std::memcpy(destination, out, 16);
}

void Decode(bzDynSlot *, void *destination, const void *data, uint32_t attributeSize,
            uint32_t eventSize)
{
    EXPECT_EQ(eventSize, 16u);
    EXPECT_EQ(attributeSize, 48u);
    ++gDecodes;
    float in[4], m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(in, data, 16);
    EXPECT_EQ(in[3], 1234.0f);
    std::memcpy(m + 9, in, 12);
    std::memcpy(destination, m, 48);
}

void Handler(const char *direction, const void *before, const void *value)
{
    const float *b = static_cast<const float *>(before);
    const float *v = static_cast<const float *>(value);
    gHandled.push_back(std::string(direction) + " " + (b ? std::to_string(int(b[9])) : "-") + " " +
                       std::to_string(int(v[9])));
}

TEST_F(DynRecordTest, ASixteenByteEncodingGoesThroughTheDecoderAndModeSixHandsTwoEarlierValues)
{
    const int32_t m = bz_DynCtl_AddBlockAttribute(cls, 48, DYN_OFFSET(block));
    ASSERT_EQ(m, 3);
    ASSERT_EQ(bz_DynCtl_RecordAttribute(
                  cls, m, 16, nullptr, Encode,
                  [](bzDynSlot *, int32_t, const void *b, const void *v) { Handler("fwd", b, v); },
                  [](bzDynSlot *, int32_t, const void *b, const void *v) { Handler("back", b, v); },
                  BZ_DYN_REPLAY_CALL_HANDLER, Decode),
              0);
    gDecodes = 0;
    gHandled.clear();
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0); // translation x 0
    int32_t t = 1000;
    Boundary(t, 40);
    for (float x : {10.0f, 20.0f, 30.0f})
    {
        float matrix[12] = {};
        matrix[9] = x;
        ASSERT_EQ(bz_DynCtl_SetAttributeChecked(&o.slot, m, matrix), 0);
        Boundary(t += 40, 40);
    }
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    float matrix[12];
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK); // to the newest boundary
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    std::memcpy(matrix, o.block, 48);
    EXPECT_EQ(matrix[9], 20.0f);
    EXPECT_EQ(matrix[0], 1.0f); // decoded: the rotation came from the decoder
    // Undoing 30: the value before (20) and the one before that (10).
    EXPECT_EQ(gHandled, (std::vector<std::string>{"back 10 20"}));
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    std::memcpy(matrix, o.block, 48);
    EXPECT_EQ(matrix[9], 0.0f);
    // The last undo had no value before the snapshot: its handler got null.
    EXPECT_EQ(gHandled.back(), "back - 0");
    gHandled.clear();
    ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
    std::memcpy(matrix, o.block, 48);
    EXPECT_EQ(matrix[9], 10.0f);
    ASSERT_FALSE(gHandled.empty());
    EXPECT_EQ(gHandled.back(), "fwd 0 10"); // forwards: the attribute's current value first
    EXPECT_GT(gDecodes, 0);
}

// Attribute 2 is computed from attribute 0 (twice it) by a class dependency, as the mechanics'
// render matrix is from its dynamics matrix.
int gEvaluations;
void Double(bzDynSlot *slot, int32_t, bzDynSlot *, uint32_t, bzDynDependency *)
{
    ++gEvaluations;
    auto *object = reinterpret_cast<DynObject *>(slot);
    object->f[2] = 2.0f * object->f[0];
}

TEST_F(DynRecordTest, APlayedBackValueBringsTheScenesMatrixOfTheElementUpToDateAtOnce)
{
    ASSERT_NE(bz_DynCtl_AddDependency(cls, nullptr, 1u << 2, cls, nullptr, 1u << 0, Double),
              nullptr);
    const auto copy = [](bzDynSlot *, void *destination, const void *data, uint32_t, uint32_t)
    { std::memcpy(destination, data, 4); };
    const auto ignore = [](bzDynSlot *, int32_t, const void *, const void *) {};
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, ignore, ignore,
                                        BZ_DYN_REPLAY_CALL_HANDLER, copy),
              0);
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    RecordFrames(0, {1.0f, 2.0f, 3.0f});
    bz_Dyn_SetMatrixAttribute(cls, 2);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK); // to the newest boundary
    gEvaluations = 0;
    // Each played value shows in the computed field itself, with nothing left pending.
    for (float expected : {2.0f, 1.0f})
    {
        ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
        EXPECT_EQ(o.f[0], expected);
        EXPECT_EQ(o.f[2], 2.0f * expected);
        EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 2), 0);
    }
    EXPECT_EQ(gEvaluations, 2);
    // An element of a class whose matrix the scene does not read is left to its readers.
    bz_Dyn_SetMatrixAttribute(nullptr, 0);
    ASSERT_EQ(bz_Replay_StepFrame(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 2.0f);
    EXPECT_EQ(o.f[2], 2.0f);
    EXPECT_EQ(bz_DynCtl_GetAttributeState(&o.slot, 2), 1);
    EXPECT_EQ(bz_DynCtl_GetFloat(&o.slot, 2), 4.0f);
}

// An event of 6 bytes (no whole number of words): the attribute keeps the one session it was
// set up with however often it records or is searched, and its events play back.
TEST_F(DynRecordTest, AnEventOfSixBytesKeepsTheAttributesOneSession)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 6, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    bzReplaySession *session = cls->attributes[0]->replay->session;
    const auto sessions = []
    {
        int32_t n = 0;
        for (const bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
            ++n;
        return n;
    };
    const int32_t made = sessions();
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    RecordFrames(0, {1.0f, 2.0f, 3.0f});
    for (int32_t k = 0; k < 3; ++k)
        bz_DynCtl_FindRecordedValues(
            &o.slot, 0, [](bzDynSlot *, const void *, void *) { return 0; }, nullptr, 10.0f);
    EXPECT_EQ(cls->attributes[0]->replay->session, session);
    EXPECT_EQ(sessions(), made);
    EXPECT_EQ(session->eventTotal, 4u); // the snapshot and three sets
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK); // to the newest boundary
    ASSERT_EQ(bz_Replay_StepBack(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 2.0f);
}

// The scratch buffer is a child of the replay information: the information given back alone
// takes the buffer with it.
TEST_F(DynRecordTest, TheScratchBufferGoesWithItsReplayInformation)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    bzDynAttribute *a = cls->attributes[0];
    bzMemStats before{};
    bz_Mem_GetStats(&before);
    bz_MemFree(a->replay);
    a->replay = nullptr;
    bzMemStats after{};
    bz_Mem_GetStats(&after);
    EXPECT_EQ(before.blockCount - after.blockCount, 2u); // the information and its buffer
}

TEST_F(DynRecordTest, AnElementNotRecordedRecordsNothingAndStartingRecordsEachAttributeOnce)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 2, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    EXPECT_EQ(bz_DynCtl_RecordAttribute(cls, 2, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              175); // recorded already
    EXPECT_EQ(bz_DynCtl_RecordAttribute(cls, 5, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              175); // no such attribute
    bzReplaySession *s0 = cls->attributes[0]->replay->session;
    bzReplaySession *s2 = cls->attributes[2]->replay->session;
    EXPECT_NE(s0, s2);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 0, 1.0f), 0);
    EXPECT_EQ(s0->eventTotal, 0u);
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    EXPECT_EQ(s0->eventTotal, 1u);
    EXPECT_EQ(s2->eventTotal, 1u);
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0); // recording already: no second snapshot
    EXPECT_EQ(s0->eventTotal, 1u);
    ASSERT_EQ(bz_DynCtl_Resnapshot(&o.slot), 0);
    EXPECT_EQ(s0->eventTotal, 2u);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 1, 1.0f), 0); // not recorded
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 1.0f), 0);
    EXPECT_EQ(s2->eventTotal, 3u);
    ASSERT_EQ(bz_DynCtl_StopRecording(&o.slot), 0);
    EXPECT_EQ(bz_DynCtl_SetAttributeValue(&o.slot, 2, 2.0f), 0);
    EXPECT_EQ(s2->eventTotal, 3u);
    EXPECT_EQ(bz_DynCtl_StopRecordingAttribute(cls, 2), 0);
    EXPECT_EQ(bz_DynCtl_StopRecordingAttribute(cls, 2), 176);
    DynObject none;
    EXPECT_EQ(bz_DynCtl_StartRecording(&none.slot), 150);
    EXPECT_EQ(bz_DynCtl_StopRecording(&none.slot), 150);
    EXPECT_EQ(bz_DynCtl_RecordAllAttributes(&none.slot), 150);
}

TEST_F(DynRecordTest, EventsOfAnObjectFreedSincePassByWithoutTouchingIt)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    auto gone = std::make_unique<DynObject>();
    RecordBeside(gone.get());
    const uintptr_t key = bz_DynCtl_OwnerKey(&gone->slot, 0);
    gone.reset(); // the element goes with the object; its memory is freed
    int32_t index = -1;
    bzDynSlot *slot = &o.slot;
    EXPECT_NE(bz_DynCtl_KeyOwner(key, &index, &slot), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(index, 0);
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 0.0f);
    ASSERT_EQ(bz_Replay_PlayMany(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 12.0f);
}

// Events of varying size are measured through the attribute's size callback; those of an
// object freed since are still measured, so that the walk over the ring passes them and plays
// the events behind them.
TEST_F(DynRecordTest, EventsOfVaryingSizeOfAnObjectFreedSinceAreStillMeasured)
{
    const bzDynReplaySize four = [](bzDynSlot *, const void *) -> uint32_t { return 4; };
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 0, four, nullptr, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(cls->attributes[0]->replay->session->elementSize, 0u);
    auto gone = std::make_unique<DynObject>();
    RecordBeside(gone.get());
    bz_DynCtl_DestroyElement(&gone->slot);
    gone.reset();
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_PlayMany(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 12.0f);
}

TEST_F(DynRecordTest, AnEventWhoseSlotHoldsNoElementIsPassedBy)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    RecordFrames(0, {1.0f, 2.0f});
    // The slot is emptied by hand, as by an owner that cleared it (its memory stays).
    bzDynElement *element = ElementOf(o);
    o.slot = nullptr;
    o.f[0] = 99.0f;
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    ASSERT_EQ(bz_Replay_Rewind(), BZ_REPLAY_OK);
    EXPECT_EQ(o.f[0], 99.0f);
    o.slot = element;
}

TEST_F(DynRecordTest, TwoSlotsOnOneStartEntryGetDifferentKeysAndAFullProbeGivesNone)
{
    // Slots 32768 bytes apart fall on the same start entry. The first is chosen so that the 64
    // entries looked at from it do not reach entry 0, which is never given.
    constexpr size_t kStride = BZ_DYN_OWNER_REGISTRY_SIZE * 4 / sizeof(void *);
    std::vector<bzDynSlot> slots(kStride * 66 + kStride);
    size_t first = 0;
    const auto startEntry = [](const bzDynSlot *p)
    { return (reinterpret_cast<uintptr_t>(p) >> 2) % 8192; };
    while (startEntry(&slots[first]) == 0 || startEntry(&slots[first]) + 64 > 8192)
        ++first;
    ASSERT_LT(first, kStride);
    const auto at = [&](size_t i) { return &slots[first + kStride * i]; };
    bzDynSlot *a = at(0);
    bzDynSlot *b = at(1);
    ASSERT_EQ(startEntry(a), startEntry(b));
    const uintptr_t ka = bz_DynCtl_OwnerKey(a, 3);
    const uintptr_t kb = bz_DynCtl_OwnerKey(b, 3);
    ASSERT_NE(ka, 0u);
    ASSERT_NE(kb, 0u);
    EXPECT_NE(ka, kb);
    EXPECT_EQ(ka & 0xFF, 3u);
    EXPECT_EQ(bz_DynCtl_OwnerKey(a, 3), ka); // a slot keeps its key
    int32_t index = -1;
    bzDynSlot *slot = nullptr;
    EXPECT_EQ(bz_DynCtl_KeyOwner(kb, &index, &slot), 0);
    EXPECT_EQ(slot, b);
    EXPECT_EQ(index, 3);
    // Fill the probe: 64 slots of one start entry get keys, the next one none, and nothing is
    // recorded for it.
    size_t keyed = 2;
    for (size_t i = 2; i < 64; ++i)
        keyed += bz_DynCtl_OwnerKey(at(i), 0) != 0 ? 1 : 0;
    EXPECT_EQ(keyed, 64u);
    EXPECT_EQ(bz_DynCtl_OwnerKey(at(64), 0), 0u);
    EXPECT_EQ(bz_DynCtl_OwnerKey(at(65), 0), 0u);
    EXPECT_NE(bz_DynCtl_KeyOwner(0, &index, &slot), 0);
}

TEST_F(DynRecordTest, RecordedValuesAreFoundBackwardsFromThePlayPosition)
{
    ASSERT_EQ(bz_DynCtl_RecordAttribute(cls, 0, 4, nullptr, nullptr, nullptr, nullptr, 0, nullptr),
              0);
    ASSERT_EQ(bz_DynCtl_StartRecording(&o.slot), 0);
    RecordFrames(0, {1.0f, 2.0f, 3.0f});
    // The search's limit counts from the engine clock's time: put it just after the recorded
    // frames (1.0 s to 1.12 s), whatever time the program has run for.
    VirtualCounter counter;
    counter.StartTimer();
    counter.AdvanceMs(1200);
    bz_Timer_SmoothFrame();
    ASSERT_LT(std::fabs(bz_GetCurrentTime() - 1.2f), 1.0f);
    std::vector<float> found;
    const int32_t n = bz_DynCtl_FindRecordedValues(
        &o.slot, 0,
        [](bzDynSlot *, const void *value, void *user)
        {
            float v;
            std::memcpy(&v, value, 4);
            static_cast<std::vector<float> *>(user)->push_back(v);
            return 0;
        },
        &found, 10.0f);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(found, (std::vector<float>{3.0f, 2.0f, 1.0f, 0.0f}));
}
} // namespace
