// The run's calls and the stored settings reach the game's sound.
#include "game/common/GameServices.h"
#include "game/common/GameState.h"
#include "game/common/Settings.h"
#include "game/replay/ReplayControl.h"
#include "game/replay/ReplayViews.h"
#include "game/shell/Level.h"
#include "game/view/GameSound.h"
#include "replay/Replay.h"
#include "replay/ReplayPlayback.h"
#include "sound/Sound.h"

#include "GameSoundFixture.h"
#include "PlayingReplay.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

namespace
{
using namespace game_sound_fixture;

class RunSoundTest : public GameSoundFixture
{
protected:
    KeepShell shell_;
};

// The run's end and the settings reach the game sound through their own tables.
TEST_F(RunSoundTest, TheRunsCueTheAmbientIdleFlagAndTheStoredSwitchesReachTheSound)
{
    Sound_LoadBanks();
    gGameRunCallsDefault.playCue(10);
    const bzSoundInstance *cue = bz_Sound_FirstInstance();
    ASSERT_EQ(CueOf(cue), 10);
    EXPECT_EQ(cue->flags & 0x20u, 0u) << "played simple";
    gGameRunCallsDefault.setAmbientIdle();
    EXPECT_EQ(gGameSound.ambientIdle, 1);

    const GameRegistryValues saved = gGameSettings.reg;
    const GameRuntimeSettings runtime = gGameSettings.runtime;
    const GameServices services = gGameServices;
    gGameServices.setMusicVolume = Sound_SetMusicVolume;
    gGameSettings.reg.ambient = 0;
    gGameSettings.reg.music = 0;
    Game_ApplySettings();
    EXPECT_EQ(Sound_GetAmbient(), 0);
    EXPECT_EQ(Sound_GetMusic(), 0);
    gGameSettings.reg.ambient = 1;
    gGameSettings.reg.music = 1;
    Game_ApplySettings();
    EXPECT_EQ(Sound_GetAmbient(), 1);
    EXPECT_EQ(Sound_GetMusic(), 1);
    gGameSettings.reg = saved;
    gGameSettings.runtime = runtime;
    gGameServices = services;
}

// In the replay the whir of the bystander's film camera sounds at 0.5 while the replay films
// from his stand (the views from camera targets 5 and 8) and is silent from every other view;
// what the sound reads of the flow, the replay and its views is the game's own.
TEST_F(RunSoundTest, TheReplaysFilmCameraViewsSoundTheFilmCameraAtHalfVolume)
{
    gGameSoundWorld = gGameSoundWorldDefault;
    Sound_LoadBanks();
    ShellSetUp_State(GAME_STATE_REPLAY);
    PlayingReplay replay(40);
    bz_Replay_SetRate(1.0f);
    bz_Replay_Resume();
    ASSERT_GE(bz_Replay_GetLevel(), 2);
    ASSERT_EQ(bz_Replay_IsPlayingBack(), 1);
    ASSERT_EQ(bz_Replay_IsPaused(), 0);
    Replay_ResetModule();
    const struct
    {
        int32_t view;
        float volume;
    } kViews[] = {{1, 0.0f}, {0, 0.5f}, {3, 0.5f}, {7, 0.0f}, {0, 0.5f}};
    for (const auto &v : kViews)
    {
        Replay_SelectView(v.view, -1, -1);
        Sound_UpdateAmbient(0.04f, 1.0f);
        ASSERT_NE(Loop(SOUND_LOOP_FILM_CAMERA), nullptr);
        EXPECT_EQ(CueOf(Loop(SOUND_LOOP_FILM_CAMERA)), 28);
        EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_FILM_CAMERA), v.volume) << "view " << v.view;
    }
    // With the ambient switch off it keeps running, silent.
    Sound_SetAmbient(0);
    Sound_UpdateAmbient(0.04f, 1.0f);
    EXPECT_FLOAT_EQ(LoopVolume(SOUND_LOOP_FILM_CAMERA), 0.0f);
    Replay_ResetModule();
}
} // namespace
