/*
 * Carries the shared test helpers: a throwaway working folder, saved environment variables,
 * keep-alive error mode, a run-then-exit wrapper for death tests, timing and fuzz-round counters,
 * bookkeeping over the engine's first 32 file handles, console and archive setup, report splitting
 * and whole-file reads and writes. OpenFileHandles and CloseFileHandlesExcept share one bit layout
 * (entry i is bit i), so a set taken by the first can be passed to the second.
 */
#include "TestSupport.h"

#include "console/Console.h"
#include "files/Wad.h"
#include "game/common/ArchiveKey.h"
#include "physics/Physics.h"
#include "core/Error.h"
#include "files/File.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

ScopedTempDir::ScopedTempDir()
{
    char cwd[4096];
    if (getcwd(cwd, sizeof cwd))
        previous_ = cwd;
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolvane-XXXXXX").string();
    // mkdtemp fills in the XXXXXX inside tmpl's own buffer, so root_ takes the name of the folder
    // actually created.
    if (!mkdtemp(tmpl.data()))
        std::abort();
    // The test works one level down, so that ".." is a directory of its own and not the shared
    // temporary directory, where other programs' files could answer a case-blind look-up.
    root_ = tmpl;
    path_ = root_ + "/work";
    if (mkdir(path_.c_str(), 0700) != 0 || chdir(path_.c_str()) != 0)
        std::abort();
}

ScopedTempDir::~ScopedTempDir()
{
    // The old folder is made current before the tree goes, since the current folder lies inside
    // it.
    if (!previous_.empty() && chdir(previous_.c_str()) != 0)
        std::abort();
    std::error_code ec;
    // The error_code overload reports failure through ec instead of throwing, so a folder that
    // cannot be removed is left and the destructor does not throw.
    std::filesystem::remove_all(root_, ec);
}

bool HasXDisplay()
{
    const char *display = std::getenv("DISPLAY");
    return display && *display;
}

ScopedEnvironment::ScopedEnvironment(std::initializer_list<const char *> names)
{
    for (const char *name : names)
    {
        const char *value = std::getenv(name);
        // An unset variable is kept as nullopt, so Restore unsets it rather than setting it to an
        // empty string.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
}

ScopedEnvironment::~ScopedEnvironment()
{
    Restore();
}

void ScopedEnvironment::Restore()
{
    for (const auto &[name, value] : saved_)
    {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
}

KeepAlive::KeepAlive() : saved_(bzgNoFatalExit)
{
    bzgNoFatalExit = 1;
    bzgErrorFile = nullptr;
    bzgErrorLine = 0;
}

KeepAlive::~KeepAlive()
{
    bzgNoFatalExit = saved_;
    bzgErrorFile = nullptr;
    bzgErrorLine = 0;
    // A recorded report went through the fatal exit, which marks that a fatal error happened:
    // nothing ended, so nothing happened.
    bzgFatalErrorHappened = 0;
}

void RunAndExit(const std::function<void()> &body)
{
    body();
    std::fflush(nullptr);
    // _Exit skips atexit handlers and static destructors, so output still buffered is flushed
    // first for the parent to see.
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

double ThreadCpuSeconds()
{
    timespec ts = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

namespace
{
// The clock on the wall, in milliseconds (the engine's own clock may be a test's fake).
double WallMilliseconds()
{
    return std::chrono::duration<double, std::milli>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

FuzzRounds::FuzzRounds(int milliseconds, int least, int most)
    : deadline_(WallMilliseconds() + milliseconds), least_(least), most_(most)
{
}

bool FuzzRounds::Next()
{
    // most_ is checked before least_, so it caps even the guaranteed rounds: FuzzRounds(100, 5, 3)
    // gives three rounds.
    if (done_ >= most_)
        return false;
    // Once least_ rounds are done, the deadline decides: with least 10 and the time already up,
    // Next gives rounds 1 to 10 and then false.
    if (done_ >= least_ && WallMilliseconds() >= deadline_)
        return false;
    ++done_;
    return true;
}

uint32_t OpenFileHandles()
{
    uint32_t bits = 0;
    for (int32_t i = 0; i < 32; ++i)
    {
        const bzFileHandle *f = bz_FileHandle_Get(i);
        if (f && f->inUse)
            bits |= 1u << i;
    }
    return bits;
}

int CloseFileHandlesExcept(uint32_t keep)
{
    int closed = 0;
    for (int32_t i = 0; i < 32; ++i)
    {
        bzFileHandle *f = bz_FileHandle_Get(i);
        // With keep 0b101 and entries 0, 1 and 2 in use, only entry 1 is closed, and 1 is
        // returned.
        if (f && f->inUse && !(keep & (1u << i)))
        {
            bz_FileClose(f);
            ++closed;
        }
    }
    return closed;
}

void MountSampleArchives()
{
    bz_WAD_Init("core/d/d/d", 0, 0, 0, nullptr);
    Game_InstallArchiveKey();
}

void RegisterEngineConsoleRows()
{
    bz_Console_RegisterBuiltIns();
    bz_CarConsole_Register(0);
}

void ResetConsole()
{
    bz_Console_Close();
    bz_Console_FreeText();
    RegisterEngineConsoleRows();
}

ReportParts SplitReport(const char *text)
{
    ReportParts parts;
    // A null text is taken as empty, which yields the whole text as message with no origin.
    const std::string all = text ? text : "";
    parts.message = all;
    const size_t newline = all.rfind('\n');
    if (newline == std::string::npos)
        return parts;
    const std::string last = all.substr(newline + 1);
    const size_t blank = last.rfind(' ');
    // The last line must be a non-empty origin, a blank and at least one digit: "boom\nsrc/a.cpp
    // 42" splits into "boom", "src/a.cpp" and 42, while "boom\nsee you" stays whole.
    if (blank == std::string::npos || blank == 0 || blank + 1 == last.size() ||
        last.find_first_not_of("0123456789", blank + 1) != std::string::npos)
        return parts;
    parts.message = all.substr(0, newline);
    parts.origin = last.substr(0, blank);
    parts.line = std::atoi(last.c_str() + blank + 1);
    return parts;
}

std::string ReadWholeFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteWholeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string OwnDisplayCommand()
{
    // The folder macro joins the literals by adjacent-string concatenation, and the single quotes
    // keep a path with spaces as one shell word.
    return "bash '" TOLVANE_TEST_SUPPORT_DIR "/own_display.sh' ";
}
