// The developer options of the Linux program and its input-script reader.
#include "game/shell/DevOptions.h"
#include "game/shell/GameFlow.h"
#include "game/shell/GameLoop.h"
#include "game/replay/ReplayControl.h"
#include "game/common/GameState.h"
#include "game/view/GameSound.h"
#include "sound/SoundTypes.h"
#include "render/Font.h"
#include "support/DrawnTexts.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace
{
int32_t Parse(std::vector<const char *> args, GameDevOptions *options)
{
    return Game_ParseDevOptions(static_cast<int32_t>(args.size()), args.data(), options);
}

TEST(DevOptions, DeveloperOptionsAreTakenOutAndTheRestIsTheGamesLine)
{
    GameDevOptions o;
    ASSERT_EQ(Parse({"-w", "800", "--frame-ms", "33", "-openGL", "--max-frames", "150", "--trace",
                     "--random-start", "9", "--keep-alive", "--root", "/tmp", "--score-server",
                     "http://127.0.0.1:9/", "--input-script", "in.txt", "--profile", "-blood"},
                    &o),
              0);
    EXPECT_STREQ(o.commandLine, "-w 800 -openGL -blood");
    EXPECT_EQ(o.frameMs, 33);
    EXPECT_EQ(o.maxFrames, 150);
    EXPECT_EQ(o.trace, 1);
    EXPECT_EQ(o.traceFile, nullptr); // the next word is an option: standard output
    EXPECT_EQ(o.randomStartGiven, 1);
    EXPECT_EQ(o.randomStart, 9u);
    EXPECT_EQ(o.keepAlive, 1);
    EXPECT_STREQ(o.root, "/tmp");
    EXPECT_STREQ(o.scoreServer, "http://127.0.0.1:9/");
    EXPECT_STREQ(o.inputScript, "in.txt");
    EXPECT_EQ(o.profile, 1);

    ASSERT_EQ(Parse({"--trace", "t.txt"}, &o), 0);
    EXPECT_STREQ(o.traceFile, "t.txt");
    EXPECT_STREQ(o.commandLine, "");
}

TEST(DevOptions, MissingOrBadValuesAreRefused)
{
    GameDevOptions o;
    for (std::vector<const char *> args : {std::vector<const char *>{"--frame-ms"},
                                           {"--frame-ms", "0"},
                                           {"--frame-ms", "3x"},
                                           {"--max-frames", "-1"},
                                           {"--random-start", "99999999999"},
                                           {"--root"},
                                           {"--what"},
                                           {"--input-script"},
                                           {"--score-server"}})
    {
        SCOPED_TRACE(args[0]);
        EXPECT_EQ(Parse(args, &o), -1);
    }
}

TEST(DevOptions, PicturesAreTakenAtEachGivenPass)
{
    GameDevOptions o;
    ASSERT_EQ(
        Parse({"--screenshot", "30:title.png", "-openGL", "--screenshot", "1200:a:b.png"}, &o), 0);
    ASSERT_EQ(o.screenshotCount, 2);
    EXPECT_EQ(o.screenshotFrame[0], 30);
    EXPECT_STREQ(o.screenshotFile[0], "title.png");
    EXPECT_EQ(o.screenshotFrame[1], 1200);
    EXPECT_STREQ(o.screenshotFile[1], "a:b.png"); // the first colon ends the pass
    EXPECT_STREQ(o.commandLine, "-openGL");

    // Two pictures of one pass, a seventeenth picture and a picture without a file are refused.
    EXPECT_EQ(Parse({"--screenshot", "30:a.png", "--screenshot", "30:b.png"}, &o), -1);
    std::vector<std::string> words;
    for (int32_t i = 1; i <= 17; ++i)
        words.push_back(std::to_string(i) + ":p.png");
    std::vector<const char *> args;
    for (const std::string &w : words)
    {
        args.push_back("--screenshot");
        args.push_back(w.c_str());
    }
    EXPECT_EQ(Parse(args, &o), -1);
    args.resize(32);
    EXPECT_EQ(Parse(args, &o), 0);
    EXPECT_EQ(o.screenshotCount, 16);
    EXPECT_EQ(Parse({"--screenshot", "5:"}, &o), -1);
    EXPECT_EQ(Parse({"--screenshot", "x:a.png"}, &o), -1);
}

TEST(DevOptions, InputScriptsReadTimedKeysButtonsAndMoves)
{
    GameScriptEvent events[8];
    const char *script = "# a comment\n"
                         "\n"
                         "3 key PC_RETURN down\n"
                         "4 key pc_return up\n"
                         "10 button 1 down\n"
                         "12 move -5 7\n";
    ASSERT_EQ(Game_ReadInputScript(script, events, 8), 4);
    EXPECT_EQ(events[0].frame, 3);
    EXPECT_EQ(events[0].kind, 0);
    EXPECT_EQ(events[0].down, 1);
    EXPECT_EQ(events[0].code, 28);
    EXPECT_EQ(events[1].code, events[0].code);
    EXPECT_EQ(events[1].down, 0);
    EXPECT_EQ(events[2].kind, 1);
    EXPECT_EQ(events[2].code, 1);
    EXPECT_EQ(events[3].kind, 2);
    EXPECT_EQ(events[3].down, -5);
    EXPECT_EQ(events[3].dy, 7);

    for (const char *bad : {"x key PC_RETURN down", "3 key NOSUCHKEY down",
                            "3 key PC_RETURN sideways", "3 button 9 down", "3 move 1", "3 jump",
                            "0 key PC_RETURN down", "3 key LSTICK_X down", "3 key PC_ANY down"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Game_ReadInputScript(bad, events, 8), -1);
    }
    // More events than room is an error, not an overrun.
    EXPECT_EQ(Game_ReadInputScript("1 button 0 down\n2 button 0 up\n3 button 0 down\n", events, 2),
              -1);
}
} // namespace

