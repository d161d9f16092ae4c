// The game's sound on the real sound layer over the in-memory device: the cue table, the play
// forms, the ambient loops by the event and the replay, the radio messages, crashes and the
// muzzle flash. What the module reads of the game comes from a fake world.
#include "game/view/GameSound.h"

#include "game/common/Settings.h"
#include "game/common/ShotRecord.h"
#include "scene/Lump.h"
#include "sound/Sound.h"
#include "sound/SoundSource.h"
#include "sound/WaveStream.h"

#include "GameSoundFixture.h"
#include "SoundLayerSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

namespace
{
using namespace game_sound_fixture;
using GameSoundTest = GameSoundFixture;

// Cue slots run from 1, so slot 0 stays null. Every slot from 1 to SOUND_CUE_COUNT must hold a set
// named after its file in kCueFiles. Sound_GetCue answers null for 0, for negatives and for 35,
// one past the last cue.
TEST_F(GameSoundTest, CueTableLoadsThirtyFourNamedCuesAndPlacesTheRifleSmashAndRicochet)
{
    Sound_LoadBanks();
    EXPECT_EQ(gGameSound.cues[0], nullptr);
    for (int32_t i = 1; i <= SOUND_CUE_COUNT; ++i)
    {
        const bzSoundSet *set = gGameSound.cues[i];
        ASSERT_NE(set, nullptr) << i;
        EXPECT_STREQ(set->name, kCueFiles[i]);
        // Only cues 7, 26 and 27 are placed in space. They get distance scale 5 and bit value 2 in
        // their flags. Every other cue has scale 0 and that bit clear.
        const bool placed = i == 7 || i == 26 || i == 27;
        EXPECT_EQ(set->distanceScale, placed ? 5.0f : 0.0f) << i;
        EXPECT_EQ((set->flags & 2u) != 0, placed) << i;
    }
    EXPECT_EQ(Sound_GetCue(0), nullptr);
    EXPECT_EQ(Sound_GetCue(35), nullptr);
    EXPECT_EQ(Sound_GetCue(-1), nullptr);
}

// A reload puts back the sample-rate limits that "-min_sample" and "-max_sample" gave (those
// not 0), the master volume 1.0, and loads the cue table again.
TEST_F(GameSoundTest, AReloadPutsBackTheGivenSampleRatesAndTheMasterVolume)
{
    // The layer's own limits are saved here and put back at the end, so the rates set in the loop
    // do not carry into later tests.
    const uint32_t savedMin = bz_Sound_GetMinSampleRate();
    const uint32_t savedMax = bz_Sound_GetMaxSampleRate();
    // In each row, a given 0 leaves the limit at the 4000 or 96000 set just before the reload. For
    // example, {0, 44100} keeps the minimum at 4000 and takes 44100 as the maximum.
    const struct
    {
        int32_t minGiven, maxGiven;
        uint32_t minAfter, maxAfter;
    } cases[] = {
        {11025, 22050, 11025, 22050},
        {0, 44100, 4000, 44100},
        {8000, 0, 8000, 96000},
        {0, 0, 4000, 96000},
    };
    for (const auto &c : cases)
    {
        // Known limits and a master volume of 0.25 are set before each row. This way a value left
        // over from the previous row cannot pass for one the reload put back.
        bz_Sound_SetMinSampleRate(4000);
        bz_Sound_SetMaxSampleRate(96000);
        bz_Sound_SetMasterVolume(0.25f);
        gGameSettings.minSampleRate = c.minGiven;
        gGameSettings.maxSampleRate = c.maxGiven;
        Sound_Reset();
        Sound_ReloadBanks();
        EXPECT_EQ(bz_Sound_GetMinSampleRate(), c.minAfter) << c.minGiven << " " << c.maxGiven;
        EXPECT_EQ(bz_Sound_GetMaxSampleRate(), c.maxAfter) << c.minGiven << " " << c.maxGiven;
        // The 0.25 set above must be replaced by 1.0.
        EXPECT_FLOAT_EQ(bz_Sound_GetMasterVolume(), 1.0f);
        // The cue table must be loaded again after the reset.
        EXPECT_NE(Sound_GetCue(SOUND_CUE_SHOT), nullptr);
    }
    // The settings go back to 0 so that later reloads keep the layer's limits.
    gGameSettings.minSampleRate = 0;
    gGameSettings.maxSampleRate = 0;
    bz_Sound_SetMinSampleRate(savedMin);
    bz_Sound_SetMaxSampleRate(savedMax);
}

// The game never starts the streamed music; its operations open "music\\track" once (a second
// start leaves the running stream alone), pass the volume on and stop it.
TEST_F(GameSoundTest, TheMusicStreamStartsOnceTakesItsVolumeAndStops)
{
    std::filesystem::create_directories("music");
    // The stream is a mono 16-bit wave at 8000 Hz, written under the fixture's working directory.
    WriteWholeFile("music/track.wav", WaveFile(1, 8000, 16, Tone16(440.0, 8000, 16000, 1)));
    Sound_StartStream();
    ASSERT_EQ(WaveStream_IsRunning(), 1);
    // The stream's thread identifies the running stream. A second start that opened the file again
    // would show a different thread id.
    const std::thread::id first = WaveStream_Record()->thread.get_id();
    Sound_StartStream();
    EXPECT_EQ(WaveStream_Record()->thread.get_id(), first);
    Sound_SetStreamVolume(1.0f);
    // Full volume is stored as 0 and half volume as a negative value, so the stored volume falls
    // below 0 as the volume drops.
    EXPECT_EQ(WaveStream_Record()->volume.load(), 0);
    Sound_SetStreamVolume(0.5f);
    EXPECT_LT(WaveStream_Record()->volume.load(), 0);
    Sound_StopStream();
    EXPECT_EQ(WaveStream_IsRunning(), 0);
    // Without the file nothing starts.
    std::filesystem::remove("music/track.wav");
    // With "music/track.wav" gone, the start finds nothing to open and no stream runs.
    Sound_StartStream();
    EXPECT_EQ(WaveStream_IsRunning(), 0);
}

TEST_F(GameSoundTest, MissingOrTruncatedCuesAreNullAndPlayNothing)
{
    // The three files are damaged three ways: removed, cut to 30 bytes, and emptied. This makes
    // cues 10, 12 and 6 null, while cue 11 still loads.
    std::filesystem::remove("data/sounds/Cops.WAV");
    const std::string whole = ReadWholeFile("data/sounds/ButtonIn.WAV");
    WriteWholeFile("data/sounds/ButtonIn.WAV", whole.substr(0, 30));
    WriteWholeFile("data/sounds/FE_BACK.WAV", "");
    Sound_LoadBanks();
    EXPECT_EQ(gGameSound.cues[10], nullptr);
    EXPECT_EQ(gGameSound.cues[12], nullptr);
    EXPECT_EQ(gGameSound.cues[6], nullptr);
    EXPECT_NE(gGameSound.cues[11], nullptr);
    // The instance count before and after shows that each play form on a null cue returns null
    // without creating an instance.
    const int32_t before = bz_Sound_GetInstanceCount();
    EXPECT_EQ(Sound_PlayCue(10), nullptr);
    EXPECT_EQ(Sound_PlayCueAt(12, 2000000.0f), nullptr);
    EXPECT_EQ(Sound_PlayCueSimple(6), nullptr);
    EXPECT_EQ(Sound_PlayCueLoop(10), nullptr);
    EXPECT_EQ(Sound_PlayCueRandomPitch(12), nullptr);
    EXPECT_EQ(bz_Sound_GetInstanceCount(), before);
}

TEST_F(GameSoundTest, PlayFormsSetFlagsVolumeRangeWordsAndLoop)
{
    Sound_LoadBanks();
    bzSoundInstance *plain = Sound_PlayCue(8);
    ASSERT_NE(plain, nullptr);
    // The plain form sets flag 0x20 and full volume.
    EXPECT_EQ(plain->flags & 0x20u, 0x20u);
    EXPECT_EQ(plain->volume, 1.0f);
    EXPECT_EQ(plain->state, BZ_SOUND_PLAYING);
    // The voice is assigned during the play call itself, without waiting for a layer update.
    EXPECT_NE(plain->voice, nullptr) << "played at once";

    bzSoundInstance *simple = Sound_PlayCueSimple(5);
    ASSERT_NE(simple, nullptr);
    // The simple form sets neither 0x20 nor the loop bit 0x1.
    EXPECT_EQ(simple->flags & 0x21u, 0u);
    EXPECT_EQ(simple->volume, 1.0f);

    bzSoundInstance *loop = Sound_PlayCueLoop(14);
    ASSERT_NE(loop, nullptr);
    // The loop form sets the loop bit but not 0x20, and has no stop time.
    EXPECT_EQ(loop->flags & 0x21u, 0x1u);
    EXPECT_EQ(loop->stopTime, 0.0f);

    const bzV3 rifle = {{{3.0f, 4.0f, 5.0f}}};
    // The given 2000000 becomes the maximum distance, with 1 as the minimum. Both reach the device
    // buffer as its two distances.
    bzSoundInstance *shot = Sound_PlayCueAt(7, 2000000.0f, &rifle);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->minDistance, 1.0f);
    EXPECT_EQ(shot->maxDistance, 2000000.0f);
    ASSERT_NE(shot->voice, nullptr);
    const FakeSoundBuffer *buffer = FakeSoundDevice::Of(shot->voice->buffer);
    EXPECT_EQ(buffer->distances[0], 1.0f);
    EXPECT_EQ(buffer->distances[1], 2000000.0f);
    // The instance follows its own copy of the point.
    EXPECT_EQ(shot->positionRef, &shot->heldPosition);
    EXPECT_EQ(shot->heldPosition.x, 3.0f);
    EXPECT_EQ(shot->heldPosition.z, 5.0f);
}

