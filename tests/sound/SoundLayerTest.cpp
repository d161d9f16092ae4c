// The sound layer on the in-memory device: voices handed out oldest first or by a priority
// callback, instance setters, stop times, volumes, listeners, the distance delay, sets freed
// while they play, and what each voice update sends to the device.
#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "replay/ReplayPlayback.h"
#include "scene/Lump.h"

#include "PlayingReplay.h"
#include "SoundLayerSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace
{
int VoicedCount(const std::vector<bzSoundInstance *> &instances)
{
    int n = 0;
    for (const bzSoundInstance *i : instances)
        n += i->voice ? 1 : 0;
    return n;
}

bool gAscending = false;
bool ByUserWord(const bzSoundInstance *a, const bzSoundInstance *b)
{
    return gAscending ? a->user[0] < b->user[0] : a->user[0] > b->user[0];
}

int32_t gPriorityCount = 0;
void OrderByUserWord(int32_t count, int32_t voices, bzSoundInstance **array)
{
    gPriorityCount = count;
    EXPECT_EQ(voices, 16);
    std::stable_sort(array, array + count, ByUserWord);
}
} // namespace

TEST_F(SoundLayerTest, SeventeenSoundsTheSixteenMadeFirstSoundAndTheNewestWaits)
{
    bzSoundSet *set = Tone("seventeen", 2.0f);
    ASSERT_NE(set, nullptr);
    std::vector<bzSoundInstance *> played;
    for (int k = 0; k < 17; ++k)
        played.push_back(bz_SoundSet_Play(set, 0, 1.0f, 0.0f));
    bz_Sound_Update();
    for (int k = 0; k < 16; ++k)
        EXPECT_NE(played[k]->voice, nullptr) << k;
    EXPECT_EQ(played[16]->voice, nullptr);
    EXPECT_EQ(played[16]->state, BZ_SOUND_PLAYING); // running silently
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 0);
    // One buffer holds the set's data; each voice sounds a duplicate of it.
    EXPECT_EQ(device_.Created(), 17);
    EXPECT_EQ(device_.Duplicated(), 16);

    // The third sound ends: its voice is given back, then handed to the waiting one, which
    // gets a duplicate of its own.
    FakeSoundDevice::End(played[2]->voice->buffer);
    bz_Sound_Update(); // the ended one stops
    EXPECT_EQ(played[16]->voice, nullptr);
    bz_Sound_Update(); // it is freed and its voice handed on
    EXPECT_NE(played[16]->voice, nullptr);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 16);
    EXPECT_EQ(device_.Created(), 18);
    EXPECT_EQ(device_.Duplicated(), 17);
}

TEST_F(SoundLayerTest, APriorityCallbackOrdersAtMostTheFirst256)
{
    bzSoundSet *set = Tone("many", 2.0f);
    ASSERT_NE(set, nullptr);
    std::vector<bzSoundInstance *> played;
    for (uint32_t k = 0; k < 300; ++k)
    {
        played.push_back(bz_SoundSet_Play(set, 0, 1.0f, 0.0f));
        played.back()->user[0] = k;
    }
    gAscending = false;
    bz_Sound_SetPriorityCallback(OrderByUserWord);
    bz_Sound_Update();
    // The 256 oldest waiting ones are ordered; the highest words among them sound.
    EXPECT_EQ(gPriorityCount, 256);
    for (uint32_t k = 0; k < 300; ++k)
        EXPECT_EQ(played[k]->voice != nullptr, k >= 240 && k < 256) << k;

    // The order turns round: the voices are taken from the end of the array.
    gAscending = true;
    bz_Sound_Update();
    EXPECT_EQ(gPriorityCount, 256); // 16 busy and the 240 oldest waiting
    for (uint32_t k = 0; k < 300; ++k)
        EXPECT_EQ(played[k]->voice != nullptr, k < 16) << k;
    EXPECT_EQ(VoicedCount(played), 16);
    bz_Sound_SetPriorityCallback(nullptr);
}

