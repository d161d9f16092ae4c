// The one-time level preparation: loading the named level once, the missing level's report,
// and the loading progress frames.
#include "game/shell/FrontEndChoices.h"
#include "game/shell/Level.h"
#include "game/replay/TapeTransport.h"
#include "game/script/ScriptActors.h"

#include "LevelLoadFixture.h"
#include "core/Clock.h"
#include "core/Memory.h"
#include "core/Random.h"
#include "device/RenderTable.h"
#include "device/ViewportRecord.h"
#include "game/world/WorldSeam.h"
#include "render/FrameDriver.h"
#include "render/SceneRender.h"
#include "render/Viewport.h"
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
    GameLevel *first = gLevel.currentLevel;
    ASSERT_NE(first, nullptr);
    bzLump *world = gLevel.world;
    ASSERT_NE(world, nullptr);
    EXPECT_STREQ(gFrontEndChoices.activeText, "");
    EXPECT_EQ(gScriptActors.script, first->script); // the script has started
    const int32_t steps = gGameLevel.loading.progressSteps;
    Game_PrepareLevel();
    EXPECT_EQ(gLevel.currentLevel, first);
    EXPECT_EQ(gLevel.world, world);
    EXPECT_EQ(gGameLevel.loading.progressSteps, steps);
}

int32_t gShownFrames = 0;
void CountShownFrame()
{
    ++gShownFrames;
}

// The engine's frame counter, its frame-end time and frame length, and the generator's state.
struct Clocks
{
    uint32_t frames = bzgFrameCounter;
    int32_t timeMs = bz_GetTimeMs();
    int32_t frameMs = bz_GetFrameMs();
    uint32_t random = bz_RandomGetState();
    bool operator==(const Clocks &) const = default;
};

int32_t CountOf(const std::vector<std::string> &log, const char *what)
{
    int32_t n = 0;
    for (const std::string &entry : log)
        n += entry == what ? 1 : 0;
    return n;
}

// Starting the level's script ticks the loading screen once for each of its actors, on top of
// the preparation's own ticks before and after it. Each of the actors' ticks shows a frame of
// the loading screen without running one: no game frame, and the engine's frame counter and
// clock stay where they were.
TEST_F(LevelLoadTest, TheScriptsStartTicksTheLoadingScreenOncePerActorWithoutRunningAFrame)
{
    const struct
    {
        const char *level;
        int32_t actors;
    } cases[] = {{"Empty", 0}, {"Three", 3}};
    int32_t ticks[2] = {}, shown[2] = {}, frames[2] = {};
    void (*const keptShow)() = bzgRenderTable.PDShowFrame;
    bzgRenderTable.PDShowFrame = CountShownFrame;
    for (int32_t i = 0; i < 2; ++i)
    {
        std::string script;
        for (int32_t a = 0; a < cases[i].actors; ++a)
            script += "[ACTOR]\n<NAME>\nPerson" + std::to_string(a) +
                      "\n<TYPE>\nPERSON\n<SUB_TYPE>\nGENERIC\n";
        const std::string folder = std::string("DATA/TRACKS/LEVELS/") + cases[i].level;
        Write(folder + "/Level.TXT", "[ENVIRONMENT]\nPlaza\n[SCRIPT]\nEvent\n");
        Write(folder + "/Event.TXT", script.empty() ? "// nobody\n" : script);
        bz_MemFree(gGameSettings.level);
        gGameSettings.level = bz_StrDup(cases[i].level);
        Level_Destroy(gLevel.currentLevel);
        gLevel = LevelState{};
        const int32_t before = gGameLevel.loading.progressSteps;
        gShownFrames = 0;
        TakeLog();
        const Clocks clocks;
        Game_PrepareLevel();
        ASSERT_NE(gLevel.currentLevel, nullptr) << cases[i].level;
        ticks[i] = gGameLevel.loading.progressSteps - before;
        shown[i] = gShownFrames;
        frames[i] = CountOf(TakeLog(), "renderFrame");
        EXPECT_EQ(Clocks{}.frames, clocks.frames) << cases[i].level;
        EXPECT_EQ(Clocks{}.timeMs, clocks.timeMs) << cases[i].level;
        EXPECT_EQ(gGameLevel.loading.stillFrames, 0);
    }
    bzgRenderTable.PDShowFrame = keptShow;
    EXPECT_EQ(ticks[1] - ticks[0], 3);
    EXPECT_EQ(shown[1] - shown[0], 3);
    EXPECT_EQ(frames[1], frames[0]);
    EXPECT_GT(frames[0], 0);
}

// A tick while the script's start sets up its actors shows the loading screen as it stands:
// the view is drawn (a view whose drawing takes random numbers, as a flare's does, leaves the
// generator as it was), a fade that has reached its end is left for the next frame to finish,
// and the frame counter, the frame-end time and the frame's length do not move. Outside the
// script's start the same tick runs a game frame.
TEST_F(LevelLoadTest, AnActorsLoadingTickLeavesTheClocksAndTheRandomNumbersWhereTheyWere)
{
    static int32_t drawn = 0;
    drawn = 0;
    bzViewport *view = bz_Viewport_Create(0, nullptr, gGameViewPorts.world, 0, 0, 64, 64);
    ASSERT_NE(view, nullptr);
    view->beforeRender = [](bzViewport *, int32_t) -> int32_t
    {
        ++drawn;
        bz_RandomDraw();
        return 0;
    };
    void (*const keptShow)() = bzgRenderTable.PDShowFrame;
    bzgRenderTable.PDShowFrame = CountShownFrame;
    gShownFrames = 0;
    bz_Engine_FadeScreen(nullptr, 1, 0.0f, bzColour{0xFF000000u}, 1); // ended at once
    bz_RandomDraw();
    const int32_t steps = gGameLevel.loading.progressSteps;
    TakeLog();
    const Clocks clocks;
    gGameLevel.loading.stillFrames = 1;
    gWorldSeam.drawLoadingProgress();
    gWorldSeam.drawLoadingProgress();
    gGameLevel.loading.stillFrames = 0;
    EXPECT_EQ(gGameLevel.loading.progressSteps, steps + 2);
    EXPECT_EQ(gShownFrames, 2);
    EXPECT_EQ(drawn, 2);
    EXPECT_TRUE(Clocks{} == clocks);
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_IN);
    EXPECT_EQ(CountOf(TakeLog(), "renderFrame"), 0);
    // Outside the script's start: a game frame.
    gWorldSeam.drawLoadingProgress();
    EXPECT_EQ(CountOf(TakeLog(), "renderFrame"), 1);
    bzgRenderTable.PDShowFrame = keptShow;
    bz_Engine_DrawScreenFade();
    EXPECT_EQ(bz_Engine_GetFadeMode(), BZ_FADE_OFF);
    bz_Engine_ClearFade();
    bz_Viewport_Destroy(view);
}

TEST_F(LevelLoadTest, AMissingNamedLevelIsReportedAndPreparesNothing)
{
    KeepAlive keep;
    gGameSettings.level = bz_StrDup("Gone");
    Game_PrepareLevel();
    EXPECT_STREQ(bz_Error_LastReportCaption(), "Can't load level");
    EXPECT_EQ(gLevel.currentLevel, nullptr);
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