TEST_F(GameSoundTest, RandomPitchIsTwoToAPowerInMinusHalfToHalf)
{
    Sound_LoadBanks();
    float low = 10.0f;
    float high = 0.0f;
    // Each instance is released once it is read, so the 200 draws do not leave live instances
    // behind.
    for (int32_t i = 0; i < 200; ++i)
    {
        bzSoundInstance *instance = Sound_PlayCueRandomPitch(1);
        ASSERT_NE(instance, nullptr);
        // Unlike the plain form, the random-pitch form does not set 0x20.
        EXPECT_EQ(instance->flags & 0x20u, 0u);
        low = std::min(low, instance->speed);
        high = std::max(high, instance->speed);
        bz_SoundInstance_Release(instance);
    }
    // 2^-0.5 is about 0.7071 and 2^0.5 about 1.4142. The 1% margins allow for float rounding.
    EXPECT_GE(low, 0.7071f * 0.99f);
    EXPECT_LE(high, 1.4142f * 1.01f);
    // 0.8 and 1.25 are about 2^-0.32 and 2^0.32, so these checks need draws near each end of the
    // range.
    EXPECT_LT(low, 0.8f) << "the draws cover the range";
    EXPECT_GT(high, 1.25f);
}

// The panic and breathing volumes by (shots fired, key characters' states).
TEST_F(GameSoundTest, AmbientVolumesFollowShotsAndKeyCharacters)
{
    Sound_LoadBanks();
    // Panic is 0, 0.2, 0.5 and 1.0 for 0, 1, 2 and 3 or more shots. Flag 4 on character 2 lifts
    // one shot to 0.5, and flag 2 lifts it to 1.0. Breathing goes 0.4, 0.6, 0.7, 0.8 by shots
    // alone. Row {2, 4} stays at 0.5, so flag 4 adds nothing past two shots.
    const struct
    {
        int32_t shots;
        uint32_t flags; // of key character 2
        float panic;
        float breathing;
    } kRows[] = {
        {0, 0, 0.0f, 0.4f}, {1, 0, 0.2f, 0.6f}, {1, 4, 0.5f, 0.6f}, {2, 0, 0.5f, 0.7f},
        {1, 2, 1.0f, 0.6f}, {2, 4, 0.5f, 0.7f}, {3, 0, 1.0f, 0.8f}, {5, 0, 1.0f, 0.8f},
    };
    for (const auto &row : kRows)
    {
        gFake.shots = row.shots;
        gFake.keyFlags[2] = row.flags;
        // The first update creates the loops. Each later update sets their volumes from the row.
        Sound_UpdateAmbient(0.02f, 1.0f);
        EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_PANIC), row.panic) << row.shots << " " << row.flags;
        EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_BREATHING), row.breathing) << row.shots;
        EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_CROWD), 0.5f);
        EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_FILM_CAMERA), 0.0f);
        EXPECT_EQ(gGameSound.ambientIdle, 0);
    }
    // All loops loop (bit 1) and run at rate 1 in the live event.
    for (int32_t i = 0; i < SOUND_LOOPS; ++i)
    {
        ASSERT_NE(Loop(i), nullptr) << i;
        EXPECT_EQ(Loop(i)->flags & 1u, 1u);
        EXPECT_EQ(Loop(i)->speed, 1.0f);
    }
    // Each loop is tied to its own cue: crowd 14, applause 15, panic 16, breathing 17, film camera
    // 28.
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_CROWD)), 14);
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_APPLAUSE)), 15);
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_PANIC)), 16);
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_BREATHING)), 17);
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_FILM_CAMERA)), 28);

    // Outside state 3 breathing stops and panic stays.
    gFake.state = 6;
    gFake.replayLevel = 2;
    gFake.playingBack = 1;
    // After the last row, five shots left panic at 1.0. State 6 keeps that value but drops
    // breathing to 0.
    Sound_UpdateAmbient(0.02f, 1.0f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_BREATHING), 0.0f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_PANIC), 1.0f);
}

