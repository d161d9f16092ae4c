// The level script as the level file names it: the file's sections with the script, the
// environment and the view point, and lying level files whose script is missing.
#include "game/script/Scripting.h"
#include "game/world/LevelLoad.h"

#include "LevelLoadFixture.h"
#include "ShellSetUp.h" // the loaders' text

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
const char *const kViewPoint = "[VIEWPOINT]\n1 0 0\n0 1 0\n0 0 1\n10.5, 2, -3\n";

TEST_F(LevelLoadTest, TheLevelFileNamesTheEnvironmentTheScriptAndTheViewPoint)
{
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT",
          "// the plaza\n[ENVIRONMENT]\nPlaza\n[SCRIPT]\nEvent\n" + std::string(kViewPoint));
    Write("DATA/TRACKS/LEVELS/Dealey/Event.TXT", "[ACTION]\n<NAME>\nGo\n<CONSTANT_SPEED>\n10\n");
    GameLevel *level = Level_Load("Dealey");
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(gLevel.currentLevel, level);
    EXPECT_STREQ(level->name, "Dealey");
    EXPECT_STREQ(level->environmentName, "Plaza");
    ASSERT_NE(level->script, nullptr);
    ASSERT_NE(level->script->actions, nullptr);
    EXPECT_STREQ(level->script->actions->name, "Go");
    EXPECT_FLOAT_EQ(gLevel.viewPoint[0].x, 1.0f);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[2].z, 1.0f);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[3].x, 10.5f);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[3].y, 2.0f);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[3].z, -3.0f);
    EXPECT_STREQ(ShellSetUp_LoadingText(), "LOADING_LEVEL_SCRIPT");
}

TEST_F(LevelLoadTest, LyingLevelFilesAreReportedAndReadingGoesOn)
{
    KeepAlive keep;
    const std::string longLine(500, 'x');
    Write("DATA/TRACKS/LEVELS/Bad/Level.TXT", "[VIEWPOINT]\n1 2 3\n4 5 6\n[ENVIRONMENT]\n" +
                                                  longLine + "\n[SCRIPT]\n" + longLine +
                                                  "\n[FOG]\n1 2 3\n");
    const uint32_t before = bz_Error_RefusalCount();
    const uint32_t reports = bz_Error_ReportCount();
    GameLevel *level = Level_Load("Bad");
    ASSERT_NE(level, nullptr);
    // Told to the developer; the program is not ended.
    EXPECT_GE(bz_Error_RefusalCount(), before + 1);
    EXPECT_EQ(bz_Error_ReportCount(), reports);
    EXPECT_NE(std::string(bz_Error_LastRefusalText()).find("VIEWPOINT"), std::string::npos);
    EXPECT_FLOAT_EQ(gLevel.viewPoint[1].z, 6.0f); // the rows that were there
    EXPECT_EQ(std::string(level->environmentName), longLine.substr(0, GAME_NAME_SIZE - 1));
    ASSERT_NE(level->script, nullptr); // a missing script file is an empty script
    EXPECT_EQ(level->script->actions, nullptr);

    // The environment and level descriptions are missing: nothing is loaded, no crash.
    Level_LoadEnvironment(level);
    ASSERT_NE(gLevel.world, nullptr);
    EXPECT_EQ(gLevel.environment, nullptr);
    EXPECT_EQ(gLevel.level, nullptr);
    EXPECT_EQ(gLevel.world->parent, gGameViewPorts.level);
    EXPECT_FLOAT_EQ(level->bounds.min.x, 3.4028235e38f);
    EXPECT_FLOAT_EQ(level->bounds.max.y, -3.4028235e38f);
}
} // namespace
