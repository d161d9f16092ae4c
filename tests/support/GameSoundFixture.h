// A fixture for the game's sound on the real sound layer over the in-memory device: a wave file
// for every cue of the table, and a fake game around the sound (its state, the replay, the shots,
// the key characters, the lumps it places sounds at) put in place of what the module reads.
#pragma once

#include "game/common/ShotRecord.h"
#include "game/view/GameSound.h"
#include "game/world/ShotWorld.h"
#include "scene/Lump.h"
#include "sound/Sound.h"
#include "sound/SoundSource.h"

#include "SoundLayerSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace game_sound_fixture
{
inline const char *const kCueFiles[SOUND_CUE_COUNT + 1] = {
    nullptr,       "FE_UP",          "FE_DOWN",        "FE_LEFT",         "FE_RIGHT",
    "FE_ACCEPT",   "FE_BACK",        "Shot",           "Reload",          "NoBullets",
    "Cops",        "ButtonSelected", "ButtonIn",       "ButtonOut",       "Crowd murmer loop",
    "Clap loop",   "Panic loop",     "SlowBreath",     "Information Ask", "Men Injured",
    "End of info", "Target down",    "Want ambulance", "Post mortem",     "Wheres the deputy",
    "SombreMusic", "Smash",          "Ricochet",       "CamMech",         "CRASH1",
    "CRASH2",      "CRASH3",         "CRASH4",         "CRASH5",          "CRASH6",
};

// The fake game around the sound.
struct FakeGame
{
    int32_t state = 3;
    int32_t phase = 8;
    int32_t replayLevel = 0;
    int32_t playingBack = 0;
    int32_t paused = 0;
    float rate = 1.0f;
    int32_t filmView = 0;
    int32_t shots = 0;
    uint32_t keyFlags[4] = {};
    bzLump *car = nullptr;
    bzLump *camera = nullptr;
    bzLump *flash = nullptr;
    ShotRecord records[3] = {};
    int32_t recordCount = 0;
};
inline FakeGame gFake;

inline const GameSoundWorld kFakeWorld = {
    [] { return gFake.state; },
    [] { return gFake.phase; },
    [] { return gFake.replayLevel; },
    [] { return gFake.playingBack; },
    [] { return gFake.paused; },
    [] { return gFake.rate; },
    [] { return gFake.filmView; },
    [] { return gFake.shots; },
    [](int32_t *count) -> const ShotRecord *
    {
        *count = gFake.recordCount;
        return gFake.records;
    },
    [](int32_t i) { return i >= 0 && i < 4 ? gFake.keyFlags[i] : 0u; },
    [] { return gFake.car; },
    [] { return gFake.camera; },
    [] { return gFake.flash; },
};

class GameSoundFixture : public SoundLayerTest
{
protected:
    void SetUp() override
    {
        SoundLayerTest::SetUp();
        std::filesystem::create_directories("data/sounds");
        for (int32_t i = 1; i <= SOUND_CUE_COUNT; ++i)
            WriteToneWave(std::string("data/sounds/") + kCueFiles[i], 0.5f);
        Sound_Reset();
        gFake = FakeGame{};
        gGameSoundWorld = kFakeWorld;
    }
    void TearDown() override
    {
        gGameSoundWorld = gGameSoundWorldDefault;
        gShotWorld = gShotWorldDefault;
        for (bzLump *lump : {gFake.car, gFake.camera, gFake.flash})
            if (lump)
                bz_Lump_Destroy(lump);
        Sound_Reset();
        SoundLayerTest::TearDown();
    }

    static int32_t CueOf(const bzSoundInstance *instance)
    {
        for (int32_t i = 1; i <= SOUND_CUE_COUNT; ++i)
            if (instance && instance->set == gGameSound.cues[i])
                return i;
        return 0;
    }
    static const bzSoundInstance *Loop(int32_t loop) { return gGameSound.loops[loop]; }
    static float LoopVolume(int32_t loop) { return Loop(loop) ? Loop(loop)->volume : -1.0f; }
    // A lump at x, z on the ground.
    static bzLump *At(const char *name, float x, float z)
    {
        bzLump *lump = bz_Lump_Create(BZ_LUMP_TYPE_NULL, name);
        bzM34 *m = bz_Lump_GetMatrix(lump);
        m->row[0].x = m->row[1].y = m->row[2].z = 1.0f;
        m->row[3] = bzV3{{{x, 0.0f, z}}};
        return lump;
    }
    // Ends the music instance as if its sound had run out.
    static void EndMusic()
    {
        ASSERT_NE(gGameSound.music, nullptr);
        bz_SoundInstance_Stop(gGameSound.music);
        bz_Sound_Update();
    }
};
} // namespace game_sound_fixture