TEST_F(GameSoundTest, WithTheAmbientSwitchOffEveryLoopRunsSilently)
{
    Sound_LoadBanks();
    Sound_SetAmbient(0);
    EXPECT_EQ(Sound_GetAmbient(), 0);
    // Three shots and a camera 10 units from the car would give panic 1.0 and full applause. The
    // switch must still hold every loop at 0.
    gFake.shots = 3;
    gFake.car = At("car", 0.0f, 0.0f);
    gFake.camera = At("camera", 10.0f, 0.0f);
    Sound_UpdateAmbient(0.02f, 1.0f);
    for (int32_t i = 0; i < SOUND_LOOPS; ++i)
    {
        ASSERT_NE(Loop(i), nullptr) << i;
        EXPECT_EQ(Loop(i)->state, BZ_SOUND_PLAYING) << i;
        // The loops keep playing at volume 0 instead of being stopped, so turning the switch back
        // on needs no restart.
        EXPECT_EQ(Loop(i)->volume, 0.0f) << i;
    }
}

TEST_F(GameSoundTest, ApplauseFadesWithTheDistanceToTheTargetCarInHundredths)
{
    Sound_LoadBanks();
    gFake.car = At("car", 100.0f, -20.0f);
    gFake.camera = At("camera", 100.0f, -20.0f);
    // Applause is full up to 30 units. Past that it is (100 - d) / 70, cut to hundredths. For
    // example, 31 gives 69/70 = 0.9857, so 0.98; 65 gives 0.5; 99 gives 0.0143, so 0.01; 100 and
    // beyond give 0.
    const struct
    {
        float distance;
        float applause;
    } kRows[] = {
        {0.0f, 1.0f},   {30.0f, 1.0f},  {31.0f, 0.98f}, {65.0f, 0.5f},
        {99.0f, 0.01f}, {100.0f, 0.0f}, {250.0f, 0.0f},
    };
    // The camera is moved along z only. Its 40 height has no effect on the distance measured.
    for (const auto &row : kRows)
    {
        // Height does not count: only x and z.
        bz_Lump_GetMatrix(gFake.camera)->row[3] = bzV3{{{100.0f, 40.0f, -20.0f + row.distance}}};
        Sound_UpdateAmbient(0.02f, 1.0f);
        EXPECT_NEAR(LoopVolume(SOUND_LOOP_APPLAUSE), row.applause, 1e-5f) << row.distance;
    }
    // More panic than 0.2 silences it.
    bz_Lump_GetMatrix(gFake.camera)->row[3] = bzV3{{{100.0f, 0.0f, -20.0f}}};
    gFake.shots = 1;
    Sound_UpdateAmbient(0.02f, 1.0f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_APPLAUSE), 1.0f) << "panic 0.2 still claps";
    // Two shots raise panic to 0.5 in the volume table above.
    gFake.shots = 2;
    Sound_UpdateAmbient(0.02f, 1.0f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_APPLAUSE), 0.0f);
}

