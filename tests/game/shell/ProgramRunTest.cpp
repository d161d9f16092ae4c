// The program as the run command starts it: on a virtual clock with a frame limit and a trace,
// over a registry that says the first run is done, it reaches the main menu of the level
// loading state and ends with the frame limit's exit code.
#include "pc/PcRegistry.h"
#include "settings/Registry.h"

#include "FrontEndFiles.h"
#include "GameControlsFile.h"
#include "RegistryStore.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>

namespace
{
class ProgramRunTest : public ::testing::Test
{
protected:
    // The program opens its window on the X display.
    void SetUp() override
    {
        TOLVANE_SKIP_WITHOUT_X_DISPLAY();
        WriteGameControls(dir_.Dir());
        WriteFrontEndFiles(dir_.Dir());
    }
    // Runs the program with the arguments, in the test's directory with its keys file unless
    // the arguments name a root; its exit code, or -1 when it did not exit.
    int Run(const std::string &arguments)
    {
        const std::string root =
            arguments.find("--root") == std::string::npos ? " --root " + dir_.Dir() : "";
        const std::string command = std::string(TOLVANE_GAME_PROGRAM) + root + " " + arguments +
                                    " > " + dir_.Dir() + "/stdout.txt 2> " + dir_.Dir() +
                                    "/stderr.txt";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    ScopedRegistryStore store_;
    const ScopedRegistryStore &dir_ = store_;
};

TEST_F(ProgramRunTest, ASeededRegistryReachesTheMainMenuAndTheFrameLimitExitsWith3)
{
    // The menu has been shown and the machine measured.
    ASSERT_EQ(
        bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "INIT_STATE", 2 | 4),
        1);
    const std::string trace = dir_.Dir() + "/trace.txt";
    EXPECT_EQ(Run("--frame-ms 33 --max-frames 150 --random-start 7 --trace " + trace + " --root " +
                  dir_.Dir()),
              3)
        << ReadWholeFile(dir_.Dir() + "/stderr.txt");
    const std::string text = ReadWholeFile(trace);
    // The title for 2.0 s of 33-ms frames from its entry in pass 2, then the level loading state
    // shows the main menu.
    EXPECT_NE(text.find("pass 1 state 1 phase 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 2 screen 2\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 63 state 2 phase 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("screen 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 151 frame limit in state 2 phase 3\n"), std::string::npos) << text;
}

TEST_F(ProgramRunTest, AFirstRunMeasuresAndStoresTheSettingsBeforeTheMenu)
{
    const std::string trace = dir_.Dir() + "/trace.txt";
    EXPECT_EQ(Run("--frame-ms 33 --max-frames 70 --trace " + trace), 3);
    uint32_t init = 0;
    PDReg_Reload();
    EXPECT_EQ(
        bz_Registry_ReadValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "INIT_STATE", &init),
        1);
    EXPECT_EQ(init, 4u); // measured; the first load has cleared bit 3 and written it
    EXPECT_NE(ReadWholeFile(trace).find("screen 11\n"), std::string::npos);
}

TEST_F(ProgramRunTest, ScriptedEventsAreFedAtTheirFrameAndTracedWithTheStateTheyMet)
{
    const std::string script = dir_.Dir() + "/input.txt";
    WriteWholeFile(script, "# ACCEPT's key on the title screen\n2 key PC_RETURN down\n"
                           "3 key PC_RETURN up\n5 move 4 -2\n");
    const std::string trace = dir_.Dir() + "/trace.txt";
    EXPECT_EQ(Run("--frame-ms 10 --max-frames 6 --input-script " + script + " --trace " + trace),
              3);
    const std::string text = ReadWholeFile(trace);
    EXPECT_NE(text.find("pass 2 event key 28 1 in state 1 phase 1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 3 event key 28 0 in state 1 phase 3\n"), std::string::npos) << text;
    // The keys file binds ACCEPT to Return: the title gives way to the level loading.
    EXPECT_NE(text.find("pass 3 state 2 phase 1\n"), std::string::npos) << text;
    // A move shows both its amounts.
    EXPECT_NE(text.find("pass 5 event move 4 -2 in state 2 phase 4\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pass 7 frame limit"), std::string::npos) << text;

    // A bad script stops the program before it starts, naming the line.
    WriteWholeFile(script, "2 key PC_RETURN down\n2 key NOKEY down\n");
    EXPECT_EQ(Run("--input-script " + script), 2);
    EXPECT_NE(ReadWholeFile(dir_.Dir() + "/stderr.txt").find("line 2"), std::string::npos);
}

TEST_F(ProgramRunTest, TheProfileCountsThePassesAndTheGameTimeOnTheWayOut)
{
    // Six passes of 33 ms, then the frame limit ends the run on its seventh: the profile is
    // written as the program shuts down.
    EXPECT_EQ(Run("--frame-ms 33 --max-frames 6 --profile"), 3);
    const std::string errors = ReadWholeFile(dir_.Dir() + "/stderr.txt");
    EXPECT_NE(errors.find("tolvane profile: 7 passes, "), std::string::npos) << errors;
    EXPECT_NE(errors.find(" s of wall time, 0.23 s of game time, "), std::string::npos) << errors;
    EXPECT_NE(errors.find("tolvane profile: ms per pass: input and script "), std::string::npos)
        << errors;
    // The run ends inside a pass's own work, at the frame limit: each of the five parts is still
    // a time spent, none below zero.
    const size_t at = errors.find("ms per pass:");
    ASSERT_NE(at, std::string::npos) << errors;
    const std::string line = errors.substr(at, errors.find('\n', at) - at);
    static const std::regex kFigure(R"(-?[0-9]+\.[0-9]+)");
    int figures = 0;
    for (auto it = std::sregex_iterator(line.begin(), line.end(), kFigure);
         it != std::sregex_iterator(); ++it, ++figures)
        EXPECT_GE(std::stod(it->str()), 0.0) << line;
    EXPECT_EQ(figures, 5) << line;

    // The same figures by kind of pass: each pass counted in one kind only. The title and the
    // loading that follows it are neither aiming, nor playing, nor the replay.
    static const std::regex kKindLine(
        R"(tolvane profile: (aiming|playing|replay|other), ([0-9]+) passes, ms per pass ([^\n]*))");
    int kindPasses = 0;
    int kinds = 0;
    for (auto it = std::sregex_iterator(errors.begin(), errors.end(), kKindLine);
         it != std::sregex_iterator(); ++it, ++kinds)
    {
        EXPECT_EQ((*it)[1].str(), "other") << it->str();
        kindPasses += std::stoi((*it)[2].str());
        // The whole pass, then its five parts; none below zero.
        const std::string kindFigures = (*it)[3].str();
        int count = 0;
        for (auto f = std::sregex_iterator(kindFigures.begin(), kindFigures.end(), kFigure);
             f != std::sregex_iterator(); ++f, ++count)
            EXPECT_GE(std::stod(f->str()), 0.0) << it->str();
        EXPECT_EQ(count, 6) << it->str();
    }
    EXPECT_EQ(kinds, 1) << errors;
    EXPECT_EQ(kindPasses, 7) << errors;
}

TEST_F(ProgramRunTest, DirectXAloneRunsOnDirect3D8AndOpenGLNeverReports)
{
    // Direct3D alone: this build carries DirectX 8.1, so the program runs without a report.
    ASSERT_EQ(bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "API", 1), 1);
    EXPECT_EQ(Run("--frame-ms 33 --max-frames 5"), 3) << ReadWholeFile(dir_.Dir() + "/stderr.txt");
    EXPECT_EQ(ReadWholeFile(dir_.Dir() + "/stderr.txt").find("DirectX version error"),
              std::string::npos);
    // "-openGL" never reports.
    EXPECT_EQ(Run("-openGL --frame-ms 33 --max-frames 5"), 3);
}

TEST_F(ProgramRunTest, HelpListsTheAdditionsAndBadOptionsFail)
{
    EXPECT_EQ(Run("--help"), 0);
    const std::string help = ReadWholeFile(dir_.Dir() + "/stdout.txt");
    for (const char *option : {"--root", "--score-server", "--keep-alive", "--random-start",
                               "--frame-ms", "--input-script", "--max-frames", "--trace"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // The renderer: the option that picks OpenGL, and the one the game starts with without it.
    EXPECT_NE(help.find("-openGL"), std::string::npos) << help;
    EXPECT_NE(help.find("Direct3D 8 when they name none"), std::string::npos) << help;
    EXPECT_EQ(Run("--frame-ms"), 2);
    EXPECT_EQ(Run("--max-frames 0"), 2);
    EXPECT_EQ(Run("--bogus"), 2);
    EXPECT_EQ(Run("--input-script " + dir_.Dir() + "/missing.txt"), 2);
}

// A screen width in the registry beyond every display mode and every window. Direct3D 8 comes
// up at the listed mode nearest to it, the 1024 x 768 display's own: the run goes on to its frame
// limit (code 3) and the player sees a picture of that mode's size. OpenGL, whose full-screen
// change takes only the desktop's size, goes on in a window of the size asked for, which no
// window can have: the video mode cannot be set, and that is fatal.
TEST_F(ProgramRunTest, AScreenWiderThanAnyModeRunsAtTheNearestModeOrIsFatalWithoutAWindow)
{
    ASSERT_EQ(
        bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "INIT_STATE", 2 | 4),
        1);
    ASSERT_EQ(
        bz_Registry_WriteValue("Software\\Tolvane", BZ_REGISTRY_LOCAL_MACHINE, "WIDTH", 100000), 1);
    const std::string picture = dir_.Dir() + "/frame.png";
    std::remove(picture.c_str());
    EXPECT_EQ(Run("--frame-ms 33 --max-frames 6 --screenshot 4:" + picture), 3)
        << ReadWholeFile(dir_.Dir() + "/stderr.txt");
    const std::string png = ReadWholeFile(picture);
    ASSERT_GE(png.size(), 24u);
    auto word = [&](size_t at)
    {
        return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
               (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
    };
    EXPECT_EQ(word(16), 1024u);
    EXPECT_EQ(word(20), 768u);

    const int code = Run("-openGL --frame-ms 33 --max-frames 5");
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 3);
    EXPECT_NE(ReadWholeFile(dir_.Dir() + "/stderr.txt")
                  .find("Tolvane was unable to set the desired video mode."),
              std::string::npos)
        << ReadWholeFile(dir_.Dir() + "/stderr.txt");
}

TEST_F(ProgramRunTest, AScreenshotWritesTheShownFrameAsAPicture)
{
    // Direct3D 8 by the "API" setting's default, then OpenGL: each reads its own back buffer.
    for (const char *renderer : {"", "-openGL "})
    {
        SCOPED_TRACE(renderer);
        const std::string picture = dir_.Dir() + "/frame.png";
        std::remove(picture.c_str());
        EXPECT_EQ(
            Run(std::string(renderer) + "--frame-ms 33 --max-frames 6 --screenshot 4:" + picture),
            3)
            << ReadWholeFile(dir_.Dir() + "/stderr.txt");
        const std::string png = ReadWholeFile(picture);
        ASSERT_GE(png.size(), 24u);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        // The header's width and height, big-endian: the 1024 x 768 display.
        auto word = [&](size_t at)
        {
            return (uint32_t(uint8_t(png[at])) << 24) | (uint32_t(uint8_t(png[at + 1])) << 16) |
                   (uint32_t(uint8_t(png[at + 2])) << 8) | uint32_t(uint8_t(png[at + 3]));
        };
        EXPECT_EQ(word(16), 1024u);
        EXPECT_EQ(word(20), 768u);
    }
    for (const char *bad : {"--screenshot", "--screenshot 4", "--screenshot 0:x.png",
                            "--screenshot 4:", "--screenshot x:y.png"})
        EXPECT_EQ(Run(bad), 2) << bad;
}
} // namespace

TEST_F(ProgramRunTest, HoldingQuitEndsTheProgramAndAMissingKeysFileIsFatal)
{
    const std::string script = dir_.Dir() + "/input.txt";
    WriteWholeFile(script, "4 key PC_LALT down\n4 key PC_F4 down\n");
    const std::string trace = dir_.Dir() + "/trace.txt";
    EXPECT_EQ(Run("--frame-ms 10 --max-frames 40 --input-script " + script + " --trace " + trace),
              0)
        << ReadWholeFile(dir_.Dir() + "/stderr.txt");
    const std::string text = ReadWholeFile(trace);
    EXPECT_NE(text.find("state 14 phase 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("frame limit"), std::string::npos) << text;

    // Without its keys the program cannot be played: the control wrapper's fatal report.
    ASSERT_EQ(std::remove((dir_.Dir() + "/DATA/Controls").c_str()), 0);
    const int code = Run("--frame-ms 10 --max-frames 5");
    EXPECT_NE(code, 0);
    EXPECT_NE(code, 3);
    const std::string error = ReadWholeFile(dir_.Dir() + "/stderr.txt");
    EXPECT_NE(error.find("Couldn't initialise control wrapper"), std::string::npos) << error;
    EXPECT_NE(error.find("(Filename = Controls)"), std::string::npos) << error;
}
