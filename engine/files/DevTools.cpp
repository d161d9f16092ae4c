#include "files/DevTools.h"

#include "core/Memory.h"
#include "core/Strings.h"
#include "files/File.h"
#include "pc/PcFile.h"
#include "pc/PcSystem.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

namespace
{
constexpr int32_t kPathSize = 1024;

struct DevToolsState
{
    bzRenamePreset presets[BZ_RENAME_PRESETS];
    int32_t preset;        // the preset of the walk under way
    bzFileHandle *summary; // "SUMMRY83.TXT" while a walk keeps one
    uint32_t random;       // the duplicate breaker's generator, 0 until seeded
    uint32_t buildWord;
    int32_t buildWordMade;
    char buildText[256];
};

DevToolsState gTools = {
    {
        {0, 8, 3, 8, {30, 30, 30, 40}, 8},
        {0, 8, 3, 8, {-1, -1, -1, -1}, 8},
        {1, 8, 3, 8, {-1, -1, -1, -1}, 32},
        {0, 8, 3, 8, {-1, -1, -1, -1}, 8},
    },
    0,
    nullptr,
    0,
    0,
    0,
    {},
};

const bzRenamePreset &Preset()
{
    return gTools.presets[gTools.preset];
}

// One step of the generator x = x * 214013 + 2531011, seeded once from the time (never 0);
// the high 15 bits.
uint32_t NextRandom()
{
    if (gTools.random == 0)
    {
        gTools.random = static_cast<uint32_t>(std::time(nullptr));
        if (gTools.random == 0)
            gTools.random = 1;
    }
    gTools.random = gTools.random * 214013u + 2531011u;
    return (gTools.random >> 16) & 0x7FFF;
}

// Removes the character at index i of a zero-terminated text.
void RemoveAt(char *text, size_t i)
{
    std::memmove(text + i, text + i + 1, std::strlen(text + i + 1) + 1);
}

bool IsVowel(char c)
{
    return std::strchr("aeiouAEIOU", c) != nullptr && c != 0;
}

// The base of a new name: the part before its extension's ".".
size_t BaseLength(const bzRenameEntry &e)
{
    if (!e.hasExtension)
        return std::strlen(e.newName);
    const char *dot = std::strrchr(e.newName, '.');
    return dot ? static_cast<size_t>(dot - e.newName) : std::strlen(e.newName);
}

// A character that every mode keeps.
char RandomNameChar()
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    return kChars[NextRandom() % (sizeof kChars - 1)];
}

// Makes a duplicate differ: one character of its base is replaced by a random one. An empty
// base is given a character first, so there is always one to replace.
void Disambiguate(bzRenameEntry &e)
{
    size_t base = BaseLength(e);
    if (base == 0)
    {
        size_t length = std::strlen(e.newName);
        if (length + 1 >= sizeof e.newName)
            return;
        std::memmove(e.newName + 1, e.newName, length + 1);
        e.newName[0] = RandomNameChar();
        return;
    }
    // Mostly the last character of the base; every so often another, so that more duplicates
    // than there are characters still part.
    size_t at = base - 1;
    uint32_t r = NextRandom();
    if ((r & 3) == 0)
        at = (r >> 2) % base;
    e.newName[at] = RandomNameChar();
}

int CompareEntries(const void *a, const void *b)
{
    return DevTools_CompareNewNames(a, b);
}

// Sorts by new name and breaks ties until every new name is distinct.
void MakeDistinct(bzRenameEntry *entries, int32_t count)
{
    std::qsort(entries, static_cast<size_t>(count), sizeof *entries, CompareEntries);
    for (;;)
    {
        bool changed = false;
        for (int32_t i = 1; i < count; ++i)
            if (std::strcmp(entries[i - 1].newName, entries[i].newName) == 0)
            {
                Disambiguate(entries[i]);
                changed = true;
            }
        if (!changed)
            return;
        std::qsort(entries, static_cast<size_t>(count), sizeof *entries, CompareEntries);
    }
}

// A new name may only name an entry of this folder.
bool SafeName(const char *name)
{
    return name[0] && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "/\\");
}

bool Join(char *out, const char *folder, const char *name)
{
    int n = std::snprintf(out, kPathSize, "%s%s", folder, name);
    return n > 0 && n < kPathSize;
}