TEST_F(GameSoundTest, ReplayHoldsTheLoopsWhilePausedAndRunsThemAtTheAbsoluteRate)
{
    Sound_LoadBanks();
    Sound_UpdateAmbient(0.02f, 1.0f); // the event creates them
    // The loops have now played about 0.2 s. The pause must hold them at that point.
    AdvanceMs(200);
    gFake.state = 6;
    gFake.replayLevel = 2;
    gFake.playingBack = 1;
    gFake.paused = 1;
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_EQ(gGameSound.ambientIdle, 1);
    for (int32_t i = 0; i < SOUND_LOOPS; ++i)
    {
        ASSERT_NE(Loop(i), nullptr);
        EXPECT_EQ(Loop(i)->state, BZ_SOUND_PAUSED) << i;
        EXPECT_NEAR(Loop(i)->position, 0.2f, 0.02f) << "held at the elapsed position";
    }
    // The pause reaches the device buffer only when the layer updates.
    bz_Sound_Update();
    EXPECT_FALSE(FakeSoundDevice::Of(Loop(SOUND_LOOP_CROWD)->voice->buffer)->playing);

    gFake.paused = 0;
    // A rate of -9, which runs the replay backwards, gives the four event loops speed 9: the size
    // of the rate without its sign.
    gFake.rate = -9.0f;
    gFake.filmView = 1;
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_EQ(gGameSound.ambientIdle, 0);
    for (int32_t i = 0; i < SOUND_LOOPS; ++i)
        EXPECT_EQ(Loop(i)->state, BZ_SOUND_PLAYING) << i;
    const FakeSoundBuffer *crowd = FakeSoundDevice::Of(Loop(SOUND_LOOP_CROWD)->voice->buffer);
    EXPECT_TRUE(crowd->playing);
    // On resume the device buffer is started again with looping play flags.
    EXPECT_NE(crowd->playFlags, 0u) << "played again looping";
    for (int32_t i :
         {SOUND_LOOP_CROWD, SOUND_LOOP_APPLAUSE, SOUND_LOOP_PANIC, SOUND_LOOP_BREATHING})
        EXPECT_EQ(Loop(i)->speed, 9.0f) << i;
    EXPECT_EQ(Loop(SOUND_LOOP_FILM_CAMERA)->speed, 1.0f) << "the film camera keeps its rate";
    // The film camera is heard at 0.5 only while the film view is on.
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_FILM_CAMERA), 0.5f);
    gFake.filmView = 0;
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_FILM_CAMERA), 0.0f);

    // A standing replay (rate 0) and a replay below level 2 hold them too.
    gFake.rate = 0.0f;
    // Rate 0 counts as a paused replay, so the loops are held.
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_EQ(Loop(SOUND_LOOP_CROWD)->state, BZ_SOUND_PAUSED);
    gFake.rate = 1.0f;
    gFake.replayLevel = 1;
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_EQ(Loop(SOUND_LOOP_CROWD)->state, BZ_SOUND_PAUSED);
    // The event's other phases hold them as well.
    gFake.state = 3;
    // The loops are held even in state 3, when the phase is 3.
    gFake.phase = 3;
    Sound_UpdateAmbient(0.02f, 1.2f);
    EXPECT_EQ(Loop(SOUND_LOOP_CROWD)->state, BZ_SOUND_PAUSED);
}