TEST_F(SoundLayerTest, InstanceSettersFollowTheirRules)
{
    bzSoundSet *set = Tone("setters", 2.0f);
    ASSERT_NE(set, nullptr);
    bzSoundInstance *i = bz_SoundInstance_Create(set);
    ASSERT_NE(i, nullptr);
    EXPECT_FLOAT_EQ(i->end, 2.0f);

    struct Case
    {
        bool loop;
        float start;
        float end;
        float to;
        float expected;
    };
    const Case positions[] = {
        {true, 0.0f, 2.0f, 5.0f, 1.0f},
        {true, 0.0f, 2.0f, 2.5f, 0.5f},
        {true, 0.0f, 2.0f, 2.0f, 2.0f},
        {false, 0.0f, 2.0f, 2.0f, 2.0f},
        {false, 0.0f, 2.0f, 5.0f, 2.0f},
        {true, 0.5f, 2.0f, 2.75f, 1.25f},
        {true, 0.5f, 2.0f, 0.25f, 0.5f},
        {false, 0.5f, 2.0f, -1.0f, 0.5f},
        {true, 0.5f, 2.0f, 3.5f + 1e-3f, 0.5f + 1e-3f},
    };
    for (const Case &c : positions)
    {
        SCOPED_TRACE(c.to);
        if (c.loop)
            bz_SoundInstance_SetFlags(i, BZ_SOUND_LOOP);
        else
            bz_SoundInstance_ClearFlags(i, BZ_SOUND_LOOP);
        bz_SoundInstance_SetRange(i, c.start, c.end);
        bz_SoundInstance_SetPosition(i, c.to);
        EXPECT_NEAR(i->position, c.expected, 1e-5f);
        EXPECT_GE(i->position, c.start);
        EXPECT_LE(i->position, c.end);
    }

    // A rate of 0.0 is passed by and still answers 1; any other keeps the time scale its
    // reciprocal.
    bz_SoundInstance_SetRate(i, 2.0f);
    EXPECT_EQ(bz_SoundInstance_SetRate(i, 0.0f), 1);
    EXPECT_FLOAT_EQ(i->speed, 2.0f);
    EXPECT_FLOAT_EQ(i->timeScale, 0.5f);
    bz_SoundInstance_SetFrequency(i, 4000.0f); // half of 8000 Hz
    EXPECT_FLOAT_EQ(i->speed, 0.5f);
    EXPECT_FLOAT_EQ(i->timeScale, 2.0f);

    // The set's default speed stays when the play call gives 0.0.
    bz_SoundSet_SetSpeed(set, 1.5f);
    bzSoundInstance *kept = bz_SoundSet_Play(set, 0, 1.0f, 0.0f);
    ASSERT_NE(kept, nullptr);
    EXPECT_FLOAT_EQ(kept->speed, 1.5f);
    bzSoundInstance *given = bz_SoundSet_Play(set, 0, 1.0f, 0.5f);
    EXPECT_FLOAT_EQ(given->speed, 0.5f);
    EXPECT_FLOAT_EQ(given->timeScale, 2.0f);
    EXPECT_TRUE(given->flags & BZ_SOUND_FREE_WHEN_DONE);
}

TEST_F(SoundLayerTest, VolumesMultiplyThroughTheSourcesAndAMutedSourceIsSilent)
{
    bzSoundSet *set = Tone("volume", 1.0f);
    bzSoundSource *parent = bz_SoundSource_Create("parent");
    bzSoundSource *child = bz_SoundSource_Create("child");
    bz_SoundSource_Attach(parent, child);
    bz_SoundSource_AddSet(child, set);
    bz_SoundSource_SetVolume(parent, 0.5f);
    bz_SoundSource_SetVolume(child, 0.8f);
    bzSoundInstance *i = bz_SoundSet_Play(set, 0, 0.5f, 0.0f);
    ASSERT_NE(i, nullptr);
    EXPECT_FLOAT_EQ(bz_SoundInstance_EffectiveVolume(i), 0.5f * 0.8f * 0.5f);
    bz_Sound_SetMasterVolume(0.5f);
    EXPECT_FLOAT_EQ(bz_SoundInstance_EffectiveVolume(i), 0.5f * 0.5f * 0.8f * 0.5f);
    bz_Sound_SetMasterVolume(2.0f); // clamped
    EXPECT_FLOAT_EQ(bz_Sound_GetMasterVolume(), 1.0f);

    bz_SoundSource_Mute(1, parent);
    EXPECT_FLOAT_EQ(parent->volume, -0.5f);
    EXPECT_EQ(bz_SoundInstance_EffectiveVolume(i), 0.0f);
    bz_SoundSource_Mute(0, parent);
    EXPECT_FLOAT_EQ(bz_SoundInstance_EffectiveVolume(i), 0.5f * 0.8f * 0.5f);
    bz_SoundInstance_Mute(i, 1);
    EXPECT_EQ(bz_SoundInstance_EffectiveVolume(i), 0.0f);
    bz_SoundInstance_Mute(i, 0);

    // What reaches the device: 0.2 is 2000 x log10(0.2) = -1397.9 hundredths, truncated.
    bz_Sound_Update();
    ASSERT_NE(i->voice, nullptr);
    EXPECT_EQ(FakeSoundDevice::Of(i->voice->buffer)->volume, -1397);
    bz_SoundSource_Release(parent);
}