// Nothing is named so in the folder, not even in another letter case.
bool NameIsFree(const char *path)
{
    if (PDEntryKind(path) != PD_ENTRY_NONE)
        return false;
    char mapped[kPathSize];
    if (!PDMapPath(path, mapped, sizeof mapped))
        return false;
    const char *last = std::strrchr(mapped, '/');
    last = last ? last + 1 : mapped;
    const char *given = path;
    for (const char *p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            given = p + 1;
    return std::strcmp(last, given) == 0;
}

// Reads the folder's entries (at most BZ_RENAME_MAX_ENTRIES) into entries; the count, or -1
// when the folder cannot be searched.
int32_t ReadEntries(const char *folder, bzRenameEntry *entries)
{
    // PDFindFirstEntry is the platform's find-first whose first name may be a folder as well as
    // a file (PDFindFirstFile's first name is always a file); the passes need both.
    if (!PDFindFirstEntry(folder, "*.*"))
        return -1;
    int32_t count = 0;
    while (const char *name = bz_FindNext())
    {
        if (count >= BZ_RENAME_MAX_ENTRIES)
            break;
        size_t length = std::strlen(name);
        // A name that holds "\" cannot be addressed through the engine's paths.
        if (length == 0 || length >= BZ_RENAME_NAME_SIZE || std::strchr(name, '\\'))
            continue;
        bzRenameEntry &e = entries[count++];
        std::memset(&e, 0, sizeof e);
        const char *dot = std::strrchr(name, '.');
        if (dot && dot != name)
        {
            e.hasExtension = 1;
            std::memcpy(e.oldName, name, static_cast<size_t>(dot - name));
            std::snprintf(e.extension, sizeof e.extension, "%s", dot + 1);
        }
        else
            std::memcpy(e.oldName, name, length + 1);
    }
    PDFindClose(folder);
    return count;
}
} // namespace

int32_t DevTools_GetPreset(int32_t index, bzRenamePreset *out)
{
    if (index < 0 || index >= BZ_RENAME_PRESETS || !out)
        return 0;
    *out = gTools.presets[index];
    return 1;
}

int32_t DevTools_SetPreset(int32_t index, const bzRenamePreset *preset)
{
    if (index < 0 || index >= BZ_RENAME_PRESETS || !preset)
        return 0;
    gTools.presets[index] = *preset;
    return 1;
}

int32_t DevTools_MapChar(int32_t c, int32_t, int32_t mode)
{
    switch (mode)
    {
    case 0:
    case 5:
    case 1:
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')
            return c;
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 'A';
        if (mode == 1 && c > 0 && std::strchr("@-^!$%&()#~", c))
            return c;
        return '_';
    case 2: return c >= 0x20 && c != ':' ? c : '_';
    case 3:
    case 4:
    case 6:
    case 7: return c >= 0x20 && !std::strchr("*/:;?\\", c) ? c : '_';
    default: return c;
    }
}

void DevTools_ShortenNames(bzRenameEntry *entries, int32_t count)
{
    const int32_t mode = Preset().charMode;
    const size_t limit = Preset().maxName > 0 ? static_cast<size_t>(Preset().maxName) : 8;
    for (int32_t k = 0; k < count; ++k)
    {
        bzRenameEntry &e = entries[k];
        char *n = e.newName;
        size_t length = std::strlen(e.oldName);
        for (size_t i = 0; i < length; ++i)
        {
            const int32_t c = static_cast<unsigned char>(e.oldName[i]);
            n[i] = c >= 'a' && c <= 'z'
                       ? static_cast<char>(c)
                       : static_cast<char>(DevTools_MapChar(c, static_cast<int32_t>(i), mode));
        }
        n[length] = 0;
        for (size_t i = 0; std::strlen(n) > limit && n[i];)
            if (n[i] == '_')
                RemoveAt(n, i);
            else
                ++i;
        for (const char *part : {"64", "128", "256"})
            if (std::strlen(n) > limit)
                DevTools_RemoveText(n, part);
        for (size_t i = 1; std::strlen(n) > limit && n[i];)
            if (IsVowel(n[i]))
                RemoveAt(n, i);
            else
                ++i;
        while (std::strlen(n) > limit)
            RemoveAt(n, std::strlen(n) / 2);
        for (size_t i = 0; n[i]; ++i)
            n[i] = static_cast<char>(
                DevTools_MapChar(static_cast<unsigned char>(n[i]), static_cast<int32_t>(i), mode));
    }
}

void DevTools_AddExtensions(bzRenameEntry *entries, int32_t count)
{
    const int32_t mode = Preset().charMode;
    const size_t limit = Preset().maxExtension > 0 ? static_cast<size_t>(Preset().maxExtension) : 3;
    for (int32_t k = 0; k < count; ++k)
    {
        bzRenameEntry &e = entries[k];
        if (!e.hasExtension)
            continue;
        size_t old = std::strlen(e.oldName);
        std::snprintf(e.oldName + old, sizeof e.oldName - old, ".%s", e.extension);
        size_t at = std::strlen(e.newName);
        if (at + 1 < sizeof e.newName)
            e.newName[at++] = '.';
        for (size_t i = 0; i < limit && e.extension[i] && at + 1 < sizeof e.newName; ++i)
            e.newName[at++] = static_cast<char>(DevTools_MapChar(
                static_cast<unsigned char>(e.extension[i]), static_cast<int32_t>(i), mode));
        e.newName[at] = 0;
    }
}

