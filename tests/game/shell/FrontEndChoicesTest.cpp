// The front end's choice handler: its rows against the game flow, the upload's end and a run
// again; the version text and the score sheet's row count.
#include "game/common/ScoreRecord.h"
#include "game/forensics/Shots.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/FrontEndScript.h"
#include "game/shell/FrontEndChoices.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/shell/GameServices.h"
#include "game/shell/ScoreRequest.h"
#include "game/common/Settings.h"
#include "game/view/GameSound.h"

#include "FrontEndFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
class FrontEndChoicesTest : public FrontEndFixture
{
};

TEST_F(FrontEndChoicesTest, TheChoiceHandlerDrivesTheGameFlow)
{
    Script("MAINMENUFULL", Elements(7));
    Script("POLLING", Elements(4));
    Script("FIRSTRUN", Elements(2));
    Script("FORENSIC_WARNING", Elements(3));
    const GameFlow saved = gGameFlow;
    const struct
    {
        int32_t screen, element, state, phase;
    } rows[] = {
        {3, 4, GAME_STATE_OPTIONS, 1},
        {3, 6, GAME_STATE_FIRST_RUN, 1},
        {16, 3, GAME_STATE_LOAD_LEVEL, 1},
        {3, 0, GAME_STATE_PLAY, 8}, // not listed: nothing changes
    };
    for (const auto &r : rows)
    {
        gGameFlow.state = GAME_STATE_PLAY;
        gGameFlow.phase = 8;
        FrontEnd_GotoScreen(r.screen, -1, -1);
        Game_FrontEndCallback(gFrontEnd.current, r.element, 1.0f, nullptr);
        EXPECT_EQ(gGameFlow.state, r.state) << r.screen << " " << r.element;
        EXPECT_EQ(gGameFlow.phase, r.phase) << r.screen << " " << r.element;
    }
    // Any element of the first-run screen: the state's phase becomes 6.
    gGameFlow.state = GAME_STATE_LOAD_LEVEL;
    gGameFlow.phase = 5;
    FrontEnd_GotoScreen(11, -1, -1);
    Game_FrontEndCallback(gFrontEnd.current, 1, 1.0f, nullptr);
    EXPECT_EQ(gGameFlow.phase, 6);
    // The warning screen empties the current screen before it acts.
    FrontEnd_GotoScreen(14, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    Game_FrontEndCallback(gFrontEnd.current, 0, 1.0f, nullptr);
    EXPECT_EQ(gFrontEnd.current, nullptr);
    gGameFlow = saved;
}

// The options' music buttons (the radio set 11 and 12) switch the music at the click, not when
// the player leaves the options: on with 11 checked, off with 12.
TEST_F(FrontEndChoicesTest, TheOptionsMusicButtonsSwitchTheMusicAtTheClick)
{
    Script("OPTIONS", Elements(13));
    const int32_t savedMusic = Sound_GetMusic();
    const int32_t savedSetting = gGameSettings.reg.music;
    FrontEnd_GotoScreen(7, -1, -1);
    ASSERT_NE(gFrontEnd.current, nullptr);
    const struct
    {
        int32_t element;
        int32_t music;
    } clicks[] = {{12, 0}, {11, 1}, {12, 0}};
    Sound_SetMusic(1);
    for (const auto &click : clicks)
    {
        Game_FrontEndCallback(gFrontEnd.current, click.element, 1.0f, nullptr);
        EXPECT_EQ(Sound_GetMusic(), click.music) << click.element;
        EXPECT_EQ(gGameSettings.reg.music, click.music) << click.element;
        EXPECT_EQ(FrontEnd_IsChecked(click.element), 1) << click.element;
    }
    Sound_SetMusic(savedMusic);
    gGameSettings.reg.music = savedSetting;
}

TEST_F(FrontEndChoicesTest, AFinishedUploadLeadsToTheResultAndAStartedRunMaySendAgain)
{
    Script("POLLING", Elements(4));
    Script("MAINMENUFULL", Elements(7));
    const GameFlow saved = gGameFlow;
    ScoreResult score{};
    GameContext context{};
    context.score = &score;
    FrontEnd_GotoScreen(16, -1, -1);
    const FrontEndDrawFn polling = FrontEnd_FindDrawCallback("DRAW_POLLING");
    ASSERT_NE(polling, nullptr);

    // The answer was taken (status 0): the polling screen marks it shown and the upload state
    // goes on to the result (phase 14).
    gGameFlow.state = GAME_STATE_UPLOAD;
    gGameFlow.phase = 3;
    score.status = SCORE_UPLOAD_DONE;
    polling(nullptr, 0, 0, 0, 0, 1.0f, 0, 0, 0, &context);
    EXPECT_EQ(gGameFlow.state, GAME_STATE_UPLOAD);
    EXPECT_EQ(gGameFlow.phase, 14);
    EXPECT_LT(score.status, 0);
    // Shown once: a later frame changes nothing.
    gGameFlow.phase = 3;
    polling(nullptr, 0, 0, 0, 0, 1.1f, 0, 0, 0, &context);
    EXPECT_EQ(gGameFlow.phase, 3);

    // A new scored run from the main menu may fill in and send its record again.
    FrontEnd_GotoScreen(3, -1, -1);
    Game_FrontEndCallback(gFrontEnd.current, 2, 2.0f, &context);
    EXPECT_EQ(score.status, SCORE_UPLOAD_DONE);
    EXPECT_EQ(gGameFlow.scoredRun, 1);
    Forensic_FreeRecord(&context);
    gGameFlow = saved;
}

// "Run again" on the score sheet: the report mail request is closed, the run's record is
// cleared for the next run but for the game's two kept totals (those of the last answer the
// server gave, whatever the record held), the "recorded" notice shows for 3 s after a scored
// run (not after a practice run), the replay's viewport goes and the level loads again.
TEST_F(FrontEndChoicesTest, RunAgainClearsTheRecordButForTheKeptTotals)
{
    Script("SCORES", Elements(4));
    const GameFlow saved = gGameFlow;
    const GameServices services = gGameServices;
    static int32_t thirdViewport;
    thirdViewport = -1;
    gGameServices.showThirdViewport = [](int32_t on) { thirdViewport = on; };
    const int32_t keptRating = gScoreRequests.keptRating;
    const int32_t keptPossible = gScoreRequests.keptPossible;
    gScoreRequests.keptRating = 410;
    gScoreRequests.keptPossible = 1250;
    for (const int32_t scored : {1, 0})
    {
        SCOPED_TRACE(scored ? "scored" : "practice");
        ScoreResult score{};
        score.runCode = 0x41356B37u;
        score.status = SCORE_UPLOAD_SHOWN;
        score.shotsFired = 3;
        score.casualtyState[0] = SCORE_CASUALTY_DEAD;
        score.rating = 17;
        score.ratingPossible = 99;
        score.shots[1].used = 2;
        GameContext context{};
        context.score = &score;
        gGameFlow.state = GAME_STATE_RESULT;
        gGameFlow.phase = 3;
        gGameFlow.scoredRun = scored;
        gFrontEndChoices.recordedUntil = 0.0f;
        FrontEnd_GotoScreen(8, -1, -1);
        ASSERT_NE(gFrontEnd.current, nullptr);
        Game_FrontEndCallback(gFrontEnd.current, 3, 20.0f, &context);

        ScoreResult expected{};
        expected.rating = 410;
        expected.ratingPossible = 1250;
        EXPECT_EQ(std::memcmp(&score, &expected, sizeof score), 0);
        EXPECT_EQ(score.status, 0); // filled and sent again after the next run
        EXPECT_FLOAT_EQ(gFrontEndChoices.recordedUntil, scored ? 23.0f : 0.0f);
        EXPECT_EQ(thirdViewport, 0);
        EXPECT_EQ(gScoreRequests.mail, nullptr);
        EXPECT_EQ(gGameFlow.state, GAME_STATE_LOAD_LEVEL);
        EXPECT_EQ(gGameFlow.phase, 1);
    }
    gScoreRequests.keptRating = keptRating;
    gScoreRequests.keptPossible = keptPossible;
    gGameServices = services;
    gGameFlow = saved;
}

TEST(FrontEndTexts, VersionAndScoreSheetRows)
{
    char text[48];
    FrontEnd_VersionText(text, sizeof text, 0);
    EXPECT_STREQ(text, "V1.0.1");
    FrontEnd_VersionText(text, sizeof text, 1);
    EXPECT_STREQ(text, "V1.0.1 OpenGL");
    // Without a casualty note three paths in one shot stay within 21 rows, four scroll with a
    // step of 1 / (rows - 21) = 4.
    const int32_t three[1] = {3}, four[1] = {4}, many[4] = {99, 99, 99, 99};
    EXPECT_FLOAT_EQ(FrontEnd_ScoreRows(three, 1, 0), 20.5f);
    EXPECT_FLOAT_EQ(FrontEnd_ScoreRows(four, 1, 0), 21.25f);
    EXPECT_FLOAT_EQ(1.0f / (FrontEnd_ScoreRows(four, 1, 0) - 21.0f), 4.0f);
    // Paths are held to 8 a shot and shots to 3.
    EXPECT_FLOAT_EQ(FrontEnd_ScoreRows(many, 4, 1), 18.25f + 3 * 6.0f + 2.0f);
}
} // namespace