TEST_F(SoundLayerTest, AFifthListenerIsRefused)
{
    bzLump lumps[5] = {};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(bz_Sound_AddListener(&lumps[k]), k);
    EXPECT_EQ(bz_Sound_AddListener(&lumps[4]), 4);
    EXPECT_EQ(bz_Sound_GetListenerCount(), 4);
    bz_Sound_ClearListeners();
    EXPECT_EQ(bz_Sound_GetListenerCount(), 0);
}

TEST_F(SoundLayerTest, StopTimesOfLoopingAndNonLoopingSounds)
{
    // Sixteen sounds take every voice first, so the ones below wait without one.
    bzSoundSet *quiet = Tone("quiet", 1.0f);
    std::vector<bzSoundInstance *> busy;
    for (int k = 0; k < 16; ++k)
        busy.push_back(bz_SoundSet_Play(quiet, BZ_SOUND_LOOP, 1.0f, 0.0f));
    bz_Sound_Update();
    EXPECT_EQ(VoicedCount(busy), 16);

    bzSoundSet *set = Tone("stop", 2.0f);
    AdvanceMs(1000);
    const float now = bz_Sound_Now();
    bzSoundInstance *looping = bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 0.0f);
    EXPECT_EQ(looping->stopTime, 0.0f);
    bzSoundInstance *fast = bz_SoundSet_Play(set, 0, 1.0f, 2.0f);
    EXPECT_FLOAT_EQ(fast->stopTime, now + 1.0f);
    bz_SoundSet_SetMaxPlayTime(set, 0.25f);
    bzSoundInstance *cut = bz_SoundSet_Play(set, 0, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(cut->stopTime, now + 0.25f);

    // Without a voice, a sound stops when its stop time is reached.
    bz_Sound_Update();
    EXPECT_EQ(cut->voice, nullptr);
    AdvanceMs(240);
    bz_Sound_Update();
    EXPECT_EQ(cut->state, BZ_SOUND_PLAYING);
    AdvanceMs(20);
    bz_Sound_Update();
    EXPECT_EQ(cut->state, BZ_SOUND_STOPPING);
    EXPECT_EQ(fast->state, BZ_SOUND_PLAYING);
    AdvanceMs(800);
    bz_Sound_Update();
    EXPECT_EQ(fast->state, BZ_SOUND_STOPPING);
    EXPECT_EQ(looping->state, BZ_SOUND_PLAYING);
}

TEST_F(SoundLayerTest, ADistantSoundStartsLateDuringForwardPlayback)
{
    bzSoundSet *set = Tone("far", 1.0f);
    set->flags |= BZ_SOUNDSET_DISTANCE_DELAY;
    bzLump listener = {};
    bz_M34_SetIdentity(&listener.matrix);
    bz_Sound_AddListener(&listener);
    bz_Sound_SetSpeedOfSound(1);
    const bzV3 there = {0.0f, 0.0f, 172.0f};
    {
        PlayingReplay replay(40);
        bz_Replay_SetRate(1.0f);
        ASSERT_GT(bz_Replay_GetRate(), 0.0f);
        const float now = bz_Sound_Now();
        bzSoundInstance *i = bz_SoundSet_PlayAtVector(set, &there);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->state, BZ_SOUND_WAITING);
        EXPECT_NEAR(i->startTime - now, 172.0f * 0.0029069767f, 1e-5f);
        bz_Sound_Update();
        EXPECT_EQ(i->state, BZ_SOUND_WAITING);
        bz_Sound_SetSpeedOfSound(0); // switched off: it sounds at once
        bz_Sound_Update();
        EXPECT_EQ(i->state, BZ_SOUND_PLAYING);
    }
    // Outside playback there is no delay.
    bz_Sound_SetSpeedOfSound(1);
    bzSoundInstance *now = bz_SoundSet_PlayAtVector(set, &there);
    EXPECT_EQ(now->state, BZ_SOUND_PLAYING);
    bz_Sound_SetSpeedOfSound(0);
    bz_Sound_ClearListeners();
}

