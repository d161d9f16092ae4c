// Setting up vehicle actors at the start of the script: the place on the start action's path,
// the erratic draw (the chaos percentage in a scored run, never in practice), the halted flag
// cleared, and a vehicle that fails to load reported and carried on.
#include "core/Error.h"
#include "core/Random.h"
#include "game/script/ScriptActors.h"
#include "game/script/Scripting.h"
#include "game/common/Settings.h"
#include "game/vehicles/VehicleActors.h"
#include "support/TestSupport.h"
#include "ShellSetUp.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
// One entry per call of the place hook, kept in call order in gPlaced so the tests can count
// placements and read each one's values.
struct Placed
{
    std::string name;
    bzV3 position;
    float heading;
    int32_t reset;
};
std::vector<Placed> gPlaced;

// Installed as the place hook in SetUp: instead of placing a vehicle, it records the actor's name
// with the position, heading and reset flag it was given.
void RecordPlace(ScriptActor *a, bzV3 position, float heading, int32_t reset)
{
    gPlaced.push_back({a->name, position, heading, reset});
}
// Returns 0 for every actor, so any vehicle load fails and the error report path runs.
int32_t FailToLoad(ScriptActor *)
{
    return 0;
}

class VehicleActorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        savedRuntime_ = gGameSettings.runtime;
        // Only the hooks are swapped here; TearDown puts back the defaults and the saved runtime
        // settings so later tests see the usual calls.
        gScriptVehicleSetupCalls = {nullptr, RecordPlace};
        gPlaced.clear();
        std::filesystem::create_directories("DATA/TRACKS/LEVELS/Dealey");
        // Path Elm runs along +z from (10, 0, 0) to (10, 0, 100), so the action's initial position
        // of 30 places the limousine at x 10, z 30.
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Elm.TXT",
                       "[AINODE]\n<index>\n0\n<pos>\n10 0 0\n<value>\nstart\n"
                       "[AINODE]\n<index>\n1\n<pos>\n10 0 100\n[AILINK]\n<nodes>\n0\n1\n");
        WriteWholeFile("DATA/TRACKS/LEVELS/Dealey/Event.TXT",
                       "[ACTION]\n<NAME>\nCruise\n<CONSTANT_SPEED>\n20\n<PATH>\nElm\n"
                       "<INITIAL_POSITION>\n30\n"
                       "[ACTOR]\n<NAME>\nLimo\n<TYPE>\nVEHICLE\n<OBJECT_NAME>\nLimousine\n"
                       "<REACTION>\nCruise\nNO_SHOTS_FIRED\n");
        script_ = Scripting_LoadLevelScript("Dealey", "Event", nullptr);
    }
    void TearDown() override
    {
        Scripting_FreeLevelScript(script_);
        gScriptVehicleSetupCalls = gScriptVehicleSetupCallsDefault;
        gGameSettings.runtime = savedRuntime_;
    }
    // Sets the chaos percentage and the scored-run mode, restarts the script runs times and counts
    // the starts that left Limo erratic; 50 percent over 400 runs should give about 200, and the
    // test allows 150 to 250.
    int ErraticStarts(int32_t percent, int32_t scored, int runs)
    {
        gGameSettings.runtime.reactionPercent = percent;
        ShellSetUp_ScoredRun(scored);
        int erratic = 0;
        for (int i = 0; i < runs; ++i)
        {
            // The third argument 1 is the restart form: the first test shows it reaching the place
            // hook as reset 1.
            Scripting_StartScript(script_, nullptr, 1);
            erratic += (Scripting_FindActor("Limo")->flags & SCRIPT_ACTOR_ERRATIC) != 0;
        }
        return erratic;
    }

    ScopedTempDir dir_;
    KeepAlive keep_;
    LevelScript *script_ = nullptr;
    GameRuntimeSettings savedRuntime_{};
    KeepShell keepShell_;
};

TEST_F(VehicleActorsTest, PlacedOnItsPathAtItsInitialPosition)
{
    Scripting_StartScript(script_, nullptr, 0);
    ASSERT_EQ(gPlaced.size(), 1u);
    EXPECT_EQ(gPlaced[0].name, "Limo");
    EXPECT_FLOAT_EQ(gPlaced[0].position.x, 10.0f);
    EXPECT_FLOAT_EQ(gPlaced[0].position.z, 30.0f);
    EXPECT_NEAR(gPlaced[0].heading, 90.0f, 0.01f);
    EXPECT_EQ(gPlaced[0].reset, 0);
    ScriptActor *limo = Scripting_FindActor("Limo");
    // Setting these before the restart shows that starting again clears both.
    limo->flags |= SCRIPT_ACTOR_HALTED;
    limo->stuckTimer = 0.2f;
    Scripting_StartScript(script_, nullptr, 1);
    ASSERT_EQ(gPlaced.size(), 2u);
    EXPECT_EQ(gPlaced[1].reset, 1);
    EXPECT_FALSE(limo->flags & SCRIPT_ACTOR_HALTED);
    EXPECT_EQ(limo->stuckTimer, 0.0f);
}

TEST_F(VehicleActorsTest, ErraticDrawFollowsTheChaosInScoredRunsOnly)
{
    // A fixed seed keeps the counted draws repeatable from run to run.
    bz_RandomSeed(99);
    EXPECT_EQ(ErraticStarts(95, 0, 100), 0); // practice
    EXPECT_EQ(ErraticStarts(0, 1, 100), 0);
    const int half = ErraticStarts(50, 1, 400);
    EXPECT_GT(half, 150);
    EXPECT_LT(half, 250);
    EXPECT_GT(ErraticStarts(95, 1, 100), 85);
}

TEST_F(VehicleActorsTest, AVehicleThatFailsToLoadIsReported)
{
    // Only loading is made to fail; placing still goes through the recording hook.
    gScriptVehicleSetupCalls.load = FailToLoad;
    const uint32_t before = bz_Error_ReportCount();
    Scripting_StartScript(script_, nullptr, 0);
    EXPECT_EQ(bz_Error_ReportCount(), before + 1);
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load vehicle actor");
    EXPECT_NE(std::string(bz_Error_LastReportText()).find("Actor = Limo; Vehicle = Limousine"),
              std::string::npos);
    // It is still placed: the script carries on.
    EXPECT_EQ(gPlaced.size(), 1u);
}
} // namespace