TEST_F(GameSoundTest, AnEndedLoopClearsItsHandleAndComesBack)
{
    Sound_LoadBanks();
    Sound_UpdateAmbient(0.02f, 1.0f);
    ASSERT_NE(Loop(SOUND_LOOP_PANIC), nullptr);
    // Stopping the loop and then updating the layer frees the instance. The fixture's handle must
    // then read null, not point at freed memory.
    bz_SoundInstance_Stop(gGameSound.loops[SOUND_LOOP_PANIC]);
    bz_Sound_Update(); // ends it: freed
    EXPECT_EQ(Loop(SOUND_LOOP_PANIC), nullptr);
    // The next ambient update finds the slot empty and starts the panic cue 16 again.
    Sound_UpdateAmbient(0.02f, 1.0f);
    EXPECT_EQ(CueOf(Loop(SOUND_LOOP_PANIC)), 16);
}

TEST_F(GameSoundTest, RadioMessagesFollowTheKeyCharacters)
{
    Sound_LoadBanks();
    // Only the target is down and the minister is unhurt. So track 1 (cue 19) is skipped, and the
    // sequence goes from 18 to 20.
    gFake.keyFlags[0] = SOUND_KEY_DOWN; // the target down after the first shot
    Sound_SetMusicMode(2);
    EXPECT_EQ(Sound_GetRadioTrack(), 0);
    const struct
    {
        int32_t cue;
        int32_t mode;
    } kSequence[] = {{18, 2}, {20, 2}, {21, 3}, {22, 3}, {23, 3}, {24, 3}};
    for (const auto &step : kSequence)
    {
        Sound_UpdateMusic(0.02f, 1.0f);
        ASSERT_EQ(CueOf(gGameSound.music), step.cue);
        EXPECT_EQ(Sound_GetMusicMode(), step.mode) << step.cue;
        EXPECT_EQ(gGameSound.music->flags & 1u, 0u) << "a message plays once";
        // Ending each message lets the next update move to the next radio track.
        EndMusic();
        EXPECT_EQ(gGameSound.music, nullptr);
    }
    EXPECT_EQ(Sound_GetMusicMode(), 1);
    Sound_UpdateMusic(0.02f, 1.0f);
    // In mode 1 the sombre music, cue 25, plays as a loop, not once.
    ASSERT_EQ(CueOf(gGameSound.music), 25);
    EXPECT_EQ(gGameSound.music->flags & 1u, 1u) << "the sombre music loops";
}