TEST_F(SoundLayerTest, ASetFreedWhilePlayingReleasesItsInstanceFreedTheUpdateAfterNext)
{
    bzSoundSet *set = Tone("freed", 1.0f);
    bzSoundInstance *kept = bz_SoundInstance_Create(set); // without flag 4
    bz_SoundInstance_Start(kept);
    bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 0.0f);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 2);
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 14);
    bz_SoundSet_Release(set);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);
    EXPECT_EQ(kept->state, BZ_SOUND_RELEASED);
    bz_SoundInstance_Stop(kept); // stays released
    EXPECT_EQ(kept->state, BZ_SOUND_RELEASED);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 2);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 16);
}

TEST_F(SoundLayerTest, VoiceUpdatesSendTheMarkedValuesAndMakeABufferOnlyOnAHandOver)
{
    bzSoundSet *set = Tone("marks", 1.0f, 8000, 2);
    bzLump listener = {};
    bz_M34_SetIdentity(&listener.matrix);
    listener.matrix.row[3] = {10.0f, 0.0f, 0.0f};
    bz_Sound_AddListener(&listener);
    const bzV3 place = {13.0f, 0.0f, 4.0f};
    bzSoundInstance *positional = bz_SoundSet_PlayAtVector(set, &place);
    bz_SoundInstance_SetPosition(positional, 0.5f);
    size_t mark = device_.calls.size();
    bz_Sound_Update();
    // Duplicated from the set's buffer (1), placed head-relative, then the play position,
    // volume, frequency, the place in the listener's frame and the distances, then played.
    EXPECT_EQ(device_.CallsSince(mark),
              (std::vector<std::string>{"duplicate 2 1 262320", "3d mode 2 1", "position 2 16000",
                                        "volume 2 0", "frequency 2 8000", "3d position 2",
                                        "3d distances 2", "play 2 0"}));
    const FakeSoundBuffer *b = FakeSoundDevice::Of(positional->voice->buffer);
    EXPECT_FLOAT_EQ(b->place[0], 3.0f);
    EXPECT_FLOAT_EQ(b->place[2], 4.0f);
    // An instance's own distances: the set's (1 and 1000) only when the set is positional.
    EXPECT_FLOAT_EQ(b->distances[0], 5.0f);
    EXPECT_FLOAT_EQ(b->distances[1], 200.0f);

    // Each frame the positional one is placed again (flag 0x200); a volume change goes alone.
    mark = device_.calls.size();
    bz_Sound_Update();
    EXPECT_EQ(device_.CallsSince(mark), std::vector<std::string>{"3d position 2"});
    SoundInstance_StoreVolume(positional, 0.5f);
    mark = device_.calls.size();
    bz_Sound_Update();
    EXPECT_EQ(device_.CallsSince(mark),
              (std::vector<std::string>{"volume 2 -602", "3d position 2"}));

    // A sound that is not positional gets no 3-D part and no 3-D values, frame after frame.
    bzSoundInstance *plain = bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 2.0f);
    mark = device_.calls.size();
    bz_Sound_Update();
    EXPECT_EQ(device_.CallsSince(mark),
              (std::vector<std::string>{"3d position 2", "duplicate 3 1 262304", "position 3 0",
                                        "volume 3 0", "frequency 3 16000", "play 3 1"}));
    mark = device_.calls.size();
    bz_Sound_Update();
    EXPECT_EQ(device_.CallsSince(mark), std::vector<std::string>{"3d position 2"});
    EXPECT_EQ(device_.Created(), 3);
    EXPECT_EQ(device_.Duplicated(), 2);
    // Pause stops the voice, resume plays it again with its volume and frequency.
    bz_SoundInstance_Pause(plain);
    bz_Sound_Update();
    EXPECT_FALSE(FakeSoundDevice::Of(plain->voice->buffer)->playing);
    bz_SoundInstance_Resume(plain);
    EXPECT_EQ(plain->state, BZ_SOUND_PLAYING);
    mark = device_.calls.size();
    bz_Sound_Update();
    EXPECT_EQ(device_.CallsSince(mark),
              (std::vector<std::string>{"volume 3 0", "frequency 3 16000", "3d position 2"}));
    bz_Sound_ClearListeners();
}

