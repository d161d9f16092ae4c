// The game's data paths: every loader builds the path of its data under "DATA" with these
// operations, so the path forms below are the contract between the program and its data.
// Paths are built into buffers of GAME_PATH_SIZE bytes with "\" as the separator (the file
// layer maps it and the letter case once). A path that would not fit is not built: the
// operation fails (0, or a null reader) and the buffer holds an empty string.
#pragma once

#include <cstdint>

struct bzLump;
struct bzTextReader;

constexpr int32_t GAME_PATH_SIZE = 256;

// out = DATA\folder\subfolder\name. 1, or 0 when it would not fit.
int32_t Path_MakeDataFilePath(char *out, const char *folder, const char *subfolder,
                              const char *name);
// DATA\folder\subfolder\name opened as a text script (".TXT" added); null when missing.
bzTextReader *Path_ReadDataTextFile(const char *folder, const char *subfolder, const char *name);
// DATA\folder\name, or DATA\name when the folder is null, opened as a text script (".TXT"
// added when the name has no extension); null when missing.
bzTextReader *Path_OpenDataTextFile(const char *name, const char *folder);
// The same with the folder folder\subfolder.
bzTextReader *Path_OpenDataSubTextFile(const char *folder, const char *subfolder, const char *name);
// out = DATA\folder\name, or DATA\name when the folder is null. 1, or 0 when too long.
int32_t Path_MakeDataPath(char *out, const char *name, const char *folder);
// 1 when DATA\folder\name.extension (DATA\name.extension without a folder) opens for reading.
int32_t Path_DataFileExists(const char *name, const char *extension, const char *folder);
int32_t Path_DataSubFileExists(const char *name, const char *extension, const char *folder,
                               const char *subfolder);
// The payload (past its 16-byte header) of the game data of the lump or of its nearest
// ancestor that carries some; null when none does or the lump is null.
void *Path_FindAttachedData(bzLump *lump);