TEST_F(GameSoundTest, TrackOneNeedsTheTargetAndTheMinisterHurtAndTrackFiveAnyoneDown)
{
    Sound_LoadBanks();
    gFake.keyFlags[0] = SOUND_KEY_WOUNDED;
    gFake.keyFlags[2] = SOUND_KEY_WOUNDED;
    Sound_SetMusicMode(2);
    int32_t played[8] = {};
    int32_t n = 0;
    // At most 8 steps are taken, so a mode that never returns to 1 ends the loop instead of
    // hanging it. Each step records the cue it started.
    while (Sound_GetMusicMode() != 1 && n < 8)
    {
        Sound_UpdateMusic(0.02f, 1.0f);
        played[n++] = CueOf(gGameSound.music);
        EndMusic();
    }
    // Nobody down: tracks 3, 5 and 6 are skipped.
    ASSERT_EQ(n, 4);
    EXPECT_EQ(played[0], 18);
    EXPECT_EQ(played[1], 19);
    EXPECT_EQ(played[2], 20);
    EXPECT_EQ(played[3], 22);
}

TEST_F(GameSoundTest, AModeChangeStopsTheMusicAndTheSwitchSilencesIt)
{
    Sound_LoadBanks();
    Sound_SetMusicMode(1);
    Sound_UpdateMusic(0.02f, 1.0f);
    bzSoundInstance *sombre = gGameSound.music;
    ASSERT_EQ(CueOf(sombre), 25);
    EXPECT_EQ(sombre->volume, 1.0f);
    Sound_SetMusic(0);
    // The music switch silences the running instance straight away; no music update is needed.
    EXPECT_EQ(sombre->volume, 0.0f);
    // Setting a music volume turns the switch back on and applies the volume.
    Sound_SetMusicVolume(1.0f);
    EXPECT_EQ(Sound_GetMusic(), 1);
    EXPECT_EQ(sombre->volume, 1.0f);
    Sound_SetMusicMode(1); // unchanged: nothing
    EXPECT_EQ(gGameSound.music, sombre);
    Sound_SetMusicMode(3);
    EXPECT_EQ(gGameSound.music, nullptr);
    EXPECT_EQ(sombre->state, BZ_SOUND_STOPPING);
    // Mode 3 starts its messages at radio track 3.
    EXPECT_EQ(Sound_GetRadioTrack(), 3);
    bz_Sound_Update(); // the stopped loop ends without a radio step
    EXPECT_EQ(Sound_GetRadioTrack(), 3);
    Sound_SetMusic(0);
    Sound_UpdateMusic(0.02f, 1.0f);
    // Cue 21 is track 3. With the switch off it still plays, but at volume 0.
    ASSERT_EQ(CueOf(gGameSound.music), 21);
    EXPECT_EQ(gGameSound.music->volume, 0.0f);
    Sound_SetMusicMode(0);
    Sound_UpdateMusic(0.02f, 1.0f);
    // Mode 0 starts no music.
    EXPECT_EQ(gGameSound.music, nullptr);
}