TEST_F(SoundLayerTest, NullSetsAndInstancesDoNothing)
{
    EXPECT_EQ(bz_SoundInstance_Create(nullptr), nullptr);
    EXPECT_EQ(bz_SoundSet_PlaySimple(nullptr), nullptr);
    EXPECT_EQ(bz_Sound_Play(nullptr, nullptr, 0, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, nullptr, nullptr,
                            0.0f, 0.0f, nullptr),
              nullptr);
    EXPECT_EQ(bz_SoundSet_PlayAt(nullptr, nullptr), nullptr);
    bz_SoundInstance_Start(nullptr);
    bz_SoundInstance_Stop(nullptr);
    bz_SoundInstance_Pause(nullptr);
    bz_SoundInstance_Resume(nullptr);
    bz_SoundInstance_Release(nullptr);
    bz_SoundInstance_SetVolume(nullptr, 1.0f, 1);
    bz_SoundInstance_SetPosition(nullptr, 1.0f);
    bz_SoundInstance_SetFlags(nullptr, 1);
    EXPECT_EQ(bz_SoundInstance_SetRate(nullptr, 2.0f), 1);
    bz_SoundSet_SetVolume(nullptr, 1.0f);
    bz_SoundSet_Release(nullptr);
    bz_SoundSource_Release(nullptr);
    EXPECT_EQ(bz_SoundSource_RandomSet(nullptr), nullptr);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
}

TEST_F(SoundLayerTest, EndCallbacksThatStartStopAndFreeSoundsAreSafe)
{
    static bzSoundSet *sSet = nullptr;
    static int sCalls = 0;
    sSet = Tone("callbacks", 1.0f);
    sCalls = 0;
    bzSoundInstance *first = bz_SoundSet_Play(sSet, 0, 1.0f, 0.0f);
    // The first's end starts another sound, stops everything and frees the set.
    first->endCallback = [](bzSoundInstance *)
    {
        if (sCalls++ > 0)
            return; // its end again, once its set is freed
        bzSoundInstance *next = bz_SoundSet_PlaySimple(sSet);
        EXPECT_NE(next, nullptr);
        bz_Sound_StopAll();
        bz_SoundSet_Release(sSet);
    };
    bz_SoundSet_Play(sSet, BZ_SOUND_LOOP, 1.0f, 0.0f);
    bz_Sound_Update();
    FakeSoundDevice::End(first->voice->buffer);
    for (int k = 0; k < 4; ++k)
        bz_Sound_Update();
    EXPECT_EQ(sCalls, 2);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 16);
}

TEST_F(SoundLayerTest, SoundsFollowTheirLumpsInTheNearestListenersFrame)
{
    bzSoundSet *set = Tone("lump", 1.0f);
    bzLump near = {};
    bzLump far = {};
    bzLump emitter = {};
    for (bzLump *l : {&near, &far, &emitter})
        bz_M34_SetIdentity(&l->matrix);
    far.matrix.row[3] = {100.0f, 0.0f, 0.0f};
    emitter.matrix.row[3] = {0.0f, 0.0f, 3.0f};
    bz_Sound_AddListener(&far);
    bz_Sound_AddListener(&near);
    bzSoundInstance *i = bz_SoundSet_PlayAt(&emitter, set);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->flags & (BZ_SOUND_ON_LUMP | BZ_SOUND_POSITION),
              BZ_SOUND_ON_LUMP | BZ_SOUND_POSITION);
    EXPECT_EQ(i->positionRef, &emitter.matrix.row[3]);
    bz_Sound_Update();
    ASSERT_NE(i->voice, nullptr);
    const FakeSoundBuffer *b = FakeSoundDevice::Of(i->voice->buffer);
    EXPECT_FLOAT_EQ(b->place[2], 3.0f); // in the near listener's frame
    // The lump moves: the sound is placed again the next frame.
    emitter.matrix.row[3] = {90.0f, 0.0f, 0.0f};
    bz_Sound_Update();
    EXPECT_FLOAT_EQ(b->place[0], -10.0f); // now nearer the far listener
    EXPECT_FLOAT_EQ(b->place[2], 0.0f);
    // With one listener the set's distance scale divides the place.
    bz_Sound_ClearListeners();
    bz_Sound_AddListener(&near);
    bz_SoundSet_SetDistanceScale(set, 2.0f);
    bz_Sound_Update();
    EXPECT_FLOAT_EQ(b->place[0], 45.0f);
    // Without listeners the place is taken as it is.
    bz_Sound_ClearListeners();
    bz_Sound_Update();
    EXPECT_FLOAT_EQ(b->place[0], 90.0f);

    // On a lump with its direction: flags 16, 32, 64 and 0x200 and the z row.
    bzSoundInstance *on =
        bz_SoundSet_PlayOnLump(set, &emitter, 1, 1, 0, 0, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, nullptr);
    ASSERT_NE(on, nullptr);
    const uint32_t wanted = BZ_SOUND_ON_LUMP | BZ_SOUND_POSITION | BZ_SOUND_DIRECTION |
                            BZ_SOUND_PLACE_EVERY_FRAME | BZ_SOUND_FREE_WHEN_DONE;
    EXPECT_EQ(on->flags & wanted, wanted);
    EXPECT_EQ(on->directionRef, &emitter.matrix.row[2]);
    EXPECT_FLOAT_EQ(on->volume, 0.5f);
}

