// Developer file tools: the 8.3 renamer, which walks a folder tree and renames every entry
// whose name does not fit an 8-character name with a 3-character extension (logging each
// change), and the build stamp, a text that tells when and how the program was built. The
// console's bz_MungeFiles and BUILD commands run them.
//
// The renamer never follows a symbolic link (a link is renamed as an entry, never walked),
// never names an entry outside its folder, never renames onto a name that is taken (such an
// entry keeps its name) and leaves alone entries it cannot address (names holding "\").
#pragma once

#include <cstdint>

// One rename preset: the character-set mode of DevTools_MapChar, the longest name and
// extension, and words the passes do not read.
struct bzRenamePreset
{
    int32_t charMode;
    int32_t maxName;
    int32_t maxExtension;
    int32_t lengthWord;
    int32_t limits[4];
    int32_t lastWord;
};
constexpr int32_t BZ_RENAME_PRESETS = 4;

// Option bits of the tree walk.
constexpr uint32_t BZ_RENAME_SUMMARY_LOG = 0x20000; // "SUMMRY83.TXT" for the whole walk
constexpr uint32_t BZ_RENAME_CHANGE_LIST = 0x40000; // "CHANGE83.TXT" in each folder
// Entries of one folder that are read; later ones are left as they are.
constexpr int32_t BZ_RENAME_MAX_ENTRIES = 1000;
constexpr int32_t BZ_RENAME_NAME_SIZE = 256;

// One directory entry: the name before the extension, the new name, the extension as found.
// The extension keeps its whole text (a Linux name's extension may be longer than 3 letters;
// the passes cut it to the preset's length when they write the new name), and the folder is
// passed to each pass with the entries rather than kept in every entry.
struct bzRenameEntry
{
    char oldName[BZ_RENAME_NAME_SIZE];
    char newName[BZ_RENAME_NAME_SIZE];
    char extension[BZ_RENAME_NAME_SIZE];
    int32_t hasExtension;
};

// Copy one preset out or in; 1, or 0 for an index outside 0 to 3.
int32_t DevTools_GetPreset(int32_t index, bzRenamePreset *out);
int32_t DevTools_SetPreset(int32_t index, const bzRenamePreset *preset);

// Renames the whole tree under folder with the preset (0 to 3; any other does nothing).
void DevTools_Rename83Tree(const char *folder, int32_t preset, uint32_t options);
// Renames the entries of one folder with the preset of the walk (preset 0 outside a walk).
void DevTools_Rename83(const char *folder, uint32_t options);

// The character rule: modes 0 and 5 keep A-Z, 0-9 and "_", lift a-z and turn the rest into
// "_"; mode 1 also keeps @-^!$%&()#~; mode 2 keeps 0x20 and up but ":"; modes 3, 4, 6 and 7
// keep 0x20 and up but * / : ; ? and "\". Other modes give the character back.
int32_t DevTools_MapChar(int32_t character, int32_t position, int32_t mode);
// The two passes that make new names, with the walk's preset.
void DevTools_ShortenNames(bzRenameEntry *entries, int32_t count);
void DevTools_AddExtensions(bzRenameEntry *entries, int32_t count);

// "Built on DD-MM-YYYY at hh:mm.ss (DEBUG) - bzInternalBuild" from the compile date and time.
const char *DevTools_BuildString();
// The compile time packed once: bits 0-5 second, 6-11 minute, 12-16 hour, 17-21 day, 22-25
// month 0-11, 26 and up the year modulo 100.
uint32_t DevTools_PackBuildDate();

// Appends "/" to a path (buffer of size bytes) unless it ends with one; 0 when it does not fit.
int32_t DevTools_AppendSlash(char *path, int32_t size);
// Removes the first occurrence of part from text; the length of part when found, else 0.
int32_t DevTools_RemoveText(char *text, const char *part);
// Byte order of two entries' new names.
int32_t DevTools_CompareNewNames(const void *a, const void *b);
int32_t DevTools_ReturnZero();
