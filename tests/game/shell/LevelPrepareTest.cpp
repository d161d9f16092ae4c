// The one-time level preparation: loading the named level once, the missing level's report,
// and the loading progress frames.
#include "game/shell/FrontEndChoices.h"
#include "game/shell/Level.h"
#include "game/replay/TapeTransport.h"
#include "game/script/ScriptActors.h"

#include "LevelLoadFixture.h"
#include "core/Memory.h"
#include "core/Strings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST_F(LevelLoadTest, PreparingTheLevelTwiceLoadsItOnce)
{
    Write("DATA/TRACKS/LEVELS/Dealey/Level.TXT", "[ENVIRONMENT]\nPlaza\n");
    gGameSettings.level = bz_StrDup("Dealey");
    const TapeTransportState savedTape = gTapeTransport;
    for (TapeButton &b : gTapeTransport.buttons)
        b = TapeButton{};
    Game_PrepareLevel();
    // The tape transport's buttons are laid out first: each a 32-pixel square with its caption.
    for (const TapeButton &b : gTapeTransport.buttons)
    {
        EXPECT_EQ(b.width, 32);
        EXPECT_EQ(b.height, 32);
        EXPECT_EQ(b.caption, b.captionText);
    }
    gTapeTransport = savedTape;
    GameLevel *first = gLevel.current;
    ASSERT_NE(first, nullptr);
    bzLump *world = gLevel.world;
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(gGameLevel.loading.loading, 0);
    EXPECT_STREQ(gFrontEndChoices.activeText, "");
    EXPECT_EQ(gScriptActors.script, first->script); // the script has started
    const int32_t steps = gGameLevel.loading.progressSteps;
    Game_PrepareLevel();
    EXPECT_EQ(gLevel.current, first);
    EXPECT_EQ(gLevel.world, world);
    EXPECT_EQ(gGameLevel.loading.progressSteps, steps);
}

TEST_F(LevelLoadTest, AMissingNamedLevelIsReportedAndPreparesNothing)
{
    KeepAlive keep;
    gGameSettings.level = bz_StrDup("Gone");
    Game_PrepareLevel();
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load level");
    EXPECT_EQ(gLevel.current, nullptr);
    EXPECT_EQ(gLevel.world, nullptr);
}

TEST_F(LevelLoadTest, ProgressFramesCountFromTheBeginning)
{
    Game_BeginLoadingProgress();
    EXPECT_EQ(TakeLog(), (std::vector<std::string>{"useFrontEndView"}));
    Game_DrawLoadingProgress();
    Game_DrawLoadingProgress();
    Game_DrawLoadingProgress();
    EXPECT_FLOAT_EQ(Game_GetLoadingProgress(), 0.03f);
    // Each is a render frame without a context; the front end's update only while it is on.
    const std::vector<std::string> log = TakeLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("renderFrame", 0), 0u) << log[0];
}
} // namespace
