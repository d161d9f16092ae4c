// The run's calls on the script's actors: the reset hides the shooter's actor, and the menu over
// the analysis and the return to it switch the limousine body's flag.
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/shell/Level.h"
#include "scene/Lump.h"

#include "ScriptActorFixture.h"

#include <gtest/gtest.h>

namespace
{
class LevelActorsTest : public ScriptActorFixture
{
};

// The reset's last step hides the shooter's actor ("Harrand"): flag 0x10 set, out of the
// scene; the other actors stay; a script without him is left alone.
TEST_F(LevelActorsTest, TheRunsResetHidesTheShooter)
{
    ScriptActor *shooter = nullptr;
    ScriptActor *other = nullptr;
    StartShooterAndOther(&shooter, &other);
    ASSERT_NE(shooter, nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(shooter->inScene, 1);
    gGameRunCallsDefault.hideShooter();
    EXPECT_EQ(shooter->flags & 0x10u, 0x10u);
    EXPECT_EQ(shooter->inScene, 0);
    EXPECT_EQ(other->flags & 0x10u, 0u);
    EXPECT_EQ(other->inScene, 1);
    Start("[ACTOR]\n<NAME>\nOther\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n");
    Game_HideShooterActor();
    EXPECT_EQ(Scripting_FindActor("Other")->inScene, 1);
}

// The menu over the analysis clears bit 0 of the limousine body's flags word and the return
// to the analysis sets it again; without a limousine nothing happens.
TEST_F(LevelActorsTest, TheLimousineFlagGoesToItsBodyLump)
{
    static bzLump *sBody;
    sBody = bz_Lump_Create(BZ_LUMP_TYPE_NULL, "Body");
    ASSERT_NE(sBody, nullptr);
    sBody->flags = 0x41u;
    ScriptActor limousine = {};
    limousine.type = SCRIPT_ACTOR_VEHICLE;
    const ScriptVehicleCalls savedVehicles = gScriptVehicleCalls;
    gScriptVehicleCalls.lump = [](ScriptActor *) { return sBody; };
    gScriptActors.limousine = &limousine;
    Game_SetLimousineFlag(0);
    EXPECT_EQ(sBody->flags, 0x40u);
    Game_SetLimousineFlag(1);
    EXPECT_EQ(sBody->flags, 0x41u);
    gScriptActors.limousine = nullptr;
    Game_SetLimousineFlag(0);
    EXPECT_EQ(sBody->flags, 0x41u);
    gScriptVehicleCalls = savedVehicles;
    bz_Lump_Destroy(sBody);
    sBody = nullptr;
}
} // namespace