TEST_F(GameSoundTest, CrashesNeedAnImpulseASpeedAndAQuarterSecondBetween)
{
    Sound_LoadBanks();
    const struct
    {
        int32_t ignore;
        uint32_t flags;
        float impulse;
        int32_t kind;
        float speed[2];
        float now;
        bool heard;
    } kRows[] = {
        {1, 0, 600.0f, 0, {6.0f, 0.0f}, 1.0f, false}, // ignored
        {0, 1, 600.0f, 0, {6.0f, 0.0f}, 1.0f, false}, // flag bit 0
        {0, 0, 500.0f, 0, {6.0f, 0.0f}, 1.0f, false}, // impulse not above 500
        {0, 0, 600.0f, 0, {5.0f, 0.0f}, 1.0f, false}, // speed not above 5
        {0, 0, 600.0f, 0, {0.0f, 6.0f}, 1.0f, false}, // the second body counts with kind 1 only
        {0, 0, 600.0f, 1, {0.0f, 6.0f}, 1.0f, true},
        {0, 0, 600.0f, 0, {6.0f, 0.0f}, 1.2f, false}, // within 0.25 s
        {0, 0, 600.0f, 0, {6.0f, 0.0f}, 1.3f, true},
    };
    for (const auto &row : kRows)
    {
        // The first body's velocity lies along x and the second's along z. Each row's speed is the
        // length of one of those vectors.
        SoundCrashContact c = {row.flags,
                               row.impulse,
                               row.kind,
                               {{{{row.speed[0], 0.0f, 0.0f}}}, {{{0.0f, 0.0f, row.speed[1]}}}}};
        const int32_t before = bz_Sound_GetInstanceCount();
        Sound_PlayCrash(row.ignore, &c, row.now);
        EXPECT_EQ(bz_Sound_GetInstanceCount() - before, row.heard ? 1 : 0) << row.now;
        if (!row.heard)
            continue;
        const bzSoundInstance *crash = bz_Sound_FirstInstance();
        EXPECT_GE(CueOf(crash), 29);
        EXPECT_LE(CueOf(crash), 34);
        // A crash plays one of cues 29 to 34 at a speed within 5% of 1.
        EXPECT_GE(crash->speed, 0.95f);
        EXPECT_LE(crash->speed, 1.05f);
        EXPECT_EQ(crash->flags & 0x20u, 0x20u);
    }
    Sound_PlayCrash(0, nullptr, 5.0f); // no contact: nothing
}

TEST_F(GameSoundTest, TheMuzzleFlashShowsForFiftyMillisecondsAfterEachShot)
{
    gFake.flash = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Flash");
    // The flash shows while the time lies in [fireTime, fireTime + 0.05). So 1.049 shows and 1.05
    // does not.
    gFake.records[0].fireTime = 1.0f;
    gFake.records[1].fireTime = 2.0f;
    gFake.recordCount = 2;
    const struct
    {
        float time;
        bool shown;
    } kRows[] = {{0.99f, false}, {1.0f, true},   {1.049f, true}, {1.05f, false}, {1.5f, false},
                 {2.01f, true},  {2.06f, false}, {1.02f, true}}; // backwards in the replay too
    for (const auto &row : kRows)
    {
        Sound_UpdateMuzzleFlash(0.02f, row.time);
        // The flash's visibility is bit 1 of its lump's flags.
        EXPECT_EQ((gFake.flash->flags & 1u) != 0, row.shown) << row.time;
    }
}