namespace
{
// The replay's lines of the trace: each view it changes to, each shot and piece the bullet
// camera starts to ride, and its release; nothing outside the replay state.
TEST(DevOptions, TheTraceShowsTheReplaysViewsAndTheBulletCamera)
{
    const std::string file = ::testing::TempDir() + "dev_options_replay_trace.txt";
    GameDevOptions o;
    ASSERT_EQ(Parse({"--trace", file.c_str()}, &o), 0);
    const int32_t savedState = gGameFlow.state;
    const int32_t savedPasses = gGameLoop.passes;
    const ReplayControlState savedReplay = gReplayControl;
    const ReplayViewsState savedViews = gReplayViews;
    ASSERT_EQ(Game_ApplyDevOptions(&o), 0);
    auto pass = [](int32_t n)
    {
        gGameLoop.passes = n;
        Game_DevPass(nullptr);
    };
    ReplayControlState &r = gReplayControl;
    gGameFlow.state = GAME_STATE_ANALYSIS;
    gReplayViews.currentView = 0;
    r.followedShot = -1;
    pass(10);
    gGameFlow.state = GAME_STATE_REPLAY;
    pass(11);
    pass(12); // nothing new
    gReplayViews.currentView = 7;
    pass(13);
    r.followedShot = 1;
    r.followedPiece = 0;
    pass(14);
    pass(15);
    r.followedPiece = 1;
    pass(16);
    r.followedShot = -1;
    pass(17);
    gGameFlow.state = GAME_STATE_ANALYSIS;
    r.followedShot = 2;
    pass(18);
    // Entered again, the view is told again.
    gGameFlow.state = GAME_STATE_REPLAY;
    r.followedShot = -1;
    pass(19);
    Game_EndDevOptions();
    gGameFlow.state = savedState;
    gGameLoop.passes = savedPasses;
    gReplayControl = savedReplay;
    gReplayViews = savedViews;
    EXPECT_EQ(ReadWholeFile(file), "pass 11 replay view 0\n"
                                   "pass 13 replay view 7\n"
                                   "pass 14 bullet camera shot 2 piece 0\n"
                                   "pass 16 bullet camera shot 2 piece 1\n"
                                   "pass 17 bullet camera off\n"
                                   "pass 19 replay view 7\n");
}
} // namespace