void DevTools_Rename83(const char *folder, uint32_t options)
{
    if (!folder)
        return;
    char base[kPathSize];
    std::snprintf(base, sizeof base, "%s", folder);
    if (std::strlen(folder) >= sizeof base || !DevTools_AppendSlash(base, sizeof base))
        return;
    auto *entries =
        static_cast<bzRenameEntry *>(bz_MemAlloc(sizeof(bzRenameEntry) * BZ_RENAME_MAX_ENTRIES, 0));
    if (!entries)
        return;
    const int32_t count = ReadEntries(base, entries);
    if (count < 0)
    {
        bz_MemFree(entries);
        return;
    }
    DevTools_ShortenNames(entries, count);
    DevTools_AddExtensions(entries, count);
    MakeDistinct(entries, count);

    // Every entry is named by its path under the folder: the program's current directory is
    // never changed, so nothing else that opens files meanwhile looks in the wrong place.
    if (gTools.summary)
        bz_FilePrintf(gTools.summary, "DIRECTORY: %s\n", base);
    bzFileHandle *changes = nullptr;
    char path[kPathSize], target[kPathSize];
    if ((options & BZ_RENAME_CHANGE_LIST) && Join(path, base, "CHANGE83.TXT"))
        changes = bz_FileOpen(path, "at");

    // Every entry that changes first steps aside under a free temporary name, so that no
    // rename lands on an entry that has yet to move; then each takes its new name when that
    // is free, else its old one back.
    int32_t *aside =
        static_cast<int32_t *>(bz_MemAlloc(sizeof(int32_t) * BZ_RENAME_MAX_ENTRIES, 0));
    char(*temp)[16] = static_cast<char(*)[16]>(bz_MemAlloc(16 * BZ_RENAME_MAX_ENTRIES, 0));
    int32_t asideCount = 0;
    for (int32_t i = 0; aside && temp && i < count; ++i)
    {
        bzRenameEntry &e = entries[i];
        if (std::strcmp(e.oldName, e.newName) == 0 || !SafeName(e.newName))
            continue;
        bool moved = false;
        for (uint32_t n = static_cast<uint32_t>(i); n < 100000u && !moved; n += 1000u)
        {
            std::snprintf(temp[asideCount], sizeof temp[0], "R83~%05u.TMP", n);
            if (!Join(path, base, e.oldName) || !Join(target, base, temp[asideCount]) ||
                !NameIsFree(target))
                continue;
            moved = bz_FileRename(path, target) == 0;
            if (!moved)
                break; // refused: the entry keeps its name
        }
        if (moved)
            aside[asideCount++] = i;
    }
    for (int32_t k = 0; k < asideCount; ++k)
    {
        bzRenameEntry &e = entries[aside[k]];
        Join(path, base, temp[k]);
        const bool taken = !Join(target, base, e.newName) || !NameIsFree(target);
        // Only a rename that took place is written to the log and the change list: a line for one
        // that failed would name a file that is not there.
        if (!taken && bz_FileRename(path, target) == 0)
        {
            if (bz_StrCompareNoCase(e.oldName, e.newName) != 0)
            {
                if (gTools.summary)
                    bz_FilePrintf(gTools.summary, "%32s changed to %s\n", e.oldName, e.newName);
                if (changes)
                    bz_FilePrintf(changes, "%s,%s\n", e.oldName, e.newName);
            }
            continue;
        }
        if (Join(target, base, e.oldName))
            bz_FileRename(path, target);
    }
    bz_MemFree(temp);
    bz_MemFree(aside);
    if (gTools.summary)
        bz_FilePrintf(gTools.summary, "\n");
    if (changes)
        bz_FileClose(changes);
    bz_MemFree(entries);
}