// Releasing a sound source through its handle gives back its sets' references (a child
// source's too) and nulls the handle; a handle already null, or no handle, is left alone.
TEST_F(GameSoundTest, ReleasingASourceGivesBackItsSetsAndNullsTheHandle)
{
    Sound_LoadBanks();
    bzSoundSet *shot = gGameSound.cues[7];
    bzSoundSet *smash = gGameSound.cues[26];
    ASSERT_TRUE(shot && smash);
    const int32_t shotRefs = shot->references, smashRefs = smash->references;
    bzSoundSource *source = bz_SoundSource_Create("Rifle");
    bzSoundSource *child = bz_SoundSource_Create("Glass");
    ASSERT_TRUE(source && child);
    bz_SoundSource_AddSet(source, shot);
    bz_SoundSource_AddSet(child, smash);
    bz_SoundSource_Attach(source, child);
    // Adding a set to a source takes one reference on that set.
    EXPECT_EQ(shot->references, shotRefs + 1);
    EXPECT_EQ(smash->references, smashRefs + 1);
    // Releasing the parent also gives back the reference held by the attached child.
    Sound_ReleaseSource(&source);
    EXPECT_EQ(source, nullptr);
    EXPECT_EQ(shot->references, shotRefs);
    EXPECT_EQ(smash->references, smashRefs);
    // The handle is now null, and the pointer to it is null too. Neither call changes any count.
    Sound_ReleaseSource(&source);
    Sound_ReleaseSource(nullptr);
    EXPECT_EQ(shot->references, shotRefs);
}

// Every character that cannot be printed becomes a blank; the printable ones and the length
// stay.
TEST(GameSoundText, SanitisingBlanksWhatCannotBePrinted)
{
    const struct
    {
        const char *in;
        const char *out;
    } rows[] = {
        {"Plain text 123", "Plain text 123"},
        {"tab\there\r\n", "tab here  "},
        {"\x01"
         "bell\x07\x7f~",
         " bell  ~"},
        {"", ""},
    };
    for (const auto &row : rows)
    {
        std::string text = row.in;
        Sound_SanitiseText(text.data());
        EXPECT_EQ(text, row.out) << row.in;
    }
    // A null pointer must be passed over without touching memory.
    Sound_SanitiseText(nullptr);
}

TEST_F(GameSoundTest, NoFreeVoiceLeavesTheCuesRunningSilently)
{
    Sound_LoadBanks();
    // These loops take every device voice.
    for (int32_t i = 0; i < BZ_SOUND_VOICES; ++i)
        ASSERT_NE(Sound_PlayCueLoop(1), nullptr);
    bzSoundInstance *late = Sound_PlayCueSimple(2);
    ASSERT_NE(late, nullptr);
    // Without a free voice, the cue still gets an instance that counts as playing.
    EXPECT_EQ(late->voice, nullptr);
    EXPECT_EQ(late->state, BZ_SOUND_PLAYING);
    Sound_UpdateAmbient(0.02f, 1.0f);
    // The ambient update creates its loops even when no voice is left for them.
    for (int32_t i = 0; i < SOUND_LOOPS; ++i)
        EXPECT_NE(Loop(i), nullptr) << i;
    // Rates of 0 leave a loop's rate as it was.
    gFake.state = 6;
    gFake.replayLevel = 2;
    gFake.playingBack = 0;
    // In state 6 at level 2 with playingBack 0, the ambient goes idle, here on loops that have no
    // device voice.
    Sound_UpdateAmbient(0.02f, 1.0f);
    EXPECT_EQ(gGameSound.ambientIdle, 1);
}
} // namespace
