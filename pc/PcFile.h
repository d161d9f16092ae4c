// The host side of file names and disk files. The engine names files the PC way: "\" or "/"
// between components, any mix of letter case. This is the one place where such a name becomes
// a path of the host's case-sensitive file system.
#pragma once

#include <cstdint>
#include <cstdio>

// Maps an engine path to a host path: "\" becomes "/", empty and "." components and doubled
// separators drop out, ".." removes the component before it (as the PC resolves names, before
// the file system is asked), and every component that does not exist under its exact name is
// matched without regard to letter case against its directory's entries. A component that
// matches nothing is kept as given, so a new file is created under the name given. A trailing
// separator is kept. Returns 1, or 0 (out holds "") when name is null or the result does not
// fit size bytes.
int32_t PDMapPath(const char *name, char *out, uint32_t size);

// The standard I/O operations on mapped names. A mode with "x" after "w" makes the file afresh:
// the open fails when anything is found under the name, a symbolic link too, which is then not
// followed (what it points to is left untouched).
std::FILE *PDFileOpen(const char *name, const char *mode);
// The stream is gone after a failed reopen (null result): do not use or close it again.
std::FILE *PDFileReopen(const char *name, const char *mode, std::FILE *stream);
std::FILE *PDFileTemp();
// A fresh name for a temporary file, in buffer (at least 20 bytes) or a static buffer when
// buffer is null; null when none can be made.
char *PDFileTempName(char *buffer);
int PDFileRemove(const char *name);
// Clears the way for a file to be made afresh under the name: a file or a symbolic link found
// there is removed (the link itself, never what it points to); a directory is left. 0 when
// nothing is in the way afterwards, -1 otherwise.
int PDFileClearForCreate(const char *name);
int PDFileRename(const char *oldName, const char *newName);
// What the name's last component is under exactly that spelling (its directory is mapped as
// above, the last component is not matched without regard to case), without following a
// symbolic link: 0 nothing, 1 a file, 2 a directory, 3 a symbolic link.
enum : int32_t
{
    PD_ENTRY_NONE = 0,
    PD_ENTRY_FILE = 1,
    PD_ENTRY_DIRECTORY = 2,
    PD_ENTRY_LINK = 3,
};
int32_t PDEntryKind(const char *name);
// The current length of an open stream's file, from its descriptor (-1 when unknown; files
// beyond 2 GB report 0x7fffffff).
int32_t PDFileStreamLength(std::FILE *stream);