namespace
{
// The sound's lines of the trace: the panic loop's volume while the event plays and the film
// camera's in the replay, each time it changes (in hundredths, nothing without the loop; the
// film camera told again when the replay is entered again), and each change of the music's
// mode or radio track in any state.
TEST(DevOptions, TheTraceShowsThePanicTheFilmCameraAndTheRadio)
{
    const std::string file = ::testing::TempDir() + "dev_options_sound_trace.txt";
    GameDevOptions o;
    ASSERT_EQ(Parse({"--trace", file.c_str()}, &o), 0);
    const int32_t savedState = gGameFlow.state;
    const int32_t savedPasses = gGameLoop.passes;
    const GameSoundState savedSound = gGameSound;
    const ReplayViewsState savedViews = gReplayViews;
    gGameSound.loops[SOUND_LOOP_PANIC] = nullptr;
    gGameSound.loops[SOUND_LOOP_FILM_CAMERA] = nullptr;
    gGameSound.musicMode = SOUND_MUSIC_SOMBRE;
    gGameSound.radioTrack = -1;
    gReplayViews.currentView = 0;
    gGameFlow.state = GAME_STATE_PLAY;
    ASSERT_EQ(Game_ApplyDevOptions(&o), 0);
    auto pass = [](int32_t n)
    {
        gGameLoop.passes = n;
        Game_DevPass(nullptr);
    };
    bzSoundInstance panic{};
    bzSoundInstance film{};
    gGameSound.musicMode = SOUND_MUSIC_SILENT;
    pass(10); // the music stops; no loops yet
    gGameSound.loops[SOUND_LOOP_PANIC] = &panic;
    gGameSound.loops[SOUND_LOOP_FILM_CAMERA] = &film;
    panic.volume = 0.2f;
    pass(11);
    pass(12); // nothing new
    panic.volume = 1.0f;
    film.volume = 0.5f; // outside the replay: not told
    pass(13);
    gGameFlow.state = GAME_STATE_REPLAY;
    panic.volume = 0.0f; // outside the event: not told
    pass(14);
    film.volume = 0.0f;
    pass(15);
    gGameFlow.state = GAME_STATE_ANALYSIS;
    gGameSound.musicMode = SOUND_MUSIC_RADIO;
    gGameSound.radioTrack = 0;
    pass(16);
    gGameSound.radioTrack = 2;
    pass(17);
    gGameSound.musicMode = SOUND_MUSIC_RADIO_TARGET;
    gGameSound.radioTrack = 3;
    pass(18);
    gGameFlow.state = GAME_STATE_REPLAY;
    pass(19); // entered again: the film camera told again
    Game_EndDevOptions();
    gGameFlow.state = savedState;
    gGameLoop.passes = savedPasses;
    gGameSound = savedSound;
    gReplayViews = savedViews;
    EXPECT_EQ(ReadWholeFile(file), "pass 10 music mode 0 track -1\n"
                                   "pass 11 panic 0.20\n"
                                   "pass 13 panic 1.00\n"
                                   "pass 14 replay view 0\n"
                                   "pass 14 film camera 0.50\n"
                                   "pass 15 film camera 0.00\n"
                                   "pass 16 music mode 2 track 0\n"
                                   "pass 17 music mode 2 track 2\n"
                                   "pass 18 music mode 3 track 3\n"
                                   "pass 19 replay view 0\n"
                                   "pass 19 film camera 0.00\n");
}
} // namespace

namespace
{
using DevTextTrace = DefaultFontTest;

// The texts drawn in a pass are traced at the next pass, with their boxes, when they differ
// from the last set traced; a pass that draws none after one that drew some says so.
TEST_F(DevTextTrace, TheTraceShowsTheTextsDrawnEachTimeTheyChange)
{
    const std::string file = ::testing::TempDir() + "dev_options_text_trace.txt";
    GameDevOptions o;
    ASSERT_EQ(Parse({"--trace", file.c_str()}, &o), 0);
    const int32_t savedPasses = gGameLoop.passes;
    const int32_t savedState = gGameFlow.state;
    gGameFlow.state = GAME_STATE_ANALYSIS;
    ASSERT_EQ(Game_ApplyDevOptions(&o), 0);
    auto pass = [](int32_t n)
    {
        gGameLoop.passes = n;
        Game_DevPass(nullptr);
    };
    pass(4);
    bz_Font_PrintString(nullptr, "Hi\tthere", 1u, 10.0f, 20.0f, 0.0f);
    pass(5); // traced as the texts of pass 4
    bz_Font_PrintString(nullptr, "Hi\tthere", 1u, 10.0f, 20.0f, 0.0f);
    pass(6); // the same: nothing
    bz_Font_PrintString(nullptr, "Hi\tthere", 1u, 10.0f, 40.0f, 0.0f);
    bz_Font_PrintString(nullptr, "OK", 1u, 300.0f, 0.0f, 0.0f);
    pass(7);
    pass(8); // none drawn
    pass(9);
    Game_EndDevOptions();
    EXPECT_EQ(bzgTextDrawnHook, nullptr);
    gGameLoop.passes = savedPasses;
    gGameFlow.state = savedState;
    // The built-in font: 9 pixels a character, lines 15 high; a tab is drawn as a blank.
    const std::string trace = ReadWholeFile(file);
    const std::regex kLine(R"raw(pass (\d+) text (\d+) (\d+) (\d+) (\d+) height 15 "(.*)")raw");
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u) << trace;
    EXPECT_EQ(lines[0], "pass 4 texts 1");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[1], m, kLine)) << lines[1];
    EXPECT_EQ(m[1], "4");
    EXPECT_EQ(m[2], "10");
    EXPECT_EQ(m[3], "20");
    EXPECT_GT(std::stoi(m[4]), 10 + 9 * 7); // the tab's room lies between the words
    EXPECT_LT(std::stoi(m[4]), 10 + 9 * 14);
    EXPECT_NEAR(std::stoi(m[5]), 20 + 15, 1);
    EXPECT_EQ(m[6], "Hi there");
    EXPECT_EQ(lines[2], "pass 6 texts 2");
    ASSERT_TRUE(std::regex_match(lines[3], m, kLine)) << lines[3];
    EXPECT_EQ(m[3], "40");
    ASSERT_TRUE(std::regex_match(lines[4], m, kLine)) << lines[4];
    EXPECT_EQ(m[6], "OK");
    EXPECT_EQ(lines[5], "pass 7 texts 0");
}
} // namespace
