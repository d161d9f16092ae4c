/*
 * Builds every data path under DATA through one bounded formatter, so a path too long for
 * GAME_PATH_SIZE gives 0 or a null reader, never a cut-off name. Two-level folders are joined into
 * a scratch buffer first and then passed on as one folder. A file exists when it opens for
 * reading, and it is closed at once.
 */
#include "game/common/DataPaths.h"

#include "files/File.h"
#include "scene/Lump.h"
#include "text/Text.h"

#include <cstdarg>
#include <cstdio>

namespace
{
// Bytes of header ahead of the payload in a lump's game data; Path_FindAttachedData skips them.
constexpr uint32_t kAttachedHeader = 16;

// Formats into a path buffer; 1, or 0 with an empty buffer when the text would not fit.
__attribute__((format(printf, 2, 3))) int32_t Format(char *out, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, GAME_PATH_SIZE, format, args);
    va_end(args);
    // vsnprintf returns the length the whole text needs, so a 256-character result gives n = 256
    // and fails because its terminator would not fit, while 255 passes.
    if (n < 0 || n >= GAME_PATH_SIZE)
    {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// folder\subfolder, or 0 when too long.
int32_t Join(char *out, const char *folder, const char *subfolder)
{
    return Format(out, "%s\\%s", folder, subfolder);
}

int32_t FileOpens(const char *path)
{
    bzFileHandle *file = bz_FileOpen(path, "r");
    if (!file)
        return 0;
    bz_FileClose(file);
    return 1;
}
} // namespace

int32_t Path_MakeDataFilePath(char *out, const char *folder, const char *subfolder,
                              const char *name)
{
    char joined[GAME_PATH_SIZE];
    // The joined folder must fit on its own too; out is emptied here because Format never wrote to
    // it.
    if (!Join(joined, folder, subfolder))
    {
        out[0] = 0;
        return 0;
    }
    return Format(out, "DATA\\%s\\%s", joined, name);
}

bzTextReader *Path_ReadDataTextFile(const char *folder, const char *subfolder, const char *name)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataFilePath(path, folder, subfolder, name))
        return nullptr;
    return bz_Script_OpenFile(path);
}

int32_t Path_MakeDataPath(char *out, const char *name, const char *folder)
{
    if (folder)
        return Format(out, "DATA\\%s\\%s", folder, name);
    return Format(out, "DATA\\%s", name);
}

bzTextReader *Path_OpenDataTextFile(const char *name, const char *folder)
{
    char path[GAME_PATH_SIZE];
    if (!Path_MakeDataPath(path, name, folder))
        return nullptr;
    return bz_Script_Open(path);
}

bzTextReader *Path_OpenDataSubTextFile(const char *folder, const char *subfolder, const char *name)
{
    char joined[GAME_PATH_SIZE];
    if (!Join(joined, folder, subfolder))
        return nullptr;
    return Path_OpenDataTextFile(name, joined);
}

int32_t Path_DataFileExists(const char *name, const char *extension, const char *folder)
{
    char path[GAME_PATH_SIZE];
    const int32_t built = folder ? Format(path, "DATA\\%s\\%s.%s", folder, name, extension)
                                 : Format(path, "DATA\\%s.%s", name, extension);
    return built ? FileOpens(path) : 0;
}

int32_t Path_DataSubFileExists(const char *name, const char *extension, const char *folder,
                               const char *subfolder)
{
    char joined[GAME_PATH_SIZE];
    if (!Join(joined, folder, subfolder))
        return 0;
    return Path_DataFileExists(name, extension, joined);
}

void *Path_FindAttachedData(bzLump *lump)
{
    // Walks up through the parents, so the nearest lump with data wins; a null lump ends the loop
    // at once.
    for (bzLump *l = lump; l; l = l->parent)
        if (l->appData)
            return static_cast<uint8_t *>(l->appData) + kAttachedHeader;
    return nullptr;
}
