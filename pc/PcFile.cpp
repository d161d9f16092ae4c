/*
 * Maps the game's path names onto the host file system and wraps the C library's file calls with
 * that mapping. MapPath turns backslashes into slashes, drops "." and empty parts, resolves ".."
 * by name, and then walks the parts from the root. An exact name is kept when it exists; otherwise
 * the directory is searched for a match in any letter case. Opening, reopening, removing,
 * renaming, clearing and classifying entries all go through this mapping; the temporary-file
 * helpers and the stream length do not.
 */
#include "pc/PcFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
bool Exists(const std::string &path)
{
    struct stat st;
    // lstat looks at a symbolic link itself, so a link whose target is missing still counts as
    // existing and is not searched for.
    return lstat(path.empty() ? "." : path.c_str(), &st) == 0;
}

// The entry of directory whose name equals component without regard to case; when several
// do, the one that sorts first, so the choice does not depend on the directory's order.
bool FindCaseBlind(const std::string &directory, const std::string &component, std::string &found)
{
    DIR *dir = opendir(directory.empty() ? "." : directory.c_str());
    if (!dir)
        return false;
    bool any = false;
    while (dirent *entry = readdir(dir))
    {
        if (strcasecmp(entry->d_name, component.c_str()) != 0)
            continue;
        // Among several case-blind matches the smallest by strcmp is kept; for example, "data"
        // beats "Data" and "DATA".
        if (!any || std::strcmp(entry->d_name, found.c_str()) < 0)
            found = entry->d_name;
        any = true;
    }
    closedir(dir);
    return any;
}

std::string MapPath(const char *name)
{
    std::string text(name);
    for (char &c : text)
        if (c == '\\')
            c = '/';
    const bool absolute = !text.empty() && text[0] == '/';
    const bool trailing = text.size() > 1 && text.back() == '/';

    // Lexical clean-up first: the PC drops "." and resolves ".." by name.
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= takes the text after the last slash as a part. A trailing slash yields an empty part,
    // which is skipped.
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string::npos)
            end = text.size();
        std::string part = text.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
        {
            // For example, "a/b/../c" gives parts a and c. A ".." at the start of a relative path
            // stays, so "../x" keeps both parts. In an absolute path, a ".." above the root is
            // dropped.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string path = absolute ? "/" : "";
    bool searching = true; // false once a component is missing: nothing below it exists
    for (size_t i = 0; i < parts.size(); ++i)
    {
        const std::string &part = parts[i];
        std::string directory = path;
        std::string candidate = path + part;
        // A leading ".." is never searched for. Once one part has no match at all, later parts are
        // taken as written, since nothing below a missing directory can exist.
        if (searching && part != ".." && !Exists(candidate))
        {
            std::string found;
            if (FindCaseBlind(directory, part, found))
                candidate = path + found;
            else
                searching = false;
        }
        path = candidate;
        if (i + 1 < parts.size())
            path += '/';
    }
    // A path that cleans to nothing becomes "." or "/" rather than an empty string.
    if (path.empty())
        path = absolute ? "/" : ".";
    if (trailing && path.back() != '/')
        path += '/';
    return path;
}

char gTempName[32];
} // namespace

int32_t PDMapPath(const char *name, char *out, uint32_t size)
{
    if (!out || size == 0)
        return 0;
    out[0] = 0;
    if (!name)
        return 0;
    std::string path = MapPath(name);
    // When the path does not fit, out is left as an empty string and 0 is returned.
    if (path.size() + 1 > size)
        return 0;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return 1;
}

std::FILE *PDFileOpen(const char *name, const char *mode)
{
    if (!name || !mode || !name[0])
        return nullptr;
    std::FILE *stream = std::fopen(MapPath(name).c_str(), mode);
    // The C library opens a directory for reading; the PC does not, and neither do we.
    struct stat st;
    if (stream && fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode))
    {
        std::fclose(stream);
        errno = EISDIR;
        return nullptr;
    }
    return stream;
}

std::FILE *PDFileReopen(const char *name, const char *mode, std::FILE *stream)
{
    if (!mode || !stream)
        return nullptr;
    // A null name is passed straight to freopen, which keeps the stream's file and changes only
    // its mode.
    std::FILE *result = std::freopen(name ? MapPath(name).c_str() : nullptr, mode, stream);
    // A failed reopen has already closed the old file; the C library still holds the stream
    // record, which a close releases.
    if (!result)
        std::fclose(stream);
    return result;
}

std::FILE *PDFileTemp()
{
    return std::tmpfile();
}

char *PDFileTempName(char *buffer)
{
    char pattern[] = "/tmp/bzXXXXXX";
    // mkstemp creates the file so that the name is unique at that moment. The file is then closed
    // and unlinked, so only the name is returned, in the shared gTempName when buffer is null.
    int fd = mkstemp(pattern);
    if (fd < 0)
        return nullptr;
    close(fd);
    unlink(pattern);
    char *out = buffer ? buffer : gTempName;
    std::memcpy(out, pattern, sizeof pattern);
    return out;
}

int PDFileRemove(const char *name)
{
    if (!name)
        return -1;
    return std::remove(MapPath(name).c_str());
}

int PDFileClearForCreate(const char *name)
{
    if (!name || !name[0])
        return -1;
    const std::string path = MapPath(name);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISDIR(st.st_mode))
        return -1;
    // unlink removes a symbolic link itself and never follows it.
    return unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : -1;
}

int PDFileRename(const char *oldName, const char *newName)
{
    if (!oldName || !newName)
        return -1;
    return std::rename(MapPath(oldName).c_str(), MapPath(newName).c_str());
}

int32_t PDEntryKind(const char *name)
{
    if (!name || !*name)
        return PD_ENTRY_NONE;
    const char *last = name;
    for (const char *p = name; *p; ++p)
        if (*p == '\\' || *p == '/')
            last = p + 1;
    // A name ending in a separator, or whose last part is "." or "..", names no entry.
    if (!*last || std::strcmp(last, ".") == 0 || std::strcmp(last, "..") == 0)
        return PD_ENTRY_NONE;
    std::string path;
    if (last != name)
    {
        // Only the directory part is mapped, so the last part must match in exact case. lstat
        // reports a link as a link rather than its target's kind.
        path = MapPath(std::string(name, static_cast<size_t>(last - name)).c_str());
        if (!path.empty() && path.back() != '/')
            path += '/';
    }
    path += last;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return PD_ENTRY_NONE;
    if (S_ISLNK(st.st_mode))
        return PD_ENTRY_LINK;
    return S_ISDIR(st.st_mode) ? PD_ENTRY_DIRECTORY : PD_ENTRY_FILE;
}

int32_t PDFileStreamLength(std::FILE *stream)
{
    if (!stream)
        return -1;
    // The flush pushes buffered writes to the file first, so fstat's size counts them.
    std::fflush(stream);
    struct stat st;
    if (fstat(fileno(stream), &st) != 0)
        return -1;
    // Sizes above INT32_MAX are clamped rather than wrapped to a negative value.
    if (st.st_size > INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(st.st_size);
}
