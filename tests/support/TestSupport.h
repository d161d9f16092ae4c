// Shared helpers of the test programs.
#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Creates a fresh temporary directory, makes it current, and removes it afterwards. Its parent
// is fresh too, so paths that climb one level above it stay inside the test's own tree.
class ScopedTempDir
{
public:
    ScopedTempDir();
    ~ScopedTempDir();
    const std::string &path() const { return path_; }

private:
    std::string root_;
    std::string path_;
    std::string previous_;
};

// Skips the test when there is no X display to open a window on (scripts/test.sh runs the tests
// under Xvfb when there is none).
bool HasXDisplay();
#define TOLVANE_SKIP_WITHOUT_X_DISPLAY()                                                           \
    do                                                                                             \
    {                                                                                              \
        if (!HasXDisplay())                                                                        \
            GTEST_SKIP() << "no X display: DISPLAY is not set (scripts/test.sh runs the tests "    \
                            "under Xvfb when there is none)";                                      \
    } while (0)

// Saves the named environment variables and puts them back as they were (set or unset) by
// Restore or when it goes.
class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(std::initializer_list<const char *> names);
    ~ScopedEnvironment();
    void Restore();

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Keep-alive mode for the error report: reports are recorded instead of ending the process.
// The report's origin is cleared on the way in and out, so that a report shows only the origin
// its own caller set, and the fatal-error mark that recorded reports leave is cleared on the way
// out.
class KeepAlive
{
public:
    KeepAlive();
    ~KeepAlive();

private:
    int saved_;
};

// For behaviour that only the first use in a run shows: runs body and ends the process, with
// exit code 1 when body failed an expectation, else 0. Use it as the statement of
// EXPECT_EXIT(RunAndExit(...), ::testing::ExitedWithCode(0), "") with the "threadsafe" death
// test style, so that the body runs in a child that starts the program afresh.
[[noreturn]] void RunAndExit(const std::function<void()> &body);

// The entries of the engine's file handle table that are in use, as a bit set (entry i is bit
// i), and closing every entry in use that is not in a given set. The test main uses them to
// find tests that leave files open.
uint32_t OpenFileHandles();
int CloseFileHandlesExcept(uint32_t keep);

// Mounts the archives of the current folder as the game's start-up mounts them: every "core"
// archive with three digits, then the archive key installed.
void MountSampleArchives();

// The console's commands as the engine's start registers them: the built-in table with the
// rows of the renderer and the salads (their sources are the ones the engine's start, run by
// the test main, installed), then the vehicles' commands.
void RegisterEngineConsoleRows();
// The console as the engine start leaves it: closed, no text, the built-in commands only, no
// debug commands, an empty input line.
void ResetConsole();

// The start of a shell command that runs a program on a virtual X server of its own
// (tests/support/own_display.sh), ending in a blank: programs started side by side never share
// a display.
std::string OwnDisplayCommand();

// The processor time this thread has used, in seconds: a bound on work that a busy machine
// does not stretch, as it stretches the clock on the wall.
double ThreadCpuSeconds();

// The rounds of a fuzz loop: at least `least` whatever the machine's load, so that a busy machine
// still tries the same first cases (the random sequences are fixed), then more while the time
// lasts, never more than `most`.
class FuzzRounds
{
public:
    FuzzRounds(int milliseconds, int least, int most = 1 << 30);
    // Counts a round; false when the loop should end.
    bool Next();
    // The rounds begun so far.
    int Done() const { return done_; }

private:
    double deadline_;
    int least_;
    int most_;
    int done_ = 0;
};

// A report's text as the message box gets it, taken apart: the formatted message, and the origin
// that the report appends as a last line "<origin> <line>". origin is empty and line -1 when the
// text ends in no such line.
struct ReportParts
{
    std::string message;
    std::string origin;
    int line = -1;
};
ReportParts SplitReport(const char *text);

// Reads a whole file; empty when it cannot be read.
std::string ReadWholeFile(const std::string &path);
void WriteWholeFile(const std::string &path, const std::string &bytes);