TEST_F(SoundLayerTest, ThreeDSoundsFaceAwayFromTheirListenerUnlessTheyHaveADirection)
{
    bzSoundSet *set = Tone("cone", 1.0f);
    // A listener at (10, 0, 0) whose x axis is the world's z axis.
    bzLump listener = {};
    listener.matrix.row[0] = {0.0f, 0.0f, 1.0f};
    listener.matrix.row[1] = {0.0f, 1.0f, 0.0f};
    listener.matrix.row[2] = {-1.0f, 0.0f, 0.0f};
    listener.matrix.row[3] = {10.0f, 0.0f, 0.0f};
    bz_Sound_AddListener(&listener);
    struct Case
    {
        const char *what;
        bzV3 place;
        uint32_t flags; // besides 32
        bzV3 direction;
        bzV3 velocity;
        float relative[3];
        float orientation[3];
        float movement[3];
    };
    const Case cases[] = {
        // World (13, 0, 4) is (4, 0, -3) to the listener: facing away is (-0.8, 0, 0.6).
        {"no direction", {13.0f, 0.0f, 4.0f}, 0, {}, {}, {4, 0, -3}, {-0.8f, 0, 0.6f}, {0, 0, 0}},
        {"at the listener", {10.0f, 0.0f, 0.0f}, 0, {}, {}, {0, 0, 0}, {1, 0, 0}, {0, 0, 0}},
        // The direction and velocity turn into the listener's frame: world z is its x.
        {"direction and velocity",
         {13.0f, 0.0f, 4.0f},
         BZ_SOUND_DIRECTION | BZ_SOUND_VELOCITY,
         {0.0f, 0.0f, 1.0f},
         {0.0f, 2.0f, 3.0f},
         {4, 0, -3},
         {1, 0, 0},
         {3, 2, 0}},
        // A velocity vector without its flag counts for nothing.
        {"velocity unflagged",
         {10.0f, 5.0f, 0.0f},
         0,
         {},
         {7.0f, 7.0f, 7.0f},
         {0, 5, 0},
         {0, -1, 0},
         {0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        bzSoundInstance *i =
            bz_Sound_Play(set, &c.place, BZ_SOUND_POSITION | c.flags, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                          &c.direction, &c.velocity, 0.0f, 0.0f, nullptr);
        ASSERT_NE(i, nullptr) << c.what;
        bz_Sound_Update();
        ASSERT_NE(i->voice, nullptr) << c.what;
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(i->relative[k], c.relative[k], 1e-5f) << c.what << " " << k;
            EXPECT_NEAR(i->coneOrientation[k], c.orientation[k], 1e-5f) << c.what << " " << k;
            EXPECT_NEAR(i->velocity[k], c.movement[k], 1e-5f) << c.what << " " << k;
        }
        // The cone is open unless the instance keeps its own angles.
        EXPECT_FLOAT_EQ(i->coneInside, 360.0f);
        EXPECT_FLOAT_EQ(i->coneOutside, 360.0f);
        i->coneInside = 40.0f;
        i->coneOutside = 80.0f;
        bz_SoundInstance_SetFlags(i, BZ_SOUND_OWN_CONE);
        bz_Sound_Update();
        EXPECT_FLOAT_EQ(i->coneInside, 40.0f) << c.what;
        EXPECT_FLOAT_EQ(i->coneOutside, 80.0f) << c.what;
        bz_SoundInstance_Stop(i);
        bz_Sound_Update();
    }
    bz_Sound_ClearListeners();
}

TEST_F(SoundLayerTest, APausedSoundKeepsWhereItHadGot)
{
    bzSoundSet *set = Tone("pause", 2.0f);
    bzSoundInstance *i = bz_SoundSet_Play(set, 0, 1.0f, 0.5f);
    bz_Sound_Update();
    AdvanceMs(800);
    bz_SoundInstance_Pause(i);
    EXPECT_EQ(i->state, BZ_SOUND_PAUSED);
    EXPECT_NEAR(i->position, 0.4f, 1e-3f); // 0.8 s at half speed
    bz_SoundInstance_Pause(i);             // only a playing one pauses
    EXPECT_NEAR(i->position, 0.4f, 1e-3f);
    bz_Sound_PauseAll();
    bz_Sound_ResumeAll();
    EXPECT_EQ(i->state, BZ_SOUND_PLAYING);
    bz_Sound_StopAll(); // stopped and, played with flag 4, freed by the next update
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
}

TEST_F(SoundLayerTest, ResetPoolsLeavesAnEmptyLayerThatStillPlays)
{
    bzSoundSet *set = Tone("reset", 1.0f);
    bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 0.0f);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_ResetPools(), 0);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 0);
    EXPECT_EQ(bz_SoundSet_GetCount(), 0);
    EXPECT_EQ(bz_Sound_GetVoiceGroup()->freeCount, 16);
    bzSoundInstance *again = bz_SoundSet_PlaySimple(Tone("again", 1.0f));
    bz_Sound_Update();
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->voice, nullptr);
    // A second start keeps the running layer as it is.
    EXPECT_EQ(bz_Sound_Init(), 0);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), 1);
}

