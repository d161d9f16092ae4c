// The run's calls and the stored settings reach the game's sound.
#include "game/common/GameServices.h"
#include "game/common/Settings.h"
#include "game/shell/Level.h"
#include "game/view/GameSound.h"
#include "sound/Sound.h"

#include "GameSoundFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace game_sound_fixture;

class RunSoundTest : public GameSoundFixture
{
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
} // namespace
