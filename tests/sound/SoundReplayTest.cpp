// The sound layer's replay sessions through the real action replay: sounds started while
// recording start again when played forwards, stopped ones start reversed when played
// backwards, recorded volume changes are set both ways, and events for freed sets and
// instances, or played too fast, are passed by.
#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"

#include "SoundLayerSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class SoundReplayTest : public SoundLayerTest
{
protected:
    void SetUp() override
    {
        SoundLayerTest::SetUp();
        bz_Replay_Shutdown();
        ASSERT_EQ(bz_Replay_Start(1, 0, 2), BZ_REPLAY_OK);
        bz_Replay_RecordOn();
        ASSERT_EQ(bz_Replay_IsRecording(), 1);
    }
    void TearDown() override
    {
        bz_Replay_Shutdown();
        SoundLayerTest::TearDown();
    }

    // A frame boundary of a 40 ms frame ending at the time.
    void Frame()
    {
        frameMs_ += 40;
        uint8_t data[8] = {};
        std::memcpy(data, &frameMs_, 4);
        data[4] = 40;
        ASSERT_EQ(bz_Replay_RecordEvent(bz_Replay_GetFrameBoundarySession(), 0, data),
                  BZ_REPLAY_OK);
    }

    // Plays from end to end that many frames at a time (the rate the replay then reports),
    // as the display frames of playback at that rate do.
    static void PlayThrough(int32_t frames)
    {
        for (int k = 0;
             k < 100 && !(frames < 0 ? bz_Replay_AtOldestEnd() : bz_Replay_AtNewestEnd()); ++k)
            bz_Replay_Play(frames);
        EXPECT_EQ(frames < 0 ? bz_Replay_AtOldestEnd() : bz_Replay_AtNewestEnd(), 1);
    }

    static std::vector<bzSoundInstance *> InstancesOf(const bzSoundSet *set)
    {
        std::vector<bzSoundInstance *> out;
        for (bzSoundInstance *i = bz_Sound_FirstInstance(); i; i = i->next)
            if (i->set == set)
                out.push_back(i);
        return out;
    }

    int32_t frameMs_ = 1000;
};
} // namespace