TEST_F(SoundLayerTest, DestroyedPoolsTakeTheVoiceGroupsWithThem)
{
    bzSoundSet *set = Tone("destroyed", 1.0f);
    bzSoundInstance *i = bz_SoundSet_Play(set, BZ_SOUND_LOOP, 1.0f, 0.0f);
    bz_Sound_Update();
    ASSERT_NE(i->voice, nullptr);
    const FakeSoundBuffer *sounding = FakeSoundDevice::Of(i->voice->buffer);
    EXPECT_EQ(bz_Sound_DestroyPools(), 0);
    // The voices went with their pool: no group is left for a later update or the shut-down
    // to walk, and the buffer that sounded is released at once.
    EXPECT_EQ(bz_Sound_GetVoiceGroup(), nullptr);
    EXPECT_TRUE(sounding->released);
    bz_Sound_Update();
    EXPECT_EQ(bz_Sound_Shutdown(), 0);
    EXPECT_EQ(bz_Sound_IsInitialised(), 0);
}

TEST_F(SoundLayerTest, TheSoundClockIsTheFramesEngineTime)
{
    bzSoundSet *set = Tone("clock", 2.0f);
    AdvanceMs(300);
    // The engine's time of the frame in ms, times 0.001.
    const float frame = bz_Sound_Now();
    EXPECT_FLOAT_EQ(frame, static_cast<float>(bz_GetTimeMs()) * 0.001f);
    bzSoundInstance *i = bz_SoundSet_Play(set, 0, 1.0f, 0.0f);
    bz_Sound_Update();
    EXPECT_EQ(i->startTime, frame);

    // The counter runs on within the frame: the sound clock stands, and a sound paused in this
    // frame keeps the place the frame had reached.
    counter_.AdvanceMs(800);
    EXPECT_EQ(bz_Sound_Now(), frame);
    bz_SoundInstance_Pause(i);
    EXPECT_EQ(i->position, 0.0f);
    bz_SoundInstance_Resume(i);

    // The time mark moves on by 100 ms: the sound clock falls back with the engine's time.
    bz_SetTimeMark(100);
    EXPECT_NEAR(bz_Sound_Now(), frame - 0.1f, 1e-4f);
}
