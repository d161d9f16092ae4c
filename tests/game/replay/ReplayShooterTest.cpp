// The replay's views hide and show the shooter's actor and put out the muzzle flash.
#include "game/replay/ReplayControl.h"
#include "game/script/Scripting.h"
#include "game/view/GameSound.h"
#include "scene/Lump.h"

#include "ScriptActorFixture.h"

#include <gtest/gtest.h>

namespace
{
class ReplayShooterTest : public ScriptActorFixture
{
};

bzLump *gFlash = nullptr;

// The replay's camera at the shooter's window hides the shooter's actor; any other view shows
// him again with the muzzle flash off.
TEST_F(ReplayShooterTest, TheReplayHidesAndShowsTheShooter)
{
    ScriptActor *shooter = nullptr;
    ScriptActor *other = nullptr;
    StartShooterAndOther(&shooter, &other);
    ASSERT_NE(shooter, nullptr);
    ASSERT_NE(other, nullptr);
    const GameSoundWorld savedSound = gGameSoundWorld;
    gFlash = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Flash");
    gFlash->flags |= 1u;
    gGameSoundWorld.muzzleFlash = [] { return gFlash; };
    gReplayControlHooksDefault.hideShooter(1);
    EXPECT_NE(shooter->flags & SCRIPT_ACTOR_HIDDEN, 0u);
    EXPECT_EQ(shooter->inScene, 0);
    EXPECT_EQ(other->flags & SCRIPT_ACTOR_HIDDEN, 0u);
    EXPECT_EQ(gFlash->flags & 1u, 1u); // hiding leaves the flash alone
    gReplayControlHooksDefault.hideShooter(0);
    EXPECT_EQ(shooter->flags & SCRIPT_ACTOR_HIDDEN, 0u);
    EXPECT_EQ(shooter->inScene, 1);
    EXPECT_EQ(gFlash->flags & 1u, 0u);
    // Without the shooter or the flash nothing happens.
    gGameSoundWorld.muzzleFlash = [] { return static_cast<bzLump *>(nullptr); };
    gScriptActors = ScriptActors{};
    gReplayControlHooksDefault.hideShooter(0);
    gReplayControlHooksDefault.hideShooter(1);
    bz_Lump_Destroy(gFlash);
    gFlash = nullptr;
    gGameSoundWorld = savedSound;
}
} // namespace