TEST_F(SoundReplayTest, RecordedSoundsPlayAgainForwardsAndBackwards)
{
    bzSoundSet *shot = Tone("shot", 0.5f, 8000, 2);
    bzSoundSet *engine = Tone("engine", 1.0f);
    bzSoundSet *bell = Tone("bell", 1.0f);
    ASSERT_TRUE(shot && engine && bell);
    const std::vector<uint8_t> forwards(shot->data, shot->data + shot->dataSize);

    Frame();
    bzSoundInstance *first = bz_SoundSet_Play(shot, 0, 0.5f, 2.0f);
    bzSoundInstance *kept = bz_SoundInstance_Create(engine); // lives on: not freed when done
    bz_SoundInstance_Start(kept);
    Frame();
    bz_SoundInstance_SetVolumeRecorded(kept, 0.25f);
    bz_SoundInstance_SetVolumeRecorded(kept, 0.25f); // no change: nothing recorded
    Frame();
    bz_SoundInstance_Stop(first);
    bz_Sound_Update(); // the stop is recorded; the instance is freed
    Frame();
    const bzV3 place = {1.0f, 2.0f, 3.0f};
    bz_SoundSet_PlayAtVector(bell, &place);
    Frame();
    Frame();
    EXPECT_EQ(InstancesOf(shot).size(), 0u);
    // The sessions: element sizes, undo modes and the events each recorded.
    struct Expected
    {
        const char *name;
        uint32_t size;
        uint32_t undoMode;
        uint32_t events;
    };
    const Expected sessions[] = {
        {"Sound", 20, 0, 3}, {"RevSound", 20, 5, 1}, {"Sound Change", 12, 5, 1}};
    for (const Expected &e : sessions)
    {
        const bzReplaySession *found = nullptr;
        for (const bzReplaySession *s = bz_Replay_FirstSession(); s; s = s->next)
            if (std::strcmp(s->name, e.name) == 0)
                found = s;
        ASSERT_NE(found, nullptr) << e.name;
        EXPECT_EQ(found->elementSize, e.size) << e.name;
        EXPECT_EQ(found->undoMode, e.undoMode) << e.name;
        EXPECT_EQ(found->eventTotal, e.events) << e.name;
    }
    const size_t bells = InstancesOf(bell).size();

    // Backwards: the stop starts the shot with its data reversed, frame by frame (4-byte
    // frames of 16-bit stereo); the volume change is undone.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    PlayThrough(-1);
    EXPECT_FLOAT_EQ(kept->volume, 1.0f);
    std::vector<bzSoundInstance *> reversed = InstancesOf(shot);
    ASSERT_EQ(reversed.size(), 1u);
    EXPECT_FLOAT_EQ(reversed[0]->volume, 127.0f / 255.0f);
    EXPECT_TRUE(shot->flags & BZ_SOUNDSET_REVERSED);
    const uint32_t frames = shot->dataSize / 4;
    for (uint32_t f : {0u, 1u, frames / 2, frames - 1})
        EXPECT_EQ(std::memcmp(shot->data + 4 * f, forwards.data() + 4 * (frames - 1 - f), 4), 0)
            << f;
    // Its voice sounds the data reversed: it duplicates the set's buffer, made again from the
    // reversed data.
    bz_Sound_Update();
    ASSERT_NE(reversed[0]->voice, nullptr);
    EXPECT_EQ(FakeSoundDevice::Of(reversed[0]->voice->buffer)->memory,
              std::vector<uint8_t>(shot->data, shot->data + shot->dataSize));
    EXPECT_NE(FakeSoundDevice::Of(reversed[0]->voice->buffer)->memory, forwards);
    EXPECT_EQ(InstancesOf(bell).size(), bells); // starts are not played backwards

    // Forwards at rate 1: the starts again, with their volume and rate x speed; the data is
    // forwards again; the volume change is set.
    bz_Replay_Resume();
    bz_Replay_Play(1);
    std::vector<bzSoundInstance *> again = InstancesOf(shot);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_FLOAT_EQ(again[0]->speed, 2.0f);
    EXPECT_FLOAT_EQ(again[0]->volume, 127.0f / 255.0f);
    EXPECT_FALSE(shot->flags & BZ_SOUNDSET_REVERSED);
    EXPECT_EQ(std::memcmp(shot->data, forwards.data(), forwards.size()), 0);
    ASSERT_EQ(InstancesOf(engine).size(), 2u);
    EXPECT_FLOAT_EQ(InstancesOf(engine)[0]->speed, 1.0f);
    bz_Replay_Play(1);
    EXPECT_FLOAT_EQ(kept->volume, 0.25f);
    bz_Replay_Play(3);
    // The positional start plays at its recorded place, which the new instance keeps.
    std::vector<bzSoundInstance *> rung = InstancesOf(bell);
    ASSERT_EQ(rung.size(), bells + 1);
    ASSERT_TRUE(rung[0]->flags & BZ_SOUND_POSITION);
    EXPECT_EQ(rung[0]->positionRef, &rung[0]->heldPosition);
    EXPECT_FLOAT_EQ(rung[0]->heldPosition.y, 2.0f);
}

TEST_F(SoundReplayTest, FastRatesAndFreedSetsAndInstancesArePassedBy)
{
    bzSoundSet *kept = Tone("kept", 0.5f);
    bzSoundSet *gone = Tone("gone", 0.5f);
    Frame();
    bzSoundInstance *a = bz_SoundSet_Play(kept, 0, 1.0f, 0.0f);
    bzSoundInstance *b = bz_SoundSet_Play(gone, 0, 1.0f, 0.0f);
    bz_SoundInstance_SetVolumeRecorded(b, 0.5f);
    Frame();
    bz_SoundInstance_Stop(a);
    bz_SoundInstance_Stop(b);
    bz_Sound_Update();
    Frame();
    Frame();
    bz_SoundSet_Release(gone);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);

    // Beyond -10 backwards no stop starts a sound; beyond 10 forwards no start does.
    ASSERT_EQ(bz_Replay_StartPlayback(nullptr, nullptr, nullptr, nullptr), BZ_REPLAY_OK);
    bz_Replay_Resume();
    PlayThrough(-11);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
    bz_Replay_Resume();
    PlayThrough(11);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);

    // At rate -10 and 10 only the set that still exists plays; the freed instance's change is
    // passed by.
    bz_Replay_Resume();
    PlayThrough(-10);
    ASSERT_EQ(InstancesOf(kept).size(), 1u);
    // Rate x speed x (-1 / 256): positive while the replay runs backwards.
    EXPECT_FLOAT_EQ(InstancesOf(kept)[0]->speed, 10.0f);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 1);
    bz_Replay_Resume();
    PlayThrough(10);
    ASSERT_EQ(InstancesOf(kept).size(), 2u);
    EXPECT_FLOAT_EQ(InstancesOf(kept)[0]->speed, 10.0f); // rate x speed / 256
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 2);
}
