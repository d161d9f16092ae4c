/*
 * Maps the PC's operating-system services onto POSIX calls: directories, file times and
 * permissions, path splitting, string slots, the login name, starting programs, finding a browser
 * and a directory walk. Engine names go through PDMapPath into host paths before any host call.
 * PDInitSystem fills the slots and records the start and program directories. The walk state gWalk
 * is shared by PDFindFirstFile or PDFindFirstEntry, PDFindNextFile and PDFindClose, which must
 * come in that order. Launches keep started process ids in gChildren so that each later spawn
 * reaps the ones that have ended, and a suspended launch parks a heap PendingStart in the caller's
 * bzProcess until PDResumeProcess spawns it and frees it.
 */
#include "pc/PcSystem.h"

#include "pc/PcRegistry.h"

#include "pc/PcHooks.h"
#include "pc/PcFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace
{
// Filled by PDInitSystem from the current directory; while empty, PDRestoreStartDirectory does
// nothing.
char gStartDirectory[512];
// Size of every buffer that receives a host path from PDMapPath; a mapping that does not fit makes
// the caller fail.
constexpr uint32_t kHostPathSize = 4096;

// Copies length characters of text into out (size bytes), cut to fit; out may be null.
void CopyPart(char *out, uint32_t size, const char *text, size_t length)
{
    if (!out)
        return;
    // One byte is kept for the terminator: with size 3 and length 5, two characters are copied and
    // out[2] is 0.
    if (length > size - 1)
        length = size - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}
// The executable's directory without a trailing separator, set by PDFindProgramDirectory; it is
// empty when the link cannot be read.
char gProgramDirectory[512];
// Set by PDSetMessageBoxFunction; while it is null, PDMessageBox writes to standard error.
PDMessageBoxFunction gMessageBoxFunction;

constexpr uint32_t kStringSlots = 16;
// Each slot owns a strdup copy, which is freed when the slot is set again.
char *gStringSlots[kStringSlots];
// Kept when the system gives no name; PDGetUserName overwrites it when it finds one.
char gUserName[64] = "Player";
// The shared result of PDGetBrowserCommand: each call rewrites it, so a returned pointer shows the
// latest result.
char gBrowserCommand[256];

// Started programs not yet seen to end; each launch collects the ones that have ended, so
// none lingers as a zombie.
std::vector<pid_t> gChildren;

// The host path and the whole argument vector, program name first, of a start that has not been
// spawned yet.
struct PendingStart
{
    std::string path;
    std::vector<std::string> arguments;
};

// One directory walk at a time.
struct Walk
{
    // False from a successful OpenWalk until the matching PDFindClose; while it is false, no other
    // walk can open.
    bool idle = true;
    // The engine directory the walk was opened with, which PDFindClose compares against.
    char directory[260] = {};
    std::vector<std::pair<std::string, bool>> entries; // name, is a directory
    // Index of the first entry that PrepareNext has not examined yet.
    size_t next = 0;
    bool hasPrepared = false;
    // The name the next PDFindNextFile returns, chosen one call ahead, so each call's flags apply
    // to the following name.
    char prepared[261] = {};
    // A separate copy, so the returned pointer keeps its name while prepared is refilled.
    char result[261] = {};
};
Walk gWalk;
} // namespace

void PDInitSystem()
{
    // Clearing every slot first frees any copies left from an earlier start-up.
    for (uint32_t i = 0; i < kStringSlots; ++i)
        PDSetStringSlot(i, nullptr);
    PDSetStringSlot(0, ".\\");
    gStartDirectory[0] = 0;
    gProgramDirectory[0] = 0;
    // Recorded so that PDRestoreStartDirectory can go back to it; on failure it stays empty.
    PDGetCurrentDirectory(gStartDirectory, sizeof gStartDirectory);
    PDFindProgramDirectory();
}