void DevTools_Rename83Tree(const char *folder, int32_t preset, uint32_t options)
{
    if (!folder || preset < 0 || preset >= BZ_RENAME_PRESETS)
        return;
    char base[kPathSize];
    std::snprintf(base, sizeof base, "%s", folder);
    if (std::strlen(folder) >= sizeof base || !DevTools_AppendSlash(base, sizeof base))
        return;
    bool opened = false;
    if ((options & BZ_RENAME_SUMMARY_LOG) && !gTools.summary)
    {
        gTools.summary = bz_FileOpen("SUMMRY83.TXT", "wt");
        opened = gTools.summary != nullptr;
    }
    const int32_t outer = gTools.preset;
    gTools.preset = preset;
    DevTools_Rename83(base, options);

    // The folders under it, read whole before walking them (the walk is one at a time).
    auto *names = static_cast<char(*)[BZ_RENAME_NAME_SIZE]>(
        bz_MemAlloc(BZ_RENAME_NAME_SIZE * BZ_RENAME_MAX_ENTRIES, 0));
    int32_t count = 0;
    if (names && PDFindFirstEntry(base, "*.*"))
    {
        while (const char *name = bz_FindNext())
        {
            if (count >= BZ_RENAME_MAX_ENTRIES)
                break;
            if (std::strlen(name) < BZ_RENAME_NAME_SIZE && !std::strchr(name, '\\'))
                std::snprintf(names[count++], BZ_RENAME_NAME_SIZE, "%s", name);
        }
        PDFindClose(base);
    }
    char path[kPathSize];
    for (int32_t i = 0; i < count; ++i)
        // A symbolic link is never walked, so the walk stays inside the tree and ends.
        if (Join(path, base, names[i]) && PDEntryKind(path) == PD_ENTRY_DIRECTORY)
            DevTools_Rename83Tree(path, preset, options);
    bz_MemFree(names);
    gTools.preset = outer;
    if (opened)
    {
        bz_FileClose(gTools.summary);
        gTools.summary = nullptr;
    }
}

uint32_t DevTools_PackBuildDate()
{
    if (gTools.buildWordMade)
        return gTools.buildWord;
    unsigned hour = 0, minute = 0, second = 0, day = 0, year = 0;
    char month[8] = {};
    std::sscanf(__TIME__, "%u:%u:%u", &hour, &minute, &second);
    std::sscanf(__DATE__, "%3s %u %u", month, &day, &year);
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    const char *m = std::strstr(kMonths, month);
    const uint32_t monthIndex = m && month[0] ? static_cast<uint32_t>(m - kMonths) / 3 : 0;
    gTools.buildWord = (second & 0x3F) | (minute & 0x3F) << 6 | (hour & 0x1F) << 12 |
                       (day & 0x1F) << 17 | (monthIndex & 0xF) << 22 | (year % 100) << 26;
    gTools.buildWordMade = 1;
    return gTools.buildWord;
}

const char *DevTools_BuildString()
{
    // Made from the fields themselves: the packed word has no room for a year past 63 nor
    // for the build kind.
    const uint32_t w = DevTools_PackBuildDate();
    unsigned year = 0;
    char month[8] = {};
    unsigned day = 0;
    std::sscanf(__DATE__, "%3s %u %u", month, &day, &year);
#ifdef NDEBUG
    const char *kind = "RELEASE";
#else
    const char *kind = "DEBUG";
#endif
    std::snprintf(gTools.buildText, sizeof gTools.buildText,
                  "Built on %02i-%02i-20%02i at %02i:%02i.%02i (%s) - %s",
                  static_cast<int>(w >> 17 & 0x1F), static_cast<int>((w >> 22 & 0xF) + 1),
                  static_cast<int>(year % 100), static_cast<int>(w >> 12 & 0x1F),
                  static_cast<int>(w >> 6 & 0x3F), static_cast<int>(w & 0x3F), kind,
                  "bzInternalBuild");
    return gTools.buildText;
}

int32_t DevTools_AppendSlash(char *path, int32_t size)
{
    if (!path || size <= 0)
        return 0;
    size_t length = std::strlen(path);
    // A path written with the data files' backslash already ends in a separator: adding "/"
    // after it would make an empty folder name.
    if (length > 0 && (path[length - 1] == '/' || path[length - 1] == '\\'))
        return 1;
    if (length + 2 > static_cast<size_t>(size))
        return 0;
    path[length] = '/';
    path[length + 1] = 0;
    return 1;
}

int32_t DevTools_RemoveText(char *text, const char *part)
{
    if (!text || !part || !*part)
        return 0;
    char *at = std::strstr(text, part);
    if (!at)
        return 0;
    const size_t n = std::strlen(part);
    std::memmove(at, at + n, std::strlen(at + n) + 1);
    return static_cast<int32_t>(n);
}

int32_t DevTools_CompareNewNames(const void *a, const void *b)
{
    return std::strcmp(static_cast<const bzRenameEntry *>(a)->newName,
                       static_cast<const bzRenameEntry *>(b)->newName);
}

int32_t DevTools_ReturnZero()
{
    return 0;
}
