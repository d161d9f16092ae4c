// The shot world's default entries play the rifle's and the smash's cues through the game's
// sound.
#include "game/view/GameSound.h"
#include "game/world/ShotWorld.h"
#include "sound/Sound.h"

#include "GameSoundFixture.h"

#include <gtest/gtest.h>

namespace
{
using namespace game_sound_fixture;

// Adds nothing of its own; GameSoundFixture supplies the set-up and CueOf.
class ShotWorldSoundTest : public GameSoundFixture
{
};

TEST_F(ShotWorldSoundTest, TheShotsTablePlaysTheRifleAtItsRangeAndTheSmashWithItsFlags)
{
    Sound_LoadBanks();
    // Copying the defaults into gShotWorld makes the test run the default entries.
    gShotWorld = gShotWorldDefault;
    const bzV3 rifle = {{{1.0f, 2.0f, 3.0f}}};
    gShotWorld.playCueAt(SHOT_CUE_FIRE, &rifle, 2000000);
    // Each check reads the first sound instance right after a play.
    const bzSoundInstance *shot = bz_Sound_FirstInstance();
    ASSERT_EQ(CueOf(shot), 7);
    // The range passed, 2000000, becomes maxDistance; the reload, given 0, keeps the layer's 200.
    EXPECT_EQ(shot->maxDistance, 2000000.0f);
    EXPECT_EQ(shot->heldPosition.y, 2.0f);
    gShotWorld.playCueAt(SHOT_CUE_RELOAD, &rifle, 0);
    const bzSoundInstance *reload = bz_Sound_FirstInstance();
    ASSERT_EQ(CueOf(reload), 8);
    EXPECT_EQ(reload->maxDistance, 200.0f) << "a plain cue keeps the layer's distances";
    gShotWorld.playCue(SHOT_CUE_SMASH, 1.0f, 32);
    const bzSoundInstance *smash = bz_Sound_FirstInstance();
    ASSERT_EQ(CueOf(smash), 26);
    // The flags argument 32 is bit 0x20 of the instance's flags.
    EXPECT_EQ(smash->flags & 0x20u, 0x20u);
    EXPECT_EQ(smash->volume, 1.0f);
}
} // namespace