int32_t PDFindProgramDirectory()
{
    char path[512];
    // readlink writes no terminator, so one byte is kept for the 0 below; a failure gives an empty
    // path. For example, "/opt/game/bin/run" becomes "/opt/game/bin", length 13.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0)
        n = 0;
    path[n] = 0;
    char *slash = std::strrchr(path, '/');
    // A path without a slash has no directory part, so the result is empty.
    if (slash)
        *slash = 0;
    else
        path[0] = 0;
    std::snprintf(gProgramDirectory, sizeof gProgramDirectory, "%s", path);
    return static_cast<int32_t>(std::strlen(gProgramDirectory));
}

const char *PDGetProgramDirectory()
{
    return gProgramDirectory;
}

const char *PDGetStartDirectory()
{
    return gStartDirectory;
}

void PDRestoreProgramDirectory()
{
    if (gProgramDirectory[0])
        PDSetCurrentDirectory(gProgramDirectory);
}

void PDRestoreStartDirectory()
{
    if (gStartDirectory[0])
        PDSetCurrentDirectory(gStartDirectory);
}

int32_t PDGetCurrentDirectory(char *buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return 0;
    // getcwd fails when the path does not fit, so the buffer is emptied and 0 is returned.
    if (!getcwd(buffer, size))
    {
        buffer[0] = 0;
        return 0;
    }
    return 1;
}

int32_t PDSetCurrentDirectory(const char *path)
{
    return path && chdir(path) == 0 ? 1 : 0;
}

void PDSetMessageBoxFunction(PDMessageBoxFunction fn)
{
    gMessageBoxFunction = fn;
}

namespace
{
// Whether the environment asks for no message box (TOLVANE_NO_MESSAGE_BOX set, not "0").
bool NoMessageBoxWanted()
{
    const char *value = std::getenv("TOLVANE_NO_MESSAGE_BOX");
    // An unset or empty value, or "0", keeps the message box; any other value suppresses it.
    return value && *value && std::strcmp(value, "0") != 0;
}
} // namespace

void PDMessageBox(const char *caption, const char *text)
{
    // The environment check overrides an installed function, so a suppressed run never waits on a
    // dialog.
    if (gMessageBoxFunction && !NoMessageBoxWanted())
    {
        gMessageBoxFunction(caption, text);
        return;
    }
    std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
}

void PDExitProcess(int32_t code)
{
    std::fflush(nullptr);
    std::exit(code);
}

uint64_t PDGetFileTime(const char *name)
{
    char path[kHostPathSize];
    if (!PDMapPath(name, path, sizeof path))
        return 0;
    // Opened and then examined, so a file that cannot be opened for reading gives 0, just as a
    // missing one does.
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        return 0;
    struct stat st;
    int result = fstat(fd, &st);
    close(fd);
    if (result != 0)
        return 0;
    // Seconds scaled to nanoseconds plus the fraction; 0 also stands for failure.
    return static_cast<uint64_t>(st.st_mtim.tv_sec) * 1000000000ull +
           static_cast<uint64_t>(st.st_mtim.tv_nsec);
}

int32_t PDCompareFileTimes(uint64_t a, uint64_t b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int32_t PDSetFileReadOnly(const char *name, int32_t readOnly)
{
    char path[kHostPathSize];
    struct stat st;
    if (!PDMapPath(name, path, sizeof path) || stat(path, &st) != 0)
        return -1;
    // Only the permission, set-id and sticky bits are passed back to chmod.
    mode_t mode = st.st_mode & 07777;
    // Read-only clears the write bit of owner, group and others; writable adds only the owner's
    // bit. For example, 0644 becomes 0444 and then 0644 again.
    mode = readOnly ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
    return chmod(path, mode) == 0 ? 0 : -1;
}

int32_t PDIsFileReadOnly(const char *name)
{
    char path[kHostPathSize];
    struct stat st;
    if (!PDMapPath(name, path, sizeof path) || stat(path, &st) != 0)
        return -1;
    // Read-only means no write bit for anyone, so a file that only its group may write counts as
    // writable.
    return (st.st_mode & 0222) == 0 ? 1 : 0;
}

int32_t PDMakeDirectory(const char *name)
{
    char path[kHostPathSize];
    // An empty name is refused even when the mapping succeeds.
    if (!PDMapPath(name, path, sizeof path) || !name[0])
        return -1;
    return mkdir(path, 0777) == 0 ? 0 : -1;
}

int32_t PDChangeDirectory(const char *path)
{
    char host[kHostPathSize];
    if (!PDMapPath(path, host, sizeof host) || !path[0])
        return -1;
    return chdir(host) == 0 ? 0 : -1;
}

void PDSplitPath(const char *path, char *drive, char *directory, char *name, char *extension)
{
    if (!path)
        path = "";
    const char *rest = path;
    // A drive is only a character followed by a colon: "C:\a\b.txt" gives "C:", "\a\", "b" and
    // ".txt".
    if (path[0] && path[1] == ':')
    {
        CopyPart(drive, PD_MAX_DRIVE, path, 2);
        rest = path + 2;
    }
    else
    {
        CopyPart(drive, PD_MAX_DRIVE, "", 0);
    }
    const char *base = rest;
    // base ends up just after the last separator of either kind.
    for (const char *p = rest; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    CopyPart(directory, PD_MAX_PATH_PART, rest, static_cast<size_t>(base - rest));
    // The dot is searched for only from base onwards: "dir.v2\file" has no extension, and
    // "a.tar.gz" gives the name "a.tar" and the extension ".gz".
    const char *dot = std::strrchr(base, '.');
    if (!dot)
        dot = base + std::strlen(base);
    CopyPart(name, PD_MAX_PATH_PART, base, static_cast<size_t>(dot - base));
    CopyPart(extension, PD_MAX_PATH_PART, dot, std::strlen(dot));
}

// --- string slots, user name, system family --------------------------------------------------

void PDSetStringSlot(uint32_t index, const char *text)
{
    // The copies come from the C library's heap, not the engine's memory manager: this layer
    // stands below the engine and is started before the memory manager.
    if (index >= kStringSlots)
        return;
    std::free(gStringSlots[index]);
    gStringSlots[index] = text ? strdup(text) : nullptr;
}

const char *PDGetStringSlot(uint32_t index)
{
    return index < kStringSlots ? gStringSlots[index] : nullptr;
}

const char *PDGetUserName()
{
    passwd entry;
    passwd *found = nullptr;
    char scratch[1024];
    // When the lookup fails or the entry does not fit the scratch buffer, the previous name is
    // kept; longer names are cut to 63 characters.
    if (getpwuid_r(getuid(), &entry, scratch, sizeof scratch, &found) == 0 && found &&
        found->pw_name && found->pw_name[0])
        CopyPart(gUserName, sizeof gUserName, found->pw_name, std::strlen(found->pw_name));
    return gUserName;
}

bool PDIsWindowsNT()
{
    return true;
}

// --- starting programs -----------------------------------------------------------------------

namespace
{
void CollectEndedChildren()
{
    // With WNOHANG, waitpid returns 0 for a child that is still running; any other result, an
    // ended child or an error, drops the pid from the list.
    gChildren.erase(std::remove_if(gChildren.begin(), gChildren.end(),
                                   [](pid_t pid)
                                   {
                                       int status;
                                       return waitpid(pid, &status, WNOHANG) != 0;
                                   }),
                    gChildren.end());
}

// The program's file name as its first argument: the part after the last separator, up to a
// quote or the first character that is not printable.
std::string ProgramName(const char *path)
{
    const char *base = path;
    for (const char *p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            base = p + 1;
    std::string name;
    // For example, "C:\Games\run.exe" gives "run.exe"; the name stops at a quote.
    for (const char *p = base; *p && *p != '"' && *p >= 0x20 && *p < 0x7f; ++p)
        name += *p;
    return name;
}

// Splits a command line's arguments: blanks separate, "..." groups, \" is a quote.
void SplitArguments(const char *text, std::vector<std::string> &out)
{
    if (!text)
        return;
    const char *p = text;
    while (*p)
    {
        // Leading blanks are skipped, so trailing blanks add no empty word.
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string word;
        bool quoted = false;
        // Inside quotes a blank belongs to the word, and the quote marks themselves are dropped: a
        // "b c" d\"e gives a, b c and d"e.
        for (; *p && (quoted || (*p != ' ' && *p != '\t')); ++p)
        {
            if (p[0] == '\\' && p[1] == '"')
                word += *++p;
            else if (*p == '"')
                quoted = !quoted;
            else
                word += *p;
        }
        out.push_back(word);
    }
}

int32_t Spawn(const PendingStart &start, pid_t *pid)
{
    // These point into start.arguments, which must outlive the spawn; posix_spawn needs the null
    // at the end.
    std::vector<char *> argv;
    for (const std::string &argument : start.arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    // Reaped before each spawn, so gChildren holds only programs that may still be running.
    CollectEndedChildren();
    // The child inherits this process's environment, and default spawn attributes are used.
    if (posix_spawn(pid, start.path.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    gChildren.push_back(*pid);
    return 0;
}

int32_t Launch(const char *path, std::vector<std::string> arguments, int32_t suspended,
               bzProcess *process)
{
    // A suspended start needs a bzProcess to hold its PendingStart.
    if (suspended && !process)
    {
        PDReportError("Error", "You shouldnt ask to suspend a process without providing a "
                               "bzProcess structure");
        return -1;
    }
    char host[kHostPathSize];
    if (!path || !path[0] || !PDMapPath(path, host, sizeof host))
        return -1;
    // The first argument is the program name taken from the engine path, not from the host path.
    auto *start = new PendingStart{host, {ProgramName(path)}};
    for (std::string &argument : arguments)
        start->arguments.push_back(std::move(argument));
    if (suspended)
    {
        // Held back until resumed; a program that cannot run fails now, as it would at once.
        if (access(start->path.c_str(), X_OK) != 0)
        {
            delete start;
            return -1;
        }
        // The id stays 0 until PDResumeProcess spawns the program; from here the bzProcess holds
        // the start.
        process->process = 0;
        process->pendingStart = start;
        return 0;
    }
    // The engine window is not given the keyboard focus back: the window system only moves the
    // focus between whole windows, so taking it would pull the desktop away from the program
    // just started (the browser showing the report); the window keeps the focus it had.
    pid_t pid = 0;
    // A start that is not suspended is spawned at once, and its PendingStart is freed whatever the
    // result.
    int32_t result = Spawn(*start, &pid);
    delete start;
    // A null process is allowed for a plain start; the pid is then kept only in gChildren.
    if (result == 0 && process)
    {
        process->process = pid;
        process->pendingStart = nullptr;
    }
    return result;
}
} // namespace

int32_t PDLaunchProcess(const char *path, const char *arguments, int32_t, int32_t suspended,
                        bzProcess *process)
{
    // The unnamed minimised parameter is ignored.
    std::vector<std::string> words;
    SplitArguments(arguments, words);
    return Launch(path, std::move(words), suspended, process);
}

int32_t PDResumeProcess(bzProcess *process)
{
    if (!process || !process->pendingStart)
        return -1;
    auto *start = static_cast<PendingStart *>(process->pendingStart);
    // Cleared before spawning, so a start runs at most once: after a failed spawn, a second resume
    // returns -1.
    process->pendingStart = nullptr;
    pid_t pid = 0;
    int32_t result = Spawn(*start, &pid);
    delete start;
    if (result == 0)
        process->process = pid;
    return result;
}

// The desktop's opener of URLs, found on the search path.
namespace
{
// Reads the default value of a classes-root key as text into gBrowserCommand.
bool ReadClassesDefault(const char *path)
{
    uint32_t type = 0;
    // One byte is kept for the terminator, which is written after the reported size.
    uint32_t size = sizeof gBrowserCommand - 1;
    if (PDReg_QueryValue(PD_REG_ROOT_CLASSES, path, nullptr, &type, gBrowserCommand, &size) !=
            PD_REG_OK ||
        type != PD_REG_STRING)
        return false;
    gBrowserCommand[size] = 0;
    return gBrowserCommand[0] != 0;
}

// The program part of a stored open command: up to the closing quote when it starts with one,
// else up to the first blank.
bool BrowserFromRegistry()
{
    // The http handler's open command is tried first; failing that, the default value of .htm
    // names a class, X, whose X\shell\open\command is read.
    bool found = ReadClassesDefault("http\\shell\\open\\command");
    if (!found && ReadClassesDefault(".htm"))
    {
        char key[sizeof gBrowserCommand + 32];
        std::snprintf(key, sizeof key, "%s\\shell\\open\\command", gBrowserCommand);
        found = ReadClassesDefault(key);
    }
    if (!found)
        return false;
    // For example, a quoted "/usr/bin/b" followed by %1 becomes /usr/bin/b, and an unquoted b -new
    // %1 becomes b.
    if (gBrowserCommand[0] == '"')
    {
        const char *close = std::strchr(gBrowserCommand + 1, '"');
        size_t n = close ? static_cast<size_t>(close - gBrowserCommand - 1)
                         : std::strlen(gBrowserCommand + 1);
        // memmove, because the source and the destination overlap.
        std::memmove(gBrowserCommand, gBrowserCommand + 1, n);
        gBrowserCommand[n] = 0;
    }
    else
    {
        gBrowserCommand[std::strcspn(gBrowserCommand, " \t")] = 0;
    }
    return gBrowserCommand[0] != 0;
}
} // namespace

const char *PDGetBrowserCommand()
{
    if (BrowserFromRegistry())
        return gBrowserCommand;
    // Nothing stored: the desktop's own opener.
    const char *searchPath = std::getenv("PATH");
    if (!searchPath)
        return nullptr;
    std::string paths = searchPath;
    size_t start = 0;
    // The <= lets the part after the last ':' be looked at; empty parts are skipped rather than
    // taken as the current directory.
    while (start <= paths.size())
    {
        size_t end = paths.find(':', start);
        if (end == std::string::npos)
            end = paths.size();
        std::string directory = paths.substr(start, end - start);
        start = end + 1;
        if (directory.empty())
            continue;
        std::string candidate = directory + "/xdg-open";
        struct stat st;
        // The candidate must fit with its terminator, be a regular file and be executable.
        if (candidate.size() < sizeof gBrowserCommand && stat(candidate.c_str(), &st) == 0 &&
            S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
        {
            std::memcpy(gBrowserCommand, candidate.c_str(), candidate.size() + 1);
            return gBrowserCommand;
        }
    }
    return nullptr;
}

int32_t PDOpenURL(const char *url)
{
    const char *browser = PDGetBrowserCommand();
    if (!browser || !url)
        return -1;
    // The URL goes over whole as one argument.
    return Launch(browser, {url}, 0, nullptr);
}

bool PDInRange(uint32_t value, uint32_t limit)
{
    // Zero is out of range: (0, 5) is false, (5, 5) is true and (6, 5) is false.
    return value > 0 && value <= limit;
}

void PDClearWord(int32_t *pointer)
{
    *pointer = 0;
}

void PDSetWord(int32_t *pointer, int32_t value)
{
    *pointer = value;
}

// --- directory walk --------------------------------------------------------------------------

namespace
{
// Makes the next acceptable entry the prepared name.
void PrepareNext(int32_t files, int32_t directories)
{
    // Cleared first, so running out of entries leaves nothing prepared and the next PDFindNextFile
    // returns null.
    gWalk.hasPrepared = false;
    while (gWalk.next < gWalk.entries.size())
    {
        const auto &[name, isDirectory] = gWalk.entries[gWalk.next++];
        // Names starting with "." are hidden, which also drops "." and "..".
        if (name.empty() || name[0] == '.')
            continue;
        // A directory needs the directories flag, any other entry the files flag.
        if (isDirectory ? !directories : !files)
            continue;
        CopyPart(gWalk.prepared, sizeof gWalk.prepared, name.c_str(), name.size());
        gWalk.hasPrepared = true;
        return;
    }
}
} // namespace

namespace
{
int32_t OpenWalk(const char *directory, const char *pattern, int32_t files, int32_t directories)
{
    // A directory name longer than 259 characters would not fit gWalk.directory.
    if (!gWalk.idle || !directory || std::strlen(directory) > 259)
        return 0;
    char host[kHostPathSize];
    // An empty directory name means the current directory.
    if (!PDMapPath(directory[0] ? directory : ".", host, sizeof host))
        return 0;
    DIR *dir = opendir(host);
    if (!dir)
        return 0;
    if (!pattern || !pattern[0])
        pattern = "*";
    gWalk.entries.clear();
    // A pattern ending in ".*" also takes names without an extension ("*.*" takes all).
    const size_t patternLength = std::strlen(pattern);
    std::string withoutExtension;
    if (patternLength >= 2 && std::strcmp(pattern + patternLength - 2, ".*") == 0)
        withoutExtension.assign(pattern, patternLength - 2);
    while (dirent *entry = readdir(dir))
    {
        // With "*.*", "readme" fails the first match but has no dot and matches "*", so it is
        // kept.
        if (fnmatch(pattern, entry->d_name, FNM_CASEFOLD) != 0 &&
            (withoutExtension.empty() || std::strchr(entry->d_name, '.') ||
             fnmatch(withoutExtension.c_str(), entry->d_name, FNM_CASEFOLD) != 0))
            continue;
        struct stat st;
        // fstatat follows links, so a link to a directory counts as a directory; an entry whose
        // stat fails counts as a file.
        bool isDirectory = fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        gWalk.entries.emplace_back(entry->d_name, isDirectory);
    }
    closedir(dir);
    // Names in a stable order, letter case ignored first.
    std::sort(gWalk.entries.begin(), gWalk.entries.end(),
              [](const auto &a, const auto &b)
              {
                  // Names equal when case is ignored fall back to byte order, so "Ab" comes before
                  // "ab".
                  int c = strcasecmp(a.first.c_str(), b.first.c_str());
                  return c != 0 ? c < 0 : a.first < b.first;
              });
    // Stored only after the directory has been read, so a failure above leaves the walk idle.
    CopyPart(gWalk.directory, sizeof gWalk.directory, directory, std::strlen(directory));
    gWalk.next = 0;
    gWalk.idle = false;
    PrepareNext(files, directories);
    return 1;
}
} // namespace

int32_t PDFindFirstFile(const char *directory, const char *pattern)
{
    // Only files can be the first name; later names follow the flags of each PDFindNextFile.
    return OpenWalk(directory, pattern, 1, 0);
}

int32_t PDFindFirstEntry(const char *directory, const char *pattern)
{
    return OpenWalk(directory, pattern, 1, 1);
}

const char *PDFindNextFile(int32_t files, int32_t directories)
{
    if (gWalk.idle)
    {
        // The reason goes through the last-error value; the return is null, as when the walk is
        // done.
        PDSetLastError(PD_ERROR_NOT_SEARCHING);
        return nullptr;
    }
    if (!gWalk.hasPrepared)
        return nullptr;
    // Copied before PrepareNext overwrites prepared.
    std::memcpy(gWalk.result, gWalk.prepared, sizeof gWalk.result);
    PrepareNext(files, directories);
    return gWalk.result;
}

int32_t PDFindClose(const char *directory)
{
    if (!directory)
        return PD_ERROR_FILE_NOT_FOUND;
    // A name that does not match leaves the walk open, so the right directory can still be closed
    // later.
    if (gWalk.idle || std::strcmp(directory, gWalk.directory) != 0)
        return PD_ERROR_SEARCH_IN_PROGRESS;
    gWalk.idle = true;
    gWalk.entries.clear();
    // Frees the list's memory between walks.
    gWalk.entries.shrink_to_fit();
    gWalk.hasPrepared = false;
    return 0;
}
